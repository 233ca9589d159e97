// The DMA controller: ten channels at their hardware register addresses.
// Writing STR runs the whole transfer at once (normal, source chain,
// destination chain or interleave), then clears STR, sets the channel's
// D_STAT flag and raises its completion interrupt, which the kernel delivers
// at the next delivery point.
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/dma.h"
#include "host/kernel.h"
#include "models.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// The program image's bounds (GNU ld): static arrays live between them.
extern "C" char __executable_start[];
extern "C" char _end[];

namespace host {
namespace {

constexpr u32 kChannelBase[kDmacChannels] = {0x10008000u, 0x10009000u, 0x1000A000u, 0x1000B000u, 0x1000B400u,
                                             0x1000C000u, 0x1000C400u, 0x1000C800u, 0x1000D000u, 0x1000D400u};
const char* const kChannelName[kDmacChannels] = {"vif0", "vif1", "gif",  "ipu_from", "ipu_to",
                                                 "sif0", "sif1", "sif2", "spr_from", "spr_to"};

constexpr u32 kDefaultMaxTags = 262144;
constexpr u32 kDefaultMaxQwords = 4u << 20;

enum eResult { kDone, kStalled, kFault };

struct Channel {
    u32 chcr = 0, madr = 0, qwc = 0, tadr = 0, asr0 = 0, asr1 = 0, sadr = 0;
    // The tag whose data QWC still counts ends the transfer after it (kept
    // for a transfer a device held).
    bool endAfterData = false;
    bool active = false;
    bool stalled = false;  // a device holds it until dmaResume
    bool warnedNoDevice = false;
};

struct Dmac {
    Channel ch[kDmacChannels];
    u32 ctrl = kDmaCtrlDmae, stat = 0, pcr = 0, sqwc = 0, rbsr = 0, rbor = 0, stadr = 0, enable = 0;
    bool fault = false;   // of the transfer now running
    std::string lastFault;
    u32 tags = 0, qwords = 0;
    int running = -1;     // the channel whose transfer runs
};

Dmac fD;
// Host settings, kept across kernel resets.
DmaDevice fDevices[kDmacChannels];
u32 fMaxTags = kDefaultMaxTags, fMaxQwords = kDefaultMaxQwords;
PltDmaChan fChans[kDmacChannels];

// The scratchpad's two forms: bit 31 over a 28-bit address (how tags name
// it) or its own address in the program; the offset wraps at its end.
bool isScratchpad(u32 address) { return (address >> 28) == 8 || (address >> 28) == 7; }

bool pageMapped(u32 page) {
    unsigned char v;
    return mincore(reinterpret_cast<void*>(page), 1, &v) == 0;
}

// The lowest address of the program's segments: its static arrays lie
// between it and _end (a sanitized build links its code above them, out of
// DMA's reach).
u32 imageLow() {
    static const u32 low = [] {
        u32 lo = static_cast<u32>(reinterpret_cast<uintptr_t>(__executable_start));
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                u32& l = *static_cast<u32*>(data);
                for (int i = 0; i < info->dlpi_phnum; i++)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD)
                        l = std::min(l, static_cast<u32>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
                return 1;  // the program itself comes first
            },
            &lo);
        return lo;
    }();
    return low;
}

// Whether [a, a + bytes) is main memory: mapped and below 0x10000000, where
// a DMA address reaches. A higher address is never masked into it.
bool mapped(u32 a, u32 bytes) {
    u32 end = a + bytes;
    if (end < a || end > 0x10000000u || a == 0) return false;
    u32 ram = static_cast<u32>(reinterpret_cast<uintptr_t>(pltMainRam()));
    if (a >= ram && end <= ram + kMainRamSize) return true;
    u32 imageStart = imageLow();
    u32 imageEnd = static_cast<u32>(reinterpret_cast<uintptr_t>(_end));
    if (a >= imageStart && end <= imageEnd) return true;
    // Elsewhere (thread stacks, the C heap low in memory): ask the system.
    const u32 pageSize = static_cast<u32>(sysconf(_SC_PAGESIZE));
    for (u32 p = a & ~(pageSize - 1); p < end; p += pageSize)
        if (!pageMapped(p)) return false;
    return true;
}

