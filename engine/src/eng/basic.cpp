/*
 * Draws single triangles and lines on the GS, one GIF packet and one blocking DMA transfer per
 * primitive, and builds quads and a test cube from those triangles. World points go through the
 * camera matrix, while 2D points skip projection; both end as Vertex records that drawVertices
 * turns into a packet. The packet is assembled through the global gGifContext in a fixed order:
 * open, add vertices, send. That context and the static buffers are shared by successive calls, so
 * two draws must not overlap. Two matrix helpers at the end are independent of the drawing.
 */
#include "eng/basic.h"

#include <cmath>

#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysGifContext.h"

namespace {

enum : u32 {
    kPrimTriangle = 0x4B,  // triangle, Gouraud, alpha blending
    kPrimLine = 0x49,      // line, Gouraud, alpha blending
    // Per vertex RGBAQ, then the packed XYZF2 form: its depth field is bits
    // 4-27 of word 2, so the 16-times depth of a projected point lands as the
    // depth itself, and word 3 (fog 0, ADC 0) kicks the vertex.
    kRegsRgbaqXyz = 0x41,
    kMaxVertexWords = 8,
};

struct Vertex {
    s32 x, y, z;
    u32 colour[4];
};

// Each drawing function's own packet buffer: a GIF tag and two quadwords a vertex.
struct alignas(16) PrimBuffer {
    // Sized for the largest primitive: 1 tag + 3 vertices * 2 quadwords = 7. A primitive with more
    // vertices needs a larger array, as addVertex does no bounds check.
    u128 q[7];
};
PrimBuffer fTriBuffer, fTri2DBuffer, fLineBuffer, fLine2DBuffer;

u32 scaled(u8 c, float s) {
    const float v = static_cast<float>(c) * s;
    // Written as a negated test so that NaN gives 0 too, and the next test caps large values
    // before the integer conversion, which would be undefined out of range.
    if (!(v > 0.0f)) return 0;
    if (v >= 256.0f) return 255;
    const int t = static_cast<int>(v);
    return static_cast<u32>(t > 255 ? 255 : t);
}

const Matrix* camera() {
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    return env && env->camera ? &env->camera->worldToScreen : nullptr;
}

// Projects a world point; false when it lies outside the GS coordinate range.
bool project(const Point4d* p, const Matrix* m, Vertex* v) {
    Point4d q;
    matrixRotTransPers(&q, m, p, 0);
    // The negated range test also rejects NaN. The limits keep x and y within the 16 bits that
    // addVertex stores, and z below 2^24.
    if (!(q.x >= 0.0f && q.x <= 65535.0f && q.y >= 0.0f && q.y <= 65535.0f && q.z >= 0.0f && q.z <= 16000000.0f))
        return false;
    v->x = static_cast<s32>(q.x);
    v->y = static_cast<s32>(q.y);
    v->z = static_cast<s32>(q.z);
    return true;
}

// Intensity scales only the colour; alpha passes through, so dimming a corner leaves its blending
// unchanged.
void setColour(Vertex* v, u8 r, u8 g, u8 b, u8 a, float s) {
    v->colour[0] = scaled(r, s);
    v->colour[1] = scaled(g, s);
    v->colour[2] = scaled(b, s);
    v->colour[3] = a;
}

void setColour(Vertex* v, const IColorVector& c) {
    v->colour[0] = c.r;
    v->colour[1] = c.g;
    v->colour[2] = c.b;
    v->colour[3] = c.a;
}

void openPacket(PrimBuffer* buffer, u32 prim) {
    // Tag fields: end of packet, PRIM enabled, the primitive type, and two registers per loop in
    // packed format. The loop count stays 0 here because sendPacket fills it in once the vertices
    // are written.
    buffer->q[0].lo = (u64{1} << 15) | (u64{1} << 46) | (u64{prim} << 47) | (u64{2} << 60);
    buffer->q[0].hi = kRegsRgbaqXyz;
    gGifContext.start = reinterpret_cast<u32*>(&buffer->q[0]);
    gGifContext.current = reinterpret_cast<u32*>(&buffer->q[1]);
    gGifContext.openTag = 1;
    gGifContext.regCount = 2;
}

void addVertex(const Vertex& v) {
    u32* w = gGifContext.current;
    for (int i = 0; i < 4; i++) w[i] = v.colour[i];
    w[4] = static_cast<u32>(v.x) & 0xFFFF;
    w[5] = static_cast<u32>(v.y) & 0xFFFF;
    w[6] = static_cast<u32>(v.z);
    w[7] = 0;
    gGifContext.current = w + kMaxVertexWords;
}

void sendPacket() {
    pltGsSyncPath(0, 0);
    // Words to quadwords: a triangle has 28 words, so count is 7 and the tag gets (7 - 1) / 2 = 3
    // loops; a line has 5 quadwords and gets 2.
    const u32 count = static_cast<u32>(gGifContext.current - gGifContext.start) / 4;
    if (gGifContext.openTag) {
        u64& tag = *reinterpret_cast<u64*>(gGifContext.start);
        tag = (tag & ~u64{0x7FFF}) | (((count - 1) / static_cast<u32>(gGifContext.regCount)) & 0x7FFF);
    }
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    chan->chcr &= ~kDmaChcrTte;
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    // Writes the data cache back so that DMA reads the finished packet from memory. It must follow
    // the last write to the buffer, including the tag patch above.
    FlushCache(0);
    pltDmaSendN(chan, gGifContext.start, static_cast<int>(count));
    // From here addVertex has no target until openPacket runs again. The wait that follows holds
    // the caller until the transfer ends, so the next draw can overwrite the same buffer.
    gGifContext.current = nullptr;
    gGifContext.start = nullptr;
    gGifContext.openTag = 0;
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

void drawVertices(PrimBuffer* buffer, u32 prim, const Vertex* v, int n) {
    openPacket(buffer, prim);
    for (int i = 0; i < n; i++) addVertex(v[i]);
    sendPacket();
}

// Coordinates are truncated without scaling or a range check, so callers pass GS units (sixteenths
// of a pixel) within 0 to 65535; addVertex keeps only the low 16 bits.
Vertex flat2D(const Point2d* p, int z) {
    Vertex v{};
    v.x = static_cast<s32>(p->x);
    v.y = static_cast<s32>(p->y);
    v.z = z;
    return v;
}

}  // namespace

void primDrawTri(Point4d* p0, Point4d* p1, Point4d* p2, u8 r, u8 g, u8 b, u8 a, const Vector3d& intensity) {
    const Matrix* m = camera();
    if (!p0 || !p1 || !p2 || !m) return;
    Vertex v[3];
    // There is no clipping: one corner out of range drops the whole triangle.
    if (!project(p0, m, &v[0]) || !project(p1, m, &v[1]) || !project(p2, m, &v[2])) return;
    setColour(&v[0], r, g, b, a, intensity.x);
    setColour(&v[1], r, g, b, a, intensity.y);
    setColour(&v[2], r, g, b, a, intensity.z);
    drawVertices(&fTriBuffer, kPrimTriangle, v, 3);
}

void primDrawTri(Point4d* p0, Point4d* p1, Point4d* p2, IColorVector* colours) {
    const Matrix* m = camera();
    if (!p0 || !p1 || !p2 || !colours || !m) return;
    Vertex v[3];
    if (!project(p0, m, &v[0]) || !project(p1, m, &v[1]) || !project(p2, m, &v[2])) return;
    for (int i = 0; i < 3; i++) setColour(&v[i], colours[i]);
    drawVertices(&fTriBuffer, kPrimTriangle, v, 3);
}

void primDrawQuad(Point4d* p0, Point4d* p1, Point4d* p2, Point4d* p3, u8 r, u8 g, u8 b, u8 a,
                  const Vector4d& intensity) {
    // Splits along the p0-p2 diagonal. The second triangle takes intensities x, z and w, so both
    // shared corners keep the same shade. Each half is projected separately, so one can be drawn
    // while the other is dropped.
    primDrawTri(p0, p1, p2, r, g, b, a, Vector3d(intensity.x, intensity.y, intensity.z));
    primDrawTri(p0, p2, p3, r, g, b, a, Vector3d(intensity.x, intensity.z, intensity.w));
}

void primDrawQuad(Point4d* p0, Point4d* p1, Point4d* p2, Point4d* p3, IColorVector* colours) {
    // Checked here because colours is indexed below, before the second primDrawTri could test it;
    // it must hold four entries.
    if (!colours) return;
    primDrawTri(p0, p1, p2, colours);
    IColorVector second[3] = {colours[0], colours[2], colours[3]};
    primDrawTri(p0, p2, p3, second);
}

void primDrawTri2D(Point2d* p0, Point2d* p1, Point2d* p2, u8 r, u8 g, u8 b, u8 a, const Vector3d& intensity, int z) {
    // The camera matrix is not applied to 2D points, but nothing is drawn until an environment
    // with a camera exists.
    if (!p0 || !p1 || !p2 || !camera()) return;
    Vertex v[3] = {flat2D(p0, z), flat2D(p1, z), flat2D(p2, z)};
    setColour(&v[0], r, g, b, a, intensity.x);
    setColour(&v[1], r, g, b, a, intensity.y);
    setColour(&v[2], r, g, b, a, intensity.z);
    drawVertices(&fTri2DBuffer, kPrimTriangle, v, 3);
}

void primDrawQuad2D(Point2d* p0, Point2d* p1, Point2d* p2, Point2d* p3, u8 r, u8 g, u8 b, u8 a,
                    const Vector3d& intensity, int z) {
    primDrawTri2D(p0, p1, p2, r, g, b, a, intensity, z);
    primDrawTri2D(p0, p2, p3, r, g, b, a, intensity, z);
}

void primDrawLine(Point4d* p0, Point4d* p1, u8 r, u8 g, u8 b, u8 a, const Vector2d& intensity) {
    const Matrix* m = camera();
    if (!p0 || !p1 || !m) return;
    Vertex v[2];
    if (!project(p0, m, &v[0]) || !project(p1, m, &v[1])) return;
    setColour(&v[0], r, g, b, a, intensity.x);
    setColour(&v[1], r, g, b, a, intensity.y);
    drawVertices(&fLineBuffer, kPrimLine, v, 2);
}

void primDrawLine2D(Point2d* p0, Point2d* p1, u8 r, u8 g, u8 b, u8 a, const Vector2d& intensity, int z) {
    if (!p0 || !p1 || !camera()) return;
    Vertex v[2] = {flat2D(p0, z), flat2D(p1, z)};
    setColour(&v[0], r, g, b, a, intensity.x);
    setColour(&v[1], r, g, b, a, intensity.y);
    drawVertices(&fLine2DBuffer, kPrimLine, v, 2);
}

void primDrawUnitCube(const Matrix* m) {
    if (!m) return;
    // Corners lie at -1 and 1, so each edge is 2 long before m is applied. m takes them to world
    // space, and primDrawTri then applies the camera.
    static const float kCorners[8][3] = {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
                                         {-1, 1, 1},   {1, 1, 1},   {1, -1, 1}, {-1, -1, 1}};
    Point4d c[8];
    for (int i = 0; i < 8; i++) c[i] = Point4d(kCorners[i][0], kCorners[i][1], kCorners[i][2], 1.0f) * *m;
    // Two consecutive rows form one face, and the face order decides its shade.
    static const int kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {2, 5, 6}, {2, 6, 3}, {5, 4, 7}, {5, 7, 6},
                                      {4, 1, 0}, {4, 0, 7}, {4, 5, 2}, {4, 2, 1}, {7, 6, 3}, {7, 3, 0}};
    float s = 1.0f;
    for (int face = 0; face < 6; face++) {
        // Each face gets three quarters of the previous one's intensity, which tells them apart:
        // red runs 128, 96, 72, 54, 40, 30.
        if (face) s *= 0.75f;
        for (int t = 0; t < 2; t++) {
            const int* f = kFaces[face * 2 + t];
            primDrawTri(&c[f[0]], &c[f[1]], &c[f[2]], 128, 100, 60, 128, Vector3d(s, s, s));
        }
    }
}

// Translation sits in row 3, so points multiply from the left and the product rotates, then
// scales, then translates. Scale therefore acts along the axes after rotation and leaves the
// translation alone: with no rotation, x = 1, scale 2 and translation 5 give 7.
void primBuildMatrix(Matrix* out, const xyzAngle& angles, const Vector3d& scale, const Vector3d& translation) {
    if (!out) return;
    Matrix r;
    r = angles;
    Matrix s = Matrix::Identity();
    s.m[0][0] = scale.x;
    s.m[1][1] = scale.y;
    s.m[2][2] = scale.z;
    Matrix t = Matrix::Identity();
    t.m[3][0] = translation.x;
    t.m[3][1] = translation.y;
    t.m[3][2] = translation.z;
    *out = r * s * t;
}

// Overwrites the points in place, so a second call transforms them again. A point needs w = 1 to
// pick up the full translation.
void primTransformPoints(Point4d* points, int count, Matrix* m) {
    if (!points || !m || count < 1) return;
    for (int i = 0; i < count; i++) points[i] = points[i] * *m;
}
