// The level's weather: its clock, the wind, the storm cycles of snow and
// rain, the snow blowers placed in the level, and the rain's falling drops,
// lens drops and sound.
#include "fx/weather.h"

#include <cmath>
#include <cstring>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "plt/kernel.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

float limit(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Level memory the weather cannot do without: a null stops the game, naming the size.
void* holdOrStop(size_t size, size_t align) {
    void* at = memGetGrabAndHold(size, align);
    if (!at) sysStatus::Error("WeatherManager-out of level memory for %u bytes.\n", static_cast<unsigned>(size));
    return at;
}

const tCamera* weatherCamera() { return gRenderEnv ? gRenderEnv->camera : nullptr; }

// The camera's heading: atan2(forward.x, forward.z).
float heading(const tCamera& c) { return std::atan2(c.cameraToWorld.m[2][0], c.cameraToWorld.m[2][2]); }

float tableCos(float a) {
    int i = static_cast<int>(a * 512.0f / kTwoPi);
    if (i < 0) i = -i;
    return std::cos(static_cast<float>(i % 512) * kTwoPi / 512.0f);
}
float tableSine(float a) { return tableCos(a - kPi * 0.5f); }

}  // namespace

s32 WeatherManager::random(s32 n) { return pltRand() % (n + 1); }

WeatherManager::WeatherManager() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    enabled = 1;
    rainSound = kNoSound;
}

WeatherManager::~WeatherManager() { StopRainSound(); }

void WeatherManager::StopRainSound() {
    if (rainSound != kNoSound && gSoundManager) gSoundManager->stopSound(rainSound, kRainSoundId);
    rainSound = kNoSound;
}

void WeatherManager::LoadSprites() {
    const LevelInfo* info = gLevelManager ? gLevelManager->getInfo() : nullptr;
    if (!info) return;
    if (info->flags & kLevelSnowBit) {
        LoadSnow();
        SetSnowIntensity(0.0f);
    }
    if (info->flags & kLevelRainBit) {
        LoadRain();
        SetRainIntensity(100.0f);
    }
}

void WeatherManager::LoadSnow() {
    for (wmSnowBlowerSystem& b : blowers) b = wmSnowBlowerSystem{};
    SfxManager* sfx = gSfxManager;
    if (sfx && sfx->spriteEd) {
        sfx->spriteEd->load("sprite/snow.spf");
        sfx->spriteEd->ParseLoadedData();
    }
    // [not built yet: the snow flakes, vortices and drifts] distant and near flakes with textures
    // "sprite/snow0.at" and "sprite/snow1.at", the vortices and the drifts of tag-21 ground.
    flags |= kSnowLoaded;
}

void WeatherManager::LoadRain() {
    nearDrops = static_cast<wmNearDrop*>(holdOrStop(sizeof(wmNearDrop) * kNearDrops, 16));
    lensDrops = static_cast<wmLensDrop*>(holdOrStop(sizeof(wmLensDrop) * kLensDrops, 16));
    if (!nearDrops || !lensDrops) return;
    std::memset(static_cast<void*>(nearDrops), 0, sizeof(wmNearDrop) * kNearDrops);
    std::memset(static_cast<void*>(lensDrops), 0, sizeof(wmLensDrop) * kLensDrops);
    SfxManager* sfx = gSfxManager;
    if (sfx && sfx->spriteEd) {
        sfx->spriteEd->load("sprite/rain.spf");
        sfx->spriteEd->ParseLoadedData();
    }
    // [not built yet: the rain's backdrop, splashes and packets] the backdrop layers with texture
    // "sprite/rain0.at", the ground and character splashes (systems 23 and 25) and DrawRain.
    flags |= kRainLoaded;
}

void WeatherManager::Reset() {
    clock = 0.0f;
    wind = Vector3d(0.0f, 0.0f, 0.0f);
    windStrength = nextWindChange = 0.0f;
    snowIntensity = snowTarget = rainIntensity = rainTarget = 0.0f;
    nextDistantFlake = nextNearDrop = nextLensDrop = 0.0f;
    activeSingleBlowers = 0;
    nextSnowStorm = nextRainStorm = 0.0f;
    enabled = 1;
    StopRainSound();
    rainVolume = 0;
    liveDrops = 0;
    KillSnow();
}

