/*
 * Keeps the settings for drawing with one texture and a prebuilt packet made from them.
 * Constructors, Copy and Set store the settings, then call setImage and buildPacket in that order,
 * because the packet is filled in by the image. A change to a setting does not reach the packet
 * until it is rebuilt.
 */
#include "texManager/texMaterial.h"

#include <cstdlib>
#include <cstring>

texMaterial::texMaterial()
    : packet(nullptr), name{}, image(nullptr), function(TEX_MODULATE), maxLevel(4), mmag(1), mmin(5), unused(0),
      context(TEX_CONTEXT_1), clamp(0), alpha(kAlphaBlend), flags(0) {}

texMaterial::texMaterial(texQV2Image* img, texContext ctx) : texMaterial() {
    context = ctx;
    alpha = kAlphaBlendFix128;
    setImage(img);
    buildPacket();
}

texMaterial::texMaterial(texQV2Image* img, texContext ctx, texMaterialFunction fn, unsigned level, unsigned mag,
                         unsigned min, u64 clampValue, u64 alphaValue)
    : texMaterial() {
    context = ctx;
    function = fn;
    maxLevel = static_cast<u16>(level);
    mmag = static_cast<u16>(mag);
    mmin = static_cast<u16>(min);
    clamp = clampValue;
    alpha = alphaValue;
    setImage(img);
    buildPacket();
}

texMaterial::texMaterial(const texMaterial& other) : texMaterial() { Copy(other); }

texMaterial::~texMaterial() {
    setImage(nullptr);
    std::free(packet);
    packet = nullptr;
}

void texMaterial::Copy(const texMaterial& other) {
    // Copying onto itself is a no-op. The packet is rebuilt, not shared, since each material frees
    // its own.
    if (&other == this) return;
    std::memcpy(name, other.name, sizeof name);
    maxLevel = other.maxLevel;
    mmag = other.mmag;
    mmin = other.mmin;
    unused = other.unused;
    context = other.context;
    function = other.function;
    clamp = other.clamp;
    alpha = other.alpha;
    flags = other.flags;
    setImage(other.image);
    buildPacket();
}

void texMaterial::Set(texQV2Image* img, texContext ctx, u64 clampValue, texMaterialFunction fn, bool mipmap) {
    clamp = clampValue;
    Set(img, ctx, fn, mipmap);
}

void texMaterial::Set(texQV2Image* img, texContext ctx, texMaterialFunction fn, bool mipmap) {
    // Without mipmap, the filters and the flag bit keep their earlier values.
    if (mipmap) {
        mmin = 3;
        mmag = 0;
        flags |= 1;
    }
    context = ctx;
    function = fn;
    setImage(img);
    buildPacket();
}

void texMaterial::setImage(texQV2Image* newImage) {
    // The new image is referenced before the old one is released, so setting the same image again
    // cannot drop its last reference in between.
    if (newImage) newImage->Reference();
    if (image) image->Unreference();
    image = newImage;
}

void texMaterial::buildPacket() {
    std::free(packet);
    packet = static_cast<tData128*>(std::aligned_alloc(16, 9 * sizeof(tData128)));
    // One header quadword, then eight that the image fills in, or zeros without an image.
    packet[0] = {0, u64{kPacketHeader} << 32};
    if (image) image->SetTextureEnv(packet + 1, context, this);
    else std::memset(packet + 1, 0, 8 * sizeof(tData128));
}

// Uses the given context, not the stored one; without an image it writes nothing and returns 0.
int texMaterial::SetMaterialDMA(tData128* out, texContext ctx) const {
    if (!image) return 0;
    return image->SetTextureEnv(out, ctx, this);
}

void texMaterial::SetCurrMaterial(texContext ctx) const {
    if (image) image->SetCurrImage(this, ctx);
}
