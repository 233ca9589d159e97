// Eight pixels' lanes for the fast kernels: floats, doubles, 32-bit
// integers, and 16-bit colour channels (four a pixel). gs_fast_kernels.inl
// includes this inside each kernel namespace; GS_LANES_256 says whether the
// lanes live in AVX2's 256-bit registers or in pairs of SSE2 ones. Every
// operation is lane by lane and gives the same bits either way.
// No include guard: that is the point.

#if GS_LANES_256

struct F8 { __m256 v; };
struct I8 { __m256i v; };
// Lanes 0-3 and 4-7.
struct D8 { __m256d lo, hi; };
// Colour channels: `a` holds pixels 0, 1, 4, 5 and `b` pixels 2, 3, 6, 7 (as
// the byte unpacks order them), each pixel's R, G, B, A in four 16-bit lanes.
struct P8 { __m256i a, b; };

inline F8 f8(f32 x) { return {_mm256_set1_ps(x)}; }
inline F8 operator+(F8 x, F8 y) { return {_mm256_add_ps(x.v, y.v)}; }
inline F8 operator-(F8 x, F8 y) { return {_mm256_sub_ps(x.v, y.v)}; }
inline F8 operator*(F8 x, F8 y) { return {_mm256_mul_ps(x.v, y.v)}; }
inline F8 operator/(F8 x, F8 y) { return {_mm256_div_ps(x.v, y.v)}; }
inline F8 cmpEq(F8 x, F8 y) { return {_mm256_cmp_ps(x.v, y.v, _CMP_EQ_OQ)}; }
inline F8 cmpLt(F8 x, F8 y) { return {_mm256_cmp_ps(x.v, y.v, _CMP_LT_OQ)}; }
inline F8 cmpGt(F8 x, F8 y) { return {_mm256_cmp_ps(x.v, y.v, _CMP_GT_OQ)}; }
inline F8 operator&(F8 x, F8 y) { return {_mm256_and_ps(x.v, y.v)}; }
inline F8 operator|(F8 x, F8 y) { return {_mm256_or_ps(x.v, y.v)}; }
inline F8 andNot(F8 x, F8 y) { return {_mm256_andnot_ps(x.v, y.v)}; }  // ~x & y
inline I8 truncToInt(F8 x) { return {_mm256_cvttps_epi32(x.v)}; }
inline F8 toFloat(I8 x) { return {_mm256_cvtepi32_ps(x.v)}; }
inline I8 bitsOf(F8 x) { return {_mm256_castps_si256(x.v)}; }
inline void store(f32* out, F8 x) { _mm256_storeu_ps(out, x.v); }

