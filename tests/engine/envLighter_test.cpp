// Lighting of objects: the nearest LIT1 lights, the camera light, the
// sampled and eased ambient colour, mix colours and the slot rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "env/envLighter.h"
#include "env_level_fixture.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

using namespace leveltest;
using fixtures::EnyLight;
using fixtures::EnyLights;

namespace {

// A light on the x axis, so that with the object at the origin its distance is simply x. The
// default colour has three different channels, which shows up any mix-up between them.
EnyLight light(float x, float radius, u8 r = 200, u8 g = 100, u8 b = 50) {
    EnyLight l;
    l.position[0] = x;
    l.radius = radius;
    l.r = r;
    l.g = g;
    l.b = b;
    return l;
}

// A level with `lights` listed in its one cell as `cell`, and a floor of
// colour (100, 60, 20) under the origin.
fixtures::EnyLayout litLevel(std::vector<EnyLight> lights, std::vector<u16> cell, bool withLights = true) {
    // One strip of four vertices at y = -1. All four have the same colour, so the sampled ambient
    // does not depend on where the floor is hit.
    fixtures::EnyFile f = oneCell({strip({vtx(-1, -1, -1, 100, 60, 20), vtx(-1, -1, 1, 100, 60, 20),
                                          vtx(1, -1, -1, 100, 60, 20), vtx(1, -1, 1, 100, 60, 20)})});
    // Without lights the chunk is left out altogether, which is a different case from a chunk
    // whose lists are empty.
    if (withLights) f.light1 = fixtures::enyLit1(EnyLights{std::move(lights), {std::move(cell)}}, 1);
    return fixtures::writeEnyWithCollision(f, listing({0}));
}

// Loads the level, starts the lighter on it with a display of `frameTime`
// seconds a frame, and runs `body`.
void lit(const fixtures::EnyLayout& layout, std::function<void(EnvironmentLighter&)> body, float frameTime = 0.5f) {
    // The level is declared first in the body, so the lighter is destroyed while the level it was
    // started on still exists.
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  // Only the frame time and frame counter are needed, so the system start-up is
                  // skipped. The fixture deletes this object when the run ends.
                  sysDisplayEnv::pTheDisplayEnv = new sysDisplayEnv;
                  sysDisplayEnv::pTheDisplayEnv->frameTime = frameTime;
                  EnvironmentLighter& el = EnvironmentLighter::lighter;
                  // The lighter is one static object shared by all the tests, so anything an
                  // earlier run left in it is cleared before Init.
                  el.Destroy();
                  el.Init();
                  body(el);
                  el.Destroy();
              }),
              0);
}

// Frames go by between updates.
void nextFrame() { sysDisplayEnv::pTheDisplayEnv->frame++; }

}  // namespace

// The colour falls off linearly to zero at the radius: 4 units into a radius of 8 leaves half, so
// (200, 100, 50) becomes (100, 50, 25). A light at the radius and no light at all both give black.
TEST(EnvLighter, PointLightsFadeWithDistance) {
    struct Case {
        const char* what;
        float x;
        u8 r, g, b;
    } cases[] = {
        {"4 units inside a radius of 8: f = 0.5", 4, 100, 50, 25},
        {"exactly at the radius: chosen, black", 8, 0, 0, 0},
        {"beyond the radius", 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        lit(litLevel({light(c.x, 8)}, {0}), [&](EnvironmentLighter& el) {
            const int id = el.Register();
            const Point4d at(0, 0, 0, 1);
            elLightInfo* info = el.Update(id, &at, nullptr);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->colours[0].r, c.r) << c.what;
            EXPECT_EQ(info->colours[0].g, c.g) << c.what;
            EXPECT_EQ(info->colours[0].b, c.b) << c.what;
            EXPECT_FLOAT_EQ(info->lightColours.m[0][0], c.r / 255.0f) << c.what;
            // At 9 units no light is chosen, so there is no direction to check.
            if (c.x <= 8) {
                EXPECT_FLOAT_EQ(info->lightVectors.m[0][0], 1.0f) << c.what << ": -(unit direction)";
            }
            // The cell has a single light, so the second point light stays black.
            EXPECT_EQ(info->colours[1].r, 0) << c.what;
        });
    }
}

// Light 0 is 40 units away with a radius of 8 and is passed over; light 1, at 2 units, is taken.
// Light 2 is nearer still, but the search of the cell has already ended.
TEST(EnvLighter, TheFirstLightWithinRadiusEndsTheCell) {
    // The cell lists a far light, then two near ones: the second near one is not looked at.
    lit(litLevel({light(40, 8), light(2, 8), light(1, 8)}, {0, 1, 2}), [](EnvironmentLighter& el) {
        int out[2];
        el.FindNearestLights(Point4d(0, 0, 0, 1), out, 2);
        // Results are indexes into the level's light records, with -1 for a place that was not
        // filled.
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], -1);
    });
}

