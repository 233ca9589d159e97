// The memory-card command layer on the host card: the idle poll, the save
// set's creation and deletion, slot deletion, loads that fail untouched, the
// space a save set needs, the card id, and the failures every command checks.
#include "shell/mcgame_card.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_icons.h"
#include "flow/game.h"
#include "host/iop.h"
#include "obj/inventory.h"
#include "shell/mcgame_poll.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/sysFile.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

std::string setFolder() { return host::mcFolder(0, 0) + "/" + productId; }
std::string setFile(const std::string& name) { return setFolder() + "/" + name; }

std::vector<u8> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void putFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
u16 summaryLevel(const std::vector<u8>& main, int slot) {
    const u8* p = main.data() + kMcgSummaryOffset + kMcgSummarySize * slot + kMcgSummaryLevelOffset;
    return static_cast<u16>(p[0] | p[1] << 8);
}

// Polls the running command to its end; the last report.
mcgCommandResult finish() {
    mcgCommandResult r{};
    for (int polls = 0; polls < 10000 && !mcgGetStatus(r); polls++) {
    }
    return r;
}

struct McgCardTest : ::testing::Test {
    void SetUp() override { padtest::resetHost("mcgame"); }
    void TearDown() override {
        padtest::resetHost("mcgame");
        engtest::mountDisc();
    }

    // Runs `fn` on a console whose disc holds icon files of the given sizes
    // (the demo disc's icons when none are given).
    static int onConsole(const std::vector<int>& iconSizes, const std::function<void()>& fn) {
        std::vector<fixtures::WadFile> files = fixtures::demoIconFiles();
        for (int i = 0; i < kMcgIconFiles && !iconSizes.empty(); i++)
            files[i].bytes = std::vector<u8>(static_cast<size_t>(iconSizes[i]), static_cast<u8>(i + 1));
        // The ruins are on this disc whole, their sound banks with them (a
        // save of theirs may be loaded), and the first test level, whose
        // banks are the ruins'; the training yard and the sage's level
        // without their own banks; no other level is.
        files.push_back({"levels/ruins/envview.env", std::vector<u8>(16, 1)});
        files.push_back({"levels/test1/envview.env", std::vector<u8>(16, 1)});
        files.push_back({"levels/sage/envview.env", std::vector<u8>(16, 1)});
        files.push_back({"levels/training1/envview.env", std::vector<u8>(16, 1)});
        for (const char* bank : {"VudVocs", "general", "ruins", "mruins", "surfaces2", "mvillage"})
            files.push_back({std::string("sounds/") + bank + ".bnk", std::vector<u8>(16, 1)});
        engtest::mountDisc(filetest::wadOf(files));
        return engtest::run([&] {
            engtest::createFromDemoWad();
            fn();
        });
    }
    static int onConsole(const std::function<void()>& fn) { return onConsole({}, fn); }

    static bool create() {
        EXPECT_TRUE(mcgCreateGameDataNB(0));
        return finish().success == 1;
    }
};

TEST_F(McgCardTest, IdlePollAndNoManager) {
    int noManager = -1;
    mcgCommandResult none{7, 7, {}}, idle{7, 7, {}};
    int idleReturn = -1;
    ASSERT_EQ(engtest::run([&] {
                  noManager = mcgGetStatus(none);
                  engtest::createFromDemoWad();
                  idleReturn = mcgGetStatus(idle);
              }),
              0);
    EXPECT_EQ(noManager, 0);
    EXPECT_EQ(none.command, 7u);  // untouched
    EXPECT_EQ(idleReturn, 1);
    EXPECT_EQ(idle.command, 0u);
    EXPECT_EQ(idle.success, 0u);
}

// A new save set holds the eleven files at their sizes; creating it again
// ends at once: one poll returns 0, the next reports command 0 and no success.
TEST_F(McgCardTest, CreatesTheSaveSetAndNotTwice) {
    mcgCommandResult second{};
    std::vector<int> returns;
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(create());
                  ASSERT_TRUE(mcgCreateGameDataNB(0));
                  mcgCommandResult r{};
                  int ret = 0;
                  while (!ret && returns.size() < 1000) {
                      ret = mcgGetStatus(r);
                      returns.push_back(ret);
                      if (!ret) second = r;
                  }
                  EXPECT_EQ(r.command, 0u);
                  EXPECT_EQ(r.success, 0u);
              }),
              0);
    EXPECT_EQ(second.command, kMcgCommandCreateGameData);
    const std::vector<std::pair<const char*, size_t>> sizes = {
        {"icon.sys", 964}, {"listIcon.ico", 2048}, {"copyIcon.ico", 2048}, {"delIcon.ico", 2048},
        {productId, 272},  {"SAVE0", 134840},     {"SAVE1", 134840},     {"SAVE2", 134840},
        {"UNL0", 1024},    {"UNL1", 1024},        {"UNL2", 1024}};
    for (const auto& f : sizes) EXPECT_EQ(fileBytes(setFile(f.first)).size(), f.second) << f.first;
    const std::vector<u8> main = fileBytes(setFile(productId));
    for (int slot = 0; slot < 3; slot++) EXPECT_EQ(summaryLevel(main, slot), kMcgEmptyLevel) << slot;
    EXPECT_EQ(fileBytes(setFile("delIcon.ico")), fixtures::demoIconFiles()[2].bytes);
    // The browser record: transparency 64 and the four corner colours.
    const std::vector<u8> record = fileBytes(setFile("icon.sys"));
    ASSERT_EQ(record.size(), 964u);
    const s32 corners[4][4] = {{96, 96, 48, 0}, {80, 80, 48, 0}, {96, 96, 48, 0}, {80, 80, 48, 0}};
    s32 word;
    std::memcpy(&word, record.data() + 12, 4);
    EXPECT_EQ(word, 64);
    EXPECT_EQ(std::memcmp(record.data() + 16, corners, sizeof corners), 0);
}

