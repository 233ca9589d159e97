// The game shell: the game time as the save cards show it, the cheat
// sequences typed on the title, and what the front end hands to the game
// flow when its script reaches a leaving state.
#include "shell/gameshell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "game/flow/demo_level_fixture.h"
#include "fixtures/demo_icons.h"
#include "fixtures/demo_shell.h"
#include "fixtures/demo_text.h"
#include "fixtures/save_writer.h"
#include "fixtures/script_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "host/gs.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "script/frontend.h"
#include "shell/mcgame_poll.h"
#include "shell/shell.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(GameShellTime, HoursAndMinutes) {
    const struct {
        unsigned secs;
        const char* shown;
    } cases[] = {{0, "  0:00"},       {59, "  0:00"},        {3661, "  1:01"},
                 {3599999, " 999:59"}, {3600000, " 999:59"}, {4000000000u, " 999:59"}};
    for (const auto& c : cases) {
        char out[16];
        GameShell::ConvertSecondsToTime(c.secs, out);
        EXPECT_STREQ(out, c.shown) << c.secs;
    }
}

// The key history from pad 0's newly pressed buttons.
struct Cheats : ::testing::Test {
    alignas(64) static inline sysController controller{};
    PadManager* savedPads = gPadManager;
    u32 saved0 = Game::overridePlayer1SecretCodeFlags0;
    void SetUp() override {
        controller = sysController{};
        game.padManager.pads[0].controller = &controller;
        gPadManager = &game.padManager;
        GameShell::keypresses[0] = 0;
        GameShell::ktime = GameShell::kKeyTimeout;
        Game::overridePlayer1SecretCodeFlags0 = 0;
    }
    void TearDown() override {
        game.padManager.pads[0].controller = nullptr;
        gPadManager = savedPads;
        GameShell::keypresses[0] = 0;
        GameShell::ktime = GameShell::kKeyTimeout;
        Game::overridePlayer1SecretCodeFlags0 = saved0;
    }
    // One key step for each letter, its button newly pressed.
    static void type(GameShell& shell, const std::string& keys) {
        for (char k : keys) {
            const u16 bits[] = {0x40, 0x80, 0x20, 0x04, 0x01, 0x08, 0x02};
            const char letters[] = "XSClLrR";
            controller.newButtons = bits[std::string(letters).find(k)];
            shell.ProcessLogoScreenKeys(nullptr);
        }
        controller.newButtons = 0;
    }
};

TEST_F(Cheats, SequencesMatchWithTheNewestPressLast) {
    const struct {
        const char* what;
        std::string keys;
        u32 bits;
    } cases[] = {
        {"tougher", "CRXLSRCLXRSL", 0x100},
        {"weaker, after other presses", "XXSRSLXRCLS", 0x1000},
        {"strong mode", "XRXLCRCLSRSL", 0x4000},
        // The AI-off keys hold the weaker sequence, which is tested on the
        // press before the last and empties the history.
        {"AI off meets the weaker one first", "XLCRSLXRCLSR", 0x1000},
        {"reversed", "LSRXLCRSLXRC", 0},
        {"one short", "CRXLSRCLXRS", 0},
        {"L1 and R1 never match", "CrXlSrClXrSl", 0},
        // A match empties the history: the second cheat needs all its presses again.
        {"one cheat a run", "CRXLSRCLXRSLSLSRXLXRCLC", 0x100},
    };
    for (const auto& c : cases) {
        SetUp();
        GameShell shell;
        type(shell, c.keys);
        EXPECT_EQ(Game::overridePlayer1SecretCodeFlags0, c.bits) << c.what;
    }
}

TEST_F(Cheats, TheHistoryEmptiesEvery6000Steps) {
    GameShell shell;
    type(shell, "XLCRSL");
    for (int i = 0; i < GameShell::kKeyTimeout - 6; i++) shell.ProcessLogoScreenKeys(nullptr);
    EXPECT_EQ(std::string(GameShell::keypresses), "");
    type(shell, "XRCLSR");
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags0, 0u);
    EXPECT_EQ(std::string(GameShell::keypresses), "RSLCRX");
}

