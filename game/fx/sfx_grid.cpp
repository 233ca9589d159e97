// What every frame-reading effect shares: the frame page as a texture, the
// projection of grid vertices with their frame texture coordinates, the rim
// tables, the seven block writers, the chain headers and the depth-state
// packets.
#include "fx/sfx_grid.h"

#include <cstring>

#include "collis/render.h"
#include "eng/qmMath.h"
#include "flow/scene.h"
#include "obj/objmanager.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

namespace {

enum : u64 { kGsXyzf2 = 0x04, kVifDirect = 0x50000000 };
enum : u64 { kPrimTextured = 0x5C, kPrimWash = 0x4C, kBlendAlpha = 0x44, kClampBoth = 5 };

// Null while no display environment exists, so callers must test the result before reading a size.
const DisplayEnvInfo* frameSettings() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    return d ? &d->settings : nullptr;
}

// Copies the raw bits and widens them, so a caller can shift the result left by 32 without losing
// any.
u64 floatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The DMA tag and the DIRECT code carry the same count, which leaves out this quadword: 14 here
// means a 15-quadword block.
u128 directTag(u32 id, u32 qwc) { return u128{texgs::dmaTag(id, qwc, 0), u64{kVifDirect | qwc} << 32}; }
u128 adTag(u32 nloop) { return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd}; }

// The masks keep 16 bits of X and Y, so out-of-range values would wrap; the block writers check
// their corners first. Their depth limit of 16000000 plus a `zAdd` of 16 stays below 2^24, which
// keeps the fog byte at bit 56 zero.
u64 xyzWord(const Point4d& s, float zAdd) {
    const u32 x = static_cast<u32>(mathFloatToInt(s.x)), y = static_cast<u32>(mathFloatToInt(s.y));
    const u32 z = static_cast<u32>(mathFloatToInt(s.z + zAdd));
    return u64{x & 0xFFFF} | u64{y & 0xFFFF} << 16 | u64{z} << 32;
}

bool onPlane(const MoVert* v) {
    const Point4d& s = v->screen;
    return s.x >= 0.0f && s.x <= 65535.0f && s.y >= 0.0f && s.y <= 65535.0f && s.z >= 0.0f && s.z <= 16000000.0f;
}
// In pixels this is 1792 to 2304 by 1824 to 2272, a 512 x 448 window around the centre 2048.
bool inNarrowWindow(const MoVert* v) {
    const Point4d& s = v->screen;
    return s.x >= 28672.0f && s.x <= 36864.0f && s.y >= 29184.0f && s.y <= 36352.0f && s.z >= 0.0f &&
           s.z <= 16000000.0f;
}

// Colour and depth offset are shared by a cell's four corners; alpha comes from each vertex.
struct Writer {
    u8 r, g, b;
    float zAdd;
    bool rippleClamp;  // S written at most 1.0, T at most 0.87
};

int texturedBlock(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet, const Writer& w, bool narrow) {
    // Swapping the last two corners gives triangle strip order: triangles a, b, d and b, d, c
    // cover the cell.
    MoVert* v[4] = {a, b, d, c};
    // All corners are tested before the first write, so a rejected cell leaves the packet
    // untouched and its space can be reused.
    for (MoVert* m : v)
        if (!(narrow ? inNarrowWindow(m) : onPlane(m))) return 0;
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 14);
    // One PRIM write plus three writes for each of four vertices makes 13.
    q[1] = adTag(13);
    q[2] = u128{kPrimTextured, texgs::kPrim};
    for (int k = 0; k < 4; k++) {
        const MoVert& m = *v[k];
        float s = m.S, t = m.T;
        if (w.rippleClamp) {
            if (s > 1.0f) s = 1.0f;
            if (t > 0.87f) t = 0.87f;
        }
        // The last vertex starts at q + 12 and ends at q[14]. XYZF2 must come last of the three,
        // because writing it submits the vertex with the ST and RGBAQ values current at that
        // moment.
        u128* at = q + 3 + 3 * k;
        at[0] = u128{floatBits(s) | floatBits(t) << 32, texgs::kSt};
        // The upper half holds Q = 1.0, so S and T are used as they are, without perspective
        // correction.
        at[1] = u128{u64{w.r} | u64{w.g} << 8 | u64{w.b} << 16 | u64{m.alpha} << 24 | floatBits(1.0f) << 32,
                     texgs::kRgbaq};
        at[2] = u128{xyzWord(m.screen, w.zAdd), kGsXyzf2};
    }
    return 1;
}

