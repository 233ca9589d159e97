// vorundel in the debug play mode with a development folder: the pre-game
// page starts the ruins, select opens "Top Menu" over the paused level, and
// "save plyr pos" writes the whole tuning table into the folder's
// game/gametune.dat and nowhere else. Without the play-mode buttons held the
// same presses write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/launch.h"

namespace {

std::set<std::string> filesUnder(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.insert(e.path().string());
    return out;
}

int runProgram(const std::string& args, const std::string& dir) {
    const std::string cmd = e2etest::launcher() + VORUNDEL_BINARY_DIR "/vorundel " + args + " >" + dir +
                            "/log.txt 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The presses, as pad-script lines: the play-mode buttons held at start-up
// (when asked) and cross for DEBUG; on the pre-game page d-pad right seven
// times from "sage" to "ruins", d-pad up wraps to "start game", cross; in the
// level select opens "Top Menu", down twice to "set plyr pos", cross, R1 twice
// on "player x", triangle back, down to "save plyr pos", cross.
std::string script(bool debugMode) {
    std::vector<std::string> lines;
    if (debugMode) lines = {"0 l2 l3 start", "60", "80 cross", "90"};
    int f = 140;
    for (int i = 0; i < 7; i++, f += 4) {
        lines.push_back(std::to_string(f) + " right");
        lines.push_back(std::to_string(f + 2));
    }
    for (const char* press : {"up", "cross"}) {
        lines.push_back(std::to_string(f += 8) + " " + press);
        lines.push_back(std::to_string(f + 2));
    }
    for (const auto& [at, press] : std::vector<std::pair<int, const char*>>{
             {900, "select"}, {920, "down"}, {930, "down"}, {940, "cross"}, {950, "r1"}, {960, "r1"},
             {970, "triangle"}, {980, "down"}, {990, "cross"}}) {
        lines.push_back(std::to_string(at) + " " + press);
        lines.push_back(std::to_string(at + 2));
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(DebugMenus, SavePlayerPosWritesTheTuningTableIntoTheHostFolder) {
    const scratchdir::Dir work("e2e-debugmenus");
    const std::string& dir = work.path();
    ASSERT_EQ(std::system((VORUNDEL_BINARY_DIR "/tools/mkdemo " + dir + "/disc >/dev/null 2>&1").c_str()), 0);
    for (bool debugMode : {true, false}) {
        const std::string host = dir + (debugMode ? "/host" : "/host-final");
        std::ofstream(dir + "/pad.txt") << script(debugMode);
        const std::set<std::string> before = filesUnder(dir);
        ASSERT_EQ(runProgram("--headless --skip-drawing --gs-threads 1 --frames 1010 --disc " + dir + "/disc --host " +
                                 host + " --pad-script " + dir + "/pad.txt",
                             dir),
                  0)
            << debugMode;
        std::set<std::string> made;
        for (const std::string& f : filesUnder(dir))
            if (!before.count(f) && f != dir + "/log.txt") made.insert(f);
        if (debugMode) {
            EXPECT_EQ(made, std::set<std::string>{host + "/game/gametune.dat"});
            EXPECT_EQ(std::filesystem::file_size(host + "/game/gametune.dat"), 4096u);
        } else {
            EXPECT_TRUE(made.empty()) << *made.begin();
        }
    }
}

}  // namespace
