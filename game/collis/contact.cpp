// Contact between objects: the volumes on joints and bones against a body,
// the body cylinders against each other (standing on, pushing apart), the
// trigger volumes, and the class table that decides which pairs can touch.
#include <cmath>
#include <initializer_list>

#include "collis/collider.h"
#include "collis/colvolume.h"
#include "collis/mscai.h"
#include "collis/render.h"
#include "flow/game.h"
#include "obj/envobj.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "obj/shape.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"

namespace {

constexpr Rgba kVolumeGreen(0, 128, 0, 128);

Obj3D* obj3d(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}

// A fixed object is never moved by a body contact.
bool fixedFlags(const Obj3D* o) {
    if ((o->flags2 & 0x200000) || (o->flags3 & 0x4)) return true;
    // A fighter on a ladder is fixed.
    return o->objClass >= kObjNpc && static_cast<const Actor*>(o)->moveMode == kMoveLadder;
}

bool deadEnemy(const Obj3D* o) {
    return o->objClass == kObjNpc &&
           (o->life.hitPoints <= 0.0f || static_cast<const Actor*>(o)->posture == kPostureDead);
}

// Lowered by the height (lying) or half of it (crouched).
float bottomOf(const Obj3D* o, float y, float height) {
    // Lying wins when both bits are set. The caller adds the full height to the value returned, so
    // with y 10 and height 2 a lying body spans 8 to 10 and a crouched one 9 to 11.
    if (o->status & 0x40000000) return y - height;
    if (o->status & 0x8000000) return y - height * 0.5f;
    return y;
}

float xzDistSqr(const Point4d& a, const Point4d& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

Point4d displaced(const Point4d& p, const Vector4d& d, float sXZ) {
    return Point4d(p.x + d.x * sXZ, p.y + d.y, p.z + d.z * sXZ, 1.0f);
}

// `a` stands on `b`: lifts a half-way to b's top this frame and stops b.
bool standOn(Obj3D* a, float aBottom, Obj3D* b, float bTop, float bHeight, float rB, float dist, bool aFixed) {
    // From here on, true means the contact is settled and the caller must not also push the bodies
    // apart; false leaves both bodies unchanged.
    if (aFixed || (b->status & 0x100000)) return false;
    const bool walkable = (b->isActor() && mscai_actorCanBeWalkedOn(b)) || b->objClass == kObjMscobj;
    if (!walkable) return false;
    const float offset = a->collider.currBottomOffset;
    // b's top may be no higher than a's bottom plus its bottom offset: bottom 1.0 and offset 0.3
    // accept a top up to 1.3.
    if (!(offset > 0.0f) || bTop > aBottom + offset) return false;
    float dz = 0.0f;
    // The lift falls off toward the rim of the body stood on; a body without
    // a radius gives none (the division would not be finite).
    if (b->objClass != kObjMscobj && b->objClass != kObjActor && rB > 0.0f) dz = bHeight * dist / rB * 0.5f;
    a->velocity.y = 0.0f;
    // model->velocity is the displacement of this frame, so half the gap closes now and the rest
    // over later frames: a gap of 0.4 gives 0.2. The target is lowered by dz; height 2, radius 0.5
    // and distance 0.25 put it 0.5 below b's top.
    a->model->velocity.y = ((bTop - dz) - a->model->getPosition()->y) * 0.5f;
    b->model->velocity.x = b->model->velocity.z = 0.0f;
    return true;
}

// The trigger test of `f` against the volume `t`; the record gets the
// trigger's fields on contact, and f is signalled.
bool triggerTest(ObjHandle* fh, ObjHandle* th, ObjCollision* rec) {
    // Used without a null check: pairTest asks for this test only when the first object is the
    // player, a fighter or kObjSpirit.
    Obj3D* f = obj3d(fh);
    TriggerV* t = static_cast<TriggerV*>(th->obj);
    const Point4d& c = *reinterpret_cast<const Point4d*>(f->collider.matrix.m[3]);
    // The height spans must meet first; then the horizontal distance may be at most the sum of the
    // base radii. Touching counts in both tests.
    if (!(t->position.y + t->height >= c.y) || !(c.y + f->collider.currHeight >= t->position.y)) return false;
    const float reach = f->collider.radius + t->radius;
    if (xzDistSqr(c, t->position) > reach * reach) return false;
    rec->class1 = static_cast<u32>(f->objClass);
    rec->kind1 = f->objId;
    rec->obj1 = fh;
    rec->obj2 = th;
    rec->kind2 = t->objId;
    rec->class2 = static_cast<u32>(t->objClass);
    // The point recorded is the trigger's own position, not the place where the bodies meet.
    rec->point[0] = t->position.x;
    rec->point[1] = t->position.y;
    rec->point[2] = t->position.z;
    rec->bone1 = rec->bone2 = 255;
    f->path.setSignal(kSignalInTriggerV, th);
    return true;
}

// The order of a pair: the player, then a fighter, then extras, ambient,
// raven, level object; anything else last.
int orderRank(eObj c) {
    switch (c) {
    case kObjPlayer: return 0;
    case kObjNpc:
    case kObjBoss: return 1;
    case kObjExtras: return 2;
    case kObjAmbient: return 3;
    case kObjSpirit: return 4;
    case kObjMscobj: return 5;
    default: return 6;
    }
}

enum Test { kNone, kTrigger, kBody, kBodyActorLevelObj, kBodyLevelObjs };

// Which test a pair gets, by the classes of its first and other object.
Test pairTest(const _Obj* f, const _Obj* o) {
    // Expects the pair already ordered by orderRank, since each pairing is listed one way only: a
    // level object first and the player second would give kNone.
    const eObj fc = f->objClass, oc = o->objClass;
    switch (fc) {
    case kObjPlayer:
        if (oc == kObjTriggerV) return kTrigger;
        if (oc == kObjMscobj) return kBodyActorLevelObj;
        if (oc == kObjAmbient || oc == kObjExtras || oc == kObjBoss || oc == kObjNpc) return kBody;
        return kNone;
    case kObjNpc:
    case kObjBoss:
        if (oc == kObjTriggerV) return kTrigger;
        if (oc == kObjMscobj) return kBodyActorLevelObj;
        // A range over eObj's numeric order, so a class added between these two would join the
        // body test.
        if (oc >= kObjAmbient && oc <= kObjBoss) return kBody;
        return kNone;
    case kObjExtras: return oc == kObjMscobj ? kBodyActorLevelObj : kNone;
    case kObjAmbient:
        if (oc == kObjMscobj) return f->objId == 8 ? kNone : kBodyActorLevelObj;
        return oc == kObjAmbient ? kBody : kNone;
    case kObjSpirit:
        if (oc == kObjTriggerV) return kTrigger;
        return oc == kObjMscobj ? kBodyActorLevelObj : kNone;
    case kObjMscobj:
        if (oc != kObjMscobj) return kNone;
        return mscai_isArrow(f->handle) && mscai_isArrow(o->handle) ? kNone : kBodyLevelObjs;
    default: return kNone;
    }
}

bool carries(const Obj3D* a, const ObjHandle* b) { return a && (a->status & 0x80000) && a->target == b; }

}  // namespace

bool ObjCollision::init() {
    point[0] = point[1] = point[2] = 0.0f;
    bone1 = bone2 = 1;
    attackType = kind1 = kind2 = class1 = class2 = 0;
    damage = 0.0f;
    return true;
}

// ---- volumes ------------------------------------------------------------------------

bool _CollisionVolume::init(Obj3D* o, u32 i, eCollisionVolume k, float r) {
    owner = o;
    index = i;
    kind = k;
    radius = r;
    // prevP1 and prevP2 are first written by update, so update has to run before a tween test.
    p1 = p2 = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    spare = 0;
    return reset();
}

bool _CollisionVolume::reset() { return setColor(kVolumeGreen, 0.0f); }

bool _CollisionVolume::setColor(Rgba c, float seconds) {
    color = c;
    colorTime = seconds;
    return true;
}

// Moves the volume to its joint or bone and keeps last frame's points for the tween test, so it
// belongs once per frame. A sphere takes a joint's position or a bone's centre; a cylinder needs a
// bone, as a joint has no two ends. False means the points were not refreshed.
bool _CollisionVolume::update() {
    if (!owner || owner->objClass < kObjShape2) return false;
    if (!mscai_shapeCheckJointIdx(index) && !mscai_shapeCheckBoneIdx(index)) return false;
    switch (kind) {
    case kVolumeSphere: {
        prevP1 = p1;
        Shape* s = static_cast<Shape*>(owner);
        if (mscai_shapeCheckJointIdx(index)) {
            Point4d* j = s->getJointPosition(index, 0);
            if (!j) return false;
            p1 = *j;
            return true;
        }
        return s->getBoneCenter(static_cast<u16>(index), &p1);
    }
    case kVolumeCylinder:
        prevP1 = p1;
        prevP2 = p2;
        if (mscai_shapeCheckJointIdx(index)) return false;
        return static_cast<Shape*>(owner)->getBoneEndPoints(static_cast<u16>(index), &p1, &p2);
    default:
        prevP1 = p1;
        prevP2 = p2;
        return false;
    }
}

bool _CollisionVolume::draw() {
    switch (kind) {
    case kVolumeCylinder: render_drawCylinder(cylinder(), 4, color); break;
    case kVolumeSphere: render_drawSphere(sphere(), 8, color); break;
    default: render_drawBox(box(), color); break;
    }
    // Each draw counts as 0.02 seconds, so a colour set for 1 second lasts about 50 draws. The
    // shape is drawn before this, so even a colour set for 0 seconds shows once.
    colorTime -= 0.02f;
    if (colorTime <= 0.0f) {
        colorTime = 0.0f;
        color = kVolumeGreen;
    }
    return true;
}

bool _CollisionVolume::checkSphereToSphereCollision(const SphereV& a, const SphereV& b) {
    return msc_getDistanceSphereToSphere(a, b) <= a.radius + b.radius;
}

bool _CollisionVolume::checkSphereToCylinderCollision(const SphereV& s, const CylinderV& c) {
    return msc_getDistanceSphereToCylinder(s, c) <= s.radius + c.radius;
}

// Unlike the sphere tests this one adds 0.25 of slack: radii 0.1 and 0.4 hit at any distance below
// 0.75.
bool _CollisionVolume::checkCylinderToCylinderCollision(const CylinderV& a, const CylinderV& b) {
    return msc_getDistanceCylinderToCylinder(a, b) < a.radius + b.radius + 0.25f;
}

bool _CollisionVolume::checkCylinderToBoxCollision(const CylinderV&, const BoxV&) { return false; }

// ---- volume against body ------------------------------------------------------------

namespace {

_CollisionVolume* findVolume(Obj3D* owner, u32 index) {
    if (!owner || owner->objClass < kObjShape2) return nullptr;
    return static_cast<Shape*>(owner)->findCollisionVolume(index);
}

// The volume (or a copy moved half-way back to last frame) against the
// other's body cylinder.
bool volumeAgainstBody(_CollisionVolume* v, const _CollisionVolume& shape, Obj3D* other, ObjCollision* rec) {
    // v is the stored volume and receives the colour; shape supplies the geometry and may be a
    // temporary copy. The colour turns red whenever the test runs, hit or not. rec is written only
    // on a hit, and its bones only when other is of a class with a skeleton.
    v->setColor(Rgba(255, 0, 0, 128), 0.0f);
    const Point4d foot = *reinterpret_cast<const Point4d*>(other->collider.matrix.m[3]);
    const CylinderV body(Point4d(foot.x, foot.y + other->collider.currHeight, foot.z, 1.0f),
                         Point4d(foot.x, foot.y + other->collider.currBottomOffset, foot.z, 1.0f),
                         other->collider.radius);
    bool hit = false;
    switch (shape.kind) {
    case kVolumeCylinder:
        hit = _CollisionVolume::checkCylinderToCylinderCollision(shape.cylinder(), body);
        if (hit) {
            rec->point[0] = (shape.p1.x + shape.p2.x) * 0.5f;
            rec->point[1] = shape.p2.y;
            rec->point[2] = (shape.p1.z + shape.p2.z) * 0.5f;
        }
        break;
    case kVolumeSphere:
        hit = _CollisionVolume::checkSphereToCylinderCollision(shape.sphere(), body);
        if (hit) {
            rec->point[0] = shape.p1.x;
            rec->point[1] = shape.p1.y;
            rec->point[2] = shape.p1.z;
        }
        break;
    default: break;
    }
    if (hit && other->objClass >= kObjShape2) rec->bone1 = rec->bone2 = static_cast<u16>(v->index);
    return hit;
}

Point4d midpoint(const Point4d& a, const Point4d& b) {
    return Point4d((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, (a.w + b.w) * 0.5f);
}

}  // namespace

bool collider_checkVolumeAgainstBody(_CollisionVolume* v, Obj3D* other, ObjCollision* rec, bool tween) {
    if (!v || !other || !rec) return false;
    if (!tween) return volumeAgainstBody(v, *v, other, rec);
    // A copy, so the stored points stay as they are. A joint at x 0 last frame and 2 now is tested
    // at 1, which finds a target that a fast swing passed over between frames.
    _CollisionVolume moved = *v;
    moved.p1 = midpoint(v->prevP1, v->p1);
    moved.p2 = midpoint(v->prevP2, v->p2);
    const bool hit = volumeAgainstBody(v, moved, other, rec);
    // The cylinder's point is the middle of the moved axis, at the first
    // end's height.
    if (hit && moved.kind == kVolumeCylinder) rec->point[1] = moved.p1.y;
    return hit;
}

bool Collider::checkObjVolumeCollision(u32 index, Obj3D* other, ObjCollision* rec) {
    return collider_checkVolumeAgainstBody(findVolume(owner, index), other, rec, false);
}

bool Collider::checkTweenObjVolumeCollision(u32 index, Obj3D* other, ObjCollision* rec) {
    return collider_checkVolumeAgainstBody(findVolume(owner, index), other, rec, true);
}

// ---- body against body --------------------------------------------------------------

bool Collider::checkObjCylinderCollision(Obj3D* other, ObjCollision*) {
    // Predicts both bodies one frame ahead and, if they would meet, settles it through
    // model->velocity, trying in turn: standing on each other, shortened steps, pushing apart or
    // stopping. True means contact, also when no motion was changed. The contact record is left
    // untouched.
    Obj3D* A = owner;
    Obj3D* B = other;
    if (!A || !B || !A->model || !B->model) return false;
    const bool aFixed = fixedFlags(A) || mscai_isNecroGuardOnPlatform(A->handle);
    const bool bFixed = fixedFlags(B) || mscai_isNecroGuard(B->handle);
    auto position = [](Obj3D* o) {
        if (o->objClass == kObjMscobj && mscai_obj3dIsSwitch(o))
            return *reinterpret_cast<const Point4d*>(o->collider.matrix.m[3]);
        return *o->model->getPosition();
    };
    const Point4d pA = position(A), pB = position(B);
    float rA = A->collider.radius, rB = B->collider.radius;
    collider_checkVudBowRadius(A->handle, &rA);
    collider_checkVudBowRadius(B->handle, &rB);
    float hA = A->collider.currHeight, hB = B->collider.currHeight;
    const bool bothDead = deadEnemy(A) && deadEnemy(B);
    // Two corpses may lie closer together: radii of 0.5 each give a reach of 0.75 instead of 1.
    // They also skip the standing test below.
    if (bothDead) {
        rA *= 0.75f, rB *= 0.75f;
        hA *= 0.5f, hB *= 0.5f;
    }
    Vector4d& dA = A->model->velocity;
    Vector4d& dB = B->model->velocity;
    const Point4d qA = displaced(pA, dA, 1.0f), qB = displaced(pB, dB, 1.0f);
    const float reach = rA + rB;
    const float distSqr = xzDistSqr(qA, qB);
    if (distSqr > reach * reach) return false;
    const float aBottom = bottomOf(A, qA.y, hA), bBottom = bottomOf(B, qB.y, hB);
    const float aTop = aBottom + hA, bTop = bBottom + hB;
    if (bTop < aBottom || aTop < bBottom) return false;
    if (A->objId == kObjIdRaven || B->objId == kObjIdRaven || (A->flags3 & 0x1000000) || (B->flags3 & 0x1000000))
        return true;
    if (!bothDead) {
        const float dist = std::sqrt(distSqr);
        // Tried both ways round, as either may be on top. Success ends the method, so that the
        // pushing below does not overwrite the motion standOn set.
        if (standOn(A, aBottom, B, bTop, hB, rB, dist, aFixed)) return true;
        if (standOn(B, bBottom, A, aTop, hA, rA, dist, bFixed)) return true;
    }
    // Only the unfixed objects' motion is scaled; a fixed one keeps its own.
    for (float s : {0.75f, 0.5f, 0.25f}) {
        // The first, and so the largest, step that clears the contact is taken. With reach 1, A at
        // 0 moving 1 toward a fixed, resting B at 1.6 ends 0.85 away at scale 0.75 but 1.1 away at
        // 0.5, so its step is halved. Vertical motion is kept.
        const Point4d sA = displaced(pA, dA, aFixed ? 1.0f : s), sB = displaced(pB, dB, bFixed ? 1.0f : s);
        if (xzDistSqr(sA, sB) > reach * reach) {
            if (!aFixed) dA.x *= s, dA.z *= s;
            if (!bFixed) dB.x *= s, dB.z *= s;
            return true;
        }
    }
    // No scaled step was enough. If the bodies overlap already where they stand, they are
    // separated; otherwise the unfixed ones only lose their horizontal motion.
    const float restSqr = xzDistSqr(pA, pB);
    if (restSqr < reach * reach) {
        const float dist = std::sqrt(restSqr);
        const float overlap = reach - dist;
        float nx, nz;
        // An equal x or z takes A's facing as the direction. This covers bodies on the same spot,
        // where dist is 0 and the division below would not be finite.
        if (pA.x == pB.x || pA.z == pB.z) {
            const float facing = A->getFacing();
            nx = std::sin(facing), nz = std::cos(facing);
        } else {
            nx = (pB.x - pA.x) / dist, nz = (pB.z - pA.z) / dist;
        }
        // Both fixed: neither moves.
        const float shareA = bFixed ? (aFixed ? 0.0f : 1.0f) : (aFixed ? 0.0f : 0.5f);
        const float shareB = aFixed ? (bFixed ? 0.0f : 1.0f) : (bFixed ? 0.0f : 0.5f);
        // Radii of 0.5 each at a distance of 0.8 overlap by 0.2: two free bodies move 0.1 each,
        // while beside a fixed one the free body moves the full 0.2. The push replaces this
        // frame's horizontal motion instead of adding to it.
        if (!aFixed) dA.x = -nx * overlap * shareA, dA.z = -nz * overlap * shareA;
        if (!bFixed) dB.x = nx * overlap * shareB, dB.z = nz * overlap * shareB;
    } else {
        if (!aFixed) dA.x = dA.z = 0.0f;
        if (!bFixed) dB.x = dB.z = 0.0f;
    }
    return true;
}

// ---- the pair -----------------------------------------------------------------------

bool collider_checkCollision(ObjHandle* a, ObjHandle* b, ObjCollision* rec) {
    if (!a || !b || !a->obj || !b->obj || !rec) return false;
    Obj3D* a3 = obj3d(a);
    Obj3D* b3 = obj3d(b);
    // Something carried and its carrier, or an object and its parent, are meant to overlap and
    // must not push each other.
    if (carries(a3, b) || carries(b3, a)) return false;
    if ((a3 && a3->parent == b) || (b3 && b3->parent == a)) return false;
    ObjHandle* fh = a;
    ObjHandle* oh = b;
    // Swapped only for a strictly lower rank, so two of the same rank keep the caller's order.
    // pairTest and the resolvers need this order, and it decides who becomes obj1.
    if (orderRank(b->obj->objClass) < orderRank(a->obj->objClass)) fh = b, oh = a;
    _Obj* f = fh->obj;
    _Obj* o = oh->obj;
    for (const _Obj* x : {f, o})
        if (x->objClass == kObjPlayer && (x->flags3 & 0x800000)) return false;
    const Test test = pairTest(f, o);
    bool hit = false;
    switch (test) {
    case kNone: return false;
    case kTrigger: hit = triggerTest(fh, oh, rec); break;
    case kBody:
    case kBodyActorLevelObj:
    case kBodyLevelObjs: {
        Obj3D* f3 = obj3d(fh);
        Obj3D* o3 = obj3d(oh);
        // The player passes through dead enemies except while killComboStage is 5.
        if (f->objClass == kObjPlayer && o->objClass == kObjNpc && deadEnemy(o3) &&
            static_cast<Player*>(f)->killComboStage != 5)
            return false;
        hit = f3->collider.checkObjCylinderCollision(o3, rec);
        if (!hit) break;
        // The resolvers' return values are ignored, so the contact counts whatever they answer.
        if (test == kBodyActorLevelObj) {
            collider_resolveActorVsLevelObjCollision(fh, oh, rec);
        } else if (test == kBodyLevelObjs) {
            collider_resolveLevelObjVsLevelObjCollision(fh, oh, rec);
        } else if (f->objClass == kObjPlayer && o->objClass == kObjNpc && o3->life.hitPoints > 0.0f) {
            if (vuduve_npcCanSense(static_cast<Npc*>(o)) && gNpcMaster) gNpcMaster->alertTroops(static_cast<Npc*>(o));
        }
        break;
    }
    }
    if (!hit) return false;
    // Written after the resolvers have run, so these must use the handles passed to them, not
    // those in the record.
    rec->obj1 = fh;
    rec->obj2 = oh;
    return true;
}
