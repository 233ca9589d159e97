// The movie's stream file and read ring: disc names rewritten for the drive,
// host names under "host0:", whole sectors from a disc stream (past the
// file's end too), exact bytes from a host file, and the ring's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "Movie/movStrFile.h"
#include "host/options.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A disc with one movie file and a host folder with another, and the disc's
// file system set up as the game's is.
struct StrFileTest : ::testing::Test {
    std::vector<u8> disc = filetest::pattern(5000, 11), hosted = filetest::pattern(3000, 29);
    host::Options saved;
    void SetUp() override {
        saved = host::options();
        const std::string root = filetest::scratch("movie-disc");
        filetest::mountDisc(root, {}, {{"VORUNDL\\MOVIES\\CLIP.PSS", disc}});
        const std::string dir = filetest::scratch("movie-host");
        host::options().hostDir = dir;
        std::ofstream(dir + "/clip.pss", std::ios::binary).write(reinterpret_cast<const char*>(hosted.data()),
                                                                 static_cast<std::streamsize>(hosted.size()));
    }
    void TearDown() override { host::options() = saved; }

    template <class F>
    void onConsole(F f) {
        systest::runOnConsole([&] {
            pltCdInit(0);
            sysCDFile fs;
            FileInterface::SetFileInterface(&fs);
            f();
            FileInterface::SetFileInterface(nullptr);
        });
    }
};

TEST_F(StrFileTest, NamesAndDevices) {
    struct Case {
        const char* name;
        const char* rewritten;  // the caller's text after Open
        bool cd, opens;
        int size;
    } cases[] = {
        {"cdrom0:\\vorundl/movies/clip.pss", "cdrom0:\\VORUNDL\\MOVIES\\CLIP.PSS;1", true, true, 5000},
        {"cdrom0:\\VORUNDL\\MOVIES\\CLIP.PSS;1", "cdrom0:\\VORUNDL\\MOVIES\\CLIP.PSS;1", true, true, 5000},
        {"cdrom0:\\MOVIES\\NONE.PSS", "cdrom0:\\MOVIES\\NONE.PSS;1", true, false, 0},
        {"clip.pss", "clip.pss", false, true, 3000},          // "host0:clip.pss"
        {"host0:clip.pss", "host0:clip.pss", false, true, 3000},
        {"host0:c:/projects/clip.pss", "host0:c:/projects/clip.pss", false, false, 0},  // refused by host0:
    };
    onConsole([&] {
        for (const Case& c : cases) {
            char name[80];
            std::strcpy(name, c.name);
            movStrFile f;
            EXPECT_EQ(f.Open(name), c.opens) << c.name;
            EXPECT_STREQ(name, c.rewritten);
            EXPECT_EQ(f.isCd, c.cd ? 1 : 0) << c.name;
            EXPECT_EQ(f.opened, c.opens ? 1 : 0) << c.name;
            if (c.opens) {
                EXPECT_EQ(f.size, c.size) << c.name;
            }
            f.Close();
            EXPECT_EQ(f.fd, -1);
            EXPECT_EQ(f.iopBuffer, 0u);
        }
    });
}

// A disc stream gives whole sectors only, and runs on past the file's end;
// a host file gives what is left of it and then nothing.
TEST_F(StrFileTest, DiscSectorsAndHostBytes) {
    onConsole([&] {
        static u8 buffer[3 * 2048];
        char name[64] = "cdrom0:\\VORUNDL\\MOVIES\\CLIP.PSS";
        movStrFile cd;
        ASSERT_TRUE(cd.Open(name));
        EXPECT_EQ(cd.Read(buffer, 3000), 2048);
        EXPECT_EQ(std::memcmp(buffer, disc.data(), 2048), 0);
        EXPECT_EQ(cd.Read(buffer, 3 * 2048), 3 * 2048);  // 5000 bytes in the file, 8192 delivered
        EXPECT_EQ(std::memcmp(buffer, disc.data() + 2048, 5000 - 2048), 0);
        EXPECT_EQ(cd.position, 4 * 2048);
        EXPECT_TRUE(cd.Close());
        EXPECT_EQ(cd.position, 0);

        char host[] = "clip.pss";
        movStrFile h;
        ASSERT_TRUE(h.Open(host));
        EXPECT_EQ(h.Read(buffer, 2048), 2048);
        EXPECT_EQ(h.Read(buffer, 2048), 3000 - 2048);
        EXPECT_EQ(std::memcmp(buffer, hosted.data() + 2048, 3000 - 2048), 0);
        EXPECT_EQ(h.Read(buffer, 2048), 0);
        EXPECT_EQ(h.position, 3000);
    });
}

// A disc stream asked for while the file system is not the disc's stops the game.
TEST_F(StrFileTest, DiscStreamNeedsTheDiscFileSystem) {
    systest::TerminalCapture terminal;
    const int rc = systest::runOnConsole([] {
        char name[64] = "cdrom0:\\VORUNDL\\MOVIES\\CLIP.PSS";
        movStrFile f;
        f.Open(name);
    });
    EXPECT_NE(rc, 0);
    EXPECT_NE(terminal.text().find("strFileOpen-cd file can only be played if current file system is cd"),
              std::string::npos);
}

TEST(ReadRing, PiecesAndLimits) {
    static u8 storage[4 * 16];
    movReadBuffer r;
    ASSERT_TRUE(r.Create(storage, 4, 16));
    u8* p = nullptr;
    EXPECT_EQ(r.BeginGet(&p), 0);
    EXPECT_EQ(r.BeginPut(&p), 64);
    EXPECT_EQ(p, storage);
    r.EndPut(48);
    EXPECT_EQ(r.BeginPut(&p), 16);
    EXPECT_EQ(p, storage + 48);
    r.EndPut(100);  // only the free space is added
    EXPECT_EQ(r.count, 64);
    EXPECT_EQ(r.writeOffset, 0);
    r.EndGet(32);
    EXPECT_EQ(r.BeginGet(&p), 32);
    EXPECT_EQ(p, storage + 32);
    r.EndPut(16);
    EXPECT_EQ(r.BeginGet(&p), 48);  // the whole content, from the oldest byte: across the end
    EXPECT_EQ(p, storage + 32);
    r.EndGet(1000);  // more than is held empties the ring
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.BeginGet(&p), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
