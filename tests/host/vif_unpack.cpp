// VIF UNPACK: every format with and without USN, write masks with the row and
// column registers, offset and difference modes, cycle filling and skipping,
// FLG with BASE/OFFSET/TOPS double buffering. A MARK after each UNPACK proves
// that the decoder took exactly the UNPACK's data words.
#include <gtest/gtest.h>

#include <array>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

typedef std::array<u32, 4> Vec;

// The immediate 0x4d4b is read back from the MARK register. If an UNPACK took one word too many,
// this code would be swallowed as data and the register would not get the value. The V3 formats
// also see this word as element data, so their expected values depend on it.
constexpr u32 kMarkCode = pltVifCode(PLT_VIF_MARK, 0, 0x4d4b);

// CL goes in the low byte and WL in the next one, so both must stay below 256. stcycl(4, 2) gives
// 0x0204, the value the skipping test reads back from VIF1_CYCLE.
u32 stcycl(u32 cl, u32 wl) { return pltVifCode(PLT_VIF_STCYCL, 0, cl | (wl << 8)); }

// The arena holding the chain dies on return, so everything a test checks afterwards must come
// from the returned capture or from device registers. Nothing is reset here: registers set by an
// earlier run stay in effect until the caller calls host::reset().
host::ChainCapture runVif(int unit, const std::vector<u32>& words) {
    Arena a;
    return host::captureChain(unit, vifChain(a, words), 0x145);
}

// The address counts 128-bit vectors, not bytes, as in UNPACK codes, so address + 1 is the next
// vector. Element 0 of the result is x, element 3 is w. The address is not range checked.
Vec at(const host::ChainCapture& cap, int unit, u32 address) {
    Vec v;
    std::memcpy(v.data(), &cap.vuData[unit][address], 16);
    return v;
}

class VifUnpack : public ::testing::Test {
protected:
    // Registers and memory start fresh for each test; tests that loop over cases reset again
    // inside the loop so that modes, masks or marks cannot leak from one case to the next.
    void SetUp() override { host::reset(); }
};

// num is the NUM field, counted in vectors, and expect holds one entry per vector. data must hold
// exactly the words the UNPACK consumes, padding included, because the MARK is appended right
// after it.
struct FormatCase {
    const char* name;
    u32 format;
    bool usn;
    u32 num;
    std::vector<u32> data;
    std::vector<Vec> expect;
};

// As a signed number this is -1, so S - 1 is the sign-extended form of 0xfffe. The mode table also
// uses it as a negative row value.
const u32 S = 0xffffffffu;  // shorthand for sign bits in the table

