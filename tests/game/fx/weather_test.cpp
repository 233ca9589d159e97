// The weather: its storm cycles, the wind, the intensity steps, the switch,
// the snow blowers and the rain's drops, lens drops and sound.
#include "fx/weather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "flow/game.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "plt/kernel.h"
#include "sprite/sprite.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Weather : ::testing::Test {
    std::unique_ptr<WeatherManager> wm = std::make_unique<WeatherManager>();
    ObjManager* savedObj = gObjManager;
    float savedFrame = game.frameTime;
    void SetUp() override {
        pltSrand(7);
        gObjManager = nullptr;
        game.frameTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        gObjManager = savedObj;
        game.frameTime = savedFrame;
    }
};

TEST_F(Weather, ConstructedEnabledWithoutSound) {
    EXPECT_EQ(wm->flags, 0u);
    EXPECT_EQ(wm->enabled, 1u);
    EXPECT_EQ(wm->rainSound, WeatherManager::kNoSound);
    EXPECT_EQ(wm->clock, 0.0f);
}

// The first enabled frame after Reset flips each storm; the phases then last
// 25..88.75 s of weather and 5..12.75 s of calm, seeded.
TEST_F(Weather, StormPhasesFlipAndLastTheirRanges) {
    wm->flags = WeatherManager::kSnowLoaded;
    wm->Reset();
    wm->Update();
    EXPECT_EQ(wm->snowTarget, 100.0f);
    struct Phase {
        float lo, hi;
    };
    for (u32 seed : {1u, 2u, 3u, 99u}) {
        pltSrand(seed);
        for (int round = 0; round < 4; round++) {
            const bool weather = wm->snowTarget > 50.0f;
            const float length = wm->nextSnowStorm - wm->clock;
            const Phase p = weather ? Phase{25.0f, 88.75f} : Phase{5.0f, 12.75f};
            EXPECT_GE(length, p.lo - 0.02f) << seed << " " << round;
            EXPECT_LE(length, p.hi + 0.02f) << seed << " " << round;
            wm->clock = wm->nextSnowStorm;  // the next frame changes it
            wm->UpdateSnowStorm();
            EXPECT_EQ(wm->snowTarget > 50.0f, !weather);
        }
    }
}

TEST_F(Weather, NineSlowFramesCutBothTargets) {
    ObjManager om;
    om.slowFrames = 8;
    gObjManager = &om;
    wm->flags = WeatherManager::kSnowLoaded;
    wm->snowTarget = wm->rainTarget = 100.0f;
    wm->nextSnowStorm = wm->nextRainStorm = 1000.0f;
    wm->UpdateSnowStorm();
    wm->UpdateRainStorm();
    EXPECT_EQ(wm->snowTarget, 100.0f);
    om.slowFrames = 9;
    wm->UpdateSnowStorm();
    wm->UpdateRainStorm();
    EXPECT_EQ(wm->snowTarget, 0.0f);
    EXPECT_EQ(wm->rainTarget, 0.0f);
    EXPECT_FLOAT_EQ(wm->nextSnowStorm, wm->clock + 4.0f);
    EXPECT_EQ(wm->nextDistantFlake, WeatherManager::kNever);
    EXPECT_EQ(wm->nextNearDrop, WeatherManager::kNever);
}

