// The player's stealth victims and kills: a close pair becomes a group with
// its keys from left to right, a third is left out, enemies in combat are
// never taken, the release button waits for a running kill combo, the key
// flash of a lone victim, the combo key check, the kill counters and their
// challenges; the grab's start and end frames, the jump-down landing and the
// no-damage rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Shared ground for the stealth tests: fresh object pools, a player in stealth mode at the origin
// facing +z, a camera behind him and a pad whose buttons the tests write. Several tests call SetUp
// and TearDown themselves for each case, so both must bear being run more than once in a single
// test, and a case relies on nothing left by the one before.
struct StealthTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        // The pools are emptied before the player is created further down. In the other order his
        // handle would not survive.
        objtest::freshPools();
        game.frameTime = 0.02f;
        // The counter starts at 1, which is not a frame on which updateStealthLocks checks its
        // victims. A test that wants that check sets a frame that leaves 2 when divided by 8.
        game.frameCounter = 1;
        game.levelManager.level = eLevel(0);  // every enemy may die in a group here
        zeroCounters();
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        savedCamera = gCameraManager;
        savedCurrent = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        cam.init(0);
        game.cameraManager.currentCamera = &cam;
        // The game's camera behind him, looking where he looks: it orders the victims.
        view(Point4d(0, 2, -5, 1), Point4d(0, 1, 5, 1));
        savedPad = gPadManager;
        gPadManager = &game.padManager;
        pad().controller = &controller;
        pad().padType = 7;
        pad().disableKeyMask = 0;
        pad().dialogWait = 0;
        game_tune.setData(148, 4.0f);
        // The eighth-frame test measures against this 10: a victim 11 units off is kept and one at
        // 12.5 is dropped.
        game_tune.setData(124, 10.0f);
        game_tune.setData(179, 2.0f);
        ph = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(ph, nullptr);
        gPlayer1Handle = ph;
        p = static_cast<Player*>(ph->obj);
        p->setPosition(0, 0, 0);
        p->setFacing(0.0f);
        p->moveMode = kMoveStealth;
        // Clears the slots and their count, because a lock is taken only while no victim is held.
        p->initStealthLocks();
        p->killComboStage = kKillComboNone;
    }
    void TearDown() override {
        // The controller is a member of this fixture, so the global pad must let go of it before
        // the fixture is destroyed.
        pad().controller = nullptr;
        gPadManager = savedPad;
        gCameraManager = savedCamera;
        game.cameraManager.currentCamera = savedCurrent;
        gPlayer1Handle = nullptr;
    }
    // Sets the camera's own points and those of its engine camera together, so that code reading
    // either one sees the same view.
    void view(Point4d from, Point4d to) {
        cam.position = from;
        cam.lookAtPoint = to;
        cam.engCamera.SetFrom(&cam.position);
        cam.engCamera.SetTo(&cam.lookAtPoint);
    }
    // The counters live in the global level manager and outlast a single test, so kills counted
    // earlier would otherwise bring a challenge forward.
    static void zeroCounters() {
        LevelManager& lm = game.levelManager;
        lm.challengeCounter(LevelManager::kCounterSingleStealth) = 0;
        lm.challengeCounter(LevelManager::kCounterTwoKillCombos) = 0;
        lm.challengeCounter(LevelManager::kCounterWallKills) = 0;
        lm.challengeCounter(LevelManager::kCounterRoofKills) = 0;
        lm.challengeCounter(LevelManager::kCounterThreeKillCombos) = 0;
    }
    Pad& pad() { return game.padManager.pads[0]; }
    // Writes only the keys newly pressed this frame. Held keys are a separate field, which the
    // wall test sets directly.
    void press(u16 keys) { controller.newButtons = keys; }
    // Creates a living enemy on the ground, with 10 hit points and no stealth lock, calm unless
    // told otherwise. The handle is checked with EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    ObjHandle* enemy(float x, float z, u32 alert = kAlertNone) {
        ObjHandle* h = game.objManager.createObj(kObjNpc, "THING", nullptr, 9);
        EXPECT_NE(h, nullptr);
        Actor* a = static_cast<Actor*>(h->obj);
        a->setPosition(x, 0, z);
        a->life.hitPoints = a->life.maxHitPoints = 10.0f;
        a->alertState = static_cast<eAlertState>(alert);
        a->setStealthLock(kStealthLockNone);
        return h;
    }
    static Actor* act(ObjHandle* h) { return static_cast<Actor*>(h->obj); }

    alignas(64) sysController controller{};
    CameraManager* savedCamera = nullptr;
    Camera* savedCurrent = nullptr;
    Camera cam;
    PadManager* savedPad = nullptr;
    ObjHandle* ph = nullptr;
    Player* p = nullptr;
};

