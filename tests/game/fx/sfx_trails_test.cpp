// Ribbon trails, lightning branches and morph lines on the rig's fixed
// camera: the fx28 slot and the Partikle alpha ramp word for word with its
// strip over a grey frame, the fx27 bank closing dropped segments up, the
// fx23 bolt and glow quads, the branch counts and mirror rule, the morph
// line helix and its steps, the end-of-level wave table.
#include "fx/sfx_trails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "host/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

constexpr u32 kGrey = 0x404040;

float floatOf(u64 bits) {
    const u32 b = static_cast<u32>(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

struct Shot {
    std::vector<u32> px;
    u32 width = 0;
    float ox = 0, oy = 0;
    u32 at(const Point4d& p) const {
        const Point4d s = p * tRenderEnv::pTheRenderEnv->camera->worldToScreen;
        const u32 x = static_cast<u32>(s.x / s.w - ox), y = static_cast<u32>(s.y / s.w - oy);
        return px[y * width + x] & 0xFFFFFF;
    }
};

// `draw` inside a frame over a grey frame with its depth at 0; the frame's pixels.
template <class Draw>
Shot overGrey(Draw draw) {
    engBeginFrame();
    const u64 frame = host::gsRegister(host::kGsFrame_1), zbuf = host::gsRegister(host::kGsZbuf_1);
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u32 fb = static_cast<u32>(frame & 0x1FF) * 32, fbw = static_cast<u32>((frame >> 16) & 0x3F);
    const u32 zb = static_cast<u32>(zbuf & 0x1FF) * 32, zpsm = 0x30 | static_cast<u32>((zbuf >> 24) & 0xF);
    const u32 w = static_cast<u32>(d->settings.viewWidth), h = static_cast<u32>(d->settings.viewHeight);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            host::gsWritePixel(host::kPsmCt24, fb, fbw, x, y, kGrey);
            host::gsWritePixel(zpsm, zb, fbw, x, y, 0);
        }
    draw();
    engWaitD1();
    Shot s;
    s.width = w;
    s.ox = static_cast<float>(offset & 0xFFFF) / 16.0f;
    s.oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    s.px.resize(w * h);
    for (u32 y = 0; y < h; y++) host::gsReadRow(host::kPsmCt24, fb, fbw, 0, y, w, &s.px[y * w]);
    engEndFrame();
    return s;
}

TEST(SfxTrails, PartikleRampsItsAlphasAndItsSlotDrawsTheColouredStrip) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  Partikle p{};
                  p.count = 4;
                  for (u32 i = 0; i < 4; i++) {
                      p.points[i] = Point4d(-0.3f + 0.2f * static_cast<float>(i), 0.0f, 4.0f, 1.0f);
                      p.colours[i] = 0x00002060u | 0x33000000u;
                  }
                  FX28PacketIdx = 5;
                  const Shot shot = overGrey([&] { p.drawTrails(); });
                  const u32 alphas[4] = {10, 14, 18, 22};
                  for (u32 i = 0; i < 4; i++) EXPECT_EQ(p.colours[i], 0x00002060u | alphas[i] << 24) << i;
                  EXPECT_EQ(FX28PacketIdx, 6u);
                  const u128* q = FX28Packet + 5 * kFx28SlotQwords;
                  EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, 2, 0));
                  EXPECT_EQ(q[0].hi, u64{0x50000002} << 32);
                  EXPECT_EQ(q[1].lo, texgs::gifTag(1, true, false, 0, texgs::kFlgPacked, 1));
                  EXPECT_EQ(q[2].lo, 0x48u);
                  EXPECT_EQ(q[2].hi, u64{texgs::kAlpha_1});
                  // Three segments of 15 quadwords, then the end tag.
                  const u128* seg = q + 3;
                  EXPECT_EQ(seg[0].lo, texgs::dmaTag(texgs::kTagCnt, 14, 0));
                  EXPECT_EQ(seg[0].hi, u64{0x5000000E} << 32);
                  EXPECT_EQ(seg[1].lo, 0x100000000000800Dull);
                  EXPECT_EQ(seg[1].hi, u64{0xE});
                  EXPECT_EQ(seg[2].lo, u64{4 + 0x40 + 8});  // Gouraud, untextured
                  // Corner a of the first segment: point 0, t 0, alpha 10.
                  const Point4d s0 = p.points[0] * tRenderEnv::pTheRenderEnv->camera->worldToScreen;
                  EXPECT_EQ(seg[3].lo, texgs::floatBits(0.0f) | texgs::floatBits(0.0f) << 32);
                  EXPECT_EQ(seg[4].lo, u64{0x60} | u64{0x20} << 8 | u64{10} << 24 | texgs::floatBits(1.0f) << 32);
                  EXPECT_EQ(seg[5].lo & 0xFFFF, static_cast<u64>(static_cast<u32>(16.0f * s0.x / s0.w)));
                  EXPECT_EQ((seg[5].lo >> 32) & 0xFFFFFF, static_cast<u64>(static_cast<u32>(s0.z / s0.w)));
                  EXPECT_EQ(seg[5].hi, u64{0x04});
                  // Corner c: point 1, t 1/4, alpha 14.
                  EXPECT_FLOAT_EQ(floatOf(seg[9].lo >> 32), 0.25f);
                  EXPECT_EQ((seg[10].lo >> 24) & 0xFF, 14u);
                  EXPECT_EQ((q[3 + 3 * 15].lo >> 28) & 7, u64{texgs::kTagEnd});
                  // Added over the grey: more red and green along the trail, the grey beside it.
                  const u32 on = shot.at(Point4d(0.0f, 0.0f, 4.0f, 1.0f));
                  EXPECT_GT(on & 0xFF, 0x40u) << std::hex << on;
                  EXPECT_GT((on >> 8) & 0xFF, 0x40u) << std::hex << on;
                  EXPECT_EQ(on >> 16, 0x40u) << std::hex << on;
                  EXPECT_EQ(shot.at(Point4d(0.0f, 0.6f, 4.0f, 1.0f)), kGrey);
                  // A full frame of slots draws no more.
                  FX28PacketIdx = kFx28Slots;
                  p.drawTrails();
                  EXPECT_EQ(FX28PacketIdx, u32{kFx28Slots});
                  FX28PacketIdx = 0;
              }),
              0);
}