inline D8 d8(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
inline D8 d8(double l0, double l1, double l2, double l3, double l4, double l5, double l6, double l7) {
    return {_mm256_setr_pd(l0, l1, l2, l3), _mm256_setr_pd(l4, l5, l6, l7)};
}
inline D8 operator+(D8 x, D8 y) { return {_mm256_add_pd(x.lo, y.lo), _mm256_add_pd(x.hi, y.hi)}; }
inline D8 operator-(D8 x, D8 y) { return {_mm256_sub_pd(x.lo, y.lo), _mm256_sub_pd(x.hi, y.hi)}; }
inline D8 operator*(D8 x, D8 y) { return {_mm256_mul_pd(x.lo, y.lo), _mm256_mul_pd(x.hi, y.hi)}; }
inline F8 toF8(D8 x) { return {_mm256_set_m128(_mm256_cvtpd_ps(x.hi), _mm256_cvtpd_ps(x.lo))}; }
// Truncation of lanes inside (-1, 2^31).
inline I8 truncToInt(D8 x) { return {_mm256_set_m128i(_mm256_cvttpd_epi32(x.hi), _mm256_cvttpd_epi32(x.lo))}; }
// zOf on every lane: clamped to [0, 2^32 - 1] and truncated.
inline I8 zOf8(D8 x) {
    const __m256d top = _mm256_set1_pd(2147483648.0), zero = _mm256_setzero_pd(), most = _mm256_set1_pd(4294967295.0);
    auto half = [&](__m256d z) {
        z = _mm256_min_pd(_mm256_max_pd(z, zero), most);
        // From 2^31 up the value converts less 2^31 (exact there), the top bit set again after.
        const __m256d big = _mm256_cmp_pd(z, top, _CMP_GE_OQ);
        const __m128i i = _mm256_cvttpd_epi32(_mm256_sub_pd(z, _mm256_and_pd(big, top)));
        const __m128i bigBits = _mm256_cvtpd_epi32(_mm256_and_pd(big, _mm256_set1_pd(-2147483648.0)));
        return _mm_xor_si128(i, bigBits);
    };
    return {_mm256_set_m128i(half(x.hi), half(x.lo))};
}

inline I8 i8(s32 x) { return {_mm256_set1_epi32(x)}; }
inline I8 i8(s32 l0, s32 l1, s32 l2, s32 l3, s32 l4, s32 l5, s32 l6, s32 l7) {
    return {_mm256_setr_epi32(l0, l1, l2, l3, l4, l5, l6, l7)};
}
inline I8 load8(const u32* in) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))}; }
inline void store(u32* out, I8 x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x.v); }
inline void store(s32* out, I8 x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x.v); }
inline I8 operator+(I8 x, I8 y) { return {_mm256_add_epi32(x.v, y.v)}; }
inline I8 operator-(I8 x, I8 y) { return {_mm256_sub_epi32(x.v, y.v)}; }
inline I8 operator&(I8 x, I8 y) { return {_mm256_and_si256(x.v, y.v)}; }
inline I8 operator|(I8 x, I8 y) { return {_mm256_or_si256(x.v, y.v)}; }
inline I8 operator^(I8 x, I8 y) { return {_mm256_xor_si256(x.v, y.v)}; }
inline I8 andNot(I8 x, I8 y) { return {_mm256_andnot_si256(x.v, y.v)}; }  // ~x & y
inline I8 operator>>(I8 x, int n) { return {_mm256_srai_epi32(x.v, n)}; }
inline I8 shrU(I8 x, int n) { return {_mm256_srli_epi32(x.v, n)}; }
inline I8 operator<<(I8 x, int n) { return {_mm256_slli_epi32(x.v, n)}; }
inline I8 shlBy(I8 x, u32 n) { return {_mm256_sll_epi32(x.v, _mm_cvtsi32_si128(static_cast<int>(n)))}; }
inline I8 cmpEq(I8 x, I8 y) { return {_mm256_cmpeq_epi32(x.v, y.v)}; }
inline I8 cmpGt(I8 x, I8 y) { return {_mm256_cmpgt_epi32(x.v, y.v)}; }
inline I8 cmpLt(I8 x, I8 y) { return {_mm256_cmpgt_epi32(y.v, x.v)}; }
// Products of 32-bit lanes whose operands and product fit 16 bits.
inline I8 mulSmall(I8 x, I8 y) { return {_mm256_mullo_epi16(x.v, y.v)}; }
// Lane k's top bit is bit k.
inline u32 maskOf(I8 x) { return static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(x.v))); }
// All ones in the lanes whose bit is set in `bits`.
inline I8 lanesOf(u32 bits) {
    const __m256i b = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return {_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), b), b)};
}
inline I8 select(I8 mask, I8 x, I8 y) { return {_mm256_blendv_epi8(y.v, x.v, mask.v)}; }
inline F8 select(F8 mask, F8 x, F8 y) { return {_mm256_blendv_ps(y.v, x.v, mask.v)}; }

// Lanes `at` of a table of 32-bit words.
inline I8 gather(const u32* table, I8 at) {
    return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), at.v, 4)};
}

