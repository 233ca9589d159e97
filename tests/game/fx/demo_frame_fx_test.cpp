// The effects that read the frame back, in a run of the demo level driven by
// the pad: he walks into the start box, then a right-stick sweep raises the lock beam's shimmering curtain in
// front of the player (the picture round him brightens); a frame hook starts
// an environment ripple under him, with a ripple sprite and a twirl, and the
// floor round him moves; he walks to the ember fountain: its record's heat shimmer
// and flicker come from the fountain's own update. A second run draws the
// same pictures.
//
// Another run: he walks into the start box; once the level's start border
// has faded out, the bird key sends the raven to its perch and the view
// button lands it there at once, so the view goes through its eyes under the
// bird's-eye overlay, which tints the corners of the picture (against the
// same run on a disc whose bird's-eye picture is black); then two presses
// chain the sword combo with the demo enemy in reach, and its end smears the
// picture round the player, the first time the move is done. Each field's
// frame is compared with itself before and after the end of its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/demo_bridge.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/sfx_rig.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "plt/pad.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/spirit.h"
#include "support/program_start.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fields from kSettle after he has walked into the start box by the stick
// (its record lets the streamed objects, the fountain among them, in): the
// sweep, the ripple, the walk to the fountain; the run gives up at kGiveUp.
constexpr u64 kSettle = 30, kBefore = 28, kSweep = 30, kSweepAhead = 40, kSweepRight = 50, kSweepEnd = 60;
constexpr u64 kRipple = 80, kRippleEnd = 96, kFountain = 100, kEnd = 1000, kGiveUp = 1500;
// How far round the pixels it reads the picture is drawn: the effects that
// read the frame back take pixels from up to some 90 away.
constexpr int kReadAround = 128;

struct FrameFxRun {
    int frame = 0;
    u64 last = kEnd;  // the run ends here at the latest (fields from the settle)
    u64 base = 0;     // the field the times count from
    std::vector<u64> boxes;  // the picture round the player, a sum a field
    u64 before = 0, curtainPeak = 0;
    bool beamAsked = false;
    u64 floorBefore = 0;
    bool byFountain = false;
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
    SfxManager& sfx = game.sfxManager;
    Player* p = player();
    if (demotest::levelField() >= kGiveUp) demotest::endLevel();
    if (!p) return;
    if (!r.base) {
        if (demotest::intoStartBox(p)) r.base = demotest::levelField() + kSettle;
        return;
    }
    if (demotest::levelField() < r.base) return;
    const u64 field = demotest::levelField() - r.base;
    // The right stick: to one side, ahead, to the other side, let go.
    auto stick = [](u8 rx, u8 ry) { return padtest::input(0, 0x80, 0x80, rx, ry); };
    if (field == kSweep) host::padSetInput(0, 0, stick(0x00, 0x80));
    if (field == kSweepAhead) host::padSetInput(0, 0, stick(0x80, 0x00));
    if (field == kSweepRight) host::padSetInput(0, 0, stick(0xFF, 0x80));
    if (field == kSweepEnd) demotest::letGo();
    // The pictures looked at, and the few before each.
    if ((field + 5 >= kBefore && field <= kSweepEnd) || (field + 7 >= kRipple && field <= kRipple + 6))
        demotest::drawNextField();
    const Point4d feet = *p->getPosition();
    const Point4d middle(feet.x, feet.y + 1.0f, feet.z, 1.0f);
    if (field == kBefore - 8) {
        // The run reads the picture round him and round his feet.
        const int w = demotest::frameWidth(), h = demotest::frameHeight();
        const int half = w / 8 + kReadAround, feetHalf = w / 16 + kReadAround;
        int mx, my, fx, fy;
        if (demotest::toPixel(middle, &mx, &my) && demotest::toPixel(feet, &fx, &fy))
            demotest::drawOnlyRectangle(
                std::max(0, std::min(mx - half, fx - feetHalf)), std::max(0, std::min(my - half, fy - feetHalf)),
                std::min(w - 1, std::max(mx + half, fx + feetHalf)), std::min(h - 1, std::max(my + half, fy + feetHalf)));
    }
    // The picture round him from just before the sweep to its end (the run
    // draws those fields and the ripple's).
    const bool looked = field >= kBefore && field <= kSweepEnd;
    const u64 box = looked ? boxSum(middle, demotest::frameWidth() / 8) : 0;
    if (looked) r.boxes.push_back(box);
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
    const fixtures::DemoBridgePlace b = fixtures::demoBridgePlace();
    // By the stick to beside the ember fountain.
    if (field >= kFountain && demotest::runTo(p->getPosition(), b.fountain[0], b.fountain[2] + 4.0f)) r.byFountain = true;
    if (r.byFountain) {
        if (sfx.paNumDistortSprites > r.distortSeen) r.distortSeen = sfx.paNumDistortSprites;
        if (sfx.flickerCount > r.flickerSeen) r.flickerSeen = sfx.flickerCount;
    }
    // Done once the fountain's shimmer and flicker have both shown.
    if (field >= r.last || (r.distortSeen && r.flickerSeen)) demotest::endLevel();
}

