// The case editor driven from controller 0 over a character of our own:
// the case lines of "Edit Header", header navigation and its history, the
// clipboard of "Edit Case" and "End Header", the kind change, and the
// command case page's packing of camera, sound and flare values.
#include "debug/menu_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "combat/anmcmd.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "debug/menu_obj.h"
#include "fixtures/cha_writer.h"
#include "fixtures/demo_models.h"
#include "game/combat/knockb_fixture.h"
#include "game/debug/menu_fixture.h"
#include "obj/actor.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::frame;
using menutest::tap;

// Headers of the fixture character.
enum : u32 { kMain, kPair, kOnly, kShared, kEmpty, kChain };
// The chain is longer than the eight headers the history remembers, so the navigation test can
// walk past that limit before the chain wraps round to its start.
constexpr u32 kChainLength = 10;  // headers kChain to kChain + 9, each leading to the next

// case 0 stands alone; "main" runs hit, AI and a camera command and stops at
// its flag although a case follows; "pair" holds a hit and a sound case;
// "only" and "shared" start at the same single case; "empty" has none; the
// chain headers hold one case each, leading to the next header.
fixtures::ChaFile caseFile() {
    // The tests name cases by their place in this list, so a case added or moved here shifts the
    // numbers used in every caseAt call. The flag that ends a header's run is passed explicitly:
    // cases 1 to 3 are one run because only case 3 of them carries it.
    fixtures::ChaFile f;
    f.cases = {
        fixtures::chaCommandCase(19, 0, 255, 0, {}, true),                  // 0
        fixtures::chaHitCase(3, 9, kPair, 116, 255, 20, 14),                // 1: main
        fixtures::chaAiCase(1, 150, 4, 10, kOnly),                          // 2
        fixtures::chaCommandCase(34, 5, 5, kChain, {89, 0, 0, 0, 0}, true),  // 3
        fixtures::chaCommandCase(19, 0, 255, kMain, {}, false),             // 4: after main's run
        fixtures::chaHitCase(2, 6, kOnly, 114, 255, 10, 2),                 // 5: pair
        fixtures::chaCommandCase(16, 7, 7, 0, {5, 0, 0, 0, 0}, true),        // 6
        fixtures::chaHitCase(1, 4, 0, 118, 255, 5, 0, false, true),         // 7: only, shared
    };
    // The second number is the place of the header's first case. A 0 there means no case, as in
    // "empty", which is why case 0 is a filler that no run starts at. "only" and "shared" both
    // give 7, so an edit at that case must keep two headers right.
    f.headers = {fixtures::chaHeader(10, 1, "main"), fixtures::chaHeader(11, 5, "pair"),
                 fixtures::chaHeader(12, 7, "only"), fixtures::chaHeader(13, 7, "shared"),
                 fixtures::chaHeader(14, 0, "empty")};
    for (u32 i = 0; i < kChainLength; i++) {
        // Taken before the push, so it is the place the new case is about to get: 8 for the first
        // chain header, 17 for the last. The case leads to header (i + 1) % 10 of the chain, so
        // the last one leads back to kChain.
        const u32 at = static_cast<u32>(f.cases.size());
        f.cases.push_back(fixtures::chaCommandCase(19, 0, 255, kChain + (i + 1) % kChainLength, {}, true));
        f.headers.push_back(fixtures::chaHeader(20 + i, at, "chain"));
    }
    return f;
}

// Reaches into the character under edit. caseAt counts along the current list, so a number means
// another case once one has been inserted or removed before it; data and what it hands out are for
// use inside withEditor's fn.
struct Editor {
    CharacterData* data;
    Header* header(u32 i) { return data->getHeader(i); }
    HeaderCase* caseAt(u32 i) { return data->cases.getCase(i); }
};