// The summary load reads the main file: it succeeds on a card with a save set
// and fails on one without.
TEST_F(McgCardTest, SummaryLoad) {
    mcgCommandResult without{}, with{};
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(mcgLoadSummaryDataNB(0));
                  without = finish();
                  ASSERT_TRUE(create());
                  ASSERT_TRUE(mcgLoadSummaryDataNB(0));
                  with = finish();
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
    EXPECT_EQ(without.command, kMcgCommandCardInfo);
    EXPECT_EQ(without.success, 0u);
    EXPECT_EQ(with.success, 1u);
}

TEST_F(McgCardTest, SpaceNeeded) {
    const struct {
        std::vector<int> icons;
        int kilobytes;
    } cases[] = {{{0, 0, 0}, 409}, {{1, 1024, 1}, 412}, {{1025, 1, 1}, 413}};
    for (const auto& c : cases) {
        int space = 0;
        ASSERT_EQ(onConsole(c.icons, [&] { space = mcgGetSpaceNeeded(); }), 0);
        EXPECT_EQ(space, c.kilobytes * 1024) << c.icons[0];
    }
}

// Without a file system the icons cannot be read: the space count stops
// naming the icon (not on a null file system).
TEST_F(McgCardTest, WithoutAFileSystemTheIconsCannotBeRead) {
    const struct {
        const char* what;
        std::function<void()> fn;
        const char* line;
    } cases[] = {
        {"space needed", [] { mcgGetSpaceNeeded(); }, "Error: mcgGetSpaceNeeded-cannot open icons/"},
    };
    for (const auto& c : cases) {
        engtest::mountDisc(filetest::wadOf(fixtures::demoIconFiles()));
        FileInterface* kept = nullptr;
        systest::TerminalCapture terminal;
        const int rc = engtest::run(
            [&] {
                engtest::createFromDemoWad();
                kept = FileInterface::pFileSystem;
                FileInterface::SetFileInterface(nullptr);
                c.fn();
            },
            [&] { FileInterface::SetFileInterface(kept); });
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_NE(terminal.text().find(c.line), std::string::npos) << c.what << ": " << terminal.text();
    }
}

TEST_F(McgCardTest, CardIdFromTheClockAndTheGameTime) {
    const host::ClockValue clock{2026, 12, 16, 10, 20, 30};
    host::setClock(&clock);
    int id = 0;
    ASSERT_EQ(engtest::run([&] {
                  Game::gameSeconds = 5;
                  id = mcgGetMemoryCardId();
              }),
              0);
    host::setClock(nullptr);
    EXPECT_EQ(id, ((((26 * 12 + 12) * 32 + 16) * 24 + 10) * 60 + 20) * 60 + 30 + 5);
}

