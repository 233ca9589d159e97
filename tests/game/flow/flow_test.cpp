// The game flow on the console: the play-mode choice from held buttons, runs
// of levels with the frame loop and the tear-down after each (no heap block
// left behind), the outer loop's level rules, the movies after a level, the
// demo time-outs and the frame-time arithmetic.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "support/program_start.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_animcmds.h"
#include "game/flow/exit_fixture.h"
#include "game/heap_count.h"
#include "game/flow/picture_fixture.h"
#include "fixtures/disc_writer.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_icons.h"
#include "fixtures/demo_level.h"
#include "host/gs.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/script_writer.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/pss_writer.h"
#include "fixtures/save_writer.h"
#include "host/iop.h"
#include "eng/engUtil.h"
#include "char/chrHier.h"
#include "char/chrRecycler.h"
#include "char/engObj3D.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/extras.h"
#include "tSystem/memGrabAndHold.h"
#include "flow/loadind.h"
#include "script/frontend.h"
#include "shell/mcgame_poll.h"
#include "shell/mcgame_save.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {


namespace {

TEST(FrameTimeTest, ClampedAndScaled) {
    const float k = 1.0018088f;
    struct Case {
        float raw, scale, expected;
    } cases[] = {
        {0.02f, 1.0f, 0.02f * k}, {0.05f, 1.0f, 0.05f * k}, {0.1f, 1.0f, 0.05f * k}, {1.0f, 2.0f, 0.05f * k * 2.0f},
        {0.04f, 0.5f, 0.04f * k * 0.5f}, {0.02f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(game_scaleFrameTime(c.raw, c.scale), c.expected) << c.raw << " " << c.scale;
}

TEST(FrameTimeTest, PlayTimeoutLevelsAndSingleStepArm) {
    std::set<int> timed;
    for (int l = 0; l <= 40; l++)
        if (game_playTimeoutApplies(eLevel(l))) timed.insert(l);
    EXPECT_EQ(timed, (std::set<int>{2, 7, 13}));
    // The armed frame wraps like the frame counter.
    struct Case {
        u32 frame, armed;
    } cases[] = {{0, 1}, {253, 254}, {254, 255}, {255, 0}};
    for (const Case& c : cases) EXPECT_EQ(game_singleStepArm(c.frame), c.armed) << c.frame;
}

// ---- levels on the console ----------------------------------------------------

// What a test level does: after `frames` frames it ends with a next level,
// exit flags and the return-to-shell request.
// A `next` of kGameChoice leaves the next level to the game's own exit; a
// `command` is a script command line the level's script runs as the level
// starts (the player's choice on a menu).
constexpr int kGameChoice = -1;
struct LevelPlan {
    int next;
    u16 flags = 0;
    bool toShell = false;
    int frames = 3;
    const char* command = nullptr;
};

struct LevelRun {
    std::vector<LevelPlan> plans;
    size_t index = 0;
    int frame = 0;
    std::vector<int> levels;      // the level of each run, in order
    std::vector<long> liveBlocks;  // heap blocks alive at each level's first frame
    std::vector<u32> levelUpdates;
    std::vector<u32> poolItemsAtStart;  // object-pool items in use at each level's first frame
    std::vector<int> previousLevels;    // the level manager's previous level at each level's first frame
    int patronFrames = 0;               // frames on which the inn's patron stood in the level
    int patronFramesUnderPicture = 0;   // those while the opening picture held the temp buffer
};
LevelRun gRun;

// Runs one script command line ("Word,field,...") through the script
// language's command table.
void runScriptCommand(const char* text) {
    char line[96];
    std::snprintf(line, sizeof line, "%s", text);
    char word[32];
    fe_get_field(line, 0, word, sizeof word);
    const feCommand* c = game.frontendManager.findCommand(word);
    ASSERT_NE(c, nullptr) << word;
    bool stop = false;
    c->handler(0, line, nullptr, game.frontendManager.variables, stop);
}

void levelFrame() {
    LevelRun& r = gRun;
    if (exittest::exitPending()) return;
    if (findInnChar(eObjId(fixtures::kDemoPatronKind))) {
        r.patronFrames++;
        r.patronFramesUnderPicture += memIsTempBufferLocked() ? 1 : 0;
    }
    if (++r.frame == 1) {
        r.levels.push_back(game.levelManager.level);
        r.liveBlocks.push_back(heapcount::liveBlocks());
        r.poolItemsAtStart.push_back(game.objManager.itemsInUse());
        r.previousLevels.push_back(game.levelManager.previousLevel);
        if (r.index < r.plans.size() && r.plans[r.index].command) runScriptCommand(r.plans[r.index].command);
    }
    if (r.index >= r.plans.size()) {
        // Out of plan: back to the shell.
        game.returnToShell = 1;
        game.exitLevel(1);
        game.levelManager.nextLevel = kLevelNone;
        return;
    }
    const LevelPlan& p = r.plans[r.index];
    if (r.frame < p.frames) return;
    r.levelUpdates.push_back(game.levelManager.updates);
    game.exitFlags |= p.flags;
    game.returnToShell = p.toShell;
    game.exitLevel(1);
    // The plan's level, in place of the story order's.
    if (p.next != kGameChoice) game.levelManager.nextLevel = eLevel(p.next);
    r.index++;
    r.frame = 0;
}

// The demo level's environment in every level directory (the levels load it),
// and the reflection map every level makes and the fonts every level loads.
// `own` files are added; a script among them takes the place of the plain one
// of its name.
std::vector<fixtures::WadFile> withEnvironments(std::vector<fixtures::WadFile> files,
                                                const std::vector<fixtures::WadFile>& own = {}) {
    files.push_back({"characters/refmap.at", fixtures::demoReflectionMap()});
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    std::set<std::string> dirs(std::begin(fixtures::kLevelEnvironmentDirectories),
                               std::end(fixtures::kLevelEnvironmentDirectories));
    for (const std::string& d : dirs)
        for (fixtures::WadFile& f : fixtures::demoLevelWadFiles(d)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::levelScriptFiles()) {
        bool replaced = false;
        for (const fixtures::WadFile& o : own) replaced |= o.name == f.name;
        if (!replaced) files.push_back(std::move(f));
    }
    files.insert(files.end(), own.begin(), own.end());
    return files;
}

// A data WAD with the tuning table and the start files of the ruins and the
// sage's level, and the `own` files (see withEnvironments).
std::vector<u8> gameWad(const std::vector<fixtures::WadFile>& own = {}) {
    fixtures::Lvl0 ruins;
    ruins.fogNear = 80.0f;
    ruins.fogFar = 260.0f;
    fixtures::Lvl0 sage;
    sage.fogNear = sage.fogFar = 0.0f;
    std::vector<fixtures::WadFile> files =
        withEnvironments({{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())},
                          {"game/ruins.lvl", fixtures::lvl0Bytes(ruins)},
                          {"game/sage.lvl", fixtures::lvl0Bytes(sage)}},
                         own);
    picturetest::addLoadingScreen(files);
    // The slide shown when a demo segment ends.
    picturetest::addPicture(files, "demo/OLVA_EN/end0", fixtures::rgba(20, 60, 20));
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles()) files.push_back(std::move(f));
    // The ruins' birds are made as the level starts.
    for (fixtures::WadFile& f : fixtures::demoBirdWadFiles()) files.push_back(std::move(f));
    // The patron the second inn places, which that inn loads before it starts.
    for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles())
        if (f.name.rfind("characters\\patronb\\", 0) == 0) files.push_back(std::move(f));
    return filetest::wadOf(files);
}

