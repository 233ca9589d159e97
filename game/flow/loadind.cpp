// The link hands every request to the engine's load indicator, which draws
// from the vertical blank; the pictures need the file system, so without
// one (the flow's own tests) the requests are only kept.
#include "flow/loadind.h"

#include <cstdio>
#include <cstring>

#include "eng/engLoadIndicator.h"
#include "tSystem/sysFile.h"

// Keeps a record of the loading-screen requests and passes them on to the engine's indicator when
// there is one. A screen is normally set up with Init and a picture call, shown with Activate,
// advanced with SetTicks or MoveTo, then ended with WaitUntilFinished and Deactivate. Without an
// engine indicator MoveTo completes at once, so the same sequence runs through without waiting.
LoadIndicatorLink gLoadIndicator = {};

namespace {

// Looked up afresh on each request, so the link holds no engine pointer that could go stale.
engLoadIndicator* indicator() {
    return FileInterface::pFileSystem ? engLoadIndicator::pTheIndicator : nullptr;
}

}  // namespace

// Leaves active, style, the activation count and the initial picture alone. A targetTicks of -1
// means no move has been asked for yet.
void LoadIndicatorLink::Init(int total) {
    totalTicks = total;
    ticks = 0;
    targetTicks = -1;
    ticksPerVblank = 0;
    topBorder = 46;
    bottomBorder = 45;
    slideShow[0] = 0;
    slides = 0;
    if (engLoadIndicator* e = indicator()) e->Init(engLoadIndicatorSettings{total});
}

void LoadIndicatorLink::SetScreenBorderHeights(int top, int bottom) {
    topBorder = top;
    bottomBorder = bottom;
    if (engLoadIndicator* e = indicator()) e->SetScreenBorderHeights(top, bottom);
}

void LoadIndicatorLink::Activate(u8 s, bool memcardWarning) {
    style = s;
    active = 1;
    activations++;
    if (engLoadIndicator* e = indicator()) e->Activate(s, memcardWarning);
}

void LoadIndicatorLink::Deactivate() {
    active = 0;
    if (engLoadIndicator* e = indicator()) e->Deactivate();
}

void LoadIndicatorLink::SetTicks(int value) {
    ticks = value;
    if (engLoadIndicator* e = indicator()) e->SetTicks(value);
}

void LoadIndicatorLink::MoveTo(int target, int step) {
    targetTicks = target;
    ticksPerVblank = step;
    // With an engine indicator, ticks keeps its old value until WaitUntilFinished copies the real
    // one back.
    if (engLoadIndicator* e = indicator()) e->MoveTo(target, step);
    else ticks = target;
}

void LoadIndicatorLink::Service() {
    if (engLoadIndicator* e = indicator()) e->Service();
}

void LoadIndicatorLink::WaitUntilFinished() {
    if (engLoadIndicator* e = indicator()) {
        if (e->active) e->WaitUntilFinished();
        ticks = e->ticks;
    } else if (targetTicks >= 0) {
        ticks = targetTicks;
    }
}

void LoadIndicatorLink::SetMinimalImageFilename(const char* name) {
    std::snprintf(minimalImage, sizeof minimalImage, "%s", name ? name : "");
    if (engLoadIndicator* e = indicator()) e->SetMinimalImageFilename(name);
}

void LoadIndicatorLink::InitMinimal(bool framed) {
    minimalFramed = framed ? 1 : 0;
    if (engLoadIndicator* e = indicator()) e->InitMinimal(framed);
}

void LoadIndicatorLink::InitSlideShow(const char* base, int count, int perSlide, bool box, bool numbered) {
    std::snprintf(slideShow, sizeof slideShow, "%s", base ? base : "");
    // A null base counts as no slides here, yet it is passed to the engine unchanged.
    slides = base ? count : 0;
    ticksPerSlide = perSlide;
    if (engLoadIndicator* e = indicator()) e->InitSlideShow(base, count, perSlide, box, numbered);
}

int LoadIndicatorLink::LoadInitialImageFiles(const char* base, u8* buffer, int size) {
    std::snprintf(initialImage, sizeof initialImage, "%s", base ? base : "");
    initialImageLoaded = 1;
    if (indicator()) return engLoadIndicator::LoadInitialImageFiles(base, buffer, size);
    // Cleared again because nothing was loaded, which keeps DrawInitialImage from handing the
    // buffer on.
    initialImageLoaded = 0;
    return 0;
}

void LoadIndicatorLink::DrawInitialImage(u8* buffer, u8 r, u8 g, u8 b, u8 a, bool framed) {
    // Red alone is recorded as the grey level.
    drawGrey = r;
    drawAlpha = a;
    drawFramed = framed ? 1 : 0;
    draws++;
    if (engLoadIndicator* e = indicator())
        if (initialImageLoaded) e->DrawInitialImage(buffer, r, g, b, a, framed);
}
