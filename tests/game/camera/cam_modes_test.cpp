// The camera's look, bow, boss-arena, death, combo, story and free modes on
// a camera of their own, with the player and other objects standing in
// place and a level made of one wall or one floor.
#include "camera/camera.h"

#include <gtest/gtest.h>

#include "char/engObj3D.h"
#include "mod/engModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera/cam_look.h"
#include "camera/cam_reads.h"
#include "camera/cam_story.h"
#include "engine/engine_fixture.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/objmanager.h"
#include "fx/sfx.h"
#include "pad/pad.h"
#include "plt/devcons.h"
#include "player/player.h"
#include "sprite/font.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kFrame = 0.02f;

// A level of one plane: a wall across z at `wallZ`, or a floor at `floorY`.
class PlaneCollider : public envCollideBase {
public:
    float wallZ = 1e9f;
    float floorY = -1e9f;
    int Test(const CollideInput& in, CollideResult& out) override {
        const float* a = &in.start.x;
        const float* b = &in.end.x;
        for (int axis : {2, 1}) {
            const float plane = axis == 2 ? wallZ : floorY;
            if ((a[axis] - plane) * (b[axis] - plane) > 0.0f || a[axis] == b[axis]) continue;
            const float t = (plane - a[axis]) / (b[axis] - a[axis]);
            out.hit = 1;
            out.distance = t;
            for (int k = 0; k < 3; k++) out.point[k] = a[k] + (b[k] - a[k]) * t;
            out.point[3] = 1.0f;
            out.normal[0] = out.normal[1] = out.normal[2] = 0.0f;
            out.normal[axis] = a[axis] > plane ? 1.0f : -1.0f;
            out.tag = 0;
            out.stripFlags = 4;
            out.strip = nullptr;
            return 1;
        }
        return 0;
    }
    int TestCylinder(const CollideCylinderInput&, CollideCylinderResult& out, const Vector4d*) override {
        out.hit = 0;
        return 0;
    }
};

// A level environment answering the screen-distance messages.
class LensEnvironment : public envBase {
public:
    float applied = 300.0f, set = 300.0f;
    LensEnvironment() : envBase(ENV_TYPE_Y) {}
    int Load(void*) override { return 1; }
    void Update() override {}
    void Draw(tRenderEnv*) override {}
    int Message(int id, int param) override {
        float* v = reinterpret_cast<float*>(static_cast<intptr_t>(param));
        if (id == 418) *v = applied;
        else if (id == 419) *v = set;
        else if (id == 420) applied = set = *v;
        return 1;
    }
};

// An object of a class at a place, facing `facing`, on an empty engine
// object of its kind (a character's without hierarchies, or a model's).
template <class T>
struct Thing {
    T obj{};
    ObjHandle handle{};
    EngObj3D character;
    EngModel plain;
    EngObjBase& model;
    Thing(eObj cls, float x, float y, float z, float facing = 0.0f)
        : model(cls >= kObjShape ? static_cast<EngObjBase&>(character) : static_cast<EngObjBase&>(plain)) {
        obj.objClass = cls;
        obj.handle = &handle;
        handle.obj = &obj;
        model.matrix = Matrix::Identity();
        model.rotation = xyzAngle(0.0f, facing, 0.0f);
        obj.model = &model;
        obj.life.hitPoints = 5.0f;
        obj.currWaypos = obj.destWaypos = 9999;
        obj.lock = kLockNone;
        *obj.getPosition() = Point4d(x, y, z, 1.0f);
    }
};

