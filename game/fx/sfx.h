// The effect manager: the level's particle, sprite, font and weather
// services, the state of every coded effect family and their frame order;
// and the level's screen effects (faders, border).
#pragma once
#include <cstddef>

#include "collis/msc.h"
#include "mmUtils/mmRand.h"
#include "plt/types.h"
#include "sprite/fader.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tSystem/sysDisplayEnv.h"
#include "vecmath.h"

class SpriteManager;
class SpriteEd;
class ParticleManager;
class ParticleSystem;
class GenericSystem;
class FontManager;
class TextWindow;
class EngObj3D;
class EngObjBase;
class Actor;
class texQV2Image;
class texQV2Image2;
class WeatherManager;
class ArenaHud;
struct ObjHandle;
enum eWeapon : u32;
enum eLock : s32;

// What `SfxManager::load` loads: 0 a game level, 1 the boot screens and the shell.
enum eSfxLoadContext : s32 { kSfxLoadLevel = 0, kSfxLoadShell = 1 };

// ---- records of the effect families --------------------------------------------------

// One fade-out sprite (the flashes of the weapon sparks).
struct SpriteInfo {
    Point4d position;
    float width, height;
    eSpriteTextures texture;
    float startTime;  // particle clock
    float duration;
    float rate;  // fade per second, 1 / duration
    u32 active;
    u8 r, g, b, alpha;  // alpha: the start alpha
    u32 userWord;       // the drawn sprite's fourth position word (a depth bias)
    u8 currentAlpha;    // the alpha drawn last, drawn again while paused
};
static_assert(sizeof(SpriteInfo) == 64);
static_assert(offsetof(SpriteInfo, startTime) == 28 && offsetof(SpriteInfo, active) == 40 &&
              offsetof(SpriteInfo, r) == 44 && offsetof(SpriteInfo, userWord) == 48 &&
              offsetof(SpriteInfo, currentAlpha) == 52);

// A trail of fading copies of a sprite behind a moving point.
class sfxBlurSprites {
public:
    struct Entry {
        u8 r, g, b, alpha;
        Point4d position;
    };
    enum { kEntries = 32 };
    Entry entries[kEntries];  // oldest first
    u8 count;
    u8 calls;

    sfxBlurSprites() : count(0), calls(0) {}
    void InsertBlurSprite(Point4d* position, unsigned char r, unsigned char g, unsigned char b, unsigned char alpha);
    void DrawBlurSprites(Point4d* position, float width, float height, eSpriteTextures texture, unsigned char r,
                         unsigned char g, unsigned char b);
};

// What `createDust` reads at its point: the position and a tint (0..1).
struct sfxDustPoint {
    Point4d position;
    float r, g, b;
};

// The last regeneration times of a charge's four bolts.
struct sfxCharge {
    float time[4];
};

// One footprint.
struct sfxFoot {
    Point4d position;
    s32 fade;
    u32 active;
    Matrix basis;
    Vector3d normal;
};

struct sfxJetBlood {
    Vector3d offset;
    Vector3d velocity;
    float one;
    GenericSystem* system;  // null: the slot is free
    EngObj3D* engObj;
    Actor* actor;
    u32 joint;
    float startTime, duration;
};

struct sfxImpactBlood {
    GenericSystem* system;  // null: the slot is free
    u32 id;                 // 0x4500 + slot
    EngObj3D* engObj;
    Point4d jointPosition;
    u32 joint;
};

struct sfxWeaponBlood {
    GenericSystem* system;  // null: the slot is free
    u32 id;                 // 0x4600 + slot
    Actor* attacker;
    EngObj3D* engObj;  // the body that was hit
    Point4d jointPosition;
    Point4d weaponTip;
    u32 joint;
};

// One cell of a fog-cloud grid.
struct sfxFogCloud {
    ParticleSystem* system;
};

struct sfxFogSystems {
    sfxFogCloud clouds[64];
    float centre[3];
    float targetAlpha;
    float fadeIn;
    float startTime;
};

struct MorphLine {
    Vector3d lineA[32], lineB[32], base[32], step[32];
    u32 count;
    float steps;
    float phase;
    u8 forward;
    u32 active;
};

// The trail of one pick-up particle.
struct Partikle {
    Point4d points[6];
    u32 colours[6];
    u32 count;

