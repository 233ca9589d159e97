// Level loading and start, the loading screens and the initial image: the
// preload list of each level, the start weapon and start position, the
// switches, the loading style and picture of each case, the initial
// image's fade, the pending hints, the card load and a restart that loads
// nothing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tex/texQV2Image2.h"

#include <map>
#include <string>
#include <vector>

#include "game/flow/exit_fixture.h"
#include "common/file_fixture.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "game/flow/picture_fixture.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/lvl_writer.h"
#include "char/engObj3D.h"
#include "fixtures/script_writer.h"
#include "fx/weather.h"
#include "sprite/spriteEd.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelmanager.h"
#include "env/envTrigger.h"
#include "combat/anmcmd.h"
#include "env/envYEnvironment.h"
#include "flow/loadind.h"
#include "flow/scene.h"
#include "game/obj/obj_pools_fixture.h"
#include "player/player.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"
#include "vu/vuMan.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// ---- preload lists ------------------------------------------------------------------

// Fresh object pools from level memory, as every level start makes them.
void freshObjectPools() {
    objtest::freshPools();
}

// The files the game asked the disc for, in order.
std::vector<std::string> gNoted;

// The disc's file system with every file the game asks it for noted: put in
// front of the disc while a level's preloads run. Without a WAD directory of
// its own, every question about a file comes to Open, which the disc answers
// from its WAD. Made on the heap with `own`, it is the file system the
// engine's tear-down deletes, and the disc's goes with it.
class NotingFileSystem : public FileInterface {
public:
    NotingFileSystem(FileInterface* disc, bool own) : disc_(disc), own_(own) {
        type = disc->type;
        configuration = disc->configuration;
        SetFileInterface(this);
    }
    ~NotingFileSystem() override {
        if (own_) delete disc_;
        else if (pFileSystem == this) SetFileInterface(disc_);
    }
    int Init() override { return 1; }
    sysFILE Open(const char* name, int access, int, int start) override {
        gNoted.push_back(name);
        disc_->SetErrorBehavior(errorBehavior);
        return disc_->Open(name, access, -1, start);
    }
    int Read(void* buffer, int size, sysFILE& file) override { return disc_->Read(buffer, size, file); }
    int Write(sysFILE& file, const void* buffer, int size) override { return disc_->Write(file, buffer, size); }
    void Close(sysFILE& file) override { disc_->Close(file); }

private:
    FileInterface* disc_;
    bool own_;
};

// The preloads as the files the game asked for, each once, by kind: the
// animation-command sets, characters, models, low-detail meshes and the
// reflection map.
std::vector<std::string> gPreloads;
void notePreloads(const std::vector<std::string>& files) {
    const struct {
        const char* ending;
        const char* kind;
    } kKinds[] = {{".cha", "set "}, {".nim", "chr "}, {".amd", "chr "}, {".mod", "mod "}, {".geo", "geo "},
                  {"refmap.at", "map "}};
    for (const std::string& f : files)
        for (const auto& k : kKinds) {
            const std::string ending = k.ending;
            if (f.size() < ending.size() || f.compare(f.size() - ending.size(), ending.size(), ending) != 0) continue;
            const std::string entry = k.kind + f;
            if (std::find(gPreloads.begin(), gPreloads.end(), entry) == gPreloads.end()) gPreloads.push_back(entry);
        }
}

