// The pixel pipeline: tiny GIF packets drawing one pixel over a known
// background, with exact expected pixels.
#include <gtest/gtest.h>
#include <string>
#include "host/gs.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;

namespace {

// Background colour Cd and source colour Cs.
constexpr u32 kCd = 0x40604020;  // R 0x20 G 0x40 B 0x60 A 0x40
constexpr u32 kCs = 0x30F01080;  // R 0x80 G 0x10 B 0xF0 A 0x30
constexpr u32 kZbg = 0x1000;

// Memory plan: frame page 0, Z page 1, textures in page 2, CLUTs in page 3.
constexpr u32 kZbp = 1;
constexpr u32 kTex32 = 64, kTex8 = 68, kTex4 = 72, kTex16 = 76, kClut32 = 96, kClut16 = 100, kClutRow = 104;

// A 4x4 PSMCT32 texture: R = 0x10 * (v * 4 + u) + 1, alpha 0x80.
u32 texel32(u32 u, u32 v) { return 0x80000000u | (0x10 * (v * 4 + u) + 1); }

void uploadTextures() {
    for (u32 v = 0; v < 4; v++)
        for (u32 u = 0; u < 4; u++) {
            gsWritePixel(kPsmCt32, kTex32, 1, u, v, texel32(u, v));
            gsWritePixel(kPsmT8, kTex8, 2, u, v, 16 + v * 4 + u);
            gsWritePixel(kPsmT4, kTex4, 2, u, v, v * 4 + u);
        }
    gsWritePixel(kPsmCt16, kTex16, 1, 1, 1, 0x0000);  // black without the alpha bit
    // Mip level 1 of the 32-bit texture (2x2) in the next block: R 0xA0 + v * 2 + u.
    for (u32 v = 0; v < 2; v++)
        for (u32 u = 0; u < 2; u++) gsWritePixel(kPsmCt32, kTex32 + 1, 1, u, v, 0x80000000u | (0xA0 + v * 2 + u));
    // CSM1 32-bit CLUT image, 16x16: pixel (x, y) holds y * 16 + x.
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) gsWritePixel(kPsmCt32, kClut32, 1, x, y, 0x80000000u | (y * 16 + x));
    // CSM1 16-bit CLUT image, 8x2: entry i has red i, the alpha bit set.
    for (u32 i = 0; i < 16; i++) gsWritePixel(kPsmCt16, kClut16, 1, i & 7, i >> 3, 0x8000 | i);
    // CSM2 row at (16.., 2): entry i has red 31 - i.
    for (u32 i = 0; i < 16; i++) gsWritePixel(kPsmCt16, kClutRow, 1, 16 + i, 2, 0x8000 | (31 - i));
}

struct DrawCase {
    const char* name;
    std::vector<std::pair<u32, u64>> state;  // after the defaults
    u32 prim;                                // attributes on top of SPRITE
    u32 color = kCs;
    u32 z = kZbg;
    u32 u = 0, v = 0;  // texel of the pixel
    u32 frame;         // expected at (1,1)
    u32 zexp = kZbg;
    u32 fpsm = kPsmCt32;
    u32 zpsm = kPsmZ32;
    u32 fog = 0xFF;
};

constexpr u32 kAbe = 1 << 6, kTme = 1 << 4, kFst = 1 << 8, kFge = 1 << 5;
const u64 kTexDecal = tex0Reg(kTex32, 1, kPsmCt32, 2, 2, 1, 1);
const u64 kTestAlways = testReg(0, 0, 0, 0, 0, 0, 1, 1);
u64 alpha(u32 a, u32 b, u32 c, u32 d, u32 fix = 0x80) { return a | (b << 2) | (c << 4) | (d << 6) | (u64{fix} << 32); }
u64 atest(u32 atst, u32 aref, u32 afail) { return testReg(1, atst, aref, afail, 0, 0, 1, 1); }
u64 clamp(u32 wms, u32 wmt, u32 minu, u32 maxu, u32 minv, u32 maxv) {
    return wms | (wmt << 2) | (minu << 4) | (u64{maxu} << 14) | (u64{minv} << 24) | (u64{maxv} << 34);
}

