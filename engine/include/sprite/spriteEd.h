// The sprite and particle definition store: the texture lists, the sprite
// templates of the four kinds, the particle-system definitions and their
// sprite ids, read from the description, data and sprite-set files, written
// back by the editor and instantiated by id.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "sprite/sprite.h"
#include "vecmath.h"

class ParticleManager;
class ParticleSystem;

// The records are the file's bytes: their layouts are pinned below (GCC lays
// out these derived records as plain structures).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
class SpriteManager;

// Type 2: a textured, unrotated template.
class alignas(16) EdSprite : public Sprite {
public:
    u32 texture;  // sprite texture number, 0 none
    u32 unused;
    u64 animMode;       // low byte: 0 none, 1 loop, 2 ping-pong
    u64 frameCount;     // low 16 bits
    u64 frameDuration;  // x 0.1 s
    u16 firstFrame;
    u16 previewed;  // the editor preview has animated it
    u32 reserved2[3];

    EdSprite();
};
static_assert(sizeof(EdSprite) == 224 && offsetof(EdSprite, texture) == 176 && offsetof(EdSprite, animMode) == 184 &&
              offsetof(EdSprite, frameDuration) == 200 && offsetof(EdSprite, firstFrame) == 208);

// Type 3: an untextured, rotated template.
class alignas(16) EdSpriteR : public Sprite {
public:
    xyzAngle angles;
    u32 reserved2[5];

    EdSpriteR();
};
static_assert(sizeof(EdSpriteR) == 208 && offsetof(EdSpriteR, angles) == 176);

// Type 4: a textured, rotated template.
class alignas(16) EdSpriteRTX : public Sprite {
public:
    xyzAngle angles;
    u32 texture;
    u64 animMode;
    u64 frameCount;
    u64 frameDuration;
    u16 firstFrame;
    u16 previewed;
    u32 reserved2[5];

    EdSpriteRTX();
};
static_assert(sizeof(EdSpriteRTX) == 240 && offsetof(EdSpriteRTX, texture) == 188 &&
              offsetof(EdSpriteRTX, animMode) == 192 && offsetof(EdSpriteRTX, firstFrame) == 216);

// A particle-system definition as the data files store it (272 bytes from
// version 3 on, the first 144 before).
struct EdSystem {
    u32 type;  // 1 generic, 4 leaf
    u16 id;
    u16 unused0;
    u32 flags;
    u32 unused1;
    Point4d position;  // the editor preview's
    Vector3d velocity;
    Vector3d positionVariance;
    Vector3d velocityVariance;
    Vector3d gravity;
    Vector3d gravityVariance;
    float particleWakeVariance;
    float particleLife;
    float particleLifeVariance;
    float wakeTime;
    float sleepTime;
    float wakeTimeVariance;
    float sleepTimeVariance;
    u32 idRun;  // run time: the length of its id run (16 in version-0 files, else 64)
    ParticleSystem* system;  // run time: the last system made from it
    s32 repeatCount;
    u32 idStart;  // run time: its first sprite id in the id list
    u16 particleCount;
    u16 word138;  // 1, unused
    u32 unused3;
    u8 fadeInOut;     // leaf: bytes 144..147 the random frequency
    u8 noFadeOverLife;
    u8 alphaTable;
    u8 noReverse;
    float fadeInEnd;     // leaf: frequency variance
    float fadeOutStart;  // leaf: drift time
    float maxAlpha;      // 0: the system's default
    u8 reserved[112];

    EdSystem();
    ~EdSystem();
};
static_assert(sizeof(EdSystem) == 272 && offsetof(EdSystem, position) == 16 && offsetof(EdSystem, velocity) == 32 &&
              offsetof(EdSystem, gravity) == 68 && offsetof(EdSystem, particleWakeVariance) == 92 &&
              offsetof(EdSystem, sleepTime) == 108 && offsetof(EdSystem, sleepTimeVariance) == 116 &&
              offsetof(EdSystem, system) == 124 && offsetof(EdSystem, repeatCount) == 128 &&
              offsetof(EdSystem, idStart) == 132 && offsetof(EdSystem, particleCount) == 136 &&
              offsetof(EdSystem, fadeInOut) == 144 && offsetof(EdSystem, maxAlpha) == 156);

#pragma GCC diagnostic pop

// The export's selection: a definition range, every non-level sprite, and
// textures written first.
struct SpriteEdSubsetSpecifier {
    int firstId;
    int lastId;
    bool allGlobalSprites;
    int extraTextureCount;
    const char* const* extraTextures;
};

