// Source-chain tags on the GIF channel: what is sent, in which order, and
// what CHCR holds after the end (the chain queue's completion test reads it).
#include <gtest/gtest.h>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

// In a tag's address bit 31 selects the scratchpad, and the low bits are then an offset into it.
constexpr u32 kSprBit = 0x80000000u;

// One row of the table: a builder that lays out a chain, and what must be left once the GIF
// channel has run it. Marks identify quadwords, so the list in sent checks both what went out and
// its order.
struct TagCase {
    const char* name;
    u32 (*build)(Arena& a);  // returns the first tag's address
    // Whether the chain is started with TIE, which makes a tag's IRQ bit stop it.
    bool tie;
    std::vector<u32> sent;   // marks reaching PATH3, in order
    u32 tag;                 // CHCR bits 16-31 after the end
    // Call depth left in CHCR bits 4-5. It is not 0 when a chain ends inside a call.
    u32 asp;
};

// REFE takes its data from ADDR and ends the chain after it, so no further tag is needed. Its id
// is 0, which is why CHCR's tag half reads 0x0000.
u32 buildRefe(Arena& a) {
    u128* d = a.take(2);
    mark(&d[0], 1);
    mark(&d[1], 2);
    u128* t = a.take(1);
    tag(t, PLT_DMA_REFE, 2, addr(d));
    return addr(t);
}
// ADDR points at the tag itself. With a count of 0 it must not be read, or the tag would show up
// as data.
u32 buildRefeEmpty(Arena& a) {
    u128* t = a.take(1);
    tag(t, PLT_DMA_REFE, 0, addr(t));
    return addr(t);
}
// CNT data follows the tag and the next tag follows the data: a count of 2 at t[0] puts END at
// t[3]. END sends its own data before it stops.
u32 buildCnt(Arena& a) {
    u128* t = a.take(5);
    tag(&t[0], PLT_DMA_CNT, 2);
    mark(&t[1], 1);
    mark(&t[2], 2);
    tag(&t[3], PLT_DMA_END, 1);
    mark(&t[4], 3);
    return addr(t);
}
u32 buildCntEmpty(Arena& a) {
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_CNT, 0);
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
u32 buildNext(Arena& a) {
    u128* t = a.take(2);
    u128* gap = a.take(3);
    mark(&gap[0], 99);  // skipped: NEXT jumps over it
    u128* t2 = a.take(2);
    // NEXT sends the quadword behind it, like CNT, but ADDR names the next tag and not the data.
    tag(&t[0], PLT_DMA_NEXT, 1, addr(t2));
    mark(&t[1], 1);
    tag(&t2[0], PLT_DMA_END, 1);
    mark(&t2[1], 2);
    return addr(t);
}
u32 buildNextEmpty(Arena& a) {
    u128* t = a.take(1);
    u128* t2 = a.take(1);
    tag(t, PLT_DMA_NEXT, 0, addr(t2));
    tag(t2, PLT_DMA_END, 0);
    return addr(t);
}
// REF data lies at ADDR, so the next tag comes directly behind this one, at t[1], whatever the
// count is.
u32 buildRef(Arena& a) {
    u128* d = a.take(2);
    mark(&d[0], 1);
    mark(&d[1], 2);
    u128* t = a.take(3);
    tag(&t[0], PLT_DMA_REF, 2, addr(d));
    tag(&t[1], PLT_DMA_END, 1);
    mark(&t[2], 3);
    return addr(t);
}
u32 buildRefEmpty(Arena& a) {
    u128* d = a.take(1);
    // This mark must not appear: a count of 0 sends nothing from ADDR.
    mark(d, 1);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_REF, 0, addr(d));
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
u32 buildRefs(Arena& a) {
    u128* d = a.take(1);
    mark(d, 1);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_REFS, 1, addr(d));
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
// CALL sends the data behind it before it jumps, and it saves the address after that data, t[2].
// RET likewise sends its own data before going back. The order is 1 from CALL, 2 from CNT, 3 from
// RET, 4 from END.
u32 buildCallRet(Arena& a) {
    u128* sub = a.take(4);
    tag(&sub[0], PLT_DMA_CNT, 1);
    mark(&sub[1], 2);
    tag(&sub[2], PLT_DMA_RET, 1);
    mark(&sub[3], 3);
    u128* t = a.take(4);
    tag(&t[0], PLT_DMA_CALL, 1, addr(sub));
    mark(&t[1], 1);
    tag(&t[2], PLT_DMA_END, 1);
    mark(&t[3], 4);
    return addr(t);
}
// Two saved addresses come back last in, first out: the RET in sub2 goes to sub1[2], and the RET
// there goes to t[2]. The marks count from 1 to 5 only if both returns are right.
u32 buildCallDepth2(Arena& a) {
    u128* sub2 = a.take(2);
    tag(&sub2[0], PLT_DMA_RET, 1);
    mark(&sub2[1], 3);
    u128* sub1 = a.take(4);
    tag(&sub1[0], PLT_DMA_CALL, 1, addr(sub2));
    mark(&sub1[1], 2);
    tag(&sub1[2], PLT_DMA_RET, 1);
    mark(&sub1[3], 4);
    u128* t = a.take(4);
    tag(&t[0], PLT_DMA_CALL, 1, addr(sub1));
    mark(&t[1], 1);
    tag(&t[2], PLT_DMA_END, 1);
    mark(&t[3], 5);
    return addr(t);
}
u32 buildCallEmpty(Arena& a) {
    u128* sub = a.take(1);
    tag(sub, PLT_DMA_RET, 0);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_CALL, 0, addr(sub));
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
// With no call open, RET sends its data and ends the chain. The END at t[4] is never read, so mark
// 3 stays out.
u32 buildRetEnds(Arena& a) {
    u128* t = a.take(6);
    tag(&t[0], PLT_DMA_CNT, 1);
    mark(&t[1], 1);
    tag(&t[2], PLT_DMA_RET, 1);
    mark(&t[3], 2);
    tag(&t[4], PLT_DMA_END, 1);
    mark(&t[5], 3);
    return addr(t);
}
// END stops the whole chain, not just the call. The END behind the CALL would leave the same tag
// bits, so the depth of 1 is what shows that no return took place.
u32 buildEndInCall(Arena& a) {
    u128* sub = a.take(2);
    tag(&sub[0], PLT_DMA_END, 1);
    mark(&sub[1], 1);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_CALL, 0, addr(sub));
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
// Nothing is laid out behind either CALL, since the END at depth 2 never returns. CHCR keeps a
// depth of 2.
u32 buildEndInTwoCalls(Arena& a) {
    u128* sub2 = a.take(1);
    tag(sub2, PLT_DMA_END, 0);
    u128* sub1 = a.take(1);
    tag(sub1, PLT_DMA_CALL, 0, addr(sub2));
    u128* t = a.take(1);
    tag(t, PLT_DMA_CALL, 0, addr(sub1));
    return addr(t);
}
// The first tag has its IRQ bit set. Its data is sent in any case; TIE only decides whether the
// chain goes on to t[2].
u32 buildIrq(Arena& a) {
    u128* t = a.take(4);
    tag(&t[0], PLT_DMA_CNT, 1, 0, true);
    mark(&t[1], 1);
    tag(&t[2], PLT_DMA_END, 1);
    mark(&t[3], 2);
    return addr(t);
}
u32 buildSprData(Arena& a) {
    mark(reinterpret_cast<u128*>(pltScratchpad() + 0x100), 7);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_REF, 1, kSprBit | 0x100);
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
u32 buildSprSegment(Arena& a) {
    mark(reinterpret_cast<u128*>(pltScratchpad() + 0x100), 7);
    u128* t = a.take(2);
    // The same offset as in the builder above, reached through the scratchpad's own address
    // instead of bit 31. Both must deliver mark 7.
    tag(&t[0], PLT_DMA_REF, 1, kScratchpadAddress | 0x100);
    tag(&t[1], PLT_DMA_END, 0);
    return addr(t);
}
// The tags themselves lie in the scratchpad here, so the returned start address carries the bit,
// and the channel has to stay in the scratchpad as it steps from CNT to END.
u32 buildSprChain(Arena&) {
    u128* t = reinterpret_cast<u128*>(pltScratchpad() + 0x200);
    tag(&t[0], PLT_DMA_CNT, 1);
    mark(&t[1], 8);
    tag(&t[2], PLT_DMA_END, 0);
    return kSprBit | 0x200;
}
// 0x3ff0 is the last quadword of the 16 KB scratchpad. The second quadword of the transfer
// therefore comes from offset 0, not from beyond the end.
u32 buildSprWrap(Arena& a) {
    mark(reinterpret_cast<u128*>(pltScratchpad() + 0x3ff0), 1);
    mark(reinterpret_cast<u128*>(pltScratchpad()), 2);
    u128* t = a.take(1);
    tag(t, PLT_DMA_REFE, 2, kSprBit | 0x3ff0);
    return addr(t);
}

