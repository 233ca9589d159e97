// The raven's view: the fades and texture-set loads when the raven's region
// differs from the player's, the zoom of the lens toward a locked target,
// the stick dropping that target and keeping it out of the next choice, and
// a blow to the player handing the camera back to him.
#include <gtest/gtest.h>

#include "support/level_arena.h"

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "env/envBase.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A level environment that keeps a texture set and a lens, and notes the
// texture sets it is told to load.
class RegionEnvironment : public envBase {
public:
    int textureSet = 1;
    float focal = 300.0f;
    std::vector<int> loads;
    RegionEnvironment() : envBase(ENV_TYPE_Y) {}
    int Load(void*) override { return 1; }
    void Update() override {}
    void Draw(tRenderEnv*) override {}
    int Message(int id, int param) override {
        float* v = reinterpret_cast<float*>(static_cast<intptr_t>(param));
        switch (id) {
        case ENV_MSG_LOAD_TEXTURE_SET_WAIT:
            loads.push_back(param);
            textureSet = param;
            return 1;
        case ENV_MSG_GET_TEXTURE_SET: return textureSet;
        case ENV_MSG_GET_FOCAL_TARGET: *v = focal; return 1;
        case ENV_MSG_SET_FOCAL: focal = *v; return 1;
        default: return 0;
        }
    }
};

struct SpiritView : ::testing::Test {
    ObjManager& om = game.objManager;
    Player* player = nullptr;
    Spirit* raven = nullptr;
    Npc* foe = nullptr;
    Camera cam;
    ScreenEffects effects;
    RegionEnvironment* env = nullptr;
    Camera* savedCamera = nullptr;
    ScreenEffects* savedEffects = nullptr;
    float savedTune[3] = {};

    void SetUp() override {
        gObjManager = &om;
        objtest::freshPools();
        game.frameTime = 0.02f;
        game.levelManager.level = eLevel(13);
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        gPlayer1Handle = om.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, kObjIdPlayer);
        ASSERT_NE(gPlayer1Handle, nullptr);
        player = static_cast<Player*>(gPlayer1Handle->obj);
        player->path.execute();  // the main thread's first step adds the player's triggers
        ObjHandle* r = om.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
        ASSERT_NE(r, nullptr);
        player->addSpirit(r);
        raven = static_cast<Spirit*>(static_cast<Obj3D*>(r->obj));
        raven->path.killAllThreads();
        raven->path.killAllTriggers();
        savedCamera = game.cameraManager.currentCamera;
        cam.init(0);
        cam.setTarget(gPlayer1Handle);
        game.cameraManager.currentCamera = &cam;
        savedEffects = game.levelManager.screenEffects;
        game.levelManager.screenEffects = &effects;
        {
            // The faders in a test-owned block that outlives the arena's use here.
            testsupport::LevelArena arena;
            effects.Init();
        }
        env = new RegionEnvironment();
        for (u32 i = 0; i < 3; i++) savedTune[i] = game_tune.getData(408 + i);
        game_tune.setData(408, 400.0f);  // the lock window, wide and high
        game_tune.setData(409, 300.0f);
        game_tune.setData(410, 600.0f);  // the lens at full zoom
        gSpiritFlight.fadingToLook = 0;
        game.sfxManager.birdEyeActive = 0;
    }
    void TearDown() override {
        for (u32 i = 0; i < 3; i++) game_tune.setData(408 + i, savedTune[i]);
        delete env;
        game.levelManager.screenEffects = savedEffects;
        game.cameraManager.currentCamera = savedCamera;
        gPlayer1Handle = nullptr;
    }
    // An enemy, for the tests that need one: it takes its model from the
    // disc, so it is made on a console run (objtest::onEnemyDisc).
    void makeFoe() {
        ObjHandle* f = om.createObj(kObjNpc, "FOE", nullptr, 9);
        ASSERT_NE(f, nullptr);
        foe = static_cast<Npc*>(static_cast<Actor*>(f->obj));
    }
    // Runs the fade to its end (where its callback may start the next one).
    void runFade() {
        int frames = 0;
        do {
            effects.fader->Update();
            frames++;
        } while (effects.fader->IsActive() && effects.fader->currentFrame != 0 && frames < 100);
    }
};

}  // namespace

