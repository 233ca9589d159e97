// The lock beam's shimmering curtain (a heat pass over the frame and the
// beam texture), the environment ripple (a damped wave field and the grid
// that redraws the rippling surface), and the raven's bird's-eye overlay.
#include <algorithm>
#include <cstring>
#include <new>

#include "char/engObj3D.h"
#include "collis/render.h"
#include "eng/qmMath.h"
#include "flow/scene.h"
#include "obj/objmanager.h"
#include "fx/sfx.h"
#include "fx/sfx_decal.h"
#include "fx/sfx_grid.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"
#include "texManager/texMaterial.h"
#include "vu/vuMan.h"

// Builds GS packets in static buffers and queues them for DMA. The beam projects a 3 x 20 grid of
// points and sends it twice through beamPass, which drops rejected quads without leaving gaps,
// since the DMA chain is read tag after tag. The ripple steps a height field in RipBuf0 and
// RipBuf1, then updateRipGridQ lifts a 16 x 16 grid by it; an init function must have allocated
// both buffers and set the Rip sizes first. The overlay sends a stored texture context followed by
// a fan, and draws nothing until its image has loaded.
float LB010y[3], LB010x[20];
// The low bit of the caller's index picks the slot, so consecutive indices write different memory.
// A slot must hold 5 header qwords, up to 38 quads of 15 (575 in all) and then the END tag.
alignas(16) u128 LBeamPacket[2][kLockBeamQwords];
alignas(16) u128 LBeamPacket2[2][kLockBeamQwords];
// Holds 5 header qwords and up to 225 quads of 15, so 3380 qwords before the END tag.
alignas(16) u128 RipGridPacket[kRipGridQwords];
alignas(16) u128 BirdEyePacket[kBirdEyeQwords];
alignas(16) u8 BirdEye_textureContext[96];
alignas(16) u8 LockBeam_textureContext[96];
u32 RipWidth, RipHeight, RipSize;
s32 *RipBuf0, *RipBuf1;

namespace {

enum : u64 { kGsXyzf2 = 0x04, kVifDirect = 0x50000000 };
enum : u64 { kPrimBeam = 0x5C, kPrimRipGrid = 0x14, kBlendAdd = 0x48, kBlendAlpha = 0x44 };
constexpr u32 kRipBytes = 16384;

// Copying the bytes avoids an aliasing violation, and the 64-bit result can be shifted into the
// upper half of a register word. 1.0f gives 0x3F800000.
u64 floatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
// The count covers the qwords after this one and goes in twice, for the DMA controller and for the
// VIF DIRECT code in the top word. If the two disagreed, the VIF would take vertex data for
// commands or the reverse.
u128 directTag(u32 id, u32 qwc) { return u128{texgs::dmaTag(id, qwc, 0), u64{kVifDirect | qwc} << 32}; }
u128 adTag(u32 nloop) { return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd}; }
// X and Y keep 16 bits each, so 65536 would wrap to 0; callers test the range before packing.
u64 xyz(float X, float Y, float Z) {
    return u64{static_cast<u32>(mathFloatToInt(X)) & 0xFFFF} | u64{static_cast<u32>(mathFloatToInt(Y)) & 0xFFFF} << 16 |
           u64{static_cast<u32>(mathFloatToInt(Z))} << 32;
}

// The beam's sine and cosine: the cosine table, sine a quarter turn back.
float beamCos(float a) { return qmCos(a); }
float beamSin(float a) { return qmCos(a - 1.5707964f); }

// The player, with the position of its engine object; null without one.
Player* beamPlayer(Point4d& at) {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    // The class test has to come before the downcast, as the handle may refer to another kind of
    // object.
    if (!o || o->objClass != kObjPlayer) return nullptr;
    Player* p = static_cast<Player*>(o);
    EngObj3D* e = p->getEngObj3D();
    if (!e) return nullptr;
    at = *e->getPosition();
    return p;
}

