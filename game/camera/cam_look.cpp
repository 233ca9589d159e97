// The look and bow cameras' frame and distance arithmetic.
#include "camera/cam_look.h"

#include <cmath>

LookFrame look_frame(float p, float y) {
    Matrix r;
    r = xyzAngle(p, y, 0.0f);
    LookFrame f;
    f.side = Vector3d(r.m[0][0], r.m[0][1], r.m[0][2]);
    f.up = Vector3d(r.m[1][0], r.m[1][1], r.m[1][2]);
    f.forward = Vector3d(r.m[2][0], r.m[2][1], r.m[2][2]);
    return f;
}

Vector3d look_bowDisplacement(const LookFrame& f) { return f.side * -0.22f + f.up * 0.1f + f.forward * 0.1f; }

bool look_stepDistance(bool entering, float wallDistance, float& lookDistance) {
    if (!entering && wallDistance < lookDistance - 0.5f) return false;
    lookDistance = std::fmin(lookDistance + 0.5f, wallDistance);
    return true;
}
