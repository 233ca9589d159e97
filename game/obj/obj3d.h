// The 3-D game object (Obj3D): every object with a model in the world.
// Its model, collider, hit points, lighting, lock state, turning and
// look-at, targets and waypoints, velocity and parent attachment, children,
// tracked sounds and dialogue.
#pragma once
#include <cstddef>

#include "collis/collider.h"
#include "obj/obj.h"
#include "plt/types.h"
#include "vecmath.h"

class EngObjBase;
class EngModel;
class EngObj3D;
struct envTriggerHitInfo;

// The lock group the player has put on an object; 4 is none.
enum eLock : s32 { kLock0 = 0, kLock1 = 1, kLock2 = 2, kLock3 = 3, kLockNone = 4 };

// Look-at modes: what the object turns toward each frame.
enum : s32 {
    kLookAtNone = 0,
    kLookAtObj = 1,
    kLookAtPos = 2,
    kLookAtTgtPos = 3,
    kLookAtLock = 4,
    kLookAtTgtLock = 5,
    kLookAtPad1 = 6,
    kLookAtTarget = 7,
    kLookAtTgtDir = 8,
};

// Status, flags2 and flags3 bits the 3-D object reads and writes.
enum : u32 {
    kStatusNoLookAt = 0x4,
    kStatusVelocityOverride = 0x20,
    kStatusNoEnvCollision = 0x40,
    kStatusNoRootMotion = 0x80,
    kStatusNoGravity = 0x100,
    kStatusPitchToVelocity = 0x200,
    kStatusWallsIgnored = 0x1000,
    kStatusGrabbing = 0x8000,
    kStatusHeld = 0x10000,
    kStatusNoRootMotion2 = 0x40000,
    kStatusAiming = 0x200000,
    kStatusArrowNoFlight = 0x1000000,
    kStatusBottomHalf = 0x8000000,
    kStatusBottomFull = 0x40000000,

    kFlags2OnFerry = 0x80,
    kFlags2FullPush = 0x800,
    kFlags2GrabWall = 0x40000,
    kFlags2Frozen = 0x200000,
    kFlags2NoAnimate = 0x2000000,
    kFlags2Updated = 0x8000000,
    kFlags2NoGravity = 0x10000000,
    kFlags2NoEnvTest = 0x20000000,

    kFlags3Animated = 0x1,
    kFlags3NoLighting = 0x10,
    kFlags3OnGround = 0x20,
    kFlags3NoDrag = 0x400,
};

// Kinds the 3-D object treats apart.
enum : u32 {
    kObjIdPlayer = 6,
    kObjIdBow = 8,
    kObjIdCutPart = 56,
};

enum : u16 { kWayposNone = 9999 };

class Obj3D : public _Obj {
public:
    enum { kMaxChildren = 4, kMaxSounds = 4 };

    Collider collider;
    EngObjBase* model;
    ObjLife life;
    Vector3d netVelocity;
    Matrix light[2];  // light directions, light colours: the model draw's lighting
    s32 lighterSlot;
    float targetDir;
    eLock lock;
    float beamTime;
    float lockTime;
    eLock tgtLock;
    Point4d lockPoint;
    u32 childCount;
    s32 lookAtMode;
    float baseTurnSpeed;
    float turnSpeed;
    float targetDirOffset;
    ObjHandle* lookAtObjHandle;  // the object looked at in mode 1
    Point4d creationPos;         // w: the creation facing
    Point4d lookAtPosition;      // the point looked at in mode 2
    float lookAtTime;
    Point4d targetPos;
    Point4d aimPos;
    float targetDistSqr;
    float arriveDist;
    ObjHandle* target;
    ObjHandle* parent;
    ObjHandle* children[kMaxChildren];
    Vector3d velocity;
    Vector3d velocityOverride;
    Vector3d impactVelocity;
    float gravity;
    float levelObjImpactFactor;
    float shakeScale, shakeCapY, shakeCapXZ;
    float impactDamage;
    u16 hitParam;
    u32 colorHoldFrames;
    u32 attachHier, attachJoint, attachMode;
    u16 currWaypos, destWaypos;
    s32 soundHandles[kMaxSounds];
    u32 soundIds[kMaxSounds];
    u32 soundCount;
    s32 dialogId;
    u8 lightMixIndex;
    u8 drawPass;

    // ---- life ----
    bool init(const char* file);
    bool reset();
    bool destroy();
    bool update();
    bool draw();
    bool checkEnvCollision();
    bool drawShadow();
    bool getEnvLighting();
    bool updateDialog();

