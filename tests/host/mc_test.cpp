// Memory cards: every command ends after polls with its command number and
// result; injected faults give the results the game's card code maps; a
// write that dies half-way leaves the old file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "host/iop.h"
#include "host/options.h"
#include "iop_run.h"
#include "plt/mc.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using iop_test::runOnConsole;
namespace fs = std::filesystem;

// What one card command gave. When the issuing call is refused, command and result stay 0, because
// nothing was started that could report them; the refused rows of the case table therefore read
// -1, 0, 0.
struct Finished {
    int issued;  // the call's own result (0 accepted)
    int command;
    int result;
};

// Polls the command to its end, checking that it does not end at once.
Finished finish(int issued) {
    // A refused call leaves no command to poll for, so the poll checks below must not run.
    if (issued != 0) return {issued, 0, 0};
    // -99 is no result that a case expects, so an output the sync never fills shows up as a
    // mismatch.
    int command = -99, result = -99;
    EXPECT_EQ(pltMcSync(1, &command, &result), PLT_MC_EXEC_RUN);
    // The first RUN above counts as one poll. The call that answers FINISH ends the loop
    // uncounted, hence the + 1 in the check: with a limit of 3, two RUN answers give polls = 2,
    // and the third call finishes.
    int polls = 1, r;
    while ((r = pltMcSync(1, &command, &result)) == PLT_MC_EXEC_RUN) polls++;
    EXPECT_EQ(r, PLT_MC_EXEC_FINISH);
    EXPECT_EQ(polls + 1, host::kMcPollsToFinish);
    return {0, command, result};
}

// Waits for the command with the blocking sync.
int wait(int issued) {
    // Moves a refusal out of the range of card results: a call that returns -1 comes back as -1001
    // and cannot be taken for the -1 a finished command may report. Passing 0 waits for a command
    // that is already running.
    if (issued != 0) return issued - 1000;
    int command = 0, result = 0;
    EXPECT_EQ(pltMcSync(0, &command, &result), PLT_MC_EXEC_FINISH);
    return result;
}