const DrawCase kCases[] = {
    {"no blend", {}, 0, kCs, kZbg, 0, 0, kCs},
    // Blend selectors (A, B, C, D) and FIX.
    {"blend Cs-Cd As Cd", {{kGsAlpha_1, alpha(0, 1, 0, 1)}}, kAbe, kCs, kZbg, 0, 0, 0x30962E44},
    {"blend Cd-Cs Ad Cs", {{kGsAlpha_1, alpha(1, 0, 1, 0)}}, kAbe, kCs, kZbg, 0, 0, 0x30A82850},
    {"blend 0-Cs FIX Cd clamp", {{kGsAlpha_1, alpha(2, 0, 2, 1)}}, kAbe, kCs, kZbg, 0, 0, 0x30003000},
    {"blend 0-Cs FIX Cd wrap", {{kGsAlpha_1, alpha(2, 0, 2, 1)}, {kGsColclamp, 0}}, kAbe, kCs, kZbg, 0, 0, 0x307030A0},
    {"blend FIX above 0x80 clamp", {{kGsAlpha_1, alpha(0, 2, 2, 2, 0xC0)}}, kAbe, kCs, kZbg, 0, 0, 0x30FF18C0},
    {"blend FIX above 0x80 wrap", {{kGsAlpha_1, alpha(0, 2, 2, 2, 0xC0)}, {kGsColclamp, 0}}, kAbe, kCs, kZbg, 0, 0,
     0x306818C0},
    {"blend selector 3 is zero", {{kGsAlpha_1, alpha(3, 1, 0, 1)}}, kAbe, kCs, kZbg, 0, 0, 0x303C2814},
    {"PABE skips low alpha", {{kGsAlpha_1, alpha(0, 1, 0, 1)}, {kGsPabe, 1}}, kAbe, kCs, kZbg, 0, 0, kCs},
    {"PABE blends high alpha", {{kGsAlpha_1, alpha(0, 1, 0, 1)}, {kGsPabe, 1}}, kAbe, 0xB0F01080, kZbg, 0, 0,
     0xB0FF00A4},
    {"FBA sets alpha bit 7", {{kGsFba_1, 1}}, 0, kCs, kZbg, 0, 0, 0xB0F01080},
    {"FBMSK keeps masked bits", {{kGsFrame_1, frameReg(0, 1, kPsmCt32, 0xFF00FF00)}}, 0, kCs, kZbg, 0, 0, 0x40F04080},
    // Alpha test methods (AREF 0x30, As 0x30), failing with KEEP.
    {"ATST NEVER", {{kGsTest_1, atest(0, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCd, kZbg},
    {"ATST ALWAYS", {{kGsTest_1, atest(1, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCs, 0x2000},
    {"ATST LESS", {{kGsTest_1, atest(2, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCd, kZbg},
    {"ATST LEQUAL", {{kGsTest_1, atest(3, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCs, 0x2000},
    {"ATST EQUAL", {{kGsTest_1, atest(4, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCs, 0x2000},
    {"ATST GEQUAL", {{kGsTest_1, atest(5, 0x31, 0)}}, 0, kCs, 0x2000, 0, 0, kCd, kZbg},
    {"ATST GREATER", {{kGsTest_1, atest(6, 0x2F, 0)}}, 0, kCs, 0x2000, 0, 0, kCs, 0x2000},
    {"ATST NOTEQUAL", {{kGsTest_1, atest(7, 0x30, 0)}}, 0, kCs, 0x2000, 0, 0, kCd, kZbg},
    // AFAIL modes.
    {"AFAIL FB_ONLY", {{kGsTest_1, atest(0, 0, 1)}}, 0, kCs, 0x2000, 0, 0, kCs, kZbg},
    {"AFAIL ZB_ONLY", {{kGsTest_1, atest(0, 0, 2)}}, 0, kCs, 0x2000, 0, 0, kCd, 0x2000},
    {"AFAIL RGB_ONLY", {{kGsTest_1, atest(0, 0, 3)}}, 0, kCs, 0x2000, 0, 0, 0x40F01080, kZbg},
    // Destination alpha test (stored alpha 0x40: bit 31 clear).
    {"DATE DATM 0 passes", {{kGsTest_1, testReg(0, 0, 0, 0, 1, 0, 1, 1)}}, 0, kCs, kZbg, 0, 0, kCs},
    {"DATE DATM 1 fails", {{kGsTest_1, testReg(0, 0, 0, 0, 1, 1, 1, 1)}}, 0, kCs, kZbg, 0, 0, kCd},
    // Depth tests against 0x1000.
    {"ZTST NEVER", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 0)}}, 0, kCs, 0x2000, 0, 0, kCd, kZbg},
    {"ZTST ALWAYS nearer or not", {}, 0, kCs, 0x0800, 0, 0, kCs, 0x0800},
    {"ZTST GEQUAL equal", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 2)}}, 0, kCs, kZbg, 0, 0, kCs, kZbg},
    {"ZTST GEQUAL farther", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 2)}}, 0, kCs, 0x0FFF, 0, 0, kCd, kZbg},
    {"ZTST GREATER equal", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 3)}}, 0, kCs, kZbg, 0, 0, kCd, kZbg},
    {"ZTST GREATER nearer", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 3)}}, 0, kCs, 0x1001, 0, 0, kCs, 0x1001},
    {"ZMSK keeps Z", {{kGsZbuf_1, zbufReg(kZbp, kPsmZ32, true)}}, 0, kCs, 0x3000, 0, 0, kCs, kZbg},
    {"Z24 saturates", {{kGsZbuf_1, zbufReg(kZbp, kPsmZ24)}}, 0, kCs, 0x01234567, 0, 0, kCs, 0xFFFFFF, kPsmCt32,
     kPsmZ24},
    {"Z16 saturates and tests", {{kGsZbuf_1, zbufReg(kZbp, kPsmZ16)}, {kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 3)}},
     0, kCs, 0x12345, 0, 0, kCs, 0xFFFF, kPsmCt32, kPsmZ16},
    {"Z16S GEQUAL fails", {{kGsZbuf_1, zbufReg(kZbp, kPsmZ16S)}, {kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 2)}}, 0,
     kCs, 0x0FFF, 0, 0, kCd, kZbg, kPsmCt32, kPsmZ16S},
    {"ZTE 0 tests and writes no Z", {{kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 0, 0)}}, 0, kCs, 0x2000, 0, 0, kCs, kZbg},
    {"frame PSMT8H writes only the high byte", {{kGsFrame_1, frameReg(0, 1, kPsmT8H)}}, 0, kCs, kZbg, 0, 0,
     0x30604020},
    {"frame PSMT4HH writes only bits 28-31", {{kGsFrame_1, frameReg(0, 1, kPsmT4HH)}}, 0, kCs, kZbg, 0, 0,
     0x30604020},
    // A frame in a Z format draws with the Z layout and moves Z to the colour layout,
    // so the Z written lands away from where the Z layout reads it.
    {"Z-format frame swaps the Z layout", {}, 0, kCs, 0x2000, 0, 0, kCs, kZbg, kPsmZ32, kPsmZ32},
    {"SCANMSK 2 skips even rows only", {{kGsScanmsk, 2}}, 0, kCs, kZbg, 0, 0, kCs},
    {"SCANMSK 3 skips odd rows", {{kGsScanmsk, 3}}, 0, kCs, kZbg, 0, 0, kCd},
    // Scissor.
    {"scissor excludes", {{kGsScissor_1, scissorReg(2, 63, 0, 31)}}, 0, kCs, kZbg, 0, 0, kCd},
    {"scissor includes edge", {{kGsScissor_1, scissorReg(1, 1, 1, 1)}}, 0, kCs, kZbg, 0, 0, kCs},
    // 16-bit frame, dither (DIMX(1,1) = -4).
    {"CT16 write", {{kGsFrame_1, frameReg(0, 1, kPsmCt16)}}, 0, kCs, kZbg, 0, 0, 0x7850, kZbg, kPsmCt16},
    {"CT16 dither", {{kGsFrame_1, frameReg(0, 1, kPsmCt16)}, {kGsDthe, 1}, {kGsDimx, 4u << 20}}, 0, kCs, kZbg, 0, 0,
     0x742F, kZbg, kPsmCt16},
    {"CT32 ignores dither", {{kGsDthe, 1}, {kGsDimx, 4u << 20}}, 0, kCs, kZbg, 0, 0, kCs},
    // Texture wrap modes at u = 6 (texture 4 wide).
    {"REPEAT", {{kGsTex0_1, kTexDecal}, {kGsClamp_1, clamp(0, 0, 0, 0, 0, 0)}}, kTme | kFst, kCs, kZbg, 6, 0,
     texel32(2, 0)},
    {"CLAMP", {{kGsTex0_1, kTexDecal}, {kGsClamp_1, clamp(1, 0, 0, 0, 0, 0)}}, kTme | kFst, kCs, kZbg, 6, 0,
     texel32(3, 0)},
    {"REGION_CLAMP", {{kGsTex0_1, kTexDecal}, {kGsClamp_1, clamp(2, 0, 0, 1, 0, 0)}}, kTme | kFst, kCs, kZbg, 6, 0,
     texel32(1, 0)},
    {"REGION_REPEAT", {{kGsTex0_1, kTexDecal}, {kGsClamp_1, clamp(3, 0, 1, 0, 0, 0)}}, kTme | kFst, kCs, kZbg, 6, 0,
     texel32(0, 0)},
    {"CLAMP vertical", {{kGsTex0_1, kTexDecal}, {kGsClamp_1, clamp(0, 1, 0, 0, 0, 0)}}, kTme | kFst, kCs, kZbg, 0, 5,
     texel32(0, 3)},
    // Texture functions with colour (0x40, 0x80, 0xFF, 0x40) on texel (1,0): R 0x11, A 0x80.
    {"MODULATE", {{kGsTex0_1, tex0Reg(kTex32, 1, kPsmCt32, 2, 2, 1, 0)}}, kTme | kFst, 0x40FF8040, kZbg, 1, 0,
     0x40000008},
    {"DECAL TCC 0", {{kGsTex0_1, tex0Reg(kTex32, 1, kPsmCt32, 2, 2, 0, 1)}}, kTme | kFst, 0x40FF8040, kZbg, 1, 0,
     0x40000011},
    {"HIGHLIGHT", {{kGsTex0_1, tex0Reg(kTex32, 1, kPsmCt32, 2, 2, 1, 2)}}, kTme | kFst, 0x40FF8040, kZbg, 1, 0,
     0xC0404048},
    {"HIGHLIGHT2", {{kGsTex0_1, tex0Reg(kTex32, 1, kPsmCt32, 2, 2, 1, 3)}}, kTme | kFst, 0x40FF8040, kZbg, 1, 0,
     0x80404048},
    {"bilinear", {{kGsTex0_1, kTexDecal}, {kGsTex1_1, 0x21}}, kTme | kFst, kCs, kZbg, 1, 1, 0x80000029},
    // Mip levels chosen by a fixed LOD (LCM 1, MXL 1).
    {"mip nearest level 1", {{kGsTex0_1, kTexDecal}, {kGsMiptbp1_1, (kTex32 + 1) | (1 << 14)},
      {kGsTex1_1, 1 | (1 << 2) | (2 << 6) | (u64{16} << 32)}}, kTme | kFst, kCs, kZbg, 2, 2, 0x800000A3},
    {"mip linear between levels", {{kGsTex0_1, kTexDecal}, {kGsMiptbp1_1, (kTex32 + 1) | (1 << 14)},
      {kGsTex1_1, 1 | (1 << 2) | (3 << 6) | (u64{8} << 32)}}, kTme | kFst, kCs, kZbg, 2, 2, 0x800000A2},
    {"mip LOD at or below 0 magnifies", {{kGsTex0_1, kTexDecal}, {kGsMiptbp1_1, (kTex32 + 1) | (1 << 14)},
      {kGsTex1_1, 1 | (1 << 2) | (2 << 6) | (u64{0xFF0} << 32)}}, kTme | kFst, kCs, kZbg, 2, 2, texel32(2, 2)},
    // CLUTs.
    {"CSM1 CT32 swizzled entries", {{kGsTex0_1, tex0Reg(kTex8, 2, kPsmT8, 2, 2, 1, 1, kClut32, 0, 0, 0, 1)}},
     kTme | kFst, kCs, kZbg, 1, 1, 0x8000000D},
    {"CSM1 CT16 4-bit with TEXA",
     {{kGsTexa, u64{0x90} << 32}, {kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kClut16, kPsmCt16, 0, 0, 1)}},
     kTme | kFst, kCs, kZbg, 1, 1, 0x90000028},
    {"CSM1 CT16 CSA 3",
     {{kGsTexa, u64{0x90} << 32}, {kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kClut16, kPsmCt16, 0, 3, 1)}},
     kTme | kFst, kCs, kZbg, 1, 1, 0x90000028},
    {"CSM2 CT16 row",
     {{kGsTexa, u64{0x90} << 32}, {kGsTexclut, 1 | (1 << 6) | (2 << 12)},
      {kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kClutRow, kPsmCt16, 1, 0, 1)}},
     kTme | kFst, kCs, kZbg, 1, 1, 0x900000D0},
    {"TEXA AEM black is clear", {{kGsTexa, 0x55 | (1 << 15)}, {kGsTex0_1, tex0Reg(kTex16, 1, kPsmCt16, 2, 2, 1, 1)}},
     kTme | kFst, kCs, kZbg, 1, 1, 0x00000000},
    {"TEXA black without AEM", {{kGsTexa, 0x55}, {kGsTex0_1, tex0Reg(kTex16, 1, kPsmCt16, 2, 2, 1, 1)}}, kTme | kFst,
     kCs, kZbg, 1, 1, 0x55000000},
    {"TEXA 24-bit texel", {{kGsTexa, 0x55}, {kGsTex0_1, tex0Reg(kTex32, 1, kPsmCt24, 2, 2, 1, 1)}}, kTme | kFst, kCs,
     kZbg, 1, 1, 0x55000051},
    // Fog with F 0x80 towards (0x10, 0x20, 0x30).
    {"fog", {{kGsFogcol, 0x302010}}, kFge, kCs, kZbg, 0, 0, 0x308F1747, kZbg, kPsmCt32, kPsmZ32, 0x80},
};

