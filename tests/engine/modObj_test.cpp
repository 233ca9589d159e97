// Collision queries against placed models, the model object, special
// vertices and the blob shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "env_draw_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/mod_writer.h"
#include "host/gs.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "mod/modModel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tex/texQV2Image2.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;
using fixtures::ModFile;
using fixtures::ModStrip;
using fixtures::ModVertex;

// What one engine run leaves behind: the code engtest::run returned and the terminal text captured
// meanwhile. The tests print the text beside a wrong code, and the failure cases search it for
// their message.
struct Outcome {
    int rc;
    std::string text;
};

// Runs fn between engine set-up and tear-down and returns the result instead of asserting, so the
// same helper serves runs that must succeed (rc 0) and runs that must stop with an error. Checks
// that need the captured text therefore stand after the call, outside fn.
Outcome onEngine(std::function<void()> fn) {
    systest::TerminalCapture capture;
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engSettings s = engtest::gameSettings();
        s.mod[2] = 1;
        engCreate(s);
        modModelResources::resCreatorUseTempTextures = true;
        EngModel::fogInfo = {0.0f, 1000.0f, 0};
        modModel::paused = false;
        fn();
        resDestroy();
        modDestroy();
    });
    // A run that stops inside fn does not reach resDestroy and modDestroy, so the globals are put
    // back here, outside the run. Without this the next onEngine call, in this test or a later
    // one, could find a locked temp buffer or pointers to images of an engine that has ended.
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    texQV2Image::s_image_count = 0;
    objShadow::pImage = nullptr;
    return Outcome{rc, capture.text()};
}

// Files are listed under upper-case names with backslashes, while the tests open them as
// lower-case paths with forward slashes, so every load also depends on that name mapping.
void mount(const Files& files) {
    filetest::mountDisc(filetest::scratch("modobj"), {}, files);
    engtest::discMounted() = true;
}

// Points are taken in strip order: each point after the second closes a triangle with the two
// before it, so three points give one triangle and four give two that share an edge. The surface
// number belongs to the whole strip.
ModStrip strip(std::vector<std::array<float, 3>> points, u8 surface = 0, u8 flags = 0) {
    ModStrip s;
    s.textured = false;
    s.surface = surface;
    s.flags = flags;
    for (const auto& p : points) {
        ModVertex v;
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        s.vertices.push_back(v);
    }
    return s;
}

// Packs the strips into a single object numbered 0 with one default material, the least these
// tests need for a loadable model.
ModFile fileOf(std::vector<ModStrip> strips) {
    ModFile f;
    f.objects = {{0, std::move(strips)}};
    fixtures::ModMaterial m;
    f.materials = {m};
    return f;
}

