// Malformed transfers stop with a clear message: the channel reads idle, the
// bus-error flag is set, and inside a run the run stops. Never a hang.
#include <gtest/gtest.h>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

// One row of the fault table. The build function runs after host::reset and may also set DMA
// limits or registers; says is a substring looked for in the fault text, not the whole message.
struct FaultCase {
    const char* name;
    int channel;
    // Bit 8 starts the channel, bits 2-3 are the mode (1 is chain), bit 6 sends the tag's upper
    // words too, and bit 0 set means from memory. So 0x145 is a chain with tag transfer, and 0x10d
    // has mode (0x10d >> 2) & 3 = 3.
    u32 chcr;
    u32 (*build)(Arena& a);  // returns TADR (chain) or MADR (normal mode)
    const char* says;
};

// REF is ID 3, which a source chain accepts but a destination chain does not. The 0 returned only
// fills TADR, which this channel does not use to find its tags.
u32 unknownDestinationTag(Arena&) {
    // SPR_FROM in chain mode reads its tags from the scratchpad at SADR.
    tag(reinterpret_cast<u128*>(pltScratchpad()), PLT_DMA_REF, 1, 0x1000);
    pltWrite32(D8_SADR, 0);
    return 0;
}
// The tag points at itself and carries no data, so no quadword count can grow and only the limit
// on tags ends the loop.
u32 runawayTags(Arena& a) {
    host::setDmaLimits(100, 0);
    u128* t = a.take(1);
    tag(t, PLT_DMA_NEXT, 0, addr(t));
    return addr(t);
}
// Here each lap moves the one quadword behind the tag, so the limit of 50 is passed on the 51st
// lap.
u32 runawayData(Arena& a) {
    host::setDmaLimits(0, 50);
    u128* t = a.take(2);
    tag(t, PLT_DMA_NEXT, 1, addr(t));
    return addr(t);
}
u32 callTooDeep(Arena& a) {
    u128* t = a.take(3);
    tag(&t[2], PLT_DMA_CALL, 0, addr(&t[2]));  // calls itself: the third call overflows
    tag(&t[1], PLT_DMA_CALL, 0, addr(&t[2]));
    tag(&t[0], PLT_DMA_CALL, 0, addr(&t[1]));
    return addr(t);
}
u32 unknownVifCode(Arena& a) { return addr(vifChain(a, {pltVifCode(PLT_VIF_NOP), 0x3f000000u})); }
// The command byte 0x63 lies in the UNPACK range, but its width bits are 3 with a single
// component, and width 3 exists only for four components.
u32 invalidUnpack(Arena& a) { return addr(vifChain(a, {0x63010000u, 0})); }
// Three NOPs put DIRECT in the last word of its quadword, so its data starts on a quadword
// boundary. The stream is well formed for VIF1; it fails here because VIF0 has no path to the GIF.
u32 directOnVif0(Arena& a) { return addr(vifChain(a, {0, 0, 0, pltVifCode(PLT_VIF_DIRECT, 0, 1), 0, 0, 0, 0})); }
// The first tag is in the arena and reads normally; the fault comes when its NEXT address is
// followed to fetch the second.
u32 tagOutsideMemory(Arena& a) {
    u128* t = a.take(1);
    tag(t, PLT_DMA_NEXT, 0, 0x0ff00000u);
    return addr(t);
}
u32 dataOutsideMemory(Arena& a) {
    u128* t = a.take(1);
    tag(t, PLT_DMA_REFE, 4, 0x10);
    return addr(t);
}
// Heap addresses of a 32-bit process above main memory: never taken for the
// scratchpad (bit 31) nor masked into low memory.
u32 dataAboveMainMemory(Arena& a) {
    // Cut to its low 25 bits, 0xf7a01000 would become 0x01a01000, a valid main memory address, and
    // the fault would go unnoticed.
    u128* t = a.take(1);
    tag(t, PLT_DMA_REFE, 4, 0xf7a01000u);
    return addr(t);
}
u32 tagAboveMainMemory(Arena& a) {
    u128* t = a.take(1);
    tag(t, PLT_DMA_NEXT, 0, 0x3f001000u);
    return addr(t);
}
u32 nullChain(Arena&) { return 0; }
// A valid, empty chain, so the reserved mode in CHCR is the only thing wrong in the row that uses
// it.
u32 anyChain(Arena& a) {
    u128* t = a.take(1);
    tag(t, PLT_DMA_END, 0);
    return addr(t);
}

