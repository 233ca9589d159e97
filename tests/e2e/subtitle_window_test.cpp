// vorundel on the demo disc, in the ruins picked in the debug level select:
// the player steps into the start area and sends the raven (L2) to the perch
// ahead, which tells the ruins' story (the slide show with its subtitle,
// which pauses the game). Once the show and its line are over the subtitle
// window has no line, and its dark background stays hidden: after the
// show's own pause and after a pause of the player's (start, start).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/debug_script.h"
#include "e2e/launch.h"
#include "host/display.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The show has ended by field 2850 (the level's camera is back on the
// player); the pause of the player's takes fields 3000 to 3060. A picture
// every 290 fields falls on both fields looked at (the fields before each
// picture are the only ones drawn).
constexpr int kAfterShow = 2900, kAfterPause = 3190, kShotEvery = 290;
static_assert(kAfterShow % kShotEvery == 0 && kAfterPause % kShotEvery == 0, "a picture at each field looked at");

// The subtitle window's box on the picture: x 95 to 415, y 355 to 440.
constexpr int kLeft = 95, kTop = 355, kRight = 415, kBottom = 440;

u8 channel(u32 px, int c) { return static_cast<u8>((px >> (8 * c)) & 0xFF); }

// Darker than `than` by more than 12 in every channel.
bool darker(u32 px, u32 than) {
    for (int c = 0; c < 3; c++)
        if (channel(px, c) + 12 >= channel(than, c)) return false;
    return true;
}

// Where a flat dark box lies over the picture its edge shows along its whole
// length: the rows whose pixel just inside the left edge is darker than the
// one just outside, and the columns likewise along the top edge.
struct Edges {
    int rows = 0, columns = 0;
};
Edges boxEdges(const host::GsPicture& p) {
    Edges e;
    const auto at = [&](int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + static_cast<size_t>(x)]; };
    for (int y = kTop + 5; y < kBottom - 4; y++) e.rows += darker(at(kLeft + 2, y), at(kLeft - 3, y));
    for (int x = kLeft + 5; x < kRight - 5; x++) e.columns += darker(at(x, kTop + 3), at(x, kTop - 3));
    return e;
}

TEST(SubtitleWindow, AWindowWithoutALineKeepsItsBackgroundHiddenAfterAPause) {
    const scratchdir::Dir work("e2e-subtitlewindow");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::vector<std::string> lines = e2etest::levelSelectLines(7);
    lines.insert(lines.end(), {"360 ly=0", "375", "420 l2", "430", "3000 start", "3006", "3060 start", "3066"});
    std::ofstream(dir + "/pad.txt") << e2etest::scriptText(lines);
    const std::string shots = dir + "/shots";
    const int rc = e2etest::runProgram("--headless --skip-drawing --gs-threads 1 --frames " +
                                           std::to_string(kAfterPause) + " --disc " + dir + "/disc --pad-script " +
                                           dir + "/pad.txt --shots " + shots + " --shot-every " +
                                           std::to_string(kShotEvery),
                                       dir);
    ASSERT_EQ(rc, 0) << e2etest::readText(dir + "/log.txt");
    for (const int field : {kAfterShow, kAfterPause}) {
        host::GsPicture p;
        std::string error;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", field);
        ASSERT_TRUE(host::readPng(shots + name, &p, &error)) << error;
        ASSERT_GE(p.width, static_cast<u32>(kRight));
        ASSERT_GE(p.height, static_cast<u32>(kBottom));
        // The box's edges would show on every row and most columns; the
        // scene's own edges on a few.
        const Edges e = boxEdges(p);
        EXPECT_LT(e.rows, (kBottom - kTop) / 2) << field;
        EXPECT_LT(e.columns, (kRight - kLeft) / 2) << field;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
