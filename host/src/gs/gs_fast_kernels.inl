// The fast rasteriser's kernels: triangles and sprites with the pixel
// pipeline specialised by drawing state. gs_fast.cpp includes this twice,
// once for any SSE2 CPU and once compiled for AVX (three-operand forms, and
// the SSE4.1 operations the compiler picks), each inside its own namespace.
// No include guard: that is the point.

namespace {

// The drawing-state switches the pipeline is compiled for.
constexpr u32 kTex = 1;     // TME
constexpr u32 kFog = 2;     // FGE
constexpr u32 kBlend = 4;   // ABE
constexpr u32 kZTest = 8;   // ZTE
constexpr u32 kF16 = 16;    // 16-bit frame
constexpr u32 kZ16 = 32;    // 16-bit Z
constexpr u32 kATest = 64;  // ATE
constexpr u32 kVariants = 128;

u32 variantOf(const DrawState& d) {
    return (d.tme ? kTex : 0) | (d.fge ? kFog : 0) | (d.abe ? kBlend : 0) | (d.zte ? kZTest : 0) |
           (d.fbits == 16 ? kF16 : 0) | (d.zbits == 16 ? kZ16 : 0) | (d.ate ? kATest : 0);
}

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
    if constexpr ((F & kFog) != 0) {
        r = (f * r + (255 - f) * d.fogr) >> 8;
        g = (f * g + (255 - f) * d.fogg) >> 8;
        b = (f * b + (255 - f) * d.fogb) >> 8;
    }
    bool writeFb = true, writeZ = !d.zmsk, keepAlpha = false;
    if constexpr ((F & kATest) != 0) {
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
        if constexpr ((F & kBlend) != 0) {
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

// Narrows [lo, hi] to the steps k where e + k * step >= bias.
inline void clipSpan(s64 e, s64 step, s64 bias, s64& lo, s64& hi) {
    if (step == 0) {
        if (e < bias) hi = -1;
    } else if (step > 0) {
        s64 need = bias - e;
        if (need > 0) lo = std::max(lo, (need + step - 1) / step);
    } else {
        s64 room = e - bias;
        if (room < 0)
            hi = -1;
        else
            hi = std::min(hi, room / -step);
    }
}

// Four lanes of a0 * w0 + a1 * w1 + a2 * w2, summed in the reference's order.
inline __m128 blend3(__m128 a0, __m128 a1, __m128 a2, __m128 w0, __m128 w1, __m128 w2) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, w0), _mm_mul_ps(a1, w1)), _mm_mul_ps(a2, w2));
}

// floorInt on four lanes: out-of-range and NaN lanes give 0.
inline __m128i floorInt4(__m128 f) {
    const __m128 valid = _mm_and_ps(_mm_cmpgt_ps(f, _mm_set1_ps(-1.0e9f)), _mm_cmplt_ps(f, _mm_set1_ps(1.0e9f)));
    __m128i i = _mm_cvttps_epi32(f);
    // Truncation went up for negative fractions: one less (the mask is -1).
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(i))));
    return _mm_and_si128(i, _mm_castps_si128(valid));
}

