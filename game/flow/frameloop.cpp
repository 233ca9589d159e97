// The frame loop of a level: every frame runs the same fixed order, drawing
// one frame behind the update.
#include <cstdio>

#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "env/envYEnvironment.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "debug/menu.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

// runLevel calls this before updateTimers, so the hook still sees the frame counter and game time
// of the frame just run.
void (*gLevelFrameHook)() = nullptr;

namespace {

// Single-step state: the frame to stop at and the frame just stepped out of.
s32 sStepArmed = -1;
s32 sSteppedOutOf = -1;
bool sStepping = false;

}  // namespace

// Only the raw time is limited, so the result can exceed 0.05: a raw 0.1 becomes 0.05, then about
// 0.0501 at scale 1 and 0.1002 at scale 2.
float game_scaleFrameTime(float raw, float scale) {
    const float clamped = raw < 0.05f ? raw : 0.05f;
    return clamped * 1.0018088f * scale;
}

bool game_playTimeoutApplies(eLevel level) { return level == 13 || level == 7 || level == 2; }

// The frame counter wraps at 256, so the armed frame does too (a stop armed
// at frame 255 would otherwise wait for a frame 0 that comes a turn late).
u32 game_singleStepArm(u32 frameCounter) { return (frameCounter + 1) & 255; }

void BeginFrame() {
    engBeginFrame();
    if (sysProfiler* p = sysProfiler::pTheProfiler) p->BeginFrame();
    // Cleared before the frame's drawing and level update, so that ShowStatus prints the counts of
    // one frame and not a running sum.
    for (s32& s : game.stats) s = 0;
}

void StartDraw() {
    render_saveRenderEnvironment(gRenderEnv);
    envBase* environment = envBase::pTheEnvironmentBase;
    if (environment) environment->Draw(gRenderEnv);
    ObjManager& om = game.objManager;
    om.startDrawingEngObj3D();
    // Pass 0 of the objects and models comes before the environment's transparent parts, which
    // blend with what is already drawn, and pass 1 follows them.
    om.drawEngObj3D(0);
    om.drawEngModels(0);
    if (environment) environment->DrawTransparent();
    om.drawEngModels(1);
    om.finishDrawingEngModels();
    om.drawEngObj3D(1);
    om.finishDrawingEngObj3D();
    // Updating after the draw means the picture shows the environment as the previous update left
    // it. Bit 0 of stateFlags holds the update but not the drawing; updateTimers stops game time
    // on the same bit.
    if (environment && !(game.stateFlags & 1)) environment->Update();
}

// Stops the game by staying inside this call. On the second controller 0x0080 switches stepping on
// or off and 0x0040 lets one frame run: the call returns with the stop armed for the next frame
// number.
void UpdateSingleStep() {
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    if (!game.debug.singleStep || !cs) return;
    sysController* c2 = cs->GetController(1);
    if (!c2) return;
    const s32 frame = static_cast<s32>(game.frameCounter);
    if (frame != sSteppedOutOf && (c2->newButtons & 0x0080)) {
        sStepping = !sStepping;
        // The stop is set for the following frame, so the one in which the button was pressed
        // still runs to its end: pressed in frame 12, it stops in frame 13.
        if (sStepping) sStepArmed = static_cast<s32>(game_singleStepArm(game.frameCounter));
    }
    if (!sStepping || frame != sStepArmed) return;
    sysController* c1 = cs->GetController(0);
    // The loop below keeps updating the controllers. Both states are put back afterwards, so the
    // frame that follows sees the input it arrived with and not the stepping buttons.
    sysController saved1 = c1 ? *c1 : sysController{};
    sysController saved2 = *c2;
    for (;;) {
        game_waitVSync();
        cs->Update();
        if (c2->newButtons & 0x0040) {
            sStepArmed = static_cast<s32>(game_singleStepArm(game.frameCounter));
            break;
        }
        if (c2->newButtons & 0x0080) {
            sStepping = false;
            // A 0x0080 press seen in the next frame is ignored, so that the press which ended
            // stepping does not start it again at once.
            sSteppedOutOf = static_cast<s32>(game_singleStepArm(game.frameCounter));
            break;
        }
    }
    if (c1) *c1 = saved1;
    *c2 = saved2;
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->ResetRecentVblanks();
}