int washBlock(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet, const Writer& w) {
    MoVert* v[4] = {a, b, d, c};
    for (MoVert* m : v)
        if (!onPlane(m)) return 0;
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 10);
    // With no ST write there are two writes per vertex, so 1 + 4 x 2 = 9, and the block takes 11
    // quadwords.
    q[1] = adTag(9);
    q[2] = u128{kPrimWash, texgs::kPrim};
    for (int k = 0; k < 4; k++) {
        const MoVert& m = *v[k];
        u128* at = q + 3 + 2 * k;
        at[0] = u128{u64{w.r} | u64{w.g} << 8 | u64{w.b} << 16 | u64{m.alpha} << 24 | floatBits(1.0f) << 32,
                     texgs::kRgbaq};
        at[1] = u128{xyzWord(m.screen, w.zAdd), kGsXyzf2};
    }
    return 1;
}

// One depth-state packet of two register writes, sent at once from the scratchpad.
void sendDepthState(u32 offset, u32 testReg, u64 test, u32 zbufReg, u64 zbuf) {
    u128* p = reinterpret_cast<u128*>(pltScratchpad() + offset);
    p[0] = adTag(2);
    p[1] = u128{test, testReg};
    p[2] = u128{zbuf, zbufReg};
    FlushCache(0);
    // Waits until the GIF channel is idle before starting the transfer, so the caller is held up
    // by whatever that channel is still sending.
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    pltDmaSendN(gif, p, 3);
}

u64 depthOn() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    if (!d) return 0;
    // Page in the low bits, format from bit 24: page 140 with format 1 gives 0x0100008C. Bit 32,
    // the write mask, stays clear for formats below 256.
    return static_cast<u64>(static_cast<u32>(d->depthBufferPage)) | u64{static_cast<u16>(d->settings.zFormat)} << 24;
}

constexpr u64 kTestOn = 0x517DB;
// Sets the write mask alone and leaves page and format zero, so switching depth back on must
// supply both again.
constexpr u64 kZbufMasked = u64{1} << 32;
// Keeps the "on" packet clear of the "off" packet, which is built at offset 0.
constexpr u32 kDepthOnOffset = 0x1C00;

}  // namespace

// ---- the frame as a texture ------------------------------------------------------------------

float sfx_frameWidth() {
    const DisplayEnvInfo* s = frameSettings();
    return s ? static_cast<float>(s->width) : 0.0f;
}
float sfx_frameHeight() {
    const DisplayEnvInfo* s = frameSettings();
    return s ? static_cast<float>(s->height) : 0.0f;
}

void sfx_checkFrameSize() {
    const DisplayEnvInfo* s = frameSettings();
    if (s && (s->width > 512 || s->height > 512))
        sysStatus::Error("ERROR in ScreenEffect::DrawBlur - texture must be as large as frame buffer\n");
}

u64 sfx_frameTex0(eFramePage parity, u32 tcc) {
    sfx_checkFrameSize();
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    if (!d) return 0;
    const bool odd = (d->frame & 1) != 0;
    // On frame 7, `kPageOddSecond` selects `frameBufferPages` and `kPageEvenSecond` selects
    // `displayPage`; on frame 8 they change places.
    const bool second = parity == kPageOddSecond ? odd : !odd;
    const u32 page = static_cast<u32>(second ? d->frameBufferPages : d->displayPage);
    // A GS page is 32 blocks and the buffer width counts units of 64 pixels, so 512 pixels gives
    // 8. The two nines are the base-2 logarithms of 512.
    return texgs::tex0(page * 32, static_cast<u32>(d->settings.width / 64), static_cast<u32>(d->settings.pixelFormat), 9,
                       9, tcc, 0, 0, 0, 0, 0, 0);
}

float sfx_frameCoord(float screen, float norm, float scale, float range) {
    // Goes from 1/16 pixel to pixels, to -1..1 around the centre, to 0..1, then to texels. For a
    // 512-wide frame, 34816 becomes 2176, 128 right of centre, 0.5, 0.75, 384 texels, and finally
    // 0.75.
    return ((screen * 0.0625f - 2048.0f) * norm * 0.5f + 0.5f) * range * scale;
}

