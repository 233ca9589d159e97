// The level's weather: its clock, the wind, the storm cycles of snow and
// rain, the snow blowers placed in the level, and the rain's falling drops,
// lens drops and sound.
#include "fx/weather.h"
#include "npc/npc_master.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/collision.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "npc/npc.h"
#include "obj/obj3d.h"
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

// The lower bound is tested first, so lo wins if the two bounds ever cross.
float limit(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Level memory the weather cannot do without: a null stops the game, naming the size.
void* holdOrStop(size_t size, size_t align) {
    // Callers still test the result before clearing or using the block, so a null that gets back
    // here leaves the effect unloaded instead of being written through.
    void* at = memGetGrabAndHold(size, align);
    if (!at) sysStatus::Error("WeatherManager-out of level memory for %u bytes.\n", static_cast<unsigned>(size));
    return at;
}

const tCamera* weatherCamera() { return gRenderEnv ? gRenderEnv->camera : nullptr; }

// The camera's heading: atan2(forward.x, forward.z).
float heading(const tCamera& c) { return std::atan2(c.cameraToWorld.m[2][0], c.cameraToWorld.m[2][2]); }

// The angle is cut to one of 512 steps a turn, and a negative index is folded to positive because
// cosine is even. For a = pi/2 the index is 128, which gives cos(pi/2), about 0. Angles beyond a
// full turn wrap through the remainder.
float tableCos(float a) {
    int i = static_cast<int>(a * 512.0f / kTwoPi);
    if (i < 0) i = -i;
    return std::cos(static_cast<float>(i % 512) * kTwoPi / 512.0f);
}
// Uses sin(a) = cos(a - pi/2). For a = 0 the index is -128, folded to 128, so the result is about
// 0 as it should be.
float tableSine(float a) { return tableCos(a - kPi * 0.5f); }

// The environment collision manager while a level is there to test.
EnvironmentCollisionManager* levelCollision() {
    // A manager without a collider counts as no level, so callers need one null test before
    // casting segments.
    EnvironmentCollisionManager* m = evcollis_getBase();
    return m && m->collider ? m : nullptr;
}

// The result is cleared before the test, so on a miss no earlier hit is left in it. Read r when
// this returns true.
bool segmentHit(EnvironmentCollisionManager& m, const Point4d& from, const Point4d& to, gameCollideResult& r) {
    CollideInput in{};
    in.start = from;
    in.end = to;
    in.options = 1;
    r = gameCollideResult{};
    return m.Test(in, r);
}

// A start angle round the camera's heading: (h + fmod(random, pi) - pi/2) mod 2 pi.
float spawnAngle(float h) {
    // The random part spans half a turn centred on the heading, so things spawn in the half circle
    // in front of the camera. fmod keeps the sign of its dividend: with h = 0 and a random part of
    // 0 the angle is -pi/2, which the next line turns into 3 pi/2.
    float a = std::fmod(h + std::fmod(static_cast<float>(pltRand()), kPi) - kPi * 0.5f, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    return a;
}

// The alpha of a flake sprite, into its record and its colour packet.
void setFlakeAlpha(Sprite& s, s32 alpha) {
    // The record and the vertex packet hold separate copies of the colour, so both are written. In
    // the packet the alpha goes into the upper 32 bits of each high half, and the mask keeps the
    // lower 32 bits as they were.
    for (SprColour& c : s.colour) c.a = alpha;
    if (s.kind == SPRITE_TEXNOROT) {
        Sprite_TexNoRot& t = static_cast<Sprite_TexNoRot&>(s);
        if (t.vtx) {
            t.vtx->rgba1.hi = (t.vtx->rgba1.hi & 0xFFFFFFFFull) | u64{static_cast<u32>(alpha)} << 32;
            t.vtx->rgba2.hi = (t.vtx->rgba2.hi & 0xFFFFFFFFull) | u64{static_cast<u32>(alpha)} << 32;
        }
    }
    // A flake at exactly 128 goes into pass 0, and one at a different alpha into pass 1. The pass
    // must therefore be set again whenever the alpha changes.
    s.pass = alpha != 128 ? 1 : 0;
}

// A persistent flake sprite: the texture, the size, one colour; the animation
// cleared and started on the particle clock; ALPHA `blend`.
Sprite* makeFlake(s32 texture, const Point4d& at, float size, s32 alpha, u64 blend) {
    // Returns null when the managers are missing or the sprite manager hands out no sprite; the
    // spawning code then leaves its slot free. The returned sprite is ended through killFlake when
    // the flake's own life counter runs out.
    SfxManager* sfx = gSfxManager;
    if (!sfx || !sfx->spriteManager) return nullptr;
    Sprite t;
    t.position = at;
    for (SprColour& c : t.colour) c = SprColour{128, 128, 128, alpha};
    t.width = t.height = size;
    Sprite_TexNoRot* s = sfx->spriteManager->DrawSprite(static_cast<eSpriteTextures>(texture), &t, 0);
    if (!s) return nullptr;
    s->lifetime = -1;
    // The texture and manager pointers are saved across the reset of the animation record, since
    // clearing it would lose what DrawSprite set up.
    const SpriteManager* keep = s->anim.manager;
    texQV2Image2* image = s->anim.texture;
    s->anim = SpriteAnim{};
    s->anim.texture = image;
    s->anim.manager = const_cast<SpriteManager*>(keep);
    s->anim.lastFrameTime = sfx->particleManager ? sfx->particleManager->ClockTime() : 0.0f;
    if (s->gif) sprSetAlphaRegister(s, blend);
    return s;
}

// The pointer is taken by reference and nulled even when there is no sprite manager, because a
// null sprite is what marks a flake slot as free.
void killFlake(Sprite*& sprite) {
    SfxManager* sfx = gSfxManager;
    if (sprite && sfx && sfx->spriteManager) sfx->spriteManager->KillSprite(sprite);
    sprite = nullptr;
}

}  // namespace

// Both ends are included: random(7) gives one of the eight values 0 to 7. An n of -1 would divide
// by zero.
s32 WeatherManager::random(s32 n) { return pltRand() % (n + 1); }

// Zero is the idle state of nearly everything here: null pools, clear loaded flags, free blower
// slots. Members whose idle value is not zero have to be set after the memset, or it would wipe
// them.
WeatherManager::WeatherManager() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    enabled = 1;
    rainSound = kNoSound;
}

// The pools came from level memory and are not given back here; the sound is the one thing
// stopped.
WeatherManager::~WeatherManager() { StopRainSound(); }

// May be called repeatedly, since the handle goes back to kNoSound each time. While rain is
// loaded, the next UpdateRainSound sees that value and starts the sound again.
void WeatherManager::StopRainSound() {
    if (rainSound != kNoSound && gSoundManager) gSoundManager->stopSound(rainSound, kRainSoundId);
    rainSound = kNoSound;
}

// A level may carry both bits, and each kind is then loaded by itself. The intensity set
// afterwards is a target and also schedules the spawns: 0 puts the first distant flake at kNever,
// while 100 starts rain spawns ten seconds on if the current intensity is 0.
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