// The preloads load the animation-command sets they name (a missing one
// stops the game): the lists are taken on the console, on a disc with every
// set but `missing` (none when empty). Returns the run's exit code.
int onSetDisc(const std::function<void()>& fn, const std::string& missing = "") {
    std::vector<fixtures::WadFile> files;
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (f.name != missing) files.push_back(std::move(f));
    files.push_back({"characters\\refmap.at", fixtures::demoReflectionMap()});
    files.push_back({"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())});
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
    engtest::mountDisc();
    return rc;
}

void withEverySet(const std::function<void()>& fn) { EXPECT_EQ(onSetDisc(fn), 0); }

// One level's preloads as its load makes them: the game made afresh, the
// objects preloaded, then the game and the engine put back as between levels.
template <class F>
void inOneLevel(int level, F fn) {
    game.init();
    game.levelManager.level = eLevel(level);
    fn();
    game.destroy();
    engReset();
}

std::vector<std::string> preloadsOf(int level) {
    gPreloads.clear();
    gNoted.clear();
    inOneLevel(level, [] {
        NotingFileSystem files(FileInterface::pFileSystem, false);
        game.levelManager.preloadObjects();
    });
    notePreloads(gNoted);
    return gPreloads;
}

int countPrefix(const std::vector<std::string>& v, const std::string& prefix) {
    int n = 0;
    for (const std::string& s : v) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

const std::vector<std::string> kPlayerSets = {"set game\\VUDUVE.cha", "set game\\VUDUVEAX.cha", "set game\\VUDUVETH.cha",
                                              "set game\\VUDUVEUA.cha", "set game\\VUDUVEBW.cha"};
const std::vector<std::string> kMarkers = {"mod models\\marker.mod", "mod models\\arrowvud.mod",
                                           "mod models\\arrownpc.mod", "mod models\\parts_vuduve\\head.mod"};
const std::vector<std::string> kBow = {"mod models\\string.mod", "mod models\\pack.mod",
                                       "chr characters\\vuduve\\bow\\weapon\\simple.nim"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(LevelPreload, WholeListsOfTheSageTheGridAndAnInn) {
    withEverySet([&] {
        // Every list opens with the reflection map.
        EXPECT_EQ(preloadsOf(1), (std::vector<std::string>{"map characters\\refmap.at", "chr characters\\sage\\simple.nim",
                                                           "chr characters\\sgdog0\\simple.nim",
                                                           "chr characters\\sgdog1\\simple.nim"}));
        EXPECT_EQ(preloadsOf(0),
                  concat({{"map characters\\refmap.at"}, kPlayerSets, kMarkers, kBow,
                          {"set game\\RUINS1.cha", "chr characters\\ruins1\\simple.nim",
                           "geo characters\\ruins1lo\\simple.geo", "mod models\\parts_ruins1\\head.mod",
                           "mod models\\parts_ruins1\\arm.mod", "mod models\\parts_ruins1\\leg.mod"}}));
        // The inns have no markers or pickups; the sleeping dog is an .amd file.
        EXPECT_EQ(preloadsOf(7),
                  concat({{"map characters\\refmap.at"}, kPlayerSets, kBow,
                          {"chr characters\\weasel\\simple.nim", "chr characters\\innkeeper\\simple.nim",
                           "chr characters\\zivo\\simple.nim", "chr characters\\sagelo\\simple.nim",
                           "chr characters\\trainer\\simple.nim", "chr characters\\patrona\\simple.nim",
                           "chr characters\\sgdogsleepLO\\simple.amd", "chr characters\\sgdog0LO\\simple.nim",
                           "chr characters\\sgdog1LO\\simple.nim"}}));
    });
}

TEST(LevelPreload, CountsPerLevel) {
    withEverySet([&] {
        // level, animation sets, characters, models, low-detail meshes (each file once)
        struct Case {
            int level, sets, chars, models, geos;
        } cases[] = {
            {2, 5, 2 + 3, 4 + 11 + 2 + 2, 0},          // kind 66: pdummy, head and arm only; bird, boar
            {13, 8, 2 + 3 + 4, 4 + 11 + 2 + 9, 3},      // kinds 9, 10, 12; four animals
            {15, 5 + 6 + 1, 2 + 6 + 1, 4 + 11 + 2 + 18, 6},
            {16, 7, 2 + 2 + 2, 4 + 11 + 2 + 6 + 8, 2},  // village armour: 8 parts
            {19, 5, 2, 4 + 11 + 2, 0},
            {22, 9, 2 + 4 + 1, 4 + 11 + 2 + 12 + 11, 4},
            {28, 5 + 5, 2 + 5 + 1, 4 + 11 + 2 + 12 + 7 + 7, 3},  // two kinds share one low-detail mesh
            {35, 9, 2 + 4, 4 + 11 + 2 + 12 + 11, 4},
            {37, 9, 2 + 4, 4 + 11 + 2 + 12 + 7, 4},
        };
        for (const Case& c : cases) {
            const auto v = preloadsOf(c.level);
            EXPECT_EQ(countPrefix(v, "set "), c.sets) << c.level;
            EXPECT_EQ(countPrefix(v, "chr "), c.chars) << c.level;
            EXPECT_EQ(countPrefix(v, "mod "), c.models) << c.level;
            EXPECT_EQ(countPrefix(v, "geo "), c.geos) << c.level;
        }
        const auto l2 = preloadsOf(2);
        EXPECT_TRUE(has(l2, "mod models\\parts_dummy\\arm.mod"));
        EXPECT_FALSE(has(l2, "mod models\\parts_dummy\\leg.mod"));
        EXPECT_TRUE(has(l2, "chr characters\\raven\\simple.nim"));
        const auto l28 = preloadsOf(28);
        EXPECT_TRUE(has(l28, "mod models\\armor_undeadg1\\flag.mod"));
        EXPECT_TRUE(has(l28, "chr characters\\necro\\simple.nim"));
        EXPECT_FALSE(has(l28, "geo characters\\necrolo\\simple.geo"));
        EXPECT_TRUE(has(preloadsOf(22), "mod models\\armor_cult\\arm3.mod"));
        EXPECT_TRUE(has(preloadsOf(20), "mod models\\armor_keep\\collar.mod"));
    });
}

TEST(LevelPreload, UnknownEnemyKindIsRefused) {
    withEverySet([&] {
        inOneLevel(28, [] {
            EXPECT_FALSE(level_preloadObj(8));
            EXPECT_FALSE(level_preloadObj(0));
            EXPECT_TRUE(level_preloadObj(19));
            EXPECT_NE(game.objManager.findCharacterData("NECRO"), nullptr);
        });
    });
}

// A set the disc does not carry stops the level's load with the file named,
// whether the player's, an enemy kind's or a level's own; nothing after it
// is preloaded.
TEST(LevelPreload, AMissingSetStopsTheLoadNamingIt) {
    struct Case {
        int level;
        const char* file;
        const char* lastRecorded;  // the last preload asked for: the set itself
    } cases[] = {
        {0, "game\\VUDUVEBW.cha", "set game\\VUDUVEBW.cha"},
        {0, "game\\RUINS1.cha", "set game\\RUINS1.cha"},
        {15, "game\\CULTT2.cha", "set game\\CULTT2.cha"},
        {28, "game\\NECRO.cha", "set game\\NECRO.cha"},
    };
    for (const Case& c : cases) {
        systest::TerminalCapture term;
        bool after = false;
        gPreloads.clear();
        gNoted.clear();
        EXPECT_NE(onSetDisc(
                      [&] {
                          game.init();
                          game.levelManager.level = eLevel(c.level);
                          // The load stops the game inside the preloads, with this file system in place.
                          new NotingFileSystem(FileInterface::pFileSystem, true);
                          game.levelManager.preloadObjects();
                          after = true;
                      },
                      c.file),
                  0)
            << c.file;
        EXPECT_FALSE(after) << c.file;
        EXPECT_NE(term.text().find(std::string("couldnt open file ") + c.file), std::string::npos) << term.text();
        notePreloads(gNoted);
        ASSERT_FALSE(gPreloads.empty());
        EXPECT_EQ(gPreloads.back(), c.lastRecorded);
    }
}

// ---- start weapon, start position, switches ------------------------------------------------

TEST(LevelStart, StartWeaponPerLevel) {
    for (int l = 0; l <= 37; l++) {
        u32 expected = 0;
        if (l == 5 || (l >= 7 && l <= 11)) expected = 5;
        else if (l == 6 || l == 36) expected = 1;
        else if (l == 37) expected = 2;
        EXPECT_EQ(level_startWeapon(eLevel(l)), expected) << l;
    }
}

TEST(LevelStart, StartPositionAndItsFallbacks) {
    const Point4d none(0, 0, 0, 1), file(3, 4, 5, 1);
    struct Case {
        int level, grab;
        const Point4d* file;
        float x, y, z, facing;
    } cases[] = {
        {13, 7, &file, 3, 4, 5, 0.5f},          // the marker and its second angle
        {0, 7, &file, 0, 0, 0, 0},               // the grid never reads the file
        {13, 7, &none, 0, 0, 0, 0},
        {7, 7, &none, 0.19f, 9.0f, 28.5f, 3.19f},
        {11, 7, &none, 0.19f, 9.0f, 28.5f, 3.19f},
        {12, 7, &none, 20.0f, 7.6f, 30.0f, 1.69f},
        {29, 7, &none, -0.18f, 0.0f, 14.64f, 1.84f},
        {31, 7, &none, -0.18f, 0.0f, 14.64f, 1.84f},
        {32, 7, &none, 0, 0, 0, 0},
        {13, 0, &file, -5.75f, 10.2f, -45.4f, 4.73f},
        {13, 1, &file, -0.79f, 10.0f, -44.8f, 3.14f},
        {13, 5, &file, 0.24f, 21.24f, -46.53f, 3.17f},
        {13, 3, &file, 20.5f, 8.0f, 21.9f, 0.0f},
    };
    for (const Case& c : cases) {
        Point4d p;
        float f = -1;
        level_startPosition(eLevel(c.level), c.grab, *c.file, 0.5f, &p, &f);
        EXPECT_EQ(p.x, c.x) << c.level << " " << c.grab;
        EXPECT_EQ(p.y, c.y) << c.level << " " << c.grab;
        EXPECT_EQ(p.z, c.z) << c.level << " " << c.grab;
        EXPECT_EQ(f, c.facing) << c.level << " " << c.grab;
    }
}

TEST(LevelStart, SwitchesAbove511AreRefused) {
    LevelManager lm;
    lm.setSwitch(511, true);
    lm.setSwitch(512, true);
    lm.setSwitch(0xFFFFFFFFu, true);
    EXPECT_TRUE(lm.isSwitchOn(511));
    EXPECT_FALSE(lm.isSwitchOn(512));
    EXPECT_FALSE(lm.isSwitchOn(0xFFFFFFFFu));
    lm.setSwitch(511, false);
    EXPECT_FALSE(lm.isSwitchOn(511));
}

TEST(LevelStart, LevelIndexAndPredicates) {
    LevelManager& lm = game.levelManager;
    const int index[] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 1, 2, 2, 2, 2,
                         3,  3,  4,  4,  4,  4,  5,  5,  5,  -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int l = 0; l <= 37; l++) {
        lm.level = eLevel(l);
        EXPECT_EQ(lm.getCurrentLevelIndex(), index[l]) << l;
        EXPECT_EQ(level_isUndeadLevel(), (l >= 26 && l <= 28) || l == 37) << l;
        const int replay[] = {26, 13, 14, 16, 20};
        EXPECT_EQ(level_getLevelToReplay(), level_isInn(l) ? replay[l - 7] : l) << l;
    }
}

// ---- loading style and picture ---------------------------------------------------------

struct LoadScreenTest : ::testing::Test {
    void SetUp() override {
        gLoadIndicator = LoadIndicatorLink{};
        gEnvironment = nullptr;  // an earlier test may end with its environment reset under it
        gSceneManager = &game.sceneManager;
        gLevelManager = &game.levelManager;
        gFrontendManager = &game.frontendManager;
        game.sceneManager.init();
        game.cardSlot = game.cardBufferIndex = -1;
        game.debug.playLevelMovies = 0;
        Game::loaded_sage_from_front_end = 0;
        Game::language = 0;
    }
    void TearDown() override {
        s_playMode = kPlayModeDebug;
        game.cardSlot = game.cardBufferIndex = -1;
        Game::loaded_sage_from_front_end = 0;
        Game::language = 0;
    }
};

TEST_F(LoadScreenTest, LoadTypeMatrix) {
    struct Case {
        int mode, movies, card, level, style;
    } cases[] = {
        {0, 0, 0, 13, 0}, {0, 0, 0, 7, 0},  {0, 0, 0, 32, 0}, {0, 0, 0, 15, 2}, {0, 0, 0, 1, 0},
        {0, 1, 0, 13, 1}, {0, 1, 1, 13, 0}, {0, 1, 0, 7, 0},
        {1, 0, 0, 13, 0}, {1, 0, 0, 1, 1},  {1, 0, 0, 11, 1}, {1, 0, 0, 25, 1}, {1, 0, 0, 32, 1},
        {1, 0, 0, 12, 0}, {1, 0, 0, 21, 2}, {1, 1, 0, 14, 1},
        {2, 0, 0, 13, 1}, {2, 0, 1, 13, 0}, {2, 0, 0, 16, 1}, {2, 0, 0, 17, 2}, {2, 0, 0, 24, 2},
        {2, 0, 0, 0, 0},  {2, 0, 0, 37, 1}, {2, 0, 1, 7, 1},  {2, 0, 0, 29, 0},
    };
    for (const Case& c : cases) {
        s_playMode = c.mode;
        game.debug.playLevelMovies = c.movies;
        game.cardSlot = game.cardBufferIndex = c.card ? 0 : -1;
        EXPECT_EQ(ChooseLoadType(eLevel(c.level)), c.style) << c.mode << " " << c.movies << " " << c.card << " " << c.level;
    }
}

TEST_F(LoadScreenTest, MemoryCardPictureByLanguage) {
    const char* expected[] = {"load/OLVA_EN/mcload", "load/OLVA_FR/mcload", "load/OLVA_IT/mcload",
                              "load/OLVA_GE/mcload", "load/OLVA_SP/mcload", "load/mcload",
                              "load/mcload",         "load/mcload"};
    for (int lang = 0; lang < 8; lang++) {
        Game::language = static_cast<u8>(lang);
        char name[20];
        GetMcLoadFilename(name);
        EXPECT_STREQ(name, expected[lang]) << lang;
    }
    EXPECT_FALSE(LoadingFromMemCard());
    game.cardSlot = 0;
    EXPECT_FALSE(LoadingFromMemCard());
    game.cardBufferIndex = 2;
    EXPECT_TRUE(LoadingFromMemCard());
}

TEST_F(LoadScreenTest, SlideShowStartsOnItsLastSlide) {
    EXPECT_TRUE(ChooseSlideShowImage(eLevel(15)));
    EXPECT_STREQ(gLoadIndicator.slideShow, "load/ssruinsexam");
    EXPECT_EQ(gLoadIndicator.slides, 2);
    EXPECT_EQ(gLoadIndicator.ticksPerSlide, 180);
    EXPECT_STREQ(game.initialImage, "load/ssruinsexam1");
    EXPECT_EQ(game.initialImageFramed, 1);
    EXPECT_TRUE(ChooseSlideShowImage(eLevel(28)));
    EXPECT_STREQ(game.initialImage, "load/ssnecroexam0");
    EXPECT_FALSE(ChooseSlideShowImage(eLevel(13)));
}

// A data WAD with the first pieces of some loading pictures.
std::vector<u8> pictureWad() {
    const std::vector<u8> piece(64, 0x80);
    std::vector<fixtures::WadFile> files;
    for (const char* name : {"load/ruins0_0_0.at", "load/burial_ground0_0_0.at", "load/toarena_0_0.at",
                             "load/fromsage_0_0.at", "load/innload_0_0.at", "load/OLVA_FR/mcload_0_0.at",
                             "load/tosage_0_0.at", "load/generic_0_0.at"})
        files.push_back({name, piece});
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    return filetest::wadOf(files);
}

// Script threads standing on the label's line.
int threadsAt(const char* label) {
    FrontendManager& fm = game.frontendManager;
    const int line = fm.fe_find_label(label);
    int n = 0;
    for (const ScriptThread& th : fm.threads) n += line >= 0 && th.line == line;
    return n;
}

// Script threads parked within the label's block (parkedErrorScript: past
// its label, up to MAIN's).
int threadsParkedAfter(const char* label) {
    FrontendManager& fm = game.frontendManager;
    const int line = fm.fe_find_label(label), end = fm.fe_find_label("MAIN");
    int n = 0;
    for (const ScriptThread& th : fm.threads) n += line >= 0 && th.line > line && th.line <= end;
    return n;
}

int onConsole(const std::function<void()>& fn) {
    return engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
}

TEST_F(LoadScreenTest, MinimalImageMatrix) {
    engtest::mountDisc(pictureWad());
    struct Case {
        int level, previous;
        u8 sageFromFrontEnd, language;
        const char* name;
        bool framed;
    } cases[] = {
        {13, 40, 0, 0, "load/ruins0", true},
        {14, 13, 0, 0, "load/burial_ground0", true},  // spaces become '_'
        {16, 14, 0, 0, "load/generic", true},         // missing: the fallback keeps the frame
        {7, 1, 0, 0, "load/fromsage", false},
        {8, 13, 0, 0, "load/innload", false},
        {9, 40, 0, 0, "load/generic", true},          // an inn with no previous level: its own name, missing
        {33, 13, 0, 0, "load/toarena", false},
        {3, 40, 0, 0, "load/generic", false},         // "load/tot5" is not on this disc
        {25, 24, 0, 0, "load/generic", false},
        {1, 13, 0, 0, "load/tosage", false},
        {1, 34, 0, 0, "load/generic", false},         // "load/fromarena" missing
        {1, 40, 1, 1, "load/OLVA_FR/mcload", false},
        {1, 32, 1, 1, "load/generic", false},         // from an arena: never the card picture
    };
    ASSERT_EQ(onConsole([&] {
                  for (const Case& c : cases) {
                      Game::loaded_sage_from_front_end = c.sageFromFrontEnd;
                      Game::language = c.language;
                      game.initialImage[0] = 0;
                      ChooseMinimalImage(eLevel(c.level), eLevel(c.previous));
                      EXPECT_STREQ(gLoadIndicator.minimalImage, c.name) << c.level << " " << c.previous;
                      EXPECT_STREQ(game.initialImage, c.name) << c.level;
                      EXPECT_EQ(gLoadIndicator.minimalFramed, c.framed ? 1 : 0) << c.level << " " << c.previous;
                      EXPECT_EQ(game.initialImageFramed, c.framed ? 1 : 0) << c.level;
                  }
              }),
              0);
    engtest::mountDisc();
}

// ---- initial image and pending hints ---------------------------------------------------------

struct InitialImageTest : LoadScreenTest {
    void SetUp() override {
        LoadScreenTest::SetUp();
        game.levelManager.screenEffects = nullptr;
        game.frameTime = 0.02f;
        Game::brightness = 128;
    }
    void TearDown() override {
        game.levelManager.killInitialImage();
        Game::brightness = 128;
        LoadScreenTest::TearDown();
    }
    // Frames drawn until the image is gone (at most 1000).
    int framesShown(int level, const char* name, bool framed) {
        LevelManager& lm = game.levelManager;
        lm.level = eLevel(level);
        game.setInitialImage(name, framed);
        lm.initInitialImage();
        int frames = 0;
        while (game.initialImage[0] && frames < 1000) {
            lm.drawInitialImage();
            frames++;
        }
        return frames;
    }
};

TEST_F(InitialImageTest, GoneAfterItsFade) {
    // Frames of 0.02 s: 0.7 s is frame 35, 2.2 s frame 110.
    struct Case {
        int level;
        bool framed;
        int frames;
    } cases[] = {
        {32, true, 35}, {37, false, 35}, {28, true, 35}, {7, false, 35}, {7, true, 110},
        {13, true, 110}, {13, false, 110}, {1, false, 110},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framesShown(c.level, "load/x", c.framed), c.frames) << c.level << " " << c.framed;
        EXPECT_FALSE(memIsTempBufferLocked()) << c.level;
        EXPECT_EQ(gLoadIndicator.drawAlpha, 0);
        EXPECT_EQ(game.initialImageFramed, 1);
    }
    // The alpha holds at 128 for 0.2 s, then falls.
    EXPECT_EQ(level_initialImageAlpha(0.0f, 2.0f), 128);
    EXPECT_EQ(level_initialImageAlpha(0.2f, 2.0f), 128);
    EXPECT_EQ(level_initialImageAlpha(1.2f, 2.0f), 64);
    EXPECT_EQ(level_initialImageAlpha(0.45f, 0.5f), 64);
    EXPECT_EQ(level_initialImageAlpha(5.0f, 2.0f), 0);
}

TEST_F(InitialImageTest, HoldsTheTempBufferAndTintsByBrightness) {
    LevelManager& lm = game.levelManager;
    lm.level = eLevel(13);
    game.setInitialImage("load/ruins0", true);
    lm.initInitialImage();
    EXPECT_TRUE(memIsTempBufferLocked());
    EXPECT_STREQ(gLoadIndicator.initialImage, "load/ruins0");
    lm.drawInitialImage();
    EXPECT_EQ(gLoadIndicator.drawGrey, 128);
    EXPECT_EQ(gLoadIndicator.drawFramed, 1);
    Game::brightness = 228;
    lm.drawInitialImage();
    EXPECT_EQ(gLoadIndicator.drawGrey, 92);
    EXPECT_EQ(level_initialImageGrey(0), 174);
    EXPECT_EQ(level_initialImageGrey(-1000), 255);
    lm.killInitialImage();
    EXPECT_FALSE(memIsTempBufferLocked());
    // A slide-show level draws unframed.
    lm.level = eLevel(15);
    game.setInitialImage("load/ssruinsexam1", true);
    lm.initInitialImage();
    lm.drawInitialImage();
    EXPECT_EQ(gLoadIndicator.drawFramed, 0);
}

TEST_F(InitialImageTest, WithoutANameOnlyTheTimerIsZeroed) {
    LevelManager& lm = game.levelManager;
    lm.initialImageTimer = 3.0f;
    game.initialImage[0] = 0;
    const int draws = gLoadIndicator.draws;
    lm.initInitialImage();
    EXPECT_EQ(lm.initialImageTimer, 0.0f);
    EXPECT_FALSE(memIsTempBufferLocked());
    lm.drawInitialImage();
    EXPECT_EQ(gLoadIndicator.draws, draws);
}

TEST_F(InitialImageTest, PendingHints) {
    LevelManager& lm = game.levelManager;
    IngameTextMessageReset();
    lm.pendingMessage = 33;
    lm.level = eLevel(13);
    EXPECT_TRUE(lm.postTextMessage(18, 1.0f));
    EXPECT_FALSE(lm.postTextMessage(18, 1.0f));
    EXPECT_TRUE(IngameTextMessageDone(18));
    EXPECT_TRUE(lm.postTextMessage(17, 0.1f));
    EXPECT_EQ(lm.pendingMessage, 17);
    EXPECT_FALSE(IngameTextMessageDone(18));
    // Shown once the delay has run out and the player is there.
    freshObjectPools();
    gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
    const std::vector<u8> script = fixtures::scriptWithLabels({"FrontDisplay17"});
    game.frontendManager.fe_start_text(std::string(script.begin(), script.end()).c_str());
    for (int i = 0; i < 4; i++) lm.checkPendingTextMessage();
    EXPECT_EQ(threadsAt("FrontDisplay17"), 0);
    // While the player is busy (an animation command, his combo effect, his
    // sound words) the hint waits.
    Player* p = static_cast<Player*>(gPlayer1Handle->obj);
    Header busyHeader{};
    const std::function<void(bool)> busy[] = {
        [&](bool on) { p->activeHeader = on ? &busyHeader : nullptr; },
        [&](bool on) { p->comboSfx.active = on ? 1 : 0; },
        [&](bool on) { p->comboSfx.words.running = on ? 1 : 0; },
    };
    for (size_t i = 0; i < std::size(busy); i++) {
        busy[i](true);
        for (int f = 0; f < 3; f++) lm.checkPendingTextMessage();
        EXPECT_EQ(lm.pendingMessage, 17) << "busy way " << i;
        EXPECT_EQ(threadsAt("FrontDisplay17"), 0) << "busy way " << i;
        busy[i](false);
    }
    lm.checkPendingTextMessage();
    lm.checkPendingTextMessage();
    EXPECT_EQ(lm.pendingMessage, 33);
    EXPECT_EQ(threadsAt("FrontDisplay17"), 1);
    EXPECT_TRUE(IngameTextMessageDone(17));
    // Shown once only.
    EXPECT_TRUE(lm.postTextMessage(17, 0.0f));
    lm.checkPendingTextMessage();
    EXPECT_EQ(threadsAt("FrontDisplay17"), 1);
    game.frontendManager.destroy();
    // Every post on an arena is refused.
    lm.level = eLevel(34);
    EXPECT_FALSE(lm.postTextMessage(5, 0.0f));
    gPlayer1Handle = nullptr;
}

// ---- a level on the console --------------------------------------------------------------

// Counts the opens of the file system it stands in for.
struct CountingFile : sysCDFile {
    std::map<std::string, int> opens;
    sysFILE Open(const char* name, int access, int mode, int record) override {
        opens[name]++;
        return sysCDFile::Open(name, access, mode, record);
    }
};

// A level script whose "ErrorLoadingGame" thread stays (parked on the line
// after its label) to be counted.
std::vector<u8> parkedErrorScript() {
    fixtures::ScriptWriter w;
    w.label("ErrorLoadingGame");
    fixtures::parkThread(w);
    w.label("MAIN");
    fixtures::parkThread(w);
    return w.bytes();
}

std::vector<u8> levelWad(std::vector<fixtures::WadFile> extra = {}) {
    fixtures::Lvl0 island;
    const float start[4] = {1, 2, 3, 1}, look[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; i++) island.cameraStart[i] = start[i], island.cameraStartLookAt[i] = look[i];
    std::vector<fixtures::WadFile> files = {
        {"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())},
        {"game/island.lvl", fixtures::lvl0Bytes(island)},
        {fixtures::levelScriptName("island"), fixtures::scriptWithLabels({"ErrorLoadingGame"})},
        {fixtures::levelScriptName("ruins"), parkedErrorScript()}};
    picturetest::addPicture(files, "load/island0", fixtures::rgba(40, 90, 160));
    picturetest::addPicture(files, "load/OLVA_GE/mcload", fixtures::rgba(160, 90, 40));
    picturetest::addLoadingScreen(files);
    // The fonts every level loads.
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    for (const char* dir : {"levels/island", "levels/ruins"})
        for (fixtures::WadFile& f : fixtures::demoLevelWadFiles(dir)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles()) files.push_back(std::move(f));
    // The models are parsed as they are preloaded: the demo's real ones.
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : extra) files.push_back(std::move(f));
    return filetest::wadOf(files);
}

// A level entered through a slide show starts while the show still has its
// last slide to load (a quick load): the slide's load takes the temp buffer
// for a moment, and the level's first picture (that last slide) holds it
// from then on.
TEST_F(LoadScreenTest, ASlideShowLevelStartsBeforeItsLastSlideIsShown) {
    std::vector<fixtures::WadFile> exam = fixtures::demoLevelWadFiles("levels/island_exam");
    picturetest::addPicture(exam, "load/ssislandexam0", fixtures::rgba(70, 120, 150));
    picturetest::addPicture(exam, "load/ssislandexam1", fixtures::rgba(150, 120, 70));
    exam.push_back({fixtures::levelScriptName("island exam"), fixtures::scriptWithLabels({})});
    engtest::mountDisc(levelWad(exam));
    s_playMode = kPlayModeFinal;
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  engAntiAliasOn(1);  // the game's frame, which the show copies
                  game.init();
                  loadLevel(eLevel(24), eLevel(23));
                  EXPECT_EQ(gLoadIndicator.style, 2);
                  EXPECT_STREQ(game.initialImage, "load/ssislandexam1");
                  startLevel(eLevel(24));
                  EXPECT_FALSE(gLoadIndicator.IsActive());
                  EXPECT_TRUE(memIsTempBufferLocked()) << "the level's first picture holds it";
                  game.levelManager.killInitialImage();
                  EXPECT_FALSE(memIsTempBufferLocked());
              }),
              0);
    engtest::mountDisc();
}

