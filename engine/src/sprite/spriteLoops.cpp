// The frame's sprite chain: the microprogram upload, the matrix packet, and
// per kind and pass the batches of visible sprites for the sprite
// microprogram, with their TEST_1 writes, groups and font uploads.
#include <cstring>

#include "eng/qmMath.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "sprite/sprVu1.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

using namespace sprgs;

namespace {

// Builds one VIF1 DMA chain per frame in a static buffer and queues it if anything was drawn.
// Update resets the buffer, adds the microprogram and camera data, then runs six loops for each of
// two passes. Each loop walks a pool's used list, culls, and packs the remaining sprites into
// batches sized for VU1 data memory; flush starts the microprogram on a batch. The write offset,
// the culling matrices and the last TEST_1 value are shared by the loops, so they must run in
// sequence. Space is checked before writing, and a loop that runs out returns false, which
// abandons the frame.
alignas(16) u8 fDmaBuffer[kSprDmaBufferSize];
u32 fDmaBytes = 0;

// VIF codes.
enum : u32 {
    kVifNop = 0x00000000,
    kVifFlush = 0x11000000,
    kVifFlushA = 0x13000000,
    kVifBase0 = 0x03000000,
    kVifOffset = 0x02000000 | kSprVuBufferOffset,
    kVifMscal = 0x14000000,
    kVifDirectHl = 0x51000000,
};
// UNPACK of n quadwords (V4-32). Bit 0x8000 makes the address relative to the current half of the
// double-buffered VU memory, so batches use the same offsets in either half. unpack(7, 5) gives
// 0x6C078005.
constexpr u32 unpack(u32 n, u32 address) { return 0x6C000000u | (n << 16) | 0x8000u | address; }
// Without the 0x8000 bit the address is fixed, as needed for the matrix and camera data that both
// halves read.
constexpr u32 unpackAbsolute(u32 n, u32 address) { return 0x6C000000u | (n << 16) | address; }

// Only a question: it reserves nothing, and put does not check. Each group of writes must ask for
// its full size, tags included, beforehand.
bool fits(u32 bytes) { return fDmaBytes + bytes <= kSprDmaBufferLimit; }

// The returned pointer stays good for the rest of the frame because the buffer never moves.
// Headers, PRIM counts and the last TEST_1 value are patched or read back through such pointers.
SprQword* put(u64 lo, u64 hi) {
    SprQword* q = reinterpret_cast<SprQword*>(fDmaBuffer + fDmaBytes);
    q->lo = lo;
    q->hi = hi;
    fDmaBytes += 16;
    return q;
}
u64 vif(u32 a, u32 b) { return a | (u64{b} << 32); }
// The caller must put exactly qwc quadwords after this. The two VIF codes travel in the tag's
// upper half, so an UNPACK in vif1 sits directly before its data.
SprQword* cnt(u32 qwc, u32 vif0, u32 vif1) { return put(texgs::dmaTag(texgs::kTagCnt, qwc, 0), vif(vif0, vif1)); }
// The data is fetched when the DMA runs, not copied here, so it must stay in place and unchanged
// until the chain has been sent.
SprQword* ref(u32 qwc, const void* data, u32 vif0, u32 vif1) {
    return put(texgs::dmaTag(texgs::kTagRef, qwc, texgs::dmaAddress(data)), vif(vif0, vif1));
}
void putFloats(f32 a, f32 b, f32 c, f32 d) {
    SprQword q;
    const f32 v[4] = {a, b, c, d};
    std::memcpy(&q, v, 16);
    put(q.lo, q.hi);
}

// Clip flags of a clip-space point against +-w.
enum : u32 { kClipPx = 1, kClipNx = 2, kClipPy = 4, kClipNy = 8, kClipPz = 16, kClipNz = 32 };
// Sets a bit for each plane the point lies beyond; a point exactly on a plane is inside. For (3,
// 0, -5, -4) the limit is 4, so only kClipNz is set.
u32 clipFlags(const f32 c[4]) {
    const f32 w = c[3] < 0 ? -c[3] : c[3];
    u32 f = 0;
    if (c[0] > w) f |= kClipPx;
    if (c[0] < -w) f |= kClipNx;
    if (c[1] > w) f |= kClipPy;
    if (c[1] < -w) f |= kClipNy;
    if (c[2] > w) f |= kClipPz;
    if (c[2] < -w) f |= kClipNz;
    return f;
}

void transform(const Matrix& m, f32 x, f32 y, f32 z, f32 w, f32 out[4]) {
    for (int c = 0; c < 4; c++) {
        f32 s = x * m.m[0][c];
        s += y * m.m[1][c];
        s += z * m.m[2][c];
        s += w * m.m[3][c];
        out[c] = s;
    }
}

// What Update loads into VU0 for the loops.
struct CullState {
    Matrix worldToView;
    Matrix worldToScreen;
    f32 scaleX, scaleY, screenDistance;
} fCull;

bool fogCulls(f32 w) { return SpriteManager::fogInfo.enable && w > SpriteManager::fogInfo.farDist; }

// The view-frustum position of a sprite (its w word is a depth bias, never a w).
void viewPosition(const Sprite* s, f32 c[4]) { transform(fCull.worldToView, s->position.x, s->position.y, s->position.z, 1.0f, c); }

// Centre +- the sprite's half size: culled when both lie outside one plane.
bool culledTwoCorners(const Sprite* s, const f32 c[4]) {
    // 0.0025 turns a size into a half extent: width 400 gives 1 before scaling. With scaleX 1,
    // centre x 6 and w 4, the corners lie at 7 and 5, both past 4, so the sprite is culled. At
    // centre x 4.5 they lie at 5.5 and 3.5, and it stays.
    const f32 dx = s->width * 0.0025f * fCull.scaleX, dy = s->height * 0.0025f * fCull.scaleY;
    const f32 a[4] = {c[0] + dx, c[1] + dy, c[2], c[3]};
    const f32 b[4] = {c[0] - dx, c[1] - dy, c[2], c[3]};
    return (clipFlags(a) & clipFlags(b)) != 0;
}

// The table's cosine and sine of an angle.
int tableIndex(f32 angle) {
    // 512 steps make a full turn, so a quarter turn gives 128. Dropping the sign is right because
    // cosine is even; sine reaches the same table by subtracting a quarter turn first.
    int i = static_cast<int>(angle * 512.0f / 6.2831855f);
    if (i < 0) i = -i;
    return i % kQmCosTableSize;
}
f32 tableCos(f32 a) { return aqmCosTable[tableIndex(a)]; }
f32 tableSin(f32 a) { return aqmCosTable[tableIndex(a - 1.5707964f)]; }

struct Axes {
    f32 x[3], y[3];
};
// World-space directions of the sprite's own x and y after its three rotations. With all angles 0
// they are (1,0,0) and (0,1,0); a quarter turn about z alone gives (0,-1,0) and (1,0,0).
Axes spriteAxes(const xyzAngle& a) {
    const f32 cx = tableCos(a.x), sx = tableSin(a.x);
    const f32 cy = tableCos(a.y), sy = tableSin(a.y);
    const f32 cz = tableCos(a.z), sz = tableSin(a.z);
    Axes r;
    r.x[0] = cz * cy + sx * sy * sz;
    r.x[1] = -cx * sz;
    r.x[2] = sx * cy * sz - sy * cz;
    r.y[0] = sz * cy - sx * sy * cz;
    r.y[1] = cx * cz;
    r.y[2] = -sy * sz - sx * cy * cz;
    return r;
}

// The four corners' clip flags, in the order (+,+), (-,+), (+,-), (-,-).
void rotatedCornerFlags(const Sprite* s, const Axes& ax, u32 flags[4], bool* fogCulled) {
    // The transform is linear, so the centre and the two axes are transformed once and the corners
    // are sums of them. The axes use w = 0 to leave out the translation. Fog is judged by the
    // centre alone, and the flags are filled in even for a fogged sprite.
    f32 p[4], X[4], Y[4];
    viewPosition(s, p);
    *fogCulled = fogCulls(p[3]);
    transform(fCull.worldToView, ax.x[0], ax.x[1], ax.x[2], 0.0f, X);
    transform(fCull.worldToView, ax.y[0], ax.y[1], ax.y[2], 0.0f, Y);
    const f32 w = s->width * 0.0025f, h = s->height * 0.0025f;
    const f32 signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; k++) {
        f32 c[4];
        for (int j = 0; j < 4; j++) c[j] = p[j] + X[j] * (signs[k][0] * w) + Y[j] * (signs[k][1] * h);
        flags[k] = clipFlags(c);
    }
}

