// One level geometry file (FORM ENY0) held in level memory and used in
// place: the grid of cells naming polysets, the strip packets with their
// materials, the texture sets, lights, collision and trigger data, and the
// animation chunks. Offsets stored in the file become addresses at load;
// every one is checked against the file first.
#pragma once
#include <cstddef>
#include "env/envFogChanger.h"
#include "env/envMotion.h"
#include "env/envYDraw.h"
#include "env/envServices.h"
#include "env/envTextureLoader.h"
#include "plt/types.h"
#include "vecmath.h"

// ---- file records ------------------------------------------------------------

struct envYPolysetInfo1 {
    u16 stripCount;
    u16 plainStripCount;  // filled at load
    u32 firstStrip;       // file offset of the first strip record, an address after load
};
static_assert(sizeof(envYPolysetInfo1) == 8);

enum : u8 {
    kStripBitsLayers = 0x07,
    kStripBitsRadiusExtents = 0x20,
    kStripBitsCollide1 = 0x40,
    kStripBitsCollide2 = 0x80,
};

struct envYPolysetStripInfo1 {
    f32 centre[3];
    f32 radius;
    u32 strip;          // file offset of the strip packet, an address after load
    u8 bits;
    u8 textureSet;
    u16 unused;
    f32 extentY;        // half extents, filled at load
    u16 extentX256;
    u16 extentZ256;
};
static_assert(sizeof(envYPolysetStripInfo1) == 32 && offsetof(envYPolysetStripInfo1, strip) == 16 &&
              offsetof(envYPolysetStripInfo1, extentY) == 24 && offsetof(envYPolysetStripInfo1, extentZ256) == 30);

// Strip flags (byte 5 of a strip packet).
enum : u8 {
    kStripTextured = 0x01,
    kStripSpecial = 0x02,
    kStripCollision = 0x04,
    kStripTransparent = 0x08,
    kStripCard = 0x10,
    kStripScroll = 0x20,
};

// Special strip kinds.
enum : u8 {
    kStripKindReflection = 6,
    kStripKindLayerSwitch = 64,
    kStripKindLayerEnd = 65,
    kStripKindBlendShape = 'B',
    kStripKindMovingObject = 'C',
};

// The head of a strip packet; the rest is laid out by its flags.
struct envYPolysetStrip {
    u16 material;
    u16 size;          // 16-byte units counted from offset 8
    u8 collisionTag;
    u8 flags;
    u8 vertexCount;
    u8 kind;
};
static_assert(sizeof(envYPolysetStrip) == 8);

struct envYGridInfo {
    f32 origin[4];
    s32 count[4];
    f32 size[4];
};
static_assert(sizeof(envYGridInfo) == 48);

struct envYCellVisibility {
    u16 first;
    u16 count;
};
struct envYCellEntry {
    u8 x, y, z, pad;
};
static_assert(sizeof(envYCellVisibility) == 4 && sizeof(envYCellEntry) == 4);

struct envYMaterial1 {
    u32 size;
    u8 unknown4[16];
    u32 textureCount;
    u32 unknown24;
    u8 surface;
    u8 flags;        // bit 0: texture in the 8H area
    u16 unknown30;
    u128 head;       // the GS register packet: head, then A+D pairs
};
static_assert(sizeof(envYMaterial1) == 48 && offsetof(envYMaterial1, textureCount) == 20 &&
              offsetof(envYMaterial1, surface) == 28 && offsetof(envYMaterial1, head) == 32);

struct envYTexture3Header {
    u16 numSets;
    u16 pad2;
    u16 totalBlocks;
    u16 pad6;
    u32 pad8;
};
static_assert(sizeof(envYTexture3Header) == 12);

struct envYAnimatedMaterial {
    u16 file;
    u16 texture;
    u32 startBlock;
    u32 header;        // address of the texture header in the .atx file, filled at load
    u16 textureSet;
    u16 flags;         // bit 0: absolute start block
    u128 chain[9];     // upload chain; BITBLTBUF at record offset 48, image address at 132
};
static_assert(sizeof(envYAnimatedMaterial) == 160 && offsetof(envYAnimatedMaterial, chain) == 16);

struct envYAtxFrame {
    u32 image;        // file offset of the frame's image data, an address after load
    u8 rest[20];
};
static_assert(sizeof(envYAtxFrame) == 24);

