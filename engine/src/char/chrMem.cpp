/*
 * Hands out fixed-size character buffers from pools carved once out of grab-and-hold memory, and
 * separately serves allocations from a current buffer that the caller selects. chrMemCreate has to
 * run before the first request, because it builds one list per row of the size table. A request
 * goes to the list whose size matches and takes its first unused slot, while a release has only
 * the pointer and searches the lists for it. Allocating and pushing or popping frames all go
 * through one global pointer, so that pointer must be set first.
 */
#include "char/chrMem.h"

#include <new>

#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

chrMemBufManager chr_theGrabAndHoldBufManager;
memGrabAndHoldBuffer* chr_pCurrentGrabAndHoldBuffer = nullptr;

void chrMemBufList::Init(unsigned int n, unsigned int bytes, unsigned char* base) {
    count = n;
    freeCount = n;
    size = bytes;
    inUse = static_cast<u32*>(memGetGrabAndHold(n * 4, 16));
    buffers = static_cast<u8**>(memGetGrabAndHold(n * 4, 4));
    for (u32 i = 0; i < n; i++) {
        inUse[i] = 0;
        // Slot i starts i * bytes into the pool: with base 0x1000 and 256-byte buffers, slot 2 is
        // at 0x1200.
        buffers[i] = base + i * bytes;
    }
}

unsigned char* chrMemBufList::GetBuffer() {
    // An exhausted pool gives null without raising an error, so callers have to test the result.
    if (freeCount == 0) return nullptr;
    for (u32 i = 0; i < count; i++) {
        if (inUse[i]) continue;
        inUse[i] = 1;
        freeCount--;
        return buffers[i];
    }
    return nullptr;
}

bool chrMemBufList::FreeBuffer(unsigned char* buffer) {
    for (u32 i = 0; i < count; i++) {
        // Only the exact start address of a slot matches; a pointer into the middle of a buffer is
        // reported as not found.
        if (buffers[i] != buffer) continue;
        inUse[i] = 0;
        freeCount++;
        return true;
    }
    return false;
}

void chrMemBufManager::Init(const chrMemBufInfo* info, unsigned int n) {
    u32 total = 0;
    // All pools share one block, so its size is summed first: rows of 4 x 1024 and 2 x 4096 bytes
    // need 12288.
    for (u32 i = 0; i < n; i++) total += info[i].size * info[i].count;
    lists = static_cast<chrMemBufList*>(memGetGrabAndHold(n * sizeof(chrMemBufList), 4));
    u8* block = static_cast<u8*>(memGetGrabAndHold(total, 16));
    listCount = n;
    for (u32 i = 0; i < n; i++) {
        new (&lists[i]) chrMemBufList;
        lists[i].Init(info[i].count, info[i].size, block);
        // The next pool starts right where this one ends, so it stays 16-byte aligned only while
        // size * count is a multiple of 16.
        block += info[i].size * info[i].count;
    }
}

unsigned char* chrMemBufManager::GetBuffer(unsigned int size) {
    // The size must match exactly and is not rounded up: with pools of 128 and 256, a request for
    // 100 ends in the error.
    for (u32 i = 0; i < listCount; i++)
        if (lists[i].size == size) return lists[i].GetBuffer();
    sysStatus::Error("chrMemBufManager::GetBuffer() - Requested size bigger than largest buffer size");
}

void chrMemBufManager::FreeBuffer(unsigned char* buffer) {
    for (u32 i = 0; i < listCount; i++)
        if (lists[i].FreeBuffer(buffer)) return;
    sysStatus::Error("chrMemBufManager::FreeBuffer() - Buffer not found");
}

unsigned int chrMemBufManager::GetNumFreeBuffers(unsigned int size) const {
    for (u32 i = 0; i < listCount; i++)
        if (lists[i].size == size) return lists[i].freeCount;
    return 0;
}

void chrMemCreate() { chr_theGrabAndHoldBufManager.Init(chr_memBufInfo, kChrMemBufRows); }
void chrMemDestroy() {}

unsigned char* chrMemAllocateGrabAndHoldBuffer(unsigned int size) {
    Printf("Request Size: %u\n", size);
    return chr_theGrabAndHoldBufManager.GetBuffer(size);
}

void chrMemReleaseGrabAndHoldBuffer(unsigned char* buffer) { chr_theGrabAndHoldBufManager.FreeBuffer(buffer); }

unsigned int chrGetNumFreeBuffers(unsigned int size) { return chr_theGrabAndHoldBufManager.GetNumFreeBuffers(size); }

void chrMemSetCurrentGrabAndHoldBuffer(memGrabAndHoldBuffer* buffer) { chr_pCurrentGrabAndHoldBuffer = buffer; }

void* chrMemAllocate(unsigned int size, unsigned int alignment) {
    if (!chr_pCurrentGrabAndHoldBuffer) sysStatus::Error("chrMemAllocate() - No buffer set");
    return chr_pCurrentGrabAndHoldBuffer->Get(size, alignment);
}

void chrMemPushFrame() {
    if (!chr_pCurrentGrabAndHoldBuffer) sysStatus::Error("chrMemAllocate() - No buffer set");
    chr_pCurrentGrabAndHoldBuffer->PushFrame();
}

void chrMemPopFrame() {
    if (!chr_pCurrentGrabAndHoldBuffer) sysStatus::Error("chrMemAllocate() - No buffer set");
    chr_pCurrentGrabAndHoldBuffer->PopFrame();
}
