// The raven on the demo disc: it starts on the player's shoulder, the bird
// key sends it to the highlighted perch with the camera following it, it
// lands and looks through its eyes, and the view button brings the view back
// with the raven left on the perch and seen there; walking away past the
// leash calls it back. Sent to a perch where a switch stands, the switch
// starts its errand (and lights its sconces): it pushes it down and sets the
// level switch; sent there again to a bird ladder, it lowers it. When the
// player dies it circles his body and settles by his head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/camera.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/door.h"
#include "levelobj/mscobj.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/objstream.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/path.h"
#include "plt/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kBirdPress = 120;
constexpr u64 kGiveUp = 1400;
constexpr float kShortLeash = 14.0f;  // the demo level is too small for the tuned leash

struct RavenRun {
    u64 field = 0;
    std::vector<u32> states;
    bool cameraFollowed = false;
    bool lookedThroughEyes = false;
    u64 viewPress = 0;
    // The picture at the perch: the field it is taken on and the pixels of
    // the raven's box then. A picture-only run ends there; a second one
    // leaves the raven out of that field's drawing.
    bool pictureOnly = false;
    u64 pictureField = 0;
    u64 hideOnField = 0;
    std::vector<u32> ravenBox;
    // Walking away: the field the player left the leash and the one the raven was recalled on.
    u64 walkFrom = 0, leftLeash = 0, recalled = 0;
    bool ended = false;
};

RavenRun gRun;

// The screen place of a world point in the frame being drawn.
bool onScreen(const Point4d& p, int* x, int* y) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return false;
    const Point4d s = p * cam->worldToScreen;
    if (!(s.w > 0.0f)) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    *x = static_cast<int>(s.x / s.w - ox), *y = static_cast<int>(s.y / s.w - oy);
    return *x > 0 && *y > 0 && *x < demotest::frameWidth() && *y < demotest::frameHeight();
}

// The pixels of the box the raven's collider spans on screen.
std::vector<u32> ravenBoxPixels(Spirit* s) {
    std::vector<u32> out;
    const Point4d foot = *s->collider.getPosition();
    const Point4d mid(foot.x, foot.y + s->collider.currHeight * 0.5f, foot.z, 1.0f);
    const Point4d top(foot.x, foot.y + s->collider.currHeight, foot.z, 1.0f);
    int x, y, fx, fy, tx, ty;
    if (!onScreen(mid, &x, &y) || !onScreen(foot, &fx, &fy) || !onScreen(top, &tx, &ty)) return out;
    const int half = std::max(4, fy - ty);
    for (int py = ty - 2; py <= fy + 2; py++)
        for (int px = x - half; px <= x + half; px++)
            if (px > 0 && py > 0 && px < demotest::frameWidth() && py < demotest::frameHeight())
                out.push_back(demotest::drawnPixel(px, py));
    return out;
}

// The box ravenBoxPixels reads, with some slack, as the frames' only drawing.
void drawOnlyRoundTheRaven(Spirit* s) {
    const Point4d foot = *s->collider.getPosition();
    const Point4d mid(foot.x, foot.y + s->collider.currHeight * 0.5f, foot.z, 1.0f);
    const Point4d top(foot.x, foot.y + s->collider.currHeight, foot.z, 1.0f);
    int x, y, fx, fy, tx, ty;
    if (!onScreen(mid, &x, &y) || !onScreen(foot, &fx, &fy) || !onScreen(top, &tx, &ty)) return;
    const int half = std::max(4, fy - ty) + 16;
    demotest::drawOnlyRectangle(std::max(x - half, 0), std::max(ty - 18, 0), std::min(x + half, demotest::frameWidth() - 1),
                                std::min(fy + 18, demotest::frameHeight() - 1));
}

float horizontalDistance(const Point4d* a, const Point4d* b) {
    const float dx = a->x - b->x, dz = a->z - b->z;
    return std::sqrt(dx * dx + dz * dz);
}

