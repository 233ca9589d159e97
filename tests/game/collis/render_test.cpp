// The debug drawing calls: how many lines each shape makes, where the ends
// land, the saved render environment, and pixels of a rectangle and a cross.
#include "collis/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "eng/basic.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "obj/lobrecord.h"
#include "host/gs.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The two ends of each line drawn, in GS units (16 to the unit of an identity camera).
struct Line {
    // Index 0 is the first vertex in the packet and index 1 the second, so a test can tell where a
    // line starts from where it ends.
    float x[2], y[2], z[2];
};

// Runs draw inside the engine and turns the GIF packets it sends back into lines. Since world to
// screen is the identity, the returned coordinates are the ones handed to the drawing call, to the
// nearest sixteenth or so.
std::vector<Line> linesDrawn(const std::function<void()>& draw) {
    std::vector<Line> out;
    EXPECT_EQ(engtest::run([&] {
                  engtest::display();
                  reCreate();
                  // The static camera outlives the call, so Init clears what an earlier call left
                  // before the matrix is set again.
                  static tCamera camera;
                  camera.Init();
                  camera.worldToScreen = Matrix::Identity();
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  engtest::GifLog log;
                  draw();
                  for (const auto& p : log.packets) {
                      // One path 3 packet counts as one line; packets on the other paths are
                      // ignored. The line counts in these tests are therefore packet counts.
                      if (p.path != host::kGifPath3) continue;
                      Line l{};
                      // Element 0 is skipped, then elements go in pairs with the position second,
                      // so the two vertices are read from elements 2 and 4. A packet too short for
                      // both still counts as a line, with zeros for the missing end.
                      for (size_t i = 1, v = 0; i + 1 < p.data.size() && v < 2; i += 2, v++) {
                          const u128& xyz = p.data[i + 1];
                          // Positions are fixed point with 4 fraction bits: 0x00A0 is 160, which
                          // gives 10.0. The cast to s16 keeps points left of or above the origin
                          // negative, so 0xFFF0 reads as -1 and not 4095.
                          l.x[v] = static_cast<float>(static_cast<s16>(xyz.lo & 0xFFFF)) / 16.0f;
                          l.y[v] = static_cast<float>(static_cast<s16>((xyz.lo >> 32) & 0xFFFF)) / 16.0f;
                          l.z[v] = static_cast<float>(static_cast<u32>(xyz.hi)) / 16.0f;
                      }
                      out.push_back(l);
                  }
              }),
              0);
    return out;
}

const Rgba kRed(255, 0, 0, 128);

