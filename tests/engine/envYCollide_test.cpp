// The level collider: segment queries through the grid and sub-grids on
// vector unit 0, cylinder queries, strip collection and environment colour.
#include <gtest/gtest.h>

#include <cmath>

#include "env_level_fixture.h"
#include "plt/vu.h"

namespace VORUNDEL_TEST_FILE {

using namespace leveltest;
using fixtures::EnyFile;
using fixtures::EnyStrip;
using fixtures::kEnyCollision;
using fixtures::kEnySpecial;

namespace {

// Both ends are points with w = 1. The distance a query reports is a fraction of the way from
// start to end, so the order and length of the two points decide the numbers expected below.
CollideInput seg(float x0, float y0, float z0, float x1, float y1, float z1, u32 options = 0) {
    CollideInput in;
    in.start = Point4d(x0, y0, z0, 1);
    in.end = Point4d(x1, y1, z1, 1);
    in.options = options;
    return in;
}

// One triangle: p0 (0,0,0), p1 (0,0,4), p2 (4,0,0); a point (x, 0, z) has u = z / 4, v = x / 4.
EnyStrip triangle(u8 tag = 0, u8 flags = kEnyCollision) {
    return strip({vtx(0, 0, 0), vtx(0, 0, 4), vtx(4, 0, 0)}, tag, flags);
}

// A floor at y = 0 from 0 to 4 whose triangles both face up under the parity rule.
EnyStrip floorUp(float y = 0) { return strip({vtx(0, y, 0), vtx(0, y, 4), vtx(4, y, 0), vtx(4, y, 4)}); }

// Holds copies taken inside the run, because the level and the collider are gone by the time a
// test looks at its hits. The strip is kept as an index instead of a pointer for the same reason.
struct Hit {
    u32 hit;
    // The fraction t along the segment, not a length: from y = 2 to y = -2 a floor at y = 0 gives
    // 2 / 4 = 0.5. A miss reports 100, which lies outside the range of a real hit.
    float distance;
    float point[3];
    float normal[3];
    // Counted from the start of the strip, so triangle i uses vertices i, i + 1 and i + 2.
    int triangle;
    int stripIndex;  // which strip of the file, -1 for none
    u8 tag, surface, flags;
    u32 strips;      // strips tested
};

// Runs the queries on a loaded level and reports them.
// Queries with the collider filtering by tags 21 and 27 (the options'
// exclusion is what these tests look at).
std::vector<Hit> query(const fixtures::EnyLayout& layout, const std::vector<CollideInput>& inputs) {
    std::vector<Hit> out;
    // The level lives inside the lambda, so it is loaded and destroyed within the run. A result of
    // 0 means the run ended normally; the load checks further down expect a nonzero result when
    // loading stops.
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  l.collide->filterTags[0] = 21;
                  l.collide->filterTags[1] = 27;
                  for (const CollideInput& in : inputs) {
                      CollideResult r;
                      // Filling the result with 0xCD first means that the zeros and the 100
                      // expected on a miss must have been written by Test itself and cannot be
                      // left over from the stack.
                      std::memset(&r, 0xCD, sizeof r);
                      const int rc = l.collide->Test(in, r);
                      EXPECT_EQ(static_cast<u32>(rc), r.hit);
                      Hit h{r.hit, r.distance, {r.point[0], r.point[1], r.point[2]},
                            {r.normal[0], r.normal[1], r.normal[2]}, r.triangle, -1, r.tag, r.surface,
                            r.stripFlags, l.collide->stripsTested};
                      // Turns the strip pointer back into a record index by comparing it with the
                      // strip of each record in the model. The index runs over the whole model,
                      // not over one cell's polyset. A miss keeps -1, since r.strip is compared
                      // only when r.hit is set.
                      for (int i = 0; i < l.model->numStripRecords; i++)
                          if (r.hit && l.model->GetStrip(&l.model->stripRecords[i]) == r.strip) h.stripIndex = i;
                      out.push_back(h);
                  }
              }),
              0);
    return out;
}

// The strips go into one cell, and listed gives the strip indices its collision data names. The
// order of listed is the order of testing, which decides between hits at an equal distance.
fixtures::EnyLayout level(std::vector<EnyStrip> strips, std::vector<u16> listed) {
    return fixtures::writeEnyWithCollision(oneCell(std::move(strips)), listing(std::move(listed)));
}

}  // namespace

