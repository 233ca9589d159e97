// What a contact between two objects does to them: bodies share out their
// overlap by push weight, level objects hurt and signal the characters they
// strike (arrows glance off armour), and level objects rebound from each
// other.
#include <cmath>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collision.h"
#include "eng/basic.h"
#include "collis/collider.h"
#include "collis/colvolume.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "obj/actor.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "sound/sound.h"

namespace {

// A push weight that keeps its owner in place: the other body's share of the overlap then becomes
// the whole of it.
constexpr float kImmovable = 99999.0f;

// Null for a null handle, an empty one or an object that is not 3D, so callers need a single test
// before using the result.
Obj3D* obj3d(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}

Point4d colliderPos(const Obj3D* o) {
    return Point4d(o->collider.matrix.m[3][0], o->collider.matrix.m[3][1], o->collider.matrix.m[3][2], 1.0f);
}

// A fixed object is never pushed.
bool isFixed(const Obj3D* o) {
    if ((o->flags2 & 0x200000) || (o->flags3 & 0x4)) return true;
    if (o->objClass >= kObjNpc && static_cast<const Actor*>(o)->moveMode == kMoveLadder) return true;
    // A turning fighter is fixed as well.
    return o->objClass >= kObjNpc && mscai_actorIsTurning(const_cast<Actor*>(static_cast<const Actor*>(o)));
}

bool walkable(Obj3D* o) { return o->isActor() && mscai_actorCanBeWalkedOn(o); }

// Zero and negative weights count as 1, which keeps the sum that divides the shares above zero.
float pushWeight(const Obj3D* o) { return o->shakeScale <= 0.0f ? 1.0f : o->shakeScale; }

bool isArrowKind(u32 kind) { return kind == kObjIdArrow || kind == kObjIdArrowShot; }

void playAt(int id, const Point4d& at) {
    if (gSoundManager) gSoundManager->playSound(id, &at, &SoundManager::defaultAdvancedSettings);
}

void challengeDone(int id, float delay) { game.levelManager.setLevelChallengeDone(id, true, delay); }

// The rebound of a moving level object away from the other.
void rebound(Obj3D* self, Obj3D* other) {
    // Only horizontal movement sets off a rebound; an object falling straight down keeps its
    // velocity.
    if (self->velocity.x == 0.0f && self->velocity.z == 0.0f) return;
    const Point4d* p = self->getPosition();
    const Point4d* q = other->getPosition();
    float dx = p->x - q->x, dz = p->z - q->z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0.0f) dx /= len, dz /= len;
    const float f = self->levelObjImpactFactor;
    const float vx = self->velocity.x, vy = self->velocity.y, vz = self->velocity.z;
    // The new direction comes from the two positions, not from the old path; only the speed is
    // carried over. A velocity of (3, -2, 4) with factor 0.5 has horizontal speed 5, so it leaves
    // at 2.5 away from the other object and at +1 vertically. If both stand on the same spot, dx
    // and dz stay zero and only the vertical part remains.
    const float s = std::sqrt(vx * vx + vz * vz) * f;
    self->velocityOverride = Vector3d(s * dx, -vy * f, s * dz);
    self->velocity = Vector3d(0.0f, -vy * f, 0.0f);
    self->status |= kStatusVelocityOverride;
}

bool gongOrSwitch(Obj3D* o) { return o->objId == 836 || (o->objClass >= kObj3D && mscai_obj3dIsSwitch(o)); }

}  // namespace