inline P8 unpack(I8 rgba) {
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(rgba.v, zero), _mm256_unpackhi_epi8(rgba.v, zero)};
}
// The channels back to bytes, saturated to 0..255.
inline I8 pack(P8 c) { return {_mm256_packus_epi16(c.a, c.b)}; }
inline P8 p8(s16 x) { return {_mm256_set1_epi16(x), _mm256_set1_epi16(x)}; }
// The same four channel values for every pixel.
inline P8 p8(s16 r, s16 g, s16 b, s16 a) {
    const __m256i v = _mm256_setr_epi16(r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a);
    return {v, v};
}
inline P8 add16(P8 x, P8 y) { return {_mm256_add_epi16(x.a, y.a), _mm256_add_epi16(x.b, y.b)}; }
inline P8 sub16(P8 x, P8 y) { return {_mm256_sub_epi16(x.a, y.a), _mm256_sub_epi16(x.b, y.b)}; }
inline P8 mul16(P8 x, P8 y) { return {_mm256_mullo_epi16(x.a, y.a), _mm256_mullo_epi16(x.b, y.b)}; }
inline P8 mulHi16(P8 x, P8 y) { return {_mm256_mulhi_epi16(x.a, y.a), _mm256_mulhi_epi16(x.b, y.b)}; }
inline P8 shr16(P8 x, int n) { return {_mm256_srli_epi16(x.a, n), _mm256_srli_epi16(x.b, n)}; }
inline P8 shl16(P8 x, int n) { return {_mm256_slli_epi16(x.a, n), _mm256_slli_epi16(x.b, n)}; }
inline P8 min16(P8 x, P8 y) { return {_mm256_min_epi16(x.a, y.a), _mm256_min_epi16(x.b, y.b)}; }
inline P8 operator&(P8 x, P8 y) { return {_mm256_and_si256(x.a, y.a), _mm256_and_si256(x.b, y.b)}; }
inline P8 operator|(P8 x, P8 y) { return {_mm256_or_si256(x.a, y.a), _mm256_or_si256(x.b, y.b)}; }
inline P8 cmpEq16(P8 x, P8 y) { return {_mm256_cmpeq_epi16(x.a, y.a), _mm256_cmpeq_epi16(x.b, y.b)}; }
inline P8 select(P8 m, P8 x, P8 y) { return {_mm256_blendv_epi8(y.a, x.a, m.a), _mm256_blendv_epi8(y.b, x.b, m.b)}; }
// Each pixel's alpha in all four of its lanes.
inline __m256i alphaAcross(__m256i v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF); }
inline P8 alphaAcross(P8 x) { return {alphaAcross(x.a), alphaAcross(x.b)}; }
// Each pixel's alpha (0..255 in its 16-bit lane) as a 32-bit lane.
inline I8 alphaOf(P8 x) {
    // Per 128-bit half: pixels (0, 1, 2, 3) of a, then b, as dwords.
    const __m256i a = _mm256_srli_epi64(x.a, 48), b = _mm256_srli_epi64(x.b, 48);
    return {_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)))};
}
// A 32-bit value per pixel (0..65535) spread over its four lanes as 16-bit pairs, one pair per half-pixel:
// lanes (v & 0xFFFF, v >> 16) twice, for madd against channel pairs.
inline P8 pairsOf(I8 v) {
    // Lanes of v are pixels 0-3 | 4-7; a wants pixels 0, 1 | 4, 5, b pixels 2, 3 | 6, 7.
    return {_mm256_unpacklo_epi32(v.v, v.v), _mm256_unpackhi_epi32(v.v, v.v)};
}
// Pairs of 16-bit lanes multiplied and summed into 32-bit lanes (madd), then >> n, packed back to 16 bits (signed saturation).
inline P8 maddShift(P8 c, P8 other, P8 weights, int n) {
    auto one = [&](__m256i x, __m256i o, __m256i w) {
        const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x, o), _mm256_unpacklo_epi64(w, w)), n);
        const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x, o), _mm256_unpackhi_epi64(w, w)), n);
        return _mm256_packs_epi32(lo, hi);
    };
    return {one(c.a, other.a, weights.a), one(c.b, other.b, weights.b)};
}

