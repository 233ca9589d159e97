// The level collider: grid and sub-grid walks, strip filters, the segment
// and cylinder queries with their vector-unit-0 packets, strip collection
// and environment colour.
#include "env/envYCollide.h"

#include <cmath>
#include <cstring>

#include "plt/dma.h"
#include "plt/kernel.h"
#include "plt/vu.h"
#include "tSystem/sysStatus.h"
#include "vu/vuMan.h"

namespace {

// DMA tags and the strip identifier carry 32-bit addresses, so pointers pass through here on their
// way into a packet. EndCollide turns the identifier back into a pointer.
u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// What the collision microprograms and the main processor share in vector
// unit 0: registers loaded by the query, and data memory filled per strip.
enum : u32 {
    // Registers 1 to 9 belong to segment queries and 10 to 17 to cylinder queries. StartCollide
    // and StartCylinderCollide load them once per query. The best hit lives here between strips,
    // so reloading them halfway through a query would lose what the earlier strips found.
    kVfStart = 1,
    kVfEnd = 2,
    kVfDir = 3,
    kVfLimits = 4,      // x: the determinant limit
    kVfBest = 5,        // xyz: best point, w: best t
    kVfNormal = 6,      // best normal, not yet unit length
    kVfBoxMin = 7,      // the segment's own box
    kVfBoxMax = 8,
    kVfHitData = 9,
    kVfCylPosition = 10,
    kVfCylDims = 11,    // radius, height, bottom, top
    kVfCylMin = 12,     // the cylinder's own box
    kVfCylMax = 13,
    kVfMotion = 14,
    kVfCylScore = 15,   // x: best score, y: 1 when a motion was given
    kVfCylNormal = 16,
    kVfCylHit = 17,     // x: non-zero once something overlaps

