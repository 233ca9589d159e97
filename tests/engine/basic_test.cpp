/*
 * Checks the immediate-mode primitives at two levels. Most tests run a drawing lambda through
 * drawn(), which starts the engine for that one call, sets an identity camera and turns the logged
 * PATH3 packets back into triangles and lines, so expected coordinates and colours can be worked
 * out by hand. The last test draws a whole frame with a real camera and reads pixels from the
 * frame buffer instead. The drawing lambdas capture nothing, so the points and colours they use
 * are static or global.
 */
#include "eng/basic.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "host/gs.h"
#include "rfnt/rfntFont.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using engtest::GifLog;

// One vertex as two packed quadwords carry it: a 32-bit word for each colour component, then one
// each for x, y and z. The values are kept as sent, so x = 160 means 10 before the projection's
// factor of 16.
struct Vertex {
    u32 r, g, b, a;
    u32 x, y, z;
};
// tag and regs are the low and high halves of the GIF tag that opens the packet.
struct Prim {
    u64 tag;
    u64 regs;
    std::vector<Vertex> v;
};

// Reads a PATH3 packet as one GIF tag followed by colour and position pairs, so a second tag
// inside a packet would be misread as a vertex. The packet must hold at least its tag; a last
// quadword without a partner is left out by the i + 1 bound.
std::vector<Prim> prims(const GifLog& log) {
    std::vector<Prim> out;
    for (const auto& p : log.packets) {
        if (p.path != host::kGifPath3) continue;
        Prim prim{p.data[0].lo, p.data[0].hi, {}};
        for (size_t i = 1; i + 1 < p.data.size(); i += 2) {
            const u128& c = p.data[i];
            const u128& xyz = p.data[i + 1];
            prim.v.push_back(Vertex{static_cast<u32>(c.lo), static_cast<u32>(c.lo >> 32), static_cast<u32>(c.hi),
                                    static_cast<u32>(c.hi >> 32), static_cast<u32>(xyz.lo),
                                    static_cast<u32>(xyz.lo >> 32), static_cast<u32>(xyz.hi)});
        }
        out.push_back(prim);
    }
    return out;
}

// A display, a render environment and a camera whose world-to-screen matrix
// is the identity: a point (x, y, z, 1) projects to (16x, 16y, 16z).
tCamera gCamera;
// Must run inside engtest::run. The matrix is written after Init, so that nothing Init puts there
// remains.
void identityCamera() {
    engtest::display();
    reCreate();
    gCamera.Init();
    gCamera.worldToScreen = Matrix::Identity();
    tRenderEnv::pTheRenderEnv->SetCamera(&gCamera);
}

// The log is opened after the camera is set up, so packets from the set-up are not counted. If the
// engine stops before prims() is reached, the expectation fails and the result is empty, which is
// why callers assert the size before indexing.
std::vector<Prim> drawn(const std::function<void()>& draw) {
    std::vector<Prim> out;
    EXPECT_EQ(engtest::run([&] {
                  identityCamera();
                  GifLog log;
                  draw();
                  out = prims(log);
              }),
              0);
    return out;
}

// The tag is built up by fields: 3 loops, end of packet (bit 15), PRIM enabled (bit 46) with 0x4B,
// a Gouraud triangle with alpha blending, and 2 registers a loop. The registers 0x41 read from the
// low nibble: RGBAQ, then XYZF2.
TEST(basic, TrianglePacket) {
    static Point4d a(10, 20, 30, 1), b(11, 21, 31, 1), c(12, 22, 32, 1);
    const auto p = drawn([] { primDrawTri(&a, &b, &c, 200, 100, 50, 77, Vector3d(1, 0.5f, 2)); });
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].tag, 3 | (1ull << 15) | (1ull << 46) | (0x4Bull << 47) | (2ull << 60));
    EXPECT_EQ(p[0].regs, 0x41u);
    ASSERT_EQ(p[0].v.size(), 3u);
    EXPECT_EQ(p[0].v[0].x, 160u);
    EXPECT_EQ(p[0].v[0].y, 320u);
    EXPECT_EQ(p[0].v[0].z, 480u);
    EXPECT_EQ(p[0].v[2].x, 192u);
    // Intensity scales r, g and b of its vertex, clamped; alpha as given.
    EXPECT_EQ(p[0].v[0].r, 200u);
    // Vertex 1 has intensity 0.5: 200 becomes 100 and 50 becomes 25. Vertex 2 has 2: 200 would be
    // 400 and is held at 255, while 100 becomes 200.
    EXPECT_EQ(p[0].v[1].r, 100u);
    EXPECT_EQ(p[0].v[1].b, 25u);
    EXPECT_EQ(p[0].v[2].r, 255u);
    EXPECT_EQ(p[0].v[2].g, 200u);
    EXPECT_EQ(p[0].v[2].a, 77u);
}