// A contiguous run of up to `qwc` quadwords at a DMA address: the pointer and
// in *n how many are contiguous (the scratchpad wraps at its end).
u128* segment(u32 address, u32 qwc, u32* n, const char* what) {
    if (isScratchpad(address)) {
        u32 off = address & 0x3ff0u;
        *n = std::min(qwc, (kScratchpadSize - off) / 16);
        return reinterpret_cast<u128*>(pltScratchpad() + off);
    }
    u32 a = address & ~15u;
    if (!mapped(a, qwc * 16)) {
        dmaFault("%s: %s at 0x%08x (%u quadwords) is neither the scratchpad nor main memory",
                 fD.running >= 0 ? kChannelName[fD.running] : "dma", what, address, qwc);
        return nullptr;
    }
    *n = qwc;
    return reinterpret_cast<u128*>(a);
}

bool countQwords(int n, u32 k) {
    fD.qwords += k;
    if (fD.qwords > fMaxQwords) {
        dmaFault("%s: runaway transfer: more than %u quadwords", kChannelName[n], fMaxQwords);
        return false;
    }
    return true;
}

void warnNoDevice(int n) {
    Channel& c = fD.ch[n];
    if (c.warnedNoDevice) return;
    c.warnedNoDevice = true;
    message("dma: %s: no device attached; its data is dropped", kChannelName[n]);
}

// The sanitized build leaves the VIF and GS models unchecked (see
// host/CMakeLists.txt): what they read of the program's memory is checked
// here, once a transfer, as their own reads would have been.
void checkSource(const u128* p, u32 k) {
#if defined(__SANITIZE_ADDRESS__)
    if (void* bad = __asan_region_is_poisoned(const_cast<u128*>(p), size_t{k} * 16))
        (void)*static_cast<const volatile u8*>(bad);  // the sanitizer's report, at this transfer
#else
    (void)p;
    (void)k;
#endif
}

// Memory data to the channel's destination; returns quadwords taken.
u32 deliverOut(int n, const u128* p, u32 k) {
    if (n == PLT_DMA_VIF0 || n == PLT_DMA_VIF1 || n == PLT_DMA_GIF) checkSource(p, k);
    switch (n) {
    case PLT_DMA_VIF0:
    case PLT_DMA_VIF1:
        models::vifFeed(n, reinterpret_cast<const u32*>(p), k * 4);
        return k;
    case PLT_DMA_GIF:
        gifTransfer(kGifPath3, p, k);
        return k;
    case PLT_DMA_TO_SPR: {
        Channel& c = fD.ch[n];
        for (u32 i = 0; i < k; i++) {
            std::memcpy(pltScratchpad() + (c.sadr & 0x3ff0u), &p[i], 16);
            c.sadr = (c.sadr + 16) & 0x3ff0u;
        }
        return k;
    }
    default:
        if (fDevices[n].toDevice) return fDevices[n].toDevice(fDevices[n].context, p, k);
        warnNoDevice(n);
        return k;
    }
}

// The channel's source to memory; returns quadwords written.
u32 deliverIn(int n, u128* p, u32 k) {
    if (n == PLT_DMA_FROM_SPR) {
        Channel& c = fD.ch[n];
        for (u32 i = 0; i < k; i++) {
            std::memcpy(&p[i], pltScratchpad() + (c.sadr & 0x3ff0u), 16);
            c.sadr = (c.sadr + 16) & 0x3ff0u;
        }
        return k;
    }
    if (fDevices[n].fromDevice) return fDevices[n].fromDevice(fDevices[n].context, p, k);
    warnNoDevice(n);
    return k;
}

