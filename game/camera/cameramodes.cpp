// The lock, look, bow, look-at, waypoint, fixed, story, grab, death, combo,
// free and raven cameras.
#include "camera/camera.h"

// [not built yet: Camera modes] until these modes exist each leaves the
// camera where it is.
bool Camera::updateLookAtTargetCamera(bool) { return true; }
bool Camera::updateLookAtTargetCamera2(bool) { return true; }
bool Camera::updateLookAtTargetCamera3(bool) { return true; }
bool Camera::updateLookAtTargetCamera4(bool) { return true; }
bool Camera::updateBowCamera(bool) { return true; }
bool Camera::updateLockCamera(bool) { return true; }
bool Camera::updateLookCamera(bool) { return true; }
bool Camera::updateFreeCamera(bool) { return true; }
bool Camera::updateFixedCamera(bool) { return true; }
bool Camera::updateWayposCamera(bool) { return true; }
bool Camera::updateStoryCamera(bool) { return true; }
bool Camera::updateGrabCamera(bool) { return true; }
bool Camera::updateDeathCamera(bool) { return true; }
bool Camera::updateComboCamera(bool) { return true; }
bool Camera::updateSpiritFollowCamera(bool) { return true; }
void Camera::resetBowMode() {}
void Camera::exitLookMode() {}
void Camera::resetStoryMode() {}
void Camera::resetGrabMode() {}
void Camera::exitComboMode() {}
bool Camera::lockEmergencyGridComplete() const { return false; }
bool Camera::initStoryMode(int, int) { return true; }
