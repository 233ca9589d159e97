// Movement questions the state threads ask each frame: may the actor move
// toward a wall, jump or hang from the edge ahead and where it lands, may it
// leave a ladder; and small steps and slides toward a point.
#include <cmath>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr u32 kCollWallAhead = kCollWallDetect, kCollGroundBit = kCollGround;
// Each group has two bits, one in 0xF00 and one in 0xF000. Bit n belongs to dirWallNormals[n - 8],
// so the eight bits cover entries 0 to 7.
constexpr u32 kWallGroups[4] = {0x1100, 0x2200, 0x4400, 0x8800};  // front, left, back, right

float normalHeading(const Vector3d& n) { return msc_normalizeAngle(std::atan2(n.x, n.z)); }

u8 wallTag(const Obj3D* o) { return o->collider.wallTag & 0x1F; }

// False means no pad or no direction. In the second case angle has still been written, with
// 99999.0, so it must be used only after true.
bool stickPushed(float* angle) {
    if (!gPadManager || gPadManager->padCount < 1) return false;
    *angle = gPadManager->pads[0].getAngle();
    return *angle != 99999.0f;
}

}  // namespace

float mscai_obj3dGetWallNormalYRotation(Obj3D* o) {
    // The 0 returned without a wall is also a real heading, along +z. A caller that must tell them
    // apart has to test the wall flag itself.
    if (!o || !(o->collider.flags & kCollWallAhead)) return 0.0f;
    return normalHeading(o->collider.wallNormal);
}

bool mscai_obj3dAtCorner(Obj3D* o) {
    if (!o) return false;
    const u32 f = o->collider.flags;
    int groups = 0;
    for (u32 g : kWallGroups) groups += (f & g) ? 1 : 0;
    // A corner needs the front and one more side. The back group counts toward the two, but its
    // normal is not compared, so front and back alone leave best at -1 and answer false.
    if (groups < 2 || !(f & kWallGroups[0])) return false;
    const float front = normalHeading(o->collider.wallNormal);
    // A group's normal is that of its first probe that found the wall.
    auto groupNormal = [&](u32 group) {
        // The 0xF00 bit is preferred. For the left group, bit 9 gives entry 1, and bit 13 alone
        // gives entry 5. __builtin_ctz is undefined for 0, so call this only for a group with a
        // bit set in f.
        const int i = (f & group & 0xF00) ? __builtin_ctz(f & group & 0xF00) - 8 : __builtin_ctz(f & group) - 8;
        return normalHeading(o->collider.dirWallNormals[i]);
    };
    float best = -1.0f;
    if (f & kWallGroups[1]) best = msc_getAngleDiff(front, groupNormal(kWallGroups[1]));
    if (f & kWallGroups[3]) {
        const float d = msc_getAngleDiff(front, groupNormal(kWallGroups[3]));
        if (d > best) best = d;
    }
    // The side normal furthest from the front one decides, and it must differ by more than 45
    // degrees; nearly parallel normals count as one flat wall.
    return best > kPi / 4.0f;
}

bool mscai_actorCanMove(Actor* a, float direction) {
    // No direction or no wall means there is nothing to block, so a null actor also gets true.
    if (!a || direction == 99999.0f || !(a->collider.flags & kCollWallAhead)) return true;
    // For these ids a wall with any nonzero tag does not block movement.
    if ((a->objId == kObjIdPlayer || (a->objId >= 51 && a->objId <= 53)) && wallTag(a)) return true;
    const float d = msc_getAngleDiff(direction, normalHeading(a->collider.wallNormal));
    // The angle is measured from the outward normal, so pi is straight into the wall. The quarter
    // turn allows only moving along it or away. The player off a ferry gets 155 degrees, blocked
    // only within 25 degrees of head-on, or 135 at an invisible wall.
    float limit = kPi / 2.0f;
    if (a->objClass == kObjPlayer && !(a->flags2 & kFlags2OnFerry))
        limit = (a->collider.flags & kCollInvisibleWall) ? 3.0f * kPi / 4.0f : 2.7052603f;
    if (d > limit) return false;
    // In a corner, moving anywhere within a quarter turn of the facing is refused, even where the
    // front wall's angle alone would allow it.
    if (mscai_obj3dAtCorner(a) && (a->collider.flags & kWallGroups[0]) &&
        msc_getAngleDiff(direction, a->getFacing()) <= kPi / 2.0f)
        return false;
    return true;
}

// Answers 0 for no move, or a kind made from the wall tag: tags 1 and 2 give 1, tags 3 to 7 give 2
// to 6, and tags 8 to 13 keep their number. Kind 7 does not occur.
unsigned mscai_actorCheckJumpUpDownAcrossHang(Actor* a) {
    if (!a) return 0;
    const u32 mode = a->moveMode;
    if (mode != kMoveNormal && mode != kMoveStealth && mode != kMoveRoof) return 0;
    if (mode == kMoveRoof && (a->anim != 6 || game.levelManager.level == 5)) return 0;
    if (!(a->collider.flags & kCollWallAhead)) return 0;
    const u32 t = wallTag(a);
    unsigned kind = 0;
    if (t == 1 || t == 2) kind = 1;
    else if (t >= 3 && t <= 7) kind = t - 1;
    else if (t >= 8 && t <= 13) kind = t;
    if (!kind) return 0;
    if (kind >= 10 && mode == kMoveStealth && a->anim != 72) return 0;
    const float degrees = game_tune.getData(kind >= 8 ? 139 : 138);
    // The tuning slots hold degrees; a value of 45 becomes 0.785 radians before it is compared.
    const float limit = msc_normalizeAngle(degrees * kPi / 180.0f);
    const float into = msc_normalizeAngle(normalHeading(a->collider.wallNormal) + kPi);
    // On the roof the facing is not tested; the player's stick decides instead, with a tighter
    // limit of 45 degrees rather than 65.
    if (mode != kMoveRoof && msc_getAngleDiff(a->getFacing(), into) > limit) return 0;
    if (a->objClass == kObjPlayer) {
        float stick;
        if (!stickPushed(&stick)) return 0;
        if (msc_getAngleDiff(stick, into) > (mode == kMoveRoof ? kPi / 4.0f : 1.1344640f)) return 0;
    }
    if (mode == kMoveRoof && a->objClass == kObjPlayer) {
        Player* p = static_cast<Player*>(a);
        // Time is added only on calls that pass every test above, so the player must keep pushing
        // until the time in slot 180 has built up.
        p->roofJumpTimer += game.frameTime;
        if (p->roofJumpTimer < game_tune.getData(180)) return 0;
    }
    return kind;
}

