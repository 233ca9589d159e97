/*
 * Holds a texture image, its mip levels and its optional palette in DMA memory, and gives access
 * to single pixels and palette entries. File and memory images pass through texCheckAtImage before
 * copyFrom copies header, pixels and palette; a refused image is logged and leaves the object
 * without data from it. Images made from a size get their arrays directly. The pixel methods work
 * on the largest level and do no bounds check, so callers must keep x and y inside the image.
 */
#include "texManager/texAlignedImage.h"

#include <cstdlib>
#include <cstring>

#include "plt/kernel.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "texManager/texFile.h"

// A shared scratch buffer for loading. It is used when it is set and large enough; otherwise the
// file constructor allocates its own for the one load.
void* texAlignedImage::fileLoadTempBuffer = nullptr;
u32 texAlignedImage::fileLoadTempBufferSize = 0;

namespace {

// The arrays are sent by DMA where they lie, so they come from the
// platform's DMA memory, never from wherever the C heap puts a block.
u8* allocAligned(u32 size) {
    // Zero bytes gives null, which is how an image without a palette ends up with a null palette
    // pointer.
    if (!size) return nullptr;
    u8* p = static_cast<u8*>(pltDmaAlloc(size));
    // Error ends the run, which is why callers use the result without testing it.
    if (!p) sysStatus::Error("texAlignedImage - out of memory allocating %u bytes\n", size);
    return p;
}

}  // namespace