// Tests where both bodies would stand after their net velocities: first as circles in the xz
// plane, then by their vertical spans. On contact it corrects the net velocities, not the
// positions, so it must run before those are applied. False means no contact, and the velocities
// and the record are then untouched.
bool collider_checkNetVelocity(ObjHandle* ah, ObjHandle* bh, ObjCollision* rec) {
    Obj3D* a = obj3d(ah);
    Obj3D* b = obj3d(bh);
    if (!a || !b || !a->model || !b->model) return false;
    const bool aFixed = isFixed(a), bFixed = isFixed(b);
    auto placeOf = [](Obj3D* o) {
        // A switch of this class is placed by its collider, other objects by their model. The
        // vertical spans further down use the collider for both.
        if (o->objClass == kObjMscobj && mscai_obj3dIsSwitch(o)) return colliderPos(o);
        return *o->model->getPosition();
    };
    const Point4d pA = placeOf(a), pB = placeOf(b);
    const float qAx = pA.x + a->netVelocity.x, qAz = pA.z + a->netVelocity.z;
    const float qBx = pB.x + b->netVelocity.x, qBz = pB.z + b->netVelocity.z;
    const float dx = qBx - qAx, dz = qBz - qAz;
    // Coincident centres give no direction to push in, and dist would be a zero divisor.
    if (dx == 0.0f && dz == 0.0f) return false;
    const float rA = a->collider.radius, rB = b->collider.radius;
    const float distSqr = dx * dx + dz * dz;
    if (distSqr > (rA + rB) * (rA + rB)) return false;
    const Point4d cA = colliderPos(a), cB = colliderPos(b);
    const float aBottom = cA.y + a->netVelocity.y, aTop = aBottom + a->collider.currHeight;
    const float bBottom = cB.y + b->netVelocity.y, bTop = bBottom + b->collider.currHeight;
    if (bTop < aBottom || aTop < bBottom) return false;
    auto stop = [](Obj3D* o) { o->netVelocity.x = o->netVelocity.z = 0.0f; };
    bool settled = true;
    // The first matching case wins and halts one body's horizontal movement instead of sharing the
    // overlap: b if it can be walked on or its top is below a's raised bottom, then a by the same
    // two tests. These cases still count as contact.
    if (walkable(b)) stop(b);
    else if (a->collider.currBottomOffset > 0.0f && cB.y + b->collider.currHeight < cA.y + a->collider.currBottomOffset)
        stop(b);
    else if (walkable(a)) stop(a);
    else if (b->collider.currBottomOffset > 0.0f && cA.y + a->collider.currHeight < cB.y + b->collider.currBottomOffset)
        stop(a);
    else settled = false;
    if (!settled) {
        const float dist = std::sqrt(distSqr);
        const float nx = dx / dist, nz = dz / dist;
        // The extra 0.01 leaves the pair just beyond touching once both shares are applied. Radii
        // of 0.5 each at distance 0.8 give an overlap of 0.21.
        const float overlap = (rA + rB + 0.01f) - dist;
        const float mA = pushWeight(a), mB = pushWeight(b);
        // Each body moves in proportion to the other's weight: with weights 1 and 3, a takes three
        // quarters and b one quarter. Only an immovable weight hands the full overlap to the
        // partner; being fixed merely cancels a body's own movement.
        const float shareA = mB == kImmovable ? 1.0f : mB / (mA + mB);
        const float shareB = mA == kImmovable ? 1.0f : mA / (mA + mB);
        if (!aFixed && mA != kImmovable) {
            a->netVelocity.x -= nx * overlap * shareA;
            a->netVelocity.z -= nz * overlap * shareA;
        }
        if (!bFixed && mB != kImmovable) {
            b->netVelocity.x += nx * overlap * shareB;
            b->netVelocity.z += nz * overlap * shareB;
        }
    }
    if (rec) {
        rec->obj1 = ah;
        rec->obj2 = bh;
    }
    return true;
}

