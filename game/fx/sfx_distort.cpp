// The grid sprites over the frame: motion blur (the combo's smear and the
// raven's), heat-shimmer distort sprites, ripple sprites pushed by the
// ripple field, the unused twist sprite, the flicker washes near the player
// and the mine-baby twirl discs.
#include <cstring>

#include "char/engObj3D.h"
#include "collis/render.h"
#include "eng/qmMath.h"
#include "flow/scene.h"
#include "obj/objmanager.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "obj/obj3d.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

// Each effect here lays a small grid of vertices round a point in camera space, projects it to the
// screen, gives every vertex an alpha and packs the cells as GS register writes. Most sprites are
// textured with the frame itself, so redrawing it through shifted vertices or coordinates bends
// the picture; the flicker wash just brightens it. Insert calls fill lists, the update draws them,
// and the pause draws repeat the last set from a saved count or with its motion held. Grids and
// weight tables are shared scratch, so one sprite must be packed before the next of its kind is
// projected.
float MB010[8], DS010[5], FS010[5], RS010[16], TDS010[17], FS101[32];
MoVert MoGrid[64], MoGrid1[25], MoGrid2[289], MoGrid3[256], MoGrid4[25], TwirlGrid[85];
// A running position in TwistTab, shared by the ripple, twist and twirl draws: each ripple or
// twist sprite drawn adds 0.15 and each twirl disc adds 1. Readers take its integer part & 255,
// then % 80.
float TwistTabInc;
alignas(16) u128 MoBlurPacket[8][kMoBlurQwords];
alignas(16) u128 DistortPacket[kDistortQwords];
alignas(16) u128 RipplePacket[4][kRippleQwords];
alignas(16) u128 FlickPacket[12][kFlickQwords];
alignas(16) u128 TwirlPacket[4][kTwirlQwords];

namespace {

// GS ALPHA register values. 0x44 is the usual (source - frame) * alpha + frame. 0x49 is frame *
// alpha + frame: the source colour plays no part, and a source alpha of 64 (128 being 1.0) makes
// the frame half as bright again.
enum : u64 { kBlendBrighten = 0x49, kBlendAlpha = 0x44 };

// The player's engine-object position, or (0, 0, 0, 1) (`found` false).
Point4d playerPoint(bool* found = nullptr) {
    // The engine object is reached only through a handle that still has an object, and one that is
    // 3D, since the cast to Obj3D is not checked at run time.
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    EngObj3D* e = o && o->is3D() ? static_cast<Obj3D*>(o)->getEngObj3D() : nullptr;
    if (found) *found = e != nullptr;
    return e ? *e->getPosition() : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
}

const tCamera* gridCamera() { return gRenderEnv ? gRenderEnv->camera : nullptr; }

// camera space -> screen, and a point's camera-space centre.
Matrix cameraToScreen(const tCamera& c) { return c.cameraToWorld * c.worldToScreen; }
// Points are row vectors multiplied from the left, which is why cameraToScreen puts cameraToWorld
// first. The w is carried through, so a position needs w = 1 to receive the camera's full
// translation. Grids built on the result lie parallel to the screen.
Vector3d cameraPoint(const tCamera& c, const Point4d* p) {
    const Point4d v = Point4d(p->x, p->y, p->z, p->w) * c.worldToCamera;
    return Vector3d(v.x, v.y, v.z);
}

// A generator draw as the effects take it: (base + n mod range) / 32768, truncated.
u32 draw15(u32 base, u32 range) {
    // The result runs from base / 32768 to at most (base + range - 1) / 32768. draw15(131072,
    // 851969) gives 4 to 30, and 30 comes up only for the single highest remainder.
    return static_cast<u32>(static_cast<float>(base + mm_rand.rand() % range) * (1.0f / 32768.0f));
}

// (S, T) turned by theta about (cS, cT), with the table's sine and cosine.
void turnST(MoVert& v, float cS, float cT, float theta) {
    // The sine is the cosine a quarter turn earlier, so one table serves both.
    const float c = qmCos(theta), s = qmCos(theta - 1.5707964f);
    // Both differences are taken before S is overwritten; otherwise T would be turned with the new
    // S.
    const float dS = v.S - cS, dT = v.T - cT;
    v.S = dS * c - dT * s + cS;
    v.T = dS * s + dT * c + cT;
}

}  // namespace

