// Program entry and the outer loop: start the engine, choose the play mode,
// then loop for ever over the boot shell, a run of levels, the movies
// between levels and the end-of-game screen. Every level and the shell end
// with Reset, so each level loads into a freshly reset engine.
#include <cstdio>
#include <cstring>

#include "eng/engLoadIndicator.h"
#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "host/entry.h"
#include "host/gs_capture.h"
#include "flow/loadind.h"
#include "fx/weather.h"
#include "obj/objmanager.h"
#include "player/spirit.h"
#include "debug/menu.h"
#include "plt/gs.h"
#include "shell/mcgame_poll.h"
#include "shell/shellscreens.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tex/texVramManager2.h"
#include "plt/kernel.h"
#include "tSystem/resManager.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

// Drives the program from engine start through an endless alternation of shell and levels.
// gameMain calls startGame once, then on each pass ShowBootSequence and runLevels. The shell
// leaves its choice in game.loadFromCard and game.loadToSage, which runLevels turns into a call of
// doSavedLevel or doLevel. Both rebuild the game state, settle the start information, call
// loadLevel and end in runStartedLevel, whose return value names the next level. Because the game
// state is rebuilt for each level, values that must outlive it are carried across by hand.
s32 s_playMode = kPlayModeDebug;
// -1 until the first pass, 0 in the shell and 1 once loadLevel loads a level other than the
// sage's.
s32 gameState = -1;
eLevel actualPreviousLevel = kLevelNone;
// Good for one level: a restart exit sets it and the next doLevel clears it.
u8 skipPreLevelMovie = 0;
s32 sFinishGame = 0;
s32 exitGameLoop = 0;
s32 drawStatus = 0;
// The count of live heap blocks at the end of engine set-up, against which game_leakedHeapBlocks
// measures.
s32 numAllowedHeapAllocations = 0;

namespace {

const char kWadPath[] = "\\VORUNDL\\demo.wad";

// The animation files every level uses, kept in the resident arena across
// levels.
rfmFile sResidentFiles[8] = {
    {"characters\\vuduve\\bow\\arrow.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\sword\\sword.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\bow\\bow.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\taiaha\\taiaha.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\axe\\axe.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\common\\move.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\common\\hit.anm", nullptr, 0, 0, 0},
    {"characters\\vuduve\\common\\stealth.anm", nullptr, 0, 0, 0},
};

}  // namespace

// The display environment counts the vertical blanks; without it there is
// nothing to wait for.
void game_waitVSync() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    // Waits for a change and not for a larger value, so the counter may wrap. The wait lasts up to
    // one whole frame.
    const s32 count = d->vblankCount;
    while (d->vblankCount == count) pltSpinWait();
}

bool main_isMovieMode() { return s_playMode == kPlayModeDebug || s_playMode == kPlayModeFinal; }
bool main_isNoInnMode() { return s_playMode == kPlayModeDebug; }
void main_handleScreenGrab() {}

// The order matters: the engine must exist before the pads can be read, and the play mode must be
// known before deciding on the now-loading screen.
int startGame() {
    // Static storage is zeroed before use, so plain fields not set below start at 0.
    static engSettings settings;
    settings.sys.display.videoMode = PLT_GS_PAL;
    settings.sys.display.zFormat = PLT_GS_PSMZ16S;
    settings.sys.display.pixelFormat = PLT_GS_PSMCT24;
    settings.sys.consoleX = settings.sys.consoleY = 768;
    settings.vramReserve = 200;
    settings.numResources = 1000;
    settings.mod[0] = 60;
    settings.mod[1] = 115;
    settings.mod[2] = 0;
    settings.useTempTextures = 1;
    settings.antiAlias = 0;
    settings.useWadFile = 1;
    settings.wadFileName = kWadPath;
    settings.sound[0] = 3;
    settings.sound[1] = 0x8000;
    settings.sound[2] = 1;
    settings.sound[3] = 1;
    engCreate(settings);
    ResidentFileManager::rfManager.SetResidentFileTable(sResidentFiles, 8);
    SetModes();
    memStats stats{};
    // Blocks alive at this point count as permanent. Anything allocated later and still alive at a
    // Reset is reported.
    numAllowedHeapAllocations = memCommand(0, &stats) ? static_cast<s32>(stats.liveAllocations) : 0;
    if (s_playMode != kPlayModeDebug) ShowNowLoadingScreen();
    game.soundManager.startup();
    IngameTextMessageReset();
    if (FileInterface* fs = FileInterface::pFileSystem) {
        sysConfiguration& config = fs->GetConfiguration();
        // The program's own mode wins: a differing configuration is reported and then overwritten.
        if (config.videoMode != 3) {
            sysStatus::WarningHold("Game is compiled for video mode %i but config file specifies video mode %i\n", 3,
                                   config.videoMode);
            config.videoMode = 3;
        }
    }
    return 1;
}

