// Projectiles (launches, arcs, bounces), objects turning along their flight,
// and the pieces of a character's model that come loose and fall.
#include <cmath>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
// This is 0.02 squared, so squared speeds can be compared without a square root.
constexpr float kSlowSqr = 0.0004f;   // squared speed below which a tumble stops turning
constexpr float kSpinCap = 0.2f;      // horizontal speed of the fastest spin
// Ten degrees, the turn made in one call at full spin; slower objects get a proportional share.
constexpr float kSpinStep = 0.17453294f;
constexpr float kPop = 0.02f;         // the upward start of a dropped piece
constexpr float kFlingSpeed = 0.2f;
constexpr float kLostDrop = 10.0f;    // a piece this far from its owner's height is gone

// Gives null for an empty handle or an object that is not 3D, so the cast happens only on a
// matching type.
Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

bool isArrowObj(const Obj3D* o) { return o->objId == kObjIdArrow || o->objId == kObjIdArrowShot; }
bool isBodyPartId(u32 k) { return k >= 55 && k <= 60; }
bool isArmorPartId(u32 k) { return k >= 75 && k <= 91; }

// The horizontal way from a point to an aim point: unit direction (zero
// when the aim lies straight above or below), distance and rise.
struct Aim {
    float ux, uz, d, dy;
};
Aim aimFrom(const Point4d& from, const Point4d& at) {
    // Moving by (3, 4) in x and z gives distance 5 and direction (0.6, 0.8). dy is positive when
    // the aim lies higher. With no horizontal distance the division is skipped and the direction
    // stays zero.
    Aim a{0.0f, 0.0f, 0.0f, at.y - from.y};
    const float dx = at.x - from.x, dz = at.z - from.z;
    a.d = std::sqrt(dx * dx + dz * dz);
    if (a.d > 0.0f) a.ux = dx / a.d, a.uz = dz / a.d;
    return a;
}

// Gravity on, and the launched bit; pitch follows the velocity when asked.
void markLaunched(Obj3D* p, bool pitchFollows) {
    p->status &= ~kStatusNoGravity;
    if (pitchFollows) p->status |= kStatusPitchToVelocity;
    p->flags2 |= kFlags2Launched;
}

float headingOf(float vx, float vz) { return msc_normalizeAngle(std::atan2(vx, vz)); }

// A quarter of the way to 0 along the shorter way round, in [0, 2pi].
float quarterToZero(float a) {
    a = msc_normalizeAngle(a);
    // 1.0 becomes 0.75, while 6.0 lies on the far side and becomes about 6.07, closing on a full
    // turn instead of unwinding through pi.
    a = a <= 3.1415927f ? a - 0.25f * a : a + 0.25f * (kTwoPi - a);
    return msc_normalizeAngle(a);
}

// The pieces an enemy keeps track of: its weapon (hierarchy 2 with the bow)
// and, of fight type 5, hierarchy 2. Other characters track none.
bool isTrackedWeaponPiece(Actor* a, u32 i) {
    // The index matches the one mscai_actorCheckDropSubHiers uses to choose the weapon piece;
    // change both together, or the landed flag would belong to another piece.
    return a->objClass == kObjNpc && i == (a->currWeapon == kWeaponBow ? 2u : 1u);
}
bool isTrackedExtraPiece(Actor* a, u32 i) {
    return a->objClass == kObjNpc && static_cast<Npc*>(a)->fightType == 5 && i == 2;
}
// The velocity and collision passes both skip a piece once its landed flag is set, which keeps it
// lying where it came to rest.
bool landedTracked(Actor* a, u32 i) {
    return (isTrackedWeaponPiece(a, i) && (a->flags3 & kFlags3WeaponPieceLanded)) ||
           (isTrackedExtraPiece(a, i) && (a->flags3 & kFlags3ExtraPieceLanded));
}

// One of the player's weapon pieces whose weapon the thief carries.
bool isStolenWeaponPiece(Actor* a, u32 i) {
    if (a->objClass != kObjPlayer) return false;
    // Without an inventory nothing counts as stolen, and the piece is handled like any other loose
    // one.
    const Inventory* inv = a->getInventory();
    for (u32 w = kWeaponSword; w <= kWeaponBow; w++)
        if (Player::getWeaponHierIdx(w) == i && inv && inv->getWeaponStatus(static_cast<eWeapon>(w)) == kWeaponStolen)
            return true;
    return false;
}

}  // namespace

