// The first ruins enemy on the demo level's steps loses its left arm: the arm
// falls, tumbles and comes to rest on the stone, drawn where it lies, while
// the enemy stands where it stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "collis/collider.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "obj/shape.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The second of the level's four steps: its top at 1.5, from x -16 to -4 and
// z 6 to 8. The enemy stands in its middle, seen from in front and above.
constexpr float kStepTop = 1.5f;
const Point4d kOnTheStep(-10.0f, kStepTop, 7.0f, 1.0f);
const Point4d kEye(-8.0f, 3.2f, 3.5f, 1.0f);
const Point4d kLook(-10.0f, 1.9f, 7.0f, 1.0f);
constexpr u16 kLeftArm = 14;
constexpr u32 kLeftArmPart = 0x40;

enum Stage { kWaitForEnemy, kSettle, kFalling, kDrawn, kHidden, kDrawnAgain, kDone };

struct CutRun {
    int frame = 0;
    Stage stage = kWaitForEnemy;
    int stageFrame = 0;
    ObjHandle* enemy = nullptr;
    ObjHandle* arm = nullptr;
    Point4d before{0, 0, 0, 1};       // the enemy before the cut
    float hitPointsBefore = 0.0f;
    float armStartY = 0.0f;
    Point4d armAt{0, 0, 0, 1};        // where the arm rests (its centre)
    float armHalfHeight = 0.0f;       // half its collider's height: its centre above its bottom
    float groundUnderArm = -99999.0f;
    bool rested = false;
    bool armPartHidden = false;
    float farthest = 0.0f;            // the enemy's farthest from where it stood, after the cut
    bool alwaysStanding = true;
    int box[4] = {0, 0, 0, 0};        // the arm's picture box: x0, y0, x1, y1
    std::vector<u32> drawn, hidden, drawnAgain;  // its pixels with the arm drawn, hidden, drawn again
} gRun;

Npc* enemyOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjNpc ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

ObjHandle* findEnemy() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objId == 9 && h->obj->objClass == kObjNpc) return h;
    return nullptr;
}

// The picture box of a point's surroundings (half-size `r` in the world),
// in frame-buffer pixels.
void boxAround(const Point4d& at, float r, int box[4]) {
    tCamera* cam = gRenderEnv->camera;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int c = 0; c < 8; c++) {
        const Point4d p(at.x + (c & 1 ? r : -r), at.y + (c & 2 ? r : -r), at.z + (c & 4 ? r : -r), 1.0f);
        const Point4d s = p * cam->worldToScreen;
        const float x = s.x / s.w - ox, y = s.y / s.w - oy;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    box[0] = std::max(0, static_cast<int>(x0)), box[1] = std::max(0, static_cast<int>(y0));
    box[2] = std::min(d->settings.width - 1, static_cast<int>(x1) + 1);
    box[3] = std::min(d->settings.height - 1, static_cast<int>(y1) + 1);
}

std::vector<u32> picture(const int box[4]) {
    std::vector<u32> px;
    for (int y = box[1]; y <= box[3]; y++)
        for (int x = box[0]; x <= box[2]; x++) px.push_back(demotest::shownPixel(x, y));
    return px;
}

Obj3D* armObj(const CutRun& r) { return r.arm && r.arm->obj ? static_cast<Obj3D*>(r.arm->obj) : nullptr; }

void next(CutRun& r, Stage s) {
    r.stage = s;
    r.stageFrame = r.frame;
}

