// Rasterisation: points, lines, triangles and sprites in 12.4 window
// coordinates, with the top-left fill rule, scissor and scan mask.
#include <algorithm>
#include <cmath>
#include "gs_draw.h"

namespace host::gsi {

namespace {

// Interpolated attributes; s/t hold U/V in texels when FST = 1.
struct Attr {
    f32 r, g, b, a, f, s, t, q;
    // A float has 24 bits of precision, too few for a 32-bit Z, so depth is carried as a double.
    double z;
};

Attr attrOf(const Vertex& v, const DrawState& d) {
    Attr at;
    at.r = v.r;
    at.g = v.g;
    at.b = v.b;
    at.a = v.a;
    at.f = v.f;
    if (d.fst) {
        // U and V have four fraction bits: a raw 24 is 1.5 texels. emit and drawSprite multiply by
        // 16 again.
        at.s = static_cast<f32>(v.u) / 16.0f;
        at.t = static_cast<f32>(v.v) / 16.0f;
        at.q = v.q;
    } else {
        at.s = v.s;
        at.t = v.t;
        at.q = v.q;
    }
    at.z = v.z;
    return at;
}

bool rowVisible(const DrawState& d, s32 y) {
    // Mode 2 leaves out the even rows and mode 3 the odd ones.
    if (d.scanmsk == 2) return y & 1;
    if (d.scanmsk == 3) return !(y & 1);
    return true;
}

s32 toByte(f32 v) {
    s32 i = static_cast<s32>(v);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

void emit(const DrawState& d, s32 x, s32 y, const Attr& at) {
    s32 u = 0, v = 0;
    if (d.tme) {
        if (d.fst) {
            u = floorInt(at.s * 16.0f);
            v = floorInt(at.t * 16.0f);
        } else {
            // A zero Q is replaced only for the division; shadePixel still receives the
            // interpolated one. With S/Q of 0.5 and a width of 256, u is 2048, which is texel 128
            // in sixteenths.
            f32 q = at.q == 0.0f ? 1.0f : at.q;
            u = floorInt(at.s / q * static_cast<f32>(d.tex.w) * 16.0f);
            v = floorInt(at.t / q * static_cast<f32>(d.tex.h) * 16.0f);
        }
    }
    // Interpolation can step slightly outside the 32-bit range, where the conversion to u32 would
    // be undefined.
    double zd = at.z < 0 ? 0 : (at.z > 4294967295.0 ? 4294967295.0 : at.z);
    shadePixel(d, x, y, static_cast<u32>(zd), toByte(at.r), toByte(at.g), toByte(at.b), toByte(at.a), toByte(at.f),
               u, v, at.q);
}

Attr lerp(const Attr& a, const Attr& b, f32 t) {
    Attr o;
    o.r = a.r + (b.r - a.r) * t;
    o.g = a.g + (b.g - a.g) * t;
    o.b = a.b + (b.b - a.b) * t;
    o.a = a.a + (b.a - a.a) * t;
    o.f = a.f + (b.f - a.f) * t;
    o.s = a.s + (b.s - a.s) * t;
    o.t = a.t + (b.t - a.t) * t;
    o.q = a.q + (b.q - a.q) * t;
    o.z = a.z + (b.z - a.z) * static_cast<double>(t);
    return o;
}

bool inScissor(const DrawState& d, s32 x, s32 y) {
    return x >= d.scx0 && x <= d.scx1 && y >= d.scy0 && y <= d.scy1 && rowVisible(d, y);
}

void drawPoint(const DrawState& d, const Vertex& v) {
    // Adding half a pixel before the shift rounds to the nearest: 23 goes to pixel 1 and 24 to
    // pixel 2.
    s32 x = (v.x + 8) >> 4, y = (v.y + 8) >> 4;
    if (inScissor(d, x, y)) emit(d, x, y, attrOf(v, d));
}

// Steps one pixel at a time along the longer axis and derives the other coordinate from t. Flat
// shading takes the colour of the second vertex, while fog, Z and texture coordinates are still
// interpolated.
void drawLine(const DrawState& d, const Vertex& v0, const Vertex& v1) {
    Attr a0 = attrOf(v0, d), a1 = attrOf(v1, d);
    if (!d.iip) {
        a0.r = a1.r;
        a0.g = a1.g;
        a0.b = a1.b;
        a0.a = a1.a;
    }
    s32 dx = v1.x - v0.x, dy = v1.y - v0.y;
    bool xMajor = std::abs(dx) >= std::abs(dy);
    s32 m0 = xMajor ? v0.x : v0.y, m1 = xMajor ? v1.x : v1.y;
    s32 p0 = (m0 + 8) >> 4, p1 = (m1 + 8) >> 4;
    // When both ends round to the same pixel n is 0 and nothing is drawn.
    s32 n = std::abs(p1 - p0), step = p1 >= p0 ? 1 : -1;
    f32 len = static_cast<f32>(m1 - m0);
    // The end pixel is left out so that strips do not draw joints twice.
    for (s32 i = 0; i < n; i++) {
        s32 m = p0 + i * step;
        f32 t = len != 0 ? (static_cast<f32>(m * 16 - m0) / len) : 0.0f;
        // Rounding can put the first pixel before the vertex: m0 = 20 gives pixel 1 at 16, so t
        // would be negative for a line running to the right.
        t = std::clamp(t, 0.0f, 1.0f);
        s32 minor;
        if (xMajor)
            minor = (static_cast<s32>(std::lround(v0.y + t * static_cast<f32>(dy))) + 8) >> 4;
        else
            minor = (static_cast<s32>(std::lround(v0.x + t * static_cast<f32>(dx))) + 8) >> 4;
        s32 x = xMajor ? m : minor, y = xMajor ? minor : m;
        if (inScissor(d, x, y)) emit(d, x, y, lerp(a0, a1, t));
    }
}

// Cross product of the edge and the vector to the point, in 64 bits because the product of two
// 12.4 distances can exceed 32. With a at (0, 0), b at (16, 0) and the point at (0, 16) it is 256:
// positive means below an edge that runs right.
s64 edge(const Vertex& a, const Vertex& b, s64 px, s64 py) {
    return static_cast<s64>(b.x - a.x) * (py - a.y) - static_cast<s64>(b.y - a.y) * (px - a.x);
}

bool topLeft(const Vertex& a, const Vertex& b) {
    s32 dy = b.y - a.y, dx = b.x - a.x;
    // Valid only for the winding with positive area, where a left edge runs upwards and a top edge
    // runs right. drawTriangle orders the vertices first.
    return dy < 0 || (dy == 0 && dx > 0);
}

// Takes copies because flat shading and the winding swap change the vertices. The colours are
// spread before the swap, while v2 is still the kicking vertex.
void drawTriangle(const DrawState& d, Vertex v0, Vertex v1, Vertex v2) {
    if (!d.iip) {
        // Flat shading: the kicking vertex's colour everywhere.
        v0.r = v1.r = v2.r;
        v0.g = v1.g = v2.g;
        v0.b = v1.b = v2.b;
        v0.a = v1.a = v2.a;
    }
    s64 area = edge(v0, v1, v2.x, v2.y);
    // Leaves out degenerate triangles, which would also divide by zero at inv.
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    Attr a0 = attrOf(v0, d), a1 = attrOf(v1, d), a2 = attrOf(v2, d);
    s32 minX = std::min({v0.x, v1.x, v2.x}), maxX = std::max({v0.x, v1.x, v2.x});
    s32 minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
    // Rounds the left side up and the right side down to whole pixels: a minX of 17 starts at
    // pixel 2, a maxX of 47 ends at pixel 2.
    s32 x0 = std::max((minX + 15) >> 4, d.scx0), x1 = std::min(maxX >> 4, d.scx1);
    s32 y0 = std::max((minY + 15) >> 4, d.scy0), y1 = std::min(maxY >> 4, d.scy1);
    if (x0 > x1 || y0 > y1) return;
    // Pixels on an edge belong to the triangle only for top and left edges.
    s64 bias0 = topLeft(v1, v2) ? 0 : 1, bias1 = topLeft(v2, v0) ? 0 : 1, bias2 = topLeft(v0, v1) ? 0 : 1;
    // Moving one pixel right adds 16 to px, so each edge value changes by a constant and needs no
    // multiplication in the inner loop.
    s64 step0 = -static_cast<s64>(v2.y - v1.y) * 16, step1 = -static_cast<s64>(v0.y - v2.y) * 16,
        step2 = -static_cast<s64>(v1.y - v0.y) * 16;
    double inv = 1.0 / static_cast<double>(area);
    for (s32 y = y0; y <= y1; y++) {
        if (!rowVisible(d, y)) continue;
        s64 py = static_cast<s64>(y) * 16, px = static_cast<s64>(x0) * 16;
        s64 e0 = edge(v1, v2, px, py), e1 = edge(v2, v0, px, py), e2 = edge(v0, v1, px, py);
        bool entered = false;
        for (s32 x = x0; x <= x1; x++, e0 += step0, e1 += step1, e2 += step2) {
            // Edge values are integers, so a bias of 1 excludes exactly the points lying on the
            // edge.
            if (e0 < bias0 || e1 < bias1 || e2 < bias2) {
                // A triangle is convex: once a row has left it, no later pixel of that row can be
                // inside.
                if (entered) break;
                continue;
            }
            entered = true;
            // Each edge value over the area is the weight of the opposite vertex. The three add up
            // to one, so w0 is the remainder.
            f32 w1 = static_cast<f32>(static_cast<double>(e1) * inv);
            f32 w2 = static_cast<f32>(static_cast<double>(e2) * inv);
            f32 w0 = 1.0f - w1 - w2;
            Attr at;
            at.r = a0.r * w0 + a1.r * w1 + a2.r * w2;
            at.g = a0.g * w0 + a1.g * w1 + a2.g * w2;
            at.b = a0.b * w0 + a1.b * w1 + a2.b * w2;
            at.a = a0.a * w0 + a1.a * w1 + a2.a * w2;
            at.f = a0.f * w0 + a1.f * w1 + a2.f * w2;
            at.s = a0.s * w0 + a1.s * w1 + a2.s * w2;
            at.t = a0.t * w0 + a1.t * w1 + a2.t * w2;
            at.q = a0.q * w0 + a1.q * w1 + a2.q * w2;
            // The weights are formed again in double, since the float ones would lose the low bits
            // of Z.
            double dw1 = static_cast<double>(e1) * inv, dw2 = static_cast<double>(e2) * inv;
            at.z = a0.z * (1.0 - dw1 - dw2) + a1.z * dw1 + a2.z * dw2;
            emit(d, x, y, at);
        }
    }
}

void drawSprite(const DrawState& d, Vertex v0, Vertex v1) {
    Attr a0 = attrOf(v0, d), a1 = attrOf(v1, d);
    if (!d.fst) {
        // Both corners' S, T are divided by the second vertex's Q.
        a0.q = a1.q;
    }
    // Colour, Z and fog come from the second vertex.
    a0.r = a1.r;
    a0.g = a1.g;
    a0.b = a1.b;
    a0.a = a1.a;
    a0.f = a1.f;
    a0.z = a1.z;
    // Each axis is ordered on its own, and its texture coordinate moves with it, so a sprite given
    // right to left still shows its texture mirrored.
    if (v0.x > v1.x) {
        std::swap(v0.x, v1.x);
        std::swap(a0.s, a1.s);
    }
    if (v0.y > v1.y) {
        std::swap(v0.y, v1.y);
        std::swap(a0.t, a1.t);
    }
    // The right and bottom edges are excluded: from 0 to 160 the pixels are 0 to 9, so adjoining
    // sprites do not overlap.
    s32 x0 = std::max((v0.x + 15) >> 4, d.scx0), x1 = std::min(((v1.x + 15) >> 4) - 1, d.scx1);
    s32 y0 = std::max((v0.y + 15) >> 4, d.scy0), y1 = std::min(((v1.y + 15) >> 4) - 1, d.scy1);
    if (x0 > x1 || y0 > y1) return;
    // One colour, Z and fog for the whole sprite: only the texture coordinates move.
    s32 r = toByte(a1.r), g = toByte(a1.g), b = toByte(a1.b), a = toByte(a1.a), f = toByte(a1.f);
    double zd = a1.z < 0 ? 0 : (a1.z > 4294967295.0 ? 4294967295.0 : a1.z);
    u32 z = static_cast<u32>(zd);
    if (d.tme && d.fst) {
        // UV: 10.4 texel coordinates stepped in 16.16 fixed point per pixel.
        s64 u0 = floorInt(a0.s * 16.0f), u1 = floorInt(a1.s * 16.0f);
        s64 t0 = floorInt(a0.t * 16.0f), t1 = floorInt(a1.t * 16.0f);
        s64 dx = v1.x - v0.x, dy = v1.y - v0.y;
        // For 256 texels across 256 pixels, u1 - u0 and dx are both 4096, so du is 16 * 65536:
        // sixteen sixteenths, one texel per pixel.
        s64 du = dx ? ((u1 - u0) * 16 * 65536) / dx : 0;
        // Starts from the first pixel actually drawn, so a left side cut by the scissor does not
        // shift the texture.
        s64 ustart = u0 * 65536 + (dx ? ((u1 - u0) * 65536 * (x0 * 16 - v0.x)) / dx : 0);
        for (s32 y = y0; y <= y1; y++) {
            if (!rowVisible(d, y)) continue;
            // Worked out afresh for each row, so rows skipped by the scan mask do not disturb it.
            s32 vv = static_cast<s32>((t0 * 65536 + (dy ? ((t1 - t0) * 65536 * (y * 16 - v0.y)) / dy : 0)) >> 16);
            s64 uu = ustart;
            for (s32 x = x0; x <= x1; x++, uu += du)
                shadePixel(d, x, y, z, r, g, b, a, f, static_cast<s32>(uu >> 16), vv, a1.q);
        }
        return;
    }
    // The step is per pixel, while the distances below are in sixteenths of a pixel, hence their
    // division by 16.
    f32 dsdx = v1.x != v0.x ? (a1.s - a0.s) / static_cast<f32>(v1.x - v0.x) * 16.0f : 0.0f;
    f32 dtdy = v1.y != v0.y ? (a1.t - a0.t) / static_cast<f32>(v1.y - v0.y) * 16.0f : 0.0f;
    f32 q = a1.q == 0.0f ? 1.0f : a1.q;
    // The texture size is set up only for textured draws; both values are used only under d.tme.
    f32 tw = static_cast<f32>(d.tex.w), th = static_cast<f32>(d.tex.h);
    for (s32 y = y0; y <= y1; y++) {
        if (!rowVisible(d, y)) continue;
        f32 t = a0.t + dtdy * static_cast<f32>(y * 16 - v0.y) / 16.0f;
        s32 vv = d.tme ? floorInt(t / q * th * 16.0f) : 0;
        for (s32 x = x0; x <= x1; x++) {
            s32 uu = 0;
            if (d.tme) uu = floorInt((a0.s + dsdx * static_cast<f32>(x * 16 - v0.x) / 16.0f) / q * tw * 16.0f);
            shadePixel(d, x, y, z, r, g, b, a, f, uu, vv, a1.q);
        }
    }
}

}  // namespace

namespace {
bool fFastPath = true;
bool fDrawing = true;
}

// Expects v to hold the vertices of one finished primitive: one for a point, two for a line or
// sprite, three for a triangle. The state is brought up to date even while drawing is off, but no
// pages are marked then.
void drawPrimitive(const Vertex* v, u32 prim) {
    const DrawState& d = drawState(prim);
    if (!fDrawing) return;
    markDrawPages(d);
    if (fFastPath && fastAccepts(d)) {
        if (bandsOn())
            queueDraw(d, v);
        else
            fastDraw(d, v);
        return;
    }
    // The code below writes memory at once, so queued draws must land first to keep the drawing
    // order.
    finishDraws();
    switch (prim & 7) {
    case 0: drawPoint(d, v[0]); break;
    case 1: case 2: drawLine(d, v[0], v[1]); break;
    case 3: case 4: case 5: drawTriangle(d, v[0], v[1], v[2]); break;
    case 6: drawSprite(d, v[0], v[1]); break;
    default: break;
    }
}

}  // namespace host::gsi

namespace host {
void gsSetFastPath(bool on) {
    gsi::finishDraws();
    gsi::fFastPath = on;
    // The drawing state is prepared for one path (the fast one's decoded textures).
    gsi::S().drawDirty = true;
}
bool gsFastPath() { return gsi::fFastPath; }
void gsSetDrawing(bool on) {
    gsi::finishDraws();
    // The flag is read at each primitive and is not part of the prepared state, so nothing needs
    // to be marked dirty.
    gsi::fDrawing = on;
}
bool gsDrawing() { return gsi::fDrawing; }
}  // namespace host