TEST(SfxTrails, Fx27BankClosesUpADroppedSegment) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  // The middle point is behind the camera: both its segments drop.
                  Point4d pts[5] = {{-0.5f, 0, 4, 1}, {0.0f, 0, 4, 1}, {0.2f, 0, -4, 1}, {0.4f, 0, 4, 1}, {0.6f, 0, 4, 1}};
                  fx27_DrawTrail2(pts, 5, 2);
                  const u128* q = FXDT2Packet + 2 * kFxdt2BankQwords;
                  EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, 4, 0));
                  EXPECT_EQ(q[1].lo, texgs::gifTag(3, true, false, 0, texgs::kFlgPacked, 1));
                  EXPECT_EQ(q[2].lo, 0x48u);
                  EXPECT_EQ(q[3].hi, u64{texgs::kTex0_1});
                  EXPECT_EQ(q[4].hi, u64{texgs::kPabe});
                  EXPECT_EQ(q[5 + 2].lo, u64{4 + 0x40 + 16}) << "textured, flat";
                  // Segments 0 and 3 only, one after the other; grey at alpha 90.
                  EXPECT_EQ((q[5 + 4].lo >> 24) & 0xFF, 90u);
                  EXPECT_EQ(q[5 + 15].lo, texgs::dmaTag(texgs::kTagCnt, 14, 0));
                  EXPECT_EQ((q[5 + 30].lo >> 28) & 7, u64{texgs::kTagEnd});
              }),
              0);
}

