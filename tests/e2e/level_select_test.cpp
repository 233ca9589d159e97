// vorundel on the demo disc, each level the disc carries picked in the debug
// level select and played 1200 fields from power-on: every level loads whole
// (no file missing, no sound failing to start, no script label missing, no
// error) and the player stands in it as his figure, never as the placeholder
// box that stands in for a character whose files are missing, on ground: the
// training levels' lessons move him to their own spots as they open. The
// training yard's levels play 1800 fields, and no picture of their runs
// shows the void beyond the ground below the sky, nor a piece of the yard
// hanging in the sky. In the ruins, the enemies the raven's flight brings in
// hit him until the game starts its one-time hints, which the level's script
// carries.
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

constexpr int kFields = 1200;
// The training yard's levels: 1800 fields, a picture every 150 (the fields
// before a picture are the only ones drawn).
constexpr int kYardFields = 1800, kYardShotEvery = 150;
static_assert(kYardFields % kYardShotEvery == 0, "a picture at the last field");

// The placeholder box's faces are flat colours with no red, green and blue
// sharing the full range between them; the demo levels' ground, walls,
// water and the figures all carry red.
int placeholderPixels(const host::GsPicture& p) {
    int n = 0;
    for (u32 px : p.pixels) {
        const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
        n += r < 12 && g + b > 180;
    }
    return n;
}

// The share, in percent, of the picture's lower half that is black: the void
// below a level's ground, where a player who starts off it falls and the
// camera follows him down. Every level shows its ground below the horizon.
int blackBelowHorizonPercent(const host::GsPicture& p) {
    int black = 0, all = 0;
    for (size_t i = p.pixels.size() / 2; i < p.pixels.size(); i++, all++) {
        const u32 px = p.pixels[i];
        black += (px & 0xFF) < 8 && ((px >> 8) & 0xFF) < 8 && ((px >> 16) & 0xFF) < 8;
    }
    return all ? black * 100 / all : 100;
}

// The demo levels' sky: the light blue their sky dome fades through, from
// (146, 167, 218) at the top to (198, 208, 239) at the horizon.
bool sky(u32 px) {
    const int r = px & 0xFF, b = (px >> 16) & 0xFF;
    return b >= 200 && b > r + 25 && r >= 120;
}

// The pure black pixels below the sky in their columns: the void beyond the
// end of a level's ground, where it stops short of its walls or the horizon.
int voidBelowSky(const host::GsPicture& p) {
    int n = 0;
    for (u32 x = 0; x < p.width; x++) {
        bool below = false;
        for (u32 y = 0; y < p.height; y++) {
            const u32 px = p.pixels[y * p.width + x];
            below |= sky(px);
            n += below && (px & 0xFF) < 8 && ((px >> 8) & 0xFF) < 8 && ((px >> 16) & 0xFF) < 8;
        }
    }
    return n;
}

// The columns in which something hangs in the sky: from the top, sky, then
// at least 3 rows of something else, then at least 3 rows of sky again (a
// wall whose foot stands on nothing, seen over the ground beyond it).
int floatingColumns(const host::GsPicture& p) {
    int n = 0;
    for (u32 x = 0; x < p.width; x++) {
        const auto at = [&](u32 y) { return p.pixels[y * p.width + x]; };
        u32 y = 0;
        while (y < p.height && sky(at(y))) y++;
        const u32 top = y;
        while (y < p.height && !sky(at(y))) y++;
        const u32 hanging = y - top, gap = y;
        while (y < p.height && sky(at(y))) y++;
        n += top > 0 && hanging >= 3 && y - gap >= 3;
    }
    return n;
}

