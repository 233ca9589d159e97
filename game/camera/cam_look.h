// The look, bow, look-at and boss-arena cameras: their fixed tables and the
// view frame built from a pair of look angles.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

// The boss arena camera's places, by position index.
constexpr Point4d aCameraPositions[3] = {
    Point4d(0.1966f, 11.0885f, -22.8697f, 1.0f),
    Point4d(2.526f, 5.721f, -18.455f, 1.0f),
    Point4d(2.367f, 9.333f, -0.636f, 1.0f),
};
constexpr Point4d aLookPositions[3] = {
    Point4d(0.1512f, 11.17f, -23.865f, 1.0f),
    Point4d(0.0f, 0.0f, 0.0f, 1.0f),
    Point4d(2.349f, 8.98f, -1.571f, 1.0f),
};

// The axes of the rotation built from pitch p (about x) and yaw y (about y).
struct LookFrame {
    Vector3d side, up, forward;
};
LookFrame look_frame(float pitch, float yaw);

// The bow camera's shoulder offset, taken in the aim frame.
Vector3d look_bowDisplacement(const LookFrame& f);

// The look camera's distance after this frame's wall test: false when a
// nearer wall holds the camera (the distance stays and the angles go back).
bool look_stepDistance(bool entering, float wallDistance, float& lookDistance);
