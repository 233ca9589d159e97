// vorundel runs the system start-up on the demo disc; without the data WAD
// the game goes on with the disc's own files; a missing module
// ends the run with one clear line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A headless run ends with one line giving its speed: the output without it.
std::string withoutSpeedLine(const std::string& out) {
    size_t at = out.rfind("vorundel: ");
    const std::string tail = " fields/s\n";
    if (at != std::string::npos && out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
        return out.substr(0, at);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(const std::string& exe, const std::string& args, const std::string& dir) {
    std::string cmd = e2etest::launcher() + exe + " " + args + " >" + dir + "/out.txt 2>" + dir +
                      "/err.txt";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/out.txt"), readFile(dir + "/err.txt")};
}

TEST(StartUp, DemoDiscAndMissingFiles) {
    const scratchdir::Dir work("e2e-start");
    const std::string& dir = work.path();
    struct Case {
        const char* remove;
        int code;
        const char* says;  // on the terminal; null: nothing
    } cases[] = {
        {nullptr, 0, nullptr},
        // Only the disc library's failed search is reported: the engine's
        // warning shows only while warnings are on (off at start-up), and the
        // game goes on with plain files.
        {"VORUNDL/DEMO.WAD", 0, "pltCdSearchFile cmd fail :0\n"},
        {"VORUNDL/MODULES/SNDDRV.IRX", 1, "Can't load module cdrom0:\\VORUNDL\\MODULES\\SNDDRV.IRX;1\n"},
    };
    for (const Case& c : cases) {
        const std::string disc = dir + "/disc";
        std::filesystem::remove_all(disc);
        ASSERT_TRUE(e2etest::copyDemoDisc(disc));
        if (c.remove) std::filesystem::remove(disc + "/" + c.remove);
        Outcome o = run(std::string(kTestBinaryDir) + "/vorundel", "--headless --gs-threads 1 --frames 5 --disc " + disc, dir);
        EXPECT_EQ(o.code, c.code) << o.out << o.err;
        if (c.says) {
            EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
            EXPECT_EQ(o.out.find("engCreate"), std::string::npos) << o.out;
        } else
            EXPECT_EQ(withoutSpeedLine(o.out), e2etest::demoDataLines());
        // A run that stops says why in one line on the error output.
        EXPECT_EQ(o.err, c.code ? std::string("vorundel: ") + c.says : std::string()) << o.err;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
