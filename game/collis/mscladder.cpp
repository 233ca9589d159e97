// Ladder questions (may the actor climb on, where it stands on the rungs),
// the model's pitch and roll toward a point or along its velocity, the foot
// and turn queries, and the free look steered with the left stick.
#include <cmath>

#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/mscobj.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
// 65 degrees in radians, the widest angle allowed between the direction into the ladder wall and
// the facing or the stick.
constexpr float k65 = 1.1344640f;

// The x component goes first in atan2, so heading 0 points along +z and a quarter turn along +x.
// The other headings in this code are formed the same way and can be compared directly.
float normalHeading(const Vector3d& n) { return msc_normalizeAngle(std::atan2(n.x, n.z)); }

// The low five bits carry the tag number, 0 to 31; the higher bits must be masked off before the
// range tests on it.
u8 wallTag(const Obj3D* o) { return o->collider.wallTag & 0x1F; }

float tune(u32 slot) { return game_tune.getData(slot); }

// 99999.0 stands for "no direction". A missing pad manager gives the same value, so callers have
// one case to test.
float stickAngle() { return gPadManager ? gPadManager->getAngle(0) : 99999.0f; }

}  // namespace

// Answers 8 or 9 when the climb may start and 10 when it may not. Tags 17 and 19 give 8, tags 18
// and 20 give 9. mscai_actorGetLadderTargetPosAndDir tests its side argument against the same 8.
unsigned mscai_actorCheckStartClimbLadder(Actor* a) {
    if (!a) return 10;
    const u32 mode = a->moveMode;
    if (mode != kMoveNormal && mode != kMoveStealth && mode != kMoveRoof) return 10;
    if (!(a->collider.flags & kCollWallDetect)) return 10;
    const u32 t = wallTag(a);
    if (t < 17 || t > 20) return 10;
    // The normal points out of the wall, so half a turn more is the heading into it: a normal
    // along +z has heading 0 and the actor must face about pi.
    const float into = msc_normalizeAngle(normalHeading(a->collider.wallNormal) + kPi);
    if (msc_getAngleDiff(a->getFacing(), into) > k65) return 10;
    // Only the player has to push the stick toward the wall as well; for other classes the facing
    // test above is enough.
    if (a->objClass == kObjPlayer) {
        const float s = stickAngle();
        if (s == 99999.0f || msc_getAngleDiff(s, into) >= k65) return 10;
    }
    if (t == 19 || t == 20) {
        Point4d at = a->collider.wallPoint;
        // The search value -1 matches no filter, so mscai_searchCheck lets every object through,
        // and the heading 99999.0 skips the direction test. When nothing with this id is found, l
        // stays null and the climb is not blocked.
        ObjHandle* ladder = mscai_findNearestObjWithId(838, &at, 1000.0f, 1000.0f, 99999.0f, 99999.0f,
                                                       static_cast<eSearch>(-1));
        Obj3D* l = ladder && ladder->obj && ladder->obj->is3D() ? static_cast<Obj3D*>(ladder->obj) : nullptr;
        // A raven ladder near the contact point blocks the climb until it is lowered (state 3).
        const bool lowered = l && l->objClass == kObjMscobj && static_cast<Mscobj*>(l)->state == 3;
        if (l && msc_checkCylinderVolume(l->getPosition(), &at, 3.0f, 40.0f) && !lowered) return 10;
    }
    return (t == 17 || t == 19) ? 8 : 9;
}

// On success out holds the place in x, y and z and the heading into the wall in w. Without a
// detected wall the stored normal means nothing, so the call fails and leaves out untouched.
bool mscai_actorGetLadderTargetPosAndDir(Actor* a, Point4d* out, int side) {
    if (!(a->collider.flags & kCollWallDetect)) {
        sysStatus::Error("collis detect wall f not set!\n");
        return false;
    }
    const float n = normalHeading(a->collider.wallNormal);
    // The offset is relative to the normal's heading: 0.4 in z, and 0.1 to one side or the other
    // depending on which climb answer was given.
    const Vector3d offset(side == 8 ? 0.1f : -0.1f, 0.0f, 0.4f);
    msc_getPositionRelative(&a->collider.wallPoint, n, &offset, out);
    out->w = msc_normalizeAngle(n + kPi);
    return true;
}

