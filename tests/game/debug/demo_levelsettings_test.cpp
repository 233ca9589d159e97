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
    const u64 f = demotest::levelField();
    if (f > 600) {
        demotest::endLevel();
        return;
    }
    if (demomenu::waiting() || f < 20) return;
    switch (r.step) {
    case 0:
        demomenu::openTopMenu();
        r.step++;
        break;
    case 1:
        if (reach("edit level settings")) press(kMenuKeyBottom), r.step++;
        break;
    case 2:
        if (reach("Env Colors")) press(kMenuKeyBottom), r.step++;
        break;
    case 3:
        if (reach("Edit Color")) press(kMenuKeyBottom), r.step++;
        break;
    case 4:  // R1 up to the top
        if (reach("Red")) {
            if (lineValue() == 255) r.step++;
            else press(kMenuKeyR1);
        }
        break;
    case 5:
        if (reach("Green")) press(kMenuKeyL2), r.step++;
        break;
    case 6:
        if (reach("Blue")) press(kMenuKeyL2), r.step++;
        break;
    case 7:
        if (reach("Test On Vuduve")) press(kMenuKeyBottom), r.step++;
        break;
    case 8:
        r.tested = playerMix();
        r.step++;
        break;
    case 9:
        if (reach("Cancel Vuduve Test")) press(kMenuKeyBottom), r.step++;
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
