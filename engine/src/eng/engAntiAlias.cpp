// The display registers of every frame and the anti-aliased display: both
// read circuits show the displayed buffer, the second one line lower, and the
// merge circuit blends them half and half.
#include <cstring>
#include <initializer_list>

#include "char/engObj3D.h"
#include "eng/engUtil.h"
#include "mod/modModel.h"
#include "tex/texVramManager2.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

namespace {

// Addresses from 0x12000000 up are reached directly with pltRead64 and pltWrite64, while the small
// ones are drawing registers sent through engSendGsRegister. engAntiAliasOn rebuilds the display
// environment and patches the buffer pages into it; engPutAARegisters then combines that
// environment with the global offset, the alpha and the current field. The reservation code reads
// currentSettings, so its flags must be set first.
enum : u32 {
    kPmode = 0x12000000,
    kSmode2 = 0x12000020,
    kDispfb1 = 0x12000070,
    kDisplay1 = 0x12000080,
    kDispfb2 = 0x12000090,
    kDisplay2 = 0x120000A0,
    kCsr = 0x12001000,
    kXyoffset1 = 0x18,
    kXyoffset2 = 0x19,
    kDimx = 0x44,
    kDthe = 0x45,
};

constexpr u64 kPmodeEn1 = 1u << 0, kPmodeEn2 = 1u << 1, kPmodeMmod = 1u << 5, kPmodeAmod = 1u << 6,
              kPmodeSlbg = 1u << 7;
// The page number fills the low nine bits of DISPFB, FRAME and ZBUF alike, so withFbp can patch
// any of the three.
constexpr u64 kFbpMask = 0x1FF;
constexpr u64 kDimxMatrix = 0x6071243571603524ull;

// These setters mask the new value as well as the old field, so an oversized or negative number
// wraps instead of spilling into its neighbours: a dy of 0x801 is stored as 1.
u64 withDx(u64 display, u32 dx) { return (display & ~u64{0xFFF}) | (dx & 0xFFF); }
u64 withDy(u64 display, u32 dy) { return (display & ~(u64{0x7FF} << 12)) | (u64{dy & 0x7FF} << 12); }
u64 withDh(u64 display, u32 dh) { return (display & ~(u64{0x7FF} << 44)) | (u64{dh & 0x7FF} << 44); }
u64 withDby(u64 dispfb, u32 dby) { return (dispfb & ~(u64{0x7FF} << 43)) | (u64{dby & 0x7FF} << 43); }
u64 withFbp(u64 reg, s32 page) { return (reg & ~kFbpMask) | (static_cast<u64>(page) & kFbpMask); }

u32 displayDx(const sysDisplayEnv* d) {
    return static_cast<u32>(d->settings.videoMode == PLT_GS_VGA60 ? engDisplayOffsetX / 2 : engDisplayOffsetX);
}

// Every display set image of the display environment (both contexts).
template <class F>
void forEachDisplaySet(sysDisplayEnv* d, F f) {
    for (PltGsDBuff* db : {&d->dbuff1, &d->dbuff2})
        for (PltGsDispEnv& e : db->disp) f(e);
}

}  // namespace

// Shown and drawn pages are crossed: set 0 displays fb0 while draw0 fills fb1, and set 1 the
// reverse, so drawing stays off the visible buffer. Both share one depth page.
void engSetAADoubleBuffers() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    const s32 fb0 = d->displayPage, fb1 = d->frameBufferPages, z = d->depthBufferPage;
    for (PltGsDBuff* db : {&d->dbuff1, &d->dbuff2}) {
        db->disp[0].dispfb = withFbp(db->disp[0].dispfb, fb0);
        db->disp[1].dispfb = withFbp(db->disp[1].dispfb, fb1);
        db->draw0.frame.data = withFbp(db->draw0.frame.data, fb1);
        db->draw0.zbuf.data = withFbp(db->draw0.zbuf.data, z);
        db->draw1.frame.data = withFbp(db->draw1.frame.data, fb0);
        db->draw1.zbuf.data = withFbp(db->draw1.zbuf.data, z);
    }
}

