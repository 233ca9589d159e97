// VIF0 and VIF1: decode the channel's word stream (VIF codes and their data)
// into VU data and micro memory, start microprograms, and pass DIRECT data to
// the GIF on PATH2. A code's data may arrive over several DMA blocks, so the
// decoder keeps its place between feeds.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../dma/models.h"
#include "host/dma.h"
#include "host/kernel.h"
#include "plt/vu.h"
#include "vif_unpack.h"

namespace host {
namespace {

constexpr u32 kVifBase = 0x10003800u;
constexpr int kIntcVif0 = 4;
constexpr int kIntcVif1 = 5;
constexpr u32 kErrMaskInterrupt = 0x1, kErrMaskInvalid = 0x4;

// One unit's registers and its place in the stream. `need` decides how the next word is read: at 0
// it is a new code, otherwise it belongs to the data of `code`.
struct Vif {
    int unit = 0;
    // registers
    u32 stat = 0, err = 0, mark = 0, cycle = 0, mode = 0, num = 0, mask = 0, code = 0;
    u32 itops = 0, base = 0, ofst = 0, tops = 0, itop = 0, top = 0;
    u32 row[4] = {}, col[4] = {};
    bool path3Mask = false;
    // decoding: the code whose data is still arriving
    u32 cmd = 0;
    u32 need = 0;           // data words still to come
    u32 got = 0;            // data words collected in buf
    // Holds the data of UNPACK, STMASK, STROW and STCOL until it is complete. MPG and DIRECT data
    // bypass it, as they can be longer than this.
    u32 buf[kUnpackMaxWords] = {};
    u32 mpgAddress = 0;
    // The low half of an instruction, kept because its high half may come only with the next feed.
    u32 mpgLow = 0;
    bool mpgHalf = false;
    u32 directWords[4] = {};
    u32 directCount = 0;
    std::vector<u128> direct;  // DIRECT qwords not yet sent
};

Vif fVif[2];

const char* vifName(int unit) { return unit ? "vif1" : "vif0"; }

// Sends the collected qwords as one PATH2 transfer. A qword still short of words stays in
// directWords and is completed by later data.
void flushDirect(Vif& v) {
    if (v.direct.empty()) return;
    gifTransfer(kGifPath2, v.direct.data(), static_cast<u32>(v.direct.size()));
    v.direct.clear();
}

// MSCAL/MSCALF/MSCNT: ITOP and, on VIF1, the TOP/TOPS double-buffer step.
void latchStart(Vif& v) {
    v.itop = v.itops;
    PltVu* vu = pltVu(v.unit);
    vu->itop = v.itop;
    if (v.unit == 1) {
        // The program gets the buffer that UNPACKs with the FLG bit were filling; the flip below
        // sends later ones to the other buffer. With base 0x100 and ofst 0x80, the starts after an
        // OFFSET code see top 0x100, 0x180, 0x100 and so on.
        v.top = v.tops;
        vu->top = v.top;
        if (!(v.stat & kVifStatDbf)) {
            v.tops = (v.base + v.ofst) & 0x3ff;
            v.stat |= kVifStatDbf;
        } else {
            v.tops = v.base;
            v.stat &= ~kVifStatDbf;
        }
    }
}

void invalid(Vif& v, u32 code) {
    if (v.err & kErrMaskInvalid) return;  // the game masked invalid codes: ignored
    v.stat |= kVifStatEr1;
    dmaFault("%s: unknown VIF code 0x%08x (command 0x%02x)", vifName(v.unit), code, (code >> 24) & 0x7f);
}

// Runs once the last data word of a code is in. MPG needs nothing here, since data() has already
// written its instructions. `after` covers just the rest of the current feed; an UNPACK that reads
// beyond it gets zeros.
void finish(Vif& v, const u32* after, u32 afterCount) {
    const u32 cmd = (v.code >> 24) & 0x7f;
    switch (cmd) {
    case PLT_VIF_STMASK: v.mask = v.buf[0]; break;
    case PLT_VIF_STROW: std::memcpy(v.row, v.buf, 16); break;
    case PLT_VIF_STCOL: std::memcpy(v.col, v.buf, 16); break;
    case PLT_VIF_DIRECT:
    case PLT_VIF_DIRECTHL: flushDirect(v); break;
    default:
        if (cmd >= 0x60) {
            // The row registers go in by pointer, so the sums of the difference mode are still
            // there for the next UNPACK.
            UnpackState s{v.unit, v.code, v.cycle, v.mode, v.mask, v.tops, v.row, v.col};
            vifUnpack(s, pltVu(v.unit), v.buf, v.got, after, afterCount);
        }
        break;
    }
    v.num = 0;
    v.got = 0;
}

// Takes a code; codes with data set `need` and finish when it has arrived.
void start(Vif& v, u32 code, const u32* after, u32 afterCount) {
    // Kept because data() and finish() choose their work by it, perhaps several feeds later.
    v.code = code;
    const u32 cmd = (code >> 24) & 0x7f;
    const u32 imm = code & 0xffff;
    const u32 num = (code >> 16) & 0xff;
    const bool vif1 = v.unit == 1;
    v.got = 0;
    v.need = 0;
    switch (cmd) {
    case PLT_VIF_NOP: break;
    case PLT_VIF_STCYCL: v.cycle = imm; break;
    case PLT_VIF_OFFSET:
        if (!vif1) break;
        v.ofst = imm & 0x3ff;
        // A new offset restarts the double buffer: the next start uses base, whichever half was
        // current.
        v.stat &= ~kVifStatDbf;
        v.tops = v.base;
        break;
    case PLT_VIF_BASE:
        if (vif1) v.base = imm & 0x3ff;
        break;
    case PLT_VIF_ITOP: v.itops = imm & 0x3ff; break;
    case PLT_VIF_STMOD: v.mode = imm & 3; break;
    case PLT_VIF_MSKPATH3:
        if (!vif1) break;
        v.path3Mask = (imm & 0x8000) != 0;
        if (!v.path3Mask) models::dmacRecheck();
        break;
    case PLT_VIF_MARK:
        v.mark = imm;
        v.stat |= kVifStatMrk;
        break;
    case PLT_VIF_FLUSHE:
    case PLT_VIF_FLUSH:
    case PLT_VIF_FLUSHA:
        // The VU and PATH1/PATH2 finish at once here; PATH3 has been sent or is held by MSKPATH3.
        flushDirect(v);
        break;
    case PLT_VIF_MSCAL:
    case PLT_VIF_MSCALF:  // VIF0 takes MSCALF as MSCAL
        // PATH2 data that came earlier in the stream has to reach the GIF before the program can
        // kick its own packets on PATH1.
        flushDirect(v);
        latchStart(v);
        models::vuStart(v.unit, imm);
        break;
    case PLT_VIF_MSCNT:
        flushDirect(v);
        latchStart(v);
        // Takes no address: the program resumes at the tpc where the last one ended.
        models::vuContinue(v.unit);
        break;
    case PLT_VIF_STMASK: v.need = 1; break;
    case PLT_VIF_STROW:
    case PLT_VIF_STCOL: v.need = 4; break;
    case PLT_VIF_MPG:
        // The 8-bit field cannot hold 256, so 0 stands for it. An instruction is two words: a
        // count of 3 needs 6 words, a count of 0 needs 512.
        v.num = num ? num : 256;
        v.need = v.num * 2;
        v.mpgAddress = imm;
        v.mpgHalf = false;
        break;
    case PLT_VIF_DIRECT:
    case PLT_VIF_DIRECTHL:
        if (!vif1) {
            invalid(v, code);
            return;
        }
        // The immediate counts qwords, and 0 means 65,536 of them, or 262,144 words.
        v.need = (imm ? imm : 65536u) * 4;
        v.directCount = 0;
        break;
    default:
        if (cmd >= 0x60 && unpackValid(cmd)) {
            v.num = num ? num : 256;
            // The size depends on the cycle register as it is now, so STCYCL has to come first.
            // Five V3-16 vectors at CL 1, WL 1 take 30 bytes, rounded up to 8 words.
            v.need = unpackWords(code, v.cycle);
            // With CL 0 and a larger WL no data follows, but the vectors still have to be written.
            // vifFeed calls finish only after taking data, so it is called here.
            if (v.need == 0) finish(v, after, afterCount);
            break;
        }
        invalid(v, code);
        // `need` is still 0, so if decoding goes on the next word is read as a code. The interrupt
        // bit of this one is not looked at.
        return;
    }
    // Bit 31 is tested when the code is read, so a code with data raises its interrupt before that
    // data has been used.
    if ((code & 0x80000000u) && !(v.err & kErrMaskInterrupt)) {
        // The console stalls until the EE acknowledges; the host raises the
        // interrupt and goes on.
        v.stat |= kVifStatInt;
        if (running()) raiseIntc(vif1 ? kIntcVif1 : kIntcVif0);
    }
}

// Takes n words of the current code, where n is at most `need`; vifFeed sees to that, and it keeps
// the copy below inside buf.
void data(Vif& v, const u32* w, u32 n) {
    const u32 cmd = (v.code >> 24) & 0x7f;
    if (cmd == PLT_VIF_MPG) {
        for (u32 i = 0; i < n; i++) {
            if (!v.mpgHalf) {
                v.mpgLow = w[i];
                v.mpgHalf = true;
                continue;
            }
            // The low word comes first: 0x11 then 0x22 gives 0x0000002200000011. The address
            // counts instructions and is wrapped to the size of micro memory by vuWriteMicro.
            models::vuWriteMicro(v.unit, v.mpgAddress++, (static_cast<u64>(w[i]) << 32) | v.mpgLow);
            v.mpgHalf = false;
        }
    } else if (cmd == PLT_VIF_DIRECT || cmd == PLT_VIF_DIRECTHL) {
        for (u32 i = 0; i < n; i++) {
            v.directWords[v.directCount++] = w[i];
            if (v.directCount == 4) {
                u128 q;
                std::memcpy(&q, v.directWords, 16);
                v.direct.push_back(q);
                v.directCount = 0;
            }
        }
    } else {
        std::memcpy(v.buf + v.got, w, n * 4);
        v.got += n;
    }
    v.need -= n;
}

u64 vifRead(void*, u32 address, int) {
    // Bit 10 picks the unit: 0x10003800 is VIF0 and 0x10003c00 is VIF1.
    Vif& v = fVif[(address >> 10) & 1];
    const u32 off = address & 0x3ff;
    switch (off) {
    // The low status bit is not stored but worked out on each read: it is set while a code still
    // waits for data.
    case 0x00: return v.stat | (v.need ? 1u : 0u);
    case 0x20: return v.err;
    case 0x30: return v.mark;
    case 0x40: return v.cycle;
    case 0x50: return v.mode;
    case 0x60: return v.num;
    case 0x70: return v.mask;
    case 0x80: return v.code;
    case 0x90: return v.itops;
    case 0xa0: return v.unit ? v.base : 0;
    case 0xb0: return v.unit ? v.ofst : 0;
    case 0xc0: return v.unit ? v.tops : 0;
    case 0xd0: return v.itop;
    case 0xe0: return v.unit ? v.top : 0;
    }
    // The four registers lie 16 bytes apart, so offset 0x120 reads row[2].
    if (off >= 0x100 && off < 0x140) return v.row[(off - 0x100) >> 4];
    if (off >= 0x140 && off < 0x180) return v.col[(off - 0x140) >> 4];
    return 0;
}

void vifWrite(void*, u32 address, u64 value, int) {
    const int unit = (address >> 10) & 1;
    Vif& v = fVif[unit];
    const u32 x = static_cast<u32>(value);
    switch (address & 0x3ff) {
    case 0x10:  // FBRST
        if (x & 1) models::vifReset(unit);
        if (x & 8) v.stat &= ~(kVifStatInt | kVifStatEr0 | kVifStatEr1 | 0x700u);
        break;
    case 0x20: v.err = x & 7; break;
    case 0x30:
        v.mark = x & 0xffff;
        // Writing MARK also takes back the flag that a MARK code set.
        v.stat &= ~kVifStatMrk;
        break;
    }
}

u64 fifoRead(void*, u32, int) { return 0; }

void fifoWrite(void*, u32 address, u64 value, int bits) {
    u32 w[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
    models::vifFeed(address >= VIF1_FIFO ? 1 : 0, w, bits == 64 ? 2 : 1);
}

void fillCnd(const Vif& v, PltDevVifCnd* c) {
    std::memcpy(c->row, v.row, 16);
    std::memcpy(c->col, v.col, 16);
    c->mask = v.mask;
    c->code = v.code;
    c->itops = v.itops;
    c->base = v.base;
    c->ofst = v.ofst;
    c->tops = v.tops;
    c->itop = v.itop;
    c->top = v.top;
    c->mark = v.mark;
    c->num = v.num;
    c->err = v.err;
    c->stat = v.stat | (v.need ? 1u : 0u);
    c->cycle = v.cycle;
    c->mode = v.mode;
}

}  // namespace

namespace models {

void vifReset(int unit) {
    Vif& v = fVif[unit];
    v = Vif{};
    // Vif{} sets unit to 0, so it has to be put back. Until the first reset fVif[1] counts as VIF0
    // too, and codes such as BASE or DIRECT would be treated as on that unit.
    v.unit = unit;
    // The game's VIF0 collision stream unpacks without ever setting STCYCL,
    // so the VIFs start with a cycle of CL 1, WL 1.
    v.cycle = 0x0101;
}

void vifMapRegisters() {
    mapRegisters(kVifBase, 0x800, RegisterModel{vifRead, vifWrite, nullptr});
    mapRegisters(VIF0_FIFO, 0x2000, RegisterModel{fifoRead, fifoWrite, nullptr});
}

// Alternates between reading codes and passing on their data, and may stop anywhere. If a feed
// ends two words into a STROW, `need` stays at 2 and the next feed's first two words complete it.
void vifFeed(int unit, const u32* words, u32 count) {
    Vif& v = fVif[unit];
    u32 i = 0;
    while (i < count && !faulted()) {
        if (v.need == 0) {
            const u32 code = words[i++];
            start(v, code, words + i, count - i);
            continue;
        }
        const u32 take = std::min(v.need, count - i);
        data(v, words + i, take);
        i += take;
        if (v.need == 0) finish(v, words + i, count - i);
    }
    // Whole DIRECT qwords leave with the feed that brought them, even when the code is still owed
    // more.
    flushDirect(v);
}

void vifFlush(int unit) { flushDirect(fVif[unit]); }

// Drops a half-received code and the DIRECT data not yet sent. Unlike vifReset it keeps the
// registers, such as cycle, mask, row and the double-buffer state.
void vifAbort(int unit) {
    Vif& v = fVif[unit];
    v.need = 0;
    v.got = 0;
    v.num = 0;
    v.directCount = 0;
    v.direct.clear();
}

bool vifPath3Masked() { return fVif[1].path3Mask; }

}  // namespace models
}  // namespace host

int pltDevVif0GetCnd(PltDevVifCnd* cnd) {
    if (host::running()) host::deliver();
    if (cnd) host::fillCnd(host::fVif[0], cnd);
    return 1;
}

int pltDevVif1GetCnd(PltDevVifCnd* cnd) {
    if (host::running()) host::deliver();
    if (cnd) host::fillCnd(host::fVif[1], cnd);
    return 1;
}