// The limits are inclusive and apply after projection: 4095.9375 x 16 = 65535 passes, 4096 x 16 =
// 65536 does not, and -0.0625 x 16 = -1 falls below 0. The other points are well inside, so the
// case's point alone decides. It is the first point of the triangle and the second of the line.
TEST(basic, ProjectedRangeRejectsTheWholePrimitive) {
    struct Case {
        const char* what;
        Point4d p;
        bool drawn;
    } cases[] = {
        {"origin: x, y and z exactly 0", {0, 0, 0, 1}, true},
        {"x and y exactly 65535", {4095.9375f, 4095.9375f, 1, 1}, true},
        {"z exactly 16000000", {1, 1, 1000000, 1}, true},
        {"x below 0", {-0.0625f, 1, 1, 1}, false},
        {"y above 65535", {1, 4096, 1, 1}, false},
        {"z above 16000000", {1, 1, 1000001, 1}, false},
        {"behind the camera (negative w)", {1, 1, 1, -1}, false},
    };
    for (const Case& c : cases) {
        static Point4d p, ok1(10, 10, 10, 1), ok2(20, 10, 10, 1);
        // Assigned on each pass, because a static's initialiser runs just once.
        p = c.p;
        const auto tri = drawn([] { primDrawTri(&p, &ok1, &ok2, 1, 2, 3, 4, Vector3d(1, 1, 1)); });
        EXPECT_EQ(tri.size(), c.drawn ? 1u : 0u) << c.what;
        const auto line = drawn([] { primDrawLine(&ok1, &p, 1, 2, 3, 4, Vector2d(1, 1)); });
        EXPECT_EQ(line.size(), c.drawn ? 1u : 0u) << c.what;
    }
}

// Products are clamped to 0..255 and their fraction is cut, not rounded: 3 x 0.99 = 2.97 gives 2.
TEST(basic, ColourRules) {
    struct Case {
        u8 colour;
        float intensity;
        u32 expected;
    } cases[] = {{200, 2.0f, 255}, {200, -1.0f, 0}, {200, 0.5f, 100}, {255, 1.0f, 255}, {3, 0.99f, 2}};
    for (const Case& c : cases) {
        static Point2d a(0, 0), b(16, 0), d(0, 16);
        static Case k;
        k = c;
        const auto p = drawn([] { primDrawTri2D(&a, &b, &d, k.colour, k.colour, k.colour, 90, Vector3d(k.intensity, 1, 1), 5); });
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].v[0].r, c.expected) << int(c.colour) << " x " << c.intensity;
        EXPECT_EQ(p[0].v[0].a, 90u) << "alpha is not scaled";
        EXPECT_EQ(p[0].v[0].z, 5u);
    }
}