bool mscai_actorAlignToLadder(Actor* a, Point4d* ladder) {
    const bool down = (a->flags3 & 0x2u) != 0;
    const Point4d* at = a->getPosition();
    // The height above the ladder's origin shifts the local z in proportion, which follows a
    // leaning ladder. If slot 176 held 0.1, an actor 2 units up would be moved by 0.2.
    const float h = (at->y - ladder->y) * tune(176);
    Point4d p(tune(down ? 103 : 100), 0.0f, tune(down ? 104 : 101) + h, 1.0f);
    // The rotation offsets (slots 102 and 105) are formed but set nothing: the
    // ladder threads keep the facing.
    (void)msc_sumAngles(ladder->w, tune(down ? 105 : 102));
    // With the down flag the offset is turned by a further half turn, so it is laid out from the
    // opposite side of the ladder.
    const float heading = down ? msc_sumAngles(ladder->w, kPi) : ladder->w;
    msc_rotatePoint4d(&p, xyzAngle(0.0f, heading, 0.0f));
    // Only x and z are corrected. The actor keeps its own y, so aligning does not disturb the
    // climbing height.
    a->setPosition(p.x + ladder->x, at->y, p.z + ladder->z);
    a->setPitch(tune(175));
    return true;
}

bool mscai_obj3dSetPitchToPos(Obj3D* o, Point4d* target) {
    const Point4d* at = o->getPosition();
    const float d = msc_getXZDistance(at, target);
    float dy = target->y - at->y;
    // The rise is limited to a quarter of the horizontal distance, so the pitch stays within
    // atan(0.25), about 14 degrees. At distance 4 a rise of 3 is cut to 1 and gives 0.245 radians.
    const float cap = d * 0.25f;
    if (dy > cap) dy = cap;
    if (dy < -cap) dy = -cap;
    const float pitch = d <= 0.0f ? 0.0f : msc_normalizeAngle(std::atan2(dy, d));
    // Only the model is eased toward the angle; the object's own pitch is not set here, unlike in
    // mscai_obj3dSetPitchToVelocity.
    if (o->model) o->model->slideXTo(pitch, 0.25f);
    return true;
}

bool mscai_obj3dSetPitchToVelocity(Obj3D* o) {
    const float h = std::sqrt(o->velocity.x * o->velocity.x + o->velocity.z * o->velocity.z);
    // With no horizontal speed the pitch is level, even while the object moves straight up or
    // down.
    o->setPitch(h == 0.0f ? 0.0f : msc_normalizeAngle(std::atan2(o->velocity.y, h)));
    return true;
}

bool mscai_obj3dSetRollToPos(Obj3D* o, Point4d* target) {
    const float to = msc_getAngle(o->getPosition(), target);
    const float d = msc_getAngleDiff(o->getFacing(), to);
    float roll = 0.0f;
    if (d != 0.0f) {
        const float maxRoll = tune(414);
        // The roll grows in proportion to the angle off the facing and reaches its maximum at the
        // angle in slot 412. With a maximum of 0.5 and a slot 412 of 1.0, a target 0.4 radians
        // aside gives 0.2.
        roll = maxRoll * d / tune(412);
        if (roll > maxRoll) roll = maxRoll;
        // The sign carries the side: positive toward the left, negative toward the right.
        if (!msc_towardLeft(o->getFacing(), to)) roll = -roll;
    }
    if (o->model) o->model->slideZTo(roll, tune(415));
    return true;
}

bool mscai_actorIsLeftFootForward(Actor* a) {
    const Point4d* left = a->getJointPosition(8);
    const Point4d* right = a->getJointPosition(4);
    // A missing joint also answers false, so false alone does not show that the right foot leads.
    if (!left || !right) return false;
    const Point4d* at = a->getPosition();
    const float c = std::cos(-a->getFacing()), s = std::sin(-a->getFacing());
    // Local z after turning by -facing about y.
    auto localZ = [&](const Point4d* p) {
        const float x = p->x - at->x, z = p->z - at->z;
        // This is the distance along the facing. For facing 0 it is plain z; for a facing of pi/2,
        // c is 0 and s is -1, which leaves x, the direction of that heading.
        return -s * x + c * z;
    };
    return localZ(left) > localZ(right);
}

bool mscai_actorIsTurning(Actor* a) {
    if (!a) return false;
    if (a->objClass == kObjPlayer) return a->anim >= 44 && a->anim <= 47;
    if (a->objClass == kObjNpc) return a->anim >= 36 && a->anim <= 39;
    return false;
}

// Sorts the animation number into bands for object ids 6 to 8: 29 gives 0, 30 gives 1, 39 gives 2
// and 44 gives 3. Null and other ids also get 3.
unsigned mscai_actorCheckMove(Actor* a) {
    if (!a || a->objId < 6 || a->objId > 8) return 3;
    const u32 id = a->anim;
    if (id <= 29) return 0;
    if (id <= 38) return 1;
    if (id <= 43) return 2;
    return 3;
}

