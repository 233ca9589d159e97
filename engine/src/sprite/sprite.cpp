// The sprite record and its four kinds: defaults, the GS block templates,
// texture binding and the animation of the textured kinds.
#include "sprite/sprite.h"

#include <cstring>
#include <initializer_list>

#include "sprite/spriteMan.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"

using namespace sprgs;

namespace {

// The quadword order is part of the format: the A+D tag, its register entries, then the primitive
// tag, which the VU code finds by stepping over as many entries as the first tag counts.
constexpr Sprite_s kNoRotTemplate = {{kAdTag1, kRegsAd}, {kAlphaBlend, kAddrAlpha1}, {kPrimNoRot, kRegsNoRot}};
constexpr Sprite_s kRotTemplate = {{kAdTag1, kRegsAd}, {kAlphaBlend, kAddrAlpha1}, {kPrimRot, kRegsRot}};
// The entry aimed at kAddrNop holds the place of TEX0_1; bindBlock gives it the real address, so
// an unbound sprite leaves that register alone.
constexpr SpriteTex_s texTemplate(u64 prim, u64 regs) {
    return {{kAdTag5, kRegsAd},         {0, kAddrTexflush},        {kAlphaBlend, kAddrAlpha1}, {0, kAddrNop},
            {kTex1Bilinear, kAddrTex1}, {kClampBoth, kAddrClamp1}, {prim, regs}};
}
constexpr SpriteTex_s kTexNoRotTemplate = texTemplate(kPrimTexNoRot, kRegsTexNoRot);
constexpr SpriteTex_s kTexRotTemplate = texTemplate(kPrimTexRot, kRegsTexRot);

void clearXyzLast(SprQword& q, u32 last) { q.hi = (q.hi & 0xFFFFFFFFull) | (u64{last} << 32); }

void putFloats(SprQword& q, f32 a, f32 b, f32 c, f32 d) {
    const f32 v[4] = {a, b, c, d};
    std::memcpy(&q, v, 16);
}
void putWords(SprQword& q, u32 a, u32 b, u32 c, u32 d) {
    const u32 v[4] = {a, b, c, d};
    std::memcpy(&q, v, 16);
}

// The textured template bound to `image`; an animation step rewrites only
// the TEX0_1 entry.
void bindBlock(SpriteTex_s* gif, const SpriteTex_s& tmpl, texQV2Image2* image, bool writeTemplate) {
    // Writing the template also resets blending and shading, so sprSetAlphaRegister and SetShade
    // have to follow Init. An animation step passes false and keeps both.
    if (writeTemplate) {
        *gif = tmpl;
        gif->prim.lo |= kPrimTme;
    }
    gif->tex0 = {sprTex0(image), kAddrTex0};
}

// The texture of frame `n` from the owning manager, when it names a loaded,
// filled entry.
texQV2Image2* frameTexture(const SpriteAnim& anim) {
    return anim.manager ? anim.manager->Texture(anim.currentFrame) : nullptr;
}

}  // namespace

void sprSetAlphaRegister(Sprite* s, u64 value) {
    s->alpha1 = value;
    // The block pointer belongs to each derived class, so kind must match the object's real class
    // for the casts to hold. The value is kept in alpha1 even when no block is attached.
    switch (s->kind) {
    case SPRITE_NOROT:
        if (Sprite_s* g = static_cast<Sprite_NoRot*>(s)->gif) g->alpha1.lo = value;
        break;
    case SPRITE_ROT:
        if (Sprite_s* g = static_cast<Sprite_Rot*>(s)->gif) g->alpha1.lo = value;
        break;
    case SPRITE_TEXNOROT:
        if (SpriteTex_s* g = static_cast<Sprite_TexNoRot*>(s)->gif) g->alpha1.lo = value;
        break;
    case SPRITE_TEXROT:
        if (SpriteTex_s* g = static_cast<Sprite_TexRot*>(s)->gif) g->alpha1.lo = value;
        break;
    default: break;
    }
}

u64 sprTex0(const texQV2Image2* image) {
    // The buffer width counts units of 64 pixels: a 256 wide image passes 4.
    return texgs::tex0(image->textureBlock, image->width / 64u, static_cast<u32>(image->format), image->tw, image->th, 1,
                       0, image->paletteBlock, 0, 0, 0, 1);
}

float sprClockSeconds(const sysClock* clock) {
    if (!clock || !clock->running) return 0.0f;
    // The total counts 2^24 units a second: 33554432 gives 2.0.
    return static_cast<float>(clock->total) / 16777216.0f;
}

