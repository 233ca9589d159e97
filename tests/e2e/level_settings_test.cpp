// vorundel in the debug play mode with a development folder: in the ruins,
// "edit level settings" on "Top Menu", "Fog" "near" lowered, "Save" and
// "OK" write the ruins' start file with the new fog into the folder's
// game/ruins.lvl and nowhere else; the level's picture moves towards the fog
// colour.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/debug_script.h"
#include "host/display.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using e2etest::filesUnder;
using e2etest::readBytes;

// The presses: the play-mode buttons held at start-up and cross for DEBUG;
// on the pre-game page d-pad right seven times from "sage" to "ruins", d-pad
// up to "start game", cross. In the level select opens "Top Menu" (its
// cursor on "edit obj"), down ten times to "edit level settings", cross; down
// twice to "Fog", cross; `edit` twice on "near" (L1 lowers it by 50, L3 does
// nothing); triangle back, down five times to "Save", cross, cross on "OK";
// triangle to "Top Menu", triangle closes it.
std::string script(const std::string& edit) {
    std::vector<std::string> lines = e2etest::levelSelectLines(7);
    std::vector<std::string> presses = {"select"};
    presses.insert(presses.end(), 10, "down");
    presses.insert(presses.end(), {"cross", "down", "down", "cross", edit, edit, "triangle"});
    presses.insert(presses.end(), 5, "down");
    presses.insert(presses.end(), {"cross", "cross", "triangle", "triangle"});
    int f = e2etest::kInTheRuins;
    e2etest::addPresses(lines, f, presses);
    return e2etest::scriptText(lines);
}

// Pixels of the first picture nearer to the colour than the second's, and
// pixels further from it, among those that differ.
struct Towards {
    int nearer = 0, further = 0;
};
Towards towards(const host::GsPicture& a, const host::GsPicture& b, const u8 (&colour)[3]) {
    Towards t;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i++) {
        int da = 0, db = 0;
        for (int c = 0; c < 3; c++) {
            da += std::abs(static_cast<int>((a.pixels[i] >> (8 * c)) & 0xFF) - colour[c]);
            db += std::abs(static_cast<int>((b.pixels[i] >> (8 * c)) & 0xFF) - colour[c]);
        }
        t.nearer += da < db;
        t.further += da > db;
    }
    return t;
}

float floatAt(const std::vector<u8>& bytes, size_t at) {
    float v = 0.0f;
    if (at + 4 <= bytes.size()) std::memcpy(&v, &bytes[at], 4);
    return v;
}

// Two runs: "near" lowered twice (80 to 30 to 0), and untouched. Each saves
// into its own folder; pictures of both runs at the same fields are alike
// before the edit (kBefore, "Top Menu" open) and, once it is made, the
// lowered fog's picture lies nearer to the fog colour (kAfter, the menu
// closed). Both are multiples of the fields between the run's pictures (each
// drawn with the few fields before it).
constexpr int kShotEvery = 215;
constexpr int kBefore = e2etest::kInTheRuins + 90, kAfter = e2etest::kInTheRuins + 305;
static_assert(kBefore % kShotEvery == 0 && kAfter % kShotEvery == 0, "a picture at each");
TEST(DebugMenus, LevelSettingsSaveWritesTheRuinsStartFileIntoTheHostFolder) {
    const scratchdir::Dir work("e2e-levelsettings");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    const struct {
        const char* name;
        const char* edit;
        float fogNear;
    } runs[] = {{"lowered", "l1", 0.0f}, {"untouched", "l3", 80.0f}};
    std::vector<host::GsPicture> pictures;
    for (const auto& r : runs) {
        const std::string host = dir + "/host-" + r.name, shots = dir + "/shots-" + r.name;
        std::ofstream(dir + "/pad.txt") << script(r.edit);
        const std::set<std::string> before = filesUnder(dir);
        const std::string cmd = e2etest::launcher() + std::string(kTestBinaryDir) + "/vorundel --headless --skip-drawing " +
                                "--gs-threads 1 --frames " + std::to_string(kAfter + 1) + " --disc " + dir +
                                "/disc --host " + host + " --pad-script " + dir + "/pad.txt --shots " + shots +
                                " --shot-every " + std::to_string(kShotEvery) + " >" + dir + "/log.txt 2>&1";
        const int status = std::system(cmd.c_str());
        const std::vector<u8> log = readBytes(dir + "/log.txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << r.name << "\n" << std::string(log.begin(), log.end());
        std::set<std::string> made;
        for (const std::string& f : filesUnder(dir))
            if (!before.count(f) && f != dir + "/log.txt" && f.rfind(shots + "/", 0) != 0) made.insert(f);
        EXPECT_EQ(made, std::set<std::string>{host + "/game/ruins.lvl"}) << r.name;

        // The disc's ruins: fog 80 to 260 in (70, 80, 90), on.
        const std::vector<u8> saved = readBytes(host + "/game/ruins.lvl");
        ASSERT_EQ(saved.size(), 528u) << r.name;
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "LVL0");
        EXPECT_EQ(floatAt(saved, 16), r.fogNear) << r.name;
        EXPECT_EQ(floatAt(saved, 20), 260.0f);
        EXPECT_EQ((std::vector<int>{saved[24], saved[25], saved[26], saved[27]}),
                  (std::vector<int>{70, 80, 90, 0x80}));
        for (const int field : {kBefore, kAfter}) {
            host::GsPicture p;
            std::string error;
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%06d.png", field);
            ASSERT_TRUE(host::readPng(shots + name, &p, &error)) << error;
            pictures.push_back(std::move(p));
        }
    }
    const u8 fog[3] = {70, 80, 90};
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0].pixels, pictures[2].pixels) << "before the edit";
    const Towards t = towards(pictures[1], pictures[3], fog);
    EXPECT_GT(t.nearer, 20000);
    EXPECT_GT(t.nearer, 4 * t.further);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