// The wind stays in [0, 0.1] and is zero without weather.
TEST_F(Weather, WindBoundsAndCalm) {
    struct Case {
        float intensity;
        bool blows;
    } cases[] = {{0.0f, false}, {50.0f, true}, {100.0f, true}};
    for (const Case& c : cases) {
        wm->Reset();
        wm->snowIntensity = c.intensity;
        wm->windStrength = 0.05f;
        for (int i = 0; i < 3000; i++) {
            wm->clock += game.frameTime;
            wm->UpdateWind();
            ASSERT_GE(wm->windStrength, 0.0f);
            ASSERT_LE(wm->windStrength, 0.1f);
        }
        if (!c.blows) {
            EXPECT_EQ(wm->wind.x, 0.0f);
            EXPECT_EQ(wm->wind.y, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(wm->wind.x, wm->windStrength * 0.05f * c.intensity);
            EXPECT_FLOAT_EQ(wm->wind.y, -0.5f * wm->windStrength * 0.05f * c.intensity);
        }
    }
}

// Rain steps +0.05 / -0.03 a frame; snow 0.25 % of the difference.
TEST_F(Weather, IntensitySteps) {
    wm->flags = WeatherManager::kSnowLoaded | WeatherManager::kRainLoaded;
    wm->nearDrops = nullptr;
    wm->Reset();
    wm->Update();  // both storms start
    EXPECT_NEAR(wm->rainIntensity, 0.05f, 1e-6f);
    EXPECT_NEAR(wm->snowIntensity, 0.25f, 1e-6f);
    wm->rainIntensity = 50.0f;
    wm->rainTarget = 0.0f;
    wm->nextRainStorm = 1e9f;
    wm->UpdateRain();
    EXPECT_NEAR(wm->rainIntensity, 49.97f, 1e-4f);
    const float held = wm->rainIntensity;
    wm->rainTarget = held;
    wm->UpdateRain();
    EXPECT_EQ(wm->rainIntensity, held);
}

// A positive target schedules the first spawn (100 - current) x 0.1 s ahead, at most 10 s.
TEST_F(Weather, TargetsScheduleSpawns) {
    struct Case {
        float current, target, delay;
    } cases[] = {{0.0f, 100.0f, 10.0f}, {50.0f, 100.0f, 5.0f}, {100.0f, 100.0f, 0.0f}, {120.0f, 100.0f, 0.0f}};
    for (const Case& c : cases) {
        wm->clock = 3.0f;
        wm->rainIntensity = c.current;
        wm->SetRainIntensity(c.target);
        EXPECT_FLOAT_EQ(wm->nextNearDrop, 3.0f + c.delay) << c.current;
        EXPECT_FLOAT_EQ(wm->nextLensDrop, 3.0f + c.delay) << c.current;
        wm->snowIntensity = c.current;
        wm->SetSnowIntensity(c.target);
        EXPECT_FLOAT_EQ(wm->nextDistantFlake, 3.0f + c.delay) << c.current;
    }
    wm->SetRainIntensity(0.0f);
    EXPECT_EQ(wm->nextNearDrop, WeatherManager::kNever);
}

// Switching off cuts everything and stops the storms from turning; on resumes them.
TEST_F(Weather, EnableRainSnowOffStopsEverything) {
    wm->flags = WeatherManager::kSnowLoaded;
    wm->Reset();
    wm->rainIntensity = wm->rainTarget = wm->snowIntensity = wm->snowTarget = 80.0f;
    wm->EnableRainSnow(false);
    EXPECT_EQ(wm->enabled, 0u);
    EXPECT_EQ(wm->rainIntensity + wm->rainTarget + wm->snowIntensity + wm->snowTarget, 0.0f);
    EXPECT_EQ(wm->nextDistantFlake, WeatherManager::kNever);
    EXPECT_EQ(wm->nextLensDrop, WeatherManager::kNever);
    for (int i = 0; i < 100; i++) wm->Update();
    EXPECT_EQ(wm->snowTarget, 0.0f);  // the storm did not turn
    wm->EnableRainSnow(true);
    EXPECT_EQ(wm->nextDistantFlake, WeatherManager::kNever);  // nothing else changes
    wm->Update();
    EXPECT_EQ(wm->snowTarget, 100.0f);  // its change time had passed
}

// Drops fall 0.75 of their velocity a frame and go below -5; the count is the live ones.
TEST_F(Weather, NearDropsFallAndDie) {
    std::vector<wmNearDrop> drops(WeatherManager::kNearDrops, wmNearDrop{});
    wm->nearDrops = drops.data();
    drops[0] = wmNearDrop{Point4d(0, -4.5f, 0, 1), Point4d(0, -1.0f, 0, 0), 1};
    drops[1] = wmNearDrop{Point4d(0, 10.0f, 0, 1), Point4d(0.1f, -1.0f, 0, 0), 1};
    wm->nextNearDrop = WeatherManager::kNever;
    wm->UpdateNearRain();
    EXPECT_EQ(drops[0].active, 0u);
    EXPECT_EQ(drops[1].active, 1u);
    EXPECT_FLOAT_EQ(drops[1].position.y, 9.25f);
    EXPECT_FLOAT_EQ(drops[1].position.x, 0.075f);
    EXPECT_EQ(wm->liveDrops, 1);
    wm->nearDrops = nullptr;
}

// At most 8 lens drops; one new drop per lens-drop time below intensity 50, four at 100;
// each lives 1 to 2 s and slides down.
TEST_F(Weather, LensDrops) {
    wmLensDrop drops[WeatherManager::kLensDrops] = {};
    wm->lensDrops = drops;
    struct Case {
        float intensity;
        int made;
    } cases[] = {{10.0f, 1}, {49.0f, 1}, {50.0f, 2}, {100.0f, 4}};
    for (const Case& c : cases) {
        for (wmLensDrop& d : drops) d = wmLensDrop{};
        wm->rainIntensity = c.intensity;
        wm->clock = 1.0f;
        wm->nextLensDrop = 0.5f;
        wm->UpdateLensRain();
        int live = 0;
        for (const wmLensDrop& d : drops)
            if (d.active) {
                live++;
                EXPECT_GE(d.life, 1.0f);
                EXPECT_LE(d.life, 2.0f);
                EXPECT_LE(d.size, 0.075f);
            }
        EXPECT_EQ(live, c.made) << c.intensity;
    }
    // Four a time at 100 never make more than eight.
    for (int i = 0; i < 10; i++) {
        wm->nextLensDrop = 0.0f;
        wm->UpdateLensRain();
    }
    int live = 0;
    for (const wmLensDrop& d : drops) live += d.active;
    EXPECT_EQ(live, 8);
    const float y = drops[0].y;
    wm->nextLensDrop = WeatherManager::kNever;
    wm->UpdateLensRain();
    EXPECT_GT(drops[0].y, y);
    // They all dry within 2 s.
    for (int i = 0; i < 130; i++) wm->UpdateLensRain();
    live = 0;
    for (const wmLensDrop& d : drops) live += d.active;
    EXPECT_EQ(live, 0);
    wm->lensDrops = nullptr;
}

// Snow blowers: registration (ninth ignored, twice fatal) and a 1992 that
// waits for another; a blower switched off draws its flakes clear (the alpha
// of the sprite's vertex block), and the ramps move the system's emission
// rate towards the rate it was registered with.
TEST_F(Weather, SnowBlowerTable) {
    std::vector<std::unique_ptr<GenericSystem>> systems;
    for (int i = 0; i < 9; i++) {
        systems.push_back(std::make_unique<GenericSystem>());
        systems.back()->id = WeatherManager::kBlowerSingle;
        systems.back()->systemFlags = PSF_ACTIVE;
        systems.back()->emissionRate = 20.0f;
    }
    // The first blower has a flake, drawn at alpha 100 as its fade left it.
    SprVertex6_s vertices{};
    Sprite_TexNoRot sprite;
    GenericParticle flake;
    sprite.vtx = &vertices;
    const s32 fading = 100;
    std::memcpy(reinterpret_cast<u8*>(&vertices.rgba2) + 12, &fading, 4);
    sprite.colour[1].a = fading;
    flake.sprite = &sprite;
    systems[0]->particles[0] = &flake;
    systems[0]->numParticles = 1;
    for (int i = 0; i < 9; i++) wm->AddSnowBlowerSystem(systems[i].get());
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(wm->blowers[i].system, systems[i].get());
        EXPECT_EQ(wm->blowers[i].state, 0);
        EXPECT_EQ(wm->blowers[i].targetRate, 20.0f);
        EXPECT_EQ(systems[i]->emissionRate, 0.0f);
        EXPECT_EQ(systems[i]->systemFlags & PSF_ACTIVE, 0u);
    }
    s32 drawn;
    std::memcpy(&drawn, reinterpret_cast<const u8*>(&vertices.rgba2) + 12, 4);
    EXPECT_EQ(drawn, 0) << "the flake left frozen is drawn clear";
    EXPECT_EQ(sprite.pass, 1);
    wm->RemoveSnowBlowerSystem(systems[3].get());
    EXPECT_EQ(wm->blowers[3].system, nullptr);
    for (int i = 1; i < 8; i++) wm->RemoveSnowBlowerSystem(systems[i].get());
    wm->AddSnowBlowerSystem(systems[1].get());  // into slot 1, the first free one
    EXPECT_EQ(wm->blowers[1].system, systems[1].get());
    // Two 1992 blowers past their off time: the first goes on, the second waits.
    wm->blowers[0].offTime = wm->blowers[1].offTime = 10.5f;
    wm->UpdateSnowBlowers();
    EXPECT_EQ(wm->blowers[0].state, 3);
    EXPECT_EQ(wm->blowers[1].state, 3);  // both saw none on at the frame's start
    wm->blowers[1].state = 0;
    wm->UpdateSnowBlowers();
    EXPECT_EQ(wm->blowers[1].state, 0);  // one is ramping up now
    EXPECT_FLOAT_EQ(systems[0]->emissionRate, 0.2f);  // a hundredth of the way up
    // Ramping down, the rate falls by 5 % a frame; at 1 the blower is off.
    wm->blowers[0].state = 2;
    systems[0]->emissionRate = 10.0f;
    wm->UpdateSnowBlower(wm->blowers[0]);
    EXPECT_FLOAT_EQ(systems[0]->emissionRate, 9.5f);
    systems[0]->emissionRate = 1.05f;
    wm->UpdateSnowBlower(wm->blowers[0]);
    EXPECT_EQ(wm->blowers[0].state, 0);
    EXPECT_EQ(systems[0]->emissionRate, 0.0f);
    systems[0]->particles[0] = nullptr;
    sprite.vtx = nullptr;
    // A 1993 needs wind of 0.02.
    systems[2]->id = WeatherManager::kBlowerWindy;
    wm->AddSnowBlowerSystem(systems[2].get());
    wmSnowBlowerSystem& windy = wm->blowers[2];
    windy.offTime = 11.0f;
    wm->windStrength = 0.019f;
    wm->UpdateSnowBlower(windy);
    EXPECT_EQ(windy.state, 0);
    wm->windStrength = 0.02f;
    wm->UpdateSnowBlower(windy);
    EXPECT_EQ(windy.state, 3);
    EXPECT_FLOAT_EQ(systems[2]->velocityVariance.x, 0.002f);
    for (wmSnowBlowerSystem& b : wm->blowers) b = wmSnowBlowerSystem{};
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
