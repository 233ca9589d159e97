// The raven: its perch lists and the highlighted choice, the trigger boxes,
// the zoom targets, and the flight rules and checks of its state machine.
#include "player/spirit.h"

#include "char/engObj3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "camera/camera.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "env/envTrigger.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Builds a world from waypoints, parses it as a level file image and installs it as the global
// object manager for the life of the object. A waypoint's index in the list is the number the
// tests use for it, and later edits to the list do not reach the parsed world.
struct Level {
    alignas(16) u8 storage[1 << 16];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    envObjectManager* before;
    explicit Level(const std::vector<fixtures::LobWaypoint>& world) : before(envBase::pTheObjectManager) {
        arena.Init(storage, sizeof storage);
        // The grab buffer is in place before the world and sky are constructed and the file is
        // parsed.
        envBase::SetGrabBuffer(&arena);
        new (&manager.world) envObjectData();
        new (&manager.sky) envObjectData();
        fixtures::LobFile f;
        f.waypoints = world;
        const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
        // The image is copied out of the local vector, which dies with the constructor, into arena
        // memory that lasts as long as the Level, so pointers kept into it stay valid.
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        manager.world.ParseFileData(image, static_cast<u32>(bytes.size()));
        envBase::pTheObjectManager = &manager;
    }
    ~Level() {
        // The previous manager comes back, but the grab buffer is set to null and not to an
        // earlier one, so code that needs a buffer after a Level must set its own.
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
};

// Sets position and type only; a test that needs links or params fills them in before it builds
// the Level.
fixtures::LobWaypoint wp(float x, float y, float z, u8 type) {
    fixtures::LobWaypoint w;
    w.x = x, w.y = y, w.z = z;
    w.type = type;
    return w;
}

// The player and his raven, bare objects on models of their own.
struct Pair : ::testing::Test {
    Player player{};
    ObjHandle playerHandle{};
    Spirit raven{};
    ObjHandle ravenHandle{};
    EngObj3D ravenModel;
    EngObj3D playerModel;
    Camera* savedCamera = nullptr;

    void SetUp() override {
        player.objClass = kObjPlayer;
        player.objId = static_cast<eObjId>(kObjIdPlayer);
        // Object and handle point at each other, as no object manager creates the pair here. The
        // raven below is wired the same way and reaches the player through its parent handle.
        player.handle = &playerHandle;
        playerHandle.obj = &player;
        player.model = &playerModel;
        player.life.hitPoints = 10.0f;
        raven.objClass = kObjSpirit;
        raven.objId = kObjIdRaven;
        raven.handle = &ravenHandle;
        ravenHandle.obj = &raven;
        raven.model = &ravenModel;
        raven.parent = &playerHandle;
        raven.resetPerches();
        raven.resetInitialPerches();
        raven.resetTriggerBoxes();
        // 9999 stands for no waypoint, here and in the queued perch below.
        raven.currPerch = raven.destWaypos = raven.currWaypos = 9999;
        player.spirits[0] = &ravenHandle;
        player.spiritCount = 1;
        gPlayer1Handle = &playerHandle;
        savedCamera = game.cameraManager.currentCamera;
        game.cameraManager.currentCamera = nullptr;
        game.levelManager.level = eLevel(13);
        game.visibleGroups = 0;
        game.frameCounter = 0;
        gSpiritFlight.nextInitialPerch = 9999;
        gSpiritFlight.fadingToLook = 0;
        game.sfxManager.birdEyeActive = 0;
        // The tuning table is shared by the whole program, so the four settings the tests pin are
        // kept and written back in TearDown.
        for (u32 s : {400u, 401u, 404u, 405u}) saved[s] = game_tune.getData(s);
        game_tune.setData(400, 30.0f);
        game_tune.setData(401, 6.0f);
        game_tune.setData(404, 40.0f);
        game_tune.setData(405, 20.0f);
    }
    // Puts back only the tuning, the player handle and the camera. Level, frame counter and flight
    // globals keep their last values, and the next SetUp sets them again.
    void TearDown() override {
        for (u32 s : {400u, 401u, 404u, 405u}) game_tune.setData(s, saved[s]);
        gPlayer1Handle = nullptr;
        game.cameraManager.currentCamera = savedCamera;
    }
    // Indexed directly by setting number, hence the size for only four values in use.
    float saved[1024] = {};
};

using SpiritPerches = Pair;
using SpiritFlightTest = Pair;

}  // namespace

