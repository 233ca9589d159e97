// Named views of the GS register words the drawing code reads.
#pragma once
#include "gs_state.h"

namespace host::gsi {

// Decodes raw 64-bit GS register values on demand: each struct wraps one value, and its methods
// cut fields out by bit position, with no checks and no state beyond v. The results are the fields
// as encoded, so scaling them and acting on a mode is the caller's work; k() alone restores a
// sign.
struct Tex0Word {
    u64 v;
    u32 tbp0() const { return bits(v, 0, 14); }
    u32 tbw() const { return bits(v, 14, 6); }
    u32 psm() const { return bits(v, 20, 6); }
    // A base-2 logarithm, as th is: 8 means 256 texels.
    u32 tw() const { return bits(v, 26, 4); }
    u32 th() const { return bits(v, 30, 4); }
    bool tcc() const { return (v >> 34) & 1; }
    u32 tfx() const { return bits(v, 35, 2); }
    u32 cbp() const { return bits(v, 37, 14); }
    u32 cpsm() const { return bits(v, 51, 4); }
    u32 csm() const { return bits(v, 55, 1); }
    u32 csa() const { return bits(v, 56, 5); }
    u32 cld() const { return bits(v, 61, 3); }
};

struct Tex1Word {
    u64 v;
    bool lcm() const { return v & 1; }
    u32 mxl() const { return bits(v, 2, 3); }
    bool mmag() const { return (v >> 5) & 1; }
    u32 mmin() const { return bits(v, 6, 3); }
    bool mtba() const { return (v >> 9) & 1; }
    u32 l() const { return bits(v, 19, 2); }
    s32 k() const {  // 7.4 fixed, signed
        s32 k = static_cast<s32>(bits(v, 32, 12));
        // Bit 11 is the sign: 0xFFF becomes -1, which is -0.0625, and 0x7FF stays 2047.
        return (k & 0x800) ? k - 0x1000 : k;
    }
};

struct ClampWord {
    u64 v;
    u32 wms() const { return bits(v, 0, 2); }
    u32 wmt() const { return bits(v, 2, 2); }
    u32 minu() const { return bits(v, 4, 10); }
    u32 maxu() const { return bits(v, 14, 10); }
    u32 minv() const { return bits(v, 24, 10); }
    u32 maxv() const { return bits(v, 34, 10); }
};

struct FrameWord {
    u64 v;
    // Counts pages of 2048 words, while tbp0 counts blocks of 64: fbp 1 and tbp0 32 name the same
    // place.
    u32 fbp() const { return bits(v, 0, 9); }
    u32 fbw() const { return bits(v, 16, 6); }
    u32 psm() const { return bits(v, 24, 6); }
    u32 fbmsk() const { return static_cast<u32>(v >> 32); }
};

struct ZbufWord {
    u64 v;
    u32 zbp() const { return bits(v, 0, 9); }
    // Holds only the low four bits of the format, so PSMZ32, 0x30 in full, reads as 0 here.
    u32 psm() const { return bits(v, 24, 4); }
    bool zmsk() const { return (v >> 32) & 1; }
};

struct TestWord {
    u64 v;
    bool ate() const { return v & 1; }
    u32 atst() const { return bits(v, 1, 3); }
    u32 aref() const { return bits(v, 4, 8); }
    u32 afail() const { return bits(v, 12, 2); }
    bool date() const { return (v >> 14) & 1; }
    bool datm() const { return (v >> 15) & 1; }
    bool zte() const { return (v >> 16) & 1; }
    u32 ztst() const { return bits(v, 17, 2); }
};

struct AlphaWord {
    u64 v;
    u32 a() const { return bits(v, 0, 2); }
    u32 b() const { return bits(v, 2, 2); }
    u32 c() const { return bits(v, 4, 2); }
    u32 d() const { return bits(v, 6, 2); }
    // A blend factor in which 0x80 is 1.0.
    u32 fix() const { return bits(v, 32, 8); }
};

struct ScissorWord {
    u64 v;
    u32 scax0() const { return bits(v, 0, 11); }
    // The far edge is inclusive: scax0 0 and scax1 639 let 640 columns through.
    u32 scax1() const { return bits(v, 16, 11); }
    u32 scay0() const { return bits(v, 32, 11); }
    u32 scay1() const { return bits(v, 48, 11); }
};

struct TexaWord {
    u64 v;
    u32 ta0() const { return bits(v, 0, 8); }
    bool aem() const { return (v >> 15) & 1; }
    u32 ta1() const { return bits(v, 32, 8); }
};

struct TexclutWord {
    u64 v;
    u32 cbw() const { return bits(v, 0, 6); }
    // Counts steps of 16 pixels, while cov counts single lines.
    u32 cou() const { return bits(v, 6, 6); }
    u32 cov() const { return bits(v, 12, 10); }
};

}  // namespace host::gsi
