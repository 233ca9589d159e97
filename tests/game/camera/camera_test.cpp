// The game camera: mode switching and the automatic choice, the blend ramp,
// the safe-spot ring, shake and wobble, and on small levels the follow
// camera, the clearance probe and the collision remedies.
#include "camera/camera.h"

#include <gtest/gtest.h>

#include "char/engObj3D.h"

#include <cmath>
#include <functional>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "fixtures/eny_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/engObjBase.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

// The tuning values the camera reads, as the demo disc's table sets them.
struct Tuning {
    float saved[64];
    Tuning() {
        for (int i = 0; i < 64; i++) saved[i] = game_tune.getData(i);
        const std::pair<int, float> values[] = {
            {0, 1.5f},  {1, 3.0f},   {2, 6.0f},  {44, 0.25f}, {45, 1.0f}, {46, 1.5f}, {47, 0.6f},
            {48, 0.2f}, {24, 0.3f}, {25, 0.9f}, {26, 1.0f},  {27, 0.1f}, {28, 0.3f}, {29, 0.9f},
            {30, 1.0f}, {31, 0.1f},
        };
        for (auto [i, v] : values) game_tune.setData(i, v);
    }
    ~Tuning() {
        for (int i = 0; i < 64; i++) game_tune.setData(i, saved[i]);
    }
};

// The game state the camera reads, put back afterwards.
struct GameState {
    float frameTime = game.frameTime;
    u32 frameCounter = game.frameCounter;
    eLevel level = game.levelManager.level;
    ObjHandle* player = gPlayer1Handle;
    u8 shake = Game::fPlayer1EnableCameraShake, wobble = Game::fPlayer1EnableCameraWobble;
    u32 state = game.stateFlags;
    GameState(int lvl) {
        game.frameTime = 0.02f;
        game.frameCounter = 1;
        game.levelManager.level = eLevel(lvl);
        game.stateFlags = 0;
        Game::fPlayer1EnableCameraShake = Game::fPlayer1EnableCameraWobble = 1;
    }
    ~GameState() {
        game.frameTime = frameTime;
        game.frameCounter = frameCounter;
        game.levelManager.level = level;
        gPlayer1Handle = player;
        Game::fPlayer1EnableCameraShake = shake;
        Game::fPlayer1EnableCameraWobble = wobble;
        game.stateFlags = state;
    }
};

// The player with a model, standing at (x, y, z) facing `facing`.
struct Hero {
    EngObj3D model;  // a character's engine object, no hierarchies loaded
    Player obj{};
    ObjHandle handle{};
    Hero(float x, float y, float z, float facing) {
        model.matrix = Matrix::Identity();
        model.rotation = xyzAngle(0.0f, facing, 0.0f);
        model.setPosition(x, y, z);
        obj.objClass = kObjPlayer;
        obj.model = &model;
        obj.handle = &handle;
        obj.currWeapon = kWeaponSword;
        obj.lock = kLockNone;  // locked on to no group, as the player's reset leaves him
        handle.obj = &obj;
        face(facing);
        gPlayer1Handle = &handle;
    }
    void face(float f) {
        model.rotation = xyzAngle(0.0f, f, 0.0f);
        model.matrix.m[2][0] = std::sin(f);
        model.matrix.m[2][1] = 0.0f;
        model.matrix.m[2][2] = std::cos(f);
    }
    void moveTo(float x, float y, float z) { model.setPosition(x, y, z); }
};

float headingOf(const Vector3d& d) {
    float a = std::atan2(d.x, d.z);
    if (a < 0.0f) a += 2.0f * kPi;
    return a;
}

// Runs `body` on the console with the level loaded and the game's collision
// manager attached to it.
void onLevel(const fixtures::EnyLayout& layout, const std::function<void()>& body) {
    EXPECT_EQ(engtest::run([&] {
                  leveltest::Level l;
                  leveltest::load(l, layout);
                  game.envCollisionManager.init();
                  game.envCollisionManager.AttachToEnvironment();
                  body();
                  game.envCollisionManager.init();
              }),
              0);
}