bool toMemory(int n) {
    const Channel& c = fD.ch[n];
    switch (n) {
    case PLT_DMA_FROM_IPU:
    case PLT_DMA_FROM_SIF0:
    case PLT_DMA_FROM_SPR: return true;
    case PLT_DMA_VIF1:
    case PLT_DMA_SIF2: return !(c.chcr & kDmaChcrDir);
    default: return false;
    }
}

// Moves the channel's QWC quadwords at MADR, in or out; MADR and QWC follow.
eResult move(int n) {
    Channel& c = fD.ch[n];
    bool in = toMemory(n);
    while (c.qwc) {
        u32 k = 0;
        u128* p = segment(c.madr, c.qwc, &k, "data");
        if (!p) return kFault;
        if (!countQwords(n, k)) return kFault;
        u32 done = in ? deliverIn(n, p, k) : deliverOut(n, p, k);
        if (done > k) done = k;
        c.madr += done * 16;
        c.qwc -= done;
        if (fD.fault) return kFault;
        if (done < k) return kStalled;
    }
    return kDone;
}

bool tagEnds(u32 chcr) {
    u32 id = (chcr >> 28) & 7;
    bool irq = (chcr >> 31) && (chcr & kDmaChcrTie);
    return id == PLT_DMA_REFE || id == PLT_DMA_END || irq;
}

eResult sourceChain(int n) {
    Channel& c = fD.ch[n];
    // A chain started with QWC > 0 first finishes the data of the tag in CHCR.TAG.
    if (c.qwc) {
        eResult r = move(n);
        if (r != kDone) return r;
        if (c.endAfterData) return kDone;
    }
    for (;;) {
        if (++fD.tags > fMaxTags) {
            dmaFault("%s: runaway chain: more than %u tags (last at 0x%08x)", kChannelName[n], fMaxTags, c.tadr);
            return kFault;
        }
        const u32 at = c.tadr;
        u32 k = 0;
        const u128* q = segment(at, 1, &k, "tag");
        if (!q) return kFault;
        PltDmaTag tag;
        std::memcpy(&tag, q, sizeof tag);
        c.chcr = (c.chcr & 0xffffu) | (tag.head & kDmaChcrTagMask);
        c.qwc = tag.qwc();
        u32 asp = (c.chcr >> 4) & 3;
        bool end = false;
        switch (tag.id()) {
        case PLT_DMA_REFE:
            c.madr = tag.addr;
            c.tadr = at + 16;
            end = true;
            break;
        case PLT_DMA_CNT:
            c.madr = at + 16;
            c.tadr = c.madr + c.qwc * 16;
            break;
        case PLT_DMA_NEXT:
            c.madr = at + 16;
            c.tadr = tag.addr;
            break;
        case PLT_DMA_REF:
        case PLT_DMA_REFS:  // stall control has nothing to wait for here
            c.madr = tag.addr;
            c.tadr = at + 16;
            break;
        case PLT_DMA_CALL:
            c.madr = at + 16;
            if (asp >= 2) {
                dmaFault("%s: CALL tag at 0x%08x with the call stack full (depth 2)", kChannelName[n], at);
                return kFault;
            }
            (asp == 0 ? c.asr0 : c.asr1) = c.madr + c.qwc * 16;
            asp++;
            c.tadr = tag.addr;
            break;
        case PLT_DMA_RET:
            c.madr = at + 16;
            if (asp > 0) {
                asp--;
                c.tadr = asp == 0 ? c.asr0 : c.asr1;
            } else {
                c.tadr = c.madr + c.qwc * 16;
                end = true;
            }
            break;
        default:  // END: TADR stays at the tag
            c.madr = at + 16;
            end = true;
            break;
        }
        c.chcr = (c.chcr & ~kDmaChcrAspMask) | (asp << 4);
        const bool irqStop = tag.irq() && (c.chcr & kDmaChcrTie);
        c.endAfterData = end || irqStop;
        if (c.chcr & kDmaChcrTte) {
            // The GIF channel never forwards tag bits.
            if (n == PLT_DMA_VIF0 || n == PLT_DMA_VIF1) {
                models::vifFeed(n, &tag.vif0, 2);
                if (fD.fault) return kFault;
            } else if (n == PLT_DMA_TO_SPR) {
                deliverOut(n, reinterpret_cast<const u128*>(&tag), 1);
            }
        }
        eResult r = move(n);
        if (r != kDone) return r;
        if (c.endAfterData) return kDone;
    }
}

