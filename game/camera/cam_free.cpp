// The free camera's arithmetic: view angles from the engine camera's rows,
// stick dead zones, the speed button, pitch limits and focus stepping.
#include "camera/cam_free.h"

#include <cmath>

#include "collis/msc.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707964f;

// asin through the clamped arc cosine, so rounding past 1 stays defined.
float safeAsin(float v) { return kHalfPi - mathSafeAcos(v); }
}  // namespace

float freecam_stickAmount(float v, float deadZone) {
    if (v > 0.0f) return std::fmax(0.0f, v - deadZone);
    if (v < 0.0f) return std::fmin(0.0f, v + deadZone);
    return 0.0f;
}

xyzAngle freecam_viewAngles(const Matrix& m) {
    const float pitch = safeAsin(m.m[2][1]);
    float yaw = 0.0f, roll;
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
        if (pitch < kPi || pitch > kFreeCamPitchDownLimit + p) pitch -= p;
    } else {
        if (pitch > kPi || pitch < kFreeCamPitchUpLimit - p - 0.1f) pitch -= p;
    }
    pitch = msc_normalizeAngle(pitch);
    return true;
}

int freecam_nextFocus(int focus, int enemies) {
    if (focus == kFreeCamFocusNone) return kFreeCamFocusPlayer;
    if (focus + 1 < enemies) return focus + 1;
    return kFreeCamFocusNone;
}

int freecam_prevFocus(int focus, int enemies) {
    if (focus == kFreeCamFocusNone) return enemies > 0 ? enemies - 1 : kFreeCamFocusPlayer;
    if (focus == kFreeCamFocusPlayer) return kFreeCamFocusNone;
    return focus - 1;
}
