// Snow and rain on the effects rig, loaded as a level with both weather bits
// loads them: flakes, vortices, drifts and splashes, and the rain's three
// packets checked word for word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "collis/collision.h"
#include "common/sys_fixture.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "game/fx/sfx_rig.h"
#include "obj/envobj.h"
#include "obj/objstream.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "plt/kernel.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::rigCamera;
using sfxtest::withEffects;

constexpr eLevel kWeatherLevel = eLevel(20);

// Runs `body` with the rig's level given both weather bits (as a level of
// snow and rain has them), its weather loaded by the effect manager's load.
int withWeather(const std::function<void(SfxManager&, WeatherManager&)>& body) {
    LevelInfo& info = game.sceneManager.levels[kWeatherLevel];
    const u8 saved = info.flags;
    const float savedFrame = game.frameTime;
    SceneManager* savedScene = gSceneManager;
    gSceneManager = &game.sceneManager;  // the level table, as the game has it
    info.flags = WeatherManager::kLevelSnowBit | WeatherManager::kLevelRainBit;
    const int rc = withEffects(kWeatherLevel, [&](SfxManager& sfx) {
        ASSERT_NE(sfx.weatherManager, nullptr);
        WeatherManager& wm = *sfx.weatherManager;
        ASSERT_EQ(wm.flags, WeatherManager::kSnowLoaded | WeatherManager::kRainLoaded);
        wm.Reset();
        sfx.spriteManager->Draw();  // sprites may be made, as between a frame's update and draw
        pltSrand(11);
        body(sfx, wm);
        wm.KillSnow();
    });
    info.flags = saved;
    game.frameTime = savedFrame;
    gSceneManager = savedScene;
    return rc;
}

// Horizontal planes: a vertical segment meets the nearest it crosses.
class SlabLevel : public envCollideBase {
public:
    struct Slab {
        float y;
        float normalY;  // 1 a floor, -1 a roof
        u8 tag;
    };
    std::vector<Slab> slabs;
    int Test(const CollideInput& in, CollideResult& out) override {
        out.hit = 0;
        out.distance = 100.0f;
        const Slab* best = nullptr;
        float bestT = 2.0f;
        for (const Slab& s : slabs) {
            const float a = in.start.y - s.y, b = in.end.y - s.y;
            if (a * b > 0.0f || a == b) continue;
            const float t = a / (a - b);
            if (t < bestT) bestT = t, best = &s;
        }
        if (!best) return 0;
        out.hit = 1;
        out.distance = bestT;
        out.point[0] = in.start.x + (in.end.x - in.start.x) * bestT;
        out.point[1] = best->y;
        out.point[2] = in.start.z + (in.end.z - in.start.z) * bestT;
        out.point[3] = 1.0f;
        out.normal[0] = 0.0f, out.normal[1] = best->normalY, out.normal[2] = 0.0f;
        out.tag = best->tag;
        out.stripFlags = 0;
        out.strip = nullptr;
        return 1;
    }
    int TestCylinder(const CollideCylinderInput&, CollideCylinderResult& out, const Vector4d*) override {
        out.hit = 0;
        return 0;
    }
};

struct SlabSwap {
    SlabLevel level;
    envCollideBase* saved = game.envCollisionManager.collider;
    explicit SlabSwap(std::vector<SlabLevel::Slab> slabs) {
        level.slabs = std::move(slabs);
        game.envCollisionManager.collider = &level;
    }
    ~SlabSwap() { game.envCollisionManager.collider = saved; }
};

int liveNear(const WeatherManager& wm) {
    int n = 0;
    for (int i = 0; i < WeatherManager::kNearFlakes; i++) n += wm.nearSnow[i].sprite != nullptr;
    return n;
}
int liveDistant(const WeatherManager& wm) {
    int n = 0;
    for (int i = 0; i < WeatherManager::kDistantFlakes; i++) n += wm.distantSnow[i].sprite != nullptr;
    return n;
}

