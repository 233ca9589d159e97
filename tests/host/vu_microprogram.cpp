// Microprograms: micro images uploaded by MPG, started by MSCAL/MSCNT,
// dispatched to registered C++ functions, output by XGKICK on PATH1; VU0
// runs polled through the VIF0 mark.
#include <gtest/gtest.h>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

constexpr u32 kOut = 0x300;  // where the test program builds its packet

// A sprite from the input at TOP: quadword 0 = x0, y0, x1, y1; quadword 1 = r, g, b, a.
u32 spriteProgram(PltVu* vu) {
    const u32* in = pltVuWords(vu, vu->top);
    const u32* colour = pltVuWords(vu, vu->top + 1);
    *pltVuQword(vu, kOut) = gifTag(1, true, 0, 3, 0x551, true, 6);
    u32* rgba = pltVuWords(vu, kOut + 1);
    for (int j = 0; j < 4; j++) rgba[j] = colour[j];
    for (int v = 0; v < 2; v++) {
        u32* xyz = pltVuWords(vu, kOut + 2 + v);
        xyz[0] = in[2 * v];
        xyz[1] = in[2 * v + 1];
        xyz[2] = 1;
        xyz[3] = 0;
    }
    pltVuXgkick(vu, kOut);
    return 2;
}

std::vector<int> gRuns;
u32 entryA(PltVu*) {
    gRuns.push_back(0);
    return 5;
}
u32 entryB(PltVu*) {
    gRuns.push_back(5);
    return 9;
}

struct GifLog {
    std::vector<host::GifRecord> records;
    int id;
    GifLog() {
        id = host::addGifObserver(
            [](void* ctx, host::eGifPath path, const u128* d, u32 n) {
                static_cast<GifLog*>(ctx)->records.push_back({path, std::vector<u128>(d, d + n)});
            },
            this);
    }
    ~GifLog() { host::removeGifObserver(id); }
};

class VuMicroprogram : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset();
        pltVuRegisterMicroprogram("test-sprite", 0, spriteProgram);
        pltVuRegisterMicroprogram("test-steps", 0, entryA);
        pltVuRegisterMicroprogram("test-steps", 5, entryB);
        gRuns.clear();
    }
};

TEST_F(VuMicroprogram, MpgAndMscalRunARegisteredProgramThatKicksASprite) {
    Arena a;
    const PltVuMpgBlock block{0, 16};
    u128* image = a.take(16);
    ASSERT_EQ(pltVuBuildMicroImage(image, 16, "test-sprite", PLT_DMA_RET, &block, 1), 9u);
    u128* input = a.take(2);
    const u32 in[8] = {100 << 4, 200 << 4, 164 << 4, 232 << 4, 10, 20, 30, 128};
    std::memcpy(input, in, 32);
    // As the drawers do: CALL the upload chain, set the double buffer, unpack, start.
    u128* t = a.take(4);
    tag(&t[0], PLT_DMA_CALL, 0, addr(image));
    tag(&t[1], PLT_DMA_CNT, 0, 0, false, pltVifCode(PLT_VIF_BASE, 0, 0x100), pltVifCode(PLT_VIF_OFFSET, 0, 0x80));
    tag(&t[2], PLT_DMA_REF, 2, addr(input), false, pltVifCode(PLT_VIF_STCYCL, 0, 0x0101),
        pltVifUnpack(PLT_UNPACK_V4_32, 2, 0, false, true));
    tag(&t[3], PLT_DMA_END, 0, 0, false, pltVifCode(PLT_VIF_MSCAL, 0, 0), pltVifCode(PLT_VIF_FLUSH));
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, t, 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    ASSERT_EQ(cap.gif.size(), 1u);
    EXPECT_EQ(cap.gif[0].path, host::kGifPath1);
    const std::vector<u128> expect = {gifTag(1, true, 0, 3, 0x551, true, 6),
                                      {10 | (20ull << 32), 30 | (128ull << 32)},
                                      {(100 << 4) | (u64{200 << 4} << 32), 1},
                                      {(164 << 4) | (u64{232 << 4} << 32), 1}};
    EXPECT_TRUE(same(cap.gif[0].data, expect));
    EXPECT_EQ(pltVu(1)->tpc, 2u);
    EXPECT_EQ(pltVu(1)->top, 0x100u);
    // The image is resident: instruction k names the image and its own address.
    EXPECT_EQ(cap.vuMicro[1][3] >> 32, 0x564d0003ull);
}

