// The fast rasteriser against the reference one: seeded random primitives in
// random drawing states drawn through both, GS memory compared byte for byte.
#include <gtest/gtest.h>
#include <sched.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include "host/gs.h"
#include "common/scratch_dir.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;
using fixtures::GifPacket;

namespace {

// Everything the cases touch lives in the first 32 pages (256 KB): frames and
// Z buffers of up to 128x128 in pages 0-15, textures and mips in 16-27, CLUT
// images in 28-31. The scissor keeps every pixel inside 128x128.
constexpr u32 kRegionBytes = 32 * 8192;
constexpr u32 kPageBlocks = 32;
constexpr u32 kOffset = 1024 << 4;

struct Rng {
    std::mt19937 g;
    explicit Rng(u32 seed) : g(seed) {}
    u32 below(u32 n) { return static_cast<u32>(g() % n); }
    bool chance(u32 percent) { return below(100) < percent; }
    template <class T, size_t N>
    T pick(const T (&table)[N]) { return table[below(N)]; }
    f32 real(f32 lo, f32 hi) { return lo + (hi - lo) * static_cast<f32>(g() >> 8) / 16777216.0f; }
};

// One case: the register writes and the primitives, as GIF packets.
struct Case {
    GifPacket state, draw;
};

// `decoded`: triangles and sprites large enough that a texture (small, level 0
// only, apart from the frame) is read decoded once drawn, mostly textured and
// half of them with the usual transparency blend. `wrapping`: such textures
// also clamp, clamp to a region or repeat a region, with the region inside
// the texture or (clamping) empty.
Case makeCase(Rng& r, bool decoded = false, bool wrapping = false) {
    Case c;
    const u32 framePsms[] = {kPsmCt32, kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmZ32};
    const u32 zPsms[] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
    const u32 texPsms[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH};
    u32 ctxt = r.below(2);
    u32 fpsm = r.pick(framePsms);
    u32 fbmsk = r.chance(20) ? static_cast<u32>(r.g()) : 0;
    // Now and then the Z buffer shares pages with the frame.
    u32 zbp = r.chance(10) ? r.below(8) : 8;
    bool flatClear = !decoded && r.chance(25);
    u64 test = flatClear ? testReg(0, 0, 0, 0, 0, 0, 1, 1)
                         : testReg(r.chance(30), r.below(8), r.below(256), r.below(4), r.chance(15), r.below(2),
                                   r.chance(70), r.below(4));
    u32 sx0 = r.below(64), sy0 = r.below(64);
    u32 sx1 = std::min(127u, sx0 + r.below(128)), sy1 = std::min(127u, sy0 + r.below(128));
    u32 tpsm = r.pick(texPsms);
    u32 tw = decoded ? 1 + r.below(4) : r.below(7), th = decoded ? 1 + r.below(4) : r.below(7);
    // Textures at page 16 and up; sometimes the frame itself.
    u32 tbp = !decoded && r.chance(5) ? 0 : 16 * kPageBlocks + r.below(64);
    u32 tbw = std::max(1u, (1u << tw) / 64) + r.below(2);
    u32 cbp = 28 * kPageBlocks + r.below(64);
    u64 tex0 = tex0Reg(tbp, tbw, tpsm, tw, th, r.below(2), r.below(4), cbp, r.chance(50) ? kPsmCt32 : kPsmCt16,
                       r.below(2), r.below(32), 1 + r.below(2));
    u64 clampReg = r.below(4) | (r.below(4) << 2) | (u64{r.below(64)} << 4) | (u64{r.below(64)} << 14) |
                   (u64{r.below(64)} << 24) | (u64{r.below(64)} << 34);
    u64 tex1 = r.below(2) | (u64{r.below(4)} << 2) | (u64{r.below(2)} << 5) | (u64{r.below(6)} << 6) |
               (u64{r.below(4)} << 19) | (u64{r.below(4096)} << 32);
    if (decoded) {
        // Repeating, one filter both ways, no mip levels.
        clampReg = 0;
        const u64 linear = r.below(2);
        tex1 = r.below(2) | (linear << 5) | (linear << 6) | (u64{r.below(4)} << 19) | (u64{r.below(4096)} << 32);
        if (wrapping) {
            auto axis = [&](u32 size, bool v) {
                u64 mode = r.below(4), lo = r.below(size), hi = r.below(size);
                // Repeating a region: the kept bits and the added ones stay inside.
                if (mode == 3) hi &= ~lo;
                return mode << (v ? 2 : 0) | lo << (v ? 24 : 4) | hi << (v ? 34 : 14);
            };
            clampReg = axis(1u << tw, false) | axis(1u << th, true);
        }
    }
    u64 mip = 0;
    for (u32 k = 0; k < 3; k++)
        mip |= (u64{16 * kPageBlocks + r.below(12 * kPageBlocks - 64)} << (20 * k)) | (u64{1 + r.below(2)} << (20 * k + 14));
    u64 alphaReg = r.below(4) | (r.below(4) << 2) | (r.below(4) << 4) | (r.below(4) << 6) | (u64{r.below(256)} << 32);
    // (Cs - Cd) * C + Cd.
    if (decoded && r.chance(50)) alphaReg = (alphaReg & ~u64{0xCF}) | (1u << 2) | (1u << 6);
    u64 dimx = (u64{r.g()} << 32) | r.g();

    c.state.adTag(26);
    c.state.ad(kGsFrame_1 + ctxt, frameReg(0, 2, fpsm, fbmsk));
    c.state.ad(kGsZbuf_1 + ctxt, zbufReg(zbp, r.pick(zPsms), r.chance(15)));
    c.state.ad(kGsTest_1 + ctxt, test);
    c.state.ad(kGsScissor_1 + ctxt, scissorReg(sx0, sx1, sy0, sy1));
    c.state.ad(kGsXyoffset_1 + ctxt, kOffset | (u64{kOffset} << 32));
    c.state.ad(kGsTex0_1 + ctxt, tex0);
    c.state.ad(kGsClamp_1 + ctxt, clampReg);
    c.state.ad(kGsTex1_1 + ctxt, tex1);
    c.state.ad(kGsMiptbp1_1 + ctxt, mip);
    c.state.ad(kGsMiptbp2_1 + ctxt, mip >> 3);
    c.state.ad(kGsAlpha_1 + ctxt, alphaReg);
    c.state.ad(kGsFba_1 + ctxt, r.chance(20));
    c.state.ad(kGsTexa, r.below(256) | (u64{r.below(2)} << 15) | (u64{r.below(256)} << 32));
    c.state.ad(kGsTexclut, r.below(4) | (r.below(2) << 6) | (r.below(4) << 12));
    c.state.ad(kGsPabe, r.chance(20));
    c.state.ad(kGsColclamp, r.chance(70));
    c.state.ad(kGsDthe, r.chance(20) && !flatClear);
    c.state.ad(kGsDimx, dimx);
    c.state.ad(kGsScanmsk, r.chance(15) ? r.below(4) : 0);
    c.state.ad(kGsFogcol, r.g() & 0xFFFFFF);
    c.state.ad(kGsFog, u64{r.below(256)} << 56);
    c.state.ad(kGsPrmodecont, 1);
    c.state.ad(kGsSt, 0);
    c.state.ad(kGsUv, 0);
    c.state.ad(kGsRgbaq, rgbaq(0x80808080));
    c.state.ad(0x7F, 0);

    // The primitive: triangles, strips, fans and sprites, now and then a
    // point or line (both paths draw those the same way).
    const u32 types[] = {3, 3, 4, 4, 5, 6, 6, 6, 0, 1};
    u32 type = r.pick(types);
    bool tme = decoded ? r.chance(80) : !flatClear && r.chance(60);
    bool abe = !flatClear && r.chance(decoded ? 60 : 40);
    if (decoded) type = 3 + r.below(4);
    if (flatClear) type = 6;
    u32 prim = type | (r.below(2) << 3) | (u32{tme} << 4) | (r.below(2) << 5) | (u32{abe} << 6) |
               (r.below(2) << 7) | (r.below(2) << 8) | (ctxt << 9);
    u32 vertices = type == 6 ? 2 * (1 + r.below(2)) : (type >= 3 ? 3 + r.below(3) : 2 + r.below(2));
    c.draw.tag(vertices, true, 0, 5, 0x5A312, true, prim);  // ST, RGBAQ, UV, FOG, XYZ2
    // A bounding area per primitive keeps the pixel count modest.
    s32 size = static_cast<s32>(flatClear ? 16 + r.below(140) : decoded ? 32 + r.below(64) : 8 + r.below(r.chance(10) ? 140 : 48));
    s32 cx = static_cast<s32>(r.below(160)) - 16, cy = static_cast<s32>(r.below(160)) - 16;
    for (u32 i = 0; i < vertices; i++) {
        s32 x = cx * 16 + static_cast<s32>(r.below(static_cast<u32>(size * 16))) - size * 8;
        s32 y = cy * 16 + static_cast<s32>(r.below(static_cast<u32>(size * 16))) - size * 8;
        u32 z = r.chance(30) ? static_cast<u32>(r.g()) : r.below(0x30000);
        f32 q = r.chance(5) ? 0.0f : r.real(0.25f, 2.0f);
        c.draw.st(r.real(-1.5f, 1.5f) * q, r.real(-1.5f, 1.5f) * q, q);
        c.draw.rgba(r.below(256), r.below(256), r.below(256), r.below(256));
        c.draw.uv(r.below(1 << 11), r.below(1 << 11));
        c.draw.qword(0, u64{r.below(256)} << 36);  // FOG
        c.draw.xyz2(static_cast<u32>(static_cast<s32>(kOffset) + x), static_cast<u32>(static_cast<s32>(kOffset) + y), z);
    }
    return c;
}

// Now and then the case is drawn twice: a texture's second use with memory
// unchanged is the one the fast path reads decoded.
void runCase(const Case& c, bool twice) {
    gsReset();
    send(c.state);
    send(c.draw);
    if (!twice) return;
    send(c.state);
    send(c.draw);
}

}  // namespace

