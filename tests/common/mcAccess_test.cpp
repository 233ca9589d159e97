// Memory-card access: the icon description, the Shift-JIS tables, and the
// MC functions over the host card folders.
#include "tSystem/mcAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pad_fixture.h"
#include "sys_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using systest::runOnConsole;

// Copies the bytes out rather than casting the pointer, which keeps alignment and aliasing rules
// intact. The value comes out in the host's byte order, and the expected words below assume
// little-endian.
u32 word(const u8* b, int at) {
    u32 v;
    std::memcpy(&v, b + at, 4);
    return v;
}
float real(const u8* b, int at) {
    float v;
    std::memcpy(&v, b + at, 4);
    return v;
}

TEST(McIconTest, IconSysBytes) {
    u8 b[kIconSysSize];
    // Filled with a non-zero byte first, so a field that buildIconData leaves unwritten fails the
    // checks, the ones that expect zero included.
    std::memset(b, 0xAA, sizeof b);
    buildIconData(b, 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "QV2D");
    // Read as little-endian, 18 << 16 is the bytes 00 00 12 00 from offset 4, which puts the line
    // break in byte 6.
    struct Word {
        int at;
        u32 v;
    } words[] = {
        {4, 18 << 16},  // reserved 0 then the line break at 6
        {8, 0},   {12, 96},
        {16, 128}, {20, 0},   {24, 0},   {28, 0},  {32, 0},   {36, 128}, {40, 0}, {44, 0},
        {48, 0},   {52, 0},   {56, 128}, {60, 0},  {64, 128}, {68, 128}, {72, 128}, {76, 0},
    };
    for (const Word& w : words) EXPECT_EQ(word(b, w.at), w.v) << "offset " << w.at;
    struct Real {
        int at;
        float v;
    } reals[] = {
        {80, 0.5f},   {84, 0.5f},   {88, 0.5f},  {92, 0.0f},  {96, 0.0f},   {100, -0.4f}, {104, -0.1f}, {108, 0.0f},
        {112, -0.5f}, {116, -0.5f}, {120, 0.5f}, {124, 0.0f}, {128, 0.48f}, {132, 0.48f}, {136, 0.03f}, {140, 0.0f},
        {144, 0.5f},  {148, 0.33f}, {152, 0.2f}, {156, 0.0f}, {160, 0.14f}, {164, 0.14f}, {168, 0.38f}, {172, 0.0f},
        {176, 0.5f},  {180, 0.5f},  {184, 0.5f}, {188, 0.0f},
    };
    // An exact comparison is right here: the expected values are float literals, and the stored
    // bytes must be the same floats with no rounding between.
    for (const Real& r : reals) EXPECT_EQ(real(b, r.at), r.v) << "offset " << r.at;
    // The title and the icon file names belong from 192 on. buildIconData leaves them zero; a
    // finished icon.sys has them filled in, as the save directory test checks.
    for (int i = 192; i < kIconSysSize; i++) ASSERT_EQ(b[i], 0) << "offset " << i;
}

TEST(McSjisTest, Table) {
    systest::TerminalCapture terminal;
    struct Case {
        char c;
        u16 sjis;
    } cases[] = {
        {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281}, {'z', 0x829A}, {'0', 0x824F}, {'9', 0x8258},
        {'~', 0x8150}, {' ', 0x8140}, {'!', 0x8149}, {'/', 0x815E}, {':', 0x8146}, {'@', 0x8197},
        {'[', 0x816D}, {'\\', 0x818F}, {'`', 0x8165}, {'{', 0x816F}, {'|', 0x8162}, {'}', 0x8170},
    };
    for (const Case& k : cases) EXPECT_EQ(Ascii2Sjis(k.c), k.sjis) << k.c;
    EXPECT_EQ(terminal.text(), "");
    EXPECT_EQ(Ascii2Sjis('\t'), 0);
    // A tab lies below the printable range, so it gets 0 and one line on the terminal. The empty
    // text just before shows that the characters in the table raise no such message.
    EXPECT_EQ(terminal.text(), "bad ASCII code 0x9\n");

    // Every printable character has its own code and converts back.
    std::vector<u16> seen;
    for (int c = 0x20; c <= 0x7E; c++) {
        u16 s = Ascii2Sjis(static_cast<char>(c));
        // 0 is the answer for a character without a code, so it can't also be a real one.
        ASSERT_NE(s, 0) << c;
        EXPECT_EQ(Sjis2Ascii(s), c);
        for (u16 o : seen) ASSERT_NE(o, s) << c;
        seen.push_back(s);
    }
}