// Follows one slot from registration through its first sample, a tint and a change of settings.
// The expected numbers build on one another, so the order of the steps matters.
TEST(EnvLighter, AmbientSampledEasedAndTinted) {
    lit(litLevel({}, {}), [](EnvironmentLighter& el) {
        const int id = el.Register();
        EXPECT_EQ(el.slots[id].ambient.r, 48) << "a level collider exists";
        const Point4d at(0, 0, 0, 1);
        // The first update samples in full: target = sample + 8, taken at once.
        elLightInfo* info = el.Update(id, &at, nullptr);
        // The floor's (100, 60, 20) with 8 added to each channel.
        EXPECT_EQ(info->ambient.r, 108);
        EXPECT_EQ(info->ambient.g, 68);
        EXPECT_EQ(info->ambient.b, 28);
        EXPECT_TRUE(info->flags & kLightLastWasFull);
        // Mix colour 128: the ambient row is the ambient; two black point lights;
        // the third light twice the ambient before this update (48).
        EXPECT_FLOAT_EQ(info->lightColours.m[3][0], 108 / 255.0f);
        EXPECT_EQ(info->colours[0].r, 0);
        EXPECT_EQ(info->colours[1].r, 0);
        EXPECT_EQ(info->colours[2].r, 96);
        el.SetMixColor(id, IColorVector{255, 255, 255, 0});
        nextFrame();
        info = el.Update(id, &at, nullptr);
        // A mix colour of 128 leaves the ambient as it is, and 255 nearly doubles it: 108 * 255 =
        // 27540, and shifted right by 7 that is 215.
        EXPECT_FLOAT_EQ(info->lightColours.m[3][0], 215 / 255.0f) << "(108 * 255) >> 7";
        EXPECT_FLOAT_EQ(info->lightColours.m[3][1], 135 / 255.0f);
        // The previous update left the ambient at (108, 68, 28), and the third light is twice
        // that, without the mix colour: 216 in red and 56 in blue.
        EXPECT_EQ(info->colours[2].r, 216);
        EXPECT_EQ(info->colours[2].b, 56);
        // Settings scale and limit the next full sample.
        el.ChangeSettings(elSettings{2.0f, 150});
        // No frame has gone by since the last update, so the flag is set by hand to ask for a full
        // sample now.
        el.slots[id].flags |= kLightNeedsFullSample;
        info = el.Update(id, &at, nullptr);
        // With a scale of 2 red would be 100 * 2 + 8 = 208 and is held at the limit of 150; green
        // and blue come to 128 and 48 and stay below it.
        EXPECT_EQ(info->targetAmbient.r, 150);
        EXPECT_EQ(info->targetAmbient.g, 128);
        EXPECT_EQ(info->targetAmbient.b, 48);
    });
}

// The mix colour starts at 128 and has 2 seconds to reach 0. At half a second a frame that is four
// steps of 32, and the fifth update shows that it stays at the target.
TEST(EnvLighter, FadeReachesItsTargetWhenTimeRunsOut) {
    lit(litLevel({}, {}), [](EnvironmentLighter& el) {
        const int id = el.Register();
        const Point4d at(0, 0, 0, 1);
        el.ChangeMixColor(id, IColorVector{0, 0, 0, 0}, 2.0f);
        std::vector<int> reds;
        for (int i = 0; i < 5; i++) {
            nextFrame();
            reds.push_back(el.Update(id, &at, nullptr)->mixColour.r);
        }
        EXPECT_EQ(reds, (std::vector<int>{96, 64, 32, 0, 0}));
        EXPECT_EQ(el.slots[id].mixTimeLeft, 0.0f);
        // Invalid ids are ignored.
        el.SetMixColor(50, IColorVector{1, 1, 1, 1});
        // Ids run from 0 to 49, so 50 is the first one out of range. A null position and a free
        // slot also give a null result.
        EXPECT_EQ(el.Update(50, &at, nullptr), nullptr);
        EXPECT_EQ(el.Update(id, nullptr, nullptr), nullptr);
        EXPECT_EQ(el.Update(id + 1, &at, nullptr), nullptr) << "a free slot";
    });
}

