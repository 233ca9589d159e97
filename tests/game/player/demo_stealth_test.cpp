// The player on the demo level without a weapon, driven by the pad: standing
// unarmed with no enemy about he drops into the sneak; sneaking into the box
// ahead of the start brings in the first enemy, the two pickups and the
// trigger volume; by the back wall he walks into it and braces his back
// against it, shuffles along it and steps off it; at the far wall he walks
// into the end-of-level box, which ends the level fifteen frames on and
// carries his health, arrows and scrolls over to the next one.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "camera/camera.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "game/player/figure_fixture.h"
#include "host/kernel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// The placed objects of the start box's visibility group: the enemy, the
// health and arrows pickups and the trigger volume.
constexpr u32 kGroup[] = {9, 400, 404, 500};
// Well inside the start box (z -28 to -25), the back wall (a brace wall) and the end box's near side.
constexpr float kInTheBox = -27.5f, kBackWall = -40.0f, kEndBox = 36.0f;
// Where he sneaks to by the stick: short of the back wall, and from the wall
// on east of the start box and north past the gate to short of the end box.
constexpr float kNearWall[2] = {-6.0f, -38.0f};
constexpr float kToEnd[3][2] = {{4.0f, -33.0f}, {4.0f, -12.5f}, {4.0f, 35.0f}};
// Frames of each timed leg, and the frame after which the run gives up.
constexpr int kShuffleFrames = 50, kStepOffFrames = 40, kGiveUp = 8000;
// The carried-over values the set-up gives him.
constexpr float kHealth = 37.0f;
constexpr u32 kScrolls = 3;

enum Leg { kStart, kOverTheBox, kGroupComesIn, kToTheWall, kShuffle, kStepOff, kToTheEnd, kExit };

struct Sample {
    int leg;
    u32 threadId;
    u32 anim;
    u32 moveMode;
    Point4d pos;
    float facing;
};

struct StealthRun {
    int frame = 0, legFrame = 0;
    Leg leg = kStart;
    bool atWallSpot = false;  // he stands short of the back wall
    int endLeg = 0;           // the points of his way to the end box reached
    std::vector<Sample> samples;
    std::set<u32> threadsSeen[kExit + 1];
    std::set<u32> animsSeen[kExit + 1];
    int stealthFrame = -1, groupFrame = -1, groupBefore = -1;
    u32 weaponAtStealth = 0;
    float wallZ = 0.0f;
    // At the end trigger.
    int endFrame = -1;
    u32 endCounter = 0;
    s16 exitFrame = -1;
    u16 exitFlags = 0;
    float carriedHealth = 0.0f, carriedMaxHealth = 0.0f, health = 0.0f, maxHealth = 0.0f;
    u32 carriedArrows = 0, arrows = 0, carriedScrolls = 0;
    u32 lastCounter = 0;
    bool ended = false;
};

StealthRun gRun;

int groupCount() {
    int n = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        for (u32 k : kGroup) n += h->obj->objId == k ? 1 : 0;
    return n;
}

const _Thread* childThread(const Player* p) {
    for (const _Thread& t : p->path.threads)
        if (t.inUse && &t != p->path.mainThread && t.parent == p->path.mainThread) return &t;
    return nullptr;
}

// The left stick pushed fully toward a world heading, through the camera's
// look direction as the pad turns it.
void push(float heading) {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const float rel = heading - (c ? c->getLookDir() : 0.0f);
    host::padSetInput(0, 0, padtest::input(0, static_cast<u8>(128.0f - 127.0f * std::sin(rel)),
                                          static_cast<u8>(128.0f - 127.0f * std::cos(rel))));
}
void stickRight() { host::padSetInput(0, 0, padtest::input(0, 0xFF, 0x80)); }
void letGo() { host::padSetInput(0, 0, padtest::input(0)); }

void nextLeg(StealthRun& r) {
    r.leg = static_cast<Leg>(r.leg + 1);
    r.legFrame = 0;
}

