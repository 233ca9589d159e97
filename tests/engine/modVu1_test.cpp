// The model microprogram on VU1 memory images laid out as the chains lay
// them out: the plain, back-face and fog loops, the clip marks, lighting with
// the specular switch, the texture kick and the reflection pass, as GIF
// bytes; and the upload image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "host/kernel.h"
#include "mod/modModel.h"
#include "plt/vu.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using M4 = f32[4][4];

struct V {
    f32 x, y, z;
    f32 nz = 1.0f;
};

struct VuImage {
    PltVu* vu;
    VuImage() {
        host::reset();
        vu = pltVu(1);
        std::memset(vu->data, 0, 16 * vu->dataQwc);
    }
    void matrix(u32 address, const M4& m) { std::memcpy(pltVuFloats(vu, address), m, 64); }
    // Screen: ten pixels a unit round (2048, 2048), w = 1 + z / 10. Clip:
    // inside while |x|, |y| <= 10 and z >= -10. Light intensities are the
    // normal itself; colours: row i lights channel i, 0.1 ambient.
    void setup(u32 renderFlags, u32 alpha) {
        const M4 screen = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0.1f}, {2048, 2048, 100, 1}};
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const M4 clip = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 10}};
        M4 colours = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.1f, 0.1f, 0.1f, 0}};
        std::memcpy(&colours[0][3], &renderFlags, 4);
        std::memcpy(&colours[3][3], &alpha, 4);
        matrix(0, screen);
        matrix(4, identity);
        matrix(8, identity);
        matrix(12, colours);
        matrix(16, clip);
        f32* p = pltVuFloats(vu, 964);
        p[0] = -1792.0f;
        p[1] = 0.002f;
        p[2] = 100.0f;
        // fog: near 2, far 12 (view depth w)
        p[4] = -4080.0f / 10.0f;
        p[5] = 4080.0f * 12.0f / 10.0f;
        p[6] = 4080.0f;
        p[7] = 2.0f;
        EXPECT_EQ(modVu1Setup(vu), 0x1Eu);
    }
    // A strip in buffer `base`: parameters, GIF tag, positions, normals,
    // colours (100 each), texture coordinates (0.5, 0.25).
    void strip(u32 base, const std::vector<V>& vs, u32 p0, u32 p1, u32 p2, f32 diffuse) {
        const u32 n = static_cast<u32>(vs.size());
        u32* params = pltVuWords(vu, base);
        params[0] = p0;
        params[1] = p1;
        params[2] = p2;
        std::memcpy(&params[3], &diffuse, 4);
        *pltVuQword(vu, base + 1) = u128{n | (1ull << 15) | (1ull << 46) | (0x5Cull << 47) | (3ull << 60), 0x412};
        for (u32 i = 0; i < n; i++) {
            f32* v = pltVuFloats(vu, base + 2 + i);
            v[0] = vs[i].x;
            v[1] = vs[i].y;
            v[2] = vs[i].z;
            f32* nv = pltVuFloats(vu, base + 2 + n + i);
            nv[0] = 0;
            nv[1] = 0;
            nv[2] = vs[i].nz;
            u32* c = pltVuWords(vu, base + 2 + 2 * n + i);
            c[0] = c[1] = c[2] = c[3] = 100;
            f32* st = pltVuFloats(vu, base + 2 + 3 * n + i);
            st[0] = 0.5f;
            st[1] = 0.25f;
        }
        // The texture register packet: an A+D tag and one register.
        *pltVuQword(vu, base + 254) = u128{1 | (1ull << 15) | (1ull << 60), 0xE};
        *pltVuQword(vu, base + 255) = u128{0x44, 0x42};
        vu->top = base;
    }
};

std::vector<engtest::GifPacket> path1(const engtest::GifLog& log) {
    std::vector<engtest::GifPacket> out;
    for (const engtest::GifPacket& p : log.packets)
        if (p.path == host::kGifPath1) out.push_back(p);
    return out;
}

u32 word(const u128& q, int i) {
    u32 w[4];
    std::memcpy(w, &q, 16);
    return w[i];
}
f32 fword(const u128& q, int i) {
    f32 w[4];
    std::memcpy(w, &q, 16);
    return w[i];
}

const std::vector<V> kInside = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

TEST(ModVu1, Loops) {
    struct Case {
        const char* what;
        u32 flags;
        std::vector<V> strip;
        std::vector<u32> word3;  // XYZF2 word 3 of each output vertex
    };
    const Case cases[] = {
        {"plain", 0, kInside, {0, 0, 0, 0}},
        {"plain, one vertex outside marks three", 0,
         {{0, 0, 0}, {1, 0, 0}, {20, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}},
         {0, 0, 0x8000, 0x8000, 0x8000, 0}},
        {"behind the near side", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, -30}, {1, 1, 0}}, {0, 0, 0x8000, 0x8000}},
        // Screen y grows with y; the first triangle (0,0) (1,0) (0,1) turns one
        // way, a strip keeps its faces by the flipping sign.
        {"back-face, front facing", 1, kInside, {0, 0, 0, 0}},
        {"back-face, back facing", 1, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, 0x8000, 0x8000}},
        {"back-face and clip", 1, {{0, 0, 0}, {1, 0, 0}, {0, 30, 0}}, {0, 0, 0x8000}},
        // Fog: w below near 4080; w 7 gives 4080 (12 - 7) / 10; beyond far 0;
        // a dropped vertex 0x8FF0.
        {"fog", 2, {{0, 0, 0}, {1, 0, 60}, {0, 1, 200}, {40, 0, 50}}, {4080, 2040, 0, 0x8FF0}},
        {"back-face wins over fog", 3, kInside, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VuImage img;
        img.setup(c.flags, 128);
        engtest::GifLog log;
        img.strip(0, c.strip, 0, 0, 0, 1.0f);
        EXPECT_EQ(modVu1Strip(img.vu), 0x1Eu) << c.what;
        const std::vector<engtest::GifPacket> out = path1(log);
        ASSERT_EQ(out.size(), 1u) << c.what;
        const std::vector<u128>& d = out[0].data;
        ASSERT_EQ(d.size(), 1 + 3 * c.strip.size()) << c.what;
        EXPECT_EQ(d[0].lo & 0x7FFF, c.strip.size()) << c.what;
        for (size_t i = 0; i < c.strip.size(); i++) EXPECT_EQ(word(d[3 + 3 * i], 3), c.word3[i]) << c.what << " " << i;
    }
}

