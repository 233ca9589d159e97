// The file system: name normalisation and hash, the WAD directory rules,
// sector reads, whole-file loads, refused accesses and the SYSTEM.CNF parser.
#include "tSystem/sysFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_fixture.h"
#include "plt/kernel.h"
#include "sys_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using filetest::CommandLog;
using filetest::commands;
using systest::runOnConsole;
using systest::TerminalCapture;

TEST(FileNames, NormalisationAndHash) {
    struct Case {
        const char* name;
        const char* normalised;
    } cases[] = {
        {"game/tune.dat;1", "GAME\\TUNE.DAT"},
        {".game/tune.dat", "GAME\\TUNE.DAT"},
        {"GAME\\TUNE.DAT", "GAME\\TUNE.DAT"},
        {"./game/tune.dat", "\\GAME\\TUNE.DAT"},
        {"load/mark.at", "LOAD\\MARK.AT"},
        {"a;1b", "A;"},  // ";1" anywhere cuts the last two characters
        {"A", "A"},
    };
    for (const Case& c : cases) {
        char n[256];
        std::strcpy(n, c.name);
        FileInterface::normalise_filename(n);
        EXPECT_STREQ(n, c.normalised) << c.name;
        // The offline writer normalises and hashes the same way.
        EXPECT_EQ(fixtures::wadNormaliseName(c.name), c.normalised) << c.name;
        EXPECT_EQ(fixtures::wadHashName(n), FileInterface::hash_filename(n)) << c.name;
    }
    EXPECT_EQ(FileInterface::hash_filename("A"), 65u);
    EXPECT_EQ(FileInterface::hash_filename("GAME\\TUNE.DAT"), fixtures::wadHashName("GAME\\TUNE.DAT"));
    EXPECT_NE(FileInterface::hash_filename("\\GAME\\TUNE.DAT"), FileInterface::hash_filename("GAME\\TUNE.DAT"));
    // Bytes count as signed: 'A' then 7 equals 'B' then 0x84 (-124).
    EXPECT_EQ(FileInterface::hash_filename("A\x07"), FileInterface::hash_filename("B\x84"));
}

TEST(WadWriter, RefusesTwoNamesWithOneHash) {
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {{"game/tune.dat;1", "GAME\\TUNE.DAT"}, {"A\x07", "B\x84"}};
    for (const Case& c : cases) {
        std::vector<u8> out;
        std::string error;
        EXPECT_FALSE(fixtures::buildWad({{c.a, {1}}, {c.b, {2}}}, &out, &error)) << c.a;
        EXPECT_NE(error.find("share the hash"), std::string::npos) << error;
    }
    std::vector<fixtures::WadFile> many(3200, fixtures::WadFile{"x", {}});
    for (size_t i = 0; i < many.size(); i++) many[i].name = "f" + std::to_string(i);
    std::vector<u8> out;
    std::string error;
    EXPECT_FALSE(fixtures::buildWad(many, &out, &error));
    many.pop_back();
    EXPECT_TRUE(fixtures::buildWad(many, &out, &error)) << error;
}