u32 readZ(u32 zpsm) { return gsReadPixel(zpsm, kZbp * 32, 1, 1, 1); }

TEST(GsDraw, OnePixelOverAKnownBackground) {
    for (const DrawCase& c : kCases) {
        cleanGs();
        uploadTextures();
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 4; x++) {
                u32 bg = c.fpsm == kPsmCt16 ? 0x3104 : kCd;
                gsWritePixel(c.fpsm, 0, 1, x, y, bg);
                gsWritePixel(c.zpsm, kZbp * 32, 1, x, y, kZbg);
            }
        std::vector<std::pair<u32, u64>> regs = {
            {kGsFrame_1, frameReg(0, 1, c.fpsm)}, {kGsZbuf_1, zbufReg(kZbp, c.zpsm)},
            {kGsTest_1, kTestAlways},             {kGsScissor_1, scissorReg(0, 63, 0, 31)},
            {kGsXyoffset_1, 0},                   {kGsColclamp, 1},
            {kGsPrmodecont, 1},                   {kGsTex0_1, kTexDecal},
            {kGsFog, u64{c.fog} << 56},
        };
        regs.insert(regs.end(), c.state.begin(), c.state.end());
        writeRegs(regs);
        writeRegs({{kGsPrim, 6 | c.prim},
                   {kGsRgbaq, rgbaq(c.color)},
                   {kGsUv, (c.u * 16) | (u64{c.v * 16} << 16)},
                   {kGsXyz2, xyz(16, 16, c.z)},
                   {kGsUv, (c.u * 16 + 16) | (u64{c.v * 16 + 16} << 16)},
                   {kGsXyz2, xyz(32, 32, c.z)}});
        EXPECT_EQ(gsReadPixel(c.fpsm, 0, 1, 1, 1), c.frame) << c.name;
        EXPECT_EQ(readZ(c.zpsm), c.zexp) << c.name;
        // Neighbours stay untouched.
        EXPECT_EQ(gsReadPixel(c.fpsm, 0, 1, 2, 1), c.fpsm == kPsmCt16 ? 0x3104u : kCd) << c.name;
    }
}

