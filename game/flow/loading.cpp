// The loading screens around a level: the choice of the loading style and
// picture, the load under the indicator, the level start with the state of
// a memory-card save, and the stand-alone now-loading screen.
#include <cstdio>
#include <cstring>

#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/levelmanager.h"
#include "flow/loadind.h"
#include "obj/obj3d.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "shell/shellscreens.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"

namespace {

// Decides what is on screen while a level loads, then brings the level to its first frame.
// loadLevel picks a style through ChooseLoadType, sets up the matching picture and loads with the
// indicator active. startLevel must follow it: it starts the level, applies a pending card save or
// the start camera, and takes the indicator down. The pending save travels between them in
// game.cardSlot and game.cardBufferIndex, where -1 means none.
struct SlideShow {
    int level;
    const char* base;
    int slides;
};

constexpr SlideShow kSlideShows[] = {
    {15, "load/ssruinsexam", 2},   {17, "load/ssvillage2", 2},    {18, "load/ssvillage3", 2},
    {19, "load/ssvillageexam", 1}, {21, "load/ssfortressexam", 2}, {23, "load/ssisland2", 2},
    {24, "load/ssislandexam", 2},  {27, "load/ssnecro2", 1},      {28, "load/ssnecroexam", 1},
};

bool hasSlideShowFlag(eLevel level) {
    const LevelInfo* info = gSceneManager ? gSceneManager->getLevelInfo(level) : nullptr;
    return info && (info->flags & kLevelSlideShow);
}

}  // namespace

bool LoadingFromMemCard() { return game.cardSlot >= 0 && game.cardBufferIndex >= 0; }

// Returns 0 for the full-screen bar, 1 for a minimal picture, 2 for a slide show. Level 13 gives 1
// in final mode, but 0 in debug mode with level movies off.
int ChooseLoadType(eLevel level) {
    int style = 1;
    const int l = level;
    const bool movieLevel = l == 13 || l == 14 || l == 16 || l == 20 || l == 22 || l == 26;
    if ((s_playMode == kPlayModeFinal || game.debug.playLevelMovies) && movieLevel && !LoadingFromMemCard()) {
        style = 1;
    } else if (s_playMode == kPlayModeDebug) {
        style = 0;
    } else {
        style = ((l >= 1 && l <= 11) || l == 25 || level_isArena(l)) ? 1 : 0;
    }
    // Comes last, so the slide-show flag overrides the play mode and the movie levels.
    if (gSceneManager && hasSlideShowFlag(level)) style = 2;
    return style;
}

void ClearGsRam() {
    pltGsSyncV(0);
    engZeroGsRam();
    gLoadIndicator.gsClears++;
}

// Init puts the borders back to 46 and 45, so they have to be set after it. The total of 25600 is
// also the target that startLevel moves to.
void InitLoadIndicator() {
    gLoadIndicator.Init(25600);
    gLoadIndicator.SetScreenBorderHeights(58, 58);
}

// The buffer must hold 20 bytes. The fixed text takes 11 characters and the terminator one, which
// leaves 8 for the language directory before the name is cut.
void GetMcLoadFilename(char* buffer) {
    std::snprintf(buffer, 20, "load/%smcload", gsLanguageDirectory(Game::language));
}

// Tests run from special to general, and the first match wins. The level's own picture is the one
// drawn framed; the shared ones are not.
void ChooseMinimalImage(eLevel level, eLevel previous) {
    if (!gSceneManager) return;
    char name[64];
    bool framed = true;
    const int l = level;
    const int p = previous;
    // With no previous level an inn falls through to the tests below.
    if (p != kLevelNone && level_isInn(l)) {
        std::snprintf(name, sizeof name, "%s", p == kLevelSage ? "load/fromsage" : "load/innload");
        framed = false;
    } else if (level_isArena(l)) {
        std::snprintf(name, sizeof name, "load/toarena");
        framed = false;
    } else if (l >= 2 && l <= 6) {
        std::snprintf(name, sizeof name, "load/tot5");
        framed = false;
    } else if (l == 25) {
        std::snprintf(name, sizeof name, "load/toix2");
        framed = false;
    } else if (l == kLevelSage) {
        // A return from an arena shows its own picture even while the front-end flag is still set.
        if (Game::loaded_sage_from_front_end && !level_isArena(p)) GetMcLoadFilename(name);
        else std::snprintf(name, sizeof name, "%s", level_isArena(p) ? "load/fromarena" : "load/tosage");
        framed = false;
    } else {
        const LevelInfo* info = gSceneManager->getLevelInfo(level);
        std::snprintf(name, sizeof name, "load/%s0", info ? info->getName() : "");
        LevelManager::levelNameToFilename(name);
    }
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return;
    char first[80];
    std::snprintf(first, sizeof first, "%s_0_0.at", name);
    const unsigned behaviour = fs->GetErrorBehavior();
    // A missing picture is an expected answer here, so error handling is turned off for this one
    // open and then restored.
    fs->SetErrorBehavior(0);
    sysFILE f = fs->Open(first, 1, -1, 0);
    fs->SetErrorBehavior(behaviour);
    // An empty file counts as missing but was still opened, so it is closed; a size of -1 means
    // there is nothing to close.
    const bool missing = f.size <= 0;
    if (f.size != -1) fs->Close(f);
    if (missing) std::snprintf(name, sizeof name, "load/generic");
    gLoadIndicator.SetMinimalImageFilename(name);
    gLoadIndicator.InitMinimal(framed);
    game.setInitialImage(name, framed);
}

