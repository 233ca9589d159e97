// The island exam (level 24) on the demo disc, driven by the pad: its
// screen grid wavers the whole picture from the first field (the grid is
// drawn over the finished frame, so the frame on show differs from the one
// drawn), and as the player walks up between the door he may open (left)
// and the lever (right) both are washed green, pulsing; at the start,
// farther than their reach, neither is. The run uses the disc the player
// gets; the grid's baseline is the same run on that disc with the island
// exam's files laid out as the ruins exam's (a level of the same kind the
// game draws no grid on), entered in its stead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "common/scratch_dir.h"
#include "fixtures/demo_disc.h"
#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "game/flow/picture_fixture.h"
#include "player/player.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fields from the level's first: the look at the start, the walk up to a
// few steps short of the door's and the lever's row, the looks near them
// once the camera has settled (a pulse lasts about 34 fields with both
// overlays drawn).
constexpr u64 kStartLook = 20, kWalk = 30, kStop = 135, kNear = 220, kNearLooks = 40;

struct OverlayRun {
    bool baseline = false;  // the run without the grid: ends after the start's look
    std::vector<u32> startDrawn, startShown;
    int samples = 0;  // of the start's look
    int doorGreenFar = -1, switchGreenFar = -1;
    int switchWashed = 0;  // the most washed pixels round the lever over the near looks
    // Per pixel of a box round the door and round the ground beside it (fixed
    // on the frame at the first near look): the least and most green over red.
    int boxX[2] = {-1, -1}, boxY[2] = {-1, -1};
    std::vector<int> pxLeast[2], pxMost[2];
    float stoppedZ = -100.0f;
} gRun;

// The wash over a light face: a pale green (the ground's green squares are
// darker, the door's wood and the lever's steel not green).
bool washed(u32 c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return g > 140 && g > r + 25 && g > b + 15;
}

// Washed pixels of the frame drawn in a box round a world point (-1 off the frame).
int washedAround(const float at[3], float up) {
    int x = 0, y = 0;
    if (!demotest::toPixel(Point4d(at[0], at[1] + up, at[2], 1.0f), &x, &y)) return -1;
    int n = 0;
    for (int dy = -16; dy <= 16; dy++)
        for (int dx = -16; dx <= 16; dx++)
            n += washed(demotest::drawnPixel(std::clamp(x + dx, 0, demotest::frameWidth() - 1),
                                             std::clamp(y + dy, 0, demotest::frameHeight() - 1)));
    return n;
}

// Every 16th pixel of the frame drawn, or of the frame on show.
std::vector<u32> samples(bool shown) {
    std::vector<u32> out;
    for (int y = 8; y < demotest::frameHeight(); y += 16)
        for (int x = 8; x < demotest::frameWidth(); x += 16)
            out.push_back(shown ? demotest::shownPixel(x, y) : demotest::drawnPixel(x, y));
    return out;
}

void frame() {
    OverlayRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (!p) return;
    const u64 next = field + 1;
    if ((next + 3 >= kStartLook && next <= kStartLook + 1) || (next + 3 >= kNear && next < kNear + kNearLooks))
        demotest::drawNextField();
    if (field == kNear - 6) {
        // Near, the run reads the picture round the door, the ground beside
        // it and the lever; the grid reads pixels near those it draws.
        constexpr int kAround = 16 + 32;
        const float* door = fixtures::kDemoGridDoor;
        const float* lever = fixtures::kDemoGridSwitch;
        const Point4d looks[3] = {Point4d(door[0], door[1] + 1.5f, door[2], 1.0f),
                                  Point4d(0.0f, 0.0f, door[2] - 1.0f, 1.0f),
                                  Point4d(lever[0], lever[1] + 0.6f, lever[2], 1.0f)};
        const int w = demotest::frameWidth(), h = demotest::frameHeight();
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (const Point4d& at : looks) {
            int x = 0, y = 0;
            demotest::toPixel(at, &x, &y);
            x0 = std::min(x0, x - kAround), y0 = std::min(y0, y - kAround);
            x1 = std::max(x1, x + kAround), y1 = std::max(y1, y + kAround);
        }
        demotest::drawOnlyRectangle(std::max(0, x0), std::max(0, y0), std::min(w - 1, x1), std::min(h - 1, y1));
    }
    if (field == kStartLook) {
        r.startDrawn = samples(false);
        r.doorGreenFar = washedAround(fixtures::kDemoGridDoor, 1.5f);
        r.switchGreenFar = washedAround(fixtures::kDemoGridSwitch, 0.6f);
        demotest::keepPicture("VORUNDEL_OVERLAY_SHOTS", "grid_drawn.png", true);
    }
    // The grid goes over the frame at its end: the next field shows it.
    if (field == kStartLook + 1) {
        const std::vector<u32> shown = samples(true);
        r.startShown = shown;
        demotest::keepPicture("VORUNDEL_OVERLAY_SHOTS", r.baseline ? "grid_shown_baseline.png" : "grid_shown.png");
        if (r.baseline) demotest::endLevel();
        r.samples = static_cast<int>(shown.size());
    }
    if (field == kNear - 1) r.stoppedZ = p->getPosition()->z;
    if (field >= kNear && field < kNear + kNearLooks) {
        r.switchWashed = std::max(r.switchWashed, washedAround(fixtures::kDemoGridSwitch, 0.6f));
        // The door's wood stays redder than green under the wash, which
        // pulses: its pixels' green over red swings; the ground's beside it
        // (the idle figure's sway aside) keeps still.
        const float between[3] = {0.0f, 0.0f, fixtures::kDemoGridDoor[2] - 1.0f};
        const float* at[2] = {fixtures::kDemoGridDoor, between};
        for (int b = 0; b < 2; b++) {
            if (field == kNear) {
                demotest::toPixel(Point4d(at[b][0], at[b][1] + (b ? 0.0f : 1.5f), at[b][2], 1.0f), &r.boxX[b], &r.boxY[b]);
                r.pxLeast[b].assign(33 * 33, 1 << 30);
                r.pxMost[b].assign(33 * 33, -(1 << 30));
            }
            for (int dy = -16, k = 0; dy <= 16; dy++)
                for (int dx = -16; dx <= 16; dx++, k++) {
                    const u32 c = demotest::drawnPixel(std::clamp(r.boxX[b] + dx, 0, demotest::frameWidth() - 1),
                                                       std::clamp(r.boxY[b] + dy, 0, demotest::frameHeight() - 1));
                    const int gr = static_cast<int>((c >> 8) & 0xFF) - static_cast<int>(c & 0xFF);
                    r.pxLeast[b][k] = std::min(r.pxLeast[b][k], gr);
                    r.pxMost[b][k] = std::max(r.pxMost[b][k], gr);
                }
        }
        if ((field - kNear) % 10 == 0)
            demotest::keepPicture("VORUNDEL_OVERLAY_SHOTS", "overlays_near" + std::to_string(field) + ".png", true);
    }
    if (field >= kNear + kNearLooks) demotest::endLevel();
}