// Puts a file on the host directly, bypassing the card code, and makes its parent folders first.
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// function returns.
void writeHost(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the host file behind a card entry. A missing file gives an empty string just as an empty
// file does, so tests that care about absence ask fs::exists instead.
std::string readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture with a small known card in port 0, slot 0. Free space, entry counts and listings in the
// tests are worked out from exactly these files, so adding one here changes kFixtureFree and
// several expected results.
class McTest : public ::testing::Test {
protected:
    // Also called by hand from tests that loop over cases, so it has to bring back a known state
    // in the middle of a test as well as at its start. It clears the faults, so a case must set
    // its own after this call.
    void SetUp() override {
        iop_test::resetOptions();
        host::mcClearFaults();
        host::options().cards = iop_test::scratch("mc") + "/cards";
        // Asked for only after the cards option is set, so that the folder lies under this test's
        // scratch folder.
        card = host::mcFolder(0, 0);
        writeHost(card + "/BEQTMS-40872/SAVE0", std::string(300, 's'));
        writeHost(card + "/BEQTMS-40872/icon.sys", std::string(964, 'i'));
        fs::create_directories(card + "/EMPTY");
        writeHost(card + "/top.bin", "0123456789");
    }
    // Faults and options live outside the fixture object, so without this they would carry over
    // into the next test.
    void TearDown() override {
        host::mcClearFaults();
        iop_test::resetOptions();
    }
    // Host path of the card's folder. It lies two levels below the scratch folder, which the links
    // test relies on for its relative link targets.
    std::string card;
};

// Clusters of the fixture card: root (5 entries) 3, BEQTMS-40872 (4) 2 +
// SAVE0 1 + icon.sys 1, EMPTY (2) 1, top.bin 1.
constexpr int kFixtureFree = PLT_MC_FREE_CLUSTERS - 9;

// One row of the command table. The issuing call is kept as a function because it may only run on
// the console side, after pltMcInit and with the row's faults in place, not while the table is
// being built.
struct Case {
    const char* name;
    host::McFaults faults;
    std::function<int()> issue;
    int issued;
    int command;
    int result;
};

// This and the next three builders each switch on a single fault and leave the other fields at
// their defaults, so a row tests one cause at a time.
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
// Unlike the other faults, this one makes the issuing call itself return -1, so no command runs
// and there is nothing to wait for.
host::McFaults refused() {
    host::McFaults f;
    f.refuse = true;
    return f;
}

// Outputs of pltMcGetInfo. At namespace scope the lambdas reach them without a capture, and they
// outlive the issuing call, which returns before the command has finished.
int gType, gFree, gFormat;
// Room for 8 listing entries, the largest count a test asks for. A larger maximum passed to
// pltMcGetDir needs a larger table.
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
             // Static, because the lambda returns while the command is still running and a local
             // would be gone by the time it is polled to its end.
             static PltMcTblGetDir info{};
             info.modify = {0, 1, 2, 3, 4, 5, 2004};
             return pltMcSetFileInfo(0, 0, "/top.bin", &info, PLT_MC_FILEINFO_MODIFY);
         },
         0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows delete, rename and format, so each one starts from a rebuilt card; otherwise its
        // result would depend on the rows before it. The order matters, since SetUp clears the
        // faults that the next line sets.
        SetUp();
        host::mcSetFaults(0, c.faults);
        Finished f{};
        runOnConsole([&] {
            pltMcInit(0);
            // After init no command is pending, so a sync answers IDLE rather than the end of some
            // earlier command. The output pointers may be null.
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
        // The first look at a card reports it as changed, and the second look at the same card
        // reports success.
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        EXPECT_EQ(gType, PLT_MC_TYPE_CARD);
        EXPECT_EQ(gFormat, 1);
        EXPECT_EQ(gFree, kFixtureFree);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        host::McFaults changed;
        // The fault stands for a swapped card and is reported once: the next info answers success
        // although the fault was never cleared.
        changed.changed = true;
        host::mcSetFaults(0, changed);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        host::mcSetFaults(0, noCard());
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOCARD);
        // Without a card the type has to be overwritten as well, since gType still holds the card
        // type from the earlier calls.
        EXPECT_EQ(gType, PLT_MC_TYPE_NONE);
        host::mcSetFaults(0, unformatted());
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOFORMAT);
        EXPECT_EQ(gFormat, 0);
        host::mcSetFaults(0, full());
        // The full fault shows only in the free count; the info command itself still succeeds.
        EXPECT_EQ(finish(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_SUCCEED);
        EXPECT_EQ(gFree, 0);
        // A card on the other port, none in a multitap slot.
        EXPECT_EQ(finish(pltMcGetInfo(1, 0, &gType, &gFree, &gFormat)).result, PLT_MC_RES_CHANGED);
        // A card with nothing on it still gives one cluster to its root folder, which holds the
        // entries "." and "..".
        EXPECT_EQ(gFree, PLT_MC_FREE_CLUSTERS - 1);
        EXPECT_EQ(finish(pltMcGetInfo(1, 1, &gType, &gFree, &gFormat)).result, PLT_MC_RES_NOCARD);
        // One command at a time.
        EXPECT_EQ(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat), 0);
        // The second call is refused while the first is running, and it must not disturb it:
        // wait(0) then collects the result of the first.
        EXPECT_NE(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat), 0);
        EXPECT_EQ(wait(0), PLT_MC_RES_SUCCEED);
    });
}

