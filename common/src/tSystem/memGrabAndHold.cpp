#include "tSystem/memGrabAndHold.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tSystem/sysStatus.h"

namespace {

// The arenas' storage is static, so it sits low in the address space where
// DMA can reach it (the program is not position independent).
alignas(16) u8 aGrabAndHold[kMemDefaultGrabAndHoldSize];
alignas(16) u8 aResidentFileBuffer[kMemResidentFileBufferSize];
// On the console the temp buffer comes from the C heap. Loaded files in it
// can be sent by DMA, so here it is a static block too; creating and freeing
// it keep their checks.
alignas(16) u8 aTempBuffer[kMemTempBufferSize];

memGrabAndHoldBuffer defaultGrabAndHold;
memGrabAndHoldBuffer residentFileBuffer;
memGrabAndHoldBuffer illegalGrabAndHold;
u8* memTempBuffer = nullptr;
bool memTempBufferLocked = false;
void* memEmergencyBuffer = nullptr;

void memInitHeap() {
    // The console grows its C heap to the top of memory in one step here;
    // the host's heap grows on demand.
}

void memDestroyTempBuffer() {
    if (!memTempBuffer) return;
    if (memTempBufferLocked) sysStatus::Error("memDestroyTempBuffer-temp buffer is locked\n");
    memTempBuffer = nullptr;
}

void memInitTempBuffer() {
    memDestroyTempBuffer();
    memTempBuffer = aTempBuffer;
    if (!memTempBuffer)
        sysStatus::Error("memInitTempBuffer-unable to allocate temp buffer (size = %i)\n",
                         static_cast<int>(kMemTempBufferSize));
    memTempBufferLocked = false;
    std::free(memEmergencyBuffer);
    memEmergencyBuffer = std::malloc(kMemEmergencyBufferSize);
}

void memInitGrabAndHold() {
    defaultGrabAndHold.Init(aGrabAndHold, kMemDefaultGrabAndHoldSize);
    std::memset(aGrabAndHold, kMemArenaFill, kMemDefaultGrabAndHoldSize);
}

void memInitIllegalGrabAndHold() {
    // Outside main memory; only the pointers are set, nothing asks for it.
    illegalGrabAndHold.Init(reinterpret_cast<void*>(uintptr_t{kMemIllegalGrabAndHoldAddress}),
                            kMemIllegalGrabAndHoldSize);
}

void memInitResidentFileBuffer() {
    residentFileBuffer.Init(aResidentFileBuffer, kMemResidentFileBufferSize);
    std::memset(aResidentFileBuffer, kMemArenaFill, kMemResidentFileBufferSize);
}

}  // namespace

// ---- arenas -----------------------------------------------------------------------

void memGrabAndHoldBuffer::Init(void* storage, unsigned size_) {
    if (reinterpret_cast<uintptr_t>(storage) & 15)
        sysStatus::Error("memGrabAndHoldBuffer::Init-buffer not qword-aligned (%p)\n", storage);
    base = current = static_cast<u8*>(storage);
    end = base + size_;
    size = size_;
}

void* memGrabAndHoldBuffer::Get(unsigned bytes, unsigned alignment) {
    switch (alignment) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64:
        break;
    default:
        sysStatus::Error("memGrabAndHoldBuffer::Get-bad alignment %i-must be power of 2 in 1..64\n",
                         static_cast<int>(alignment));
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(current) + alignment - 1) & ~uintptr_t(alignment - 1);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(end);
    // Strictly below the end: the arena's last byte is never handed out. The
    // first test also keeps a size near 4 GB from wrapping the sum.
    if (start < limit && bytes < limit - start) {
        current = reinterpret_cast<u8*>(start + bytes);
        return reinterpret_cast<void*>(start);
    }
    sysStatus::Error("memGrabAndHoldBuffer::Get-out of memory allocating %i (alignment %i)\n",
                     static_cast<int>(bytes), static_cast<int>(alignment));
}

void memGrabAndHoldBuffer::Reset(bool clear) {
    if (clear && base) std::memset(base, 0, size);
    current = base;
}

void memGrabAndHoldBuffer::PushFrame() {
    if (depth >= kMaxFrames) sysStatus::Error("memGrabAndHoldBuffer::PushFrame-stack overflow\n");
    frames[depth++] = current;
}

void memGrabAndHoldBuffer::PopFrame() {
    if (depth <= 0) sysStatus::Error("memGrabAndHoldBuffer::PopFrame-stack underflow\n");
    current = frames[--depth];
}

// ---- the module ---------------------------------------------------------------------

void memCreate() {
    memInitHeap();
    memInitTempBuffer();
    memInitGrabAndHold();
    memInitIllegalGrabAndHold();
    memInitResidentFileBuffer();
}

void memReset() {
    memInitTempBuffer();
    memInitGrabAndHold();
    memInitIllegalGrabAndHold();
}

void memDestroy() { memDestroyTempBuffer(); }

memGrabAndHoldBuffer* memGetDefaultGrabAndHoldBuffer() { return &defaultGrabAndHold; }
memGrabAndHoldBuffer* memGetResidentFileBuffer() { return &residentFileBuffer; }
memGrabAndHoldBuffer* memGetIllegalGrabAndHoldBuffer() { return &illegalGrabAndHold; }

void* memGetGrabAndHold(unsigned size, unsigned alignment) { return defaultGrabAndHold.Get(size, alignment); }
void memResetGrabAndHold() { defaultGrabAndHold.Reset(true); }

void memLockTempBuffer() {
    if (memTempBufferLocked) sysStatus::Error("memLockTempBuffer-temp buffer already locked\n");
    memTempBufferLocked = true;
}

void memUnlockTempBuffer() { memTempBufferLocked = false; }
bool memIsTempBufferLocked() { return memTempBufferLocked; }
void* memGetTempBuffer() { return memTempBuffer; }
unsigned memGetTempBufferSize() { return kMemTempBufferSize; }

int memCommand(int, int) { return 0; }
