// The frame-reading effects on a fixed camera: the lock beam's two passes,
// the bird's-eye overlay and its texture context, the ripple field and
// grid, the block writers and headers, the motion blur, the distort,
// ripple, flicker and twirl sprites.
#include "fx/sfx_grid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "game/obj/actor_figure_fixture.h"
#include "host/gs.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysDisplayEnv.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::effectFrame;
using sfxtest::withEffects;

// The colour quadword holds a raw RGBAQ register value in its low half: red, green, blue and
// alpha, one byte each from bit 0. Alpha is therefore bits 24 to 31, and 0x80 in it stands for
// full strength on the GS.
u32 alphaOf(const u128& rgbaq) { return static_cast<u32>(rgbaq.lo >> 24) & 0xFF; }
// Takes the low 32 bits as a float's bit pattern, so a caller wanting t from an ST quadword shifts
// it down by 32 first. Copying the bytes avoids the undefined behaviour of reading an integer
// through a float pointer.
float floatOf(u64 bits) {
    const u32 b = static_cast<u32>(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The strips of a chain after a header of `header` quadwords: each block's four vertices.
struct Strip {
    // Both stay zero when the chain was written without texture coordinates.
    float s[4], t[4];
    u32 alpha[4];
    // Positions as the GS takes them: x and y in sixteenths of a pixel, so 32768 is pixel 2048,
    // and z as a plain integer.
    u32 x[4], y[4], z[4];
};
// Walks a chain block by block and returns the vertices in the order sent. A block's count
// excludes its own DMA tag: 14 quadwords are a GIF tag, PRIM and four vertices of three, 10 the
// same with vertices of two. The walk has no length limit. It relies on an END tag, a zeroed
// quadword or a different count after the last block, so a cleared buffer gives an empty list.
std::vector<Strip> strips(const u128* chain, int header, int vertexQwords = 3) {
    std::vector<Strip> out;
    const u128* q = chain + header;
    const u32 blockQwc = vertexQwords == 3 ? 14u : 10u;
    while ((q[0].lo & 0xFFFF) == blockQwc && ((q[0].lo >> 28) & 7) == texgs::kTagCnt) {
        Strip s{};
        for (int k = 0; k < 4; k++) {
            // The three quadwords skipped are the DMA tag, the GIF tag and PRIM.
            const u128* v = q + 3 + vertexQwords * k;
            if (vertexQwords == 3) {
                s.s[k] = floatOf(v[0].lo);
                s.t[k] = floatOf(v[0].lo >> 32);
                // Stepping over ST leaves the colour at v[0] and the position at v[1], so the
                // lines below serve both vertex layouts.
                v++;
            }
            s.alpha[k] = alphaOf(v[0]);
            s.x[k] = static_cast<u32>(v[1].lo & 0xFFFF);
            s.y[k] = static_cast<u32>(v[1].lo >> 16) & 0xFFFF;
            s.z[k] = static_cast<u32>(v[1].lo >> 32);
        }
        out.push_back(s);
        // One more than the count, because the DMA tag does not count itself.
        q += blockQwc + 1;
    }
    return out;
}

// The player standing at `at`, beam length and height set.
struct BeamPlayer {
    // The figure owns the object and the handle that the global points to while this struct lives,
    // so it has to outlive every draw that looks up the player.
    actortest::Figure<Player> f{kObjPlayer, 0};
    // Initialised before the constructor body replaces the global, so it holds the handle that was
    // there before.
    ObjHandle* saved = gPlayer1Handle;
    BeamPlayer(const Point4d& at, float length, float height) {
        // Row 3 of the matrix is the translation; its fourth element is left as the figure set it.
        f.character.matrix.m[3][0] = at.x, f.character.matrix.m[3][1] = at.y, f.character.matrix.m[3][2] = at.z;
        f.a->lockBeam.currLength = length;
        f.a->lockBeam.height = height;
        gPlayer1Handle = &f.handle;
    }
    // Puts the former handle back, since the global would otherwise point into a destroyed figure.
    ~BeamPlayer() { gPlayer1Handle = saved; }
};

// The game's frame: the start-up turns the anti-aliased 512-wide frame on.
void gameFrame() { engAntiAliasOn(1); }

// Four units ahead of the camera; the two tests that use it with a heading of 0 see the beam run
// away from the viewer, and a quarter turn sets it across the view.
const Point4d kBeamFoot(0.0f, -1.5f, 4.0f, 1.0f);

// Checks the single beam without spread: the request is filed by the update and cleared by the
// draw, then both packets are decoded. Each pass is 38 quads, two rows of 19, with the first row's
// quads at 0 to 18 and the second row's from 19 on.
TEST(SfxLockBeam, HeatPassMiddleRowFadesAlongTheBeam) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  BeamPlayer p(kBeamFoot, 3.0f, 1.0f);
                  sfx.UpdateLockBeam(0.0f, 0.0f);
                  EXPECT_EQ(sfx.lockBeamRequest, 1);
                  // Taken after the request and before the draw, so the comparison below covers
                  // the draw alone.
                  const u8 phase = LBSinTabAdd;
                  sfx.RenderLockBeamHeat(0.0f, 0, 120.0f, 0);
                  EXPECT_EQ(sfx.lockBeamRequest, 0);
                  EXPECT_EQ(LBSinTabAdd, phase);  // the manager's update advances it, not the draw
                  // The header: TEX0 of the frame page, PABE, additive blend.
                  const u128* q = LBeamPacket[0];
                  // Four quadwords follow the tag, so the header fills five and the first strip
                  // block starts at index 5.
                  EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, 4, 0));
                  // Header entries are register writes: the high half names the register and the
                  // low half carries its value.
                  EXPECT_EQ(q[2].hi, u64{texgs::kTex0_1});
                  // Bits 26 to 29 of TEX0 are the texture width as a power of two; 9 means 512
                  // texels.
                  EXPECT_EQ((q[2].lo >> 26) & 0xF, 9u);
                  // With TCC at 0 the texture's own alpha is ignored, so the fade comes from the
                  // vertex alpha checked below.
                  EXPECT_EQ((q[2].lo >> 34) & 1, 0u);  // TCC 0
                  // In the GS blend formula 0x48 is source times source alpha plus destination, so
                  // a vertex with alpha 0 leaves the frame as it was.
                  EXPECT_EQ(q[4].lo, 0x48u);
                  const std::vector<Strip> heat = strips(q, 5);
                  ASSERT_EQ(heat.size(), 38u);
                  // Quads 0..18 of rows 0-1: the middle row is their third and fourth vertices.
                  std::vector<u32> middle;
                  // Neighbouring quads share an edge, so taking the near vertex of each of the 19
                  // avoids counting points twice; the last quad's far vertex then completes the 20
                  // points.
                  for (int i = 0; i < 19; i++) middle.push_back(heat[i].alpha[2]);
                  middle.push_back(heat[18].alpha[3]);
                  // The fade is 0 at both ends and symmetric. With 19 steps no vertex falls on the
                  // exact middle, so the two nearest tie at 119, just short of the 120 asked for.
                  const std::vector<u32> expected = {0,   20,  39,  57, 73, 88, 100, 110, 116, 119,
                                                     119, 116, 110, 100, 88, 73, 57,  39,  20,  0};
                  EXPECT_EQ(middle, expected);
                  for (const Strip& s : heat)
                      for (int k = 0; k < 4; k++) {
                          // 0.875 of a 512-row texture is row 448, and no vertex of the beam may
                          // sample below it.
                          EXPECT_LE(s.t[k], 0.875f);
                          EXPECT_EQ(heat[0].alpha[0], 0u);
                      }
                  // The texture pass: s from 1 down the beam, t 1, 0.5, 0 up it.
                  const std::vector<Strip> tex = strips(LBeamPacket2[0], 5);
                  // The second packet has the same grid and header length as the heat pass, so
                  // quad 19 is again the first of the upper row and quad 18 the end of the lower
                  // one.
                  ASSERT_EQ(tex.size(), 38u);
                  EXPECT_FLOAT_EQ(tex[0].s[0], 1.0f);
                  EXPECT_FLOAT_EQ(tex[0].t[0], 0.875f);  // the strip holds t to 0.875
                  EXPECT_FLOAT_EQ(tex[0].t[2], 0.5f);
                  EXPECT_FLOAT_EQ(tex[19].t[2], 0.0f);
                  EXPECT_NEAR(tex[18].s[1], 0.0f, 1e-5f);
              }),
              0);
}

