// The GIF packet parser: PACKED descriptors, REGLIST, IMAGE, bad input, and
// the synchronisation registers.
#include <gtest/gtest.h>
#include <cstring>
#include "host/gs.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;
using fixtures::GifPacket;

namespace {

void setupFrame() {
    cleanGs();
    writeRegs({{kGsFrame_1, frameReg(0, 1, kPsmCt32)},
               {kGsZbuf_1, zbufReg(1, kPsmZ32)},
               {kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 1)},
               {kGsScissor_1, scissorReg(0, 63, 0, 31)},
               {kGsXyoffset_1, 0},
               {kGsPrmodecont, 1}});
}

u32 pixel(u32 x, u32 y) { return gsReadPixel(kPsmCt32, 0, 1, x, y); }
u32 floatBits(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(GsGif, PackedVerticesWithStqRgbaXyzf2) {
    setupFrame();
    GifPacket p;
    // PRE: points. Descriptors ST, RGBAQ, XYZF2 (REGS0 = ST).
    p.tag(2, true, 0, 3, 0x412, true, 0);
    p.st(0.5f, 0.25f, 2.0f).rgba(1, 2, 3, 4).xyzf2(16, 16, 0x123456, 0x77);
    p.st(0.0f, 0.0f, 3.0f).rgba(5, 6, 7, 8).xyzf2(32, 16, 0x654321, 0x11);
    send(p);
    EXPECT_EQ(pixel(1, 1), 0x04030201u);
    EXPECT_EQ(pixel(2, 1), 0x08070605u);
    EXPECT_EQ(gsReadPixel(kPsmZ32, 32, 1, 2, 1), 0x654321u);
    // RGBAQ took Q from the last ST of the tag; XYZF2 set FOG.
    EXPECT_EQ(gsRegister(kGsRgbaq) >> 32, floatBits(3.0f));
    EXPECT_EQ(gsRegister(kGsFog) >> 56, 0x11u);
    EXPECT_EQ(gsRegister(kGsSt), floatBits(0.0f) | (u64{floatBits(0.0f)} << 32));
    // A new tag resets the internal Q to 1.0.
    GifPacket q;
    q.tag(1, true, 0, 1, 0x1).rgba(9, 9, 9, 9);
    send(q);
    EXPECT_EQ(gsRegister(kGsRgbaq) >> 32, floatBits(1.0f));
}

TEST(GsGif, AdcVertexDoesNotKick) {
    setupFrame();
    GifPacket p;
    p.tag(1, true, 0, 3, 0x515, true, 6);  // XYZ2, RGBAQ, XYZ2: sprite
    p.xyz2(0, 0, 0).rgba(255, 255, 255, 255).xyz2(64, 64, 0, true);
    send(p);
    EXPECT_EQ(pixel(1, 1), 0u);
    GifPacket q;
    q.tag(1, true, 0, 2, 0x55, true, 6).xyz2(0, 0, 0).xyz2(64, 64, 0);
    send(q);
    EXPECT_EQ(pixel(1, 1), 0xFFFFFFFFu);
}

TEST(GsGif, UvFogNopAndTheRegisterDescriptors) {
    setupFrame();
    GifPacket p;
    // UV, FOG, NOP, CLAMP_1 (0x8 writes the low 64 bits as the register).
    p.tag(1, true, 0, 4, 0x8FA3);
    p.uv(0x3FFF, 0x1234).qword(0, u64{0xAB} << 36).qword(~0ull, ~0ull).qword(0x1234567, 0xFFFF);
    send(p);
    EXPECT_EQ(gsRegister(kGsUv), 0x3FFFu | (u64{0x1234} << 16));
    EXPECT_EQ(gsRegister(kGsFog) >> 56, 0xABu);
    EXPECT_EQ(gsRegister(kGsClamp_1), 0x1234567u);
}

TEST(GsGif, ReglistPacksTwoValuesPerQuadwordWithPadding) {
    setupFrame();
    GifPacket p;
    // NREG 3: PRIM, RGBAQ, XYZ2; NLOOP 1: three values, the fourth half is padding.
    p.tag(1, false, 1, 3, 0x510);
    p.qword(0, 0x11223344 | (u64{0x3F800000} << 32)).qword(16 | (u64{16} << 16), 0xDEADBEEFull);
    // A+D after it still parses as a tag.
    p.adTag(1).ad(kGsXyz2, 32 | (u64{16} << 16));
    send(p);
    EXPECT_EQ(pixel(1, 1), 0x11223344u);
    EXPECT_EQ(pixel(2, 1), 0x11223344u);
}

TEST(GsGif, PathsKeepTheirOwnParserState) {
    setupFrame();
    GifPacket head, tail;
    head.tag(2, true, 0, 1, 0xE).ad(kGsRgbaq, 0x3F800000000000FFull);
    tail.ad(kGsPrim, 0);
    GifPacket other;
    other.adTag(1).ad(kGsRgbaq, 0x3F8000000000FF00ull);
    writeRegs({{kGsPrim, 6}});
    send(head, kGifPath3);
    send(other, kGifPath2);  // a whole packet on PATH2 in between
    send(tail, kGifPath3);   // the rest of PATH3's packet
    writeRegs({{kGsXyz2, 16 | (u64{16} << 16)}});
    EXPECT_EQ(pixel(1, 1), 0xFF00u);
    EXPECT_EQ(gsRegister(kGsPrim), 0u);
}

TEST(GsGif, BadInputIsIgnoredWithAWarning) {
    setupFrame();
    testing::internal::CaptureStderr();
    GifPacket bad;
    bad.tag(0, true, 0, 1, 0xE);                  // NLOOP 0: nothing follows
    bad.tag(1, false, 0, 2, 0xBE);                // reserved descriptor 0xB
    bad.ad(0x70, 0x1234).qword(~0ull, ~0ull);     // unknown register
    bad.tag(2, true, 3, 0, 0).qword(1, 2).qword(3, 4);  // IMAGE data without a transfer
    send(bad);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("0x70"), std::string::npos) << err;
    EXPECT_NE(err.find("0xB"), std::string::npos) << err;
    GifPacket good;
    good.adTag(3).ad(kGsPrim, 0).ad(kGsRgbaq, 0x3F80000012345678ull).ad(kGsXyz2, 16 | (u64{16} << 16));
    send(good);
    EXPECT_EQ(pixel(1, 1), 0x12345678u);
    EXPECT_EQ(pixel(0, 0), 0u);
}

