// Until the engine's loading screen is part of the engine, the link keeps
// the requests and the progress runs to its target at once.
#include "loadind.h"

#include <cstdio>
#include <cstring>

// Holds what the game asks of its loading screen in one global record: setters store their
// arguments, and the draw and slide-show calls load and show nothing. A bar position lives in
// ticks and its goal in targetTicks; MoveTo writes both, so a caller that waits after it returns
// at once.
LoadIndicatorLink gLoadIndicator = {};

void LoadIndicatorLink::Init(int total) {
    totalTicks = total;
    ticks = 0;
    // A negative target means no move was asked for, and WaitUntilFinished then leaves ticks
    // alone.
    targetTicks = -1;
    ticksPerVblank = 0;
    topBorder = 46;
    bottomBorder = 45;
    slideShow[0] = 0;
    slides = 0;
}

void LoadIndicatorLink::SetScreenBorderHeights(int top, int bottom) {
    topBorder = top;
    bottomBorder = bottom;
}

void LoadIndicatorLink::Activate(u8 s, bool) {
    style = s;
    active = 1;
    activations++;
}

void LoadIndicatorLink::Deactivate() { active = 0; }
void LoadIndicatorLink::SetTicks(int value) { ticks = value; }

void LoadIndicatorLink::MoveTo(int target, int step) {
    targetTicks = target;
    ticksPerVblank = step;
    ticks = target;
}

void LoadIndicatorLink::Service() {}
void LoadIndicatorLink::WaitUntilFinished() {
    if (targetTicks >= 0) ticks = targetTicks;
}

void LoadIndicatorLink::SetMinimalImageFilename(const char* name) {
    // A null name is stored as an empty string, and a name too long for the buffer is cut.
    std::snprintf(minimalImage, sizeof minimalImage, "%s", name ? name : "");
}

void LoadIndicatorLink::InitMinimal(bool framed) { minimalFramed = framed ? 1 : 0; }

void LoadIndicatorLink::InitSlideShow(const char* base, int count, int perSlide, bool, bool) {
    std::snprintf(slideShow, sizeof slideShow, "%s", base ? base : "");
    // Without a base name there are no slides, whatever count was passed.
    slides = base ? count : 0;
    ticksPerSlide = perSlide;
}

int LoadIndicatorLink::LoadInitialImageFiles(const char* base, u8*, int) {
    std::snprintf(initialImage, sizeof initialImage, "%s", base ? base : "");
    initialImageLoaded = 1;
    return 0;
}

void LoadIndicatorLink::DrawInitialImage(u8*, u8 r, u8, u8, u8 a, bool framed) {
    drawGrey = r;
    drawAlpha = a;
    drawFramed = framed ? 1 : 0;
    draws++;
}
