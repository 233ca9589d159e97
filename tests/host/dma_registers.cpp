// The controller's global registers, holds, the channel register blocks, the
// VIF1 packet helpers, the scratchpad channels and the device hooks.
#include <gtest/gtest.h>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

// Keeps a record of each GIF transfer, path and quadwords, from construction to destruction. The
// observer's context is this object's own address, so a Seen must stay where it was built and must
// outlive the transfers it watches.
struct Seen {
    std::vector<host::GifRecord> records;
    int id;
    Seen() {
        id = host::addGifObserver(
            [](void* ctx, host::eGifPath path, const u128* d, u32 n) {
                // n counts quadwords, so the copy runs from d to d + n. Copying lets a test look
                // at the data after the transfer has ended and its source has been reused.
                static_cast<Seen*>(ctx)->records.push_back({path, std::vector<u128>(d, d + n)});
            },
            this);
    }
    ~Seen() { host::removeGifObserver(id); }
};

class DmaRegisters : public ::testing::Test {
protected:
    void SetUp() override { host::reset(); }
};

TEST_F(DmaRegisters, DStatFlagsClearAndMasksToggle) {
    Arena a;
    host::captureChain(PLT_DMA_GIF, vifChain(a, {}), 0x105);
    host::captureChain(PLT_DMA_VIF1, vifChain(a, {}), 0x145);
    EXPECT_EQ(pltRead32(D_STAT) & kDmaStatCisMask, 0x6u);
    // Flags clear where a one is written: 0x6 with 2 written leaves 0x4.
    pltWrite32(D_STAT, 2);  // as the chain queue clears a stale CIS1
    EXPECT_EQ(pltRead32(D_STAT) & kDmaStatCisMask, 0x4u);
    // The upper half works the other way: a one toggles a mask bit. The zeros in the low half
    // leave flag 2 alone.
    pltWrite32(D_STAT, 1u << 17);
    EXPECT_EQ(pltRead32(D_STAT), (1u << 17) | 0x4u);
    // Bit 17 was on and goes off, bit 18 was off and comes on, so one write changes both masks in
    // opposite directions.
    pltWrite32(D_STAT, (1u << 17) | (1u << 18));
    EXPECT_EQ(pltRead32(D_STAT), (1u << 18) | 0x4u);
}

TEST_F(DmaRegisters, HeldTransfersRunWhenReleased) {
    Arena a;
    u128* d = a.take(1);
    mark(d, 42);
    struct Hold {
        u32 reg, on, off;
    };
    // The two holds have opposite senses: D_ENABLEW holds while its bit is set, D_CTRL holds while
    // DMAE is clear. That is why each row names both the value that holds and the value that
    // releases.
    const Hold holds[] = {{D_ENABLEW, kDmaEnableHold, 0}, {D_CTRL, 0, kDmaCtrlDmae}};
    for (const Hold& h : holds) {
        // A new Seen per round makes the record count start at zero for each kind of hold.
        Seen seen;
        pltWrite32(h.reg, h.on);
        if (h.reg == D_ENABLEW) {
            EXPECT_EQ(pltRead32(D_ENABLER), kDmaEnableHold);
        }
        // The start is accepted but nothing moves: STR stays set and no record arrives.
        pltDmaSendN(pltDmaGetChan(PLT_DMA_GIF), d, 1);
        EXPECT_NE(pltRead32(D2_CHCR) & kDmaChcrStr, 0u);
        EXPECT_TRUE(seen.records.empty());
        // The releasing write itself runs the waiting transfer, so STR is already clear on the
        // next line without a second start.
        pltWrite32(h.reg, h.off);
        EXPECT_EQ(pltRead32(D2_CHCR) & kDmaChcrStr, 0u);
        ASSERT_EQ(seen.records.size(), 1u);
        EXPECT_EQ(markOf(seen.records[0].data[0]), 42u);
    }
}