// The 16 words of a 64-byte column: lanes 0..7 of a pixel row are words
// (0, 1, 4, 5, 8, 9, 12, 13) + 2 for odd rows.
struct Column {
    __m256i w0, w1;
};
inline Column loadColumn(const u32* at) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(at)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(at + 8))};
}
inline I8 rowOf(const Column& c, bool odd) {
    const __m256i pairs = odd ? _mm256_unpackhi_epi64(c.w0, c.w1) : _mm256_unpacklo_epi64(c.w0, c.w1);
    return {_mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0))};
}
// Lanes of `row` written into the column (the other row's words kept) and stored.
inline void storeRow(u32* at, Column c, I8 row, bool odd) {
    const __m256i w = _mm256_permute4x64_epi64(row.v, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i first = _mm256_unpacklo_epi64(w, w), second = _mm256_unpackhi_epi64(w, w);
    if (odd) {
        c.w0 = _mm256_blend_epi32(c.w0, first, 0xCC);
        c.w1 = _mm256_blend_epi32(c.w1, second, 0xCC);
    } else {
        c.w0 = _mm256_blend_epi32(c.w0, first, 0x33);
        c.w1 = _mm256_blend_epi32(c.w1, second, 0x33);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), c.w0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8), c.w1);
}

#else  // pairs of SSE2 registers

struct F8 { __m128 lo, hi; };
struct I8 { __m128i lo, hi; };
// Lanes 0-1, 2-3, 4-5, 6-7.
struct D8 { __m128d q0, q1, q2, q3; };
// Colour channels: pixels 0-1, 2-3, 4-5, 6-7 (each pixel's R, G, B, A in
// four 16-bit lanes); `a` below means (p01, p45) and `b` (p23, p67), as the
// 256-bit form orders them, so code written for one reads for the other.
struct P8 { __m128i p01, p23, p45, p67; };