    // Ramps the alphas from 10 at the oldest point and draws the trail.
    void drawTrails();
};

struct AfterPickUpEffect {
    u32 id;
    ParticleSystem* system;
    Partikle trails[16];
    float startTime;
    float life;
    u32 colour;
};

struct sfxMoBlurSprite {
    Point4d position;
    float width, height;
    float startTime, fadeTime;
    u8 anchor;
};

struct sfxBirdBeam {
    u32 active;
    u32 fadeIn;
    float startTime;
    Point4d position;
    float topWidth, baseWidth;
    s32 extra;
    u32 selected;
    u32 colour;
    u8 single;
};

struct sfxDistortSprite {
    Point4d position;
    float width, height;
    u8 step, mask, phase;
};

struct sfxRippleSprite {
    Point4d position;
    float width, height, alpha;
};

struct sfxMBabySprite {
    Point4d position;
    float a, b, c;
};

struct sfxFlickerSprite {
    Point4d position;
    float width, height;
    float phase;
    u32 period;
    float levels[25];
};

struct sfxGlowFlare {
    Point4d position;
    float width, height;
    u32 colours[3];
    float startTime;
    float period;
    u8 flag;
};

struct sfxGlintFlare {
    Point4d position;
    float angle;
    u32 colour;  // the top byte is the alpha
    u8 index;
};

struct sfxBowIcon {
    Point4d position;
    float duration;
    float startTime;
    u8 active;
};

// One raised undead's record of the effects.
struct sfxUnDead {
    u32 id;
    Actor* owner;
};

// ---- the effect manager ---------------------------------------------------------------

// The part of a picture a still screen shows.
enum eScreenUV : s32 {
    SCREEN_UV_TOP_LEFT,
    SCREEN_UV_TOP_CENTRE,
    SCREEN_UV_TOP_RIGHT,
    SCREEN_UV_MIDDLE_LEFT,
    SCREEN_UV_CENTRE,
    SCREEN_UV_MIDDLE_RIGHT,
    SCREEN_UV_BOTTOM_LEFT,
    SCREEN_UV_BOTTOM_CENTRE,
    SCREEN_UV_BOTTOM_RIGHT,
};

class SfxManager {
public:
    enum : u32 {
        kFootPrints = 2,
        kPlanarBlood = 48,
        kPoolBlood = 12,
        kBloodSlots = 15,
        kImpactBloodId = 0x4500,
        kWeaponBloodId = 0x4600,
        kPlanarBloodTag = 0x4321,
        kFogSystems = 4,
        kFogCloudCells = 16,
        kMorphLines = 4,
        kPickUpEffects = 6,
        kPickUpTrails = 16,  // the particles of a trailed pick-up burst, one trail each
        kMoBlurSprites = 8,
        kFadeOutSprites = 8,
        kBirdBeams = 16,
        kDistortSprites = 12,
        kRippleSprites = 4,
        kMBabySprites = 4,
        kFlickerSprites = 12,
        kGlowFlares = 16,
        kGlintFlares = 16,
        kBowIcons = 6,
        kFontInfo = 8,
        kUnDead = 20,
        kUnDeadId = 18688,
    };

    u32 paused;        // written by the game's pause
    u32 pauseApplied;  // set on the first paused frame, cleared on the first running one
    // The particle systems; also the clock of particles, sprites, text and the
    // effects' time stamps (its pause stamp is written here on pausing).
    ParticleManager* particleManager;
    SpriteManager* spriteManager;
    SpriteEd* spriteEd;        // the sprite and particle definitions
    // While the sprite or particle editor's page is open, every update
    // draws the definitions' preview (set and cleared by the editor pages).
    u8 spriteEditorShown;
    FontManager* fontManager;  // all on-screen text of the level
    WeatherManager* weatherManager;

    // Footprints: the foot of joint 9 (A) and of joint 5 (B), newest first.
    sfxFoot footPrintsA[kFootPrints];
    sfxFoot footPrintsB[kFootPrints];
    u32 footPrintCountA, footPrintCountB;
    s32 footPrintFadeStep, footPrintFadeStart;