TEST(SfxTrails, Fx23BoltThenGlowOnTheGifChannel) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  // The effects' load (its bird beams' set-up) built the texture's
                  // context-2 packet (additive, clamped) from the disc's soft beam.
                  ASSERT_NE(pBirdBeamImage, nullptr);
                  Point4d pts[2] = {{0.0f, -0.5f, 6.0f, 1.0f}, {0.0f, 0.5f, 6.0f, 1.0f}};
                  const Shot shot = overGrey([&] { fx23_DrawTrail2(pts, 2); });
                  // The glow quad is the last one built in the scratchpad.
                  const u128* q = reinterpret_cast<const u128*>(pltScratchpad());
                  EXPECT_EQ(q[0].lo, texgs::gifTag(4, true, true, 0x2D4, texgs::kFlgPacked, 3));
                  EXPECT_EQ(q[0].hi, u64{0x412});
                  for (int k = 0; k < 4; k++) {
                      EXPECT_EQ(q[2 + 3 * k].lo, u64{16} | u64{16} << 32) << k;
                      EXPECT_EQ(q[2 + 3 * k].hi, u64{32} | u64{8} << 32) << k;
                      EXPECT_FLOAT_EQ(floatOf(q[1 + 3 * k].hi), 1.0f);
                  }
                  // Row 1 of 2: t 1/2; s 0 inside, 1 outside.
                  EXPECT_FLOAT_EQ(floatOf(q[1 + 6].lo), 0.0f);
                  EXPECT_FLOAT_EQ(floatOf(q[1 + 6].lo >> 32), 0.5f);
                  EXPECT_FLOAT_EQ(floatOf(q[1 + 9].lo), 1.0f);
                  // The glow's corners lie 5 offsets out on either side; the
                  // ribbon runs up the screen, so its offset is along x.
                  const s32 ax = static_cast<s32>(q[3].lo & 0xFFFF), bx = static_cast<s32>(q[6].lo & 0xFFFF);
                  const float d = std::sqrt(6.0f * 6.0f + 0.25f);
                  const float width = 2.3f * (30.0f - d) / 30.0f;
                  EXPECT_NEAR(static_cast<float>(bx - ax), 16.0f * width * (1.6f + 10.0f), 2.0f);
                  // Additive over the grey: brighter on the bolt, the grey away from it.
                  const u32 on = shot.at(Point4d(0.0f, 0.0f, 6.0f, 1.0f));
                  EXPECT_GT(on & 0xFF, 0x40u) << std::hex << on;
                  EXPECT_EQ(shot.at(Point4d(0.0f, -1.5f, 6.0f, 1.0f)), kGrey);
              }),
              0);
}

TEST(SfxBranch, MirrorAxisAndTreeCounts) {
    struct Mirror {
        Vector3d dir;
        u8 in, axis;
    } const mirrors[] = {{{-0.9f, 0.1f, 0.42f}, 0, 2}, {{0.9f, 0.1f, 0.42f}, 0, 0}, {{0.1f, 0.9f, 0.42f}, 2, 1},
                         {{0.1f, 0.1f, 0.1f}, 1, 1}};
    for (const Mirror& m : mirrors) EXPECT_EQ(fx24_mirrorAxis(m.dir, m.in), m.axis) << m.dir.x;
    fx24_depth = 0.5f;
    fx24_minDistance = 0.1f;
    Vector3d dir(0.0f, 1.0f, 0.0f);
    Point4d pts[10];
    int n = 0;
    doTreeBranch(Point4d(0, 0, 0, 1), &dir, 1.0f, pts, &n);
    EXPECT_EQ(n, 4) << "segments 1, 0.5, 0.25, 0.125";
}

TEST(SfxBranch, BoltPointsTrunkFourBranchesSixAndThreeAndTheTimer) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  struct Case {
                      float length;
                      int trunk;
                  } const cases[] = {{1.2f, 4}, {1.0f, 4}, {0.15f, 1}, {0.05f, 0}};
                  Point4d centre(0.0f, 0.0f, 6.0f, 1.0f);
                  for (const Case& c : cases) {
                      float last = -1.0f;
                      const u8 phase = SinTabAdd;
                      CreateBranch(&centre, 0.2f, c.length, 0.0f, &last);
                      EXPECT_EQ(last, 0.0f);
                      EXPECT_EQ(TrailCnt, c.trunk) << c.length;
                      EXPECT_EQ(TrailCnt_1, 6) << c.length;
                      EXPECT_EQ(TrailCnt_2, 3) << c.length;
                      EXPECT_EQ(TrailCnt_3 + TrailCnt_4, 0);
                      EXPECT_EQ(static_cast<u8>(SinTabAdd - phase), 5);
                      if (c.trunk >= 2) {
                          EXPECT_EQ(TrailPnts_1[0].x, TrailPnts[1].x) << "branch 1 starts at the trunk's second point";
                      }
                  }
                  // Within 0.1875 s the bolt stays; later it is made anew.
                  float last = 0.0f;
                  const Point4d kept = TrailPnts_1[2];
                  CreateBranch(&centre, 0.2f, 1.2f, 0.1875f, &last);
                  EXPECT_EQ(last, 0.0f);
                  EXPECT_EQ(TrailPnts_1[2].x, kept.x);
                  CreateBranch(&centre, 0.2f, 1.2f, 0.2f, &last);
                  EXPECT_EQ(last, 0.2f);
                  EXPECT_NE(TrailPnts_1[2].x, kept.x);
              }),
              0);
}