namespace {

// Draws `cases` random cases through both paths from the same memory and
// compares the region; `decoded` as for makeCase (each such case drawn twice).
// The fast path draws each case with its SSE2 kernels and, where the CPU has
// AVX2, with its AVX2 ones too.
void compareRandomCases(u32 seed, int cases, bool decoded, bool wrapping = false) {
    cleanGs();
    Rng r(seed);
    // Memory is written through a fresh gsMemory() each time: that is how the
    // GS learns of writes it did not make.
    u8* mem = gsMemory();
    for (u32 i = 0; i < kRegionBytes; i++) mem[i] = static_cast<u8>(r.g());
    std::vector<u8> before(kRegionBytes), reference(kRegionBytes);
    int mismatches = 0;
    for (int n = 0; n < cases && mismatches < 5; n++) {
        Case c = makeCase(r, decoded, wrapping);
        bool twice = decoded || r.chance(30);
        std::memcpy(before.data(), mem, kRegionBytes);
        gsSetFastPath(false);
        runCase(c, twice);
        std::memcpy(reference.data(), mem, kRegionBytes);
        gsSetFastPath(true);
        for (bool avx : {false, true}) {
            if (avx && !gsFastAvx2Available()) continue;
            gsSetFastAvx2(avx);
            std::memcpy(gsMemory(), before.data(), kRegionBytes);
            runCase(c, twice);
            if (std::memcmp(reference.data(), mem, kRegionBytes) != 0) {
                u32 at = 0;
                while (reference[at] == mem[at]) at++;
                ADD_FAILURE() << "case " << n << (avx ? " (AVX2)" : " (SSE2)") << ": first difference at byte 0x"
                              << std::hex << at << ": reference 0x" << u32{reference[at]} << ", fast 0x" << u32{mem[at]};
                mismatches++;
            }
        }
        std::memcpy(gsMemory(), reference.data(), kRegionBytes);
    }
    gsSetFastAvx2(true);
    // Neither path wrote outside the region.
    static const u8 kZero[4096] = {};
    for (u32 i = kRegionBytes; i < kGsMemorySize; i += sizeof kZero)
        ASSERT_EQ(0, std::memcmp(mem + i, kZero, sizeof kZero)) << "near byte 0x" << std::hex << i;
    gsSetFastPath(true);
}

}  // namespace