TEST(GsGif, SignalFinishAndLabelShowInCsr) {
    cleanGs();
    gsPrivWrite(kGsCsr, 0x1F);
    EXPECT_EQ(gsPrivRead(kGsCsr) & 3, 0u);
    writeRegs({{kGsSignal, 0x0000FF00000000AAull | (u64{0xFF} << 32)},
               {kGsLabel, 0x55 | (u64{0xFF} << 32)},
               {kGsFinish, 0}});
    EXPECT_EQ(gsPrivRead(kGsCsr) & 3, 3u);
    EXPECT_EQ(gsPrivRead(kGsSiglblid), 0xAAu | (u64{0x55} << 32));
    // SIGNAL keeps the unmasked bits.
    writeRegs({{kGsSignal, 0x11 | (u64{0x0F} << 32)}});
    EXPECT_EQ(gsPrivRead(kGsSiglblid) & 0xFFFFFFFF, 0xA1u);
    gsPrivWrite(kGsCsr, 1);
    EXPECT_EQ(gsPrivRead(kGsCsr) & 3, 2u);
    EXPECT_EQ((gsPrivRead(kGsCsr) >> 24) & 0xFF, 0x55u);  // the GS id
}

TEST(GsGif, Tex0WithMtbaLaysOutMipLevels) {
    cleanGs();
    writeRegs({{kGsTex1_1, 1 << 9}, {kGsTex0_1, 0x100 | (4 << 14) | (u64{5} << 26) | (u64{5} << 30)}});
    u64 expected = 0x110 | (u64{2} << 14) | (u64{0x114} << 20) | (u64{1} << 34) | (u64{0x115} << 40) | (u64{1} << 54);
    EXPECT_EQ(gsRegister(kGsMiptbp1_1), expected);
    // Without MTBA (or below 32 texels) MIPTBP1 is left alone.
    writeRegs({{kGsTex1_2, 0}, {kGsTex0_2, 0x100 | (4 << 14) | (u64{5} << 26)}});
    EXPECT_EQ(gsRegister(kGsMiptbp1_2), 0u);
}

TEST(GsGif, TexflushAndPrmodeAttributes) {
    setupFrame();
    // AC = 0: PRIM gives the type, PRMODE the attributes (here ABE with an additive blend).
    writeRegs({{kGsPrmodecont, 0}, {kGsPrmode, 1 << 6}, {kGsAlpha_1, 0x2 | (0x2 << 2) | (0x2 << 4) | (0x1 << 6)},
               {kGsTexflush, 0}, {kGsPrim, 0x40 | 0}, {kGsRgbaq, 0x3F800000000000FFull},
               {kGsXyz2, 16 | (u64{16} << 16)}});
    // Blend gives 0 - 0 + Cd = the old pixel (0) for R/G/B, alpha As.
    EXPECT_EQ(pixel(1, 1), 0u);
    writeRegs({{kGsPrmode, 0}, {kGsXyz2, 16 | (u64{16} << 16)}});
    EXPECT_EQ(pixel(1, 1), 0xFFu);
}

// With PRMODECONT.AC = 1 a PRMODE write is lost: turning AC back to 0
// uses what PRMODE held before.
TEST(GsGif, PrmodeWritesWhileAcIsOneAreIgnored) {
    struct Case {
        const char* name;
        u32 ac;        // AC while PRMODE gets ABE
        u32 expected;  // the pixel drawn with AC = 0 afterwards
    };
    const Case cases[] = {
        {"AC = 0: the write counts (blended to the old pixel)", 0, 0u},
        {"AC = 1: the write is lost (no blending)", 1, 0xFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupFrame();
        writeRegs({{kGsPrmodecont, 0}, {kGsPrmode, 0}, {kGsAlpha_1, 0x2 | (0x2 << 2) | (0x2 << 4) | (0x1 << 6)},
                   {kGsPrmodecont, c.ac}, {kGsPrmode, 1 << 6}, {kGsPrmodecont, 0}, {kGsPrim, 0},
                   {kGsRgbaq, 0x3F800000000000FFull}, {kGsXyz2, 16 | (u64{16} << 16)}});
        EXPECT_EQ(pixel(1, 1), c.expected);
        EXPECT_EQ(gsRegister(kGsPrmode), c.ac ? 0u : u64{1 << 6});
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