// The list is rebuilt only on certain frames: frame 2 leaves it empty, frame 9 fills it. Waypoints
// 0 to 2 each fail for one reason, so the first entry is waypoint 3.
TEST_F(SpiritPerches, InitialPerchesNearThePlayerOnTheirPhaseAtMostEight) {
    std::vector<fixtures::LobWaypoint> w;
    w.push_back(wp(0, 10, 5, 100));   // 0: too high above the player
    w.push_back(wp(40, 0, 0, 100));   // 1: beyond the range
    w.push_back(wp(5, 0, 0, 101));    // 2: a linked perch only
    // Ten perches qualify, so it is the limit of eight that drops 11 and 12: entries 0 to 7 are
    // waypoints 3 to 10, in world order.
    for (int i = 0; i < 10; i++) w.push_back(wp(static_cast<float>(i), 1.0f, 3.0f, 100));  // 3..12
    Level level(w);
    player.setPosition(0, 0, 0);
    game.frameCounter = 2;
    raven.updateInitialPerches();
    EXPECT_EQ(raven.initialPerchCnt, 0u);  // not its phase
    game.frameCounter = 9;
    raven.updateInitialPerches();
    ASSERT_EQ(raven.initialPerchCnt, 8u);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(raven.getInitialPerch(i), 3 + i);
    // An index past the count gives 9999.
    EXPECT_EQ(raven.getInitialPerch(8), 9999);
    // Without a camera the nearest to heading 0 from the raven stays active.
    EXPECT_NE(raven.getActiveInitialPerch(), 9999);
}

TEST_F(SpiritPerches, SavingIsRefusedByThePerchTheRavenIsBoundFor) {
    std::vector<fixtures::LobWaypoint> w;
    w.push_back(wp(0, 0, 5, 100));  // 0: a plain perch
    w.push_back(wp(5, 0, 5, 100));  // 1: a switch perch
    // A nonzero param 3 is what makes waypoint 1 a switch perch; it has to be set before the Level
    // writes the list out.
    w[1].param[3] = 1;
    Level level(w);
    player.killComboStage = kKillComboNone;
    // In flight the destination decides, at rest the perch sat on. The last case leaves a switch
    // as destination while the raven is on the player, and that does not block saving.
    struct Case {
        eRavenState state;
        u16 left, bound;  // the perch it left (or sits on) and its destination
        bool canSave;
    } cases[] = {
        {kRavenFlyToPerch, 0, 1, false},  // on its way to the switch
        {kRavenFlyToPerch, 1, 0, true},   // leaving the switch for a plain perch
        {kRavenAtPerch, 1, 1, false},
        {kRavenAtPerch, 0, 0, true},
        {kRavenOnPlayer, 0, 1, true},
    };
    for (const Case& c : cases) {
        raven.state = c.state;
        raven.currPerch = raven.currWaypos = c.left;
        raven.destWaypos = c.bound;
        EXPECT_EQ(vuduve_canSave(&player), c.canSave) << c.state << " " << c.left << " " << c.bound;
    }
}

TEST_F(SpiritPerches, PerchesAreTheCurrentPerchsDirectLinks) {
    fixtures::LobWaypoint cur = wp(0, 0, 0, 100);
    // Links 1 and 2, of types 100 and 101, are offered in link order; 3 and 4 are linked but have
    // types 0 and 105.
    cur.links = {1, 2, 3, 4};
    Level level({cur, wp(5, 0, 0, 100), wp(0, 0, 5, 101), wp(5, 0, 5, 0), wp(9, 0, 9, 105), wp(-5, 0, 0, 100)});
    ASSERT_TRUE(raven.setCurrPerchWaypos(0));
    EXPECT_EQ(raven.currPerch, 0);
    ASSERT_EQ(raven.perchCnt, 2u);  // the unlinked perch 5 and the other types are not offered
    EXPECT_EQ(raven.getPerch(0), 1);
    EXPECT_EQ(raven.getPerch(1), 2);
    // The world has six waypoints, so 42 is refused, while 9999 is accepted and empties the perch
    // list.
    EXPECT_FALSE(raven.setCurrPerchWaypos(42));
    EXPECT_TRUE(raven.setCurrPerchWaypos(9999));
    EXPECT_EQ(raven.perchCnt, 0u);
}

