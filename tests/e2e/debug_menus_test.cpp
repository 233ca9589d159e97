// vorundel in the debug play mode with a development folder: the pre-game
// page starts the ruins, select opens "Top Menu" over the paused level, and
// "save plyr pos" writes the whole tuning table into the folder's
// game/gametune.dat and nowhere else. Without the play-mode buttons held the
// same presses write nothing.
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

namespace VORUNDEL_TEST_FILE {

namespace {

using e2etest::addPresses;
using e2etest::filesMadeSince;
using e2etest::filesUnder;
using e2etest::readText;
using e2etest::runProgram;
using e2etest::scriptText;
using e2etest::startLines;

// The presses, as pad-script lines: the play-mode buttons held at start-up
// (when asked) and cross for DEBUG; on the pre-game page d-pad right seven
// times from "sage" to "ruins", d-pad up wraps to "start game", cross. In the
// level select opens "Top Menu" (its cursor on "edit obj"), then:
// - "save plyr pos" keeps the start in the tuning slots;
// - on "set plyr pos" R1 twice raises "player x" by 20, triangle goes back;
// - "load plyr pos" puts the player there, "save plyr pos" writes it out;
// - "reset level" (up nine, past the top, the editor's four pages at the
//   bottom and "exit level") restarts the level;
// - once the level runs again, select and "save plyr pos", after "load plyr
//   pos" when `loadAfterReset`.
std::string script(bool debugMode, bool loadAfterReset) {
    std::vector<std::string> lines = startLines(debugMode);
    const std::vector<const char*> presses = {
        "select", "down",  "down", "down", "cross",           // save the start
        "up",     "cross", "r1",   "r1",   "triangle",        // raise player x
        "down",   "down",  "cross", "up",  "cross",           // load, save
        "up",     "up",    "up",   "up",   "up",    "up",     // reset level
        "up",     "up",    "up",   "cross",
    };
    const std::vector<const char*> afterReset =
        loadAfterReset ? std::vector<const char*>{"select", "down", "down", "down", "down", "cross", "up", "cross"}
                       : std::vector<const char*>{"select", "down", "down", "down", "cross"};
    int f = e2etest::kInTheRuins;
    addPresses(lines, f, presses);
    f += 100;  // the restart's fade and the level's start again
    addPresses(lines, f, afterReset);
    return scriptText(lines);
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
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    struct Run {
        bool debugMode, loadAfterReset;
        const char* host;
    } runs[] = {{true, false, "/host-start"}, {true, true, "/host"}, {false, true, "/host-final"}};
    std::vector<float> start;
    for (const Run& r : runs) {
        const std::string host = dir + r.host;
        std::ofstream(dir + "/pad.txt") << script(r.debugMode, r.loadAfterReset);
        const std::set<std::string> before = filesUnder(dir);
        ASSERT_EQ(runProgram("--headless --skip-drawing --gs-threads 1 --frames " +
                                 std::to_string(e2etest::kInTheRuins + 460) + " --disc " + dir + "/disc --host " +
                                 host + " --pad-script " + dir + "/pad.txt",
                             dir),
                  0)
            << r.host << "\n"
            << readText(dir + "/log.txt");
        const std::set<std::string> made = filesMadeSince(dir, before);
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

// The definitions of a sprite editor's file as the editor's saves write it
// (a version-3 file: textures, then the four sprite tables of 176, 224, 208
// and 240-byte records, then the 272-byte definitions with the id at byte
// 4); none when the file does not read so.
std::vector<std::vector<u8>> definitions(const std::string& file) {
    const std::vector<u8> b = e2etest::readBytes(file);
    auto u32at = [&](size_t at) {
        return at + 4 <= b.size() ? static_cast<long>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24) : -1L;
    };
    if (b.size() < 4 || (b[2] | b[3] << 8) != 3) return {};
    size_t at = 4;
    for (int t = b[0] | b[1] << 8; t > 0 && at < b.size(); t--)
        while (at < b.size() && b[at++] != 0) {
        }
    at = (at + 3) & ~size_t{3};
    for (const size_t record : {176u, 224u, 208u, 240u}) {
        const long n = u32at(at);
        if (n < 0) return {};
        at += 4 + record * static_cast<size_t>(n);
    }
    const long systems = u32at(at);
    if (systems < 0 || at + 4 + 272 * static_cast<size_t>(systems) > b.size()) return {};
    std::vector<std::vector<u8>> out;
    for (long i = 0; i < systems; i++) {
        const auto d = b.begin() + static_cast<long>(at + 4 + 272 * static_cast<size_t>(i));
        out.emplace_back(d, d + 272);
    }
    return out;
}

int idOf(const std::vector<u8>& d) { return d[4] | d[5] << 8; }

std::vector<int> definitionIds(const std::string& file) {
    std::vector<int> ids;
    for (const std::vector<u8>& d : definitions(file)) ids.push_back(idOf(d));
    return ids;
}

// A definition as the file keeps it for the game: all but its run-time words
// (bytes 120 to 135: its id run, live system, repeat count and first sprite
// id, which each save numbers afresh).
std::vector<u8> kept(const std::vector<u8>& d) {
    std::vector<u8> out = d;
    out.erase(out.begin() + 120, out.begin() + 136);
    return out;
}

float floatAt(const std::vector<u8>& d, size_t at) {
    float f = 0.0f;
    std::memcpy(&f, &d[at], 4);
    return f;
}

// In the ruins "Top Menu" (up three times, past the top) opens "Particle
// Editor": "select System ID" steps back twice from the first definition to
// the level's ember fountain (1002), and on "edit System" the right upper
// shoulder twice raises its "Sys Wake Time (ms)" (seven lines down) from 0 to
// 100. "Save Data", "Save Local Data" saves the level's definitions 1000 to
// 1999 into levels/ruins/spriteed.spf of the development folder; "Load Data
// (Sure?)", "Yes Load" reads the global file and the level's file again, the
// folder's copy first (the disc's holds no definitions); "Export Local Range"
// then writes what was read of 1000 to 1099 into levels/ruins/sprrange.spf.
TEST(DebugMenus, SaveLocalDataWritesTheLevelsSpriteFileIntoTheHostFolderAndYesLoadReadsItBackChanged) {
    const scratchdir::Dir work("e2e-spriteed");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::vector<std::string> lines = startLines(true);
    int f = e2etest::kInTheRuins;
    addPresses(lines, f, {"select", "up", "up", "up", "cross",              // "Particle Editor"
                          "down", "down", "cross", "left", "left", "down", "cross",  // the ember fountain
                          "up", "cross", "down", "down", "down", "down", "down", "down", "down", "r1", "r1",
                          "triangle", "triangle",                               // its wake time 100 ms
                          "down", "cross", "down", "cross", "cross", "triangle",  // save the level's file
                          "down", "cross", "cross",                             // load
                          "up", "cross", "down", "down", "cross", "down", "down", "down", "cross"});  // export
    std::ofstream(dir + "/pad.txt") << scriptText(lines);
    const std::set<std::string> before = filesUnder(dir);
    const std::string host = dir + "/host";
    ASSERT_EQ(runProgram("--headless --skip-drawing --gs-threads 1 --frames " + std::to_string(f + 60) + " --disc " +
                             dir + "/disc --host " + host + " --pad-script " + dir + "/pad.txt",
                         dir),
              0)
        << readText(dir + "/log.txt");
    const std::string saved = host + "/levels/ruins/spriteed.spf", exported = host + "/levels/ruins/sprrange.spf";
    EXPECT_EQ(filesMadeSince(dir, before), (std::set<std::string>{saved, exported}));
    // The global file's lens flare and the ruins' own dust puff and ember
    // fountain, the fountain waking after a tenth of a second.
    const std::vector<std::vector<u8>> save = definitions(saved);
    ASSERT_EQ(definitionIds(saved), (std::vector<int>{1996, 1001, 1002}));
    EXPECT_EQ(floatAt(save[2], 104), 0.1f) << "the edited wake time";
    // Read back from the folder: the dust puff and the changed fountain.
    const std::vector<std::vector<u8>> loaded = definitions(exported);
    ASSERT_EQ(definitionIds(exported), (std::vector<int>{1001, 1002})) << "the level's definitions were not read back";
    EXPECT_EQ(kept(loaded[0]), kept(save[1]));
    EXPECT_EQ(kept(loaded[1]), kept(save[2]));
    const std::string log = readText(dir + "/log.txt");
    EXPECT_EQ(log.find("sprite file"), std::string::npos) << log;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
