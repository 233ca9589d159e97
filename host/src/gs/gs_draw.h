// The drawing state of one primitive and the per-pixel pipeline.
#pragma once
#include "gs_state.h"

namespace host::gsi {

// One mip level: where it is and how its coordinates wrap.
struct TexLevel {
    u32 tbp = 0, tbw = 0;
    s32 w = 1, h = 1;
    u32 minu = 0, maxu = 0, minv = 0, maxv = 0;
};

struct TexState {
    u32 psm = 0, tbp = 0, tbw = 0;
    u32 tw = 0, th = 0;  // log2 sizes
    s32 w = 1, h = 1;
    bool tcc = false;
    u32 tfx = 0;
    u32 cpsm = 0, csa = 0;
    u32 wms = 0, wmt = 0, minu = 0, maxu = 0, minv = 0, maxv = 0;
    bool lcm = false, mmag = false, mmin = false;  // mmin: linear inside a level
    u32 mminMode = 0, mxl = 0;
    TexLevel level[7];
    bool simple = true;  // level 0 only, with `simpleLinear`
    bool simpleLinear = false;
    u32 l = 0;
    f32 k = 0;
    u32 ta0 = 0, ta1 = 0;
    bool aem = false;
    // Prepared for the fetch loop.
    u32 kind = 0;
    const u16* tab = nullptr;
    u32 palette[256] = {};  // indexed formats: CLUT entries as RGBA8888
    // Level 0 decoded to RGBA8888, w texels a row, when the fast path may
    // read it instead of memory (null otherwise). Filled in by the fast path
    // once the primitives' work pays for the decoding (see noteTextureWork).
    mutable const u32* decoded = nullptr;
    s32 decodeSlot = -1;  // the cache entry (-1: never decoded) and its serial
    u32 decodeSerial = 0;
};

struct DrawState {
    u32 prim = 0;
    bool iip = false, tme = false, fge = false, abe = false, fst = false;
    int ctxt = 0;
    u32 fpsm = 0, fbits = 32, fbp = 0, fbw = 0, fbmsk = 0;
    u32 zpsm = 0, zbp = 0;
    bool zmsk = false;
    bool ate = false, date = false, datm = false, zte = false;
    u32 atst = 0, aref = 0, afail = 0, ztst = 0;
    u32 sa = 0, sb = 0, sc = 0, sd = 0, fix = 0;
    bool pabe = false, fba = false, colclamp = false, dthe = false;
    s32 dm[4][4] = {};
    s32 scx0 = 0, scx1 = 0, scy0 = 0, scy1 = 0;
    u32 scanmsk = 0;
    s32 fogr = 0, fogg = 0, fogb = 0;
    const u16* ftab = nullptr;
    const u16* ztab = nullptr;
    u32 zbits = 32;
    // The pages the scissor lets a primitive touch (Z: none when no pixel reads or writes it).
    PageRange framePages, zPages;
    TexState tex;
};

// The drawing state for `prim`, rebuilt only after a state register changed.
const DrawState& drawState(u32 prim);
void prepareTexture(TexState& t);
// Finds or makes the decoded level 0 of `t` for the fast path, unless the
// primitive's own writes could reach the texture.
void attachDecoded(TexState& t, PageRange frame, PageRange z);
// Counts `pixels` drawn from `t`; decodes it once they outweigh its texels.
void noteTextureWork(const TexState& t, u32 pixels);
// Stamps the pages a primitive of `d` may write.
void markDrawPages(const DrawState& d);

void setupDrawState(DrawState& d, u32 prim);
// Texel colour as RGBA8888 (R lowest) after CLUT and TEXA expansion.
u32 fetchTexel(const TexState& t, s32 u, s32 v);
// Filtered sample at level-0 texel coordinates (u, v) in 1/16 texels; the
// level and filter follow from the LOD (q for LCM = 0).
u32 sampleTexture(const TexState& t, s32 u16, s32 v16, f32 q);
// A sampler with sampleTexture's results, specialised for `t` once per
// primitive (format, filter, and no LOD where it cannot change the result).
using Sampler = u32 (*)(const TexState& t, s32 u16, s32 v16, f32 q);
Sampler samplerFor(const TexState& t);
// Whether level 0 is all the sampler of `t` reads (0: no, 1: nearest, 2: bilinear).
int levelZeroFilter(const TexState& t);
// The fast rasteriser (gs_fast.cpp): draws the primitive and returns true
// when it takes the drawing state, else leaves it to the reference path.
bool fastDraw(const DrawState& d, const Vertex* v);
// The same in two steps: what stays fixed over one primitive (prepared on
// the drawing thread), then the rows of one band (on any thread).
struct Prim {
    const DrawState* d = nullptr;
    Sampler sample = nullptr;
    u32 fmask = 0;     // frame mask, 24-bit frames keeping their top byte
    bool mix = false;  // the blend is (Cs - Cd) * C + Cd
    // The decoded level 0 read in line (null: through `sample`), its row shift
    // and filter (1 nearest, 2 bilinear). Per axis, coordinates wrap as
    // (c & a) | b, or clamp to [a, b].
    const u32* texels = nullptr;
    u32 texShift = 0, texFilter = 0;
    bool clampU = false, clampV = false;
    s32 ua = 0, ub = 0, va = 0, vb = 0;
    // A texture read from memory lies on no page the primitive writes.
    bool texApart = false;
    // Rows in stripes of 16 dealt round `bands` bands; this draw does `band`'s,
    // all of them between rows `rowFirst` and `rowLast`.
    u32 bands = 1, band = 0;
    s32 rowFirst = 0, rowLast = 0x7FFFFFFF;
    bool owns(s32 y) const { return bands == 1 || (static_cast<u32>(y) >> 4) % bands == band; }
};
bool fastAccepts(const DrawState& d);
// Bands on worker threads (gs_bands.cpp). queueDraw takes a primitive the
// fast path accepts (drawing it at once when bands could meet); finishDraws
// draws everything queued and must come before anything reads or writes
// memory otherwise.
// `threads` drawing threads; `measured`: used only while they draw faster
// than the drawing thread alone, by its measurements (else always).
void setDrawBands(u32 threads, bool measured);
// Whether the next primitive the fast path takes goes to queueDraw (while
// the threads are measured, counted toward the run it measures). The run's
// primitives left and how it draws are kept here, so that a primitive costs
// a count; bandsNextRun starts the next run.
extern u32 gBandsRunLeft;
extern bool gBandsShare;
bool bandsNextRun();
inline bool bandsOn() {
    if (gBandsRunLeft) {
        gBandsRunLeft--;
        return gBandsShare;
    }
    return bandsNextRun();
}
bool queueDraw(const DrawState& d, const Vertex* v);
// Counts the rebuilds of the drawing state drawState returns.
u32 drawStateGeneration();
Prim fastPrepare(const DrawState& d, const Vertex* v);
void fastDrawPrepared(const Prim& p, const Vertex* v);
// The pixel pipeline after rasterisation; colour channels 0..255, texture
// coordinates in 1/16 texels, q for the LOD.
void shadePixel(const DrawState& d, s32 x, s32 y, u32 z, s32 r, s32 g, s32 b, s32 a, s32 f, s32 u16, s32 v16, f32 q);

inline s32 floorInt(f32 f) {
    // Out-of-range and NaN coordinates (a Q of zero or infinity upstream)
    // become 0 rather than an undefined conversion.
    if (!(f > -1.0e9f && f < 1.0e9f)) return 0;
    s32 i = static_cast<s32>(f);
    return f < static_cast<f32>(i) ? i - 1 : i;
}

}  // namespace host::gsi
