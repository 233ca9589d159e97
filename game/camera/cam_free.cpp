// The free camera's arithmetic: view angles from the engine camera's rows,
// stick dead zones, the speed button, pitch limits and focus stepping.
#include "camera/cam_free.h"

#include <cmath>

#include "collis/msc.h"
#include "camera/camera.h"
#include "camera/cam_reads.h"
#include "camera/camsupport.h"
#include "collis/collider.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "pad/pad.h"

using namespace camsupport;

namespace {
// Flies an inspection camera from pad 1 and supplies the arithmetic for it.
// Camera::updateFreeCamera reads the view angles back from the engine matrix, then applies focus,
// forward, vertical, sideways and turning input in that order to targetPosition and
// lookTargetPosition, each step starting from what the earlier ones left. With a focus actor the
// look point follows that actor and turning input becomes movement; without one, the changed
// angles rebuild the look point at the end. The small functions before it hold no camera state.
constexpr float kHalfPi = 1.5707964f;

// asin through the clamped arc cosine, so rounding past 1 stays defined.
float safeAsin(float v) { return kHalfPi - mathSafeAcos(v); }
}  // namespace

float freecam_stickAmount(float v, float deadZone) {
    // The dead zone is subtracted, not just cut off, so movement starts from zero: with a zone of
    // 0.2, a deflection of 0.3 gives 0.1.
    if (v > 0.0f) return std::fmax(0.0f, v - deadZone);
    if (v < 0.0f) return std::fmin(0.0f, v + deadZone);
    return 0.0f;
}

xyzAngle freecam_viewAngles(const Matrix& m) {
    const float pitch = safeAsin(m.m[2][1]);
    float yaw = 0.0f, roll;
    // Looking straight up or down, yaw and roll turn about the same axis and cannot be told apart.
    // Yaw is then fixed at 0 and roll carries the whole turn.
    if (pitch > -kHalfPi && pitch < kHalfPi) {
        yaw = std::atan2(m.m[2][0], m.m[2][2]);
        roll = std::atan2(-m.m[0][1], m.m[1][1]);
    } else if (pitch >= kHalfPi) {
        roll = std::atan2(m.m[0][2], m.m[0][0]);
    } else {
        roll = -std::atan2(m.m[0][2], m.m[0][0]);
    }
    return xyzAngle(msc_normalizeAngle(pitch), msc_normalizeAngle(yaw), msc_normalizeAngle(roll));
}

float freecam_nextSpeed(float speed) {
    speed += 0.2f;
    if (speed > 0.5f) speed = 0.1f;
    return speed;
}

bool freecam_pitchStep(float& pitch, float a, float frameTime) {
    if (a == 0.0f) return false;
    const float p = kFreeCamTurnRate * a * 4.0f * frameTime * 50.0f;
    if (a > 0.0f) {
        // Pitch is wrapped, so upward angles are below pi and downward ones above it; 5.0265 is 72
        // degrees short of a full turn. Adding p to the limit stops the step from passing it.
        if (pitch < kPi || pitch > kFreeCamPitchDownLimit + p) pitch -= p;
    } else {
        if (pitch > kPi || pitch < kFreeCamPitchUpLimit - p - 0.1f) pitch -= p;
    }
    pitch = msc_normalizeAngle(pitch);
    return true;
}

int freecam_nextFocus(int focus, int enemies) {
    if (focus == kFreeCamFocusNone) return kFreeCamFocusPlayer;
    // The player's value of -1 makes the following step 0, the first enemy. With two enemies the
    // cycle runs -2, -1, 0, 1 and back to -2.
    if (focus + 1 < enemies) return focus + 1;
    return kFreeCamFocusNone;
}

int freecam_prevFocus(int focus, int enemies) {
    if (focus == kFreeCamFocusNone) return enemies > 0 ? enemies - 1 : kFreeCamFocusPlayer;
    if (focus == kFreeCamFocusPlayer) return kFreeCamFocusNone;
    return focus - 1;
}

// ---- the free camera -------------------------------------------------------------------------

namespace {

Vector3d unitTo(const Point4d& from, const Point4d& to) {
    return Vector3d(to.x - from.x, to.y - from.y, to.z - from.z).Normalized();
}

Point4d add(const Point4d& p, const Vector3d& v) { return Point4d(p.x + v.x, p.y + v.y, p.z + v.z, 1.0f); }

// The sideways unit vector of the view from T to L.
Vector3d sideOf(const Point4d& t, const Point4d& l) {
    const Vector3d d = unitTo(t, l);
    return Vector3d(d.z, 0.0f, -d.x).Normalized();
}

}  // namespace

// The focus as a step index: none, the player, or an enemy of the list.
static int focusStep(const Camera& c) {
    // A null actor counts as no focus whatever index is stored, so the next press starts again at
    // the player.
    if (!c.focusActor) return kFreeCamFocusNone;
    return c.focusIndex;
}

static void setFocusStep(Camera& c, int step) {
    c.focusIndex = step;
    if (step == kFreeCamFocusNone) c.focusActor = nullptr;
    else if (step == kFreeCamFocusPlayer) c.focusActor = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    else c.focusActor = camreads::directorEnemy(step);
}

bool Camera::updateNextFocusActor() {
    setFocusStep(*this, freecam_nextFocus(focusStep(*this), camreads::directorEnemyCount()));
    return true;
}

bool Camera::updatePrevFocusActor() {
    setFocusStep(*this, freecam_prevFocus(focusStep(*this), camreads::directorEnemyCount()));
    return true;
}