    // Each strip overwrites quadwords 0 and 1 and the vertices from 2 up. With at most 64 vertices
    // these end at quadword 65, just below the triangle list at 66. The hit record sits at the
    // very end, in 255, out of reach of the next strip's vertices.
    kQwParameters = 0,  // words: 0, 0, 0, strip identifier
    kQwCount = 1,       // word 0: vertex count
    kQwVertices = 2,    // vertex j at 2 + j (the strip's own unpack code puts it there)
    kQwTriangleList = 66,  // surroundings: one listed triangle start per quadword
    kQwHit = 255,       // words: strip identifier, remaining-triangle counter
};

constexpr float kDetLimit = 0.00001f;
// Starting value for both the best t and the best score. An accepted t is below 1, so the first
// hit always replaces it, and a value still at 100 after the query means nothing was hit.
constexpr float kNoHit = 100.0f;
// Margin in world units added to the query box when grid cells and sub-cells are chosen. The strip
// tests use the box without this margin, so it widens the search but not the set of strips that
// count as touched.
constexpr float kGrow = 3.0f;

// The query's packet area in the scratchpad (quadword offsets from kPacketBase).
constexpr u32 kPacketBase = 0x3F00;
// Each strip chain: header, vertex block, end.
enum : u32 {
    // Each chain owns four slots: header, vertex block, an optional triangle list and the end tag.
    // With a list the segment chain fills 0 to 3 and the cylinder chain 4 to 7, which is why the
    // mark sits at 8. A longer chain would run into its neighbour.
    kTagSegmentHeader = 0,
    kTagSegmentVertex = 1,
    kTagCylinderHeader = 4,
    kTagCylinderVertex = 5,
    kTagMark = 8,
};

// The DMA reads these two quadwords directly from here while a chain runs. Whoever fills them must
// call waitVif0Idle first, or the strip in flight could receive the next strip's parameters.
alignas(16) u32 aParameterBuffer[8];
alignas(16) u32 aCylinderParameterBuffer[8];
// Room for the 4-byte unpack code and the vertices of the longest strip, rounded up to whole
// quadwords. SendStrip uses it when the words behind a strip's vertices are not zero.
alignas(16) u32 aVertexCopy[(4 + 12 * envYModel::kMaxStripVertices + 15) / 16 * 4];

// The same slot has two addresses: this pointer is for the processor to write the tag, while
// packetTagAddress gives the form the DMA controller needs, where bit 31 selects the scratchpad.
u128* packetTag(u32 index) { return reinterpret_cast<u128*>(pltScratchpad() + kPacketBase) + index; }
u32 packetTagAddress(u32 index) { return 0x80000000u | (kPacketBase + 16 * index); }

// Writes one quadword: the DMA tag in the first half and two VIF codes in the second. The codes
// reach VIF0 because startVif0 turns tag transfer on, and they are executed before the data the
// tag refers to.
void setTag(u128* q, u32 id, u32 qwc, u32 address, u32 vif0, u32 vif1) {
    PltDmaTag* t = reinterpret_cast<PltDmaTag*>(q);
    t->head = pltDmaTagHead(id, qwc);
    t->addr = address;
    t->vif0 = vif0;
    t->vif1 = vif1;
}

// Waits for the DMA channel, not for the microprogram. The last vector unit run may still be busy
// afterwards, which is why the header tags and SendMark carry a FLUSHE of their own.
void waitVif0Idle() {
    while (pltRead32(D0_CHCR) & kDmaChcrStr) pltSpinWait();
}

// The count is cleared so that the channel begins by fetching the tag at TADR instead of sending
// leftover data. The control register comes last because writing it starts the transfer.
void startVif0(u32 tagAddress) {
    pltWrite32(D0_QWC, 0);
    pltWrite32(D0_TADR, tagAddress);
    pltWrite32(D0_CHCR, 0x145);  // from memory, chain, tag transfer, start
}

// Writes straight into the register file, without going through a packet. This needs an idle
// vector unit 0, so it belongs between queries and not between strips.
void setVf(u32 reg, float x, float y, float z, float w) {
    PltVu* vu = pltVu(0);
    vu->vf[reg][0] = x;
    vu->vf[reg][1] = y;
    vu->vf[reg][2] = z;
    vu->vf[reg][3] = w;
}

// A grid or sub-grid coordinate: truncated toward zero and, with `clamp`,
// limited to 0 ... count - 1 (also for values too large for an int).
int cellCoordinate(float offset, float size, int count, bool clamp) {
    // With a size of 10 and a count of 4, an offset of 37 gives 3.7 and so cell 3. An offset of -5
    // gives 0, one of 1000 gives 3, and a NaN gives 0. The comparison is made on the float, as
    // converting a value too large for an int would be undefined.
    const float q = offset / size;
    if (!clamp) return mathFloatToInt(q);
    if (!(q < static_cast<float>(count))) return q != q ? 0 : count - 1;
    if (q < 0.0f) return 0;
    return static_cast<int>(q);
}

bool boxTouches(const envYPolysetStripInfo1* r, const Point4d& min, const Point4d& max) {
    // The x and z extents are stored in 1/256 units, so 640 means 2.5, while the y extent is a
    // plain float. Boxes that just touch count as overlapping, since each test rejects only a real
    // gap.
    const float ey = r->extentY, ex = r->extentX256 / 256.0f, ez = r->extentZ256 / 256.0f;
    if (max.y < r->centre[1] - ey || r->centre[1] + ey < min.y) return false;
    if (max.z < r->centre[2] - ez || r->centre[2] + ez < min.z) return false;
    if (max.x < r->centre[0] - ex || r->centre[0] + ex < min.x) return false;
    return true;
}

// ---- the microprograms' arithmetic ---------------------------------------------------

Vector3d vf3(const PltVu* vu, u32 reg) { return Vector3d(vu->vf[reg][0], vu->vf[reg][1], vu->vf[reg][2]); }
Vector3d vertexAt(PltVu* vu, u32 j) {
    const f32* f = pltVuFloats(vu, kQwVertices + j);
    return Vector3d(f[0], f[1], f[2]);
}
// Bit 0 of the x coordinate's bit pattern marks a vertex that does not close a triangle. A mark on
// vertex j removes just triangle j - 2; the vertex still serves as a corner of the triangles after
// it.
bool isBreak(PltVu* vu, u32 j) { return (pltVuWords(vu, kQwVertices + j)[0] & 1u) != 0; }

// The segment-triangle rule: |det| >= limit, 0 <= u < 1, v >= 0, u + v < 1, 0 <= t < 1.
bool segmentTriangle(const Vector3d& start, const Vector3d& d, const Vector3d& p0, const Vector3d& p1,
                     const Vector3d& p2, float limit, float* tOut) {
    // Solves start + t * d = p0 + u * e1 + v * e2 by cross products. For start (0.25, 0.25, 1), d
    // (0, 0, -2) and the triangle (0,0,0), (1,0,0), (0,1,0), P is (2, 0, 0) and det 2, which gives
    // u = 0.25, v = 0.25 and t = 0.5.
    const Vector3d e1 = p1 - p0, e2 = p2 - p0;
    const Vector3d P = d.Cross(e2);
    const float det = e1.Dot(P);
    // A small determinant means the segment runs nearly parallel to the triangle or the triangle
    // has almost no area, and the divisions below would blow up. Taking the absolute value lets
    // both faces of a triangle be hit.
    if (std::fabs(det) < limit) return false;
    const Vector3d s = start - p0;
    const float u = s.Dot(P) / det;
    // Written as a negated range so that a NaN is rejected too. The test of t below has the same
    // form.
    if (!(u >= 0.0f && u < 1.0f)) return false;
    const Vector3d Q = s.Cross(e1);
    const float v = d.Dot(Q) / det;
    if (v < 0.0f || u + v >= 1.0f) return false;
    const float t = e2.Dot(Q) / det;
    if (!(t >= 0.0f && t < 1.0f)) return false;
    *tOut = t;
    return true;
}

// Cheap rejection ahead of the exact tests: compares the triangle's bounds with a box axis by axis
// and fails at the first gap. Passing does not prove contact, because a slanted triangle can miss
// a box that its bounds overlap.
bool boxOverlap(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const f32* lo, const f32* hi) {
    const float a[3][3] = {{p0.x, p1.x, p2.x}, {p0.y, p1.y, p2.y}, {p0.z, p1.z, p2.z}};
    for (int i = 0; i < 3; i++) {
        const float mx = std::fmax(a[i][0], std::fmax(a[i][1], a[i][2]));
        const float mn = std::fmin(a[i][0], std::fmin(a[i][1], a[i][2]));
        if (mx < lo[i] || hi[i] < mn) return false;
    }
    return true;
}

// An upright cylinder reduced to what the tests need: the axis in x and z, the squared radius,
// which saves square roots, and the absolute heights of its two ends.
struct Cylinder {
    float ax, az, r2, bottom, top;
};

// The bottom height counts as inside, while the top height and the rim do not. A floor vertex
// exactly level with the cylinder's base therefore overlaps it.
bool vertexInside(const Cylinder& c, const Vector3d& p) {
    const float dx = p.x - c.ax, dz = p.z - c.az;
    return c.bottom <= p.y && p.y < c.top && dx * dx + dz * dz < c.r2;
}

// An edge from a to b against the upright cylinder.
bool edgeCylinder(const Cylinder& c, const Vector3d& a, const Vector3d& b) {
    // Edges wholly above or wholly below are dropped first. Whatever is left has at least one
    // point between the two heights, and the test of both ends below relies on that.
    if (a.y >= c.top && b.y >= c.top) return false;
    if (a.y < c.bottom && b.y < c.bottom) return false;
    const float adx = a.x - c.ax, adz = a.z - c.az, bdx = b.x - c.ax, bdz = b.z - c.az;
    // Both ends lie within the circle seen from above, so the whole edge does too. As part of it
    // also lies between bottom and top, it must pass through the cylinder, even when it starts
    // below and ends above.
    if (adx * adx + adz * adz < c.r2 && bdx * bdx + bdz * bdz < c.r2) return true;
    const float wx = c.ax - a.x, wz = c.az - a.z, ex = b.x - a.x, ez = b.z - a.z;
    // Projection of the axis onto the edge, still multiplied by the edge's length. A negative
    // value puts the axis behind a, so if a itself is outside the circle, the edge leads away from
    // it.
    float s = wx * ex + wz * ez;
    const float w2 = wx * wx + wz * wz;
    if (s < 0.0f && w2 >= c.r2) return false;
    const float L = std::sqrt(ex * ex + ez * ez);
    // A vertical edge has no horizontal length: dividing by it would make
    // every vertical wall edge a hit. Its inside case was accepted above.
    if (L == 0.0f) return false;
    s = s / L;
    // After the division s is the distance along the edge to the point nearest the axis, and w2 -
    // s * s is the squared distance between axis and line. For an edge from x = -2 to x = 2
    // through the axis with radius 1, s = 2, w2 = 4 and h2 = 1, so the circle covers 1 to 3 of a
    // length of 4.
    const float h2 = c.r2 - (w2 - s * s);
    if (h2 < 0.0f) return false;
    const float h = std::sqrt(h2);
    float t0 = s - h, t1 = s + h;
    // The line leaves the circle past b, so the edge counts only if it also enters on its own
    // length. An entry beyond b means the circle lies further on. An entry before a leaves the
    // whole edge within the circle, which was accepted above unless an end lies exactly on the
    // rim.
    if (t1 >= L && !(t0 >= 0.0f && t0 < L)) return false;
    t0 = std::fmin(std::fmax(t0, 0.0f), L);
    t1 = std::fmin(std::fmax(t1, 0.0f), L);
    // The heights where the edge enters and leaves the circle, found by interpolation. Only this
    // part of the edge matters: one that crosses the right heights outside the circle must not
    // count.
    const float y0 = a.y + t0 * (b.y - a.y) / L, y1 = a.y + t1 * (b.y - a.y) / L;
    if (y0 >= c.top && y1 >= c.top) return false;
    if (y0 < c.bottom && y1 < c.bottom) return false;
    return true;
}

bool sameVertex(const Vector3d& a, const Vector3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// ---- the microprograms --------------------------------------------------------------------

namespace {

// Segment against triangle k, whose first vertex lies at data address `a`;
// a new nearest hit stores (strip identifier, `hitWord`) in quadword 255.
void segmentStep(PltVu* vu, u32 id, u32 a, u32 k, u32 hitWord) {
    // The addresses are absolute, as a surroundings list holds them that way, while vertexAt takes
    // a vertex number. Hence the subtraction of kQwVertices, here and in cylinderStep.
    const Vector3d p0 = vertexAt(vu, a - kQwVertices), p1 = vertexAt(vu, a - kQwVertices + 1),
                   p2 = vertexAt(vu, a - kQwVertices + 2);
    // This box is the segment's own, without the margin used for the walk. It goes first because
    // it discards distant triangles for a few comparisons.
    if (!boxOverlap(p0, p1, p2, vu->vf[kVfBoxMin], vu->vf[kVfBoxMax])) return;
    if (isBreak(vu, a - kQwVertices + 2)) return;
    const Vector3d start = vf3(vu, kVfStart), d = vf3(vu, kVfDir);
    float t;
    if (!segmentTriangle(start, d, p0, p1, p2, vu->vf[kVfLimits][0], &t)) return;
    // Strictly nearer, so of two triangles hit at the same t the one tested first stays. The best
    // t is carried over from strip to strip, which makes the final result the nearest hit of the
    // whole query.
    if (!(t < vu->vf[kVfBest][3])) return;
    const Vector3d point = start + d * t;
    Vector3d normal = (p1 - p0).Cross(p2 - p0);
    // Winding alternates along a strip, so the normals of odd triangles would point the other way.
    // Turning them round gives the whole strip one consistent facing. The normal is left
    // unnormalised until EndCollide, so just the winning one costs a square root.
    if (k & 1) normal = normal * -1.0f;
    vu->vf[kVfBest][0] = point.x;
    vu->vf[kVfBest][1] = point.y;
    vu->vf[kVfBest][2] = point.z;
    vu->vf[kVfBest][3] = t;
    vu->vf[kVfNormal][0] = normal.x;
    vu->vf[kVfNormal][1] = normal.y;
    vu->vf[kVfNormal][2] = normal.z;
    u32* hit = pltVuWords(vu, kQwHit);
    hit[0] = id;
    hit[1] = hitWord;
}

// Cylinder against triangle k at data address `a`; false when the run ends
// (an overlap without a motion answers the query).
bool cylinderStep(PltVu* vu, u32 a, u32 k) {
    // The flag is separate from the motion vector so that a motion of zero length still differs
    // from having no motion at all.
    const bool withMotion = vu->vf[kVfCylScore][1] != 0.0f;
    const float* pos = vu->vf[kVfCylPosition];
    const float* dims = vu->vf[kVfCylDims];
    const float radius = dims[0], height = dims[1];
    const Cylinder c{pos[0], pos[2], radius * radius, dims[2], dims[3]};
    const Vector3d p0 = vertexAt(vu, a - kQwVertices), p1 = vertexAt(vu, a - kQwVertices + 1),
                   p2 = vertexAt(vu, a - kQwVertices + 2);
    if (!boxOverlap(p0, p1, p2, vu->vf[kVfCylMin], vu->vf[kVfCylMax])) return true;
    if (isBreak(vu, a - kQwVertices + 2)) return true;
    bool overlap = vertexInside(c, p0) || vertexInside(c, p1) || vertexInside(c, p2);
    if (!overlap) {
        // Triangles with two equal corners have no area and merely join parts of a strip. They are
        // dropped only after the vertex test, so a corner inside the cylinder still counts as an
        // overlap.
        if (sameVertex(p0, p1) || sameVertex(p1, p2) || sameVertex(p2, p0)) return true;
        overlap = edgeCylinder(c, p0, p1) || edgeCylinder(c, p1, p2) || edgeCylinder(c, p2, p0);
        // Four slanted lines run from the bottom rim to the opposite side of the top rim. They
        // catch a triangle so large that its corners and edges all pass outside, such as a wide
        // floor cutting the cylinder at half height, which crosses the lines at the axis.
        const Vector3d diagonals[4][2] = {
            {{pos[0], c.bottom, pos[2] + radius}, {0.0f, height, -2.0f * radius}},
            {{pos[0], c.bottom, pos[2] - radius}, {0.0f, height, 2.0f * radius}},
            {{pos[0] + radius, c.bottom, pos[2]}, {-2.0f * radius, height, 0.0f}},
            {{pos[0] - radius, c.bottom, pos[2]}, {2.0f * radius, height, 0.0f}},
        };
        for (int i = 0; i < 4 && !overlap; i++) {
            float t;
            overlap = segmentTriangle(diagonals[i][0], diagonals[i][1], p0, p1, p2, kDetLimit, &t);
        }
    }
    if (!overlap) return true;
    vu->vf[kVfCylHit][0] = 1.0f;
    if (!withMotion) return false;
    Vector3d normal = (p1 - p0).Cross(p2 - p0).Normalized();
    if (k & 1) normal = normal * -1.0f;
    // For a unit motion the score is 0 when the normal points straight against it (dot product
    // -1), 1 when the two are at right angles and 2 when they agree. The lowest score wins, so the
    // reported normal belongs to the surface that faces the movement most directly.
    const float score = std::fabs(normal.Dot(vf3(vu, kVfMotion)) + 1.0f);
    if (score < vu->vf[kVfCylScore][0]) {
        vu->vf[kVfCylScore][0] = score;
        vu->vf[kVfCylNormal][0] = normal.x;
        vu->vf[kVfCylNormal][1] = normal.y;
        vu->vf[kVfCylNormal][2] = normal.z;
    }
    return true;
}

// Strips already on their way when the first overlap was found still start the microprogram.
// Without a motion they can add nothing, so this lets them return at once.
bool cylinderRunEnded(const PltVu* vu) { return vu->vf[kVfCylScore][1] == 0.0f && vu->vf[kVfCylHit][0] != 0.0f; }

// The listed triangle starts of a surroundings entry (UNPACK S-8: one per quadword).
u32 listedStart(PltVu* vu, u32 i) { return pltVuWords(vu, kQwTriangleList + i)[0]; }

}  // namespace

// Segment against one strip; keeps the nearest hit of the query in the
// registers and the strip's remaining-triangle counter in quadword 255.
u32 collideCodeSegment(PltVu* vu) {
    const u32 id = pltVuWords(vu, kQwParameters)[3];
    const u32 n = pltVuWords(vu, kQwCount)[0];
    // Stores the number of triangles left after k. In a strip of 6 vertices a hit on triangle 1
    // stores 2, and EndCollide gets back 6 - 3 - 2 = 1. The form k + 2 < n also keeps an unsigned
    // n below 3 from wrapping.
    for (u32 k = 0; k + 2 < n; k++) segmentStep(vu, id, kQwVertices + k, k, n - 3 - k);
    return 0;
}

// Upright cylinder against one strip: any overlap sets the hit; with a
// motion, the triangle facing it most directly gives the normal.
u32 collideCodeCylinder(PltVu* vu) {
    const u32 n = pltVuWords(vu, kQwCount)[0];
    if (cylinderRunEnded(vu)) return 0;
    for (u32 k = 0; k + 2 < n; k++)
        if (!cylinderStep(vu, kQwVertices + k, k)) return 0;
    return 0;
}

// The same over the triangles a surroundings entry lists; a hit keeps the
// triangle's start address.
u32 sCollideCodeSegment(PltVu* vu) {
    const u32 id = pltVuWords(vu, kQwParameters)[3];
    const u32 n = pltVuWords(vu, kQwCount)[0];
    for (u32 i = 0; i < n; i++) {
        const u32 a = listedStart(vu, i);
        // Taking the vertex base off the address recovers the triangle's position in its strip,
        // whose parity decides the normal's direction. A listed 7 is triangle 5, so its normal is
        // turned. The loop index would give the wrong parity, because lists have gaps.
        segmentStep(vu, id, a, a - kQwVertices, a);
    }
    return 0;
}

u32 sCollideCodeCylinder(PltVu* vu) {
    const u32 n = pltVuWords(vu, kQwCount)[0];
    if (cylinderRunEnded(vu)) return 0;
    for (u32 i = 0; i < n; i++) {
        const u32 a = listedStart(vu, i);
        if (!cylinderStep(vu, a, a - kQwVertices)) return 0;
    }
    return 0;
}

// ---- the collider -------------------------------------------------------------------------

Point4d envYCollide::inputBBoxMin;
Point4d envYCollide::inputBBoxMax;
// One bit per strip of a polyset, shared by every walk. WalkSubCells clears it on entry, so a
// visit function must not start another walk while one is running.
u32 envYCollide::testedStrips[kMaxPolysetStrips / 32];

envYCollide::envYCollide()
    : segmentHeaderTag(nullptr), segmentVertexTag(nullptr), subsetTag(nullptr), cylinderHeaderTag(nullptr),
      cylinderVertexTag(nullptr), subGrids(nullptr), model(nullptr), trianglesTested(0), stripsTested(0),
      direction(0, 0, 0, 0), expandedMin(0, 0, 0, 0), expandedMax(0, 0, 0, 0), surroundings(nullptr),
      surroundingsEntry(nullptr), cylinderMin(0, 0, 0, 0), cylinderMax(0, 0, 0, 0), motion(nullptr),
      bestScore(kNoHit), bottom(0), top(0), radiusSqr(0), twoRadius(0), negTwoRadius(0), precaptured{},
      numPrecaptured(0) {}

envYCollide::~envYCollide() {
    segmentHeaderTag = segmentVertexTag = subsetTag = cylinderHeaderTag = cylinderVertexTag = nullptr;
}

void envYCollide::RegisterMicroprograms() {
    // Each upload chain: STCYCL 1,1 for the unpacks, then the micro image.
    alignas(16) static u128 images[2][1 + 72];
    static bool built = false;
    const char* names[2] = {"CollideCode", "SCollideCode"};
    // The two modules share the segment entry point but do different work there, so the resident
    // module decides which code a MSCAL reaches. The cylinder programs have separate entries, and
    // SendStrip has to be given the matching one.
    pltVuRegisterMicroprogram(names[0], kSegmentEntry, collideCodeSegment);
    pltVuRegisterMicroprogram(names[0], kCylinderEntry, collideCodeCylinder);
    pltVuRegisterMicroprogram(names[1], kSegmentEntry, sCollideCodeSegment);
    pltVuRegisterMicroprogram(names[1], kSurroundingsCylinderEntry, sCollideCodeCylinder);
    for (int i = 0; i < 2 && !built; i++) {
        setTag(&images[i][0], PLT_DMA_CNT, 0, 0, pltVifCode(PLT_VIF_STCYCL, 0, 0x0101), pltVifCode(PLT_VIF_NOP));
        const PltVuMpgBlock block{0, 128};
        if (!pltVuBuildMicroImage(&images[i][1], 72, names[i], PLT_DMA_END, &block, 1))
            sysStatus::Error("envYCollide::RegisterMicroprograms-micro image does not fit\n");
    }
    // The images are static because the manager is handed their address below, and they are built
    // the first time only. Registration itself is repeated on every call.
    built = true;
    vuManager::manager.RegisterModule(kModuleCollide, "collide", images[0]);
    vuManager::manager.RegisterModule(kModuleSCollide, "collide2", images[1]);
}

int envYCollide::Init(envYModel* m, unsigned char* collision, unsigned char collisionVersion, unsigned char* triggers,
                      unsigned char triggerVersion) {
    if (collisionVersion != 0)
        sysStatus::Error("envYCollide::Init-COLY_KDTREE is undefined but data version is %i (expecting 0)\n",
                         collisionVersion);
    // The model must be set before GetSubGrids runs, which reads its grid, cells and file image.
    // Without collision data subGrids is left as it was, and while it is null the queries report
    // no hit.
    model = m;
    if (collision) GetSubGrids(collision);
    if (triggers) triggerManager.ParseTriggerChunk(triggers, triggerVersion, m ? m->triggerSize : 0);
    return 1;
}

// The COL0 offsets become addresses in place. Every offset, sub-cell slice
// and strip index is checked against the loaded file and the cell's
// polyset first, so that no query reads outside them.
void envYCollide::GetSubGrids(unsigned char* collision) {
    if (!model || !model->gridInfo || !model->image)
        sysStatus::Error("envYCollide::GetSubGrids-collision data without a level grid\n");
    const envYGridInfo* g = model->gridInfo;
    // Widened to 64 bits before multiplying, so that large counts cannot wrap round and pass the
    // size check below.
    const u64 cellCount = static_cast<u64>(g->count[0]) * g->count[1] * g->count[2];
    if (reinterpret_cast<uintptr_t>(collision) & 3)
        sysStatus::Error("envYCollide::GetSubGrids-collision chunk is not 4-byte aligned\n");
    // Each cell takes 12 bytes, three 32-bit offsets. The length can be checked only when the
    // chunk is the model's own, since no size comes with a chunk from elsewhere.
    if (model->collideData == collision && cellCount * 12 > model->collideSize)
        sysStatus::Error("envYCollide::GetSubGrids-collision chunk of %u bytes is too short for %u cells\n",
                         model->collideSize, static_cast<u32>(cellCount));
    const u32 fileSize = model->imageSize;
    u8* image = model->image;
    auto bad = [&](u64 cell, const char* what) {
        sysStatus::Error("envYCollide::GetSubGrids-cell %u: %s lies outside the file\n", static_cast<u32>(cell), what);
    };
    // Both pointers cover the same memory, so a cell's three offsets are read into locals before
    // its addresses are written over them. A chunk can be converted once: a second pass would take
    // the addresses for offsets.
    u32* offsets = reinterpret_cast<u32*>(collision);
    envYCollideSubGrid* grids = reinterpret_cast<envYCollideSubGrid*>(collision);
    for (u64 i = 0; i < cellCount; i++) {
        const u32 oHeader = offsets[3 * i], oStrips = offsets[3 * i + 1], oCells = offsets[3 * i + 2];
        const u32 none = 0xFFFFFFFFu;
        if (oHeader == none) {
            // An offset of 0xFFFFFFFF marks a cell without collision data. The null header written
            // here is what the cell tests check before they touch anything else.
            grids[i] = envYCollideSubGrid{nullptr, nullptr, nullptr};
            continue;
        }
        // The order of the tests matters: once the offset is known not to exceed the file size,
        // the subtraction cannot wrap. The tables below are checked in the same way, but need only
        // 2-byte alignment.
        if (oHeader > fileSize || fileSize - oHeader < 16 || (oHeader & 3)) bad(i, "sub-grid header");
        const envYCollideSubGridHeader* h = reinterpret_cast<const envYCollideSubGridHeader*>(image + oHeader);
        if (!h->count[0] || !h->count[1] || !h->count[2])
            sysStatus::Error("envYCollide::GetSubGrids-cell %u: a sub-grid count is 0\n", static_cast<u32>(i));
        const u64 subCells = static_cast<u64>(h->count[0]) * h->count[1] * h->count[2];
        if (oCells == none || oCells > fileSize || (oCells & 1) || subCells * 4 > fileSize - oCells)
            bad(i, "sub-cell table");
        if (oStrips == none || oStrips > fileSize || (oStrips & 1)) bad(i, "strip list");
        const envYCollideSubCell* table = reinterpret_cast<const envYCollideSubCell*>(image + oCells);
        const u16* list = reinterpret_cast<const u16*>(image + oStrips);
        const s32 polyset = model->cells ? model->cells[i] : -1;
        const u32 stripCount = polyset >= 0 ? model->polysets[polyset].stripCount : 0;
        // testedStrips holds kMaxPolysetStrips bits. A strip index beyond that would make
        // WalkSubCells write past the array.
        if (stripCount > kMaxPolysetStrips)
            sysStatus::Error("envYCollide::GetSubGrids-polyset %i has %u strips (max is %i)\n", polyset, stripCount,
                             kMaxPolysetStrips);
        for (u64 s = 0; s < subCells; s++) {
            // A sub-cell names a run in the cell's strip list. With first 10 and count 4 the run
            // ends at 14, and as entries are 2 bytes the list must have 28 bytes left in the file.
            const u64 end = static_cast<u64>(table[s].first) + table[s].count;
            if (end * 2 > fileSize - oStrips) bad(i, "sub-cell strip slice");
            if (polyset < 0) continue;  // never walked
            for (u64 j = table[s].first; j < end; j++)
                if (list[j] >= stripCount)
                    sysStatus::Error("envYCollide::GetSubGrids-cell %u lists strip %u of a polyset of %u strips\n",
                                     static_cast<u32>(i), list[j], stripCount);
        }
        grids[i] = envYCollideSubGrid{reinterpret_cast<envYCollideSubGridHeader*>(image + oHeader),
                                      reinterpret_cast<u16*>(image + oStrips),
                                      reinterpret_cast<envYCollideSubCell*>(image + oCells)};
    }
    // Set after the whole table has been converted, because a non-null pointer is what lets the
    // queries start walking it.
    subGrids = grids;
}

void envYCollide::CellToSubGrid(const Point4d& offset, const envYCollideSubGrid& subGrid, bool clamp,
                                int out[3]) const {
    const float in[3] = {offset.x, offset.y, offset.z};
    for (int a = 0; a < 3; a++)
        out[a] = cellCoordinate(in[a], subGrid.header->size[a], subGrid.header->count[a], clamp);
}

// Visits the grid cells a box covers, x fastest, then y, then z, and skips those without a
// polyset. With counts of 4, 3 and 2, cell (1, 2, 1) has index 1 + 8 + 12 = 21. A box outside the
// grid is clamped to the border cells rather than dropped, so the strip tests have to sort those
// out. A visit returning false ends the walk.
template <typename Visit>
void envYCollide::WalkCells(const Point4d& min, const Point4d& max, Visit visit) {
    const envYGridInfo* g = model->gridInfo;
    if (g->count[0] < 1 || g->count[1] < 1 || g->count[2] < 1) return;  // a grid without cells
    int lo[3], hi[3];
    const float a[3] = {min.x, min.y, min.z}, b[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; i++) {
        lo[i] = cellCoordinate(a[i] - g->origin[i], g->size[i], g->count[i], true);
        hi[i] = cellCoordinate(b[i] - g->origin[i], g->size[i], g->count[i], true);
    }
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int x = lo[0]; x <= hi[0]; x++) {
                const int index = x + y * g->count[0] + z * g->count[0] * g->count[1];
                const s32 polyset = model->cells[index];
                if (polyset < 0) continue;
                if (!visit(&model->polysets[polyset], x, y, z, index)) return;
            }
}

// Visits each strip listed in the sub-cells that a box covers, once per grid cell. The box is in
// world coordinates and the sub-grid starts at the cell's origin, hence the subtraction. A visit
// returning false ends this cell's walk; the caller must stop the outer one itself.
template <typename Visit>
void envYCollide::WalkSubCells(const envYCollideSubGrid& sub, const Point4d& origin, const Point4d& min,
                               const Point4d& max, Visit visit) {
    // Strip indices count from the start of a polyset, so the marks of one grid cell mean nothing
    // in the next and have to be cleared.
    std::memset(testedStrips, 0, sizeof testedStrips);
    int lo[3], hi[3];
    CellToSubGrid(Point4d(min.x - origin.x, min.y - origin.y, min.z - origin.z, 0), sub, true, lo);
    CellToSubGrid(Point4d(max.x - origin.x, max.y - origin.y, max.z - origin.z, 0), sub, true, hi);
    const int nx = sub.header->count[0], ny = sub.header->count[1];
    for (int k = lo[2]; k <= hi[2]; k++)
        for (int j = lo[1]; j <= hi[1]; j++)
            for (int i = lo[0]; i <= hi[0]; i++) {
                const envYCollideSubCell& cell = sub.subCells[i + j * nx + k * nx * ny];
                for (u32 e = cell.first; e < static_cast<u32>(cell.first) + cell.count; e++) {
                    const u16 index = sub.strips[e];
                    // A strip reaching over several sub-cells is listed in each, and the bit keeps
                    // it from being sent again. Strip 70 uses word 2, bit 6.
                    u32& word = testedStrips[index >> 5];
                    const u32 bit = 1u << (index & 31);
                    if (word & bit) continue;
                    word |= bit;
                    if (!visit(index)) return;
                }
            }
}

bool envYCollide::PassesOptions(u32 options, const envYPolysetStripInfo1* info, const envYPolysetStrip* s) const {
    // Each option bit leaves out one class of strips, so options of 0 let everything pass. The tag
    // and the special flag come from the strip itself, the last two tests from its info record.
    if ((options & kCollideSkipSpecial) && (s->flags & kStripSpecial)) return false;
    if ((options & kCollideSkipFilter0) && s->collisionTag == filterTags[0]) return false;
    if ((options & kCollideSkipFilter1) && s->collisionTag == filterTags[1]) return false;
    if ((options & kCollideSkipBits40) && (info->bits & kStripBitsCollide1)) return false;
    if ((options & kCollideSkipBits80) && (info->bits & kStripBitsCollide2)) return false;
    return true;
}

// ---- segment queries ---------------------------------------------------------------------

static void clearResult(CollideResult& r) {
    r.hit = 0;
    r.distance = kNoHit;
    r.point[0] = r.point[1] = r.point[2] = 0.0f;
    r.tag = 0;
    r.triangle = 0;
    r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
    r.strip = nullptr;
}

// Makes two boxes. The exact one goes into the shared inputBBox members, for the strip tests and
// the vector unit; the one grown by 3 units chooses the cells to walk. It must run before
// StartCollide, which loads the exact box into registers.
static void segmentBoxes(const CollideInput& in, Point4d& grownMin, Point4d& grownMax) {
    Point4d& lo = envYCollide::inputBBoxMin;
    Point4d& hi = envYCollide::inputBBoxMax;
    lo = Point4d(std::fmin(in.start.x, in.end.x), std::fmin(in.start.y, in.end.y), std::fmin(in.start.z, in.end.z), 0);
    hi = Point4d(std::fmax(in.start.x, in.end.x), std::fmax(in.start.y, in.end.y), std::fmax(in.start.z, in.end.z), 0);
    grownMin = Point4d(lo.x - kGrow, lo.y - kGrow, lo.z - kGrow, 0);
    grownMax = Point4d(hi.x + kGrow, hi.y + kGrow, hi.z + kGrow, 0);
}

int envYCollide::Test(const CollideInput& input, CollideResult& result) {
    clearResult(result);
    if (!subGrids) return 0;
    trianglesTested = stripsTested = 0;
    segmentBoxes(input, expandedMin, expandedMax);
    // EndCollide uses this pointer to decide how to read the hit word, so a plain query has to
    // clear it.
    surroundings = nullptr;
    surroundingsEntry = nullptr;
    direction = Vector4d(input.end.x - input.start.x, input.end.y - input.start.y, input.end.z - input.start.z, 0);
    StartCollide(input, true, true, false);
    // The visit returns true for each cell, because the hits are known only to the vector unit
    // until EndCollide. The walk therefore cannot stop at a first hit, and the nearest one is
    // picked by comparing t there.
    WalkCells(expandedMin, expandedMax, [&](const envYPolysetInfo1* ps, int x, int y, int z, int index) {
        TestCell(input, ps, x, y, z, index, result);
        return true;
    });
    EndCollide(result);
    return static_cast<int>(result.hit);
}

void envYCollide::TestBatch(const CollideInput* inputs, CollideResult* results, int count) {
    for (int i = 0; i < count; i++) {
        clearResult(results[i]);
        if (!subGrids) continue;
        trianglesTested = stripsTested = 0;
        segmentBoxes(inputs[i], expandedMin, expandedMax);
        surroundings = nullptr;
        surroundingsEntry = nullptr;
        const CollideInput& in = inputs[i];
        direction = Vector4d(in.end.x - in.start.x, in.end.y - in.start.y, in.end.z - in.start.z, 0);
        // Only the first query uploads the microprogram, as the others find it resident. Each
        // query is still finished by its own EndCollide before the next one overwrites the
        // registers.
        StartCollide(in, i == 0, i == 0, false);
        WalkCells(expandedMin, expandedMax, [&](const envYPolysetInfo1* ps, int x, int y, int z, int index) {
            TestCell(in, ps, x, y, z, index, results[i]);
            return true;
        });
        EndCollide(results[i]);
    }
}

// Tests a segment against the strips gathered by the last Precapture, with no walk through the
// grid. Geometry outside that captured box is not seen, so the segment should lie within it. With
// nothing captured the answer is no hit.
int envYCollide::QuickTest(const CollideInput& input, CollideResult& result) {
    clearResult(result);
    if (!subGrids || numPrecaptured == 0) return 0;
    trianglesTested = stripsTested = 0;
    segmentBoxes(input, expandedMin, expandedMax);
    surroundings = nullptr;
    surroundingsEntry = nullptr;
    direction = Vector4d(input.end.x - input.start.x, input.end.y - input.start.y, input.end.z - input.start.z, 0);
    StartCollide(input, true, true, false);
    for (int i = 0; i < numPrecaptured; i++) TestStrip(input, precaptured[i], result);
    EndCollide(result);
    return static_cast<int>(result.hit);
}

// Gathers the strips touching a cube around the centre for later calls of QuickTest. It keeps
// pointers to the model's records, so they are valid only as long as the model stays loaded. A new
// call replaces the old set.
void envYCollide::Precapture(const Point4d& centre, float radius) {
    const Point4d lo(centre.x - radius, centre.y - radius, centre.z - radius, 0);
    const Point4d hi(centre.x + radius, centre.y + radius, centre.z + radius, 0);
    numPrecaptured = CollectStrips(lo, hi, precaptured, kMaxPrecaptured);
    // Also reported when the number fits exactly, because the collection stops at a full array and
    // cannot tell whether more strips would have followed.
    if (numPrecaptured >= kMaxPrecaptured)
        sysStatus::Warning("envYCollide::Precapture-too many strips (max is %i)\n", kMaxPrecaptured);
}

void envYCollide::StartCollide(const CollideInput& input, bool loadProgram, bool buildPacket, bool restricted) {
    const s32 module = restricted ? kModuleSCollide : kModuleCollide;
    // The upload is skipped when the wanted module is already in vector unit 0. Restricted and
    // plain queries use different modules, so alternating between them costs an upload each time.
    if (loadProgram && vuManager::manager.resident[0] != module)
        if (!vuManager::manager.LoadModule(VU0, static_cast<u32>(module)))
            sysStatus::Error("envYCollide::StartCollide-collision microprogram 0x%x is not registered\n", module);
    // EndCollide clears the tag pointers, so the later queries of a batch
    // (built without a packet) would send through null tags: build it again.
    if (buildPacket || !segmentHeaderTag || !segmentVertexTag) {
        if (restricted) CreateTestStripPacketSurroundings();
        else CreateTestStripPacket();
    }
    setVf(kVfStart, input.start.x, input.start.y, input.start.z, 1.0f);
    setVf(kVfEnd, input.end.x, input.end.y, input.end.z, 1.0f);
    setVf(kVfDir, input.end.x - input.start.x, input.end.y - input.start.y, input.end.z - input.start.z, 0.0f);
    setVf(kVfLimits, kDetLimit, 0, 0, 0);
    // The best t starts at 100, so any real hit is nearer. The microprogram lowers it as strips
    // pass, and EndCollide reads it back.
    setVf(kVfBest, 0, 0, 0, kNoHit);
    setVf(kVfNormal, 0, 0, 0, 0);
    setVf(kVfHitData, 0, 0, 0, 0);
    setVf(kVfBoxMin, inputBBoxMin.x, inputBBoxMin.y, inputBBoxMin.z, 0);
    setVf(kVfBoxMax, inputBBoxMax.x, inputBBoxMax.y, inputBBoxMax.z, 0);
}

void envYCollide::CreateTestStripPacket() {
    // The header's FLUSHE makes VIF0 wait for the running microprogram before the new parameters
    // are unpacked over the old ones. The header stays the same for the whole query, while
    // SendStrip rewrites the vertex and end tags for each strip.
    setTag(packetTag(kTagSegmentHeader), PLT_DMA_REF, 2, addrOf(aParameterBuffer), pltVifCode(PLT_VIF_FLUSHE),
           pltVifUnpack(PLT_UNPACK_V4_32, 2, kQwParameters));
    setTag(packetTag(kTagSegmentVertex), PLT_DMA_REF, 0, 0, pltVifCode(PLT_VIF_NOP), pltVifCode(PLT_VIF_NOP));
    setTag(packetTag(kTagSegmentVertex + 1), PLT_DMA_END, 0, 0, pltVifCode(PLT_VIF_NOP),
           pltVifCode(PLT_VIF_MSCAL, 0, kSegmentEntry));
    segmentHeaderTag = packetTag(kTagSegmentHeader);
    segmentVertexTag = packetTag(kTagSegmentVertex);
    subsetTag = nullptr;
}

void envYCollide::CreateTestStripPacketSurroundings() {
    CreateTestStripPacket();
    subsetTag = packetTag(kTagSegmentVertex + 1);
}

void envYCollide::TestCell(const CollideInput& input, const envYPolysetInfo1* polyset, int x, int y, int z,
                           int cellIndex, CollideResult& result) {
    // Sub-grids are stored per grid cell and parallel to the cell table, so one index serves both.
    // The strips in the list are numbered from the polyset's first record, which is why TestStrip
    // gets records + index.
    const envYCollideSubGrid& sub = subGrids[cellIndex];
    if (!sub.header) return;
    Point4d origin;
    model->GridToWorld(x, y, z, &origin);
    envYPolysetStripInfo1* records = model->GetFirstStrip(polyset);
    WalkSubCells(sub, origin, expandedMin, expandedMax, [&](u16 index) {
        TestStrip(input, &records[index], result);
        return true;
    });
}

void envYCollide::TestStrip(const CollideInput& input, envYPolysetStripInfo1* info, CollideResult&) {
    const envYPolysetStrip* s = model->GetStrip(info);
    if (!s || !(s->flags & kStripCollision)) return;
    if (!PassesOptions(input.options, info, s)) return;
    // The walk used the grown box, so many strips handed over here lie beside the segment.
    // Checking against the exact box saves sending them.
    if (!boxTouches(info, inputBBoxMin, inputBBoxMax)) return;
    stripsTested++;
    // A strip of n vertices has n - 2 triangles, those marked as breaks included. The guard keeps
    // the unsigned subtraction from wrapping for very short strips.
    trianglesTested += s->vertexCount >= 2 ? s->vertexCount - 2u : 0u;
    TestStripVu0(s);
}

void envYCollide::SendStrip(const envYPolysetStrip* s, u128* vertexTag, u32 headerIndex, u32 entry, const u8* run,
                            u32 listed) {
    const u32 n = s->vertexCount;
    // The word just before the vertices is the strip's own VIF unpack code. Starting the transfer
    // 4 bytes early sends that code first, and it then places the vertices behind it in data
    // memory.
    const u8* unpackCode = reinterpret_cast<const u8*>(envYModel::GetVertices(const_cast<envYPolysetStrip*>(s))) - 4;
    // A strip of 6 vertices makes 76 bytes, sent as 5 quadwords with one word left over to
    // inspect. One of 5 vertices makes exactly 64 bytes and has nothing left over.
    const u32 bytes = 12 * n + 4;
    // The words after the vertices up to the quadword boundary reach VIF0 as
    // codes. When they are not padding (a colour block starting inside that
    // quadword), the block goes from a copy padded with zeros, so that the
    // colour unpack never swallows the end tag's MSCAL.
    bool padded = true;
    const u32* rest = reinterpret_cast<const u32*>(unpackCode + bytes);
    for (u32 w = 0; bytes % 16 && w < (16 - bytes % 16) / 4; w++) padded = padded && rest[w] == 0;
    const u8* block = unpackCode;
    if (!padded) {
        // There is a single copy buffer and the DMA reads from it after this function returns. The
        // callers wait for the channel before sending, so the previous strip has already left the
        // buffer.
        std::memset(aVertexCopy, 0, sizeof aVertexCopy);
        std::memcpy(aVertexCopy, unpackCode, bytes);
        block = reinterpret_cast<const u8*>(aVertexCopy);
    }
    setTag(vertexTag, PLT_DMA_REF, (bytes + 15) / 16, addrOf(block), pltVifCode(PLT_VIF_NOP),
           pltVifCode(PLT_VIF_NOP));
    u128* next = vertexTag + 1;
    if (run)  // a surroundings entry's triangle starts, one byte each, to data address 66
        setTag(next++, PLT_DMA_REF, (listed + 15) / 16, addrOf(run), pltVifCode(PLT_VIF_NOP),
               pltVifUnpack(PLT_UNPACK_S8, listed, kQwTriangleList, true));
    // The end tag moves back one slot when a triangle list was added. Its MSCAL starts the
    // microprogram once the vertices and the list have been unpacked.
    setTag(next, PLT_DMA_END, 0, 0, pltVifCode(PLT_VIF_NOP), pltVifCode(PLT_VIF_MSCAL, 0, entry));
    startVif0(packetTagAddress(headerIndex));
}

void envYCollide::TestStripVu0(const envYPolysetStrip* s) {
    // A strip of fewer than three vertices has no triangle; sending it would
    // make its unpack code (count 0 reads as 256) eat the rest of the packet.
    if (s->vertexCount < 3) return;
    // The tags and the parameter buffer are reused for each strip, so the previous transfer has to
    // be over before anything is changed. The vector unit may go on working on the last strip
    // meanwhile.
    waitVif0Idle();
    aParameterBuffer[0] = aParameterBuffer[1] = aParameterBuffer[2] = 0;
    // The strip's address serves as its identifier. The microprogram copies it into quadword 255
    // on a hit, and EndCollide casts it back to find the strip.
    aParameterBuffer[3] = addrOf(s);
    aParameterBuffer[4] = s->vertexCount;
    aParameterBuffer[5] = aParameterBuffer[6] = aParameterBuffer[7] = 0;
    SendStrip(s, segmentVertexTag, kTagSegmentHeader, kSegmentEntry, nullptr, 0);
}

void envYCollide::SendMark(u32 mark) {
    waitVif0Idle();
    // FLUSHE holds VIF0 until the running microprogram has finished, and MARK then puts the value
    // in its mark register. Waiting for the DMA alone would not be enough, as the last strip may
    // still be computing when its data has been sent.
    setTag(packetTag(kTagMark), PLT_DMA_END, 0, 0, pltVifCode(PLT_VIF_FLUSHE), pltVifCode(PLT_VIF_MARK, 0, mark));
    startVif0(packetTagAddress(kTagMark));
    PltDevVifCnd cnd;
    // Bounded so that a broken transfer ends with a message instead of a hang.
    for (int polls = 0;; polls++) {
        pltDevVif0GetCnd(&cnd);
        if (cnd.mark == mark) break;
        if (polls > 1000000) sysStatus::Error("envYCollide::EndCollide-vector unit 0 never reached mark 0x%x\n", mark);
    }
}

void envYCollide::EndCollide(CollideResult& result) {
    SendMark(kMarkSegment);
    const PltVu* vu = pltVu(0);
    const float t = vu->vf[kVfBest][3];
    // This is the fraction along the segment and not a length: a hit halfway gives 0.5 whatever
    // the segment measures. Without a hit it stays at 100 and the point at the origin.
    result.distance = t;
    result.point[0] = vu->vf[kVfBest][0];
    result.point[1] = vu->vf[kVfBest][1];
    result.point[2] = vu->vf[kVfBest][2];
    // A best t of 100 fails this test, so quadword 255 is read only when this query has written
    // it. Without that the record of an earlier query could be taken for a hit.
    if (t >= 0.0f && t <= 1.0f) {
        const u32* hit = pltVuWords(pltVu(0), kQwHit);
        if (hit[0] == 0) sysStatus::Error("envYCollide::EndCollide-invalid strip ptr\n");
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(hit[0]));
        result.hit = 1;
        // A surroundings query keeps the triangle's start address, a strip
        // query the remaining-triangle counter.
        result.triangle = static_cast<u8>(surroundings ? hit[1] - kQwVertices : s->vertexCount - 3 - hit[1]);
        result.strip = s;
        result.tag = s->collisionTag;
        result.stripFlags = s->flags;
        const envYMaterial1* m = model->FindMaterialQuick(s->material);
        result.surface = m ? m->surface : 0;
        // Only the winning normal is brought to unit length. The microprogram stored the plain
        // cross product, already turned for odd triangles.
        const Vector3d n = vf3(vu, kVfNormal).Normalized();
        result.normal[0] = n.x;
        result.normal[1] = n.y;
        result.normal[2] = n.z;
    }
    // The packet slots belong to one query. StartCollide takes the null tags as a sign that the
    // packet has to be built again.
    segmentHeaderTag = segmentVertexTag = subsetTag = nullptr;
}

