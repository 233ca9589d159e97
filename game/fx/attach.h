// A model hung on a character's joint that swings as the character moves
// (AttachedObject), and the ribbon trail behind a weapon (Flare). Both keep
// only their bookkeeping here; the effects code draws and swings them.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class EngObj3D;

class AttachedObject {
public:
    // [not built yet: AttachedObject] the model itself, its spring motion and drawing.
    char file[64];
    u32 initialised;
    u32 attached;
    Vector3d motionMin, motionMax;
    float setting4;
    EngObj3D* host;
    u32 hier, joint;
    Vector3d offset;
    u32 flag;
    float values[3];
    Vector3d motionOffset;  // the current swing
    u32 objectMask;         // bit (1 << id) per shown object of the model
    Matrix objectMatrices[8];
    u32 individualMatrices;
    u32 updates;

    void Clear();
    bool Init(const char* name);
    void SetMotionLimits(const Vector3d& lo, const Vector3d& hi) {
        motionMin = lo;
        motionMax = hi;
    }
    void SetSetting4(float v) { setting4 = v; }
    bool Attach(EngObj3D* model, u32 hierIndex, u32 jointId, const Vector3d& off, u32 f, float a, float b, float c);
    void KillMotion() { motionOffset = Vector3d(0.0f, 0.0f, 0.0f); }
    void Update() { updates++; }
    // The index of object id in the model, -1 when it has none.
    int FindObjectIndex(u16 id) const { return initialised && id < 8 ? id : -1; }
    Matrix* GetObjectMatrix(int index) { return individualMatrices && index >= 0 && index < 8 ? &objectMatrices[index] : nullptr; }
    void EnableIndividualObjectMatrices(bool on) { individualMatrices = on ? 1 : 0; }
};

class Flare {
public:
    // [not built yet: Flare] the ribbon's points and drawing.
    u32 active;
    u32 deactivating;
    u32 points;

    void Init() {
        active = 0;
        deactivating = 0;
        points = 0;
    }
    bool IsActive() const { return active != 0; }
    void Add(const Matrix*, int) { points++; }
    void Update() {
        if (deactivating) active = 0;
    }
    void StartDeactivating(int) { deactivating = 1; }
};
