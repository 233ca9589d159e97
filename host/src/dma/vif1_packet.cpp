// The VIF1 packet helpers: a source chain built word by word.
#include "plt/dma.h"

namespace {

u32 wordIndex(const PltVif1Packet* pk) { return static_cast<u32>(pk->current - reinterpret_cast<u32*>(pk->base)); }

void padToQword(PltVif1Packet* pk) {
    while (wordIndex(pk) & 3) *pk->current++ = 0;  // VIF NOPs
}

void closeDmaTag(PltVif1Packet* pk) {
    // With no tag open this does nothing, so openDmaTag and pltVif1PkTerminate can call it without
    // a check.
    if (!pk->dmaTag) return;
    padToQword(pk);
    // The count leaves out the tag's own quadword: a tag at word 0 with `current` at word 12 after
    // padding gives 12 / 4 - 1 = 2.
    const u32 qwc = static_cast<u32>(pk->current - pk->dmaTag) / 4 - 1;
    pk->dmaTag[0] = (pk->dmaTag[0] & ~0xffffu) | (qwc & 0xffff);
    pk->dmaTag = nullptr;
}

void openDmaTag(PltVif1Packet* pk, u32 id, u32 opt) {
    closeDmaTag(pk);
    // closeDmaTag pads only when a tag was open; a tag must start on a quadword in either case.
    padToQword(pk);
    pk->dmaTag = pk->current;
    *pk->current++ = pltDmaTagHead(id, 0) | opt;
    *pk->current++ = 0;
}

}  // namespace

void pltVif1PkInit(PltVif1Packet* pk, u128* buffer) {
    pk->base = buffer;
    pltVif1PkReset(pk);
}

void pltVif1PkReset(PltVif1Packet* pk) {
    pk->current = reinterpret_cast<u32*>(pk->base);
    pk->dmaTag = nullptr;
    pk->vifCode = nullptr;
    pk->gifTag = nullptr;
    pk->gifRegs = 0;
    pk->gifMode = 0;
}

void pltVif1PkCnt(PltVif1Packet* pk, u32 opt) { openDmaTag(pk, PLT_DMA_CNT, opt); }
void pltVif1PkEnd(PltVif1Packet* pk, u32 opt) { openDmaTag(pk, PLT_DMA_END, opt); }

void pltVif1PkAddCode(PltVif1Packet* pk, u32 code) { *pk->current++ = code; }
void pltVif1PkAddData(PltVif1Packet* pk, u32 word) { *pk->current++ = word; }

void pltVif1PkAddGsData(PltVif1Packet* pk, u64 value) {
    *pk->current++ = static_cast<u32>(value);
    *pk->current++ = static_cast<u32>(value >> 32);
}

void pltVif1PkOpenDirectCode(PltVif1Packet* pk, int opt) {
    // DIRECT data starts on a quadword: the code takes the last word of one.
    while ((wordIndex(pk) & 3) != 3) *pk->current++ = 0;
    // Kept so that pltVif1PkCloseDirectCode can fill in the size, which is 0 until then.
    pk->vifCode = pk->current;
    *pk->current++ = pltVifCode(PLT_VIF_DIRECT, 0, 0, opt != 0);
}

// Close a GIF tag inside the block first, since padding added here could be counted as its data.
void pltVif1PkCloseDirectCode(PltVif1Packet* pk) {
    if (!pk->vifCode) return;
    padToQword(pk);
    // Data starts one word after the code: a code at word 3 and `current` at word 12 give (12 - 4)
    // / 4 = 2 quadwords.
    const u32 qwc = static_cast<u32>(pk->current - (pk->vifCode + 1)) / 4;
    *pk->vifCode = (*pk->vifCode & ~0xffffu) | (qwc & 0xffff);
    pk->vifCode = nullptr;
}

void pltVif1PkOpenGifTag(PltVif1Packet* pk, u128 tag) {
    padToQword(pk);
    pk->gifTag = reinterpret_cast<u64*>(pk->current);
    // NLOOP, the low 15 bits, stays 0 until the tag is closed.
    pk->gifTag[0] = tag.lo & ~0x7fffull;
    pk->gifTag[1] = tag.hi;
    pk->current += 4;
    pk->gifRegs = static_cast<u32>(tag.lo >> 60) & 0xf;
    // A register count of 0 in the tag stands for 16; it also divides in pltVif1PkCloseGifTag, so
    // it must not stay 0.
    if (!pk->gifRegs) pk->gifRegs = 16;
    pk->gifMode = static_cast<int>((tag.lo >> 58) & 3);
}

void pltVif1PkCloseGifTag(PltVif1Packet* pk) {
    if (!pk->gifTag) return;
    // Measured before the padding below: three REGLIST loops of one register are 6 words and give
    // 3, while the padded 8 words would give 4.
    const u32 words = static_cast<u32>(pk->current - reinterpret_cast<u32*>(pk->gifTag)) - 4;
    u32 nloop;
    if (pk->gifMode == 0)
        nloop = words / 4 / pk->gifRegs;
    else if (pk->gifMode == 1)
        nloop = words / 2 / pk->gifRegs;
    else
        nloop = words / 4;
    pk->gifTag[0] = (pk->gifTag[0] & ~0x7fffull) | (nloop & 0x7fff);
    padToQword(pk);
    pk->gifTag = nullptr;
}

// Returns the length in quadwords. Only the DMA tag is closed here; an open DIRECT code or GIF tag
// keeps its zero count, so close those first.
u32 pltVif1PkTerminate(PltVif1Packet* pk) {
    closeDmaTag(pk);
    padToQword(pk);
    return wordIndex(pk) / 4;
}
