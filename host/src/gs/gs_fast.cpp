// The fast rasteriser: triangles and sprites with the pixel pipeline
// specialised by drawing state, spans found from the edges, row addresses
// reused along a span, and flat sprites (clears) filled a block at a time.
// Its memory results are those of the reference rasteriser (gs_raster.cpp,
// gs_pixel.cpp) bit for bit: the same float and double expressions per
// pixel, evaluated in the same order, and pixels written in the same order
// wherever a later pixel could read an earlier one.
#include <emmintrin.h>
#include <tmmintrin.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include "gs_draw.h"

namespace host::gsi {

#define GS_KERNELS_SSSE3 0
namespace sse2 {
#include "gs_fast_kernels.inl"
}  // namespace sse2
#undef GS_KERNELS_SSSE3

#pragma GCC push_options
#pragma GCC target("avx")
#define GS_KERNELS_SSSE3 1
namespace avx {
#include "gs_fast_kernels.inl"
}  // namespace avx
#undef GS_KERNELS_SSSE3
#pragma GCC pop_options

namespace {
// Whether the CPU and system run AVX. Asked during static initialisation, so
// the CPU's description is read first.
const bool kHaveAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
// Whether the AVX kernels draw.
bool fAvx = kHaveAvx;
}  // namespace

bool fastAccepts(const DrawState& d) {
    switch (d.prim & 7) {
    case 3: case 4: case 5: case 6: return true;
    default: return false;  // points and lines: the reference draws them
    }
}

Prim fastPrepare(const DrawState& d, const Vertex* v) {
    Prim p;
    p.d = &d;
    if (d.tme && !d.tex.decoded && d.tex.decodeSlot >= 0) {
        u32 n = (d.prim & 7) == 6 ? 2 : 3;
        s32 x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        for (u32 i = 1; i < n; i++) {
            x0 = std::min(x0, v[i].x);
            x1 = std::max(x1, v[i].x);
            y0 = std::min(y0, v[i].y);
            y1 = std::max(y1, v[i].y);
        }
        // Half the bounding box: what a triangle covers on average.
        u32 area = static_cast<u32>(std::min((x1 - x0) >> 4, 2048) + 1) * static_cast<u32>(std::min((y1 - y0) >> 4, 2048) + 1);
        noteTextureWork(d.tex, (d.prim & 7) == 6 ? area : area / 2);
    }
    p.sample = d.tme ? samplerFor(d.tex) : nullptr;
    if (d.tme && d.tex.decoded) {
        const TexState& t = d.tex;
        const TexLevel& l = t.level[0];
        // Repeat is (c & size - 1) | 0 and clamp is the region [0, size - 1].
        auto axis = [](u32 mode, s32 size, u32 mn, u32 mx, bool& clamp, s32& a, s32& b) {
            clamp = mode == 1 || mode == 2;
            a = mode == 0 ? size - 1 : mode == 1 ? 0 : static_cast<s32>(mn);
            b = mode == 0 ? 0 : mode == 1 ? size - 1 : static_cast<s32>(mx);
            // An empty region clamps in an order the two-sided clamp does not follow.
            return !clamp || a <= b;
        };
        if (axis(t.wms, l.w, l.minu, l.maxu, p.clampU, p.ua, p.ub) &&
            axis(t.wmt, l.h, l.minv, l.maxv, p.clampV, p.va, p.vb)) {
            p.texels = t.decoded;
            p.texShift = t.tw;
            p.texFilter = static_cast<u32>(levelZeroFilter(t));
        }
    }
    p.fmask = d.fbmsk | (d.fbits == 24 ? 0xFF000000u : 0);
    p.mix = d.sa == 0 && d.sb == 1 && d.sd == 1;
    return p;
}

void fastDrawPrepared(const Prim& p, const Vertex* v) {
    if (fAvx)
        avx::drawPrepared(p, v);
    else
        sse2::drawPrepared(p, v);
}

bool fastDraw(const DrawState& d, const Vertex* v) {
    if (!fastAccepts(d)) return false;
    fastDrawPrepared(fastPrepare(d, v), v);
    return true;
}

}  // namespace host::gsi

namespace host {
bool gsFastAvxAvailable() { return gsi::kHaveAvx; }
void gsSetFastAvx(bool on) {
    // Queued primitives draw with the kernels they were queued for.
    gsi::finishDraws();
    gsi::fAvx = on && gsi::kHaveAvx;
}
}  // namespace host
