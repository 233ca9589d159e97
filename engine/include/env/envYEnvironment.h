// The level environment: world geometry and an optional sky, the level
// collider and object manager, the fog and its changer, the camera focal
// length and the system triggers the camera sets off.
#pragma once
#include <cstddef>
#include "env/envBase.h"
#include "env/envFogChanger.h"
#include "env/envObjectData.h"
#include "env/envTrigger.h"
#include "env/envYModel.h"
#include "env/envYState.h"
#include "plt/types.h"
#include "vecmath.h"


// The record the scene manager hands to Load.
struct envYLoadInfo {
    const char* worldFile;
    const char* skyFile;
    const char* worldObjectFile;
    const char* skyObjectFile;
    // Held by value, so the filler supplies a whole state, while the file names are bare pointers
    // that must stay valid while Load reads them.
    envYState state;
    // Gets one int and no context pointer, so a handler has to keep its own state elsewhere.
    void (*progress)(int);
};

// Message has a single int parameter, too small for a fog and a frame count together, so the pair
// needs a record.
struct envYFogRequest {
    envYFogInfo fog;
    s32 frames;
};
struct envYFocalRequest {
    f32 target;
    s32 frames;
};

enum eEnvMessage : s32 {
    ENV_MSG_RESTORE = 0,
    ENV_MSG_DRAW_GRID = 400,
    ENV_MSG_SET_FOG = 404,
    ENV_MSG_CHANGE_FOG = 405,
    ENV_MSG_GET_FOG = 406,
    ENV_MSG_GET_LIGHT0 = 407,
    ENV_MSG_LOAD_TEXTURE_SET = 408,
    ENV_MSG_LOAD_TEXTURE_SET_WAIT = 409,
    ENV_MSG_GET_TEXTURE_SET = 410,
    ENV_MSG_GET_NUM_TEXTURE_SETS = 411,
    ENV_MSG_DRAW_COLLIDE = 412,
    ENV_MSG_DRAW_NORMALS = 413,
    ENV_MSG_SET_LOD = 414,
    ENV_MSG_GET_LOD = 415,
    ENV_MSG_DRAW_INVISIBLE = 416,
    ENV_MSG_CHANGE_FOCAL = 417,
    ENV_MSG_GET_FOCAL = 418,
    ENV_MSG_GET_FOCAL_TARGET = 419,
    ENV_MSG_SET_FOCAL = 420,
    ENV_MSG_GET_SKY_LOD = 421,
    ENV_MSG_SET_SKY_LOD = 422,
    ENV_MSG_GET_WATER = 423,
    ENV_MSG_SET_WATER = 424,
    ENV_MSG_WATER_HEIGHT = 425,
    ENV_MSG_SET_STATE = 426,
    ENV_MSG_GET_STATE = 427,
    ENV_MSG_SET_TRIGGER_CALLBACK = 428,
    ENV_MSG_GET_TRIGGER_CALLBACK = 429,
    ENV_MSG_ENABLE_SKY = 430,
    ENV_MSG_RESET_OBJECTS = 431,
    ENV_MSG_TRIGGER_MOVING_OBJECT = 432,
};

// Both models are members, not pointers. On a 32-bit target the transparent buckets alone take 20
// * (4 + 72 * 8) = 11600 bytes per model, so keep the object off a small stack.
class envYEnvironment : public envBase {
public:
    enum { kUploadEntries = 64, kMaxUploadEntries = 60 };

    envYModel world;
    s32 skyLoaded;
    s32 skyEnabled;
    envYModel sky;
    envCollideBase* collide;
    envObjectManager* objectManager;
    envYFogInfo fog;
    Point4d previousCamera;
    s32 previousCameraTaken;
    s32 systemTriggers;
    envFogChanger* fogChanger;
    f32 focal, focalStart, focalTarget, focalElapsed, focalDuration;
    envTriggerCallback userTriggerCallback;
    u32 grabMemUsage;
    s32 cameraTextureLoads;
    s16 savedTextureSet;
    s16 savedSkyLayerShift;
    // Two lists of 64 quadwords, 1024 bytes each; kMaxUploadEntries leaves four of the 64 spare.
    // DMA needs its tags on 16-byte boundaries, hence the alignment.
    alignas(16) u128 uploads[2][kUploadEntries];
    s32 currentUploads;
    s32 numUploads;

    envYEnvironment();
    ~envYEnvironment() override;

    static void PreInitialize();
    // The untyped pointer must lead to an envYLoadInfo; the compiler cannot catch a wrong record.
    int Load(void* loadRecord) override;
    void Update() override;
    void Draw(tRenderEnv* renderEnv) override;
    void DrawTransparent() override;
    int Message(int id, int param) override;

    envYModel* GetWorld() { return &world; }
    // Never null, since the sky is a member; test skyLoaded to learn whether there is one.
    envYModel* GetSky() { return &sky; }
    f32 GetFocalLength() const { return focal; }
    u32 GetGrabMemUsage() const { return grabMemUsage; }
    void SetEnableCameraTextureLoads(bool on) { cameraTextureLoads = on; }
    bool GetEnableCameraTextureLoads() const { return cameraTextureLoads != 0; }
    void SetUserTriggerCallback(envTriggerCallback cb) { userTriggerCallback = cb; }
    envTriggerCallback GetUserTriggerCallback() const { return userTriggerCallback; }
    // Null without a loaded sky, even though the matrix asked for is the world's, so callers must
    // check the result.
    Matrix* GetPreviousWorldToScreen() { return skyLoaded ? world.GetPreviousWorldToScreen() : nullptr; }
    // Unlike the world's getter this does not look at skyLoaded and never returns null.
    Matrix* GetPreviousSkyWorldToScreen() { return sky.GetPreviousWorldToScreen(); }
    void DrawSkyTint() {}

    void UpdateFocalLength();
    void HandleSystemTriggers();
    // Static to fit envTriggerCallback, a plain function pointer: there is no this, so any
    // per-object state must arrive through userData.
    static bool SystemTriggerCallback(envTriggerHitInfo* hit, unsigned int userData);
    // The segment the system triggers test for a camera move: a jump of more
    // than 10 on any axis tests only the last 5 units.
    static Point4d TriggerSegmentStart(const Point4d& previous, const Point4d& current);
};
