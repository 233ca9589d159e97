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

}  // namespace e2etest