fixtures::EnyLayout levelOf(std::vector<fixtures::EnyStrip> pieces, std::vector<u8> surfaces = {}) {
    std::vector<u16> listed;
    for (size_t i = 0; i < pieces.size(); i++) listed.push_back(static_cast<u16>(i));
    fixtures::EnyFile f = leveltest::oneCell(std::move(pieces));
    for (u8 s : surfaces) {
        fixtures::EnyMaterial m;
        m.surface = s;
        f.materials.push_back(m);
    }
    return fixtures::writeEnyWithCollision(f, leveltest::listing(listed));
}

}  // namespace

// ---- modes ------------------------------------------------------------------------------

TEST(CameraModes, SwitchingRunsTheOldExitAndTheNewEntry) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);

    // Lock mode refused while not allowed: false, and the wall's exit (the
    // hold) does not run.
    c.mode = kCamWall;
    c.allowLockMode(false);
    EXPECT_FALSE(c.setMode(kCamLock, true));
    EXPECT_EQ(c.holdPosition, 0u);
    EXPECT_EQ(c.mode, kCamWall);

    // 0, 12 and values above 19 only run the current mode's exit.
    for (int m : {0, 12, 20, 40}) {
        SCOPED_TRACE(m);
        c.mode = kCamWall;
        c.holdPosition = 0;
        EXPECT_TRUE(c.setMode(m, true));
        EXPECT_EQ(c.holdPosition, 1u);
        EXPECT_EQ(c.mode, kCamWall);
    }

    // Follow without cut while in follow: nothing, not even the exit.
    c.mode = kCamFollow;
    c.ladderHeightOffset = -1.0f;
    c.setPosition(20.0f, 1.0f, 20.0f);
    EXPECT_TRUE(c.setMode(kCamFollow, false));
    EXPECT_EQ(c.ladderHeightOffset, -1.0f);
    EXPECT_EQ(c.position.x, 20.0f);
    // With cut it re-enters (still no exit: the ladder offset only relaxes)
    // and places the camera behind the player at once.
    EXPECT_TRUE(c.setMode(kCamFollow, true));
    EXPECT_NEAR(c.ladderHeightOffset, -0.9f, 1e-5f);
    EXPECT_NEAR(c.position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(c.position.y, 3.0f - 0.9f, 1e-4f);
    EXPECT_NEAR(c.position.z, -6.0f, 1e-4f);
    EXPECT_NEAR(c.lookAtPoint.y, 1.5f, 1e-4f);
    EXPECT_NEAR(c.engCamera.position.z, -6.0f, 1e-4f);

    // From the wall to follow the wall's exit holds the camera.
    c.mode = kCamWall;
    c.holdPosition = 0;
    c.setMode(kCamFollow, true);
    EXPECT_EQ(c.holdPosition, 1u);
    EXPECT_FLOAT_EQ(c.holdRadius, 1.5f);
    EXPECT_EQ(c.mode, kCamFollow);
}

TEST(CameraModes, TheUpdateChoosesNormalOnTheGridAndFollowElsewhere) {
    Tuning tuning;
    struct Case {
        int level;
        u32 flags;
        int mode;
    } cases[] = {{0, 0, kCamNormal}, {13, 0, kCamFollow}, {13, 1, kCamNone}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level * 10 + k.flags);
        GameState state(k.level);
        Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
        Camera c;
        c.init(0);
        c.setTarget(&hero.handle);
        c.flags = k.flags;
        c.update();
        EXPECT_EQ(c.mode, k.mode);
    }
    // A bow in hand never leaves the player to the lock camera.
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    hero.obj.currWeapon = kWeaponBow;
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.update();
    EXPECT_EQ(c.mode, kCamFollow);
}

TEST(CameraUpdate, TheBlendRampsUpOverTenSeconds) {
    Tuning tuning;
    struct Case {
        int level;
        float time;
        float posScale, lookScale;
    } cases[] = {{13, 0.0f, 0.002f, 0.002f}, {13, 4.98f, 0.5f, 0.5f}, {16, 2.98f, 0.3f, 0.45f},
                 {16, 12.0f, 1.0f, 1.0f}, {13, 30.0f, 1.0f, 1.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level * 100 + k.time);
        GameState state(k.level);
        Camera c;
        c.init(0);
        c.mode = kCamNoMode;  // no target: the targets stay where they are set
        c.timeInMode = k.time;
        c.setPosition(0.0f, 0.0f, 0.0f);
        c.lookAt(0.0f, 0.0f, 10.0f);
        c.setTargetPosition(10.0f, 0.0f, 0.0f);
        c.setLookTargetPosition(0.0f, 10.0f, 10.0f);
        c.update();
        EXPECT_NEAR(c.position.x, 10.0f * 0.25f * k.posScale, 1e-4f);
        EXPECT_NEAR(c.lookAtPoint.y, 10.0f * 0.125f * k.lookScale, 1e-4f);
    }
}