// ---- cylinder queries --------------------------------------------------------------------

bool envYCollide::BeginCylinder(const CollideCylinderInput& input, CollideCylinderResult& result, const Vector4d* m) {
    // BeginCylinder has to run before StartCylinderCollide, which loads the score, heights, box
    // and motion set here into registers. The result is cleared before the check for sub-grids, so
    // a level without collision data still gives a defined answer.
    bestScore = kNoHit;
    trianglesTested = stripsTested = 0;
    motion = m;
    result.normal[0] = result.normal[1] = result.normal[2] = result.normal[3] = 0.0f;
    result.hit = 0;
    if (!subGrids) return false;
    bottom = input.position.y;
    top = input.position.y + input.height;
    radiusSqr = input.radius * input.radius;
    twoRadius = 2.0f * input.radius;
    negTwoRadius = -2.0f * input.radius;
    // The position is the centre of the cylinder's base, not of its body: the box reaches from
    // position.y up to position.y + height.
    cylinderMin = Point4d(input.position.x - input.radius, bottom, input.position.z - input.radius, 0);
    cylinderMax = Point4d(input.position.x + input.radius, top, input.position.z + input.radius, 0);
    expandedMin = Point4d(cylinderMin.x - kGrow, cylinderMin.y - kGrow, cylinderMin.z - kGrow, 0);
    expandedMax = Point4d(cylinderMax.x + kGrow, cylinderMax.y + kGrow, cylinderMax.z + kGrow, 0);
    return true;
}