// Two unit quads facing z: at z = 0 (surface 5) and z = 2 (surface 9).
ModFile wall() {
    // The zigzag order splits each quad along x + y = 0: the first triangle holds (-0.5, -0.5),
    // the second (0.5, 0.5). Queries choose their triangle by these two points, so reordering the
    // corners changes what the tables test.
    return fileOf({strip({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, 5),
                   strip({{-1, -1, 2}, {1, -1, 2}, {-1, 1, 2}, {1, 1, 2}}, 9)});
}

// Uniform scale on the diagonal and translation in row 3, so a local point p lands at p * scale +
// (x, y, z).
Matrix placed(float scale, float x, float y, float z) {
    Matrix m = Matrix::Identity();
    for (int i = 0; i < 3; i++) m.m[i][i] = scale;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The strips come from the shared box builder, so their texturing is switched off afterwards to
// match those made by strip().
ModFile bigBox() {
    ModFile f = fileOf(fixtures::modBoxStrips(0, 0, 0, 10, 10, 10, 0, 200, 200, 200));
    for (ModStrip& s : f.objects[0].strips) s.textured = false;
    return f;
}

// Each test of this fixture mounts a disc of its own, so the tear-down mounts the ordinary one
// again and no test's files stay behind.
struct ModObj : ::testing::Test {
    void TearDown() override { engtest::mountDisc(); }
};

// Each row sends one segment at a freshly loaded wall. On a miss only the return value, the
// fraction and the null triangle are compared, so the last columns of those rows stay empty.
TEST_F(ModObj, SegmentTable) {
    mount({{"M\\WALL.MOD", fixtures::writeMod(wall()).bytes}});
    struct Case {
        const char* what;
        Point4d start, end;
        // In the order of modLobCollisionSettings: the first value turns collision on, the second
        // selects the box option, which tests against the model's bounds instead of its triangles.
        u32 settings[2];
        Matrix world;
        u32 hit;
        // Position of the hit along start to end, or 100 when nothing is hit. From z = 3 to z = -1
        // the length is 4, so the quad at z = 2 is met at 1/4 = 0.25 and the one at z = 0 only at
        // 0.75; the smaller fraction wins.
        float fraction;
        u8 surface;
        Vector3d point, normal;
    };
    const Matrix I = Matrix::Identity();
    // Both ends of the range are pinned: a segment ending on the plane hits at 1.0, one ending
    // 0.001 short misses, and one lying in the plane misses too. For the scaled row, x = 11.5
    // under scale 2 and offset 10 is local 0.75, inside the quad; ignoring the scale would give
    // 1.5 and a miss. The box row reports surface 0, since a bounds face belongs to no strip.
    const Case cases[] = {
        {"t = 1", {-0.5f, -0.5f, -1, 1}, {-0.5f, -0.5f, 0, 1}, {1, 0}, I, 1, 1.0f, 5, {-0.5f, -0.5f, 0}, {0, 0, 1}},
        {"just past the end", {-0.5f, -0.5f, -1, 1}, {-0.5f, -0.5f, -0.001f, 1}, {1, 0}, I, 0, 100.0f, 0, {}, {}},
        {"coplanar", {-2, 0, 0, 1}, {2, 0, 0, 1}, {1, 0}, I, 0, 100.0f, 0, {}, {}},
        {"the nearer wins with its surface", {-0.5f, -0.5f, 3, 1}, {-0.5f, -0.5f, -1, 1}, {1, 0}, I, 1, 0.25f, 9,
         {-0.5f, -0.5f, 2}, {0, 0, 1}},
        {"second triangle: normal reversed", {0.5f, 0.5f, -1, 1}, {0.5f, 0.5f, 1, 1}, {1, 0}, I, 1, 0.5f, 5,
         {0.5f, 0.5f, 0}, {0, 0, 1}},
        {"no collision flag", {-0.5f, -0.5f, -1, 1}, {-0.5f, -0.5f, 1, 1}, {0, 0}, I, 0, 100.0f, 0, {}, {}},
        {"scaled instance hit where drawn", {11.5f, 1.5f, -1, 1}, {11.5f, 1.5f, 1, 1}, {1, 0}, placed(2, 10, 0, 0), 1,
         0.5f, 5, {11.5f, 1.5f, 0}, {0, 0, 1}},
        {"box option", {0, 0, -1, 1}, {0, 0, 1, 1}, {1, 1}, I, 1, 0.5f, 0, {0, 0, 0}, {0, 0, 1}},
    };
    const Outcome r = onEngine([&] {
        for (const Case& c : cases) {
            modModel m;
            const modLobCollisionSettings s = {c.settings[0], c.settings[1]};
            m.Init("m/wall.mod", s);
            modCollideInput in;
            in.start = c.start;
            in.end = c.end;
            in.flags = 0;
            modCollideResult out;
            EXPECT_EQ(m.Test(c.world, in, out), c.hit) << c.what;
            EXPECT_FLOAT_EQ(out.fraction, c.fraction) << c.what;
            if (!c.hit) {
                EXPECT_EQ(out.triangle, nullptr) << c.what;
                continue;
            }
            EXPECT_EQ(out.surface, c.surface) << c.what;
            EXPECT_NEAR(out.point.x, c.point.x, 1e-5f) << c.what;
            EXPECT_NEAR(out.point.y, c.point.y, 1e-5f) << c.what;
            EXPECT_NEAR(out.point.z, c.point.z, 1e-5f) << c.what;
            EXPECT_FLOAT_EQ(out.point.w, 1.0f) << c.what;
            // Only the size of the normal's z is compared here; its sign is settled by the two
            // queries after the loop.
            EXPECT_NEAR(std::fabs(out.normal.z), 1.0f, 1e-6f) << c.what;
            ASSERT_NE(out.triangle, nullptr) << c.what;
            // The faces hit all lie in planes of constant z, so the first corner of the reported
            // triangle must share the hit point's z.
            EXPECT_NEAR(out.triangle[0].z, c.point.z, 1e-5f) << c.what;
        }
        // The winding: the first triangle's normal is e1 x e2, the second's reversed.
        modModel m;
        m.Init("m/wall.mod", modLobCollisionSettings{1, 0});
        modCollideInput in;
        in.flags = 0;
        modCollideResult a, b;
        in.start = Point4d(-0.5f, -0.5f, -1, 1);
        in.end = Point4d(-0.5f, -0.5f, 1, 1);
        m.Test(I, in, a);
        in.start = Point4d(0.5f, 0.5f, -1, 1);
        in.end = Point4d(0.5f, 0.5f, 1, 1);
        m.Test(I, in, b);
        // For corners (-1,-1), (1,-1), (-1,1) the product e1 x e2 is (2,0,0) x (0,2,0), which
        // points to +z. The second triangle, (1,-1), (-1,1), (1,1), gives -4 in z, so its normal
        // has to be flipped for both halves of a quad to face the same way.
        EXPECT_FLOAT_EQ(a.normal.z, 1.0f);
        EXPECT_FLOAT_EQ(b.normal.z, 1.0f);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Checks the cylinder query against vertices, edges and faces, both on the triangles and with the
// box option. Only hit or no hit is compared.
TEST_F(ModObj, CylinderTable) {
    mount({{"M\\WALL.MOD", fixtures::writeMod(wall()).bytes},
           // A triangle with a vertical edge, in the plane x = z.
           {"M\\SLANT.MOD", fixtures::writeMod(fileOf({strip({{0, 0, 0}, {0, 2, 0}, {2, 0, 2}})})).bytes},
           // A strip whose first edge has no length, then a crossing edge.
           {"M\\DEGEN.MOD", fixtures::writeMod(fileOf({strip({{-2, -2, 0}, {-2, -2, 0}, {2, 2, 0}})})).bytes},
           // A box 20 on a side round the origin.
           {"M\\BIG.MOD", fixtures::writeMod(bigBox()).bytes}});
    struct Case {
        const char* what;
        const char* file;
        u32 settings[2];
        // The centre of the cylinder's base, not of its middle: with y = 9 and height 2 it spans 9
        // to 11 and so crosses the big box's top face at y = 10.
        Point4d position;
        float radius, height;
        u32 hit;
    };
    // A hit needs contact with the surface; being enclosed does not count. At z = 1 with radius
    // 0.2 the cylinder spans z 0.8 to 1.2 inside bounds of 0 to 2 and misses, while at z = 0 it
    // cuts a face. The slanted triangle's plane x = z is 1 / sqrt(2), about 0.71, away from the
    // axis, beyond the radius 0.3. The degenerate strip expects 0 although its last edge crosses
    // the axis at y = 0.
    const Case cases[] = {
        {"a vertex inside", "m/wall.mod", {1, 0}, {-1, -1.5f, 0, 1}, 0.2f, 1, 1},
        {"an edge through", "m/wall.mod", {1, 0}, {0, -1.5f, 0, 1}, 0.3f, 1, 1},
        {"the face through", "m/wall.mod", {1, 0}, {0.3f, -0.4f, 0, 1}, 0.2f, 0.5f, 1},
        {"beside", "m/wall.mod", {1, 0}, {5, 0, 5, 1}, 0.5f, 1, 0},
        {"no collision flag", "m/wall.mod", {0, 0}, {-1, -1.5f, 0, 1}, 0.2f, 1, 0},
        {"box option: inside the box", "m/wall.mod", {1, 1}, {0, -0.5f, 1, 1}, 0.2f, 0.5f, 0},
        {"box option: a face crossing", "m/wall.mod", {1, 1}, {0, -0.5f, 0, 1}, 0.2f, 0.5f, 1},
        {"a vertical edge beside", "m/slant.mod", {1, 0}, {1.5f, 0.5f, 0.5f, 1}, 0.3f, 0.5f, 0},
        {"a zero-length edge ends the test", "m/degen.mod", {1, 0}, {0, -1, 0, 1}, 0.3f, 2, 0},
        {"box option: standing inside a large box", "m/big.mod", {1, 1}, {0, -2, 0, 1}, 1, 4, 0},
        {"geometry: standing inside a large box", "m/big.mod", {1, 0}, {3, -9, -4, 1}, 1, 18, 0},
        {"box option: the top face crossing", "m/big.mod", {1, 1}, {0, 9, 0, 1}, 1, 2, 1},
        {"box option: a side face crossing", "m/big.mod", {1, 1}, {9.5f, -1, 2, 1}, 1, 2, 1},
        {"box option: a corner inside", "m/big.mod", {1, 1}, {9.8f, 9.5f, -9.8f, 1}, 0.5f, 1, 1},
    };
    const Outcome r = onEngine([&] {
        for (const Case& c : cases) {
            modModel m;
            m.Init(c.file, modLobCollisionSettings{c.settings[0], c.settings[1]});
            modCollideCylinderInput in;
            in.position = c.position;
            in.radius = c.radius;
            in.height = c.height;
            modCollideCylinderResult out;
            EXPECT_EQ(m.TestCylinder(Matrix::Identity(), in, out), c.hit) << c.what;
            // The answer is given twice, as the return value and in the result, and both have to
            // agree on hits and misses alike.
            EXPECT_EQ(out.hit, c.hit) << c.what;
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Follows EngModel from its defaults through flags, matrix and size queries to distance fade and
// box drawing. The fade and drawing parts reuse the loaded model s, so they depend on the position
// and alpha set by earlier steps.
TEST_F(ModObj, EngModel) {
    // Bounds x -1..3, y 0..2, z -2..2.
    mount({{"M\\SIZE.MOD", fixtures::writeMod(fileOf({strip({{-1, 0, -2}, {3, 2, 2}, {0, 1, 0}})})).bytes}});
    const Outcome r = onEngine([] {
        EngModel e;
        EXPECT_EQ(e.objectKind, 0);
        EXPECT_EQ(e.flags, 1);
        EXPECT_EQ(e.showBox, 0);
        EXPECT_FLOAT_EQ(e.scaleVector.x, 1.0f);
        EXPECT_FLOAT_EQ(e.matrix.m[2][2], 1.0f);
        EXPECT_FLOAT_EQ(e.getPosition()->w, 1.0f);
        // Flags: bit 1 switches the instance's fog bits.
        e.setFlags(3);
        EXPECT_EQ(e.getModelFlags() & 0x30, 0x30);
        e.setFlags(1);
        EXPECT_EQ(e.getModelFlags() & 0x30, 0x20);
        // With 0x20 cleared by hand, setFlags(1) leaves it clear: dropping to flags 1 removes 0x10
        // but does not raise 0x20 again.
        e.andModelFlags(static_cast<u8>(~0x20));
        e.setFlags(1);
        EXPECT_EQ(e.getModelFlags() & 0x30, 0);
        // Starting from -1 shows that a model without a file really writes 0 rather than leaving
        // the argument alone.
        float a = -1, b = -1, c = -1;
        e.getSizeInfo(&a, &b, &c);
        EXPECT_EQ(a, 0.0f);
        // The matrix from angles and scale.
        e.rotation = xyzAngle(0, 1.5707964f, 0);
        e.scale(2, 2, 2);
        e.setPosition(4, 5, 6);
        // The setters come first and update builds the matrix from them. A quarter turn about y
        // with scale 2 sends the local z axis to x, hence 2 in m[2][0] and 0 in m[2][2].
        e.update();
        EXPECT_NEAR(e.matrix.m[2][0], 2.0f, 1e-6f);
        EXPECT_NEAR(e.matrix.m[2][2], 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(e.matrix.m[3][1], 5.0f);

        EngModel s;
        s.init("m/size.mod", modLobCollisionSettings{1, 0});
        // The height comes last: the horizontal extents are 3 - (-1) = 4 and 2 - (-2) = 4, and the
        // vertical one is 2 - 0 = 2.
        s.getSizeInfo(&a, &b, &c);
        EXPECT_FLOAT_EQ(a, 4.0f);
        EXPECT_FLOAT_EQ(b, 4.0f);
        EXPECT_FLOAT_EQ(c, 2.0f);
        Point4d centre;
        float radius, height;
        s.setPosition(1, 2, 3);
        s.getColliderInfo(&centre, &radius, &height);
        EXPECT_FLOAT_EQ(centre.z, 3.0f);
        // The radius reaches from the model's origin, not from the middle of its bounds, to the
        // farthest corner (3, 2, 2), plus a margin of 1: sqrt(17) + 1, about 5.12.
        EXPECT_FLOAT_EQ(radius, std::sqrt(9.0f + 4.0f + 4.0f) + 1.0f);
        EXPECT_FLOAT_EQ(height, 2.0f);

        // Distance fade: near 100, far 200, zoom 1.
        envdraw::camera(Point4d(0, 0, 0, 1), Point4d(0, 0, 1, 1));
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        EngModel::setFog(modFogInfo{100.0f, 200.0f, 1});
        // Alpha falls linearly from 128 at the near distance to 0 at the far one and is held at
        // both ends: depth 150 is halfway, giving 64. The camera sits at the origin looking along
        // +z, so z is the depth.
        const struct {
            float depth;
            u8 alpha;
        } fades[] = {{150, 64}, {250, 0}, {50, 128}};
        for (const auto& f : fades) {
            s.calculateFog(env, Point4d(0, 0, f.depth, 1));
            EXPECT_EQ(s.getAlpha(), f.alpha) << f.depth;
        }
        EngModel::setFog(modFogInfo{100.0f, 200.0f, 2});
        // An odd value goes in first so that 128 can only come from calculateFog: in mode 2 the
        // same depth of 150 that faded to 64 restores full alpha.
        s.setAlpha(3);
        s.calculateFog(env, Point4d(0, 0, 150, 1));
        EXPECT_EQ(s.getAlpha(), 128);
        // The fog settings are shared by all models, so they return to the values onEngine starts
        // with before anything is drawn.
        EngModel::setFog(modFogInfo{0.0f, 1000.0f, 0});

        // In box mode draw2 draws the box and queues nothing.
        engtest::GifLog log;
        s.setPosition(0, 0, 20);
        s.showBox = 1;
        modModel::BeginDraw2();
        s.draw2(env, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 0u);
        s.showBox = 0;
        s.draw2(env, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 1u);
        modModel::EndDraw2();
        // The packets are inspected only after the transfer has been waited for. The box is
        // recognised by its length of 73 quadwords on path 3.
        engWaitD1();
        bool box = false;
        for (const engtest::GifPacket& p : log.packets)
            if (p.path == host::kGifPath3 && p.data.size() == 73) box = true;
        EXPECT_TRUE(box);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// A fur model: one moving strip of three vertices; vertex 1 simulated.
ModFile furFile(float follow, float stiffness, float maxDistance, float retention, u8 vertex = 1) {
    ModStrip s = strip({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 3);
    ModFile f = fileOf({s});
    fixtures::ModFur fur;
    // 0xFFFF marks an unused strip slot, so only strip 0 is linked. The matching entry in vertices
    // is the index of the simulated vertex within that strip.
    fur.strips = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    fur.vertices = {vertex, 0, 0, 0};
    fur.follow = follow;
    fur.stiffness = stiffness;
    fur.maxDistance = maxDistance;
    fur.retention = retention;
    f.fur = {fur};
    return f;
}

// The first run checks the motion of a simulated vertex; the second part checks that bad or too
// many fur models stop the run with a message.
TEST_F(ModObj, SpecialVertices) {
    mount({{"M\\FUR.MOD", fixtures::writeMod(furFile(1, 0.5f, 0.3f, 0.9f)).bytes},
           {"M\\BADFUR.MOD", fixtures::writeMod(furFile(1, 0.5f, 0.3f, 0.9f, 7)).bytes},
           {"M\\MANY.MOD", [] {
                // The model is the good one except for its count of instance strips, so the
                // failure must come from the memory request and not from the fur data.
                ModFile f = furFile(1, 0.5f, 0.3f, 0.9f);
                f.instanceStrips = 18;
                return fixtures::writeMod(f).bytes;
            }()}});
    const Outcome r = onEngine([] {
        modModel m;
        m.Init("m/fur.mod", modLobCollisionSettings{0, 0});
        modStripHeader* s = modModelResources::FirstStrip(m.GetResources()->objects[0]);
        // The instance's own copy of the positions, three floats to a vertex: v[3] to v[5] are
        // vertex 1, which rests at (1, 0, 0).
        float* v = m.GetInstanceXyz(s);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(m.pSpecialVertexManager, nullptr);
        EXPECT_FLOAT_EQ(v[3], 1.0f);
        // Standing still keeps the vertex at rest.
        Matrix w = placed(1, 0, 0, 0);
        for (int i = 0; i < 3; i++) m.pSpecialVertexManager->Update(w);
        EXPECT_FLOAT_EQ(v[3], 1.0f);
        EXPECT_FLOAT_EQ(v[4], 0.0f);
        // A jump of 100: at most 0.3 from rest, velocity what that step implies.
        w = placed(1, 100, 0, 0);
        m.pSpecialVertexManager->Update(w);
        const modFurState& st = m.pSpecialVertexManager->pFurState[0];
        const float off = std::sqrt((v[3] - 1) * (v[3] - 1) + v[4] * v[4] + v[5] * v[5]);
        EXPECT_NEAR(off, 0.3f, 1e-5f);
        EXPECT_LT(v[3], 1.0f);  // lags behind the movement
        // Velocity is taken from the step after the reach has cut it, times the update rate of
        // about 60 and the retention 0.9. An offset of -0.3 gives about -16.2; the uncut jump of
        // 100 would give a far larger speed.
        EXPECT_NEAR(st.velocity.x, (v[3] - 1.0f) * 59.999996f * 0.9f, 1e-3f);
        // Paused: a draw leaves it; the movement shows at the next update.
        const float before = v[3];
        modModel::paused = true;
        // The camera follows the model to x = 100, so that the draw has it in view and the pause
        // is what keeps the vertex unchanged.
        envdraw::camera(Point4d(100, 0, -20, 1), Point4d(100, 0, 0, 1));
        modModel::BeginDraw2();
        w = placed(1, 100, 0, 0);
        m.Draw2(tRenderEnv::pTheRenderEnv, &w, nullptr, nullptr);
        modModel::EndDraw2();
        engWaitD1();
        EXPECT_FLOAT_EQ(v[3], before);
        modModel::paused = false;
    });
    EXPECT_EQ(r.rc, 0) << r.text;

    // Vertex 7 does not exist in a strip of three, 18 instance strips are too many for one model,
    // and the good file, which loads alone above, runs out when five instances are held together.
    struct Bad {
        const char* file;
        const char* error;
        int instances;
    };
    const Bad bad[] = {
        {"m/badfur.mod", "names no moving vertex", 1},
        {"m/many.mod", "can't get enough instance memory", 1},
        {"m/fur.mod", "can't get enough instance memory", 5},
    };
    for (const Bad& b : bad) {
        const Outcome e = onEngine([&] {
            // All the instances live in one array, since the memory runs out only while they exist
            // at the same time.
            std::unique_ptr<modModel[]> m(new modModel[b.instances]);
            for (int i = 0; i < b.instances; i++) m[i].Init(b.file, modLobCollisionSettings{0, 0});
        });
        EXPECT_NE(e.rc, 0) << b.file;
        EXPECT_NE(e.text.find(b.error), std::string::npos) << b.file << e.text;
    }
}

// The first eight rows are (6, 0, 0) and the rest (3, 5, 0). Both are dark, but BlobShadow expects
// only the second to lose its alpha, so the pair marks the two sides of that rule.
std::vector<u8> shadowImage() {
    fixtures::AtImage at;
    std::string error;
    std::vector<u32> px(16 * 16, fixtures::rgba(3, 5, 0));
    for (int i = 0; i < 16 * 8; i++) px[i] = fixtures::rgba(6, 0, 0);
    fixtures::atFromRgba("characters/shadow.at", 16, 16, 8, px, 0, &at, &error);
    return fixtures::writeAt(at);
}

// Another kind of file as the shadow is refused once, naming it, and not
// read again at every object's set-up (a later try found the temp buffer
// taken by the streamed textures and stopped the run); the engine's reset
// forgets it.
TEST_F(ModObj, AForeignShadowFileIsRefusedOnce) {
    // Just enough of an IFF header to be recognised: the form tag at offset 0 and the type at
    // offset 8, with the rest left zero.
    std::vector<u8> model(200, 0);
    std::memcpy(model.data(), "FORM", 4);
    std::memcpy(model.data() + 8, "MOD0", 4);
    mount({{"CHARACTERS\\SHADOW.AT", model}});
    bool refused = false, forgotten = false;
    const Outcome r = onEngine([&] {
        objShadow::Init();
        // With the buffer held, another attempt to read the file would stop the run, so rc 0 at
        // the end shows that the second Init and InitializeImage did not try.
        memLockTempBuffer();  // as the streamed texture loader holds it
        objShadow::Init();
        objShadow::InitializeImage();
        memUnlockTempBuffer();
        refused = objShadow::pImage == nullptr && objShadow::imageRefused;
        objShadow::KillImage();
        forgotten = !objShadow::imageRefused;
    });
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_TRUE(refused);
    EXPECT_TRUE(forgotten);
    const std::string line =
        "objShadow::InitializeImage - characters/shadow.at is refused (an IFF file (a model or level file), not an "
        "image): shadows are drawn without it\n";
    ASSERT_NE(r.text.find(line), std::string::npos) << r.text;
    // The search resumes one character after the first match; finding nothing more proves that
    // three attempts produced a single message.
    EXPECT_EQ(r.text.find(line, r.text.find(line) + 1), std::string::npos) << "said once: " << r.text;
}

// Follows the shadow image from loading through its GS state to the packets drawn, then compares
// the shadow's own draw with the one made through a character object.
TEST_F(ModObj, BlobShadow) {
    mount({{"CHARACTERS\\SHADOW.AT", shadowImage()}});
    const Outcome r = onEngine([] {
        objShadow::Init();
        ASSERT_NE(objShadow::pImage, nullptr);
        texQV2Image2* image = objShadow::pImage;
        EXPECT_EQ(image->refCount, 1);
        // The palette in GS memory: the near-black entry (3, 5, 0) lost its
        // alpha, (6, 0, 0) kept it.
        const u32 entry0 = host::gsReadPixel(host::kPsmCt32, image->paletteBlock, 1, 0, 0);
        const u32 entry1 = host::gsReadPixel(host::kPsmCt32, image->paletteBlock, 1, 1, 0);
        // Pixels read back with red in the lowest byte and alpha in the highest: 0x80000006 is red
        // 6 with alpha 0x80, and 0x00000503 is red 3, green 5 with alpha 0.
        EXPECT_EQ(entry0, 0x80000006u);
        EXPECT_EQ(entry1, 0x00000503u);
        // Dropping only the pointer makes InitializeImage ask for the image again. It must get the
        // same object with a second reference, not another copy.
        objShadow::pImage = nullptr;
        objShadow::InitializeImage();
        EXPECT_EQ(objShadow::pImage, image);
        EXPECT_EQ(image->refCount, 2);
        // The context: five settings, subtractive blend, clamped, CLUT loaded.
        const u128* ctx = objShadow::textureContext;
        // A GIF tag keeps its loop count in the low 15 bits and the end-of-packet mark in bit 15,
        // so 0x8005 means five register writes and then the end.
        EXPECT_EQ(static_cast<u32>(ctx[0].lo), 0x8005u);
        // Each entry carries the register address in hi and its value in lo, so the settings are
        // found by address and their order is free. 0x42 in the blend register computes (0 -
        // source) * source alpha + destination, which darkens; 5 sets clamping in both directions;
        // the top three bits of the texture register control the CLUT load.
        for (int k = 1; k < 6; k++) {
            if (ctx[k].hi == 0x42) {
                EXPECT_EQ(ctx[k].lo, 0x42u);
            } else if (ctx[k].hi == 0x08) {
                EXPECT_EQ(ctx[k].lo, 5u);
            } else if (ctx[k].hi == 0x06) {
                EXPECT_EQ(ctx[k].lo >> 61, 2u);
            }
        }

        envdraw::camera(Point4d(0, 5, -10, 1), Point4d(0, 0, 0, 1));
        objShadow sh;
        const Matrix w = Matrix::Identity();
        struct Draw {
            const char* what;
            u32 flags;
            Point4d point;
            Vector3d normal;
        };
        // Draws one shadow and returns the path 3 packets of 13 quadwords, the size of a shadow
        // square. The log is local to the call, so packets of an earlier draw are not counted.
        auto squares = [&](const Draw& d) {
            engtest::GifLog log;
            sh.flags = d.flags;
            sh.Draw(d.point, d.normal, w);
            std::vector<std::vector<u128>> out;
            for (const engtest::GifPacket& p : log.packets)
                if (p.path == host::kGifPath3 && p.data.size() == 13) out.push_back(p.data);
            return out;
        };
        const auto flat = squares({"flat", 1, Point4d(0, 0, 0, 1), Vector3d(0, 1, 0)});
        ASSERT_EQ(flat.size(), 1u);
        EXPECT_EQ(flat[0][0].lo & 0x7FFF, 4u);
        // A steep ground normal lays the shadow flat as well.
        const auto steep = squares({"steep", 1, Point4d(0, 0, 0, 1), Vector3d(0.8f, 0.6f, 0)});
        ASSERT_EQ(steep.size(), 1u);
        // The normal (0.8, 0.6, 0) has length 1 and leans about 53 degrees from the vertical, yet
        // the packet must match the flat one byte for byte.
        EXPECT_EQ(std::memcmp(flat[0].data(), steep[0].data(), 13 * 16), 0);
        // Off screen or switched off: nothing.
        EXPECT_TRUE(squares({"behind", 1, Point4d(0, 0, -30, 1), Vector3d(0, 1, 0)}).empty());
        EXPECT_TRUE(squares({"off", 0, Point4d(0, 0, 0, 1), Vector3d(0, 1, 0)}).empty());
        // The character object's drawShadow lays the same square with its own
        // matrix: turned a quarter, the square turns with it.
        {
            EngObj3D figure;
            figure.shadow.flags = objShadow::kFlagDraw;
            figure.matrix = w;
            // Keeps the last matching packet, or an empty vector when nothing was drawn, which is
            // why the size is asserted before memcmp reads 13 quadwords.
            auto drawn = [&] {
                engtest::GifLog log;
                figure.drawShadow(Point4d(0, 0, 0, 1), Vector3d(0, 1, 0));
                std::vector<u128> out;
                for (const engtest::GifPacket& p : log.packets)
                    if (p.path == host::kGifPath3 && p.data.size() == 13) out = p.data;
                return out;
            };
            const std::vector<u128> ahead = drawn();
            ASSERT_EQ(ahead.size(), 13u);
            EXPECT_EQ(std::memcmp(ahead.data(), flat[0].data(), 13 * 16), 0) << "the shadow's own square";
            // The width changes before both remaining draws, and the turned square is compared
            // with this wide one, so the matrix is the only difference between them.
            figure.shadow.halfWidth = 1.0f;
            const std::vector<u128> wide = drawn();
            figure.matrix = Matrix::Identity();
            // A quarter turn about y written by hand: row 0 becomes (0, 0, -1) and row 2 becomes
            // (1, 0, 0), while the up axis stays.
            figure.matrix.m[0][0] = figure.matrix.m[2][2] = 0.0f;
            figure.matrix.m[0][2] = -1.0f;
            figure.matrix.m[2][0] = 1.0f;
            const std::vector<u128> turned = drawn();
            ASSERT_EQ(turned.size(), 13u);
            EXPECT_NE(std::memcmp(wide.data(), turned.data(), 13 * 16), 0) << "a quarter turn turns the square";
        }

        objShadowDestroy();
        EXPECT_EQ(objShadow::pImage, nullptr);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

}  // namespace

namespace {

// The spring of special vertices on records built by hand (no model: the
// update writes no links).
TEST(ModFur, FollowCompoundsAndFreeDrift) {
    // Two identical records test the chain between them: each passes its share of the movement on
    // to the next. The states start at zero, at rest.
    modFurRecord records[2] = {};
    modFurState states[2] = {};
    for (modFurRecord& r : records) {
        r.strips[0] = r.strips[1] = r.strips[2] = r.strips[3] = 0xFFFF;
        r.follow = 0.5f;
        r.stiffness = 0.5f;
        // A reach far beyond the movement of 1 keeps the limit from cutting either offset, which
        // would spoil the ratio checked below.
        r.maxDistance = 100.0f;
        r.retention = 0.9f;
    }
    modSpecialVertexManager m;
    m.numFur = 2;
    m.pFurRecords = records;
    m.pFurState = states;
    m.UpdateFur(Matrix::Identity(), Vector3d(1, 0, 0));
    // The second record sees the movement times both factors.
    ASSERT_NE(states[0].position.x, 0.0f);
    // With follow 0.5 in both records, the first sees a movement of 0.5 and the second 0.25, so
    // the offsets stand in the ratio 0.5.
    EXPECT_NEAR(states[1].position.x / states[0].position.x, 0.5f, 1e-5f);
    EXPECT_LT(states[0].position.x, 0.0f);  // pulled against the movement

    // No spring, full retention: a moving vertex drifts at its speed until
    // its reach, where it stops at the sphere.
    modFurRecord drift = {};
    drift.strips[0] = drift.strips[1] = drift.strips[2] = drift.strips[3] = 0xFFFF;
    drift.follow = 1.0f;
    drift.stiffness = 0.0f;
    drift.maxDistance = 2.5f;
    drift.retention = 1.0f;
    modFurState st = {};
    st.velocity = Vector3d(60, 0, 0);
    m.numFur = 1;
    m.pFurRecords = &drift;
    m.pFurState = &st;
    // A speed of 60 at about 60 updates a second is 1 per update: 1, then 2, then 3 cut back to
    // the reach of 2.5, where it stays.
    const float expected[4] = {1.0f, 2.0f, 2.5f, 2.5f};
    for (float x : expected) {
        m.UpdateFur(Matrix::Identity(), Vector3d(0, 0, 0));
        EXPECT_NEAR(st.position.x, x, 1e-4f);
    }
    // The last update was cut back to where it began, so its actual step, and with it the velocity
    // derived from that step, is zero.
    EXPECT_NEAR(st.velocity.x, 0.0f, 1e-3f);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
