// The debug menus' entry: the pre-game page (level, card buffer, movie
// relabel, start), the main page opened and closed with select in the
// debug play mode only, and its sub-page closed with the top face button.
#include "debug/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/debug/menu_fixture.h"
#include "fixtures/objlst_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "common/sys_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace menutest {

using namespace ::menutest;

const std::vector<fixtures::WadFile> kNames = {
    {"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())}};

// The name the list item at line i shows.
std::string listShows(unsigned i) {
    _Menu* page = menu_getCurrentMenu();
    _MenuBaseItem* item = page ? page->getItem(i) : nullptr;
    if (!item || item->kind != kMenuItemList) return "";
    MenuListItem* l = static_cast<MenuListItem*>(item);
    unsigned at = l->findCurrIdx();
    return l->getEntry(at == MenuListItem::kNone ? 0 : at)->getName();
}

// The pre-game page's lines.
enum : unsigned { kLevelLine = 0, kCardLine = 8, kMovieLine = 9, kStartLine = 17 };

void moveTo(unsigned line) {
    while (static_cast<unsigned>(fCurrMenuWindow->cursor) < line) tapUpdate(kMenuKeyDown);
}

TEST(PregameMenu, OpensBeforeTheLevelAndStartsIt) {
    struct Row {
        const char* what;
        int cardSteps;  // d-pad right presses on "load from mc buffer"
        s32 wantCard, wantSlot;
        std::string wantCardName;
    };
    const Row rows[] = {
        {"card 1 B", 5, 1, 1, "card 1 B"},
        {"none", 0, -1, -1, "none"},
        {"card 0 C", 3, 0, 2, "card 0 C"},
    };
    for (const Row& r : rows) {
        std::string title, level, card, labels;
        int x = 0, y = 0;
        bool openAfterTop = false, closed = false;
        u32 running = 0;
        s32 cardSlot = 9, bufferIndex = 9;
        ASSERT_EQ(withMenus(
                      [&] {
                          game.levelRunning = 0;  // as Game::init clears it before each level
                          menu_init();
                          game.levelManager.level = static_cast<eLevel>(18);  // village3
                          update();
                          title = menu_getCurrentMenu()->getTitle();
                          x = fCurrMenuWindow->x;
                          y = fCurrMenuWindow->y;
                          level = listShows(kLevelLine);
                          tapUpdate(kMenuKeyTop);
                          openAfterTop = fCurrMenuWindow != nullptr;
                          moveTo(kCardLine);
                          for (int i = 0; i < r.cardSteps; i++) tapUpdate(kMenuKeyDpadRight);
                          card = listShows(kCardLine);
                          moveTo(kMovieLine);
                          tapUpdate(kMenuKeyDpadRight);
                          labels = menu_getCurrentMenu()->getItem(kStartLine)->getLabel();
                          tapUpdate(kMenuKeyDpadLeft);
                          labels += std::string("/") + menu_getCurrentMenu()->getItem(kStartLine)->getLabel();
                          moveTo(kStartLine);
                          tapUpdate(kMenuKeyBottom);
                          closed = fCurrMenuWindow == nullptr && gPregameMenu == nullptr;
                          running = game.levelRunning;
                          cardSlot = game.cardSlot;
                          bufferIndex = game.cardBufferIndex;
                      },
                      kNames),
                  0);
        EXPECT_EQ(title, "Pregame Menu") << r.what;
        EXPECT_EQ(x, 16);
        EXPECT_EQ(y, 32);
        EXPECT_EQ(level, "village3");
        EXPECT_TRUE(openAfterTop) << "the top face button does nothing on the pre-game page";
        EXPECT_EQ(card, r.wantCardName);
        EXPECT_EQ(labels, "play movie/start game");
        EXPECT_TRUE(closed);
        EXPECT_EQ(running, 1u);
        EXPECT_EQ(cardSlot, r.wantCard) << r.what;
        EXPECT_EQ(bufferIndex, r.wantSlot) << r.what;
    }
}

TEST(MainMenu, SelectOpensItOnlyInTheDebugPlayMode) {
    struct Row {
        s32 mode;
        bool opens;
    };
    const Row rows[] = {{kPlayModeDebug, true}, {kPlayModeFinal, false}, {kPlayModeNoMovies, false}};
    const s32 savedMode = s_playMode;
    for (const Row& r : rows) {
        std::string title, subTitle, afterTop;
        bool on = false, paused = false, offAfter = true, unpausedAfter = true;
        float raised = 0.0f;
        const float before = game_tune.getData(502);
        ASSERT_EQ(withMenus(
                      [&] {
                          s_playMode = r.mode;
                          game.debug.reset();  // as Game::init sets the switches
                          menu_init();
                          game.levelRunning = 1;  // as the level flow sets it before each run
                          tapUpdate(kMenuKeySelect);
                          on = menu_on();
                          paused = (game.stateFlags & 1) != 0;
                          if (!on) return;
                          title = menu_getCurrentMenu()->getTitle();
                          moveTo(3);  // "set plyr pos"
                          tapUpdate(kMenuKeyBottom);
                          subTitle = menu_getCurrentMenu()->getTitle();
                          tapUpdate(kMenuKeyR1);  // "player x", tuning slot 502
                          raised = game_tune.getData(502) - before;
                          tapUpdate(kMenuKeyTop);
                          afterTop = menu_getCurrentMenu()->getTitle();
                          tapUpdate(kMenuKeySelect);
                          offAfter = !menu_on() && fCurrMenuWindow == nullptr;
                          unpausedAfter = (game.stateFlags & 1) == 0;
                      },
                      kNames),
                  0);
        s_playMode = savedMode;
        game_tune.setData(502, before);
        EXPECT_EQ(on, r.opens) << r.mode;
        EXPECT_EQ(paused, r.opens) << r.mode;
        if (!r.opens) continue;
        EXPECT_EQ(title, "Top Menu");
        EXPECT_EQ(subTitle, "Set Player Pos");
        EXPECT_FLOAT_EQ(raised, 10.0f) << "the line edits the tuning slot in place";
        EXPECT_EQ(afterTop, "Top Menu");
        EXPECT_TRUE(offAfter);
        EXPECT_TRUE(unpausedAfter);
    }
}

TEST(MainMenu, DrawnOnTheMenuConsoleAndScrolledWithTheCursor) {
    std::vector<std::string> first, last;
    const s32 savedMode = s_playMode;
    ASSERT_EQ(withMenus(
                  [&] {
                      systest::DrawCapture capture;
                      s_playMode = kPlayModeDebug;
                      game.debug.reset();
                      menu_init();
                      game.levelRunning = 1;
                      tapUpdate(kMenuKeySelect);
                      menu_draw();
                      first = drawnRows();
                      tapUpdate(kMenuKeyUp);  // wraps to the last line
                      menu_draw();
                      last = drawnRows();
                  },
                  kNames),
              0);
    s_playMode = savedMode;
    // The window at (16, 32): the title on row 4, item k on row 5 + k, labels
    // at column 4 and values at column 24; rows past 25 are not shown.
    EXPECT_EQ(first[4], std::string(12, ' ') + "Top Menu");
    // "edit obj" shows the edited object's name where sub-pages show ">>": none here.
    EXPECT_EQ(first[6], "    edit obj");
    EXPECT_EQ(first[8], "    set plyr pos        >>");
    EXPECT_EQ(first[9], "    save plyr pos");
    EXPECT_EQ(first[25], "    reset npc's");
    // The cursor on "Load Data (Sure?)" (item 26) moves the window up to y -16:
    // the title and the first two items are above the console.
    EXPECT_EQ(last[2], "    set plyr pos        >>");
    EXPECT_EQ(last[21], "    exit level");
    EXPECT_EQ(last[25], "    Load Data (Sure?)   >>");
}

}  // namespace menutest

}  // namespace VORUNDEL_TEST_FILE