TEST(basic, QuadsAndLines) {
    static Point4d p0(1, 1, 1, 1), p1(2, 1, 1, 1), p2(2, 2, 1, 1), p3(1, 2, 1, 1);
    // A quad goes out as two triangle packets, (p0, p1, p2) and (p0, p2, p3), so p1's intensity of
    // 0.5 has no part in the second one.
    auto q = drawn([] { primDrawQuad(&p0, &p1, &p2, &p3, 100, 100, 100, 128, Vector4d(1, 0.5f, 0.25f, 2)); });
    ASSERT_EQ(q.size(), 2u);
    // The second triangle (p0, p2, p3) takes the intensities a, c and d.
    EXPECT_EQ(q[1].v[0].r, 100u);
    EXPECT_EQ(q[1].v[1].r, 25u);
    EXPECT_EQ(q[1].v[2].r, 200u);
    EXPECT_EQ(q[1].v[1].x, 32u);

    static IColorVector colours[4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
    q = drawn([] { primDrawQuad(&p0, &p1, &p2, &p3, colours); });
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].v[1].g, 2u);
    EXPECT_EQ(q[1].v[0].g, 1u);
    EXPECT_EQ(q[1].v[1].g, 3u);
    EXPECT_EQ(q[1].v[2].a, 4u);

    // 2-D points are already in GS units: 100.9 is cut to 100, with no factor of 16.
    static Point2d a(100.9f, 200.2f), b(300, 400);
    q = drawn([] { primDrawLine2D(&a, &b, 10, 20, 30, 40, Vector2d(1, 0), 9); });
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].tag, 2 | (1ull << 15) | (1ull << 46) | (0x49ull << 47) | (2ull << 60));
    EXPECT_EQ(q[0].v[0].x, 100u);
    EXPECT_EQ(q[0].v[0].y, 200u);
    EXPECT_EQ(q[1 - 1].v[1].r, 0u);

    // Nothing without a point or without a camera.
    q = drawn([] {
        // The null point and the null colour array are tried while the camera is still set, so the
        // null alone has to stop them.
        primDrawTri(nullptr, &p1, &p2, 1, 1, 1, 1, Vector3d(1, 1, 1));
        primDrawQuad(&p0, &p1, &p2, &p3, static_cast<IColorVector*>(nullptr));
        // From here on there is no camera. The 2-D quad needs no projection, yet it draws nothing
        // either. The next drawn() call would set the camera again.
        tRenderEnv::pTheRenderEnv->SetCamera(nullptr);
        primDrawTri(&p0, &p1, &p2, 1, 1, 1, 1, Vector3d(1, 1, 1));
        primDrawQuad2D(&a, &b, &a, &b, 1, 1, 1, 1, Vector3d(1, 1, 1), 0);
    });
    EXPECT_TRUE(q.empty());
}

TEST(basic, UnitCubeShading) {
    static Matrix m;
    // The shift by 100 keeps the cube inside the projected range, where nothing is rejected.
    primBuildMatrix(&m, xyzAngle(0, 0, 0), Vector3d(1, 1, 1), Vector3d(100, 100, 100));
    const auto p = drawn([] { primDrawUnitCube(&m); });
    ASSERT_EQ(p.size(), 12u);
    EXPECT_EQ(p[0].v[0].r, 128u);
    EXPECT_EQ(p[0].v[0].g, 100u);
    EXPECT_EQ(p[0].v[0].b, 60u);
    // The darkest shade is the first colour at a little under a quarter, fractions cut: at 0.235,
    // 128, 100 and 60 give 30, 23 and 14.
    EXPECT_EQ(p[11].v[2].r, 30u);
    EXPECT_EQ(p[11].v[2].g, 23u);
    EXPECT_EQ(p[11].v[2].b, 14u);
    EXPECT_EQ(p[11].v[2].a, 128u);
    // Face x = 1 (corners c2, c5, c6): x of every vertex is 101.
    for (const Vertex& v : p[2].v) EXPECT_EQ(v.x, 101u * 16);
}

TEST(basic, MatrixHelpers) {
    Matrix m;
    primBuildMatrix(&m, xyzAngle(0, 0, 0), Vector3d(2, 3, 4), Vector3d(5, 6, 7));
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
    // Rotation first, then the scale along the world axes.
    primBuildMatrix(&m, xyzAngle(0, 1.5707964f, 0), Vector3d(2, 3, 4), Vector3d(0, 0, 0));
    // Points are row vectors, so the translation sits in row 3. The quarter turn takes x to -z,
    // then the z scale of 4 gives -4; scaling first would have given -2.
    const Point4d x = Point4d(1, 0, 0, 1) * m;
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.z, -4.0f, 1e-6f);

    Point4d pts[2] = {{1, 2, 3, 1}, {4, 5, 6, 1}};
    primBuildMatrix(&m, xyzAngle(0, 0, 0), Vector3d(1, 1, 1), Vector3d(10, 0, 0));
    // A count of 0 leaves the points alone.
    primTransformPoints(pts, 0, &m);
    EXPECT_EQ(pts[0].x, 1.0f);
    primTransformPoints(pts, 2, &m);
    EXPECT_EQ(pts[0].x, 11.0f);
    EXPECT_EQ(pts[1].x, 14.0f);
    EXPECT_EQ(pts[1].w, 1.0f);
}