void UpdateControl() {
    if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) cs->Update();
    // Runs after the controller update because it reads this frame's newButtons.
    UpdateSingleStep();
}

void updateTimers() {
    game.frameCounter = (game.frameCounter + 1) & 255;
    if (!(game.stateFlags & 1)) {
        // Adds only the whole seconds crossed: going from 4.98 to 5.03 adds 1, and from 5.03 to
        // 5.08 adds 0. The time comes straight from engGetFrameTime, so timeScale does not change
        // this clock.
        const u32 before = static_cast<u32>(game.gameTime);
        game.gameTime += engGetFrameTime();
        const u32 after = static_cast<u32>(game.gameTime);
        Game::gameSeconds += after - before;
    }
    // Each of these is the frame counter's remainder by its number; frame 37 gives 1, 1, 5 and 5.
    // As 256 is a multiple of 16, they run on without a jump when the counter wraps.
    game.frameCounter2 = game.frameCounter & 1;
    game.frameCounter4 = game.frameCounter & 3;
    game.frameCounter8 = game.frameCounter & 7;
    game.frameCounter16 = game.frameCounter & 15;
}

void LevelManager::endOfFrameDraw() {
    // Both waits come first so that the screen effects work on drawing that has finished.
    engWaitD1();
    pltGsSyncPath(0, 0);
    if (screenEffects) screenEffects->EndOfFrameDraw();
}