    // Blood splats on walls and floors, and the pending source of the next ones.
    u8 planarBloodCount;
    Point4d planarBloodPosition[kPlanarBlood];
    Vector3d planarBloodNormal[kPlanarBlood];
    float planarBloodReduction[kPlanarBlood];
    float planarBloodStart[kPlanarBlood];
    float planarBloodShow[kPlanarBlood];
    float planarBloodFade[kPlanarBlood];
    u8 planarBloodAlpha[kPlanarBlood];
    Point4d planarBloodSourcePoint;
    GenericSystem* planarBloodSource;
    u32 planarBloodSourceTag;

    // Pools of blood under the dead.
    u8 poolBloodCount;
    Point4d poolBloodPosition[kPoolBlood];
    Vector3d poolBloodNormal[kPoolBlood];
    float poolBloodStart[kPoolBlood];
    float poolBloodGrow[kPoolBlood];
    float poolBloodFade[kPoolBlood];
    float poolBloodSize[kPoolBlood];
    u8 poolBloodAlpha[kPoolBlood];
    u8 poolBloodCorners[kPoolBlood][2];

    // The next death's pool: 0 none, 1 from joint 1, 2 from the joint word.
    // CreatePoolingBlood (an enemy's death) reads the request and calls createPoolBlood.
    u8 poolingBloodRequest;
    u32 poolingBloodJoint;

    // Jets from cut limbs, sprays from impacts and blood off weapons.
    u32 jetBloodCount, impactBloodCount, weaponBloodCount, weaponBloodCount2;
    sfxJetBlood jetBlood[kBloodSlots];
    sfxImpactBlood impactBlood[kBloodSlots];
    sfxWeaponBlood weaponBlood[kBloodSlots];

    // Fog banks of the level's fog objects and the level-start grid.
    u32 fogSystemCount;
    u8 fogCloudKind;
    sfxFogSystems fogSystems[kFogSystems];
    sfxFogCloud levelFogClouds[kFogCloudCells];

    texQV2Image* footPrintTexture;

    u32 envRippleActive;
    Point4d envRipplePoint;

    u32 birdEyeActive;

    u8 lockBeamRequest;
    float lockBeamHeading, lockBeamSpread;

    u32 fogCloudWord;  // a fog-cloud grid has been made

    // The exit's column.
    Point4d endOfLevelPoint;
    s32 endOfLevelActive;
    u8 endOfLevelPhase;
    float endOfLevelPhaseStart;
    // The looping sound's handle, kNoEndOfLevelSound when none (0 is a sound's own handle).
    s32 endOfLevelSound;
    static constexpr s32 kNoEndOfLevelSound = -1;

    u8 twirlSwitch;
    u32 arenaFogClouds;  // the level-start fog grid of levels 28 and 37 has been made

    MorphLine morphLines[kMorphLines];
    u32 pickUpEffectCount;
    AfterPickUpEffect pickUpEffects[kPickUpEffects];

    sfxMoBlurSprite moBlurSprites[kMoBlurSprites];
    u8 moBlurDrawn[2][kMoBlurSprites];
    u32 moBlurCount;
    u8* moBlurFlags;

    u32 subtitleOpen;
    u32 subtitleFinished;  // set by the trainers' closing conversations
    u32 subtitleClosedByTimer;

    SpriteInfo fadeOutSprites[kFadeOutSprites];

    sfxBirdBeam birdBeams[2][kBirdBeams];
    u8 birdBeamBuffer;  // the buffer this frame's requests go into
    u8 birdBeamCount[2];
    sfxBirdBeam* birdBeamBuffers[2];
    u32 pauseBirdBeamInfo[kBirdBeams][2];  // {active, selected} of the last buffer drawn

    sfxDistortSprite distortSprites[kDistortSprites];
    u32 distortCount, paNumDistortSprites;
    sfxRippleSprite rippleSprites[kRippleSprites];
    u32 rippleCount, paNumRippleSprites;
    sfxMBabySprite mbabySprites[kMBabySprites];
    u32 mbabyCount;
    sfxFlickerSprite flickerSprites[kFlickerSprites];
    u32 flickerCount;

    sfxGlowFlare glowFlares[kGlowFlares];
    u32 glowCount, pNumGlowFlares;
    sfxGlintFlare glintFlares[kGlintFlares];
    u32 glintCount;
    sfxBowIcon bowIcons[kBowIcons];

    ArenaHud* arenaHud;  // arena levels only
    u8 level20;          // set by the start of level 20

    TextWindow* subtitleWindow;
    TextEffects subtitleEffects;

