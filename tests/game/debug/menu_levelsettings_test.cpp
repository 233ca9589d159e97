// The level settings editor driven from controller 0 through "Top Menu":
// the page opens on the level being played, "Save" writes the live values
// as the chosen level's start file in the host folder, the colour page
// writes its colour back when it closes, and a level without a start file
// name offers only "Cancel".
#include "debug/menu_levelsettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "camera/camera.h"
#include "debug/menu1.h"
#include "fixtures/gametune_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/levelstart.h"
#include "flow/scene.h"
#include "game/debug/menu_fixture.h"
#include "host/options.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::tapUpdate;
using menutest::update;

// Moves the cursor down to the line with the label.
void cursorTo(const char* label) {
    update();
    for (int i = 0; i < 40; i++) {
        if (fCurrEditMenuItem && std::string(fCurrEditMenuItem->getLabel()) == label) return;
        tapUpdate(kMenuKeyDown);
    }
    ADD_FAILURE() << "no line " << label;
}

// Confirms the line with the label: opens its page or runs its action.
void choose(const char* label) {
    cursorTo(label);
    tapUpdate(kMenuKeyBottom);
}

void back() { tapUpdate(kMenuKeyTop); }

// Sets the number on the line: 0, then R1 (+50) and d-pad taps (+-1).
void setNumber(const char* label, int value) {
    cursorTo(label);
    tapUpdate(kMenuKeyL2);
    for (int v = 0; v + 25 < value; v += 50) tapUpdate(kMenuKeyR1);
    const s64 now = static_cast<MenuItem*>(fCurrEditMenuItem)->value[0];
    for (s64 v = now; v < value; v++) tapUpdate(kMenuKeyDpadRight);
    for (s64 v = now; v > value; v--) tapUpdate(kMenuKeyDpadLeft);
}

std::string title() { return menu_getCurrentMenu() ? menu_getCurrentMenu()->getTitle() : ""; }

std::vector<std::string> labels() {
    std::vector<std::string> out;
    _Menu* page = menu_getCurrentMenu();
    for (unsigned i = 0; page && i < page->getItemCnt(); i++) out.push_back(page->getItem(i)->getLabel());
    return out;
}

// The entry the "level" list shows.
std::string levelShown() {
    MenuListItem* list = static_cast<MenuListItem*>(menu_getCurrentMenu()->getItem(0));
    const MenuListItemEntry* e = list->getEntry(list->findCurrIdx());
    return e ? e->getName() : "(none)";
}

std::vector<u8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

float floatAt(const std::vector<u8>& bytes, size_t at) {
    float v = 0.0f;
    if (at + 4 <= bytes.size()) std::memcpy(&v, &bytes[at], 4);
    return v;
}

struct LevelSettingsTest : ::testing::Test {
    std::string hostDir;
    void SetUp() override {
        hostDir = padtest::resetHost("levelsettings") + "/host";
        std::filesystem::remove_all(hostDir);
    }
    void TearDown() override { padtest::resetHost("levelsettings"); }

    // The game set up on `level`, "Top Menu" opened with select and "edit
    // level settings" chosen on it; fn drives the editor.
    int withEditor(int level, const std::function<void()>& fn) {
        const GameDebugSwitches savedDebug = game.debug;
        const int rc = menutest::withMenus([&] {
            host::options().hostDir = hostDir;
            game.init();
            game.levelManager.level = static_cast<eLevel>(level);
            game.levelRunning = 1;
            game.debug.debugMenu = 1;  // the debug play mode's switch
            tapUpdate(kMenuKeySelect);
            choose("edit level settings");
            update();
            fn();
        }, {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}});
        game.debug = savedDebug;
        return rc;
    }

    std::vector<std::string> filesWritten() const {
        std::vector<std::string> out;
        if (std::filesystem::exists(hostDir))
            for (const auto& e : std::filesystem::recursive_directory_iterator(hostDir))
                if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), hostDir).string());
        return out;
    }
};