// The 3 x 20 curtain from a centre-line start, its length step and row step.
void beamCurtain(LockVert (&v)[3][20], const Point4d& player, float startY, float heading, float lengthStep,
                 float rowStep, const Matrix& M, bool paused) {
    const float c = beamCos(heading), s = beamSin(heading);
    // The first column stands 0.6 ahead of the player along the heading, and dz falls from there.
    // With heading 0 and a step of 0.5, column 19 lies at 0.6 + 19 * 0.5 = 10.1 in +z.
    float dz = -0.6f;
    for (int i = 0; i < 20; i++) {
        const float x = -s * dz + player.x;
        const float z = -c * dz + player.z;
        for (int r = 0; r < 3; r++) {
            LockVert& lv = v[r][i];
            lv.x = x;
            lv.y = startY + static_cast<float>(r) * rowStep;
            lv.z = z;
            const Point4d p = Point4d(lv.x, lv.y, lv.z, 1.0f) * M;
            lv.X = static_cast<float>(mathFloatToInt(16.0f * p.x / p.w));
            lv.Y = static_cast<float>(mathFloatToInt(16.0f * p.y / p.w));
            // Paused depth is left unscaled while running depth is multiplied by 16, so the
            // 16000000 limit in beamAccepts is met at p.z / p.w of 16000000 when paused but at
            // 1000000 when running.
            if (paused) {
                lv.Z = static_cast<float>(mathFloatToInt(p.z / p.w));
                lv.W = static_cast<float>(mathFloatToInt(p.w));
            } else {
                lv.Z = static_cast<float>(mathFloatToInt(16.0f * p.z / p.w));
                lv.W = static_cast<float>(mathFloatToInt(16.0f * p.w));
            }
        }
        dz -= lengthStep;
    }
}

// Header, the accepted quads of rows 0-1 and 1-2, the END tag; then queued.
void beamPass(u128* q, u64 tex0, LockVert (&v)[3][20]) {
    q[0] = directTag(texgs::kTagCnt, 4);
    q[1] = adTag(3);
    q[2] = u128{tex0, texgs::kTex0_1};
    q[3] = u128{0, texgs::kPabe};
    q[4] = u128{kBlendAdd, texgs::kAlpha_1};
    // Moves on only when a quad was written, so a rejected one is overwritten by the next and the
    // END tag lands directly after the last accepted quad.
    u32 at = 5;
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < 19; i++)
            if (drawLockBeamQ(v[r][i], v[r][i + 1], v[r + 1][i], v[r + 1][i + 1], 0, tex0,
                              reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    sfx_endTag(q + at);
    sfx_queueEndOfFrame(q);
}

// The limits are those of the 16-bit position fields, not of the screen: points off screen but
// inside the plane pass, and a point beyond it would wrap and stretch the quad across the picture.
bool beamAccepts(const LockVert& v) {
    return v.X >= 0.0f && v.X <= 65535.0f && v.Y >= 0.0f && v.Y <= 65535.0f && v.Z >= 0.0f && v.Z <= 16000000.0f;
}

// One vertex of a 4-vertex strip: ST, RGBAQ and the position word.
void stripVertex(u128* at, float s, float t, u8 alpha, u64 position, u64 positionReg) {
    at[0] = u128{floatBits(s) | floatBits(t) << 32, texgs::kSt};
    at[1] = u128{0x80u | 0x80u << 8 | 0x80u << 16 | u64{alpha} << 24 | floatBits(1.0f) << 32, texgs::kRgbaq};
    at[2] = u128{position, positionReg};
}

// Loads (or finds) the image, references it and builds its context for the
// first GS context with ordinary blending and clamping.
void prepareBirdEye() {
    texQV2Image2* image = TexFindOrLoad("Sprite/birdeye.at", false);
    if (!image) return;
    alignas(16) tData128 scratch[16] = {};
    texMaterial material;
    const int n = image->SetTextureEnv(scratch, TEX_CONTEXT_1, &material);
    if (n >= 17)
        sysStatus::Error("BirdEyeTexInit-too many texture environment qwords (%i, max is %i)\n", n, 16);
    // The stored context is 96 bytes, six qwords, so further registers are cut off here.
    const int m = std::min(n, 6);
    // Cleared first because DrawBirdEye sends all six qwords even when fewer were filled.
    std::memset(BirdEye_textureContext, 0, sizeof BirdEye_textureContext);
    for (int k = 0; k < m; k++) {
        tData128 q = scratch[k];
        // Qword 0 is the GIF tag, whose upper half is a register list and not a register address,
        // so it is left out of the rewrite.
        if (k > 0) {
            if (q.hi == texgs::kAlpha_1) q.lo = kBlendAlpha;
            else if (q.hi == texgs::kClamp_1) q.lo = 5;
        }
        std::memcpy(BirdEye_textureContext + 16 * k, &q, 16);
    }
    // Rewrites the low word of the GIF tag to match the possibly shortened list: the loop count is
    // m - 1 and bit 15 marks the end of the packet. Six qwords give 0x8005.
    const u32 tag = static_cast<u32>((m - 1) | 0x8000);
    std::memcpy(BirdEye_textureContext, &tag, 4);
    // DMA reads main memory, so the context must be written back from the data cache before it is
    // sent.
    FlushCache(0);
    // Set last, as a non-null pointer is what tells BirdEyeTexInit and DrawBirdEye that the
    // context is ready. After a failed load it stays null and a later init tries again.
    pBirdEyeImage = image;
}

// Zeroed memory is a flat surface at rest. A failed allocation returns null, which the ripple
// functions test for.
s32* newRipBuffer() {
    void* at = memGetGrabAndHold(kRipBytes, 16);
    if (at) std::memset(at, 0, kRipBytes);
    return static_cast<s32*>(at);
}

}  // namespace

