/*
 * Hands out GS memory in blocks from two areas, textures from first up to systemStart and system
 * data above it. One usage bit per block is the only record of what is taken; allocation searches
 * for a free run and marks it, and freeing clears the marks and paints the blocks. The newest
 * manager makes itself the shared one that images use.
 */
#include "texManager/texVramManager.h"

#include "plt/gs.h"
#include "plt/kernel.h"

texVramManager* texVramManager::s_vram_manager = nullptr;

namespace {

struct DepthBpp {
    texImageDepth depth;
    int bpp;
};
// 24-bit depth counts as 32 here, the space a texel takes in GS memory, whereas ImageDepthBits
// reports 24.
constexpr DepthBpp aImageDepthLookup[8] = {
    {TEX_PSMCT32, 32}, {TEX_PSMCT24, 32}, {TEX_PSMCT16, 16}, {TEX_PSMT8, 8},
    {TEX_PSMT8H, 8},   {TEX_PSMT4, 4},    {TEX_PSMT4HH, 4},  {TEX_PSMT4HL, 4},
};

void paintBlocks(int start, int count, u8 r, u8 g, u8 b, bool inInterrupt) {
    // One 8 x 8 PSMCT32 image of the colour per block.
    alignas(16) static u32 pattern[64];
    const u32 colour = r | (u32{g} << 8) | (u32{b} << 16) | (0x80u << 24);
    for (u32& p : pattern) p = colour;
    PltGsImage image;
    for (int i = 0; i < count; i++) {
        const int block = start + i;
        if (block < 0 || block >= kGsBlocks) continue;
        pltGsSetDefLoadImage(&image, block, 1, PLT_GS_PSMCT32, 0, 0, 8, 8);
        if (inInterrupt) iFlushCache(0);
        else FlushCache(0);
        pltGsExecLoadImage(&image, pattern);
        pltGsSyncPath(0, 0);
    }
}

}  // namespace

int ImageDepthToBpp(texImageDepth depth) {
    for (const DepthBpp& e : aImageDepthLookup)
        if (e.depth == depth) return e.bpp;
    return 0;
}

texVramManager::texVramManager(int firstBlock, int reserve) {
    first = firstBlock;
    for (u32& w : usage) w = 0;
    if (reserve == 0) reserve = (kGsBlocks - first) / 5;
    // Rounds down to whole pages, which needs a power of two. With 16384 blocks, 32 to a page, and
    // first at 8192, a fifth is 1638, cut to 1632, so systemStart is 14752.
    reserve &= ~(kGsBlocksPerPage - 1);
    systemStart = kGsBlocks - reserve;
    for (int b = 0; b <= first - 2; b++) setBlock(b, true);
    // Unused texture blocks are blue and system blocks green; FreeBlocks paints them yellow and
    // cyan, so freed memory looks different from memory never used.
    ClearBlocks(first, systemStart - first, 0, 0, 255);
    ClearBlocks(systemStart, kGsBlocks - systemStart, 0, 255, 0);
    textureBlocksUsed = 0;
    systemBlocksUsed = 0;
    s_vram_manager = this;
}

texVramManager::~texVramManager() {
    // A newer manager may have taken over the pointer and must keep it.
    if (s_vram_manager == this) s_vram_manager = nullptr;
}

int texVramManager::FindFreeBlocks(int count, sysVramAllocationType type) const {
    const int lo = type == VRAM_TEXTURE ? first : systemStart;
    const int hi = type == VRAM_TEXTURE ? systemStart : kGsBlocks;
    // First fit; the bound keeps a run off its area's last block.
    for (int s = lo; s < hi - count; s++) {
        // If blocks 100 to 102 are free and 103 is used, i stops at 3 and the search resumes at
        // 104.
        int i = 0;
        while (i < count && !blockUsed(s + i)) i++;
        if (i == count) return s;
        s += i;  // the block at s + i is used: no run can start before it
    }
    return -1;
}

int texVramManager::AllocBlocks(int count, sysVramAllocationType type) {
    const int s = FindFreeBlocks(count, type);
    if (s < 0) return -1;
    FillBlocks(s, count);
    if (type == VRAM_TEXTURE) textureBlocksUsed += count;
    else systemBlocksUsed += count;
    return s;
}

// No allocation sizes are kept, so start, count and type must repeat those of AllocBlocks; other
// values release someone else's blocks or upset the totals.
void texVramManager::FreeBlocks(int start, int count, sysVramAllocationType type) {
    for (int i = 0; i < count; i++) setBlock(start + i, false);
    if (type == VRAM_TEXTURE) {
        textureBlocksUsed -= count;
        ClearBlocks(start, count, 255, 255, 0);
    } else {
        systemBlocksUsed -= count;
        ClearBlocks(start, count, 0, 255, 255);
    }
}

void texVramManager::FillBlocks(int start, int count) {
    for (int i = 0; i < count; i++) setBlock(start + i, true);
}

void texVramManager::ClearBlocks(int start, int count, u8 r, u8 g, u8 b) { paintBlocks(start, count, r, g, b, false); }
void texVramManager::ColorBlocks(int start, int count, u8 r, u8 g, u8 b) { paintBlocks(start, count, r, g, b, false); }
void texVramManager::iColorBlocks(int start, int count, u8 r, u8 g, u8 b) { paintBlocks(start, count, r, g, b, true); }
