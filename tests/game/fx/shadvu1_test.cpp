// The shadow microprogram on VU1 memory images laid out as the shadow chain
// lays them out, read back as the GIF bytes it kicks: the projection's
// texture coordinates and each triangle cull, the skinned lists of the map,
// the joint boxes and the clear. (The map drawn and projected through the GS
// onto a floor: the shadow module's tests.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fx/shadvu1.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "vecmath.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using M4 = f32[4][4];

// The light 10 above the floor looking down: camera x = world x, camera
// y = world z, depth = 10 - world y (a right-handed camera).
const M4 kLightCamera = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 10, 1}};
const M4 kLightProjection = {{4, 0, 0, 0}, {0, 5.8f, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
const M4 kTextureMapping = {{0.49f, 0, 0, 0}, {0, 0.49f, 0, 0}, {0, 0, 1, 0}, {0.49f, 0.49f, 1, 1}};
// The view: screen (4096 + 10x, 4096 + 10z, 200) over w = 2; clip (x, z, 0) over w = 10.
const M4 kScreen = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 10, 0, 0}, {4096, 4096, 200, 2}};
const M4 kClip = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 10}};

struct V {
    f32 x, y, z;
    bool stripBreak = false;
};

struct Vu {
    PltVu* vu;
    ShadVuState saved = gShadVuState;  // what ShadMap and ShadCube keep goes back after
    Vu() {
        host::reset();
        vu = pltVu(1);
        std::memset(vu->data, 0, 16 * vu->dataQwc);
    }
    ~Vu() { gShadVuState = saved; }
    Vu(const Vu&) = delete;
    Vu& operator=(const Vu&) = delete;
    void matrix(u32 at, const M4& m) { std::memcpy(pltVuFloats(vu, at), m, 64); }
    void words(u32 at, u32 a, u32 b, u32 c, u32 d) {
        u32* w = pltVuWords(vu, at);
        w[0] = a, w[1] = b, w[2] = c, w[3] = d;
    }
    void floats(u32 at, f32 a, f32 b, f32 c, f32 d) {
        f32* f = pltVuFloats(vu, at);
        f[0] = a, f[1] = b, f[2] = c, f[3] = d;
    }
    // ShadDraw's header; the light's cull point `cullY` above the floor.
    void header(f32 cullY, const M4& clip = kClip) {
        matrix(kShadVuLightProjection, kLightProjection);
        matrix(kShadVuTextureMapping, kTextureMapping);
        matrix(kShadVuLightWorldToCamera, kLightCamera);
        matrix(kShadVuRenderCamera, kScreen);
        words(kShadVuColour, 0, 0, 0, 68);
        floats(kShadVuCullPoint, 0, cullY, 0, 1);
        matrix(kShadVuRenderClip, clip);
        EXPECT_EQ(shadDraw(vu), kShadVuShadLoop);
    }
    // One level strip at `base` as its GIF tag and vertex unpack leave it; runs shadLoop.
    u32 strip(u32 base, const std::vector<V>& vs) {
        const u32 n = static_cast<u32>(vs.size());
        pltVuQword(vu, base)->lo = n | (1ull << 15) | (1ull << 46) | (0x5Cull << 47) | (3ull << 60);
        pltVuQword(vu, base)->hi = 0x412;
        for (u32 i = 0; i < n; i++) {
            floats(base + 2 + i, vs[i].x, vs[i].y, vs[i].z, 0);
            u32* w = pltVuWords(vu, base + 2 + i);
            w[0] = (w[0] & ~1u) | (vs[i].stripBreak ? 1u : 0u);
        }
        vu->top = base;
        EXPECT_EQ(shadLoop(vu), kShadVuShadLoop);
        return base + 2 + n;
    }
    const u32* out(u32 at) { return pltVuWords(vu, at); }
    const f32* outF(u32 at) { return pltVuFloats(vu, at); }
};

// The floor quad (0..1, 0, 0..1) as a strip whose faces point up.
std::vector<V> floorQuad(f32 y = 0, f32 offsetX = 0) {
    return {{offsetX, y, 0}, {offsetX, y, 1}, {offsetX + 1, y, 0}, {offsetX + 1, y, 1}};
}

