// The loading screen. Its packets go to the GS on DMA channel 2 (and the
// frame copy through VIF1), from the vertical-blank handler or from the main
// thread; every sender waits for the channel before and after.
#include "eng/engLoadIndicator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "char/engObj3D.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texFile.h"
#include "texManager/texGsWords.h"

// Shows a loading picture in one of three styles while the main thread works. Activate draws the
// picture from the main thread and then installs a vertical-blank handler, which animates the bar
// or blinking box and swaps the buffers until Deactivate removes it. In a slide show the handler
// merely counts time and raises slidePending; Service, called from the main thread, loads and
// fades in the next slide with busy set. Indicator pictures pass through the depth buffer's memory
// as textures, so these draws neither test nor write depth. Init clears the file names, so they
// must be set after it and before Activate.
engLoadIndicator theIndicator;
// The static interrupt handler finds its object here. The null is a constant initialiser, in place
// before any constructor runs, so it can't wipe what theIndicator's constructor stores.
engLoadIndicator* engLoadIndicator::pTheIndicator = nullptr;
const char* const engLoadIndicator::imageFilename = "Sprite/load.at";
const char* const engLoadIndicator::memcardWarningFilename = "Sprite/memcard.at";
const char* const engLoadIndicator::cursorFilename = "load/mark.at";

namespace {

using namespace texgs;

enum : u32 {
    kGsCsr = 0x12001000u, kGsDispfb1 = 0x12000070u, kGsDisplay1 = 0x12000080u,
    kGsDispfb2 = 0x12000090u, kGsDisplay2 = 0x120000A0u,
    kGsScissor_1 = 0x40, kGsScissor_2 = 0x41,
};
// Limits in quadwords. The size checks run after a packet is built, which is why the arrays are
// declared larger than their limits: the slack takes a small overrun until the check stops the
// game.
enum : int {
    kBarPacketQwords = 48, kImagePacketQwords = 64, kBoxPacketQwords = 128, kStaticPacketQwords = 512,
    kCopyPacketQwords = 120,
    kPieces = 4,
};

// Linear filtering for both enlarging and shrinking; the two values below leave those bits clear
// and sample the nearest texel.
constexpr u64 kTex1Bilinear = 0x60;
constexpr u64 kTex1Cursor = 0xFFFFFFC400000000ull;
constexpr u64 kTex1Copy = 0xFFFFFFC400000001ull;
// Depth testing is left enabled with the "always" condition, so pixels pass whatever the depth
// buffer's memory holds, including texture data.
constexpr u64 kTestAlwaysPass = 0x30000;
// Both expansion alphas are 0x80, so a 16-bit texel counts as opaque whichever way its own alpha
// bit is set, and the vertex alpha alone decides the fade.
constexpr u64 kTexaValue = 0x8000000080ull;
constexpr u32 kDepth = 0xFFFFFF;

const IColorVector kBarColour = {10, 10, 20, 128};
const IColorVector kBlinkColour = {100, 0, 0, 128};

// Packets of the vertical-blank handler, the image upload, the loading box
// and the static images: fixed buffers (never two users at once).
alignas(16) u128 gHandlerPacket[kBoxPacketQwords + 16];
alignas(16) u128 gImagePacket[kImagePacketQwords + 16];
alignas(16) u128 gStaticPacket[kStaticPacketQwords + 64];
alignas(16) u128 gCopyPacket[kCopyPacketQwords + 16];

sysDisplayEnv* display() { return sysDisplayEnv::pTheDisplayEnv; }

int frameBufferPage(const sysDisplayEnv* d, int buffer) { return (buffer & 1) ? d->frameBufferPages : 0; }
// The block where the depth buffer starts, used as the upload address for the indicator's
// textures.
int depthBlock(const sysDisplayEnv* d) { return d->depthBufferPage * kGsBlocksPerPage; }

// The small addend keeps a result such as 8.99999 for 512 from being cut to 8. Sizes between
// powers of two round down, and zero or less gives 0.
int log2Of(int size) { return static_cast<int>(std::log2(static_cast<double>(size > 0 ? size : 1)) + 0.0001); }

void waitGif() {
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
}

// Normal-mode send on channel 2.
void sendNormal(const u128* packet, int qwc, bool inInterrupt) {
    // A previous transfer must end before the channel registers change, and the cache must be
    // written back because DMA reads main memory. The wait at the end lets the caller reuse the
    // packet on return.
    waitGif();
    // Interrupt context needs the i-prefixed kernel call.
    if (inInterrupt) iFlushCache(0);
    else FlushCache(0);
    pltWrite32(D2_QWC, static_cast<u32>(qwc));
    pltWrite32(D2_MADR, dmaAddress(packet));
    pltWrite32(D2_CHCR, 0x101);
    waitGif();
}

// Source-chain send on channel 2.
void sendChain(const u128* chain) {
    waitGif();
    FlushCache(0);
    // With a zero count the controller starts by fetching the tag at TADR; 0x104 is chain mode
    // plus the start bit, where sendNormal's 0x101 moves one plain block.
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_TADR, dmaAddress(chain));
    pltWrite32(D2_CHCR, 0x104);
    waitGif();
}

// An A+D packet: a GIF tag and the register/value pairs.
struct AdPair {
    u32 reg;
    u64 value;
};
// Writes one tag plus one quadword per pair, value in the low half and register number in the high
// half, and returns the next free quadword. Callers chain on that pointer and measure packet size
// from it.
u128* adPacket(u128* p, std::initializer_list<AdPair> pairs) {
    p[0] = {gifTag(static_cast<u32>(pairs.size()), true, false, 0, kFlgPacked, 1), kRegsAd};
    int i = 1;
    for (const AdPair& a : pairs) p[i++] = {a.value, a.reg};
    return p + i;
}

const texAtHeader& header(const u8* piece) { return *reinterpret_cast<const texAtHeader*>(piece); }

// The bytes a loaded piece takes in its buffer, kept on 16-byte steps so
// that every piece's pixels can be sent by DMA where they lie.
int pieceSpan(const u8* piece) {
    // Sizes round up to the next multiple of 16, so a sum of 1000 bytes takes 1008. Loading and
    // drawing must both step by this span or they disagree on where pieces start.
    const texAtHeader& h = header(piece);
    return static_cast<int>((kTexAtHeaderSize + h.pixelSize + h.paletteSize + 15) & ~15u);
}

