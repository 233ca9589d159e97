// The character microprogram on VU1 memory images laid out as the batch and
// the skin packets lay them out; its output read back as the GIF packets it
// kicks on PATH1.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "char/chrVu1.h"
#include "engine_fixture.h"
#include "host/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using M4 = f32[4][4];

// The default normal points along -z, toward the test light, so a strip given by positions alone
// is fully lit.
struct Vtx {
    f32 x, y, z;
    f32 nx = 0, ny = 0, nz = -1;
};

// Builds the memory an entry point expects. The constructor writes what the skins share, skin()
// fills one input buffer and selects it, and then a chrRender entry can be called on vu.
struct VuImage {
    PltVu* vu;
    explicit VuImage(u32 drawFlags = 1, u32 alpha = 100) {
        host::reset();
        vu = pltVu(1);
        std::memset(vu->data, 0, 16 * vu->dataQwc);
        // Screen: ten pixels a unit round (2048, 2048), w = 1; clip: inside while |x|, |y|, |z| <= 10.
        const M4 screen = {{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {2048, 2048, 100, 1}};
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const M4 clip = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 10}};
        // One light shining along +z (toward normals of -z), row 3 the ambient.
        const M4 lightVectors = {{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}};
        // A normal of -z meets the first light at full strength, so a base of 128 becomes 128 *
        // 0.75 = 96 red, 128 * 0.625 = 80 green and 128 * 1.0 = 128 blue. A normal of +z leaves
        // the ambient row alone, 32 red.
        const M4 lightColours = {{0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.25f, 0.125f, 0.5f, 0}};
        std::memcpy(pltVuFloats(vu, kChrVuWorldToScreen), screen, 64);
        std::memcpy(pltVuFloats(vu, kChrVuIdentity), identity, 64);
        std::memcpy(pltVuFloats(vu, kChrVuLightVectors), lightVectors, 64);
        std::memcpy(pltVuFloats(vu, kChrVuLightColours), lightColours, 64);
        // The flags are an integer in the unused fourth word of the first colour row. They must go
        // in after the matrix copy, which would overwrite them with zero.
        pltVuWords(vu, kChrVuLightColours)[3] = drawFlags;
        std::memcpy(pltVuFloats(vu, kChrVuWorldToClip), clip, 64);
        const u32 rgba[4] = {128, 128, 128, alpha};
        std::memcpy(pltVuWords(vu, kChrVuOverallRgbaAddr), rgba, 16);
        // The second value scales screen position into texture coordinates and the third is added
        // to depth; chrRenderReflect_2 shows both in the last test.
        const f32 layer2[4] = {0.0f, 0.0014f, 100.0f, 0.0f};
        std::memcpy(pltVuFloats(vu, kChrVuReflectionParametersAddr), layer2, 16);
        // Joint slot 0 the identity, slot 1 a move of +1 along x.
        M4 moved = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
        std::memcpy(pltVuFloats(vu, kChrVuJointMatrixDest), identity, 64);
        // A joint matrix takes four quadwords, so slot 1 starts at +4, and the index data holds
        // that quadword offset, 4, rather than the slot number 1.
        std::memcpy(pltVuFloats(vu, kChrVuJointMatrixDest + 4), moved, 64);
        clearBlood();
        chrSetup_2(vu);
    }
    // The fourth word is an integer key that counts down from the vertex count: in a strip of
    // five, 4 means vertex 1. The value 65535 is far above the strip lengths used here, so no
    // vertex matches.
    void clearBlood() {
        const f32 clear[3] = {128.0f, 0, 0};
        std::memcpy(pltVuFloats(vu, kChrVuVertexColorDataAddr), clear, 12);
        pltVuWords(vu, kChrVuVertexColorDataAddr)[3] = 65535;
    }
    // One skin in buffer `base`: joint offsets and weights per vertex.
    void skin(u32 base, const std::vector<Vtx>& vs, u32 offset1 = 255, f32 weight0 = 1.0f, f32 weight1 = 0.0f,
              f32 specular = 0.0f, f32 diffuse = 1.0f) {
        // The count becomes the loop count in the low 15 bits of the GIF tag below, next to the
        // end-of-packet bit. Primitive 0x1C is a smooth-shaded, textured triangle strip, and the
        // register list 0x512, read from its lowest digit, is ST, RGBAQ, XYZ2: three quadwords a
        // vertex.
        const u32 n = static_cast<u32>(vs.size());
        u32* flags = pltVuWords(vu, base + kChrVuInputFlagsDest);
        flags[0] = 0;
        flags[1] = 0;
        // Words 2 and 3 hold floats, so their bits are copied; a plain assignment through the u32
        // pointer would convert them to integers.
        std::memcpy(&flags[2], &specular, 4);
        std::memcpy(&flags[3], &diffuse, 4);
        *pltVuQword(vu, base + kChrVuInputGifTagDest) =
            u128{n | (1ull << 15) | (1ull << 46) | (0x1Cull << 47) | (3ull << 60), 0x512};
        // This is the skin's own colour. The lit path puts out the overall colour instead, and the
        // reflection path puts out this one, so the two can be told apart by value.
        const u32 rgba[4] = {10, 20, 30, 40};
        std::memcpy(pltVuWords(vu, base + kChrVuInputRgbaDest), rgba, 16);
        for (u32 i = 0; i < n; i++) {
            // Each attribute is a separate run with one quadword per vertex. The fourth words of
            // position, normal and texture coordinate are not written and stay zero from the
            // constructor.
            f32* p = pltVuFloats(vu, base + kChrVuXyzDest + i);
            p[0] = vs[i].x, p[1] = vs[i].y, p[2] = vs[i].z;
            f32* m = pltVuFloats(vu, base + kChrVuNormalDest + i);
            m[0] = vs[i].nx, m[1] = vs[i].ny, m[2] = vs[i].nz;
            f32* st = pltVuFloats(vu, base + kChrVuStDest + i);
            st[0] = 0.5f, st[1] = 0.25f;
            u32* o = pltVuWords(vu, base + kChrVuIndexDest + i);
            // An offset of 255 marks an absent influence. The third and fourth are always absent
            // here, so the tests blend at most two joints.
            o[0] = 0, o[1] = offset1, o[2] = 255, o[3] = 255;
            f32* w = pltVuFloats(vu, base + kChrVuWeightDest + i);
            w[0] = weight0, w[1] = weight1, w[2] = 0.0f, w[3] = 0.0f;
        }
        // The entry points receive only vu, so top is what tells them which buffer to read.
        vu->top = base;
    }
};

