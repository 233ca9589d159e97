// The graphics library the game calls (plt/gs.h), on top of the GS model.
#include <algorithm>
#include <cstring>
#include "host/gs.h"
#include "host/kernel.h"
#include "plt/gs.h"

namespace {

using namespace host;

// Display settings shared by the calls below. pltGsResetGraph stores them and setDefDBuff reads
// them, so a double buffer has to be set up after the reset whose mode it should follow. The
// defaults are interlaced with FFMD set.
struct LibState {
    u32 interlace = 1;
    u32 ffmd = 1;
    u32 videoMode = PLT_GS_NTSC;
    PltGsVCallback callback = nullptr;
    bool handlerInstalled = false;
};
LibState fLib;

constexpr u64 kAd = 0xE;

// nloop counts the register writes that follow. With a single A+D descriptor per loop, each write
// takes one quadword holding its own register address, so the packet is nloop + 1 quadwords long.
u128 packedTag(u32 nloop, bool eop) {
    u128 t;
    t.lo = nloop | (u64{eop} << 15) | (u64{1} << 60);  // PACKED, NREG 1
    t.hi = kAd;
    return t;
}

// IMAGE mode: nloop counts quadwords of raw pixel data, and no register descriptor is used.
u128 imageTag(u32 nloop, bool eop) {
    u128 t;
    t.lo = nloop | (u64{eop} << 15) | (u64{2} << 58);
    t.hi = 0;
    return t;
}

PltGsAd ad(u32 reg, u64 data) { return PltGsAd{data, reg}; }

// qwc includes the GIF tag. The GIF is connected on each call, so callers need no setup of their
// own.
void send(const void* qwords, u32 qwc) {
    gsConnectGif();
    gifTransfer(kGifPath3, static_cast<const u128*>(qwords), qwc);
}

// Width and height round up to whole pages separately, as a page cannot be shared between rows of
// the buffer. At 640x448, 32 bits take 10 * 14 = 140 pages and 16 bits take 10 * 7 = 70.
u32 pagesFor(int psm, int width, int height) {
    u32 bpp = gsBitsPerPixel(static_cast<u32>(psm));
    u32 pageW = bpp == 32 || bpp == 24 ? 64 : (bpp == 16 ? 64 : 128);
    u32 pageH = bpp == 32 || bpp == 24 ? 32 : (bpp == 16 ? 64 : (bpp == 8 ? 64 : 128));
    return ((static_cast<u32>(width) + pageW - 1) / pageW) * ((static_cast<u32>(height) + pageH - 1) / pageH);
}

void setDefDBuff(PltGsDBuff* db, int psm, int width, int height, int ztest, int zpsm, int clear, u32 ctx) {
    std::memset(db, 0, sizeof *db);
    u32 w = static_cast<u32>(width), h = static_cast<u32>(height);
    u32 fbw = (w + 63) / 64;
    u32 pages = pagesFor(psm, width, height);
    // Both frame buffers are packed from page 0 and the Z buffer follows them. At 640x448 in 32
    // bits the bases are 0, 140 and 280, in the page units that FRAME, ZBUF and DISPFB take.
    u32 fbp[2] = {0, pages};
    u32 zbp = 2 * pages;
    // The picture is stretched to about 2560 video clocks: width 640 gives a factor of 4, stored
    // as MAGH 3, and dw = 2559. A zero width takes factor 4 to avoid the division.
    u32 magh = std::min(w ? 2560 / w : 4u, 16u) - 1;
    u32 dw = w * (magh + 1) - 1;
    bool frameMode = fLib.interlace && fLib.ffmd;
    // With interlace and FFMD both set, the displayed height is twice the buffer's: 224 lines give
    // dh = 447.
    u32 dh = frameMode ? 2 * h - 1 : h - 1;
    for (int i = 0; i < 2; i++) {
        PltGsDispEnv& d = db->disp[i];
        d.pmode = 0x1 | (0x1 << 2) | (0x1 << 5) | (0xFF << 8);  // circuit 1, ALP 1.0
        d.smode2 = fLib.interlace | (fLib.ffmd << 1);
        d.dispfb = fbp[i] | (fbw << 9) | (u64{static_cast<u32>(psm) & 0x1F} << 15);
        d.display = 0 | (u64{magh & 15} << 23) | (u64{dw & 0xFFF} << 32) | (u64{dh & 0x7FF} << 44);
        d.setPosition(636, 50);
        d.bgcolor = 0;
    }
    // The depth test stays enabled even for ztest 0. It then uses ALWAYS, and the ZMSK bit set in
    // zbuf below stops Z writes, so depth has no effect.
    u64 test = ztest ? ((1u << 16) | (static_cast<u32>(ztest & 3) << 17)) : ((1u << 16) | (1u << 17));
    // Offsets are in sixteenths of a pixel and put the picture's centre at primitive coordinate
    // 2048, 2048. For width 640 the X offset is 1728 * 16 = 27648.
    u64 xyoffset = (u64{(2048 - w / 2) << 4}) | (u64{(2048 - h / 2) << 4} << 32);
    PltGsDrawEnv* draws[2] = {&db->draw0, &db->draw1};
    PltGsClear* clears[2] = {&db->clear0, &db->clear1};
    for (int i = 0; i < 2; i++) {
        PltGsDrawEnv& e = *draws[i];
        // Showing buffer i means drawing into the other one.
        e.frame = ad(kGsFrame_1 + ctx, fbp[i ^ 1] | (fbw << 16) | (u64{static_cast<u32>(psm) & 0x3F} << 24));
        // Adding ctx to a context 1 register address selects the context 2 register, which
        // directly follows it.
        e.zbuf = ad(kGsZbuf_1 + ctx, zbp | (u64{static_cast<u32>(zpsm) & 0xF} << 24) | (u64{ztest == 0} << 32));
        e.xyoffset = ad(kGsXyoffset_1 + ctx, xyoffset);
        e.scissor = ad(kGsScissor_1 + ctx, (u64{w - 1} << 16) | (u64{h - 1} << 48));
        e.prmodecont = ad(kGsPrmodecont, 1);
        e.colclamp = ad(kGsColclamp, 1);
        e.dthe = ad(kGsDthe, 0);
        e.test = ad(kGsTest_1 + ctx, test);
        PltGsClear& c = *clears[i];
        // The clear is a sprite that must pass at every pixel, so the test is ALWAYS while it
        // draws and testb puts the caller's test back. Its vertices leave Z at 0, so Z is cleared
        // to 0 unless masked.
        c.testa = ad(kGsTest_1 + ctx, (1u << 16) | (1u << 17));
        c.prim = ad(kGsPrim, 6 | (ctx << 9));
        c.setColor(0, 0, 0, 0);
        c.rgbaq.addr = kGsRgbaq;
        // A margin round the buffer: the scissor trims it, and a half-pixel
        // offset set later still leaves every pixel covered.
        c.xyz2a = ad(kGsXyz2, (u64{(2048 - w / 2 - 8) << 4}) | (u64{(2048 - h / 2 - 8) << 4} << 16));
        c.xyz2b = ad(kGsXyz2, (u64{(2048 + w / 2 + 8) << 4}) | (u64{(2048 + h / 2 + 8) << 4} << 16));
        c.testb = ad(kGsTest_1 + ctx, test);
    }
    // Eight drawing environment registers, plus six for the clear when there is one.
    db->giftag0 = packedTag(clear ? 14 : 8, true);
    db->giftag1 = packedTag(clear ? 14 : 8, true);
    db->clearOn = clear ? 1 : 0;
    db->width = w;
    db->height = h;
    db->context = ctx;
}

// Shows buffer id & 1 and sends the environment that draws into the other. The packet is rebuilt
// from db on each call, so changes to clearOn, the clear colour or the offsets take effect at the
// next swap.
int swapDBuff(PltGsDBuff* db, int id) {
    gsAttach();
    int i = id & 1;
    const PltGsDispEnv& d = db->disp[i];
    gsPrivWrite(kGsPmode, d.pmode);
    gsPrivWrite(kGsSmode2, d.smode2);
    gsPrivWrite(kGsDispfb1, d.dispfb);
    gsPrivWrite(kGsDisplay1, d.display);
    gsPrivWrite(kGsBgcolor, d.bgcolor);
    alignas(16) u128 packet[1 + 8 + 6];
    packet[0] = packedTag(db->clearOn ? 14 : 8, true);
    std::memcpy(&packet[1], i ? &db->draw1 : &db->draw0, sizeof(PltGsDrawEnv));
    if (db->clearOn) std::memcpy(&packet[9], i ? &db->clear1 : &db->clear0, sizeof(PltGsClear));
    send(packet, db->clearOn ? 15 : 9);
    // Bit 13 of CSR is the field being shown, 0 or 1.
    return static_cast<int>((gsPrivRead(kGsCsr) >> 13) & 1);
}

// Recovers the size from the scissor's far corner, so the scissor must start at 0, 0. With cx 2048
// and width 640, ofx = 32768 - 5120 = 27648; half takes 8 sixteenths, half a pixel, off Y. Only
// the structure changes until it is next sent.
void setHalfOffset(PltGsDrawEnv* draw, int cx, int cy, int half) {
    u32 w = static_cast<u32>((draw->scissor.data >> 16) & 0x7FF) + 1;
    u32 h = static_cast<u32>((draw->scissor.data >> 48) & 0x7FF) + 1;
    u32 ofx = (static_cast<u32>(cx) << 4) - w * 8;
    u32 ofy = (static_cast<u32>(cy) << 4) - h * 8 - (half ? 8 : 0);
    draw->xyoffset.data = (ofx & 0xFFFF) | (u64{ofy & 0xFFFF} << 32);
}

bool fieldChanged(void* start) { return fieldCount() != *static_cast<u64*>(start); }

// The callback is looked up at each interrupt, so replacing it or setting null needs no change to
// the installed handler.
int vblankTrampoline(int cause) {
    if (fLib.callback) fLib.callback(cause);
    return 1;
}

// Run as an exit hook, so that the next pltGsSyncVCallback installs the handler again.
void forgetHandler(void*) { fLib.handlerInstalled = false; }

// Rounds up to whole bytes: a 3x3 image at 4 bits is 36 bits, so 5 bytes.
u32 imageBytes(const PltGsImage* image) {
    u64 bits = u64{image->width} * image->height * gsBitsPerPixel(image->psm);
    return static_cast<u32>((bits + 7) / 8);
}

void setDefImage(PltGsImage* image, u64 bitbltbuf, u64 trxpos, int width, int height, int psm, u64 dir) {
    std::memset(image, 0, sizeof *image);
    image->giftag = packedTag(4, true);
    image->bitbltbuf = ad(kGsBitbltbuf, bitbltbuf);
    image->trxpos = ad(kGsTrxpos, trxpos);
    image->trxreg = ad(kGsTrxreg, static_cast<u32>(width & 0xFFF) | (u64{static_cast<u32>(height) & 0xFFF} << 32));
    // Writing TRXDIR starts the transfer, so the buffer, position and size registers must reach
    // the GS before it.
    image->trxdir = ad(kGsTrxdir, dir);
    // Kept with the same 12-bit mask as TRXREG, so imageBytes agrees with the size the GS was
    // given.
    image->width = static_cast<u32>(width & 0xFFF);
    image->height = static_cast<u32>(height & 0xFFF);
    image->psm = static_cast<u32>(psm & 0x3F);
}

}  // namespace

