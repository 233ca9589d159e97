// The pick-up effects in a run of the demo ruins: the health pickup's halo
// over it (a field with the "Pickup Fx" switch off against one with it on),
// then, once the player steps onto it, its trailed burst; the beams over the
// raven's first perches; the exit's point the level start takes from the
// ruins' exit waypoint (the column there is the weather test's: it walks to
// the island's exit).
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/player/figure_fixture.h"
#include "player/player.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kDark = 20, kLit = 24, kStep = 28, kSeen = 36, kEnd = 40;
const Point4d kHealth(-2.5f, 0.6f, -25.0f, 1.0f);

struct PickupRun {
    int frame = 0;
    demotest::Region dark, lit;
    u32 glowsDrawn = 0;
    u32 beamsDrawn = 0;  // the raven's perch beams of the last drawn frame
    u32 records = 0;
    u32 longestTrail = 0;
    Point4d exitPoint;
} gRun;

void pickupFrame() {
    PickupRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    if (r.frame == 1) {
        // The start trigger's record lets group 1 (the pickups) in.
        demotest::letInEnemyGroup1();
        r.exitPoint = sfx.endOfLevelPoint;
    }
    // The debug menu's "Pickup Fx": off for the dark picture, on again after it.
    game.debug.pickupFx = field >= kDark - 3 && field <= kDark ? 0 : 1;
    int hx, hy;
    if (field == kDark - 8 && demotest::toPixel(kHealth, &hx, &hy))
        // The pictures read the pickup's 9 x 9 pixels only (and the camera settles a little by then).
        demotest::drawOnlyRectangle(std::max(hx - 24, 0), std::max(hy - 24, 0), std::min(hx + 24, demotest::frameWidth() - 1),
                                    std::min(hy + 24, demotest::frameHeight() - 1));
    engWaitD1();
    if (field == kDark) r.dark = demotest::region(kHealth);
    if (field == kLit) {
        r.lit = demotest::region(kHealth);
        r.glowsDrawn = sfx.pNumGlowFlares;
        for (const auto& info : sfx.pauseBirdBeamInfo) r.beamsDrawn += info[0];
    }
    Player* p = figuretest::player();
    if (p && field == kStep) {
        // Hurt, as a blow would leave him: the health pickup can be touched only below his maximum.
        p->life.hitPoints -= 40.0f;
        p->setPosition(kHealth.x, 0.0f, kHealth.z);
    }
    if (field == kSeen) {
        r.records = sfx.pickUpEffectCount;
        for (u32 i = 0; i < sfx.pickUpEffectCount && i < SfxManager::kPickUpEffects; i++)
            for (const Partikle& t : sfx.pickUpEffects[i].trails)
                if (t.count > r.longestTrail) r.longestTrail = t.count;
    }
    if (field >= kEnd) demotest::endLevel();
}

TEST(DemoPickupFx, HaloOverThePickupThenItsTrailedBurst) {
    gRun = PickupRun{};
    demotest::drawPicturesAround({kDark, kLit});
    ASSERT_EQ(demotest::runRuins(pickupFrame, {}), 0);
    game.debug.pickupFx = 1;
    const PickupRun& r = gRun;
    EXPECT_GE(r.glowsDrawn, 1u);
    EXPECT_GE(r.beamsDrawn, 1u);
    ASSERT_GE(r.lit.x, 0);
    EXPECT_GT(r.lit.sum, r.dark.sum + 9 * 9 * 20) << r.dark.sum << " " << r.lit.sum;
    EXPECT_GE(r.records, 1u);
    EXPECT_GE(r.longestTrail, 2u);
    EXPECT_EQ(r.exitPoint.x, fixtures::kDemoExit[0]);
    EXPECT_EQ(r.exitPoint.z, fixtures::kDemoExit[2]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
