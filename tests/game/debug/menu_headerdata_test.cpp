// The header data page of the animation-command editor driven from
// controller 0: the header fields in their bits, adding and deleting
// headers on a small character, the sound lines, and the preview of an
// animation on the player with its force-feedback slots.
#include "debug/menu_headerdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "combat/anmcmd.h"
#include "common/sys_fixture.h"
#include "debug/menu1.h"
#include "debug/menu_header.h"
#include "fixtures/cha_writer.h"
#include "flow/gametune.h"
#include "game/combat/knockb_fixture.h"
#include "game/debug/menu_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::ChaFile;
using menutest::cursorTo;
using menutest::frame;
using menutest::tap;
using menutest::title;

// "Edit Header" as far as a character without an object needs it: the line
// that opens the page (the real one takes its data from the edited object).
bool editHeaderPage(_Menu* page) {
    page->begin("Edit Header", nullptr);
    page->addMenuItem("Header:", menu_headerDataMenu);
    page->end();
    return true;
}

// A root page whose only line opens "Edit Header" (of `editHeader`), which
// is open; the header data page is opened from its "Header:" line.
void openHeaderDataPage(MenuPageFn editHeader = editHeaderPage) {
    _Menu* root = fMenuBuffer.mallocMenuItem();
    root->init("root", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    root->begin("Root", nullptr);
    root->addMenuItem("edit", editHeader);
    root->end();
    tap(kMenuKeyBottom);
    tap(kMenuKeyBottom);
}

// Twelve headers; case 1 (header 1's run) chains to header 5, case 2
// (header 5's run) to header 7. Header 5 is fast, looks at its lock and
// has its flag bits set.
ChaFile twelveHeaders() {
    ChaFile f;
    f.cases = {fixtures::chaCommandCase(0, 0, 255, 0, {}, true), fixtures::chaCommandCase(19, 0, 255, 5, {}, true),
               fixtures::chaHitCase(2, 9, 7, 116, 255, 20, 7, false, true)};
    // The animation number is 300 plus the index, so a value read back tells which header it came
    // from: header 5 shows 305.
    for (u32 i = 0; i < 12; i++) f.headers.push_back(fixtures::chaHeader(300 + i, 0, "hdr"));
    f.headers[1].firstCase = 1;
    f.headers[5].firstCase = 2;
    f.headers[5].animSpeed = 45;
    f.headers[5].lookAtMode = 4;
    f.headers[5].flags = 0xffff;
    f.headers[5].reactionAnim = 77;
    return f;
}

// The character loaded and chosen for editing at header `current` (as the
// object editor leaves it), the header data page open; fn drives it.
int withHeaderPage(u32 current, const std::function<void(CharacterData&)>& fn, const ChaFile& file = twelveHeaders()) {
    // Returns the result of the menu run, which the tests compare with 0. An ASSERT that fails
    // inside fn leaves only fn, so the windows are still closed and the edit state is still set up
    // anew afterwards.
    return menutest::withMenus(
        [&] {
            CharacterData d;
            d.init();
            ASSERT_NE(d.load("TWELVE"), 0);
            // The edit state now points into d, which is a local of this lambda. That is why the
            // windows are closed and fEditState is initialised again before the lambda ends.
            fEditState.charData = &d;
            fEditState.currHeader = d.getHeader(current);
            openHeaderDataPage();
            fn(d);
            while (fCurrMenuWindow) menu_windowCloseCurrent();
            fEditState.init();
        },
        {{"game\\TWELVE.cha", fixtures::chaBytes(file)}});
}

// Steps back from a header to the list node that holds it, relying on the record lying directly
// after the node's memNode. h must be non-null and come from a character's header list; a Header
// standing on its own, like the one in the first test, has no node in front of it.
HeaderNode* nodeOf(Header* h) { return reinterpret_cast<HeaderNode*>(reinterpret_cast<u8*>(h) - sizeof(memNode)); }

// The string is built with a fixed length of 8, so it doesn't depend on a terminator in out. A
// literal compared with the result must have 8 characters too, as "blank012" does.
std::string nameOf(const Header* h) {
    char out[16];
    menu_convertString(h->name, 8, out);
    return std::string(out, 8);
}

}  // namespace

