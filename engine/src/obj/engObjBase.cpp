#include "obj/engObjBase.h"

#include <cmath>

#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

// Whole turns off: a value above 2π loses them, a negative one is lifted
// into (0, 2π]; exactly 2π stays.
float intoTurn(float v) {
    // (whole turns counted in float: an angle past the int range must not overflow)
    if (v > kTwoPi) return v - kTwoPi * std::trunc(v / kTwoPi);
    if (v < 0.0f) return v - kTwoPi * (std::trunc(v / kTwoPi) - 1.0f);
    return v;
}

// Normalises a direction over four components with w = 0; the zero vector
// stays zero, as the console's clamped reciprocal gives.
Vector3d normalised(const Vector3d& v) { return v.Normalized(); }

// The shorter way round between two angles, whatever turns they carry.
float angleGap(float a, float b) {
    float d = std::fmod(std::fabs(a - b), kTwoPi);
    return d > kTwoPi - d ? kTwoPi - d : d;
}

}  // namespace

float engWrapAngle(float a) {
    a = mathNearTurn(a, kTwoPi);
    while (a < 0.0f) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    return a;
}

void EngObjBase::getSizeInfo(float*, float*, float*) { sysStatus::Error("EngObjBase::getSizeInfo called\n"); }

void EngObjBase::getColliderInfo(Point4d*, float*, float*) {
    sysStatus::Error("EngObjBase::getColliderInfo called\n");
}

void EngObjBase::setPosition(float x, float y, float z) {
    float* p = matrix.m[3];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = 1.0f;
}

void EngObjBase::translateWorld(float dx, float dy, float dz) {
    float* p = matrix.m[3];
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
}

void EngObjBase::translateRelative(float dx, float dy, float dz) {
    float* p = matrix.m[3];
    for (int i = 0; i < 3; i++) p[i] += dx * matrix.m[0][i] + dy * matrix.m[1][i] + dz * matrix.m[2][i];
}

void EngObjBase::setRotation(const xyzAngle& angles, bool followHeading) {
    if (followHeading) initialHeading += angles.y - rotation.y;
    rotation = angles;
    normalizeAngles();
}

void EngObjBase::rotate(const xyzAngle& delta) {
    rotation.x += delta.x;
    rotation.y += delta.y;
    rotation.z += delta.z;
    normalizeAngles();
    initialHeading += delta.y;
}

void EngObjBase::normalizeAngles() {
    rotation.x = engWrapAngle(rotation.x);
    rotation.y = engWrapAngle(rotation.y);
    rotation.z = engWrapAngle(rotation.z);
}

void EngObjBase::stepAngleTo(int axis, float target, float amount, bool fraction) {
    float* angle = axis == 0 ? &rotation.x : axis == 1 ? &rotation.y : &rotation.z;
    const float c = intoTurn(*angle);
    const float t = intoTurn(target);
    const float d = c < t ? t - c : kTwoPi - c + t;
    const float b = kTwoPi - d;
    float next;
    if (d < b)
        next = c + (fraction ? d * amount : std::fmin(amount, d));
    else
        next = c - (fraction ? b * amount : std::fmin(amount, b));
    xyzAngle angles = rotation;
    (axis == 0 ? angles.x : axis == 1 ? angles.y : angles.z) = intoTurn(next);
    setRotation(angles, true);
}

void EngObjBase::rotateXTo(float target, float maxStep) { stepAngleTo(0, target, maxStep, false); }
void EngObjBase::rotateYTo(float target, float maxStep) { stepAngleTo(1, target, maxStep, false); }
void EngObjBase::rotateZTo(float target, float maxStep) { stepAngleTo(2, target, maxStep, false); }
void EngObjBase::slideXTo(float target, float fraction) { stepAngleTo(0, target, fraction, true); }
void EngObjBase::slideYTo(float target, float fraction) { stepAngleTo(1, target, fraction, true); }
void EngObjBase::slideZTo(float target, float fraction) { stepAngleTo(2, target, fraction, true); }

void EngObjBase::calculateOrientation(const Vector3d& up, xyzAngle& out) const {
    const Vector3d z(matrix.m[2][0], matrix.m[2][1], matrix.m[2][2]);
    const Vector3d a = normalised(up.Cross(z));
    const Vector3d c = normalised(a.Cross(up));
    // The console's asin saturates; keep its argument where it is defined.
    const float x = std::asin(std::fmax(-1.0f, std::fmin(1.0f, c.y)));
    out.x = x;
    if (x > -kHalfPi && x < kHalfPi) {
        out.z = std::atan2(-a.y, up.y);
        out.y = std::atan2(c.x, c.z);
    } else if (x <= -kHalfPi) {
        out.y = 0.0f;
        out.z = -std::atan2(a.z, a.x);
    } else {
        out.y = 0.0f;
        out.z = std::atan2(a.z, a.x);
    }
}

bool EngObjBase::slideToOrientation(const Vector3d& up, float fraction, float tolerance) {
    xyzAngle target;
    calculateOrientation(up, target);
    slideXTo(target.x, fraction);
    slideYTo(target.y, fraction);
    slideZTo(target.z, fraction);
    // Targets may be negative while stored angles lie in [0, 2π): compare
    // the shorter way round, or a negative target would never be reached.
    return angleGap(rotation.x, target.x) < tolerance && angleGap(rotation.y, target.y) < tolerance &&
           angleGap(rotation.z, target.z) < tolerance;
}

void EngObjBase::clone(EngObjBase* other) {
    rotation = other->rotation;
    matrix = other->matrix;
    scaleVector = other->scaleVector;
    initialHeading = other->initialHeading;
    showBox = other->showBox;
    objectKind = other->objectKind;
    velocity = other->velocity;
    angularVelocity = other->angularVelocity;
    visible = other->visible;
}

// ---- blob shadow ---------------------------------------------------------------------

texQV2Image2* objShadow::pImage = nullptr;
alignas(16) u128 objShadow::textureContext[6];
bool objShadow::imageRefused = false;

void objShadow::KillImage() {
    // The last reference destroys the image in place: stop before reading it again.
    for (u16 left = pImage ? pImage->refCount : 0; left != 0; left--) pImage->UnreferenceSafe();
    pImage = nullptr;
    imageRefused = false;
}

void objShadowCreate() {}
void objShadowDestroy() { objShadow::KillImage(); }
