// How the e2e tests start a built program: through the i386 runner when the
// machine needs one, and killed should it still run near the test's own
// time limit (900 s), so a program that fails to stop never outlives the
// test that started it. The runs themselves end on a field limit.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/pad_script_writer.h"
#include "tSystem/sysControl.h"
#include "support/test_paths.h"

namespace e2etest {

constexpr int kProgramKillSeconds = 840;

// The words before a program's path on a command line.
inline std::string launcher() {
    const std::string runner = VORUNDEL_EMULATOR;
    return "timeout -s KILL " + std::to_string(kProgramKillSeconds) + " " + (runner.empty() ? "" : runner + " ");
}

// A copy of the demo disc the build made (tools/mkdemo) at DIR, which the test
// may change; false when it could not be copied.
inline bool copyDemoDisc(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    std::filesystem::copy(kTestDemoDisc, dir, std::filesystem::copy_options::recursive, ec);
    return !ec;
}

// What every run prints first: the demo launcher's parameters (the defaults
// when no launcher started it).
inline std::string demoDataLines() {
    return "DemoData::Startup\n  Language             = 0\n  Aspect               = 0\n"
           "  playMode             = 0\n  inactivityTimeout    = 60\n  gameplayTimeout      = 960\n"
           "  mediaType            = 0\n  masterVolScale       = 10\n  dirSector            = 0\n";
}

// A player's way from power-on into a new game saved in slot A of the card
// (give the run a --cards folder): start ends the publisher's screen (up
// from about field 205) and the studio's, and the legal screen once its five
// seconds have passed; then on the title start, cross on New and cross on
// slot A. Each press is held 6 fields. The title is left near field 670;
// the level's first picture comes near field 830 and its fade ends about 40
// fields later.
constexpr u64 kLevelFirstField = 830;
inline std::vector<fixtures::PadScriptStep> newGameFromPowerOn() {
    const struct {
        u64 field;
        u16 buttons;
    } presses[] = {{230, kPadStart}, {260, kPadStart}, {530, kPadStart},
                   {570, kPadStart}, {600, kPadCross}, {650, kPadCross}};
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, {}}};
    for (const auto& p : presses) {
        host::PadInput in;
        in.buttons = p.buttons;
        steps.push_back({p.field, 0, 0, in});
        steps.push_back({p.field + 6, 0, 0, {}});
    }
    return steps;
}

}  // namespace e2etest
