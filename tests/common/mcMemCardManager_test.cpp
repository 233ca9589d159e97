// The memory-card command manager over the host card folders: commands run
// over frames, the chains of asynchronous steps, injected faults and the
// results they map to.
#include "tSystem/mcMemCardManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pad_fixture.h"
#include "sys_fixture.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

// The manager's commands take their arguments as plain ints, so record addresses travel through
// this cast. An int holds 32 bits, so the upper part of a wider pointer would be lost.
int addr(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); }

// Resetting the same host name before and after a test keeps card files from leaking into the next
// one, even when a test ends early on a failed assertion.
struct McManagerTest : ::testing::Test {
    void SetUp() override { padtest::resetHost("mcman"); }
    void TearDown() override { padtest::resetHost("mcman"); }

    // Builds the host path of a file on the card in slot 0 of the port. Nothing is created here,
    // so tests can use it to look for files that should not exist.
    static std::string card(int port, const std::string& path) { return host::mcFolder(port, 0) + "/" + path; }
    static void put(const std::string& p, const std::string& text) {
        // An ofstream does not create missing folders, so the parent directories have to exist
        // before the file is opened.
        fs::create_directories(fs::path(p).parent_path());
        // The stream is a temporary: it is flushed and closed at the end of the statement, so the
        // file is complete before a command reads it. Binary mode keeps byte counts exact.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const std::string& p) {
        // A missing file opens as a failed stream and comes back as an empty string, the same as
        // an empty file. Tests that care about existence use fs::exists.
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs `fn` with a controller system and the manager; returns the run's code.
    static int run(const std::function<void(mcMemCardManager&)>& fn) {
        static sysControlSystem* cs;
        int rc = systest::runOnConsole([&] {
            cs = new sysControlSystem;
            // The control system is set up first, then the manager, because fn needs pTheManager,
            // which is dereferenced right after mcCreate.
            cs->Init();
            mcCreate();
            fn(*mcMemCardManager::pTheManager);
        });
        // Teardown sits outside the console run, so it also happens when a fatal error cuts fn
        // short. Anything a test wants from the manager must therefore be copied out inside fn.
        mcDestroy();
        delete cs;
        return rc;
    }
};

// Updates until idle; returns the number of updates.
int finish(mcMemCardManager& m) {
    int n = 0;
    // The cap turns a command that never completes into a return value of 1000 instead of a hang.
    // A manager that is already idle gives 0, so calling this after a refused command does no
    // harm.
    while (!m.IsIdle() && n < 1000) {
        m.Update();
        n++;
    }
    return n;
}

// Bad arguments and a busy manager make IssueCommand return false without stopping the run, unlike
// the errors in FatalErrors.
TEST_F(McManagerTest, SlotsAndRefusals) {
    int slots = -1, p1 = -1, s1 = -1;
    bool out[5] = {};
    // Both start as true, so the checks below pass only if the calls really return false.
    bool busy = true, portSlot = true;
    int lastCommand = 0, keptCommand = 0;
    MCCardInfo info{};
    ASSERT_EQ(run([&](mcMemCardManager& m) {
                  lastCommand = m.GetLastCommand();
                  slots = m.GetNumCardSlots();
                  EXPECT_TRUE(m.GetPortSlot(1, p1, s1));
                  int p, s;
                  // With two slots the valid indices are 0 and 1, so 2 is the first one out of
                  // range. The outputs p and s are not read after the refusal.
                  portSlot = m.GetPortSlot(2, p, s);
                  out[0] = m.IssueCommand(kMcCmdGetCardInfo, slots, addr(&info));  // slot equal to the count
                  out[1] = m.IssueCommand(kMcCmdGetCardInfo, -1, addr(&info));
                  out[2] = m.IssueCommand(kMcCmdGetCardInfo, 0, 0);  // no record
                  out[3] = m.IssueCommand(kMcCmdFormat, 7, 0);
                  EXPECT_TRUE(m.IssueCommand(kMcCmdGetCardInfo, 0, addr(&info)));
                  // No Update has run since the previous call, so the information command is still
                  // pending. The slot is valid here, which leaves the busy manager as the cause of
                  // the refusal, and the last command must stay the accepted one.
                  busy = m.IssueCommand(kMcCmdFormat, 0, 0);
                  keptCommand = m.GetLastCommand();
                  // Lets the accepted command complete before run destroys the manager.
                  finish(m);
              }),
              0);
    EXPECT_EQ(lastCommand, -1);
    EXPECT_EQ(slots, 2);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(s1, 0);
    EXPECT_FALSE(portSlot);
    for (int i = 0; i < 4; i++) EXPECT_FALSE(out[i]) << i;
    EXPECT_FALSE(busy);
    EXPECT_EQ(keptCommand, kMcCmdGetCardInfo);
}

// The state of the card arrives in the caller's record, while GetLastResult stays 0 even for an
// empty slot. The table pairs each state with the number of repeats: an empty slot and a new
// unformatted card take 4, a formatted card takes none.
TEST_F(McManagerTest, CardInformationRepeats) {
    struct Case {
        const char* what;
        host::McFaults faults;
        bool seenBefore;  // a first request already saw this card
        int result, retries;
    } cases[] = {
        {"empty slot", {.noCard = true}, false, -10, 4},
        {"new formatted card", {}, false, -1, 0},
        {"same card", {}, true, 0, 0},
        // The first request sees a new unformatted card; the repeats see the same card.
        {"new unformatted card", {.unformatted = true}, false, -2, 4},
    };
    for (const Case& k : cases) {
        host::mcSetFaults(0, k.faults);
        MCCardInfo info{};
        int retries = -1, last = -99;
        ASSERT_EQ(run([&](mcMemCardManager& m) {
                      // An extra request uses up the -1 that a new formatted card gives, so the
                      // measured request below gets 0 for the same card.
                      if (k.seenBefore) {
                          // A failed ASSERT in here returns from the lambda only. run still tears
                          // the manager down and the checks after it still execute.
                          ASSERT_TRUE(m.IssueCommand(kMcCmdGetCardInfo, 0, addr(&info)));
                          finish(m);
                      }
                      ASSERT_TRUE(m.IssueCommand(kMcCmdGetCardInfo, 0, addr(&info)));
                      finish(m);
                      // Read inside the run because the manager no longer exists once run returns.
                      retries = m.infoRetries;
                      last = m.GetLastResult();
                  }),
                  0);
        EXPECT_EQ(info.result, k.result) << k.what;
        EXPECT_EQ(retries, k.retries) << k.what;
        EXPECT_EQ(last, 0) << k.what;
        host::mcClearFaults();
    }
}

// Slot index 1 maps to port 1, slot 0, so the host files are placed and checked under card(1,
// ...). The three commands run one after another on a single manager, each finished before the
// next is issued.
TEST_F(McManagerTest, ReadWriteDeleteOverTheCardFolders) {
    put(card(1, "SAVE/old.dat"), "0123456789");
    static char text[] = "the saved game";
    alignas(64) static u8 buffer[64];
    // The fill pattern shows how far the read writes: the file has 14 bytes, so buffer[14] must
    // still be 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    mcWriteFileResult wres{};
    mcReadFileResult rres{};
    mcDeleteFileResult dres{};
    int writeResult = -99, readResult = -99, deleteResult = -99, lastCommand = -1;
    ASSERT_EQ(run([&](mcMemCardManager& m) {
                  // strlen leaves out the terminator, so 14 bytes go to the card.
                  mcWriteFileInput w{1, "SAVE/new.dat", text, static_cast<s32>(std::strlen(text))};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdWriteFile, addr(&w), addr(&wres)));
                  // More than three updates shows that the write is spread over frames and not
                  // done inside IssueCommand.
                  EXPECT_GT(finish(m), 3);
                  writeResult = m.GetLastResult();
                  // The last field is the capacity of the buffer, not the amount wanted: 64 bytes
                  // are offered and 14 are read.
                  mcReadFileInput r{1, "SAVE/new.dat", buffer, sizeof buffer};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdReadFile, addr(&r), addr(&rres)));
                  EXPECT_GT(finish(m), 5);
                  readResult = m.GetLastResult();
                  mcDeleteFileInput d{1, "SAVE/old.dat"};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdDeleteFile, addr(&d), addr(&dres)));
                  finish(m);
                  deleteResult = m.GetLastResult();
                  lastCommand = m.GetLastCommand();
              }),
              0);
    EXPECT_EQ(writeResult, 0);
    EXPECT_EQ(wres.bytesWritten, 14);
    // The record starts zeroed, so -1 has to come from the manager, which marks the handle as no
    // longer open.
    EXPECT_EQ(wres.fd, -1);
    EXPECT_EQ(get(card(1, "SAVE/new.dat")), text);
    EXPECT_EQ(readResult, 0);
    EXPECT_EQ(rres.fileSize, 14);
    EXPECT_EQ(rres.bytesRead, 14);
    EXPECT_EQ(rres.fd, -1);
    EXPECT_EQ(std::memcmp(buffer, text, 14), 0);
    EXPECT_EQ(buffer[14], 0xEE);
    EXPECT_EQ(deleteResult, 0);
    EXPECT_EQ(dres.deleted, 1);
    EXPECT_FALSE(fs::exists(card(1, "SAVE/old.dat")));
    EXPECT_EQ(lastCommand, kMcCmdDeleteFile);
}

