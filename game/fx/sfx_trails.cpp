/*
 * Turns lists of world points into ribbons on the screen. A shared builder projects neighbouring
 * points through the current camera, pushes one side out by the drawer's width and hands the
 * quads, joined edge to edge, to a callback. The fx23 drawers send each quad at once over the GIF
 * channel and wait for it, while the fx27 and fx28 drawers gather quads in a static packet and
 * queue it as one VIF1 chain. Each fx28 trail uses up a slot counted by FX28PacketIdx; once they
 * are gone, further trails are dropped until that index is set back.
 */
#include "fx/sfx_trails.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "eng/qmMath.h"
#include "fx/sfx.h"
#include "fx/sfx_decal.h"
#include "fx/sfx_grid.h"
#include "flow/scene.h"
#include "fx/sfx_packets.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tex/texQV2Image2.h"
#include "vu/vuMan.h"

Point4d TrailPnts[kTrailStorePoints], TrailPnts_1[kTrailStorePoints], TrailPnts_2[kTrailStorePoints],
    TrailPnts_3[kTrailStorePoints], TrailPnts_4[kTrailStorePoints];
s32 TrailCnt, TrailCnt_1, TrailCnt_2, TrailCnt_3, TrailCnt_4;
// The DMA controller moves whole quadwords, so both packets must start on a 16-byte boundary.
alignas(16) u128 FXDT2Packet[kFxdt2Banks * kFxdt2BankQwords];
alignas(16) u128 FX28Packet[kFx28Slots * kFx28SlotQwords];
u32 FX28PacketIdx;