const xyzAngle& anglesOf(const Sprite* s) {
    return s->kind == SPRITE_TEXROT ? static_cast<const Sprite_TexRot*>(s)->angles : static_cast<const Sprite_Rot*>(s)->angles;
}

// The four rows the rotated entries read.
void spriteMatrix(const Sprite* s, const Axes& ax, bool screenAligned, f32 rows[4][4]) {
    // The rows are x axis, y axis, depth bias and position. A screen-aligned sprite uses only its
    // z angle, turning in the screen plane at a size scaled by screenDistance; its axis rows have
    // zero z and w, so depth is constant across it.
    const Matrix& M = fCull.worldToScreen;
    if (screenAligned) {
        const f32 c = tableCos(anglesOf(s).z);
        const f32 sn = tableSin(anglesOf(s).z);
        const f32 d = fCull.screenDistance;
        const f32 r0[4] = {c * d * fCull.scaleX, -sn * d * fCull.scaleY, 0, 0};
        const f32 r1[4] = {sn * d * fCull.scaleX, c * d * fCull.scaleY, 0, 0};
        std::memcpy(rows[0], r0, 16);
        std::memcpy(rows[1], r1, 16);
    } else {
        transform(M, ax.x[0], ax.x[1], ax.x[2], 0.0f, rows[0]);
        transform(M, ax.y[0], ax.y[1], ax.y[2], 0.0f, rows[1]);
    }
    rows[2][0] = rows[2][1] = rows[2][2] = 0.0f;
    // Copied as raw bits, not converted. The position below is transformed with w = 1 instead, so
    // the bias cannot distort it.
    std::memcpy(&rows[2][3], &s->position.w, 4);
    transform(M, s->position.x, s->position.y, s->position.z, 1.0f, rows[3]);
}