void SetModes() {
    int mode = kPlayModeFinal;
    if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) {
        // Polls for 15 vertical blanks, about 0.3 seconds at 50 Hz, before looking at the buttons,
        // so the pads have time to report.
        for (int i = 0; i < 15; i++) {
            cs->Update();
            game_waitVSync();
        }
        // One pad has to hold the whole combination; buttons spread over two pads do not count.
        auto holds = [&](int n) {
            sysController* c = cs->GetController(n);
            return c && (c->buttons & kPlayModeButtons) == kPlayModeButtons;
        };
        if (holds(0) || holds(1)) GetPlayMode(&mode);
    }
    engAntiAliasOn(1);
    s_playMode = mode;
}

// Needs a control system, which SetModes has checked. The mode is written once, after the choice
// is confirmed.
void GetPlayMode(int* mode) {
    static const char* const kNames[3] = {"DEBUG\n", "FINAL/NO MOVIES\n", "FINAL\n"};
    int m = 0;
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->ResetRecentVblanks();
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    for (bool confirmed = false; !confirmed;) {
        engBeginFrame();
        cs->Update();
        if (sysController* c = cs->GetController(0)) {
            // Reads fresh presses, so a held button moves one step. The choice stops at both ends:
            // a step forward from 2 stays at 2.
            if (c->newButtons & 0x2000) m++;
            if (c->newButtons & 0x8000) m--;
            if (m < 0) m = 0;
            if (m > 2) m = 2;
            if (c->newButtons & 0x0040) confirmed = true;
        }
        sysStatus::Print("PLAY MODE SELECTION\n");
        sysStatus::Print("\n");
        sysStatus::Print("Use D-Pad to change gameplay mode\n");
        sysStatus::Print("\n");
        sysStatus::Print("  GAMEPLAY MODE:     ");
        sysStatus::Print("%s", kNames[m]);
        sysStatus::Print("\n");
        sysStatus::Print("HIT X TO START\n");
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->Draw(true);
        engWaitD1();
        engEndFrame();
    }
    // Two more frames with no new text, one for each display buffer.
    for (int i = 0; i < 2; i++) {
        engBeginFrame();
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->Draw(true);
        engWaitD1();
        engEndFrame();
    }
    *mode = m;
}

namespace {

// The effects of the shell: the global sprite definitions and their textures.
void loadGlobalSprites() {
    // Both the sprite definitions and the sprite manager are wanted here, and spriteEd is used
    // without a test, so callers check the two pointers first.
    game.sfxManager.load(1);
    SpriteEd* store = game.sfxManager.spriteEd;
    store->resetLocalData();
    // A disc without the file has no global sprites; an empty one is refused.
    if (gameFileSize("sprite/global.spf", true) >= 0 && store->load("sprite/global.spf")) store->ParseLoadedData();
    game.sfxManager.loadExtraSprites();
    if (SpriteManager* sprites = game.sfxManager.spriteManager) {
        // The load sits between these two calls so that the textures it brings in are tracked.
        texVramManager2::StartTrackingTextures(3);
        sprites->Load(store);
        texVramManager2::StopTrackingTextures(3);
    }
}

}  // namespace

// Builds the small game that the shell and the end-of-game screen run in. Each of them undoes it
// with Reset.
void InitGameBasics() {
    game.init();
    menu_init();
    if (game.sfxManager.spriteManager && game.sfxManager.spriteEd) {
        loadGlobalSprites();
        game.sfxManager.post_load();
    }
    game.soundManager.load(0, kLevelShell);
}