// Coverage of a 6x6 area, row by row ('#' drawn).
std::string coverage() {
    std::string s;
    for (u32 y = 0; y < 6; y++) {
        for (u32 x = 0; x < 6; x++) s += gsReadPixel(kPsmCt32, 0, 1, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

void setupPlain() {
    cleanGs();
    writeRegs({{kGsFrame_1, frameReg(0, 1, kPsmCt32)},
               {kGsZbuf_1, zbufReg(kZbp, kPsmZ32, true)},
               {kGsTest_1, kTestAlways},
               {kGsScissor_1, scissorReg(0, 63, 0, 31)},
               {kGsXyoffset_1, 0},
               {kGsPrmodecont, 1},
               {kGsRgbaq, rgbaq(0xFFFFFFFF)}});
}

TEST(GsDraw, TopLeftFillRule) {
    struct Case {
        const char* name;
        u32 prim;
        std::vector<std::pair<u32, u32>> vertices;  // 12.4
        const char* expected;
    };
    const Case cases[] = {
        {"triangle", 3, {{0, 0}, {64, 0}, {0, 64}},
         "####..\n###...\n##....\n#.....\n......\n......\n"},
        {"triangle other winding", 3, {{0, 0}, {0, 64}, {64, 0}},
         "####..\n###...\n##....\n#.....\n......\n......\n"},
        {"sprite rounds corners up", 6, {{8, 8}, {72, 40}},
         "......\n.####.\n.####.\n......\n......\n......\n"},
        {"two triangles of a square share their edge once", 4, {{16, 16}, {80, 16}, {16, 80}, {80, 80}},
         "......\n.####.\n.####.\n.####.\n.####.\n......\n"},
    };
    for (const Case& c : cases) {
        setupPlain();
        std::vector<std::pair<u32, u64>> regs = {{kGsPrim, c.prim}};
        for (auto& v : c.vertices) regs.push_back({kGsXyz2, xyz(v.first, v.second, 0)});
        writeRegs(regs);
        EXPECT_EQ(coverage(), c.expected) << c.name;
    }
    // Additive blending over a strip shows any pixel drawn twice.
    setupPlain();
    writeRegs({{kGsAlpha_1, alpha(0, 2, 2, 1, 0x80)}, {kGsRgbaq, rgbaq(0x01010101)}, {kGsPrim, 4 | kAbe},
               {kGsXyz2, xyz(16, 16, 0)}, {kGsXyz2, xyz(80, 16, 0)}, {kGsXyz2, xyz(16, 80, 0)},
               {kGsXyz2, xyz(80, 80, 0)}});
    for (u32 y = 1; y < 5; y++)
        for (u32 x = 1; x < 5; x++) EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, x, y) & 0xFF, 1u) << x << "," << y;
}

TEST(GsDraw, XyOffsetAndTwelveFourCoordinates) {
    setupPlain();
    // OFX 100.0, OFY 200.0: the vertex (102.5, 203.0) lands on (3, 3) after rounding up.
    writeRegs({{kGsXyoffset_1, (100u << 4) | (u64{200u << 4} << 32)},
               {kGsPrim, 6},
               {kGsXyz2, xyz((102 << 4) + 8, 203 << 4, 0)},
               {kGsXyz2, xyz(104 << 4, 204 << 4, 0)}});
    EXPECT_EQ(coverage(), "......\n......\n......\n...#..\n......\n......\n");
}

TEST(GsDraw, DrawingOffLeavesThePixelsAndKeepsTheState) {
    setupPlain();
    gsSetDrawing(false);
    const std::vector<std::pair<u32, u64>> square = {{kGsPrim, 6}, {kGsXyz2, xyz(16, 16, 0)}, {kGsXyz2, xyz(48, 48, 0)}};
    writeRegs(square);
    writeRegs({{kGsRgbaq, rgbaq(0x00000040)}});
    EXPECT_EQ(coverage(), "......\n......\n......\n......\n......\n......\n");
    EXPECT_EQ(gsRegister(kGsPrim), 6u);
    // On again, the square draws in the colour set while off.
    gsSetDrawing(true);
    writeRegs(square);
    EXPECT_EQ(coverage(), "......\n.##...\n.##...\n......\n......\n......\n");
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 1, 1), 0x40u);
}

