// Collision queries against one placed model instance: the nearest hit of a
// segment (in model space) and whether an upright cylinder touches the model
// (in world space), against its triangles or its bounding box.
#include <cmath>
#include <cstring>

#include "mod/modModel.h"
#include "tSystem/sysStatus.h"

namespace {

// A query's working data.
struct modCollideData {
    // For Test these bound the segment in model space; for TestCylinder they bound the cylinder in
    // world space.
    Vector3d boxMin, boxMax;
    // Set by Test only. The direction is the whole segment, end minus start, and isn't normalised,
    // so a hit's fraction runs from 0 to 1.
    Vector3d start, direction;
    float radiusSquared, twoRadius, negTwoRadius;
    float bottom, top;
    Vector3d corners[8];
};
// Shared by all queries and refilled by each one, so two queries must not overlap, on threads or
// by nesting.
modCollideData gData;
// Holds the box triangle that was hit, because testBox builds its corners in a local array that is
// gone when it returns.
Vector3d aCollideVertices[3];
// What out.triangle points at after a hit. The next Test that hits overwrites it, so a caller that
// needs the corners longer must copy them.
Vector3d aWorldCollideVertices[3];

// Indices into the order boxCorners writes, two triangles a face. They are wound so that e1 x e2
// points out of the box: 0, 1, 2 on the minimum z face gives a normal along -z. Changing either
// order alone breaks the faces or their normals.
constexpr int kBoxTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 6}, {5, 7, 6}, {4, 7, 5},
                                      {1, 0, 7}, {1, 7, 4}, {1, 4, 2}, {2, 4, 5}, {0, 3, 7}, {3, 6, 7}};

Vector3d v3(const Point4d& p) { return Vector3d(p.x, p.y, p.z); }
// Takes the point with w = 1, so translation applies, and drops the resulting w without dividing.
// The matrix must therefore be affine, not a projection.
Vector3d transformPoint(const Vector3d& v, const Matrix& m) {
    const Point4d p = Point4d(v.x, v.y, v.z, 1.0f) * m;
    return Vector3d(p.x, p.y, p.z);
}

void boxCorners(const modModelResources* r, Vector3d out[8]) {
    const Vector3d& a = r->boundsMin;
    const Vector3d& b = r->boundsMax;
    out[0] = Vector3d(a.x, a.y, a.z);
    out[1] = Vector3d(a.x, b.y, a.z);
    out[2] = Vector3d(b.x, b.y, a.z);
    out[3] = Vector3d(b.x, a.y, a.z);
    out[4] = Vector3d(a.x, b.y, b.z);
    out[5] = Vector3d(b.x, b.y, b.z);
    out[6] = Vector3d(b.x, a.y, b.z);
    out[7] = Vector3d(a.x, a.y, b.z);
}

// Steps 2 to 5 of the segment-triangle test: the fraction t, or false.
bool segmentTriangle(const Vector3d& start, const Vector3d& d, const Vector3d& a, const Vector3d& b,
                     const Vector3d& c, float& t, Vector3d& e1, Vector3d& e2) {
    // The edges go back to the caller, which needs them for the normal.
    e1 = b - a;
    e2 = c - a;
    const Vector3d p = d.Cross(e2);
    const float det = e1.Dot(p);
    // Near zero the segment is parallel to the plane or the triangle has no area, and the
    // divisions below would blow up. Both signs pass, so triangles are hit from either side.
    if (det > -0.00001f && det < 0.00001f) return false;
    const Vector3d s = start - a;
    // u and v are the weights of b and c. Take a at the origin, b (1,0,0), c (0,1,0), start
    // (0.25,0.25,1) and d (0,0,-2): det is 2, u and v are 0.25 and t is 0.5, halfway down the
    // segment.
    const float u = s.Dot(p) / det;
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3d q = s.Cross(e1);
    const float v = d.Dot(q) / det;
    // With u already in range, u + v <= 1 keeps the point on the inner side of the edge from b to
    // c.
    if (v < 0.0f || u + v > 1.0f) return false;
    t = e2.Dot(q) / det;
    return t >= 0.0f && t <= 1.0f;
}

