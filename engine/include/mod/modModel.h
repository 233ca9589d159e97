// Static models: the model file (FORM MOD0) loaded once into a resource
// record and shared by its instances, the instances with their flags,
// masks, per-object matrices and moving vertices, the draw batches that
// hand one VIF1 chain per batch to the chain queue, and the collision
// queries against one placed instance.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class tRenderEnv;
class texQV2Image2;
class texQV2Image;
class memGrabAndHoldBuffer;
struct memNode;
class memListBuffer;
struct resResource;
class modModel;

// ---- file records (used in place) --------------------------------------------------

struct modObjectHeader {
    u32 unused0;
    u32 numStrips;
    u16 id;
    u8 unused1[6];
};
static_assert(sizeof(modObjectHeader) == 16);

struct modStripHeader {
    u32 size;          // the whole record; the next strip starts at + size
    u16 material;      // index into the material table
    u16 layout;        // 28: a texture-upload tag at 16, the packet at 32
    u16 passFlags;     // bit 0: two-pass material
    u16 numVertices;   // at most 60
    u8 flags;          // strip flags below
    u8 surface;        // surface class reported by collision
    u16 instanceIndex; // instance strip of a strip with instance data
};
static_assert(sizeof(modStripHeader) == 16);

enum : u8 {
    kModStripMoving = 1,
    kModStripInstance = 2,
    kModStripHidden = 4,
    kModStripRestricted = 8,
};
enum : u16 { kModLayoutTextured = 28, kModPassTwo = 1 };
enum : u32 {
    kModMaxVertices = 60,
    kModMaxInstanceStrips = 32,
    kModMaxTextures = 4,
    kModMaxObjects = 128,
    kModMaxObjectMatrices = 8,
    kModMaterialVersion = 2,
    kModNoMaterialVersion = 255,
};

// ---- the loaded file ---------------------------------------------------------------

class modModelResources {
public:
    Vector3d boundsMin;
    float radiusSquared;
    Vector3d boundsMax;
    float radius;  // largest vertex distance from the origin plus 1; 0: never culled
    char name[64];
    u32 numObjects;
    modObjectHeader** objects;
    u32 numMaterials;
    u32 materialVersion;
    texQV2Image* textures[kModMaxTextures];
    u8** materials;
    s32 textureBaseBlock;
    u16 numInstanceStrips;
    u8* specialVertexChunk;
    u8* tempTextureFiles[kModMaxTextures];
    u32 fileSize;  // bytes of the file that follows the record

    static s16 tempTextureBlock;
    static s16 tempTextureSize;  // 256-byte GS blocks
    static bool resCreatorUseTempTextures;

    static u8* sCreate(const char* name);
    static void sDestroy(u8* data);
    int Destroy();
    void Load(u8* file, bool useTempTextures);
    void ParseInfoChunk(u8* data, u32 size);
    void ParseGeoChunk(u8* data, u32 size);
    void ParseGeoPointerChunk(u8* file, u8* data, u32 size);
    void ParseTexture2Chunk(u8* data, u32 size, bool useTempTextures);
    void ParseMaterialPointerChunk(u8* file, u8* data, u32 size);
    void ParseMaterial2Chunk(u8* data, u32 size);
    void ParseSpecialVertexChunk(u8* data, u32 size);
    static texQV2Image* LoadImage(const char* dir, const char* name, bool warnIfLarge);
    void ResolveMaterials();
    void ResolveMaterials2();
    void GetBoundingVolumes();
    void SetupRender2();
    void LoadTempTextures();
    static void SetTempTexture(int block, int size) {
        tempTextureBlock = static_cast<s16>(block);
        tempTextureSize = static_cast<s16>(size);
    }

    // Strip accessors.
    static u8* GetStripPacket(modStripHeader* s);
    static float* GetStripXyz(modStripHeader* s);
    static u64* GetStripGifTag(modStripHeader* s);
    static float* GetStripNormals(modStripHeader* s);
    static float* GetStripMovingVertices(modStripHeader* s);
    static float* GetVertices(modStripHeader* s);
    static u8* GetStripSt(modStripHeader* s);
    static u8* GetStripRgba(modStripHeader* s);
    static modStripHeader* FirstStrip(modObjectHeader* o) { return reinterpret_cast<modStripHeader*>(o + 1); }
    static modStripHeader* NextStrip(modStripHeader* s) {
        return reinterpret_cast<modStripHeader*>(reinterpret_cast<u8*>(s) + s->size);
    }
};
static_assert(sizeof(modModelResources) <= 192);
enum : u32 { kModResourceRecordSize = 192 };

// ---- collision queries --------------------------------------------------------------

struct modCollideInput {
    Point4d start;
    Point4d end;
    u32 flags;  // bit 0 skips hidden strips, bit 1 includes restricted strips
};
struct modCollideResult {
    Point4d point;
    u32 hit;
    float fraction;  // 100.0 when nothing was hit
    Vector3d normal;
    Vector3d* triangle;
    u8 surface;
};
struct modCollideCylinderInput {
    Point4d position;  // the bottom's centre
    float radius;
    float height;
};
struct modCollideCylinderResult {
    u32 hit;
};
struct modLobCollisionSettings {
    u32 collide;
    u32 boxOnly;
};
struct modFogInfo {
    float nearDistance;
    float farDistance;
    u8 type;  // 0 none, 1 distance fog, others fog without the distance fade
};
static_assert(sizeof(modFogInfo) == 12);

// ---- special vertices -----------------------------------------------------------------

