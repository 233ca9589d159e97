// The procedural full-screen fog: turbulence noise into a 32 x 32 texture,
// one textured, tinted quad over the frame sent on the GIF channel.
#include "fx/procfog.h"

#include <cmath>
#include <cstring>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texGsWords.h"

namespace {

using namespace texgs;

// Static memory for the one packet that BuildPacket writes and Draw sends. The DMA controller
// needs quadword alignment, and the finished packet takes 20 of the 64 quadwords.
alignas(16) u128 gProcFogPacket[ProcFog::kPacketQwords];

constexpr u32 kPrimFog = 0x25C;  // triangle strip, Gouraud, textured, blended, STQ, context 2
constexpr u64 kAlphaBlend = 0x44;
constexpr u64 kTex1Fog = 0xFFFFFFC400000021ull;
constexpr u64 kRegsVertices = 0xE | (u64{0x412412412412ull} << 4);  // A+D, then (ST, RGBAQ, XYZF2) x 4
constexpr u32 kFogZ = 300;

u128 q(u64 lo, u64 hi) {
    u128 r;
    r.lo = lo;
    r.hi = hi;
    return r;
}

u64 floatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

}  // namespace

// The pixels are filled for time 0 before image is built from them. Both pointers are overwritten,
// so a second Init has to follow a Destroy.
void ProcFog::Init(const ProcFogSettings& s) {
    settings = s;
    noise = new texAlignedImage("noise", kSize, kSize, 32, 0);
    CreateTexture(noise->pixels, 0.0f);
    image = new texQV2Image2(noise, false);
}

void ProcFog::CreateTexture(unsigned char* pixels, float t) {
    if (!pixels) return;
    float y = 0.0f;
    // Sample points lie 0.1 apart, from 0 to about 3.1 on both axes, while t picks the slice of
    // the noise.
    for (int row = 0; row < kSize; row++, y += 0.1f) {
        float x = 0.0f;
        for (int col = 0; col < kSize; col++, x += 0.1f) {
            const float n = turbulence(Point4d(x, y, t, 1.0f));
            // A turbulence of -2 becomes 0.5 and then byte 127, since the cast drops the fraction;
            // a size of 4 or more clamps to 255.
            float v = std::fabs(n) * 0.25f;
            v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
            const u8 b = static_cast<u8>(static_cast<s32>(v * 255.0f));
            u8* p = pixels + (row * kSize + col) * 4;
            p[0] = p[1] = p[2] = b;
            p[3] = 128;
        }
    }
}

void ProcFog::Update(float t) {
    if (noise) CreateTexture(noise->pixels, t);
}

const u128* ProcFog::Packet() { return gProcFogPacket; }

int ProcFog::BuildPacket(unsigned char alpha) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const s32 W = d ? d->settings.width : 640, H = d ? d->settings.height : 448;
    // The frame is centred on 2048 in GS space: a width of 640 runs from 1728 to 2368, a height of
    // 448 from 1824 to 2272.
    const u32 left = static_cast<u32>(2048 - W / 2), right = static_cast<u32>(2048 + W / 2);
    const u32 top = static_cast<u32>(2048 - H / 2), bottom = static_cast<u32>(2048 + H / 2);
    u128* p = gProcFogPacket;
    int n = 1;
    p[n++] = q(gifTag(4, true, false, 0, kFlgPacked, 1), kRegsAd);
    p[n++] = q(image ? image->Tex0(TEX_MODULATE, TEX_CONTEXT_1) : 0, kTex0_2);
    p[n++] = q(kAlphaBlend, kAlpha_2);
    p[n++] = q(kTex1Fog, kTex1_2);
    p[n++] = q(0, kTexflush);
    p[n++] = q(gifTag(1, true, true, kPrimFog, kFlgPacked, 13), kRegsVertices);
    p[n++] = q(kPrimFog, kPrim);
    const u32 xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    const float ss[4] = {0.0f, 1.0f, 0.0f, 1.0f}, ts[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The corners go left to right along the top and then the bottom, so the strip's two triangles
    // fill the frame. X and Y are in sixteenths of a pixel: 1728 becomes 27648.
    for (int i = 0; i < 4; i++) {
        p[n++] = q(floatBits(ss[i]) | (floatBits(ts[i]) << 32), floatBits(1.0f));
        p[n++] = q(settings.r | (u64{settings.g} << 32), settings.b | (u64{alpha} << 32));
        p[n++] = q(((xs[i] & 0xFFF) << 4) | (u64{(ys[i] & 0xFFF) << 4} << 32), u64{kFogZ} << 4);
    }
    // The DMA tag is written last, once the count is known: n is 20 and the tag covers the 19
    // quadwords after it.
    p[0] = q(dmaTag(kTagEnd, static_cast<u32>(n - 1), 0), 0);
    return n;
}

void ProcFog::Draw(unsigned char alpha) {
    if (image && noise && image->textureBlock != kTexNoBlock)
        texVramManager2::SendTexture(kSize, kSize, 0, image->textureBlock, noise->pixels);
    const int n = BuildPacket(alpha);
    if (n > kPacketQwords) {
        sysStatus::Error("ProcFog::Draw-packet buffer is too small\n");
        return;
    }
    // Writes the data cache back so that the DMA reads the finished packet, then waits for earlier
    // transfers before the channel's registers change.
    FlushCache(0);
    pltGsSyncPath(0, 0);
    engWaitD1();
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_TADR, dmaAddress(gProcFogPacket));
    pltWrite32(D2_CHCR, 0x104);
    pltGsSyncPath(0, 0);
}

// The nulled pointers let the destructor call this again after the owner has.
void ProcFog::Destroy() {
    delete image;
    image = nullptr;
    delete noise;
    noise = nullptr;
}

// Writes 1024 bytes, four to an entry: entry 200 is grey 200 at alpha 128.
void ProcFog::CreateClut(unsigned char* clut) {
    for (int i = 0; i < 256; i++) {
        clut[i * 4 + 0] = clut[i * 4 + 1] = clut[i * 4 + 2] = static_cast<u8>(i);
        clut[i * 4 + 3] = 128;
    }
}
