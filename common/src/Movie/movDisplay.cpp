/*
 * Builds the DMA chains that upload a decoded picture to GS memory and draw it as a textured
 * sprite, and keeps the ring of frame buffers those chains belong to. The packet setters each
 * append 16 bytes and return the next free position, so a chain is written by passing one pointer
 * through them. A decoder fills the frame from GetAvailableBuffer and publishes it with IncCount;
 * the display side takes the oldest from GetFirstFullTag and releases it with DecCount. Attach has
 * to run before SetTags, which uses its screen rectangle and texture base.
 */
#include "Movie/movDisplay.h"

#include <cstring>

#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace {

enum : u64 {
    kRegPrim = 0x00,
    kRegRgbaq = 0x01,
    kRegUv = 0x03,
    kRegXyz2 = 0x05,
    kRegTex0_1 = 0x06,
    // Not a register to write: as a GIF tag's descriptor it says that each quadword carries its
    // own register address beside the data.
    kRegAd = 0x0E,
    kRegTex1_1 = 0x14,
    kRegTexflush = 0x3F,
    kRegScissor1 = 0x40,
    kRegAlpha1 = 0x42,
    kRegTest1 = 0x47,
    kRegZbuf1 = 0x4E,
    kRegBitbltbuf = 0x50,
    kRegTrxpos = 0x51,
    kRegTrxreg = 0x52,
    kRegTrxdir = 0x53,
};
enum : int { kGifPacked = 0, kGifImage = 2, kPrimSprite = 6 };
constexpr u64 kAlphaBlend = 0x44;  // (Cs - Cd) x As + Cd

u8* quad(u8* p, u64 lo, u64 hi) {
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 8);
    return p + 16;
}

// Cuts v to its field so that a value too large cannot spill into the neighbouring ones; 16 in a
// 4-bit field becomes 0. The width must stay below 64.
u64 bits(u64 v, int at, int width) { return (v & ((u64{1} << width) - 1)) << at; }

}  // namespace

int movChainSize(int maxWidth, int maxHeight) {
    // A macroblock takes 6 quadwords in SetTags and the rest of a chain 27. The 45 spare ones
    // cover those even after up to 15 are lost in rounding to 256 bytes. For 720x480 that is 1350
    // macroblocks and 130304 bytes. movMoviePlayer::GetBufferSize repeats this formula, so both
    // must change together.
    const int mb = ((maxWidth / 16) * maxHeight) / 16;
    return 256 * ((6 * mb + 45) / 16);
}

// ---- packet setters ------------------------------------------------------------

u8* SetGifAD(u8* p, u64 address, u64 data) { return quad(p, data, address); }

u8* SetBITBLTBUF(u8* p, int dbp, int dbw, int dpsm) {
    // Only the destination fields are set, since the data comes from main memory and not from GS
    // memory.
    return SetGifAD(p, kRegBitbltbuf, bits(dbp, 32, 14) | bits(dbw, 48, 6) | bits(dpsm, 56, 6));
}
u8* SetTRXPOS(u8* p, int dir, int dsax, int dsay) {
    return SetGifAD(p, kRegTrxpos, bits(dsax, 32, 11) | bits(dsay, 48, 11) | bits(dir, 59, 2));
}
u8* SetTRXREG(u8* p, int rrw, int rrh) { return SetGifAD(p, kRegTrxreg, bits(rrw, 0, 12) | bits(rrh, 32, 12)); }
u8* SetTRXDIR(u8* p, int xdir) { return SetGifAD(p, kRegTrxdir, bits(xdir, 0, 2)); }
u8* SetZBUF_1(u8* p, int zbp, int psm, int zmsk) {
    return SetGifAD(p, kRegZbuf1, bits(zbp, 0, 9) | bits(psm, 24, 4) | bits(zmsk, 32, 1));
}
u8* SetTEST_1(u8* p, int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst) {
    return SetGifAD(p, kRegTest1,
                    bits(ate, 0, 1) | bits(atst, 1, 3) | bits(aref, 4, 8) | bits(afail, 12, 2) | bits(date, 14, 1) |
                        bits(datm, 15, 1) | bits(zte, 16, 1) | bits(ztst, 17, 2));
}
// Both x bounds come before the y bounds, and the bounds are inclusive.
u8* SetSCISSOR_1(u8* p, int x0, int x1, int y0, int y1) {
    return SetGifAD(p, kRegScissor1, bits(x0, 0, 11) | bits(x1, 16, 11) | bits(y0, 32, 11) | bits(y1, 48, 11));
}
u8* SetTEX0_1(u8* p, int tbp, int tbw, int psm, int tw, int th, int tcc, int tfx, int cbp, int cpsm, int csm, int csa,
              int cld) {
    return SetGifAD(p, kRegTex0_1,
                    bits(tbp, 0, 14) | bits(tbw, 14, 6) | bits(psm, 20, 6) | bits(tw, 26, 4) | bits(th, 30, 4) |
                        bits(tcc, 34, 1) | bits(tfx, 35, 2) | bits(cbp, 37, 14) | bits(cpsm, 51, 4) |
                        bits(csm, 55, 1) | bits(csa, 56, 5) | bits(cld, 61, 3));
}
u8* SetTEXFLUSH(u8* p) { return SetGifAD(p, kRegTexflush, 0); }
u8* SetPRIM(u8* p, int prim, int iip, int tme, int fge, int abe, int aa1, int fst, int ctxt, int fix) {
    return SetGifAD(p, kRegPrim,
                    bits(prim, 0, 3) | bits(iip, 3, 1) | bits(tme, 4, 1) | bits(fge, 5, 1) | bits(abe, 6, 1) |
                        bits(aa1, 7, 1) | bits(fst, 8, 1) | bits(ctxt, 9, 1) | bits(fix, 10, 1));
}
u8* SetRGBAQ(u8* p, int r, int g, int b, int a, float q) {
    u32 qbits;
    // The register wants the float's bit pattern, not a converted integer.
    std::memcpy(&qbits, &q, 4);
    return SetGifAD(p, kRegRgbaq, bits(r, 0, 8) | bits(g, 8, 8) | bits(b, 16, 8) | bits(a, 24, 8) | bits(qbits, 32, 32));
}
u8* SetUV(u8* p, int u, int v) { return SetGifAD(p, kRegUv, bits(u, 0, 14) | bits(v, 16, 14)); }
u8* SetXYZ2(u8* p, int x, int y, u32 z) { return SetGifAD(p, kRegXyz2, bits(x, 0, 16) | bits(y, 16, 16) | bits(z, 32, 32)); }