void WeatherManager::EnableRainSnow(bool on) {
    if (!on && enabled) {
        rainIntensity = rainTarget = 0.0f;
        snowIntensity = snowTarget = 0.0f;
        nextDistantFlake = nextNearDrop = nextLensDrop = kNever;
        KillSnow();
    }
    enabled = on ? 1 : 0;
}

void WeatherManager::KillSnow() {
    SfxManager* sfx = gSfxManager;
    if (!sfx || !sfx->spriteManager) return;
    // [not built yet: the snow flakes, vortices and drifts] every flake's sprite is killed here.
}

void WeatherManager::ScheduleSpawns(bool snow) {
    const float target = snow ? snowTarget : rainTarget;
    const float current = snow ? snowIntensity : rainIntensity;
    float at = kNever;
    if (target > 0.0f) {
        const float d = current > 100.0f ? 0.0f : limit((100.0f - current) * 0.1f, 0.0f, 10.0f);
        at = clock + d;
    }
    if (snow) {
        nextDistantFlake = at;
    } else {
        nextNearDrop = at;
        nextLensDrop = at;
    }
}

void WeatherManager::SetSnowIntensity(float target) {
    snowTarget = target;
    ScheduleSpawns(true);
}

void WeatherManager::SetRainIntensity(float target) {
    rainTarget = target;
    ScheduleSpawns(false);
}

void WeatherManager::Update() {
    clock += game.frameTime;
    UpdateWind();
    if (flags & kSnowLoaded) {
        UpdateSnow();
        // [not built yet: the snow flakes, vortices and drifts] UpdateVortices.
        UpdateSnowBlowers();
    }
    if (flags & kRainLoaded) UpdateRain();
}

void WeatherManager::Draw() {
    // Snow flakes are sprites the sprite manager draws.
    // [not built yet: the rain's backdrop, splashes and packets] DrawRain while rain is loaded.
}

void WeatherManager::UpdateWind() {
    const float strongest = snowIntensity > rainIntensity ? snowIntensity : rainIntensity;
    if (nextWindChange < clock) {
        const s32 r = random(255);
        windStrength += static_cast<float>(r - 135) * 0.000005f + strongest * 0.00004f / 100.0f;
        windStrength = limit(windStrength, 0.0f, 0.1f);
        nextWindChange = clock + 0.01f;
    }
    const float f = 0.05f * strongest;
    wind = Vector3d(windStrength * f, -0.5f * windStrength * f, windStrength * f);
}

void WeatherManager::UpdateStorm(float& target, float& nextChange, bool snow) {
    if (clock >= nextChange && enabled) {
        if (target > 50.0f) {
            target = 0.0f;
            nextChange = clock + 5.0f + static_cast<float>(random(31)) * 0.25f;
        } else {
            target = 100.0f;
            nextChange = clock + 25.0f + static_cast<float>(random(255)) * 0.25f;
        }
        ScheduleSpawns(snow);
    } else if (gObjManager && gObjManager->slowFrames >= 9) {
        target = 0.0f;
        nextChange = clock + 4.0f;
        ScheduleSpawns(snow);
    }
}

void WeatherManager::UpdateSnowStorm() { UpdateStorm(snowTarget, nextSnowStorm, true); }
void WeatherManager::UpdateRainStorm() { UpdateStorm(rainTarget, nextRainStorm, false); }

void WeatherManager::UpdateSnow() {
    UpdateSnowStorm();
    // [not built yet: the snow flakes, vortices and drifts] UpdateSnowDrifts, UpdateDistantSnow and
    // UpdateNearSnow.
    snowIntensity += (snowTarget - snowIntensity) * 0.0025f;
}

// ---- snow blowers ----------------------------------------------------------------------

