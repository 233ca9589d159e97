// Grab-and-hold arenas (bump allocators over fixed blocks, emptied as a
// whole), the shared temp buffer that file loaders borrow one at a time, and
// the memory module's start-up and reset.
#pragma once
#include <cstddef>
#include "plt/types.h"

class memGrabAndHoldBuffer {
public:
    u8* base = nullptr;     // 16-byte aligned start of the storage
    u8* current = nullptr;  // allocation point
    u8* end = nullptr;      // base + size
    u32 size = 0;
    u8* frames[4] = {};     // saved allocation points
    s32 depth = 0;

    enum { kMaxFrames = 4 };

    // Binds the arena to storage it does not own; the frame stack is kept.
    void Init(void* storage, unsigned size);
    // `size` bytes at a multiple of `alignment` (1, 2, 4 ... 64); never null.
    void* Get(unsigned size, unsigned alignment);
    // Empties the arena (zeroing it when asked); the frame stack is kept.
    void Reset(bool clear);
    void PushFrame();
    void PopFrame();
};
static_assert(sizeof(memGrabAndHoldBuffer) == 36);
static_assert(offsetof(memGrabAndHoldBuffer, size) == 12 && offsetof(memGrabAndHoldBuffer, frames) == 16 &&
              offsetof(memGrabAndHoldBuffer, depth) == 32);

enum : u32 {
    kMemDefaultGrabAndHoldSize = 21780000,
    kMemResidentFileBufferSize = 4220000,
    kMemIllegalGrabAndHoldAddress = 0x2000000,
    kMemIllegalGrabAndHoldSize = 0x2000000,
    kMemTempBufferSize = 0x7FFF0,  // 524,272
    kMemEmergencyBufferSize = 350000,
    kMemArenaFill = 0x0F,
};

void memCreate();
void memReset();
void memDestroy();

memGrabAndHoldBuffer* memGetDefaultGrabAndHoldBuffer();
memGrabAndHoldBuffer* memGetResidentFileBuffer();
memGrabAndHoldBuffer* memGetIllegalGrabAndHoldBuffer();
// Level memory from the default arena.
void* memGetGrabAndHold(unsigned size, unsigned alignment);
void memResetGrabAndHold();

void memLockTempBuffer();
void memUnlockTempBuffer();
bool memIsTempBufferLocked();
void* memGetTempBuffer();
unsigned memGetTempBufferSize();

// Heap statistics for the leak check and the memory display. This memory
// layer keeps none.
struct memStats {
    u32 stackSize, allocationStart, allocationEnd, heapSize, grabSize, liveAllocations;
};
// The debug command hook: does nothing and returns 0 (command 0 asks for
// statistics into the memStats at `arg`; 0 means there are none).
int memCommand(int command, int arg);
inline int memCommand(int command, memStats* stats) {
    return memCommand(command, static_cast<int>(reinterpret_cast<uintptr_t>(stats)));
}