// Uses the model's velocity, not the object's. A still model yields 99999.0, which
// mscai_actorCanMove accepts as "no direction" and lets pass.
float mscai_actorGetMoveDir(Actor* a) {
    if (!a || !a->model) return 99999.0f;
    const Vector4d& v = a->model->velocity;
    if (v.x == 0.0f && v.z == 0.0f) return 99999.0f;
    return msc_normalizeAngle(std::atan2(v.x, v.z));
}

bool mscai_actorSetTurnAnimation(Actor* a, int dir, unsigned leftAnim, unsigned rightAnim) {
    return a->setAnimation(dir == kDirLeft ? leftAnim : rightAnim, 0, 4, 0, 0, 1.0f);
}

// With a tolerance the turn ends once the facing is close enough. With 99999.0 it ends when the
// target is no longer on the side being turned to, so a large step past the target still stops it.
bool mscai_obj3dCheckStopTurn(Obj3D* o, int dir, float target, float tolerance) {
    if (tolerance != 99999.0f) return msc_getAngleDiff(o->getFacing(), target) <= tolerance;
    const bool left = msc_towardLeft(o->getFacing(), target);
    return dir == kDirLeft ? !left : left;
}

bool mscai_actorUpdateLookDir(Actor* a) {
    Player* player = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                         ? static_cast<Player*>(gPlayer1Handle->obj)
                         : nullptr;
    // "raven on player": a raven watches the player only while it is on.
    const bool ravenSwitch = game.debug.ravenOnPlayer != 0;
    // This branch takes both look angles from the player's position and returns before the stick
    // is read, so the pad cannot steer the raven meanwhile.
    if (a->objClass == kObjSpirit && ravenSwitch && player && player->alertState != 0) {
        a->lookYaw = msc_getAngle(a->getPosition(), player->getPosition());
        a->setFacing(a->lookYaw);
        a->lookPitch = msc_getPitch(a->getPosition(), player->getPosition());
        a->setPitch(a->lookPitch);
        return true;
    }
    if (!gPadManager) return true;
    float x = gPadManager->getLStickDx(0);
    // The d-pad stands in separately for each axis, and only where the stick reads exactly 0.
    if (x == 0.0f) x = gPadManager->getDPadDx(0);
    float y = gPadManager->getLStickDy(0);
    if (y == 0.0f) y = gPadManager->getDPadDy(0);
    if (Game::fPlayer1CameraReverseY) y = -y;
    if (x != 0.0f) {
        // Two degrees for each sixtieth of a second: a frame of 1/30 second turns 4 degrees. Only
        // the sign of x counts, not how far the stick is pushed.
        const float step = 0.034906585f * game.frameTime * 60.0f;
        const float facing = a->getFacing();
        float yaw;
        if (x > 0.0f) {
            yaw = msc_sumAngles(a->lookYaw, step);
            // From class kObjNpc up, the look stops 135 degrees from the facing. The side test
            // keeps a yaw slightly beyond the opposite limit from jumping across to this one.
            if (a->objClass >= kObjNpc && msc_towardLeft(facing, yaw) &&
                msc_getAngleDiff(facing, yaw) > 3.0f * kPi / 4.0f)
                yaw = msc_sumAngles(facing, 3.0f * kPi / 4.0f);
        } else {
            yaw = msc_sumAngles(a->lookYaw, -step);
            if (a->objClass >= kObjNpc && !msc_towardLeft(facing, yaw) &&
                msc_getAngleDiff(facing, yaw) > 3.0f * kPi / 4.0f)
                yaw = msc_sumAngles(facing, 5.0f * kPi / 4.0f);
        }
        a->lookYaw = yaw;
        // Classes below 14 turn their body with the look; the others keep their facing and move
        // only the look angle.
        if (a->objClass < 14) a->setFacing(yaw);
    }
    a->lookPitch = mscai_lookPitchStep(a->lookPitch, y, game.frameTime);
    return true;
}

bool mscai_actorEndLook(Actor* a) {
    // The look is put back onto the body's heading, so the next free look starts straight ahead
    // and level.
    a->lookYaw = a->getFacing();
    a->lookPitch = 0.0f;
    a->setPitch(0.0f);
    if (a->objClass == kObjPlayer) {
        for (u32 j : {10u, 11u, 22u}) a->setJointRotation(j, 0.0f, 0.0f, 0.0f, false);
        a->constrainWeapon(false, 21);
    }
    a->status &= ~kStatusFreeLook;
    if (gPadManager) gPadManager->setStickDeadZone(0, tune(506));
    return true;
}