TEST(CameraUpdate, AStationaryStartHoldsUntilThePlayerMoves) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.setMode(kCamFollow, true);
    const Point4d at(5.0f, 4.0f, 8.0f, 1.0f), look(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FALSE(c.resetStationaryMode(nullptr, &look, 5.0f));
    EXPECT_TRUE(c.resetStationaryMode(&at, &look, 5.0f));
    for (int i = 0; i < 100; i++) c.update();
    EXPECT_EQ(c.position.x, 5.0f);
    EXPECT_EQ(c.position.z, 8.0f);
    EXPECT_EQ(c.timeInMode, 0.0f);
    // The player walks off: the hold ends and the camera starts almost still.
    hero.moveTo(0.0f, 0.0f, 2.0f);
    c.update();
    EXPECT_EQ(c.stationaryHoldTime, 0.0f);
    for (int i = 0; i < 3; i++) c.update();
    EXPECT_NEAR(c.position.x, 5.0f, 0.01f);
    EXPECT_NEAR(c.position.z, 8.0f, 0.02f);
    EXPECT_GT(c.timeInMode, 0.0f);
}

// A script places the camera (fixed mode) while the start's hold lasts, then
// hands it back to the player: follow mode begins at once, the camera keeps
// still while he stands, and follows him once he walks off.
TEST(CameraUpdate, FollowAskedForDuringAHoldBeginsAndFollowsOnceThePlayerMoves) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.setMode(kCamFollow, true);
    const Point4d at(0.0f, 6.0f, -8.0f, 1.0f), look(0.0f, 1.5f, 20.0f, 1.0f);
    ASSERT_TRUE(c.resetStationaryMode(&at, &look, 5.0f));
    c.setMode(kCamFixed, true);
    for (int i = 0; i < 20; i++) c.update();
    c.setMode(kCamFollow, true);
    EXPECT_EQ(c.mode, kCamFollow);
    EXPECT_GT(c.stationaryHoldTime, 0.0f);
    for (int i = 0; i < 50; i++) c.update();
    EXPECT_EQ(c.mode, kCamFollow);
    EXPECT_EQ(c.position.x, at.x);
    EXPECT_EQ(c.position.y, at.y);
    EXPECT_EQ(c.position.z, at.z);
    // He walks off ahead: the hold ends and the camera comes after him,
    // behind him at the follow distance (GameTune 2, 6.0) and height.
    hero.moveTo(0.0f, 0.0f, 12.0f);
    for (int i = 0; i < 600; i++) c.update();
    EXPECT_EQ(c.mode, kCamFollow);
    EXPECT_EQ(c.stationaryHoldTime, 0.0f);
    EXPECT_NEAR(c.position.x, 0.0f, 0.05f);
    EXPECT_NEAR(c.position.z, 12.0f - 6.0f, 0.05f);
    EXPECT_NEAR(c.lookAtPoint.z, 12.0f, 0.05f);
}

TEST(CameraUpdate, SafeSpotsHintsAndTheLookDirection) {
    GameState state(13);
    Camera c;
    c.init(0);
    for (int i = 0; i < 20; i++) c.addSafeSpot(Point4d(static_cast<float>(i), 0.0f, 0.0f, 1.0f));
    Point4d out;
    c.getNthRecentSafeSpot(0, out);
    EXPECT_EQ(out.x, 19.0f);
    c.getNthRecentSafeSpot(15, out);
    EXPECT_EQ(out.x, 4.0f);
    c.getNthRecentSafeSpot(16, out);
    EXPECT_EQ(out.x, 19.0f);

    c.hint(2);
    EXPECT_EQ(c.hint0Time, 0.0f);
    EXPECT_EQ(c.hint1Time, 0.0f);
    c.hint(kCamHintLadderUp);
    EXPECT_EQ(c.hint1Time, 1.0f);

    const Point4d from(0.0f, 0.0f, 0.0f, 1.0f), to(-1.0f, 0.0f, 0.0f, 1.0f);
    c.cutTo(&from, &to);
    EXPECT_NEAR(c.getLookDir(), 1.5f * kPi, 1e-5f);
}

