// The screen grid: the finished frame read back as a texture and laid over
// itself again through a 16 x 16 grid whose interior rows waver with a
// travelling sine wave; the immediate variant in the second context and the
// brightness and contrast balance tables.
#include "collis/render.h"
#include "eng/qmMath.h"
#include "flow/scene.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGifContext.h"
#include "tRender/tRenderEnv.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

// Lays a regular grid of fixed-point vertices over the screen, shifts the texture rows with a
// moving wave and draws the frame over itself at partial alpha. createScreenGrid has to fill the
// rest grid, its drawn copy and the sine table before either update runs. UpdateScreenGridQ builds
// one chain in the shared packet and queues it, while UpdateScreenGrid sends each cell at once and
// waits for it. Both advance the same wave phase. The balance functions fill 16-row tables and
// pick a row; UpdateScreenGrid takes its alpha from the brightness and contrast ones.
ScreenPnt ScrPnts[kScreenPoints], ScrPnts1[kScreenPoints];
u8 SinTabAdd;
alignas(16) u128 FS_HeatPacket[kHeatQwords];
float BBAL010[16], CBAL010[16], USG010[16];
u8 BBAL_idx, CBAL_idx, USG_idx;

namespace {

enum : u64 { kBlendAlpha = 0x44, kVifDirect = 0x50000000, kGridAlpha = 54 };
// The second value adds the bit for the second drawing context, so it belongs with the TEX0_2 and
// ALPHA_2 registers that UpdateScreenGrid sets.
enum : u32 { kPrimGrid = 0x54, kPrimGrid2 = 0x254, kGsXyzf2 = 0x04 };

// The tag's upper half carries the VIF words: an empty one, then DIRECT with the same quadword
// count. Both counts leave out the tag itself.
u128 directTag(u32 id, u32 qwc) { return u128{texgs::dmaTag(id, qwc, 0), u64{kVifDirect | qwc} << 32}; }
u128 adTag(u32 nloop) { return u128{texgs::gifTag(nloop, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd}; }

// The cosine table's sine of x (index |trunc((x - pi/2) x 512 / 2pi)| mod 512).
float tableSin(float x) {
    // cos(x - pi/2) equals sin x, and since cosine is even a negative index may simply change
    // sign. For x = 0 the index is -128, made 128, a quarter turn, where the cosine is 0.
    int k = static_cast<int>((x - 1.5707964f) * 512.0f / 6.2831855f);
    if (k < 0) k = -k;
    return aqmCosTable[k % kQmCosTableSize];
}

// The frame as a texture: the page of the frame just drawn, 1024 x 256
// texels on a 640-wide frame, else 512 x 512; texture alpha off.
u64 gridTex0() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    if (!d) return 0;
    const u32 page = static_cast<u32>((d->frame & 1) ? d->frameBufferPages : d->displayPage);
    const bool wide = d->settings.width == 640;
    // A GS page is 32 blocks and the texture base counts blocks; the buffer width counts units of
    // 64 pixels, so 640 becomes 10.
    return texgs::tex0(page * 32, static_cast<u32>(d->settings.width / 64), static_cast<u32>(d->settings.pixelFormat),
                       wide ? 10 : 9, wide ? 8 : 9, 0, 0, 0, 0, 0, 0, 0);
}

// The wave over the interior rows, and the phase's step.
void displace(u32 nx, u32 ny) {
    const u8 p = SinTabAdd;
    // The top and bottom rows and the last column are not written here; they keep the copy
    // createScreenGrid made.
    for (u32 j = 1; j + 1 < ny; j++)
        for (u32 i = 0; i + 1 < nx; i++) {
            ScreenPnt& d = ScrPnts1[j * nx + i];
            d = ScrPnts[j * nx + i];
            // The offset is added to the rest grid, so it does not build up from frame to frame.
            // Table entries run from 0 to 1, and taking off 0.5 centres the shift: entry 0 gives
            // -0.006, entry 128 about +0.006.
            d.T = ScrPnts[j * nx + i].T + (SinTab[(p + 16 * i) & 255] - 0.5f) * 0.012f;
        }
    SinTabAdd = static_cast<u8>(p + 5);
}

// Two points each way make at least one cell and keep the nx - 1 and ny - 1 divisors above zero.
bool gridFits(u32 nx, u32 ny) { return nx >= 2 && ny >= 2 && nx * ny <= kScreenPoints; }

void gifSend(const void* p, int qwc) {
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    // The data must be out of the cache before the DMA reads memory. The wait after the send lets
    // callers reuse the buffer, which may be on the stack or in the scratchpad.
    FlushCache(0);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    gif->chcr &= ~kDmaChcrTte;
    pltDmaSendN(gif, p, qwc);
    while (pltDmaIsBusy(gif)) pltSpinWait();
}

// Step 1 of a balance table: the table's sine of k x 1/15 x 22/7.
void balanceBase(float* t) {
    // Rises from 0 at row 0 to nearly 1 at rows 7 and 8 and falls back to about 0 at row 15.
    float a = 0.0f;
    for (int k = 0; k < 16; k++) {
        t[k] = tableSin(a * 3.142857f);
        a += 0.06666667f;
    }
}
// Step 2: the upper rows dimmed by the sine of b x 22/7, b from 0.5 down by 1/30.
void balanceTail(float* t) {
    // Row 9 is multiplied by 1; by row 15 b has dropped to 0.3 and the factor to about 0.81.
    float b = 0.5f;
    for (int k = 9; k < 16; k++) {
        t[k] *= tableSin(b * 3.142857f);
        b -= 0.033333335f;
    }
}

}  // namespace