// Debug mode has no shell: it goes straight to the levels, where doLevel opens the pregame menu.
void ShowBootSequence(bool firstTime) {
    if (s_playMode == kPlayModeDebug) return;
    // On the first pass startGame has already shown this screen.
    if (!firstTime) ShowNowLoadingScreen();
    InitGameBasics();
    GameShell shell;
    shell.Init(gsInput{firstTime ? 0u : 1u, 0u});
    gsOutput out{};
    shell.Run(out);
    if (game.demoEndReason != kDemoEndNone) {
        // Copied and cleared first, so the reason is handed to Shutdown once.
        int reason = game.demoEndReason;
        game.demoEndReason = kDemoEndNone;
        gDemoData.Shutdown(reason);
    }
    Reset();
}

void NewGame() { game.newGame(); }

// The result can be negative when fewer blocks live than at start-up. A baseline of 40 with 43
// alive gives 3. A failed query gives 0.
int game_leakedHeapBlocks() {
    memStats stats{};
    if (!memCommand(0, &stats)) return 0;
    return static_cast<int>(stats.liveAllocations) - numAllowedHeapAllocations;
}

void Reset() {
    // Both teardown steps come before the count; otherwise blocks still properly in use would be
    // reported as leaks.
    game.destroy();
    engReset();
    const int n = game_leakedHeapBlocks();
    if (n > 0) {
        memCommand(5, 1);
        sysStatus::WarningHold("%i heap allocation%s %s not freed.\n", n, n == 1 ? "" : "s", n == 1 ? "was" : "were");
    }
}

bool TransitionIsSlideShow(eLevel level) {
    const LevelInfo* info = game.sceneManager.getLevelInfo(level);
    return info && (info->flags & kLevelSlideShow);
}

// Debug mode answers false whatever the level's flag says.
bool TransitionDisablesSoundLoad(eLevel level) {
    if (s_playMode == kPlayModeDebug) return false;
    const LevelInfo* info = game.sceneManager.getLevelInfo(level);
    return info && (info->flags & kLevelKeepsSound);
}

void PlayPreLevelMovie(eLevel) {}

void PlayMovie(int movie, bool keepTextures, int exitMode) {
    // Number 0 stands for no movie.
    if (movie == 0) return;
    game.movieManager.play(movie, mmSettings{keepTextures ? 1 : 0, 0, 60, 0, 60, exitMode});
}

// Levels 1 to 11 and 32 to 37 have no such picture: the answer is false and `out` is left
// untouched. Otherwise `out` names a picture, the generic one if the level's first piece is not on
// the disc.
bool postLevelImageName(eLevel level, char* out, unsigned size) {
    if ((level >= 1 && level <= 11) || (level >= 32 && level <= 37)) return false;
    const LevelInfo* info = game.sceneManager.getLevelInfo(level);
    std::snprintf(out, size, "load/e%s0", info ? info->getName() : "");
    LevelManager::levelNameToFilename(out);
    char first[96];
    std::snprintf(first, sizeof first, "%s_0_0.at", out);
    if (gameFileSize(first, true) < 0) std::snprintf(out, size, "load/generic");
    return true;
}

void FadeToPostLevelScreen(eLevel level) {
    char name[80];
    if (!postLevelImageName(level, name, sizeof name)) return;
    // The pictures are drawn straight from the temp buffer, so it stays locked for the whole fade.
    // The early return above comes before the lock.
    memLockTempBuffer();
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    gLoadIndicator.LoadInitialImageFiles(name, buffer, static_cast<int>(memGetTempBufferSize()));
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    game_waitVSync();
    // Both buffers start from the same last frame, and clearing is turned off so that the faint
    // draws build up over it.
    eliDuplicateFrameBuffers(0);
    if (d) d->SetAutoClearFrame(0);
    engResetDisplayEnv();
    // Writes the data cache back to memory, so that DMA does not read stale data.
    FlushCache(0);
    // Each alpha step is drawn on two frames running, so both buffers hold it.
    int alpha = 1;
    bool repeat = false;
    float timer = 0.0f;
    // A draw falls due after 0.025 seconds and forces another on the following frame. Alpha goes
    // up by one with each draw, so the loop makes 47 draws, from 1 to 47, in a little under 1.2
    // seconds when frames are shorter than the step.
    while (alpha < 48) {
        engBeginFrame();
        timer += d ? d->GetFrameTime() : 1.0f / 60.0f;
        if (timer >= 0.025f || repeat) {
            repeat = !repeat;
            timer -= 0.025f;
            gLoadIndicator.DrawInitialImage(buffer, 128, 128, 128, static_cast<u8>(alpha), level == kLevelIslandExam2);
            if (alpha < 128) alpha++;
        }
        engEndFrame();
    }
    // Without this, later frames would be drawn on top of the finished picture.
    if (d) d->SetAutoClearFrame(1);
    engResetDisplayEnv();
    FlushCache(0);
    memUnlockTempBuffer();
}