TEST(GsFastPath, RandomPrimitivesMatchTheReferenceByteForByte) { compareRandomCases(20240611, 3000, false); }

// Pixels the fast path shades four at a time: large primitives, textured ones
// from decoded textures, blended ones mostly with the usual transparency.
TEST(GsFastPath, RandomLargePrimitivesMatchTheReference) { compareRandomCases(20261214, 1500, true); }

// The same with textures that clamp or repeat a region of themselves.
TEST(GsFastPath, RandomLargePrimitivesWithClampedTexturesMatchTheReference) {
    compareRandomCases(20261215, 1500, true, true);
}

// A busy scene drawn on one thread and on three: every case's state and
// primitives one after another into the same memory, with texture uploads
// and reads of the frame between them, then the whole memory compared.
TEST(GsFastPath, ThreeBandThreadsDrawWhatOneThreadDraws) {
    Rng r(7);
    std::vector<Case> cases;
    for (int n = 0; n < 1500; n++) cases.push_back(makeCase(r));
    std::vector<u8> start(kRegionBytes);
    for (u8& b : start) b = static_cast<u8>(r.g());
    // Every 50th case an upload lands in the texture pages, and a read-back of
    // one pixel comes between cases now and then (each ends a batch).
    GifPacket upload;
    std::vector<u8> texels(64 * 32 * 4);
    for (u32 i = 0; i < texels.size(); i++) texels[i] = static_cast<u8>(i * 11);
    upload.upload(16 * kPageBlocks + 8, 1, kPsmCt32, 0, 0, 64, 32, texels);
    // A sprite that copies the frame onto itself 16 rows up: every band reads
    // rows another band writes, so it must be drawn in one piece.
    GifPacket feedback;
    feedback.adTag(9);
    feedback.ad(kGsFrame_1, frameReg(0, 2, kPsmCt32));
    feedback.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 0, 0));
    feedback.ad(kGsScissor_1, scissorReg(0, 127, 0, 127));
    feedback.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
    feedback.ad(kGsTex0_1, tex0Reg(0, 2, kPsmCt32, 7, 7, 1, 1));
    feedback.ad(kGsTex1_1, 0);
    feedback.ad(kGsClamp_1, 0);
    feedback.ad(kGsScanmsk, 0);
    feedback.ad(kGsDthe, 0);
    feedback.tag(1, true, 0, 4, 0x5353, true, 6 | (1 << 4) | (1 << 8));
    feedback.uv(0, 16 * 16).xyz2(kOffset, kOffset, 0).uv(128 * 16, 144 * 16).xyz2(kOffset + 128 * 16, kOffset + 128 * 16, 0);
    auto scene = [&](u32 threads) {
        cleanGs();
        gsSetThreads(threads);
        std::memcpy(gsMemory(), start.data(), kRegionBytes);
        u32 probe = 0;
        for (size_t n = 0; n < cases.size(); n++) {
            send(cases[n].state);
            send(cases[n].draw);
            if (n % 50 == 49) send(upload);
            if (n % 150 == 75) send(feedback);
            if (n % 97 == 0) probe += gsReadPixel(kPsmCt32, 0, 2, static_cast<u32>(n % 128), static_cast<u32>(n % 100));
        }
        std::vector<u8> out(gsMemory(), gsMemory() + kRegionBytes);
        gsSetThreads(1);
        return std::make_pair(out, probe);
    };
    auto one = scene(1), three = scene(3);
    EXPECT_EQ(one.second, three.second) << "pixels read between the cases differ";
    size_t at = 0;
    while (at < one.first.size() && one.first[at] == three.first[at]) at++;
    EXPECT_EQ(at, one.first.size()) << "first difference at byte 0x" << std::hex << at;
    EXPECT_NE(one.first, start) << "the scene drew nothing";
}

