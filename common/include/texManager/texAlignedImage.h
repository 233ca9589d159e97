// A texture file (".at") in main memory: a 96-byte header, the pixels of all
// mip levels and an optional palette, each on a 16-byte boundary so that DMA
// can send them as they are.
#pragma once
#include <cstddef>
#include "plt/types.h"

// The file's header as it lies at the start of a ".at" file.
struct texAtHeader {
    char name[64];
    s32 width;
    s32 height;
    s32 bitsPerPixel;   // 4, 8, 16, 24 or 32
    s32 lastMipLevel;   // 0: no mip levels
    u32 pixelSize;      // bytes, all levels
    u32 paletteSize;    // bytes: 0, 64 (4-bit) or 1024 (8-bit)
    u32 pixelAddress;   // unused in the file
    u32 paletteAddress; // unused in the file
};
static_assert(sizeof(texAtHeader) == 96 && offsetof(texAtHeader, width) == 64 &&
              offsetof(texAtHeader, pixelSize) == 80 && offsetof(texAtHeader, paletteSize) == 84);

enum : u32 { kTexAtHeaderSize = 96 };

// Checks a ".at" image held in `size` bytes: the header's sizes, depth and
// palette must describe pixels and a palette that lie inside the bytes.
// Returns null when it is sound, else the reason (for a message).
const char* texCheckAtImage(const void* bytes, u32 size);
// Why the ".at" file is refused ("missing", "empty" or texCheckAtImage's
// reason), read again through the file interface for the message of a load
// that failed; null when it is sound.
const char* texAtFileFault(const char* file);

class texAlignedImage {
public:
    char name[64];
    s32 width;
    s32 height;
    s32 bitsPerPixel;
    s32 lastMipLevel;
    u32 pixelSize;
    u32 paletteSize;
    u8* pixels;
    u8* palette;

    // The caller's load buffer (null: one is allocated per load).
    static void* fileLoadTempBuffer;
    static u32 fileLoadTempBufferSize;

    // Reads a ".at" file through the file interface and copies it.
    explicit texAlignedImage(const char* file);
    // Copies an image from a ".at" file's bytes already in memory.
    texAlignedImage(const void* bytes, u32 size);
    // An empty image (contents undefined).
    texAlignedImage(const char* name, int width, int height, int bitsPerPixel, int lastMipLevel);
    ~texAlignedImage();
    texAlignedImage(const texAlignedImage&) = delete;
    texAlignedImage& operator=(const texAlignedImage&) = delete;

    void Name(const char* newName);
    // Whether the image holds pixels (a refused file leaves it empty).
    bool IsValid() const { return pixels != nullptr; }

    void SetPixel(int x, int y, u8 r, u8 g, u8 b, u8 a);
    void GetPixel(int x, int y, u8& r, u8& g, u8& b, u8& a) const;
    void SetPixel(int x, int y, u8 index);
    void GetPixel(int x, int y, u8& index) const;
    void SetClutEntry(int index, u8 r, u8 g, u8 b, u8 a);
    void GetClutEntry(int index, u8& r, u8& g, u8& b, u8& a) const;
    int FindClosestPaletteEntry(u8 r, u8 g, u8 b, u8 a) const;

protected:
    // For texAlignedImage2, which points into a buffer it does not own.
    texAlignedImage() : name{}, width(0), height(0), bitsPerPixel(0), lastMipLevel(0), pixelSize(0),
                        paletteSize(0), pixels(nullptr), palette(nullptr) {}
    // Copies the header fields (not the pointers).
    void takeHeader(const texAtHeader& h);
    void copyFrom(const u8* bytes, u32 size, const char* what);
    // Byte offset of pixel (x, y) of level 0 and, for 4-bit images, whether
    // it is the low nibble.
    u32 pixelOffset(int x, int y) const { return static_cast<u32>((y * width + x) * bitsPerPixel / 8); }
};
static_assert(offsetof(texAlignedImage, width) == 64 && offsetof(texAlignedImage, pixels) == 88 &&
              sizeof(texAlignedImage) == 96);
