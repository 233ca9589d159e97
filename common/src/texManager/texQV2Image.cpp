/*
 * Places images in GS memory and builds the register words that select them for drawing. A
 * texQV2Image takes size and format from a texAlignedImage, gets its blocks from the caller or the
 * VRAM manager, sends the pixels through one shared DMA chain and enters itself in a fixed list.
 * SetCurrImage later sends the image's words, joined with a material's, to one GS context.
 * Reference counting ends in deletion, which hands the blocks back. The TIM loader and SendTexture
 * use neither the list nor the manager.
 */
#include "texManager/texQV2Image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plt/dma.h"
#include "plt/fileio.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texGsWords.h"
#include "texManager/texMaterial.h"

texQV2Image* texQV2Image::s_qv2_image_list[kTexImageListSize];
int texQV2Image::s_image_count = 0;

namespace {

// A GIF tag counts its data in 15 bits, so one IMAGE packet carries at most 32767 quadwords;
// larger levels are cut into strips.
enum : u32 { kMaxGifImageQwc = 32767, kUploadChainQwords = 2048 };

// The upload chain (main thread only; sent and finished before it returns).
alignas(16) u128 gUploadChain[kUploadChainQwords];

int ceilDiv(u32 a, u32 b) { return static_cast<int>((a + b - 1) / b); }

// Writes one transfer as eight quadwords and returns the next free position. The first DMA tag
// covers the six quadwords after it; the second refers to the pixels where they lie, so data must
// stay in place until the chain has been sent.
u128* putTransfer(u128* p, u32 block, u32 dbw, u32 psm, u32 w, u32 h, u32 qwc, const void* data) {
    p[0] = {texgs::dmaTag(texgs::kTagCnt, 6, 0), 0};
    p[1] = {texgs::gifTag(4, false, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    p[2] = {texgs::bitbltbuf(block, dbw, psm), texgs::kBitbltbuf};
    p[3] = {0, texgs::kTrxpos};
    p[4] = {texgs::trxreg(w, h), texgs::kTrxreg};
    // Writing TRXDIR starts the transfer, so it has to follow the buffer, position and size
    // registers.
    p[5] = {0, texgs::kTrxdir};
    p[6] = {texgs::gifTag(qwc, true, false, 0, texgs::kFlgImage, 0), 0};
    p[7] = {texgs::dmaTag(texgs::kTagRef, qwc, texgs::dmaAddress(data)), 0};
    return p + 8;
}

void sendChainOnGif(const u128* chain) {
    // The DMA controller reads main memory, not the CPU cache, so the chain and the pixels must be
    // written back first.
    FlushCache(0);
    DIntr();
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_TADR, texgs::dmaAddress(chain));
    pltWrite32(D2_CHCR, 0x104);
    EIntr();
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    // The channel stops once its data has left memory; this waits for the rest of the path, so the
    // buffers can be reused afterwards.
    pltGsSyncPath(0, 0);
}

}  // namespace

texImageDepth texFormatFromBpp(int bits) {
    switch (bits) {
    case 4: return TEX_PSMT4;
    case 8: return TEX_PSMT8;
    case 16: return TEX_PSMCT16;
    case 24: return TEX_PSMCT24;
    default: return TEX_PSMCT32;
    }
}

int ImageDepthBits(texImageDepth depth) {
    switch (depth) {
    case TEX_PSMCT32: return 32;
    case TEX_PSMCT24: return 24;
    case TEX_PSMCT16: return 16;
    case TEX_PSMT8: case TEX_PSMT8H: return 8;
    case TEX_PSMT4: case TEX_PSMT4HL: case TEX_PSMT4HH: return 4;
    default: return 8;
    }
}

void texQV2Image::describe(const texAlignedImage* image, bool roundHeightUp) {
    name.Purify(image->name);
    width = static_cast<u16>(image->width);
    height = static_cast<u16>(image->height);
    tw = static_cast<u8>(std::floor(std::log2(static_cast<double>(width > 0 ? width : 1))));
    const double lh = std::log2(static_cast<double>(height > 0 ? height : 1));
    // Adding 0.998 before the floor rounds the exponent up but leaves exact powers alone: height
    // 128 gives 7.998 and so 7, height 129 about 8.009 and so 8.
    th = static_cast<u8>(roundHeightUp ? std::floor(lh + 0.998) : std::floor(lh));
    lastMipLevel = static_cast<u8>(image->lastMipLevel);
    format = texFormatFromBpp(image->bitsPerPixel);
    refCount = 0;
    flags = 0;
    textureBlock = kTexNoBlock;
    paletteBlock = 0;
}

// A block argument of -1 asks the VRAM manager for space; a number from 0 up is used as given. The
// image is listed even if its source was refused or no memory was found, so Find can return one
// whose IsValid is false.
texQV2Image::texQV2Image(texAlignedImage* image, int texBlock, int palBlock) {
    describe(image, true);
    texVramManager* m = texVramManager::s_vram_manager;
    const bool indexed = image->bitsPerPixel == 8 || image->bitsPerPixel == 4;
    if (!image->IsValid()) {
        // A refused file: no GS memory, nothing to send.
        if (indexed) paletteBlock = kTexNoBlock;
        AddToList(this);
        return;
    }
    if (texBlock == -1) {
        u32 size = image->pixelSize;
        // 24-bit texels occupy 32 bits each in GS memory: 12288 bytes of pixels need 16384, which
        // is 64 blocks of 256 bytes.
        if (image->bitsPerPixel == 24) size = size * 32 / 24;
        texBlock = m ? m->AllocBlocks(ceilDiv(size, kGsBlockBytes), VRAM_TEXTURE) : -1;
        if (texBlock < 0) sysStatus::Error("Can't Allocate Texture\n");
    }
    textureBlock = static_cast<u16>(texBlock);
    if (indexed) {
        // 256 colours of four bytes fill four 256-byte blocks; 16 colours take 64 bytes and so one
        // block.
        if (palBlock == -1) palBlock = m ? m->AllocBlocks(image->bitsPerPixel == 8 ? 4 : 1, VRAM_SYSTEM) : -1;
        paletteBlock = palBlock < 0 ? u16{kTexNoBlock} : static_cast<u16>(palBlock);
    }
    if (IsValid()) SendImage(image);
    AddToList(this);
}

texQV2Image::~texQV2Image() {
    texVramManager* m = texVramManager::s_vram_manager;
    if (m && textureBlock < kTexNoBlock) {
        const int bits = (format == TEX_PSMCT32 || format == TEX_PSMCT24) ? 32 : ImageDepthBits(format);
        m->FreeBlocks(textureBlock, ceilDiv(static_cast<u32>(width) * height * bits / 8, kGsBlockBytes), VRAM_TEXTURE);
    }
    if (m && (format == TEX_PSMT8 || format == TEX_PSMT4) && paletteBlock < kTexNoBlock)
        m->FreeBlocks(paletteBlock, format == TEX_PSMT8 ? 4 : 1, VRAM_SYSTEM);
    removeFromList();
}

bool texQV2Image::IsValid() const {
    if (textureBlock == kTexNoBlock) return false;
    if ((format == TEX_PSMT8 || format == TEX_PSMT4) && paletteBlock == kTexNoBlock) return false;
    return true;
}

// Also deletes an image on which Reference was never called, because its count is already zero.
void texQV2Image::Unreference() {
    if (refCount > 0) refCount--;
    if (refCount == 0) delete this;
}

void texQV2Image::removeFromList() {
    for (texQV2Image*& e : s_qv2_image_list)
        if (e == this) {
            e = nullptr;
            s_image_count--;
            return;
        }
}

// Takes the first free slot. With the table full the image stays usable, but Find and QV2Image
// cannot reach it.
void texQV2Image::AddToList(texQV2Image* image) {
    for (texQV2Image*& e : s_qv2_image_list)
        if (!e) {
            e = image;
            s_image_count++;
            return;
        }
}

int texQV2Image::Find(const char* imageName) {
    if (!imageName) return -1;
    for (int i = 0; i < kTexImageListSize; i++)
        if (s_qv2_image_list[i] && !std::strcmp(s_qv2_image_list[i]->name.c_str(), imageName)) return i;
    return -1;
}

texQV2Image* texQV2Image::QV2Image(short index) {
    if (index < 0 || index >= kTexImageListSize) return nullptr;
    return s_qv2_image_list[index];
}

// Chains the mip levels one after another from textureBlock, the packing MipTBP1 expects, then the
// palette, and sends everything in one go.
void texQV2Image::SendImage(const texAlignedImage* image) {
    if (!image || !image->IsValid() || !IsValid()) return;
    const int bits = image->bitsPerPixel;
    u128* p = gUploadChain;
    u128* const limit = gUploadChain + kUploadChainQwords - 9;  // room for the palette and the end tag
    u32 block = textureBlock;
    const u8* src = image->pixels;
    for (int l = 0; l <= image->lastMipLevel; l++) {
        const u32 w = static_cast<u32>(image->width) >> l, h = static_cast<u32>(image->height) >> l;
        const u32 size = w * h * static_cast<u32>(bits) / 8;
        u32 stripH = h, strips = 1;
        // Halves the strip height until a strip fits one packet. A 512 by 512 level at 32 bits is
        // 65536 quadwords; two strips of 32768 are still one quadword too long, so it goes as four
        // strips of 128 lines.
        while (size / strips / 16 > kMaxGifImageQwc) {
            stripH /= 2;
            strips *= 2;
        }
        // Leaving here sends nothing, not even the levels already chained.
        if (stripH == 0) return;
        for (u32 s = 0; s < strips; s++) {
            if (p >= limit) sysStatus::Error("texQV2Image::SendImage-too many strips\n");
            const u32 stripSize = w * stripH * static_cast<u32>(bits) / 8;
            p = putTransfer(p, block, w / 64, format, w, stripH, stripSize / 16, src);
            // A block holds 64 texels at 24 bits, although only 192 bytes are sent for it; the
            // other formats fill 256 bytes per block.
            block += bits == 24 ? static_cast<u32>(ceilDiv(w * stripH, 64)) : static_cast<u32>(ceilDiv(stripSize, 256));
            src += stripSize;
        }
    }
    if (image->palette && (bits == 8 || bits == 4))
        p = putTransfer(p, paletteBlock, 1, TEX_PSMCT32, bits == 8 ? 16 : 8, bits == 8 ? 16 : 2,
                        image->paletteSize / 16, image->palette);
    p[0] = {texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    sendChainOnGif(gUploadChain);
}

// ---- GS register words ---------------------------------------------------------

u64 texQV2Image::Tex0(texMaterialFunction function, texContext) const {
    const bool indexed = format == TEX_PSMT8 || format == TEX_PSMT4;
    // The word is the same for both contexts; SetTextureEnv picks the context by register address.
    // The last field, CLD, makes the GS load the palette when TEX0 is written.
    return texgs::tex0(textureBlock, width / 64u, format, tw, th, 1, function, paletteBlock, 0, 0, 0, indexed ? 1 : 0);
}

// Caps the top mip level at lastMipLevel - 1 and at maxLevel, then drops one more if flag bit 0 is
// clear: 3, 6 and no flags give 2, then 1. With level 0 alone both filters become linear, as there
// are no levels to choose between.
u64 texQV2Image::Tex1(int maxLevel, int mmag, int mmin, u8 tex1Flags) const {
    int mxl = lastMipLevel - 1;
    if (maxLevel < mxl) mxl = maxLevel;
    if (mxl < 0) mxl = 0;
    if (!(tex1Flags & 1) && mxl > 0) mxl--;
    if (mxl == 0) mmag = mmin = 1;
    return (u64{static_cast<u32>(mxl) & 7} << 2) | (u64{static_cast<u32>(mmag) & 1} << 5) |
           (u64{static_cast<u32>(mmin) & 7} << 6) | (u64{0xFCF} << 32);
}

// Finds where levels 1 to 3 start, each taking a quarter of the blocks of the one before. A 256 by
// 256 image at 8 bits fills 256 blocks, so they start 256, 320 and 336 blocks after textureBlock,
// with buffer widths 2, 1 and 1.
u64 texQV2Image::MipTBP1() const {
    const u32 bits = static_cast<u32>(ImageDepthBits(format));
    u32 n = static_cast<u32>(width) * height * bits / 2048;
    u32 tbp = textureBlock, tbw = width / 64u;
    u64 out = 0;
    const int shift[3][2] = {{0, 14}, {20, 34}, {40, 54}};
    for (int k = 0; k < 3; k++) {
        tbp += n;
        tbw = tbw / 2 ? tbw / 2 : 1;
        n = n / 4 ? n / 4 : 1;
        out |= (u64{tbp & 0x3FFF} << shift[k][0]) | (u64{tbw & 0x3F} << shift[k][1]);
    }
    return out;
}

// Returns the quadwords written. The tag announces seven register writes, so adding one also
// changes the tag, the return value and the chain size and count in SetCurrImage.
int texQV2Image::SetTextureEnv(tData128* out, texContext context, const texMaterial* material) const {
    const u32 c = context == TEX_CONTEXT_2 ? 1 : 0;
    out[0] = {texgs::gifTag(7, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    out[1] = {MipTBP1(), texgs::kMiptbp1_1 + c};
    out[2] = {Tex1(material->maxLevel, material->mmag, material->mmin, material->flags), texgs::kTex1_1 + c};
    out[3] = {Tex0(material->function, context), texgs::kTex0_1 + c};
    out[4] = {material->clamp, texgs::kClamp_1 + c};
    out[5] = {material->alpha, texgs::kAlpha_1 + c};
    out[6] = {0, texgs::kPabe};
    out[7] = {0, texgs::kPabe};
    return 8;
}

void texQV2Image::SetCurrImage(const texMaterial* material, texContext context) const {
    alignas(16) static u128 chain[10];
    chain[0] = {texgs::dmaTag(texgs::kTagCnt, 8, 0), 0};
    SetTextureEnv(chain + 1, context, material);
    chain[9] = {texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    sendChainOnGif(chain);
}

// ---- development aids ------------------------------------------------------------

bool LoadTimFile(const char* fileName, TextureInfo* info) {
    // On success info->pixels belongs to the caller, who releases it with free. Failures before
    // the size fields are read leave info untouched.
    char path[300];
    std::snprintf(path, sizeof path, "host0:%s", fileName);
    const int fd = pltOpen(path, PLT_O_RDONLY);
    if (fd < 0) {
        Printf("tChar::LoadTextureFile - cannot open %s\n", fileName);
        return false;
    }
    const int size = pltLseek(fd, 0, PLT_SEEK_END);
    if (size <= 0) {
        Printf("tChar::LoadTextureFile - reading %s\n", fileName);
        pltClose(fd);
        return false;
    }
    pltLseek(fd, 0, PLT_SEEK_SET);
    u8* file = static_cast<u8*>(std::malloc(static_cast<size_t>(size)));
    const bool ok = file && pltRead(fd, file, size) == size;
    pltClose(fd);
    if (!ok) {
        Printf("tChar::LoadTextureFile - cannot read %s\n", fileName);
        std::free(file);
        return false;
    }
    auto rd16 = [&](int at) { return at + 2 <= size ? static_cast<u32>(file[at] | (file[at + 1] << 8)) : 0u; };
    auto rd32 = [&](int at) { return at + 4 <= size ? rd16(at) | (rd16(at + 2) << 16) : 0u; };
    bool good = false;
    if (rd16(0) != 16) Printf("tChar::LoadTextureFile - %s is not a tim file\n", fileName);
    else if ((rd32(4) & 7) != 1) Printf("tChar::LoadTextureFile - only handle 8-bit tim files\n");
    else if (!(rd32(4) & 8)) Printf("tChar::LoadTextureFile - clut must be present\n");
    else good = true;
    if (!good) {
        std::free(file);
        return false;
    }
    // Palette block from offset 8: size, x, y, width, height, then entries.
    const u32 clutBytes = rd32(8);
    const u32 clutEntries = rd16(16) * rd16(18);
    const int pixelBlock = 8 + static_cast<int>(clutBytes);
    const u32 w16 = rd16(pixelBlock + 8), h = rd16(pixelBlock + 10);
    // The TIM width counts 16-bit units, each holding two 8-bit pixels.
    const u32 w = w16 * 2;
    auto pow2 = [](u32 v, u32* log) {
        u32 p = 2, l = 1;
        while (p < v && l < 20) p <<= 1, l++;
        *log = l;
        return p;
    };
    info->width = pow2(w, &info->logWidth);
    info->height = pow2(h, &info->logHeight);
    // Texels beyond the source picture keep these zeros, so the padding is black with alpha 0.
    info->pixels = static_cast<u8*>(std::calloc(info->width * info->height, 4));
    if (!info->pixels) {
        Printf("tChar::LoadTextureFile - out of memory\n");
        std::free(file);
        return false;
    }
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            const int at = pixelBlock + 12 + static_cast<int>(y * w + x);
            if (at >= size) continue;
            const u32 index = file[at];
            const u32 c = index < clutEntries ? rd16(20 + static_cast<int>(index) * 2) : 0;
            u8* out = info->pixels + (y * info->width + x) * 4;
            out[0] = static_cast<u8>((c & 31) * 8);
            out[1] = static_cast<u8>(((c >> 5) & 31) * 8);
            out[2] = static_cast<u8>(((c >> 10) & 31) * 8);
            out[3] = (c & 0x7FFF) == 0 && (c & 0x8000) ? 0 : 128;
        }
    std::free(file);
    return true;
}

void SendTexture(u8* pixels, int width, int height, int block) {
    PltGsImage image;
    pltGsSetDefLoadImage(&image, block, width / 64, PLT_GS_PSMCT32, 0, 0, width, height);
    FlushCache(0);
    pltGsExecLoadImage(&image, pixels);
    // Waiting here lets the caller free or change the pixels as soon as this returns.
    pltGsSyncPath(0, 0);
}
