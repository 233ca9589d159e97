// The log file goes to the host0: folder, appended to at every write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "file_fixture.h"
#include "host/options.h"
#include "sys_fixture.h"
#include "tSystem/sysPrintf.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(LogFile, WrittenToHost0) {
    const std::string dir = filetest::scratch("host0");
    const host::Options saved = host::options();
    host::options().hostDir = dir;
    systest::TerminalCapture terminal;
    systest::runOnConsole([] {
        logOpen("game.log");
        Printf("first %d\n", 1);
        logPrintf("second\n");
        logOpen("../outside.log");  // refused by host0:, nothing written
        logPrintf("lost\n");
        logClose();
    });
    host::options() = saved;
    std::ifstream in(dir + "/game.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first 1\nsecond\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/../outside.log"));
    EXPECT_EQ(terminal.text(), "first 1\n");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