// Only the ruins level has a movie after it. The fade runs first, so the movie follows the level's
// end picture.
void PlayPostLevelMovie(eLevel level, eLevel) {
    if (level != kLevelRuins) return;
    FadeToPostLevelScreen(kLevelRuins);
    PlayMovie(13, false, 2);
}

namespace {

// Game::init keeping the sage flag and the pending card values.
void initKeepingCardValues() {
    // With the sage flag clear the card values stay as game.init leaves them, which is why
    // doSavedLevel keeps copies of its own.
    const u8 sage = Game::loaded_sage_from_front_end;
    const s32 slot = game.cardSlot, buffer = game.cardBufferIndex;
    game.init();
    if (sage) {
        Game::loaded_sage_from_front_end = sage;
        game.cardSlot = slot;
        game.cardBufferIndex = buffer;
    }
}

// Steps 10 to 12 of a level: start and run it (again after a restart), the
// post-level movie, and the pre-level movie of the next one skipped after a
// restart exit.
eLevel runStartedLevel(eLevel level) {
    eLevel next;
    do {
        startLevel(level);
        game.levelRunning = 1;
        // Cleared after startLevel and before the run, so the loop repeats only for a request made
        // while the level runs. The repeat starts the level again without loading it.
        game.restartRequested = 0;
        next = runLevel(level);
    } while (game.restartRequested);
    // An exit by any of these ways, or back to the shell, plays no movie.
    const u16 noMovie = 0x10 | kExitDebugMenu | kExitScript | kExitToInn | kExitRestart;
    if (!game.returnToShell && !(game.exitFlags & noMovie)) PlayPostLevelMovie(level, next);
    if (game.exitFlags & kExitRestart) skipPreLevelMovie = 1;
    return next;
}

void playMovieSequence(int code) {
    // A 0 ends each row, so a row holds three movies at most. Code 502 plays 21, 11 and 19; a code
    // outside 500 to 503 is a single movie number.
    static const int kSeq[4][4] = {{38, 17, 0}, {9, 22, 0}, {21, 11, 19, 0}, {12, 37, 0}};
    if (code >= 500 && code <= 503) {
        for (const int* m = kSeq[code - 500]; *m; m++) PlayMovie(*m, false, 2);
    } else {
        PlayMovie(code, false, 0);
    }
}

}  // namespace

// Loads and runs one level and returns the next. In debug mode the level passed in is replaced by
// the one chosen in the menu.
eLevel doLevel(eLevel level, eLevel previous) {
    initKeepingCardValues();
    menu_init();
    if (s_playMode == kPlayModeDebug) {
        const u8 languageBefore = Game::language;
        if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetClearColor(0, 0, 51, 255);
        // A chosen movie plays and the menu comes back; only a movie code of 0 goes on to the
        // level.
        for (;;) {
            PregameMenu();
            level = game.levelManager.level;
            const int code = game.debug.pregameMovie;
            if (code == 0) break;
            playMovieSequence(code);
            game.levelRunning = 0;
        }
        if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetClearColor(0, 0, 0, 255);
        gameState = level == kLevelSage ? 0 : 1;
        // The streams depend on the language, so they are resolved again only if the menu changed
        // it.
        if (Game::language != languageBefore) AudioStreamManager::ResolveStreams();
    }
    Game::transition_via_slideshow = TransitionIsSlideShow(level) ? 1 : 0;
    // Later sources win: the defaults, then start information already marked valid, then whatever
    // the level's file carries.
    LevelStartInfo info;
    if (game.levelManager.startInfo.valid) info = game.levelManager.startInfo;
    LoadLevelSettings(level, info);
    game.levelManager.startInfo = info;
    if (skipPreLevelMovie) skipPreLevelMovie = 0;
    else PlayPreLevelMovie(level);
    loadLevel(level, previous);
    if (level < 2 || level > 6) {
        if (Camera* c = game.cameraManager.getCamera()) c->initInfoSubtitles();
    }
    // The sage save is applied once the level is loaded. Clearing the card values then keeps
    // startLevel from treating it as an ordinary card load.
    if (level == kLevelSage && previous == kLevelNone && Game::loaded_sage_from_front_end) {
        LoadToSage(game.cardSlot, game.cardBufferIndex);
        game.cardSlot = game.cardBufferIndex = -1;
    }
    return runStartedLevel(level);
}