TEST(SfxBranch, ChargeActsOnOddEffectFramesOnly) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  Point4d centre(0.0f, 0.0f, 6.0f, 1.0f);
                  sfxCharge charge;
                  sfx.eChargeInit(&charge);
                  for (float& t : charge.time) t = -1.0f;
                  SFX_frame_count = 2;
                  const u8 phase = SinTabAdd;
                  sfx.eCharge(&centre, &charge, 1);
                  EXPECT_EQ(SinTabAdd, phase);
                  EXPECT_EQ(charge.time[0], -1.0f);
                  SFX_frame_count = 3;
                  sfx.eCharge(&centre, &charge, 1);
                  EXPECT_EQ(static_cast<u8>(SinTabAdd - phase), 20) << "four branches drawn";
                  for (float t : charge.time) EXPECT_EQ(t, sfx.now());
              }),
              0);
}

TEST(SfxMorph, HelixStepsAndPause) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  Point4d weapon(1.0f, 2.0f, 6.0f, 1.0f);
                  MorphLine& m = sfx.morphLines[1];
                  SFX_frame_count = 1;
                  sfx.UpdateDoriZezaWeaponEffect(&weapon, 1);
                  EXPECT_EQ(m.active, 1u);
                  EXPECT_EQ(m.count, 32u);
                  EXPECT_EQ(m.forward, 1);
                  EXPECT_EQ(m.phase, 0.0f) << "an odd effect frame does not advance it";
                  // Point 6 closes the helix's first turn one unit up; point 24 rises straight up.
                  const float a = 6.28f;
                  EXPECT_FLOAT_EQ(m.base[6].x, 1.0f + 0.5f * (qmCos(a) - qmCos(a - 1.5707964f)));
                  EXPECT_FLOAT_EQ(m.base[6].y, 2.0f - 1.8f + 1.0f);
                  EXPECT_FLOAT_EQ(m.base[24].y, 2.0f - 1.8f + 4.0f);
                  EXPECT_FLOAT_EQ(m.base[31].y, 2.0f - 1.8f + 4.0f + 10.5f);
                  EXPECT_FLOAT_EQ(m.base[24].x, 1.0f);
                  EXPECT_NEAR(TrailSlideF - static_cast<float>(TrailSlide), 0.55f, 1e-5f);
                  SFX_frame_count = 2;
                  sfx.UpdateDoriZezaWeaponEffect(&weapon, 1);  // draws line A, phase 1
                  EXPECT_EQ(m.phase, 1.0f);
                  int quads = 0;  // the line's segments in its slot's bank
                  for (const u128* q = FXDT2Packet + kFxdt2BankQwords + 5; ((q->lo >> 28) & 7) == 1 && (q->lo & 0xFFFF) == 14; q += 15) quads++;
                  EXPECT_GT(quads, 10);
                  sfx.UpdateDoriZezaWeaponEffect(&weapon, 1);  // reached: a new line, back the other way
                  EXPECT_EQ(m.phase, 0.0f);
                  EXPECT_EQ(m.forward, 0);
                  for (int i = 0; i < 32; i++) {
                      const Vector3d off = m.lineA[i] - m.base[i];
                      EXPECT_GE(off.x, 0.0f);
                      EXPECT_LT(off.y, 0.6f);
                      EXPECT_NEAR(m.step[i].x, m.lineA[i].x - m.lineB[i].x, 1e-5f);
                  }
                  // Paused: drawn, not advanced.
                  const Vector3d b5 = m.lineB[5];
                  sfx.PauseMorphLines();
                  EXPECT_EQ(m.phase, 0.0f);
                  EXPECT_EQ(m.lineB[5].x, b5.x);
                  sfx.StopDoriZezaWeaponEffect(1);
                  EXPECT_EQ(m.active, 0u);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