// Corners come in strip order: top left, top right, bottom left, bottom right. Primitive 0x4C is a
// shaded, blended triangle strip in context 1, and 0x51 lists colour then position, giving 1 + 4 x
// 2 = 9 quadwords.
u128* DrawQuad2d(const IVector3d corners[4], const IColorVector colours[4], u128* p) {
    IVector3d gs[4];
    engTranslateScreenCoords(corners, gs, 4);
    p[0] = {gifTag(4, true, true, 0x4C, kFlgPacked, 2), 0x51};
    for (int i = 0; i < 4; i++) {
        p[1 + 2 * i] = {rgbaqLo(colours[i].r, colours[i].g), colours[i].b | (u64{colours[i].a} << 32)};
        p[2 + 2 * i] = {(static_cast<u32>(gs[i].x) & 0xFFFF) | (u64{static_cast<u32>(gs[i].y) & 0xFFFF} << 32),
                        static_cast<u32>(gs[i].z)};
    }
    return p + 9;
}

// The strip of a textured quad: ST, RGBAQ and XYZ2 per corner, Q 1.
u128* texturedStrip(u128* p, u32 prim, const IVector3d corners[4], const IColorVector colours[4], int yOffset) {
    IVector3d gs[4];
    engTranslateScreenCoords(corners, gs, 4);
    static const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Descriptor 0x512 reads from its low digit: ST, RGBAQ, XYZ2. ST has to come first because in
    // packed mode its quadword carries the Q that the following colour write picks up.
    p[0] = {gifTag(4, true, true, prim, kFlgPacked, 3), 0x512};
    for (int i = 0; i < 4; i++) {
        u32 s, t, q;
        const float one = 1.0f;
        std::memcpy(&s, &st[i][0], 4);
        std::memcpy(&t, &st[i][1], 4);
        std::memcpy(&q, &one, 4);
        p[1 + 3 * i] = {s | (u64{t} << 32), q};
        p[2 + 3 * i] = {rgbaqLo(colours[i].r, colours[i].g), colours[i].b | (u64{colours[i].a} << 32)};
        // yOffset is added after the conversion to GS coordinates, so it counts sixteenths of a
        // line, not whole lines.
        p[3 + 3 * i] = {(static_cast<u32>(gs[i].x) & 0xFFFF) | (u64{static_cast<u32>(gs[i].y + yOffset) & 0xFFFF} << 32),
                        static_cast<u32>(gs[i].z)};
    }
    return p + 13;
}

// Uses context 1 throughout: TEX0_1 and TEX1_1 go with primitive 0x5C. The TEXFLUSH drops texels
// cached from whatever was in that memory before the last upload.
u128* DrawTexturedQuad2d(const IVector3d corners[4], const IColorVector colours[4], u128* p, u64 tex0Value, u64 tex1) {
    p = adPacket(p, {{kTex0_1, tex0Value}, {kTex1_1, tex1}, {kTexflush, 0}});
    return texturedStrip(p, 0x5C, corners, colours, 0);
}

// Draws in context 2, hence the _2 registers and the 0x200 bit in primitive 0x25C; frame, depth
// and scissor of context 2 must already be set. The drawn size comes from info and may differ from
// the image's, which stretches it.
u128* DrawImage(u128* p, const engImageDrawInfo& info) {
    p = adPacket(p, {{kTex0_2, tex0(static_cast<u32>(info.textureBlock), static_cast<u32>(info.imageWidth / 64),
                                     static_cast<u32>(info.format), static_cast<u32>(info.tw), static_cast<u32>(info.th),
                                     1, 0, static_cast<u32>(info.paletteBlock), 0, 0, 0, 1)},
                     {kTex1_2, info.tex1},
                     {kTexflush, 0}});
    const IVector3d corners[4] = {{info.x, info.y, static_cast<s32>(kDepth), 0},
                                  {info.x + info.width, info.y, static_cast<s32>(kDepth), 0},
                                  {info.x, info.y + info.height, static_cast<s32>(kDepth), 0},
                                  {info.x + info.width, info.y + info.height, static_cast<s32>(kDepth), 0}};
    const IColorVector c = {info.colour[0], info.colour[1], info.colour[2], info.colour[3]};
    const IColorVector colours[4] = {c, c, c, c};
    return texturedStrip(p, 0x25C, corners, colours, info.yOffset);
}

// Height follows the image while width is the caller's choice, so a narrower picture can be
// stretched across 640 pixels. A palette block of 0 goes with the 16-bit pieces, which have no use
// for one.
engImageDrawInfo drawInfoOf(const u8* piece, int x, int y, int width, int block, int paletteBlock, u64 tex1,
                            IColorVector colour) {
    const texAtHeader& h = header(piece);
    engImageDrawInfo info{};
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = h.height;
    info.imageWidth = h.width;
    info.imageHeight = h.height;
    info.format = eliBitDepthToFormat(h.bitsPerPixel);
    info.tw = log2Of(h.width);
    info.th = log2Of(h.height);
    info.textureBlock = block;
    info.paletteBlock = paletteBlock;
    info.tex1 = tex1;
    info.colour[0] = colour.r;
    info.colour[1] = colour.g;
    info.colour[2] = colour.b;
    info.colour[3] = colour.a;
    return info;
}

u64 frameRegister(const sysDisplayEnv* d, int buffer) {
    return frame(static_cast<u32>(frameBufferPage(d, buffer)), static_cast<u32>(d->settings.width / 64),
                 static_cast<u32>(d->settings.pixelFormat), 0);
}
// The final 1 masks depth writes. Without it, drawing a picture would overwrite the texture it is
// reading from the depth buffer's memory.
u64 zbufRegister(const sysDisplayEnv* d) {
    return zbuf(static_cast<u32>(d->depthBufferPage), static_cast<u32>(d->settings.zFormat), 1);
}

// A CNT tag opened at `tag`; closed by closeCnt once its data is written.
u128* openCnt(u128* tag) { return tag + 1; }
// The count leaves out the tag itself: 14 quadwords of data end at tag + 15 and give 14. A CNT tag
// makes DMA continue right behind its data, so the returned end must hold the next tag.
u128* closeCnt(u128* tag, u128* end) {
    *tag = {dmaTag(kTagCnt, static_cast<u32>(end - tag - 1), 0), 0};
    return end;
}

