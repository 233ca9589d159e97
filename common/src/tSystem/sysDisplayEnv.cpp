/*
 * Runs the GS display: it builds the double buffers from the settings, swaps them each frame,
 * measures frame time in vertical blanks, and clears, scrolls or re-frames the picture. The plain
 * Init comes first, since it sets the instance pointer used by the vblank callback and the display
 * position used by buildBuffers; Init with settings then resets the GS and lays out video memory.
 * After that each frame runs between BeginFrame and one of the EndFrame calls. Immediate register
 * changes are built as packets in the scratchpad and sent by sendPacket. A small clock on the
 * hardware timers stands apart from the rest.
 */
#include "tSystem/sysDisplayEnv.h"

#include <cstring>

#include "plt/dma.h"
#include "plt/kernel.h"

sysDisplayEnv* sysDisplayEnv::pTheDisplayEnv = nullptr;

namespace {

// GS register addresses used by the packets built here.
enum : u64 {
    kGsPrim = 0x00,
    kGsRgbaq = 0x01,
    kGsXyz2 = 0x05,
    kGsXyoffset1 = 0x18,
    kGsXyoffset2 = 0x19,
    kGsScissor1 = 0x40,
    kGsScissor2 = 0x41,
    kGsTest1 = 0x47,
    kGsTest2 = 0x48,
    kGsFrame1 = 0x4C,
    kGsZbuf1 = 0x4E,
    kGsAd = 0x0E,
};
constexpr u32 kGsCsr = 0x12001000u;

// A PACKED GIF tag with one A+D register per loop, end of packet.
u128 adTag(u32 loops) {
    u128 t;
    // The loop count sits in the low bits, bit 15 marks the end of the packet, and the 1 at bit 60
    // is the number of registers per loop.
    t.lo = loops | (1ull << 15) | (1ull << 60);
    t.hi = kGsAd;
    return t;
}
u128 ad(u64 reg, u64 data) {
    u128 q;
    q.lo = data;
    q.hi = reg;
    return q;
}
u64 testValue(bool on, int zTest) {
    // ZTE on; ZTST = the settings' test, or always.
    return (1ull << 16) | (static_cast<u64>(on ? zTest & 3 : 1) << 17);
}

}  // namespace

DisplayEnvInfo::DisplayEnvInfo(unsigned mode)
    : interlace(mode == 1 ? 1 : 0), videoMode(2), fieldFrame(mode == 1 ? 1 : 0), width(0), height(0),
      pixelFormat(0), zTest(2), zFormat(49), offsetX(32768), offsetY(32768), viewX(0), viewY(0), viewHeight(0),
      viewWidth(0), autoClear(1) {
    // Depends on fieldFrame being set already: mode 1 halves the 448 lines to 224, other modes
    // keep them all.
    SetViewArea(640, 448);
}

void DisplayEnvInfo::SetViewArea(int w, int h) {
    width = viewWidth = w;
    height = viewHeight = fieldFrame == 1 ? h / 2 : h;
    viewX = viewY = 0;
}

int sysDisplayEnv::VblankCallback(int) {
    if (pTheDisplayEnv) pTheDisplayEnv->vblankCount = pTheDisplayEnv->vblankCount + 1;
    return 0;
}

void sysDisplayEnv::Init() {
    pTheDisplayEnv = this;
    SetClearColor(0, 0, 16, 255);
    // One blank rather than 0, so the first frame already has a usable time step.
    recentVblanks = 1;
    vblankCount = 0;
    frameTime = fieldPeriod();
    displayX = 636;
    displayY = 50;
    swapEnabled = 1;
}

void sysDisplayEnv::Init(const DisplayEnvInfo* info) {
    // The settings must be copied first, because the graph reset reads its video mode from them.
    settings = *info;
    pltGsSyncV(0);
    pltGsResetGraph(0, settings.interlace, settings.videoMode, settings.fieldFrame);
    pltGsSyncVCallback(VblankCallback);
    Reset(info);
}

void sysDisplayEnv::buildBuffers() {
    const DisplayEnvInfo& s = settings;
    pltGsSetDefDBuff(&dbuff1, s.pixelFormat, s.width, s.height, s.zTest, s.zFormat, s.autoClear);
    pltGsSetDefDBuffDc(&dbuff2, s.pixelFormat, s.width, s.height, s.zTest, s.zFormat, s.autoClear);
    const u8* c = clearColour;
    // Colours and positions go in after the two default calls, which fill in the same structures.
    // Anything that rebuilds the buffers therefore takes them again from clearColour, displayX and
    // displayY.
    dbuff1.clear0.setColor(c[0], c[1], c[2], c[3]);
    dbuff1.clear1.setColor(c[0], c[1], c[2], c[3]);
    dbuff2.clear0.setColor(c[0], c[1], c[2], c[3]);
    dbuff2.clear1.setColor(c[0], c[1], c[2], c[3]);
    const u32 dx = static_cast<u32>(s.videoMode == 0x50 ? displayX / 2 : displayX);
    for (int i = 0; i < 2; i++) {
        dbuff1.disp[i].setPosition(dx, static_cast<u32>(displayY));
        dbuff2.disp[i].setPosition(dx, static_cast<u32>(displayY));
    }
}