// ---- lock beam -------------------------------------------------------------------------------

void SfxManager::UpdateLockBeam(float heading, float spread) {
    lockBeamHeading = heading;
    lockBeamSpread = spread;
    lockBeamRequest = 1;
}

void SfxManager::RenderLockBeamHeat(float heading, unsigned int index, float alpha, unsigned char pausedFlag) {
    Point4d at;
    Player* player = beamPlayer(at);
    if (!player || !gRenderEnv || !gRenderEnv->camera) return;
    const Matrix& M = gRenderEnv->camera->worldToScreen;
    const u64 frameTex0 = sfx_frameTex0(kPageOddSecond, 0);
    const u32 slot = index & 1;
    const float L = player->lockBeam.currLength, Hb = player->lockBeam.height;
    const float Wf = sfx_frameWidth(), Hf = sfx_frameHeight();
    const bool isPaused = pausedFlag == 1;

    // Two half sine waves shape the alpha: rows give about 0, 1, 0 and columns rise from 0 to
    // about 0.997 at columns 9 and 10 before falling back. Their product fades the curtain out
    // along its whole border.
    for (int r = 0; r < 3; r++) LB010y[r] = beamSin(static_cast<float>(r) * 0.5f * 3.142857f);
    for (int i = 0; i < 20; i++) LB010x[i] = beamSin(static_cast<float>(i) * (1.0f / 19.0f) * 3.142857f);

    // The heat pass: the frame behind the beam, wobbling.
    LockVert v[3][20];
    // Twenty columns have 19 gaps and three rows have two, so the curtain covers 19/20 of the
    // padded length and 2/3 of the padded height. A length of 8.3 gives a step of 0.5 and a span
    // of 9.5.
    const float lengthStep = (L + 1.7f) / 20.0f;
    beamCurtain(v, at, at.y, heading, lengthStep, (Hb + 1.7f) / 3.0f, M, isPaused);
    for (int r = 0; r < 3; r++)
        for (int i = 0; i < 20; i++) {
            LockVert& lv = v[r][i];
            lv.s = sfx_frameCoord(lv.X, 1.0f / (0.5f * Wf), 1.0f / 512.0f, Wf);
            lv.t = std::min(sfx_frameCoord(lv.Y, 1.0f / (0.5f * Hf), 1.0f / 512.0f, Hf), 0.875f);
            lv.alpha = static_cast<u8>(mathFloatToInt(LB010y[r] * LB010x[i] * alpha));
            // The table index moves 32 entries per column and wraps at 256, so the wobble repeats
            // every 8 columns and is the same down a column. An entry of 1.0 shifts t by 0.011.
            // This can push t past 0.875 again, which is why drawLockBeamQ caps it once more.
            lv.t += (SinTab[(LBSinTabAdd + 32 * i) & 255] - 0.5f) * 0.022f;
        }
    beamPass(LBeamPacket[slot], frameTex0, v);

    // The texture pass: the beam's own picture over the same curtain.
    beamCurtain(v, at, at.y + 0.3f, heading, lengthStep, (Hb + 0.8f) / 3.0f, M, isPaused);
    float s = 1.0f;
    for (int i = 0; i < 20; i++) {
        for (int r = 0; r < 3; r++) {
            LockVert& lv = v[r][i];
            lv.s = s;
            lv.t = 1.0f - 0.5f * static_cast<float>(r);
            lv.alpha = static_cast<u8>(mathFloatToInt(LB010y[r] * LB010x[i] * alpha));
        }
        // The step is 1/19, taking s from 1 at the player's end to 0 at column 19.
        s -= 0.05263158f;
    }
    beamPass(LBeamPacket2[slot], sfx_decalTex0(pLockBeamImage), v);
    lockBeamRequest = 0;
}