// The pools are taken and cleared before kSnowLoaded is set, because Update and Draw enter the
// snow code on that flag alone. Cleared memory means free slots: a null sprite or system, or a
// vortex radius of 0.
void WeatherManager::LoadSnow() {
    distantSnow = static_cast<wmDistantSnow*>(holdOrStop(sizeof(wmDistantSnow) * kDistantFlakes, 4));
    nearSnow = static_cast<wmNearSnow*>(holdOrStop(sizeof(wmNearSnow) * kNearFlakes, 4));
    vortices = static_cast<wmVortex*>(holdOrStop(sizeof(wmVortex) * kVortices, 16));
    drifts = static_cast<wmDriftSystem*>(holdOrStop(sizeof(wmDriftSystem) * kDriftSystems, 4));
    if (!distantSnow || !nearSnow || !vortices || !drifts) return;
    std::memset(static_cast<void*>(distantSnow), 0, sizeof(wmDistantSnow) * kDistantFlakes);
    std::memset(static_cast<void*>(nearSnow), 0, sizeof(wmNearSnow) * kNearFlakes);
    std::memset(static_cast<void*>(vortices), 0, sizeof(wmVortex) * kVortices);
    std::memset(static_cast<void*>(drifts), 0, sizeof(wmDriftSystem) * kDriftSystems);
    // Blowers registered before this point are forgotten, so a level's blowers have to be added
    // after the snow is loaded.
    for (wmSnowBlowerSystem& b : blowers) b = wmSnowBlowerSystem{};
    SfxManager* sfx = gSfxManager;
    if (sfx && sfx->spriteEd) {
        sfx->spriteEd->load("sprite/snow.spf");
        sfx->spriteEd->ParseLoadedData();
        snowTexture0 = sfx->spriteEd->FindTextureByName("sprite/snow0.at");
        snowTexture1 = sfx->spriteEd->FindTextureByName("sprite/snow1.at");
    }
    flags |= kSnowLoaded;
}

void WeatherManager::LoadRain() {
    backdrop = static_cast<wmBackdropLayer*>(holdOrStop(sizeof(wmBackdropLayer) * 2, 4));
    // The null test sits in the loop condition, so a failed first allocation skips the layers and
    // falls through to the common check below.
    for (int i = 0; backdrop && i < 2; i++) {
        backdrop[i].packet = static_cast<u8*>(holdOrStop(kBackdropBytes, 16));
        // The offsets run from 0 to 1.02 and the density from 8 to 15, drawn separately for the
        // two layers so that they need not coincide.
        backdrop[i].u = static_cast<float>(random(255)) * 0.004f;
        backdrop[i].v = static_cast<float>(random(255)) * 0.004f;
        backdrop[i].density = 8 + random(7);
    }
    nearDrops = static_cast<wmNearDrop*>(holdOrStop(sizeof(wmNearDrop) * kNearDrops, 16));
    nearRainPacket = static_cast<u8*>(holdOrStop(kNearRainBytes, 16));
    lensRainPacket = static_cast<u8*>(holdOrStop(kLensRainBytes, 16));
    lensDrops = static_cast<wmLensDrop*>(holdOrStop(sizeof(wmLensDrop) * kLensDrops, 16));
    envSplashes = static_cast<ParticleSystem**>(holdOrStop(sizeof(ParticleSystem*) * kSplashes, 4));
    charSplashes = static_cast<ParticleSystem**>(holdOrStop(sizeof(ParticleSystem*) * kSplashes, 4));
    // Returning here leaves kRainLoaded clear, so neither UpdateRain nor DrawRain runs on a partly
    // allocated set.
    if (!backdrop || !backdrop[0].packet || !backdrop[1].packet || !nearDrops || !nearRainPacket ||
        !lensRainPacket || !lensDrops || !envSplashes || !charSplashes)
        return;
    // The pools whose entries are tested for being active or null must start at zero. The packet
    // buffers are not cleared here.
    std::memset(static_cast<void*>(nearDrops), 0, sizeof(wmNearDrop) * kNearDrops);
    std::memset(static_cast<void*>(lensDrops), 0, sizeof(wmLensDrop) * kLensDrops);
    std::memset(static_cast<void*>(envSplashes), 0, sizeof(ParticleSystem*) * kSplashes);
    std::memset(static_cast<void*>(charSplashes), 0, sizeof(ParticleSystem*) * kSplashes);
    SfxManager* sfx = gSfxManager;
    if (sfx && sfx->spriteEd) {
        sfx->spriteEd->load("sprite/rain.spf");
        sfx->spriteEd->ParseLoadedData();
        rainTexture = sfx->spriteEd->FindTextureByName("sprite/rain0.at");
    }
    flags |= kRainLoaded;
}

// Restarts the weather without touching the pools or the loaded flags. The clock and the times
// measured against it go back together; a time left from the old clock would hold its effect back
// until the new clock caught up.
void WeatherManager::Reset() {
    clock = 0.0f;
    wind = Vector3d(0.0f, 0.0f, 0.0f);
    windStrength = nextWindChange = 0.0f;
    snowIntensity = snowTarget = rainIntensity = rainTarget = 0.0f;
    nextDistantFlake = nextNearDrop = nextLensDrop = 0.0f;
    distantCheck = 0;
    activeSingleBlowers = 0;
    lastDrift = Point4d(0.0f, 0.0f, 0.0f, 0.0f);
    // With a change time of 0 and a target of 0, the next storm update finds its time already
    // reached and switches straight to a storm.
    nextSnowStorm = nextRainStorm = 0.0f;
    enabled = 1;
    StopRainSound();
    rainVolume = 0;
    liveDrops = 0;
    KillSnow();
}

void WeatherManager::EnableRainSnow(bool on) {
    // The clearing happens on the change from on to off, so repeated calls with false do nothing
    // more. Switching back on schedules nothing by itself: UpdateStorm picks the cycle up once its
    // change time has passed.
    if (!on && enabled) {
        rainIntensity = rainTarget = 0.0f;
        snowIntensity = snowTarget = 0.0f;
        // Zero intensity alone would not stop the rain, because UpdateNearRain and UpdateLensRain
        // raise their drop count to at least one. Setting the times to kNever is what holds them
        // back.
        nextDistantFlake = nextNearDrop = nextLensDrop = kNever;
        KillSnow();
    }
    enabled = on ? 1 : 0;
}

void WeatherManager::KillSnow() {
    SfxManager* sfx = gSfxManager;
    // Without a sprite manager the slots are left as they are, since their sprites could not be
    // killed.
    if (!sfx || !sfx->spriteManager) return;
    for (int i = 0; distantSnow && i < kDistantFlakes; i++)
        if (distantSnow[i].sprite) {
            // The sprite is killed before the slot is reset; the other order would lose the
            // pointer and leave the sprite with no owner to end it.
            killFlake(distantSnow[i].sprite);
            distantSnow[i] = wmDistantSnow{};
        }
    for (int i = 0; nearSnow && i < kNearFlakes; i++)
        if (nearSnow[i].sprite) {
            killFlake(nearSnow[i].sprite);
            nearSnow[i] = wmNearSnow{};
        }
}