TEST(RenderTest, LineCounts) {
    // The expected counts show the limits as well as the plain cases. A circle of 20 sides comes
    // out as 8 lines, and 0 sides draw nothing. A cylinder takes three lines a side, so 8 sides
    // make 24. The box call must return true although it sends no line.
    struct Case {
        const char* what;
        std::function<void()> draw;
        size_t lines;
    } cases[] = {
        {"circle of 3", [] { render_drawCircle(Circle(Point4d(5, 5, 5, 1), 2.0f), 0.0f, 3, kRed); }, 3},
        {"circle of 20", [] { render_drawCircle(Circle(Point4d(5, 5, 5, 1), 2.0f), 0.0f, 20, kRed); }, 8},
        {"circle of 0", [] { render_drawCircle(Circle(Point4d(5, 5, 5, 1), 2.0f), 0.0f, 0, kRed); }, 0},
        {"cylinder of 8", [] { render_drawCylinder(CylinderV(Point4d(5, 5, 5, 1), Point4d(5, 9, 5, 1), 1.0f), 8, kRed); }, 24},
        {"cylinder of 0", [] { render_drawCylinder(CylinderV(Point4d(5, 5, 5, 1), Point4d(5, 9, 5, 1), 1.0f), 0, kRed); }, 0},
        {"sphere of 4", [] { render_drawSphere(SphereV(Point4d(5, 5, 5, 1), 1.0f), 4, kRed); }, 4},
        {"box", [] { EXPECT_TRUE(render_drawBox(BoxV(Point4d(0, 0, 0, 1), Point4d(1, 1, 1, 1)), kRed)); }, 0},
        {"cross-hair", [] {
             Point4d p(5, 5, 5, 1);
             render_drawCrossHair(&p, 1.0f, kRed);
         }, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(linesDrawn(c.draw).size(), c.lines) << c.what;
}

TEST(RenderTest, ShapesLandWhereTheyShould) {
    // A circle facing heading 0 stands in the x-y plane at the centre's z and starts at its top.
    const auto circle = linesDrawn([] { render_drawCircle(Circle(Point4d(10, 10, 7, 0), 2.0f), 0.0f, 4, kRed); });
    // An assertion, because circle[0] is read below and would be out of range on an empty result.
    ASSERT_EQ(circle.size(), 4u);
    for (const Line& l : circle) {
        for (int v = 0; v < 2; v++) {
            EXPECT_NEAR(l.z[v], 7.0f, 0.1f);
            // Each end must lie on the circle, 2 from the centre (10, 10). The tolerance of 0.1
            // leaves room for the sixteenth (0.0625) to which positions are rounded.
            EXPECT_NEAR(std::hypot(l.x[v] - 10.0f, l.y[v] - 10.0f), 2.0f, 0.1f);
        }
    }
    // The top is the centre's y plus the radius: 10 + 2 = 12.
    EXPECT_NEAR(circle[0].y[0], 12.0f, 0.1f);

    // Upright cylinders run from A toward B, up or down.
    struct Case {
        // The y of B, with A at 10: 14 puts B above A and 6 puts it below. The first end of a side
        // line must stay at A in both cases.
        float by;
    } upright[] = {{14.0f}, {6.0f}};
    for (const Case& k : upright) {
        const auto cyl = linesDrawn([&] { render_drawCylinder(CylinderV(Point4d(10, 10, 10, 1), Point4d(10, k.by, 10, 1), 1.0f), 4, kRed); });
        ASSERT_EQ(cyl.size(), 12u);
        // Every third line joins a bottom point to its top point.
        for (size_t i = 2; i < cyl.size(); i += 3) {
            EXPECT_NEAR(cyl[i].y[0], 10.0f, 0.1f) << k.by;
            EXPECT_NEAR(cyl[i].y[1], k.by, 0.1f) << k.by;
        }
    }
    // A level axis along +x: the side lines run from A to B.
    const auto level = linesDrawn([] { render_drawCylinder(CylinderV(Point4d(10, 10, 10, 1), Point4d(16, 10, 10, 1), 1.0f), 4, kRed); });
    ASSERT_EQ(level.size(), 12u);
    for (size_t i = 2; i < level.size(); i += 3) {
        EXPECT_NEAR(level[i].x[0], 10.0f, 0.1f);
        EXPECT_NEAR(level[i].x[1], 16.0f, 0.1f);
        // With the axis along x, the radius shows in the y-z plane, so the distance from the axis
        // is taken from y and z.
        EXPECT_NEAR(std::hypot(level[i].y[0] - 10.0f, level[i].z[0] - 10.0f), 1.0f, 0.1f);
    }

    // The cross: the upright line first, then the one along x, both through the point.
    Point4d p(20, 30, 5, 1);
    const auto cross = linesDrawn([&] { render_drawCrossHair(&p, 2.0f, kRed); });
    ASSERT_EQ(cross.size(), 2u);
    // Each row is x and y of the first end, then x and y of the second. With the point at (20, 30)
    // and an arm of 2, the upright runs from y 32 to 28 and the level line from x 22 to 18. Whole
    // numbers survive the fixed point exactly, so they are compared without a tolerance.
    const float want[2][4] = {{20, 32, 20, 28}, {22, 30, 18, 30}};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(cross[i].x[0], want[i][0]) << i;
        EXPECT_EQ(cross[i].y[0], want[i][1]) << i;
        EXPECT_EQ(cross[i].x[1], want[i][2]) << i;
        EXPECT_EQ(cross[i].y[1], want[i][3]) << i;
        EXPECT_EQ(cross[i].z[0], 5.0f) << i;
    }

    Point4d a(1, 2, 3, 0), b(4, 5, 6, 7);
    // The call writes through its pointers: the w of 0 and the w of 7 both come back as 1, so a
    // caller's points are changed by drawing them.
    const auto line = linesDrawn([&] { render_drawLine(&a, &b, kRed); });
    EXPECT_EQ(line.size(), 1u);
    EXPECT_EQ(a.w, 1.0f);
    EXPECT_EQ(b.w, 1.0f);
}

TEST(RenderTest, SavedEnvironmentIsACopy) {
    // Clears whatever an earlier test saved, so the null check below does not depend on test
    // order.
    render_init();
    EXPECT_EQ(render_getSavedRenderEnvironment(), nullptr);
    static tRenderEnv live;
    static tCamera camera;
    camera.Init();
    camera.position = Point4d(1, 2, 3, 0);
    live.SetCamera(&camera);
    live.viewportWidth = 321;
    // Saving null is accepted and leaves nothing saved.
    render_saveRenderEnvironment(nullptr);
    EXPECT_EQ(render_getSavedRenderEnvironment(), nullptr);
    render_saveRenderEnvironment(&live);
    tRenderEnv* saved = render_getSavedRenderEnvironment();
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved, &live);
    EXPECT_EQ(saved->viewportWidth, 321);
    ASSERT_NE(saved->camera, nullptr);
    // The copy goes one level deep: the camera is duplicated too. That is why moving the live
    // camera to 9 afterwards still leaves the saved x at 1.
    EXPECT_NE(saved->camera, &camera);
    camera.position = Point4d(9, 9, 9, 0);
    EXPECT_EQ(saved->camera->position.x, 1.0f);
    render_init();
    EXPECT_EQ(render_getSavedRenderEnvironment(), nullptr);
}