// The tag column is the upper half of the last tag's first word: the id in bits 12-14 and IRQ in
// bit 15. END, id 7, gives 0x7000, and a CNT with IRQ gives 0x8000 | 0x1000 = 0x9000.
const TagCase kTagCases[] = {
    {"REFE with data", buildRefe, false, {1, 2}, 0x0000, 0},
    {"REFE with QWC 0", buildRefeEmpty, false, {}, 0x0000, 0},
    {"CNT then END", buildCnt, false, {1, 2, 3}, 0x7000, 0},
    {"CNT and END with QWC 0", buildCntEmpty, false, {}, 0x7000, 0},
    {"NEXT", buildNext, false, {1, 2}, 0x7000, 0},
    {"NEXT with QWC 0", buildNextEmpty, false, {}, 0x7000, 0},
    {"REF", buildRef, false, {1, 2, 3}, 0x7000, 0},
    {"REF with QWC 0", buildRefEmpty, false, {}, 0x7000, 0},
    {"REFS", buildRefs, false, {1}, 0x7000, 0},
    {"CALL and RET", buildCallRet, false, {1, 2, 3, 4}, 0x7000, 0},
    {"CALL to depth 2", buildCallDepth2, false, {1, 2, 3, 4, 5}, 0x7000, 0},
    {"CALL and RET with QWC 0", buildCallEmpty, false, {}, 0x7000, 0},
    {"RET with an empty stack ends", buildRetEnds, false, {1, 2}, 0x6000, 0},
    {"END inside a call", buildEndInCall, false, {1}, 0x7000, 1},
    {"END inside two calls", buildEndInTwoCalls, false, {}, 0x7000, 2},
    {"IRQ without TIE goes on", buildIrq, false, {1, 2}, 0x7000, 0},
    {"IRQ with TIE stops", buildIrq, true, {1}, 0x9000, 0},
    {"scratchpad data by the SPR bit", buildSprData, false, {7}, 0x7000, 0},
    {"scratchpad data by its segment", buildSprSegment, false, {7}, 0x7000, 0},
    {"a chain in the scratchpad", buildSprChain, false, {8}, 0x7000, 0},
    {"scratchpad data wraps", buildSprWrap, false, {1, 2}, 0x0000, 0},
};