// Batches big enough to be shared out among the drawing threads (primitives
// over most of a 256x256 frame, in varied states), drawn on four threads, on
// as many as the GS picks and on one: the same memory each time.
TEST(GsFastPath, SharedBigBatchesDrawWhatOneThreadDraws) {
    constexpr u32 kTexBlock = 48 * kPageBlocks;
    Rng r(11);
    GifPacket setup;
    std::vector<u8> texels(64 * 64 * 4);
    for (u8& b : texels) b = static_cast<u8>(r.g());
    setup.upload(kTexBlock, 1, kPsmCt32, 0, 0, 64, 64, texels);
    setup.adTag(10);
    setup.ad(kGsFrame_1, frameReg(0, 4, kPsmCt32));
    setup.ad(kGsZbuf_1, zbufReg(32, kPsmZ16));
    setup.ad(kGsScissor_1, scissorReg(0, 255, 0, 255));
    setup.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
    setup.ad(kGsTex0_1, tex0Reg(kTexBlock, 1, kPsmCt32, 6, 6, 1, 0));
    setup.ad(kGsTex1_1, (1 << 5) | (1 << 6));
    setup.ad(kGsClamp_1, 0);
    setup.ad(kGsAlpha_1, 0x44);
    setup.ad(kGsColclamp, 1);
    setup.ad(kGsPrmodecont, 1);
    GifPacket draw;
    const u64 tests[] = {testReg(0, 0, 0, 0, 0, 0, 1, 1), testReg(0, 0, 0, 0, 0, 0, 1, 2), testReg(1, 5, 100, 1, 0, 0, 1, 2),
                         testReg(1, 6, 60, 0, 0, 0, 1, 3), testReg(1, 2, 200, 2, 0, 0, 1, 1)};
    for (int n = 0; n < 120; n++) {
        draw.adTag(1);
        draw.ad(kGsTest_1, r.pick(tests));
        const bool sprite = r.chance(20);
        const u32 prim = (sprite ? 6 : 3) | (1 << 3) | (u32{r.chance(80)} << 4) | (u32{r.chance(70)} << 6) |
                         (u32{sprite && r.chance(50)} << 8);
        const u32 vertices = sprite ? 2 : 3;
        draw.tag(vertices, true, 0, 4, 0x5312, true, prim);  // ST, RGBAQ, UV, XYZ2
        for (u32 i = 0; i < vertices; i++) {
            const f32 q = r.real(0.5f, 2.0f);
            draw.st(r.real(-1.0f, 2.0f) * q, r.real(-1.0f, 2.0f) * q, q);
            draw.rgba(r.below(256), r.below(256), r.below(256), r.below(256));
            draw.uv(r.below(64 * 16), r.below(64 * 16));
            const u32 x = r.below(320 * 16), y = r.below(320 * 16);
            draw.xyz2(kOffset + x - 32 * 16, kOffset + y - 32 * 16, r.below(0x10000));
        }
    }
    auto scene = [&](u32 threads, bool automatic) {
        cleanGs();
        if (automatic)
            gsSetThreadsAuto(threads);
        else
            gsSetThreads(threads);
        send(setup);
        // Twice, a look at the GS between (the GS's own choice draws its
        // first primitives shared, to measure them).
        send(draw);
        (void)gsPrivRead(kGsCsr);
        send(draw);
        std::vector<u8> out(gsMemory(), gsMemory() + kRegionBytes * 2);
        gsSetThreads(1);
        return out;
    };
    const std::vector<u8> one = scene(1, false);
    EXPECT_NE(one, std::vector<u8>(one.size())) << "the scene drew nothing";
    for (bool automatic : {false, true}) {
        const std::vector<u8> more = scene(4, automatic);
        size_t at = 0;
        while (at < one.size() && one[at] == more[at]) at++;
        EXPECT_EQ(at, one.size()) << (automatic ? "threads the GS picks" : "four threads") << ": first difference at byte 0x"
                                  << std::hex << at;
    }
}

