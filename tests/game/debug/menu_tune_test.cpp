// The tuning pages: the map over the demo disc's tuning file, the page tree
// walked from "tune game" with every page's title and lines, the scrolled
// long page, the arrow page's packed words, the environment light page, the
// force-feedback pages and "Save Tune".
#include "debug/menu_tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "env/envLighter.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/objlst_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/debug/menu_fixture.h"
#include "host/iop.h"
#include "host/options.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::drawnRows;
using menutest::frame;
using menutest::labels;
using menutest::tap;
using menutest::title;

// A linear search by slot number, giving null for a slot the table does not name. The result
// points at the table's own entry, so callers that are not sure of the slot check it first, as the
// range test does.
const fixtures::GameTuneEntry* discEntry(unsigned slot) {
    for (const fixtures::GameTuneEntry& e : fixtures::gameTuneTable())
        if (e.index == slot) return &e;
    return nullptr;
}

// Some slots hold a packed colour or an integer in the storage of a float. Copying the bytes reads
// such a word unchanged, where a numeric conversion would not: an integer 32 has quite different
// bits from 32.0f.
u32 bitsOf(const GameTune& t, unsigned slot) {
    u32 b;
    std::memcpy(&b, &t.data[slot], sizeof b);
    return b;
}

// The demo disc's tuning table read as the game reads it.
const GameTune& discTune() {
    // The object is made once but filled again on every call, so callers share one table and each
    // call brings it back to the disc's values.
    static GameTune t;
    const std::vector<u8> bytes = fixtures::gameTuneBytes(fixtures::gameTuneTable());
    t.loadFromBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return t;
}

struct Event {
    const char* name;
    // The first of three slots in a row: high duration, low duration and low frequency. "Normal
    // Hit" at 630 thus also owns 631 and 632.
    unsigned firstSlot;
};
// The events in their table order.
const Event kEvents[] = {
    {"Low Rumble", 600},   {"Medium Rumble", 609}, {"Light Impact", 606},     {"Medium Impact", 603},
    {"Quick Impact", 612}, {"Snap Impact", 615},   {"Normal Hit", 630},       {"Medium Hit", 621},
    {"Heavy Hit", 618},    {"Normal Block", 627},  {"Axe Block", 624},        {"Open Space", 633},
    {"Normal Knockback", 636}, {"Heavy Knockback", 639}};

TEST(TuneMap, TheDemoDiscHoldsEveryShownSlotInsideItsPagesRange) {
    const GameTune& t = discTune();
    const TuneMap map = menu_tuneMap();
    unsigned floats = 0;
    for (unsigned i = 0; i < map.count; i++) {
        const TuneRow& r = map.rows[i];
        // Other kinds of row have no slot and range to compare, so they are passed over and do not
        // enter the count.
        if (r.kind != kTuneRowFloat) continue;
        floats++;
        const float v = t.getData(r.slot);
        // Both comparisons are false for a NaN, so a slot holding one fails here just like a value
        // outside the range.
        EXPECT_TRUE(v >= r.min && v <= r.max) << r.text << " slot " << r.slot << " holds " << v;
        const fixtures::GameTuneEntry* e = discEntry(r.slot);
        ASSERT_NE(e, nullptr) << "the disc names no slot " << r.slot;
        EXPECT_STREQ(e->label, r.text) << r.slot;
    }
    // The exact number guards the loop itself: if float rows dropped out of the map, the checks
    // above would simply run less often and still pass. It has to be changed together with the
    // map.
    EXPECT_EQ(floats, 343u);
    // The flares: packed colours and integer lengths of at most 64 segments.
    for (unsigned slot : {450u, 469u}) EXPECT_EQ(discEntry(slot)->kind, fixtures::kGameTuneColour) << slot;
    for (unsigned slot : {452u, 471u}) {
        EXPECT_EQ(discEntry(slot)->kind, fixtures::kGameTuneInteger) << slot;
        // The length is compared as raw bits because the slot stores an integer; read as a float,
        // a small integer would be a tiny fraction and pass whatever its value.
        EXPECT_LE(bitsOf(t, slot), 64u) << slot;
    }
    EXPECT_EQ(bitsOf(t, 450) & 0xFF, 255u) << "red in the lowest byte";
    // Every feedback event runs a motor for a moment; a large motor has a strength.
    for (const Event& e : kEvents) {
        const float high = t.getData(e.firstSlot), low = t.getData(e.firstSlot + 1);
        const float strength = t.getData(e.firstSlot + 2);
        EXPECT_TRUE(high >= 0.0f && high <= 5.0f && low >= 0.0f && low <= 5.0f) << e.name;
        EXPECT_TRUE(strength >= 0.0f && strength <= 255.0f) << e.name;
        EXPECT_GT(high + low, 0.0f) << e.name;
        EXPECT_LT(high + low, 1.5f) << e.name;
        // A low duration above zero needs a strength above zero, while an event without a low
        // duration may leave the strength at zero.
        EXPECT_TRUE(low == 0.0f || strength > 0.0f) << e.name;
        EXPECT_STREQ(discEntry(e.firstSlot)->label, "High Duration") << e.name;
        EXPECT_STREQ(discEntry(e.firstSlot + 1)->label, "Low Duration") << e.name;
        EXPECT_STREQ(discEntry(e.firstSlot + 2)->label, "Low Frequency") << e.name;
    }
}

