// Heat shimmer over a 2-D picture, sent pass by pass on the GIF channel.
#include "fx/shimmer.h"

#include <cmath>
#include <cstring>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"

// Draws a picture as a grid of textured cells whose edges are pushed about by a cosine wave,
// blended over the frame several times. Update stores the strength, and Draw turns it into
// opacity, phase and amplitude, then has CreatePacket rebuild the one packet buffer for each pass
// before starting the GIF channel on it. Init has to supply the image and settings first.
const Shimmer2DSettings Shimmer2DSettings::Default = {10.0f, 0, 0, 12.0f, 12.0f, 0xFFFF0, 4, 1.0f / 15.0f, 128};

namespace {

using namespace texgs;

constexpr u32 kPrimShimmer = 0x25C;  // triangle strip, Gouraud, textured, blended, STQ, context 2
constexpr u64 kAlphaBlend = 0x44;    // (Cs - Cd) * As + Cd
// Registers are read from the lowest nibble up. ST comes before RGBAQ because the GIF holds the Q
// sent with ST and applies it at the RGBAQ write.
constexpr u64 kRegsVertices = 0xE | (u64{0x412412412412ull} << 4);  // A+D, then (ST, RGBAQ, XYZF2) x 4
// Under modulate 128 leaves a texel unchanged, so red rises slightly (138/128) while green and
// blue fall.
constexpr u8 kTint[3] = {138, 100, 70};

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

void Shimmer2D::Init(texQV2Image2* i, const Shimmer2DSettings& s) {
    image = i;
    settings = s;
}

void Shimmer2D::Update(float i) { intensity = i > 0.0f ? i : 0.0f; }

int Shimmer2D::CreatePacket(float phase, unsigned char alpha, float amplitude) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const s32 W = d ? d->settings.width : 640, H = d ? d->settings.height : 448;
    const s32 w = image ? image->width : 0, h = image ? image->height : 0;
    const s32 cellW = (w / kGrid * 16) * W / 640, cellH = (h / kGrid * 16) * H / 448;
    const s32 x0 = static_cast<s32>((static_cast<float>(settings.x) - static_cast<float>(W) * 0.5f) *
                                    static_cast<float>(W) / 640.0f);
    const s32 y0 = static_cast<s32>(static_cast<float>(settings.y) * static_cast<float>(H) / 448.0f -
                                    static_cast<float>(H) * 0.5f);
    // GS coordinates are in sixteenths of a pixel around 2048: at width 640, x = 0 gives -320,
    // then 1728 * 16 = 27648.
    const s32 X0 = (x0 + 2048) * 16, Y0 = (y0 + 2048) * 16;
    // Each row edge moves sideways as a whole, each column edge up and down.
    s32 dx[kGrid + 1], dy[kGrid + 1];
    for (int e = 0; e <= kGrid; e++) {
        // The quarter-turn shift makes this a sine, so edge 0 rests at phase 0.
        const float c = qmCos(8.0f * phase + 4.0f * static_cast<float>(e) - 1.5707964f);
        dx[e] = static_cast<s32>(settings.hAmplitude * 16.0f * amplitude * c);
        dy[e] = static_cast<s32>(settings.vAmplitude * 16.0f * amplitude * c);
    }

    u128* p = packet;
    int n = 1;
    p[n++] = q(gifTag(2, true, false, 0, kFlgPacked, 1), kRegsAd);
    p[n++] = q(image ? image->Tex0(TEX_MODULATE, TEX_CONTEXT_1) : 0, kTex0_2);
    p[n++] = q(kAlphaBlend, kAlpha_2);
    // Reserved for the strip tag, whose loop count is known only after the cells are written.
    const int strips = n++;
    for (int i = 0; i < kGrid; i++)
        for (int j = 0; j < kGrid; j++) {
            if (n + kCellQwords > kPacketQwords) {
                sysStatus::Error("Shimmer2D::Init-packet buffer is too small\n");
                return n;
            }
            // Writing PRIM restarts the strip, so a cell does not join onto the previous one.
            p[n++] = q(kPrimShimmer, kPrim);
            // Top left, bottom left, top right, bottom right.
            const int cj[4] = {j, j, j + 1, j + 1}, ci[4] = {i, i + 1, i, i + 1};
            for (int k = 0; k < 4; k++) {
                // Offsets belong to grid edges, so neighbouring cells compute identical shared
                // corners and no gaps open.
                const s32 vx = X0 + cj[k] * cellW + dx[ci[k]];
                const s32 vy = Y0 + ci[k] * cellH + dy[cj[k]];
                p[n++] = q(floatBits(static_cast<float>(cj[k]) / 8.0f) | (floatBits(static_cast<float>(ci[k]) / 8.0f) << 32),
                           floatBits(1.0f));
                p[n++] = q(kTint[0] | (u64{kTint[1]} << 32), kTint[2] | (u64{alpha} << 32));
                p[n++] = q((static_cast<u64>(vx) & 0xFFFF) | ((static_cast<u64>(vy) & 0xFFFF) << 32), u64{settings.z} << 4);
            }
        }
    const u32 cells = static_cast<u32>(n - strips - 1) / kCellQwords;
    p[strips] = q(gifTag(cells, true, true, kPrimShimmer, kFlgPacked, 13), kRegsVertices);
    // The count leaves out the DMA tag itself.
    p[0] = q(dmaTag(kTagEnd, static_cast<u32>(n - 1), 0), 0);
    // Writes the packet back from the data cache, since DMA reads main memory.
    FlushCache(0);
    return n;
}

void Shimmer2D::Draw() {
    const float r = std::fmin(intensity / settings.fullIntensity, 1.0f);
    float alpha = static_cast<float>(settings.alpha) * r;
    float phase = intensity * 0.5f;
    // Distortion fades as opacity grows: half of fullIntensity gives 0.375, full gives 0 and a
    // still picture.
    const float amplitude = (1.0f - r) * 0.75f;
    engWaitD1();
    for (int pass = 0; pass < settings.passes; pass++) {
        while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
        // Every pass reuses the same buffer, so the channel must have finished reading it before
        // this call.
        CreatePacket(phase, static_cast<u8>(static_cast<s32>(alpha)), amplitude);
        pltWrite32(D2_QWC, 0);
        pltWrite32(D2_TADR, dmaAddress(packet));
        pltWrite32(D2_CHCR, 0x104);
        // Later passes are fainter and trail in phase: 100, 90, 81.
        alpha *= 0.9f;
        phase -= settings.phaseStep;
    }
}