void engResetDisplayEnv() {
    if (currentSettings.antiAlias) engSetAADoubleBuffers();
}

void engAntiAliasOn(u8 mode) {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    texVramManager2::StartTrackingTextures(1);
    EngObj3D::freeTempTextureBlock();
    texVramManager2::StopTrackingTextures(1);
    currentSettings.antiAliasMode = mode;
    s16 psm = PLT_GS_PSMCT16, zpsm = PLT_GS_PSMZ16;
    s32 height = 448;
    if (mode == 1) {
        psm = PLT_GS_PSMCT24;
        zpsm = PLT_GS_PSMZ16S;
        // The game forces the configured mode to PAL, so the frame has 512 lines.
        height = engConfiguredVideoMode() == PLT_GS_NTSC ? 448 : 512;
    }
    if (!d) return;
    DisplayEnvInfo s = d->settings;
    s.pixelFormat = psm;
    s.zFormat = zpsm;
    s.fieldFrame = 0;
    // The view takes the new frame's size with it: whoever points the GS back
    // at the display (the shadows, the weather) sizes its frame, offset and
    // scissor from the view, and a 640-wide view over the 512-wide buffer
    // leaves context 1 drawing a misplaced, striped 640 x 224 picture.
    s.SetViewArea(512, height);
    d->Init(&s);
    // Set before engReserveFrameBuffers below, because engFrameBufferBlocks picks its pixel size
    // from this flag and antiAliasMode.
    currentSettings.antiAlias = 1;
    engSetAADoubleBuffers();
    d->SetClearColor(0, 0, 0, 128);
    if (sysProfiler* profiler = sysProfiler::pTheProfiler) {
        profiler->x = 1024;
        profiler->y = 256;
    }
    if (sysStatus* status = sysStatus::Status()) {
        // GS coordinates are sixteenths of a pixel, so 256 is 16 pixels in from the left edge and
        // 1024 is 64 lines down. A width of 512 gives (512 - 32) / 8 = 60 columns.
        const int x = s.offsetX - (s.width / 2) * 16 + 256;
        const int y = s.offsetY - (s.height / 2) * 16 + 1024;
        const int columns = (s.width - 32) / 8;
        status->printConsole.Destroy();
        status->printConsole.Init(x, y, columns, 40, kConsoleOnce);
        status->printConsole.SetBackdrop(false, 0, 0, 0, 128);
        status->warningConsole.Destroy();
        status->warningConsole.Init(x, y, columns, 6, kConsoleTimed);
        status->warningConsole.SetBackdrop(true, 0, 40, 0, 128);
        status->errorConsole.Destroy();
        status->errorConsole.Init(x, y, columns, 6, kConsoleTimed);
        status->errorConsole.SetBackdrop(true, 0, 0, 40, 128);
    }
    // The buffers are marked used before the temporary textures freed above are set up again; the
    // model code then receives the resulting block.
    engReserveFrameBuffers();
    initCharacterTempTextures();
    modModelResources::SetTempTexture(EngObj3D::tempTextureBlock, EngObj3D::getTempTextureBlockSize());
}