TEST_F(SpiritPerches, ThePlayerIsTheChoiceWhenNothingElseIsExceptOnLevelTwo) {
    Level level({wp(0, 0, 0, 100)});
    struct Case {
        s32 level;
        bool parent;
        // 255 means no choice. The player is offered only when the raven has a parent and the
        // level is not 2.
        u32 active;
    } cases[] = {{13, true, kSpiritActivePlayer}, {2, true, 255}, {13, false, 255}};
    for (const Case& c : cases) {
        game.levelManager.level = eLevel(c.level);
        raven.parent = c.parent ? &playerHandle : nullptr;
        raven.resetPerches();
        // Frame 2 is a frame on which updatePerches does its work; on another phase the choice
        // could stay as resetPerches left it.
        game.frameCounter = 2;
        raven.updatePerches();
        EXPECT_EQ(raven.activePerch, c.active) << c.level;
        EXPECT_EQ(raven.playerChosen(), c.active == kSpiritActivePlayer);
        // The player is reported as 8, which is also a possible waypoint number, so only
        // playerChosen tells the two apart.
        EXPECT_EQ(raven.getActivePerch(), c.active == kSpiritActivePlayer ? 8 : 9999);
    }
}

TEST_F(SpiritPerches, WaypointEightAsAPerchIsNotThePlayer) {
    std::vector<fixtures::LobWaypoint> w;
    // Nine waypoints are needed for number 8 to exist. The fillers have type 0, and number 8 is
    // then moved from x 400 to just ahead of the raven.
    for (int i = 0; i < 9; i++) w.push_back(wp(static_cast<float>(i) * 50.0f, 0, 0, 0));
    w[0].type = 100;
    w[0].links = {8};
    w[8].type = 100;
    w[8].x = 0.0f, w[8].z = 5.0f;  // straight ahead of the raven, the player behind it
    Level level(w);
    player.setPosition(0, 0, -5);
    ASSERT_TRUE(raven.setCurrPerchWaypos(0));
    game.frameCounter = 2;
    raven.updatePerches();
    // activePerch is a slot in the perch list, here the first, while getActivePerch gives the
    // waypoint in that slot.
    EXPECT_EQ(raven.activePerch, 0u);
    EXPECT_EQ(raven.getActivePerch(), 8);
    EXPECT_FALSE(raven.playerChosen());
}

TEST_F(SpiritPerches, TheNinthTriggerBoxWarnsAndIsNotKept) {
    envTrigger boxes[9] = {};
    for (envTrigger& b : boxes) {
        b.shape = kTriggerAABox;
        b.kind = 35;
    }
    for (int i = 0; i < 8; i++) EXPECT_TRUE(raven.addTriggerBox(&boxes[i]));
    EXPECT_FALSE(raven.addTriggerBox(&boxes[8]));
    for (int i = 0; i < 8; i++) EXPECT_TRUE(raven.isTriggerBoxCurrent(&boxes[i]));
    EXPECT_FALSE(raven.isTriggerBoxCurrent(&boxes[8]));
    // A box the raven has left is dropped on the next frame.
    raven.setPosition(0.5f, 0.5f, 0.5f);
    float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    // The box's low corner is at the start of the geometry and its high corner at offset 16. The
    // other boxes keep zeroed geometry, so a raven at 0.5 is outside them and they are dropped.
    std::memcpy(boxes[0].geometry, lo, sizeof lo);
    std::memcpy(boxes[0].geometry + 16, hi, sizeof hi);
    raven.updateTriggerBoxes();
    EXPECT_TRUE(raven.isTriggerBoxCurrent(&boxes[0]));
    EXPECT_FALSE(raven.isTriggerBoxCurrent(&boxes[1]));
}

TEST_F(SpiritPerches, ATargetBeyondTheFogIsListedButNeverChosen) {
    Camera& cam = game.cameraManager.cameras[0];
    game.cameraManager.currentCamera = &cam;
    cam.engCamera.worldToCamera = Matrix::Identity();
    cam.engCamera.worldToScreen = Matrix::Identity();
    // A screen centred on (2048, 2048) pixels: x and y plus 2048, depth kept.
    cam.engCamera.worldToScreen.m[3][0] = 2048.0f;
    cam.engCamera.worldToScreen.m[3][1] = 2048.0f;
    const modFogInfo before = *EngModel::getFog();
    // The fog runs from 1 to 50, which puts the model at depth 10 inside it and the one at 80
    // beyond.
    EngModel::setFog(modFogInfo{1.0f, 50.0f, 1});
    EngModel nearModel, farModel;
    nearModel.setPosition(0.0f, 0.0f, 10.0f);
    farModel.setPosition(0.0f, 0.0f, 80.0f);
    Obj3D nearObj{}, farObj{};
    ObjHandle nearH{}, farH{};
    for (auto [o, h, m] : {std::tuple{&nearObj, &nearH, &nearModel}, std::tuple{&farObj, &farH, &farModel}}) {
        o->objClass = kObjMscobj;
        o->objId = static_cast<eObjId>(836);
        o->model = m;
        h->obj = o;
    }
    raven.zoomTargetCnt = 0;
    raven.addZoomTargetInfo(SpiritZoomTarget{&nearH, nullptr});
    raven.addZoomTargetInfo(SpiritZoomTarget{&farH, nullptr});
    // The fog is global and is restored before the first ASSERT, which would leave the test early
    // on failure.
    EngModel::setFog(before);
    ASSERT_EQ(raven.zoomTargetCnt, 2u);
    // Screen positions are in sixteenths of a pixel: x 0 plus 2048 gives 2048 * 16. The fogged
    // target still takes an entry, but with position and depth zero.
    EXPECT_EQ(raven.zoomTargets[0].screenX, 2048 * 16);
    EXPECT_EQ(raven.zoomTargets[1].screenX, 0);
    EXPECT_EQ(raven.zoomTargets[1].screenY, 0);
    EXPECT_EQ(raven.zoomTargets[1].depth, 0);
}

