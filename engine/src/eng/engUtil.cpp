// Engine creation, reset and the frame brackets.
//
// Services of other modules that do not exist in this build yet are marked
// "[not built yet: ...]" at the one place where the engine calls them.
#include "eng/engUtil.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrUtil.h"
#include "char/engObj3D.h"
#include "eng/qmMath.h"
#include "Movie/movMovie.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "env/envBase.h"
#include "env/envYModel.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "vu/vuMan.h"

engSettings currentSettings;
// Starts at 128 and is put back to 128 by each engCreate; engReset leaves it as it is.
u8 engAAAlpha = 128;
s32 engDisplayOffsetX = 636;
s32 engDisplayOffsetY = 50;
s32 firstTextureBlock = 0;
s32 engInitialFreeTextureBlocks = 0;

namespace {

enum : u32 {
    kGsTexa = 0x3B,
    kGsTest1 = 0x47,
    kGsTest2 = 0x48,
};

// The engine's register packet: a GIF tag (NLOOP 1, EOP, PACKED, NREG 1, A+D)
// and one A+D pair.
alignas(16) u128 fRegisterPacket[2];

// Spins until the start bit of DMA channel 2, the GIF channel, is clear. Packets sent from static
// buffers must not be rewritten before that.
void waitD2() {
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
}

// Measures the texture area as the texture memory manager reports it.
void measureTextureMemory() {
    // The first texture block is found by a probe: one block is allocated, its address noted, and
    // the block freed again. The free count is read before the probe, which would otherwise make
    // it one short. Without a manager both values keep what they had.
    texVramManager* m = texVramManager::s_vram_manager;
    if (!m) return;
    engInitialFreeTextureBlocks = m->FreeTextureBlocks();
    firstTextureBlock = m->AllocBlocks(1, VRAM_TEXTURE);
    m->FreeBlocks(firstTextureBlock, 1, VRAM_TEXTURE);
}

// The data WAD of the settings: on the disc a name without a leading
// backslash gets one; the path is upper-cased. A WAD that cannot be opened
// leaves the plain files in use.
void openWadFile() {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return;
    // The mode is passed on even when it is off, so the file system follows the settings both
    // ways.
    fs->SetWadMode(currentSettings.useWadFile);
    if (!currentSettings.useWadFile) return;
    const char* name = currentSettings.wadFileName ? currentSettings.wadFileName : "";
    char path[256];
    // With GetType() 1, "data.wad" ends as "\DATA.WAD", while "\data.wad" gets no second
    // backslash. Other types get the upper-casing alone. A path over 255 characters is cut to fit.
    const bool addSlash = fs->GetType() == 1 && name[0] != '\\';
    std::snprintf(path, sizeof path, "%s%s", addSlash ? "\\" : "", name);
    // toupper takes values of an unsigned char; a negative plain char would be undefined
    // behaviour.
    for (char* c = path; *c; c++) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (!fs->initWadFile(path))
        sysStatus::WarningHold("engCreate - wad file %s could not be loaded.  Using normal file system instead.\n",
                               path);
}

// The video mode of the disc's system configuration; the display's own mode
// while no file system exists.
int configuredVideoMode(const sysDisplayEnv* d) {
    if (FileInterface::pFileSystem) return FileInterface::pFileSystem->GetConfiguration().videoMode;
    return d ? d->settings.videoMode : static_cast<int>(PLT_GS_PAL);
}

}  // namespace

// The characters' temporary texture area, counted as character textures.
void initCharacterTempTextures() {
    texVramManager2::StartTrackingTextures(1);
    EngObj3D::initTempTextureBlock();
    texVramManager2::StopTrackingTextures(1);
}

int engConfiguredVideoMode() { return configuredVideoMode(sysDisplayEnv::pTheDisplayEnv); }

// Writes one GS register through the GIF and blocks until the transfer is over. All calls share
// one static packet, so the last wait is what lets the next call overwrite it.
void engSendGsRegister(u32 address, u64 value) {
    fRegisterPacket[0].lo = 0x1000000000008001ull;
    fRegisterPacket[0].hi = 0xE;
    fRegisterPacket[1].lo = value;
    fRegisterPacket[1].hi = address;
    // The cache is written back because DMA reads main memory and would otherwise pick up stale
    // packet words.
    FlushCache(0);
    waitD2();
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    chan->chcr &= ~kDmaChcrTte;
    pltDmaSendN(chan, fRegisterPacket, 2);
    waitD2();
}

