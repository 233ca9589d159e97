// host0: reads and writes stay inside the development folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/iop.h"
#include "host/options.h"
#include "iop_run.h"
#include "plt/fileio.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using iop_test::runOnConsole;

// Gives each test a scratch root with the development folder host0 inside it. Since root is the
// parent of host0, a file that climbs one level out still lands where a test can count it.
class HostFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The options are reset before hostDir is set, or the reset would discard the folder.
        iop_test::resetOptions();
        root = iop_test::scratch("host0");
        host::options().hostDir = root + "/host0";
        std::filesystem::create_directories(root + "/host0");
    }
    std::string root;
};

TEST_F(HostFileTest, EscapesAreRefused) {
    // Both slash styles, absolute paths, drive letters, climbing out after first going down, and a
    // name with no file part at all.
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
    // The count covers root and not just host0, so a file made beside the folder would be found as
    // well.
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 0);
    std::string out;
    // One level down and two up ends above the folder. The next call shows what is accepted:
    // backslashes become slashes, the dot part drops out, and the file need not exist.
    EXPECT_FALSE(host::hostResolve("a/../../b", &out));
    ASSERT_TRUE(host::hostResolve("game\\.\\x.cha", &out));
    EXPECT_EQ(out, root + "/host0/game/x.cha");
}

