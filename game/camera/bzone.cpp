// The camera's clearance probe and its collision pass: refusing moves toward
// near geometry, counting stuck and hidden frames, and the graded remedies.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "camera/camera.h"
#include "camera/camsupport.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/obj3d.h"

using namespace camsupport;

namespace {

// Measures how much room the camera has around it and uses that to filter a proposed camera move.
// BufferZone casts probes from a point and stores one clearance per direction. The camera pass
// then cancels movement axis by axis, counts the frames in which the camera is stuck or its target
// hidden, and answers in grades: a nudge, then a search around the look target, with added height
// and a shorter distance as the slow remedy. Counters, hold and raise state live in Camera and
// carry over between calls, so several thresholds are really durations in frames.
struct CameraTables {
    Vector3d baseDirections[BufferZone::kDirections];
    float angleOffsets[6];
    CameraTables() {
        const float d = 0.7071f;
        // The order is a contract: 0 and 1 are +x and -x, 2 and 3 are +y and -y, 4 and 5 are +z
        // and -z, and 6 to 9 are the horizontal diagonals. hasRoom, recomputeNearest and the
        // collision pass use these positions as literal indices.
        const Vector3d dirs[BufferZone::kDirections] = {
            {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1},
            {0, 0, -1}, {d, 0, d}, {-d, 0, d}, {d, 0, -d}, {-d, 0, -d},
        };
        for (int i = 0; i < BufferZone::kDirections; i++) baseDirections[i] = dirs[i];
        // Tried in this order by resolveStuckCamera as turns from the target's facing: 180
        // degrees, then 225 and 135, then the sides at 270 and 90, and straight ahead last.
        const float offsets[6] = {kPi, 3.92699f, 2.35619f, 4.71239f, 1.5708f, 0.0f};
        for (int i = 0; i < 6; i++) angleOffsets[i] = offsets[i];
    }
};
const CameraTables aTables;

}  // namespace

// ---- BufferZone -----------------------------------------------------------------------

BufferZone::BufferZone() {
    for (int i = 0; i < kDirections; i++) {
        probes[i] = aTables.baseDirections[i];
        clearances[i] = kNoHit;
    }
    hitMask = 0;
    nearestClearance = nearestHorizontalClearance = kNoHit;
    nextDirection = 0;
    // 255 lies outside the direction table and stands for no direction. recomputeNearest leaves
    // the same value in nearestDirection when no probe hits.
    nearestDirection = nearestHorizontalDirection = 255;
}

// Scales from the base table, not from the current probes, so a second call does not compound the
// radius. The radius has to exceed the thresholds tested later: a probe of length 1 misses a wall
// at 1.2 and reports kNoHit.
void BufferZone::Init(float radius) {
    for (int i = 0; i < kDirections; i++) {
        probes[i] = aTables.baseDirections[i] * radius;
        clearances[i] = kNoHit;
    }
    nearestClearance = nearestHorizontalClearance = kNoHit;
    hitMask = 0;
    nextDirection = 0;
    nearestDirection = nearestHorizontalDirection = 255;
}

void BufferZone::UpdateDirection(const Point4d& p, int i, const envSurroundings* s) {
    if (i < 0 || i >= kDirections) return;
    EnvironmentCollisionManager* m = evcollis_getBase();
    // Without a collision manager the previous clearance and hit bit stay as they were.
    if (!m) return;
    CollideInput in{};
    in.start = Point4d(p.x, p.y, p.z, 1.0f);
    in.end = Point4d(p.x + probes[i].x, p.y + probes[i].y, p.z + probes[i].z, 1.0f);
    in.options = 1;
    gameCollideResult r{};
    const bool hit = (s ? m->Test(in, r, s) : m->Test(in, r)) && r.hit;
    if (hit) {
        hitMask |= 1u << i;
        clearances[i] = msc_getDistance(&in.start, &r.point);
    } else {
        hitMask &= ~(1u << i);
        clearances[i] = kNoHit;
    }
}

// Casts a single ray per call to spread the cost, so a full sweep takes ten calls and the other
// clearances may date from earlier positions. Code that judges a new point uses
// UpdateAllDirections instead.
void BufferZone::Update(const Point4d& p, const envSurroundings* s) {
    UpdateDirection(p, nextDirection, s);
    nextDirection = static_cast<u8>((nextDirection + 1) % kDirections);
    recomputeNearest();
}

void BufferZone::UpdateAllDirections(const Point4d& p, const envSurroundings* s) {
    for (int i = 0; i < kDirections; i++) UpdateDirection(p, i, s);
    recomputeNearest();
}

