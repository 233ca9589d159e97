// The script commands that reach into the game, run by the interpreter from
// script text: the scripted camera and its glide, the level flow, the health
// bar, sounds, the level's fader and the movie requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "common/sys_fixture.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "host/snd.h"
#include "obj/inventory.h"
#include "script/fe_world.h"
#include "script/frontend.h"
#include "snddrv/snddrv.h"
#include "sound/movie.h"
#include "sprite/fader.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

FrontendManager& fm() { return game.frontendManager; }

struct WorldCommands : ::testing::Test {
    // Clears the managers, the render environment and the player, so a command meets only what a
    // test sets up itself. Derived fixtures call this first and then put in the parts they need.
    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        gPadManager = nullptr;
        gLevelManager = nullptr;
        gSfxManager = nullptr;
        gCameraManager = nullptr;
        tRenderEnv::pTheRenderEnv = nullptr;
        gPlayer1Handle = nullptr;
        // The effects clock drives the camera glide. Starting at zero lets a test set the clock to
        // the number of seconds since the move began.
        fe_setEffectsClock(0.0f);
    }
    void TearDown() override {
        fm().destroy();
        fe_setEffectsClock(0.0f);
        gPadManager = saved.pads;
        gLevelManager = saved.levels;
        gSfxManager = saved.sfx;
        gCameraManager = saved.cameras;
        tRenderEnv::pTheRenderEnv = saved.render;
        gRenderEnv = saved.gameRender;
        gPlayer1Handle = saved.player;
        gSceneManager = saved.scene;
    }
    // A script whose MAIN runs `lines` and parks, run for one frame of the
    // game (the thread pass, then the camera step).
    void frameWith(const std::vector<std::string>& lines) {
        fixtures::ScriptWriter w;
        w.label("MAIN");
        for (const std::string& l : lines) w.line(l);
        fixtures::parkThread(w);
        // Each call drops the previous script with its variables and any camera move under way.
        // Tests use this to begin again between cases.
        fm().destroy();
        fm().fe_start_text(w.text().c_str());
        fm().update();
    }
    // Filled when the fixture is built, before SetUp clears the globals. A pointer read later than
    // that would be saved as null and the teardown would restore nothing.
    struct Saved {
        PadManager* pads = gPadManager;
        LevelManager* levels = gLevelManager;
        SfxManager* sfx = gSfxManager;
        CameraManager* cameras = gCameraManager;
        tRenderEnv* render = tRenderEnv::pTheRenderEnv;
        tRenderEnv* gameRender = gRenderEnv;
        ObjHandle* player = gPlayer1Handle;
        SceneManager* scene = gSceneManager;
    } saved;
};

std::string text(const char* name) {
    const dvar* v = fm().variables.lookup(name);
    return v ? fm().fe_get_data(name) : "<none>";
}

// ---- the scripted camera --------------------------------------------------------------------

struct ScriptCamera : WorldCommands {
    tRenderEnv render;
    Camera* cam = nullptr;
    void SetUp() override {
        WorldCommands::SetUp();
        game.cameraManager.init();
        gCameraManager = &game.cameraManager;
        cam = gCameraManager->getCurrCamera();
        // The render environment looks through the engine camera inside cam, so a zoom written to
        // cam is also the one read through the render side.
        render.SetCamera(&cam->engCamera);
        tRenderEnv::pTheRenderEnv = &render;
        startAt(400.0f);
    }
    // The known start for every move: at the origin, looking 10 units along z. readScreenDistance
    // is set to 1 so that a test can see a camera command clear it.
    void startAt(float zoom) {
        const Point4d at(0.0f, 0.0f, 0.0f, 1.0f), look(0.0f, 0.0f, 10.0f, 1.0f);
        cam->cutTo(&at, &look);
        cam->engCamera.screenDistance = zoom;
        cam->readScreenDistance = 1;
    }
    // Compares floats exactly. This works because the tests pick values that a float holds without
    // rounding, such as 0.5 and 450.
    void expectAt(float x, float y, float z, float lx, float ly, float lz, float zoom, const std::string& what) {
        EXPECT_EQ(cam->position.x, x) << what;
        EXPECT_EQ(cam->position.y, y) << what;
        EXPECT_EQ(cam->position.z, z) << what;
        EXPECT_EQ(cam->lookAtPoint.x, lx) << what;
        EXPECT_EQ(cam->lookAtPoint.y, ly) << what;
        EXPECT_EQ(cam->lookAtPoint.z, lz) << what;
        EXPECT_EQ(cam->engCamera.screenDistance, zoom) << what;
    }
};