// a is the character struck and b the level object. Contact is signalled and recorded first, then
// the blow is applied, and arrows go on to glance off or stick in the count of kills. The result
// is true on every path, even when a handle gives no 3D object.
bool collider_resolveActorVsLevelObjCollision(ObjHandle* ah, ObjHandle* bh, ObjCollision* rec) {
    Obj3D* a = obj3d(ah);
    Obj3D* b = obj3d(bh);
    if (!a || !b) return true;
    a->path.setSignal(kSignalObjContact, bh);
    b->path.setSignal(kSignalObjContact, ah);
    const Point4d point = *b->getPosition();
    if (rec) {
        rec->kind1 = a->objId;
        rec->class1 = static_cast<u32>(a->objClass);
        rec->obj1 = ah;
        rec->kind2 = b->objId;
        rec->class2 = static_cast<u32>(b->objClass);
        rec->obj2 = bh;
        rec->point[0] = point.x, rec->point[1] = point.y, rec->point[2] = point.z;
        rec->bone1 = rec->bone2 = 255;
        // The height of the strike is sorted by thirds of the collider above a's position. At
        // height 1.8 a third is about 0.6, so b at 1.3 above gives 1, at 0.7 gives 2 and at 0.3
        // gives 3.
        const float h = 0.333f * a->collider.height;
        const float ay = a->getPosition()->y, by = b->getPosition()->y;
        rec->attackType = by > ay + 2.0f * h ? 1u : (by > ay + h ? 2u : 3u);
    }
    // Without impact damage the touch ends as mere contact. Since a blow sets that damage to zero
    // further down, an object strikes once until it is given damage again.
    if (a->objClass == kObjSpirit || b->impactDamage == 0.0f) return true;
    bool armoured = a->objId == 15 || a->objId == 54 || a->objId == 19;
    if ((a->objClass == kObjPlayer || a->objClass == kObjNpc) && mscai_actorHasArmorLeft(static_cast<Actor*>(a)))
        armoured = true;
    if (a->objId == 66) {
        // The practice dummy takes the hit but no damage.
        playAt(334, point);
        a->path.setSignal(kSignalHit, bh);
        b->impactDamage = 0.0f;
        return true;
    }
    float damage = b->impactDamage;
    // Sent before the no-damage check, so a player whose damage is cancelled below still receives
    // the hit signal.
    if (damage > 0.0f) a->path.setSignal(kSignalHit, bh);
    if (a->objClass == kObjPlayer && mscai_actorCheckNoDamage(static_cast<Actor*>(a), damage)) damage = 0.0f;
    // Kept so that a death is counted only when this blow takes the life from above zero to zero
    // or less; striking a body already dead adds nothing.
    const float before = a->life.hitPoints;
    const bool damageOff = game.debug.damageOff || (game.debug.vuduveDamageOff && a->objClass == kObjPlayer);
    if (!damageOff && !armoured && !a->life.refilling) {
        // This object loses 40 percent of its maximum whatever the blow's strength: 40 of 100
        // points each time, so a third blow uses up a full life.
        if (a->objId == 26) a->life.addHitPoint(-0.4f * a->life.maxHitPoints);
        else a->life.addHitPoint(-damage);
        if (before > 0.0f && a->life.hitPoints <= 0.0f) {
            a->incDeathCnt();
            if (a->isActor()) mscai_actorCheckDropSubHiers(static_cast<Actor*>(a), bh);
        }
        a->life.displayFrames = 50;
    }
    if (a->objClass == kObjNpc || a->objClass == kObjPlayer) {
        const float f = a->life.maxHitPoints > 0.0f ? a->life.hitPoints / a->life.maxHitPoints : 0.0f;
        // The stage follows the life that remains: 30 of 100 is 0.3 and gives 2. From three
        // quarters upward -1 leaves the model's stage as it was, and a maximum of zero counts as
        // an empty life, stage 3.
        const int stage = f < 0.25f ? 3 : f < 0.5f ? 2 : f < 0.75f ? 1 : -1;
        if (EngObj3D* m = a->getEngObj3D(); m && stage >= 0) m->setBloodStage(static_cast<unsigned>(stage), 0);
    }
    b->impactDamage = 0.0f;
    // From here on only arrows matter, and the objects 15 and 54 neither deflect nor collect them.
    if (a->objId == 15 || a->objId == 54 || !isArrowKind(b->objId)) return true;
    b->stopAllSounds();
    if (armoured) {
        if (gSfxManager) {
            Vector3d dir(0.02f, 0.0f, 0.02f);
            Point4d at = point;
            gSfxManager->createSpark(&at, 2, &dir, 2, 0);
        }
        playAt(33, point);
        // The bearing between the two is varied by a random angle of up to 1.48353 radians, or 85
        // degrees, so glancing arrows scatter.
        const float heading =
            msc_sumAngles(msc_getAngle(a->getPosition(), b->getPosition()), mscai_getRandomFloat(0.0f, 1.48353f));
        const float vx = b->velocity.x, vz = b->velocity.z;
        float s = std::sqrt(vx * vx + vz * vz);
        // The floor is applied before the scaling, so even a nearly still arrow leaves at 0.0025
        // or more. A velocity of (0.3, -0.16, 0.4) has horizontal speed 0.5 and leaves at 0.0625,
        // with 0.02 upward.
        if (s < 0.02f) s = 0.02f;
        s *= 0.125f;
        b->flags2 |= 0x1000000;
        b->status = (b->status | kStatusVelocityOverride) & ~0x200u;
        b->velocityOverride = Vector3d(s * std::sin(heading), -0.125f * b->velocity.y, s * std::cos(heading));
        // rebound() scales by this factor, so a later bounce off another level object keeps half
        // the speed.
        b->levelObjImpactFactor = 0.5f;
        b->flags3 |= 0x400;
        return true;
    }
    playAt(32, point);
    if (a->objClass == kObjNpc || a->objId == 71) {
        // Marks a living target hit by more than its whole maximum life, not merely more than it
        // had left. With a maximum of 100, a blow of 120 sets the flag and one of 100 clears it.
        if (damage > a->life.maxHitPoints && before > 0.0f) a->flags3 |= 0x800;
        else a->flags3 &= ~0x800u;
    }
    LevelManager& lm = game.levelManager;
    if (a->objClass == kObjNpc && before > 0.0f && a->life.hitPoints <= 0.0f) {
        // The counters are compared for equality, so each challenge is reported at its exact count
        // and not again on later kills.
        if (lm.raiseChallengeCounter(LevelManager::kCounterArrowKills) == 9) challengeDone(9, 0.25f);
        if (damage > a->life.maxHitPoints) {
            const u8 oneArrow = lm.raiseChallengeCounter(LevelManager::kCounterOneArrowKills);
            if (oneArrow == 1) challengeDone(41, 0.25f);
            if (oneArrow == 2) challengeDone(46, 0.25f);
        }
    }
    // The living target's cry.
    if (a->life.hitPoints > 0.0f) mscai_actorPlayGetHitSound(a);
    return true;
}

