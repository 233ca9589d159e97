// Ladder questions against a wall the collider reports: which side a ladder
// is mounted from, where the actor stands to mount it, the stop of a turn,
// the turning animations and the pitch along the velocity.
#include <gtest/gtest.h>

#include <cmath>

#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

// Each test gets a fresh fixture, so SetUp rebuilds the pools and puts a new player at the origin
// with heading 0, which looks along +z. Should the ASSERT fail, gtest skips the test body, so the
// bodies use p without checking it.
struct MscLadderTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.levelManager.level = eLevel(13);
        h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(h, nullptr);
        p = static_cast<Player*>(h->obj);
        p->setPosition(0, 0, 0);
        p->setFacing(0.0f);
    }
    // A wall 1.0 ahead along +z, facing back at the actor, with the tag.
    void wall(u8 tag) {
        // The collider's results are written by hand, so no level geometry is needed. The fields
        // must agree with each other: from the origin, a distance of 1.0 along +z puts the wall
        // point at z = 1, and the normal points back along -z.
        p->collider.flags = kCollWallDetect | 0x100;
        p->collider.wallNormal = Vector3d(0.0f, 0.0f, -1.0f);
        p->collider.wallDist = 1.0f;
        p->collider.wallTag = tag;
        p->collider.wallPoint = Point4d(0.0f, 0.0f, 1.0f, 1.0f);
    }
    ObjHandle* h = nullptr;
    Player* p = nullptr;
};

// Kinds 8 and 9 are the two mounting sides; 10 is the answer when no climb may start.
TEST_F(MscLadderTest, MountingSideByTheTag) {
    struct Case {
        u32 mode;
        u8 tag;
        float facing;
        unsigned kind;
    } cases[] = {
        {kMoveNormal, 17, 0.0f, 8}, {kMoveStealth, 18, 0.0f, 9}, {kMoveRoof, 17, 0.0f, 8},
        {kMoveWall, 17, 0.0f, 10},  {kMoveNormal, 16, 0.0f, 10}, {kMoveNormal, 21, 0.0f, 10},
        {kMoveNormal, 17, 1.2f, 10},  // turned more than 65 degrees from the wall
    };
    for (const Case& c : cases) {
        // Tag, mode and facing are all set again in each round, so no case inherits them from the
        // one before. The last case's 1.2 radians is about 68.8 degrees, just past the limit of
        // 65.
        wall(c.tag);
        p->moveMode = static_cast<eMoveMode>(c.mode);
        p->setFacing(c.facing);
        // An enemy needs no stick; the player's rule is the stick's.
        p->objClass = kObjNpc;
        EXPECT_EQ(mscai_actorCheckStartClimbLadder(p), c.kind) << int(c.tag) << " " << c.mode;
        p->objClass = kObjPlayer;
    }
    wall(17);
    p->moveMode = kMoveNormal;
    p->collider.flags = 0;
    EXPECT_EQ(mscai_actorCheckStartClimbLadder(p), 10u) << "no wall ahead";
}

TEST_F(MscLadderTest, ARavenLadderIsClimbedOnlyOnceLowered) {
    ObjHandle* ladder = game.objManager.createObj(kObjMscobj, "LADDER2", nullptr, 838);
    ASSERT_NE(ladder, nullptr);
    Mscobj* l = static_cast<Mscobj*>(static_cast<Obj3D*>(ladder->obj));
    struct Case {
        float ladderZ;
        u8 state;
        unsigned kind;
    } cases[] = {{2.0f, 2, 10}, {2.0f, 1, 10}, {2.0f, 3, 8}, {9.0f, 2, 8}};  // raised, coming down, lowered, far away
    p->objClass = kObjNpc;
    for (const Case& c : cases) {
        wall(19);
        l->setPosition(0.0f, 0.0f, c.ladderZ);
        l->state = c.state;
        EXPECT_EQ(mscai_actorCheckStartClimbLadder(p), c.kind) << c.ladderZ << " " << int(c.state);
    }
    p->objClass = kObjPlayer;
}

