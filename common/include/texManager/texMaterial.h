// A material: a GS-resident image with the texture state it is drawn with
// (filters, mip levels, clamp, alpha blend, context), and the texture
// environment packet ready for a VIF1 chain.
#pragma once
#include "plt/types.h"
#include "texManager/texQV2Image.h"

class texMaterial {
public:
    tData128* packet;  // header quadword (VIF DIRECT 8) and the 8 quadwords of the environment
    char name[32];
    texQV2Image* image;
    texMaterialFunction function;
    u16 maxLevel, mmag, mmin, unused;
    texContext context;
    u64 clamp;
    u64 alpha;
    u8 flags;  // bit 0: use every mip level

    enum : u64 { kAlphaBlend = 0x44, kAlphaBlendFix128 = 0x8000000044ull };
    enum : u32 { kPacketHeader = 0x50000008 };

    texMaterial();
    texMaterial(texQV2Image* image, texContext context);
    texMaterial(texQV2Image* image, texContext context, texMaterialFunction function, unsigned maxLevel,
                unsigned mmag, unsigned mmin, u64 clamp, u64 alpha);
    texMaterial(const texMaterial& other);
    texMaterial& operator=(const texMaterial&) = delete;
    ~texMaterial();

    void Copy(const texMaterial& other);
    void Set(texQV2Image* image, texContext context, u64 clamp, texMaterialFunction function, bool mipmap);
    void Set(texQV2Image* image, texContext context, texMaterialFunction function, bool mipmap);
    int SetMaterialDMA(tData128* out, texContext context) const;
    void SetCurrMaterial(texContext context) const;

private:
    void setImage(texQV2Image* newImage);
    void buildPacket();
};
