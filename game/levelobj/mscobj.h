// The level objects: doors, switches, pickups, arrows and cut-off parts.
#pragma once
#include "obj/obj3d.h"

class Mscobj : public Obj3D {
public:
    enum { kDataSlots = 10 };
    // Values the object's kind gives meaning to (an arrows pickup: its count in slot 0).
    float data[kDataSlots];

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