TEST(RenderTest, RectanglePixels) {
    std::vector<u32> rect;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  engBeginFrame();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  Point2d a(100, 50), b(140, 80);
                  render_drawRect2D(&a, &b, Rgba(200, 100, 50, 128));
                  // The pixels are read only after this wait and before engEndFrame, while the
                  // page chosen from the frame number is still the one drawn to.
                  engWaitD1();
                  // Two pages take turns by the parity of the frame number. The page is multiplied
                  // by 32 below because a GS page holds 32 blocks.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  auto pixel = [&](int x, int y) {
                      return host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                               static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                                               static_cast<u32>(y));
                  };
                  // The rectangle covers x 100 to 140 and y 50 to 80. The first two points lie
                  // inside, at the centre and next to a corner; the other four lie 2 pixels
                  // outside the left, right, top and bottom edges. The edges themselves are not
                  // sampled.
                  for (auto [x, y] : {std::pair{120, 65}, {101, 51}, {98, 65}, {142, 65}, {120, 48}, {120, 82}})
                      rect.push_back(pixel(x, y));
                  engEndFrame();
              }),
              0);
    // Red sits in the lowest byte: 200 is 0xC8, 100 is 0x64 and 50 is 0x32, giving 0x3264C8. The
    // 24-bit format has no alpha.
    const u32 want[] = {0x3264C8, 0x3264C8, 0, 0, 0, 0};
    ASSERT_EQ(rect.size(), 6u);
    for (size_t i = 0; i < rect.size(); i++) EXPECT_EQ(rect[i], want[i]) << i;
}

}  // namespace

// The level objects' debug crosses: with the "debug level" switch on, one at
// the object and one at each stored point of its record.
TEST(RenderTest, LevelObjectCrossesFollowTheDebugLevelSwitch) {
    // The switch lives in the global game object, so its value is put back at the end for the
    // tests that follow.
    const s32 saved = game.debug.debugLevel;
    alignas(16) static u8 record[kLobPrivateSize];
    for (u32 i = 0; i < 2; i++) {
        // The two stored points are (6, 6, 6) and (7, 6, 6). The rest of the static buffer stays
        // zero.
        const float at[3] = {6.0f + i, 6.0f, 6.0f};
        std::memcpy(record + kLobOffPrivateWaypoints + kLobPrivateWaypointSize * i, at, sizeof at);
    }
    Obj3D o{};
    o.position = Point4d(5, 5, 5, 1);
    // A cross is two lines. With the switch on, the object alone gives 2, and the object plus two
    // stored points gives 3 * 2 = 6. Without a record, asking for stored points adds nothing.
    struct Case {
        s32 on;
        bool withRecord, storedPoints;
        size_t lines;
    } cases[] = {{0, true, true, 0}, {1, false, true, 2}, {1, true, true, 6}, {1, true, false, 2}};
    for (const Case& c : cases) {
        game.debug.debugLevel = c.on;
        o.lobBase = c.withRecord ? reinterpret_cast<envLevelObjectBase*>(record) : nullptr;
        o.lobKind = 0;
        EXPECT_EQ(linesDrawn([&] { levobjDrawDebugCrosses(&o, c.storedPoints); }).size(), c.lines)
            << c.on << c.withRecord << c.storedPoints;
    }
    o.lobBase = nullptr;
    game.debug.debugLevel = saved;
}

}  // namespace VORUNDEL_TEST_FILE
