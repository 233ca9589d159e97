// The engine's second generation of texture images: an aligned image read
// straight into the system temp buffer, and a GS-resident image placed with
// the page-aware texture allocator.
#pragma once
#include "plt/types.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texQV2Image.h"

class texAlignedImage2 : public texAlignedImage {
public:
    // Reads a ".at" file into the system temp buffer (locked by the caller).
    explicit texAlignedImage2(const char* file);
    // The parse step over a file already in the locked temp buffer.
    texAlignedImage2(const char* file, const u8* buffer, u32 size);
    ~texAlignedImage2();

    static void StartUsingSystemTempBuffer();
    static void StopUsingSystemTempBuffer();

private:
    void attach(const u8* buffer, u32 size);
};

class texQV2Image2 : public texQV2Image {
public:
    texQV2Image2(texAlignedImage* image, bool pageAligned);
    // A texture that already lies in GS memory: nothing is allocated or sent.
    texQV2Image2(const char* name, texImageDepth format, u16 width, u16 height, u16 textureBlock, u16 paletteBlock,
                 u8 lastMipLevel, bool notOwned);
    ~texQV2Image2() override;

    void Unreference();
    // Drops one reference; at 0 the image is destroyed in place (for images
    // placed in arena memory).
    void UnreferenceSafe();

    static int PrintAllocatedTextures();
};