// Covers the pair drawn when the spread is not zero, one beam per packet buffer, and then compares
// a running with a paused draw through the depth each one sends.
TEST(SfxLockBeam, SpreadGivesAPairInTwoBuffersAndPausedDepthIsUnscaled) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  BeamPlayer p(kBeamFoot, 3.0f, 1.0f);
                  // Cleared so that quads left by an earlier draw cannot supply the peaks measured
                  // below.
                  std::memset(LBeamPacket, 0, sizeof LBeamPacket);
                  const u8 phase = LBSinTabAdd;
                  sfx.UpdateLockBeam(0.0f, 0.4f);
                  effectFrame(sfx);
                  // The cast matters because the phase is a byte and wraps: from 250 the next
                  // value is 4, not 260.
                  EXPECT_EQ(LBSinTabAdd, static_cast<u8>(phase + 10));
                  EXPECT_EQ(sfx.lockBeamRequest, 0);
                  u32 peak[2] = {0, 0};
                  for (int b = 0; b < 2; b++) {
                      for (const Strip& s : strips(LBeamPacket[b], 5))
                          for (u32 a : s.alpha) peak[b] = std::max(peak[b], a);
                  }
                  // As with the single beam, the peak falls one short of the alpha asked for, 79
                  // for 80, because no vertex sits on the middle of the beam.
                  EXPECT_EQ(peak[0], 79u);  // pair alpha 80
                  EXPECT_EQ(peak[1], 79u);
                  // The two beams lean apart, one to each side of the heading, alike.
                  const std::vector<Strip> a = strips(LBeamPacket[0], 5), b = strips(LBeamPacket[1], 5);
                  // Equal length is needed before the last strips of the two beams can be compared
                  // as mirror images; an empty list would make back() undefined.
                  ASSERT_EQ(a.size(), b.size());
                  ASSERT_FALSE(a.empty());
                  // Draws one beam straight along the heading as the middle reference. It
                  // overwrites buffer 0, which is why both beams of the pair were copied out
                  // first.
                  sfx.RenderLockBeamHeat(0.0f, 0, 80.0f, 0);
                  const s32 mid = static_cast<s32>(strips(LBeamPacket[0], 5).back().x[3]);
                  // The stored coordinates are unsigned, so they are cast before subtracting;
                  // otherwise the beam to the left would give a huge positive number.
                  const s32 da = static_cast<s32>(a.back().x[3]) - mid, db = static_cast<s32>(b.back().x[3]) - mid;
                  // In sixteenths of a pixel, so each beam's far end stands more than 12.5 pixels
                  // from the middle.
                  EXPECT_GT(std::abs(da), 200);
                  // A negative product means that the two offsets have opposite signs, one beam on
                  // each side.
                  EXPECT_LT(da * db, 0);
                  EXPECT_NEAR(std::abs(da), std::abs(db), 80);  // the table quantises the two headings apart

                  sfx.RenderLockBeamHeat(0.0f, 0, 120.0f, 0);
                  const u32 zRunning = strips(LBeamPacket[0], 5)[0].z[0];
                  sfx.RenderLockBeamHeat(0.0f, 0, 120.0f, 1);
                  const u32 zPaused = strips(LBeamPacket[0], 5)[0].z[0];
                  // The running depth is sixteen times the paused one. Both are cut to integers
                  // after scaling, so the quotient may be off by a fraction: 61436 / 16 is 3839.75
                  // where the paused draw sends 3839.
                  EXPECT_NEAR(static_cast<double>(zRunning) / 16.0, zPaused, 1.5);
              }),
              0);
}

// Both ends of the depth range are inclusive: 0 and 16000000 are written, one unit outside either
// end drops the quad. The values are below 2 to the 24th, so a float holds 16000001 exactly.
TEST(SfxLockBeam, DepthBoundKeepsOrDropsTheQuad) {
    struct Case {
        float z;
        int written;
    } cases[] = {{16000000.0f, 1}, {16000001.0f, 0}, {0.0f, 1}, {-1.0f, 0}};
    for (const Case& c : cases) {
        LockVert v{};
        v.X = 32768.0f, v.Y = 32768.0f, v.Z = c.z;
        LockVert far = v;
        // The last value a 16-bit x field can carry, showing that a vertex at the edge of the
        // drawing plane does not by itself drop the quad. It was copied from v after Z was set, so
        // all four corners share the depth under test.
        far.X = 65535.0f;
        // Room for exactly one textured block, the tag and its 14 quadwords. It starts at zero so
        // that a non-zero first quadword proves a write.
        alignas(16) u128 buffer[15] = {};
        EXPECT_EQ(drawLockBeamQ(v, far, v, v, 0, 0, reinterpret_cast<unsigned char*>(buffer)), c.written) << c.z;
        EXPECT_EQ(buffer[0].lo != 0, c.written == 1) << c.z;
    }
}

// Without a player the draw returns before it clears the request, so the 1 set by the update is
// still there afterwards.
TEST(SfxLockBeam, NoPlayerLeavesTheRequest) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  ObjHandle* saved = gPlayer1Handle;
                  gPlayer1Handle = nullptr;
                  sfx.UpdateLockBeam(0.0f, 0.0f);
                  sfx.RenderLockBeamHeat(0.0f, 0, 120.0f, 0);
                  EXPECT_EQ(sfx.lockBeamRequest, 1);
                  gPlayer1Handle = saved;
              }),
              0);
}

// A table for n steps has n + 1 entries, zero at both ends, scaled by f: 0.7157 becomes 0.6084 at
// 0.85. The halves are not exact mirrors. For n = 4 the rise is 0.7157 and the fall 0.7071, so the
// lists are written out in full instead of being reflected.
TEST(SfxGrid, RimTables) {
    struct Case {
        int n;
        float f;
        std::vector<float> expected;
    } cases[] = {
        {7, 1.0f, {0, 0.4386f, 0.7883f, 0.9757f, 0.9757f, 0.7883f, 0.4386f, 0}},
        {4, 1.0f, {0, 0.7157f, 1, 0.7071f, 0}},
        {4, 0.85f, {0, 0.6084f, 0.85f, 0.6010f, 0}},
        {15, 1.0f, {0, 0.2191f, 0.4164f, 0.5957f, 0.7491f, 0.8701f, 0.9533f, 0.9952f, 0.9952f, 0.9533f, 0.8701f,
                    0.7491f, 0.5957f, 0.4164f, 0.2071f, 0}},
        {16, 1.0f, {0, 0.2071f, 0.3940f, 0.5657f, 0.7157f, 0.8382f, 0.9285f, 0.9831f, 1, 0.9808f, 0.9239f, 0.8315f,
                    0.7071f, 0.5556f, 0.3827f, 0.1951f, 0}},
    };
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager&) {
                  gameFrame();
                  for (const Case& c : cases) {
                      float w[40];
                      sfx_rimTable(w, c.n, c.f);
                      for (int i = 0; i <= c.n; i++) EXPECT_NEAR(w[i], c.expected[i], 2e-4f) << c.n << " " << i;
                  }
                  // Thirty-one steps fill this array exactly. Being odd, the count has no middle
                  // entry, and the two nearest the peak are equal at 0.9988.
                  float fs101[32];
                  sfx_rimTable(fs101, 31, 1.0f);
                  EXPECT_NEAR(fs101[15], 0.9988f, 2e-4f);
                  EXPECT_NEAR(fs101[16], 0.9988f, 2e-4f);
              }),
              0);
}

// Positions are in sixteenths of a pixel, as the block writers send them, so 30000 is pixel 1875.
// The fields not named here stay zero.
MoVert at(float x, float y, float z, float s, float t, u8 alpha) {
    MoVert v{};
    v.screen = Point4d(x, y, z, 1.0f);
    v.S = s, v.T = t, v.alpha = alpha;
    return v;
}

