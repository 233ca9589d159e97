// Foliage motion: the wind manager's one horizontal wind vector, calm
// spells and gusts in turn, and each geometry model's strip motion manager,
// five damped springs driven by that wind that move the foliage strips'
// vertices from their rest positions every frame.
#pragma once
#include "plt/types.h"

struct envYPolysetStrip;

class envWindManager {
public:
    enum { kCalm = 0, kGust = 1 };

    s32 state;
    s32 framesLeft;
    f32 wind[3];
    f32 angle;
    f32 strength;
    s32 gustLength;

    static envWindManager* pWindManager;

    envWindManager();
    ~envWindManager();
    // Starts a gust (every level load).
    void Init();
    // Once a frame, before the models.
    void Update();
    void StartIdle();
    void StartGust();
    const f32* GetWind() const { return wind; }
    f32 GetStrength() const { return strength; }
};

extern envWindManager windManager;

struct envmmStripInfo {
    envYPolysetStrip* strip;  // null: free
    u8 kind;
    f32* rest;  // x, y, z per vertex
};

struct envmmSpring {
    f32 offset[3];
    f32 velocity[3];
    f32 reach;
    f32 stiffness;
    f32 change[3];
};

class envMotionManager {
public:
    enum { kMaxStrips = 400, kSprings = 5 };

    s32 overflow;
    envmmStripInfo strips[kMaxStrips];
    envmmSpring springs[kSprings];
    f32 agitation;
    u8 geometryVersion;  // 255 until the first polyset names it

    envMotionManager();
    void Reset();
    void SetGeoVersion(int version);
    int AddStrip(envYPolysetStrip* strip);
    void FinishAddingStrips();
    void InitSpringMotion();
    void SetLeafAgitation(f32 level) { agitation = level; }
    f32 GetLeafAgitation() const { return agitation; }
    void Update();
    void UpdateSpring(envmmSpring& spring);
};