// One open batch of a loop.
struct Batch {
    // room counts the quadwords left. In the textured loops data grows up while header grows down,
    // and room keeps them from meeting. The untextured loops place everything at data and leave
    // header alone.
    bool open = false;
    u32 room = kSprVuBatchRoom;
    u32 data = kSprVuBatchData;
    u32 header = kSprVuBatchTop;
    u32* prevLast = nullptr;    // last word of the batch's previous header
    // an open group
    bool group = false;
    u32* leaderLast = nullptr;  // last word of the leader's header
    // The leader's PRIM quadword in the DMA buffer, whose low 15 bits are raised for each member
    // that joins the group.
    SprQword* primCopy = nullptr;
    const Sprite* leader = nullptr;

    void restart() { *this = Batch{}; }
};

// Writes a header (CNT, UNPACK 1) and links it after the previous one.
bool writeHeader(Batch& b, f32 x, f32 y, u32 stride, u32 address) {
    if (!fits(32)) return false;
    cnt(1, kVifNop, unpack(1, address));
    SprQword* q = put(0, 0);
    u32 w[4];
    std::memcpy(&w[0], &x, 4);
    std::memcpy(&w[1], &y, 4);
    // The last word says whether another header follows. It starts as 0 and is set to 1 when the
    // next header is written, so three headers end up as 1, 1, 0.
    w[2] = stride;
    w[3] = 0;
    std::memcpy(q, w, 16);
    if (b.prevLast) *b.prevLast = 1;
    b.prevLast = reinterpret_cast<u32*>(q) + 3;
    return true;
}

// Starts the microprogram on the batch. MSCAL also swaps the double buffer, so the next batch goes
// to the other half and all offsets restart. When there is no space, the batch is left as it was.
bool flush(Batch& b, u32 entry, bool& drawn) {
    if (!fits(16)) return false;
    cnt(0, kVifMscal | entry, kVifFlush);
    b.restart();
    drawn = true;
    return true;
}

// Ends the batch's open group: the leader's header closes the chain.
void endGroup(Batch& b) {
    // A member that shares the leader's header first writes one of its own, which sets the
    // leader's word to 1, and then takes it back. If the group ends the batch, that 1 would
    // promise a header that does not exist, so it is cleared here.
    if (b.group && b.leaderLast) *b.leaderLast = 0;
    b.group = false;
}

void putWordsQ(SprQword* q, const f32 v[4]) { std::memcpy(q, v, 16); }

// Carries the address of the PRIM copy from CopyGifPacketTex to the loop that opened the group;
// valid only right after that call succeeds.
SprQword* fPrimCopy = nullptr;

}  // namespace

u8* SpriteManager::DmaBuffer() { return fDmaBuffer; }
u32 SpriteManager::DmaBytes() { return fDmaBytes; }

// Skips the first two quadwords, the GIF tag and TEXFLUSH, and stops before PRIM at byte 96. Equal
// blocks can therefore be drawn under one leader's packet.
bool sprCompareGifPackets(void* a, void* b) {
    // ALPHA_1, TEX0_1, TEX1_1 and CLAMP_1.
    return std::memcmp(static_cast<u8*>(a) + 32, static_cast<u8*>(b) + 32, 64) == 0;
}

// ---- TEST_1 ------------------------------------------------------------------------------

bool SpriteManager::decideTest(const Sprite* s) {
    // TEST_1 is written only when it must change. For sprites with values 0, A, A, B, 0 at the
    // start of a frame, the writes are default (forced), A, none, B, default. lastTest points into
    // the DMA buffer, so Update clears it before the buffer is reused.
    needDefaultTest = s->test1 == 0 && lastTestOwn;
    needOwnTest = s->test1 != 0 && (!lastTest || *lastTest != s->test1);
    return forceTest || needDefaultTest || needOwnTest;
}