// Near snow: never below 60, one chance in 64 at exactly 60, 41 in 64 at 100.
TEST(WeatherSnow, NearFlakesNeverBelowSixty) {
    struct Case {
        float intensity;
        int lo, hi;  // flakes made in 640 tries
    } cases[] = {{10.0f, 0, 0}, {59.9f, 0, 0}, {60.0f, 2, 24}, {100.0f, 360, 460}};
    for (const Case& c : cases) {
        EXPECT_EQ(0, withWeather([&](SfxManager&, WeatherManager& wm) {
                      wm.snowIntensity = c.intensity;
                      int made = 0;
                      for (int i = 0; i < 640; i++) {
                          wm.UpdateNearSnow();
                          made += liveNear(wm);
                          wm.KillSnow();
                      }
                      EXPECT_GE(made, c.lo) << c.intensity;
                      EXPECT_LE(made, c.hi) << c.intensity;
                  }));
    }
}

// Switching the weather off leaves no flake, and nothing new comes: no flake,
// drop or lens drop, however long the level runs.
TEST(WeatherSnow, SwitchedOffLeavesNoFlakeAndMakesNothing) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        wm.snowIntensity = wm.snowTarget = wm.rainIntensity = wm.rainTarget = 100.0f;
        wm.nextSnowStorm = wm.nextRainStorm = 1e9f;
        wm.nextDistantFlake = wm.nextNearDrop = wm.nextLensDrop = 0.0f;
        for (int i = 0; i < 30; i++) wm.Update();
        EXPECT_GT(liveDistant(wm), 0);
        EXPECT_GT(liveNear(wm), 0);
        EXPECT_GT(wm.liveDrops, 0);
        wm.EnableRainSnow(false);
        EXPECT_EQ(liveDistant(wm) + liveNear(wm), 0);
        for (int i = 0; i < WeatherManager::kNearDrops; i++) wm.nearDrops[i].active = 0;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) wm.lensDrops[i].active = 0;
        for (int i = 0; i < 600; i++) wm.Update();
        EXPECT_EQ(liveDistant(wm) + liveNear(wm), 0);
        int drops = 0, lens = 0;
        for (int i = 0; i < WeatherManager::kNearDrops; i++) drops += wm.nearDrops[i].active != 0;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) lens += wm.lensDrops[i].active;
        EXPECT_EQ(drops, 0);
        EXPECT_EQ(lens, 0);
    }));
}

// A point with a roof between it and the camera is refused; one over a floor only is kept;
// with no level every point is.
TEST(WeatherSnow, StartPointsUnderARoofAreRefused) {
    struct Case {
        std::vector<SlabLevel::Slab> slabs;
        bool valid;
    } cases[] = {
        {{}, true},
        {{{-1.0f, 1.0f, 0}}, true},                    // the floor under the camera
        {{{5.0f, -1.0f, 0}}, false},                   // a roof between the point (y 10) and the camera (y 0)
        {{{5.0f, 1.0f, 0}, {-1.0f, 1.0f, 0}}, true},   // floors only: the search steps past each
        {{{8.0f, 1.0f, 0}, {3.0f, -1.0f, 0}}, false},  // a floor, then a roof below it
        {{{20.0f, -1.0f, 0}}, true},                   // a roof above the point's top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, withWeather([&](SfxManager&, WeatherManager& wm) {
                      SlabSwap swap(c.slabs);
                      EXPECT_EQ(wm.IsValidStartPoint(Point4d(3, 10, 12, 1)), c.valid) << c.slabs.size();
                  }));
    }
}

// A flake right on a vortex centre stays finite (no direction there); others circle it and are pulled in.
TEST(WeatherSnow, VortexCentreFlakeStaysFinite) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        wm.snowIntensity = 100.0f;
        for (int i = 0; i < 200 && !wm.nearSnow[0].sprite; i++) wm.UpdateNearSnow();
        ASSERT_NE(wm.nearSnow[0].sprite, nullptr);
        wmVortex& v = wm.vortices[1];
        const Point4d p = wm.nearSnow[0].sprite->position;
        v = wmVortex{p.x - 4, p.y - 0.5f, p.z - 4, p.x + 4, p.y + 7.5f, p.z + 4, p.x, p.y - 0.5f, p.z, 4, 8, 0.15f, 10};
        wmNearSnow& f = wm.nearSnow[0];
        f.vortex = -1;
        wm.UpdateSpriteInVortex(f);
        EXPECT_EQ(f.vortex, 1);
        EXPECT_EQ(f.vx, 0.0f);
        EXPECT_EQ(f.vz, 0.0f);
        EXPECT_GE(f.vy, -0.031f);  // the lift, within a unit of the centre
        // One unit east of the centre: round it (towards -z) and pulled back west.
        f.sprite->position.x = p.x + 1.0f;
        wm.UpdateSpriteInVortex(f);
        EXPECT_NEAR(f.vx, -0.01f, 1e-6f);
        EXPECT_NEAR(f.vz, -0.15f, 1e-6f);
    }));
}

