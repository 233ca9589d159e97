// The IPU model: DMA channel 4 fills the input FIFO, the decoder reads the
// bitstream through the bit buffer in front of it, and channel 3 takes the
// decoded pictures out. Only what the MPEG library and the movie player use
// is modelled: the FIFO counts, the bit pointer, the reset and the
// bit-pointer clear.
#include "ipu.h"

#include <algorithm>
#include <cstring>

#include "host/dma.h"
#include "host/kernel.h"
#include "plt/dma.h"
#include "plt/mpeg.h"

namespace host::ipu {
namespace {

struct State {
    u128 fifo[kFifoQwords];
    u32 head = 0, count = 0;      // the input FIFO
    u8 bits[32] = {};             // the bit buffer: `fp` quadwords
    u32 fp = 0, bp = 0;           // quadwords in it, bit pointer in its first
    bool inputHeld = false;       // channel 4 waits for room in the FIFO
    const u128* out = nullptr;    // what channel 3 takes next
    u32 outLeft = 0;
    bool outputHeld = false;      // channel 3 waits for output
    u32 ctrl = 0;                 // the writable control bits
    u64 taken = 0;
};
State fS;

u32 toIpu(void*, const u128* data, u32 qwc) {
    const u32 k = std::min(qwc, kFifoQwords - fS.count);
    for (u32 i = 0; i < k; i++) fS.fifo[(fS.head + fS.count + i) % kFifoQwords] = data[i];
    fS.count += k;
    if (k < qwc) fS.inputHeld = true;
    return k;
}

u32 fromIpu(void*, u128* out, u32 qwc) {
    const u32 k = std::min(qwc, fS.outLeft);
    if (k) std::memcpy(out, fS.out, k * 16);
    fS.out += k;
    fS.outLeft -= k;
    if (k < qwc) fS.outputHeld = true;
    return k;
}

// Room in the FIFO again: a transfer that waited for it goes on.
void resumeInput() {
    if (!fS.inputHeld) return;
    fS.inputHeld = false;
    dmaResume(PLT_DMA_TO_IPU);
}

// Fills the bit buffer from the FIFO until it holds `bits` bits past the
// pointer or is full.
void fill(u32 bits) {
    while (fS.fp * 128 < fS.bp + bits && fS.fp < 2) {
        if (!fS.count) resumeInput();
        if (!fS.count) return;
        std::memcpy(fS.bits + fS.fp * 16, &fS.fifo[fS.head], 16);
        fS.head = (fS.head + 1) % kFifoQwords;
        fS.count--;
        fS.fp++;
        fS.taken++;
        resumeInput();
    }
}

void clearInput() {
    fS.head = fS.count = 0;
    fS.fp = fS.bp = 0;
}

u64 regRead(void*, u32 address, int) {
    switch (address) {
    case IPU_CTRL: return ctrlRegister();
    case IPU_BP: return bpRegister();
    default: return 0;
    }
}

void regWrite(void*, u32 address, u64 value, int) {
    const u32 v = static_cast<u32>(value);
    if (address == IPU_CTRL) {
        if (v & kIpuCtrlRst) reset();
        fS.ctrl = v & ~(kIpuCtrlRst | kIpuCtrlBusy | kIpuCtrlIfcMask | kIpuCtrlOfcMask);
    } else if (address == IPU_CMD && (v >> kIpuCmdCodeShift) == kIpuCmdBclr) {
        clearInput();
        fS.bp = v & kIpuBpBpMask;
        resumeInput();
    }
}

void onReset(void*) {
    fS = State{};
    mapRegisters(IPU_CMD, 0x40, RegisterModel{regRead, regWrite, nullptr});
    DmaDevice in;
    in.toDevice = toIpu;
    setDmaDevice(PLT_DMA_TO_IPU, in);
    DmaDevice out;
    out.fromDevice = fromIpu;
    setDmaDevice(PLT_DMA_FROM_IPU, out);
}

[[maybe_unused]] const bool fHooked = (addResetHook(onReset, nullptr), true);

}  // namespace

bool peek(u8* out, u32 n) {
    fill(8 * n);
    if (fS.fp * 128 < fS.bp + 8 * n) return false;
    std::memcpy(out, fS.bits + fS.bp / 8, n);
    return true;
}

void skip(u32 n) {
    fS.bp += 8 * n;
    while (fS.bp >= 128 && fS.fp > 0) {
        std::memmove(fS.bits, fS.bits + 16, 16);
        fS.fp--;
        fS.bp -= 128;
    }
}

u64 quadwordsTaken() { return fS.taken; }

u32 bpRegister() {
    return (fS.bp & kIpuBpBpMask) | (fS.count << kIpuBpIfcShift) | (fS.fp << kIpuBpFpShift);
}

u32 ctrlRegister() { return fS.ctrl | fS.count; }

void reset() {
    clearInput();
    fS.out = nullptr;
    fS.outLeft = 0;
    resumeInput();
}

void setOutput(const u128* data, u32 qwc) {
    fS.out = data;
    fS.outLeft = qwc;
    if (fS.outputHeld) {
        fS.outputHeld = false;
        dmaResume(PLT_DMA_FROM_IPU);
    }
}

u32 outputLeft() { return fS.outLeft; }

}  // namespace host::ipu
