// The strip microprograms on VU1 memory images laid out as the chains lay
// them out: clipped fans, strip breaks and ADC marks, distance fade and fog,
// the sky's far-plane drop.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "env/envYDraw.h"
#include "env/envYVu1.h"
#include "host/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using M4 = f32[4][4];

struct Vertex {
    f32 x, y, z;
    bool stripBreak = false;
    u8 alpha = 76;
};

struct VuImage {
    PltVu* vu;
    VuImage() {
        host::reset();
        vu = pltVu(1);
        std::memset(vu->data, 0, 16 * vu->dataQwc);
    }
    void matrix(u32 address, const M4& m) { std::memcpy(pltVuFloats(vu, address), m, 64); }
    // Clip space = (x, y, z, 10): inside while |x|, |y| <= 10 and z >= -10;
    // the screen is ten pixels a unit round (2048, 2048); w = 1 on both.
    void orthographic() {
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const M4 screen = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {2048, 2048, 100, 1}};
        const M4 clip = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 10}};
        const M4 clipToScreen = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {204.8f, 204.8f, 10, 0.1f}};
        matrix(kEnvVuWorldToScreen, screen);
        matrix(kEnvVuObjectToWorld, identity);
        matrix(kEnvVuWorldToClip, clip);
        matrix(kEnvVuClipToScreen, clipToScreen);
        *pltVuQword(vu, kEnvVuUntexturedFanTag) = untexturedFanGifTag;
        *pltVuQword(vu, kEnvVuTexturedFanTag) = texturedFanGifTag;
    }
    void fog(f32 F, f32 nearD, f32 farD) {
        f32* p = pltVuFloats(vu, kEnvVuFogParams);
        p[0] = -F / (farD - nearD);
        p[1] = F * farD / (farD - nearD);
        p[2] = F;
        p[3] = nearD;
    }
    // One strip packet in buffer `base` as the strip's VIF codes leave it.
    void strip(u32 base, const std::vector<Vertex>& vs, u32 inside, u32 word3) {
        const u32 n = static_cast<u32>(vs.size());
        u32* params = pltVuWords(vu, base);
        params[0] = inside;
        params[1] = 0;
        params[2] = 0;
        params[3] = word3;
        *pltVuQword(vu, base + 1) = u128{n | (1ull << 15) | (1ull << 46) | (0x4Cull << 47) | (3ull << 60), 0x412};
        for (u32 i = 0; i < n; i++) {
            f32* v = pltVuFloats(vu, base + 2 + i);
            v[0] = vs[i].x;
            u32 bits;
            std::memcpy(&bits, &v[0], 4);
            bits = (bits & ~1u) | (vs[i].stripBreak ? 1u : 0u);
            std::memcpy(&v[0], &bits, 4);
            v[1] = vs[i].y;
            v[2] = vs[i].z;
            u32* c = pltVuWords(vu, base + 2 + n + i);
            c[0] = 100;
            c[1] = 110;
            c[2] = 120;
            c[3] = vs[i].alpha;
        }
        // The material: ALPHA_1 alone.
        *pltVuQword(vu, base + kEnvVuMaterial) = untexturedPacket[1];
        *pltVuQword(vu, base + kEnvVuMaterial + 1) = untexturedPacket[2];
        vu->top = base;
    }
    // Output vertex i of the strip in buffer `base`: XYZF2 words.
    const u32* xyzf(u32 base, u32 i) { return pltVuWords(vu, base + kEnvVuOutput + 3 + 3 * i); }
    const u32* rgba(u32 base, u32 i) { return pltVuWords(vu, base + kEnvVuOutput + 2 + 3 * i); }
};

class EnvVu1 : public ::testing::Test {
protected:
    void SetUp() override { envYDrawPreInitialize(); }
};

std::vector<engtest::GifPacket> path1(const engtest::GifLog& log) {
    std::vector<engtest::GifPacket> out;
    for (const engtest::GifPacket& p : log.packets)
        if (p.path == host::kGifPath1) out.push_back(p);
    return out;
}

s32 word(const u128& q, int i) {
    u32 w[4];
    std::memcpy(w, &q, 16);
    return static_cast<s32>(w[i]);
}

TEST_F(EnvVu1, VertexBehindTheNearPlaneGivesTheClippedFan) {
    VuImage img;
    img.orthographic();
    engtest::GifLog log;
    envYInitialize(img.vu);
    img.strip(0, {{0, 0, 0}, {4, 0, 0}, {0, 4, -20}}, 0, 0);
    EXPECT_EQ(envYStartWorld(img.vu), kEnvVuStart);
    const std::vector<engtest::GifPacket> out = path1(log);
    // material, the fan, material, the strip
    ASSERT_EQ(out.size(), 4u);
    const std::vector<u128>& fan = out[1].data;
    ASSERT_EQ(fan.size(), 1u + 4 * 3);
    EXPECT_EQ(fan[0].lo & 0x7FFF, 4u);
    EXPECT_EQ((fan[0].lo >> 47) & 0x7FF, 0x4Du);  // untextured fan
    // v0, v1, then the two points on z = -w: (2, 2, -10) and (0, 2, -10).
    const s32 expect[4][3] = {{2048, 2048, 100}, {2088, 2048, 100}, {2068, 2068, 90}, {2048, 2068, 90}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(word(fan[3 + 3 * k], 0), expect[k][0] * 16) << k;
        EXPECT_EQ(word(fan[3 + 3 * k], 1), expect[k][1] * 16) << k;
        EXPECT_EQ(word(fan[3 + 3 * k], 2), expect[k][2] * 16) << k;
        EXPECT_EQ(word(fan[2 + 3 * k], 0), 100) << k;  // colours interpolated from the output
    }
    // The triangle is cut from the strip itself.
    EXPECT_EQ(img.xyzf(0, 2)[3], 0x8000u);
    EXPECT_EQ(out[3].data.size(), 1u + 9);
}