// The fixture character as the edited object, the main page open over the
// paused game; fn drives it.
int withEditor(const std::function<void(Editor&)>& fn) {
    const u32 savedRunning = game.levelRunning;
    const s32 savedDebugMenu = game.debug.debugMenu;
    const FlareMenuSettings savedFlare = flareMenuSettings;  // a command case page refills it
    const int rc = menutest::withMenus(
        [&] {
            // The object manager has to be set up and made the global one before the object is
            // created. The name "T1" matches the game\T1.cha put on the disc below, which is how
            // the fixture's headers and cases become this character's data.
            game.objManager.init();
            ObjManager* savedObjs = gObjManager;
            gObjManager = &game.objManager;
            ObjHandle* h = game.objManager.createObj(kObjBoss, "T1", nullptr, eObjId(9), nullptr);
            ASSERT_NE(h, nullptr);
            // The casts go down from the handle's object to Actor without a check, so the kind
            // created above must be one that is an Actor.
            Editor e{static_cast<Actor*>(static_cast<Obj3D*>(h->obj))->characterData};
            ASSERT_NE(e.data, nullptr);
            game.levelRunning = 1;
            game.debug.debugMenu = 1;
            fEditState.obj = h;  // as the "edit obj" line's choice leaves it
            // Opened after the edited object and the two switches are set, so that the main page's
            // "edit obj" line leads straight to this character's main header.
            menu_openMainMenu();
            fn(e);
            // The driven test may have closed the main menu or left several pages open, so both
            // states are handled: the main menu goes if it is still there, then whatever windows
            // remain.
            if (gMainMenu) menu_closeMainMenu();
            while (fCurrMenuWindow) menu_windowCloseCurrent();
            game.pause(false, 99999.0f);
            // The edit state points at the object and its headers, so it is cleared before the
            // manager destroys them; the global manager pointer is given back last.
            fEditState.init();
            game.objManager.destroy();
            gObjManager = savedObjs;
        },
        {{"game\\T1.cha", fixtures::chaBytes(caseFile())}, {"characters\\refmap.at", fixtures::demoReflectionMap()}});
    game.levelRunning = savedRunning;
    game.debug.debugMenu = savedDebugMenu;
    // The flare settings are not among the things withMenus gives back, so they have to be
    // restored here.
    flareMenuSettings = savedFlare;
    return rc;
}

std::string title() { return menu_getCurrentMenu() ? menu_getCurrentMenu()->getTitle() : ""; }

// The labels of the current page's lines.
std::vector<std::string> lines() {
    // The labels are copied into strings because the tests compare them after the run, when the
    // pages and their items are gone.
    std::vector<std::string> out;
    if (_Menu* p = menu_getCurrentMenu())
        for (unsigned i = 0; i < p->getItemCnt(); i++) out.push_back(p->getItem(i)->getLabel());
    return out;
}

// Moves the cursor to the nth line with the label (counted from 0).
bool cursorTo(const char* label, int nth = 0) {
    // One frame without buttons lets the current window be edited before its page is read.
    frame();
    _Menu* p = menu_getCurrentMenu();
    if (!p) return false;
    int want = -1;
    for (unsigned i = 0, seen = 0; i < p->getItemCnt(); i++)
        if (std::string(p->getItem(i)->getLabel()) == label && static_cast<int>(seen++) == nth)
            want = static_cast<int>(i);
    if (want < 0) return false;
    // Compares the cursor's place, not its label, so lines with the same label are told apart. The
    // limit of 60 taps ends the search when the cursor never rests on the wanted line, and the
    // return then says false.
    for (int i = 0; i < 60 && fCurrMenuWindow->cursor != want; i++) tap(kMenuKeyDown);
    return fCurrMenuWindow->cursor == want;
}

void open(const char* label, int nth = 0) {
    // A failed ASSERT leaves only this function: the test is marked failed, but the caller's next
    // steps still run. cursorTo returns a bool so that the check can sit here, with the label and
    // page title in the message.
    ASSERT_TRUE(cursorTo(label, nth)) << "no line " << label << " on " << title();
    tap(kMenuKeyBottom);
}

