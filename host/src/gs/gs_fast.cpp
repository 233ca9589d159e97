// The fast rasteriser: triangles and sprites with the pixel pipeline
// specialised by drawing state, spans found from the edges, eight pixels a
// step where the state allows (gs_fast_kernels.inl, compiled in parts for
// SSE2 and for AVX2), and flat sprites (clears) filled a block at a time.
// Its memory results are those of the reference rasteriser (gs_raster.cpp,
// gs_pixel.cpp) bit for bit: the same float and double expressions per
// pixel, evaluated in the same order, and pixels written in the same order
// wherever a later pixel could read an earlier one.
#include <cpuid.h>
#include <emmintrin.h>
#include <algorithm>
#include <cstring>
#include <utility>
#include "gs_fast_kernels.h"

namespace host::gsi {

namespace {

using namespace fast;

// Whether the CPU is qemu's software one (a machine that runs i386 programs
// under qemu-i386): it claims AVX2 but gets some of it wrong (qemu 7.2 gives
// other bytes and faults on gathers), so the SSE2 kernels draw there.
bool softwareCpu() {
    u32 brand[12] = {};
    for (u32 i = 0; i < 3; i++)
        if (!__get_cpuid(0x80000002u + i, &brand[i * 4], &brand[i * 4 + 1], &brand[i * 4 + 2], &brand[i * 4 + 3]))
            return false;
    return std::memcmp(brand, "QEMU TCG", 8) == 0;
}

// Whether the CPU and system run AVX2. Asked during static initialisation,
// so the CPU's description is read first.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && !softwareCpu();
}();
// Whether the AVX2 kernels draw.
bool fAvx2 = kHaveAvx2;

const KernelTable& sse2Kernels() {
    static const KernelTable table = [] {
        KernelTable t;
        fillSse2Kernels0(t);
        fillSse2Kernels1(t);
        fillSse2Kernels2(t);
        return t;
    }();
    return table;
}

const KernelTable& avx2Kernels() {
    static const KernelTable table = [] {
        KernelTable t;
        fillAvx2Kernels0(t);
        fillAvx2Kernels1(t);
        fillAvx2Kernels2(t);
        return t;
    }();
    return table;
}

// ---- flat sprites ----------------------------------------------------------

// The words of a buffer a rectangle can touch, as [first, end) in 32-bit
// words; false when the range wraps around the end of memory.
bool wordRange(u32 bp, u32 bw, bool sixteen, s32 x1, s32 y1, u32* first, u32* end) {
    u32 pages = (static_cast<u32>(y1) >> (sixteen ? 6 : 5)) * bw + (static_cast<u32>(x1) >> 6) + 1;
    *first = bp * 64;
    *end = *first + pages * 2048;
    return *end <= kGsMemorySize / 4;
}

// Fills the rectangle of one buffer: each element becomes (old & keep) | value.
// A whole 8x8 block (16x8 for 16-bit formats) is one run of 64 words.
void fillRect(const Prim& p, const u16* tab, bool sixteen, u32 bp, u32 bw, s32 x0, s32 x1, s32 y0, s32 y1, u32 value,
              u32 keep) {
    const s32 blockW = sixteen ? 16 : 8;
    const __m128i fill = _mm_set1_epi32(static_cast<int>(sixteen ? (value & 0xFFFF) * 0x10001u : value));
    const u32 keepWord = sixteen ? (keep & 0xFFFF) * 0x10001u : keep;
    const __m128i keepVec = _mm_set1_epi32(static_cast<int>(keepWord));
    Row row;
    auto rowAt = [&](s32 y) {
        if (sixteen)
            row.at16(tab, bp, bw, static_cast<u32>(y));
        else
            row.at32(tab, bp, bw, static_cast<u32>(y));
    };
    auto one = [&](s32 x) {
        if (sixteen) {
            u8* pp = gMem + 2 * row.addr(static_cast<u32>(x));
            u16 h;
            std::memcpy(&h, pp, 2);
            h = static_cast<u16>((h & keep) | value);
            std::memcpy(pp, &h, 2);
        } else {
            u8* pp = gMem + 4 * row.addr(static_cast<u32>(x));
            u32 w;
            std::memcpy(&w, pp, 4);
            w = (w & keep) | value;
            std::memcpy(pp, &w, 4);
        }
    };
    // Whole blocks span [bx0, bx1) in x; the columns outside go pixel by pixel.
    const s32 bx0 = (x0 + blockW - 1) / blockW * blockW, bx1 = (x1 + 1) / blockW * blockW;
    for (s32 y = y0; y <= y1;) {
        s32 bandEnd = y | 7;
        if ((y & 7) != 0 || bandEnd > y1 || bx0 >= bx1) {
            if (p.owns(y)) {
                rowAt(y);
                for (s32 x = x0; x <= x1; x++) one(x);
            }
            y++;
            continue;
        }
        // Eight rows of blocks lie in one band's stripe.
        if (!p.owns(y)) {
            y = bandEnd + 1;
            continue;
        }
        for (s32 yy = y; yy <= bandEnd; yy++) {
            rowAt(yy);
            for (s32 x = x0; x < bx0; x++) one(x);
            for (s32 x = bx1; x <= x1; x++) one(x);
        }
        rowAt(y);
        for (s32 bx = bx0; bx < bx1; bx += blockW) {
            u32 start = row.addr(static_cast<u32>(bx)) & ~(sixteen ? 127u : 63u);
            __m128i* q = reinterpret_cast<__m128i*>(gMem + (sixteen ? 2 : 4) * start);
            if (keepWord == 0) {
                for (int i = 0; i < 16; i++) _mm_store_si128(q + i, fill);
            } else {
                for (int i = 0; i < 16; i++)
                    _mm_store_si128(q + i, _mm_or_si128(_mm_and_si128(_mm_load_si128(q + i), keepVec), fill));
            }
        }
        y = bandEnd + 1;
    }
}

// An untextured, unblended sprite with no per-pixel test: one colour and one
// Z for every pixel, written a block at a time. False when the state needs
// the pixel loop.
bool flatSprite(const Prim& p, Vertex v0, Vertex v1) {
    const DrawState& d = *p.d;
    if (d.tme || d.abe || d.date || d.dthe || d.scanmsk >= 2) return false;
    if (d.zte && d.ztst >= 2) return false;
    const Vertex& k = v1;
    if (v0.x > v1.x) std::swap(v0.x, v1.x);
    if (v0.y > v1.y) std::swap(v0.y, v1.y);
    s32 x0 = std::max((v0.x + 15) >> 4, d.scx0), x1 = std::min(((v1.x + 15) >> 4) - 1, d.scx1);
    s32 y0 = std::max({(v0.y + 15) >> 4, d.scy0, p.rowFirst}), y1 = std::min({((v1.y + 15) >> 4) - 1, d.scy1, p.rowLast});
    if (x0 > x1 || y0 > y1) return true;
    s32 r = k.r, g = k.g, b = k.b, a = k.a, f = k.f;
    if (d.fge) {
        r = (f * r + (255 - f) * d.fogr) >> 8;
        g = (f * g + (255 - f) * d.fogg) >> 8;
        b = (f * b + (255 - f) * d.fogb) >> 8;
    }
    bool writeFb = true, writeZ = !d.zmsk, keepAlpha = false;
    if (d.ate && !alphaPass(d.atst, a, static_cast<s32>(d.aref))) {
        switch (d.afail) {
        case 0: return true;
        case 1: writeZ = false; break;
        case 2: writeFb = false; break;
        default:
            writeZ = false;
            keepAlpha = d.fbits == 32;
            break;
        }
    }
    if (d.zte) {
        if (d.ztst == 0) return true;  // NEVER: no pixel passes
    } else {
        writeZ = false;
    }
    u32 zs = zOf(static_cast<double>(k.z));
    if (d.zbits == 24 && zs > 0xFFFFFF) zs = 0xFFFFFF;
    if (d.zbits == 16 && zs > 0xFFFF) zs = 0xFFFF;
    bool f16 = d.fbits == 16, z16 = d.zbits == 16;
    if (writeFb && writeZ) {
        // Block order differs from pixel order: the buffers must not share words.
        u32 fa, fe, za, ze;
        if (!wordRange(d.fbp, d.fbw, f16, x1, y1, &fa, &fe) || !wordRange(d.zbp, d.fbw, z16, x1, y1, &za, &ze))
            return false;
        if (fa < ze && za < fe) return false;
    }
    if (writeFb) {
        u32 oa = static_cast<u32>(a) | (d.fba ? 0x80 : 0);
        u32 c32 = static_cast<u32>(r & 0xFF) | (static_cast<u32>(g & 0xFF) << 8) | (static_cast<u32>(b & 0xFF) << 16) |
                  (oa << 24);
        u32 mask = d.fbmsk | (keepAlpha ? 0xFF000000u : 0);
        if (f16) {
            u32 m = to16(mask);
            fillRect(p, d.ftab, true, d.fbp, d.fbw, x0, x1, y0, y1, to16(c32) & ~m & 0xFFFF, m);
        } else {
            if (d.fbits == 24) mask |= 0xFF000000u;
            fillRect(p, d.ftab, false, d.fbp, d.fbw, x0, x1, y0, y1, c32 & ~mask, mask);
        }
    }
    if (writeZ) {
        if (z16)
            fillRect(p, d.ztab, true, d.zbp, d.fbw, x0, x1, y0, y1, zs, 0);
        else
            fillRect(p, d.ztab, false, d.zbp, d.fbw, x0, x1, y0, y1, zs, d.zbits == 24 ? 0xFF000000u : 0);
    }
    return true;
}


// Whether no page the sampler of `d` may read is one its primitives write.
bool textureApart(const DrawState& d) {
    const TexState& t = d.tex;
    const u32 levels = levelZeroFilter(t) ? 1 : std::min(t.mxl + 1, 7u);
    for (u32 n = 0; n < levels; n++) {
        const TexLevel& l = t.level[n];
        // Region modes can reach any coordinate below 1024.
        const u32 x1 = t.wms >= 2 ? 1023 : static_cast<u32>(l.w - 1), y1 = t.wmt >= 2 ? 1023 : static_cast<u32>(l.h - 1);
        const PageRange r = pagesOf(t.psm, l.tbp, l.tbw, x1, 0, y1);
        if (overlaps(r, d.framePages) || overlaps(r, d.zPages)) return false;
    }
    return true;
}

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
    if (d.tme && !d.tex.decoded) p.texApart = textureApart(d);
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
    const DrawState& d = *p.d;
    const KernelTable& k = fAvx2 ? avx2Kernels() : sse2Kernels();
    const u32 variant = fastVariantOf(d);
    if ((d.prim & 7) == 6) {
        if (!flatSprite(p, v[0], v[1])) k.sprite[variant](p, v[0], v[1]);
    } else {
        k.triangle[variant](p, v[0], v[1], v[2]);
    }
}

bool fastDraw(const DrawState& d, const Vertex* v) {
    if (!fastAccepts(d)) return false;
    fastDrawPrepared(fastPrepare(d, v), v);
    return true;
}

}  // namespace host::gsi

namespace host {
bool gsFastAvx2Available() { return gsi::kHaveAvx2; }
void gsSetFastAvx2(bool on) {
    // Queued primitives draw with the kernels they were queued for.
    gsi::finishDraws();
    gsi::fAvx2 = on && gsi::kHaveAvx2;
}
}  // namespace host