TEST_F(VuMicroprogram, MscntContinuesWhereTheLastRunStopped) {
    Arena a;
    const PltVuMpgBlock block{0, 12};
    u128* image = a.take(16);
    ASSERT_GT(pltVuBuildMicroImage(image, 16, "test-steps", PLT_DMA_END, &block, 1), 0u);
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF1, image).ok);
    std::vector<u32> w = {pltVifCode(PLT_VIF_MSCAL, 0, 0), pltVifCode(PLT_VIF_MSCNT)};
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, w), 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(gRuns, (std::vector<int>{0, 5}));
    EXPECT_EQ(pltVu(1)->tpc, 9u);
    // MSCALF starts like MSCAL.
    gRuns.clear();
    cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, {pltVifCode(PLT_VIF_MSCALF, 0, 5)}), 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(gRuns, std::vector<int>{5});
    // VIF0 and VU0 work the same way.
    gRuns.clear();
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF0, image).ok);
    cap = host::captureChain(PLT_DMA_VIF0, vifChain(a, w), 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(gRuns, (std::vector<int>{0, 5}));
}

TEST_F(VuMicroprogram, AnImageNamesItsFunctionWhereverItIsLoaded) {
    // The upload lands 100 instructions further on: MSCAL 100 still runs the
    // function registered for the image's entry 0.
    Arena a;
    const PltVuMpgBlock block{0, 12};
    u128* image = a.take(16);
    ASSERT_GT(pltVuBuildMicroImage(image, 16, "test-steps", PLT_DMA_END, &block, 1), 0u);
    reinterpret_cast<u32*>(image)[3] = pltVifCode(PLT_VIF_MPG, 12, 100);
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF1, image).ok);
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, {pltVifCode(PLT_VIF_MSCAL, 0, 100)}), 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(gRuns, std::vector<int>{0});
}

TEST_F(VuMicroprogram, ImageLayoutMatchesAnUploadChain) {
    // Two blocks, as the sprite program's image: 254 quadwords, tag QWC 253.
    const PltVuMpgBlock blocks[] = {{0, 256}, {256, 249}};
    EXPECT_EQ(pltVuMicroImageQwc(blocks, 2), 254u);
    Arena a;
    u128* image = a.take(254);
    EXPECT_EQ(pltVuBuildMicroImage(image, 253, "test-big", PLT_DMA_END, blocks, 2), 0u);  // too small
    ASSERT_EQ(pltVuBuildMicroImage(image, 254, "test-big", PLT_DMA_END, blocks, 2), 254u);
    const u32* w = reinterpret_cast<const u32*>(image);
    EXPECT_EQ(w[0], pltDmaTagHead(PLT_DMA_END, 253));
    EXPECT_EQ(w[2], pltVifCode(PLT_VIF_NOP));
    EXPECT_EQ(w[3], pltVifCode(PLT_VIF_MPG, 0, 0));  // NUM 0 = 256
    // The microprogram registry's check: a top byte 0x4A among the first four words.
    bool mpg = false;
    for (int i = 0; i < 4; i++) mpg |= ((w[i] >> 24) & 0x7f) == 0x4a;
    EXPECT_TRUE(mpg);
    EXPECT_EQ(w[4 + 512], pltVifCode(PLT_VIF_NOP));
    EXPECT_EQ(w[5 + 512], pltVifCode(PLT_VIF_MPG, 249, 256));
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, image);
    ASSERT_TRUE(cap.ok) << cap.fault;
    for (u32 k : {0u, 255u, 256u, 504u}) EXPECT_EQ(cap.vuMicro[1][k] >> 32, 0x564d0000ull | k) << k;
    EXPECT_EQ(cap.vuMicro[1][505], 0u);
    // Blocks of 0 or more than 256 instructions make no image.
    const PltVuMpgBlock bad[] = {{0, 257}};
    EXPECT_EQ(pltVuMicroImageQwc(bad, 1), 0u);
}