// Movie 13 on the test disc: a few small pictures and a short tone.
std::vector<u8> shortMovie() {
    static std::vector<u8> bytes;
    if (bytes.empty()) {
        fixtures::PssMovie m;
        m.width = 64;
        m.height = 48;
        m.frames = 6;
        m.gop = 6;
        fixtures::PssAudioTrack t;
        t.body = fixtures::pssToneSweep(48000, 0.4, 300.0, 600.0, 6000);
        m.tracks.push_back(t);
        std::string error;
        fixtures::writePss(m, &bytes, &error);
    }
    return bytes;
}

struct FlowTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = padtest::resetHost("flow");
        engtest::mountDisc(gameWad(), {{"VORUNDL\\MOVIES\\TRI_C.PSS", shortMovie()}});
        gRun = LevelRun{};
        gLevelFrameHook = levelFrame;
        s_playMode = kPlayModeFinal;
        gDemoData.inactivityTimeout = 60;
        gDemoData.gameplayTimeout = 960;
        Game::gameSeconds = 0;
        game.levelManager.startInfo = LevelStartInfo();
        game.loadFromCard = 0;
        MovieManager::movieSeenFlags = 0;
        skipPreLevelMovie = 0;
    }
    void TearDown() override {
        host::gsSetDrawing(true);  // a test that reads no pixels may have turned drawing off
        gLevelFrameHook = nullptr;
        s_playMode = kPlayModeDebug;
        gDemoData.gameplayTimeout = 960;
        engtest::mountDisc();
        padtest::resetHost("flow");
    }

    // Runs `fn` with the engine (and the system layer under it) created.
    int onConsole(const std::function<void()>& fn) {
        // A demo end stops the program with the end slide's sound manager
        // still set up, its stream manager in that run's level memory; a new
        // program starts without one (else the stale manager's updates write
        // into the next run's level memory).
        game.soundManager.initialised = 0;
        game.soundManager.streams = nullptr;
        forgetFontsOfAnEndedRun();
        return engtest::run([&] {
            engtest::createFromDemoWad();
            engAntiAliasOn(1);  // the game's 512-wide frame, as its start-up sets it
            fn();
        });
    }
};