// The limits are half open. With u = z / 4 and v = x / 4, the values u = 0 and v = 0 count as
// inside, while u = 1 and u + v = 1 do not: the point (2, 0, 2) gives 0.5 + 0.5 = 1 and misses.
// Along the segment t = 0 hits and t = 1 misses, so a segment from y = 4 that ends exactly on the
// plane finds nothing. The side it comes from makes no difference.
TEST(EnvYCollide, TriangleBoundsOfTheVectorUnitRule) {
    const auto layout = level({triangle()}, {0});
    struct Case {
        const char* what;
        CollideInput in;
        u32 hit;
        float t;
    } cases[] = {
        {"through the middle", seg(1, 2, 1, 1, -2, 1), 1, 0.5f},
        {"ending on the triangle (t = 1)", seg(1, 4, 1, 1, 0, 1), 0, 100.0f},
        {"starting on the triangle (t = 0)", seg(1, 0, 1, 1, -4, 1), 1, 0.0f},
        {"on the edge u + v = 1", seg(2, 2, 2, 2, -2, 2), 0, 100.0f},
        {"at u = 1", seg(0, 2, 4, 0, -2, 4), 0, 100.0f},
        {"at u = 0", seg(2, 2, 0, 2, -2, 0), 1, 0.5f},
        {"at v = 0", seg(0, 2, 2, 0, -2, 2), 1, 0.5f},
        {"from below (back face)", seg(1, -2, 1, 1, 2, 1), 1, 0.5f},
        {"parallel in the plane", seg(-1, 0, 1, 3, 0, 1), 0, 100.0f},
        {"beside it", seg(5, 2, 5, 5, -2, 5), 0, 100.0f},
    };
    std::vector<CollideInput> inputs;
    for (const Case& c : cases) inputs.push_back(c.in);
    const std::vector<Hit> got = query(layout, inputs);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].hit, cases[i].hit) << cases[i].what;
        EXPECT_FLOAT_EQ(got[i].distance, cases[i].t) << cases[i].what;
        // A miss must also clear the hit point, so a caller that reads it without looking at the
        // hit flag gets the origin.
        if (!cases[i].hit) {
            EXPECT_EQ(got[i].point[0], 0.0f) << cases[i].what;
            EXPECT_EQ(got[i].point[1], 0.0f) << cases[i].what;
            EXPECT_EQ(got[i].point[2], 0.0f) << cases[i].what;
        }
    }
    // The hit point and the reported strip data.
    EXPECT_FLOAT_EQ(got[0].point[0], 1.0f);
    EXPECT_FLOAT_EQ(got[0].point[1], 0.0f);
    EXPECT_FLOAT_EQ(got[0].point[2], 1.0f);
    EXPECT_EQ(got[0].stripIndex, 0);
    EXPECT_EQ(got[0].surface, 9);
    EXPECT_EQ(got[0].flags, kEnyCollision);
}

TEST(EnvYCollide, NormalsFollowVertexOrderAndParity) {
    // The first strip winds the other way round, so its normal is (0, -1, 0);
    // both triangles of the up-facing floor report (0, 1, 0) though their
    // windings alternate; the hit side never matters.
    const auto layout = level({strip({vtx(0, 0, 0), vtx(4, 0, 0), vtx(0, 0, 4)}), floorUp(-5)}, {0, 1});
    // The first two queries cross strip 0 from above and from below. The others cross the floor at
    // y = -5: triangle 0 at (1, 1), then triangle 1 at (3, 3) from both sides. Each segment
    // reaches just one unit to either side of its plane, so it cannot meet the other strip.
    const std::vector<Hit> got =
        query(layout, {seg(1, 1, 1, 1, -1, 1), seg(1, -1, 1, 1, 1, 1), seg(1, -4, 1, 1, -6, 1),
                       seg(3, -4, 3, 3, -6, 3), seg(3, -6, 3, 3, -4, 3)});
    // For triangle 1 of the floor the edges from its first vertex are (4, 0, -4) and (4, 0, 0),
    // whose cross product is (0, -16, 0). It points down, so the sign has to be turned for the odd
    // triangle to give the (0, 1, 0) expected here.
    const float expect[][3] = {{0, -1, 0}, {0, -1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    const int triangles[] = {0, 0, 0, 1, 1};
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].hit, 1u) << i;
        EXPECT_EQ(got[i].triangle, triangles[i]) << i;
        for (int a = 0; a < 3; a++) EXPECT_FLOAT_EQ(got[i].normal[a], expect[i][a]) << i << " axis " << a;
    }
}

TEST(EnvYCollide, NearestHitFirstAndTheFirstOfEqualHitsWins) {
    // Two floors at y = 0 and y = -1, then the same floor twice (strips 2 and 3),
    // listed 3 before 2: the one tested first keeps an equal t.
    const auto layout = level({floorUp(0), floorUp(-1), floorUp(-3), floorUp(-3)}, {1, 0, 3, 2});
    // The first segment runs from y = 5 to y = -2 and meets strip 0 at t = 5 / 7 and strip 1 at t
    // = 6 / 7. Strip 1 is listed first, so a search that stopped at its first hit would report the
    // wrong floor. The second segment meets strips 3 and 2 both at t = 0.5, and a later hit must
    // be strictly nearer to replace the earlier one.
    const std::vector<Hit> got = query(layout, {seg(1, 5, 1, 1, -2, 1), seg(1, -2, 1, 1, -4, 1)});
    EXPECT_EQ(got[0].stripIndex, 0);
    EXPECT_FLOAT_EQ(got[0].point[1], 0.0f);
    EXPECT_EQ(got[1].stripIndex, 3);
}

