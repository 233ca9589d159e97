// The first-generation GS memory allocator of the common texture library:
// a usage bitmap over the 16384 blocks of 256 bytes of GS local memory and
// two areas, the texture area above the display buffers and a reserved area
// at the top for palettes and small system buffers.
#pragma once
#include <cstddef>
#include "plt/types.h"

// GS pixel storage formats.
enum texImageDepth : s32 {
    TEX_PSMCT32 = 0x00,
    TEX_PSMCT24 = 0x01,
    TEX_PSMCT16 = 0x02,
    TEX_PSMCT16S = 0x0A,
    TEX_PSMT8 = 0x13,
    TEX_PSMT4 = 0x14,
    TEX_PSMT8H = 0x1B,
    TEX_PSMT4HL = 0x24,
    TEX_PSMT4HH = 0x2C,
    TEX_PSMZ32 = 0x30,
    TEX_PSMZ24 = 0x31,
    TEX_PSMZ16 = 0x32,
    TEX_PSMZ16S = 0x3A,
};

enum sysVramAllocationType : s32 {
    VRAM_TEXTURE = 0,  // the texture area, first .. systemStart - 1
    VRAM_SYSTEM = 1,   // the reserved area, systemStart .. 16383
};

enum : s32 {
    kGsBlocks = 16384,
    kGsBlocksPerPage = 32,
    kGsBlockBytes = 256,
};

// Bits per pixel of the eight formats of aImageDepthLookup; 0 for another.
int ImageDepthToBpp(texImageDepth depth);

class texVramManager {
public:
    s32 first;               // lowest block of the texture area
    s32 systemStart;         // first block of the reserved area
    s32 textureBlocksUsed;
    s32 systemBlocksUsed;
    u32 usage[kGsBlocks / 32];  // bit (b % 32) of word b / 32: block b in use

    static texVramManager* s_vram_manager;

    texVramManager(int first, int reserve);
    ~texVramManager();
    texVramManager(const texVramManager&) = delete;
    texVramManager& operator=(const texVramManager&) = delete;

    int AllocBlocks(int count, sysVramAllocationType type);
    int FindFreeBlocks(int count, sysVramAllocationType type) const;
    void FreeBlocks(int start, int count, sysVramAllocationType type);
    void FillBlocks(int start, int count);
    // Paints each block of the run (an 8 x 8 PSMCT32 image of one colour).
    static void ClearBlocks(int start, int count, u8 r, u8 g, u8 b);
    static void ColorBlocks(int start, int count, u8 r, u8 g, u8 b);
    static void iColorBlocks(int start, int count, u8 r, u8 g, u8 b);

    // The free blocks of the texture area as the creators count them.
    int FreeTextureBlocks() const { return systemStart - first - textureBlocksUsed; }

protected:
    bool blockUsed(int block) const { return (usage[block >> 5] >> (block & 31)) & 1; }
    void setBlock(int block, bool used) {
        if (block < 0 || block >= kGsBlocks) return;
        if (used) usage[block >> 5] |= 1u << (block & 31);
        else usage[block >> 5] &= ~(1u << (block & 31));
    }
};
static_assert(offsetof(texVramManager, usage) == 16 && sizeof(texVramManager) == 16 + 2048);