// The levels the disc carries, by the d-pad rights from "sage" on the
// pre-game page (the list wraps from the last arena to the grid).
// The sage's level opens on his talk, seen as its own scene sets the view.
// Every picture of the training yard's runs shows ground to the walls or the
// horizon and nothing hanging in the sky; the other levels hang their panes,
// beams and scrolls in the sky, and their dark enemies stand against it.
struct Level {
    const char* name;
    int rights;
    bool playerOnGround = true;
    bool yard = false;
};
constexpr Level kLevels[] = {
    {"sage", 0, false},
    {"inn int1", 1},
    {"ruins", 7},
    {"fortress", 14},
    {"island", 16},
    {"island exam", 18},
    {"training 1", 23, true, true},
    {"training 2", 24, true, true},
    {"training 3", 25, true, true},
    {"training 4", 26, true, true},
    {"test2", 29},
    {"arena1", 31},
    {"grid", 37},
};

// One test a level, so that the runs spread over the shards that share the
// tests between a machine's cores.
struct EveryLevel : ::testing::TestWithParam<Level> {};

TEST_P(EveryLevel, LoadsWholeWithThePlayersFigure) {
    const Level& l = GetParam();
    const scratchdir::Dir work("e2e-levelselect-" + std::to_string(l.rights));
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    const int fields = l.yard ? kYardFields : kFields, every = l.yard ? kYardShotEvery : kFields;
    {
        const std::string shots = dir + "/shots-" + std::to_string(l.rights);
        std::ofstream(dir + "/pad.txt") << e2etest::scriptText(e2etest::levelSelectLines(l.rights));
        const int rc = e2etest::runProgram("--headless --skip-drawing --gs-threads 1 --frames " +
                                               std::to_string(fields) + " --disc " + dir + "/disc --pad-script " + dir +
                                               "/pad.txt --shots " + shots + " --shot-every " + std::to_string(every),
                                           dir);
        const std::string log = e2etest::readText(dir + "/log.txt");
        EXPECT_EQ(rc, 0) << l.name << "\n" << log;
        for (const char* fault : {"not found in Hash Table", "failed to start", "Label not found", "Error", "cannot open"})
            EXPECT_EQ(log.find(fault), std::string::npos) << l.name << ": \"" << fault << "\"\n" << log;
        for (int field = every; field <= fields; field += every) {
            host::GsPicture p;
            std::string error;
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06d.png", field);
            ASSERT_TRUE(host::readPng(shots + name, &p, &error)) << l.name << ": " << error;
            if (l.yard) {
                EXPECT_EQ(voidBelowSky(p), 0) << l.name << ", field " << field << ": the void below the sky";
                EXPECT_LT(floatingColumns(p), static_cast<int>(p.width) / 8)
                    << l.name << ", field " << field << ": something hangs in the sky";
            }
            if (field < fields) continue;
            EXPECT_EQ(placeholderPixels(p), 0) << l.name << ": the placeholder box stands in for the player";
            if (l.playerOnGround) {
                EXPECT_LT(blackBelowHorizonPercent(p), 25) << l.name << ": the player fell off the level into the void";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LevelSelect, EveryLevel, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

// The ruins, the raven sent off (L2) as the level opens: the enemies come
// and hit the player who stands still; at his fourth and seventh hits the
// game starts the hints "FrontDisplay14" and "FrontDisplay15".
TEST(LevelSelect, TheRuinsScriptCarriesTheHintsItsFightStarts) {
    const scratchdir::Dir work("e2e-levelselect-hints");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::vector<std::string> lines = e2etest::levelSelectLines(7);
    lines.insert(lines.end(), {"400 l2", "410"});
    std::ofstream(dir + "/pad.txt") << e2etest::scriptText(lines);
    const int rc = e2etest::runProgram("--headless --skip-drawing --frames 2000 --disc " + dir + "/disc --pad-script " +
                                           dir + "/pad.txt",
                                       dir);
    const std::string log = e2etest::readText(dir + "/log.txt");
    EXPECT_EQ(rc, 0) << log;
    EXPECT_EQ(log.find("Label not found"), std::string::npos) << log;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