void BufferZone::DirectionToVector(s8 i, Vector3d& out) {
    // The no-direction value 255 becomes -1 in the s8 parameter and so yields the zero vector.
    out = (i >= 0 && i < kDirections) ? aTables.baseDirections[static_cast<int>(i)] : Vector3d(0.0f, 0.0f, 0.0f);
}

// The diagonals are not consulted here; sides need 1.5 units and up and down need 1.0.
bool BufferZone::hasRoom() const {
    return clearances[0] >= 1.5f && clearances[1] >= 1.5f && clearances[4] >= 1.5f && clearances[5] >= 1.5f &&
           clearances[2] >= 1.0f && clearances[3] >= 1.0f;
}

void BufferZone::recomputeNearest() {
    nearestClearance = kNoHit;
    nearestDirection = 255;
    for (int i = 0; i < kDirections; i++) {
        if (clearances[i] < nearestClearance) {
            nearestClearance = clearances[i];
            nearestDirection = static_cast<u8>(i);
        }
    }
    // The horizontal search starts from direction 0 rather than from kNoHit, so with nothing hit
    // it reports direction 0 at kNoHit, not 255. Diagonals do not take part.
    nearestHorizontalClearance = clearances[0];
    nearestHorizontalDirection = 0;
    for (int i : {1, 4, 5}) {
        if (clearances[i] < nearestHorizontalClearance) {
            nearestHorizontalClearance = clearances[i];
            nearestHorizontalDirection = static_cast<u8>(i);
        }
    }
}

// ---- the collision pass ---------------------------------------------------------------

namespace {

bool anyBelow(const BufferZone& z, std::initializer_list<int> dirs, float limit) {
    for (int i : dirs)
        if (z.clearances[i] < limit) return true;
    return false;
}

// Room at p, probed in all ten directions by a zone of the camera's radius.
bool roomAt(const Point4d& p) {
    // A local zone leaves the camera's own clearances and its place in the probing cycle
    // untouched.
    BufferZone probe;
    probe.Init(4.0f);
    probe.UpdateAllDirections(p, nullptr);
    return probe.hasRoom();
}

}  // namespace