TEST_F(LevelSettingsTest, ThePageOpensOnTheLevelBeingPlayed) {
    const struct {
        int level;
        const char* name;
    } rows[] = {{13, "ruins"}, {14, "burial ground"}, {2, "training1"}};
    for (const auto& r : rows) {
        std::string shown, pageTitle;
        std::vector<std::string> lines;
        ASSERT_EQ(withEditor(r.level,
                             [&] {
                                 pageTitle = title();
                                 shown = levelShown();
                                 lines = labels();
                             }),
                  0);
        EXPECT_EQ(pageTitle, "Edit Level Settings");
        EXPECT_EQ(shown, r.name);
        EXPECT_EQ(lines, (std::vector<std::string>{"level", "Initial Camera", "Fog", "Env Colors", "Shadow Settings",
                                                   "Display Options", "Level End Camera", "Save"}));
    }
}

// Each row edits on the ruins, saves under the level the list shows (d-pad
// steps from the ruins) and looks at the file.
TEST_F(LevelSettingsTest, SaveWritesTheLiveValuesAsTheChosenLevelsStartFile) {
    struct Row {
        const char* what;
        int listSteps;
        std::function<void()> edit;
        const char* file;
        const char* saveTitle;
        std::function<void(const std::vector<u8>&)> check;
    };
    const Row rows[] = {
        {"burial ground", 1, [] {}, "game/burial_ground.lvl", "Save game/burial_ground",
         [](const std::vector<u8>& b) {
             EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "LVL0");
             EXPECT_EQ(b[224], 128);  // brightness
         }},
        {"fog", 0,
         [] {
             choose("Fog");
             setNumber("near", 40);
             setNumber("far", 90);
             cursorTo("type");
             tapUpdate(kMenuKeyDpadRight);
             back();
         },
         "game/ruins.lvl", "Save game/ruins.lvl",
         [](const std::vector<u8>& b) {
             EXPECT_EQ(floatAt(b, 16), 40.0f);
             EXPECT_EQ(floatAt(b, 20), 90.0f);
             EXPECT_EQ(b[27], 0x80);
         }},
        {"clear coords", 0,
         [] {
             game.cameraEnd = Point4d(1, 2, 3, 1);
             game.cameraEndLookAt[0] = 4, game.cameraEndLookAt[1] = 5, game.cameraEndLookAt[2] = 6;
             choose("Level End Camera");
             choose("clear coords");
             back();
         },
         "game/ruins.lvl", "Save game/ruins.lvl",
         [](const std::vector<u8>& b) {
             for (size_t at : {64u, 80u}) {
                 EXPECT_EQ(floatAt(b, at), 0.0f);
                 EXPECT_EQ(floatAt(b, at + 4), 0.0f);
                 EXPECT_EQ(floatAt(b, at + 8), 0.0f);
                 EXPECT_EQ(floatAt(b, at + 12), 1.0f) << at;
             }
         }},
        // The current camera's place becomes the start camera.
        {"get current coords", 0,
         [] {
             Camera* cam = game.cameraManager.getCurrCamera();
             *cam->getPosition() = Point4d(5, 6, 7, 1);
             *cam->getLookTargetPosition() = Point4d(8, 9, 10, 1);
             choose("Initial Camera");
             choose("get current coords");
             back();
         },
         "game/ruins.lvl", "Save game/ruins.lvl",
         [](const std::vector<u8>& b) {
             std::vector<float> start;
             for (size_t at = 32; at < 64; at += 4) start.push_back(floatAt(b, at));
             EXPECT_EQ(start, (std::vector<float>{5, 6, 7, 1, 8, 9, 10, 1}));
         }},
        // Shadow record 2 is written back when its page closes; the reset key
        // takes brightness below its lowest step, to 0.
        {"shadow 2, brightness 0", 0,
         [] {
             choose("Shadow Settings");
             setNumber("Index", 2);
             choose("Edit Settings");
             setNumber("Alpha", 100);
             back();
             back();
             choose("Display Options");
             cursorTo("brightness");
             tapUpdate(kMenuKeyL2);
             back();
         },
         "game/ruins.lvl", "Save game/ruins.lvl",
         [](const std::vector<u8>& b) {
             EXPECT_EQ(b[160 + 2 * 16], 100);
             EXPECT_EQ(floatAt(b, 160 + 2 * 16 + 4), -0.25f);
             EXPECT_EQ(b[160], 48);
             EXPECT_EQ(b[224], 0);
         }},
    };
    for (const Row& r : rows) {
        std::filesystem::remove_all(hostDir);
        std::string saveTitle, after;
        ASSERT_EQ(withEditor(13,
                             [&] {
                                 r.edit();
                                 cursorTo("level");
                                 for (int i = 0; i < r.listSteps; i++) tapUpdate(kMenuKeyDpadRight);
                                 choose("Save");
                                 saveTitle = title();
                                 choose("OK");
                                 after = title();
                             }),
                  0);
        EXPECT_EQ(saveTitle, r.saveTitle) << r.what;
        EXPECT_EQ(after, "Edit Level Settings") << r.what;
        EXPECT_EQ(filesWritten(), std::vector<std::string>{r.file}) << r.what;
        const std::vector<u8> bytes = readFile(hostDir + "/" + r.file);
        ASSERT_EQ(bytes.size(), 528u) << r.what;
        r.check(bytes);
    }
}