// Records the triangle only if it is nearer than the hit already in out, so callers can run it
// over triangles in any order. True means out has changed, and the caller then fills in triangle
// and surface.
bool testTriangle(int winding, const Vector3d& a, const Vector3d& b, const Vector3d& c, modCollideResult& out) {
    const modCollideData& d = gData;
    // Cheap rejection: a triangle wholly to one side of the segment's box can't meet the segment.
    if (std::fmax(a.x, std::fmax(b.x, c.x)) < d.boxMin.x || std::fmin(a.x, std::fmin(b.x, c.x)) > d.boxMax.x ||
        std::fmax(a.y, std::fmax(b.y, c.y)) < d.boxMin.y || std::fmin(a.y, std::fmin(b.y, c.y)) > d.boxMax.y ||
        std::fmax(a.z, std::fmax(b.z, c.z)) < d.boxMin.z || std::fmin(a.z, std::fmin(b.z, c.z)) > d.boxMax.z)
        return false;
    float t;
    Vector3d e1, e2;
    // t is only set when the first test succeeds, so the order of the two conditions matters. The
    // strict comparison keeps the earlier triangle when two are equally near.
    if (!segmentTriangle(d.start, d.direction, a, b, c, t, e1, e2) || !(t < out.fraction)) return false;
    out.hit = 1;
    const Vector3d p = d.start + d.direction * t;
    out.point = Point4d(p.x, p.y, p.z, 1.0f);
    out.fraction = t;
    const Vector3d n = e1.Cross(e2);
    // In a strip every second triangle runs the other way round; flipping its normal keeps them
    // all on the same side. The length isn't 1 yet, Test normalises it.
    out.normal = winding ? n : n * -1.0f;
    return true;
}

// Has no early exit, since a later strip may hold a nearer hit.
void testGeometry(const modModelResources* r, const modCollideInput& in, modCollideResult& out) {
    for (u32 o = 0; o < r->numObjects; o++) {
        modObjectHeader* obj = r->objects[o];
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) {
            // Restricted strips count only when the query sets bit 2; hidden strips are dropped
            // when it sets bit 1. The loop's step moves s on, so continue is enough to reach the
            // next strip.
            if ((s->flags & kModStripRestricted) && !(in.flags & 2)) continue;
            if ((s->flags & kModStripHidden) && (in.flags & 1)) continue;
            Vector3d* v = reinterpret_cast<Vector3d*>(modModelResources::GetVertices(s));
            if (!v) continue;
            int winding = 1;
            // Each vertex from the third on closes a triangle with the two before it: 5 vertices
            // make 3 triangles, with windings 1, 0, 1. Fewer than 3 make none.
            for (u32 k = 2; k < s->numVertices; k++, winding ^= 1)
                if (testTriangle(winding, v[k - 2], v[k - 1], v[k], out)) {
                    out.triangle = &v[k - 2];
                    out.surface = s->surface;
                }
        }
    }
}

// Tests the bounds as twelve triangles. Surface stays at the 0 that Test put there, since a box
// has no strip to take it from.
void testBox(const modModelResources* r, modCollideResult& out) {
    const modCollideData& d = gData;
    if (d.boxMax.x < r->boundsMin.x || d.boxMin.x > r->boundsMax.x || d.boxMax.y < r->boundsMin.y ||
        d.boxMin.y > r->boundsMax.y || d.boxMax.z < r->boundsMin.z || d.boxMin.z > r->boundsMax.z)
        return;
    Vector3d c[8];
    boxCorners(r, c);
    bool any = false;
    for (const auto& t : kBoxTriangles)
        if (testTriangle(1, c[t[0]], c[t[1]], c[t[2]], out)) {
            aCollideVertices[0] = c[t[0]];
            aCollideVertices[1] = c[t[1]];
            aCollideVertices[2] = c[t[2]];
            any = true;
        }
    if (any) out.triangle = aCollideVertices;
}

// ---- cylinder ----------------------------------------------------------------------

