// The game camera and the camera manager that holds it.
#pragma once
#include "plt/types.h"
#include "tRender/tCamera.h"

class Camera {
public:
    tCamera engCamera;  // the engine camera the render environment draws with
    s32 mode;           // eCameraMode
    void* target;       // the followed object, null when none

    Camera();
    bool initInfoSubtitles();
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