// Tests an upright cylinder against the level. With a null motion any overlap answers the query
// and the normal stays zero; with a motion every strip is examined for the surface facing it best.
// Nothing is known until EndCylinderCollide has read the registers.
int envYCollide::TestCylinder(const CollideCylinderInput& input, CollideCylinderResult& result, const Vector4d* m) {
    if (!BeginCylinder(input, result, m)) return 0;
    surroundings = nullptr;
    surroundingsEntry = nullptr;
    StartCylinderCollide(input, false);
    WalkCells(expandedMin, expandedMax, [&](const envYPolysetInfo1* ps, int x, int y, int z, int index) {
        TestCylinderCell(input, ps, x, y, z, index, result);
        return true;
    });
    EndCylinderCollide(result);
    return static_cast<int>(result.hit);
}

void envYCollide::StartCylinderCollide(const CollideCylinderInput& input, bool restricted) {
    const s32 module = restricted ? kModuleSCollide : kModuleCollide;
    if (vuManager::manager.resident[0] != module)
        if (!vuManager::manager.LoadModule(VU0, static_cast<u32>(module)))
            sysStatus::Error("envYCollide::StartCylinderCollide-collision microprogram 0x%x is not registered\n",
                             module);
    if (restricted) CreateCylinderStripPacketSurroundings();
    else CreateCylinderStripPacket();
    setVf(kVfCylPosition, input.position.x, input.position.y, input.position.z, 1.0f);
    setVf(kVfCylDims, input.radius, input.height, bottom, top);
    setVf(kVfCylMin, cylinderMin.x, cylinderMin.y, cylinderMin.z, 0);
    setVf(kVfCylMax, cylinderMax.x, cylinderMax.y, cylinderMax.z, 0);
    if (motion) setVf(kVfMotion, motion->x, motion->y, motion->z, 0);
    else setVf(kVfMotion, 0, 0, 0, 0);
    // y tells the microprogram whether a motion was given. At 0 the first overlap ends the search;
    // at 1 it goes on looking for a better score.
    setVf(kVfCylScore, bestScore, motion ? 1.0f : 0.0f, 0, 0);
    setVf(kVfCylNormal, 0, 0, 0, 0);
    setVf(kVfCylHit, 0, 0, 0, 0);
}