// ---- launches ---------------------------------------------------------------------------

bool mscai_actorFireProjectile2(Actor*, ObjHandle* projectile, float heading, float pitch, float speed) {
    Obj3D* p = obj3dOf(projectile);
    // Nothing to launch is not reported as a failure; the launch functions return true on every
    // path.
    if (!p) return true;
    p->setFacing(heading);
    p->setPitch(pitch);
    const float c = std::cos(pitch);
    // The cosine of the pitch is the share of the speed that stays horizontal, split by heading.
    // Heading 0 and pitch 0 give (0, 0, speed).
    p->velocity = Vector3d(speed * c * std::sin(heading), speed * std::sin(pitch), speed * c * std::cos(heading));
    markLaunched(p, true);
    return true;
}

// Here speed is the horizontal speed, held fixed, and the upward speed is chosen so that the arc
// passes through the shooter's aim point. The total speed can therefore be higher than the
// argument.
bool mscai_actorFireProjectile3(Actor* shooter, ObjHandle* projectile, float speed) {
    Obj3D* p = obj3dOf(projectile);
    if (!p || !shooter) return true;
    const Aim a = aimFrom(*p->getPosition(), shooter->aimPos);
    float vy = 0.0f;
    if (speed > 0.0f) {
        if (a.d > 0.0f) {
            const float t = a.d / speed;
            // Solves dy = vy * t + g * t * t / 2 for vy, where gravity is signed and negative
            // pulls down. For distance 10, speed 2, level aim and gravity -0.04, t is 5 and vy is
            // 0.1.
            vy = (a.dy - p->gravity * t * t * 0.5f) / t;
        } else {
            // An aim straight above or below has no flight time to spread the
            // rise over: the whole speed goes up or down toward it.
            vy = a.dy > 0.0f ? speed : a.dy < 0.0f ? -speed : 0.0f;
        }
    }
    if (a.d > 0.0f) p->setFacing(std::atan2(a.ux, a.uz));
    p->velocity = Vector3d(speed * a.ux, vy, speed * a.uz);
    markLaunched(p, true);
    return true;
}

// Unlike mscai_actorFireProjectile3, speed is the total speed, and the pitch is worked out to
// match. Only arrows are turned to the heading and made to follow their velocity with their pitch.
bool mscai_actorFireProjectile4(Actor* shooter, ObjHandle* projectile, float speed) {
    Obj3D* p = obj3dOf(projectile);
    if (!p || !shooter) return true;
    const Aim a = aimFrom(*p->getPosition(), shooter->aimPos);
    // An aim out of reach yields pitch 0, so the projectile still leaves, flying level toward the
    // target.
    const float pitch = mscai_obj3dComputeProjectileLaunchPitch(p, &shooter->aimPos, speed);
    const float c = std::cos(pitch);
    p->velocity = Vector3d(speed * c * a.ux, speed * std::sin(pitch), speed * c * a.uz);
    const bool arrow = isArrowObj(p);
    if (arrow && a.d > 0.0f) p->setFacing(std::atan2(a.ux, a.uz));
    markLaunched(p, arrow);
    return true;
}

// ---- arcs and bounces -------------------------------------------------------------------

float mscai_obj3dComputeProjectileLaunchPitch(Obj3D* obj, Point4d* target, float speed) {
    if (!obj || !target) return 0.0f;
    const Aim a = aimFrom(*obj->getPosition(), *target);
    const float x = a.d, y = a.dy, g = obj->gravity, v = speed;
    // Straight above or below: the only way there is straight up or down.
    if (x == 0.0f) return y > 0.0f ? kHalfPi : y < 0.0f ? -kHalfPi : 0.0f;
    // Without gravity the flight is the straight line.
    if (g == 0.0f && v > 0.0f) return std::atan2(y, x);
    const float v2 = v * v, x2 = x * x;
    // Discriminant of the quadratic in tan(pitch) that comes from putting the flight time x / (v *
    // cos(pitch)) into the height equation. A negative value means the target is out of reach at
    // this speed; a speed of zero or less is forced into that case.
    const float D = v > 0.0f ? x2 - g * g * x2 * x2 / (v2 * v2) + 2.0f * g * x2 * y / v2 : -1.0f;
    if (D < 0.0f) {
        sysStatus::Warning("no solution for launch pitch\n");
        return 0.0f;
    }
    const float s = std::sqrt(D);
    const float t1 = (-x + s) / (g * x2), t2 = (-x - s) / (g * x2);
    // Two arcs usually hit the target, and the lower one is taken. With x 10, y 0, gravity -0.1
    // and speed 2, D is 93.75 and the pitches are about 0.126 and 1.444, so 0.126 is returned.
    return std::fmin(std::atan(v2 * t1), std::atan(v2 * t2));
}