// Reads one loading-screen file whole into `buffer`; a missing file stops
// the game with `missing`, a file that does not fit with `tooSmall`, and a
// header whose sizes do not fit its file with a message of its own.
int loadImageFile(const char* name, u8* buffer, int capacity, int used, const char* missing, const char* tooSmall) {
    // buffer already points past the used bytes, while capacity is that of the whole buffer.
    // tooSmall receives the total needed, used + size, and missing receives the name, so their
    // format strings must match.
    const int size = texFileGetSize(name);
    if (size < 0) sysStatus::Error(missing, name);
    if (used + size > capacity) sysStatus::Error(tooSmall, used + size);
    if (texFileLoad(name, buffer, static_cast<u32>(capacity - used)) != size) sysStatus::Error(missing, name);
    if (const char* why = texCheckAtImage(buffer, static_cast<u32>(size)))
        sysStatus::Error("engLoadIndicator-%s is not a usable image (%s)\n", name, why);
    return size;
}

}  // namespace

// Any depth not listed, 32 included, is treated as 32-bit colour.
int eliBitDepthToFormat(int bits) {
    switch (bits) {
    case 4: return TEX_PSMT4;
    case 8: return TEX_PSMT8;
    case 16: return TEX_PSMCT16;
    case 24: return TEX_PSMCT24;
    default: return TEX_PSMCT32;
    }
}

// A base of "a" with count 4 loads a_0_0.at to a_0_3.at one behind the other. pieces receives
// pointers into buffer, so they last only until that buffer is reused, and it must have room for
// count entries.
int eliLoadFiles(u8* buffer, const char* base, int count, u8** pieces, int capacity, const char* tooSmall) {
    int total = 0;
    for (int i = 0; i < count; i++) {
        char name[96];
        std::snprintf(name, sizeof name, "%s_0_%i.at", base, i);
        pieces[i] = buffer + total;
        loadImageFile(name, buffer + total, capacity, total, "eliLoadFiles-can't open %s\n", tooSmall);
        total += pieceSpan(buffer + total);
    }
    return total;
}

// ---- the indicator -------------------------------------------------------------------

engLoadIndicator::engLoadIndicator()
    : totalTicks(100), ticks(0), targetTicks(-1), ticksPerVblank(1), active(0), handlerId(-1), vblankCount(0),
      frameIndex(0), style(0), drawBorders(1), busy(0), slideIndex(0), slideTime(0), slidePending(0),
      slideBuffer(nullptr), slideEnd(0), numSlides(0), ticksPerSlide(0), topBorder(0), bottomBorder(0),
      cursorBlock(-1), cursorTW(-1), cursorTH(-1), showLoadingBox(1), numberedSlides(1), minimalImageName{},
      slideShowName{} {
    pTheIndicator = this;
}

engLoadIndicator::~engLoadIndicator() { pTheIndicator = nullptr; }

// Takes only totalTicks from the settings and resets the rest to defaults. A targetTicks of -1
// means the bar is standing still.
void engLoadIndicator::Init(const engLoadIndicatorSettings& settings) {
    if (active) Deactivate();
    totalTicks = settings.totalTicks;
    ticks = slideIndex = slideTime = frameIndex = vblankCount = 0;
    topBorder = 46;
    bottomBorder = 45;
    cursorBlock = cursorTW = cursorTH = -1;
    showLoadingBox = numberedSlides = 1;
    busy = 0;
    slidePending = 0;
    numSlides = ticksPerSlide = 0;
    slideBuffer = nullptr;
    targetTicks = -1;
    ticksPerVblank = 1;
    minimalImageName[0] = slideShowName[0] = 0;
}

void engLoadIndicator::SetMinimalImageFilename(const char* name) {
    std::memset(minimalImageName, 0, sizeof minimalImageName);
    // Copying one byte less than the cleared array keeps a terminator on a name that is cut short.
    // A null name leaves it empty, which makes ActivateMinimal draw nothing.
    if (name) std::strncpy(minimalImageName, name, sizeof minimalImageName - 1);
}

// A null name switches the show off: with no slides the handler's test against numSlides - 1 can't
// advance, and ActivateSlideShow returns on the empty name.
void engLoadIndicator::InitSlideShow(const char* name, int count, int perSlide, bool box, bool numbered) {
    std::memset(slideShowName, 0, sizeof slideShowName);
    if (!name) {
        numSlides = ticksPerSlide = 0;
        showLoadingBox = numberedSlides = 0;
        return;
    }
    std::strncpy(slideShowName, name, sizeof slideShowName - 1);
    numSlides = count;
    ticksPerSlide = perSlide;
    showLoadingBox = box;
    numberedSlides = numbered;
}

void engLoadIndicator::Activate(u8 newStyle, bool showMemcardWarning) {
    if (active) Deactivate();
    style = newStyle;
    cursorBlock = -1;
    switch (style) {
    case kStyleFullScreen: ActivateFullScreen(showMemcardWarning); break;
    case kStyleMinimal: ActivateMinimal(); break;
    case kStyleSlideShow: ActivateSlideShow(); break;
    default: sysStatus::Error("engLoadIndicator::Activate-unknown style %i\n", style);
    }
    // Installed after the first picture is drawn, so the main thread has finished with DMA channel
    // 2 before the handler starts using it.
    handlerId = AddIntcHandler(INTC_VBLANK_START, VblankHandler, -1);
    if (handlerId >= 0) {
        // SwapBuffers takes over the display from here, so the environment's own swapping is
        // turned off until Deactivate. The loop below then waits for field 1 before the indicator
        // counts as active.
        if (sysDisplayEnv* d = display()) d->swapEnabled = 0;
        while (!((pltRead64(kGsCsr) >> 13) & 1)) pltGsSyncV(0);
        active = 1;
    }
    vblankCount = 0;
    frameIndex = display() ? display()->frame : 0;
}

// Waits for a blank, then removes the handler with interrupts off so that it can't run while the
// state changes. Calling it when inactive just resets the two fields, which lets Init and Activate
// restart freely.
void engLoadIndicator::Deactivate() {
    pltGsSyncV(0);
    DIntr();
    if (active && handlerId >= 0) {
        RemoveIntcHandler(INTC_VBLANK_START, handlerId);
        if (sysDisplayEnv* d = display()) d->swapEnabled = 1;
    }
    active = 0;
    handlerId = -1;
    EIntr();
}

// Must be called repeatedly during a slide show, since files can't be loaded from the interrupt
// handler; the other styles need no work here.
void engLoadIndicator::Service() {
    if (style == kStyleSlideShow) ServiceSlideShow();
}