// Elements come from the low end of each word: 0x0003fffe as V2-16 is 0xfffe, then 3, and V2
// formats repeat x, y in z, w. V4-5 widens each 5-bit field by a left shift of 3 and the top bit
// to 0x80: the low half 0x8000 gives only w = 0x80, the high half 0x7c1f gives x = z = 0xf8. USN
// changes nothing there. In V3-8 the w value 0x44 is the padding byte of the same word.
const FormatCase kFormats[] = {
    {"S-32", PLT_UNPACK_S32, false, 1, {0x12345678}, {{0x12345678, 0x12345678, 0x12345678, 0x12345678}}},
    {"S-16 signed", PLT_UNPACK_S16, false, 1, {0x8001}, {{0xffff8001, 0xffff8001, 0xffff8001, 0xffff8001}}},
    {"S-16 unsigned", PLT_UNPACK_S16, true, 1, {0x8001}, {{0x8001, 0x8001, 0x8001, 0x8001}}},
    {"S-8 signed", PLT_UNPACK_S8, false, 1, {0x80}, {{0xffffff80, 0xffffff80, 0xffffff80, 0xffffff80}}},
    {"S-8 unsigned", PLT_UNPACK_S8, true, 1, {0x80}, {{0x80, 0x80, 0x80, 0x80}}},
    {"V2-32", PLT_UNPACK_V2_32, false, 1, {1, 0xfffffffe}, {{1, 0xfffffffe, 1, 0xfffffffe}}},
    {"V2-16 signed", PLT_UNPACK_V2_16, false, 1, {0x0003fffe}, {{S - 1, 3, S - 1, 3}}},
    {"V2-16 unsigned", PLT_UNPACK_V2_16, true, 1, {0x0003fffe}, {{0xfffe, 3, 0xfffe, 3}}},
    {"V2-8 signed", PLT_UNPACK_V2_8, false, 1, {0x7fff}, {{S, 0x7f, S, 0x7f}}},
    {"V2-8 unsigned", PLT_UNPACK_V2_8, true, 1, {0x7fff}, {{0xff, 0x7f, 0xff, 0x7f}}},
    // V3: w is the next element of the stream; after the last vector that is the next VIF code.
    {"V3-32", PLT_UNPACK_V3_32, false, 2, {1, 2, 3, 4, 5, 6}, {{1, 2, 3, 4}, {4, 5, 6, kMarkCode}}},
    {"V3-16 signed", PLT_UNPACK_V3_16, false, 2, {0x00018000, 0x00030002, 0x00050004},
     {{0xffff8000, 1, 2, 3}, {3, 4, 5, kMarkCode & 0xffff}}},
    {"V3-16 unsigned", PLT_UNPACK_V3_16, true, 2, {0x00018000, 0x00030002, 0x00050004},
     {{0x8000, 1, 2, 3}, {3, 4, 5, kMarkCode & 0xffff}}},
    {"V3-8 signed", PLT_UNPACK_V3_8, false, 1, {0x44ff0201}, {{1, 2, S, 0x44}}},
    {"V3-8 unsigned", PLT_UNPACK_V3_8, true, 1, {0x44ff0201}, {{1, 2, 0xff, 0x44}}},
    {"V4-32", PLT_UNPACK_V4_32, false, 1, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
    {"V4-16 signed", PLT_UNPACK_V4_16, false, 1, {0x80000001, 0x7fffffff}, {{1, 0xffff8000, S, 0x7fff}}},
    {"V4-16 unsigned", PLT_UNPACK_V4_16, true, 1, {0x80000001, 0x7fffffff}, {{1, 0x8000, 0xffff, 0x7fff}}},
    {"V4-8 signed", PLT_UNPACK_V4_8, false, 1, {0x807f01ff}, {{S, 1, 0x7f, 0xffffff80}}},
    {"V4-8 unsigned", PLT_UNPACK_V4_8, true, 1, {0x807f01ff}, {{0xff, 1, 0x7f, 0x80}}},
    {"V4-5", PLT_UNPACK_V4_5, false, 2, {0x7c1f8000}, {{0, 0, 0, 0x80}, {0xf8, 0, 0xf8, 0}}},
    {"V4-5 with USN", PLT_UNPACK_V4_5, true, 2, {0x7c1f8000}, {{0, 0, 0, 0x80}, {0xf8, 0, 0xf8, 0}}},
};

TEST_F(VifUnpack, EveryFormat) {
    for (const FormatCase& c : kFormats) {
        for (int unit = 0; unit < 2; unit++) {
            SCOPED_TRACE(std::string(c.name) + (unit ? " on VIF1" : " on VIF0"));
            host::reset();
            // CL = WL = 1 writes consecutive addresses with neither filling nor skipping, so the
            // cycle has no influence on the format under test.
            std::vector<u32> w = {stcycl(1, 1), pltVifUnpack(c.format, c.num, 0x10, c.usn)};
            w.insert(w.end(), c.data.begin(), c.data.end());
            w.push_back(kMarkCode);
            host::ChainCapture cap = runVif(unit, w);
            ASSERT_TRUE(cap.ok) << cap.fault;
            for (u32 k = 0; k < c.expect.size(); k++) EXPECT_EQ(at(cap, unit, 0x10 + k), c.expect[k]) << k;
            EXPECT_EQ(pltRead32(unit ? VIF1_MARK : VIF0_MARK), 0x4d4bu);
        }
    }
}

TEST_F(VifUnpack, AddressesWrapInTheUnitsMemory) {
    struct Case {
        int unit;
        u32 first;
    };
    // Each case starts at the last vector of its unit, 256 vectors for unit 0 and 1024 for unit 1.
    // The second vector must land at address 0.
    for (const Case& c : {Case{0, 0xff}, Case{1, 0x3ff}}) {
        host::reset();
        host::ChainCapture cap =
            runVif(c.unit, {stcycl(1, 1), pltVifUnpack(PLT_UNPACK_S32, 2, c.first), 7, 8, kMarkCode});
        EXPECT_EQ(at(cap, c.unit, c.first), (Vec{7, 7, 7, 7}));
        EXPECT_EQ(at(cap, c.unit, 0), (Vec{8, 8, 8, 8}));
    }
}

TEST_F(VifUnpack, MasksWriteRowsColumnsOrNothing) {
    // Each element has two bits, x lowest, and each byte serves one write cycle. 0xe4 is 3, 2, 1,
    // 0 from w down to x; 0xaa is 2 in all four fields, which selects the column register.
    const u32 mask = 0xe4 | (0xaau << 8) | (0xaau << 16) | (0xaau << 24);  // row 0: value, R1, C0, kept
    // The first UNPACK paints the target with 0xee, so that the protected w element shows whether
    // it was left alone. WL must be 4 for the masked UNPACK: the mask byte follows the position
    // within the write cycle, so a WL of 1 would apply byte 0 to every vector.
    std::vector<u32> w = {stcycl(1, 1), pltVifUnpack(PLT_UNPACK_S32, 4, 0x20), 0xee, 0xee, 0xee, 0xee,
                          pltVifCode(PLT_VIF_STROW), 0xa0, 0xa1, 0xa2, 0xa3,
                          pltVifCode(PLT_VIF_STCOL), 0xc0, 0xc1, 0xc2, 0xc3,
                          pltVifCode(PLT_VIF_STMASK), mask,
                          stcycl(4, 4), pltVifUnpack(PLT_UNPACK_V4_32, 4, 0x20, false, false, true)};
    // Masked elements still consume their input, so four V4-32 vectors need all 16 words even
    // though only the first one reaches memory.
    for (u32 i = 1; i <= 16; i++) w.push_back(i);
    w.push_back(kMarkCode);
    host::ChainCapture cap = runVif(1, w);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(at(cap, 1, 0x20), (Vec{1, 0xa1, 0xc0, 0xee}));
    // A column value depends on the write cycle, not on the element: the second vector gets C1 in
    // all four places. A row value depends on the element, which is why y above got R1.
    EXPECT_EQ(at(cap, 1, 0x21), (Vec{0xc1, 0xc1, 0xc1, 0xc1}));
    EXPECT_EQ(at(cap, 1, 0x22), (Vec{0xc2, 0xc2, 0xc2, 0xc2}));
    EXPECT_EQ(at(cap, 1, 0x23), (Vec{0xc3, 0xc3, 0xc3, 0xc3}));
    EXPECT_EQ(pltRead32(VIF1_MARK), 0x4d4bu);
    EXPECT_EQ(pltRead32(VIF1_MASK), mask);
    // The row and column registers are 0x10 bytes apart, so these are R1 and C3.
    EXPECT_EQ(pltRead32(VIF1_R0 + 0x10), 0xa1u);
    EXPECT_EQ(pltRead32(VIF1_C0 + 0x30), 0xc3u);
}

// Each case unpacks two vectors, whatever the format. rowAfter shows whether the mode wrote back
// to the row registers.
struct ModeCase {
    const char* name;
    u32 mode;
    u32 format;
    std::vector<u32> data;
    std::vector<Vec> expect;
    Vec rowAfter;
};

// The row starts as 10, 20, 30, -1 and sums wrap at 32 bits. Offset adds the same row each time: x
// is 1 + 10 = 11, then 5 + 10 = 15. Difference stores each sum back into the row: x is 11, then 5
// + 11 = 16, and w is 4 - 1 = 3, then 8 + 3 = 11. The row therefore ends equal to the last vector
// written.
const ModeCase kModes[] = {
    {"normal", 0, PLT_UNPACK_V4_32, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {10, 20, 30, S}},
    {"offset", 1, PLT_UNPACK_V4_32, {1, 2, 3, 4, 5, 6, 7, 8}, {{11, 22, 33, 3}, {15, 26, 37, 7}}, {10, 20, 30, S}},
    {"difference", 2, PLT_UNPACK_V4_32, {1, 2, 3, 4, 5, 6, 7, 8}, {{11, 22, 33, 3}, {16, 28, 40, 11}},
     {16, 28, 40, 11}},
    {"mode 3 is normal", 3, PLT_UNPACK_V4_32, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {10, 20, 30, S}},
    {"V4-5 ignores the mode", 2, PLT_UNPACK_V4_5, {0x7c1f8000}, {{0, 0, 0, 0x80}, {0xf8, 0, 0xf8, 0}}, {10, 20, 30, S}},
};

TEST_F(VifUnpack, OffsetAndDifferenceModes) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.name);
        host::reset();
        std::vector<u32> w = {stcycl(1, 1), pltVifCode(PLT_VIF_STROW), 10, 20, 30, S,
                              pltVifCode(PLT_VIF_STMOD, 0, c.mode), pltVifUnpack(c.format, 2, 0x30)};
        w.insert(w.end(), c.data.begin(), c.data.end());
        w.push_back(kMarkCode);
        host::ChainCapture cap = runVif(1, w);
        ASSERT_TRUE(cap.ok) << cap.fault;
        EXPECT_EQ(at(cap, 1, 0x30), c.expect[0]);
        EXPECT_EQ(at(cap, 1, 0x31), c.expect[1]);
        PltDevVifCnd cnd;
        pltDevVif1GetCnd(&cnd);
        EXPECT_EQ((Vec{cnd.row[0], cnd.row[1], cnd.row[2], cnd.row[3]}), c.rowAfter);
        EXPECT_EQ(cnd.mode, c.mode);
        EXPECT_EQ(cnd.mark, 0x4d4bu);
    }
}