bool adc(Vu& v, u32 out, u32 k) { return (v.out(out + 3 + 3 * k)[3] & 0x8000) != 0; }

TEST(ShadVu1, StripVerticesTakeProjectedTextureCoordinates) {
    Vu v;
    v.header(5.0f);
    const u32 out = v.strip(100, floorQuad());
    // The tag goes out first, as it came.
    EXPECT_EQ(v.out(out)[0] & 0x7FFF, 4u);
    EXPECT_EQ(v.out(out)[2], 0x412u);
    const f32 xs[4] = {0, 0, 1, 1}, zs[4] = {0, 1, 0, 1};
    for (u32 k = 0; k < 4; k++) {
        const f32* st = v.outF(out + 1 + 3 * k);
        // s = 0.49 (4x / 10) + 0.49, t = 0.49 (5.8z / 10) + 0.49, each times Q = 1 / 2.
        EXPECT_NEAR(st[0], (0.49f * 0.4f * xs[k] + 0.49f) * 0.5f, 1e-6f) << k;
        EXPECT_NEAR(st[1], (0.49f * 0.58f * zs[k] + 0.49f) * 0.5f, 1e-6f) << k;
        EXPECT_FLOAT_EQ(st[2], 0.5f);
        const u32* rgba = v.out(out + 2 + 3 * k);
        EXPECT_EQ(rgba[0] | rgba[1] | rgba[2], 0u);
        EXPECT_EQ(rgba[3], 68u);
        const u32* xyz = v.out(out + 3 + 3 * k);
        EXPECT_EQ(xyz[0], static_cast<u32>((2048 + 5 * xs[k]) * 16));
        EXPECT_EQ(xyz[1], static_cast<u32>((2048 + 5 * zs[k]) * 16));
        EXPECT_EQ(xyz[2], static_cast<u32>((100 + 50) * 16));  // GS depth + 50, in 12.4
        EXPECT_FALSE(adc(v, out, k)) << k;
    }
}

// Each cull takes out the triangle ending at vertex k alone; the rest of the
// strip stays.
TEST(ShadVu1, EachCullMarksItsTriangleAlone) {
    struct Case {
        const char* what;
        std::vector<V> strip;
        f32 cullY;
        bool clipNear;
        std::vector<bool> cut;  // per vertex from the third
    };
    const std::vector<Case> cases = {
        // (a) a vertex outside the view in x: only the triangles that use it
        {"outside the view", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {12, 0, 0}}, 5, false, {false, false, true}},
        // (a) the strip-break bit on the fourth vertex
        {"strip break", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1, true}, {2, 0, 0}}, 5, false, {false, true, false}},
        // (b) the whole view too near: every triangle
        {"too near", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, 5, true, {true, true}},
        // (c) the last three vertices beyond the light's +x side (x/z > 0.25 at depth 10)
        {"off the map", {{2, 0, 0}, {2, 0, 1}, {3, 0, 0}, {3, 0, 1}, {4, 0, 0}}, 5, false, {false, false, true}},
        // (d) a raised part nearer to the light than the cull point
        {"nearer than the cull point",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 8, 1}, {2, 8, 0}, {2, 8, 1}},
         5,
         false,
         {false, false, false, true}},
        // (e) the second triangle turned over, facing down
        {"facing away", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, -1}}, 5, false, {false, true}},
    };
    for (const Case& c : cases) {
        Vu v;
        const M4 nearClip = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0.5f}};
        v.header(c.cullY, c.clipNear ? nearClip : kClip);
        const u32 out = v.strip(200, c.strip);
        EXPECT_FALSE(adc(v, out, 0)) << c.what;
        EXPECT_FALSE(adc(v, out, 1)) << c.what;
        for (size_t k = 0; k < c.cut.size(); k++) EXPECT_EQ(adc(v, out, static_cast<u32>(k + 2)), c.cut[k]) << c.what << " " << k;
    }
}