// Sends the tag with its count raised by one, then TEST_1, then the block's other six quadwords by
// reference. The extra register makes the packet 8 quadwords instead of 7, which is why callers
// need one more in room.
bool SpriteManager::AddTestRegisterTex(SpriteTex_s* block, u32& address, u32& room, u64 test) {
    if (!fits(64)) return false;
    cnt(2, kVifNop, unpack(2, address));
    put(block->adTag.lo + 1, block->adTag.hi);
    SprQword* value = put(test ? test : kTestDefault, kAddrTest1);
    ref(6, &block->texflush, kVifNop, unpack(6, address + 2));
    lastTest = &value->lo;
    forceTest = 0;
    lastTestOwn = test != 0;
    address += 8;
    room -= 8;
    return true;
}

// Six quadwords go by reference, but PRIM is copied, because its count will be raised for the
// group and the sprite's own block must not change.
bool SpriteManager::CopyGifPacketTex(SpriteTex_s* block, u32& address, u32& room) {
    if (!fits(48)) return false;
    ref(6, block, kVifNop, unpack(6, address));
    cnt(1, kVifNop, unpack(1, address + 6));
    fPrimCopy = put(block->prim.lo, block->prim.hi);
    address += 7;
    room -= 7;
    return true;
}

// ---- the font upload --------------------------------------------------------------------------

bool SpriteManager::SendFontTexture(const texAlignedImage* image) {
    // No image or no upload address counts as success: there is nothing to send and the loop may
    // go on. False is kept for a full DMA buffer.
    if (!image || fontUploadAddress < 0) return true;
    if (!fits(160)) return false;
    u32 psm;
    switch (image->bitsPerPixel) {
    case 32: psm = 0x00; break;
    case 24: psm = 0x01; break;
    case 16: psm = 0x02; break;
    case 8: psm = 0x13; break;
    default: psm = 0x14; break;
    }
    // Rounded up twice, to bytes and then to quadwords: 128 by 64 at 4 bits is 4096 bytes, or 256
    // quadwords.
    const u32 bytes = (static_cast<u32>(image->width * image->height * image->bitsPerPixel) + 7) / 8;
    const u32 size = (bytes + 15) / 16;
    // FLUSHA waits for running drawing and transfers to finish, so the old texture is not
    // overwritten while still in use. The one at the end holds back later batches until the pixels
    // have been sent.
    cnt(7, kVifFlushA, kVifDirectHl | 7);
    put(texgs::gifTag(5, false, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd);
    put(0, texgs::kTexflush);
    put(texgs::bitbltbuf(static_cast<u32>(fontUploadAddress), (static_cast<u32>(image->width) + 63) / 64, psm),
        texgs::kBitbltbuf);
    put(0, texgs::kTrxpos);
    put(texgs::trxreg(static_cast<u32>(image->width), static_cast<u32>(image->height)), texgs::kTrxreg);
    put(0, texgs::kTrxdir);
    put(texgs::gifTag(size, true, false, 0, texgs::kFlgImage, 0), 0);
    ref(size, image->pixels, kVifNop, kVifDirectHl | size);
    cnt(0, kVifFlushA, kVifNop);
    return true;
}

// ---- the matrix packet ----------------------------------------------------------------------

void SpriteManager::SendMatrixVU(tRenderEnv* env, unsigned char*) {
    // 112 bytes are three tags and four constant quadwords; the matrix itself goes by reference.
    if (!fits(112)) return;
    const tCamera* cam = env->camera;
    ref(4, &cam->worldToScreen, kVifFlush, unpackAbsolute(4, kSprVuWorldToScreen));
    cnt(4, kVifNop, unpackAbsolute(4, kSprVuCamera));
    putFloats(cam->scaleX, cam->scaleY, cam->screenDistance, 16.0f);
    putFloats(cam->centreX, cam->centreY, 0.0f, 65535.0f);
    putFloats(0.0f, 0.0f, 0.0f, 65535.0f);
    putFloats(0.5f, 0.0f, 0.0f, 15000000.0f);
    cnt(0, kVifMscal | static_cast<u32>(kSprMatrixNoRot), kVifNop);
    // Sets up double buffering after the fixed-address loads. OFFSET also selects the first half,
    // so the first batch starts at base 0.
    if (fits(16)) cnt(0, kVifBase0, kVifOffset);
}

// ---- Update ----------------------------------------------------------------------------------

void SpriteManager::Update(tRenderEnv* env, sysClock* clock) {
    FlushCache(0);
    drawingAllowed = 0;
    renderEnv = env;
    vuManager::manager.InvalidateCurrentModules();
    fDmaBytes = 0;
    if (!env || !env->camera) return;
    // The microprogram's own upload: its END tag turned into a REF to the code.
    const u128* image = sprMicroImage();
    put(texgs::dmaTag(texgs::kTagRef, static_cast<u32>(image->lo & 0xFFFF), texgs::dmaAddress(image + 1)), image->hi);
    SendMatrixVU(env, fDmaBuffer);
    const tCamera* cam = env->camera;
    fCull.worldToView = cam->worldToView;
    fCull.worldToScreen = cam->worldToScreen;
    fCull.scaleX = cam->scaleX;
    fCull.scaleY = cam->scaleY;
    fCull.screenDistance = cam->screenDistance;
    lastTest = nullptr;
    // What other drawing left in TEST_1 is unknown, so the first sprite of the frame writes it
    // whatever its value.
    forceTest = 1;
    needDefaultTest = needOwnTest = lastTestOwn = 0;
    bool drawn = false;
    for (u8 pass = 0; pass < 2; pass++) {
        // False means the buffer is full. Returning here leaves the chain without an END tag, but
        // also unqueued, so nothing of this frame's chain is sent. All kinds finish pass 0 before
        // any starts pass 1.
        if (!NoRotLoop(pools[SPR_POOL_NOROT].usedList.count, pass, drawn, clock)) return;
        if (!TexNoRotLoop(pools[SPR_POOL_TEXNOROT].usedList.count, pass, drawn, clock)) return;
        if (!TexNoRotNPerspLoop(pools[SPR_POOL_TEXNOROT].usedList.count, pass, drawn, clock)) return;
        if (!RotLoop(pools[SPR_POOL_ROT].usedList.count, pass, drawn, clock)) return;
        if (!TexRotLoop(pools[SPR_POOL_TEXROT].usedList.count, pass, drawn, clock)) return;
        if (!TexNoRotScreenLoop(pools[SPR_POOL_SCREEN].usedList.count, pass, drawn, clock)) return;
    }
    if (drawn && fits(16)) {
        put(texgs::dmaTag(texgs::kTagEnd, 0, 0), vif(kVifFlush, kVifNop));
        dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(fDmaBuffer), StartSpriteDraw, EndSpriteDraw);
    }
}