// zOf on two lanes, the results in the low two 32-bit lanes.
inline __m128i zOf2(__m128d z) {
    const __m128d top = _mm_set1_pd(2147483648.0);
    z = _mm_min_pd(_mm_max_pd(z, _mm_setzero_pd()), _mm_set1_pd(4294967295.0));
    // Values from 2^31 up convert less 2^31 (exact there), the top bit set again after.
    __m128d big = _mm_cmpge_pd(z, top);
    __m128i i = _mm_cvttpd_epi32(_mm_sub_pd(z, _mm_and_pd(big, top)));
    __m128i bigBits = _mm_shuffle_epi32(_mm_castpd_si128(big), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_xor_si128(i, _mm_and_si128(bigBits, _mm_set1_epi32(static_cast<int>(0x80000000u))));
}

// Four neighbouring pixels of a span with their inputs to the pixel pipeline,
// each lane computed as the reference computes that pixel's.
struct Quad {
    alignas(16) u32 rgba[4];
    alignas(16) u32 z[4];
    alignas(16) s32 fog[4];
    alignas(16) s32 u[4];
    alignas(16) s32 v[4];
    alignas(16) f32 q[4];
};

// The vertex attributes a triangle's quads are interpolated from.
struct TriSetup {
    __m128 r[3], g[3], b[3], a[3], f[3], s[3], t[3], q[3];
    __m128d z0, z1, z2;
    __m128d inv;
    __m128 tw16, th16;  // texture size times 16
    bool smallZ;
};

template <u32 F>
inline void interpolate(const TriSetup& ts, const DrawState& d, __m128d d1a, __m128d d1b, __m128d d2a, __m128d d2b,
                        Quad& o) {
    const __m128d dw1a = _mm_mul_pd(d1a, ts.inv), dw1b = _mm_mul_pd(d1b, ts.inv);
    const __m128d dw2a = _mm_mul_pd(d2a, ts.inv), dw2b = _mm_mul_pd(d2b, ts.inv);
    const __m128 w1 = _mm_movelh_ps(_mm_cvtpd_ps(dw1a), _mm_cvtpd_ps(dw1b));
    const __m128 w2 = _mm_movelh_ps(_mm_cvtpd_ps(dw2a), _mm_cvtpd_ps(dw2b));
    const __m128 w0 = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), w1), w2);
    // toByte on four lanes without its clamps: a pixel inside the triangle has
    // weights that sum to one within a few ulps, so byte attributes stay in
    // (-1, 256) and truncate to 0..255. One pixel's RGBA a lane.
    __m128i pix = _mm_cvttps_epi32(blend3(ts.r[0], ts.r[1], ts.r[2], w0, w1, w2));
    pix = _mm_or_si128(pix, _mm_slli_epi32(_mm_cvttps_epi32(blend3(ts.g[0], ts.g[1], ts.g[2], w0, w1, w2)), 8));
    pix = _mm_or_si128(pix, _mm_slli_epi32(_mm_cvttps_epi32(blend3(ts.b[0], ts.b[1], ts.b[2], w0, w1, w2)), 16));
    pix = _mm_or_si128(pix, _mm_slli_epi32(_mm_cvttps_epi32(blend3(ts.a[0], ts.a[1], ts.a[2], w0, w1, w2)), 24));
    _mm_store_si128(reinterpret_cast<__m128i*>(o.rgba), pix);
    if constexpr ((F & kZTest) != 0) {
        const __m128d one = _mm_set1_pd(1.0);
        auto z = [&](__m128d dw1, __m128d dw2) {
            __m128d w = _mm_sub_pd(_mm_sub_pd(one, dw1), dw2);
            __m128d zz = _mm_add_pd(_mm_add_pd(_mm_mul_pd(ts.z0, w), _mm_mul_pd(ts.z1, dw1)), _mm_mul_pd(ts.z2, dw2));
            // Below 2^31 - 1 at every vertex, Z stays inside (-1, 2^31) and truncates as zOf does.
            return ts.smallZ ? _mm_cvttpd_epi32(zz) : zOf2(zz);
        };
        _mm_store_si128(reinterpret_cast<__m128i*>(o.z), _mm_unpacklo_epi64(z(dw1a, dw2a), z(dw1b, dw2b)));
    }
    if constexpr ((F & kFog) != 0) {
        // A byte attribute like the colour: no clamps needed.
        _mm_store_si128(reinterpret_cast<__m128i*>(o.fog), _mm_cvttps_epi32(blend3(ts.f[0], ts.f[1], ts.f[2], w0, w1, w2)));
    }
    if constexpr ((F & kTex) != 0) {
        const __m128 q = blend3(ts.q[0], ts.q[1], ts.q[2], w0, w1, w2);
        const __m128 s = blend3(ts.s[0], ts.s[1], ts.s[2], w0, w1, w2);
        const __m128 t = blend3(ts.t[0], ts.t[1], ts.t[2], w0, w1, w2);
        _mm_store_ps(o.q, q);
        __m128i u, v;
        if (d.fst) {
            const __m128 sixteen = _mm_set1_ps(16.0f);
            u = floorInt4(_mm_mul_ps(s, sixteen));
            v = floorInt4(_mm_mul_ps(t, sixteen));
        } else {
            // A Q of zero divides by one.
            const __m128 zeroQ = _mm_cmpeq_ps(q, _mm_setzero_ps());
            const __m128 qq = _mm_or_ps(_mm_andnot_ps(zeroQ, q), _mm_and_ps(zeroQ, _mm_set1_ps(1.0f)));
            // Scaling by the powers of two w and 16 at once is exact, as one after the other.
            u = floorInt4(_mm_mul_ps(_mm_div_ps(s, qq), ts.tw16));
            v = floorInt4(_mm_mul_ps(_mm_div_ps(t, qq), ts.th16));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(o.u), u);
        _mm_store_si128(reinterpret_cast<__m128i*>(o.v), v);
    }
}

// ---- four pixels at once -----------------------------------------------------

// Whether the pixels of a primitive may go through pixels4: a 32- or 24-bit
// frame, no dithering or destination-alpha test, frame and Z apart, and a
// texture read from its decoded copy (which no write of this primitive can
// reach).
// Then no pixel of a quad reads what another one writes, and the lanes may be
// read together and written after.
template <u32 F>
bool quadsFit(const Prim& p) {
    const DrawState& d = *p.d;
    if constexpr ((F & kF16) != 0) return false;
    if (d.date || d.dthe) return false;
    if constexpr ((F & kTex) != 0) {
        if (!d.tex.decoded) return false;
    }
    if constexpr ((F & kZTest) != 0) {
        if (overlaps(d.framePages, d.zPages)) return false;
    }
    return true;
}