float mscai_obj3dComputeProjectileHeightAtDistance(Obj3D* obj, float distance, float speed, float pitch) {
    if (!obj) return 0.0f;
    const float y = obj->getPosition()->y;
    const float across = speed * std::cos(pitch);
    // A vertical (or still) launch never gets anywhere across: its own height.
    if (std::fabs(across) < 1e-6f) return y;
    // Flight time from the horizontal speed, used for the height at that moment. From height 1 at
    // speed 2, pitch 0 and gravity -0.1, distance 10 takes 5 and gives 1 - 1.25 = -0.25.
    const float t = distance / across;
    return y + speed * std::sin(pitch) * t + obj->gravity * t * t * 0.5f;
}

// Mirrors the velocity at the surface, then scales the horizontal and vertical parts separately.
// The normal must have unit length or the result is stretched.
bool mscai_GetDeflectionVector(Vector3d* normal, Vector3d* in, float horizontalScale, float verticalScale,
                               Vector3d* out) {
    // Twice the speed along the normal. For in (1, -1, 0) on a floor normal (0, 1, 0) it is -2,
    // and with both scales at 0.5 the result is (0.5, 0.5, 0).
    const float along = 2.0f * (in->x * normal->x + in->y * normal->y + in->z * normal->z);
    *out = Vector3d((in->x - along * normal->x) * horizontalScale, (in->y - along * normal->y) * verticalScale,
                    (in->z - along * normal->z) * horizontalScale);
    return true;
}

// ---- flying objects ---------------------------------------------------------------------

bool mscai_obj3dSpinToVelocity(Obj3D* obj) {
    // The settled flag ends the turning for good as far as this function goes: later calls return
    // false before touching the model.
    if (!obj || (obj->flags2 & kFlags2Settled)) return false;
    EngObjBase* m = obj->model;
    if (!m) return true;
    const Vector3d& v = obj->velocity;
    if (v.x * v.x + v.y * v.y + v.z * v.z < kSlowSqr) {
        // A slow object is settled only when it is on the ground and the model reports that it has
        // reached the ground's orientation. Until then each call eases it further; slow but
        // airborne, as at the top of an arc, it just holds its pose.
        if ((obj->collider.flags & kCollGround) &&
            m->slideToOrientation(obj->collider.groundNormal, 0.25f, 0.017453292f))
            obj->flags2 |= kFlags2Settled;
        return true;
    }
    const float hs = std::fmin(std::sqrt(v.x * v.x + v.z * v.z), kSpinCap);
    // Share of the full spin, from 0 to 1: a horizontal speed of 0.1 gives 0.5, which is 5 degrees
    // for this call.
    const float r = hs / kSpinCap;
    const float heading = headingOf(v.x, v.z);
    const bool arrow = isArrowObj(obj);
    const bool part = isBodyPartId(obj->objId) || isArmorPartId(obj->objId);
    // Only loose parts of class kObjMscobj have their own pitch and roll targets; other tumbling
    // objects ease back to level. The class test is needed before the cast that reads the data.
    const Mscobj* tumble = part && obj->objClass == kObjMscobj ? static_cast<const Mscobj*>(obj) : nullptr;
    float yaw;
    if (arrow) {
        // Arrows aim straight at the flight heading, while the other objects turn toward it by a
        // step that depends on their speed.
        yaw = heading;
    } else {
        const float facing = obj->getFacing();
        yaw = msc_towardLeft(facing, heading) ? msc_rotateLeft(facing, r * kSpinStep)
                                              : msc_rotateRight(facing, r * kSpinStep);
    }
    float pitch = 0.0f, roll = 0.0f;
    if (arrow) pitch = hs == 0.0f ? 0.0f : std::atan2(v.y, hs);
    else if (tumble) pitch = tumble->getData(1), roll = tumble->getData(2);
    if (arrow) {
        m->rotateXTo(pitch, 0.0087266462f);
        m->rotateYTo(yaw, 0.017453292f);
    } else {
        m->slideXTo(pitch, 0.25f);
        m->rotateYTo(yaw, kHalfPi);
        m->slideZTo(roll, 0.25f);
    }
    return true;
}