TEST(ShadVu1, MatricesAreRebuiltOncePerCharacter) {
    Vu v;
    v.header(5.0f);
    const f32* texture = pltVuFloats(v.vu, kShadVuWorldToTexture);
    // World to texture = light camera x projection x mapping: the world
    // point (1, 0, 0.5) lands on (s, t) = (0.686, 0.6321) once divided by w.
    const f32 p[4] = {1, 0, 0.5f, 1};
    f32 o[4] = {};
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) o[c] += p[r] * texture[4 * r + c];
    EXPECT_NEAR(o[0] / o[3], 0.686f, 1e-6f);
    EXPECT_NEAR(o[1] / o[3], 0.6321f, 1e-6f);
    EXPECT_EQ(std::memcmp(pltVuFloats(v.vu, kShadVuWorldToScreen), kScreen, 64), 0);
    EXPECT_EQ(std::memcmp(pltVuFloats(v.vu, kShadVuWorldToClip), kClip, 64), 0);
}

// ShadMap: a two-joint list; each vertex skinned by its joint, then taken
// to the target; a vertex of no joint takes its triangles out.
TEST(ShadVu1, MapListsAreSkinnedByTheirJoints) {
    Vu v;
    const u32 block = 0x81;
    v.words(block, 2, 0, 0, 0);
    const M4 world = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {2048, 2048, 0, 1}};
    v.matrix(block + 1, world);
    v.words(block + 5, 0, 0, 0, 48);
    const M4 skin0 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const M4 skin1 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 1, 0, 1}};
    v.matrix(block + 6, skin0);
    v.matrix(block + 10, skin1);
    v.vu->top = block;
    EXPECT_EQ(shadMap(v.vu), kShadVuShadMapLoop);
    EXPECT_EQ(gShadVuState.joints, 2u);
    // The list: 5 vertices; the fourth names joint 7, which the block has not.
    const u32 list = 0x240;
    pltVuQword(v.vu, list)->lo = 5 | (1ull << 15) | (1ull << 46) | (0x44ull << 47) | (2ull << 60);
    pltVuQword(v.vu, list)->hi = 0x41;
    const struct {
        f32 x, y, z;
        u32 joint;
    } vs[5] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 7}, {2, 2, 0, 1}};
    for (u32 i = 0; i < 5; i++) {
        v.floats(list + 2 + i, vs[i].x, vs[i].y, vs[i].z, 0);
        pltVuWords(v.vu, list + 2 + i)[3] = vs[i].joint;
    }
    v.vu->top = list;
    EXPECT_EQ(shadMapLoop(v.vu), kShadVuShadMapLoop);
    const u32 out = list + 7;
    EXPECT_EQ(v.out(out)[0] & 0x7FFF, 5u);
    EXPECT_EQ(v.out(out)[2], 0x41u);
    const f32 ex[5] = {0, 1, 3, 0, 5}, ey[5] = {0, 0, 2, 0, 3};
    const bool cut[5] = {false, false, false, true, true};
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(v.out(out + 1 + 2 * i)[3], 48u) << i;
        const u32* xyz = v.out(out + 2 + 2 * i);
        if (i != 3) {
            EXPECT_EQ(xyz[0], static_cast<u32>((2048 + 10 * ex[i]) * 16)) << i;
            EXPECT_EQ(xyz[1], static_cast<u32>((2048 + 10 * ey[i]) * 16)) << i;
        }
        EXPECT_EQ(xyz[2], 0u);
        EXPECT_EQ((xyz[3] & 0x8000) != 0, cut[i]) << i;
    }
}