bool sprAdvanceAnimation(SpriteAnim& a, float now) {
    // A duration of 0 would divide by zero: such a sprite does not step.
    if (a.frameDuration == 0.0f) return false;
    // Only whole frames count. With a duration of 0.1 and 0.25 elapsed, steps is 2 and the
    // leftover 0.05 is dropped when lastFrameTime moves to now. With no whole frame due,
    // lastFrameTime stays, so short calls add up.
    const u16 steps = static_cast<u16>(static_cast<s32>((now - a.lastFrameTime) / a.frameDuration));
    if (steps == 0) return false;
    a.lastFrameTime = now;
    const int first = a.firstFrame, end = a.firstFrame + a.frameCount;
    int current = a.currentFrame;
    switch (a.animMode) {
    case SPRITE_ANIM_PINGPONG:
        current += steps;
        if (current > end) {
            // Reflects the overshoot at the end: with first 1 and count 4, end is 5; frame 4 plus
            // 3 steps is 7, which comes back as 3, and the mode flips.
            current = end - (current - end);
            a.animMode = SPRITE_ANIM_PONG;
        }
        break;
    case SPRITE_ANIM_PONG:
        current -= steps;
        if (current < first) {
            current = first + (first - current);
            a.animMode = SPRITE_ANIM_PINGPONG;
        }
        break;
    default:
        current += steps;
        if (current >= end) current = first + (current - end);
        break;
    }
    a.currentFrame = static_cast<u16>(current);
    return true;
}

// ---- Sprite ------------------------------------------------------------------------------

void Sprite::setDefaults() {
    position = Point4d(0, 0, 0, 1);
    std::memset(colour, 0, sizeof colour);
    width = height = 256.0f;
    scale = 1.0f;
    lifetime = 0;
    culled = 1;
    user = 0;
    // Derived constructors set their own kind; calling this later on a live sprite clears it, and
    // sprSetAlphaRegister then only stores the value.
    kind = 0;
    pass = 0;
    value = 8;
    flags = SPRITE_FLAG_HIDDEN;
    levelScope = 0;
    alpha1 = 0;
    test1 = 0;
    zero = 0;
    fontImage = nullptr;
    std::memset(reserved, 0, sizeof reserved);
}

// ---- Sprite_NoRot --------------------------------------------------------------------------

Sprite_NoRot::Sprite_NoRot() : gif(nullptr), vtx(nullptr) { kind = SPRITE_NOROT; }
Sprite_NoRot::~Sprite_NoRot() {
    kind = 0;
    gif = nullptr;
    vtx = nullptr;
}

void Sprite_NoRot::Init() {
    // The caller attaches gif and vtx first. Without gif nothing is written; without vtx only the
    // register block is.
    if (!gif) return;
    *gif = kNoRotTemplate;
    if (!vtx) return;
    clearXyzLast(vtx->xyz1, 0);
    clearXyzLast(vtx->xyz2, 0);
}

void Sprite_NoRot::SetShade(unsigned shade) {
    // 8 is the shade that the rotated kinds turn into kPrimIip; here it is reported and the block
    // stays as it was.
    if (shade == 8) sysStatus::Error("QV2 Sprites are ALWAYS flat shaded!\n");
}

// ---- Sprite_Rot --------------------------------------------------------------------------

Sprite_Rot::Sprite_Rot() : gif(nullptr), vtx(nullptr), vtx2(nullptr), angles(0, 0, 0) { kind = SPRITE_ROT; }
Sprite_Rot::~Sprite_Rot() {
    kind = 0;
    gif = nullptr;
    vtx = vtx2 = nullptr;
}

void Sprite_Rot::Init() {
    if (!gif) return;
    *gif = kRotTemplate;
    for (SprVertex4_s* v : {vtx, vtx2}) {
        if (!v) continue;
        clearXyzLast(v->xyz1, 0);
        clearXyzLast(v->xyz2, 0);
    }
}

void Sprite_Rot::SetShade(unsigned shade) {
    if (!gif) return;
    if (shade == 8)
        gif->prim.lo |= kPrimIip;
    else
        gif->prim.lo &= ~u64{kPrimIip};
}

// ---- Sprite_TexNoRot -----------------------------------------------------------------------

Sprite_TexNoRot::Sprite_TexNoRot() : gif(nullptr), vtx(nullptr), anim{} { kind = SPRITE_TEXNOROT; }
Sprite_TexNoRot::~Sprite_TexNoRot() {
    // Gives back the reference that bind took.
    if (anim.texture) anim.texture->UnreferenceSafe();
    anim.texture = nullptr;
    kind = 0;
    gif = nullptr;
    vtx = nullptr;
}