TEST(McSjisTest, Strings) {
    u8 out[16];
    // The 0xFF fill proves that the two zero bytes after the last character are written and not
    // left over.
    std::memset(out, 0xFF, sizeof out);
    AsciiString2Sjis("A~1", out);
    // Each character takes two bytes, high byte first: 'A' is 0x8260, '~' is 0x8150, and '1' is
    // one past '0' (0x824F), so 0x8250.
    const u8 want[8] = {0x82, 0x60, 0x81, 0x50, 0x82, 0x50, 0, 0};
    EXPECT_EQ(std::memcmp(out, want, 8), 0);
    char back[16];
    Sjis2AsciiString(out, back);
    EXPECT_STREQ(back, "A~1");
    // The first pair is a plain 'A', the second has no ASCII counterpart. One such pair replaces
    // the whole result, so the 'A' is gone too.
    const u8 kanji[6] = {0x82, 0x60, 0x88, 0x9F, 0, 0};
    Sjis2AsciiString(kanji, back);
    EXPECT_STREQ(back, ".Kanji.");

    // The values sit on both sides of each range edge: 0x80/0x81, 0x9F/0xA0, 0xDF/0xE0 and
    // 0xEF/0xF0. Only 1 marks the first byte of a two-byte character, so a caller that tests for
    // non-zero would also take the -1 bytes.
    struct Lead {
        u8 c;
        int v;
    } leads[] = {{0x41, 0}, {0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, -1}, {0xDF, -1}, {0xE0, 1}, {0xEF, 1}, {0xF0, -1}};
    for (const Lead& l : leads) EXPECT_EQ(IsSjis(l.c), l.v) << int(l.c);
    EXPECT_EQ(IsAscii(0x7F), 1);
    EXPECT_EQ(IsAscii(0x80), 0);
    EXPECT_EQ(SwapShort(0x1234), 0x3412);
}

// ---- over the host card folders ---------------------------------------------------

struct McAccessTest : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = padtest::resetHost("mcaccess"); }
    void TearDown() override { padtest::resetHost("mcaccess"); }
    // Host path of an entry on the card in port 0, slot 0. Tests look at results through it
    // directly, without going through the MC functions they are checking.
    std::string card(const std::string& path) const { return host::mcFolder(0, 0) + "/" + path; }
    // A file that can't be opened reads as an empty string, so callers compare the size or the
    // contents to notice a missing one.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Runs the module until its status is no longer positive; returns that status.
int runToEnd() {
    // The guard stops after 1000 updates, so a job that never finishes returns its positive status
    // and fails the test instead of hanging it.
    int s, guard = 0;
    while ((s = MCgetStatus()) > 0 && guard++ < 1000) MCupdate();
    // Returns the value already read: an error code is reported once, and asking again would give
    // 0.
    return s;
}

// An array, not a pointer, so that sizeof yields the text's length plus its terminator; iconFiles
// takes off the one, giving 15 bytes here.
const char kList[] = "list icon model";
const char kCopy[] = "copy icon";

// Record 0 stays zeroed; icon.sys turns up in the new folder although no record here names it.
// With a null name2 the list ends at record 2, so del.ico in record 3 isn't written. name2 is kept
// as a pointer and must outlive the result.
MCIconData iconFiles(const char* name2) {
    MCIconData d{};
    d.files[1] = {"list.ico", static_cast<s32>(sizeof kList - 1), const_cast<char*>(kList)};
    d.files[2] = {name2, static_cast<s32>(sizeof kCopy - 1), const_cast<char*>(kCopy)};
    d.files[3] = {"del.ico", static_cast<s32>(sizeof kList - 1), const_cast<char*>(kList)};
    return d;
}

