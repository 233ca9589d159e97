// The system configuration and the demo launcher's arguments and end call.
#include <gtest/gtest.h>

#include "host/iop.h"
#include "iop_run.h"
#include "plt/demo.h"
#include "plt/scf.h"

namespace {

TEST(ScfTest, DefaultsAndTestSettings) {
    EXPECT_EQ(pltScfGetLanguage(), PLT_SCF_ENGLISH);
    EXPECT_EQ(pltScfGetAspect(), PLT_SCF_ASPECT_43);
    host::ScfSettings saved = host::scf();
    host::scf().language = PLT_SCF_ITALIAN;
    EXPECT_EQ(pltScfGetLanguage(), 5);
    host::scf() = saved;
}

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
    };
    for (const Case& c : cases) {
        u16 out[5] = {9, 9, 9, 9, 9};
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(olvaDemoStart(static_cast<int>(argv.size()), argv.data(), &out[0], &out[1], &out[2], &out[3], &out[4]), 1);
        for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], c.want[i]) << c.argv.size() << " " << i;
    }
}

TEST(DemoTest, EndCallEndsTheProgramCleanly) {
    bool after = false;
    int rc = iop_test::runOnConsole([&] {
        olvaDemoEnd();
        after = true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(after);
}

}  // namespace
