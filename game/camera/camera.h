// The game camera and the camera manager that holds it: the camera record,
// its modes and per-frame blend, shake and wobble, and the clearance probe.
#pragma once
#include "collis/collision.h"
#include "collis/msc.h"
#include "plt/types.h"
#include "tRender/tCamera.h"
#include "vecmath.h"

struct ObjHandle;
class Obj3D;
class _Obj;
struct envSurroundings;
class InfoSlideShow;

enum eCameraMode : s32 {
    kCamNone = 0,
    kCamNormal = 1,
    kCamLookAtTarget1 = 2,
    kCamLookAtTarget2 = 3,
    kCamLookAtTarget3 = 4,
    kCamLookAtTarget4 = 5,
    kCamBow = 6,
    kCamLock = 7,
    kCamLook = 8,
    kCamWall = 9,
    kCamRoof = 10,
    kCamFollow = 11,
    kCamNoMode = 12,
    kCamFree = 13,
    kCamFixed = 14,
    kCamWaypos = 15,
    kCamStory = 16,
    kCamGrab = 17,
    kCamDeath = 18,
    kCamCombo = 19,
    kCamModeCount = 20,
};

enum eCameraHint : s32 { kCamHintLadderDown = 0, kCamHintLadderUp = 1 };

// A probe of ten directions round a point: the clearance along each, and the
// nearest of them.
class BufferZone {
public:
    enum { kDirections = 10 };
    static constexpr float kNoHit = 100000.0f;

    Vector3d probes[kDirections];
    float clearances[kDirections];
    u32 hitMask;
    float nearestClearance;
    float nearestHorizontalClearance;
    u8 nextDirection;
    u8 nearestDirection;
    u8 nearestHorizontalDirection;

    BufferZone();
    ~BufferZone() {}
    void Init(float radius);
    void UpdateDirection(const Point4d& p, int i, const envSurroundings* s);
    void Update(const Point4d& p, const envSurroundings* s);
    void UpdateAllDirections(const Point4d& p, const envSurroundings* s);
    static void DirectionToVector(s8 i, Vector3d& out);
    // Room for a camera: sideways clearances at least 1.5, up and down 1.0.
    bool hasRoom() const;

private:
    void recomputeNearest();
};

class Camera;
struct CameraModeEntry {
    bool (Camera::*update)(bool cut);
    void (Camera::*exit)();
};