    u8 fontInfo[kFontInfo][2];  // per font slot; nothing reads them

    // ---- the manager (sfx.cpp) ----
    bool init();
    bool load(eSfxLoadContext context);
    bool load(int context) { return load(static_cast<eSfxLoadContext>(context)); }
    bool post_load();
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeAllReference(ObjHandle* handle);
    void loadExtraSprites();
    void ReleaseSpriteMgrBuffers();
    // The particle clock in seconds (0 while it is not running or without a particle manager).
    float now() const;

    // ---- impacts and the lock icon (sfx_impact.cpp) ----
    bool createBlood(Point4d* pos, unsigned int, Vector3d* velocity);
    bool createSpark(Point4d* pos, unsigned int, Vector3d* direction, unsigned char kind, unsigned int userWord);
    // `point` is a position followed by a tint of three floats (red, green, blue in 0..1).
    bool createDust(Point4d* point, unsigned char surface);
    bool createSplash(Point4d* pos, unsigned char size);
    bool drawLockIcon(Point4d* pos, eLock lock, Rgba colour, int userWord);

    // ---- effect sprites, fade-outs and the per-frame lists (sfx_sprites.cpp) ----
    void DrawSprite(Point4d* pos, unsigned int texture, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char a, float width, float height, unsigned char blend);
    void drawNPerspSprite(eSpriteTextures texture, Point4d* pos, float width, float height, Rgba colour, int tag);
    void InsertGlintFlares(Point4d* pos, unsigned int colour);
    void InsertDistortSprites(Point4d* pos, float width, float height);
    void InsertMBabySprite(Point4d* pos, float a, float b, float c);
    void UpdateMBabySprites();
    void InsertBowIcons(Point4d* pos, float scale);
    void DrawFadeOutSprite(const SpriteInfo* info);
    void DrawSpriteFadeOut();
    void pauseSpriteFadeOut();
    void pauseEndSpriteFadeOut();
    void eChargeInit(sfxCharge* charge);
    bool createAttackBlockSpark(Point4d* pos, unsigned int count, Vector3d* dir, eWeapon attacker, eWeapon blocker);
    void TwirlEffectOn(unsigned char on) { twirlSwitch = on; }

    // ---- blood slots and effect textures (sfx_upkeep.cpp) ----
    void initJetBlood();
    void initImpactBlood();
    void initWeaponBlood00();
    void createPlanarBlood(Point4d* pos, Vector3d* normal, GenericSystem* system, unsigned int tag);
    void unpausePlanarBlood();
    void unpausePoolBlood();
    void destroyPlanarBlood();
    void destroyFootPrints();
    void birdBeamDestroy();

    // ---- footprints, blood splats and pools (sfx_decal.cpp) ----
    // `withTexture` false: the lists only, the texture kept (a restart).
    void initFootPrints(bool withTexture = true);
    void FootPrintTexInit();
    bool createFootPrint(unsigned int trigger);
    void ShiftFootPrints(sfxFoot* own, sfxFoot* other, unsigned int count);
    void updateFootPrints();
    void pauseFootPrints();
    void drawFootPrints(const Point4d& position, const Vector3d& normal, const Matrix& basis, unsigned char fade,
                        const float* uv, const Matrix* view, u64 tex0, unsigned char* packet);
    void initPlanarBlood();
    void PlanarBloodTexInit();
    void updatePlanarBlood();
    void pausePlanarBlood();
    void ShiftBloodList();
    void drawPlanarBlood(const Point4d& position, const Vector3d& normal, unsigned char alpha, const float* uv,
                         const Matrix* view, float sizeReduction, u64 tex0, unsigned char* packet, float);
    void createPoolBlood(Point4d* position);
    // 1: the ground found is too steep for a pool.
    u8 PoolCollisionCheck(Point4d* position, Vector3d* normal);
    void ShiftPoolBloodList();
    void updatePoolBlood();
    void pausePoolBlood();
    void drawPoolBlood(const Point4d& position, const Vector3d& normal, unsigned char alpha, const float* uv,
                       const Matrix* view, u64 tex0, unsigned char* packet, float size, float factorScale,
                       unsigned char cornerA, unsigned char cornerB);