bool SpriteManager::TexNoRotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock) {
    return textureLoop(count, pass, drawn, clock, 0);
}
bool SpriteManager::TexNoRotNPerspLoop(u32 count, u8 pass, bool& drawn, sysClock* clock) {
    return textureLoop(count, pass, drawn, clock, 1);
}
bool SpriteManager::TexNoRotScreenLoop(u32 count, u8 pass, bool& drawn, sysClock* clock) {
    return textureLoop(count, pass, drawn, clock, 2);
}

// The textured unrotated loops: mode 0 perspective, 1 non-perspective, 2 screen.
bool SpriteManager::textureLoop(u32 count, u8 pass, bool& drawn, sysClock* clock, int mode) {
    static const u32 kEntries[3] = {kSprTexNoRot, kSprTexNoRotNPers, kSprTexNoRotScreen};
    const u32 entry = kEntries[mode];
    // The screen pass then takes the textured pool's screen-flagged sprites:
    // a lens flare turns its particles' sprites into screen sprites where
    // they were made.
    const eSprPool walk[2] = {mode == 2 ? SPR_POOL_SCREEN : SPR_POOL_TEXNOROT, SPR_POOL_TEXNOROT};
    const int walks = mode == 2 ? 2 : 1;
    Batch b;
    const texAlignedImage* lastFont = nullptr;
    for (int w = 0; w < walks; w++) {
        const u32 limit = w == 0 ? count : pools[walk[w]].usedList.count;
        u32 seen = 0;
        for (memNode* n = pools[walk[w]].usedList.head; n && seen < limit; n = n->next, seen++) {
            Sprite_TexNoRot* s = reinterpret_cast<Sprite_TexNoRot*>(n);
            const u8 f = s->flags;
            if (f & SPRITE_FLAG_HIDDEN) continue;
            // The perspective loop takes sprites with neither flag; the other two loops look for
            // their own flag in the same pool.
            if (mode == 0 && (f & (SPRITE_FLAG_NONPERSP | SPRITE_FLAG_SCREEN))) continue;
            if (mode == 1 && !(f & SPRITE_FLAG_NONPERSP)) continue;
            if (mode == 2 && !(f & SPRITE_FLAG_SCREEN)) continue;
            if (s->pass != pass) continue;
            // Placed after the pass test, so of the frame's two passes only the sprite's own
            // advances it. Screen sprites keep animating while the manager is paused.
            if (s->anim.animMode != SPRITE_ANIM_NONE && (!paused || mode == 2)) s->Update(renderEnv, clock);
            if (!s->gif || !s->vtx) {
                s->culled = 1;
                continue;
            }
            if (mode != 2) {
                f32 c[4];
                viewPosition(s, c);
                // Perspective sprites are tested by two opposite corners. Non-perspective ones are
                // tested by the centre alone and go as soon as it leaves the frustum.
                const bool out = fogCulls(c[3]) || (mode == 0 ? culledTwoCorners(s, c) : clipFlags(c) != 0);
                if (out) {
                    s->culled = 1;
                    continue;
                }
            }
            if (mode == 2 && s->fontImage && s->fontImage != lastFont) {
                // Fonts share one upload address, so sprites already batched with the previous
                // font must be drawn before it is replaced.
                if (b.open) {
                    endGroup(b);
                    if (!flush(b, entry, drawn)) return false;
                }
                if (!SendFontTexture(s->fontImage)) return false;
                lastFont = s->fontImage;
            }
            // The usual 15 quadwords are header 1, GIF block 7, vertices 6 and position 1. The
            // decision stays valid across a flush, since a flush does not touch TEST_1.
            const bool test = decideTest(s);
            // A sprite that writes TEST_1 takes one quadword more than the
            // batch's usual 15.
            if (b.open && b.room < 15u + (test ? 1u : 0u)) {
                endGroup(b);
                if (!flush(b, entry, drawn)) return false;
            }
            if (!fits(80)) return false;
            const u32 headerBytes = fDmaBytes;
            // The 6 matches the quadwords of vertex data per sprite; the other loops pass 4, 8 and
            // 12 in the same way.
            if (!writeHeader(b, s->width, s->height, 6, b.header)) return false;
            b.header--;
            b.room--;
            if (test) {
                b.group = false;
                if (!AddTestRegisterTex(s->gif, b.data, b.room, s->test1)) return false;
            } else if (!b.group) {
                Sprite_TexNoRot* next = reinterpret_cast<Sprite_TexNoRot*>(n->next);
                // Looking ahead only decides whether a patchable packet is worth opening. The next
                // node may yet be hidden, culled or in another pass; the group then has one member
                // and its PRIM count stays as it was. Real membership is tested when a sprite is
                // reached.
                const bool sameSize = mode == 2 || (next && next->width == s->width && next->height == s->height);
                if (next && next->gif && sameSize && sprCompareGifPackets(next->gif, s->gif)) {
                    if (!CopyGifPacketTex(s->gif, b.data, b.room)) return false;
                    b.group = true;
                    b.leader = s;
                    b.leaderLast = b.prevLast;
                    b.primCopy = fPrimCopy;
                } else {
                    if (!fits(16)) return false;
                    ref(7, s->gif, kVifNop, unpack(7, b.data));
                    b.data += 7;
                    b.room -= 7;
                }
            } else if ((mode == 2 || (s->width == b.leader->width && s->height == b.leader->height)) &&
                       sprCompareGifPackets(s->gif, static_cast<const Sprite_TexNoRot*>(b.leader)->gif)) {
                // Rewinding the write offset discards the header just written, and its VU slot is
                // given back. writeHeader had moved prevLast to that header, so it must point to
                // the leader's again, or the next link would be written into reused buffer space.
                if (mode != 2) {
                    // The member shares the leader's header.
                    fDmaBytes = headerBytes;
                    b.header++;
                    b.room++;
                    b.prevLast = b.leaderLast;
                }
                // Only the 15-bit count changes; the higher bits of the tag are kept. A leader
                // with two members ends at its own count plus 2.
                b.primCopy->lo = (b.primCopy->lo & ~0x7FFFull) | ((b.primCopy->lo & 0x7FFF) + 1);
            } else {
                b.group = false;
                if (!fits(16)) return false;
                ref(7, s->gif, kVifNop, unpack(7, b.data));
                b.data += 7;
                b.room -= 7;
            }
            if (!fits(32)) return false;
            ref(6, s->vtx, kVifNop, unpack(6, b.data));
            b.data += 6;
            b.room -= 6;
            // Positions share the downward area with headers. From top T, a leader takes T for its
            // header and T-1 for its position, a member without a header takes T-2, and the next
            // header goes to T-3.
            ref(1, &s->position, kVifNop, unpack(1, b.header));
            b.header--;
            b.room--;
            b.open = true;
            s->culled = 0;
        }
    }
    if (b.open) {
        // Screen members keep their own headers: the chain already ends at the last one.
        if (mode != 2) endGroup(b);
        if (!flush(b, entry, drawn)) return false;
    }
    return true;
}