// Sets the first spawn after a change of target, so the target must be stored before the call. A
// target of 0 gives kNever, which stops new spawns while what is already falling runs out.
void WeatherManager::ScheduleSpawns(bool snow) {
    const float target = snow ? snowTarget : rainTarget;
    const float current = snow ? snowIntensity : rainIntensity;
    float at = kNever;
    if (target > 0.0f) {
        // The lighter the weather is now, the longer the wait: intensity 0 waits 10 seconds, 40
        // waits 6, and 100 or more does not wait.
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

// Changes the target alone; snowIntensity follows it gradually in UpdateSnow, and the rain's does
// the same in UpdateRain.
void WeatherManager::SetSnowIntensity(float target) {
    snowTarget = target;
    ScheduleSpawns(true);
}

void WeatherManager::SetRainIntensity(float target) {
    rainTarget = target;
    ScheduleSpawns(false);
}

void WeatherManager::Update() {
    // The clock moves first because the scheduled times below are compared with it. The wind comes
    // next, since new flakes, raindrops and windy blowers read it in the same frame. It is worked
    // out from the intensities left by the previous update.
    clock += game.frameTime;
    UpdateWind();
    if (flags & kSnowLoaded) {
        UpdateSnow();
        UpdateVortices();
        UpdateSnowBlowers();
    }
    if (flags & kRainLoaded) UpdateRain();
}

void WeatherManager::Draw() {
    // Snow flakes are sprites the sprite manager draws.
    if (flags & kSnowLoaded) DrawSnow();
    if (flags & kRainLoaded) DrawRain();
}

void WeatherManager::UpdateWind() {
    const float strongest = snowIntensity > rainIntensity ? snowIntensity : rainIntensity;
    // The strength takes one random step per update at most, at least 0.01 seconds apart, so it
    // wanders instead of jumping.
    if (nextWindChange < clock) {
        const s32 r = random(255);
        // The random part averages (127.5 - 135) * 0.000005 = -0.0000375, so the wind tends to die
        // down in calm weather. At intensity 100 the second term adds 0.00004, just enough to
        // outweigh that and let it build.
        windStrength += static_cast<float>(r - 135) * 0.000005f + strongest * 0.00004f / 100.0f;
        windStrength = limit(windStrength, 0.0f, 0.1f);
        nextWindChange = clock + 0.01f;
    }
    // The vector scales with the intensity too, so in clear weather it is zero even if
    // windStrength is not. At full strength 0.1 and intensity 100, f is 5 and the wind is (0.5,
    // -0.25, 0.5).
    const float f = 0.05f * strongest;
    wind = Vector3d(windStrength * f, -0.5f * windStrength * f, windStrength * f);
}

void WeatherManager::UpdateStorm(float& target, float& nextChange, bool snow) {
    // target and nextChange are references to either the snow's or the rain's members, so one
    // routine runs both cycles. While the weather is disabled this branch is closed and no storm
    // can begin.
    if (clock >= nextChange && enabled) {
        // A target above 50 counts as a storm and is followed by a lull of 5 to 12.75 seconds;
        // otherwise a storm of 25 to 88.75 seconds begins.
        if (target > 50.0f) {
            target = 0.0f;
            nextChange = clock + 5.0f + static_cast<float>(random(31)) * 0.25f;
        } else {
            target = 100.0f;
            nextChange = clock + 25.0f + static_cast<float>(random(255)) * 0.25f;
        }
        ScheduleSpawns(snow);
    } else if (gObjManager && gObjManager->slowFrames >= 9) {
        // Too many slow frames cut the storm short. While they last, this branch keeps pushing the
        // next change to four seconds ahead, so the weather returns only after the game has run
        // smoothly for that long.
        target = 0.0f;
        nextChange = clock + 4.0f;
        ScheduleSpawns(snow);
    }
}

void WeatherManager::UpdateSnowStorm() { UpdateStorm(snowTarget, nextSnowStorm, true); }
void WeatherManager::UpdateRainStorm() { UpdateStorm(rainTarget, nextRainStorm, false); }

void WeatherManager::UpdateSnow() {
    // The storm update goes first because it may change the target and the spawn time that the
    // flake updates read.
    UpdateSnowStorm();
    UpdateSnowDrifts();
    UpdateDistantSnow();
    UpdateNearSnow();
    // Closes 0.25 percent of the gap each update, so the change starts fast and tails off. From 0
    // towards 100 it takes about 366 updates to reach 60, where UpdateNearSnow can begin to spawn.
    snowIntensity += (snowTarget - snowIntensity) * 0.0025f;
}

// ---- snow blowers ----------------------------------------------------------------------

namespace {

// A blower whose definition runs once ends by itself after its first start,
// and its manager may give its item to another effect's system at once.
bool blowerEnded(const wmSnowBlowerSystem& b) {
    // The serial tells a system from a later one at the same address. Without a particle manager
    // the answer is false, so the blower is kept.
    const ParticleManager* pm = gSfxManager ? gSfxManager->particleManager : nullptr;
    return b.system && pm && !pm->IsLiveSystem(b.system, b.serial);
}

}  // namespace

void WeatherManager::AddSnowBlowerSystem(ParticleSystem* system) {
    if (!system) return;
    if (system->type != PART_SYS_GENERIC) {
        sysStatus::Error("WeatherManager::AddSnowBlowerSystem-must be PART_SYS_GENERIC.\n");
        return;
    }
    for (wmSnowBlowerSystem& b : blowers) {
        // An ended entry is cleared before the comparison, so a new system that was given the old
        // one's address is not mistaken for a duplicate.
        if (blowerEnded(b)) b = wmSnowBlowerSystem{};
        if (b.system == system) {
            sysStatus::Error("WeatherManager::AddSnowBlowerSystem-called twice for same system.\n");
            return;
        }
        if (b.system) continue;
        b = wmSnowBlowerSystem{};
        b.system = system;
        b.serial = system->serial;
        b.particleCount = system->numParticles;
        // The emission rate must be read before DisableSystem sets it to 0; it is the level that
        // the ramp in UpdateSnowBlower climbs back to.
        b.targetRate = static_cast<GenericSystem*>(system)->emissionRate;
        DisableSystem(b);
        return;
    }
    // All eight in use: the system is ignored.
}

void WeatherManager::RemoveSnowBlowerSystem(ParticleSystem* system) {
    // Only the registration is dropped; the system itself is neither stopped nor killed. Its type
    // is read here, so the pointer must still be valid.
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
    // The blower's own targetRate is untouched, so the rate can be ramped up again later.
    g->emissionRate = 0.0f;
    // The drawn colour lives in each sprite's vertex block: the flakes left
    // where they stopped are drawn clear until the blower starts again.
    const tRGBAVector clear{128, 128, 128, 0};
    g->SetParticleRGBA(&clear);
    // Bounded by both the system's own count and kSystemParticles, so a larger count cannot run
    // past the particles meant to be walked.
    for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++) {
        GenericParticle* p = g->particles[i];
        if (!p || !p->sprite) continue;
        // The sprite's record is cleared along with the vertex colour, and the pass is set to 1 as
        // setFlakeAlpha does for an alpha other than 128.
        for (SprColour& c : p->sprite->colour) c = SprColour{128, 128, 128, 0};
        p->sprite->pass = 1;
    }
    g->systemFlags &= ~u32{PSF_ACTIVE};
}

void WeatherManager::EnableSystem(wmSnowBlowerSystem& blower) {
    // The emission rate is left at the 0 that DisableSystem gave it; state 3 raises it bit by bit,
    // so the blower swells instead of bursting out.
    if (!blower.system || blower.system->type != PART_SYS_GENERIC) return;
    GenericSystem* g = static_cast<GenericSystem*>(blower.system);
    for (u32 i = 0; i < g->numParticles && i < kSystemParticles; i++) {
        GenericParticle* p = g->particles[i];
        if (!p || !p->sprite) continue;
        p->sprite->flags &= static_cast<u8>(~SPRITE_FLAG_HIDDEN);
        // Set before SetupParticle, so the variance is already in place when the particle is set
        // up again.
        g->wakeTimeVariance = 0.5f;
        g->SetupParticle(p, 0.0f);
    }
    g->systemFlags |= PSF_ACTIVE;
}

void WeatherManager::UpdateSnowBlowers() {
    // Ended systems are dropped before the loops below read an id or an emission rate through the
    // pointer, which might by then belong to another effect.
    for (wmSnowBlowerSystem& b : blowers)
        if (blowerEnded(b)) b = wmSnowBlowerSystem{};
    activeSingleBlowers = 0;
    // States 3 and 1, rising and steady, count as active. A single blower that is fading in state
    // 2 no longer does, so another may start while it dies away.
    for (const wmSnowBlowerSystem& b : blowers)
        if (b.system && b.system->id == kBlowerSingle && (b.state == 1 || b.state == 3)) activeSingleBlowers++;
    for (wmSnowBlowerSystem& b : blowers)
        if (b.system) UpdateSnowBlower(b);
}

void WeatherManager::UpdateSnowBlower(wmSnowBlowerSystem& b) {
    // This condition is consulted in state 0 alone: it decides whether a blower may start, and one
    // already running finishes its cycle even if the wind drops. The windy kind needs a fifth of
    // the greatest wind strength, 0.02 of 0.1.
    bool allowed = true;
    if (b.system->id == kBlowerWindy) allowed = std::fabs(windStrength) >= 0.02f;
    else if (b.system->id == kBlowerSingle) allowed = activeSingleBlowers == 0;
    const float dt = game.frameTime;
    // The ramps move the system's own emission rate.
    float& rate = static_cast<GenericSystem*>(b.system)->emissionRate;
    // The states run 0 off, 3 rising, 1 steady, 2 falling, and back to 0. The numbers do not
    // follow the order of the cycle.
    switch (b.state) {
    case 0:
        b.offTime += dt;
        if (b.offTime > 10.0f && allowed) {
            b.state = 3;
            EnableSystem(b);
        }
        break;
    case 3:
        // Each update closes 1 percent of the gap, which by itself would never quite arrive, so
        // coming within 1 of the target counts as reached. For a target of 50 that takes about 390
        // updates.
        rate += (b.targetRate - rate) * 0.01f;
        if (rate >= b.targetRate - 1.0f) {
            b.state = 1;
            // The timer starts at either 0 or 3.2 seconds, so the steady phase lasts about 10 or
            // 6.8 seconds and blowers drift out of step.
            b.onTime = static_cast<float>(pltRand() & 32) * 0.1f;
        }
        break;
    case 1:
        b.onTime += dt;
        if (b.onTime > 10.0f) b.state = 2;
        break;
    case 2:
        // Loses 5 percent an update, much faster than the rise: from 50 it falls to 1 in about 77
        // updates. The cutoff at 1 is needed because the product alone would not reach 0.
        rate *= 0.95f;
        if (rate <= 1.0f) {
            b.state = 0;
            DisableSystem(b);
            b.offTime = static_cast<float>(pltRand() & 32) * 0.1f;
        }
        break;
    default:
        break;
    }
    // Done in each state, so the flakes already carry the current wind when the blower starts. The
    // vertical part of the wind is left out, and the variance is 0.01 at most.
    if (b.system->id == kBlowerWindy) {
        b.system->SetParticleVelocity(wind.x, 0.0f, wind.z);
        const float v = 0.1f * windStrength;
        b.system->SetVelocityVariance(v, v, v);
    }
}

// ---- rain --------------------------------------------------------------------------------

void WeatherManager::UpdateRain() {
    UpdateRainStorm();
    // Rain builds faster than it fades: 0 to 100 takes about 2000 updates and the way back about
    // 3300. The fixed steps can pass the target slightly, after which the value hovers within a
    // step of it.
    if (rainIntensity < rainTarget) rainIntensity += 0.05f;
    else if (rainIntensity > rainTarget) rainIntensity -= 0.03f;
    // Must come before UpdateRainSound, which takes its volume from the drops counted here.
    UpdateNearRain();
    UpdateRainEnvSplashes();
    UpdateRainCharSplashes();
    UpdateRainSound();
    UpdateLensRain();
}

void WeatherManager::UpdateNearRain() {
    if (!nearDrops) return;
    // Recounted from nothing each update, while the old drops move. Drops spawned further down
    // join the count on the next update.
    liveDrops = 0;
    for (int i = 0; i < kNearDrops; i++) {
        wmNearDrop& d = nearDrops[i];
        if (!d.active) continue;
        // The movement is per update and not scaled by the frame time. With a vertical velocity of
        // -1 to -2.02, a drop falls about 0.75 to 1.5 units each time.
        d.position.x += 0.75f * d.velocity.x;
        d.position.y += 0.75f * d.velocity.y;
        d.position.z += 0.75f * d.velocity.z;
        // The velocity's w is 0, so the position keeps the w of 1 it was given at the start.
        d.position.w += 0.75f * d.velocity.w;
        // Below world height -5 a drop is gone, whatever the ground.
        if (d.position.y < -5.0f) d.active = 0;
        else liveDrops++;
    }
    const tCamera* cam = weatherCamera();
    if (clock < nextNearDrop || !cam) return;
    Vector3d dir(0.0f, 0.0f, 0.0f);
    // Only the direction of the wind is used. With the (1, -0.5, 1) shape that UpdateWind gives
    // it, x and z are each about 0.67 however weak it is, and in dead calm the drops fall straight
    // down.
    const float len = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z);
    if (len > 0.0f) dir = Vector3d(wind.x / len, wind.y / len, wind.z / len);
    // Intensity 50 gives 10 drops and 100 gives 20; the clamp keeps at least one and at most 20
    // for values outside that range.
    int n = static_cast<int>(rainIntensity * 20.0f / 100.0f);
    n = n < 1 ? 1 : n > 20 ? 20 : n;
    const float h = heading(*cam);
    // i is not reset between drops: the slots behind it are known to be taken, and the one just
    // filled is passed over because it is now active. The pool is thus scanned once for the whole
    // batch.
    for (int k = 0, i = 0; k < n; k++) {
        while (i < kNearDrops && nearDrops[i].active) i++;
        if (i >= kNearDrops) break;
        wmNearDrop& d = nearDrops[i];
        const float a = spawnAngle(h);
        // The ring runs from 15 to about 79 units from the camera, and the height from 6 to 13.75
        // above it.
        const float r = 15.0f + static_cast<float>(random(511)) / 8.0f;
        d.position = Point4d(cam->position.x + r * tableSine(a), cam->position.y + 6.0f + static_cast<float>(random(31)) / 4.0f,
                             cam->position.z + r * tableCos(a), 1.0f);
        d.velocity = Point4d(dir.x, -1.0f - static_cast<float>(random(255)) * 0.004f, dir.z, 0.0f);
        d.active = 1;
        // Set when a drop is actually placed, so with a full pool the old time stands and the next
        // update tries again. The wait is 0.5 seconds at intensity 50 and none at 100.
        nextNearDrop = clock + limit((100.0f - rainIntensity) * 0.01f, 0.0f, 1.0f);
    }
}

