// The cameras of ordinary play: follow, normal, roof and wall, and the
// placements of the level start.
#include <cmath>

#include "camera/camera.h"
#include "camera/camsupport.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "pad/pad.h"

using namespace camsupport;

namespace {

float tune(unsigned i) { return game_tune.getData(i); }

// The fallback 99999.0 is the same value updateFollowCamera tests for, so with no pad manager the
// camera turns at its undisturbed rate.
float stickAngle() { return gPadManager ? gPadManager->getAngle(0) : 99999.0f; }
// Without a pad manager the result is 10, outside both ranges updateWallCamera tests, so the look
// side stays as it was.
int stickDir() { return gPadManager ? gPadManager->getDir(0) : 10; }

}  // namespace

// Outside a cut this writes goals, targetPosition and lookTargetPosition; position itself is moved
// here only by the blend off a roof. Returns false, with nothing changed, when the target is no
// 3-D object with a model.
bool Camera::updateFollowCamera(bool cut) {
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d* mp = t->getPosition();

    if (stationaryHoldTime > 0.0f) {
        // Entered while held, the camera must still become the follow camera,
        // or nothing runs this update again and the hold never lets go.
        mode = kCamFollow;
        stationaryHoldTime = std::fmax(stationaryHoldTime - frameTime(), 0.0f);
        // 0.0625 is 0.25 squared. While the target stays within 0.25 across and 1.0 in height of
        // the anchor the timer is refilled to 1.0; the first step beyond clears it, and following
        // starts on the next update.
        if (msc_getXZDistanceSqr(mp, &stationaryAnchor) <= 0.0625f && std::fabs(mp->y - stationaryAnchor.y) <= 1.0f) {
            stationaryHoldTime = 1.0f;
        } else {
            stationaryHoldTime = 0.0f;
        }
        return true;
    }

    if (t->objClass == kObjSpirit) return updateSpiritFollowCamera(cut);

    const bool isPlayer = t->objClass == kObjPlayer;
    // Heights are measured from the model's bottom, not from the object's own y.
    const Point4d base(mp->x, t->getBottomY(), mp->z, 1.0f);
    // Headings here are bearings from the target to the camera, so facing plus pi is the place
    // behind its back.
    float wanted = wrapAngle(t->getFacing() + kPi);
    const float camHeading = msc_getAngle(&base, &position);
    const float stick = stickAngle();

    if (isPlayer) {
        // The cliff probe runs on every eighth frame, and only after four seconds in the mode;
        // between probes the last kind stands.
        if (timeInMode > 4.0f && (frameCounter() & 7) == 0) facingCliffKind = checkFacingCliff(t);
        // The ceiling grows with the kind: kind 1 stops at 2.75, kind 5 at 5.75. The decay below
        // still applies, so a climb gains 0.25 a frame net, or 0.299 while the look target is
        // sinking.
        if (stairsHeight <= 0.0f && facingCliffKind != 0)
            cliffRaise = std::fmin(cliffRaise + 0.3f, static_cast<float>(facingCliffKind) * 0.75f + 2.0f);
        cliffRaise -= lookTargetStep.y < 0.0f ? 0.001f : 0.05f;
        if (cliffRaise < 0.0f) cliffRaise = 0.0f;

        // A running hint makes each of its frames a cut, so the heading snaps instead of easing.
        // The first hint wins when both timers are running.
        if (hint0Time > 0.0f) {
            cut = true;
            wanted = hintHeading;
            resetProblem();
        } else if (hint1Time > 0.0f) {
            cut = true;
            wanted = wrapAngle(playerStoredHeading(t) + kPi);
            resetProblem();
        }
    }
    const float diff = msc_getSignedAngleDiff(camHeading, wanted);

    // A latch: rising sets it, falling clears it, and with neither timer running it keeps its last
    // value, so a pause on a ladder still counts as climbing.
    if (risingTime > 0.0f) climbing = 1;
    else if (fallingTime > 0.0f) climbing = 0;
    if (isTargetOnLadder()) {
        if (climbing == 1 && !(fallingTime > 0.0f)) {
            // The view sinks by 0.1 a frame, down to -tune(46), but stops sinking while probe
            // direction 3 has less than 1.1 clear. With no probe the way counts as open.
            if (!(bufferZone && bufferZone->clearances[3] < 1.1f))
                ladderHeightOffset = std::fmax(ladderHeightOffset - 0.1f, -tune(46));
        }
    } else {
        ladderHeightOffset = std::fmin(ladderHeightOffset + 0.1f, 0.0f);
    }

    float heading;
    if (cut) {
        heading = wanted;
    } else {
        // The share of the remaining angle closed this frame. With 0.8 radians to go the camera
        // turns 0.1, or 0.05 while the stick gives an angle; a turn boost outranks the stick and
        // at most closes the whole gap at once.
        float rate = 0.125f;
        if (turnBoost != 0.0f) rate = std::fmin(turnBoost + 0.125f, 1.0f);
        else if (stick != 99999.0f) rate = 0.0625f;
        heading = wrapAngle(camHeading - diff * rate);
    }

    // Move modes 1 to 3 draw the camera in towards tune(47) by a tenth of tune(48) a frame;
    // otherwise the scale climbs back to 1 at the same pace.
    if (isActorHandle(target) && actorMoveMode(t) >= 1 && actorMoveMode(t) <= 3)
        stealthDistanceScale = std::fmax(stealthDistanceScale - tune(48) * 0.1f, tune(47));
    else
        stealthDistanceScale = std::fmin(stealthDistanceScale + tune(48) * 0.1f, 1.0f);
    float d = tune(2) * stealthDistanceScale;
    if (extraDistance != 0.0f) d += extraDistance;
    // Sine goes to x and cosine to z, so heading 0 puts the camera on the +z side. This is rebuilt
    // each frame, so a displacement replaced further down lasts for one update.
    targetDisplacement =
        Vector3d(std::sin(heading) * d, cliffRaise + tune(1) + ladderHeightOffset, std::cos(heading) * d);

    const Vector3d baseV = toVec(base);
    // The branches read the mode being left, so mode may only be overwritten after them.
    if (mode != kCamFollow || cut) {
        roofExitBlend = 0;
        if (mode == kCamLook || mode == kCamStory) {
            Vector3d cand = baseV + targetDisplacement;
            // When the search finds no place, the camera's present position becomes the goal.
            // Clearing cut below sends the result through targetPosition rather than cutPlace.
            if (!resolveLookToFollowTransition(cand, base)) cand = toVec(position);
            targetDisplacement = cand - baseV;
            resetProblem();
            holdPosition = 0;
            cut = false;
        } else if (mode == kCamRoof) {
            roofExitTime = 0.0f;
            roofExitBlend = 1;
            // Needs the displacement set above, since the candidates are built from it. The result
            // can go unchecked because the point is filled in even on failure.
            followFromRoofGetPosition(roofExitPoint);
            resetProblem();
            cut = false;
        }
        mode = kCamFollow;
        if (cut) {
            const Point4d at = toPoint(baseV + targetDisplacement);
            const Point4d look(base.x, base.y + tune(0), base.z, 1.0f);
            cutPlace(at, look);
            return true;
        }
        stealthDistanceScale = 1.0f;
    }

    targetPosition = toPoint(baseV + targetDisplacement);
    lookTargetPosition = Point4d(base.x, base.y + tune(0), base.z, 1.0f);

    if (roofExitBlend) {
        roofExitTime += frameTime();
        if (roofExitTime <= 1.5f) {
            position.x += (roofExitPoint.x - position.x) * 0.05f;
            position.y += (roofExitPoint.y - position.y) * 0.05f;
            position.z += (roofExitPoint.z - position.z) * 0.05f;
            position.w += (roofExitPoint.w - position.w) * 0.05f;
            // Overrides the follow goal set above, so goal and position agree during the 1.5
            // seconds of the blend. Once the time is up the follow goal stands.
            targetPosition = position;
        } else {
            roofExitBlend = 0;
        }
    }
    return true;
}