// "Edit Header" of the main header, from the main page's "edit obj" line.
void openEditHeader() { open("edit obj"); }

// d-pad right on a case line: the header it leads to.
void follow(const char* label) {
    // Takes the first line with the label. From "main", "HT" leads to "pair", "AI" to "only" and
    // "CD" into the chain.
    ASSERT_TRUE(cursorTo(label)) << "no line " << label;
    tap(kMenuKeyDpadRight);
}

// D-pad left on the "Header:" line returns to the last remembered header; with nothing remembered
// the current header stays.
void back() {
    ASSERT_TRUE(cursorTo("Header:"));
    tap(kMenuKeyDpadLeft);
}

// The top button as the level frame's menu step reads it.
void closeWindow() { menutest::tapUpdate(kMenuKeyTop); }

// The four bytes at offset 4 of the case's body as one number, which is where a command case keeps
// its first argument: 5 for the fixture's sound case. memcpy reads them without asking for any
// alignment of the body.
u32 word12(HeaderCase* c) {
    u32 v;
    std::memcpy(&v, c->body + 4, 4);
    return v;
}

using Lines = std::vector<std::string>;

// Case 4 is also a command and lies right behind the flagged case 3, so a page that ran past the
// flag would show a second "CD".
TEST(CaseEditor, HeaderLinesStopAtTheLastCaseFlag) {
    Lines shown;
    ASSERT_EQ(withEditor([&](Editor&) {
                  openEditHeader();
                  shown = lines();
              }),
              0);
    EXPECT_EQ(shown, (Lines{"", "Header:", "HT", "AI", "CD", "end header"}));
}