TEST_F(SpiritView, IntoTheRavensEyesFadesSixFramesLoadsItsSetAndFadesInOverTwenty) {
    struct Case {
        s8 ravenSet, playerSet;
        int envSet;
        bool fades;
    } cases[] = {
        {2, 1, 1, true},    // the raven's region looks different
        {1, 1, 1, false},   // the same set
        {2, 1, 2, false},   // the raven's set is already loaded
        {-1, 1, 1, false},  // no set known for the raven
    };
    for (const Case& c : cases) {
        env->loads.clear();
        env->textureSet = c.envSet;
        raven->ravenTextureSet = c.ravenSet;
        raven->playerTextureSet = c.playerSet;
        raven->lookRequest = 0;
        ASSERT_TRUE(spiritRaven_startTransitionToLookCam(raven));
        if (!c.fades) {
            EXPECT_FALSE(effects.fader->IsActive()) << int(c.ravenSet);
            EXPECT_EQ(raven->lookRequest, 1) << int(c.ravenSet);
            EXPECT_TRUE(env->loads.empty());
            continue;
        }
        EXPECT_EQ(raven->lookRequest, 0) << "the look waits for the dark";
        EXPECT_EQ(effects.fader->frameCount, 6);
        EXPECT_EQ(effects.fader->endColour.a, 128);
        EXPECT_EQ(gSpiritFlight.fadingToLook, 1);
        runFade();
        EXPECT_EQ(env->loads, std::vector<int>{2});
        EXPECT_EQ(raven->lookRequest, 1);
        EXPECT_EQ(gSpiritFlight.fadingToLook, 0);
        ASSERT_TRUE(effects.fader->IsActive());
        EXPECT_EQ(effects.fader->frameCount, 20);
        EXPECT_EQ(effects.fader->endColour.a, 0);
        runFade();
    }
}

TEST_F(SpiritView, TheFollowCameraAndTheWayBackLoadEachSideItsSet) {
    // To the flying raven: twenty frames to black, its set, twenty back.
    env->textureSet = 1;
    raven->ravenTextureSet = 2;
    ASSERT_TRUE(spiritRaven_cutToRavenFollowCamera(raven));
    EXPECT_EQ(raven->playerTextureSet, 1) << "the player's set is noted while the camera is on him";
    EXPECT_EQ(effects.fader->frameCount, 20);
    EXPECT_EQ(cam.target, gPlayer1Handle) << "the cut waits for the dark";
    runFade();
    EXPECT_EQ(env->loads, std::vector<int>{2});
    EXPECT_EQ(cam.target, raven->handle);
    EXPECT_EQ(effects.fader->frameCount, 20);
    runFade();
    // And back: the player's set, then the fade in.
    env->loads.clear();
    ASSERT_TRUE(spiritRaven_backToVuduveCamera(raven));
    EXPECT_EQ(raven->fadeBackPending, 1);
    runFade();
    EXPECT_EQ(env->loads, std::vector<int>{1});
    EXPECT_EQ(cam.target, gPlayer1Handle);
    EXPECT_EQ(raven->fadeBackPending, 0);
    EXPECT_EQ(effects.fader->frameCount, 20);
    runFade();
    // With one set for both the camera cuts at once.
    env->loads.clear();
    raven->ravenTextureSet = 1;
    ASSERT_TRUE(spiritRaven_cutToRavenFollowCamera(raven));
    EXPECT_EQ(cam.target, raven->handle);
    EXPECT_FALSE(effects.fader->IsActive());
    EXPECT_TRUE(env->loads.empty());
}

TEST_F(SpiritView, TheLensZoomsFromItsOwnLengthTowardTheTunedOneByDistanceOverThirty) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        TearDown();
        SetUp();
        makeFoe();
        cam.setTarget(raven->handle);
        raven->ravenFocalLength = 300.0f;
        raven->setPosition(0, 0, 0);
        struct Case {
            float distance;
            float focal;
        } cases[] = {{0.0f, 300.0f}, {15.0f, 450.0f}, {30.0f, 600.0f}, {90.0f, 600.0f}};
        for (const Case& c : cases) {
            // An enemy's centre is 1.5 above his feet.
            foe->setPosition(0, -1.5f, c.distance);
            raven->currZoomTarget = SpiritZoomTarget{foe->handle, nullptr};
            raven->timeSincePadInput = 1.0f;
            raven->lookFrames = 0;
            raven->snapZoom = 1;
            env->focal = 300.0f;
            ASSERT_TRUE(raven->zoomToObject());
            EXPECT_NEAR(env->focal, c.focal, 0.01f) << c.distance;
            // Without the snap the lens closes 4 percent of the gap a frame.
            env->focal = 300.0f;
            raven->zoomToObject();
            EXPECT_NEAR(env->focal, 300.0f + 0.04f * (c.focal - 300.0f), 0.01f) << c.distance;
        }
    }), 0);
}

