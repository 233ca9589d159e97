// A model hung on a character's joint that swings as the character moves
// (AttachedObject), and the ribbon trail behind a weapon (Flare). Both keep
// only their bookkeeping here; the effects code draws and swings them.
#pragma once
#include <cstddef>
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

// A ribbon trail's settings, in the order the trail copies them.
struct FlareSettings {
    u8 r, g, b, a;
    float edgeOffset0, edgeOffset1;  // along the sampled matrix axis
    float startPinch;
    float innerAlpha;
    u16 texture;    // 0xFFFF: none
    u16 length;     // spline points drawn
    u16 divisions;  // spline points per sample interval
    u16 unused;
    float activeTimeLimit;  // 0: no limit
    float fadeOutTime;

    static void Default(FlareSettings* out) {
        *out = FlareSettings{32, 32, 64, 116, 0.0f, 1.75f, 0.0f, 0.0f, 0xFFFF, 16, 8, 0, 0.7f, 0.5f};
    }
};
static_assert(sizeof(FlareSettings) == 36 && offsetof(FlareSettings, texture) == 20 &&
              offsetof(FlareSettings, activeTimeLimit) == 28);

// The matrix axis a trail's samples span.
enum FlareAxis : s32 { kFlareAxisX = 0, kFlareAxisY = 1, kFlareAxisZ = 2 };

class Flare {
public:
    // [not built yet: Flare] the ribbon's points and drawing.
    u32 active;
    u32 deactivating;
    u32 points;       // samples added since the last Reset
    u32 drawEnabled;  // set by the owner; nothing is drawn while 0
    FlareSettings settings;

    void Init(const FlareSettings* s = nullptr) {
        if (s) settings = *s;
        else FlareSettings::Default(&settings);
        active = 0;
        deactivating = 0;
        drawEnabled = 0;
        Reset();
    }
    void Reset() { points = 0; }
    void SetActive(bool on) {
        if (on) deactivating = 0;
        active = on ? 1 : 0;
    }
    bool IsActive() const { return active != 0; }
    void Add(const Matrix*, int) {
        if (active) points++;
    }
    void Update() {
        if (deactivating) active = 0;
    }
    void StartDeactivating(int) { deactivating = 1; }
    void Draw(const Matrix*) {}
};