// A level with no light chunk is accepted: the data version is 0, and Update still returns a
// usable record whose point lights are black.
TEST(EnvLighter, NoLightChunkGivesBlackPointLights) {
    lit(litLevel({}, {}, false), [](EnvironmentLighter& el) {
        EXPECT_EQ(el.lightDataVersion, 0);
        const int id = el.Register();
        const Point4d at(0, 0, 0, 1);
        elLightInfo* info = el.Update(id, &at, nullptr);
        // The channels cannot be negative, so a sum of 0 means that each of those added is 0.
        EXPECT_EQ(info->colours[0].r + info->colours[0].g + info->colours[1].r + info->colours[1].b, 0);
    });
}

// These cases cannot go through lit(), which expects the run to end normally. The one with the bad
// light index has an empty body because the stop comes before the body is reached.
TEST(EnvLighter, FailuresStopTheGame) {
    struct Case {
        const char* what;
        fixtures::EnyLayout layout;
        std::function<void(EnvironmentLighter&)> body;
        const char* message;
    } cases[] = {
        {"the 51st registration", litLevel({}, {}),
         [](EnvironmentLighter& el) {
             // Slots are handed out in order from 0, and all 50 have to be taken before the next
             // call can fail.
             for (int i = 0; i < 50; i++) EXPECT_EQ(el.Register(), i);
             el.Register();
         },
         "EnvironmentLighter::Register-too many lit objects active (max is 50)"},
        {"unregistering a free slot", litLevel({}, {}), [](EnvironmentLighter& el) { el.Unregister(3); },
         "EnvironmentLighter::Unregister-invalid id 3"},
        {"a light index past the records", litLevel({light(0, 1)}, {1}), [](EnvironmentLighter&) {},
         "cell 0 names light 1 of 1"},
    };
    for (Case& c : cases) {
        // A new capture for each case, so a message from the case before cannot satisfy the check.
        systest::TerminalCapture terminal;
        EXPECT_NE(engtest::run([&] {
                      Level l;
                      load(l, c.layout);
                      EnvironmentLighter::lighter.Destroy();
                      EnvironmentLighter::lighter.Init();
                      c.body(EnvironmentLighter::lighter);
                  }),
                  0)
            << c.what;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << c.what << ": " << terminal.text();
        // The stopped run never reached a Destroy of its own after the body, and the static
        // lighter would carry its slots on.
        EnvironmentLighter::lighter.Destroy();
    }
}

TEST(EnvLighter, RoundRobinFullSamplingAndTheCameraLight) {
    lit(litLevel({}, {}), [](EnvironmentLighter& el) {
        const int a = el.Register(), b = el.Register();
        const Point4d at(0, 0, 0, 1);
        // Not a plain query: each call performs a real update of the slot, then reports whether
        // that update sampled in full.
        auto full = [&](int id) { return (el.Update(id, &at, nullptr)->flags & kLightLastWasFull) != 0; };
        // Frame 0: both new, both sampled in full.
        EXPECT_TRUE(full(a));
        EXPECT_TRUE(full(b));
        // Then one slot a frame, in turn.
        nextFrame();
        EXPECT_TRUE(full(a));
        EXPECT_FALSE(full(b));
        nextFrame();
        EXPECT_FALSE(full(a));
        EXPECT_TRUE(full(b));
        // Without a camera the third light comes along (1, 1, 1); with one,
        // from position - camera + (5, -10, 5).
        const float s = 1.0f / std::sqrt(3.0f);
        EXPECT_FLOAT_EQ(el.slots[a].lightVectors.m[0][2], -s);
        tCamera camera;
        camera.position = Point4d(10, 0, 0, 1);
        tRenderEnv render;
        render.SetCamera(&camera);
        // The environment made here is on the stack, and the fixture deletes whatever
        // pTheRenderEnv points to when the run ends, so the earlier pointer is kept and put back
        // right after the update.
        tRenderEnv* const runs = tRenderEnv::pTheRenderEnv;
        tRenderEnv::pTheRenderEnv = &render;
        elLightInfo* info = el.Update(a, &at, nullptr);
        tRenderEnv::pTheRenderEnv = runs;
        const float len = std::sqrt(25.0f + 100.0f + 25.0f);
        // The object at 0 less the camera at x = 10, plus (5, -10, 5), is (-5, -10, 5). The matrix
        // holds the negated unit vector, with the component as first index and the light as
        // second.
        EXPECT_FLOAT_EQ(info->lightVectors.m[0][2], 5.0f / len);
        EXPECT_FLOAT_EQ(info->lightVectors.m[1][2], 10.0f / len);
        EXPECT_FLOAT_EQ(info->lightVectors.m[2][2], -5.0f / len);
        EXPECT_FLOAT_EQ(info->lightVectors.m[3][3], 1.0f);
    });
}

}  // namespace VORUNDEL_TEST_FILE