// ShadCube: a joint with two children gives two boxes of 12 triangles.
TEST(ShadVu1, JointBoxesGiveTwelveTrianglesAChild) {
    Vu v;
    const M4 world = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {2048, 2048, 0, 1}};
    v.matrix(0, world);
    const f32 s = 1.0f;
    v.floats(4, -0.12f * s, 0.08f * s, -0.1f * s, 1);
    v.floats(5, 0.12f * s, 0.08f * s, -0.1f * s, 1);
    v.floats(6, 0.12f * s, 0.08f * s, 0.1f * s, 1);
    v.floats(7, -0.12f * s, 0.08f * s, 0.1f * s, 1);
    EXPECT_EQ(shadCube(v.vu), kShadVuShadCubeLoop);
    const u32 batch = 0x210;
    v.words(batch, 2, 0, 0, 40);
    const M4 joint = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 0, 1}};
    v.matrix(batch + 1, joint);
    pltVuQword(v.vu, batch + 5)->lo = 1 | (1ull << 15) | (1ull << 46) | (0x43ull << 47) | (4ull << 60);
    pltVuQword(v.vu, batch + 5)->hi = 0x5551;
    v.floats(batch + 6, 0, 1, 0, 1);
    v.floats(batch + 7, 1, 0, 0, 1);
    v.vu->top = batch;
    EXPECT_EQ(shadCubeLoop(v.vu), kShadVuShadCubeLoop);
    const u32 out = batch + 8;
    EXPECT_EQ(v.out(out)[0] & 0x7FFF, 24u);
    EXPECT_EQ(v.out(out)[2], 0x5551u);
    for (u32 t = 0; t < 24; t++) {
        const u32* rgba = v.out(out + 1 + 4 * t);
        EXPECT_EQ(rgba[0] | rgba[1] | rgba[2], 0u);
        EXPECT_EQ(rgba[3], 40u);
    }
    // The first corner at the joint: (-0.12, 0.08, -0.1) + (1, 2, 0), times 10 about 2048.
    const u32* first = v.out(out + 2);
    EXPECT_EQ(first[0], static_cast<u32>(mathFloatToInt((2048 + 10 * 0.88f) * 16)));
    EXPECT_EQ(first[1], static_cast<u32>(mathFloatToInt((2048 + 10 * 2.08f) * 16)));
    // The first box's top, moved along the first child's bone by (0, 1, 0).
    const u32* top = v.out(out + 1 + 4 * 2 + 1);
    EXPECT_EQ(top[1], static_cast<u32>(mathFloatToInt((2048 + 10 * 3.08f) * 16)));
}

// The clear: the A+D packet at 0 sent, then the sprite at 6 rebuilt as
// RGBAQ, XYZF2 twice, covering the texture's 256 x 128 pixels with colour
// (128, 0, 0) and alpha 0.
TEST(ShadVu1, ClearCoversTheMapWithAlphaZero) {
    Vu v;
    v.words(kShadVuGifPacket, 0x8001, 0x10000000, 0xE, 0);  // one A+D register
    v.words(kShadVuGifPacket + 1, 0, 0, 0x3F, 0);          // TEXFLUSH
    pltVuQword(v.vu, kShadVuClearSprite)->lo = 1 | (1ull << 15) | (1ull << 46) | (6ull << 47) | (4ull << 60);
    pltVuQword(v.vu, kShadVuClearSprite)->hi = 0x4141;
    v.floats(kShadVuClearSprite + 1, 1920, 1984, 1, 0);
    v.floats(kShadVuClearSprite + 2, 2176, 2112, 1, 0);
    v.words(kShadVuClearSprite + 3, 128, 0, 0, 0);
    EXPECT_EQ(shadClearScreenStart(v.vu), kShadVuClearScreenStart);
    const u32 out = kShadVuClearOutput;
    EXPECT_EQ(pltVuQword(v.vu, out)->lo & 0x7FFF, 1u);
    EXPECT_EQ(pltVuQword(v.vu, out)->hi, 0x4141ull);
    // 256 x 128 pixels from the texture's origin, XYOFFSET (1920, 1984).
    const u32 corners[2][2] = {{1920, 1984}, {2176, 2112}};
    for (u32 k = 0; k < 2; k++) {
        const u32* rgba = v.out(out + 1 + 2 * k);
        EXPECT_EQ(rgba[0], 128u);
        EXPECT_EQ(rgba[1] | rgba[2] | rgba[3], 0u) << "alpha 0";
        const u32* xyz = v.out(out + 2 + 2 * k);
        EXPECT_EQ(xyz[0], corners[k][0] * 16) << k;
        EXPECT_EQ(xyz[1], corners[k][1] * 16) << k;
        EXPECT_EQ(xyz[2], 16u);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