    // ---- blood jets, impact and weapon sprays (sfx_spray.cpp) ----
    bool createJetBlood(Point4d* position, Vector3d* velocity, Vector3d* offset, EngObj3D* object, unsigned int joint,
                        float duration, Actor* actor, float width, float height);
    bool createImpactBlood(Point4d* position, Vector3d*, Vector3d* offset, EngObj3D* object, unsigned int joint);
    bool createWeaponBlood00(Point4d* position, Vector3d*, Vector3d* offset, EngObj3D* object, unsigned int joint,
                             Actor* attacker);
    void updateJetBlood();
    void updateImpactBlood();
    void updateWeaponBlood00();

    // ---- still screens and the subtitle window (sfx_screens.cpp) ----
    // A persistent screen sprite showing the picture from texel (u, v) on,
    // drawn in two frames at once; null when none could be made.
    Sprite* loadStaticScreen(const char* file, unsigned short u, unsigned short v);
    Sprite* loadStaticScreen(const char* file, eScreenUV position);
    void CreateSubtitleWindow(char* file, unsigned int language, int x0, int y0, int x1, int y1, short lineSpacing);
    void TempCloseSubtitleWindow();
    // The subtitle text box is idle: no window, or one that shows no line.
    bool subtitleBoxIdle() const;
    void SetSubtitleBackgroundRGB(unsigned int r, unsigned int g, unsigned int b);
    void SetSubtitleBackgroundAlpha(unsigned int a);
    // The last-page close and the page turn, once an update.
    void updateSubtitleTimers();

    // ---- subtitles and fonts (sfx_text.cpp) ----
    void DisplaySubtitle(unsigned int index, unsigned char mode, float speed);
    void SetSubtitleEffects(TextEffects* effects);
    void CloseSubtitleWindow();
    void initFontInfo();
    u8* GetFontInfo(signed char index);

    // ---- lock beam, ripple and bird's-eye overlay (sfx_beam.cpp) ----
    void UpdateLockBeam(float heading, float spread);
    void RenderLockBeamHeat(float heading, unsigned int index, float alpha, unsigned char paused);
    void initEnvRipple();
    void createEnvRipple();
    void updateEnvRipple(Point4d* pos);
    void DrawBirdEye();
    void renderLockBeams(unsigned char paused);

    // ---- grid sprites over the frame (sfx_distort.cpp) ----
    void InsertMoBlurSprites(Point4d* position, float width, float height, unsigned char anchor, float fadeTime);
    void UpdateMoBlurSprites();
    void UpdateDistortSprites();
    void PauseDistortSprites();
    void InsertRippleSprites(Point4d* position, float width, float height, float alpha);
    void UpdateRippleSprites();
    void PauseRippleSprites();
    void InsertFlickerSprites(Point4d* position, float width, float height, float, unsigned char);
    void UpdateFlickerSprites();
    void pauseFlickerSprites();
    void UpdateTwirlSprite(Point4d* position, float, float, float, unsigned char slot);

    // ---- fog banks and the level-start grid (sfx_fog.cpp) ----
    // The level-start grid: 4 x 4 clouds from the corner over `size` in x and z.
    void createfogclouds(float size, Point4d* corner, unsigned int texture, u8 r, u8 g, u8 b, u8 alpha,
                         unsigned int count, sfxFogCloud* grid);
    // A fog bank of a fog object (the oldest of four gives way); it fades in over `fadeIn` seconds.
    bool createFogSytem(float size, Point4d* centre, u8 r, u8 g, u8 b, u8 alpha, float fadeIn);
    void createfogLevA(float size, Point4d* centre, unsigned int id, u8 r, u8 g, u8 b, u8 alpha,
                       unsigned int particles, sfxFogCloud* cells);
    GenericSystem* createfogLevB(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                 float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a, unsigned int count);
    GenericSystem* createfogLevBB(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                  float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a, unsigned int count);
    GenericSystem* createFogCloud(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                  float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a, unsigned int count);
    void updateFogSytems(Point4d* player);
    void updatefogLevBB(Point4d* player, sfxFogSystems* fog, u8 alpha);
    void updatefogLevBBB(Point4d* player, sfxFogSystems* fog, u8 alpha);
    void initFogSystems();
    void destroyFogSystems();
    // Turns a grid about (4, 5) in the XZ plane by the angle of sine s and cosine c.
    void rotatefogclouds(sfxFogCloud* grid, float s, float c);
    void twistfogclouds(sfxFogCloud* grid);
    void rotateFogSystem(sfxFogCloud* grid, float s, float c, Vector3d centre);
    // Moves the first 4 x 2 clouds of a bank round a point (x -5 + 5 column,
    // z -5 + 2.5 row) and, while it fades in, raises its particles' alpha with
    // the time.
    void follownecroclouds(sfxFogSystems* fog, Point4d* at);
    GenericSystem* createGiantDust(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                   float lifeVariance);
    GenericSystem* createFogSystem(Point4d* at, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                   float wakeVariance, unsigned int id, u8 r, u8 g, u8 b, u8 a, unsigned int count);

