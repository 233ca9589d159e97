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
    // The destination, taken from BITBLTBUF, TRXPOS and TRXREG when TRXDIR
    // starts the transfer.
    u32 psm = 0, bp = 0, bw = 0, dx = 0, dy = 0, w = 0, h = 0, bpp = 32;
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
    bool drawDirty = true;  // a state register changed since the last primitive
    u32 drawPrim = ~0u;
};

State& S();
extern u8 gMem[kGsMemorySize];

// Element offsets inside one page, per format family (built at start-up).
struct AddressTables {
    u16 t32[2][32 * 64];  // [0] colour, [1] Z: word in page
    u16 t16[4][64 * 64];  // 16, 16S, Z16, Z16S: halfword in page
    u16 t8[64 * 128];     // byte in page
    u16 t4[128 * 128];    // nibble in page
};
extern AddressTables gTables;

// Inline forms of the address functions for the drawing loops.
inline u32 wordAddr(const u16* t32, u32 bp, u32 bw, u32 x, u32 y) {
    x &= 2047;
    y &= 2047;
    return (bp * 64 + ((y >> 5) * bw + (x >> 6)) * 2048 + t32[(y & 31) * 64 + (x & 63)]) & 0xFFFFF;
}
inline u32 halfAddr(const u16* t16, u32 bp, u32 bw, u32 x, u32 y) {
    x &= 2047;
    y &= 2047;
    return (bp * 128 + ((y >> 6) * bw + (x >> 6)) * 4096 + t16[(y & 63) * 64 + (x & 63)]) & 0x1FFFFF;
}
inline u32 byteAddr8(u32 bp, u32 bw, u32 x, u32 y) {
    x &= 2047;
    y &= 2047;
    return (bp * 256 + ((y >> 6) * (bw >> 1) + (x >> 7)) * 8192 + gTables.t8[(y & 63) * 128 + (x & 127)]) & 0x3FFFFF;
}
inline u32 nibbleAddr4(u32 bp, u32 bw, u32 x, u32 y) {
    x &= 2047;
    y &= 2047;
    return (bp * 512 + ((y >> 7) * (bw >> 1) + (x >> 7)) * 16384 + gTables.t4[(y & 127) * 128 + (x & 127)]) & 0x7FFFFF;
}
// Write stamps of the 512 pages of local memory: anything derived from memory
// (the decoded-texture cache) stays valid while none of its pages has a later
// stamp than the one it was made at.
constexpr u32 kGsPages = kGsMemorySize / 8192;
extern u64 gPageStamp[kGsPages];
extern u64 gWriteStamp;

// Pages [first, first + count) modulo the memory's 512.
struct PageRange {
    u32 first = 0, count = 0;
    bool operator==(const PageRange&) const = default;
};
inline void markPages(PageRange r) {
    ++gWriteStamp;
    u32 n = r.count < kGsPages ? r.count : kGsPages;
    for (u32 i = 0; i < n; i++) gPageStamp[(r.first + i) % kGsPages] = gWriteStamp;
}
inline void markPage(u32 page) { gPageStamp[page % kGsPages] = ++gWriteStamp; }
inline bool pagesUnchanged(PageRange r, u64 since) {
    u32 n = r.count < kGsPages ? r.count : kGsPages;
    for (u32 i = 0; i < n; i++)
        if (gPageStamp[(r.first + i) % kGsPages] > since) return false;
    return true;
}
inline bool overlaps(PageRange a, PageRange b) {
    if (!a.count || !b.count) return false;
    return (b.first - a.first) % kGsPages < a.count || (a.first - b.first) % kGsPages < b.count;
}
// The pages holding rows [y0, y1], columns [0, x1] of a buffer at block `bp`.
PageRange pagesOf(u32 psm, u32 bp, u32 bw, u32 x1, u32 y0, u32 y1);

// Primitives queued for the drawing bands (gs_bands.cpp): finishDraws draws
// them, and comes before anything else reads or writes memory.
extern bool gDrawsQueued;
void drawQueued();
inline void finishDraws() {
    if (gDrawsQueued) drawQueued();
}

// The page table of a 32-bit or 16-bit format.
const u16* table32For(u32 psm);
const u16* table16For(u32 psm);

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Drawing (gs_draw.cpp)
void drawPrimitive(const Vertex* v, u32 prim);
// Transfers (gs_transfer.cpp)
void startTransfer();
void hwreg(u64 value);
// `count` doublewords of a host->local transfer in a row (an IMAGE packet).
void hwregs(const u64* values, u32 count);
// CLUT (gs_texture.cpp)
void clutCheck(u64 tex0);
// Sync registers
void raiseGs(u64 csrBit, u64 maskBit);

}  // namespace host::gsi