TEST(ModVu1, VertexOutput) {
    VuImage img;
    img.setup(0, 77);
    engtest::GifLog log;
    img.strip(482, {{0, 0, 0}, {1, 0, 10}, {0, 1, 0, 0.6f}}, 1, 0, 0, 1.0f);
    EXPECT_EQ(modVu1Strip(img.vu), 0x1Eu);
    const std::vector<engtest::GifPacket> out = path1(log);
    // The texture register packet first (parameter word 0), then the strip.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data.size(), 2u);
    EXPECT_EQ(out[0].data[1].lo, 0x44u);
    const std::vector<u128>& d = out[1].data;
    ASSERT_EQ(d.size(), 10u);
    // Vertex 1: screen (2058, 2048, 110) / w 2; STQ (0.25, 0.125, 0.5).
    EXPECT_EQ(word(d[6], 0), 1029u * 16);
    EXPECT_EQ(word(d[6], 1), 1024u * 16);
    EXPECT_EQ(word(d[6], 2), 55u * 16);
    EXPECT_FLOAT_EQ(fword(d[4], 0), 0.25f);
    EXPECT_FLOAT_EQ(fword(d[4], 1), 0.125f);
    EXPECT_FLOAT_EQ(fword(d[4], 2), 0.5f);
    // Colour: intensities (0, 0, 1) and ambient 1 + 1 over rows of 0.1: 100 x (0.2, 0.2, 1.2); alpha 77.
    EXPECT_EQ(word(d[5], 0), 20u);
    EXPECT_EQ(word(d[5], 1), 20u);
    EXPECT_EQ(word(d[5], 2), 120u);
    EXPECT_EQ(word(d[5], 3), 77u);
    // Vertex 2: normal z 0.6 -> blue 100 x 0.8.
    EXPECT_EQ(word(d[8], 2), 80u);
}

TEST(ModVu1, SpecularSwitchAndDiffuse) {
    struct Case {
        const char* what;
        f32 specular;
        bool on;
        f32 diffuse;
        u32 blue;
    };
    // i.z = 0.8: with the switch, e = 0.8^8 x specular; blue = 100 x (0.8 d + e + 0.2).
    const Case cases[] = {
        {"off", 2.0f, false, 1.0f, 100},
        {"on", 2.0f, true, 1.0f, 133},
        {"diffuse 0.5", 0.0f, false, 0.5f, 60},
        {"clamped", 16.0f, true, 1.0f, 255},
    };
    for (const Case& c : cases) {
        VuImage img;
        img.setup(0, 128);
        engtest::GifLog log;
        u32 bits;
        std::memcpy(&bits, &c.specular, 4);
        if (c.on) bits |= 1;
        img.strip(0, {{0, 0, 0, 0.8f}}, 0, 0, bits, c.diffuse);
        modVu1Strip(img.vu);
        const std::vector<engtest::GifPacket> out = path1(log);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(word(out[0].data[2], 2), c.blue) << c.what;
    }
}

TEST(ModVu1, ReflectionPass) {
    for (bool throughStrip : {true, false}) {
        VuImage img;
        img.setup(2, 128);
        engtest::GifLog log;
        img.strip(0, {{0, 0, 0}, {1, 0, 10}, {0, 30, 0}}, 1, 90, 0, 1.0f);
        EXPECT_EQ(throughStrip ? modVu1Strip(img.vu) : modVu1Reflection(img.vu), 0x1Eu);
        const std::vector<engtest::GifPacket> out = path1(log);
        ASSERT_EQ(out.size(), 2u);
        const std::vector<u128>& d = out[1].data;
        ASSERT_EQ(d.size(), 10u);
        // Vertex 0 at (2048, 2048): ST ((2048 - 1792) x 0.002, ...), q 1.
        EXPECT_FLOAT_EQ(fword(d[1], 0), 256.0f * 0.002f);
        EXPECT_FLOAT_EQ(fword(d[1], 2), 1.0f);
        EXPECT_EQ(word(d[2], 0), 127u);
        EXPECT_EQ(word(d[2], 3), 90u);
        // Depth (p.z + 100) / w: vertex 1 (110 + 100) / 2.
        EXPECT_EQ(word(d[6], 2), 105u * 16);
        // No fog in the reflection; the clip marks as the plain loop.
        EXPECT_EQ(word(d[3], 3), 0u);
        EXPECT_EQ(word(d[9], 3), 0x8000u);
    }
}

TEST(ModVu1, UploadImage) {
    const u128* image = modVu1Code2();
    EXPECT_EQ(image[0].lo & 0xFFFF, 200u);
    EXPECT_EQ((image[0].lo >> 28) & 7, 6u);  // RET
    EXPECT_EQ(static_cast<u32>(image[0].hi >> 32) >> 24, 0x4Au);  // MPG
    EXPECT_EQ((static_cast<u32>(image[0].hi >> 32) >> 16) & 0xFF, 0u);  // 256 instructions
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