TEST(HeaderDataPage, FieldsGoIntoTheirBitsAndTheOthersStay) {
    struct Row {
        const char* what;
        HeaderDataFields f;
        u16 flagsBefore, flagsAfter;
    };
    // Flag bits 0 to 8 hold the look offset, bit 9 the camera freeze, and bits 12 and 13 the last
    // two switches. The remaining bits, 0xcc00, must survive a write. In the first row 359 is
    // 0x167, so the flags become 0xcf67; in the second, 0xffff loses just 0x33ff and leaves
    // 0xcc00.
    const Row rows[] = {
        {"look offset 359, camera freeze", {62, 0, 0, 359, 1, 0, 0, 0}, 0xcc00, 0xcc00 | 359 | 0x200},
        {"all off keeps bits 26, 27, 30, 31", {62, 0, 0, 0, 0, 0, 0, 0}, 0xffff, 0xcc00},
        {"no bounce, no stick", {62, 0, 0, 10, 0, 0, 1, 1}, 0x0000, 0x3000 | 10},
    };
    for (const Row& r : rows) {
        Header h{};
        h.flags = r.flagsBefore;
        menu_writeHeaderData(&h, r.f);
        u8 bytes[32];
        std::memcpy(bytes, &h, 32);
        // Puts bytes 16 to 19 together with the lowest first, so the flags form the upper half and
        // flag bit n is bit n + 16 of the word. The freeze bit 0x200 is bit 9 and is looked for at
        // bit 25. The cast keeps the shift by 24 out of signed arithmetic.
        const u32 word16 = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | static_cast<u32>(bytes[19]) << 24;
        EXPECT_EQ(h.flags, r.flagsAfter) << r.what;
        EXPECT_EQ((word16 >> 16) & 0x1ff, r.f.lookOffset) << r.what;
        EXPECT_EQ((word16 >> 25) & 1, r.f.cameraFreeze) << r.what;
        const HeaderDataFields back = menu_readHeaderData(&h);
        EXPECT_EQ(back.lookOffset, r.f.lookOffset) << r.what;
        EXPECT_EQ(back.noStick, r.f.noStick) << r.what;
    }
}

TEST(HeaderDataPage, OpensFilledFromTheHeaderAndTheParserWritesItBack) {
    std::string opened;
    s64 words[8] = {};
    u16 flags = 0;
    u8 speed = 0;
    ASSERT_EQ(withHeaderPage(5,
                             [&](CharacterData& d) {
                                 opened = title();
                                 _Menu* page = menu_getCurrentMenu();
                                 ASSERT_NE(page, nullptr);
                                 // All eight words are copied before any is changed, so they show
                                 // what the page took from the header and not what the test sets
                                 // below.
                                 for (unsigned i = 0; i < 8; i++) words[i] = page->getData(i);
                                 page->setData(3, 359);
                                 page->setData(4, 1);
                                 page->setData(1, 12);
                                 // The header is read only after a menu step, since it is in that
                                 // step that the page's words are expected to reach it.
                                 frame();
                                 flags = d.getHeader(5)->flags;
                                 speed = d.getHeader(5)->animSpeed;
                             }),
              0);
    EXPECT_EQ(opened, "Edit Header Data");
    // These are the values twelveHeaders gives header 5. Its flags are 0xffff, so the nine offset
    // bits read 0x1ff (511) and the three switches read 1.
    const s64 expected[8] = {305, 45, 4, 0x1ff, 1, 77, 1, 1};
    for (unsigned i = 0; i < 8; i++) EXPECT_EQ(words[i], expected[i]) << "word " << i;
    // The offset bits 0x1ff are replaced by 359 (0x167) and the seven bits above them stay set,
    // which makes 0xff67. An offset merely or-ed in would leave 0xffff.
    EXPECT_EQ(flags, 0xfe00 | 359) << "359 and freeze over bits that were all set";
    EXPECT_EQ(speed, 12);
}