void ravenFrame() {
    RavenRun& r = gRun;
    r.field++;
    Spirit* s = spirit_get();
    Camera* cam = game.cameraManager.getCurrCamera();
    // The demo's start box does not make group 1 visible to the player yet:
    // the perches are offered with the "visible group" debug option off.
    if (r.field == 1) game.visibleGroups = 0;
    if (r.field == kBirdPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_L2));
    if (r.field == kBirdPress + 10) host::padSetInput(0, 0, padtest::input(0));
    if (s) {
        if (r.states.empty() || r.states.back() != s->state) r.states.push_back(s->state);
        if (s->state == kRavenFlyToPerch && cam && cam->target == s->handle) r.cameraFollowed = true;
        if (s->state == kRavenLooking) {
            r.lookedThroughEyes = true;
            if (!r.viewPress) r.viewPress = r.field + 30;
        }
        if (r.hideOnField && r.field + 1 == r.hideOnField) s->status |= kStatusNotDrawn;  // out of the next drawing
        // The pictures of the fields the picture may be taken on, from a few before.
        const u64 firstChance = r.hideOnField ? r.hideOnField : r.viewPress ? r.viewPress + 21 : 0;
        // The picture reads round the raven at its perch only.
        if (!r.pictureField && firstChance && r.field + 9 == firstChance) drawOnlyRoundTheRaven(s);
        if (!r.pictureField && firstChance && r.field + 5 >= firstChance) demotest::drawNextField();
        const bool picture = r.hideOnField ? r.field == r.hideOnField
                                           : !r.pictureField && r.viewPress && r.field > r.viewPress + 20 &&
                                                 s->state == kRavenAtPerch;
        if (picture) {
            engWaitD1();
            r.pictureField = r.field;
            r.ravenBox = ravenBoxPixels(s);
            if (!r.pictureOnly) {
                // Then the player walks back, away from the perches.
                game_tune.setData(404, kShortLeash);
                r.walkFrom = r.field + 1;
                host::padSetInput(0, 0, padtest::input(0, 0x80, 0xFF));
            }
        }
        Player* p = spirit_get() ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
        if (r.walkFrom && r.field >= r.walkFrom && p) {
            if (!r.leftLeash && horizontalDistance(p->getPosition(), s->getPosition()) > kShortLeash) r.leftLeash = r.field;
            if (!r.recalled && s->state == kRavenRecalled) {
                r.recalled = r.field;
                host::padSetInput(0, 0, padtest::input(0));
            }
        }
    }
    if (r.viewPress && r.field == r.viewPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_TRIANGLE));
    if (r.viewPress && r.field == r.viewPress + 10) host::padSetInput(0, 0, padtest::input(0));
    const bool done = r.pictureOnly ? r.pictureField != 0 : r.recalled || (r.walkFrom && r.field > r.walkFrom + 400);
    if ((done || r.field > kGiveUp) && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

// ---- the player's death ----------------------------------------------------------------------

constexpr u64 kDeath = 60;

struct DeathRun {
    u64 field = 0;
    u64 seenDead = 0, resting = 0;
    float orbitTime = 0.0f;
    Point4d head{0, 0, 0, 1};
    Point4d restedAt{0, 0, 0, 1};
    bool ended = false;
} gDeath;

void deathFrame() {
    DeathRun& r = gDeath;
    r.field++;
    if (r.field == 1) game.visibleGroups = 0;
    Spirit* s = spirit_get();
    Player* p = s ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
    if (p && r.field >= kDeath && !r.resting) {
        p->life.hitPoints = 0.0f;
        p->posture = kPostureDead;
        if (const Point4d* h = p->getJointPosition(23)) r.head = *h;
    }
    if (s) {
        if (!r.seenDead && s->state == kRavenPlayerDead) r.seenDead = r.field;
        bool orbiting = false;
        for (const _Thread& t : s->path.threads)
            if (t.inUse && t.threadId == 15) orbiting = true;
        if (orbiting) r.orbitTime += game.frameTime;
        if (!r.resting && s->state == kRavenResting) {
            r.resting = r.field;
            r.restedAt = *s->getPosition();
        }
    }
    if ((r.resting && r.field > r.resting + 20) || r.field > kDeath + 1500) {
        if (!r.ended) demotest::endLevel();
        r.ended = true;
    }
}

// ---- a switch and a ladder ------------------------------------------------------------------

// The perch the bird key sends the raven to from the start (the middle one
// ahead of it, before the camera): a switch, then a bird ladder, are placed
// there from records of the test's own as the streaming places them.
constexpr float kPerch[3] = {0.0f, 2.5f, -18.0f};
constexpr u32 kSwitchNumber = 7;
constexpr float kSwitchGoal = 0.8f;  // the pitch of the pulled end
constexpr u64 kSendAgainAfter = 40;  // fields after the raven is back with him

struct ErrandRun {
    u64 field = 0;
    alignas(16) u8 switchRecord[kLobPrivateSize] = {};
    alignas(16) u8 ladderRecord[kLobPrivateSize] = {};
    ObjHandle* sw = nullptr;
    ObjHandle* ladder = nullptr;
    u64 sendFirst = 0, sendSecond = 0;
    u64 pushing = 0;            // the switch's state went to 1: the raven's errand began
    bool litThen = false;       // the sconces burnt in that field
    bool litBefore = false;     // they burnt before it
    u64 perchedOnSwitch = 0;    // the raven sat on it (state 7)
    u64 switchSet = 0;          // the level switch came on
    float pitchAtSet = 0.0f;
    bool recordFlag = false;
    u64 recalledFromSwitch = 0, backWithHim = 0;
    u64 ladderLowering = 0;     // the raven's lower signal set it going
    u64 ladderDown = 0;
    bool onLadder = false;      // the raven waited at the ladder
    Point4d ladderAt{0, 0, 0, 1};
    float ladderTravel = -1.0f;
    u64 recalledFromLadder = 0;
    bool ended = false;
} gErrand;

Mscobj* levelObj(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjMscobj ? static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

void putPoint(u8* record, u32 offset, float x, float y, float z) {
    envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(record);
    lob_write<float>(r, offset, x);
    lob_write<float>(r, offset + 4, y);
    lob_write<float>(r, offset + 8, z);
}

// A placed machine made from its private record as the streaming makes it:
// the model of the ruins' objects folder, its kind's main thread, its place.
ObjHandle* placeMachine(u8* record, u32 kind, const char* model, float x, float y, float z) {
    envLevelObjectBase* rec = reinterpret_cast<envLevelObjectBase*>(record);
    lob_write<u32>(rec, kLobOffKind, kind);
    std::memcpy(record + kLobOffName, model, std::strlen(model));
    putPoint(record, kLobOffPosition, x, y, z);
    ObjHandle* h = game.objManager.createEnvModel(0, rec);
    if (h) obj_initLobBase(h);
    return h;
}

// The sconces' lit strips (tag 130 of the ruins' sconce tag 1) shown and
// their cold ones hidden.
bool sconcesBurning() {
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return false;
    Point4d lo, hi;
    level_sconceBox(&lo, &hi);
    envYPolysetStripInfo1* strips[16];
    const int n = static_cast<envYCollide*>(envBase::pTheCollideBase)->CollectTaggedStrips(lo, hi, 129, 130, strips, 16);
    bool lit = n > 0;
    for (int i = 0; i < n; i++) {
        const envYPolysetStrip* st = reinterpret_cast<const envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        const bool hidden = st->flags & 0x2;
        if ((st->kind == 130) == hidden) lit = false;
    }
    return lit;
}

void errandFrame() {
    ErrandRun& r = gErrand;
    r.field++;
    if (r.field == 1) game.visibleGroups = 0;
    Spirit* s = spirit_get();
    if (!s) return;
    if (r.field == kBirdPress - 1) {
        // A switch whose handle's end, its action point, is the perch; its
        // sconces are the gate's (tag 1), its level switch one no gate lists.
        const float x = kPerch[0], y = kPerch[1] - 1.5f, z = kPerch[2] - 1.0f;
        envLevelObjectBase* rec = reinterpret_cast<envLevelObjectBase*>(r.switchRecord);
        lob_write<u32>(rec, kLobOffLevobjId, kSwitchNumber);
        lob_write<u32>(rec, kLobOffVisibilityGroups, 1);
        putPoint(r.switchRecord, kLobOffPrivateWaypoints, x, y + 1.0f, z + 1.0f);
        putPoint(r.switchRecord, kLobOffPrivateWaypoints + kLobPrivateWaypointSize, x, y + 3.0f * std::sin(kSwitchGoal),
                 z + 3.0f * std::cos(kSwitchGoal));
        r.sw = placeMachine(r.switchRecord, 816, "switch", x, y, z);
        r.litBefore = sconcesBurning();
    }
    // The bird key sends the raven to the perch, twice.
    if (r.field == kBirdPress) r.sendFirst = r.field;
    if (r.backWithHim && r.field == r.backWithHim + kSendAgainAfter) r.sendSecond = r.field;
    if (r.field == r.sendFirst || (r.sendSecond && r.field == r.sendSecond)) host::padSetInput(0, 0, padtest::input(PLT_PAD_L2));
    if (r.field == r.sendFirst + 10 || (r.sendSecond && r.field == r.sendSecond + 10)) host::padSetInput(0, 0, padtest::input(0));
    if (Mscobj* m = levelObj(r.sw)) {
        if (!r.pushing && m->state == 1) {
            r.pushing = r.field;
            r.litThen = sconcesBurning();
        }
        if (r.pushing && !r.perchedOnSwitch && s->state == kRavenAtPerch) r.perchedOnSwitch = r.field;
        if (!r.switchSet && game.levelManager.switches[kSwitchNumber]) {
            r.switchSet = r.field;
            r.pitchAtSet = m->getPitch();
            r.recordFlag = m->checkLobBaseFlagBit(8);
        }
    }
    if (r.switchSet && !r.recalledFromSwitch && s->state == kRavenRecalled) {
        r.recalledFromSwitch = r.field;
        // A bird ladder at the perch, its two stored points the same: it
        // has no way to travel.
        for (u32 i = 0; i < 2; i++)
            putPoint(r.ladderRecord, kLobOffPrivateWaypoints + kLobPrivateWaypointSize * i, kPerch[0], kPerch[1] + 1.0f,
                     kPerch[2]);
        r.ladder = placeMachine(r.ladderRecord, 838, "ladder2", kPerch[0], kPerch[1] + 1.0f, kPerch[2]);
        if (Mscobj* l = levelObj(r.ladder)) r.ladderAt = *l->getPosition();
    }
    if (r.recalledFromSwitch && !r.backWithHim && (s->state == kRavenOnPlayer || s->state == kRavenFollowing))
        r.backWithHim = r.field;
    if (Mscobj* l = levelObj(r.ladder)) {
        if (!r.ladderLowering && l->state == kSwitchOpening) r.ladderLowering = r.field;
        if (r.ladderLowering && r.field == r.ladderLowering + 1) {
            // Waiting, it is held at the ladder.
            const Point4d* p = s->getPosition();
            const Point4d* q = l->getPosition();
            r.onLadder = std::fabs(p->x - q->x) < 1e-3f && std::fabs(p->y - q->y) < 1e-3f && std::fabs(p->z - q->z) < 1e-3f;
        }
        if (!r.ladderDown && l->state == kSwitchOpen) {
            r.ladderDown = r.field;
            const Point4d* q = l->getPosition();
            r.ladderTravel = std::fabs(q->x - r.ladderAt.x) + std::fabs(q->y - r.ladderAt.y) + std::fabs(q->z - r.ladderAt.z);
        }
        if (r.ladderLowering && !r.recalledFromLadder && s->state == kRavenRecalled) r.recalledFromLadder = r.field;
    }
    if ((r.recalledFromLadder || r.field > kBirdPress + 2000) && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

}  // namespace

// One test over two runs: the first flies to the perch, takes the picture
// there and walks away; the second leaves the raven out of that field.
TEST(DemoRaven, FliesToThePerchIsSeenThereLooksAndHandsTheViewBack) {
    const float leash = game_tune.getData(404);
    gRun = RavenRun{};
    demotest::drawNoPictures();  // but that at the perch
    ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
    game_tune.setData(404, leash);
    const RavenRun r = gRun;
    ASSERT_FALSE(r.states.empty());
    std::vector<u32> seen;
    for (u32 st : r.states)
        if (st != kRavenInit) seen.push_back(st);
    ASSERT_GE(seen.size(), 5u) << "states seen: " << ::testing::PrintToString(r.states);
    EXPECT_EQ(seen[0], kRavenOnPlayer);
    EXPECT_EQ(seen[1], kRavenFlyToPerch);
    // Landing puts it at the perch and, with the camera on it, straight into its eyes.
    EXPECT_EQ(seen[2], kRavenLooking);
    EXPECT_EQ(seen[3], kRavenAtPerch);
    EXPECT_TRUE(r.cameraFollowed);
    EXPECT_TRUE(r.lookedThroughEyes);
    // Walking past the leash calls it back within a cycle of eight frames.
    EXPECT_EQ(seen[4], kRavenRecalled);
    ASSERT_NE(r.leftLeash, 0u) << "the player walked out of the leash";
    ASSERT_NE(r.recalled, 0u);
    EXPECT_GE(r.recalled + 1, r.leftLeash);
    EXPECT_LE(r.recalled, r.leftLeash + 8);

    // Seen at its perch: the picture the first run took there, against the
    // same run with the raven left out of that frame (the scenery shows there instead).
    const RavenRun& shown = r;
    ASSERT_NE(shown.pictureField, 0u) << "states seen: " << ::testing::PrintToString(shown.states);
    ASSERT_FALSE(shown.ravenBox.empty()) << "the perch is on screen";
    gRun = RavenRun{};
    gRun.pictureOnly = true;
    gRun.hideOnField = shown.pictureField;
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
    ASSERT_EQ(gRun.pictureField, shown.pictureField);
    ASSERT_EQ(gRun.ravenBox.size(), shown.ravenBox.size());
    size_t changed = 0;
    for (size_t i = 0; i < shown.ravenBox.size(); i++) changed += shown.ravenBox[i] != gRun.ravenBox[i] ? 1 : 0;
    EXPECT_GE(changed, 4u) << "pixels of the raven at its perch";
}

TEST(DemoRaven, CirclesTheDeadPlayerAndRestsByHisHead) {
    gDeath = DeathRun{};
    demotest::drawNoPictures();  // the raven is followed by its state
    ASSERT_EQ(demotest::runRuins(deathFrame), 0);
    const DeathRun& r = gDeath;
    ASSERT_NE(r.seenDead, 0u);
    EXPECT_LT(r.seenDead, kDeath + 8) << "seen within a cycle of eight frames";
    EXPECT_GE(r.orbitTime, 2.0f - 0.03f) << "two seconds round the body first";
    ASSERT_NE(r.resting, 0u) << "it settles";
    // It lands a unit beyond his head, on his ground.
    const float dx = r.restedAt.x - r.head.x, dz = r.restedAt.z - r.head.z;
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 2.5f);
}

TEST(DemoRaven, PushesASwitchDownAndLowersABirdLadder) {
    gErrand = ErrandRun{};
    demotest::drawNoPictures();  // the raven is followed by its state
    ASSERT_EQ(demotest::runRuins(errandFrame), 0);
    const ErrandRun& r = gErrand;
    ASSERT_NE(r.sw, nullptr);
    // Sent to the perch, it is met by the switch there: the switch's own
    // update starts its errand and lights the sconces in the same frame.
    ASSERT_NE(r.pushing, 0u) << "the switch is marked as being pushed";
    EXPECT_GT(r.pushing, r.sendFirst);
    EXPECT_FALSE(r.litBefore);
    EXPECT_TRUE(r.litThen) << "the sconces light the frame the raven takes the switch";
    ASSERT_NE(r.perchedOnSwitch, 0u);
    ASSERT_NE(r.switchSet, 0u) << "the level switch came on";
    // It sits 25 frames before pushing, and the switch moves over several frames.
    EXPECT_GT(r.switchSet, r.perchedOnSwitch + 25);
    EXPECT_NEAR(r.pitchAtSet, kSwitchGoal, 1e-3f) << "the switch set only at its goal";
    EXPECT_TRUE(r.recordFlag);
    ASSERT_NE(r.recalledFromSwitch, 0u);
    EXPECT_GE(r.recalledFromSwitch, r.switchSet + 25);
    // Sent again, it meets the ladder there, which it lowers: with its two
    // stored points the same, it is down at once, where it was.
    ASSERT_NE(r.sendSecond, 0u) << "back with him";
    ASSERT_NE(r.ladderLowering, 0u) << "the ladder is told to come down";
    EXPECT_GT(r.ladderLowering, r.sendSecond);
    EXPECT_TRUE(r.onLadder);
    ASSERT_NE(r.ladderDown, 0u);
    EXPECT_LE(r.ladderDown, r.ladderLowering + 2);
    EXPECT_EQ(r.ladderTravel, 0.0f);
    ASSERT_NE(r.recalledFromLadder, 0u);
    EXPECT_GE(r.recalledFromLadder, r.ladderDown + 25) << "it waits for the ladder to be down";
}

}  // namespace VORUNDEL_TEST_FILE