// ---- shake and wobble -------------------------------------------------------------------

TEST(CameraShake, DecaysPerFrameAndFlipsEveryTwoFrames) {
    GameState state(13);
    Camera c;
    c.init(0);
    c.startShake(Vector3d(0.0f, 0.3f, 0.0f), 1.0f, false);
    EXPECT_NEAR(c.shakeDecay.y, 0.006f, 1e-7f);
    const float signs[] = {+1, +1, -1, -1, +1, +1};
    float amp = 0.3f;
    for (int f = 0; f < 6; f++) {
        game.frameCounter = static_cast<u32>(f);
        Vector3d p(0.0f, 0.0f, 0.0f), l(0.0f, 0.0f, 0.0f);
        c.updateShake(&p, &l);
        EXPECT_NEAR(p.y, signs[f] * amp, 1e-5f);
        EXPECT_EQ(l.y, 0.0f);
        amp -= 0.006f;
        EXPECT_NEAR(c.shakeAmplitude.y, amp, 1e-5f);
    }
    // The option off leaves the running shake alone.
    Game::fPlayer1EnableCameraShake = 0;
    c.startShake(Vector3d(1.0f, 1.0f, 1.0f), 0.0f, true);
    EXPECT_NEAR(c.shakeAmplitude.y, amp, 1e-5f);
    EXPECT_EQ(c.shakeOnLookAt, 0u);
    // Zero seconds: no decay until stopped.
    Game::fPlayer1EnableCameraShake = 1;
    c.startShake(Vector3d(0.0f, 0.5f, 0.0f), 0.0f, true);
    for (int f = 0; f < 100; f++) {
        Vector3d p(0, 0, 0), l(0, 0, 0);
        c.updateShake(&p, &l);
        EXPECT_EQ(p.y, 0.0f);
    }
    EXPECT_EQ(c.shakeAmplitude.y, 0.5f);
    c.stopShake();
    EXPECT_EQ(c.shakeAmplitude.y, 0.0f);
    EXPECT_EQ(c.shakeOnLookAt, 1u);
}

TEST(CameraWobble, SpringsSettleAndTheRollComesBack) {
    Tuning tuning;
    GameState state(13);
    Camera c;
    c.init(0);
    c.startWobble(0.0f);
    EXPECT_EQ(c.wobbleActive, 1u);
    Vector3d p(1.0f, 2.0f, 3.0f), l(0, 0, 0);
    c.updateWobble(&p, &l);
    EXPECT_EQ(c.wobbleActive, 0u);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(c.engCamera.upVector.y, -1.0f);

    // A long frame steps the springs with 0.04.
    const Point4d from(0.0f, 0.0f, -5.0f, 1.0f), to(0.0f, 0.0f, 0.0f, 1.0f);
    c.cutTo(&from, &to);
    game.frameTime = 0.1f;
    c.startWobble(1.0f);
    const Vector3d v0 = c.wobbleVelocity, o0 = c.wobbleOffset;
    Vector3d q(0, 0, 0);
    c.updateWobble(&q, &l);
    const float dt = 0.04f;
    const float vx = ((v0.x * 1.0f + (-o0.x * 0.3f) / dt) / 1.0f) * 0.9f;
    EXPECT_NEAR(c.wobbleVelocity.x, vx, std::fabs(vx) * 1e-5f + 1e-5f);
    EXPECT_NEAR(c.wobbleOffset.x, o0.x + vx * dt, 1e-4f);
    EXPECT_NEAR(q.x, c.wobbleOffset.x - o0.x, 1e-4f);
    EXPECT_NE(c.engCamera.upVector.x, 0.0f);
    // It settles within a few seconds, the view upright again.
    for (int i = 0; i < 500 && c.wobbleActive; i++) c.updateWobble(&q, &l);
    EXPECT_EQ(c.wobbleActive, 0u);
    EXPECT_EQ(c.engCamera.upVector.x, 0.0f);
    EXPECT_EQ(c.engCamera.upVector.y, -1.0f);

    // Time standing still: no infinite speeds.
    game.frameTime = 0.0f;
    c.startWobble(1.0f);
    c.updateWobble(&q, &l);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(c.wobbleVelocity.x));
    c.stopWobble();
    EXPECT_EQ(c.wobbleActive, 0u);
}

