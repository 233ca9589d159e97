// The level objects: doors, switches, pickups, arrows and cut-off parts.
#pragma once
#include "obj/obj3d.h"

class Mscobj : public Obj3D {
public:
    enum { kDataSlots = 10 };
    // Values the object's kind gives meaning to (an arrows pickup: its count in slot 0).
    float data[kDataSlots];
    // The kind's state machine (a door: 0 closing, 1 opening, 2 closed, 3 open; a used switch: 3).
    u8 state = 0;
    u32 actionIconState = 0;
    Point4d iconPos{0, 0, 0, 1};  // the action point the player walks to
    u32 switchWord = 0;           // 3 once the player has used it

    bool setData(unsigned int slot, float value) {
        if (slot >= kDataSlots) return false;
        data[slot] = value;
        return true;
    }
    float getData(unsigned int slot) const { return slot < kDataSlots ? data[slot] : 0.0f; }
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

// When 31 or 32 level objects are in use, kills the oldest cut-off body
// part, knocked-off armour part or arrow already counting down (delay
// 0.0199 s) so that a slot frees up; true when one was found.
bool mscobj_checkRemoveOldestArrowBodyArmorPart();

// The door and switch words of a shared-model placement record: the door's
// instance (trigger) id at 60 and up to four level-switch numbers, one per
// byte from the lowest, at 64.
enum : u32 { kLobOffDoorId = 60, kLobOffSwitchIds = 64 };
u32 doorGetId(const Obj3D* door);
u32 levobjGetSwitchId(const Obj3D* o);
// The two stored positions of a placed level object (a sliding door's closed
// and open places, a swinging door's leaf edges, a switch's handle): x, y, z
// at 76 and 88 of a shared-model record (68 and 72 are left to the door's
// visibility groups and camera waypoint); a private record keeps them as its
// first two private waypoints (64 and 128).
enum : u32 { kLobOffStoredPos = 76, kLobOffPrivateWaypoints = 64, kLobPrivateWaypointSize = 64 };
enum : u32 { kLobOffStoredPos0 = kLobOffStoredPos, kLobOffStoredPos1 = kLobOffStoredPos + 12 };
// Copies stored position 0 or 1 (w 1.0) into out; false, out untouched, for
// another index or without a record.
bool levobjGetWayposPosition(const Obj3D* o, u8 index, Point4d* out);
// The door with that instance id whose model lies in the upright cylinder
// (radius, half-height) round p nearest to p across the ground; the first
// found on a tie; null when none.
Mscobj* mscobj_findNearestDoorWithInstanceId(u32 id, const Point4d* p, float radius, float height);
inline u32 switchGetId(const Obj3D* o) { return levobjGetSwitchId(o); }
// Tests of the record's kind; false without a record.
bool doorIsDoubleDoorType(const Obj3D* door);
bool doorIsSingleDoorSwitchType(const Obj3D* door);

// Kind ranges of the level objects.
inline bool mscobj_isSwitchId(eObjId kind) { return kind >= 816 && kind <= 831; }
inline bool mscobj_isFerryId(eObjId kind) { return kind == 834 || kind == 837; }
inline bool mscobj_isDoorId(eObjId kind) { return kind >= 800 && kind <= 815; }
inline bool mscobj_isBirdLadderId(eObjId kind) { return kind == 838; }

// The threads of a cut-off limb (it tumbles along its flight with a clatter
// at its first ground and wall contact, and rests once settled) and of a
// cut-off upper body.
void bodyPartThread_Main();
// A flying part's clatter: flesh for a body part, by size for armour.
void partGroundCollide_trigger();
void partWallCollide_trigger();
void upperBodyPartThread_Main();