// Each row runs over a freshly loaded character, so the edits of one row don't reach the next and
// the case numbers in the checks start from the fixture's order.
TEST(CaseEditor, ClipboardActions) {
    struct Row {
        const char* what;
        std::function<void(Editor&)> act;
        Lines want;  // the lines of the rebuilt page
        int countChange;
        // Runs inside the editor's run, while the headers and cases still exist; null where the
        // lines and the count say enough.
        std::function<void(Editor&)> check;
    };
    const Row rows[] = {
        {"paste blank on End Header appends a command case and moves the flag",
         [](Editor&) {
             follow("HT");  // to "pair"
             open("end header");
             open("paste blank");
         },
         {"", "Header:", "HT", "CD", "CD", "end header"}, 1,
         [](Editor& e) {
             // The run of "pair" is cases 5 and 6, so the appended case takes place 7 and the case
             // "only" starts with moves to 8. The blank case leads to the main header.
             HeaderCase* added = e.caseAt(7);
             EXPECT_EQ(e.caseAt(6)->lastCase, 0) << "the former last case loses its flag";
             EXPECT_NE(added->lastCase, 0);
             EXPECT_EQ(added->type(), kCaseCommand);
             EXPECT_EQ(added->getNextHeader(), e.header(kMain));
         }},
        {"paste on a first case inserts before it for every header starting there",
         [](Editor&) {
             // The header page is current again after "copy case", so the same way down through
             // "HT" and "edit case" is walked a second time for the paste.
             follow("AI");  // to "only"
             open("HT");
             open("edit case");
             open("copy case");
             open("HT");
             open("edit case");
             open("paste case");
         },
         {"", "Header:", "HT", "HT", "end header"}, 1,
         [](Editor& e) {
             // The copy takes place 7 and pushes its source to 8. The source keeps the last-case
             // flag and the copy must not have it, or both headers' runs would end before the
             // source.
             HeaderCase* copy = e.caseAt(7);
             EXPECT_EQ(e.header(kOnly)->getFirstCase(), copy);
             EXPECT_EQ(e.header(kShared)->getFirstCase(), copy);
             EXPECT_EQ(copy->lastCase, 0);
             EXPECT_EQ(copy->next(), e.caseAt(8));
             EXPECT_EQ(copy->minFrame, 1);
         }},
        {"cut of an only case leaves the header without cases",
         [](Editor&) {
             follow("AI");
             open("HT");
             open("edit case");
             open("cut case");
         },
         {"", "Header:", "end header"}, -1,
         [](Editor& e) {
             // "shared" was not the header being edited, yet it started at the same case, so the
             // cut has to clear its pointer too. The cut case stays available in the clipboard.
             EXPECT_EQ(e.header(kOnly)->getFirstCase(), nullptr);
             EXPECT_EQ(e.header(kShared)->getFirstCase(), nullptr) << "no header keeps the freed node";
             EXPECT_FALSE(fEditState.clipboardEmpty);
         }},
        {"cut of a last case moves the flag to the case before",
         [](Editor&) {
             follow("HT");
             open("CD");
             open("edit case");
             open("cut case");
         },
         {"", "Header:", "HT", "end header"}, -1,
         [](Editor& e) { EXPECT_NE(e.header(kPair)->getFirstCase()->lastCase, 0); }},
        {"an empty clipboard pastes nothing",
         [](Editor&) {
             // With nothing to paste the "end header" page stays open, so the lines read are its
             // own and not those of the header page.
             open("end header");
             open("paste");
         },
         {"", "paste", "paste blank", "save"}, 0, nullptr},
        {"hit turned command shows CD after the rebuild",
         [](Editor&) {
             open("HT");
             open("edit case");
             // Three steps right turn the hit case into a command case in place: the count stays
             // the same and the case keeps place 1. The header page shows the new kind once the
             // window is closed and the lines are built again.
             ASSERT_TRUE(cursorTo("current"));
             for (int i = 0; i < 3; i++) tap(kMenuKeyDpadRight);
             closeWindow();
         },
         {"", "Header:", "CD", "AI", "CD", "end header"}, 0,
         [](Editor& e) { EXPECT_EQ(e.caseAt(1)->type(), kCaseCommand); }},
    };
    for (const Row& r : rows) {
        Lines shown;
        int change = 0;
        ASSERT_EQ(withEditor([&](Editor& e) {
                      const u32 before = e.data->cases.count;
                      openEditHeader();
                      r.act(e);
                      shown = lines();
                      // Both counts are made signed before the subtraction, so a cut gives -1 and
                      // not a huge unsigned number.
                      change = static_cast<int>(e.data->cases.count) - static_cast<int>(before);
                      // The pool's used nodes must match the counted cases after every action: a
                      // cut has to free its node, and a paste must not take one that the list
                      // doesn't count.
                      EXPECT_EQ(e.data->cases.pool.usedList.count, e.data->cases.count) << r.what;
                      if (r.check) r.check(e);
                  }),
                  0);
        EXPECT_EQ(shown, r.want) << r.what;
        EXPECT_EQ(change, r.countChange) << r.what;
    }
}

// Nine steps go from main through the first nine chain headers, leaving nine headers behind. The
// history holds eight and, once full, refuses the newest, so it keeps main and the chain's first
// seven. The first step back therefore skips a header; seven more reach main, and the last finds
// the history empty.
TEST(CaseEditor, NineStepsRightRememberEight) {
    std::vector<Header*> visited, back8;
    Header *afterNine = nullptr, *afterFirstBack = nullptr, *afterAllBack = nullptr;
    u32 remembered = 0;
    ASSERT_EQ(withEditor([&](Editor& e) {
                  openEditHeader();
                  follow("CD");  // main's last case leads into the chain
                  for (int i = 0; i < 8; i++) follow("CD");
                  afterNine = fEditState.currHeader;
                  remembered = fEditState.headerHistory.count;
                  back();
                  afterFirstBack = fEditState.currHeader;
                  for (int i = 0; i < 8; i++) back();
                  afterAllBack = fEditState.currHeader;
                  // The headers' addresses are gathered during the run and only compared
                  // afterwards, never followed.
                  for (u32 i = 0; i < 9; i++) visited.push_back(e.header(kChain + i));
                  visited.insert(visited.begin(), e.header(kMain));
              }),
              0);
    ASSERT_EQ(visited.size(), 10u);
    EXPECT_EQ(afterNine, visited[9]);
    EXPECT_EQ(remembered, 8u);
    EXPECT_EQ(afterFirstBack, visited[7]) << "the ninth header left was not remembered";
    EXPECT_EQ(afterAllBack, visited[0]) << "back to the main header, and no further";
}