void CalcLockUVs1_opt(Vector3d p, float* u, float* v, float uScale, float vScale, float uRange, float vRange,
                      Matrix* screen, Point4d* out, float xNorm, float yNorm, unsigned char mode) {
    // The point's w after the transform must not be zero, since all three coordinates are divided
    // by it.
    const Point4d r = Point4d(p.x, p.y, p.z, 1.0f) * *screen;
    const float x = r.x / r.w, y = r.y / r.w, z = r.z / r.w;
    Point4d o;
    o.x = static_cast<float>(mathFloatToInt(16.0f * x));
    o.y = static_cast<float>(mathFloatToInt(16.0f * y));
    // Only depth and w depend on the mode; X and Y are in 1/16 pixel either way.
    if (mode == 0) {
        o.z = static_cast<float>(mathFloatToInt(16.0f * z));
        o.w = static_cast<float>(mathFloatToInt(16.0f * r.w));
    } else {
        o.z = static_cast<float>(mathFloatToInt(z));
        o.w = static_cast<float>(mathFloatToInt(r.w));
    }
    if (out) *out = o;
    *u = sfx_frameCoord(o.x, xNorm, uScale, uRange);
    float vv = sfx_frameCoord(o.y, yNorm, vScale, vRange);
    *v = vv > 0.875f ? 0.875f : vv;
}

void CalcDistortUVs(Vector3d p, float* u, float* v) {
    sfx_checkFrameSize();
    // Without a camera `u` and `v` keep their old values, so the caller should set them
    // beforehand. Unlike the other two projections, this one does not cap v.
    if (!gRenderEnv || !gRenderEnv->camera) return;
    const Point4d r = Point4d(p.x, p.y, p.z, 1.0f) * gRenderEnv->camera->worldToScreen;
    const float X = static_cast<float>(mathFloatToInt(16.0f * r.x / r.w));
    const float Y = static_cast<float>(mathFloatToInt(16.0f * r.y / r.w));
    const float Wf = sfx_frameWidth(), Hf = sfx_frameHeight();
    *u = sfx_frameCoord(X, 1.0f / (0.5f * Wf), 1.0f / 512.0f, Wf);
    *v = sfx_frameCoord(Y, 1.0f / (0.5f * Hf), 1.0f / 512.0f, Hf);
}

// Fills `screen`, `S` and `T` from `position`, and must run before a block writer reads the
// vertex; `alpha` is left alone.
void sfx_projectMoVert(MoVert& v, const Matrix& M, bool scaledDepth) {
    const float Wf = sfx_frameWidth(), Hf = sfx_frameHeight();
    const Point4d p = Point4d(v.position.x, v.position.y, v.position.z, 1.0f) * M;
    const float r = 1.0f / p.w;
    v.screen.x = static_cast<float>(mathFloatToInt(16.0f * p.x * r));
    v.screen.y = static_cast<float>(mathFloatToInt(16.0f * p.y * r));
    // The writers' depth limit applies to the stored value, so with scaled depth it is reached at
    // a projected z of 1000000.
    if (scaledDepth) {
        v.screen.z = static_cast<float>(mathFloatToInt(16.0f * p.z * r));
        v.screen.w = static_cast<float>(mathFloatToInt(16.0f * p.w));
    } else {
        v.screen.z = static_cast<float>(mathFloatToInt(p.z * r));
        v.screen.w = static_cast<float>(mathFloatToInt(p.w));
    }
    // Uses the whole-number screen position rather than the exact one, so the texture lookup
    // matches the vertex as drawn.
    v.S = sfx_frameCoord(v.screen.x, 1.0f / (0.5f * Wf), 1.0f / 512.0f, Wf);
    const float t = sfx_frameCoord(v.screen.y, 1.0f / (0.5f * Hf), 1.0f / 512.0f, Hf);
    // 0.875 is 448 / 512, the bottom edge of a 448-line frame inside the 512-line texture.
    v.T = t > 0.875f ? 0.875f : t;
}

