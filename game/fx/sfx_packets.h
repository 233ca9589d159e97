// Small packet words the effect drawers share: a DMA tag with its VIF
// DIRECT code of the same size, and an A+D GIF tag.
#pragma once
#include "plt/types.h"
#include "texManager/texGsWords.h"

enum : u64 { kSfxVifDirect = 0x50000000 };

inline u128 sfx_directTag(u32 id, u32 qwc) {
    return u128{texgs::dmaTag(id, qwc, 0), u64{kSfxVifDirect | qwc} << 32};
}
inline u128 sfx_adTag(u32 nloop) {
    return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
}