// Each case runs one command against a card with a single known file and checks four things:
// whether it started, the mapped result, the record and what is left on the card. A short read
// counts as success with fewer bytes, here 6 of the 12 in the file.
TEST_F(McManagerTest, FaultsGiveTheMappedResults) {
    enum Op { kRead, kWrite, kDelete };
    struct Case {
        const char* what;
        Op op;
        const char* path;
        host::McFaults faults;
        // The expected return of IssueCommand. It is false only for the refuse fault; a missing
        // card or file is reported later, through the last result.
        bool started;
        int lastResult;
        int bytes;          // read or written
        // For a read or write, nullptr means the path must not exist afterwards. For a delete it
        // skips the look at the card.
        const char* after;  // the card file afterwards
    } cases[] = {
        {"read missing", kRead, "S/none.dat", {}, true, PLT_MC_RES_NOENTRY, 0, nullptr},
        {"read no card", kRead, "S/f.dat", {.noCard = true}, true, PLT_MC_RES_NOCARD, 0, "old contents"},
        {"read unformatted", kRead, "S/f.dat", {.unformatted = true}, true, PLT_MC_RES_NOFORMAT, 0, "old contents"},
        {"read short", kRead, "S/f.dat", {.shortRead = true}, true, 0, 6, "old contents"},
        {"read refused", kRead, "S/f.dat", {.refuse = true}, false, 0, 0, "old contents"},
        {"write fails", kWrite, "S/f.dat", {.failWrite = true}, true, PLT_MC_RES_CHANGED, 0, "old contents"},
        // The chain closes the file it opened: the new entry stays, empty.
        {"write full", kWrite, "S/g.dat", {.full = true}, true, PLT_MC_RES_FULL, 0, ""},
        {"write no card", kWrite, "S/f.dat", {.noCard = true}, true, PLT_MC_RES_NOCARD, 0, "old contents"},
        {"write refused", kWrite, "S/f.dat", {.refuse = true}, false, 0, 0, "old contents"},
        {"delete missing", kDelete, "S/none.dat", {}, true, PLT_MC_RES_NOENTRY, 0, nullptr},
        {"delete not empty", kDelete, "S", {}, true, PLT_MC_RES_NOTEMPTY, 0, nullptr},
    };
    static char data[] = "a new save game";
    alignas(64) static u8 buffer[64];
    for (const Case& k : cases) {
        // Every case starts from a reset host, then gets its file and its faults, so it does not
        // depend on what the previous case left behind. The file is written straight to the host
        // folder, not through the manager.
        padtest::resetHost("mcman");
        put(card(0, "S/f.dat"), "old contents");
        host::mcSetFaults(0, k.faults);
        mcReadFileResult rres{};
        mcWriteFileResult wres{};
        mcDeleteFileResult dres{};
        bool started = false;
        int last = -99;
        ASSERT_EQ(run([&](mcMemCardManager& m) {
                      mcReadFileInput r{0, "", buffer, sizeof buffer};
                      mcWriteFileInput w{0, "", data, 15};
                      mcDeleteFileInput d{0, ""};
                      // The path is an array inside each record, so the table's pointer has to be
                      // copied in and cannot be used as an initializer.
                      std::strcpy(r.path, k.path);
                      std::strcpy(w.path, k.path);
                      std::strcpy(d.path, k.path);
                      if (k.op == kRead) started = m.IssueCommand(kMcCmdReadFile, addr(&r), addr(&rres));
                      if (k.op == kWrite) started = m.IssueCommand(kMcCmdWriteFile, addr(&w), addr(&wres));
                      if (k.op == kDelete) started = m.IssueCommand(kMcCmdDeleteFile, addr(&d), addr(&dres));
                      // When the command was refused the manager is idle, so this makes no updates
                      // and the last result reads 0.
                      finish(m);
                      last = m.GetLastResult();
                  }),
                  0);
        EXPECT_EQ(started, k.started) << k.what;
        EXPECT_EQ(last, k.lastResult) << k.what;
        if (k.op == kRead) {
            // Holds for refused reads as well: the zeroed record has to be changed to -1 even when
            // no file was opened.
            EXPECT_EQ(rres.fd, -1) << k.what;
            EXPECT_EQ(rres.bytesRead, k.bytes) << k.what;
        }
        if (k.op == kWrite) {
            EXPECT_EQ(wres.fd, -1) << k.what;
        }
        if (k.op == kDelete) {
            EXPECT_EQ(dres.deleted, 0) << k.what;
        }
        if (k.after) {
            EXPECT_EQ(get(card(0, k.path)), k.after) << k.what;
        } else if (k.op != kDelete) {
            EXPECT_FALSE(fs::exists(card(0, k.path))) << k.what;
        }
    }
}

