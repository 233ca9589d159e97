/*
 * Yes-or-no tests on pads, frame timing and objects, with no state kept between calls. A missing
 * object, handle or manager gives false in every test, so callers can ask without checking first.
 * The guard tests build on one another: the id range is checked first, then the class, and only
 * then are the enemy fields read.
 */
#include "collis/mscai.h"

#include "obj/actor.h"

#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/obj3d.h"
#include "pad/pad.h"
#include "tSystem/sysDisplayEnv.h"

bool mscai_obj3dIsSwitch(Obj3D* o) { return o && mscobj_isSwitchId(o->objId); }

bool mscai_obj3dIsFerry(Obj3D* o) { return o && mscobj_isFerryId(o->objId); }

bool mscai_isButtonHeld(unsigned char pad, unsigned long mask) {
    return gPadManager && (gPadManager->getKeyDown(pad) & mask) != 0;
}

bool mscai_isButtonPressed(unsigned char pad, unsigned long mask) {
    return gPadManager && (gPadManager->getNewKeyDown(pad, false) & mask) != 0;
}

bool mscai_under60fps() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    return d && d->GetRecentVblanks() >= 2;
}

bool mscai_obj3dIsPickup(Obj3D* o) { return o && o->objId >= 400 && o->objId <= 406; }

bool mscai_obj3dIsDoor(Obj3D* o) { return o && mscobj_isDoorId(o->objId); }

bool mscai_obj3dIsBirdLadder(Obj3D* o) { return o && mscobj_isBirdLadderId(o->objId); }

bool mscai_isArrow(ObjHandle* h) {
    return h && h->obj && (h->obj->objId == kObjIdArrow || h->obj->objId == kObjIdArrowShot);
}

bool mscai_isNecroGuard(ObjHandle* h) { return h && h->obj && h->obj->objId >= 51 && h->obj->objId <= 53; }

namespace {
// A necromancer's guard and its on-ground bit (0x400 of its combat word, set when it has jumped down).
const Npc* necroGuardOf(ObjHandle* h) {
    // The id alone does not prove the object is an Npc, so the class must match before the cast
    // below.
    if (!mscai_isNecroGuard(h) || (h->obj->objClass != kObjNpc && h->obj->objClass != kObjBoss)) return nullptr;
    return static_cast<const Npc*>(static_cast<Obj3D*>(h->obj));
}
}  // namespace

bool mscai_isNecroGuardOnGround(ObjHandle* h) {
    const Npc* n = necroGuardOf(h);
    return n && (n->combatState & 0x400);
}

bool mscai_isNecroGuardOnPlatform(ObjHandle* h) {
    const Npc* n = necroGuardOf(h);
    // Not simply the opposite of the ground test: a guard of fight type 1 with the bit clear gets
    // false from both.
    return n && n->fightType != 1 && !(n->combatState & 0x400);
}

bool mscai_checkSiblings(ObjHandle* a, ObjHandle* b) {
    if (!a || !b || !a->obj || !b->obj || !a->obj->is3D() || !b->obj->is3D()) return false;
    ObjHandle* pa = static_cast<Obj3D*>(a->obj)->parent;
    // Two objects without a parent are not siblings, hence the null test before the comparison.
    return pa && pa == static_cast<Obj3D*>(b->obj)->parent;
}

bool mscai_actorCanBeWalkedOn(Obj3D* o) {
    if (!o || !o->isActor()) return false;
    const u32 p = static_cast<Actor*>(o)->posture;
    // Kinds 26 and 66 pass whatever class of actor they are.
    const bool who = o->objClass == kObjPlayer || o->objClass == kObjNpc || o->objId == 26 || o->objId == 66;
    return who && (p == 9 || p == 6 || p == 2);
}