// Writes exactly 15 qwords and returns 1, or returns 0 before touching the packet; beamPass relies
// on both. One bad corner rejects the whole quad.
int drawLockBeamQ(LockVert a, LockVert b, LockVert c, LockVert d, unsigned char, u64, unsigned char* packet) {
    const LockVert* v[4] = {&a, &b, &c, &d};
    for (const LockVert* l : v)
        if (!beamAccepts(*l)) return 0;
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 14);
    q[1] = adTag(13);
    // Writing PRIM restarts the strip, so a quad never joins its neighbour. The corner order a, b,
    // c, d gives the triangles abc and bcd.
    q[2] = u128{kPrimBeam, texgs::kPrim};
    for (int k = 0; k < 4; k++)
        stripVertex(q + 3 + 3 * k, v[k]->s, std::min(v[k]->t, 0.875f), v[k]->alpha, xyz(v[k]->X, v[k]->Y, v[k]->Z),
                    texgs::kXyz2);
    return 1;
}

// The immediate strip, sent at once on the GIF channel (nothing calls it).
int drawLockBeam(LockVert a, LockVert b, LockVert c, LockVert d, unsigned char, u64) {
    // The window here is much tighter than in beamAccepts: in sixteenths of a pixel, X spans 2048
    // plus or minus 256 and Y spans 2048 plus or minus 244.
    const LockVert* v[4] = {&a, &b, &c, &d};
    for (const LockVert* l : v)
        if (l->X < 28672.0f || l->X > 36864.0f || l->Y < 28864.0f || l->Y > 36672.0f || l->Z < 0.0f ||
            l->Z > 16000000.0f)
            return 0;
    u128* q = reinterpret_cast<u128*>(pltScratchpad());
    // No DMA or VIF tag is needed, as this goes straight to the GIF: one tag and 13 registers make
    // the 14 qwords sent.
    q[0] = adTag(13);
    q[1] = u128{0x25C, texgs::kPrim};
    for (int k = 0; k < 4; k++)
        stripVertex(q + 2 + 3 * k, v[k]->s, std::min(v[k]->t, 0.875f), v[k]->alpha, xyz(v[k]->X, v[k]->Y, v[k]->Z),
                    texgs::kXyz2);
    FlushCache(0);
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    // The wait that follows keeps the scratchpad intact until the transfer ends, because the next
    // quad is built at the same address.
    pltDmaSendN(gif, q, 14);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    return 1;
}