bool edgeCylinder(const Vector3d& start, const Vector3d& dir, const modCollideCylinderInput& in) {
    const modCollideData& d = gData;
    const Vector3d end = start + dir;
    // Both ends above the top or both below the bottom: no point between them can be level with
    // the cylinder. From here on the work is in the xz plane.
    if ((start.y > d.top && end.y > d.top) || (start.y < d.bottom && end.y < d.bottom)) return false;
    const float ax = in.position.x, az = in.position.z;
    const float sx = start.x - ax, sz = start.z - az, ex = end.x - ax, ez = end.z - az;
    // Both ends lie within the radius and the heights overlap, so no crossing with the side is
    // needed.
    if (sx * sx + sz * sz < d.radiusSquared && ex * ex + ez * ez < d.radiusSquared) return true;
    const float wx = ax - start.x, wz = az - start.z;
    float proj = wx * dir.x + wz * dir.z;
    const float dist2 = wx * wx + wz * wz;
    // Only the sign of proj is used here, so it needn't be divided by the length yet: the edge
    // starts outside the circle and heads away from it.
    if (proj < 0.0f && dist2 > d.radiusSquared) return false;
    const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    // A vertical edge has no horizontal length: the division would make NaN
    // hits. Its crossing is left to the vertex and slanted-segment tests.
    if (len == 0.0f) return false;
    proj = proj / len;
    // Pythagoras: the squared distance from the axis to the edge's line. Beyond the radius the
    // line misses, and the square root below would get a negative number.
    const float m2 = dist2 - proj * proj;
    if (m2 > d.radiusSquared) return false;
    const float h = std::sqrt(d.radiusSquared - m2);
    // Entry and exit, as horizontal distances from the start. With radius 1 on the origin, start
    // (-3,0,0) and dir (4,2,0): proj is 3, h is 1, so they are 2 and 4.
    float t0 = proj - h, t1 = proj + h;
    // Rejected only if both crossings lie off the edge. An edge lying between them has both ends
    // inside the radius and has already returned true.
    if (t0 < 0.0f || t0 > len)
        if (t1 < 0.0f || t1 > len) return false;
    t0 = std::fmin(std::fmax(t0, 0.0f), len);
    t1 = std::fmin(std::fmax(t1, 0.0f), len);
    // Heights at the two crossings. In the example above they are 1 and 2, so a cylinder with its
    // top at 0.5 is missed although the edge starts below that top.
    const float y0 = start.y + t0 * dir.y / len, y1 = start.y + t1 * dir.y / len;
    if ((y0 > d.top && y1 > d.top) || (y0 < d.bottom && y1 < d.bottom)) return false;
    return true;
}

// A yes or no version for the cylinder, which needs neither the fraction nor the edges.
bool edgeTri(const Vector3d& start, const Vector3d& dir, const Vector3d& a, const Vector3d& b, const Vector3d& c) {
    float t;
    Vector3d e1, e2;
    return segmentTriangle(start, dir, a, b, c, t, e1, e2);
}

// Goes from cheap to dear: bounding box, corners inside the cylinder, edges through its side, then
// lines through its body for a face that no edge or corner gives away. p0 to p2 must be in world
// space.
bool cylinderTriangle(const modCollideCylinderInput& in, const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
    const modCollideData& d = gData;
    const Vector3d* p[3] = {&p0, &p1, &p2};
    auto all = [&](auto beyond) { return beyond(p0) && beyond(p1) && beyond(p2); };
    if (all([&](const Vector3d& v) { return v.x < d.boxMin.x; }) || all([&](const Vector3d& v) { return v.x > d.boxMax.x; }) ||
        all([&](const Vector3d& v) { return v.y < d.boxMin.y; }) || all([&](const Vector3d& v) { return v.y > d.boxMax.y; }) ||
        all([&](const Vector3d& v) { return v.z < d.boxMin.z; }) || all([&](const Vector3d& v) { return v.z > d.boxMax.z; }))
        return false;
    for (const Vector3d* v : p) {
        const float dx = v->x - in.position.x, dz = v->z - in.position.z;
        if (v->y >= d.bottom && v->y <= d.top && dx * dx + dz * dz <= d.radiusSquared) return true;
    }
    for (int e = 0; e < 3; e++) {
        const Vector3d& a = *p[e];
        const Vector3d dir = *p[(e + 1) % 3] - a;
        // A repeated corner leaves no face to test. Its corners have already been checked above.
        if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return false;
        if (edgeCylinder(a, dir, in)) return true;
    }
    const float x = in.position.x, z = in.position.z, r = in.radius, h = d.top - d.bottom;
    // Four slanted lines, each from the bottom rim to the opposite point of the top rim, through
    // the axis at half height. With radius 1 and height 2 at the origin, the first runs from
    // (0,0,1) to (0,2,-1) and meets a wide floor at y = 1 halfway along.
    const Vector3d starts[4] = {{x, d.bottom, z + r}, {x, d.bottom, z - r}, {x + r, d.bottom, z}, {x - r, d.bottom, z}};
    const Vector3d dirs[4] = {{0, h, -2 * r}, {0, h, 2 * r}, {-2 * r, h, 0}, {2 * r, h, 0}};
    for (int k = 0; k < 4; k++)
        if (edgeTri(starts[k], dirs[k], p0, p1, p2)) return true;
    return false;
}

