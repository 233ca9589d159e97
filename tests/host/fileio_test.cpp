// host0: reads and writes stay inside the development folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/iop.h"
#include "host/options.h"
#include "iop_run.h"
#include "plt/fileio.h"

namespace {

using iop_test::runOnConsole;

class HostFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        root = iop_test::scratch("host0");
        host::options().hostDir = root + "/host0";
        std::filesystem::create_directories(root + "/host0");
    }
    std::string root;
};

TEST_F(HostFileTest, EscapesAreRefused) {
    const char* escapes[] = {
        "host0:../outside.txt",        "host0:game/../../outside.txt", "host0:game\\..\\..\\outside.txt",
        "host0:/tmp/outside.txt",      "host0:\\outside.txt",          "host0:c:/projects/outside.txt",
        "host0:C:\\outside.txt",       "host0:..",                     "host0:",
    };
    runOnConsole([&] {
        for (const char* name : escapes)
            EXPECT_EQ(pltOpen(name, PLT_O_WRONLY | PLT_O_CREAT), PLT_EIO_ACCES) << name;
    });
    // Nothing was written anywhere.
    int entries = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 0);
    std::string out;
    EXPECT_FALSE(host::hostResolve("a/../../b", &out));
    ASSERT_TRUE(host::hostResolve("game\\.\\x.cha", &out));
    EXPECT_EQ(out, root + "/host0/game/x.cha");
}

// The log file's pattern: open with create (0x202), seek to the end, write, close.
TEST_F(HostFileTest, AppendWriteAndReadBack) {
    runOnConsole([] {
        for (const char* text : {"first\n", "second\n"}) {
            int fd = pltOpen("host0:logs\\game.log", 0x202);
            ASSERT_GE(fd, 0);
            EXPECT_GE(pltLseek(fd, 0, PLT_SEEK_END), 0);
            EXPECT_EQ(pltWrite(fd, text, static_cast<int>(std::strlen(text))), static_cast<int>(std::strlen(text)));
            EXPECT_EQ(pltClose(fd), 0);
        }
        int fd = pltOpen("host0:logs/game.log", PLT_O_RDONLY);
        ASSERT_GE(fd, 0);
        char buf[64] = {};
        EXPECT_EQ(pltLseek(fd, 0, PLT_SEEK_END), 13);
        EXPECT_EQ(pltLseek(fd, 0, PLT_SEEK_SET), 0);
        EXPECT_EQ(pltRead(fd, buf, sizeof buf), 13);
        EXPECT_STREQ(buf, "first\nsecond\n");
        EXPECT_EQ(pltWrite(fd, "x", 1), -9);  // read-only descriptor: EBADF from the host
        pltClose(fd);
        EXPECT_EQ(pltClose(fd), PLT_EIO_BADF);
        EXPECT_EQ(pltOpen("host0:missing.txt", PLT_O_RDONLY), PLT_EIO_NOENT);
        // Write-only without create or truncate: a missing file is not made.
        EXPECT_EQ(pltOpen("host0:game\\none.cha", PLT_O_WRONLY), PLT_EIO_NOENT);
    });
    std::ifstream in(root + "/host0/logs/game.log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "first\nsecond\n");
}

}  // namespace