// Starts from the current position as the answer, so if neither candidate has room the camera is
// told to stay put and the result is still true. Only a missing target gives false.
bool Camera::followFromRoofGetPosition(Point4d& out) {
    out = position;
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d* mp = t->getPosition();
    Vector3d dir(mp->x - position.x, 0.0f, mp->z - position.z);
    dir = dir.Normalized();
    // Each candidate is probed where it lies, so the drift never aims into
    // geometry; the second candidate mirrors the direction's x.
    const Vector3d dirs[2] = {dir, Vector3d(-dir.x, 0.0f, dir.z)};
    for (const Vector3d& dv : dirs) {
        const Point4d cand(lookAtPoint.x + targetDisplacement.x + dv.x * 10.0f, lookAtPoint.y + targetDisplacement.y,
                           lookAtPoint.z + targetDisplacement.z + dv.z * 10.0f, 1.0f);
        BufferZone probe;
        probe.Init(4.0f);
        probe.UpdateAllDirections(cand, nullptr);
        // Only sideways room counts here; the first candidate with 3.0 clear all round is taken.
        if (probe.nearestHorizontalClearance >= 3.0f) {
            out = cand;
            return true;
        }
    }
    return true;
}

// Returns 0 for no cliff, 1 to 4 for marked surfaces, and 5 for a steep unmarked face with a drop
// beyond. updateFollowCamera scales its raise by this number, so the order of the values matters.
u8 Camera::checkFacingCliff(Obj3D* obj) {
    const int level = currentLevel();
    if (level >= 7 && level <= 11) return 0;
    if (!obj || !hasModel(obj) || !evcollis_getBase()) return 0;
    const Point4d* mp = obj->getPosition();
    const Vector3d fwd = modelForwardAxis(obj);
    const Point4d a(mp->x, mp->y + 1.0f, mp->z, 1.0f);
    const Point4d b(a.x + fwd.x * 4.0f, a.y + fwd.y * 4.0f, a.z + fwd.z * 4.0f, 1.0f);
    gameCollideResult r{};
    if (!segmentHit(a, b, 6, &r)) return 0;
    const int kind = r.modelSurface & 0x1f;
    // Surface kinds 10 to 13 map to 1 to 4; kind 12, for example, gives 3.
    if (kind >= 10 && kind <= 13) return static_cast<u8>(kind - 9);
    if (kind != 0) return 0;
    // A y normal below 0.25 means a face within about 14 degrees of upright.
    if (!(r.tag2 & 4) || !(std::fabs(r.normal[1]) < 0.25f)) return 0;
    // From the far end of the forward line, look 5 down. With a level forward axis that reaches 4
    // below the object's position, and no hit there means a drop.
    const Point4d c(b.x, b.y - 5.0f, b.z, 1.0f);
    return segmentHit(b, c, 6) ? 0 : 5;
}

