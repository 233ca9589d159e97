// Texture sampling, CLUT loads and TEXA expansion.
#include <cmath>
#include "gs_draw.h"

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

u32 fetchTexel(const TexState& t, s32 u, s32 v) {
    u32 x = static_cast<u32>(wrap(u, t.wms, t.w, t.minu, t.maxu));
    u32 y = static_cast<u32>(wrap(v, t.wmt, t.h, t.minv, t.maxv));
    u32 raw = gsReadPixel(t.psm, t.tbp, t.tbw, x, y);
    switch (t.psm) {
    case kPsmCt32: case kPsmZ32:
        return raw;
    case kPsmCt24: case kPsmZ24:
        return raw | (((t.aem && !raw) ? 0 : t.ta0) << 24);
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S:
        return expand16(raw, t);
    default:
        return clutEntry(t, raw);
    }
}

u32 sampleTexture(const TexState& t, f32 u, f32 v, bool linear) {
    if (!linear) return fetchTexel(t, static_cast<s32>(std::floor(u)), static_cast<s32>(std::floor(v)));
    // Texel centres sit at +0.5; the weights keep 4 fraction bits.
    s32 iu = static_cast<s32>(std::floor((u - 0.5f) * 16.0f));
    s32 iv = static_cast<s32>(std::floor((v - 0.5f) * 16.0f));
    s32 u0 = iu >> 4, v0 = iv >> 4;
    u32 fu = iu & 15, fv = iv & 15;
    u32 c00 = fetchTexel(t, u0, v0), c10 = fetchTexel(t, u0 + 1, v0);
    u32 c01 = fetchTexel(t, u0, v0 + 1), c11 = fetchTexel(t, u0 + 1, v0 + 1);
    u32 w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv), w01 = (16 - fu) * fv, w11 = fu * fv;
    u32 out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        u32 c = (((c00 >> sh) & 0xFF) * w00 + ((c10 >> sh) & 0xFF) * w10 + ((c01 >> sh) & 0xFF) * w01 +
                 ((c11 >> sh) & 0xFF) * w11) >> 8;
        out |= c << sh;
    }
    return out;
}

void clutCheck(u64 tex0) {
    State& s = S();
    u32 psm = bits(tex0, 20, 6);
    if (!indexed(psm)) return;
    u32 cbp = bits(tex0, 37, 14), cpsm = bits(tex0, 51, 4), csm = bits(tex0, 55, 1);
    u32 csa = bits(tex0, 56, 5), cld = bits(tex0, 61, 3);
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
    u32 texclutV = static_cast<u32>(s.reg[kGsTexclut]);
    u32 cbw = bits(texclutV, 0, 6), cou = bits(texclutV, 6, 6), cov = bits(texclutV, 12, 10);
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