TEST_F(DmaRegisters, Mskpath3HoldsTheGifChannelUntilUnmasked) {
    Arena a;
    u128* d = a.take(1);
    mark(d, 3);
    Seen seen;
    // Bit 15 of the MSKPATH3 immediate masks PATH3; the same code with 0 unmasks it further down.
    host::captureChain(PLT_DMA_VIF1, vifChain(a, {pltVifCode(PLT_VIF_MSKPATH3, 0, 0x8000)}), 0x145);
    EXPECT_TRUE(host::path3Masked());
    pltDmaSendN(pltDmaGetChan(PLT_DMA_GIF), d, 1);
    EXPECT_TRUE(seen.records.empty());
    EXPECT_NE(pltRead32(D2_CHCR) & kDmaChcrStr, 0u);
    // Unmasked in the middle of a VIF1 stream: PATH3 goes after what VIF1 sent before.
    std::vector<u32> w = {0, 0, 0, pltVifCode(PLT_VIF_DIRECT, 0, 1)};
    u128 q;
    mark(&q, 2);
    // The three zero words and DIRECT fill one quadword of w, so this data starts on the next
    // quadword boundary.
    push(w, q);
    w.push_back(pltVifCode(PLT_VIF_MSKPATH3, 0, 0));
    host::captureChain(PLT_DMA_VIF1, vifChain(a, w), 0x145);
    EXPECT_FALSE(host::path3Masked());
    EXPECT_EQ(pltRead32(D2_CHCR) & kDmaChcrStr, 0u);
    // The GIF channel was started first, yet its record comes second, because it could only run
    // once VIF1 reached the unmask behind its DIRECT data.
    ASSERT_EQ(seen.records.size(), 2u);
    EXPECT_EQ(seen.records[0].path, host::kGifPath2);
    EXPECT_EQ(seen.records[1].path, host::kGifPath3);
    EXPECT_EQ(markOf(seen.records[1].data[0]), 3u);
}

TEST_F(DmaRegisters, ChannelBlocksReadAndWriteTheRegisters) {
    // 10 and -1 lie just outside the channel range on either side; both give null instead of a
    // block.
    EXPECT_EQ(pltDmaGetChan(10), nullptr);
    EXPECT_EQ(pltDmaGetChan(-1), nullptr);
    PltDmaChan* c = pltDmaGetChan(PLT_DMA_VIF1);
    // Fields of the block act on the registers themselves. Here 0x40 | 0x80 reads back as 0xc0
    // through the plain address, and since neither write has STR (0x100), nothing starts.
    c->chcr = 0x40;
    c->chcr |= 0x80;
    EXPECT_EQ(pltRead32(D1_CHCR), 0xc0u);
    c->madr = 0x1230;
    c->qwc = 0x12345;
    c->tadr = 0x4560;
    c->asr0 = 1;
    c->asr1 = 2;
    EXPECT_EQ(pltRead32(D1_MADR), 0x1230u);
    EXPECT_EQ(pltRead32(D1_QWC), 0x2345u);  // 16 bits
    EXPECT_EQ(pltRead32(D1_TADR), 0x4560u);
    EXPECT_EQ(pltRead32(D1_ASR0), 1u);
    EXPECT_EQ(pltRead32(D1_ASR1), 2u);
    // SADR keeps quadword alignment: the low four bits of 0x1238 are dropped.
    pltDmaGetChan(PLT_DMA_TO_SPR)->sadr = 0x1238;
    EXPECT_EQ(pltRead32(D9_SADR), 0x1230u);
    // The collider's and registry's update: keep TAG, clear MOD/ASP/TIE, start.
    Arena a;
    u128* t = vifChain(a, {pltVifCode(PLT_VIF_MARK, 0, 5)});
    // The count left from above has to go first. A start with QWC left would send that data from
    // MADR before it looked at TADR.
    c->qwc = 0;
    c->tadr = addr(t);
    // CHCR holds 0xc0 here. Masking with ~0xbc leaves TTE, 0x40, and the OR gives 0x145: STR, TTE,
    // chain mode and the from-memory direction.
    c->chcr = (c->chcr & ~0xbcu) | 0x145;
    // The chain ran inside the CHCR write, so the mark is there at once and the channel is no
    // longer busy.
    EXPECT_EQ(pltRead32(VIF1_MARK), 5u);
    EXPECT_EQ(pltDmaIsBusy(c), 0);
    // The argument decides whether the controller comes back enabled: 0 leaves DMAE clear, 1 sets
    // it. The channel registers are cleared as well.
    pltDmaReset(0);
    EXPECT_EQ(pltRead32(D_CTRL), 0u);
    EXPECT_EQ(pltRead32(D1_CHCR), 0u);
    pltDmaReset(1);
    EXPECT_EQ(pltRead32(D_CTRL), kDmaCtrlDmae);
}