TEST_F(ScriptCamera, MoveCameraIsHalfwayAfterOneOfTwoSecondsAndRestsAtTheEnd) {
    // The arguments are the position, the look-at point, the zoom and the length in seconds,
    // followed by one more number. The clock still stands at 0 after this frame, so the camera has
    // not yet left its start.
    frameWith({"MoveCamera 10,20,30,1,2,4,500,2,1"});
    // The first step ran in the same frame, at the start, and took the camera over.
    expectAt(0, 0, 0, 0, 0, 10, 400, "start");
    EXPECT_EQ(cam->mode, kCamFixed);
    EXPECT_EQ(cam->readScreenDistance, 0u);
    EXPECT_EQ(fm().cameraMove.active, 1);
    // One of two seconds is half the way on every value: x goes from 0 to 10 and stands at 5, the
    // look-at z goes from 10 to 4 and stands at 7, the zoom goes from 400 to 500 and stands at
    // 450.
    fe_setEffectsClock(1.0f);
    fm().update();
    expectAt(5, 10, 15, 0.5f, 1, 7, 450, "halfway");
    fe_setEffectsClock(2.0f);
    fm().update();
    expectAt(10, 20, 30, 1, 2, 4, 500, "end");
    EXPECT_EQ(fm().cameraMove.active, 0);
    EXPECT_EQ(cam->mode, kCamFixed);
}

TEST_F(ScriptCamera, MoveCameraOfNoOrNegativeLengthEndsAtItsFirstStep) {
    struct Case {
        const char* duration;
        bool atEnd;
    } cases[] = {{"0", true}, {"-1", false}};
    // A length of 0 lands on the target at once, while -1 leaves the camera where it was. Both end
    // the move in the first frame and both leave the camera in fixed mode.
    for (const Case& c : cases) {
        startAt(400.0f);
        // Follow mode is set beforehand so that the fixed mode checked below can only come from
        // the command.
        cam->setMode(kCamFollow, true);
        frameWith({std::string("MoveCamera 10,20,30,1,2,4,500,") + c.duration + ",1"});
        if (c.atEnd) expectAt(10, 20, 30, 1, 2, 4, 500, c.duration);
        else expectAt(0, 0, 0, 0, 0, 10, 400, c.duration);
        EXPECT_EQ(fm().cameraMove.active, 0) << c.duration;
        EXPECT_EQ(cam->mode, kCamFixed) << c.duration;
    }
}

TEST_F(ScriptCamera, TheZoomIsAWholeNumber) {
    frameWith({"MoveCamera 0,0,0,0,0,10,400.9,0,1"});
    EXPECT_EQ(cam->engCamera.screenDistance, 400.0f);
    // From 401 (the render camera's 401.7) to 424: halfway is 412.5, kept as 412.
    startAt(401.7f);
    frameWith({"MoveCamera 0,0,0,0,0,10,424,2,1"});
    fe_setEffectsClock(1.0f);
    fm().update();
    EXPECT_EQ(cam->engCamera.screenDistance, 412.0f);
}

TEST_F(ScriptCamera, PlaceCameraDuringAMoveIsUndoneByItsNextStep) {
    // The move's first step runs after the thread pass: back at the start.
    frameWith({"MoveCamera 10,20,30,1,2,4,500,2,1", "PlaceCamera 7,7,7,0,0,0,300"});
    expectAt(0, 0, 0, 0, 0, 10, 400, "the move's first step");
    // A new script ends the move: the place holds.
    frameWith({"PlaceCamera 7,8,9,1,1,1,300"});
    expectAt(7, 8, 9, 1, 1, 1, 300, "placed");
    EXPECT_EQ(cam->mode, kCamFixed);
    EXPECT_EQ(cam->readScreenDistance, 0u);
}

TEST_F(ScriptCamera, PrintCameraWritesAPlaceCameraLine) {
    systest::TerminalCapture terminal;
    frameWith({"PlaceCamera 1.5,2,3,4,5,6,420.7", "PrintCamera"});
    // Points are printed with six decimals but the zoom as a whole number, so 420.7 comes out as
    // 420.
    EXPECT_NE(terminal.text().find("PlaceCamera 1.500000,2.000000,3.000000,4.000000,5.000000,6.000000,420\r\n"),
              std::string::npos)
        << terminal.text();
}

