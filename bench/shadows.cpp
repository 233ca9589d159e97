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
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    camera.position = Point4d(eye[0], eye[1], eye[2], 1);
    camera.target = Point4d(target[0], target[1], target[2], 1);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);
    render_init();

    envYEnvironment* env = benchsupport::loadDemoLevel();

    const int count = static_cast<int>(gState->range(0));
    const char* name = "characters\\vuduve\\vuduve.amd";
    EngObj3D::preload(name);
    std::vector<std::unique_ptr<EngObj3D>> figures;
    // In a row across the camera's view of the level, a little in front of its target.
    for (int i = 0; i < count; i++) {
        figures.push_back(std::make_unique<EngObj3D>());
        EngObj3D& f = *figures.back();
        f.init(const_cast<char*>(name), 2);
        f.setHierShadowGeometry(0, "characters\\vuduve\\shadow\\shadow.geo");
        f.setPosition(target[0] - 3.0f + 0.8f * static_cast<float>(i), 0.0f, target[2] - 2.0f);
        f.playAnimID(static_cast<unsigned>(i % 3), kAnimLoop, 0, static_cast<unsigned>(i % 8), 0, 1.0f);
    }
    gShad3d.SetBuffers(gShadowVu, gShadowGs);
    Matrix lightVectors = Matrix::Identity(), lightColours = Matrix::Identity();
    lightVectors.m[0][0] = 0.5f, lightVectors.m[1][0] = -0.7f, lightVectors.m[2][0] = 0.5f;
    lightColours.m[3][0] = lightColours.m[3][1] = lightColours.m[3][2] = 0.3f;
    for (auto _ : *gState) {
        engBeginFrame();
        render_saveRenderEnvironment(tRenderEnv::pTheRenderEnv);
        env->Draw(tRenderEnv::pTheRenderEnv);
        gShad3d.Init();
        for (auto& f : figures) {
            f->updateAnim(1.0f / 50.0f);
            f->calcVelocity(0.0f);
            f->update(true);
        }
        EngObj3D::beginDraw3();
        for (auto& f : figures) {
            f->draw3(tRenderEnv::pTheRenderEnv, &lightVectors, &lightColours);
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
    for (auto& f : figures) f->destroy();
    engBeginFrame();
    figures.clear();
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
