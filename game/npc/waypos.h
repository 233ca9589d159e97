// The level's waypoints: the 96-byte records of the level-object files used
// in place, and the stateless manager that finds records and paths. Index
// 0..n-1 are the world file's waypoints, n..n+m-1 the sky file's; 9999 means
// none everywhere.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class _Obj;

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
    u8 getAdjacentCnt() const { return raw[94]; }
    Point4d getPosition() const { return Point4d(getX(), getY(), getZ(), 1.0f); }

    // The next waypoint of this waypoint's path toward dest; 9999 when none.
    u16 getNextWaypos(u16 dest) const;
    u16 getAdjacent(u16 i) const { return i < getAdjacentCnt() ? getPathNext(i) : 9999; }
    bool isVisible(Point4d*) const { return true; }

private:
    float f32At(size_t at) const;
    s32 s32At(size_t at) const;
    u16 u16At(size_t at) const;
};
static_assert(sizeof(Waypos) == 96);

class WayposManager {
public:
    s32 loads;
    void init() { loads = 0; }
    void load() { loads++; }
    void reset() {}
    int update() { return 1; }
    void destroy() {}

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
