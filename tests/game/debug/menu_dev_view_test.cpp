// The developer pages' view and frame switches: the camera's collisions,
// lock camera, debug points and free camera, the single step, the profiler,
// the pad manager's readout and the level's texture set.
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/pad_fixture.h"
#include "camera/camera.h"
#include "debug/menu.h"
#include "env/envBase.h"
#include "env/envYEnvironment.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/debug/menu_fixture.h"
#include "host/iop.h"
#include "plt/devcons.h"
#include "plt/kernel.h"
#include "plt/pad.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::printed;
using menutest::printsAfter;

Camera& camera() { return *game.cameraManager.getCamera(); }


// The GIF packets sent to the GS while fn runs.
size_t packetsSent(const std::function<void()>& fn) {
    engtest::GifLog log;
    fn();
    return log.packets.size();
}

// The camera's frame with the frame counter on a safe-spot frame (every
// 32nd): whether its collision step noted the spot it stands on as one with
// room around it.
std::string safeSpotNoted() {
    camera().resetFollowMode();
    const u32 counter = game.frameCounter;
    game.frameCounter = 32;
    const s32 before = camera().safeSpotIndex;
    game.cameraManager.update();
    game.frameCounter = counter;
    return camera().safeSpotIndex != before ? "noted" : "none";
}

// The scene's step, then the lock camera's with the player locked on no
// group: the old lock camera takes the view round the player, the new one
// waits for a group's leader.
std::string lockCameraStep() {
    game.sceneManager.update();
    return camera().updateLockCamera(false) ? "locked" : "waits";
}

// The game camera renders, as the scene's start sets it; the combo camera's
// search for a side (it keeps its candidate points for the debug view), then
// the camera's frame: the GIF packets it sends.
std::string comboCameraDrawing() {
    game.sceneManager.initRenderer();
    camera().resetFollowMode();
    camera().getBestComboDir(1.2f, 4.0f, 1.5f);
    return std::to_string(packetsSent([] { game.cameraManager.update(); })) + " packets";
}

// A tester on the second controller, stepped by the vertical blank: from
// the field `pressAt` (counted from arming) square is down for two fields.
struct Tester {
    bool armed = false;
    int field = 0, pressAt = 0;
};
Tester& tester() {
    static Tester t;
    return t;
}
int testerField(int) {
    Tester& t = tester();
    if (t.armed) {
        const int f = t.field++;
        host::padSetInput(1, 0, padtest::input(f >= t.pressAt && f < t.pressAt + 2 ? PLT_PAD_SQUARE : 0));
    }
    return 1;
}

// Two frames of the loop's control step and timers with square pressed on
// the second controller in the first: with single step on, the second frame
// is held until the controller lets it go (square again, at the fourth
// field). The fields the second frame's control step took.
std::string singleStepHold() {
    const u32 counter = game.frameCounter;
    const float gameTime = game.gameTime;
    const u32 seconds = Game::gameSeconds;
    const int handler = AddIntcHandler(INTC_VBLANK_START, testerField, -1);
    host::padSetInput(1, 0, padtest::input(PLT_PAD_SQUARE));
    padtest::waitField();
    padtest::waitField();
    UpdateControl();
    updateTimers();
    host::padSetInput(1, 0, padtest::input(0));
    padtest::waitField();
    tester() = Tester{true, 0, 4};
    UpdateControl();
    const int fields = tester().field;
    updateTimers();
    tester() = Tester{};
    RemoveIntcHandler(INTC_VBLANK_START, handler);
    host::padSetInput(1, 0, padtest::input(0));
    game.frameCounter = counter, game.gameTime = gameTime, Game::gameSeconds = seconds;
    return fields > 0 ? "held" : "ran on";
}

// The pad manager's frame with the pads reading the game, as the game's
// start hands them over: whether it printed the second pad's dead zone.
std::string padManagerReadout() {
    pad_setGameLinks(game_padLinks());
    const std::string out = printsAfter([] { game.padManager.update(); }, "pad2 dead zone");
    pad_setGameLinks(nullptr);
    return out;
}

// A level environment of four texture sets that loads the set it is asked for.
class SetsEnvironment : public envBase {
public:
    int active = 1;
    SetsEnvironment() : envBase(ENV_TYPE_Y) {}
    int Load(void*) override { return 1; }
    void Update() override {}
    void Draw(tRenderEnv*) override {}
    int Message(int id, int param) override {
        switch (id) {
        case ENV_MSG_GET_TEXTURE_SET: return active;
        case ENV_MSG_GET_NUM_TEXTURE_SETS: return 4;
        case ENV_MSG_LOAD_TEXTURE_SET: active = param; return 1;
        default: return 0;
        }
    }
};