TEST(HeaderDataPage, DeleteChainsCasesToTheFirstHeader) {
    // The results are copied out during the run and checked after it, because the character and
    // its pages are gone by then.
    struct Seen {
        u32 count = 0;
        bool chainsToFirst = false, nodeGone = false, firstCurrent = false;
        std::string page;
        u32 countAfterFirst = 0;
    } seen;
    ASSERT_EQ(withHeaderPage(5,
                             [&](CharacterData& d) {
                                 // Both nodes are looked up before the delete, as index 5 no
                                 // longer names this header afterwards. The pointer to the deleted
                                 // node then serves only to search the used list for it.
                                 HeaderNode* gone = nodeOf(d.getHeader(5));
                                 HeaderNode* first = nodeOf(d.getHeader(0));
                                 cursorTo("delete header");
                                 tap(kMenuKeyBottom);
                                 seen.count = d.headers.count;
                                 // Case 1 chained to header 5 in the fixture. After the delete it
                                 // has to lead to the first header's node, not to the one taken
                                 // out of the list.
                                 seen.chainsToFirst = d.cases.getCase(1)->nextHeader == first;
                                 seen.nodeGone = !d.headers.pool.usedList.find(&gone->node);
                                 seen.firstCurrent = fEditState.currHeader == &first->rec;
                                 seen.page = title();
                                 // On the first header "delete header" does nothing.
                                 tap(kMenuKeyBottom);  // opens the data page of the first header again
                                 cursorTo("delete header");
                                 tap(kMenuKeyBottom);
                                 // The first delete made header 0 current, so this second one is
                                 // aimed at header 0 and the count has to stay at 11.
                                 seen.countAfterFirst = d.headers.count;
                             }),
              0);
    EXPECT_EQ(seen.count, 11u);
    EXPECT_TRUE(seen.chainsToFirst);
    EXPECT_TRUE(seen.nodeGone);
    EXPECT_TRUE(seen.firstCurrent);
    EXPECT_EQ(seen.page, "Edit Header") << "the window closed and Edit Header was built again";
    EXPECT_EQ(seen.countAfterFirst, 11u);
}

TEST(HeaderDataPage, AddHeaderAppendsABlankNamedAfterTheCount) {
    struct Seen {
        u32 count = 0;
        std::string name;
        bool last = false, current = false;
        // Starts at 1, as the expected value is 0 and a result that was not filled in would
        // otherwise pass.
        u32 anim = 1;
        bool zeroFields = false;
    } seen;
    ASSERT_EQ(withHeaderPage(3,
                             [&](CharacterData& d) {
                                 cursorTo("add header");
                                 tap(kMenuKeyBottom);
                                 seen.count = d.headers.count;
                                 // The twelve headers have indexes 0 to 11, so an appended one is
                                 // found at 12. The same number, the count before the add, is in
                                 // its name: "blank012".
                                 Header* h = d.getHeader(12);
                                 ASSERT_NE(h, nullptr);
                                 seen.name = nameOf(h);
                                 seen.last = nodeOf(h) == reinterpret_cast<HeaderNode*>(d.headers.pool.usedList.tail);
                                 seen.current = fEditState.currHeader == h;
                                 seen.anim = h->animIdx;
                                 seen.zeroFields = h->firstCase == nullptr && h->animSpeed == 0 && h->flags == 0 &&
                                                   h->reactionAnim == 0 && h->lookAtMode == 0;
                             }),
              0);
    EXPECT_EQ(seen.count, 13u);
    EXPECT_EQ(seen.name, "blank012");
    EXPECT_TRUE(seen.last);
    EXPECT_TRUE(seen.current);
    EXPECT_EQ(seen.anim, 0u);
    EXPECT_TRUE(seen.zeroFields);
}

TEST(HeaderDataPage, AHeaderAddedAfterADeleteStartsFromZeroFields) {
    std::string name;
    bool zero = false;
    ASSERT_EQ(withHeaderPage(5,
                             [&](CharacterData&) {
                                 cursorTo("delete header");
                                 tap(kMenuKeyBottom);
                                 tap(kMenuKeyBottom);  // the first header's data page
                                 cursorTo("add header");
                                 tap(kMenuKeyBottom);
                                 // Adding makes the new header the current one, so it can be taken
                                 // from the edit state without knowing its index. Eleven headers
                                 // were left after the delete, hence the name "blank011".
                                 Header* h = fEditState.currHeader;
                                 ASSERT_NE(h, nullptr);
                                 name = nameOf(h);
                                 // Header 5 had a nonzero value in each of these fields, so
                                 // anything left over in a reused node shows up here.
                                 zero = h->animSpeed == 0 && h->flags == 0 && h->reactionAnim == 0 &&
                                        h->lookAtMode == 0;
                             }),
              0);
    EXPECT_EQ(name, "blank011");
    EXPECT_TRUE(zero) << "the reused node of header 5 kept its speed, flags or reaction";
}

