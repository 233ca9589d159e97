// Program entry. Until the game flow lands this is a placeholder: it creates
// the engine with the game's start-up settings (PAL, anti-aliased display,
// the data WAD) and runs engine frames that draw a turning cube and
// debug-font labels, with the profiler and the status consoles over them,
// after the loading screen over a large load of the demo disc;
// the host stops the run after --frames fields.
#include "eng/basic.h"
#include "eng/engLoadIndicator.h"
#include "eng/engUtil.h"
#include "host/entry.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

namespace {

// The loading screen over a large load, as the level flow will show it:
// the progress bar moves from the vertical-blank handler while the main
// thread reads. Only when the disc has the loading screen's files.
void showLoadingScreen() {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || fs->GetFileSize(engLoadIndicator::imageFilename, -1) < 0) return;
    const int size = fs->GetFileSize("load/demo.bin", -1);
    if (size < 0 || static_cast<u32>(size) > kMainRamSize) return;
    // One engine frame first puts the display registers up, as the screens
    // before a level do.
    engBeginFrame();
    engEndFrame();
    theIndicator.Init({25600});
    theIndicator.SetScreenBorderHeights(58, 58);
    theIndicator.Activate(engLoadIndicator::kStyleFullScreen, false);
    theIndicator.MoveTo(12800, 200);
    fs->LoadFile("load/demo.bin", -1, pltMainRam(), nullptr, nullptr);
    theIndicator.MoveTo(25600, 200);
    theIndicator.WaitUntilFinished();
    theIndicator.Deactivate();
}

}  // namespace

int gameMain(int, char**) {
    // The game's settings: PAL, 24-bit frame, 16-bit depth, the status
    // console further in, and the data WAD.
    static engSettings settings;
    settings.sys.display.videoMode = PLT_GS_PAL;
    settings.sys.display.zFormat = PLT_GS_PSMZ16S;
    settings.sys.display.pixelFormat = PLT_GS_PSMCT24;
    settings.sys.consoleX = settings.sys.consoleY = 768;
    settings.vramReserve = 200;
    settings.numResources = 1000;
    settings.mod[0] = 60;
    settings.mod[1] = 115;
    settings.mod[2] = 0;
    settings.useTempTextures = 1;
    settings.antiAlias = 0;
    settings.useWadFile = 1;
    settings.wadFileName = "\\VORUNDL\\demo.wad";
    settings.sound[0] = 3;
    settings.sound[1] = 0x8000;
    settings.sound[2] = 1;
    settings.sound[3] = 1;
    engCreate(settings);
    engAntiAliasOn(1);
    showLoadingScreen();

    static tCamera camera;
    engSetDefaultCamera(&camera);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);

    for (u32 frame = 0;; frame++) {
        engBeginFrame();
        if (sysProfiler::pTheProfiler) sysProfiler::pTheProfiler->BeginFrame();
        sysProfiler::Start(0, "cube");
        Matrix cube;
        primBuildMatrix(&cube, xyzAngle(0.5f, static_cast<float>(frame) * 0.05f, 0.0f), Vector3d(1, 1, 1),
                        Vector3d(0, 0, 8));
        primDrawUnitCube(&cube);
        sysProfiler::Stop(0);
        rfntFont::Print(24, 420, "VORUNDEL ENGINE FRAME %u", frame);
        rfntFont::PrintCenter(Point4d(0, -2.2f, 8, 1), "UNIT CUBE");
        sysStatus::Print("FRAME %u\n", frame);
        engWaitD1();
        if (sysProfiler* profiler = sysProfiler::pTheProfiler) {
            profiler->EndFrame();
            const DisplayEnvInfo& shown = sysDisplayEnv::pTheDisplayEnv->settings;
            profiler->Draw(shown.width, shown.height);
        }
        if (sysStatus::Status()) sysStatus::Status()->Draw(true);
        engEndFrame();
    }
    return 0;
}