// nw comes in as the wanted position and goes out as the permitted one. The order matters: axis
// blocking decides whether the camera moved, that feeds the stuck counter, the counters select the
// remedies, and the last sweep is skipped if a remedy chose the spot.
bool Camera::updateEnvironmentCollisions(Vector3d& nw) {
    // Bit n matches direction n of the table: 1 and 2 for +x and -x, 4 and 8 for +y and -y, 16 and
    // 32 for +z and -z. The lock camera reads this mask to turn away from walls.
    blockedAxisMask = 0;
    if (mode == kCamLook) return true;
    if (mode == kCamLock && lockEmergencyGridComplete()) {
        updateTargetVisibility();
        if (!targetVisible.visible) {
            // Counts in fiftieths of a second. The small addend keeps a product just under 1, as a
            // 0.02 second frame can give, from truncating to 0.
            targetHiddenFrames += static_cast<s32>(frameTime() * 50.0f + 0.00001f);
        } else {
            lastClearView = position;
            targetHiddenFrames = 0;
        }
        return true;
    }
    if (bufferZone) bufferZone->Update(position, nullptr);
    // A held camera drops its follow movement here, though the remedies further down may still
    // relocate it.
    if (holdPosition) nw = toVec(position);

    if (bufferZone) {
        const BufferZone& z = *bufferZone;
        // Directions 7 and 9 also lean toward -x, so they count for this side. Cancelling one axis
        // alone lets the camera slide along a wall: with clearance 7 at 1.2, a move from x 5 to
        // 4.8 keeps x at 5 while y and z are judged separately.
        if (nw.x < position.x && anyBelow(z, {1, 7, 9}, 1.5f)) {
            nw.x = position.x;
            blockedAxisMask |= 2;
        } else if (nw.x > position.x && anyBelow(z, {0, 6, 8}, 1.5f)) {
            nw.x = position.x;
            blockedAxisMask |= 1;
        }
        if (nw.y < position.y && z.clearances[3] < 1.0f) {
            nw.y = position.y;
            blockedAxisMask |= 8;
        } else if (nw.y > position.y && z.clearances[2] < 1.0f) {
            nw.y = position.y;
            blockedAxisMask |= 4;
        }
        if (nw.z < position.z && anyBelow(z, {5, 9, 8}, 1.5f)) {
            nw.z = position.z;
            blockedAxisMask |= 32;
        } else if (nw.z > position.z && anyBelow(z, {4, 7, 6}, 1.5f)) {
            nw.z = position.z;
            blockedAxisMask |= 16;
        }
    }

    const Point4d np = toPoint(nw);
    const float d = msc_getDistanceSqr(&np, &targetPosition);
    if (!holdPosition) {
        // Within 4 units of the wanted position (16 squared) and no farther than the last recorded
        // distance, standing still counts as having arrived, not as being stuck.
        if (d <= lastStuckDistance && d <= 16.0f) {
            // Exact comparison works because a blocked axis received a plain copy of the
            // position's value.
            stuckFrames = 0;
        } else if (nw.x == position.x && nw.y == position.y && nw.z == position.z) {
            stuckFrames += 1;
            lastStuckDistance = d;
        } else {
            stuckFrames = 0;
            lastStuckDistance = d;
        }
    } else {
        stuckFrames = 0;
    }

    if (mode == kCamLook || mode == kCamStory) targetVisible.visible = 1;
    else updateTargetVisibility();

    // An all-zero previous look target is read as no earlier sample, so the first frame does not
    // register a jump from the origin as motion.
    if (!(previousLookTarget.x == 0.0f && previousLookTarget.y == 0.0f && previousLookTarget.z == 0.0f)) {
        lookTargetStep = toVec(lookTargetPosition) - toVec(previousLookTarget);
        lookTargetMotionSum = lookTargetMotionSum + lookTargetStep;
        sampleTime += frameTime();
        // Velocity is averaged over at least half a second and keeps its last value in between. A
        // summed motion of 2 units over 0.5 seconds gives 4 units per second.
        if (sampleTime >= 0.5f) {
            lookTargetVelocity = lookTargetMotionSum * (1.0f / sampleTime);
            lookTargetMotionSum = Vector3d(0.0f, 0.0f, 0.0f);
            sampleTime = 0.0f;
            lookTargetSpeed = lookTargetVelocity.Length();
        }
        const float h = std::sqrt(lookTargetVelocity.x * lookTargetVelocity.x +
                                  lookTargetVelocity.z * lookTargetVelocity.z);
        // Purely vertical motion has no horizontal part to divide by and is treated as level. A
        // slope beyond 1 means steeper than 45 degrees.
        const float slope = h == 0.0f ? 0.0f : lookTargetVelocity.y / h;
        risingTime = slope > 1.0f ? risingTime + frameTime() : 0.0f;
        fallingTime = slope < -1.0f ? fallingTime + frameTime() : 0.0f;
    }

    if (targetVisible.visible) {
        lastClearView = position;
        targetHiddenFrames = 0;
    } else {
        targetHiddenFrames += 1;
    }

    if (risingTime > 0.266666f) turnBoost = std::fmin(turnBoost + 0.01f, 1.0f);
    else turnBoost = std::fmax(turnBoost - 0.01f, 0.0f);

    bool fixed = false;
    if (mode == kCamGrab) {
        // The first sign of trouble in a grab reverses the swing once. After that, 31 frames of
        // trouble are needed before the fallback position is taken.
        if (!grabResolved && (targetHiddenFrames || stuckFrames)) {
            grabResolved = 1;
            followBoost = 1.0f;
            grabSwingSpeed = -grabSwingSpeed;
        } else if (grabResolved && (targetHiddenFrames >= 31 || stuckFrames >= 31)) {
            fixed = resolveStuckCamera(nw);
        }
    }

    const int worst = stuckFrames > targetHiddenFrames ? stuckFrames : targetHiddenFrames;
    // Counts 2 to 10 become tries 1 to 9, unless the other counter is larger, since the worse of
    // the two is passed on.
    if (mode != kCamLock && ((targetHiddenFrames >= 2 && targetHiddenFrames <= 10) ||
                             (stuckFrames >= 2 && stuckFrames <= 10))) {
        if (quickResolveStuckCamera(nw, worst - 1)) {
            fixed = true;
            if (lookTargetSpeed < 1.0f) {
                holdPosition = 1;
                holdRadius = 4.0f;
                holdLookPoint = lookTargetPosition;
            }
        }
    }
    // Testing for exactly 31 runs the expensive search as a counter passes that value instead of
    // repeating it on each later frame.
    if (mode != kCamLock && (targetHiddenFrames == 31 || stuckFrames == 31)) {
        if (resolveStuckCamera(nw)) fixed = true;
    }

    if (targetHiddenFrames >= 3 || stuckFrames >= 21) {
        // Positive when the camera is above the look target, despite the name. The higher it
        // already is, the more extra height it may gain.
        const float below = position.y - lookTargetPosition.y;
        bool raise = true;
        if (below > 7.0f) {
            extraHeight = std::fmin(extraHeight + 0.5f, mode == kCamLock ? 6.0f : 14.0f);
            extraDistance = std::fmax(extraDistance - 0.5f, -5.0f);
        } else if (below > 1.8f) {
            extraHeight = std::fmin(extraHeight + 0.5f, mode == kCamLock ? 0.0f : 8.0f);
            extraDistance = std::fmax(extraDistance - 0.5f, -3.0f);
        } else if (lookTargetSpeed > 3.0f) {
            followBoost = std::fmin(followBoost + 0.75f, 0.99f);
            extraDistance = std::fmax(extraDistance - 0.05f, -3.0f);
        } else {
            raise = false;
        }
        if (raise) {
            raisePoint = position;
            raised = 1;
        }
    } else if (raised) {
        const Point4d np2 = toPoint(nw);
        // Height and distance are given back only after the camera has moved 4 units from where it
        // last needed them; easing off on the spot would return it to the same obstacle.
        if (msc_getDistance(&np2, &raisePoint) > 4.0f) {
            extraHeight = std::fmax(extraHeight - 0.1f, 0.0f);
            extraDistance = std::fmin(extraDistance + 0.1f, 0.0f);
            followBoost = std::fmax(followBoost - 0.1f, 0.0f);
            if (extraHeight == 0.0f && extraDistance == 0.0f && followBoost == 0.0f) raised = 0;
        }
    }

    if (holdPosition && msc_getDistance(&lookTargetPosition, &holdLookPoint) > holdRadius) holdPosition = 0;

    if (bufferZone) {
        const BufferZone& z = *bufferZone;
        if ((z.clearances[0] < 1.5f && z.clearances[1] < 1.5f) || (z.clearances[4] < 1.5f && z.clearances[5] < 1.5f) ||
            (z.clearances[2] < 1.0f && z.clearances[3] < 1.0f)) {
            extraDistance = std::fmax(extraDistance - 0.05f, -3.0f);
            raisePoint = position;
            raised = 1;
        }
    }
    const Obj3D* t = obj3DOf(target);
    if (t && (t->flags2 & 0x1000)) stairsHeight = std::fmin(stairsHeight + 0.03f, game_tune.getData(45));
    else stairsHeight = std::fmax(stairsHeight - 0.03f, 0.0f);
    if (mode == kCamLook || mode == kCamStory) resetProblem();

    // A remedy may pick a spot on the other side of a wall from the current position, which this
    // sweep would cancel.
    if (!fixed) {
        Point4d from = position, to = toPoint(nw);
        gameCollideResult r{};
        if (evcollis_check(kEnvCollisAny, &from, &to, 99999.0f, &r, 1)) nw = toVec(position);
    }
    previousLookTarget = lookTargetPosition;
    return true;
}