inline F8 f8(f32 x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
inline F8 operator+(F8 x, F8 y) { return {_mm_add_ps(x.lo, y.lo), _mm_add_ps(x.hi, y.hi)}; }
inline F8 operator-(F8 x, F8 y) { return {_mm_sub_ps(x.lo, y.lo), _mm_sub_ps(x.hi, y.hi)}; }
inline F8 operator*(F8 x, F8 y) { return {_mm_mul_ps(x.lo, y.lo), _mm_mul_ps(x.hi, y.hi)}; }
inline F8 operator/(F8 x, F8 y) { return {_mm_div_ps(x.lo, y.lo), _mm_div_ps(x.hi, y.hi)}; }
inline F8 cmpEq(F8 x, F8 y) { return {_mm_cmpeq_ps(x.lo, y.lo), _mm_cmpeq_ps(x.hi, y.hi)}; }
inline F8 cmpLt(F8 x, F8 y) { return {_mm_cmplt_ps(x.lo, y.lo), _mm_cmplt_ps(x.hi, y.hi)}; }
inline F8 cmpGt(F8 x, F8 y) { return {_mm_cmpgt_ps(x.lo, y.lo), _mm_cmpgt_ps(x.hi, y.hi)}; }
inline F8 operator&(F8 x, F8 y) { return {_mm_and_ps(x.lo, y.lo), _mm_and_ps(x.hi, y.hi)}; }
inline F8 operator|(F8 x, F8 y) { return {_mm_or_ps(x.lo, y.lo), _mm_or_ps(x.hi, y.hi)}; }
inline F8 andNot(F8 x, F8 y) { return {_mm_andnot_ps(x.lo, y.lo), _mm_andnot_ps(x.hi, y.hi)}; }
inline I8 truncToInt(F8 x) { return {_mm_cvttps_epi32(x.lo), _mm_cvttps_epi32(x.hi)}; }
inline F8 toFloat(I8 x) { return {_mm_cvtepi32_ps(x.lo), _mm_cvtepi32_ps(x.hi)}; }
inline I8 bitsOf(F8 x) { return {_mm_castps_si128(x.lo), _mm_castps_si128(x.hi)}; }
inline void store(f32* out, F8 x) {
    _mm_storeu_ps(out, x.lo);
    _mm_storeu_ps(out + 4, x.hi);
}

inline D8 d8(double x) {
    const __m128d v = _mm_set1_pd(x);
    return {v, v, v, v};
}
inline D8 d8(double l0, double l1, double l2, double l3, double l4, double l5, double l6, double l7) {
    return {_mm_setr_pd(l0, l1), _mm_setr_pd(l2, l3), _mm_setr_pd(l4, l5), _mm_setr_pd(l6, l7)};
}
inline D8 operator+(D8 x, D8 y) {
    return {_mm_add_pd(x.q0, y.q0), _mm_add_pd(x.q1, y.q1), _mm_add_pd(x.q2, y.q2), _mm_add_pd(x.q3, y.q3)};
}
inline D8 operator-(D8 x, D8 y) {
    return {_mm_sub_pd(x.q0, y.q0), _mm_sub_pd(x.q1, y.q1), _mm_sub_pd(x.q2, y.q2), _mm_sub_pd(x.q3, y.q3)};
}
inline D8 operator*(D8 x, D8 y) {
    return {_mm_mul_pd(x.q0, y.q0), _mm_mul_pd(x.q1, y.q1), _mm_mul_pd(x.q2, y.q2), _mm_mul_pd(x.q3, y.q3)};
}
inline F8 toF8(D8 x) {
    return {_mm_movelh_ps(_mm_cvtpd_ps(x.q0), _mm_cvtpd_ps(x.q1)), _mm_movelh_ps(_mm_cvtpd_ps(x.q2), _mm_cvtpd_ps(x.q3))};
}
inline I8 truncToInt(D8 x) {
    return {_mm_unpacklo_epi64(_mm_cvttpd_epi32(x.q0), _mm_cvttpd_epi32(x.q1)),
            _mm_unpacklo_epi64(_mm_cvttpd_epi32(x.q2), _mm_cvttpd_epi32(x.q3))};
}
inline I8 zOf8(D8 x) {
    auto two = [](__m128d z) {
        const __m128d top = _mm_set1_pd(2147483648.0);
        z = _mm_min_pd(_mm_max_pd(z, _mm_setzero_pd()), _mm_set1_pd(4294967295.0));
        // From 2^31 up the value converts less 2^31 (exact there), the top bit set again after.
        const __m128d big = _mm_cmpge_pd(z, top);
        const __m128i i = _mm_cvttpd_epi32(_mm_sub_pd(z, _mm_and_pd(big, top)));
        const __m128i bigBits = _mm_shuffle_epi32(_mm_castpd_si128(big), _MM_SHUFFLE(3, 3, 2, 0));
        return _mm_xor_si128(i, _mm_and_si128(bigBits, _mm_set1_epi32(static_cast<int>(0x80000000u))));
    };
    return {_mm_unpacklo_epi64(two(x.q0), two(x.q1)), _mm_unpacklo_epi64(two(x.q2), two(x.q3))};
}

inline I8 i8(s32 x) { return {_mm_set1_epi32(x), _mm_set1_epi32(x)}; }
inline I8 i8(s32 l0, s32 l1, s32 l2, s32 l3, s32 l4, s32 l5, s32 l6, s32 l7) {
    return {_mm_setr_epi32(l0, l1, l2, l3), _mm_setr_epi32(l4, l5, l6, l7)};
}
inline I8 load8(const u32* in) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4))};
}
inline void store(u32* out, I8 x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), x.hi);
}
inline void store(s32* out, I8 x) { store(reinterpret_cast<u32*>(out), x); }
inline I8 operator+(I8 x, I8 y) { return {_mm_add_epi32(x.lo, y.lo), _mm_add_epi32(x.hi, y.hi)}; }
inline I8 operator-(I8 x, I8 y) { return {_mm_sub_epi32(x.lo, y.lo), _mm_sub_epi32(x.hi, y.hi)}; }
inline I8 operator&(I8 x, I8 y) { return {_mm_and_si128(x.lo, y.lo), _mm_and_si128(x.hi, y.hi)}; }
inline I8 operator|(I8 x, I8 y) { return {_mm_or_si128(x.lo, y.lo), _mm_or_si128(x.hi, y.hi)}; }
inline I8 operator^(I8 x, I8 y) { return {_mm_xor_si128(x.lo, y.lo), _mm_xor_si128(x.hi, y.hi)}; }
inline I8 andNot(I8 x, I8 y) { return {_mm_andnot_si128(x.lo, y.lo), _mm_andnot_si128(x.hi, y.hi)}; }
inline I8 operator>>(I8 x, int n) { return {_mm_srai_epi32(x.lo, n), _mm_srai_epi32(x.hi, n)}; }
inline I8 shrU(I8 x, int n) { return {_mm_srli_epi32(x.lo, n), _mm_srli_epi32(x.hi, n)}; }
inline I8 operator<<(I8 x, int n) { return {_mm_slli_epi32(x.lo, n), _mm_slli_epi32(x.hi, n)}; }
inline I8 shlBy(I8 x, u32 n) {
    const __m128i c = _mm_cvtsi32_si128(static_cast<int>(n));
    return {_mm_sll_epi32(x.lo, c), _mm_sll_epi32(x.hi, c)};
}
inline I8 cmpEq(I8 x, I8 y) { return {_mm_cmpeq_epi32(x.lo, y.lo), _mm_cmpeq_epi32(x.hi, y.hi)}; }
inline I8 cmpGt(I8 x, I8 y) { return {_mm_cmpgt_epi32(x.lo, y.lo), _mm_cmpgt_epi32(x.hi, y.hi)}; }
inline I8 cmpLt(I8 x, I8 y) { return {_mm_cmplt_epi32(x.lo, y.lo), _mm_cmplt_epi32(x.hi, y.hi)}; }
inline I8 mulSmall(I8 x, I8 y) { return {_mm_mullo_epi16(x.lo, y.lo), _mm_mullo_epi16(x.hi, y.hi)}; }
inline u32 maskOf(I8 x) {
    return static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(x.lo)) | (_mm_movemask_ps(_mm_castsi128_ps(x.hi)) << 4));
}
inline I8 lanesOf(u32 bits) {
    const __m128i b = _mm_setr_epi32(1, 2, 4, 8), all = _mm_set1_epi32(static_cast<int>(bits));
    return {_mm_cmpeq_epi32(_mm_and_si128(all, b), b), _mm_cmpeq_epi32(_mm_and_si128(_mm_srli_epi32(all, 4), b), b)};
}
inline __m128i select128(__m128i m, __m128i x, __m128i y) { return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y)); }
inline I8 select(I8 mask, I8 x, I8 y) { return {select128(mask.lo, x.lo, y.lo), select128(mask.hi, x.hi, y.hi)}; }
inline F8 select(F8 m, F8 x, F8 y) {
    return {_mm_or_ps(_mm_and_ps(m.lo, x.lo), _mm_andnot_ps(m.lo, y.lo)), _mm_or_ps(_mm_and_ps(m.hi, x.hi), _mm_andnot_ps(m.hi, y.hi))};
}