struct envYAtxTextureHeader {
    char id[4];
    u32 size;
    u16 frameCount;
    u16 frameDuration;  // 1/60 s
    u16 time256;        // time into the current frame, 1/256 s
    s16 frame;
    u8 unknown16[12];
    u8 playMode;        // 0 loop, 1 back and forth
    u8 flags;           // bit 0 playing backwards
    u16 unknown30;
    // envYAtxFrame frames[frameCount];
};
static_assert(sizeof(envYAtxTextureHeader) == 32 && offsetof(envYAtxTextureHeader, playMode) == 28);

struct envYMaterialScrollData {
    u16 materialId;
    u8 behaviour;
    u8 pad;
    f32 u;       // speed per 1/60 s, or amplitude (behaviour 2)
    f32 v;       // speed per 1/60 s, or frequency (behaviour 2)
    f32 phase;
    alignas(16) f32 send[4];  // u offset, v offset, two more words
};
static_assert(sizeof(envYMaterialScrollData) == 32 && offsetof(envYMaterialScrollData, send) == 16);

struct envYMovingWaterInfo {
    f32 restHeight;
    f32 amplitude;
    f32 period;
    f32 wavelength;
    u32 flags;
    u8 unused[44];
};
static_assert(sizeof(envYMovingWaterInfo) == 64);

struct envYTransformInfo {
    f32 pivot[3];
    f32 rates[3];
    u32 flags;
    u8 unused[28];
};
static_assert(sizeof(envYTransformInfo) == 56);

// Default light block: an ambient colour and three lights, each a colour and a direction.
struct envYLight0 {
    u8 bytes[64];
};

// A model's layer information: the two squared layer distances and a mask.
struct envYLodInfo {
    f32 layerDistance[2];
    u32 mask;
};

// What sets off a moving object: the point that hit it and the strip record
// that was hit (the record right after the object's callout).
struct envYTriggerMOMessageData {
    f32 x, y, z;
    u32 pad;
    envYPolysetStripInfo1* record;
};

// A strip held back for a later pass and the category of its cell.
struct envYHeldStrip {
    envYPolysetStrip* strip;
    u8 category;
};

struct envYTransparentBucket {
    s32 count;
    envYHeldStrip entries[72];
};

struct envYModelInfo {
    const char* fileName;
};

// ---- the model -------------------------------------------------------------------

class envYModel {
public:
    enum {
        kMaxStripVertices = 64,
        kMaxTextureFiles = 8,
        kMaxTransforms = 32,
        kMaxUploads = 61,
        kMaxChunkSize = 0xA00000,
        kGsTex0_1 = 6,
        kGsTex1_1 = 20,
        kGsBitbltbuf = 0x50,
        kVuMaterialAddress = 229,
        kScrollUnpack = 0x6C01C1AC,
    };

    // the loaded image
    u8* image;
    u32 imageSize;
    char fileName[128];
    char directory[128];  // the file's directory and its name without extension
    char baseName[64];
    bool sky;
    bool alwaysVisible;

    // geometry
    s32 geometryVersion;
    envYPolysetInfo1* polysets;
    s32 numPolysets;
    envYPolysetStripInfo1* stripRecords;  // the whole strip table (GEO1) or built tables (GEO0)
    s32 numStripRecords;
    envYGridInfo* gridInfo;
    s32* cells;
    envYCellVisibility* visibility;
    s32 numVisibilityEntries;
    envYCellEntry* visibilityEntries;

    // materials
    s32 materialVersion;  // 2 after MAT2, 255 without
    s32 numMaterials;
    u8* materialData;
    envYMaterial1** materials;

    // lights, collision, triggers
    envYLight0 light0;
    u8* lightData;
    s32 lightVersion;
    u8* collideData;
    u32 collideSize;
    s32 collideVersion;
    u8* triggerData;
    u32 triggerSize;
    s32 triggerVersion;

    // animation chunks
    envYMaterialScrollData* scrolls;
    s32 numScrolls;
    envYAnimatedMaterial* animated;
    s32 numAnimated;
    s32 numAtxFiles;
    u8* atxImage;
    u32 atxSize;
    u8* transformData;
    s32 numTransformRecords;
    s32 transformCount;
    envYMovingWaterInfo* movingWater;
    s32 numMovingWater;
    bool hasMovingWaterChunk;
    u32* blendShapes;  // addresses of the blend-shape records
    s32 numBlendShapes;
    s32 numMovingStrips;  // foliage strips for the strip motion manager
    f32 modelTime;