// The level a memory-card load selected: the card's picture shows for the
// whole load. A slot whose files do not make one sound game (no readable
// summary, a level the disc lacks, a slot file its summary does not name) is
// refused before any level loads: a new game starts on level 13 with its own
// start information and the level tells the player the load failed.
eLevel doSavedLevel() {
    ClearGsRam();
    InitLoadIndicator();
    char picture[20];
    GetMcLoadFilename(picture);
    gLoadIndicator.SetMinimalImageFilename(picture);
    gLoadIndicator.InitMinimal(false);
    // Activated before loadLevel, which then leaves the card's picture on the screen.
    gLoadIndicator.Activate(1, false);
    game.setInitialImage(picture, false);
    gLoadIndicator.SetTicks(0);

    eLevel level = kLevelRuins;
    const mcgGameBufferSummary* summary = nullptr;
    if (LoadingFromMemCard() && mcgLoadSummaryDataNB(game.cardSlot)) {
        mcgCommandResult result{};
        while (!mcgGetStatus(result)) game_waitVSync();
        const mcgGameBufferSummary* s = result.success == 1 ? mcgGetSummaryData(game.cardBufferIndex) : nullptr;
        // The stored level number is range-checked before it is used to pick a level.
        if (s && s->used && s->level < kLevelCount && mcgCheckSlotOnCard(game.cardSlot, game.cardBufferIndex)) {
            summary = s;
            level = static_cast<eLevel>(s->level);
            SetupPreLoadData(summary);
        }
    }
    const bool refused = LoadingFromMemCard() && !summary;
    if (refused) {
        game.newGame();
        game.cardSlot = game.cardBufferIndex = -1;
    }
    // Copied after the refusal has set them to -1, so a refused save stays refused. They are
    // written back below because game.init may reset them.
    const s32 slot = game.cardSlot, buffer = game.cardBufferIndex;
    initKeepingCardValues();
    menu_init();
    game.levelManager.level = level;
    if (summary) {
        LevelStartInfo info;
        // The level's file is read first and the save's own values go over it.
        LoadLevelSettings(level, info);
        info.valid = 1;
        // A summary rebuilt from its slot file keeps the level's own start state.
        if (mcgSummaryHasLevelState(summary->envState)) {
            // With either of these two flag bits set, the environment from the level's file stays,
            // though the sound context still comes from the save.
            if (!(summary->flags & 0xC0000)) info.envState = summary->envState;
            info.soundContext = summary->soundContext;
        }
        // Applies whichever source the environment came from.
        info.envState.focalLength = 400.0f;
        game.levelManager.startInfo = info;
    }
    game.cardSlot = slot;
    game.cardBufferIndex = buffer;
    // Set after game.init has run and read by startLevel, which shows the error.
    game.cardLoadRefused = refused ? 1 : 0;
    loadLevel(level, kLevelNone);
    if (level < 2 || level > 6) {
        if (Camera* c = game.cameraManager.getCamera()) c->initInfoSubtitles();
    }
    // Repeated after loadLevel, so the card's picture is the one the level starts behind.
    game.setInitialImage(picture, false);
    // loadLevel asks for a fade-in when it chooses style 0, although here the card's picture is
    // showing.
    game.fadeInAtStart = 0;
    return runStartedLevel(level);
}

// Each frame of the end-of-game screen: the script's save request saves the
// finished game to the card in slot 0, in the save slot the script chose,
// and reports the result in "system_memcardsave"; the exit request ends the
// screen.
void FinishGameUpdateCallback(SplashScreen* screen, int) {
    FrontendManager& fm = game.frontendManager;
    if (!std::strcmp(fm.fe_get_data("eogSaveRequest"), "1")) {
        // Set to "0" before any card work, so a step that fails below leaves the failure answer
        // standing.
        fm.fe_set_data("system_memcardsave", "0");
        mcgCommandResult r{};
        // The steps build on each other: the card's type, its save set, its summary, then the save
        // itself. The callback waits for them, so the screen stands still meanwhile.
        if (mcgRunToEnd([] { return mcgGetCardInfoNB(0); }, r) && r.cardInfo.cardType == 2) {
            mcgMakeSaveSetReady(0, r);
            if (mcgRunToEnd([] { return mcgLoadSummaryDataNB(0); }, r) && mcgSaveGameNB(0, fm.memSlot, false, true, true)) {
                const u32 saved = mcgWaitForEnd(r).success;
                // Remembers which card received the save.
                Game::save_game_card_id = mcgGetGlobalSummaryData()->cardId;
                char result[12];
                std::snprintf(result, sizeof result, "%i", static_cast<int>(saved));
                fm.fe_set_data("system_memcardsave", result);
            }
        }
    }
    // Tested after the save, so a script that asks for both in one frame gets its save before the
    // screen ends.
    if (!std::strcmp(fm.fe_get_data("eogExitRequest"), "1")) screen->RequestExit(3);
}