// Keeps the packets in the order they were logged and copies them, so the result does not depend
// on the log afterwards.
std::vector<engtest::GifPacket> path1(const engtest::GifLog& log) {
    std::vector<engtest::GifPacket> out;
    for (const engtest::GifPacket& p : log.packets)
        if (p.path == host::kGifPath1) out.push_back(p);
    return out;
}

// Copies the quadword out as four 32-bit words and reads one as signed, which suits both the
// colours and the fixed-point coordinates.
s32 word(const u128& q, int i) {
    u32 w[4];
    std::memcpy(w, &q, 16);
    return static_cast<s32>(w[i]);
}

// A strip facing the screen the way the back-face sign keeps it.
std::vector<Vtx> frontStrip(f32 z = 0) { return {{0, 0, z}, {0, 1, z}, {1, 0, z}, {1, 1, z}, {2, 0, z}}; }

TEST(ChrVu1, FullSkinLitOutputAsGifBytes) {
    VuImage img;
    engtest::GifLog log;
    img.skin(kChrVuOffset, frontStrip());
    // An entry point returns its own entry number.
    EXPECT_EQ(chrRenderFull_2(img.vu), kChrVuRenderFull);
    const std::vector<engtest::GifPacket> out = path1(log);
    ASSERT_EQ(out.size(), 1u) << "no texture packet for texture flag 0";
    const std::vector<u128>& p = out[0].data;
    // One tag and three quadwords for each of five vertices make 16.
    ASSERT_EQ(p.size(), 1u + 5 * 3);
    EXPECT_EQ(p[0].lo & 0x7FFF, 5u);
    for (int i = 0; i < 5; i++) {
        const u128* v = &p[1 + 3 * i];
        f32 st[3];
        std::memcpy(st, &v[0], 12);
        EXPECT_FLOAT_EQ(st[0], 0.5f);
        EXPECT_FLOAT_EQ(st[2], 1.0f);
        // Facing the light: 128 x (0.5 + ambient row).
        EXPECT_EQ(word(v[1], 0), 96) << i;
        EXPECT_EQ(word(v[1], 1), 80) << i;
        EXPECT_EQ(word(v[1], 2), 128) << i;
        // Alpha comes from the overall colour, 100, and not from the skin's 40.
        EXPECT_EQ(word(v[1], 3), 100) << i;
        const f32 x = frontStrip()[static_cast<size_t>(i)].x, y = frontStrip()[static_cast<size_t>(i)].y;
        // Screen coordinates have four fraction bits: x = 1 lands on pixel 2058 and is stored as
        // 2058 * 16 = 32928.
        EXPECT_EQ(word(v[2], 0), static_cast<s32>((2048 + 10 * x) * 16)) << i;
        EXPECT_EQ(word(v[2], 1), static_cast<s32>((2048 + 10 * y) * 16)) << i;
        // The screen matrix moves z = 0 to 100, stored as 1600 in the same sixteenths.
        EXPECT_EQ(word(v[2], 2), 1600) << i;
        // Bit 15 of this word is the no-draw mark, and 16 leaves it clear.
        EXPECT_EQ(word(v[2], 3), 16) << i << " drawn";
    }
}

