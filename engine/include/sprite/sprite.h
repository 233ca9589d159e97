// The sprite record, its four kinds and the GS packet blocks each kind
// carries. The sprite manager hands the blocks out of its tables; the sprite
// microprogram fills in the XYZF2 quadwords of the vertex blocks.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "tSystem/memList.h"
#include "vecmath.h"

class texAlignedImage;
class texQV2Image2;
class tRenderEnv;
class sysClock;
class SpriteManager;

// Sprite texture numbers: 1-based entries of the manager's texture table, 0 none.
typedef u32 eSpriteTextures;

// ---- GS words of the blocks -------------------------------------------------------------

namespace sprgs {

// The A+D tag of a block: NLOOP 1 or 5, REGS A+D.
enum : u64 {
    kAdTag1 = 0x1000000000000001ull,
    kAdTag5 = 0x1000000000000005ull,
    kRegsAd = 0xE,
};
// The primitive tags (NLOOP 1, EOP, PRE, PACKED).
enum : u64 {
    kPrimNoRot = 0x4023400000008001ull,        // SPRITE, ABE; RGBAQ, XYZF2 twice
    kPrimRot = 0x8022400000008001ull,          // TRISTRIP, ABE; (RGBAQ, XYZF2) four times
    kPrimTexNoRot = 0x60A3400000008001ull,     // SPRITE, ABE, FST
    kPrimTexNoRotTme = 0x60AB400000008001ull,  // with TME
    kPrimTexRot = 0xC022400000008001ull,       // TRISTRIP, ABE; (ST, RGBAQ, XYZF2) four times
    kPrimTexRotTme = 0xC02A400000008001ull,    // with TME
};
enum : u64 {
    kRegsNoRot = 0x4141,       // RGBAQ, XYZF2, RGBAQ, XYZF2
    kRegsRot = 0x41414141,
    kRegsTexNoRot = 0x413413,  // UV, RGBAQ, XYZF2 twice
    kRegsTexRot = 0x412412412412,
};
// PRIM bits inside the primitive tag (PRIM starts at bit 47).
enum : u64 {
    kPrimIip = 1ull << (47 + 3),
    kPrimTme = 1ull << (47 + 4),
};
// Register values and addresses of the A+D entries.
enum : u64 {
    kAlphaBlend = 0x44,   // (Cs - Cd) x As + Cd
    kTex1Bilinear = 0x60,
    kClampBoth = 5,
    kTestDefault = 0x517DB,  // alpha GEQUAL 0x7D, FB_ONLY on failure; depth GEQUAL
    kAddrTexflush = 0x3F,
    kAddrAlpha1 = 0x42,
    kAddrTex0 = 0x06,
    kAddrNop = 0x7F,
    kAddrTex1 = 0x14,
    kAddrClamp1 = 0x08,
    kAddrTest1 = 0x47,
};
// Last word of an XYZF2 quadword that only places a vertex.
enum : u32 { kAdc = 0x8000 };

}  // namespace sprgs

// One quadword as the blocks hold it.
struct SprQword {
    u64 lo, hi;
};
static_assert(sizeof(SprQword) == 16);

// GIF block of the untextured kinds: A+D tag, ALPHA_1, primitive tag.
struct alignas(16) Sprite_s {
    SprQword adTag;
    SprQword alpha1;
    SprQword prim;
};
static_assert(sizeof(Sprite_s) == 48);

// GIF block of the textured kinds: A+D tag, TEXFLUSH, ALPHA_1, TEX0_1,
// TEX1_1, CLAMP_1, primitive tag.
struct alignas(16) SpriteTex_s {
    SprQword adTag;
    SprQword texflush;
    SprQword alpha1;
    SprQword tex0;
    SprQword tex1;
    SprQword clamp1;
    SprQword prim;
};
static_assert(sizeof(SpriteTex_s) == 112 && offsetof(SpriteTex_s, tex0) == 48 && offsetof(SpriteTex_s, prim) == 96);

// Vertex block of Sprite_NoRot and each half of Sprite_Rot: (RGBAQ, XYZF2) twice.
struct alignas(16) SprVertex4_s {
    SprQword rgba1, xyz1, rgba2, xyz2;
};
static_assert(sizeof(SprVertex4_s) == 64);

// Vertex block of Sprite_TexNoRot and each half of Sprite_TexRot:
// (UV or ST, RGBAQ, XYZF2) twice.
struct alignas(16) SprVertex6_s {
    SprQword uv1, rgba1, xyz1, uv2, rgba2, xyz2;
};
static_assert(sizeof(SprVertex6_s) == 96);

// ---- the record -------------------------------------------------------------------------

struct SprColour {
    s32 r, g, b, a;
};
static_assert(sizeof(SprColour) == 16);