TEST(EnvYCollide, OptionsFilterTagsAndFlags) {
    // Strips: 0 tag 21, 1 tag 27 (both one unit lower), 2 special, 3 without the
    // collision flag, 4 with record bits 0x40, 5 with 0x80; each floor lower than the last.
    std::vector<EnyStrip> s = {floorUp(0), floorUp(-1), floorUp(-2), floorUp(-3), floorUp(-4), floorUp(-5)};
    s[0].collisionTag = 21;
    s[1].collisionTag = 27;
    s[2].flags = kEnyCollision | kEnySpecial;
    s[3].flags = 0;
    s[4].bits = 0x40;
    s[5].bits = 0x80;
    const auto layout = level(s, {0, 1, 2, 3, 4, 5});
    // The segment passes all six floors from above, so the strip reported is the highest one the
    // options leave in. Bit 0x02 drops the tag in filterTags[0] (21) and 0x04 the one in
    // filterTags[1] (27). Adding 0x01 drops the special strip and lands on 4, as strip 3 has no
    // collision flag. Adding 0x20 drops the strip with record bits 0x40, and 0x40 the one with
    // 0x80, after which nothing is left.
    struct Case {
        u32 options;
        int strip;
    } cases[] = {
        {0, 0}, {0x02, 1}, {0x04, 0}, {0x06, 2}, {0x07, 4}, {0x27, 5}, {0x67, -1},
    };
    std::vector<CollideInput> in;
    for (const Case& c : cases) in.push_back(seg(1, 5, 1, 1, -8, 1, c.options));
    const std::vector<Hit> got = query(layout, in);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].stripIndex, cases[i].strip) << "options 0x" << std::hex << cases[i].options;
        // The tag is compared only for strips 0 and 1, the two that were given one in this test.
        if (cases[i].strip == 0) {
            EXPECT_EQ(got[i].tag, 21);
        }
        if (cases[i].strip == 1) {
            EXPECT_EQ(got[i].tag, 27);
        }
    }
}

TEST(EnvYCollide, AStripBreakHidesTheTriangleEndingThere) {
    EnyStrip s = floorUp(0);
    // The mark sits on the vertex that closes a triangle: vertex 3 closes triangle 1, made of
    // vertices 1 to 3. Triangle 0 uses vertices 0 to 2 and stays solid, which the first query
    // confirms.
    s.vertices[3].stripBreak = true;  // ends triangle 1
    const auto layout = level({s}, {0});
    const std::vector<Hit> got = query(layout, {seg(1, 1, 1, 1, -1, 1), seg(3, 1, 3, 3, -1, 3)});
    EXPECT_EQ(got[0].hit, 1u);
    EXPECT_EQ(got[0].triangle, 0);
    EXPECT_EQ(got[1].hit, 0u);
}

TEST(EnvYCollide, SegmentsOutsideTheGridAreClampedToTheBorderCells) {
    // Two cells along x from 0 to 40; the strip of cell 1 runs on to x = 100.
    EnyFile f;
    f.grid.origin[0] = 0;
    f.grid.origin[1] = f.grid.origin[2] = -50;
    f.grid.count[0] = 2;
    f.grid.size[0] = 20;
    f.polysets.push_back({{floorUp(0)}});
    f.polysets.push_back({{strip({vtx(20, 0, 0), vtx(20, 0, 4), vtx(100, 0, 0), vtx(100, 0, 4)})}});
    fixtures::EnyCollision c;
    fixtures::EnySubGrid g;
    g.size[0] = 20;
    g.subCells = {{0}};
    // Both cells can share one sub-grid because the strip numbers in it count within the cell's
    // own polyset. The 0 listed for the second cell therefore means the long strip, which is
    // record 1 of the model.
    c.cells = {g, g};
    const auto layout = fixtures::writeEnyWithCollision(f, c);
    const std::vector<Hit> got =
        query(layout, {seg(80, 1, 1, 80, -1, 1), seg(1, 1, 1, 1, -1, 1), seg(-30, 1, 1, -30, -1, 1)});
    // At x = 80 the cell index would be 80 / 20 = 4 and is held to 1, whose strip reaches that
    // far. The point lies on the diagonal shared by the two triangles (u + v = 0.25 + 0.75), so
    // the strip is checked and not the triangle.
    EXPECT_EQ(got[0].hit, 1u);
    EXPECT_EQ(got[0].stripIndex, 1);
    EXPECT_EQ(got[1].stripIndex, 0);
    // At x = -30 the segment is held to cell 0, but the floor there covers x = 0 to 4. Clamping
    // picks the cell to search and does not move the segment.
    EXPECT_EQ(got[2].hit, 0u);
}

TEST(EnvYCollide, AStripIsTestedOncePerCell) {
    // Sub-grid 2 x 1 x 1 listing strip 0 in both sub-cells: one test.
    fixtures::EnyCollision c;
    fixtures::EnySubGrid g;
    g.count[0] = 2;
    g.size[0] = 50;
    g.subCells = {{0, 1}, {0}};
    c.cells = {g};
    const auto layout = fixtures::writeEnyWithCollision(oneCell({floorUp(0), floorUp(-1)}), c);
    const std::vector<Hit> got = query(layout, {seg(1, 1, 1, 1, -2, 1)});
    // The lists hold three entries for two strips, so a walk over both sub-cells that kept no note
    // of the strips already tested would count 3.
    EXPECT_EQ(got[0].strips, 2u);
    EXPECT_EQ(got[0].stripIndex, 0);
}