void FinishGame() {
    game_waitVSync();
    ClearGsRam();
    ShowNowLoadingScreen();
    InitGameBasics();
    game.loadStringTable();
    game.frontendManager.init("scripts\\shell.txt");
    game.frontendManager.fe_spawn("SetupFrontEnd", -1);
    game.frontendManager.fe_spawn("EndOfGame", -1);
    SplashScreen screen;
    ssSplashScreenSettings s;
    // The callback goes into the settings before Init receives them.
    s.update = FinishGameUpdateCallback;
    screen.Init(s, nullptr, 0);
    screen.Run();
    ClearGsRam();
    Reset();
}

// The demo's end slide show stays up this many frames before it moves on.
constexpr int kDemoEndSlideFrames = 720;

// Does nothing unless a demo end is pending. Otherwise it closes the level, plays its movie if the
// level was completed, shows the end slide and hands the reason to Shutdown.
void finishDemoSegment() {
    if (game.demoEndReason == kDemoEndNone) return;
    game.exitLevel(2);
    // Read and cleared before the Reset, since the value is needed twice further down.
    const int reason = game.demoEndReason;
    game.demoEndReason = kDemoEndNone;
    Reset();
    if (reason == kDemoEndLevelDone) {
        PlayPostLevelMovie(kLevelRuins, kLevelNone);
        game_waitVSync();
        ClearGsRam();
    }
    // The Reset took the game down, so enough of it is built again for the slide and its sound.
    game.init();
    game.levelManager.level = kLevelNone;
    game.frontendManager.init("scripts\\shell.txt");
    menu_init();
    char name[40];
    std::snprintf(name, sizeof name, "demo/%send", gsLanguageDirectory(Game::language));
    gLoadIndicator.InitSlideShow(name, 1, 180, false, true);
    gLoadIndicator.Activate(2, false);
    gLoadIndicator.SetTicks(0);
    if (game.sfxManager.spriteManager && game.sfxManager.spriteEd) loadGlobalSprites();
    game.soundManager.load(0, kLevelShell);
    // 720 frames last 14.4 seconds at 50 Hz. The indicator is serviced on each one.
    for (int i = 0; i < kDemoEndSlideFrames; i++) {
        game_waitVSync();
        gLoadIndicator.Service();
    }
    gLoadIndicator.MoveTo(25600, 1536);
    gLoadIndicator.WaitUntilFinished();
    gLoadIndicator.Deactivate();
    gDemoData.Shutdown(reason);
}

// Runs levels until one ends with a return to the shell, and gives the number run. `first` is not
// used when the shell has left a card request.
int runLevels(eLevel first) {
    int count = 0;
    Game::transition_via_slideshow = Game::transition_disable_sound_load = 0;
    skipPreLevelMovie = 0;
    actualPreviousLevel = kLevelNone;
    for (eLevel next = first;;) {
        eLevel ran;
        if (game.loadFromCard && !game.loadToSage) {
            // Cleared before the load, so if the flag is set afterwards it is a new request made
            // during the level.
            game.loadFromCard = 0;
            gameState = 1;
            next = doSavedLevel();
        } else if (game.loadFromCard && game.loadToSage) {
            game.loadFromCard = 0;
            game.loadToSage = 0;
            Game::loaded_sage_from_front_end = 1;
            next = doLevel(kLevelSage, actualPreviousLevel);
        } else {
            next = doLevel(next, actualPreviousLevel);
        }
        // Read back from the manager, because a save or the debug menu may have run a different
        // level from the one asked for.
        ran = game.levelManager.level;
        count++;
        if (sFinishGame) {
            FinishGame();
            game.returnToShell = 1;
            next = kLevelNone;
        }
        actualPreviousLevel = ran;
        // A new card request comes before everything else, even a return to the shell, and the top
        // of the loop then ignores `next`.
        if (game.loadFromCard) continue;
        if (next != kLevelNone) continue;
        if (game.returnToShell) return count;
        // With no next level and no return to the shell, play goes on at the ruins.
        next = kLevelRuins;
    }
}