TEST_F(LoadScreenTest, RestartStartsAgainWithoutLoading) {
    engtest::mountDisc(levelWad());
    s_playMode = kPlayModeFinal;
    // The counting file system stands in for the disc's for the run; it
    // lives past the run, and the disc's comes back after it, also when a
    // fatal stop cut the run short (the system layer then deletes its own).
    CountingFile counting;
    FileInterface* real = nullptr;
    const auto putBack = [&] {
        if (real) FileInterface::pFileSystem = real;
    };
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  game.init();
                  LevelManager& lm = game.levelManager;
                  LevelStartInfo info;
                  LoadLevelSettings(eLevel(22), info);
                  lm.startInfo = info;
                  static_cast<sysCDFile&>(counting) = *static_cast<sysCDFile*>(FileInterface::pFileSystem);
                  real = FileInterface::pFileSystem;
                  FileInterface::pFileSystem = &counting;
                  loadLevel(eLevel(22), eLevel(21));
                  EXPECT_EQ(gLoadIndicator.style, 1);
                  EXPECT_STREQ(game.initialImage, "load/island0");
                  // The preloads are held: loaded once each.
                  CharacterData* sword = game.objManager.findCharacterData("VUDUVE");
                  ASSERT_NE(sword, nullptr);
                  EXPECT_EQ(sword->headers.pool.usedList.count, fixtures::demoPlayerCha().headers.size());
                  EXPECT_TRUE(resManager::pTheManager->Exists("models\\marker.mod"));
                  // The bow and the raven are parsed as they are preloaded.
                  for (const char* c : {"characters\\vuduve\\bow\\weapon\\simple.nim", "characters\\raven\\simple.nim"}) {
                      resResource* r = resManager::pTheManager->Get(c, EngObj3D::resCreator, EngObj3D::resDestroyer, false);
                      ASSERT_NE(r->data, nullptr) << c;
                      const EngObj3DHeader* h = reinterpret_cast<const EngObj3DHeader*>(r->data);
                      EXPECT_EQ(h->hierCount, 1u) << c;
                      EXPECT_GT(h->hiers[0].jointCount, 1u) << c;
                      EXPECT_NE(h->tempTextures[0], nullptr) << c << ": its texture in level memory";
                  }
                  EXPECT_EQ(lm.clearColour.b, 0);
                  startLevel(eLevel(22));
                  EXPECT_FALSE(gLoadIndicator.IsActive());
                  EXPECT_EQ(gLoadIndicator.targetTicks, 25600);
                  EXPECT_EQ(gLoadIndicator.ticksPerVblank, 1536);
                  ASSERT_NE(gPlayer1Handle, nullptr);
                  EXPECT_EQ(gPlayer1Handle->obj->objClass, kObjPlayer);
                  // The island rains: the weather's sprite file came from the disc.
                  ASSERT_NE(game.sfxManager.weatherManager, nullptr);
                  EXPECT_TRUE(game.sfxManager.weatherManager->flags & WeatherManager::kRainLoaded);
                  ASSERT_NE(game.sfxManager.spriteEd, nullptr);
                  EXPECT_NE(game.sfxManager.spriteEd->FindSystemByID(23), nullptr);
                  EXPECT_NE(game.sfxManager.spriteEd->FindTextureByName("sprite/rain0.at"), 0);
                  // Level 22 has the raven; the player holds it.
                  EXPECT_EQ(static_cast<Player*>(gPlayer1Handle->obj)->spiritCount, 1u);
                  EXPECT_EQ(game.cameraManager.cameras[0].engCamera.position.x, 1.0f);
                  EXPECT_EQ(game.soundManager.pendingMusicId, static_cast<s32>(0x80010000u));
                  EXPECT_EQ(game.visibleGroups, 1);
                  lm.setSwitch(3, true);
                  lm.setSwitch(300, true);

                  // The restart, after the level's first seconds (the
                  // initial image gone): the level's objects go (the
                  // level reset), everything starts again, nothing is
                  // loaded.
                  lm.killInitialImage();
                  counting.opens.clear();
                  const u32 liveBefore = game.objManager.liveObjects();
                  // The player, the raven and the bow the hero carries.
                  EXPECT_EQ(liveBefore, 3u);
                  game.objManager.reset();
                  EXPECT_EQ(game.objManager.liveObjects(), 0u);
                  // The restart's fade frames hand the old figures' character
                  // buffers back before the new player takes them.
                  EngObj3D::beginFrame();
                  startLevel(eLevel(22));
                  // The player's start asks whether the backpack, the bow's
                  // shadow and the sword's animations exist (no loads: they
                  // are held from the preload or absent from this disc).
                  for (const char* asked : {"models/pack.mod", "characters\\vuduve\\shadow\\bowshadow.geo",
                                            "characters\\vuduve\\sword\\swordc.anm"})
                      counting.opens.erase(asked);
                  std::string opened;
                  for (const auto& o : counting.opens) opened += o.first + " ";
                  EXPECT_TRUE(counting.opens.empty()) << opened;
                  EXPECT_FALSE(lm.isSwitchOn(3));
                  EXPECT_FALSE(lm.isSwitchOn(300));
                  EXPECT_EQ(game.objManager.liveObjects(), liveBefore);
                  ASSERT_NE(gPlayer1Handle, nullptr);
                  EXPECT_EQ(static_cast<Player*>(gPlayer1Handle->obj)->spiritCount, 1u);
                  // The restart started the screen effects again; their picture was loaded once.
                  EXPECT_EQ(lm.screenEffects->brightness->alpha1, u64{ScreenEffects::kBrightnessUp});
                  if (texQV2Image2* dog = lm.screenEffects->watermarkImage) {
                      EXPECT_EQ(dog->refCount, 1);
                  }
                  lm.killInitialImage();
              }, putBack),
              0);
    engtest::mountDisc();
}