bool mscai_isBodyPart(ObjHandle* h) { return h && h->obj && isBodyPartId(h->obj->objId); }

bool mscai_isArmorPart(ObjHandle* h) { return h && h->obj && isArmorPartId(h->obj->objId); }

int mscai_mscobjGetArmorPartSize(Mscobj* part) {
    // 0 is the answer for null and for ids not listed below, so it does not identify a particular
    // part.
    if (!part) return 0;
    switch (part->objId) {
    case 75:
    case 80:
    case 81: return 1;
    case 78:
    case 79:
    case 86:
    case 87: return 2;
    default: return 0;
    }
}

// ---- loose model pieces -----------------------------------------------------------------

bool mscai_actorDetachSubHier(Actor* a, Hier* piece) {
    // Lets go of a piece by ending both joint constraints. Clearing attached is what makes the
    // velocity and collision passes pick it up afterwards. The actor may be null; then only the
    // piece is changed.
    if (!piece) return true;
    piece->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 0.0f);
    piece->attached = 0;
    piece->ConstrainToJointPos(nullptr, nullptr);
    piece->ConstrainToJointOrientation(nullptr);
    if (EngObj3D* m = a ? a->getEngObj3D() : nullptr) m->enableAutoWeaponConstrain(false, -1);
    return true;
}

bool mscai_actorDropSubHier(Actor* a, Hier* piece, ObjHandle* attacker, bool fling) {
    if (!a || !piece) return true;
    // Detaching zeroes the piece's velocity, so it has to come before the new velocity is stored
    // at the end.
    mscai_actorDetachSubHier(a, piece);
    const Point4d* at = a->getPosition();
    // A piece's offset from the model is the one its own update keeps.
    const Vector4d& off = piece->weaponRootOffset;
    piece->freePosition = Vector4d(at->x + off.x, at->y + off.y, at->z + off.z, 1.0f);
    Vector4d v(0.0f, kPop, 0.0f, 0.0f);
    const Actor* by = actor_of(attacker);
    // Only a known attacker whose weapon is numbered up to the axe flings the piece; with others
    // it gets just the small upward start.
    if (fling && by && by->currWeapon <= kWeaponAxe) {
        const Vector3d& t = by->weaponTipVelocity;
        const float len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // A blade standing still gives no direction: the piece only pops.
        if (len > 0.0f) v = Vector4d(t.x * kFlingSpeed / len, t.y * kFlingSpeed / len, t.z * kFlingSpeed / len, 0.0f);
    }
    piece->freeVelocity = v;
    return true;
}

// Handles two pieces under different rules: the extra piece of fight type 5 can go while its owner
// lives, the weapon piece only once hit points are used up. The result says whether something
// dropped in this call.
bool mscai_actorCheckDropSubHiers(Actor* npc, ObjHandle* attacker) {
    if (!npc || npc->objClass != kObjNpc) return false;
    EngObj3D* m = npc->getEngObj3D();
    const u32 pieces = m ? m->hierCount : 0;
    const bool counter = mscai_actorIsCountering(actor_of(attacker));
    bool dropped = false;
    // The dropped flag makes this happen once, and the piece count is tested before hierarchy 2 is
    // read. With no model the count is 0, so m is not followed here.
    if (!(counter && (npc->flags3 & kFlags3CounterDefend)) && static_cast<Npc*>(npc)->fightType == 5 &&
        !(npc->flags3 & kFlags3ExtraPieceDropped) && pieces >= 3 && m->hiers[2].attached) {
        mscai_actorDropSubHier(npc, &m->hiers[2], attacker, true);
        npc->flags3 |= kFlags3ExtraPieceDropped;
        dropped = true;
    }
    // A countering attacker does not knock the weapon piece loose, even at zero hit points.
    if (counter) return dropped;
    if (!(npc->flags3 & kFlags3WeaponPieceDropped) && npc->life.hitPoints <= 0.0f) {
        const u32 i = npc->currWeapon == kWeaponBow ? 2u : 1u;
        if (i < pieces && m->hiers[i].attached) {
            mscai_actorDropSubHier(npc, &m->hiers[i], attacker, true);
            npc->flags3 |= kFlags3WeaponPieceDropped;
            dropped = true;
        }
    }
    if (dropped) m->enableAutoWeaponConstrain(false, -1);
    return dropped;
}

