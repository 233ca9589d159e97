/*
 * Brings the system up in one call, sysCreate, in an order where later steps use what earlier ones
 * made. The file system comes first because it supplies the configuration, then the I/O modules,
 * DMA and graphics paths, the display, the status console, and finally controls, sound and
 * profiler. The small console functions connect the hold and halt loops of the status console to
 * the current display.
 */
#include "tSystem/sysSystem.h"

#include <cstdio>

#include "plt/devfont.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/sif.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysGsDraw.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

sysSettings defaultSettings;

// Loaded from first to last; a single failure ends the run.
const sysModule aModules[7] = {
    {"cdrom0:\\VORUNDL\\MODULES\\SIO2MAN.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\MTAPMAN.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\PADMAN.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\MCMAN.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\MCSERV.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\LIBSD.IRX;1", 0, nullptr},
    {"cdrom0:\\VORUNDL\\MODULES\\SNDDRV.IRX;1", 0, nullptr},
};

namespace {

// What the status console's hold and halt loops need of the display.
void consoleBeginFrame() {
    // Without a display the frame calls do nothing, so a console loop can still run through.
    if (sysDisplayEnv::pTheDisplayEnv) sysDisplayEnv::pTheDisplayEnv->BeginFrame();
}
void consoleEndFrame() {
    if (sysDisplayEnv::pTheDisplayEnv) sysDisplayEnv::pTheDisplayEnv->EndFrame();
}
void consoleSyncPath() { pltGsSyncPath(0, 0); }
bool consoleDisplayExists() { return sysDisplayEnv::pTheDisplayEnv != nullptr; }
void consoleView(int* ox, int* oy, int* w, int* h) {
    // Reads the display without a null test, so it may be called only once one exists.
    const DisplayEnvInfo& s = sysDisplayEnv::pTheDisplayEnv->settings;
    *ox = s.offsetX;
    *oy = s.offsetY;
    *w = s.viewWidth;
    *h = s.viewHeight;
}
const sysConsoleDisplay kConsoleDisplay = {consoleBeginFrame, consoleEndFrame, consoleSyncPath, consoleDisplayExists,
                                           consoleView};

}  // namespace

void sysCreate(const sysSettings* settings) {
    if (!settings) settings = &defaultSettings;

    sysCDFile* fs = new sysCDFile;
    FileInterface::SetFileInterface(fs);
    fs->Init();

    pltSifInitRpc(0);
    for (const sysModule& m : aModules)
        if (pltSifLoadModule(m.path, m.argLength, m.args) < 0) {
            Printf("Can't load module %s\n", m.path);
            // The console returns to its boot menu; the host ends the run
            // with a failure code so the missing file is noticed.
            char line[160];
            std::snprintf(line, sizeof line, "Can't load module %s", m.path);
            // The line is cut to fit if the path is long, and is what the run ends with.
            sysStopFailing(1, line);
        }

    pltDmaReset(1);
    pltGsResetPath();

    sysConfiguration& config = fs->GetConfiguration();
    const int requested = settings->display.videoMode;
    // The requested mode wins over the stored one, but only 2 and 3 are accepted: a request for 5
    // with 3 in the configuration stores 2. When both agree the value is not checked.
    if (requested != config.videoMode) {
        Printf("sysCreate-requested video mode %i but config file has mode %i - changing config data\n", requested,
               config.videoMode);
        if (requested == 2 || requested == 3) {
            config.videoMode = requested;
        } else {
            Printf("sysCreate-requested unknown video format %i\n", requested);
            config.videoMode = 2;
        }
    }

    sysDisplayEnv* display = new sysDisplayEnv;
    display->Init();
    display->Init(&settings->display);

    pltDevConsInit();
    sysSetConsoleDrawFn(sysConsoleGsDraw);
    // Installed before the status is created, so its consoles draw through the real display from
    // the start.
    sysSetConsoleDisplay(&kConsoleDisplay);

    sysStatus* status = new sysStatus;
    const DisplayEnvInfo& d = settings->display;
    // Gives the view's top left corner in sixteenths of a pixel, plus the console offset in the
    // same unit: 32768 - (640 / 2) * 16 is 27648, pixel 1728.
    status->Init(d.offsetX - (d.viewWidth / 2) * 16 + settings->consoleX,
                 d.offsetY - (d.viewHeight / 2) * 16 + settings->consoleY, settings->consoleColumns);

    sysControlSystem* controls = new sysControlSystem;
    controls->Init();

    sysSoundSystem* sound = new sysSoundSystem;
    sound->InitSoundSystem();

    sysProfiler* profiler = new sysProfiler;
    profiler->frameTimer.Init();
    for (sysProfTimer& t : profiler->timers) t.Init();
    profiler->Init();
}

void sysDestroy() { sysStatus::Error("sysDestroy not implemented yet"); }