// Offers the pair in either order and expects the same slots and keys each time, so the slot
// follows the view and not the victim that was hit. The third enemy stands 1.5 from the right one
// but 3.5 from the left one.
TEST_F(StealthTest, APairFormsAGroupLeftToRightAndAThirdIsLeftOut) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        // The fixture is set up again here, since gtest ran its own SetUp before onEnemyDisc was
        // entered. A failed ASSERT in this callback returns from the callback only, not from the
        // test.
        SetUp();
        // The beam may hit either of the pair first; the order is the view's.
        struct Case {
            bool hitLeftFirst;
            bool third;  // a third enemy close by
        } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
        for (const Case& c : cases) {
            SetUp();
            ObjHandle* left = enemy(1.0f, 5.0f);  // heading +x lies to the left of +z
            ObjHandle* right = enemy(-1.0f, 5.0f);
            ObjHandle* third = c.third ? enemy(-2.5f, 5.0f) : nullptr;
            enemy(0.0f, 30.0f);  // far off: never a candidate
            EXPECT_TRUE(p->checkGroupStealthLock(c.hitLeftFirst ? left : right)) << c.hitLeftFirst << c.third;
            EXPECT_EQ(p->stealthLockCnt, 2);
            EXPECT_EQ(p->getStealthLock(kStealthLock0), left);
            EXPECT_EQ(p->getStealthLock(kStealthLock1), right);
            EXPECT_EQ(act(left)->stealthLock, kStealthLock0);
            EXPECT_EQ(act(right)->stealthLock, kStealthLock1);
            // The first victim opens with one key and the second needs two. The combo key test
            // relies on the second one's 32 and 128.
            ASSERT_EQ(act(left)->keyCount, 1);
            EXPECT_EQ(act(left)->stealthKeys[0], 64u);
            ASSERT_EQ(act(right)->keyCount, 2);
            EXPECT_EQ(act(right)->stealthKeys[0], 32u);
            EXPECT_EQ(act(right)->stealthKeys[1], 128u);
            if (third) {
                EXPECT_EQ(act(third)->stealthLock, kStealthLockNone);
            }
            // Slots fill only while none is held.
            EXPECT_FALSE(p->checkGroupStealthLock(left));
            EXPECT_FALSE(p->checkSingleStealthLock(left));
            TearDown();
        }
    }), 0);
}