TEST_F(MscLadderTest, StandingPlaceInFrontOfTheLadder) {
    wall(17);
    Point4d out;
    ASSERT_TRUE(mscai_actorGetLadderTargetPosAndDir(p, &out, 8));
    EXPECT_NEAR(out.z, 1.0f - 0.4f, 1e-4f) << "0.4 out from the wall";
    // The sign is left open here; the second call then requires kind 9 to stand at the mirrored x.
    EXPECT_NEAR(std::fabs(out.x), 0.1f, 1e-4f);
    // The heading comes back in w. Comparing its cosine accepts both 0 and a full turn.
    EXPECT_NEAR(std::cos(out.w), 1.0f, 1e-4f) << "facing into the wall";
    Point4d other;
    ASSERT_TRUE(mscai_actorGetLadderTargetPosAndDir(p, &other, 9));
    EXPECT_NEAR(other.x, -out.x, 1e-4f) << "the other side";
}

// Headings grow from +z toward +x and stay in [0, 2pi), so a step along -x gives 3pi/2, not -pi/2.
// 99999 means no heading: a purely vertical step, no step at all, or a null actor.
TEST_F(MscLadderTest, TheMoveDirectionIsTheHeadingOfTheFramesDisplacement) {
    struct Case {
        float x, y, z, heading;
    } cases[] = {{0.0f, 0.0f, 0.1f, 0.0f},  {0.2f, 0.0f, 0.0f, kPi / 2},  {0.0f, 0.0f, -0.3f, kPi},
                 {-0.1f, 0.0f, 0.0f, 3 * kPi / 2}, {0.0f, 0.4f, 0.0f, 99999.0f}, {0.0f, 0.0f, 0.0f, 99999.0f}};
    for (const Case& c : cases) {
        // The heading is read from the model's velocity, not from the actor's own velocity field,
        // which the pitch check below sets.
        p->model->velocity = Vector4d(c.x, c.y, c.z, 1.0f);
        EXPECT_NEAR(mscai_actorGetMoveDir(p), c.heading, 1e-5f) << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_EQ(mscai_actorGetMoveDir(nullptr), 99999.0f);
}

TEST_F(MscLadderTest, TurnStopsTurningAnimationsAndPitch) {
    // Turning left toward a target on the left: not done until it is ahead or right.
    EXPECT_FALSE(mscai_obj3dCheckStopTurn(p, kDirLeft, kPi / 2.0f, 99999.0f));
    // The last argument is the angle within which the turn may stop early: with 0.2, a target at
    // 0.1 ends it and one at 0.3 does not. 99999 switches this off, or the target at pi/2 above
    // would have stopped the turn too.
    EXPECT_TRUE(mscai_obj3dCheckStopTurn(p, kDirLeft, 0.0f, 99999.0f));
    EXPECT_TRUE(mscai_obj3dCheckStopTurn(p, kDirLeft, 3.0f * kPi / 2.0f, 99999.0f));
    EXPECT_TRUE(mscai_obj3dCheckStopTurn(p, kDirRight, kPi / 2.0f, 99999.0f));
    EXPECT_TRUE(mscai_obj3dCheckStopTurn(p, kDirLeft, 0.1f, 0.2f));
    EXPECT_FALSE(mscai_obj3dCheckStopTurn(p, kDirLeft, 0.3f, 0.2f));
    // Animation numbers are read per class: 44 is a turn for the player but not for an enemy or a
    // spirit.
    struct Turn {
        eObj cls;
        u32 anim;
        bool turning;
    } turns[] = {{kObjPlayer, 44, true}, {kObjPlayer, 47, true}, {kObjPlayer, 48, false},
                 {kObjNpc, 36, true},    {kObjNpc, 44, false},   {kObjSpirit, 44, false}};
    for (const Turn& t : turns) {
        p->objClass = t.cls;
        p->anim = t.anim;
        EXPECT_EQ(mscai_actorIsTurning(p), t.turning) << t.cls << " " << t.anim;
    }
    p->objClass = kObjPlayer;
    p->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    mscai_obj3dSetPitchToVelocity(p);
    EXPECT_FLOAT_EQ(p->getPitch(), 0.0f) << "no horizontal speed";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