void sysDisplayEnv::Reset(const DisplayEnvInfo* info) {
    settings = *info;
    buildBuffers();
    const DisplayEnvInfo& s = settings;
    // Stores the opposite of the field just reported; iSwapBuffers uses it to choose the half-line
    // offset of the next picture.
    fieldParity = !pltGsSyncV(0);
    frame = 0;

    const int bytes = s.pixelFormat == 0 || s.pixelFormat == 1 ? 4 : 2;
    const int depthBytes = s.zFormat == 48 || s.zFormat == 49 ? 4 : 2;
    const bool doubleBuffered = s.interlace || s.videoMode == 0x50;
    const int buffers = doubleBuffered ? 2 : 1;
    // Worked case: 640 by 224 at 4 bytes is 573440 bytes, or 70 pages of 8192. Two such buffers
    // put depth at page 140, and a 4-byte depth buffer of the same size makes the first free
    // 256-byte block 1720320 / 256 = 6720.
    const int frameBytes = s.width * s.height * bytes;
    displayPage = 0;
    if (doubleBuffered) frameBufferPages = frameBytes / 8192;
    depthBufferPage = frameBytes * buffers / 8192;
    // Pages of 16-bit depth are 64 lines high, so the height is rounded up to whole pages: 224
    // becomes 256.
    const int depthHeight = depthBytes == 2 ? (s.height + 63) & ~63 : s.height;
    firstFreeBlock = (frameBytes * buffers + s.width * depthHeight * depthBytes) / 256;
    // The number of pages that 32 lines of the frame occupy, 640 * 4 / 256 = 10. ScrollVRAM uses
    // it as its step.
    frameBufferWidth = s.width * bytes / 256;
    swapEnabled = 1;
}

void sysDisplayEnv::iSwapBuffers(int f, bool halfOffset) {
    // Even and odd frames use the two draw environments in turn.
    const int i = f & 1;
    if (halfOffset) {
        // The settings hold offsets in sixteenths of a pixel; 32768 / 16 gives the centre at 2048.
        const int cx = settings.offsetX / 16, cy = settings.offsetY / 16;
        pltGsSetHalfOffset(i ? &dbuff1.draw1 : &dbuff1.draw0, cx, cy, fieldParity);
        pltGsSetHalfOffset2(i ? &dbuff2.draw1 : &dbuff2.draw0, cx, cy, fieldParity);
        // Writes the changed environments out of the data cache, so that the swap's DMA reads the
        // new offsets from memory.
        FlushCache(0);
    }
    pltGsSwapDBuffDc(&dbuff2, f);
    pltGsSwapDBuff(&dbuff1, f);
}

void sysDisplayEnv::BeginFrame() {
    // Counting restarts here, so the total taken in EndFrame covers this frame alone.
    vblankCount = 0;
    if (swapEnabled) iSwapBuffers(frame, true);
}

void sysDisplayEnv::EndFrame() {
    // Drawing has to finish before the frame number moves on and the buffers can swap.
    pltGsSyncPath(0, 0);
    frame++;
    fieldParity = !pltGsSyncV(0);
    // Read after the wait, so the blank that ended the frame is included. A frame that overran one
    // blank and waited for the next counts 2 and lasts two field periods.
    recentVblanks = vblankCount;
    frameTime = static_cast<float>(recentVblanks) * fieldPeriod();
}

void sysDisplayEnv::EndFrame2() {
    pltGsSyncPath(0, 0);
    frame++;
    // Waits for the callback's counter to move instead of calling pltGsSyncV, so the callback must
    // be installed or the loop does not end. The field then comes from bit 13 of the GS status
    // register.
    const s32 before = vblankCount;
    while (vblankCount == before) pltSpinWait();
    fieldParity = !((pltRead32(kGsCsr) >> 13) & 1);
    recentVblanks = vblankCount;
    frameTime = static_cast<float>(recentVblanks) * fieldPeriod();
}

void sysDisplayEnv::ResetRecentVblanks() {
    // Discards the blanks counted so far, so that a long pause is not passed on as one huge time
    // step.
    recentVblanks = 1;
    vblankCount = 1;
    frameTime = fieldPeriod();
}

