// Shadowed figures a field on the demo level: the level's geometry drawn,
// then 1, 4 or 8 demo figures updated and drawn, each with its character
// shadow (map made from its shadow geometry, the level's strips around it
// projected) in the frame's shadow chain, through the host's VIF1, the
// shadow microprogram and the fast GS; "fields/s" is how many such frames
// the host draws a second of its time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/render.h"
#include "eng/engUtil.h"
#include "env/envYEnvironment.h"
#include "fx/shad.h"
#include "host/gs.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/resManager.h"
#include "vu/vuMan.h"

#include "bench_support.h"

namespace {

benchmark::State* gState = nullptr;
alignas(16) u8 gShadowVu[kShadowBufferBytes];
alignas(16) u8 gShadowGs[kShadowBufferBytes];

int benchMain(int, char**) {
    engSettings s = benchsupport::engineSettings();
    s.useTempTextures = 1;
    engCreate(s);
    if (!resManager::pTheManager) resCreate(64);
    const Point4d target = benchsupport::useDemoLevelCamera()->target;
    render_init();

    envYEnvironment* env = benchsupport::loadDemoLevel();

    const int count = static_cast<int>(gState->range(0));
    gShad3d.SetBuffers(gShadowVu, gShadowGs);
    {
        // In a row across the camera's view of the level, a little in front of its target.
        benchsupport::DemoFigures figures(
            count, [&](int i) { return Point4d(target.x - 3.0f + 0.8f * static_cast<float>(i), 0.0f, target.z - 2.0f, 1); },
            [](EngObj3D& f) { f.setHierShadowGeometry(0, "characters\\vuduve\\shadow\\shadow.geo"); });
        for (auto _ : *gState) {
            engBeginFrame();
            render_saveRenderEnvironment(tRenderEnv::pTheRenderEnv);
            env->Draw(tRenderEnv::pTheRenderEnv);
            gShad3d.Init();
            figures.update();
            EngObj3D::beginDraw3();
            for (auto& f : figures.figures) {
                figures.draw(*f);
                u32 vu = 0, gs = 0;
                gShad3d.Render_Shadow(*f->getPosition(), f.get(), gShad3d.vuBuffer + gShad3d.vuWritePos, &vu,
                                      gShad3d.gsBuffer + gShad3d.gsWritePos, &gs, 48, nullptr);
                gShad3d.vuWritePos += vu;
                gShad3d.gsWritePos += gs;
            }
            EngObj3D::endDraw3();
            env->DrawTransparent();
            gShad3d.DrawAllShadows();
            env->Update();
            engWaitD1();
            while (!Hier::allowDelete) pltSpinWait();
            engEndFrame();
        }
        gState->counters["fields/s"] =
            benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
        gState->counters["shadowed figures"] = static_cast<double>(count);
        gState->counters["shadow chain bytes"] = static_cast<double>(gShad3d.vuWritePos);
    }
    gShad3d.Destroy();
    gShad3d.SetBuffers(nullptr, nullptr);
    resDestroy();
    return 0;
}

// Argument: shadowed figures a field.
void BM_ShadowedFigures(benchmark::State& state) {
    host::gsSetFastPath(true);
    benchsupport::demoLevel() = fixtures::demoLevel();
    gState = &state;
    benchsupport::runOnScratchDisc("bench-shadows", benchMain, benchsupport::demoCharacterDiscFiles());
}
BENCHMARK(BM_ShadowedFigures)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
