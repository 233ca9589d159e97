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
    bool covers(s32 x, s32 y) const {
        return on && x >= ox && y >= oy && x < ox + static_cast<s32>(w) && y < oy + static_cast<s32>(h);
    }
    // RGB in bits 0-23, alpha (0x80 = 1.0) in bits 24-31.
    u32 read(s32 x, s32 y, bool lineDoubled) const {
        u32 row = static_cast<u32>(y - oy);
        if (lineDoubled) row >>= 1;
        u32 v = gsReadPixel(psm, fbp, fbw, dbx + static_cast<u32>(x - ox), dby + row);
        if (psm == kPsmCt16 || psm == kPsmCt16S)
            return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
                   ((v & 0x8000) ? 0x80000000u : 0);
        if (psm == kPsmCt24) return (v & 0xFFFFFF) | 0x80000000u;
        return v;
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
    out->pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
    bool slbg = (pmode >> 7) & 1, mmod = (pmode >> 5) & 1;
    u32 alp = field(pmode, 8, 8);
    u32 bgc = static_cast<u32>(bg) & 0xFFFFFF;
    for (u32 y = 0; y < height; y++)
        for (u32 x = 0; x < width; x++) {
            s32 sx = static_cast<s32>(x), sy = static_cast<s32>(y);
            u32 p = slbg ? bgc : (c[1].covers(sx, sy) ? c[1].read(sx, sy, lineDoubled) & 0xFFFFFF : 0);
            u32 o = p;
            if (c[0].covers(sx, sy)) {
                u32 rc1 = c[0].read(sx, sy, lineDoubled);
                u32 a = mmod ? alp : std::min(2 * (rc1 >> 24), 255u);
                o = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    u32 v1 = (rc1 >> sh) & 0xFF, v2 = (p >> sh) & 0xFF;
                    o |= ((v1 * a + v2 * (255 - a) + 127) / 255) << sh;
                }
            }
            out->pixels[static_cast<size_t>(y) * width + x] = o | 0xFF000000u;
        }
}

void displayStart() {
    DisplayState& d = D();
    d.outputs.clear();
    d.fields = 0;
    const Options& o = options();
    if (!o.shots.empty()) d.outputs.push_back(display::makePngOutput(o.shots, o.shotEvery ? o.shotEvery : 1));
    // Without a display there is no window to try (the program refuses such a run before it starts).
    if (!o.headless && displayAvailable(nullptr)) {
        auto w = display::makeSdlOutput(o.scale ? o.scale : 1);
        if (w) d.outputs.push_back(std::move(w));
    }
}

void displayField() {
    DisplayState& d = D();
    // Pictures are numbered by the kernel's field count, the one --frames
    // stops at, so the last field of a run gets its picture.
    d.fields = fieldCount();
    // Composing costs a full read of the picture: only when someone looks.
    if (d.outputs.empty()) return;
    gsComposePicture(&d.last);
    for (auto& o : d.outputs) o->present(d.last, d.fields);
}

void displayFinish() { D().outputs.clear(); }

const GsPicture& displayLastPicture() {
    if (D().outputs.empty()) gsComposePicture(&D().last);
    return D().last;
}

}  // namespace host