// ---- motion blur -----------------------------------------------------------------------------

void SfxManager::InsertMoBlurSprites(Point4d* position, float width, float height, unsigned char anchor,
                                     float fadeTime) {
    if (!position) return;
    // Two rows of flags alternate by frame parity. The update reads row (count - 1) & 1 as the
    // current one, so a flag set here is seen as fresh once the frame counter has advanced by one.
    moBlurFlags = moBlurDrawn[SFX_frame_count & 1];
    // A full list drops its oldest sprite. The flags move down with the sprites so that slot i
    // keeps describing the same sprite.
    if (moBlurCount >= kMoBlurSprites) {
        for (u32 i = 1; i < moBlurCount && i < kMoBlurSprites; i++) {
            moBlurSprites[i - 1] = moBlurSprites[i];
            moBlurFlags[i - 1] = moBlurFlags[i];
        }
        moBlurCount = kMoBlurSprites - 1;
    }
    sfxMoBlurSprite& m = moBlurSprites[moBlurCount];
    m.position = *position;
    m.width = width;
    m.height = height;
    m.anchor = anchor;
    m.fadeTime = fadeTime;
    // startTime is left alone here; the update stamps it each time it draws the sprite at full
    // strength.
    moBlurFlags[moBlurCount] = 1;
    moBlurCount++;
}

// A slot flagged in the current row was inserted again and is drawn at full alpha. One flagged
// only in the other row is fading: it is drawn weaker and its flag is carried into the current
// row, so the next update finds it in the other row and goes on. The loop covers all slots rather
// than moBlurCount, because fading sprites are no longer counted.
void SfxManager::UpdateMoBlurSprites() {
    bool found = false;
    Point4d P = playerPoint(&found);
    if (found) P.y += 2.0f;
    u8* cur = moBlurDrawn[(SFX_frame_count - 1) & 1];
    u8* other = moBlurDrawn[SFX_frame_count & 1];
    moBlurFlags = cur;
    const float t = now();
    for (u32 i = 0; i < kMoBlurSprites; i++) {
        sfxMoBlurSprite& m = moBlurSprites[i];
        // Anchor 0 ties the sprite to the player, 2 units above the object's position, and this
        // holds during the fade too. Without a player object it goes to the origin.
        if (m.anchor == 0) m.position = P;
        if (cur[i] == 1) {
            UpdateVuduveBlur1Q(&m.position, m.width, m.height, m.anchor, i, MasterMoBlurAlpha);
            other[i] = 0;
            m.startTime = t;
        } else if (other[i] == 1) {
            const float e = t - m.startTime;
            // Time is measured from the last full draw. With fadeTime 0.5 and 0.2 elapsed, the
            // alpha is 1 - 0.4 = 0.6 of the master value. A fadeTime of 0 fails this test, so the
            // division below is never reached with it.
            if (e < m.fadeTime) {
                other[i] = 0;
                cur[i] = 1;
                UpdateVuduveBlur1Q(&m.position, m.width, m.height, m.anchor, i,
                                   MasterMoBlurAlpha * (1.0f - e / m.fadeTime));
            } else {
                other[i] = 0;
                cur[i] = 0;
            }
        }
    }
    // The slots keep their contents after the count is cleared; the fade reads them on later
    // frames.
    moBlurCount = 0;
}

