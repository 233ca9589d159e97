// The demo disc's title script under the shell's per-frame callback, the
// first pad held as a player would: New into slot A saves a new game there
// and leaves for a new game; once the game was saved in the ruins, Load of
// that slot leaves to load it while an empty slot cannot be loaded; a title
// left alone starts a new game.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_icons.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "pad/pad.h"
#include "script/frontend.h"
#include "shell/gameshell.h"
#include "shell/mcgame_poll.h"
#include "shell/shell.h"
#include "tSystem/sysControl.h"
#include "host/iop.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;
FrontendManager& fm() { return game.frontendManager; }

// Holds for a few frames each: a press and its release.
struct Title {
    alignas(64) static inline sysController controller{};
    GameShell shell;
    SplashScreen splash;
    std::vector<int> states;  // each state the shell acted on, once
    int frames = 0;

    Title() {
        splash.Init(ssSplashScreenSettings{}, nullptr, 0);
        fm().fe_spawn("SetupFrontEnd", -1);
        fm().fe_spawn("FrontEnd", -1);
    }
    // One frame: the scripts, then the shell's callback.
    void frame(u16 buttons) {
        controller.buttons = buttons;
        fm().fe_update_script();
        GameShell::LogoScreenUpdateCallback(&splash, static_cast<int>(reinterpret_cast<intptr_t>(&shell)));
        if (states.empty() || states.back() != shell.frontEndState) states.push_back(shell.frontEndState);
        frames++;
    }
    void press(u16 buttons) {
        for (int i = 0; i < 3; i++) frame(buttons);
        for (int i = 0; i < 3; i++) frame(0);
    }
    // Frames until the shell asks the splash screen to end (at most n).
    int until(int n) {
        for (int i = 0; i < n && splash.exitRequest == SS_EXIT_NONE; i++) frame(0);
        return splash.exitRequest == SS_EXIT_NONE ? -1 : splash.exitRequest;
    }
};

struct TitleScript : ::testing::Test {
    PadManager* savedPads = gPadManager;
    void SetUp() override { padtest::resetHost("title"); }
    void TearDown() override {
        game.padManager.pads[0].controller = nullptr;
        gPadManager = savedPads;
        fm().destroy();
        padtest::resetHost("title");
        engtest::mountDisc();
    }
    static int onConsole(const std::function<void()>& fn) {
        engtest::mountDisc(filetest::wadOf(fixtures::demoIconFiles()));
        return engtest::run([&] {
            engtest::createFromDemoWad();
            gFrontendManager = &fm();
            Title::controller = sysController{};
            Pad& pad = game.padManager.pads[0];
            pad.controller = &Title::controller;
            pad.padType = kPadTypeAnalog;
            pad.reset();
            gPadManager = &game.padManager;
            const std::vector<u8> script = fixtures::demoShellScript();
            fm().destroy();
            fm().fe_start_text(std::string(script.begin(), script.end()).c_str());
            fn();
        });
    }
};

TEST_F(TitleScript, NewIntoSlotAThenLoadIt) {
    int newExit = -1, loadExit = -1, emptyState = -1;
    std::vector<int> newStates;
    bool slotSaved = false;
    int newPicture = -1;
    std::string chosen;
    ASSERT_EQ(onConsole([&] {
                  {
                      Title t;
                      t.frame(0);
                      t.press(kPadStart);  // the menu under press start
                      t.press(kPadCross);  // New
                      for (int i = 0; i < 20 && t.shell.frontEndState != 2; i++) t.frame(0);
                      t.press(kPadCross);  // slot A
                      newExit = t.until(200);
                      newStates = t.states;
                  }
                  mcgCommandResult r{};
                  slotSaved = mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r) && mcgGetSummaryData(0)->used;
                  newPicture = mcgGetSummaryData(0)->level;
                  // The game saved later in the ruins (as the pause page does).
                  const eLevel level = game.levelManager.level;
                  game.levelManager.level = kLevelRuins;
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgSaveGameNB(0, 0, false, false, true); }, r));
                  game.levelManager.level = level;
                  {
                      Title t;
                      t.frame(0);
                      t.press(kPadStart);
                      t.press(kPadDown);   // Load
                      t.press(kPadCross);
                      for (int i = 0; i < 20 && t.shell.frontEndState != 3; i++) t.frame(0);
                      t.press(kPadRight);  // slot B is empty: cross does nothing
                      t.press(kPadCross);
                      emptyState = t.shell.frontEndState;
                      t.press(kPadLeft);
                      t.press(kPadCross);  // slot A
                      loadExit = t.until(200);
                  }
                  chosen = fm().fe_get_data("FrontEndSel");
              }),
              0);
    EXPECT_EQ(newExit, GameShell::kExitNewGame);
    // State 6 while the script works on the card over the slots.
    EXPECT_EQ(newStates, (std::vector<int>{9, 2, 6, 5, 8}));
    EXPECT_TRUE(slotSaved);
    // Saved from the title, outside any level: the card shows the empty picture until a save in a level.
    EXPECT_GE(newPicture, kLevelCount);
    EXPECT_EQ(emptyState, 3);
    EXPECT_EQ(loadExit, GameShell::kExitLoad);
    EXPECT_EQ(chosen, "0");
}

TEST_F(TitleScript, LeftAloneItStartsANewGame) {
    int exit = -1;
    ASSERT_EQ(onConsole([&] {
                  Title t;
                  exit = t.until(2000);
              }),
              0);
    EXPECT_EQ(exit, GameShell::kExitNewGame);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