// In the first row he faces -z while the camera looks along +z, and x = 1 is still the left one,
// so his own facing does not count. Seen from the far side the order flips. On the roof the edge
// points along -z, which puts x = -1 on the left although the camera would say the opposite.
TEST_F(StealthTest, LeftAndRightAreTheCamerasOrOnARoofTheEdgesView) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            const char* what;
            eMoveMode moveMode;
            float facing, cliff;
            Point4d camFrom, camTo;
            Point4d a, b;  // the two victims, a offered first
            bool aLeftmost;
        } cases[] = {
            // He faces the camera: the screen's left is not his.
            {"camera behind", kMoveStealth, 3.14159265f, 0.0f, {0, 2, -5, 1}, {0, 1, 5, 1}, {1, 0, 5, 1}, {-1, 0, 5, 1}, true},
            {"camera ahead", kMoveStealth, 0.0f, 0.0f, {0, 2, 12, 1}, {0, 1, 0, 1}, {1, 0, 5, 1}, {-1, 0, 5, 1}, false},
            {"camera ahead, b first", kMoveStealth, 0.0f, 0.0f, {0, 2, 12, 1}, {0, 1, 0, 1}, {-1, 0, 5, 1}, {1, 0, 5, 1}, true},
            // On a roof the edge's direction rules, whatever the camera sees.
            {"roof", kMoveRoof, 0.0f, 3.14159265f, {0, 2, -5, 1}, {0, 1, 5, 1}, {1, 0, -5, 1}, {-1, 0, -5, 1}, false},
        };
        for (const Case& c : cases) {
            SetUp();
            // Mode, facing, edge and view must all be in place before the call, as the sort reads
            // the current state and keeps nothing from the locking.
            p->moveMode = c.moveMode;
            p->setFacing(c.facing);
            p->cliffDir = c.cliff;
            view(c.camFrom, c.camTo);
            ObjHandle* a = enemy(c.a.x, c.a.z);
            ObjHandle* b = enemy(c.b.x, c.b.z);
            ObjHandle* list[2] = {a, b};
            unsigned char count = 2;
            // The call takes the leftmost victim out of the list and closes the gap. If a goes, b
            // moves down to index 0 and the count falls from 2 to 1.
            EXPECT_EQ(vuduve_groupStealthRemoveLeftMost(list, &count), c.aLeftmost ? a : b) << c.what;
            EXPECT_EQ(count, 1) << c.what;
            EXPECT_EQ(list[0], c.aLeftmost ? b : a) << c.what;
            TearDown();
        }
    }), 0);
}

// Runs one step of the movement strategy by hand, with a side key held. The side expected in the
// turning thread's first parameter is 2 for right and 6 for left.
TEST_F(StealthTest, AgainstAWallTheSideStickShufflesOrInACornerTurnsRoundIt) {
    struct Case {
        bool corner;
        u16 pad;
        u32 side;
    } cases[] = {{false, kPadRight, 2}, {false, kPadLeft, 6}, {true, kPadRight, 2}, {true, kPadLeft, 6}};
    for (const Case& c : cases) {
        SetUp();
        // His back to a wall behind him; he faces the camera's way.
        p->moveMode = kMoveWall;
        p->cliffDir = 3.14159265f;
        p->setFacing(0.0f);
        if (c.corner) p->flags3 |= kPlayerFlags3WallCorner;
        // The strategy runs as part of a path thread, so one is spawned and made current for the
        // call. It is cleared straight afterwards so that no later code takes it for the running
        // thread.
        g_curr_thread = p->path.spawnThread(vuduveThread_Main);
        ASSERT_NE(g_curr_thread, nullptr);
        controller.buttons = c.pad;
        EXPECT_TRUE(vuduveMove_MainStrat()) << c.corner << " " << c.pad;
        g_curr_thread = nullptr;
        controller.buttons = 0;
        // The strategy returns true for the shuffle and for the corner turn alike. Only a live
        // rotation thread tells the two apart.
        const _Thread* turning = nullptr;
        for (const _Thread& t : p->path.threads)
            if (t.inUse && t.function == vuduveThread_MoveWallRotate) turning = &t;
        if (c.corner) {
            // The corner's turn at half a degree a frame, on the stick's side.
            ASSERT_NE(turning, nullptr) << c.pad;
            EXPECT_EQ(turning->params[0], c.side) << c.pad;
            // The speed is in radians a frame: 0.5 * pi / 180 = 0.0087266.
            EXPECT_NEAR(p->turnSpeed, 0.0087266f, 1e-7f) << c.pad;
        } else {
            // The shuffle, which finds no wall in this empty world and steps off.
            EXPECT_EQ(turning, nullptr) << c.pad;
        }
        // The threads belong to this player's path and are ended before the next case builds a new
        // player.
        p->path.killAllThreads();
        TearDown();
    }
}

