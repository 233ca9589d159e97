// GS general registers, the vertex queue and the GIF packet parser.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "gs_state.h"

namespace host {
namespace gsi {

namespace {
// Turns GIF packets into GS register writes, queued vertices and image data. gsGifInput keeps a
// parser state for each path, so a packet may be split over several calls; it reads a tag, then
// passes register values to gsWriteRegister and image quadwords to hwregs. gsWriteRegister stores
// values in the shared State and runs their side effects. A position write goes to kick, which
// joins it with the colour, texture and fog registers written before it and calls drawPrimitive
// once enough vertices wait. Hence attributes must arrive before the position that uses them.
State fState;

// GIF tag fields.
struct GifTag {
    u128 q;
    u32 nloop() const { return bits(q.lo, 0, 15); }
    bool eop() const { return (q.lo >> 15) & 1; }
    bool pre() const { return (q.lo >> 46) & 1; }
    u32 prim() const { return bits(q.lo, 47, 11); }
    u32 flg() const { return bits(q.lo, 58, 2); }
    // The four-bit field cannot hold 16, so 0 stands for it; 16 descriptors of 4 bits fill q.hi
    // exactly.
    u32 nreg() const { u32 n = bits(q.lo, 60, 4); return n ? n : 16; }
};
enum { kFlgPacked = 0, kFlgReglist = 1, kFlgImage = 2 };

// Descriptors of PACKED mode.
enum : u32 {
    kDescPrim = 0x0, kDescRgbaq = 0x1, kDescSt = 0x2, kDescUv = 0x3, kDescXyzf2 = 0x4,
    kDescXyz2 = 0x5, kDescFog = 0xA, kDescReserved = 0xB, kDescAd = 0xE, kDescNop = 0xF,
};

f32 asFloat(u32 v) {
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// S, T and Q pass a reduced-precision datapath: the low 8 mantissa bits are
// dropped, and infinities or NaNs become the largest finite value.
f32 stqFloat(u32 v) {
    // This must precede the mask, which would leave an infinity as it is: 0x7F800000 becomes
    // 0x7F7FFFFF here and 0x7F7FFF00 below, with the sign kept.
    if ((v & 0x7F800000) == 0x7F800000) v = (v & 0x80000000) | 0x7F7FFFFF;
    return asFloat(v & 0xFFFFFF00);
}

// Vertices needed before a primitive of each type draws.
constexpr int kVerticesFor[8] = {1, 2, 2, 3, 3, 3, 2, 1};

// The type in bits 0-2 comes from PRIM in both modes; only the attribute bits 3-10 switch to
// PRMODE when PRMODECONT bit 0 is clear.
u32 currentPrim() {
    State& s = S();
    u64 prim = s.reg[kGsPrim];
    u64 attrs = (s.reg[kGsPrmodecont] & 1) ? prim : s.reg[kGsPrmode];
    return static_cast<u32>((prim & 7) | (attrs & 0x7F8));
}

// With drawKick false the vertex still enters the queue and moves strips and fans on, so one
// primitive is skipped without disturbing the next.
void kick(u64 value, bool withFog, bool drawKick) {
    State& s = S();
    u32 prim = currentPrim();
    int ctxt = (prim >> 9) & 1;
    u64 ofs = s.reg[kGsXyoffset_1 + ctxt];
    Vertex v;
    // Both values are unsigned with 4 fraction bits, so they are widened to signed first: 0x8010
    // minus an offset of 0x8000 gives 16, one pixel, and a position left of the offset comes out
    // negative.
    v.x = static_cast<s32>(bits(value, 0, 16)) - static_cast<s32>(bits(ofs, 0, 16));
    v.y = static_cast<s32>(bits(value, 16, 16)) - static_cast<s32>(bits(ofs, 32, 16));
    if (withFog) {
        v.z = bits(value, 32, 24);
        v.f = static_cast<u8>(value >> 56);
        // The fog value is kept so that later vertices written without fog take it over.
        s.reg[kGsFog] = value & 0xFF00000000000000ull;
    } else {
        v.z = static_cast<u32>(value >> 32);
        v.f = static_cast<u8>(s.reg[kGsFog] >> 56);
    }
    u64 c = s.reg[kGsRgbaq];
    v.r = static_cast<u8>(c);
    v.g = static_cast<u8>(c >> 8);
    v.b = static_cast<u8>(c >> 16);
    v.a = static_cast<u8>(c >> 24);
    v.q = stqFloat(static_cast<u32>(c >> 32));
    v.s = stqFloat(static_cast<u32>(s.reg[kGsSt]));
    v.t = stqFloat(static_cast<u32>(s.reg[kGsSt] >> 32));
    v.u = bits(s.reg[kGsUv], 0, 14);
    v.v = bits(s.reg[kGsUv], 16, 14);

    u32 type = prim & 7;
    // A call leaves at most 2 vertices queued, as 3 always complete a primitive, so this only
    // guards the three-entry array.
    if (s.queued >= 3) s.queued = 2;
    s.queue[s.queued++] = v;
    if (s.queued < kVerticesFor[type]) return;
    if (drawKick && type != 7) drawPrimitive(s.queue, prim);
    switch (type) {
    case 2:  // line strip
        s.queue[0] = s.queue[1];
        s.queued = 1;
        break;
    case 4:  // triangle strip
        // Vertices A, B, C, D draw ABC and then BCD: the last two stay for the next triangle.
        s.queue[0] = s.queue[1];
        s.queue[1] = s.queue[2];
        s.queued = 2;
        break;
    case 5:  // fan keeps its first vertex
        s.queue[1] = s.queue[2];
        s.queued = 2;
        break;
    default:
        s.queued = 0;
        break;
    }
}

// TEX1.MTBA: the GS lays levels 1-3 out after level 0 itself.
void autoMipBase(int ctxt, u64 tex0) {
    State& s = S();
    u32 psm = bits(tex0, 20, 6), tw = bits(tex0, 26, 4);
    // When automatic layout is off, the texture is narrower than 32 texels or the format is
    // 0x30-0x3F, MIPTBP1 keeps its value.
    if (!((s.reg[kGsTex1_1 + ctxt] >> 9) & 1) || tw < 5 || (psm & 0x30) == 0x30) return;
    u32 tbp = bits(tex0, 0, 14), tbw = bits(tex0, 14, 6), w = 1u << std::min(tw, 10u);
    u32 bpp = gsBitsPerPixel(psm);
    u64 mip = 0;
    for (u32 k = 0; k < 3; k++) {
        // Sizes are in 256-byte blocks and take the height as equal to the width. At 64 texels and
        // 8 bits the levels take 16, 4 and 1 blocks, putting levels 1-3 at base + 16, + 20 and +
        // 21.
        u32 size = std::max(w * w * bpp / 8 / 256, 1u);
        tbp += size;
        tbw = std::max(tbw / 2, 1u);
        w = std::max(w / 2, 1u);
        mip |= (u64{tbp & 0x3FFF} << (20 * k)) | (u64{tbw & 0x3F} << (20 * k + 14));
    }
    s.reg[kGsMiptbp1_1 + ctxt] = mip;
}

// Changes the stored TEX0 in place: bits 20-25 and 37-63 come from the value, while the base,
// buffer width and texture size stay. The CLUT check then works on the merged word.
void mergeTex2(int ctxt, u64 value) {
    State& s = S();
    // TEX2 replaces PSM and the CLUT fields of TEX0.
    constexpr u64 mask = (u64{0x3F} << 20) | (~u64{0} << 37);
    u64& tex0 = s.reg[kGsTex0_1 + ctxt];
    tex0 = (tex0 & ~mask) | (value & mask);
    clutCheck(tex0);
}

// Repacks one 128-bit PACKED quadword into the 64-bit register layout and sends it through
// gsWriteRegister, so that it has the same side effects as a direct write.
void packedWrite(GifPath& p, u32 desc, const u128& q) {
    State& s = S();
    switch (desc) {
    case kDescPrim:
        gsWriteRegister(kGsPrim, q.lo & 0x7FF);
        break;
    case kDescRgbaq: {
        u64 rgba = (q.lo & 0xFF) | (((q.lo >> 32) & 0xFF) << 8) | ((q.hi & 0xFF) << 16) | (((q.hi >> 32) & 0xFF) << 24);
        u32 qbits;
        // RGBAQ carries no Q in PACKED mode; it takes the one left by the last ST on this path, or
        // 1.0 if none followed the tag. ST therefore has to come before RGBAQ.
        std::memcpy(&qbits, &p.q, 4);
        gsWriteRegister(kGsRgbaq, rgba | (u64{qbits} << 32));
        break;
    }
    case kDescSt:
        gsWriteRegister(kGsSt, q.lo);
        p.q = asFloat(static_cast<u32>(q.hi));
        break;
    case kDescUv:
        gsWriteRegister(kGsUv, (q.lo & 0x3FFF) | (((q.lo >> 32) & 0x3FFF) << 16));
        break;
    case kDescXyzf2: {
        u64 v = (q.lo & 0xFFFF) | (((q.lo >> 32) & 0xFFFF) << 16) | (((q.hi >> 4) & 0xFFFFFF) << 32) |
                (((q.hi >> 36) & 0xFF) << 56);
        // Bit 111 of the quadword picks the register that queues the vertex without drawing.
        gsWriteRegister(((q.hi >> 47) & 1) ? kGsXyzf3 : kGsXyzf2, v);
        break;
    }
    case kDescXyz2: {
        u64 v = (q.lo & 0xFFFF) | (((q.lo >> 32) & 0xFFFF) << 16) | ((q.hi & 0xFFFFFFFF) << 32);
        gsWriteRegister(((q.hi >> 47) & 1) ? kGsXyz3 : kGsXyz2, v);
        break;
    }
    case kDescFog:
        gsWriteRegister(kGsFog, ((q.hi >> 36) & 0xFF) << 56);
        break;
    case kDescAd:
        gsWriteRegister(static_cast<u32>(q.hi & 0x7F), q.lo);
        break;
    case kDescNop:
        break;
    case kDescReserved:
        warn("GIF PACKED descriptor 0xB is reserved; quadword ignored");
        break;
    default:  // 0x6-0x9, 0xC, 0xD: the low 64 bits as the register value
        gsWriteRegister(desc, q.lo);
        break;
    }
    (void)s;
}

}  // namespace

State& S() { return fState; }

void warn(const char* format, ...) {
    // A bad packet repeats every frame: say it a few times, not forever.
    if (S().warnings >= 32) return;
    // The 32nd warning prints this notice in place of its own text, so at most 31 messages appear
    // before a gsReset clears the count.
    if (++S().warnings == 32) {
        std::fputs("gs: further warnings suppressed\n", stderr);
        return;
    }
    std::fputs("gs: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

}  // namespace gsi

using namespace gsi;

// Queued primitives are drawn before the state is replaced. Registers, vertex queue, CLUT,
// transfer and path parsers start afresh, while local memory is untouched.
void gsReset() {
    finishDraws();
    State& s = S();
    bool attached = s.attached;
    u64 priv[16];
    std::memcpy(priv, s.priv, sizeof priv);
    u64 csr = s.csr;
    s = State{};
    s.attached = attached;
    // A GS reset keeps the display set-up only as far as the video mode goes.
    s.priv[2] = priv[2];
    s.csr = csr & (kCsrField | kCsrNfield);
    // A zeroed register would take the attributes from PRMODE; 1 makes PRIM supply them.
    s.reg[kGsPrmodecont] = 1;
}

// Drops half-read packets, so the next quadword on each path is read as a tag; the registers keep
// their values.
void gsResetPaths() {
    for (GifPath& p : S().path) p = GifPath{};
}

u64 gsRegister(u32 address) { return S().reg[address & 0x7F]; }
u16* gsClutBuffer() { return S().clut; }
u32& gsCbp(int which) { return S().cbp[which & 1]; }

void gsWriteRegister(u32 address, u64 value) {
    State& s = S();
    address &= 0x7F;
    switch (address) {
    // These supply vertex data, the primitive word or events and leave drawDirty alone. A write to
    // another address sets it, even if the value is unchanged.
    case kGsRgbaq: case kGsSt: case kGsUv: case kGsXyzf2: case kGsXyz2: case kGsXyzf3: case kGsXyz3: case kGsFog:
    case kGsPrim: case kGsHwreg: case kGsSignal: case kGsFinish: case kGsLabel:
        break;
    default:
        s.drawDirty = true;
        break;
    }
    switch (address) {
    case kGsPrim:
        s.reg[kGsPrim] = value & 0x7FF;
        // Waiting vertices are dropped even when the same type is written again, which is how a
        // new strip or fan begins.
        s.queued = 0;
        return;
    case kGsUv:
        s.reg[kGsUv] = value & 0x3FFF3FFF;
        return;
    case kGsXyzf2: kick(value, true, true); return;
    case kGsXyz2: kick(value, false, true); return;
    case kGsXyzf3: kick(value, true, false); return;
    case kGsXyz3: kick(value, false, false); return;
    case kGsTex0_1:
    case kGsTex0_2:
        s.reg[address] = value;
        autoMipBase(address - kGsTex0_1, value);
        clutCheck(value);
        return;
    case kGsTex2_1:
    case kGsTex2_2:
        s.reg[address] = value;
        mergeTex2(address - kGsTex2_1, value);
        return;
    case kGsPrmode:
        // While PRMODECONT.AC = 1, PRIM gives the attributes and PRMODE writes are lost.
        if (!(s.reg[kGsPrmodecont] & 1)) s.reg[address] = value & 0x7F8;
        return;
    case kGsRgbaq: case kGsSt: case kGsFog: case kGsClamp_1: case kGsClamp_2:
    case kGsTex1_1: case kGsTex1_2: case kGsXyoffset_1: case kGsXyoffset_2: case kGsPrmodecont:
    case kGsTexclut: case kGsScanmsk: case kGsMiptbp1_1: case kGsMiptbp1_2: case kGsMiptbp2_1:
    case kGsMiptbp2_2: case kGsTexa: case kGsFogcol: case kGsTexflush: case kGsScissor_1:
    case kGsScissor_2: case kGsAlpha_1: case kGsAlpha_2: case kGsDimx: case kGsDthe:
    case kGsColclamp: case kGsTest_1: case kGsTest_2: case kGsPabe: case kGsFba_1: case kGsFba_2:
    case kGsFrame_1: case kGsFrame_2: case kGsZbuf_1: case kGsZbuf_2: case kGsBitbltbuf:
    case kGsTrxpos: case kGsTrxreg:
        s.reg[address] = value;
        return;
    case kGsTrxdir:
        s.reg[address] = value;
        startTransfer();
        return;
    case kGsHwreg:
        hwreg(value);
        return;
    case kGsSignal: {
        u32 id = static_cast<u32>(value), mask = static_cast<u32>(value >> 32);
        u32 sig = static_cast<u32>(s.siglblid);
        // Only bits set in the mask change: 0x1234 with id 0xFF and mask 0x0F becomes 0x123F.
        // SIGNAL owns the low half of siglblid and LABEL the high half.
        sig = (sig & ~mask) | (id & mask);
        s.siglblid = (s.siglblid & 0xFFFFFFFF00000000ull) | sig;
        // The event tells the CPU that everything before it is drawn.
        finishDraws();
        raiseGs(kCsrSignal, 1u << 8);
        return;
    }
    case kGsFinish:
        finishDraws();
        raiseGs(kCsrFinish, 1u << 9);
        return;
    case kGsLabel: {
        u32 id = static_cast<u32>(value), mask = static_cast<u32>(value >> 32);
        u32 lbl = static_cast<u32>(s.siglblid >> 32);
        lbl = (lbl & ~mask) | (id & mask);
        s.siglblid = (s.siglblid & 0xFFFFFFFFull) | (u64{lbl} << 32);
        return;
    }
    case 0x7F:  // the usual harmless dummy target
        return;
    default:
        warn("write to unknown GS register 0x%02x ignored", address);
        return;
    }
}

void gsGifInput(eGifPath path, const u128* data, u32 qwc) {
    int pi = static_cast<int>(path) & 3;
    GifPath& p = S().path[pi];
    for (u32 i = 0; i < qwc; i++) {
        const u128& q = data[i];
        if (!p.inPrim) {
            GifTag tag{q};
            // Format 3 is handled as IMAGE.
            p.mode = tag.flg() == 3 ? u32{kFlgImage} : tag.flg();
            p.nloop = tag.nloop();
            p.nreg = tag.nreg();
            p.regs = q.hi;
            p.reg = 0;
            // This comes before the NLOOP test because a tag without data still sets PRIM.
            if (p.mode == kFlgPacked && tag.pre()) gsWriteRegister(kGsPrim, tag.prim());
            if (p.nloop == 0) continue;
            p.q = 1.0f;
            p.inPrim = true;
            continue;
        }
        switch (p.mode) {
        case kFlgPacked: {
            // Descriptors are taken from the lowest 4 bits up, and NLOOP counts full passes over
            // them: with regs 0x51 and nreg 2, RGBAQ and XYZ2 alternate.
            u32 desc = (p.regs >> (4 * p.reg)) & 15;
            packedWrite(p, desc, q);
            if (++p.reg == p.nreg) {
                p.reg = 0;
                if (--p.nloop == 0) p.inPrim = false;
            }
            break;
        }
        case kFlgReglist: {
            const u64 halves[2] = {q.lo, q.hi};
            // Each quadword holds two values. With NLOOP 1 and NREG 3 the second half of the last
            // quadword is padding, and the inPrim test skips it.
            for (int h = 0; h < 2 && p.inPrim; h++) {
                u32 desc = (p.regs >> (4 * p.reg)) & 15;
                // Descriptors 0xE and 0xF write nothing here but still use up their 64 bits.
                if (desc < 0xE) gsWriteRegister(desc, halves[h]);
                if (++p.reg == p.nreg) {
                    p.reg = 0;
                    if (--p.nloop == 0) p.inPrim = false;
                }
            }
            break;
        }
        default: {  // IMAGE: the packet's quadwords in this transfer at once
            // If 100 quadwords remain and this call holds 40, n is 40 and nloop keeps 60 for the
            // next call.
            const u32 n = std::min(p.nloop, qwc - i);
            u64 words[64];
            for (u32 done = 0; done < n;) {
                const u32 part = std::min<u32>(n - done, 32);
                for (u32 k = 0; k < part; k++) {
                    words[2 * k] = data[i + done + k].lo;
                    words[2 * k + 1] = data[i + done + k].hi;
                }
                // Without an active transfer the data is dropped but still counted, so the parser
                // stays in step with the packet.
                if (S().trx.active) hwregs(words, 2 * part);
                done += part;
            }
            // The outer loop adds the last 1 itself.
            i += n - 1;
            p.nloop -= n;
            if (p.nloop == 0) p.inPrim = false;
            break;
        }
        }
    }
}

}  // namespace host
