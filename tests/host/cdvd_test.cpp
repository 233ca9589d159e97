// The disc: a folder and an ISO image of the same files read the same, by
// name and by sector; drive timing, callbacks, streaming and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/disc_writer.h"
#include "fixtures/iso_writer.h"
#include "host/iop.h"
#include "iop_run.h"
#include "plt/cdvd.h"
#include "plt/fileio.h"
#include "plt/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using iop_test::runOnConsole;

struct DiscEntry {
    const char* path;   // as written into the folder
    const char* name;   // as the game names it
    u32 size;
};

const DiscEntry kFiles[] = {
    {"SYSTEM.CNF", "\\SYSTEM.CNF;1", 0},  // filled with the SYSTEM.CNF text
    {"VORUNDL/MODULES/PADMAN.IRX", "cdrom0:\\VORUNDL\\MODULES\\PADMAN.IRX;1", 1},
    {"game/gametune.dat", "\\GAME\\GAMETUNE.DAT;1", 4096},
    {"game/a.bin", "game\\a.bin", 2048},
    {"game/b.bin", "\\GAME\\B.BIN", 2049},
    {"DATA.WAD", "\\DATA.WAD;1", 70001},
    {"Text/Us.str", "\\TEXT\\US.STR;1", 5},
    {"empty.dat", "\\EMPTY.DAT;1", 0},
};

std::vector<u8> content(const DiscEntry& e, int index) {
    if (!std::strcmp(e.path, "SYSTEM.CNF")) {
        std::string t = fixtures::systemCnfText({});
        return std::vector<u8>(t.begin(), t.end());
    }
    std::vector<u8> v(e.size);
    for (u32 i = 0; i < e.size; i++) v[i] = static_cast<u8>(i * 7 + index * 31 + (i >> 11));
    return v;
}

class DiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        root = iop_test::scratch("disc");
        folder = root + "/folder";
        for (size_t i = 0; i < std::size(kFiles); i++)
            ASSERT_TRUE(fixtures::writeDiscFile(folder, kFiles[i].path, content(kFiles[i], static_cast<int>(i))));
        image = root + "/disc.iso";
        ASSERT_TRUE(fixtures::writeIsoImage(folder, image));
    }
    void TearDown() override {
        host::discUnmount();
        host::setClock(nullptr);
    }
    std::string root, folder, image;
};

// Every file by name (search + sector reads, and cdrom0: file I/O) and by
// sector, from the folder and from the image, equals what was written.
TEST_F(DiscTest, FolderAndImageReadTheSameBytes) {
    std::vector<std::vector<u8>> bySector[2], byName[2];
    for (int d = 0; d < 2; d++) {
        std::string error;
        ASSERT_TRUE(host::discMount(d == 0 ? folder : image, &error)) << error;
        int rc = runOnConsole([&] {
            ASSERT_EQ(pltCdInit(0), 1);
            ASSERT_EQ(pltCdGetDiskType(), PLT_CD_PS2DVD);
            ASSERT_EQ(pltCdDiskReady(0), PLT_CD_READY);
            for (size_t i = 0; i < std::size(kFiles); i++) {
                SCOPED_TRACE(kFiles[i].name);
                PltCdlFILE f{};
                const char* name = kFiles[i].name;
                if (!std::strncmp(name, "cdrom0:", 7)) name += 7;
                ASSERT_EQ(pltCdSearchFile(&f, name), 1);
                std::vector<u8> want = content(kFiles[i], static_cast<int>(i));
                ASSERT_EQ(f.size, want.size());
                u32 sectors = (f.size + 2047) / 2048;
                static u8 buffer[40 * 2048];
                ASSERT_LE(sectors, 40u);
                PltCdRMode mode{0, 1, 0, 0};
                if (sectors) {
                    ASSERT_EQ(pltCdRead(f.lsn, sectors, buffer, &mode), 1);
                    ASSERT_EQ(pltCdSync(0), 0);
                    ASSERT_EQ(pltCdGetError(), PLT_CD_ERNO);
                }
                bySector[d].emplace_back(buffer, buffer + f.size);
                EXPECT_EQ(bySector[d].back(), want);

                std::string path = std::string("cdrom0:") + (kFiles[i].name[0] == '\\' ? "" : "\\") + name;
                int fd = pltOpen(path.c_str(), PLT_O_RDONLY);
                ASSERT_GE(fd, 0) << path;
                ASSERT_EQ(pltLseek(fd, 0, PLT_SEEK_END), static_cast<int>(want.size()));
                ASSERT_EQ(pltLseek(fd, 0, PLT_SEEK_SET), 0);
                std::vector<u8> got(want.size() + 16);
                // Two reads across a sector boundary.
                int first = pltRead(fd, got.data(), static_cast<int>(want.size() / 3));
                int second = pltRead(fd, got.data() + first, static_cast<int>(got.size()) - first);
                EXPECT_EQ(first + second, static_cast<int>(want.size()));
                got.resize(want.size());
                EXPECT_EQ(got, want);
                byName[d].push_back(got);
                EXPECT_EQ(pltClose(fd), 0);
            }
        });
        EXPECT_EQ(rc, 0);
        host::discUnmount();
    }
    EXPECT_EQ(bySector[0], bySector[1]);
    EXPECT_EQ(byName[0], byName[1]);
}

