// The level's waypoints: the 96-byte records of the level-object files used
// in place, and the stateless manager that finds records and paths. Index
// 0..n-1 are the world file's waypoints, n..n+m-1 the sky file's; 9999 means
// none everywhere.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class _Obj;
struct ObjHandle;

enum : u8 {
    kWayposPerch = 100,        // a perch, also offered from the player
    kWayposLinkedPerch = 101,  // a perch reached only over a link
    kWayposPerchPathStart = 102,
    kWayposInitialPathStart = 105,
    kWayposLevelStart = 107,
    kWayposAnyType = 255,
};

// The waypoint record exactly as it lies in the file; read through memcpy
// because the file data gives no alignment promise beyond bytes.
class Waypos {
public:
    u8 raw[96];

    float getX() const { return f32At(0); }
    float getY() const { return f32At(4); }
    float getZ() const { return f32At(8); }
    float getPitch() const { return f32At(16); }
    float getFacing() const { return f32At(20); }
    u16 getPathDest(u32 i) const { return u16At(28 + 2 * i); }
    u16 getPathNext(u32 i) const { return u16At(44 + 2 * i); }
    s32 getParam(u32 i) const { return s32At(60 + 4 * i); }
    // The raven's readings of the parameter words.
    s32 getStory0() const { return getParam(0); }
    s32 getStory1() const { return getParam(1); }
    u8 getVisibilityGroup() const { return raw[68]; }
    s32 getPerchKind() const { return getParam(3); }
    s32 getTextureSet() const { return s32At(76); }
    u32 getSync() const { return static_cast<u32>(s32At(88)); }
    u8 getType() const { return raw[93]; }
    // A level file may claim more than the eight path entries a record
    // holds: such counts act as 8.
    u8 getAdjacentCnt() const { return raw[94] > 8 ? 8 : raw[94]; }
    Point4d getPosition() const { return Point4d(getX(), getY(), getZ(), 1.0f); }

    // The next waypoint of this waypoint's path toward dest; 9999 when none.
    u16 getNextWaypos(u16 dest) const;
    u16 getAdjacent(u16 i) const { return i < getAdjacentCnt() ? getPathNext(i) : 9999; }
    bool isVisible(Point4d*) const { return true; }
    bool update() { return true; }
    // Clears the type, the byte before it, the parameters, the neighbour
    // count and the path's next entries; the path keys stay.
    bool init();

private:
    void setU16(size_t at, u16 v);
    float f32At(size_t at) const;
    s32 s32At(size_t at) const;
    u16 u16At(size_t at) const;
};
static_assert(sizeof(Waypos) == 96);

// Record offsets the level tools write and the tests pin.
enum : u32 {
    kWayposOffPos = 0,
    kWayposOffPathDest = 28,
    kWayposOffPathNext = 44,
    kWayposOffParam = 60,
    kWayposOffSync = 88,
    kWayposOffType = 93,
    kWayposOffAdjacentCnt = 94,
};

// An object's ordered list of up to 32 waypoint indices in up to four
// subsets; subset 0 is the owner's main path. Positions index wayposIdx.
class WayposSet {
public:
    enum { kMaxPos = 32, kMaxSubsets = 4 };
    s32 posCnt;
    s32 subsetCnt;
    u16 wayposIdx[kMaxPos];
    s32 subsetStartPos[kMaxSubsets];

    bool init(u16);
    // Appends the waypoint list of level object objectIndex (the world
    // file's objects first, then the sky's) and takes its subset starts.
    bool load(u32 objectIndex);
    u16 getWayposIdx(u16 pos) const;
    u16 getWayposSetIdx(u16 index) const;
    const Waypos* getWaypos(u16 pos) const;
    bool getWorldPos(u16 pos, Point4d* out) const;
    bool atPos(u16 pos, Point4d* p, float radius) const;
    bool isAdjacent(u16 posA, u16 posB) const;
    u16 getCurrSubset(u16 pos) const;
    u16 getSubsetStartPos(u32 s) const;
    u16 getSubsetLastPos(u32 s) const;
    u16 getSubsetPos(u32 s, u32 i) const;
    u16 getSubsetNextPos(u16 index, bool backward) const;
    u16 getSubsetNextPosAmbient(u16 pos, bool backward) const;
    bool hasSingleMainWaypoint() const;
    u16 getNearestPos(const Point4d* p, bool) const;
    u16 getNearestPosToObj(ObjHandle* h, bool) const;
    bool update() { return true; }

private:
    u16 stepInSubset(u16 p, bool backward) const;
};

class WayposManager {
public:
    s32 loads;
    bool init() {
        loads = 0;
        return true;
    }
    bool load() {
        loads++;
        return true;
    }
    bool reset() { return true; }
    int update() { return 1; }
    bool destroy() { return true; }
    bool draw() { return true; }

    const Waypos* getWaypos(u16 index) const;
    // All four stored position words; false (out untouched) for an invalid index.
    bool getPosition(u16 index, Point4d* out) const;
    u32 getPosCnt() const;
    bool isAdjacent(u16 a, u16 b) const;
    u16 getNearestWayposWithType(const Point4d* p, u8 type, float maxXZ, float maxY) const;
    u16 getPathStartWaypos(_Obj* obj, u16 dest, u8 type) const;
    u16 getPathNextWaypos(_Obj* obj, u16 dest) const;
    u16 getPathNextWaypos(u16 from, u16 dest) const;
};
