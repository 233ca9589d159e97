// The engine object base: the stepping and easing of angles, positions and
// the fatal base queries; and the placeholder box on the GS.
#include "obj/engObjBase.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "host/gs.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The length of the half-open range for stored angles: 0 is in it and a full turn is stored as 0.
constexpr float kTwoPi = 6.28318530717958647692f;

// A base object as the derived classes' init() leaves it.
EngObjBase plainObject() {
    // ConstructorDefaults checks none of the fields set here, so tests that turn, move or copy an
    // object start from this one instead of a bare EngObjBase.
    EngObjBase o;
    o.rotation = xyzAngle(0, 0, 0);
    o.matrix = Matrix::Identity();
    o.scaleVector = Vector3d(1, 1, 1);
    o.initialHeading = 0;
    o.showBox = 0;
    o.velocity = Vector4d(0, 0, 0, 0);
    o.angularVelocity = 0;
    return o;
}

TEST(EngObjBase, ConstructorDefaults) {
    EngObjBase o;
    EXPECT_EQ(o.objectKind, -1);
    EXPECT_EQ(o.visible, 1);
    EXPECT_EQ(o.box.min.x, -1.0f);
    EXPECT_EQ(o.box.max.z, 1.0f);
    // The colours run from blue to green over the six faces. Face 1 is (0, 1/6, 5/6), which the
    // box test below sees as green 42 and blue 212 of 255.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(o.box.faceColours[i][0], 0.0f);
        EXPECT_FLOAT_EQ(o.box.faceColours[i][1], i / 6.0f);
        EXPECT_FLOAT_EQ(o.box.faceColours[i][2], 1.0f - i / 6.0f);
    }
    EXPECT_EQ(o.shadow.flags, 0u);
    EXPECT_EQ(o.shadow.colour.a, 16);
    EXPECT_EQ(o.shadow.halfWidth, 0.5f);
    EXPECT_EQ(o.shadow.depthBias, 2000);
}

// Any finite angle wraps into a turn in constant time; one that is not
// finite (which a loader refuses) gives 0 instead of a loop without end.
TEST(EngObjBase, WrappingTakesAnyAngle) {
    // fmod keeps the sign of its first argument, so the expected value for -1e30 has a turn added
    // to bring it into range.
    const struct {
        float a, wrapped;
    } cases[] = {
        {1.0f, 1.0f},
        {-1.0f, kTwoPi - 1.0f},
        {kTwoPi + 0.5f, 0.5f},
        {1e30f, std::fmod(1e30f, kTwoPi)},
        {-1e30f, std::fmod(-1e30f, kTwoPi) + kTwoPi},
        {INFINITY, 0.0f},
        {-INFINITY, 0.0f},
        {NAN, 0.0f},
    };
    for (const auto& c : cases) {
        const float w = engWrapAngle(c.a);
        EXPECT_FLOAT_EQ(w, c.wrapped) << c.a;
        // Written as two comparisons that must hold, so a NaN result fails as well.
        EXPECT_TRUE(w >= 0.0f && w < kTwoPi) << c.a;
        EngObjBase o = plainObject();
        o.setRotation(xyzAngle(c.a, c.a, c.a), false);
        EXPECT_TRUE(o.rotation.y >= 0.0f && o.rotation.y < kTwoPi) << c.a;
    }
}

