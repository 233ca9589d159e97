// The pixel pipeline: texture function, fog, alpha test, destination alpha
// test, depth test, blending, dither, colour clamp and the masked write.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "gs_draw.h"
#include "gs_words.h"

namespace host::gsi {

namespace {

// Selector 7 shares the default branch, so the switch gives a result for any value. A false result
// does not end the pixel by itself: shadePixel then looks at afail.
bool alphaPass(u32 atst, s32 a, s32 ref) {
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

s32 clampByte(s32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The 16-bit form of a 32-bit RGBA mask or colour.
u32 to16(u32 c) {
    // Keeps the top five bits of each colour byte and the top bit of alpha. For example 0x80FF8040
    // has R 0x40, G 0x80, B 0xFF and A 0x80, which become 8, 16, 31 and 1, packed as 0xFE08.
    return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) | ((c >> 31) << 15);
}

}  // namespace

namespace {

// The rectangle of gsLimitDrawing, for draws into the frames it names.
struct DrawLimit {
    bool on = false;
    // Half-open range in the page units of the FRAME register: endPage itself is outside.
    u32 firstPage = 0, endPage = 0;
    // Both corners are inclusive, like the scissor they are merged into.
    s32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
} fLimit;

// Dividing by 32 undoes the scaling setupDrawState gave fbp, so that must be set first. Only the
// page where the frame starts is compared, not the pages it extends over.
void limitScissor(DrawState& d) {
    const u32 page = d.fbp / 32;
    if (!fLimit.on || page < fLimit.firstPage || page >= fLimit.endPage) return;
    d.scx0 = std::max(d.scx0, fLimit.x0);
    d.scx1 = std::min(d.scx1, fLimit.x1);
    d.scy0 = std::max(d.scy0, fLimit.y0);
    d.scy1 = std::min(d.scy1, fLimit.y1);
    if (d.scx0 > d.scx1 || d.scy0 > d.scy1) {
        // Nothing of the rectangle: no pixel, and rows in order for the page range.
        d.scx0 = 1;
        d.scx1 = 0;
        // With scissor rows 0 to 447 and limit rows 500 to 600, scy0 becomes 500 and scy1 447;
        // this raises scy1 to 500. The column range 1 to 0 is what rejects the pixels.
        d.scy1 = d.scy0;
    }
}

}  // namespace

// Decodes the registers into d. Order matters: the formats decide the depths and address tables,
// the scissor must be narrowed before the page ranges are taken from it, and the texture part
// needs those ranges.
void setupDrawState(DrawState& d, u32 prim) {
    State& s = S();
    d.prim = prim;
    d.iip = (prim >> 3) & 1;
    d.tme = (prim >> 4) & 1;
    d.fge = (prim >> 5) & 1;
    d.abe = (prim >> 6) & 1;
    d.fst = (prim >> 8) & 1;
    // The context bit is added to the index of each paired register, so one primitive takes all
    // its paired state from the same context.
    int c = d.ctxt = (prim >> 9) & 1;

    FrameWord frame{s.reg[kGsFrame_1 + c]};
    // The register counts pages while the state holds blocks, 32 to a page: 70 becomes 2240.
    d.fbp = frame.fbp() * 32;
    d.fbw = frame.fbw();
    d.fpsm = frame.psm();
    d.fbmsk = frame.fbmsk();
    switch (d.fpsm) {
    // 8H/4HH/4HL frames draw as PSMCT32 restricted to their bits.
    case kPsmT8H: d.fpsm = kPsmCt32; d.fbmsk |= 0x00FFFFFF; break;
    // Set bits of fbmsk are kept from memory, so only bits 28 to 31 stay writable here, and bits
    // 24 to 27 in the next case.
    case kPsmT4HH: d.fpsm = kPsmCt32; d.fbmsk |= 0x0FFFFFFF; break;
    case kPsmT4HL: d.fpsm = kPsmCt32; d.fbmsk |= 0xF0FFFFFF; break;
    default: break;
    }
    d.fbits = gsBitsPerPixel(d.fpsm);
    // Leaves just 16, 24 and 32, the three depths shadePixel distinguishes.
    if (d.fbits != 16 && d.fbits != 24) d.fbits = 32;
    ZbufWord zbuf{s.reg[kGsZbuf_1 + c]};
    d.zbp = zbuf.zbp() * 32;
    // The register holds only the low part of the format; the 0x30 makes it one of the Z formats.
    d.zpsm = 0x30 | zbuf.psm();
    // A frame in a Z format swaps the Z buffer to the colour layout.
    if ((d.fpsm & 0x30) == 0x30) d.zpsm &= 0x0F;
    d.zmsk = zbuf.zmsk();
    d.zbits = gsBitsPerPixel(d.zpsm);
    // A 24-bit pixel occupies a whole word, so it shares the 32-bit tables.
    d.ftab = d.fbits == 16 ? table16For(d.fpsm) : table32For(d.fpsm);
    d.ztab = d.zbits == 16 ? table16For(d.zpsm) : table32For(d.zpsm);

    TestWord test{s.reg[kGsTest_1 + c]};
    d.ate = test.ate();
    d.atst = test.atst();
    d.aref = test.aref();
    d.afail = test.afail();
    d.date = test.date();
    d.datm = test.datm();
    d.zte = test.zte();
    d.ztst = test.ztst();

    AlphaWord alpha{s.reg[kGsAlpha_1 + c]};
    d.sa = alpha.a();
    d.sb = alpha.b();
    d.sc = alpha.c();
    d.sd = alpha.d();
    d.fix = alpha.fix();
    d.pabe = s.reg[kGsPabe] & 1;
    d.fba = s.reg[kGsFba_1 + c] & 1;
    d.colclamp = s.reg[kGsColclamp] & 1;
    // Folding the depth in here lets shadePixel test a single flag.
    d.dthe = (s.reg[kGsDthe] & 1) && d.fbits == 16;
    u64 dimx = s.reg[kGsDimx];
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // Each entry is a three-bit two's complement number, so 3 stays 3, 4 becomes -4 and 7
            // becomes -1. The entry for y = 1, x = 2 starts at bit 24.
            s32 v = bits(dimx, 16 * y + 4 * x, 3);
            d.dm[y][x] = v >= 4 ? v - 8 : v;
        }
    ScissorWord sc{s.reg[kGsScissor_1 + c]};
    d.scx0 = sc.scax0();
    d.scx1 = sc.scax1();
    d.scy0 = sc.scay0();
    d.scy1 = sc.scay1();
    limitScissor(d);
    d.scanmsk = bits(s.reg[kGsScanmsk], 0, 2);
    u64 fog = s.reg[kGsFogcol];
    d.fogr = bits(fog, 0, 8);
    d.fogg = bits(fog, 8, 8);
    d.fogb = bits(fog, 16, 8);
    // A limit rectangle can bring in negative bounds, which would turn into huge unsigned values
    // without the max.
    u32 sx1 = static_cast<u32>(std::max(d.scx1, 0)), sy0 = static_cast<u32>(std::max(d.scy0, 0)),
        sy1 = static_cast<u32>(std::max(d.scy1, 0));
    d.framePages = pagesOf(d.fpsm, d.fbp, d.fbw, sx1, sy0, sy1);
    // Z memory counts as touched if it is written or if the test reads it. Modes 0 and 1 compare
    // nothing, so with zmsk set they leave the range empty.
    d.zPages = d.zte && (!d.zmsk || d.ztst >= 2) ? pagesOf(d.zpsm, d.zbp, d.fbw, sx1, sy0, sy1) : PageRange{};

