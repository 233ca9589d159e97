// The frame's contacts between objects: every pair is offered to the
// net-velocity stage and then to the contact stage, and the touching pairs
// are kept as records the objects list by index until the next frame.
#include "collis/collider.h"
#include "collis/colvolume.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace {

// Null covers a null handle, a handle without an object and an object that is not 3-D, so callers
// only test the result.
Obj3D* obj3d(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}

// The model's frame displacement into the working copy, the contact
// signals and the object's records cleared.
void resetContacts(ObjManager& om) {
    // Runs before each of the two stages. The second run re-reads the model velocities the first
    // stage wrote back, and drops that stage's records so that alreadyRecorded does not hide those
    // pairs from the contact stage.
    for (ObjHandle* h = om.getFirstObj(); h; h = obj_next(h)) {
        Obj3D* o = obj3d(h);
        if (!o) continue;
        if (o->model) {
            const Vector4d& d = o->model->velocity;
            o->netVelocity = Vector3d(d.x, d.y, d.z);
        }
        // Only these two signal bits are cleared; the others carry over.
        o->path.signals &= ~(kSignalObjContact | kSignalInTriggerV);
        o->collisionCount = 0;
    }
    om.collisionCount = 0;
}

// The class test comes first because it guards the cast to Obj3D.
bool isRavenPartner(const _Obj* o) {
    if (o->objClass != kObjMscobj) return false;
    Obj3D* m = const_cast<Obj3D*>(static_cast<const Obj3D*>(o));
    return mscai_obj3dIsPickup(m) || mscai_obj3dIsBirdLadder(m);
}

// The raven touches only pickups and bird ladders.
bool ravenExcludes(const _Obj* a, const _Obj* b) {
    if (a->objId == kObjIdRaven && !isRavenPartner(b)) return true;
    if (b->objId == kObjIdRaven && !isRavenPartner(a)) return true;
    return false;
}

bool isPickup(const _Obj* o) {
    return o->is3D() && mscai_obj3dIsPickup(const_cast<Obj3D*>(static_cast<const Obj3D*>(o)));
}

bool isDoor(const _Obj* o) {
    return o->is3D() && mscai_obj3dIsDoor(const_cast<Obj3D*>(static_cast<const Obj3D*>(o)));
}

bool isDeadNpc(const _Obj* o) {
    return o->objClass == kObjNpc && static_cast<const Obj3D*>(o)->life.hitPoints <= 0.0f;
}

// The player against a dead enemy, while a kill combo runs.
bool deadEnemyExcludes(const _Obj* a, const _Obj* b) {
    // Both orders are tried, since either argument may be the player. Every killComboStage value
    // except 5 excludes the pair, and only the net-velocity stage asks.
    for (int i = 0; i < 2; i++) {
        const _Obj* p = i ? b : a;
        const _Obj* n = i ? a : b;
        if (p->objClass == kObjPlayer && isDeadNpc(n) && static_cast<const Player*>(p)->killComboStage != 5)
            return true;
    }
    return false;
}

// Either carries the other as its grabbed target.
bool carriesOther(const Obj3D* a, const Obj3D* b) {
    // The target alone is not enough: the status bit must be set on the same object whose target
    // is the other.
    return ((a->status & 0x80000) && a->target == b->handle) || ((b->status & 0x80000) && b->target == a->handle);
}

// The handle must hold an object, because the fallback for non-3-D objects and those without a
// model reads it unchecked.
const Point4d* positionOf(ObjHandle* h) {
    Obj3D* o = obj3d(h);
    if (o && o->model) return o->model->getPosition();
    return &h->obj->position;
}

// The pair is already among a's records of this frame.
bool alreadyRecorded(ObjManager& om, const _Obj* a, ObjHandle* ah, ObjHandle* bh) {
    // The pair loops offer each 3-D pair as (a, b) and again as (b, a), so a record matches in
    // either order.
    for (u32 i = 0; i < a->collisionCount; i++) {
        const ObjCollision* c = om.getObjCollision(a->collisionIdx[i]);
        if (!c) continue;
        if ((c->obj1 == ah && c->obj2 == bh) || (c->obj1 == bh && c->obj2 == ah)) return true;
    }
    return false;
}