TEST_F(ScriptCamera, IsArrowCounterOKOnlyForThePlayerInAPlayMode) {
    // The variable starts at 7, a value the command would not give, so reading "0" proves that the
    // command wrote its answer.
    frameWith({"Set ok,7", "PlaceCamera 1,2,3,4,5,6,400", "IsArrowCounterOK ok"});
    EXPECT_EQ(text("ok"), "0");  // fixed mode, and no target
}

// Without a camera (the shell) the camera commands do nothing, and without a
// player neither do the player's: the variables keep what they held.
TEST_F(WorldCommands, WithoutCameraOrPlayerTheCommandsDoNothing) {
    systest::TerminalCapture terminal;
    frameWith({"Set who,7", "Set health,7", "MoveCamera 10,20,30,1,2,4,500,2,1", "PlaceCamera 1,2,3,4,5,6,7",
               "PrintCamera", "ClosestChar who", "DisplayHealthGraph health,0,0"});
    EXPECT_EQ(fm().cameraMove.active, 0);
    EXPECT_EQ(terminal.text().find("PlaceCamera"), std::string::npos);
    EXPECT_EQ(text("who"), "7");
    EXPECT_EQ(text("health"), "7");
}

// ---- levels -----------------------------------------------------------------------------------

struct ScriptLevels : WorldCommands {
    // Copies of the level state, taken when the fixture is built. The tests write straight into
    // the global game object, so what is not put back would leak into later tests.
    eLevel level = game.levelManager.level, next = game.levelManager.nextLevel;
    eLevel previous = game.levelManager.previousLevel;
    u32 cheat = Game::fLevelCheatActive, fromInn = Game::fLevelCheatFromInn;
    u16 exitFlags = game.exitFlags;
    u32 exitRequested = game.exitRequested, fadeIn = game.fadeInAtStart;
    s16 exitFrame = game.exitFrame;
    u32 secret = Game::fPlayer1SecretCodeActiveFlags0;
    u64 story = Game::sFlags;
    u32 recentInn = Game::fRecentInnLevel;
    void SetUp() override {
        WorldCommands::SetUp();
        game.sceneManager.init();
        gSceneManager = &game.sceneManager;
        gLevelManager = &game.levelManager;
    }
    void TearDown() override {
        game.levelManager.level = level, game.levelManager.nextLevel = next;
        game.levelManager.previousLevel = previous;
        Game::fLevelCheatActive = cheat, Game::fLevelCheatFromInn = fromInn;
        game.exitFlags = exitFlags, game.exitRequested = exitRequested, game.fadeInAtStart = fadeIn;
        game.exitFrame = exitFrame;
        Game::fPlayer1SecretCodeActiveFlags0 = secret;
        Game::sFlags = story;
        Game::fRecentInnLevel = recentInn;
        // Set to zero outright, not to an earlier value, and before the base teardown puts the
        // manager pointers back.
        g_Training3_unlimited_arrows = 0;
        WorldCommands::TearDown();
    }
};

TEST_F(ScriptLevels, LevelNamesOfTheCurrentAndThePreviousLevel) {
    game.levelManager.level = eLevel(9);  // the third inn interior
    game.levelManager.previousLevel = kLevelNone;
    frameWith({"GetLevel now", "GetPreviousLevel before"});
    EXPECT_EQ(text("now"), "inn_int1");
    EXPECT_EQ(text("before"), "none");
}

TEST_F(ScriptLevels, SetLevelByNameInAnyCaseAndThePlayersChoice) {
    // next is the level expected afterwards and cheat is what the script reads back. The player's
    // override leaves the cheat on, a plain SetLevel turns it off, and an unknown name leaves both
    // as they were.
    struct Case {
        const char* line;
        int next;
        float cheat;
    } cases[] = {
        {"SetPlayerOverrideLevel burial ground", 14, 1.0f},
        {"SetLevel BURIAL GROUND", 14, 0.0f},
        {"SetLevel inn_int1", 7, 0.0f},
        {"SetLevel nowhere", 16, 1.0f},  // no such level: nothing changes
    };
    for (const Case& c : cases) {
        // Every case starts from level 16 with both cheat words at 1, so a cleared word or a
        // changed level is seen as a change. Level 16 afterwards also marks the case whose name
        // was not found.
        game.levelManager.nextLevel = eLevel(16);
        Game::fLevelCheatActive = 1;
        Game::fLevelCheatFromInn = 1;
        frameWith({c.line, "GetLevelCheatActive cheat"});
        EXPECT_EQ(game.levelManager.nextLevel, c.next) << c.line;
        EXPECT_EQ(fm().fe_get_number("cheat"), c.cheat) << c.line;
        EXPECT_EQ(Game::fLevelCheatFromInn, c.next == 16 ? 1u : 0u) << c.line;
    }
}