// The two stand one unit apart, so only the alert state can keep them from forming a pair. When
// the neighbour fights, no group is formed but the calm one can still be taken alone.
TEST_F(StealthTest, EnemiesInCombatAreNeverTaken) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            u32 hitAlert, otherAlert;
            bool group, single;
            u8 count;
        } cases[] = {
            {kAlertCombat, kAlertNone, false, false, 0},  // the hit one fights: neither lock
            {kAlertNone, kAlertCombat, false, true, 1},   // its fighting neighbour leaves it alone
            {kAlertNone, kAlertNone, true, false, 2},
        };
        for (const Case& c : cases) {
            SetUp();
            ObjHandle* hit = enemy(0.5f, 5.0f, c.hitAlert);
            ObjHandle* other = enemy(-0.5f, 5.0f, c.otherAlert);
            const bool group = p->checkGroupStealthLock(hit);
            // The single lock is tried only after the group has failed. With a group held it would
            // be refused anyway, and the result would say nothing about the alert state.
            const bool single = !group && p->checkSingleStealthLock(hit);
            EXPECT_EQ(group, c.group) << c.hitAlert << c.otherAlert;
            EXPECT_EQ(single, c.single) << c.hitAlert << c.otherAlert;
            EXPECT_EQ(p->stealthLockCnt, c.count);
            if (c.hitAlert == kAlertCombat) {
                EXPECT_EQ(act(hit)->stealthLock, kStealthLockNone);
            }
            if (c.otherAlert == kAlertCombat) {
                EXPECT_EQ(act(other)->stealthLock, kStealthLockNone);
            }
            TearDown();
        }
    }), 0);
}

// Stage 0 already counts as a running combo, and the hidden flag blocks the release even with no
// stage set. Only the last row, with neither, lets both victims go.
TEST_F(StealthTest, TheReleaseButtonWaitsForARunningKillCombo) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            eKillComboStage stage;
            u32 flags2;
            u8 left;
        } cases[] = {
            {kKillComboStage0, 0, 2},
            {kKillComboStage2, 0, 2},
            {kKillComboNone, kPlayerFlags2Hidden, 2},  // a kill under way hides the player
            {kKillComboNone, 0, 0},
        };
        for (const Case& c : cases) {
            SetUp();
            ObjHandle* a = enemy(0.5f, 5.0f);
            ObjHandle* b = enemy(-0.5f, 5.0f);
            ASSERT_TRUE(p->checkGroupStealthLock(a));
            p->killComboStage = c.stage;
            p->flags2 = c.flags2;
            press(1024);
            // The frame counter is still 1, so the periodic check does not run and the button
            // alone can free the victims.
            p->updateStealthLocks();
            EXPECT_EQ(p->stealthLockCnt, c.left) << c.stage;
            if (c.left == 0) {
                EXPECT_EQ(act(a)->stealthLock, kStealthLockNone);
                EXPECT_EQ(act(b)->stealthLock, kStealthLockNone);
                EXPECT_EQ(p->killComboStage, kKillComboNone);
            }
            TearDown();
        }
    }), 0);
}

TEST_F(StealthTest, EighthFrameChecksDropVictimsOutOfReachOrOutOfStealth) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* a = enemy(0.0f, 5.0f);
        ASSERT_TRUE(p->checkSingleStealthLock(a));
        EXPECT_EQ(p->stealthLockCnt, 1);
        act(a)->setPosition(0, 0, 11.0f);  // within slot 124 + 2
        // Frames 0 to 7 include frame 2, so the check does run once here and passes the victim at
        // 11, inside the limit of 10 + 2 = 12.
        for (u32 f = 0; f < 8; f++) {
            game.frameCounter = f;
            p->updateStealthLocks();
        }
        EXPECT_EQ(p->stealthLockCnt, 1);
        act(a)->setPosition(0, 0, 12.5f);
        game.frameCounter = 3;
        p->updateStealthLocks();
        EXPECT_EQ(p->stealthLockCnt, 1) << "only frames 2 mod 8 check";
        // 10 leaves 2 when divided by 8, so this is the first check to see the victim at 12.5,
        // which is beyond 12.
        game.frameCounter = 10;
        p->updateStealthLocks();
        EXPECT_EQ(p->stealthLockCnt, 0);
        EXPECT_EQ(act(a)->stealthLock, kStealthLockNone);
        // Leaving the stealth modes frees the victims too.
        ASSERT_TRUE(p->checkSingleStealthLock(enemy(0.0f, 4.0f)));
        p->moveMode = kMoveNormal;
        // Again a check frame, as 18 = 2 * 8 + 2. The new victim is only 4 units off, so distance
        // cannot be what frees it.
        game.frameCounter = 18;
        p->updateStealthLocks();
        EXPECT_EQ(p->stealthLockCnt, 0);
    }), 0);
}