// Runs one set of corners through five writers that share a signature and differ only in colour,
// depth offset, texturing and texture limits, then checks the two tighter or tinted writers and
// the shared headers.
TEST(SfxGrid, BlockWritersAndHeaders) {
    struct Case {
        const char* name;
        int (*write)(MoVert*, MoVert*, MoVert*, MoVert*, unsigned char*);
        u32 r, g, b, zAdd;
        bool textured;
        float sMax, tMax;
    } cases[] = {
        {"blur", drawBlurBlocktestQ, 128, 128, 128, 0, true, 2.0f, 2.0f},
        {"distort", drawDistortBlockQ, 128, 128, 128, 16, true, 2.0f, 2.0f},
        {"ripple", drawRippleBlockQ, 128, 128, 128, 0, true, 1.0f, 0.87f},
        {"flicker", drawFlickerBlockQ, 128, 128, 128, 16, false, 0, 0},
        {"overlay", drawOverlayBlockQ, 20, 128, 48, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        MoVert a = at(30000, 30000, 100, 0.1f, 0.2f, 10), b = at(30100, 30000, 100, 1.5f, 0.95f, 20);
        MoVert cc = at(30100, 30100, 100, 0.3f, 0.4f, 30), d = at(30000, 30100, 100, 0.5f, 0.6f, 40);
        // A textured block takes 15 quadwords. The sixteenth stays zero and is what stops strips
        // after the single block.
        alignas(16) u128 q[16] = {};
        ASSERT_EQ(c.write(&a, &b, &cc, &d, reinterpret_cast<unsigned char*>(q)), 1) << c.name;
        const u32 qwc = c.textured ? 14 : 10;
        EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, qwc, 0)) << c.name;
        // The upper half of the DMA tag carries VIF codes: nothing in the first word, and in the
        // second a DIRECT code passing the same number of quadwords on to the GIF. The two counts
        // must agree, or the transfer falls out of step.
        EXPECT_EQ(q[0].hi, u64{0x50000000u | qwc} << 32) << c.name;
        // The low 15 bits of the GIF tag count the loops, one register write for each quadword
        // after the tag, hence one less than the DMA count.
        EXPECT_EQ(q[1].lo & 0x7FFF, qwc - 1) << c.name;
        // The two PRIM values differ by 0x10, the texture mapping bit. Both are blended,
        // smooth-shaded triangle strips.
        EXPECT_EQ(q[2].lo, c.textured ? 0x5Cu : 0x4Cu) << c.name;
        const std::vector<Strip> s = strips(q, 0, c.textured ? 3 : 2);
        ASSERT_EQ(s.size(), 1u) << c.name;
        // a, b, d, c
        const u32 alphas[4] = {10, 20, 40, 30};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(s[0].alpha[k], alphas[k]) << c.name;
            EXPECT_EQ(s[0].z[k], 100 + c.zAdd) << c.name;
        }
        // The first vertex's colour comes right after PRIM, or one quadword later when ST precedes
        // it.
        const u128& colour = q[c.textured ? 4 : 3];
        EXPECT_EQ(colour.lo & 0xFFFFFF, c.r | c.g << 8 | c.b << 16) << c.name;
        if (c.textured) {
            // Vertex b has s 1.5 and t 0.95 to go past the ripple writer's limits of 1.0 and 0.87;
            // the other textured writers let both through unchanged.
            EXPECT_FLOAT_EQ(s[0].s[1], std::min(1.5f, c.sMax)) << c.name;
            EXPECT_FLOAT_EQ(s[0].t[1], std::min(0.95f, c.tMax)) << c.name;
            EXPECT_FLOAT_EQ(b.S, 1.5f);  // the vertex keeps its own values
        }
        // A vertex past the depth range or off the plane writes nothing.
        MoVert deep = at(30000, 30000, 16000001, 0, 0, 0), off = at(-1, 30000, 10, 0, 0, 0);
        // Cleared so that any write by a refused quad would show. One bad corner is enough to
        // refuse all four, tried once in the first position and once in the second.
        std::memset(q, 0, sizeof q);
        EXPECT_EQ(c.write(&deep, &b, &cc, &d, reinterpret_cast<unsigned char*>(q)), 0) << c.name;
        EXPECT_EQ(c.write(&a, &off, &cc, &d, reinterpret_cast<unsigned char*>(q)), 0) << c.name;
        EXPECT_EQ(q[0].lo, 0u) << c.name;
    }
    // The twist writer only takes the narrow window round the centre; the twirl is tinted orange.
    MoVert a = at(28000, 32000, 10, 0, 0, 1), b = at(32000, 32000, 10, 0, 0, 1);
    // Three corners repeat the same point because only the position test matters here. x 32000 is
    // 48 pixels from the centre at 32768 and passes, while 28000 is 298 pixels away and does not.
    alignas(16) u128 q[16] = {};
    EXPECT_EQ(drawTwistDistortBlockQ(&a, &b, &b, &b, 0, nullptr, 0.0f, reinterpret_cast<unsigned char*>(q)), 0);
    EXPECT_EQ(drawTwistDistortBlockQ(&b, &b, &b, &b, 0, nullptr, 0.0f, reinterpret_cast<unsigned char*>(q)), 1);
    // The very quad the twist writer refused is taken by the twirl writer, so the narrow window
    // belongs to the twist alone.
    EXPECT_EQ(drawTwirlBlockQ(&a, &b, &b, &b, nullptr, reinterpret_cast<unsigned char*>(q)), 1);
    EXPECT_EQ(q[4].lo & 0xFFFFFF, 128u | 64u << 8);
    // Headers and the end.
    alignas(16) u128 h[8] = {};
    // Returns the quadwords written, tag included, which is the offset where the first block goes.
    // The value 0x1234 is passed in to see that TEX0 is stored untouched.
    EXPECT_EQ(sfx_frameHeader(h, 0x1234), 6);
    EXPECT_EQ(h[0].lo, texgs::dmaTag(texgs::kTagCnt, 5, 0));
    EXPECT_EQ(h[2].lo, 0x1234u);
    EXPECT_EQ(h[3].hi, u64{texgs::kPabe});
    // As a GS blend, 0x44 mixes source over destination by the source alpha, unlike the additive
    // 0x48 of the heat pass.
    EXPECT_EQ(h[4].lo, 0x44u);
    // One in each of the two wrap fields, clamping both s and t at the texture's edge.
    EXPECT_EQ(h[5].lo, 5u);
    EXPECT_EQ(h[5].hi, u64{texgs::kClamp_1});
    // The short header carries a single register value, here a blend. It takes three quadwords,
    // the offset used below to read the flicker chains.
    EXPECT_EQ(sfx_washHeader(h, 0x49), 3);
    EXPECT_EQ(h[0].lo, texgs::dmaTag(texgs::kTagCnt, 2, 0));
    EXPECT_EQ(h[2].lo, 0x49u);
    EXPECT_EQ(sfx_endTag(h), 1);
    EXPECT_EQ(h[0].lo, texgs::dmaTag(texgs::kTagEnd, 0, 0));
    // A zero upper half means that no VIF code rides on the END tag.
    EXPECT_EQ(h[0].hi, 0u);
}