// The alpha word of each pixel in all four of its 16-bit lanes.
inline __m128i alphaAcross(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// a where the mask is set, else b.
inline __m128i select16(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// (diff * c) >> 7 on signed 16-bit lanes whose products need 17 bits: bits
// 7..22 of the 32-bit product from its low and high halves.
inline __m128i mulShift7(__m128i diff, __m128i c) {
    return _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(diff, c), 7), _mm_slli_epi16(_mm_mulhi_epi16(diff, c), 9));
}

inline u32 load32(u32 addr) {
    u32 w;
    std::memcpy(&w, gMem + 4 * addr, 4);
    return w;
}
inline int load16(u32 addr) {
    u16 h;
    std::memcpy(&h, gMem + 2 * addr, 2);
    return h;
}

// Row::addr of x .. x + 3; in one step when they share a page column.
inline void addr4(const Row& r, s32 x, u32* out) {
    const u32 xm = static_cast<u32>(x) & 2047;
    if ((xm & 63) <= 60) {
        __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.tab + (xm & 63)));
        t = _mm_unpacklo_epi16(t, _mm_setzero_si128());
        t = _mm_add_epi32(t, _mm_set1_epi32(static_cast<int>(r.base + (xm >> 6) * r.pageStep)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(t, _mm_set1_epi32(static_cast<int>(r.wrap))));
        return;
    }
    for (s32 k = 0; k < 4; k++) out[k] = r.addr(static_cast<u32>(x + k));
}

// Texel coordinates of four lanes wrapped as the decoded sampler wraps them.
inline __m128i wrap4(__m128i c, bool clamp, s32 a, s32 b) {
    const __m128i va = _mm_set1_epi32(a), vb = _mm_set1_epi32(b);
    if (!clamp) return _mm_or_si128(_mm_and_si128(c, va), vb);
    c = select16(_mm_cmplt_epi32(c, va), va, c);
    return select16(_mm_cmpgt_epi32(c, vb), vb, c);
}

inline __m128i gather4(const u32* tex, const u32* at) {
    return _mm_setr_epi32(static_cast<int>(tex[at[0]]), static_cast<int>(tex[at[1]]), static_cast<int>(tex[at[2]]),
                          static_cast<int>(tex[at[3]]));
}

// The decoded sampler's texels for the four lanes of a quad, as 16-bit
// channels: lanes 0 and 1 in lo, 2 and 3 in hi. Lanes outside the span read
// texels too, inside the texture whatever their coordinates.
[[gnu::always_inline]] inline void texels4(const Prim& p, const Quad& qd, __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(p.texShift));
    const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(qd.u));
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(qd.v));
    alignas(16) u32 at[16];
    if (p.texFilter != 2) {
        const __m128i x = wrap4(_mm_srai_epi32(u, 4), p.clampU, p.ua, p.ub);
        const __m128i y = wrap4(_mm_srai_epi32(v, 4), p.clampV, p.va, p.vb);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_sll_epi32(y, shift), x));
        const __m128i c = gather4(p.texels, at);
        lo = _mm_unpacklo_epi8(c, zero);
        hi = _mm_unpackhi_epi8(c, zero);
        return;
    }
    // Texel centres sit at +0.5; the weights keep 4 fraction bits.
    const __m128i eight = _mm_set1_epi32(8), fifteen = _mm_set1_epi32(15), one = _mm_set1_epi32(1);
    const __m128i iu = _mm_sub_epi32(u, eight), iv = _mm_sub_epi32(v, eight);
    const __m128i u0 = _mm_srai_epi32(iu, 4), v0 = _mm_srai_epi32(iv, 4);
    const __m128i fu = _mm_and_si128(iu, fifteen), fv = _mm_and_si128(iv, fifteen);
    const __m128i xa = wrap4(u0, p.clampU, p.ua, p.ub), xb = wrap4(_mm_add_epi32(u0, one), p.clampU, p.ua, p.ub);
    const __m128i ya = _mm_sll_epi32(wrap4(v0, p.clampV, p.va, p.vb), shift);
    const __m128i yb = _mm_sll_epi32(wrap4(_mm_add_epi32(v0, one), p.clampV, p.va, p.vb), shift);
    // Weights (16 - fu)(16 - fv), fu(16 - fv), (16 - fu)fv, fu fv: at most 256,
    // so 16-bit multiplies of the 32-bit lanes are exact.
    const __m128i sixteen = _mm_set1_epi32(16);
    const __m128i gu = _mm_sub_epi32(sixteen, fu), gv = _mm_sub_epi32(sixteen, fv);
    const __m128i w[4] = {_mm_mullo_epi16(gu, gv), _mm_mullo_epi16(fu, gv), _mm_mullo_epi16(gu, fv),
                          _mm_mullo_epi16(fu, fv)};
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))) == 0xFFFF) {
        // Each pixel's left and right texels are neighbours in memory: one load
        // a texel row.
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(ya, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(yb, xa));
#if GS_KERNELS_SSSE3
        // Rows, then columns: (top, bottom) byte pairs against (16 - fv, fv)
        // give each column's channels, (left, right) against (16 - fu, fu) the
        // sum of texel * weight the sampler takes. It stays below 65536, so
        // 16-bit lanes hold it as an unsigned number.
        const __m128i vPairs = _mm_or_si128(gv, _mm_slli_epi32(fv, 8));
        auto rows = [&](int k) {
            const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.texels + at[k]));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.texels + at[4 + k]));
            // Pixel k's (16 - fv, fv) in every 16-bit lane.
            const __m128i weights = _mm_shuffle_epi8(vPairs, _mm_set1_epi16(static_cast<s16>((4 * k) | ((4 * k + 1) << 8))));
            return _mm_maddubs_epi16(_mm_unpacklo_epi8(t, b), weights);
        };
        const __m128i gu16 = _mm_packs_epi32(gu, gu), fu16 = _mm_packs_epi32(fu, fu);
        const __m128i gu2 = _mm_unpacklo_epi16(gu16, gu16), fu2 = _mm_unpacklo_epi16(fu16, fu16);
        auto columns = [&](__m128i r0, __m128i r1, __m128i g, __m128i f) {
            const __m128i left = _mm_unpacklo_epi64(r0, r1), right = _mm_unpackhi_epi64(r0, r1);
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, g), _mm_mullo_epi16(right, f)), 8);
        };
        lo = columns(rows(0), rows(1), _mm_unpacklo_epi32(gu2, gu2), _mm_unpacklo_epi32(fu2, fu2));
        hi = columns(rows(2), rows(3), _mm_unpackhi_epi32(gu2, gu2), _mm_unpackhi_epi32(fu2, fu2));
        return;