void envYCollide::CreateCylinderStripPacket() {
    setTag(packetTag(kTagCylinderHeader), PLT_DMA_REF, 2, addrOf(aCylinderParameterBuffer),
           pltVifCode(PLT_VIF_FLUSHE), pltVifUnpack(PLT_UNPACK_V4_32, 2, kQwParameters));
    setTag(packetTag(kTagCylinderVertex), PLT_DMA_REF, 0, 0, pltVifCode(PLT_VIF_NOP), pltVifCode(PLT_VIF_NOP));
    setTag(packetTag(kTagCylinderVertex + 1), PLT_DMA_END, 0, 0, pltVifCode(PLT_VIF_NOP),
           pltVifCode(PLT_VIF_MSCAL, 0, kCylinderEntry));
    cylinderHeaderTag = packetTag(kTagCylinderHeader);
    cylinderVertexTag = packetTag(kTagCylinderVertex);
}

void envYCollide::CreateCylinderStripPacketSurroundings() {
    CreateCylinderStripPacket();
    // Points the end tag at the cylinder code of the surroundings module. SendStrip writes an end
    // tag for each strip as well, so its entry argument has to name the same program.
    setTag(packetTag(kTagCylinderVertex + 1), PLT_DMA_END, 0, 0, pltVifCode(PLT_VIF_NOP),
           pltVifCode(PLT_VIF_MSCAL, 0, kSurroundingsCylinderEntry));
}

