// The weather on the demo level. The ruins have no weather bit: the test
// gives the level both bits and restarts it, so that its load
// brings in the weather's sprite files and textures as a rainy, snowy level's
// does; then full rain (streaks, backdrop, lens drops), then full snow, in the
// frames; the snow patch of the south-west corner pressed down; a rerun the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYModel.h"
#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "game/flow/demo_level_fixture.h"
#include "host/gs.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace {

struct WeatherRun {
    int phase = 0;
    u64 start = 0;   // the weather level's first field
    u64 baseline = 0;
    std::vector<u64> record;  // what a rerun must match
    int streaks = 0, lensDrops = 0, backdropAlpha = 0, distant = 0, near = 0;
    u64 rainLight = 0, snowLight = 0;
    float snowTop = 0.0f;
    int pressed = 0, darkest = 255;
    bool rainSound = false;
};

WeatherRun& run() {
    static WeatherRun r;
    return r;
}

// The frame's light: a grid of pixels summed.
u64 frameLight() {
    u64 sum = 0;
    for (int y = 8; y < 224; y += 12)
        for (int x = 8; x < 640; x += 16) {
            const u32 p = demotest::drawnPixel(x, y);
            sum += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
        }
    return sum;
}

void hook() {
    WeatherRun& r = run();
    SfxManager& sfx = game.sfxManager;
    WeatherManager* wm = sfx.weatherManager;
    const u64 f = demotest::levelField();
    if (r.phase == 0) {
        // A level of both weathers: its next load brings the weather in.
        game.sceneManager.levels[kLevelRuins].flags |= WeatherManager::kLevelSnowBit | WeatherManager::kLevelRainBit;
        game.restartRequested = 1;
        r.phase = 1;
        return;
    }
    if (r.phase == 1) {
        if (!wm || wm->flags != (WeatherManager::kSnowLoaded | WeatherManager::kRainLoaded)) return;
        r.phase = 2;
        std::fprintf(stderr, "weather phase %d at field %llu\n", r.phase, static_cast<unsigned long long>(f));
        r.start = f;
        // Calm, both storms held, while the baseline is taken.
        wm->rainIntensity = wm->rainTarget = wm->snowIntensity = wm->snowTarget = 0.0f;
        wm->nextRainStorm = wm->nextSnowStorm = 1e9f;
        wm->nextNearDrop = wm->nextLensDrop = wm->nextDistantFlake = WeatherManager::kNever;
        return;
    }
    const u64 k = f - r.start;
    if (r.phase == 2 && k >= 10) {
        r.baseline = frameLight();
        // Full rain.
        wm->rainIntensity = wm->rainTarget = 100.0f;
        wm->nextNearDrop = wm->nextLensDrop = 0.0f;
        r.phase = 3;
        std::fprintf(stderr, "weather phase %d at field %llu\n", r.phase, static_cast<unsigned long long>(f));
    } else if (r.phase == 3 && k >= 40) {
        const u128* q = reinterpret_cast<const u128*>(wm->nearRainPacket);
        r.streaks = static_cast<int>(q[3].lo & 0x7FFF);
        for (int i = 0; i < WeatherManager::kLensDrops; i++) r.lensDrops += wm->lensDrops[i].active;
        r.backdropAlpha = static_cast<int>(reinterpret_cast<const u128*>(wm->backdrop[0].packet)[11].hi >> 32);
        r.rainLight = frameLight();
        r.rainSound = wm->rainSound != WeatherManager::kNoSound;
        // The rain stops at once; full snow.
        wm->rainIntensity = wm->rainTarget = 0.0f;
        wm->nextNearDrop = wm->nextLensDrop = WeatherManager::kNever;
        for (int i = 0; i < WeatherManager::kNearDrops; i++) wm->nearDrops[i].active = 0;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) wm->lensDrops[i].active = 0;
        wm->snowIntensity = wm->snowTarget = 100.0f;
        wm->nextDistantFlake = 0.0f;
        r.phase = 4;
        std::fprintf(stderr, "weather phase %d at field %llu\n", r.phase, static_cast<unsigned long long>(f));
    } else if (r.phase == 4 && k >= 70) {
        for (int i = 0; i < WeatherManager::kDistantFlakes; i++) r.distant += wm->distantSnow[i].sprite != nullptr;
        for (int i = 0; i < WeatherManager::kNearFlakes; i++) r.near += wm->nearSnow[i].sprite != nullptr;
        r.snowLight = frameLight();
        // A foot in the middle of the snow patch presses it down and darkens it.
        const float cx = fixtures::kDemoSnowMin[0] + fixtures::kDemoSnowSize / 2;
        const float cz = fixtures::kDemoSnowMin[1] + fixtures::kDemoSnowSize / 2;
        const Point4d foot(cx, fixtures::kDemoSnowFloor, cz, 1.0f);
        for (int i = 0; i < 20; i++) r.snowTop = wm->ClearSnow(foot);
        r.snowTop = wm->ClearSnow(foot);
        envYPolysetStripInfo1* strips[32];
        envCollideBase* collide = envBase::GetCollideBase();
        const int n = collide ? static_cast<envYCollide*>(collide)->CollectStrips(
                                    Point4d(cx - 0.75f, -1, cz - 0.75f, 1), Point4d(cx + 0.75f, 2, cz + 0.75f, 1), strips, 32)
                              : 0;
        for (int i = 0; i < n; i++) {
            envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
            if (!s || s->collisionTag != WeatherManager::kSnowTag) continue;
            const f32* v = envYModel::GetVertices(s);
            const u8* c = envYModel::GetRgba(s);
            for (u32 j = 0; j < s->vertexCount; j++) {
                if (std::fabs(v[3 * j] - cx) > 0.75f || std::fabs(v[3 * j + 2] - cz) > 0.75f) continue;
                if (v[3 * j + 1] < fixtures::kDemoSnowFloor + fixtures::kDemoSnowDepth - 0.01f &&
                    v[3 * j + 1] > fixtures::kDemoSnowFloor + 0.01f)
                    r.pressed++;
                r.darkest = std::min<int>(r.darkest, c[4 * j]);
            }
        }
        r.record = {r.baseline, r.rainLight, r.snowLight, static_cast<u64>(r.streaks), static_cast<u64>(r.lensDrops),
                    static_cast<u64>(r.distant), static_cast<u64>(r.near), static_cast<u64>(r.pressed)};
        r.phase = 5;
        std::fprintf(stderr, "weather phase %d at field %llu\n", r.phase, static_cast<unsigned long long>(f));
        demotest::endLevel();
    }
}