class Camera {
public:
    u32 flags;  // bit 0 freeze: the mode update is skipped while set
    EngCamera engCamera;  // the rendering camera; its tracked look-at pointer is set by setTrackPosition
    s32 mode;  // eCameraMode; written only by the mode functions
    Point4d lookTargetPosition;
    Point4d lookAtPoint;
    Point4d targetPosition;
    Point4d position;
    Vector3d targetDisplacement;
    Vector3d shakeAmplitude;
    Vector3d shakeDecay;
    u32 shakeOnLookAt;
    u8 index;
    float freeCameraSpeed;
    _Obj* focusActor;
    s32 focusIndex;
    ObjHandle* target;
    float savedScreenDistance;
    u32 readScreenDistance;
    Vector3d wobbleVelocity;
    Vector3d wobbleOffset;
    float wobbleAngle;
    float wobbleAngularVelocity;
    u32 wobbleActive;
    BufferZone* bufferZone;
    s32 stuckFrames;
    s32 targetHiddenFrames;
    vmSearchResult targetVisible;
    u16 blockedAxisMask;
    float lastStuckDistance;
    Point4d previousLookTarget;
    Vector3d lookTargetStep;
    Vector3d lookTargetMotionSum;
    float lookTargetSpeed;
    Vector3d lookTargetVelocity;
    float sampleTime;
    float risingTime, fallingTime;
    u32 holdPosition;
    float holdRadius;
    float extraHeight;
    float extraDistance;
    float followBoost;
    float turnBoost;
    u32 raised;
    Point4d raisePoint;
    Point4d lastClearView;
    Point4d holdLookPoint;
    float cliffRaise;
    float stationaryHoldTime;
    Point4d stationaryAnchor;
    float ladderHeightOffset;
    u8 facingCliffKind;
    u8 climbing;
    float stealthDistanceScale;
    u8 roofExitBlend;
    float roofExitTime;
    Point4d roofExitPoint;
    float hintHeading;
    float lookDistance;
    float lookYaw, lookPitch;
    float lookBlend;
    Vector3d lookStartPosition;
    u8 modeBeforeLook;
    float deathCameraHeight;
    float freeCameraVerticalSpeed;
    float lockAngle;
    float lockDistance;
    float lockExtraHeight;
    float lockGroundHold;
    float lastLockStep;
    float lockChoiceTime;
    float lockZoomRate;
    Point4d lockCentre;
    float lockFollowFactor;
    float lockLookShift;
    float lockLookShiftHold;
    float lockTurnSpeed;
    u8 lockSettled;
    s32 lockBlockCount;
    float lockTargetHeight;
    float lockHeight;
    u8 lockModeAllowed;
    float sideSwayTime, sideAngle, sideBaseAngle, sideTime;
    u8 sideIntroDone;
    u32 leaderChanged;
    _Obj* leader;
    s32 sideBlockedFrames, sideFrames;
    float sideMaximumDistance, sideExtraHeight;
    u8 lockLostState;
    s32 lockLostFrames;
    float lockLostAngle;
    s32 storyLookFromWaypoint;
    float lookFromTime;
    s32 storyLookToWaypoint;
    float lookToTime;
    u32 storyDialoguePlaying;
    InfoSlideShow* infoSlideShow;  // the story slide show, in level memory
    u8 storySkipped;
    float grabSwingAngle, grabBaseAngle, grabSwingSpeed;
    u32 grabResolved;
    s32 wallLookSide;
    Point4d wallDirection;
    Point4d wallSample;
    s32 wallStillFrames;
    float wallDistance;
    float wallLookAheadScale;
    u8 comboSlot;
    u8 comboLookValid;
    float comboPositionFactor, comboLookFactor;
    float comboTime;
    float comboSide;
    float comboBaseFacing;
    float comboAngle, comboDistance, comboHeight;
    Vector3d comboLookPoint;
    float necroTime;
    u8 necroPositionIndex, necroPhase, necroEntries;
    float necroLookFactor;
    float timeInMode;
    float stairsHeight;
    float hint0Time, hint1Time;
    float transitionTime;
    float transitionPositionFactor, transitionLookFactor;
    Point4d safeSpots[16];
    s32 safeSpotIndex;
    Point4d lastSafeSpot;
    // The mode the developer page's free camera took the view from; -1
    // while the page's free camera is off.
    s32 modeBeforeFree = -1;

    // The camera's own probe; bufferZone points here from init to destroy.
    BufferZone zone;

    static const CameraModeEntry kModes[kCamModeCount];

    Camera();
    bool init(u8 index);
    bool reset();
    bool destroy();
    bool update();
    bool setMode(int mode, bool cut);

    bool setTarget(ObjHandle* h) {
        target = h;
        return true;
    }
    bool setPosition(float x, float y, float z);
    bool lookAt(float x, float y, float z);
    bool setTargetPosition(float x, float y, float z);
    bool setLookTargetPosition(float x, float y, float z);
    bool setTargetDisplacement(float x, float y, float z);
    bool setTrackPosition(Point4d* p);
    Point4d* getPosition() { return &position; }
    Point4d* getLookTargetPosition() { return &lookTargetPosition; }
    bool cutTo(const Point4d* position, const Point4d* look);
    bool zoom(float distance, float height);
    float getLookDir() const;
    bool getNthRecentSafeSpot(int n, Point4d& out) const;
    bool addSafeSpot(const Point4d& p);
    bool hint(int which);
    bool isLockModeAllowed() const { return lockModeAllowed != 0; }
    bool allowLockMode(bool on);
    bool requestStealthMode();
    bool requestExitLookMode();
    bool resetFollowMode();
    bool resetStationaryMode(const Point4d* position, const Point4d* look, float holdTime);
    bool initStoryMode(int lookFromWaypoint, int lookToWaypoint);
    bool initInfoSubtitles();
    bool info_Subtitle(u32 dialogueId);
    bool isTargetOnLadder() const;
    bool resetProblem();

    // ---- shake and wobble ----
    bool startShake(Vector3d amplitude, float seconds, bool onLookAt);
    bool updateShake(Vector3d* position, Vector3d* lookAt);
    bool stopShake();
    bool startWobble(float strength);
    bool updateWobble(Vector3d* position, Vector3d* lookAt);
    bool stopWobble();