TEST(HeaderDataPage, SoundLinesShowBankAndStreamAndTheStickButtonSwitches) {
    std::vector<std::string> shown;
    s64 after = 0;
    ASSERT_EQ(withHeaderPage(0,
                             [&](CharacterData&) {
                                 _Menu* page = menu_getCurrentMenu();
                                 // Word 8 belongs to sound slot 0. With 0xffff in the upper half
                                 // the line reads as a stream; the stick button is expected to
                                 // drop that half and leave 3, which reads as a sound.
                                 page->setData(8, 0xFFFF0003LL);
                                 auto draw = [&] {
                                     // A capture is made for each draw, and only the text on the
                                     // 75-column grid is kept. That gives one text per draw, so
                                     // shown[0] is the line before the switch and shown[1] the
                                     // line after it.
                                     systest::DrawCapture capture;
                                     fCurrMenuWindow->draw();
                                     for (const systest::Shown& s : systest::shown())
                                         if (s.grid && s.grid->columns == 75) shown.push_back(s.text);
                                 };
                                 draw();
                                 cursorTo("sfx slot 0 snd");
                                 tap(kMenuKeyL3);
                                 after = page->getData(8);
                                 draw();
                             }),
              0);
    // An ASSERT, because the checks below index both entries.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("STREAM 0xffff0003"), std::string::npos) << shown[0];
    EXPECT_EQ(after, 3);
    EXPECT_NE(shown[1].find("SOUND 3"), std::string::npos) << shown[1];
    EXPECT_NE(shown[1].find("Low Rumble"), std::string::npos) << "event 0 is not shown by name";
}

namespace {

// The player and the enemy with the menus set up in a running level, the
// player chosen for editing at his first header, the header data page
// open over the paused game; fn drives it with the menus' own frame step.
int withPlayerPreview(const std::function<void(knockbtest::World&)>& fn) {
    return menutest::withFighterMenus([&](knockbtest::World& w) {
        // His animation commands, as the level start loads them.
        game.objManager.preloadCharacterData("VUDUVE");
        // The lookup comes after the preload and may give null; the main header is then null as
        // well, and the ASSERT below ends the setup before a page is opened.
        w.p->characterData = game.objManager.findCharacterData("VUDUVE");
        fEditState.obj = gPlayer1Handle;
        fEditState.charData = w.p->characterData;
        fEditState.currHeader = w.p->characterData ? w.p->characterData->getMainHeader() : nullptr;
        ASSERT_NE(fEditState.currHeader, nullptr);
        openHeaderDataPage(menu_headerMenu);
        // fn and play() set words on whatever page is current, so a wrong page has to stop the run
        // here.
        ASSERT_EQ(title(), "Edit Header Data");
        fn(w);
        while (fCurrMenuWindow) menu_windowCloseCurrent();
        fEditState.init();
    });
}

constexpr u32 kDrawSword = 62;  // 20 frames on the demo figure

// The page's animation set to the sword draw, the mode chosen on the
// "play anim" line (d-pad right steps it on) and "play anim" pressed.
void play(u32 mode) {
    // Word 0 is the page's animation, so the data page must be the current one. The loop below has
    // no limit: mode has to be one that the "play anim" line steps through, or it would not end.
    menu_getCurrentMenu()->setData(0, kDrawSword);
    cursorTo("play anim");
    while (fEditState.previewMode != mode) menutest::tapUpdate(kMenuKeyDpadRight);
    menutest::tapUpdate(kMenuKeyBottom);
}

}  // namespace

TEST(HeaderDataPreview, OnceStopsAtTheLastFrameAndFrameModeRestartsAtBothEnds) {
    struct Seen {
        int frames = 0;
        s32 lastFrame = -1;
        bool running = true;
        int numFrames = 0;
        s32 afterRight = -1, afterLeft = -1, leftAtZero = -1;
        bool shown = false;
    } seen;
    ASSERT_EQ(withPlayerPreview([&](knockbtest::World& w) {
                  EngObj3D* m = w.p->getEngObj3D();
                  ASSERT_EQ(m->getNumFramesByID(kDrawSword), 20);
                  // Set beforehand so that the check after play() can see the preview clear it.
                  w.p->status |= kStatusNotDrawn;
                  play(kPreviewOnce);
                  seen.shown = !(w.p->status & kStatusNotDrawn);
                  // The limit of 200 updates, ten times the length of the animation, turns a
                  // preview that does not stop into a failed check instead of a hang.
                  while (fEditState.previewRunning && seen.frames < 200) {
                      menutest::update();
                      seen.frames++;
                  }
                  seen.running = fEditState.previewRunning != 0;
                  seen.lastFrame = fEditState.previewFrame;
                  seen.numFrames = m->getNumFrames(0);

                  play(kPreviewFrame);
                  // Steps to the end of the animation; 40 taps are more than enough for 20 frames.
                  // One more tap to the right then goes round to frame 0, where a tap to the left
                  // stays at 0.
                  for (int i = 0; i < 40 && !w.p->isAnimDone(); i++) menutest::tapUpdate(kMenuKeyRight);
                  menutest::tapUpdate(kMenuKeyRight);
                  seen.afterRight = fEditState.previewFrame;
                  menutest::tapUpdate(kMenuKeyLeft);
                  seen.leftAtZero = fEditState.previewFrame;
                  for (int i = 0; i < 40 && !w.p->isAnimDone(); i++) menutest::tapUpdate(kMenuKeyRight);
                  // From the last frame, 19, a tap to the left goes one frame back, to 18.
                  menutest::tapUpdate(kMenuKeyLeft);
                  seen.afterLeft = fEditState.previewFrame;
              }),
              0);
    EXPECT_TRUE(seen.shown) << "the preview clears the not-drawn flag";
    EXPECT_FALSE(seen.running);
    EXPECT_EQ(seen.numFrames, 20);
    EXPECT_EQ(seen.lastFrame, 19);
    EXPECT_EQ(seen.afterRight, 0);
    EXPECT_EQ(seen.leftAtZero, 0);
    EXPECT_EQ(seen.afterLeft, 18);
}