// A vortex starts only over a floor, lives 10 to 11.02 s and ends when the camera is 60 units off.
TEST(WeatherSnow, VortexStartsOnAFloorAndEnds) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        {
            SlabSwap swap({{2.0f, -1.0f, 0}});
            for (int i = 0; i < 500; i++) wm.UpdateVortices();
            for (int i = 0; i < WeatherManager::kVortices; i++) EXPECT_EQ(wm.vortices[i].radius, 0.0f);
        }
        SlabSwap swap({{-1.0f, 1.0f, 0}});
        for (int i = 0; i < 500 && wm.vortices[0].radius == 0.0f; i++) wm.UpdateVortex(wm.vortices[0]);
        const wmVortex& v = wm.vortices[0];
        ASSERT_EQ(v.radius, 4.0f);
        EXPECT_FLOAT_EQ(v.cy, -1.0f);
        EXPECT_FLOAT_EQ(v.cz, 20.0f);  // 20 units along the camera's forward (+z)
        EXPECT_GE(v.life, 10.0f);
        EXPECT_LE(v.life, 11.02f);
        EXPECT_FLOAT_EQ(v.maxY - v.minY, 8.0f);
        wm.vortices[0].cx = 61.0f;
        wm.UpdateVortex(wm.vortices[0]);
        wm.UpdateVortex(wm.vortices[0]);
        EXPECT_EQ(wm.vortices[0].radius, 0.0f);
    }));
}

// A puff needs the snow 0.5 above the feet; eight at most; each is gone after 1 s.
TEST(WeatherSnow, DriftPuffsFromHalfAUnitLiveOneSecond) {
    EXPECT_EQ(0, withWeather([](SfxManager& sfx, WeatherManager& wm) {
        const u32 before = sfxtest::liveSystems(sfx);
        game.frameTime = 0.3f;
        wm.lastDrift = Point4d(0, 0, 4.75f, 1);
        wm.LaunchSnowDriftSprites(Point4d(0, 0, 5, 1), 0.49f);
        EXPECT_EQ(wm.drifts[0].system, nullptr);
        wm.LaunchSnowDriftSprites(Point4d(0, 0, 5, 1), 0.5f);
        ASSERT_NE(wm.drifts[0].system, nullptr);
        EXPECT_EQ(wm.drifts[0].system->id, 22u);
        // Ahead of the step: twice the step beyond the feet, half a unit up.
        EXPECT_FLOAT_EQ(wm.drifts[0].system->position.z, 5.5f);
        EXPECT_FLOAT_EQ(wm.drifts[0].system->position.y, 0.5f);
        for (int i = 0; i < 12; i++) wm.LaunchSnowDriftSprites(Point4d(0, 0, 5, 1), 5.0f);
        EXPECT_EQ(sfxtest::liveSystems(sfx) - before, 8u);
        for (int i = 0; i < 3; i++) wm.UpdateSnowDriftSystems();
        EXPECT_NE(wm.drifts[0].system, nullptr);
        wm.UpdateSnowDriftSystems();
        for (int i = 0; i < WeatherManager::kDriftSystems; i++) EXPECT_EQ(wm.drifts[i].system, nullptr);
    }));
}