void cutFrame() {
    CutRun& r = gRun;
    r.frame++;
    // He walks into the start box, whose record sets group 1, where the enemy is, in the player's table.
    if (Player* p = demotest::player(); p && r.frame >= 3) demotest::intoStartBox(p);
    if (Camera* cam = game.cameraManager.getCurrCamera(); cam && r.frame >= 3) {
        if (cam->mode != kCamFixed) cam->setMode(kCamFixed, true);
        cam->cutTo(&kEye, &kLook);
    }
    Npc* e = enemyOf(r.enemy);
    // The director's AI is off: the enemy stands where it is put.
    game.npcMaster.fAiEnabled = 0;
    const int since = r.frame - r.stageFrame;
    switch (r.stage) {
    case kWaitForEnemy:
        if (demotest::enemyGroup1In() && (r.enemy = findEnemy())) {
            e = enemyOf(r.enemy);
            e->setPosition(kOnTheStep.x, kOnTheStep.y + 0.05f, kOnTheStep.z);
            e->setFacing(3.14159265f);
            // Alerted, it leaves its patrol and takes its combat stance there.
            e->setAlertState(kAlertCombat);
            next(r, kSettle);
        }
        break;
    case kSettle:
        if (since == 40 && e) {
            r.before = *e->getPosition();
            r.hitPointsBefore = e->life.hitPoints;
            r.arm = e->dislocateBone(kLeftArm);
            Hier* h0 = e->getHier(0);
            r.armPartHidden = (e->cutOffParts & kLeftArmPart) && h0 && (h0->hiddenParts & kLeftArmPart);
            if (r.arm && r.arm->obj) r.armStartY = static_cast<Obj3D*>(r.arm->obj)->getPosition()->y;
            next(r, kFalling);
        }
        break;
    case kFalling: {
        Obj3D* arm = armObj(r);
        if (arm && since == 80) {
            // The pictures read round the arm where it comes to rest only.
            int near[4];
            boxAround(*arm->getPosition(), 0.5f, near);
            demotest::drawOnlyRectangle(near[0], near[1], near[2], near[3]);
        }
        // Resting, and the blood of the cut gone.
        if (arm && (arm->flags2 & kFlags2Settled) && since >= 90) {
            r.rested = true;
            r.armAt = *arm->getPosition();
            r.armHalfHeight = 0.5f * arm->collider.height;
            // The level's ground under it, asked straight down from above.
            Point4d from(r.armAt.x, r.armAt.y + 1.0f, r.armAt.z, 1.0f), to(r.armAt.x, r.armAt.y - 2.0f, r.armAt.z, 1.0f);
            gameCollideResult hit{};
            if (evcollis_check(kEnvCollisGround, &from, &to, 99999.0f, &hit, 0)) r.groundUnderArm = hit.point.y;
            boxAround(r.armAt, 0.3f, r.box);
            next(r, kDrawn);
        }
        break;
    }
    case kDrawn:
        // The frame on show has the arm drawn; the next ones leave it out,
        // and then it is drawn again.
        if (since == 2 && armObj(r)) {
            r.drawn = picture(r.box);
            armObj(r)->status |= kStatusNotDrawn;
            next(r, kHidden);
        }
        break;
    case kHidden:
        if (since == 3 && armObj(r)) {
            r.hidden = picture(r.box);
            armObj(r)->status &= ~kStatusNotDrawn;
            next(r, kDrawnAgain);
        }
        break;
    case kDrawnAgain:
        if (since == 3) {
            r.drawnAgain = picture(r.box);
            next(r, kDone);
        }
        break;
    case kDone: break;
    }
    if (e && r.stage >= kFalling) {
        const Point4d* p = e->getPosition();
        r.farthest = std::max(r.farthest, std::fabs(p->x - r.before.x) + std::fabs(p->y - r.before.y) +
                                              std::fabs(p->z - r.before.z));
        if (e->posture != kPostureStand || !(e->life.hitPoints > 0.0f)) r.alwaysStanding = false;
    }
    // The arm's pictures: from a few frames before it may be found resting
    // (at 90 frames into its fall at the earliest) to the last of them.
    if ((r.stage == kFalling && r.frame - r.stageFrame >= 86) || (r.stage >= kDrawn && r.stage < kDone))
        demotest::drawNextField();
    if (r.stage == kDone || r.frame >= 400) demotest::endLevel();
}

}  // namespace

TEST(DemoCut, LeftArmFallsToTheStepAndTheEnemyStands) {
    gRun = CutRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    const int rc = demotest::runRuins(cutFrame);
    game.npcMaster.fAiEnabled = 1;
    ASSERT_EQ(rc, 0);
    const CutRun& r = gRun;
    ASSERT_NE(r.enemy, nullptr) << "group 1's enemy came in";
    ASSERT_NE(r.arm, nullptr) << "the cut made the arm";
    EXPECT_TRUE(r.armPartHidden) << "the body no longer draws its left arm";
    ASSERT_TRUE(r.rested) << "the arm came to rest by frame " << r.frame;
    // On the step it stood on, well below where it was cut off.
    EXPECT_NEAR(r.before.y, kStepTop, 0.1f) << "the enemy stood on the step";
    EXPECT_LT(r.armAt.y, r.armStartY - 0.5f);
    EXPECT_NEAR(r.groundUnderArm, kStepTop, 0.1f) << "the arm lies on the step";
    EXPECT_GT(r.armHalfHeight, 0.0f) << "the collider takes the arm model's size";
    EXPECT_NEAR(r.armAt.y - r.armHalfHeight, r.groundUnderArm, 0.3f);
    // The enemy keeps its footing: where it stood, standing and alive.
    EXPECT_LT(r.farthest, 0.05f);
    EXPECT_TRUE(r.alwaysStanding);
    EXPECT_GT(r.hitPointsBefore, 0.0f);
    // The picture shows the arm where it lies: its pixels drawn differ from
    // the same place with the arm left out, in the arm's dull red, while the
    // place drawn twice with the arm is the same picture.
    ASSERT_FALSE(r.drawn.empty());
    ASSERT_EQ(r.drawn.size(), r.hidden.size());
    ASSERT_EQ(r.drawn.size(), r.drawnAgain.size());
    int differ = 0, red = 0, unsteady = 0;
    for (size_t i = 0; i < r.drawn.size(); i++) {
        const int cr = static_cast<int>(r.drawn[i] & 0xFF), cg = static_cast<int>((r.drawn[i] >> 8) & 0xFF);
        if (r.drawn[i] != r.hidden[i]) {
            differ++;
            if (cr > cg + 30) red++;
        }
        if (r.drawn[i] != r.drawnAgain[i]) unsteady++;
    }
    EXPECT_GE(differ, 20) << "of " << r.drawn.size();
    EXPECT_GE(red * 2, differ) << "the arm's dull red";
    EXPECT_LE(unsteady * 4, differ) << "of " << r.drawn.size();
}

}  // namespace VORUNDEL_TEST_FILE
