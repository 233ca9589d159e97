/*
 * Hands out blocks of GS memory for textures and moves pixels to and from them. GetBlockOffsets()
 * turns a format and size into the block numbers a texture covers; AllocTexture() slides that set
 * upwards until all of it is free, and FreeTexture() computes the same set again to release it.
 * Both work in one shared array of offsets, as does GetMaxBlockOffset(), so none may run while
 * another still needs its result. SendTexture() uploads with a DMA chain and waits for its end.
 * Read-backs are requested into slots, filled by EndFrame() and collected with GetReadGsBlock().
 */
#include "tex/texVramManager2.h"

#include <new>

#include "eng/basic.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texGsWords.h"

bool texVramManager2::isVramManager2 = false;

namespace {

constexpr const char* aTextureClassNames[kTexTrackClasses] = {"unknown", "char", "env", "fx", "font", "ignored"};

// Block numbers inside a page for the block at (column, row), row by row.
constexpr u8 aPageTable32[32] = {0, 1, 4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                                 8, 9, 12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31};
constexpr u8 aPageTable16[32] = {0,  2,  8,  10, 1,  3,  9,  11, 4,  6,  12, 14, 5,  7,  13, 15,
                                 16, 18, 24, 26, 17, 19, 25, 27, 20, 22, 28, 30, 21, 23, 29, 31};
constexpr const u8* aPageTable4 = aPageTable16;

// Block size times page size gives the page in pixels: PSMT8 has 16 * 8 by 16 * 4, so 128 by 64.
// Each layout splits a page into 32 blocks.
struct BlockLayout {
    int blockW, blockH;  // pixels
    int pageW, pageH;    // blocks
    const u8* pattern;
};

bool layoutOf(int depth, BlockLayout* out) {
    switch (depth) {
    case TEX_PSMCT32:
    // A 24-bit pixel occupies a 32-bit word in GS memory, so both formats share a layout.
    case TEX_PSMCT24: *out = {8, 8, 8, 4, aPageTable32}; return true;
    case TEX_PSMCT16: *out = {16, 8, 4, 8, aPageTable16}; return true;
    case TEX_PSMT8: *out = {16, 16, 8, 4, aPageTable32}; return true;
    case TEX_PSMT4: *out = {32, 16, 4, 8, aPageTable4}; return true;
    default: return false;
    }
}

// Bits per pixel of an upload's format; 0 for a format that cannot be sent.
// The 24-bit formats send 3 bytes a pixel: counted as 32 the transfer would
// read a third past the end of the pixels.
int uploadBpp(int format) {
    switch (format) {
    case 0x00: case 0x30: return 32;
    case 0x01: case 0x31: return 24;
    case 0x02: case 0x0A: case 0x32: case 0x3A: return 16;
    case 0x13: case 0x1B: return 8;
    case 0x14: case 0x24: case 0x2C: return 4;
    default: return 0;
    }
}

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Offsets of the texture being allocated or freed (main thread only).
u16 gOffsets[kGsBlocks];

// The one manager is built in place here, so it is ended by calling its destructor, not by delete,
// and an older one must end before the next is built.
alignas(16) u8 gManagerStorage[sizeof(texVramManager2)];

}  // namespace

texVramManager2::texVramManager2(int firstBlock, int reserve) : texVramManager(firstBlock, reserve) {
    for (s32& t : trackedBlocks) t = 0;
    trackClass = 0;
    trackStartFree = 0;
    for (texReadGsSlot& s : readSlots) s.block = -1;
    isVramManager2 = true;
}

texVramManager2::~texVramManager2() { isVramManager2 = false; }

int texCreate2(int reserve) {
    texDestroy2();
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    auto* m = new (gManagerStorage) texVramManager2(d ? d->firstFreeBlock : 0, reserve);
    return m->FreeTextureBlocks();
}

void texDestroy2() {
    if (texVramManager2* m = texVramManager2::Manager()) m->~texVramManager2();
    texVramManager::s_vram_manager = nullptr;
}

// ---- texture layout ------------------------------------------------------------