// The game's anti-aliased display: primitives and debug text drawn in a
// frame, read back from the buffer being drawn (exact 24-bit values).
TEST(basic, PictureOfPrimitivesAndDebugText) {
    // The colour has red in its low byte: (200, 100, 50) is 0x3264C8.
    struct Probe {
        int x, y;
        u32 rgb;
    };
    std::vector<Probe> probes = {
        {20, 20, 0x3264C8},  // flat quad (200, 100, 50)
        {9, 20, 0x000000},   // left of it: the clear colour
        {40, 20, 0x000000},
        {20, 50, 0x193264},  // the same quad at intensity 0.5: (100, 50, 25)
        {256, 256, 0x00FF00},  // 3-D triangle round the point (0, 0, 10) in front of the camera
        {256, 200, 0x000000},
        // "A" at (60, 60): rows 0E 11 11 11 1F 11 11.
        {60, 60, 0x000000},
        {61, 60, 0x808080},
        {63, 60, 0x808080},
        {64, 60, 0x000000},
        {60, 61, 0x808080},
        {62, 61, 0x000000},
        {64, 64, 0x808080},
        {62, 66, 0x000000},
        // "0" at (68, 60): row 2 is 13 (columns 0, 3 and 4).
        {68, 62, 0x808080},
        {70, 62, 0x000000},
        {71, 62, 0x808080},
        {72, 62, 0x808080},
    };
    std::vector<u32> got;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engAntiAliasOn(1);
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  engBeginFrame();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // Screen pixel (px, py) in GS primitive coordinates.
                  auto at = [d](float px, float py) {
                      // Primitive space has the picture's centre at 2048 and counts sixteenths of
                      // a pixel. On a display 512 wide, px = 10 becomes (2048 - 256 + 10) x 16 =
                      // 28832.
                      return Point2d((2048.0f - static_cast<float>(d->settings.width) / 2 + px) * 16.0f,
                                     (2048.0f - static_cast<float>(d->settings.height) / 2 + py) * 16.0f);
                  };
                  Point2d q[4] = {at(10, 10), at(30, 10), at(30, 30), at(10, 30)};
                  primDrawQuad2D(&q[0], &q[1], &q[2], &q[3], 200, 100, 50, 128, Vector3d(1, 1, 1), 100);
                  Point2d h[4] = {at(10, 40), at(30, 40), at(30, 60), at(10, 60)};
                  primDrawQuad2D(&h[0], &h[1], &h[2], &h[3], 200, 100, 50, 128, Vector3d(0.5f, 0.5f, 0.5f), 100);
                  Point4d t0(-1, -1, 10, 1), t1(1, -1, 10, 1), t2(0, 1, 10, 1);
                  primDrawTri(&t0, &t1, &t2, 0, 255, 0, 128, Vector3d(1, 1, 1));
                  rfntFont::Print(60, 60, "a0");
                  // The buffer being drawn: frame buffer 1 on even buffer indexes, 0 on odd.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  // Read before engEndFrame, while d->frame still tells which buffer is being
                  // drawn. The page is multiplied by 32 because the read takes its base in blocks,
                  // 32 to a page.
                  for (const Probe& p : probes)
                      got.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                      static_cast<u32>(d->frameBufferWidth), static_cast<u32>(p.x),
                                                      static_cast<u32>(p.y)));
                  engWaitD1();
                  engEndFrame();
              }),
              0);
    // A run that stopped early leaves fewer values, so the size is asserted before the two lists
    // are walked together.
    ASSERT_EQ(got.size(), probes.size());
    for (size_t i = 0; i < probes.size(); i++)
        EXPECT_EQ(got[i], probes[i].rgb) << "pixel (" << probes[i].x << ", " << probes[i].y << ")";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