// With one victim there is no other slot to pass the flash to, so the slot must stay 0 while the
// victim's key sequence begins again and again.
TEST_F(StealthTest, ALoneVictimKeepsTheFlashAndRestartsIt) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* a = enemy(0.0f, 5.0f);
        ASSERT_TRUE(p->checkSingleStealthLock(a));
        act(a)->setStealthAttackKeys(64, kNoKey, kNoKey, kNoKey);
        int starts = 0;
        // 255 differs from index 0, so the very first flash is counted as a start as well.
        u8 prevIndex = 255;
        // 200 frames of 0.02 s make 4 seconds. The player's update goes first and chooses the
        // slot, then the victim's own update moves its key on.
        for (int frame = 0; frame < 200; frame++) {
            p->updateStealthLockFlash();
            act(a)->updateKeyFlash(game.frameTime);
            EXPECT_EQ(p->stealthFlashSlot, 0) << frame;
            // Counts only the step from another index to 0, so a flash that stays at 0 for many
            // frames is one start.
            if (act(a)->keyFlashIndex == 0 && prevIndex != 0) starts++;
            prevIndex = act(a)->keyFlashIndex;
        }
        EXPECT_GE(starts, 3);
        // Without victims there is nothing to flash.
        p->releaseStealthLocks();
        p->updateStealthLockFlash();
        // 255 marks that no slot is flashing. Releasing the locks does not have to reset it, as
        // the next update does.
        EXPECT_EQ(p->stealthFlashSlot, 255);
        EXPECT_EQ(p->stealthFlashTime, 0.0f);
    }), 0);
}

// The index passed is that of the current victim, so 0 asks for the keys of slot 1, held by b: 32
// first, then 128. Key 64 belongs to a and is therefore wrong here.
TEST_F(StealthTest, TheComboKeyOfTheNextVictim) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* a = enemy(0.5f, 5.0f);
        ObjHandle* b = enemy(-0.5f, 5.0f);
        ASSERT_TRUE(p->checkGroupStealthLock(a));
        ASSERT_EQ(p->getStealthLock(kStealthLock1), b);
        struct Case {
            u16 pressed;
            u64 newest, before;  // key records 0 and 1
            bool ok, wrong;
        } cases[] = {
            {0, 128, 32, false, false},    // nothing pressed this frame
            {128, 128, 64, false, true},   // a lone key that does not open the victim's keys
            {64, 64, 0, false, true},
            {32, 32, 0, false, false},     // the first key alone is no combo yet
            {128, 128, 32, false, true},   // 128 is not the first key, even after 32
            {32 | 128, 128, 32, true, false},
        };
        for (const Case& c : cases) {
            // Only a completed combo sets the target, so it is cleared for each case. Otherwise
            // the success of one row could hide the failure of another.
            p->aimTarget = nullptr;
            press(c.pressed);
            pad().records[0].init(c.newest, 3);
            pad().records[1].init(c.before, 3);
            // Starts as true so that the rows expecting false prove that the function writes its
            // result instead of leaving it alone.
            bool wrong = true;
            EXPECT_EQ(mscai_actorCheckStealthCombo(p, 0, &wrong), c.ok) << c.pressed;
            EXPECT_EQ(wrong, c.wrong) << c.pressed;
            EXPECT_EQ(p->aimTarget, c.ok ? b : nullptr);
        }
        bool wrong = true;
        press(64);
        EXPECT_FALSE(mscai_actorCheckStealthCombo(p, 3, &wrong)) << "no such victim";
        EXPECT_FALSE(wrong);
    }), 0);
}