TEST(EnvYCollide, RunsOnVectorUnitZeroWithTheMarkProtocol) {
    const auto layout = level({triangle()}, {0});
    // These are copied out of the run because the level ends with the lambda. hitStrip is compared
    // as an address afterwards and must not be dereferenced there.
    u32 mark = 0, resident = 0, hitWord[2] = {0, 0};
    envYPolysetStrip* hitStrip = nullptr;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  CollideResult r;
                  // The state of the unit is read straight after this call, because a later query
                  // would overwrite it.
                  l.collide->Test(seg(1, 1, 1, 1, -1, 1), r);
                  PltDevVifCnd cnd;
                  pltDevVif0GetCnd(&cnd);
                  mark = cnd.mark;
                  resident = static_cast<u32>(vuManager::manager.resident[0]);
                  hitWord[0] = pltVuWords(pltVu(0), 255)[0];
                  hitWord[1] = pltVuWords(pltVu(0), 255)[1];
                  hitStrip = r.strip;
                  EXPECT_EQ(r.hit, 1u);
                  EXPECT_EQ(l.collide->segmentHeaderTag, nullptr);
              }),
              0);
    // The mark tells the kinds of query apart: a segment query leaves 0x1234 and a cylinder query
    // 0x1235.
    EXPECT_EQ(mark, 0x1234u);
    EXPECT_EQ(resident, 0x1236u);
    // Quadword 255 of the unit's data memory carries the hit back. Its first word is the strip's
    // address cut to 32 bits, so the pointer has to be narrowed the same way before the two are
    // compared.
    EXPECT_EQ(hitWord[0], static_cast<u32>(reinterpret_cast<uintptr_t>(hitStrip)));
    EXPECT_EQ(hitWord[1], 0u) << "remaining-triangle counter of triangle 0 of 3 vertices";
}

TEST(EnvYCollide, NoCollisionDataMeansNoHit) {
    EnyFile f = oneCell({triangle()});
    // Written without collision data, the file must still load, since query expects a normal run.
    // Test then has to report an ordinary miss with distance 100.
    const auto layout = fixtures::writeEny(f);
    const std::vector<Hit> got = query(layout, {seg(1, 1, 1, 1, -1, 1)});
    EXPECT_EQ(got[0].hit, 0u);
    EXPECT_EQ(got[0].distance, 100.0f);
}

// ---- load checks --------------------------------------------------------------------

TEST(EnvYCollide, BadCollisionDataStopsAtLoad) {
    // make is a function so that each file is built when its turn comes in the loop, and message
    // is the part of the terminal output that identifies the check which stopped the load.
    // Comparing it matters because a nonzero run alone would also be satisfied by a failure for
    // some other reason.
    struct Case {
        const char* what;
        std::function<fixtures::EnyLayout()> make;
        const char* message;
    } cases[] = {
        {"strip index past the polyset", [] { return level({triangle()}, {1}); }, "lists strip 1 of a polyset of 1"},
        {"offset outside the file",
         [] {
             EnyFile f = oneCell({triangle()});
             fixtures::EnyCollision c = listing({0});
             // The collision block is built by hand here to carry the bad offset, and the file
             // then goes through the plain writer, which takes the block as given.
             f.collision0 = fixtures::enyCol0(c, 1, 0x7FFFFF00);
             return fixtures::writeEny(f);
         },
         "lies outside the file"},
        {"a sub-grid count of 0",
         [] {
             fixtures::EnyCollision c = listing({0});
             c.cells[0].count[1] = 0;
             return fixtures::writeEnyWithCollision(oneCell({triangle()}), c);
         },
         "a sub-grid count is 0"},
        {"collision version 1",
         [] {
             EnyFile f = oneCell({triangle()});
             // This block is all that separates the file from the one in
             // NoCollisionDataMeansNoHit, which loads, so its presence is what the loader objects
             // to.
             f.collision1 = {0xFF, 0xFF, 0xFF, 0xFF};
             return fixtures::writeEny(f);
         },
         "COLY_KDTREE is undefined but data version is 1 (expecting 0)"},
    };
    for (const Case& c : cases) {
        const fixtures::EnyLayout layout = c.make();
        // The capture has to exist before the run starts, or the loader's message would be missed.
        // A new one for each case keeps an earlier message from satisfying a later check.
        systest::TerminalCapture terminal;
        EXPECT_NE(engtest::run([&] {
                      Level l;
                      load(l, layout);
                  }),
                  0)
            << c.what;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << c.what << ": " << terminal.text();
    }
}

// ---- cylinders ------------------------------------------------------------------------

namespace {

// score is not part of the query result. It is copied from the collider's bestScore right after
// each query, before the next one can change it.
struct CylinderOut {
    u32 hit;
    float normal[4];
    float score;
};

// motion may be null, in which case a hit is still reported but the normal stays zero. Just
// filterTags[0] is set here, so option bit 0x02 is the one the cylinder tests can use for
// excluding a tag.
std::vector<CylinderOut> cylinders(const fixtures::EnyLayout& layout, const std::vector<CollideCylinderInput>& in,
                                   const Vector4d* motion) {
    std::vector<CylinderOut> out;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  l.collide->filterTags[0] = 21;  // the tag the options exclude
                  for (const CollideCylinderInput& c : in) {
                      CollideCylinderResult r;
                      std::memset(&r, 0xCD, sizeof r);
                      EXPECT_EQ(static_cast<u32>(l.collide->TestCylinder(c, r, motion)), r.hit);
                      out.push_back({r.hit, {r.normal[0], r.normal[1], r.normal[2], r.normal[3]},
                                     l.collide->bestScore});
                  }
                  PltDevVifCnd cnd;
                  pltDevVif0GetCnd(&cnd);
                  EXPECT_EQ(cnd.mark, 0x1235u);
              }),
              0);
    return out;
}

