// Shared by the e2e tests of the debug menus: the pad script's lines for the
// way into the ruins in the debug play mode and for presses in the level,
// the program's run with its log in the work folder, and the files a run
// leaves there.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e/launch.h"
#include "support/test_paths.h"

namespace e2etest {

// The regular files under dir (none when it does not exist).
inline std::set<std::string> filesUnder(const std::string& dir) {
    std::set<std::string> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.insert(e.path().string());
    return out;
}

// The files under dir not in `before`, but for the run's log.txt.
inline std::set<std::string> filesMadeSince(const std::string& dir, const std::set<std::string>& before) {
    std::set<std::string> made;
    for (const std::string& f : filesUnder(dir))
        if (!before.count(f) && f != dir + "/log.txt") made.insert(f);
    return made;
}

inline std::vector<u8> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// vorundel run with the arguments, its output into dir/log.txt; its exit
// code, or -1 when it did not exit.
inline int runProgram(const std::string& args, const std::string& dir) {
    const std::string cmd = launcher() + std::string(kTestBinaryDir) + "/vorundel " + args + " >" + dir + "/log.txt 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ruins' frame loop takes presses from near field 300 (its first picture
// comes near field 320, during the camera's fly-in over the level, which ends
// near field 420): presses in the level start 40 fields later.
constexpr int kInTheRuins = 340;

// The way into the ruins from power-on: DEBUG (with the play-mode buttons
// held when `debugMode`); on the pre-game page d-pad right seven times from
// "sage" to "ruins", d-pad up wraps to "start game", cross.
inline std::vector<std::string> startLines(bool debugMode = true) {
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
    return lines;
}

// The way into the level `rights` d-pad rights after "sage" on the pre-game
// page, with the play-mode buttons held and cross for DEBUG at power-on:
// the rights, d-pad up to "start game" and cross, 4 fields apart from field 140.
inline std::vector<std::string> levelSelectLines(int rights) {
    std::vector<std::string> lines = {"0 l2 l3 start", "60", "80 cross", "90"};
    std::vector<std::string> presses(static_cast<size_t>(rights), "right");
    presses.insert(presses.end(), {"up", "cross"});
    int f = 136;
    for (const std::string& p : presses) {
        lines.push_back(std::to_string(f += 4) + " " + p);
        lines.push_back(std::to_string(f + 2));
    }
    return lines;
}

// Presses 10 fields apart from field f on, each let go 2 fields later; f ends at the last.
template <typename Press>
void addPresses(std::vector<std::string>& lines, int& f, const std::vector<Press>& presses) {
    for (const Press& press : presses) {
        lines.push_back(std::to_string(f += 10) + " " + std::string(press));
        lines.push_back(std::to_string(f + 2));
    }
}
inline void addPresses(std::vector<std::string>& lines, int& f, std::initializer_list<const char*> presses) {
    addPresses(lines, f, std::vector<const char*>(presses));
}

inline std::string scriptText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

}  // namespace e2etest
