/*
 * Fades the screen by blending one full-screen rectangle over it, its colour moving from a start
 * to an end value over a number of frames. Init comes first, Start sets up a fade, Update advances
 * it once per frame and Draw sends the rectangle to the GS by DMA. Draw looks only at the current
 * colour, so a finished fade that ends with non-zero alpha keeps covering the screen.
 */
#include "sprite/fader.h"

#include <cstdint>

#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysStatus.h"
#include "texManager/texGsWords.h"

namespace {

enum : u64 {
    kRectTag = 0x2022400000008004ull,  // NLOOP 4, EOP, PRE, PRIM 0x44, NREG 2
    kRectRegs = 0x41,                  // RGBAQ, XYZF2
};

alignas(16) u128 fAlphaPacket[2];

// Returns only when the transfer has ended, which lets callers reuse the same packet memory at
// once.
void sendOnGif(const void* packet, int qwc) {
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    chan->chcr &= ~kDmaChcrTie;
    pltDmaSendN(chan, packet, qwc);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

void sendAlpha(u64 value) {
    fAlphaPacket[0] = {texgs::gifTag(1, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    fAlphaPacket[1] = {value, texgs::kAlpha_1};
    // The data cache is written back first, since DMA reads main memory and would otherwise send
    // old contents.
    FlushCache(0);
    sendOnGif(fAlphaPacket, 2);
}

// The fraction is cut off, not rounded: 0 to 255 at t = 0.5 gives 127. The ends are exact at t = 0
// and t = 1.
u8 lerp(u8 from, u8 to, float t) {
    float v = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
    int i = static_cast<int>(v);
    return static_cast<u8>(i < 0 ? 0 : i > 255 ? 255 : i);
}

}  // namespace

void Fader::Init() {
    if (reinterpret_cast<uintptr_t>(this) & 7) sysStatus::Error("Fader::Init-Fader must be allocated on 8-byte boundary\n");
    startColour = endColour = currentColour = IColorVector{0, 0, 0, 0};
    frameCount = currentFrame = 0;
    callback = nullptr;
    user = 0;
    active = 0;
    alpha1 = kAlphaBlend;
    z = kDefaultZ;
}

void Fader::Start(IColorVector& from, IColorVector& to, int frames, FaderCallback cb, unsigned userWord) {
    // The owner of the fade being replaced is told before any field changes, so it gets its own
    // user word.
    if (callback) callback(FADER_REPLACED, user);
    callback = cb;
    user = userWord;
    startColour = from;
    endColour = to;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    // Frame counts are given for 60 Hz; PAL runs at 50, so 60 frames become 50 and the fade lasts
    // equally long.
    if (frames > 0 && d && d->settings.videoMode == PLT_GS_PAL) frames = frames * 50 / 60;
    // At least two frames, because Update divides by frameCount - 1.
    if (frames < 2) frames = 2;
    frameCount = frames;
    currentFrame = 0;
    currentColour = startColour;
    active = 1;
}

void Fader::Update() {
    if (!active) return;
    float t = static_cast<float>(currentFrame) / static_cast<float>(frameCount - 1);
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    currentColour.r = lerp(startColour.r, endColour.r, t);
    currentColour.g = lerp(startColour.g, endColour.g, t);
    currentColour.b = lerp(startColour.b, endColour.b, t);
    currentColour.a = lerp(startColour.a, endColour.a, t);
    currentFrame++;
    // The end colour is held for one extra update before the fade finishes. With frameCount 3, t
    // runs 0, 0.5, 1, then 1.5 clamped to 1, and that fourth call ends it.
    if (currentFrame > frameCount) {
        active = 0;
        if (FaderCallback cb = callback) {
            cb(FADER_FINISHED, user);
            callback = nullptr;
            user = 0;
        }
    }
}

void Fader::Draw() {
    if (currentColour.a == 0) return;
    while (pltRead32(D1_CHCR) & kDmaChcrStr) pltSpinWait();
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    // Earlier drawing has to be complete before the blend mode changes, or it would be drawn with
    // the fader's.
    pltGsSyncPath(0, 0);
    sendAlpha(alpha1);

    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int halfW = d ? d->settings.width / 2 : 320, halfH = d ? d->settings.height / 2 : 112;
    u128* packet = reinterpret_cast<u128*>(pltScratchpad());
    gGifContext.start = reinterpret_cast<u32*>(packet);
    packet[0] = {kRectTag, kRectRegs};
    const u64 colourLo = texgs::rgbaqLo(currentColour.r, currentColour.g);
    const u64 colourHi = currentColour.b | (u64{currentColour.a} << 32);
    // Corners are ordered left-right, top then bottom, as a triangle strip needs, and centred on
    // 2048: a width of 640 spans 1728 to 2368.
    const int xs[4] = {2048 - halfW, 2048 + halfW, 2048 - halfW, 2048 + halfW};
    const int ys[4] = {2048 - halfH, 2048 - halfH, 2048 + halfH, 2048 + halfH};
    for (int i = 0; i < 4; i++) {
        packet[1 + 2 * i] = {colourLo, colourHi};
        // GS positions carry four fraction bits, hence the 16.
        packet[2 + 2 * i] = {static_cast<u32>(xs[i] * 16) | (u64{static_cast<u32>(ys[i] * 16)} << 32),
                             static_cast<u64>(static_cast<u32>(z))};
    }
    gGifContext.current = reinterpret_cast<u32*>(packet + 9);
    FlushCache(0);
    // Nine quadwords: the tag plus a colour and a position for each of four corners.
    sendOnGif(packet, 9);
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;

    // Puts the default blend back so that a custom alpha1 does not affect later drawing.
    sendAlpha(kAlphaBlend);
}