// Axis at x = z = 0, bottom 0, radius 1, height 2.
CollideCylinderInput body(float y = 0, u32 options = 0) {
    CollideCylinderInput c;
    c.position = Point4d(0, y, 0, 1);
    c.radius = 1;
    c.height = 2;
    c.options = options;
    return c;
}

}  // namespace

// The bottom counts as inside and the top does not, so y = 0 hits and y = 2 misses. The radius is
// exclusive too: x = 1 misses, x = 0.99 hits. Edges are tested besides vertices: the one at z =
// 0.5 passes 0.5 from the axis, and the vertical edge at x = 0.5 hits although its ends, y = -1
// and y = 3, are above and below the body. The vertical edge at (0.9, 0.9) is about 1.27 from the
// axis and misses.
TEST(EnvYCollideCylinder, VertexEdgeAndDiagonalRules) {
    struct Case {
        const char* what;
        EnyStrip s;
        u32 hit;
    } cases[] = {
        // Above the cylinder but for one vertex, in the plane x = 0.
        {"vertex exactly at the top", strip({vtx(0, 2, 0), vtx(0, 5, 3), vtx(0, 5, -3)}), 0},
        {"vertex exactly at the bottom", strip({vtx(0, 0, 0), vtx(0, -3, 3), vtx(0, -3, -3)}), 1},
        // In the plane y = 1 beyond x = 1 but for one vertex.
        {"vertex exactly on the radius", strip({vtx(1, 1, 0), vtx(4, 1, 3), vtx(4, 1, -3)}), 0},
        {"vertex just inside the radius", strip({vtx(0.99f, 1, 0), vtx(4, 1, 3), vtx(4, 1, -3)}), 1},
        // The edge p1-p2 crosses the cylinder; the vertices are all outside.
        {"edge through the cylinder", strip({vtx(0, 1, 5), vtx(-5, 1, 0.5f), vtx(5, 1, 0.5f)}), 1},
        // A big floor at y = 1: nothing near but the diagonals.
        {"diagonal floor", strip({vtx(-50, 1, -50), vtx(-50, 1, 50), vtx(50, 1, -50)}), 1},
        {"floor below the bottom", strip({vtx(-50, -0.5f, -50), vtx(-50, -0.5f, 50), vtx(50, -0.5f, -50)}), 0},
        // Two equal vertices: only the vertex test counts.
        {"two equal vertices, edge through", strip({vtx(-5, 1, 0), vtx(-5, 1, 0), vtx(5, 1, 0)}), 0},
        {"two equal vertices, one inside", strip({vtx(-5, 1, 0), vtx(-5, 1, 0), vtx(0.5f, 1, 0)}), 1},
        // A vertical edge at (0.9, 0.9), inside the cylinder's box but outside
        // its circle, the rest of the wall running away from it: no hit (a
        // zero horizontal length is rejected, not divided by).
        {"vertical edge beside it", strip({vtx(0.9f, -1, 0.9f), vtx(0.9f, 3, 0.9f), vtx(5, -1, 5)}), 0},
        // A vertical edge through the cylinder is inside: both ends inside the circle.
        {"vertical edge inside", strip({vtx(0.5f, -1, 0), vtx(0.5f, 3, 0), vtx(8, -1, 0)}), 1},
    };
    for (const Case& c : cases) {
        const auto layout = level({c.s}, {0});
        const std::vector<CylinderOut> got = cylinders(layout, {body()}, nullptr);
        EXPECT_EQ(got[0].hit, c.hit) << c.what;
        // The normal is compared on hits as well as misses. The result was filled with 0xCD
        // beforehand, so TestCylinder has to write the zeros itself.
        for (int a = 0; a < 4; a++) EXPECT_EQ(got[0].normal[a], 0.0f) << c.what << ": no motion, no normal";
    }
}

TEST(EnvYCollideCylinder, MotionPicksTheTriangleFacingItMost) {
    // A wall facing +x through the cylinder and a floor facing up at y = 1.
    EnyStrip wall = strip({vtx(0.5f, -5, -5), vtx(0.5f, 5, -5), vtx(0.5f, -5, 5)});
    // The cylinder touches both strips, so a plain hit would not show which one was chosen; the
    // normal does. The wall's edges (0, 10, 0) and (0, 0, 10) give a normal along +x, and the
    // floor's points up.
    const auto layout = level({wall, floorUp(1)}, {0, 1});
    const Vector4d down(0, -1, 0, 0);
    const Vector4d west(-1, 0, 0, 0);
    const std::vector<CylinderOut> d = cylinders(layout, {body(0)}, &down);
    ASSERT_EQ(d[0].hit, 1u);
    EXPECT_FLOAT_EQ(d[0].normal[1], 1.0f);
    // The floor normal (0, 1, 0) is exactly opposed to the motion (0, -1, 0), with a dot product
    // of -1, and that case has the score 0. The wall is at right angles to this motion and loses.
    EXPECT_EQ(d[0].score, 0.0f) << "moving down onto a floor scores 0";
    EXPECT_EQ(d[0].normal[3], 0.0f);
    const std::vector<CylinderOut> w = cylinders(layout, {body(0)}, &west);
    // The absolute value accepts either sign. It is still enough to tell the strips apart, because
    // the floor's normal has an x of 0.
    EXPECT_FLOAT_EQ(std::fabs(w[0].normal[0]), 1.0f);
    // Options exclude strips as for segments.
    EnyStrip tagged = floorUp(1);
    tagged.collisionTag = 21;
    // The same body is tried with and without the option, so the second hit proves that the first
    // miss comes from the tag and not from the geometry.
    const std::vector<CylinderOut> t = cylinders(level({tagged}, {0}), {body(0, 0x02), body(0)}, &down);
    EXPECT_EQ(t[0].hit, 0u);
    EXPECT_EQ(t[1].hit, 1u);
}