// The scene's step with the debug menu open: the texture set the level's
// environment then has.
std::string textureSetShown() {
    envBase* const savedBase = envBase::pTheEnvironmentBase;
    envBase* const savedEnv = gEnvironment;
    int active = 0;
    const u8 unpaused = fgame_unpaused_timer;
    {
        SetsEnvironment env;
        gEnvironment = &env;
        menu_openMainMenu();
        game.sceneManager.update();
        menu_closeMainMenu();
        fgame_unpaused_timer = unpaused;
        active = env.active;
    }
    gEnvironment = savedEnv;
    envBase::pTheEnvironmentBase = savedBase;
    return "set " + std::to_string(active);
}

// The camera placed behind the player as the level's start places it,
// frames with the second controller at rest, then one with its left stick
// pushed: the camera's mode and whether the stick moved the view.
std::string secondStickSteers() {
    camera().resetFollowMode();
    host::padSetInput(1, 0, padtest::input(0));
    for (int i = 0; i < 2; i++) {
        menutest::readPads(0);
        game.cameraManager.update();
    }
    const Point4d before = camera().targetPosition;
    host::padSetInput(1, 0, padtest::input(0, 0x80, 0x00));
    menutest::readPads(0);
    game.cameraManager.update();
    const Point4d after = camera().targetPosition;
    host::padSetInput(1, 0, padtest::input(0));
    const bool moved = before.x != after.x || before.y != after.y || before.z != after.z;
    return "mode " + std::to_string(camera().mode) + (moved ? ", moved by pad 2" : ", still");
}

// The switches of the camera and the frame loop, each flipped on its page
// with controller 0 and the page closed: the code that reads the switch
// behaves otherwise. A probe runs that code and says what it did.
TEST(DeveloperPages, ViewAndFrameSwitchesChangeWhatTheyName) {
    const std::vector<menutest::SwitchCase> cases = {
        // The camera's collisions with the level (on from the start), with
        // the ring of safe spots they keep.
        {menu_quilloDebugMenu, "cam env collis", kMenuKeyDpadRight, "camEnvCollis",
         [](knockbtest::World&) { return safeSpotNoted(); }, "none"},
        // The camera style the options keep says the old lock camera; the page turns it off
        // (the scene's step keeps the page's setting).
        {menu_dorvoDebugMenu, "old lock cam", kMenuKeyDpadLeft, "oldLockCam, Game::fPlayer1CameraStyle",
         [](knockbtest::World&) { return lockCameraStep(); }, "waits"},
        {menu_dorvoDebugMenu, "debug combo cam", kMenuKeyDpadRight, "gDebugStealth",
         [](knockbtest::World&) { return comboCameraDrawing(); }},
        {menu_dorvoDebugMenu, "enable single step", kMenuKeyDpadRight, "singleStep",
         [](knockbtest::World&) { return singleStepHold(); }, "held"},
        {menu_dorvoDebugMenu, "show profiler", kMenuKeyDpadRight, "showProfiler",
         [](knockbtest::World&) { return std::to_string(packetsSent([] { ShowStatus(); })) + " packets"; }},
        {menu_velmoDebugMenu, "debug pad man", kMenuKeyDpadRight, "padDebug",
         [](knockbtest::World&) { return padManagerReadout(); }, "shown"},
        {menu_dorvoDebugMenu, "texture set", kMenuKeyDpadRight, "textureSet",
         [](knockbtest::World&) { return textureSetShown(); }, "set 2"},
        {menu_dorvoDebugMenu, "enable free cam", kMenuKeyDpadRight, "freeCam",
         [](knockbtest::World&) { return secondStickSteers(); }, "mode 13, moved by pad 2"},
    };
    menutest::expectSwitchesChange(cases);

    // The free camera turned off again on its page: the view goes back to
    // the mode it was taken from.
    const u8 style = Game::fPlayer1CameraStyle, reverb = Game::dialogReverb, language = Game::language;
    int taken = -1, during = -1, back = -1;
    ASSERT_EQ(menutest::withFighterMenus([&](knockbtest::World&) {
                  game.debug.reset();
                  auto setFreeCam = [](u16 key) {
                      _Menu* page = fMenuBuffer.mallocMenuItem();
                      page->init("page", menu_dorvoDebugMenu, nullptr, nullptr, nullptr, 0, 0, 0, 0);
                      menu_dorvoDebugMenu(page);
                      menutest::cursorTo("enable free cam");
                      menutest::tap(key);
                      menu_windowCloseCurrent();
                  };
                  game.cameraManager.update();
                  taken = camera().mode;
                  setFreeCam(kMenuKeyDpadRight);
                  game.cameraManager.update();
                  during = camera().mode;
                  setFreeCam(kMenuKeyDpadLeft);
                  game.cameraManager.update();
                  back = camera().mode;
                  game.debug.reset();
              }),
              0);
    Game::fPlayer1CameraStyle = style, Game::dialogReverb = reverb, Game::language = language;
    EXPECT_EQ(taken, kCamFollow);
    EXPECT_EQ(during, kCamFree);
    EXPECT_EQ(back, kCamFollow);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