// Sequential batches of untextured unrotated sprites: header, GIF block,
// vertex block, position.
bool SpriteManager::NoRotLoop(u32 count, u8 pass, bool& drawn, sysClock*) {
    Batch b;
    u32 seen = 0;
    for (memNode* n = pools[SPR_POOL_NOROT].usedList.head; n && seen < count; n = n->next, seen++) {
        Sprite_NoRot* s = reinterpret_cast<Sprite_NoRot*>(n);
        if ((s->flags & SPRITE_FLAG_HIDDEN) || s->pass != pass) continue;
        if (!s->gif || !s->vtx) {
            s->culled = 1;
            continue;
        }
        if (!(s->flags & SPRITE_FLAG_SCREEN)) {
            f32 c[4];
            viewPosition(s, c);
            if (fogCulls(c[3]) || culledTwoCorners(s, c)) {
                s->culled = 1;
                continue;
            }
        }
        // A sprite needs 9 quadwords: header 1, GIF block 3, vertices 4, position 1. Writing
        // TEST_1 makes the GIF block 4. Everything is laid upward from data, and sprites are never
        // grouped.
        const bool test = decideTest(s);
        if (b.open && b.room < 9u + (test ? 1u : 0u)) {
            if (!flush(b, kSprNoRot, drawn)) return false;
        }
        if (!fits(80)) return false;
        if (!writeHeader(b, s->width, s->height, 4, b.data)) return false;
        b.data++;
        b.room--;
        if (test) {
            if (!fits(80)) return false;
            // The whole block is copied here rather than referenced, because TEST_1 goes between
            // ALPHA_1 and PRIM and the tag count rises by one.
            cnt(4, kVifNop, unpack(4, b.data));
            put(s->gif->adTag.lo + 1, s->gif->adTag.hi);
            put(s->gif->alpha1.lo, s->gif->alpha1.hi);
            SprQword* value = put(s->test1 ? s->test1 : kTestDefault, kAddrTest1);
            put(s->gif->prim.lo, s->gif->prim.hi);
            lastTest = &value->lo;
            forceTest = 0;
            lastTestOwn = s->test1 != 0;
            b.data += 4;
            b.room -= 4;
        } else {
            if (!fits(16)) return false;
            ref(3, s->gif, kVifNop, unpack(3, b.data));
            b.data += 3;
            b.room -= 3;
        }
        if (!fits(32)) return false;
        ref(4, s->vtx, kVifNop, unpack(4, b.data));
        b.data += 4;
        b.room -= 4;
        ref(1, &s->position, kVifNop, unpack(1, b.data));
        b.data += 1;
        b.room -= 1;
        b.open = true;
        s->culled = 0;
    }
    if (b.open && !flush(b, kSprNoRot, drawn)) return false;
    return true;
}

