/*
 * Keeps the viewport and the lights, and passes frame and clear-colour calls on to the display
 * environment. reCreate initialises the lights and then Init, which publishes the object through
 * pTheRenderEnv. Both frame ends copy the display's frame number and field parity, and SetViewPort
 * uses that parity when it sends the drawing offset and scissor straight to the graphics chip.
 * Without a display the forwarding calls do nothing.
 */
#include "tRender/tRenderEnv.h"

#include "plt/dma.h"
#include "plt/gs.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

tRenderEnv* tRenderEnv::pTheRenderEnv = nullptr;

tRenderEnv::~tRenderEnv() {
    for (tLight& l : lights) l.Free();
}

int reCreate() {
    tRenderEnv* env = new tRenderEnv;
    for (tLight& l : env->lights) l.Init();
    return env->Init();
}

void reDestroy() { sysStatus::Error("reDestroy not implemented yet"); }

int tRenderEnv::Init() {
    viewportX = 0;
    viewportY = 0;
    reserved = 0;
    pTheRenderEnv = this;
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        viewportWidth = d->settings.width;
        viewportHeight = d->settings.height;
    }
    return 1;
}

void tRenderEnv::BeginFrame() {
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->BeginFrame();
}

void tRenderEnv::EndFrame2() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    d->EndFrame2();
    bufferIndex = d->frame;
    fieldParity = d->fieldParity;
}

void tRenderEnv::EndFrame() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    d->EndFrame();
    bufferIndex = d->frame;
    fieldParity = d->fieldParity;
}

void tRenderEnv::SetBackFill(float r, float g, float b) {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    // Components are expected in 0 to 1. Fractions are cut, so 0.5 becomes 127, and 1.1 would give
    // 280, which wraps to 24.
    d->SetClearColor(static_cast<u8>(static_cast<int>(r * 255.0f)), static_cast<u8>(static_cast<int>(g * 255.0f)),
                     static_cast<u8>(static_cast<int>(b * 255.0f)), 128);
}

void tRenderEnv::SetViewPort(int x, int y, int width, int height) {
    viewportX = x;
    viewportY = y;
    viewportWidth = width;
    viewportHeight = height;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    const int cx = d->settings.offsetX / 16, cy = d->settings.offsetY / 16;
    const int vcx = x + width / 2;
    int vcy = y + height / 2, top = y, bottom = y + height - 1;
    if (d->settings.fieldFrame == 1) {
        vcy /= 2;
        top /= 2;
        bottom /= 2;
    }
    // Drawing already under way must finish first, or it would pick up the new offset and scissor.
    pltGsSyncPath(0, 0);
    u128* packet = reinterpret_cast<u128*>(pltScratchpad());
    // The tag announces two register writes and the end of the packet; 0xE selects
    // address-and-data pairs.
    packet[0].lo = 2 | (1ull << 15) | (1ull << 60);
    packet[0].hi = 0xE;
    // Moves the drawing centre to the viewport's centre, in sixteenths of a pixel: 2048 - 320 =
    // 1728 horizontally for a width of 640. One field is shifted by 8, half a line.
    packet[1].lo = (static_cast<u32>((cx - vcx) * 16) & 0xFFFF) |
                   (u64{static_cast<u32>((cy - vcy) * 16 + (fieldParity ? 8 : 0)) & 0xFFFF} << 32);
    packet[1].hi = 0x18;  // XYOFFSET_1
    packet[2].lo = static_cast<u32>(x) | (u64{static_cast<u32>(x + width - 1)} << 16) |
                   (u64{static_cast<u32>(top)} << 32) | (u64{static_cast<u32>(bottom)} << 48);
    packet[2].hi = 0x40;  // SCISSOR_1
    FlushCache(0);
    // The tag and two registers make 3 quadwords. The top address bit selects the scratchpad as
    // the source.
    pltWrite32(D2_QWC, 3);
    pltWrite32(D2_MADR, 0x80000000u);
    pltWrite32(D2_CHCR, 0x101);
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
}
