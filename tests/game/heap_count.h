// The game tests' count of heap blocks: every form of the global allocation
// operators is replaced for the whole test program (heap_count.cpp).
#pragma once

namespace heapcount {

// Heap blocks alive now.
long liveBlocks();
// Allocations made on the calling thread while it watches (the console's
// threads run on the thread that starts them), since the count was cleared.
long watchedAllocations();
void clearWatched();
void watch(bool on);

}  // namespace heapcount