const FaultCase kFaults[] = {
    {"unknown destination tag ID", PLT_DMA_FROM_SPR, 0x104, unknownDestinationTag, "unknown destination tag ID 3"},
    {"runaway chain (tags)", PLT_DMA_GIF, 0x105, runawayTags, "runaway chain: more than 100 tags"},
    {"runaway chain (data)", PLT_DMA_GIF, 0x105, runawayData, "runaway transfer: more than 50 quadwords"},
    {"CALL past depth 2", PLT_DMA_GIF, 0x105, callTooDeep, "call stack full"},
    {"unknown VIF code", PLT_DMA_VIF1, 0x145, unknownVifCode, "vif1: unknown VIF code 0x3f000000"},
    {"UNPACK V2-5", PLT_DMA_VIF1, 0x145, invalidUnpack, "unknown VIF code 0x63010000"},
    {"DIRECT on VIF0", PLT_DMA_VIF0, 0x145, directOnVif0, "vif0: unknown VIF code 0x50000001"},
    {"tag outside memory", PLT_DMA_GIF, 0x105, tagOutsideMemory, "tag at 0x0ff00000"},
    {"data outside memory", PLT_DMA_GIF, 0x105, dataOutsideMemory, "data at 0x00000010"},
    {"data above main memory with bit 31 set", PLT_DMA_GIF, 0x105, dataAboveMainMemory,
     "data at 0xf7a01000 (4 quadwords) is neither the scratchpad nor main memory"},
    {"tag above main memory", PLT_DMA_GIF, 0x105, tagAboveMainMemory,
     "tag at 0x3f001000 (1 quadwords) is neither the scratchpad nor main memory"},
    {"null chain", PLT_DMA_VIF1, 0x145, nullChain, "tag at 0x00000000"},
    {"reserved mode", PLT_DMA_GIF, 0x10d, anyChain, "reserved mode 3"},
};

class DmaFaults : public ::testing::Test {
protected:
    void SetUp() override { host::reset(); }
    // Limits set by a test must not reach the next one, and the run test below leaves its 1000 in
    // place.
    void TearDown() override { host::setDmaLimits(0, 0); }
};

TEST_F(DmaFaults, AMalformedTransferStopsWithAMessage) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        // Fault flags left in D_STAT by an earlier case could satisfy the checks of this one, so
        // each case starts from a reset.
        host::reset();
        Arena a;
        const u32 start = c.build(a);
        // VIF0, VIF1 and GIF sit 0x1000 apart, so GIF (2) is at D0_CHCR + 0x2000; SPR_FROM does
        // not follow that spacing and needs its own offset.
        const u32 base = D0_CHCR + (c.channel == PLT_DMA_FROM_SPR ? 0x5000 : c.channel * 0x1000);
        // QWC and TADR must be set before CHCR, whose start bit sets off the transfer. A QWC of 0
        // makes the chain begin by reading a tag instead of moving leftover data.
        pltWrite32(base + 0x20, 0);
        pltWrite32(base + 0x30, start);
        testing::internal::CaptureStderr();
        pltWrite32(base, c.chcr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(host::dmaLastFault().find(c.says), std::string::npos) << host::dmaLastFault();
        EXPECT_NE(err.find("transfer stopped"), std::string::npos) << err;
        EXPECT_EQ(pltRead32(base) & kDmaChcrStr, 0u);
        const u32 stat = pltRead32(D_STAT);
        EXPECT_EQ(stat & kDmaStatBeis, kDmaStatBeis);
        // The channel's own status bit must be set along with the bus error: for GIF, channel 2,
        // that is 0x4.
        EXPECT_EQ(stat & (1u << c.channel), 1u << c.channel);
        host::setDmaLimits(0, 0);
    }
}

TEST_F(DmaFaults, InvalidCodesAreIgnoredWhenTheVifMasksThem) {
    Arena a;
    // Bit 2 of VIF1_ERR masks the invalid code error. The MARK placed after the bad code shows
    // that decoding went on past it.
    pltWrite32(VIF1_ERR, 4);
    host::ChainCapture cap = host::captureChain(
        PLT_DMA_VIF1, vifChain(a, {0x3f000000u, pltVifCode(PLT_VIF_MARK, 0, 9)}), 0x145);
    EXPECT_TRUE(cap.ok) << cap.fault;
    EXPECT_EQ(pltRead32(VIF1_MARK), 9u);
    EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatEr1, 0u);
    pltWrite32(VIF1_ERR, 0);
    cap = host::captureChain(PLT_DMA_VIF1, vifChain(a, {0x3f000000u}), 0x145);
    EXPECT_FALSE(cap.ok);
    EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatEr1, kVifStatEr1);
    pltWrite32(VIF1_FBRST, 8);  // stall cancel clears the error
    EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatEr1, 0u);
}

TEST_F(DmaFaults, InsideARunAFaultStopsTheRun) {
    // The lambda given to host::run becomes a plain function pointer and cannot capture, so the
    // chain it uses has to be static. Assigning a new Arena also zeroes the shared memory.
    static Arena a;
    a = Arena{};
    static u128* chain;
    chain = a.take(1);
    tag(chain, PLT_DMA_NEXT, 0, addr(chain));
    host::setDmaLimits(1000, 0);
    host::KernelConfig config;
    testing::internal::CaptureStderr();
    int rc = host::run(
        [](int, char**) -> int {
            pltWrite32(D1_QWC, 0);
            pltWrite32(D1_TADR, addr(chain));
            pltWrite32(D1_CHCR, 0x145);
            // Without the stop the game would wait here for ever.
            while (pltRead32(D1_CHCR) & kDmaChcrStr) pltSpinWait();
            return 0;
        },
        0, nullptr, config);
    const std::string err = testing::internal::GetCapturedStderr();
    // The lambda's own return value is 0, so this exit code shows that the fault ended the run,
    // not the wait loop.
    EXPECT_EQ(rc, host::kDmaFaultExit);
    EXPECT_NE(err.find("vif1: runaway chain: more than 1000 tags"), std::string::npos) << err;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
