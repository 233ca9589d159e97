// The console's graphics library: GS reset, double buffers with automatic
// clearing, the vertical-sync wait and callback, path synchronisation, and
// image load/store between main memory and GS local memory.
#pragma once
#include <cstddef>
#include "plt/types.h"

// Output modes of pltGsResetGraph.
enum {
    PLT_GS_NOINTERLACE = 0,
    PLT_GS_INTERLACE = 1,
    PLT_GS_NTSC = 2,
    PLT_GS_PAL = 3,
    PLT_GS_VGA60 = 0x50,  // 60 Hz progressive
    PLT_GS_FIELD = 0,
    PLT_GS_FRAME = 1,
};

// Pixel formats used with the library.
enum {
    PLT_GS_PSMCT32 = 0x00,
    PLT_GS_PSMCT24 = 0x01,
    PLT_GS_PSMCT16 = 0x02,
    PLT_GS_PSMCT16S = 0x0A,
    PLT_GS_PSMT8 = 0x13,
    PLT_GS_PSMT4 = 0x14,
    PLT_GS_PSMZ32 = 0x30,
    PLT_GS_PSMZ24 = 0x31,
    PLT_GS_PSMZ16 = 0x32,
    PLT_GS_PSMZ16S = 0x3A,
};

// Depth tests (TEST.ZTST).
enum { PLT_GS_ZNOUSE = 0, PLT_GS_ZALWAYS = 1, PLT_GS_ZGEQUAL = 2, PLT_GS_ZGREATER = 3 };

// One A+D register write as it travels in a PACKED GIF packet.
struct PltGsAd {
    u64 data;
    u64 addr;
};
static_assert(sizeof(PltGsAd) == 16);

// The display registers of one buffer (privileged registers).
struct PltGsDispEnv {
    u64 pmode;
    u64 smode2;
    u64 dispfb;
    u64 display;
    u64 bgcolor;

    // DISPLAY.DX / DY: where the picture sits on the television.
    void setPosition(u32 dx, u32 dy) {
        display = (display & ~u64{0x7FFFFF}) | (dx & 0xFFF) | (u64{dy & 0x7FF} << 12);
    }
    u32 dx() const { return static_cast<u32>(display & 0xFFF); }
    u32 dy() const { return static_cast<u32>((display >> 12) & 0x7FF); }
};
static_assert(sizeof(PltGsDispEnv) == 40);

// The drawing registers of one buffer, sent as A+D writes.
struct PltGsDrawEnv {
    PltGsAd frame;
    PltGsAd zbuf;
    PltGsAd xyoffset;
    PltGsAd scissor;
    PltGsAd prmodecont;
    PltGsAd colclamp;
    PltGsAd dthe;
    PltGsAd test;
};
static_assert(sizeof(PltGsDrawEnv) == 128);

// The clear packet: a sprite over the whole buffer in the clear colour,
// depth test forced to always, then the depth test put back.
struct PltGsClear {
    PltGsAd testa;
    PltGsAd prim;
    PltGsAd rgbaq;
    PltGsAd xyz2a;
    PltGsAd xyz2b;
    PltGsAd testb;

    void setColor(u8 r, u8 g, u8 b, u8 a) {
        rgbaq.data = r | (u32{g} << 8) | (u32{b} << 16) | (u32{a} << 24) | (u64{0x3F800000} << 32);
    }
};
static_assert(sizeof(PltGsClear) == 96);

// A double buffer for one drawing context: buffer i is shown by disp[i]
// while draw[i] draws into the other one (and clear[i] clears it).
struct alignas(16) PltGsDBuff {
    PltGsDispEnv disp[2];
    u8 pad[16];
    u128 giftag0;
    PltGsDrawEnv draw0;
    PltGsClear clear0;
    u128 giftag1;
    PltGsDrawEnv draw1;
    PltGsClear clear1;
    u32 clearOn;
    u32 width;
    u32 height;
    u32 context;  // 0 for context 1, 1 for context 2
};
static_assert(offsetof(PltGsDBuff, giftag0) == 96);
static_assert(offsetof(PltGsDBuff, draw0) == 112);
static_assert(offsetof(PltGsDBuff, clear0) == 240);
static_assert(offsetof(PltGsDBuff, giftag1) == 336);
static_assert(sizeof(PltGsDBuff) == 592);

// An image transfer set-up: the A+D writes of BITBLTBUF, TRXPOS, TRXREG and
// TRXDIR behind one GIF tag.
struct alignas(16) PltGsImage {
    u128 giftag;
    PltGsAd bitbltbuf;
    PltGsAd trxpos;
    PltGsAd trxreg;
    PltGsAd trxdir;
    u32 width;
    u32 height;
    u32 psm;
    u32 pad;
};
static_assert(sizeof(PltGsImage) == 96);

// Resets the GS and sets the output mode: `mode` 0 full reset, 1 keep the
// drawing state; `interlace` PLT_GS_(NO)INTERLACE; `videoMode` PLT_GS_NTSC,
// PLT_GS_PAL or PLT_GS_VGA60; `fieldFrame` PLT_GS_FIELD or PLT_GS_FRAME.
void pltGsResetGraph(int mode, int interlace, int videoMode, int fieldFrame);
// Resets the GIF path parsers (VIF1/GIF hand-over state).
void pltGsResetPath();

// Fills a double-buffer record for drawing context 1 (Dc: context 2):
// frame format, size, depth test (0: none) and depth format, clear on swap.
void pltGsSetDefDBuff(PltGsDBuff* db, int psm, int width, int height, int ztest, int zpsm, int clear);
void pltGsSetDefDBuffDc(PltGsDBuff* db, int psm, int width, int height, int ztest, int zpsm, int clear);
// Shows buffer (id & 1), draws into the other one (cleared when asked).
// Returns the field (CSR.FIELD).
int pltGsSwapDBuff(PltGsDBuff* db, int id);
int pltGsSwapDBuffDc(PltGsDBuff* db, int id);
// Centres drawing on (centerX, centerY) in whole pixels of the 12.4
// primitive space, moved down half a pixel when `halfOffset` is set.
void pltGsSetHalfOffset(PltGsDrawEnv* draw, int centerX, int centerY, int halfOffset);
void pltGsSetHalfOffset2(PltGsDrawEnv* draw, int centerX, int centerY, int halfOffset);

// Waits for the next vertical blank; returns the field now shown (1 odd, 0 even).
int pltGsSyncV(int mode);
// Installs a vertical-blank-start callback; returns the previous one.
typedef int (*PltGsVCallback)(int cause);
PltGsVCallback pltGsSyncVCallback(PltGsVCallback callback);
// Waits until the GS paths are idle. Returns 0 (idle) or a negative value
// on time-out; `mode` 0 waits, 1 only reports.
int pltGsSyncPath(int mode, u16 timeout);

// Image transfers: host -> local memory and local -> host.
void pltGsSetDefLoadImage(PltGsImage* image, int dbp, int dbw, int dpsm, int x, int y, int width, int height);
int pltGsExecLoadImage(PltGsImage* image, const void* data);
void pltGsSetDefStoreImage(PltGsImage* image, int sbp, int sbw, int spsm, int x, int y, int width, int height);
int pltGsExecStoreImage(PltGsImage* image, void* data);