int texVramManager2::GetBlockOffsets(texImageDepth depth, int width, int height, u16* offsets, int capacity) {
    // Offsets are stored row by row. The return value is the full number of blocks, even above
    // capacity, so callers must clamp it before they walk the array.
    if (!offsets || capacity < 1) return 0;
    BlockLayout l;
    if (!layoutOf(depth, &l))
        sysStatus::Error("texVramManager2::GetBlockOffsets-unsupported format 0x%x\n", static_cast<unsigned>(depth));
    const int blocksW = ceilDiv(width, l.blockW), blocksH = ceilDiv(height, l.blockH);
    const int pagesW = ceilDiv(blocksW, l.pageW), pagesH = ceilDiv(blocksH, l.pageH);
    // A texture two or more pages high must be whole pages wide: PSMT8 at 64 x 128 is 4 blocks
    // wide, half a page, and two pages high, so it is refused.
    if (pagesH >= 2 && blocksW % l.pageW != 0)
        sysStatus::Error("texVramManager2::GetBlockOffsets-invalid texture size %i x %i (format = 0x%x)\n", width,
                         height, static_cast<unsigned>(depth));
    for (int r = 0; r < blocksH; r++)
        for (int c = 0; c < blocksW; c++) {
            const int i = r * blocksW + c;
            if (i >= capacity) continue;
            const int page = (r / l.pageH) * pagesW + c / l.pageW;
            // For PSMT8 at 256 x 128 (16 by 8 blocks), row 5, column 9 lies in page 1 * 2 + 1 = 3.
            // Inside that page it is row 1, column 1, entry 9 of the table, which is 3, so the
            // offset is 3 * 32 + 3 = 99.
            offsets[i] = static_cast<u16>(page * kGsBlocksPerPage + l.pattern[(r % l.pageH) * l.pageW + c % l.pageW]);
        }
    return blocksW * blocksH;
}

int texVramManager2::GetMaxBlockOffset(texImageDepth depth, int width, int height) {
    const int n = GetBlockOffsets(depth, width, height, gOffsets, kGsBlocks);
    int most = 0;
    for (int i = 0; i < n && i < kGsBlocks; i++)
        if (gOffsets[i] > most) most = gOffsets[i];
    return most;
}

void texVramManager2::VerifyTexture(texImageDepth depth, int width, int height, unsigned flags) {
    if (depth != TEX_PSMCT32 && depth != TEX_PSMCT24 && depth != TEX_PSMCT16 && depth != TEX_PSMT8 && depth != TEX_PSMT4)
        sysStatus::Error("texVramManager2::VerifyTexture-unsupported format 0x%x\n", static_cast<unsigned>(depth));
    // A power of two shares no bits with the number below it: 64 & 63 is 0, while 96 & 95 is 64,
    // so 96 is refused.
    auto powerOfTwo = [](int v) { return v >= 1 && v <= 1024 && (v & (v - 1)) == 0; };
    if (!(flags & 1) && !powerOfTwo(width)) sysStatus::Error("texVramManager2::VerifyTexture-invalid width %i\n", width);
    if (!(flags & 2) && !powerOfTwo(height))
        sysStatus::Error("texVramManager2::VerifyTexture-invalid height %i\n", height);
}

// Counts by bytes, not by layout, so a texture can cover more blocks than this: PSMT8 at 100 x 40
// holds 4000 bytes, 16 blocks, but GetBlockOffsets() rounds up to 7 by 3, 21 blocks.
int texVramManager2::GetNumBlocks(texImageDepth depth, int width, int height) {
    int bpp;
    switch (depth) {
    case TEX_PSMCT32: case TEX_PSMCT24: bpp = 32; break;
    case TEX_PSMCT16: bpp = 16; break;
    case TEX_PSMT8: case TEX_PSMT8H: bpp = 8; break;
    case TEX_PSMT4: case TEX_PSMT4HL: case TEX_PSMT4HH: bpp = 4; break;
    default: sysStatus::Error("texVramManager2::GetNumBlocks-invalid format\n");
    }
    return ceilDiv(width * bpp / 8 * height, kGsBlockBytes);
}

// ---- allocation ----------------------------------------------------------------

bool texVramManager2::IsBlockFree(int block) const {
    // Blocks outside GS memory count as used, which keeps AllocTexture() from placing a texture
    // over the end.
    if (block < 0 || block >= kGsBlocks) return false;
    return !blockUsed(block);
}

void texVramManager2::MarkBlocksFree(int base, int count, const u16* offsets) {
    for (int i = 0; i < count; i++) setBlock(base + offsets[i], false);
}

void texVramManager2::MarkBlocksUsed(int base, int count, const u16* offsets) {
    for (int i = 0; i < count; i++) setBlock(base + offsets[i], true);
}

void texVramManager2::MarkConsecutiveBlocksUsed(int start, int count) {
    for (int i = 0; i < count; i++) setBlock(start + i, true);
}

