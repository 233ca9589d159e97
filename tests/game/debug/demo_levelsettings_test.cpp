// The demo level with the debug menus on: on "Edit Color 0" of the level
// settings editor, red 255, green 0, blue 0 and "Test On Vuduve" set the
// player's mix colour at once, and "Cancel Vuduve Test" sets it back to the
// neutral grey; both with alpha 0.
#include <gtest/gtest.h>

#include <string>

#include "debug/menu.h"
#include "debug/menu1.h"
#include "env/envLighter.h"
#include "game/debug/demo_menu_driver.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using demomenu::press;
using demomenu::reach;

struct ColourRun {
    int step = 0;
    IColorVector tested{}, cancelled{};
};
ColourRun gRun;

s64 lineValue() { return *static_cast<MenuItem*>(fCurrEditMenuItem)->value; }

IColorVector playerMix() {
    return EnvironmentLighter::lighter.slots[demotest::player()->lighterSlot].mixColour;
}

void hook() {
    ColourRun& r = gRun;
    if (!demomenu::frame(600, r.step)) return;
    switch (r.step) {
    case 1:
        demomenu::pressOn("edit level settings", kMenuKeyBottom, r.step);
        break;
    case 2:
        demomenu::pressOn("Env Colors", kMenuKeyBottom, r.step);
        break;
    case 3:
        demomenu::pressOn("Edit Color", kMenuKeyBottom, r.step);
        break;
    case 4:  // R1 up to the top
        if (reach("Red")) {
            if (lineValue() == 255) r.step++;
            else press(kMenuKeyR1);
        }
        break;
    case 5:
        demomenu::pressOn("Green", kMenuKeyL2, r.step);
        break;
    case 6:
        demomenu::pressOn("Blue", kMenuKeyL2, r.step);
        break;
    case 7:
        demomenu::pressOn("Test On Vuduve", kMenuKeyBottom, r.step);
        break;
    case 8:
        r.tested = playerMix();
        r.step++;
        break;
    case 9:
        demomenu::pressOn("Cancel Vuduve Test", kMenuKeyBottom, r.step);
        break;
    case 10:
        r.cancelled = playerMix();
        r.step++;
        break;
    default:
        demotest::endLevel();
        break;
    }
}

TEST(DemoLevelSettings, TestOnVuduveTintsThePlayerAndItsCancelTakesItBack) {
    gRun = ColourRun{};
    ASSERT_EQ(demomenu::runRuins(hook), 0);
    ASSERT_GT(gRun.step, 10) << "stopped at step " << gRun.step;
    const IColorVector t = gRun.tested, c = gRun.cancelled;
    EXPECT_EQ((std::vector<int>{t.r, t.g, t.b, t.a}), (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{128, 128, 128, 0}));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