TEST_F(LoadScreenTest, FailedCardLoadOnTheIsland) {
    engtest::mountDisc(levelWad());
    s_playMode = kPlayModeFinal;
    ASSERT_EQ(onConsole([&] {
                  game.init();
                  LevelManager& lm = game.levelManager;
                  loadLevel(eLevel(22), eLevel(40));
                  lm.setSwitch(2, true);
                  game.cardSlot = 1;
                  game.cardBufferIndex = 2;
                  game.loadingAfterDeath = 1;
                  startLevel(eLevel(22));
                  EXPECT_EQ(threadsAt("ErrorLoadingGame"), 1);
                  // A save that could not be loaded is not the level's: a continue starts afresh.
                  EXPECT_EQ(lm.lastSaveSlot, 255);
                  EXPECT_EQ(lm.lastSaveBuffer, 255);
                  EXPECT_EQ(game.cardSlot, -1);
                  EXPECT_EQ(game.cardBufferIndex, -1);
                  EXPECT_EQ(game.loadingAfterDeath, 0);
                  lm.killInitialImage();
              }),
              0);
    engtest::mountDisc();
}

TEST(LevelStart, PreLoadDataFromACardSummary) {
    struct Case {
        u32 present;
        u16 level;
        u8 extras;
        u32 codeBits;
        u8 idols;
        bool bit62;
    } cases[] = {
        {1, 8, 0x35, 0x10, 3, false}, {1, 13, 0x06, 0x20, 0, true}, {0, 8, 0x77, 0x00, 7, true},
        {1, 11, 0x01, 0x01, 0, false},
    };
    for (const Case& c : cases) {
        Game::fPlayer1SecretCodeActiveFlags0 = 0xFF;
        Game::sFlags |= 1ull << 62;
        Game::difficulty = 0;
        mcgGameBufferSummary s{};
        s.used = c.present;
        s.level = c.level;
        s.outfitIdols = c.extras;
        SetupPreLoadData(&s);
        EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0xC0u | c.codeBits) << int(c.extras);
        EXPECT_EQ(Game::fIdolCnt, c.idols);
        EXPECT_EQ(((Game::sFlags >> 62) & 1) != 0, c.bit62);
        EXPECT_EQ(Game::difficulty, 1);
    }
    Game::fPlayer1SecretCodeActiveFlags0 = 0;
    Game::fIdolCnt = 0;
}

}  // namespace