bool ChooseSlideShowImage(eLevel level) {
    if (!gSceneManager) return false;
    for (const SlideShow& s : kSlideShows) {
        if (s.level != level) continue;
        gLoadIndicator.InitSlideShow(s.base, s.slides, 180, true, true);
        char last[64];
        // Slides are numbered from 0 and the last one becomes the initial image: two slides of
        // "load/ssvillage2" give "load/ssvillage21".
        std::snprintf(last, sizeof last, "%s%i", s.base, s.slides - 1);
        game.setInitialImage(last, true);
        return true;
    }
    return false;
}

void loadLevel(eLevel level, eLevel previous) {
    int style = ChooseLoadType(level);
    game.fadeInAtStart = style == 0 ? 1 : 0;
    // doSavedLevel arrives with the indicator already active, and its card picture must survive,
    // so this set-up and the next are both skipped.
    if (!gLoadIndicator.IsActive()) {
        InitLoadIndicator();
        if (style == 0) ClearGsRam();
    }
    if (level != kLevelSage) gameState = 1;
    if (!gLoadIndicator.IsActive()) {
        if (style == 1) ChooseMinimalImage(level, previous);
        else if (style == 2 && !ChooseSlideShowImage(level)) style = 0;
        gLoadIndicator.Activate(static_cast<u8>(style), false);
        gLoadIndicator.SetTicks(0);
    }
    LevelManager& lm = game.levelManager;
    lm.level = level;
    game.load();
    lm.loadLevel(level);
}

// True only when the load could be started and then reported success 1. It polls once per vertical
// blank until the card command ends.
bool LoadGameDataFromMemCard() {
    bool ok = false;
    if (mcgLoadGameNB(game.cardSlot, game.cardBufferIndex, game.loadingAfterDeath != 0)) {
        mcgCommandResult result{};
        while (!mcgGetStatus(result)) game_waitVSync();
        ok = result.success == 1;
    }
    if (!ok) {
        // After a failed load the level still runs, so it gets a plain environment and the error
        // script.
        envYState state{};
        state.textureSet = 1;
        state.skyLayerShift = 0;
        state.focalLength = 400.0f;
        state.fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
        level_applyEnvironmentState(state);
        game.frontendManager.fe_spawn("ErrorLoadingGame", -1);
    }
    // Cleared on success and failure alike, so a later load is not taken for one after a death.
    game.loadingAfterDeath = 0;
    return ok;
}

void ChooseCameraPositionFromLoad() {
    LevelManager& lm = game.levelManager;
    Camera* cam = game.cameraManager.getCamera();
    Obj3D* player = gPlayer1Handle ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
    const Point4d& start = lm.startInfo.cameraStart;
    const Point4d& look = lm.startInfo.cameraStartLookAt;
    // Six zeros mean that no start camera was given.
    const bool startSet = !(start.x == 0.0f && start.y == 0.0f && start.z == 0.0f && look.x == 0.0f &&
                            look.y == 0.0f && look.z == 0.0f);
    if (level_isInn(lm.level) && player && cam && startSet) {
        const Point4d* p = player->getPosition();
        const float dx = p->x - start.x, dy = p->y - start.y, dz = p->z - start.z;
        // Compares squared distances, so the limit is 5 units. Offsets of 3, 0 and 4 give exactly
        // 25 and already fall outside.
        if (dx * dx + dy * dy + dz * dz < 25.0f) {
            cam->resetStationaryMode(&start, &look, 5.0f);
            return;
        }
    }
    // Modes 9 and 10 are left as they are.
    if (cam && cam->mode != 9 && cam->mode != 10) cam->resetFollowMode();
}