// Shared batches one after another, each a blended sprite of its own height
// over a 256-wide frame (so each batch has its own number of 16-row tiles),
// the GS looked at between them: on two and on four threads the same memory
// as on one, and every batch ends.
TEST(GsFastPath, SharedBatchesOfVariedTileCountsDrawWhatOneThreadDraws) {
    Rng r(29);
    GifPacket setup;
    setup.adTag(6);
    setup.ad(kGsFrame_1, frameReg(0, 4, kPsmCt32));
    setup.ad(kGsZbuf_1, zbufReg(32, kPsmZ16));
    setup.ad(kGsScissor_1, scissorReg(0, 255, 0, 255));
    setup.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
    setup.ad(kGsAlpha_1, 0x44);
    setup.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 1));
    std::vector<GifPacket> batches;
    for (int n = 0; n < 60; n++) {
        GifPacket draw;
        const u32 y0 = r.below(192), rows = 64 + r.below(256 - 64 - y0 + 1);
        draw.tag(2, true, 0, 2, 0x51, true, 6 | (1 << 6));  // RGBAQ, XYZ2; blended
        for (u32 i = 0; i < 2; i++) {
            draw.rgba(r.below(256), r.below(256), r.below(256), r.below(256));
            draw.xyz2(kOffset + (i ? 256 : 0) * 16, kOffset + (y0 + (i ? rows : 0)) * 16, r.below(0x10000));
        }
        batches.push_back(draw);
    }
    auto scene = [&](u32 threads) {
        cleanGs();
        gsSetThreads(threads);
        send(setup);
        for (const GifPacket& b : batches) {
            send(b);
            (void)gsPrivRead(kGsCsr);
        }
        std::vector<u8> out(gsMemory(), gsMemory() + kRegionBytes);
        gsSetThreads(1);
        return out;
    };
    const std::vector<u8> one = scene(1);
    EXPECT_NE(one, std::vector<u8>(one.size())) << "the scene drew nothing";
    for (u32 threads : {2u, 4u}) {
        const std::vector<u8> more = scene(threads);
        size_t at = 0;
        while (at < one.size() && one[at] == more[at]) at++;
        EXPECT_EQ(at, one.size()) << threads << " threads: first difference at byte 0x" << std::hex << at;
    }
}

// The clock the GS's measurement of its threads reads in the test below: a
// run of primitives drawn alone takes a second, a shared one what the test
// sets (the run that just ended is the last one the stats counted).
// The drawing thread's CPU time: it has `coreShare` of its core's time
// (less than 1: others had it part of the time), drawing alone or shared,
// unless the test sets what a shared run has (`sharedCpu`). The cores
// stand idle `idleShare` of each second. The next `cheapShared` shared runs
// take half a second whatever sharing costs (a load that came and went).
struct MeasureClock {
    static inline double now = 0, sharedCost = 1, cpuNow = 0, coreShare = 1, sharedCpu = -1, idleNow = 0, idleShare = 1;
    static inline double step = 0;
    static inline u32 cheapShared = 0;
    static inline u64 seenShared = 0;
    static inline bool lastShared = false;
    static double read() {
        const u64 shared = gsThreadStats().sharedRuns;
        lastShared = shared != seenShared;
        step = !lastShared ? 1.0 : cheapShared ? (cheapShared--, 0.5) : sharedCost;
        now += step;
        idleNow += idleShare * step;
        seenShared = shared;
        return now;
    }
    static double idle() { return idleNow; }
    static double cpu() {
        cpuNow += lastShared ? (sharedCpu >= 0 ? sharedCpu : step * coreShare) : coreShare;
        return cpuNow;
    }
};

// Up to four threads as the program draws (measured): while a shared run of
// primitives takes half what one drawn alone takes, the runs are shared
// (batches go to the threads); once sharing takes half as much again as
// drawing alone (a machine that got busy), the drawing thread draws alone
// but for a shared run now and then, to measure again, further apart while
// that agrees; when it then loses its core to others part of the time, it
// measures again at once, and shares where that is now faster. Where only
// the clock finds a shared run faster and the drawing thread's own CPU time
// does not (on a core shared with others, the scheduler lets a thread that
// slept while it waited for the others ahead of them), sharing takes no
// work off it: it draws alone. One pair that finds sharing faster does not
// start it: the next pair, taken at once, must too. With no core idle and
// its own core kept, it measures nothing and draws alone.
TEST(GsFastPath, MeasuredThreadsShareOnlyWhileThatIsFaster) {
    GifPacket setup;
    setup.adTag(6);
    setup.ad(kGsFrame_1, frameReg(0, 2, kPsmCt32));
    setup.ad(kGsZbuf_1, zbufReg(16, kPsmZ16));
    setup.ad(kGsScissor_1, scissorReg(0, 127, 0, 127));
    setup.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
    setup.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 1));
    setup.ad(kGsPrmodecont, 1);
    // One run's worth of primitives: 4096 sprites of 4x4 over the frame.
    GifPacket run;
    run.tag(2 * 4096, true, 0, 2, 0x51, true, 6);
    for (u32 i = 0; i < 4096; i++) {
        const u32 x = (i * 37) % 124, y = (i * 11) % 124;
        for (u32 k = 0; k < 2; k++)
            run.rgba(i & 255, 80, 160, 128).xyz2(kOffset + (x + 4 * k) * 16, kOffset + (y + 4 * k) * 16, 0);
    }
    if (gsUsableCores() < 2) GTEST_SKIP() << "one core: the GS draws alone";
    cleanGs();
    gsSetFastPath(true);
    gsSetThreadClock(MeasureClock::read);
    gsSetThreadCpuClock(MeasureClock::cpu);
    gsSetThreadIdleClock(MeasureClock::idle);
    MeasureClock::seenShared = gsThreadStats().sharedRuns;
    MeasureClock::coreShare = MeasureClock::idleShare = 1;
    MeasureClock::sharedCpu = -1;
    gsSetThreadsAuto(4);
    EXPECT_EQ(gsThreadStats().threads, std::min(4u, gsUsableCores()));
    EXPECT_TRUE(gsThreadStats().measured);
    send(setup);
    // `runs` runs at the given cost of sharing; the runs shared of the last `last`.
    auto draw = [&](double sharedCost, u32 runs, u32 last) {
        MeasureClock::sharedCost = sharedCost;
        u64 shared = 0;
        for (u32 n = 0; n < runs; n++) {
            const u64 before = gsThreadStats().sharedRuns;
            send(run);
            (void)gsPrivRead(kGsCsr);  // the end of a field: the queue drawn
            if (n >= runs - last) shared += gsThreadStats().sharedRuns - before;
        }
        return shared;
    };
    const u64 batches = gsThreadStats().sharedBatches;
    EXPECT_GE(draw(0.5, 40, 30), 26u) << "sharing at half the cost of drawing alone";
    EXPECT_GT(gsThreadStats().sharedBatches, batches) << "no batch went to the threads";
    EXPECT_LE(draw(1.5, 200, 120), 8u) << "sharing at half as much again as drawing alone";
    MeasureClock::coreShare = 0.4;
    EXPECT_GE(draw(0.5, 12, 8), 7u) << "the core lost to others part of the time, sharing at half the cost";
    MeasureClock::sharedCpu = 0.4;  // a shared run of 0.6 s: the drawing thread's CPU time of a run alone
    EXPECT_LE(draw(0.6, 200, 120), 8u) << "the clock lent, the drawing thread's own work not cut";
    MeasureClock::sharedCpu = -1;
    // Measured afresh with every core busy and the drawing thread's own kept.
    gsSetThreadsAuto(4);
    MeasureClock::coreShare = 1, MeasureClock::idleShare = 0;
    EXPECT_EQ(draw(0.5, 200, 200), 0u) << "no core idle";
    MeasureClock::coreShare = 0.4;
    EXPECT_GE(draw(0.5, 12, 8), 7u) << "no core idle, its own lost part of the time";
    // Measured afresh on idle cores where sharing costs half as much again,
    // but for the first shared run.
    gsSetThreadsAuto(4);
    MeasureClock::coreShare = MeasureClock::idleShare = 1;
    draw(1.5, 1, 0);  // the first run, drawn alone
    MeasureClock::cheapShared = 1;
    EXPECT_LE(draw(1.5, 16, 16), 3u) << "one pair the load disturbed";
    gsSetThreads(1);
    gsSetThreadClock(nullptr);
    gsSetThreadCpuClock(nullptr);
    gsSetThreadIdleClock(nullptr);
}