// Changes only the angles, not the velocity. False means there was no piece or it was too slow to
// spin.
bool mscai_actorSpinSubHierToVelocity(Actor*, Hier* piece) {
    if (!piece) return false;
    const Vector4d& v = piece->freeVelocity;
    if (v.x * v.x + v.y * v.y + v.z * v.z < kSlowSqr) return false;
    const float r = std::fmin(std::sqrt(v.x * v.x + v.z * v.z), kSpinCap) / kSpinCap;
    const float step = r * kSpinStep;
    // The flight heading is compared with heading 0, so its side sets the sense of the spin and
    // the horizontal speed its size, up to 10 degrees a call.
    piece->freeAngles[1] += msc_towardLeft(0.0f, headingOf(v.x, v.z)) ? step : -step;
    // The tilt about the other two axes fades by a quarter on each call, so a tumbling piece
    // levels out while it spins.
    piece->freeAngles[0] = quarterToZero(piece->freeAngles[0]);
    piece->freeAngles[2] = quarterToZero(piece->freeAngles[2]);
    return true;
}

bool mscai_actorCalculateDetachedSubHierVelocities(Actor* a) {
    EngObj3D* m = a ? a->getEngObj3D() : nullptr;
    if (!m) return true;
    for (u32 i = 0; i < m->hierCount; i++) {
        Hier* h = &m->hiers[i];
        if (h->attached) continue;
        // A stolen weapon's piece is held still and gets no gravity; only the w component of its
        // velocity is left as it was.
        if (isStolenWeaponPiece(a, i)) {
            h->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, h->freeVelocity.w);
            continue;
        }
        if (landedTracked(a, i)) continue;
        // Gravity is added once per call, before the spin test, so the spin sees the new falling
        // speed.
        h->freeVelocity.y += kPieceGravity;
        mscai_actorSpinSubHierToVelocity(a, h);
    }
    return true;
}

bool mscai_actorCheckDetachedSubHierCollisions(Actor* a) {
    EngObj3D* m = a ? a->getEngObj3D() : nullptr;
    if (!m) return true;
    const float ownerY = a->getPosition()->y;
    for (u32 i = 0; i < m->hierCount; i++) {
        Hier* h = &m->hiers[i];
        // The same exclusions as in the velocity pass, so a piece that is not being moved is not
        // tested for collisions either.
        if (h->attached || isStolenWeaponPiece(a, i) || landedTracked(a, i)) continue;
        const Point4d from(h->freePosition.x, h->freePosition.y - 0.1f, h->freePosition.z, 1.0f);
        Vector3d v(h->freeVelocity.x, h->freeVelocity.y, h->freeVelocity.z);
        // The velocity is added without a time factor: it is the distance covered in one call.
        Point4d to(from.x + v.x, from.y + v.y, from.z + v.z, 1.0f);
        unsigned char surface = 0;
        bool landed = false;
        collis_checkHierEnvCollisions(h, from, to, &v, &surface, a->currWeapon, &landed);
        // With the owner at height 5, a piece at 15 or above or at -5 or below is hidden and
        // counted as landed, which stops a tracked piece that fell out of the level from falling
        // forever.
        if (std::fabs(h->freePosition.y - ownerY) >= kLostDrop) {
            landed = true;
            h->drawn = 0;
        }
        if (landed) {
            v = Vector3d(0.0f, 0.0f, 0.0f);
            // Only tracked pieces remember that they landed. Others have their velocity zeroed
            // here but are pulled down and tested again on the next pass.
            if (isTrackedWeaponPiece(a, i)) a->flags3 |= kFlags3WeaponPieceLanded;
            if (isTrackedExtraPiece(a, i)) a->flags3 |= kFlags3ExtraPieceLanded;
        }
        h->freeVelocity = Vector4d(v.x, v.y, v.z, 1.0f);
    }
    return true;
}
