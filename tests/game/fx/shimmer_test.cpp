// The heat shimmer: one pass's packet (tags, the warm tint, the 8 x 8 grid
// and its waves), and the passes a draw sends as the intensity grows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/qmMath.h"
#include "engine/engine_fixture.h"
#include "fx/shimmer.h"
#include "tSystem/sysDisplayEnv.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"

namespace VORUNDEL_TEST_FILE {

namespace {

u64 fbits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The first quadword of every cell: the PRIM write that starts its strip.
bool cellStart(const u128& q) { return q.lo == 0x25Cull && q.hi == 0; }

// A 64 x 64 picture in GS memory and a 640 x 448 display for the body.
template <class Body>
void withPicture(Body body) {
    EXPECT_EQ(0, engtest::run([&] {
                  engtest::createFromDemoWad();
                  sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  ASSERT_TRUE(d);
                  const DisplayEnvInfo saved = d->settings;
                  d->settings.width = 640;
                  d->settings.height = 448;
                  texAlignedImage pixels("tattoo", 64, 64, 32, 0);
                  texQV2Image2 image(&pixels, false);
                  body(image);
                  d->settings = saved;
              }));
}

TEST(Shimmer2D, APassIsAnEightByEightStripGridOf837Quadwords) {
    withPicture([](texQV2Image2& image) {
        Shimmer2D s;
        EXPECT_EQ(s.settings.fullIntensity, 10.0f);
        EXPECT_EQ(s.settings.passes, 4);
        EXPECT_EQ(s.settings.alpha, 128);
        Shimmer2DSettings set = Shimmer2DSettings::Default;
        set.x = 0;
        set.y = 48;
        set.z = 300;
        set.alpha = 48;
        s.Init(&image, set);
        const float phase = 0.3f, amplitude = 0.5f;
        ASSERT_EQ(s.CreatePacket(phase, 40, amplitude), 837);
        const u128* p = s.packet;
        EXPECT_EQ(p[0].lo, 0x70000000ull | 836u);
        EXPECT_EQ(p[1].lo, 0x1000000000008002ull);  // two loops, end of packet, packed, one register
        EXPECT_EQ(p[1].hi, 0xEull);
        EXPECT_EQ(p[2].lo, image.Tex0(TEX_MODULATE, TEX_CONTEXT_1));
        EXPECT_EQ(p[2].hi, 0x07ull);
        EXPECT_EQ(p[3].lo, 0x44ull);
        EXPECT_EQ(p[3].hi, 0x43ull);
        EXPECT_EQ(p[4].lo, 0xD12E400000008000ull | 64u);  // 64 cells, PRIM 0x25C in the tag, 13 registers
        EXPECT_EQ(p[4].hi, 0x412412412412Eull);
        // 64 cells: the 8 x 8 grid over the 64 x 64 picture, cells of 8 pixels.
        const s32 X0 = (-320 + 2048) * 16, Y0 = (48 - 224 + 2048) * 16;
        auto wave = [&](int e) { return qmCos(8.0f * phase + 4.0f * static_cast<float>(e) - 1.5707964f); };
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) {
                const u128* c = p + 5 + 13 * (i * 8 + j);
                ASSERT_TRUE(cellStart(c[0])) << i << " " << j;
                const int cj[4] = {j, j, j + 1, j + 1}, ci[4] = {i, i + 1, i, i + 1};
                for (int k = 0; k < 4; k++) {
                    const u128* v = c + 1 + 3 * k;
                    EXPECT_EQ(v[0].lo, fbits(cj[k] / 8.0f) | (fbits(ci[k] / 8.0f) << 32));
                    EXPECT_EQ(v[0].hi, fbits(1.0f));
                    EXPECT_EQ(v[1].lo, 138ull | (100ull << 32));
                    EXPECT_EQ(v[1].hi, 70ull | (40ull << 32));
                    const s32 dx = static_cast<s32>(12.0f * 16.0f * amplitude * wave(ci[k]));
                    const s32 dy = static_cast<s32>(12.0f * 16.0f * amplitude * wave(cj[k]));
                    const u64 x = static_cast<u64>(X0 + cj[k] * 128 + dx) & 0xFFFF;
                    const u64 y = static_cast<u64>(Y0 + ci[k] * 128 + dy) & 0xFFFF;
                    EXPECT_EQ(v[2].lo, x | (y << 32)) << i << " " << j << " " << k;
                    EXPECT_EQ(v[2].hi, 300ull << 4);
                }
            }
    });
}

// The passes a draw sends, each as the alpha of its first vertex and whether
// its grid is flat (no waves).
struct Pass {
    u32 alpha;
    bool flat;
};

std::vector<Pass> drawn(Shimmer2D& s) {
    engtest::GifLog log;
    s.Draw();
    std::vector<Pass> out;
    for (const engtest::GifPacket& g : log.packets) {
        size_t at = 0;
        while (at < g.data.size() && !cellStart(g.data[at])) at++;
        if (at + 13 > g.data.size()) continue;
        const u128* c = &g.data[at];
        // Flat: the top-left corner of the first cell lies on the grid's origin.
        const u64 origin = (static_cast<u64>((-320 + 2048) * 16) & 0xFFFF) | ((static_cast<u64>((-224 + 2048) * 16) & 0xFFFF) << 32);
        out.push_back({static_cast<u32>(c[2].hi >> 32), c[3].lo == origin && c[6].lo == (origin + (128ull << 32))});
    }
    return out;
}

TEST(Shimmer2D, PassesFadeByATenthAndTheWavesCalmAtFullIntensity) {
    withPicture([](texQV2Image2& image) {
        Shimmer2D s;
        s.Init(&image, Shimmer2DSettings::Default);
        // Full intensity and beyond: no waves, the settings' alpha, then 0.9 of the last.
        s.Update(25.0f);
        std::vector<Pass> p = drawn(s);
        ASSERT_EQ(p.size(), 4u);
        const u32 want[4] = {128, 115, 103, 93};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(p[i].alpha, want[i]) << i;
            EXPECT_TRUE(p[i].flat) << i;
        }
        // Intensity 0 (a negative one is stored as 0): every pass sent, alpha 0, waving.
        s.Update(-3.0f);
        EXPECT_EQ(s.intensity, 0.0f);
        p = drawn(s);
        ASSERT_EQ(p.size(), 4u);
        for (const Pass& q : p) EXPECT_EQ(q.alpha, 0u);
        // Half way: half the alpha, still waving.
        s.Update(5.0f);
        p = drawn(s);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[0].alpha, 64u);
        EXPECT_FALSE(p[0].flat && p[1].flat && p[2].flat && p[3].flat);
        // No passes: nothing sent.
        s.settings.passes = 0;
        EXPECT_TRUE(drawn(s).empty());
        int x = 0, y = 0;
        s.SetPosition(12, 34);
        s.GetPosition(x, y);
        EXPECT_EQ(x, 12);
        EXPECT_EQ(y, 34);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