#else
        // Its channels interleaved left, right and summed in pairs against
        // the weights (left, right) in each 32-bit lane.
        const __m128i top = _mm_or_si128(w[0], _mm_slli_epi32(w[1], 16));
        const __m128i bottom = _mm_or_si128(w[2], _mm_slli_epi32(w[3], 16));
        auto row = [&](u32 index, __m128i weights) {
            const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.texels + index));
            return _mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(t, _mm_srli_si128(t, 4)), zero), weights);
        };
        auto pixel = [&](int k, __m128i wTop, __m128i wBottom) {
            return _mm_srli_epi32(_mm_add_epi32(row(at[k], wTop), row(at[4 + k], wBottom)), 8);
        };
        lo = _mm_packs_epi32(pixel(0, _mm_shuffle_epi32(top, 0x00), _mm_shuffle_epi32(bottom, 0x00)),
                             pixel(1, _mm_shuffle_epi32(top, 0x55), _mm_shuffle_epi32(bottom, 0x55)));
        hi = _mm_packs_epi32(pixel(2, _mm_shuffle_epi32(top, 0xAA), _mm_shuffle_epi32(bottom, 0xAA)),
                             pixel(3, _mm_shuffle_epi32(top, 0xFF), _mm_shuffle_epi32(bottom, 0xFF)));
        return;
#endif
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(ya, xa));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(ya, xb));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 8), _mm_add_epi32(yb, xa));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 12), _mm_add_epi32(yb, xb));
    // Each channel is (sum of texel * weight) >> 8 as in the sampler's fields:
    // a product is at most 255 * 256 and so is the sum, inside 16 bits.
    __m128i sumLo = zero, sumHi = zero;
    for (int c = 0; c < 4; c++) {
        const __m128i w16 = _mm_packs_epi32(w[c], w[c]);
        const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
        const __m128i texel = gather4(p.texels, at + 4 * c);
        sumLo = _mm_add_epi16(sumLo, _mm_mullo_epi16(_mm_unpacklo_epi8(texel, zero), _mm_unpacklo_epi32(pairs, pairs)));
        sumHi = _mm_add_epi16(sumHi, _mm_mullo_epi16(_mm_unpackhi_epi8(texel, zero), _mm_unpackhi_epi32(pairs, pairs)));
    }
    lo = _mm_srli_epi16(sumLo, 8);
    hi = _mm_srli_epi16(sumHi, 8);
}