void WeatherManager::UpdateRainSound() {
    // The first call just starts the sound and leaves the volume at 0 for later calls to raise. If
    // no handle comes back, the next update tries again.
    if (rainSound == kNoSound) {
        if (!gSoundManager) return;
        rainSound = gSoundManager->playSound(kRainSoundId, 0, 0, &SoundManager::defaultAdvancedSettings);
        rainVolume = 0;
        return;
    }
    // This works out to ten volume units a drop up to 1024: 51 live drops give 510, and from 103
    // on the volume is full.
    const s32 target = static_cast<s32>(limit(static_cast<float>(liveDrops) / 102.4f, 0.0f, 1.0f) * 1024.0f);
    // The volume moves at most 3 a call and stops exactly on the target, so it neither jumps nor
    // trembles. A full rise takes 342 calls.
    if (rainVolume < target) rainVolume = rainVolume + 3 < target ? rainVolume + 3 : target;
    else if (rainVolume > target) rainVolume = rainVolume - 3 > target ? rainVolume - 3 : target;
    if (gSoundManager) gSoundManager->setSoundVolumePan(rainSound, rainVolume, 0);
}

void WeatherManager::UpdateLensRain() {
    if (!lensDrops) return;
    int n = 0;
    if (nextLensDrop < clock) {
        // At most 4 new drops at intensity 100, and at least one whenever the time has come. Those
        // that find no free slot in the loop below are dropped, not carried over.
        n = static_cast<int>(rainIntensity * 4.0f / 100.0f);
        if (n < 1) n = 1;
        nextLensDrop = clock + limit((100.0f - rainIntensity) * 0.01f, 0.0f, 1.0f);
    }
    for (int i = 0; i < kLensDrops; i++) {
        wmLensDrop& d = lensDrops[i];
        if (d.active) {
            // The age counts updates, so y gains in proportion to 1 + 2 + 3 and so on: after 60
            // updates it has moved about 0.014 of the 0 to 1 range that it starts in.
            d.age = static_cast<u16>(d.age + 1);
            // It slides down ever faster.
            d.y += static_cast<float>(d.age) * 0.0000076293945f;
            d.life -= game.frameTime;
            // A slot freed here is not filled in the same pass, because the spawn branch belongs
            // to slots that were already inactive.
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

// ---- snow --------------------------------------------------------------------------------

bool WeatherManager::IsValidStartPoint(const Point4d& p) {
    // Walks down a vertical line from 4 above the point to 4 below the camera, looking at one
    // surface after another. Open ground shows just upward faces and is accepted; a roof shows its
    // top first and then its underside, which refuses the point. Without a level or a camera the
    // point is accepted.
    EnvironmentCollisionManager* m = levelCollision();
    const tCamera* cam = weatherCamera();
    if (!m || !cam) return true;
    float top = p.y + 4.0f;
    const float bottom = cam->position.y - 4.0f;
    for (;;) {
        gameCollideResult r;
        if (!segmentHit(*m, Point4d(p.x, top, p.z, 1.0f), Point4d(p.x, bottom, p.z, 1.0f), r)) return true;
        // A hit outside the segment ends the walk. This also guarantees that top moves down on
        // each turn, so the loop finishes.
        if (r.point.y < bottom || r.point.y > top) return true;
        // A surface facing down lies between the point and the camera: a roof.
        if (r.normal[1] < 0.0f) return false;
        // Restarts slightly below the surface, so the next test does not find the same one again.
        top = r.point.y - 0.1f;
        if (top <= bottom) return true;
    }
}

void WeatherManager::UpdateDistantSnow() {
    const tCamera* cam = weatherCamera();
    if (!distantSnow || !cam) return;
    for (int i = 0; i < kDistantFlakes; i++) {
        wmDistantSnow& f = distantSnow[i];
        if (!f.sprite) continue;
        Sprite& s = *f.sprite;
        // The velocity was fixed when the flake was made, so a later change of wind does not bend
        // its path.
        s.position.x += f.vx;
        s.position.y += f.vy;
        s.position.z += f.vz;
        if (--f.life <= 0) {
            killFlake(f.sprite);
            f = wmDistantSnow{};
            continue;
        }
        // It fades in and out over its 650 frames.
        const s32 alpha = static_cast<s32>(128.0f * tableCos(static_cast<float>(f.life) * 0.00483322f - kPi * 0.5f));
        if (!(s.flags & 0x20)) setFlakeAlpha(s, alpha);
        // A flake drifting too close is cut short instead of vanishing: life 60 lies on the fading
        // side, with an alpha of about 37, and is gone 60 updates later. The test on f.life keeps
        // the count from being set back to 60 again and again.
        if (f.life > 60 && std::fabs(cam->position.x - s.position.x) + std::fabs(cam->position.z - s.position.z) < 25.0f)
            f.life = 60;
    }
    const float h = heading(*cam);
    // One slot is examined each update, in turn, which spreads the cost of finding flakes that the
    // camera has turned away from.
    wmDistantSnow& checked = distantSnow[distantCheck];
    if (checked.sprite) {
        const float a = std::atan2(checked.sprite->position.x - cam->position.x, checked.sprite->position.z - cam->position.z);
        // Both angles lie within -pi to pi, so their difference can reach a full turn and is
        // folded to the shorter way round: 3 and -3 differ by 6, which becomes about 0.28.
        float d = std::fmod(std::fabs(a - h), kTwoPi);
        if (d > kPi) d = kTwoPi - d;
        // The limit is 108 degrees off the heading. Spawns stay within 90, so there is some slack
        // before a turning camera loses its new flakes.
        if (d > 1.88496f) {
            killFlake(checked.sprite);
            checked = wmDistantSnow{};
        }
    }
    distantCheck = (distantCheck + 1) % kDistantFlakes;
    if (clock < nextDistantFlake) return;
    int slot = 0;
    while (slot < kDistantFlakes && distantSnow[slot].sprite) slot++;
    if (slot >= kDistantFlakes) return;
    const float a = spawnAngle(h);
    // The distance is 30 to about 46 units, beyond the 25 at which a flake would be faded early.
    const float r = 30.0f + static_cast<float>(random(127)) / 8.0f;
    const float fy = cam->cameraToWorld.m[2][1];
    // The start is moved upwind by 20 updates of horizontal drift, so the flake is carried back
    // towards the chosen spot. The forward vector's y raises or lowers it with the camera's pitch.
    const Point4d at(cam->position.x + r * tableSine(a) - 20.0f * wind.x,
                     cam->position.y + 36.0f * fy + 16.0f + static_cast<float>(random(31)) / 4.0f - 10.0f * wind.y,
                     cam->position.z + r * tableCos(a) - 20.0f * wind.z, 1.0f);
    if (!IsValidStartPoint(at)) return;  // tried again next frame
    // Starts with alpha 0, since the fade above brings it in from the next update on.
    Sprite* s = makeFlake(snowTexture0, at, 1000.0f, 0, 0x48);
    if (s) {
        wmDistantSnow& f = distantSnow[slot];
        f.sprite = s;
        f.life = 650;
        f.vx = wind.x;
        // The fall is 0.02 to 0.027 an update on top of the wind, or about 13 to 17.6 units over
        // the whole life.
        f.vy = wind.y - (0.02f + static_cast<float>(random(7)) * 0.001f);
        f.vz = wind.z;
    }
    // Reached even when no sprite was made, so a failed creation waits its turn again: 5 seconds
    // at intensity 50, none at 100.
    nextDistantFlake = clock + limit((100.0f - snowIntensity) * 0.1f, 0.0f, 10.0f);
}

void WeatherManager::UpdateNearSnow() {
    const tCamera* cam = weatherCamera();
    if (!nearSnow || !cam) return;
    for (int i = 0; i < kNearFlakes; i++) {
        wmNearSnow& f = nearSnow[i];
        if (!f.sprite) continue;
        // Called before the move, so the velocity a vortex gives takes effect in the same update.
        UpdateSpriteInVortex(f);
        Point4d& p = f.sprite->position;
        p.x += f.vx;
        p.y += f.vy;
        p.z += f.vz;
        // A slight pull adds 0.06 to the falling speed over the flake's 600 updates.
        f.vy -= 0.0001f;
        const float phase = (static_cast<float>(f.life) / 600.0f + static_cast<float>(i) / 4.0f) * 8.0f * kPi;
        // The sway grows with the slot number, from 0.01 for slot 0 to the ceiling of 0.025 from
        // slot 15 on, so flakes do not all swing equally far.
        const float amplitude = std::min(0.01f + 0.001f * static_cast<float>(i), 0.025f);
        p.x += amplitude * tableSine(phase);
        p.y += amplitude * tableCos(phase);
        if (--f.life < 0) {
            killFlake(f.sprite);
            f = wmNearSnow{};
            // -1 means the flake is in no vortex; 0 would name the first one.
            f.vortex = -1;
        }
    }
    int slot = 0;
    while (slot < kNearFlakes && nearSnow[slot].sprite) slot++;
    if (slot >= kNearFlakes || snowIntensity <= 10.0f) return;
    // Never below 60; at 100, 41 chances in 64.
    if (static_cast<float>(60 + random(63)) > snowIntensity) return;
    const float a = spawnAngle(heading(*cam));
    const float r = 15.0f + static_cast<float>(random(63)) / 8.0f;
    const float fy = cam->cameraToWorld.m[2][1];
    const Point4d at(cam->position.x + r * tableSine(a),
                     cam->position.y + fy * (r + 10.0f) + 25.0f + static_cast<float>(random(3)) / 4.0f,
                     cam->position.z + r * tableCos(a), 1.0f);
    if (!IsValidStartPoint(at)) return;
    Sprite* s = makeFlake(snowTexture1, at, 50.0f, 48, 0x44);
    if (!s) return;
    wmNearSnow& f = nearSnow[slot];
    f.sprite = s;
    f.life = 600;
    f.vx = wind.x;
    f.vy = wind.y - 0.03f;
    f.vz = wind.z;
    f.vortex = -1;
}

void WeatherManager::UpdateVortices() {
    for (int i = 0; vortices && i < kVortices; i++) UpdateVortex(vortices[i]);
}

void WeatherManager::UpdateVortex(wmVortex& v) {
    const tCamera* cam = weatherCamera();
    if (!cam) return;
    // A radius of 0 marks a free slot. Such a slot tries to start with a chance of 10 in 256 an
    // update.
    if (v.radius == 0.0f) {
        if (random(255) >= 10) return;
        EnvironmentCollisionManager* m = levelCollision();
        if (!m) return;
        // The spot is 20 units along the camera's forward direction, so a vortex appears where the
        // player is looking.
        const float x = cam->position.x + 20.0f * cam->cameraToWorld.m[2][0];
        const float z = cam->position.z + 20.0f * cam->cameraToWorld.m[2][2];
        gameCollideResult r;
        if (!segmentHit(*m, Point4d(x, cam->position.y + 10.0f, z, 1.0f), Point4d(x, cam->position.y - 8.0f, z, 1.0f), r))
            return;
        // Only a surface facing up can carry a vortex; a wall or a ceiling leaves the slot free
        // for another try.
        if (!(r.normal[1] > 0.0f)) return;
        v.cx = r.point.x, v.cy = r.point.y, v.cz = r.point.z;
        v.radius = 4.0f;
        v.height = 8.0f;
        v.spin = 0.15f;
        // The box is fixed here and is not moved when the centre wanders below. It is what
        // UpdateSpriteInVortex tests flakes against.
        v.minX = v.cx - 4.0f, v.minY = v.cy, v.minZ = v.cz - 4.0f;
        v.maxX = v.cx + 4.0f, v.maxY = v.cy + 8.0f, v.maxZ = v.cz + 4.0f;
        v.life = 10.0f + static_cast<float>(random(255)) * 0.004f;
        return;
    }
    // Each step lies between -0.0016 and 0.0015, so the centre strays slowly from where it began.
    v.cx += static_cast<float>(random(31) - 16) * 0.0001f;
    v.cz += static_cast<float>(random(31) - 16) * 0.0001f;
    v.life -= game.frameTime;
    if (v.life <= 0.0f) v.radius = 0.0f;
    const float dx = cam->position.x - v.cx, dz = cam->position.z - v.cz;
    // Farther than 60 units from the camera the life is cut to 0, and the next update then frees
    // the slot.
    if (dx * dx + dz * dz > 3600.0f) v.life = 0.0f;
}

void WeatherManager::UpdateSpriteInVortex(wmNearSnow& flake) {
    if (!vortices || !flake.sprite) return;
    const Point4d& p = flake.sprite->position;
    // The first box that holds the flake takes it. From then on the flake keeps that index until
    // its own life ends, even after leaving the box.
    if (flake.vortex < 0) {
        // The boxes count whether or not their vortex still turns.
        for (int i = 0; i < kVortices; i++) {
            const wmVortex& v = vortices[i];
            if (p.x >= v.minX && p.x <= v.maxX && p.y >= v.minY && p.y <= v.maxY && p.z >= v.minZ && p.z <= v.maxZ) {
                flake.vortex = static_cast<s8>(i);
                break;
            }
        }
        if (flake.vortex < 0) return;
    }
    const wmVortex& v = vortices[flake.vortex];
    const float dx = p.x - v.cx, dz = p.z - v.cz;
    // (dx, dz) / len; a flake right on the centre (len 0) has no direction, and the
    // guarded normalisation gives it none instead of dividing by zero.
    const Vector3d u = Vector3d(dx, 0.0f, dz).Normalized();
    const float ux = u.x, uz = u.z;
    // Turning the unit direction by a right angle gives motion round the centre, and replaces
    // whatever wind the flake carried. For a flake at dx = 2, dz = 0 this gives vx = 0 and vz =
    // -0.15; the pull towards the centre below then makes vx -0.01.
    flake.vx = uz * v.spin;
    flake.vz = -ux * v.spin;
    // Within one unit of the base, or below it, the flake gets a random lift averaging slightly
    // more than the 0.0001 that UpdateNearSnow takes off, so it tends to hover there.
    if (p.y - v.cy <= 1.0f) flake.vy += static_cast<float>(random(255)) * 0.000001f;
    flake.vx -= 0.01f * ux;
    flake.vz -= 0.01f * uz;
}

void WeatherManager::UpdateSnowDriftSystems() {
    SfxManager* sfx = gSfxManager;
    if (!drifts || !sfx || !sfx->particleManager) return;
    for (int i = 0; i < kDriftSystems; i++) {
        wmDriftSystem& d = drifts[i];
        if (!d.system) continue;
        // A drift burst is allowed one second from its launch, after which it is killed here and
        // its slot is free again.
        d.age += game.frameTime;
        // One that ended by itself is already gone, its item maybe another's.
        if (!sfx->particleManager->IsLiveSystem(d.system, d.serial)) {
            d = wmDriftSystem{};
        } else if (d.age > 1.0f) {
            sfx->particleManager->KillSystem(d.system);
            d = wmDriftSystem{};
        }
    }
}

void WeatherManager::UpdateSnowDrifts() {
    // Runs on each call, before the early returns, so bursts still end on time when the player
    // stands still or leaves the snow.
    UpdateSnowDriftSystems();
    if (game.frameCounter % 4 != 0) return;
    EnvironmentCollisionManager* m = levelCollision();
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    if (!m || !o || !o->is3D()) return;
    Obj3D* player = static_cast<Obj3D*>(o);
    if (!player->getEngObj3D() || !player->getPosition()) return;
    const Point4d p = *player->getPosition();
    const float dx = p.x - lastDrift.x, dz = p.z - lastDrift.z;
    // Compares squares: the player must have moved more than 0.25 units horizontally since the
    // last drift, so standing still neither presses the snow further nor raises more of it.
    if (dx * dx + dz * dz <= 0.0625f) return;
    gameCollideResult r;
    if (!segmentHit(*m, Point4d(p.x, p.y + 3.0f, p.z, 1.0f), Point4d(p.x, p.y - 0.5f, p.z, 1.0f), r)) return;
    if (r.tag != kSnowTag) return;
    // ClearSnow returns how high the snow stood before it was pressed, and that height above the
    // feet decides whether a burst is launched. lastDrift is updated last because the launch takes
    // its direction from the old value.
    const float top = ClearSnow(p);
    LaunchSnowDriftSprites(p, limit(top - p.y, 0.0f, 5.0f));
    lastDrift = p;
}

float WeatherManager::ClearSnow(const Point4d& p) {
    // Starting at the feet makes the result p.y, a depth of 0, when no snow vertex is in reach or
    // the environment is of another type.
    float top = p.y;
    envBase* env = envBase::GetEnvironmentBase();
    envCollideBase* collide = envBase::GetCollideBase();
    if (!env || env->GetType() != ENV_TYPE_Y || !collide) return top;
    envYPolysetStripInfo1* strips[32];
    // Strips are gathered from a wider box than the vertices are tested against. At most 32 are
    // taken; the array has no room for more.
    const int n = static_cast<envYCollide*>(collide)->CollectStrips(Point4d(p.x - 2.5f, p.y - 0.25f, p.z - 2.5f, 1.0f),
                                                                    Point4d(p.x + 2.5f, p.y + 2.5f, p.z + 2.5f, 1.0f), strips, 32);
    const float t = p.y + 0.25f;
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = strips[i] ? reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip)) : nullptr;
        if (!s || s->collisionTag != kSnowTag) continue;
        f32* v = envYModel::GetVertices(s);
        u8* c = envYModel::GetRgba(s);
        for (u32 k = 0; k < s->vertexCount; k++) {
            float* q = v + 3 * k;
            if (q[0] < p.x - 0.75f || q[0] > p.x + 0.75f || q[2] < p.z - 0.75f || q[2] > p.z + 0.75f ||
                q[1] < p.y - 0.25f || q[1] > p.y + 2.5f)
                continue;
            // Must be read before the vertex is moved, or the depth would be that of the pressed
            // snow.
            top = std::max(top, q[1]);
            const float kx = q[0] - p.x, kz = q[2] - p.z;
            // The share grows with the squared distance from the feet: 0.5 away gives 0.1875. With
            // the feet at 0, so that t is 0.25, a vertex there at height 1.25 moves to about 1.06.
            const float k2 = limit(0.75f * (kx * kx + kz * kz), 0.0f, 0.9f);
            q[1] += (t - q[1]) * k2;
            // Pressed snow darkens, never below 72.
            for (int j = 0; j < 3; j++) c[4 * k + j] = static_cast<u8>(std::max(c[4 * k + j] * 7 / 8, 72));
        }
    }
    return top;
}

