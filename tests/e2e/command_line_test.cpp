// The command line as a user meets it: every failure is one line on stderr
// with its exit code (2 for a bad option or path, 1 for a bad disc or a
// missing display), found before the console boots; what the options make
// (folders, pictures, the sound file) is there after a run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "fixtures/disc_writer.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    int code;
    std::string err;
};

// Runs a built program with no display named (through the i386 runner when
// the machine needs one), with the environment's `env` ("NAME=value ...").
Outcome run(const std::string& exe, const std::string& args, const std::string& dir, const std::string& env = "") {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + e2etest::launcher() + exe + " " + args +
                      " >" + dir + "/out.txt 2>" + dir + "/err.txt";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/err.txt")};
}

// Tests draw on one thread, as the in-process ones do.
Outcome vorundel(const std::string& args, const std::string& dir, const std::string& env = "") {
    return run(std::string(kTestBinaryDir) + "/vorundel", "--gs-threads 1 " + args, dir, env);
}

TEST(CommandLine, EachFailureIsOneLineWithItsExitCode) {
    const scratchdir::Dir work("e2e-cli-fail");
    const std::string& d = work.path();
    const std::string disc = d + "/disc";
    ASSERT_TRUE(fixtures::writeDiscFile(disc, "SYSTEM.CNF", fixtures::systemCnfText({})));
    ASSERT_TRUE(fixtures::writeIopModules(disc));
    ASSERT_TRUE(fixtures::writeDiscFile(d + "/cnf-only", "SYSTEM.CNF", fixtures::systemCnfText({})));
    fs::create_directories(d + "/empty");
    std::ofstream(d + "/file.txt") << "a file\n";
    const std::string ok = "--headless --disc " + disc + " ";
    struct Case {
        std::string args;
        int code;
        std::string line;
    } cases[] = {
        {ok + "--bogus", 2, "unknown option '--bogus' (try --help)"},
        {ok + "--frames", 2, "option '--frames' needs a value"},
        {ok + "--frames ten", 2, "option '--frames' takes a number, not 'ten'"},
        {ok + "--scale 0", 2, "option '--scale' takes a number, not '0'"},
        {ok + "--shot-every 5", 2, "--shot-every needs --shots DIR"},
        {ok + "--gs-threads 0", 2, "option '--gs-threads' takes a number, not '0'"},
        {ok + "--gs-threads 17", 2, "--gs-threads takes 1 to 16"},
        // Files to read must be regular files that open.
        {ok + "--pad-script " + d, 2, "--pad-script " + d + ": is a folder, not a file"},
        {ok + "--replay " + d + "/missing.txt", 2, "--replay " + d + "/missing.txt: no such file"},
        // Files to write must be files that can be made.
        {ok + "--record " + d + "/missing/rec.txt", 2,
         "--record " + d + "/missing/rec.txt: cannot be written (No such file or directory)"},
        {ok + "--gs-capture " + d, 2, "--gs-capture " + d + ": is a folder, not a file"},
        {ok + "--audio-out " + d + "/file.txt/a.wav", 2,
         "--audio-out " + d + "/file.txt/a.wav: cannot be written (Not a directory)"},
        // Folders are made when missing; a path that cannot be one fails.
        {ok + "--shots " + d + "/file.txt/shots", 2,
         "--shots " + d + "/file.txt/shots: cannot make the folder (Not a directory)"},
        {ok + "--cards " + d + "/file.txt", 2, "--cards " + d + "/file.txt: cannot make the folder (Not a directory)"},
        {ok + "--host " + d + "/file.txt/host0", 2,
         "--host " + d + "/file.txt/host0: cannot make the folder (Not a directory)"},
        {ok + "-- 1 0 0", 2, "give all five launcher arguments (LANGUAGE ASPECT PLAYMODE IDLE PLAYTIME) or none"},
        {ok + "-- 1 0 0 sixty 960", 2, "launcher argument 'sixty' is not a number from 0 to 65535"},
        {ok + "-- 1 0 0 70000 960", 2, "launcher argument '70000' is not a number from 0 to 65535"},
        // A window run needs a display.
        {"--disc " + disc + " --frames 5", 1, "no display: use --headless"},
        {"--disc " + disc + " --skip-drawing --frames 5", 2, "--skip-drawing needs --headless (a window shows every picture)"},
        // A folder that is not a game disc, or one that lacks the modules the start-up loads.
        {"--headless --disc " + d + "/empty", 1,
         d + "/empty is not a game disc: it has no SYSTEM.CNF at its top (see README: a disc of your own)"},
        {"--headless --disc " + d + "/cnf-only", 1,
         "the disc has no VORUNDL/MODULES/IOPRP254.IMG, the I/O-processor modules image the game starts with"},
    };
    for (const Case& c : cases) {
        Outcome o = vorundel(c.args, d);
        EXPECT_EQ(o.code, c.code) << c.args;
        EXPECT_EQ(o.err, "vorundel: " + c.line + "\n") << c.args;
    }
    // A refused run leaves nothing behind.
    EXPECT_FALSE(fs::exists(d + "/missing"));
    EXPECT_TRUE(fs::is_regular_file(d + "/file.txt"));
}