// Sequential batches of untextured rotated sprites: header, GIF block, the
// two vertex blocks, the sprite matrix.
bool SpriteManager::RotLoop(u32 count, u8 pass, bool& drawn, sysClock*) {
    Batch b;
    u32 seen = 0;
    for (memNode* n = pools[SPR_POOL_ROT].usedList.head; n && seen < count; n = n->next, seen++) {
        Sprite_Rot* s = reinterpret_cast<Sprite_Rot*>(n);
        if ((s->flags & SPRITE_FLAG_HIDDEN) || s->pass != pass) continue;
        if (!s->gif || !s->vtx || !s->vtx2) {
            s->culled = 1;
            continue;
        }
        const Axes ax = spriteAxes(s->angles);
        u32 corner[4];
        bool fogged;
        rotatedCornerFlags(s, ax, corner, &fogged);
        // Culled only when all four corners lie beyond the same plane; a sprite that straddles a
        // plane is kept.
        if (fogged || (corner[0] & corner[1] & corner[2] & corner[3])) {
            s->culled = 1;
            continue;
        }
        // 16 quadwords: header 1, GIF block 3, two vertex blocks of 4, and a matrix of 4 in place
        // of the single position.
        const bool test = decideTest(s);
        if (b.open && b.room < 16u + (test ? 1u : 0u)) {
            if (!flush(b, kSprRot, drawn)) return false;
        }
        if (!fits(160)) return false;
        const bool aligned = (s->flags & SPRITE_FLAG_SCREENALIGNED) != 0;
        // Screen alignment reverses both signs, which amounts to a half turn. TexRotLoop does the
        // same but starts from the opposite sign of width.
        if (!writeHeader(b, aligned ? s->width : -s->width, aligned ? -s->height : s->height, 8, b.data)) return false;
        b.data++;
        b.room--;
        if (test) {
            if (!fits(80)) return false;
            cnt(4, kVifNop, unpack(4, b.data));
            put(s->gif->adTag.lo + 1, s->gif->adTag.hi);
            put(s->gif->alpha1.lo, s->gif->alpha1.hi);
            SprQword* value = put(s->test1 ? s->test1 : kTestDefault, kAddrTest1);
            put(s->gif->prim.lo, s->gif->prim.hi);
            lastTest = &value->lo;
            forceTest = 0;
            lastTestOwn = s->test1 != 0;
            b.data += 4;
            b.room -= 4;
        } else {
            if (!fits(16)) return false;
            ref(3, s->gif, kVifNop, unpack(3, b.data));
            b.data += 3;
            b.room -= 3;
        }
        if (!fits(112)) return false;
        ref(4, s->vtx, kVifNop, unpack(4, b.data));
        ref(4, s->vtx2, kVifNop, unpack(4, b.data + 4));
        b.data += 8;
        b.room -= 8;
        f32 rows[4][4];
        spriteMatrix(s, ax, aligned, rows);
        cnt(4, kVifNop, unpack(4, b.data));
        for (auto& r : rows) putWordsQ(put(0, 0), r);
        b.data += 4;
        b.room -= 4;
        b.open = true;
        s->culled = 0;
    }
    if (b.open && !flush(b, kSprRot, drawn)) return false;
    return true;
}