// ---- follow and collision on small levels -----------------------------------------------

TEST(CameraFollow, TurnsBehindThePlayerAtItsRate) {
    Tuning tuning;
    onLevel(levelOf({fixtures::enyFloor(-40, -40, 40, 40, 0)}), [] {
        GameState state(13);
        Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
        Camera c;
        c.init(0);
        c.setTarget(&hero.handle);
        c.setMode(kCamFollow, true);
        // The player turns a quarter: the camera turns 1/8 of the gap a frame.
        hero.face(kPi / 2.0f);
        struct Case {
            float boost, rate;
        } cases[] = {{0.0f, 0.125f}, {0.5f, 0.625f}};
        for (const Case& k : cases) {
            c.cutTo(&c.position, &c.lookAtPoint);
            const float before = headingOf(Vector3d(c.position.x, 0.0f, c.position.z));
            c.turnBoost = k.boost;
            c.updateFollowCamera(false);
            const float wanted = 1.5f * kPi;
            const float diff = wanted - before;
            EXPECT_NEAR(headingOf(c.targetDisplacement), before + diff * k.rate, 1e-3f);
        }
    });
}

// A plain steep face ahead (its strip has the blocking bit, value 0x04): a
// drop when nothing lies below the probe's end beyond it.
TEST(CameraFollow, APlainSteepFaceIsADropOnlyWithNothingBelowBeyondIt) {
    Tuning tuning;
    struct Case {
        float floorEnd;  // the floor runs from z -40 to here
        u8 kind;
    } cases[] = {{40.0f, 0}, {2.5f, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.floorEnd);
        fixtures::EnyStrip wall = fixtures::enyWallAcrossZ(3.0f, -10, 10, -5, 10, true);
        ASSERT_NE(wall.flags & fixtures::kEnyCollision, 0);
        wall.material = 1;
        onLevel(levelOf({fixtures::enyFloor(-40, -40, 40, k.floorEnd, 0), wall}, {0}), [&] {
            GameState state(13);
            Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
            Camera c;
            c.init(0);
            c.setTarget(&hero.handle);
            EXPECT_EQ(c.checkFacingCliff(&hero.obj), k.kind);
        });
    }
}

TEST(CameraFollow, RisesBeforeMarkedFacesButNotIndoors) {
    Tuning tuning;
    for (int kind = 1; kind <= 4; kind++) {
        for (int level : {13, 8}) {
            SCOPED_TRACE(kind * 100 + level);
            fixtures::EnyStrip wall = fixtures::enyWallAcrossZ(3.0f, -10, 10, -5, 10, true);
            wall.material = 1;
            onLevel(levelOf({fixtures::enyFloor(-40, -40, 40, 40, 0), wall}, {static_cast<u8>(9 + kind)}), [&] {
                GameState state(level);
                Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
                Camera c;
                c.init(0);
                c.setTarget(&hero.handle);
                c.setMode(kCamFollow, true);
                EXPECT_EQ(c.checkFacingCliff(&hero.obj), level == 8 ? 0 : kind);
                c.timeInMode = 5.0f;
                for (int f = 0; f < 40; f++) {
                    game.frameCounter = static_cast<u32>(f * 8);
                    c.lookTargetStep = Vector3d(0, 0, 0);
                    c.updateFollowCamera(false);
                }
                const float expected = level == 8 ? 0.0f : kind * 0.75f + 2.0f - 0.05f;
                EXPECT_NEAR(c.cliffRaise, expected, 1e-4f);
            });
        }
    }
}