// The fog's near and far moved over the whole range of the page (0 to 250),
// the edges and near past far included, in either order: the page keeps far
// a unit or more past near (or both at 0) at every step, the distance moved
// stopping there, and "Save" writes a file the start file's loader takes
// with the fog the page shows. The level starts at near 120, far 130.
TEST_F(LevelSettingsTest, FogMovedAnywhereOnItsPageSavesAFileTheLoaderTakes) {
    struct Move {
        const char* label;
        int value;
    };
    struct Row {
        const char* what;
        std::vector<Move> moves;
        s64 fogNear, fogFar;
    };
    const Row rows[] = {
        {"near onto far", {{"near", 130}}, 129, 130},
        {"near past far, then far under near", {{"near", 200}, {"far", 100}}, 129, 130},
        {"far under near, then near past far", {{"far", 100}, {"near", 200}}, 120, 121},
        {"far to 0 under near", {{"far", 0}}, 120, 121},
        {"both to 0", {{"near", 0}, {"far", 0}}, 0, 0},
        {"near up from both 0", {{"near", 0}, {"far", 0}, {"near", 5}}, 0, 0},
        {"far 1 over near 0", {{"near", 0}, {"far", 1}}, 0, 1},
        {"both to the top", {{"far", 250}, {"near", 250}}, 249, 250},
        {"near at the top, far at the bottom", {{"far", 250}, {"near", 250}, {"far", 0}}, 249, 250},
        {"the whole range apart", {{"near", 0}, {"far", 250}}, 0, 250},
        {"near 249 under far 250", {{"far", 250}, {"near", 249}}, 249, 250},
    };
    for (const Row& r : rows) {
        std::filesystem::remove_all(hostDir);
        s64 shown[2] = {-1, -1};
        ASSERT_EQ(withEditor(13,
                             [&] {
                                 choose("Fog");
                                 for (const Move& m : r.moves) {
                                     setNumber(m.label, m.value);
                                     const s64 n = game.fog[0], f = game.fog[1];
                                     EXPECT_TRUE((n == 0 && f == 0) || f >= n + 1)
                                         << r.what << ": " << m.label << " " << m.value << " leaves " << n << "/" << f;
                                 }
                                 shown[0] = game.fog[0];
                                 shown[1] = game.fog[1];
                                 back();
                                 choose("Save");
                                 choose("OK");
                             }),
                  0);
        EXPECT_EQ(shown[0], r.fogNear) << r.what;
        EXPECT_EQ(shown[1], r.fogFar) << r.what;
        const std::vector<u8> bytes = readFile(hostDir + "/game/ruins.lvl");
        ASSERT_EQ(bytes.size(), 528u) << r.what;
        LevelStartInfo info;
        const bool taken = LevelManager::convertFromLevelFile(bytes.data(), static_cast<int>(bytes.size()), info);
        EXPECT_TRUE(taken) << r.what << ": the saved file is refused";
        if (!taken) continue;
        EXPECT_EQ(info.envState.fog.nearDist, static_cast<float>(shown[0])) << r.what;
        EXPECT_EQ(info.envState.fog.farDist, static_cast<float>(shown[1])) << r.what;
    }
}