TEST_F(McTest, WriteReadChainAndListing) {
    runOnConsole([] {
        pltMcInit(0);
        static char data[3000];
        // Multiplying by 3 runs through all 256 byte values before repeating, so data that is
        // shifted or cut at a wrong place fails the comparison unless it is off by a multiple of
        // 256.
        for (int i = 0; i < 3000; i++) data[i] = static_cast<char>(i * 3);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE1", 0x203));
        ASSERT_GE(fd, 0);
        Finished w = finish(pltMcWrite(fd, data, 3000));
        EXPECT_EQ(w.command, PLT_MC_FUNC_WRITE);
        EXPECT_EQ(w.result, 3000);
        EXPECT_EQ(finish(pltMcClose(fd)).result, 0);

        fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE1", PLT_MC_RDONLY));
        ASSERT_GE(fd, 0);
        // Seek reports the new position, so moving 0 bytes from the end yields the file's size of
        // 3000. The next seek goes back to the start, without which the read would find nothing.
        EXPECT_EQ(finish(pltMcSeek(fd, 0, 2)).result, 3000);
        EXPECT_EQ(finish(pltMcSeek(fd, 0, 0)).result, 0);
        static char back[3000];
        Finished r = finish(pltMcRead(fd, back, 3000));
        EXPECT_EQ(r.command, PLT_MC_FUNC_READ);
        EXPECT_EQ(r.result, 3000);
        EXPECT_EQ(std::memcmp(back, data, 3000), 0);
        EXPECT_EQ(wait(pltMcWrite(fd, data, 1)), PLT_MC_RES_DENIED);  // opened for reading
        EXPECT_EQ(wait(pltMcClose(fd)), 0);
        // A descriptor is dead once closed, and closing it again is denied instead of succeeding
        // quietly.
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
        // Mode 1 carries on from the previous listing and takes no name. Upper case sorts before
        // lower case, so SAVE1 comes ahead of icon.sys.
        ASSERT_EQ(wait(pltMcGetDir(0, 0, "", 1, 8, gTable)), 2);  // continued
        EXPECT_STREQ(gTable[0].entryName, "SAVE1");
        EXPECT_EQ(gTable[0].fileSizeByte, 3000u);
        EXPECT_STREQ(gTable[1].entryName, "icon.sys");
        EXPECT_GE(gTable[1].modify.year, 2020);

        // Relative paths follow the current folder; ".." stops at the root.
        static char previous[64];
        // Chdir hands back the folder that was current before the change, not the new one.
        EXPECT_EQ(wait(pltMcChdir(0, 0, "BEQTMS-40872", previous)), 0);
        EXPECT_STREQ(previous, "/");
        fd = wait(pltMcOpen(0, 0, "SAVE1", PLT_MC_RDONLY));
        EXPECT_GE(fd, 0);
        wait(pltMcClose(fd));
        // Three steps up from a folder one level deep end at the root without an error, and from
        // there "../top.bin" still finds /top.bin.
        EXPECT_EQ(wait(pltMcChdir(0, 0, "../../..", previous)), 0);
        EXPECT_STREQ(previous, "/BEQTMS-40872");
        EXPECT_GE(wait(pltMcOpen(0, 0, "../top.bin", PLT_MC_RDONLY)), 0);
    });
    EXPECT_EQ(readHost(card + "/BEQTMS-40872/SAVE1").size(), 3000u);
}

TEST_F(McTest, FailedWriteShortReadAndHandleLimit) {
    // Both faults are set together. The write comes first and has to leave the file alone, because
    // the read and the last check expect the old digits.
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
        // A short read gives half of what was asked for, 5 of 10 bytes, and reports that count as
        // its result rather than an error.
        EXPECT_EQ(wait(pltMcRead(fd, buf, 10)), 5);
        EXPECT_EQ(std::string(buf, 5), "01234");
        // Eight files at once across both cards; the ninth is refused.
        int opened = 1;
        // Counting starts at 1 because the descriptor used for the read is still open. Seven of
        // these eight opens succeed and the last is refused, which makes 8. The limit is shared by
        // both ports, so the open on port 0 below fails too.
        for (int i = 0; i < 8; i++) opened += wait(pltMcOpen(1, 0, ("/F" + std::to_string(i)).c_str(), 0x203)) >= 0;
        EXPECT_EQ(opened, 8);
        EXPECT_EQ(wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY)), PLT_MC_RES_UPLIMITHANDLE);
    });
    EXPECT_EQ(readHost(card + "/top.bin"), "0123456789");
}

