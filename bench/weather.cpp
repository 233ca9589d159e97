// Fields a second of the demo level in full rain and full snow: the level
// drawn headless (environment chains, host VU1, fast GS) with the weather
// manager's update and draw each field, its 140 distant and 100 near flakes
// as sprites, up to 256 rain streaks, the two backdrop layers and up to 8
// lens drops (figure in results.md). No collision here: no splashes or vortices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <new>
#include <vector>

#include "eng/engUtil.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "host/gs.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"

#include "bench_support.h"

namespace {

benchmark::State* gState = nullptr;

int benchMain(int, char**) {
    engCreate(benchsupport::engineSettings());
    benchsupport::useDemoLevelCamera();
    envYEnvironment* env = benchsupport::loadDemoLevel();
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    ParticleManager* pm = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
    pm->Init(sm);
    SpriteEd* ed = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    ed->init(nullptr);
    // The effect manager the weather works through: its sprites, particles and definitions.
    SfxManager& sfx = game.sfxManager;
    sfx.spriteManager = sm;
    sfx.particleManager = pm;
    sfx.spriteEd = ed;
    gSfxManager = &sfx;
    gRenderEnv = tRenderEnv::pTheRenderEnv;
    gSoundManager = nullptr;  // no sound system here: the rain plays silent
    WeatherManager* wm = new (memGetGrabAndHold(sizeof(WeatherManager), 16)) WeatherManager;
    wm->LoadSnow();
    wm->LoadRain();
    sm->Load(ed);
    wm->Reset();
    wm->snowIntensity = wm->snowTarget = wm->rainIntensity = wm->rainTarget = 100.0f;
    wm->nextSnowStorm = wm->nextRainStorm = 1e9f;
    wm->nextDistantFlake = wm->nextNearDrop = wm->nextLensDrop = 0.0f;
    game.frameTime = 1.0f / 50.0f;
    double t = 1.0;
    auto field = [&] {
        pm->total = pm->stamp + static_cast<u64>(std::llround(t * 16777216.0));
        pltWrite32(kTimerCount(1), 0);
        t += 1.0 / 50.0;
        pm->Update(tRenderEnv::pTheRenderEnv);
    };
    host::gsSetFastPath(true);
    // The weather builds up for a few seconds first.
    auto frame = [&] {
        engBeginFrame();
        env->Draw(tRenderEnv::pTheRenderEnv);
        env->DrawTransparent();
        env->Update();
        field();
        sm->Draw();
        wm->Update();
        sm->Update(tRenderEnv::pTheRenderEnv, pm);
        wm->Draw();
        engWaitD1();
        engEndFrame();
    };
    for (int i = 0; i < 150; i++) frame();
    for (auto _ : *gState) frame();
    int flakes = 0;
    for (int i = 0; i < WeatherManager::kDistantFlakes; i++) flakes += wm->distantSnow[i].sprite != nullptr;
    for (int i = 0; i < WeatherManager::kNearFlakes; i++) flakes += wm->nearSnow[i].sprite != nullptr;
    gState->counters["flakes"] = flakes;
    gState->counters["drops"] = wm->liveDrops;
    gState->counters["fields/s"] = benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    wm->KillSnow();
    pm->~ParticleManager();
    sm->~SpriteManager();
    sfx.spriteManager = nullptr;
    sfx.particleManager = nullptr;
    sfx.spriteEd = nullptr;
    return 0;
}

void BM_WeatherFields(benchmark::State& state) {
    gState = &state;
    benchsupport::demoLevel() = fixtures::demoLevel();
    benchsupport::runOnScratchDisc("bench-weather", benchMain, benchsupport::discFiles(fixtures::demoSpriteFiles()));
}
BENCHMARK(BM_WeatherFields)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