// Takes the lowest base at which every block of the texture is free. Returns that base, or -1 with
// nothing marked.
int texVramManager2::AllocTexture(texImageDepth depth, int width, int height, bool pageAligned) {
    const int n = GetBlockOffsets(depth, width, height, gOffsets, kGsBlocks);
    const int count = n < kGsBlocks ? n : kGsBlocks;
    int most = 0;
    for (int i = 0; i < count; i++)
        if (gOffsets[i] > most) most = gOffsets[i];
    for (int s = first; s < systemStart; s++) {
        // Rounds up to the next page: 33 becomes 64, while 64 stays. When a page does not fit, the
        // loop's step moves off it and this line goes on to the following one.
        if (pageAligned) s = (s + kGsBlocksPerPage - 1) & ~(kGsBlocksPerPage - 1);
        // Every block of the texture stays below the reserved area, not only
        // its base, so a texture never runs into the palettes above it.
        if (s + most >= systemStart) break;
        bool fits = IsBlockFree(s);
        for (int i = 0; fits && i < count; i++) fits = IsBlockFree(s + gOffsets[i]);
        if (!fits) continue;
        MarkBlocksUsed(s, count, gOffsets);
        textureBlocksUsed += count;
        return s;
    }
    return -1;
}

// The block, format and size must be those of the allocation, because the blocks are found again
// from them; other values would free a neighbour's blocks or leave some marked as used.
void texVramManager2::FreeTexture(int block, texImageDepth depth, int width, int height, unsigned verifyFlags) {
    VerifyTexture(depth, width, height, verifyFlags);
    const int n = GetBlockOffsets(depth, width, height, gOffsets, kGsBlocks);
    for (int i = 0; i < n && i < kGsBlocks; i++) setBlock(block + gOffsets[i], false);
    // textureBlocksUsed stays: the free count of tracking counts what was
    // allocated since creation.
}

// ---- uploads -------------------------------------------------------------------