bool collider_resolveLevelObjVsLevelObjCollision(ObjHandle* ah, ObjHandle* bh, ObjCollision*) {
    Obj3D* a = obj3d(ah);
    Obj3D* b = obj3d(bh);
    if (!a || !b) return true;
    a->path.setSignal(kSignalObjContact, bh);
    b->path.setSignal(kSignalObjContact, ah);
    // An object that carries damage goes first, b if both do. Each one's damage is then signalled
    // to the other and cleared, so one collision delivers each blow once.
    Obj3D* first = b->impactDamage != 0.0f ? b : a;
    Obj3D* second = first == b ? a : b;
    if (first->impactDamage != 0.0f) {
        second->path.setSignal(kSignalHit, first->handle);
        first->impactDamage = 0.0f;
    }
    if (second->impactDamage != 0.0f) {
        first->path.setSignal(kSignalHit, second->handle);
        second->impactDamage = 0.0f;
    }
    // Either call changes only its first argument and reads just the other's position, so the
    // second is not disturbed by the first.
    rebound(first, second);
    rebound(second, first);
    if (isArrowKind(first->objId) && gongOrSwitch(second)) first->flags3 |= 0x400;
    else if (isArrowKind(second->objId) && gongOrSwitch(first)) second->flags3 |= 0x400;
    return true;
}

namespace {

// The drop sound of a loose piece by the surface it strikes and the weapon
// it belongs to; 99999 for none.
int dropSound(u8 surface, eWeapon weapon) {
    const bool stone = surface == 7;
    const bool grass = surface == 2 || surface == 6 || surface == 8 || surface == 10 || surface == 11 ||
                       surface == 13 || surface == 15 || surface == 16 || surface == 17;
    // Surfaces in neither group are silent. A sword gives 11 on surface 7 and 13 on surface 2, but
    // nothing on surface 3.
    if (!stone && !grass) return 99999;
    switch (weapon) {
    case kWeaponSword: return stone ? 11 : 13;
    case kWeaponTaiaha: return stone ? 62 : 64;
    case kWeaponAxe: return stone ? 46 : 48;
    default: return stone ? 24 : 26;
    }
}

Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Vector3d unit(const Vector3d& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector is returned unchanged, which avoids a division by zero.
    return l > 0.0f ? Vector3d(v.x / l, v.y / l, v.z / l) : v;
}

}  // namespace

