// Program entry. Until the game flow lands this is a placeholder: it creates
// the engine with the game's start-up settings (PAL, anti-aliased display,
// the data WAD), loads level 13's environment ("levels/ruins": world, sky and
// level objects) and draws it every frame from a fixed camera behind its start
// marker, with debug-font labels, the profiler and the status consoles over
// it; the host stops the run after --frames fields.
#include <cstdio>
#include <cstring>

#include "eng/basic.h"
#include "eng/engUtil.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "host/entry.h"
#include "plt/gs.h"
#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

namespace {

// The environment's files come from the file system (the data WAD first).
int fileSize(const char* name) {
    FileInterface* fs = FileInterface::pFileSystem;
    return fs ? fs->GetFileSize(name, -1) : -1;
}
bool loadFile(const char* name, void* buffer, int) {
    FileInterface* fs = FileInterface::pFileSystem;
    return fs && fs->LoadFile(name, 0, buffer, nullptr, nullptr) != nullptr;
}
const envFileServices kFiles = {fileSize, loadFile};

// Level 13's directory and the GS block its ground material names.
const char kLevelDirectory[] = "levels/ruins";
constexpr int kGroundBlock = 0x3E00;
alignas(16) u8 gGroundTexture[64 * 64 * 4];

// [stand-in for the scene manager's environment load (level table, load record)]
envYEnvironment* loadLevelEnvironment() {
    envSetFileServices(&kFiles);
    if (!envBase::GetGrabBuffer()) envBase::SetGrabBuffer(memGetDefaultGrabAndHoldBuffer());
    // [stand-in for the level's texture images: the ground texture uploaded as it is]
    char name[96];
    std::snprintf(name, sizeof name, "%s/ground.tex", kLevelDirectory);
    if (fileSize(name) == static_cast<int>(sizeof gGroundTexture) && loadFile(name, gGroundTexture, sizeof gGroundTexture))
        envTextures().sendTexture(64, 64, 0, kGroundBlock, gGroundTexture);
    static char files[4][96];
    const char* const patterns[4] = {"%s/envview.env", "%s/sky.env", "%s/envview.lob", "%s/sky.lob"};
    for (int i = 0; i < 4; i++) std::snprintf(files[i], sizeof files[i], patterns[i], kLevelDirectory);
    envYEnvironment::PreInitialize();
    envYEnvironment* env = envNew<envYEnvironment>();
    envYLoadInfo info{files[0], files[1], files[2], files[3], envYState{-1, 0, {0, 0}, 0.0f, {0, 0, 0, 0, 0, 0}},
                      nullptr};
    env->Load(&info);
    return env;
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

    envYEnvironment* env = loadLevelEnvironment();
    // A fixed camera until the camera subsystem: behind and above the start
    // marker, looking along +z.
    static tCamera camera;
    engSetDefaultCamera(&camera);
    Point4d start;
    xyzAngle heading;
    envBase::GetObjectManager()->GetStartPosition(start, heading);
    camera.position = Point4d(start.x, start.y + 6.0f, start.z - 8.0f, 1.0f);
    camera.target = Point4d(start.x, start.y + 1.5f, start.z + 20.0f, 1.0f);
    camera.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&camera);

    for (u32 frame = 0;; frame++) {
        engBeginFrame();
        if (sysProfiler::pTheProfiler) sysProfiler::pTheProfiler->BeginFrame();
        env->Draw(tRenderEnv::pTheRenderEnv);
        env->DrawTransparent();
        env->Update();
        rfntFont::Print(24, 420, "VORUNDEL LEVEL 13 FRAME %u", frame);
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