// A test that reads a few pixels has only a rectangle of its frames drawn:
// inside it the pixels are those of the whole picture; frames on other pages
// draw whole, and gsDrawWhole ends it.
TEST(GsDraw, ALimitedRectangleKeepsItsPixelsAndOnlyThoseFrames) {
    const std::vector<std::pair<u32, u64>> strip = {{kGsPrim, 4},           {kGsXyz2, xyz(0, 0, 0)},
                                                    {kGsXyz2, xyz(80, 0, 0)}, {kGsXyz2, xyz(0, 80, 0)},
                                                    {kGsXyz2, xyz(80, 80, 0)}};
    const std::vector<std::pair<u32, u64>> sprite = {{kGsPrim, 6}, {kGsXyz2, xyz(0, 0, 0)}, {kGsXyz2, xyz(80, 80, 0)}};
    struct Case {
        const char* name;
        u32 firstPage, endPage;
        const char* expected;
    };
    const Case cases[] = {
        {"the frame's page", 0, 1, "......\n..##..\n..##..\n..##..\n......\n......\n"},
        {"another page", 1, 4, "#####.\n#####.\n#####.\n#####.\n#####.\n......\n"},
    };
    for (const Case& c : cases)
        for (const auto* prims : {&strip, &sprite}) {
            setupPlain();
            gsLimitDrawing(c.firstPage, c.endPage, 2, 1, 3, 3);
            writeRegs(*prims);
            EXPECT_EQ(coverage(), c.expected) << c.name << (prims == &strip ? ", strip" : ", sprite");
            gsDrawWhole();
        }
    // A rectangle the scissor does not meet draws nothing; whole again, all of it.
    setupPlain();
    gsLimitDrawing(0, 1, 40, 40, 50, 50);
    writeRegs(sprite);
    EXPECT_EQ(coverage(), "......\n......\n......\n......\n......\n......\n");
    s32 rect[4];
    EXPECT_TRUE(gsDrawingLimit(rect));
    EXPECT_EQ(std::vector<s32>(rect, rect + 4), (std::vector<s32>{40, 40, 50, 50}));
    gsDrawWhole();
    EXPECT_FALSE(gsDrawingLimit(rect));
    writeRegs(sprite);
    EXPECT_EQ(coverage(), "#####.\n#####.\n#####.\n#####.\n#####.\n......\n");
}