// The grid level has no surfaces: its floor answers as stone, so that loose
// pieces sound there as on the levels' paving.
u32 collis_checkHierEnvCollisions(Hier* piece, const Point4d& from, Point4d& to, Vector3d* velocity, unsigned char* surface,
                                  eWeapon weapon, bool* landed) {
    // Cleared first, so the early return without a contact leaves a definite answer.
    if (landed) *landed = false;
    gameCollideResult hit{};
    bool found = false;
    if (game.levelManager.level == kLevelGrid) {
        if (to.y < 0.0f) {
            found = true;
            hit.point = Point4d(to.x, 0.0f, to.z, 1.0f);
            hit.normal[0] = hit.normal[2] = 0.0f;
            hit.normal[1] = 1.0f;
            hit.modelSurface = 7;
        }
    } else {
        CollideInput in{};
        // Starting 0.1 above the piece lets the test find a surface that the piece already lies
        // on.
        in.start = Point4d(from.x, from.y + 0.1f, from.z, 1.0f);
        in.end = to;
        in.options = 7;
        found = game.envCollisionManager.Test(in, hit);
    }
    // Surfaces 1 and 12 are passed through as if nothing was hit: the target position and the
    // velocity stay as the caller gave them.
    if (!found || hit.modelSurface == 1 || hit.modelSurface == 12) return 0;
    const Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
    // The contact is 0x40 when the normal lies within 45 degrees of horizontal, as on a wall, and
    // 0x1 otherwise. A normal with y = 0.5 is at 0.52 radians and gives 0x40; y = 1 gives 0x1, and
    // so does a ceiling's -1.
    const u32 contact = std::fabs(std::asin(n.y)) <= 0.785398f ? 0x40u : 0x1u;
    if (surface) *surface = hit.modelSurface;
    Vector3d v = velocity ? *velocity : Vector3d(0.0f, 0.0f, 0.0f);
    // The speed before the bounce decides both the sound and the rest: 0.06 or more is heard,
    // below 0.02 the piece lies down, and between them it bounces silently. A missing velocity
    // counts as zero, so such a piece lands at once.
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (speed >= 0.06f) {
        const int id = dropSound(hit.modelSurface, weapon);
        if (id != 99999) playAt(id, from);
    }
    // The reflection on the normal, both parts at half scale. The test reaches
    // 0.1 below the piece, so a piece lying on a surface meets it while it
    // rises away (a weapon dropped at its owner's feet pops up off the
    // floor): turned back, it would go through the floor and never meet it
    // again. Only a piece heading into the surface bounces.
    if (v.x * n.x + v.y * n.y + v.z * n.z <= 0.0f) {
        Vector3d normal = n, in = v;
        mscai_GetDeflectionVector(&normal, &in, 0.5f, 0.5f, &v);
    }
    if (speed < 0.02f) {
        v = Vector3d(0.0f, 0.0f, 0.0f);
        if (landed) *landed = true;
        if (piece) {
            // Stopped before it is laid down: the update below moves a loose
            // piece by its velocity, which would carry it a step into the
            // surface every time it comes to rest.
            piece->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
            Matrix root = Matrix::Identity();
            piece->GetJointMatrix(0, &root);
            const Vector3d up = n;
            // The piece is laid with its up axis on the surface normal, while its forward axis
            // stays as close as it can to the root's third row. Should that row run along the
            // normal, both products are zero and the heading is lost.
            const Vector3d right = unit(cross(up, Vector3d(root.m[2][0], root.m[2][1], root.m[2][2])));
            const Vector3d forward = unit(cross(right, up));
            // The clamp keeps asin from returning NaN when rounding takes forward.y slightly past
            // 1.
            float ax = std::asin(std::fmax(-1.0f, std::fmin(1.0f, forward.y))), ay = 0.0f, az = 0.0f;
            const float halfPi = 1.5707964f;
            // With forward straight up or down its x and z vanish and give no heading, so ay stays
            // zero and the whole turn is taken from the right axis into az.
            if (ax > -halfPi && ax < halfPi) {
                ay = std::atan2(forward.x, forward.z);
                az = std::atan2(-right.y, up.y);
            } else if (ax >= halfPi) {
                az = std::atan2(right.z, right.x);
            } else {
                az = -std::atan2(right.z, right.x);
            }
            piece->freeAngles[0] = ax, piece->freeAngles[1] = ay, piece->freeAngles[2] = az;
            Matrix m;
            Vector3d scale(1.0f, 1.0f, 1.0f);
            primBuildMatrix(&m, xyzAngle(ax, ay, az), scale,
                            Vector3d(piece->freePosition.x, piece->freePosition.y, piece->freePosition.z));
            piece->Update(m, &scale, true);
        }
    }
    if (velocity) *velocity = v;
    // The caller's target is replaced by one step from the old position at the new velocity, not
    // by the point of contact. A piece at rest therefore stays exactly at from.
    to = Point4d(from.x + v.x, from.y + v.y, from.z + v.z, 1.0f);
    return contact;
}
