// The system configuration and the demo launcher's arguments and end call.
#include <gtest/gtest.h>

#include "host/iop.h"
#include "iop_run.h"
#include "plt/demo.h"
#include "plt/scf.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Expects untouched defaults, so any test that changes these settings has to put them back, as
// this one does.
TEST(ScfTest, DefaultsAndTestSettings) {
    EXPECT_EQ(pltScfGetLanguage(), PLT_SCF_ENGLISH);
    EXPECT_EQ(pltScfGetAspect(), PLT_SCF_ASPECT_43);
    // A copy, while host::scf() gives access to the shared settings themselves; the last line
    // writes the copy back.
    host::ScfSettings saved = host::scf();
    host::scf().language = PLT_SCF_ITALIAN;
    EXPECT_EQ(pltScfGetLanguage(), 5);
    host::scf() = saved;
}

// The program name counts as an argument, so six means the name and five numbers. The 9s are
// filler that shows whether an output was written. Each of the last two values is a timeout, and 0
// turns into 65535, the largest u16, separately for each.
TEST(DemoTest, LauncherArguments) {
    struct Case {
        std::vector<const char*> argv;
        u16 want[5];
    } cases[] = {
        // Fewer than six arguments change nothing.
        {{"vorundel"}, {9, 9, 9, 9, 9}},
        {{"vorundel", "1", "2", "3", "4"}, {9, 9, 9, 9, 9}},
        {{"vorundel", "4", "1", "2", "30", "600"}, {4, 1, 2, 30, 600}},
        {{"vorundel", "2", "0", "0", "45", "120", "extra"}, {2, 0, 0, 45, 120}},
        // A timeout of 0 is none: the longest the game counts.
        {{"vorundel", "1", "0", "0", "0", "0"}, {1, 0, 0, 65535, 65535}},
        {{"vorundel", "0", "0", "0", "0", "30"}, {0, 0, 0, 65535, 30}},
    };
    for (const Case& c : cases) {
        u16 out[5] = {9, 9, 9, 9, 9};
        std::vector<char*> argv;
        // The cast only fits the char** parameter. No null pointer ends the list, so the count
        // alone marks its length.
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(olvaDemoStart(static_cast<int>(argv.size()), argv.data(), &out[0], &out[1], &out[2], &out[3], &out[4]), 1);
        for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], c.want[i]) << c.argv.size() << " " << i;
    }
}

// The end call ends the run cleanly with one line: which timeout, and when.
TEST(DemoTest, EndCallSaysWhyAndEndsTheProgramCleanly) {
    // The 45 and 120 in the expected lines are the timeouts passed to olvaDemoStart below. Reason
    // 4 matches neither timeout and gets the general line.
    struct Case {
        pltDemoEndReason reason;
        const char* line;
    } cases[] = {
        {PLT_DEMO_END_INACTIVITY, "vorundel: the inactivity timeout (45 s without pad input) ended the run after 1.0 s\n"},
        {PLT_DEMO_END_GAMEPLAY, "vorundel: the play timeout (120 s of play) ended the run after 1.0 s\n"},
        {4, "vorundel: the demo ended (reason 4) after 1.0 s; there is no demo menu to return to\n"},
    };
    for (const Case& c : cases) {
        u16 out[5] = {};
        std::vector<const char*> args = {"vorundel", "0", "0", "0", "45", "120"};
        // Has to come before olvaDemoEnd, which is given only a reason and so depends on the
        // timeouts from this call.
        olvaDemoStart(6, const_cast<char**>(args.data()), &out[0], &out[1], &out[2], &out[3], &out[4]);
        bool after = false;
        ::testing::internal::CaptureStderr();
        int rc = iop_test::runOnConsole([&] {
            // 50 fields make the 1.0 s in the message. The lambda captures nothing and takes its
            // context as a void pointer.
            host::waitUntil([](void*) { return host::fieldCount() >= 50; }, nullptr, "a second");
            olvaDemoEnd(c.reason);
            // Reached only if olvaDemoEnd returned; the check on after below shows that it ends
            // the run instead.
            after = true;
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(after);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
