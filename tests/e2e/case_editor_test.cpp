// vorundel in the debug play mode with a development folder that holds the
// player's animation-command file: on "Top Menu" "edit obj" opens "Edit
// Header" for the player's main header, the first case's "min frame" goes
// up by one, and "save" on "End Header" writes the player's whole file over
// the folder's copy in game/, where it reads back with the change.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/debug_script.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_animcmds.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

std::vector<std::string> chaFilesUnder(const std::string& dir) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".cha") out.push_back(e.path().string());
    return out;
}

using e2etest::readText;

// The presses, as pad-script lines: the play-mode buttons at start-up and
// cross for DEBUG; on the pre-game page seven times right to "ruins", up to
// "start game", cross. In the level: select opens "Top Menu" on "edit obj";
// cross opens "Edit Header" on "Header:"; down to the first case, cross opens
// its page on "edit case"; down to "min frame", right adds one; triangle goes
// back; down to "end header", cross; down twice to "save", cross.
std::string script() {
    std::vector<std::string> lines = e2etest::startLines();
    const std::vector<const char*> presses = {"select", "cross", "down", "cross", "down",  "right",
                                              "triangle", "down", "cross", "down", "down", "cross"};
    int f = e2etest::kInTheRuins;
    e2etest::addPresses(lines, f, presses);
    return e2etest::scriptText(lines);
}

TEST(CaseEditorRun, MinFrameEditedAndSavedIntoTheHostFolder) {
    const scratchdir::Dir work("e2e-caseeditor");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::ofstream(dir + "/pad.txt") << script();
    const std::string host = dir + "/host";
    // The save writes over the host's copy of the file; it makes none.
    const std::vector<u8> disc = fixtures::chaBytes(fixtures::demoPlayerCha());
    std::filesystem::create_directories(host + "/game");
    std::ofstream(host + "/game/vuduve.cha", std::ios::binary)
        .write(reinterpret_cast<const char*>(disc.data()), static_cast<std::streamsize>(disc.size()));
    const std::string cmd = e2etest::launcher() + std::string(kTestBinaryDir) + "/vorundel --headless --skip-drawing "
                            "--gs-threads 1 --frames " + std::to_string(e2etest::kInTheRuins + 160) + " --disc " +
                            dir + "/disc --host " + host + " --pad-script " + dir + "/pad.txt >" + dir +
                            "/log.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(dir + "/log.txt");
    const std::vector<std::string> saved = chaFilesUnder(host);
    ASSERT_EQ(saved.size(), 1u) << readText(dir + "/log.txt");
    EXPECT_EQ(std::filesystem::path(saved[0]).parent_path(), std::filesystem::path(host + "/game"));
    // The player's file as the disc holds it, with the main header's first
    // case (case 1) starting one frame later.
    const std::vector<u8> want = [] {
        fixtures::ChaFile f = fixtures::demoPlayerCha();
        f.cases[1].minFrame++;
        return fixtures::chaBytes(f);
    }();
    const std::string got = readText(saved[0]);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(static_cast<u8>(got[32 + 32 + 1]), want[32 + 32 + 1]) << "case 1's first frame";
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const u8*>(got.data())))
        << "the rest of the file as it was";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
