// The look and bow cameras' frame and distance arithmetic.
#include "camera/cam_look.h"

#include <cmath>
#include <cstdint>

#include "camera/camera.h"
#include "camera/cam_reads.h"
#include "camera/cam_story.h"
#include "camera/camsupport.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "char/engObj3D.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "tSystem/sysStatus.h"

using namespace camsupport;

// Turns look angles into view axes and runs the camera modes that frame an object: free look, bow
// aim, bird follow, waypoint, fixed and look-at shots. The update methods work out a camera point
// and a look point, then either hand both to cutPlace or leave them in targetPosition and
// lookTargetPosition. Modes with first-frame work spot it by comparing mode with their own
// constant, so mode must change only after that test. Look and bow angles are read through
// camreads, and the look camera writes its accepted angles back there.
LookFrame look_frame(float p, float y) {
    Matrix r;
    r = xyzAngle(p, y, 0.0f);
    LookFrame f;
    f.side = Vector3d(r.m[0][0], r.m[0][1], r.m[0][2]);
    f.up = Vector3d(r.m[1][0], r.m[1][1], r.m[1][2]);
    f.forward = Vector3d(r.m[2][0], r.m[2][1], r.m[2][2]);
    return f;
}

// Offsets run along the aim's own axes, so the camera keeps its place beside the joint at whatever
// angle the bow is aimed.
Vector3d look_bowDisplacement(const LookFrame& f) { return f.side * -0.22f + f.up * 0.1f + f.forward * 0.1f; }

// Entering skips the rejection and takes the wall distance at once when it is nearer. Otherwise,
// at a distance of 2.0, a wall at 1.2 is more than 0.5 nearer and gives false, one at 1.7 pulls
// the camera in to 1.7, and one at 5.0 lets it move out by 0.5 to 2.5.
bool look_stepDistance(bool entering, float wallDistance, float& lookDistance) {
    if (!entering && wallDistance < lookDistance - 0.5f) return false;
    lookDistance = std::fmin(lookDistance + 0.5f, wallDistance);
    return true;
}

// ---- the look, bow, raven, waypoint, fixed and look-at cameras -------------------------------

namespace {

Point4d modelPos(Obj3D* o) {
    const Point4d* p = o->getPosition();
    return Point4d(p->x, p->y, p->z, 1.0f);
}

Point4d offsetPoint(const Point4d& p, float dx, float dy, float dz) {
    return Point4d(p.x + dx, p.y + dy, p.z + dz, 1.0f);
}

// The environment's screen distance messages: 419 reads the set value, 420 sets it.
bool envScreenDistance(int message, float& value) {
    envBase* env = envBase::pTheEnvironmentBase;
    // Without an environment of this type value stays untouched, and updateBowCamera then skips
    // the lens change.
    if (!env || env->type != ENV_TYPE_Y) return false;
    env->Message(message, static_cast<int>(reinterpret_cast<intptr_t>(&value)));
    return true;
}

}  // namespace

bool Camera::updateLookCamera(bool) {
    Obj3D* t = target3D();
    if (!t) return false;
    stairsHeight = 0.0f;
    const bool player = isPlayerHandle(target);
    const float range = player ? game_tune.getData(32) : 0.1f;
    // Taken before mode changes below, since both the set-up and the wall test depend on it.
    const bool entering = mode != kCamLook;
    const float yaw = camreads::lookYaw(t), pitch = camreads::lookPitch(t);
    if (entering) {
        modeBeforeLook = static_cast<u8>(mode);
        stationaryHoldTime = 0.0f;
        lookDistance = range;
        lookYaw = yaw;
        lookPitch = pitch;
        lookStartPosition = toVec(position);
        // The player's camera starts from where it was and glides in; other targets start at 1 and
        // are placed at once.
        lookBlend = player ? 0.0f : 1.0f;
    }
    const Vector3d d = look_frame(pitch, yaw).forward;
    const Point4d& ltp = lookTargetPosition;
    const Point4d back = offsetPoint(ltp, -d.x * range, -d.y * range, -d.z * range);
    gameCollideResult hit{};
    float wall = range;
    // The 0.25 taken off keeps the camera short of the surface: a hit 2.0 away allows 1.75.
    if (segmentHit(ltp, back, 1, &hit)) wall = msc_getDistance(&hit.point, &ltp) - 0.25f;
    // A held frame gives the last accepted angles back to the object, so the view cannot turn into
    // the wall, and leaves position and mode as they were.
    if (!look_stepDistance(entering, wall, lookDistance)) {
        camreads::setLookAngles(t, lookYaw, lookPitch);
        return true;
    }
    lookYaw = yaw;
    lookPitch = pitch;
    const Point4d p = offsetPoint(ltp, -d.x * lookDistance, -d.y * lookDistance, -d.z * lookDistance);
    targetPosition = p;
    Point4d look = offsetPoint(modelPos(t), 0.0f, player ? game_tune.getData(33) : 0.4f, 0.0f);
    const Vector3d& s = lookStartPosition;
    // The blend is used before it grows, so the player's first frame stays at the start point; at
    // 6 per unit of time it is complete after a sixth of a unit.
    Point4d at(s.x + (p.x - s.x) * lookBlend, s.y + (p.y - s.y) * lookBlend, s.z + (p.z - s.z) * lookBlend, 1.0f);
    lookBlend = std::fmin(lookBlend + frameTime() * 6.0f, 1.0f);
    if (isActorHandle(target) && actorMoveMode(t) == 1) {
        at.y -= 0.5f;
        look.y -= 0.5f;
    }
    cutPlace(at, look);
    mode = kCamLook;
    // This also stores facing and zero pitch for an actor outside free look, so his kept angles
    // follow the view.
    camreads::setLookAngles(t, lookYaw, lookPitch);
    return true;
}

