// vorundel in the debug play mode with a development folder: "tgt height"
// raised on "Tune Follow Camera Menu" and "Save Tune" write the tuning table
// into the folder's game/gametune.dat, differing from the disc's in slot 0
// only; after "reset level" the level starts from that copy, so raising it
// once more and saving again gives twice the raise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/debug_script.h"
#include "fixtures/gametune_writer.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using e2etest::addPresses;
using e2etest::readBytes;
using e2etest::readText;

// The presses, as pad-script lines: the play-mode buttons held at start-up
// and cross for DEBUG; on the pre-game page d-pad right seven times to
// "ruins", d-pad up wraps to "start game", cross. In the level select opens
// "Top Menu" (its cursor on "edit obj"), then:
// - "tune game", "Camera", "Follow": R1 raises "tgt height" by 10, down nine
//   times to "Save Tune", cross;
// - triangle three times back to "Top Menu", up seven times (past the top to
//   the bottom, over the sprite editor's four lines and "exit level") to
//   "reset level", cross;
// - once the level runs again, the same raise and "Save Tune" once more.
std::string script() {
    std::vector<std::string> lines = e2etest::startLines();
    std::vector<const char*> raise = {"select", "down", "cross", "cross", "cross", "r1"};
    for (int i = 0; i < 9; i++) raise.push_back("down");
    raise.push_back("cross");
    std::vector<const char*> presses = raise;
    for (const char* p : {"triangle", "triangle", "triangle"}) presses.push_back(p);
    for (int i = 0; i < 7; i++) presses.push_back("up");
    presses.push_back("cross");
    int f = e2etest::kInTheRuins;
    addPresses(lines, f, presses);
    f += 100;  // the restart's fade and the level's start again
    addPresses(lines, f, raise);
    return e2etest::scriptText(lines);
}

TEST(TunePages, SaveTuneWritesTheRaisedSlotAndResetLevelKeepsIt) {
    const scratchdir::Dir work("e2e-tunepages");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    const std::string host = dir + "/host";
    std::ofstream(dir + "/pad.txt") << script();
    const std::set<std::string> before = e2etest::filesUnder(dir);
    ASSERT_EQ(e2etest::runProgram("--headless --skip-drawing --gs-threads 1 --frames " +
                                      std::to_string(e2etest::kInTheRuins + 600) + " --disc " + dir +
                                      "/disc --host " + host + " --pad-script " + dir + "/pad.txt",
                                  dir),
              0)
        << std::string(readText(dir + "/log.txt"));
    EXPECT_EQ(e2etest::filesMadeSince(dir, before), std::set<std::string>{host + "/game/gametune.dat"});
    const std::vector<u8> saved = readBytes(host + "/game/gametune.dat");
    const std::vector<u8> disc = fixtures::gameTuneBytes(fixtures::gameTuneTable());
    ASSERT_EQ(saved.size(), 4096u);
    for (unsigned slot = 1; slot < 1024; slot++)
        EXPECT_EQ(std::memcmp(&saved[4 * slot], &disc[4 * slot], 4), 0) << "slot " << slot;
    float was, now;
    std::memcpy(&was, &disc[0], 4);
    std::memcpy(&now, &saved[0], 4);
    EXPECT_EQ(now, was + 20.0f) << "tgt height, raised by R1 before the reset and after it";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