void UpdateVuduveBlur1Q(Point4d* position, float width, float height, unsigned int, unsigned int slot, float alpha) {
    const tCamera* cam = gridCamera();
    // The slot picks one of the eight packet buffers, so each sprite of a frame has its own.
    if (!cam || slot >= 8) return;
    const Matrix M = cameraToScreen(*cam);
    const u64 tex0 = sfx_frameTex0(kPageOddSecond, 1);
    const Vector3d v = cameraPoint(*cam, position);
    sfx_rimTable(MB010, 7, 1.0f);
    // Seven steps span the width with eight vertices: a width of 7 puts them at -3.5, -2.5 and so
    // on to 3.5 round the centre.
    const float dx = width / 7.0f, dy = height / 7.0f;
    float oy = -height / 2.0f;
    for (int r = 0; r < 8; r++, oy += dy) {
        float ox = -width / 2.0f;
        for (int c = 0; c < 8; c++, ox += dx) {
            MoVert& m = MoGrid[r * 8 + c];
            m.position = Vector3d(v.x + ox, v.y + oy, v.z);
            sfx_projectMoVert(m, M, true);
            // This alpha is already on the byte scale, unlike the ripple's, which is multiplied by
            // 255. A product over 255 would lose its high bits in the cast.
            m.alpha = static_cast<u8>(mathFloatToInt(MB010[r] * MB010[c] * alpha));
        }
    }
    u128* q = MoBlurPacket[slot];
    u32 at = static_cast<u32>(sfx_frameHeader(q, tex0));
    // `at` counts quadwords. It moves on by a cell's 15 only when the cell was accepted, so a
    // rejected cell's room is reused by the next and the end tag lands right behind the last one
    // kept.
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 7; c++)
            if (drawBlurBlocktestQ(&MoGrid[r * 8 + c], &MoGrid[(r + 1) * 8 + c], &MoGrid[(r + 1) * 8 + c + 1],
                                   &MoGrid[r * 8 + c + 1], reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    sfx_endTag(q + at);
    sfx_queueEndOfFrame(q);
}

// ---- distort sprites -------------------------------------------------------------------------

namespace {

void distortChain(SfxManager& m, u32 count, bool pausedDraw) {
    // All distort sprites share one buffer and one chain. An empty CNT tag opens it and each
    // sprite is appended at the running offset, so a frame without sprites still forms a complete
    // chain of this tag and the end tag.
    DistortPacket[0] = u128{texgs::dmaTag(texgs::kTagCnt, 0, 0), 0};
    u32 offset = 0;
    for (u32 i = 0; i < count && i < SfxManager::kDistortSprites; i++) {
        sfxDistortSprite& d = m.distortSprites[i];
        // The paused draw works on a local step of 0: the phase stays put, and a step redrawn
        // inside the call does not reach the sprite.
        u8 step = pausedDraw ? 0 : d.step;
        offset = UpdateDistortSpriteQ(&d.position, d.width, d.height, &d.mask, &step, &d.phase, offset,
                                      DistortPacket + 1);
        if (!pausedDraw) d.step = step;
    }
    sfx_endTag(DistortPacket + 1 + offset);
    sfx_queueEndOfFrame(DistortPacket);
}

}  // namespace

void SfxManager::UpdateDistortSprites() {
    distortChain(*this, distortCount, false);
    // The count is saved before it is cleared so that the paused draw can repeat the same entries,
    // which stay in the list.
    paNumDistortSprites = distortCount;
    distortCount = 0;
}

void SfxManager::PauseDistortSprites() { distortChain(*this, paNumDistortSprites, true); }

unsigned int UpdateDistortSpriteQ(Point4d* position, float width, float height, unsigned char* mask,
                                  unsigned char* step, unsigned char* phase, unsigned int offset, u128* base) {
    const tCamera* cam = gridCamera();
    if (!cam) return 0;
    const Matrix M = cameraToScreen(*cam);
    const u64 tex0 = sfx_frameTex0(kPageOddSecond, 1);
    const Vector3d v = cameraPoint(*cam, position);
    sfx_rimTable(DS010, 4, 1.0f);
    const float dx = width / 4.0f, dy = height / 4.0f;
    float oy = -height / 2.0f;
    for (int r = 0; r < 5; r++, oy += dy) {
        // Neighbouring rows read the sine table 32 entries apart, an eighth of its 256, and the
        // phase slides them all along it. With phase 240, row 0 reads entry 240 and row 1 wraps to
        // entry 16.
        const float a = (SinTab[(*phase + 32 * r) & 255] - 0.5f) * 0.008f;
        float ox = -width / 2.0f;
        for (int c = 0; c < 5; c++, ox += dx) {
            MoVert& m = MoGrid1[r * 5 + c];
            m.position = Vector3d(v.x + ox, v.y + oy, v.z);
            sfx_projectMoVert(m, M, false);
            // The T shift depends on the column alone, so it stays fixed in time while the S shift
            // moves with the phase.
            const float b = (SinTab[(32 * c) & 255] - 0.5f) * 0.008f;
            const float w = DS010[r] * DS010[c];
            m.alpha = static_cast<u8>(mathFloatToInt(w * 127.0f));
            // The shift is added to the coordinates the projection left, so it must follow that
            // call. It has the same weight as the alpha, so both weaken together.
            m.S += w * a;
            m.T += w * b;
        }
    }
    u128* q = base + offset;
    u32 at = static_cast<u32>(sfx_frameHeader(q, tex0));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (drawDistortBlockQ(&MoGrid1[r * 5 + c], &MoGrid1[r * 5 + c + 1], &MoGrid1[(r + 1) * 5 + c + 1],
                                  &MoGrid1[(r + 1) * 5 + c], reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    *phase = static_cast<u8>((*phase + 4 * *step) & 255);
    // New values are drawn when the frame counter has none of the mask's bits set. The mask
    // becomes 1 to 4: with 3 that is one frame in four, with 4 it is four frames in a row out of
    // eight. The step becomes 0 to 2, moving the phase by 0, 4 or 8 a frame from the next draw on.
    if ((SFX_frame_count & *mask) == 0) {
        *mask = static_cast<u8>(draw15(32768, 98305));
        *step = static_cast<u8>(draw15(0, 65537));
    }
    // The next free quadword, counted from base, which the caller hands to the following sprite.
    return offset + at;
}

// ---- ripple sprites --------------------------------------------------------------------------

void SfxManager::InsertRippleSprites(Point4d* position, float width, float height, float alpha) {
    if (!position) return;
    if (rippleCount >= kRippleSprites) {
        for (u32 i = 1; i < rippleCount && i < kRippleSprites; i++) rippleSprites[i - 1] = rippleSprites[i];
        rippleCount = kRippleSprites - 1;
    }
    rippleSprites[rippleCount] = sfxRippleSprite{*position, width, height, alpha};
    rippleCount++;
    // Without a ripple field the sprite is still listed; it just gets no drop.
    if (!RipBuf0) return;
    // The middle of the field, the same for every sprite since they share it. A 64 by 64 field of
    // 4096 cells gives 2048 + 32 = 2080, which is row 32, column 32.
    const s32 c = static_cast<s32>(RipSize / 2 + RipWidth / 2), W = static_cast<s32>(RipWidth);
    const s32 size = static_cast<s32>(RipSize);
    const auto put = [&](s32 i, s32 value) {
        // Small fields can put the offsets below outside the buffer, so those writes are dropped.
        // The value replaces what the cell held.
        if (i >= 0 && i < size) RipBuf0[i] = value;
    };
    put(c, -256);
    put(c - 1, -128);
    put(c + 1, -128);
    put(c - W, -128);
    put(c + W, -128);
    put(c - 3, -256);
    put(c + 7, -256);
}

// The sprites are drawn from the field as it stands, and then the field moves one step for the
// whole frame, however many sprites there are. Without a sprite it stays frozen.
void SfxManager::UpdateRippleSprites() {
    for (u32 i = 0; i < rippleCount && i < kRippleSprites; i++) {
        sfxRippleSprite& r = rippleSprites[i];
        UpdateRippleSpriteQ(&r.position, r.width, r.height, r.alpha, static_cast<u8>(i));
    }
    if (rippleCount && RipBuf0 && RipBuf1) {
        const s32 W = static_cast<s32>(RipWidth), H = static_cast<s32>(RipHeight);
        if (H >= 3) {
            const s32* cur = RipBuf0;
            s32* prev = RipBuf1;
            // The border cells are skipped because they lack neighbours on one side. The signed
            // sizes let a field narrower than three cells run no iteration at all.
            for (s32 y = 1; y <= H - 2; y++)
                for (s32 x = 1; x <= W - 2; x++) {
                    const s32 i = y * W + x;
                    const s32 s = cur[i - 1] + cur[i + 1] + cur[i - W] + cur[i + W] + cur[i - W - 1] +
                                  cur[i - W + 1] + cur[i + W - 1] + cur[i + W + 1];
                    // A two-buffer wave step: a quarter of the eight neighbours' sum minus the
                    // cell's older value, less a 32nd as damping. Next to a lone -256 on a still
                    // field, n = -64 and the cell gets -64 + 2 = -62. The shift rounds down, so
                    // positive values under 32 are not damped.
                    const s32 n = (s >> 2) - prev[i];
                    prev[i] = n - (n >> 5);
                }
        }
        // The new state was written over the older buffer, so the swap makes RipBuf0 the newest
        // again, where drops and draws expect it.
        s32* t = RipBuf0;
        RipBuf0 = RipBuf1;
        RipBuf1 = t;
    }
    paNumRippleSprites = rippleCount;
    rippleCount = 0;
}

// Redraws the saved count without stepping the field, so the waves stand still.
void SfxManager::PauseRippleSprites() {
    for (u32 i = 0; i < paNumRippleSprites && i < kRippleSprites; i++) {
        sfxRippleSprite& r = rippleSprites[i];
        UpdateRippleSpriteQ(&r.position, r.width, r.height, r.alpha, static_cast<u8>(i));
    }
}

void UpdateRippleSpriteQ(Point4d* position, float width, float height, float alpha, unsigned char slot) {
    const tCamera* cam = gridCamera();
    if (!cam || slot >= 4) return;
    const Matrix M = cameraToScreen(*cam);
    const u64 tex0 = sfx_frameTex0(kPageOddSecond, 1);
    const Vector3d v = cameraPoint(*cam, position);
    sfx_rimTable(RS010, 15, 1.0f);
    const float dx = width / 15.0f, dy = height / 15.0f;
    float oy = -height / 2.0f;
    for (int r = 0; r < 16; r++, oy += dy) {
        float ox = -width / 2.0f;
        for (int c = 0; c < 16; c++, ox += dx) {
            MoVert& m = MoGrid3[r * 16 + c];
            m.position = Vector3d(ox, oy, v.z);
            sfx_projectMoVert(m, M, true);
            m.alpha = static_cast<u8>(mathFloatToInt(alpha * 255.0f * RS010[r] * RS010[c]));
            if (RipBuf0) {
                // Each vertex samples the field at sixteenths of its size. With 64 rows, vertex
                // row 15 reads row 60, so the index stays inside the field.
                const u32 row = static_cast<u32>(static_cast<float>(r) * 0.0625f * static_cast<float>(RipHeight));
                const u32 col = static_cast<u32>(static_cast<float>(c) * 0.0625f * static_cast<float>(RipWidth));
                // A field value of -256 moves the vertex by -4 * 54.03775, about -216 screen
                // units, along both axes. S and T keep their values, so the picture is dragged
                // with the vertices.
                const float d = static_cast<float>(RipBuf0[row * RipWidth + col]) * 0.015625f * 54.03775f;
                m.screen.x += d;
                m.screen.y += d;
            }
        }
    }
    u128* q = RipplePacket[slot];
    u32 at = static_cast<u32>(sfx_frameHeader(q, tex0));
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 15; c++)
            if (drawRippleBlockQ(&MoGrid3[r * 16 + c], &MoGrid3[(r + 1) * 16 + c], &MoGrid3[(r + 1) * 16 + c + 1],
                                 &MoGrid3[r * 16 + c + 1], reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    sfx_endTag(q + at);
    sfx_queueEndOfFrame(q);
    TwistTabInc += 0.15f;
}

// The twist sprite, sent at once in the second context (nothing calls it).
void UpdateTwistDistortSprite(Point4d* position, float width, float height) {
    ZBufferOFF_2();
    const tCamera* cam = gridCamera();
    if (!cam) return;
    const Matrix M = cameraToScreen(*cam);
    const u64 tex0 = sfx_frameTex0(kPageEvenSecond, 1);
    const Vector3d v = cameraPoint(*cam, position);
    sfx_rimTable(TDS010, 16, 1.0f);
    const float dx = width / 16.0f, dy = height / 16.0f;
    float oy = -height / 2.0f;
    for (int r = 0; r < 17; r++, oy += dy) {
        float ox = -width / 2.0f;
        for (int c = 0; c < 17; c++, ox += dx) {
            MoVert& m = MoGrid2[r * 17 + c];
            m.position = Vector3d(v.x + ox, v.y + oy, v.z);
            sfx_projectMoVert(m, M, true);
            m.alpha = static_cast<u8>(mathFloatToInt(TDS010[c] * 90.0f * TDS010[r]));
        }
    }
    // The centre of the turn is halfway along the top row in S and halfway down the first column
    // in T; 16 and 16 * 17 are the far ends of those two.
    const float cS = (MoGrid2[0].S + MoGrid2[16].S) / 2.0f, cT = (MoGrid2[0].T + MoGrid2[16 * 17].T) / 2.0f;
    // The mask and the remainder keep the index within 0 to 79.
    const float theta = -TwistTab[(static_cast<u32>(mathFloatToInt(TwistTabInc)) & 255) % 80];
    for (MoVert& m : MoGrid2) turnST(m, cS, cT, theta);

    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    // This sprite bypasses the queue and goes straight down the GIF channel. The wait before the
    // send lets an earlier transfer finish; the one after it is needed because the same scratchpad
    // quadwords are refilled for the next send.
    const auto send = [&](const u128* p, int qwc) {
        FlushCache(0);
        while (pltDmaIsBusy(gif)) pltSpinWait();
        pltDmaSendN(gif, p, qwc);
        while (pltDmaIsBusy(gif)) pltSpinWait();
    };
    u128* s = reinterpret_cast<u128*>(pltScratchpad());
    const u64 ad = texgs::gifTag(1, true, false, 0, texgs::kFlgPacked, 1);
    // TEXFLUSH follows TEX0 because the texture is frame memory that may just have been drawn to,
    // and the GS could otherwise read stale texels. The clamp value 5 holds both S and T at the
    // texture's edges.
    const u128 regs[5] = {{tex0, texgs::kTex0_2}, {0, texgs::kPabe}, {0, texgs::kTexflush}, {kBlendAlpha, texgs::kAlpha_2},
                          {5, texgs::kClamp_2}};
    for (const u128& r : regs) {
        s[0] = u128{ad, texgs::kRegsAd};
        s[1] = r;
        send(s, 2);
    }
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            MoVert* a = &MoGrid2[r * 17 + c];
            MoVert* b = &MoGrid2[(r + 1) * 17 + c];
            MoVert* cc = &MoGrid2[(r + 1) * 17 + c + 1];
            MoVert* d = &MoGrid2[r * 17 + c + 1];
            alignas(16) u128 cell[15];
            if (!drawTwistDistortBlockQ(a, b, cc, d, 0, nullptr, 0.0f, reinterpret_cast<unsigned char*>(cell)))
                continue;
            // The immediate cell: a GIF tag of ST, RGBAQ, XYZF2 and the strip's four vertices.
            s[0] = u128{texgs::gifTag(4, true, true, 0x25C, texgs::kFlgPacked, 3), u64{0x2} | u64{0x1} << 4 | u64{0x4} << 8};
            // The cell holds three leading quadwords and then three register writes per vertex.
            // These are respread into the PACKED layout: Q = 1.0 beside ST, one colour byte per
            // 32-bit word, X and Y in separate words and Z shifted up by 4 bits. One tag and 4 * 3
            // quadwords make the 13 sent.
            for (int k = 0; k < 4; k++) {
                const u128* v3 = cell + 3 + 3 * k;
                s[1 + 3 * k] = u128{v3[0].lo, 0x3F800000};
                s[2 + 3 * k] = u128{(v3[1].lo & 0xFF) | ((v3[1].lo >> 8) & 0xFF) << 32,
                                    ((v3[1].lo >> 16) & 0xFF) | ((v3[1].lo >> 24) & 0xFF) << 32};
                s[3 + 3 * k] = u128{(v3[2].lo & 0xFFFF) | ((v3[2].lo >> 16) & 0xFFFF) << 32,
                                    ((v3[2].lo >> 32) & 0xFFFFFF) << 4};
            }
            send(s, 13);
        }
    pltGsSyncPath(0, 0);
    ZBufferON_2();
    TwistTabInc += 0.15f;
}

// ---- flicker sprites -------------------------------------------------------------------------

void SfxManager::InsertFlickerSprites(Point4d* position, float width, float height, float, unsigned char) {
    if (!position) return;
    // A caller may insert the same spot again and again and still hold one entry. The comparison
    // is exact, so a slightly moved position counts as new.
    for (const sfxFlickerSprite& f : flickerSprites)
        if (f.position.x == position->x && f.position.y == position->y && f.position.z == position->z &&
            f.position.w == position->w)
            return;
    if (flickerCount >= kFlickerSprites) {
        // Whole entries move, so each sprite keeps its phase, period and levels in its new slot.
        for (u32 i = 1; i < flickerCount && i < kFlickerSprites; i++) flickerSprites[i - 1] = flickerSprites[i];
        flickerCount = kFlickerSprites - 1;
    }
    sfxFlickerSprite& f = flickerSprites[flickerCount];
    f.position = *position;
    f.width = width;
    f.height = height;
    // The updates here do not clear this count, so an entry stays until newer ones push it out.
    flickerCount++;
}

namespace {

void flickerAll(SfxManager& m, bool hold) {
    const Point4d P = playerPoint();
    for (u32 i = 0; i < m.flickerCount && i < SfxManager::kFlickerSprites; i++) {
        sfxFlickerSprite& f = m.flickerSprites[i];
        const float dx = f.position.x - P.x, dy = f.position.y - P.y, dz = f.position.z - P.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        // Beyond 50 units the distance is capped, giving a nearness of 0. The fall is by the
        // square: at 25 units it is 1 - 625 / 2500 = 0.75.
        if (d2 > 2500.0f) d2 = 2500.0f;
        const float nearness = 1.0f - d2 / 2500.0f;
        UpdateFlickerSpriteQ(&f.position, f.width, f.height, &f.phase, &f.period, static_cast<u8>(i), f.levels,
                             nearness);
        // The draw adds 1 to the phase at its end; taking it back holds the flicker at the same
        // point while paused.
        if (hold) f.phase -= 1.0f;
    }
}

}  // namespace

void SfxManager::UpdateFlickerSprites() { flickerAll(*this, false); }
void SfxManager::pauseFlickerSprites() { flickerAll(*this, true); }

void UpdateFlickerSpriteQ(Point4d* position, float width, float height, float* phase, unsigned int* period,
                          unsigned char slot, float* levels, float nearness) {
    sfx_checkFrameSize();
    const tCamera* cam = gridCamera();
    if (!cam || slot >= 12) return;
    const Matrix M = cameraToScreen(*cam);
    const Vector3d v = cameraPoint(*cam, position);
    sfx_rimTable(FS010, 4, 0.85f);
    sfx_rimTable(FS101, 31, 1.0f);
    // How far the sprite is through its period, scaled by nearness. At phase 5 of 10 with nearness
    // 0.75, k is 0.375 and the table position 31 * 0.375 = 11.625, made an integer. The clamps
    // below keep it within the 32 entries.
    float k = *period ? *phase * nearness / static_cast<float>(*period) : 1.0f;
    if (k < 0.0f) k = 0.0f;
    if (k > 1.0f) k = 1.0f;
    const float intensity = FS101[mathFloatToInt(31.0f * k)];
    const s32 whole = mathFloatToInt(*phase);
    // The test for a zero period must precede the remainder, which would divide by it. A zero
    // phase or a whole period starts a new flicker of 4 to 30 frames.
    if (whole == 0 || *period == 0 || static_cast<u32>(whole) % *period == 0) {
        *phase = 0.0f;
        *period = draw15(131072, 851969);
        for (int i = 0; i < 25; i++) levels[i] = 0.0f;
        // Random levels of 16 to 116, before weighting, go to the inner nine vertices. The outer
        // ring stays at 0, so the wash has no visible edge.
        for (int r = 1; r <= 3; r++)
            for (int c = 1; c <= 3; c++)
                levels[5 * r + c] = static_cast<float>(524288 + mm_rand.rand() % 3276801) * (1.0f / 32768.0f) *
                                    FS010[c] * FS010[r];
    }
    const float dx = width / 4.0f, dy = height / 4.0f;
    float oy = -height / 2.0f;
    for (int r = 0; r < 5; r++, oy += dy) {
        float ox = -width / 2.0f;
        for (int c = 0; c < 5; c++, ox += dx) {
            MoVert& m = MoGrid4[r * 5 + c];
            m.position = Vector3d(v.x + ox, v.y + oy, v.z);
            sfx_projectMoVert(m, M, false);
            // The levels already carry the row and column weights from when they were drawn, so
            // each weight acts twice here.
            m.alpha = static_cast<u8>(mathFloatToInt(levels[5 * r + c] * FS010[c] * FS010[r] * intensity));
        }
    }
    u128* q = FlickPacket[slot];
    u32 at = static_cast<u32>(sfx_washHeader(q, kBlendBrighten));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (drawFlickerBlockQ(&MoGrid4[r * 5 + c], &MoGrid4[(r + 1) * 5 + c], &MoGrid4[(r + 1) * 5 + c + 1],
                                  &MoGrid4[r * 5 + c + 1], reinterpret_cast<unsigned char*>(q + at)))
                at += 11;
    sfx_endTag(q + at);
    // The packet was written through the data cache, so it is flushed to memory before the DMA
    // queue is given its address.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, texgs::dmaAddress(q), nullptr, nullptr);
    *phase += 1.0f;
}

// ---- twirl sprites ---------------------------------------------------------------------------

void TwirlIsh(Vector3d* inner, Vector3d* outer) {
    // Sixteen spokes of length 0.707, the first at (0.5, 0.5). The 17th copies the first, because
    // 6.28 falls just short of a full turn and the ring would otherwise not close.
    Vector3d d[17];
    for (int i = 0; i < 16; i++) {
        const float a = static_cast<float>(i) * 6.28f / 16.0f;
        const float c = qmCos(a), s = qmCos(a - 1.5707964f);
        d[i] = Vector3d(0.5f * (c - s), 0.5f * (s + c), 0.0f);
    }
    d[16] = d[0];
    for (int r = 0; r < 5; r++) {
        // Dividing by 5 while r stops at 4 ends the disc at four fifths of the way to `outer`: 3.5
        // gives a factor of 2.8 and a radius of about 1.98.
        const float sx = inner->x + static_cast<float>(r) * (outer->x - inner->x) / 5.0f;
        const float sy = inner->y + static_cast<float>(r) * (outer->y - inner->y) / 5.0f;
        for (int i = 0; i < 17; i++) TwirlGrid[r * 17 + i].position = Vector3d(d[i].x * sx, d[i].y * sy, 0.0f);
    }
}

// The size arguments are unnamed and unused; the disc has fixed radii. The grid is rebuilt round
// the origin on each call because the loop below adds the centre to it in place.
void SfxManager::UpdateTwirlSprite(Point4d* position, float, float, float, unsigned char slot) {
    const tCamera* cam = gridCamera();
    if (!cam || !position || slot >= 4) return;
    const u64 tex0 = sfx_frameTex0(kPageOddSecond, 1);
    Vector3d inner(0.00005f, 0.00005f, 0.0f), outer(3.5f, 3.5f, 0.0f);
    TwirlIsh(&inner, &outer);
    const Matrix M = cameraToScreen(*cam);
    const Vector3d v = cameraPoint(*cam, position);
    for (int r = 0; r < 5; r++)
        for (int i = 0; i < 17; i++) {
            MoVert& m = TwirlGrid[r * 17 + i];
            m.position = m.position + v;
            sfx_projectMoVert(m, M, false);
            // The outermost ring is fully transparent, so the disc fades out across its last band
            // of cells.
            m.alpha = r < 4 ? 40 : 0;
        }
    const float cS = TwirlGrid[0].S, cT = TwirlGrid[0].T;
    // Each ring outward reads the twist table 10 entries further on, which winds the picture into
    // a spiral: from 30 the rings use 30, 40, 50 and 60. Ring 0 is practically the centre itself
    // and is not turned.
    u32 j = static_cast<u32>(mathFloatToInt(TwistTabInc)) & 255;
    for (int r = 1; r < 5; r++) {
        const float theta = -TwistTab[j % 80];
        for (int i = 0; i < 17; i++) turnST(TwirlGrid[r * 17 + i], cS, cT, theta);
        j = (j + 10) & 255;
    }
    TwistTabInc += 1.0f;
    u128* q = TwirlPacket[slot];
    u32 at = static_cast<u32>(sfx_frameHeader(q, tex0));
    for (int r = 0; r < 4; r++)
        for (int i = 0; i < 16; i++)
            if (drawTwirlBlockQ(&TwirlGrid[r * 17 + i], &TwirlGrid[(r + 1) * 17 + i], &TwirlGrid[(r + 1) * 17 + i + 1],
                                &TwirlGrid[r * 17 + i + 1], nullptr, reinterpret_cast<unsigned char*>(q + at)))
                at += 15;
    sfx_endTag(q + at);
    sfx_queueEndOfFrame(q);
}