namespace {

struct SavedLevelSeen {
    int frames = 0;
    int level = -1;
    std::string minimal, initial;
    int style = -1, activations = 0;
    u32 fadeIn = 99;
    int errorShown = -1;
    u32 seconds = 99;
} gSaved;

void savedLevelFrame() {
    if (exittest::exitPending()) return;
    if (++gSaved.frames == 1) {
        gSaved.level = game.levelManager.level;
        gSaved.minimal = gLoadIndicator.minimalImage;
        gSaved.initial = game.initialImage;
        gSaved.style = gLoadIndicator.style;
        gSaved.activations = gLoadIndicator.activations;
        gSaved.fadeIn = game.fadeInAtStart;
        gSaved.errorShown = threadsParkedAfter("ErrorLoadingGame");
        gSaved.seconds = Game::gameSeconds;
    }
    game.returnToShell = 1;
    game.exitLevel(1);
    game.levelManager.nextLevel = kLevelNone;
}

// A card load shows the card's picture in the minimal style for the whole
// load, whatever the level's own choice, and opens on it without a fade.
TEST_F(LoadScreenTest, SavedLevelLoadsUnderTheCardPicture) {
    engtest::mountDisc(levelWad());
    s_playMode = kPlayModeDebug;  // the level's own choice would be the full-screen bar
    gSaved = SavedLevelSeen{};
    Game::language = 3;
    // A card of its own, empty: the folder an earlier test chose may hold its saves.
    const std::string cards = host::options().cards;
    host::options().cards = filetest::scratch("loadscreen-card") + "/cards";
    const int rc = onConsole([&] {
        const int before = gLoadIndicator.activations;
        game.loadFromCard = 1;
        game.loadToSage = 0;
        game.cardSlot = 0;
        game.cardBufferIndex = 1;
        Game::gameSeconds = 500;  // an earlier game's, which the refused load does not keep
        gLevelFrameHook = savedLevelFrame;
        engAntiAliasOn(1);  // the game's 512-wide frame, as its start-up sets it
        runLevels(kLevelRuins);
        gLevelFrameHook = nullptr;
        EXPECT_EQ(gSaved.activations, before + 1);
    });
    host::options().cards = cards;
    ASSERT_EQ(rc, 0);
    // No summary could be read: the load is refused before any level loads,
    // a new game starts on level 13 and the level tells the player.
    EXPECT_EQ(gSaved.level, 13);
    EXPECT_EQ(gSaved.errorShown, 1);
    EXPECT_EQ(gSaved.seconds, 0u);
    EXPECT_EQ(gSaved.style, 1);
    EXPECT_EQ(gSaved.minimal, "load/OLVA_GE/mcload");
    EXPECT_EQ(gSaved.initial, "load/OLVA_GE/mcload");
    EXPECT_EQ(gSaved.fadeIn, 0u);
    EXPECT_FALSE(gLoadIndicator.IsActive());
    game.loadFromCard = 0;
    engtest::mountDisc();
}

}  // namespace

