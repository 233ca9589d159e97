// The effects that read the frame back, every list full, a field at a time,
// on the game's 512-wide frame with a camera down +z: the lock beam's pair of
// curtains (heat and picture passes) with four ripple sprites and four twirls
// on even fields, one curtain with eight motion-blur sprites on odd ones; the
// raven's bird's-eye overlay, the environment ripple's field and grid, twelve
// distort and twelve flicker sprites on every field. (All of them at once
// would want 22 chains of the end-of-frame queue, which holds 15.) The
// reference GS rasteriser against the fast one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/engine_fixture.h"
#include "fixtures/demo_font.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/obj/actor_figure_fixture.h"
#include "host/gs.h"
#include "host/options.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tex/texVramManager2.h"

#include "bench_support.h"

namespace {

benchmark::State* gState = nullptr;
double gReferenceRate = 0.0;

// The effect manager loaded for a level as the level loads it.
void loadEffects(SfxManager& sfx) {
    static tCamera camera;
    camera.Init();
    engSetDefaultCamera(&camera);
    camera.position = Point4d(0, 0, 0, 1);
    camera.target = Point4d(0, 0, 10, 1);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);
    SpriteManager::setFog(spriteFogInfo{0, 0, 0});
    gRenderEnv = tRenderEnv::pTheRenderEnv;
    gSfxManager = &sfx;
    gLevelManager = &game.levelManager;
    game.levelManager.level = eLevel(13);
    game.debug.reset();
    sfx.init();
    sfx.load(0);
    SpriteEd* store = sfx.spriteEd;
    store->resetLocalData();
    store->load("sprite/global.spf");
    store->ParseLoadedData();
    sfx.loadExtraSprites();
    texVramManager2::StartTrackingTextures(3);
    sfx.spriteManager->Load(store);
    texVramManager2::StopTrackingTextures(3);
    sfx.post_load();
}

// Every list at its limit for the coming field.
void fillLists(SfxManager& sfx, int field) {
    const float heading = 0.02f * static_cast<float>(field % 50);
    sfx.UpdateLockBeam(heading, field % 2 == 0 ? 0.4f : 0.0f);
    sfx.birdEyeActive = 1;
    if (!sfx.envRippleActive) {
        // As an arrow's splash starts it: on, at its place, the field stirred.
        sfx.envRippleActive = 1;
        sfx.envRipplePoint = Point4d(0.0f, -1.0f, 6.0f, 1.0f);
        sfx.createEnvRipple();
    }
    for (int i = 0; i < static_cast<int>(SfxManager::kDistortSprites); i++) {
        Point4d at(-4.0f + 0.7f * static_cast<float>(i), 0.0f, 8.0f, 1.0f);
        sfx.InsertDistortSprites(&at, 2.0f, 4.0f);
    }
    for (int i = 0; i < static_cast<int>(SfxManager::kFlickerSprites); i++) {
        Point4d at(-4.0f + 0.7f * static_cast<float>(i), 1.0f, 9.0f, 1.0f);
        sfx.InsertFlickerSprites(&at, 1.5f, 2.5f, 128.0f, 40);
    }
    if (field % 2 == 0) {
        for (int i = 0; i < static_cast<int>(SfxManager::kRippleSprites); i++) {
            Point4d at(-2.0f + 1.3f * static_cast<float>(i), -1.0f, 7.0f, 1.0f);
            sfx.InsertRippleSprites(&at, 2.0f, 2.0f, 0.5f);
        }
        for (int i = 0; i < static_cast<int>(SfxManager::kMBabySprites); i++) {
            Point4d at(-2.0f + 1.3f * static_cast<float>(i), 0.0f, 8.0f, 1.0f);
            sfx.InsertMBabySprite(&at, 0, 0, 0);
        }
    } else {
        // Fade time 0: gone on the next field, which is not asked.
        for (int i = 0; i < static_cast<int>(SfxManager::kMoBlurSprites); i++) {
            Point4d at(-3.0f + 0.8f * static_cast<float>(i), 0.5f, 6.0f, 1.0f);
            sfx.InsertMoBlurSprites(&at, 3.5f, 2.5f, 0, 0.0f);
        }
    }
}

// Argument 0: the reference rasteriser; N > 0: the fast one on N threads.
void BM_FrameReadingFields(benchmark::State& state) {
    gState = &state;
    host::gsSetFastPath(state.range(0) != 0);
    host::options().gsThreads = state.range(0) > 1 ? static_cast<u32>(state.range(0)) : 1;
    std::vector<fixtures::WadFile> files = fixtures::demoFontFiles();
    for (fixtures::WadFile& f : fixtures::demoSpriteFiles()) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files));
    SfxManager* savedSfx = gSfxManager;
    LevelManager* savedLevels = gLevelManager;
    const eLevel savedLevel = game.levelManager.level;
    benchsupport::forgetSystem();  // the last run's chain queues and engine go first
    engtest::run([&] {
        engtest::createFromDemoWad();
        engAntiAliasOn(1);  // the game's 512-wide frame
        SfxManager& sfx = game.sfxManager;
        loadEffects(sfx);
        // The player the beam leaves from, three units ahead, a 3-unit beam.
        actortest::Figure<Player> player{kObjPlayer, 0};
        player.character.matrix.m[3][0] = 0.0f, player.character.matrix.m[3][1] = -1.5f;
        player.character.matrix.m[3][2] = 4.0f;
        player.a->lockBeam.currLength = 3.0f;
        player.a->lockBeam.height = 1.0f;
        ObjHandle* savedPlayer = gPlayer1Handle;
        gPlayer1Handle = &player.handle;
        const auto oneField = [&] {
            engBeginFrame();
            sfx.update();
            sfx.draw();
            engWaitD1();
            sfx.UpdateMoBlurSprites();  // the screen effects' end-of-frame drawing
            engWaitD1();
            engEndFrame();
            sfx.ReleaseSpriteMgrBuffers();
        };
        int field = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : *gState) {
            fillLists(sfx, field++);
            oneField();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A field that asks for nothing lets the blur sprites go: the next
        // run's clock starts again, and a sprite left from this one would
        // still be drawn there.
        oneField();
        const double rate = static_cast<double>(gState->iterations()) / (seconds > 0 ? seconds : 1.0);
        gState->counters["fields/s"] = benchmark::Counter(static_cast<double>(gState->iterations()), benchmark::Counter::kIsRate);
        if (host::gsFastPath() && gReferenceRate > 0) gState->counters["x reference"] = rate / gReferenceRate;
        if (!host::gsFastPath()) gReferenceRate = rate;
        gPlayer1Handle = savedPlayer;
        sfx.destroy();
    });
    gSfxManager = savedSfx;
    gLevelManager = savedLevels;
    game.levelManager.level = savedLevel;
    gRenderEnv = nullptr;
    engtest::mountDisc();
    benchsupport::forgetSystem();
    host::gsSetFastPath(true);
    host::options().gsThreads = 1;
}
BENCHMARK(BM_FrameReadingFields)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
