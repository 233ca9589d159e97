// Transfers between the EE and GS local memory: host->local through HWREG,
// local->host into a byte stream the VIF1 FIFO reads, local->local copies.
#include <algorithm>
#include <cstring>
#include "gs_state.h"

namespace host {
namespace gsi {

namespace {

// Carries out GS transfers from the registers and state that S() holds. startTransfer either runs
// a readback or a local copy to its end at once, or arms s.trx and returns. The pixels of an armed
// upload arrive later through hwreg and hwregs, which unpack them and advance the position in
// s.trx until the rectangle is full. A readback is packed into s.readback, which gsReadback drains
// by moving s.readPos.
struct Bitbltbuf {
    u64 v;
    u32 sbp() const { return bits(v, 0, 14); }
    u32 sbw() const { return bits(v, 16, 6); }
    u32 spsm() const { return bits(v, 24, 6); }
    u32 dbp() const { return bits(v, 32, 14); }
    u32 dbw() const { return bits(v, 48, 6); }
    u32 dpsm() const { return bits(v, 56, 6); }
};
struct Trxpos {
    u64 v;
    u32 ssax() const { return bits(v, 0, 11); }
    u32 ssay() const { return bits(v, 16, 11); }
    u32 dsax() const { return bits(v, 32, 11); }
    u32 dsay() const { return bits(v, 48, 11); }
    u32 dir() const { return bits(v, 59, 2); }
};
struct Trxreg {
    u64 v;
    u32 rrw() const { return bits(v, 0, 12); }
    u32 rrh() const { return bits(v, 32, 12); }
};

// Bits one pixel takes in the transfer stream.
u32 streamBits(u32 psm) { return gsBitsPerPixel(psm); }

void localToHost() {
    State& s = S();
    Bitbltbuf b{s.reg[kGsBitbltbuf]};
    Trxpos p{s.reg[kGsTrxpos]};
    Trxreg r{s.reg[kGsTrxreg]};
    u32 bpp = streamBits(b.spsm());
    s.readback.clear();
    s.readPos = 0;
    u64 acc = 0;
    u32 n = 0;
    for (u32 y = 0; y < r.rrh(); y++)
        for (u32 x = 0; x < r.rrw(); x++) {
            u64 px = gsReadPixel(b.spsm(), b.sbp(), b.sbw(), p.ssax() + x, p.ssay() + y);
            // Fewer than eight bits wait in acc when a pixel goes in above them, so 4-bit pixels
            // pair up with the first in the low half: 0x3 then 0xA gives the byte 0xA3.
            acc |= px << n;
            n += bpp;
            while (n >= 8) {
                s.readback.push_back(static_cast<u8>(acc));
                acc >>= 8;
                n -= 8;
            }
        }
    if (n) s.readback.push_back(static_cast<u8>(acc));
    // The FIFO hands out whole quadwords.
    while (s.readback.size() % 16) s.readback.push_back(0);
}

void localToLocal() {
    State& s = S();
    Bitbltbuf b{s.reg[kGsBitbltbuf]};
    Trxpos p{s.reg[kGsTrxpos]};
    Trxreg r{s.reg[kGsTrxreg]};
    u32 w = r.rrw(), h = r.rrh();
    // The bits change only which pixel goes first, which matters when the rectangles overlap.
    // Copying three pixels from x 0 to x 1 leftward writes 3, 2, then 1, so each source is read
    // before it is overwritten.
    bool upward = p.dir() & 1, leftward = p.dir() & 2;
    for (u32 j = 0; j < h; j++) {
        u32 y = upward ? h - 1 - j : j;
        for (u32 i = 0; i < w; i++) {
            u32 x = leftward ? w - 1 - i : i;
            u32 v = gsReadPixel(b.spsm(), b.sbp(), b.sbw(), p.ssax() + x, p.ssay() + y);
            gsWritePixel(b.dpsm(), b.dbp(), b.dbw(), p.dsax() + x, p.dsay() + y, v);
        }
    }
}

}  // namespace

void startTransfer() {
    State& s = S();
    u32 dir = static_cast<u32>(s.reg[kGsTrxdir] & 3);
    // Drops an unfinished upload with its carried bits; case 0 does not set x, y, acc or nbits and
    // relies on this. Bytes still unread in s.readback stay.
    s.trx = Transfer{};
    Trxreg r{s.reg[kGsTrxreg]};
    switch (dir) {
    case 0: {
        Bitbltbuf b{s.reg[kGsBitbltbuf]};
        Trxpos p{s.reg[kGsTrxpos]};
        Transfer& t = s.trx;
        t.psm = b.dpsm();
        t.bp = b.dbp();
        t.bw = b.dbw();
        t.dx = p.dsax();
        t.dy = p.dsay();
        t.w = r.rrw();
        t.h = r.rrh();
        t.bpp = streamBits(t.psm);
        // An empty rectangle must not become active: hwregs compares x with w only after adding a
        // pixel, so a width of 0 would never match.
        t.active = t.w && t.h;
        break;
    }
    case 1:
        localToHost();
        break;
    case 2:
        localToLocal();
        break;
    default:
        break;
    }
}

void hwregs(const u64* values, u32 count) {
    Transfer& t = S().trx;
    if (!t.active) return;
    const u32 bpp = t.bpp;
    const u64 mask = (u64{1} << bpp) - 1;
    if (64 % bpp == 0) {
        // Whole pixels in each word (every format but 24-bit): no carry
        // between words; written a row's run at a time.
        const u32 mask32 = static_cast<u32>(mask), perWord = 32 / bpp;
        u32 run[256], n = 0;
        // Past this fill another word might not fit: a word of 4-bit pixels adds 8, so a run of
        // 248 may still grow to 256.
        const u32 most = 256 - perWord;
        for (u32 k = 0; k < 2 * count && t.active; k++) {
            const u32 word = static_cast<u32>(values[k / 2] >> (32 * (k & 1)));
            // The word's pixels up to the end of the row, then the rest in the next.
            const u32 room = t.w - t.x - n;
            // Strictly greater, so a word ending exactly at the row's edge takes the checked path.
            // With 8-bit pixels and w 6, the second word ends the row with two pixels and starts
            // the next with two.
            if (room > perWord) {
                for (u32 shift = 0; shift < 32; shift += bpp) run[n++] = (word >> shift) & mask32;
            } else {
                for (u32 shift = 0; shift < 32; shift += bpp) {
                    run[n++] = (word >> shift) & mask32;
                    if (t.x + n == t.w) {
                        gsWriteRow(t.psm, t.bp, t.bw, t.dx + t.x, t.dy + t.y, n, run);
                        n = 0;
                        t.x = 0;
                        if (++t.y == t.h) {
                            t.active = false;
                            return;
                        }
                    }
                }
            }
            if (n > most) {
                gsWriteRow(t.psm, t.bp, t.bw, t.dx + t.x, t.dy + t.y, n, run);
                t.x += n;
                n = 0;
            }
        }
        if (n) gsWriteRow(t.psm, t.bp, t.bw, t.dx + t.x, t.dy + t.y, n, run);
        t.x += n;
        return;
    }
    for (u32 k = 0; k < count; k++) {
        const u64 value = values[k];
        for (int byte = 0; byte < 8; byte++) {
            // The accumulator outlasts the call because a 24-bit pixel may straddle words: the
            // first word gives two pixels and leaves 16 bits for the third.
            t.acc |= ((value >> (8 * byte)) & 0xFF) << t.nbits;
            t.nbits += 8;
            while (t.nbits >= bpp) {
                if (!t.active) return;
                gsWritePixel(t.psm, t.bp, t.bw, t.dx + t.x, t.dy + t.y, static_cast<u32>(t.acc & mask));
                t.acc >>= bpp;
                t.nbits -= bpp;
                if (++t.x == t.w) {
                    t.x = 0;
                    if (++t.y == t.h) {
                        t.active = false;
                        return;
                    }
                }
            }
        }
    }
}

void hwreg(u64 value) {
    if (S().trx.active) hwregs(&value, 1);
}

}  // namespace gsi

using namespace gsi;

u32 gsReadbackPending() {
    State& s = S();
    return static_cast<u32>(s.readback.size() - s.readPos);
}

u32 gsReadback(void* dst, u32 bytes) {
    State& s = S();
    // Asking for more than is left gives a short count, which also keeps readPos from passing the
    // end and gsReadbackPending from wrapping.
    u32 n = std::min(bytes, gsReadbackPending());
    std::memcpy(dst, s.readback.data() + s.readPos, n);
    s.readPos += n;
    return n;
}

}  // namespace host
