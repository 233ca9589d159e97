// The display: merging the two read circuits into the output picture, and
// choosing the output backends.
#include <algorithm>
#include <vector>
#include "host/display.h"
#include "host/kernel.h"
#include "host/options.h"
#include "output.h"

namespace host {

namespace {

using display::Output;

struct DisplayState {
    std::vector<std::unique_ptr<Output>> outputs;
    GsPicture last;
    bool lastIsCurrent = false;  // `last` composed from this field's picture
    u64 fields = 0;
};

DisplayState& D() {
    static DisplayState d;
    return d;
}

u32 field(u64 v, int lo, int n) { return static_cast<u32>((v >> lo) & ((u64{1} << n) - 1)); }

struct Circuit {
    bool on = false;
    u32 fbp = 0, fbw = 0, psm = 0, dbx = 0, dby = 0;
    s32 dx = 0, dy = 0;
    u32 magh = 0, magv = 0, w = 0, h = 0;
    s32 ox = 0, oy = 0;

    void load(u64 dispfb, u64 disp) {
        fbp = field(dispfb, 0, 9) * 32;
        fbw = field(dispfb, 9, 6);
        psm = field(dispfb, 15, 5);
        dbx = field(dispfb, 32, 11);
        dby = field(dispfb, 43, 11);
        dx = static_cast<s32>(field(disp, 0, 12));
        dy = static_cast<s32>(field(disp, 12, 11));
        magh = field(disp, 23, 4);
        magv = field(disp, 27, 2);
        w = (field(disp, 32, 12) + 1) / (magh + 1);
        h = (field(disp, 44, 11) + 1) / (magv + 1);
    }
    // One output row's pixels [x0, x1) as RGB in bits 0-23, alpha (0x80 =
    // 1.0) in bits 24-31, into out[x0..x1).
    void readRow(s32 y, s32 x0, s32 x1, bool lineDoubled, u32* out) const {
        u32 row = static_cast<u32>(y - oy);
        if (lineDoubled) row >>= 1;
        u32 n = static_cast<u32>(x1 - x0);
        gsReadRow(psm, fbp, fbw, dbx + static_cast<u32>(x0 - ox), dby + row, n, out + x0);
        if (psm == kPsmCt16 || psm == kPsmCt16S) {
            for (u32 i = 0; i < n; i++) {
                u32 v = out[x0 + i];
                out[x0 + i] = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
                              ((v & 0x8000) ? 0x80000000u : 0);
            }
        } else if (psm == kPsmCt24) {
            for (u32 i = 0; i < n; i++) out[x0 + i] = (out[x0 + i] & 0xFFFFFF) | 0x80000000u;
        }
    }
    // The columns [x0, x1) this circuit covers on output row y (empty: x0 == x1).
    void span(s32 y, u32 width, s32* x0, s32* x1) const {
        *x0 = *x1 = 0;
        if (!on || y < oy || y >= oy + static_cast<s32>(h)) return;
        *x0 = std::max(ox, 0);
        *x1 = std::min(ox + static_cast<s32>(w), static_cast<s32>(width));
        if (*x1 < *x0) *x1 = *x0;
    }
};

}  // namespace

void gsComposePicture(GsPicture* out) {
    u64 pmode = gsPrivRead(kGsPmode), smode2 = gsPrivRead(kGsSmode2), bg = gsPrivRead(kGsBgcolor);
    Circuit c[2];
    c[0].load(gsPrivRead(kGsDispfb1), gsPrivRead(kGsDisplay1));
    c[1].load(gsPrivRead(kGsDispfb2), gsPrivRead(kGsDisplay2));
    c[0].on = pmode & 1;
    c[1].on = (pmode >> 1) & 1;
    // Frame mode keeps one field's lines in the buffer: show them doubled.
    bool lineDoubled = (smode2 & 1) && (smode2 & 2);
    s32 minDx = 1 << 20, minDy = 1 << 20;
    for (const Circuit& k : c)
        if (k.on) {
            minDx = std::min(minDx, k.dx);
            minDy = std::min(minDy, k.dy);
        }
    u32 width = 0, height = 0;
    for (Circuit& k : c)
        if (k.on) {
            k.ox = (k.dx - minDx) / static_cast<s32>(k.magh + 1);
            k.oy = (k.dy - minDy) / static_cast<s32>(k.magv + 1);
            width = std::max(width, k.ox + k.w);
            height = std::max(height, k.oy + k.h);
        }
    if (!width || !height) {
        width = 640;
        height = 448;
    }
    width = std::min(width, 2048u);
    height = std::min(height, 2048u);
    out->width = width;
    out->height = height;
    // Every pixel of every row is written below: no clearing pass first.
    out->pixels.resize(static_cast<size_t>(width) * height);
    bool slbg = (pmode >> 7) & 1, mmod = (pmode >> 5) & 1;
    u32 alp = field(pmode, 8, 8);
    u32 bgc = static_cast<u32>(bg) & 0xFFFFFF;
    // Circuit 2 (or the background colour) straight into the output row, then
    // circuit 1 blended over it: (v1 * a + v2 * (255 - a)) / 255 rounded, as
    // n * 0x8081 >> 23, which equals n / 255 for every n it meets.
    std::vector<u32> rc1(width);
    for (u32 y = 0; y < height; y++) {
        s32 sy = static_cast<s32>(y);
        u32* o = &out->pixels[static_cast<size_t>(y) * width];
        s32 a0, a1, b0, b1;
        c[1].span(sy, width, &b0, &b1);
        c[0].span(sy, width, &a0, &a1);
        if (slbg) {
            std::fill(o, o + width, bgc | 0xFF000000u);
        } else {
            std::fill(o, o + b0, 0xFF000000u);
            std::fill(o + b1, o + width, 0xFF000000u);
            if (b0 < b1) {
                c[1].readRow(sy, b0, b1, lineDoubled, o);
                for (s32 x = b0; x < b1; x++) o[x] |= 0xFF000000u;
            }
        }
        if (a0 >= a1) continue;
        c[0].readRow(sy, a0, a1, lineDoubled, rc1.data());
        for (s32 x = a0; x < a1; x++) {
            u32 v = rc1[x], p = o[x];
            u32 a = mmod ? alp : std::min(2 * (v >> 24), 255u), na = 255 - a;
            u32 r = ((v & 0xFF) * a + (p & 0xFF) * na + 127) * 0x8081 >> 23;
            u32 g = (((v >> 8) & 0xFF) * a + ((p >> 8) & 0xFF) * na + 127) * 0x8081 >> 23;
            u32 b = (((v >> 16) & 0xFF) * a + ((p >> 16) & 0xFF) * na + 127) * 0x8081 >> 23;
            o[x] = r | (g << 8) | (b << 16) | 0xFF000000u;
        }
    }
}

namespace {

// With --skip-drawing the GS draws only the fields shortly before a picture
// --shots writes: the frame on show, the one before it that the frame-reading
// effects read, and a field to spare, each frame two fields at the most.
void drawForNextPictures() {
    const Options& o = options();
    if (!o.skipDrawing) return;
    const u64 every = o.shotEvery ? o.shotEvery : 1;
    bool soon = false;
    for (u64 f = D().fields + 1; f <= D().fields + 6; f++) soon = soon || (!o.shots.empty() && f % every == 0);
    gsSetDrawing(soon);
}

}  // namespace

void displayStart() {
    DisplayState& d = D();
    d.outputs.clear();
    d.lastIsCurrent = false;
    d.fields = 0;
    const Options& o = options();
    if (!o.shots.empty()) d.outputs.push_back(display::makePngOutput(o.shots, o.shotEvery ? o.shotEvery : 1));
    // Without a display there is no window to try (the program refuses such a run before it starts).
    if (!o.headless && displayAvailable(nullptr)) {
        auto w = display::makeSdlOutput(o.scale ? o.scale : 1);
        if (w) d.outputs.push_back(std::move(w));
    }
    drawForNextPictures();
}

void displayField() {
    DisplayState& d = D();
    // Pictures are numbered by the kernel's field count, the one --frames
    // stops at, so the last field of a run gets its picture.
    d.fields = fieldCount();
    drawForNextPictures();
    // Composing costs a full read of the picture: only when someone looks
    // (a --shots folder takes one field in --shot-every).
    d.lastIsCurrent = false;
    bool wanted = false;
    for (const auto& o : d.outputs) wanted = wanted || o->wants(d.fields);
    if (!wanted) return;
    gsComposePicture(&d.last);
    d.lastIsCurrent = true;
    for (auto& o : d.outputs) o->present(d.last, d.fields);
}

void displayFinish() {
    D().outputs.clear();
    if (options().skipDrawing) gsSetDrawing(true);
}

const GsPicture& displayLastPicture() {
    if (D().outputs.empty() || !D().lastIsCurrent) gsComposePicture(&D().last);
    return D().last;
}

}  // namespace host