// The log file's pattern: open with create (0x202), seek to the end, write, close.
TEST_F(HostFileTest, AppendWriteAndReadBack) {
    runOnConsole([] {
        for (const char* text : {"first\n", "second\n"}) {
            // The logs folder is not there at first, so the open has to make it. On the second
            // pass the same flags must keep the existing text, or the append would start from
            // nothing.
            int fd = pltOpen("host0:logs\\game.log", 0x202);
            ASSERT_GE(fd, 0);
            EXPECT_GE(pltLseek(fd, 0, PLT_SEEK_END), 0);
            EXPECT_EQ(pltWrite(fd, text, static_cast<int>(std::strlen(text))), static_cast<int>(std::strlen(text)));
            EXPECT_EQ(pltClose(fd), 0);
        }
        int fd = pltOpen("host0:logs/game.log", PLT_O_RDONLY);
        ASSERT_GE(fd, 0);
        char buf[64] = {};
        // Six bytes of the first line and seven of the second. The seek leaves the position at the
        // end, so the read below needs the seek back to 0.
        EXPECT_EQ(pltLseek(fd, 0, PLT_SEEK_END), 13);
        EXPECT_EQ(pltLseek(fd, 0, PLT_SEEK_SET), 0);
        // The buffer is larger than the file, so the read returns the 13 bytes there are. The
        // zeroed buffer supplies the terminator for the string compare.
        EXPECT_EQ(pltRead(fd, buf, sizeof buf), 13);
        EXPECT_STREQ(buf, "first\nsecond\n");
        EXPECT_EQ(pltWrite(fd, "x", 1), -9);  // read-only descriptor: EBADF from the host
        pltClose(fd);
        // The descriptor is gone after the first close, so closing it again is an error.
        EXPECT_EQ(pltClose(fd), PLT_EIO_BADF);
        EXPECT_EQ(pltOpen("host0:missing.txt", PLT_O_RDONLY), PLT_EIO_NOENT);
        // Write-only without create or truncate: a missing file is not made.
        EXPECT_EQ(pltOpen("host0:game\\none.cha", PLT_O_WRONLY), PLT_EIO_NOENT);
    });
    // Reads the file by its host path, which shows where the host0: name led and that the line
    // ends were stored unchanged.
    std::ifstream in(root + "/host0/logs/game.log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "first\nsecond\n");
}

// Names that lead out of the folder through symbolic links, pipes that
// would block the one host thread, and names too long for the host. Each
// case runs with the host kernel resolving names beneath the folder and with
// the component walk used where it cannot.
TEST_F(HostFileTest, LinksOutPipesAndLongNames) {
    namespace fs = std::filesystem;
    const std::string outside = root + "/outside";
    // One arrangement inside host0, one open, and its expected outcome. The setup gets the path of
    // host0 and runs on freshly made folders.
    struct Case {
        const char* name;
        std::function<void(const std::string& host)> setup;
        std::string path;
        int flags;
        int result;             // the open's result; >= 0: any descriptor
        const char* madeInside;  // a file the open made inside the folder, or null
    };
    // Longer than the 255 bytes usual for one name. The path built below has short parts, but 500
    // of 10 characters make 5000, beyond the usual limit of 4096 for a whole path.
    const std::string longName(300, 'n');
    std::string deep;
    for (int i = 0; i < 500; i++) deep += "abcdefghi/";
    const int create = PLT_O_WRONLY | PLT_O_CREAT;
    const Case cases[] = {
        {"a link to an absolute folder", [&](const std::string& h) { fs::create_directory_symlink(outside, h + "/out"); },
         "host0:out/made.txt", create, PLT_EIO_ACCES, nullptr},
        {"a relative link climbing out", [&](const std::string& h) { fs::create_directory_symlink("../outside", h + "/up"); },
         "host0:up/made.txt", create, PLT_EIO_ACCES, nullptr},
        {"a link deeper down climbing out",
         [&](const std::string& h) {
             fs::create_directories(h + "/game");
             // The link lies one folder down, so its target needs two steps up to get out of
             // host0.
             fs::create_directory_symlink("../../outside", h + "/game/up");
         },
         "host0:game\\up\\made.txt", create, PLT_EIO_ACCES, nullptr},
        {"folders made through a link", [&](const std::string& h) { fs::create_directory_symlink(outside, h + "/out"); },
         "host0:out/new/deeper/made.txt", create, PLT_EIO_ACCES, nullptr},
        {"a dangling file link", [&](const std::string& h) { fs::create_symlink(outside + "/made.txt", h + "/made.txt"); },
         "host0:made.txt", create, PLT_EIO_ACCES, nullptr},
        {"a dangling relative file link",
         [&](const std::string& h) { fs::create_symlink("../outside/made.txt", h + "/made.txt"); }, "host0:made.txt",
         create, PLT_EIO_ACCES, nullptr},
        {"reading through a link", [&](const std::string& h) { fs::create_symlink(outside + "/secret.txt", h + "/peek"); },
         "host0:peek", PLT_O_RDONLY, PLT_EIO_ACCES, nullptr},
        {"a link that stays inside",
         [&](const std::string& h) {
             fs::create_directories(h + "/game");
             // The target is relative to the link's own folder, so alias leads to host0/game and
             // the new file must appear there. Links as such are accepted.
             fs::create_directory_symlink("game", h + "/alias");
         },
         "host0:alias/made.txt", create, 0, "game/made.txt"},
        {"a link climbing out and back in",
         [&](const std::string& h) {
             fs::create_directories(h + "/game");
             // This ends inside the folder but passes through its parent on the way, and that
             // alone is enough for a refusal.
             fs::create_directory_symlink("../host0/game", h + "/round");
         },
         "host0:round/made.txt", create, PLT_EIO_ACCES, nullptr},
        {"a pipe, reading", [&](const std::string& h) { ::mkfifo((h + "/pipe").c_str(), 0644); }, "host0:pipe",
         PLT_O_RDONLY, PLT_EIO_ACCES, nullptr},
        {"a pipe, writing", [&](const std::string& h) { ::mkfifo((h + "/pipe").c_str(), 0644); }, "host0:pipe",
         PLT_O_WRONLY, PLT_EIO_ACCES, nullptr},
        {"a name too long", [](const std::string&) {}, "host0:" + longName, create, PLT_EIO_NAMETOOLONG, nullptr},
        {"a path too long", [](const std::string&) {}, "host0:" + deep + "x", create, PLT_EIO_NAMETOOLONG, nullptr},
    };
    for (bool byWalk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byWalk ? " (walk)" : " (host kernel)"));
            const std::string host = root + "/host0";
            // Everything is rebuilt for each case, so links and files from the case before cannot
            // affect the result or the counts.
            fs::remove_all(root);
            fs::create_directories(host);
            fs::create_directories(outside);
            std::ofstream(outside + "/secret.txt") << "secret";
            c.setup(host);
            // Chosen before the open and put back to false after it, so the setting does not carry
            // over into other tests.
            host::setBeneathByWalk(byWalk);
            // A value no case expects, so an open that never ran cannot pass for a result.
            int result = -999;
            testing::internal::CaptureStderr();
            runOnConsole([&] {
                result = pltOpen(c.path.c_str(), c.flags);
                if (result >= 0) {
                    EXPECT_EQ(pltWrite(result, "x", 1), 1);
                    pltClose(result);
                }
            });
            std::string err = testing::internal::GetCapturedStderr();
            host::setBeneathByWalk(false);
            if (c.result >= 0)
                EXPECT_GE(result, 0);
            else
                EXPECT_EQ(result, c.result);
            // A refusal must also be reported on stderr. Names that are too long return their own
            // error and are not held to this.
            if (c.result == PLT_EIO_ACCES) {
                EXPECT_NE(err.find("refused"), std::string::npos) << err;
            }
            // Nothing appeared outside the folder.
            int outsideFiles = 0;
            // Folders count here too, so new/deeper made through the link would be noticed even
            // without a file in it. The one expected entry is secret.txt.
            for (auto& e : fs::recursive_directory_iterator(outside)) outsideFiles += !e.is_symlink();
            EXPECT_EQ(outsideFiles, 1);
            if (c.madeInside) {
                EXPECT_TRUE(fs::is_regular_file(host + "/" + c.madeInside));
            }
        }
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