// Keeps a contact of the frame: the record while fewer than 256 are kept,
// its index with each object that has fewer than 8.
void record(ObjManager& om, ObjHandle* a, ObjHandle* b, const ObjCollision& rec) {
    // The tint comes before the capacity test, so contacts that get no record still show.
    if (game.debug.debugObjCollision) {
        if (Obj3D* o = obj3d(a)) o->collider.setColor(Rgba(128, 0, 0, 64), 0.0f);
        if (Obj3D* o = obj3d(b)) o->collider.setColor(Rgba(128, 0, 0, 64), 0.0f);
    }
    if (om.collisionCount >= ObjManager::kCollisions) return;
    // Both objects get the slot number before the count moves on: with 3 records kept, the new one
    // goes to slot 3, both list 3, and the count becomes 4.
    om.collisions[om.collisionCount] = rec;
    a->obj->addCollision(om.collisionCount);
    b->obj->addCollision(om.collisionCount);
    om.collisionCount++;
}

}  // namespace

// Testing against the live count makes records left over from an earlier frame unreachable. The
// pointer leads into the shared array, which later frames overwrite.
ObjCollision* ObjManager::getObjCollision(u32 i) { return i < collisionCount ? &collisions[i] : nullptr; }

bool ObjManager::updateObjCollisions() {
    resetContacts(*this);
    updateObjNetVelocities();
    resetContacts(*this);
    for (ObjHandle* a = getFirstObj(); a; a = obj_next(a)) {
        if (!a->obj->is3D()) continue;
        // Here b may be an object that is not 3-D; such a pair comes up once, as non-3-D objects
        // are skipped in the outer loop.
        for (ObjHandle* b = getFirstObj(); b; b = obj_next(b)) checkCollision(a, b);
        // The level object an arrow's environment collision touched this
        // frame exchanges the contact signal with it.
        Mscobj* arrow = mscobj_isArrowId(a->obj->objId) ? mscobj_of(a) : nullptr;
        // This has to follow the second resetContacts, which would wipe the signal. A level object
        // without a handle is skipped, as its handle is what the arrow's signal passes on.
        if (arrow && arrow->touchedLevelObj && arrow->touchedLevelObj->handle) {
            arrow->touchedLevelObj->path.setSignal(kSignalObjContact, a);
            arrow->path.setSignal(kSignalObjContact, arrow->touchedLevelObj->handle);
        }
    }
    if (game.debug.debugObjCollision && gPlayer1Handle) obj_debugObjCollision(gPlayer1Handle);
    return true;
}

bool ObjManager::updateObjNetVelocities() {
    // Velocities go back to the models only after all pairs are tested, so no pair sees a model
    // velocity this pass has already replaced.
    for (ObjHandle* a = getFirstObj(); a; a = obj_next(a)) {
        if (!a->obj->is3D()) continue;
        for (ObjHandle* b = getFirstObj(); b; b = obj_next(b))
            if (b->obj->is3D()) checkCollisionNetVelocity(a, b);
    }
    for (ObjHandle* h = getFirstObj(); h; h = obj_next(h)) {
        Obj3D* o = obj3d(h);
        if (!o || !o->model) continue;
        Vector4d& d = o->model->velocity;
        // Only x and z are taken over. A model velocity of (2, -1, 0) with a netVelocity of (0.5,
        // 3, 0) becomes (0.5, -1, 0), with w set to 1.
        d = Vector4d(o->netVelocity.x, d.y, o->netVelocity.z, 1.0f);
    }
    return true;
}