// Several levels in a row, each torn down after it: every level starts with
// the same number of live heap blocks, and the run returns to the shell only
// when asked.
TEST_F(FlowTest, LevelsInARowLeaveNoHeapBlocks) {
    int levelsRun = 0, warmUpLevels = 0;
    u64 seenAfterWarmUp = 0;
    // It looks at the heap and the flow, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    ASSERT_EQ(onConsole([&] {
                  // A first pass through level 13 and its movie: the console's
                  // own buffers (the SIF's DMA records, the DMA channels' data)
                  // take the size they keep on their first use.
                  gRun.plans = {{40}, {40, 0, true}};
                  warmUpLevels = runLevels(kLevelRuins);
                  seenAfterWarmUp = MovieManager::movieSeenFlags;
                  MovieManager::movieSeenFlags = 0;
                  gRun = LevelRun{};
                  gRun.plans = {{16}, {2}, {13}, {7}, {40}, {20, 0, false, 10}, {40, 0, true}};
                  // The record's own storage is taken before the first level.
                  gRun.levels.reserve(16);
                  gRun.liveBlocks.reserve(16);
                  gRun.levelUpdates.reserve(16);
                  gRun.poolItemsAtStart.reserve(16);
                  gRun.previousLevels.reserve(16);
                  levelsRun = runLevels(kLevelRuins);
              }),
              0);
    host::gsSetDrawing(true);
    EXPECT_EQ(warmUpLevels, 2);
    EXPECT_EQ(seenAfterWarmUp, u64{1} << 13) << "movie 13 played after the first level 13";
    // 40 without the shell request starts level 13 again; movie 13 plays
    // after each level 13 but the last, which ends in the shell.
    EXPECT_EQ(gRun.levels, (std::vector<int>{13, 16, 2, 13, 7, 13, 20}));
    EXPECT_EQ(levelsRun, 7);
    ASSERT_EQ(gRun.liveBlocks.size(), 7u);
    for (size_t i = 1; i < gRun.liveBlocks.size(); i++)
        EXPECT_EQ(gRun.liveBlocks[i], gRun.liveBlocks[0]) << "before level " << i;
    EXPECT_EQ(game_leakedHeapBlocks(), 0);
    // Each level starts with its own objects (the player and his load
    // record at least) and leaves every object pool empty.
    for (size_t i = 0; i < gRun.poolItemsAtStart.size(); i++) EXPECT_GE(gRun.poolItemsAtStart[i], 2u) << i;
    EXPECT_EQ(game.objManager.itemsInUse(), 0u);
    EXPECT_EQ(MovieManager::movieSeenFlags, u64{1} << 13) << "movie 13 played in the counted run";
    // The frame loop ran the level update every frame.
    EXPECT_EQ(gRun.levelUpdates[0], 3u);
    EXPECT_EQ(gRun.levelUpdates[5], 10u);
    // The tuning table and the start file came from the disc.
    EXPECT_EQ(game_tune.getData(506), 0.25f);
}

TEST_F(FlowTest, StartFileAndFogOfTheLevel) {
    // It looks at the fog settings, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    gRun.plans = {{40, 0, true}};
    ASSERT_EQ(onConsole([&] { runLevels(kLevelRuins); }), 0);
    EXPECT_EQ(game.levelManager.startInfo.envState.fog.nearDist, 80.0f);
    EXPECT_EQ(game.fog[0], 80);
    EXPECT_EQ(game.fog[1], 260);

    // The sage's file has no fog: the scene takes 120 and 130.
    gRun = LevelRun{};
    gRun.plans = {{40, 0, true}};
    game.levelManager.startInfo = LevelStartInfo();
    ASSERT_EQ(onConsole([&] { runLevels(kLevelSage); }), 0);
    EXPECT_EQ(gRun.levels, (std::vector<int>{1}));
    EXPECT_EQ(game.fog[0], 120);
    EXPECT_EQ(game.fog[1], 130);
}

// The post-level movie follows level 13 only; any of the exit flags 0x10,
// 0x20, 0x80, 0x100, 0x200 or a return to the shell suppresses it, and a
// restart exit also skips the next level's pre-level movie.
TEST_F(FlowTest, PostLevelMovieAndRestartExit) {
    struct Case {
        int level;
        u16 flags;
        bool toShell;
        int movie;
        u8 skipNext;
    } cases[] = {
        {13, 0, false, 13, 0},    {13, 0x200, false, -1, 1}, {13, 0x10, false, -1, 0}, {13, 0x20, false, -1, 0},
        {13, 0x80, false, -1, 0}, {13, 0x100, false, -1, 0}, {13, 0, true, -1, 0},     {16, 0, false, -1, 0},
        {16, 0x200, false, -1, 1},
    };
    // It looks at the flow, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    for (const Case& c : cases) {
        gRun = LevelRun{};
        gRun.plans = {{40, c.flags, c.toShell}};
        MovieManager::movieSeenFlags = 0;
        skipPreLevelMovie = 0;
        eLevel next = kLevelGrid;
        ASSERT_EQ(onConsole([&] { next = doLevel(eLevel(c.level), kLevelNone); }), 0);
        EXPECT_EQ(next, kLevelNone);
        // Movie 13 plays through (and counts as seen) after level 13's exit only.
        EXPECT_EQ(game.movieManager.movieSeen(13), c.movie == 13) << c.level << " " << c.flags;
        EXPECT_EQ(skipPreLevelMovie, c.skipNext) << c.level << " " << c.flags;
    }
}

