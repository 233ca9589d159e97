// The pick-up effects in a run of the demo ruins: the health pickup's halo
// over it (a field with the "Pickup Fx" switch off against one with it on),
// then, once the player (driven by the stick into the start box, which lets
// it in, and onto it) steps onto it, its trailed burst; the beams over the
// raven's first perches; the exit's point the level start takes from the
// ruins' exit waypoint (the column there is the weather test's: it walks to
// the island's exit).
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/player/figure_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fields from the one in which the health pickup is first in (the player,
// driven by the stick, walked into the start box, which lets group 1 in):
// the dark and the lit pictures, his step onto it, the look at its burst.
constexpr u64 kDark = 20, kLit = 24, kStep = 28, kSeen = 8, kGiveUp = 600;
const Point4d kHealth(-2.5f, 0.6f, -25.0f, 1.0f);

struct PickupRun {
    int frame = 0;
    u64 inField = 0;     // the health pickup first in
    u64 takenField = 0;  // and gone, taken
    demotest::Region dark, lit;
    u32 glowsDrawn = 0;
    u32 beamsDrawn = 0;  // the raven's perch beams of the last drawn frame
    u32 records = 0;
    u32 longestTrail = 0;
    Point4d exitPoint;
} gRun;

bool healthPickupIn() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objId == 400) return true;
    return false;
}

void pickupFrame() {
    PickupRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    if (r.frame == 1) r.exitPoint = sfx.endOfLevelPoint;
    if (field >= kGiveUp) demotest::endLevel();
    Player* p = figuretest::player();
    if (!p) return;
    if (!r.inField) {
        demotest::intoStartBox(p);
        if (healthPickupIn()) r.inField = field;
        return;
    }
    const u64 t = field - r.inField;
    // The debug menu's "Pickup Fx": off for the dark picture, on again after it.
    game.debug.pickupFx = t >= kDark - 3 && t <= kDark ? 0 : 1;
    if (t + 5 >= kDark && t <= kLit) demotest::drawNextField();
    int hx, hy;
    if (t == kDark - 8 && demotest::toPixel(kHealth, &hx, &hy))
        // The pictures read the pickup's 9 x 9 pixels only (and the camera settles a little by then).
        demotest::drawOnlyRectangle(std::max(hx - 24, 0), std::max(hy - 24, 0), std::min(hx + 24, demotest::frameWidth() - 1),
                                    std::min(hy + 24, demotest::frameHeight() - 1));
    engWaitD1();
    if (t == kDark) r.dark = demotest::region(kHealth);
    if (t == kLit) {
        r.lit = demotest::region(kHealth);
        r.glowsDrawn = sfx.pNumGlowFlares;
        for (const auto& info : sfx.pauseBirdBeamInfo) r.beamsDrawn += info[0];
    }
    // Hurt, as a blow would leave him: the health pickup can be touched only
    // below his maximum. Then he walks onto it.
    if (t == kStep) p->life.hitPoints -= 40.0f;
    if (t >= kStep && !r.takenField) {
        demotest::runTo(p->getPosition(), kHealth.x, kHealth.z);
        if (!healthPickupIn()) r.takenField = field;
    }
    if (r.takenField && field == r.takenField + kSeen) {
        demotest::letGo();
        r.records = sfx.pickUpEffectCount;
        for (u32 i = 0; i < sfx.pickUpEffectCount && i < SfxManager::kPickUpEffects; i++)
            for (const Partikle& tr : sfx.pickUpEffects[i].trails)
                if (tr.count > r.longestTrail) r.longestTrail = tr.count;
        demotest::endLevel();
    }
}

TEST(DemoPickupFx, HaloOverThePickupThenItsTrailedBurst) {
    gRun = PickupRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(pickupFrame, {}), 0);
    game.debug.pickupFx = 1;
    const PickupRun& r = gRun;
    ASSERT_GT(r.inField, 0u) << "the start box let the pickup in";
    ASSERT_GT(r.takenField, 0u) << "he took the pickup";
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
