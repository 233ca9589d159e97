// Frames per second drawing the demo level headless, on the reference GS
// rasteriser and on the fast one: the environment's
// chains through the queue, the strip microprograms on the host VU1 and the
// GS, one engine frame each (begin, sky and world, transparent pass, update,
// end with the flip).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "eng/engUtil.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_level.h"
#include "fixtures/disc_writer.h"
#include "host/gs.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/resManager.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

#include "bench_support.h"
#include "common/scratch_dir.h"

namespace {

benchmark::State* gState = nullptr;
double gReferenceFps = 0;  // measured by the reference run, which goes first

int benchMain(int, char**) {
    engSettings s = benchsupport::engineSettings();
    s.sound[0] = 3;  // the sound system's settings, as the game's start-up gives them
    s.sound[1] = 32768;
    engCreate(s);
    benchsupport::useDemoLevelCamera();

    envYEnvironment* env = benchsupport::loadDemoLevel();
    s64 triangles = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    for (auto _ : *gState) {
        engBeginFrame();
        env->Draw(tRenderEnv::pTheRenderEnv);
        env->DrawTransparent();
        env->Update();
        engWaitD1();
        triangles += env->GetStatistics()->transformedTriangles;
        engEndFrame();
    }
    gState->counters["fps"] = benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    if (host::gsFastPath() && gReferenceFps > 0)
        gState->counters["x reference"] =
            benchmark::Counter(static_cast<double>(gState->iterations()) / gReferenceFps, benchmark::Counter::kIsRate);
    if (!host::gsFastPath())
        gReferenceFps = static_cast<double>(gState->iterations()) /
                        std::chrono::duration<double>(Clock::now() - start).count();
    gState->counters["triangles/frame"] =
        static_cast<double>(triangles) / static_cast<double>(gState->iterations() ? gState->iterations() : 1);
    return 0;
}

// Argument 0: the reference rasteriser; N > 0: the fast one on N threads,
// with its ratio to the first.
void BM_DemoLevelFrames(benchmark::State& state) {
    host::gsSetFastPath(state.range(0) != 0);
    host::options().gsThreads = state.range(0) > 1 ? static_cast<u32>(state.range(0)) : 1;
    benchsupport::demoLevel() = fixtures::demoLevel();
    gState = &state;
    benchsupport::runOnScratchDisc("bench-envdraw", benchMain);
}
BENCHMARK(BM_DemoLevelFrames)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
