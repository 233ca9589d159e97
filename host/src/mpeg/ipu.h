// The IPU as the MPEG library uses it: an input FIFO of eight quadwords fed
// by DMA channel 4, a bit buffer of up to two quadwords in front of it with
// the bit pointer, and an output that DMA channel 3 takes to memory. The
// registers IPU_CMD, IPU_CTRL and IPU_BP act on it.
#pragma once
#include "plt/types.h"

namespace host::ipu {

constexpr u32 kFifoQwords = 8;

// Up to four bytes at the bit pointer without taking them; false when the
// input holds fewer (channel 4 is asked for more first).
bool peek(u8* out, u32 n);
// Takes n bytes (n no more than what peek found).
void skip(u32 n);
// Quadwords taken from the FIFO into the bit buffer since the run began.
u64 quadwordsTaken();

// The IPU_BP and IPU_CTRL values.
u32 bpRegister();
u32 ctrlRegister();
// What a write of IPU_CTRL with the reset bit does: both FIFOs and the bit
// buffer are emptied, the bit pointer is 0.
void reset();

// The output channel's source: `qwc` quadwords at `data` go out on channel 3
// as it asks for them (the caller keeps them until output() returns 0).
void setOutput(const u128* data, u32 qwc);
u32 outputLeft();

}  // namespace host::ipu