// The two page selectors give opposite pages for the same frame parity. On an odd frame
// kPageOddSecond names frameBufferPages and kPageEvenSecond displayPage; on an even frame they
// change places.
TEST(SfxGrid, FramePageByParity) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  gameFrame();
                  sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
                  ASSERT_NE(d, nullptr);
                  // If the two pages were the same, the parity checks below would pass whatever
                  // was chosen.
                  ASSERT_NE(d->frameBufferPages, d->displayPage);
                  const s32 saved = d->frame;
                  for (s32 f : {0, 1}) {
                      d->frame = f;
                      // A GS page is 32 blocks and TEX0 addresses blocks, hence the factor. The
                      // mask 0x3FFF used below keeps the 14 address bits.
                      const u32 odd = static_cast<u32>(f & 1 ? d->frameBufferPages : d->displayPage) * 32;
                      const u32 even = static_cast<u32>(f & 1 ? d->displayPage : d->frameBufferPages) * 32;
                      EXPECT_EQ(sfx_frameTex0(kPageOddSecond, 1) & 0x3FFF, odd) << f;
                      EXPECT_EQ(sfx_frameTex0(kPageEvenSecond, 1) & 0x3FFF, even) << f;
                  }
                  // The frame counter belongs to the engine's display environment, so it is put
                  // back before anything else reads it.
                  d->frame = saved;
                  const u64 w = sfx_frameTex0(kPageOddSecond, 1);
                  // TEX0 holds the buffer width in units of 64 pixels, so a 512-wide frame gives
                  // 8.
                  EXPECT_EQ((w >> 14) & 0x3F, static_cast<u64>(d->settings.width / 64));
                  EXPECT_EQ((w >> 20) & 0x3F, static_cast<u64>(d->settings.pixelFormat));
                  EXPECT_EQ((w >> 34) & 1, 1u);
              }),
              0);
}

// A frame wider than the 512-texel texture cannot be sampled, so the coordinate helper ends the
// run with a message. The run goes through engtest::run directly, because here a result other than
// zero is the expected one.
TEST(SfxGrid, AFrameWiderThan512Stops) {
    // Set up before the run so that it is already capturing when the message is printed.
    systest::TerminalCapture term;
    EXPECT_NE(engtest::run([] {
                  engtest::createFromDemoWad();
                  sysDisplayEnv::DisplayEnv()->settings.width = 640;
                  float u = 0, v = 0;
                  CalcDistortUVs(Vector3d(0, 0, 5), &u, &v);
              }),
              0);
    EXPECT_NE(term.text().find("ERROR in ScreenEffect::DrawBlur - texture must be as large as frame buffer"),
              std::string::npos)
        << term.text();
}

// A point straight ahead of the camera must land on the middle of the frame within one texel. The
// frame's size is divided by 512 because the texture is 512 texels each way even where the frame
// fills less of it.
TEST(SfxGrid, CentreOfTheScreenMapsToTheMiddleOfTheFrame) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  gameFrame();
                  float u = 0, v = 0;
                  CalcDistortUVs(Vector3d(0, 0, 5), &u, &v);
                  const float Wf = sfx_frameWidth(), Hf = sfx_frameHeight();
                  EXPECT_NEAR(u, 0.5f * Wf / 512.0f, 1.0f / 512.0f);
                  EXPECT_NEAR(v, 0.5f * Hf / 512.0f, 1.0f / 512.0f);
                  float u2 = 0, v2 = 0;
                  Point4d out;
                  // This variant is handed the reciprocals and the matrix that the plain helper
                  // finds for itself.
                  CalcLockUVs1_opt(Vector3d(0, 0, 5), &u2, &v2, 1.0f / 512.0f, 1.0f / 512.0f, Wf, Hf,
                                   &gRenderEnv->camera->worldToScreen, &out, 1.0f / (0.5f * Wf), 1.0f / (0.5f * Hf),
                                   1);
                  // Compared exactly, not within a tolerance: both routes have to give the same
                  // bits for the same point.
                  EXPECT_EQ(u2, u);
                  EXPECT_EQ(v2, v);
                  // Low on the screen v stops at 0.875.
                  CalcLockUVs1_opt(Vector3d(0, 50, 5), &u2, &v2, 1.0f / 512.0f, 1.0f / 512.0f, Wf, Hf,
                                   &gRenderEnv->camera->worldToScreen, &out, 1.0f / (0.5f * Wf), 1.0f / (0.5f * Hf),
                                   0);
                  EXPECT_LE(v2, 0.875f);
              }),
              0);
}

// ---- bird's-eye ----

TEST(SfxBirdEye, TextureContextAndTheFanFor640By448) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  ASSERT_NE(pBirdEyeImage, nullptr);
                  EXPECT_EQ(sfx.birdEyeActive, 0u);
                  u32 tag;
                  std::memcpy(&tag, BirdEye_textureContext, 4);
                  // The context is one GIF packet read as bytes: the low 15 bits of its tag count
                  // the register writes and bit 15 marks the end of the packet. Adding one for the
                  // tag gives its whole length in quadwords.
                  const u32 m = (tag & 0x7FFF) + 1;
                  EXPECT_TRUE(tag & 0x8000);
                  bool alpha = false, clamp = false;
                  for (u32 k = 1; k < m; k++) {
                      u128 q;
                      std::memcpy(&q, BirdEye_textureContext + 16 * k, 16);
                      // A later write to the same register replaces the result of an earlier one,
                      // as it would on the GS, so the flags describe the state left at the end of
                      // the packet.
                      if (q.hi == texgs::kAlpha_1) alpha = q.lo == 0x44;
                      if (q.hi == texgs::kClamp_1) clamp = q.lo == 5;
                  }
                  EXPECT_TRUE(alpha);
                  EXPECT_TRUE(clamp);
                  // A second preparation keeps the image.
                  texQV2Image2* first = pBirdEyeImage;
                  BirdEyeTexInit();
                  EXPECT_EQ(pBirdEyeImage, first);

                  // Word clear: nothing queued.
                  std::memset(BirdEyePacket, 0, sizeof BirdEyePacket);
                  // With birdEyeActive still 0 a whole effect frame must leave the cleared packet
                  // untouched.
                  effectFrame(sfx);
                  EXPECT_EQ(BirdEyePacket[0].lo, 0u);
                  sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
                  const s32 w = d->settings.width, h = d->settings.height;
                  // The fan is sized from these settings, so they are changed for the one draw and
                  // restored before any check can fail.
                  d->settings.width = 640;
                  d->settings.height = 448;
                  sfx.DrawBirdEye();
                  d->settings.width = w;
                  d->settings.height = h;
                  const u128* q = BirdEyePacket;
                  EXPECT_EQ((q[0].lo >> 28) & 7, u64{texgs::kTagRef});
                  EXPECT_EQ(q[0].lo & 0xFFFF, 6u);
                  // One GIF tag and ten vertices of three quadwords.
                  EXPECT_EQ(q[1].lo & 0xFFFF, 31u);
                  EXPECT_EQ(q[2].lo & 0x7FFF, 10u);
                  // The primitive sits inside the GIF tag here: a triangle fan, textured and
                  // blended.
                  EXPECT_EQ((q[2].lo >> 47) & 0x7FF, 0x55u);
                  // The centre comes first, then nine points round the rim, the last repeating the
                  // first so that the eight triangles close. The rim lies at 2048 plus or minus
                  // half the size: 2048 - 320 = 1728 across and 2048 - 224 = 1824 down.
                  const u32 xs[10] = {2048, 1728, 1728, 2048, 2368, 2368, 2368, 2048, 1728, 1728};
                  const u32 ys[10] = {2048, 2048, 1824, 1824, 1824, 2048, 2272, 2272, 2272, 2048};
                  for (int k = 0; k < 10; k++) {
                      const u128* v = q + 3 + 3 * k;
                      // Shifted by four because the GS takes positions with four fraction bits.
                      EXPECT_EQ(v[2].lo & 0xFFFF, xs[k] << 4) << k;
                      EXPECT_EQ((v[2].lo >> 32) & 0xFFFF, ys[k] << 4) << k;
                      // Two below the largest 24-bit depth. Under a greater-or-equal test that
                      // puts the overlay in front of practically anything drawn before it.
                      EXPECT_EQ((v[2].hi >> 4) & 0xFFFFFF, 16777214u) << k;
                      // The packed colour form spreads the channels over the quadword, one per 32
                      // bits, unlike the register form that alphaOf reads. The fourth value, alpha
                      // 32, is a quarter of full strength.
                      EXPECT_EQ(v[1].lo, u64{132} | u64{81} << 32) << k;
                      EXPECT_EQ(v[1].hi, u64{56} | u64{32} << 32) << k;
                  }
                  sfx.birdEyeActive = 1;
                  std::memset(BirdEyePacket, 0, sizeof BirdEyePacket);
                  effectFrame(sfx);
                  EXPECT_NE(BirdEyePacket[0].lo, 0u);
              }),
              0);
}