u8* SetGifTag(u8* p, u64 regs, int nreg, int flg, int prim, int pre, int eop, int nloop) {
    const u64 lo = bits(nloop, 0, 15) | bits(eop, 15, 1) | bits(pre, 46, 1) | bits(prim, 47, 11) | bits(flg, 58, 2) |
                   bits(nreg, 60, 4);
    return quad(p, lo, regs);
}

u8* SetDMAscTag(u8* p, int spr, u32 address, int irq, int id, int pce, int qwc) {
    const u64 lo = bits(qwc, 0, 16) | bits(pce, 26, 2) | bits(id, 28, 3) | bits(irq, 31, 1) |
                   bits(address, 32, 31) | bits(spr, 63, 1);
    return quad(p, lo, 0);
}

u8* SetTexRect(u8* p, const movDispRect& s, const movDispRect& t) {
    // A sprite is given by two opposite corners, and each XYZ2 write completes a vertex with the
    // UV set before it, so the order matters. Positions and UVs are in sixteenths. The six
    // quadwords written here are part of the count in SetTags' last GIF tag.
    p = SetPRIM(p, kPrimSprite, 1, 1, 0, 1, 0, 1, 0, 0);
    p = SetRGBAQ(p, 128, 128, 128, 128, 1.0f);
    p = SetUV(p, t.x, t.y);
    p = SetXYZ2(p, s.x, s.y, 0);
    p = SetUV(p, t.x + t.width, t.y + t.height);
    return SetXYZ2(p, s.x + s.width, s.y + s.height, 0);
}

// ---- the frame buffers ------------------------------------------------------------

VoTag* movVoBuf::Tag(int i) const {
    // Each tag is followed by its two chains, so tags cannot be indexed as a plain array. At
    // 720x480 they are 64 + 2 * 130304 = 260672 bytes apart. The maximum size must be set before
    // the first call.
    const int stride = 64 + 2 * movChainSize(maxWidth, maxHeight);
    return reinterpret_cast<VoTag*>(reinterpret_cast<u8*>(tags) + static_cast<size_t>(i) * stride);
}

bool movVoBuf::Create(VoData* d, VoTag* t, int n, int w, int h) {
    data = d;
    tags = t;
    bufferCount = n;
    maxWidth = w;
    maxHeight = h;
    count = writeIndex = 0;
    for (int i = 0; i < n; i++) {
        Tag(i)->status = kVoTagFree;
        Tag(i)->secondChainOffset = movChainSize(w, h);
    }
    return true;
}

bool movVoBuf::Reset() {
    count = writeIndex = 0;
    return true;
}

// Reserves nothing: the same frame is returned until IncCount moves on, and null while the ring is
// full.
VoData* movVoBuf::GetAvailableBuffer() { return count == bufferCount ? nullptr : Frame(writeIndex); }

void movVoBuf::IncCount() {
    // DecCount runs in the GIF DMA interrupt handler, and an interrupt in the middle of count++
    // would lose its decrement. Interrupts come back on only if they were on before.
    const int was = DIntr();
    Tag(writeIndex)->status = kVoTagWaiting;
    count++;
    writeIndex = (writeIndex + 1) % bufferCount;
    if (was) EIntr();
}

void movVoBuf::DecCount() {
    if (count > 0) count--;
}

VoTag* movVoBuf::GetFirstFullTag() {
    if (count == 0) return nullptr;
    // With 5 buffers, writeIndex 1 and count 3, the oldest waiting frame is number 3.
    return Tag((writeIndex - count + bufferCount) % bufferCount);
}

