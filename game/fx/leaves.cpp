// The falling leaves' ties to the level: a leaf's falling step with its
// ground test, the push a walking character gives a lying leaf, and the
// travel path of a leaf system turning into a dust devil.
#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "obj/envobj.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// An angle past a full turn restarts from 0 instead of keeping the excess, so 6.3 becomes 0, not
// 0.017.
float wrapTurn(float a) { return (a > kTwoPi || a < -kTwoPi) ? 0.0f : a; }

// A draw in [lo, hi] / 32768 from a system's generator.
float drawIn(LeafSystem* s, u32 lo, u32 hi) { return static_cast<float>(s->rand.rand() % (hi - lo + 1) + lo) / 32768.0f; }
// A draw in [lo, hi) (steps of 1/32768).
float drawBelow(LeafSystem* s, float lo, float hi) {
    // The bounds become whole steps of 1/32768. From 1 to 3 the steps run from 32768 to 98303, so
    // 3 itself is not drawn; an empty range returns lo without using up a draw.
    const u32 a = static_cast<u32>(lo * 32768.0f), b = static_cast<u32>(hi * 32768.0f);
    if (b <= a) return lo;
    return static_cast<float>(s->rand.rand() % (b - a) + a) / 32768.0f;
}
// A draw between 10 and 20 tested against the middle, so both outcomes are about equally likely.
bool coin(LeafSystem* s) { return drawIn(s, 10 * 32768, 20 * 32768) >= 15.0f; }

// The y of corner A doubles as the marker for a system without a box.
bool hasBox(const LeafSystem* s) { return s->areaCornerA.y != kLeafAreaUnset; }

// A system's point moved at random: by up to 1.5 on x and z without a box,
// to a point of the rectangle of its corners and position with one.
Vector2d jitter(LeafSystem* s) {
    const float x = s->position.x, z = s->position.z;
    if (!hasBox(s)) return Vector2d(x + drawIn(s, 0, 3 * 32768) - 1.5f, z + drawIn(s, 0, 3 * 32768) - 1.5f);
    // The position widens the rectangle when it lies outside the corners: corners at x 2 and 6
    // with the position at 9 give a range of 2 to 9.
    const float loX = std::fmin(std::fmin(s->areaCornerA.x, s->areaCornerB.x), x);
    const float hiX = std::fmax(std::fmax(s->areaCornerA.x, s->areaCornerB.x), x);
    const float loZ = std::fmin(std::fmin(s->areaCornerA.z, s->areaCornerB.z), z);
    const float hiZ = std::fmax(std::fmax(s->areaCornerA.z, s->areaCornerB.z), z);
    const float u = drawIn(s, 0, 32768), v = drawIn(s, 0, 32768);
    return Vector2d(loX + (hiX - loX) * u, loZ + (hiZ - loZ) * v);
}

float dist2d(const Vector2d& a, const Vector2d& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }
// Moves v by k toward w, or away from it when k is negative: q(2, 5, 1) is 3 and q(5, 2, 1) is 4.
// Equal values count as v above w.
float q(float v, float w, float k) { return v < w ? v + k : v - k; }

// The joint's world position when the point lies in its cylinder.
bool inJointCylinder(EngObj3D* body, u32 joint, const Point4d& p) {
    if (!body || !body->hierCount || !body->hiers) return false;
    Joint* j = body->hiers[0].GetJoint(joint);
    if (!j) return false;
    const Point4d c(j->world.m[3][0], j->world.m[3][1], j->world.m[3][2], 1.0f);
    return msc_checkCylinderVolume(&c, &p, 0.3f, 0.25f);
}

}  // namespace

