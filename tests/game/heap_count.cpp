/*
 * Counts the program's heap blocks by replacing operator new and delete with thin layers over
 * malloc, posix_memalign and free. The new forms end in countedAlloc and the delete forms in
 * countedFree, and together these two keep one atomic balance shared by all threads. Beside it,
 * each thread has its own watch switch and its own running total of allocations, which the
 * heapcount functions set, clear and read.
 */
#include "game/heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Live heap blocks of the whole test program. Every form of the global
// allocation operators is replaced (the library's own code takes some forms,
// std::stable_sort the nothrow one), all with the C library's functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> gLiveBlocks{0};
thread_local bool tWatching = false;
thread_local long tWatched = 0;

void* countedAlloc(std::size_t n, std::size_t align = 0) {
    // A zero-byte new must still give a non-null pointer, while malloc(0) may return null, which
    // countedOrThrow would turn into bad_alloc.
    if (!n) n = 1;
    void* p = nullptr;
    // The default align of 0 takes the malloc path. Where max_align_t is aligned to 16, a request
    // for 64 goes to posix_memalign. Blocks from both are released with free, so one countedFree
    // serves them all.
    if (align <= alignof(std::max_align_t))
        p = std::malloc(n);
    else if (posix_memalign(&p, align, n) != 0)
        p = nullptr;
    // Counted only on success, so a failed request leaves both counts as they were.
    if (p) gLiveBlocks++;
    if (p && tWatching) tWatched++;
    return p;
}
void countedFree(void* p) noexcept {
    // Deleting null is legal and was never counted, so it must not lower the balance.
    if (!p) return;
    gLiveBlocks--;
    std::free(p);
}
void* countedOrThrow(std::size_t n, std::size_t align = 0) {
    void* p = countedAlloc(n, align);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return countedOrThrow(n); }
void* operator new[](std::size_t n) { return countedOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return countedOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedOrThrow(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, std::size_t(a));
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
#pragma GCC diagnostic pop

namespace heapcount {

long liveBlocks() { return gLiveBlocks.load(); }
long watchedAllocations() { return tWatched; }
void clearWatched() { tWatched = 0; }
void watch(bool on) { tWatching = on; }

}  // namespace heapcount
