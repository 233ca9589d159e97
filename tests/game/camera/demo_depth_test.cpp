// The game camera's depth range on the picture: at the waterside's start,
// with nothing pressed, the ground, the walls across the course and the
// fortress wall beyond hold in the depth buffer the depths that the
// engine's default set-up for a 16-bit depth buffer gives their distances
// (near 0.25, far 60000, the near plane at 61440): the nearer the larger,
// none held at the buffer's top.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixtures/demo_waterside.h"
#include "fixtures/demo_weapon_anims.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using namespace fixtures;

constexpr u64 kLook = 40;

struct Surface {
    const char* what;
    Point4d at;
    bool onScreen = false;
    float distance = 0.0f;
    u32 depth = 0;
};

std::vector<Surface> gSurfaces;

void frame() {
    if (demotest::levelField() != kLook) return;
    for (Surface& s : gSurfaces) {
        int x = 0, y = 0;
        s.onScreen = demotest::toPixel(s.at, &x, &y);
        s.distance = demotest::viewDistance(s.at);
        if (s.onScreen) s.depth = demotest::drawnDepth(x, y);
    }
    demotest::endLevel();
}

}  // namespace

TEST(DemoDepth, TheWatersidesGroundAndWallsHoldTheirSixteenBitDepths) {
    // Beside the player (who stands at the start, ahead of the camera), on
    // the faces of the wall across the course either side of its passage,
    // and on the fortress wall seen over it.
    gSurfaces = {{"ground right", Point4d(-2.5f, 0.0f, -28.0f, 1.0f)},
                 {"ground left", Point4d(2.5f, 0.0f, -27.0f, 1.0f)},
                 {"first wall left", Point4d(4.0f, 1.0f, kDemoPassage[0], 1.0f)},
                 {"first wall right", Point4d(-4.0f, 1.5f, kDemoPassage[0], 1.0f)},
                 {"fortress wall", Point4d(-5.0f, 1.5f, kDemoFortressWallZ, 1.0f)}};
    std::vector<fixtures::WadFile> extra = demoWatersideWadFiles();
    for (fixtures::WadFile& f : demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    demotest::drawPicturesAround({kLook});
    ASSERT_EQ(demotest::runRuins(frame, {}, extra, eLevel(kDemoWatersideLevel)), 0);
    std::vector<Surface> seen = gSurfaces;
    for (const Surface& s : seen) {
        ASSERT_TRUE(s.onScreen) << s.what;
        const float want = demotest::sixteenBitDepth(s.distance);
        EXPECT_LT(s.depth, 0xFFFFu) << s.what << ": not held at the top";
        EXPECT_NEAR(static_cast<float>(s.depth), want, 0.02f * want + 16.0f) << s.what << " at " << s.distance;
    }
    std::sort(seen.begin(), seen.end(), [](const Surface& a, const Surface& b) { return a.distance < b.distance; });
    for (size_t i = 1; i < seen.size(); i++)
        EXPECT_GT(seen[i - 1].depth, seen[i].depth) << seen[i - 1].what << " is nearer than " << seen[i].what;
}

}  // namespace VORUNDEL_TEST_FILE
