// Character memory: a pool of fixed-size buffers made once per level, from
// which each character takes a general and a mesh buffer, and the current
// grab-and-hold buffer that the character code allocates from.
#pragma once
#include <cstddef>

#include "plt/types.h"

class memGrabAndHoldBuffer;

struct chrMemBufInfo {
    u32 size;   // bytes per buffer
    u32 count;  // buffers of that size
};
static_assert(sizeof(chrMemBufInfo) == 8);

// One row per size class: the general and mesh buffers of memory-usage
// classes 1 and 2, of a character built from several files, and of class 4.
inline constexpr chrMemBufInfo chr_memBufInfo[8] = {
    {7168, 20}, {10240, 20}, {11200, 20}, {34816, 20}, {11264, 1}, {71680, 1}, {17408, 1}, {20480, 1},
};
inline constexpr u32 kChrMemBufRows = 8;

class chrMemBufList {
public:
    u32 count;
    u32 freeCount;
    u32 size;
    u32* inUse;
    u8** buffers;

    chrMemBufList() : count(0), freeCount(0), size(0), inUse(nullptr), buffers(nullptr) {}
    void Init(unsigned int count, unsigned int size, unsigned char* base);
    unsigned char* GetBuffer();
    bool FreeBuffer(unsigned char* buffer);
    unsigned int GetNumFreeBuffers() const { return freeCount; }
};
static_assert(sizeof(chrMemBufList) == 20 && offsetof(chrMemBufList, inUse) == 12);

class chrMemBufManager {
public:
    u32 listCount;
    chrMemBufList* lists;

    chrMemBufManager() { Init(); }
    void Init() {
        listCount = 0;
        lists = nullptr;
    }
    void Init(const chrMemBufInfo* info, unsigned int count);
    unsigned char* GetBuffer(unsigned int size);
    void FreeBuffer(unsigned char* buffer);
    unsigned int GetNumFreeBuffers(unsigned int size) const;
};
static_assert(sizeof(chrMemBufManager) == 8);

extern chrMemBufManager chr_theGrabAndHoldBufManager;
extern memGrabAndHoldBuffer* chr_pCurrentGrabAndHoldBuffer;

void chrMemCreate();
void chrMemDestroy();
unsigned char* chrMemAllocateGrabAndHoldBuffer(unsigned int size);
void chrMemReleaseGrabAndHoldBuffer(unsigned char* buffer);
unsigned int chrGetNumFreeBuffers(unsigned int size);
void chrMemSetCurrentGrabAndHoldBuffer(memGrabAndHoldBuffer* buffer);
void* chrMemAllocate(unsigned int size, unsigned int alignment);
void chrMemPushFrame();
void chrMemPopFrame();