// The call raises one counter and returns the challenge completed by exactly that step, or 0. For
// single kills that gives 11 at the third, 5 at the ninth and 0 at the other ten counts.
TEST_F(StealthTest, KillCountersCompleteTheirChallenges) {
    struct Case {
        eStealthCounter counter;
        std::vector<std::pair<u32, u32>> done;  // count, challenge
    } cases[] = {
        {kStealthCountSingle, {{3, 11}, {9, 5}}},
        {kStealthCountTwoCombo, {{2, 6}}},
        {kStealthCountWall, {{1, 7}}},
        {kStealthCountRoof, {{6, 12}}},
        {kStealthCountThreeCombo, {{2, 17}}},
    };
    for (const Case& c : cases) {
        zeroCounters();
        // Runs past the highest threshold, 9, to show that a challenge is not reported again once
        // its count has gone by.
        for (u32 n = 1; n <= 12; n++) {
            u32 want = 0;
            for (auto [at, id] : c.done)
                if (at == n) want = id;
            EXPECT_EQ(vuduve_raiseStealthCounter(c.counter), want) << c.counter << " at " << n;
        }
    }
}

// Neither enemy is ever locked here, so the removal check is judged on place, health and mode
// alone. The edge points along +z: the enemy at z = 6 lies beyond it and the one at z = -3 lies on
// the roof side.
TEST_F(StealthTest, RoofLockAndRemovalByMode) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        p->cliffDir = 0.0f;
        ObjHandle* below = enemy(0.0f, 6.0f);
        ObjHandle* behind = enemy(0.0f, -3.0f);
        EXPECT_TRUE(vuduve_canRoofLock(p, below));
        EXPECT_FALSE(vuduve_canRoofLock(p, behind));
        p->moveMode = kMoveRoof;
        EXPECT_FALSE(vuduve_checkRemoveStealthLock(p, below));
        EXPECT_TRUE(vuduve_checkRemoveStealthLock(p, behind));
        EXPECT_FALSE(p->checkSingleStealthLock(behind));
        p->killComboStage = kKillComboStage1;
        EXPECT_FALSE(vuduve_checkRemoveStealthLock(p, behind)) << "kept while a combo runs";
        p->killComboStage = kKillComboNone;
        // The enemy is still well placed, so its death alone must cause the removal.
        act(below)->life.hitPoints = 0.0f;
        EXPECT_TRUE(vuduve_checkRemoveStealthLock(p, below));
        p->moveMode = kMoveNormal;
        EXPECT_FALSE(vuduve_checkRemoveStealthLock(p, behind));
    }), 0);
}