// ---- strip collection and colour ---------------------------------------------------------

TEST(EnvYCollideStrips, CollectionByBoxAndKind) {
    EnyStrip a = floorUp(0), b = floorUp(10), c = floorUp(20);
    a.kind = 0;
    b.kind = 7;
    c.kind = 9;
    const auto layout = level({a, b, c}, {0, 1, 2});
    std::vector<int> counts;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  envYPolysetStripInfo1* out[8];
                  auto box = [](float y0, float y1) {
                      return std::pair<Point4d, Point4d>(Point4d(0, y0, 0, 0), Point4d(4, y1, 4, 0));
                  };
                  auto [lo, hi] = box(-1, 25);
                  counts.push_back(l.collide->CollectStrips(lo, hi, out, 8));
                  counts.push_back(l.collide->CollectStrips(lo, hi, out, 1));  // the walk ends when full
                  // The upper limit is inclusive: kinds 7 and 9 fall in 4 to 9 and kind 0 does
                  // not, giving 2. With the limits swapped, as in the next call, no kind fits and
                  // the count is 0.
                  counts.push_back(l.collide->CollectTaggedStrips(lo, hi, 4, 9, out, 8));
                  counts.push_back(l.collide->CollectTaggedStrips(lo, hi, 9, 4, out, 8));
                  auto [flo, fhi] = box(10, 10);  // touches strip 1's box on a face (its extent is 0)
                  counts.push_back(l.collide->CollectStrips(flo, fhi, out, 8));
                  counts.push_back(out[0] == &l.model->stripRecords[1]);
                  // This changes the loaded model, so it has to come after the queries that expect
                  // all three strips.
                  l.model->stripRecords[0].strip = 0;  // a record without a strip
                  counts.push_back(l.collide->CollectStrips(lo, hi, out, 8));
              }),
              0);
    // In order: all three floors, the array limit of 1, kinds 4 to 9, the swapped range, the flat
    // box at y = 10, the comparison that it found record 1 (true counts as 1), and the two strips
    // left once record 0 has none.
    EXPECT_EQ(counts, (std::vector<int>{3, 1, 2, 0, 1, 1, 2}));
}

TEST(EnvYCollideStrips, EnvironmentColour) {
    // A floor at y = 0 with four coloured vertices; a second floor beside the
    // probe whose box the vertical line misses.
    EnyStrip f = strip({vtx(0, 0, 0, 10, 20, 30), vtx(0, 0, 2, 30, 40, 50), vtx(2, 0, 0, 200, 0, 0),
                        vtx(2, 0, 2, 0, 0, 200)});
    EnyStrip beside = strip({vtx(2.5f, 0, 0, 255, 255, 255), vtx(2.5f, 0, 2, 255, 255, 255),
                             vtx(4, 0, 0, 255, 255, 255)});
    const auto layout = level({f, beside}, {0, 1});
    // Samples must lie strictly within the radius, and the result is their plain average. For all
    // four, red is (10 + 30 + 200 + 0) / 4 = 60, green 60 / 4 = 15 and blue 280 / 4 = 70. The
    // nearest white vertex of the second floor is about 1.8 from that probe, inside the radius of
    // 3, so it would raise the average if its strip were not left out by the box.
    struct Case {
        const char* what;
        Point4d p;
        float radius;
        int maxSamples;
        int rc;
        IColorVector colour;
    } cases[] = {
        {"first vertex only", Point4d(0.5f, 0, 0.5f, 1), 1.0f, 1, 1, {10, 20, 30, 128}},
        {"average of two", Point4d(0, 0, 1, 1), 1.5f, 8, 1, {20, 30, 40, 128}},
        {"vertex exactly at the radius is not sampled", Point4d(0, 0, 1, 1), 1.0f, 8, 0, {1, 2, 3, 4}},
        {"all four", Point4d(1, 0, 1, 1), 3.0f, 8, 1, {60, 15, 70, 128}},
        {"nothing near", Point4d(1, 20, 1, 1), 3.0f, 8, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        int rc = -1;
        // The odd starting values show whether the colour was written. When no vertex is sampled
        // the call returns 0 and must leave them as they are.
        IColorVector colour{1, 2, 3, 4};
        EXPECT_EQ(engtest::run([&] {
                      Level l;
                      load(l, layout);
                      rc = l.collide->GetEnvironmentColor(&c.p, c.radius, c.maxSamples, colour, nullptr);
                      // This call gets the same colour variable as the one before it, so a null
                      // point must not only return 0 but also leave the colour alone, or the
                      // comparisons below would fail.
                      EXPECT_EQ(l.collide->GetEnvironmentColor(nullptr, 1, 1, colour, nullptr), 0);
                  }),
                  0);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(colour.r, c.colour.r) << c.what;
        EXPECT_EQ(colour.g, c.colour.g) << c.what;
        EXPECT_EQ(colour.b, c.colour.b) << c.what;
        EXPECT_EQ(colour.a, c.colour.a) << c.what;
    }
}

TEST(EnvYCollide, BatchAndPrecapturedQueries) {
    const auto layout = level({floorUp(0), floorUp(-2)}, {0, 1});
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  CollideResult r;
                  EXPECT_EQ(l.collide->QuickTest(seg(1, 1, 1, 1, -1, 1), r), 0) << "nothing precaptured";
                  // QuickTest searches just the strips gathered here, so this must come first. The
                  // sphere spans y = -2.5 to -1.5 and leaves out the floor at y = 0.
                  l.collide->Precapture(Point4d(2, -2, 2, 1), 0.5f);  // only the lower floor
                  EXPECT_EQ(l.collide->numPrecaptured, 1);
                  // The segment passes the floor at y = 0 on its way down, yet the hit is at y =
                  // -2, because the upper floor was not captured.
                  EXPECT_EQ(l.collide->QuickTest(seg(1, 1, 1, 1, -3, 1), r), 1);
                  EXPECT_FLOAT_EQ(r.point[1], -2.0f);
                  CollideInput in[3] = {seg(1, 1, 1, 1, -1, 1), seg(5, 1, 5, 5, -1, 5), seg(3, -1, 3, 3, -3, 3)};
                  CollideResult out[3];
                  // The batch is not limited to the captured strips: the first segment ends at y =
                  // -1 and can only hit the upper floor. The second passes beside both floors,
                  // which shows that a miss in the middle does not disturb the results after it.
                  l.collide->TestBatch(in, out, 3);
                  EXPECT_EQ(out[0].hit, 1u);
                  EXPECT_EQ(out[1].hit, 0u);
                  EXPECT_EQ(out[2].hit, 1u);
                  EXPECT_EQ(out[2].triangle, 1);
                  EXPECT_FLOAT_EQ(out[2].point[1], -2.0f);
              }),
              0);
}