// The immediate beam texture alone, in the second context (nothing calls it).
void RenderLockBeam(float heading, float alpha) {
    Point4d at;
    Player* player = beamPlayer(at);
    if (!player || !gRenderEnv || !gRenderEnv->camera) return;
    LockVert v[3][20];
    const float L = player->lockBeam.currLength, Hb = player->lockBeam.height;
    beamCurtain(v, at, at.y + 0.3f, heading, (L + 1.7f) / 20.0f, (Hb + 0.8f) / 3.0f, gRenderEnv->camera->worldToScreen,
                false);
    const u64 tex0 = sfx_decalTex0(pLockBeamImage);
    float s = 1.0f;
    for (int i = 0; i < 20; i++, s -= 0.05263158f)
        for (int r = 0; r < 3; r++) {
            v[r][i].s = s;
            v[r][i].t = 1.0f - 0.5f * static_cast<float>(r);
            v[r][i].alpha = static_cast<u8>(mathFloatToInt(beamSin(static_cast<float>(r) * 0.5f * 3.142857f) *
                                                           beamSin(static_cast<float>(i) * (1.0f / 19.0f) * 3.142857f) *
                                                           alpha));
        }
    // Each accepted quad is a separate transfer that is waited for, up to 38 in one call.
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < 19; i++) drawLockBeam(v[r][i], v[r][i + 1], v[r + 1][i], v[r + 1][i + 1], 0, tex0);
}

// ---- ripple field ----------------------------------------------------------------------------

void RippleEffectInit() {
    RipWidth = RipHeight = 64;
    // 64 x 64 cells of 4 bytes fill the 16384 bytes of a buffer exactly.
    RipSize = 4096;
    RipBuf0 = newRipBuffer();
    RipBuf1 = newRipBuffer();
}

void initLockBeam() {
    // Shares its globals with RippleEffectInit, so whichever ran last decides the field size. Here
    // 1024 cells use a quarter of each buffer.
    RipWidth = RipHeight = 32;
    RipSize = 1024;
    RipBuf0 = newRipBuffer();
    RipBuf1 = newRipBuffer();
}

void SfxManager::initEnvRipple() {
    envRippleActive = 0;
    RippleEffectInit();
}

void RippleEffectUpdate() {
    if (!RipBuf0 || !RipBuf1) return;
    const s32 W = static_cast<s32>(RipWidth), H = static_cast<s32>(RipHeight);
    if (H - 1 >= 2) {
        // The current field is only read, while the older one is overwritten in place. Border
        // cells are skipped, which keeps all eight neighbours in bounds and leaves the edge at
        // zero.
        const s32* cur = RipBuf0;
        s32* prev = RipBuf1;
        for (s32 y = 1; y <= H - 2; y++)
            for (s32 x = 1; x <= W - 2; x++) {
                const s32 i = y * W + x;
                const s32 s = cur[i - 1] + cur[i + 1] + cur[i - W] + cur[i + W] + cur[i - W - 1] + cur[i - W + 1] +
                              cur[i + W - 1] + cur[i + W + 1];
                // A quarter of the eight-neighbour sum is twice their mean; subtracting the older
                // height carries the wave on, and 1/16 is then lost to damping. In the first step
                // after createEnvRipple the centre gets 1024 >> 2 = 256, less 16, so 240.
                const s32 n = (s >> 2) - prev[i];
                prev[i] = n - (n >> 4);
            }
    }
    // Puts the newest heights in RipBuf0, where the drawing and the end test read them.
    std::swap(RipBuf0, RipBuf1);
}

void RippleEffectClearRippleDisplacementMap(int* map, unsigned int width, unsigned int height) {
    if (map) std::memset(map, 0, sizeof(int) * width * height);
}

