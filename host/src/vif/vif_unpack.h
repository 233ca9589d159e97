// UNPACK: VIF data into VU data memory in every format, with masks, the
// offset and difference modes, and cycle skipping and filling.
#pragma once
#include "plt/vu.h"

namespace host {

// The most data words one UNPACK can carry (256 vectors of 16 bytes).
constexpr u32 kUnpackMaxWords = 1024;

struct UnpackState {
    int unit;
    u32 code;     // the UNPACK code
    u32 cycle;    // CYCLE: CL bits 0-7, WL bits 8-15
    u32 mode;     // MODE: 0 normal, 1 offset, 2 difference
    u32 mask;     // MASK
    u32 tops;     // VIF1 TOPS (FLG)
    u32* row;     // R0-R3, changed by the difference mode
    const u32* col;
};

// Whether CMD (0x60-0x7f) is a valid UNPACK (vl 3 exists only with vn 3).
bool unpackValid(u32 cmd);
// Data words that follow the code, given the cycle register.
u32 unpackWords(u32 code, u32 cycle);
// Writes the vectors. `data` holds the UNPACK's words; `after` the words that
// follow it in the stream (a V3 vector's w reads on past the data).
void vifUnpack(const UnpackState& s, PltVu* vu, const u32* data, u32 words, const u32* after, u32 afterCount);

}  // namespace host