TEST(HeaderDataPreview, AFeedbackSlotFiresOnceWhileItsFrameStaysOnScreen) {
    struct Seen {
        float atFive = 0, staying = -1;
    } seen;
    ASSERT_EQ(withPlayerPreview([&](knockbtest::World&) {
                  _Menu* page = menu_getCurrentMenu();
                  page->setData(16, 12);  // "Normal Knockback" at frame 5
                  page->setData(17, 5);
                  page->setData(18, 1);   // "Medium Rumble" without a frame: never
                  // The two settings get different values, so the duration found on the pad tells
                  // which one was used: 0.5 comes from 636, not from 609.
                  game_tune.setData(636, 0.5f);
                  game_tune.setData(609, 0.25f);
                  Pad& pad = game.padManager.pads[0];
                  pad.smallDuration = 0.0f;
                  play(kPreviewFrame);
                  while (fEditState.previewFrame < 5) menutest::tapUpdate(kMenuKeyRight);
                  menutest::update();
                  seen.atFive = pad.smallDuration;
                  // The duration is cleared after the first firing while the preview rests on
                  // frame 5. If it is still 0 after five more updates, the slot has not fired
                  // again.
                  pad.smallDuration = 0.0f;
                  for (int i = 0; i < 5; i++) menutest::update();
                  seen.staying = pad.smallDuration;
              }),
              0);
    EXPECT_FLOAT_EQ(seen.atFive, 0.5f);
    EXPECT_FLOAT_EQ(seen.staying, 0.0f) << "fired again while frame 5 stayed";
}

TEST(HeaderDataPreview, TheBottomButtonOnASoundLineStopsTheSoundOfTheLineBefore) {
    struct Seen {
        s64 first = -3, second = -3;
        bool firstPlaying = false, firstStopped = false, secondPlaying = false;
    } seen;
    ASSERT_EQ(withPlayerPreview([&](knockbtest::World&) {
                  _Menu* page = menu_getCurrentMenu();
                  // The sound slots lie two words apart, slot 0 in word 8 and slot 1 in word 10.
                  // Word 30 is where the page keeps the number of the sound it started, and it is
                  // read after each press.
                  page->setData(8, 260);  // two looping sounds of the level
                  page->setData(10, 269);
                  cursorTo("sfx slot 0 snd");
                  menutest::tapUpdate(kMenuKeyBottom);
                  seen.first = page->getData(30);
                  seen.firstPlaying = gSoundManager->isSoundPlaying(static_cast<int>(seen.first));
                  cursorTo("sfx slot 1 snd");
                  menutest::tapUpdate(kMenuKeyBottom);
                  seen.second = page->getData(30);
                  // The level frame's sound step carries the stop out.
                  for (int i = 0; i < 3; i++) {
                      padtest::waitField();
                      gSoundManager->update();
                  }
                  seen.firstStopped = !gSoundManager->isSoundPlaying(static_cast<int>(seen.first));
                  seen.secondPlaying = gSoundManager->isSoundPlaying(static_cast<int>(seen.second));
              }),
              0);
    ASSERT_NE(seen.first, -3);
    EXPECT_TRUE(seen.firstPlaying);
    // The two numbers must differ, or the checks for the first sound stopped and the second
    // playing would be asking about the same sound.
    EXPECT_NE(seen.second, seen.first);
    EXPECT_TRUE(seen.firstStopped);
    EXPECT_TRUE(seen.secondPlaying);
}

}  // namespace VORUNDEL_TEST_FILE
