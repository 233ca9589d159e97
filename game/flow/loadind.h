// The game's hold on the engine's loading screen (the load indicator drawn
// from the vertical blank): every call the level flow makes goes through
// here, which keeps what was asked (style, pictures, progress) for the
// flow's own decisions and hands it to the engine's indicator.
#pragma once
#include "plt/types.h"

struct LoadIndicatorLink {
    s32 active;
    u8 style;            // 0 full-screen bar, 1 minimal, 2 slide show
    s32 totalTicks;
    s32 ticks;
    s32 targetTicks;
    s32 ticksPerVblank;
    s32 topBorder, bottomBorder;
    char minimalImage[32];
    u8 minimalFramed;
    char slideShow[32];
    s32 slides, ticksPerSlide;
    s32 activations;     // Activate calls since the program started
    s32 gsClears;        // ClearGsRam calls
    u8 initialImageLoaded;
    char initialImage[64];
    // The last initial-image draw: grey, alpha, framed; -1 alpha: none.
    s32 drawGrey, drawAlpha, drawFramed, draws;

    void Init(int totalTicks);
    void SetScreenBorderHeights(int top, int bottom);
    void Activate(u8 style, bool memcardWarning);
    void Deactivate();
    void SetTicks(int value);
    void MoveTo(int target, int step);
    void Service();
    void WaitUntilFinished();
    void SetMinimalImageFilename(const char* name);
    void InitMinimal(bool framed);
    void InitSlideShow(const char* base, int slides, int ticksPerSlide, bool loadingBox, bool numbered);
    int LoadInitialImageFiles(const char* base, u8* buffer, int size);
    void DrawInitialImage(u8* buffer, u8 r, u8 g, u8 b, u8 a, bool framed);
    bool IsActive() const { return active != 0; }
};

extern LoadIndicatorLink gLoadIndicator;