// The full-screen wait relies on the handler moving ticks, and ticks stop at targetTicks, so a
// target of at least totalTicks must be set or the wait lasts until active drops. The minimal
// style returns at once.
void engLoadIndicator::WaitUntilFinished() {
    if (style == kStyleFullScreen) {
        Service();
        while (ticks < totalTicks && active) pltSpinWait();
    } else if (style == kStyleSlideShow) {
        // Service has to run inside this loop, because the handler won't move on to a further
        // slide while one is pending. The loop after it gives the last slide its remaining time.
        while (slideIndex < numSlides - 1) {
            pltGsSyncV(0);
            Service();
        }
        while (slideTime < slideEnd) pltGsSyncV(0);
    }
}

int engLoadIndicator::VblankHandler(int) {
    if (pTheIndicator) pTheIndicator->UpdateDraw();
    asm volatile("" ::: "memory");
    return 0;
}

void engLoadIndicator::UpdateDraw() {
    // The bar advances only towards a target. With ticks 96, a step of 10 and a target of 100, the
    // sum 106 is pulled back to 100 and the target cleared, so the next blank leaves it alone.
    if (targetTicks >= 0) {
        ticks += ticksPerVblank;
        if (ticks >= targetTicks) {
            ticks = targetTicks;
            targetTicks = -1;
        }
    }
    // The interrupt may have stopped the main thread in the middle of a packet.
    const sysGifContext saved = gGifContext;
    switch (style) {
    case kStyleFullScreen: UpdateDrawFullScreen(); break;
    case kStyleMinimal: UpdateDrawMinimal(); break;
    case kStyleSlideShow: UpdateDrawSlideShow(); break;
    default: sysStatus::Error("engLoadIndicator::UpdateDraw-unknown style %i\n", style);
    }
    gGifContext = saved;
    vblankCount++;
}

// Sets up both contexts, because flat quads draw in context 1 and pictures in context 2. Without a
// display environment it adds nothing and returns p unchanged.
u128* engLoadIndicator::BeginDraw(u128* p, int buffer) {
    const sysDisplayEnv* d = display();
    if (!d) return p;
    const u64 fr = frameRegister(d, buffer), zb = zbufRegister(d);
    u64 offset = d->dbuff1.draw0.xyoffset.data;
    // Y sits in the upper word in sixteenths of a line, so 8 shifts buffer 1 by half a line
    // against buffer 0.
    if (buffer & 1) offset += u64{8} << 32;
    // Scissor edges are inclusive, hence the minus ones: 640 x 224 gives 639 and 223.
    const u64 scissor = static_cast<u64>(d->settings.width - 1) << 16 | static_cast<u64>(d->settings.height - 1) << 48;
    return adPacket(p, {{kFrame_1, fr}, {kFrame_2, fr}, {kPabe, 0}, {kZbuf_1, zb}, {kZbuf_2, zb},
                        {kTest_1, kTestAlwaysPass}, {kTest_2, kTestAlwaysPass}, {kXyoffset_1, offset},
                        {kXyoffset_2, offset}, {kGsScissor_1, scissor}, {kGsScissor_2, scissor}});
}

// Advances frameIndex, whose low bit picks the buffer the handler draws next, and points both read
// circuits at the buffer chosen by the current field. Field 0 makes odd 1 and shows buffer 0;
// field 1 shows buffer 1.
void engLoadIndicator::SwapBuffers() {
    sysDisplayEnv* d = display();
    if (!d) return;
    frameIndex++;
    const u32 odd = 1 - static_cast<u32>((pltRead64(kGsCsr) >> 13) & 1);
    const u32 aa = currentSettings.antiAlias ? 1 : 0;
    u64 image = d->dbuff1.disp[0].display;
    u32 dx = static_cast<u32>(engDisplayOffsetX);
    if (d->settings.videoMode == PLT_GS_VGA60) dx /= 2;
    const u32 dy = static_cast<u32>(engDisplayOffsetY) + 1 + odd;
    // Clears the low 23 bits, which are the 12 of DX and the 11 of DY above them, before putting
    // in the new position.
    image = (image & ~u64{0x7FFFFF}) | (dx & 0xFFF) | (u64{dy & 0x7FF} << 12);
    const u32 height = static_cast<u32>(d->settings.height);
    const u64 display2 = (image & ~(u64{0x7FF} << 44)) | (u64{(aa ? height - 2 : height) & 0x7FF} << 44);
    d->dbuff1.disp[0].display = d->dbuff1.disp[1].display = display2;
    pltWrite64(kGsDisplay2, display2);
    pltWrite64(kGsDisplay1, image);
    const int shown = odd ? 0 : 1;
    u64 dispfb = d->dbuff1.disp[odd ? 1 : 0].dispfb;
    dispfb = (dispfb & ~u64{0x1FF}) | static_cast<u64>(frameBufferPage(d, shown));
    const u64 dbyMask = u64{0x7FF} << 43;
    // With anti-aliasing, circuit 2 reads one line below circuit 1, which is also why its height
    // was cut by two above; otherwise both start on the same line.
    pltWrite64(kGsDispfb2, (dispfb & ~dbyMask) | (u64{aa + odd} << 43));
    pltWrite64(kGsDispfb1, (dispfb & ~dbyMask) | (u64{odd} << 43));
}

// ---- style 0: full screen --------------------------------------------------------------

void engLoadIndicator::ActivateFullScreen(bool showMemcardWarning) {
    // A height of -1 keeps the image's own height, while the width is stretched to 640.
    SendImage({imageFilename, 0, 16, 640, -1});
    if (showMemcardWarning) SendImage({memcardWarningFilename, 0, 288, 640, -1});
}