TEST_F(SpiritView, TheLockedViewTurnsTheShorterWayTowardItsTarget) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        TearDown();
        SetUp();
        makeFoe();
        cam.setTarget(raven->handle);
        raven->ravenFocalLength = 300.0f;
        raven->setPosition(0, 0, 0);
        constexpr float kTwoPi = 6.2831853f;
        struct Case {
            float heading, rise;  // of the target's centre as the raven sees it, 10 away
            float yaw, pitch;     // the view after a full turn
        } cases[] = {
            {-0.5f, 0.0f, kTwoPi - 0.5f, 0.0f},
            {0.5f, 0.0f, 0.5f, 0.0f},
            {0.0f, -5.0f, 0.0f, kTwoPi - std::atan2(5.0f, 10.0f)},
            {0.0f, 5.0f, 0.0f, std::atan2(5.0f, 10.0f)},
            {-0.5f, -5.0f, kTwoPi - 0.5f, kTwoPi - std::atan2(5.0f, 10.0f)},
        };
        for (const Case& c : cases) {
            // The camera at the raven looking straight along +z, level.
            cam.position = Point4d(0, 0, 0, 1);
            cam.lookAtPoint = Point4d(0, 0, 10, 1);
            cam.engCamera.SetFrom(&cam.position);
            cam.engCamera.SetTo(&cam.lookAtPoint);
            // An enemy's centre is 1.5 above his feet.
            foe->setPosition(10.0f * std::sin(c.heading), c.rise - 1.5f, 10.0f * std::cos(c.heading));
            raven->currZoomTarget = SpiritZoomTarget{foe->handle, nullptr};
            raven->timeSincePadInput = 1.0f;
            raven->lookFrames = 20;  // the whole turn in one step
            raven->snapZoom = 1;     // and the lens at its goal
            ASSERT_TRUE(raven->zoomToObject());
            EXPECT_NEAR(raven->lookYaw, c.yaw, 1e-3f) << c.heading << " " << c.rise;
            EXPECT_NEAR(raven->lookPitch, c.pitch, 1e-3f) << c.heading << " " << c.rise;
            EXPECT_NEAR(raven->getFacing(), c.yaw, 1e-3f) << c.heading << " " << c.rise;
        }
    }), 0);
}

TEST_F(SpiritView, TheStickDropsTheTargetAndItIsNotChosenAgainUntilTheLensIsBack) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        TearDown();
        SetUp();
        makeFoe();
        cam.setTarget(raven->handle);
        raven->ravenFocalLength = 300.0f;
        raven->setPosition(0, 0, 0);
        foe->setPosition(0, -1.5f, 15.0f);
        const SpiritZoomTarget locked{foe->handle, nullptr};
        // The foe listed in the middle of the window, in front.
        raven->zoomTargetCnt = 1;
        raven->zoomTargets[0] = SpiritZoomEntry{locked, 2048 * 16, 2064 * 16, 100};
        raven->currZoomTarget = locked;
        raven->prevZoomTarget.clear();
        env->focal = 500.0f;
        raven->timeSincePadInput = 0.0f;  // the stick moved this frame
        raven->zoomToObject();
        EXPECT_FALSE(raven->currZoomTarget.isSet());
        EXPECT_TRUE(raven->prevZoomTarget.isEquivalent(locked));
        EXPECT_NEAR(env->focal, 500.0f - 0.15f * 200.0f, 0.01f);
        // Still, the lens eases back to its own length and the dropped target is passed over.
        raven->timeSincePadInput = 1.0f;
        int frames = 0;
        while (raven->prevZoomTarget.isSet() && frames < 200) {
            EXPECT_FALSE(raven->currZoomTarget.isSet()) << frames;
            raven->zoomToObject();
            frames++;
        }
        EXPECT_LE(env->focal, 300.1f);
        EXPECT_LT(frames, 200);
        // Once forgotten it can be chosen again.
        raven->zoomToObject();
        EXPECT_TRUE(raven->currZoomTarget.isEquivalent(locked));
    }), 0);
}

TEST_F(SpiritView, ABlowToThePlayerBringsTheCameraBackFromTheRaven) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        TearDown();
        SetUp();
        makeFoe();
        struct Case {
            bool lookingThroughRaven;
        } cases[] = {{true}, {false}};
        for (const Case& c : cases) {
            raven->path.killAllTriggers();
            raven->ravenTextureSet = raven->playerTextureSet = 1;
            spiritRaven_setState(raven, c.lookingThroughRaven ? kRavenLooking : kRavenAtPerch);
            raven->status |= kStatusNotDrawn;
            cam.setTarget(c.lookingThroughRaven ? raven->handle : gPlayer1Handle);
            player->life.hitPoints = 50.0f;
            foe->setPosition(0, 0, 2);
            player->path.setSignal(kSignalHit, foe->handle);
            player->path.execute();
            EXPECT_EQ(cam.target, gPlayer1Handle) << c.lookingThroughRaven;
            EXPECT_EQ(raven->state, kRavenAtPerch) << c.lookingThroughRaven;
            if (c.lookingThroughRaven) {
                EXPECT_FALSE(raven->status & kStatusNotDrawn) << "seen again on its perch";
                EXPECT_EQ(raven->path.triggersInUse(), 3u) << "recall, fly and look";
            } else {
                EXPECT_EQ(raven->path.triggersInUse(), 0u) << "a raven not looked through is left alone";
            }
        }
    }), 0);
}

}  // namespace VORUNDEL_TEST_FILE
