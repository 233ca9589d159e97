// The GS output: double-buffered frames in two drawing contexts, interlaced
// field handling, clear colour, depth-test switch, the graphics-memory
// layout and the frame time counted in vertical blanks.
#pragma once
#include <cstddef>

#include "plt/gs.h"
#include "plt/types.h"

struct DisplayEnvInfo {
    s16 interlace;
    s16 videoMode;   // 2 NTSC, 3 PAL, 0x50 60 Hz progressive
    s16 fieldFrame;  // 1 frame mode: each field drawn at half height
    s32 width;
    s32 height;
    s16 pixelFormat;
    s16 zTest;
    s16 zFormat;
    s32 offsetX;  // drawing offsets, GS units of 1/16 pixel
    s32 offsetY;
    s32 viewX;
    s32 viewY;
    s32 viewHeight;
    s32 viewWidth;
    s16 autoClear;

    explicit DisplayEnvInfo(unsigned mode = 1);
    void SetViewArea(int width, int height);
};
static_assert(offsetof(DisplayEnvInfo, width) == 8 && offsetof(DisplayEnvInfo, pixelFormat) == 16 &&
              offsetof(DisplayEnvInfo, offsetX) == 24 && offsetof(DisplayEnvInfo, viewWidth) == 44 &&
              sizeof(DisplayEnvInfo) == 52);

class sysDisplayEnv {
public:
    PltGsDBuff dbuff1;
    PltGsDBuff dbuff2;
    DisplayEnvInfo settings;
    s32 fieldParity = 0;  // 1 when the field just displayed is even
    s32 frame = 0;
    u8 clearColour[4] = {0, 0, 16, 255};
    volatile s32 vblankCount = 0;
    s32 recentVblanks = 1;
    s32 swapEnabled = 0;
    float frameTime = 1.0f / 60.0f;
    s32 displayX = 636;
    s32 displayY = 50;
    s32 displayPage = 0;
    s32 frameBufferPages = 0;
    s32 depthBufferPage = 0;
    s32 firstFreeBlock = 0;
    s32 frameBufferWidth = 0;  // units of 64 pixels

    static sysDisplayEnv* pTheDisplayEnv;
    static sysDisplayEnv* DisplayEnv() { return pTheDisplayEnv; }

    sysDisplayEnv() {}
    void Init();
    void Init(const DisplayEnvInfo* info);
    void Reset(const DisplayEnvInfo* info);
    void BeginFrame();
    void iSwapBuffers(int frame, bool halfOffset);
    void EndFrame();
    void EndFrame2();
    void ResetRecentVblanks();
    void SetClearColor(u8 r, u8 g, u8 b, u8 a);
    void SetAutoClearFrame(short on);
    void SetZTest(bool on);
    void SetViewPort(int x, int y, int width, int height);
    int ClearDMA(u128* packet, unsigned flags);
    void Clear(unsigned flags);
    void ResetVRAM();
    void ScrollVRAM(int rows);
    static bool Is60Hz(int mode) { return mode == 2 || mode == 0x50; }
    static int VblankCallback(int cause);

    const DisplayEnvInfo& GetSettings() const { return settings; }
    int GetFrame() const { return frame; }
    float GetFrameTime() const { return frameTime; }
    int GetRecentVblanks() const { return recentVblanks; }

private:
    float fieldPeriod() const { return Is60Hz(settings.videoMode) ? 1.0f / 60.0f : 1.0f / 50.0f; }
    void sendPacket(const u128* packet, int qwc);
    // Both double-buffer records from the settings, with the clear colour
    // and the display position.
    void buildBuffers();
};

// A stopwatch on one of the four hardware timers (bus clock / 256).
class sysClock {
public:
    float lastDelta = 0;
    u64 total = 0;  // units of 2^-24 s
    u64 stamp = 0;
    u32 timer = 0;
    u32 running = 0;

    sysClock() {}
    void sysClockStart(unsigned timer);
    float sysClockUpdate();
    float sysClockGetDeltaMicroSeconds();
};

// The hardware timers' registers (count, mode) and their mode bits.
constexpr u32 kTimerCount(u32 timer) { return 0x10000000u + timer * 0x800u; }
constexpr u32 kTimerMode(u32 timer) { return 0x10000010u + timer * 0x800u; }
enum : u32 { kTimerBusBy256 = 0x82, kTimerHblank = 0x83 };
