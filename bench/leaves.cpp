// Falling leaves per field: four leaf systems of 64 leaves each over the
// view, one of them a dust devil whirling its leaves, updated by the
// particle manager and drawn by the sprite manager.
#include <benchmark/benchmark.h>

#include <cmath>
#include <new>
#include <vector>

#include "eng/engUtil.h"
#include "fixtures/spf_writer.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"

#include "bench_support.h"

namespace {

// benchMain has a main-style signature with no room for the benchmark state, so the state is
// handed over here; it must be set before benchMain runs.
benchmark::State* gState = nullptr;

std::vector<u8> leafSprites() {
    fixtures::SpfFile f;
    fixtures::SpfSprite s;
    s.type = 4;
    s.width = s.height = 0.3f;
    f.sprites.push_back(s);
    return fixtures::writeSpf(f);
}

// Setup runs outside the timed loop: the managers, the sprite data, four systems and a few warm-up
// fields come first, so only whole frames are measured.
int benchMain(int, char**) {
    engCreate(benchsupport::engineSettings());
    benchsupport::useCamera(Point4d(0, 2, 0, 1), Point4d(0, 0, 10, 1));
    // Built by placement new in held memory, so the managers are ended by explicit destructor
    // calls below, not by delete.
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    ParticleManager* pm = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
    pm->Init(sm);
    SpriteEd* ed = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    ed->init(nullptr);
    const std::vector<u8> spf = leafSprites();
    ed->ParseData(spf.data(), static_cast<u32>(spf.size()), "leaves.spf");
    // The particles' clock is stepped a field at a time.
    double t = 1.0;
    auto field = [&] {
        // The clock has 2^24 ticks to one unit of t. It is set from t each time, not added to, so
        // rounding does not build up: t = 1.02 gives stamp + 17112760.
        pm->total = pm->stamp + static_cast<u64>(std::llround(t * 16777216.0));
        pltWrite32(kTimerCount(1), 0);
        t += 1.0 / 50.0;
        pm->Update(tRenderEnv::pTheRenderEnv);
    };
    // Steps the clock once before any system exists, so InitSystem does not run against an unset
    // time.
    field();
    LeafSystem* systems[4];
    int leaves = 0;
    for (int k = 0; k < 4; k++) {
        LeafSystem* s = static_cast<LeafSystem*>(pm->CreateSystem(PART_SYS_LEAF, 64, 0));
        s->spriteEd = ed;
        for (u32 i = 0; i < s->numParticles; i++) s->particles[i]->spriteId = 150;
        s->SetParticleVelocity(0, -0.01f, 0);
        s->SetPositionVariance(2, 1, 2);
        s->SetVelocityVariance(0.005f, 0.002f, 0.005f);
        s->SetParticleGravity(0, -0.0005f, 0);
        s->SetParticleGravityVariance(0.0002f, 0.0001f, 0.0002f);
        s->SetParticleWakeVariance(0);
        s->SetParticleLife(100.0f);
        s->SetParticleLifeVariance(0);
        s->SetRandomFrequency(1.0f);
        s->SetFrequencyVariance(0.5f);
        s->SetDriftTime(2.0f);
        // A 2 by 2 grid: x is -3 or 3 and z is 8 or 12, so k = 3 lands at (3, 2, 12).
        const Point4d at(static_cast<float>(k % 2) * 6.0f - 3.0f, 2.0f, 8.0f + static_cast<float>(k / 2) * 4.0f, 1.0f);
        pm->InitSystem(s, &at);
        systems[k] = s;
        // Counts what each system really holds, not the 64 asked for.
        leaves += s->numParticles;
    }
    field();
    field();
    // The first system turns into a dust devil wandering round its origin.
    LeafSystem* d = systems[0];
    // Backdated by 5, the whirl is already under way at the first timed field, with 995 of its
    // 1000 units left.
    d->startTime = pm->currentTime - 5.0f;
    d->dustDevilDuration = 1000.0f;
    d->dustDevilStrength = 0.4f;
    d->dustDevilRadius = 3.0f;
    // Must stay the square of the radius above (3 * 3); nothing here derives it.
    d->dustDevilRadiusSq = 9.0f;
    for (auto _ : *gState) {
        engBeginFrame();
        field();
        sm->Draw();
        sm->Update(tRenderEnv::pTheRenderEnv, pm);
        // Waiting inside the loop counts the drawing in the field's time.
        engWaitD1();
        engEndFrame();
    }
    // Read before the manager that created the system is destroyed; it is the count after the last
    // field, not an average.
    u32 whirling = d->leafCounts[LEAF_WHIRLING];
    pm->~ParticleManager();
    sm->~SpriteManager();
    gState->counters["leaves"] = leaves;
    gState->counters["whirling"] = whirling;
    // One iteration is one field, so 500 iterations in 2 seconds show as 250.
    gState->counters["fields/s"] = benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    return 0;
}

void BM_LeafFields(benchmark::State& state) {
    gState = &state;
    benchsupport::runOnScratchDisc("bench-leaves", benchMain);
}
BENCHMARK(BM_LeafFields)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
