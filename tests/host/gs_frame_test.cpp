// Pixels into 16-bit and 24-bit frames (blending, the destination alpha
// test, RGB_ONLY, FBMSK), fog at both ends of F, and STQ sprites. One pixel
// at (1,1) over a known background; the expected words follow the
// documented formulas, worked out by hand.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "host/gs.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;

namespace {

constexpr u32 kAbe = 1 << 6, kFge = 1 << 5, kTme = 1 << 4;
// Source colour: R 0x80 G 0x10 B 0xF0, alpha 0x30 (0xB0 with bit 7).
constexpr u32 kCs = 0x30F01080, kCsHigh = 0xB0F01080;
// 16-bit backgrounds: R 0x20 G 0x40 B 0x60, with and without the alpha bit.
constexpr u32 kBg16A = 0xB104, kBg16 = 0x3104;
// The 24-bit frame's word: RGB 0x604020 under a top byte of 0x40.
constexpr u32 kBg24 = 0x40604020;

u64 alpha(u32 a, u32 b, u32 c, u32 d, u32 fix = 0x80) { return a | (b << 2) | (c << 4) | (d << 6) | (u64{fix} << 32); }
const u64 kTestAlways = testReg(0, 0, 0, 0, 0, 0, 1, 1);
u64 date(u32 datm) { return testReg(0, 0, 0, 0, 1, datm, 1, 1); }
const u64 kRgbOnly = testReg(1, 0, 0, 3, 0, 0, 1, 1);  // alpha test NEVER, AFAIL RGB_ONLY

struct FrameCase {
    const char* name;
    u32 fpsm;
    u32 background;  // the raw stored value (the whole word for 24-bit frames)
    std::vector<std::pair<u32, u64>> state;
    u32 prim;         // attributes on top of SPRITE
    u32 color;
    u32 expected;     // the raw stored value after the draw
    u32 fog = 0xFF;
};

const FrameCase kFrames[] = {
    // 16-bit: Cd widened by << 3, Ad = 0x80 with the alpha bit, else 0; the
    // result packed back as R>>3, G>>3, B>>3 and alpha bit 7.
    {"16-bit blend (Cs - Cd) * As + Cd", kPsmCt16, kBg16A, {{kGsAlpha_1, alpha(0, 1, 0, 1)}}, kAbe, kCs, 0x48A8},
    {"16S blend (Cs - Cd) * As + Cd", kPsmCt16S, kBg16A, {{kGsAlpha_1, alpha(0, 1, 0, 1)}}, kAbe, kCs, 0x48A8},
    {"16-bit Ad with the alpha bit is 0x80", kPsmCt16, kBg16A, {{kGsAlpha_1, alpha(0, 1, 1, 1)}}, kAbe, kCs, 0x7850},
    {"16-bit Ad without the alpha bit is 0", kPsmCt16, kBg16, {{kGsAlpha_1, alpha(0, 1, 1, 1)}}, kAbe, kCsHigh,
     0xB104},
    {"16-bit DATE DATM 1 over the alpha bit passes", kPsmCt16, kBg16A, {{kGsTest_1, date(1)}}, 0, kCs, 0x7850},
    {"16-bit DATE DATM 1 without it fails", kPsmCt16, kBg16, {{kGsTest_1, date(1)}}, 0, kCs, kBg16},
    {"16-bit DATE DATM 0 without it passes", kPsmCt16, kBg16, {{kGsTest_1, date(0)}}, 0, kCs, 0x7850},
    {"16-bit DATE DATM 0 over it fails", kPsmCt16, kBg16A, {{kGsTest_1, date(0)}}, 0, kCs, kBg16A},
    {"16-bit RGB_ONLY writes the alpha bit too", kPsmCt16, kBg16, {{kGsTest_1, kRgbOnly}}, 0, kCsHigh, 0xF850},
    {"16-bit FBMSK bits 3-7 and 31 keep R and the alpha bit", kPsmCt16, kBg16A,
     {{kGsFrame_1, frameReg(0, 1, kPsmCt16, 0x800000F8)}}, 0, kCs, 0xF844},
    {"16-bit FBMSK below a field's top five bits masks nothing", kPsmCt16, kBg16A,
     {{kGsFrame_1, frameReg(0, 1, kPsmCt16, 0x07070707)}}, 0, kCs, 0x7850},
    {"16-bit FBMSK of G's top bits", kPsmCt16, kBg16A, {{kGsFrame_1, frameReg(0, 1, kPsmCt16, 0x0000F800)}}, 0, kCs,
     0x7910},
    // 24-bit: RGB into bits 0-23, bits 24-31 untouched; Ad reads 0x80 and
    // the destination alpha test always passes.
    {"24-bit write keeps bits 24-31", kPsmCt24, kBg24, {}, 0, kCs, 0x40F01080},
    {"24-bit Cs * Ad + Cd with Ad 0x80", kPsmCt24, kBg24, {{kGsAlpha_1, alpha(0, 2, 1, 1)}}, kAbe, kCs, 0x40FF50A0},
    {"24-bit DATE DATM 1 passes", kPsmCt24, kBg24, {{kGsTest_1, date(1)}}, 0, kCs, 0x40F01080},
    {"24-bit DATE DATM 0 passes", kPsmCt24, kBg24, {{kGsTest_1, date(0)}}, 0, kCs, 0x40F01080},
    {"24-bit FBA leaves bits 24-31", kPsmCt24, kBg24, {{kGsFba_1, 1}}, 0, kCsHigh, 0x40F01080},
    {"24-bit RGB_ONLY", kPsmCt24, kBg24, {{kGsTest_1, kRgbOnly}}, 0, kCs, 0x40F01080},
    {"24-bit FBMSK keeps G", kPsmCt24, kBg24, {{kGsFrame_1, frameReg(0, 1, kPsmCt24, 0x0000FF00)}}, 0, kCs,
     0x40F04080},
    // Fog, C = (F * C + (255 - F) * FOGCOL) >> 8: F = 0xFF gives C - 1 for
    // C > 0, F = 0 gives FOGCOL - 1 for FOGCOL > 0; alpha stays.
    {"fog F 0xFF", kPsmCt32, 0, {{kGsFogcol, 0x302010}}, kFge, 0x30F00080, 0x30EF007F, 0xFF},
    {"fog F 0", kPsmCt32, 0, {{kGsFogcol, 0x300010}}, kFge, 0x30F01080, 0x302F000F, 0x00},
    {"fog F 0 over white", kPsmCt32, 0, {{kGsFogcol, 0xFFFFFF}}, kFge, 0x30000000, 0x30FEFEFE, 0x00},
};

u32 readFrame(u32 fpsm, u32 x, u32 y) { return gsReadPixel(fpsm == kPsmCt24 ? kPsmCt32 : fpsm, 0, 1, x, y); }

TEST(GsFrame, SixteenAndTwentyFourBitFramesAndFog) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.name);
        cleanGs();
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 4; x++) gsWritePixel(c.fpsm == kPsmCt24 ? kPsmCt32 : c.fpsm, 0, 1, x, y, c.background);
        std::vector<std::pair<u32, u64>> regs = {
            {kGsFrame_1, frameReg(0, 1, c.fpsm)}, {kGsZbuf_1, zbufReg(1, kPsmZ32, true)},
            {kGsTest_1, kTestAlways},             {kGsScissor_1, scissorReg(0, 63, 0, 31)},
            {kGsXyoffset_1, 0},                   {kGsColclamp, 1},
            {kGsPrmodecont, 1},                   {kGsFog, u64{c.fog} << 56},
        };
        regs.insert(regs.end(), c.state.begin(), c.state.end());
        writeRegs(regs);
        writeRegs({{kGsPrim, 6 | c.prim}, {kGsRgbaq, rgbaq(c.color)}, {kGsXyz2, xyz(16, 16, 0)},
                   {kGsXyz2, xyz(32, 32, 0)}});
        EXPECT_EQ(readFrame(c.fpsm, 1, 1), c.expected);
        EXPECT_EQ(readFrame(c.fpsm, 2, 1), c.background);
    }
}

