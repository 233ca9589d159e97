// The flare ribbon: the start pinch, the fade, the active-time limit, the
// frame's chain word for word on the rig's fixed camera and its strip's
// pixels over a grey frame, the ring and length bounds, a full chain.
#include "fx/flare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "flow/game.h"
#include "game/fx/sfx_rig.h"
#include "host/gs.h"
#include "tSystem/sysDisplayEnv.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

// A matrix at `at` with the identity's axes.
Matrix placed(float x, float y, float z) {
    Matrix m = Matrix::Identity();
    // Points are multiplied from the left (p * m), so the position goes in the fourth row.
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// One sample of a matrix at (x, y, z), its y axis across the ribbon.
void addAt(Flare& f, float x, float y, float z) {
    const Matrix m = placed(x, y, z);
    // The ribbon's two edges are the sample's position moved along the matrix's y axis by the
    // settings' edge offsets.
    f.Add(&m, kFlareAxisY);
}

// Starts from the defaults and changes only what the tests measure. Edge offsets 0 and 1 make a
// full ribbon one unit wide, so a measured width is directly a fraction of full width.
FlareSettings settingsWith(float pinch, u16 length, u16 divisions) {
    FlareSettings s;
    FlareSettings::Default(&s);
    s.edgeOffset0 = 0.0f;
    s.edgeOffset1 = 1.0f;
    s.startPinch = pinch;
    s.length = length;
    s.divisions = divisions;
    return s;
}

// Keeps the game's frame time while a test sets its own.
struct FrameTime {
    // This initialiser runs before the constructor's body, so it takes the old time before the new
    // one replaces it.
    float saved = game.frameTime;
    explicit FrameTime(float t) { game.frameTime = t; }
    ~FrameTime() { game.frameTime = saved; }
};

// Width grows linearly from the pinch to 1 over half the length. With length 16 and pinch 0.5,
// sample 2 is 0.5 + 0.5 * 2 / 8 = 0.625 wide, and from sample 8 on it stays at 1.
TEST(Flare, StartPinchWidensTheFirstSamplesToFullWidthAfterHalfTheLength) {
    struct Case {
        float pinch;
        std::vector<float> widths;  // of samples 0, 2, 4, ..., 10
    } const cases[] = {
        {0.0f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
        {0.5f, {0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f}},
        {1.0f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Flare f;
        const FlareSettings s = settingsWith(c.pinch, 16, 8);
        f.Init(&s);
        addAt(f, 0, 0, 0);
        EXPECT_EQ(f.samples, 0) << "an inactive flare takes no sample";
        f.SetActive(true);
        // The refused sample took no slot, so sample k lies at index k of both edge arrays.
        for (int k = 0; k <= 10; k++) addAt(f, 0, 0, 0);
        for (size_t i = 0; i < c.widths.size(); i++) {
            const Point4d& a = f.firstEdge[2 * i];
            const Point4d& b = f.secondEdge[2 * i];
            EXPECT_FLOAT_EQ(b.y - a.y, c.widths[i]) << c.pinch << " sample " << 2 * i;
            EXPECT_FLOAT_EQ((a.y + b.y) * 0.5f, 0.5f) << "pinched toward the middle line";
        }
    }
}

TEST(Flare, ThirtyFrameFadeFallsLinearlyThenSwitchesOff) {
    FrameTime t(1.0f / 60.0f);
    Flare f;
    f.Init(nullptr);
    f.SetActive(true);
    f.StartDeactivating(30);
    // The fade is asked for in frames but held in seconds: 30 / 60 = 0.5.
    EXPECT_FLOAT_EQ(f.fadeOutTotal, 0.5f);
    int frames = 0;
    // The bound of 40 ends the loop if the fade never does; the count of 30 then fails instead of
    // the test hanging.
    while (f.IsActive() && frames < 40) {
        f.Update();
        frames++;
        // Switching off clears the time left, so the ratio is checked only while the flare is
        // still active.
        if (f.IsActive()) {
            EXPECT_NEAR(f.fadeOutLeft / f.fadeOutTotal, 1.0f - frames / 30.0f, 1e-4f) << frames;
        }
    }
    EXPECT_EQ(frames, 30);
    EXPECT_FALSE(f.IsActive());
    EXPECT_EQ(f.age, 0.0f);
    EXPECT_EQ(f.fadeOutLeft, 0.0f);
}

// Steps of 0.25 s are exact in binary, so the age and the fade land on exact values. The third
// update carries the age past the limit, but the limit is compared with the age from before the
// step, so the fade starts one update later. That update takes nothing off the fade; the next two
// use up its 0.5 s.
TEST(Flare, ActiveTimeLimitStartsTheSettingsFade) {
    FrameTime t(0.25f);
    Flare f;
    f.Init(nullptr);  // limit 0.7 s, fade 0.5 s
    f.SetActive(true);
    for (int k = 0; k < 3; k++) f.Update();
    EXPECT_FLOAT_EQ(f.age, 0.75f);
    EXPECT_EQ(f.fadeOutLeft, 0.0f);
    f.Update();  // the age has passed the limit: a fade of 30 frames
    EXPECT_FLOAT_EQ(f.fadeOutTotal, 0.5f);
    EXPECT_TRUE(f.IsActive());
    f.Update();
    EXPECT_TRUE(f.IsActive());
    f.Update();
    EXPECT_FALSE(f.IsActive());
}

TEST(Flare, SplinePassesThroughTheSamplesAndTheRingWraps) {
    Flare f;
    const FlareSettings s = settingsWith(1.0f, 16, 4);
    f.Init(&s);
    f.SetActive(true);
    // The ring holds 64 samples, so the one with x = 64 lands in slot 0.
    for (int k = 0; k < 65; k++) addAt(f, static_cast<float>(k), 0, 0);
    EXPECT_EQ(f.firstEdge[0].x, 64.0f) << "sample 65 overwrites sample 1";
    Point4d out[4];
    // The four points start on sample 60 and stop short of sample 61: 60, 60.25, 60.5 and 60.75.
    f.InterpolatePoints(f.firstEdge, 60, 4, out);
    // Evenly spaced samples: the spline is the straight line.
    for (int i = 0; i < 4; i++) EXPECT_NEAR(out[i].x, 60.0f + 0.25f * static_cast<float>(i), 1e-4f);
    EXPECT_EQ(Flare::interpolationInfo.divisions, 4);
}

TEST(Flare, LengthIsHeldToTheSplineArraysAndTheRing) {
    struct Case {
        u16 length, divisions;
        int drawn;
    } const cases[] = {{16, 8, 16}, {1000, 8, 320}, {200, 1, 62}, {200, 0, 62}, {100, 2, 100}, {400, 12, 320}};
    // Two bounds apply. At 8 or 12 divisions the spline arrays stop the length at 320; at 1
    // division the ring stops it at 62. Zero divisions count as one, and 100 points at 2 divisions
    // fit both bounds.
    for (const Case& c : cases)
        EXPECT_EQ(Flare::drawLength(settingsWith(1.0f, c.length, c.divisions)), c.drawn) << c.length;
}

// ---- the chain on the rig's camera ----

constexpr u32 kGrey = 0x808080;

struct Target {
    u32 frameBlock, fbw, zBlock, zpsm, width, height;
    float ox, oy;
};
// Unpacks the GS registers for direct access to the buffers. Base addresses are in pages of 32
// blocks, hence the factor 32. The depth format's register field lacks its high bits, which 0x30
// puts back. The window offset is fixed point with 4 fraction bits, hence the division by 16.
Target target() {
    const u64 frame = host::gsRegister(host::kGsFrame_1), zbuf = host::gsRegister(host::kGsZbuf_1);
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return Target{static_cast<u32>(frame & 0x1FF) * 32,
                  static_cast<u32>((frame >> 16) & 0x3F),
                  static_cast<u32>(zbuf & 0x1FF) * 32,
                  0x30 | static_cast<u32>((zbuf >> 24) & 0xF),
                  static_cast<u32>(d->settings.viewWidth),
                  static_cast<u32>(d->settings.viewHeight),
                  static_cast<float>(offset & 0xFFFF) / 16.0f,
                  static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f};
}

// Reads the low 32 bits as a float; for the upper float of a 64-bit half, the caller shifts it
// down first.
float floatOf(u64 bits) {
    const u32 b = static_cast<u32>(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A flare of `samples` samples stepping along x at depth 5, spanning y 0..1.
void sweep(Flare& f, const FlareSettings& s, int samples) {
    f.Init(&s);
    // Must come before the samples, since an inactive flare drops them.
    f.SetActive(true);
    f.drawEnabled = 1;
    // Sample k lies at x = -1 + 0.25 * k, with its edges at y -0.5 and 0.5.
    for (int k = 0; k < samples; k++) addAt(f, -1.0f + 0.25f * static_cast<float>(k), -0.5f, 5.0f);
}

TEST(Flare, FrameChainWordForWordAndItsStripOverAGreyFrame) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  FlareSettings s = settingsWith(1.0f, 4, 1);
                  s.r = 250, s.g = 20, s.b = 20, s.a = 128;
                  s.innerAlpha = 1.0f;
                  Flare f;
                  sweep(f, s, 9);

                  engBeginFrame();
                  // Read once the frame has begun, so that the fill and the read back use the
                  // buffer this frame draws to.
                  const Target t = target();
                  for (u32 y = 0; y < t.height; y++)
                      for (u32 x = 0; x < t.width; x++) {
                          host::gsWritePixel(host::kPsmCt24, t.frameBlock, t.fbw, x, y, kGrey);
                          // Zero depth keeps earlier depth values from hiding the strip.
                          host::gsWritePixel(t.zpsm, t.zBlock, t.fbw, x, y, 0);
                      }
                  Flare::BeginDrawAll();
                  f.Draw(nullptr);
                  Flare::EndDrawAll();
                  // The drawing goes out by DMA, so the pixels are read only after the channel has
                  // finished.
                  engWaitD1();
                  std::vector<u32> px(t.width * t.height);
                  for (u32 y = 0; y < t.height; y++)
                      host::gsReadRow(host::kPsmCt24, t.frameBlock, t.fbw, 0, y, t.width, &px[y * t.width]);
                  engEndFrame();

                  const u128* q = Flare::aDmaTags;
                  // The frame's header: DIMX for the ribbons and ALPHA_2.
                  EXPECT_EQ(q[0].lo, texgs::dmaTag(texgs::kTagCnt, 3, 0));
                  // The upper word is the VIF's DIRECT command. Its count must equal the DMA
                  // tag's, here 3 quadwords.
                  EXPECT_EQ(q[0].hi, u64{0x50000003} << 32);
                  // Two register writes follow, each a quadword with the value in its low half and
                  // the register's address in its high half.
                  EXPECT_EQ(q[1].lo, texgs::gifTag(2, true, false, 0, texgs::kFlgPacked, 1));
                  EXPECT_EQ(q[1].hi, u64{0xE});
                  EXPECT_EQ(q[2].lo, 0x2011203311203320ull);
                  EXPECT_EQ(q[2].hi, u64{0x44});
                  EXPECT_EQ(q[3].lo, u64{0x44});
                  EXPECT_EQ(q[3].hi, u64{0x43});
                  // The strip: the last 4 spline points (two pairs a point), no texture.
                  EXPECT_EQ(f.stripHeaderPos, 4);
                  // 25 quadwords: the GIF tag and 4 points * 2 edges * 3 quadwords.
                  EXPECT_EQ(q[4].lo, texgs::dmaTag(texgs::kTagCnt, 25, 0));
                  EXPECT_EQ(q[4].hi, u64{0x50000019} << 32);
                  // A shaded, blended triangle strip in drawing context 2, which is why the header
                  // sets ALPHA_2. The register list is read from its lowest digit: ST, then RGBAQ,
                  // then XYZF2.
                  EXPECT_EQ(q[5].lo, texgs::gifTag(8, true, true, 0x24C, texgs::kFlgPacked, 3));
                  EXPECT_EQ(q[5].hi, u64{0x412});
                  // With one division the spline points are the samples up to the
                  // interval before the newest, then the newest: samples 4, 5, 6
                  // and 8. The oldest drawn pair has alpha 0 and s 0.
                  const Matrix& m = tRenderEnv::pTheRenderEnv->camera->worldToScreen;
                  const float xs[4] = {0.0f, 0.25f, 0.5f, 1.0f};
                  for (int k = 0; k < 4; k++)
                      for (int e = 0; e < 2; e++) {
                          const Point4d p = Point4d(xs[k], -0.5f + static_cast<float>(e), 5.0f, 1.0f) * m;
                          const float qv = 1.0f / p.w;
                          // Vertices start at quadword 6; a point takes 6 quadwords, 3 for each
                          // edge.
                          const u128* v = q + 6 + 6 * k + 3 * e;
                          // Texture coordinates are multiplied by 1 / w, as the GS needs for
                          // perspective correction.
                          EXPECT_FLOAT_EQ(floatOf(v[0].lo), 0.25f * static_cast<float>(k) * qv) << k << e;
                          EXPECT_FLOAT_EQ(floatOf(v[0].lo >> 32), e ? qv : 0.0f) << k << e;
                          EXPECT_FLOAT_EQ(floatOf(v[0].hi), qv);
                          // Alpha rises 0, 32, 64, 96 from tail to head; the newest point stays
                          // short of 128.
                          const u32 a = static_cast<u32>(128.0f * static_cast<float>(k) / 4.0f);
                          EXPECT_EQ(v[1].lo, u64{250} | u64{20} << 32) << k << e;
                          EXPECT_EQ(v[1].hi, u64{20} | u64{a} << 32) << k << e;
                          EXPECT_EQ(v[2].lo, u64{static_cast<u32>(16.0f * p.x * qv) & 0xFFFF} |
                                                 u64{static_cast<u32>(16.0f * p.y * qv) & 0xFFFF} << 32)
                              << k << e;
                          // XYZF2's depth field starts at bit 4 of this half, so the factor 16
                          // places it there rather than adding fraction bits.
                          EXPECT_EQ(v[2].hi, u64{static_cast<u32>(16.0f * p.z * qv)}) << k << e;
                      }
                  // The dither matrix back and the end tag close the chain.
                  EXPECT_EQ(q[30].lo, texgs::dmaTag(texgs::kTagCnt, 2, 0));
                  EXPECT_EQ(q[32].lo, 0x6071243571603524ull);
                  EXPECT_EQ(q[32].hi, u64{0x44});
                  EXPECT_EQ((q[33].lo >> 28) & 7, u64{texgs::kTagEnd});
                  EXPECT_EQ(Flare::dmaTagPos, 34);

                  // Key pixels: red inside the strip toward its head, grey at its tail and off it.
                  auto pixel = [&](float x, float y) {
                      // Projects the point and takes off the window offset to get a pixel. Nothing
                      // clamps the result, so the point must fall inside the frame.
                      const Point4d p = Point4d(x, y, 5.0f, 1.0f) * m;
                      const u32 sx = static_cast<u32>(p.x / p.w - t.ox), sy = static_cast<u32>(p.y / p.w - t.oy);
                      return px[sy * t.width + sx] & 0xFFFFFF;
                  };
                  // At x = 0.95 alpha is about 93, which blends red to about 128 + 122 * 93 / 128
                  // = 216. At 0.03 alpha is about 4, leaving red near 132.
                  const u32 head = pixel(0.95f, 0.0f), tail = pixel(0.03f, 0.0f);
                  EXPECT_GT(head & 0xFF, 0xC0u) << std::hex << head;
                  EXPECT_LT((head >> 8) & 0xFF, 0x50u) << std::hex << head;
                  EXPECT_LT(tail & 0xFF, 0x88u) << std::hex << tail << ": the tail fades out";
                  EXPECT_EQ(pixel(0.6f, 0.9f), kGrey) << "above the strip";
                  // Samples exist here, since they begin at x = -1, but the four drawn points
                  // begin at x = 0.
                  EXPECT_EQ(pixel(-0.5f, 0.0f), kGrey) << "behind the drawn length";
              }),
              0);
}

TEST(Flare, NothingBelowThreeSamplesOrWithoutTheDrawSwitch) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager&) {
                  Flare f;
                  sweep(f, settingsWith(1.0f, 4, 1), 2);
                  Flare::BeginDrawAll();
                  f.Draw(nullptr);
                  // The header alone takes 4 quadwords, so a position still at 4 means that Draw
                  // added nothing.
                  EXPECT_EQ(Flare::dmaTagPos, 4);
                  // The third sample meets the minimum, so the switch alone decides the next two
                  // draws.
                  addAt(f, 0, 0, 5);
                  f.drawEnabled = 0;
                  f.Draw(nullptr);
                  EXPECT_EQ(Flare::dmaTagPos, 4);
                  f.drawEnabled = 1;
                  f.Draw(nullptr);
                  EXPECT_GT(Flare::dmaTagPos, 4);
              }),
              0);
}

// Flares enough to fill the chain stop the game before a pair is written
// past its end.
TEST(Flare, AFullChainStopsBeforeWritingPastItsEnd) {
    systest::TerminalCapture term;
    EXPECT_NE(withEffects(eLevel(13), [](SfxManager&) {
                  Flare f;
                  // At the strip layout checked above, 64 points take 2 + 64 * 6 = 386 quadwords a
                  // draw, so four draws ask for 1544 beyond the header.
                  sweep(f, settingsWith(1.0f, 64, 8), 40);
                  Flare::BeginDrawAll();
                  for (int k = 0; k < 4; k++) {
                      f.Draw(nullptr);
                      ASSERT_LE(Flare::dmaTagPos, Flare::kChainQwords);
                  }
              }),
              0);
    // A nonzero result could come from another failure; the message ties the stop to the chain's
    // size check.
    EXPECT_NE(term.text().find("Flare::EndDraw-chain is too large."), std::string::npos) << term.text();
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