// The header's counts come from the file, so they are checked against the
// file's size before anything is read through them.
const char* texCheckAtImage(const void* bytes, u32 size) {
    // Tested before the header size, so that a short model file still gets the more helpful
    // reason. Null as the result means the image is good; the reasons are literals and must not be
    // freed.
    if (bytes && size >= 4 && std::memcmp(bytes, "FORM", 4) == 0) return "an IFF file (a model or level file), not an image";
    if (!bytes || size < kTexAtHeaderSize) return "shorter than its header";
    texAtHeader h;
    std::memcpy(&h, bytes, sizeof h);
    const int bpp = h.bitsPerPixel;
    if (bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return "unsupported bits per pixel";
    if (h.width < 1 || h.width > 2048 || h.height < 1 || h.height > 2048) return "bad width or height";
    if (h.lastMipLevel < 0 || h.lastMipLevel > 11) return "bad mip level count";
    // Added in 64 bits because the sum could wrap in 32: 0xFFFFFFF0 + 0x20 would become 0x10 and
    // pass. The subtraction cannot go below zero after the header size test above.
    if (static_cast<u64>(h.pixelSize) + h.paletteSize > size - kTexAtHeaderSize)
        return "pixel or palette size past the end of the file";
    // Sums the bytes of every level: 64 by 64 at 8 bits with last level 2 needs 4096 + 1024 + 256
    // = 5376. A level whose width or height has shifted down to 0 adds nothing.
    u64 need = 0;
    for (int l = 0; l <= h.lastMipLevel; l++)
        need += static_cast<u64>(h.width >> l) * static_cast<u64>(h.height >> l) * static_cast<u64>(bpp) / 8;
    if (h.pixelSize < need) return "pixel size smaller than the image";
    // A palette entry takes 4 bytes, so 256 entries need 1024 and 16 need 64.
    if (bpp == 8 && h.paletteSize < 1024) return "8-bit image without its 256-entry palette";
    if (bpp == 4 && h.paletteSize < 64) return "4-bit image without its 16-entry palette";
    if ((h.pixelSize & 15) && h.paletteSize) return "palette not on a 16-byte boundary";
    return nullptr;
}

const char* texAtFileFault(const char* file) {
    const int size = texFileGetSize(file);
    if (size < 0) return "missing";
    if (size == 0) return "empty";
    u8* bytes = static_cast<u8*>(std::malloc(static_cast<u32>(size)));
    if (!bytes) return "too large to read";
    const int got = texFileLoad(file, bytes, static_cast<u32>(size));
    // Checks only the bytes actually read, and gives null for a file that can be used.
    const char* why = got < 0 ? "unreadable" : texCheckAtImage(bytes, static_cast<u32>(got));
    std::free(bytes);
    return why;
}

void texAlignedImage::takeHeader(const texAtHeader& h) {
    std::memcpy(name, h.name, sizeof name);
    // The file's name may fill the whole field without a terminator.
    name[sizeof name - 1] = 0;
    width = h.width;
    height = h.height;
    bitsPerPixel = h.bitsPerPixel;
    lastMipLevel = h.lastMipLevel;
    pixelSize = h.pixelSize;
    paletteSize = h.paletteSize;
}

void texAlignedImage::copyFrom(const u8* bytes, u32 size, const char* what) {
    // Returns before a field is changed, so a refused image stays as the constructor left it.
    // Meant for a fresh object, because the array pointers are overwritten without being freed.
    if (const char* why = texCheckAtImage(bytes, size)) {
        Printf("texAlignedImage - %s refused: %s\n", what, why);
        return;
    }
    texAtHeader h;
    std::memcpy(&h, bytes, sizeof h);
    takeHeader(h);
    pixels = allocAligned(pixelSize);
    std::memcpy(pixels, bytes + kTexAtHeaderSize, pixelSize);
    if (paletteSize) {
        palette = allocAligned(paletteSize);
        std::memcpy(palette, bytes + kTexAtHeaderSize + pixelSize, paletteSize);
    }
}

texAlignedImage::texAlignedImage(const char* file) : texAlignedImage() {
    // The file name stays as the image's name if loading fails; a good header replaces it.
    std::strncpy(name, file ? file : "", sizeof name - 1);
    const int size = file ? texFileGetSize(file) : -1;
    if (size < 0) {
        Printf("texAlignedImage - cannot open %s\n", file ? file : "(null)");
        return;
    }
    u8* buffer = static_cast<u8*>(fileLoadTempBuffer);
    const bool own = !buffer || static_cast<u32>(size) > fileLoadTempBufferSize;
    if (own) buffer = static_cast<u8*>(std::malloc(static_cast<u32>(size) + 16));
    const int got = texFileLoad(file, buffer, static_cast<u32>(size));
    // A failed read, or a buffer that could not be allocated, is passed on as size 0, which the
    // check refuses as shorter than its header.
    copyFrom(buffer, got < 0 ? 0 : static_cast<u32>(got), file);
    if (own) std::free(buffer);
}

// The bytes are copied, so the caller keeps ownership of them.
texAlignedImage::texAlignedImage(const void* bytes, u32 size) : texAlignedImage() {
    copyFrom(static_cast<const u8*>(bytes), size, "image");
}

texAlignedImage::texAlignedImage(const char* imageName, int w, int h, int bits, int levels) : texAlignedImage() {
    Name(imageName);
    width = w;
    height = h;
    bitsPerPixel = bits;
    lastMipLevel = levels;
    const u32 base = static_cast<u32>(w * h * bits / 8);
    pixelSize = base;
    // Each level has a quarter of the bytes of the one before: 64 by 64 at 8 bits with 2 levels
    // gives 4096 + 1024 + 256 = 5376.
    for (int l = 1; l <= levels; l++) pixelSize += base >> (2 * l);
    // Four bytes for each of the 2^bits entries: 1024 at 8 bits, 64 at 4 bits, and none from 16
    // bits up.
    paletteSize = bits < 16 ? 4u << bits : 0;
    pixels = allocAligned(pixelSize);
    palette = allocAligned(paletteSize);
}

texAlignedImage::~texAlignedImage() {
    pltDmaFree(pixels);
    pltDmaFree(palette);
    pixels = palette = nullptr;
}

void texAlignedImage::Name(const char* newName) {
    std::memset(name, 0, sizeof name);
    if (newName) std::strncpy(name, newName, sizeof name - 1);
}

void texAlignedImage::SetPixel(int x, int y, u8 r, u8 g, u8 b, u8 a) {
    if (bitsPerPixel == 16) {
        // Keeps the top five bits of each colour, with red lowest, and one bit for alpha: (255,
        // 128, 0, 255) becomes 0x821F. GetPixel reads that back as (248, 128, 0, 255), so the lost
        // low bits stay zero.
        const u16 v = static_cast<u16>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) | (a ? 0x8000 : 0));
        std::memcpy(pixels + pixelOffset(x, y), &v, 2);
    } else if (bitsPerPixel == 32) {
        u8* p = pixels + pixelOffset(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    } else {
        Printf("Invalid pixel format\n");
    }
}