// ---- flight ---------------------------------------------------------------------------------

TEST(SpiritSpline, CatmullRomRunsFromTheSecondPointToTheThird) {
    // The curve passes through p1 and p2; p0 and p3 only shape its direction there.
    const Point4d p0(0, 0, 0, 1), p1(1, 2, 0, 1), p2(4, 2, 3, 1), p3(5, 0, 9, 1);
    struct Case {
        float t;
        Point4d want;
    } cases[] = {{0.0f, p1}, {1.0f, p2}};
    for (const Case& c : cases) {
        Point4d out;
        msc_CatmullRom(p0, p1, p2, p3, c.t, &out);
        EXPECT_NEAR(out.x, c.want.x, 1e-6f);
        EXPECT_NEAR(out.y, c.want.y, 1e-6f);
        EXPECT_NEAR(out.z, c.want.z, 1e-6f);
        EXPECT_NEAR(out.w, 1.0f, 1e-6f);
    }
    // On a straight evenly spaced line the spline is the line.
    Point4d out;
    msc_CatmullRom(Point4d(0, 0, 0, 1), Point4d(1, 0, 0, 1), Point4d(2, 0, 0, 1), Point4d(3, 0, 0, 1), 0.5f, &out);
    EXPECT_NEAR(out.x, 1.5f, 1e-6f);
}

TEST_F(SpiritFlightTest, VerticalSpeedFollowsTheSlopeWithinItsLimit) {
    struct Case {
        float motion;  // horizontal motion this frame
        float dx, dy;  // target offset
        float minimum;
        // Worked through: 0.1 * 5 / 10 = 0.05; 0.1 * 10 / 1 = 1, cut to 0.16; 0.1 * 0.1 / 10 =
        // 0.001, raised to 0.08. Limit and minimum both keep the sign of the slope.
        float vy;
    } cases[] = {
        {0.1f, 10.0f, 5.0f, 0.0f, 0.05f},    // the slope times the motion
        {0.1f, 1.0f, 10.0f, 0.0f, 0.16f},    // steep: clamped
        {0.1f, 1.0f, -10.0f, 0.0f, -0.16f},
        {0.1f, 0.0f, 3.0f, 0.0f, 0.16f},     // straight above
        {0.1f, 10.0f, 0.1f, 0.08f, 0.08f},   // raised to the minimum
        {0.1f, 10.0f, -0.1f, 0.08f, -0.08f},
        {0.1f, 10.0f, 0.0f, 0.08f, 0.08f},   // level: the minimum upward
    };
    for (const Case& c : cases) {
        raven.setPosition(0, 0, 0);
        // The horizontal motion is read from the model's velocity, while the result goes to the
        // raven's own velocity.
        ravenModel.velocity = Vector4d(c.motion, 0.0f, 0.0f, 1.0f);
        raven.setTargetPos(c.dx, c.dy, 0.0f);
        // An impossible value, so a case passes only if the function really wrote the speed.
        raven.velocity.y = 99.0f;
        spiritRaven_computeFlightYSpeed(&raven, c.minimum);
        EXPECT_NEAR(raven.velocity.y, c.vy, 1e-6f) << c.dx << " " << c.dy;
    }
    ravenModel.velocity = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
    raven.velocity.y = 0.5f;
    EXPECT_FALSE(spiritRaven_computeFlightYSpeed(&raven, 0.0f));  // no motion: unchanged
    EXPECT_EQ(raven.velocity.y, 0.5f);
}