TEST(EngObjBase, SteppingOneAngle) {
    enum Op { kRotate, kSlide };
    // For kRotate the amount is the largest step in radians; for kSlide it is the fraction of the
    // remaining way. Both go the shorter way round: from 0.1 to 6.2 is 6.1 forward but about 0.183
    // backward, so a step of 0.05 ends at 0.05.
    struct Case {
        const char* what;
        int axis;
        Op op;
        float from, target, amount, expected;
    } cases[] = {
        {"at the target, the backward branch moves by min(s, 0)", 1, kRotate, 1.0f, 1.0f, 0.3f, 1.0f},
        {"the short way round, backward", 1, kRotate, 0.1f, 6.2f, 0.05f, 0.05f},
        {"forward by the step", 0, kRotate, 1.0f, 2.0f, 0.25f, 1.25f},
        {"forward to the target when nearer than the step", 2, kRotate, 1.0f, 1.1f, 0.5f, 1.1f},
        {"a half turn goes backward", 1, kRotate, 1.0f, 1.0f + 3.14159265f, 0.5f, 0.5f},
        {"backward across 0 wraps", 1, kRotate, 0.1f, 6.0f, 0.3f, kTwoPi - 0.2f},
        {"a target above 2π loses its turns", 1, kRotate, 0.5f, 0.7f + kTwoPi, 0.1f, 0.6f},
        {"a negative target is lifted into range", 1, kRotate, 0.5f, -5.6f, 1.0f, 0.5f + (kTwoPi - 5.6f - 0.5f)},
        {"slide by one lands on the target", 0, kSlide, 0.5f, 2.5f, 1.0f, 2.5f},
        {"slide by one lands on a wrapped target", 0, kSlide, 0.5f, -0.5f, 1.0f, kTwoPi - 0.5f},
        {"slide by a quarter", 1, kSlide, 1.0f, 2.0f, 0.25f, 1.25f},
        {"slide the short way backward", 2, kSlide, 0.2f, 6.1f, 0.5f, 0.2f - 0.5f * (kTwoPi - 5.9f)},
    };
    for (const Case& c : cases) {
        EngObjBase o = plainObject();
        // The two angles not under test start at 0.3, so a change to the wrong axis shows at the
        // end of the loop.
        xyzAngle a(0.3f, 0.3f, 0.3f);
        (c.axis == 0 ? a.x : c.axis == 1 ? a.y : a.z) = c.from;
        o.setRotation(a, false);
        o.resetInitialHeading();
        // Both values are noted after the set-up, so that what is compared later is the effect of
        // the one step.
        const float headingBefore = o.initialHeading;
        const float yBefore = o.rotation.y;
        if (c.op == kRotate) {
            if (c.axis == 0) o.rotateXTo(c.target, c.amount);
            if (c.axis == 1) o.rotateYTo(c.target, c.amount);
            if (c.axis == 2) o.rotateZTo(c.target, c.amount);
        } else {
            if (c.axis == 0) o.slideXTo(c.target, c.amount);
            if (c.axis == 1) o.slideYTo(c.target, c.amount);
            if (c.axis == 2) o.slideZTo(c.target, c.amount);
        }
        const float got = c.axis == 0 ? o.rotation.x : c.axis == 1 ? o.rotation.y : o.rotation.z;
        EXPECT_NEAR(got, c.expected, 1e-5f) << c.what;
        // Only the y angle moves the heading reference, by the change made.
        EXPECT_NEAR(o.initialHeading - headingBefore, o.rotation.y - yBefore, 1e-5f) << c.what;
        for (int k = 0; k < 3; k++) {
            if (k == c.axis) continue;
            EXPECT_EQ(k == 0 ? o.rotation.x : k == 1 ? o.rotation.y : o.rotation.z, 0.3f) << c.what;
        }
    }
}

TEST(EngObjBase, SetRotationAndRotateWrapAndFollowTheHeading) {
    struct Case {
        float y, stored;
    } cases[] = {{-0.5f, kTwoPi - 0.5f}, {7.0f, 7.0f - kTwoPi}, {kTwoPi, 0.0f}, {3.0f, 3.0f}};
    for (const Case& c : cases) {
        EngObjBase o = plainObject();
        o.setRotation(0, c.y, 0, true);
        EXPECT_NEAR(o.rotation.y, c.stored, 1e-6f) << c.y;
        // The heading takes the angle before wrapping: 7.0 is stored as about 0.717 but moves
        // initialHeading by the full 7.0, since the old stored angle was 0.
        EXPECT_EQ(o.initialHeading, c.y) << "the new angle as given, minus the old stored one";
    }
    EngObjBase o = plainObject();
    // With false as the last argument the turn leaves the heading reference where it was.
    o.setRotation(0, 6.0f, 0, false);
    EXPECT_EQ(o.initialHeading, 0.0f);
    for (int i = 0; i < 3; i++) o.rotate(0, 1, 0);
    // 6 + 3 is 9, less one turn 2.7168. The reference gathers the three turns unwrapped and
    // reaches 3.0.
    EXPECT_NEAR(o.rotation.y, 2.7168f, 1e-4f);
    EXPECT_NEAR(o.initialHeading, 3.0f, 1e-6f);
}