void WeatherManager::LaunchSnowDriftSprites(const Point4d& p, float depth) {
    SfxManager* sfx = gSfxManager;
    // Snow less than half a unit deep raises no burst.
    if (!drifts || !sfx || !sfx->spriteEd || depth < 0.5f) return;
    // Twice the last movement is added, so the burst appears ahead of the player: a step of 0.3
    // along x places it 0.6 further on.
    const Point4d at(p.x + 2.0f * (p.x - lastDrift.x), p.y + 0.5f, p.z + 2.0f * (p.z - lastDrift.z), 1.0f);
    for (int i = 0; i < kDriftSystems; i++) {
        if (drifts[i].system) continue;
        // If no system is created the pointer stays null, which leaves the slot free. One burst is
        // launched a call, and none while the slots are all taken.
        drifts[i].system = sfx->spriteEd->CreateParticleSystemByID(sfx->particleManager, kDriftSystemId, at);
        drifts[i].age = 0.0f;
        drifts[i].serial = drifts[i].system ? drifts[i].system->serial : 0;
        return;
    }
}

// ---- rain splashes ---------------------------------------------------------------------------

namespace {

// A splash that has run out is killed by its manager and its memory given
// back, maybe to another effect's system: only the slot's own live system is
// read.
void freeEndedSplashes(ParticleSystem** slots, const u32* serials) {
    // The slots are only forgotten, not killed. The serial test stands before the flag test, so
    // the flags are read from a system known to be the slot's own. Without a particle manager
    // nothing can be confirmed and the slots are emptied.
    const ParticleManager* pm = gSfxManager ? gSfxManager->particleManager : nullptr;
    for (int i = 0; i < WeatherManager::kSplashes; i++)
        if (slots[i] && (!pm || !pm->IsLiveSystem(slots[i], serials[i]) || !(slots[i]->systemFlags & PSF_ACTIVE)))
            slots[i] = nullptr;
}

int freeSplash(ParticleSystem** slots) {
    for (int i = 0; i < WeatherManager::kSplashes; i++)
        if (!slots[i]) return i;
    return -1;
}

// The splashes' emission rates: on the ground and on a character.
constexpr float kEnvSplashRate = 32.0f, kCharSplashRate = 16.0f;

// A splash runs once, at its own emission rate.
void startSplash(ParticleSystem* s, float rate) {
    if (s->type == PART_SYS_GENERIC) static_cast<GenericSystem*>(s)->SetEmissionRate(rate);
    // Without the repeat the system runs out by itself, which is what lets freeEndedSplashes
    // reclaim its slot.
    s->systemFlags &= ~u32{PSF_REPEAT};
}

}  // namespace