// Splashes only above 95: at 100, five on the ground a frame, none without a
// level under them; each runs once at an emission rate of 32.
TEST(WeatherRain, GroundSplashesAtFullRain) {
    struct Case {
        float intensity;
        bool level;
        int made;
    } cases[] = {{95.0f, true, 0}, {96.0f, true, 1}, {100.0f, true, 5}, {100.0f, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(0, withWeather([&](SfxManager& sfx, WeatherManager& wm) {
                      SlabSwap swap(c.level ? std::vector<SlabLevel::Slab>{{-1.0f, 1.0f, 0}} : std::vector<SlabLevel::Slab>{});
                      const u32 before = sfxtest::liveSystems(sfx);
                      wm.rainIntensity = c.intensity;
                      wm.UpdateRainEnvSplashes();
                      EXPECT_EQ(static_cast<int>(sfxtest::liveSystems(sfx) - before), c.made) << c.intensity;
                      int slots = 0;
                      for (int i = 0; i < WeatherManager::kSplashes; i++) slots += wm.envSplashes[i] != nullptr;
                      EXPECT_EQ(slots, c.made);
                      if (c.made) {
                          EXPECT_EQ(wm.envSplashes[0]->id, 23u);
                          EXPECT_FLOAT_EQ(wm.envSplashes[0]->position.y, -0.8f);
                          EXPECT_EQ(wm.envSplashes[0]->systemFlags & PSF_REPEAT, 0u);
                          EXPECT_EQ(static_cast<GenericSystem*>(wm.envSplashes[0])->emissionRate, 32.0f);
                      }
                  }));
    }
}

// Splashes and drift puffs end by themselves: their manager kills them and
// gives their memory back. Their slots are let go without reading the dead
// systems, and a drift is not killed twice.
TEST(WeatherRain, EndedSplashesAndDriftsAreLetGo) {
    EXPECT_EQ(0, withWeather([](SfxManager& sfx, WeatherManager& wm) {
        SlabSwap swap(std::vector<SlabLevel::Slab>{{-1.0f, 1.0f, 0}});
        wm.rainIntensity = 100.0f;
        wm.UpdateRainEnvSplashes();
        wm.lastDrift = Point4d(0, 0, 4.75f, 1);
        wm.LaunchSnowDriftSprites(Point4d(0, 0, 5, 1), 5.0f);
        ASSERT_NE(wm.envSplashes[0], nullptr);
        ASSERT_NE(wm.drifts[0].system, nullptr);
        for (ParticleSystem* s : {wm.envSplashes[0], wm.envSplashes[1], wm.drifts[0].system}) sfx.particleManager->KillSystem(s);
        const u32 live = sfxtest::liveSystems(sfx);
        wm.rainIntensity = 0.0f;  // nothing new
        wm.UpdateRainEnvSplashes();
        EXPECT_EQ(wm.envSplashes[0], nullptr);
        EXPECT_EQ(wm.envSplashes[1], nullptr);
        EXPECT_NE(wm.envSplashes[2], nullptr) << "a running splash keeps its slot";
        game.frameTime = 0.02f;
        wm.UpdateSnowDriftSystems();
        EXPECT_EQ(wm.drifts[0].system, nullptr);
        EXPECT_EQ(sfxtest::liveSystems(sfx), live);
    }));
}

// An ended splash's or drift's memory may go to another effect's system at
// once: the slot lets it go, neither holding nor killing the other's system.
TEST(WeatherRain, ASlotLetsGoOfAnotherEffectsSystem) {
    EXPECT_EQ(0, withWeather([](SfxManager& sfx, WeatherManager& wm) {
        SlabSwap swap(std::vector<SlabLevel::Slab>{{-1.0f, 1.0f, 0}});
        wm.rainIntensity = 100.0f;
        wm.UpdateRainEnvSplashes();
        wm.lastDrift = Point4d(0, 0, 4.75f, 1);
        wm.LaunchSnowDriftSprites(Point4d(0, 0, 5, 1), 5.0f);
        ParticleSystem* splash = wm.envSplashes[0];
        ParticleSystem* drift = wm.drifts[0].system;
        ASSERT_NE(splash, nullptr);
        ASSERT_NE(drift, nullptr);
        sfx.particleManager->KillSystem(splash);
        sfx.particleManager->KillSystem(drift);
        // Two beam sparks take the freed items.
        const u32 before = sfxtest::liveSystems(sfx);
        sfx.HmmBeamSS(Vector3d(0, 0, 50), Vector3d(0, 0, 0), 0.5f);
        sfx.HmmBeamSS(Vector3d(0, 0, 50), Vector3d(0, 0, 0), 0.5f);
        const std::vector<GenericSystem*> sparks = sfxtest::newSystems(sfx, before);
        ASSERT_EQ(sparks.size(), 2u);
        const bool reused = (sparks[0] == splash || sparks[1] == splash) && (sparks[0] == drift || sparks[1] == drift);
        ASSERT_TRUE(reused) << "the sparks were made in the ended systems' items";
        wm.rainIntensity = 0.0f;  // nothing new
        wm.UpdateRainEnvSplashes();
        EXPECT_EQ(wm.envSplashes[0], nullptr);
        game.frameTime = 2.0f;
        wm.UpdateSnowDriftSystems();
        EXPECT_EQ(wm.drifts[0].system, nullptr);
        EXPECT_EQ(sfxtest::liveSystems(sfx), before + 2) << "the sparks run on";
    }));
}

// A blower whose definition runs once ends as soon as the weather first
// starts it, and its manager may give its item to another effect at once:
// the weather lets the blower go and writes nothing into the other's
// system, and the placed blower, removed, leaves that system running.
TEST(WeatherSnow, AOneShotBlowerIsLetGoOnceItHasEnded) {
    EXPECT_EQ(0, withWeather([](SfxManager& sfx, WeatherManager& wm) {
        EdSystem* def = sfx.spriteEd->FindSystemByID(kEnvPartSnowBlowerAimed);
        ASSERT_NE(def, nullptr);
        def->flags &= ~u32{PSF_CONTINUOUS};
        // The blower as the level places it, ahead of the camera.
        game.objManager.init();
        alignas(16) u32 record[63] = {};
        record[0] = kEnvPartSnowBlowerAimed;
        reinterpret_cast<envLevelObjectBase*>(record)->position[2] = 5.0f;
        ObjHandle* h = game.objManager.createObj(kObjEnvParticleSystem, "P", nullptr, kEnvPartSnowBlowerAimed, nullptr,
                                                 reinterpret_cast<envLevelObjectBase*>(record));
        ASSERT_NE(h, nullptr);
        ParticleSystem* blower = static_cast<EnvParticleSystem*>(h->obj)->system;
        ASSERT_NE(blower, nullptr);
        ASSERT_EQ(wm.blowers[0].system, blower);
        const u32 serial = blower->serial;
        // Its off time over, the weather starts it, and it runs out at once.
        game.frameTime = 0.5f;
        bool started = false;
        for (int i = 0; i < 60 && sfx.particleManager->IsLiveSystem(blower, serial); i++) {
            sfxtest::effectFrame(sfx);
            started |= wm.blowers[0].state == 3;
        }
        EXPECT_TRUE(started);
        ASSERT_FALSE(sfx.particleManager->IsLiveSystem(blower, serial)) << "the one-shot blower ran on";
        // A beam spark takes the freed item.
        const u32 before = sfxtest::liveSystems(sfx);
        sfx.HmmBeamSS(Vector3d(0, 0, 50), Vector3d(0, 0, 0), 0.5f);
        const std::vector<GenericSystem*> sparks = sfxtest::newSystems(sfx, before);
        ASSERT_EQ(sparks.size(), 1u);
        ASSERT_EQ(static_cast<ParticleSystem*>(sparks[0]), blower) << "the spark was made in the blower's item";
        GenericSystem* spark = sparks[0];
        const float rate = spark->emissionRate;
        const u32 flags = spark->systemFlags, sparkSerial = spark->serial;
        // The weather's ramps up, on and down (30 s) leave the spark alone.
        for (int i = 0; i < 60; i++) wm.Update();
        EXPECT_EQ(wm.blowers[0].system, nullptr);
        EXPECT_EQ(spark->emissionRate, rate);
        EXPECT_EQ(spark->systemFlags, flags);
        // Streamed in or out, the blower goes by its own place, not the spark's far off.
        Point4d placed(0.0f, 0.0f, 5.0f, 1.0f);
        EXPECT_FALSE(checkParticleSystemExtents(static_cast<EnvParticleSystem*>(h->obj), &placed, 2.0f, 2.0f));
        game.objManager.removeObj(h);
        EXPECT_TRUE(sfx.particleManager->IsLiveSystem(spark, sparkSerial)) << "the removed blower killed the spark";
        game.objManager.destroy();
    }));
}

// ---- packets ------------------------------------------------------------------------------

u64 bitsOf(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

const u64 kUnsent = 0xA5A5A5A5A5A5A5A5ull;
void mark(u8* packet, int bytes) { std::memset(packet, 0xA5, static_cast<size_t>(bytes)); }
const u128* qw(const u8* packet) { return reinterpret_cast<const u128*>(packet); }

// The backdrop: none below 80; at 100 the alpha is the layer's density; the
// packet word for word; paused, drawn where it stood.
TEST(WeatherPackets, BackdropLayers) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        for (float intensity : {0.0f, 79.9f, 80.0f}) {
            mark(wm.backdrop[0].packet, 320);
            mark(wm.backdrop[1].packet, 320);
            wm.rainIntensity = intensity;
            wm.DrawRainBackdrop();
            EXPECT_EQ(qw(wm.backdrop[0].packet)[0].lo, kUnsent) << intensity;
            EXPECT_EQ(qw(wm.backdrop[1].packet)[0].lo, kUnsent) << intensity;
        }
        wm.rainIntensity = 100.0f;
        wm.backdrop[0].u = 0.5f, wm.backdrop[0].v = 0.25f;
        wm.backdrop[1].u = -0.5f, wm.backdrop[1].v = -0.5f;
        game.frameTime = 1.0f / 60.0f;
        wm.DrawRainBackdrop();
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            const u128* q = qw(wm.backdrop[i].packet);
            const u32 alpha = static_cast<u32>(wm.backdrop[i].density);
            EXPECT_EQ(q[0].lo, 0x7000000Fu);
            EXPECT_EQ(q[0].hi, u64{0x5000000F} << 32);
            EXPECT_EQ(q[1].hi, 0xEu);           // the texture environment's A+D tag
            EXPECT_EQ(q[5].hi, 0x09u);          // CLAMP_2 repeat
            EXPECT_EQ(q[5].lo, 0u);
            EXPECT_EQ(q[6].hi, 0x43u);          // ALPHA_2 blend, fixed alpha 128
            EXPECT_EQ(q[6].lo, 0x8000000044ull);
            EXPECT_EQ(q[9].lo, u64{2} | u64{1} << 15 | u64{1} << 46 | u64{0x25e} << 47 | u64{3} << 60);
            EXPECT_EQ(q[9].hi, 0x412u);
            EXPECT_EQ(q[11].lo, u64{128} | u64{128} << 32);
            EXPECT_EQ(q[11].hi, u64{128} | u64{alpha} << 32);
            // The camera looks down +z, level: yaw pi/2, pitch 0; the screen round the GS offset.
            const float u = wm.backdrop[i].u, v = wm.backdrop[i].v;
            const float s0 = u + 1.5707964f * 8.0f * 4.0f / 6.28318531f, t0 = v;
            float s;
            const u32 sBits = static_cast<u32>(q[10].lo);
            std::memcpy(&s, &sBits, sizeof s);
            EXPECT_NEAR(static_cast<double>(s), static_cast<double>(s0), 1e-4);
            EXPECT_EQ(q[10].lo >> 32, bitsOf(t0));
            EXPECT_EQ(q[10].hi, bitsOf(1.0f));
            const DisplayEnvInfo& d = sysDisplayEnv::pTheDisplayEnv->settings;
            const u32 x0 = static_cast<u32>(d.offsetX - d.viewWidth / 2 * 16), y0 = static_cast<u32>(d.offsetY - d.viewHeight / 2 * 16);
            const u32 x1 = static_cast<u32>(d.offsetX + d.viewWidth / 2 * 16), y1 = static_cast<u32>(d.offsetY + d.viewHeight / 2 * 16);
            EXPECT_EQ(q[12].lo, u64{x0} | u64{y0} << 32);
            EXPECT_EQ(q[12].hi, u64{512u * static_cast<u32>(i)});
            EXPECT_EQ(q[15].lo, u64{x1} | u64{y1} << 32);
            EXPECT_EQ(q[13].lo >> 32, bitsOf(t0 + 2.0f));
        }
        // The layers fell: v less its 2.8 x frame time (the far one 0.98 of it), kept above -1.
        EXPECT_NEAR(wm.backdrop[0].v, 0.25f - 2.8f / 60.0f, 1e-5f);
        EXPECT_NEAR(wm.backdrop[1].v, -0.5f - 0.98f * 2.8f / 60.0f, 1e-5f);
        // Paused: drawn, not moved.
        const float v0 = wm.backdrop[0].v, u0 = wm.backdrop[0].u;
        mark(wm.backdrop[0].packet, 320);
        game.stateFlags |= 1;
        wm.DrawRainBackdrop();
        game.stateFlags &= ~1u;
        EXPECT_EQ(wm.backdrop[0].v, v0);
        EXPECT_EQ(wm.backdrop[0].u, u0);
        EXPECT_EQ(qw(wm.backdrop[0].packet)[0].lo, 0x7000000Fu);
        // Half way from 80: half the density.
        wm.rainIntensity = 90.0f;
        wm.DrawRainBackdrop();
        EXPECT_EQ(qw(wm.backdrop[0].packet)[11].hi >> 32, static_cast<u32>(wm.backdrop[0].density / 2));
    }));
}