// Places the camera behind the target at once, without changing mode. If no valid place is found,
// position and the engine camera stay as they were, though the displacement and look goal have
// changed, and the result is still true.
bool Camera::resetFollowMode() {
    Obj3D* t = target3D();
    if (!t) return false;
    const float heading = wrapAngle(t->getFacing() + kPi);
    targetDisplacement = Vector3d(std::sin(heading) * 4.0f, 3.0f, std::cos(heading) * 4.0f);
    const Point4d* mp = t->getPosition();
    Vector3d cand = toVec(*mp) + targetDisplacement;
    const Point4d look(mp->x, t->getBottomY() + tune(0), mp->z, 1.0f);
    lookTargetPosition = look;
    if (findValidPosition(cand, look, 0.5f, 6.0f, heading, kPi)) {
        position = targetPosition = toPoint(cand);
        engCamera.SetFrom(&position);
        lookAtPoint = lookTargetPosition = look;
        engCamera.SetTo(&look);
    }
    return true;
}

// Any positive holdTime starts the hold that updateFollowCamera keeps up while the target stays
// near the anchor. Resetting timeInMode also puts off the cliff probe.
bool Camera::resetStationaryMode(const Point4d* at, const Point4d* look, float holdTime) {
    if (!at || !look) return false;
    cutTo(at, look);
    stationaryHoldTime = holdTime;
    if (Obj3D* t = target3D()) stationaryAnchor = *t->getPosition();
    timeInMode = 0.0f;
    return true;
}

