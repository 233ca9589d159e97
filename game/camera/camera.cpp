// The camera subsystem builds the camera modes into these classes; until
// then the camera stays where the level start puts it.
#include "camera/camera.h"

#include <cmath>

CameraManager* gCameraManager = nullptr;

Camera::Camera() : mode(0), target(nullptr), zoom(0.0f), resets(0), flags(0) {}

void Camera::setMode(int newMode, bool) { mode = newMode; }

bool Camera::resetStationaryMode(const Point4d* position, const Point4d* lookAt, float newZoom) {
    if (!position || !lookAt) return false;
    engCamera.position = engCamera.positionGoal = *position;
    engCamera.target = engCamera.targetGoal = *lookAt;
    engCamera.Build(0);
    zoom = newZoom;
    return true;
}

// Placing the camera behind its target needs the target's model, which
// comes with the object system; until then the reset is only counted.
void Camera::resetFollowMode() { resets++; }

bool Camera::initInfoSubtitles() { return false; }

float Camera::getLookDir() const {
    const float twoPi = 6.2831855f;
    float a = std::atan2(engCamera.target.x - engCamera.position.x, engCamera.target.z - engCamera.position.z);
    while (a < 0.0f) a += twoPi;
    while (a >= twoPi) a -= twoPi;
    return a;
}

void Camera::reset() { flags = 0; }
void Camera::update() {}

bool CameraManager::init() {
    count = 1;
    current = 0;
    return true;
}
bool CameraManager::reset() {
    for (int i = 0; i < count; i++) camera.reset();
    return true;
}
bool CameraManager::update() {
    if (count) camera.update();
    return true;
}
bool CameraManager::destroy() {
    count = 0;
    return true;
}
