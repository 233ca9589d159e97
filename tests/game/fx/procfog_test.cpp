// The procedural full-screen fog: its noise pixels, its draw packet and the
// quad it leaves on the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "engine/engine_fixture.h"
#include "fx/procfog.h"
#include "tSystem/sysDisplayEnv.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The bits come back as u64 so that a caller can shift them into the upper half of a quadword's
// lo: a 32-bit value shifted by 32 would be undefined.
u64 fbits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(ProcFog, NoisePixelsAreGreyFromTheTurbulenceWithFullAlpha) {
    EXPECT_EQ(0, engtest::run([] {
                  engtest::createFromDemoWad();
                  // The 7s are a marker. A pixel that CreateTexture left alone would still hold 7
                  // as its alpha and fail the check for 128.
                  std::vector<u8> px(32 * 32 * 4, 7);
                  for (float t : {0.0f, 1.5f}) {
                      ProcFog::CreateTexture(px.data(), t);
                      for (int y = 0; y < 32; y++)
                          for (int x = 0; x < 32; x++) {
                              const u8* p = &px[(y * 32 + x) * 4];
                              EXPECT_EQ(p[3], 128);
                              EXPECT_EQ(p[0], p[1]);
                              EXPECT_EQ(p[1], p[2]);
                              // The coordinates are built by adding 0.1 per step.
                              float fx = 0.0f, fy = 0.0f;
                              // Repeated addition gathers rounding error that x * 0.1f would not,
                              // and a difference in the last bit can move the truncated grey by
                              // one, so the sum has to be built the same way.
                              for (int i = 0; i < x; i++) fx += 0.1f;
                              for (int i = 0; i < y; i++) fy += 0.1f;
                              float v = std::fabs(turbulence(Point4d(fx, fy, t, 1.0f))) * 0.25f;
                              // The clamp must come before the narrowing to a byte: 1.5 would give
                              // 382 and wrap to 126, where the clamped value gives 255.
                              v = v > 1.0f ? 1.0f : v;
                              EXPECT_EQ(p[0], static_cast<u8>(static_cast<s32>(v * 255.0f)));
                          }
                  }
                  u8 clut[1024];
                  ProcFog::CreateClut(clut);
                  // An entry takes four bytes, so entry 200 starts at byte 800, its grey equals
                  // its index and its alpha is the fourth byte.
                  EXPECT_EQ(clut[4 * 200], 200);
                  EXPECT_EQ(clut[4 * 200 + 3], 128);
              }));
}

TEST(ProcFog, ThePacketIsTheQuadOverA640By448Frame) {
    EXPECT_EQ(0, engtest::run([] {
                  engtest::createFromDemoWad();
                  sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  ASSERT_TRUE(d);
                  // The display settings are shared, so they are copied here and put back at the
                  // end. The corner positions below hold for 640 by 448 only.
                  const DisplayEnvInfo saved = d->settings;
                  d->settings.width = 640;
                  d->settings.height = 448;
                  ProcFog fog;
                  fog.Init(ProcFogSettings{200, 128, 190, 128});
                  ASSERT_TRUE(fog.image && fog.noise);
                  EXPECT_STREQ(fog.noise->name, "noise");
                  const int n = fog.BuildPacket(24);
                  // Eight quadwords of setup and four corners of three each make 20. The tag in
                  // p[0] counts the 19 that follow it.
                  EXPECT_EQ(n, 20);
                  const u128* p = ProcFog::Packet();
                  EXPECT_EQ(p[0].lo, 0x70000000ull | 19u);
                  EXPECT_EQ(p[1].lo, 0x1000000000008004ull);
                  EXPECT_EQ(p[1].hi, 0xEull);
                  EXPECT_EQ(p[2].lo, fog.image->Tex0(TEX_MODULATE, TEX_CONTEXT_1));
                  EXPECT_EQ(p[2].hi, 0x07ull);
                  EXPECT_EQ(p[3].lo, 0x44ull);
                  EXPECT_EQ(p[3].hi, 0x43ull);
                  EXPECT_EQ(p[4].lo, 0xFFFFFFC400000021ull);
                  EXPECT_EQ(p[4].hi, 0x15ull);
                  EXPECT_EQ(p[5].lo, 0ull);
                  EXPECT_EQ(p[5].hi, 0x3Full);
                  // The top digit D is 13, the number of registers listed in hi, lowest digit
                  // first: E for p[7], then 2, 1, 4 for each of the four corners.
                  EXPECT_EQ(p[6].lo, 0xD12E400000008001ull);
                  EXPECT_EQ(p[6].hi, 0x412412412412Eull);
                  EXPECT_EQ(p[7].lo, 0x25Cull);
                  EXPECT_EQ(p[7].hi, 0ull);
                  // The frame is centred on 2048: 2048 - 320 = 1728 and 2048 + 320 = 2368 across,
                  // 2048 - 224 = 1824 and 2048 + 224 = 2272 down.
                  const u32 xs[4] = {1728, 2368, 1728, 2368}, ys[4] = {1824, 1824, 2272, 2272};
                  const float ss[4] = {0, 1, 0, 1}, ts[4] = {0, 0, 1, 1};
                  for (int i = 0; i < 4; i++) {
                      const u128* v = p + 8 + 3 * i;
                      EXPECT_EQ(v[0].lo, fbits(ss[i]) | (fbits(ts[i]) << 32)) << i;
                      EXPECT_EQ(v[0].hi, fbits(1.0f));
                      // Red, green and blue come from the settings given to Init, while the alpha
                      // is the 24 passed to BuildPacket and not the 128 of the settings.
                      EXPECT_EQ(v[1].lo, 200ull | (128ull << 32));
                      EXPECT_EQ(v[1].hi, 190ull | (24ull << 32));
                      // Positions are in sixteenths of a pixel, so 1728 is stored as 27648, with x
                      // in the low half of the word and y in the high half.
                      EXPECT_EQ(v[2].lo, (u64{xs[i]} << 4) | (u64{ys[i] << 4} << 32)) << i;
                      EXPECT_EQ(v[2].hi, 300ull << 4);
                  }
                  // Alpha 0 is still uploaded and drawn.
                  engtest::GifLog log;
                  fog.Draw(0);
                  bool drawn = false;
                  // The pair looked for is the one checked at p[7] above, so finding it in a
                  // logged packet shows that the quad was sent.
                  for (const engtest::GifPacket& g : log.packets)
                      for (size_t i = 0; i + 1 < g.data.size(); i++)
                          if (g.data[i].lo == 0x25Cull && g.data[i].hi == 0) drawn = true;
                  EXPECT_TRUE(drawn);
                  fog.Destroy();
                  EXPECT_EQ(fog.image, nullptr);
                  EXPECT_EQ(fog.noise, nullptr);
                  // A second Destroy must cope with the pointers already being null.
                  fog.Destroy();
                  d->settings = saved;
              }));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