WeatherRun runOnce() {
    run() = WeatherRun{};
    EXPECT_EQ(demotest::runRuins(hook), 0);
    game.sceneManager.levels[kLevelRuins].flags &= static_cast<u8>(~(WeatherManager::kLevelSnowBit | WeatherManager::kLevelRainBit));
    return run();
}

TEST(DemoWeather, FullRainThenFullSnowShowAndARerunMatches) {
    const WeatherRun a = runOnce();
    ASSERT_EQ(a.phase, 5);
    // Rain: streaks of the falling drops, the backdrop at its density, lens drops, the sound.
    EXPECT_GT(a.streaks, 20);
    EXPECT_GE(a.backdropAlpha, 8);
    EXPECT_LE(a.backdropAlpha, 15);
    EXPECT_GT(a.lensDrops, 0);
    EXPECT_TRUE(a.rainSound);
    EXPECT_GT(a.rainLight, a.baseline);
    // Snow: distant and near flakes, brighter than the calm.
    EXPECT_GT(a.distant, 10);
    EXPECT_GT(a.near, 5);
    EXPECT_GT(a.snowLight, a.baseline);
    // The patch: the snow layer met (its top 0.6 over the feet), pressed down and darkened to 72.
    EXPECT_NEAR(a.snowTop, fixtures::kDemoSnowFloor + fixtures::kDemoSnowDepth, 0.01f);
    EXPECT_GT(a.pressed, 0);
    EXPECT_EQ(a.darkest, 72);
    const WeatherRun b = runOnce();
    EXPECT_EQ(a.record, b.record);
}

}  // namespace