void startLevel(eLevel level) {
    LevelManager& lm = game.levelManager;
    lm.startLevel(level);
    if (sysProfiler* p = sysProfiler::pTheProfiler) {
        p->Enable(true);
        p->ShowStartTime(true);
        p->ShowEndTime(true);
        p->SetAllTimerColors(0, 255, 0, 48);
    }
    drawStatus = 1;
    if (LoadingFromMemCard()) {
        // A save the load refused is not the level's: a continue after a
        // death starts the level afresh rather than reload it.
        if (LoadGameDataFromMemCard())
            lm.recordSave(static_cast<u8>(game.cardSlot), static_cast<u8>(game.cardBufferIndex));
        ChooseCameraPositionFromLoad();
        if (lm.level == 22) lm.resetSconces(129, 135);
        // Cleared so that a restart, which calls startLevel again without loading, does not read
        // the card a second time.
        game.cardSlot = game.cardBufferIndex = -1;
    } else {
        const int prev = lm.previousLevel;
        // Entering an inn from levels 1 to 6 leaves the camera as lm.startLevel set it.
        const bool innFromSage = level_isInn(level) && prev >= 1 && prev <= 6;
        const Point4d& start = lm.startInfo.cameraStart;
        const Point4d& look = lm.startInfo.cameraStartLookAt;
        const bool zero = start.x == 0.0f && start.y == 0.0f && start.z == 0.0f && look.x == 0.0f &&
                          look.y == 0.0f && look.z == 0.0f;
        if (!innFromSage && !zero)
            if (Camera* c = game.cameraManager.getCamera()) c->resetStationaryMode(&start, &look, 5.0f);
    }
    // Set by doSavedLevel when it turned the save down. Clearing it shows the error once, not
    // again on a restart.
    if (game.cardLoadRefused) {
        game.cardLoadRefused = 0;
        game.frontendManager.fe_spawn("ErrorLoadingGame", -1);
    }
    // The loading screen finishes first: a slide show still to show its last
    // slide locks the temp buffer to load it, which the level's first
    // picture holds from here on.
    if (gLoadIndicator.IsActive()) {
        // From 0 the bar needs 17 steps of 1536 to reach 25600.
        gLoadIndicator.MoveTo(25600, 1536);
        gLoadIndicator.WaitUntilFinished();
        gLoadIndicator.Deactivate();
    }
    lm.initInitialImage();
    game.setKeyMasks(static_cast<u8>(Game::fPlayer1ControlMethod));
}

// The low three bits of outfitIdols pick one of six flags and bits 4 to 6 hold the idol count. A
// value of 0x23 sets flag bit 2 and a count of 2; codes 0 and 7 set no flag.
void SetupPreLoadData(const mcgGameBufferSummary* summary) {
    Game::fPlayer1SecretCodeActiveFlags0 &= ~0x3Fu;
    const int code = summary->outfitIdols & 7;
    if (code >= 1 && code <= 6) Game::fPlayer1SecretCodeActiveFlags0 |= 1u << (code - 1);
    Game::fIdolCnt = static_cast<u8>((summary->outfitIdols >> 4) & 7);
    if (summary->used && level_isInn(summary->level)) Game::sFlags &= ~(1ull << 62);
    Game::difficulty = 1;
}

void LoadToSage(int slot, int bufferIndex) {
    if (!mcgLoadSageGame(slot, bufferIndex)) game.sageLoadFailed = 1;
}

void ShowNowLoadingScreen() {
    // The vertical offset is forced even: a setting of 64 gives 25, rounded down to 24.
    engSetDisplayOffset(Game::fPlayer1ScreenX * 636 / 128, (Game::fPlayer1ScreenY * 50 / 128) & ~1);
    InitLoadIndicator();
    for (int i = 0; i < 2; i++) {
        engBeginFrame();
        engEndFrame();
    }
    gLoadIndicator.InitSlideShow("load/now", 1, 2, false, false);
    gLoadIndicator.Activate(2, false);
    // The step equals the total, so the bar fills in a single step.
    gLoadIndicator.MoveTo(25600, 25600);
    gLoadIndicator.WaitUntilFinished();
    gLoadIndicator.Deactivate();
    // Drains the drawing before returning: the vertical sync, DMA channel 1, then channel 2 until
    // its start bit 0x100 drops, and last the GS path.
    pltGsSyncV(0);
    engWaitD1();
    while (pltRead32(D2_CHCR) & 0x100) pltSpinWait();
    pltGsSyncPath(0, 0);
}