class CameraModeRuns : public ::testing::Test {
protected:
    void SetUp() override {
        savedCollider = game.envCollisionManager.collider;
        game.envCollisionManager.collider = &plane;
        savedPlayer = gPlayer1Handle;
        gPlayer1Handle = &player.handle;
        savedTime = game.frameTime;
        game.frameTime = game.rawFrameTime = kFrame;
        for (int i : {3, 4, 5, 6, 19, 32, 33, 37}) savedTune[i] = game_tune.getData(i);
        game_tune.setData(32, 4.0f);
        game_tune.setData(33, 1.5f);
        game_tune.setData(37, 650.0f);
        game_tune.setData(6, 9.0f);
        game_tune.setData(19, 2.0f);
        savedCollis = game.debug.camEnvCollis;
        game.debug.camEnvCollis = 0;
        savedMusic = Game::musicVolume;
        savedEffects = Game::soundEffectVolume;
        cam.init(0);
        cam.setTarget(&player.handle);
    }
    void TearDown() override {
        // When an earlier test made the arena, the camera has a slide show, and
        // a story started it (the temp buffer held, the volumes lowered). These
        // tests never run its frames, so the camera's end lets the buffer go
        // and the volumes it saved come back here (its fade-out would).
        cam.destroy();
        Game::musicVolume = savedMusic;
        Game::soundEffectVolume = savedEffects;
        game.envCollisionManager.collider = savedCollider;
        gPlayer1Handle = savedPlayer;
        game.frameTime = game.rawFrameTime = savedTime;
        for (int i : {3, 4, 5, 6, 19, 32, 33, 37}) game_tune.setData(i, savedTune[i]);
        game.debug.camEnvCollis = savedCollis;
        gPlayerComboSfx = nullptr;
    }

    PlaneCollider plane;
    Thing<Player> player{kObjPlayer, 0.0f, 0.0f, 0.0f};
    Camera cam;
    envCollideBase* savedCollider = nullptr;
    ObjHandle* savedPlayer = nullptr;
    float savedTime = 0.0f;
    float savedTune[64] = {};
    s32 savedCollis = 0;
    s64 savedMusic = 0, savedEffects = 0;
};

}  // namespace

TEST_F(CameraModeRuns, LookBacksOffWallsAndGrowsAwayFromThem) {
    cam.lookTargetPosition = Point4d(0.0f, 1.5f, 0.0f, 1.0f);
    plane.wallZ = -2.0f;  // 2 behind the look point: 1.75 of room
    cam.setMode(kCamLook, false);
    EXPECT_EQ(cam.mode, kCamLook);
    EXPECT_FLOAT_EQ(cam.lookDistance, 1.75f);
    const Point4d held = cam.targetPosition;

    // A nearer wall holds the camera and keeps the look angles it had.
    plane.wallZ = -1.0f;
    player.model.rotation.y = 0.3f;
    cam.updateLookCamera(false);
    EXPECT_FLOAT_EQ(cam.lookDistance, 1.75f);
    EXPECT_FLOAT_EQ(cam.lookYaw, 0.0f);
    EXPECT_FLOAT_EQ(cam.targetPosition.z, held.z);

    // A farther one lets the distance out by 0.5 a frame up to the range.
    player.model.rotation.y = 0.0f;
    plane.wallZ = 1e9f;
    std::vector<float> distances;
    for (int i = 0; i < 10; i++) {
        cam.updateLookCamera(false);
        distances.push_back(cam.lookDistance);
    }
    EXPECT_EQ(distances, (std::vector<float>{2.25f, 2.75f, 3.25f, 3.75f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f}));
    // Glided in by now: straight behind the look point at the range.
    EXPECT_NEAR(cam.targetPosition.z, -4.0f, 1e-4f);
    EXPECT_NEAR(cam.targetPosition.y, 1.5f, 1e-4f);
}

