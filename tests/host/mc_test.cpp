// Memory cards: every command ends after polls with its command number and
// result; injected faults give the results the game's card code maps; a
// write that dies half-way leaves the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/iop.h"
#include "host/options.h"
#include "iop_run.h"
#include "plt/mc.h"

namespace {

using iop_test::runOnConsole;
namespace fs = std::filesystem;

struct Finished {
    int issued;  // the call's own result (0 accepted)
    int command;
    int result;
};

// Polls the command to its end, checking that it does not end at once.
Finished finish(int issued) {
    if (issued != 0) return {issued, 0, 0};
    int command = -99, result = -99;
    EXPECT_EQ(pltMcSync(1, &command, &result), PLT_MC_EXEC_RUN);
    int polls = 1, r;
    while ((r = pltMcSync(1, &command, &result)) == PLT_MC_EXEC_RUN) polls++;
    EXPECT_EQ(r, PLT_MC_EXEC_FINISH);
    EXPECT_EQ(polls + 1, host::kMcPollsToFinish);
    return {0, command, result};
}

// Waits for the command with the blocking sync.
int wait(int issued) {
    if (issued != 0) return issued - 1000;
    int command = 0, result = 0;
    EXPECT_EQ(pltMcSync(0, &command, &result), PLT_MC_EXEC_FINISH);
    return result;
}

void writeHost(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class McTest : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        host::mcClearFaults();
        host::options().cards = iop_test::scratch("mc") + "/cards";
        card = host::mcFolder(0, 0);
        writeHost(card + "/BEQTMS-40872/SAVE0", std::string(300, 's'));
        writeHost(card + "/BEQTMS-40872/icon.sys", std::string(964, 'i'));
        fs::create_directories(card + "/EMPTY");
        writeHost(card + "/top.bin", "0123456789");
    }
    void TearDown() override {
        host::mcClearFaults();
        iop_test::resetOptions();
    }
    std::string card;
};

// Clusters of the fixture card: root (5 entries) 3, BEQTMS-40872 (4) 2 +
// SAVE0 1 + icon.sys 1, EMPTY (2) 1, top.bin 1.
constexpr int kFixtureFree = PLT_MC_FREE_CLUSTERS - 9;

struct Case {
    const char* name;
    host::McFaults faults;
    std::function<int()> issue;
    int issued;
    int command;
    int result;
};

host::McFaults noCard() {
    host::McFaults f;
    f.noCard = true;
    return f;
}
host::McFaults unformatted() {
    host::McFaults f;
    f.unformatted = true;
    return f;
}
host::McFaults full() {
    host::McFaults f;
    f.full = true;
    return f;
}
host::McFaults refused() {
    host::McFaults f;
    f.refuse = true;
    return f;
}

int gType, gFree, gFormat;
PltMcTblGetDir gTable[8] __attribute__((aligned(64)));