// Destination chain (to memory): each tag arrives from the source side ahead
// of its data: ID 0 CNT and 1 CNTS write to ADDR, 7 END does so and stops.
eResult destinationChain(int n) {
    Channel& c = fD.ch[n];
    if (c.qwc) {
        eResult r = move(n);
        if (r != kDone) return r;
        if (c.endAfterData) return kDone;
    }
    for (;;) {
        if (++fD.tags > fMaxTags) {
            dmaFault("%s: runaway chain: more than %u tags", kChannelName[n], fMaxTags);
            return kFault;
        }
        PltDmaTag tag;
        u128 raw{};
        if (deliverIn(n, &raw, 1) == 0) return kStalled;
        std::memcpy(&tag, &raw, sizeof tag);
        c.chcr = (c.chcr & 0xffffu) | (tag.head & kDmaChcrTagMask);
        u32 id = tag.id();
        if (id != 0 && id != 1 && id != 7) {
            dmaFault("%s: unknown destination tag ID %u (tag 0x%08x 0x%08x)", kChannelName[n], id, tag.head, tag.addr);
            return kFault;
        }
        c.qwc = tag.qwc();
        c.madr = tag.addr;
        c.endAfterData = id == 7 || (tag.irq() && (c.chcr & kDmaChcrTie));
        eResult r = move(n);
        if (r != kDone) return r;
        if (c.endAfterData) return kDone;
    }
}

// Interleave (scratchpad channels): TQWC quadwords moved, SQWC skipped in memory.
eResult interleave(int n) {
    Channel& c = fD.ch[n];
    if (n != PLT_DMA_FROM_SPR && n != PLT_DMA_TO_SPR) {
        dmaFault("%s: interleave mode is for the scratchpad channels only", kChannelName[n]);
        return kFault;
    }
    const u32 skip = fD.sqwc & 0xff, burst = (fD.sqwc >> 16) & 0xff;
    if (!burst) {
        dmaFault("%s: interleave with D_SQWC.TQWC 0", kChannelName[n]);
        return kFault;
    }
    u32 left = c.qwc;
    while (left) {
        u32 t = std::min(burst, left);
        c.qwc = t;
        eResult r = move(n);
        if (r != kDone) return r;
        left -= t;
        if (left) c.madr += skip * 16;
    }
    c.qwc = 0;
    return kDone;
}

bool held(int n) {
    return !(fD.ctrl & kDmaCtrlDmae) || (fD.enable & kDmaEnableHold) || (n == PLT_DMA_GIF && models::vifPath3Masked());
}