// A texture the fast path has decoded must follow every later change of its
// memory or palette: uploads into it, drawing into it (also where an 8H
// texture's 32-bit layout reaches pages an 8-bit one would not), a new CLUT.
TEST(GsFastPath, DecodedTexturesFollowLaterWrites) {
    constexpr u32 kTexBlock = 16 * kPageBlocks, kClutBlock = 28 * kPageBlocks;
    enum eChange { kUpload, kDrawInto, kNewClut };
    struct Row {
        const char* name;
        u32 psm;
        eChange change;
    } rows[] = {
        {"32-bit, upload", kPsmCt32, kUpload},     {"32-bit, drawn into", kPsmCt32, kDrawInto},
        {"8-bit, upload", kPsmT8, kUpload},        {"8-bit, new palette", kPsmT8, kNewClut},
        {"8H, drawn into", kPsmT8H, kDrawInto},    {"8H, upload", kPsmT8H, kUpload},
    };
    auto texels = [](u32 psm, u32 seed) {
        std::vector<u8> b(64 * 64 * (psm == kPsmT8 ? 1 : 4));
        for (u32 i = 0; i < b.size(); i++) b[i] = static_cast<u8>(i * 7 + seed * 31 + (i >> 6));
        return b;
    };
    std::vector<u8> palette(256 * 4);
    for (u32 i = 0; i < palette.size(); i++) palette[i] = static_cast<u8>(i * 5);
    for (const Row& row : rows) {
        // The texture: 64x64 at page 16 (an 8H one inside a 32-bit buffer).
        GifPacket upload1, upload2, clut2;
        u32 upPsm = row.psm == kPsmT8H ? kPsmCt32 : row.psm;
        upload1.upload(kTexBlock, 1, upPsm, 0, 0, 64, 64, texels(row.psm, 1));
        upload2.upload(kTexBlock, 1, upPsm, 0, 32, 64, 32, texels(row.psm, 2));
        upload1.upload(kClutBlock, 1, kPsmCt32, 0, 0, 16, 16, palette);
        std::vector<u8> palette2(palette.rbegin(), palette.rend());
        clut2.upload(kClutBlock, 1, kPsmCt32, 0, 0, 16, 16, palette2);
        // A 128x128 sprite drawn from it, bilinear (enough pixels to decode it).
        GifPacket draw;
        draw.adTag(9);
        draw.ad(kGsFrame_1, frameReg(0, 2, kPsmCt32));
        draw.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 0, 0));
        draw.ad(kGsScissor_1, scissorReg(0, 127, 0, 127));
        draw.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
        draw.ad(kGsTex0_1, tex0Reg(kTexBlock, 1, row.psm, 6, 6, 1, 1, kClutBlock, kPsmCt32, 0, 0, 1));
        draw.ad(kGsTex1_1, (1 << 5) | (1 << 6));
        draw.ad(kGsClamp_1, 0);
        draw.ad(kGsScanmsk, 0);
        draw.ad(kGsDthe, 0);
        draw.tag(1, true, 0, 4, 0x5353, true, 6 | (1 << 4) | (1 << 8));
        draw.uv(8, 8).xyz2(kOffset, kOffset, 0).uv(64 * 16 + 8, 64 * 16 + 8).xyz2(kOffset + 128 * 16, kOffset + 128 * 16, 0);
        // A flat sprite over rows 32-63 of the texture's 32-bit buffer.
        GifPacket into;
        into.adTag(5);
        into.ad(kGsFrame_1, frameReg(16, 1, kPsmCt32));
        into.ad(kGsScissor_1, scissorReg(0, 63, 32, 63));
        into.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 0, 0));
        into.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
        into.ad(kGsRgbaq, rgbaq(0x9C405060));
        into.tag(1, true, 0, 2, 0x55, true, 6);
        into.xyz2(kOffset, kOffset + 32 * 16, 0).xyz2(kOffset + 64 * 16, kOffset + 64 * 16, 0);
        auto scene = [&](bool fast) {
            cleanGs();
            gsSetFastPath(fast);
            send(upload1);
            send(draw);
            send(draw);
            if (row.change == kUpload) send(upload2);
            if (row.change == kDrawInto) send(into);
            if (row.change == kNewClut) send(clut2);
            send(draw);
            std::vector<u8> out(gsMemory(), gsMemory() + kRegionBytes);
            gsSetFastPath(true);
            return out;
        };
        std::vector<u8> reference = scene(false), fast = scene(true);
        size_t at = 0;
        while (at < reference.size() && reference[at] == fast[at]) at++;
        EXPECT_EQ(at, reference.size()) << row.name << ": first difference at byte 0x" << std::hex << at;
    }
}

