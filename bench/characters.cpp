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
    engSettings s;
    s.vramReserve = 200;
    s.useTempTextures = 1;
    s.sys.display.videoMode = PLT_GS_PAL;
    s.sys.display.zFormat = PLT_GS_PSMZ16S;
    s.sys.display.pixelFormat = PLT_GS_PSMCT24;
    engCreate(s);
    if (!resManager::pTheManager) resCreate(64);
    static tCamera camera;
    engSetDefaultCamera(&camera);
    camera.position = Point4d(0, 1.5f, -6, 1);
    camera.target = Point4d(0, 1, 0, 1);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);
    const int count = static_cast<int>(gState->range(0));
    const char* name = "characters\\vuduve\\vuduve.amd";
    EngObj3D::preload(name);
    std::vector<std::unique_ptr<EngObj3D>> figures;
    for (int i = 0; i < count; i++) {
        figures.push_back(std::make_unique<EngObj3D>());
        EngObj3D& f = *figures.back();
        f.init(const_cast<char*>(name), 2);
        f.setPosition(-3.0f + 1.5f * static_cast<float>(i % 5), 0.0f, 1.5f * static_cast<float>(i / 5));
        f.playAnimID(static_cast<unsigned>(i % 3), kAnimLoop, 0, static_cast<unsigned>(i % 8), 0, 1.0f);
    }
    // One warm light from the upper left, a dim ambient row.
    Matrix lightVectors = Matrix::Identity(), lightColours = Matrix::Identity();
    lightVectors.m[0][0] = 0.5f, lightVectors.m[1][0] = -0.7f, lightVectors.m[2][0] = 0.5f;
    lightColours.m[3][0] = lightColours.m[3][1] = lightColours.m[3][2] = 0.3f;
    for (auto _ : *gState) {
        engBeginFrame();
        for (auto& f : figures) {
            f->updateAnim(1.0f / 50.0f);
            f->calcVelocity(0.0f);
            f->update(true);
        }
        EngObj3D::beginDraw3();
        for (auto& f : figures) f->draw3(tRenderEnv::pTheRenderEnv, &lightVectors, &lightColours);
        EngObj3D::endDraw3();
        engWaitD1();
        while (!Hier::allowDelete) pltSpinWait();
        engEndFrame();
    }
    gState->counters["fields/s"] =
        benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    gState->counters["figures/field"] = static_cast<double>(count);
    for (auto& f : figures) f->destroy();
    engBeginFrame();
    figures.clear();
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
