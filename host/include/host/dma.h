// The host side of the DMA controller, VIF and VU models: device hooks for
// the channels whose far end lives elsewhere (IPU, SIF, GS download), limits,
// fault reporting, and chain capture for tests.
#pragma once
#include <string>
#include <vector>

#include "host/gif.h"
#include "plt/dma.h"
#include "plt/vu.h"

namespace host {

// The far end of a channel. toDevice takes memory data (IPU_TO, SIF1, SIF2
// with DIR 1); fromDevice fills memory (IPU_FROM, SIF0, SIF2 with DIR 0,
// VIF1 with DIR 0 for GS downloads). Each returns how many quadwords it
// moved; fewer than asked leaves the channel busy (STR set, MADR/QWC where
// it stopped) until the device calls dmaResume.
struct DmaDevice {
    u32 (*toDevice)(void* context, const u128* data, u32 qwc) = nullptr;
    u32 (*fromDevice)(void* context, u128* out, u32 qwc) = nullptr;
    void* context = nullptr;
};
void setDmaDevice(int channel, const DmaDevice& device);
// Continues a channel a device held (it has data or room again).
void dmaResume(int channel);

// Limits that turn a runaway chain into a fault (defaults: 262144 tags and
// 4M quadwords per transfer; 0 restores a default). Kept across kernel resets,
// like the devices.
void setDmaLimits(u32 maxTags, u32 maxQwords);

// A malformed transfer (bad tag, address, VIF code, missing microprogram)
// stops the transfer: a "dma: ..." message, STR clear, D_STAT.BEIS and the
// channel's completion flag set. Inside a run the run then stops too (exit
// code kDmaFaultExit), since the game would wait for that chain forever.
constexpr int kDmaFaultExit = 70;
// The last fault's message ("" when none since the last reset).
const std::string& dmaLastFault();
// Reports a fault from a host model that works inside a transfer.
void dmaFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs a channel now as a write of CHCR would (the tests' and the capture's
// entry; no delivery point). `chcr` must have STR set.
void dmaStart(int channel, u32 chcr);

// What one chain produced: every GIF transfer in order, and the VU images
// after it.
struct GifRecord {
    eGifPath path;
    std::vector<u128> data;
};
struct ChainCapture {
    bool ok = false;          // the transfer completed without a fault
    std::string fault;
    std::vector<GifRecord> gif;
    std::vector<u128> vuData[2];
    std::vector<u64> vuMicro[2];
    u32 chcr = 0;             // the channel's CHCR after the transfer
    // The quadwords that went out on one path, concatenated.
    std::vector<u128> path(eGifPath p) const;
};
// Runs the source chain at `chain` on `channel` (VIF0, VIF1 or GIF) with
// CHCR = `chcr` and collects what it produced. The kernel must be reset.
ChainCapture captureChain(int channel, const void* chain, u32 chcr = 0x145);

// Whether VIF1 holds PATH3 (MSKPATH3).
bool path3Masked();

}  // namespace host