void hook() {
    StealthRun& r = gRun;
    r.frame++;
    r.legFrame++;
    r.lastCounter = game.frameCounter;
    Player* p = figuretest::player();
    if (!p) return;
    const Point4d* at = p->getPosition();
    switch (r.leg) {
    case kStart:
        // He starts this level with the sword in hand: the test puts it away.
        if (r.frame == 1) {
            p->setWeaponType(kWeaponNone, false);
            p->life.hitPoints = kHealth;
            p->saveScrollCnt = kScrolls;
        }
        if (p->moveMode == kMoveStealth) {
            r.stealthFrame = r.frame;
            r.weaponAtStealth = p->currWeapon;
            r.groupBefore = groupCount();
            nextLeg(r);
        }
        break;
    case kOverTheBox:
        push(0.0f);
        if (at->z > kInTheBox) {
            letGo();
            nextLeg(r);
        }
        break;
    case kGroupComesIn:
        if (groupCount() == 4) {
            r.groupFrame = r.frame;
            nextLeg(r);
        }
        break;
    case kToTheWall:
        if (!r.atWallSpot) r.atWallSpot = demotest::runTo(at, kNearWall[0], kNearWall[1]);
        else push(kPi);
        if (p->moveMode == kMoveWall) {
            letGo();
            r.wallZ = at->z;
            nextLeg(r);
        }
        break;
    case kShuffle:
        if (r.legFrame > 10) stickRight();
        if (r.legFrame > 10 + kShuffleFrames) {
            letGo();
            nextLeg(r);
        }
        break;
    case kStepOff:
        if (r.legFrame > 10) push(0.0f);
        if (r.legFrame > 10 + kStepOffFrames) nextLeg(r);
        break;
    case kToTheEnd:
        while (r.endLeg < 3 && demotest::runTo(at, kToEnd[r.endLeg][0], kToEnd[r.endLeg][1])) r.endLeg++;
        if (r.endLeg == 3) push(0.0f);
        if (game.exitFlags & 4) {
            r.endFrame = r.frame;
            r.endCounter = game.frameCounter;
            r.exitFrame = game.exitFrame;
            r.exitFlags = game.exitFlags;
            r.carriedHealth = Game::fPlayer1HitPoint;
            r.carriedMaxHealth = Game::fPlayer1MaxHitPoint;
            r.carriedArrows = Game::fPlayer1ArrowCnt;
            r.carriedScrolls = Game::fPlayer1SaveScrollCnt;
            r.health = p->life.hitPoints;
            r.maxHealth = p->life.maxHitPoints;
            r.arrows = p->inventory.getArrowCnt();
            // The test disc holds no next level: back to the shell when this one ends.
            game.returnToShell = 1;
            game.levelManager.nextLevel = kLevelNone;
            letGo();
            nextLeg(r);
        }
        break;
    case kExit: break;
    }
    const _Thread* t = childThread(p);
    r.samples.push_back({r.leg, t ? t->threadId : 0u, p->anim, static_cast<u32>(p->moveMode), *at, p->getFacing()});
    if (t) r.threadsSeen[r.leg].insert(t->threadId);
    r.animsSeen[r.leg].insert(p->anim);
    if (r.frame >= kGiveUp && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

std::vector<Sample> legOf(const StealthRun& r, Leg leg) {
    std::vector<Sample> out;
    for (const Sample& s : r.samples)
        if (s.leg == leg) out.push_back(s);
    return out;
}

}  // namespace

TEST(DemoStealth, SneaksIntoTheStartBoxBracesAtTheWallAndLeavesByTheEndBox) {
    gRun = StealthRun{};
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const StealthRun& r = gRun;
    ASSERT_FALSE(r.ended) << "the run stopped in leg " << r.leg;

    // Unarmed with no enemy in combat, the sneak starts on its own within
    // the first checks (every fourth frame).
    ASSERT_GT(r.stealthFrame, 0);
    EXPECT_LE(r.stealthFrame, 12);
    EXPECT_EQ(r.weaponAtStealth, static_cast<u32>(kWeaponNone));
    EXPECT_EQ(r.groupBefore, 0) << "the group waits for the start box";

    // Into the box in the fast sneak: the group comes in.
    const std::vector<Sample> box = legOf(r, kOverTheBox);
    ASSERT_GT(box.size(), 20u);
    for (const Sample& s : box) EXPECT_EQ(s.moveMode, static_cast<u32>(kMoveStealth));
    EXPECT_TRUE(r.animsSeen[kOverTheBox].count(72));
    EXPECT_GT(r.groupFrame, 0) << "enemy and pickups came in";

    // Toward the back wall: the sneak turns him about and walks him into
    // the brace wall, which turns him round onto it (thread 58, animation
    // 407) and into the wall mode, 0.55 off the wall.
    EXPECT_TRUE(r.animsSeen[kToTheWall].count(56) || r.animsSeen[kToTheWall].count(57));
    EXPECT_TRUE(r.threadsSeen[kToTheWall].count(58));
    EXPECT_TRUE(r.animsSeen[kToTheWall].count(407));
    EXPECT_NEAR(r.wallZ, kBackWall + 0.55f, 0.1f);

    // The shuffle: along the wall toward his right side (facing + pi/2),
    // his back kept to it, still in the wall mode.
    const std::vector<Sample> shuffle = legOf(r, kShuffle);
    ASSERT_GT(shuffle.size(), static_cast<size_t>(kShuffleFrames));
    EXPECT_TRUE(r.animsSeen[kShuffle].count(33));
    for (const Sample& s : shuffle) {
        EXPECT_EQ(s.moveMode, static_cast<u32>(kMoveWall));
        EXPECT_NEAR(s.pos.z, kBackWall + 0.55f, 0.1f);
        EXPECT_NEAR(std::cos(s.facing), 1.0f, 0.02f) << "faces away from the wall";
    }
    const float along = shuffle.back().pos.x - shuffle.front().pos.x;
    EXPECT_GT(along, 0.5f);

    // Stepping off: the stick away from the wall ends the wall mode and he
    // sneaks off it.
    const std::vector<Sample> off = legOf(r, kStepOff);
    ASSERT_FALSE(off.empty());
    size_t left = 0;
    while (left < off.size() && off[left].moveMode == static_cast<u32>(kMoveWall)) left++;
    ASSERT_LT(left, off.size()) << "still on the wall";
    for (size_t i = left; i < off.size(); i++) EXPECT_EQ(off[i].moveMode, static_cast<u32>(kMoveStealth));
    EXPECT_TRUE(r.animsSeen[kStepOff].count(72));
    EXPECT_GT(off.back().pos.z, off[left].pos.z + 0.5f);

    // Into the end box: the level's exit fifteen frames on, the end-of-level
    // exit flag, and the hero's carry-over.
    ASSERT_GT(r.endFrame, 0) << "the end box ended the level";
    const std::vector<Sample> end = legOf(r, kToTheEnd);
    ASSERT_FALSE(end.empty());
    EXPECT_GE(end.back().pos.z + 0.5f, kEndBox);
    EXPECT_TRUE(r.exitFlags & 4);
    EXPECT_EQ(r.exitFrame, static_cast<s16>((r.endCounter + 15) % 255));
    // The last frame's hook runs before the counter reaches the exit frame.
    EXPECT_EQ(r.lastCounter + 1, static_cast<u32>(r.exitFrame)) << "the level ran until its exit frame";
    EXPECT_EQ(r.carriedHealth, kHealth);
    EXPECT_EQ(r.carriedHealth, r.health);
    EXPECT_EQ(r.carriedMaxHealth, r.maxHealth);
    EXPECT_EQ(r.carriedArrows, r.arrows);
    EXPECT_EQ(r.carriedScrolls, kScrolls);
}

}  // namespace VORUNDEL_TEST_FILE