// The pixel pipeline of `pixel` for lanes 0..n-1 of a quad at x, two pixels
// a register with a channel a 16-bit lane.
template <u32 F>
[[gnu::always_inline]] inline void pixels4(const Prim& p, const Line& l, s32 x, s32 n, const Quad& qd) {
    const DrawState& d = *p.d;
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i byteMax = _mm_set1_epi16(255);
    const __m128i src = _mm_load_si128(reinterpret_cast<const __m128i*>(qd.rgba));
    __m128i cLo = _mm_unpacklo_epi8(src, zero), cHi = _mm_unpackhi_epi8(src, zero);
    if constexpr ((F & kTex) != 0) {
        const TexState& t = d.tex;
        __m128i tLo, tHi;
        if (p.texels) {
            texels4(p, qd, tLo, tHi);
        } else {
            alignas(16) u32 tex[4] = {0, 0, 0, 0};
            for (s32 k = 0; k < n; k++) tex[k] = p.sample(t, qd.u[k], qd.v[k], qd.q[k]);
            const __m128i tc = _mm_load_si128(reinterpret_cast<const __m128i*>(tex));
            tLo = _mm_unpacklo_epi8(tc, zero);
            tHi = _mm_unpackhi_epi8(tc, zero);
        }
        // Lanes that keep their own value: the alpha ones unless TCC.
        const __m128i keep = t.tcc ? zero : alphaLanes;
        auto texture = [&](__m128i c, __m128i tv) {
            switch (t.tfx) {
            case 0: return select16(keep, c, _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(c, tv), 7), byteMax));
            case 1: return select16(keep, c, tv);
            default: {
                const __m128i rgb = _mm_min_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(c, tv), 7), alphaAcross(c)), byteMax);
                const __m128i alpha = t.tfx == 2 ? _mm_min_epi16(_mm_add_epi16(tv, c), byteMax) : tv;
                return select16(alphaLanes, t.tcc ? alpha : c, rgb);
            }
            }
        };
        cLo = texture(cLo, tLo);
        cHi = texture(cHi, tHi);
    }
    if constexpr ((F & kFog) != 0) {
        // (f * c + (255 - f) * fog) >> 8 as pairs summed by madd: (c, fog) x (f, 255 - f).
        const __m128i fogColour = _mm_setr_epi16(static_cast<s16>(d.fogr), static_cast<s16>(d.fogg),
                                                 static_cast<s16>(d.fogb), 0, static_cast<s16>(d.fogr),
                                                 static_cast<s16>(d.fogg), static_cast<s16>(d.fogb), 0);
        auto weights = [](s32 f) { return _mm_set1_epi32(static_cast<int>((static_cast<u32>(255 - f) << 16) | static_cast<u32>(f))); };
        auto fog = [&](__m128i c, s32 f0, s32 f1) {
            const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, fogColour), weights(f0)), 8);
            const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, fogColour), weights(f1)), 8);
            return select16(alphaLanes, c, _mm_packs_epi32(lo, hi));
        };
        cLo = fog(cLo, qd.fog[0], qd.fog[1]);
        cHi = fog(cHi, qd.fog[2], qd.fog[3]);
    }
    const bool writeZ = (F & kZTest) != 0 && !d.zmsk;
    u32 pass = (1u << n) - 1;
    // Lanes whose alpha fails the alpha test, and what each failure keeps.
    u32 noFrame = 0, noZ = 0, keepAlpha = 0;
    if constexpr ((F & kATest) != 0) {
        // Alpha is 0..255 here, so signed comparisons serve.
        const __m128i a = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(cLo, 48)),
                                                          _mm_castsi128_ps(_mm_srli_epi64(cHi, 48)), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i ref = _mm_set1_epi32(static_cast<int>(d.aref));
        __m128i ok;
        switch (d.atst) {
        case 0: ok = zero; break;
        case 1: ok = _mm_set1_epi32(-1); break;
        case 2: ok = _mm_cmplt_epi32(a, ref); break;
        case 3: ok = _mm_xor_si128(_mm_cmpgt_epi32(a, ref), _mm_set1_epi32(-1)); break;
        case 4: ok = _mm_cmpeq_epi32(a, ref); break;
        case 5: ok = _mm_xor_si128(_mm_cmplt_epi32(a, ref), _mm_set1_epi32(-1)); break;
        case 6: ok = _mm_cmpgt_epi32(a, ref); break;
        default: ok = _mm_xor_si128(_mm_cmpeq_epi32(a, ref), _mm_set1_epi32(-1)); break;
        }
        const u32 fail = pass & ~static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(ok)));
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
    alignas(16) u32 fa[4];
    addr4(l.frame, x, fa);
    const __m128i dv = _mm_setr_epi32(static_cast<int>(load32(fa[0])), static_cast<int>(load32(fa[1])),
                                      static_cast<int>(load32(fa[2])), static_cast<int>(load32(fa[3])));
    alignas(16) u32 zs[4] = {}, za[4] = {};
    const bool zTouched = (F & kZTest) != 0 && !(d.ztst == 1 && !writeZ);
    if constexpr ((F & kZTest) != 0) {
        if (zTouched) {
            if (d.ztst == 0) return;
            const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
            __m128i z = _mm_load_si128(reinterpret_cast<const __m128i*>(qd.z));
            // Z beyond the buffer's format saturates to its largest value.
            const u32 bits = (F & kZ16) != 0 ? 16 : d.zbits;
            if (bits < 32) {
                const __m128i fits = _mm_cmpeq_epi32(_mm_srli_epi32(z, static_cast<int>(bits)), zero);
                z = _mm_or_si128(z, _mm_andnot_si128(fits, _mm_set1_epi32(static_cast<int>((1u << bits) - 1))));
                z = _mm_and_si128(z, _mm_set1_epi32(static_cast<int>((1u << bits) - 1)));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(zs), z);
            addr4(l.z, x, za);
            if (d.ztst >= 2) {
                __m128i stored;
                if constexpr ((F & kZ16) != 0) {
                    stored = _mm_setr_epi32(load16(za[0]), load16(za[1]), load16(za[2]), load16(za[3]));
                } else {
                    stored = _mm_setr_epi32(static_cast<int>(load32(za[0])), static_cast<int>(load32(za[1])),
                                            static_cast<int>(load32(za[2])), static_cast<int>(load32(za[3])));
                    if (d.zbits == 24) stored = _mm_and_si128(stored, _mm_set1_epi32(0xFFFFFF));
                }
                // Unsigned comparisons as signed ones with the top bits flipped.
                const __m128i zf = _mm_xor_si128(z, sign), sf = _mm_xor_si128(stored, sign);
                const __m128i fail = d.ztst == 2 ? _mm_cmplt_epi32(zf, sf) : _mm_cmpeq_epi32(_mm_cmpgt_epi32(zf, sf), zero);
                pass &= ~static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(fail)));
            }
            if (!pass) return;
        }
    }
    __m128i oLo = cLo, oHi = cHi;
    if constexpr ((F & kBlend) != 0) {
        __m128i dLo = _mm_unpacklo_epi8(dv, zero), dHi = _mm_unpackhi_epi8(dv, zero);
        if (d.fbits == 24) {
            const __m128i half = _mm_setr_epi16(0, 0, 0, 0x80, 0, 0, 0, 0x80);
            dLo = select16(alphaLanes, half, dLo);
            dHi = select16(alphaLanes, half, dHi);
        }
        auto blend = [&](__m128i c, __m128i dd) {
            const __m128i cc = d.sc == 0 ? alphaAcross(c) : d.sc == 1 ? alphaAcross(dd) : _mm_set1_epi16(static_cast<s16>(d.fix));
            __m128i out;
            if (p.mix) {
                out = _mm_add_epi16(mulShift7(_mm_sub_epi16(c, dd), cc), dd);
            } else {
                auto pick = [&](u32 sel) { return sel == 0 ? c : sel == 1 ? dd : zero; };
                out = _mm_add_epi16(mulShift7(_mm_sub_epi16(pick(d.sa), pick(d.sb)), cc), pick(d.sd));
            }
            if (d.pabe) {
                // Pixels whose alpha has no top bit keep their colour.
                const __m128i plain = _mm_cmpeq_epi16(_mm_and_si128(alphaAcross(c), _mm_set1_epi16(0x80)), zero);
                out = select16(plain, c, out);
            }
            return out;
        };
        oLo = blend(cLo, dLo);
        oHi = blend(cHi, dHi);
    }
    if (!d.colclamp) {
        oLo = _mm_and_si128(oLo, byteMax);
        oHi = _mm_and_si128(oHi, byteMax);
    }
    // Saturating to bytes is the clamp to 0..255.
    const __m128i rgb = _mm_packus_epi16(oLo, oHi);
    const __m128i alpha = _mm_packus_epi16(cLo, cHi);
    const __m128i topByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i c32 = _mm_or_si128(_mm_andnot_si128(topByte, rgb), _mm_and_si128(topByte, alpha));
    if (d.fba) c32 = _mm_or_si128(c32, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    __m128i mask = _mm_set1_epi32(static_cast<int>(p.fmask));
    if constexpr ((F & kATest) != 0) {
        if (keepAlpha) {
            const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
            const __m128i lanes = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(keepAlpha)), bits), bits);
            mask = _mm_or_si128(mask, _mm_and_si128(lanes, topByte));
        }
    }
    alignas(16) u32 out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_andnot_si128(mask, c32), _mm_and_si128(mask, dv)));
    // pass holds lanes below n only.
    const bool zWrite = (F & kZTest) != 0 && writeZ, z24 = d.zbits == 24;
    for (u32 left = pass; left; left &= left - 1) {
        const u32 k = static_cast<u32>(__builtin_ctz(left));
        if (!(noFrame >> k & 1)) std::memcpy(gMem + 4 * fa[k], &out[k], 4);
        if constexpr ((F & kZTest) != 0) {
            if (zWrite && !(noZ >> k & 1)) {
                if constexpr ((F & kZ16) != 0) {
                    u16 h = static_cast<u16>(zs[k]);
                    std::memcpy(gMem + 2 * za[k], &h, 2);
                } else {
                    u32 w = zs[k];
                    if (z24) {
                        std::memcpy(&w, gMem + 4 * za[k], 4);
                        w = (w & 0xFF000000u) | zs[k];
                    }
                    std::memcpy(gMem + 4 * za[k], &w, 4);
                }
            }
        }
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
    s32 y0 = std::max((minY + 15) >> 4, d.scy0), y1 = std::min(maxY >> 4, d.scy1);
    if (x0 > x1 || y0 > y1) return;
    s64 bias0 = topLeft(v1, v2) ? 0 : 1, bias1 = topLeft(v2, v0) ? 0 : 1, bias2 = topLeft(v0, v1) ? 0 : 1;
    s64 step0 = -static_cast<s64>(v2.y - v1.y) * 16, step1 = -static_cast<s64>(v0.y - v2.y) * 16,
        step2 = -static_cast<s64>(v1.y - v0.y) * 16;
    TriSetup ts;
    const Attr* at[3] = {&a0, &a1, &a2};
    for (int k = 0; k < 3; k++) {
        ts.r[k] = _mm_set1_ps(at[k]->r);
        ts.g[k] = _mm_set1_ps(at[k]->g);
        ts.b[k] = _mm_set1_ps(at[k]->b);
        ts.a[k] = _mm_set1_ps(at[k]->a);
        ts.f[k] = _mm_set1_ps(at[k]->f);
        ts.s[k] = _mm_set1_ps(at[k]->s);
        ts.t[k] = _mm_set1_ps(at[k]->t);
        ts.q[k] = _mm_set1_ps(at[k]->q);
    }
    ts.z0 = _mm_set1_pd(a0.z);
    ts.z1 = _mm_set1_pd(a1.z);
    ts.z2 = _mm_set1_pd(a2.z);
    ts.inv = _mm_set1_pd(1.0 / static_cast<double>(area));
    ts.tw16 = _mm_set1_ps(static_cast<f32>(d.tex.w * 16));
    ts.th16 = _mm_set1_ps(static_cast<f32>(d.tex.h * 16));
    ts.smallZ = std::max({v0.z, v1.z, v2.z}) < 0x7FFFFFFFu;
    // Edge values stay integers below 2^53, so doubles step them exactly:
    // lanes k = 0..3 of a quad hold e + k * step.
    const double dstep1 = static_cast<double>(step1), dstep2 = static_cast<double>(step2);
    const __m128d lane01 = _mm_setr_pd(0.0, 1.0), lane23 = _mm_setr_pd(2.0, 3.0);
    const __m128d s1 = _mm_set1_pd(dstep1), s2 = _mm_set1_pd(dstep2);
    const __m128d off1a = _mm_mul_pd(lane01, s1), off1b = _mm_mul_pd(lane23, s1);
    const __m128d off2a = _mm_mul_pd(lane01, s2), off2b = _mm_mul_pd(lane23, s2);
    const __m128d quad1 = _mm_set1_pd(4.0 * dstep1), quad2 = _mm_set1_pd(4.0 * dstep2);
    Line l;
    Quad qd{};
    const bool quads = quadsFit<F>(p);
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
        if (quads) {
            // The next row's frame and Z lines, roughly where this row's span lies,
            // are asked for ahead: the swizzled rows defeat the hardware's guesses.
            Line next;
            setLine<F>(p, next, y + 1);
            for (s32 x = x0 + static_cast<s32>(lo), xe = x0 + static_cast<s32>(hi) + 4; x <= xe; x += 4) {
                _mm_prefetch(reinterpret_cast<const char*>(gMem + 4 * next.frame.addr(static_cast<u32>(x))), _MM_HINT_T0);
                if constexpr ((F & kZTest) != 0)
                    _mm_prefetch(reinterpret_cast<const char*>(gMem + ((F & kZ16) != 0 ? 2 : 4) * next.z.addr(static_cast<u32>(x))),
                                 _MM_HINT_T0);
            }
        }
        const __m128d b1 = _mm_set1_pd(static_cast<double>(e1 + lo * step1));
        const __m128d b2 = _mm_set1_pd(static_cast<double>(e2 + lo * step2));
        __m128d d1a = _mm_add_pd(b1, off1a), d1b = _mm_add_pd(b1, off1b);
        __m128d d2a = _mm_add_pd(b2, off2a), d2b = _mm_add_pd(b2, off2b);
        for (s32 x = x0 + static_cast<s32>(lo), xe = x0 + static_cast<s32>(hi); x <= xe; x += 4) {
            interpolate<F>(ts, d, d1a, d1b, d2a, d2b, qd);
            d1a = _mm_add_pd(d1a, quad1);
            d1b = _mm_add_pd(d1b, quad1);
            d2a = _mm_add_pd(d2a, quad2);
            d2b = _mm_add_pd(d2b, quad2);
            const s32 n = std::min(4, xe - x + 1);
            if (quads) {
                pixels4<F>(p, l, x, n, qd);
                continue;
            }
            for (s32 k = 0; k < n; k++) {
                u32 rgba = qd.rgba[k];
                pixel<F>(p, l, x + k, qd.z[k], rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24,
                         qd.fog[k], qd.u[k], qd.v[k], qd.q[k]);
            }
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
    s32 y0 = std::max((v0.y + 15) >> 4, d.scy0), y1 = std::min(((v1.y + 15) >> 4) - 1, d.scy1);
    if (x0 > x1 || y0 > y1) return;
    s32 r = toByte(a1.r), g = toByte(a1.g), b = toByte(a1.b), a = toByte(a1.a), f = toByte(a1.f);
    u32 z = zOf(a1.z);
    Line l;
    if constexpr ((F & kTex) != 0) {
        if (d.fst) {
            s64 u0 = floorInt(a0.s * 16.0f), u1 = floorInt(a1.s * 16.0f);
            s64 t0 = floorInt(a0.t * 16.0f), t1 = floorInt(a1.t * 16.0f);
            s64 dx = v1.x - v0.x, dy = v1.y - v0.y;
            s64 du = dx ? ((u1 - u0) * 16 * 65536) / dx : 0;
            s64 ustart = u0 * 65536 + (dx ? ((u1 - u0) * 65536 * (x0 * 16 - v0.x)) / dx : 0);
            for (s32 y = y0; y <= y1; y++) {
                if (!rowVisible(d, y) || !p.owns(y)) continue;
                setLine<F>(p, l, y);
                s32 vv = static_cast<s32>((t0 * 65536 + (dy ? ((t1 - t0) * 65536 * (y * 16 - v0.y)) / dy : 0)) >> 16);
                s64 uu = ustart;
                for (s32 x = x0; x <= x1; x++, uu += du)
                    pixel<F>(p, l, x, z, r, g, b, a, f, static_cast<s32>(uu >> 16), vv, a1.q);
            }
            return;
        }
        f32 dsdx = v1.x != v0.x ? (a1.s - a0.s) / static_cast<f32>(v1.x - v0.x) * 16.0f : 0.0f;
        f32 dtdy = v1.y != v0.y ? (a1.t - a0.t) / static_cast<f32>(v1.y - v0.y) * 16.0f : 0.0f;
        f32 q = a1.q == 0.0f ? 1.0f : a1.q;
        f32 tw = static_cast<f32>(d.tex.w), th = static_cast<f32>(d.tex.h);
        for (s32 y = y0; y <= y1; y++) {
            if (!rowVisible(d, y) || !p.owns(y)) continue;
            setLine<F>(p, l, y);
            f32 t = a0.t + dtdy * static_cast<f32>(y * 16 - v0.y) / 16.0f;
            s32 vv = floorInt(t / q * th * 16.0f);
            for (s32 x = x0; x <= x1; x++) {
                s32 uu = floorInt((a0.s + dsdx * static_cast<f32>(x * 16 - v0.x) / 16.0f) / q * tw * 16.0f);
                pixel<F>(p, l, x, z, r, g, b, a, f, uu, vv, a1.q);
            }
        }
    } else {
        for (s32 y = y0; y <= y1; y++) {
            if (!rowVisible(d, y) || !p.owns(y)) continue;
            setLine<F>(p, l, y);
            for (s32 x = x0; x <= x1; x++) pixel<F>(p, l, x, z, r, g, b, a, f, 0, 0, a1.q);
        }
    }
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
    s32 y0 = std::max((v0.y + 15) >> 4, d.scy0), y1 = std::min(((v1.y + 15) >> 4) - 1, d.scy1);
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

using TriangleFn = void (*)(const Prim&, Vertex, Vertex, Vertex);
using SpriteFn = void (*)(const Prim&, Vertex, Vertex);

template <size_t... I>
constexpr auto triangleTable(std::index_sequence<I...>) {
    return std::array<TriangleFn, sizeof...(I)>{triangle<I>...};
}
template <size_t... I>
constexpr auto spriteTable(std::index_sequence<I...>) {
    return std::array<SpriteFn, sizeof...(I)>{sprite<I>...};
}
constexpr auto kTriangles = triangleTable(std::make_index_sequence<kVariants>());
constexpr auto kSprites = spriteTable(std::make_index_sequence<kVariants>());

void drawPrepared(const Prim& p, const Vertex* v) {
    const DrawState& d = *p.d;
    u32 variant = variantOf(d);
    if ((d.prim & 7) == 6) {
        if (!flatSprite(p, v[0], v[1])) kSprites[variant](p, v[0], v[1]);
    } else {
        kTriangles[variant](p, v[0], v[1], v[2]);
    }
}

}  // namespace