    // ---- bursts: undead, pick-ups, debris and feathers (sfx_burst.cpp) ----
    void createUndeadIsh(Point4d* pos);
    int createUndeadDebris(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                           float lifeVar, Actor* actor);
    ParticleSystem* createPickUpEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                       float wakeVar, unsigned int spriteId, unsigned char r, unsigned char g,
                                       unsigned char b, unsigned char a, unsigned int count);
    // The burst of 16 particles whose paths leave coloured trails (kept in the pick-up records).
    ParticleSystem* createPickUpEffec(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                      float wakeVar, unsigned int spriteId, unsigned char r, unsigned char g,
                                      unsigned char b, unsigned char a, unsigned int id);
    void UpdatePickUpEffect();
    void pausePickUpEffect();
    int NecroGroundDebris(Point4d* pos, Vector3d* velocity, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity,
                          float life, float lifeVar);
    int BirdFeathersEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                           float lifeVar);
    int AmbientBirdFeathersEffect(Point4d* pos, Vector3d* posVar, Vector3d* velVar, Vector3d* gravity, float life,
                                  float lifeVar, EngObjBase* object, unsigned char r, unsigned char g, unsigned char b);

    // ---- glow and glint flares, bow icons (sfx_flares.cpp) ----
    void InsertGlowFlares(Point4d* position, float width, float height, unsigned int* colours, float period);
    void UpdateGlowFlares();
    void drawGlowFlare(Point4d* position, unsigned char* flag, float* startTime, float phase, float period,
                       unsigned int* colours);
    void UpdateGlintFlares();
    void drawGlintFlare(Point4d* position, unsigned int colour, float* angle, unsigned char index);
    void UpdateBowIcons();
    void DrawBowIconEffect(Point4d* position, float elapsed, float duration);
    void BowIconEffect(Point4d* position, float width, float height);

    // ---- bird beams and their sparks (sfx_birdbeam.cpp) ----
    void birdBeamInit();
    void drawBirdBeam(const sfxBirdBeam* beam);
    void drawBirdBeams(bool sparks);
    // A paused frame: the last drawn beams again, their flags kept in both buffers.
    void pauseBirdBeams();
    void birdBeam(Point4d* base, float topWidth, float baseWidth, int extra, unsigned int alpha, unsigned char* packet,
                  unsigned int colour, float scale);
    void BirdBeamSS(Vector3d position, float scale);
    void HmmBeamSS(Vector3d position, Vector3d other, float intensity);

    // ---- door and switch overlays (sfx_overlay.cpp) ----
    void DoorOverlay(Point4d* c0, Point4d* c1, Point4d* c2, Point4d* c3, Point4d* reference, float strength);
    void SwitchOverlay(Point4d* corners, Point4d* reference, float strength);

    // ---- the exit's column (sfx_endoflevel.cpp) ----
    void UpdateEndofLevelEffectQ(Point4d* endPoint);

    // The morph lines round a dropped weapon, one record per weapon slot
    // 0..3: made on its first update, redrawn every other effect frame; the
    // stop forgets the record when the weapon is no longer lying there.
    void UpdateDoriZezaWeaponEffect(Point4d* pos, u32 index);
    void StopDoriZezaWeaponEffect(u32 index);
    void InitMorphLines(Point4d* base, MorphLine* line);
    void UpdateMorphLines(MorphLine* line, unsigned char index);
    void PauseMorphLines();
    // One frame of the charge lightning round `centre` (odd effect frames only).
    void eCharge(Point4d* centre, sfxCharge* charge, unsigned char withBlur);
};