// A start file the host takes only part of (its file-size limit) is a failed
// save: the game stops naming the file, instead of sounding saved and going
// back to the page.
TEST_F(LevelSettingsTest, AShortWriteOfTheStartFileStopsTheGameNamingIt) {
    FileSizeLimit limit;  // outside the run, which the stop abandons
    systest::TerminalCapture terminal;
    std::string after = "(not back)";
    const int rc = withEditor(13, [&] {
        choose("Save");
        limit.set(100);
        choose("OK");
        after = title();
    });
    limit.lift();
    EXPECT_NE(rc, 0);
    EXPECT_EQ(after, "(not back)");
    EXPECT_NE(terminal.text().find("menu_levelSaveOK-could not write all 528 bytes of game/ruins.lvl"),
              std::string::npos)
        << terminal.text();
}

// "Index" 3, "Red" to 200: entry 3 changes when the colour page closes;
// index 5 left without a change keeps what it showed.
TEST_F(LevelSettingsTest, TheColourPageWritesItsColourBackWhenItCloses) {
    const struct {
        int index, red;
        Rgba before, after;
    } rows[] = {{3, 200, {10, 20, 30, 40}, {200, 20, 30, 40}}, {5, -1, {1, 2, 3, 4}, {1, 2, 3, 4}}};
    for (const auto& r : rows) {
        Rgba whileOpen{}, afterClose{};
        std::string pageTitle;
        ASSERT_EQ(withEditor(13,
                             [&] {
                                 game.envColours[r.index] = r.before;
                                 choose("Env Colors");
                                 setNumber("Index", r.index);
                                 choose("Edit Color");
                                 pageTitle = title();
                                 if (r.red >= 0) setNumber("Red", r.red);
                                 whileOpen = game.envColours[r.index];
                                 back();
                                 afterClose = game.envColours[r.index];
                             }),
                  0);
        EXPECT_EQ(pageTitle, "Edit Color " + std::to_string(r.index));
        EXPECT_EQ(whileOpen.r, r.before.r);
        EXPECT_EQ(afterClose.r, r.after.r);
        EXPECT_EQ(afterClose.g, r.after.g);
        EXPECT_EQ(afterClose.b, r.after.b);
        EXPECT_EQ(afterClose.a, r.after.a);
    }
}

// Level 38 has no name and so no start file: its save page says so and
// offers only "Cancel", which goes back and writes nothing.
TEST_F(LevelSettingsTest, ALevelWithoutANameOffersOnlyCancel) {
    std::string shown, saveTitle, after;
    std::vector<std::string> lines;
    ASSERT_EQ(withEditor(0,
                         [&] {
                             cursorTo("level");
                             tapUpdate(kMenuKeyDpadLeft);  // from "grid" round to the last level
                             shown = levelShown();
                             choose("Save");
                             saveTitle = title();
                             lines = labels();
                             choose("Cancel");
                             after = title();
                         }),
              0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(saveTitle, "Invalid level");
    EXPECT_EQ(lines, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(after, "Edit Level Settings");
    EXPECT_TRUE(filesWritten().empty());
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
