// A reference-counted texture resident in GS memory: the blocks it takes,
// its upload from an aligned image, a table of 512 registered images, and
// the GS register words (TEX0, TEX1, MIPTBP1) drawers put in their packets.
#pragma once
#include "mmUtils/StaticString.h"
#include "plt/types.h"
#include "texManager/texVramManager.h"

class texAlignedImage;
class texMaterial;

enum texMaterialFunction : s32 { TEX_MODULATE = 0, TEX_DECAL = 1, TEX_HIGHLIGHT = 2, TEX_HIGHLIGHT2 = 3 };
enum texContext : s32 { TEX_CONTEXT_1 = 0, TEX_CONTEXT_2 = 1 };

typedef u128 tData128;

enum : s32 { kTexImageListSize = 512 };
enum : u16 { kTexNoBlock = 0xFFFF };

// The GS format of a ".at" image's bits per pixel.
texImageDepth texFormatFromBpp(int bitsPerPixel);

class texQV2Image {
public:
    StaticString<16> name;
    texImageDepth format;
    u16 refCount;
    u16 width, height;
    u16 textureBlock;  // kTexNoBlock: none
    u16 paletteBlock;
    u8 tw, th;         // log2 of width and height
    u8 lastMipLevel;
    u8 flags;          // bit 0 not owned; bits 1, 2 skip the width, height check when freed

    enum : u8 { kNotOwned = 1, kSkipWidthCheck = 2, kSkipHeightCheck = 4 };

    static texQV2Image* s_qv2_image_list[kTexImageListSize];
    static int s_image_count;

    // Blocks of -1 are allocated ("Can't Allocate Texture" when that fails).
    texQV2Image(texAlignedImage* image, int textureBlock, int paletteBlock);
    virtual ~texQV2Image();
    texQV2Image(const texQV2Image&) = delete;
    texQV2Image& operator=(const texQV2Image&) = delete;

    void Reference() { refCount++; }
    // Drops one reference; at 0 the image is destroyed and freed.
    void Unreference();
    // Whether the image has its GS memory (a failed allocation leaves it
    // without; it is then never uploaded and must not be drawn).
    bool IsValid() const;

    void SendImage(const texAlignedImage* image);
    void ResendImage(const texAlignedImage* image) { SendImage(image); }

    static int Find(const char* name);
    static texQV2Image* QV2Image(short index);
    static void AddToList(texQV2Image* image);

    u64 Tex0(texMaterialFunction function, texContext context) const;
    u64 Tex1(int maxLevel, int mmag, int mmin, u8 flags) const;
    u64 MipTBP1() const;
    int SetTextureEnv(tData128* out, texContext context, const texMaterial* material) const;
    void SetCurrImage(const texMaterial* material, texContext context) const;

protected:
    texQV2Image() = default;
    // Name, size, log2 sizes, mip levels and format of an aligned image;
    // `roundHeightUp` is the first generation's TH.
    void describe(const texAlignedImage* image, bool roundHeightUp);
    void removeFromList();
};

int ImageDepthBits(texImageDepth depth);  // 32, 24, 16, 8 or 4 (8 for another)

// The development loader's result.
struct TextureInfo {
    u32 width, height;
    u32 logWidth, logHeight;
    u8* pixels;  // width x height RGBA
};
// A development aid: loads an 8-bit TIM file from the host as RGBA.
bool LoadTimFile(const char* name, TextureInfo* info);
void SendTexture(u8* pixels, int width, int height, int block);