struct modFurRecord {
    u8 objects[4];
    u16 strips[4];  // 0xFFFF: unused link
    u8 vertices[4];
    float follow;
    float stiffness;
    float maxDistance;
    float retention;
};
static_assert(sizeof(modFurRecord) == 32);

struct modFurState {
    Vector3d position;
    Vector3d restPosition;
    Vector3d velocity;
    float* links[4];
};
static_assert(sizeof(modFurState) == 52);

class modSpecialVertexManager {
public:
    modModel* pModel;
    s32 firstUpdate;
    Vector3d lastPosition;
    u32 numFur;
    modFurRecord* pFurRecords;
    modFurState* pFurState;
    s32 finished;

    modSpecialVertexManager()
        : pModel(nullptr), firstUpdate(1), lastPosition(0, 0, 0), numFur(0), pFurRecords(nullptr), pFurState(nullptr),
          finished(0) {}
    ~modSpecialVertexManager() { pFurState = nullptr; }
    void Init(modModel* model) {
        pModel = model;
        firstUpdate = 1;
    }
    void ParseChunk(u8* svx0);
    void ParseFur(u8* data, u16 version);
    void Finish(memGrabAndHoldBuffer* buffer);
    void FinishFur(memGrabAndHoldBuffer* buffer);
    void Update(const Matrix& world);
    void UpdateFur(const Matrix& R, Vector3d m);
};
static_assert(sizeof(modSpecialVertexManager) == 36);

// ---- the instance -------------------------------------------------------------------

enum : u8 {
    kModVisible = 1,
    kModCollide = 2,
    kModCollideBox = 4,
    kModBackFace = 8,
    kModFog = 16,
    kModFogDirty = 32,
    kModObjectMatrices = 64,
};

struct modInstanceNode {
    u8 node[16];
    u8* packets[kModMaxInstanceStrips];
    memGrabAndHoldBuffer* buffer;
};
static_assert(sizeof(modInstanceNode) == 148);

struct modMatrixNode {
    u8 node[16];
    Matrix matrices[kModMaxObjectMatrices];
};
static_assert(sizeof(modMatrixNode) == 528);

class modModel {
public:
    resResource* pResource;
    void* pCollideData;
    u32 objectMask[4];
    u8 modelFlags;
    u8 alpha;
    u8 priorityClass;
    u8 alphaRef;
    u8 surfaceType;
    modMatrixNode* pObjectMatrices;
    modInstanceNode* pInstanceData;
    modSpecialVertexManager* pSpecialVertexManager;

    static bool paused;
    static texQV2Image* pDefaultReflectionMap;
    static u64 defaultGsTestRegister;
    static u128 defaultReflectionTextureContext[6];
    static memListBuffer collideBuffer;
    static memListBuffer matrixBuffer;
    static memListBuffer instanceStripDataBuffer;

    modModel() { Init(); }
    ~modModel();
    void Init();
    void BasicInit(const char* name);
    void Init(const char* name, const modLobCollisionSettings& settings);
    static void Preload(const char* name);

    modModelResources* GetResources() const;
    void EnableIndividualObjectMatrices(bool on);
    u32 GetNumObjects() const;
    modObjectHeader* GetObject(u8 index) const;
    int FindObjectIndex(u16 id) const;
    modObjectHeader* FindObject(u16 id) const;
    int CollectStrips(modStripHeader** out, int max, u8 lo, u8 hi) const;
    float* GetInstanceXyz(modStripHeader* s) const;
    static void CreateMovingVertexPacket(modStripHeader* s, u8* buffer);
    void InitInstanceStrips();

    static void Create();
    static void Destroy() { pDefaultReflectionMap = nullptr; }
    static void BeginFrame();
    static void EndFrame() {}
    static void BeginDraw2();
    void Draw2(tRenderEnv* env, const Matrix* world, const Matrix* lightDirections, const Matrix* lightColours);
    static void EndDraw2();
    static void sStartDraw2();
    static void sEndDraw2();
    static void SetupReflectionContext();

    u32 Test(const Matrix& world, const modCollideInput& in, modCollideResult& out);
    u32 TestCylinder(const Matrix& world, const modCollideCylinderInput& in, modCollideCylinderResult& out);

    bool ObjectDrawn(u16 id) const { return id < 128 && (objectMask[id >> 5] >> (id & 31) & 1); }
};

// The batch's state, for tests and the drawers' checks.
enum : u32 {
    kModMaxDmaTags = 2000,
    kModTempBufferBytes = 32000,
    kModMaxDrawRecords = 64,
    kModMatrixPacketBytes = 448,
    // The batch's closing tags (a CNT of two quadwords and the END) are kept
    // free by every strip and matrix packet, so a full table still closes.
    kModClosingTags = 4,
};
u32 modNumDmaTags();
const u128* modDmaTags();
u32 modNumDrawRecords();
modModel* modDrawRecordModel(u32 i);
u32 modTempBufferUsed();
extern u128 modRegisterPacket[3];
extern u32 modTestRegisterOffset;

// The model microprogram's upload packet: a RET tag and 200 quadwords.
u128* modVu1Code2();
void modRegisterVu1Code2();
// The microprogram's entries (set-up 0, strip 0x1E, reflection 0x6F), callable
// on a VU memory image; each returns the strip entry, where the next MSCNT runs.
struct PltVu;
u32 modVu1Setup(PltVu* vu);
u32 modVu1Strip(PltVu* vu);
u32 modVu1Reflection(PltVu* vu);
