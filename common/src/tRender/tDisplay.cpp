/*
 * Sets up the frame and depth buffers in video memory, swaps them at the start of a frame and
 * paces the end of a frame by the vertical blank. Create installs an interrupt handler that counts
 * blanks, then Init lays out the memory and builds the buffer sets. BeginFrame uses the frame
 * number and field parity that the last EndFrame2 left behind, so the two have to alternate.
 */
#include "tRender/tDisplay.h"

#include <cstring>
#include <initializer_list>

#include "plt/kernel.h"

tDisplay* tDisplay::pTheDisplay = nullptr;

namespace {

tDisplay fDisplay;
volatile u32 fVblanks = 0;

// Runs in the interrupt. The counter is volatile because EndFrame2 spins on it until it changes.
int countVblank(int) {
    fVblanks = fVblanks + 1;
    return 1;
}

u32 pagesFor(u32 bitsPerPixel, u32 width, u32 height) {
    // A video memory page covers 64 x 32 pixels at 24 or 32 bits and 64 x 64 at 16. A 640 x 448
    // buffer takes 10 * 14 = 140 pages at 32 bits and 10 * 7 = 70 at 16.
    const u32 pageH = bitsPerPixel >= 24 ? 32 : 64;
    return ((width + 63) / 64) * ((height + pageH - 1) / pageH);
}

u32 bitsOf(u32 psm) {
    // The low four bits give the size for colour and depth formats alike.
    switch (psm & 0xF) {
    case 0: return 32;
    case 1: return 24;
    default: return 16;
    }
}

}  // namespace

tDisplay* tDisplay::Create(const tDisplaySettings& settings) {
    if (!pTheDisplay) {
        // A fresh console (the host resets it between runs) has no handler yet.
        fVblanks = 0;
        AddIntcHandler(INTC_VBLANK_START, countVblank, -1);
        EnableIntc(INTC_VBLANK_START);
        pTheDisplay = &fDisplay;
        fDisplay.displayOffsetX = 636;
        fDisplay.displayOffsetY = 50;
        fDisplay.swapOnBeginFrame = 1;
        std::memset(fDisplay.clearColour, 0, sizeof fDisplay.clearColour);
    }
    // Runs on every call, so an existing display is set up again with the new settings.
    pTheDisplay->Init(settings);
    return pTheDisplay;
}

u32 tDisplay::VblankCount() { return fVblanks; }

void tDisplay::Init(const tDisplaySettings& settings) {
    info = settings;
    pltGsResetGraph(0, info.interlace, info.videoMode, info.ffMode);
    pltGsSetDefDBuff(&single, info.psm, info.width, info.height, info.zTest, info.zpsm, info.autoClear);
    dual[0] = single;
    pltGsSetDefDBuffDc(&dual[1], info.psm, info.width, info.height, info.zTest, info.zpsm, 0);
    for (PltGsDBuff* db : {&single, &dual[0], &dual[1]})
        for (PltGsDispEnv& d : db->disp) d.setPosition(static_cast<u32>(displayOffsetX), static_cast<u32>(displayOffsetY));
    const u32 w = static_cast<u32>(info.width), h = static_cast<u32>(info.height);
    const u32 framePages = pagesFor(bitsOf(static_cast<u32>(info.psm)), w, h);
    framePage[0] = 0;
    framePage[1] = static_cast<s32>(framePages);
    depthPage = static_cast<s32>(2 * framePages);
    // There are 32 blocks to a page. With 32-bit colour and depth at 640 x 448 this is (280 + 140)
    // * 32 = 13440.
    firstFreeBlock = static_cast<s32>((2 * framePages + pagesFor(bitsOf(static_cast<u32>(info.zpsm)), w, h)) * 32);
    fbw = static_cast<s32>((w + 63) / 64);
    frame = 0;
    fieldParity = 0;
    lastVblank = fVblanks;
    frameTime = 0.0f;
    // The buffer sets were just rebuilt, so the remembered colour is put back into their clear
    // packets.
    SetClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
}

void tDisplay::BeginFrame() {
    if (!swapOnBeginFrame) return;
    // The low bit of the frame number picks the draw environment that gets this field's half-line
    // offset.
    const int i = frame & 1;
    const int cx = info.offsetX / 16, cy = info.offsetY / 16;
    pltGsSetHalfOffset(i ? &single.draw1 : &single.draw0, cx, cy, fieldParity);
    pltGsSetHalfOffset2(i ? &dual[1].draw1 : &dual[1].draw0, cx, cy, fieldParity);
    // Context 2 first (it never clears); the single-circuit set's display
    // registers and its clear come last.
    pltGsSwapDBuffDc(&dual[1], frame);
    pltGsSwapDBuff(&single, frame);
}

void tDisplay::EndFrame2() {
    pltGsSyncPath(0, 0);
    // Sampled after drawing has finished, so a blank that passed during drawing does not end the
    // wait.
    const u32 seen = fVblanks;
    while (fVblanks == seen) pltSpinWait();
    const u32 now = fVblanks;
    const float field = info.videoMode == PLT_GS_PAL ? 1.0f / 50.0f : 1.0f / 60.0f;
    // Counts the blanks since the last frame: two of them at 60 Hz give about 0.033 seconds.
    frameTime = static_cast<float>(now - lastVblank) * field;
    lastVblank = now;
    frame++;
    // Bit 13 of the graphics status register is the current field; its opposite is kept.
    fieldParity = 1 - static_cast<int>((pltRead64(0x12001000u) >> 13) & 1);
}

void tDisplay::SetClearColor(u8 r, u8 g, u8 b, u8 a) {
    clearColour[0] = r;
    clearColour[1] = g;
    clearColour[2] = b;
    clearColour[3] = a;
    for (PltGsDBuff* db : {&single, &dual[0], &dual[1]}) {
        db->clear0.setColor(r, g, b, a);
        db->clear1.setColor(r, g, b, a);
    }
}