namespace {

void PrintStats() {
    if (game.stateFlags & 1) return;
    // Line i labels game.stats[i], so the order must follow the kStat values. A stat added without
    // its line would leave a null format string at the end.
    static const char* const kLines[kStatCount] = {
        "NPCS             = %6i\n", "AMBIENTS         = %6i\n", "MSCOBJS          = %6i\n",
        "BOSSES           = %6i\n", "PLAYERS          = %6i\n", "SPIRITS          = %6i\n",
        "EXTRAS           = %6i\n", "TOTAL PARTICLES  = %6i\n", "TOTAL SPRITES    = %6i\n",
        "ENV FOG          = %6i\n", "ENV PART SYS     = %6i\n", "ENV SOUNDS       = %6i\n",
        "ENV TRIANGLES    = %6i\n"};
    for (int i = 0; i < kStatCount; i++) {
        if (i == kStatParticles || i == kStatEnvFog) sysStatus::Print("=========================\n");
        sysStatus::Print(kLines[i], game.stats[i]);
    }
}

void ShowMemory() {
    if (menu_on()) return;
    memStats stats{};
    if (memCommand(0, &stats)) {
        const float mb = 1.0f / 1048576.0f;
        // Code and data are not measured but taken as the rest of 32 MB: with 20 MB of heap, 1 MB
        // of stack and 3 MB grabbed, 8 MB is shown.
        const u32 code = 32u * 1024 * 1024 - stats.heapSize - stats.stackSize - stats.grabSize;
        sysStatus::Print("MEMORY USE\n");
        sysStatus::Print("==========\n");
        sysStatus::Print("STACK      = %8u (%.2f MB)\n", stats.stackSize, stats.stackSize * mb);
        sysStatus::Print("ALLOC      = %08x - %08x\n", stats.allocationStart, stats.allocationEnd);
        sysStatus::Print("HEAP       = %8u (%.2f MB)\n", stats.heapSize, stats.heapSize * mb);
        sysStatus::Print("GRAB       = %8u (%.2f MB)\n", stats.grabSize, stats.grabSize * mb);
        sysStatus::Print("CODE/DATA  = %8u (%.2f MB)\n", code, code * mb);
        sysStatus::Print("ALLOCATIONS OUTSTANDING = %u\n", stats.liveAllocations);
    } else {
        sysStatus::Print("MEMORY USE UNAVAILABLE (compile mem library with MEM_TRACK)\n");
    }
    if (const texVramManager* v = texVramManager::s_vram_manager) {
        sysStatus::Print("\n");
        sysStatus::Print("VRAM\n");
        sysStatus::Print("  FREE TEX BLKS =   %08i\n", 16384 - v->textureBlocksUsed);
        sysStatus::Print("  FREE CLUT BLKS=   %08i\n", 16384 - v->systemBlocksUsed);
    }
}

// Texture blocks by tracking class against the planned budgets.
void ShowTextureMemory() {
    if (menu_on()) return;
    sysStatus::Print("TEXTURE USE\n");
    sysStatus::Print("===========\n");
    int totals = 0;
    for (int c = 0; c < kTexTrackClasses; c++) {
        char label[32];
        std::snprintf(label, sizeof label, "%s:", texVramManager2::GetTrackedTextureName(c));
        sysStatus::Print("%-16s%i\n", label, texVramManager2::GetTrackedTextureBlocks(c));
        // Class 5 is listed but kept out of the total; it is subtracted by itself in unaccounted
        // below.
        if (c < 5) totals += texVramManager2::GetTrackedTextureBlocks(c);
    }
    const int clut = engGetCurrentSettings()->vramReserve;
    const texVramManager* v = texVramManager::s_vram_manager;
    const int freeNow = v ? v->FreeTextureBlocks() : 0;
    // The blocks taken since the start that no class claims. With 6000 free at first, 2000 free
    // now, 100 in class 5 and 3500 in the totals, 400 are left over.
    const int unaccounted = engGetInitialFreeTextureBlocks() - freeNow - texVramManager2::GetTrackedTextureBlocks(5) - totals;
    sysStatus::Print("Texture class totals: %i\n", totals);
    sysStatus::Print("Clut blocks: %i\n", clut);
    sysStatus::Print("Used texture blocks not accounted for: %i\n", unaccounted);
    const int total = totals + clut + unaccounted;
    sysStatus::Print("Total blocks = %i\n", total);
    sysStatus::Print("Planned total = %i\n", 6143);
    // The four budgets, 1536, 3072, 1228 and 307, add up to the planned total of 6143, so changing
    // one means changing that number as well.
    struct Budget {
        int cls, planned;
        const char* line;
    } const kBudgets[] = {{1, 1536, "TOO MANY CHAR TEXTURE BLOCKS (%i VS. PLANNED %i)\n"},
                          {2, 3072, "TOO MANY ENV TEXTURE BLOCKS (%i VS. PLANNED %i)\n"},
                          {3, 1228, "TOO MANY FX TEXTURE BLOCKS (%i VS. PLANNED %i)\n"},
                          {4, 307, "TOO MANY FONT TEXTURE BLOCKS (%i VS. PLANNED %i)\n"}};
    for (const Budget& b : kBudgets) {
        const int n = texVramManager2::GetTrackedTextureBlocks(b.cls);
        if (n > b.planned) sysStatus::Print(b.line, n, b.planned);
    }
    // This can appear with every budget kept, because class 0, the clut blocks and the unaccounted
    // ones count here but have no budget of their own.
    if (total >= 6144) sysStatus::Print("TOO MANY TOTAL TEXTURE BLOCKS ARE USED (%i VS. PLANNED %i)\n", total, 6143);
}

}  // namespace

void updateMovieRequests() {
    if (gMovieManager) gMovieManager->playIfRequested();
}

// The characters settle the last frame's drawing state: those destroyed in
// it are recycled and their pending mesh changes made.
void CloseMainLoop() {
    EngObj3D::beginFrame();
    EngObj3D::endFrame();
}