// What a GS capture's field shows, from the game's state: the level, the
// camera's mode and whom it looks from, the bird's-eye overlay, and the rain
// (its intensity, the streaks, lens drops and splashes alive, the backdrop
// layers drawn).
void flow_noteFieldState() {
    // The whole report is skipped unless a capture is recording.
    if (!host::gsCaptureRecording()) return;
    const Camera* c = game.cameraManager.getCurrCamera();
    const Spirit* raven = spirit_get();
    const char* on = "none";
    if (c && c->target) {
        if (c->target == gPlayer1Handle) on = "player";
        else if (raven && c->target == raven->handle) on = "raven";
        else on = "other";
    }
    const WeatherManager* w = game.sfxManager.weatherManager;
    int lens = 0, envSplashes = 0, charSplashes = 0, backdrop = 0;
    float rain = 0.0f;
    int drops = 0;
    // Without loaded rain all counts stay 0. A backdrop layer counts once (rain - 80) * density /
    // 20 truncates to at least 1: density 10 gives 0 at rain 81 and 1 at rain 82.
    if (w && (w->flags & WeatherManager::kRainLoaded)) {
        rain = w->rainIntensity;
        drops = w->liveDrops;
        for (int i = 0; w->lensDrops && i < WeatherManager::kLensDrops; i++) lens += w->lensDrops[i].active ? 1 : 0;
        for (int i = 0; w->envSplashes && i < WeatherManager::kSplashes; i++) envSplashes += w->envSplashes[i] ? 1 : 0;
        for (int i = 0; w->charSplashes && i < WeatherManager::kSplashes; i++) charSplashes += w->charSplashes[i] ? 1 : 0;
        // A layer shows from an intensity of 80 on (its alpha is not 0).
        for (int i = 0; w->backdrop && i < 2; i++)
            backdrop += static_cast<s32>((rain - 80.0f) * static_cast<float>(w->backdrop[i].density) / 20.0f) > 0 ? 1 : 0;
    }
    char line[256];
    // In this line -1 stands for no camera, no raven or no perch; a perch value of 9999 is also
    // written as -1.
    std::snprintf(line, sizeof line,
                  "level %d camera %d on %s raven %d perch %d birdseye %u rain %.1f streaks %d lensdrops %d "
                  "splashes %d charsplashes %d backdrop %d",
                  static_cast<int>(game.levelManager.getLevel()), c ? static_cast<int>(c->mode) : -1, on,
                  raven ? static_cast<int>(raven->state) : -1,
                  raven && raven->getActiveInitialPerch() != 9999 ? static_cast<int>(raven->getActiveInitialPerch()) : -1,
                  game.sfxManager.birdEyeActive ? 1u : 0u, static_cast<double>(rain), drops, lens, envSplashes,
                  charSplashes, backdrop);
    host::gsCaptureNote(line);
}

int gameMain(int argc, char** argv) {
    gameState = -1;
    // The demo data is started first, since the master volume below is taken from it.
    gDemoData.Startup(argc, argv);
    startGame();
    engSetDisplayOffset(Game::fPlayer1ScreenX * 636 / 128, (Game::fPlayer1ScreenY * 50 / 128) & ~1);
    for (int pass = 0;; pass++) {
        const s64 volume = gDemoData.MasterVolume();
        // Set again on each pass, so volumes changed during play do not last beyond a return to
        // the shell.
        Game::musicVolume = Game::soundEffectVolume = Game::dialogVolume = Game::movieVolume = volume;
        gameState = 0;
        ShowBootSequence(pass == 0);
        // A card request keeps the state the shell left; otherwise a new game is set up.
        if (!game.loadFromCard) {
            game.levelManager.previousLevel = kLevelNone;
            game.levelManager.level = kLevelSage;
            game.levelManager.nextLevel = kLevelRuins;
            NewGame();
        }
        // Left set, it could end runLevels after its first level.
        game.returnToShell = 0;
        game.levelManager.previousLevel = kLevelNone;
        runLevels(kLevelRuins);
    }
    return 0;
}