// The direction of a spark burst from a velocity: its downward part dropped,
// normalised, one tenth long.
Vector3d sfx_sparkDirection(const Vector3d& velocity);

// A blood burst from a joint of an actor, one frame in sixteen.
bool sfx_generateBloodFromJoint(Actor* actor, unsigned int joint);

// The effect textures: finds an image among the registered ones or loads it
// (black made transparent, the record in level memory) and takes a
// reference; null when it cannot be had (no file, or no GS room for its
// pixels or palette: a warning). `blackClear` false keeps black.
texQV2Image2* TexFindOrLoad(const char* path, bool blackClear = true);
// Loads (or finds) an image, takes a reference and
// builds its texture context for the GS's second context with blend
// `selector` (1 alpha blending, 2 additive). Null when `current` is set or
// the image cannot be had.
texQV2Image2* TexInit(texQV2Image2* current, const char* path, u8* context, unsigned char selector);
// Drops every reference of the image (the caller clears its pointer).
void destroyTexImage(texQV2Image2* image);
// Drops every reference of the bird's-eye image and clears its pointer.
void destroyBirdEye();

// The effect module's own generator, seeded before the program starts.
extern mmRand mm_rand;
// The fog family's tables (sfx_fog.cpp): the bank depth bias by the player's
// distance, the fade ramp of the offered fog system, the grid cells' twist
// rates; the current fog width, 0 after loading.
enum { MaxFogCloudWidth = 4, MaxFogCloudHeight = 4 };
extern u32 ZeeBeeTab[320];
extern u8 FogFadeTbl[256];
extern u8 TwistCloudTbl[MaxFogCloudHeight * MaxFogCloudWidth];
extern u32 CurrentFogWidth;
void NewFogInit(float level);
void calcTwistCloudTbl();
// One draw of the module's generator: [0, v] for v >= 0, [v, 0] below, in steps of 1/32768.
float GetRandomX(float v);
// The horizontal quad spanned by two corners (at the first one's height) as
// an untextured Gouraud strip in one colour, alpha blended when bit 0 of
// `flags` is set, sent at once on the GIF channel from the scratchpad.
// Nothing is sent while a corner lies off screen.
void drawFogLayer(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags);
// The same quad textured, the texture's (s0, t0) at the first corner and
// (s1, t1) at the second (fractions of the texture), modulated by the colour:
// drawFogLayer1 with the picture on show as a 1024 x 512 texture (its texture
// environment sent first), drawFogLayer2 in the second context with the
// texture that context was last given.
void drawFogLayer1(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags, float s0, float t0, float s1,
                   float t1);
void drawFogLayer2(Vector3d a, Vector3d b, u8 r, u8 g, u8 bl, u8 alpha, u8 flags, float s0, float t0, float s1,
                   float t1);
// The raised undead's records.
extern sfxUnDead fxUnDeadList[SfxManager::kUnDead];
// The effect textures: the bird's-eye overlay, the bird beams, the lock beam
// and the necromancer's light of level 28.
extern texQV2Image2 *pBirdEyeImage, *pBirdBeamImage, *pLockBeamImage;
extern texQV2Image2* pLightNinImage;
extern u8 NecroLight_textureContext[96];
// The tables the load fills.
extern float SinTab[256], ScaleTab0[64], ScaleTab1[64], ScaleTab2[64], ScaleTab3[64], TwistTab[80], BIscale_tab[32];
extern float twist_sin_rate[4], twist_cos_rate[4];
extern float HalfSize0, HalfSize1, HalfSize2, LockBeamAlpha, LockBeamPairAlpha, MasterMoBlurAlpha;
extern float prevTime, timeDelta, fog_angle, sinfog_angle, cosfog_angle, autoAdvanceTimer, autoAdvanceTime,
    subtitleLastPageTimer;
extern u32 SFX_frame_count, fade_frame_size;
// The overlays' pulse clock in 1/120 s.
extern float frame_cnt;
extern Point4d FollFogPnt;
extern Vector3d fx24_spread;