    // ---- the model ----
    EngObjBase* getModel() const { return model; }
    // The character of classes 7 and up; null below.
    EngObj3D* getEngObj3D() const;
    // The static model of classes 5 and 6; null above.
    EngModel* getEngModel() const;
    // The model's position; the object's own copy without a model.
    Point4d* getPosition();
    bool setPosition(float x, float y, float z);
    bool setCreationPosAndFacing(float x, float y, float z, float facing);
    bool setRotation(float p, float f, float r);
    bool rotate(float p, float f, float r);
    bool setColor(Rgba c, u32 frames);
    bool setColor(float r, float g, float b);

    // ---- sizes the collider takes ----
    float getCurrRadius();
    float getCurrHeight();
    float getCurrBottomOffset();
    float getBottomY();

    // ---- children, sounds, dialogue, references ----
    bool addChild(ObjHandle* h);
    ObjHandle* getChild(u32 i) const;
    bool removeAllChild();
    bool killAllChild();
    bool addSoundHandle(s32 handle, u32 id);
    s32 getSoundHandle(u32 i) const;
    bool stopAllSounds();
    bool dialogEnded();
    bool removeReference(ObjHandle* h);

    // ---- facing ----
    float getFacing() const;
    float getPitch() const;
    float getRoll() const;
    bool setFacing(float f);
    bool setPitch(float p);
    bool setRoll(float r);
    bool isFacing(float angle, float tol) const;
    bool isFacing(Point4d* p, float tol);

    // ---- turning and look-at ----
    bool updateTgtDir();
    bool rotateToTgtDir();
    bool lookAtObj(ObjHandle* h, float t);
    bool lookAtPos(float x, float y, float z, float t);
    bool lookAtTgtPos(float t);
    bool lookAtLock(float t);
    bool lookAtTgtLock(float t);
    bool lookAtPad1(float t);
    bool lookAtTarget(float t);
    bool lookAtTgtDir(float t);
    bool stopLookAt();

    // ---- targets and waypoints ----
    bool setTargetPos(float x, float y, float z);
    bool updateTgtPosDistSqr();
    bool atTgtPos(float xz, float y);
    bool setTgtLock(eLock l);
    bool setCurrWaypos(u16 id);
    bool setDestWaypos(u16 id);
    bool setTargetPosToWaypos(u16 id);
    bool atWaypos(u16 id, float radius, float height);
    u16 getPathNextWaypos(u16 id);
    u16 getPathStartWaypos(u16 path, u8 which);

    // ---- lock ----
    bool setLock(eLock l);
    bool drawLockIcon();

    // ---- velocity and parent attachment ----
    bool calcVelocity();
    bool checkAttachToParent();
    bool attachToParent(u32 hier, u32 joint, u32 mode);
    bool detachFromParent();

private:
    bool initLook(s32 mode, float t);
    bool wallHandling(Vector3d& d, bool overrideUsed, bool grab, bool& pushed);
    bool grabPosition();
};

// The trigger callback of Obj3D::getEnvLighting: volumes of kind 34 tint the
// objects inside them with a level mix colour.
bool obj3d_envTriggerCallback(envTriggerHitInfo* hit, u32 user);

// Moves an off-screen point into the camera's allowed rectangle, 5 units in
// front of the camera; true when it was moved.
bool mscai_clipPosToCameraVolume(Point4d* p);
// Queues the spinning marker that points to a locked object off screen.
bool mscai_drawLockMarker(Point4d* p, int lock);
EngModel* obj_getMarker();
bool obj_isMarkerInitialized();
bool obj_setMarkerInitialized(bool on);

// The signed angle from the object's facing to the angle.
float mscai_getRelFacing(ObjHandle* obj, float angle);
// The point at the distance from the object along its facing turned by the
// offset, at the object's height.
bool mscai_obj3dGetPositionRelative(Obj3D* obj, float distance, float angleOffset, Point4d* out);
// True for the objects that keep their hit points across resets.
bool mscai_obj3dCheckNoLifeReset(Obj3D* obj);
// The frame factor of steps tuned for 60 frames a second: the vertical
// blanks of the last frame when 1 or 2, else 1.0.
float obj3d_frameFactor();
// The lock marker's world matrix: facing from `from` to p, spun about that
// direction, standing half a unit below p.
bool obj_lockMarkerBasis(const Point4d& from, const Point4d& p, float facing, float spin, Matrix* out);