void pltGsResetGraph(int mode, int interlace, int videoMode, int fieldFrame) {
    gsAttach();
    // Other modes keep the GS contents and path state and change only the display settings.
    if (mode == 0) {
        gsReset();
        gsResetPaths();
    }
    fLib.interlace = interlace ? 1 : 0;
    fLib.ffmd = fieldFrame ? 1 : 0;
    fLib.videoMode = static_cast<u32>(videoMode);
    gsPrivWrite(kGsSmode2, fLib.interlace | (fLib.ffmd << 1));
    gsPrivWrite(kGsImr, 0x7F00);
    setVideoMode(videoMode == PLT_GS_PAL ? kVideoPal : kVideoNtsc);
}

void pltGsResetPath() {
    gsConnectGif();
    gsResetPaths();
}

void pltGsSetDefDBuff(PltGsDBuff* db, int psm, int width, int height, int ztest, int zpsm, int clear) {
    setDefDBuff(db, psm, width, height, ztest, zpsm, clear, 0);
}

void pltGsSetDefDBuffDc(PltGsDBuff* db, int psm, int width, int height, int ztest, int zpsm, int clear) {
    setDefDBuff(db, psm, width, height, ztest, zpsm, clear, 1);
}

// Both swaps share one body because the context is already in the register addresses stored in db.
int pltGsSwapDBuff(PltGsDBuff* db, int id) { return swapDBuff(db, id); }
int pltGsSwapDBuffDc(PltGsDBuff* db, int id) { return swapDBuff(db, id); }