void WeatherManager::AddSnowBlowerSystem(ParticleSystem* system) {
    if (!system) return;
    if (system->type != PART_SYS_GENERIC) {
        sysStatus::Error("WeatherManager::AddSnowBlowerSystem-must be PART_SYS_GENERIC.\n");
        return;
    }
    for (wmSnowBlowerSystem& b : blowers) {
        if (b.system == system) {
            sysStatus::Error("WeatherManager::AddSnowBlowerSystem-called twice for same system.\n");
            return;
        }
        if (b.system) continue;
        b = wmSnowBlowerSystem{};
        b.system = system;
        b.particleCount = system->numParticles;
        b.targetRate = static_cast<float>(system->numParticles);
        DisableSystem(b);
        return;
    }
    // All eight in use: the system is ignored.
}

void WeatherManager::RemoveSnowBlowerSystem(ParticleSystem* system) {
    if (!system) return;
    if (system->type != PART_SYS_GENERIC) {
        sysStatus::Error("WeatherManager::RemoveSnowBlowerSystem-must be PART_SYS_GENERIC.\n");
        return;
    }
    for (wmSnowBlowerSystem& b : blowers)
        if (b.system == system) b = wmSnowBlowerSystem{};
}

void WeatherManager::DisableSystem(wmSnowBlowerSystem& blower) {
    if (!blower.system || blower.system->type != PART_SYS_GENERIC) return;
    GenericSystem* g = static_cast<GenericSystem*>(blower.system);
    blower.rate = 0.0f;
    for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++) {
        GenericParticle* p = g->particles[i];
        if (!p || !p->sprite) continue;
        for (SprColour& c : p->sprite->colour) c = SprColour{128, 128, 128, 0};
        p->sprite->pass = 1;
    }
    g->systemFlags &= ~u32{PSF_ACTIVE};
}

void WeatherManager::EnableSystem(wmSnowBlowerSystem& blower) {
    if (!blower.system || blower.system->type != PART_SYS_GENERIC) return;
    GenericSystem* g = static_cast<GenericSystem*>(blower.system);
    for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++) {
        GenericParticle* p = g->particles[i];
        if (!p || !p->sprite) continue;
        p->sprite->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN);
        g->wakeTimeVariance = 0.5f;
        g->SetupParticle(p, 0.0f);
    }
    g->systemFlags |= PSF_ACTIVE;
}

void WeatherManager::UpdateSnowBlowers() {
    activeSingleBlowers = 0;
    for (const wmSnowBlowerSystem& b : blowers)
        if (b.system && b.system->id == kBlowerSingle && (b.state == 1 || b.state == 3)) activeSingleBlowers++;
    for (wmSnowBlowerSystem& b : blowers)
        if (b.system) UpdateSnowBlower(b);
}

void WeatherManager::UpdateSnowBlower(wmSnowBlowerSystem& b) {
    bool allowed = true;
    if (b.system->id == kBlowerWindy) allowed = std::fabs(windStrength) >= 0.02f;
    else if (b.system->id == kBlowerSingle) allowed = activeSingleBlowers == 0;
    const float dt = game.frameTime;
    switch (b.state) {
    case 0:
        b.offTime += dt;
        if (b.offTime > 10.0f && allowed) {
            b.state = 3;
            EnableSystem(b);
        }
        break;
    case 3:
        b.rate += (b.targetRate - b.rate) * 0.01f;
        if (b.rate >= b.targetRate - 1.0f) {
            b.state = 1;
            b.onTime = static_cast<float>(pltRand() & 32) * 0.1f;
        }
        break;
    case 1:
        b.onTime += dt;
        if (b.onTime > 10.0f) b.state = 2;
        break;
    case 2:
        b.rate *= 0.95f;
        if (b.rate <= 1.0f) {
            b.state = 0;
            DisableSystem(b);
            b.offTime = static_cast<float>(pltRand() & 32) * 0.1f;
        }
        break;
    default:
        break;
    }
    if (b.system->id == kBlowerWindy) {
        b.system->SetParticleVelocity(wind.x, 0.0f, wind.z);
        const float v = 0.1f * windStrength;
        b.system->SetVelocityVariance(v, v, v);
    }
}

// ---- rain --------------------------------------------------------------------------------

void WeatherManager::UpdateRain() {
    UpdateRainStorm();
    if (rainIntensity < rainTarget) rainIntensity += 0.05f;
    else if (rainIntensity > rainTarget) rainIntensity -= 0.03f;
    UpdateNearRain();
    // [not built yet: the rain's backdrop, splashes and packets] UpdateRainEnvSplashes and
    // UpdateRainCharSplashes.
    UpdateRainSound();
    UpdateLensRain();
}

