// The game camera and the camera manager that holds it.
#pragma once
#include "plt/types.h"
#include "tRender/tCamera.h"

class Camera {
public:
    tCamera engCamera;  // the engine camera the render environment draws with
    s32 mode;           // eCameraMode
    void* target;       // the followed object, null when none

    float zoom;         // the stationary mode's field-of-view value
    s32 resets;         // follow-mode resets (the level start and the card load)
    u32 flags;          // bit 0 freeze: the mode update is skipped while set

    Camera();
    bool initInfoSubtitles();
    void setMode(int newMode, bool force);
    // A stationary camera at the position looking at the point; false when
    // either is null.
    bool resetStationaryMode(const Point4d* position, const Point4d* lookAt, float newZoom);
    void resetFollowMode();
    float getLookDir() const;
    void reset();
    void update();
};

class CameraManager {
public:
    Camera camera;  // the game camera, first member
    s32 count;      // cameras held (0 or 1)
    s32 current;

    bool init();
    bool reset();
    bool update();
    bool destroy();
    Camera* getCamera() { return count ? &camera : nullptr; }
};

extern CameraManager* gCameraManager;
