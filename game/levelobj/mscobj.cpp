#include "levelobj/mscobj.h"

#include "obj/objmanager.h"

// [not built yet: Mscobj] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Obj3D rung's operations.
bool Mscobj::init(const char* name) {
    for (float& d : data) d = 0.0f;
    return Obj3D::init(name);
}
bool Mscobj::reset() { return Obj3D::reset(); }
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