// A continue after death reads the level state of the recorded save back:
// only a card whose save set holds a game in that slot gives it.
TEST_F(McgCardTest, LevelStateForAContinue) {
    bool noSet = true, emptySlot = true, saved = false, otherSlot = true;
    ASSERT_EQ(onConsole([&] {
                  noSet = LoadLevelStateFromMC(0, 1);
                  ASSERT_TRUE(create());
                  emptySlot = LoadLevelStateFromMC(0, 1);
                  ASSERT_TRUE(mcgSaveGameNB(0, 1, false, false, true));
                  ASSERT_EQ(finish().success, 1u);
                  saved = LoadLevelStateFromMC(0, 1);
                  otherSlot = LoadLevelStateFromMC(0, 2);
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
    EXPECT_FALSE(noSet);
    EXPECT_FALSE(emptySlot);
    EXPECT_TRUE(saved);
    EXPECT_FALSE(otherSlot);
}

// Deleting the only used slot empties it and keeps the save set.
TEST_F(McgCardTest, DeletingTheLastSlotKeepsTheSet) {
    mcgCommandResult saved{}, deleted{};
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(create());
                  ASSERT_TRUE(mcgSaveGameNB(0, 1, false, false, true));
                  saved = finish();
                  ASSERT_NE(summaryLevel(fileBytes(setFile(productId)), 1), kMcgEmptyLevel);
                  ASSERT_TRUE(mcgDeleteGameNB(0, 1));
                  deleted = finish();
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
    EXPECT_EQ(saved.success, 1u);
    EXPECT_EQ(deleted.command, kMcgCommandDeleteGame);
    EXPECT_EQ(deleted.success, 1u);
    const std::vector<u8> main = fileBytes(setFile(productId));
    for (int slot = 0; slot < 3; slot++) EXPECT_EQ(summaryLevel(main, slot), kMcgEmptyLevel) << slot;
    const std::vector<u8> slotFile = fileBytes(setFile("SAVE1"));
    ASSERT_EQ(slotFile.size(), 134840u);
    EXPECT_EQ(slotFile[kMcgSaveLevelOffset], 0xFF);
    for (int i = 0; i < kMcgSaveSetFiles; i++) EXPECT_TRUE(fs::exists(setFile(aGameDataFilenames[i]))) << i;
}

// The set goes file by file in its order, then the directory; a deletion
// that fails stops it there.
TEST_F(McgCardTest, DeletingTheSet) {
    const struct {
        const char* missing;  // removed before the command
        u32 success;
        int gone;  // files of the deletion order gone afterwards
    } cases[] = {{nullptr, 1, kMcgSaveSetFiles}, {"UNL1", 0, 9}};
    for (const auto& c : cases) {
        padtest::resetHost("mcgame");
        mcgCommandResult r{};
        std::vector<int> counts;  // files left after each poll
        ASSERT_EQ(onConsole([&] {
                      ASSERT_TRUE(create());
                      if (c.missing) fs::remove(setFile(c.missing));
                      ASSERT_TRUE(mcgDeleteGameDataNB(0));
                      for (int polls = 0; polls < 10000 && !mcgGetStatus(r); polls++) {
                          int n = 0;
                          for (int i = 0; i < kMcgSaveSetFiles; i++) n += fs::exists(setFile(aGameDataFilenames[i]));
                          if (counts.empty() || counts.back() != n) counts.push_back(n);
                          // Only the files before the current one in the order are gone.
                          for (int i = 0; i < kMcgSaveSetFiles - n && !c.missing; i++)
                              EXPECT_FALSE(fs::exists(setFile(aGameDataFilenames[i]))) << i;
                      }
                  }),
                  0);
        EXPECT_EQ(r.command, kMcgCommandDeleteGameData);
        EXPECT_EQ(r.success, c.success);
        for (int i = 0; i < kMcgSaveSetFiles; i++)
            EXPECT_EQ(fs::exists(setFile(aGameDataFilenames[i])), i >= c.gone && (!c.missing || i != 9)) << i;
        EXPECT_EQ(fs::exists(setFolder()), c.success == 0);
    }
}

// A slot or unlocked-items file of the wrong size fails the load before the
// game is touched, and the temp buffer is free again.
TEST_F(McgCardTest, AWrongSizedFileFailsTheLoadUntouched) {
    const struct {
        const char* what;
        const char* file;
        size_t size;
    } cases[] = {{"short slot file", "SAVE1", 134839}, {"long slot file", "SAVE1", 134841},
                 {"short unlocked items", "UNL1", 1023}, {"missing slot file", "SAVE1", 0}};
    for (const auto& c : cases) {
        padtest::resetHost("mcgame");
        mcgCommandResult r{};
        u32 seconds = 0;
        bool locked = true;
        ASSERT_EQ(onConsole([&] {
                      ASSERT_TRUE(create());
                      std::vector<u8> slot(134840, 0);
                      slot[52] = 0xD2;  // the game time a load would take
                      putFile(setFile("SAVE1"), slot);
                      if (c.size)
                          putFile(setFile(c.file), std::vector<u8>(c.size, 0));
                      else
                          fs::remove(setFile(c.file));
                      Game::gameSeconds = 77;
                      ASSERT_TRUE(mcgLoadGameNB(0, 1, false));
                      r = finish();
                      seconds = Game::gameSeconds;
                      locked = memIsTempBufferLocked();
                  }),
                  0)
            << c.what;
        EXPECT_EQ(r.command, kMcgCommandLoadGame) << c.what;
        EXPECT_EQ(r.success, 0u) << c.what;
        EXPECT_EQ(seconds, 77u) << c.what;
        EXPECT_FALSE(locked) << c.what;
    }
}

// What the title shows of slot 0 after a save that did not end well, and
// what its load gives: the summary's game time, and the game time the load
// set (0 when the load refused the slot).
struct AfterSave {
    u32 shown = 0;
    bool loaded = false, checked = false;
    u32 seconds = 0, unlocks = 0;
    std::string said;
};

AfterSave titleAndLoad() {
    AfterSave a;
    systest::TerminalCapture terminal;
    EXPECT_EQ(McgCardTest::onConsole([&] {
                  mcgCommandResult r{};
                  EXPECT_TRUE(mcgLoadSummaryDataNB(0));
                  EXPECT_EQ(finish().success, 1u);
                  a.shown = mcgGetSummaryData(0)->gameSeconds;
                  a.checked = mcgCheckSlotOnCard(0, 0);
                  Game::gameSeconds = 0;
                  EXPECT_TRUE(mcgLoadGameNB(0, 0, false));
                  r = finish();
                  a.loaded = r.success == 1;
                  a.seconds = Game::gameSeconds;
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
    a.said = terminal.text();
    // The unlocked items the slot's load merges (word 0: the unlocked codes).
    const std::vector<u8> unl = fileBytes(setFile("UNL0"));
    if (unl.size() == kMcgUnlockedItemsSize) std::memcpy(&a.unlocks, unl.data(), sizeof a.unlocks);
    return a;
}

// Game A (100 s, one code unlocked) saved whole in the ruins, then game B
// (200 s, a second code unlocked) saved into the same slot.
constexpr u32 kUnlocksA = 0x1, kUnlocksB = 0x3;
void saveGameA() {
    ASSERT_EQ(McgCardTest::onConsole([&] {
                  ASSERT_TRUE(McgCardTest::create());
                  game.levelManager.level = kLevelRuins;
                  Game::gameSeconds = 100;
                  Game::fPlayer1SecretCodeFlags0 = kUnlocksA;
                  ASSERT_TRUE(mcgSaveGameNB(0, 0, false, false, true));
                  ASSERT_EQ(finish().success, 1u);
              }),
              0);
}
u32 saveGameB() {
    u32 success = 9;
    EXPECT_EQ(McgCardTest::onConsole([&] {
                  game.levelManager.level = kLevelRuins;
                  Game::gameSeconds = 200;
                  Game::fPlayer1SecretCodeFlags0 = kUnlocksB;
                  EXPECT_TRUE(mcgSaveGameNB(0, 0, false, false, true));
                  success = finish().success;
              }),
              0);
    return success;
}

// A save writes the unlocked items, then the slot file, then the slot's
// summary in the main file, its last write: a save that fails at one of its
// writes, or a program stopped in the middle of one, leaves the title showing
// one game that its load gives whole (the old game, its unlocks perhaps the
// new ones, which only add; or the new game with its own), or a slot the load
// refuses as damaged, naming the slot file. Never a summary of one game over
// the slot file of another, nor a new game with the old unlocks.
TEST_F(McgCardTest, ASaveCutShortLeavesOneGameOrARefusedSlot) {
    const struct {
        const char* file;
        bool kill;      // the program stops in the middle of the write (else the write fails)
        u32 game;       // the game the title shows and the load gives (0: the load refuses the slot)
        u32 unlocks;    // the unlocks the load gives
    } cases[] = {
        {nullptr, false, 200, kUnlocksB},
        {"UNL0", false, 100, kUnlocksA}, {"SAVE0", false, 100, kUnlocksB}, {productId, false, 0, 0},
        {"UNL0", true, 100, kUnlocksA},  {"SAVE0", true, 100, kUnlocksB},  {productId, true, 0, 0},
    };
    const u32 savedUnlocks = Game::fPlayer1SecretCodeFlags0;
    const eLevel savedLevel = game.levelManager.level;
    for (const auto& c : cases) {
        const std::string what = std::string(c.file ? c.file : "no fault") + (c.kill ? " (stopped)" : " (failed)");
        padtest::resetHost("mcgame");
        saveGameA();
        host::McFaults f;
        if (c.kill) {
            f.killWriteFile = c.file;
            f.killAfterWriteBytes = 10;
        } else {
            f.failWriteFile = c.file;
        }
        host::mcSetFaults(0, f);
        if (c.kill) {
            // The stop in the middle of a write ends the program (exit 3): in
            // a child process, whose leftovers this one does not share.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) ::_exit(McgCardTest::onConsole([] {
                game.levelManager.level = kLevelRuins;
                Game::gameSeconds = 200;
                Game::fPlayer1SecretCodeFlags0 = kUnlocksB;
                if (mcgSaveGameNB(0, 0, false, false, true)) finish();
            }));
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << what;
            EXPECT_EQ(WEXITSTATUS(status), 3) << what << ": the host card's stop in the middle of a write";
        } else {
            EXPECT_EQ(saveGameB(), c.file ? 0u : 1u) << what;
        }
        host::mcClearFaults();
        const AfterSave a = titleAndLoad();
        EXPECT_EQ(a.loaded, c.game != 0) << what << ": " << a.said;
        EXPECT_EQ(a.checked, c.game != 0) << what;
        if (c.game) {
            EXPECT_EQ(a.shown, c.game) << what;
            EXPECT_EQ(a.seconds, c.game) << what << ": the load gave another game than the title shows";
            EXPECT_EQ(a.unlocks, c.unlocks) << what;
        } else {
            EXPECT_EQ(a.seconds, 0u) << what;
            EXPECT_NE(a.said.find("mcgGetStatus-BEQTMS-40872/SAVE0 is damaged: it is not the game its summary names"),
                      std::string::npos)
                << what << ": " << a.said;
        }
    }
    game.levelManager.level = savedLevel;
    Game::fPlayer1SecretCodeFlags0 = savedUnlocks;
}

// A save set whose main file is damaged (cut short, padded with zeros past
// its size, or missing, as a first save stopped while the set was made
// leaves it), with games in slots A and C and slot B's slot file cut short:
// the summary load fails and tells the main file damaged; the set-up names
// it in one line and makes it afresh, listing A and C again from their files
// (B stays empty, its files untouched); slot C loads its game, and a save
// into A leaves C's files as they were.
TEST_F(McgCardTest, AFreshMainFileListsTheSlotsWhoseGamesAreWhole) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* line;
    } cases[] = {
        {"cut short", [](const std::string& p) { fs::resize_file(p, 100); },
         "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n"},
        {"padded to 4096 bytes", [](const std::string& p) { fs::resize_file(p, 4096); },
         "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it is longer than 272 bytes\n"},
        {"missing", [](const std::string& p) { fs::remove(p); },
         "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it is missing\n"},
    };
    const eLevel savedLevel = game.levelManager.level;
    for (const auto& c : cases) {
        padtest::resetHost("mcgame");
        struct Seen {
            bool damagedSeen = false, ready = false, damagedAfter = true;
            u32 used[3] = {9, 9, 9}, seconds[3] = {};
            u16 level[3] = {};
            bool loadedC = false, savedA = false, loadedCAgain = false;
            u32 secondsC = 0, secondsCAgain = 0;
        } seen;
        std::vector<u8> slotB, unlockedB, slotC, unlockedC;
        std::string said;
        ASSERT_EQ(onConsole([&] {
                      ASSERT_TRUE(create());
                      game.levelManager.level = kLevelRuins;
                      const auto save = [](int slot, u32 seconds) {
                          Game::gameSeconds = seconds;
                          ASSERT_TRUE(mcgSaveGameNB(0, slot, false, false, true));
                          ASSERT_EQ(finish().success, 1u);
                      };
                      save(0, 100);
                      save(2, 300);
                      fs::resize_file(setFile("SAVE1"), 1000);
                      slotB = fileBytes(setFile("SAVE1"));
                      unlockedB = fileBytes(setFile("UNL1"));
                      slotC = fileBytes(setFile("SAVE2"));
                      unlockedC = fileBytes(setFile("UNL2"));
                      c.damage(setFile(productId));
                      systest::TerminalCapture terminal;
                      ASSERT_TRUE(mcgLoadSummaryDataNB(0));
                      EXPECT_EQ(finish().success, 0u);
                      seen.damagedSeen = mcgMainFileDamaged();
                      mcgCommandResult r{};
                      seen.ready = mcgMakeSaveSetReady(0, r);
                      said = terminal.text();
                      ASSERT_TRUE(mcgLoadSummaryDataNB(0));
                      ASSERT_EQ(finish().success, 1u);
                      seen.damagedAfter = mcgMainFileDamaged();
                      for (int i = 0; i < 3; i++) {
                          seen.used[i] = mcgGetSummaryData(i)->used;
                          seen.level[i] = mcgGetSummaryData(i)->level;
                          seen.seconds[i] = mcgGetSummaryData(i)->gameSeconds;
                      }
                      Game::gameSeconds = 0;
                      ASSERT_TRUE(mcgLoadGameNB(0, 2, false));
                      seen.loadedC = finish().success == 1;
                      seen.secondsC = Game::gameSeconds;
                      Game::gameSeconds = 500;
                      ASSERT_TRUE(mcgSaveGameNB(0, 0, false, false, true));
                      seen.savedA = finish().success == 1;
                      Game::gameSeconds = 0;
                      ASSERT_TRUE(mcgLoadGameNB(0, 2, false));
                      seen.loadedCAgain = finish().success == 1;
                      seen.secondsCAgain = Game::gameSeconds;
                  }),
                  0)
            << c.what;
        EXPECT_TRUE(seen.damagedSeen) << c.what;
        EXPECT_TRUE(seen.ready) << c.what;
        const size_t at = said.find(c.line);
        EXPECT_NE(at, std::string::npos) << c.what << ": " << said;
        if (at != std::string::npos) {
            EXPECT_EQ(said.find(c.line, at + 1), std::string::npos) << c.what << ": named twice: " << said;
        }
        EXPECT_FALSE(seen.damagedAfter) << c.what;
        EXPECT_EQ(fileBytes(setFile(productId)).size(), 272u) << c.what;
        EXPECT_EQ(seen.used[0], 1u) << c.what << ": slot A is not listed again";
        EXPECT_EQ(seen.level[0], kLevelRuins) << c.what;
        EXPECT_EQ(seen.seconds[0], 100u) << c.what;
        EXPECT_EQ(seen.used[1], 0u) << c.what << ": slot B's cut-short game is listed";
        EXPECT_EQ(seen.used[2], 1u) << c.what << ": slot C is not listed again";
        EXPECT_EQ(seen.level[2], kLevelRuins) << c.what;
        EXPECT_EQ(seen.seconds[2], 300u) << c.what;
        EXPECT_TRUE(seen.loadedC) << c.what;
        EXPECT_EQ(seen.secondsC, 300u) << c.what;
        EXPECT_TRUE(seen.savedA) << c.what;
        EXPECT_TRUE(seen.loadedCAgain) << c.what;
        EXPECT_EQ(seen.secondsCAgain, 300u) << c.what;
        EXPECT_EQ(fileBytes(setFile("SAVE2")), slotC) << c.what << ": slot C's game was touched";
        EXPECT_EQ(fileBytes(setFile("UNL2")), unlockedC) << c.what << ": slot C's unlocks were touched";
        EXPECT_EQ(fileBytes(setFile("SAVE1")), slotB) << c.what << ": slot B's file was touched";
        EXPECT_EQ(fileBytes(setFile("UNL1")), unlockedB) << c.what << ": slot B's unlocks were touched";
    }
    game.levelManager.level = savedLevel;
}

// A slot whose files a load reads out of range: the load refuses it whole
// (the game is not touched) with one line naming the file and its fault,
// and the check the game flow makes before it loads a level refuses it too.
TEST_F(McgCardTest, ADamagedSaveIsRefusedNamingItsFile) {
    struct Set {
        GameSaveMainFile main;
        GameSaveBufferFile save;
        UnlockedItemsFile unl;
    };
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::function<void(Set&)> damage;
        const char* line;  // the line's start: the file, then the fault
    } cases[] = {
        {"sound", [](Set&) {}, nullptr},
        {"empty slot", [](Set& s) { s.main.slots[0].level = 0xFFFF; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: the slot is empty"},
        {"level 45", [](Set& s) { s.main.slots[0].level = s.save.level = 45; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its level is not on the disc"},
        {"a bit flipped in the summary's level", [](Set& s) { s.main.slots[0].level ^= 2; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its level is not on the disc"},
        {"a bit flipped in the slot's level", [](Set& s) { s.save.level ^= 1; }, "BEQTMS-40872/SAVE0 is damaged: it is not the game its summary names"},
        {"the summary's level 13 flipped to 5, a training yard", [](Set& s) { s.main.slots[0].level = 5; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: no game is saved in its level"},
        {"the summary's level 1, a level the disc holds without its sounds", [](Set& s) { s.main.slots[0].level = 1; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its level 1 is not the slot file's (13) and not whole on the disc (sounds/shell.bnk is missing)"},
        {"the summary's level 13 flipped to 29, a level the disc holds whole", [](Set& s) { s.main.slots[0].level = 29; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its level 29 is not the slot file's (13)"},
        {"the slot file's level 13 flipped to 5", [](Set& s) { s.save.level = 5; }, "BEQTMS-40872/SAVE0 is damaged: it is not the game its summary names"},
        {"outfit and idols 0x77", [](Set& s) { s.main.slots[0].outfitIdols = 0x77; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its outfit and idol byte is out of range"},
        {"seconds 0xFFFFFFFF", [](Set& s) { s.main.slots[0].gameSeconds = s.save.gameSeconds = 0xFFFFFFFFu; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its game time is out of range"},
        {"fog NaN", [=](Set& s) { s.main.slots[0].envState.fog.farDist = nan; }, "BEQTMS-40872/BEQTMS-40872 is damaged: slot 0: its environment state is out of range"},
        {"hit points NaN", [=](Set& s) { s.save.hitPoints = nan; }, "BEQTMS-40872/SAVE0 is damaged: the player's hit points are out of range"},
        {"hit points above the most", [](Set& s) { s.save.hitPoints = 31.0f; }, "BEQTMS-40872/SAVE0 is damaged: the player's hit points are out of range"},
        {"position NaN", [=](Set& s) { s.save.position[0] = nan; }, "BEQTMS-40872/SAVE0 is damaged: the player's position is out of range"},
        {"position 1e30", [](Set& s) { s.save.position[2] = 1e30f; }, "BEQTMS-40872/SAVE0 is damaged: the player's position is out of range"},
        {"facing inf", [=](Set& s) { s.save.angles[1] = inf; }, "BEQTMS-40872/SAVE0 is damaged: the player's facing is out of range"},
        {"weapon 9", [](Set& s) { s.save.weapon = 9; }, "BEQTMS-40872/SAVE0 is damaged: the weapon or move mode is out of range"},
        {"weapon status 200", [](Set& s) { s.save.weaponStatus[2] = 200; }, "BEQTMS-40872/SAVE0 is damaged: a weapon's state is out of range"},
        {"pickup 999", [](Set& s) { s.save.ravenPickupKind = 999; }, "BEQTMS-40872/SAVE0 is damaged: the raven's pickup is out of range"},
        {"600 enemies", [](Set& s) { s.save.enemyCount = 600; }, "BEQTMS-40872/SAVE0 is damaged: a table count is past its table"},
        {"an enemy at 1e30", [](Set& s) { s.save.enemyCount = 1; s.save.enemies[0].position[1] = 1e30f; }, "BEQTMS-40872/SAVE0 is damaged: an enemy entry is out of range"},
        {"challenge id 200", [](Set& s) { s.save.challengeCount = 1; s.save.challenges[0].id = 200; }, "BEQTMS-40872/SAVE0 is damaged: a challenge entry is out of range"},
        {"next hint slot 40", [](Set& s) { s.save.nextMessageSlot = 40; }, "BEQTMS-40872/SAVE0 is damaged: the hint count is out of range"},
        {"volume 5000", [](Set& s) { s.save.musicVolume = 5000; }, "BEQTMS-40872/SAVE0 is damaged: a setting is out of range"},
        {"arena best NaN", [=](Set& s) { s.unl.arenaBestTimes[3] = nan; }, "BEQTMS-40872/UNL0 is damaged: an arena best time is out of range"},
        {"story bits in the unlocked items", [](Set& s) { s.unl.storyFlagsHigh = 1; }, "BEQTMS-40872/UNL0 is damaged: its story flags hold more than the idols"},
    };
    for (const auto& c : cases) {
        padtest::resetHost("mcgame");
        mcgCommandResult r{};
        u32 seconds = 0;
        bool checked = false;
        systest::TerminalCapture terminal;
        ASSERT_EQ(onConsole([&] {
                      ASSERT_TRUE(create());
                      auto set = std::make_unique<Set>();  // too large for the stack
                      mcgInitMainFile(set->main);
                      mcgInitSaveBuffer(set->save);
                      mcgInitUnlockedItemsFile(set->unl);
                      GameSaveBufferSummary& sum = set->main.slots[0];
                      sum.level = set->save.level = kLevelRuins;
                      sum.gameSeconds = set->save.gameSeconds = 300;
                      sum.envState.focalLength = 400.0f;
                      sum.envState.fog.nearDist = 120.0f;
                      sum.envState.fog.farDist = 130.0f;
                      set->save.maxHitPoints = 30.0f;
                      set->save.hitPoints = 20.0f;
                      set->save.perchWaypos = kMcgNoPerch;
                      set->save.recentInnLevel = kLevelNone;
                      for (u8& w : set->save.weaponStatus) w = kWeaponNotOwned;
                      for (float& t : set->unl.arenaBestTimes) t = 6000.0f;
                      c.damage(*set);
                      auto bytes = [](const auto& f) {
                          const u8* p = reinterpret_cast<const u8*>(&f);
                          return std::vector<u8>(p, p + sizeof f);
                      };
                      putFile(setFile(productId), bytes(set->main));
                      putFile(setFile("SAVE0"), bytes(set->save));
                      putFile(setFile("UNL0"), bytes(set->unl));
                      checked = mcgCheckSlotOnCard(0, 0);
                      Game::gameSeconds = 77;
                      ASSERT_TRUE(mcgLoadGameNB(0, 0, false));
                      r = finish();
                      seconds = Game::gameSeconds;
                  }),
                  0)
            << c.what;
        const std::string said = terminal.text();
        EXPECT_EQ(r.success, c.line ? 0u : 1u) << c.what;
        EXPECT_EQ(checked, !c.line) << c.what;
        EXPECT_EQ(seconds, c.line ? 77u : 300u) << c.what;
        if (!c.line) continue;
        // One line each: the flow's check and the load's.
        const std::string line = std::string("mcgGetStatus-") + c.line + "\n";
        const size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << c.what << ": " << said;
        if (at != std::string::npos) {
            EXPECT_NE(said.find(line, at + 1), std::string::npos) << c.what << ": " << said;
        }
    }
}

// Creation, slot deletion and formatting look at every result.
TEST_F(McgCardTest, FailedOperationsFailTheCommand) {
    const struct {
        const char* what;
        std::function<bool()> start;
        std::function<void()> fault;  // between the start and the polls
    } cases[] = {
        {"create on a full card", [] { return mcgCreateGameDataNB(0); },
         [] {
             host::McFaults f;
             f.full = true;
             host::mcSetFaults(0, f);
         }},
        {"create with a failing unlocked-items write", [] { return mcgCreateGameDataNB(0); },
         [] {
             host::McFaults f;
             f.failWriteFile = "UNL2";
             host::mcSetFaults(0, f);
         }},
        {"format of a card pulled out", [] { return mcgFormatNB(0); },
         [] {
             host::McFaults f;
             f.noCard = true;
             host::mcSetFaults(0, f);
         }},
    };
    for (const auto& c : cases) {
        padtest::resetHost("mcgame");
        mcgCommandResult r{};
        bool started = false;
        ASSERT_EQ(onConsole([&] {
                      started = c.start();
                      c.fault();
                      r = finish();
                      host::mcClearFaults();
                  }),
                  0)
            << c.what;
        EXPECT_TRUE(started) << c.what;
        EXPECT_EQ(r.success, 0u) << c.what;
    }
    // A slot deletion whose slot-file write fails.
    padtest::resetHost("mcgame");
    mcgCommandResult r{};
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(create());
                  host::McFaults f;
                  f.failWriteFile = "SAVE2";
                  host::mcSetFaults(0, f);
                  ASSERT_TRUE(mcgDeleteGameNB(0, 2));
                  r = finish();
                  host::mcClearFaults();
              }),
              0);
    EXPECT_EQ(r.command, kMcgCommandDeleteGame);
    EXPECT_EQ(r.success, 0u);
}

// While one command runs, every starter refuses; afterwards they start again.
TEST_F(McgCardTest, StartersRefuseWhileACommandRuns) {
    std::vector<bool> refused;
    bool later = false;
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(mcgGetCardInfoNB(0));
                  const std::vector<std::function<bool()>> starters = {
                      [] { return mcgGetCardInfoNB(0); },           [] { return mcgFormatNB(0); },
                      [] { return mcgGameDataExistsNB(0); },        [] { return mcgCreateGameDataNB(0); },
                      [] { return mcgDeleteGameDataNB(0); },        [] { return mcgLoadSummaryDataNB(0); },
                      [] { return mcgSaveGameNB(0, 0, 0, 0, 1); }, [] { return mcgLoadGameNB(0, 0, false); },
                      [] { return mcgDeleteGameNB(0, 0); }};
                  for (const auto& s : starters) refused.push_back(!s());
                  EXPECT_FALSE(memIsTempBufferLocked());
                  const mcgCommandResult info = finish();
                  EXPECT_EQ(info.command, kMcgCommandCardInfo);
                  EXPECT_EQ(info.cardInfo.cardType, PLT_MC_TYPE_CARD);
                  later = mcgGameDataExistsNB(0);
                  EXPECT_EQ(finish().success, 0u);  // no save set yet
              }),
              0);
    EXPECT_EQ(refused, std::vector<bool>(9, true));
    EXPECT_TRUE(later);
}

// The temp buffer held by another owner (the level's opening picture while
// it fades): a save, a summary load and the save set's creation fail as a
// refused card operation does, loads and deletions are refused at the start,
// and the owner keeps the buffer; the game does not stop on the double claim.
TEST_F(McgCardTest, CommandsNeedingTheTempBufferFailWhileAnotherOwnerHoldsIt) {
    std::vector<std::pair<const char*, u32>> failed;
    std::vector<bool> refused;
    bool stillHeld = true, savedAfter = false;
    ASSERT_EQ(onConsole([&] {
                  ASSERT_TRUE(create());
                  memLockTempBuffer();
                  const std::pair<const char*, std::function<bool()>> commands[] = {
                      {"save", [] { return mcgSaveGameNB(0, 0, false, false, true); }},
                      {"summary load", [] { return mcgLoadSummaryDataNB(0); }},
                      {"create", [] { return mcgDeleteGameDataNB(0) && finish().success == 1 &&
                                             mcgCreateGameDataNB(0); }},
                  };
                  for (const auto& c : commands) {
                      EXPECT_TRUE(c.second()) << c.first;
                      failed.push_back({c.first, finish().success});
                      stillHeld = stillHeld && memIsTempBufferLocked();
                  }
                  refused = {!mcgLoadGameNB(0, 0, false), !mcgDeleteGameNB(0, 0)};
                  stillHeld = stillHeld && memIsTempBufferLocked();
                  memUnlockTempBuffer();
                  ASSERT_TRUE(create());
                  ASSERT_TRUE(mcgSaveGameNB(0, 0, false, false, true));
                  savedAfter = finish().success == 1;
              }),
              0);
    for (const auto& f : failed) EXPECT_EQ(f.second, 0u) << f.first;
    EXPECT_EQ(refused, std::vector<bool>(2, true));
    EXPECT_TRUE(stillHeld) << "the owner keeps the buffer";
    EXPECT_TRUE(savedAfter) << "once the owner lets it go";
}

// A card of another kind: the card information tells its kind, and the save
// set is not deleted from it.
TEST_F(McgCardTest, AForeignCard) {
    EXPECT_STREQ(host::mcCardKindName(PLT_MC_TYPE_CARD), "game card");
    EXPECT_STREQ(host::mcCardKindName(PLT_MC_TYPE_FOREIGN_A), "foreign card A");
    EXPECT_STREQ(host::mcCardKindName(PLT_MC_TYPE_FOREIGN_B), "foreign card B");
    mcgCommandResult info{}, deleted{};
    ASSERT_EQ(onConsole([&] {
                  host::McFaults f;
                  f.cardType = PLT_MC_TYPE_FOREIGN_B;
                  host::mcSetFaults(0, f);
                  ASSERT_TRUE(mcgGetCardInfoNB(0));
                  info = finish();
                  ASSERT_TRUE(mcgDeleteGameDataNB(0));
                  deleted = finish();
              }),
              0);
    EXPECT_EQ(info.success, 1u);
    EXPECT_EQ(info.cardInfo.cardType, PLT_MC_TYPE_FOREIGN_B);
    EXPECT_EQ(deleted.command, kMcgCommandDeleteGameData);
    EXPECT_EQ(deleted.success, 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