class SpriteEd;

// The working state of a subset export.
class SpriteSubset {
public:
    s32 textureNumber[101];
    s32 spriteId[200];
    s32 nextTexture;
    s32 nextId[4];
    u32 texturesWritten;
    u32 spritesWritten[4];
    SpriteEd* store;

    explicit SpriteSubset(SpriteEd* s) : store(s) { Reset(); }
    void Reset();
    void AddTexture(const char* name);
    void AddTextureNumber(u32 n);
    void AddSprite(u32 id);
    // Numbers the textures still unnumbered (after the extra ones) and the
    // sprites in ascending order.
    void Number();
};

class SpriteEd {
public:
    enum {
        kMaxGlobalTextures = 255,
        kMaxLocalTextures = 100,
        kTextureNameSize = 64,
        kSpritesPerType = 50,
        kMaxSystems = 64,
        // The ids systems are looked up by: the global effects' from 0, the
        // level objects' 1000 to 1999 (the editor's ranges).
        kMaxSystemId = 1999,
        kMaxIds = 4096,
        kIdsPerSystem = 64,
        kIdsPerSystemV0 = 16,
        kFontNameSize = 256,
    };

    u8* loadBuffer;
    u32 loadSize;
    u32 globalTextureCount;
    char (*globalTextures)[kTextureNameSize];  // entry 0 "NONE"
    u32 localTextureCount;
    char localTextures[kMaxLocalTextures + 1][kTextureNameSize];
    u32 spriteCount[4];
    Sprite sprites1[kSpritesPerType];
    EdSprite sprites2[kSpritesPerType];
    EdSpriteR sprites3[kSpritesPerType];
    EdSpriteRTX sprites4[kSpritesPerType];
    u32 systemCount;
    EdSystem definitions[kMaxSystems];
    u32 idCount;
    u16 ids[kMaxIds];
    u32 editorWords[4];  // editorWords[0]: the preview has made its systems
    u32 currentSpriteId;
    char fontName[kFontNameSize];
    u32 editorValues[3];  // 50, 1000, 1999
    char prefix[kTextureNameSize];  // a sprite set's directory and "/" while its files are parsed
    char loadName[kTextureNameSize * 2];  // the file in the load buffer, for errors

    SpriteEd();

    // Reads the description file (global textures, font name); false when
    // it is missing or empty.
    bool init(const char* descriptionFile);
    // Forgets the load buffer and every local count.
    void resetLocalData();
    // Reads a whole data file into a new load buffer (level memory); false
    // without a file system.
    bool load(const char* file);
    // Parses the load buffer into the local lists.
    void ParseLoadedData();
    // Parses a data file's bytes (what ParseLoadedData does on the load buffer);
    // `file` names it in errors.
    void ParseData(const u8* data, u32 size, const char* file = "");
    bool loadSpriteSet(const char* directory, const char* file);
    // A whole file in a new level-memory buffer, null when missing or empty.
    u8* LoadFile(const char* file, u32* size = nullptr);

    // Index of the local texture of that name (ignoring case), 0 when none.
    int FindTextureByName(const char* name) const;
    const char* TextureName(u32 n) const { return localTextures[n]; }
    int GetSpriteTexture(int id) const;
    EdSystem* FindSystemByID(int id);
    // The record of a sprite id (null outside the loaded count).
    Sprite* SpriteRecord(u32 id);

    ParticleSystem* CreateParticleSystem(EdSystem* def, ParticleManager* pm, const Point4d& at);
    ParticleSystem* CreateParticleSystemByID(ParticleManager* pm, int id, const Point4d& at);
    ParticleSystem* CreateParticleSystem(ParticleManager* pm, int index, const Point4d& at);
    void DestroyParticleSystem(ParticleSystem* system, ParticleManager* pm);

    static u32 ParseGlobalTextureFile(char (*list)[kTextureNameSize], const char* text, u32 size, u8 allocate,
                                      char (**out)[kTextureNameSize]);

    // Writing back (host files only).
    bool save(const char* file);
    bool saveSubset(const SpriteEdSubsetSpecifier& spec, const char* file);
    void DrawSprites(SpriteManager* sm, ParticleManager* pm);

    // The serialised forms that save and saveSubset write.
    void Serialise(u8* out, u32* size) const;
    u32 SerialisedSize() const;
};

// The 22 textures every global export writes first.
extern const char* const kSpriteEdGlobalTextures[22];