// ---- ripple ----

TEST(SfxRipple, FieldStepsAndTheEnvironmentRippleEnds) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  ASSERT_EQ(RipWidth, 32u);
                  ASSERT_NE(RipBuf0, nullptr);
                  sfx.createEnvRipple();
                  // The index of the middle row's middle column, where the stir puts its highest
                  // value.
                  const u32 c = RipSize / 2 + RipWidth / 2;
                  EXPECT_EQ(RipBuf0[c], 1024);
                  EXPECT_EQ(RipBuf0[c - RipWidth], 256);
                  RippleEffectUpdate();
                  // RipBuf0 names the newest field after a step, so callers read the result there
                  // and not in the other buffer.
                  EXPECT_EQ(RipBuf0[c], 240);
                  // Shifts toward minus infinity: a neighbour sum of -5 over 0 gives -1.
                  std::memset(RipBuf0, 0, 16384);
                  // A step draws on both buffers, so clearing only one would let the earlier
                  // ripple into the result.
                  std::memset(RipBuf1, 0, 16384);
                  // Row 2, column 2. The value is read back at row 1, column 1, so the step also
                  // takes in diagonal neighbours.
                  RipBuf0[2 * RipWidth + 2] = -5;
                  RippleEffectUpdate();
                  EXPECT_EQ(RipBuf0[RipWidth + 1], -1);

                  sfx.envRippleActive = 1;
                  sfx.envRipplePoint = Point4d(0.0f, -1.0f, 6.0f, 1.0f);
                  sfx.createEnvRipple();
                  int updates = 0;
                  // The limit of 40 keeps the test from hanging if the ripple never ends by
                  // itself.
                  while (sfx.envRippleActive && updates < 40) {
                      sfx.updateEnvRipple(&sfx.envRipplePoint);
                      updates++;
                  }
                  EXPECT_EQ(updates, 15);
                  // Pins what the whole run did to the field, which the count of updates alone
                  // would not show.
                  EXPECT_EQ(RipBuf0[RipWidth + 1], 20);
              }),
              0);
}

// Decodes a whole grid chain for a patch two units wide: the header, the cells, the bounds of
// their positions and the closing tag.
TEST(SfxRipple, GridStripsSampleTheFrameAtTheFlatPosition) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  sfx.createEnvRipple();
                  Point4d corner(-1.0f, -1.0f, 5.0f, 1.0f);
                  std::memset(RipGridPacket, 0, sizeof RipGridPacket);
                  updateRipGridQ(&corner, 2.0f, 0.0f);
                  const u128* q = RipGridPacket;
                  EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, 4, 0));
                  EXPECT_EQ(q[4].lo, 0x44u);
                  EXPECT_EQ((q[2].lo >> 34) & 1, 1u);
                  const std::vector<Strip> s = strips(q, 5);
                  ASSERT_FALSE(s.empty());
                  // Sixteen vertices each way make at most 15 by 15 cells; a cell that the block
                  // writer refuses is missing from the chain.
                  EXPECT_LE(s.size(), 225u);
                  for (const Strip& st : s)
                      for (int k = 0; k < 4; k++) {
                          // Half of full strength, so the copy and the frame beneath it count
                          // equally.
                          EXPECT_EQ(st.alpha[k], 0x40u);
                          // 28672 and 36864 are 256 pixels to either side of the centre at 2048;
                          // the y limits below are 122 pixels above and below it.
                          EXPECT_GE(st.x[k], 28672u);
                          EXPECT_LE(st.x[k], 36864u);
                          EXPECT_GE(st.y[k], 30816u);
                          EXPECT_LE(st.y[k], 34720u);
                      }
                  EXPECT_EQ(q[5].lo & 0xFFFF, 14u);
                  EXPECT_EQ(q[7].lo, 0x14u);
                  // The strip ends with the END tag.
                  const u128& end = q[5 + 15 * s.size()];
                  // Each block takes 15 quadwords with its tag, so the END must follow directly
                  // after the last cell counted.
                  EXPECT_EQ(end.lo, texgs::dmaTag(texgs::kTagEnd, 0, 0));
              }),
              0);
}

// ---- sampling the frame ----

// Bands 8 rows tall, dark and light (neither black: a black texel of the
// 24-bit frame reads with alpha 0).
constexpr u32 kDarkBand = 0x202020, kLightBand = 0xE0E0E0;
// Rows 0 to 7 are dark, 8 to 15 light, and so on; a fractional row counts as the row it falls in,
// so 12.5 is light.
bool lightBandAt(float row) { return (static_cast<int>(row) / 8) & 1; }
// Writes straight into GS memory, without any chain. The block is the page's base address and fbw
// its width in units of 64 pixels.
void stripeFrame(u32 block, u32 fbw) {
    for (u32 y = 0; y < 512; y++)
        for (u32 x = 0; x < 512; x++) host::gsWritePixel(host::kPsmCt24, block, fbw, x, y, lightBandAt(y) ? kLightBand : kDarkBand);
}

// The grid's near corner: a ceiling above the camera, nearer rows higher on
// the screen and drawn first, so the raised copy of a row never lands where a
// later row reads.
const Point4d kGridCorner(-1.0f, 1.5f, 3.0f, 1.0f);
// A patch of two units divided in sixteen; the sixteen rows of vertices span only fifteen of these
// steps.
constexpr float kGridStep = 2.0f / 16.0f;

// One frame of the ripple grid over the striped frame, the field raised by
// `field` everywhere: the page the grid samples (which its parity names), and
// that page's pixels after the frame's end.
struct GridShot {
    // Both are block addresses, the form TEX0 uses, so they can be compared directly.
    u32 sampled = 0, drawn = 0;
    std::vector<u32> pixels;
};
// One frame over the striped frames: `queue` queues the effect's chains and
// gives the page they read (the TEX0 of its parity).
GridShot overStripes(const std::function<u64()>& queue) {
    GridShot shot;
    engBeginFrame();
    // Read after engBeginFrame, which settles the page this frame draws to. The register gives
    // that page in its low nine bits and the width in bits 16 to 21.
    const u64 frame = host::gsRegister(host::kGsFrame_1);
    const u32 fbw = static_cast<u32>((frame >> 16) & 0x3F);
    shot.drawn = static_cast<u32>(frame & 0x1FF) * 32;
    // Both pages striped: the one being drawn and the one finished before it.
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    for (s32 page : {d->displayPage, d->frameBufferPages}) stripeFrame(static_cast<u32>(page) * 32, fbw);
    // The callback runs between the beginning and the end of the frame, after the stripes are in
    // place, and engEndFrame comes before the pixels are read back.
    shot.sampled = static_cast<u32>(queue() & 0x3FFF);
    engEndFrame();
    shot.pixels.resize(512 * 512);
    for (u32 y = 0; y < 512; y++) host::gsReadRow(host::kPsmCt24, shot.drawn, fbw, 0, y, 512, &shot.pixels[y * 512]);
    return shot;
}

// The same shot through the reference rasteriser, the fast one and the fast one on four threads.
std::vector<GridShot> threeWays(const std::function<u64()>& queue) {
    // Results come in a fixed order: reference, fast, four threads. The rasteriser settings are
    // global, and the helper leaves the fast path on with one thread.
    std::vector<GridShot> shots;
    host::gsSetFastPath(false);
    shots.push_back(overStripes(queue));
    host::gsSetFastPath(true);
    shots.push_back(overStripes(queue));
    host::gsSetThreads(4);
    shots.push_back(overStripes(queue));
    host::gsSetThreads(1);
    return shots;
}

GridShot ripGridOverStripes(s32 field) {
    return overStripes([field] {
        // Filled inside the callback, after the frame has begun, so nothing steps the flat field
        // before the grid reads it.
        for (u32 i = 0; i < RipWidth * RipHeight; i++) RipBuf0[i] = field;
        Point4d corner = kGridCorner;
        updateRipGridQ(&corner, 16.0f * kGridStep, 0.0f);
        return sfx_frameTex0(kPageEvenSecond, 1);
    });
}