TEST_F(CameraModeRuns, ThePlayerGlidesIntoTheLookAndOthersJump) {
    cam.lookTargetPosition = Point4d(0.0f, 1.5f, 0.0f, 1.0f);
    const Point4d start(6.0f, 3.0f, 6.0f, 1.0f);
    cam.position = start;
    cam.setMode(kCamLook, false);
    const Point4d p(0.0f, 1.5f, -4.0f, 1.0f);  // the range behind the look point
    std::vector<float> shares;
    for (int i = 0; i < 10; i++) {
        shares.push_back((cam.position.x - start.x) / (p.x - start.x));
        cam.updateLookCamera(false);
    }
    // 0.12 a frame at 50 frames a second: there after 1/6 s.
    for (int i = 0; i < 10; i++) EXPECT_NEAR(shares[i], std::fmin(0.12f * i, 1.0f), 1e-4f) << i;

    Thing<Obj3D> other{kObj3D, 10.0f, 0.0f, 10.0f};
    Camera c2;
    c2.init(0);
    c2.setTarget(&other.handle);
    c2.position = start;
    c2.lookTargetPosition = Point4d(10.0f, 0.4f, 10.0f, 1.0f);
    c2.setMode(kCamLook, false);
    EXPECT_FLOAT_EQ(c2.position.x, c2.targetPosition.x);
    EXPECT_FLOAT_EQ(c2.position.z, c2.targetPosition.z);
    EXPECT_FLOAT_EQ(c2.lookDistance, 0.1f);
}

TEST_F(CameraModeRuns, TheBowRestoresTheSavedLens) {
    LensEnvironment env;
    env.set = env.applied = 420.0f;
    cam.setMode(kCamBow, true);
    EXPECT_EQ(cam.mode, kCamBow);
    EXPECT_EQ(player.obj.bowView, 1);
    EXPECT_FLOAT_EQ(cam.savedScreenDistance, 420.0f);
    EXPECT_FLOAT_EQ(env.set, 650.0f);
    // A weapon change in between does not matter to the lens.
    player.obj.currWeapon = kWeaponSword;
    cam.updateBowCamera(false);
    EXPECT_FLOAT_EQ(cam.savedScreenDistance, 420.0f);
    cam.setMode(kCamFixed, false);
    EXPECT_EQ(player.obj.bowView, 0);
    EXPECT_FLOAT_EQ(env.set, 420.0f);
    EXPECT_FLOAT_EQ(env.applied, 420.0f);
}

// With the raven as the debug test object, the raven view prints where it looks from.
TEST_F(CameraModeRuns, TheRavenViewPrintsItsWaypointsForTheRavenTestObject) {
    const s32 saved = game.debug.testObj;
    Thing<Obj3D> raven{kObj3D, 3.0f, 0.0f, 3.0f};
    cam.setTarget(&raven.handle);
    std::vector<std::string> printed[2];
    const s32 testObjs[2] = {255, 30};
    sysStatus status;
    status.Init(0, 0, 60);
    for (int i = 0; i < 2; i++) {
        game.debug.testObj = testObjs[i];
        status.printConsole.Clear();
        cam.updateSpiritFollowCamera(true);
        for (int row = 0; row < status.printConsole.lines; row++) {
            char out[300];
            pltDevConsLine(status.printConsole.handle, row, out, sizeof out);
            if (out[0]) printed[i].push_back(out);
        }
    }
    game.debug.testObj = saved;
    EXPECT_TRUE(printed[0].empty());
    EXPECT_EQ(printed[1], (std::vector<std::string>{"curr waypos: 9999", "bird cam"}));
    EXPECT_EQ(cam.mode, kCamFollow);
}

TEST_F(CameraModeRuns, TheArenaCameraStartsAtItsSecondPlaceWhenEnteredAgain) {
    Thing<Obj3D> boss{kObj3D, 1.0f, 0.0f, 2.0f};
    cam.setTarget(&boss.handle);
    cam.setMode(kCamLookAtTarget3, true);
    EXPECT_FLOAT_EQ(cam.position.x, aCameraPositions[0].x);
    EXPECT_FLOAT_EQ(cam.lookAtPoint.z, aLookPositions[0].z);
    for (int i = 0; i < 101; i++) cam.updateLookAtTargetCamera3(false);
    EXPECT_FLOAT_EQ(cam.targetPosition.x, aCameraPositions[1].x);  // after 2 s
    cam.setMode(kCamFixed, false);
    cam.setMode(kCamLookAtTarget3, true);
    EXPECT_FLOAT_EQ(cam.position.x, aCameraPositions[1].x);
    EXPECT_FLOAT_EQ(cam.position.z, aCameraPositions[1].z);
    EXPECT_FLOAT_EQ(cam.lookAtPoint.y, 2.0f);  // the boss + the tuned height
    EXPECT_EQ(cam.necroEntries, 2);
}

