// The program's spine above the level: start-up, the play-mode choice, the
// outer loop over shell, levels, movies and the end-of-game screen, and the
// frame loop of a level.
#pragma once
#include "plt/types.h"
#include "flow/scene.h"

enum ePlayMode : s32 { kPlayModeDebug = 0, kPlayModeNoMovies = 1, kPlayModeFinal = 2 };
enum : u32 { kPlayModeButtons = 0x0a01 };  // L2, L3 and start, held during start-up

extern s32 s_playMode;
extern s32 gameState;
extern eLevel actualPreviousLevel;
extern u8 skipPreLevelMovie;
extern s32 sFinishGame;
extern s32 exitGameLoop;
extern s32 drawStatus;
extern s32 numAllowedHeapAllocations;

int startGame();
void SetModes();
void GetPlayMode(int* mode);
void ShowBootSequence(bool firstTime);
void NewGame();
void InitGameBasics();
eLevel doLevel(eLevel level, eLevel previous);
eLevel doSavedLevel();
eLevel runLevel(eLevel level);
void PlayPreLevelMovie(eLevel level);
void PlayPostLevelMovie(eLevel level, eLevel next);
void FadeToPostLevelScreen(eLevel level);
// The post-level picture's name: "load/e%s0" with the level's name, spaces
// as '_', or "load/generic" when its first file is missing; false for the
// levels without one (1 to 11, 32 to 37).
bool postLevelImageName(eLevel level, char* out, unsigned size);
void PlayMovie(int movie, bool keepTextures, int exitMode);
void FinishGame();
void FinishGameUpdateCallback(class SplashScreen* screen, int);
void Reset();
void finishDemoSegment();
bool TransitionIsSlideShow(eLevel level);
bool TransitionDisablesSoundLoad(eLevel level);
bool main_isMovieMode();
bool main_isNoInnMode();
void main_handleScreenGrab();

// One pass of the outer loop's level run (the part after the shell): runs
// levels from `first` until the run returns to the shell. Returns the
// number of levels run.
int runLevels(eLevel first);

// The frame loop's pieces.
void BeginFrame();
void StartDraw();
void UpdateControl();
void updateTimers();
void ShowStatus();
void EndFrame();
// While a GS capture is recorded, notes what the frame shows (the camera,
// the bird's-eye overlay, the rain) for the capture.
void flow_noteFieldState();
void CloseMainLoop();
void updateMovieRequests();
void UpdateSingleStep();
// The scaled frame time: min(raw, 0.05) x 1.0018088 x scale.
float game_scaleFrameTime(float raw, float scale);
// The play time-out applies to levels 13, 7 and 2 only.
bool game_playTimeoutApplies(eLevel level);
// The frame the single-step mode stops at next.
u32 game_singleStepArm(u32 frameCounter);
// The live heap blocks over the start-up allowance (0 when the memory layer
// keeps no statistics); Reset warns when it is above 0.
int game_leakedHeapBlocks();

// Called once per frame after the level's update and draw (debug and test
// hook; null: none).
extern void (*gLevelFrameHook)();
// Waits for the next vertical blank.
void game_waitVSync();
