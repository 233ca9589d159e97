// Small builders for DMA chains and VIF streams in the DMA, VIF and VU tests.
// Chains live in a static arena (DMA data must be low, static or main RAM).
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/dma.h"
#include "host/kernel.h"
#include "plt/dma.h"
#include "plt/vu.h"

namespace dmatest {

inline u32 addr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// A bump allocator over a static arena of quadwords.
struct Arena {
    static constexpr u32 kSize = 8192;
    alignas(16) static inline u128 mem[kSize];
    u32 used = 0;

    Arena() { std::memset(mem, 0, sizeof mem); }
    u128* take(u32 qwc) {
        u128* p = &mem[used];
        used += qwc;
        return p;
    }
};

inline void tag(u128* q, u32 id, u32 qwc, u32 address = 0, bool irq = false, u32 vif0 = 0, u32 vif1 = 0) {
    PltDmaTag t{pltDmaTagHead(id, qwc, irq), address, vif0, vif1};
    std::memcpy(q, &t, 16);
}

// A data quadword that names itself.
inline void mark(u128* q, u32 id) {
    q->lo = 0xda7a000000000000ull | id;
    q->hi = ~q->lo;
}
inline u32 markOf(const u128& q) { return static_cast<u32>(q.lo & 0xffffffffu); }

inline std::vector<u32> marks(const std::vector<u128>& qs) {
    std::vector<u32> out;
    for (const u128& q : qs) out.push_back(markOf(q));
    return out;
}

// A VIF stream in one END tag (TTE codes NOP, NOP), padded to quadwords.
inline u128* vifChain(Arena& a, const std::vector<u32>& words) {
    const u32 qwc = static_cast<u32>((words.size() + 3) / 4);
    u128* t = a.take(1 + qwc);
    tag(t, PLT_DMA_END, qwc);
    if (!words.empty()) std::memcpy(t + 1, words.data(), words.size() * 4);
    return t;
}

// Appends a u128 to a word list.
inline void push(std::vector<u32>& w, const u128& q) {
    u32 x[4];
    std::memcpy(x, &q, 16);
    w.insert(w.end(), x, x + 4);
}

inline u128 gifTag(u32 nloop, bool eop, u32 flg, u32 nreg, u64 regs, bool pre = false, u32 prim = 0) {
    u128 t;
    t.lo = (nloop & 0x7fff) | (eop ? 0x8000ull : 0) | (pre ? 1ull << 46 : 0) | (static_cast<u64>(prim & 0x7ff) << 47) |
           (static_cast<u64>(flg & 3) << 58) | (static_cast<u64>(nreg & 0xf) << 60);
    t.hi = regs;
    return t;
}

inline bool same(const u128& a, const u128& b) { return a.lo == b.lo && a.hi == b.hi; }
inline bool same(const std::vector<u128>& a, const std::vector<u128>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!same(a[i], b[i])) return false;
    return true;
}

}  // namespace dmatest