bool Camera::updateFreeCamera(bool) {
    if (mode != kCamFree) {
        mode = kCamFree;
        freeCameraVerticalSpeed = 0.0f;
        stationaryHoldTime = 0.0f;
    }
    const float ft = frameTime();
    const float scale = ft * 50.0f;
    Point4d& t = targetPosition;
    Point4d& l = lookTargetPosition;
    xyzAngle view = freecam_viewAngles(engCamera.cameraToWorld);
    bool changed = false;

    const Vector3d d = unitTo(t, l);
    // Forward movement uses the speed and direction from before the buttons are read; a speed
    // press affects vertical and sideways movement in this frame.
    const float s0 = freeCameraSpeed;
    const Vector3d m = d * (s0 * scale);

    if (mscai_isButtonPressed(1, 4)) updateNextFocusActor();
    else if (mscai_isButtonPressed(1, 1)) updatePrevFocusActor();
    if (mscai_isButtonPressed(1, 256)) freeCameraSpeed = freecam_nextSpeed(freeCameraSpeed);
    const float s = freeCameraSpeed;

    Obj3D* focus = focusActor && focusActor->is3D() ? static_cast<Obj3D*>(focusActor) : nullptr;
    Point4d f(0, 0, 0, 1);
    if (focus) {
        // If the joint position is unavailable, a point 1.5 above the actor's position is used.
        if (!camreads::jointPosition(focus, 22, f)) {
            const Point4d* p = focus->getPosition();
            f = Point4d(p->x, p->y + 1.5f, p->z, 1.0f);
        }
        l = f;
    }

    const float dead = game_tune.getData(506);
    PadManager* pads = gPadManager;
    const float ly = pads ? freecam_stickAmount(pads->getLStickDy(1), dead) : 0.0f;
    const float lx = pads ? freecam_stickAmount(pads->getLStickDx(1), dead) : 0.0f;
    const float rx = pads ? freecam_stickAmount(pads->getRStickDx(1), dead) : 0.0f;
    const float ry = pads ? freecam_stickAmount(pads->getRStickDy(1), dead) : 0.0f;

    auto forward = [&](const Vector3d& step) {
        t = add(t, step);
        l = add(t, d);
    };
    if (mscai_isButtonHeld(1, 4096)) forward(m);
    if (ly > 0.0f) forward(m * ly);
    if (mscai_isButtonHeld(1, 16384)) forward(m * -1.0f);
    if (ly < 0.0f) forward(m * ly);

    float& v = freeCameraVerticalSpeed;
    // At speed 0.1 this adds 0.15 per frame up to a limit of 3 units per second.
    if (mscai_isButtonHeld(1, 8)) v = std::fmin(v + s * 0.03f * 50.0f, s * 30.0f);
    else if (mscai_isButtonHeld(1, 2)) v = std::fmax(v - s * 0.03f * 50.0f, -s * 30.0f);
    else {
        // Release decays geometrically and snaps to 0 below 0.1, so a speed of 1.0 ends in six
        // frames.
        v *= 0.65f;
        if (std::fabs(v) < 0.1f) v = 0.0f;
    }
    if (v != 0.0f) {
        t.y += v * ft;
        l = focus ? f : add(t, unitTo(t, l));
    }

    if (rx != 0.0f) {
        // Saved before the move, so that without a focus the camera slides sideways with its
        // direction unchanged.
        const Vector3d before = unitTo(t, l);
        const Vector3d e = sideOf(t, l);
        // One side of the move is scaled by the frame time, the other is not.
        t = add(t, rx > 0.0f ? e * (s * rx) : e * (s * rx * scale));
        l = focus ? f : add(t, before);
    }

    if (ry != 0.0f) {
        // The look point is pinned to the focus, so the stick raises or lowers the camera instead
        // of pitching it.
        if (focus) {
            t.y += s * ry;
            l = f;
        } else {
            changed = freecam_pitchStep(view.x, ry, ft) || changed;
        }
    }

    auto sideways = [&](float a) {
        if (focus) {
            t = add(t, sideOf(t, l) * (s * scale * a));
            l = f;
        } else {
            view.y = msc_normalizeAngle(view.y + kFreeCamTurnRate * a * 8.0f * scale);
            changed = true;
        }
    };
    if (lx != 0.0f) sideways(lx);
    if (mscai_isButtonHeld(1, 32768)) sideways(1.0f);
    if (mscai_isButtonHeld(1, 8192)) sideways(-1.0f);

    if (changed) {
        Matrix r;
        r = view;
        // Row 2 is the viewing axis, which puts the look point one unit ahead.
        l = Point4d(t.x + r.m[2][0], t.y + r.m[2][1], t.z + r.m[2][2], 1.0f);
    }

    if (game.debug.camEnvCollis) {
        Point4d from(t.x, t.y + 0.3f, t.z, 1.0f), to(t.x, t.y - 1.0f, t.z, 1.0f);
        gameCollideResult hit{};
        // Surfaces tilted 60 degrees or more from level do not count as ground, so the camera is
        // not lifted by walls.
        if (evcollis_check(kEnvCollisGround, &from, &to, 99999.0f, &hit, 1) && hit.normal[1] > 0.5f) {
            const Vector3d o(l.x - t.x, l.y - t.y, l.z - t.z);
            t.y = std::fmax(t.y + s, hit.point.y + 0.25f);
            l = add(t, o);
        }
    }
    return true;
}
