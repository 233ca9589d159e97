// The level's weather: a clock, a shared wind, storms of snow and of rain that
// come and go, and a switch for all of it. Owned by the effect manager.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class ParticleSystem;
class Sprite;
class texQV2Image2;

struct wmSnowBlowerSystem {
    ParticleSystem* system;  // null: the slot is free
    float offTime, onTime;
    float targetRate;  // the system's emission rate when it was registered
    u16 particleCount;
    u8 state;  // 0 off, 1 on, 2 ramping down, 3 ramping up
    u32 serial;  // the system's serial when it was registered
};

struct wmDistantSnow {
    Sprite* sprite;  // null: the slot is free
    float vx, vy, vz;  // units per frame
    s32 life;          // frames
};

struct wmNearSnow {
    Sprite* sprite;  // null: the slot is free
    s32 life;        // frames
    float vx, vy, vz;
    s8 vortex;  // -1: none
};

struct alignas(16) wmVortex {
    float minX, minY, minZ;
    float maxX, maxY, maxZ;
    float cx, cy, cz;
    float radius;  // 0: inactive
    float height;
    float spin;
    float life;  // seconds
};

struct wmDriftSystem {
    ParticleSystem* system;  // null: the slot is free
    float age;               // seconds
    u32 serial;              // the system's serial when it was stored
};

struct wmBackdropLayer {
    u8* packet;  // its own 320-byte packet buffer
    float u, v;  // texture repeats
    s32 density;  // 8..15
};

struct wmNearDrop {
    Point4d position;
    Point4d velocity;  // units per frame
    u32 active;
};

struct wmLensDrop {
    u16 age;  // frames
    u8 active;
    float x, y;  // fractions of the screen
    float size;
    float life;  // seconds
};

class WeatherManager {
public:
    enum : u32 { kSnowLoaded = 1, kRainLoaded = 2 };
    enum : u32 { kLevelSnowBit = 4, kLevelRainBit = 8 };
    enum { kBlowers = 8, kNearDrops = 256, kLensDrops = 8, kRainSoundId = 357, kNoSound = -3 };
    enum { kDistantFlakes = 140, kNearFlakes = 100, kVortices = 3, kDriftSystems = 8, kSplashes = 64 };
    enum { kSnowTag = 21, kDriftSystemId = 22, kEnvSplashId = 23, kCharSplashId = 25 };
    enum { kBackdropBytes = 320, kNearRainBytes = 16448, kLensRainBytes = 7152 };
    enum : u32 { kBlowerSingle = 1992, kBlowerWindy = 1993 };
    static constexpr float kNever = 3.4028235e38f;

    u32 flags;
    float clock;
    Vector3d wind;
    float windStrength;
    float nextWindChange;
    u32 enabled;

    // snow
    wmDistantSnow* distantSnow;  // kDistantFlakes, level memory
    s32 snowTexture0, snowTexture1;  // "sprite/snow0.at" (distant), "sprite/snow1.at" (near)
    wmNearSnow* nearSnow;            // kNearFlakes
    float nextDistantFlake;
    float snowIntensity, snowTarget;
    u32 distantCheck;  // the flake tested against the view this frame
    wmVortex* vortices;  // kVortices
    float nextSnowStorm;
    wmSnowBlowerSystem blowers[kBlowers];
    u32 activeSingleBlowers;
    Point4d lastDrift;
    wmDriftSystem* drifts;  // kDriftSystems

    // rain
    float rainIntensity, rainTarget;
    float nextRainStorm;
    s32 rainSound;
    s32 rainVolume;  // 0..1024
    s32 liveDrops;
    s32 rainTexture;  // "sprite/rain0.at"
    wmBackdropLayer* backdrop;  // 2
    wmNearDrop* nearDrops;  // kNearDrops, level memory
    u8* nearRainPacket;     // kNearRainBytes
    float nextNearDrop;
    u8* lensRainPacket;     // kLensRainBytes
    wmLensDrop* lensDrops;  // kLensDrops, level memory
    float nextLensDrop;
    ParticleSystem** envSplashes;   // kSplashes
    ParticleSystem** charSplashes;  // kSplashes
    // The serial each splash slot's system had when it was stored.
    u32 envSplashSerials[kSplashes] = {};
    u32 charSplashSerials[kSplashes] = {};

    WeatherManager();
    ~WeatherManager();

    void LoadSprites();
    void LoadSnow();
    void LoadRain();
    void Reset();
    void EnableRainSnow(bool on);
    void Update();
    void Draw();
    void KillSnow();
    void SetSnowIntensity(float target);
    void SetRainIntensity(float target);
    void AddSnowBlowerSystem(ParticleSystem* system);
    void RemoveSnowBlowerSystem(ParticleSystem* system);

    void UpdateWind();
    void UpdateSnow();
    void UpdateSnowStorm();
    void UpdateSnowBlowers();
    void UpdateSnowBlower(wmSnowBlowerSystem& blower);
    void EnableSystem(wmSnowBlowerSystem& blower);
    void DisableSystem(wmSnowBlowerSystem& blower);
    // snow
    void UpdateVortices();
    void UpdateVortex(wmVortex& v);
    void UpdateSpriteInVortex(wmNearSnow& flake);
    void UpdateDistantSnow();
    void UpdateNearSnow();
    void UpdateSnowDrifts();
    void UpdateSnowDriftSystems();
    bool IsValidStartPoint(const Point4d& p);
    float ClearSnow(const Point4d& p);
    void LaunchSnowDriftSprites(const Point4d& p, float depth);
    void DrawSnow() {}

    void UpdateRain();
    void UpdateRainEnvSplashes();
    void UpdateRainCharSplashes();
    void CreateRainEnvSplash();
    void CreateRainCharSplash();
    void DrawRain();
    void DrawRainBackdrop();
    void DrawBackdrop(u8* packet, int size, u8 alpha, texQV2Image2* image, float u, float v, float across, float down,
                      int depth);
    void DrawNearRain();
    void DrawLensRain();
    void UpdateRainStorm();
    void UpdateNearRain();
    void UpdateRainSound();
    void UpdateLensRain();

    // The platform's seeded generator: 0..n.
    static s32 random(s32 n);

private:
    void StopRainSound();
    // The storm cycle of one weather kind; true when its target changed.
    void UpdateStorm(float& target, float& nextChange, bool snow);
    void ScheduleSpawns(bool snow);
};