void Camera::exitFollowMode() {
    ladderHeightOffset = 0.0f;
    climbing = 0;
}

// Leaves a hold around the last look goal. updateFollowCamera drops it when entered from the look
// or story mode.
void Camera::exitWallMode() {
    holdPosition = 1;
    holdRadius = 1.5f;
    holdLookPoint = lookTargetPosition;
}

// pos is both the first guess and the result. The search spans distances 0.5 to 6.0 and up to pi
// either side of the target's back.
bool Camera::resolveLookToFollowTransition(Vector3d& pos, const Point4d& look) {
    const Obj3D* t = obj3DOf(target);
    const float facing = t ? t->getFacing() : 0.0f;
    return findValidPosition(pos, look, 0.5f, 6.0f, facing + kPi, kPi);
}

// The displacement is chosen on entry and then kept, so the camera travels with the target but
// does not swing round when it turns.
bool Camera::updateNormalCamera(bool cut) {
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d* mp = t->getPosition();
    const Vector3d p = toVec(*mp);
    if (mode != kCamNormal) {
        float heading;
        const int old = mode;
        if (old == kCamLook || old == kCamBow || old == kCamStory) {
            cut = true;
            heading = wrapAngle(t->getFacing() + kPi);
        } else {
            // Entered from other modes, the camera keeps its present bearing, which avoids a swing
            // round the target.
            heading = msc_getAngle(mp, &position);
        }
        bool fromSearch = false;
        if (old == kCamBow) {
            Vector3d cand = p + Vector3d(std::sin(heading) * 10.0f, 5.0f, std::cos(heading) * 10.0f);
            if (resolveLookToFollowTransition(cand, *mp)) {
                targetDisplacement = cand - p;
                fromSearch = true;
            }
        }
        mode = kCamNormal;
        if (!fromSearch) targetDisplacement = Vector3d(std::sin(heading) * 10.0f, 5.0f, std::cos(heading) * 10.0f);
    }
    const Point4d look(mp->x, mp->y + 1.7f, mp->z, 1.0f);
    if (cut) {
        cutPlace(toPoint(p + targetDisplacement), look);
        return true;
    }
    targetPosition = toPoint(p + targetDisplacement);
    lookTargetPosition = look;
    return true;
}

bool Camera::updateRoofCamera(bool cut) {
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d* mp = t->getPosition();
    const float a = wrapAngle(playerRoofHeading(t) + kPi);
    const Point4d base(mp->x + std::sin(a) * tune(35), t->getBottomY() + tune(10), mp->z + std::cos(a) * tune(35),
                       1.0f);
    targetDisplacement = Vector3d(std::sin(a) * tune(12), tune(11), std::cos(a) * tune(12));
    const Point4d at = toPoint(toVec(base) + targetDisplacement);
    const Point4d look(base.x, base.y + 1.7f, base.z, 1.0f);
    // A cut counts only on entry; once in roof mode, a cut request just updates the goals.
    if (mode != kCamRoof) {
        mode = kCamRoof;
        if (cut) {
            cutPlace(at, look);
            return true;
        }
    }
    targetPosition = at;
    lookTargetPosition = look;
    if (isActorHandle(target) && actorMoveMode(t) != 3) setMode(kCamFollow, false);
    return true;
}