// The front end on a script whose "FrontEnd" label sets the leaving state
// and the load choice: the exit and the fields of Game the game flow reads.
struct FrontEndResult {
    u32 loadFromCard = 9;
    s32 slot = 9, buffer = 9;
    u8 sage = 9, difficulty = 9;
};

FrontEndResult runFrontEnd(const std::vector<std::string>& frontEnd) {
    FrontEndResult out;
    const u8 difficulty = Game::difficulty;
    Game::difficulty = 0;
    // The title's tattoo, logo, backdrop and card pictures.
    engtest::mountDisc(filetest::wadOf(fixtures::demoShellFiles()));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gFrontendManager = &game.frontendManager;
        game.loadFromCard = 0;
        game.cardSlot = game.cardBufferIndex = -1;
        game.loadToSage = 0;
        std::string script = ":MAIN\r\nWaitKey 1048576,0\r\n:SetupFrontEnd\r\nWaitKey 1048576,0\r\n:FrontEnd\r\n";
        for (const std::string& l : frontEnd) script += l + "\r\n";
        script += "WaitKey 1048576,0\r\n";
        game.frontendManager.fe_start_text(script.c_str());
        GameShell shell;
        shell.ShowFrontEnd();
        out = {game.loadFromCard, game.cardSlot, game.cardBufferIndex, game.loadToSage, Game::difficulty};
        EXPECT_EQ(shell.frontEndThread, -1);
        game.frontendManager.destroy();
    });
    EXPECT_EQ(rc, 0);
    engtest::mountDisc();
    Game::difficulty = difficulty;
    game.loadFromCard = 0;
    game.cardSlot = game.cardBufferIndex = -1;
    game.loadToSage = 0;
    return out;
}

TEST(GameShellFrontEnd, LeavingStatesAndTheLoadChoice) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        u32 load;
        s32 buffer;
        u8 sage, difficulty;
    } cases[] = {
        {"new game", {"Set FrontEndState,8"}, 0, -1, 0, 1},
        {"the menu state ends it as a new game", {"Set FrontEndState,1"}, 0, -1, 0, 0},
        {"load slot B", {"Set FrontEndSel,1", "Set FrontEndState,7"}, 1, 1, 0, 0},
        {"load to the sage", {"Set FrontEndSel,2", "Set FrontEndLoadToSage,1", "Set FrontEndState,7"}, 1, 2, 1, 0},
        {"sage 2 gives 0", {"Set FrontEndSel,0", "Set FrontEndLoadToSage,2", "Set FrontEndState,7"}, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const FrontEndResult r = runFrontEnd(c.lines);
        EXPECT_EQ(r.loadFromCard, c.load) << c.what;
        EXPECT_EQ(r.buffer, c.buffer) << c.what;
        EXPECT_EQ(r.slot, c.load ? 0 : -1) << c.what;
        EXPECT_EQ(r.sage, c.sage) << c.what;
        EXPECT_EQ(r.difficulty, c.difficulty) << c.what;
    }
}

