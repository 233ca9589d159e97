// The engine's seam with the game: creation in a fixed order, the reset
// between levels, the frame brackets, the display and anti-aliasing
// registers, and small services many drawers share.
#pragma once
#include "plt/types.h"
#include "tRender/tCamera.h"
#include "tSystem/sysSystem.h"
#include "vecmath.h"

struct engSettings {
    sysSettings sys;         // the system layer's start-up settings, display settings among them
    s32 vramReserve;         // GS blocks kept back by the texture memory manager (0 at engCreate: 32)
    s32 numResources;
    s32 mod[3];              // the model module's settings
    s32 useTempTextures;
    s32 antiAlias;
    u8 antiAliasMode;
    s32 useWadFile;
    const char* wadFileName;
    s32 sound[4];            // the sound system's settings

    engSettings()
        : vramReserve(0), numResources(1000), mod{128, 128, 1}, useTempTextures(1), antiAlias(0),
          antiAliasMode(0), useWadFile(0), wadFileName(nullptr), sound{6, 40960, 1, 1} {}
};

// Integer screen points, stored in elements of four ints.
struct alignas(16) IVector3d {
    s32 x, y, z, pad;
};
static_assert(sizeof(IVector3d) == 16);

enum eCameraContext : s32 { CAMERA_CONTEXT_DEFAULT = 0 };

enum : u64 { kEngDefaultTest = 0x517DB };  // ATE, GEQUAL 0x7D, FB_ONLY; ZTE, GEQUAL

extern engSettings currentSettings;
extern u8 engAAAlpha;
extern s32 engDisplayOffsetX, engDisplayOffsetY;
extern s32 firstTextureBlock;
extern s32 engInitialFreeTextureBlocks;

void engCreate(const engSettings& settings);
void engReset();
void engDestroy();
engSettings* engGetCurrentSettings();
int engGetInitialFreeTextureBlocks();
u64 engGetDefaultTest();

void engBeginFrame();
void engEndFrame();
void engBeginFrameMovie();
void engWaitD1();
void engEnableStreamSafeCd(bool on);
// The video mode of the disc's system configuration (the display's own mode
// before the file system exists).
int engConfiguredVideoMode();
// The display's last frame time in seconds (whole vertical blanks).
float engGetFrameTime();

void engTranslateScreenCoords(const IVector3d* in, IVector3d* out, int count);
void engSetupCamera(tCamera* camera, eCameraContext context);
void engSetDefaultCamera(tCamera* camera);
void engZeroGsRam();
// Takes the characters' temporary texture area under texture tracking class 1.
void initCharacterTempTextures();

// Sends one GS register as an A+D packet on DMA channel 2, waiting for the
// channel before and after.
void engSendGsRegister(u32 address, u64 value);

// ---- display registers and anti-aliasing ------------------------------------

void engAntiAliasOn(u8 mode);
void engSetAADoubleBuffers();
void engResetDisplayEnv();
void engPutAARegisters();
void engSetAADither();
void engPutDisplayRegisters();
void engReserveFrameBuffers();
// The GS blocks engReserveFrameBuffers covers (two frame buffers and a
// 16-bit depth buffer); stops the game on an unknown frame format.
int engFrameBufferBlocks();
void engSetDisplayOffset(int x, int y);
void engGetDisplayOffset(int& x, int& y);
void engSetAAAlpha(u8 alpha);
u8 engGetAAAlpha();
