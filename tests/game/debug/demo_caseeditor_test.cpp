// The demo level with the debug menus on: cross on "edit obj" opens "Edit
// Header" for the player's main header, whose one case enters the attack list;
// d-pad right on it opens the attack list's header, d-pad left comes back.
// VORUNDEL_KNOCKB_SHOTS=DIR keeps a picture of each page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "combat/anmcmd.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "game/debug/demo_menu_driver.h"
#include "game/debug/menu_fixture.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using demomenu::press;
using menutest::labels;

struct CaseRun {
    int step = 0;
    u64 shotField = 0;
    std::vector<std::string> mainLines, nextLines;
    Header *main = nullptr, *next = nullptr, *back = nullptr, *attacks = nullptr;
};
CaseRun gRun;

void hook() {
    CaseRun& r = gRun;
    const u64 f = demomenu::frame(400, r.step);
    if (!f) return;
    switch (r.step) {
    case 1:
        demomenu::pressOn("edit obj", kMenuKeyBottom, r.step);
        break;
    case 2:
        r.mainLines = labels();
        r.main = fEditState.currHeader;
        r.shotField = f + 30;  // the pause's fade has passed
        r.step++;
        break;
    case 3:
        if (f < r.shotField) break;
        demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "caseeditor-main.png");
        demomenu::pressOn("CD", kMenuKeyDpadRight, r.step);
        break;
    case 4:
        r.nextLines = labels();
        r.next = fEditState.currHeader;
        demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "caseeditor-attacks.png");
        press(kMenuKeyDpadLeft);  // the cursor rests on "Header:"
        r.step++;
        break;
    case 5: {
        r.back = fEditState.currHeader;
        const CharacterData* d = fEditState.charData;
        r.attacks = d ? d->getHeader(3) : nullptr;
        r.step++;
        break;
    }
    default:
        demotest::endLevel();
        break;
    }
}

TEST(DemoCaseEditor, EditHeaderFollowsThePlayersMainCaseIntoTheAttackListAndBack) {
    gRun = CaseRun{};
    ASSERT_EQ(demomenu::runRuins(hook), 0);
    ASSERT_GE(gRun.step, 6) << "step " << gRun.step;
    using Lines = std::vector<std::string>;
    EXPECT_EQ(gRun.mainLines, (Lines{"", "Header:", "CD", "end header"}));
    EXPECT_EQ(gRun.nextLines, (Lines{"", "Header:", "CD", "end header"}));
    ASSERT_NE(gRun.main, nullptr);
    EXPECT_EQ(gRun.next, gRun.attacks) << "the main case leads to the attack list";
    EXPECT_EQ(gRun.back, gRun.main);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
