// The raven's errands on real objects from the pools: a switch turned under
// its weight, a touched pickup fetched or left, circling to the side it
// drew, and an errand whose switch or ladder is gone ending in the recall.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>

#include "camera/camera.h"
#include "collis/collider.h"
#include "collis/collision.h"
#include "collis/colvolume.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/engObjBase.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

// A level of one wall across z at `wallZ`.
class WallCollider : public envCollideBase {
public:
    float wallZ = 1e9f;
    int Test(const CollideInput& in, CollideResult& out) override {
        const float a = in.start.z, b = in.end.z;
        if ((a - wallZ) * (b - wallZ) > 0.0f || a == b) return 0;
        const float t = (wallZ - a) / (b - a);
        out.hit = 1;
        out.distance = t;
        out.point[0] = in.start.x + (in.end.x - in.start.x) * t;
        out.point[1] = in.start.y + (in.end.y - in.start.y) * t;
        out.point[2] = wallZ;
        out.point[3] = 1.0f;
        out.normal[0] = out.normal[1] = 0.0f;
        out.normal[2] = a > wallZ ? 1.0f : -1.0f;
        out.tag = 0;
        out.stripFlags = 4;
        out.strip = nullptr;
        return 1;
    }
    int TestCylinder(const CollideCylinderInput&, CollideCylinderResult& out, const Vector4d*) override {
        out.hit = 0;
        return 0;
    }
};

struct SpiritErrands : ::testing::Test {
    ObjManager& om = game.objManager;
    Player* player = nullptr;
    Spirit* raven = nullptr;
    float savedTune457 = 0.0f;
    // A health pickup makes its ring at its set-up.
    std::unique_ptr<levobjtest::RingModels> rings;

    void SetUp() override {
        gObjManager = &om;
        objtest::freshPools();
        rings = std::make_unique<levobjtest::RingModels>();
        game.frameTime = 0.02f;
        game.frameCounter = 0;
        game.levelManager.level = eLevel(13);
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        ObjHandle* p = om.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(p, nullptr);
        gPlayer1Handle = p;
        player = static_cast<Player*>(p->obj);
        ObjHandle* r = om.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
        ASSERT_NE(r, nullptr);
        player->addSpirit(r);
        raven = static_cast<Spirit*>(static_cast<Obj3D*>(r->obj));
        raven->path.killAllThreads();
        raven->path.killAllTriggers();
        savedTune457 = game_tune.getData(457);
    }
    void TearDown() override {
        game_tune.setData(457, savedTune457);
        // The raven's view may have handed the camera to the raven or the player: neither outlives the test.
        for (Camera& c : game.cameraManager.cameras)
            if (c.target && ((player && c.target == player->handle) || (raven && c.target == raven->handle))) c.target = nullptr;
        gPlayer1Handle = nullptr;
        om.collisionCount = 0;
        rings.reset();
    }
    // A level object of the kind on a private record of its own.
    Mscobj* levelObj(u32 kind, u8* record, Point4d at) {
        lob_write<u32>(reinterpret_cast<envLevelObjectBase*>(record), kLobOffKind, kind);
        ObjHandle* h = om.createObj(kObjMscobj, "THING", nullptr, kind, nullptr, reinterpret_cast<envLevelObjectBase*>(record));
        EXPECT_NE(h, nullptr);
        if (!h) return nullptr;
        Mscobj* m = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
        m->lobKind = 0;  // as the streaming of placed objects marks it
        m->setPosition(at.x, at.y, at.z);
        return m;
    }
    static void storePoint(u8* record, u32 offset, Point4d p) {
        envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(record);
        lob_write<float>(r, offset, p.x);
        lob_write<float>(r, offset + 4, p.y);
        lob_write<float>(r, offset + 8, p.z);
    }
    void frame() {
        raven->path.execute();
        game.frameCounter++;
    }
};

}  // namespace