u128* texVramManager2::MakeSendTexturePacket(u128* packet, bool last, int width, int height, int format, int block,
                                              const u8* pixels) {
    const int bpp = uploadBpp(format);
    if (!bpp) return packet;
    int dbw = width / 64;
    if (dbw < 1) dbw = 1;
    if (dbw > 16) dbw = 16;
    // Counts 16-byte units: 64 x 64 pixels at 8 bits are 4096 bytes, so 256 units. A remainder is
    // dropped, so the pixel data has to be a multiple of 16 bytes.
    const u32 qwc = static_cast<u32>(width * height * bpp / 8 / 16);
    u128* p = packet;
    // The tag covers the six quadwords p[1] to p[6]: a GIF tag, four register writes and the image
    // tag. TRXDIR is the last of the four because writing it starts the transfer, which needs the
    // other registers set.
    p[0] = {texgs::dmaTag(texgs::kTagCnt, 6, 0), 0};
    p[1] = {texgs::gifTag(4, false, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    p[2] = {texgs::bitbltbuf(static_cast<u32>(block), static_cast<u32>(dbw), static_cast<u32>(format)),
            texgs::kBitbltbuf};
    p[3] = {0, texgs::kTrxpos};
    p[4] = {texgs::trxreg(static_cast<u32>(width), static_cast<u32>(height)), texgs::kTrxreg};
    p[5] = {0, texgs::kTrxdir};
    p[6] = {texgs::gifTag(qwc, true, false, 0, texgs::kFlgImage, 0), 0};
    p[7] = {texgs::dmaTag(last ? texgs::kTagRefe : texgs::kTagRef, qwc, texgs::dmaAddress(pixels)), 0};
    // The pixels are not copied into the packet but fetched from where they lie, so they must stay
    // unchanged until the DMA ends. After a plain ref tag the chain goes on right behind it, so
    // the next packet belongs at the returned address.
    return p + 8;
}

void texVramManager2::SendTexture(int width, int height, int format, int block, const u8* pixels) {
    u128* packet = reinterpret_cast<u128*>(pltScratchpad());
    MakeSendTexturePacket(packet, true, width, height, format, block, pixels);
    // Writes the CPU's data cache back to memory; otherwise the DMA could fetch stale pixels.
    FlushCache(0);
    pltGsSyncPath(0, 0);
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_TADR, texgs::dmaAddress(packet));
    pltWrite32(D2_CHCR, 0x104);
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    pltGsSyncPath(0, 0);
}

// ---- transparency --------------------------------------------------------------

void texVramManager2::MakeTransparent(const IColorVector& colour, u8 tolerance, texAlignedImage& image) {
    // The test is strict: a tolerance of 0 matches nothing and 1 matches only the exact colour.
    // Alpha is not compared.
    auto near = [&](const u8* p) {
        auto d = [](int a, int b) { return a > b ? a - b : b - a; };
        return d(p[0], colour.r) < tolerance && d(p[1], colour.g) < tolerance && d(p[2], colour.b) < tolerance;
    };
    u8* data;
    int count;
    if (image.bitsPerPixel == 32) {
        data = image.pixels;
        count = image.width * image.height;
    } else if (image.bitsPerPixel == 8 || image.bitsPerPixel == 4) {
        // Indexed images hold their colours in the palette, so clearing one entry changes every
        // pixel that uses it. At 4 bytes an entry, 1024 bytes give 256 entries.
        data = image.palette;
        count = static_cast<int>(image.paletteSize / 4);
    } else {
        return;
    }
    if (!data) return;
    for (int i = 0; i < count; i++)
        if (near(data + i * 4)) data[i * 4 + 3] = 0;
}

void texVramManager2::MakeBlackTransparent(texAlignedImage& image) {
    MakeTransparent(IColorVector{0, 0, 0, 0}, 1, image);
}

// ---- tracking ------------------------------------------------------------------

void texVramManager2::StartTrackingTextures(int cls) {
    texVramManager2* m = Manager();
    if (!m) return;
    // One class is tracked at a time; a second start replaces the class and the count of the
    // first.
    m->trackClass = cls;
    m->trackStartFree = m->FreeTextureBlocks();
}

void texVramManager2::StopTrackingTextures(int cls) {
    texVramManager2* m = Manager();
    if (!m) return;
    if (cls != m->trackClass)
        sysStatus::Error("texVramManager2::StopTrackingTextures-unbalanced call to StopTrackingTextures\n");
    const int slot = cls >= 0 && cls < kTexTrackClasses ? cls : 0;
    // If 1000 blocks were free at the start and 900 are now, the class gains 100.
    m->trackedBlocks[slot] += m->trackStartFree - m->FreeTextureBlocks();
    m->trackClass = 0;
}

const char* texVramManager2::GetTrackedTextureName(int cls) {
    if (cls < 0 || cls >= kTexTrackClasses || !Manager()) return "<invalid>";
    return aTextureClassNames[cls];
}

int texVramManager2::GetTrackedTextureBlocks(int cls) {
    texVramManager2* m = Manager();
    if (cls < 0 || cls >= kTexTrackClasses || !m) return 0;
    return m->trackedBlocks[cls];
}

void texVramManager2::PrintTrackedTextures() {
    Printf("\n");
    if (texVramManager2* m = Manager()) {
        Printf("TEXTURE CLASS TOTALS:\n");
        for (int i = 0; i < kTexTrackClasses; i++) Printf("  %s:\t\t%i blocks\n", aTextureClassNames[i], m->trackedBlocks[i]);
    } else {
        Printf("TEXTURE MANAGER ISN'T PRESENT.\n");
    }
    Printf("\n");
}

// ---- read-back -----------------------------------------------------------------

int texVramManager2::RequestReadGsBlock(int block, int format, int x, int y, int width, int height) {
    int perPixel;
    switch (format) {
    case 0x00: case 0x30: perPixel = 4; break;
    case 0x01: case 0x31: perPixel = 3; break;
    case 0x02: case 0x0A: case 0x32: case 0x3A: perPixel = 2; break;
    case 0x13: perPixel = 1; break;
    default: sysStatus::Error("texVramManager2::RequestReadGsBlock-unsupported format %i\n", format);
    }
    if (width * height * perPixel > kTexReadSlotBytes)
        sysStatus::Error("texVramManager2::RequestReadGsBlock-requested size too large (max is %i bytes)\n",
                         static_cast<int>(kTexReadSlotBytes));
    for (int i = 0; i < kTexReadSlots; i++) {
        texReadGsSlot& s = readSlots[i];
        // A block of -1 marks a free slot. Nothing is read yet, as EndFrame() does that; a result
        // of -1 means that all slots are taken.
        if (s.block != -1) continue;
        s.block = block;
        s.format = format;
        s.x = x;
        s.y = y;
        s.width = width;
        s.height = height;
        return i;
    }
    return -1;
}

void texVramManager2::EndFrame() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int fbw = d ? d->frameBufferWidth : 10;
    auto* image = reinterpret_cast<PltGsImage*>(pltScratchpad());
    for (texReadGsSlot& s : readSlots) {
        // A slot stays requested after the read, so each EndFrame() refreshes it until
        // GetReadGsBlock() gives it back.
        if (s.block == -1) continue;
        pltGsSetDefStoreImage(image, s.block, fbw, s.format, s.x, s.y, s.width, s.height);
        pltGsExecStoreImage(image, s.data);
    }
}

// Frees the slot at once, so the data must be used before a new request takes the slot and
// EndFrame() fills it again. Called before any EndFrame(), it drops the request and returns what
// the slot held earlier.
const u8* texVramManager2::GetReadGsBlock(int slot) {
    if (slot < 0 || slot >= kTexReadSlots) return nullptr;
    readSlots[slot].block = -1;
    return readSlots[slot].data;
}