// The chain queue's test that a VIF1 chain has ended (BEIS, chain mode, no
// tag IRQ, and REFE, END or RET with an empty stack).
bool queueSeesEnd(u32 stat, u32 chcr) {
    // Only three bits, since bit 31 is the IRQ flag and is tested separately. RET, id 6, counts as
    // an end only at depth 0, because deeper down it goes back to its caller.
    const u32 id = (chcr >> 28) & 7;
    return !(stat & kDmaStatBeis) && ((chcr >> 2) & 3) == 1 && !(chcr >> 31) &&
           (id == 0 || id == 7 || (id == 6 && ((chcr >> 4) & 3) == 0));
}

class DmaTags : public ::testing::Test {
protected:
    void SetUp() override { host::reset(); }
};

TEST_F(DmaTags, EveryTagIdAsTheTableSays) {
    for (const TagCase& c : kTagCases) {
        SCOPED_TRACE(c.name);
        // Reset for each row: the channel's D_STAT flag stays up until it is cleared, and one left
        // by the row before would satisfy the check below.
        host::reset();
        Arena a;
        u32 start = c.build(a);
        // 0x105 is STR, chain mode and the from-memory direction; TIE is added for the rows that
        // ask for it.
        host::ChainCapture cap = host::captureChain(PLT_DMA_GIF, reinterpret_cast<void*>(start),
                                                    0x105u | (c.tie ? u32{kDmaChcrTie} : 0u));
        EXPECT_TRUE(cap.ok) << cap.fault;
        EXPECT_EQ(marks(cap.path(host::kGifPath3)), c.sent);
        EXPECT_EQ(cap.chcr >> 16, c.tag);
        EXPECT_EQ((cap.chcr >> 4) & 3, c.asp);
        EXPECT_EQ(cap.chcr & kDmaChcrStr, 0u);
        EXPECT_EQ(pltRead32(D2_QWC), 0u);
        // The flag goes up for a stop by IRQ as well, so it cannot tell whether the chain has
        // ended. That takes the tag bits in CHCR.
        EXPECT_EQ(pltRead32(D_STAT) & (1u << PLT_DMA_GIF), 1u << PLT_DMA_GIF);
        // What the queue should conclude, worked out from the row alone. 0x9000 gives 9 here,
        // which is none of the ending ids, so only the row stopped by IRQ expects false.
        const bool ended = (c.tag >> 12) == 0 || (c.tag >> 12) == 7 || ((c.tag >> 12) == 6 && c.asp == 0);
        EXPECT_EQ(queueSeesEnd(pltRead32(D_STAT), cap.chcr), ended);
    }
}