TEST(EnvYCollide, StripsOfEveryLengthReachTheVectorUnit) {
    // Floors of 3 to 8 vertices (the vertex block ends on and off a quadword
    // boundary), one above the other; each query hits the last triangle.
    std::vector<EnyStrip> strips;
    // A strip of n vertices lies at y = -n, with x rising by 2 for every pair and z switching
    // between 0 and 2. Its last triangle is number n - 3, which is also the strip's index in the
    // file.
    for (int n = 3; n <= 8; n++) {
        std::vector<fixtures::EnyVertex> v;
        for (int j = 0; j < n; j++)
            v.push_back(vtx(static_cast<float>(j / 2) * 2, static_cast<float>(-n), (j & 1) ? 2.0f : 0.0f));
        strips.push_back(strip(v));
    }
    const auto layout = level(strips, {0, 1, 2, 3, 4, 5});
    std::vector<CollideInput> in;
    for (int n = 3; n <= 8; n++) {
        // This lands in the last triangle for odd and even lengths. For n = 4 the point is (1.5,
        // 1.5), inside triangle 1 with corners (0, 2), (2, 0) and (2, 2); for n = 3 it is (0.5,
        // 0.5), inside triangle 0.
        const float x = static_cast<float>(n) - 2.5f;
        const float z = (n & 1) ? 0.5f : 1.5f;
        in.push_back(seg(x, -n + 0.5f, z, x, -n - 0.5f, z));
    }
    const std::vector<Hit> got = query(layout, in);
    for (int n = 3; n <= 8; n++) {
        EXPECT_EQ(got[n - 3].stripIndex, n - 3) << n << " vertices";
        EXPECT_EQ(got[n - 3].triangle, n - 3) << n << " vertices";
    }
}

// ---- surroundings records -------------------------------------------------------------

namespace {
envSurroundings gRecord;  // read by DMA: static
}

