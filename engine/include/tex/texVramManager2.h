// The engine's GS memory manager: the common library's block allocator plus
// textures laid out block by block in the GS page pattern (so that small
// textures share pages), uploads over DMA channel 2, texture use totalled by
// tracking class, and once-per-frame read-back of small GS rectangles.
#pragma once
#include <cstddef>
#include "plt/types.h"
#include "texManager/texVramManager.h"

class texAlignedImage;
struct IColorVector;

enum : s32 {
    kTexTrackClasses = 6,
    kTexReadSlots = 8,
    kTexReadSlotBytes = 256,
};

struct texReadGsSlot {
    s32 block;  // -1: the slot is free
    s32 format;
    s32 x, y, width, height;
    s32 pad[2];
    alignas(16) u8 data[kTexReadSlotBytes];
};
static_assert(offsetof(texReadGsSlot, data) == 32 && sizeof(texReadGsSlot) == 288);

class alignas(16) texVramManager2 : public texVramManager {
public:
    s32 trackedBlocks[kTexTrackClasses];
    s32 trackClass;
    s32 trackStartFree;
    texReadGsSlot readSlots[kTexReadSlots];

    static bool isVramManager2;

    texVramManager2(int first, int reserve);
    ~texVramManager2();

    void FreeBlocks(int start, int count, sysVramAllocationType type) { texVramManager::FreeBlocks(start, count, type); }
    void FreeBlocksAlways(int start, int count, sysVramAllocationType type) {
        texVramManager::FreeBlocks(start, count, type);
    }

    int AllocTexture(texImageDepth depth, int width, int height, bool pageAligned);
    void FreeTexture(int block, texImageDepth depth, int width, int height, unsigned verifyFlags);
    static int GetBlockOffsets(texImageDepth depth, int width, int height, u16* offsets, int capacity);
    static void VerifyTexture(texImageDepth depth, int width, int height, unsigned flags);
    static int GetNumBlocks(texImageDepth depth, int width, int height);
    static int GetMaxBlockOffset(texImageDepth depth, int width, int height);

    bool IsBlockFree(int block) const;
    void MarkBlockFree(int block) { setBlock(block, false); }
    void MarkBlockUsed(int block) { setBlock(block, true); }
    void MarkBlocksFree(int base, int count, const u16* offsets);
    void MarkBlocksUsed(int base, int count, const u16* offsets);
    void MarkConsecutiveBlocksUsed(int start, int count);
    void DebugTest() {}

    static void SendTexture(int width, int height, int format, int block, const u8* pixels);
    static u128* MakeSendTexturePacket(u128* packet, bool last, int width, int height, int format, int block,
                                       const u8* pixels);

    static void MakeTransparent(const IColorVector& colour, u8 tolerance, texAlignedImage& image);
    static void MakeBlackTransparent(texAlignedImage& image);

    static void StartTrackingTextures(int cls);
    static void StopTrackingTextures(int cls);
    static const char* GetTrackedTextureName(int cls);
    static int GetTrackedTextureBlocks(int cls);
    static void PrintTrackedTextures();

    int RequestReadGsBlock(int block, int format, int x, int y, int width, int height);
    void EndFrame();
    const u8* GetReadGsBlock(int slot);

    static texVramManager2* Manager() {
        return isVramManager2 ? static_cast<texVramManager2*>(s_vram_manager) : nullptr;
    }
};
static_assert(sizeof(texVramManager2) == 2096 + kTexReadSlots * sizeof(texReadGsSlot));

// Creates the one manager with the first block after the display buffers;
// returns the free blocks of its texture area.
int texCreate2(int reserve);
void texDestroy2();