TEST_F(McTest, CapacityIsEightMegabytes) {
    runOnConsole([] {
        pltMcInit(0);
        // One byte more than all the free clusters hold, at 1024 bytes a cluster, so the data
        // needs kFixtureFree + 1 clusters.
        static std::vector<u8> big(kFixtureFree * 1024 + 1, 7);
        int fd = wait(pltMcOpen(0, 0, "/EMPTY/BIG", 0x203));  // uses EMPTY's spare entry slot
        ASSERT_GE(fd, 0);
        // A write that does not fit is refused as a whole and takes up no space, and the
        // descriptor stays usable for the smaller write that follows.
        EXPECT_EQ(wait(pltMcWrite(fd, big.data(), static_cast<int>(big.size()))), PLT_MC_RES_FULL);
        // This size is exactly kFixtureFree - 1 clusters. The remaining cluster goes to the folder
        // EMPTY: at two entries a cluster, its third entry BIG needs a second one. Together they
        // bring the free count to 0.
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
        // Formatting a card that was already seen gives success, not "changed". The fixture's
        // files are gone: one cluster is in use, and the root lists just "." and "..".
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
    // The fault strikes after 100 of the 300 bytes, so part of the new data has been written when
    // the program ends.
    f.killAfterWriteBytes = 100;
    host::mcSetFaults(0, f);
    int rc = runOnConsole([] {
        pltMcInit(0);
        int fd = wait(pltMcOpen(0, 0, "/BEQTMS-40872/SAVE0", 0x203));
        ASSERT_GE(fd, 0);
        static char fresh[300];
        std::memset(fresh, 'n', sizeof fresh);
        wait(pltMcWrite(fd, fresh, 300));
        // Reached only if the write comes back, which means the fault did not end the program.
        ADD_FAILURE() << "the write returned";
    });
    // The run ends with code 3 when the fault strikes, so this check proves that the write was
    // really cut short.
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
    // The open itself succeeded, yet the name must not show on the host when the data was never
    // completed.
    EXPECT_FALSE(fs::exists(card + "/BEQTMS-40872/SAVE2"));
    host::mcClearFaults();
    runOnConsole([] {
        pltMcInit(0);
        // Four entries are ".", "..", SAVE0 and icon.sys, so the unfinished SAVE2 is not visible
        // to the console either.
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

// Links in a card folder that lead out of it are no card entries: nothing
// outside is read, written, made or removed through them, and free space is
// counted without walking them. Each case runs with the host kernel
// resolving names beneath the folder and with the component walk.
TEST_F(McTest, LinksOutOfTheCardFolder) {
    struct LinkCase {
        const char* name;
        std::function<int()> issue;  // returns the last command's result
        int result;
    };
    static int fd;
    const LinkCase cases[] = {
        {"read through a folder link", [] { return wait(pltMcOpen(0, 0, "/OUT/secret.txt", PLT_MC_RDONLY)); },
         PLT_MC_RES_NOENTRY},
        {"create through a folder link", [] { return wait(pltMcOpen(0, 0, "/OUT/made.bin", 0x203)); },
         PLT_MC_RES_NOENTRY},
        {"a relative link climbing out", [] { return wait(pltMcOpen(0, 0, "/UP/secret.txt", PLT_MC_RDONLY)); },
         PLT_MC_RES_NOENTRY},
        {"a link deeper down", [] { return wait(pltMcOpen(0, 0, "/BEQTMS-40872/up/secret.txt", PLT_MC_RDONLY)); },
         PLT_MC_RES_NOENTRY},
        {"read through a file link", [] { return wait(pltMcOpen(0, 0, "/peek.bin", PLT_MC_RDONLY)); },
         PLT_MC_RES_NOENTRY},
        {"make a folder through a link", [] { return wait(pltMcMkdir(0, 0, "/OUT/NEWDIR")); }, PLT_MC_RES_NOENTRY},
        {"delete through a link", [] { return wait(pltMcDelete(0, 0, "/OUT/secret.txt")); }, PLT_MC_RES_NOENTRY},
        {"rename through a link", [] { return wait(pltMcRename(0, 0, "/OUT/secret.txt", "x.txt")); },
         PLT_MC_RES_NOENTRY},
        {"list through a link", [] { return wait(pltMcGetDir(0, 0, "/OUT/*", 0, 8, gTable)); }, PLT_MC_RES_NOENTRY},
        {"change into a link", [] { return wait(pltMcChdir(0, 0, "/OUT", nullptr)); }, PLT_MC_RES_NOENTRY},
        {"set the time through a link",
         [] {
             static PltMcTblGetDir info{};
             info.modify = {0, 1, 2, 3, 4, 5, 2004};
             return wait(pltMcSetFileInfo(0, 0, "/OUT/secret.txt", &info, PLT_MC_FILEINFO_MODIFY));
         },
         PLT_MC_RES_NOENTRY},
        {"save over a dangling file link",
         [this] {
             fd = wait(pltMcOpen(0, 0, "/new.bin", 0x203));
             if (fd < 0) return fd;
             // -100 is no card result, so a short or failed write in this case cannot pass for one
             // of the expected codes.
             if (wait(pltMcWrite(fd, "save", 4)) != 4) return -100;
             int r = wait(pltMcClose(fd));
             // The link itself is replaced by the saved file, inside the card.
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(card + "/new.bin")));
             EXPECT_EQ(readHost(card + "/new.bin"), "save");
             return r;
         },
         PLT_MC_RES_SUCCEED},
        {"free space beside a link to the host's root",
         [] {
             int r = wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat));
             // A first look answers "changed", and only then is the free count worth comparing.
             // Any other answer is returned as it is, so it shows up in the failure.
             return r == PLT_MC_RES_CHANGED ? gFree : r;
         },
         // Six links of a cluster each; the root's ten entries take five
         // clusters (three before), the save folder's five three (two before).
         kFixtureFree - 9},
    };
    for (bool byWalk : {false, true}) {
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byWalk ? " (walk)" : " (host kernel)"));
            SetUp();
            // The folder sits beside the cards folder, in the scratch folder itself, so no path
            // beneath the card leads to it except through a link.
            const std::string outside = fs::path(card).parent_path().parent_path().string() + "/outside";
            fs::remove_all(outside);
            writeHost(outside + "/secret.txt", "secret");
            fs::create_directory_symlink(outside, card + "/OUT");
            // A relative target is resolved from the folder that holds the link: two steps up from
            // the card's folder reach the scratch folder, and the link one level deeper needs
            // three.
            fs::create_directory_symlink("../../outside", card + "/UP");
            fs::create_directory_symlink("../../../outside", card + "/BEQTMS-40872/up");
            fs::create_symlink(outside + "/secret.txt", card + "/peek.bin");
            fs::create_symlink(outside + "/new.bin", card + "/new.bin");
            fs::create_directory_symlink("/", card + "/ROOT");
            // The switch is global. It is set back right after the run and before the checks, so
            // that neither SetUp nor a later test runs with it on.
            host::setBeneathByWalk(byWalk);
            int result = -999;
            runOnConsole([&] {
                pltMcInit(0);
                result = c.issue();
            });
            host::setBeneathByWalk(false);
            EXPECT_EQ(result, c.result);
            int files = 0;
            for (auto it = fs::recursive_directory_iterator(outside); it != fs::recursive_directory_iterator(); ++it) files++;
            // Only secret.txt may be there. A second entry means that something was made through a
            // link, such as made.bin, NEWDIR or new.bin; none means that the file was deleted or
            // moved away.
            EXPECT_EQ(files, 1);
            EXPECT_EQ(readHost(outside + "/secret.txt"), "secret");
        }
    }
}

