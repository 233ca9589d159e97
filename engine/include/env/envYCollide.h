// The level collider: segment and upright-cylinder queries against the
// collision strips of the world geometry, walked through the level grid and
// each cell's finer sub-grid; strip collection by box; the environment
// colour around a point; and the level's trigger volumes.
//
// The per-strip triangle tests run as the collision microprograms on vector
// unit 0: the main processor loads the query into the unit's registers,
// sends one small chain per strip on the VIF0 channel and reads the nearest
// hit back after a MARK at the end of the query.
#pragma once
#include <cstddef>
#include "eng/basic.h"
#include "env/envBase.h"
#include "env/envTrigger.h"
#include "env/envYModel.h"
#include "plt/types.h"
#include "vecmath.h"

struct PltVu;

// Option bits of a query: each set bit excludes strips.
enum : u32 {
    kCollideSkipSpecial = 0x01,   // strip flag 0x02
    kCollideSkipFilter0 = 0x02,   // tag equal to the first filter tag
    kCollideSkipFilter1 = 0x04,   // tag equal to the second filter tag
    kCollideSkipBits40 = 0x20,    // strip-record bits 0x40
    kCollideSkipBits80 = 0x40,    // strip-record bits 0x80
};

struct alignas(16) CollideInput {
    Point4d start;
    Point4d end;
    u32 options;
};
static_assert(offsetof(CollideInput, options) == 32);

struct alignas(16) CollideResult {
    u32 hit;
    f32 distance;
    f32 point[4];
    u8 tag;
    u8 surface;
    u8 stripFlags;
    u8 triangle;
    f32 normal[3];
    envYPolysetStrip* strip;
};
static_assert(offsetof(CollideResult, tag) == 24 && offsetof(CollideResult, normal) == 28 &&
              offsetof(CollideResult, strip) == 40);

struct alignas(16) CollideCylinderInput {
    Point4d position;  // x and z of the axis, y of the bottom
    f32 radius;
    f32 height;
    u32 options;
};
static_assert(offsetof(CollideCylinderInput, options) == 24);

struct alignas(16) CollideCylinderResult {
    f32 normal[4];
    u32 hit;
};

// The head of a sub-grid: sub-cell counts and sizes; its origin is the
// corner of its level-grid cell.
struct envYCollideSubGridHeader {
    u8 count[3];
    u8 pad;
    f32 size[3];
};
static_assert(sizeof(envYCollideSubGridHeader) == 16);

struct envYCollideSubCell {
    u16 first;
    u16 count;
};

// One per level-grid cell: the COL0 chunk's three offsets, turned into
// addresses in place at Init (null when absent).
struct envYCollideSubGrid {
    envYCollideSubGridHeader* header;
    u16* strips;
    envYCollideSubCell* subCells;
};
static_assert(sizeof(envYCollideSubGrid) == 12);

// A cached list of nearby strips and their triangles (the game builds none).
struct esStrip {
    envYPolysetStripInfo1* strip;
    u8 triangleCount;
    u32 listOffset;
};

struct alignas(16) envSurroundings {
    enum { kMaxStrips = 128, kPoolSize = 2800 };
    esStrip entries[kMaxStrips];
    s32 count;
    Point4d boxMin;
    Point4d boxMax;
    alignas(16) u8 pool[kPoolSize];
};

typedef bool (*envCollectCallback)(envYPolysetStripInfo1* strip, int context);

class envYCollide : public envCollideBase {
public:
    enum {
        kMaxPrecaptured = 512,
        kMaxPolysetStrips = 4096,
        kModuleCollide = 0x1236,
        kModuleSCollide = 0x1237,
        kMarkSegment = 0x1234,
        kMarkCylinder = 0x1235,
        kSegmentEntry = 0,
        kCylinderEntry = 91,
        kSurroundingsCylinderEntry = 96,
    };

    // packet tags of the current query (in the scratchpad)
    u128* segmentHeaderTag;
    u128* segmentVertexTag;
    u128* subsetTag;
    u128* cylinderHeaderTag;
    u128* cylinderVertexTag;
    envYCollideSubGrid* subGrids;
    envYModel* model;
    u32 trianglesTested;
    u32 stripsTested;
    Vector4d direction;
    Point4d expandedMin;
    Point4d expandedMax;
    const envSurroundings* surroundings;
    const esStrip* surroundingsEntry;
    // cylinder query state
    Point4d cylinderMin;
    Point4d cylinderMax;
    const Vector4d* motion;
    f32 bestScore;
    f32 bottom;
    f32 top;
    f32 radiusSqr;
    f32 twoRadius;
    f32 negTwoRadius;
    envYPolysetStripInfo1* precaptured[kMaxPrecaptured];
    s32 numPrecaptured;
    envTriggerManager triggerManager;

    // Query-wide scratch values.
    static Point4d inputBBoxMin;
    static Point4d inputBBoxMax;
    static u32 testedStrips[kMaxPolysetStrips / 32];