// Only x and w take the addition: 1 + 100 = 101 and 4 + 400 = 404. The row value 200 and the
// column value 7 are written as they are, without the row being added.
TEST_F(VifUnpack, ModesApplyOnlyToUnmaskedElements) {
    // Row 0 of the mask: x value, y row, z column, w value; offset mode.
    const u32 mask = 0x0 | (1u << 2) | (2u << 4);
    host::ChainCapture cap =
        runVif(1, {stcycl(1, 1), pltVifCode(PLT_VIF_STROW), 100, 200, 300, 400, pltVifCode(PLT_VIF_STCOL), 7, 0, 0, 0,
                   pltVifCode(PLT_VIF_STMASK), mask, pltVifCode(PLT_VIF_STMOD, 0, 1),
                   pltVifUnpack(PLT_UNPACK_V4_32, 1, 0x30, false, false, true), 1, 2, 3, 4, kMarkCode});
    EXPECT_EQ(at(cap, 1, 0x30), (Vec{101, 200, 7, 404}));
}

// NUM counts filled vectors too, so NUM 4 needs just two vectors of data. Byte 1 of mask 0x5500
// selects the row for the second vector of each pair. The mask position restarts with every WL
// vectors; otherwise 0x43 would use byte 3, which is 0, and not the row.
TEST_F(VifUnpack, FillingWritesMaskRowsWithoutReadingData) {
    // CL 1, WL 2: every second vector is filled; the mask makes it the row.
    host::ChainCapture cap =
        runVif(1, {pltVifCode(PLT_VIF_STROW), 0xf0, 0xf1, 0xf2, 0xf3, pltVifCode(PLT_VIF_STMASK), 0x5500u,
                   stcycl(1, 2), pltVifUnpack(PLT_UNPACK_V4_32, 4, 0x40, false, false, true), 1, 1, 1, 1, 2, 2, 2, 2,
                   kMarkCode});
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(at(cap, 1, 0x40), (Vec{1, 1, 1, 1}));
    EXPECT_EQ(at(cap, 1, 0x41), (Vec{0xf0, 0xf1, 0xf2, 0xf3}));
    EXPECT_EQ(at(cap, 1, 0x42), (Vec{2, 2, 2, 2}));
    EXPECT_EQ(at(cap, 1, 0x43), (Vec{0xf0, 0xf1, 0xf2, 0xf3}));
    EXPECT_EQ(pltRead32(VIF1_MARK), 0x4d4bu);
}

