// The object manager's frame step with its pools as full as the level's
// lighter allows (every pool full, 164 objects, except the animals: the
// characters take 50 lit slots at most, so 138 objects) and all of them
// standing in one cluster, so that every pair passes the cheap cylinder
// filter and reaches the contact tests; "frames/s" is how many
// ObjManager::update calls run in a second of host time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "eng/engUtil.h"
#include "fixtures/disc_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "mod/modMem.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "tSystem/resManager.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "vu/vuMan.h"

#include "bench_support.h"
#include "common/scratch_dir.h"

namespace {

benchmark::State* gState = nullptr;

void idle() {}

int benchMain(int, char**) {
    engSettings s;
    s.sys.display.videoMode = PLT_GS_PAL;
    engCreate(s);
    gObjManager = &game.objManager;
    game.objManager.init();
    game.frameTime = 1.0f / 60.0f;
    game.stateFlags = 0;
    game.debug.enableEnvParticles = 1;
    struct Fill {
        eObj cls;
        u32 kind, count;
    } const fills[] = {{kObjPlayer, 6, 1},       {kObjSpirit, 30, 1},           {kObjNpc, 9, 18},
                       {kObjBoss, 15, 8},        {kObjMscobj, 1, 32},           {kObjAmbient, 3, 6},
                       {kObjExtras, 20, 16},     {kObjTriggerV, 4, 8},          {kObjEnvParticleSystem, 1, 20},
                       {kObjEnvSound, 1, 20},    {kObjFogObj, 1, 8}};
    int made = 0;
    for (const Fill& f : fills)
        for (u32 i = 0; i < f.count; i++) {
            ObjHandle* h = game.objManager.createObj(f.cls, "BENCH", idle, f.kind);
            if (!h) continue;
            made++;
            // A ring of radius 2 round the origin, a little apart in height.
            const float a = static_cast<float>(made) * 0.38f;
            const float x = 2.0f * std::sin(a), z = 2.0f * std::cos(a), y = static_cast<float>(made % 3) * 0.5f;
            if (h->obj->is3D()) static_cast<Obj3D*>(h->obj)->setPosition(x, y, z);
            else h->obj->setPosition(x, y, z);
        }
    gState->counters["objects"] = made;
    for (auto _ : *gState) game.objManager.update();
    gState->counters["frames/s"] =
        benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
    game.objManager.destroy();
    resDestroy();
    return 0;
}

using benchsupport::forgetSystem;

void BM_ObjManagerUpdate(benchmark::State& state) {
    forgetSystem();
    const scratchdir::Dir work("bench-objupdate");
    const std::string& root = work.path();
    // The characters' reflection map lies beside the WAD on every disc.
    filetest::mountDisc(root, {}, {{"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()}});
    host::options().headless = true;
    gState = &state;
    host::KernelConfig config;
    host::run(benchMain, 0, nullptr, config);
    forgetSystem();
}
BENCHMARK(BM_ObjManagerUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