// The landing height is the mean of both victims, (2 + 4) / 2 = 3, while the direction and
// distance come from the first victim alone: the second one's x of 1 gives no sideways speed.
TEST_F(StealthTest, JumpDownOntoTwoLandsBetweenTheirHeights) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        ObjHandle* a = enemy(0.0f, 6.0f);
        ObjHandle* b = enemy(1.0f, 6.0f);
        act(a)->setPosition(0.0f, 2.0f, 6.0f);
        act(b)->setPosition(1.0f, 4.0f, 6.0f);
        p->setPosition(0.0f, 10.0f, 0.0f);
        // The slots are filled directly, which skips the conditions for taking a lock and fixes
        // who is first.
        p->stealthLocks[0] = a;
        p->stealthLocks[1] = b;
        p->stealthLockCnt = 2;
        p->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(mscai_actorComputeGrabJumpDownVelocity(p));
        const float t = std::sqrt(7.0f / 9.81f);  // 10 - 9.81 t^2 = 3
        const Point4d* land = mscai_grabJumpDownLandPos();
        EXPECT_NEAR(land->z, 4.5f, 1e-4f);  // 1.5 short of the first victim, toward the player
        // Velocity is in units a frame: 4.5 units over about 0.845 s, times 0.02 s, is about
        // 0.107.
        EXPECT_NEAR(p->velocity.z, 4.5f / t * 0.02f, 1e-4f);
        EXPECT_NEAR(p->velocity.x, 0.0f, 1e-5f);
        EXPECT_EQ(p->velocity.y, 0.0f);
        // A target above the arc leaves the horizontal velocity alone.
        p->velocity = Vector3d(0.3f, 0.0f, 0.4f);
        p->setPosition(0.0f, 1.0f, 0.0f);
        // From height 1 there is no fall to a landing at 3, yet the call still returns true, so
        // its result does not tell whether a flight was found.
        ASSERT_TRUE(mscai_actorComputeGrabJumpDownVelocity(p));
        EXPECT_EQ(p->velocity.x, 0.3f);
        EXPECT_EQ(p->velocity.z, 0.4f);
    }), 0);
}

// With these settings nailing needs a distance between 1 and 3. Breaking the neck has no lower
// limit among the distances tried, so at 1.5 both are possible and at 0.9 only the neck.
TEST_F(StealthTest, StealthGrabChecksByReachAndDirection) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        game_tune.setData(178, 3.0f);
        game_tune.setData(182, 1.0f);
        // Nail to the wall: between the two reaches, with no wall in between.
        struct Reach {
            float z;
            bool nail, neck;
        } reaches[] = {{0.9f, false, true}, {1.5f, true, true}, {2.5f, true, false}, {3.5f, false, false}};
        for (const Reach& r : reaches) {
            Actor* e = act(enemy(0.0f, r.z));
            EXPECT_EQ(mscai_actorCheckGrabNailToWall(p, e), r.nail) << r.z;
            EXPECT_EQ(mscai_actorCheckBreakNeck(p, e), r.neck) << r.z;
        }
        // Jump down: an edge tag ahead, the victim along the cliff and not facing back up.
        p->cliffDir = 0.0f;
        // Tags 9 and 14 sit just outside the accepted ends, 10 and 13. The victim at (5, 5) is
        // about 7.1 away, inside the limit of 8, so it fails by its angle alone, while (3, 6) is
        // about 27 degrees off and passes.
        struct Jump {
            u8 tag;
            float x, z, facing;
            bool ok;
        } jumps[] = {
            {10, 0.0f, 6.0f, 0.0f, true},   {13, 0.0f, 6.0f, 0.0f, true},  {9, 0.0f, 6.0f, 0.0f, false},
            {14, 0.0f, 6.0f, 0.0f, false},  {10, 5.0f, 5.0f, 0.0f, false},  // 45 degrees off the cliff
            {10, 3.0f, 6.0f, 0.0f, true},   {10, 0.0f, 6.0f, 3.0f, false},  // facing back up at the roof
            {10, 0.0f, 9.0f, 0.0f, false},  // beyond 8
        };
        for (const Jump& j : jumps) {
            p->collider.wallTag = j.tag;
            Actor* e = act(enemy(j.x, j.z));
            e->setFacing(j.facing);
            EXPECT_EQ(mscai_actorCheckGrabJumpDown(p, e), j.ok) << int(j.tag) << " " << j.x << "," << j.z;
        }
        // The grab target follows the move mode's check.
        p->collider.wallTag = 0;
        ObjHandle* v = enemy(0.0f, 1.5f);
        ASSERT_TRUE(p->checkSingleStealthLock(v));
        struct Mode {
            eMoveMode mode;
            bool grab;
        } modes[] = {{kMoveStealth, true}, {kMoveWall, true}, {kMoveRoof, false}, {kMoveNormal, false}};
        // The modes that allow a grab come first, so the later rows also show that the update
        // clears a target it set before.
        for (const Mode& m : modes) {
            p->moveMode = m.mode;
            p->updateGrabTarget();
            EXPECT_EQ(p->grabTarget, m.grab ? v : nullptr) << m.mode;
        }
    }), 0);
}