// A host write that fails or falls short while a save is written (the host
// disc full, its file-size limit) answers "full", and closing the file
// keeps the old save whole: the limit of 1000 bytes once turned a 3000-byte
// save into 1000 new bytes and 2000 old ones.
TEST_F(McTest, AFailedHostWriteKeepsTheOldSave) {
    struct LimitCase {
        const char* name;
        const char* path;
        int mode;
        // Sets the limit before the open instead of after it. Opening an old save for writing
        // without truncating it copies its 3000 bytes, so with 1000 allowed the open itself
        // already fails.
        bool limitBeforeOpen;
        int openResult;                          // >= 0: a descriptor
        std::vector<std::pair<int, int>> writes;  // size, result
    };
    constexpr int kTrunc = PLT_MC_TRUNC;
    // In the second case 1000 bytes fit exactly and the next 500 fail. After that even 10 bytes
    // are denied: once a write has failed, the descriptor takes no more, so a save with a gap in
    // it cannot be finished.
    const LimitCase cases[] = {
        {"a short write over the old save", "/BEQTMS-40872/SAVE0", PLT_MC_RDWR, false, 0, {{3000, PLT_MC_RES_FULL}}},
        {"a write starting past the limit", "/BEQTMS-40872/SAVE0", PLT_MC_RDWR | kTrunc, false, 0,
         {{1000, 1000}, {500, PLT_MC_RES_FULL}, {10, PLT_MC_RES_DENIED}}},
        {"the limit hit while copying the old save", "/BEQTMS-40872/SAVE0", PLT_MC_RDWR, true, PLT_MC_RES_FULL, {}},
        {"a new save", "/BEQTMS-40872/SAVE5", 0x203, false, 0, {{3000, PLT_MC_RES_FULL}}},
    };
    const std::string old(3000, 'o');
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Replaces the fixture's 300-byte save with one larger than the limit, so that a partly
        // overwritten file would show as a mix of 'n' and 'o'.
        writeHost(card + "/BEQTMS-40872/SAVE0", old);
        FileSizeLimit limit;
        runOnConsole([&] {
            pltMcInit(0);
            if (c.limitBeforeOpen) limit.set(1000);
            int fd = wait(pltMcOpen(0, 0, c.path, c.mode));
            if (c.openResult < 0) {
                EXPECT_EQ(fd, c.openResult);
                return;
            }
            ASSERT_GE(fd, 0);
            limit.set(1000);
            static char fresh[3000];
            std::memset(fresh, 'n', sizeof fresh);
            for (auto& w : c.writes) EXPECT_EQ(wait(pltMcWrite(fd, fresh, w.first)), w.second) << w.first;
            // Lifted before the close, so the host would now accept the whole file. The old save
            // therefore has to survive because the write failed earlier, not because the close
            // fails as well.
            limit.lift();
            EXPECT_EQ(wait(pltMcClose(fd)), 0);
        });
        const std::string save = readHost(card + "/BEQTMS-40872/SAVE0");
        // Compared as a bool so that a failure prints the number of new bytes instead of two long
        // strings.
        EXPECT_TRUE(save == old) << "the save holds " << std::count(save.begin(), save.end(), 'n') << " new bytes of "
                                 << save.size();
        EXPECT_FALSE(fs::exists(card + "/BEQTMS-40872/SAVE5"));
    }
}