std::string demoDisc() {
    static const std::string disc = [] {
        // Made once and kept for the process: the tests that run it share it.
        std::string dir = scratchdir::folder("e2e-cli-demo");
        EXPECT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
        return dir + "/disc";
    }();
    return disc;
}

// A run of 100 fields with launcher timeouts of 0 (none): it is not cut
// short, makes its folders, pictures field 100 and writes 2 s of sound.
TEST(CommandLine, OptionsMakeWhatTheyName) {
    const scratchdir::Dir work("e2e-cli-make");
    const std::string& d = work.path();
    Outcome o = vorundel("--headless --skip-drawing --disc " + demoDisc() + " --frames 100 --shots " + d +
                             "/new/shots --shot-every 50" +
                             " --cards " + d + "/new/cards --host " + d + "/new/host0 --audio-out " + d +
                             "/sound.wav -- 0 0 0 0 0",
                         d);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(fs::is_directory(d + "/new/cards"));
    EXPECT_TRUE(fs::is_directory(d + "/new/host0"));
    EXPECT_TRUE(fs::exists(d + "/new/shots/frame_000050.png"));
    EXPECT_TRUE(fs::exists(d + "/new/shots/frame_000100.png"));  // the last field, as 50 divides 100
    EXPECT_EQ(fs::file_size(d + "/sound.wav"), 44u + 100u * 960 * 4);  // 48 kHz stereo 16-bit, 50 fields a second
}

// With no input the launcher's inactivity timeout ends the run, and says so.
TEST(CommandLine, TheIdleTimeoutSaysWhenItEndsTheRun) {
    const scratchdir::Dir work("e2e-cli-idle");
    const std::string& d = work.path();
    Outcome o = vorundel("--headless --skip-drawing --frames 3000 --disc " + demoDisc() + " -- 0 0 0 1 0", d);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(std::regex_match(
        o.err, std::regex("vorundel: the inactivity timeout \\(1 s without pad input\\) ended the run after [0-9]+\\.[0-9] s\n")))
        << o.err;
}

// SDL2 is loaded only when a window needs it: a headless run starts where it
// cannot be loaded, and a window run there says so in one line naming it.
TEST(CommandLine, OnlyAWindowNeedsSdl) {
    const scratchdir::Dir work("e2e-cli-nosdl");
    const std::string& d = work.path();
    fs::create_directories(d + "/nolib");
    std::ofstream(d + "/nolib/libSDL2-2.0.so.0");  // empty: the loader refuses it
    const std::string env = "LD_LIBRARY_PATH=" + d + "/nolib";
    Outcome headless = vorundel("--headless --frames 5 --disc " + demoDisc(), d, env);
    EXPECT_EQ(headless.code, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    Outcome window = vorundel("--frames 5 --disc " + demoDisc(), d, env + " DISPLAY=:4095");
    EXPECT_EQ(window.code, 1);
    const std::string start =
        "vorundel: no display: use --headless (a window needs the SDL2 library: " + d + "/nolib/libSDL2-2.0.so.0: ";
    EXPECT_EQ(window.err.substr(0, start.size()), start) << window.err;
    EXPECT_EQ(window.err.find('\n'), window.err.size() - 1) << window.err;
    EXPECT_EQ(window.err.substr(window.err.size() - 2), ")\n") << window.err;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