// Run at power-on takes the language from the demo launcher's (numbered in
// the launcher's own order), loads that table and makes it current; shown
// again after a game, it keeps the language it has.
TEST(GameShellRun, LanguageAtPowerOn) {
    const struct {
        u16 launcher;
        u32 notFirstBoot;
        u8 before, language;
    } cases[] = {{0, 0, 3, 0}, {1, 0, 0, 1}, {2, 0, 0, 3}, {3, 0, 0, 4}, {4, 0, 0, 2},
                 {5, 0, 2, 0}, {2, 1, 1, 1}};
    const u16 launcher = gDemoData.Language;
    const u8 language = Game::language;
    fixtures::ScriptWriter w;
    w.label("FrontEnd").line("Set FrontEndState,8");
    fixtures::parkThread(w);
    for (const char* l : {"MAIN", "SetupFrontEnd"}) {
        w.label(l);
        fixtures::parkThread(w);
    }
    std::vector<fixtures::WadFile> files = fixtures::demoStringTableFiles();
    for (fixtures::WadFile& f : fixtures::demoShellFiles()) files.push_back(std::move(f));
    files.push_back({"scripts\\shell.txt", w.bytes()});
    engtest::mountDisc(filetest::wadOf(files));
    // It looks at the languages, not the pictures: the GS leaves the shell's pages undrawn.
    host::gsSetDrawing(false);
    for (const auto& c : cases) {
        gDemoData.Language = c.launcher;
        Game::language = c.before;
        int current = -1;
        ASSERT_EQ(engtest::run([&] {
                      engtest::createFromDemoWad();
                      gFrontendManager = &game.frontendManager;
                      gStringTableManager = &game.stringTableManager;
                      GameShell shell;
                      shell.Init(gsInput{c.notFirstBoot, 0});
                      gsOutput out{7};
                      shell.Run(out);
                      EXPECT_EQ(out.result, 0u);
                      current = game.stringTableManager.current ? game.stringTableManager.current->language : -1;
                      game.frontendManager.destroy();
                      game.stringTableManager.Destroy();
                  }),
                  0)
            << c.launcher;
        EXPECT_EQ(Game::language, c.language) << c.launcher;
        EXPECT_EQ(current, c.language) << c.launcher;
    }
    host::gsSetDrawing(true);
    gDemoData.Language = launcher;
    Game::language = language;
    engtest::mountDisc();
}

// A GIF transfer that the DMA controller holds until the third vertical
// blank: what the game had done by then.
struct HeldGif {
    int vblanks = 0;
    u8 languageAtRelease = 0xFF;
};
HeldGif gHeldGif;
alignas(16) u128 gGifPacket[2];

int releaseGifOnThirdVblank(int) {
    if (++gHeldGif.vblanks == 3) {
        gHeldGif.languageAtRelease = Game::language;
        pltWrite32(D_ENABLEW, 0);
    }
    return 1;
}

// Run starts only once the GIF channel is idle: a transfer still held on it
// keeps the shell waiting (the language is not taken yet when it goes).
TEST(GameShellRun, WaitsForTheGifChannelBeforeItStarts) {
    const u16 launcher = gDemoData.Language;
    const u8 language = Game::language;
    fixtures::ScriptWriter w;
    w.label("FrontEnd").line("Set FrontEndState,8");
    fixtures::parkThread(w);
    for (const char* l : {"MAIN", "SetupFrontEnd"}) {
        w.label(l);
        fixtures::parkThread(w);
    }
    std::vector<fixtures::WadFile> files = fixtures::demoStringTableFiles();
    for (fixtures::WadFile& f : fixtures::demoShellFiles()) files.push_back(std::move(f));
    files.push_back({"scripts\\shell.txt", w.bytes()});
    engtest::mountDisc(filetest::wadOf(files));
    host::gsSetDrawing(false);
    gDemoData.Language = 1;  // French
    Game::language = 0;
    gHeldGif = HeldGif{};
    u32 gifAfterRun = 0;
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  gFrontendManager = &game.frontendManager;
                  gStringTableManager = &game.stringTableManager;
                  GameShell shell;
                  shell.Init(gsInput{0, 0});
                  // One TEXFLUSH as A+D on the GIF channel, held by the controller.
                  gGifPacket[0] = u128{0x1000000000008001ull, 0xEull};
                  gGifPacket[1] = u128{0, 0x3Full};
                  pltWrite32(D_ENABLEW, kDmaEnableHold);
                  pltWrite32(D2_MADR, static_cast<u32>(reinterpret_cast<uintptr_t>(gGifPacket)));
                  pltWrite32(D2_QWC, 2);
                  pltWrite32(D2_CHCR, 0x101);
                  const int handler = AddIntcHandler(INTC_VBLANK_START, releaseGifOnThirdVblank, -1);
                  EnableIntc(INTC_VBLANK_START);
                  gsOutput out{7};
                  shell.Run(out);
                  RemoveIntcHandler(INTC_VBLANK_START, handler);
                  gifAfterRun = pltRead32(D2_CHCR);
                  game.frontendManager.destroy();
                  game.stringTableManager.Destroy();
              }),
              0);
    host::gsSetDrawing(true);
    EXPECT_GE(gHeldGif.vblanks, 3);
    EXPECT_EQ(gHeldGif.languageAtRelease, 0) << "the shell went on while the GIF channel was busy";
    EXPECT_EQ(gifAfterRun & kDmaChcrStr, 0u);
    EXPECT_EQ(Game::language, 1);
    gDemoData.Language = launcher;
    Game::language = language;
    engtest::mountDisc();
}