// The second inn opens on its picture, which holds the temp buffer while it
// shows; the patron it places comes from the file it loaded before it
// started, so nothing is read while the picture holds the buffer.
TEST_F(FlowTest, TheInnOpensOnItsPictureWithThePatronItLoadedFirst) {
    host::gsSetDrawing(false);
    systest::TerminalCapture terminal;
    gRun.plans = {{kLevelNone, 0, true, 240}};
    ASSERT_EQ(onConsole([&] { runLevels(eLevel(fixtures::kDemoInnLevel)); }), 0) << terminal.text();
    EXPECT_EQ(gRun.levels, (std::vector<int>{fixtures::kDemoInnLevel}));
    EXPECT_GT(gRun.patronFramesUnderPicture, 0) << "the patron was not made while the picture showed";
    EXPECT_GT(gRun.patronFrames, gRun.patronFramesUnderPicture) << "the picture never let the buffer go";
    EXPECT_EQ(terminal.text().find("patronb\\simple.nim' not pre-loaded"), std::string::npos) << terminal.text();
}

// A replay chosen on the sage's level: the replayed level ends back on the
// sage's, and leaving the sage's level goes to the inn the player came from.
// Loading a level leaves the previous level as the last exit set it.
TEST_F(FlowTest, AReplayFromTheSageReturnsToTheInnHeCameFrom) {
    // It looks at the flow, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    game.levelManager.previousLevel = kLevelNone;
    Game::fLevelCheatActive = Game::fLevelCheatFromInn = 0;
    gRun.plans = {{kLevelInn1},
                  {kLevelSage},
                  {kGameChoice, 0, false, 3, "SetPlayerOverrideLevel,village"},
                  {kGameChoice, kExitScript},
                  {kGameChoice},
                  {kLevelNone, 0, true}};
    ASSERT_EQ(onConsole([&] { runLevels(kLevelRuins); }), 0);
    EXPECT_EQ(gRun.levels, (std::vector<int>{13, 7, 1, 16, 1, 7}));
    EXPECT_EQ(gRun.previousLevels, (std::vector<int>{40, 13, 7, 7, 7, 1}));
    EXPECT_EQ(Game::fLevelCheatActive, 0u);
}