TEST(CameraFollow, LookAndStoryBlendInOtherModesCut) {
    Tuning tuning;
    struct Case {
        int from;
        bool cuts;
    } cases[] = {{kCamLook, false}, {kCamStory, false}, {kCamWall, true}, {kCamNormal, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        GameState state(13);
        Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
        Camera c;
        c.init(0);
        c.setTarget(&hero.handle);
        c.setPosition(10.0f, 5.0f, 10.0f);
        c.mode = k.from;
        c.stuckFrames = 7;
        c.updateFollowCamera(true);
        EXPECT_EQ(c.mode, kCamFollow);
        EXPECT_NEAR(c.targetPosition.z, -6.0f, 1e-4f);
        EXPECT_NEAR(c.targetPosition.y, 3.0f, 1e-4f);
        EXPECT_NEAR(c.position.x, k.cuts ? 0.0f : 10.0f, 1e-4f);
        if (!k.cuts) {
            EXPECT_EQ(c.stuckFrames, 0);
            EXPECT_EQ(c.holdPosition, 0u);
        }
    }
}

TEST(CameraFollow, TheStealthDistanceGrowsBack) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.setMode(kCamFollow, true);
    c.stealthDistanceScale = 0.6f;
    c.updateFollowCamera(false);
    EXPECT_NEAR(c.stealthDistanceScale, 0.62f, 1e-5f);
    EXPECT_NEAR(std::hypot(c.targetDisplacement.x, c.targetDisplacement.z), 6.0f * 0.62f, 1e-4f);
    for (int f = 0; f < 30; f++) c.updateFollowCamera(false);
    EXPECT_EQ(c.stealthDistanceScale, 1.0f);
}

TEST(CameraFollow, SneakingShrinksTheDistanceAndWallAndRoofModesLeave) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.setMode(kCamFollow, true);
    hero.obj.moveMode = kMoveStealth;
    const float step = game_tune.getData(48) * 0.1f, smallest = game_tune.getData(47);
    c.updateFollowCamera(false);
    EXPECT_NEAR(c.stealthDistanceScale, 1.0f - step, 1e-5f);
    for (int f = 0; f < 200; f++) c.updateFollowCamera(false);
    EXPECT_NEAR(c.stealthDistanceScale, smallest, 1e-5f);
    // The roof camera stands behind the edge's heading and hands back to
    // follow once he leaves the roof.
    game_tune.setData(12, 4.0f);
    game_tune.setData(35, 1.0f);
    hero.obj.moveMode = kMoveRoof;
    hero.obj.cliffDir = kPi / 2.0f;
    c.setMode(kCamRoof, true);
    EXPECT_LT(c.position.x, -1.0f);
    EXPECT_NEAR(c.position.z, 0.0f, 1e-3f);
    hero.obj.moveMode = kMoveNormal;
    c.updateRoofCamera(false);
    EXPECT_EQ(c.mode, kCamFollow);
}

TEST(CameraFollow, ALadderHintSnapsForOneSecond) {
    Tuning tuning;
    GameState state(13);
    Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
    Camera c;
    c.init(0);
    c.setTarget(&hero.handle);
    c.setMode(kCamFollow, true);
    c.hint(kCamHintLadderUp);
    // The ladder threads keep the climb's heading as his target direction;
    // the camera goes behind that, not behind the facing.
    hero.obj.targetDir = kPi / 2.0f;
    hero.face(0.0f);
    for (int f = 0; f < 49; f++) {
        c.update();
        EXPECT_NEAR(c.position.x, -6.0f, 1e-3f);  // cut behind the stored heading each frame
    }
    c.update();
    c.update();
    EXPECT_EQ(c.hint1Time, 0.0f);
}

TEST(CameraCollision, ACorridorPullsTheCameraIn) {
    Tuning tuning;
    const auto corridor = levelOf({fixtures::enyFloor(-40, -40, 40, 40, -5),
                                   fixtures::enyWallAcrossX(1.4f, -40, 40, -5, 10, true),
                                   fixtures::enyWallAcrossX(-1.4f, -40, 40, -5, 10, false)});
    onLevel(corridor, [] {
        GameState state(13);
        Camera c;
        c.init(0);
        c.setPosition(0.0f, 0.0f, 0.0f);
        for (int f = 0; f < 200; f++) {
            Vector3d n(0.0f, 0.0f, 0.0f);
            c.updateEnvironmentCollisions(n);
        }
        EXPECT_LT(c.bufferZone->clearances[0], 1.5f);
        EXPECT_LT(c.bufferZone->clearances[1], 1.5f);
        EXPECT_FLOAT_EQ(c.extraDistance, -3.0f);
    });
}