TEST_F(DmaRegisters, Vif1PacketHelpersBuildADirectChain) {
    // The debug font's character packet: CNT, DIRECT with two REGLIST GIF
    // tags, END, sent from the scratchpad with TTE.
    u128* buf = reinterpret_cast<u128*>(pltScratchpad() + 0x400);
    PltVif1Packet pk;
    pltVif1PkInit(&pk, buf);
    pltVif1PkReset(&pk);
    // The counts passed as 0 here and to DIRECT are placeholders. By the time the packet is
    // terminated both hold 6, the quadwords between the CNT and END tags.
    pltVif1PkCnt(&pk, 0);
    pltVif1PkOpenDirectCode(&pk, 0);
    // NLOOP starts at 0 and is settled by the close. Two 64-bit values for two registers make one
    // loop, so the tag goes out with NLOOP 1.
    pltVif1PkOpenGifTag(&pk, gifTag(0, true, 1, 2, 0x10));  // PRIM, RGBAQ
    pltVif1PkAddGsData(&pk, 0x40);
    pltVif1PkAddGsData(&pk, 0x80808080ull);
    pltVif1PkCloseGifTag(&pk);
    pltVif1PkOpenGifTag(&pk, gifTag(0, true, 1, 2, 0xf5));  // XYZ2, NOP
    for (u64 i = 0; i < 3; i++) {
        pltVif1PkAddGsData(&pk, 0x1000 + i);
        // The NOP register takes this filler. With two values per loop, each loop fills a whole
        // quadword and the data ends on a boundary: three loops, three quadwords, NLOOP 3.
        pltVif1PkAddGsData(&pk, 0);
    }
    pltVif1PkCloseGifTag(&pk);
    pltVif1PkCloseDirectCode(&pk);
    pltVif1PkEnd(&pk, 0);
    // The total includes the DMA tags: CNT 1, the first GIF tag with its data 2, the second with
    // its data 4, END 1, so 8.
    const u32 qwc = pltVif1PkTerminate(&pk);
    EXPECT_EQ(qwc, 1u + 2 + 4 + 1);
    EXPECT_EQ(reinterpret_cast<u32*>(buf)[0], pltDmaTagHead(PLT_DMA_CNT, 6));
    EXPECT_EQ(reinterpret_cast<u32*>(buf)[3], pltVifCode(PLT_VIF_DIRECT, 0, 6));

    Seen seen;
    PltDmaChan* c = pltDmaGetChan(PLT_DMA_VIF1);
    // DIRECT sits in word 3, inside the CNT tag's own quadword. Without TTE the VIF would never
    // receive it and would take the GIF data for VIF codes.
    c->chcr = kDmaChcrTte;
    // Bit 31 selects the scratchpad and the rest is the offset, so this names the same bytes as
    // buf.
    pltDmaSend(c, reinterpret_cast<void*>(0x80000000u | 0x400));
    EXPECT_EQ(pltRead32(D1_CHCR) & 0x1ff, 0x045u);  // TTE kept, chain mode, STR done
    EXPECT_EQ(pltRead32(D1_CHCR) >> 28, 7u);        // ended on the END tag
    ASSERT_EQ(seen.records.size(), 1u);
    const host::GifRecord& r = seen.records[0];
    EXPECT_EQ(r.path, host::kGifPath2);
    ASSERT_EQ(r.data.size(), 6u);
    EXPECT_TRUE(same(r.data[0], gifTag(1, true, 1, 2, 0x10)));
    EXPECT_EQ(r.data[1].lo, 0x40u);
    EXPECT_EQ(r.data[1].hi, 0x80808080u);
    EXPECT_TRUE(same(r.data[2], gifTag(3, true, 1, 2, 0xf5)));
    // The record holds tag, data, tag, then three loops, so index 5 is the last loop: 0x1000 + 2.
    EXPECT_EQ(r.data[5].lo, 0x1002u);
}

TEST_F(DmaRegisters, ScratchpadChannelsMoveData) {
    Arena a;
    u128* src = a.take(3);
    for (u32 i = 0; i < 3; i++) mark(&src[i], 20 + i);
    u128* spr = reinterpret_cast<u128*>(pltScratchpad());
    // To the scratchpad at SADR, normal mode.
    pltWrite32(D9_SADR, 0x100);
    pltWrite32(D9_MADR, addr(src));
    pltWrite32(D9_QWC, 3);
    // The start is written last because the transfer runs inside this write; the addresses and
    // count must already be in place.
    pltWrite32(D9_CHCR, 0x100);
    EXPECT_EQ(markOf(spr[0x10]), 20u);
    EXPECT_EQ(markOf(spr[0x12]), 22u);
    // SADR moves on with the data: 0x100 plus 3 quadwords of 16 bytes.
    EXPECT_EQ(pltRead32(D9_SADR), 0x130u);
    // Back from the scratchpad in interleave mode: 1 moved, 1 skipped.
    u128* dst = a.take(4);
    pltWrite32(D_SQWC, (1u << 16) | 1u);
    pltWrite32(D8_SADR, 0x100);
    pltWrite32(D8_MADR, addr(dst));
    // QWC counts only moved quadwords. Two moves span three places in memory, dst[0] to dst[2].
    pltWrite32(D8_QWC, 2);
    pltWrite32(D8_CHCR, 0x108);
    EXPECT_EQ(markOf(dst[0]), 20u);
    EXPECT_EQ(markOf(dst[1]), 0u);
    // The skip applies to memory only: the scratchpad is read without gaps, so its second
    // quadword, 21, lands two places on.
    EXPECT_EQ(markOf(dst[2]), 21u);
    // A destination chain from the scratchpad: CNT writes to ADDR, END stops.
    tag(&spr[0x200], 0, 1, addr(&dst[3]));
    mark(&spr[0x201], 77);
    tag(&spr[0x202], PLT_DMA_END, 0);
    // Quadword index 0x200 is byte offset 0x2000. A destination chain reads its tags at SADR, so
    // this is where the chain begins.
    pltWrite32(D8_SADR, 0x2000);
    pltWrite32(D8_CHCR, 0x104);
    EXPECT_EQ(markOf(dst[3]), 77u);
    EXPECT_EQ(pltRead32(D8_CHCR) >> 28, 7u);
}