bool Camera::updateTargetVisibility() {
    if (!evcollis_getBase()) return true;
    targetVisible.visible = 1;
    Point4d to = lookTargetPosition;
    // These modes aim 2.5 above the target object's own position, because their look target can be
    // shifted away from it.
    if (mode == kCamLock || mode == kCamWall) {
        if (Obj3D* t = obj3DOf(target)) {
            const Point4d* p = t->getPosition();
            to = Point4d(p->x, p->y + 2.5f, p->z, 1.0f);
        }
    }
    if (segmentHit(position, to, 1)) targetVisible.visible = 0;
    return true;
}

bool Camera::quickResolveStuckCamera(Vector3d& nw, int tries) {
    if (mode == kCamLook || mode == kCamStory) return false;
    const Vector3d pos = toVec(position);
    // Tries moving 35 percent of the way in: from 10 units away the candidate is 6.5 away.
    Vector3d cand = pos + (toVec(lookTargetPosition) - pos) * 0.35f;
    if (!segmentHit(toPoint(cand), lookTargetPosition, 1)) {
        if (bufferZone && !roomAt(toPoint(cand))) return false;
        nw = cand;
        resetProblem();
        return true;
    }
    if (tries < 2 || !bufferZone) return false;
    // The sideways step grows with the square of the try, 0.2 at try 2 and 4.05 at try 9, with odd
    // tries going along the side axis and even ones against it.
    const float k = static_cast<float>(tries * tries) * 0.05f;
    const Vector3d right(engCamera.cameraToWorld.m[0][0], engCamera.cameraToWorld.m[0][1],
                         engCamera.cameraToWorld.m[0][2]);
    cand = (tries & 1) ? nw + right * k : nw - right * k;
    if (!roomAt(toPoint(cand)) || segmentHit(toPoint(cand), lookTargetPosition, 1)) return false;
    nw = cand;
    return true;
}