TEST_F(DiscTest, FolderLayoutIsSortedFromSectorBoundaries) {
    std::string error;
    ASSERT_TRUE(host::discMount(folder, &error)) << error;
    const auto& files = host::discFiles();
    ASSERT_EQ(files.size(), std::size(kFiles));
    for (size_t i = 1; i < files.size(); i++) {
        EXPECT_LT(files[i - 1].path, files[i].path);
        EXPECT_EQ(files[i].lsn, files[i - 1].lsn + (files[i - 1].size + 2047) / 2048);
    }
    // Mounting again gives the same sectors.
    std::vector<u32> first;
    for (const auto& f : files) first.push_back(f.lsn);
    ASSERT_TRUE(host::discMount(folder, &error));
    for (size_t i = 0; i < files.size(); i++) EXPECT_EQ(host::discFiles()[i].lsn, first[i]);
}

std::vector<u8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The image's bytes with the recorded size of one file changed (its
// directory record holds the size little- then big-endian at offset 10).
std::vector<u8> withFileSize(std::vector<u8> bytes, const std::string& identifier, u32 size) {
    const std::string key = char(identifier.size()) + identifier;
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    EXPECT_NE(at, bytes.end()) << identifier;
    if (at == bytes.end()) return bytes;
    u8* record = &*at - 32;
    for (int i = 0; i < 4; i++) {
        record[10 + i] = static_cast<u8>(size >> (8 * i));
        record[17 - i] = static_cast<u8>(size >> (8 * i));
    }
    return bytes;
}