void sysDisplayEnv::SetClearColor(u8 r, u8 g, u8 b, u8 a) {
    dbuff1.clear0.setColor(r, g, b, a);
    dbuff1.clear1.setColor(r, g, b, a);
    dbuff2.clear0.setColor(r, g, b, a);
    dbuff2.clear1.setColor(r, g, b, a);
    // Kept besides the buffers' own copies because buildBuffers and ClearDMA take the colour from
    // here.
    clearColour[0] = r;
    clearColour[1] = g;
    clearColour[2] = b;
    clearColour[3] = a;
}

void sysDisplayEnv::SetAutoClearFrame(short on) {
    if (on == settings.autoClear) return;
    settings.autoClear = on;
    buildBuffers();
}

// Sends qwc quadwords, tag included, and blocks until they are gone. The second wait matters
// because callers build their next packet in the same scratchpad memory.
void sysDisplayEnv::sendPacket(const u128* packet, int qwc) {
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    pltDmaSendN(gif, packet, qwc);
    while (pltDmaIsBusy(gif)) pltSpinWait();
}

// Writes the registers of both contexts directly and leaves the stored draw environments alone.
void sysDisplayEnv::SetZTest(bool on) {
    u128* p = reinterpret_cast<u128*>(pltScratchpad());
    p[0] = adTag(2);
    p[1] = ad(kGsTest1, testValue(on, settings.zTest));
    p[2] = ad(kGsTest2, testValue(on, settings.zTest));
    sendPacket(p, 3);
}

void sysDisplayEnv::SetViewPort(int x, int y, int width, int height) {
    settings.viewX = x;
    settings.viewY = y;
    settings.viewWidth = width;
    settings.viewHeight = height;
    // Puts the view's centre at the settings' offset in drawing coordinates. For x = 0 and width
    // 640, (2048 - 320) * 16 = 27648, so a vertex at 2048 lands on pixel 320.
    const u64 ox = static_cast<u32>((settings.offsetX / 16 - (x + width / 2)) * 16) & 0xFFFF;
    const u64 oy = static_cast<u32>((settings.offsetY / 16 - (y + height / 2)) * 16) & 0xFFFF;
    // Scissor edges are inclusive, hence the - 1: a 640-pixel view at 0 runs from 0 to 639.
    const u64 scissor = static_cast<u64>(x & 0x7FF) | (static_cast<u64>((x + width - 1) & 0x7FF) << 16) |
                        (static_cast<u64>(y & 0x7FF) << 32) | (static_cast<u64>((y + height - 1) & 0x7FF) << 48);
    // The offsets of one field of each context sit half a pixel lower.
    for (int i = 0; i < 2; i++) {
        const u64 xy = ox | (((oy + (i ? 8 : 0)) & 0xFFFF) << 32);
        PltGsDrawEnv* d1 = i ? &dbuff1.draw1 : &dbuff1.draw0;
        PltGsDrawEnv* d2 = i ? &dbuff2.draw1 : &dbuff2.draw0;
        d1->xyoffset.data = xy;
        d2->xyoffset.data = xy;
        d1->scissor.data = scissor;
        d2->scissor.data = scissor;
    }
    // The stored environments take effect at later swaps; this packet applies the same view at
    // once.
    u128* p = reinterpret_cast<u128*>(pltScratchpad());
    p[0] = adTag(4);
    p[1] = ad(kGsXyoffset1, ox | (oy << 32));
    p[2] = ad(kGsXyoffset2, ox | (oy << 32));
    p[3] = ad(kGsScissor1, scissor);
    p[4] = ad(kGsScissor2, scissor);
    sendPacket(p, 5);
}

