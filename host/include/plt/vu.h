// The console's vector units as the game sees them: data and micro memory,
// the registers a microprogram and the main processor's macro mode share,
// microprograms as registered C++ functions, micro images, and the VIF
// status the game polls.
//
// A microprogram is uploaded as a micro image: an upload chain (one DMA tag,
// VIF NOP + MPG codes, "instructions") whose every 64-bit instruction names
// its image and its own micro address. MSCAL/MSCALF/MSCNT look at the
// instruction at the start address and run the C++ function registered for
// (that image, that address). So the game's residency logic (which image is
// in which unit, uploads by CALL tags, partial overwrites) works unchanged.
#pragma once
#include "plt/types.h"

enum {
    kVu0DataQwc = 256,       // 4 KB
    kVu1DataQwc = 1024,      // 16 KB
    kVu0MicroInstrs = 512,   // 4 KB
    kVu1MicroInstrs = 2048,  // 16 KB
};

// One vector unit. The register file is shared with macro mode (VU0) and
// survives from one run of a microprogram to the next.
struct PltVu {
    int unit;              // 0 or 1
    u128* data;            // data memory
    u32 dataQwc;
    u64* micro;            // micro memory
    u32 microInstrs;
    f32 vf[32][4];         // vf[0] is (0, 0, 0, 1)
    u32 vi[16];            // vi[0] is 0
    f32 acc[4];
    f32 q, p, i;
    u32 top;               // what XTOP reads (VIF1 TOP, latched at the start)
    u32 itop;              // what XITOP reads (VIF ITOP, latched at the start)
    u32 tpc;               // where the last run stopped; MSCNT continues there
};

PltVu* pltVu(int unit);

// Data memory access with the unit's address wrap (quadword addresses).
u128* pltVuQword(PltVu* vu, u32 address);
f32* pltVuFloats(PltVu* vu, u32 address);
u32* pltVuWords(PltVu* vu, u32 address);

// VU1 XGKICK: sends the GIF packet at data address `address` (wrapping at
// the end of data memory) up to the end of its EOP primitive on PATH1.
void pltVuXgkick(PltVu* vu, u32 address);

// A microprogram: runs from its entry, reads and writes the unit's memory and
// registers, and returns the micro address (instruction index) where it
// stopped, which the next MSCNT continues at.
typedef u32 (*PltVuMicroprogram)(PltVu* vu);

// Registers `fn` for micro image `image` at `entry` (an instruction index, as
// MSCAL's immediate: byte address / 8). Registering the same triple again is
// harmless; returns 0 when (image, entry) already has another function.
int pltVuRegisterMicroprogram(const char* image, u32 entry, PltVuMicroprogram fn);

// One MPG block of a micro image: `count` instructions (1-256) loaded at
// instruction index `address`.
struct PltVuMpgBlock {
    u32 address;
    u32 count;
};

// Writes micro image `image` into `out` as an upload chain: a DMA tag of ID
// `tagId` (END for a chain sent on its own, RET for one that is called, REF
// or others as the caller patches it) with QWC = the quadwords that follow,
// VIF NOP + MPG of the first block in its upper half, the block's
// instructions, then NOP + MPG and the instructions of each further block,
// padded with NOPs to a whole quadword. Returns the image's size in
// quadwords, or 0 when it does not fit `capacityQwc` (nothing is written then).
u32 pltVuBuildMicroImage(u128* out, u32 capacityQwc, const char* image, u32 tagId, const PltVuMpgBlock* blocks,
                         int blockCount);
// The size in quadwords pltVuBuildMicroImage makes for these blocks.
u32 pltVuMicroImageQwc(const PltVuMpgBlock* blocks, int blockCount);

// ---- the VIF development library ---------------------------------------------------

// A snapshot of a VIF's state registers.
struct PltDevVifCnd {
    u32 row[4];
    u32 col[4];
    u32 mask;
    u32 code;
    u32 itops;
    u32 base;   // VIF1 only
    u32 ofst;   // VIF1 only
    u32 tops;   // VIF1 only
    u32 itop;
    u32 top;    // VIF1 only
    u32 mark;
    u32 num;
    u32 err;
    u32 stat;
    u32 cycle;
    u32 mode;
};

// Fills `cnd` with VIF0's (VIF1's) state and returns 1. A delivery point, so a
// loop polling the mark can never hang the single CPU.
int pltDevVif0GetCnd(PltDevVifCnd* cnd);
int pltDevVif1GetCnd(PltDevVifCnd* cnd);
