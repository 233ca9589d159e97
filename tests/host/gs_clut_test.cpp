// CLUT loads: CLD against CBP0/CBP1 on TEX0 and TEX2 writes, the palette
// taken from memory at the time of the write, and CT32 palettes placed by
// CSA for 4-bit textures.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/gs.h"
#include "gs_test_util.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;
using namespace gstest;

namespace {

constexpr u32 kTex4 = 64;                // a 4x4 PSMT4 texture: texel (u, v) holds index v * 4 + u
constexpr u32 kPalA = 96, kPalB = 100;   // CSM1 CT16 palettes (8x2)
constexpr u32 kTme = 1 << 4, kFst = 1 << 8;

// Entry i of a CT16 palette: red `base + i`, the alpha bit set.
void writePalette16(u32 cbp, u32 base) {
    for (u32 i = 0; i < 16; i++) gsWritePixel(kPsmCt16, cbp, 1, i & 7, i >> 3, 0x8000 | (base + i));
}

// The first 16 halfwords the last load left at CSA 0: red of entry 0, or
// -1 when nothing was loaded there.
int loadedBase() {
    const u16* h = gsClutBuffer();
    return h[0] ? static_cast<int>(h[0] & 0x1F) : -1;
}

u64 t4(u32 cbp, u32 cld, u32 psm = kPsmT4) { return tex0Reg(kTex4, 2, psm, 2, 2, 1, 1, cbp, kPsmCt16, 0, 0, cld); }

struct Step {
    u32 reg;     // kGsTex0_1 or kGsTex2_1
    u64 value;
    u32 rewrite = 0;  // when set, palette A's memory gets this base before the write
};

struct CldCase {
    const char* name;
    std::vector<Step> steps;
    int loaded;   // base of the palette in the buffer after the steps (-1: none)
    u32 cbp0, cbp1;
};

// Palette A has base 1, palette B base 17; a rewrite of A's memory gives it base 9.
const CldCase kCld[] = {
    {"CLD 0 loads nothing", {{kGsTex0_1, t4(kPalA, 0)}}, -1, 0, 0},
    {"CLD 1 loads and keeps CBP0/1", {{kGsTex0_1, t4(kPalA, 1)}}, 1, 0, 0},
    {"CLD 2 loads and sets CBP0", {{kGsTex0_1, t4(kPalA, 2)}}, 1, kPalA, 0},
    {"CLD 3 loads and sets CBP1", {{kGsTex0_1, t4(kPalA, 3)}}, 1, 0, kPalA},
    {"CLD 4 loads when CBP differs from CBP0", {{kGsTex0_1, t4(kPalA, 4)}}, 1, kPalA, 0},
    {"CLD 4 skips the load when CBP equals CBP0",
     {{kGsTex0_1, t4(kPalA, 2)}, {kGsTex0_1, t4(kPalA, 4), 9}}, 1, kPalA, 0},
    {"CLD 5 skips the load when CBP equals CBP1",
     {{kGsTex0_1, t4(kPalA, 3)}, {kGsTex0_1, t4(kPalA, 5), 9}}, 1, 0, kPalA},
    {"CLD 4 compares with CBP0 only", {{kGsTex0_1, t4(kPalA, 3)}, {kGsTex0_1, t4(kPalA, 4), 9}}, 9, kPalA, kPalA},
    {"CLD 5 compares with CBP1 only", {{kGsTex0_1, t4(kPalA, 2)}, {kGsTex0_1, t4(kPalA, 5), 9}}, 9, kPalA, kPalA},
    {"CLD 4 with another palette loads it",
     {{kGsTex0_1, t4(kPalA, 2)}, {kGsTex0_1, t4(kPalB, 4)}}, 17, kPalB, 0},
    {"CLD 2 on a 32-bit texture neither loads nor sets CBP0", {{kGsTex0_1, t4(kPalA, 2, kPsmCt32)}}, -1, 0, 0},
    {"CLD 6 and 7 load nothing", {{kGsTex0_1, t4(kPalA, 6)}, {kGsTex0_1, t4(kPalA, 7)}}, -1, 0, 0},
    {"TEX2 with CLD 1 loads", {{kGsTex2_1, t4(kPalB, 1)}}, 17, 0, 0},
    {"TEX2 with CLD 2 sets CBP0", {{kGsTex2_1, t4(kPalB, 2)}}, 17, kPalB, 0},
    {"TEX2 with CLD 4 skips an equal CBP0",
     {{kGsTex0_1, t4(kPalA, 2)}, {kGsTex2_1, t4(kPalA, 4), 9}}, 1, kPalA, 0},
    {"TEX2 with CLD 5 loads a new CBP1", {{kGsTex0_1, t4(kPalA, 3)}, {kGsTex2_1, t4(kPalB, 5)}}, 17, 0, kPalB},
    {"the second context's TEX0 loads the same buffer", {{kGsTex0_2, t4(kPalB, 3)}}, 17, 0, kPalB},
};

TEST(GsClut, CldAgainstCbp0AndCbp1) {
    for (const CldCase& c : kCld) {
        SCOPED_TRACE(c.name);
        cleanGs();
        writePalette16(kPalA, 1);
        writePalette16(kPalB, 17);
        for (const Step& s : c.steps) {
            if (s.rewrite) writePalette16(kPalA, s.rewrite);
            writeRegs({{s.reg, s.value}});
        }
        EXPECT_EQ(loadedBase(), c.loaded);
        EXPECT_EQ(gsCbp(0), c.cbp0);
        EXPECT_EQ(gsCbp(1), c.cbp1);
    }
}

void setupDraw() {
    cleanGs();
    for (u32 v = 0; v < 4; v++)
        for (u32 u = 0; u < 4; u++) gsWritePixel(kPsmT4, kTex4, 2, u, v, v * 4 + u);
    writeRegs({{kGsFrame_1, frameReg(0, 1, kPsmCt32)}, {kGsZbuf_1, zbufReg(1, kPsmZ32, true)},
               {kGsTest_1, testReg(0, 0, 0, 0, 0, 0, 1, 1)}, {kGsScissor_1, scissorReg(0, 63, 0, 31)},
               {kGsXyoffset_1, 0}, {kGsPrmodecont, 1}, {kGsTexa, u64{0x80} << 32}});
}

// Draws texel (u, v) of the texture set in TEX0_1 at pixel (x, 0).
u32 drawTexel(u32 x, u32 u, u32 v) {
    writeRegs({{kGsPrim, 6 | kTme | kFst}, {kGsUv, (u * 16) | (u64{v * 16} << 16)}, {kGsXyz2, xyz(x * 16, 0, 0)},
               {kGsUv, (u * 16 + 16) | (u64{v * 16 + 16} << 16)}, {kGsXyz2, xyz(x * 16 + 16, 16, 0)}});
    return gsReadPixel(kPsmCt32, 0, 1, x, 0);
}

// The palette is read from memory when TEX0 is written: rewriting that
// memory later changes nothing until the next load.
TEST(GsClut, ThePaletteIsTakenWhenTex0IsWritten) {
    struct Case {
        const char* name;
        u32 cldAfter;  // CLD of a second TEX0 write after the memory changed
        u32 red;       // red of texel (1, 1) (index 5) as drawn
    };
    const Case cases[] = {
        {"no second load", 0, (1 + 5) << 3},
        {"CLD 4 with an equal CBP0 keeps the old palette", 4, (1 + 5) << 3},
        {"CLD 1 loads the new memory", 1, (9 + 5) << 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupDraw();
        writePalette16(kPalA, 1);
        writeRegs({{kGsTex0_1, t4(kPalA, 2)}});
        writePalette16(kPalA, 9);
        writeRegs({{kGsTex0_1, t4(kPalA, c.cldAfter)}});
        EXPECT_EQ(drawTexel(0, 1, 1), 0x80000000u | c.red);
    }
}

// A CT32 palette for a 4-bit texture goes to 16 entries at (CSA & 15) x 16,
// low halves in H[0..255] and high halves in H[256..511]; lookups use the
// same slots, so several palettes live side by side.
TEST(GsClut, Ct32PalettesPlacedByCsaForFourBitTextures) {
    struct Case {
        const char* name;
        u32 csaLoad, csaDraw;
        u32 expected;  // texel (1, 1), index 5
    };
    // Palette P (at kPalA) entry i: 0x11000000 * (i & 1) + 0x00A000 + i;
    // palette Q (at kPalB) entry i: 0x22330000 + i.
    const Case cases[] = {
        {"CSA 3", 3, 3, 0x1100A005},
        {"CSA 15", 15, 15, 0x1100A005},
        {"CSA 19 is CSA 3", 19, 3, 0x1100A005},
        {"the other palette at CSA 5 stays", 3, 5, 0x22330005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupDraw();
        for (u32 i = 0; i < 16; i++) {
            gsWritePixel(kPsmCt32, kPalA, 1, i & 7, i >> 3, 0x11000000u * (i & 1) + 0xA000 + i);
            gsWritePixel(kPsmCt32, kPalB, 1, i & 7, i >> 3, 0x22330000u + i);
        }
        writeRegs({{kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kPalB, 0, 0, 5, 1)},
                   {kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kPalA, 0, 0, c.csaLoad, 1)}});
        const u16* h = gsClutBuffer();
        u32 slot = (c.csaLoad & 15) * 16 + 5;
        EXPECT_EQ(h[slot] | (u32{h[256 + slot]} << 16), 0x1100A005u);
        writeRegs({{kGsTex0_1, tex0Reg(kTex4, 2, kPsmT4, 2, 2, 1, 1, kPalA, 0, 0, c.csaDraw, 0)}});
        EXPECT_EQ(drawTexel(0, 1, 1), c.expected);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