// Loads a picture, uploads it and draws it into both frame buffers, so it stays visible through
// later swaps and the handler has just the bar to redraw.
void engLoadIndicator::SendImage(const engImageInfo& info) {
    const sysDisplayEnv* d = display();
    pltGsSyncPath(0, 0);
    memLockTempBuffer();
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    loadImageFile(info.fileName, buffer, static_cast<int>(memGetTempBufferSize()), 0,
                  "engLoadIndicator::SendImage-can't open %s\n", "engLoadIndicator::SendImage-temp buffer is too small\n");
    if (!d) {
        // The temporary buffer is locked by now, so this early exit has to unlock it as well.
        memUnlockTempBuffer();
        return;
    }
    const texAtHeader& h = header(buffer);
    const int zbits = (d->settings.zFormat == PLT_GS_PSMZ16 || d->settings.zFormat == PLT_GS_PSMZ16S) ? 16
                      : d->settings.zFormat == PLT_GS_PSMZ24                                               ? 24
                                                                                                            : 32;
    // The pixels and palette are checked against the depth buffer they go into. A 512 x 448 buffer
    // with 16-bit depth offers 458752 bytes.
    const long imageBytes = static_cast<long>(h.width) * h.height * h.bitsPerPixel / 8 + h.paletteSize;
    const long depthBytes = static_cast<long>(d->settings.width) * d->settings.height * zbits / 8;
    if (imageBytes > depthBytes) sysStatus::Error("engLoadIndicator::SendImage-texture is too large to fit in zbuffer\n");
    const int format = eliBitDepthToFormat(h.bitsPerPixel);
    const int block = depthBlock(d);
    u8* pixels = buffer + kTexAtHeaderSize;
    texVramManager2::SendTexture(h.width, h.height, format, block, pixels);
    int paletteBlock = 0;
    if (h.paletteSize) {
        // Places the palette at the next multiple of 32 blocks strictly above the image's largest
        // block offset: an offset of 95 gives 96, and 96 gives 128.
        paletteBlock = block + ((texVramManager2::GetMaxBlockOffset(static_cast<texImageDepth>(format), h.width, h.height) + 32) & ~31);
        // An 8-bit image has 256 colours, sent as 16 x 16; a 4-bit one has 16, sent as 8 x 2.
        const bool eight = h.bitsPerPixel == 8;
        texVramManager2::SendTexture(eight ? 16 : 8, eight ? 16 : 2, TEX_PSMCT32, paletteBlock, pixels + h.pixelSize);
    }
    // A colour of 128 is the neutral factor when texels are modulated, so the picture keeps its
    // own colours.
    engImageDrawInfo draw = drawInfoOf(buffer, info.x, info.y, info.width, block, paletteBlock, kTex1Bilinear,
                                       IColorVector{128, 128, 128, 128});
    if (info.width < 0) draw.width = h.width;
    if (info.height >= 0) draw.height = info.height;
    u128* p = gImagePacket;
    p = BeginDraw(p, 0);
    p = DrawImage(p, draw);
    p = BeginDraw(p, 1);
    p = DrawImage(p, draw);
    // One buffer takes 12 quadwords of setup and 17 of picture, so two come to 58, within the
    // limit of 64.
    const int qwc = static_cast<int>(p - gImagePacket);
    if (qwc > kImagePacketQwords) sysStatus::Error("engLoadIndicator::SendImagepacket is too large\n");
    sendNormal(gImagePacket, qwc, false);
    memUnlockTempBuffer();
}

// Redraws the whole bar in one buffer per blank; the frame and its fill are painted anew, so
// nothing depends on what that buffer showed before.
void engLoadIndicator::UpdateDrawFullScreen() {
    u128* p = BeginDraw(gHandlerPacket, frameIndex & 1);
    const IVector3d bar[4] = {{192, 416, static_cast<s32>(kDepth), 0}, {448, 416, static_cast<s32>(kDepth), 0},
                              {192, 432, static_cast<s32>(kDepth), 0}, {448, 432, static_cast<s32>(kDepth), 0}};
    const IColorVector barColours[4] = {kBarColour, kBarColour, kBarColour, kBarColour};
    p = DrawQuad2d(bar, barColours, p);
    int progress = ticks < 0 ? 0 : ticks > totalTicks ? totalTicks : ticks;
    // The fill runs from 194 to at most 446, two pixels inside the bar. Half progress, 50 of 100,
    // gives 194 + 126 = 320. Multiplying first keeps the fraction, and a total of zero gives an
    // empty fill instead of a division by zero.
    const int right = totalTicks > 0 ? 194 + progress * 252 / totalTicks : 194;
    const IVector3d fill[4] = {{194, 418, static_cast<s32>(kDepth), 0}, {right, 418, static_cast<s32>(kDepth), 0},
                               {194, 430, static_cast<s32>(kDepth), 0}, {right, 430, static_cast<s32>(kDepth), 0}};
    // Alpha rises from 0 to 128 across the fill, so it fades in from the left over the dark bar.
    const IColorVector left = {60, 60, 70, 0}, rightColour = {60, 60, 70, 128};
    const IColorVector fillColours[4] = {left, rightColour, left, rightColour};
    p = DrawQuad2d(fill, fillColours, p);
    const int qwc = static_cast<int>(p - gHandlerPacket);
    if (qwc > kBarPacketQwords) sysStatus::Error("engLoadIndicator::UpdateDraw-packet is too large\n");
    sendNormal(gHandlerPacket, qwc, true);
    SwapBuffers();
}

// ---- style 1: minimal --------------------------------------------------------------------

void engLoadIndicator::fadeIn(u8** pieces, int first, int last, int step, bool borders, const char* tooBig) {
    // Rebuilds and sends the picture once per step, waiting for a blank each time, so the step
    // sets the duration: 0 to 128 by 4 takes 33 blanks. Steps blend onto the result of the
    // previous ones, and pieces must stay loaded until the last.
    for (int fade = first; fade <= last; fade += step) {
        u128* p = BuildStaticImagePacket(gStaticPacket, kPieces, pieces, fade, borders);
        // Ends the chain; the size check counts this tag too, hence p + 1.
        p[0] = {dmaTag(kTagEnd, 0, 0), 0};
        if (p + 1 - gStaticPacket > kStaticPacketQwords) sysStatus::Error("%s", tooBig);
        FlushCache(0);
        pltGsSyncV(0);
        SwapBuffers();
        pltGsSyncPath(0, 0);
        sendChain(gStaticPacket);
        pltGsSyncPath(0, 0);
    }
}

void engLoadIndicator::ActivateMinimal() {
    if (!minimalImageName[0]) return;
    memLockTempBuffer();
    u8* pieces[kPieces];
    eliLoadFiles(static_cast<u8*>(memGetTempBuffer()), minimalImageName, kPieces, pieces,
                 static_cast<int>(memGetTempBufferSize()), "engLoadIndicator::ActivateMinimal-temp buffer is too small\n");
    // Stopping at 48 of 128 is enough because the steps accumulate: what remains of the old
    // picture is the product of the factors 1 - fade / 128, well under a thousandth by then.
    fadeIn(pieces, 0, 48, 1, drawBorders, "engLoadIndicator::ActivateMinimal-packet too big\n");
    // Must follow the fade. The cursor is loaded over the pieces in the temporary buffer and
    // uploaded over them in the depth buffer's memory.
    LoadCursorTexture();
    memUnlockTempBuffer();
}