// Each run a fresh start of the game: the effects' program-long state and
// the moves the combos marked done.
void programStart() {
    gPlayerMoveCheckList.reset();
    effectsAtProgramStart();
}

FrameFxRun runOnce(u64 last = kEnd) {
    programStart();
    gRun = FrameFxRun{};
    gRun.last = last;
    demotest::drawNoPictures();  // but those the hook asks for
    EXPECT_EQ(demotest::runRuins(hook), 0);
    return gRun;
}

TEST(DemoFrameFx, CurtainRippleAndFountainShimmerAndASecondRunMatches) {
    const FrameFxRun first = runOnce();
    ASSERT_GT(first.base, 0u) << "he walked into the start box";
    EXPECT_TRUE(first.byFountain) << "he walked to the fountain";
    EXPECT_TRUE(first.beamAsked) << "the sweep asked for the beam";
    ASSERT_GT(first.before, 0u);
    EXPECT_GT(first.curtainPeak, first.before + first.before / 50) << "the curtain brightens the picture round him";
    EXPECT_TRUE(first.rippleOn);
    EXPECT_GT(first.floorChanged, first.floor.size() / 20) << "of " << first.floor.size() << " pixels round his feet";
    EXPECT_GT(first.distortSeen, 0u) << "the fountain's heat shimmer";
    EXPECT_GT(first.flickerSeen, 0u) << "the fountain's flicker";
    // The second run up to the sweep's end: the pictures compared.
    const FrameFxRun second = runOnce(kSweepEnd);
    EXPECT_EQ(first.boxes, second.boxes) << "the same pictures field by field, from before the sweep to its end";
}

// ---- the raven's view and the combo --------------------------------------------------------

// Fields from the level's first: the raven sent once the start border has
// faded out (two seconds), landed at once, the view handed back; the enemy
// set ahead of him where he stands in the start box, two swings.
constexpr u64 kBird = 112, kLand = kBird + 12, kViewBack = kLand + 22, kPlace = kViewBack + 6;
constexpr u64 kSwing = kPlace + 4, kCombo = kSwing + 20, kLast = kCombo + 16;
constexpr float kEnemyAhead = 2.7f;  // within the 3.0 the sword combo's end looks for an enemy
constexpr int kSmearReads = 32;       // how far round the blade's box the picture is drawn: the smear reads near it

// One field of the run. The hook runs after the level has drawn its frame
// (its effects' overlays included) and before the end-of-frame drawing:
// `drawn` is that frame so far, `shown` the one before it with all its
// end-of-frame drawing (the display has swapped to it), so each field's
// `drawn` and the next field's `shown` are the same picture before and after
// the end of its frame.
struct ViewField {
    u64 field = 0;
    u32 birdEye = 0;
    u8 border = 0;  // the start border's alpha
    std::vector<u32> drawnCorners, shownCorners;  // the four corner boxes
    std::vector<u32> drawnBlade, shownBlade;      // the picture along the blade's path
};