TEST_F(McTest, CommandsAndFaults) {
    const Case cases[] = {
        {"info, first look", {}, [] { return pltMcGetInfo(0, 0, &gType, &gFree, &gFormat); }, 0, 1, -1},
        {"info, no card", noCard(), [] { return pltMcGetInfo(0, 0, &gType, &gFree, &gFormat); }, 0, 1, -10},
        {"info, unformatted", unformatted(), [] { return pltMcGetInfo(0, 0, &gType, &gFree, &gFormat); }, 0, 1, -2},
        {"info, refused", refused(), [] { return pltMcGetInfo(0, 0, &gType, &gFree, &gFormat); }, -1, 0, 0},
        {"open, missing", {}, [] { return pltMcOpen(0, 0, "/BEQTMS-40872/SAVE9", PLT_MC_RDONLY); }, 0, 2, -4},
        {"open, a folder", {}, [] { return pltMcOpen(0, 0, "/EMPTY", PLT_MC_RDONLY); }, 0, 2, -5},
        {"open, no folder", {}, [] { return pltMcOpen(0, 0, "/NODIR/X", PLT_MC_RDWR | PLT_MC_CREAT); }, 0, 2, -4},
        {"open, no card", noCard(), [] { return pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY); }, 0, 2, -10},
        {"open, unformatted", unformatted(), [] { return pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY); }, 0, 2, -2},
        {"open, create on a full card", full(), [] { return pltMcOpen(0, 0, "/EMPTY/NEW", 0x203); }, 0, 2, -3},
        {"open, existing", {}, [] { return pltMcOpen(0, 0, "top.bin", PLT_MC_RDONLY); }, 0, 2, 0},
        {"open, refused", refused(), [] { return pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY); }, -1, 0, 0},
        {"open, bad port", {}, [] { return pltMcOpen(2, 0, "/top.bin", PLT_MC_RDONLY); }, -1, 0, 0},
        {"mkdir, exists", {}, [] { return pltMcMkdir(0, 0, "EMPTY"); }, 0, 11, -4},
        {"mkdir, full", full(), [] { return pltMcMkdir(0, 0, "/NEWDIR"); }, 0, 11, -3},
        {"mkdir, unformatted", unformatted(), [] { return pltMcMkdir(0, 0, "/NEWDIR"); }, 0, 11, -2},
        {"mkdir, new", {}, [] { return pltMcMkdir(0, 0, "/NEWDIR"); }, 0, 11, 0},
        {"mkdir, name too long", {}, [] { return pltMcMkdir(0, 0, "/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"); }, 0, 11, -4},
        {"delete, missing", {}, [] { return pltMcDelete(0, 0, "/NOPE"); }, 0, 15, -4},
        {"delete, folder not empty", {}, [] { return pltMcDelete(0, 0, "/BEQTMS-40872"); }, 0, 15, -6},
        {"delete, empty folder", {}, [] { return pltMcDelete(0, 0, "/EMPTY"); }, 0, 15, 0},
        {"delete, file", {}, [] { return pltMcDelete(0, 0, "/BEQTMS-40872/SAVE0"); }, 0, 15, 0},
        {"chdir, missing", {}, [] { return pltMcChdir(0, 0, "/NOPE", nullptr); }, 0, 12, -4},
        {"chdir", {}, [] { return pltMcChdir(0, 0, "/BEQTMS-40872", nullptr); }, 0, 12, 0},
        {"getdir, save folder", {}, [] { return pltMcGetDir(0, 0, "/BEQTMS-40872/*", 0, 8, gTable); }, 0, 13, 4},
        {"getdir, one name", {}, [] { return pltMcGetDir(0, 0, "BEQTMS-40872", 0, 8, gTable); }, 0, 13, 1},
        {"getdir, no match", {}, [] { return pltMcGetDir(0, 0, "/BEQTMS-40872/X*", 0, 8, gTable); }, 0, 13, 0},
        {"getdir, no folder", {}, [] { return pltMcGetDir(0, 0, "/NODIR/*", 0, 8, gTable); }, 0, 13, -4},
        {"getdir, unformatted", unformatted(), [] { return pltMcGetDir(0, 0, "/*", 0, 8, gTable); }, 0, 13, -2},
        {"getdir, no card", noCard(), [] { return pltMcGetDir(0, 0, "/*", 0, 8, gTable); }, 0, 13, -10},
        {"format", {}, [] { return pltMcFormat(0, 0); }, 0, 16, 0},
        {"format, no card", noCard(), [] { return pltMcFormat(0, 0); }, 0, 16, -10},
        {"unformat", {}, [] { return pltMcUnformat(0, 0); }, 0, 17, 0},
        {"entry space, root", {}, [] { return pltMcGetEntSpace(0, 0, "/"); }, 0, 18, 1},
        {"entry space, save folder", {}, [] { return pltMcGetEntSpace(0, 0, "/BEQTMS-40872"); }, 0, 18, 0},
        {"rename", {}, [] { return pltMcRename(0, 0, "/top.bin", "top2.bin"); }, 0, 19, 0},
        {"rename, missing", {}, [] { return pltMcRename(0, 0, "/nope.bin", "top2.bin"); }, 0, 19, -4},
        {"rename, onto an entry", {}, [] { return pltMcRename(0, 0, "/top.bin", "EMPTY"); }, 0, 19, -4},
        {"set file info", {},
         [] {
             static PltMcTblGetDir info{};
             info.modify = {0, 1, 2, 3, 4, 5, 2004};
             return pltMcSetFileInfo(0, 0, "/top.bin", &info, PLT_MC_FILEINFO_MODIFY);
         },
         0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host::mcSetFaults(0, c.faults);
        Finished f{};
        runOnConsole([&] {
            pltMcInit(0);
            EXPECT_EQ(pltMcSync(1, nullptr, nullptr), PLT_MC_EXEC_IDLE);
            f = finish(c.issue());
        });
        EXPECT_EQ(f.issued, c.issued);
        EXPECT_EQ(f.command, c.command);
        EXPECT_EQ(f.result, c.result);
    }
}