void texAlignedImage::GetPixel(int x, int y, u8& r, u8& g, u8& b, u8& a) const {
    // Indexed images go through the palette. If the index has no entry there, the four outputs
    // keep the values the caller gave them.
    if (bitsPerPixel == 8 || bitsPerPixel == 4) {
        u8 index;
        GetPixel(x, y, index);
        GetClutEntry(index, r, g, b, a);
    } else if (bitsPerPixel == 16) {
        u16 v;
        std::memcpy(&v, pixels + pixelOffset(x, y), 2);
        r = static_cast<u8>((v & 31) << 3);
        g = static_cast<u8>(((v >> 5) & 31) << 3);
        b = static_cast<u8>(((v >> 10) & 31) << 3);
        a = (v & 0x8000) ? 255 : 0;
    } else if (bitsPerPixel == 32) {
        const u8* p = pixels + pixelOffset(x, y);
        r = p[0], g = p[1], b = p[2], a = p[3];
    } else {
        Printf("Invalid depth\n");
    }
}

void texAlignedImage::SetPixel(int x, int y, u8 index) {
    if (bitsPerPixel == 8) {
        pixels[y * width + x] = index;
    } else if (bitsPerPixel == 4) {
        // Two pixels share a byte, the even x in the high half and the odd x in the low half. The
        // other half is kept: in row 0, x = 5 changes only the low half of byte 2.
        u8& byte = pixels[(y * width + x) / 2];
        byte = (x & 1) ? static_cast<u8>((byte & 0xF0) | (index & 15)) : static_cast<u8>((byte & 0x0F) | (index << 4));
    } else {
        Printf("Invalid pixel format\n");
    }
}

void texAlignedImage::GetPixel(int x, int y, u8& index) const {
    if (bitsPerPixel == 8) {
        index = pixels[y * width + x];
    } else if (bitsPerPixel == 4) {
        const u8 byte = pixels[(y * width + x) / 2];
        index = (x & 1) ? (byte & 15) : (byte >> 4);
    } else {
        Printf("Invalid pixel format\n");
    }
}

void texAlignedImage::SetClutEntry(int index, u8 r, u8 g, u8 b, u8 a) {
    // An index outside the palette is ignored: with 64 bytes, only 0 to 15 are accepted.
    if (!palette || index < 0 || static_cast<u32>(index) >= paletteSize / 4) return;
    u8* p = palette + index * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

void texAlignedImage::GetClutEntry(int index, u8& r, u8& g, u8& b, u8& a) const {
    if (!palette || index < 0 || static_cast<u32>(index) >= paletteSize / 4) return;
    const u8* p = palette + index * 4;
    r = p[0], g = p[1], b = p[2], a = p[3];
}

// Compares the sum of squared differences, with alpha weighing as much as a colour. On a tie the
// lower index wins, since only a smaller distance replaces the best. Without a palette the result
// is 0, which is also a valid index.
int texAlignedImage::FindClosestPaletteEntry(u8 r, u8 g, u8 b, u8 a) const {
    if (!palette) return 0;
    int best = 0;
    // -1 marks that nothing has been compared yet, so the first entry is always taken.
    long bestDistance = -1;
    for (u32 i = 0; i < paletteSize / 4; i++) {
        const u8* p = palette + i * 4;
        auto sq = [](int d) { return static_cast<long>(d) * d; };
        const long d = sq(p[0] - r) + sq(p[1] - g) + sq(p[2] - b) + sq(p[3] - a);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}
