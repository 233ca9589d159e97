// The sprite manager: fixed pools of the four sprite kinds, fixed tables of
// their GS blocks, the sprite texture table, and the one VIF1 chain per frame
// that uploads the sprite microprogram, the camera and every visible sprite.
#pragma once
#include "plt/types.h"
#include "sprite/sprite.h"
#include "tSystem/memList.h"

class SpriteEd;
class texAlignedImage;
class texQV2Image2;
class tRenderEnv;
class sysClock;

struct spriteFogInfo {
    float nearDist;  // not used by the sprites
    float farDist;   // sprites beyond it are culled
    u8 enable;
};

// One table of equal blocks: pointers 0 .. count - 1 are in use.
struct SprBlockTable {
    u8* area;
    void** blocks;
    u16* reverse;   // block number -> position in `blocks`
    u16 count;
    u16 capacity;
    u32 blockSize;

    void* Take() { return blocks[count++]; }
    bool InUse(const void* block) const;
};

// The kind's pools and tables.
enum eSprPool : s32 { SPR_POOL_NOROT = 0, SPR_POOL_TEXNOROT, SPR_POOL_SCREEN, SPR_POOL_ROT, SPR_POOL_TEXROT, SPR_POOL_COUNT };
enum eSprTable : s32 {
    SPR_TABLE_GIF = 0,       // 2 x 3 qw: NoRot and Rot GIF blocks
    SPR_TABLE_TEXGIF,        // 768 x 7 qw: TexNoRot and TexRot GIF blocks
    SPR_TABLE_VTX,           // 2 x 4 qw: NoRot and Rot vertex blocks
    SPR_TABLE_TEXROTVTX,     // 768 x 6 qw: TexRot vertex blocks (two a sprite)
    SPR_TABLE_TEXVTX,        // 768 x 6 qw: TexNoRot vertex blocks
    SPR_TABLE_SCREENGIF,     // 762 x 7 qw
    SPR_TABLE_SCREENVTX,     // 762 x 6 qw
    SPR_TABLE_COUNT
};

enum : u32 {
    kSprPoolNoRot = 2,
    kSprPoolTexNoRot = 768,
    kSprPoolScreen = 762,
    kSprPoolRot = 2,
    kSprPoolTexRot = 768,
    kSprDmaBufferSize = 0x18000,
    kSprDmaBufferLimit = 98303,
    kSprVuModule = 0x2001,
};

class SpriteManager {
public:
    // TEST_1 tracking of the frame's chain.
    u64* lastTest;
    u8 forceTest;
    u8 needDefaultTest;
    u8 needOwnTest;
    u8 lastTestOwn;
    texQV2Image2** textures;
    tRenderEnv* renderEnv;
    u16 textureCapacity;
    u16 texturesLoaded;
    memListBuffer pools[SPR_POOL_COUNT];
    SprBlockTable tables[SPR_TABLE_COUNT];
    u8 paused;
    u8 drawingAllowed;
    s32 fontUploadAddress;
    s32 fontSecond;
    u8 warningLatch;
    // Pixels a screen sprite spans per unit of its half size, over two: the
    // camera's scales that the screen entry multiplies by (x 1.0; y 0.5 on a
    // field display, height / 448 on a frame display). Text advances use them
    // so that the next glyph starts where the last one's quad ends.
    float pixelScaleX;
    float pixelScaleY;

    static spriteFogInfo fogInfo;
    static s32 nextSector;

    SpriteManager();
    ~SpriteManager();

    void Init(tRenderEnv* env);
    void Load(SpriteEd* store);
    bool LoadSpriteTexture(const char* name);
    bool LoadTempSpriteTexture(const char* name, texQV2Image2* image);

    Sprite_NoRot* DrawSprite(Sprite* tmpl);
    Sprite_TexNoRot* DrawSprite(eSpriteTextures texture, Sprite* tmpl, u8 flags);
    Sprite_Rot* DrawRotSprite(Sprite* tmpl, xyzAngle* angles);
    Sprite_TexRot* DrawRotSprite(eSpriteTextures texture, Sprite* tmpl, xyzAngle* angles);
    Sprite* CreateSprite(u32 id);

    void KillSprite(Sprite* sprite);
    void KillAllSprites();
    void ReleaseBuffers();

    void Update(tRenderEnv* env, sysClock* clock);
    void Draw() { drawingAllowed = 1; }
    void ApplyPausedTime(float seconds);
    static void setFog(const spriteFogInfo& info) { fogInfo = info; }
    void SetupFontImage(int address, int second) {
        fontUploadAddress = address;
        fontSecond = second;
    }

    // The texture of sprite texture number n (1-based), null when none.
    texQV2Image2* Texture(u32 n) const { return n >= 1 && n <= texturesLoaded ? textures[n - 1] : nullptr; }
    void FreeBlock(eSprTable table, void* block);
    // The pool a record lies in (SPR_POOL_COUNT: none of them).
    eSprPool PoolOf(const Sprite* sprite) const;

    static void StartSpriteDraw();
    static void EndSpriteDraw();

    // The chain builders (Update's steps).
    void SendMatrixVU(tRenderEnv* env, unsigned char* buffer);
    bool NoRotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool TexNoRotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool TexNoRotNPerspLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool TexNoRotScreenLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool RotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool TexRotLoop(u32 count, u8 pass, bool& drawn, sysClock* clock);
    bool AddTestRegisterTex(SpriteTex_s* block, u32& address, u32& room, u64 test);
    bool CopyGifPacketTex(SpriteTex_s* block, u32& address, u32& room);
    bool SendFontTexture(const texAlignedImage* image);

    // The frame's chain (for tests and the queue).
    static u8* DmaBuffer();
    static u32 DmaBytes();

private:
    u8* poolBase[SPR_POOL_COUNT];  // first record of each pool

    template <class K>
    K* create(eSprPool pool);
    bool textureLoop(u32 count, u8 pass, bool& drawn, sysClock* clock, int mode);
    bool decideTest(const Sprite* s);
};

bool sprCompareGifPackets(void* a, void* b);
