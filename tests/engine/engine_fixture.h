// Shared by the engine tests: runs code on the console's main thread with
// the engine's run-long state put back as a fresh program has it, and
// records what reaches the GS.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "host/gif.h"
#include "host/options.h"
#include "tRender/tDisplay.h"
#include "tRender/tRenderEnv.h"
#include "vu/vuMan.h"

namespace engtest {

// A new console run has no handlers and no display yet.
inline int run(std::function<void()> fn) {
    host::options().headless = true;
    tDisplay::pTheDisplay = nullptr;
    tRenderEnv::pTheRenderEnv = nullptr;
    dmaManager::manager.handlerInstalled = 0;
    dmaManager::manager.Init();
    lockQueue = 0;
    currentSettings = engSettings();
    engAAAlpha = 128;
    engDisplayOffsetX = 636;
    engDisplayOffsetY = 50;
    return systest::runOnConsole(std::move(fn));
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
    s.sys.display.ffMode = PLT_GS_FRAME;
    s.sys.display.psm = PLT_GS_PSMCT24;
    s.sys.display.zpsm = PLT_GS_PSMZ16S;
    return s;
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
