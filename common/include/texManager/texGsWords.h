// GS register words and DMA/GIF tags that the texture library builds, with
// their fields named once.
#pragma once
#include <cstring>

#include "plt/kernel.h"
#include "plt/types.h"

namespace texgs {

// General register addresses used by the texture library.
enum : u32 {
    kPrim = 0x00, kRgbaq = 0x01, kSt = 0x02, kXyz2 = 0x05,
    kTex0_1 = 0x06, kTex0_2 = 0x07, kClamp_1 = 0x08, kClamp_2 = 0x09,
    kTex1_1 = 0x14, kTex1_2 = 0x15, kXyoffset_1 = 0x18, kXyoffset_2 = 0x19,
    kMiptbp1_1 = 0x34, kMiptbp1_2 = 0x35, kTexa = 0x3B, kTexflush = 0x3F,
    kAlpha_1 = 0x42, kAlpha_2 = 0x43, kTest_1 = 0x47, kTest_2 = 0x48, kPabe = 0x49,
    kFrame_1 = 0x4C, kFrame_2 = 0x4D, kZbuf_1 = 0x4E, kZbuf_2 = 0x4F,
    kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53,
};

// GIF tag low word: NLOOP, EOP, PRE, PRIM, FLG, NREG.
constexpr u64 gifTag(u32 nloop, bool eop, bool pre, u32 prim, u32 flg, u32 nreg) {
    return (nloop & 0x7FFF) | (u64{eop} << 15) | (u64{pre} << 46) | (u64{prim & 0x7FF} << 47) |
           (u64{flg & 3} << 58) | (u64{nreg & 0xF} << 60);
}
enum : u32 { kFlgPacked = 0, kFlgReglist = 1, kFlgImage = 2 };
enum : u64 { kRegsAd = 0xE };

constexpr u64 bitbltbuf(u32 dbp, u32 dbw, u32 dpsm) {
    return (u64{dbp & 0x3FFF} << 32) | (u64{dbw & 0x3F} << 48) | (u64{dpsm & 0x3F} << 56);
}
constexpr u64 trxreg(u32 w, u32 h) { return (w & 0xFFF) | (u64{h & 0xFFF} << 32); }

constexpr u64 tex0(u32 tbp0, u32 tbw, u32 psm, u32 tw, u32 th, u32 tcc, u32 tfx, u32 cbp, u32 cpsm, u32 csm,
                   u32 csa, u32 cld) {
    return (tbp0 & 0x3FFF) | (u64{tbw & 0x3F} << 14) | (u64{psm & 0x3F} << 20) | (u64{tw & 0xF} << 26) |
           (u64{th & 0xF} << 30) | (u64{tcc & 1} << 34) | (u64{tfx & 3} << 35) | (u64{cbp & 0x3FFF} << 37) |
           (u64{cpsm & 0xF} << 51) | (u64{csm & 1} << 55) | (u64{csa & 0x1F} << 56) | (u64{cld & 7} << 61);
}
constexpr u64 frame(u32 fbp, u32 fbw, u32 psm, u32 fbmsk) {
    return (fbp & 0x1FF) | (u64{fbw & 0x3F} << 16) | (u64{psm & 0x3F} << 24) | (u64{fbmsk} << 32);
}
constexpr u64 zbuf(u32 zbp, u32 psm, u32 zmsk) {
    return (zbp & 0x1FF) | (u64{psm & 0xF} << 24) | (u64{zmsk & 1} << 32);
}
constexpr u64 xyz2(u32 x, u32 y, u32 z) { return (x & 0xFFFF) | (u64{y & 0xFFFF} << 16) | (u64{z} << 32); }
constexpr u64 rgbaqLo(u32 r, u32 g) { return r | (u64{g} << 32); }
// A float's bits in the low word, as ST, STQ and Q take it.
inline u64 floatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// DMA source-chain tag (low 64 bits): QWC, ID, ADDR.
enum : u32 { kTagRefe = 0, kTagCnt = 1, kTagNext = 2, kTagRef = 3, kTagEnd = 7 };
constexpr u64 dmaTag(u32 id, u32 qwc, u32 addr) {
    return (qwc & 0xFFFF) | (u64{id & 7} << 28) | (u64{addr} << 32);
}
// The DMA address of a pointer: the scratchpad carries bit 31. Any other
// address goes as it is, so one that DMA cannot reach is a fault that names
// it rather than a read of the scratchpad.
inline u32 dmaAddress(const void* p) {
    const u32 a = static_cast<u32>(reinterpret_cast<uintptr_t>(p));
    return a - kScratchpadAddress < kScratchpadSize ? ((a & 0x3FFFu) | 0x80000000u) : a;
}

}  // namespace texgs