// The last level won ends in the end-of-game screen. Its script asks for
// the save in the slot it chose: the finished game is saved to the card in
// slot 0 (made a save set there first), and the card's id is kept. A set
// whose main file is cut short is named in one line and its main file made
// afresh; slot A's files keep the game they held.
TEST_F(FlowTest, TheEndOfGameScreenSavesTheFinishedGame) {
    fixtures::ScriptWriter shell;
    shell.label("MAIN").label("SetupFrontEnd");
    fixtures::parkThread(shell);
    // It asks for the save and waits for the result (a few thousand passes
    // at most), then asks to leave.
    shell.label("EndOfGame").line("SetMemSlot 2").line("Set system_memcardsave,none").line("Set eogSaveRequest,1");
    shell.line("Set passes,0").label("Saving").line("Add passes,1").line("ifgt passes,3000,Leave");
    shell.line("ifeq system_memcardsave,none,Saving");
    shell.label("Leave").line("Set eogSaveRequest,0").line("Set eogExitRequest,1");
    fixtures::parkThread(shell);
    std::vector<fixtures::WadFile> own = {{"scripts\\shell.txt", shell.bytes()}};
    picturetest::addPicture(own, "load/ssnecroexam0", fixtures::rgba(40, 30, 60));
    picturetest::addPicture(own, "load/now", fixtures::rgba(10, 10, 10));
    for (fixtures::WadFile& f : fixtures::demoIconFiles()) own.push_back(std::move(f));
    const std::string damaged = "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: it cannot be read whole\n";
    const std::string set = host::mcFolder(0, 0) + "/BEQTMS-40872/";
    const auto cardFile = [&set](const std::string& name) {
        std::ifstream in(set + name, std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const bool cutShort : {false, true}) {
        const char* what = cutShort ? "a main file cut short" : "an empty card";
        padtest::resetHost("flow");
        std::vector<u8> slotA, unlockedA;
        if (cutShort) {
            fixtures::SaveMain main;
            main.slots[0].level = kLevelRuins;
            main.slots[0].seconds = 300;
            fixtures::SaveSlot slot;
            slot.gameSeconds = 300;
            fixtures::SaveUnlocked unlocked;
            unlocked.codeFlags0 = 0x5;
            ASSERT_TRUE(fixtures::saveWriteSet(host::mcFolder(0, 0), main, 0, slot, unlocked));
            std::filesystem::resize_file(set + "BEQTMS-40872", 100);
            slotA = cardFile("SAVE0");
            unlockedA = cardFile("UNL0");
        }
        engtest::mountDisc(gameWad(own));
        host::gsSetDrawing(false);
        const u64 flags = Game::sFlags;
        const u32 cardId = Game::save_game_card_id;
        Game::sFlags |= u64{1} << 41;  // the story's last level beaten
        Game::save_game_card_id = 0;
        gRun = LevelRun{};
        gRun.plans = {{kLevelNone}};
        game.returnToShell = 0;
        bool used = false, endOfGame = false, keptId = false;
        systest::TerminalCapture terminal;
        ASSERT_EQ(onConsole([&] {
                      EXPECT_EQ(runLevels(kLevelNecroExam), 1);
                      mcgCommandResult r{};
                      ASSERT_TRUE(mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r));
                      const mcgGameBufferSummary* saved = mcgGetSummaryData(2);
                      used = saved && saved->used;
                      endOfGame = saved && (saved->flags & kMcgEndOfGame);
                      keptId = Game::save_game_card_id != 0 &&
                               Game::save_game_card_id == mcgGetGlobalSummaryData()->cardId;
                  }),
                  0)
            << what;
        const std::string said = terminal.text();
        Game::sFlags = flags;
        Game::save_game_card_id = cardId;
        EXPECT_EQ(gRun.levels, (std::vector<int>{28})) << what;
        EXPECT_TRUE(used) << what;
        EXPECT_TRUE(endOfGame) << what;
        EXPECT_TRUE(keptId) << what;
        EXPECT_TRUE(game.returnToShell) << what;
        const size_t at = said.find(damaged);
        EXPECT_EQ(at != std::string::npos, cutShort) << what << ": " << said;
        if (!cutShort) continue;
        EXPECT_EQ(said.find(damaged, at + 1), std::string::npos) << what << ": named twice: " << said;
        EXPECT_EQ(cardFile("SAVE0"), slotA) << what << ": slot A's game was lost";
        EXPECT_EQ(cardFile("UNL0"), unlockedA) << what << ": slot A's unlocks were lost";
    }
}

// The play time-out ends levels 13, 7 and 2 only, and returns to the demo
// launcher (the program ends with code 0).
TEST_F(FlowTest, PlayTimeoutOnlyOnItsLevels) {
    struct Case {
        int level;
        bool timedOut;
    } cases[] = {{13, true}, {7, true}, {2, true}, {16, false}, {1, false}};
    // It looks at the flow and the slide's name, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    for (const Case& c : cases) {
        gRun = LevelRun{};
        gRun.plans = {{40, 0, true, 20}};
        gDemoData.gameplayTimeout = 0;
        bool returned = false;
        ASSERT_EQ(onConsole([&] {
                      doLevel(eLevel(c.level), kLevelNone);
                      returned = true;
                  }),
                  0);
        EXPECT_EQ(returned, !c.timedOut) << c.level;
        EXPECT_EQ(gRun.index, c.timedOut ? 0u : 1u) << c.level;
        // A timed-out segment ends on the demo's end slide in the language's folder.
        if (c.timedOut) {
            EXPECT_STREQ(gLoadIndicator.slideShow, "demo/OLVA_EN/end") << c.level;
        }
        gLoadIndicator.slideShow[0] = 0;
    }
}