void Camera::exitLookMode() {}

bool Camera::updateBowCamera(bool) {
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    stairsHeight = 0.0f;
    const float yaw = camreads::lookYaw(player), pitch = camreads::lookPitch(player);
    const LookFrame f = look_frame(pitch, yaw);
    Point4d joint;
    // Without joint 23 the previous targetPosition is kept, and the look point below is still
    // built from it.
    if (camreads::jointPosition(player, 23, joint)) {
        targetDisplacement = look_bowDisplacement(f);
        targetPosition = offsetPoint(joint, targetDisplacement.x, targetDisplacement.y, targetDisplacement.z);
    }
    lookTargetPosition = offsetPoint(targetPosition, std::sin(yaw), std::sin(pitch), std::cos(yaw));
    if (mode != kCamBow) {
        mode = kCamBow;
        // Only entry reads the old screen distance; doing so on later frames would save the bow's
        // own lens, and resetBowMode could not put the old one back. If the read fails, the lens
        // is not set either.
        float saved = savedScreenDistance;
        if (envScreenDistance(419, saved)) {
            savedScreenDistance = saved;
            float lens = game_tune.getData(37);
            envScreenDistance(420, lens);
        }
    }
    cutPlace(targetPosition, lookTargetPosition);
    return true;
}

void Camera::resetBowMode() {
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (EngObj3D* m = player ? player->getEngObj3D() : nullptr) m->setBackfaceCull(false);
    camreads::setBowView(player, false);
    float saved = savedScreenDistance;
    envScreenDistance(420, saved);
}

bool Camera::updateSpiritFollowCamera(bool cut) {
    Obj3D* raven = target3D();
    if (!raven) return false;
    Point4d p;
    u32 viewWaypos = 0;  // the perch's camera waypoint in use; 0 for the view behind the bird
    StoryWaypos perch, view;
    if (raven->currWaypos != kWayposNone && story_getWaypos(raven->currWaypos, perch)) {
        // The low 16 bits of sync name the camera waypoint, so 0x0002000C gives 12; 0 and 9999
        // mean the perch has none.
        const u32 cam = perch.sync & 0xFFFF;
        if (cam != 9999 && cam != 0 && story_getWaypos(static_cast<int>(cam), view)) {
            p = view.position;
            viewWaypos = cam;
            // An exact compare is enough once targetPosition holds a copy of this point; a
            // different value forces a cut, so a new perch view does not glide across the level.
            if (p.x != targetPosition.x || p.y != targetPosition.y || p.z != targetPosition.z) cut = true;
        }
    }
    const Point4d bird = modelPos(raven);
    if (!viewWaypos) {
        // Half a turn from the facing puts the view behind the bird: facing 0 gives an offset of
        // minus dist along z.
        const float a = raven->getFacing() + kPi;
        const float dist = game_tune.getData(424);
        targetDisplacement = Vector3d(std::sin(a) * dist, game_tune.getData(425), std::cos(a) * dist);
        p = offsetPoint(bird, targetDisplacement.x, targetDisplacement.y, targetDisplacement.z);
    }
    if (mode == kCamFollow && !cut) {
        targetPosition = p;
        lookTargetPosition = bird;
        lookAtPoint = bird;
    } else {
        mode = kCamFollow;
        cutPlace(p, bird);
    }
    // With the raven picked as the debug test object, the console shows where the view comes from.
    if (game.debug.testObj == static_cast<s32>(kObjIdRaven)) {
        sysStatus::Print("curr waypos: %d\n", static_cast<int>(raven->currWaypos));
        if (viewWaypos) sysStatus::Print("cam_waypos %d\n", static_cast<int>(viewWaypos));
        else sysStatus::Print("bird cam\n");
    }
    return true;
}