TEST_F(ScriptLevels, ExitLevelSetsTheFlagsOfItsContext) {
    // Two bits are watched, 0x100 and 0x80. Context 4 sets both and context 2 sets neither, while
    // a missing or unknown context falls back to 0x80 alone.
    struct Case {
        const char* context;  // null: no variable
        u16 flags;
    } cases[] = {{"4", 0x180}, {"2", 0}, {nullptr, 0x80}, {"7", 0x80}};
    for (const Case& c : cases) {
        game.levelManager.level = kLevelRuins;
        game.exitFlags = 0;
        game.fadeInAtStart = 0;
        Game::sFlags &= ~(1ull << 13);  // the ruins not beaten: the way leads to the first inn
        std::vector<std::string> lines;
        if (c.context) lines.push_back(std::string("Set exit_level_context,") + c.context);
        lines.push_back("ExitLevel");
        frameWith(lines);
        // The mask leaves out the other exit flags, which this test makes no claim about.
        EXPECT_EQ(game.exitFlags & 0x180, c.flags) << (c.context ? c.context : "none");
        EXPECT_EQ(game.levelManager.nextLevel, kLevelInn1) << (c.context ? c.context : "none");
        EXPECT_EQ(game.fadeInAtStart, 1u);
    }
}

TEST_F(ScriptLevels, LeavingTheBowTrainingGivesBackLentArrows) {
    // The marker tells whether the player had the arrows before the training. With 0 they were
    // lent and the bit goes, with 1 the bit stays, and the marker itself is cleared either way.
    for (u32 owned : {0u, 1u}) {
        game.levelManager.level = eLevel(4);
        Game::fPlayer1SecretCodeActiveFlags0 = Inventory::kUnlimitedArrows;
        g_Training3_unlimited_arrows = owned;
        frameWith({"ExitLevel"});
        EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, owned ? Inventory::kUnlimitedArrows : 0u) << owned;
        EXPECT_EQ(g_Training3_unlimited_arrows, 0u);
    }
}

TEST_F(ScriptLevels, ChapterNamesAndMovieCards) {
    EXPECT_EQ(GetLevelNameStringId(40), 1206);
    EXPECT_EQ(GetLevelNameStringId(14), 1208);
    EXPECT_EQ(GetLevelNameStringId(10), 1210);
    EXPECT_EQ(GetLevelNameStringId(28), 1212);
    EXPECT_EQ(ConvertMovieIdToCardIndex(2), 0);
    EXPECT_EQ(ConvertMovieIdToCardIndex(25), 1);
    EXPECT_EQ(ConvertMovieIdToCardIndex(51), 18);
}

// ---- the health bar and sounds -----------------------------------------------------------------

TEST(HealthGraph, TheBarFollowsTheHitPoints) {
    // The bar is ten characters, one for each full tenth of the maximum. 55 of 100 keeps five
    // characters of the bracket pattern and fills up with five strokes, 9 of 100 has no full
    // tenth, and values above the maximum or below zero are held to a full or an empty bar.
    struct Case {
        float hp, max;
        const char* bar;
    } cases[] = {
        {100, 100, "[]][[][]]["}, {55, 100, "[]][[|||||"}, {9, 100, "||||||||||"},
        {150, 100, "[]][[][]]["}, {-100, 100, "||||||||||"},
    };
    for (const Case& c : cases) {
        // Ten characters and the closing zero.
        char bar[11];
        fe_health_bar(c.hp, c.max, bar);
        EXPECT_STREQ(bar, c.bar) << c.hp;
    }
}