void envYCollide::TestCylinderCell(const CollideCylinderInput& input, const envYPolysetInfo1* polyset, int x, int y,
                                   int z, int cellIndex, CollideCylinderResult& result) {
    const envYCollideSubGrid& sub = subGrids[cellIndex];
    if (!sub.header) return;
    Point4d origin;
    model->GridToWorld(x, y, z, &origin);
    envYPolysetStripInfo1* records = model->GetFirstStrip(polyset);
    WalkSubCells(sub, origin, expandedMin, expandedMax, [&](u16 index) {
        TestCylinderStrip(input, &records[index], result);
        return true;
    });
}

void envYCollide::TestCylinderStrip(const CollideCylinderInput& input, envYPolysetStripInfo1* info,
                                    CollideCylinderResult&) {
    const envYPolysetStrip* s = model->GetStrip(info);
    if (!s || !PassesOptions(input.options, info, s)) return;
    if (!boxTouches(info, cylinderMin, cylinderMax)) return;
    if (!(s->flags & kStripCollision)) return;
    // Counted before the strip is sent, so the total covers the triangles offered to the vector
    // unit and not those it tested in full.
    trianglesTested += s->vertexCount >= 2 ? s->vertexCount - 2u : 0u;
    TestCylinderStripVu0(s);
}

