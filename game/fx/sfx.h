// The effects hub and the level's screen effects (faders, border).
#pragma once
#include "collis/msc.h"
#include "plt/types.h"
#include "sprite/fader.h"
#include "tSystem/sysDisplayEnv.h"
#include "vecmath.h"

class SpriteManager;
class SpriteEd;
class ParticleManager;
class FontManager;

class SfxManager {
public:
    u32 paused;
    u32 pauseApplied;  // set on the first paused frame, cleared on the first running one
    SpriteEd* spriteSet;  // the store that particle triggers create systems from
    SpriteEd* spriteEd;   // the sprite definition store
    SpriteManager* spriteManager;
    // The particle systems; also the clock of particles, sprites and the
    // effects' time stamps (its pause stamp is written here on pausing).
    ParticleManager* particleManager;
    FontManager* fontManager;  // all on-screen text of the level

    bool init();
    bool load(int context);
    bool post_load();
    bool reset();
    bool update();
    bool draw();
    void ReleaseSpriteMgrBuffers();
    // The fog clouds of levels 28 and 37 (the weather effects make them).
    u8 fogCloudsMade;
    u8 level20;
    Point4d endOfLevelPoint;
    void createfogclouds(float size, const Point4d* centre, unsigned count, u8 r, u8 g, u8 b, u8 a, unsigned flags);
    bool destroy();

    // [not built yet: SfxManager jet blood, lock icon, stolen-weapon effect] the
    // effects themselves; until then the calls are counted.
    u32 jetBloodStarts;
    u32 jetBloodMode;
    u32 jetBloodJoint;
    bool createJetBlood(Point4d* out, const Vector3d& dir, const Vector3d& offset, void* model, u32 joint, float size,
                        void* owner, u32 a, u32 b);
    void setJetBloodMode(u32 mode, u32 joint) {
        jetBloodMode = mode;
        jetBloodJoint = joint;
    }
    void drawLockIcon(Point4d*, int, Rgba, int) {}
    void UpdateDoriZezaWeaponEffect(Point4d*, u32) {}
    void StopDoriZezaWeaponEffect(u32) {}
};

// Faders and the letterbox border of a level (owned by the LevelManager).
class ScreenEffects {
public:
    Fader fade;         // fades to and from black (level exits, deaths, restarts)
    Fader brightness;   // held at the game's brightness
    Fader contrast[2];  // scale about mid-grey, then the grey taken off again
    ScreenBorder border;
    s32 starts;  // StartLevel calls
    s32 loads;

    // Blend modes of the brightness and contrast overlays: (A - B) * C + D.
    enum : u64 {
        kBlendAdd = 0x48,       // Cs * As + Cd
        kBlendSubtract = 0x42,  // Cd - Cs * As
        kBlendScale = 0x69,     // Cd * FIX + Cd, FIX in bits 32..39
    };
    enum { kFadeInFrames = 15, kBorderHeight = 58 };

    void Init();
    void Load();
    void StartLevel();
    void Update();
    void Draw();
    void EndOfFrameDraw();
};

extern SfxManager* gSfxManager;