namespace {

// The lighter's settings: scale from tuning slot 509, light byte from slot
// 510 truncated into 0..255, 35 on the inns.
TEST(LevelStart, LightingFromTheTuningTable) {
    struct Case {
        int level;
        float scale, light;
        u8 expected;
    } cases[] = {{13, 0.8f, 200.7f, 200}, {13, 1.0f, 300.0f, 255}, {13, 1.0f, -4.0f, 0},
                 {7, 1.2f, 200.0f, 35},   {11, 1.2f, 0.0f, 35},   {12, 0.5f, 17.9f, 17}};
    for (const Case& c : cases) {
        game_tune.setData(509, c.scale);
        game_tune.setData(510, c.light);
        const LevelLighting l = level_lighting(eLevel(c.level));
        EXPECT_EQ(l.scale, c.scale) << c.level;
        EXPECT_EQ(l.light, c.expected) << c.level << " " << c.light;
    }
    game_tune.setData(509, 0.0f);
    game_tune.setData(510, 0.0f);
}

}  // namespace

namespace {

// An environment that notes the messages the scene sends it.
struct RecordingEnvironment : envYEnvironment {
    std::vector<int> ids;
    int Message(int id, int param) override {
        ids.push_back(id);
        return envYEnvironment::Message(id, param);
    }
};

}  // namespace