void runChannel(int n) {
    Channel& c = fD.ch[n];
    if (!(c.chcr & kDmaChcrStr) || held(n)) return;
    // A device model may start another channel from inside a transfer (the
    // IPU's output when its input arrives): it runs when this one ends.
    if (c.active || fD.running >= 0) return;
    c.active = true;
    fD.running = n;
    fD.fault = false;
    fD.tags = 0;
    fD.qwords = 0;
    eResult r;
    switch ((c.chcr >> 2) & 3) {
    case 0: r = move(n); break;
    case 1: r = toMemory(n) ? destinationChain(n) : sourceChain(n); break;
    case 2: r = interleave(n); break;
    default:
        dmaFault("%s: CHCR 0x%08x selects the reserved mode 3", kChannelName[n], c.chcr);
        r = kFault;
        break;
    }
    if (fD.fault) r = kFault;
    if (n == PLT_DMA_VIF0 || n == PLT_DMA_VIF1) {
        models::vifFlush(n);
        // The next chain starts on a fresh code, not inside the broken one.
        if (r == kFault) models::vifAbort(n);
    }
    c.active = false;
    fD.running = -1;
    if (r == kStalled) {
        c.stalled = true;
        models::dmacRecheck();
        return;
    }
    c.chcr &= ~kDmaChcrStr;
    fD.stat |= 1u << n;
    if (r == kFault) fD.stat |= kDmaStatBeis;
    if (running()) raiseDmac(n);  // outside a run nothing is delivered, and the next run resets
    if (r == kFault && running()) stop(kDmaFaultExit);
    // Channels held behind this one (a PATH3 unmasked by VIF1) start now.
    models::dmacRecheck();
}

void recheckAll() {
    if (fD.running >= 0) return;
    for (int n = 0; n < kDmacChannels; n++)
        if ((fD.ch[n].chcr & kDmaChcrStr) && !fD.ch[n].stalled && !held(n)) runChannel(n);
}

void writeChcr(int n, u32 v) {
    Channel& c = fD.ch[n];
    const bool starting = (v & kDmaChcrStr) && !(c.chcr & kDmaChcrStr);
    // TAG holds the last tag the channel read: a write that stops the channel
    // with no TAG of its own leaves it (so a restart can go on where the chain
    // stood); a start, or a write that names a TAG, takes the TAG written,
    // whose ID says whether the chain ends after QWC.
    if (!(v & kDmaChcrStr) && !(v & kDmaChcrTagMask)) v |= c.chcr & kDmaChcrTagMask;
    c.chcr = v;
    if (!starting) return;
    c.stalled = false;
    // A (re)start with QWC > 0 finishes that data as the tag in CHCR.TAG says.
    c.endAfterData = tagEnds(v);
    if (((v >> 28) & 7) == PLT_DMA_RET && ((v >> 4) & 3) == 0) c.endAfterData = true;
    runChannel(n);
}

int channelAt(u32 address, u32* offset) {
    for (int n = kDmacChannels - 1; n >= 0; n--) {
        if (address >= kChannelBase[n] && address - kChannelBase[n] < 0x100) {
            *offset = address - kChannelBase[n];
            return n;
        }
    }
    return -1;
}

u64 regRead(void*, u32 address, int) {
    switch (address) {
    case D_CTRL: return fD.ctrl;
    case D_STAT: return fD.stat;
    case D_PCR: return fD.pcr;
    case D_SQWC: return fD.sqwc;
    case D_RBSR: return fD.rbsr;
    case D_RBOR: return fD.rbor;
    case D_STADR: return fD.stadr;
    case D_ENABLER:
    case D_ENABLEW: return fD.enable;
    }
    u32 off = 0;
    int n = channelAt(address, &off);
    if (n < 0) return 0;
    const Channel& c = fD.ch[n];
    switch (off) {
    case 0x00: return c.chcr;
    case 0x10: return c.madr;
    case 0x20: return c.qwc;
    case 0x30: return c.tadr;
    case 0x40: return c.asr0;
    case 0x50: return c.asr1;
    case 0x80: return c.sadr;
    }
    return 0;
}