// The slot screens every frame: which slots may be chosen, whether the
// chosen one may go to the sage, and the card pulled out while the script
// shows the slots.
TEST(GameShellSlots, EnablesSageAndTheCardPulledOut) {
    padtest::resetHost("gsslots");
    // The icons and the levels of the slots (a level not on the disc is a damaged slot).
    std::vector<fixtures::WadFile> files = fixtures::demoIconFiles();
    for (const char* dir : {"ruins", "burial_ground"})
        files.push_back({std::string("levels/") + dir + "/envview.env", std::vector<u8>(16, 1)});
    engtest::mountDisc(filetest::wadOf(files));
    struct Seen {
        std::string enable[3], sage[3], removed;
        u8 validBefore = 9;
    } seen;
    const u32 o0 = Game::overridePlayer1SecretCodeFlags0, o1 = Game::overridePlayer1SecretCodeFlags1;
    Game::overridePlayer1SecretCodeFlags0 = Game::overridePlayer1SecretCodeFlags1 = 0;
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  FrontendManager& fe = game.frontendManager;
                  gFrontendManager = &fe;
                  mcgCommandResult r{};
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                  fixtures::SaveMain m;
                  m.slots[0].level = 13;                        // the ruins' picture
                  m.slots[1].level = 14, m.slots[1].flags = 0;  // the burial ground's
                  std::ofstream(host::mcFolder(0, 0) + "/" + productId + "/" + productId, std::ios::binary)
                      .write(reinterpret_cast<const char*>(fixtures::saveMainBytes(m).data()), 272);
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                  fe.fe_start_text(":MAIN\r\nWaitKey 1048576,0\r\n");
                  fe.fe_set_data("feScriptCardPresent", "1");
                  fe.fe_set_data("FrontEndState", "3");
                  GameShell shell;
                  SplashScreen splash;
                  splash.Init(ssSplashScreenSettings{}, nullptr, 0);
                  for (int sel = 0; sel < 3; sel++) {
                      fe.fe_set_data("FrontEndSel", std::to_string(sel).c_str());
                      shell.UpdateState(&splash);
                      seen.sage[sel] = fe.fe_get_data("feLoadEnableSage");
                  }
                  for (int i = 0; i < 3; i++)
                      seen.enable[i] = fe.fe_get_data(("FrontEndSelEnable" + std::to_string(i)).c_str());
                  seen.validBefore = shell.cardInfoValid;
                  host::McFaults f;
                  f.noCard = true;
                  host::mcSetFaults(0, f);
                  for (int i = 0; i < 50 && !fe.variables.lookup("feXCardRemoved"); i++) shell.UpdateState(&splash);
                  seen.removed = fe.variables.lookup("feXCardRemoved") ? fe.fe_get_data("feXCardRemoved") : "<none>";
                  host::mcClearFaults();
                  while (shell.cardInfoStep) shell.UpdateCardInfo();
                  game.destroy();  // what InitGameBasics made goes again
              }),
              0);
    Game::overridePlayer1SecretCodeFlags0 = o0, Game::overridePlayer1SecretCodeFlags1 = o1;
    engtest::mountDisc();
    padtest::resetHost("gsslots");
    EXPECT_EQ(seen.enable[0], "1");
    EXPECT_EQ(seen.enable[1], "1");
    EXPECT_EQ(seen.enable[2], "0");
    EXPECT_EQ(seen.sage[0], "0");  // the ruins: before the sage is reached
    EXPECT_EQ(seen.sage[1], "1");  // a later chapter
    EXPECT_EQ(seen.sage[2], "0");
    EXPECT_EQ(seen.validBefore, 0);
    EXPECT_EQ(seen.removed, "1");
}