TEST_F(VuMicroprogram, AStartWhereNothingIsRegisteredStopsTheTransfer) {
    Arena a;
    const PltVuMpgBlock block{0, 12};
    u128* image = a.take(16);
    ASSERT_GT(pltVuBuildMicroImage(image, 16, "test-steps", PLT_DMA_END, &block, 1), 0u);
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF1, image).ok);
    struct Case {
        u32 address;
        const char* says;
    };
    const Case cases[] = {
        {3, "no microprogram registered for micro image 'test-steps' at address 0x3"},
        {40, "micro memory at 0x28 holds no uploaded micro image"},
    };
    for (const Case& c : cases) {
        std::vector<u32> w = {pltVifCode(PLT_VIF_MSCAL, 0, c.address), pltVifCode(PLT_VIF_MARK, 0, 1)};
        host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, w), 0x145);
        EXPECT_FALSE(cap.ok);
        EXPECT_NE(cap.fault.find(c.says), std::string::npos) << cap.fault;
        EXPECT_EQ(pltRead32(VIF1_MARK), 0u);  // nothing after the fault ran
        EXPECT_EQ(pltRead32(D1_CHCR) & kDmaChcrStr, 0u);
        EXPECT_EQ(pltRead32(D_STAT) & kDmaStatBeis, kDmaStatBeis);
        pltWrite32(D_STAT, kDmaStatBeis | 2);
    }
}

TEST_F(VuMicroprogram, XgkickSendsOnePacketAndWrapsAtTheEndOfMemory) {
    PltVu* vu = pltVu(1);
    // Two primitives from 0x3fe: the first without EOP (NLOOP 1, 2 regs), the
    // second REGLIST (NLOOP 3, NREG 1: 2 qwords) with EOP; then stray data.
    *pltVuQword(vu, 0x3fe) = gifTag(1, false, 0, 2, 0xee);
    for (u32 i = 0; i < 2; i++) mark(pltVuQword(vu, 0x3ff + i), i + 1);
    *pltVuQword(vu, 1) = gifTag(3, true, 1, 1, 0xe);
    for (u32 i = 0; i < 3; i++) mark(pltVuQword(vu, 2 + i), 10 + i);
    GifLog log;
    pltVuXgkick(vu, 0x3fe);
    ASSERT_EQ(log.records.size(), 1u);
    const host::GifRecord& r = log.records[0];
    EXPECT_EQ(r.path, host::kGifPath1);
    ASSERT_EQ(r.data.size(), 6u);
    EXPECT_TRUE(same(r.data[0], gifTag(1, false, 0, 2, 0xee)));
    EXPECT_EQ(markOf(r.data[1]), 1u);
    EXPECT_EQ(markOf(r.data[2]), 2u);  // at address 0
    EXPECT_TRUE(same(r.data[3], gifTag(3, true, 1, 1, 0xe)));
    EXPECT_EQ(markOf(r.data[4]), 10u);
    EXPECT_EQ(markOf(r.data[5]), 11u);
}

TEST_F(VuMicroprogram, XgkickWithoutEndOfPacketIsAFault) {
    PltVu* vu = pltVu(1);
    for (u32 a = 0; a < vu->dataQwc; a++) *pltVuQword(vu, a) = gifTag(0, false, 0, 1, 0);
    GifLog log;
    pltVuXgkick(vu, 0);
    EXPECT_TRUE(log.records.empty());
    EXPECT_NE(host::dmaLastFault().find("no end of packet"), std::string::npos);
}

// A stand-in for the level collider's VU0 program: sums the parameter block
// into vf[1] (shared with macro mode) and the last quadword of data memory.
u32 collideProgram(PltVu* vu) {
    const f32* p = pltVuFloats(vu, 0);
    for (int j = 0; j < 4; j++) vu->vf[1][j] = p[j] + p[4 + j];
    std::memcpy(pltVuQword(vu, 255), vu->vf[1], 16);
    return 1;
}

