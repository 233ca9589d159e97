// The debug play mode's pregame loop and level set-ups, the layout locator,
// and the data files of the development host (read first in the debug mode,
// written back in every mode).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "collis/msc.h"
#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "fixtures/pad_script_writer.h"
#include "host/gs.h"
#include "host/iop.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/save_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "flow/leveltests.h"
#include "host/options.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "plt/devcons.h"
#include "shell/locator.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

std::vector<u8> tuneWith(float slot502) {
    std::vector<fixtures::GameTuneEntry> entries = fixtures::gameTuneTable();
    std::erase_if(entries, [](const fixtures::GameTuneEntry& e) { return e.index == 502; });
    entries.push_back({502, slot502, ""});
    return fixtures::gameTuneBytes(entries);
}

std::vector<u8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<u8>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A host folder of its own and the play mode, both given back at the end.
struct PregameTest : ::testing::Test {
    std::string hostDir;
    host::Options saved;
    s32 savedMode = s_playMode;
    GameDebugSwitches savedDebug = game.debug;
    void SetUp() override {
        savedDebug = game.debug;
        saved = host::options();
        hostDir = filetest::scratch("pregame-host0") + "/host";
        std::filesystem::remove_all(hostDir);
        host::options().hostDir = hostDir;
    }
    void TearDown() override {
        host::gsSetDrawing(true);  // a test that reads no pixels may have turned drawing off
        host::options() = saved;
        s_playMode = savedMode;
        game.debug = savedDebug;
    }
    // Runs fn on the console with the disc's tuning table (slot 502 = 1.0)
    // and the demo characters; the run's exit code.
    int withDisc(const std::function<void()>& fn, const std::vector<fixtures::WadFile>& extra = {}) {
        std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", tuneWith(1.0f)}};
        files.insert(files.end(), extra.begin(), extra.end());
        for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) files.push_back(std::move(f));
        for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
        for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
        engtest::mountDisc(filetest::wadOf(files));
        const int rc = engtest::run([&] {
            engtest::createFromDemoWad();
            fn();
        });
        engtest::mountDisc();
        return rc;
    }
};

// ---- host files ----------------------------------------------------------------------

TEST_F(PregameTest, TheDebugModeReadsTheHostsCopyFirst) {
    struct Case {
        ePlayMode mode;
        bool hostCopy;
        float slot502;
    } cases[] = {
        {kPlayModeDebug, true, 5.0f},
        {kPlayModeDebug, false, 1.0f},
        {kPlayModeNoMovies, true, 1.0f},
        {kPlayModeFinal, true, 1.0f},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(hostDir);
        if (c.hostCopy) writeFile(hostDir + "/game/gametune.dat", tuneWith(5.0f));
        s_playMode = c.mode;
        float got = 0.0f;
        ASSERT_EQ(withDisc([&] {
                      static GameTune t;
                      ASSERT_TRUE(t.load());
                      got = t.getData(502);
                  }),
                  0);
        EXPECT_EQ(got, c.slot502) << "mode " << c.mode << " host copy " << c.hostCopy;
    }
}

// The host's copy is checked as the disc's is: a damaged one is refused
// with one line naming it, and the table takes the disc's values (not the
// ones it held before, which a blank table at start-up would leave 0).
TEST_F(PregameTest, ADamagedHostCopyIsRefusedNamingIt) {
    auto slot2 = [](float v) {
        std::vector<u8> b = tuneWith(5.0f);
        std::memcpy(&b[8], &v, 4);
        return b;
    };
    std::vector<u8> cut = tuneWith(5.0f);
    cut.resize(4095);
    struct Case {
        std::vector<u8> copy;
        const char* says;
    } cases[] = {
        {slot2(NAN), "GameTune::load-host0:game\\gametune.dat refused (slot 2 holds nan, outside 0 to 100); the disc's table is used\n"},
        {slot2(-1e30f), "GameTune::load-host0:game\\gametune.dat refused (slot 2 holds -1e+30, outside 0 to 100); the disc's table is used\n"},
        {cut, "GameTune::load-host0:game\\gametune.dat refused (4095 bytes, not 4096); the disc's table is used\n"},
    };
    s_playMode = kPlayModeDebug;
    for (const Case& c : cases) {
        std::filesystem::remove_all(hostDir);
        writeFile(hostDir + "/game/gametune.dat", c.copy);
        systest::TerminalCapture terminal;
        bool loaded = true;
        float kept = 0.0f;
        ASSERT_EQ(withDisc([&] {
                      static GameTune t;
                      t.setData(502, 3.0f);
                      loaded = t.load();
                      kept = t.getData(502);
                  }),
                  0);
        EXPECT_TRUE(loaded) << c.says;
        EXPECT_EQ(kept, 1.0f) << c.says;
        EXPECT_NE(terminal.text().find(c.says), std::string::npos) << terminal.text();
    }
}