// NUM counts only written vectors, so four of them spread over six addresses. The 0xee painted
// first must survive at 0x52 and 0x53.
TEST_F(VifUnpack, SkippingLeavesGapsAfterEveryWlVectors) {
    // CL 4, WL 2: two written, two skipped.
    host::ChainCapture cap = runVif(
        1, {stcycl(1, 1), pltVifUnpack(PLT_UNPACK_S32, 6, 0x50), 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, stcycl(4, 2),
            pltVifUnpack(PLT_UNPACK_S32, 4, 0x50), 1, 2, 3, 4, kMarkCode});
    ASSERT_TRUE(cap.ok) << cap.fault;
    const Vec expect[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {0xee, 0xee, 0xee, 0xee},
                          {0xee, 0xee, 0xee, 0xee}, {3, 3, 3, 3}, {4, 4, 4, 4}};
    for (u32 k = 0; k < 6; k++) EXPECT_EQ(at(cap, 1, 0x50 + k), expect[k]) << k;
    EXPECT_EQ(pltRead32(VIF1_MARK), 0x4d4bu);
    EXPECT_EQ(pltRead32(VIF1_CYCLE), 0x0204u);
}

TEST_F(VifUnpack, DataLengthFollowsTheCycle) {
    // n read = CL * floor(NUM / WL) + min(NUM mod WL, CL) when WL > CL.
    struct Case {
        u32 cl, wl, num, format, words;
    };
    // words is the byte count rounded up to whole words: 18 bytes take 5 and 10 bytes take 3. With
    // CL 0 there is no data at all, and the MARK follows the UNPACK directly.
    const Case cases[] = {
        {1, 1, 3, PLT_UNPACK_V3_16, 5},  // 18 bytes
        {4, 2, 5, PLT_UNPACK_V2_8, 3},   // skipping reads all 5 vectors: 10 bytes
        {1, 3, 7, PLT_UNPACK_V4_32, 12}, // 1 * 2 + min(1, 1) = 3 vectors
        {2, 3, 8, PLT_UNPACK_S8, 2},     // 2 * 2 + min(2, 2) = 6 bytes
        {0, 2, 4, PLT_UNPACK_V4_32, 0},  // CL 0 fills only
    };
    for (const Case& c : cases) {
        host::reset();
        std::vector<u32> w = {stcycl(c.cl, c.wl), pltVifUnpack(c.format, c.num, 0)};
        for (u32 i = 0; i < c.words; i++) w.push_back(0);
        w.push_back(kMarkCode);
        host::ChainCapture cap = runVif(1, w);
        EXPECT_TRUE(cap.ok) << cap.fault;
        EXPECT_EQ(pltRead32(VIF1_MARK), 0x4d4bu) << c.cl << "," << c.wl << " num " << c.num;
    }
}