// Textured rotated sprites: header and sprite matrix downward, GIF block and
// the two vertex blocks upward; groups of equal size, state and flag 4.
bool SpriteManager::TexRotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock) {
    Batch b;
    u32 seen = 0;
    for (memNode* n = pools[SPR_POOL_TEXROT].usedList.head; n && seen < count; n = n->next, seen++) {
        Sprite_TexRot* s = reinterpret_cast<Sprite_TexRot*>(n);
        if ((s->flags & SPRITE_FLAG_HIDDEN) || s->pass != pass) continue;
        if (s->anim.animMode != SPRITE_ANIM_NONE && !paused) s->Update(renderEnv, clock);
        if (!s->gif || !s->vtx || !s->vtx2) {
            s->culled = 1;
            continue;
        }
        const Axes ax = spriteAxes(s->angles);
        u32 c[4];
        bool fogged;
        // The test below is stricter than RotLoop's: one corner past the -w limit in z is enough,
        // and so is a left or right side whose two corners lie beyond the same plane.
        rotatedCornerFlags(s, ax, c, &fogged);
        // Corners (+,+), (-,+), (+,-), (-,-).
        const bool out = fogged || ((c[0] | c[1] | c[2] | c[3]) & kClipNz) || (c[0] & c[1] & c[2] & c[3]) ||
                         (c[1] & c[3]) || (c[0] & c[2]) || (c[0] & c[1] & c[2]);
        if (out) {
            s->culled = 1;
            continue;
        }
        // 24 quadwords: header 1, GIF block 7, two vertex blocks of 6 and the matrix of 4, plus
        // one for TEST_1.
        const bool test = decideTest(s);
        if (b.open && b.room < 24u + (test ? 1u : 0u)) {
            endGroup(b);
            if (!flush(b, kSprTexRot, drawn)) return false;
        }
        if (!fits(160)) return false;
        const bool aligned = (s->flags & SPRITE_FLAG_SCREENALIGNED) != 0;
        const u32 headerBytes = fDmaBytes;
        if (!writeHeader(b, aligned ? -s->width : s->width, aligned ? -s->height : s->height, 12, b.header)) return false;
        b.header--;
        b.room--;
        // Size and alignment must match as well as the GIF state, because members share the
        // leader's header and its signed width and height.
        auto sameState = [&](const Sprite_TexRot* o) {
            return o->width == s->width && o->height == s->height &&
                   (o->flags & SPRITE_FLAG_SCREENALIGNED) == (s->flags & SPRITE_FLAG_SCREENALIGNED) && o->gif &&
                   sprCompareGifPackets(o->gif, s->gif);
        };
        if (test) {
            b.group = false;
            if (!AddTestRegisterTex(s->gif, b.data, b.room, s->test1)) return false;
        } else if (!b.group) {
            const Sprite_TexRot* next = reinterpret_cast<const Sprite_TexRot*>(n->next);
            if (next && sameState(next)) {
                if (!CopyGifPacketTex(s->gif, b.data, b.room)) return false;
                b.group = true;
                b.leader = s;
                b.leaderLast = b.prevLast;
                b.primCopy = fPrimCopy;
            } else {
                if (!fits(16)) return false;
                ref(7, s->gif, kVifNop, unpack(7, b.data));
                b.data += 7;
                b.room -= 7;
            }
        } else if (sameState(static_cast<const Sprite_TexRot*>(b.leader))) {
            // Takes back the member's header as textureLoop does; its matrix and vertices are
            // still written below.
            fDmaBytes = headerBytes;
            b.header++;
            b.room++;
            b.prevLast = b.leaderLast;
            b.primCopy->lo = (b.primCopy->lo & ~0x7FFFull) | ((b.primCopy->lo & 0x7FFF) + 1);
        } else {
            b.group = false;
            if (!fits(16)) return false;
            ref(7, s->gif, kVifNop, unpack(7, b.data));
            b.data += 7;
            b.room -= 7;
        }
        if (!fits(112)) return false;
        ref(6, s->vtx, kVifNop, unpack(6, b.data));
        ref(6, s->vtx2, kVifNop, unpack(6, b.data + 6));
        b.data += 12;
        b.room -= 12;
        f32 rows[4][4];
        spriteMatrix(s, ax, aligned, rows);
        // The four rows are stored in ascending order but end at the current header slot. With a
        // header at 100, the rows fill 96 to 99 and the next free slot is 95.
        cnt(4, kVifNop, unpack(4, b.header - 3));
        for (auto& r : rows) putWordsQ(put(0, 0), r);
        b.header -= 4;
        b.room -= 4;
        b.open = true;
        s->culled = 0;
    }
    if (b.open) {
        endGroup(b);
        if (!flush(b, kSprTexRot, drawn)) return false;
    }
    return true;
}
