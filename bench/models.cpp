// Models a field: a batch of demo pickups drawn each engine frame headless,
// through the model chain, the host's VIF1 and model microprogram and the
// fast GS; "models/field" is how many fit one 50 Hz field of host time
// (recorded: about 57 with 16 models and 78 with 64, ci build under
// qemu-i386 on a loaded machine).
#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "eng/engUtil.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/disc_writer.h"
#include "host/gs.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/resManager.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

#include "bench_support.h"
#include "common/scratch_dir.h"

namespace {

benchmark::State* gState = nullptr;

int benchMain(int, char**) {
    engCreate(benchsupport::engineSettings());
    const Point4d target = benchsupport::useDemoLevelCamera()->target;
    EngModel::setFog(modFogInfo{0.0f, 1000.0f, 0});
    const int count = static_cast<int>(gState->range(0));
    const char* const names[4] = {"models\\puhlth0.mod", "models\\ring1.mod", "models\\pupwr.mod", "models\\idol.mod"};
    std::vector<EngModel*> models;
    for (int i = 0; i < count; i++) {
        EngModel* e = static_cast<EngModel*>(modObjectMemManager::pTheObjectMemManager->Get(0));
        e->init(names[i % 4], modLobCollisionSettings{0, 0});
        e->setPosition(-4.0f + 0.8f * static_cast<float>(i % 11), 0.0f, target.z - 4.0f + 0.8f * static_cast<float>(i / 11));
        e->update();
        models.push_back(e);
    }
    for (auto _ : *gState) {
        engBeginFrame();
        EngModel::beginDraw2();
        for (EngModel* e : models) e->draw2(tRenderEnv::pTheRenderEnv, nullptr, nullptr);
        EngModel::endDraw2();
        engWaitD1();
        engEndFrame();
    }
    gState->counters["models/field"] = benchmark::Counter(
        static_cast<double>(gState->iterations()) * count / 50.0, benchmark::Counter::kIsRate);
    for (EngModel* e : models) modObjectMemManager::pTheObjectMemManager->Release(e);
    resDestroy();
    return 0;
}

// Argument: models in the batch.
void BM_ModelsPerField(benchmark::State& state) {
    host::gsSetFastPath(true);
    gState = &state;
    benchsupport::runOnScratchDisc("bench-models", benchMain, benchsupport::discFiles(fixtures::demoModelWadFiles()));
}
BENCHMARK(BM_ModelsPerField)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
