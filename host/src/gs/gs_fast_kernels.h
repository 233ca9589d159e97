// The fast rasteriser's kernel tables: one per instruction set, each filled
// by the parts that compile its kernels (gs_fast_<set>_<n>.cpp), a range of
// drawing-state variants a part so that no one file takes long to compile.
#pragma once
#include "gs_draw.h"

namespace host::gsi {

using TriangleFn = void (*)(const Prim&, Vertex, Vertex, Vertex);
using SpriteFn = void (*)(const Prim&, Vertex, Vertex);

// The drawing-state switches the kernels are compiled for (fog, blending and
// the alpha test are asked at run time); a variant is the sum of those a
// state has.
constexpr u32 kFastTex = 1;    // TME
constexpr u32 kFastZTest = 2;  // ZTE
constexpr u32 kFastF16 = 4;    // 16-bit frame
constexpr u32 kFastZ16 = 8;    // 16-bit Z
constexpr u32 kFastVariants = 16;
constexpr u32 kFastParts = 3;  // files a set's kernels are compiled in

// The variant of a drawing state. Without a depth test the Z format does not
// matter: those states take the 32-bit Z variant.
inline u32 fastVariantOf(const DrawState& d) {
    return (d.tme ? kFastTex : 0) | (d.zte ? kFastZTest : 0) | (d.fbits == 16 ? kFastF16 : 0) |
           (d.zte && d.zbits == 16 ? kFastZ16 : 0);
}
constexpr bool fastVariantUsed(u32 v) { return (v & kFastZTest) || !(v & kFastZ16); }
// The file a variant is compiled in: each part gets two of the six textured
// variants in use (the slow ones to compile) and two of the six untextured.
constexpr u32 fastPartOf(u32 v) { return (v >> 1) % kFastParts; }

struct KernelTable {
    TriangleFn triangle[kFastVariants] = {};
    SpriteFn sprite[kFastVariants] = {};
};

// Part n fills the variants v with fastPartOf(v) == n of its set's table.
void fillSse2Kernels0(KernelTable& table);
void fillSse2Kernels1(KernelTable& table);
void fillSse2Kernels2(KernelTable& table);
void fillAvx2Kernels0(KernelTable& table);
void fillAvx2Kernels1(KernelTable& table);
void fillAvx2Kernels2(KernelTable& table);

// The scalar steps of the pixel pipeline as the reference takes them, and
// row addressing, shared by the kernels and the flat sprites.
namespace fast {

inline bool alphaPass(u32 atst, s32 a, s32 ref) {
    switch (atst) {
    case 0: return false;
    case 1: return true;
    case 2: return a < ref;
    case 3: return a <= ref;
    case 4: return a == ref;
    case 5: return a >= ref;
    case 6: return a > ref;
    default: return a != ref;
    }
}

inline s32 clampByte(s32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline u32 to16(u32 c) {
    return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) | ((c >> 31) << 15);
}

inline s32 toByte(f32 v) {
    s32 i = static_cast<s32>(v);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

inline u32 zOf(double z) {
    double zd = z < 0 ? 0 : (z > 4294967295.0 ? 4294967295.0 : z);
    return static_cast<u32>(zd);
}

// One row of a buffer: element address = (base + (x >> 6) * pageStep + tab[x & 63]) & wrap.
struct Row {
    u32 base = 0, pageStep = 0, wrap = 0;
    const u16* tab = nullptr;
    void at32(const u16* t32, u32 bp, u32 bw, u32 y) {
        y &= 2047;
        base = bp * 64 + (y >> 5) * bw * 2048;
        pageStep = 2048;
        wrap = 0xFFFFF;
        tab = t32 + (y & 31) * 64;
    }
    void at16(const u16* t16, u32 bp, u32 bw, u32 y) {
        y &= 2047;
        base = bp * 128 + (y >> 6) * bw * 4096;
        pageStep = 4096;
        wrap = 0x1FFFFF;
        tab = t16 + (y & 63) * 64;
    }
    u32 addr(u32 x) const {
        x &= 2047;
        return (base + (x >> 6) * pageStep + tab[x & 63]) & wrap;
    }
};

}  // namespace fast

}  // namespace host::gsi
