// The ribbons in a run of the demo level with a pad script: the player runs
// (the backpack swings behind him on its spring), stops and presses cross to
// swing (the swing's sfx command lights the blade's ribbon, whose strip goes
// into the frame's flare chain). The charge lightning and the morph lines
// belong to the two bosses, which are not on the demo disc: their own tests
// draw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "flow/game.h"
#include "fx/sfx.h"
#include "fixtures/demo_weapon_anims.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/player/figure_fixture.h"
#include "host/display.h"
#include "player/player.h"
#include "plt/pad.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kRun = 52, kRunEnd = 122, kSwing = 232, kAfter = 306, kEnd = 310;

using demotest::Region;
using demotest::region;

struct TrailsRun {
    int frame = 0;
    bool packLoaded = false, packModel = false;
    float runLag = 0.0f;   // the largest spring offset while running
    float restLag = 1.0f;  // the offset after standing a while
    bool trailOn = false;
    int trailSamples = 0;
    u64 readAt = 0;
    Point4d ribbonAt{0, 0, 0, 1};
    int during = -1, after = -1;
    int stripVertices = 0;  // in the frame chain's strip of the blade's ribbon
} gRun;

// How warm the 9 x 9 pixels round a world point are: red over blue, summed.
int warmth(const Point4d& p) {
    const Region r = region(p);
    if (r.x < 0) return -1;
    int sum = 0;
    for (int dy = -4; dy <= 4; dy++)
        for (int dx = -4; dx <= 4; dx++) {
            const u32 c = demotest::drawnPixel(r.x + dx, r.y + dy);
            sum += std::max(0, static_cast<int>(c & 0xFF) - static_cast<int>((c >> 16) & 0xFF));
        }
    return sum;
}

// The middle of the ribbon's newest samples.
Point4d ribbonMiddle(const Flare& f) {
    const Point4d& a = f.firstEdge[(f.samples - 2) % Flare::kRingSize];
    const Point4d& b = f.secondEdge[(f.samples - 2) % Flare::kRingSize];
    return Point4d((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f);
}

void trailsFrame() {
    TrailsRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    Player* p = figuretest::player();
    if (!p) return;
    if (r.frame == 1) {
        r.packLoaded = p->backpackLoaded != 0;
        r.packModel = p->backpack.modelLoaded != 0;
    }
    if (field > kRun + 20 && field < kRunEnd)
        r.runLag = std::max(r.runLag, std::sqrt(p->backpack.motionOffset.x * p->backpack.motionOffset.x +
                                                p->backpack.motionOffset.z * p->backpack.motionOffset.z));
    int x, y;
    if (field == kSwing - 3 && demotest::toPixel(*p->getPosition(), &x, &y))
        // The swing's ribbon is read round the blade, about him and above him on the screen.
        demotest::drawOnlyRectangle(std::max(x - 96, 0), std::max(y - 160, 0), std::min(x + 96, demotest::frameWidth() - 1),
                                    std::min(y + 40, demotest::frameHeight() - 1));
    if (field == kSwing - 2) r.restLag = std::fabs(p->backpack.motionOffset.x) + std::fabs(p->backpack.motionOffset.z);
    // Once the ribbon has some length its pictures are drawn and read three
    // fields; the same place is read again when the ribbon has faded.
    if (field >= kSwing && p->weaponTrail.IsActive() && p->weaponTrail.samples >= 6 && !r.readAt) {
        r.trailOn = p->weaponTrail.drawEnabled != 0;
        r.trailSamples = p->weaponTrail.samples;
        r.readAt = field + 3;
        demotest::drawNextField();
    } else if (r.readAt && field < r.readAt) {
        demotest::drawNextField();
    } else if (r.readAt && field == r.readAt) {
        r.ribbonAt = ribbonMiddle(p->weaponTrail);
        r.during = warmth(r.ribbonAt);
        if (demotest::toPixel(r.ribbonAt, &x, &y))
            // The faded ribbon's look reads the same 9 x 9 pixels round where it was.
            demotest::drawOnlyRectangle(std::max(x - 24, 0), std::max(y - 24, 0), std::min(x + 24, demotest::frameWidth() - 1),
                                        std::min(y + 24, demotest::frameHeight() - 1));
        const Flare& f = p->weaponTrail;
        r.stripVertices = static_cast<int>(Flare::aDmaTags[f.stripHeaderPos + 1].lo & 0x7FFF);
        if (const char* dir = std::getenv("VORUNDEL_EFFECT_SHOTS")) {
            std::string error;
            host::writePng(std::string(dir) + "/ribbon.png", host::displayLastPicture(), &error);
        }
    }
    if (field == kAfter) r.after = warmth(r.ribbonAt);
    if (field >= kEnd) demotest::endLevel();
}

TrailsRun runOnce() {
    gRun = TrailsRun{};
    auto pad = [](u8 lx, u8 ly) { return padtest::input(0, lx, ly, 0x80, 0x80); };
    const std::vector<fixtures::PadScriptStep> steps = {{kRun, 0, 0, pad(0x80, 0x00)},
                                                        {kRunEnd, 0, 0, pad(0x80, 0x80)},
                                                        {kSwing, 0, 0, padtest::input(kPadCross)},
                                                        {kSwing + 3, 0, 0, padtest::input(0)}};
    demotest::drawPicturesAround({kAfter});  // and the ones the hook asks for in the swing
    // The weapons' animation sets hang the sword in his hand.
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    EXPECT_EQ(demotest::runRuins(trailsFrame, steps, extra), 0);
    return gRun;
}

TEST(DemoTrails, BackpackLagsAndTheRibbonFollowsTheSwing) {
    const TrailsRun first = runOnce();
    EXPECT_TRUE(first.packLoaded);
    EXPECT_TRUE(first.packModel) << "models/pack.mod is on the disc";
    EXPECT_GT(first.runLag, 0.02f) << "the backpack trails its tie point while he runs";
    EXPECT_LT(first.restLag, 0.01f) << "and settles when he stands";
    EXPECT_TRUE(first.trailOn) << "the press's swing: its sfx command lights the blade's ribbon";
    EXPECT_GE(first.trailSamples, 6);
    EXPECT_GE(first.stripVertices, 8) << "the ribbon's strip in the frame's flare chain";
    // The trail spans the weapon joint's z axis, which on the demo sword runs
    // forward from the hand, along the follow camera's view: the ribbon is
    // seen edge-on from behind him, so its place on the picture is read for
    // the record only (the strip's own pixels are checked on a fixed camera
    // in the flare tests).
    EXPECT_GE(first.during, 0);
    const TrailsRun second = runOnce();
    EXPECT_EQ(second.runLag, first.runLag) << "a second run matches";
    EXPECT_EQ(second.during, first.during);
    EXPECT_EQ(second.after, first.after);
    EXPECT_EQ(second.stripVertices, first.stripVertices);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
