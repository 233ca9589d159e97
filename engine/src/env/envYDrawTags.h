// The tag-buffer helpers the environment's drawing files share: DMA tags,
// VIF code pairs and GIF tags, and appends that keep to the buffer.
#pragma once
#include "env/envYDraw.h"

namespace envtags {

enum : u32 {
    kDmaRefe = 0,
    kDmaCnt = 1,
    kDmaNext = 2,
    kDmaRef = 3,
    kDmaCall = 5,
    kDmaRet = 6,
    kDmaEnd = 7,
    kGsTex0 = 0x06,
    kGsClamp1 = 0x08,
    kGsTex1 = 0x14,
    kGsTexflush = 0x3F,
    kGsTest1 = 0x47,
    kGsFogcol = 0x3D,
    kGsAlpha1 = 0x42,
    kGsZbuf1 = 0x4E,
    kGifFogBit = 0x00100000,  // bit 52 of the tag: FGE of its PRIM field
    kAndNoFog = 0xFFEFFFFF,
    kTestBase = 0x5100B,       // ATE, GEQUAL, AFAIL FB_ONLY, ZTE, GEQUAL
    kEnvModule = 0x1234,
    kSkyModule = 0x1235,
};

inline u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
inline u64 dmaTag(u32 id, u32 qwc, u32 address) {
    return static_cast<u64>(qwc) | (static_cast<u64>(id) << 28) | (static_cast<u64>(address) << 32);
}
inline u64 vifPair(u32 a, u32 b) { return static_cast<u64>(a) | (static_cast<u64>(b) << 32); }
inline u64 gifTagLo(u32 nloop, bool eop, u32 nreg, bool pre = false, u32 prim = 0) {
    return static_cast<u64>(nloop) | (eop ? 1ull << 15 : 0) | (pre ? 1ull << 46 : 0) |
           (static_cast<u64>(prim) << 47) | (static_cast<u64>(nreg) << 60);
}

inline u128* tagPosition() { return reinterpret_cast<u128*>(aDmaTagBytes + numDmaTagBytes); }
inline bool fits(s32 bytes) { return numDmaTagBytes + bytes <= kEnvTagBufferLimit; }
inline void addQword(u64 lo, u64 hi) {
    if (numDmaTagBytes + 16 > kEnvTagBufferBytes) return;
    *tagPosition() = u128{lo, hi};
    numDmaTagBytes += 16;
}
inline void addCall(const void* target) { addQword(dmaTag(kDmaCall, 0, addrOf(target)), 0); }

}  // namespace envtags