// The frame row (GS screen y less the frame's top) where the camera sees a world point.
float frameRow(const Point4d& p) {
    // Points are rows multiplied from the left, and dividing by w gives pixels on the GS plane.
    // The frame is centred on 2048, so with 448 rows its top is 1824 and a y of 1924 is row 100.
    const Point4d s = p * gRenderEnv->camera->worldToScreen;
    return s.y / s.w - (2048.0f - sfx_frameHeight() / 2);
}

// The ripple grid lifts its vertices by the field (1/64 unit a step) but
// samples the frame where the flat grid lies: down the middle column the
// stripes come back higher up the screen by the lift's rows, read from the
// page being drawn (the grid's parity), the same through the reference
// rasteriser, the fast one and the fast one on four threads.
TEST(SfxRipple, GridCopiesTheStripedFrameRaisedByTheLift) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  sfx.createEnvRipple();
                  constexpr s32 kField = 8;  // an eighth of a unit
                  // A field of 8 at 64 steps to the unit raises the grid by 0.125.
                  const float lift = static_cast<float>(kField) / 64.0f;
                  host::gsSetFastPath(false);
                  const GridShot reference = ripGridOverStripes(kField);
                  host::gsSetFastPath(true);
                  const GridShot fast = ripGridOverStripes(kField);
                  host::gsSetThreads(4);
                  const GridShot threaded = ripGridOverStripes(kField);
                  host::gsSetThreads(1);
                  // This grid reads the very page it draws to, the opposite of the heat pass and
                  // the distort sprite.
                  for (const GridShot* g : {&reference, &fast, &threaded}) EXPECT_EQ(g->sampled, g->drawn);
                  EXPECT_NE(reference.drawn, fast.drawn) << "two frames, two pages";
                  // The shots were drawn to different pages, so equal pixels also show that the
                  // picture does not depend on the page.
                  EXPECT_TRUE(reference.pixels == fast.pixels) << "fast against reference";
                  EXPECT_TRUE(fast.pixels == threaded.pixels) << "four threads against one";

                  // The middle column (world x 0), between the grid's nearest and farthest rows.
                  const float y0 = kGridCorner.y, nearest = kGridCorner.z, farthest = nearest + 15.0f * kGridStep;
                  const float top = frameRow(Point4d(0.0f, y0 + lift, nearest, 1.0f));
                  const float bottom = frameRow(Point4d(0.0f, y0 + lift, farthest, 1.0f));
                  // Makes sure the patch covers enough rows for the loop below, which skips a
                  // margin at both ends, to run at all.
                  ASSERT_LT(top + 4.0f, bottom);
                  int checked = 0, wrong = 0, shifted = 0;
                  for (int y = static_cast<int>(top) + 2; y < static_cast<int>(bottom) - 1; y++) {
                      // The depth whose lifted point lands on this row, and where its flat point lies.
                      float nearZ = nearest, farZ = farthest;
                      // Halves the depth range until the lifted point meets the centre of row y.
                      // Nearer points lie higher on the screen, so a midpoint above the row means
                      // that the answer is farther and nearZ moves up to it.
                      for (int k = 0; k < 40; k++) {
                          const float z = (nearZ + farZ) / 2;
                          (frameRow(Point4d(0.0f, y0 + lift, z, 1.0f)) < static_cast<float>(y) + 0.5f ? nearZ : farZ) = z;
                      }
                      // The same depth without the lift is where the grid took its texture
                      // coordinate.
                      const float source = frameRow(Point4d(0.0f, y0, nearZ, 1.0f));
                      // The distance from the top of the source's band: for a source row of 43.2
                      // it is 3.2. Only 1.5 to 6.5 is kept, where filtering cannot mix in the
                      // other shade.
                      const float edge = source - 8.0f * static_cast<float>(static_cast<int>(source / 8.0f));
                      if (edge < 1.5f || edge > 6.5f) continue;  // bilinear reads near a band's edge
                      if (source - static_cast<float>(y) > 3.0f) shifted++;
                      // Half the sample over half the band beneath: the sample is twice the pixel less the band.
                      const u32 px = reference.pixels[static_cast<u32>(y) * 512 + 256] & 0xFF;
                      const u32 under = (lightBandAt(static_cast<float>(y)) ? kLightBand : kDarkBand) & 0xFF;
                      // Undoes the half blend. A light sample of 224 over a dark 32 gives a pixel
                      // of 128, and 2 * 128 - 32 is 224 again, so the comparison with 128 tells
                      // the shade that was read.
                      const int sample = 2 * static_cast<int>(px) - static_cast<int>(under);
                      checked++;
                      if ((sample > 128) != lightBandAt(source)) wrong++;
                  }
                  // Without a minimum number of rows, zero wrong ones could simply mean that
                  // nothing was compared.
                  EXPECT_GE(checked, 10);
                  EXPECT_EQ(wrong, 0) << "of " << checked;
                  EXPECT_GE(shifted, checked / 2) << "the lift moves the picture by rows, not in place";
              }),
              0);
}

// The heat pass (a curtain across the view) and a distort sprite read the
// page their parity names (on this frame the one finished before, not the
// one being drawn) with their texture coordinates moved off the pixels they
// cover: a dark band's pixel takes a light band's copy only where the read
// lands in the next band (the distort blends the copy over the frame; the
// heat pass adds it, a copy of a dark band raising the pixel a little). The
// same through the reference rasteriser, the fast one and the fast one on
// four threads.
TEST(SfxGrid, HeatPassAndDistortSpriteCopyTheStripesMoved) {
    struct Case {
        bool heat;
        int ownBandRise;  // the most a dark pixel rises over a copy of a dark band
    } const cases[] = {{true, 64}, {false, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                      gameFrame();
                      BeamPlayer p(kBeamFoot, 3.0f, 1.0f);
                      // The callback runs once for each rasteriser, and the distort update empties
                      // its list, so every frame has to insert the sprite again.
                      const std::vector<GridShot> shots = threeWays([&] {
                          if (c.heat) {
                              sfx.RenderLockBeamHeat(1.5707964f, 0, 120.0f, 0);
                          } else {
                              Point4d at(0.0f, 0.0f, 3.0f, 1.0f);
                              sfx.InsertDistortSprites(&at, 2.0f, 2.0f);
                              sfx.UpdateDistortSprites();
                          }
                          // Only the address bits are used by the shot, so the second argument has
                          // no effect here.
                          return sfx_frameTex0(kPageOddSecond, 0);
                      });
                      for (const GridShot& g : shots) EXPECT_NE(g.sampled, g.drawn) << c.heat;
                      EXPECT_TRUE(shots[0].pixels == shots[1].pixels) << c.heat << ": fast against reference";
                      EXPECT_TRUE(shots[1].pixels == shots[2].pixels) << c.heat << ": four threads against one";
                      int touched = 0, fromLight = 0;
                      for (u32 y = 0; y < 512; y++)
                          for (u32 x = 0; x < 512; x++) {
                              // The bands are grey, so one channel is enough to tell them apart.
                              const int px = static_cast<int>(shots[0].pixels[y * 512 + x] & 0xFF);
                              const bool light = lightBandAt(static_cast<float>(y));
                              const int under = static_cast<int>((light ? kLightBand : kDarkBand) & 0xFF);
                              if (px != under) touched++;
                              // A dark pixel is 32, so the heat case needs more than 32 + 64 + 8 =
                              // 104 and the distort case more than 40 before it counts as a copy
                              // of a light band.
                              if (!light && px > under + c.ownBandRise + 8) fromLight++;
                          }
                      EXPECT_GT(touched, 200) << c.heat;
                      EXPECT_GT(fromLight, 20) << c.heat << ": copies from the next band";
                  }),
                  0);
    }
}