TEST_F(McAccessTest, SaveDirectoryFilesAndTitle) {
    struct Case {
        const char* name2;                   // null ends the list after record 1
        std::string title;
        std::vector<std::string> files;      // in the new folder, sorted
        size_t titleChars;
    } cases[] = {
        {"copy.ico", std::string(33, 'T'), {"copy.ico", "del.ico", "icon.sys", "list.ico"}, 33},
        {nullptr, "Save 1", {"icon.sys", "list.ico"}, 6},
        // A longer title is cut to the 33 characters the field holds.
        {"copy.ico", std::string(40, 'x'), {"copy.ico", "del.ico", "icon.sys", "list.ico"}, 33},
    };
    int n = 0;
    for (const Case& k : cases) {
        // The card isn't reset between these cases, so each needs its own folder; an existing one
        // would be refused with kMcErrExists.
        std::string folder = "SAVE" + std::to_string(n++);
        int made = -99, status = -99;
        ASSERT_EQ(runOnConsole([&] {
                      pltMcInit(0);
                      MCIconData files = iconFiles(k.name2);
                      // An answer of 0 means only that the job has started. The files are written
                      // during MCupdate, so runToEnd has to run while files is still in scope.
                      made = MCmakeDirectory(0, 0, folder.c_str(), &files, k.title.c_str(), 12);
                      status = runToEnd();
                  }),
                  0);
        EXPECT_EQ(made, 0);
        EXPECT_EQ(status, 0);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(card(folder))) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, k.files);
        std::string icon = read(card(folder + "/icon.sys"));
        ASSERT_EQ(icon.size(), size_t(kIconSysSize));
        const u8* b = reinterpret_cast<const u8*>(icon.data());
        EXPECT_EQ(b[6], 12);
        for (size_t i = 0; i < k.titleChars; i++) {
            // Title characters are two bytes each, high byte first: character 1 is at 194 and 195.
            u16 code = static_cast<u16>((b[192 + 2 * i] << 8) | b[193 + 2 * i]);
            ASSERT_EQ(code, Ascii2Sjis(k.title[i])) << i;
        }
        // The title field runs from 192 to 259, room for 34 codes. A full 33-character title ends
        // at 257, leaving 258 and 259 as its zero terminator.
        for (size_t i = 192 + 2 * k.titleChars; i < 260; i++) ASSERT_EQ(b[i], 0) << i;
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 260), "list.ico");
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 324), k.name2 ? k.name2 : "");
        // Holds for the case with a null name2 as well: icon.sys still names del.ico from record 3
        // even though that file was not written.
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 388), "del.ico");
        EXPECT_EQ(read(card(folder + "/list.ico")), kList);
    }
}

TEST_F(McAccessTest, ErrorsOfSaveDirectories) {
    struct Case {
        const char* what;
        host::McFaults faults;
        const char* folder;
        const char* name2;
        // Failures show up at two points. A card that can't take the folder is refused at once and
        // leaves no job, so the status is 0; a failure while writing files comes after a 0 here
        // and is seen in the status.
        int made;    // MCmakeDirectory's answer
        int status;  // then MCgetStatus once
    } cases[] = {
        {"exists", {}, "THERE", "copy.ico", kMcErrExists, 0},
        {"unformatted", {.unformatted = true}, "NEW", "copy.ico", kMcErrUnformatted, 0},
        {"full", {.full = true}, "NEW", "copy.ico", kMcErrFull, 0},
        // The open of the second file fails: the code is reported once.
        {"name too long", {}, "NEW", "a-name-far-too-long-for-the-card.ico", 0, kMcErrNoEntry},
        {"write fails", {.failWrite = true}, "NEW", "copy.ico", 0, kMcErrNoCard},
    };
    for (const Case& k : cases) {
        // Several cases create NEW, so the card folder must be emptied each time or the later ones
        // would fail with kMcErrExists.
        padtest::resetHost("mcaccess");
        fs::create_directories(card("THERE"));
        host::mcSetFaults(0, k.faults);
        int made = -99, status = -99, again = -99;
        ASSERT_EQ(runOnConsole([&] {
                      pltMcInit(0);
                      MCIconData files = iconFiles(k.name2);
                      made = MCmakeDirectory(0, 0, k.folder, &files, "t", 0);
                      status = runToEnd();
                      // runToEnd has already collected the error, so this second read must find
                      // the module idle.
                      again = MCgetStatus();
                  }),
                  0);
        EXPECT_EQ(made, k.made) << k.what;
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_EQ(again, 0) << k.what;
    }
}