// The tuning table from the data WAD, and the damaged tables it refuses: a
// table is 4096 bytes and every slot holds what its tuning page allows (a
// blank slot, 0, always). Nothing can be played without the table: a
// refused one stops the game with one line naming the file and its fault,
// as a missing or empty file does.
TEST_F(FlowTest, TuningFileFromTheWad) {
    auto with = [](unsigned slot, float value) {
        std::vector<fixtures::GameTuneEntry> entries = fixtures::gameTuneTable();
        std::erase_if(entries, [slot](const fixtures::GameTuneEntry& e) { return e.index == slot; });
        entries.push_back({slot, value, ""});
        return fixtures::gameTuneBytes(entries);
    };
    auto bitsAt = [](unsigned slot, u32 bits) {
        std::vector<u8> b = fixtures::gameTuneBytes(fixtures::gameTuneTable());
        std::memcpy(&b[4 * slot], &bits, 4);
        return b;
    };
    std::vector<u8> longer = fixtures::gameTuneBytes(fixtures::gameTuneTable());
    longer.resize(4100);
    struct Case {
        const char* what;
        std::vector<u8> file;  // empty: no file
        int rc;
        float e0, e2;
        const char* says;  // null: nothing said
    } cases[] = {
        {"ours", fixtures::gameTuneBytes(fixtures::gameTuneTable()), 0, 1.5f, 6.0f, nullptr},
        {"blank slots", fixtures::gameTuneBytes({{0, 1.5f, ""}, {2, 3.5f, ""}}), 0, 1.5f, 3.5f, nullptr},
        {"short", fixtures::gameTuneBytes({{0, 1.5f, ""}}, 8), 1, 42.0f, 42.0f, "(8 bytes, not 4096)"},
        {"one slot short", fixtures::gameTuneBytes(fixtures::gameTuneTable(), 4092), 1, 42.0f, 42.0f,
         "(4092 bytes, not 4096)"},
        {"longer", longer, 1, 42.0f, 42.0f, "(4100 bytes, not 4096)"},
        {"NaN", with(2, NAN), 1, 42.0f, 42.0f, "(slot 2 holds nan, outside 0 to 100)"},
        {"1e30", with(2, 1e30f), 1, 42.0f, 42.0f, "(slot 2 holds 1e+30, outside 0 to 100)"},
        {"-1e30 on a page of angles", with(473, -1e30f), 1, 42.0f, 42.0f, "(slot 473 holds -1e+30, outside -3.14 to 3.14)"},
        {"past its page's range", with(44, 2.0f), 1, 42.0f, 42.0f, "(slot 44 holds 2, outside 0 to 1)"},
        {"an infinite force feedback", with(601, INFINITY), 1, 42.0f, 42.0f, "(slot 601 holds inf, outside 0 to 5)"},
        {"a flare 65 segments long", bitsAt(452, 65), 1, 42.0f, 42.0f, "(slot 452 holds 65, outside 0 to 64)"},
        {"a colour of any bits", bitsAt(450, 0xFFFFFFFFu), 0, 1.5f, 6.0f, nullptr},
        {"a slot no page shows", with(111, 1e6f), 1, 42.0f, 42.0f, "(slot 111 holds 1e+06, outside -99999 to 99999)"},
        {"empty", {}, 1, 42.0f, 42.0f, "couldnt open file game\\gametune.dat"},
        {"none", {}, 1, 42.0f, 42.0f, "couldnt open file game\\gametune.dat"},
    };
    for (const Case& c : cases) {
        std::vector<fixtures::WadFile> files = {{"disc.txt", {'x'}}};
        if (!c.file.empty() || std::string(c.what) == "empty") files.push_back({"game\\gametune.dat", c.file});
        for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
        engtest::mountDisc(filetest::wadOf(files));
        systest::TerminalCapture terminal;
        bool loaded = false;
        for (unsigned i = 0; i < 1024; i++) game_tune.setData(i, 42.0f);
        EXPECT_EQ(onConsole([&] { loaded = game_tune.load(); }), c.rc) << c.what;
        EXPECT_EQ(loaded, c.rc == 0 && !c.says) << c.what;
        EXPECT_EQ(game_tune.getData(0), c.e0) << c.what;
        EXPECT_EQ(game_tune.getData(2), c.e2) << c.what;
        if (c.says) {
            EXPECT_NE(terminal.text().find(c.says), std::string::npos) << c.what << ": " << terminal.text();
        }
        if (c.says && c.says[0] == '(') {
            EXPECT_NE(terminal.text().find(std::string("Error: GameTune::load-game\\gametune.dat refused ") + c.says +
                                           "; the game cannot run without it"),
                      std::string::npos)
                << c.what << ": " << terminal.text();
        }
        if (!c.says) {
            EXPECT_EQ(terminal.text().find("GameTune::load"), std::string::npos) << c.what << ": " << terminal.text();
        }
    }
}

// The start file is named after the level (spaces as '_'); a level without
// one keeps the settings it had, silently.
TEST_F(FlowTest, LevelStartFileByName) {
    fixtures::Lvl0 exam;
    exam.fogNear = 11.0f;
    exam.fogFar = 22.0f;
    exam.brightness = 99;
    std::vector<fixtures::WadFile> files = withEnvironments(
        {{"game\\gametune.dat", fixtures::gameTuneBytes({})}, {"game/island_exam2.lvl", fixtures::lvl0Bytes(exam)}});
    picturetest::addLoadingScreen(files);
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    // The animation-command sets the three levels preload.
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles()) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files));
    struct Case {
        int level;
        float fogNear;
        u8 brightness;
    } cases[] = {{25, 11.0f, 99}, {16, 120.0f, 128}, {13, 120.0f, 128}};
    // It looks at the settings read, not the pictures: the GS leaves them undrawn.
    host::gsSetDrawing(false);
    for (const Case& c : cases) {
        gRun = LevelRun{};
        gRun.plans = {{40, 0, true}};
        game.levelManager.startInfo = LevelStartInfo();
        systest::TerminalCapture terminal;
        ASSERT_EQ(onConsole([&] { doLevel(eLevel(c.level), kLevelNone); }), 0) << terminal.text();
        EXPECT_EQ(game.levelManager.startInfo.envState.fog.nearDist, c.fogNear) << c.level;
        EXPECT_EQ(game.levelManager.startInfo.brightness, c.brightness) << c.level;
        EXPECT_EQ(terminal.text().find("LoadLevelSettings"), std::string::npos) << terminal.text();
    }
}