TEST_F(McTest, InfoReportsSameCardNewCardAndNoCard) {
    runOnConsole([] {
        pltMcInit(0);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        EXPECT_EQ(gType, PLT_MC_TYPE_CARD);
        EXPECT_EQ(gFormat, 1);
        EXPECT_EQ(gFree, kFixtureFree);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        host::McFaults changed;
        changed.changed = true;
        host::mcSetFaults(0, changed);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        host::mcSetFaults(0, noCard());
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOCARD);
        EXPECT_EQ(gType, PLT_MC_TYPE_NONE);
        host::mcSetFaults(0, unformatted());
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOFORMAT);
        EXPECT_EQ(gFormat, 0);
        host::mcSetFaults(0, full());
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        EXPECT_EQ(gFree, 0);
        // A card on the other port, none in a multitap slot.
        EXPECT_EQ(finish(pltMcGetInfo(1, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        EXPECT_EQ(gFree, PLT_MC_FREE_CLUSTERS - 1);
        EXPECT_EQ(finish(pltMcGetInfo(1, 1, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOCARD);
        // One command at a time.
        EXPECT_EQ(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat), 0);
        EXPECT_NE(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat), 0);
        EXPECT_EQ(wait(0), PLT_MC_RES_SUCCEED);
    });
}

TEST_F(McTest, WriteReadChainAndListing) {
    runOnConsole([] {
        pltMcInit(0);
        static char data[3000];
        for (int i = 0; i < 3000; i++) data[i] = static_cast<char>(i * 3);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE1", 0x203));
        ASSERT_GE(fd, 0);
        Finished w = finish(pltMcWrite(fd, data, 3000));
        EXPECT_EQ(w.command, PLT_MC_FUNC_WRITE);
        EXPECT_EQ(w.result, 3000);
        EXPECT_EQ(finish(pltMcClose(fd)).result, 0);

        fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE1", PLT_MC_RDONLY));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(finish(pltMcSeek(fd, 0, 2)).result, 3000);
        EXPECT_EQ(finish(pltMcSeek(fd, 0, 0)).result, 0);
        static char back[3000];
        Finished r = finish(pltMcRead(fd, back, 3000));
        EXPECT_EQ(r.command, PLT_MC_FUNC_READ);
        EXPECT_EQ(r.result, 3000);
        EXPECT_EQ(std::memcmp(back, data, 3000), 0);
        EXPECT_EQ(wait(pltMcWrite(fd, data, 1)), PLT_MC_RES_DENIED);  // opened for reading
        EXPECT_EQ(wait(pltMcClose(fd)), 0);
        EXPECT_EQ(wait(pltMcClose(fd)), PLT_MC_RES_DENIED);

        // The listing: ".", "..", then the entries by name, 64 bytes each.
        ASSERT_EQ(wait(pltMcGetDir(0, 0, "/BEQTMS-40872/*", 0, 3, gTable)), 3);
        EXPECT_STREQ(gTable[0].entryName, ".");
        EXPECT_STREQ(gTable[1].entryName, "..");
        EXPECT_STREQ(gTable[2].entryName, "SAVE0");
        EXPECT_EQ(gTable[0].attrFile, 0x8427);
        EXPECT_EQ(gTable[0].fileSizeByte, 5u);  // ., .., SAVE0, SAVE1, icon.sys
        EXPECT_EQ(gTable[2].attrFile, 0x8497);
        EXPECT_EQ(gTable[2].fileSizeByte, 300u);
        ASSERT_EQ(wait(pltMcGetDir(0, 0, "", 1, 8, gTable)), 2);  // continued
        EXPECT_STREQ(gTable[0].entryName, "SAVE1");
        EXPECT_EQ(gTable[0].fileSizeByte, 3000u);
        EXPECT_STREQ(gTable[1].entryName, "icon.sys");
        EXPECT_GE(gTable[1].modify.year, 2020);

        // Relative paths follow the current folder; ".." stops at the root.
        static char previous[64];
        EXPECT_EQ(wait(pltMcChdir(0, 0, "BEQTMS-40872", previous)), 0);
        EXPECT_STREQ(previous, "/");
        fd = wait(pltMcOpen(0, 0, "SAVE1", PLT_MC_RDONLY));
        EXPECT_GE(fd, 0);
        wait(pltMcClose(fd));
        EXPECT_EQ(wait(pltMcChdir(0, 0, "../../..", previous)), 0);
        EXPECT_STREQ(previous, "/BEQTMS-40872");
        EXPECT_GE(wait(pltMcOpen(0, 0, "../top.bin", PLT_MC_RDONLY)), 0);
    });
    EXPECT_EQ(readHost(card + "/BEQTMS-40872/SAVE1").size(), 3000u);
}

TEST_F(McTest, FailedWriteShortReadAndHandleLimit) {
    host::McFaults f;
    f.failWrite = true;
    f.shortRead = true;
    host::mcSetFaults(0, f);
    runOnConsole([] {
        pltMcInit(0);
        int fd = wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDWR));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(wait(pltMcWrite(fd, "XXXX", 4)), PLT_MC_RES_CHANGED);
        EXPECT_EQ(wait(pltMcClose(fd)), 0);
        fd = wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY));
        static char buf[10];
        EXPECT_EQ(wait(pltMcRead(fd, buf, 10)), 5);
        EXPECT_EQ(std::string(buf, 5), "01234");
        // Eight files at once across both cards; the ninth is refused.
        int opened = 1;
        for (int i = 0; i < 8; i++) opened += wait(pltMcOpen(1, 0, ("/F" + std::to_string(i)).c_str(), 0x203)) >= 0;
        EXPECT_EQ(opened, 8);
        EXPECT_EQ(wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY)), PLT_MC_RES_UPLIMITHANDLE);
    });
    EXPECT_EQ(readHost(card + "/top.bin"), "0123456789");
}