TEST_F(EnvVu1, StripBreaksAndAdcMarks) {
    struct Case {
        const char* what;
        std::vector<Vertex> strip;
        u32 inside;
        std::vector<u32> adc;  // ADC bit of each output vertex
        size_t packets;        // PATH1 packets
    };
    const Case cases[] = {
        {"all inside", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0, {0, 0, 0, 0}, 2},
        {"break on vertex 2", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0, true}, {1, 1, 0}}, 0, {0, 0, 1, 0}, 2},
        {"break on the first two: no visible effect",
         {{0, 0, 0, true}, {1, 0, 0, true}, {0, 1, 0}}, 0, {1, 1, 0}, 2},
        {"all three outside +x: cut, not clipped", {{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}, 0, {0, 0, 1}, 2},
        {"crossing +x: cut and clipped", {{0, 0, 0}, {21, 0, 0}, {0, 1, 0}}, 0, {0, 0, 1}, 4},
        {"crossing with a break: neither", {{0, 0, 0}, {21, 0, 0}, {0, 1, 0, true}}, 0, {0, 0, 1}, 2},
        {"wholly inside cell: never clipped", {{0, 0, 0}, {21, 0, 0}, {0, 1, 0}}, 1, {0, 0, 0}, 2},
        {"beyond the far side: drawn", {{0, 0, 50}, {1, 0, 50}, {0, 1, 50}}, 0, {0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        VuImage img;
        img.orthographic();
        engtest::GifLog log;
        envYInitialize(img.vu);
        img.strip(444, c.strip, c.inside, 0);
        envYStartWorld(img.vu);
        for (size_t i = 0; i < c.adc.size(); i++)
            EXPECT_EQ(img.xyzf(444, static_cast<u32>(i))[3] >> 15, c.adc[i]) << c.what << " vertex " << i;
        EXPECT_EQ(path1(log).size(), c.packets) << c.what;
    }
}

TEST_F(EnvVu1, DistanceFadeAndFog) {
    // w = z on the screen matrix, so d = z + 1; near 10, far 30.
    struct Case {
        const char* what;
        bool gsFog;
        f32 F;
        f32 z;
        u32 alpha;
        u32 word3;
    };
    const Case cases[] = {
        {"F 128 at the midpoint", false, 128, 19, 64, 0},
        // The unclipped path compares w (not d = w + 1) with near: d = near is left alone.
        {"F 128 at d = near, unclipped", false, 128, 9, 76, 0},
        {"F 128 just past near", false, 128, 10, 121, 0},
        {"F 128 at far", false, 128, 29, 0, 0},
        {"F 128 beyond far", false, 128, 60, 0, 0},
        {"F 128 nearer than near: untouched", false, 128, 5, 76, 0},
        {"F 4095 at far", true, 4095, 29, 0, 0},
        {"F 4095 at d = near, unclipped", true, 4095, 9, 76, 4080},
        {"F 4095 just past near", true, 4095, 10, 128, 3890},
        {"F 4095 at the midpoint", true, 4095, 19, 128, 2047},
        {"F 4095 at 7/8", true, 4095, 26.5f, 128, 511},
        {"F 4095 nearer than near", true, 4095, 5, 76, 4080},
    };
    for (const Case& c : cases) {
        VuImage img;
        img.orthographic();
        const M4 screen = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
        img.matrix(kEnvVuWorldToScreen, screen);
        img.fog(c.F, 10, 30);
        envYInitialize(img.vu);
        img.strip(0, {{0, 0, c.z}, {1, 0, c.z}, {0, 1, c.z}}, 1, 1);
        if (c.gsFog) envYStartWorldFog(img.vu);
        else envYStartWorld(img.vu);
        EXPECT_EQ(img.rgba(0, 0)[3], c.alpha) << c.what;
        EXPECT_EQ(img.xyzf(0, 0)[3], c.word3) << c.what;
    }
}

TEST_F(EnvVu1, SkyDropsWhatIsBeyondTheFarPlaneAndLiesBehindEverything) {
    VuImage img;
    img.orthographic();
    engtest::GifLog log;
    skyYInitialize(img.vu);
    img.strip(0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 50}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}, 0, 0);
    skyYStart(img.vu);
    // Vertex 3 lies beyond the far side: every triangle it is in is cut.
    const u32 adc[7] = {0, 0, 0, 1, 1, 1, 0};
    for (u32 i = 0; i < 7; i++) {
        EXPECT_EQ(img.xyzf(0, i)[3] >> 15, adc[i]) << i;
        EXPECT_EQ(img.xyzf(0, i)[2], 0u) << i;
    }
    EXPECT_EQ(path1(log).size(), 2u);
    // The alpha's bit 0 cuts too.
    VuImage again;
    again.orthographic();
    skyYInitialize(again.vu);
    again.strip(0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0, false, 33}}, 0, 0);
    skyYStart(again.vu);
    EXPECT_EQ(again.xyzf(0, 2)[3], 0x8000u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
