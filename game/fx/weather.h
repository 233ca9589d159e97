// The level's weather: a clock, a shared wind, storms of snow and of rain that
// come and go, and a switch for all of it. Owned by the effect manager.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class ParticleSystem;

struct wmSnowBlowerSystem {
    ParticleSystem* system;  // null: the slot is free
    float offTime, onTime;
    float targetRate;
    float rate;  // the rate the ramps move
    u16 particleCount;
    u8 state;  // 0 off, 1 on, 2 ramping down, 3 ramping up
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
    enum : u32 { kBlowerSingle = 1992, kBlowerWindy = 1993 };
    static constexpr float kNever = 3.4028235e38f;

    u32 flags;
    float clock;
    Vector3d wind;
    float windStrength;
    float nextWindChange;
    u32 enabled;

    // snow
    float nextDistantFlake;
    float snowIntensity, snowTarget;
    float nextSnowStorm;
    wmSnowBlowerSystem blowers[kBlowers];
    u32 activeSingleBlowers;

    // rain
    float rainIntensity, rainTarget;
    float nextRainStorm;
    s32 rainSound;
    s32 rainVolume;  // 0..1024
    s32 liveDrops;
    wmNearDrop* nearDrops;  // kNearDrops, level memory
    float nextNearDrop;
    wmLensDrop* lensDrops;  // kLensDrops, level memory
    float nextLensDrop;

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
    void UpdateRain();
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
