// The ambient animals: birds, weasels, boars, humming birds, frogs, fish,
// baboons, pelican vultures and the sage's dogs, and the player's bow model
// (kind 8), which only follows the player's bow status. An animal wanders
// its waypoint set, watches for threats and flees along its other subset.
#pragma once
#include "npc/waypos.h"
#include "obj/actor.h"
#include "vecmath.h"

// ambientFlags bits.
enum : u32 {
    kAmbientBackward = 0x1,       // step backward through the subset (birds)
    kAmbientAlarmMask = 0xC,      // bird alarm countdown, 3 down to 0
    kAmbientAlarmShift = 2,
    kAmbientFleeing = 0x10,       // fleeing; a bird: take off without the call
    kAmbientFled = 0x20,          // cleared with the fleeing bit once far enough
    kAmbientBlocked = 0x40,       // the target distance did not change
    kAmbientHeadingBack = 0x80,   // run-around: back toward the current waypoint
    kAmbientRunningAround = 0x100,
};

// The ambient kinds.
enum : u32 {
    kAmbientBird = 3,
    kAmbientWeasel = 4,
    kAmbientBow = 8,
    kAmbientBoar = 26,
    kAmbientHummingBird = 31,
    kAmbientFrog = 32,
    kAmbientFish = 35,
    kAmbientSageDog0 = 64,
    kAmbientSageDog1 = 65,
    kAmbientBaboon = 93,
    kAmbientPelican = 97,
};

enum : u16 { kAmbientNoPos = 9999 };

class Ambient : public Actor {
public:
    u32 ambientFlags;
    u32 scanPos;       // where the threat scan resumes in the live-object list
    u32 arrowScanPos;  // where the current arrow threat was last seen
    f32 walkDist;      // XZ distance at the start of the leg; 0: no height easing
    f32 walkDistInv;
    f32 walkStartY;
    f32 threatDistSqr;
    f32 prevTgtDistSqr;
    f32 data[2];  // the frog counts its croaks in [0]
    Point4d flightPts[5];
    u16 prevWaypos;  // 9999: none
    u16 setPos;      // position in the set; 9999: not yet known
    u16 runHalfFrames;
    u8 runCycles;
    u8 flightSeg;
    ObjHandle* threat;
    WayposSet wayposSet;
    Rgba colour;

    bool init(const char* name);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);

    // The number of ambient creatures alive when this one was made.
    u32 ordinal() const { return createFlags; }
    // Baboons, boars and pelicans keep their set position to themselves
    // while walking (they write it on arrival).
    bool savesSetPos() const { return objId != kAmbientBaboon && objId != kAmbientBoar && objId != kAmbientPelican; }
};

Ambient* ambient_of(ObjHandle* h);
f32 ambient_getThreatDistanceSqr(Ambient* a);
bool ambient_checkThreatDistance(Ambient* a, f32 radius);
// The character pass's frame step: 4, 3, 2 or 1 by the live objects, plus 1
// for an odd ordinal.
u32 ambient_threatThrottle(u32 liveObjects, u32 ordinal);
bool ambient_gotoWayposSubset(ObjHandle* h, u16 subset);
bool ambient_gotoNextWaypos(ObjHandle* h);
bool ambient_computeWalkY(Ambient* a);
// Writes the set position into the level record, so that a removed and
// re-created creature comes back there.
void ambient_writeSetPos(Ambient* a);
// Begins a movement leg: the start height and the XZ distance to the target.
void ambient_beginLeg(Ambient* a);
bool checkAmbientFarWaypoints(ObjHandle* h, Point4d* centre, f32 halfXZ, f32 halfY);
// Kind setup and per-frame kind updates (the creature families).
bool ambient_setupKind(Ambient* a);
void ambient_updateKind(Ambient* a);