// While paused, or on the sage's level, the group director stands still;
// the message timer stands still only while paused and stops at 100.
TEST_F(FlowTest, UpdateWhilePausedAndOnTheSagesLevel) {
    struct Case {
        int level;
        bool paused;
        float timerBefore;
        u32 npcUpdates;
        float timerAfter;
    } cases[] = {
        {13, false, 0.0f, 3, 0.15f}, {13, true, 0.0f, 0, 0.0f}, {1, false, 0.0f, 0, 0.15f},
        {1, true, 5.0f, 0, 5.0f},    {16, false, 99.95f, 3, 100.0f},
    };
    for (const Case& c : cases) {
        u32 npc = 99, updates = 0;
        float timer = -1.0f;
        ASSERT_EQ(onConsole([&] {
                      game.init();
                      game.levelManager.level = eLevel(c.level);
                      game.frameTime = 0.05f;
                      if (c.paused) game.pause(true, 99999.0f);
                      Game::fTextMessageTimer = c.timerBefore;
                      for (int i = 0; i < 3; i++) game.levelManager.update();
                      npc = static_cast<u32>(game.npcMaster.updates);
                      updates = game.levelManager.updates;
                      timer = Game::fTextMessageTimer;
                      game.pause(false, 0.0f);
                      Reset();
                  }),
                  0);
        EXPECT_EQ(npc, c.npcUpdates) << c.level << " " << c.paused;
        EXPECT_EQ(updates, 3u);
        EXPECT_NEAR(timer, c.timerAfter, 1e-4f) << c.level << " " << c.paused;
    }
    Game::fTextMessageTimer = 0.0f;
}

// The frame time of real engine frames is the display's, clamped and scaled;
// a timed pause ends when its time has run out, never with time scale 0.
TEST_F(FlowTest, FrameTimeAndTimedPause) {
    struct Case {
        float scale;
        bool pausedAfter;
    } cases[] = {{1.0f, false}, {0.0f, true}, {0.1f, true}};
    for (const Case& c : cases) {
        float raw = 0, scaled = -1, timer = 0;
        bool paused = false;
        ASSERT_EQ(onConsole([&] {
                      game.init();
                      game.timeScale = c.scale;
                      game.pause(true, 0.1f);
                      for (int i = 0; i < 10; i++) {
                          BeginFrame();
                          engWaitD1();
                          EndFrame();
                      }
                      raw = game.rawFrameTime;
                      scaled = game.frameTime;
                      timer = game.pauseTimer;
                      paused = game.stateFlags & 1;
                      game.pause(false, 0.0f);
                      fgame_unpaused_timer = 0;
                      Reset();
                  }),
                  0);
        EXPECT_GT(raw, 0.0f);
        EXPECT_FLOAT_EQ(scaled, game_scaleFrameTime(raw, c.scale));
        EXPECT_EQ(paused, c.pausedAfter) << c.scale;
        if (c.pausedAfter) {
            EXPECT_GT(timer, 0.0f);
        } else {
            EXPECT_EQ(timer, 99999.0f);
        }
    }
}

// The loop's close settles what the characters of the last frame left: one
// destroyed in it is recycled there, not left to a later level.
TEST_F(FlowTest, TheLoopsCloseRecyclesTheLastFramesCharacters) {
    u32 waiting = 99, after = 99;
    ASSERT_EQ(onConsole([&] {
                  // A character of one hier destroyed in the level's last
                  // frame (with no buffers of its own left to give back).
                  alignas(16) static u8 store[sizeof(Hier)];
                  Hier* hier = new (store) Hier(false);
                  EngObj3D::recycler.Add(hier, 1, nullptr, nullptr);
                  waiting = EngObj3D::recycler.count;
                  CloseMainLoop();
                  after = EngObj3D::recycler.count;
              }),
              0);
    EXPECT_EQ(waiting, 1u);
    EXPECT_EQ(after, 0u);
}