// The camera point is not computed here: targetPosition must already hold the wanted place, and
// only the look point, 2 above the target, is refreshed.
bool Camera::updateWayposCamera(bool cut) {
    Obj3D* t = obj3DOf(target);
    if (!t) return false;
    const Point4d look = offsetPoint(*t->getPosition(), 0.0f, 2.0f, 0.0f);
    if (mode == kCamWaypos && !cut) {
        extraHeight = 0.0f;
        lookTargetPosition = look;
        return true;
    }
    mode = kCamWaypos;
    if (cut) {
        cutPlace(targetPosition, look);
    } else {
        extraHeight = 0.0f;
        lookTargetPosition = look;
    }
    return true;
}

// Only the mode changes, so the camera and look points stay as the previous mode left them.
bool Camera::updateFixedCamera(bool) {
    mode = kCamFixed;
    return true;
}

bool Camera::updateLookAtTargetCamera(bool cut) {
    Obj3D* t = target3D();
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!t || !hasModel(player)) return false;
    const Point4d tp = modelPos(t), pp = modelPos(player);
    const float a = msc_getAngle(&tp, &pp);
    // The height is 5 in world terms, not above the player, so the shot does not rise with him.
    targetPosition = Point4d(pp.x + std::sin(a) * 10.0f, 5.0f, pp.z + std::cos(a) * 10.0f, 1.0f);
    lookTargetPosition = tp;
    mode = kCamLookAtTarget1;
    if (cut) cutPlace(targetPosition, lookTargetPosition);
    return true;
}

bool Camera::updateLookAtTargetCamera2(bool cut) {
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d tp = modelPos(t);
    // Measured against the camera's own position rather than the player's, and the 10 units are
    // laid off from the target.
    const float a = msc_getAngle(&tp, &position);
    targetPosition = Point4d(tp.x + std::sin(a) * 10.0f, 5.0f, tp.z + std::cos(a) * 10.0f, 1.0f);
    lookTargetPosition = tp;
    mode = kCamLookAtTarget2;
    if (cut) cutPlace(targetPosition, lookTargetPosition);
    return true;
}

bool Camera::updateLookAtTargetCamera3(bool) {
    Obj3D* t = target3D();
    // The first visit opens on place 0 and moves on after 2 seconds; later visits start at place
    // 1, because necroEntries is not cleared here.
    if (mode != kCamLookAtTarget3) {
        mode = kCamLookAtTarget3;
        necroLookFactor = 0.03125f;
        necroTime = 0.0f;
        Point4d look = aLookPositions[0];
        if (necroEntries == 0) {
            necroPositionIndex = 0;
            necroPhase = 0;
        } else {
            necroPositionIndex = 1;
            necroPhase = 1;
            if (t) look = offsetPoint(modelPos(t), 0.0f, game_tune.getData(19), 0.0f);
        }
        cutPlace(aCameraPositions[necroPositionIndex], look);
        necroEntries++;
    }
    necroTime += frameTime();
    if (necroPhase == 0) {
        if (necroTime > 2.0f) {
            necroPhase = 1;
            necroPositionIndex++;
            targetPosition = aCameraPositions[necroPositionIndex];
        }
    } else if (necroPhase == 1) {
        // Stage 3 moves to the last place and look point and raises the look factor from 0.03125
        // to 0.125, four times as much.
        if (t && camreads::bossState(t) == 3) {
            targetPosition = aCameraPositions[2];
            lookTargetPosition = aLookPositions[2];
            necroLookFactor = 0.125f;
        } else if (t) {
            lookTargetPosition = offsetPoint(modelPos(t), 0.0f, game_tune.getData(19), 0.0f);
        }
    }
    return true;
}

// The target is dropped for the player as soon as it is gone or something solid crosses the line
// from the camera to a point 1 above it; follow mode then takes over.
bool Camera::updateLookAtTargetCamera4(bool) {
    Obj3D* t = target3D();
    bool lost = !t;
    if (t) {
        const Point4d to = offsetPoint(modelPos(t), 0.0f, 1.0f, 0.0f);
        CollideInput in{};
        in.start = position;
        in.end = to;
        in.options = 1;
        EnvironmentCollisionManager* m = evcollis_getBase();
        lost = m && m->TestLongSegment(in);
    }
    if (lost) {
        target = gPlayer1Handle;
        setMode(kCamFollow, false);
        return true;
    }
    mode = kCamLookAtTarget4;
    const Point4d tp = modelPos(t);
    // 6.25 is 2.5 squared. Nearer than 2.5 in the horizontal plane the look point is held, since
    // small moves there would swing the view widely.
    if (msc_getXZDistanceSqr(&tp, &position) > 6.25f) lookTargetPosition = tp;
    return true;
}