TEST_F(VuMicroprogram, Vif0MarkPollingSeesTheEndOfAVu0Run) {
    pltVuRegisterMicroprogram("test-collide", 0, collideProgram);
    Arena a;
    const PltVuMpgBlock block{0, 8};
    u128* image = a.take(8);
    ASSERT_GT(pltVuBuildMicroImage(image, 8, "test-collide", PLT_DMA_END, &block, 1), 0u);
    alignas(16) static f32 params[8] = {1, 2, 3, 4, 10, 20, 30, 40};
    static int result = 0;
    result = 0;
    static u128* chains[3];
    chains[0] = image;
    chains[1] = a.take(2);
    tag(&chains[1][0], PLT_DMA_REF, 2, addr(params), false, pltVifCode(PLT_VIF_FLUSHE),
        pltVifUnpack(PLT_UNPACK_V4_32, 2, 0));
    tag(&chains[1][1], PLT_DMA_END, 0, 0, false, pltVifCode(PLT_VIF_MSCAL, 0, 0), pltVifCode(PLT_VIF_NOP));
    chains[2] = a.take(1);
    tag(chains[2], PLT_DMA_END, 0, 0, false, pltVifCode(PLT_VIF_FLUSHE), pltVifCode(PLT_VIF_MARK, 0, 0x1234));
    // The collider's order, on the console's main thread: wait for VU0 and
    // the channel, send, then poll the mark.
    host::KernelConfig config;
    int rc = host::run(
        [](int, char**) -> int {
            for (u128* c : chains) {
                while ((pltRead32(VIF0_STAT) & kVifStatVew) || (pltRead32(D0_CHCR) & kDmaChcrStr)) pltSpinWait();
                pltWrite32(D0_QWC, 0);
                pltWrite32(D0_TADR, addr(c));
                pltWrite32(D0_CHCR, 0x145);
            }
            PltDevVifCnd cnd{};
            int polls = 0;
            do {
                pltDevVif0GetCnd(&cnd);
                polls++;
            } while (cnd.mark != 0x1234 && polls < 1000);
            result = static_cast<int>(pltVu(0)->vf[1][3]);
            return polls;
        },
        0, nullptr, config);
    EXPECT_EQ(rc, 1);  // the mark is there at the first poll
    EXPECT_EQ(result, 44);
    EXPECT_EQ(pltVuFloats(pltVu(0), 255)[0], 11.0f);
    EXPECT_EQ(pltRead32(VIF0_STAT) & kVifStatMrk, kVifStatMrk);
    pltWrite32(VIF0_MARK, 0);  // an EE write of MARK clears STAT.MRK
    EXPECT_EQ(pltRead32(VIF0_STAT) & kVifStatMrk, 0u);
}

TEST_F(VuMicroprogram, PathsReachTheGifInStreamOrder) {
    pltVuRegisterMicroprogram("test-sprite", 0, spriteProgram);
    Arena a;
    const PltVuMpgBlock block{0, 16};
    u128* image = a.take(16);
    ASSERT_GT(pltVuBuildMicroImage(image, 16, "test-sprite", PLT_DMA_END, &block, 1), 0u);
    ASSERT_TRUE(host::captureChain(PLT_DMA_VIF1, image).ok);
    // DIRECT 1, MSCAL (PATH1), DIRECTHL 2; each DIRECT code on the last word of a qword.
    std::vector<u32> w = {0, 0, 0, pltVifCode(PLT_VIF_DIRECT, 0, 1)};
    u128 q;
    mark(&q, 1);
    push(w, q);
    w.insert(w.end(), {pltVifCode(PLT_VIF_MSCAL, 0, 0), 0, 0, pltVifCode(PLT_VIF_DIRECTHL, 0, 2)});
    mark(&q, 2);
    push(w, q);
    mark(&q, 3);
    push(w, q);
    host::ChainCapture cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, w), 0x145);
    ASSERT_TRUE(cap.ok) << cap.fault;
    ASSERT_EQ(cap.gif.size(), 3u);
    EXPECT_EQ(cap.gif[0].path, host::kGifPath2);
    EXPECT_EQ(marks(cap.gif[0].data), std::vector<u32>{1});
    EXPECT_EQ(cap.gif[1].path, host::kGifPath1);
    EXPECT_EQ(cap.gif[2].path, host::kGifPath2);
    EXPECT_EQ(marks(cap.gif[2].data), (std::vector<u32>{2, 3}));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