inline I8 gather(const u32* table, I8 at) {
    alignas(16) s32 k[8];
    store(k, at);
    return i8(static_cast<s32>(table[k[0]]), static_cast<s32>(table[k[1]]), static_cast<s32>(table[k[2]]),
              static_cast<s32>(table[k[3]]), static_cast<s32>(table[k[4]]), static_cast<s32>(table[k[5]]),
              static_cast<s32>(table[k[6]]), static_cast<s32>(table[k[7]]));
}

inline P8 unpack(I8 rgba) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(rgba.lo, zero), _mm_unpackhi_epi8(rgba.lo, zero), _mm_unpacklo_epi8(rgba.hi, zero),
            _mm_unpackhi_epi8(rgba.hi, zero)};
}
inline I8 pack(P8 c) { return {_mm_packus_epi16(c.p01, c.p23), _mm_packus_epi16(c.p45, c.p67)}; }
inline P8 p8(s16 x) {
    const __m128i v = _mm_set1_epi16(x);
    return {v, v, v, v};
}
inline P8 p8(s16 r, s16 g, s16 b, s16 a) {
    const __m128i v = _mm_setr_epi16(r, g, b, a, r, g, b, a);
    return {v, v, v, v};
}
#define GS_P8_EACH(op) {op(x.p01, y.p01), op(x.p23, y.p23), op(x.p45, y.p45), op(x.p67, y.p67)}
inline P8 add16(P8 x, P8 y) { return GS_P8_EACH(_mm_add_epi16); }
inline P8 sub16(P8 x, P8 y) { return GS_P8_EACH(_mm_sub_epi16); }
inline P8 mul16(P8 x, P8 y) { return GS_P8_EACH(_mm_mullo_epi16); }
inline P8 mulHi16(P8 x, P8 y) { return GS_P8_EACH(_mm_mulhi_epi16); }
inline P8 min16(P8 x, P8 y) { return GS_P8_EACH(_mm_min_epi16); }
inline P8 operator&(P8 x, P8 y) { return GS_P8_EACH(_mm_and_si128); }
inline P8 operator|(P8 x, P8 y) { return GS_P8_EACH(_mm_or_si128); }
inline P8 cmpEq16(P8 x, P8 y) { return GS_P8_EACH(_mm_cmpeq_epi16); }
#undef GS_P8_EACH
inline P8 shr16(P8 x, int n) {
    return {_mm_srli_epi16(x.p01, n), _mm_srli_epi16(x.p23, n), _mm_srli_epi16(x.p45, n), _mm_srli_epi16(x.p67, n)};
}
inline P8 shl16(P8 x, int n) {
    return {_mm_slli_epi16(x.p01, n), _mm_slli_epi16(x.p23, n), _mm_slli_epi16(x.p45, n), _mm_slli_epi16(x.p67, n)};
}
inline P8 select(P8 m, P8 x, P8 y) {
    return {select128(m.p01, x.p01, y.p01), select128(m.p23, x.p23, y.p23), select128(m.p45, x.p45, y.p45),
            select128(m.p67, x.p67, y.p67)};
}
inline P8 alphaAcross(P8 x) {
    auto one = [](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); };
    return {one(x.p01), one(x.p23), one(x.p45), one(x.p67)};
}
inline I8 alphaOf(P8 x) {
    auto four = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(a, 48)), _mm_castsi128_ps(_mm_srli_epi64(b, 48)),
                                               _MM_SHUFFLE(2, 0, 2, 0)));
    };
    return {four(x.p01, x.p23), four(x.p45, x.p67)};
}
inline P8 pairsOf(I8 v) {
    return {_mm_unpacklo_epi32(v.lo, v.lo), _mm_unpackhi_epi32(v.lo, v.lo), _mm_unpacklo_epi32(v.hi, v.hi),
            _mm_unpackhi_epi32(v.hi, v.hi)};
}
inline P8 maddShift(P8 c, P8 other, P8 weights, int n) {
    auto one = [&](__m128i x, __m128i o, __m128i w) {
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, o), _mm_unpacklo_epi64(w, w)), n);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, o), _mm_unpackhi_epi64(w, w)), n);
        return _mm_packs_epi32(lo, hi);
    };
    return {one(c.p01, other.p01, weights.p01), one(c.p23, other.p23, weights.p23), one(c.p45, other.p45, weights.p45),
            one(c.p67, other.p67, weights.p67)};
}

