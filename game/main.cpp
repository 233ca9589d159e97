// Program entry. For now: the system layer's start-up, the data WAD as the
// engine start-up opens it, then the game waits for vertical blanks; the
// host stops the run after --frames fields.
#include "host/entry.h"
#include "plt/kernel.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysSystem.h"

namespace {

int fVblankSema = -1;

int onVblank(int) {
    iSignalSema(fVblankSema);
    return 1;
}

// The data WAD's disc path as the engine start-up hands it to the file system.
const char kWadPath[] = "\\VORUNDL\\DEMO.WAD";

}  // namespace

int gameMain(int, char**) {
    // The game's display settings: PAL, 16-bit depth, console further in.
    sysSettings settings;
    settings.display.videoMode = 3;
    settings.display.zFormat = 0x3A;
    settings.consoleX = settings.consoleY = 768;
    sysCreate(&settings);

    if (!FileInterface::pFileSystem->initWadFile(kWadPath))
        Printf("engCreate - wad file %s could not be loaded.  Using normal file system instead.\n", kWadPath);

    SemaParam sp{};
    sp.initCount = 0;
    sp.maxCount = 1;
    fVblankSema = CreateSema(&sp);
    AddIntcHandler(INTC_VBLANK_START, onVblank, -1);
    for (;;) WaitSema(fVblankSema);
    return 0;
}
