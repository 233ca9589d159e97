// The GS model's own state, shared by the files of host/src/gs.
#pragma once
#include <vector>
#include "host/gs.h"

namespace host::gsi {

// Small wrappers for register words.
inline u32 bits(u64 v, int lo, int n) { return static_cast<u32>((v >> lo) & ((u64{1} << n) - 1)); }

struct Vertex {
    s32 x = 0, y = 0;  // window space, 12.4 (offset already subtracted)
    u32 z = 0;
    u8 r = 0, g = 0, b = 0, a = 0;
    f32 s = 0, t = 0, q = 1;
    u32 u = 0, v = 0;  // 10.4
    u8 f = 0;
};

struct GifPath {
    bool inPrim = false;
    u32 mode = 0;
    u32 nloop = 0;
    u32 nreg = 0;
    u32 reg = 0;
    u64 regs = 0;
    f32 q = 1.0f;
};

struct Transfer {
    bool active = false;  // host->local in progress
    u32 x = 0, y = 0;      // position within the rectangle
    u64 acc = 0;
    u32 nbits = 0;
};

struct State {
    u64 reg[0x80] = {};
    Vertex queue[3];
    int queued = 0;
    u16 clut[512] = {};
    u32 cbp[2] = {};
    Transfer trx;
    std::vector<u8> readback;
    u32 readPos = 0;
    GifPath path[4];
    // privileged
    u64 priv[16] = {};  // 0x12000000 + 16*i
    u64 csr = 0, imr = 0xFF00, busdir = 0, siglblid = 0;
    bool attached = false;
    u32 warnings = 0;
};

State& S();
extern u8 gMem[kGsMemorySize];

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Drawing (gs_draw.cpp)
void drawPrimitive(const Vertex* v, u32 prim);
// Transfers (gs_transfer.cpp)
void startTransfer();
void hwreg(u64 value);
// CLUT (gs_texture.cpp)
void clutCheck(u64 tex0);
// Sync registers
void raiseGs(u64 csrBit, u64 maskBit);

}  // namespace host::gsi