// The TOP values the test microprogram saw, one per start.
std::vector<u32> gTops;
std::vector<u32> gItops;
// The return value is the address at which MSCNT resumes. A program started at 0 returns 1, so the
// function has to be registered at both addresses.
u32 recordTop(PltVu* vu) {
    gTops.push_back(vu->top);
    gItops.push_back(vu->itop);
    return vu->tpc + 1;
}

TEST_F(VifUnpack, FlgUnpacksIntoTheBufferTheNextProgramGets) {
    static const PltVuMpgBlock block{0, 4};
    // Each run stops at the next instruction, where MSCNT goes on.
    ASSERT_EQ(pltVuRegisterMicroprogram("vif-test-top", 0, recordTop), 1);
    ASSERT_EQ(pltVuRegisterMicroprogram("vif-test-top", 1, recordTop), 1);
    // The vectors are globals because the callback receives only the VU state, so values from an
    // earlier run have to be dropped first.
    gTops.clear();
    gItops.clear();
    Arena a;
    u128* image = a.take(8);
    ASSERT_GT(pltVuBuildMicroImage(image, 8, "vif-test-top", PLT_DMA_END, &block, 1), 0u);
    // The upload must complete before the second chain starts the program with MSCAL. Resetting
    // between the two would undo the setup.
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF1, image).ok);
    const u32 mscal = pltVifCode(PLT_VIF_MSCAL, 0, 0);
    // BASE comes before OFFSET because OFFSET sets TOPS to BASE and clears DBF. Each start then
    // copies TOPS to TOP and switches TOPS to the other buffer. The batches go to 0x100 + 2, 0x180
    // + 2 and 0x100 + 2 again, and the last UNPACK, without FLG, goes to plain address 2.
    host::ChainCapture cap =
        runVif(1, {stcycl(1, 1), pltVifCode(PLT_VIF_BASE, 0, 0x100), pltVifCode(PLT_VIF_OFFSET, 0, 0x80),
                   pltVifCode(PLT_VIF_ITOP, 0, 0x55), pltVifUnpack(PLT_UNPACK_S32, 1, 2, false, true), 1, mscal,
                   pltVifUnpack(PLT_UNPACK_S32, 1, 2, false, true), 2, mscal,
                   pltVifUnpack(PLT_UNPACK_S32, 1, 2, false, true), 3, pltVifCode(PLT_VIF_MSCNT),
                   pltVifUnpack(PLT_UNPACK_S32, 1, 2, false, false), 4});
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(gTops, (std::vector<u32>{0x100, 0x180, 0x100}));
    EXPECT_EQ(gItops, (std::vector<u32>{0x55, 0x55, 0x55}));
    EXPECT_EQ(at(cap, 1, 0x102), (Vec{3, 3, 3, 3}));  // the third batch reused the first buffer
    EXPECT_EQ(at(cap, 1, 0x182), (Vec{2, 2, 2, 2}));
    EXPECT_EQ(at(cap, 1, 2), (Vec{4, 4, 4, 4}));
    EXPECT_EQ(pltRead32(VIF1_TOP), 0x100u);
    // Three starts are an odd number of switches, so DBF is set and TOPS is BASE + OFFSET, the
    // buffer a fourth batch would fill.
    EXPECT_EQ(pltRead32(VIF1_TOPS), 0x180u);
    EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatDbf, kVifStatDbf);
    EXPECT_EQ(pltRead32(VIF1_BASE), 0x100u);
    EXPECT_EQ(pltRead32(VIF1_OFST), 0x80u);
    EXPECT_EQ(pltRead32(VIF1_ITOP), 0x55u);
}