// A 4x4 PSMCT32 texture: texel (u, v) has red 0x10 * (v * 4 + u) + 1.
u32 texel(u32 u, u32 v) { return 0x80000000u | (0x10 * (v * 4 + u) + 1); }

u32 floatBits(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}
u64 st(f32 s, f32 t) { return floatBits(s) | (u64{floatBits(t)} << 32); }
u64 rgbaqWithQ(u32 rgba, f32 q) { return rgba | (u64{floatBits(q)} << 32); }

// An STQ sprite divides both corners' S and T by the second vertex's Q.
// From S = T = 0.5 to S = T = 2 with Q = 2 over 4x4 pixels, pixel x samples
// S = 0.5 + 0.375 x, so u = S / 2 * 4 = 1, 1.75, 2.5, 3.25: texels 1, 1, 2, 3.
TEST(GsFrame, StqSpriteTakesQFromItsSecondVertex) {
    const f32 firstQs[] = {0.5f, 0.0f, 8.0f, 2.0f};
    const u32 texels[4] = {1, 1, 2, 3};
    for (f32 q0 : firstQs) {
        SCOPED_TRACE(q0);
        cleanGs();
        for (u32 v = 0; v < 4; v++)
            for (u32 u = 0; u < 4; u++) gsWritePixel(kPsmCt32, 64, 1, u, v, texel(u, v));
        writeRegs({{kGsFrame_1, frameReg(0, 1, kPsmCt32)}, {kGsZbuf_1, zbufReg(1, kPsmZ32, true)},
                   {kGsTest_1, kTestAlways}, {kGsScissor_1, scissorReg(0, 63, 0, 31)}, {kGsXyoffset_1, 0},
                   {kGsPrmodecont, 1}, {kGsTex0_1, tex0Reg(64, 1, kPsmCt32, 2, 2, 1, 1)},
                   {kGsPrim, 6 | kTme}, {kGsSt, st(0.5f, 0.5f)}, {kGsRgbaq, rgbaqWithQ(0x80808080, q0)},
                   {kGsXyz2, xyz(0, 0, 0)}, {kGsSt, st(2.0f, 2.0f)}, {kGsRgbaq, rgbaqWithQ(0x80808080, 2.0f)},
                   {kGsXyz2, xyz(64, 64, 0)}});
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 4; x++)
                EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, x, y), texel(texels[x], texels[y])) << x << "," << y;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