// Stops at the first touch, as no nearest hit is wanted. The input has no flags to read here, so
// restricted strips are always skipped and hidden ones always tested.
bool testCylinderGeometry(const modModelResources* r, const Matrix& world, const modCollideCylinderInput& in) {
    for (u32 o = 0; o < r->numObjects; o++) {
        modObjectHeader* obj = r->objects[o];
        modStripHeader* s = modModelResources::FirstStrip(obj);
        for (u32 i = 0; i < obj->numStrips; i++, s = modModelResources::NextStrip(s)) {
            if (s->flags & kModStripRestricted) continue;
            const Vector3d* v = reinterpret_cast<const Vector3d*>(modModelResources::GetVertices(s));
            if (!v || s->numVertices < 3) continue;
            Vector3d w[kModMaxVertices];
            // The cap keeps the copy within w; vertices of a strip beyond it are not tested.
            const u32 n = s->numVertices < u32{kModMaxVertices} ? u32{s->numVertices} : u32{kModMaxVertices};
            // Vertices go to world space, not the cylinder to model space, where rotation or
            // uneven scale could tilt or flatten it.
            for (u32 k = 0; k < n; k++) w[k] = transformPoint(v[k], world);
            for (u32 k = 2; k < n; k++)
                if (cylinderTriangle(in, w[k - 2], w[k - 1], w[k])) return true;
        }
    }
    return false;
}

bool testCylinderBox(const modModelResources* r, const Matrix& world, const modCollideCylinderInput& in) {
    Vector3d c[8];
    boxCorners(r, c);
    // All eight corners are moved, because a rotated box no longer lines up with the world axes
    // and two corners wouldn't describe it.
    for (Vector3d& v : c) v = transformPoint(v, world);
    for (const auto& t : kBoxTriangles)
        if (cylinderTriangle(in, c[t[0]], c[t[1]], c[t[2]])) return true;
    return false;
}

}  // namespace

u32 modModel::Test(const Matrix& world, const modCollideInput& in, modCollideResult& out) {
    out.hit = 0;
    // Above any fraction a triangle can give, so the first hit is always taken. It stays at 100 on
    // a miss; callers should look at hit.
    out.fraction = 100.0f;
    out.triangle = nullptr;
    out.surface = 0;
    if (modelFlags & kModObjectMatrices)
        sysStatus::Error("modModel::Test-unsupported if model has individual object matrices.\n");
    const modModelResources* r = GetResources();
    if (!r || !(modelFlags & kModCollide) || !r->objects) return 0;
    // The full inverse: a scaled instance must be hit where it is drawn.
    const Matrix inverse = Inverse(world);
    // An affine map keeps proportions along a line, so the fraction found in model space also
    // holds for the caller's segment.
    const Vector3d s = v3(in.start * inverse), e = v3(in.end * inverse);
    gData.start = s;
    gData.direction = e - s;
    // Sorted by axis, because the segment may run in any direction.
    gData.boxMin = Vector3d(std::fmin(s.x, e.x), std::fmin(s.y, e.y), std::fmin(s.z, e.z));
    gData.boxMax = Vector3d(std::fmax(s.x, e.x), std::fmax(s.y, e.y), std::fmax(s.z, e.z));
    if (modelFlags & kModCollideBox) testBox(r, out);
    else testGeometry(r, in, out);
    if (out.hit) {
        out.point = out.point * world;
        out.point.w = 1.0f;
        // w = 0 keeps the translation out of a direction.
        const Point4d n = Point4d(out.normal.x, out.normal.y, out.normal.z, 0.0f) * world;
        out.normal = Vector3d(n.x, n.y, n.z).Normalized();
        if (out.triangle) {
            // Copied rather than changed in place: out.triangle may point into the model's own
            // vertices.
            for (int k = 0; k < 3; k++) aWorldCollideVertices[k] = transformPoint(out.triangle[k], world);
            out.triangle = aWorldCollideVertices;
        }
    }
    return out.hit;
}

u32 modModel::TestCylinder(const Matrix& world, const modCollideCylinderInput& in, modCollideCylinderResult& out) {
    out.hit = 0;
    if (modelFlags & kModObjectMatrices)
        sysStatus::Error("modModel::Test-unsupported if model has individual object matrices.\n");
    const modModelResources* r = GetResources();
    if (!r || !(modelFlags & kModCollide) || !r->objects) return 0;
    modCollideData& d = gData;
    // in.position is the centre of the cylinder's base, and the height goes up from there.
    d.bottom = in.position.y;
    d.top = in.position.y + in.height;
    d.boxMin = Vector3d(in.position.x - in.radius, d.bottom, in.position.z - in.radius);
    d.boxMax = Vector3d(in.position.x + in.radius, d.top, in.position.z + in.radius);
    d.radiusSquared = in.radius * in.radius;
    d.twoRadius = 2.0f * in.radius;
    d.negTwoRadius = -2.0f * in.radius;
    const bool hit = (modelFlags & kModCollideBox) ? testCylinderBox(r, world, in) : testCylinderGeometry(r, world, in);
    out.hit = hit ? 1 : 0;
    return out.hit;
}