// Moves the leaf on and returns true when it is lying still or has just met the ground. Position
// and rotation are worked on as copies and written back at the end. The velocity is added once per
// call, while spin, whirl and drift run once for each whole unit of frameFactor, so a factor below
// 1 skips them.
bool Leaf::DetectEnvCollision(float frameFactor) {
    if (!sprite || !system) return false;
    Point4d pos = sprite->position;
    xyzAngle rot = *Rotation();
    if (restHeight == pos.y && prevPosition.y == pos.y) return true;
    const bool floating = ScreenAligned();
    const s32 n = static_cast<s32>(frameFactor);
    prevPosition = pos;
    ApplyAccel(frameFactor);
    if (floating) {
        // A floating leaf is held to a slow rise or fall; any other leaf has only its fall
        // limited.
        if (velocity.y > 0.0008f) velocity.y = 0.0008f;
        if (velocity.y < -0.0012f) velocity.y = -0.0012f;
    } else if (velocity.y < -0.02f) {
        velocity.y = -0.02f;
    }
    const Point4d next(pos.x + velocity.x, pos.y + velocity.y, pos.z + velocity.z, 1.0f);
    for (s32 i = 0; i < n; i++) {
        if (!floating) {
            rot.x = wrapTurn(rot.x + spin[0]);
            rot.y = wrapTurn(rot.y + spin[1]);
        }
        rot.z = wrapTurn(rot.z + spin[2]);
        // Each step moves each spin 0.001 toward zero, so a spin of 0.05 runs down in about 50
        // steps.
        for (float& s : spin) {
            if (s > 0.0f)
                s -= 0.001f;
            else if (s < 0.0f)
                s += 0.001f;
        }
    }
    bool hit = false;
    const LeafSystem* s = system;
    // With a box, the ground is tested only while the next height lies from corner A's y up to,
    // but not including, corner B's. A corner A height of 0 turns the test off.
    const bool inBox = !hasBox(s) || (s->areaCornerA.y != 0.0f && next.y >= s->areaCornerA.y && next.y < s->areaCornerB.y);
    EnvironmentCollisionManager* collision = evcollis_getBase();
    // The serial spreads the costly ground tests over frames: a leaf with low bits 0 is tested
    // every frame, one with 3 every fourth and one with 7 every eighth.
    if (inBox && collision && envBase::GetEnvironmentBase() && gCameraManager && gCameraManager->getCurrCamera() &&
        game.frameCounter % ((serial & 7) + 1) == 0) {
        const Point4d& focus = gCameraManager->getCurrCamera()->lookAtPoint;
        const float fx = next.x - focus.x, fz = next.z - focus.z;
        // Only leaves within 10 units of the camera's look-at point on x and z are tested.
        if (fx * fx + fz * fz <= 100.0f) {
            CollideInput in{};
            // The line starts 0.5 above the old position, so ground level with the leaf or
            // slightly over it is still crossed.
            in.start = Point4d(pos.x, pos.y + 0.5f, pos.z, 1.0f);
            in.end = next;
            in.options = 1;
            gameCollideResult r{};
            if (collision->Test(in, r)) {
                // On a hit only the height changes, to 0.1 above the ground; the sideways move to
                // next is not taken.
                pos.y = r.point.y + 0.1f;
                hit = true;
            }
        }
    }
    if (!hit) {
        pos = next;
        for (s32 i = 0; i < n; i++) {
            // A whirling leaf is placed on a circle, replacing the x and z of next, while its fall
            // goes on. The speed drops 0.001 a step, so 0.05 lasts about 50 steps and turns the
            // leaf some 1.2 radians in all. When it runs out, kLeafWhirlOut is cleared, and drift
            // can take over afterwards.
            if (whirlSpeed > 0.0f) {
                whirlSpeed -= 0.001f;
                if (whirlSpeed < 0.0f) {
                    whirlSpeed = 0.0f;
                    if (particleFlags & kLeafWhirlOut) {
                        particleFlags &= ~kLeafWhirlOut;
                        break;
                    }
                    continue;
                }
                whirlAngle += whirlSpeed;
                const bool whirling = (particleFlags & kLeafWhirlOut) != 0;
                const float cx = whirling ? whirlCentre[0] : s->position.x;
                const float cz = whirling ? whirlCentre[1] : s->position.z;
                pos.x = cx + whirlRadius * std::cos(whirlAngle);
                pos.z = cz + whirlRadius * std::sin(whirlAngle);
                continue;
            }
            if (newBehaviour) {
                float a[3];
                for (int k = 0; k < 3; k++) {
                    // riseBits holds three two-bit selectors, and its size also picks which two of
                    // the resulting angles are used. For a leaf that is not floating, 100 gives
                    // selectors 0, 1, 2 and so the angles 0, rot.x, rot.y; lying between 86 and
                    // 169 it takes the last two. With sinkBits 0 the radius is 100 >> 4 = 6, and
                    // the target is pos.x + 6 cos(rot.x), pos.z + 6 sin(rot.y).
                    const u32 field = (riseBits >> (2 * k)) & 3;
                    if (floating)
                        a[k] = field ? static_cast<float>(static_cast<s8>(spinBits)) * kPi / 128.0f : 0.0f;
                    else
                        a[k] = field == 1 ? rot.x : field == 2 ? rot.y : field == 3 ? rot.z : 0.0f;
                }
                const float r = static_cast<float>(riseBits >> (sinkBits ? sinkBits : 4));
                float u, v;
                if (riseBits < 86)
                    u = a[0], v = a[1];
                else if (riseBits < 170)
                    u = a[1], v = a[2];
                else
                    u = a[2], v = a[0];
                driftTarget[0] = pos.x + r * std::cos(u);
                driftTarget[1] = pos.z + r * std::sin(v);
            }
            // A target of exactly 0 means no drift on that axis. Only the velocity changes here,
            // so the pull is felt from the next call on; from rest it takes about ten steps to
            // reach 0.008.
            auto drift = [](float p, float target, float& vel) {
                if (target == 0.0f) return;
                if (p < target && vel < 0.008f)
                    vel += 0.0008f;
                else if (p > target && vel > -0.008f)
                    vel -= 0.0008f;
            };
            drift(pos.x, driftTarget[0], velocity.x);
            drift(pos.z, driftTarget[1], velocity.z);
        }
    }
    SetRotation(rot);
    sprite->position = pos;
    return hit;
}