TEST_F(SpiritErrands, StoredPointsOfTheRecordPlaceTheSwitchBodyAndThereIsNoThird) {
    alignas(16) u8 record[kLobPrivateSize] = {};
    storePoint(record, kLobOffPrivateWaypoints, Point4d(1, 2, 3, 1));
    storePoint(record, kLobOffPrivateWaypoints + kLobPrivateWaypointSize, Point4d(4, 5, 6, 1));
    Mscobj* sw = levelObj(816, record, Point4d(0, 0, 0, 1));
    ASSERT_NE(sw, nullptr);
    Point4d out(9, 9, 9, 9);
    ASSERT_TRUE(levobjGetWayposPosition(sw, 1, &out));
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.z, 6.0f);
    EXPECT_EQ(out.w, 1.0f);
    // The switch's body sits halfway out to its handle's end, at the switch's height.
    ASSERT_TRUE(sw->collider.updatePosition());
    EXPECT_NEAR(sw->collider.getPosition()->x, 0.5f, 1e-5f);
    EXPECT_NEAR(sw->collider.getPosition()->y, 0.0f, 1e-5f);
    EXPECT_NEAR(sw->collider.getPosition()->z, 1.5f, 1e-5f);
    out = Point4d(9, 9, 9, 9);
    EXPECT_FALSE(levobjGetWayposPosition(sw, 2, &out));
    EXPECT_EQ(out.x, 9.0f);
    sw->lobBase = nullptr;
    EXPECT_FALSE(levobjGetWayposPosition(sw, 0, &out));
}

TEST_F(SpiritErrands, ASwitchSpeedsUpByATenthASnapsToItsGoalAndCarriesTheRaven) {
    struct Case {
        float topDegrees;
        float goalDegrees;  // the pitch up to the pulled end
    } cases[] = {{90.0f, 50.0f}, {20.0f, 70.0f}, {200.0f, 33.0f}};
    for (const Case& c : cases) {
        alignas(16) u8 record[kLobPrivateSize] = {};
        const float goal = c.goalDegrees * kPi / 180.0f;
        storePoint(record, kLobOffPrivateWaypoints, Point4d(0, 0, 2, 1));  // the handle's end, flat ahead
        storePoint(record, kLobOffPrivateWaypoints + kLobPrivateWaypointSize, Point4d(0, 4.0f * std::sin(goal), 4.0f * std::cos(goal), 1));
        Mscobj* sw = levelObj(816, record, Point4d(0, 0, 0, 1));
        ASSERT_NE(sw, nullptr);
        game_tune.setData(457, c.topDegrees);
        float top = std::fmod(c.topDegrees * kPi / 180.0f, 2.0f * kPi);
        gSpiritFlight.switchSpeed = 0.0f;
        float before = sw->getPitch(), lastStep = 0.0f;
        int frames = 0;
        bool done = false;
        while (!done && frames < 100) {
            done = spiritRaven_moveSwitch(raven, sw);
            frames++;
            const float pitch = sw->getPitch();
            const float stepped = pitch - before;
            if (!done) {
                // Accelerating by a tenth of the top speed up to it, never past the goal.
                EXPECT_NEAR(stepped, std::fmin(lastStep + top / 10.0f, top), 1e-4f) << c.topDegrees << " frame " << frames;
                EXPECT_LT(pitch, goal) << c.topDegrees;
            } else {
                EXPECT_LE(stepped, std::fmin(lastStep + top / 10.0f, top) + 1e-4f) << c.topDegrees;
            }
            lastStep = stepped;
            before = pitch;
        }
        ASSERT_TRUE(done) << c.topDegrees;
        EXPECT_NEAR(sw->getPitch(), goal, 1e-5f) << c.topDegrees;
        // The raven sits on the handle's end, swung up with it.
        const Point4d* at = raven->getPosition();
        EXPECT_NEAR(at->x, 0.0f, 1e-4f);
        EXPECT_NEAR(at->y, 2.0f * std::sin(goal), 1e-4f) << c.topDegrees;
        EXPECT_NEAR(at->z, 2.0f * std::cos(goal), 1e-4f) << c.topDegrees;
        sw->kill(0.0f);
        om.update();
    }
}