// Brings the engine up in dependency order. The settings are copied first because later steps,
// such as openWadFile, read currentSettings and not the argument. sysCreate must come before the
// first use of pTheDisplayEnv, which is not tested for null here.
void engCreate(const engSettings& settings) {
    currentSettings = settings;
    engAAAlpha = 128;
    sysSoundSystem::SetSettings({{settings.sound[0], settings.sound[1], settings.sound[2], settings.sound[3]}});
    memCreate();
    qmCreate();
    charCreate();
    EngObj3D::resCreatorUseTempTextures = settings.useTempTextures;
    Hier::defaultGsTestRegister = kEngDefaultTest;
    sysCreate(&settings.sys);
    sysDisplayEnv::pTheDisplayEnv->SetClearColor(0, 0, 0, 0);
    engZeroGsRam();
    mcCreate();
    reCreate();
    texCreate2(settings.vramReserve ? settings.vramReserve : 32);
    // Measured straight after texCreate2 and before the characters' temporary area is set up, so
    // the count still includes the blocks that area takes.
    measureTextureMemory();
    initCharacterTempTextures();
    vuManagerCreate();
    dmaManagerCreate();
    resCreate(static_cast<unsigned>(settings.numResources));
    envCreate();
    const modSettings mod = {settings.mod[0], settings.mod[1], settings.mod[2]};
    modCreate(&mod);
    modModel::defaultGsTestRegister = kEngDefaultTest;
    // Reads the block that initCharacterTempTextures set up, so it has to follow that call.
    modModelResources::SetTempTexture(EngObj3D::tempTextureBlock, EngObj3D::getTempTextureBlockSize());
    if (currentSettings.antiAlias) engSetAADoubleBuffers();
    openWadFile();
    movMoviePlayer::PreInitialize();
    // In the EE kernel a lower number means a higher priority, so this thread now goes ahead of
    // those with numbers above 2.
    ChangeThreadPriority(GetThreadId(), 2);
}

// Tears down and rebuilds what depends on the level, while the system layer, display, memory
// cards, math tables and WAD choice of engCreate stay. The settings come from currentSettings, so
// engCreate must have run.
void engReset() {
    envDestroy();
    charDestroy();
    resDestroy();
    modDestroy();
    vuManagerDestroy();
    dmaManagerDestroy();
    // Checked after the owners above are destroyed and before the manager goes, so what is listed
    // here are textures that nobody released.
    if (texQV2Image2::PrintAllocatedTextures())
        sysStatus::WarningHold("Some textures were not freed correctly - see TTY output.\n");
    texDestroy2();
    int value = 0;
    memCommand(4, reinterpret_cast<int>(&value));
    memCommand(3, 1);
    memReset();
    memCommand(3, value);
    memCommand(5, 1);
    envCreate();
    charCreate();
    Hier::defaultGsTestRegister = kEngDefaultTest;
    EngObj3D::resCreatorUseTempTextures = currentSettings.useTempTextures;
    resCreate(1000);
    const modSettings mod = {currentSettings.mod[0], currentSettings.mod[1], currentSettings.mod[2]};
    modCreate(&mod);
    modModel::defaultGsTestRegister = kEngDefaultTest;
    vuManagerCreate();
    dmaManagerCreate();
    texCreate2(currentSettings.vramReserve);
    measureTextureMemory();
    engReserveFrameBuffers();
    initCharacterTempTextures();
    // The temporary block was allocated anew and may lie elsewhere, so the models are told its
    // address again.
    modModelResources::SetTempTexture(EngObj3D::tempTextureBlock, EngObj3D::getTempTextureBlockSize());
}

void engDestroy() {
    texDestroy2();
    resDestroy();
    sysDestroy();  // stops the game: the system layer has no teardown
    charDestroy();
    mcDestroy();
    memDestroy();
    qmDestroy();
}

engSettings* engGetCurrentSettings() { return &currentSettings; }
int engGetInitialFreeTextureBlocks() { return engInitialFreeTextureBlocks; }
u64 engGetDefaultTest() { return kEngDefaultTest; }

// Opens a frame: the render environment goes first, then the display registers, with or without
// anti-aliasing, and last the GS defaults that drawing may have changed in the frame before.
void engBeginFrame() {
    if (tRenderEnv* env = tRenderEnv::pTheRenderEnv) {
        env->BeginFrame();
        if (currentSettings.antiAlias) {
            engPutAARegisters();
            engSetAADither();
        } else {
            engPutDisplayRegisters();
        }
    }
    // 0x8080 is TA0 = 0x80 plus bit 15, AEM: texels without an alpha channel of their own get
    // alpha 128, but black ones become transparent.
    engSendGsRegister(kGsTexa, 0x8080);
    engSendGsRegister(kGsTest1, kEngDefaultTest);
    // Each GS drawing context has its own test register, so the default goes to both.
    engSendGsRegister(kGsTest2, kEngDefaultTest);
    EngObj3D::beginFrame();
    EngModel::beginFrame();
}