TEST_F(PregameTest, SavingWritesTheWholeTableIntoTheHostFolder) {
    // A longer file from before is cut to the table.
    writeFile(hostDir + "/game/gametune.dat", std::vector<u8>(5000, 0xEE));
    for (ePlayMode mode : {kPlayModeFinal, kPlayModeDebug}) {
        s_playMode = mode;
        bool ok = false;
        ASSERT_EQ(withDisc([&] {
                      static GameTune t;
                      t.load();
                      t.setData(502, 7.5f + static_cast<float>(mode));
                      ok = t.save();
                  }),
                  0);
        EXPECT_TRUE(ok);
        const std::vector<u8> bytes = readFile(hostDir + "/game/gametune.dat");
        ASSERT_EQ(bytes.size(), 4096u) << mode;
        float v;
        std::memcpy(&v, &bytes[502 * 4], 4);
        EXPECT_EQ(v, 7.5f + static_cast<float>(mode));
    }
}

TEST_F(PregameTest, ANameLeavingTheFolderStopsTheGameAndWritesNothing) {
    const u8 data[4] = {1, 2, 3, 4};
    EXPECT_NE(withDisc([&] { msc_saveToFile(data, 4, "..\\escaped.dat"); }), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hostDir).parent_path() / "escaped.dat"));
}

// ---- pregame loop --------------------------------------------------------------------

// The story bits 13 to 28 of the flags as a mask.
constexpr u64 kStoryBits = ((u64{1} << 29) - 1) & ~((u64{1} << 13) - 1);
u64 bits(int first, int last) { return ((u64{1} << (last + 1)) - 1) & ~((u64{1} << first) - 1); }

// What the pre-game runs leave open: the menus' console, windows and pages.
void closeMenus() {
    fMenuConsole.Destroy();
    fCurrMenuWindow = nullptr;
    fActiveMenuWindows.init();
    gMainMenu = gPregameMenu = nullptr;
}

TEST_F(PregameTest, APickedStoryLevelCountsTheEarlierOnesBeaten) {
    struct Case {
        int level;
        u64 before, after;  // the story bits
    } cases[] = {
        {20, 0, bits(13, 19)},
        {20, kStoryBits, bits(13, 19)},
        {13, kStoryBits, 0},
        {28, 0, bits(13, 27)},
        {7, bits(20, 22), bits(20, 22)},  // an inn leaves them
        {1, kStoryBits, kStoryBits},      // and so does the sage's level
    };
    const u64 saved = Game::sFlags;
    // The tester starts the game: d-pad up wraps to "start game", the bottom face button confirms.
    host::options().padScript = hostDir + "-pad.txt";
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, {{3, 0, 0, padtest::input(kPadUp)},
                                                                      {6, 0, 0, padtest::input(0)},
                                                                      {9, 0, 0, padtest::input(kPadCross)},
                                                                      {12, 0, 0, padtest::input(0)}}));
    host::padScriptWait(true);
    PadManager* savedPads = gPadManager;
    // It looks at the flags the menu leaves, not the pictures: the GS leaves the pages undrawn.
    host::gsSetDrawing(false);
    for (const Case& c : cases) {
        u64 story = 0, others = 0;
        u32 running = 0;
        ASSERT_EQ(withDisc([&] {
                      gPadManager = &game.padManager;
                      game.padManager.init();
                      fgame_unpaused_timer = 0;  // a pause an earlier test closed would swallow the press
                      menu_initFramework();
                      game.levelRunning = 0;
                      game.cardSlot = game.cardBufferIndex = -1;
                      game.levelManager.level = static_cast<eLevel>(c.level);
                      Game::sFlags = c.before | 0x1001 | (u64{1} << 40);
                      host::padScriptStart();
                      PregameMenu();
                      story = Game::sFlags & kStoryBits;
                      others = Game::sFlags & ~kStoryBits;
                      running = game.levelRunning;
                      game.levelRunning = 0;
                  }),
                  0);
        EXPECT_EQ(story, c.after) << "level " << c.level;
        EXPECT_EQ(others, 0x1001 | (u64{1} << 40)) << "level " << c.level;
        EXPECT_EQ(running, 1u);
    }
    host::padScriptWait(false);
    gPadManager = savedPads;
    closeMenus();
    Game::sFlags = saved;
}