bool Leaf::DetectObjCollision(LeafSystem* s, float frameFactor) {
    if (!s || !s->attachObject || !sprite) return false;
    EngObjBase* who = s->attachObject;
    const Vector4d m = who->getVelocity();
    if (m.x == 0.0f && m.z == 0.0f) return false;
    // The cast is unchecked, so attachObject must be an EngObj3D; its skeleton is read straight
    // away.
    EngObj3D* body = static_cast<EngObj3D*>(who);
    const Point4d p = sprite->position;
    if (!inJointCylinder(body, 5, p) && !inJointCylinder(body, 9, p)) return false;
    const s32 n = static_cast<s32>(frameFactor);
    for (s32 i = 0; i < n; i++) {
        // The lift builds up while the leaf is carried along: two steps from a vertical velocity
        // of 0 raise it by 0.001 + 0.002 = 0.003.
        velocity.y += 0.001f;
        Point4d& at = sprite->position;
        at = Point4d(at.x + m.x, at.y + velocity.y, at.z + m.z, 1.0f);
    }
    velocity.x = m.x;
    velocity.z = m.z;
    return true;
}

// Plans a cubic curve for self from the positions of up to three other unattached leaf systems,
// stores its points under a free slot and returns that slot. It returns -1 when there is no free
// slot, object manager or partner.
int InitDustDevilTravel(LeafSystem* self) {
    int slot = -1;
    for (u32 i = 0; i < kDustDevilSlots; i++)
        if (!g_pDustDevils[i]) {
            slot = static_cast<int>(i);
            break;
        }
    if (slot < 0 || !gObjManager) return -1;
    LeafSystem* partners[3];
    u32 count = 0;
    for (ObjHandle* h = gObjManager->getFirstObj(); h && count < 3; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o->objClass != kObjEnvParticleSystem) continue;
        ParticleSystem* ps = static_cast<EnvParticleSystem*>(o)->liveSystem();
        if (!ps || ps == self || ps->type != PART_SYS_LEAF || (ps->systemFlags & PSF_ATTACHED)) continue;
        partners[count++] = static_cast<LeafSystem*>(ps);
    }
    if (!count) return -1;
    // The slot is claimed only once a partner is found, so the early returns leave the table
    // unchanged.
    g_pDustDevils[slot] = self;
    Vector2d* P = g_dust_controls[slot];
    const Vector2d S(self->position.x, self->position.z);
    auto at = [](LeafSystem* s) { return Vector2d(s->position.x, s->position.z); };
    switch (count) {
    // The curve runs from self to the third partner; the first two pull it toward them without it
    // having to pass through them.
    case 3:
        P[0] = S;
        P[1] = at(partners[0]);
        P[2] = at(partners[1]);
        P[3] = at(partners[2]);
        break;
    case 2: {
        Vector2d A = at(partners[0]), B = at(partners[1]);
        const bool aFar = dist2d(S, A) >= dist2d(S, B);
        const Vector2d N = aFar ? B : A, F = aFar ? A : B;
        // The floor of 3 keeps the range for r from being empty when the systems lie close
        // together.
        const float d = std::fmax(dist2d(S, F), 3.0f);
        const float a = drawIn(self, 5719, 17157);
        const float r = drawBelow(self, 1.0f, d);
        P[0] = S;
        P[1] = N;
        // The curve swings out past the farther partner and comes back near its start. With S (0,
        // 0), F (10, 20), r = 4 and a at 30 degrees, P[2] is (8, 23.5) and P[3] is (4, 4).
        P[2].x = S.x < F.x ? F.x - r * std::sin(a) : F.x + r * std::sin(a);
        P[2].y = S.y < F.y ? F.y + r * std::cos(a) : F.y - r * std::cos(a);
        P[3].x = S.x < F.x ? S.x + r : S.x - r;
        P[3].y = S.y < F.y ? S.y + r : S.y - r;
        break;
    }
    case 1: {
        LeafSystem* O = partners[0];
        const Vector2d s = jitter(self), e = jitter(O);
        const float d = std::fmax(dist2d(s, e), 3.0f);
        // Each draw advances the system's generator, so changing the order of the draws changes
        // the path a given seed produces.
        float a = drawIn(self, 2859, 11438);
        float r = drawBelow(self, 1.0f, d);
        P[0] = s;
        if (!hasBox(self)) {
            const float a2 = drawIn(self, 2859, 11438);
            const float r2 = drawBelow(self, 1.0f, d);
            float ox = r * std::sin(a), oz = r * std::cos(a);
            float px = r2 * std::sin(a2), pz = r2 * std::cos(a2);
            // One coin flips both parts of an offset together. From s (0, 0) toward e (10, 10)
            // with r = 4 and a = 0.2, P[1] is (0.79, 3.92), or (-0.79, -3.92) when flipped.
            if (coin(self)) ox = -ox, oz = -oz;
            if (coin(self)) px = -px, pz = -pz;
            P[1] = Vector2d(q(s.x, e.x, ox), q(s.y, e.y, oz));
            P[2].x = s.x < e.x ? e.x - px : e.x + px;
            P[2].y = s.y < e.y ? e.y + pz : e.y - pz;
            P[3] = Vector2d(q(s.x, e.x, r2), q(s.y, e.y, r2));
        } else {
            const Vector2d A(self->areaCornerA.x, self->areaCornerA.z), B(self->areaCornerB.x, self->areaCornerB.z);
            // With a box its two corners become the middle control points in random order, so the
            // path is drawn across the area one way or the other.
            if (coin(self)) {
                P[1] = A;
                P[2] = B;
            } else {
                P[1] = B;
                P[2] = A;
            }
            P[3] = Vector2d(q(s.x, e.x, r * std::sin(a)), q(s.y, e.y, r * std::cos(a)));
        }
        break;
    }
    default: sysStatus::Error("Unsupported Number of Dust Devils!");
    }
    for (u32 i = 0; i < kDustDevilPathPoints; i++) {
        // Point 0 is P[0] itself and t reaches 1 at i = 32. Halfway, at i = 16, the four control
        // points weigh 0.125, 0.375, 0.375 and 0.125.
        const float t = static_cast<float>(i) / 32.0f, u = 1.0f - t;
        const float b0 = u * u * u, b1 = 3.0f * t * u * u, b2 = 3.0f * t * t * u, b3 = t * t * t;
        g_dust_points[slot][i] = Vector2d(b0 * P[0].x + b1 * P[1].x + b2 * P[2].x + b3 * P[3].x,
                                          b0 * P[0].y + b1 * P[1].y + b2 * P[2].y + b3 * P[3].y);
    }
    // With a single partner P[0] is a jittered point, so the system is moved to where its path
    // begins; its height is kept.
    self->position.x = P[0].x;
    self->position.z = P[0].y;
    return slot;
}

void SetLeafSysCollision(LeafSystem*) {}