void pltGsSetHalfOffset(PltGsDrawEnv* draw, int cx, int cy, int half) { setHalfOffset(draw, cx, cy, half); }
void pltGsSetHalfOffset2(PltGsDrawEnv* draw, int cx, int cy, int half) { setHalfOffset(draw, cx, cy, half); }

int pltGsSyncV(int) {
    // Waits for the count to differ from its value at entry, so a call made in mid-field returns
    // at the next field and not a full period later.
    gsAttach();
    u64 start = fieldCount();
    waitUntil(fieldChanged, &start, "pltGsSyncV");
    return static_cast<int>((gsPrivRead(kGsCsr) >> 13) & 1);
}

PltGsVCallback pltGsSyncVCallback(PltGsVCallback callback) {
    gsAttach();
    PltGsVCallback old = fLib.callback;
    fLib.callback = callback;
    if (!fLib.handlerInstalled) {
        AddIntcHandler(INTC_VBLANK_START, vblankTrampoline, 0);
        EnableIntc(INTC_VBLANK_START);
        addExitHook(forgetHandler, nullptr);
        fLib.handlerInstalled = true;
    }
    return old;
}

int pltGsSyncPath(int, u16) {
    // Transfers reach the GS when they start; nothing is ever in flight.
    return 0;
}

void pltGsSetDefLoadImage(PltGsImage* image, int dbp, int dbw, int dpsm, int x, int y, int width, int height) {
    u64 bitblt = (u64{static_cast<u32>(dbp) & 0x3FFF} << 32) | (u64{static_cast<u32>(dbw) & 0x3F} << 48) |
                 (u64{static_cast<u32>(dpsm) & 0x3F} << 56);
    u64 pos = (u64{static_cast<u32>(x) & 0x7FF} << 32) | (u64{static_cast<u32>(y) & 0x7FF} << 48);
    setDefImage(image, bitblt, pos, width, height, dpsm, 0);
}