TEST_F(McTest, CapacityIsEightMegabytes) {
    runOnConsole([] {
        pltMcInit(0);
        static std::vector<u8> big(kFixtureFree * 1024 + 1, 7);
        int fd = wait(pltMcOpen(0, 0, "/EMPTY/BIG", 0x203));  // uses EMPTY's spare entry slot
        ASSERT_GE(fd, 0);
        EXPECT_EQ(wait(pltMcWrite(fd, big.data(), static_cast<int>(big.size()))), PLT_MC_RES_FULL);
        EXPECT_EQ(wait(pltMcWrite(fd, big.data(), static_cast<int>(big.size()) - 1025)), static_cast<int>(big.size()) - 1025);
        EXPECT_EQ(wait(pltMcClose(fd)), 0);
        EXPECT_EQ(wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)), PLT_MC_RES_CHANGED);
        EXPECT_EQ(gFree, 0);
        EXPECT_EQ(wait(pltMcMkdir(0, 0, "/MORE")), PLT_MC_RES_FULL);
    });
}

TEST_F(McTest, FormatAndUnformat) {
    runOnConsole([] {
        pltMcInit(0);
        EXPECT_EQ(wait(pltMcUnformat(0, 0)), 0);
        EXPECT_EQ(wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)), PLT_MC_RES_NOFORMAT);
        EXPECT_EQ(gFormat, 0);
        EXPECT_EQ(wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY)), PLT_MC_RES_NOFORMAT);
        EXPECT_EQ(wait(pltMcFormat(0, 0)), 0);
        EXPECT_EQ(wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)), PLT_MC_RES_SUCCEED);
        EXPECT_EQ(gFormat, 1);
        EXPECT_EQ(gFree, PLT_MC_FREE_CLUSTERS - 1);
        EXPECT_EQ(wait(pltMcGetDir(0, 0, "/*", 0, 8, gTable)), 2);
    });
}

// The program dies in the middle of writing a save: the card keeps the old file.
TEST_F(McTest, KillDuringAWriteLeavesTheOldFile) {
    const std::string save = card + "/BEQTMS-40872/SAVE0";
    const std::string old = readHost(save);
    host::McFaults f;
    f.killAfterWriteBytes = 100;
    host::mcSetFaults(0, f);
    int rc = runOnConsole([] {
        pltMcInit(0);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE0", 0x203));
        ASSERT_GE(fd, 0);
        static char fresh[300];
        std::memset(fresh, 'n', sizeof fresh);
        wait(pltMcWrite(fd, fresh, 300));
        ADD_FAILURE() << "the write returned";
    });
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(readHost(save), old);
    // A new file that dies half-written never appears.
    rc = runOnConsole([] {
        pltMcInit(0);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE2", 0x203));
        ASSERT_GE(fd, 0);
        static char fresh[300];
        wait(pltMcWrite(fd, fresh, 300));
    });
    EXPECT_EQ(rc, 3);
    EXPECT_FALSE(fs::exists(card + "/BEQTMS-40872/SAVE2"));
    host::mcClearFaults();
    runOnConsole([] {
        pltMcInit(0);
        EXPECT_EQ(wait(pltMcGetDir(0, 0, "/BEQTMS-40872/*", 0, 8, gTable)), 4);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE0", PLT_MC_RDONLY));
        static char buf[400];
        EXPECT_EQ(wait(pltMcRead(fd, buf, 400)), 300);
        EXPECT_EQ(buf[0], 's');
    });
    // No temporary file is left beside the cards.
    for (auto& e : fs::recursive_directory_iterator(host::options().cards))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