TEST(CaseEditor, CommandCasePageWritesCameraAndSoundWords) {
    u32 camera = 0, sound = 0, soundAgain = 0;
    std::string shown;
    ASSERT_EQ(withEditor([&](Editor& e) {
                  openEditHeader();
                  open("CD");
                  ASSERT_EQ(title(), "Command Case");
                  ASSERT_TRUE(cursorTo("target:"));
                  tap(kMenuKeyDpadRight);
                  tap(kMenuKeyDpadRight);
                  ASSERT_TRUE(cursorTo("freeze look-at:"));
                  tap(kMenuKeyDpadRight);
                  ASSERT_TRUE(cursorTo("dir:"));
                  tap(kMenuKeyDpadRight);
                  // The fixture's 89 goes one step up to 90, 0x5A in the low half. The target and
                  // the look-at switch land in the upper half as 0x12, so the word shows that the
                  // page changes each part without disturbing the others.
                  camera = word12(e.caseAt(3));
                  closeWindow();
                  follow("HT");  // to "pair"
                  open("CD");
                  ASSERT_TRUE(cursorTo("sound"));
                  tap(kMenuKeyL3);
                  sound = word12(e.caseAt(6));
                  // The display function writes the line's text into the shared fStrBuff, so it is
                  // copied at once, before a further frame can write over it.
                  fCurrEditMenuItem->displayFn(fCurrEditMenuItem);
                  shown = fStrBuff;
                  tap(kMenuKeyL3);
                  soundAgain = word12(e.caseAt(6));
              }),
              0);
    EXPECT_EQ(camera, 0x12005Au) << "enemy, freeze look-at, 90 degrees";
    // An upper half of all ones marks a streamed sound, and the low half keeps sound number 5;
    // pressing the same button again clears the mark.
    EXPECT_EQ(sound, 0xFFFF0005u);
    EXPECT_EQ(shown, "5  stream");
    EXPECT_EQ(soundAgain, 5u);
}