TEST(CameraCollision, ALowCeilingStopsTheRise) {
    Tuning tuning;
    const auto room = levelOf({fixtures::enyFloor(-40, -40, 40, 40, -5), fixtures::enyFloor(-40, -40, 40, 40, 0.8f)});
    onLevel(room, [] {
        GameState state(13);
        Camera c;
        c.init(0);
        c.setPosition(0.0f, 0.0f, 0.0f);
        for (int f = 0; f < 10; f++) {
            Vector3d n(0.0f, 0.0f, 0.0f);
            c.updateEnvironmentCollisions(n);
        }
        Vector3d up(0.0f, 0.5f, 0.0f);
        c.updateEnvironmentCollisions(up);
        EXPECT_EQ(c.blockedAxisMask & 4, 4);
        EXPECT_EQ(up.y, 0.0f);
    });
}

TEST(CameraCollision, StuckCountsAndTheSearches) {
    Tuning tuning;
    onLevel(levelOf({fixtures::enyFloor(-40, -40, 40, 40, -5)}), [] {
        GameState state(13);
        Camera c;
        c.init(0);
        c.setPosition(0.0f, 0.0f, 0.0f);
        c.setLookTargetPosition(0.0f, 0.0f, 8.0f);
        // Held still while the target comes nearer: not stuck.
        for (int f = 0; f < 5; f++) {
            c.setTargetPosition(0.0f, 0.0f, 3.9f - f * 0.5f);
            Vector3d n = Vector3d(0, 0, 0);
            c.updateEnvironmentCollisions(n);
            if (f > 0) {
                EXPECT_EQ(c.stuckFrames, 0);
            }
        }
        // Held still while the target stays away: stuck, counted each frame.
        c.setTargetPosition(0.0f, 0.0f, 10.0f);
        for (int f = 1; f <= 2; f++) {
            Vector3d n = Vector3d(0, 0, 0);
            c.updateEnvironmentCollisions(n);
        }
        // Two stuck frames: the quick fix takes 35 % of the way to the target.
        EXPECT_EQ(c.stuckFrames, 0);
        EXPECT_EQ(c.holdPosition, 1u);

        // findValidPosition with max angle 0: the base heading only.
        Vector3d p(0.0f, 2.0f, 0.0f);
        const Point4d look(0.0f, 0.0f, 8.0f, 1.0f);
        EXPECT_TRUE(c.findValidPosition(p, look, 0.5f, 6.0f, kPi, 0.0f));
        EXPECT_NEAR(p.x, 0.0f, 1e-4f);
        EXPECT_NEAR(p.z, 2.0f, 1e-4f);
        EXPECT_EQ(p.y, 2.0f);
    });
}

TEST(CameraCollision, ATightResetOnlyMovesTheLookTarget) {
    Tuning tuning;
    // A box of 2 by 2 round the player: no place with room anywhere.
    const auto box = levelOf({fixtures::enyFloor(-40, -40, 40, 40, -0.5f),
                              fixtures::enyWallAcrossX(1.0f, -40, 40, -5, 20, true),
                              fixtures::enyWallAcrossX(-1.0f, -40, 40, -5, 20, false),
                              fixtures::enyWallAcrossZ(1.0f, -40, 40, -5, 20, true),
                              fixtures::enyWallAcrossZ(-1.0f, -40, 40, -5, 20, false)});
    onLevel(box, [] {
        GameState state(13);
        Hero hero(0.0f, 0.0f, 0.0f, 0.0f);
        Camera c;
        c.init(0);
        c.setTarget(&hero.handle);
        c.setPosition(0.0f, 9.0f, 0.0f);
        c.lookAt(0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(c.resetFollowMode());
        EXPECT_EQ(c.position.y, 9.0f);
        EXPECT_EQ(c.engCamera.position.y, 9.0f);
        EXPECT_NEAR(c.lookTargetPosition.y, 1.5f, 1e-5f);
        EXPECT_EQ(c.lookAtPoint.y, 0.0f);
        // The wide search round the look target finds nothing either.
        Vector3d n(0, 0, 0);
        EXPECT_FALSE(c.resolveStuckCamera(n));
    });
}

}  // namespace VORUNDEL_TEST_FILE