// The vector must land at 2 rather than at 0x12 or 0x32, and the BASE and OFFSET codes must pass
// without a fault.
TEST_F(VifUnpack, Vif0IgnoresFlg) {
    host::ChainCapture cap =
        runVif(0, {stcycl(1, 1), pltVifCode(PLT_VIF_BASE, 0, 0x10), pltVifCode(PLT_VIF_OFFSET, 0, 0x20),
                   pltVifUnpack(PLT_UNPACK_S32, 1, 2, false, true), 9, kMarkCode});
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(at(cap, 0, 2), (Vec{9, 9, 9, 9}));
    EXPECT_EQ(pltRead32(VIF0_MARK), 0x4d4bu);
}

TEST_F(VifUnpack, DataMaySpanDmaBlocks) {
    // The UNPACK code in one tag's VIF slots, its data in the next tags' data.
    Arena a;
    // Five quadwords: tag, data, tag, data, end tag. The chain is built by hand because the test
    // depends on where the tag boundaries fall in the stream.
    u128* t = a.take(5);
    tag(&t[0], PLT_DMA_CNT, 1, 0, false, stcycl(1, 1), pltVifUnpack(PLT_UNPACK_V4_32, 2, 0x60));
    const u32 d1[4] = {1, 2, 3, 4};
    std::memcpy(&t[1], d1, 16);
    // The second vector is split here: x and y are 5 and 6 from this tag, z and w are 7 and 8 from
    // the data behind it. A decoder that kept no partial vector between blocks would lose the
    // first half.
    tag(&t[2], PLT_DMA_CNT, 1, 0, false, 5, 6);  // the tag's VIF words are stream words too
    // The zero after the MARK pads the quadword and decodes as a VIF NOP.
    const u32 d2[4] = {7, 8, kMarkCode, 0};
    std::memcpy(&t[3], d2, 16);
    tag(&t[4], PLT_DMA_END, 0);
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, t, 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(at(cap, 1, 0x60), (Vec{1, 2, 3, 4}));
    EXPECT_EQ(at(cap, 1, 0x61), (Vec{5, 6, 7, 8}));
    EXPECT_EQ(pltRead32(VIF1_MARK), 0x4d4bu);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