void regWrite(void*, u32 address, u64 value, int) {
    const u32 v = static_cast<u32>(value);
    switch (address) {
    case D_CTRL:
        fD.ctrl = v;
        recheckAll();
        return;
    case D_STAT:
        // Completion and error flags clear by writing 1; the masks toggle.
        fD.stat &= ~(v & (kDmaStatCisMask | kDmaStatSis | kDmaStatMeis | kDmaStatBeis));
        fD.stat ^= v & kDmaStatCimMask;
        return;
    case D_PCR: fD.pcr = v; return;
    case D_SQWC: fD.sqwc = v; return;
    case D_RBSR: fD.rbsr = v; return;
    case D_RBOR: fD.rbor = v; return;
    case D_STADR: fD.stadr = v; return;
    case D_ENABLER: return;
    case D_ENABLEW:
        fD.enable = v;
        recheckAll();
        return;
    }
    u32 off = 0;
    int n = channelAt(address, &off);
    if (n < 0) return;
    Channel& c = fD.ch[n];
    switch (off) {
    case 0x00: writeChcr(n, v); break;
    case 0x10: c.madr = v; break;
    case 0x20: c.qwc = v & 0xffff; break;
    case 0x30: c.tadr = v; break;
    case 0x40: c.asr0 = v; break;
    case 0x50: c.asr1 = v; break;
    case 0x80: c.sadr = v & 0x3ff0u; break;
    }
}

void initChans() {
    for (int n = 0; n < kDmacChannels; n++) {
        PltDmaChan& c = fChans[n];
        PltDmaReg* regs = &c.chcr;
        for (u32 i = 0; i < sizeof(PltDmaChan) / sizeof(PltDmaReg); i++) {
            regs[i].address = kChannelBase[n] + i * 16;
            regs[i].pad[0] = regs[i].pad[1] = regs[i].pad[2] = 0;
        }
    }
}

void onReset(void*) {
    fD = Dmac{};
    initChans();
    const RegisterModel model{regRead, regWrite, nullptr};
    mapRegisters(0x10008000u, 0x6100u, model);
    mapRegisters(D_ENABLER, 0x10, model);
    mapRegisters(D_ENABLEW, 0x10, model);
    for (int unit = 0; unit < 2; unit++) models::vifReset(unit);
    models::vifMapRegisters();
    models::vuReset();
    models::vuMapRegisters();
}

[[maybe_unused]] const bool fHooked = (addResetHook(onReset, nullptr), true);

}  // namespace

// ---- seams ------------------------------------------------------------------------

namespace models {

bool faulted() { return fD.fault; }
void dmacRecheck() { recheckAll(); }

}  // namespace models

// ---- host interface -------------------------------------------------------------

void setDmaDevice(int channel, const DmaDevice& device) {
    if (channel >= 0 && channel < kDmacChannels) fDevices[channel] = device;
}

void dmaResume(int channel) {
    if (channel < 0 || channel >= kDmacChannels) return;
    fD.ch[channel].stalled = false;
    runChannel(channel);
}

void setDmaLimits(u32 maxTags, u32 maxQwords) {
    fMaxTags = maxTags ? maxTags : kDefaultMaxTags;
    fMaxQwords = maxQwords ? maxQwords : kDefaultMaxQwords;
}

const std::string& dmaLastFault() { return fD.lastFault; }

void dmaFault(const char* format, ...) {
    if (fD.fault) return;  // the first fault of a transfer says what went wrong
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fD.fault = true;
    fD.lastFault = text;
    message("dma: %s; transfer stopped", text);
    // Outside a transfer nothing else will act on it.
    if (fD.running < 0) {
        fD.fault = false;
        if (running()) stop(kDmaFaultExit);
    }
}

void dmaStart(int channel, u32 chcr) {
    if (channel < 0 || channel >= kDmacChannels) return;
    fD.ch[channel].chcr &= ~kDmaChcrStr;
    writeChcr(channel, chcr);
}

bool path3Masked() { return models::vifPath3Masked(); }

std::vector<u128> ChainCapture::path(eGifPath p) const {
    std::vector<u128> out;
    for (const GifRecord& r : gif)
        if (r.path == p) out.insert(out.end(), r.data.begin(), r.data.end());
    return out;
}

namespace {
void recordGif(void* context, eGifPath path, const u128* data, u32 qwc) {
    static_cast<ChainCapture*>(context)->gif.push_back({path, std::vector<u128>(data, data + qwc)});
}
}  // namespace