void WeatherManager::UpdateRainEnvSplashes() {
    if (!envSplashes) return;
    // Splashes belong to the height of a storm: intensity 97 gives 2.5, cut to 2, and from 99 on
    // the full 5 are tried. Below 95.8 there are none.
    const int k = static_cast<int>(limit(static_cast<float>(static_cast<int>((rainIntensity - 95.0f) * 5.0f * 0.25f)), 0.0f, 5.0f));
    for (int i = 0; i < k; i++) CreateRainEnvSplash();
    freeEndedSplashes(envSplashes, envSplashSerials);
}

void WeatherManager::UpdateRainCharSplashes() {
    if (!charSplashes) return;
    // The same ramp but steeper, four attempts a point: 97 gives 8, and from 99 on the limit of 16
    // applies. Many attempts come to nothing, since the joint and its slope are picked by chance.
    const int k = static_cast<int>(limit(static_cast<float>(static_cast<int>((rainIntensity - 95.0f) * 16.0f * 0.25f)), 0.0f, 16.0f));
    for (int i = 0; i < k; i++) CreateRainCharSplash();
    freeEndedSplashes(charSplashes, charSplashSerials);
}

void WeatherManager::CreateRainEnvSplash() {
    SfxManager* sfx = gSfxManager;
    EnvironmentCollisionManager* m = levelCollision();
    const tCamera* cam = weatherCamera();
    if (!envSplashes || !sfx || !sfx->spriteEd || !m || !cam) return;
    // The slot is looked for before the collision test, so a full set costs little.
    const int slot = freeSplash(envSplashes);
    if (slot < 0) return;
    const float r = 5.0f + static_cast<float>(random(511)) * 0.1f;
    // Spreads the splashes 45 degrees to either side of the heading, narrower than the half circle
    // of spawnAngle, so they land mostly in view.
    float a = heading(*cam) + static_cast<float>(random(255)) * (kPi * 0.5f) / 255.0f - kPi * 0.25f;
    a = std::fmod(a, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    const float x = cam->position.x + r * tableSine(a), z = cam->position.z + r * tableCos(a);
    gameCollideResult hit;
    if (!segmentHit(*m, Point4d(x, cam->position.y + 2.0f, z, 1.0f), Point4d(x, cam->position.y - 16.0f, z, 1.0f), hit))
        return;
    // Raised 0.2 above the surface that was hit, which keeps the splash from starting in the
    // ground.
    ParticleSystem* s = sfx->spriteEd->CreateParticleSystemByID(sfx->particleManager, kEnvSplashId,
                                                                Point4d(x, hit.point.y + 0.2f, z, 1.0f));
    if (!s) return;
    startSplash(s, kEnvSplashRate);
    envSplashes[slot] = s;
    // Stored with the pointer so that freeEndedSplashes can tell this system from a later one at
    // the same address.
    envSplashSerials[slot] = s->serial;
}

void WeatherManager::CreateRainCharSplash() {
    SfxManager* sfx = gSfxManager;
    const tCamera* cam = weatherCamera();
    if (!charSplashes || !gObjManager || !sfx || !sfx->spriteEd || !sfx->particleManager || !cam) return;
    const int slot = freeSplash(charSplashes);
    if (slot < 0) return;
    // The player and the enemies the director holds.
    const u32 count = gNpcMaster ? gNpcMaster->fNumNpcs : 0;
    // Index 0 is the player and 1 to count are the enemies, so with three enemies each has one
    // chance in four. Without a director count is 0 and j must be 0, so gNpcMaster is not touched
    // on the next line.
    const u32 j = static_cast<u32>(pltRand()) % (count + 1);
    ObjHandle* h = j == 0 ? gPlayer1Handle : j <= NpcMaster::kMaxNpcs ? gNpcMaster->fNpcs[j - 1] : nullptr;
    _Obj* o = h ? h->obj : nullptr;
    if (!o || !o->is3D()) return;
    EngObj3D* model = static_cast<Obj3D*>(o)->getEngObj3D();
    if (!model || !model->drawEnabled || !model->hiers || !model->hierCount) return;
    static const u32 kJoints[7] = {12, 17, 13, 18, 15, 20, 23};
    // One of the seven listed joints is picked at random; a skeleton without it simply gets no
    // splash this time.
    Joint* joint = model->hiers[0].GetJoint(kJoints[static_cast<u32>(pltRand()) % 7]);
    if (!joint) return;
    const Matrix& w = joint->world;
    // Only where the limb lies nearly level.
    if (!(std::fabs(w.m[1][1]) < 0.4f)) return;
    // Moves the splash 0 to about 0.38 along that axis from the joint, so splashes on one limb do
    // not pile up in one place.
    const float along = static_cast<float>(random(127)) * 0.003f;
    Point4d p(w.m[3][0] + w.m[1][0] * along, w.m[3][1] + w.m[1][1] * along, w.m[3][2] + w.m[1][2] * along, 1.0f);
    // The half-unit shift towards the camera brings the splash out in front of the limb, where the
    // body would otherwise hide it.
    const Vector3d toCamera = Vector3d(cam->position.x - p.x, cam->position.y - p.y, cam->position.z - p.z).Normalized();
    p.x += 0.5f * toCamera.x;
    p.y += 0.5f * toCamera.y;
    p.z += 0.5f * toCamera.z;
    ParticleSystem* s = sfx->spriteEd->CreateParticleSystemByID(sfx->particleManager, kCharSplashId, p);
    if (!s) return;
    startSplash(s, kCharSplashRate);
    charSplashes[slot] = s;
    charSplashSerials[slot] = s->serial;
}
