// The memory DMA reads where it lies: first-fit blocks of 16-byte quadwords
// from the kernel's fixed low mapping, merged again when freed. The book-
// keeping lives on the host's heap, so the blocks hold only the game's data.
#include <cstdint>
#include <iterator>
#include <map>

#include "host/kernel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace host {
namespace {

struct DmaHeap {
    u8* base = nullptr;
    std::map<u32, u32> freeBlocks;  // offset -> bytes, never two adjacent
    std::map<u32, u32> usedBlocks;  // offset -> bytes
};

// Made once and kept: images may be freed by destructors at the program's end.
DmaHeap& heap() {
    static DmaHeap* h = nullptr;
    if (!h) {
        h = new DmaHeap;
        h->base = dmaHeapMemory();
        h->freeBlocks[0] = kDmaHeapSize;
        POISON(h->base, kDmaHeapSize);
    }
    return *h;
}

}  // namespace
}  // namespace host

using namespace host;

void* pltDmaAlloc(u32 size) {
    if (size == 0) return nullptr;
    DmaHeap& h = heap();
    const u32 bytes = size > kDmaHeapSize ? kDmaHeapSize + 16 : (size + 15) & ~15u;
    for (auto it = h.freeBlocks.begin(); it != h.freeBlocks.end(); ++it) {
        const auto [offset, room] = *it;
        if (room < bytes) continue;
        h.freeBlocks.erase(it);
        if (room > bytes) h.freeBlocks[offset + bytes] = room - bytes;
        h.usedBlocks[offset] = bytes;
        UNPOISON(h.base + offset, size);
        return h.base + offset;
    }
    message("out of DMA memory: %u bytes asked for", size);
    return nullptr;
}

void pltDmaFree(void* block) {
    if (!block) return;
    DmaHeap& h = heap();
    const u32 offset = static_cast<u32>(reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(h.base));
    auto used = h.usedBlocks.find(offset);
    if (used == h.usedBlocks.end()) {
        message("pltDmaFree of %p, which pltDmaAlloc did not give", block);
        return;
    }
    u32 start = offset, bytes = used->second;
    h.usedBlocks.erase(used);
    POISON(h.base + start, bytes);
    auto next = h.freeBlocks.lower_bound(start);
    if (next != h.freeBlocks.end() && next->first == start + bytes) {
        bytes += next->second;
        next = h.freeBlocks.erase(next);
    }
    if (next != h.freeBlocks.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            bytes += prev->second;
            h.freeBlocks.erase(prev);
        }
    }
    h.freeBlocks[start] = bytes;
}
