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
#include "game/flow/demo_level_fixture.h"

namespace {

using demomenu::press;
using demomenu::reach;

struct CaseRun {
    int step = 0;
    u64 shotField = 0;
    std::vector<std::string> mainLines, nextLines;
    Header *main = nullptr, *next = nullptr, *back = nullptr, *attacks = nullptr;
};
CaseRun gRun;

std::vector<std::string> lines() {
    std::vector<std::string> out;
    if (_Menu* p = menu_getCurrentMenu())
        for (unsigned i = 0; i < p->getItemCnt(); i++) out.push_back(p->getItem(i)->getLabel());
    return out;
}

void hook() {
    CaseRun& r = gRun;
    const u64 f = demotest::levelField();
    if (f > 400) {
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
        if (reach("edit obj")) press(kMenuKeyBottom), r.step++;
        break;
    case 2:
        r.mainLines = lines();
        r.main = fEditState.currHeader;
        r.shotField = f + 30;  // the pause's fade has passed
        r.step++;
        break;
    case 3:
        if (f < r.shotField) break;
        demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "caseeditor-main.png");
        if (reach("CD")) press(kMenuKeyDpadRight), r.step++;
        break;
    case 4:
        r.nextLines = lines();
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