// Folders this process cannot write to. Root ignores the mode bits, so for
// root the capability that overrides them is dropped meanwhile.
class ReadOnlyFolders {
public:
    // Changes only the folders it is given, not those beneath them, so each folder that must
    // refuse changes has to be listed. The destructor undoes the change, which makes the object's
    // scope the read-only period.
    explicit ReadOnlyFolders(std::vector<std::string> folders) : folders_(std::move(folders)) {
        for (const std::string& f : folders_) ::chmod(f.c_str(), 0555);
        if (::geteuid() == 0) {
            // Process id 0 means the calling thread. Version 3 of the call describes capabilities
            // in two 32-bit halves, which is why saved_ has two elements.
            header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
            dropped_ = ::syscall(SYS_capget, &header_, saved_) == 0;
            if (dropped_) {
                __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
                // Clears the bits only in the effective set. They stay in the permitted set,
                // without which the destructor could not raise them again. All three capabilities
                // have numbers below 32 and so lie in the first half.
                less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
                // From here on dropped_ means that the reduced set is in force, so the destructor
                // restores only what was really changed.
                dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
            }
        }
    }
    ~ReadOnlyFolders() {
        // The capabilities come back before the modes are changed, so that the chmod calls run
        // with the process's full rights. The folders get 0755, not the mode they had before.
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        for (const std::string& f : folders_) ::chmod(f.c_str(), 0755);
    }
    // Whether the first folder really refuses a new file here.
    bool refuses() const {
        // Tries a real file creation, since mode bits alone do not tell what the process may do.
        // The list must not be empty, and a probe file that does get made is removed again.
        std::string probe = folders_[0] + "/.probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::vector<std::string> folders_;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// A read-only cards folder: one host line says so, reading goes on, and
// every change answers "full" (no card when a slot's folder cannot be made).
TEST_F(McTest, AReadOnlyCardsFolder) {
    struct Change {
        const char* name;
        std::function<int()> issue;
        int result;
    };
    // These run in order in one console session on one card, so the first info is the first look,
    // and a change that got through would upset the cases after it. The listing's 5 are ".", "..",
    // BEQTMS-40872, EMPTY and top.bin.
    const Change changes[] = {
        {"info", [] { return wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat)); }, PLT_MC_RES_CHANGED},
        {"reading", [] {
             int fd = wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDONLY));
             static char buf[16];
             // A failed open passes its error on as the result, so the case shows the card's
             // answer instead of reading from a bad descriptor.
             int n = fd >= 0 ? wait(pltMcRead(fd, buf, 16)) : fd;
             if (fd >= 0) wait(pltMcClose(fd));
             return n;
         }, 10},
        {"listing", [] { return wait(pltMcGetDir(0, 0, "/*", 0, 8, gTable)); }, 5},
        {"a new save", [] { return wait(pltMcOpen(0, 0, "/EMPTY/NEW", 0x203)); }, PLT_MC_RES_FULL},
        {"writing an old save", [] { return wait(pltMcOpen(0, 0, "/top.bin", PLT_MC_RDWR)); }, PLT_MC_RES_FULL},
        {"a new folder", [] { return wait(pltMcMkdir(0, 0, "/NEWDIR")); }, PLT_MC_RES_FULL},
        {"deleting", [] { return wait(pltMcDelete(0, 0, "/top.bin")); }, PLT_MC_RES_FULL},
        {"renaming", [] { return wait(pltMcRename(0, 0, "/top.bin", "top2.bin")); }, PLT_MC_RES_FULL},
        {"formatting", [] { return wait(pltMcFormat(0, 0)); }, PLT_MC_RES_FULL},
    };
    const std::string cards = host::options().cards;
    {
        ReadOnlyFolders ro({cards, card, card + "/BEQTMS-40872", card + "/EMPTY"});
        // The skip leaves the whole test, so the second part below needs no check of its own. The
        // destructor still runs and gives the folders their modes back.
        if (!ro.refuses()) GTEST_SKIP() << "this host lets the process write to a read-only folder";
        testing::internal::CaptureStderr();
        runOnConsole([&] {
            pltMcInit(0);
            for (const Change& c : changes) EXPECT_EQ(c.issue(), c.result) << c.name;
        });
        std::string err = testing::internal::GetCapturedStderr();
        size_t first = err.find("cannot be written");
        EXPECT_NE(first, std::string::npos) << err;
        // Searches again from just behind the first hit: the refused changes above must share one
        // message, not print one each.
        EXPECT_EQ(err.find("cannot be written", first + 1), std::string::npos) << "one line only: " << err;
    }
    EXPECT_EQ(readHost(card + "/top.bin"), "0123456789");
    // A slot whose folder cannot be made has no card.
    fs::remove_all(cards);
    // The cards folder is made again but left empty, so the card's own folder is missing and the
    // read-only parent keeps it from being created.
    fs::create_directories(cards);
    {
        ReadOnlyFolders ro({cards});
        testing::internal::CaptureStderr();
        int result = 0;
        runOnConsole([&] {
            pltMcInit(0);
            result = wait(pltMcGetInfo(0, 0, &gType, &gFree, &gFormat));
        });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, PLT_MC_RES_NOCARD);
        EXPECT_NE(err.find("cannot make the card folder"), std::string::npos) << err;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