// What is not a whole disc is refused with one line that says why; a size
// near 4 GB does not wrap the check that a file lies inside the image.
TEST_F(DiscTest, MountRefusesWhatIsNotADisc) {
    const std::vector<u8> good = readFile(image);
    ASSERT_FALSE(good.empty());
    const u32 imageSize = static_cast<u32>(good.size());
    // Cut inside the file that ends last.
    ASSERT_TRUE(host::discMount(image, nullptr));
    u64 lastEnd = 0;
    for (const host::DiscFile& f : host::discFiles()) lastEnd = std::max(lastEnd, u64{f.lsn} * 2048 + f.size);
    host::discUnmount();
    struct Case {
        const char* what;
        std::string path;
        std::vector<u8> bytes;  // written to path when not empty
        const char* says;
    } cases[] = {
        {"a missing path", root + "/missing", {}, "no such file"},
        {"a file that is no image", folder + "/SYSTEM.CNF", {}, "not an ISO 9660"},
        {"an image cut short", root + "/short.iso", std::vector<u8>(good.begin(), good.begin() + static_cast<long>(lastEnd) - 4096),
         "is cut short"},
        {"a file longer than the image", root + "/long.iso", withFileSize(good, "A.BIN;1", imageSize),
         "is cut short (\\GAME\\A.BIN lies past its end)"},
        {"a file of 4 GB less one byte", root + "/huge.iso", withFileSize(good, "A.BIN;1", 0xFFFFFFFFu),
         "is cut short (\\GAME\\A.BIN lies past its end)"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) writeFile(c.path, c.bytes);
        std::string error;
        EXPECT_FALSE(host::discMount(c.path, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        EXPECT_FALSE(host::discMounted()) << c.what;
    }
}

TEST_F(DiscTest, SearchIsCaseAndSeparatorFree) {
    std::string error;
    ASSERT_TRUE(host::discMount(image, &error)) << error;
    runOnConsole([] {
        pltCdInit(0);
        PltCdlFILE f{};
        const char* found[] = {"\\GAME\\GAMETUNE.DAT;1", "\\GAME\\GAMETUNE.DAT;1;1", "\\game\\gametune.dat;1", "/game/gametune.dat", "game\\GameTune.dat"};
        for (const char* n : found) EXPECT_EQ(pltCdSearchFile(&f, n), 1) << n;
        EXPECT_STREQ(f.name, "GAMETUNE.DAT;1");
        EXPECT_EQ(pltCdSearchFile(&f, "\\GAME\\MISSING.DAT;1"), 0);
        EXPECT_EQ(pltCdSearchFile(&f, "\\GAME;1"), 0);
        EXPECT_LT(pltOpen("cdrom0:\\NOPE.BIN;1", PLT_O_RDONLY), 0);
        EXPECT_EQ(pltOpen("cdrom0:\\SYSTEM.CNF;1", PLT_O_WRONLY), PLT_EIO_ACCES);
    });
}

int gCallbacks[4];
int gCallbackCount;
void onDisc(int reason) { gCallbacks[gCallbackCount++ & 3] = reason; }

TEST_F(DiscTest, ReadsTakeTimeAndEndWithTheCallback) {
    std::string error;
    ASSERT_TRUE(host::discMount(folder, &error)) << error;
    gCallbackCount = 0;
    runOnConsole([] {
        static u8 stack[8192];
        pltCdInit(0);
        ASSERT_GE(pltCdInitEeCB(0, stack, sizeof stack), 0);
        EXPECT_EQ(pltCdCallback(onDisc), nullptr);
        const host::DiscFile* f = host::discFind("\\DATA.WAD");
        ASSERT_NE(f, nullptr);
        static u8 buffer[4 * 2048];
        std::memset(buffer, 0xee, sizeof buffer);
        host::Ticks start = host::now();
        PltCdRMode mode{};
        ASSERT_EQ(pltCdRead(f->lsn, 4, buffer, &mode), 1);
        EXPECT_EQ(pltCdRead(f->lsn, 4, buffer, &mode), 0);  // busy
        EXPECT_EQ(buffer[0], 0xee);                          // not there yet
        EXPECT_EQ(pltCdDiskReady(1), PLT_CD_NOT_READY);
        EXPECT_EQ(pltCdSync(0), 0);
        EXPECT_GE(host::now() - start, host::discReadTime(f->lsn + 100, 4));
        std::vector<u8> want(4 * 2048);
        ASSERT_TRUE(host::discReadSectors(f->lsn, 4, want.data()));
        EXPECT_EQ(std::memcmp(buffer, want.data(), want.size()), 0);
        DelayThread(1000);  // the callback thread runs
        EXPECT_EQ(gCallbackCount, 1);
        EXPECT_EQ(gCallbacks[0], PLT_CD_FUNC_READ);

        // Past the end of the disc: the read ends with an error.
        ASSERT_EQ(pltCdRead(host::discSectorCount(), 1, buffer, &mode), 1);
        EXPECT_EQ(pltCdSync(0), 0);
        EXPECT_EQ(pltCdGetError(), PLT_CD_ERILI);

        // A break ends the running read at once.
        ASSERT_EQ(pltCdRead(f->lsn, 4, buffer, &mode), 1);
        EXPECT_EQ(pltCdBreak(), 1);
        EXPECT_EQ(pltCdSync(1), 0);
        EXPECT_EQ(pltCdGetError(), PLT_CD_ERABRT);
        // A poll loop finishes by itself.
        ASSERT_EQ(pltCdRead(f->lsn, 2, buffer, &mode), 1);
        // A poll or two do not move time; a loop of polls ends by itself.
        host::Ticks before = host::now();
        EXPECT_EQ(pltCdSync(1), 1);
        EXPECT_EQ(pltCdSync(1), 1);
        EXPECT_EQ(host::now(), before);
        int polls = 0;
        while (pltCdSync(1)) polls++;
        EXPECT_LT(polls, 100);
    });
}

TEST_F(DiscTest, StreamingDeliversSectorsInOrder) {
    std::string error;
    ASSERT_TRUE(host::discMount(image, &error)) << error;
    runOnConsole([] {
        pltCdInit(0);
        PltCdlFILE f{};
        ASSERT_EQ(pltCdSearchFile(&f, "\\DATA.WAD;1"), 1);
        ASSERT_EQ(pltCdStInit(80, 5, nullptr), 1);
        PltCdRMode mode{};
        ASSERT_EQ(pltCdStStart(f.lsn, &mode), 1);
        const u32 n = (f.size + 2047) / 2048;
        ASSERT_GT(n, 2u);
        static u8 buffer[40 * 2048];
        // Nothing is in the ring when the stream starts: a non-blocking read
        // waits for the first sector and cannot take them all.
        u32 err = 99;
        const int first = pltCdStRead(n, buffer, 0, &err);
        EXPECT_EQ(err, 0u);
        ASSERT_GT(first, 0);
        EXPECT_LT(static_cast<u32>(first), n);
        u32 got = static_cast<u32>(first);
        // Reads that follow the drive closely take what it has read so far.
        while (got < n / 2) {
            err = 99;
            const int r = pltCdStRead(n / 2 - got, buffer + got * 2048, 0, &err);
            EXPECT_EQ(err, 0u);
            ASSERT_GT(r, 0);
            got += static_cast<u32>(r);
        }
        // The drive goes on filling the ring while the program does other
        // work; a fifth of a second is time enough for every sector left.
        DelayThread(200000);
        err = 99;
        const int rest = pltCdStRead(n - got, buffer + got * 2048, 0, &err);
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(static_cast<u32>(rest), n - got);
        got += static_cast<u32>(std::max(rest, 0));
        ASSERT_EQ(got, n);
        std::vector<u8> want(n * 2048);
        ASSERT_TRUE(host::discReadSectors(f.lsn, n, want.data()));
        EXPECT_EQ(std::memcmp(buffer, want.data(), want.size()), 0);
        EXPECT_EQ(pltCdStStop(), 1);
    });
}

// With interrupts disabled the drive goes on reading; the program's
// callback is an interrupt and waits for EIntr.
TEST_F(DiscTest, AReadUnderDIntrEndsAndItsCallbackWaits) {
    std::string error;
    ASSERT_TRUE(host::discMount(folder, &error)) << error;
    gCallbackCount = 0;
    runOnConsole([] {
        pltCdInit(0);
        pltCdCallback(onDisc);
        const host::DiscFile* f = host::discFind("\\DATA.WAD");
        ASSERT_NE(f, nullptr);
        static u8 buffer[2 * 2048];
        PltCdRMode mode{};
        DIntr();
        ASSERT_EQ(pltCdRead(f->lsn, 2, buffer, &mode), 1);
        while (pltCdSync(1)) {}
        EXPECT_EQ(gCallbackCount, 0);
        EIntr();
        EXPECT_EQ(gCallbackCount, 1);
        EXPECT_EQ(gCallbacks[0], PLT_CD_FUNC_READ);
        std::vector<u8> want(2 * 2048);
        ASSERT_TRUE(host::discReadSectors(f->lsn, 2, want.data()));
        EXPECT_EQ(std::memcmp(buffer, want.data(), want.size()), 0);
    });
}

TEST_F(DiscTest, ClockIsBcdAndInjectable) {
    host::ClockValue v{2003, 11, 28, 23, 59, 7};
    host::setClock(&v);
    runOnConsole([] {
        PltCdCLOCK c{};
        ASSERT_EQ(pltCdReadClock(&c), 1);
        EXPECT_EQ(c.stat, 0);
        EXPECT_EQ(c.year, 0x03);
        EXPECT_EQ(c.month, 0x11);
        EXPECT_EQ(c.day, 0x28);
        EXPECT_EQ(c.hour, 0x23);
        EXPECT_EQ(c.minute, 0x59);
        EXPECT_EQ(c.second, 0x07);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