// These rules take plain values and need neither a player nor the object pools, hence no fixture.
TEST(GrabRules, StartEndAndFlight) {
    // With animation 362 a start of 10 already counts from frame 7, and a start of 2 from frame 1
    // but not from frame 0. Animation 377 starts at frame 0 even when the start is 10, and a start
    // of -1 means at once.
    struct Start {
        int grabStart;
        u32 frame, anim;
        bool starts;
    } starts[] = {
        {10, 6, 362, false}, {10, 7, 362, true}, {10, 0, 377, true}, {2, 0, 362, false},
        {2, 1, 362, true},   {-1, 0, 362, true}, {-1, 0, 377, true},
    };
    for (const Start& s : starts)
        EXPECT_EQ(mscai_grabStartsNow(s.grabStart, s.frame, s.anim), s.starts) << s.grabStart << "@" << s.frame;
    // An end frame of 0 or more decides alone: at frame 19 of 20 the grab goes on although the
    // done flag is set. With -1 the flag decides instead, however high the frame.
    struct Over {
        bool grab;
        int end;
        u32 frame;
        bool done, over;
    } overs[] = {
        {false, 20, 0, false, true}, {true, 20, 19, true, false}, {true, 20, 20, false, true},
        {true, -1, 99, false, false}, {true, -1, 0, true, true},
    };
    for (const Over& o : overs) EXPECT_EQ(mscai_grabOverAt(o.grab, o.end, o.frame, o.done), o.over) << o.end;
    const Point4d lo(0, 2, 0, 1), hi(0, 4, 0, 1);
    EXPECT_EQ(mscai_jumpDownLandHeight(&lo, &hi), 3.0f);
    EXPECT_EQ(mscai_jumpDownLandHeight(&lo, nullptr), 2.0f);
    // A negative start value shows that the time was written, since a real flight time is above
    // zero.
    float t = -1.0f;
    EXPECT_TRUE(mscai_jumpDownFlight(10.0f, 0.0f, 3.0f, &t));
    EXPECT_NEAR(t, std::sqrt(7.0f / 9.81f), 1e-5f);
    EXPECT_FALSE(mscai_jumpDownFlight(3.0f, 0.0f, 3.0f, &t)) << "no flight time";
    EXPECT_FALSE(mscai_jumpDownFlight(0.0f, 0.0f, 3.0f, &t)) << "above the arc";
}

TEST_F(StealthTest, NoDamageOnlyForTheHeroAndNeverWithoutAGrab) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // The cheat flags are global to the game, so they are put back by hand at the end. A
        // failed ASSERT added in between would skip that step.
        const u32 saved = Game::fPlayer1SecretCodeActiveFlags0;
        p->life.hitPoints = 5.0f;
        Game::fPlayer1SecretCodeActiveFlags0 = 0;
        // Without a grab animation the grab is over: a deadly blow lands.
        EXPECT_FALSE(mscai_actorCheckNoDamage(p, 5.0f));
        EXPECT_FALSE(mscai_actorCheckNoDamage(p, 1.0f));
        Game::fPlayer1SecretCodeActiveFlags0 = 0x400;
        // This bit spares the player even with no grab running and against ten times his 5 hit
        // points. The same blow on an enemy is not held back.
        EXPECT_TRUE(mscai_actorCheckNoDamage(p, 50.0f));
        EXPECT_FALSE(mscai_actorCheckNoDamage(act(enemy(0, 3)), 50.0f));
        Game::fPlayer1SecretCodeActiveFlags0 = saved;
        // Beyond 10 with no lock group the player attacks nobody.
        ObjHandle* far = enemy(0.0f, 10.5f);
        EXPECT_FALSE(mscai_actorIsBeingAttacked(act(far), ph, false));
        EXPECT_TRUE(mscai_actorIsBeingAttacked(act(enemy(0.0f, 9.5f)), ph, false));
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
