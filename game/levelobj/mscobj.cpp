#include "levelobj/mscobj.h"

#include "collis/msc.h"
#include "collis/mscai.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "sound/sound.h"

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
bool levobjGetWayposPosition(const Obj3D* o, u8 index, Point4d* out) {
    if (!o || !o->lobBase || !out || index > 1) return false;
    const u32 at = o->lobKind == 0 ? kLobOffPrivateWaypoints + kLobPrivateWaypointSize * index
                                   : kLobOffStoredPos + 12u * index;
    *out = Point4d(lob_read<float>(o->lobBase, at), lob_read<float>(o->lobBase, at + 4),
                   lob_read<float>(o->lobBase, at + 8), 1.0f);
    return true;
}

Mscobj* mscobj_findNearestDoorWithInstanceId(u32 id, const Point4d* p, float radius, float height) {
    if (!p || !gObjManager) return nullptr;
    Mscobj* best = nullptr;
    float bestDist = 0.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || h->obj->objClass != kObjMscobj) continue;
        Mscobj* door = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
        if (!door->model || !mscobj_isDoorId(static_cast<eObjId>(door->objId)) || doorGetId(door) != id) continue;
        const Point4d* at = door->getPosition();
        if (!msc_checkCylinderVolume(p, at, radius, height)) continue;
        const float d = msc_getXZDistanceSqr(p, at);
        if (!best || d < bestDist) best = door, bestDist = d;
    }
    return best;
}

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

namespace {

// The flags2 bits a part holds while it flies and once it rests.
constexpr u32 kPartFlags2 = 0x1080000;
// How far a part tumbles in pitch and roll: 65 degrees either way.
constexpr float kTumbleLimit = 1.1344640f;
constexpr u8 kStepRest = 255;

// The sound of a part striking the ground or a wall: flesh for a body part,
// by size for armour.
void partCollideSound() {
    ObjHandle* h = g_curr_path ? g_curr_path->owner : nullptr;
    if (!h || !h->obj || h->obj->objClass != kObjMscobj || !gSoundManager) return;
    Mscobj* part = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
    const int id = mscai_isBodyPart(h) ? 128 : 108 + mscai_mscobjGetArmorPartSize(part);
    gSoundManager->playSound(id, part->getPosition(), &SoundManager::defaultAdvancedSettings);
}

}  // namespace

void partGroundCollide_trigger() { partCollideSound(); }
void partWallCollide_trigger() { partCollideSound(); }

void bodyPartThread_Main() {
    _Thread* t = g_curr_thread;
    ObjHandle* h = t ? t->owner : nullptr;
    if (!h || !h->obj || h->obj->objClass != kObjMscobj) return;
    Mscobj* part = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
    switch (t->step) {
    case 0:
        part->flags2 |= kPartFlags2;
        // Each contact sounds once.
        part->path.addTrigger(kSignalGround, partGroundCollide_trigger, 0);
        part->path.addTrigger(kSignalWall, partWallCollide_trigger, 0);
        part->setData(1, mscai_getRandomFloat(-kTumbleLimit, kTumbleLimit));
        part->setData(2, mscai_getRandomFloat(-kTumbleLimit, kTumbleLimit));
        t->step = 1;
        break;
    case 1:
        mscai_obj3dSpinToVelocity(part);
        if (part->flags2 & kFlags2Settled) {
            part->flags2 |= kPartFlags2;
            t->step = kStepRest;
        }
        break;
    default: break;
    }
}
void upperBodyPartThread_Main() {
    // [not built yet: the cut-off upper body's flight] its spin, landing and lifetime.
}
