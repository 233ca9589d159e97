// Movement helpers against a wall the collider reports: moving along it but
// not into it, the jump kinds of the wall tags, the landing point short of
// the wall, the roof jump's wait, getting off a ladder and the look pitch's
// clamp.
#include <gtest/gtest.h>

#include <cmath>

#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

struct MscMoveTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.frameTime = 0.02f;
        game.levelManager.level = eLevel(13);
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(h, nullptr);
        p = static_cast<Player*>(h->obj);
        p->setPosition(0, 0, 0);
        p->setFacing(0.0f);
    }
    // A wall ahead whose normal has heading `normal`, at the distance, with the tag.
    void wall(float normal, float distance, u8 tag) {
        p->collider.flags = kCollWallDetect | 0x100;
        p->collider.wallNormal = Vector3d(std::sin(normal), 0.0f, std::cos(normal));
        p->collider.wallDist = distance;
        p->collider.wallTag = tag;
    }
    ObjHandle* h = nullptr;
    Player* p = nullptr;
};

TEST_F(MscMoveTest, MovingAlongButNotIntoTheWall) {
    EXPECT_TRUE(mscai_actorCanMove(p, 1.0f)) << "no wall ahead";
    const float n = kPi;  // the wall faces back at the player
    wall(n, 1.0f, 0);
    EXPECT_TRUE(mscai_actorCanMove(p, 99999.0f));
    EXPECT_TRUE(mscai_actorCanMove(p, msc_normalizeAngle(n + kPi - 0.5f)));
    EXPECT_FALSE(mscai_actorCanMove(p, msc_normalizeAngle(n + kPi - 0.3f)));
    // An invisible wall stops at three quarters of a half turn.
    p->collider.flags |= kCollInvisibleWall;
    EXPECT_FALSE(mscai_actorCanMove(p, msc_normalizeAngle(n + kPi - 0.5f)));
    EXPECT_TRUE(mscai_actorCanMove(p, msc_normalizeAngle(n + kPi - 0.8f)));
}

TEST_F(MscMoveTest, JumpKindsOfTheWallTags) {
    game_tune.setData(138, 45.0f);
    game_tune.setData(139, 45.0f);
    struct Case {
        u8 tag;
        unsigned kind;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {7, 6}, {8, 8}, {13, 13}, {14, 0}, {0, 0}};
    for (const Case& c : cases) {
        wall(kPi, 1.0f, c.tag);
        p->moveMode = kMoveNormal;
        // An enemy needs no stick; the player's rule is the stick's.
        p->objClass = kObjNpc;
        EXPECT_EQ(mscai_actorCheckJumpUpDownAcrossHang(p), c.kind) << int(c.tag);
        p->objClass = kObjPlayer;
    }
    // Facing away from the wall no jump.
    wall(0.0f, 1.0f, 7);
    p->objClass = kObjNpc;
    EXPECT_EQ(mscai_actorCheckJumpUpDownAcrossHang(p), 0u);
    p->objClass = kObjPlayer;
}

TEST_F(MscMoveTest, LandingShortOfTheWall) {
    game_tune.setData(116, 2.0f);
    wall(kPi, 12.0f, 3);
    Point4d out;
    ASSERT_TRUE(mscai_actorGetJumpTargetPosAndDir(p, 2, &out));
    // A wall 10 or more away counts as 0.75: the point is 2.0 - 0.75 behind.
    EXPECT_NEAR(out.z, -(2.0f - 0.75f), 1e-4f);
    EXPECT_NEAR(out.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::cos(out.w), 1.0f, 1e-4f) << "heading into the wall";
    wall(kPi, 5.0f, 3);
    ASSERT_TRUE(mscai_actorGetJumpTargetPosAndDir(p, 2, &out));
    EXPECT_NEAR(out.z, 3.0f, 1e-4f);
}

TEST_F(MscMoveTest, RoofJumpWaitsForItsTimer) {
    game_tune.setData(138, 45.0f);
    game_tune.setData(180, 0.05f);
    wall(kPi, 1.0f, 3);
    p->moveMode = kMoveRoof;
    p->anim = 6;
    gPadManager = &game.padManager;
    // Without a pushed stick the player never jumps, and the timer stays.
    EXPECT_EQ(mscai_actorCheckJumpUpDownAcrossHang(p), 0u);
    EXPECT_EQ(p->roofJumpTimer, 0.0f);
}

TEST_F(MscMoveTest, GettingOffALadder) {
    EXPECT_EQ(mscai_actorCheckGetOffLadder(p), 10u) << "not on a ladder";
    p->moveMode = kMoveLadder;
    p->collider.flags = kCollGround;
    EXPECT_EQ(mscai_actorCheckGetOffLadder(p), 9u);
    p->collider.flags = 0;
    EXPECT_EQ(mscai_actorCheckGetOffLadder(p), 10u);
}

TEST_F(MscMoveTest, StepsSlidesAndTheLookPitch) {
    Point4d target(1.0f, -3.0f, 0.05f, 1.0f);
    mscai_obj3dMoveToLocation(p, &target, Vector3d(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(p->getPosition()->x, 0.5f, 1e-5f);
    EXPECT_NEAR(p->getPosition()->y, -0.5f, 1e-5f);
    EXPECT_NEAR(p->getPosition()->z, 0.05f, 1e-5f) << "lands on the target";
    mscai_obj3dSlideXZToLocation(p, &target, 0.5f);
    EXPECT_NEAR(p->getPosition()->x, 0.75f, 1e-5f);
    EXPECT_NEAR(p->getPosition()->y, -0.5f, 1e-5f);
    const float deg = kPi / 180.0f;
    EXPECT_NEAR(mscai_lookPitchStep(79.5f * deg, -1.0f, 1.0f / 60.0f), 80.0f * deg, 1e-5f);
    EXPECT_NEAR(mscai_lookPitchStep(280.5f * deg, 1.0f, 1.0f / 60.0f), 280.0f * deg, 1e-4f);
    EXPECT_NEAR(mscai_lookPitchStep(10.0f * deg, 1.0f, 1.0f / 60.0f), 9.0f * deg, 1e-5f);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