TEST_F(CameraModeRuns, TheDeathCameraDriftsBackAndUp) {
    cam.position = Point4d(0.0f, 2.0f, -5.0f, 1.0f);
    cam.setMode(kCamDeath, true);
    EXPECT_EQ(cam.mode, kCamDeath);
    // Back from the player along the camera's line, GameTune 6 + 3 away, 2 higher.
    EXPECT_NEAR(cam.targetPosition.z, -12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(cam.targetPosition.y, 4.0f);
    cam.timeInMode = 20.0f;  // the ramp at full
    cam.engCamera.position = Point4d(0.0f, 2.0f, -5.0f, 1.0f);
    cam.update();
    EXPECT_NEAR(cam.position.z, -5.0f + (-12.0f + 5.0f) * 0.015625f, 1e-4f);
    EXPECT_NEAR(cam.position.y, 2.0f + 2.0f * 0.015625f, 1e-4f);
    EXPECT_FLOAT_EQ(cam.lookTargetPosition.y, 1.5f);
}

TEST_F(CameraModeRuns, AComboSlotOfNoTimeEndsTheComboCamera) {
    ComboSfxCamera rec{};
    rec.active = 1;
    rec.slots[0] = ComboCamSlot{1.0f, 4.0f, 1.0f, 0.5f, 0.09f, 1, 0, 0};
    rec.slots[1] = ComboCamSlot{2.0f, 4.0f, 1.0f, 0.5f, 0.0f, 1, 0, 0};
    gPlayerComboSfx = &rec;
    cam.setMode(kCamCombo, true);
    ASSERT_EQ(cam.mode, kCamCombo);
    EXPECT_FLOAT_EQ(cam.comboSide, 1.0f);
    int frames = 0;
    while (cam.mode == kCamCombo && frames < 20) {
        cam.updateComboCamera(false);
        frames++;
    }
    EXPECT_EQ(cam.mode, kCamFollow);
    EXPECT_EQ(frames, 4);  // slot 0's 0.09 s passes on the fifth frame from entering
    EXPECT_FLOAT_EQ(cam.transitionTime, 2.0f);
    EXPECT_FLOAT_EQ(cam.transitionPositionFactor, 0.014f);

    // Without an active record nothing starts.
    rec.active = 0;
    cam.setMode(kCamFixed, false);
    cam.setMode(kCamCombo, true);
    EXPECT_EQ(cam.mode, kCamFixed);
}

TEST_F(CameraModeRuns, ALockedOnPlayerGetsTheLockCamera) {
    const s32 oldLock = game.debug.oldLockCam;
    game.debug.oldLockCam = 1;
    Thing<Obj3D> enemy{kObjActor, 0.0f, 0.0f, 6.0f};
    player.obj.lock = kLock0;
    player.obj.locks[0].members[0] = &enemy.handle;
    player.obj.locks[0].count = 1;
    player.obj.locks[0].centerPoint = Point4d(0.0f, 0.0f, 6.0f, 1.0f);
    player.obj.currWeapon = kWeaponSword;
    cam.position = Point4d(0.0f, 3.0f, -6.0f, 1.0f);
    cam.engCamera.position = cam.position;
    cam.update();
    EXPECT_EQ(cam.mode, kCamLock);
    EXPECT_FLOAT_EQ(cam.lockAngle, 3.14159265f / 2.0f);  // the entering heading
    EXPECT_FLOAT_EQ(cam.lockTurnSpeed, 1.0f);
    for (int i = 0; i < 10; i++) cam.update();
    EXPECT_EQ(cam.mode, kCamLock);
    EXPECT_GT(cam.lockFollowFactor, 0.0f);
    // The lead is in front of the player: the camera is placed behind him at the eye height.
    EXPECT_LT(cam.targetPosition.z, 0.0f);
    // With the bow in hand the follow camera takes over.
    player.obj.currWeapon = kWeaponBow;
    cam.update();
    EXPECT_EQ(cam.mode, kCamFollow);
    game.debug.oldLockCam = oldLock;
}

TEST_F(CameraModeRuns, AMissingOrWrongLookToWaypointIsFatal) {
    EXPECT_NE(engtest::run([&] { cam.initStoryMode(-1, 7); }), 0);
}

TEST_F(CameraModeRuns, TheFreeCameraClimbsOffTheFloor) {
    game.debug.camEnvCollis = 1;
    plane.floorY = 0.0f;
    cam.engCamera.cameraToWorld = Matrix::Identity();
    cam.targetPosition = Point4d(0.0f, 0.1f, 0.0f, 1.0f);
    cam.lookTargetPosition = Point4d(0.0f, 0.1f, 1.0f, 1.0f);
    cam.setMode(kCamFree, false);
    EXPECT_EQ(cam.mode, kCamFree);
    // Less than 0.25 above the floor: lifted to 0.25 at once.
    EXPECT_FLOAT_EQ(cam.targetPosition.y, 0.25f);
    EXPECT_FLOAT_EQ(cam.lookTargetPosition.y, 0.25f);
    // Then by the speed each frame until the floor is more than 1.0 below.
    std::vector<float> heights;
    for (int i = 0; i < 20; i++) {
        cam.updateFreeCamera(false);
        heights.push_back(cam.targetPosition.y);
    }
    EXPECT_NEAR(heights[0], 0.3f, 1e-5f);
    EXPECT_GT(heights.back(), 1.0f);
    EXPECT_LT(heights.back(), 1.0f + 0.05f + 1e-4f);
}

// ---- the story camera on written waypoints ---------------------------------------------------

namespace {

fixtures::LobWaypoint storyPoint(float x, float y, float z, u8 type, s32 next, s32 frames, s32 story) {
    fixtures::LobWaypoint w;
    w.x = x;
    w.y = y;
    w.z = z;
    w.type = type;
    w.param[0] = next;
    w.param[1] = frames;
    w.param[2] = story;
    return w;
}

// The level's waypoints as its object file holds them.
struct StoryWaypoints {
    alignas(16) u8 storage[1 << 16];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    envObjectManager* before;
    explicit StoryWaypoints(const std::vector<fixtures::LobWaypoint>& points) : before(envBase::pTheObjectManager) {
        fixtures::LobFile f;
        f.waypoints = points;
        const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
        arena.Init(storage, sizeof storage);
        envBase::SetGrabBuffer(&arena);
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        manager.world.ParseFileData(image, static_cast<u32>(bytes.size()));
        envBase::pTheObjectManager = &manager;
    }
    ~StoryWaypoints() {
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
};

}  // namespace

TEST_F(CameraModeRuns, AStoryRunsItsPathsPausedAndHandsOverToTheLook) {
    StoryWaypoints level({storyPoint(0, 0, 0, 0, 0, 0, 0),
                          storyPoint(0, 5, 0, 'o', 2, 0, 0),     // a segment of no time
                          storyPoint(10, 5, 0, 'o', 0, 0, 0),
                          storyPoint(0, 0, 10, 'm', 4, 100, 4),  // 2 s to the next
                          storyPoint(10, 0, 10, 'm', 0, 0, 0)});
    const u32 flags = game.stateFlags;
    game.stateFlags &= ~1u;
    cam.initStoryMode(1, 3);
    ASSERT_EQ(cam.mode, kCamStory);
    EXPECT_EQ(playExtraSubtitleIndex, 4);  // dialogue 173 brings lines 4 and 5
    cam.updateStoryCamera(false);
    // The look-from path jumped over its 0-frame segment to its end.
    EXPECT_FLOAT_EQ(cam.targetPosition.x, 10.0f);
    EXPECT_FLOAT_EQ(cam.targetPosition.y, 5.0f);
    for (int i = 0; i < 50; i++) cam.updateStoryCamera(false);
    // Half way along the look-to segment (the fraction is taken before the
    // frame's time is added), and the game paused since 0.08 s.
    EXPECT_NEAR(cam.lookTargetPosition.x, 5.0f, 1e-3f);
    EXPECT_TRUE(game.stateFlags & 1u);
    EXPECT_EQ(Game::fScriptPause, 1u);
    int frames = 0;
    while (cam.mode == kCamStory && frames < 200) {
        cam.updateStoryCamera(false);
        frames++;
    }
    EXPECT_EQ(cam.mode, kCamLook);
    EXPECT_NEAR(frames, 50, 1);
    EXPECT_EQ(cam.storyLookToWaypoint, -1);
    EXPECT_FALSE(game.stateFlags & 1u);
    EXPECT_EQ(Game::fScriptPause, 0u);
    game.stateFlags = flags;
}

// The top button skips a story unless a subtitle line is on show with
// subtitles on; the start button skips in any case.
TEST_F(CameraModeRuns, TheTopButtonSkipsAStoryOnlyWhileNoLineIsShown) {
    StoryWaypoints level({storyPoint(0, 0, 0, 0, 0, 0, 0), storyPoint(0, 5, 0, 'o', 0, 0, 0),
                          storyPoint(0, 0, 10, 'm', 3, 100, 0), storyPoint(10, 0, 10, 'm', 0, 0, 0)});
    alignas(64) static sysController keys;
    keys = sysController{};
    Pad& pad = game.padManager.pads[0];
    const Pad savedPad = pad;
    pad.controller = &keys;
    pad.dialogWait = 0;
    pad.disableKeyMask = 0;
    PadManager* const savedPads = gPadManager;
    gPadManager = &game.padManager;
    SfxManager* const savedSfx = gSfxManager;
    gSfxManager = &game.sfxManager;
    TextWindow* const savedWindow = game.sfxManager.subtitleWindow;
    FontManager* const savedFonts = game.sfxManager.fontManager;
    game.sfxManager.fontManager = nullptr;
    const u8 savedSubtitles = Game::fSubtitles;
    const u32 flags = game.stateFlags;
    TextWindow box;
    TextMessage line;
    game.sfxManager.subtitleWindow = &box;
    struct Case {
        u8 subtitles;
        bool shown;
        u16 button;
        bool skips;
    };
    const Case cases[] = {{0, true, 64, true}, {1, false, 64, true}, {1, true, 64, false}, {1, true, 2048, true}};
    for (const Case& c : cases) {
        Game::fSubtitles = c.subtitles;
        cam.initStoryMode(1, 2);
        box.message = c.shown ? &line : nullptr;
        keys.newButtons = c.button;
        cam.updateStoryCamera(false);
        keys.newButtons = 0;
        EXPECT_EQ(cam.storySkipped != 0, c.skips) << int(c.subtitles) << c.shown << c.button;
        cam.setMode(kCamFixed, false);
    }
    game.sfxManager.subtitleWindow = savedWindow;
    game.sfxManager.fontManager = savedFonts;
    gSfxManager = savedSfx;
    gPadManager = savedPads;
    pad = savedPad;
    Game::fSubtitles = savedSubtitles;
    game.stateFlags = flags;
    Game::fScriptPause = 0;
}

TEST_F(CameraModeRuns, AStoryLookToOfTheWrongTypeIsFatal) {
    StoryWaypoints level({storyPoint(0, 0, 0, 0, 0, 0, 0), storyPoint(0, 5, 0, 'o', 0, 0, 1)});
    EXPECT_NE(engtest::run([&] { cam.initStoryMode(1, 1); }), 0);
}

}  // namespace VORUNDEL_TEST_FILE
