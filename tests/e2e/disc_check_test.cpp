// vorundel checks its disc before it boots: one clear line and exit code 1
// for a missing disc, a missing path or a file that is not a disc image; a
// folder or an ISO image of the same files both boot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "fixtures/damage.h"
#include "fixtures/disc_writer.h"
#include "fixtures/iso_writer.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/wad_writer.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Outcome {
    int code;
    std::string err;
};

// Runs the built program (through the i386 runner when the machine needs one).
Outcome runVorundel(const std::string& args, const std::string& dir) {
    std::string cmd = e2etest::launcher() + std::string(kTestBinaryDir) + "/vorundel --gs-threads 1 " + args + " >" + dir +
                      "/out.txt 2>" + dir + "/err.txt";
    int status = std::system(cmd.c_str());
    std::ifstream in(dir + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

int lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(DiscCheck, BadDiscsGiveOneLineAndExitCode1) {
    const scratchdir::Dir work("e2e-disc");
    const std::string& dir = work.path();
    std::ofstream(dir + "/junk.iso") << std::string(70000, 'x');
    std::ofstream(dir + "/bad-script.txt") << "1 p0 jump\n";
    ASSERT_TRUE(fixtures::writeDiscFile(dir + "/disc", "SYSTEM.CNF", fixtures::systemCnfText({})));
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"--headless", "no disc given"},
        {"--headless --disc " + dir + "/missing", "no such file or folder"},
        {"--headless --disc " + dir + "/junk.iso", "not an ISO 9660 disc image"},
        {"--headless --disc " + dir + "/disc --pad-script " + dir + "/bad-script.txt", "'jump' is not a button name"},
    };
    for (const Case& c : cases) {
        Outcome o = runVorundel(c.args, dir);
        EXPECT_EQ(o.code, 1) << c.args;
        EXPECT_EQ(lines(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.rfind("vorundel: ", 0), 0u) << o.err;
    }
}

// A data WAD the game refuses while it runs ends the run with exit code 1 and
// the one stderr line, naming the WAD and what is wrong with it.
TEST(DiscCheck, ADamagedDataWadIsOneLineNamingIt) {
    const scratchdir::Dir work("e2e-disc");
    const std::string& dir = work.path();
    std::vector<u8> good;
    std::string error;
    ASSERT_TRUE(fixtures::buildWad({{"game/a.txt", std::vector<u8>(10, 'a')}, {"game/b.txt", std::vector<u8>(3000, 'b')}},
                                   &good, &error))
        << error;
    std::vector<u8> twins = good;
    fixtures::poke32(twins, 4 + 16, fixtures::peek<u32>(twins, 4));  // entry 1 takes entry 0's name hash
    std::vector<u8> longer = good;
    fixtures::poke32(longer, 0, 129);  // a count its directory does not hold
    struct Case {
        const char* what;
        std::vector<u8> wad;
        const char* says;
    } cases[] = {
        {"empty", {}, "the data WAD \\VORUNDL\\DEMO.WAD is 0 bytes, shorter than its directory"},
        {"no files", std::vector<u8>(2048, 0), "the data WAD \\VORUNDL\\DEMO.WAD lists no files"},
        {"two entries of one name", twins, "entries 0 and 1 of \\VORUNDL\\DEMO.WAD have the same name hash"},
        {"a count past its directory", longer, "lies outside \\VORUNDL\\"},
    };
    for (const Case& c : cases) {
        const std::string disc = dir + "/" + c.what;
        ASSERT_TRUE(fixtures::writeDiscFile(disc, "SYSTEM.CNF", fixtures::systemCnfText({})));
        ASSERT_TRUE(fixtures::writeIopModules(disc));
        ASSERT_TRUE(fixtures::writeDiscFile(disc, "VORUNDL\\DEMO.WAD", c.wad));
        const Outcome o = runVorundel("--headless --skip-drawing --frames 400 --disc '" + disc + "'", dir);
        EXPECT_EQ(o.code, 1) << c.what << ": " << o.err;
        EXPECT_EQ(lines(o.err), 1) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.rfind("vorundel: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.what << ": " << o.err;
    }
}

TEST(DiscCheck, FolderAndImageBoot) {
    const scratchdir::Dir work("e2e-disc");
    const std::string& dir = work.path();
    ASSERT_TRUE(fixtures::writeDiscFile(dir + "/disc", "SYSTEM.CNF", fixtures::systemCnfText({})));
    ASSERT_TRUE(fixtures::writeIopModules(dir + "/disc"));
    ASSERT_TRUE(fixtures::writeIsoImage(dir + "/disc", dir + "/disc.iso"));
    ASSERT_TRUE(fixtures::writePadScript(dir + "/pad.txt", {{1, 0, 0, {}}}));
    for (const char* disc : {"/disc", "/disc.iso"}) {
        Outcome o = runVorundel("--headless --frames 3 --pad-script " + dir + "/pad.txt --disc " + dir + disc, dir);
        EXPECT_EQ(o.code, 0) << disc << ": " << o.err;
        // A headless run ends with its speed in one line.
        std::ifstream in(dir + "/out.txt");
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(out.find("vorundel: 3 fields in "), std::string::npos) << out;
        EXPECT_NE(out.find(" fields/s\n"), std::string::npos) << out;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