bool Camera::resolveStuckCamera(Vector3d& nw) {
    if (mode == kCamLook || mode == kCamStory) return false;
    if (mode == kCamGrab) return resolveStuckGrabCamera(nw);
    const Obj3D* t = obj3DOf(target);
    const float f = t ? t->getFacing() : 0.0f;
    const Point4d look = lookTargetPosition;
    // Distance is the outer loop, from 6.0 down to 0.5, so a far spot at a less favoured angle
    // beats a near one at the best angle. If no spot passes, nw is left unchanged.
    for (int step = 0; step < 12; step++) {
        const float d = 6.0f - 0.5f * static_cast<float>(step);
        for (float o : aTables.angleOffsets) {
            if (std::rand() & 0x80) o = -o;
            const float a = f + o;
            const Point4d p(look.x + std::sin(a) * d, look.y, look.z + std::cos(a) * d, 1.0f);
            if (segmentHit(p, look, 1)) continue;
            if (bufferZone && !roomAt(p)) continue;
            nw = toVec(p);
            resetProblem();
            if (mode != kCamLock) {
                holdPosition = 1;
                holdRadius = 4.0f;
                holdLookPoint = lookTargetPosition;
            }
            return true;
        }
    }
    return false;
}

bool Camera::findValidPosition(Vector3d& pos, const Point4d& look, float minDistance, float maxDistance,
                               float baseHeading, float maxAngle) {
    // The lower bounds keep both steps above zero, so the loops end even when the distances are
    // equal or the angle is 0.
    const float dStep = std::fmax(0.1f, (maxDistance - minDistance) / 8.0f);
    const float aStep = std::fmax(0.01f, maxAngle / 8.0f);
    if (maxAngle >= 0.0f) {
        for (float offset = 0.0f; offset <= maxAngle; offset += aStep) {
            const float headings[2] = {baseHeading - offset, baseHeading + offset};
            for (float h : headings) {
                for (float d = maxDistance; d >= minDistance; d -= dStep) {
                    const Point4d p(look.x + std::sin(h) * d, pos.y, look.z + std::cos(h) * d, 1.0f);
                    if (segmentHit(p, lookTargetPosition, 1)) continue;
                    if (bufferZone && !roomAt(p)) continue;
                    pos = toVec(p);
                    resetProblem();
                    holdPosition = 1;
                    holdRadius = 4.0f;
                    holdLookPoint = look;
                    return true;
                }
            }
        }
    }
    // On failure the request is replaced by the camera's current position, so callers may use pos
    // either way.
    pos = toVec(position);
    resetProblem();
    return false;
}

bool Camera::resolveStuckGrabCamera(Vector3d& pos) {
    pos = toVec(targetPosition);
    return true;
}

bool Camera::updateFreeCameraEnvironmentCollisions(Vector3d& pos, Vector3d& look) {
    Point4d from = position, to = toPoint(pos);
    gameCollideResult r{};
    if (!evcollis_check(kEnvCollisGround, &from, &to, 99999.0f, &r, 1)) return true;
    // Stops 0.05 short of the hit, back toward the old position, and moves the look point by the
    // same shift so that the view direction is preserved.
    Vector3d back = toVec(position) - toVec(r.point);
    back = back.Normalized() * 0.05f;
    const Vector3d corrected = toVec(r.point) + back;
    const Vector3d shift = corrected - pos;
    pos = corrected;
    targetPosition = toPoint(pos);
    look = look + shift;
    lookTargetPosition = toPoint(look);
    return true;
}

// Unlike the free camera's version, this returns true only when it corrected something, and it
// stores the look point without shifting it.
bool Camera::adjustForCameraCollisions(Vector3d* pos, Vector3d* look) {
    if (!pos) return false;
    Point4d from = position, to = toPoint(*pos);
    gameCollideResult r{};
    if (!evcollis_check(kEnvCollisGround, &from, &to, 99999.0f, &r, 1)) return false;
    const Vector3d back = (toVec(position) - toVec(r.point)).Normalized() * 0.01f;
    *pos = toVec(r.point) + back;
    targetPosition = toPoint(*pos);
    if (look) lookTargetPosition = toPoint(*look);
    return true;
}
