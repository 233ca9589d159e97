// Collider checks per second: 64 fighters walking about the demo level
// round its start marker, each tested against the level every frame (ground
// probe, wall probe and cylinder), as the object manager's first loop does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "collis/collider.h"
#include "eng/engUtil.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_level.h"
#include "fixtures/disc_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "mod/modMem.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "plt/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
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

// A fighter with its collider as the 3-D object's start-up sizes it.
struct Walker {
    EngObjBase model;
    Obj3D obj{};
    ObjHandle handle{};
    float facing = 0;
};

int benchMain(int, char**) {
    engSettings s = benchsupport::engineSettings();
    s.sound[0] = 3;
    s.sound[1] = 32768;
    engCreate(s);
    benchsupport::loadDemoLevel();
    game.envCollisionManager.init();
    game.envCollisionManager.AttachToEnvironment();
    game.levelManager.level = eLevel(13);

    // An 8 by 8 square 2 apart round the start marker (0, 0, -30), near the
    // level's south wall, each walking its own way.
    const int count = static_cast<int>(gState->range(0));
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int i = 0; i < count; i++) {
        auto w = std::make_unique<Walker>();
        w->model.matrix = Matrix::Identity();
        w->model.setPosition(-7.0f + 2.0f * static_cast<float>(i % 8), 0.0f, -37.0f + 2.0f * static_cast<float>(i / 8));
        w->facing = static_cast<float>(i) * 0.7f;
        w->obj.objClass = kObjNpc;
        w->obj.objId = 1;
        w->obj.model = &w->model;
        w->obj.handle = &w->handle;
        w->handle.obj = &w->obj;
        w->obj.life.hitPoints = 5.0f;
        w->obj.collider.init(&w->obj, 0.5f, 1.0f, 0.785f);
        w->obj.collider.setSize(0.75f, 2.5f);
        walkers.push_back(std::move(w));
    }
    s64 checks = 0, grounded = 0, walls = 0;
    for (auto _ : *gState) {
        for (auto& w : walkers) {
            Collider& c = w->obj.collider;
            w->facing += 0.02f;
            c.updatePosition();
            c.rotation = xyzAngle(0.0f, w->facing, 0.0f);
            c.currBottomOffset = c.currHeight * 0.25f;
            c.flags &= ~kCollGround;
            Vector3d motion(0.1f * std::sin(w->facing), -0.01f, 0.1f * std::cos(w->facing));
            const u32 flags = c.checkEnvCollision(&motion);
            grounded += (flags & kCollGround) ? 1 : 0;
            walls += (flags & kCollWallDetect) ? 1 : 0;
            const Point4d* p = c.getPosition();
            w->model.setPosition(p->x, p->y, p->z);
            checks++;
        }
    }
    gState->counters["checks/s"] = benchmark::Counter(static_cast<double>(checks), benchmark::Counter::kIsRate);
    // Shares of the checks that found ground and that kept a wall.
    if (checks) {
        gState->counters["grounded"] = static_cast<double>(grounded) / static_cast<double>(checks);
        gState->counters["walls"] = static_cast<double>(walls) / static_cast<double>(checks);
    }
    game.envCollisionManager.init();
    return 0;
}

// Argument: the number of objects tested each frame.
void BM_ColliderChecks(benchmark::State& state) {
    benchsupport::demoLevel() = fixtures::demoLevel();
    gState = &state;
    benchsupport::runOnScratchDisc("bench-collider", benchMain);
}
BENCHMARK(BM_ColliderChecks)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