// The post-level picture: the level's own when its first file is on the
// disc, else the generic one; none for the sage's, training, inn and arena
// levels.
TEST_F(FlowTest, PostLevelPictureName) {
    engtest::mountDisc(filetest::wadOf({{"game\\gametune.dat", fixtures::gameTuneBytes({})},
                                        {"load/eruins_exam0_0_0.at", {1, 2, 3}}}));
    struct Case {
        int level;
        const char* name;  // null: none
    } cases[] = {{15, "load/eruins_exam0"}, {13, "load/generic"}, {12, "load/generic"}, {28, "load/generic"},
                 {1, nullptr}, {5, nullptr}, {11, nullptr}, {32, nullptr}, {37, nullptr}};
    ASSERT_EQ(onConsole([&] {
                  game.sceneManager.init();
                  for (const Case& c : cases) {
                      char name[80] = "";
                      const bool has = postLevelImageName(eLevel(c.level), name, sizeof name);
                      EXPECT_EQ(has, c.name != nullptr) << c.level;
                      if (c.name) {
                          EXPECT_STREQ(name, c.name) << c.level;
                      }
                  }
              }),
              0);
}

// The post-level picture fades in over 47 draws; the letterbox borders are
// drawn on level 25's only.
TEST_F(FlowTest, PostLevelFadeHasTheLetterboxOnLevel25) {
    struct Case {
        int level;
        int framed;
    } cases[] = {{13, 0}, {25, 1}, {28, 0}, {24, 0}};
    host::gsSetDrawing(false);
    ASSERT_EQ(onConsole([&] {
                  game.sceneManager.init();
                  for (const Case& c : cases) {
                      gLoadIndicator.draws = 0;
                      gLoadIndicator.drawFramed = -1;
                      FadeToPostLevelScreen(eLevel(c.level));
                      EXPECT_EQ(gLoadIndicator.draws, 47) << c.level;
                      EXPECT_EQ(gLoadIndicator.drawAlpha, 47) << c.level;
                      EXPECT_EQ(gLoadIndicator.drawFramed, c.framed) << c.level;
                  }
              }),
              0);
}

// ---- the play-mode choice ---------------------------------------------------------

using PlayModeTest = FlowTest;

std::set<std::string> shownLines() {
    std::set<std::string> lines;
    for (const auto& s : systest::shown()) {
        size_t i = 0;
        while (i <= s.text.size()) {
            size_t j = s.text.find('\n', i);
            if (j == std::string::npos) j = s.text.size();
            lines.insert(s.text.substr(i, j - i));
            i = j + 1;
        }
    }
    return lines;
}

TEST_F(PlayModeTest, HeldButtonsOpenTheScreen) {
    const u16 held = kPadL2 | kPadL3 | kPadStart;
    struct Case {
        const char* what;
        std::vector<fixtures::PadScriptStep> script;
        int mode;
        bool screen;
    } cases[] = {
        {"all three buttons, right twice, left once, cross",
         {{0, 0, 0, padtest::input(held)},
          {60, 0, 0, padtest::input(kPadRight)},
          {70, 0, 0, padtest::input(0)},
          {80, 0, 0, padtest::input(kPadRight)},
          {90, 0, 0, padtest::input(0)},
          {100, 0, 0, padtest::input(kPadRight)},  // clamps at 2
          {110, 0, 0, padtest::input(0)},
          {120, 0, 0, padtest::input(kPadLeft)},
          {130, 0, 0, padtest::input(0)},
          {140, 0, 0, padtest::input(kPadCross)}},
         1, true},
        {"left at 0 stays 0",
         {{0, 1, 0, padtest::input(held)},
          {60, 0, 0, padtest::input(kPadLeft)},
          {70, 0, 0, padtest::input(0)},
          {80, 0, 0, padtest::input(kPadCross)}},
         0, true},
        {"two of the three buttons", {{0, 0, 0, padtest::input(kPadL2 | kPadStart)}}, 2, false},
        {"no controller", {{0, 0, 0, padtest::unplugged()}, {0, 1, 0, padtest::unplugged()}}, 2, false},
    };
    for (const Case& c : cases) {
        systest::shown().clear();
        host::options().padScript = dir + "/script.txt";
        ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, c.script));
        s_playMode = -1;
        // What the status console shows, recorded from after the start-up.
        ASSERT_EQ(onConsole([&] {
                      sysSetConsoleDrawFn(systest::recordImage);
                      SetModes();
                  }),
                  0);
        EXPECT_EQ(s_playMode, c.mode) << c.what;
        std::set<std::string> lines = shownLines();
        EXPECT_EQ(lines.count("PLAY MODE SELECTION"), c.screen ? 1u : 0u) << c.what;
        if (c.screen) {
            EXPECT_EQ(lines.count("Use D-Pad to change gameplay mode"), 1u);
            EXPECT_EQ(lines.count("HIT X TO START"), 1u);
            EXPECT_EQ(lines.count("  GAMEPLAY MODE:     DEBUG"), 1u) << c.what;
        }
        if (c.mode == 1) {
            EXPECT_EQ(lines.count("  GAMEPLAY MODE:     FINAL/NO MOVIES"), 1u);
            EXPECT_EQ(lines.count("  GAMEPLAY MODE:     FINAL"), 1u);
        }
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