// Sends the tag and four transfer registers, then the pixels in chunks of at most 1024 quadwords.
// A 128x129 image at 32 bits is 66048 bytes, or 4128 quadwords: four full chunks and one of 32. An
// empty image sends no data.
int pltGsExecLoadImage(PltGsImage* image, const void* data) {
    send(image, 5);
    u32 bytes = imageBytes(image);
    u32 qwc = (bytes + 15) / 16;
    const u8* src = static_cast<const u8*>(data);
    constexpr u32 kChunk = 1024;
    alignas(16) static u128 buffer[kChunk + 1];
    u32 done = 0;
    while (done < qwc) {
        u32 n = std::min(kChunk, qwc - done);
        buffer[0] = imageTag(n, true);
        // The last quadword may be only partly covered by the image. The copy stops at the image's
        // last byte, so nothing past the caller's data is read, and the rest stays zero.
        u32 offset = done * 16, len = std::min(n * 16, bytes - offset);
        std::memset(&buffer[1], 0, n * 16);
        std::memcpy(&buffer[1], src + offset, len);
        send(buffer, n + 1);
        done += n;
    }
    return 0;
}

void pltGsSetDefStoreImage(PltGsImage* image, int sbp, int sbw, int spsm, int x, int y, int width, int height) {
    // A store fills the source fields in the low halves of BITBLTBUF and TRXPOS, where a load
    // fills the destination fields in the high halves.
    u64 bitblt = (static_cast<u32>(sbp) & 0x3FFF) | (u64{static_cast<u32>(sbw) & 0x3F} << 16) |
                 (u64{static_cast<u32>(spsm) & 0x3F} << 24);
    u64 pos = (static_cast<u32>(x) & 0x7FF) | (u64{static_cast<u32>(y) & 0x7FF} << 16);
    setDefImage(image, bitblt, pos, width, height, spsm, 1);
}

// The bus is turned towards the host before the transfer starts and turned back after the read,
// ready for later uploads. The data buffer needs room for imageBytes(image) bytes.
int pltGsExecStoreImage(PltGsImage* image, void* data) {
    gsPrivWrite(kGsBusdir, 1);
    send(image, 5);
    gsReadback(data, imageBytes(image));
    gsPrivWrite(kGsBusdir, 0);
    return 0;
}
