// Privileged GS registers at 0x12000000, attachment to the kernel, and the
// vertical-blank work (field bits, picture output, captures).
#include "gs_state.h"
#include "host/display.h"
#include "host/gs_capture.h"
#include "host/kernel.h"
#include "host/options.h"

namespace host {
namespace gsi {

namespace {

constexpr u32 kPrivBase = 0x12000000;
constexpr u32 kPrivSize = 0x2000;
constexpr u64 kCsrRevId = (u64{0x1B} << 16) | (u64{0x55} << 24);
constexpr u64 kCsrFifoEmpty = u64{1} << 14;

// 32-bit accesses reach one half of a 64-bit register.
u64 regRead(void*, u32 address, int bits) {
    u64 v = gsPrivRead(address);
    if (bits == 32) return (address & 4) ? v >> 32 : v & 0xFFFFFFFF;
    return v;
}
void regWrite(void*, u32 address, u64 value, int bits) {
    if (bits == 32) {
        u64 old = (address & ~7u) == kGsCsr ? 0 : gsPrivRead(address);
        value &= 0xFFFFFFFF;
        value = (address & 4) ? (old & 0xFFFFFFFF) | (value << 32) : (old & ~u64{0xFFFFFFFF}) | value;
    }
    gsPrivWrite(address, value);
}

void vblankHook(void*) { gsVblank(); }
void exitHook(void*) {
    captureFinish();
    displayFinish();
    // The drawing threads end with the run: none is left waiting at process exit.
    gsSetThreads(1);
    S().attached = false;
}
void gifSink(void*, eGifPath path, const u128* data, u32 qwc) { gsGifInput(path, data, qwc); }

u64 fLastField = ~u64{0};

// PATH1/2/3 data reaches this GS from program start, kernel or not.
const bool fGifConnected = (setGifConsumer(gifSink, nullptr), true);

}  // namespace

void raiseGs(u64 csrBit, u64 maskBit) {
    State& s = S();
    s.csr |= csrBit;
    if (s.attached && !(s.imr & maskBit)) raiseIntc(INTC_GS);
}

}  // namespace gsi

using namespace gsi;

u64 gsPrivRead(u32 address) {
    State& s = S();
    // What the CPU reads here may tell it the drawing is done.
    finishDraws();
    address &= ~7u;
    if (address < kPrivBase + 0x100 && address >= kPrivBase) return s.priv[((address - kPrivBase) >> 4) & 15];
    switch (address) {
    case kGsCsr: return s.csr | kCsrRevId | kCsrFifoEmpty;
    case kGsImr: return s.imr;
    case kGsBusdir: return s.busdir;
    case kGsSiglblid: return s.siglblid;
    default:
        warn("read of unknown GS register 0x%08x", address);
        return 0;
    }
}

void gsPrivWrite(u32 address, u64 value) {
    State& s = S();
    address &= ~7u;
    if (address < kPrivBase + 0x100 && address >= kPrivBase) {
        s.priv[((address - kPrivBase) >> 4) & 15] = value;
        return;
    }
    switch (address) {
    case kGsCsr:
        if (value & kCsrReset) {
            gsReset();
            return;
        }
        s.csr &= ~(value & (kCsrSignal | kCsrFinish | kCsrHsint | kCsrVsint | kCsrEdwint));
        return;
    case kGsImr: s.imr = value & 0x7F00; return;
    case kGsBusdir: s.busdir = value & 1; return;
    case kGsSiglblid: s.siglblid = value; return;
    default:
        warn("write of unknown GS register 0x%08x ignored", address);
        return;
    }
}

bool gsAttached() { return S().attached; }

void gsConnectGif() { setGifConsumer(gifSink, nullptr); }

void gsAttach() {
    State& s = S();
    gsConnectGif();
    if (s.attached) return;
    s.attached = true;
    gsSetThreadsAuto(options().gsThreads);
    fLastField = ~u64{0};
    // Each run is a fresh console: it starts on the even field, not where the
    // previous run in the process left it.
    s.csr &= ~(kCsrField | kCsrNfield);
    mapRegisters(kPrivBase, kPrivSize, RegisterModel{regRead, regWrite, nullptr});
    addVblankHook(vblankHook, nullptr);
    addExitHook(exitHook, nullptr);
    displayStart();
    captureStart();
}

void gsVblank() {
    State& s = S();
    finishDraws();
    // Attaching twice in one run must not toggle the field twice.
    u64 field = fieldCount();
    if (s.attached && field == fLastField) return;
    fLastField = field;
    s.csr ^= kCsrNfield | kCsrField;
    s.csr |= kCsrVsint;
    captureField();
    displayField();
}

}  // namespace host