TEST_F(McAccessTest, CardInformationAndBusy) {
    struct Case {
        const char* what;
        host::McFaults faults;
        int result, format, type;
    } cases[] = {
        {"first look", {}, -1, 1, 2},
        {"no card", {.noCard = true}, -10, 0, 0},
        {"unformatted", {.unformatted = true}, -2, 0, 2},
    };
    for (const Case& k : cases) {
        host::mcSetFaults(0, k.faults);
        // Declared outside the console lambda because the query fills it in while the module is
        // being updated, and the checks read it afterwards.
        MCCardInfo info{};
        int started = -99, busy = -99, busy2 = -99;
        ASSERT_EQ(runOnConsole([&] {
                      pltMcInit(0);
                      started = MCgetInfo(0, 0, &info);
                      // The query stays pending until runToEnd, so the next two calls are turned
                      // away as busy rather than queued. They must come before any MCupdate.
                      busy = MCformat(0, 0);
                      busy2 = MCgetDirectory(0, 0, "*", nullptr, 0);
                      runToEnd();
                  }),
                  0);
        EXPECT_EQ(started, 0) << k.what;
        EXPECT_EQ(busy, kMcErrBusy) << k.what;
        EXPECT_EQ(busy2, kMcErrBusy) << k.what;
        EXPECT_EQ(info.result, k.result) << k.what;
        EXPECT_EQ(info.formatState, k.format) << k.what;
        EXPECT_EQ(info.cardType, k.type) << k.what;
        EXPECT_EQ(info.port, 0);
        EXPECT_EQ(info.slot, 0);
        // This loop doesn't reset the host between cases, so the faults are cleared by hand.
        host::mcClearFaults();
    }
}

TEST_F(McAccessTest, FormatAndSynchronousCalls) {
    host::mcSetFaults(0, {.unformatted = true});
    int before = 99, started = 99, status = 99, after = 99, noCard = 99, deleted = 99, missing = 99, ext = 0;
    PltMcTblGetDir table[4];
    int listed = -1;
    ASSERT_EQ(runOnConsole([&] {
                  pltMcInit(0);
                  // getcardinfo, MCgetDirectory and MCdelete give their result directly, while
                  // MCformat and MCmakeDirectory need runToEnd before the next call.
                  before = getcardinfo(0, 0);
                  started = MCformat(0, 0);
                  status = runToEnd();
                  // The test never lifts the unformatted fault itself; the 0 expected here shows
                  // that formatting did.
                  after = getcardinfo(0, 0);
                  noCard = MCformat(1, 1);
                  MCIconData files = iconFiles("copy.ico");
                  MCmakeDirectory(0, 0, "DIR", &files, "t", 0);
                  runToEnd();
                  // Three of the folder's four files match; icon.sys does not. The table has room
                  // for one more, so the count isn't capped by its size.
                  listed = MCgetDirectory(0, 0, "DIR/*.ico", table, 4);
                  deleted = MCdelete(0, 0, "DIR/copy.ico");
                  // Deleting the same file again fails with a plain -1. The reason comes from
                  // MCgetExtenedError, asked straight afterwards so that no other call comes
                  // between.
                  missing = MCdelete(0, 0, "DIR/copy.ico");
                  ext = MCgetExtenedError();
              }),
              0);
    EXPECT_EQ(before, kMcErrUnformatted);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(noCard, kMcErrNoCard);
    EXPECT_EQ(listed, 3);
    // copy.ico is listed first although iconFiles puts list.ico in the earlier record.
    EXPECT_STREQ(table[0].entryName, "copy.ico");
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(ext, PLT_MC_RES_NOENTRY);
    EXPECT_FALSE(fs::exists(card("DIR/copy.ico")));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