void envYCollide::TestCylinderStripVu0(const envYPolysetStrip* s) {
    if (s->vertexCount < 3) return;  // no triangle (see TestStripVu0)
    waitVif0Idle();
    // The strip identifier stays 0, since the cylinder programs read only the count. A cylinder
    // result names no strip.
    std::memset(aCylinderParameterBuffer, 0, sizeof aCylinderParameterBuffer);
    aCylinderParameterBuffer[4] = s->vertexCount;
    SendStrip(s, cylinderVertexTag, kTagCylinderHeader, kCylinderEntry, nullptr, 0);
}

void envYCollide::EndCylinderCollide(CollideCylinderResult& result) {
    SendMark(kMarkCylinder);
    const PltVu* vu = pltVu(0);
    // Any overlap sets the hit flag, whatever the score. The normal is written only when a motion
    // was given, so for a query without one it stays zero.
    result.hit = vu->vf[kVfCylHit][0] != 0.0f ? 1u : 0u;
    bestScore = vu->vf[kVfCylScore][0];
    result.normal[0] = vu->vf[kVfCylNormal][0];
    result.normal[1] = vu->vf[kVfCylNormal][1];
    result.normal[2] = vu->vf[kVfCylNormal][2];
    result.normal[3] = 0.0f;
}

// ---- strip collection and colour --------------------------------------------------------

void envYCollide::CollectStripsShell(const Point4d& min, const Point4d& max, envCollectCallback callback,
                                     int context) {
    if (!subGrids || !model) return;
    // The cells are chosen with a box grown by 3 units, but a strip is handed on only if it
    // touches the box the caller gave.
    const Point4d lo(min.x - kGrow, min.y - kGrow, min.z - kGrow, 0);
    const Point4d hi(max.x + kGrow, max.y + kGrow, max.z + kGrow, 0);
    // Kept outside both walks because a callback returning false stops only the inner one. The
    // outer visit returns this value, so the remaining grid cells are skipped too.
    bool going = true;
    WalkCells(lo, hi, [&](const envYPolysetInfo1* ps, int x, int y, int z, int index) {
        const envYCollideSubGrid& sub = subGrids[index];
        if (!sub.header) return true;
        Point4d origin;
        model->GridToWorld(x, y, z, &origin);
        envYPolysetStripInfo1* records = model->GetFirstStrip(ps);
        WalkSubCells(sub, origin, lo, hi, [&](u16 i) {
            if (!boxTouches(&records[i], min, max)) return true;
            going = callback(&records[i], context);
            return going;
        });
        return going;
    });
}

namespace {
// Travels through CollectStripsShell as its context argument. It lives on the collecting
// function's stack, which works because the walk ends before that function returns.
struct CollectContext {
    envYPolysetStripInfo1** out;
    s32 capacity;
    s32 count;
    u8 lowKind;
    u8 highKind;
};
int contextArg(CollectContext* c) { return static_cast<int>(reinterpret_cast<intptr_t>(c)); }
CollectContext* contextOf(int c) { return reinterpret_cast<CollectContext*>(static_cast<intptr_t>(c)); }
bool append(CollectContext* c, envYPolysetStripInfo1* strip) {
    // A capacity of 0 takes nothing rather than writing past the array.
    if (c->count >= c->capacity) return false;
    // Returns false with the strip that fills the array, so the walk ends at once. With a capacity
    // of 2 the first strip returns true and the second false.
    c->out[c->count++] = strip;
    return c->count < c->capacity;
}
}  // namespace

bool envYCollide::CollectStripsFunction(envYPolysetStripInfo1* strip, int context) {
    // A record without strip data is passed over, but the walk goes on. The collected arrays
    // therefore hold only records that have a strip.
    if (!strip->strip) return true;
    return append(contextOf(context), strip);
}

bool envYCollide::CollectTaggedStripsFunction(envYPolysetStripInfo1* strip, int context) {
    if (!strip->strip) return true;
    CollectContext* c = contextOf(context);
    const u8 kind = reinterpret_cast<const envYPolysetStrip*>(static_cast<uintptr_t>(strip->strip))->kind;
    // Both ends of the range belong to it, so equal bounds select a single kind.
    if (kind < c->lowKind || kind > c->highKind) return true;
    return append(c, strip);
}

int envYCollide::CollectStrips(const Point4d& min, const Point4d& max, envYPolysetStripInfo1** out, int capacity) {
    CollectContext c{out, capacity, 0, 0, 0};
    CollectStripsShell(min, max, CollectStripsFunction, contextArg(&c));
    return c.count;
}

int envYCollide::CollectTaggedStrips(const Point4d& min, const Point4d& max, unsigned char lowKind,
                                     unsigned char highKind, envYPolysetStripInfo1** out, int capacity) {
    CollectContext c{out, capacity, 0, lowKind, highKind};
    CollectStripsShell(min, max, CollectTaggedStripsFunction, contextArg(&c));
    return c.count;
}

// Picks the strips of an earlier sample that touch a box, without walking the grid. It tests a
// cube made from the record's radius, which is coarser than the extents used by boxTouches. Strips
// outside the sampled region are not found.
int envYCollide::CollectSurroundingsSubset(const envSurroundings& s, const Point4d& min, const Point4d& max,
                                           envYPolysetStripInfo1** out, int capacity) {
    int count = 0;
    int entries = s.count < 0 ? 0 : s.count;
    if (entries > envSurroundings::kMaxStrips) entries = envSurroundings::kMaxStrips;
    for (int i = 0; i < entries && count < capacity; i++) {
        envYPolysetStripInfo1* r = s.entries[i].strip;
        const float* c = r->centre;
        const float rad = r->radius;
        if (max.x < c[0] - rad || max.y < c[1] - rad || max.z < c[2] - rad || c[0] + rad < min.x ||
            c[1] + rad < min.y || c[2] + rad < min.z)
            continue;
        out[count++] = r;
    }
    return count;
}