void Sprite_TexNoRot::Init() {
    if (!gif) return;
    *gif = kTexNoRotTemplate;
    if (!vtx) return;
    clearXyzLast(vtx->xyz1, 0);
    clearXyzLast(vtx->xyz2, 0);
}

void Sprite_TexNoRot::bind(texQV2Image2* image, bool writeTemplate) {
    bindBlock(gif, kTexNoRotTemplate, image, writeTemplate);
    putWords(vtx->uv1, 0, 0, 0, 0);
    // Texel coordinates carry four fractional bits: a 64 wide image ends at 1024. They depend on
    // the image, so each bind rewrites them.
    putWords(vtx->uv2, static_cast<u32>(image->width) * 16u, static_cast<u32>(image->height) * 16u, 0, 0);
    anim.texture = image;
    image->Reference();
}

void Sprite_TexNoRot::Init(texQV2Image2* image) {
    if (!image || !gif || !vtx) return;
    bind(image, true);
}

void Sprite_TexNoRot::Update(tRenderEnv*, sysClock* clock) {
    // The frame counter moves even if the new frame has no texture; the old picture then stays up
    // until a frame with one comes along.
    if (!sprAdvanceAnimation(anim, sprClockSeconds(clock))) return;
    texQV2Image2* next = frameTexture(anim);
    if (!next || !gif || !vtx) return;
    if (anim.texture) anim.texture->UnreferenceSafe();
    bind(next, false);
}

void Sprite_TexNoRot::EnableTexture() {
    if (gif) gif->prim.lo |= kPrimTme;
}
void Sprite_TexNoRot::DisableTexture() {
    // Widening to u64 before the inversion keeps the upper half of the tag: an unsigned 32-bit
    // mask would clear it. TEX0_1 is untouched, so EnableTexture brings the same image back.
    if (gif) gif->prim.lo &= ~u64{kPrimTme};
}

// ---- Sprite_TexRot -----------------------------------------------------------------------

Sprite_TexRot::Sprite_TexRot() : gif(nullptr), vtx(nullptr), vtx2(nullptr), angles(0, 0, 0), anim{} {
    kind = SPRITE_TEXROT;
}
Sprite_TexRot::~Sprite_TexRot() {
    if (anim.texture) anim.texture->UnreferenceSafe();
    anim.texture = nullptr;
    kind = 0;
    gif = nullptr;
    vtx = vtx2 = nullptr;
}

void Sprite_TexRot::Init() {
    if (!gif) return;
    *gif = kTexRotTemplate;
    if (vtx) {
        // Starting values in the corner order of sprite_TexRot, which overwrites S, T and Q with
        // perspective ones.
        putFloats(vtx->uv1, 0, 0, 1, 0);
        putFloats(vtx->uv2, 1, 0, 1, 0);
        // The first two corners carry kAdc so that they load the strip without drawing; otherwise
        // a triangle would join this sprite to the one before it in a shared GIF block.
        clearXyzLast(vtx->xyz1, kAdc);
        clearXyzLast(vtx->xyz2, kAdc);
    }
    if (vtx2) {
        putFloats(vtx2->uv1, 0, 1, 1, 0);
        putFloats(vtx2->uv2, 1, 1, 1, 0);
        clearXyzLast(vtx2->xyz1, 0);
        clearXyzLast(vtx2->xyz2, 0);
    }
}

// No coordinates are written here, unlike Sprite_TexNoRot::bind: S and T run from 0 to 1 whatever
// the image size.
void Sprite_TexRot::bind(texQV2Image2* image, bool writeTemplate) {
    bindBlock(gif, kTexRotTemplate, image, writeTemplate);
    anim.texture = image;
    image->Reference();
}

void Sprite_TexRot::Init(texQV2Image2* image) {
    if (!image || !gif || !vtx || !vtx2) return;
    bind(image, true);
}

void Sprite_TexRot::Update(tRenderEnv*, sysClock* clock) {
    if (!sprAdvanceAnimation(anim, sprClockSeconds(clock))) return;
    texQV2Image2* next = frameTexture(anim);
    if (!next || !gif || !vtx) return;
    if (anim.texture) anim.texture->UnreferenceSafe();
    bind(next, false);
}

void Sprite_TexRot::SetShade(unsigned shade) {
    if (!gif) return;
    if (shade == 8)
        gif->prim.lo |= kPrimIip;
    else
        gif->prim.lo &= ~u64{kPrimIip};
}
void Sprite_TexRot::EnableTexture() {
    if (gif) gif->prim.lo |= kPrimTme;
}
void Sprite_TexRot::DisableTexture() {
    if (gif) gif->prim.lo &= ~u64{kPrimTme};
}
