// A VIF1 chain shaped like a level-geometry frame: per strip a REF of its
// vertices (UNPACK V3-32 with FLG) and a REF of its colours (V4-8, USN).
#include <benchmark/benchmark.h>

#include <cstring>

#include "host/dma.h"
#include "host/kernel.h"

namespace {

// Times VIF1 working through one DMA chain of 256 strips. build fills the arrays and the chain
// once, and BM_VifChain restarts the channel on it in each iteration. All strips refer to the same
// vertices and colours.
constexpr u32 kStrips = 256;
constexpr u32 kVerts = 32;

alignas(16) u128 fChain[kStrips * 2 + 2];
alignas(16) u32 fVerts[kVerts * 3 + 4];
alignas(16) u32 fColours[kVerts];

u32 address(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

void build() {
    for (u32 i = 0; i < kVerts * 3; i++) {
        float f = static_cast<float>(i);
        std::memcpy(&fVerts[i], &f, 4);
    }
    for (u32 i = 0; i < kVerts; i++) fColours[i] = 0x80402010u + i;
    PltDmaTag* t = reinterpret_cast<PltDmaTag*>(fChain);
    for (u32 s = 0; s < kStrips; s++) {
        // 32 vertices of 12 bytes make 384 bytes, or 24 quadwords; the rounding up matters only
        // for counts that don't fill the last one.
        t[2 * s] = {pltDmaTagHead(PLT_DMA_REF, (kVerts * 12 + 15) / 16), address(fVerts),
                    pltVifCode(PLT_VIF_STCYCL, 0, 0x0101), pltVifUnpack(PLT_UNPACK_V3_32, kVerts, 0, false, true)};
        // The colours take 8 quadwords and unpack to address 32, right behind the vertices.
        t[2 * s + 1] = {pltDmaTagHead(PLT_DMA_REF, kVerts / 4), address(fColours), pltVifCode(PLT_VIF_NOP),
                        pltVifUnpack(PLT_UNPACK_V4_8, kVerts, kVerts, true, true)};
    }
    t[2 * kStrips] = {pltDmaTagHead(PLT_DMA_END, 0), 0, 0, 0};
}

void BM_VifChain(benchmark::State& state) {
    host::reset();
    build();
    for (auto _ : state) {
        // QWC is cleared so the channel begins by reading a tag, and CHCR comes last because
        // writing it starts the transfer.
        pltWrite32(D1_QWC, 0);
        pltWrite32(D1_TADR, address(fChain));
        pltWrite32(D1_CHCR, 0x145);
    }
    if (!host::dmaLastFault().empty()) state.SkipWithError(host::dmaLastFault().c_str());
    state.SetItemsProcessed(state.iterations() * kStrips * kVerts * 2);
}
BENCHMARK(BM_VifChain);

}  // namespace

BENCHMARK_MAIN();
