// The auto-saver's dialogue machine on the host card, driven by setting the
// request statics as an honoured request would, with the level script's
// AutoSave labels parked and the answers written as the scripts write them.
#include "shell/autosaver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_icons.h"
#include "flow/game.h"
#include "host/iop.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_poll.h"
#include "shell/mcgame_save.h"

namespace VORUNDEL_TEST_FILE {

namespace {

FrontendManager& fm() { return game.frontendManager; }
std::string text(const char* name) {
    const dvar* v = fm().variables.lookup(name);
    return v ? fm().fe_get_data(name) : "<none>";
}

struct AutoSave : ::testing::Test {
    u32 cardId = Game::save_game_card_id, seconds = Game::gameSeconds;
    void SetUp() override { padtest::resetHost("autosave"); }
    void TearDown() override {
        AutoSaver().CancelAutoSaveRequest();
        Game::save_game_card_id = cardId;
        Game::gameSeconds = seconds;
        game.autoSaveBusy = 0;
        fm().destroy();
        padtest::resetHost("autosave");
        engtest::mountDisc();
    }
    static int onConsole(const std::function<void()>& fn) {
        engtest::mountDisc(filetest::wadOf(fixtures::demoIconFiles()));
        return engtest::run([&] {
            engtest::createFromDemoWad();
            gFrontendManager = &fm();
            gLevelManager = nullptr;
            game.frameTime = 1.0f / 60.0f;
            game.stateFlags = 0;
            std::string script = ":MAIN\r\nWaitKey 1048576,0\r\n";
            for (const char* l : {"AutoSavePromptSaveUnlockedItems", "AutoSaveMenu", "AutoSaveNoCard", "AutoSaveFormat",
                                  "AutoSaveNoSpace", "AutoSaveSetupData", "AutoSaveOverwrite", "AutoSaveChooseFile",
                                  "AutoSaveError", "AutoSaveRemoved", "AutoSaveSavingMessage"})
                script += std::string(":") + l + "\r\nWaitKey 1048576,0\r\n";
            fm().destroy();
            fm().fe_start_text(script.c_str());
            fn();
        });
    }
    // Frames until the machine is in `state` (at most 200).
    static bool until(AutoSaver& a, int state) {
        for (int i = 0; i < 200 && a.state != state; i++) a.Update();
        return a.state == state;
    }
};

// Slot A holds a game: an unlocked-items save asks its question, checks the
// card, lets the player choose the file, then asks to overwrite; "-1"
// answers keep each dialogue waiting, and "no" to the overwrite goes back to
// the unlocked-items question. KillAllThreads then ends every dialogue.
TEST_F(AutoSave, OverwriteRefusedAfterTheUnlockedPrompt) {
    ASSERT_EQ(onConsole([] {
                  mcgCommandResult r{};
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgSaveGameNB(0, 0, false, false, true); }, r));
                  fm().memSlot = 0;
                  Game::save_game_card_id = 0;
                  AutoSaver a;
                  AutoSaver::autoSaveRequest = 1;
                  AutoSaver::conditions = 0x2;
                  AutoSaver::timeUntilRequest = 0.02f;
                  a.Update();
                  EXPECT_EQ(a.state, 1);
                  ASSERT_TRUE(until(a, 3));
                  EXPECT_EQ(text("asSaveUnlockedPrompt0"), "1054");
                  EXPECT_EQ(AutoSaver::autoSaveRequest, 0);
                  fm().fe_set_data("asmAutoSaveStatus", "4");
                  ASSERT_TRUE(until(a, 20));
                  EXPECT_EQ(game.autoSaveBusy, 1u);
                  EXPECT_EQ(text("pause_menu_disabled"), "1");
                  EXPECT_EQ(text("asfileAnswer"), "-1");
                  for (int i = 0; i < 5; i++) a.Update();
                  EXPECT_EQ(a.state, 20);
                  fm().fe_set_data("asfileAnswer", "1");
                  ASSERT_TRUE(until(a, 18));
                  EXPECT_EQ(text("asoAnswer"), "-1");
                  for (int i = 0; i < 5; i++) a.Update();
                  EXPECT_EQ(a.state, 18);
                  const int menu = *AutoSaver::threadHandle(1), overwrite = *AutoSaver::threadHandle(6);
                  EXPECT_GE(menu, 0);
                  EXPECT_GE(overwrite, 0);
                  fm().fe_set_data("asoAnswer", "0");
                  a.Update();
                  EXPECT_EQ(a.state, 2);
                  a.KillAllThreads();
                  for (int i = 0; i < AutoSaver::kThreadHandles; i++) EXPECT_EQ(*AutoSaver::threadHandle(i), -1) << i;
                  EXPECT_EQ(fm().threads[menu].line, -1);
                  EXPECT_EQ(fm().threads[overwrite].line, -1);
              }),
              0);
}

// A yes to the overwrite saves into the slot: the status says done, the
// machine is idle and the game takes the card's id.
TEST_F(AutoSave, OverwriteAcceptedSaves) {
    ASSERT_EQ(onConsole([] {
                  mcgCommandResult r{};
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgSaveGameNB(0, 1, false, false, true); }, r));
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                  fm().memSlot = 1;
                  Game::save_game_card_id = mcgGetGlobalSummaryData()->cardId;
                  AutoSaver a;
                  AutoSaver::autoSaveRequest = 1;
                  AutoSaver::conditions = 0;
                  // The game's card id is the card's: no file to choose.
                  for (int i = 0; i < 200 && a.state != 18 && a.state != 20; i++) a.Update();
                  EXPECT_EQ(a.state, 18);
                  fm().fe_set_data("asoAnswer", "1");
                  ASSERT_TRUE(until(a, 10));
                  ASSERT_TRUE(until(a, 0));
                  EXPECT_EQ(text("asmAutoSaveStatus"), "1");
                  EXPECT_EQ(game.autoSaveBusy, 0u);
                  EXPECT_EQ(text("pause_menu_disabled"), "1");  // the done step leaves it
              }),
              0);
}

