// The fast rasteriser's kernels: triangles and sprites with the pixel
// pipeline specialised by drawing state, in groups of eight pixels (one
// block row of the swizzled buffers) where the state lets the lanes be read
// together and written after, else one pixel at a time. Each gs_fast_*.cpp
// includes this (through gs_fast_part.inl) inside a namespace of its own, for
// one instruction set (SSE2, or AVX2's 256-bit lanes) and one range of
// drawing-state variants.
// No include guard: that is the point.

namespace {

// The drawing-state switches (gs_fast_kernels.h).
constexpr u32 kTex = kFastTex, kZTest = kFastZTest, kF16 = kFastF16, kZ16 = kFastZ16;

using namespace ::host::gsi::fast;

// The row being drawn.
struct Line {
    Row frame, z;
    s32 y;
};

template <u32 F>
inline void setLine(const Prim& p, Line& l, s32 y) {
    const DrawState& d = *p.d;
    l.y = y;
    if constexpr ((F & kF16) != 0)
        l.frame.at16(d.ftab, d.fbp, d.fbw, static_cast<u32>(y));
    else
        l.frame.at32(d.ftab, d.fbp, d.fbw, static_cast<u32>(y));
    if constexpr ((F & kZTest) != 0) {
        if constexpr ((F & kZ16) != 0)
            l.z.at16(d.ztab, d.zbp, d.fbw, static_cast<u32>(y));
        else
            l.z.at32(d.ztab, d.zbp, d.fbw, static_cast<u32>(y));
    }
}

// The reference pixel pipeline (shadePixel) with the switches of F fixed.
template <u32 F>
[[gnu::always_inline]] inline void pixel(const Prim& p, const Line& l, s32 x, u32 z, s32 r, s32 g, s32 b, s32 a, s32 f, s32 u, s32 v,
                  f32 q) {
    const DrawState& d = *p.d;
    if constexpr ((F & kTex) != 0) {
        const TexState& t = d.tex;
        u32 tc = p.sample(t, u, v, q);
        s32 tr = tc & 0xFF, tg = (tc >> 8) & 0xFF, tb = (tc >> 16) & 0xFF, ta = tc >> 24;
        switch (t.tfx) {
        case 0:
            // Products of two bytes are never negative: only the top clamps.
            r = std::min((r * tr) >> 7, 255);
            g = std::min((g * tg) >> 7, 255);
            b = std::min((b * tb) >> 7, 255);
            if (t.tcc) a = std::min((a * ta) >> 7, 255);
            break;
        case 1:
            r = tr;
            g = tg;
            b = tb;
            if (t.tcc) a = ta;
            break;
        default:
            r = clampByte(((r * tr) >> 7) + a);
            g = clampByte(((g * tg) >> 7) + a);
            b = clampByte(((b * tb) >> 7) + a);
            if (t.tcc) a = t.tfx == 2 ? clampByte(ta + a) : ta;
            break;
        }
    }
    if (d.fge) {
        r = (f * r + (255 - f) * d.fogr) >> 8;
        g = (f * g + (255 - f) * d.fogg) >> 8;
        b = (f * b + (255 - f) * d.fogb) >> 8;
    }
    bool writeFb = true, writeZ = !d.zmsk, keepAlpha = false;
    if (d.ate) {
        if (!alphaPass(d.atst, a, static_cast<s32>(d.aref))) {
            switch (d.afail) {
            case 0: return;
            case 1: writeZ = false; break;
            case 2: writeFb = false; break;
            default:
                writeZ = false;
                keepAlpha = (F & kF16) == 0 && d.fbits == 32;
                break;
            }
        }
    }
    u8* fp;
    u32 dst;
    if constexpr ((F & kF16) != 0) {
        fp = gMem + 2 * l.frame.addr(static_cast<u32>(x));
        u16 h;
        std::memcpy(&h, fp, 2);
        dst = h;
    } else {
        fp = gMem + 4 * l.frame.addr(static_cast<u32>(x));
        std::memcpy(&dst, fp, 4);
    }
    if (d.date) {
        bool bit = d.fbits == 32 ? (dst >> 31) & 1 : d.fbits == 16 ? (dst >> 15) & 1 : d.datm;
        if (bit != d.datm) return;
    }
    u32 zs = z;
    u8* zp = nullptr;
    if constexpr ((F & kZTest) != 0) {
        if (!(d.ztst == 1 && !writeZ)) {
            if (d.ztst == 0) return;
            if constexpr ((F & kZ16) != 0) {
                if (zs > 0xFFFF) zs = 0xFFFF;
                zp = gMem + 2 * l.z.addr(static_cast<u32>(x));
                if (d.ztst >= 2) {
                    u16 h;
                    std::memcpy(&h, zp, 2);
                    if (d.ztst == 2 ? zs < h : zs <= h) return;
                }
            } else {
                if (d.zbits == 24 && zs > 0xFFFFFF) zs = 0xFFFFFF;
                zp = gMem + 4 * l.z.addr(static_cast<u32>(x));
                if (d.ztst >= 2) {
                    u32 stored;
                    std::memcpy(&stored, zp, 4);
                    if (d.zbits == 24) stored &= 0xFFFFFF;
                    if (d.ztst == 2 ? zs < stored : zs <= stored) return;
                }
            }
        }
    } else {
        writeZ = false;
    }
    if (writeFb) {
        s32 cr = r, cg = g, cb = b;
        if (d.abe) {
            if (!(d.pabe && !(a & 0x80))) {
                s32 dr, dg, db, da;
                if constexpr ((F & kF16) != 0) {
                    dr = (dst & 0x1F) << 3;
                    dg = ((dst >> 5) & 0x1F) << 3;
                    db = ((dst >> 10) & 0x1F) << 3;
                    da = (dst & 0x8000) ? 0x80 : 0;
                } else {
                    dr = dst & 0xFF;
                    dg = (dst >> 8) & 0xFF;
                    db = (dst >> 16) & 0xFF;
                    da = d.fbits == 24 ? 0x80 : static_cast<s32>(dst >> 24);
                }
                s32 cc = d.sc == 0 ? a : d.sc == 1 ? da : static_cast<s32>(d.fix);
                if (p.mix) {
                    // (Cs - Cd) * C + Cd, the usual transparency.
                    cr = (((r - dr) * cc) >> 7) + dr;
                    cg = (((g - dg) * cc) >> 7) + dg;
                    cb = (((b - db) * cc) >> 7) + db;
                } else {
                    auto pick = [](u32 sel, s32 s, s32 dd) { return sel == 0 ? s : sel == 1 ? dd : 0; };
                    cr = (((pick(d.sa, r, dr) - pick(d.sb, r, dr)) * cc) >> 7) + pick(d.sd, r, dr);
                    cg = (((pick(d.sa, g, dg) - pick(d.sb, g, dg)) * cc) >> 7) + pick(d.sd, g, dg);
                    cb = (((pick(d.sa, b, db) - pick(d.sb, b, db)) * cc) >> 7) + pick(d.sd, b, db);
                }
            }
        }
        if (d.dthe) {
            s32 dm = d.dm[l.y & 3][x & 3];
            cr += dm;
            cg += dm;
            cb += dm;
        }
        if (d.colclamp) {
            cr = clampByte(cr);
            cg = clampByte(cg);
            cb = clampByte(cb);
        } else {
            cr &= 0xFF;
            cg &= 0xFF;
            cb &= 0xFF;
        }
        u32 oa = static_cast<u32>(a) | (d.fba ? 0x80 : 0);
        u32 c32 = static_cast<u32>(cr) | (static_cast<u32>(cg) << 8) | (static_cast<u32>(cb) << 16) | (oa << 24);
        u32 mask = p.fmask | (keepAlpha ? 0xFF000000u : 0);
        if constexpr ((F & kF16) != 0) {
            u32 m = to16(mask), n = to16(c32);
            u16 h = static_cast<u16>((n & ~m) | (dst & m));
            std::memcpy(fp, &h, 2);
        } else {
            u32 w = (c32 & ~mask) | (dst & mask);
            std::memcpy(fp, &w, 4);
        }
    }
    if constexpr ((F & kZTest) != 0) {
        if (writeZ) {
            if constexpr ((F & kZ16) != 0) {
                u16 h = static_cast<u16>(zs);
                std::memcpy(zp, &h, 2);
            } else {
                u32 w = zs;
                if (d.zbits == 24) {
                    std::memcpy(&w, zp, 4);
                    w = (w & 0xFF000000u) | zs;
                }
                std::memcpy(zp, &w, 4);
            }
        }
    }
}

// Interpolated attributes as the reference keeps them.
struct Attr {
    f32 r, g, b, a, f, s, t, q;
    double z;
};

Attr attrOf(const Vertex& v, const DrawState& d) {
    Attr at;
    at.r = v.r;
    at.g = v.g;
    at.b = v.b;
    at.a = v.a;
    at.f = v.f;
    if (d.fst) {
        at.s = static_cast<f32>(v.u) / 16.0f;
        at.t = static_cast<f32>(v.v) / 16.0f;
    } else {
        at.s = v.s;
        at.t = v.t;
    }
    at.q = v.q;
    at.z = v.z;
    return at;
}

bool rowVisible(const DrawState& d, s32 y) {
    if (d.scanmsk == 2) return y & 1;
    if (d.scanmsk == 3) return !(y & 1);
    return true;
}

s64 edge(const Vertex& a, const Vertex& b, s64 px, s64 py) {
    return static_cast<s64>(b.x - a.x) * (py - a.y) - static_cast<s64>(b.y - a.y) * (px - a.x);
}

bool topLeft(const Vertex& a, const Vertex& b) {
    s32 dy = b.y - a.y, dx = b.x - a.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

// Narrows [lo, hi] to the steps k where e + k * step >= bias. The quotient
// comes from doubles (edge values are integers below 2^53) and is put right
// with exact products: a 64-bit division is a library call on i386.
inline void clipSpan(s64 e, s64 step, s64 bias, s64& lo, s64& hi) {
    if (step == 0) {
        if (e < bias) hi = -1;
    } else if (step > 0) {
        const s64 need = bias - e;
        if (need <= 0) return;
        // The smallest k with k * step >= need, if it can lie in [lo, hi].
        if (need > (hi + 1) * step) {
            hi = -1;
            return;
        }
        s64 k = static_cast<s64>(static_cast<double>(need) / static_cast<double>(step));
        while (k * step < need) k++;
        while (k > 0 && (k - 1) * step >= need) k--;
        lo = std::max(lo, k);
    } else {
        const s64 room = e - bias, down = -step;
        if (room < 0) {
            hi = -1;
            return;
        }
        // The largest k with k * down <= room.
        if (room >= hi * down) return;
        s64 k = static_cast<s64>(static_cast<double>(room) / static_cast<double>(down));
        while (k * down > room) k--;
        while ((k + 1) * down <= room) k++;
        hi = std::min(hi, k);
    }
}

#include "gs_lanes.inl"

// ---- eight pixels at once ------------------------------------------------------
//
// A row's span is drawn in groups of eight pixels whose first x is a multiple
// of eight: such a group is one row of a block of the 32-bit formats, and half
// a row of a block of the 16-bit ones, so its frame and Z words lie in one
// 64-byte column, read and written whole. Lanes outside the span are computed
// and thrown away.

// (a0 * w0 + a1 * w1) + a2 * w2 on every lane, in the reference's order.
inline F8 blend3(const F8* a, F8 w0, F8 w1, F8 w2) { return (a[0] * w0 + a[1] * w1) + a[2] * w2; }

// floorInt on every lane: out-of-range and NaN lanes give 0.
inline I8 floorInt8(F8 f) {
    const F8 valid = cmpGt(f, f8(-1.0e9f)) & cmpLt(f, f8(1.0e9f));
    I8 i = truncToInt(f);
    // Truncation went up for negative fractions: one less (the mask is -1).
    i = i + bitsOf(cmpLt(f, toFloat(i)));
    return i & bitsOf(valid);
}

// The inputs of the pixel pipeline for the eight lanes of a group.
struct Group {
    I8 rgba;   // one pixel's R, G, B, A bytes a lane
    I8 fog;    // F, 0..255
    I8 u, v;   // texel coordinates in 1/16 texels
    F8 q;      // for the LOD
};

// The vertex attributes a triangle's groups are interpolated from.
struct TriSetup {
    F8 r[3], g[3], b[3], a[3], f[3], s[3], t[3], q[3];
    D8 z[3];
    D8 inv;
    F8 tw16, th16;  // texture size times 16
    bool smallZ;    // every vertex Z below 2^31 - 1
};

// Weights of the eight lanes from their edge values: w1, w2 and the
// doubles they came from.
struct Weights {
    D8 dw1, dw2;
    F8 w0, w1, w2;
};

inline Weights weightsOf(const TriSetup& ts, D8 e1, D8 e2) {
    Weights w;
    w.dw1 = e1 * ts.inv;
    w.dw2 = e2 * ts.inv;
    w.w1 = toF8(w.dw1);
    w.w2 = toF8(w.dw2);
    w.w0 = (f8(1.0f) - w.w1) - w.w2;
    return w;
}

// Z of the eight lanes as the reference keeps it.
inline I8 zOfLanes(const TriSetup& ts, const Weights& w) {
    const D8 zz = (ts.z[0] * ((d8(1.0) - w.dw1) - w.dw2) + ts.z[1] * w.dw1) + ts.z[2] * w.dw2;
    // Below 2^31 - 1 at every vertex, Z stays inside (-1, 2^31) and truncates as zOf does.
    return ts.smallZ ? truncToInt(zz) : zOf8(zz);
}

// Texel coordinates in 1/16 texels from interpolated (or fixed) S, T, Q.
inline void texCoords(const DrawState& d, F8 s, F8 t, F8 q, F8 tw16, F8 th16, Group& g) {
    g.q = q;
    if (d.fst) {
        g.u = floorInt8(s * f8(16.0f));
        g.v = floorInt8(t * f8(16.0f));
    } else {
        // A Q of zero divides by one.
        const F8 qq = select(cmpEq(q, f8(0.0f)), f8(1.0f), q);
        // Scaling by the powers of two w and 16 at once is exact, as one after the other.
        g.u = floorInt8((s / qq) * tw16);
        g.v = floorInt8((t / qq) * th16);
    }
}

// Everything but Z for the lanes of a triangle's group.
template <u32 F>
[[gnu::always_inline]] inline Group groupOf(const TriSetup& ts, const DrawState& d, const Weights& w) {
    Group g;
    // toByte without its clamps: a pixel inside the triangle has weights
    // that sum to one within a few ulps, so byte attributes stay in (-1, 256)
    // and truncate to 0..255. One pixel's RGBA a lane.
    g.rgba = truncToInt(blend3(ts.r, w.w0, w.w1, w.w2)) | (truncToInt(blend3(ts.g, w.w0, w.w1, w.w2)) << 8) |
             (truncToInt(blend3(ts.b, w.w0, w.w1, w.w2)) << 16) | (truncToInt(blend3(ts.a, w.w0, w.w1, w.w2)) << 24);
    g.fog = d.fge ? truncToInt(blend3(ts.f, w.w0, w.w1, w.w2)) : i8(0);
    if constexpr ((F & kTex) != 0)
        texCoords(d, blend3(ts.s, w.w0, w.w1, w.w2), blend3(ts.t, w.w0, w.w1, w.w2), blend3(ts.q, w.w0, w.w1, w.w2), ts.tw16,
                  ts.th16, g);
    return g;
}

// Whether the pixels of a primitive may go through groups: a 32- or 24-bit
// frame, no dithering or destination-alpha test, frame and Z apart, and a
// texture read from its decoded copy or from pages the primitive does not
// write. Then no pixel of a group reads what another one writes, and the
// lanes may be read together and written after.
template <u32 F>
bool groupsFit(const Prim& p) {
    const DrawState& d = *p.d;
    if constexpr ((F & kF16) != 0) return false;
    if (d.date || d.dthe) return false;
    if constexpr ((F & kTex) != 0) {
        if (!d.tex.decoded && !p.texApart) return false;
    }
    if constexpr ((F & kZTest) != 0) {
        if (overlaps(d.framePages, d.zPages)) return false;
    }
    return true;
}

// (diff * c) >> 7 on signed 16-bit lanes whose products need 17 bits: bits
// 7..22 of the 32-bit product from its low and high halves.
inline P8 mulShift7(P8 diff, P8 c) { return shr16(mul16(diff, c), 7) | shl16(mulHi16(diff, c), 9); }

// Texel coordinates wrapped as the decoded sampler wraps them.
inline I8 wrap8(I8 c, bool clamp, s32 a, s32 b) {
    const I8 va = i8(a), vb = i8(b);
    if (!clamp) return (c & va) | vb;
    c = select(cmpLt(c, va), va, c);
    return select(cmpGt(c, vb), vb, c);
}

// The decoded sampler's texels for the lanes of a group as colour channels.
// Lanes outside `lanes` read texels too, inside the texture.
[[gnu::always_inline]] inline P8 texels8(const Prim& p, const Group& g, [[maybe_unused]] u32 lanes) {
    const u32 shift = p.texShift;
    if (p.texFilter != 2) {
        const I8 x = wrap8(g.u >> 4, p.clampU, p.ua, p.ub), y = wrap8(g.v >> 4, p.clampV, p.va, p.vb);
        return unpack(gather(p.texels, shlBy(y, shift) + x));
    }
    // Texel centres sit at +0.5; the weights keep 4 fraction bits.
    const I8 iu = g.u - i8(8), iv = g.v - i8(8);
    const I8 u0 = iu >> 4, v0 = iv >> 4;
    const I8 fu = iu & i8(15), fv = iv & i8(15), gu = i8(16) - fu, gv = i8(16) - fv;
    const I8 xa = wrap8(u0, p.clampU, p.ua, p.ub), xb = wrap8(u0 + i8(1), p.clampU, p.ua, p.ub);
    const I8 ya = shlBy(wrap8(v0, p.clampV, p.va, p.vb), shift), yb = shlBy(wrap8(v0 + i8(1), p.clampV, p.va, p.vb), shift);
#if GS_LANES_256
    if ((maskOf(cmpEq(xb, xa + i8(1))) | (~lanes & 0xFF)) == 0xFF) {
        // Each pixel's left and right texels are neighbours in memory: one
        // load a texel row (lanes outside the span read the texture's first).
        const I8 inSpan = lanesOf(lanes);
        const I8 top = (ya + xa) & inSpan, bottom = (yb + xa) & inSpan;
        const long long* base = reinterpret_cast<const long long*>(p.texels);
        // Pixels 0, 1, 4, 5 and 2, 3, 6, 7: per 128-bit half, the order the channels keep.
        const __m128i top0145 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(top.v, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i top2367 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(top.v, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i bottom0145 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(bottom.v, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i bottom2367 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(bottom.v, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i tA = _mm256_i32gather_epi64(base, top0145, 4), bA = _mm256_i32gather_epi64(base, bottom0145, 4);
        const __m256i tB = _mm256_i32gather_epi64(base, top2367, 4), bB = _mm256_i32gather_epi64(base, bottom2367, 4);
        // Rows, then columns: (top, bottom) byte pairs against (16 - fv, fv)
        // give each column's channels, (left, right) against (16 - fu, fu) the
        // sum of texel * weight the sampler takes. It stays below 65536, so
        // 16-bit lanes hold it as an unsigned number.
        const __m256i vPair = (gv | (fv << 8) | (gv << 16) | (fv << 24)).v;
        const __m256i uPair = (gu | (gu << 16)).v, fPair = (fu | (fu << 16)).v;
        auto pixelOf = [&](__m256i rows, int k) {
            // Pixel k of each 128-bit half (0..3 there): its weights in every lane.
            const __m256i wv = k == 0 ? _mm256_shuffle_epi32(vPair, 0x00) : k == 1 ? _mm256_shuffle_epi32(vPair, 0x55)
                                      : k == 2 ? _mm256_shuffle_epi32(vPair, 0xAA) : _mm256_shuffle_epi32(vPair, 0xFF);
            const __m256i column = _mm256_maddubs_epi16(rows, wv);
            const __m256i wl = k == 0 ? _mm256_shuffle_epi32(uPair, 0x00) : k == 1 ? _mm256_shuffle_epi32(uPair, 0x55)
                                      : k == 2 ? _mm256_shuffle_epi32(uPair, 0xAA) : _mm256_shuffle_epi32(uPair, 0xFF);
            const __m256i wr = k == 0 ? _mm256_shuffle_epi32(fPair, 0x00) : k == 1 ? _mm256_shuffle_epi32(fPair, 0x55)
                                      : k == 2 ? _mm256_shuffle_epi32(fPair, 0xAA) : _mm256_shuffle_epi32(fPair, 0xFF);
            const __m256i sum = _mm256_mullo_epi16(column, _mm256_unpacklo_epi64(wl, wr));
            return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_bsrli_epi128(sum, 8)), 8);
        };
        // tA's halves hold pixels (0, 1) and (4, 5): unpacklo takes 0 and 4, unpackhi 1 and 5.
        const __m256i p04 = pixelOf(_mm256_unpacklo_epi8(tA, bA), 0), p15 = pixelOf(_mm256_unpackhi_epi8(tA, bA), 1);
        const __m256i p26 = pixelOf(_mm256_unpacklo_epi8(tB, bB), 2), p37 = pixelOf(_mm256_unpackhi_epi8(tB, bB), 3);
        return {_mm256_unpacklo_epi64(p04, p15), _mm256_unpacklo_epi64(p26, p37)};
    }
#endif
    // Each channel is (sum of texel * weight) >> 8 as in the sampler's fields:
    // a product is at most 255 * 256 and so is the sum, inside 16 bits.
    auto spread = [&](I8 w) { return pairsOf(w | (w << 16)); };
    P8 sum = mul16(unpack(gather(p.texels, ya + xa)), spread(mulSmall(gu, gv)));
    sum = add16(sum, mul16(unpack(gather(p.texels, ya + xb)), spread(mulSmall(fu, gv))));
    sum = add16(sum, mul16(unpack(gather(p.texels, yb + xa)), spread(mulSmall(gu, fv))));
    sum = add16(sum, mul16(unpack(gather(p.texels, yb + xb)), spread(mulSmall(fu, fv))));
    return shr16(sum, 8);
}

// The row of a group in its 64-byte column: the column's first word, and
// whether the row is the column's second.
struct Spot {
    u32* column;
    bool odd;
};
template <bool kSixteen>
inline Spot spotOf(const Row& r, s32 x, s32 y) {
    const u32 a = r.addr(static_cast<u32>(x));
    // A 16-bit group's lanes are the low halfwords of their words, or the
    // high ones for the right half of a block (x & 8).
    return {reinterpret_cast<u32*>(gMem) + ((kSixteen ? a >> 1 : a) & ~15u), (y & 1) != 0};
}

// The pixel pipeline of `pixel` for the lanes of a group at gx (those set in
// `lanes`): z (as the reference converts it) first, then, should any lane
// pass the depth test, the rest from `rest()` (a Group).
template <u32 F, class Rest>
[[gnu::always_inline]] inline void pixels8(const Prim& p, const Line& l, s32 gx, u32 lanes, I8 z, Rest rest) {
    const DrawState& d = *p.d;
    u32 pass = lanes;
    // The depth test first: a pixel that fails it is written nowhere,
    // whatever the alpha test says.
    const bool writeZ = (F & kZTest) != 0 && !d.zmsk;
    const bool zTouched = (F & kZTest) != 0 && !(d.ztst == 1 && !writeZ);
    I8 zs = z;
    Spot zAt{};
    Column zColumn{};
    I8 zOld = i8(0);
    if constexpr ((F & kZTest) != 0) {
        if (zTouched) {
            if (d.ztst == 0) return;
            // Z beyond the buffer's format saturates to its largest value.
            const u32 bits = (F & kZ16) != 0 ? 16 : d.zbits;
            if (bits < 32) {
                const I8 top = i8(static_cast<s32>((1u << bits) - 1));
                zs = (zs | andNot(cmpEq(shrU(zs, static_cast<int>(bits)), i8(0)), top)) & top;
            }
            zAt = spotOf<(F & kZ16) != 0>(l.z, gx, l.y);
            zColumn = loadColumn(zAt.column);
            zOld = rowOf(zColumn, zAt.odd);
            if (d.ztst >= 2) {
                I8 stored = zOld;
                if constexpr ((F & kZ16) != 0)
                    stored = (gx & 8) ? shrU(stored, 16) : stored & i8(0xFFFF);
                else if (d.zbits == 24)
                    stored = stored & i8(0xFFFFFF);
                // Unsigned comparisons as signed ones with the top bits flipped.
                const I8 sign = i8(static_cast<s32>(0x80000000u));
                const I8 zf = zs ^ sign, sf = stored ^ sign;
                pass &= ~maskOf(d.ztst == 2 ? cmpLt(zf, sf) : andNot(cmpGt(zf, sf), i8(-1)));
                if (!pass) return;
            }
        }
    }
    const Group g = rest();
    P8 c = unpack(g.rgba);
    const P8 alphaLanes = p8(0, 0, 0, -1);
    const P8 byteMax = p8(255);
    if constexpr ((F & kTex) != 0) {
        const TexState& t = d.tex;
        P8 tv;
        if (p.texels) {
            tv = texels8(p, g, lanes);
        } else {
            alignas(32) s32 u[8], v[8];
            alignas(32) f32 q[8];
            alignas(32) u32 tex[8] = {};
            store(u, g.u);
            store(v, g.v);
            store(q, g.q);
            for (u32 left = pass; left; left &= left - 1) {
                const u32 k = static_cast<u32>(__builtin_ctz(left));
                tex[k] = p.sample(t, u[k], v[k], q[k]);
            }
            tv = unpack(load8(tex));
        }
        // Lanes that keep their own value: the alpha ones unless TCC.
        const P8 keep = t.tcc ? p8(0) : alphaLanes;
        switch (t.tfx) {
        case 0: c = select(keep, c, min16(shr16(mul16(c, tv), 7), byteMax)); break;
        case 1: c = select(keep, c, tv); break;
        default: {
            const P8 rgb = min16(add16(shr16(mul16(c, tv), 7), alphaAcross(c)), byteMax);
            const P8 alpha = t.tfx == 2 ? min16(add16(tv, c), byteMax) : tv;
            c = select(alphaLanes, t.tcc ? alpha : c, rgb);
            break;
        }
        }
    }
    if (d.fge) {
        // (f * c + (255 - f) * fog) >> 8 as pairs summed by madd: (c, fog) x (f, 255 - f).
        const P8 fogColour = p8(static_cast<s16>(d.fogr), static_cast<s16>(d.fogg), static_cast<s16>(d.fogb), 0);
        const P8 weights = pairsOf(g.fog | ((i8(255) - g.fog) << 16));
        c = select(alphaLanes, c, maddShift(c, fogColour, weights, 8));
    }
    // Lanes whose alpha fails the alpha test, and what each failure keeps.
    u32 noFrame = 0, noZ = 0, keepAlpha = 0;
    if (d.ate) {
        // Alpha is 0..255 here, so signed comparisons serve.
        const I8 a = alphaOf(c), ref = i8(static_cast<s32>(d.aref));
        u32 ok;
        switch (d.atst) {
        case 0: ok = 0; break;
        case 1: ok = 0xFF; break;
        case 2: ok = maskOf(cmpLt(a, ref)); break;
        case 3: ok = ~maskOf(cmpGt(a, ref)); break;
        case 4: ok = maskOf(cmpEq(a, ref)); break;
        case 5: ok = ~maskOf(cmpLt(a, ref)); break;
        case 6: ok = maskOf(cmpGt(a, ref)); break;
        default: ok = ~maskOf(cmpEq(a, ref)); break;
        }
        const u32 fail = pass & ~ok;
        switch (d.afail) {
        case 0: pass &= ~fail; break;
        case 1: noZ = fail; break;
        case 2: noFrame = fail; break;
        default:
            noZ = fail;
            keepAlpha = d.fbits == 32 ? fail : 0;
            break;
        }
        if (!pass) return;
    }
    const u32 frameLanes = pass & ~noFrame;
    if (frameLanes) {
        const Spot fAt = spotOf<false>(l.frame, gx, l.y);
        const Column fColumn = loadColumn(fAt.column);
        const I8 dv = rowOf(fColumn, fAt.odd);
        P8 o = c;
        if (d.abe) {
            P8 dd = unpack(dv);
            if (d.fbits == 24) dd = select(alphaLanes, p8(0x80), dd);
            const P8 cc = d.sc == 0 ? alphaAcross(c) : d.sc == 1 ? alphaAcross(dd) : p8(static_cast<s16>(d.fix));
            P8 out;
            if (p.mix) {
                // (Cs - Cd) * C + Cd, the usual transparency.
                out = add16(mulShift7(sub16(c, dd), cc), dd);
            } else {
                auto pick = [&](u32 sel) { return sel == 0 ? c : sel == 1 ? dd : p8(0); };
                out = add16(mulShift7(sub16(pick(d.sa), pick(d.sb)), cc), pick(d.sd));
            }
            if (d.pabe) {
                // Pixels whose alpha has no top bit keep their colour.
                const P8 plain = cmpEq16(alphaAcross(c) & p8(0x80), p8(0));
                out = select(plain, c, out);
            }
            o = out;
        }
        // Saturating to bytes is the clamp to 0..255.
        if (!d.colclamp) o = o & byteMax;
        const I8 topByte = i8(static_cast<s32>(0xFF000000u));
        I8 c32 = andNot(topByte, pack(o)) | (topByte & pack(c));
        if (d.fba) c32 = c32 | i8(static_cast<s32>(0x80000000u));
        I8 mask = i8(static_cast<s32>(p.fmask));
        if (d.ate) {
            if (keepAlpha) mask = mask | (lanesOf(keepAlpha) & topByte);
        }
        const I8 written = (andNot(mask, c32) | (mask & dv));
        storeRow(fAt.column, fColumn, select(lanesOf(frameLanes), written, dv), fAt.odd);
    }
    if constexpr ((F & kZTest) != 0) {
        const u32 zLanes = writeZ ? pass & ~noZ : 0;
        if (zLanes) {
            I8 word;
            if constexpr ((F & kZ16) != 0)
                word = (gx & 8) ? (zOld & i8(0xFFFF)) | (zs << 16) : andNot(i8(0xFFFF), zOld) | zs;
            else
                word = d.zbits == 24 ? (zOld & i8(static_cast<s32>(0xFF000000u))) | zs : zs;
            storeRow(zAt.column, zColumn, select(lanesOf(zLanes), word, zOld), zAt.odd);
        }
    }
}

// The lanes of a group at gx inside [xs, xe].
inline u32 lanesIn(s32 gx, s32 xs, s32 xe) {
    u32 lanes = 0xFF;
    if (xs > gx) lanes &= 0xFFu << (xs - gx);
    if (xe < gx + 7) lanes &= 0xFFu >> (gx + 7 - xe);
    return lanes & 0xFF;
}

// The lanes of a group through the one-pixel pipeline, for states groups do not fit.
template <u32 F>
inline void pixelsOneByOne(const Prim& p, const Line& l, s32 gx, u32 lanes, I8 zv, const Group& g) {
    const DrawState& d = *p.d;
    alignas(32) u32 rgba[8], z[8];
    alignas(32) s32 fog[8] = {}, u[8] = {}, v[8] = {};
    alignas(32) f32 q[8] = {};
    store(rgba, g.rgba);
    store(z, zv);
    if (d.fge) store(fog, g.fog);
    if constexpr ((F & kTex) != 0) {
        store(u, g.u);
        store(v, g.v);
        store(q, g.q);
    }
    for (u32 left = lanes; left; left &= left - 1) {
        const u32 k = static_cast<u32>(__builtin_ctz(left));
        const u32 c = rgba[k];
        pixel<F>(p, l, gx + static_cast<s32>(k), z[k], c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24, fog[k], u[k],
                 v[k], q[k]);
    }
}

template <u32 F>
void triangle(const Prim& p, Vertex v0, Vertex v1, Vertex v2) {
    const DrawState& d = *p.d;
    if (!d.iip) {
        v0.r = v1.r = v2.r;
        v0.g = v1.g = v2.g;
        v0.b = v1.b = v2.b;
        v0.a = v1.a = v2.a;
    }
    s64 area = edge(v0, v1, v2.x, v2.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    Attr a0 = attrOf(v0, d), a1 = attrOf(v1, d), a2 = attrOf(v2, d);
    s32 minX = std::min({v0.x, v1.x, v2.x}), maxX = std::max({v0.x, v1.x, v2.x});
    s32 minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
    s32 x0 = std::max((minX + 15) >> 4, d.scx0), x1 = std::min(maxX >> 4, d.scx1);
    s32 y0 = std::max({(minY + 15) >> 4, d.scy0, p.rowFirst}), y1 = std::min({maxY >> 4, d.scy1, p.rowLast});
    if (x0 > x1 || y0 > y1) return;
    s64 bias0 = topLeft(v1, v2) ? 0 : 1, bias1 = topLeft(v2, v0) ? 0 : 1, bias2 = topLeft(v0, v1) ? 0 : 1;
    s64 step0 = -static_cast<s64>(v2.y - v1.y) * 16, step1 = -static_cast<s64>(v0.y - v2.y) * 16,
        step2 = -static_cast<s64>(v1.y - v0.y) * 16;
    TriSetup ts;
    const Attr* at[3] = {&a0, &a1, &a2};
    for (int k = 0; k < 3; k++) {
        ts.r[k] = f8(at[k]->r);
        ts.g[k] = f8(at[k]->g);
        ts.b[k] = f8(at[k]->b);
        ts.a[k] = f8(at[k]->a);
        ts.f[k] = f8(at[k]->f);
        ts.s[k] = f8(at[k]->s);
        ts.t[k] = f8(at[k]->t);
        ts.q[k] = f8(at[k]->q);
        ts.z[k] = d8(at[k]->z);
    }
    ts.inv = d8(1.0 / static_cast<double>(area));
    ts.tw16 = f8(static_cast<f32>(d.tex.w * 16));
    ts.th16 = f8(static_cast<f32>(d.tex.h * 16));
    ts.smallZ = std::max({v0.z, v1.z, v2.z}) < 0x7FFFFFFFu;
    // Edge values stay integers below 2^53, so doubles step them exactly:
    // lane k of a group holds e + k * step.
    const double s1 = static_cast<double>(step1), s2 = static_cast<double>(step2);
    const D8 off1 = d8(0, s1, 2 * s1, 3 * s1, 4 * s1, 5 * s1, 6 * s1, 7 * s1);
    const D8 off2 = d8(0, s2, 2 * s2, 3 * s2, 4 * s2, 5 * s2, 6 * s2, 7 * s2);
    const D8 next1 = d8(8 * s1), next2 = d8(8 * s2);
    const bool groups = groupsFit<F>(p);
    Line l;
    for (s32 y = y0; y <= y1; y++) {
        if (!rowVisible(d, y) || !p.owns(y)) continue;
        s64 py = static_cast<s64>(y) * 16, px = static_cast<s64>(x0) * 16;
        s64 e0 = edge(v1, v2, px, py), e1 = edge(v2, v0, px, py), e2 = edge(v0, v1, px, py);
        s64 lo = 0, hi = x1 - x0;
        clipSpan(e0, step0, bias0, lo, hi);
        clipSpan(e1, step1, bias1, lo, hi);
        clipSpan(e2, step2, bias2, lo, hi);
        if (lo > hi) continue;
        setLine<F>(p, l, y);
        const s32 xs = x0 + static_cast<s32>(lo), xe = x0 + static_cast<s32>(hi);
        // Groups start on multiples of eight; the one-pixel pipeline anywhere.
        s32 gx = groups ? xs & ~7 : xs;
        D8 d1 = d8(static_cast<double>(e1 + (gx - x0) * step1)) + off1;
        D8 d2 = d8(static_cast<double>(e2 + (gx - x0) * step2)) + off2;
        for (; gx <= xe; gx += 8, d1 = d1 + next1, d2 = d2 + next2) {
            const u32 lanes = lanesIn(gx, xs, xe);
            const Weights w = weightsOf(ts, d1, d2);
            I8 z = i8(0);
            if constexpr ((F & kZTest) != 0) z = zOfLanes(ts, w);
            if (groups)
                pixels8<F>(p, l, gx, lanes, z, [&] { return groupOf<F>(ts, d, w); });
            else
                pixelsOneByOne<F>(p, l, gx, lanes, z, groupOf<F>(ts, d, w));
        }
    }
}

template <u32 F>
void sprite(const Prim& p, Vertex v0, Vertex v1) {
    const DrawState& d = *p.d;
    Attr a0 = attrOf(v0, d), a1 = attrOf(v1, d);
    if (!d.fst) a0.q = a1.q;
    if (v0.x > v1.x) {
        std::swap(v0.x, v1.x);
        std::swap(a0.s, a1.s);
    }
    if (v0.y > v1.y) {
        std::swap(v0.y, v1.y);
        std::swap(a0.t, a1.t);
    }
    s32 x0 = std::max((v0.x + 15) >> 4, d.scx0), x1 = std::min(((v1.x + 15) >> 4) - 1, d.scx1);
    s32 y0 = std::max({(v0.y + 15) >> 4, d.scy0, p.rowFirst}), y1 = std::min({((v1.y + 15) >> 4) - 1, d.scy1, p.rowLast});
    if (x0 > x1 || y0 > y1) return;
    // One colour, Z and fog for the whole sprite: only the texture coordinates move.
    const s32 r = toByte(a1.r), g = toByte(a1.g), b = toByte(a1.b), a = toByte(a1.a), f = toByte(a1.f);
    Group fixed;
    fixed.rgba = i8(static_cast<s32>(static_cast<u32>(r) | (static_cast<u32>(g) << 8) | (static_cast<u32>(b) << 16) |
                                     (static_cast<u32>(a) << 24)));
    fixed.fog = i8(f);
    fixed.u = fixed.v = i8(0);
    fixed.q = f8(a1.q);
    const I8 z = i8(static_cast<s32>(zOf(a1.z)));
    const bool groups = groupsFit<F>(p);
    const s32 g0 = groups ? x0 & ~7 : x0;
    const I8 laneX = i8(0, 1, 2, 3, 4, 5, 6, 7);
    // UV: 10.4 texel coordinates stepped in 16.16 fixed point per pixel.
    s64 u0 = 0, t0 = 0, t1 = 0, dy = 0, du = 0, ustart = 0;
    // ST: (s + ds/dx * (x * 16 - x0) / 16) / q * w * 16, in floats.
    f32 dsdx = 0, dtdy = 0, q = 1, tw = 0, th = 0;
    if constexpr ((F & kTex) != 0) {
        if (d.fst) {
            u0 = floorInt(a0.s * 16.0f);
            const s64 u1 = floorInt(a1.s * 16.0f);
            t0 = floorInt(a0.t * 16.0f);
            t1 = floorInt(a1.t * 16.0f);
            const s64 dx = v1.x - v0.x;
            dy = v1.y - v0.y;
            du = dx ? ((u1 - u0) * 16 * 65536) / dx : 0;
            ustart = u0 * 65536 + (dx ? ((u1 - u0) * 65536 * (x0 * 16 - v0.x)) / dx : 0);
        } else {
            dsdx = v1.x != v0.x ? (a1.s - a0.s) / static_cast<f32>(v1.x - v0.x) * 16.0f : 0.0f;
            dtdy = v1.y != v0.y ? (a1.t - a0.t) / static_cast<f32>(v1.y - v0.y) * 16.0f : 0.0f;
            q = a1.q == 0.0f ? 1.0f : a1.q;
            tw = static_cast<f32>(d.tex.w);
            th = static_cast<f32>(d.tex.h);
        }
    }
    Line l;
    for (s32 y = y0; y <= y1; y++) {
        if (!rowVisible(d, y) || !p.owns(y)) continue;
        setLine<F>(p, l, y);
        Group row = fixed;
        if constexpr ((F & kTex) != 0) {
            if (d.fst) {
                row.v = i8(static_cast<s32>((t0 * 65536 + (dy ? ((t1 - t0) * 65536 * (y * 16 - v0.y)) / dy : 0)) >> 16));
            } else {
                const f32 t = a0.t + dtdy * static_cast<f32>(y * 16 - v0.y) / 16.0f;
                row.v = i8(floorInt(t / q * th * 16.0f));
            }
        }
        for (s32 gx = g0; gx <= x1; gx += 8) {
            const u32 lanes = lanesIn(gx, x0, x1);
            auto rest = [&] {
                Group gr = row;
                if constexpr ((F & kTex) != 0) {
                    if (d.fst) {
                        // Lanes before x0 take x0's coordinate (unused).
                        alignas(32) s32 u[8];
                        for (s32 k = 0; k < 8; k++) {
                            const s64 steps = std::max(gx + k - x0, 0);
                            u[k] = static_cast<s32>((ustart + steps * du) >> 16);
                        }
                        gr.u = load8(reinterpret_cast<const u32*>(u));
                    } else {
                        const F8 dx = toFloat(((i8(gx) + laneX) << 4) - i8(v0.x));
                        gr.u = floorInt8(((f8(a0.s) + (f8(dsdx) * dx) / f8(16.0f)) / f8(q)) * f8(tw) * f8(16.0f));
                    }
                }
                return gr;
            };
            if (groups)
                pixels8<F>(p, l, gx, lanes, z, rest);
            else
                pixelsOneByOne<F>(p, l, gx, lanes, z, rest());
        }
    }
}

// The kernels of the variants this part compiles (fastPartOf(V) ==
// GS_KERNELS_PART); none for the others and for those the dispatch never asks
// for (fastVariantOf).
template <size_t V>
constexpr bool compiledHere() {
    return fastVariantUsed(V) && fastPartOf(V) == GS_KERNELS_PART;
}
template <size_t V>
constexpr TriangleFn triangleFor() {
    if constexpr (compiledHere<V>()) return triangle<V>;
    else return nullptr;
}
template <size_t V>
constexpr SpriteFn spriteFor() {
    if constexpr (compiledHere<V>()) return sprite<V>;
    else return nullptr;
}
template <size_t... I>
constexpr auto triangleTable(std::index_sequence<I...>) {
    return std::array<TriangleFn, sizeof...(I)>{triangleFor<I>()...};
}
template <size_t... I>
constexpr auto spriteTable(std::index_sequence<I...>) {
    return std::array<SpriteFn, sizeof...(I)>{spriteFor<I>()...};
}

}  // namespace
