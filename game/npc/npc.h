// The group director of the enemies and the waypoint manager.
#pragma once
#include "obj/obj3d.h"
#include "plt/types.h"

class NpcMaster {
public:
    float timer;
    s32 updates;
    void init();
    void reset();
    int update();
    bool destroy() { return true; }
};

// The waypoint records come with the enemies subsystem; until then the
// manager knows none, and every search answers 9999 (no waypoint).
class WayposManager {
public:
    s32 loads;
    void init() { loads = 0; }
    void load() { loads++; }
    u32 getNearestWaypoint(int, float, float) const { return 9999; }
    bool getPosition(u16, Point4d*) const { return false; }
    u16 getPathNextWaypos(_Obj*, u16) const { return 9999; }
    u16 getPathStartWaypos(_Obj*, u16, u8) const { return 9999; }
    void reset() {}
    int update() { return 1; }
    void destroy() {}
};

// The enemies.
class Npc : public Obj3D {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

// The undead-raising boss and the weapon-stealing creature.
class Boss : public Obj3D {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

extern NpcMaster* gNpcMaster;
extern WayposManager* gWayposManager;
