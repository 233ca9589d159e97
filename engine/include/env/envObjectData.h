// Level-object files (FORM LOB0) held in level memory: placed objects,
// enemies, markers and waypoints, found by distance through the object
// grid, and re-filed in the grid when the game moves them. The manager
// gives the world and sky files one index space.
#pragma once
#include <cstddef>
#include "env/envYModel.h"
#include "plt/types.h"
#include "vecmath.h"

// The common head of every object record.
struct envLevelObjectBase {
    u32 kind;          // eObjId
    u8 unknown4[16];
    f32 position[3];
};
static_assert(sizeof(envLevelObjectBase) == 32 && offsetof(envLevelObjectBase, position) == 20);

struct envLevelObjectMarker {
    f32 position[4];
    f32 rotation[3];  // xyzAngle, radians
    u8 kind;          // 1: start position
    u8 textureSet;    // 0: set 1
    u8 focal4;        // initial focal length / 4 (0: 400.0)
    u8 unused;
};
static_assert(sizeof(envLevelObjectMarker) == 32 && offsetof(envLevelObjectMarker, kind) == 28);
// The marker's type word: the 16 bits at offset 28 (the kind byte low).
// The start-marker rule reads the kind byte alone.
inline u16 envLevelObjectMarker_type(const envLevelObjectMarker& m) {
    return static_cast<u16>(m.kind | (m.textureSet << 8));
}
enum : u16 { kSconceMarkerType = 32770 };

struct envObjectCell {
    u16 first;
    u16 count;
};
static_assert(sizeof(envObjectCell) == 4);

// A block of moved objects filed in one cell.
struct alignas(16) envMovedObjectBlock {
    u8 node[16];   // list node
    u16 slots[24]; // flat indices, 0xFFFF free
};
static_assert(sizeof(envMovedObjectBlock) == 64);

enum {
    kEnvObjPrivateSize = 592,
    kEnvObjObjectSize = 108,
    kEnvObjEnemySize = 252,
    kEnvObjWaypointSize = 96,
    kEnvObjMaxQuery = 128,
    kEnvObjMovedBlocks = 64,
    kEnvObjMovedSlots = 24,
};

class envObjectData {
public:
    envYGridInfo* grid;
    envObjectCell* cells;
    u16* indexTable;
    u32 indexLength;
    u8* privates;
    s32 numPrivates;
    u8* objects;
    s32 numObjects;
    u8* enemies;
    s32 numEnemies;
    u8* waypoints;
    s32 numWaypoints;
    s32 privateVersion;
    s32 waypointVersion;
    u8 markerData;
    envLevelObjectMarker* markers;
    s32 numMarkers;
    s32 startMarker;
    envMovedObjectBlock** moved;  // one per grid cell
    envMovedObjectBlock pool[kEnvObjMovedBlocks];
    s32 poolUsed;
    u8* image;
    u32 imageSize;
    char fileName[64];

    envObjectData();
    ~envObjectData() {}

    void Init(const char* fileName);
    // The parse of an image already in level memory (16-byte aligned).
    void ParseFileData(u8* data, u32 size);
    // Builds the moved-object table when the file holds at least one object.
    void BuildMovedTable();

    s32 GetTotal() const { return numPrivates + numObjects + numEnemies; }
    u8* GetObjectData(int index, int& kind) const;
    int GetObjectIndices(const Point4d& centre, f32 radius, bool sorted, s32* out, int max, const Point4d* viewer);
    int GetObjectIndices(const Point4d& low, const Point4d& high, s32* out, int max, const Point4d* viewer);
    int GetAllObjectIndices(s32* out, int max) const;
    bool IsVisible(const u8* record, const Point4d* viewer) const;
    void MoveLevelObject(int index, const Point4d& position);
    void PutIntoGrid(const Point4d& position, int index);
    void WorldToGrid(const f32 point[3], bool clamp, int cell[3]) const;
    void CheckNumbers() const;
    void ResetLevelObjectPositions();
    void GetStartPosition(Point4d& position, xyzAngle& rotation) const;
    envLevelObjectMarker* GetStartPositionMarker() const;
    f32 GetInitialFocalLength() const;
    // Debug views: cubes with labels, drawn with the render environment's camera.
    void DrawWaypoints() const;
    void DrawPrivateWaypoints() const;
    void DrawEnemies() const;

private:
    int CellIndex(const int cell[3]) const { return (cell[2] * grid->count[1] + cell[1]) * grid->count[0] + cell[0]; }
    // Offers every object index filed in the cells from a to b, then their
    // moved blocks, until `count` (which the offer advances) reaches `max`.
    template <class Offer>
    int WalkCells(const int a[3], const int b[3], const int& count, int max, Offer offer) const;
    void Clear();
};

class envObjectManager {
public:
    envObjectData world;
    envObjectData sky;

    void Init(const char* worldFile, const char* skyFile);
    int GetObjectIndices(const Point4d& centre, f32 radius, bool sorted, s32* out, int max, const Point4d* viewer);
    void MoveLevelObject(int kind, const void* record, const Point4d& position);
    void MoveLevelObject(int index, const Point4d& position);
    void ResetLevelObjectPositions();
    void GetStartPosition(Point4d& position, xyzAngle& rotation) const { world.GetStartPosition(position, rotation); }
    // Debug views. DrawWaypoints turns the cubes' shared spin a little each call;
    // the sky's enemies are drawn with the sky camera.
    void DrawWaypoints();
    void DrawPrivateWaypoints();
    void DrawEnemies();
};
