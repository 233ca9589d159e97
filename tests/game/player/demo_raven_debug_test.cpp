// The raven's readout in the demo level: with the developer switch "debug
// raven" on, the raven's update prints its state each frame; as each level
// starts it (off), nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/sys_fixture.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

bool gRavenSwitchOn = false;

void ravenFrame() {
    if (exittest::exitPending()) return;
    // The developer page's switch, as the page leaves it.
    if (gRavenSwitchOn) game.debug.debugRaven = 1;
    if (demotest::levelField() >= 60) demotest::endLevel();
}

TEST(DemoRavenDebug, TheReadoutFollowsTheSwitch) {
    std::string said[2];
    for (int on = 0; on < 2; on++) {
        gRavenSwitchOn = on != 0;
        systest::TerminalCapture terminal;
        demotest::drawNoPictures();
        ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
        said[on] = terminal.text();
    }
    gRavenSwitchOn = false;
    EXPECT_EQ(said[0].find("state: "), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("state: "), std::string::npos) << "no raven readout";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