// A used slot is never shown as one that cannot be chosen without a word:
// a game saved where the card has no picture of its own (the sage's level,
// the inn's outside, a test level) can be chosen and is not damaged; a slot
// naming a level no game is saved in (a training yard, an arena) or one not
// on the disc can be chosen and shows as damaged; an empty slot, or a new
// game saved at the title before any level, cannot be chosen.
TEST(GameShellSlots, AUsedSlotCanBeChosen) {
    padtest::resetHost("gsused");
    std::vector<fixtures::WadFile> files = fixtures::demoIconFiles();
    for (const char* dir : {"sage", "training1", "arena1", "inn_ext", "test1"})
        files.push_back({std::string("levels/") + dir + "/envview.env", std::vector<u8>(16, 1)});
    engtest::mountDisc(filetest::wadOf(files));
    const struct {
        u16 level;
        const char* enable;
        bool damaged;
    } cases[] = {{1, "1", false},  {12, "1", false}, {29, "1", false}, {5, "1", true},
                 {32, "1", true},  {16, "1", true},  {40, "0", false}, {0xFFFF, "0", false}};
    for (const auto& c : cases) {
        padtest::resetHost("gsused");
        std::string enable;
        bool damaged = false;
        ASSERT_EQ(engtest::run([&] {
                      engtest::createFromDemoWad();
                      FrontendManager& fe = game.frontendManager;
                      gFrontendManager = &fe;
                      mcgCommandResult r{};
                      ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                      fixtures::SaveMain m;
                      m.slots[0].level = c.level;
                      std::ofstream(host::mcFolder(0, 0) + "/" + productId + "/" + productId, std::ios::binary)
                          .write(reinterpret_cast<const char*>(fixtures::saveMainBytes(m).data()), 272);
                      ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                      fe.fe_start_text(":MAIN\r\nWaitKey 1048576,0\r\n");
                      fe.fe_set_data("FrontEndSel", "0");
                      fe.fe_set_data("FrontEndState", "3");
                      GameShell shell;
                      SplashScreen splash;
                      splash.Init(ssSplashScreenSettings{}, nullptr, 0);
                      shell.UpdateState(&splash);
                      enable = fe.fe_get_data("FrontEndSelEnable0");
                      damaged = mcgSlotDamaged(0);
                      while (shell.cardInfoStep) shell.UpdateCardInfo();
                      game.destroy();
                  }),
                  0)
            << c.level;
        EXPECT_EQ(enable, c.enable) << c.level;
        EXPECT_EQ(damaged, c.damaged) << c.level;
    }
    engtest::mountDisc();
    padtest::resetHost("gsused");
}