// Depth written across a wide triangle, its vertices at the ends of the
// 32-bit range and around 2^31, where the conversion of Z to an integer
// changes form: both paths leave the same Z (and frame) behind.
TEST(GsFastPath, DepthNearTheEndsOfItsRangeMatchesTheReference) {
    struct Row {
        u32 z0, z1, z2, zpsm;
    } rows[] = {
        {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE, kPsmZ32}, {0x7FFFFFFF, 0x7FFFFFFE, 0, kPsmZ32},
        {0x80000000, 0x7FFFFFFF, 0x7FFFFFFE, kPsmZ32}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, kPsmZ32},
        {0xFFFFFFFF, 0, 0x80000001, kPsmZ32},          {0, 0, 1, kPsmZ32},
        {0xFFFFFFFF, 0x00FFFFFF, 0x01000000, kPsmZ24}, {0x12345678, 0xFFFF, 0x10000, kPsmZ16},
    };
    for (const Row& row : rows) {
        GifPacket p;
        p.adTag(6);
        p.ad(kGsFrame_1, frameReg(0, 2, kPsmCt32));
        p.ad(kGsZbuf_1, zbufReg(8, row.zpsm));
        p.ad(kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 1));
        p.ad(kGsScissor_1, scissorReg(0, 127, 0, 127));
        p.ad(kGsXyoffset_1, kOffset | (u64{kOffset} << 32));
        p.ad(kGsPrmodecont, 1);
        // A Gouraud triangle and its mirror image, together the whole square.
        p.tag(6, true, 0, 2, 0x51, true, 3 | (1 << 3));
        const u32 x[6] = {0, 128, 0, 128, 0, 128}, y[6] = {0, 0, 128, 0, 128, 128};
        const u32 z[6] = {row.z0, row.z1, row.z2, row.z1, row.z2, row.z0};
        for (int i = 0; i < 6; i++)
            p.rgba(40 * i, 255 - 40 * i, 17 * i, 128).xyz2(kOffset + x[i] * 16 + 3, kOffset + y[i] * 16 + 5, z[i]);
        auto draw = [&](bool fast) {
            cleanGs();
            gsSetFastPath(fast);
            send(p);
            std::vector<u8> out(gsMemory(), gsMemory() + kRegionBytes);
            gsSetFastPath(true);
            return out;
        };
        std::vector<u8> reference = draw(false), fast = draw(true);
        EXPECT_NE(std::vector<u8>(reference.begin(), reference.begin() + 8 * 8192), std::vector<u8>(8 * 8192))
            << "nothing drawn";
        size_t at = 0;
        while (at < reference.size() && reference[at] == fast[at]) at++;
        EXPECT_EQ(at, reference.size()) << "Z " << std::hex << row.z0 << ", " << row.z1 << ", " << row.z2
                                        << ": first difference at byte 0x" << at;
    }
}