void SfxManager::createEnvRipple() {
    if (!RipBuf0 || !RipBuf1) return;
    std::memset(RipBuf0, 0, kRipBytes);
    std::memset(RipBuf1, 0, kRipBytes);
    // The middle cell: with 64 x 64 this is 2048 + 32 = 2080, row 32 and column 32.
    const u32 c = RipSize / 2 + RipWidth / 2;
    RipBuf0[c] = 1024;
    RipBuf0[c - 1] = RipBuf0[c + 1] = 256;
    RipBuf0[c - RipWidth] = RipBuf0[c + RipWidth] = 256;
}

void SfxManager::updateEnvRipple(Point4d* pos) {
    RippleEffectUpdate();
    RippleEffectUpdate();
    if (pos) {
        // Moves back by half the grid size of 2, so that the patch surrounds the given point.
        Point4d corner(pos->x - 1.0f, pos->y, pos->z - 1.0f, pos->w);
        updateRipGridQ(&corner, 2.0f, 0.0f);
    }
    // Cell (1, 1) is 31 cells from the centre and a wave spreads one cell per step, so at two
    // steps per call this ends the ripple on the 16th call at the earliest. A trough there does
    // not end it.
    if (RipBuf0 && RipBuf0[RipWidth + 1] >= 5) envRippleActive = 0;
}