// The size given in the request is the limit, not the real size of the array: the buffer has 80
// bytes but the request says 64, and the file has 100.
TEST_F(McManagerTest, AFileLargerThanTheBufferIsRefused) {
    put(card(0, "S/big.dat"), std::string(100, 'B'));
    put(card(0, "S/ok.dat"), "fits");
    alignas(64) static u8 buffer[80];
    mcReadFileResult rres{};
    int last = 0, lastOk = -1, sync = -1;
    ASSERT_EQ(run([&](mcMemCardManager& m) {
                  mcReadFileInput r{0, "S/big.dat", buffer, 64};
                  // More refusals than the card has file handles: each closes its file.
                  for (int i = 0; i < 10; i++) {
                      // Refilled before each refused read, so the later check of buffer[4] shows
                      // two things: the refusals wrote nothing there, and the good read stopped
                      // after its 4 bytes.
                      std::memset(buffer, 0xEE, sizeof buffer);
                      ASSERT_TRUE(m.IssueCommand(kMcCmdReadFile, addr(&r), addr(&rres)));
                      finish(m);
                      last = m.GetLastResult();
                  }
                  mcReadFileInput ok{0, "S/ok.dat", buffer, 64};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdReadFile, addr(&ok), addr(&rres)));
                  finish(m);
                  lastOk = m.GetLastResult();
                  char small[8];
                  // The direct call takes the pointer and size as they are and returns its result
                  // at once, without updates. A 100-byte file does not fit in 8 bytes, so it gives
                  // -1.
                  sync = m.ReadFile(0, "S/big.dat", small, sizeof small);
              }),
              0);
    EXPECT_EQ(last, kMcErrFileTooLarge);
    EXPECT_EQ(lastOk, 0);
    EXPECT_EQ(rres.bytesRead, 4);
    EXPECT_EQ(std::memcmp(buffer, "fits", 4), 0);
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(sync, -1);
}