struct ViewComboRun {
    int frame = 0;
    bool untilTheView = false;  // the run ends once the raven's view is on
    std::vector<ViewField> fields;
    u64 birdEyeOn = 0, birdEyeOff = 0;  // the first field with the overlay on, and off again
    Point4d stand{0, 0, 0, 1};  // where he stands once in the start box
    bool inBox = false;        // he has walked into the start box
    bool padToScript = false;  // the pad follows the script again
    int bladeX = -1, bladeY = -1;  // the blade box's middle, fixed once he is set in place
    u64 blurSeen = 0;              // the first field a smear was asked for
    u32 blurPeakAlpha = 0;         // the strongest alpha the smear's grid got
    float blurFade = 0.0f;
} gView;

// The pixels of a square box at (x0, y0), `size` wide, of the drawn or the shown frame.
std::vector<u32> boxPixels(int x0, int y0, int size, bool drawn) {
    std::vector<u32> out;
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x < x0 + size; x++) {
            if (x < 0 || y < 0 || x >= demotest::frameWidth() || y >= demotest::frameHeight()) continue;
            out.push_back(drawn ? demotest::drawnPixel(x, y) : demotest::shownPixel(x, y));
        }
    return out;
}

// The pixels of the four corner boxes.
std::vector<u32> cornerPixels(bool drawn) {
    constexpr int kBox = 16, kInset = 4;
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    std::vector<u32> out;
    for (int cy : {kInset, h - kInset - kBox})
        for (int cx : {kInset, w - kInset - kBox}) {
            const std::vector<u32> box = boxPixels(cx, cy, kBox, drawn);
            out.insert(out.end(), box.begin(), box.end());
        }
    return out;
}

void viewHook() {
    ViewComboRun& r = gView;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    Player* p = player();
    // Into the start box by the stick; once the stick's letting go has
    // reached the pad (a field later), the pad script's buttons from there on.
    if (r.inBox && !r.padToScript) {
        r.padToScript = true;
        host::padClearInput();
    }
    if (p && !r.inBox) r.inBox = demotest::intoStartBox(p);
    if (p && field == kPlace) {
        if (Npc* n = demotest::demoEnemy()) {
            n->setPosition(r.stand.x, r.stand.y, r.stand.z + kEnemyAhead);
            n->setFacing(3.1415927f);
        }
    }
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    if (p && field == kPlace - 1) {
        // From the swing on the run reads only the picture along the blade's
        // path, the smear's grid reading pixels near those it draws.
        int x, y;
        r.stand = *p->getPosition();
        Point4d above = r.stand;
        above.y += 2.0f;
        if (demotest::toPixel(above, &x, &y)) {
            const int half = w / 10 + kSmearReads;
            demotest::drawOnlyRectangle(std::max(0, x - half), std::max(0, y - half), std::min(w - 1, x + half),
                                        std::min(h - 1, y + half));
        }
    }
    // The pictures from the raven's landing to the view handed back, and
    // from the swing to the smear (the run draws those).
    const bool done = r.blurSeen && field >= r.blurSeen + 2;
    const bool looking =
        field >= kLand && (!r.birdEyeOff || field >= kSwing) && (!r.blurSeen || field <= r.blurSeen + 2);
    if (!done && field + 6 >= kLand && (!r.birdEyeOff || field + 3 >= kSwing)) demotest::drawNextField();
    if (w > 0 && h > 0 && looking && field <= kLast + 1) {
        ViewField f;
        f.field = field;
        f.birdEye = sfx.birdEyeActive;
        const ScreenEffects* fx = gLevelManager ? gLevelManager->screenEffects : nullptr;
        f.border = fx && fx->border ? fx->border->current.a : 0;
        if (!r.birdEyeOff) {  // the corners until the raven's view is over
            f.drawnCorners = cornerPixels(true);
            f.shownCorners = cornerPixels(false);
        }
        if (p && field >= kSwing && r.bladeX < 0) {
            Point4d above = *p->getPosition();
            above.y += 2.0f;
            demotest::toPixel(above, &r.bladeX, &r.bladeY);
        }
        if (r.bladeX >= 0) {
            const int half = w / 10;
            f.drawnBlade = boxPixels(r.bladeX - half, r.bladeY - half, 2 * half + 1, true);
            f.shownBlade = boxPixels(r.bladeX - half, r.bladeY - half, 2 * half + 1, false);
        }
        r.fields.push_back(std::move(f));
        if (sfx.birdEyeActive && !r.birdEyeOn) r.birdEyeOn = field;
        if (!sfx.birdEyeActive && r.birdEyeOn && !r.birdEyeOff) r.birdEyeOff = field;
    }
    if (p && field >= kSwing) {
        if (!r.blurSeen && sfx.moBlurDrawn[0][0] + sfx.moBlurDrawn[1][0] > 0) {
            r.blurSeen = field;
            r.blurFade = sfx.moBlurSprites[0].fadeTime;
        }
        if (r.blurSeen)
            for (const MoVert& m : MoGrid)
                if (m.alpha > r.blurPeakAlpha) r.blurPeakAlpha = m.alpha;
    }
    if (field >= kLast || done || (r.untilTheView && r.birdEyeOn && field > r.birdEyeOn)) demotest::endLevel();
}