// 127 entries fit one directory sector, 128 need two; the files follow.
TEST(DataWad, DirectorySectorsAndFirstFile) {
    struct Case {
        u32 count, dirSectors;
    } cases[] = {{0, 1}, {1, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {3199, 25}};
    for (const Case& c : cases) EXPECT_EQ(fixtures::wadDirectorySectors(c.count), c.dirSectors) << c.count;

    for (u32 count : {127u, 128u}) {
        std::vector<fixtures::WadFile> files;
        for (u32 i = 0; i < count; i++)
            files.push_back({"dir/file" + std::to_string(i) + ".bin", filetest::pattern(100 + i * 30, u8(i))});
        const std::string root = filetest::scratch("wad" + std::to_string(count));
        filetest::mountDisc(root, filetest::wadOf(files));
        TerminalCapture terminal;
        runOnConsole([&] {
            pltCdInit(0);
            sysCDFile fs;
            ASSERT_EQ(fs.initWadFile("\\VORUNDL\\DEMO.WAD"), 1);
            EXPECT_EQ(fs.GetWadMode(), 1);
            EXPECT_STREQ(fs.getWadFilename(), "\\VORUNDL\\DEMO.WAD");
            EXPECT_EQ(fs.wadDirectory->count, count);
            EXPECT_EQ(fs.wadDirectory->entries[0].firstSector, count == 128 ? 2u : 1u);
            // Every file reads back whole through the WAD.
            for (u32 i = 0; i < count; i += 31) {
                const std::string name = "DIR/FILE" + std::to_string(i) + ".BIN";
                const int size = fs.GetFileSize(name.c_str(), -1);
                ASSERT_EQ(size, static_cast<int>(files[i].bytes.size()));
                std::vector<u8> buf(size);
                ASSERT_EQ(fs.LoadFile(name.c_str(), 1, buf.data(), nullptr, nullptr), buf.data());
                EXPECT_EQ(buf, files[i].bytes) << name;
            }
        });
    }
}

// Reads of 0, 2048, 4097 bytes: whole sectors straight in, the rest through
// the bounce sector, nothing past the size written.
TEST(DiscRead, SectorsAndBounce) {
    const std::vector<u8> data = filetest::pattern(3 * 2048, 3);
    const std::string root = filetest::scratch("read");
    filetest::mountDisc(root, {}, {{"DATA.BIN", data}});
    struct Case {
        int size;
        std::vector<u32> sectors;  // per disc command
    } cases[] = {{0, {}}, {1, {1}}, {2048, {1}}, {2049, {1, 1}}, {4096, {2}}, {4097, {2, 1}}};
    runOnConsole([&] {
        pltCdInit(0);
        sysCDFile fs;
        for (const Case& c : cases) {
            CommandLog log;
            sysFILE f = fs.Open("\\DATA.BIN", 1, -1, 0);
            ASSERT_EQ(f.size, static_cast<s64>(data.size()));
            static u8 buf[3 * 2048 + 16];
            std::memset(buf, 0xEE, sizeof buf);
            EXPECT_EQ(fs.Read(buf, c.size, f), c.size);
            std::vector<u32> sectors;
            for (const auto& cmd : commands()) sectors.push_back(cmd.sectors);
            EXPECT_EQ(sectors, c.sectors) << c.size;
            if (!commands().empty()) {
                EXPECT_EQ(commands()[0].lsn, static_cast<u32>(f.startSector));
            }
            EXPECT_EQ(std::memcmp(buf, data.data(), c.size), 0) << c.size;
            EXPECT_EQ(buf[c.size], 0xEE) << c.size;
            fs.Close(f);
            EXPECT_EQ(f.size, -1);
        }
    });
}

TEST(DiscRead, MissingFilesAndRefusedAccess) {
    const std::string root = filetest::scratch("missing");
    filetest::mountDisc(root, filetest::wadOf({{"game/tune.dat", {1, 2, 3}}}), {{"LOOSE.BIN", {9}}});
    TerminalCapture terminal;
    runOnConsole([&] {
        pltCdInit(0);
        sysCDFile fs;
        CommandLog log;
        // Writing is refused without a disc command, in either mode.
        EXPECT_EQ(fs.Open("\\LOOSE.BIN", 3, 0, 0).size, -1);
        EXPECT_EQ(fs.Open("\\LOOSE.BIN", 2, 0, 0).size, -1);
        EXPECT_EQ(fs.Open(nullptr, 1, 0, 0).size, -1);
        EXPECT_TRUE(commands().empty());
        // On the disc's own file system.
        EXPECT_EQ(fs.LoadFile("\\NONE.BIN", 1, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(fs.GetFileSize("\\LOOSE.BIN", -1), 1);  // the semaphore is free again
        EXPECT_NE(terminal.text().find("pltCdSearchFile cmd fail :0\n"), std::string::npos);
        // In the WAD: a name missing from it is not looked for on the disc.
        ASSERT_EQ(fs.initWadFile("\\VORUNDL\\DEMO.WAD"), 1);
        EXPECT_EQ(fs.GetFileSize("\\LOOSE.BIN", -1), -1);
        EXPECT_NE(terminal.text().find("File \\LOOSE.BIN not found in Hash Table\n"), std::string::npos);
        u8 buf[3];
        EXPECT_EQ(fs.LoadFile(".game/tune.dat", 1, buf, nullptr, nullptr), buf);
        EXPECT_EQ(buf[2], 3);
        EXPECT_EQ(fs.GetFileSize("game/tune.dat", 0), -1);  // mode 0 asks the disc
        EXPECT_EQ(fs.getWadEntryData("GAME\\TUNE.DAT", nullptr), &fs.wadDirectory->entries[0]);
        // With bit 0 of the error behaviour clear, missing files are not reported.
        fs.SetErrorBehavior(0);
        const size_t said = terminal.text().size();
        EXPECT_EQ(fs.GetFileSize("\\LOOSE.BIN", -1), -1);
        EXPECT_EQ(fs.GetFileSize("\\NONE.BIN", 0), -1);
        EXPECT_EQ(terminal.text().size(), said) << terminal.text().substr(said);
        fs.SetErrorBehavior(1);
        // A WAD that is not there leaves the disc's file system in use.
        sysCDFile other;
        EXPECT_EQ(other.initWadFile("\\VORUNDL\\NONE.WAD"), 0);
        EXPECT_EQ(other.GetWadMode(), 0);
        EXPECT_EQ(other.getWadEntryData("GAME\\TUNE.DAT", nullptr), nullptr);
    });
}

// The file system's semaphore goes with it; the WAD's first sector and the
// stream-safe switch are the disc file system's own.
TEST(DiscRead, SemaphoreAndDiscFields) {
    const std::string root = filetest::scratch("fields");
    filetest::mountDisc(root, filetest::wadOf({{"game/tune.dat", {1, 2, 3}}}));
    runOnConsole([&] {
        pltCdInit(0);
        int semaphore = -1;
        {
            sysCDFile fs;
            EXPECT_TRUE(fs.GetUseStreamSafe());
            fs.SetUseStreamSafe(false);
            EXPECT_FALSE(fs.GetUseStreamSafe());
            ASSERT_EQ(fs.initWadFile("\\VORUNDL\\DEMO.WAD"), 1);
            const sysFILE wadFile = fs.Open("\\VORUNDL\\DEMO.WAD", 1, 0, 0);
            EXPECT_EQ(fs.GetWadFileLsn(), static_cast<u32>(wadFile.startSector));
            EXPECT_EQ(fs.GetFileSize("game/tune.dat", -1), 3);
            semaphore = fs.semaphore;
            ASSERT_GT(semaphore, 0);
            SemaParam info{};
            EXPECT_GE(ReferSemaStatus(semaphore, &info), 0);
        }
        SemaParam info{};
        EXPECT_LT(ReferSemaStatus(semaphore, &info), 0) << "deleted with the file system";
    });
}

// A failed or short read is a failure: LoadFile returns null, never the buffer.
TEST(DiscRead, FailedReadIsNotASuccess) {
    const std::string root = filetest::scratch("fail");
    filetest::mountDisc(root, {}, {{"DATA.BIN", filetest::pattern(5000, 1)}});
    TerminalCapture terminal;
    int doneCalls = 0;
    runOnConsole([&] {
        pltCdInit(0);
        sysCDFile fs;
        static u8 buf[5000];
        for (int failAt : {0, 1}) {  // the whole-sector read, then the tail read
            CommandLog log;
            filetest::failAfter() = failAt;
            EXPECT_EQ(fs.LoadFile("\\DATA.BIN", 1, buf, [](void* p) { ++*static_cast<int*>(p); }, &doneCalls),
                      nullptr)
                << failAt;
        }
        // A file whose sectors lie past the end of the disc fails in the drive.
        sysFILE f = fs.Open("\\DATA.BIN", 1, 0, 0);
        f.startSector = 1 << 20;
        EXPECT_EQ(fs.Read(buf, 100, f), -1);
    });
    EXPECT_EQ(doneCalls, 0);
    EXPECT_NE(terminal.text().find("Read cmd fail :0\n"), std::string::npos);
}

// Directory counts, sizes and sectors are checked against the WAD file.
TEST(DataWad, BrokenDirectoriesStop) {
    auto put32 = [](std::vector<u8>& v, size_t at, u32 x) {
        for (int i = 0; i < 4; i++) v[at + i] = u8(x >> (8 * i));
    };
    std::vector<u8> good = filetest::wadOf({{"a.bin", filetest::pattern(3000, 1)}, {"b.bin", {1, 2}}});
    struct Case {
        const char* what;
        size_t at;
        u32 value;
        const char* message;
    } cases[] = {
        {"count past the directory buffer", 0, 4000, "wad dir too big (65536, max is 51200 bytes)"},
        {"count past the file", 0, 1000, "cannot read the wad directory"},
        {"size past its sectors", 4 + 4, 5000, "wad entry 0 (size 5000, 2 sectors)"},
        {"sectors past the file", 4 + 16 + 12, 9, "wad entry 1 (size 2, 9 sectors)"},
        {"huge count", 0, 0xFFFFFFF0u, "wad dir too big"},
        {"largest count", 0, 0xFFFFFFFFu, "wad dir too big (68719476736, max is 51200 bytes)"},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        put32(bad, c.at, c.value);
        if (c.value == 9) put32(bad, 4 + 16 + 4, 2);  // keep the size, stretch the sectors
        const std::string root = filetest::scratch("broken");
        filetest::mountDisc(root, bad);
        TerminalCapture terminal;
        int rc = runOnConsole([&] {
            pltCdInit(0);
            static sysCDFile fs;
            fs.initWadFile("\\VORUNDL\\DEMO.WAD");
            ADD_FAILURE() << c.what << ": accepted";
        });
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << c.what << ": " << terminal.text();
    }
}

TEST(SystemCnf, Parse) {
    struct Case {
        fixtures::SystemCnf cnf;
        const char* boot;
        int major, minor, mode;
    } cases[] = {
        {{"cdrom0:\\MAIN.ELF;1", "1.10", "pal", true, ""}, "cdrom0:\\MAIN.ELF;1", 1, 10, 3},
        {{"x", "1.00", "NTSC", true, ""}, "x", 1, 0, 2},
        {{"x", "2", "PAL", true, ""}, "x", 2, 0, 3},  // no '.': minor 0 and VMODE is still read
        {{"x", "1.2", "SECAM", true, ""}, "x", 1, 2, 2},
        {{"x", "1.2", "PAL", false, ""}, "main.elf", 0, 0, 2},  // KEY=value is one token
        {{"", "", "", true, "bOoT2 = y\nVeR = 3.4\nvMoDe = pAl\n"}, "y", 3, 4, 3},
        {{"", "", "", true, "BOOT2 VMODE = PAL\n"}, "main.elf", 0, 0, 2},  // VMODE stands where '=' was due
        {{std::string(400, 'b'), "", "", true, ""}, nullptr, 0, 0, 2},
    };
    for (const Case& c : cases) {
        sysConfiguration config;
        const std::string text = fixtures::systemCnfText(c.cnf);
        sysParseSystemConfiguration(text.c_str(), config);
        if (c.boot)
            EXPECT_STREQ(config.bootName, c.boot) << text;
        else
            EXPECT_EQ(std::strlen(config.bootName), 255u) << "BOOT2 is copied with a bound";
        EXPECT_EQ(config.versionMajor, c.major) << text;
        EXPECT_EQ(config.versionMinor, c.minor) << text;
        EXPECT_EQ(config.videoMode, c.mode) << text;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
