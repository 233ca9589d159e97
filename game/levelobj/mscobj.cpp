#include "levelobj/mscobj.h"

#include "obj/lobrecord.h"
#include "obj/objmanager.h"

// [not built yet: Mscobj] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Obj3D rung's operations.
bool Mscobj::init(const char* name) {
    for (float& d : data) d = 0.0f;
    state = 0;
    actionIconState = 0;
    iconPos = Point4d(0, 0, 0, 1);
    return Obj3D::init(name);
}
bool Mscobj::reset() {
    state = 0;
    return Obj3D::reset();
}

u32 doorGetId(const Obj3D* door) { return door && door->lobBase ? lob_word(door->lobBase, kLobOffDoorId) : 0; }
u32 levobjGetSwitchId(const Obj3D* o) { return o && o->lobBase ? lob_word(o->lobBase, kLobOffSwitchIds) : 0; }
bool doorIsDoubleDoorType(const Obj3D* door) {
    const u32 k = door && door->lobBase ? lob_kind(door->lobBase) : 0;
    return k == 806 || k == 807;
}
bool doorIsSingleDoorSwitchType(const Obj3D* door) { return door && door->lobBase && lob_kind(door->lobBase) == 804; }
bool Mscobj::update() { return Obj3D::update(); }
bool Mscobj::destroy() { return Obj3D::destroy(); }
bool Mscobj::removeReference(ObjHandle* dying) { return Obj3D::removeReference(dying); }

bool mscobj_checkRemoveOldestArrowBodyArmorPart() {
    _Obj* oldest = nullptr;
    for (memNode* n = gObjManager->pools[kPoolMscobj].usedList.head; n; n = n->next) {
        _Obj* o = reinterpret_cast<_Obj*>(n);
        const u32 k = o->objId;
        const bool part = k == kObjIdArrow || k == kObjIdArrowShot || (k >= 55 && k <= 60) || (k >= 75 && k <= 91);
        if (!part || o->removeDelay <= 0.0f) continue;
        if (!oldest || o->age > oldest->age) oldest = o;
    }
    if (!oldest) return false;
    oldest->kill(0.0199f);
    return true;
}

void bodyPartThread_Main() {
    // [not built yet: the cut-off limb's flight] its spin, landing and lifetime.
}
void upperBodyPartThread_Main() {
    // [not built yet: the cut-off upper body's flight] its spin, landing and lifetime.
}