// Near rain: one streak a drop whose both ends land in range, clear at the
// head and int(intensity x 0.8) at the tail; none kept sends nothing.
TEST(WeatherPackets, NearRainClipsWholeDrops) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        for (int i = 0; i < WeatherManager::kNearDrops; i++) wm.nearDrops[i] = wmNearDrop{};
        mark(wm.nearRainPacket, WeatherManager::kNearRainBytes);
        wm.DrawNearRain();
        EXPECT_EQ(qw(wm.nearRainPacket)[0].lo, kUnsent);
        const Matrix& m = rigCamera().worldToScreen;
        auto fixed = [&](const Point4d& p, int k) {
            const Point4d s = p * m;
            const float c[4] = {s.x / s.w * 16.0f, s.y / s.w * 16.0f, s.z / s.w * 16.0f, s.w * 16.0f};
            return static_cast<s64>(c[k]);
        };
        struct Drop {
            Point4d at;
            bool kept;
        } drops[] = {
            {Point4d(0, 1, 10, 1), true},     // in front
            {Point4d(0, 200, 10, 1), false},  // far above the top
            {Point4d(200, 1, 10, 1), false},  // far off to the side
            {Point4d(-1, -1, 20, 1), true},
        };
        int n = 0;
        for (const Drop& d : drops) wm.nearDrops[n++] = wmNearDrop{d.at, Point4d(0, -1, 0, 0), 1};
        wm.rainIntensity = 77.0f;
        wm.DrawNearRain();
        const u128* q = qw(wm.nearRainPacket);
        EXPECT_EQ(q[0].lo, 0x7000000Bu);  // 3 + 2 drops x 4
        EXPECT_EQ(q[0].hi, u64{0x5000000B} << 32);
        EXPECT_EQ(q[1].lo, u64{1} | u64{1} << 60);
        EXPECT_EQ(q[1].hi, 0xEu);
        EXPECT_EQ(q[2].lo, 0x44u);
        EXPECT_EQ(q[2].hi, 0x42u);
        EXPECT_EQ(q[3].lo, u64{2} | u64{1} << 15 | u64{1} << 46 | u64{0x249} << 47 | u64{4} << 60);
        EXPECT_EQ(q[3].hi, 0x4141u);
        int at = 4;
        for (const Drop& d : drops) {
            if (!d.kept) continue;
            const Point4d tail(d.at.x, d.at.y - 1, d.at.z, 1);
            EXPECT_EQ(q[at].lo, u64{128} | u64{128} << 32);
            EXPECT_EQ(q[at].hi, u64{128});
            EXPECT_NEAR(static_cast<double>(static_cast<s32>(q[at + 1].lo)), static_cast<double>(fixed(d.at, 0)), 1.0);
            EXPECT_NEAR(static_cast<double>(static_cast<s32>(q[at + 1].lo >> 32)), static_cast<double>(fixed(d.at, 1)), 1.0);
            EXPECT_EQ(q[at + 2].hi, u64{128} | u64{61} << 32);
            EXPECT_NEAR(static_cast<double>(static_cast<s32>(q[at + 3].lo >> 32)), static_cast<double>(fixed(tail, 1)), 1.0);
            at += 4;
        }
        // The range's edges: X from 0 to 60000 (12.4), Z to 16000000.
        for (int k = 0; k < 2; k++) {
            const u128& xyz = q[5 + 2 * k];
            EXPECT_LE(static_cast<u32>(xyz.lo), 60000u);
            EXPECT_LE(static_cast<u32>(xyz.hi), 16000000u);
        }
    }));
}

