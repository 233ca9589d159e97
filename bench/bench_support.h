// Shared by the benchmarks: each run boots a fresh console, so the system
// layer's and the engine's run-long state of the last one goes first, as
// between the engine tests; a run's scratch disc; the demo level served
// from memory to the environment's loader.
#pragma once
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "engine/engine_fixture.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"

namespace benchsupport {

inline void forgetSystem() {
    engtest::forgetSystem();
    dmaManager::manager.handlerInstalled = 0;
    dmaManager::manager.Init();
    lockQueue = 0;
    currentSettings = engSettings();
    EngObj3D::tempTextureBlock = -1;
}

// The engine as the benchmarks start it: PAL, a 24-bit frame and a 16-bit
// depth buffer, 200 blocks of GS memory kept back.
inline engSettings engineSettings() {
    engSettings s;
    s.vramReserve = 200;
    s.sys.display.videoMode = PLT_GS_PAL;
    s.sys.display.zFormat = PLT_GS_PSMZ16S;
    s.sys.display.pixelFormat = PLT_GS_PSMCT24;
    return s;
}

// A camera at `eye` looking at `target`, the engine's default and the
// render environment's.
inline tCamera* useCamera(const Point4d& eye, const Point4d& target) {
    static tCamera camera;
    engSetDefaultCamera(&camera);
    camera.position = eye;
    camera.target = target;
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);
    return &camera;
}

// The camera at the demo level's start view.
inline tCamera* useDemoLevelCamera() {
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    return useCamera(Point4d(eye[0], eye[1], eye[2], 1), Point4d(target[0], target[1], target[2], 1));
}

// Data WAD files as files on the disc: upper case, backslashes.
inline std::vector<fixtures::WadFile> discFiles(const std::vector<fixtures::WadFile>& wad) {
    std::vector<fixtures::WadFile> out = wad;
    for (fixtures::WadFile& f : out)
        for (char& c : f.name) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The demo figure's files and the characters' reflection map, as disc files.
inline std::vector<fixtures::WadFile> demoCharacterDiscFiles() {
    std::vector<fixtures::WadFile> files = discFiles(fixtures::demoCharacterWadFiles());
    files.push_back({"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()});
    return files;
}

// Runs `benchMain` on a fresh console, headless, from a scratch disc holding
// the system configuration, the I/O-processor modules and `files`.
inline void runOnScratchDisc(const char* folder, int (*benchMain)(int, char**),
                             const std::vector<fixtures::WadFile>& files = {}) {
    forgetSystem();
    const scratchdir::Dir work(folder);
    const std::string& root = work.path();
    fixtures::writeDiscFile(root, "SYSTEM.CNF", fixtures::systemCnfText({}));
    fixtures::writeIopModules(root);
    for (const fixtures::WadFile& f : files) fixtures::writeDiscFile(root, f.name, f.bytes);
    std::string error;
    host::discUnmount();
    host::discMount(root, &error);
    host::options().headless = true;
    host::KernelConfig config;
    host::run(benchMain, 0, nullptr, config);
    forgetSystem();
}

// ---- demo figures --------------------------------------------------------------------------

// The demo figure's object with a warm light from the upper left and a dim
// ambient row.
struct DemoFigures {
    std::vector<std::unique_ptr<EngObj3D>> figures;
    Matrix lightVectors = Matrix::Identity(), lightColours = Matrix::Identity();

    // `count` figures, figure i at `at(i)` playing animation i % 3 in a loop
    // from frame i % 8; `prepare` sees each before it starts.
    DemoFigures(int count, const std::function<Point4d(int)>& at,
                const std::function<void(EngObj3D&)>& prepare = nullptr) {
        const char* name = "characters\\vuduve\\vuduve.amd";
        EngObj3D::preload(name);
        for (int i = 0; i < count; i++) {
            figures.push_back(std::make_unique<EngObj3D>());
            EngObj3D& f = *figures.back();
            f.init(const_cast<char*>(name), 2);
            if (prepare) prepare(f);
            const Point4d p = at(i);
            f.setPosition(p.x, p.y, p.z);
            f.playAnimID(static_cast<unsigned>(i % 3), kAnimLoop, 0, static_cast<unsigned>(i % 8), 0, 1.0f);
        }
        lightVectors.m[0][0] = 0.5f, lightVectors.m[1][0] = -0.7f, lightVectors.m[2][0] = 0.5f;
        lightColours.m[3][0] = lightColours.m[3][1] = lightColours.m[3][2] = 0.3f;
    }
    // Gone at the next frame's start, as the engine lets characters go.
    ~DemoFigures() {
        for (auto& f : figures) f->destroy();
        engBeginFrame();
        figures.clear();
    }
    // One field of animation and movement.
    void update() {
        for (auto& f : figures) {
            f->updateAnim(1.0f / 50.0f);
            f->calcVelocity(0.0f);
            f->update(true);
        }
    }
    void draw(EngObj3D& f) { f.draw3(tRenderEnv::pTheRenderEnv, &lightVectors, &lightColours); }
};

// ---- the demo level from memory --------------------------------------------------------

// The level the loader is served; a benchmark may change its files first.
inline fixtures::DemoLevel& demoLevel() {
    static fixtures::DemoLevel level;
    return level;
}

inline const std::vector<u8>* demoLevelFile(const char* name) {
    const fixtures::DemoLevel& l = demoLevel();
    const std::string n = name, d = l.directory + "/";
    if (n == d + "envview.env") return &l.world;
    if (n == d + "envview.lob") return &l.worldObjects;
    if (n == d + "sky.env") return &l.sky;
    if (n == d + "sky.lob") return &l.skyObjects;
    for (const fixtures::WadFile& t : l.textures)
        if (n == d + t.name) return &t.bytes;
    return nullptr;
}
inline int demoLevelFileSize(const char* name) {
    const std::vector<u8>* f = demoLevelFile(name);
    return f ? static_cast<int>(f->size()) : -1;
}
inline bool demoLevelFileLoad(const char* name, void* buffer, int size) {
    const std::vector<u8>* f = demoLevelFile(name);
    if (!f || static_cast<int>(f->size()) > size) return false;
    std::memcpy(buffer, f->data(), f->size());
    return true;
}

// Loads the demo level's world, sky and their objects into level memory of
// its own, as the level loader does.
inline envYEnvironment* loadDemoLevel() {
    static const envFileServices files = {demoLevelFileSize, demoLevelFileLoad};
    alignas(16) static u8 storage[4 << 20];
    static memGrabAndHoldBuffer arena;
    envSetFileServices(&files);
    arena.Init(storage, sizeof storage);
    envBase::SetGrabBuffer(&arena);
    envYEnvironment::PreInitialize();
    envYEnvironment* env = envNew<envYEnvironment>();
    const std::string d = demoLevel().directory + "/";
    const std::string names[4] = {d + "envview.env", d + "sky.env", d + "envview.lob", d + "sky.lob"};
    envYLoadInfo info{names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(),
                      envYState{-1, 0, {0, 0}, 0.0f, {0, 0, 0, 0, 0, 0}}, nullptr};
    env->Load(&info);
    return env;
}

}  // namespace benchsupport