TEST_F(DmaTags, AChainStoppedByIrqContinuesWhenRestarted) {
    Arena a;
    u32 start = buildIrq(a);
    // 0x185 is 0x105 with TIE, 0x80.
    host::ChainCapture first = host::captureChain(PLT_DMA_GIF, reinterpret_cast<void*>(start), 0x185);
    EXPECT_EQ(marks(first.path(host::kGifPath3)), std::vector<u32>{1});
    EXPECT_FALSE(queueSeesEnd(pltRead32(D_STAT), first.chcr));
    // TADR points at the next tag: starting again sends the rest.
    std::vector<u128> seen;
    int id = host::addGifObserver(
        [](void* ctx, host::eGifPath, const u128* d, u32 n) {
            auto* v = static_cast<std::vector<u128>*>(ctx);
            v->insert(v->end(), d, d + n);
        },
        &seen);
    // Only CHCR is written. QWC is 0 and TADR was left at t[2], so the channel picks up at the END
    // tag and sends mark 2 alone.
    pltWrite32(D2_CHCR, 0x185);
    host::removeGifObserver(id);
    EXPECT_EQ(marks(seen), std::vector<u32>{2});
    EXPECT_TRUE(queueSeesEnd(pltRead32(D_STAT), pltRead32(D2_CHCR)));
}

TEST_F(DmaTags, AStartWithQwcLeftFinishesThatTagFirst) {
    Arena a;
    u128* d = a.take(2);
    mark(&d[0], 1);
    mark(&d[1], 2);
    u128* t = a.take(2);
    tag(&t[0], PLT_DMA_END, 1);
    mark(&t[1], 3);
    struct Case {
        u32 tagBits;
        std::vector<u32> sent;
    };
    // CHCR.TAG END: only the QWC left; CNT: then the chain at TADR.
    const Case cases[] = {{0x70000000u, {1, 2}}, {0x10000000u, {1, 2, 3}}};
    for (const Case& c : cases) {
        // All three registers are set again for each case, because a transfer moves them on. They
        // come before CHCR, whose write starts the channel.
        pltWrite32(D2_MADR, addr(d));
        pltWrite32(D2_QWC, 2);
        pltWrite32(D2_TADR, addr(t));
        std::vector<u128> seen;
        int id = host::addGifObserver(
            [](void* ctx, host::eGifPath, const u128* q, u32 n) {
                auto* v = static_cast<std::vector<u128>*>(ctx);
                v->insert(v->end(), q, q + n);
            },
            &seen);
        // The tag bits written here stand for the tag that the remaining data belongs to. END
        // stops after marks 1 and 2; CNT goes on to the chain at TADR, which adds 3.
        pltWrite32(D2_CHCR, c.tagBits | 0x105);
        host::removeGifObserver(id);
        EXPECT_EQ(marks(seen), c.sent);
    }
}