// Lens drops: a fan of 16 segments above size 0.05, else 8, closing where it
// began; the rim's alpha fades with the life left; the packet word for word.
TEST(WeatherPackets, LensFansClose) {
    EXPECT_EQ(0, withWeather([](SfxManager&, WeatherManager& wm) {
        for (int i = 0; i < WeatherManager::kLensDrops; i++) wm.lensDrops[i] = wmLensDrop{};
        mark(wm.lensRainPacket, WeatherManager::kLensRainBytes);
        wm.DrawLensRain();
        EXPECT_EQ(qw(wm.lensRainPacket)[0].lo, kUnsent);
        wm.lensDrops[0] = wmLensDrop{0, 1, 0.5f, 0.25f, 0.06f, 0.45f};
        wm.lensDrops[3] = wmLensDrop{0, 1, 0.25f, 0.75f, 0.05f, 1.5f};
        wm.DrawLensRain();
        const u128* q = qw(wm.lensRainPacket);
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        const int W = d ? d->settings.viewWidth : 640, H = d ? d->settings.viewHeight : 448;
        const u32 qwc = 5 + (1 + 18 * 3) + (1 + 10 * 3);
        EXPECT_EQ(q[0].lo, 0x70000000u | qwc);
        EXPECT_EQ(q[1].lo, u64{4} | u64{1} << 60);
        EXPECT_EQ(q[2].hi, 0x06u);  // TEX0_1: the frame as a 1024 x 512 texture
        EXPECT_EQ((q[2].lo >> 26) & 0xF, 10u);
        EXPECT_EQ((q[2].lo >> 30) & 0xF, 9u);
        EXPECT_EQ((q[2].lo >> 14) & 0x3F, static_cast<u64>((W + 63) / 64));
        EXPECT_EQ((q[2].lo >> 34) & 1, 1u);
        EXPECT_EQ(q[3].hi, 0x3Fu);
        EXPECT_EQ(q[4].lo, 0x44u);
        EXPECT_EQ(q[5].lo, 0x00000FC400000061ull);
        EXPECT_EQ(q[5].hi, 0x14u);
        struct Fan {
            int at, segments;
            u32 rim;
            float x, y, size;
        } fans[] = {{6, 16, 32, 0.5f, 0.25f, 0.06f}, {6 + 55, 8, 64, 0.25f, 0.75f, 0.05f}};
        for (const Fan& f : fans) {
            SCOPED_TRACE(f.segments);
            const u128* t = q + f.at;
            EXPECT_EQ(t[0].lo, static_cast<u64>(f.segments + 2) | u64{1} << 15 | u64{1} << 46 | u64{0x5d} << 47 | u64{3} << 60);
            EXPECT_EQ(t[0].hi, 0x412u);
            EXPECT_EQ(t[1].lo & 0xFFFFFFFF, bitsOf(f.x * static_cast<float>(W) / 1024.0f));
            EXPECT_EQ(t[2].hi, u64{128} | u64{128} << 32);
            EXPECT_EQ(t[3].lo & 0xFFFF, static_cast<u64>((2048 + static_cast<int>(f.x * W) - W / 2) * 16) & 0xFFFF);
            EXPECT_EQ(t[3].hi, 0x6fff0u);
            const u128* first = t + 4;
            const u128* last = t + 4 + 3 * f.segments;
            EXPECT_EQ(first[1].hi >> 32, f.rim);
            // The rim ends where it began.
            EXPECT_NEAR(static_cast<double>(last[2].lo & 0xFFFF), static_cast<double>(first[2].lo & 0xFFFF), 16.0);
            EXPECT_NEAR(static_cast<double>((last[2].lo >> 32) & 0xFFFF), static_cast<double>((first[2].lo >> 32) & 0xFFFF), 16.0);
            // Its first point lies straight below the centre by the size (cos 0 = 1 on y).
            EXPECT_EQ((first[2].lo >> 32) & 0xFFFF,
                      static_cast<u64>((2048 + static_cast<int>((f.y + f.size) * H) - H / 2) * 16) & 0xFFFF);
        }
    }));
}

// A display wider than the 1024-pixel texture stops the game naming the lens.
TEST(WeatherPackets, LensNeedsTheFrameToFitTheTexture) {
    systest::TerminalCapture term;
    EXPECT_NE(0, withWeather([](SfxManager&, WeatherManager& wm) {
        wm.lensDrops[0] = wmLensDrop{0, 1, 0.5f, 0.5f, 0.02f, 1.0f};
        sysDisplayEnv::pTheDisplayEnv->settings.viewWidth = 1280;
        wm.DrawLensRain();
    }));
    EXPECT_NE(term.text().find("ERROR in WeatherManager::DrawLensRain - texture must be as large as frame buffer"),
              std::string::npos);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