struct Column {
    __m128i w0, w1, w2, w3;
};
inline Column loadColumn(const u32* at) {
    const __m128i* q = reinterpret_cast<const __m128i*>(at);
    return {_mm_load_si128(q), _mm_load_si128(q + 1), _mm_load_si128(q + 2), _mm_load_si128(q + 3)};
}
inline I8 rowOf(const Column& c, bool odd) {
    if (odd) return {_mm_unpackhi_epi64(c.w0, c.w1), _mm_unpackhi_epi64(c.w2, c.w3)};
    return {_mm_unpacklo_epi64(c.w0, c.w1), _mm_unpacklo_epi64(c.w2, c.w3)};
}
inline void storeRow(u32* at, Column c, I8 row, bool odd) {
    __m128i* q = reinterpret_cast<__m128i*>(at);
    auto put = [&](__m128i old, __m128i two) {
        // `two` holds the row's pair in its low half.
        return odd ? _mm_unpacklo_epi64(old, two) : _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(old), _mm_castsi128_pd(two)));
    };
    _mm_store_si128(q, put(c.w0, row.lo));
    _mm_store_si128(q + 1, put(c.w1, _mm_unpackhi_epi64(row.lo, row.lo)));
    _mm_store_si128(q + 2, put(c.w2, row.hi));
    _mm_store_si128(q + 3, put(c.w3, _mm_unpackhi_epi64(row.hi, row.hi)));
}

#endif