    if (d.tme) {
        TexState& t = d.tex;
        Tex0Word tex0{s.reg[kGsTex0_1 + c]};
        t.tbp = tex0.tbp0();
        t.tbw = tex0.tbw();
        t.psm = tex0.psm();
        // Caps the size at 1 << 10, or 1024 texels a side.
        t.tw = std::min(tex0.tw(), 10u);
        t.th = std::min(tex0.th(), 10u);
        t.w = 1 << t.tw;
        t.h = 1 << t.th;
        t.tcc = tex0.tcc();
        t.tfx = tex0.tfx();
        t.cpsm = tex0.cpsm();
        t.csa = tex0.csa();
        ClampWord clamp{s.reg[kGsClamp_1 + c]};
        t.wms = clamp.wms();
        t.wmt = clamp.wmt();
        t.minu = clamp.minu();
        t.maxu = clamp.maxu();
        t.minv = clamp.minv();
        t.maxv = clamp.maxv();
        Tex1Word tex1{s.reg[kGsTex1_1 + c]};
        t.lcm = tex1.lcm();
        t.mmag = tex1.mmag();
        t.mminMode = tex1.mmin();
        // These are the minification modes that filter linearly within a level; the others take
        // the nearest texel.
        t.mmin = t.mminMode == 1 || t.mminMode == 4 || t.mminMode == 5;
        t.mxl = std::min(tex1.mxl(), 6u);
        t.l = tex1.l();
        // K has four fraction bits: a raw 24 is 1.5.
        t.k = static_cast<f32>(tex1.k()) / 16.0f;
        TexaWord texa{s.reg[kGsTexa]};
        t.ta0 = texa.ta0();
        t.aem = texa.aem();
        t.ta1 = texa.ta1();
        u64 mip1 = s.reg[kGsMiptbp1_1 + c], mip2 = s.reg[kGsMiptbp2_1 + c];
        for (u32 n = 0; n < 7; n++) {
            TexLevel& l = t.level[n];
            if (n == 0) {
                l.tbp = t.tbp;
                l.tbw = t.tbw;
            } else {
                // Each register packs three levels of 20 bits, a 14-bit base and a 6-bit width.
                // Level 5 comes from the second register with k = 1, so its base starts at bit 20
                // and its width at bit 34.
                u64 m = n <= 3 ? mip1 : mip2;
                u32 k = (n - 1) % 3;
                l.tbp = bits(m, 20 * k, 14);
                l.tbw = bits(m, 20 * k + 14, 6);
            }
            // Small textures run out of bits before level 6: a width of 8 shifted by 4 is 0, and
            // is held at 1.
            l.w = std::max(t.w >> n, 1);
            l.h = std::max(t.h >> n, 1);
            l.minu = t.minu >> n;
            l.maxu = t.maxu >> n;
            l.minv = t.minv >> n;
            l.maxv = t.maxv >> n;
        }
        // A fixed LOD on level 0: one filter for the whole primitive.
        t.simple = t.lcm && (t.k <= 0 || t.mminMode <= 1);
        // With a fixed LOD the sign of K alone decides between the magnifying and the minifying
        // filter.
        t.simpleLinear = t.k <= 0 ? t.mmag : t.mmin;
        prepareTexture(t);
        // Cleared on each rebuild so that no decoded texture of an earlier state survives when the
        // fast path is off.
        t.decoded = nullptr;
        t.decodeSlot = -1;
        if (gsFastPath()) attachDecoded(t, d.framePages, d.zPages);
    }
}

void markDrawPages(const DrawState& d) {
    // Marking the same pages again changes nothing until someone looks.
    static PageRange lastFrame, lastZ;
    // The statics remember only the latest marking, so alternating between two frames marks each
    // time. The stamp is stored after marking, which takes in any change made by the marking
    // itself.
    static u64 lastStamp = ~u64{0};
    if (d.framePages == lastFrame && d.zPages == lastZ && lastStamp == gWriteStamp) return;
    markPages(d.framePages);
    if (d.zPages.count) markPages(d.zPages);
    lastFrame = d.framePages;
    lastZ = d.zPages;
    lastStamp = gWriteStamp;
}

namespace {
u32 fGeneration = 0;
}

// The number moves with each rebuild in drawState, so an unchanged number means unchanged state.
u32 drawStateGeneration() { return fGeneration; }

// The reference is to one static object that the next rebuild overwrites. Code that changes a
// register or setting used by setupDrawState has to set drawDirty, or the old state is returned
// for the same prim.
const DrawState& drawState(u32 prim) {
    static DrawState d;
    State& s = S();
    if (s.drawDirty || s.drawPrim != prim) {
        fGeneration++;
        setupDrawState(d, prim);
        s.drawDirty = false;
        s.drawPrim = prim;
    }
    return d;
}

// Expects x and y already inside the scissor, colours and fog in 0 to 255, and u, v in sixteenths
// of a texel. Both buffers are written only after the tests, so an early return leaves memory as
// it was.
void shadePixel(const DrawState& d, s32 x, s32 y, u32 z, s32 r, s32 g, s32 b, s32 a, s32 f, s32 u, s32 v, f32 q) {
    if (d.tme) {
        const TexState& t = d.tex;
        u32 tc = sampleTexture(t, u, v, q);
        s32 tr = tc & 0xFF, tg = (tc >> 8) & 0xFF, tb = (tc >> 16) & 0xFF, ta = tc >> 24;
        switch (t.tfx) {
        case 0:
            // 128 stands for one: 200 * 128 >> 7 is 200, while 200 * 255 >> 7 is 398 and clamps to
            // 255.
            r = clampByte((r * tr) >> 7);
            g = clampByte((g * tg) >> 7);
            b = clampByte((b * tb) >> 7);
            if (t.tcc) a = clampByte((a * ta) >> 7);
            break;
        case 1:
            r = tr;
            g = tg;
            b = tb;
            if (t.tcc) a = ta;
            break;
        default: {
            // The vertex alpha is added to the colours, so a must not be replaced until all three
            // are done.
            r = clampByte(((r * tr) >> 7) + a);
            g = clampByte(((g * tg) >> 7) + a);
            b = clampByte(((b * tb) >> 7) + a);
            if (t.tcc) a = t.tfx == 2 ? clampByte(ta + a) : ta;
            break;
        }
        }
    }
    if (d.fge) {
        r = (f * r + (255 - f) * d.fogr) >> 8;
        g = (f * g + (255 - f) * d.fogg) >> 8;
        b = (f * b + (255 - f) * d.fogb) >> 8;
    }

    bool writeFb = true, writeZ = !d.zmsk, keepAlpha = false;
    if (d.ate && !alphaPass(d.atst, a, static_cast<s32>(d.aref))) {
        switch (d.afail) {
        case 0: return;
        case 1: writeZ = false; break;
        case 2: writeFb = false; break;
        default:
            writeZ = false;
            // Only a 32-bit frame can hold back its alpha here; a 16-bit frame still writes its
            // alpha bit.
            keepAlpha = d.fbits == 32;
            break;
        }
    }

    u8* fp;
    u32 dst;
    if (d.fbits == 16) {
        fp = gMem + 2 * halfAddr(d.ftab, d.fbp, d.fbw, static_cast<u32>(x), static_cast<u32>(y));
        u16 h;
        std::memcpy(&h, fp, 2);
        dst = h;
    } else {
        fp = gMem + 4 * wordAddr(d.ftab, d.fbp, d.fbw, static_cast<u32>(x), static_cast<u32>(y));
        std::memcpy(&dst, fp, 4);
    }
    if (d.date) {
        // A 24-bit frame stores no alpha, so the bit is set equal to datm and the test passes.
        bool bit = d.fbits == 32 ? (dst >> 31) & 1 : d.fbits == 16 ? (dst >> 15) & 1 : d.datm;
        if (bit != d.datm) return;
    }
    u32 zs = z;
    u8* zp = nullptr;
    // Skipped when the test passes everything and nothing is stored. If writeZ is still true after
    // this block, zp has been set.
    if (d.zte && !(d.ztst == 1 && !writeZ)) {
        if (d.ztst == 0) return;
        // Clamped rather than cut: 0x1000000 cut to 24 bits would become 0, the far end of the
        // range.
        if (d.zbits == 24 && zs > 0xFFFFFF) zs = 0xFFFFFF;
        if (d.zbits == 16 && zs > 0xFFFF) zs = 0xFFFF;
        u32 stored;
        if (d.zbits == 16) {
            zp = gMem + 2 * halfAddr(d.ztab, d.zbp, d.fbw, static_cast<u32>(x), static_cast<u32>(y));
            u16 h;
            std::memcpy(&h, zp, 2);
            stored = h;
        } else {
            zp = gMem + 4 * wordAddr(d.ztab, d.zbp, d.fbw, static_cast<u32>(x), static_cast<u32>(y));
            std::memcpy(&stored, zp, 4);
            if (d.zbits == 24) stored &= 0xFFFFFF;
        }
        // Larger Z is nearer. Mode 2 lets equal values pass, mode 3 does not.
        if (d.ztst == 2 ? zs < stored : (d.ztst == 3 && zs <= stored)) return;
    } else if (!d.zte) {
        writeZ = false;
    }

    if (writeFb) {
        s32 cr = r, cg = g, cb = b;
        // With pabe set, only pixels whose alpha has its top bit set are blended.
        if (d.abe && !(d.pabe && !(a & 0x80))) {
            s32 dr, dg, db, da;
            if (d.fbits == 16) {
                dr = (dst & 0x1F) << 3;
                dg = ((dst >> 5) & 0x1F) << 3;
                db = ((dst >> 10) & 0x1F) << 3;
                da = (dst & 0x8000) ? 0x80 : 0;
            } else {
                dr = dst & 0xFF;
                dg = (dst >> 8) & 0xFF;
                db = (dst >> 16) & 0xFF;
                // Without stored alpha the destination counts as 0x80, which is one in the blend.
                da = d.fbits == 24 ? 0x80 : static_cast<s32>(dst >> 24);
            }
            s32 cc = d.sc == 0 ? a : d.sc == 1 ? da : static_cast<s32>(d.fix);
            auto pick = [](u32 sel, s32 s, s32 dd) { return sel == 0 ? s : sel == 1 ? dd : 0; };
            // Computes (A - B) * C / 128 + D. With source 200, destination 100, alpha 64 and the
            // usual source-over selectors, 100 * 64 >> 7 is 50, plus 100 gives 150. The result may
            // leave 0 to 255 until the clamp below.
            cr = (((pick(d.sa, r, dr) - pick(d.sb, r, dr)) * cc) >> 7) + pick(d.sd, r, dr);
            cg = (((pick(d.sa, g, dg) - pick(d.sb, g, dg)) * cc) >> 7) + pick(d.sd, g, dg);
            cb = (((pick(d.sa, b, db) - pick(d.sb, b, db)) * cc) >> 7) + pick(d.sd, b, db);
        }
        if (d.dthe) {
            s32 dm = d.dm[y & 3][x & 3];
            cr += dm;
            cg += dm;
            cb += dm;
        }
        if (d.colclamp) {
            cr = clampByte(cr);
            cg = clampByte(cg);
            cb = clampByte(cb);
        } else {
            // Without clamping the value wraps: 260 becomes 4.
            cr &= 0xFF;
            cg &= 0xFF;
            cb &= 0xFF;
        }
        u32 oa = static_cast<u32>(a) | (d.fba ? 0x80 : 0);
        u32 c32 = static_cast<u32>(cr) | (static_cast<u32>(cg) << 8) | (static_cast<u32>(cb) << 16) | (oa << 24);
        u32 mask = d.fbmsk | (keepAlpha ? 0xFF000000u : 0);
        if (d.fbits == 16) {
            // The mask goes through the same packing as the colour, so only its top five bits per
            // colour byte and its top alpha bit count.
            u32 m = to16(mask), n = to16(c32);
            u16 h = static_cast<u16>((n & ~m) | (dst & m));
            std::memcpy(fp, &h, 2);
        } else {
            if (d.fbits == 24) mask |= 0xFF000000u;
            u32 w = (c32 & ~mask) | (dst & mask);
            std::memcpy(fp, &w, 4);
        }
    }
    if (writeZ) {
        if (d.zbits == 16) {
            u16 h = static_cast<u16>(zs);
            std::memcpy(zp, &h, 2);
        } else {
            u32 w = zs;
            if (d.zbits == 24) {
                // The word is read again because stored lost its top byte above, and that byte
                // must survive the write.
                std::memcpy(&w, zp, 4);
                w = (w & 0xFF000000u) | zs;
            }
            std::memcpy(zp, &w, 4);
        }
    }
}

}  // namespace host::gsi

namespace host {
void gsLimitDrawing(u32 firstPage, u32 endPage, s32 x0, s32 y0, s32 x1, s32 y1) {
    // Waiting draws are completed before the limit changes, and the cached state is marked dirty
    // because its scissor includes the old limit.
    gsi::finishDraws();
    gsi::fLimit = {true, firstPage, endPage, x0, y0, x1, y1};
    gsi::S().drawDirty = true;
}
// Fills rect even when no limit is on; it is then all zeros, so the return value decides whether
// it means anything.
bool gsDrawingLimit(s32 rect[4]) {
    rect[0] = gsi::fLimit.x0;
    rect[1] = gsi::fLimit.y0;
    rect[2] = gsi::fLimit.x1;
    rect[3] = gsi::fLimit.y1;
    return gsi::fLimit.on;
}
void gsDrawWhole() {
    gsi::finishDraws();
    gsi::fLimit = {};
    gsi::S().drawDirty = true;
}
}  // namespace host