// The tester picks a card save on the pre-game page ("load from mc buffer",
// d-pad right `rights` times from "none") and starts: the loop then takes the
// save's level and a start record from its summary instead of the story
// progress of the picked level. A save refused (its summary's level flipped
// to a training yard, where no game is saved) names the main file's summary
// and leaves the picked level, started as without a card.
TEST_F(PregameTest, ACardSaveGivesTheLevelAndTheStartRecord) {
    struct Case {
        int rights;        // 2: "card 0 B", the save's slot; 1: "card 0 A", an empty slot
        int summaryLevel;  // the level slot B's summary names (the slot file's is 20)
        int level;         // the level the loop leaves
        bool fromCard;     // a start record made from the summary
        const char* says;  // a line of the run
    } cases[] = {{2, 20, 20, true, nullptr},
                 {1, 20, 16, false, nullptr},
                 {2, 5, 16, false,
                  "mcgGetStatus-BEQTMS-40872/BEQTMS-40872 is damaged: slot 1: no game is saved in its level\n"}};
    // The fortress is on this disc, and the training yard's folder (which
    // level 5 shares) without its sounds.
    const std::vector<fixtures::WadFile> levels = {{"levels/fortress/envview.env", std::vector<u8>(16, 1)},
                                                   {"levels/training1/envview.env", std::vector<u8>(16, 1)}};
    const u64 savedFlags = Game::sFlags;
    const u32 savedActive = Game::fPlayer1SecretCodeActiveFlags0;
    const u8 savedIdols = Game::fIdolCnt, savedDifficulty = Game::difficulty;
    const eLevel savedLevel = game.levelManager.level;
    const LevelStartInfo savedStart = game.levelManager.startInfo;
    PadManager* savedPads = gPadManager;
    // It looks at the level and record the menu leaves, not the pictures: the GS leaves the pages undrawn.
    host::gsSetDrawing(false);
    for (const Case& c : cases) {
        padtest::resetHost("pregame-card");
        host::options().hostDir = hostDir;
        fixtures::SaveMain m;
        m.slots[1].level = static_cast<u16>(c.summaryLevel);
        m.slots[1].outfitIdols = 0x23;  // outfit 3, two idols
        fixtures::SaveSlot slot;
        slot.level = 20;
        ASSERT_TRUE(fixtures::saveWriteSet(host::mcFolder(0, 0), m, 1, slot, fixtures::SaveUnlocked{}));
        // Down eight lines to "load from mc buffer", right to the save, down nine to "start game", cross.
        std::vector<fixtures::PadScriptStep> steps;
        u64 f = 3;
        auto press = [&](u16 b, int times) {
            for (int i = 0; i < times; i++, f += 3) {
                steps.push_back({f, 0, 0, padtest::input(b)});
                steps.push_back({f + 1, 0, 0, padtest::input(0)});
            }
        };
        press(kPadDown, 8);
        press(kPadRight, c.rights);
        press(kPadDown, 9);
        press(kPadCross, 1);
        host::options().padScript = hostDir + "-pad.txt";
        ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, steps));
        host::padScriptWait(true);
        int level = -1;
        LevelStartInfo start;
        u64 story = 0;
        u8 idols = 0;
        systest::TerminalCapture terminal;
        ASSERT_EQ(withDisc([&] {
                      gPadManager = &game.padManager;
                      game.padManager.init();
                      fgame_unpaused_timer = 0;
                      menu_initFramework();
                      game.levelRunning = 0;
                      game.cardSlot = game.cardBufferIndex = -1;
                      game.levelManager.level = eLevel(16);
                      game.levelManager.startInfo = LevelStartInfo{};
                      Game::sFlags = 0;
                      Game::fIdolCnt = 0;
                      host::padScriptStart();
                      PregameMenu();
                      level = game.levelManager.level;
                      start = game.levelManager.startInfo;
                      story = Game::sFlags & kStoryBits;
                      idols = Game::fIdolCnt;
                      game.levelRunning = 0;
                      game.cardSlot = game.cardBufferIndex = -1;
                  }, levels),
                  0);
        host::padScriptWait(false);
        EXPECT_EQ(level, c.level) << c.rights;
        EXPECT_EQ(start.valid, c.fromCard ? 1u : 0u) << c.rights;
        if (c.says) {
            EXPECT_NE(terminal.text().find(c.says), std::string::npos) << terminal.text();
        }
        // A card load leaves the story progress to the save; a refused one
        // gives the picked level's (levels 13 to 15 beaten).
        EXPECT_EQ(story, c.says ? u64{0x7} << 13 : 0u) << c.rights;
        if (!c.fromCard) continue;
        EXPECT_EQ(start.envState.focalLength, 400.0f);
        EXPECT_EQ(idols, 2);
    }
    gPadManager = savedPads;
    closeMenus();
    Game::sFlags = savedFlags;
    Game::fPlayer1SecretCodeActiveFlags0 = savedActive;
    Game::fIdolCnt = savedIdols;
    Game::difficulty = savedDifficulty;
    game.levelManager.level = savedLevel;
    game.levelManager.startInfo = savedStart;
}