// True means the pair passed the filters, not that it touches; a contact shows only as a record.
bool ObjManager::checkCollisionNetVelocity(ObjHandle* ah, ObjHandle* bh) {
    if (ah == bh || !ah || !bh) return false;
    _Obj* a = ah->obj;
    _Obj* b = bh->obj;
    if ((a->flags2 & 0x1000000) || (b->flags2 & 0x1000000)) return false;
    const bool bothNpc = a->objClass == kObjNpc && b->objClass == kObjNpc;
    // Two NPCs are skipped only when both carry the bit; in other pairs one is enough. An NPC with
    // it still meets an NPC without it, but not the player.
    if (bothNpc ? ((a->flags2 & 0x80000) && (b->flags2 & 0x80000)) : ((a->flags2 & 0x80000) || (b->flags2 & 0x80000)))
        return false;
    if (deadEnemyExcludes(a, b)) return false;
    if (mscai_checkSiblings(ah, bh)) return false;
    if (ravenExcludes(a, b)) return false;
    Obj3D* a3 = obj3d(ah);
    Obj3D* b3 = obj3d(bh);
    if (!a3 || !b3) return false;
    if (!msc_checkCylinderVolume(positionOf(ah), positionOf(bh), 5.0f, 5.0f)) return false;
    // The same both-or-either rule, but NPC pairs read the bit from flags2 and other pairs read it
    // from status.
    if (bothNpc ? ((a->flags2 & 0x800000) && (b->flags2 & 0x800000)) : ((a->status & 0x800000) || (b->status & 0x800000)))
        return false;
    if (carriesOther(a3, b3)) return false;
    if (a3->parent == bh || b3->parent == ah) return false;
    if ((a->status & 0x1000000) || (b->status & 0x1000000)) return false;
    // Doors are left out of this stage only; checkCollision still tests them.
    if (isPickup(a) || isPickup(b) || isDoor(a) || isDoor(b)) return false;
    // Only hits are remembered, so a pair that did not touch is tested again in the reverse order.
    if (alreadyRecorded(*this, a, ah, bh)) return true;
    ObjCollision rec{};
    rec.init();
    if (collider_checkNetVelocity(ah, bh, &rec)) record(*this, ah, bh, rec);
    return true;
}

// As in the net-velocity stage, true does not mean contact. Neither object has to be 3-D here.
bool ObjManager::checkCollision(ObjHandle* ah, ObjHandle* bh) {
    if (ah == bh || !ah || !bh) return false;
    _Obj* a = ah->obj;
    _Obj* b = bh->obj;
    if (mscai_checkSiblings(ah, bh)) return false;
    auto pickupPartner = [](const _Obj* o) { return o->objClass == kObjPlayer || o->objClass == kObjSpirit; };
    // A pickup goes on only against a player or spirit object, so two pickups never meet.
    if ((isPickup(a) && !pickupPartner(b)) || (isPickup(b) && !pickupPartner(a))) return false;
    if ((a->status & 0x1000000) || (a->flags2 & 0x1000000) || (b->status & 0x1000000) || (b->flags2 & 0x1000000))
        return false;
    // The bit shuts out actors alone; its holder can still touch other objects.
    if (((a->flags2 & 0x4000000) && b->isActor()) || ((b->flags2 & 0x4000000) && a->isActor())) return false;
    if (ravenExcludes(a, b)) return false;
    if (!msc_checkCylinderVolume(positionOf(ah), positionOf(bh), 5.0f, 5.0f)) return false;
    if (alreadyRecorded(*this, a, ah, bh)) return true;
    // A fresh record each test: a body contact writes only the handles.
    ObjCollision rec{};
    rec.init();
    if (collider_checkCollision(ah, bh, &rec)) record(*this, ah, bh, rec);
    return true;
}

bool obj_debugObjCollision(ObjHandle* h) {
    Obj3D* o = obj3d(h);
    if (!o) return false;
    sysStatus::Print("Debug Obj Collision\n");
    sysStatus::Print("curr radius: %f\n", static_cast<double>(o->collider.currRadius));
    sysStatus::Print("curr height: %f\n", static_cast<double>(o->collider.currHeight));
    sysStatus::Print("curr bottom offset: %f\n", static_cast<double>(o->collider.currBottomOffset));
    // The class test guards the cast to Shape; lower classes print 0.
    const u32 volumes = o->objClass >= kObjShape2 ? static_cast<Shape*>(o)->volumeCount : 0;
    sysStatus::Print("collision volume cnt: %d\n", static_cast<int>(volumes));
    return true;
}