size_t differing(const std::vector<u32>& x, const std::vector<u32>& y) {
    size_t d = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
    for (size_t k = 0; k < x.size() && k < y.size(); k++) d += x[k] != y[k] ? 1 : 0;
    return d;
}

// The recorded field `field` and the one after it (false when either is missing).
bool fieldPair(const ViewComboRun& r, u64 field, const ViewField** at, const ViewField** next) {
    for (size_t k = 0; k + 1 < r.fields.size(); k++)
        if (r.fields[k].field == field && r.fields[k + 1].field == field + 1) {
            *at = &r.fields[k];
            *next = &r.fields[k + 1];
            return true;
        }
    return false;
}

// One run: after the start border has faded out, the bird key sends the
// raven to its perch and the view button lands it there at once, so the view
// goes through its eyes under the bird's-eye overlay the game draws until the
// button hands it back; the overlay warms the corners. Then two presses chain the sword combo with the demo
// enemy in reach, and its end smears the picture round the player, the first
// time the move is done: until the smear each frame shows as the level drew
// it, from its first field most of the blade's box is changed by the end of
// the frame.
// The raven's view and the combo, by the pad script once he has walked into
// the start box; `blackEye`: the same run on a disc whose bird's-eye picture
// is black, up to the first frame of the raven's view.
ViewComboRun viewRun(bool blackEye) {
    programStart();
    gView = ViewComboRun{};
    gView.untilTheView = blackEye;
    using padtest::input;
    const std::vector<fixtures::PadScriptStep> pad = {
        {kBird, 0, 0, input(PLT_PAD_L2)},          {kBird + 4, 0, 0, input(0)},
        {kLand, 0, 0, input(PLT_PAD_TRIANGLE)},    {kLand + 4, 0, 0, input(0)},
        {kViewBack, 0, 0, input(PLT_PAD_TRIANGLE)}, {kViewBack + 4, 0, 0, input(0)},
        {kSwing, 0, 0, input(PLT_PAD_CROSS)},      {kSwing + 3, 0, 0, input(0)},
        {kCombo, 0, 0, input(PLT_PAD_CROSS)},      {kCombo + 3, 0, 0, input(0)}};
    std::vector<fixtures::WadFile> extra;
    if (blackEye) {
        fixtures::AtImage at;
        std::string error;
        EXPECT_TRUE(fixtures::atFromRgba("black", 64, 64, 8, std::vector<u32>(64 * 64, fixtures::rgba(0, 0, 0)), 0, &at,
                                         &error))
            << error;
        extra.push_back({"Sprite/birdeye.at", fixtures::writeAt(at)});
    }
    demotest::drawNoPictures();  // but those the hook asks for
    EXPECT_EQ(demotest::runRuins(viewHook, pad, extra), 0);
    const ViewComboRun r = gView;
    gView = ViewComboRun{};
    return r;
}