// The running beam's depth goes out sixteen times the paused one's, on XYZ2
// (32 bits, saturated to the 16-bit depth buffer's 0xFFFF: 81916 passes
// against 0xFFFF): against a depth buffer filled with one value and the
// engine's greater-or-equal test, the curtain's cells pass or fail as a whole.
TEST(SfxLockBeam, WhichCellsPassTheDepthTest) {
    // A cell passes when its depth is at least the buffer's: 61436 beats 0x8000 and the paused
    // 3839 does not. At distance 3 the running 81916 is cut to 0xFFFF and just equals the fill,
    // while 61436 stays below it.
    struct Case {
        float distance;  // of the player's feet ahead of the camera
        bool paused;
        u32 depth;  // the value filling the depth buffer
        u32 z;      // the curtain's Z as sent (one value: it stands across the view)
        bool drawn;
    } const cases[] = {{4.0f, false, 0x8000, 61436, true}, {4.0f, true, 0x8000, 3839, false},
                       {4.0f, true, 0, 3839, true},          {4.0f, false, 0xFFFF, 61436, false},
                       {3.0f, false, 0xFFFF, 81916, true},   {3.0f, true, 0xFFFF, 5119, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                      gameFrame();
                      BeamPlayer p(Point4d(0.0f, -1.5f, c.distance, 1.0f), 3.0f, 1.0f);
                      // Started at opposite extremes so that the first vertex sets both. If no
                      // strip were written they would stay there and fail the checks below.
                      u32 zMin = 0xFFFFFFFF, zMax = 0;
                      const GridShot g = overStripes([&] {
                          const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                          const u32 zbp = static_cast<u32>(d->depthBufferPage) * 32;
                          // The depth buffer is filled before the draw is queued, at a width of 8
                          // units of 64, which is 512 pixels.
                          for (u32 y = 0; y < 512; y++)
                              for (u32 x = 0; x < 512; x++) host::gsWritePixel(host::kPsmZ16S, zbp, 8, x, y, c.depth);
                          sfx.RenderLockBeamHeat(1.5707964f, 0, 120.0f, c.paused ? 1 : 0);
                          for (const Strip& st : strips(LBeamPacket[0], 5))
                              for (u32 z : st.z) zMin = std::min(zMin, z), zMax = std::max(zMax, z);
                          return sfx_frameTex0(kPageOddSecond, 0);
                      });
                      EXPECT_EQ(zMin, c.z) << c.distance << " " << c.paused;
                      EXPECT_EQ(zMax, c.z) << c.distance << " " << c.paused;
                      int touched = 0;
                      for (u32 y = 0; y < 512; y++)
                          for (u32 x = 0; x < 512; x++)
                              touched += (g.pixels[y * 512 + x] & 0xFF) !=
                                         ((lightBandAt(static_cast<float>(y)) ? kLightBand : kDarkBand) & 0xFF);
                      // The curtain has a single depth, so the exact number of changed pixels does
                      // not matter, only whether there are any.
                      EXPECT_EQ(touched > 0, c.drawn) << c.paused << " " << c.depth << ": " << touched;
                  }),
                  0);
    }
}

TEST(SfxRippleSprite, FieldValueMovesTheVertexAndInsertionStirs) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  std::memset(RipBuf0, 0, 16384);
                  // Well off the camera's axis on purpose, to show that the sprite's x and y do
                  // not shift where it is drawn.
                  Point4d p(3.0f, 2.0f, 6.0f, 1.0f);
                  UpdateRippleSpriteQ(&p, 2.0f, 2.0f, 0.5f, 0);
                  // Entry 17 of the 16 by 16 grid is row 1, column 1, the first vertex inside the
                  // rim, so the field can move it.
                  const float x0 = MoGrid3[17].screen.x, y0 = MoGrid3[17].screen.y;
                  // Drawn round the middle of the screen whatever x and y.
                  EXPECT_NEAR(MoGrid3[0].screen.x + MoGrid3[255].screen.x, 2 * 32768.0f, 32.0f);
                  for (u32 i = 0; i < RipSize; i++) RipBuf0[i] = 64;
                  UpdateRippleSpriteQ(&p, 2.0f, 2.0f, 0.5f, 0);
                  // Compared after conversion to integers, as positions are sent; 54 sixteenths is
                  // 3.375 pixels, the same in x and y.
                  EXPECT_EQ(mathFloatToInt(MoGrid3[17].screen.x) - mathFloatToInt(x0), 54);
                  EXPECT_EQ(mathFloatToInt(MoGrid3[17].screen.y) - mathFloatToInt(y0), 54);

                  std::memset(RipBuf0, 0, 16384);
                  sfx.rippleCount = 0;
                  sfx.InsertRippleSprites(&p, 2.0f, 2.0f, 0.5f);
                  const u32 c = RipSize / 2 + RipWidth / 2;
                  // The insertion itself writes into the field, so the sprite has something to
                  // show on its first frame.
                  EXPECT_EQ(RipBuf0[c], -256);
                  EXPECT_EQ(RipBuf0[c + 1], -128);
                  EXPECT_EQ(RipBuf0[c + 7], -256);
                  // Together with the one above this makes five for a list of four. The oldest,
                  // 2.0 wide, is dropped, so the front entry is the 1.0 wide one inserted first in
                  // this loop.
                  for (int i = 0; i < 4; i++) sfx.InsertRippleSprites(&p, 1.0f + i, 2.0f, 0.5f);
                  EXPECT_EQ(sfx.rippleCount, 4u);
                  EXPECT_EQ(sfx.rippleSprites[0].width, 1.0f);
                  sfx.UpdateRippleSprites();
                  EXPECT_EQ(sfx.rippleCount, 0u);
                  // The update empties the list but keeps the number it drew in a second counter.
                  EXPECT_EQ(sfx.paNumRippleSprites, 4u);
              }),
              0);
}

// ---- motion blur ----

u32 peakAlpha(const u128* chain) {
    // The blur chain starts with the six-quadword frame header, hence the offset. A cleared chain
    // gives 0.
    u32 peak = 0;
    for (const Strip& s : strips(chain, 6))
        for (u32 a : s.alpha) peak = std::max(peak, a);
    return peak;
}

// The first half repeats a request on consecutive frames, then leaves it out once; the second half
// overfills the list of eight.
TEST(SfxMoBlur, FullWhileAskedRavenOnlyOnItsFramesNinthDropsTheFirst) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  Point4d p(0.0f, 0.0f, 6.0f, 1.0f);
                  for (int f = 0; f < 3; f++) {
                      // Cleared on each pass, so the peak must come from this frame's draw.
                      std::memset(MoBlurPacket, 0, sizeof MoBlurPacket);
                      sfx.InsertMoBlurSprites(&p, 3.5f, 2.5f, 1, 0.0f);
                      // Advanced by hand, because the test calls the blur update directly and not
                      // through a whole effect frame.
                      SFX_frame_count++;
                      sfx.UpdateMoBlurSprites();
                      EXPECT_EQ(peakAlpha(MoBlurPacket[0]), 106u) << f;
                  }
                  std::memset(MoBlurPacket, 0, sizeof MoBlurPacket);
                  SFX_frame_count++;
                  sfx.UpdateMoBlurSprites();
                  EXPECT_EQ(MoBlurPacket[0][0].lo, 0u);  // fade time 0: gone when not asked

                  for (int i = 0; i < 9; i++) sfx.InsertMoBlurSprites(&p, 1.0f + static_cast<float>(i), 2.5f, 1, 0.0f);
                  EXPECT_EQ(sfx.moBlurCount, 8u);
                  // Widths 1 to 9 went in. The first was dropped and the rest moved down, keeping
                  // their order.
                  EXPECT_EQ(sfx.moBlurSprites[0].width, 2.0f);
                  EXPECT_EQ(sfx.moBlurSprites[7].width, 9.0f);
              }),
              0);
}

// ---- distort ----