TEST(GsDraw, FlatUsesTheLastVertexAndGouraudInterpolates) {
    setupPlain();
    writeRegs({{kGsPrim, 1},  // flat line
               {kGsRgbaq, rgbaq(0x000000FF)}, {kGsXyz2, xyz(0, 0, 0)},
               {kGsRgbaq, rgbaq(0x0000FF00)}, {kGsXyz2, xyz(64, 0, 0)}});
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 0, 0), 0x0000FF00u);
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 3, 0), 0x0000FF00u);
    setupPlain();
    writeRegs({{kGsPrim, 1 | (1 << 3)},  // Gouraud line: red 0 -> 64 over 4 pixels
               {kGsRgbaq, rgbaq(0x00000000)}, {kGsXyz2, xyz(0, 0, 0)},
               {kGsRgbaq, rgbaq(0x00000040)}, {kGsXyz2, xyz(64, 0, 0)}});
    for (u32 x = 0; x < 4; x++) EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, x, 0), x * 16) << x;
}

TEST(GsDraw, FeedbackThroughTheSameMemory) {
    setupPlain();
    // Draw into page 2 as a frame buffer: a 4x4 block of index 0x20 in the
    // high byte (PSMT8H view) and colour 0x000000FF below it.
    writeRegs({{kGsFrame_1, frameReg(2, 1, kPsmCt32)}, {kGsRgbaq, rgbaq(0x200000FF)}, {kGsPrim, 6},
               {kGsXyz2, xyz(0, 0, 0)}, {kGsXyz2, xyz(64, 64, 0)}});
    // A 16x16 CLUT drawn into page 3: entry (x, y) colour = 0x80 | x | y << 8.
    writeRegs({{kGsFrame_1, frameReg(3, 1, kPsmCt32)}, {kGsPrim, 0}});
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++)
            writeRegs({{kGsRgbaq, rgbaq(0x80000000u | x | (y << 8))}, {kGsXyz2, xyz(x * 16, y * 16, 0)}});
    // Texture from page 2 as PSMT8H (index 0x20 = entry 32 at (0, 2)) with
    // the CLUT loaded from page 3; and as PSMCT32 (the colour drawn).
    writeRegs({{kGsFrame_1, frameReg(0, 1, kPsmCt32)},
               {kGsTex0_1, tex0Reg(64, 1, kPsmT8H, 2, 2, 1, 1, 96, 0, 0, 0, 1)},
               {kGsPrim, 6 | kTme | kFst}, {kGsUv, 0}, {kGsXyz2, xyz(0, 0, 0)},
               {kGsUv, 16 | (16 << 16)}, {kGsXyz2, xyz(16, 16, 0)},
               {kGsTex0_1, tex0Reg(64, 1, kPsmCt32, 2, 2, 1, 1)},
               {kGsPrim, 6 | kTme | kFst}, {kGsUv, 0}, {kGsXyz2, xyz(16, 0, 0)},
               {kGsUv, 16 | (16 << 16)}, {kGsXyz2, xyz(32, 16, 0)}});
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 0, 0), 0x80000200u);
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 1, 0), 0x200000FFu);
}