struct Device {
    std::vector<u128> got;
    u32 room;
    u32 produced;
};

TEST_F(DmaRegisters, DevicesTakeAndGiveDataAndMayHoldTheChannel) {
    // Static storage keeps the context pointer valid for as long as the hooks are installed, and
    // the assignment clears what an earlier run left behind.
    static Device dev;
    dev = Device{{}, 2, 0};
    host::DmaDevice ipu;
    ipu.toDevice = [](void* ctx, const u128* d, u32 n) -> u32 {
        auto* v = static_cast<Device*>(ctx);
        // A device may take less than it is offered: with n 3 and room 2 it takes 2. The returned
        // count tells the channel where to stop.
        const u32 k = n < v->room ? n : v->room;
        v->got.insert(v->got.end(), d, d + k);
        v->room -= k;
        return k;
    };
    ipu.fromDevice = [](void* ctx, u128* out, u32 n) -> u32 {
        auto* v = static_cast<Device*>(ctx);
        for (u32 i = 0; i < n; i++) mark(&out[i], 500 + v->produced++);
        return n;
    };
    ipu.context = &dev;
    host::setDmaDevice(PLT_DMA_TO_IPU, ipu);
    host::setDmaDevice(PLT_DMA_FROM_IPU, ipu);
    Arena a;
    u128* src = a.take(3);
    for (u32 i = 0; i < 3; i++) mark(&src[i], i);
    pltDmaSendN(pltDmaGetChan(PLT_DMA_TO_IPU), src, 3);
    // The device took two: the channel stays busy where it stopped.
    EXPECT_NE(pltRead32(D4_CHCR) & kDmaChcrStr, 0u);
    // 3 offered less 2 taken leaves 1. The channel's D_STAT flag stays down, because the transfer
    // has not finished.
    EXPECT_EQ(pltRead32(D4_QWC), 1u);
    EXPECT_EQ(pltRead32(D_STAT) & (1u << PLT_DMA_TO_IPU), 0u);
    dev.room = 8;
    // More room alone moves nothing; the resume makes the channel offer its remaining quadword.
    // The marks 0, 1, 2 show that nothing was sent twice or lost.
    host::dmaResume(PLT_DMA_TO_IPU);
    EXPECT_EQ(pltRead32(D4_CHCR) & kDmaChcrStr, 0u);
    EXPECT_EQ(marks(dev.got), (std::vector<u32>{0, 1, 2}));
    u128* dst = a.take(2);
    pltDmaSendN(pltDmaGetChan(PLT_DMA_FROM_IPU), dst, 2);
    EXPECT_EQ(markOf(dst[0]), 500u);
    EXPECT_EQ(markOf(dst[1]), 501u);
    // An empty DmaDevice takes the hooks out, so later tests do not reach this test's state.
    host::setDmaDevice(PLT_DMA_TO_IPU, {});
    host::setDmaDevice(PLT_DMA_FROM_IPU, {});
}

// An IPU-like pair: output waits for input; the input's device resumes the
// output channel from inside its own transfer, which then runs right after.
struct Pipe {
    // Quadwords put in and not yet taken out; the output gives nothing while this is 0.
    u32 ready = 0;
    u32 next = 0;
};
Pipe gPipe;

