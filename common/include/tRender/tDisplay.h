// The render library's link to the display environment.
//
// The display environment (the GS double buffers, the field parity, the
// vertical-blank frame time and the GS memory layout) belongs to the system
// layer, whose start-up creates it (sysCreate). The render environment, the
// engine frame and the debug drawing read it only through this link, so that
// it is the one place to re-point at the system layer's object when that is
// wired in. Until then tDisplay::Create builds a display of its own on the
// platform's graphics library (the engine's tests and the placeholder game
// entry use it).
#pragma once
#include "plt/gs.h"
#include "plt/types.h"

// The display settings the engine reads (the system layer's DisplayEnvInfo).
struct tDisplaySettings {
    s32 interlace = PLT_GS_INTERLACE;
    s32 videoMode = PLT_GS_PAL;   // 2 NTSC, 3 PAL, 0x50 progressive
    s16 ffMode = PLT_GS_FRAME;    // 1 field: a frame holds half the lines
    s16 psm = PLT_GS_PSMCT32;     // frame pixel format
    s32 width = 640;              // frame size in pixels (height halved in field mode)
    s32 height = 224;
    s32 zTest = PLT_GS_ZGEQUAL;
    s16 zpsm = PLT_GS_PSMZ24;
    s32 offsetX = 2048 * 16;      // drawing offsets: GS 12.4 of the screen centre
    s32 offsetY = 2048 * 16;
    s32 viewWidth = 640;
    s32 viewHeight = 448;
    s32 autoClear = 1;
};

class tDisplay {
public:
    tDisplaySettings info;
    s32 framePage[2];       // GS pages (2048 words) of frame buffers 0 and 1
    s32 depthPage;
    s32 firstFreeBlock;     // first GS block after the frame and depth buffers
    s32 fbw;                // frame width in 64-pixel units
    s32 frame;              // buffer index: bit 0 selects the buffer being drawn
    s32 fieldParity;        // 1 - CSR.FIELD at the last flip
    s32 displayOffsetX, displayOffsetY;
    // Register images: display sets disp[0..1] and drawing sets draw0/draw1,
    // single-circuit (context 1) and two-circuit (contexts 1 and 2).
    PltGsDBuff single;
    PltGsDBuff dual[2];
    s32 swapOnBeginFrame;   // the loading screen turns the begin-of-frame swap off
    u8 clearColour[4];
    float frameTime;        // seconds of the last frame (whole vertical blanks)
    u32 lastVblank;

    static tDisplay* pTheDisplay;

    // Creates the display once (later calls re-initialise it).
    static tDisplay* Create(const tDisplaySettings& settings);
    // Resets the GS and rebuilds both register sets and the buffer addresses.
    void Init(const tDisplaySettings& settings);
    // Half-pixel offset for the field, then the swap of the register sets
    // (which clears the drawn buffer when auto clear is on).
    void BeginFrame();
    // Waits for the GS and the next vertical blank, measures the frame time,
    // advances the buffer index and reads the field parity.
    void EndFrame2();
    void EndFrame() { EndFrame2(); }
    void SetClearColor(u8 r, u8 g, u8 b, u8 a);
    int GetFrame() const { return frame; }

    // Vertical blanks counted since the display was created.
    static u32 VblankCount();
};