TEST(SfxDistort, MaskAndStepRules) {
    // The phase moves by four times the step that came in, even on a redraw: 10 + 4 * 2 = 18, and
    // a step of 0 leaves it at 10. The test is a bitwise AND, not a remainder, so mask 3 redraws
    // on frame 4 but not on frame 2.
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  gameFrame();
                  // A redraw comes on frames whose counter AND mask is 0; otherwise mask and step stay.
                  struct Case {
                      u8 mask, step;
                      u32 frame;
                      u8 phaseAfter;
                      bool kept;
                  } cases[] = {{4, 2, 3, 18, false}, {4, 2, 4, 18, true}, {1, 0, 2, 10, false}, {1, 0, 3, 10, true},
                               {3, 1, 4, 14, false}, {3, 1, 5, 14, true}, {3, 2, 2, 18, true}};
                  Point4d p(0.0f, 0.0f, 6.0f, 1.0f);
                  const u32 saved = SFX_frame_count;
                  for (const Case& c : cases) {
                      u8 mask = c.mask, step = c.step, phase = 10;
                      SFX_frame_count = c.frame;
                      // Mask, step and phase are passed by address and updated in place. The chain
                      // starts at entry 1 because entry 0 is kept for the leading tag.
                      const u32 used = UpdateDistortSpriteQ(&p, 2.0f, 4.0f, &mask, &step, &phase, 0, DistortPacket + 1);
                      EXPECT_EQ(phase, c.phaseAfter) << int(c.mask) << " " << c.frame;
                      // A six-quadword header and sixteen blocks of fifteen: 246, the stride
                      // between sprites in the shared chain.
                      EXPECT_EQ(used, 6u + 16u * 15u);
                      // Nothing is asserted about a change otherwise, since a redraw may happen to
                      // pick the same values again.
                      if (c.kept) {
                          EXPECT_EQ(mask, c.mask) << c.frame;
                          EXPECT_EQ(step, c.step) << c.frame;
                      }
                      EXPECT_GE(mask, 1);
                      EXPECT_LE(mask, 4);
                      EXPECT_LE(step, 2);
                  }
                  SFX_frame_count = saved;
              }),
              0);
}

TEST(SfxDistort, ThirteenInsertionsDropTheFirstAndPauseFreezesThePhase) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  for (int i = 0; i < 13; i++) {
                      Point4d p(0.1f * static_cast<float>(i), 0.0f, 6.0f, 1.0f);
                      sfx.InsertDistortSprites(&p, 2.0f, 4.0f);
                  }
                  EXPECT_EQ(sfx.distortCount, 12u);
                  // The x positions run from 0.0 to 1.2, so 0.1 at the front shows that the oldest
                  // was the one dropped.
                  EXPECT_FLOAT_EQ(sfx.distortSprites[0].position.x, 0.1f);
                  // Known values, so that frame 1 AND mask 4 is 0 and the update makes a redraw.
                  // Phase and step are therefore recorded only after it.
                  for (sfxDistortSprite& d : sfx.distortSprites) d.step = 2, d.mask = 4;
                  SFX_frame_count = 1;
                  sfx.UpdateDistortSprites();
                  EXPECT_EQ(sfx.paNumDistortSprites, 12u);
                  // Only the count is reset; the records stay in place, and the checks below read
                  // entry 3 from them.
                  EXPECT_EQ(sfx.distortCount, 0u);
                  const u8 phase = sfx.distortSprites[3].phase, step = sfx.distortSprites[3].step;
                  // On frame 4 a normal update would redraw for masks 1 to 3 and, with a non-zero
                  // step, move the phase; the paused draw must do neither.
                  SFX_frame_count = 4;
                  sfx.PauseDistortSprites();
                  EXPECT_EQ(sfx.distortSprites[3].phase, phase);
                  EXPECT_EQ(sfx.distortSprites[3].step, step);
                  // One chain: the CNT of no quadwords, twelve sprites, the END.
                  EXPECT_EQ(DistortPacket[0].lo, texgs::dmaTag(texgs::kTagCnt, 0, 0));
                  EXPECT_EQ(DistortPacket[1 + 12 * 246].lo, texgs::dmaTag(texgs::kTagEnd, 0, 0));
              }),
              0);
}

// ---- flicker and twirl ----

TEST(SfxFlicker, AlphaAtMost60NoneFarAwayDuplicatesRefused) {
    // The player stands where the near sprite is and the far one is 54 units away. Slot 0 of the
    // packets belongs to the near sprite and slot 1 to the far one.
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  BeamPlayer p(Point4d(0.0f, 0.0f, 6.0f, 1.0f), 1.0f, 1.0f);
                  Point4d near(0.0f, 0.0f, 6.0f, 1.0f), far(0.0f, 0.0f, 60.0f, 1.0f);
                  sfx.InsertFlickerSprites(&near, 2.0f, 2.0f, 128.0f, 4);
                  sfx.InsertFlickerSprites(&near, 2.0f, 2.0f, 128.0f, 4);
                  EXPECT_EQ(sfx.flickerCount, 1u);
                  // Differs from the first position only in w, which is enough for it not to count
                  // as a duplicate.
                  Point4d nearW(0.0f, 0.0f, 6.0f, 2.0f);
                  sfx.InsertFlickerSprites(&nearW, 2.0f, 2.0f, 128.0f, 4);
                  EXPECT_EQ(sfx.flickerCount, 2u);
                  // Takes the extra near sprite off again, so that the far one goes into slot 1.
                  sfx.flickerCount = 1;
                  sfx.InsertFlickerSprites(&far, 2.0f, 2.0f, 128.0f, 4);
                  u32 peakNear = 0, peakFar = 0;
                  // The alpha flickers, so the peaks are gathered over 60 updates rather than
                  // judged from one.
                  for (int f = 0; f < 60; f++) {
                      sfx.UpdateFlickerSprites();
                      // The chain has the three-quadword header and untextured vertices of two
                      // quadwords.
                      for (const Strip& s : strips(FlickPacket[0], 3, 2))
                          for (u32 a : s.alpha) peakNear = std::max(peakNear, a);
                      for (const Strip& s : strips(FlickPacket[1], 3, 2))
                          for (u32 a : s.alpha) peakFar = std::max(peakFar, a);
                  }
                  EXPECT_GT(peakNear, 0u);
                  EXPECT_LE(peakNear, 60u);
                  EXPECT_EQ(peakFar, 0u);
                  // As a GS blend, 0x49 adds the frame's own colour scaled by alpha to itself, so
                  // the sprite brightens what is there and needs no texture.
                  EXPECT_EQ(FlickPacket[0][2].lo, 0x49u);
                  EXPECT_GE(sfx.flickerSprites[0].period, 4u);
                  EXPECT_LE(sfx.flickerSprites[0].period, 30u);
              }),
              0);
}

TEST(SfxTwirl, MineBabyRecordDrawsARingFadingAtItsEdge) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  gameFrame();
                  Point4d p(0.0f, 0.0f, 8.0f, 1.0f);
                  sfx.InsertMBabySprite(&p, 0, 0, 0);
                  // The twist counter is global and may have any value by now, so the step of 1.0
                  // is measured from here.
                  const float inc = TwistTabInc;
                  std::memset(TwirlPacket, 0, sizeof TwirlPacket);
                  sfx.UpdateMBabySprites();
                  // As with the other sprite lists, drawing uses up the request, and a sprite that
                  // should stay has to be inserted again.
                  EXPECT_EQ(sfx.mbabyCount, 0u);
                  EXPECT_FLOAT_EQ(TwistTabInc, inc + 1.0f);
                  const std::vector<Strip> s = strips(TwirlPacket[0], 6);
                  ASSERT_EQ(s.size(), 64u);
                  // Ring 4 (the last cells' second and third vertices) has alpha 0; the inner rings 40.
                  EXPECT_EQ(s[0].alpha[0], 40u);
                  EXPECT_EQ(s[63].alpha[1], 0u);  // a, b, d, c: b and c lie on ring 4
                  EXPECT_EQ(s[63].alpha[3], 0u);
                  EXPECT_EQ(s[63].alpha[2], 40u);
                  // The first block's colour: six quadwords of header, then tag, GIF tag, PRIM and
                  // ST before it.
                  EXPECT_EQ(TwirlPacket[0][6 + 4].lo & 0xFFFFFF, 128u | 64u << 8);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
