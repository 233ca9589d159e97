// Shared by the engine tests: runs code on the console's main thread with
// the engine's and the system layer's run-long state put back as a fresh
// program has it (and a demo disc mounted for the system start-up), builds a
// display environment alone for the tests that need no more, and records
// what reaches the GS.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "fixtures/demo_models.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "mod/modMem.h"
#include "mod/modModel.h"
#include "host/gif.h"
#include "host/options.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/resManager.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

namespace engtest {

// A display environment a fixture made for code that runs without the system
// start-up. When the start-up makes the game's own over it, the fixture's
// goes at the run's end as well.
inline sysDisplayEnv*& fixtureDisplay() {
    static sysDisplayEnv* d = nullptr;
    return d;
}

// The model pools live in the arena: a memCreate fills it again, and the
// next modCreate makes them anew.
inline void forgetModelPools() {
    modObjectMemManager::pTheObjectMemManager = nullptr;
    modInstanceMemManager::pThis = nullptr;
}

// The system layer's singletons and the render environment go; the next
// sysCreate and reCreate make them again.
inline void forgetSystem() {
    if (fixtureDisplay() != sysDisplayEnv::pTheDisplayEnv) delete fixtureDisplay();
    fixtureDisplay() = nullptr;
    delete tRenderEnv::pTheRenderEnv;
    tRenderEnv::pTheRenderEnv = nullptr;
    delete FileInterface::pFileSystem;
    FileInterface::SetFileInterface(nullptr);
    delete sysDisplayEnv::pTheDisplayEnv;
    sysDisplayEnv::pTheDisplayEnv = nullptr;
    delete sysStatus::pTheStatus;
    sysStatus::pTheStatus = nullptr;
    delete sysProfiler::pTheProfiler;
    sysProfiler::pTheProfiler = nullptr;
    delete sysControlSystem::s_ControlSystem;
    sysControlSystem::s_ControlSystem = nullptr;
    delete sysSoundSystem::s_SoundSystem;  // clears the pointer itself
    sysSetConsoleDrawFn(nullptr);
    sysSetConsoleDisplay(nullptr);
    // The engine's managers: the card manager is on the heap, the resource
    // records in the arena that the next memCreate fills again.
    mcDestroy();
    resManager::pTheManager = nullptr;
    forgetModelPools();
    // The reflection map lies in the arena too, like the images it was listed with.
    Hier::pDefaultReflectionMap = nullptr;
    modModel::pDefaultReflectionMap = nullptr;
}

// A disc with the system configuration and the I/O-processor modules (and
// `wadImage` as the data WAD when it is not empty), mounted for the console.
inline bool& discMounted() {
    static bool mounted = false;
    return mounted;
}
inline void mountDisc(const std::vector<u8>& wadImage = {},
                      std::vector<std::pair<std::string, std::vector<u8>>> looseFiles = {}) {
    // Every disc has the characters' default reflection map beside its WAD:
    // the first character object makes the map from it.
    looseFiles.push_back({"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()});
    filetest::mountDisc(filetest::scratch("engine"), wadImage, looseFiles);
    discMounted() = true;
}

// A new console run has no handlers, no system layer and no display yet.
// `after`, when given, looks at what the run left behind (also after a run
// that a fatal error ended) before the system layer is forgotten.
inline int run(std::function<void()> fn, const std::function<void()>& after = nullptr) {
    if (!discMounted()) mountDisc();
    host::options().headless = true;
    forgetSystem();
    dmaManager::manager.handlerInstalled = 0;
    dmaManager::manager.Init();
    lockQueue = 0;
    currentSettings = engSettings();
    engAAAlpha = 128;
    engDisplayOffsetX = 636;
    engDisplayOffsetY = 50;
    EngObj3D::tempTextureBlock = -1;
    EngObj3D::resCreatorUseTempTextures = 1;
    EngObj3D::fogInfo = charFogInfo{0.0f, 0.0f, 0};
    const int rc = systest::runOnConsole(std::move(fn));
    if (after) after();
    forgetSystem();
    return rc;
}

// The display environment alone, as the system start-up builds it, from
// the default display settings changed by `change`.
template <class F>
sysDisplayEnv* display(F change) {
    DisplayEnvInfo info(1);
    change(info);
    sysDisplayEnv* d = new sysDisplayEnv;
    d->Init();
    d->Init(&info);
    return d;
}
inline sysDisplayEnv* display() {
    return display([](DisplayEnvInfo&) {});
}

// The game's start-up settings: PAL, interlaced, frame mode, 24-bit frame
// and 16-bit depth buffer.
inline engSettings gameSettings() {
    engSettings s;
    s.vramReserve = 200;
    s.numResources = 1000;
    s.mod[0] = 60;
    s.mod[1] = 115;
    s.mod[2] = 0;
    s.useTempTextures = 1;
    s.sound[0] = 3;
    s.sound[1] = 32768;
    s.sys.display.videoMode = PLT_GS_PAL;
    s.sys.display.interlace = PLT_GS_INTERLACE;
    s.sys.display.fieldFrame = PLT_GS_FRAME;
    s.sys.display.pixelFormat = PLT_GS_PSMCT24;
    s.sys.display.zFormat = PLT_GS_PSMZ16S;
    s.sys.consoleX = s.sys.consoleY = 768;
    return s;
}

// Creates the engine with the game's settings, its files read from the
// mounted disc's data WAD.
inline void createFromDemoWad() {
    engSettings settings = gameSettings();
    settings.useWadFile = 1;
    settings.wadFileName = "\\VORUNDL\\demo.wad";
    engCreate(settings);
}

struct GifPacket {
    host::eGifPath path;
    std::vector<u128> data;
};

// Records every GIF transfer while it lives.
struct GifLog {
    std::vector<GifPacket> packets;
    int id;
    static void sink(void* context, host::eGifPath path, const u128* data, u32 qwc) {
        static_cast<GifLog*>(context)->packets.push_back(GifPacket{path, std::vector<u128>(data, data + qwc)});
    }
    GifLog() { id = host::addGifObserver(sink, this); }
    ~GifLog() { host::removeGifObserver(id); }
    // The A+D register addresses written on a path, in order.
    std::vector<u32> adRegisters(host::eGifPath path) const {
        std::vector<u32> out;
        for (const GifPacket& p : packets)
            if (p.path == path && p.data.size() >= 2 && (p.data[0].hi & 0xF) == 0xE && ((p.data[0].lo >> 58) & 3) == 0)
                for (size_t i = 1; i < p.data.size(); i++) out.push_back(static_cast<u32>(p.data[i].hi & 0xFF));
        return out;
    }
};

}  // namespace engtest