TEST_F(McManagerTest, ListingFormatAndSaveDirectory) {
    put(card(0, "BASLUS/main.dat"), "m");
    put(card(0, "BASLUS/slot1.dat"), "1");
    put(card(0, "OTHER/x"), "x");
    // The directory command stops with a fatal error when its result record is not on a 64-byte
    // boundary, hence the alignment of both listings.
    alignas(64) static mcGetDirectoryResult listing;
    alignas(64) static mcGetDirectoryResult none;
    int emptyCount = -1, noCardType = -1;
    MCCardInfo info{};
    int formatted = -1, made = -1;
    static char list[] = "list";
    ASSERT_EQ(run([&](mcMemCardManager& m) {
                  mcGetDirectoryInput in{0, "BASLUS/*"};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdGetDirectory, addr(&in), addr(&listing)));
                  finish(m);
                  // Slot 1 has no card: the listing ends with no entries.
                  host::mcSetFaults(1, {.noCard = true});
                  mcGetDirectoryInput other{1, "*"};
                  // A count left from before would look like a listing, so this value proves that
                  // the command itself writes 0.
                  none.count = 99;
                  ASSERT_TRUE(m.IssueCommand(kMcCmdGetDirectory, addr(&other), addr(&none)));
                  finish(m);
                  emptyCount = none.count;
                  noCardType = none.cardType;
                  // Format the card, then make a save directory on it.
                  ASSERT_TRUE(m.IssueCommand(kMcCmdFormat, 0, 0));
                  finish(m);
                  formatted = m.GetLastResult();
                  ASSERT_TRUE(m.IssueCommand(kMcCmdGetCardInfo, 0, addr(&info)));
                  finish(m);
                  // Zero-initialized, so the file entries that are not filled in below stay empty.
                  static mcMakeDirectoryInput mk{};
                  mk.slot = 0;
                  std::strcpy(mk.dirName, "BASLUS");
                  std::strcpy(mk.title, "Vorundel");
                  // Name, size and data: the 4 bytes leave out the terminator of the string. No
                  // entry names icon.sys, yet it must be on the card afterwards.
                  mk.files.files[1] = {"list.ico", 4, list};
                  mcMakeDirectoryResult mres{};
                  ASSERT_TRUE(m.IssueCommand(kMcCmdMakeDirectory, addr(&mk), addr(&mres)));
                  finish(m);
                  made = m.GetLastResult();
              }),
              0);
    ASSERT_EQ(listing.count, 4);  // ".", "..", main.dat, slot1.dat
    EXPECT_STREQ(listing.entries[2].entryName, "main.dat");
    EXPECT_STREQ(listing.entries[3].entryName, "slot1.dat");
    EXPECT_EQ(listing.cardType, PLT_MC_TYPE_CARD);
    EXPECT_EQ(emptyCount, 0);
    EXPECT_EQ(noCardType, 0);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(info.formatState, 1);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(fs::exists(card(0, "OTHER")));
    EXPECT_EQ(get(card(0, "BASLUS/list.ico")), "list");
    EXPECT_EQ(fs::file_size(card(0, "BASLUS/icon.sys")), 964u);
}

// These errors end the run instead of returning false, so run gives a nonzero code and the message
// is looked up in the captured terminal text. A substring search is enough, since the second case
// lists only the end of its line.
TEST_F(McManagerTest, FatalErrors) {
    struct Case {
        int command;
        bool misaligned;
        std::string line;
    } cases[] = {
        {7, false, "Error: mcMemCardManager::IssueCommand-unknown command 7\n"},
        {kMcCmdGetDirectory, true, "must be aligned on a 64-byte boundary.\n"},
    };
    // The 64 spare bytes leave room for a whole record at offset 16, an address that is 16-byte
    // aligned but not 64-byte aligned.
    alignas(64) static u8 space[sizeof(mcGetDirectoryResult) + 64];
    for (const Case& k : cases) {
        systest::TerminalCapture terminal;
        mcGetDirectoryInput in{0, "*"};
        int rc = run([&](mcMemCardManager& m) {
            m.IssueCommand(k.command, addr(&in), k.misaligned ? addr(space + 16) : 0);
        });
        EXPECT_NE(rc, 0);
        EXPECT_NE(terminal.text().find(k.line), std::string::npos) << terminal.text();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