TEST(ChrVu1, MarksOfTheLitPath) {
    struct Case {
        const char* what;
        std::vector<Vtx> strip;
        // The expected mark per vertex. In a strip, vertex i completes the triangle of i-2, i-1
        // and i, so a mark on it suppresses that triangle.
        std::vector<int> adc;
    };
    std::vector<Vtx> outside = frontStrip();
    // 50 is beyond the clip limit of 10. Vertex 2 belongs to the triangles completed by vertices
    // 2, 3 and 4, so those three are marked.
    outside[2].x = 50;
    std::vector<Vtx> flat = frontStrip();
    // With vertices 1 and 2 in one place, the triangles completed by 2 and 3 have no area, and the
    // last one still winds the way that is kept.
    flat[2] = flat[1];
    // Swapping x and y mirrors the strip. Winding alternates along a strip, so the sign test has
    // to alternate as well for all three triangles to be rejected together.
    const std::vector<Vtx> away = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    const Case cases[] = {
        {"a vertex outside suppresses three triangles", outside, {0, 0, 1, 1, 1}},
        {"zero area passes", flat, {0, 0, 0, 0, 0}},
        {"the other winding faces away", away, {0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        VuImage img;
        engtest::GifLog log;
        img.skin(kChrVuOffset, c.strip);
        chrRenderFull_2(img.vu);
        const std::vector<u128> p = path1(log).at(0).data;
        for (size_t i = 0; i < c.adc.size(); i++)
            EXPECT_EQ((word(p[3 + 3 * i], 3) >> 15) & 1, c.adc[i]) << c.what << " vertex " << i;
    }
}

TEST(ChrVu1, DeformationsAndLighting) {
    struct Case {
        const char* what;
        u32 (*entry)(PltVu*);
        u32 offset1;
        // The shared entries go by the low bits of a weight. 0.5f has them all zero, just as 1.0f
        // does, so the tests use 0.50000006f, the next float up, for a weight that must count.
        f32 w0, w1, specular;
        Vtx v;
        s32 x;     // screen x of vertex 0 (pixels)
        s32 red;   // red of vertex 0
    };
    // The weights scale the normal too. One influence of 0.5 gives 128 * (0.25 + 0.25) = 64 red,
    // and two give 96. Half of the +1 move puts x at 2048 + 5 = 2053. In the shared cases the red
    // proves the skip: adding the identity at weight 1.0 would leave x at 2053 but raise red to
    // 128.
    const Case cases[] = {
        {"full: second offset 255 uses w0 x M(o0) alone", chrRenderFull_2, 255, 0.5f, 0.5f, 0, {0, 0, 0}, 2048, 64},
        {"full: two influences", chrRenderFull_2, 4, 0.5f, 0.5f, 0, {0, 0, 0}, 2053, 96},
        {"shared: weight 1.0 skipped", chrRenderCommon2_2, 4, 1.0f, 0.50000006f, 0, {0, 0, 0}, 2053, 64},
        {"four shared: weight 1.0 and zero weights skipped", chrRenderCommon_2, 4, 1.0f, 0.50000006f, 0, {0, 0, 0},
         2053, 64},
        {"one joint", chrRenderOneJoint_2, 4, 0.2f, 0.2f, 0, {0, 0, 0}, 2048, 96},
        {"specular low bits zero: no terms", chrRenderFull_2, 255, 1.0f, 0, 2.0f, {0, 0, 0}, 2048, 96},
        {"facing away: the ambient row", chrRenderFull_2, 255, 1.0f, 0, 0, {0, 0, 0, 0, 0, 1}, 2048, 32},
    };
    for (const Case& c : cases) {
        VuImage img(0);
        engtest::GifLog log;
        std::vector<Vtx> strip = frontStrip();
        strip[0] = c.v;
        // The diffuse value is 0.25 here and 1.0 elsewhere, yet a fully lit vertex still expects
        // 96, so these paths must not scale by it.
        img.skin(kChrVuOffset, strip, c.offset1, c.w0, c.w1, c.specular, 0.25f);
        c.entry(img.vu);
        const std::vector<u128> p = path1(log).at(0).data;
        // p[3] and p[2] are the position and colour of vertex 0, the only vertex the cases change.
        EXPECT_EQ(word(p[3], 0), c.x * 16) << c.what;
        EXPECT_EQ(word(p[2], 0), c.red) << c.what;
    }
}

TEST(ChrVu1, LowDetailPathHasNoBloodMarksOrPerspective) {
    VuImage img(3);
    engtest::GifLog log;
    std::vector<Vtx> strip = frontStrip();
    // With drawing flags of 1 this vertex would mark three triangles; with 3 every position word
    // must stay unmarked.
    strip[2].x = 50;
    img.skin(kChrVuOffset, strip);
    const f32 tint[3] = {0.5f, 0.5f, 0.5f};
    std::memcpy(pltVuFloats(img.vu, kChrVuVertexColorDataAddr), tint, 12);
    // Key 5 selects vertex 0 of five, so a tint applied by mistake would halve its red and break
    // the uniform 64.
    pltVuWords(img.vu, kChrVuVertexColorDataAddr)[3] = 5;
    chrRenderFull_2(img.vu);
    const std::vector<u128> p = path1(log).at(0).data;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(word(p[3 + 3 * i], 3), 16) << i;
        EXPECT_EQ(word(p[2 + 3 * i], 0), 64) << i << ": 2 x 128 x 0.25";
        f32 st[3];
        std::memcpy(st, &p[1 + 3 * i], 12);
        EXPECT_FLOAT_EQ(st[2], 1.0f);
    }
}

// The low-detail entry (31): positions by the first influence, the vertex
// colours of the record scaled by the hier colour and the ambient row in
// 32nds, two quadwords a vertex, no perspective texture coordinates.
TEST(ChrVu1, LowDetailEntryColoursByTheAmbientRow) {
    VuImage img;
    engtest::GifLog log;
    const std::vector<Vtx> strip = frontStrip();
    img.skin(kChrVuOffset, strip, 255, 1.0f);
    // Vertex colours (100, 60, 20); vertex 1 on the moved joint slot (+1 x).
    for (u32 i = 0; i < strip.size(); i++) {
        s32* vc = reinterpret_cast<s32*>(pltVuWords(img.vu, kChrVuOffset + kChrVuRgbaDest + i));
        // The 128 in the fourth word must not reach the output, where alpha is expected to be 100.
        vc[0] = 100, vc[1] = 60, vc[2] = 20, vc[3] = 128;
    }
    // Only the first influence is redirected. Vertex 1 moves from x = 0 to 1, so it is expected at
    // pixel 2058.
    pltVuWords(img.vu, kChrVuOffset + kChrVuIndexDest + 1)[0] = 4;
    // A low-detail skin's tag: two registers a vertex, RGBAQ and XYZ2.
    *pltVuQword(img.vu, kChrVuOffset + kChrVuInputGifTagDest) =
        u128{strip.size() | (1ull << 15) | (1ull << 46) | (0x0Cull << 47) | (2ull << 60), 0x51};
    EXPECT_EQ(chrRenderLowLOD_2(img.vu), kChrVuRenderLowLod);
    const std::vector<engtest::GifPacket> out = path1(log);
    ASSERT_EQ(out.size(), 1u) << "no texture packet";
    const std::vector<u128>& p = out[0].data;
    // Two quadwords a vertex, colour then position, so vertex i sits at 1 + 2i and 2 + 2i.
    ASSERT_EQ(p.size(), 1u + 2 * strip.size());
    for (u32 i = 0; i < strip.size(); i++) {
        // 128 x (0.25, 0.125, 0.5) / 32 = (1, 0.5, 2) times the vertex colour.
        EXPECT_EQ(word(p[1 + 2 * i], 0), 100) << i;
        EXPECT_EQ(word(p[1 + 2 * i], 1), 30) << i;
        EXPECT_EQ(word(p[1 + 2 * i], 2), 40) << i;
        EXPECT_EQ(word(p[1 + 2 * i], 3), 100) << i << ": the hier's alpha";
        const f32 x = strip[i].x + (i == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(word(p[2 + 2 * i], 0), static_cast<s32>((2048.0f + 10.0f * x) * 16.0f)) << i;
        EXPECT_EQ(word(p[2 + 2 * i], 1), static_cast<s32>((2048.0f + 10.0f * strip[i].y) * 16.0f)) << i;
    }
}

TEST(ChrVu1, BloodTintsByKeyAndSecondLayerFollowsTheScreen) {
    VuImage img;
    engtest::GifLog log;
    // Base 0 puts the skin in the other input buffer, which the earlier tests leave untouched.
    img.skin(0, frontStrip());
    const f32 tint[3] = {0.5f, 0.25f, 1.0f};
    std::memcpy(pltVuFloats(img.vu, kChrVuVertexColorDataAddr), tint, 12);
    pltVuWords(img.vu, kChrVuVertexColorDataAddr)[3] = 4;  // vertex 1 of 5
    chrRenderFull_2(img.vu);
    const std::vector<u128> p = path1(log).at(0).data;
    EXPECT_EQ(word(p[2], 0), 96);
    // The tint multiplies the lit colour of the keyed vertex: 96 * 0.5 = 48 red and 80 * 0.25 = 20
    // green. Its neighbours keep 96.
    EXPECT_EQ(word(p[5], 0), 48);
    EXPECT_EQ(word(p[5], 1), 20);
    EXPECT_EQ(word(p[8], 0), 96);

    // Building a second image resets the host and clears the memory, so the first result was
    // copied into p beforehand.
    VuImage second;
    engtest::GifLog log2;
    second.skin(0, frontStrip());
    chrRenderReflect_2(second.vu);
    const std::vector<u128> q = path1(log2).at(0).data;
    f32 st[3];
    std::memcpy(st, &q[1], 12);
    // The texture coordinate is the screen position times 0.0014, about 2.867 for vertex 0, and
    // the 0.5 stored with the skin is not used.
    EXPECT_FLOAT_EQ(st[0], 2048.0f * 0.0014f);
    EXPECT_EQ(word(q[2], 0), 10);
    EXPECT_EQ(word(q[2], 3), 40);
    // Depth is 100 from the screen matrix plus the bias of 100, and 200 * 16 = 3200 is the value
    // the expression works out to.
    EXPECT_EQ(word(q[3], 2), 2000 * 16 / 10) << "z biased by 100";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
