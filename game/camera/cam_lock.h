// The lock-on camera's shared state: the emergency grid of probe boxes
// gathered round the look point, its candidate centres, the emergency
// movement between its cells, and the clear-path and strip tests behind them.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class envYCollide;

enum {
    kLockGridSize = 6,
    kLockGridCells = kLockGridSize * kLockGridSize,
    kLockMaxSearches = 64,
    kLockCellBlocked = 0x80,  // bit 7 of a cell's flag byte
};

// Cell spacing of the grid and the half size of the probe box of a cell.
constexpr float kLockCellSpacing = 3.5f;
constexpr float kLockBoxHalfXZ = 1.75f;
constexpr float kLockBoxHalfY = 0.5f;

enum eLockEmergencyState : u8 {
    kleMovingFromStartPoint = 0,
    kleHoldingAtCell = 1,
    kleMovingBetweenCells = 2,
};

// A grid cell: a point and, in the low byte of the fourth word, its flags.
struct LockGridCell {
    f32 x, y, z;
    u32 flags;
};
static_assert(sizeof(LockGridCell) == 16);

struct LockStatics {
    LockGridCell aEmergencyGrid[kLockGridCells];  // cell (x, z) at z * 6 + x
    Point4d aLockSearches[kLockMaxSearches];      // candidate centres, first tested first
    s32 lockNumSearches;
    Point4d lockEmergencyCenter;
    Point4d lockEmergencyCapturePoint;  // the look point the grid was gathered for
    u8 lockGatherEmergencyVolumes;
    u8 lockGatherPhase;  // 0 centre search, 1 filling the grid, 2 done
    s32 lockCurrentGridX, lockCurrentGridZ;
    s32 lockCurrentGridTries;
    u8 lockEmergencyValid;  // the grid is complete
    u8 lockEmergency;       // emergency mode is active
    u8 lockEmergencyX, lockEmergencyZ;
    u8 lockEmergencyTargetX, lockEmergencyTargetZ;
    u8 lockEmergencyState;  // eLockEmergencyState
    f32 lockEmergencyT;
    s32 lockEmergencyProblemCount;
    f32 lockEmergencyTotalTime;
    Vector3d lockEmergencyOffset;
    Point4d lockEmergencyStartPoint;
    Point4d lockEmergencyValidPoint;
};

extern LockStatics fLock;

// True when none of five parallel segments a + o -> b + o hits the level;
// true without a collision manager.
bool testClearPath(const Point4d& a, const Point4d& b);

// The number of strips in the box when at least one triangle of them touches
// it, else 0. Strips flagged for collision only, and those of fewer than 4
// vertices, are not counted.
int CountVisibleStrips(envYCollide* collide, const Point4d& min, const Point4d& max);

int lockAddSearch(const Point4d& p);
void lockRemoveSearch(int i);
void lockResetSearches();
void lockResetEmergencyVolumes(const Point4d& look);
void lockGetGridCenter(int x, int z, Point4d& out);
void lockGetGridDefaultCenter(int x, int z, Point4d& out);
bool lockAreaIsOpen(int x, int z);
// A cell other than (exX, exZ), not blocked, more than 3.5 and less than 9
// from the look point, with a clear line to it.
bool lockCellIsUsable(const Point4d& look, int x, int z, int exX, int exZ);
bool lockFindNewPoint(const Point4d& look, int x, int z, int& outX, int& outZ);
bool lockFindNonContiguousPoint(const Point4d& look, int x, int z, int& outX, int& outZ);
void lockStartEmergencyMode(const Point4d& position, const Point4d& look);
void lockEmergencySetCamPos(const Point4d& p, Point4d& out);
void lockCancelEmergencyMode();

// What one frame of the grid gathering and of the emergency movement read of
// the camera.
struct LockCameraView {
    Point4d position;
    Point4d lookTarget;    // the camera's look target position
    Point4d targetLook;    // the target's model position + (0, tgt height, 0)
    s32 stuckFrames;
    s32 hiddenFrames;
    f32 frameTime;
};

// One frame of the grid gathering.
void lock_updateEmergencyVolumes(const LockCameraView& view);
// One frame of the emergency movement; writes the camera position it chose.
void lock_updateEmergency(const LockCameraView& view, Point4d& outPosition);

// The swing of a new lock heading: pi plus the remainder of a random value
// by -pi/4, clamped to [0, 3.1316], which always comes out as 3.1316.
constexpr float kLockSwing = 3.1316f;

// The camera's lock-on fields.
struct LockFields {
    f32 lockAngle;        // wanted heading round the lock centre
    f32 lockDistance;     // smoothed camera distance
    f32 lockExtraHeight;  // while the ground is close under the camera
    f32 lockGroundHold;
    f32 lastLockStep;     // the turn of the last frame
    f32 lockChoiceTime;   // since the wanted heading was last chosen
    f32 lockZoomRate;     // -8 to 8
    Point4d lockCentre;   // smoothed centre of the locked groups
    f32 lockFollowFactor;
    f32 lockLookShift;
    f32 lockLookShiftHold;
    f32 lockTurnSpeed;
    u8 lockSettled;
    s32 lockBlockCount;   // consecutive blocked re-choices
    f32 lockTargetHeight;
    f32 lockHeight;
    u8 lockLostState;     // 0 target in view, 1 lost
    s32 lockLostFrames;
    f32 lockLostAngle;
};

// What one frame of the lock camera reads of the camera, the player and the
// level.
struct LockFrameInput {
    Point4d focus;        // the target's model position
    Point4d groupCentre;  // the player's lock centre
    bool groupActive;     // a current lock group and a living player
    s32 numGroups;        // projected lock groups with members
    f32 groupOffsets[3];  // their horizontal screen offsets, 1 at the edge
    Point4d position;     // the camera position
    Point4d lookTarget;   // the camera's look target position
    bool haveLead;        // a lead enemy with a model
    f32 leadHeading;      // heading from the lead enemy to the player
    bool dummy;           // the lead enemy is the practice dummy
    u16 blockedMask;
    s32 hiddenFrames, stuckFrames;
    f32 downClearance;    // the buffer zone's downward clearance
    bool emergencyInUse;  // the emergency point stands for the position
    Point4d emergencyPoint;
    bool gridComplete;
    f32 frameTime;
    f32 tgtHeight, eyeHeight, minDist, maxDist;  // tuning slots 3, 4, 5, 6
};

// The searches and the random source a lock frame calls out to.
struct LockHooks {
    void* context;
    int (*random)(void* context);
    f32 (*newTargetHeight)(void* context);
    f32 (*safePos)(void* context, const Point4d& centre, const Point4d& from, Point4d& out);
    f32 (*unblockedAngle)(void* context, const Point4d& centre, f32 distance, f32 heading, f32 height,
                          Point4d& out);
};

struct LockFrameOutput {
    Point4d targetPosition;
    Point4d lookTargetPosition;
    bool jump;  // place the camera at the target position at once
    f32 heading;  // the heading used this frame
};

// The lock fields as entering the lock camera sets them.
void lock_enter(LockFields& l, f32 distance, f32 targetHeight);
// One frame of the lock camera after the emergency and gathering steps.
void lock_step(LockFields& l, const LockFrameInput& in, const LockHooks& hooks, LockFrameOutput& out);

// A heading near `heading` whose point round the centre has room and a clear
// line to it; the given heading when none.
float lockChooseUnblockedAngle(const Point4d& centre, float distance, float heading, float height, Point4d& out);
