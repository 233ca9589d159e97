// Program entry. Until the game flow lands this is a placeholder: it creates
// the engine with the game's start-up settings (PAL, anti-aliased display)
// and runs engine frames that draw a turning cube and debug-font labels; the
// host stops the run after --frames fields.
//
// The system layer's start-up (sysCreate: file system, I/O processor, display
// environment, status consoles, controllers, profiler) runs first and the
// data WAD is opened after the engine, as the engine start-up will do once it
// calls sysCreate itself; the engine still builds its own display (see
// tRender/tDisplay.h), so the status console is not drawn yet.
#include "eng/basic.h"
#include "eng/engUtil.h"
#include "host/entry.h"
#include "plt/gs.h"
#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysSystem.h"

namespace {

// The data WAD's disc path as the engine start-up hands it to the file system.
const char kWadPath[] = "\\VORUNDL\\DEMO.WAD";

}  // namespace

int gameMain(int, char**) {
    // The game's system settings: PAL, 16-bit depth, console further in.
    static sysSettings system;
    system.display.videoMode = PLT_GS_PAL;
    system.display.zFormat = PLT_GS_PSMZ16S;
    system.consoleX = system.consoleY = 768;
    sysCreate(&system);

    engSettings settings;
    settings.vramReserve = 200;
    settings.numResources = 1000;
    settings.mod[0] = 60;
    settings.mod[1] = 115;
    settings.mod[2] = 0;
    settings.useTempTextures = 1;
    settings.sound[0] = 3;
    settings.sound[1] = 32768;
    settings.sys.display.videoMode = PLT_GS_PAL;
    settings.sys.display.interlace = PLT_GS_INTERLACE;
    settings.sys.display.ffMode = PLT_GS_FRAME;
    settings.sys.display.psm = PLT_GS_PSMCT24;
    settings.sys.display.zpsm = PLT_GS_PSMZ16S;
    engCreate(settings);
    engAntiAliasOn(1);
    if (!FileInterface::pFileSystem->initWadFile(kWadPath))
        Printf("engCreate - wad file %s could not be loaded.  Using normal file system instead.\n", kWadPath);

    static tCamera camera;
    engSetDefaultCamera(&camera);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);

    for (u32 frame = 0;; frame++) {
        engBeginFrame();
        Matrix cube;
        primBuildMatrix(&cube, xyzAngle(0.5f, static_cast<float>(frame) * 0.05f, 0.0f), Vector3d(1, 1, 1),
                        Vector3d(0, 0, 8));
        primDrawUnitCube(&cube);
        rfntFont::Print(24, 24, "VORUNDEL ENGINE FRAME %u", frame);
        rfntFont::PrintCenter(Point4d(0, -2.2f, 8, 1), "UNIT CUBE");
        engWaitD1();
        engEndFrame();
    }
    return 0;
}