TEST(GsDraw, PerspectiveStqTriangles) {
    setupPlain();
    uploadTextures();
    // A 4x4 square in two triangles, S/T 0..1 premultiplied by Q = 2.
    fixtures::GifPacket p;
    p.adTag(1).ad(kGsTex0_1, kTexDecal);
    p.tag(4, true, 0, 3, 0x412, true, 4 | kTme);  // ST, RGBAQ (takes the Q), XYZF2
    const u32 corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (auto& c : corners)
        p.st(2.0f * static_cast<f32>(c[0]), 2.0f * static_cast<f32>(c[1]), 2.0f).rgba(128, 128, 128, 128)
            .xyzf2(c[0] * 64, c[1] * 64, 0, 0);
    send(p);
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++) EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, x, y), texel32(x, y)) << x << "," << y;
    // A Q of zero or a NaN S draws without trouble.
    writeRegs({{kGsPrim, 6 | kTme}, {kGsSt, 0x7FC00000}, {kGsRgbaq, 0}, {kGsXyz2, xyz(0, 0, 0)},
               {kGsXyz2, xyz(32, 32, 0)}});
}

TEST(GsDraw, StripsFansAndTheNoKickVertex) {
    setupPlain();
    // A fan of two triangles around (0,0), then a strip where XYZ3 skips a triangle.
    writeRegs({{kGsPrim, 5}, {kGsXyz2, xyz(0, 0, 0)}, {kGsXyz2, xyz(64, 0, 0)}, {kGsXyz2, xyz(64, 32, 0)},
               {kGsXyz2, xyz(32, 64, 0)}});
    EXPECT_EQ(coverage(), "####..\n.###..\n.###..\n..#...\n......\n......\n");
    setupPlain();
    writeRegs({{kGsPrim, 4}, {kGsXyz2, xyz(0, 0, 0)}, {kGsXyz2, xyz(32, 0, 0)}, {kGsXyz3, xyz(0, 32, 0)},
               {kGsXyz2, xyz(32, 32, 0)}});
    EXPECT_EQ(coverage(), "......\n.#....\n......\n......\n......\n......\n");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