TEST_F(DmaRegisters, ADeviceMayResumeAnotherChannelFromInsideATransfer) {
    gPipe = Pipe{};
    host::DmaDevice in;
    in.toDevice = [](void*, const u128*, u32 n) -> u32 {
        // The input is counted before the resume, so the output finds it whenever it runs.
        gPipe.ready += n;
        host::dmaResume(PLT_DMA_FROM_IPU);
        return n;
    };
    host::DmaDevice out;
    out.fromDevice = [](void*, u128* q, u32 n) -> u32 {
        u32 k = 0;
        // Stops at the request or when the input runs out. Returning 0 is how the first send is
        // left waiting.
        for (; k < n && gPipe.ready; k++, gPipe.ready--) mark(&q[k], 900 + gPipe.next++);
        return k;
    };
    host::setDmaDevice(PLT_DMA_TO_IPU, in);
    host::setDmaDevice(PLT_DMA_FROM_IPU, out);
    Arena a;
    u128* dst = a.take(2);
    u128* src = a.take(2);
    pltDmaSendN(pltDmaGetChan(PLT_DMA_FROM_IPU), dst, 2);
    EXPECT_NE(pltRead32(D3_CHCR) & kDmaChcrStr, 0u);  // nothing to give yet
    // This one send finishes both channels: ready becomes 2, the resumed output takes both and
    // writes 900 and 901.
    pltDmaSendN(pltDmaGetChan(PLT_DMA_TO_IPU), src, 2);
    EXPECT_EQ(pltRead32(D4_CHCR) & kDmaChcrStr, 0u);
    EXPECT_EQ(pltRead32(D3_CHCR) & kDmaChcrStr, 0u);
    EXPECT_EQ(markOf(dst[0]), 900u);
    EXPECT_EQ(markOf(dst[1]), 901u);
    host::setDmaDevice(PLT_DMA_TO_IPU, {});
    host::setDmaDevice(PLT_DMA_FROM_IPU, {});
}

TEST_F(DmaRegisters, VuMemoryIsVisibleAtItsEeAddresses) {
    // VU1 data memory counts quadwords of 16 bytes, so this address is quadword 5, word 1. The
    // next check goes the other way, from the VU pointer to the mapped address.
    pltWrite32(0x1100c000u + 16 * 5 + 4, 0xabcd);
    EXPECT_EQ(pltVuWords(pltVu(1), 5)[1], 0xabcdu);
    pltVuWords(pltVu(0), 2)[3] = 0x1234;
    EXPECT_EQ(pltRead32(0x11004000u + 16 * 2 + 12), 0x1234u);
    // Micro memory is indexed by 64-bit instructions, hence 8 bytes per step.
    pltWrite64(0x11008000u + 8 * 7, 0x1122334455667788ull);
    EXPECT_EQ(pltVu(1)->micro[7], 0x1122334455667788ull);
}

TEST_F(DmaRegisters, TheInterruptBitRaisesTheVifInterruptUnlessMasked) {
    struct Case {
        u32 err;
        u32 intBit;
    };
    // Bit 0 of VIF1_ERR masks the interrupt. The same NOP with its interrupt bit set raises INT in
    // the first case and leaves it down in the second.
    for (const Case& c : {Case{0, kVifStatInt}, Case{1, 0}}) {
        host::reset();
        Arena a;
        pltWrite32(VIF1_ERR, c.err);
        host::ChainCapture cap =
            host::captureChain(PLT_DMA_VIF1, vifChain(a, {pltVifCode(PLT_VIF_NOP, 0, 0, true)}), 0x145);
        EXPECT_TRUE(cap.ok);
        EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatInt, c.intBit);
        // Writing 8 to FBRST clears a raised INT; in the masked case it was already 0.
        pltWrite32(VIF1_FBRST, 8);
        EXPECT_EQ(pltRead32(VIF1_STAT) & kVifStatInt, 0u);
    }
}

TEST_F(DmaRegisters, TheVifFifoTakesWords) {
    pltWrite32(VIF0_FIFO, pltVifCode(PLT_VIF_MARK, 0, 0x42));
    EXPECT_EQ(pltRead32(VIF0_MARK), 0x42u);
    // One 64-bit write carries two VIF codes, ITOP in the low word and MARK in the high one, and
    // both take effect.
    pltWrite64(VIF1_FIFO, (u64{pltVifCode(PLT_VIF_MARK, 0, 0x43)} << 32) | pltVifCode(PLT_VIF_ITOP, 0, 9));
    EXPECT_EQ(pltRead32(VIF1_MARK), 0x43u);
    EXPECT_EQ(pltRead32(VIF1_ITOPS), 9u);
    pltWrite32(VIF1_FBRST, 1);  // reset
    EXPECT_EQ(pltRead32(VIF1_MARK), 0u);
    // After the reset both byte fields of CYCLE are 1, not 0.
    EXPECT_EQ(pltRead32(VIF1_CYCLE), 0x0101u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