    // ---- follow, normal, roof and wall ----
    bool updateFollowCamera(bool cut);
    bool updateNormalCamera(bool cut);
    bool updateRoofCamera(bool cut);
    bool updateWallCamera(bool cut);
    void exitFollowMode();
    void exitWallMode();
    bool resolveLookToFollowTransition(Vector3d& position, const Point4d& look);
    bool followFromRoofGetPosition(Point4d& out);
    u8 checkFacingCliff(Obj3D* obj);

    // ---- collision and clearance ----
    bool updateEnvironmentCollisions(Vector3d& newPosition);
    bool resolveStuckCamera(Vector3d& position);
    bool quickResolveStuckCamera(Vector3d& position, int tries);
    bool findValidPosition(Vector3d& position, const Point4d& look, float minDistance, float maxDistance,
                           float baseHeading, float maxAngle);
    bool updateTargetVisibility();
    bool resolveStuckGrabCamera(Vector3d& position);
    bool updateFreeCameraEnvironmentCollisions(Vector3d& position, Vector3d& look);
    bool adjustForCameraCollisions(Vector3d* position, Vector3d* look);

    // ---- the other modes (lock, look, bow, look-at, waypoint, fixed, story,
    // grab, death, combo, free, raven) ----
    bool updateLookAtTargetCamera(bool cut);
    bool updateLookAtTargetCamera2(bool cut);
    bool updateLookAtTargetCamera3(bool cut);
    bool updateLookAtTargetCamera4(bool cut);
    bool updateBowCamera(bool cut);
    bool updateLockCamera(bool cut);
    bool updateLookCamera(bool cut);
    bool updateFreeCamera(bool cut);
    void followDebugFreeCamera();
    bool updateFixedCamera(bool cut);
    bool updateWayposCamera(bool cut);
    bool updateStoryCamera(bool cut);
    bool updateGrabCamera(bool cut);
    bool updateDeathCamera(bool cut);
    bool updateComboCamera(bool cut);
    bool updateSpiritFollowCamera(bool cut);
    void resetBowMode();
    void exitLookMode();
    void resetStoryMode();
    void resetGrabMode();
    void exitComboMode();
    // The lock camera's emergency search is running with its grid complete.
    bool lockEmergencyGridComplete() const;

    // ---- parts of the lock, story, grab, death, combo and free cameras ----
    bool updateLockCameraNew(bool cut);
    bool lockChooseNewTargetHeight();
    float getLockSafePos(const Point4d& centre, const Point4d& from, Point4d& out);
    bool updateEmergencyVolumes();
    bool updateLockCameraEmergency(Point4d& out);
    struct LockCameraView lockView() const;
    bool playStoryDialog(int waypoint);
    bool updateStoryLookFrom();
    bool updateStoryLookTo();
    bool initGrabMode();
    bool initDeathMode();
    float getBestComboDir(float direction, float distance, float height);
    bool updateNextFocusActor();
    bool updatePrevFocusActor();

private:
    // The target's object when it is a 3-D object with a model; null otherwise.
    Obj3D* target3D() const;
    // A cut: target, current and engine positions all set at once.
    void cutPlace(const Point4d& at, const Point4d& look);
};

class CameraManager {
public:
    Camera cameras[1];
    Camera* currentCamera;
    u8 cameraCount;

    CameraManager() : currentCamera(nullptr), cameraCount(0) {}
    bool init();
    bool reset();
    bool update();
    bool destroy();
    Camera* getCurrCamera() { return currentCamera; }
    Camera* getCamera() { return currentCamera; }
};

extern CameraManager* gCameraManager;
// Debug switch: the camera keeps and draws its debug points.
extern u8 gDebugStealth;

// True when the current camera frames a waypoint or follows the raven.
bool camera_checkVisibleGroup();

// The camera's debug points (kept and drawn while gDebugStealth is set).
void camera_setDebugPoint(int i, const Point4d& p, Rgba colour);
void camera_clearDebugPoints();

// A combo keyframe spot with room round it and a clear line from the point.
bool acceptablePos(const Point4d* point, float heading, float direction, float distance, float height,
                   float minClearance, int debugIndex);
