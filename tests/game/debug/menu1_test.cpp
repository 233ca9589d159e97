// The debug menu framework on fixture pages driven from controller 0:
// held-key editing of numbers and floats, strings, lists, the cursor's
// search over headers, window refresh, scrolling, the pools' limits and the
// object-name list.
#include "debug/menu1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "game/debug/menu_fixture.h"
#include "fixtures/objlst_writer.h"
#include "debug/menu.h"
#include "flow/game.h"

namespace VORUNDEL_TEST_FILE {

namespace menutest {

using namespace ::menutest;

// What the fixture page shows, set by each test before it opens the page.
std::function<void(_Menu*)> gBuild;
int gBuilds = 0;

// Serves both as the root record's handler and as a direct call from openFixture. The page is
// filled between begin and end by whatever gBuild holds; the check matters because calling an
// empty std::function throws.
bool fixturePage(_Menu* page) {
    gBuilds++;
    page->begin("fixture", nullptr);
    if (gBuild) gBuild(page);
    page->end();
    return true;
}

// A root page record built by the fixture handler, its window current.
_Menu* openFixture(const std::function<void(_Menu*)>& build) {
    // The builder goes into a global because a page handler receives nothing but the page. This
    // copies the callable but not what it captures by reference, so a test's locals must outlive
    // every build and frame that uses them.
    gBuild = build;
    gBuilds = 0;
    _Menu* root = fMenuBuffer.mallocMenuItem();
    root->init("root", fixturePage, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    // Building the page right here means that pointers a builder stores, such as a list or an
    // item, can be used as soon as openFixture returns.
    fixturePage(root);
    return root;
}

// Each row binds a fresh value to a number item in its own menu run, plays its button frames and
// compares the value left at the end. The two shoulder rows that clamp work out as 7 + 50 = 57,
// cut to 10, and 60 - 50 = 10, which is inside 5 to 100.
TEST(MenuFramework, NumberKeysTapHoldAndShoulders) {
    struct Row {
        const char* what;
        s64 start, min, max;
        // One element is one frame. A 0 is a frame with nothing held, which ends a press, so
        // {right, 0} is a tap while a run of equal entries is a hold.
        std::vector<u16> frames;  // the buttons down in each frame
        s64 want;
    };
    auto hold = [](u16 b, int n) { return std::vector<u16>(static_cast<size_t>(n), b); };
    // Takes its first argument by value, so the frames are appended to a copy. In the short-hold
    // row, five held frames add 1, the released frame ends the hold, and the next tap adds 1 more,
    // giving 2.
    auto then = [](std::vector<u16> a, const std::vector<u16>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const u16 right = kMenuKeyDpadRight, left = kMenuKeyDpadLeft;
    const Row rows[] = {
        {"a tap adds 1", 0, -1000, 1000, {right, 0}, 1},
        {"a tap of left takes 1", 5, -1000, 1000, {left, 0}, 4},
        {"a 45-frame hold adds only the first 1", 0, -1000, 1000, hold(right, 45), 1},
        {"the left lower shoulder sets 0 outside the range", 7, 5, 10, {kMenuKeyL2}, 0},
        {"the right upper shoulder adds 50, clamped", 7, 5, 10, {kMenuKeyR1}, 10},
        {"the left upper shoulder takes 50, clamped", 60, 5, 100, {kMenuKeyL1}, 10},
        {"not past the minimum", 5, 5, 10, {left, 0}, 5},
        {"a tap after a short hold adds 1 again", 0, -1000, 1000, then(then(hold(right, 5), {0}), {right, 0}), 2},
        // A value loaded outside its range comes back into it at the first step, whichever way.
        {"above the range, a tap of left", 300, 0, 255, {left, 0}, 255},
        {"below the range, a tap of right", -10, 0, 255, {right, 0}, 0},
        {"above the range, the left upper shoulder", 400, 0, 255, {kMenuKeyL1}, 255},
        {"below the range, the right upper shoulder", -100, 0, 255, {kMenuKeyR1}, 0},
    };
    for (const Row& r : rows) {
        s64 value = r.start;
        // withMenus gives 0 for a run that finished and something else when the game stopped.
        // ASSERT leaves the test in that case, so a value from a broken run is not compared.
        ASSERT_EQ(withMenus([&] {
                      openFixture([&](_Menu* p) { p->addNumberItem("n", &value, r.min, r.max); });
                      frame();
                      for (u16 b : r.frames) frame(b);
                  }),
                  0);
        EXPECT_EQ(value, r.want) << r.what;
    }
}

// Records how much the value changes in each of 400 held frames. The range is far wider than the
// sum of these steps, so clamping cannot hide the growth.
TEST(MenuFramework, HeldStepAccelerates) {
    s64 value = 0;
    std::vector<s64> perFrame;
    ASSERT_EQ(withMenus([&] {
                  openFixture([&](_Menu* p) { p->addNumberItem("n", &value, -100000, 100000); });
                  // This frame comes before recording starts, so perFrame[0] is the first frame
                  // with the button down.
                  frame();
                  for (int i = 0; i < 400; i++) {
                      const s64 before = value;
                      frame(kMenuKeyDpadRight);
                      perFrame.push_back(value - before);
                  }
              }),
              0);
    EXPECT_EQ(perFrame[0], 1);
    // After the first step the item waits. Frames 45 to 54 are left unchecked, so the exact frame
    // where repeating begins is not fixed by this test.
    for (int i = 1; i < 45; i++) EXPECT_EQ(perFrame[i], 0) << "frame " << i;
    for (int i = 55; i < 140; i++) EXPECT_EQ(perFrame[i], 1) << "frame " << i;
    // Steps are whole numbers, so slow growth shows late. Counting from about frame 45, the step
    // is near 1.94 at frame 139 and still moves the value by 1; at frame 399 it is near 4.54 and
    // moves it by 4.
    EXPECT_EQ(perFrame[399], 4) << "the step grows by 0.01 a frame";
}

// The float counterpart of the number test, on the range 0 to 1. The expected shoulder results all
// lie on a bound, so from 0.5 they show a step of at least 0.5 but not its exact size. A value of
// 3.0 stepped left lands on 1.0, not on 2.99.
TEST(MenuFramework, FloatItems) {
    struct Row {
        const char* what;
        float start;
        std::vector<u16> frames;
        float want;
    };
    const Row rows[] = {
        {"R1 from 0.5 gives 1.0", 0.5f, {kMenuKeyR1}, 1.0f},
        {"L1 from 0.5 gives 0.0", 0.5f, {kMenuKeyL1}, 0.0f},
        {"a tap adds 0.01", 0.5f, {kMenuKeyDpadRight, 0}, 0.51f},
        {"L2 does nothing to a float", 0.5f, {kMenuKeyL2}, 0.5f},
        {"above the range, a tap of left", 3.0f, {kMenuKeyDpadLeft, 0}, 1.0f},
        {"below the range, a tap of right", -2.0f, {kMenuKeyDpadRight, 0}, 0.0f},
        {"above the range, L1", 30.0f, {kMenuKeyL1}, 1.0f},
        {"below the range, R1", -30.0f, {kMenuKeyR1}, 0.0f},
    };
    for (const Row& r : rows) {
        float value = r.start;
        ASSERT_EQ(withMenus([&] {
                      openFixture([&](_Menu* p) { p->addFloatItem("f", &value, 0.0f, 1.0f); });
                      frame();
                      for (u16 b : r.frames) frame(b);
                  }),
                  0);
        // Compared with a tolerance because 0.01 has no exact binary form, so 0.5 plus one step
        // need not equal the literal 0.51f.
        EXPECT_NEAR(value, r.want, 1e-5f) << r.what;
    }
}

// A string item edits an array of character codes in place: the directional pad moves the cursor
// and the left and right face buttons change the code under it. Codes are held to 0 to 36 and the
// cursor to 0 to 7, with no wrapping at either end.
TEST(MenuFramework, StringCodesAndCursorStayInRange) {
    // The first two codes start out of range on purpose: -3 must become 0 and 40 must become 36.
    // The zeros fill the places the cursor passes on its way to the last one, 7.
    char codes[8] = {-3, 40, 5, 0, 0, 0, 0, 0};
    std::vector<std::pair<int, int>> seen;  // cursor, code under it
    MenuItem* item = nullptr;
    ASSERT_EQ(withMenus([&] {
                  openFixture([&](_Menu* p) { item = p->addStringItem("s", codes); });
                  const u16 presses[] = {kMenuKeyLeft, kMenuKeyDpadLeft, kMenuKeyDpadRight};
                  frame();
                  seen.push_back({item->strCursor, codes[item->strCursor]});
                  tap(presses[0]);
                  seen.push_back({item->strCursor, codes[item->strCursor]});
                  tap(presses[1]);
                  seen.push_back({item->strCursor, codes[item->strCursor]});
                  tap(presses[2]);
                  seen.push_back({item->strCursor, codes[item->strCursor]});
                  // Code 36 is already the highest, so forty more presses must leave it there and
                  // not wrap it to 0.
                  for (int i = 0; i < 40; i++) tap(kMenuKeyRight);
                  seen.push_back({item->strCursor, codes[item->strCursor]});
                  // From place 1, six taps reach place 7; the other six check that the cursor
                  // stops there.
                  for (int i = 0; i < 12; i++) tap(kMenuKeyDpadRight);
                  seen.push_back({item->strCursor, codes[item->strCursor]});
              }),
              0);
    // In order: the first frame turns -3 into 0; lowering 0 does nothing; moving left from place 0
    // does nothing; moving right reaches place 1, where 40 has become 36; raising 36 does nothing;
    // the cursor ends at place 7.
    const std::vector<std::pair<int, int>> want = {{0, 0}, {0, 0}, {0, 0}, {1, 36}, {1, 36}, {7, 0}};
    EXPECT_EQ(seen, want);
}

TEST(MenuFramework, ListsStepAndWrap) {
    struct Row {
        u16 key;
        std::vector<unsigned> want;  // index after the first frame, then after each tap
    };
    // The value 10 matches the first entry, so both rows start at index 0. Going right wraps from
    // 2 to 0, and going left wraps from 0 straight to 2.
    const Row rows[] = {{kMenuKeyDpadRight, {0, 1, 2, 0}}, {kMenuKeyDpadLeft, {0, 2, 1, 0}}};
    for (const Row& r : rows) {
        s64 value = 10;
        std::vector<unsigned> got;
        ASSERT_EQ(withMenus([&] {
                      MenuListItem* list = nullptr;
                      openFixture([&](_Menu* p) {
                          list = p->startListItem("l", &value);
                          p->listItemAdd("a", 10);
                          p->listItemAdd("b", 20);
                          p->listItemAdd("c", 30);
                          p->endListItem();
                      });
                      frame();
                      got.push_back(list->findCurrIdx());
                      for (int i = 0; i < 3; i++) {
                          tap(r.key);
                          got.push_back(list->findCurrIdx());
                      }
                  }),
                  0);
        EXPECT_EQ(got, r.want);
    }
}

TEST(MenuFramework, ListBuildKeepsAMatchingValueElseTakesTheFirst) {
    struct Row {
        int entries;
        s64 value;
        s64 wantValue;
        unsigned wantIdx;
    };
    // Entry i has the value 3 * i. So 27 is found at index 9 and 6 at index 2, while 1000 and 5
    // match no entry and the bound value is overwritten with the first entry's 0.
    const Row rows[] = {{41, 27, 27, 9}, {41, 1000, 0, 0}, {3, 6, 6, 2}, {3, 5, 0, 0}};
    for (const Row& r : rows) {
        s64 value = r.value;
        unsigned idx = 0;
        bool onHeap = false;
        ASSERT_EQ(withMenus([&] {
                      MenuListItem* list = nullptr;
                      openFixture([&](_Menu* p) {
                          list = p->startListItem("l", &value);
                          for (int i = 0; i < r.entries; i++) p->listItemAdd(("e" + std::to_string(i)).c_str(), i * 3);
                          p->endListItem();
                      });
                      // Read before any frame is run, which shows that building the list alone
                      // settles the index. The list's fields are copied out here because the
                      // record belongs to the menu run.
                      idx = list->findCurrIdx();
                      onHeap = list->heap != nullptr;
                      frame();
                  }),
                  0);
        EXPECT_EQ(value, r.wantValue) << r.entries << " " << r.value;
        EXPECT_EQ(idx, r.wantIdx) << r.entries << " " << r.value;
        // Short lists have no heap block; from 25 entries on one is expected. The rows use 3 and
        // 41 entries, one on each side of that limit.
        EXPECT_EQ(onHeap, r.entries >= 25);
    }
}

// The headers sit at 0, 2 and 4 and the numbers at 1 and 3. Down from 3 passes 4, wraps to 0,
// passes it too and stops at 1; up from 1 goes the opposite way round to 3.
TEST(MenuFramework, CursorSkipsHeadersBothWays) {
    std::vector<int> cursors;
    const _MenuBaseItem* current = nullptr;
    bool emptyCurrent = true;
    ASSERT_EQ(withMenus([&] {
                  s64 a = 0, b = 0;
                  openFixture([&](_Menu* p) {
                      p->addHeaderItem("");
                      p->addNumberItem("a", &a, 0, 9);
                      p->addHeaderItem("h");
                      p->addNumberItem("b", &b, 0, 9);
                      p->addHeaderItem("h2");
                  });
                  frame();
                  cursors.push_back(fCurrMenuWindow->cursor);
                  const u16 keys[] = {kMenuKeyDown, kMenuKeyDown, kMenuKeyUp, kMenuKeyUp};
                  for (u16 k : keys) {
                      tap(k);
                      cursors.push_back(fCurrMenuWindow->cursor);
                  }
                  // Kept just for the null check after the run; the item it points to must not be
                  // read once the menus are gone.
                  current = fCurrEditMenuItem;
                  // A page of headers only: the search stops after one turn.
                  menu_windowCloseCurrent();
                  openFixture([](_Menu* p) {
                      p->addHeaderItem("x");
                      p->addHeaderItem("y");
                  });
                  tap(kMenuKeyDown);
                  emptyCurrent = fCurrEditMenuItem == nullptr;
              }),
              0);
    EXPECT_EQ(cursors, (std::vector<int>{1, 3, 1, 3, 1}));
    EXPECT_NE(current, nullptr);
    EXPECT_TRUE(emptyCurrent);
}

// A three-level stack: the fixture page (root) has a sub-page whose handler
// counts its builds and holds a sub-page of its own.
int gMiddleBuilds = 0;
bool leafPage(_Menu* page) {
    page->begin("leaf", nullptr);
    page->addHeaderItem("");
    page->addActionItem("x", [] { return true; });
    return true;
}
// Counts its runs so that the refresh test can tell a parent page that merely stayed open from one
// that was closed and built again, as both show the same title and window count.
bool middlePage(_Menu* page) {
    gMiddleBuilds++;
    page->begin("middle", nullptr);
    page->addMenuItem("leaf", leafPage);
    return true;
}

// The refresh value set before closing the leaf decides what happens to the windows below it. With
// 0 middle just stays; with 1 it is closed and built again, so two windows remain but its builds
// reach 2; with 2 no window is left.
TEST(MenuFramework, RefreshClosesTheParentAndRebuildsIt) {
    struct Row {
        unsigned refresh;
        unsigned wantWindows;
        const char* wantTitle;
        int wantBuilds;
    };
    const Row rows[] = {{0, 2, "middle", 1}, {1, 2, "middle", 2}, {2, 0, nullptr, 1}};
    for (const Row& r : rows) {
        unsigned windows = 0;
        std::string title;
        unsigned itemsFree = 0, menusFree = 0;
        ASSERT_EQ(withMenus([&] {
                      // The counter is a global shared by all rows, so it has to start from 0 in
                      // each run.
                      gMiddleBuilds = 0;
                      _Menu* root = openFixture([](_Menu* p) { p->addMenuItem("middle", middlePage); });
                      frame();
                      tap(kMenuKeyBottom);  // opens middle
                      tap(kMenuKeyBottom);  // opens leaf
                      EXPECT_EQ(fActiveMenuWindows.count, 3u);
                      // Must come before the close, since closing the leaf is what acts on it.
                      menu_windowSetRefresh(r.refresh);
                      menu_windowCloseCurrent();
                      windows = fActiveMenuWindows.count;
                      // With refresh 2 there is no current menu, so the title stays empty, which
                      // is what a null wantTitle is compared as below.
                      if (menu_getCurrentMenu()) title = menu_getCurrentMenu()->getTitle();
                      while (fCurrMenuWindow) menu_windowCloseCurrent();
                      // The root record was taken from the pool by openFixture, so it is given
                      // back by hand once its windows are closed; otherwise the free counts below
                      // would fall short.
                      fMenuBuffer.freeMenuItem(root);
                      itemsFree = fMenuBuffer.items.freeList.count;
                      menusFree = fMenuBuffer.menuItems.freeList.count;
                  }),
                  0);
        EXPECT_EQ(windows, r.wantWindows) << r.refresh;
        EXPECT_EQ(title, r.wantTitle ? r.wantTitle : "") << r.refresh;
        EXPECT_EQ(gMiddleBuilds, r.wantBuilds) << r.refresh;
        EXPECT_EQ(itemsFree, unsigned(MenuBuffer::kItems)) << "every item back in its pool";
        EXPECT_EQ(menusFree, unsigned(MenuBuffer::kMenuItems));
    }
}

TEST(MenuFramework, CursorLineStaysBetween40And200) {
    struct Row {
        int y, cursor;
        int wantY;
    };
    // The cursor's line is y + 8 * cursor + 8. For y 32 and cursor 25 that is 240, so y drops by
    // 40 to -8. For y -50 and cursor 3 it is -18, so y rises by 58 to 8. At 100 and 10 it is 188,
    // and y is kept.
    const Row rows[] = {{32, 0, 32}, {32, 25, -8}, {0, 0, 32}, {100, 10, 100}, {-50, 3, 8}};
    for (const Row& r : rows) {
        int y = 0;
        ASSERT_EQ(withMenus([&] {
                      // The window is opened without a page, so the cursor can be set by hand to
                      // any line. The x of -5 must come back as 0.
                      MenuWindow* w = menu_windowOpen(nullptr, -5, r.y);
                      w->cursor = r.cursor;
                      w->getTopLeft();
                      y = w->y;
                      EXPECT_EQ(w->x, 0);
                  }),
                  0);
        EXPECT_EQ(y, r.wantY) << r.y << " " << r.cursor;
        const int line = y + 8 * r.cursor + 8;
        EXPECT_TRUE(line >= 40 && line <= 200) << line;
    }
}

TEST(MenuFramework, PoolsAndBoundsAreChecked) {
    unsigned before = 0, after = 0, listCount = 0;
    bool nullAdd = false, nullEntry = false;
    std::string label, entry, title;
    ASSERT_EQ(withMenus([&] {
                  s64 v = 0;
                  _Menu* root = openFixture([&](_Menu* p) {
                      // Uses up the whole item pool, so the next add must return null and leave
                      // the page's count as it was.
                      for (int i = 0; i < MenuBuffer::kItems; i++) p->addHeaderItem("h");
                      before = p->getItemCnt();
                      nullAdd = p->addNumberItem("one too many", &v, 0, 1) == nullptr;
                      after = p->getItemCnt();
                  });
                  // Closing the full page gives its items back; without this the second page would
                  // have none to take.
                  menu_windowCloseCurrent();
                  openFixture([&](_Menu* p) {
                      p->addNumberItem("a label of thirty characters!!", &v, 0, 1);
                      MenuListItem* l = p->startListItem("l", &v);
                      // A list holds at most 255 entries, so the last 45 of these 300 adds are
                      // dropped. Asking for the entry at the count itself gives null, and names,
                      // like item labels, are cut to 23 characters.
                      for (int i = 0; i < 300; i++) p->listItemAdd("an entry name longer than 24", i);
                      p->endListItem();
                      listCount = l->getCnt();
                      nullEntry = l->getEntry(listCount) == nullptr;
                      entry = l->getEntry(0)->getName();
                  });
                  label = menu_getCurrentMenu()->getItem(0)->getLabel();
                  (void)root;
              }),
              0);
    EXPECT_EQ(before, unsigned(MenuBuffer::kItems));
    EXPECT_TRUE(nullAdd);
    EXPECT_EQ(after, before);
    EXPECT_EQ(label, std::string("a label of thirty characters!!").substr(0, 23));
    EXPECT_EQ(listCount, 255u);
    EXPECT_TRUE(nullEntry);
    EXPECT_EQ(entry, std::string("an entry name longer than 24").substr(0, 23));
}

// Loads name lists from memory first, then through menu_init. In the first row neither the empty
// line nor the unfinished "bc" becomes an entry, so "a" is the sole name.
TEST(MenuFramework, ObjectNameList) {
    struct Row {
        const char* what;
        std::string bytes;
        std::vector<std::string> want;
    };
    std::string many;
    for (int i = 0; i < 105; i++) many += "n" + std::to_string(i) + "\n";
    std::vector<std::string> first100;
    for (int i = 0; i < 100; i++) first100.push_back("n" + std::to_string(i));
    const Row rows[] = {
        {"one character, an empty line, a last line without an end", "a\n\nbc", {"a"}},
        {"CR LF ends each line once", "ruins1\r\nvuduve\r\n", {"ruins1", "vuduve"}},
        {"an empty file", "", {}},
        {"a long line keeps 31 characters", std::string(40, 'x') + "\n", {std::string(31, 'x')}},
        {"lines past the hundredth are dropped", many, first100},
    };
    for (const Row& r : rows) {
        FileBuffer b;
        b.init();
        b.loadFromBytes(reinterpret_cast<const u8*>(r.bytes.data()), static_cast<unsigned>(r.bytes.size()));
        std::vector<std::string> got;
        // The loop must stay below getCnt, because getEntry gives null past the end and a
        // std::string cannot be made from null.
        for (unsigned i = 0; i < b.getCnt(); i++) got.push_back(b.getEntry(i));
        EXPECT_EQ(got, r.want) << r.what;
        EXPECT_EQ(b.getEntry(b.getCnt()), nullptr);
    }
    // Every level start reads the writer's list from the disc; a missing file stops the game.
    std::vector<std::string> got;
    ASSERT_EQ(withMenus(
                  [&] {
                      menu_init();
                      FileBuffer& b = fEditState.objNames;
                      for (unsigned i = 0; i < b.getCnt(); i++) got.push_back(b.getEntry(i));
                  },
                  {{"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())}}),
              0);
    EXPECT_EQ(got, fixtures::demoObjectNames());
    // Made before the failing run so that the stop message is caught. No disc file is passed to
    // that run, so menu_init cannot find the list.
    systest::TerminalCapture term;
    EXPECT_NE(withMenus([&] { menu_init(); }), 0);
    EXPECT_NE(term.text().find("couldnt open file game\\objlst.dat"), std::string::npos) << term.text();
}

TEST(MenuFramework, PrintMenuStringTakesFewerThan16Codes) {
    // Code 0 prints a blank, 1 to 10 the digits and 11 to 36 the letters, so these five read "01a
    // z".
    const char codes[16] = {1, 2, 11, 0, 36};
    std::string line;
    ASSERT_EQ(withMenus([&] {
                  menu_printMenuString(80, 16, codes, 5);
                  char out[80];
                  pltDevConsLine(fMenuConsole.handle, 2, out, sizeof out);
                  line = out;
              }),
              0);
    EXPECT_EQ(line.substr(10, 5), "01a z");
    systest::TerminalCapture term;
    // The array does hold 16 codes, so it is the count alone that is refused: 15 is the largest
    // allowed, and 16 stops the run with the message checked below.
    EXPECT_NE(withMenus([&] { menu_printMenuString(80, 16, codes, 16); }), 0);
    EXPECT_NE(term.text().find("menu_printMenuString-n must be < 16"), std::string::npos) << term.text();
}

}  // namespace menutest

}  // namespace VORUNDEL_TEST_FILE
