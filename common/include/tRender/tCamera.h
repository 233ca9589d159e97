// The camera of all drawing: position, target and up vector (or three stored
// axes) turned into the view, projection and clip matrices.
#pragma once
#include <cstddef>
#include "vecmath.h"

class tCamera {
public:
    float screenDistance;   // projection plane distance, pixels
    float nearClip, farClip;
    float depthAtFar, depthAtNear;  // GS depth at the far and near planes (depth grows toward the viewer)
    float centreX, centreY;         // screen centre, GS pixels
    float scaleX, scaleY;
    float guardWidth, guardHeight;  // half-size of the guard-band frustum, pixels
    Vector4d axisX, axisY, axisZ;   // the axes of Build mode 1
    float viewMargin;               // pixels added round the screen for the view frustum
    Point4d position;
    Point4d positionGoal;
    Point4d target;
    Point4d targetGoal;
    Vector4d upVector;              // mode 0: the world direction of the camera's y axis (down the screen)
    Matrix cameraToWorld;
    Matrix worldToCamera;
    Matrix cameraToScreen;
    Matrix worldToScreen;
    Matrix worldToClip;
    Matrix worldToView;

    tCamera() { Init(); }
    ~tCamera() { Free(); }

    // The defaults; axes and matrices are left as they are.
    void Init();
    // Mode 0: from position, target and upVector; any other mode: from the axes.
    void Build(int mode);
    void Glide(float t);
    void Free() {}
};
static_assert(offsetof(tCamera, axisX) % 16 == 0);