TEST_F(SpiritErrands, ATouchedPickupIsFetchedUnlessThePlayerCannotTakeIt) {
    struct Case {
        u32 kind;
        bool playerFull;  // no room for more health or power
        bool fetched;
        bool challenge;
    } cases[] = {
        {400, true, false, false}, {400, false, true, false}, {403, true, false, false},
        {404, true, true, false},  {405, true, true, true},   {406, false, true, false},
    };
    for (const Case& c : cases) {
        game.levelManager.resetLevelChallenges();
        game.levelManager.addLevelChallenge(2);
        player->life.baseHitPoints = 100.0f;
        player->life.maxHitPoints = c.playerFull ? 200.0f : 100.0f;
        player->life.hitPoints = player->life.maxHitPoints;
        alignas(16) u8 record[252] = {};
        Mscobj* item = levelObj(c.kind, record, Point4d(1, 0, 0, 1));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->icon != nullptr, c.kind <= 402) << c.kind << ": the health pickups' ring";
        raven->target = nullptr;
        raven->path.killAllThreads();
        raven->path.killAllTriggers();
        // This frame's contact: the raven and the pickup.
        om.collisions[0] = ObjCollision{};
        om.collisions[0].obj1 = raven->handle;
        om.collisions[0].obj2 = item->handle;
        om.collisionCount = 1;
        raven->collisionIdx[0] = 0;
        raven->collisionCount = 1;
        raven->path.addTrigger(kSignalObjContact, spiritRavenTrigger_HitObj, kTriggerKeepThreads);
        raven->path.setSignal(kSignalObjContact, item->handle);
        frame();
        EXPECT_EQ(raven->target == item->handle, c.fetched) << c.kind;
        EXPECT_EQ(item->checkLobBaseFlagBit(1), c.fetched) << c.kind;
        LevelChallenge* ch = game.levelManager.findLevelChallenge(2);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->done != 0, c.challenge) << c.kind;
        if (c.fetched) {
            // A frame later the pickup rides on the raven, which is called back.
            for (int f = 0; f < 4 && item->parent != raven->handle; f++) frame();
            EXPECT_EQ(item->parent, raven->handle) << c.kind;
            EXPECT_EQ(item->attachJoint, 1u);
            EXPECT_EQ(raven->state, kRavenRecalled) << c.kind;
            EXPECT_TRUE(spiritRaven_checkBringItemToVuduve(raven));
            EXPECT_EQ(item->icon, nullptr) << c.kind << ": the ring comes down";
        }
        raven->collisionCount = 0;
        raven->target = nullptr;
        item->kill(0.0f);
        om.update();
    }
    game.levelManager.resetLevelChallenges();
}

TEST_F(SpiritErrands, CirclesOnTheSideItDrewForItsFrames) {
    struct Case {
        u32 direction;
        float side;  // x of the circle point for a raven facing +z
    } cases[] = {{2, -2.0f}, {6, 2.0f}};
    for (const Case& c : cases) {
        raven->path.killAllThreads();
        raven->setPosition(0, 10, 0);
        raven->setFacing(0.0f);
        _Thread* circle = raven->path.spawnThread(spiritRavenThread_FlyAndCircle, 50, c.direction);
        frame();
        EXPECT_NEAR(raven->targetPos.z, 5.0f, 1e-4f);
        EXPECT_NEAR(raven->targetPos.y, 10.25f, 1e-4f);
        // Arrived (height aside): the circle point is set beside the raven.
        raven->setPosition(0, 30, 5);
        raven->setFacing(0.0f);
        frame();
        EXPECT_NEAR(raven->targetPos.x, c.side, 1e-4f) << c.direction;
        EXPECT_NEAR(raven->targetPos.z, 5.0f, 1e-4f) << c.direction;
        EXPECT_NEAR(raven->targetPos.y, 30.25f, 1e-4f) << c.direction;
        // 50 frames of 0.02 s: the circle ends once its second has run out.
        int frames = 0;
        while (circle->inUse && frames < 200) {
            frame();
            frames++;
        }
        EXPECT_GE(frames, 50) << c.direction;
        EXPECT_LE(frames, 52) << c.direction;
    }
}