// ---- pages driven from controller 0 -------------------------------------------------------

const std::vector<fixtures::WadFile> kDisc = {
    {"game\\objlst.dat", fixtures::objlstBytes(fixtures::demoObjectNames())},
    {"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}};

// A host folder of its own, the play mode, the tuning table and the
// force-feedback option given back at the end.
struct TunePagesTest : ::testing::Test {
    std::string hostDir;
    host::Options saved;
    s32 savedMode = s_playMode;
    u8 savedFeedback = Game::fPlayer1ForceFeedbackOn;
    GameTune savedTune;
    void SetUp() override {
        saved = host::options();
        // The folder is emptied before it becomes the host folder, so a tuning file found there
        // after "Save Tune" was written by the running test and not left by an earlier run.
        hostDir = filetest::scratch("tune-host0") + "/host";
        std::filesystem::remove_all(hostDir);
        host::options().hostDir = hostDir;
        // The whole table is copied because the pages edit its slots in place, and the tests also
        // write to slots directly.
        savedTune = game_tune;
        savedMode = s_playMode;
        savedFeedback = Game::fPlayer1ForceFeedbackOn;
    }
    // The test framework runs this even when a fatal assertion ended the test body early, so the
    // globals are given back after a failure too.
    void TearDown() override {
        host::options() = saved;
        s_playMode = savedMode;
        Game::fPlayer1ForceFeedbackOn = savedFeedback;
        game_tune = savedTune;
    }
    // The page of `handler` opened as a window of its own over the disc's
    // tuning table; fn drives it. The run's exit code.
    int withPage(MenuPageFn handler, const std::function<void()>& fn) {
        return menutest::withMenus(
            [&] {
                // Loading comes before the handler runs, so the page is built over the disc's
                // values rather than over whatever the previous test left in the table.
                game_tune.load();
                _Menu* page = fMenuBuffer.mallocMenuItem();
                // The name given here is a placeholder: the handler called next sets the page's
                // own title and lines, which is what title() reports afterwards. The same handler
                // is registered with the page and called once directly to open it.
                page->init("page", handler, nullptr, nullptr, nullptr, 0, 0, 0, 0);
                handler(page);
                fn();
            },
            kDisc);
    }
};

// Moves the cursor down to the line with the label (the framework's keys).
void cursorTo(const std::string& label, void (*press)(u16) = tap) {
    // The bound of 60 presses exceeds the longest page driven here, 42 lines, so with the cursor
    // wrapping at the end every line is reached from any start. The label has to equal the text
    // the item holds, including any cut the framework made.
    for (int i = 0; i < 60; i++) {
        _Menu* p = menu_getCurrentMenu();
        _MenuBaseItem* at = p && fCurrMenuWindow ? p->getItem(static_cast<unsigned>(fCurrMenuWindow->cursor)) : nullptr;
        if (at && label == at->getLabel()) return;
        press(kMenuKeyDown);
    }
    // This failure does not stop the test, so the caller goes on with the cursor on some other
    // line; when several checks fail, look at this message first.
    ADD_FAILURE() << "no line " << label;
}

// The current page holds the map's lines of its row: kinds, labels, the
// slots its floats edit in place and their ranges, the pages and actions.
void expectLinesOf(const TuneRow* row, const char* where) {
    _Menu* p = menu_getCurrentMenu();
    ASSERT_NE(p, nullptr) << where;
    // A page's lines follow its own row directly in the map, so line i of the page is row[1 + i].
    const unsigned n = menu_tuneLineCount(row);
    // The count is a fatal check because the loop below indexes the page's items by the map's
    // count.
    ASSERT_EQ(p->getItemCnt(), n) << row->text;
    for (unsigned i = 0; i < n; i++) {
        const TuneRow& r = row[1 + i];
        _MenuBaseItem* item = p->getItem(i);
        EXPECT_STREQ(item->getLabel(), std::string(r.text).substr(0, kMenuLabelSize - 1).c_str()) << row->text;
        switch (r.kind) {
        case kTuneRowFloat: {
            ASSERT_EQ(item->kind, kMenuItemFloat) << r.text;
            MenuItem* m = static_cast<MenuItem*>(item);
            // The addresses are compared, not the values: the item must point into the live table,
            // so that stepping the line changes the game's tuning at once without a separate
            // store.
            EXPECT_EQ(m->fvalue, &game_tune.data[r.slot]) << r.text;
            EXPECT_EQ(m->fmin, r.min) << r.text;
            EXPECT_EQ(m->fmax, r.max) << r.text;
            break;
        }
        case kTuneRowSub:
            ASSERT_EQ(item->kind, kMenuItemMenu) << r.text;
            EXPECT_EQ(static_cast<_Menu*>(item)->handler, r.handler) << r.text;
            break;
        case kTuneRowAction:
            ASSERT_EQ(item->kind, kMenuItemAction) << r.text;
            EXPECT_EQ(static_cast<MenuItem*>(item)->action, r.action) << r.text;
            break;
        default:
            ADD_FAILURE() << r.text;
        }
    }
}

// Opens every sub-page of the current page in turn (confirm, then the top
// face button), checking each page against the map.
void walk(MenuPageFn handler, std::set<MenuPageFn>& seen) {
    const TuneRow* row = menu_tuneFindPage(handler);
    ASSERT_NE(row, nullptr);
    // The page is recorded before the early return for pages built by hand, so those count as
    // reached although their lines are not compared with the map.
    seen.insert(handler);
    // A title of 24 characters or more is cut to 23 by the framework.
    EXPECT_EQ(title(), std::string(row->text).substr(0, kMenuLabelSize - 1));
    if (row->byHand) return;
    expectLinesOf(row, row->text);
    const unsigned n = menu_tuneLineCount(row);
    for (unsigned i = 0; i < n; i++) {
        const TuneRow& r = row[1 + i];
        // A sub-page row may have no handler, as "humming bird" does; confirming it opens nothing,
        // so there is no page to descend into.
        if (r.kind != kTuneRowSub || !r.handler) continue;
        cursorTo(r.text, menutest::tapUpdate);
        menutest::tapUpdate(kMenuKeyBottom);
        // The recursion goes as deep as the page tree and does not consult seen, so it ends
        // because no page leads back to one above it. A map with a loop would never finish.
        walk(r.handler, seen);
        menutest::tapUpdate(kMenuKeyTop);
        // The title is checked after closing the sub-page because the next round searches for its
        // line on this page; a window left open would make every later search fail.
        EXPECT_EQ(title(), std::string(row->text).substr(0, kMenuLabelSize - 1)) << "back from " << r.text;
    }
}

TEST_F(TunePagesTest, TuneGameOpensTheTreeAndEveryPageShowsItsTitleAndLines) {
    std::set<MenuPageFn> seen;
    std::vector<std::string> root, follow, lockMove, pickup, env, levelObj;
    ASSERT_EQ(menutest::withMenus(
                  [&] {
                      // The select button opens the main page in the debug play mode and not in
                      // the other modes, so the mode has to be set before the key is tapped.
                      s_playMode = kPlayModeDebug;
                      game.debug.reset();
                      menu_init();
                      game.levelRunning = 1;
                      menutest::tapUpdate(kMenuKeySelect);
                      cursorTo("tune game", menutest::tapUpdate);
                      menutest::tapUpdate(kMenuKeyBottom);
                      // The root lines are read from the open page before the walk starts moving
                      // through the windows.
                      root = labels();
                      walk(menu_tuneMainMenu, seen);
                      // This collects the labels from the map, not from the screen. For pages not
                      // built by hand, the walk has already matched the shown lines against the
                      // same rows.
                      auto linesOf = [](MenuPageFn h) {
                          std::vector<std::string> out;
                          const TuneRow* r = menu_tuneFindPage(h);
                          for (unsigned i = 0; i < menu_tuneLineCount(r); i++) out.push_back(r[1 + i].text);
                          return out;
                      };
                      follow = linesOf(menu_tuneFollowCameraMenu);
                      lockMove = linesOf(menu_tuneVuduveLockMoveMenu);
                      pickup = linesOf(menu_tunePickupMenu);
                      env = linesOf(menu_tuneEnvMenu);
                      levelObj = linesOf(menu_tuneLevelObjMenu);
                  },
                  kDisc),
              0);
    // Every page of the map is reached from "tune game".
    const TuneMap map = menu_tuneMap();
    // Rows that are not pages pass by the first condition; a page row passes if its handler was
    // met on the walk, so a page that no line opens is reported by its name.
    for (unsigned i = 0; i < map.count; i++)
        EXPECT_TRUE(map.rows[i].kind != kTuneRowPage || seen.count(map.rows[i].handler)) << map.rows[i].text;
    using V = std::vector<std::string>;
    // The parentheses around the braced list keep its commas inside a single macro argument.
    EXPECT_EQ(root, (V{"Camera", "Obj Man", "Environ", "Enemy", "Boss", "Vuduve", "Raven", "Ambient", "Level Obj",
                       "Msc", "Music", "Char", "Force Feedback", "Sound", "Load", "Save"}));
    EXPECT_EQ(follow, (V{"tgt height", "cam height", "cam z dist", "follow speed", "up ladder y", "stealth dist scale",
                         "stealth dist speed", "raven dist", "raven height", "Save Tune"}));
    EXPECT_EQ(lockMove, (V{"Save Tune"}));
    EXPECT_EQ(pickup, (V{"rot speed: "}));
    EXPECT_EQ(env, (V{"Env light scale", "Env light max", "Save Tune"}));
    EXPECT_EQ(levelObj, (V{"Arrow", "door", "switch", "bridge", "ferry", "bird ladder", "pickup", "Save Tune"}));
}

TEST_F(TunePagesTest, LoadReadsTheFileOverTheTable) {
    float edited = 0.0f, loaded = 0.0f;
    ASSERT_EQ(withPage(menu_tuneMainMenu,
                       [&] {
                           // A value is forced into slot 0 first, so that finding the disc's value
                           // there afterwards proves the file was read again and not that the slot
                           // was never changed.
                           game_tune.data[0] = 99.0f;
                           edited = game_tune.data[0];
                           cursorTo("Load");
                           tap(kMenuKeyBottom);
                           loaded = game_tune.data[0];
                       }),
              0);
    EXPECT_EQ(edited, 99.0f);
    EXPECT_EQ(loaded, discTune().data[0]);
}

TEST_F(TunePagesTest, SeeHearScrollsItsFortyTwoLines) {
    std::vector<std::string> first, last;
    unsigned count = 0;
    ASSERT_EQ(withPage(menu_tuneEnemySeeHearMenu,
                       [&] {
                           systest::DrawCapture capture;
                           count = menu_getCurrentMenu()->getItemCnt();
                           frame();
                           menu_draw();
                           first = drawnRows();
                           // The first drawing has the title on row 4 and room for 21 lines on
                           // rows 5 to 25, so half of the 42 lines are below the edge. Going to
                           // the last line has to scroll the window until that line sits on row
                           // 25.
                           tap(kMenuKeyUp);  // wraps to the last line
                           menu_draw();
                           last = drawnRows();
                       }),
              0);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(first[4], std::string(12, ' ') + "Tune See//Hear Menu");
    // The row is cut after the label, four columns of indent plus sixteen characters, so the
    // tuning value drawn further right does not matter here.
    EXPECT_EQ(first[5].substr(0, 20), "    see offset angle");
    EXPECT_EQ(last[24].substr(0, 23), "    preCharge free dist");
    EXPECT_EQ(last[25], "    Save Tune");
}

TEST_F(TunePagesTest, HummingBirdOpensNothing) {
    std::string before, after;
    bool sameWindow = false;
    ASSERT_EQ(withPage(menu_tuneAmbientMenu,
                       [&] {
                           before = title();
                           cursorTo("humming bird");
                           MenuWindow* w = fCurrMenuWindow;
                           tap(kMenuKeyBottom);
                           after = title();
                           // The title alone could not reveal a second window opened over the same
                           // page, so the window pointer and the number of active windows are
                           // compared too.
                           sameWindow = fCurrMenuWindow == w && fActiveMenuWindows.count == 1;
                       }),
              0);
    EXPECT_EQ(before, "Tune Ambients");
    EXPECT_EQ(after, "Tune Ambients");
    EXPECT_TRUE(sameWindow);
}

// Sets the number line to v with the framework's keys: zero, steps of 50, steps of 1.
void setNumber(const char* label, int v) {
    cursorTo(label);
    // L2 sets the number to zero, which makes the result independent of the disc's value. For 255
    // that is then five steps of 50 and five of 1; for 32, no large step and 32 small ones. The
    // value must not be negative, as neither loop would run.
    tap(kMenuKeyL2);
    for (int i = 0; i < v / 50; i++) tap(kMenuKeyR1);
    for (int i = 0; i < v % 50; i++) tap(kMenuKeyDpadRight);
}

std::vector<u8> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, so callers have to check the size before
    // reaching into the bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(TunePagesTest, ArrowWordsPackIntoTheirSlotsAndSaveTuneWritesTheTable) {
    u32 before[4] = {}, unchanged[4] = {}, colour = 0, length = 0, enemyColour = 0;
    std::vector<std::string> lines;
    std::string titleShown;
    const unsigned slots[4] = {450, 452, 469, 471};
    ASSERT_EQ(withPage(menu_tuneArrowMenu,
                       [&] {
                           titleShown = title();
                           lines = labels();
                           for (int i = 0; i < 4; i++) before[i] = bitsOf(game_tune, slots[i]);
                           // Two frames without input let the page take the packed words apart and
                           // put them together again. The bits must come out the same, or merely
                           // opening the page would alter the colours.
                           frame();
                           frame();
                           for (int i = 0; i < 4; i++) unchanged[i] = bitsOf(game_tune, slots[i]);
                           setNumber("flare red", 255);
                           setNumber("flare green", 0);
                           setNumber("flare blue", 16);
                           setNumber("flare alpha", 128);
                           setNumber("flare length (seg)", 32);
                           colour = bitsOf(game_tune, 450);
                           length = bitsOf(game_tune, 452);
                           enemyColour = bitsOf(game_tune, 469);
                           // Slot 424 belongs to another page, so finding it in the saved file
                           // shows that "Save Tune" writes the whole table and not just the lines
                           // of the open page.
                           game_tune.data[424] = 7.25f;
                           cursorTo("Save Tune");
                           tap(kMenuKeyBottom);
                       }),
              0);
    using V = std::vector<std::string>;
    EXPECT_EQ(titleShown, "Tune Arrow");
    EXPECT_EQ(lines, (V{"flare red", "flare green", "flare blue", "flare alpha", "flare width (m)",
                        "flare length (seg)", "enemy flare red", "enemy flare green", "enemy flare blue",
                        "enemy flare alpha", "enemy flare width", "enemy flare length", "Save Tune"}));
    for (int i = 0; i < 4; i++) EXPECT_EQ(unchanged[i], before[i]) << slots[i];
    // Red is in the lowest byte, then green, blue and alpha, which gives 0x801000FF here. Stored
    // with the lowest byte first, that becomes 255, 0, 16, 128 in the file.
    EXPECT_EQ(colour, 255u | 0u << 8 | 16u << 16 | 128u << 24);
    EXPECT_EQ(length, 32u) << "the integer, not the float 32.0";
    // The enemy flare has lines and a slot of its own, so editing the arrow's colour must leave
    // its word untouched.
    EXPECT_EQ(enemyColour, before[2]);
    const std::vector<u8> file = readFile(hostDir + "/game/gametune.dat");
    // The file holds 1024 slots of four bytes. A slot's offset is its number times four: 450 gives
    // 1800 and 424 gives 1696. The check is fatal because the lines below index into the bytes.
    ASSERT_EQ(file.size(), 4096u);
    EXPECT_EQ(std::vector<u8>(file.begin() + 1800, file.begin() + 1804), (std::vector<u8>{255, 0, 16, 128}));
    float raven;
    std::memcpy(&raven, &file[1696], sizeof raven);
    EXPECT_EQ(raven, 7.25f) << "raven dist, slot 424";
}

TEST_F(TunePagesTest, EnvLightMaxIsTruncatedToAByteOnTheNextFrame) {
    struct Case {
        float max;
        u8 want;
    } cases[] = {{35.7f, 35}, {255.0f, 255}, {300.0f, 255}, {-4.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        elSettings got{};
        ASSERT_EQ(withPage(menu_tuneEnvMenu,
                           [&] {
                               game_tune.data[509] = 1.5f;
                               game_tune.data[510] = c.max;
                               // The slots are written directly, so the frame is what carries them
                               // into the lighter's settings, where they are read before the menus
                               // are taken down.
                               frame();
                               got = EnvironmentLighter::lighter.settings;
                           }),
                  0);
        EXPECT_EQ(got.ambientMaximum, c.want) << c.max;
        EXPECT_EQ(got.ambientScale, 1.5f);
    }
}

TEST_F(TunePagesTest, NormalHitEditsItsSlotsAndTestFeedbackRunsItsMotors) {
    std::vector<std::string> events, lines;
    std::string eventTitle;
    u32 index = 99;
    std::vector<float*> edited;
    // The start value 9 is neither of the expected results, so a call that wrote nothing would be
    // noticed.
    u8 small = 9, large = 9;
    ASSERT_EQ(withPage(menu_tuneForceFeedbackMenu,
                       [&] {
                           // The player's force-feedback option is switched on first, so that the
                           // result does not depend on the setting an earlier test left.
                           Game::fPlayer1ForceFeedbackOn = 1;
                           events = labels();
                           cursorTo("Normal Hit");
                           tap(kMenuKeyBottom);
                           eventTitle = title();
                           lines = labels();
                           index = g_ffEventIndex;
                           _Menu* p = menu_getCurrentMenu();
                           for (unsigned i = 0; i < 3; i++)
                               edited.push_back(static_cast<MenuItem*>(p->getItem(i))->fvalue);
                           // Only the high duration is above zero, so the small motor should run
                           // and the large one stay still. The motors are read right after the
                           // tap, before further frames could use up the 0.2.
                           game_tune.data[630] = 0.2f;
                           game_tune.data[631] = 0.0f;
                           cursorTo("Test Feedback");
                           tap(kMenuKeyBottom);
                           host::padMotors(0, 0, &small, &large);
                       }),
              0);
    std::vector<std::string> names;
    for (const Event& e : kEvents) names.push_back(e.name);
    EXPECT_EQ(events, names);
    EXPECT_EQ(eventTitle, "Normal Hit");
    EXPECT_EQ(lines, (std::vector<std::string>{"High Duration", "Low Duration", "Low Frequency", "Test Feedback"}));
    // The index is the event's position on the page counted from zero, not its slot, so the order
    // of the events table matters: "Normal Hit" is the seventh entry.
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(edited, (std::vector<float*>{&game_tune.data[630], &game_tune.data[631], &game_tune.data[632]}));
    EXPECT_EQ(small, 1) << "the small motor runs";
    EXPECT_EQ(large, 0) << "the large motor does not";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