void createScreenGrid(unsigned int width, unsigned int height, unsigned int texWidthLog2, unsigned int texHeightLog2,
                      unsigned int nx, unsigned int ny, ScreenPnt* grid, ScreenPnt* drawn, float* sinTab) {
    if (!grid || !drawn || !sinTab || !gridFits(nx, ny)) return;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float x0 = -W / 2.0f, y0 = -H / 2.0f;
    const float dx = W / static_cast<float>(nx - 1), dy = H / static_cast<float>(ny - 1);
    const float ds = 1.0f / static_cast<float>(nx - 1), dt = 1.0f / static_cast<float>(ny - 1);
    // Only part of the texture holds the frame: 640 pixels in a 1024-texel width scale S to end at
    // 0.625. The log2 sizes passed in must therefore match those in gridTex0.
    const float sScale = W / static_cast<float>(1u << texWidthLog2);
    const float tScale = H / static_cast<float>(1u << texHeightLog2);
    float y = y0, u = 0.0f;
    for (u32 j = 0; j < ny; j++, y += dy, u += dt) {
        float x = x0, s = 0.0f;
        for (u32 i = 0; i < nx; i++, x += dx, s += ds) {
            ScreenPnt& p = grid[j * nx + i];
            // Positions are centred on 2048 and held in sixteenths of a pixel: the left edge of a
            // 640-wide screen is (-320 + 2048) x 16 = 27648.
            p.X = static_cast<s32>((x + 2048.0f) * 16.0f);
            p.Y = static_cast<s32>((y + 2048.0f) * 16.0f);
            p.S = s * sScale;
            p.T = u * tScale;
            drawn[j * nx + i] = p;
        }
    }
    float a = 0.0f;
    // The 256 steps add up to 22/7, about half a turn, so the entries stay between 0 and 1.
    for (int k = 0; k < 256; k++) {
        sinTab[k] = tableSin(a);
        a += 0.012276786f;
    }
}

void drawScreenBlockQ(ScreenPnt* a, ScreenPnt* b, ScreenPnt* c, ScreenPnt* d, unsigned char alpha,
                      unsigned char* packet) {
    u128* q = reinterpret_cast<u128*>(packet);
    // The block takes 15 quadwords: this tag, then 14 more, made of the GIF tag, PRIM and three
    // registers for each of four vertices.
    q[0] = directTag(texgs::kTagCnt, 14);
    q[1] = adTag(13);
    q[2] = u128{kPrimGrid, texgs::kPrim};
    const ScreenPnt* v[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) {
        u128* at = q + 3 + 3 * k;
        at[0] = u128{texgs::floatBits(v[k]->S) | texgs::floatBits(v[k]->T) << 32, texgs::kSt};
        at[1] = u128{u64{128} | u64{128} << 8 | u64{128} << 16 | u64{alpha} << 24 | u64{0x3F800000} << 32,
                     texgs::kRgbaq};
        // The position goes last because writing it issues the vertex with the ST and colour set
        // just before.
        at[2] = u128{(static_cast<u64>(static_cast<u32>(v[k]->X)) & 0xFFFF) |
                         (static_cast<u64>(static_cast<u32>(v[k]->Y)) & 0xFFFF) << 16 | u64{0xE000} << 32,
                     kGsXyzf2};
    }
}

void UpdateScreenGridQ(unsigned int nx, unsigned int ny) {
    if (!gRenderEnv || !gridFits(nx, ny)) return;
    u128* q = FS_HeatPacket;
    q[0] = directTag(texgs::kTagCnt, 4);
    q[1] = adTag(3);
    q[2] = u128{gridTex0(), texgs::kTex0_1};
    q[3] = u128{0, texgs::kPabe};
    q[4] = u128{kBlendAlpha, texgs::kAlpha_1};
    displace(nx, ny);
    // Five header quadwords, 15 for each cell and the end tag: a 16 x 16 grid needs 3846, which
    // FS_HeatPacket must hold.
    u32 at = 5;
    for (u32 j = 0; j + 1 < ny; j++)
        for (u32 i = 0; i + 1 < nx; i++, at += 15)
            drawScreenBlockQ(&ScrPnts1[j * nx + i], &ScrPnts1[(j + 1) * nx + i], &ScrPnts1[j * nx + i + 1],
                             &ScrPnts1[(j + 1) * nx + i + 1], kGridAlpha, reinterpret_cast<unsigned char*>(q + at));
    q[at] = u128{texgs::dmaTag(texgs::kTagEnd, 0, 0), 0};
    sfx_queueEndOfFrame(q);
}