TEST(EngObjBase, PositionTranslationAndClone) {
    EngObjBase o = plainObject();
    o.setPosition(1, 2, 3);
    EXPECT_EQ(o.getPosition()->w, 1.0f);
    o.translateWorld(Vector3d(1, 1, 1));
    // Row 3 of the matrix holds the position, so the move from (1, 2, 3) by one on each axis shows
    // here as 2.
    EXPECT_EQ(o.matrix.m[3][0], 2.0f);
    // A quarter turn with scale 2 along the axes, as a model's update builds it.
    o.matrix.m[2][0] = 2.0f;
    o.matrix.m[2][2] = 0.0f;
    // Row 2 is now (2, 0, 0): the object's own z axis points along world x with length 2. One unit
    // forward therefore moves x from 2 to 4 and leaves z at 4, which shows that the scale counts
    // in a relative move.
    o.translateRelative(0, 0, 1);
    EXPECT_EQ(o.getPosition()->x, 4.0f);
    EXPECT_EQ(o.getPosition()->z, 4.0f);
    o.scale(2, 3, 4);
    EXPECT_EQ(o.scaleVector.y, 3.0f);
    // The source gets values that differ from those of a plain object, so what clone copies and
    // what it leaves alone can be told apart.
    o.velocity = Vector4d(1, 2, 3, 4);
    o.angularVelocity = 0.5f;
    o.showBox = 1;
    o.shadow.flags = 1;
    o.box.min.x = -7;
    EngObjBase copy = plainObject();
    copy.clone(&o);
    EXPECT_EQ(copy.getPosition()->x, 4.0f);
    EXPECT_EQ(copy.velocity.w, 4.0f);
    EXPECT_EQ(copy.angularVelocity, 0.5f);
    EXPECT_EQ(copy.showBox, 1);
    EXPECT_EQ(copy.scaleVector.z, 4.0f);
    EXPECT_EQ(copy.shadow.flags, 0u) << "the shadow is not copied";
    EXPECT_EQ(copy.box.min.x, -1.0f) << "the box is not copied";
}

TEST(EngObjBase, OrientationFromAnUpVector) {
    struct Case {
        const char* what;
        Vector3d up;
        float heading;
    } cases[] = {
        {"straight up keeps the heading", Vector3d(0, 1, 0), 1.0f},
        {"leaning forward", Vector3d(0, 1, 0.3f).Normalized(), 0.0f},
        {"leaning sideways", Vector3d(0.4f, 1, 0).Normalized(), 0.5f},
        {"a negative target angle is reached", Vector3d(-0.4f, 1, 0).Normalized(), 0.0f},
    };
    for (const Case& c : cases) {
        EngObjBase o = plainObject();
        // Puts the heading into the object's z axis in the matrix and leaves the rotation angles
        // at 0. The first case requires this heading to come back as t.y.
        o.matrix.m[2][0] = std::sin(c.heading);
        o.matrix.m[2][2] = std::cos(c.heading);
        xyzAngle t;
        o.calculateOrientation(c.up, t);
        // The y axis the angles build lies along the up vector: row 1 of the
        // world matrix has cos x cos z in y, row 2 is (cos x sin y, sin x, cos x cos y).
        EXPECT_NEAR(std::cos(t.x) * std::cos(t.z), c.up.y, 1e-4f) << c.what;
        // Only a vertical up vector leaves the heading as it was, so t.y is not compared for the
        // leaning cases.
        if (c.up.x == 0 && c.up.z == 0) {
            EXPECT_NEAR(t.y, c.heading, 1e-5f) << c.what;
        }
        bool done = false;
        // The limit of 40 calls turns a slide that does not settle within the tolerance of 0.001
        // into a failed check instead of an endless loop.
        for (int i = 0; i < 40 && !done; i++) done = o.slideToOrientation(c.up, 0.5f, 0.001f);
        EXPECT_TRUE(done) << c.what << ": the shorter-way comparison reaches every target";
    }
}

