/*
 * Turns a viewpoint and a target, or three ready-made axes, into the matrices that take world
 * points to camera, screen, clip and view space. Init sets the defaults, Glide moves the position
 * and target toward their goals, and Build computes the matrices from the current values. The
 * matrices therefore stay as they were until Build runs again. Build also reads the display
 * settings, when there is a display, for the screen centre and vertical scale.
 */
#include "tRender/tCamera.h"

#include <cmath>

#include "tSystem/sysDisplayEnv.h"

void tCamera::Init() {
    screenDistance = 400.0f;
    nearClip = 0.1f;
    farClip = 65536.0f;
    depthAtFar = 1.0f;
    depthAtNear = 16000000.0f;
    centreX = 2048.0f;
    centreY = 2048.0f;
    scaleX = 1.0f;
    scaleY = 1.0f;
    guardWidth = 700.0f;
    guardHeight = 600.0f;
    viewMargin = 64.0f;
    position = Point4d(0, 0, 1, 1);
    positionGoal = Point4d(0, 0, 1, 1);
    target = Point4d(0, 0, 0, 1);
    targetGoal = Point4d(0, 0, 0, 1);
    upVector = Vector4d(0, -1, 0, 1);
}

namespace {

// The clip matrix of a frustum of the given half-size in pixels.
Matrix clipMatrix(float d, float halfWidth, float halfHeight, float n, float f) {
    // Row vectors are used, and w becomes the camera depth z. A point at the edge of the frustum
    // gets |x| = w: with d = 400 and halfWidth = 700, x = 700 at z = 400 gives 400. Depth runs
    // from -w at n to +w at f.
    Matrix c = Matrix::Identity();
    c.m[0][0] = d / halfWidth;
    c.m[1][1] = d / halfHeight;
    c.m[2][2] = (f + n) / (f - n);
    c.m[2][3] = 1.0f;
    c.m[3][2] = -2.0f * f * n / (f - n);
    c.m[3][3] = 0.0f;
    return c;
}

Vector4d normalise3(float x, float y, float z) {
    const Vector3d v = Vector3d(x, y, z).Normalized();
    return Vector4d(v.x, v.y, v.z, 0.0f);
}

}  // namespace

void tCamera::Build(int mode) {
    const sysDisplayEnv* display = sysDisplayEnv::pTheDisplayEnv;
    float k = 1.0f;
    if (display) {
        // The offsets carry 4 fraction bits: 32768 / 16 = 2048.
        centreX = static_cast<float>(display->settings.offsetX / 16);
        centreY = static_cast<float>(display->settings.offsetY / 16);
        if (display->settings.fieldFrame == 1) {
            scaleY = 0.5f;
            k = 1.0f;
        } else {
            scaleY = static_cast<float>(display->settings.height) / 448.0f;
            // Undoes the vertical scale for the guard band. A height of 224 gives scaleY = 0.5 and
            // k = 2, so the half-height of 600 stays 600 after scaling.
            k = 1.0f / scaleY;
        }
    }

    Vector4d X, Y, Z;
    if (mode == 0) {
        const float dx = target.x - position.x, dy = target.y - position.y, dz = target.z - position.z,
                    dw = target.w - position.w;
        const float r = mathSafeRecip(std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw));
        Z = Vector4d(dx * r, dy * r, dz * r, dw * r);
        const Vector3d up(upVector.x, upVector.y, upVector.z);
        // The up vector must not be parallel to the line of sight, or this product is zero and
        // leaves no side axis.
        const Vector3d x = up.Cross(Vector3d(Z.x, Z.y, Z.z));
        X = normalise3(x.x, x.y, x.z);
        const Vector3d y = Vector3d(Z.x, Z.y, Z.z).Cross(Vector3d(X.x, X.y, X.z));
        Y = normalise3(y.x, y.y, y.z);
    } else {
        X = axisX;
        Y = axisY;
        Z = axisZ;
    }

    cameraToWorld.m[0][0] = X.x; cameraToWorld.m[0][1] = X.y; cameraToWorld.m[0][2] = X.z; cameraToWorld.m[0][3] = 0;
    cameraToWorld.m[1][0] = Y.x; cameraToWorld.m[1][1] = Y.y; cameraToWorld.m[1][2] = Y.z; cameraToWorld.m[1][3] = 0;
    cameraToWorld.m[2][0] = Z.x; cameraToWorld.m[2][1] = Z.y; cameraToWorld.m[2][2] = Z.z; cameraToWorld.m[2][3] = 0;
    cameraToWorld.m[3][0] = position.x; cameraToWorld.m[3][1] = position.y; cameraToWorld.m[3][2] = position.z;
    cameraToWorld.m[3][3] = 1;
    worldToCamera = Inverse(cameraToWorld);

    const float d = screenDistance, n = nearClip, f = farClip;
    Matrix P = Matrix::Identity();
    P.m[0][0] = d;
    P.m[1][1] = d;
    P.m[2][2] = 0;
    P.m[2][3] = 1;
    P.m[3][2] = 1;
    P.m[3][3] = 0;
    Matrix S = Matrix::Identity();
    S.m[0][0] = scaleX;
    S.m[1][1] = scaleY;
    // After the division by w the depth is m[2][2] / z + m[3][2], which gives depthAtNear at the
    // near plane and depthAtFar at the far one. Nearer points thus get larger values under the
    // defaults.
    S.m[2][2] = f * n * (depthAtNear - depthAtFar) / (f - n);
    S.m[3][0] = centreX;
    S.m[3][1] = centreY;
    S.m[3][2] = (depthAtFar * f - depthAtNear * n) / (f - n);
    cameraToScreen = P * S;
    worldToScreen = worldToCamera * cameraToScreen;
    worldToClip = worldToCamera * clipMatrix(d, guardWidth, guardHeight * k, n, f);

    if (display) {
        const float halfW = static_cast<float>(display->settings.width) / 2.0f + viewMargin;
        const float h = static_cast<float>(display->settings.height);
        // In field mode the height already counts as half the picture: 224 + 64 gives the same 288
        // as 448 / 2 + 64.
        const float halfH = (display->settings.fieldFrame == 1 ? h : h / 2.0f) + viewMargin;
        worldToView = worldToCamera * clipMatrix(d, halfW, halfH, n, f);
    } else {
        // Without a display there is no picture size, so this matrix carries no projection.
        worldToView = worldToCamera;
    }
}

void tCamera::Glide(float t) {
    // Covers the fraction t of what is left: with t = 0.5, a way from 0 to 10 goes to 5, then 7.5.
    // A t of 1 arrives at once.
    position.x += (positionGoal.x - position.x) * t;
    position.y += (positionGoal.y - position.y) * t;
    position.z += (positionGoal.z - position.z) * t;
    target.x += (targetGoal.x - target.x) * t;
    target.y += (targetGoal.y - target.y) * t;
    target.z += (targetGoal.z - target.z) * t;
}