// One sprite over the view in the clear colour; colour and depth writes are
// masked by `flags`. The packet holds the frame register too (to mask colour
// for a depth-only clear), so it is 8 quadwords.
int sysDisplayEnv::ClearDMA(u128* packet, unsigned flags) {
    // Half the view in sixteenths of a pixel is size * 8. A width of 640 spans 32768 - 5120 =
    // 27648 to 37888, which matches the offset set by SetViewPort.
    const int x0 = settings.offsetX - settings.viewWidth * 8, y0 = settings.offsetY - settings.viewHeight * 8;
    const int x1 = settings.offsetX + settings.viewWidth * 8, y1 = settings.offsetY + settings.viewHeight * 8;
    const u8* c = clearColour;
    const PltGsDrawEnv& draw = (frame & 1) ? dbuff1.draw1 : dbuff1.draw0;
    // Bit 0 of flags clears colour and bit 1 clears depth. Set mask bits block writing, so the
    // part not asked for is masked.
    const u64 fbmsk = (flags & 1) ? 0 : 0xFFFFFFFFull;
    const u64 zmsk = (flags & 2) ? 0 : 1;
    packet[0] = adTag(7);
    // The test must always pass, or existing nearer depth values would reject parts of the sprite.
    packet[1] = ad(kGsTest1, testValue(false, settings.zTest));
    packet[2] = ad(kGsFrame1, (draw.frame.data & 0xFFFFFFFFull) | (fbmsk << 32));
    packet[3] = ad(kGsZbuf1, (draw.zbuf.data & 0xFFFFFFFFull) | (zmsk << 32));
    packet[4] = ad(kGsPrim, 6);
    packet[5] = ad(kGsRgbaq, c[0] | (u32{c[1]} << 8) | (u32{c[2]} << 16) | (u32{c[3]} << 24) |
                                 (u64{0x3F800000} << 32));
    // The depth half of both corners stays 0, the farthest value under a greater-or-equal test.
    packet[6] = ad(kGsXyz2, (static_cast<u64>(x0) & 0xFFFF) | ((static_cast<u64>(y0) & 0xFFFF) << 16));
    packet[7] = ad(kGsXyz2, (static_cast<u64>(x1) & 0xFFFF) | ((static_cast<u64>(y1) & 0xFFFF) << 16));
    return 8;
}

void sysDisplayEnv::Clear(unsigned flags) {
    if (!(flags & 3)) return;
    u128* p = reinterpret_cast<u128*>(pltScratchpad());
    const int n = ClearDMA(p, flags);
    sendPacket(p, n);
    // Put the frame and depth registers of the buffer back.
    const PltGsDrawEnv& draw = (frame & 1) ? dbuff1.draw1 : dbuff1.draw0;
    p[0] = adTag(2);
    p[1] = ad(kGsFrame1, draw.frame.data);
    p[2] = ad(kGsZbuf1, draw.zbuf.data);
    sendPacket(p, 3);
    // The clear left the depth test at always. This turns the settings' test on in both contexts,
    // so a caller that had it off must switch it off again.
    SetZTest(true);
}

void sysDisplayEnv::ResetVRAM() {
    for (int i = 0; i < 2; i++) {
        // The low nine bits of this register are the base page of the displayed buffer.
        dbuff1.disp[i].dispfb &= ~u64{0x1FF};
        dbuff2.disp[i].dispfb &= ~u64{0x1FF};
    }
    displayPage = 0;
}

void sysDisplayEnv::ScrollVRAM(int rows) {
    // Relative to the current page, and negative rows scroll back. With a frameBufferWidth of 10,
    // 3 rows from page 0 lead to page 30, and page 502 is the last one accepted.
    const int step = rows * frameBufferWidth;
    const int page = displayPage + step;
    // Refused below page 0 and past the last whole step of the 512 pages.
    if (page < 0 || frameBufferWidth <= 0 || page > 512 - frameBufferWidth) return;
    if (page == 0) {
        ResetVRAM();
        return;
    }
    displayPage = page % 512;
    for (int i = 0; i < 2; i++) {
        dbuff1.disp[i].dispfb = (dbuff1.disp[i].dispfb & ~u64{0x1FF}) | static_cast<u64>(displayPage);
        dbuff2.disp[i].dispfb = (dbuff2.disp[i].dispfb & ~u64{0x1FF}) | static_cast<u64>(displayPage);
    }
}

// ---- sysClock ---------------------------------------------------------------------------

void sysClock::sysClockStart(unsigned t) {
    total = 0;
    lastDelta = 0;
    stamp = 0;
    timer = t & 3;
    running = 1;
    pltWrite32(kTimerMode(timer), kTimerBusBy256);
    pltWrite32(kTimerCount(timer), 0);
}

float sysClock::sysClockUpdate() {
    if (!running) return 0;
    // The counter has 16 bits and wraps after 65536 / 576015.625, about 0.114 seconds. Updates
    // farther apart than that lose time.
    const u32 count = pltRead32(kTimerCount(timer)) & 0xFFFF;
    pltWrite32(kTimerCount(timer), 0);
    lastDelta = static_cast<float>(count) / 576015.625f;
    // Total is fixed point with 24 fraction bits: one second adds 16777216.
    total += static_cast<u64>(lastDelta * 16777216.0f);
    return lastDelta;
}

float sysClock::sysClockGetDeltaMicroSeconds() {
    if (!running) return 0;
    // Each tick is worth 16777216 / 576015.625 = 29.126, so the result is in the same
    // 1/16777216-second units as total. The counter is not restarted, so the next sysClockUpdate
    // still sees the whole interval.
    return static_cast<float>(pltRead32(kTimerCount(timer)) & 0xFFFF) * 29.126322f;
}