// Group 3 takes the music volume while the marker variable exists, else the
// sound-effect volume.
TEST_F(WorldCommands, SoundSetsGroupThreeByTheMarker) {
    const s64 music = Game::musicVolume, effects = Game::soundEffectVolume;
    // Two different volumes, so the value read back from group 3 tells which of them the command
    // used.
    Game::musicVolume = 700;
    Game::soundEffectVolume = 300;
    // The results are carried out of the console run and checked at the end, after the game's
    // volumes have been put back. -1 shows that a reading was never made.
    int withMarker = -1, afterDelete = -1;
    EXPECT_EQ(systest::runOnConsole([&] {
                  host::sndDriverLoaded(nullptr);
                  ASSERT_EQ(snd_StartSoundSystem(), 1u);
                  frameWith({"Set script_adjust_menu_music_vol,0", "Sound 65536"});
                  // Sound commands are queued, so the queue is emptied before the volume is read.
                  // Reading earlier could give the value from before the script.
                  while (snd_FlushSoundCommands()) {
                  }
                  withMarker = static_cast<int>(snd_GetMasterVolume(3));
                  // The second script does not set the marker, and loading it dropped the old
                  // variables, so the same Sound command now takes the effects volume.
                  frameWith({"Sound 65536"});
                  while (snd_FlushSoundCommands()) {
                  }
                  afterDelete = static_cast<int>(snd_GetMasterVolume(3));
                  fm().destroy();
                  snd_StopSoundSystem();
              }),
              0);
    Game::musicVolume = music;
    Game::soundEffectVolume = effects;
    EXPECT_EQ(withMarker, 700);
    EXPECT_EQ(afterDelete, 300);
}

// ---- the fader and the movies --------------------------------------------------------------------

TEST_F(WorldCommands, GlobalFadeTakesItsFramesModulo256) {
    ScreenEffects effects;
    Fader fader;
    effects.fader = &fader;
    gLevelManager = &game.levelManager;
    ScreenEffects* savedEffects = game.levelManager.screenEffects;
    game.levelManager.screenEffects = &effects;
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    sysDisplayEnv::pTheDisplayEnv = nullptr;  // no display: the frames are not scaled to 50 Hz
    // Frames and alphas both wrap at 256: 300 frames become 44 and an alpha of 384 becomes 128. A
    // length of 256 wraps to 0 and is raised to 2 frames.
    struct Case {
        const char* line;
        s32 frames;
        u8 from, to;
    } cases[] = {{"GlobalFade 128,0,300", 44, 128, 0}, {"GlobalFade 0,128,256", 2, 0, 128},
                 {"GlobalFade 0,384,30", 30, 0, 128}};
    for (const Case& c : cases) {
        frameWith({c.line});
        EXPECT_EQ(fader.frameCount, c.frames) << c.line;
        EXPECT_EQ(fader.startColour.a, c.from) << c.line;
        EXPECT_EQ(fader.endColour.a, c.to) << c.line;
        EXPECT_EQ(fader.startColour.r, 0) << c.line;
        EXPECT_TRUE(fader.IsActive()) << c.line;
    }
    // The display was saved through a pointer to const, so the cast is needed to put it back in
    // the global.
    sysDisplayEnv::pTheDisplayEnv = const_cast<sysDisplayEnv*>(display);
    game.levelManager.screenEffects = savedEffects;
    // The fader is a local declared after effects and is destroyed before it, so effects must not
    // still point at it when its own turn comes.
    effects.fader = nullptr;
}

TEST_F(WorldCommands, PlayMovieNowRequestsTheMovieOfThePlace) {
    // This local hides the fixture's member of the same name. The base fixture does not save the
    // movie manager, so the test puts it back itself.
    MovieManager* saved = gMovieManager;
    gMovieManager = &game.movieManager;
    struct Case {
        const char* line;
        int movie;
    } cases[] = {{"PlayMovieNow 5,1", 39}, {"PlayMovieNow 5,0", 40}, {"PlayMovieNow 19,1", 0},
                 {"PlayMovieNow 0,0", 14}, {"PlayMovieNow 18,0", 51}};
    for (const Case& c : cases) {
        // -1 means no request. Zero would not do as a reset value, because one of the cases
        // expects movie 0.
        game.movieManager.requestedMovie = -1;
        frameWith({c.line});
        EXPECT_EQ(game.movieManager.requestedMovie, c.movie) << c.line;
        const mmSettings& s = game.movieManager.requestSettings;
        EXPECT_EQ(s.preserveTextures, 1);
        EXPECT_EQ(s.fadeOut, 0);
        EXPECT_EQ(s.fadeOutFrames, 60);
        EXPECT_EQ(s.exitMode, 0);
    }
    game.movieManager.requestedMovie = -1;
    gMovieManager = saved;
}

TEST_F(WorldCommands, ScreenOffRemovesTheVariableOnce) {
    // The second ScreenOff meets a name that is already gone, which must neither fail nor bring
    // the variable back.
    frameWith({"Set picture,1", "ScreenOff picture", "ScreenOff picture"});
    EXPECT_EQ(text("picture"), "<none>");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