void UpdateScreenGrid(unsigned int nx, unsigned int ny) {
    if (!gRenderEnv || !gridFits(nx, ny)) return;
    const float bbal[8] = {1.0f, 0.8f, 0.68f, 0.87f, 0.74f, 0.53f, 0.77f, 0.73f};
    const float cbal[8] = {1.0f, 0.8f, 0.68f, 0.57f, 0.54f, 0.57f, 0.57f, 0.57f};
    for (int k = 0; k < 8; k++) {
        // Rows 8 to 15 are replaced on every call, so only rows 0 to 7 keep what the balance
        // functions computed.
        BBAL010[8 + k] = bbal[k];
        CBAL010[8 + k] = cbal[k];
    }
    // TEXFLUSH makes the GS drop cached texels, as the texture is memory that has just been drawn
    // to.
    const u128 regs[4] = {{gridTex0(), texgs::kTex0_2}, {0, texgs::kPabe}, {0, texgs::kTexflush},
                          {kBlendAlpha, texgs::kAlpha_2}};
    for (const u128& r : regs) {
        alignas(16) u128 p[2] = {adTag(1), r};
        gifSend(p, 2);
    }
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;
    displace(nx, ny);
    // With both indices at 8 the alpha is the full 54; a brightness index of 9 lowers it to 0.8 x
    // 54, or 43.
    const u8 alpha = static_cast<u8>(mathFloatToInt(BBAL010[BBAL_idx & 15] * CBAL010[CBAL_idx & 15] * 54.0f));
    for (u32 j = 0; j + 1 < ny; j++)
        for (u32 i = 0; i + 1 < nx; i++)
            drawScreenBlock(&ScrPnts1[j * nx + i], &ScrPnts1[(j + 1) * nx + i], &ScrPnts1[j * nx + i + 1],
                            &ScrPnts1[(j + 1) * nx + i + 1], alpha);
}

void drawScreenBlock(ScreenPnt* a, ScreenPnt* b, ScreenPnt* c, ScreenPnt* d, unsigned char alpha) {
    // Every cell is built at the same scratchpad address, so the send must finish before the next
    // one is written.
    u128* q = reinterpret_cast<u128*>(pltScratchpad());
    q[0] = u128{texgs::gifTag(4, true, true, kPrimGrid2, texgs::kFlgPacked, 3),
                u64{texgs::kSt} | u64{texgs::kRgbaq} << 4 | u64{kGsXyzf2} << 8};
    const ScreenPnt* v[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) {
        u128* at = q + 1 + 3 * k;
        // Packed mode gives each component its own 32-bit word, unlike the A+D form in
        // drawScreenBlockQ, and Q travels with ST.
        at[0] = u128{texgs::floatBits(v[k]->S) | texgs::floatBits(v[k]->T) << 32, texgs::floatBits(1.0f)};
        at[1] = u128{u64{128} | u64{128} << 32, u64{128} | u64{alpha} << 32};
        at[2] = u128{(static_cast<u64>(static_cast<u32>(v[k]->X)) & 0xFFFF) |
                         (static_cast<u64>(static_cast<u32>(v[k]->Y)) & 0xFFFF) << 32,
                     u64{0xE000}};
    }
    gifSend(q, 13);
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;
    pltGsSyncPath(0, 0);
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (pltDmaIsBusy(gif)) pltSpinWait();
}

unsigned char BrightnessBalance() {
    balanceBase(BBAL010);
    balanceTail(BBAL010);
    // The high four bits of the setting choose the row: 128 gives 8 and 255 gives 15.
    BBAL_idx = static_cast<u8>((static_cast<u64>(Game::brightness) & 0xFF) >> 4);
    return BBAL_idx;
}

unsigned char ContrastBalance() {
    balanceBase(CBAL010);
    balanceTail(CBAL010);
    CBAL_idx = static_cast<u8>((static_cast<u64>(Game::contrast) & 0xFF) >> 4);
    return CBAL_idx;
}

unsigned char BrightnessContrastBalance() {
    balanceBase(USG010);
    // The first nine rows are flat, so dimming starts at row 9.
    for (int k = 0; k <= 8; k++) USG010[k] = 1.0f;
    balanceTail(USG010);
    const float b = static_cast<float>(Game::brightness), c = static_cast<float>(Game::contrast);
    // Averages the two settings as fractions of 256, then scales to 15: 60 and 43 give about 3.02,
    // row 3.
    USG_idx = static_cast<u8>(mathFloatToInt((b * 0.00390625f + c * 0.00390625f) * 0.5f * 15.0f));
    return USG_idx;
}