void ShowStatus() {
    if (game.debug.showMemory) ShowMemory();
    if (game.debug.showStats) PrintStats();
    // Waiting before the profiler closes its frame puts the time spent here into that frame's
    // measurement.
    engWaitD1();
    sysProfiler* profiler = sysProfiler::pTheProfiler;
    if (profiler) profiler->EndFrame();
    if (game.debug.showGameTime) sysStatus::Print("GAME TIME = %i SEC\n", Game::gameSeconds);
    drawStatus = !game.debug.disablePrint;
    if (drawStatus && game.debug.showProfiler && !menu_on() && profiler && sysDisplayEnv::pTheDisplayEnv) {
        const DisplayEnvInfo& shown = sysDisplayEnv::pTheDisplayEnv->settings;
        profiler->Draw(shown.width, shown.height);
    }
    if (sysStatus::pTheStatus) sysStatus::pTheStatus->Draw(drawStatus != 0);
    if (game.debug.showTextureMemory && !menu_on()) ShowTextureMemory();
}

void EndFrame() {
    flow_noteFieldState();
    engEndFrame();
    game.sfxManager.ReleaseSpriteMgrBuffers();
    // Read after engEndFrame; both times set from it are the ones the next frame works with.
    const float raw = engGetFrameTime();
    game.rawFrameTime = raw;
    game.frameTime = game_scaleFrameTime(raw, game.timeScale);
    // Exactly 99999 means a pause without a time limit and is never counted down. Other values run
    // down in scaled time, so a timeScale of 0 would hold the pause.
    if (game.pauseTimer != 99999.0f) {
        game.pauseTimer -= game.frameTime;
        if (game.pauseTimer <= 0.0f) game.pause(false, 99999.0f);
    }
}

eLevel runLevel(eLevel level) {
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->ResetRecentVblanks();
    game.frontendManager.inLevel = 1;
    exitGameLoop = 0;
    // The flag is tested only here, so a frame that asks to leave is still drawn, shown and ended
    // before the loop stops.
    while (!exitGameLoop) {
        BeginFrame();
        StartDraw();
        UpdateControl();
        game.levelManager.runLevel();
        if (gLevelFrameHook) gLevelFrameHook();
        updateTimers();
        // An exitFrame of 0 or less is off, and since frameCounter stays below 256, only 1 to 255
        // can ever match.
        if (game.exitFrame > 0 && static_cast<u32>(game.exitFrame) == game.frameCounter) game.exitRequested = 1;
        if (game.exitRequested || game.restartRequested) exitGameLoop = 1;
        game.levelManager.endOfFrameDraw();
        if (game.demoEndReason != kDemoEndNone) exitGameLoop = 1;
        const Pad* pad = game.padManager.padCount ? &game.padManager.pads[0] : nullptr;
        if (pad && pad->controller && static_cast<u32>(pad->idleTime) >= gDemoData.inactivityTimeout) {
            exitGameLoop = 1;
            game.demoEndReason = kDemoEndIdle;
        }
        // Tested after the idle time-out, so when both fall in the same frame the recorded reason
        // is play time.
        if (game_playTimeoutApplies(level) && Game::gameSeconds >= gDemoData.gameplayTimeout) {
            exitGameLoop = 1;
            game.demoEndReason = kDemoEndPlayTime;
        }
        ShowStatus();
        updateMovieRequests();
        EndFrame();
    }
    CloseMainLoop();
    game.frontendManager.inLevel = 0;
    // Copied before finishDemoSegment and Reset run, so the result does not depend on what they do
    // to the level manager.
    const eLevel next = game.levelManager.nextLevel;
    game.exitRequested = 0;
    finishDemoSegment();
    // A restart leaves here, so the transition flags and sFinishGame keep their values and Reset
    // is not called.
    if (game.restartRequested) return next;
    Game::transition_via_slideshow = TransitionIsSlideShow(next) ? 1 : 0;
    Game::transition_disable_sound_load = TransitionDisablesSoundLoad(next) ? 1 : 0;
    // Set only when kLevelNecroExam ends outside debug mode, without kExitLevel among the exit
    // flags and with bit 41 of sFlags set, which needs sFlags to be a 64-bit value.
    sFinishGame = s_playMode != kPlayModeDebug && level == kLevelNecroExam && !(game.exitFlags & kExitLevel) &&
                  ((Game::sFlags >> 41) & 1);
    Reset();
    return next;
}