// Closes a frame. The end-of-frame chains must have left the queue before they are cleared, hence
// the spin between sending and clearing.
void engEndFrame() {
    dmaManager& m = dmaManager::manager;
    m.SendEndOfFrameChains();
    while (m.endOfFrameQueue.Count() != 0) pltSpinWait();
    m.ClearEndOfFrameChains();
    EngObj3D::endFrame();
    EngModel::endFrame();
    if (tRenderEnv* env = tRenderEnv::pTheRenderEnv) env->EndFrame2();
    if (texVramManager2* m = texVramManager2::Manager()) m->EndFrame();
}

// Skips the register defaults and the object and model steps of engBeginFrame.
void engBeginFrameMovie() {
    if (tRenderEnv* env = tRenderEnv::pTheRenderEnv) env->BeginFrame();
}

// Waits for the hardware channel and then for the manager's own state, since the start bit can be
// clear while the manager still counts itself as sending.
void engWaitD1() {
    while (pltRead32(D1_CHCR) & kDmaChcrStr) pltSpinWait();
    while (dmaManager::manager.state == DMA_STATE_SENDING) pltSpinWait();
}

void engEnableStreamSafeCd(bool on) {
    FileInterface* fs = FileInterface::pFileSystem;
    // The cast holds only for type 1, so the type is tested first; on other file systems the call
    // does nothing.
    if (fs && fs->GetType() == 1) static_cast<sysCDFile*>(fs)->SetUseStreamSafe(on);
}

// Returns 0 without a display, so timers fed from it, such as the fog fade, stand still.
float engGetFrameTime() { return sysDisplayEnv::pTheDisplayEnv ? sysDisplayEnv::pTheDisplayEnv->frameTime : 0.0f; }

// Maps points of a virtual 640 by 448 screen to sixteenths of a pixel around the display offset.
// At width 640, x = 320 gives 320 * 10240 / 640 - 5120 = 0, so the middle lands on offsetX. Each
// field is read before it is written, so in and out may be the same array.
void engTranslateScreenCoords(const IVector3d* in, IVector3d* out, int count) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!in || !out || count < 1 || !d) return;
    const int w = d->settings.width;
    int h = d->settings.height;
    // Outside PAL, heights of 512 and 256 count as 448 and 224 lines, so the picture is not scaled
    // past the shorter screen.
    if (configuredVideoMode(d) != PLT_GS_PAL) {
        if (h == 512) h = 448;
        else if (h == 256) h = 224;
    }
    const int ox = d->settings.offsetX, oy = d->settings.offsetY;
    for (int i = 0; i < count; i++) {
        out[i].x = (in[i].x * (w * 16)) / 640 + (ox - w * 8);
        out[i].y = (in[i].y * (h * 16)) / 448 + (oy - h * 8);
        out[i].z = in[i].z;
    }
}

void engSetupCamera(tCamera* camera, eCameraContext context) {
    if (!camera) return;
    if (context != CAMERA_CONTEXT_DEFAULT) sysStatus::Error("engSetupCamera-unknown context %i\n", static_cast<int>(context));
    engSetDefaultCamera(camera);
}

void engSetDefaultCamera(tCamera* camera) {
    // Places the camera at the origin looking along +z. scaleX makes up for narrower buffers: a
    // width of 512 gives 0.8. Without a display the camera is left untouched.
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!camera || !d) return;
    camera->position.x = 0;
    camera->position.y = 0;
    camera->position.z = 0;
    camera->target.x = 0;
    camera->target.y = 0;
    camera->target.z = 1;
    camera->screenDistance = 400.0f;
    camera->guardWidth = 2040.0f;
    camera->guardHeight = 2040.0f;
    camera->scaleX = static_cast<float>(d->settings.width) / 640.0f;
    // Nearer points get larger depth values in both branches. A 16-bit buffer has far fewer steps,
    // so its near plane lies further out and its top value, 61440, stays below 65535; the others
    // use the full 24 bits, 16777215.
    if (d->settings.zFormat == PLT_GS_PSMZ16 || d->settings.zFormat == PLT_GS_PSMZ16S) {
        camera->nearClip = 0.25f;
        camera->farClip = 60000.0f;
        camera->depthAtFar = 0.0f;
        camera->depthAtNear = 61440.0f;
    } else {
        camera->nearClip = 0.001f;
        camera->farClip = 65535.0f;
        camera->depthAtFar = 0.0f;
        camera->depthAtNear = 16777215.0f;
    }
}

// One upload is 64 * 32 * 4 = 8192 bytes, or 32 blocks of 256 bytes, which is why the address
// advances by 32. 512 uploads cover the 4 MB of GS memory.
void engZeroGsRam() {
    alignas(16) static u8 zeros[8192];
    FlushCache(0);
    for (int i = 0; i < 512; i++) envYModel::SendTexture(64, 32, PLT_GS_PSMCT32, 32 * i, zeros);
}