    // textures
    envImageSlot images[kMaxTextureFiles];
    s32 numImages;
    s32 set0BaseBlock;
    envYTexture3Header* tex3;
    char tex3Directory[32];
    char tex3BaseName[16];
    s32 activeSet;
    u8* loaderBuffer;
    u32 loaderBufferSize;
    envTextureLoader loader;
    s32 baseBlock8H;
    u128 uploadTags[kMaxUploads + 1];
    s32 numUploads;

    const envYFogInfo* fogInfo;

    envYModel();
    ~envYModel();

    void LoadGeometry(const char* fileName);
    // The parse of a file already in level memory (16-byte aligned), used in place.
    void ParseGeometry(u8* image, u32 size, const char* fileName);
    void Load(envYModelInfo* info, bool sky);

    void SetSky(bool on) { sky = on; }
    void SetAlwaysVisible(bool on) { alwaysVisible = on; }
    void SetFogInfo(const envYFogInfo* fog) { fogInfo = fog; }

    // accessors
    envYGridInfo* GetGridInfo() { return gridInfo; }
    u8* GetCollideData() { return collideData; }
    s32 GetCollideDataVersion() const { return collideVersion; }
    u8* GetTriggerData() { return triggerData; }
    s32 GetTriggerDataVersion() const { return triggerVersion; }
    u8* GetLightData() { return lightData; }
    s32 GetLightDataVersion() const { return lightVersion; }
    envYLight0* GetLight0Data() { return &light0; }
    envYCellVisibility* GetVisibilityArray() { return visibility; }
    envYCellEntry* GetVisibilityDataArray() { return visibilityEntries; }
    envYTexture3Header* GetTexture3Header() { return tex3; }
    envYMaterial1* FindMaterialQuick(int index) const;
    envYPolysetStrip* GetStrip(const envYPolysetStripInfo1* record) const {
        return reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(record->strip));
    }
    envYPolysetStripInfo1* GetFirstStrip(const envYPolysetInfo1* polyset) const {
        return reinterpret_cast<envYPolysetStripInfo1*>(static_cast<uintptr_t>(polyset->firstStrip));
    }
    static f32* GetVertices(envYPolysetStrip* strip);
    static u8* GetRgba(envYPolysetStrip* strip);
    static f32* GetSt(envYPolysetStrip* strip);
    static u8* GetTextureRefTag(envYPolysetStrip* strip);
    static u8* GetCardExtraData(envYPolysetStrip* strip);
    static f32* GetMovingStripExtraData(envYPolysetStrip* strip);
    void GridToWorld(int x, int y, int z, Point4d* out) const;
    void WorldToGrid(const Point4d& p, int* x, int* y, int* z, bool clamp) const;
    bool IsCellHidden(int first, int count, int x, int y, int z) const;

    // textures and materials
    void ResolveTextureReferences();
    void ResolveTextureReferences2();
    void ResolveAnimatedMaterials(const char* directory, const char* baseName);
    void ParseAtxFile(u8* image, u32 size);
    void LoadTextureSet(int set, bool wait);
    int GetNumTextureSets() const { return tex3 ? tex3->numSets : 0; }
    int GetActiveTextureSet() const { return activeSet; }
    void UpdateScrollingMaterials();
    void UpdateAnimatedMaterials();
    static bool UpdateAnimatedMaterial(envYAtxTextureHeader* header, f32 dt);
    static void AdjustTextureEnvironment(u128* packet, int count);
    static void SendTexture(int width, int height, int format, int gsAddress, const u8* data);
    envYTexture3Data* GetTextureSet(int set) const;

    // per frame (envYAnimate.cpp)
    envMotionManager motion;
    Matrix objectToWorld;
    bool hasObjectToWorld;
    void Update();
    envMotionManager* GetMotionManager() { return &motion; }
    void UpdateTransforms();
    void UpdateMovingWater();
    void UpdateBlendShapes();
    void UpdateBlendShape(envYPolysetStripInfo1* record);
    void UpdateBlendShapeLighting(envYPolysetStripInfo1* record, const u8* blendShape, int current, int next, f32 t);
    void UpdateMovingObject(envYPolysetStripInfo1* record);
    int GetMovingWaterHeight(int record, Point4d* point) const;
    void GetMovingWaterInfo(int i, envYMovingWaterInfo* out) const;
    void SetMovingWaterInfo(int i, const envYMovingWaterInfo* in);
    void TriggerMovingObject(const envYTriggerMOMessageData* data);
    void GetLodInfo(envYLodInfo* out) const;
    void SetLodInfo(const envYLodInfo* in);
    void SetObjectToWorldMatrix(const Matrix* m);
    // The polyset and index of a strip record of this model; false when it is not one.
    bool FindStripRecord(const envYPolysetStripInfo1* record, int* polyset, int* index) const;

    // drawing (envYDraw.cpp)
    envYDrawState drawState;
    void Draw(tRenderEnv* env);
    void DrawSpecialStrip(envYPolysetStrip* strip, int category, u8 flags, envYPolysetStripInfo1* record);
    void UpdateViewBoundingBox(tRenderEnv* env);
    void CalculateClipMatrices(tRenderEnv* env);
    int CategorizeCell(int x, int y, int z, tRenderEnv* env);
    void GetSharedMatrixPacket(tRenderEnv* env, void* destination);
    void GenerateTransformPackets(tRenderEnv* env);
    void AddCodeTag(int module, bool fog);
    static u128* GetDmaPacket(envYMaterial1* material);
    void InitializeTransforms();
    u8 AlphaReference() const;
    u128* GetFirstTransparentTag() { return drawState.transparentChain; }
    Matrix* GetPreviousWorldToScreen() { return &drawState.previousWorldToScreen; }
    void SetDefaultLayerMask(u32 mask) { drawState.defaultLayerMask = mask; }
    u32 GetDefaultLayerMask() const { return drawState.defaultLayerMask; }
    void SetDrawGrid(bool on) { drawState.drawGrid = on; }
    void SetDrawCollideInfo(bool on) { drawState.drawCollide = on; }
    void SetDrawNormalInfo(bool on) { drawState.drawNormals = on; }
    void SetDrawInvisible(bool on) { drawState.drawInvisible = on; }
    const envStatistics& GetDrawStatistics() const { return drawState.statistics; }

    // cards, transparent strips, reflections and debug views (envYCards.cpp)
    enum { kTransparentBuckets = 20, kBucketEntries = 72, kMaxCards = 128 };
    envYTransparentBucket transparentBuckets[kTransparentBuckets];
    envYHeldStrip cards[kMaxCards];
    s32 numCards;
    alignas(16) Matrix cardMatrices[3];
    void AddCardStrip(envYPolysetStrip* strip, u8 category);
    void ResetCardStrips() { numCards = 0; }
    void ResetTransparentStrips();
    void DrawCardStrips();
    void SetupCardMatrices(tRenderEnv* env, const Matrix* cardMatrix);
    void SendCardMatrices(const u8* card);
    void AddTransparentStrip(envYPolysetStrip* strip, u8 category, tRenderEnv* env);
    void DrawTransparentStrips();
    void DrawReflectionStrips();
    void DrawReflectionStrip(const envYPolysetStrip* strip);
    void AddCollideTagStrips(u32 count, envYPolysetInfo1* polyset);
    void AddNormalStrips(u32 count, envYPolysetInfo1* polyset);
    void DrawCollideInfo();
    void DrawNormalInfo();
    void DrawCollideTag(envYPolysetStrip* strip);
    void DrawGrid(tRenderEnv* env);
    static void ClearFrameBuffers();

private:
    bool StripTest(const envYPolysetStripInfo1* record, bool prefix) const;
    void PatchStrip(envYPolysetStrip* strip);
    void SendStrip(envYPolysetStrip* strip, const envYPolysetStripInfo1* record, bool test);
    void SetCellFlags(int category);
    // Kinds 6 to 10 as every send path records them: true for a reflection
    // strip (recorded, not sent here).
    bool RecordStripKind(envYPolysetStrip* strip, const envYPolysetStripInfo1* record, bool nearTest);
    // The strip's parameter quadword and GIF tag, then its CALL tags when 32 bytes fit.
    void SendHeldStrip(envYPolysetStrip* strip);
    void PrepareInstanceStrips();
    int SendPolyset(const envYVisiblePolyset& entry);
    friend struct envYLoad;
    void ParseTexture2Chunk(const u8* data, u32 size);
    void ParseTexture3Chunk(u8* data, u32 size);
    void LoadSet0Images(int count, int chunk);
    void LoadSet08HBlocks();
    void CollectSpecialStrips();
    void CreateDefaultMovingWater();
    void ResetModel();
};
