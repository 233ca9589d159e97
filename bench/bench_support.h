// Shared by the benchmarks: each run boots a fresh console, so the system
// layer's and the engine's run-long state of the last one goes first, as
// between the engine tests; a run's scratch disc; the demo level served
// from memory to the environment's loader.
#pragma once
#include <cctype>
#include <cstring>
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