namespace {

enum : u32 {
    kPrimBolt = 0x254,      // triangle strip, flat, textured, blended, context 2
    kPrimGlow = 0x2D4,      // the same, antialiased
    kPrimOrange = 0x25C,    // triangle strip, Gouraud, textured, blended, context 2
    // The GIF reads this list from the low digit up: ST (2), RGBAQ (1), XYZF2 (4). XYZF2 must come
    // last because writing it sends the vertex off with the values set before it.
    kRegsStRgbaqXyzf2 = 0x412,
    kGsXyzf2 = 0x04,
    kSpriteTextureOrange = 20,
};
enum : u64 { kBlendAdditive = 0x48, kClampBoth = 5 };
// XYZF2 has 24 bits for Z, up to 16777215, and this limit stays within them.
constexpr float kMaxDepth = 16000000.0f;

// A point on the screen of the current camera: X, Y in GS units, Z and W
// scaled by `zs`, each truncated.
fx23_TrailPnt project(const Point4d& p, float zs) {
    fx23_TrailPnt r{};
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return r;
    const Matrix& m = cam->worldToScreen;
    float o[4];
    // The point is taken as a row vector with w = 1; its own w is ignored.
    for (int k = 0; k < 4; k++) o[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    const float q = mathSafeRecip(o[3]);
    // GS coordinates have four fraction bits, hence the 16: a projected x of 100.5 becomes 1608.
    r.x = static_cast<float>(mathFloatToInt(16.0f * o[0] * q));
    r.y = static_cast<float>(mathFloatToInt(16.0f * o[1] * q));
    r.z = static_cast<float>(mathFloatToInt(zs * o[2] * q));
    r.w = static_cast<float>(mathFloatToInt(zs * o[3]));
    return r;
}

// The width that falls linearly to 0 at `cutoff` from the camera to the first point.
float distanceWidth(const Point4d& first, float w0, float cutoff) {
    const tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return 0.0f;
    const float dx = cam->position.x - first.x, dy = cam->position.y - first.y, dz = cam->position.z - first.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // With w0 = 2.3 and a cutoff of 30, a distance of 15 gives 1.15, and 30 or more gives 0. The
    // cutoff must not be 0.
    return w0 * (cutoff - std::min(d, cutoff)) / cutoff;
}

// Each drawer's look: its width, sideways stretch and depth scale, and the
// texture coordinates and colour of row k (of `count`) on the ribbon's two sides.
struct TrailLook {
    float width, stretch, zs;
    // Called once the positions are set; it fills in only the texture coordinates and colours of
    // the two points. The data pointer is passed through untouched.
    void (*row)(fx23_TrailPnt* inner, fx23_TrailPnt* outer, int k, int count, const void* data);
    const void* data;
};

void setColour(fx23_TrailPnt* p, u8 r, u8 g, u8 b, u8 a) { p->r = r, p->g = g, p->b = b, p->a = a; }

// Builds the segments through points[0 .. count-1] and hands each quad
// (a, b, c, d; the offset o) to `segment`.
template <class Segment>
void buildTrail(const Point4d* points, int count, const TrailLook& look, Segment segment) {
    if (count < 2) return;
    const float c = aqmCosTable[0], s = aqmCosTable[128];
    fx23_TrailPnt a{}, b{}, cc{}, d{};
    for (int i = 0; i + 1 < count; i++) {
        const fx23_TrailPnt P = project(points[i], look.zs), Q = project(points[i + 1], look.zs);
        float ux = Q.x - P.x, uy = Q.y - P.y;
        const float l2 = ux * ux + uy * uy;
        // Two points that fall on the same screen position have no direction: the factor 0 then
        // gives a zero offset and a collapsed quad instead of a division by zero.
        const float k = l2 > 0.0f ? 1.0f / std::sqrt(l2) : 0.0f;
        ux *= k, uy *= k;
        // The direction turned by an angle whose cosine is s and whose sine is c. With c = 1 and s
        // = 0 that is a right angle: (1, 0) becomes (0, 1).
        const Vector2d nrm(ux * s - uy * c, ux * c + uy * s);
        Vector2d o(16.0f * look.width * nrm.x, 16.0f * look.width * nrm.y);
        // Only x is stretched, so a ribbon running up the screen comes out wider than one running
        // across it. The callback still receives the unstretched offset.
        const float ex = look.stretch * o.x, ey = o.y;
        // Only the first segment makes its own starting edge. Later ones take over the end edge of
        // the segment before, so the ribbon does not tear open at bends.
        if (i == 0) {
            a = P;
            b = P;
            b.x += ex, b.y += ey, b.w = 1.0f;
            look.row(&a, &b, 0, count, look.data);
        }
        cc = Q;
        d = Q;
        d.x += ex, d.y += ey, d.w = 1.0f;
        look.row(&cc, &d, i + 1, count, look.data);
        segment(&a, &b, &cc, &d, &o);
        a = cc;
        b = d;
    }
}

void waitGif(PltDmaChan* gif) {
    while (pltDmaIsBusy(gif)) pltSpinWait();
}

// Sends `qwc` quadwords at once on the GIF channel in normal mode.
void sendGif(const void* at, int qwc) {
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    pltGsSyncPath(0, 0);
    waitGif(gif);
    // With the tag transfer bit set the channel would also send DMA tags, but the data here is a
    // plain GIF packet.
    pltWrite32(D2_CHCR, pltRead32(D2_CHCR) & ~u32{kDmaChcrTte});
    pltDmaSendN(gif, at, qwc);
    // This wait lets callers reuse the memory at once: quads are all written to the same
    // scratchpad address and some packets are local variables.
    waitGif(gif);
    pltGsSyncPath(0, 0);
}

// A quad of four corners as one packed strip in the scratchpad.
u128* writeQuad(u32 prim, const fx23_TrailPnt* const v[4], const u8* colour) {
    u128* q = reinterpret_cast<u128*>(pltScratchpad());
    // Four vertices of three registers behind one tag make 1 + 4 * 3 = 13 quadwords, the size the
    // callers pass to sendGif.
    q[0] = u128{texgs::gifTag(4, true, true, prim, texgs::kFlgPacked, 3), kRegsStRgbaqXyzf2};
    for (int k = 0; k < 4; k++) {
        const fx23_TrailPnt& p = *v[k];
        // A given colour replaces that of all four corners; otherwise r, g, b and a are read as
        // four consecutive bytes of the point.
        const u8* c = colour ? colour : &p.r;
        u128* at = q + 1 + 3 * k;
        at[0] = u128{texgs::floatBits(p.s) | texgs::floatBits(p.t) << 32, texgs::floatBits(1.0f)};
        at[1] = u128{u64{c[0]} | u64{c[1]} << 32, u64{c[2]} | u64{c[3]} << 32};
        // In this packed form the GS takes Z from four bits higher up than it is written here,
        // which divides it by 16. Drawers that use this function therefore project with a depth
        // scale of 16.
        at[2] = u128{u64{static_cast<u32>(mathFloatToInt(p.x)) & 0xFFFF} |
                         u64{static_cast<u32>(mathFloatToInt(p.y)) & 0xFFFF} << 32,
                     u64{static_cast<u32>(mathFloatToInt(p.z))}};
    }
    return q;
}

// One corner out of range drops the whole quad; nothing is clipped.
bool quadInRange(const fx23_TrailPnt* const v[4]) {
    for (int k = 0; k < 4; k++)
        if (!fx23_inRange(*v[k])) return false;
    return true;
}

// ---- the per-drawer rows ----

void lightningRow(fx23_TrailPnt* inner, fx23_TrailPnt* outer, int k, int count, const void*) {
    // The alpha rises from 5 towards the end of the trail but stays below 10: with 10 points the
    // last row gets 5 + 5 * 8 / 10 = 9.
    const u8 alpha = k == 0 ? 5 : static_cast<u8>(mathFloatToInt(5.0f + 5.0f * static_cast<float>(k - 1) /
                                                                           static_cast<float>(count)));
    const float t = static_cast<float>(k) / static_cast<float>(count);
    inner->s = 0.0f, outer->s = 1.0f;
    inner->t = outer->t = t;
    setColour(inner, 128, 128, 128, alpha);
    setColour(outer, 128, 128, 128, alpha);
}

void orangeRow(fx23_TrailPnt* inner, fx23_TrailPnt* outer, int k, int count, const void*) {
    // Here s runs along the ribbon and t across it, the other way round from the other rows.
    inner->s = outer->s = static_cast<float>(k) / static_cast<float>(count);
    inner->t = 0.0f, outer->t = 1.0f;
    setColour(inner, 255, 96, 16, 32);
    setColour(outer, 255, 96, 16, 32);
}

void greyRow(fx23_TrailPnt* inner, fx23_TrailPnt* outer, int k, int count, const void*) {
    inner->s = 0.0f, outer->s = 1.0f;
    inner->t = outer->t = static_cast<float>(k) / static_cast<float>(count);
    setColour(inner, 128, 128, 128, 90);
    setColour(outer, 128, 128, 128, 90);
}

void colouredRow(fx23_TrailPnt* inner, fx23_TrailPnt* outer, int k, int count, const void* data) {
    // The array needs one colour per point, with red in the lowest byte and alpha in the highest.
    const u32 c = static_cast<const u32*>(data)[k];
    inner->s = 0.0f, outer->s = 1.0f;
    inner->t = outer->t = static_cast<float>(k) / static_cast<float>(count);
    for (fx23_TrailPnt* p : {inner, outer})
        setColour(p, static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16), static_cast<u8>(c >> 24));
}

// Writes the end tag behind `at`, writes the data back and queues the chain at `chain`.
void queueChain(u128* chain, u128* at) {
    *at = u128{texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    // DMA reads main memory, so the packet must leave the data cache before it is queued. Only its
    // address is handed over: the packet has to stay unchanged until it has been sent.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(chain), nullptr, nullptr);
}

}  // namespace

bool fx23_inRange(const fx23_TrailPnt& p) {
    // X and Y are later masked to 16 bits, so a corner beyond 65535 would wrap round to the other
    // side of the screen. A value that is not a number fails as well.
    return p.x >= 0.0f && p.x <= 65535.0f && p.y >= 0.0f && p.y <= 65535.0f && p.z >= 0.0f && p.z <= kMaxDepth;
}

// Kept for the tools: it finds the corners of a camera-facing square at the
// first segment's middle and draws nothing.
void fx23_DrawTrail(Point4d*, unsigned int) {}

void fx23_DrawTrail2(Point4d* points, int count) {
    if (!points || count < 2) return;
    const TrailLook look{distanceWidth(points[0], 2.3f, 30.0f), 1.6f, 16.0f, lightningRow, nullptr};
    buildTrail(points, count, look, [](fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                                       Vector2d* o) { fx23_draw_trail_seg(a, b, c, d, o); });
}

void fx23_DrawTrail3(Point4d* points, int count) {
    if (!points || count < 2) return;
    const TrailLook look{distanceWidth(points[0], 10.0f, 40.0f), 2.6f, 16.0f, orangeRow, nullptr};
    buildTrail(points, count, look, [](fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                                       Vector2d*) { fx23_draw_trail_seg3(a, b, c, d); });
}

void fx23_draw_trail_seg(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                         Vector2d* offset) {
    const fx23_TrailPnt* bolt[4] = {a, b, c, d};
    if (!quadInRange(bolt)) return;
    // Until the bird beams have built the texture's packet its words are
    // zero, which the GIF would read as tags: the bolt then goes untextured
    // in whatever context 2 holds.
    u32 tag;
    std::memcpy(&tag, BirdBeam_textureContext, sizeof tag);
    if (tag & 0x8000) sendGif(BirdBeam_textureContext, 6);
    sendGif(writeQuad(kPrimBolt, bolt, nullptr), 13);
    // The glow: the corners pushed apart by five offsets, tested on its own.
    const float ox = 5.0f * offset->x, oy = 5.0f * offset->y;
    fx23_TrailPnt g[4] = {*a, *b, *c, *d};
    for (int k = 0; k < 4; k++) {
        const float sign = (k & 1) ? 1.0f : -1.0f;
        g[k].x += sign * ox;
        g[k].y += sign * oy;
    }
    const fx23_TrailPnt* glow[4] = {&g[0], &g[1], &g[2], &g[3]};
    // By now the bolt has been sent, so near the edge of the range it can appear without its glow.
    if (!quadInRange(glow)) return;
    static const u8 kGlowColour[4] = {16, 16, 32, 8};
    sendGif(writeQuad(kPrimGlow, glow, kGlowColour), 13);
}

void fx23_draw_trail_seg3(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d) {
    const fx23_TrailPnt* quad[4] = {a, b, c, d};
    if (!quadInRange(quad)) return;
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    const u64 tex0 = sfx_decalTex0(sm ? sm->Texture(kSpriteTextureOrange) : nullptr);
    // These registers belong to context 2 because kPrimOrange draws with that context.
    const u128 regs[5] = {{tex0, texgs::kTex0_2}, {kBlendAdditive, texgs::kAlpha_2}, {kClampBoth, texgs::kClamp_2},
                          {0, texgs::kPabe}, {0, texgs::kTexflush}};
    for (const u128& r : regs) {
        alignas(16) u128 packet[2] = {sfx_adTag(1), r};
        // The packet is a local variable in cached memory and must be written back before the DMA
        // reads it.
        FlushCache(0);
        sendGif(packet, 2);
    }
    sendGif(writeQuad(kPrimOrange, quad, nullptr), 13);
}

int fx27_draw_trail_segQ(fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                         unsigned char* packet, unsigned char gouraud, unsigned char textured) {
    const fx23_TrailPnt* quad[4] = {a, b, c, d};
    // Returning 0 leaves the packet untouched, so the caller keeps its write position and the next
    // segment takes the space.
    if (!quadInRange(quad)) return 0;
    u128* q = reinterpret_cast<u128*>(packet);
    // The 14 quadwords are the GIF tag, PRIM and 4 * 3 vertex registers. With this DMA tag a
    // segment takes 15, which kTrailSegmentQwords has to match.
    q[0] = sfx_directTag(texgs::kTagCnt, 14);
    q[1] = sfx_adTag(13);
    // Flat and textured gives 0x54, Gouraud and untextured 0x4C. Neither has the context bit
    // 0x200, so the chains set up context 1.
    q[2] = u128{4u + 0x40u + 8u * gouraud + 16u * textured, texgs::kPrim};
    for (int k = 0; k < 4; k++) {
        const fx23_TrailPnt& p = *quad[k];
        u128* at = q + 3 + 3 * k;
        at[0] = u128{texgs::floatBits(p.s) | texgs::floatBits(p.t) << 32, texgs::kSt};
        at[1] = u128{u64{p.r} | u64{p.g} << 8 | u64{p.b} << 16 | u64{p.a} << 24 | texgs::floatBits(1.0f) << 32,
                     texgs::kRgbaq};
        // Unlike the packed form in writeQuad, Z is stored here without a shift, so the chain
        // drawers project with a depth scale of 1.
        at[2] = u128{u64{static_cast<u32>(mathFloatToInt(p.x)) & 0xFFFF} |
                         u64{static_cast<u32>(mathFloatToInt(p.y)) & 0xFFFF} << 16 |
                         u64{static_cast<u32>(mathFloatToInt(p.z)) & 0xFFFFFF} << 32,
                     kGsXyzf2};
    }
    return 1;
}

void fx27_DrawTrail2(Point4d* points, int count, unsigned char bank) {
    if (!points || count < 2 || bank >= kFxdt2Banks) return;
    // A bank holds 32 segments: a longer list draws its first 33 points.
    count = std::min(count, kFxdt2MaxSegments + 1);
    // The caller picks the bank: a second trail given the same bank before the first is sent would
    // overwrite it.
    u128* chain = FXDT2Packet + kFxdt2BankQwords * bank;
    chain[0] = sfx_directTag(texgs::kTagCnt, 4);
    chain[1] = sfx_adTag(3);
    chain[2] = u128{kBlendAdditive, texgs::kAlpha_1};
    chain[3] = u128{sfx_decalTex0(pBirdBeamImage), texgs::kTex0_1};
    chain[4] = u128{0, texgs::kPabe};
    u128* at = chain + 5;
    // The width is fixed and does not shrink with distance as in the other drawers.
    const TrailLook look{1.2f, 5.2f, 1.0f, greyRow, nullptr};
    buildTrail(points, count, look, [&](fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                                        Vector2d*) {
        if (fx27_draw_trail_segQ(a, b, c, d, reinterpret_cast<u8*>(at), 0, 1)) at += kTrailSegmentQwords;
    });
    queueChain(chain, at);
}

void fx28_DrawTrail2(Point4d* points, int count, unsigned int* colours) {
    // Every slot of the frame taken: the trail is not drawn.
    if (!points || !colours || count < 2 || FX28PacketIdx >= kFx28Slots) return;
    count = std::min(count, kFx28MaxSegments + 1);
    u128* chain = FX28Packet + kFx28SlotQwords * FX28PacketIdx;
    chain[0] = sfx_directTag(texgs::kTagCnt, 2);
    chain[1] = sfx_adTag(1);
    chain[2] = u128{kBlendAdditive, texgs::kAlpha_1};
    u128* at = chain + 3;
    const TrailLook look{distanceWidth(points[0], 1.2f, 30.0f), 5.2f, 1.0f, colouredRow, colours};
    buildTrail(points, count, look, [&](fx23_TrailPnt* a, fx23_TrailPnt* b, fx23_TrailPnt* c, fx23_TrailPnt* d,
                                        Vector2d*) {
        if (fx27_draw_trail_segQ(a, b, c, d, reinterpret_cast<u8*>(at), 1, 0)) at += kTrailSegmentQwords;
    });
    queueChain(chain, at);
    // The slot counts as used even if no segment was in range, because its chain has been queued
    // all the same.
    FX28PacketIdx++;
}

void Partikle::drawTrails() {
    if (count < 2) return;
    const u32 n = std::min<u32>(count, 6);
    for (u32 i = 0; i < n; i++) {
        // The alpha climbs from 10 at the first point: with 6 points the last gets 16 * 5 / 6 + 10
        // = 23 after truncation. It replaces the top byte of the stored colour and leaves the
        // other three as they were.
        const u32 alpha = static_cast<u32>(mathFloatToInt(16.0f * static_cast<float>(i) / static_cast<float>(n) + 10.0f));
        colours[i] = (colours[i] & 0x00FFFFFFu) | alpha << 24;
    }
    fx28_DrawTrail2(points, static_cast<int>(n), colours);
}
