// Texture sampling, CLUT loads and TEXA expansion.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "gs_draw.h"
#include "gs_words.h"

namespace host::gsi {

namespace {

bool indexed(u32 psm) { return (psm & 7) >= 3; }

u32 expand16(u32 c, const TexState& t) {
    u32 r = (c & 0x1F) << 3, g = ((c >> 5) & 0x1F) << 3, b = ((c >> 10) & 0x1F) << 3;
    u32 a;
    if (c & 0x8000)
        a = t.ta1;
    else
        a = (t.aem && !(c & 0x7FFF)) ? 0 : t.ta0;
    return r | (g << 8) | (b << 16) | (a << 24);
}

s32 wrap(s32 c, u32 mode, s32 size, u32 mn, u32 mx) {
    switch (mode) {
    case 0: return c & (size - 1);
    case 1: return c < 0 ? 0 : (c >= size ? size - 1 : c);
    case 2: return c < static_cast<s32>(mn) ? static_cast<s32>(mn) : (c > static_cast<s32>(mx) ? static_cast<s32>(mx) : c);
    default: return static_cast<s32>((static_cast<u32>(c) & mn) | mx);
    }
}

u32 clutEntry(const TexState& t, u32 n) {
    const u16* h = S().clut;
    bool four = gsBitsPerPixel(t.psm) == 4;
    if (t.cpsm == kPsmCt32) {
        u32 i = four ? (t.csa & 15) * 16 + n : (n + t.csa * 16) & 0xFF;
        return h[i] | (static_cast<u32>(h[256 + i]) << 16);
    }
    u32 i = (t.csa * 16 + n) & 511;
    return expand16(h[i], t);
}

}  // namespace

enum eKind { kKind32, kKind24, kKind16, kKindT8, kKindT4, kKindT8H, kKindT4HL, kKindT4HH };

void prepareTexture(TexState& t) {
    switch (t.psm) {
    case kPsmCt24: case kPsmZ24: t.kind = kKind24; break;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: t.kind = kKind16; break;
    case kPsmT8: t.kind = kKindT8; break;
    case kPsmT4: t.kind = kKindT4; break;
    case kPsmT8H: t.kind = kKindT8H; break;
    case kPsmT4HL: t.kind = kKindT4HL; break;
    case kPsmT4HH: t.kind = kKindT4HH; break;
    default: t.kind = kKind32; break;
    }
    t.tab = t.kind == kKind16 ? table16For(t.psm) : table32For(t.psm);
    if (indexed(t.psm)) {
        u32 n = gsBitsPerPixel(t.psm) == 4 ? 16 : 256;
        for (u32 i = 0; i < n; i++) t.palette[i] = clutEntry(t, i);
    }
}

namespace {

template <int kKind>
inline u32 fetchAt(const TexState& t, const TexLevel& l, u32 x, u32 y) {
    u32 w;
    switch (kKind) {
    case kKind32:
        std::memcpy(&w, gMem + 4 * wordAddr(t.tab, l.tbp, l.tbw, x, y), 4);
        return w;
    case kKind24:
        std::memcpy(&w, gMem + 4 * wordAddr(t.tab, l.tbp, l.tbw, x, y), 4);
        w &= 0xFFFFFF;
        return w | (((t.aem && !w) ? 0 : t.ta0) << 24);
    case kKind16: {
        u16 h;
        std::memcpy(&h, gMem + 2 * halfAddr(t.tab, l.tbp, l.tbw, x, y), 2);
        return expand16(h, t);
    }
    case kKindT8:
        return t.palette[gMem[byteAddr8(l.tbp, l.tbw, x, y)]];
    case kKindT4: {
        u32 n = nibbleAddr4(l.tbp, l.tbw, x, y);
        return t.palette[(gMem[n >> 1] >> ((n & 1) * 4)) & 15];
    }
    default:
        std::memcpy(&w, gMem + 4 * wordAddr(t.tab, l.tbp, l.tbw, x, y), 4);
        return t.palette[kKind == kKindT8H ? w >> 24 : kKind == kKindT4HL ? (w >> 24) & 15 : w >> 28];
    }
}

inline u32 wrapU(const TexState& t, const TexLevel& l, s32 u) {
    return static_cast<u32>(t.wms == 0 ? u & (l.w - 1) : wrap(u, t.wms, l.w, l.minu, l.maxu));
}
inline u32 wrapV(const TexState& t, const TexLevel& l, s32 v) {
    return static_cast<u32>(t.wmt == 0 ? v & (l.h - 1) : wrap(v, t.wmt, l.h, l.minv, l.maxv));
}

template <int kKind>
u32 sample(const TexState& t, const TexLevel& l, s32 u16, s32 v16, bool linear) {
    if (!linear) return fetchAt<kKind>(t, l, wrapU(t, l, u16 >> 4), wrapV(t, l, v16 >> 4));
    // Texel centres sit at +0.5; the weights keep 4 fraction bits.
    s32 iu = u16 - 8, iv = v16 - 8;
    s32 u0 = iu >> 4, v0 = iv >> 4;
    u32 fu = iu & 15, fv = iv & 15;
    u32 xa = wrapU(t, l, u0), xb = wrapU(t, l, u0 + 1), ya = wrapV(t, l, v0), yb = wrapV(t, l, v0 + 1);
    u32 c00 = fetchAt<kKind>(t, l, xa, ya), c10 = fetchAt<kKind>(t, l, xb, ya);
    u32 c01 = fetchAt<kKind>(t, l, xa, yb), c11 = fetchAt<kKind>(t, l, xb, yb);
    u32 w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
    // Two channels per multiply: the weights sum to 256, so no lane overflows.
    constexpr u32 m = 0x00FF00FF;
    u32 rb = ((c00 & m) * w00 + (c10 & m) * w10 + (c01 & m) * w01 + (c11 & m) * w11) >> 8;
    u32 ga = ((c00 >> 8) & m) * w00 + ((c10 >> 8) & m) * w10 + ((c01 >> 8) & m) * w01 + ((c11 >> 8) & m) * w11;
    return (rb & m) | (ga & ~m);
}

u32 sampleLevel(const TexState& t, u32 n, s32 u16, s32 v16, bool linear) {
    const TexLevel& l = t.level[n];
    // Level n halves the coordinates n times.
    u16 >>= n;
    v16 >>= n;
    switch (t.kind) {
    case kKind32: return sample<kKind32>(t, l, u16, v16, linear);
    case kKind24: return sample<kKind24>(t, l, u16, v16, linear);
    case kKind16: return sample<kKind16>(t, l, u16, v16, linear);
    case kKindT8: return sample<kKindT8>(t, l, u16, v16, linear);
    case kKindT4: return sample<kKindT4>(t, l, u16, v16, linear);
    case kKindT8H: return sample<kKindT8H>(t, l, u16, v16, linear);
    case kKindT4HL: return sample<kKindT4HL>(t, l, u16, v16, linear);
    default: return sample<kKindT4HH>(t, l, u16, v16, linear);
    }
}

}  // namespace

u32 fetchTexel(const TexState& t, s32 u, s32 v) { return sampleLevel(t, 0, u * 16, v * 16, false); }

u32 sampleTexture(const TexState& t, s32 u16, s32 v16, f32 q) {
    if (t.simple) return sampleLevel(t, 0, u16, v16, t.simpleLinear);
    f32 lod = t.k;
    if (!t.lcm) {
        f32 aq = std::fabs(q);
        lod += (aq > 0 ? -std::log2(aq) : 0.0f) * static_cast<f32>(1 << t.l);
    }
    if (lod <= 0) return sampleLevel(t, 0, u16, v16, t.mmag);
    if (t.mminMode <= 1 || t.mminMode > 5) return sampleLevel(t, 0, u16, v16, t.mmin);
    f32 top = static_cast<f32>(t.mxl);
    if (lod > top) lod = top;
    if (t.mminMode == 2 || t.mminMode == 4) {
        // *_MIPMAP_NEAREST: the nearest level.
        u32 n = static_cast<u32>(lod + 0.5f);
        return sampleLevel(t, std::min(n, t.mxl), u16, v16, t.mmin);
    }
    // *_MIPMAP_LINEAR: the two levels around the LOD, mixed by its fraction (1/16 steps).
    u32 n = static_cast<u32>(lod);
    if (n >= t.mxl) return sampleLevel(t, t.mxl, u16, v16, t.mmin);
    u32 f = static_cast<u32>((lod - static_cast<f32>(n)) * 16.0f);
    u32 c0 = sampleLevel(t, n, u16, v16, t.mmin), c1 = sampleLevel(t, n + 1, u16, v16, t.mmin);
    constexpr u32 m = 0x00FF00FF;
    u32 rb = (((c0 & m) * (16 - f) + (c1 & m) * f) >> 4) & m;
    u32 ga = ((((c0 >> 8) & m) * (16 - f) + ((c1 >> 8) & m) * f) << 4) & ~m;
    return rb | ga;
}

namespace {

// Level 0 with one fixed filter: format and filter known at compile time.
template <int kKind, bool kLinear>
u32 sampleFixed(const TexState& t, s32 u16, s32 v16, f32) {
    return sample<kKind>(t, t.level[0], u16, v16, kLinear);
}

template <bool kLinear>
Sampler fixedFor(u32 kind) {
    switch (kind) {
    case kKind32: return sampleFixed<kKind32, kLinear>;
    case kKind24: return sampleFixed<kKind24, kLinear>;
    case kKind16: return sampleFixed<kKind16, kLinear>;
    case kKindT8: return sampleFixed<kKindT8, kLinear>;
    case kKindT4: return sampleFixed<kKindT4, kLinear>;
    case kKindT8H: return sampleFixed<kKindT8H, kLinear>;
    case kKindT4HL: return sampleFixed<kKindT4HL, kLinear>;
    default: return sampleFixed<kKindT4HH, kLinear>;
    }
}

}  // namespace

int levelZeroFilter(const TexState& t) {
    if (t.simple) return t.simpleLinear ? 2 : 1;
    // Without mip levels every LOD samples level 0, with the magnification
    // filter or the minification one: when they agree the LOD cannot matter.
    bool noLevels = t.mxl == 0 || t.mminMode <= 1 || t.mminMode > 5;
    if (noLevels && t.mmag == t.mmin) return t.mmag ? 2 : 1;
    return 0;
}

namespace {

// wrapU/wrapV with the mode known at compile time.
template <u32 kMode>
inline u32 wrapFixed(s32 c, s32 size, u32 mn, u32 mx) {
    if constexpr (kMode == 0) return static_cast<u32>(c & (size - 1));
    else return static_cast<u32>(wrap(c, kMode, size, mn, mx));
}

// `sample` on the decoded level 0: one load a texel, no address tables.
template <bool kLinear, u32 kWu, u32 kWv>
u32 sampleDecoded(const TexState& t, s32 u16, s32 v16, f32) {
    const TexLevel& l = t.level[0];
    const u32* tex = t.decoded;
    const u32 shift = t.tw;
    if constexpr (!kLinear) {
        u32 x = wrapFixed<kWu>(u16 >> 4, l.w, l.minu, l.maxu), y = wrapFixed<kWv>(v16 >> 4, l.h, l.minv, l.maxv);
        return tex[(y << shift) + x];
    } else {
        s32 iu = u16 - 8, iv = v16 - 8;
        s32 u0 = iu >> 4, v0 = iv >> 4;
        u32 fu = iu & 15, fv = iv & 15;
        u32 xa = wrapFixed<kWu>(u0, l.w, l.minu, l.maxu), xb = wrapFixed<kWu>(u0 + 1, l.w, l.minu, l.maxu);
        const u32* ra = tex + (wrapFixed<kWv>(v0, l.h, l.minv, l.maxv) << shift);
        const u32* rb2 = tex + (wrapFixed<kWv>(v0 + 1, l.h, l.minv, l.maxv) << shift);
        // Red and blue, green and alpha: two channels a word in 16-bit fields.
        // Each weighted sum stays below 65536 (the weights sum to 256), so no
        // field carries into the next and (sum >> 8) is `sample`'s exactly.
        const u32 wa = (16 - fu) * (16 - fv), wb = fu * (16 - fv), wc = (16 - fu) * fv, wd = fu * fv;
        const u32 c0 = ra[xa], c1 = ra[xb], c2 = rb2[xa], c3 = rb2[xb];
        constexpr u32 m = 0x00FF00FF;
        u32 rb = (c0 & m) * wa + (c1 & m) * wb + (c2 & m) * wc + (c3 & m) * wd;
        u32 ga = ((c0 >> 8) & m) * wa + ((c1 >> 8) & m) * wb + ((c2 >> 8) & m) * wc + ((c3 >> 8) & m) * wd;
        return ((rb >> 8) & m) | (ga & ~m);
    }
}

template <bool kLinear, u32 kWu>
Sampler decodedForV(u32 wmt) {
    switch (wmt) {
    case 0: return sampleDecoded<kLinear, kWu, 0>;
    case 1: return sampleDecoded<kLinear, kWu, 1>;
    case 2: return sampleDecoded<kLinear, kWu, 2>;
    default: return sampleDecoded<kLinear, kWu, 3>;
    }
}

template <bool kLinear>
Sampler decodedFor(u32 wms, u32 wmt) {
    switch (wms) {
    case 0: return decodedForV<kLinear, 0>(wmt);
    case 1: return decodedForV<kLinear, 1>(wmt);
    case 2: return decodedForV<kLinear, 2>(wmt);
    default: return decodedForV<kLinear, 3>(wmt);
    }
}

// ---- the decoded-texture cache ---------------------------------------------

template <int kKind>
void decodeLevel0(const TexState& t, u32* out) {
    const TexLevel& l = t.level[0];
    for (s32 y = 0; y < l.h; y++)
        for (s32 x = 0; x < l.w; x++) *out++ = fetchAt<kKind>(t, l, static_cast<u32>(x), static_cast<u32>(y));
}

void decode(const TexState& t, u32* out) {
    switch (t.kind) {
    case kKind32: decodeLevel0<kKind32>(t, out); break;
    case kKind24: decodeLevel0<kKind24>(t, out); break;
    case kKind16: decodeLevel0<kKind16>(t, out); break;
    case kKindT8: decodeLevel0<kKindT8>(t, out); break;
    case kKindT4: decodeLevel0<kKindT4>(t, out); break;
    case kKindT8H: decodeLevel0<kKindT8H>(t, out); break;
    case kKindT4HL: decodeLevel0<kKindT4HL>(t, out); break;
    default: decodeLevel0<kKindT4HH>(t, out); break;
    }
}

// What a decoded texture depends on besides its memory pages.
struct DecodeKey {
    u32 psm = 0, tbp = 0, tbw = 0, tw = 0, th = 0, ta0 = 0, ta1 = 0;
    bool aem = false;
    u32 entries = 0;  // palette entries used (indexed formats)
    u32 palette[256] = {};
    bool operator==(const DecodeKey& o) const {
        return psm == o.psm && tbp == o.tbp && tbw == o.tbw && tw == o.tw && th == o.th && ta0 == o.ta0 &&
               ta1 == o.ta1 && aem == o.aem && entries == o.entries &&
               std::memcmp(palette, o.palette, entries * sizeof(u32)) == 0;
    }
};

struct DecodeEntry {
    bool used = false;
    u32 serial = 0;  // changes whenever the slot is given to another texture
    u64 lastLook = 0;
    DecodeKey key;
    PageRange pages;
    u64 stamp = 0;  // memory as of this write stamp
    u64 work = 0;   // pixels drawn from it since then
    const u32* texels = nullptr;
};

// A texture is decoded once the pixels drawn from it, bilinear ones counting
// four texel reads each, outweigh its texels: a render target read for one
// small sprite is never decoded. The cache lives in fixed storage mapped once
// for the whole run (no heap, and outside the program image, whose static
// data must stay below the highest address a DMA tag reaches): decoded texels
// are laid one after another in an arena, and when it is full every entry
// goes and the arena starts again.
constexpr u32 kDecodeEntries = 32;
constexpr s32 kDecodeMaxTexels = 512 * 512;
constexpr u32 kArenaTexels = 2u << 20;  // 8 MB

struct DecodeCache {
    DecodeEntry slots[kDecodeEntries];
    u32 arenaUsed = 0;
    u64 looks = 0;
    u32 serials = 0;
    alignas(16) u32 arena[kArenaTexels];
};

DecodeCache& decodeCache() {
    static DecodeCache* const cache = [] {
        void* at = ::mmap(nullptr, sizeof(DecodeCache), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            std::fprintf(stderr, "GS: no memory for the texture decode cache (%u bytes)\n",
                         static_cast<unsigned>(sizeof(DecodeCache)));
            std::abort();
        }
        // Large pages where the system has them (a hint): texels are read all over.
        ::madvise(at, sizeof(DecodeCache), MADV_HUGEPAGE);
        return new (at) DecodeCache;
    }();
    return *cache;
}

// Level 0's coordinates after wrapping stay inside [0, size).
bool wrapsInside(u32 mode, s32 size, u32 mn, u32 mx) {
    if (mode == 2) return static_cast<s32>(std::max(mn, mx)) < size;
    if (mode == 3) return static_cast<s32>(mn | mx) < size;
    return true;
}

}  // namespace

void attachDecoded(TexState& t, PageRange frame, PageRange z) {
    if (!levelZeroFilter(t) || t.w * t.h > kDecodeMaxTexels) return;
    if (!wrapsInside(t.wms, t.w, t.minu, t.maxu) || !wrapsInside(t.wmt, t.h, t.minv, t.maxv)) return;
    // The primitives of this state must not write what they read.
    PageRange pages = pagesOf(t.psm, t.tbp, t.tbw, static_cast<u32>(t.w - 1), 0, static_cast<u32>(t.h - 1));
    if (overlaps(pages, frame) || overlaps(pages, z)) return;
    static DecodeKey key;
    key = DecodeKey{t.psm, t.tbp, t.tbw, t.tw, t.th, 0, 0, false, 0, {}};
    if (t.kind == kKind24 || t.kind == kKind16) {
        key.ta0 = t.ta0;
        key.ta1 = t.ta1;
        key.aem = t.aem;
    } else if (t.kind != kKind32) {
        key.entries = gsBitsPerPixel(t.psm) == 4 ? 16 : 256;
        std::memcpy(key.palette, t.palette, key.entries * sizeof(u32));
    }
    // A look: the next draw's page marks must come after it.
    ++gWriteStamp;
    DecodeCache& c = decodeCache();
    DecodeEntry* e = nullptr;
    DecodeEntry* oldest = &c.slots[0];
    for (DecodeEntry& s : c.slots) {
        if (s.used && s.key == key) {
            e = &s;
            break;
        }
        if (!s.used || (oldest->used && s.lastLook < oldest->lastLook)) oldest = &s;
    }
    if (!e) {
        e = oldest;
        *e = DecodeEntry{};
        e->used = true;
        e->serial = ++c.serials;
        e->key = key;
        e->pages = pages;
        e->stamp = gWriteStamp;
    }
    e->lastLook = ++c.looks;
    if (!pagesUnchanged(e->pages, e->stamp)) {
        e->stamp = gWriteStamp;
        e->work = 0;
        e->texels = nullptr;
    }
    t.decodeSlot = static_cast<s32>(e - c.slots);
    t.decodeSerial = e->serial;
    t.decoded = e->texels;
}

void noteTextureWork(const TexState& t, u32 pixels) {
    DecodeCache& c = decodeCache();
    DecodeEntry& e = c.slots[t.decodeSlot];
    if (e.serial != t.decodeSerial) return;
    e.work += levelZeroFilter(t) == 2 ? 4 * u64{pixels} : pixels;
    const u32 texels = static_cast<u32>(t.w) * static_cast<u32>(t.h);
    if (e.work < texels) return;
    // Since the look-up only this state's primitives drew, and not into the texture.
    if (!e.texels) {
        if (c.arenaUsed + texels > kArenaTexels) {
            // Queued drawing may still read the arena.
            finishDraws();
            for (DecodeEntry& s : c.slots) s.texels = nullptr;
            c.arenaUsed = 0;
        }
        u32* out = c.arena + c.arenaUsed;
        c.arenaUsed += (texels + 3) & ~3u;
        decode(t, out);
        e.texels = out;
    }
    t.decoded = e.texels;
}

Sampler samplerFor(const TexState& t) {
    int filter = levelZeroFilter(t);
    if (t.decoded) return filter == 2 ? decodedFor<true>(t.wms, t.wmt) : decodedFor<false>(t.wms, t.wmt);
    if (filter) return filter == 2 ? fixedFor<true>(t.kind) : fixedFor<false>(t.kind);
    return sampleTexture;
}

void clutCheck(u64 tex0) {
    State& s = S();
    Tex0Word w{tex0};
    u32 psm = w.psm();
    if (!indexed(psm)) return;
    u32 cbp = w.cbp(), cpsm = w.cpsm(), csm = w.csm(), csa = w.csa(), cld = w.cld();
    switch (cld) {
    case 1: break;
    case 2: s.cbp[0] = cbp; break;
    case 3: s.cbp[1] = cbp; break;
    case 4:
        if (s.cbp[0] == cbp) return;
        s.cbp[0] = cbp;
        break;
    case 5:
        if (s.cbp[1] == cbp) return;
        s.cbp[1] = cbp;
        break;
    default: return;
    }
    u32 entries = gsBitsPerPixel(psm) == 4 ? 16 : 256;
    TexclutWord texclut{s.reg[kGsTexclut]};
    u32 cbw = texclut.cbw(), cou = texclut.cou(), cov = texclut.cov();
    bool c32 = cpsm == 0;
    u32 srcPsm = c32 ? kPsmCt32 : cpsm;
    for (u32 i = 0; i < entries; i++) {
        u32 x, y, bw;
        if (csm == 0) {
            bw = 1;
            if (entries == 256) {
                x = (i & 7) | ((i & 0x10) >> 1);
                y = ((i >> 5) << 1) | ((i >> 3) & 1);
            } else {
                x = i & 7;
                y = i >> 3;
            }
        } else {
            bw = cbw;
            x = cou * 16 + i;
            y = cov;
        }
        u32 e = gsReadPixel(srcPsm, cbp, bw, x, y);
        if (c32) {
            u32 o = (entries == 256 ? 0 : (csa & 15) * 16) + i;
            s.clut[o & 255] = static_cast<u16>(e);
            s.clut[256 + (o & 255)] = static_cast<u16>(e >> 16);
        } else {
            s.clut[(csa * 16 + i) & 511] = static_cast<u16>(e);
        }
    }
}

}  // namespace host::gsi