TEST(EnvYCollideSurroundings, RecordAndRestrictedQueries) {
    // A floor of 6 triangles along x from 0 to 6; the record's box lists
    // triangles 2 to 5 only.
    std::vector<fixtures::EnyVertex> v;
    for (int j = 0; j < 8; j++) v.push_back(vtx(static_cast<float>(j / 2) * 2, 0, (j & 1) ? 2.0f : 0.0f));
    const auto layout = level({strip(v)}, {0});
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  // The box spans x = 3.5 to 4.5. Triangles 2 and 3 cover x = 2 to 4 and triangles
                  // 4 and 5 cover 4 to 6, so these four touch it, while 0 and 1 end at x = 2.
                  const Point4d lo(3.5f, -1, 0, 0), hi(4.5f, 1, 2, 0);
                  EXPECT_EQ(l.collide->SampleSurroundings(lo, hi, gRecord), 1);
                  ASSERT_EQ(gRecord.count, 1);
                  EXPECT_EQ(gRecord.entries[0].triangleCount, 4);
                  EXPECT_EQ(gRecord.entries[0].listOffset, 0u);
                  // Each entry is the number of the vertex that closes a triangle, which is the
                  // triangle plus 2: triangles 2 to 5 become 4 to 7. Zeros follow the run.
                  const u8 starts[] = {4, 5, 6, 7, 0, 0};
                  EXPECT_EQ(std::memcmp(gRecord.pool, starts, sizeof starts), 0);

                  CollideResult r;
                  EXPECT_EQ(l.collide->Test(seg(0.5f, 1, 0.5f, 0.5f, -1, 0.5f), r, gRecord), 0) << "triangle 0 unlisted";
                  EXPECT_EQ(l.collide->Test(seg(0.5f, 1, 0.5f, 0.5f, -1, 0.5f), r), 1) << "but there";
                  EXPECT_EQ(l.collide->Test(seg(2.5f, 1, 0.5f, 2.5f, -1, 0.5f), r, gRecord), 1);
                  // The number counts within the whole strip. Triangle 2 is the first entry of the
                  // list but is not reported as 0.
                  EXPECT_EQ(r.triangle, 2);
                  EXPECT_FLOAT_EQ(r.distance, 0.5f);
                  // Saved now because the next query overwrites r. Triangle 2 is even and triangle
                  // 3 odd, so equal normals show that the parity follows the strip and not the
                  // place in the list.
                  const float ny = r.normal[1];
                  EXPECT_EQ(l.collide->Test(seg(3.5f, 1, 1.5f, 3.5f, -1, 1.5f), r, gRecord), 1);
                  EXPECT_EQ(r.triangle, 3);
                  EXPECT_FLOAT_EQ(r.normal[1], ny) << "parity as for a whole strip";
                  // Queries through a record leave a different resident value from whole-strip
                  // ones, 0x1237 against 0x1236. The plain cylinder query below brings 0x1236
                  // back, the same value a plain segment query leaves.
                  EXPECT_EQ(static_cast<u32>(vuManager::manager.resident[0]), 0x1237u);

                  CollideCylinderInput c;
                  // At x = 1 the body reaches just the unlisted triangles 0 and 1, hence the miss.
                  // At x = 3 it stands on the edge shared by triangles 2 and 3, which are listed.
                  c.position = Point4d(1, -1, 1, 1);
                  c.radius = 0.5f;
                  c.height = 2;
                  c.options = 0;
                  CollideCylinderResult cr;
                  EXPECT_EQ(l.collide->TestCylinder(c, cr, gRecord, nullptr), 0);
                  c.position.x = 3;
                  EXPECT_EQ(l.collide->TestCylinder(c, cr, gRecord, nullptr), 1);
                  EXPECT_EQ(l.collide->TestCylinder(c, cr, nullptr), 1);
                  EXPECT_EQ(static_cast<u32>(vuManager::manager.resident[0]), 0x1236u);

                  envYPolysetStripInfo1* out[4];
                  // The choice is made by strip and not by listed triangle: this box ends at x =
                  // 1, where none of the listed triangles reach, and the strip is still returned.
                  EXPECT_EQ(l.collide->CollectSurroundingsSubset(gRecord, Point4d(0, 0, 0, 0), Point4d(1, 1, 1, 0),
                                                                 out, 4),
                            1);
                  EXPECT_EQ(l.collide->CollectSurroundingsSubset(gRecord, Point4d(0, 50, 0, 0),
                                                                 Point4d(1, 51, 1, 0), out, 4),
                            0);
                  IColorVector colour{0, 0, 0, 0};
                  const Point4d at(0, 0, 0, 1);
                  // The one vertex within the radius is vertex 0, which belongs to the unlisted
                  // triangle 0. The record therefore narrows the strips searched for colour, not
                  // their vertices.
                  EXPECT_EQ(l.collide->GetEnvironmentColor(&at, 1, 8, colour, &gRecord), 1);
                  EXPECT_EQ(colour.r, 128);
              }),
              0);
}

TEST(EnvYCollideSurroundings, AFullPoolDropsTrianglesWithAWarning) {
    // 45 floors of 62 triangles: each run takes 64 bytes of the 2800-byte pool.
    std::vector<EnyStrip> strips;
    std::vector<u16> listed;
    for (int i = 0; i < 45; i++) {
        std::vector<fixtures::EnyVertex> v;
        for (int j = 0; j < 64; j++) v.push_back(vtx(static_cast<float>(j / 2) * 0.1f, 0, (j & 1) ? 2.0f : 0.0f));
        strips.push_back(strip(v));
        listed.push_back(static_cast<u16>(i));
    }
    const auto layout = level(strips, listed);
    systest::TerminalCapture terminal;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  delete sysStatus::pTheStatus;
                  sysStatus::pTheStatus = new sysStatus;
                  // The warning text is checked at the end, so warnings are switched on before
                  // sampling, on a new status object that carries over no earlier settings.
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  l.collide->SampleSurroundings(Point4d(-1, -1, -1, 0), Point4d(5, 1, 3, 0), gRecord);
                  // 43 full runs use 43 * 64 = 2752 bytes and leave 48. Floor 44 gets those 48
                  // bytes and so keeps 48 of its 62 triangles, and floor 45 gets no entry. A cut
                  // run still counts as an entry, with its triangleCount lowered to what fitted.
                  EXPECT_EQ(gRecord.count, 44);
                  EXPECT_EQ(gRecord.entries[43].listOffset, 2752u);
                  EXPECT_EQ(gRecord.entries[43].triangleCount, 48);
              }),
              0);
    EXPECT_NE(terminal.text().find("envYCollide::SampleSurroundings-too many polys"), std::string::npos);
}

}  // namespace VORUNDEL_TEST_FILE