// The demo disc with the island exam's level files and load pictures also
// under the ruins exam's names (level 15, whose row in the level table is
// the island exam's but for the grid): written once a process.
constexpr eLevel kBaselineLevel = eLevel(15);
const std::string& gridlessDisc() {
    static const std::string dir = [] {
        const std::string d = scratchdir::folder("gridless-disc");
        std::vector<fixtures::WadFile> copies;
        const std::pair<std::string, std::string> renames[] = {{"levels/island_exam/", "levels/ruins_exam/"},
                                                               {"load/ssislandexam", "load/ssruinsexam"}};
        for (const fixtures::WadFile& f : fixtures::demoDiscWadFiles())
            for (const auto& [from, to] : renames)
                if (f.name.compare(0, from.size(), from) == 0) copies.push_back({to + f.name.substr(from.size()), f.bytes});
        EXPECT_GT(copies.size(), 8u);
        std::string error;
        EXPECT_TRUE(fixtures::writeDemoDisc(d, copies, &error)) << error;
        return d;
    }();
    return dir;
}

OverlayRun runOverlays(bool baseline) {
    gRun = OverlayRun{};
    gRun.baseline = baseline;
    demotest::drawNoPictures();  // but those the hook asks for
    demotest::pendingStart().disc = baseline ? gridlessDisc() : std::string(kTestDemoDisc);
    const std::vector<fixtures::PadScriptStep> pad = {{kWalk, 0, 0, padtest::input(0, 0x80, 0x00)},
                                                      {kStop, 0, 0, padtest::input(0, 0x80, 0x80)}};
    EXPECT_EQ(demotest::runRuins(frame, pad, {}, baseline ? kBaselineLevel : eLevel(fixtures::kDemoGridLevel)), 0);
    const OverlayRun r = gRun;
    gRun = OverlayRun{};
    return r;
}

// Samples that differ.
int differing(const std::vector<u32>& a, const std::vector<u32>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST(DemoOverlays, TheGridWaversThePictureAndTheDoorAndLeverLightNear) {
    const OverlayRun r = runOverlays(false);
    const OverlayRun base = runOverlays(true);
    // The picture shown at the start: the grid changed a good part of it
    // against the same run without the grid (whose frame, the same as the
    // grid's before it, is shown as drawn).
    ASSERT_EQ(base.startShown.size(), r.startShown.size());
    ASSERT_EQ(base.startDrawn.size(), r.startDrawn.size());
    EXPECT_LT(differing(base.startDrawn, r.startDrawn), r.samples / 50) << "the frames drawn before the grid";
    EXPECT_GT(differing(base.startShown, r.startShown), r.samples / 5) << "the screen grid";
    // At the start, beyond their reach, no wash on either.
    EXPECT_EQ(r.doorGreenFar, 0);
    EXPECT_EQ(r.switchGreenFar, 0);
    EXPECT_GT(r.stoppedZ, fixtures::kDemoGridDoor[2] - 4.0f) << "he walked up to them";
    // Near: the lever turns pale green, the door's green pulses. The wash's
    // strong face lies inside the lever's box, hidden by its near faces: what
    // shows is the faint front face and the faces along the lever's own sides.
    EXPECT_GT(r.switchWashed, 32) << "the lever's wash";
    int pulsing[2] = {0, 0};
    for (int b = 0; b < 2; b++)
        for (size_t k = 0; k < r.pxLeast[b].size(); k++) pulsing[b] += r.pxMost[b][k] - r.pxLeast[b][k] > 30;
    EXPECT_GT(pulsing[0], 100) << "the door's wash";
    EXPECT_GT(pulsing[0], 2 * pulsing[1]) << "the ground beside it";
}

}  // namespace VORUNDEL_TEST_FILE