TEST_F(DmaTags, TagTransferFeedsTheVifOnlyWhenTteIsSet) {
    Arena a;
    u128* t = a.take(2);
    // The last two arguments are the VIF codes in the tag's upper half. MARK sits in the first
    // word here and in the second word of the next tag, so 0x77 is the final mark only if the last
    // tag's second code is forwarded too.
    tag(&t[0], PLT_DMA_CNT, 0, 0, false, pltVifCode(PLT_VIF_MARK, 0, 0x1234), pltVifCode(PLT_VIF_NOP));
    tag(&t[1], PLT_DMA_END, 0, 0, false, pltVifCode(PLT_VIF_NOP), pltVifCode(PLT_VIF_MARK, 0, 0x77));
    struct Case {
        int channel;
        u32 chcr;
        u32 mark;
    };
    // The pairs differ only in TTE, 0x40. Without it no code reaches the VIF and MARK stays 0 from
    // the reset.
    const Case cases[] = {{PLT_DMA_VIF1, 0x145, 0x77}, {PLT_DMA_VIF1, 0x105, 0}, {PLT_DMA_VIF0, 0x145, 0x77},
                          {PLT_DMA_VIF0, 0x105, 0}};
    for (const Case& c : cases) {
        host::reset();
        host::ChainCapture cap = host::captureChain(c.channel, t, c.chcr);
        EXPECT_TRUE(cap.ok);
        // Channel 0 is VIF0, so any other number in the table means VIF1.
        EXPECT_EQ(pltRead32(c.channel ? VIF1_MARK : VIF0_MARK), c.mark) << c.channel << " " << c.chcr;
    }
    // The GIF channel never forwards tag bits, whatever TTE says.
    u128* g = a.take(2);
    tag(&g[0], PLT_DMA_END, 1, 0, false, 0x11111111u, 0x22222222u);
    mark(&g[1], 5);
    host::ChainCapture cap = host::captureChain(PLT_DMA_GIF, g, 0x145);
    // Forwarded tag bits would add to what PATH3 receives; the single mark 5 shows that only the
    // data went out.
    EXPECT_EQ(marks(cap.path(host::kGifPath3)), std::vector<u32>{5});
}

TEST_F(DmaTags, NormalModeSendsQwcFromMadr) {
    Arena a;
    u128* d = a.take(3);
    for (u32 i = 0; i < 3; i++) mark(&d[i], 10 + i);
    std::vector<u128> seen;
    int id = host::addGifObserver(
        [](void* ctx, host::eGifPath, const u128* q, u32 n) {
            auto* v = static_cast<std::vector<u128>*>(ctx);
            v->insert(v->end(), q, q + n);
        },
        &seen);
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    // Sets and clears TTE through the block, once by plain assignment and once by a compound one.
    // STR is not written, so the channel stays idle.
    gif->chcr = gif->chcr | kDmaChcrTte;
    gif->chcr &= ~kDmaChcrTte;
    EXPECT_EQ(static_cast<u32>(gif->chcr) & kDmaChcrTte, 0u);
    pltDmaSendN(gif, d, 3);
    host::removeGifObserver(id);
    EXPECT_EQ(marks(seen), (std::vector<u32>{10, 11, 12}));
    EXPECT_EQ(pltDmaIsBusy(gif), 0);
    // A finished transfer leaves MADR just past the last quadword sent and QWC at 0.
    EXPECT_EQ(static_cast<u32>(gif->madr), addr(d + 3));
    EXPECT_EQ(static_cast<u32>(gif->qwc), 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