TEST(DemoFrameFx, TheViewButtonTintsTheCornersAndAComboSmears) {
    const ViewComboRun r = viewRun(false);
    const ViewComboRun base = viewRun(true);
    // Landed at once, the raven looks: the overlay is on until the view
    // button hands the view back.
    ASSERT_GT(r.birdEyeOn, kLand);
    ASSERT_LT(r.birdEyeOn + 2, kViewBack);
    EXPECT_GT(r.birdEyeOff, kViewBack);
    EXPECT_LE(r.birdEyeOff, kViewBack + 4);
    const ViewField *at = nullptr, *next = nullptr;
    ASSERT_TRUE(fieldPair(r, r.birdEyeOn, &at, &next));
    EXPECT_EQ(at->birdEye, 1u);
    EXPECT_EQ(at->border, 0u) << "the start border has faded out";
    // The overlay comes on with the raven's view's first frame (the frame
    // before is still his own camera's). Against the same frame of the run
    // with a black bird's-eye picture (the view less a quarter, alpha 32), a
    // corner pixel gains a quarter of the vignette's bright rim modulated by
    // the overlay's warm (132, 81, 56), red gaining most.
    ASSERT_EQ(base.birdEyeOn, r.birdEyeOn) << "the run with the black picture looks through the raven at the same field";
    const ViewField* black = nullptr;
    for (const ViewField& f : base.fields)
        if (f.field == r.birdEyeOn) black = &f;
    ASSERT_NE(black, nullptr);
    ASSERT_EQ(black->drawnCorners.size(), at->drawnCorners.size());
    size_t warm = 0;
    for (size_t k = 0; k < at->drawnCorners.size(); k++) {
        int added[3];
        for (int c = 0; c < 3; c++)
            added[c] = static_cast<int>((at->drawnCorners[k] >> (8 * c)) & 0xFF) -
                       static_cast<int>((black->drawnCorners[k] >> (8 * c)) & 0xFF);
        warm += added[0] >= 30 && added[0] - added[2] >= 15;
    }
    EXPECT_GT(warm, at->drawnCorners.size() * 3 / 4) << "the tint";
    // The overlay stays in every frame of the raven's view, as drawn: the
    // frame shows with its end-of-frame drawing unchanged at the corners.
    u64 looked = 0;
    for (const ViewField& f : r.fields) {
        if (!f.birdEye || f.field < r.birdEyeOn) continue;
        looked++;
        ASSERT_TRUE(fieldPair(r, f.field, &at, &next));
        EXPECT_EQ(differing(at->drawnCorners, next->shownCorners), 0u) << "field " << f.field;
    }
    EXPECT_EQ(looked, r.birdEyeOff - r.birdEyeOn);
    // The combo's end asks for the smear once the second swing runs: a grid
    // 2.0 above him that fades over 2 s.
    ASSERT_GT(r.blurSeen, kCombo);
    ASSERT_LT(r.blurSeen + 2, kLast);
    EXPECT_EQ(r.blurFade, 2.0f);
    EXPECT_GT(r.blurPeakAlpha, 0u);
    // Along the blade's path: each frame as drawn from the swing to the
    // smear, then most of the box smeared.
    for (u64 f = kSwing + 1; f < r.blurSeen; f++) {
        ASSERT_TRUE(fieldPair(r, f, &at, &next)) << f;
        ASSERT_FALSE(at->drawnBlade.empty());
        EXPECT_EQ(differing(at->drawnBlade, next->shownBlade), 0u) << "field " << f;
    }
    for (u64 f = r.blurSeen; f < r.blurSeen + 2; f++) {
        ASSERT_TRUE(fieldPair(r, f, &at, &next)) << f;
        EXPECT_GT(differing(at->drawnBlade, next->shownBlade), at->drawnBlade.size() / 2) << "the smear, field " << f;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
