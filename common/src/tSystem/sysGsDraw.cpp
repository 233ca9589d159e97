#include "tSystem/sysGsDraw.h"

#include "plt/devfont.h"
#include "plt/dma.h"

namespace {

enum { kTextBufferQwords = 1024 };
alignas(16) u128 fText[kTextBufferQwords];

enum : u64 { kGsPrim = 0x00, kGsRgbaq = 0x01, kGsXyz2 = 0x05, kGsAd = 0x0E, kGsTest1 = 0x47 };

// The engine's test register (alpha test GEQUAL 0x7D keeping the frame
// buffer on a fail, depth test on) with the depth test always passing, and
// with it greater-or-equal as the frame's drawing has it.
constexpr u64 kTestDepthAlways = 0x317DB;
constexpr u64 kTestDepthGequal = 0x517DB;

u128 ad(u64 reg, u64 data) {
    u128 q;
    q.lo = data;
    q.hi = reg;
    return q;
}

}  // namespace

void sysGsSend(const u128* packet, int qwc) {
    if (qwc <= 0) return;
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (pltDmaIsBusy(gif)) pltSpinWait();
    pltDmaSendN(gif, packet, qwc);
    while (pltDmaIsBusy(gif)) pltSpinWait();
}

void sysGsRect(int x0, int y0, int x1, int y1, u32 rgba, bool blend) {
    alignas(16) static u128 p[5];
    p[0].lo = 4 | (1ull << 15) | (1ull << 60);
    p[0].hi = kGsAd;
    p[1] = ad(kGsPrim, 6 | (blend ? 1u << 6 : 0));
    p[2] = ad(kGsRgbaq, rgba | (u64{0x3F800000} << 32));
    p[3] = ad(kGsXyz2, (static_cast<u64>(x0) & 0xFFFF) | ((static_cast<u64>(y0) & 0xFFFF) << 16));
    p[4] = ad(kGsXyz2, (static_cast<u64>(x1) & 0xFFFF) | ((static_cast<u64>(y1) & 0xFFFF) << 16));
    sysGsSend(p, 5);
}

void sysGsText(int x, int y, u32 rgba, const char* text, int maxChars) {
    // Long text goes out in pieces that fit the buffer.
    while (*text && maxChars > 0) {
        int n = maxChars;
        int q;
        while ((q = pltDevFontPacket(fText, kTextBufferQwords, x, y, rgba, true, text, n)) < 0) n /= 2;
        sysGsSend(fText, q);
        int i = 0;
        while (i < n && text[i]) i++;
        text += i;
        maxChars -= i;
        x += i * kPltDevFontCell;
    }
}

void sysConsoleGsDraw(const sysConsoleImage& image) {
    sysGsSend(image.alphaEnv, static_cast<int>(image.alphaEnvQwords));
    if (image.backdrop) {
        // The backdrop passes the depth test whatever lies drawn behind it
        // and leaves depth 0 under itself, so the text on it passes too.
        alignas(16) static u128 p[7];
        p[0].lo = 6 | (1ull << 15) | (1ull << 60);
        p[0].hi = kGsAd;
        p[1] = ad(kGsTest1, kTestDepthAlways);
        p[2] = ad(kGsPrim, 6 | (1u << 6));
        p[3] = ad(kGsRgbaq, image.backdropColour | (u64{0x3F800000} << 32));
        p[4] = ad(kGsXyz2, (static_cast<u64>(image.backdropX0) & 0xFFFF) | ((static_cast<u64>(image.backdropY0) & 0xFFFF) << 16));
        p[5] = ad(kGsXyz2, (static_cast<u64>(image.backdropX1) & 0xFFFF) | ((static_cast<u64>(image.backdropY1) & 0xFFFF) << 16));
        p[6] = ad(kGsTest1, kTestDepthGequal);
        sysGsSend(p, 7);
    }
    const pltDevConsGrid* g = image.text;
    if (!g) return;
    char run[256];
    for (int r = 0; r < g->lines; r++) {
        const char* cells = g->cells + r * g->columns;
        const u8* colours = g->colours + r * g->columns;
        // Runs of cells in one colour go out as one string.
        for (int c = 0; c < g->columns;) {
            int e = c;
            while (e < g->columns && colours[e] == colours[c] && e - c < static_cast<int>(sizeof run) - 1) e++;
            const pltDevConsColour& col = g->palette[colours[c] % kDevConsColours];
            const u32 rgba = u32(col.r) | (u32(col.g) << 8) | (u32(col.b) << 16) | (u32(col.a) << 24);
            if (col.a) {
                for (int i = c; i < e; i++) run[i - c] = cells[i];
                run[e - c] = 0;
                sysGsText(g->x + c * kDevConsCell, g->y + r * kDevConsCell, rgba, run, e - c);
            }
            c = e;
        }
    }
}
