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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int runProgram(const std::string& args, const std::string& dir) {
    const std::string cmd = e2etest::launcher() + VORUNDEL_BINARY_DIR "/vorundel " + args + " >" + dir +
                            "/log.txt 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The presses, as pad-script lines: the play-mode buttons held at start-up
// (when asked) and cross for DEBUG; on the pre-game page d-pad right seven
// times from "sage" to "ruins", d-pad up wraps to "start game", cross. In the
// level select opens "Top Menu" (its cursor on "edit obj"), then:
// - "save plyr pos" keeps the start in the tuning slots;
// - on "set plyr pos" R1 twice raises "player x" by 20, triangle goes back;
// - "load plyr pos" puts the player there, "save plyr pos" writes it out;
// - "reset level" (up five, past the top to the bottom) restarts the level;
// - once the level runs again, select and "save plyr pos", after "load plyr
//   pos" when `loadAfterReset`.
std::string script(bool debugMode, bool loadAfterReset) {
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
    const std::vector<const char*> presses = {
        "select", "down",  "down", "down", "cross",           // save the start
        "up",     "cross", "r1",   "r1",   "triangle",        // raise player x
        "down",   "down",  "cross", "up",  "cross",           // load, save
        "up",     "up",    "up",   "up",   "up",    "cross",  // reset level
    };
    const std::vector<const char*> afterReset =
        loadAfterReset ? std::vector<const char*>{"select", "down", "down", "down", "down", "cross", "up", "cross"}
                       : std::vector<const char*>{"select", "down", "down", "down", "cross"};
    f = 900;
    for (const char* press : presses) {
        lines.push_back(std::to_string(f += 10) + " " + press);
        lines.push_back(std::to_string(f + 2));
    }
    f += 200;  // the restart's fade and the level's start again
    for (const char* press : afterReset) {
        lines.push_back(std::to_string(f += 10) + " " + press);
        lines.push_back(std::to_string(f + 2));
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The player's x, y, z in the tuning file's slots 502..504.
std::vector<float> savedPosition(const std::string& file) {
    std::vector<float> slots(505);
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(slots.data()), 505 * sizeof(float));
    return {slots[502], slots[503], slots[504]};
}

// The restart puts the player back at the start (a save straight after it
// holds the start's x); "load plyr pos" after it puts him at the raised x.
TEST(DebugMenus, SavePlayerPosWritesTheTuningTableIntoTheHostFolder) {
    const scratchdir::Dir work("e2e-debugmenus");
    const std::string& dir = work.path();
    ASSERT_EQ(std::system((VORUNDEL_BINARY_DIR "/tools/mkdemo " + dir + "/disc >/dev/null 2>&1").c_str()), 0);
    struct Run {
        bool debugMode, loadAfterReset;
        const char* host;
    } runs[] = {{true, false, "/host-start"}, {true, true, "/host"}, {false, true, "/host-final"}};
    std::vector<float> start;
    for (const Run& r : runs) {
        const std::string host = dir + r.host;
        std::ofstream(dir + "/pad.txt") << script(r.debugMode, r.loadAfterReset);
        const std::set<std::string> before = filesUnder(dir);
        ASSERT_EQ(runProgram("--headless --skip-drawing --gs-threads 1 --frames 1410 --disc " + dir + "/disc --host " +
                                 host + " --pad-script " + dir + "/pad.txt",
                             dir),
                  0)
            << r.host << "\n"
            << readFile(dir + "/log.txt");
        std::set<std::string> made;
        for (const std::string& f : filesUnder(dir))
            if (!before.count(f) && f != dir + "/log.txt") made.insert(f);
        if (!r.debugMode) {
            EXPECT_TRUE(made.empty()) << *made.begin();
            continue;
        }
        EXPECT_EQ(made, std::set<std::string>{host + "/game/gametune.dat"});
        EXPECT_EQ(std::filesystem::file_size(host + "/game/gametune.dat"), 4096u);
        const std::vector<float> at = savedPosition(host + "/game/gametune.dat");
        if (!r.loadAfterReset) {
            start = at;
            continue;
        }
        ASSERT_EQ(start.size(), 3u);
        EXPECT_EQ(at[0], start[0] + 20.0f) << "the raised x";
        EXPECT_EQ(at[1], start[1]);
        EXPECT_EQ(at[2], start[2]);
    }
}

}  // namespace