// Expects the caller to hold the temporary buffer. It converts the 16-bit cursor to 32 bits in the
// space behind the file, where black texels can be made transparent.
void engLoadIndicator::LoadCursorTexture() {
    const sysDisplayEnv* d = display();
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    const int capacity = static_cast<int>(memGetTempBufferSize());
    const int size = loadImageFile(cursorFilename, buffer, capacity, 0, "eliLoadFiles-can't open %s\n",
                                   "engLoadIndicator::LoadCursorTexture-temp buffer is too small (need %i)\n");
    const texAtHeader& h = header(buffer);
    if (h.bitsPerPixel != 16)
        sysStatus::Error("engLoadIndicator::ActivateMinimal-bit depth of cursor texture is assumed to be 16\n");
    // Rounded up so that the converted pixels start on a 16-byte step for DMA.
    const int at = (size + 15) & ~15;
    if (at + h.width * h.height * 4 > capacity)
        sysStatus::Error("engLoadIndicator::LoadCursorTexture-temp buffer is too small (need %i)\n", at + h.width * h.height * 4);
    const u8* src = buffer + kTexAtHeaderSize;
    u8* out = buffer + at;
    for (int i = 0; i < h.width * h.height; i++) {
        const u32 c = static_cast<u32>(src[2 * i] | (src[2 * i + 1] << 8));
        // Five-bit channels scale by 8, so 0x7FFF becomes 248, 248, 248 with alpha 128. The source
        // alpha bit is ignored: 0x8000 has no colour and ends up fully transparent.
        const u32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
        out[4 * i] = static_cast<u8>(r * 8);
        out[4 * i + 1] = static_cast<u8>(g * 8);
        out[4 * i + 2] = static_cast<u8>(b * 8);
        out[4 * i + 3] = r + g + b ? 128 : 0;
    }
    if (!d) return;
    texVramManager2::SendTexture(h.width, h.height, TEX_PSMCT32, depthBlock(d), out);
    // Set after the upload, because DrawLoadingBox takes a value of 0 or more as proof that the
    // texture is there and otherwise draws a plain box.
    cursorBlock = depthBlock(d);
    cursorTW = log2Of(h.width);
    cursorTH = log2Of(h.height);
}

void engLoadIndicator::DrawLoadingBox(IColorVector colour) {
    // Written through the uncached view of main memory.
    u128* const packet = pltUncached(gHandlerPacket);
    u128* p = BeginDraw(packet, frameIndex & 1);
    const IVector3d box[4] = {{16, 6, -1, 0}, {48, 6, -1, 0}, {16, 36, -1, 0}, {48, 36, -1, 0}};
    const IColorVector colours[4] = {colour, colour, colour, colour};
    if (cursorBlock >= 0)
        p = DrawTexturedQuad2d(box, colours, p,
                               tex0(static_cast<u32>(cursorBlock), 1, TEX_PSMCT32, static_cast<u32>(cursorTW),
                                    static_cast<u32>(cursorTH), 1, 0, 0, 0, 0, 0, 0),
                               kTex1Cursor);
    else
        p = DrawQuad2d(box, colours, p);
    const int qwc = static_cast<int>(p - packet);
    if (qwc > kBoxPacketQwords) sysStatus::Error("engLoadIndicator::DrawLoadingBox-packet is too big for buffer.\n");
    sendNormal(packet, qwc, true);
    pltGsSyncPath(0, 0);
}

// Runs on a 60-blank cycle. Both colours are drawn on two successive blanks because SwapBuffers
// flips the drawing buffer in between; with one draw the two buffers would show different colours.
void engLoadIndicator::UpdateDrawMinimal() {
    const int t = vblankCount % 60;
    if (t == 0 || t == 1) DrawLoadingBox(kBlinkColour);
    else if (t == 30 || t == 31) DrawLoadingBox(IColorVector{0, 0, 0, 128});
    SwapBuffers();
}

// ---- static images ------------------------------------------------------------------------

u128* engLoadIndicator::DrawScreenBorder(u128* packet, u8 alpha) {
    u128* p = openCnt(packet);
    const IColorVector c = {0, 0, 0, alpha};
    const IColorVector colours[4] = {c, c, c, c};
    const s32 z = static_cast<s32>(kDepth);
    const IVector3d top[4] = {{0, 0, z, 0}, {639, 0, z, 0}, {0, topBorder, z, 0}, {639, topBorder, z, 0}};
    const IVector3d bottom[4] = {{0, 448 - bottomBorder, z, 0}, {639, 448 - bottomBorder, z, 0}, {0, 448, z, 0}, {639, 448, z, 0}};
    p = DrawQuad2d(top, colours, p);
    p = DrawQuad2d(bottom, colours, p);
    return closeCnt(packet, p);
}

