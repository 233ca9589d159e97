// The pad (controller) and multitap libraries.
//
// pltPadRead gives the controller's 32-byte report: byte 0 status (0 = valid),
// byte 1 mode id (0x41 digital, 0x73 analog, 0x79 analog with pressures),
// bytes 2-3 buttons (active low), bytes 4-7 right stick x, y and left stick
// x, y (0x80 centre), bytes 8-19 button pressures.
#pragma once
#include "plt/types.h"

// Connection states (pltPadGetState).
enum {
    PLT_PAD_STATE_DISCONN = 0,
    PLT_PAD_STATE_FINDPAD = 1,
    PLT_PAD_STATE_FINDCTP1 = 2,
    PLT_PAD_STATE_EXECCMD = 5,
    PLT_PAD_STATE_STABLE = 6,
    PLT_PAD_STATE_ERROR = 7,
};

// Request states (pltPadGetReqState).
enum { PLT_PAD_RSTAT_COMPLETE = 0, PLT_PAD_RSTAT_FAILED = 1, PLT_PAD_RSTAT_BUSY = 2 };

// pltPadInfoMode terms.
enum {
    PLT_PAD_MODECURID = 1,
    PLT_PAD_MODECUREXID = 2,
    PLT_PAD_MODECUROFFS = 3,
    PLT_PAD_MODETABLE = 4,
};

// Controller type ids (high nibble of the mode id).
enum { PLT_PAD_TYPE_DIGITAL = 4, PLT_PAD_TYPE_ANALOG = 7 };

// Button bits of the 16-bit word (byte2 << 8) | byte3, inverted (1 = pressed).
enum {
    PLT_PAD_L2 = 0x0001,
    PLT_PAD_R2 = 0x0002,
    PLT_PAD_L1 = 0x0004,
    PLT_PAD_R1 = 0x0008,
    PLT_PAD_TRIANGLE = 0x0010,
    PLT_PAD_CIRCLE = 0x0020,
    PLT_PAD_CROSS = 0x0040,
    PLT_PAD_SQUARE = 0x0080,
    PLT_PAD_SELECT = 0x0100,
    PLT_PAD_L3 = 0x0200,
    PLT_PAD_R3 = 0x0400,
    PLT_PAD_START = 0x0800,
    PLT_PAD_UP = 0x1000,
    PLT_PAD_RIGHT = 0x2000,
    PLT_PAD_DOWN = 0x4000,
    PLT_PAD_LEFT = 0x8000,
};

enum { PLT_PAD_DMA_AREA = 256, PLT_PAD_REPORT = 32 };

int pltPadInit(int mode);
int pltPadEnd();
// Opens port 0-1, slot 0 (slots 1-3 with a multitap) with its 256-byte,
// 64-byte-aligned area; 1 on success, 0 when refused.
int pltPadPortOpen(int port, int slot, void* area);
int pltPadPortClose(int port, int slot);
int pltPadGetState(int port, int slot);
int pltPadGetReqState(int port, int slot);
int pltPadInfoMode(int port, int slot, int term, int index);
// Copies the 32-byte report; returns the byte count (0 when no pad is there).
int pltPadRead(int port, int slot, u8* data);
// mode 0 digital, 1 analog; lock 3 keeps the player from toggling. 1 accepted.
int pltPadSetMainMode(int port, int slot, int mode, int lock);
int pltPadInfoPressMode(int port, int slot);
int pltPadEnterPressMode(int port, int slot);
int pltPadExitPressMode(int port, int slot);
// Number of motors (id -1), or a motor's property; see the library notes.
int pltPadInfoAct(int port, int slot, int actuator, int term);
int pltPadSetActAlign(int port, int slot, const u8* align);
int pltPadSetActDirect(int port, int slot, const u8* values);

int pltMtapInit();
int pltMtapPortOpen(int port);
int pltMtapPortClose(int port);
// 1 when a multitap is connected on the port, 0 when not.
int pltMtapGetConnection(int port);
