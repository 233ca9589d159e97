// The effects that read the frame back, in a run of the demo level with a pad
// script: a right-stick sweep raises the lock beam's shimmering curtain in
// front of the player (the picture round him brightens); a frame hook starts
// an environment ripple under him, with a ripple sprite and a twirl, and the
// floor round him moves; beside the ember fountain its record's heat shimmer
// and flicker come from the fountain's own update. A second run draws the
// same pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures/demo_bridge.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {

// Fields from the level's first: the sweep, the ripple, the fountain.
constexpr u64 kBefore = 28, kSweep = 30, kSweepAhead = 40, kSweepRight = 50, kSweepEnd = 60;
constexpr u64 kRipple = 80, kRippleEnd = 96, kFountain = 100, kEnd = 140;

struct FrameFxRun {
    int frame = 0;
    std::vector<u64> boxes;  // the picture round the player, a sum a field
    u64 before = 0, curtainPeak = 0;
    bool beamAsked = false;
    u64 floorBefore = 0;
    u32 floorChanged = 0;  // pixels round his feet that moved with the ripple
    bool rippleOn = false;
    u32 distortSeen = 0, flickerSeen = 0;
    std::vector<u32> floor;
} gRun;

Player* player() { return demotest::player(); }

// All channels of the shown frame within `half` pixels of a world point's place.
u64 boxSum(const Point4d& at, int half, std::vector<u32>* pixels = nullptr) {
    int x, y;
    if (!demotest::toPixel(at, &x, &y)) return 0;
    u64 sum = 0;
    for (int dy = -half; dy <= half; dy++)
        for (int dx = -half; dx <= half; dx++) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= demotest::frameWidth() || py >= demotest::frameHeight()) continue;
            const u32 c = demotest::shownPixel(px, py);
            sum += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
            if (pixels) pixels->push_back(c);
        }
    return sum;
}

void hook() {
    FrameFxRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    Player* p = player();
    if (r.frame == 3) {
        // The start trigger's record lets the streamed objects (the fountain) in.
        EnemyVisibilityTriggerData data{};
        data.set[0] = 1;
        data.flags = 1;
        game.sceneManager.processEnemyVisibilityTrigger(&data);
    }
    if (!p) {
        if (field >= kEnd) demotest::endLevel();
        return;
    }
    const Point4d feet = *p->getPosition();
    const Point4d middle(feet.x, feet.y + 1.0f, feet.z, 1.0f);
    const u64 box = boxSum(middle, demotest::frameWidth() / 8);
    r.boxes.push_back(box);
    if (field == kBefore) r.before = box;
    if (field >= kSweep && field < kSweepEnd) {
        if (p->lockBeam.active) r.beamAsked = true;
        if (box > r.curtainPeak) r.curtainPeak = box;
    }
    if (field == kRipple - 2) {
        r.floor.clear();
        boxSum(feet, demotest::frameWidth() / 16, &r.floor);
    }
    if (field == kRipple) {
        // As an arrow's splash starts it: on, at his feet, the field stirred.
        sfx.envRippleActive = 1;
        sfx.envRipplePoint = feet;
        sfx.createEnvRipple();
        r.rippleOn = true;
    }
    if (field >= kRipple && field < kRippleEnd) {
        Point4d at = feet;
        sfx.InsertRippleSprites(&at, 2.0f, 2.0f, 0.5f);
        Point4d centre = middle;
        sfx.InsertMBabySprite(&centre, 0, 0, 0);
    }
    if (field == kRipple + 6) {
        std::vector<u32> now;
        boxSum(feet, demotest::frameWidth() / 16, &now);
        for (size_t i = 0; i < now.size() && i < r.floor.size(); i++)
            if (now[i] != r.floor[i]) r.floorChanged++;
    }
    if (field == kFountain) {
        // Beside the ember fountain, facing it.
        const fixtures::DemoBridgePlace b = fixtures::demoBridgePlace();
        p->setPosition(b.fountain[0], 0.5f, b.fountain[2] + 4.0f);
        p->collider.updatePosition();
    }
    if (field > kFountain) {
        if (sfx.paNumDistortSprites > r.distortSeen) r.distortSeen = sfx.paNumDistortSprites;
        if (sfx.flickerCount > r.flickerSeen) r.flickerSeen = sfx.flickerCount;
    }
    if (field >= kEnd) demotest::endLevel();
}

// What the effects keep for the program's life (the beam's wobble, the
// twirl's turn, their random generator) as the program starts with them:
// each run is a fresh start of the game.
void programStart() {
    LBSinTabAdd = 0;
    TwistTabInc = 0.0f;
    mm_rand.randSeed(1091009922u);
}

FrameFxRun runOnce() {
    programStart();
    gRun = FrameFxRun{};
    auto stick = [](u8 rx, u8 ry) { return padtest::input(0, 0x80, 0x80, rx, ry); };
    const std::vector<fixtures::PadScriptStep> pad = {{kSweep, 0, 0, stick(0x00, 0x80)},
                                                      {kSweepAhead, 0, 0, stick(0x80, 0x00)},
                                                      {kSweepRight, 0, 0, stick(0xFF, 0x80)},
                                                      {kSweepEnd, 0, 0, padtest::input(0)}};
    EXPECT_EQ(demotest::runRuins(hook, pad), 0);
    return gRun;
}

TEST(DemoFrameFx, CurtainRippleAndFountainShimmerAndASecondRunMatches) {
    const FrameFxRun first = runOnce();
    EXPECT_TRUE(first.beamAsked) << "the sweep asked for the beam";
    ASSERT_GT(first.before, 0u);
    EXPECT_GT(first.curtainPeak, first.before + first.before / 50) << "the curtain brightens the picture round him";
    EXPECT_TRUE(first.rippleOn);
    EXPECT_GT(first.floorChanged, first.floor.size() / 20) << "of " << first.floor.size() << " pixels round his feet";
    EXPECT_GT(first.distortSeen, 0u) << "the fountain's heat shimmer";
    EXPECT_GT(first.flickerSeen, 0u) << "the fountain's flicker";
    const FrameFxRun second = runOnce();
    EXPECT_EQ(first.boxes, second.boxes) << "the same pictures field by field";
}

}  // namespace