void updateRipGridQ(Point4d* corner, float size, float) {
    if (!gRenderEnv || !gRenderEnv->camera || !corner) return;
    const u64 tex0 = sfx_frameTex0(kPageEvenSecond, 1);
    const float step = size * 0.0625f;
    DistortVert v[16][16];
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            DistortVert& d = v[r][c];
            d.x = corner->x + static_cast<float>(r) * step;
            d.y = corner->y;
            d.z = corner->z + static_cast<float>(c) * step;
            d.u = d.v = 0.0f;
            // The texture coordinates must be taken before the height is added: each lifted vertex
            // then still shows the frame at its flat position, and that mismatch is the visible
            // distortion.
            CalcDistortUVs(Vector3d(d.x, d.y, d.z), &d.u, &d.v);
            if (RipBuf0) {
                // Spreads 16 samples over the field whatever its size; with 64 rows every fourth
                // is read, and r = 15 reads row 60.
                const u32 row = static_cast<u32>(static_cast<float>(r) * 0.0625f * static_cast<float>(RipHeight));
                const u32 col = static_cast<u32>(static_cast<float>(c) * 0.0625f * static_cast<float>(RipWidth));
                // Heights are in 64ths of a world unit, so 240 lifts the point by 3.75.
                d.y += static_cast<float>(RipBuf0[row * RipWidth + col]) * 0.015625f;
            }
        }
    u128* q = RipGridPacket;
    q[0] = directTag(texgs::kTagCnt, 4);
    q[1] = adTag(3);
    q[2] = u128{tex0, texgs::kTex0_1};
    q[3] = u128{0, texgs::kPabe};
    q[4] = u128{kBlendAlpha, texgs::kAlpha_1};
    u32 at = 5;
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 15; c++)
            if (drawRipGridQ(v[r][c], v[r][c + 1], v[r + 1][c], v[r + 1][c + 1], 0,
                             reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    sfx_endTag(q + at);
    sfx_queueEndOfFrame(q);
}

int drawRipGridQ(DistortVert a, DistortVert b, DistortVert c, DistortVert d, unsigned char, unsigned char* packet) {
    if (!gRenderEnv || !gRenderEnv->camera) return 0;
    const Matrix& M = gRenderEnv->camera->worldToScreen;
    const DistortVert* v[4] = {&a, &b, &c, &d};
    float X[4], Y[4], Z[4];
    for (int k = 0; k < 4; k++) {
        const Point4d p = Point4d(v[k]->x, v[k]->y, v[k]->z, 1.0f) * M;
        X[k] = static_cast<float>(mathFloatToInt(16.0f * p.x / p.w));
        Y[k] = static_cast<float>(mathFloatToInt(16.0f * p.y / p.w));
        Z[k] = static_cast<float>(mathFloatToInt(p.z / p.w));
        // In pixels the window is 2048 plus or minus 256 across and 2048 plus or minus 122 down.
        // Nothing is clipped: one corner outside drops the quad.
        if (X[k] < 28672.0f || X[k] > 36864.0f || Y[k] < 30816.0f || Y[k] > 34720.0f || Z[k] < 0.0f ||
            Z[k] > 16000000.0f)
            return 0;
    }
    u128* q = reinterpret_cast<u128*>(packet);
    q[0] = directTag(texgs::kTagCnt, 14);
    q[1] = adTag(13);
    q[2] = u128{kPrimRipGrid, texgs::kPrim};
    for (int k = 0; k < 4; k++) {
        u128* at = q + 3 + 3 * k;
        at[0] = u128{floatBits(v[k]->u) | floatBits(v[k]->v) << 32, texgs::kSt};
        at[1] = u128{0x80u | 0x80u << 8 | 0x80u << 16 | u64{0x40} << 24 | floatBits(1.0f) << 32, texgs::kRgbaq};
        // This register keeps fog in the top 8 bits above a 24-bit depth; the limit of 16000000 is
        // below 2^24, so depth cannot spill into the fog.
        at[2] = u128{xyz(X[k], Y[k], Z[k]), kGsXyzf2};
    }
    return 1;
}

// ---- bird's-eye overlay ----------------------------------------------------------------------

void BirdEyeTexInit() {
    if (pBirdEyeImage) return;
    prepareBirdEye();
}

void initBirdEye(u32* word) {
    if (word) *word = 0;
    BirdEyeTexInit();
}

void SfxManager::DrawBirdEye() {
    if (!pBirdEyeImage || !gRenderEnv) return;
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    const s32 W = d ? d->settings.width : 0, H = d ? d->settings.height : 0;
    // Converts a pixel to 12.4 fixed point around the centre 2048. A width of 640 puts the left
    // edge at 1728 * 16 = 27648; without a display environment all points coincide.
    const auto g = [](s32 v) { return static_cast<u32>((v & 0xFFF) << 4); };
    const u32 L = g(2048 - W / 2), C = g(2048), R = g(2048 + W / 2);
    const u32 T = g(2048 - H / 2), Mid = g(2048), B = g(2048 + H / 2);
    u128* q = BirdEyePacket;
    // The REF tag sends the stored context from where it lies, and the chain then goes on with the
    // next qword here. The END tag's 31 covers the GIF tag and 10 vertices of 3 qwords.
    q[0] = u128{texgs::dmaTag(texgs::kTagRef, 6, texgs::dmaAddress(BirdEye_textureContext)), (kVifDirect | 6) << 32};
    q[1] = u128{texgs::dmaTag(texgs::kTagEnd, 31, 0), (kVifDirect | 31) << 32};
    q[2] = u128{texgs::gifTag(10, true, true, 0x55, texgs::kFlgPacked, 3), u64{0x2} | u64{0x1} << 4 | u64{0x4} << 8};
    // s is 0 on the vertical centre line and 1 at both sides, while t is 1 on the middle line and
    // 0 at top and bottom, so one picture is mirrored into four quarters. The last point repeats
    // the second to close the fan.
    const struct {
        u32 x, y;
        float s, t;
    } fan[10] = {{C, Mid, 0, 1}, {L, Mid, 1, 1}, {L, T, 1, 0}, {C, T, 0, 0}, {R, T, 1, 0},
                 {R, Mid, 1, 1}, {R, B, 1, 0},  {C, B, 0, 0}, {L, B, 1, 0}, {L, Mid, 1, 1}};
    for (int k = 0; k < 10; k++) {
        u128* at = q + 3 + 3 * k;
        // In packed mode Q travels with ST and is picked up by the colour that follows, so this
        // order must stay.
        at[0] = u128{floatBits(fan[k].s) | floatBits(fan[k].t) << 32, floatBits(1.0f)};
        at[1] = u128{u64{132} | u64{81} << 32, u64{56} | u64{32} << 32};
        at[2] = u128{u64{fan[k].x} | u64{fan[k].y} << 32, u64{16777214} << 4};
    }
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(q), nullptr, nullptr);
}