TEST(EngObjBase, BaseQueriesAreFatal) {
    struct Case {
        const char* message;
        void (*call)(EngObjBase&);
    } cases[] = {
        {"Error: EngObjBase::getSizeInfo called\n\n", [](EngObjBase& o) { o.getSizeInfo(nullptr, nullptr, nullptr); }},
        {"Error: EngObjBase::getColliderInfo called\n\n",
         [](EngObjBase& o) { o.getColliderInfo(nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        systest::TerminalCapture capture;
        EXPECT_NE(engtest::run([&] {
                      EngObjBase o;
                      c.call(o);
                  }),
                  0);
        // The whole output must equal the message, so anything else printed on the way fails the
        // test.
        EXPECT_EQ(capture.text(), c.message);
    }
}

// The box drawn from 10 units in front of the default camera.
struct BoxDraw {
    std::vector<engtest::GifPacket> packets;
    u32 centre = 0, outside = 0;
};

// Draws one box at distance z inside a full frame and returns the packets it sent with two pixels
// of the result. minZ moves the near face alone; the other box limits keep their defaults.
BoxDraw drawBox(float z, float minZ) {
    BoxDraw out;
    EXPECT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // Static because the engine is given its address, which must stay valid after
                  // the lambda returns.
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  engBeginFrame();
                  Box box;
                  box.min.z = minZ;
                  Matrix world = Matrix::Identity();
                  world.m[3][2] = z;
                  {
                      // The log lives just for this block, so it holds what Box::Draw sent and
                      // nothing from the frame's begin or end.
                      engtest::GifLog log;
                      box.Draw(tRenderEnv::pTheRenderEnv, &world);
                      out.packets = log.packets;
                  }
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The low bit of the frame counter selects which of the two buffers is read, and
                  // the pixels are taken before engEndFrame closes the frame.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  auto pixel = [&](int x, int y) {
                      return host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                               static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                                               static_cast<u32>(y));
                  };
                  out.centre = pixel(d->settings.width / 2, d->settings.height / 2);
                  out.outside = pixel(4, 4);
                  engWaitD1();
                  engEndFrame();
              }),
              0);
    return out;
}

TEST(Box, DefaultBoxSends73QuadwordsAndShows) {
    const BoxDraw b = drawBox(10.0f, -1.0f);
    ASSERT_EQ(b.packets.size(), 1u);
    const auto& p = b.packets[0];
    EXPECT_EQ(p.path, host::kGifPath3);
    // One tag and two quadwords for each of 36 vertices: 1 + 36 * 2 = 73. Six faces of two
    // triangles give the 36.
    ASSERT_EQ(p.data.size(), 73u);
    EXPECT_EQ(p.data[0].lo & 0x7FFF, 36u) << "one loop a vertex";
    EXPECT_EQ((p.data[0].lo >> 47) & 0x7FF, 0xBu) << "Gouraud triangles";
    // The register list is RGBAQ, then XYZF2, so data[1] is the first vertex's colour with red and
    // green in its low half and blue and alpha in its high half.
    EXPECT_EQ(p.data[0].hi, 0x41u);
    // The first face drawn is the min.z face in colour 1: green 42, blue 212.
    EXPECT_EQ(static_cast<u32>(p.data[1].lo >> 32), 42u);
    EXPECT_EQ(static_cast<u32>(p.data[1].hi), 212u);
    EXPECT_EQ(static_cast<u32>(p.data[1].hi >> 32), 255u);
    // The camera looks at the min.z face: colour 1 fills the screen's middle.
    // (The frame is dithered: green may come out one lower.)
    EXPECT_EQ(b.centre >> 16, 212u);
    EXPECT_NEAR(static_cast<int>((b.centre >> 8) & 0xFF), 42, 1);
    EXPECT_EQ(b.centre & 0xFF, 0u);
    // The corner pixel stays black, so the colour in the middle comes from the box and not from a
    // fill of the whole screen.
    EXPECT_EQ(b.outside, 0u);
}

TEST(Box, AMinZCornerOffScreenSendsNothing) {
    // The min.z face behind the camera; the rest of the box in front.
    const BoxDraw behind = drawBox(0.5f, -3.0f);
    // The near face lies at 0.5 - 3 = -2.5 and the far one at 0.5 + 1 = 1.5. The box is dropped as
    // a whole, not clipped, so no packet goes out and the middle stays black.
    EXPECT_TRUE(behind.packets.empty());
    EXPECT_EQ(behind.centre, 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
