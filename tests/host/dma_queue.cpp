// DMA completion on the booted kernel: a VIF1 chain queue shaped like the
// game's (kick with CHCR 0x145, the channel-1 handler starts the next chain
// with 0x1C5 when the last tag ended the chain) runs every chain exactly
// once, in order.
#include <gtest/gtest.h>

#include "dma_chain.h"

namespace VORUNDEL_TEST_FILE {

using namespace dmatest;

namespace {

constexpr int kChains = 6;
constexpr int kRing = 8;

struct Queue {
    u128* chains[kChains];
    int head = 0, tail = 0;
    u32 ring[kRing];
    int state = 0;  // 1 while sending
    int completions = 0;
    int ignored = 0;
    int strSeenBusy = 0;
    std::vector<u32> ended;  // the VIF1 MARK at each completion
};
Queue gQ;

bool chainEnded(u32 stat, u32 chcr) {
    const u32 id = (chcr >> 28) & 7;
    return !(stat & kDmaStatBeis) && ((chcr >> 2) & 3) == 1 && !(chcr >> 31) &&
           (id == 0 || id == 7 || (id == 6 && ((chcr >> 4) & 3) == 0));
}

int vif1Handler(int channel) {
    if (channel != 1) return 1;
    const u32 chcr = pltRead32(D1_CHCR);
    if (chcr & kDmaChcrStr) gQ.strSeenBusy++;
    if (!chainEnded(pltRead32(D_STAT), chcr)) {
        gQ.ignored++;
        return 1;
    }
    gQ.completions++;
    gQ.ended.push_back(pltRead32(VIF1_MARK));
    if (gQ.tail == gQ.head) {
        gQ.state = 0;
        iDisableDmac(1);
        return 1;
    }
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, gQ.ring[gQ.tail]);
    gQ.tail = (gQ.tail + 1) % kRing;
    pltWrite32(D1_CHCR, 0x1c5);
    return 1;
}

void kick(u32 chain) {
    while (pltRead32(D1_CHCR) & kDmaChcrStr) pltSpinWait();
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, chain);
    gQ.state = 1;
    pltWrite32(D_STAT, 2);
    EnableDmac(1);
    pltWrite32(D1_CHCR, 0x145);
}

// Each chain: MARK i in the tag, one DIRECT quadword that names it.
void buildChains(Arena& a) {
    for (int i = 0; i < kChains; i++) {
        u128* t = a.take(3);
        tag(&t[0], PLT_DMA_CNT, 1, 0, false, pltVifCode(PLT_VIF_MARK, 0, 100 + i), pltVifCode(PLT_VIF_DIRECT, 0, 1));
        mark(&t[1], 100 + i);
        tag(&t[2], PLT_DMA_END, 0);
        gQ.chains[i] = t;
    }
}

std::vector<u32> gPath2;
void recordPath2(void*, host::eGifPath path, const u128* d, u32 n) {
    if (path != host::kGifPath2) return;
    for (u32 i = 0; i < n; i++) gPath2.push_back(markOf(d[i]));
}

class DmaQueue : public ::testing::Test {
protected:
    void SetUp() override {
        gQ = Queue{};
        gPath2.clear();
    }
};

TEST_F(DmaQueue, TheCompletionHandlerStartsEachQueuedChainOnceInOrder) {
    static Arena a;
    a = Arena{};
    buildChains(a);
    host::KernelConfig config;
    int rc = host::run(
        [](int, char**) -> int {
            int observer = host::addGifObserver(recordPath2, nullptr);
            if (AddDmacHandler(1, vif1Handler, -1) < 0) return 1;
            // The first chain is kicked and the rest queued before the
            // completion interrupt can run.
            DIntr();
            kick(addr(gQ.chains[0]));
            for (int i = 1; i < kChains; i++) {
                gQ.ring[gQ.head] = addr(gQ.chains[i]);
                gQ.head = (gQ.head + 1) % kRing;
            }
            EIntr();
            while (gQ.state == 1) pltSpinWait();
            host::removeGifObserver(observer);
            return 0;
        },
        0, nullptr, config);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gQ.completions, kChains);
    EXPECT_EQ(gQ.ignored, 0);
    EXPECT_EQ(gQ.strSeenBusy, 0);  // STR reads clear in the handler
    EXPECT_EQ(gQ.ended, (std::vector<u32>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(gPath2, (std::vector<u32>{100, 101, 102, 103, 104, 105}));
}

TEST_F(DmaQueue, ChainsKickedOneByOneCompleteBeforeTheNextKick) {
    static Arena a;
    a = Arena{};
    buildChains(a);
    host::KernelConfig config;
    int rc = host::run(
        [](int, char**) -> int {
            AddDmacHandler(1, vif1Handler, -1);
            int observer = host::addGifObserver(recordPath2, nullptr);
            for (int i = 0; i < kChains; i++) {
                if (gQ.state == 0) {
                    kick(addr(gQ.chains[i]));
                } else {
                    DIntr();
                    gQ.ring[gQ.head] = addr(gQ.chains[i]);
                    gQ.head = (gQ.head + 1) % kRing;
                    EIntr();
                }
            }
            while (gQ.state == 1) pltSpinWait();
            host::removeGifObserver(observer);
            return 0;
        },
        0, nullptr, config);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gQ.completions, kChains);
    EXPECT_EQ(gPath2, (std::vector<u32>{100, 101, 102, 103, 104, 105}));
}

TEST_F(DmaQueue, ATagInterruptIsNotACompletion) {
    static Arena a;
    a = Arena{};
    static u128* chain;
    chain = a.take(2);
    tag(&chain[0], PLT_DMA_CNT, 0, 0, true, pltVifCode(PLT_VIF_MARK, 0, 7));
    tag(&chain[1], PLT_DMA_END, 0, 0, false, pltVifCode(PLT_VIF_MARK, 0, 8));
    host::KernelConfig config;
    int rc = host::run(
        [](int, char**) -> int {
            AddDmacHandler(1, vif1Handler, -1);
            kick(addr(chain));
            // With TIE clear (0x145) the IRQ flag does not stop the chain, but
            // it is the last tag's flag only if it was on the END tag: here the
            // chain ends normally.
            if (gQ.completions != 1) return 1;
            gQ.state = 1;
            pltWrite32(D1_QWC, 0);
            pltWrite32(D1_TADR, addr(chain));
            EnableDmac(1);
            pltWrite32(D1_CHCR, 0x1c5);  // TIE: stops after the IRQ tag
            return pltRead32(VIF1_MARK) == 7 ? 0 : 2;
        },
        0, nullptr, config);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gQ.completions, 1);
    EXPECT_EQ(gQ.ignored, 1);
    EXPECT_EQ(gQ.state, 1);  // the queue waits, as the game's does
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