    envYCollide();
    virtual ~envYCollide();

    int Init(envYModel* model, unsigned char* collision, unsigned char collisionVersion, unsigned char* triggers,
             unsigned char triggerVersion);
    int Test(const CollideInput& input, CollideResult& result) override;
    // The query state both cylinder tests start from; false without collision data.
    bool BeginCylinder(const CollideCylinderInput& input, CollideCylinderResult& result, const Vector4d* m);
    int TestCylinder(const CollideCylinderInput& input, CollideCylinderResult& result,
                     const Vector4d* motion) override;
    void TestBatch(const CollideInput* inputs, CollideResult* results, int count);
    int QuickTest(const CollideInput& input, CollideResult& result);
    void Precapture(const Point4d& centre, float radius);
    envTriggerManager* GetTriggerManager() { return &triggerManager; }

    // strip collection and colour
    void CollectStripsShell(const Point4d& min, const Point4d& max, envCollectCallback callback, int context);
    int CollectStrips(const Point4d& min, const Point4d& max, envYPolysetStripInfo1** out, int capacity);
    int CollectTaggedStrips(const Point4d& min, const Point4d& max, unsigned char lowKind, unsigned char highKind,
                            envYPolysetStripInfo1** out, int capacity);
    static bool CollectStripsFunction(envYPolysetStripInfo1* strip, int context);
    static bool CollectTaggedStripsFunction(envYPolysetStripInfo1* strip, int context);
    int CollectSurroundingsSubset(const envSurroundings& surroundings, const Point4d& min, const Point4d& max,
                                  envYPolysetStripInfo1** out, int capacity);
    int GetEnvironmentColor(const Point4d* point, float radius, int maxSamples, IColorVector& colour,
                            const envSurroundings* surroundings);
    // Surroundings records: a cached list of nearby strips and triangles,
    // and the segment and cylinder queries restricted to one.
    int SampleSurroundings(const Point4d& min, const Point4d& max, envSurroundings& surroundings);
    int Test(const CollideInput& input, CollideResult& result, const envSurroundings& surroundings);
    int TestCylinder(const CollideCylinderInput& input, CollideCylinderResult& result,
                     const envSurroundings& surroundings, const Vector4d* motion);
    void TestStripCore(const esStrip& entry, const unsigned char* triangleStarts);

    // steps of a query
    void StartCollide(const CollideInput& input, bool loadProgram, bool buildPacket, bool surroundings);
    void TestCell(const CollideInput& input, const envYPolysetInfo1* polyset, int x, int y, int z, int cellIndex,
                  CollideResult& result);
    void TestStrip(const CollideInput& input, envYPolysetStripInfo1* info, CollideResult& result);
    void TestStripVu0(const envYPolysetStrip* strip);
    void EndCollide(CollideResult& result);
    void CreateTestStripPacket();
    void CreateTestStripPacketSurroundings();
    void GetSubGrids(unsigned char* collision);
    void CellToSubGrid(const Point4d& offset, const envYCollideSubGrid& subGrid, bool clamp, int out[3]) const;
    void StartCylinderCollide(const CollideCylinderInput& input, bool surroundings);
    void TestCylinderCell(const CollideCylinderInput& input, const envYPolysetInfo1* polyset, int x, int y, int z,
                          int cellIndex, CollideCylinderResult& result);
    void TestCylinderStrip(const CollideCylinderInput& input, envYPolysetStripInfo1* info,
                           CollideCylinderResult& result);
    void TestCylinderStripVu0(const envYPolysetStrip* strip);
    void EndCylinderCollide(CollideCylinderResult& result);
    void CreateCylinderStripPacket();
    void CreateCylinderStripPacketSurroundings();

    // Builds the two micro images and registers them with the microprogram
    // registry as 0x1236 "collide" and 0x1237 "collide2" (the level
    // environment's PreInitialize calls it).
    static void RegisterMicroprograms();

private:
    bool PassesOptions(u32 options, const envYPolysetStripInfo1* info, const envYPolysetStrip* strip) const;
    template <typename Visit>
    void WalkCells(const Point4d& min, const Point4d& max, Visit visit);
    template <typename Visit>
    void WalkSubCells(const envYCollideSubGrid& subGrid, const Point4d& cellOrigin, const Point4d& min,
                      const Point4d& max, Visit visit);
    void SendStrip(const envYPolysetStrip* strip, u128* vertexTag, u32 headerIndex, u32 entry, const u8* run,
                   u32 listed);
    void SendMark(u32 mark);
};

// The collision microprograms as they run on vector unit 0 (registered
// under the micro image "CollideCode").
u32 collideCodeSegment(PltVu* vu);
u32 collideCodeCylinder(PltVu* vu);
// ... and "SCollideCode", over the triangles a surroundings entry lists.
u32 sCollideCodeSegment(PltVu* vu);
u32 sCollideCodeCylinder(PltVu* vu);