unsigned mscai_actorCheckJump(Actor* a) { return mscai_actorCheckJumpUpDownAcrossHang(a); }

// Finds the spot on the actor's line to the wall that lies the tuned distance from it. The height
// is kept, and out's w holds the heading to take.
bool mscai_actorGetJumpTargetPosAndDir(Actor* a, unsigned kind, Point4d* out) {
    const Point4d* at = a->getPosition();
    float heading = a->getFacing();
    if (a->collider.flags & kCollWallAhead) heading = msc_normalizeAngle(normalHeading(a->collider.wallNormal) + kPi);
    unsigned slot = 120;
    if (kind == 1 || kind == 8) slot = 136;
    else if (kind >= 2 && kind <= 5) slot = 116 + (kind - 2);
    else if (kind >= 9 && kind <= 13) slot = 137;
    const float d = game_tune.getData(slot);
    float w = a->collider.getWallDistance();
    // A distance of 10 or more is replaced by 0.75, so a far or missing wall cannot produce a huge
    // step.
    if (w >= 10.0f) w = 0.75f;
    float step = 0.0f, along = heading;
    // With a wanted distance of 0.5, an actor 0.3 away backs off by 0.2, and one 0.8 away steps
    // forward by 0.3.
    if (w < d) step = d - w, along = heading + kPi;
    else if (w > d) step = w - d;
    *out = Point4d(at->x + std::sin(along) * step, at->y, at->z + std::cos(along) * step, heading);
    return true;
}

unsigned mscai_actorCheckGetOffLadder(Actor* a) {
    if (!a || a->moveMode != kMoveLadder) return 10;
    // The tag test comes before the ground test, so direction 0 on a wall tagged 18 or 20 gives 8
    // even while the actor touches the ground. 10 means staying on.
    const u32 t = wallTag(a);
    if ((a->collider.flags & kCollWallAhead) && (t == 18 || t == 20) && gPadManager && gPadManager->padCount >= 1 &&
        gPadManager->pads[0].getDir() == 0)
        return 8;
    return (a->collider.flags & kCollGroundBit) ? 9 : 10;
}

bool mscai_obj3dMoveToLocation(Obj3D* o, Point4d* target, Vector3d maxStep) {
    Point4d p = *o->getPosition();
    float* c[3] = {&p.x, &p.y, &p.z};
    const float t[3] = {target->x, target->y, target->z};
    const float s[3] = {maxStep.x, maxStep.y, maxStep.z};
    for (int i = 0; i < 3; i++) {
        const float d = t[i] - *c[i];
        // Each axis moves on its own by at most its step, so the path bends when one axis arrives
        // first. Landing exactly on the target when less than a step remains prevents swinging
        // back and forth around it.
        if (std::fabs(d) < s[i]) *c[i] = t[i];
        else *c[i] += d > 0.0f ? s[i] : -s[i];
    }
    o->setPosition(p.x, p.y, p.z);
    return true;
}

// Covers a share of the remaining way on each call: at 0.25 a gap of 4 becomes 3, then 2.25. Only
// a fraction of 1 arrives at once.
bool mscai_obj3dSlideToLocation(Obj3D* o, Point4d* target, float fraction) {
    const Point4d p = *o->getPosition();
    o->setPosition(p.x + (target->x - p.x) * fraction, p.y + (target->y - p.y) * fraction,
                   p.z + (target->z - p.z) * fraction);
    return true;
}

bool mscai_obj3dSlideXZToLocation(Obj3D* o, Point4d* target, float fraction) {
    const Point4d p = *o->getPosition();
    o->setPosition(p.x + (target->x - p.x) * fraction, p.y, p.z + (target->z - p.z) * fraction);
    return true;
}

// The look pitch's step from the stick's y, clamped to 80 degrees up or down.
float mscai_lookPitchStep(float pitch, float y, float frameTime) {
    if (y == 0.0f) return pitch;
    // One degree for each sixtieth of a second, whatever the size of y. A positive y lowers the
    // angle.
    const float step = 0.017453292f * frameTime * 60.0f;
    float r = msc_normalizeAngle(y > 0.0f ? pitch - step : pitch + step);
    // Normalized angles put "below level" near 2 pi, so the forbidden band lies in the middle,
    // from 80 to 280 degrees. A step from 0.01 down to -0.0075 wraps to about 6.276 and is kept; a
    // value inside the band goes to the limit on its own side of pi.
    if (r > 1.3962635f && r < 4.8869219f) r = r < kPi ? 1.3962635f : 4.8869219f;
    return r;
}