int envYCollide::GetEnvironmentColor(const Point4d* point, float radius, int maxSamples, IColorVector& colour,
                                     const envSurroundings* record) {
    if (!point) return 0;
    // The box has height but no width, so it is a vertical line through the point. Only strips
    // whose own box meets this line are asked for vertices.
    const Point4d lo(point->x, point->y - radius, point->z, 0);
    const Point4d hi(point->x, point->y + radius, point->z, 0);
    envYPolysetStripInfo1* strips[32];
    const int n = record ? CollectSurroundingsSubset(*record, lo, hi, strips, 32) : CollectStrips(lo, hi, strips, 32);
    const float r2 = radius * radius;
    u32 sum[3] = {0, 0, 0};
    int count = 0;
    bool full = false;
    for (int i = 0; i < n && !full; i++) {
        envYPolysetStrip* s = model->GetStrip(strips[i]);
        // Strips flagged special do not contribute their colours.
        if (!s || (s->flags & kStripSpecial)) continue;
        const f32* v = envYModel::GetVertices(s);
        const u8* c = envYModel::GetRgba(s);
        for (u32 j = 0; j < s->vertexCount; j++) {
            const float dx = v[3 * j] - point->x, dy = v[3 * j + 1] - point->y, dz = v[3 * j + 2] - point->z;
            // The average takes in vertices inside a sphere around the point. Comparing squares
            // avoids a root, and a vertex exactly at the radius is left out.
            if (dx * dx + dy * dy + dz * dz < r2) {
                sum[0] += c[4 * j];
                sum[1] += c[4 * j + 1];
                sum[2] += c[4 * j + 2];
                count++;
            }
            if (count >= maxSamples) {
                full = true;
                break;
            }
        }
    }
    // No vertex was near enough: the caller's colour is left as it was, and the division by zero
    // is avoided.
    if (count == 0) return 0;
    const float inv = 1.0f / static_cast<float>(count);
    u8* out[3] = {&colour.r, &colour.g, &colour.b};
    for (int a = 0; a < 3; a++) {
        // The mean is cut to a whole number and not rounded. Red values of 10, 20 and 25 add up to
        // 55, and a third of that gives 18.
        const float f = static_cast<float>(sum[a]) * inv;
        *out[a] = static_cast<u8>(f < 0.0f ? 0.0f : (f > 255.0f ? 255.0f : f));
    }
    colour.a = 128;
    return 1;
}


// ---- surroundings records ----------------------------------------------------------------

int envYCollide::SampleSurroundings(const Point4d& min, const Point4d& max, envSurroundings& record) {
    // Builds a record of the triangles near a box so that later queries can skip the grid. For
    // each strip the pool receives a run of start addresses, padded with zeros to a quadword
    // boundary because the DMA fetches whole quadwords. The record keeps pointers to the model's
    // strip records, so it is of use only while that model is loaded.
    envYPolysetStripInfo1* strips[envSurroundings::kMaxStrips];
    const int n = CollectStrips(min, max, strips, envSurroundings::kMaxStrips);
    record.count = 0;
    u32 position = 0;
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int i = 0; i < n; i++) {
        while (position % 16 && position < envSurroundings::kPoolSize) record.pool[position++] = 0;
        const int slot = record.count < envSurroundings::kMaxStrips ? record.count : envSurroundings::kMaxStrips - 1;
        esStrip& e = record.entries[slot];
        e.strip = strips[i];
        e.listOffset = position;
        envYPolysetStrip* s = model->GetStrip(strips[i]);
        const f32* v = envYModel::GetVertices(s);
        u32 listed = 0;
        for (u32 k = 0; k + 2 < s->vertexCount; k++) {
            u32 bits;
            // The break mark is bit 0 of the third vertex's x, read as raw bits. Filtering here
            // keeps joined-up triangles out of the list and saves sending them.
            std::memcpy(&bits, &v[3 * (k + 2)], 4);
            if (bits & 1) continue;
            bool touches = true;
            for (int a = 0; a < 3 && touches; a++) {
                const float t0 = v[3 * k + a], t1 = v[3 * (k + 1) + a], t2 = v[3 * (k + 2) + a];
                const float tmax = std::fmax(t0, std::fmax(t1, t2)), tmin = std::fmin(t0, std::fmin(t1, t2));
                // Boxes that merely touch are kept, as in the microprograms. A triangle left out
                // here cannot be hit by any query using this record.
                touches = !(tmax < lo[a] || hi[a] < tmin);
            }
            if (!touches) continue;
            // When the pool is full the remaining triangles are left out with a warning, and the
            // record stays usable with what it already holds.
            if (position >= envSurroundings::kPoolSize) {
                sysStatus::Warning("envYCollide::SampleSurroundings-too many polys\n");
                continue;
            }
            // Stores the address the first corner will have in vector unit memory, not its number,
            // so the microprogram can use it directly. Triangle 5 is stored as 7.
            record.pool[position++] = static_cast<u8>(kQwVertices + k);
            listed++;
        }
        e.triangleCount = static_cast<u8>(listed);
        // Without a listed triangle the count does not advance, so the next strip overwrites this
        // slot. Every counted entry therefore has at least one triangle.
        if (listed == 0) continue;
        if (record.count < envSurroundings::kMaxStrips) record.count++;
        else sysStatus::Warning("envYCollide::SampleSurroundings-too many strips\n");
    }
    while (position % 16 && position < envSurroundings::kPoolSize) record.pool[position++] = 0;
    // Keeps the sampled region with the record, so a caller can tell which queries it covers.
    record.boxMin = min;
    record.boxMax = max;
    return 1;
}

int envYCollide::Test(const CollideInput& input, CollideResult& result, const envSurroundings& record) {
    clearResult(result);
    if (!subGrids) return 0;
    trianglesTested = stripsTested = 0;
    segmentBoxes(input, expandedMin, expandedMax);
    direction = Vector4d(input.end.x - input.start.x, input.end.y - input.start.y, input.end.z - input.start.z, 0);
    // Set before the strips are sent and cleared after EndCollide, which reads the hit word as a
    // triangle address while this pointer is set. Clearing it also avoids keeping a pointer to a
    // record the caller may discard.
    surroundings = &record;
    StartCollide(input, true, true, true);
    const int entries = record.count < envSurroundings::kMaxStrips ? record.count : envSurroundings::kMaxStrips;
    // Only the listed strips are tested, so a segment leaving the sampled box can miss geometry
    // there. The option and box filters still apply, because they depend on the query and not on
    // the record.
    for (int i = 0; i < entries; i++) {
        surroundingsEntry = &record.entries[i];
        envYPolysetStripInfo1* info = surroundingsEntry->strip;
        const envYPolysetStrip* s = model->GetStrip(info);
        if (!s || !(s->flags & kStripCollision) || !PassesOptions(input.options, info, s)) continue;
        if (!boxTouches(info, inputBBoxMin, inputBBoxMax)) continue;
        stripsTested++;
        trianglesTested += surroundingsEntry->triangleCount;
        TestStripCore(*surroundingsEntry, record.pool + surroundingsEntry->listOffset);
    }
    EndCollide(result);
    surroundings = nullptr;
    surroundingsEntry = nullptr;
    return static_cast<int>(result.hit);
}

void envYCollide::TestStripCore(const esStrip& entry, const u8* run) {
    const envYPolysetStrip* s = model->GetStrip(entry.strip);
    // An empty list has to be skipped, as an unpack count of 0 would be read as 256 and swallow
    // the codes that follow.
    if (entry.triangleCount == 0 || s->vertexCount < 3) return;
    waitVif0Idle();
    aParameterBuffer[0] = aParameterBuffer[1] = aParameterBuffer[2] = 0;
    aParameterBuffer[3] = addrOf(s);
    // Here the count is the number of listed triangles, not of vertices. The strip's vertices are
    // still sent in full, since the listed addresses refer to their places in the whole strip.
    aParameterBuffer[4] = entry.triangleCount;
    aParameterBuffer[5] = aParameterBuffer[6] = aParameterBuffer[7] = 0;
    // Uses the same entry number as a plain segment query. It reaches the list version because
    // StartCollide made the surroundings module resident.
    SendStrip(s, segmentVertexTag, kTagSegmentHeader, kSegmentEntry, run, entry.triangleCount);
}

int envYCollide::TestCylinder(const CollideCylinderInput& input, CollideCylinderResult& result,
                              const envSurroundings& record, const Vector4d* m) {
    if (!BeginCylinder(input, result, m)) return 0;
    surroundings = &record;
    // BeginCylinder comes first, as this call loads the values it computed. The flag selects the
    // surroundings module, whose cylinder entry is also the one given to SendStrip below.
    StartCylinderCollide(input, true);
    const int entries = record.count < envSurroundings::kMaxStrips ? record.count : envSurroundings::kMaxStrips;
    for (int i = 0; i < entries; i++) {
        surroundingsEntry = &record.entries[i];
        envYPolysetStripInfo1* info = surroundingsEntry->strip;
        const envYPolysetStrip* s = model->GetStrip(info);
        if (!s || !PassesOptions(input.options, info, s)) continue;
        if (!boxTouches(info, cylinderMin, cylinderMax) || !(s->flags & kStripCollision)) continue;
        if (surroundingsEntry->triangleCount == 0 || s->vertexCount < 3) continue;
        trianglesTested += surroundingsEntry->triangleCount;
        waitVif0Idle();
        std::memset(aCylinderParameterBuffer, 0, sizeof aCylinderParameterBuffer);
        // The program takes this as the length of the triangle list at quadword 66. SendStrip
        // receives the same number, so the loop reads exactly the starts that were unpacked for
        // this strip.
        aCylinderParameterBuffer[4] = surroundingsEntry->triangleCount;
        SendStrip(s, cylinderVertexTag, kTagCylinderHeader, kSurroundingsCylinderEntry,
                  record.pool + surroundingsEntry->listOffset, surroundingsEntry->triangleCount);
    }
    EndCylinderCollide(result);
    surroundings = nullptr;
    surroundingsEntry = nullptr;
    return static_cast<int>(result.hit);
}