void engPutAARegisters() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    pltGsSyncPath(0, 0);
    // Interrupts stay off until the last write, so no handler can run between reading the field
    // and setting the registers that depend on it.
    DIntr();
    // The inverted field bit: 1 while the GS reports field 0. It moves the picture and its first
    // buffer line down together.
    const u32 odd = 1 - static_cast<u32>((pltRead64(kCsr) >> 13) & 1);
    const PltGsDispEnv& set0 = d->dbuff1.disp[0];
    // MMOD takes the blend factor from bits 8 to 15 instead of from pixel alpha, and a clear SLBG
    // blends with circuit 2 rather than the background colour.
    u64 pmode = set0.pmode | kPmodeEn1 | kPmodeEn2 | kPmodeMmod | kPmodeAmod;
    pmode &= ~kPmodeSlbg;
    pmode = (pmode & ~u64{0xFF00}) | (u64{engAAAlpha} << 8);
    pltWrite64(kPmode, pmode);
    pltWrite64(kSmode2, set0.smode2);

    const s32 w = d->settings.width, h = d->settings.height;
    const u64 xyoffset = static_cast<u32>(d->settings.offsetX - (w / 2) * 16) |
                         (u64{static_cast<u32>(d->settings.offsetY - (h / 2) * 16)} << 32);
    engSendGsRegister(kXyoffset1, xyoffset);
    engSendGsRegister(kXyoffset2, xyoffset);

    const u64 display1 = withDy(withDx(set0.display, displayDx(d)), (static_cast<u32>(engDisplayOffsetY) + odd) & 0x7FF);
    const u64 display2 = withDh(display1, static_cast<u32>(h - 3));
    forEachDisplaySet(d, [&](PltGsDispEnv& e) { e.display = display2; });
    pltWrite64(kDisplay2, display2);
    pltWrite64(kDisplay1, display1);

    const u64 dispfb = (d->frame & 1) ? d->dbuff1.disp[1].dispfb : d->dbuff1.disp[0].dispfb;
    pltWrite64(kDispfb2, withDby(dispfb, odd + 1));
    pltWrite64(kDispfb1, withDby(dispfb, odd));
    EIntr();
}

void engSetAADither() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    // Dithering hides the banding of 16-bit colour; the 24-bit format of mode 1 sends nothing.
    if (d->settings.pixelFormat == PLT_GS_PSMCT16 || d->settings.pixelFormat == PLT_GS_PSMCT16S) {
        engSendGsRegister(kDthe, 1);
        engSendGsRegister(kDimx, kDimxMatrix);
    }
}

void engPutDisplayRegisters() {
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    const u64 display = withDy(withDx(d->dbuff1.disp[0].display, displayDx(d)),
                               static_cast<u32>(engDisplayOffsetY) & 0x7FF);
    pltWrite64(kDisplay2, display);
    forEachDisplaySet(d, [&](PltGsDispEnv& e) { e.display = display; });
}

int engFrameBufferBlocks() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    // Format 1 counts 32 bits per pixel, which also covers 24-bit frames since they occupy whole
    // words; format 2 is the 16-bit mode 0.
    const int format = currentSettings.antiAlias ? (currentSettings.antiAliasMode ? 1 : 2) : 1;
    int bits = 0;
    switch (format) {
    case 0:
    case 1: bits = 32; break;
    case 2:
    case 0x0A: bits = 16; break;
    default: sysStatus::Error("engAntiAliasOn-invalid frame buffer format %i\n", format);
    }
    if (!d) return 0;
    const int w = d->settings.width, h = d->settings.height;
    const int hr = h == 224 ? 256 : (h == 448 ? 512 : h);
    // Two frame buffers plus a 16-bit depth buffer in 256-byte blocks, with the factor of two
    // cancelled. 512 x 448 at 16 bits counts as 512 x 512: (524288 + 262144) / 128 = 6144.
    return (w * hr * bits / 8 + w * hr) / 128;
}

void engReserveFrameBuffers() {
    const int blocks = engFrameBufferBlocks();
    if (firstTextureBlock < blocks) {
        if (texVramManager2* m = texVramManager2::Manager()) m->MarkConsecutiveBlocksUsed(0, blocks);
    }
}

// Only stores the values; the picture moves when the display registers are next written.
void engSetDisplayOffset(int x, int y) {
    engDisplayOffsetX = x;
    engDisplayOffsetY = y;
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        d->displayX = x;
        d->displayY = y;
    }
}

void engGetDisplayOffset(int& x, int& y) {
    x = engDisplayOffsetX;
    y = engDisplayOffsetY;
}

void engSetAAAlpha(u8 alpha) { engAAAlpha = alpha; }
u8 engGetAAAlpha() { return engAAAlpha; }
