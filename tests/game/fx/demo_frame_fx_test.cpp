// The effects that read the frame back, in a run of the demo level with a pad
// script: a right-stick sweep raises the lock beam's shimmering curtain in
// front of the player (the picture round him brightens); a frame hook starts
// an environment ripple under him, with a ripple sprite and a twirl, and the
// floor round him moves; beside the ember fountain its record's heat shimmer
// and flicker come from the fountain's own update. A second run draws the
// same pictures.
//
// Another run: the bird key sends the raven to its perch and the view
// button lands it there at once, so the view goes through its eyes under the
// bird's-eye overlay, which tints the corners of the picture; then two
// presses chain the sword combo with the demo enemy in reach, and its end
// smears the picture round the player, the first time the move is done. The
// same script once the move is known, on a disc whose raven's-view picture is
// all black (clear), draws the same fields without the tint and without the
// smear; a fresh repeat matches the first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/demo_bridge.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "plt/pad.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/spirit.h"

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
    gPlayerMoveCheckList.reset();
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

// ---- the raven's view and the combo --------------------------------------------------------

constexpr u64 kBird = 40, kLand = 52, kViewBack = 110, kPlace = 130, kSwing = 160, kCombo = kSwing + 20;
constexpr u64 kViewEnd = kCombo + 60;
constexpr float kEnemyAhead = 2.7f;  // within the 3.0 the sword combo's end looks for an enemy

struct ViewComboRun {
    int frame = 0;
    std::vector<std::vector<u32>> shownCorners;  // the four corner boxes of the shown frame, a field
    std::vector<std::vector<u32>> centre;  // a box at the frame's centre, where the overlay is clear
    std::vector<u32> birdEye;  // the overlay's word a field
    u64 birdEyeOn = 0;        // the first field with the overlay on
    Point4d start{0, 0, 0, 1};
    u64 blurSeen = 0;           // the first field a smear was asked for
    u32 blurPeakAlpha = 0;      // the strongest alpha the smear's grid got
    float blurFade = 0.0f;
    std::vector<std::vector<u32>> blade;  // the picture along the blade's path, a field
} gView;

// The pixels of the four corner boxes of the shown frame.
std::vector<u32> cornerPixels() {
    constexpr int kBox = 16, kInset = 4;
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    std::vector<u32> out;
    for (int cy : {kInset, h - kInset - kBox})
        for (int cx : {kInset, w - kInset - kBox})
            for (int y = cy; y < cy + kBox; y++)
                for (int x = cx; x < cx + kBox; x++)
                    out.push_back(demotest::shownPixel(x, y));
    return out;
}

std::string gShots;
unsigned gShotRun = 0;

// The frame on show as a picture, to look at the run by eye.
void keepPicture(u64 field) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (gShots.empty() || !d || field % 2 || !((field >= 60 && field < 130) || (field >= kCombo && field < kCombo + 30))) return;
    host::GsPicture pic;
    pic.width = static_cast<u32>(d->settings.width);
    pic.height = static_cast<u32>(d->settings.height);
    for (u32 y = 0; y < pic.height; y++)
        for (u32 x = 0; x < pic.width; x++)
            pic.pixels.push_back(demotest::shownPixel(static_cast<int>(x), static_cast<int>(y)) | 0xFF000000u);
    std::string error;
    char name[40];
    std::snprintf(name, sizeof name, "/view_%u_%04u.png", gShotRun, static_cast<unsigned>(field));
    host::writePng(gShots + name, pic, &error);
}

void viewHook() {
    ViewComboRun& r = gView;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    if (r.frame == 3) demotest::letInEnemyGroup1();
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    if (w > 0 && h > 0) {
        r.birdEye.push_back(sfx.birdEyeActive);
        r.shownCorners.push_back(cornerPixels());
        std::vector<u32> centre;
        for (int y = h / 2 - 8; y < h / 2 + 8; y++)
            for (int x = w / 2 - 8; x < w / 2 + 8; x++) centre.push_back(demotest::shownPixel(x, y));
        r.centre.push_back(centre);
        if (sfx.birdEyeActive && !r.birdEyeOn) r.birdEyeOn = field;
    }
    Player* p = player();
    if (p && field == 1) r.start = *p->getPosition();
    if (p && field == kPlace) {
        // The player back at his start, the enemy ahead of him.
        p->setPosition(r.start.x, r.start.y, r.start.z);
        p->setFacing(0.0f);
        p->collider.updatePosition();
        if (Npc* n = demotest::demoEnemy()) {
            n->setPosition(r.start.x, r.start.y, r.start.z + kEnemyAhead);
            n->setFacing(3.1415927f);
        }
    }
    if (p && field >= kSwing) {
        if (!r.blurSeen && sfx.moBlurDrawn[0][0] + sfx.moBlurDrawn[1][0] > 0) {
            r.blurSeen = field;
            r.blurFade = sfx.moBlurSprites[0].fadeTime;
        }
        if (r.blurSeen)
            for (const MoVert& m : MoGrid)
                if (m.alpha > r.blurPeakAlpha) r.blurPeakAlpha = m.alpha;
        Point4d above = *p->getPosition();
        above.y += 2.0f;
        std::vector<u32> pixels;
        boxSum(above, w / 10, &pixels);
        r.blade.push_back(pixels);
    }
    keepPicture(field);
    if (field >= kViewEnd) demotest::endLevel();
}