enum eSpriteKind : s32 { SPRITE_NOROT = 1, SPRITE_TEXNOROT = 2, SPRITE_ROT = 3, SPRITE_TEXROT = 4 };

enum : u8 {
    SPRITE_FLAG_NONPERSP = 1,
    SPRITE_FLAG_SCREEN = 2,
    SPRITE_FLAG_SCREENALIGNED = 4,
    SPRITE_FLAG_HIDDEN = 8,
};

class alignas(16) Sprite {
public:
    memNode link;             // pool link
    Point4d position;         // w 1.0, or a depth bias as a signed integer
    SprColour colour[4];      // 0..255, alpha 0..128
    float width, height;
    float scale;
    s32 lifetime;             // 0 this frame only, -1 persistent
    s32 culled;
    u32 user;
    s32 kind;
    u8 pass;
    u8 value;                 // kept for the definition files
    u8 flags;
    u8 levelScope;
    u64 alpha1;
    u64 test1;                // 0: the default TEST_1
    u64 zero;
    texAlignedImage* fontImage;
    u32 reserved[5];

    Sprite() { setDefaults(); }
    ~Sprite() {}
    // The defaults of a fresh sprite; the pool link is not touched.
    void setDefaults();
};
static_assert(sizeof(Sprite) == 176);
static_assert(offsetof(Sprite, position) == 16 && offsetof(Sprite, colour) == 32 && offsetof(Sprite, width) == 96 &&
              offsetof(Sprite, lifetime) == 108 && offsetof(Sprite, kind) == 120 && offsetof(Sprite, pass) == 124 &&
              offsetof(Sprite, flags) == 126 && offsetof(Sprite, alpha1) == 128 && offsetof(Sprite, test1) == 136 &&
              offsetof(Sprite, fontImage) == 152);

// Animation of the textured kinds.
enum eSpriteAnim : u8 { SPRITE_ANIM_NONE = 0, SPRITE_ANIM_LOOP = 1, SPRITE_ANIM_PINGPONG = 2, SPRITE_ANIM_PONG = 3 };

struct SpriteAnim {
    texQV2Image2* texture;
    SpriteManager* manager;
    float frameDuration;
    float lastFrameTime;
    u16 firstFrame;
    u16 currentFrame;
    u16 frameCount;
    u8 animMode;
};

class Sprite_NoRot : public Sprite {
public:
    Sprite_s* gif;
    SprVertex4_s* vtx;

    Sprite_NoRot();
    ~Sprite_NoRot();
    void Init();
    void Update(tRenderEnv*, sysClock*) {}
    void Draw() {}
    void SetShade(unsigned shade);
};

class Sprite_TexNoRot : public Sprite {
public:
    SpriteTex_s* gif;
    SprVertex6_s* vtx;
    SpriteAnim anim;

    Sprite_TexNoRot();
    ~Sprite_TexNoRot();
    void Init();
    void Init(texQV2Image2* image);
    void Update(tRenderEnv* env, sysClock* clock);
    void Draw() {}
    void EnableTexture();
    void DisableTexture();
    // Binds `image` (one reference added) with its UV size; with
    // `writeTemplate` the textured template is written first.
    void bind(texQV2Image2* image, bool writeTemplate);
};

class Sprite_Rot : public Sprite {
public:
    Sprite_s* gif;
    SprVertex4_s* vtx;
    SprVertex4_s* vtx2;
    xyzAngle angles;

    Sprite_Rot();
    ~Sprite_Rot();
    void Init();
    void Update(tRenderEnv*, sysClock*) {}
    void Draw() {}
    void SetShade(unsigned shade);
};

class Sprite_TexRot : public Sprite {
public:
    SpriteTex_s* gif;
    SprVertex6_s* vtx;
    SprVertex6_s* vtx2;
    xyzAngle angles;
    SpriteAnim anim;

    Sprite_TexRot();
    ~Sprite_TexRot();
    void Init();
    void Init(texQV2Image2* image);
    void Update(tRenderEnv* env, sysClock* clock);
    void Draw() {}
    void SetShade(unsigned shade);
    void EnableTexture();
    void DisableTexture();
    void bind(texQV2Image2* image, bool writeTemplate);
};

// TEX0 of a GS-resident sprite texture: modulate, alpha from the texture,
// palette loaded.
u64 sprTex0(const texQV2Image2* image);

// One animation step of a textured sprite: the frame shown after `now`
// seconds. Returns true when the current frame changed.
bool sprAdvanceAnimation(SpriteAnim& anim, float now);
// The clock's elapsed seconds (0 when it is stopped).
float sprClockSeconds(const sysClock* clock);
// The blend register value (ALPHA_1) of a sprite, into the record and into
// the ALPHA_1 entry of its GIF block, which is what is sent.
void sprSetAlphaRegister(Sprite* s, u64 value);