TEST_F(SpiritFlightTest, APerchedRavenOutsideTheLeashIsRecalledWithinEightFrames) {
    raven.state = kRavenAtPerch;
    raven.setPosition(0, 0, 0);
    struct Case {
        float px;
        int recalls;
    } cases[] = {{100.0f, 1}, {10.0f, 0}, {1.0f, 1}};  // outside, inside, on top of him
    for (const Case& c : cases) {
        player.setPosition(c.px, 0, 0);
        int recalls = 0;
        // Running all eight phases and counting shows that the check fires on exactly one of them,
        // without tying the test to which one.
        for (u32 f = 0; f < 8; f++) {
            game.frameCounter = f;
            recalls += spiritRaven_checkRecall(&raven) ? 1 : 0;
        }
        EXPECT_EQ(recalls, c.recalls) << c.px;
    }
}

TEST_F(SpiritFlightTest, AQueuedPerchIsFlownToOnceTheRavenIsBackNearThePlayer) {
    Level level({wp(0, 0, 30, 100)});
    gSpiritFlight.nextInitialPerch = 0;
    raven.state = kRavenFollowing;
    player.setPosition(0, 0, 0);
    // Both attempts run on the same frame, so only the distance differs: at 6 the perch stays
    // queued, at 4 it is taken and the queue goes back to 9999.
    game.frameCounter = 6;
    raven.setPosition(6, 0, 0);
    EXPECT_FALSE(spiritRaven_checkGotoInitialPerch(&raven));
    EXPECT_EQ(gSpiritFlight.nextInitialPerch, 0);
    raven.setPosition(4, 0, 0);
    EXPECT_TRUE(spiritRaven_checkGotoInitialPerch(&raven));
    EXPECT_EQ(gSpiritFlight.nextInitialPerch, 9999);
    EXPECT_EQ(raven.destWaypos, 0);
    EXPECT_EQ(raven.currWaypos, 0);  // no path start: the goal itself
}

TEST_F(SpiritFlightTest, FliesAwayWhenThePlayerMovesAndOnlyFromHisShoulder) {
    // Flying to the player counts like sitting on him; a perched raven ignores his walking, and
    // his idle animations do not drive it off.
    struct Case {
        eRavenState state;
        u32 anim;
        bool away;
    } cases[] = {
        {kRavenOnPlayer, kAnimWalk, true},      {kRavenOnPlayer, kAnimRavenIdle, false},
        {kRavenFlyToPlayer, kAnimRun, true},    {kRavenAtPerch, kAnimWalk, false},
        {kRavenOnPlayer, kAnimIdle, false},
    };
    for (const Case& c : cases) {
        raven.state = c.state;
        player.anim = c.anim;
        EXPECT_EQ(spiritRaven_checkFlyAway(&raven), c.away) << c.state << " " << c.anim;
    }
}

TEST_F(SpiritFlightTest, APlayerDeathIsSeenWithinEightFramesOnce) {
    raven.state = kRavenAtPerch;
    player.life.hitPoints = 0.0f;
    player.posture = static_cast<ePosture>(9);
    // 99 marks a death not yet seen, so only the first frame in the dead state is recorded.
    u32 seenAt = 99;
    for (u32 f = 0; f < 8; f++) {
        game.frameCounter = 100 + f;
        spiritRaven_update(&raven);
        if (raven.state == kRavenPlayerDead && seenAt == 99) seenAt = f;
    }
    ASSERT_LT(seenAt, 8u);
    // 100 & 7 is already 4, so the death is noticed on the first update and the state must then
    // hold through the other seven.
    EXPECT_EQ((100u + seenAt) & 7u, 4u);  // on the phase 4 of the cycle
    EXPECT_EQ(raven.state, kRavenPlayerDead);
    EXPECT_EQ(raven.path.threadsInUse(), 0u);
}

TEST_F(SpiritFlightTest, TheDecidedSignalsAreClearedButFlyAwayStaysPending) {
    raven.state = kRavenAtPerch;
    // Ten away is inside the leash, so no recall moves the raven out of its perched state during
    // the update.
    player.setPosition(10, 0, 0);
    game.frameCounter = 1;
    // 0x3B000000 is the four signals of 0x1B000000 plus 0x20000000, the fly-away signal; one
    // update must clear the four and leave that one set.
    raven.path.signals = 0x3B000000;
    spiritRaven_update(&raven);
    EXPECT_EQ(raven.path.signals & 0x1B000000u, 0u);
    EXPECT_EQ(raven.path.signals & 0x20000000u, 0x20000000u);
}

}  // namespace VORUNDEL_TEST_FILE
