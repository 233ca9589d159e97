// Characters a field: demo figures (23 box skins, a moving fringe with a
// second layer, fur springs) updated and drawn each engine frame headless
// through the character batch, the host's VIF1 and character microprogram
// and the fast GS; "fields/s" is how many such frames the host draws a
// second of its time (recorded in results.md: 35 with one figure, 6.0 with
// eight, 4.2 with sixteen; ci build under qemu-i386 on a loaded machine).
#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/disc_writer.h"
#include "host/gs.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "mod/modMem.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/mcMemCardManager.h"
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

int benchMain(int, char**) {
    engSettings s = benchsupport::engineSettings();
    s.useTempTextures = 1;
    engCreate(s);
    if (!resManager::pTheManager) resCreate(64);
    benchsupport::useCamera(Point4d(0, 1.5f, -6, 1), Point4d(0, 1, 0, 1));
    const int count = static_cast<int>(gState->range(0));
    {
        benchsupport::DemoFigures figures(count, [](int i) {
            return Point4d(-3.0f + 1.5f * static_cast<float>(i % 5), 0.0f, 1.5f * static_cast<float>(i / 5), 1);
        });
        for (auto _ : *gState) {
            engBeginFrame();
            figures.update();
            EngObj3D::beginDraw3();
            for (auto& f : figures.figures) figures.draw(*f);
            EngObj3D::endDraw3();
            engWaitD1();
            while (!Hier::allowDelete) pltSpinWait();
            engEndFrame();
        }
    }
    gState->counters["fields/s"] =
        benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    gState->counters["figures/field"] = static_cast<double>(count);
    resDestroy();
    return 0;
}

// Argument: figures in the batch.
void BM_CharacterFields(benchmark::State& state) {
    host::gsSetFastPath(true);
    gState = &state;
    benchsupport::runOnScratchDisc("bench-characters", benchMain, benchsupport::demoCharacterDiscFiles());
}
BENCHMARK(BM_CharacterFields)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