// ---- level set-ups -------------------------------------------------------------------

struct Made {
    u32 kind;
    Point4d at;
    float facing;
    u32 formation, origFormation;
};

std::vector<Made> enemies() {
    std::vector<Made> out;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || h->obj->objClass != kObjNpc) continue;
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        out.push_back({n->objId, *n->getPosition(), n->getFacing(), n->caseFormation, n->origCaseFormation});
    }
    return out;
}

// Runs fn with the player of the grid's start at the origin facing `facing`.
void withGridPlayer(float facing, const std::function<void(Obj3D*)>& fn) {
    gObjManager = &game.objManager;
    game.objManager.init();
    game.levelManager.level = kLevelGrid;
    ObjHandle* h = level_startVuduve(kLevelGrid);
    ASSERT_NE(h, nullptr);
    gPlayer1Handle = h;
    Obj3D* p = static_cast<Obj3D*>(h->obj);
    p->setPosition(1.0f, 0.0f, 2.0f);
    p->setFacing(facing);
    fn(p);
    gPlayer1Handle = nullptr;
    game.objManager.destroy();
}

TEST_F(PregameTest, GrabAndStealthComboSetUps) {
    const float f = 0.5f;
    struct Case {
        s32 grab, combo;
        bool result;
        std::vector<u32> kinds;
        float x, z;  // the first one's place (x, z)
    } cases[] = {
        {0, 3, false, {25}, -9.85f, -50.79f},
        {1, 3, false, {25}, 1.0f + 2.0f * std::sin(f), 2.0f + 2.0f * std::cos(f)},
        {5, 3, false, {25}, 1.0f + 4.0f * std::sin(f), 2.0f + 4.0f * std::cos(f)},
        {7, 3, false, {}, 0, 0},
        {7, 0, true, {9, 9}, 1.0f + 3.0f * std::sin(f), 12.0f + 3.0f * std::cos(f)},
        {7, 1, true, {9, 9}, 1.0f + 3.0f * std::sin(f), 12.0f + 3.0f * std::cos(f)},
        {7, 2, true, {9, 9, 9}, 1.0f + 3.0f * std::sin(f), 12.0f + 3.0f * std::cos(f)},
        {3, 0, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        bool result = !c.result;
        std::vector<Made> made;
        s32 debugMenu = 1;
        ASSERT_EQ(withDisc([&] {
                      game.debug.reset();
                      withGridPlayer(f, [&](Obj3D*) {
                          game.debug.testGrab = c.grab;
                          game.debug.testStealthCombo = c.combo;
                          game.debug.debugMenu = 1;
                          result = level_testVelmo();
                          debugMenu = game.debug.debugMenu;
                          made = enemies();
                      });
                  }),
                  0);
        const std::string what = "grab " + std::to_string(c.grab) + " combo " + std::to_string(c.combo);
        EXPECT_EQ(result, c.result) << what;
        // Only a start that sets a test up shuts the menus out.
        EXPECT_EQ(debugMenu, c.kinds.empty() ? 1 : 0) << what;
        ASSERT_EQ(made.size(), c.kinds.size()) << what;
        for (size_t i = 0; i < made.size(); i++) EXPECT_EQ(made[i].kind, c.kinds[i]) << what;
        if (made.empty()) continue;
        EXPECT_NEAR(made[0].at.x, c.x, 1e-4f) << what;
        EXPECT_NEAR(made[0].at.z, c.z, 1e-4f) << what;
        if (c.grab == 0) {
            EXPECT_NEAR(made[0].at.y, 9.98f, 1e-4f);
        }
    }
}

TEST_F(PregameTest, TheGridsEnemies) {
    struct Case {
        s32 gridTest, enemyRow;
        bool result;
        size_t count;
    } cases[] = {{1, 1, true, 7}, {1, 0, true, 1}, {0, 1, false, 0}};
    for (const Case& c : cases) {
        bool result = !c.result;
        std::vector<Made> made;
        ASSERT_EQ(withDisc([&] {
                      game.debug.reset();
                      withGridPlayer(0.0f, [&](Obj3D*) {
                          game.debug.gridTest = c.gridTest;
                          game.debug.enemyRow = c.enemyRow;
                          result = level_testQuillo();
                          made = enemies();
                      });
                  }),
                  0);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(made.size(), c.count);
        for (size_t i = 0; i < made.size(); i++) {
            EXPECT_EQ(made[i].kind, 9u);
            EXPECT_EQ(made[i].at.x, 1.0f - 3.0f * static_cast<float>(i)) << i;
            EXPECT_EQ(made[i].at.z, 12.0f) << i;
            const u32 state = i == 0 || i >= 4 ? 2 : 0;
            EXPECT_EQ(made[i].formation, state) << i;
            EXPECT_EQ(made[i].origFormation, state) << i;
        }
    }
}

// With the enemies' pool full the set-ups make what they can and go on.
TEST_F(PregameTest, AnEnemyThatCannotBeMadeIsSkipped) {
    bool quillo = false, velmo = false;
    size_t before = 0, after = 0;
    ASSERT_EQ(withDisc([&] {
                  game.debug.reset();
                  withGridPlayer(0.0f, [&](Obj3D*) {
                      while (game.objManager.createObj(kObjNpc, "RUINS1", nullptr, 9)) {
                      }
                      before = enemies().size();
                      quillo = level_testQuillo();
                      game.debug.testStealthCombo = 2;
                      velmo = level_testVelmo();
                      after = enemies().size();
                  });
              }),
              0);
    EXPECT_TRUE(quillo);
    EXPECT_TRUE(velmo);
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before);
}

// ---- locator -------------------------------------------------------------------------

TEST_F(PregameTest, LocatorShowsItsPlaceInTheLayoutFrame) {
    struct Case {
        int height;
        const char* shown;
    } cases[] = {{224, "(3,6)"}, {448, "(3,3)"}};
    for (const Case& c : cases) {
        std::string line;
        ASSERT_EQ(withDisc([&] {
                      sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      ASSERT_NE(d, nullptr);
                      ASSERT_NE(sysStatus::pTheStatus, nullptr);
                      d->settings.width = 640;
                      d->settings.height = c.height;
                      Locator l;
                      l.Update();
                      Vector2d at;
                      l.GetPos(at);
                      EXPECT_EQ(at.x, 2048.0f);
                      EXPECT_EQ(l.GetSize(), 10);
                      char out[300];
                      pltDevConsLine(sysStatus::pTheStatus->printConsole.handle, 1, out, sizeof out);
                      line = out;
                  }),
                  0);
        EXPECT_EQ(line.substr(0, std::strlen(c.shown)), c.shown) << c.height;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
