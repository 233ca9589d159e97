// Sprites drawn per field: the frame's sprite chain built and run through
// VU1 and the GS for full pools of each kind and for a mixed frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "eng/engUtil.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

#include "bench_support.h"
#include "common/scratch_dir.h"

namespace {

// Times the drawing and updating of a set of sprites of one kind, or of several kinds together.
// BM_SpritesPerField turns the benchmark argument into an eMix and leaves it in gMix, with the
// state in gState, for benchMain to pick up. benchMain sets up the engine, camera and sprite
// manager, calls fill once, then draws and updates those same sprites in each timed frame. The
// enumerators must stay consecutive from kNoRot to kMixed, because DenseRange runs through them as
// numbers.
enum eMix { kNoRot, kTexNoRot, kScreen, kRot, kTexRot, kMixed };

// Makes the kind's full pool (persistent, spread over the view) and returns how many.
int fill(SpriteManager* sm, eMix mix) {
    int n = 0;
    // Lays the sprites on a grid 24 wide and 16 high that repeats after 384: sprite 400 has column
    // 16 and row 0, so it lands at x 4, y -8, on top of sprite 16.
    auto sprite = [](int i, float z) {
        Sprite t;
        t.position = Point4d(static_cast<float>(i % 24) - 12.0f, static_cast<float>(i / 24 % 16) - 8.0f, z, 1.0f);
        t.width = t.height = 40.0f;
        for (SprColour& c : t.colour) c = SprColour{100 + i % 100, 80, 60, i % 3 ? 128 : 64};
        return t;
    };
    // A null sprite is skipped and not counted, so the returned number, which the counters use,
    // covers only the sprites obtained. The lifetime of -1 keeps them alive through the Update of
    // each frame.
    auto keep = [&](Sprite* s, u8 flags) {
        if (!s) return;
        s->flags = flags;
        s->lifetime = -1;
        n++;
    };
    const bool mixed = mix == kMixed;
    if (mix == kNoRot || mixed)
        for (int i = 0; i < 2; i++) {
            Sprite t = sprite(i, 20);
            keep(sm->DrawSprite(&t), 0);
        }
    if (mix == kTexNoRot || mixed)
        for (int i = 0; i < (mixed ? 384 : 768); i++) {
            Sprite t = sprite(i, 20);
            keep(sm->DrawSprite(0, &t, 0), 0);
        }
    if (mix == kScreen || mixed)
        for (int i = 0; i < (mixed ? 200 : 762); i++) {
            Sprite t = sprite(i, 0);
            // Screen sprites take integer coordinates in 1/16 pixel, so the bits are copied over
            // x, y and z; assigning them would convert them to floats. Sprite 41 gets (1800 + 12)
            // * 16 = 28992 and (1900 + 10) * 16 = 30560.
            const s32 w[3] = {(1800 + (i % 40) * 12) * 16, (1900 + (i / 40) * 10) * 16, 1000};
            std::memcpy(&t.position, w, 12);
            t.width = t.height = 4;
            keep(sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN), SPRITE_FLAG_SCREEN);
        }
    // The mixed frame leaves this kind out, so it asks for at most 2 + 384 + 200 + 384 = 970
    // sprites.
    if (mix == kRot) {
        Sprite t = sprite(0, 20);
        xyzAngle a(0, 0, 0.5f);
        keep(sm->DrawRotSprite(&t, &a), 0);
    }
    if (mix == kTexRot || mixed)
        for (int i = 0; i < 384; i++) {
            Sprite t = sprite(i, 20);
            xyzAngle a(0, 0, static_cast<float>(i) * 0.1f);
            keep(sm->DrawRotSprite(0, &t, &a), 0);
        }
    return n;
}

benchmark::State* gState = nullptr;
eMix gMix = kNoRot;

int benchMain(int, char**) {
    engCreate(benchsupport::engineSettings());
    // Static, so the address handed to the engine and the render environment stays valid after
    // this function returns; Init runs again on each call because the constructor doesn't.
    static tCamera camera;
    camera.Init();
    engSetDefaultCamera(&camera);
    camera.position = Point4d(0, 0, 0, 1);
    camera.target = Point4d(0, 0, 10, 1);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    const int sprites = fill(sm, gMix);
    for (auto _ : *gState) {
        engBeginFrame();
        sm->Draw();
        sm->Update(tRenderEnv::pTheRenderEnv, nullptr);
        engWaitD1();
        engEndFrame();
    }
    // The manager was built by placement new in grab-and-hold memory, so its destructor is called
    // directly instead of through delete.
    sm->~SpriteManager();
    gState->counters["sprites/field"] = sprites;
    gState->counters["sprites/s"] = benchmark::Counter(static_cast<double>(sprites) * static_cast<double>(gState->iterations()),
                                                       benchmark::Counter::kIsRate);
    return 0;
}

void BM_SpritesPerField(benchmark::State& state) {
    gMix = static_cast<eMix>(state.range(0));
    gState = &state;
    benchsupport::runOnScratchDisc("bench-sprites", benchMain);
}
BENCHMARK(BM_SpritesPerField)->DenseRange(kNoRot, kMixed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