// `w` must hold N + 1 floats and N must be above zero.
void sfx_rimTable(float* w, int N, float F) {
    float x = 0.0f;
    const float step = 1.0f / static_cast<float>(N);
    for (int i = 0; i <= N; i++) {
        // The angle runs from -pi/2 to about pi/2 at 512 steps a turn. With N = 4, entry 0 gives
        // -128, a quarter turn, and entry 2 gives 0, where the cosine peaks and the result is F.
        int k = static_cast<int>((x * 3.142857f - 1.5707964f) * 512.0f / 6.2831855f);
        // Cosine is even, so dropping the sign keeps the value and makes the index valid.
        if (k < 0) k = -k;
        w[i] = F * aqmCosTable[k % kQmCosTableSize];
        x += step;
    }
}

// ---- block writers ---------------------------------------------------------------------------

int drawBlurBlocktestQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet) {
    return texturedBlock(a, b, c, d, packet, Writer{128, 128, 128, 0.0f, false}, false);
}
int drawDistortBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet) {
    return texturedBlock(a, b, c, d, packet, Writer{128, 128, 128, 16.0f, false}, false);
}
int drawRippleBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet) {
    // Caps T at 0.87, slightly tighter than the 0.875 set by the projection.
    return texturedBlock(a, b, c, d, packet, Writer{128, 128, 128, 0.0f, true}, false);
}
int drawTwistDistortBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char, Matrix*, float,
                           unsigned char* packet) {
    // Any corner outside the narrow window drops the whole cell, where the other writers accept
    // the full 16-bit plane.
    return texturedBlock(a, b, c, d, packet, Writer{128, 128, 128, 0.0f, false}, true);
}
int drawTwirlBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, Matrix*, unsigned char* packet) {
    // Under modulation 128 means unchanged, so this keeps red, halves green and removes blue.
    return texturedBlock(a, b, c, d, packet, Writer{128, 64, 0, 0.0f, false}, false);
}
int drawFlickerBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet) {
    return washBlock(a, b, c, d, packet, Writer{128, 128, 128, 16.0f, false});
}
int drawOverlayBlockQ(MoVert* a, MoVert* b, MoVert* c, MoVert* d, unsigned char* packet) {
    return washBlock(a, b, c, d, packet, Writer{20, 128, 48, 0.0f, false});
}

// ---- chain pieces ----------------------------------------------------------------------------

int sfx_frameHeader(u128* q, u64 tex0) {
    // Goes ahead of the textured blocks, which set no texture, blend or clamp state themselves.
    q[0] = directTag(texgs::kTagCnt, 5);
    q[1] = adTag(4);
    q[2] = u128{tex0, texgs::kTex0_1};
    q[3] = u128{0, texgs::kPabe};
    q[4] = u128{kBlendAlpha, texgs::kAlpha_1};
    q[5] = u128{kClampBoth, texgs::kClamp_1};
    return 6;
}

int sfx_washHeader(u128* q, u64 alpha) {
    q[0] = directTag(texgs::kTagCnt, 2);
    q[1] = adTag(1);
    q[2] = u128{alpha, texgs::kAlpha_1};
    return 3;
}

int sfx_endTag(u128* q) {
    // Must close the chain, as the blocks' CNT tags simply continue with whatever follows them.
    q[0] = u128{texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    return 1;
}

void sfx_queueEndOfFrame(u128* chain) {
    // DMA reads main memory, so packet words still in the data cache must be written back first.
    // The chain has to stay unchanged until the queue has been sent.
    FlushCache(0);
    dmaManager::manager.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, texgs::dmaAddress(chain), nullptr, nullptr);
}

// ---- depth state -----------------------------------------------------------------------------

void ZBufferOFF() { sendDepthState(0, texgs::kTest_1, 0, texgs::kZbuf_1, kZbufMasked); }
void ZBufferON() { sendDepthState(kDepthOnOffset, texgs::kTest_1, kTestOn, texgs::kZbuf_1, depthOn()); }
// Works on the second drawing context's registers and leaves the first context's depth state as it
// was.
void ZBufferOFF_2() { sendDepthState(0, texgs::kTest_2, 0, texgs::kZbuf_2, kZbufMasked); }
void ZBufferON_2() { sendDepthState(kDepthOnOffset, texgs::kTest_2, kTestOn, texgs::kZbuf_2, depthOn()); }