// The CPUs of the calling thread's affinity mask.
std::vector<int> ownCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// The drawing threads the program starts count the cores it may run on: its
// own affinity mask (narrowed here to two of its CPUs), capped by the lowest
// CPU quota (rounded up) of every level of every control group it is in,
// read from a folder laid out as the system lays them out (v2: one tree,
// cpu.max; v1: a tree for the cpu controller, cpu.cfs_quota_us and
// cpu.cfs_period_us).
TEST(GsFastPath, DrawingCoresCountTheMaskAndTheQuota) {
    struct File {
        const char* path;  // under sys/fs/cgroup
        const char* text;
    };
    struct Row {
        const char* name;
        const char* cgroup;  // proc/self/cgroup; nullptr for none
        std::vector<File> files;
        u32 cores;  // on two CPUs
    } rows[] = {
        {"no control group file", nullptr, {}, 2},
        {"v2, no quota anywhere", "0::/user.slice/session-3.scope\n",
         {{"user.slice/cpu.max", "max 100000"}, {"user.slice/session-3.scope/cpu.max", "max 100000"}}, 2},
        {"v2, half a CPU on the parent, none on the group",
         "0::/system.slice/game.service\n",
         {{"system.slice/cpu.max", "50000 100000"}, {"system.slice/game.service/cpu.max", "max 100000"}}, 1},
        {"v2, half a CPU on the group, 4 on the parent", "0::/system.slice/game.service\n",
         {{"system.slice/cpu.max", "400000 100000"}, {"system.slice/game.service/cpu.max", "50000 100000"}}, 1},
        {"v2, 4 CPUs on the group, half of one on the parent", "0::/system.slice/game.service\n",
         {{"system.slice/cpu.max", "50000 100000"}, {"system.slice/game.service/cpu.max", "400000 100000"}}, 1},
        {"v2, the lowest in the middle of three levels", "0::/a/b/c\n",
         {{"a/cpu.max", "300000 100000"}, {"a/b/cpu.max", "10000 100000"}, {"a/b/c/cpu.max", "200000 100000"}}, 1},
        {"v2, 1.5 CPUs rounded up", "0::/box\n", {{"box/cpu.max", "150000 100000"}}, 2},
        {"v1, half a CPU on the group", "5:memory:/docker/c1\n4:cpu,cpuacct:/docker/c1\n",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/docker/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "50000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000"}},
         1},
        {"v1, half a CPU on the parent, 4 on the group", "4:cpu,cpuacct:/docker/c1\n",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/cpu.cfs_quota_us", "50000"},
          {"cpu,cpuacct/docker/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "400000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000"}},
         1},
        {"v1, no quota (-1)", "4:cpu,cpuacct:/docker/c1\n",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000"}},
         2},
        {"v1, the controller mounted as cpu alone", "3:cpuacct,cpu:/batch\n",
         {{"cpu/cpu.cfs_period_us", "100000"},
          {"cpu/batch/cpu.cfs_quota_us", "20000"},
          {"cpu/batch/cpu.cfs_period_us", "100000"}},
         1},
        {"v1 and v2 at once, the v2 group lower", "4:cpu,cpuacct:/a\n0::/b\n",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/a/cpu.cfs_quota_us", "300000"},
          {"cpu,cpuacct/a/cpu.cfs_period_us", "100000"},
          {"b/cpu.max", "50000 100000"}},
         1},
        {"v2 and v1 at once, the v1 group lower", "0::/b\n4:cpu,cpuacct:/a\n",
         {{"cpu,cpuacct/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/a/cpu.cfs_quota_us", "50000"},
          {"cpu,cpuacct/a/cpu.cfs_period_us", "100000"},
          {"b/cpu.max", "300000 100000"}},
         1},
        {"damaged quotas count as none", "0::/x\n4:cpu:/y\n",
         {{"x/cpu.max", "100000 0"}, {"cpu/cpu.cfs_period_us", "100000"}, {"cpu/y/cpu.cfs_quota_us", "junk"},
          {"cpu/y/cpu.cfs_period_us", "100000"}},
         2},
        {"a path leading out of the tree is not followed", "0::/../../etc\n", {{"cpu.max", "50000 100000"}}, 2},
    };
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const std::vector<int> cpus = ownCpus();
    cpu_set_t two;
    CPU_ZERO(&two);
    for (size_t i = 0; i < cpus.size() && i < 2; i++) CPU_SET(cpus[i], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    for (const Row& row : rows) {
        scratchdir::Dir dir("gs-cgroups");
        auto write = [&](const std::string& path, const char* text) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << text;
        };
        if (row.cgroup) write(dir.path() + "/proc/self/cgroup", row.cgroup);
        for (const File& f : row.files) write(dir.path() + "/sys/fs/cgroup/" + f.path, f.text);
        // A machine of one CPU counts one whatever the quota.
        EXPECT_EQ(gsUsableCores(dir.path()), cpus.size() < 2 ? 1u : row.cores) << row.name;
    }
    // The system's own: never more than the mask.
    const u32 own = gsUsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_GE(own, 1u);
    EXPECT_LE(own, 2u);
    // The pieces where the mask is unknown.
    EXPECT_EQ(gsCoresOf(0, 3), 3u);
    EXPECT_EQ(gsCoresOf(0, 0), 1u);
}

// Narrowed to two CPUs of its own mask (as inside `taskset -c A,B`) the
// process counts at most 2 cores, and the idle time it reads is that of its
// cores: one CPU's alone no more than both's.
TEST(GsFastPath, DrawingCoresFollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const std::vector<int> cpus = ownCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU to run on";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpus[0], &two);
    CPU_SET(cpus[1], &two);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const double idleOne = gsUsableIdleSeconds();
    const u32 coresOne = gsUsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const double idleTwo = gsUsableIdleSeconds();
    const u32 coresTwo = gsUsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(coresOne, 1u);
    EXPECT_GE(coresTwo, 1u);
    EXPECT_LE(coresTwo, 2u);
    EXPECT_GE(idleOne, 0.0);
    EXPECT_GE(idleTwo, idleOne);
}

}  // namespace VORUNDEL_TEST_FILE
