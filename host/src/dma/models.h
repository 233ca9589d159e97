// The seams between the DMA controller, the VIFs and the VUs (host only).
#pragma once
#include "plt/types.h"

namespace host::models {

// ---- DMA controller (dmac.cpp) ----
// A fault was reported during the transfer that is running.
bool faulted();
// Held channels may start now (PATH3 unmasked).
void dmacRecheck();

// ---- VIF (vif.cpp) ----
void vifReset(int unit);
void vifMapRegisters();
// Feeds 32-bit words of the channel's stream to VIF `unit`; stops early on a fault.
void vifFeed(int unit, const u32* words, u32 count);
// Sends what DIRECT has collected so far to the GIF.
void vifFlush(int unit);
// Drops the code whose data was still arriving (after a fault).
void vifAbort(int unit);
bool vifPath3Masked();

// ---- VU (vu.cpp) ----
void vuReset();
void vuMapRegisters();
void vuWriteMicro(int unit, u32 index, u64 instruction);
// Runs the microprogram at `address` (MSCAL) or where the last run stopped (MSCNT).
void vuStart(int unit, u32 address);
void vuContinue(int unit);

}  // namespace host::models