// The raven's view picture all black: the overlay leaves the frame as it is.
std::vector<fixtures::WadFile> clearBirdEye() {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("birdeye", 64, 64, 8, std::vector<u32>(64 * 64, fixtures::rgba(0, 0, 0)), 0, &at, &error);
    return {{"Sprite/birdeye.at", fixtures::writeAt(at)}};
}

// `plain`: the moves the last run did are still known (the same program
// going on), so its combo is no longer the first of its kind, and the disc's
// raven's view picture is clear.
ViewComboRun runView(bool plain) {
    const PlayerMoveCheckList moves = gPlayerMoveCheckList;
    programStart();
    if (plain) gPlayerMoveCheckList = moves;
    gView = ViewComboRun{};
    gShotRun++;
    // VORUNDEL_VIEW_SHOTS=DIR keeps a picture of every second field.
    if (const char* dir = std::getenv("VORUNDEL_VIEW_SHOTS")) gShots = dir;
    using padtest::input;
    const std::vector<fixtures::PadScriptStep> pad = {
        {kBird, 0, 0, input(PLT_PAD_L2)},          {kBird + 4, 0, 0, input(0)},
        {kLand, 0, 0, input(PLT_PAD_TRIANGLE)},    {kLand + 4, 0, 0, input(0)},
        {kViewBack, 0, 0, input(PLT_PAD_TRIANGLE)}, {kViewBack + 4, 0, 0, input(0)},
        {kSwing, 0, 0, input(PLT_PAD_CROSS)},      {kSwing + 3, 0, 0, input(0)},
        {kCombo, 0, 0, input(PLT_PAD_CROSS)},      {kCombo + 3, 0, 0, input(0)}};
    EXPECT_EQ(demotest::runRuins(viewHook, pad, plain ? clearBirdEye() : std::vector<fixtures::WadFile>{}), 0);
    return gView;
}

size_t differing(const std::vector<u32>& x, const std::vector<u32>& y) {
    size_t d = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
    for (size_t k = 0; k < x.size() && k < y.size(); k++) d += x[k] != y[k] ? 1 : 0;
    return d;
}

TEST(DemoFrameFx, TheViewButtonTintsTheCornersAndAComboSmears) {
    const ViewComboRun a = runView(false);
    const ViewComboRun b = runView(true);
    // Landed at once, the raven looks: the overlay is on until the view
    // button hands the view back.
    ASSERT_GT(a.birdEyeOn, kLand);
    ASSERT_LT(a.birdEyeOn, kViewBack);
    ASSERT_GT(a.shownCorners.size(), kViewBack + 4);
    EXPECT_EQ(a.birdEye[kViewBack - 2], 1u);
    EXPECT_EQ(a.birdEye[kViewBack + 4], 0u);
    ASSERT_EQ(b.shownCorners.size(), a.shownCorners.size());
    EXPECT_EQ(b.birdEyeOn, a.birdEyeOn) << "the clear picture's run looks on the same fields";
    // The corners against the same fields with a clear overlay: the same
    // before the raven looks, tinted while it looks; the centre, where the
    // overlay's picture is clear, the same throughout.
    const size_t kCorner = a.shownCorners[0].size();
    EXPECT_EQ(differing(a.shownCorners[a.birdEyeOn - 2], b.shownCorners[a.birdEyeOn - 2]), 0u);
    for (u64 f : {kViewBack - 20, kViewBack - 2}) {
        EXPECT_GT(differing(a.shownCorners[f], b.shownCorners[f]), kCorner / 2) << "field " << f << ": the tint";
        EXPECT_EQ(differing(a.centre[f], b.centre[f]), 0u) << "field " << f;
    }
    // The combo's end asks for the smear, once the second swing runs: a
    // 4 x 4 grid 2.0 above him that fades over 2 s.
    ASSERT_GT(a.blurSeen, kCombo);
    EXPECT_EQ(a.blurFade, 2.0f);
    EXPECT_GT(a.blurPeakAlpha, 0u);
    EXPECT_EQ(b.blurSeen, 0u) << "a known move ends its combo without the smear";
    // Along the blade's path: the same pictures until the smear, then most of the box.
    ASSERT_EQ(a.blade.size(), b.blade.size());
    ASSERT_GT(a.blade.size(), a.blurSeen + 4 - kSwing);
    EXPECT_EQ(differing(a.blade[a.blurSeen - kSwing], b.blade[a.blurSeen - kSwing]), 0u);
    const std::vector<u32>& smeared = a.blade[a.blurSeen + 4 - kSwing];
    EXPECT_GT(differing(smeared, b.blade[a.blurSeen + 4 - kSwing]), smeared.size() / 2) << "the smear";
    const ViewComboRun again = runView(false);
    EXPECT_TRUE(again.shownCorners == a.shownCorners) << "the same corners field by field";
    EXPECT_TRUE(again.blade == a.blade) << "the same smear field by field";
    EXPECT_EQ(again.blurSeen, a.blurSeen);
}

}  // namespace