// The game's own background load: the collider's programs registered, the
// filter tags set, the trigger hook in place, camera texture loads off on
// level 26 only, the default lighting; then every frame's messages.
TEST_F(LoadScreenTest, SceneLoadsTheEnvironmentAndSteersIt) {
    // The ruins with a world that has collision data, so the load builds
    // the level collider.
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}};
    for (fixtures::WadFile& f : fixtures::demoLevelWadFiles("levels/ruins")) {
        if (f.name == "levels/ruins/envview.env")
            f.bytes = fixtures::writeEnyWithCollision(
                         leveltest::oneCell({leveltest::strip({leveltest::vtx(-5, 0, -5), leveltest::vtx(-5, 0, 5),
                                                               leveltest::vtx(5, 0, -5)})}),
                         leveltest::listing({0}))
                         .bytes;
        files.push_back(std::move(f));
    }
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(false)) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files));
    ASSERT_EQ(onConsole([&] {
                  for (int level : {13, 26}) {
                      game.init();
                      LevelManager& lm = game.levelManager;
                      std::snprintf(game.sceneManager.levels[26].directory, 64, "levels/ruins");
                      lm.level = static_cast<eLevel>(level);
                      LevelStartInfo info;
                      LoadLevelSettings(static_cast<eLevel>(level), info);
                      ASSERT_TRUE(game.sceneManager.loadEnvironment(static_cast<eLevel>(level), info.envState));
                      ASSERT_NE(gEnvironment, nullptr);
                      EXPECT_EQ(gEnvironment, envBase::pTheEnvironmentBase);
                      auto* env = static_cast<envYEnvironment*>(gEnvironment);
                      EXPECT_EQ(env->GetEnableCameraTextureLoads(), level != 26) << level;
                      EXPECT_EQ(env->GetUserTriggerCallback(), &sceneManager_envTriggerCallback);
                      ASSERT_NE(envBase::pTheCollideBase, nullptr);
                      EXPECT_EQ(envBase::pTheCollideBase->filterTags[0], 21);
                      EXPECT_EQ(envBase::pTheCollideBase->filterTags[1], 27);
                      int collidePrograms = 0;
                      for (const vuManager::Module& m : vuManager::manager.modules)
                          collidePrograms += m.id == 0x1236 || m.id == 0x1237;
                      EXPECT_EQ(collidePrograms, 2);
                      EXPECT_FALSE(memIsTempBufferLocked()) << "the load gives the temp buffer back";
                      // The level environment gives no light block: the default lighting.
                      EXPECT_FLOAT_EQ(game.sceneManager.lighting.colourMatrix[0], 0.6f);
                      // Lights, triggers and hit handling of the sound and
                      // level switches: entering an indoor volume.
                      static envTrigger indoor{};
                      indoor.kind = 42;
                      envTriggerHitInfo hit{&indoor, 1};
                      lm.indoorSound = 0;
                      EXPECT_TRUE(sceneManager_envTriggerCallback(&hit, 0));
                      EXPECT_EQ(lm.indoorSound, 1);
                      indoor.kind = 44;
                      EXPECT_TRUE(sceneManager_envTriggerCallback(&hit, 7)) << "user data: nothing";
                      EXPECT_EQ(lm.windLevel, 0);
                      EXPECT_TRUE(sceneManager_envTriggerCallback(&hit, 0));
                      EXPECT_EQ(lm.windLevel, 1);
                      game.destroy();
                      EXPECT_EQ(gEnvironment, nullptr);
                      engReset();
                  }

                  // Every frame: fog, texture set, the debug views.
                  envBase* saved = envBase::pTheEnvironmentBase;
                  {
                      RecordingEnvironment recording;
                      gEnvironment = &recording;
                      game.fog[0] = 20;
                      game.fog[1] = 90;
                      game.fog[2] = 7;
                      game.fog[5] = 1;
                      game.debug.debugLevel = 1;
                      game.sceneManager.update();
                      EXPECT_EQ(recording.ids, (std::vector<int>{404, 410, 416, 412, 413}));
                      EXPECT_FLOAT_EQ(recording.fog.nearDist, 20.0f);
                      EXPECT_FLOAT_EQ(recording.fog.farDist, 90.0f);
                      EXPECT_EQ(recording.fog.r, 7);
                      EXPECT_EQ(recording.fog.flags, 0x80);
                      EXPECT_TRUE(recording.world.drawState.drawCollide);
                      EXPECT_TRUE(recording.world.drawState.drawInvisible);
                      EXPECT_FALSE(recording.world.drawState.drawNormals);
                      game.debug.debugLevel = 0;
                      gEnvironment = nullptr;
                  }
                  envBase::pTheEnvironmentBase = saved;
              }),
              0);
    engtest::mountDisc();
}

}  // namespace VORUNDEL_TEST_FILE
