// Segment queries a second through the game's environment collision manager
// on the demo level's geometry (ground, walls, steps, scenery; with a
// collision listing of every colliding strip) with 64 crates registered as
// moving models: sight lines across the level at crate height, some through
// crates, some into the walls, and drops onto the ground. "queries/s" is the
// rate of whole queries (level and model merge), with the models' cull, in
// host time.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "collis/collision.h"
#include "eng/engUtil.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/disc_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

#include "bench_support.h"
#include "common/scratch_dir.h"

namespace {

benchmark::State* gState = nullptr;

// The demo level's world with a collision listing: each cell one sub-cell
// naming its colliding strips (the disc's own file carries none).
std::vector<u8> worldWithCollision() {
    const fixtures::EnyFile world = fixtures::demoLevelWorld();
    fixtures::EnyCollision listing;
    for (const fixtures::EnyPolyset& ps : world.polysets) {
        fixtures::EnySubGrid cell;
        std::vector<u16> strips;
        for (size_t i = 0; i < ps.strips.size(); i++)
            if (ps.strips[i].flags & fixtures::kEnyCollision) strips.push_back(static_cast<u16>(i));
        cell.subCells.push_back(strips);
        listing.cells.push_back(cell);
    }
    return fixtures::writeEnyWithCollision(world, listing).bytes;
}

// A fixed walk of segments over the level: a small linear congruential
// sequence, so every run asks the same questions.
std::vector<CollideInput> segments() {
    std::vector<CollideInput> out;
    u32 seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int i = 0; i < 256; i++) {
        CollideInput in{};
        const float x = next(-36, 36), z = next(-36, 36);
        if (i % 4 == 3) {
            in.start = Point4d(x, 3.0f, z, 1);
            in.end = Point4d(x, -1.0f, z, 1);
        } else {
            in.start = Point4d(x, 0.6f, z, 1);
            in.end = Point4d(x + next(-12, 12), 0.6f, z + next(-12, 12), 1);
        }
        in.options = 1;
        out.push_back(in);
    }
    return out;
}

int benchMain(int, char**) {
    engSettings s = benchsupport::engineSettings();
    s.mod[2] = 1;
    engCreate(s);
    benchsupport::loadDemoLevel();

    EngModel::preload("levels\\objects\\crate.mod");
    EnvironmentCollisionManager& manager = game.envCollisionManager;
    manager.init();
    manager.AttachToEnvironment();
    // 64 crates on an 8 x 8 grid over the level, every one colliding.
    std::vector<EngModel*> crates;
    for (int i = 0; i < EnvironmentCollisionManager::kModels; i++) {
        EngModel* e = static_cast<EngModel*>(modObjectMemManager::pTheObjectMemManager->Get(0));
        e->init("levels\\objects\\crate.mod", modLobCollisionSettings{1, 0});
        e->setPosition(-31.5f + 9.0f * static_cast<float>(i % 8), 0.0f, -31.5f + 9.0f * static_cast<float>(i / 8));
        e->update();
        manager.AddModel(e);
        crates.push_back(e);
    }
    const std::vector<CollideInput> asked = segments();
    s64 hits = 0, modelHits = 0;
    size_t k = 0;
    for (auto _ : *gState) {
        gameCollideResult r{};
        const bool hit = manager.Test(asked[k], r);
        hits += hit;
        modelHits += r.model != nullptr;
        k = (k + 1) % asked.size();
    }
    gState->counters["queries/s"] =
        benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    const double n = static_cast<double>(gState->iterations() ? gState->iterations() : 1);
    gState->counters["hit share"] = static_cast<double>(hits) / n;
    gState->counters["model share"] = static_cast<double>(modelHits) / n;
    manager.init();
    for (EngModel* e : crates) modObjectMemManager::pTheObjectMemManager->Release(e);
    resDestroy();
    return 0;
}

void BM_SegmentQueries(benchmark::State& state) {
    benchsupport::demoLevel() = fixtures::demoLevel();
    benchsupport::demoLevel().world = worldWithCollision();
    gState = &state;
    benchsupport::runOnScratchDisc("bench-collision", benchMain, benchsupport::discFiles(fixtures::demoModelWadFiles()));
}
BENCHMARK(BM_SegmentQueries)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