TEST_F(SpiritErrands, AGoneSwitchOrLadderEndsInTheRecall) {
    for (bool ladder : {false, true}) {
        raven->state = kRavenOnPlayer;
        if (ladder)
            spiritRaven_lowerLadder(raven, nullptr);
        else
            spiritRaven_turnSwitchOn(raven, nullptr);
        frame();
        EXPECT_EQ(raven->state, kRavenRecalled) << ladder;
    }
}

TEST_F(SpiritErrands, AWallAheadTurnsTheRavenFiveUnitsOffItForAQuarterSecond) {
    WallCollider wall;
    envCollideBase* saved = game.envCollisionManager.collider;
    game.envCollisionManager.collider = &wall;
    struct Case {
        float wallZ;
        bool ahead;
    } cases[] = {{1.5f, true}, {3.0f, false}, {-1.0f, false}};
    for (const Case& c : cases) {
        wall.wallZ = c.wallZ;
        raven->setPosition(0, 4, 0);
        raven->setFacing(0.0f);
        raven->setTargetPos(0, 4, 50);
        EXPECT_EQ(spiritRaven_checkAvoidWall(raven), c.ahead) << c.wallZ;
        if (c.ahead) {
            // Back from the wall along its normal.
            EXPECT_NEAR(raven->targetPos.x, 0.0f, 1e-4f);
            EXPECT_NEAR(raven->targetPos.z, c.wallZ - 5.0f, 1e-4f);
        } else {
            EXPECT_NEAR(raven->targetPos.z, 50.0f, 1e-4f);
        }
    }
    // Following the player with the wall ahead, it breaks off for the avoidance.
    wall.wallZ = 1.5f;
    player->setPosition(0, 0, -20);
    player->anim = kAnimWalk;
    raven->path.killAllThreads();
    _Thread* follow = raven->path.spawnThread(spiritRavenThread_Follow);
    _Thread* avoid = nullptr;
    for (int f = 0; f < 4 && !avoid; f++) {
        frame();
        for (_Thread& t : raven->path.threads)
            if (t.inUse && t.threadId == 16) avoid = &t;
    }
    ASSERT_NE(avoid, nullptr);
    EXPECT_TRUE(follow->waitingForChild);
    EXPECT_NEAR(raven->turnSpeed, 0.1745329f, 1e-6f);
    int frames = 1;  // the frame it started on counts
    while (avoid->inUse && avoid->threadId == 16 && frames < 100) {
        frame();
        frames++;
    }
    EXPECT_GE(frames, 12);
    EXPECT_LE(frames, 14);
    game.envCollisionManager.collider = saved;
}

TEST_F(SpiritErrands, FollowingCloseToItsPointItCirclesUnlessAWallIsKept) {
    player->setPosition(0, 0, 0);
    player->setFacing(0.0f);
    player->anim = kAnimWalk;
    struct Case {
        float x, z;     // the raven's place beside the walking player
        bool wallKept;  // the collider holds a wall
        bool circles;
    } cases[] = {
        {1.2f, 0.6f, false, true}, {-1.2f, 0.6f, false, true}, {1.2f, 0.6f, true, false}, {8.0f, -8.0f, false, false},
    };
    for (const Case& c : cases) {
        raven->path.killAllThreads();
        raven->setPosition(c.x, 3.5f, c.z);
        raven->setFacing(0.0f);
        raven->path.spawnThread(spiritRavenThread_Follow);
        raven->collider.flags = c.wallKept ? kCollWallDetect : 0u;
        frame();
        bool circling = false;
        for (const _Thread& t : raven->path.threads)
            if (t.inUse && (t.function == spiritRavenThread_FlyAndCircle || t.function == spiritRavenThread_Circle))
                circling = true;
        EXPECT_EQ(circling, c.circles) << c.x << "," << c.z << " wall " << c.wallKept;
        // The follow point is two units from the player, on the raven's side and 3.5 up.
        const float dx = raven->targetPos.x, dz = raven->targetPos.z;
        if (!circling) {
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-3f);
            EXPECT_NEAR(raven->targetPos.y, 3.5f, 1e-3f);
        }
    }
    raven->collider.flags = 0;
}

}  // namespace VORUNDEL_TEST_FILE