// The pieces share one texture block, so the chain must upload a piece and draw it into both frame
// buffers before the next upload replaces it. Without a display environment it returns packet, and
// fadeIn then sends a bare end tag.
u128* engLoadIndicator::BuildStaticImagePacket(u128* packet, int count, u8** pieces, int fade, bool borders) {
    const sysDisplayEnv* d = display();
    if (!d) return packet;
    u128* p = packet;
    const int block = depthBlock(d);
    const u64 zb = zbufRegister(d);
    const int firstBuffer = (frameIndex & 1) ? 0 : 1;
    const u8 borderAlpha = [&] {
        const u8 a = static_cast<u8>(fade * (fade - 1));
        return a < 128 ? a : u8{128};
    }();
    int y = 0;
    for (int i = 0; i < count; i++) {
        const texAtHeader& h = header(pieces[i]);
        if (h.bitsPerPixel != 16) sysStatus::Error("engLoadIndicator::BuildStaticImagePacket-expect image to be 16-bit.\n");
        p = texVramManager2::MakeSendTexturePacket(p, false, h.width, h.height, TEX_PSMCT16, block, pieces[i] + kTexAtHeaderSize);
        const IColorVector colour = {128, 128, 128, static_cast<u8>(fade)};
        for (int pass = 0; pass < 2; pass++) {
            u128* tag = p;
            p = openCnt(p);
            const u64 fr = frameRegister(d, pass ? firstBuffer ^ 1 : firstBuffer);
            u64 offset = d->dbuff1.draw0.xyoffset.data;
            // Alpha mode 0x44 mixes source over destination by source alpha, where 128 is full: a
            // fade of 64 gives half picture, half previous frame.
            p = adPacket(p, {{kPabe, 0}, {kTexflush, 0}, {kTexa, kTexaValue}, {kZbuf_1, zb}, {kZbuf_2, zb},
                             {kTest_1, kTestAlwaysPass}, {kTest_2, kTestAlwaysPass}, {kFrame_1, fr}, {kFrame_2, fr},
                             {kAlpha_1, 0x44}, {kAlpha_2, 0x44}, {kXyoffset_1, offset}, {kXyoffset_2, offset}});
            p = DrawImage(p, drawInfoOf(pieces[i], 0, y, 640, block, 0, pass ? kTex1Bilinear : 0, colour));
            p = closeCnt(tag, p);
            if (borders) p = DrawScreenBorder(p, borderAlpha);
        }
        u128* tag = p;
        p = adPacket(openCnt(p), {{kZbuf_1, zb}, {kZbuf_2, zb}});
        p = closeCnt(tag, p);
        // Pieces are stacked downwards, so they must be listed from top to bottom.
        y += h.height;
    }
    return p;
}

// ---- style 2: slide show -------------------------------------------------------------------

void engLoadIndicator::ActivateSlideShow() {
    if (!slideShowName[0]) return;
    // Makes both buffers hold the same picture first, since the fade blends over whatever each of
    // them contains.
    eliDuplicateFrameBuffers(frameIndex & 1);
    // Kept for the whole show: ServiceSlideShow loads later slides into the same memory.
    slideBuffer = static_cast<u8*>(memGetGrabAndHold(kSlideBufferSize, 16));
    slideIndex = slideTime = 0;
    slideEnd = ticksPerSlide;
    char name[48];
    // A numbered show named "s" starts with "s0", which eliLoadFiles extends to s0_0_0.at to
    // s0_0_3.at.
    if (numberedSlides) std::snprintf(name, sizeof name, "%s%i", slideShowName, 0);
    else std::snprintf(name, sizeof name, "%s", slideShowName);
    u8* pieces[kPieces];
    eliLoadFiles(slideBuffer, name, kPieces, pieces, kSlideBufferSize,
                 "engLoadIndicator::ActivateSlideShow-buffer is too small (need %i)\n");
    fadeIn(pieces, 0, 128, 1, false, "engLoadIndicator::ActivateSlideShow-packet too big\n");
    // The slides have their own buffer, so the temporary one is locked here just for the cursor.
    memLockTempBuffer();
    LoadCursorTexture();
    memUnlockTempBuffer();
    busy = 0;
}

// The interrupt half of the show. It raises slidePending once the time is up and then holds
// slideIndex until Service clears the flag, so a slow load lengthens a slide instead of skipping
// one. With 3 slides the index stops at 2.
void engLoadIndicator::UpdateDrawSlideShow() {
    slideTime++;
    if (!slidePending && slideTime >= slideEnd && slideIndex < numSlides - 1) {
        slideIndex++;
        slidePending = 1;
    }
    // While busy is set the box is left out, because the new slide is passing through the memory
    // that held the cursor texture. The buffers are still swapped.
    if (showLoadingBox && !busy) {
        const int t = vblankCount % 60;
        if (t == 0 || t == 1) DrawLoadingBox(kBlinkColour);
        else if (t == 30 || t == 31) DrawLoadingBox(IColorVector{0, 0, 0, 128});
    }
    SwapBuffers();
}

void engLoadIndicator::ServiceSlideShow() {
    // Interrupts are off while both values are copied, so the index belongs to the flag read with
    // it.
    DIntr();
    const int index = slideIndex;
    const bool pending = slidePending;
    EIntr();
    if (!pending || !slideBuffer) return;
    busy = 1;
    char name[48];
    std::snprintf(name, sizeof name, "%s%i", slideShowName, index);
    u8* pieces[kPieces];
    eliLoadFiles(slideBuffer, name, kPieces, pieces, kSlideBufferSize,
                 "engLoadIndicator::ServiceSlideShow-buffer is too small (need %i)\n");
    fadeIn(pieces, 0, 128, 4, false, "engLoadIndicator::ServiceSlideShow-packet too big\n");
    // Counted from the end of the fade, so a slide gets its full time however long loading took.
    slideEnd = slideTime + ticksPerSlide;
    memLockTempBuffer();
    // The slide's pieces overwrote the cursor in the depth buffer's memory, so it is loaded again
    // before busy is cleared and the box returns.
    LoadCursorTexture();
    memUnlockTempBuffer();
    busy = 0;
    // Cleared last, once the new slideEnd is in place; earlier, the handler could compare against
    // the old end and advance at once.
    slidePending = 0;
}

// ---- the initial image and the frame copy ----------------------------------------------------

int engLoadIndicator::LoadInitialImageFiles(const char* base, u8* buffer, int size) {
    // Packs the pieces as DrawInitialImage expects them, one pieceSpan after another. The buffer
    // must be passed on unchanged, as no pointers are returned, just the bytes used.
    int total = 0;
    for (int i = 0; i < kPieces; i++) {
        char name[96];
        std::snprintf(name, sizeof name, "%s_0_%i.at", base, i);
        loadImageFile(name, buffer + total, size, total, "engLoadIndicator::LoadInitialImageFiles-can't open %s\n",
                      "engLoadIndicator::LoadInitialImageFiles-buffer is too small (need %i bytes)\n");
        total += pieceSpan(buffer + total);
    }
    return total;
}