TEST(CaseEditor, AiCasePageShowsTheLinesOfItsCommandWhenBuilt) {
    Lines combo, changedUntilRebuilt, attack;
    // 99 is none of the expected commands, so a run that stops early can't pass for command 0.
    u16 command = 99;
    u32 kept = 0;
    ASSERT_EQ(withEditor([&](Editor& e) {
                  openEditHeader();
                  open("AI");
                  combo = lines();
                  ASSERT_TRUE(cursorTo("ai command:"));
                  tap(kMenuKeyDpadLeft);
                  changedUntilRebuilt = lines();
                  command = static_cast<AiCase*>(e.caseAt(2))->command();
                  closeWindow();
                  open("AI");
                  attack = lines();
                  // The page for the fixture's command 1 has no range line, yet the 150 written in
                  // the fixture must survive the change to command 0, whose page does show one.
                  kept = static_cast<AiCase*>(e.caseAt(2))->range();
              }),
              0);
    const Lines common = {"", "edit case", "min frame", "max frame", "next header", "ai command:"};
    auto with = [&](const Lines& more) {
        Lines all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    EXPECT_EQ(combo, with({"min facing diff:", "max facing diff:"}));
    // Changing the command leaves the open page's lines as they were; the new set appears when the
    // page is opened again.
    EXPECT_EQ(changedUntilRebuilt, combo);
    EXPECT_EQ(command, 0);
    EXPECT_EQ(attack, with({"pref:", "min dist:", "max dist:", "min facing diff:", "max facing diff:",
                            "attack range(centi):"}));
    EXPECT_EQ(kept, 150u) << "the other values stay in the record";
}

TEST(CaseEditor, HitCaseHeightsLeaveOutTripCenterTheKnockbackListKeepsIt) {
    // Both start as the opposite of what is expected, so the test fails if the run ends before
    // setting them.
    bool hitHasTrip = true, knockbHasTrip = false;
    unsigned hitCount = 0;
    ASSERT_EQ(withEditor([&](Editor&) {
                  auto hasTrip = [](MenuListItem* l) {
                      for (unsigned i = 0; i < l->getCnt(); i++)
                          if (std::string(l->getEntry(i)->getName()) == "trip center") return true;
                      return false;
                  };
                  openEditHeader();
                  open("HT");
                  ASSERT_TRUE(cursorTo("attack height"));
                  MenuListItem* hit = static_cast<MenuListItem*>(fCurrEditMenuItem);
                  hitCount = hit->getCnt();
                  hitHasTrip = hasTrip(hit);
                  _Menu* page = menu_getCurrentMenu();
                  s64 v = 0;
                  // Adds the shared height list to the page already open. It is appended, so the
                  // page's last item is the list to look through.
                  menu_addAttackHeightList(page, &v);
                  knockbHasTrip = hasTrip(static_cast<MenuListItem*>(page->getItem(page->getItemCnt() - 1)));
              }),
              0);
    EXPECT_EQ(hitCount, 16u);
    EXPECT_FALSE(hitHasTrip);
    EXPECT_TRUE(knockbHasTrip);
}

TEST(CaseEditor, SaveNamesThePlayersFileByTheWeaponInHand) {
    struct Row {
        eWeapon weapon;
        const char* name;
    };
    // Axe, taiaha and empty hands each have an ending of their own, while sword and bow share the
    // plain name.
    const Row rows[] = {{kWeaponAxe, "vuduveax"}, {kWeaponTaiaha, "vuduveth"}, {kWeaponNone, "vuduveua"},
                        {kWeaponSword, "vuduve"},  {kWeaponBow, "vuduve"}};
    std::vector<std::string> names;
    std::string enemy, none = "unset";
    ASSERT_EQ(knockbtest::withFighters([&](knockbtest::World& w) {
                  fEditState.obj = gPlayer1Handle;
                  for (const Row& r : rows) {
                      w.p->currWeapon = r.weapon;
                      // Stored as a string at once, so the name stays right whatever the next call
                      // does with the memory behind the returned pointer.
                      names.push_back(menu_saveName());
                  }
                  fEditState.obj = w.n->handle;
                  enemy = menu_saveName();
                  fEditState.obj = nullptr;
                  // With no edited object the function returns null, which is turned into a word
                  // here because a string can't be built from null.
                  none = menu_saveName() ? "a name" : "none";
              }),
              0);
    ASSERT_EQ(names.size(), std::size(rows));
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], rows[i].name);
    EXPECT_EQ(enemy, "RUINS1") << "an enemy's file is its object's name";
    EXPECT_EQ(none, "none");
}

// ---- tables ----

TEST(CaseCodes, NamesOfCodes) {
    struct Row {
        u16 code;
        bool named;
        const char* name;
    };
    const Row rows[] = {{0, true, "chk key f"}, {40, true, "constrain npc weap"}, {24, false, "unchanged"},
                        {41, false, "unchanged"}};
    for (const Row& r : rows) {
        HeaderCase c{};
        c.typeBits = kCaseCommand;
        c.body[0] = static_cast<u8>(r.code);
        // The marker shows whether the buffer was written: a code without a name must return false
        // and leave the text alone. Code 24 is such a gap between named codes, and 41 follows the
        // named 40.
        std::strcpy(fStrBuff, "unchanged");
        EXPECT_EQ(menu_commandCaseGetName(static_cast<CommandCase*>(&c)), r.named) << r.code;
        EXPECT_STREQ(fStrBuff, r.name) << r.code;
    }
}