extern SfxManager* gSfxManager;
// The exit's column (sfx_endoflevel.cpp): the trails' heights, wave table,
// counts and times and the start state (level load and reset; `m` gets its
// exit inactive, waiting, without sound), the cylinder of 16 rings of 16
// vertices turned by 0.15 a build.
void initEndofLevelEffect(SfxManager* m = gSfxManager);
void EndofLevelEffect(float rx, float rz, float height);
// The cylinder's turn, which the morph lines' helix also starts from (and
// resets), and the band's climb.
extern float CyclAngle, Cycle;
// The two trails' heights as floats and as table indices 0..63; the mine-baby
// weapon effect advances them too.
extern float TrailSlideF, TrailSlide1F;
extern u8 SinTabAdd32, TrailSlide, TrailSlide1;
// Row of the trails' point per height: a half sine bump 0..12.
extern u8 TrailSlideTab[64];
// Particle-clock time of each trail's last point.
extern float PrevTrailTime, PrevTrailTime1;

// The counter of BirdBeamSS calls (sparks on values 0 and 1 modulo 32).
u8 sfx_birdBeamSparkCounter();
extern u8 bbss_cnt;
// The glow and glint flares' turns and size steps, kept for the program's life.
extern float zAngle, zAngle1, zAngle2, gl_Angle1;
extern u8 SSscale_inc, gl_ScaleInc;

// The screen grid: one point, its screen position in 1/16 pixel about the
// GS centre and its frame texture coordinates.
struct ScreenPnt {
    s32 X, Y;
    float S, T;
};
static_assert(sizeof(ScreenPnt) == 16);
enum : u32 { kScreenPoints = 256, kHeatQwords = 5 + 15 * 15 * 15 + 1 };
void createScreenGrid(unsigned int width, unsigned int height, unsigned int texWidthLog2, unsigned int texHeightLog2,
                      unsigned int nx, unsigned int ny, ScreenPnt* grid, ScreenPnt* drawn, float* sinTab);
void UpdateScreenGridQ(unsigned int nx, unsigned int ny);
void drawScreenBlockQ(ScreenPnt* a, ScreenPnt* b, ScreenPnt* c, ScreenPnt* d, unsigned char alpha,
                      unsigned char* packet);
void UpdateScreenGrid(unsigned int nx, unsigned int ny);
void drawScreenBlock(ScreenPnt* a, ScreenPnt* b, ScreenPnt* c, ScreenPnt* d, unsigned char alpha);
unsigned char BrightnessBalance();
unsigned char ContrastBalance();
unsigned char BrightnessContrastBalance();
extern ScreenPnt ScrPnts[kScreenPoints], ScrPnts1[kScreenPoints];
// The wave's phase, also advanced by the lightning.
extern u8 SinTabAdd;
extern u128 FS_HeatPacket[kHeatQwords];
extern float BBAL010[16], CBAL010[16], USG010[16];
extern u8 BBAL_idx, CBAL_idx, USG_idx;

// The level's screen effects (owned by the LevelManager): the fade from
// black, the brightness and contrast overlays, the letterbox border and the
// watermark of level 13. Faders and border live in level memory.
class ScreenEffects {
public:
    Fader* fader;           // the fade from black at the level start (and the exits' fades)
    Fader* brightness;      // held at the game's brightness
    Fader* contrastScale;   // the frame scaled by the contrast
    Fader* contrastOffset;  // a grey added or taken off again
    ScreenBorder* border;
    texQV2Image2* watermarkImage;
    Sprite_TexNoRot* watermark;

    // ALPHA_1 values of the faders: (A - B) * C + D with A, B, D of Cs, Cd, 0.
    enum : u64 {
        kBrightnessUp = 73,     // Cd * (1 + As)
        kBrightnessDown = 70,   // Cd * (1 - As)
        kContrastScale = 137,   // Cd * As
        kContrastLower = 72,    // Cs * As + Cd
        kContrastRaise = 66,    // Cd - Cs * As
        kWatermarkBlend = 72,
        kTestNeverFbOnly = 0x21011,  // alpha test NEVER (frame buffer only), no depth test
        kTestDefault = 0x517DB,
    };
    enum : u8 { kLockColour = 16, kLockAlpha = 32 };
    enum { kFadeInFrames = 15, kBorderHeight = 58, kWatermarkLevel = 13, kWatermarkAlpha = 48, kWatermarkZ = 0xFFFF0 };

    ScreenEffects();
    ~ScreenEffects();
    void Init();
    void Load();
    void StartLevel();
    void Update();
    void Draw();
    void EndOfFrameDraw();
    void Destroy();

private:
    void UpdateWatermark();
};