// The slot screens on a card with the ruins in slot A and the finished
// necropolis in slot B: the cards show their levels' pictures over three
// backdrops, the chosen one pulsing brighter, the load screen names the
// chosen level; leaving fades everything out, and a state without slots
// takes the cards away.
TEST(GameShellSlots, CardsAndBackdropsFollowTheState) {
    padtest::resetHost("gscards");
    std::vector<fixtures::WadFile> files = fixtures::demoIconFiles();
    for (fixtures::WadFile& f : fixtures::demoShellFiles()) files.push_back(std::move(f));
    // The necropolis of slot B on this disc too (a level not on the disc is a damaged slot).
    files.push_back({"levels/necro2/envview.env", std::vector<u8>(16, 1)});
    // The demo disc's tuning and sprites for the sprite manager that draws the cards.
    engtest::mountDisc(demotest::ruinsWad(files));
    struct Seen {
        int picture[3] = {-1, -1, -1};
        bool framed[3] = {};
        u8 pulse[3][2] = {};
        std::string name, nameX, enable[3];
        u8 leavingTarget[3] = {9, 9, 9}, leavingBackdrop = 9;
        bool cardsGone = false, backdropsOff = false;
    } seen;
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  InitGameBasics();
                  FrontendManager& fe = game.frontendManager;
                  gFrontendManager = &fe;
                  mcgCommandResult r{};
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                  fixtures::SaveMain m;
                  m.slots[0].level = 13;                        // the ruins
                  m.slots[1].level = 27, m.slots[1].flags = 0x2;  // the necropolis, the story finished
                  std::ofstream(host::mcFolder(0, 0) + "/" + productId + "/" + productId, std::ios::binary)
                      .write(reinterpret_cast<const char*>(fixtures::saveMainBytes(m).data()), 272);
                  ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                  fe.fe_start_text(":MAIN\r\nWaitKey 1048576,0\r\n");
                  GameShell shell;
                  LoadCardImages(shell.cardImages);
                  SplashScreen splash;
                  splash.Init(ssSplashScreenSettings{}, nullptr, 0);
                  fe.fe_set_data("FrontEndSel", "0");
                  fe.fe_set_data("FrontEndState", "3");
                  shell.UpdateState(&splash);
                  for (int i = 0; i < 3; i++) {
                      for (int k = 0; k < static_cast<int>(kGsCardImages); k++)
                          if (shell.cards[i].sprite && shell.cards[i].sprite->anim.texture == shell.cardImages[k])
                              seen.picture[i] = k;
                      seen.framed[i] = shell.backdrops[i].settings.visible != 0;
                      seen.pulse[i][0] = shell.backdrops[i].settings.alphaLow;
                      seen.pulse[i][1] = shell.backdrops[i].settings.alphaHigh;
                      seen.enable[i] = fe.fe_get_data(("FrontEndSelEnable" + std::to_string(i)).c_str());
                  }
                  seen.name = fe.fe_get_data("feLoadLevelName");
                  seen.nameX = fe.fe_get_data("feLoadLevelNameX");
                  fe.fe_set_data("FrontEndState", "5");
                  shell.UpdateState(&splash);
                  for (int i = 0; i < 3; i++) seen.leavingTarget[i] = shell.cards[i].GetTargetAlpha();
                  seen.leavingBackdrop = shell.backdrops[0].fadeTo;
                  fe.fe_set_data("FrontEndState", "0");
                  shell.UpdateState(&splash);
                  seen.cardsGone = !shell.cards[0].sprite && !shell.cards[1].sprite && !shell.cards[2].sprite;
                  seen.backdropsOff = true;
                  for (const gsBackdrop& b : shell.backdrops) seen.backdropsOff &= b.settings.visible == 0;
                  DestroyCardImages(shell.cardImages);
                  while (shell.cardInfoStep) shell.UpdateCardInfo();
                  game.destroy();  // what InitGameBasics made goes again
              }),
              0);
    engtest::mountDisc();
    padtest::resetHost("gscards");
    EXPECT_EQ(seen.picture[0], 1);  // "ruins.at"
    EXPECT_EQ(seen.picture[1], 6);  // "necro.at"
    EXPECT_EQ(seen.picture[2], 0);  // the empty slot's "question.at"
    for (int i = 0; i < 3; i++) EXPECT_TRUE(seen.framed[i]) << i;
    EXPECT_EQ(seen.pulse[0][0], 48);
    EXPECT_EQ(seen.pulse[0][1], 64);
    EXPECT_EQ(seen.pulse[1][0], 8);
    EXPECT_EQ(seen.pulse[1][1], 16);
    EXPECT_EQ(seen.enable[0], "1");
    EXPECT_EQ(seen.enable[1], "1");
    EXPECT_EQ(seen.enable[2], "0");
    EXPECT_EQ(seen.name, "RUINS OF VAZI");
    EXPECT_EQ(seen.nameX, "-90");
    for (int i = 0; i < 3; i++) EXPECT_EQ(seen.leavingTarget[i], 0) << i;
    EXPECT_EQ(seen.leavingBackdrop, 0);
    EXPECT_TRUE(seen.cardsGone);
    EXPECT_TRUE(seen.backdropsOff);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
