// How the e2e tests start a built program: through the i386 runner when the
// machine needs one, and killed should it still run near the test's own
// time limit (900 s), so a program that fails to stop never outlives the
// test that started it. The runs themselves end on a field limit.
#pragma once
#include <string>

namespace e2etest {

constexpr int kProgramKillSeconds = 840;

// The words before a program's path on a command line.
inline std::string launcher() {
    const std::string runner = VORUNDEL_EMULATOR;
    return "timeout -s KILL " + std::to_string(kProgramKillSeconds) + " " + (runner.empty() ? "" : runner + " ");
}

// What every run prints first: the demo launcher's parameters (the defaults
// when no launcher started it).
inline std::string demoDataLines() {
    return "DemoData::Startup\n  Language             = 0\n  Aspect               = 0\n"
           "  playMode             = 0\n  inactivityTimeout    = 60\n  gameplayTimeout      = 960\n"
           "  mediaType            = 0\n  masterVolScale       = 10\n  dirSector            = 0\n";
}

}  // namespace e2etest