std::vector<char> cardFile(const std::string& name) {
    std::ifstream in(host::mcFolder(0, 0) + "/" + productId + "/" + name, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A save set whose main file is cut short (slot C holds a game): the machine
// offers the set-up in place of a file to choose, the set-up makes the main
// file afresh naming it in one line, and the save goes into slot A; slot
// C's files keep what they held.
TEST_F(AutoSave, AMainFileCutShortIsSetUpAfreshAndSaved) {
    const std::string damaged = "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n";
    systest::TerminalCapture terminal;
    ASSERT_EQ(onConsole([] {
                  mcgCommandResult r{};
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgSaveGameNB(0, 2, false, false, true); }, r));
                  const std::vector<char> slotC = cardFile("SAVE2"), unlockedC = cardFile("UNL2");
                  std::filesystem::resize_file(host::mcFolder(0, 0) + "/" + productId + "/" + productId, 100);
                  fm().memSlot = 0;
                  Game::save_game_card_id = 0;
                  Game::gameSeconds = 4321;
                  AutoSaver a;
                  AutoSaver::autoSaveRequest = 1;
                  AutoSaver::conditions = 0;
                  ASSERT_TRUE(until(a, 23)) << "state " << int(a.state);
                  EXPECT_GE(*AutoSaver::threadHandle(8), 0);
                  fm().fe_set_data("asmAutoSaveStatus", "9");
                  ASSERT_TRUE(until(a, 20)) << "state " << int(a.state);
                  fm().fe_set_data("asfileAnswer", "1");
                  ASSERT_TRUE(until(a, 10)) << "state " << int(a.state);
                  ASSERT_TRUE(until(a, 0));
                  EXPECT_EQ(text("asmAutoSaveStatus"), "1");
                  EXPECT_EQ(cardFile(productId).size(), size_t{kMcgMainFileSize});
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                  EXPECT_NE(mcgGetSummaryData(0)->used, 0u);
                  EXPECT_EQ(mcgGetSummaryData(0)->gameSeconds, 4321u);
                  EXPECT_EQ(cardFile("SAVE2"), slotC);
                  EXPECT_EQ(cardFile("UNL2"), unlockedC);
              }),
              0);
    const std::string said = terminal.text();
    const size_t at = said.find(damaged);
    EXPECT_NE(at, std::string::npos) << said;
    if (at != std::string::npos) {
        EXPECT_EQ(said.find(damaged, at + 1), std::string::npos) << said;
    }
}

// RequestAutoSave records nothing, so the machine stays idle while the
// sage's statuses still step; a request for another level never starts.
TEST_F(AutoSave, RequestsRecordNothingAndTheSageStatusSteps) {
    ASSERT_EQ(onConsole([] {
                  AutoSaver a;
                  a.RequestAutoSave(0x80, 0.0f, kLevelNone);
                  EXPECT_EQ(AutoSaver::autoSaveRequest, 0);
                  const struct {
                      const char* start;
                      const char* status;  // "asmAutoSaveStatus"; null: none
                      const char* steps[2];
                  } cases[] = {{"1", nullptr, {"2", "3"}},
                               {"11", nullptr, {"12", "13"}},
                               {"1", "-1", {"2", "4"}},
                               {"11", "-1", {"12", "14"}}};
                  for (const auto& c : cases) {
                      if (c.status) fm().fe_set_data("asmAutoSaveStatus", c.status);
                      fm().fe_set_data("sage_from_front_end_save_status", c.start);
                      for (const char* step : c.steps) {
                          a.Update();
                          EXPECT_EQ(a.state, 0);
                          EXPECT_EQ(text("sage_from_front_end_save_status"), step) << c.start;
                      }
                  }
                  AutoSaver::autoSaveRequest = 1;
                  AutoSaver::conditions = 0x20;
                  AutoSaver::saveLevel = kLevelNecro;
                  for (int i = 0; i < 5; i++) a.Update();
                  EXPECT_EQ(a.state, 0);
              }),
              0);
}

// A level exit while the dialogue's card command runs waits for it to end.
TEST_F(AutoSave, TheLevelExitWaitsForThePendingCardCommand) {
    bool startedAfter = false;
    u32 busyAfter = 9, exitAfter = 9;
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(mcgGetCardInfoNB(0));
                  game.autoSaveBusy = 1;
                  game.exitRequested = 0;
                  exitLevelFaderCallback(FADER_FINISHED, 0);
                  busyAfter = game.autoSaveBusy;
                  exitAfter = game.exitRequested;
                  startedAfter = mcgGetCardInfoNB(0);
                  mcgCommandResult r{};
                  mcgWaitForEnd(r);
                  game.exitRequested = 0;
              }),
              0);
    EXPECT_TRUE(startedAfter);
    EXPECT_EQ(busyAfter, 0u);
    EXPECT_EQ(exitAfter, 1u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