// Sets no frame, offset or scissor register, so the picture lands in whatever buffer the GS
// contexts currently point at; the pictures use context 2 and the borders context 1.
void engLoadIndicator::DrawInitialImage(u8* buffer, u8 r, u8 g, u8 b, u8 a, bool borders) {
    // The pieces go through the characters' temporary texture area; without
    // one, through a run of blocks taken for the draw and given back after it.
    texVramManager2* m = texVramManager2::Manager();
    if (!m) return;
    u8* pieces[kPieces];
    int most = 0;
    for (int i = 0, at = 0; i < kPieces; i++) {
        pieces[i] = buffer + at;
        const texAtHeader& h = header(pieces[i]);
        if (h.bitsPerPixel != 16) sysStatus::Error("engLoadIndicator::DrawInitialImage-expect image to be 16-bit.\n");
        const int blocks = texVramManager2::GetNumBlocks(TEX_PSMCT16, h.width, h.height);
        // Pieces are uploaded one at a time to the same place, so the run needs room for the
        // largest, not for their sum.
        if (blocks > most) most = blocks;
        at += pieceSpan(pieces[i]);
    }
    const bool borrowed = EngObj3D::tempTextureBlock < 0;
    const int block = borrowed ? m->AllocBlocks(most, VRAM_TEXTURE) : EngObj3D::tempTextureBlock;
    if (block < 0) return;
    u128* p = gStaticPacket;
    int y = 0;
    const IColorVector colour = {r, g, b, a};
    for (int i = 0; i < kPieces; i++) {
        const texAtHeader& h = header(pieces[i]);
        p = texVramManager2::MakeSendTexturePacket(p, false, h.width, h.height, TEX_PSMCT16, block, pieces[i] + kTexAtHeaderSize);
        u128* tag = p;
        p = adPacket(openCnt(p), {{kTexflush, 0}, {kAlpha_2, 0x44}, {kTexa, kTexaValue}});
        p = DrawImage(p, drawInfoOf(pieces[i], 0, y, 640, block, 0, kTex1Bilinear, colour));
        p = closeCnt(tag, p);
        if (borders) p = DrawScreenBorder(p, a);
        y += h.height;
        // Stops adding pieces once the limit is passed, and the check after the loop then reports
        // it.
        if (p - gStaticPacket > kStaticPacketQwords) break;
    }
    p[0] = {dmaTag(kTagEnd, 0, 0), 0};
    if (p + 1 - gStaticPacket > kStaticPacketQwords) sysStatus::Error("engLoadIndicator::DrawInitialImage-packet too big\n");
    FlushCache(0);
    // Channel 1 also feeds the GS, so its drawing has to end before this chain starts.
    engWaitD1();
    pltGsSyncPath(0, 0);
    sendChain(gStaticPacket);
    pltGsSyncPath(0, 0);
    // Given back only after the GS has finished reading the texture, and only if it was allocated
    // here.
    if (borrowed) m->FreeBlocks(block, most, VRAM_TEXTURE);
}

// Copies one frame buffer into the other by drawing it as a texture. which names the buffer that
// is overwritten: 0 copies buffer 1 into buffer 0, anything else copies 0 into 1.
void eliDuplicateFrameBuffers(int which) {
    const sysDisplayEnv* d = display();
    if (!d) return;
    const int w = d->settings.width, h = d->settings.height;
    // The texture is declared as 2^9 by 2^9 below, so nothing larger than 512 fits.
    if (w > 512 || h > 512) sysStatus::Error("eliDuplicateFrameBuffers - texture must be as large as frame buffer\n");
    const int source = which == 0 ? 1 : 0, destination = source ^ 1;
    u128* p = gCopyPacket + 1;  // after the DMA tag
    const u64 texture = tex0(static_cast<u32>(frameBufferPage(d, source) * kGsBlocksPerPage), static_cast<u32>(w / 64),
                             static_cast<u32>(d->settings.pixelFormat), 9, 9, 1, 0, 0, 0, 0, 0, 0);
    // The mask keeps the top eight bits of the destination, its alpha, as they were.
    const u64 dest = frame(static_cast<u32>(frameBufferPage(d, destination)), static_cast<u32>(w / 64),
                           static_cast<u32>(d->settings.pixelFormat), 0xFF000000u);
    p = adPacket(p, {{kTex0_1, texture}, {kAlpha_1, 0x44}, {kTex1_1, kTex1Copy}, {kFrame_1, dest}, {kTexflush, 0}});
    // Half the size in sixteenths of a pixel: w / 2 x 16 is w x 8.
    const int x0 = d->settings.offsetX - w * 8, y0 = d->settings.offsetY - h * 8;
    // Draws in bands of 64 lines, the last one cut to the height. A height of 448 makes 7 bands of
    // 13 quadwords, 97 with the setup; 512 makes 110, still within the limit.
    for (int band = 0; band < h; band += 64) {
        const int bottom = band + 64 < h ? band + 64 : h;
        p[0] = {gifTag(4, true, true, 0x5C, kFlgPacked, 3), 0x512};
        const int xs[4] = {0, 512, 0, 512}, ys[4] = {band, band, bottom, bottom};
        for (int i = 0; i < 4; i++) {
            const float s = static_cast<float>(xs[i]) / 512.0f, t = static_cast<float>(ys[i]) / 512.0f, q = 1.0f;
            u32 si, ti, qi;
            std::memcpy(&si, &s, 4);
            std::memcpy(&ti, &t, 4);
            std::memcpy(&qi, &q, 4);
            p[1 + 3 * i] = {si | (u64{ti} << 32), qi};
            p[2 + 3 * i] = {rgbaqLo(128, 128), 128 | (u64{128} << 32)};
            p[3 + 3 * i] = {(static_cast<u32>(x0 + xs[i] * 16) & 0xFFFF) | (u64{static_cast<u32>(y0 + ys[i] * 16) & 0xFFFF} << 32), 0};
        }
        p += 13;
    }
    const u32 qwc = static_cast<u32>(p - gCopyPacket - 1);
    if (qwc + 1 > kCopyPacketQwords) sysStatus::Error("eliDuplicateFrameBuffers-packet is too small\n");
    // The upper half of the tag holds two VIF codes, an empty one and then DIRECT with the data
    // size. DIRECT sits in the last word, so the GIF data behind it starts on a quadword boundary.
    gCopyPacket[0] = {dmaTag(kTagEnd, qwc, 0), u64{pltVifCode(PLT_VIF_DIRECT, 0, qwc)} << 32};
    FlushCache(0);
    pltGsSyncV(0);
    engWaitD1();
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, dmaAddress(gCopyPacket));
    // 0x145 starts a chain from memory and also sends the tag's upper half, without which VIF1
    // would never see the DIRECT code.
    pltWrite32(D1_CHCR, 0x145);
    while (pltRead32(D1_CHCR) & kDmaChcrStr) pltSpinWait();
    // Returns after the copy is drawn and another blank has come, so the caller can fade over both
    // buffers straight away.
    pltGsSyncPath(0, 0);
    pltGsSyncV(0);
}