ChainCapture captureChain(int channel, const void* chain, u32 chcr) {
    ChainCapture cap;
    if (channel < 0 || channel >= kDmacChannels) {
        cap.fault = "no such channel";
        return cap;
    }
    const std::string before = fD.lastFault;
    fD.lastFault.clear();
    int observer = addGifObserver(recordGif, &cap);
    Channel& c = fD.ch[channel];
    c.qwc = 0;
    c.tadr = static_cast<u32>(reinterpret_cast<uintptr_t>(chain));
    dmaStart(channel, chcr | kDmaChcrStr);
    removeGifObserver(observer);
    cap.chcr = c.chcr;
    cap.fault = fD.lastFault;
    cap.ok = cap.fault.empty() && !(c.chcr & kDmaChcrStr);
    if (cap.fault.empty()) fD.lastFault = before;
    for (int unit = 0; unit < 2; unit++) {
        PltVu* vu = pltVu(unit);
        cap.vuData[unit].assign(vu->data, vu->data + vu->dataQwc);
        cap.vuMicro[unit].assign(vu->micro, vu->micro + vu->microInstrs);
    }
    return cap;
}

}  // namespace host

// ---- the DMA library -------------------------------------------------------------------

using namespace host;

int pltDmaReset(int enable) {
    for (int n = 0; n < kDmacChannels; n++) {
        Channel& c = fD.ch[n];
        c = Channel{};
    }
    fD.stat = 0;
    fD.pcr = 0;
    fD.sqwc = 0;
    fD.rbsr = 0;
    fD.rbor = 0;
    fD.stadr = 0;
    fD.enable = 0;
    fD.ctrl = enable ? u32{kDmaCtrlDmae} : 0u;
    return 0;
}

PltDmaChan* pltDmaGetChan(int channel) {
    if (channel < 0 || channel >= kDmacChannels) return nullptr;
    if (!fChans[channel].chcr.address) initChans();
    return &fChans[channel];
}

namespace {
int chanIndex(const PltDmaChan* chan) {
    for (int n = 0; n < kDmacChannels; n++)
        if (chan == &fChans[n]) return n;
    return -1;
}
u32 dirFor(int n) {
    return (n == PLT_DMA_FROM_IPU || n == PLT_DMA_FROM_SIF0 || n == PLT_DMA_FROM_SPR) ? 0u : u32{kDmaChcrDir};
}
}  // namespace

void pltDmaSend(PltDmaChan* chan, const void* tag) {
    int n = chanIndex(chan);
    if (n < 0) return;
    u32 keep = fD.ch[n].chcr & (kDmaChcrTte | kDmaChcrTie);
    pltWrite32(kChannelBase[n] + 0x20, 0);
    pltWrite32(kChannelBase[n] + 0x30, static_cast<u32>(reinterpret_cast<uintptr_t>(tag)));
    pltWrite32(kChannelBase[n], keep | dirFor(n) | kDmaChcrModChain | kDmaChcrStr);
}

void pltDmaSendN(PltDmaChan* chan, const void* address, int qwc) {
    int n = chanIndex(chan);
    if (n < 0) return;
    u32 keep = fD.ch[n].chcr & (kDmaChcrTte | kDmaChcrTie);
    pltWrite32(kChannelBase[n] + 0x10, static_cast<u32>(reinterpret_cast<uintptr_t>(address)));
    pltWrite32(kChannelBase[n] + 0x20, static_cast<u32>(qwc) & 0xffff);
    pltWrite32(kChannelBase[n], keep | dirFor(n) | kDmaChcrStr);
}

int pltDmaIsBusy(PltDmaChan* chan) {
    int n = chanIndex(chan);
    return n >= 0 && (pltRead32(kChannelBase[n]) & kDmaChcrStr) ? 1 : 0;
}