TEST(CaseCodes, FlareDistancesAndPacking) {
    struct Row {
        s64 cm;
        u8 code;
        s64 shown;
    };
    // The rows fit steps of 3.125 cm round code 128, rounded to the nearest code and cut toward
    // zero on the way back. 180 gives 128 + 57.6, so 186, which reads as 58 * 3.125 = 181.25,
    // shown as 181. Distances outside the range are held at codes 0 and 255.
    const Row rows[] = {{-400, 0, -400}, {396, 255, 396}, {50, 144, 50}, {10, 131, 9}, {180, 186, 181},
                        {-10, 125, -9}, {-1000, 0, -400}, {1000, 255, 396}};
    for (const Row& r : rows) {
        EXPECT_EQ(menu_flareDistCode(r.cm), r.code) << r.cm;
        EXPECT_EQ(menu_flareDistOfCode(r.code), r.shown) << r.cm;
    }
    const FlareMenuSettings saved = flareMenuSettings;
    // Starts from the defaults, so values left by an earlier flare page can't change the packed
    // words.
    setDefaultFlareData();
    u32 packed[3];
    menu_packFlare(packed);
    EXPECT_EQ(packed[0], 0x80808080u);
    EXPECT_EQ(packed[1], 144u | 186u << 8 | 128u << 16);
    EXPECT_EQ(packed[2], 65535u | 60u << 16);
    menu_unpackFlare(packed);
    // The packed code 186 stands for 181, so a distance between two steps doesn't come back
    // exactly. The texture's -1 travels as 65535 in the low half of the third word and must come
    // back negative, with the length beside it untouched.
    EXPECT_EQ(flareMenuSettings.endDistance, 181);
    EXPECT_EQ(flareMenuSettings.texture, -1);
    EXPECT_EQ(flareMenuSettings.length, 60);
    flareMenuSettings = saved;
}

TEST(CaseCodes, SoundStreamToggleAndBlankNames) {
    // The values are 64 bits wide, so a streamed sound stays a positive number instead of turning
    // negative through its top bit.
    EXPECT_EQ(menu_soundStreamToggle(5), 0xFFFF0005ll);
    EXPECT_EQ(menu_soundStreamToggle(0xFFFF0005ll), 5);
    EXPECT_EQ(menu_soundStreamToggle(0xFFFF0000ll), 0);
    struct Row {
        unsigned n;
        const char* text;
    };
    // The number is padded to three digits and held at 999, so the name always fits its eight
    // characters.
    const Row rows[] = {{12, "blank012"}, {0, "blank000"}, {1234, "blank999"}};
    for (const Row& r : rows) {
        char codes[8], text[17] = {};
        menu_blankHeaderName(r.n, codes);
        // The header name is made as codes, not text, so it is converted before the comparison;
        // the zero at place 8 ends the string after the eight characters.
        menu_convertString(codes, 8, text);
        text[8] = 0;
        EXPECT_STREQ(text, r.text) << r.n;
    }
}

TEST(CaseEditor, AForgottenHeaderLeavesEveryPlaceInTheHistory) {
    const RingBuffer saved = fEditState.headerHistory;
    Header a{}, b{};
    // The history stores a header as the low 32 bits of its address, so the test builds its keys
    // the same way for the removal to find them.
    auto key = [](Header* h) { return static_cast<u32>(reinterpret_cast<uintptr_t>(h)); };
    RingBuffer& r = fEditState.headerHistory;
    r.init(8);
    // One header goes in on both sides of the other, so a removal that stopped at the first match
    // would leave two entries.
    for (Header* h : {&a, &b, &a}) r.insertEnd(key(h));
    menu_forgetHeader(&a);
    // The count is read before removeTail takes the entry out; the declarations run from left to
    // right.
    const u32 left = r.count, last = r.removeTail();
    fEditState.headerHistory = saved;
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(last, key(&b));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
