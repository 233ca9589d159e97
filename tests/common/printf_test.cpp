/*
 * Checks the text Printf sends to the terminal and to the host log. Each test captures the
 * terminal, and those that touch the log also swap in a hook that records every write in gLog, so
 * both outputs can be compared after the same call. The last test covers the TAB space strings on
 * its own.
 */
#include "tSystem/sysPrintf.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "sys_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::TerminalCapture;

struct LogWrite {
    std::string path, text;
};
std::vector<LogWrite> gLog;
// The text is copied by its given length into a std::string, so the record outlives the caller's
// buffer.
void recordLog(const char* path, const char* text, unsigned length) {
    gLog.push_back(LogWrite{path, std::string(text, length)});
}

// Scopes the hook to one test: gLog is emptied on entry, and on exit the hook is removed and the
// log closed, so no path carries over to the next test.
struct LogCapture {
    LogCapture() {
        gLog.clear();
        sysSetLogWriteFn(recordLog);
    }
    ~LogCapture() {
        sysSetLogWriteFn(nullptr);
        logClose();
    }
};

TEST(Printf, WithoutALogReachesTheTerminalOnly) {
    TerminalCapture terminal;
    LogCapture log;
    EXPECT_EQ(Printf("a %i %s\n", 1, "b"), 0);
    EXPECT_EQ(terminal.text(), "a 1 b\n");
    EXPECT_TRUE(gLog.empty());
    EXPECT_STREQ(logGetPath(), "");
    // The cast selects the format-string overload; a null format returns 0 and adds nothing to the
    // terminal.
    EXPECT_EQ(Printf(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(terminal.text(), "a 1 b\n");
}

TEST(Printf, AppendsToTheHostLogInOrder) {
    TerminalCapture terminal;
    LogCapture log;
    logOpen("game.log");
    EXPECT_STREQ(logGetPath(), "host0:game.log");
    Printf("first %d\n", 1);
    // The %d inside the argument must come out as it stands in both outputs, which a second
    // formatting pass would break.
    Printf("%s", "100%d done\n");  // formatted once only
    ASSERT_EQ(gLog.size(), 2u);
    EXPECT_EQ(gLog[0].path, "host0:game.log");
    EXPECT_EQ(gLog[0].text, "first 1\n");
    EXPECT_EQ(gLog[1].text, "100%d done\n");
    EXPECT_EQ(terminal.text(), "first 1\n100%d done\n");
    logClose();
    Printf("after\n");
    EXPECT_EQ(gLog.size(), 2u);
    logOpen(nullptr);
    EXPECT_STREQ(logGetPath(), "");
}

TEST(Printf, LongTextIsCut) {
    TerminalCapture terminal;
    LogCapture log;
    logOpen("long.log");
    // Of 700 characters 511 remain, and the terminal and the log get the same cut text.
    Printf("%s", std::string(700, 'q').c_str());
    EXPECT_EQ(terminal.text(), std::string(511, 'q'));
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0].text, std::string(511, 'q'));
}

TEST(Printf, TypedVariants) {
    struct Case {
        // The casts choose the overload. The uint32 case prints as signed: 4000000000 - 4294967296
        // = -294967296.
        std::function<void()> print;
        const char* text;
    } cases[] = {
        {[] { Printf(1.5f); }, "(real) 1.500000"},
        {[] { Printf(4000000000u); }, "(uint32) -294967296"},
        {[] { Printf(-5); }, "(int32) -5"},
        {[] { Printf(static_cast<unsigned short>(65535)); }, "(uint16) 65535"},
        {[] { Printf(static_cast<short>(-2)); }, "(int16) -2"},
        {[] { Printf(static_cast<unsigned char>(200)); }, "(uint8) 200"},
        {[] { Printf(static_cast<signed char>(-100)); }, "(int8) -100"},
        {[] { Printf(reinterpret_cast<void*>(0x1234)); }, "(void *) 0x00001234"},
    };
    for (const Case& c : cases) {
        TerminalCapture terminal;
        c.print();
        EXPECT_EQ(terminal.text(), c.text);
    }
}

TEST(Tab, TakesSpacesFromTheTable) {
    EXPECT_STREQ(TAB(0), "");
    EXPECT_EQ(std::string(TAB(5)), std::string(5, ' '));
    EXPECT_EQ(std::string(TAB(63)), std::string(63, ' '));
    EXPECT_EQ(std::string(TAB(500)), std::string(63, ' '));  // clamped
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