void WeatherManager::UpdateNearRain() {
    if (!nearDrops) return;
    liveDrops = 0;
    for (int i = 0; i < kNearDrops; i++) {
        wmNearDrop& d = nearDrops[i];
        if (!d.active) continue;
        d.position.x += 0.75f * d.velocity.x;
        d.position.y += 0.75f * d.velocity.y;
        d.position.z += 0.75f * d.velocity.z;
        d.position.w += 0.75f * d.velocity.w;
        // Below world height -5 a drop is gone, whatever the ground.
        if (d.position.y < -5.0f) d.active = 0;
        else liveDrops++;
    }
    const tCamera* cam = weatherCamera();
    if (clock < nextNearDrop || !cam) return;
    Vector3d dir(0.0f, 0.0f, 0.0f);
    const float len = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z);
    if (len > 0.0f) dir = Vector3d(wind.x / len, wind.y / len, wind.z / len);
    int n = static_cast<int>(rainIntensity * 20.0f / 100.0f);
    n = n < 1 ? 1 : n > 20 ? 20 : n;
    const float h = heading(*cam);
    for (int k = 0, i = 0; k < n; k++) {
        while (i < kNearDrops && nearDrops[i].active) i++;
        if (i >= kNearDrops) break;
        wmNearDrop& d = nearDrops[i];
        float a = std::fmod(h + std::fmod(static_cast<float>(pltRand()), kPi) - kPi * 0.5f, kTwoPi);
        if (a < 0.0f) a += kTwoPi;
        const float r = 15.0f + static_cast<float>(random(511)) / 8.0f;
        d.position = Point4d(cam->position.x + r * tableSine(a), cam->position.y + 6.0f + static_cast<float>(random(31)) / 4.0f,
                             cam->position.z + r * tableCos(a), 1.0f);
        d.velocity = Point4d(dir.x, -1.0f - static_cast<float>(random(255)) * 0.004f, dir.z, 0.0f);
        d.active = 1;
        nextNearDrop = clock + limit((100.0f - rainIntensity) * 0.01f, 0.0f, 1.0f);
    }
}

void WeatherManager::UpdateRainSound() {
    if (rainSound == kNoSound) {
        if (!gSoundManager) return;
        rainSound = gSoundManager->playSound(kRainSoundId, 0, 0, &SoundManager::defaultAdvancedSettings);
        rainVolume = 0;
        return;
    }
    const s32 target = static_cast<s32>(limit(static_cast<float>(liveDrops) / 102.4f, 0.0f, 1.0f) * 1024.0f);
    if (rainVolume < target) rainVolume = rainVolume + 3 < target ? rainVolume + 3 : target;
    else if (rainVolume > target) rainVolume = rainVolume - 3 > target ? rainVolume - 3 : target;
    if (gSoundManager) gSoundManager->setSoundVolumePan(rainSound, rainVolume, 0);
}

void WeatherManager::UpdateLensRain() {
    if (!lensDrops) return;
    int n = 0;
    if (nextLensDrop < clock) {
        n = static_cast<int>(rainIntensity * 4.0f / 100.0f);
        if (n < 1) n = 1;
        nextLensDrop = clock + limit((100.0f - rainIntensity) * 0.01f, 0.0f, 1.0f);
    }
    for (int i = 0; i < kLensDrops; i++) {
        wmLensDrop& d = lensDrops[i];
        if (d.active) {
            d.age = static_cast<u16>(d.age + 1);
            // It slides down ever faster.
            d.y += static_cast<float>(d.age) * 0.0000076293945f;
            d.life -= game.frameTime;
            if (d.life < 0.0f) d.active = 0;
        } else if (n > 0) {
            d.active = 1;
            d.x = static_cast<float>(random(255)) / 255.0f;
            d.y = static_cast<float>(random(255)) / 255.0f;
            d.size = static_cast<float>(random(255)) * 0.075f / 255.0f;
            d.age = 0;
            d.life = 1.0f + static_cast<float>(random(255)) / 255.0f;
            n--;
        }
    }
}