void movVoBuf::ValidateImageSize(int w, int h) const {
    if (w > maxWidth || h > maxHeight)
        sysStatus::Error("movVoBuf::ValidateImageSize-invalid image size %ix%i (max is %ix%i)\n", w, h, maxWidth,
                         maxHeight);
}

// ---- the display chains -----------------------------------------------------------

void movDisplay::Attach(int ax, int ay, int aw, int ah, int tb) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    screenWidth = d->settings.width;
    screenHeight = d->settings.height;
    // -1 asks for the default, here the screen centred on the offset. Half a width in sixteenths
    // of a pixel is width * 8, so 640 pixels give 5120.
    x = ax == -1 ? d->settings.offsetX - screenWidth * 8 : ax;
    y = ay == -1 ? d->settings.offsetY - screenHeight * 8 : ay;
    width = aw == -1 ? screenWidth * 16 : aw;
    height = ah == -1 ? screenHeight * 16 : ah;
    // Counted in 256-byte blocks, this lies past two 32-bit buffers of the screen's size, with the
    // width rounded up to 64 and the height to 32. A 640x224 screen gives 640 * 7 = 4480.
    textureBase = tb == -1 ? ((screenWidth + 63) & ~63) * ((screenHeight + 31) / 32) : tb;
}

void movDisplay::SetTags(u8* chain, const VoData* frame, int field, int pictureWidth, int pictureHeight, int windowX,
                         int windowY, int windowWidth, int windowHeight, u64 tex1) const {
    // Written through the uncached view, the chain is in memory for the DMA without a cache flush.
    u8* p = pltUncached(chain);
    const int tbw = (pictureWidth + 63) / 64;
    // Only the chain for field 0 uploads the picture; the other one draws from the texture already
    // in GS memory.
    if (field == 0) {
        p = SetDMAscTag(p, 0, 0, 0, PLT_DMA_CNT, 0, 3);
        p = SetGifTag(p, kRegAd, 1, kGifPacked, 0, 0, 0, 2);
        p = SetBITBLTBUF(p, textureBase, tbw, PLT_GS_PSMCT32);
        p = SetTRXREG(p, 16, 16);
        const u8* block = frame;
        // Macroblocks are stored down each column, 1024 bytes (16 * 16 * 4) apiece. At a picture
        // height of 480 the second column starts 30 * 1024 bytes in.
        for (int cx = 0; cx < pictureWidth / 16; cx++)
            for (int cy = 0; cy < pictureHeight / 16; cy++, block += 1024) {
                p = SetDMAscTag(p, 0, 0, 0, PLT_DMA_CNT, 0, 4);
                p = SetGifTag(p, kRegAd, 1, kGifPacked, 0, 0, 0, 2);
                p = SetTRXPOS(p, 0, cx * 16, cy * 16);
                p = SetTRXDIR(p, 0);
                p = SetGifTag(p, 0, 0, kGifImage, 0, 0, 0, 64);
                // The pixels are sent from the frame itself by reference: 64 quadwords, the amount
                // the image tag before it announces.
                p = SetDMAscTag(p, 0, static_cast<u32>(reinterpret_cast<uintptr_t>(block)) & 0x0FFFFFFFu, 0,
                                PLT_DMA_REF, 0, 64);
            }
    }
    // The display's depth buffer, written to never.
    u64 zbuf = 0;
    if (const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) zbuf = d->dbuff1.draw0.zbuf.data;
    p = SetDMAscTag(p, 0, 0, 0, PLT_DMA_CNT, 0, 4);
    p = SetGifTag(p, kRegAd, 1, kGifPacked, 0, 0, 1, 3);
    p = SetZBUF_1(p, static_cast<int>(zbuf & 0x1FF), static_cast<int>((zbuf >> 24) & 0xF), 1);
    p = SetTEST_1(p, 0, 0, 0, 0, 0, 0, 0, 0);
    // The lower bound is twice the screen height to let through the second rectangle drawn below.
    p = SetSCISSOR_1(p, 0, screenWidth - 1, 0, 2 * screenHeight - 1);
    // 17 quadwords are the GIF tag and its 16 register writes: four settings and two rectangles of
    // six. Any write added or removed must change both counts.
    p = SetDMAscTag(p, 0, 0, 0, PLT_DMA_END, 0, 17);
    p = SetGifTag(p, kRegAd, 1, kGifPacked, 0, 0, 1, 16);
    // Drops texels cached from the previous picture, which used the same texture address.
    p = SetTEXFLUSH(p);
    p = SetGifAD(p, kRegTex1_1, tex1);
    p = SetTEX0_1(p, textureBase, tbw, PLT_GS_PSMCT32, 10, 10, 1, 0, 0, 0, 0, 0, 0);
    p = SetGifAD(p, kRegAlpha1, kAlphaBlend);
    const movDispRect texture{windowX, windowY, windowWidth, windowHeight};
    movDispRect screen{x, y, width, height};
    p = SetTexRect(p, screen, texture);
    screen.y += screenHeight * 16;
    SetTexRect(p, screen, texture);
}
