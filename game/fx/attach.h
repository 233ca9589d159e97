// A model hung on a character's joint that follows it on a damped spring
// instead of rigidly (the fighting characters' backpack), and the flare
// ribbon (fx/flare.h) that the same owners carry.
#pragma once
#include <cstddef>

#include "fx/flare.h"
#include "obj/engObjBase.h"
#include "plt/types.h"
#include "vecmath.h"

class EngObj3D;
class EngModel;

// Where and how an attached object hangs, in the order Attach copies it.
struct AttachmentSettings {
    EngObj3D* owner;  // the character whose skeleton holds the joint; null detached
    s32 skeleton;     // hierarchy index within the owner
    s32 joint;        // joint id
    Vector3d offset;  // the tie point in the joint's axes
    s32 limit;        // keep within maxDistance of the tie point
    float maxDistance;
    float stiffness;
    float damping;
};
static_assert(sizeof(AttachmentSettings) == 40 && offsetof(AttachmentSettings, limit) == 24);

class AttachedObject {
public:
    static constexpr float kSpring = 59.999996f;  // the float 0x426FFFFF
    static constexpr float kStep = 0.016666668f;  // a fixed 1/60 s
    enum { kMaxObjectMatrices = 8 };

    Vector3d velocity;
    float mass;
    s32 snap;        // the next update puts the object on its tie point at rest
    s32 box;         // no model: drawn as a debug box
    Vector3d motionOffset;  // from the object to its tie point at the last update
    AttachmentSettings settings;
    Matrix matrix;  // orientation rows and position (w 1)
    Box debugBox;
    // The character lives in raw pool memory, so the model is an engine
    // model slot taken at Init and handed back at Destroy.
    EngModel* model;
    s32 modelLoaded;
    // The model instance's state the owner sets: a visible-object mask (bit
    // 1 << object id) and, when switched on, one matrix per object.
    u32 objectMask;
    s32 individualMatrices;
    Matrix objectMatrices[kMaxObjectMatrices];
    // The owner's motion limits and fourth setting, kept for the tuning menus.
    Vector3d motionMin, motionMax;
    float setting4;

    AttachedObject() : model(nullptr) { Init(); }
    ~AttachedObject() { Destroy(); }
    // Zeroes the record as it lies in raw memory (no model held).
    void Clear();
    void Init();
    bool Init(const char* file);
    void Attach(const AttachmentSettings* s);
    void Detach();
    void KillMotion();
    void Update();
    void Draw(const Matrix* lightVectors, const Matrix* lightColours);
    void Destroy();

    void SetMotionLimits(const Vector3d& lo, const Vector3d& hi) {
        motionMin = lo;
        motionMax = hi;
    }
    void SetSetting4(float v) { setting4 = v; }
    // The index of object id in the model, -1 when it has none.
    int FindObjectIndex(u16 id) const;
    Matrix* GetObjectMatrix(int index) {
        return individualMatrices && index >= 0 && index < kMaxObjectMatrices ? &objectMatrices[index] : nullptr;
    }
    void EnableIndividualObjectMatrices(bool on);
};
