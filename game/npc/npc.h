// The group director of the enemies and the waypoint manager.
#pragma once
#include "collis/collision.h"
#include "obj/actor.h"
#include "plt/types.h"

class NpcMaster {
public:
    float timer;
    s32 updates;
    ExpertTable expertTable;  // the weighted choices the director and the armour draw from
    void init();
    void reset();
    int update();
    bool destroy() { return true; }
};

// The waypoint searches come with the enemies subsystem; until then every
// search answers 9999 (no waypoint). Positions are the level's waypoint
// records' (the world object file's).
class WayposManager {
public:
    s32 loads;
    void init() { loads = 0; }
    void load() { loads++; }
    u32 getNearestWaypoint(int, float, float) const { return 9999; }
    // The waypoint's position (w 1.0); false for an id out of range.
    bool getPosition(u16 id, Point4d* out) const;
    u32 getPosCnt() const;
    u16 getPathNextWaypos(_Obj*, u16) const { return 9999; }
    u16 getPathStartWaypos(_Obj*, u16, u8) const { return 9999; }
    void reset() {}
    int update() { return 1; }
    void destroy() {}
};

// The enemies.
class Npc : public Actor {
public:
    Inventory inventory;
    u32 extraSounds;  // also plays the size-class sounds of its triggered sounds
    // An enemy carries its weapon in hierarchy 1 whatever the weapon.
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

// The undead-raising boss and the weapon-stealing creature.
class Boss : public Actor {
public:
    Inventory inventory;
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

extern NpcMaster* gNpcMaster;
extern WayposManager* gWayposManager;