// The camera stands out along the target's facing, looking back at it, and for the player the
// whole frame can slide sideways along the wall.
bool Camera::updateWallCamera(bool cut) {
    Obj3D* t = target3D();
    if (!t) return false;
    const Point4d* mp = t->getPosition();
    Point4d b(mp->x, t->getBottomY(), mp->z, 1.0f);
    const float f = t->getFacing();

    if (isPlayerHandle(target)) {
        const Vector3d side = modelSideAxis(t);
        if (wallStillFrames < 61) {
            const float dx = side.x - wallSample.x, dy = side.y - wallSample.y, dz = side.z - wallSample.z;
            // The side axis must stay within 0.1 of the stored sample for 61 frames before looking
            // along the wall is allowed. The comparison is with the sample, not the last frame, so
            // a slow drift also restarts the count.
            if (dx * dx + dy * dy + dz * dz < 0.01f) {
                wallStillFrames += 1;
                wallDirection = wallSample;
            } else {
                wallSample = Point4d(side.x, side.y, side.z, 0.0f);
                wallStillFrames = 0;
            }
        } else {
            const int oldSide = wallLookSide;
            const int dir = stickDir();
            if (dir >= 1 && dir <= 3) wallLookSide = 2;
            else if (dir >= 5 && dir <= 7) wallLookSide = 6;
            // Cramped room draws the sideways shift in, from full to none in 20 frames. It does
            // not grow back by itself; changing sides restores it.
            if (bufferZone && bufferZone->nearestHorizontalClearance < 1.0f)
                wallLookAheadScale = std::fmax(wallLookAheadScale - 0.05f, 0.0f);
            if (wallLookSide != oldSide) wallLookAheadScale = 1.0f;
            const float k = tune(34) * wallLookAheadScale;
            if (wallLookSide == 2) {
                b.x += wallDirection.x * k;
                b.y += wallDirection.y * k;
                b.z += wallDirection.z * k;
            } else if (wallLookSide == 6) {
                b.x -= wallDirection.x * k;
                b.y -= wallDirection.y * k;
                b.z -= wallDirection.z * k;
            }
            // Once the side axis has turned a right angle or more from the stored direction, that
            // direction no longer fits the wall and sampling starts again.
            if (side.x * wallDirection.x + side.z * wallDirection.z <= 0.0f) wallStillFrames = 0;
        }
    }

    if (mode != kCamWall) {
        wallStillFrames = 0;
        // 10 is neither side, so there is no shift until the stick picks one.
        wallLookSide = 10;
        wallSample = wallDirection = Point4d(0.0f, 0.0f, 0.0f, 0.0f);
        wallLookAheadScale = 1.0f;
        mode = kCamWall;
        wallDistance = tune(49);
        const Point4d from(mp->x, mp->y + tune(43), mp->z, 1.0f);
        const Point4d to(from.x + std::sin(f) * tune(49), from.y, from.z + std::cos(f) * tune(49), 1.0f);
        gameCollideResult r{};
        if (segmentHit(from, to, 1, &r)) wallDistance = msc_getDistance(&from, &r.point) - 0.25f;
    }

    // Starts from the full distance each frame, so the camera moves back out as soon as an
    // obstruction is gone.
    wallDistance = tune(49);
    {
        const Point4d from(mp->x, mp->y + tune(43), mp->z, 1.0f);
        const Point4d to(b.x + std::sin(f) * wallDistance, b.y + tune(43), b.z + std::cos(f) * wallDistance, 1.0f);
        gameCollideResult r{};
        if (segmentHit(from, to, 1, &r)) wallDistance = msc_getDistance(&b, &r.point) - 1.6f;
    }
    targetDisplacement = Vector3d(std::sin(f) * wallDistance, tune(43), std::cos(f) * wallDistance);
    const Point4d at = toPoint(toVec(b) + targetDisplacement);
    const Point4d look(b.x, b.y + 1.7f, b.z, 1.0f);
    if (cut) {
        cutPlace(at, look);
        return true;
    }
    targetPosition = at;
    lookTargetPosition = look;
    // Move mode 2 keeps this camera; any other hands over to follow without a cut. A cut frame
    // returns before this test.
    if (isActorHandle(target) && actorMoveMode(t) != 2) setMode(kCamFollow, false);
    return true;
}
