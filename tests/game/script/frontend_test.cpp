/*
 * Drives the front-end script interpreter through the game's own manager and checks what scripts
 * leave behind in threads, variables and the terminal log. Most tests build a script as text, load
 * it with start(), step it with fe_update_script() and then read the variable store; the loading
 * tests put the script on a mounted disc and let init() read it instead. MAIN runs on thread 0 and
 * later spawns take the next free slot. Manager, clock and pad pointers are globals shared by the
 * tests, so the fixtures reset them around each one. The last test plays a level with scripted pad
 * input.
 */
#include "script/fe_game.h"
#include "script/frontend.h"
#include "script/fe_world.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/script_writer.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "flow/game.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Hands out the manager inside the global game object, so whatever one test leaves in it would
// meet the next one; the destroy() calls in start() and TearDown are what keep them apart.
FrontendManager& fm() { return game.frontendManager; }

// Replaces whatever script the manager held. The tests count on MAIN sitting on thread 0
// afterwards, which makes 1 the index of the first thread they spawn.
void start(const fixtures::ScriptWriter& w) {
    gFrontendManager = &game.frontendManager;
    fm().destroy();
    fm().fe_start_text(w.text().c_str());
}

std::string text(const char* name) {
    const dvar* v = fm().variables.lookup(name);
    return v ? v->text.c_str() : "<none>";
}

// Leaves the pad and level managers null, so a test that needs one must set it after this SetUp
// has run, as KeyTest and PublishedVariables do.
struct ScriptTest : ::testing::Test {
    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        gPadManager = nullptr;
        gLevelManager = nullptr;
        // The scripts' clock is set by hand: no effects manager's clock.
        savedSfx = gSfxManager;
        gSfxManager = nullptr;
        // Waits compare against this clock, so each test starts it from 0 and moves it by hand.
        fe_setEffectsClock(0.0f);
    }
    // Drops the script first, then puts the clock back to 0 and the effects manager back in place.
    // The manager saved in SetUp must be returned here because later tests in the same program may
    // use it.
    void TearDown() override {
        fm().destroy();
        fe_setEffectsClock(0.0f);
        gSfxManager = savedSfx;
    }
    SfxManager* savedSfx = nullptr;
};

// ---- command table ------------------------------------------------------------------------

TEST_F(ScriptTest, EveryWordInAnyCaseFindsItsOwnEntry) {
    // The header is expanded with a macro that keeps just the word as a string, so this list
    // follows the header and needs no second copy of the names.
    const char* const words[] = {
#define FE_COMMAND(word, built) #word,
#include "script/commandwords.h"
#undef FE_COMMAND
    };
    // Adding or removing a command means changing this count. It stops the test on a mismatch
    // because the loop below uses the count to index CommandList.
    ASSERT_EQ(fm().commandCount, 180);
    // Neighbours must be strictly ascending with case ignored, which also rules out two entries
    // whose names differ in case alone.
    for (int i = 0; i + 1 < fm().commandCount; i++)
        EXPECT_LT(strcasecmp(CommandList[i].name, CommandList[i + 1].name), 0) << CommandList[i].name;
    for (const char* w : words) {
        std::string lower = w, upper = w, mixed = w;
        for (size_t i = 0; i < lower.size(); i++) {
            lower[i] = static_cast<char>(std::tolower(lower[i]));
            upper[i] = static_cast<char>(std::toupper(upper[i]));
            // Even positions go to lower case and odd ones to upper, so "GetLevel" is looked up as
            // "gEtLeVeL".
            mixed[i] = static_cast<char>(i & 1 ? std::toupper(mixed[i]) : std::tolower(mixed[i]));
        }
        for (const std::string& form : {std::string(w), lower, upper, mixed}) {
            const feCommand* c = fm().findCommand(form.c_str());
            ASSERT_NE(c, nullptr) << form;
            // The entry found carries the listed spelling, whatever case the script used.
            EXPECT_STREQ(c->name, w) << form;
        }
    }
    // One of these names is the start of the other, so a comparison that stopped at the shorter
    // length would mix them up. "Gosubb" below tries the same from the other side: one letter too
    // many must find nothing.
    EXPECT_EQ(fm().findCommand("GetLevel")->handler, &fe_GetLevel);  // not GetLevels'
    EXPECT_EQ(fm().findCommand("GetLevels")->handler, &fe_GetLevels);
    EXPECT_STREQ(fm().findCommand("getlevels")->name, "GetLevels");
    EXPECT_STREQ(fm().findCommand("ICONLOAD")->name, "IconLoad");
    EXPECT_STREQ(fm().findCommand("textcat")->name, "TextCat");
    EXPECT_EQ(fm().findCommand("Gosubb"), nullptr);
    EXPECT_EQ(fm().findCommand("sin")->handler, &fe_Sin);
}

// ---- threads, budget and waits -------------------------------------------------------------

// A thread started without a parent gets the listed text defaults; the
// rest of its effects (current colour, scale rate and limit) and its font
// keep what the slot held. A child copies its parent's whole text state.
TEST_F(ScriptTest, SpawnWritesOnlyItsTextDefaults) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("WaitKey 1,0");
    w.label("Other").line("WaitKey 1,0");
    start(w);
    // Slot 1 is the one the next spawn will take. It is filled beforehand with values that differ
    // from the defaults, so afterwards each field shows whether the spawn wrote it or left it
    // alone.
    ScriptThread& slot = fm().threads[1];
    for (u8& c : slot.effects.currColour) c = 7;
    slot.effects.scaleSpeed = 0.5f;
    slot.effects.scaleLimit = 3.0f;
    slot.effects.timeLeft = 9.0f;
    slot.font = 4;
    ASSERT_EQ(fm().fe_spawn("Other", -1), 1);
    const TextEffects& fx = slot.effects;
    EXPECT_EQ(fx.timeLeft, 1.0f);
    EXPECT_EQ(fx.fadeOut, 0.0f);
    EXPECT_EQ(fx.strobe, 0.0f);
    // The main colour differs from the other three defaults just in its last byte, 128 against 0.
    // The sevens are the bytes put into currColour above, which the spawn must leave.
    const u8 start[4] = {128, 128, 128, 0}, main[4] = {128, 128, 128, 128}, kept[4] = {7, 7, 7, 7};
    EXPECT_EQ(std::memcmp(fx.startColour, start, 4), 0);
    EXPECT_EQ(std::memcmp(fx.fadeOutColour, start, 4), 0);
    EXPECT_EQ(std::memcmp(fx.mainColour, main, 4), 0);
    EXPECT_EQ(std::memcmp(fx.strobeColour, start, 4), 0);
    EXPECT_EQ(fx.scale, 1.0f);
    EXPECT_EQ(slot.textTime, -1.0f);
    EXPECT_EQ(std::memcmp(fx.currColour, kept, 4), 0);
    EXPECT_EQ(fx.scaleSpeed, 0.5f);
    EXPECT_EQ(fx.scaleLimit, 3.0f);
    EXPECT_EQ(slot.font, 4u);
    // A child of thread 1 takes all of it.
    ASSERT_EQ(fm().fe_spawn("Other", 1), 2);
    // The whole struct is compared byte for byte, so a field added to TextEffects is covered
    // without a new line here. The sevens and the 0.5 scale speed set by hand must reach the child
    // as well.
    EXPECT_EQ(std::memcmp(&fm().threads[2].effects, &slot.effects, sizeof(TextEffects)), 0);
    EXPECT_EQ(fm().threads[2].font, 4u);
}

TEST_F(ScriptTest, TwoHundredCommandsAPass) {
    fixtures::ScriptWriter w;
    w.label("MAIN");
    // 250 commands are more than one pass may run, so the first update has to stop inside this
    // block.
    for (int i = 0; i < 250; i++) w.line("Set a," + std::to_string(i));
    w.label("Other").line("Set other,ran");
    start(w);
    const int other = fm().fe_spawn("Other", -1);
    ASSERT_EQ(other, 1);
    fm().fe_update_script();
    // The label line and 199 commands: the thread after it did not run.
    EXPECT_EQ(fm().threads[0].line, 200);
    EXPECT_EQ(text("a"), "198");
    EXPECT_EQ(text("other"), "<none>");
    // The 51 Set lines that are left, 200 to 250, fit into the second pass with room to spare, so
    // the budget no longer holds up what comes after them.
    fm().fe_update_script();
    EXPECT_EQ(text("other"), "ran");
}

// MAIN holds one of the 40 slots and the 39 spawns take 1 to 39, so the next request gets -1. The
// Gosub in MAIN then meets the same full table when the script first runs.
TEST_F(ScriptTest, FortyFirstSpawnAndAGosubWithNoSlot) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("Gosub Block(1)").line("Set after,yes");
    w.label("Block", {"p"}).line("WaitKey 1,0");
    start(w);
    for (int i = 1; i < 40; i++) EXPECT_EQ(fm().fe_spawn("Block", -1), i);
    EXPECT_EQ(fm().fe_spawn("Block", -1), -1);
    fm().fe_update_script();
    // The calling thread goes on at once; nothing is bound.
    EXPECT_EQ(text("after"), "yes");
    // A caller marked as waiting with no child under it would have nothing to wake it, so the
    // failed call must leave this at 0.
    EXPECT_EQ(fm().threads[0].waiting, 0);
    EXPECT_EQ(text("p"), "<none>");
}

TEST_F(ScriptTest, AWaitResumesWhenTheClockIsStrictlyLater) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("Set done,yes");
    start(w);
    // The wait ends when now is greater than waitUntil, not when they are equal: 5.0 against 5.0
    // still waits and 5.01 runs. A waitUntil of -1 lies before the clock's start and does not hold
    // the thread.
    struct Case {
        float waitUntil, now;
        bool runs;
    } cases[] = {{5.0f, 5.0f, false}, {5.0f, 5.01f, true}, {2.0f, 0.0f, false}, {-1.0f, 0.0f, true}};
    for (const Case& c : cases) {
        fm().threads[0].line = 1;
        fm().threads[0].waitUntil = c.waitUntil;
        // Without emptying the store, "done" from an earlier case would pass for this one. It then
        // gets room for 40 names again.
        fm().variables.clear();
        fm().variables.resize(40);
        fe_setEffectsClock(c.now);
        fm().fe_update_script();
        EXPECT_EQ(text("done"), c.runs ? "yes" : "<none>") << c.waitUntil << " " << c.now;
    }
}

// ---- variables -------------------------------------------------------------------------------

TEST_F(ScriptTest, TheStore) {
    CurrentVariables v;
    // Room for three names, so that the third insert below fills the store and the fourth meets
    // the limit.
    v.resize(3);
    // Variable names are case-sensitive, unlike command words and labels: "Score" and "score" are
    // two entries with values of their own.
    v["Score"] = d_set_data("big");
    v["score"] = d_set_value(2.0f);
    EXPECT_EQ(v.count, 2u);
    EXPECT_STREQ(v.lookup("Score")->text.c_str(), "big");
    // A new variable reads as empty, wherever it goes in the order.
    dvar& fresh = v["A"];
    EXPECT_EQ(fresh.type, kVarText);
    EXPECT_STREQ(fresh.text.c_str(), "");
    EXPECT_EQ(v.count, 3u);
    // Full: old names are still found; a new one writes to no variable.
    EXPECT_EQ(v["score"].value, 2.0f);
    {
        // The inner scope limits the capture to this one assignment, so the warning found can come
        // from nothing else.
        systest::TerminalCapture terminal;
        v["Zed"] = d_set_data("lost");
        EXPECT_NE(terminal.text().find("WARNING: Hashed database size exceeded!"), std::string::npos);
    }
    // The assignment to "Zed" still needed something to write into. These checks show it was not
    // an entry: the count is unchanged, the first entry is still the empty "A" (upper case sorts
    // ahead of "Score" and "score"), and "Zed" cannot be found.
    EXPECT_EQ(v.count, 3u);
    EXPECT_STREQ(v.entries[0].key.c_str(), "A");
    EXPECT_STREQ(v.entries[0].value.text.c_str(), "");
    EXPECT_EQ(v.lookup("Zed"), nullptr);
    // With no array at all, the same.
    CurrentVariables none;
    // This store was never given a size. Assigning through it must still be harmless and leave the
    // count at 0.
    none["x"] = d_set_value(1.0f);
    EXPECT_EQ(none.count, 0u);
    // A 40-character name is its first 31.
    v.resize(8);
    // The name is cut on the way in, so a lookup with exactly 31 letters finds the entry made with
    // 40.
    v[std::string(40, 'n').c_str()] = d_set_data("long");
    EXPECT_STREQ(v.lookup(std::string(31, 'n').c_str())->text.c_str(), "long");
}

TEST_F(ScriptTest, PostingAndDumping) {
    start(fixtures::ScriptWriter().label("MAIN"));
    fm().variables["x"] = d_set_value(2.5f);
    // The value is resolved before it is stored: "x" names a number variable, so copy receives its
    // printed form "2.5". "nothing here" names no variable and is stored as it stands.
    fm().fe_set_data("copy", "x");
    EXPECT_EQ(text("copy"), "2.5");
    fm().fe_set_data("literal", "nothing here");
    EXPECT_EQ(text("literal"), "nothing here");
    dvar& icon = fm().variables["icon"];
    // The type and handle are set by hand because no icon is loaded. The dump has to print the
    // handle in decimal for this type instead of the text.
    icon.type = kVarIcon;
    icon.handle = 1234567u;
    systest::TerminalCapture terminal;
    fm().DumpVariables();
    EXPECT_NE(terminal.text().find("x = 2.5\r\n"), std::string::npos) << terminal.text();
    EXPECT_NE(terminal.text().find("icon = 1234567\r\n"), std::string::npos) << terminal.text();
}

TEST_F(ScriptTest, Resolvers) {
    start(fixtures::ScriptWriter().label("MAIN"));
    CurrentVariables& v = fm().variables;
    // These variables form chains: a holds the name of b, which is the number 7, and n is the
    // number 3, whose printed form is itself the name of a variable.
    v["a"] = d_set_data("b");
    v["b"] = d_set_value(7.0f);
    v["digits"] = d_set_data("12abc");
    v["n"] = d_set_value(3.0f);
    v["3"] = d_set_data("hello");
    v["x"] = d_set_value(2.5f);
    // Data is followed from name to name: "a" gives "b", and "b" gives "7". "n" prints as "3",
    // which names the variable holding "hello". The number lookup stops at the first number
    // variable, so "n" is 3 there. Text that names nothing is read for its leading number: "12abc"
    // gives 12, "4.5e1" gives 45, and "plain" or an empty argument gives 0.
    struct Case {
        const char* arg;
        const char* data;
        float number;
    } cases[] = {
        {"a", "7", 7.0f},          {"digits", "12abc", 12.0f}, {"n", "hello", 3.0f},
        {"x", "2.5", 2.5f},        {"plain", "plain", 0.0f},   {"4.5e1", "4.5e1", 45.0f},
        {"", "", 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(fm().fe_get_data(c.arg), c.data) << c.arg;
        EXPECT_EQ(fm().fe_get_number(c.arg), c.number) << c.arg;
    }
    // The printed form stays in the number variable.
    EXPECT_STREQ(v.lookup("x")->text.c_str(), "2.5");
    // A cycle, and a number whose printed form is its own name, end.
    v["p"] = d_set_data("q");
    // p and q now name each other. The data lookup has to give up with an answer, the number
    // lookup with 0, and the log must show a "Script Error".
    v["q"] = d_set_data("p");
    v["5"] = d_set_value(5.0f);
    systest::TerminalCapture terminal;
    EXPECT_STREQ(fm().fe_get_data("p"), "q");
    EXPECT_STREQ(fm().fe_get_data("5"), "5");
    EXPECT_EQ(fm().fe_get_number("p"), 0.0f);
    EXPECT_NE(terminal.text().find("Script Error"), std::string::npos);
    // Handles: a text-message variable reads as no message while the font
    // manager is missing; an icon handle must be a live icon.
    dvar& m = v["msg"];
    // The type and handle are put in by hand, so msg claims a message numbered 99 that was not
    // created here. Asking for an icon or a screen under that name, or for an icon under the plain
    // variable a, must give null as well.
    m.type = kVarTextMessage;
    m.handle = 99;
    EXPECT_EQ(fm().fe_get_text("msg"), nullptr);
    EXPECT_EQ(fm().fe_get_icon("msg"), nullptr);
    EXPECT_EQ(fm().fe_get_icon("a"), nullptr);
    EXPECT_EQ(fm().fe_get_screen("msg"), nullptr);
}

// Field 0 is the command word and arguments count from 1. An empty field between two commas and a
// field past the end both come back as "", so a caller cannot tell them apart by the result.
TEST(ScriptFieldTest, FieldsByPosition) {
    struct Case {
        const char* line;
        int n;
        const char* field;
    } cases[] = {{"Show,1,,3", 1, "1"}, {"Show,1,,3", 2, ""}, {"Show,1,,3", 3, "3"}, {"Show,1,,3", 4, ""},
                 {"Show,1,,3", 0, "Show"}};
    for (const Case& c : cases) {
        char out[32];
        fe_get_field(c.line, c.n, out, sizeof out);
        EXPECT_STREQ(out, c.field) << c.line << " " << c.n;
    }
    const std::string longLine = "Set," + std::string(40, 'z');
    // The buffer holds 31 characters and the terminator, so the 40 letters are cut to 31 and the
    // result is still a closed string.
    char out[32];
    fe_get_field(longLine.c_str(), 1, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(31, 'z'));
}

// ---- flow and value commands -------------------------------------------------------------------

TEST_F(ScriptTest, CallsAndAssignments) {
    fixtures::ScriptWriter w;
    w.label("MAIN")
        .line("Set a,old")
        .line("Set b,old")
        .line("Set c,old")
        .line("Gosub Show(1,,3)")
        .line("Set x,ex")
        .line("Set y,why")
        .line("Gosub Swap(y,x)")
        .line("Gosub Bare(9)")
        .line("Set eq=b=c")
        .line("Set eq2,b=c")
        .line("Set num,x")
        .line("Sin s=0")
        .line("Cos co,0")
        .line("Sqrt r,16")
        .line("Set k,kept")
        .line("Sin k,0");
    // MAIN calls this with (1,,3). Binding stops at the empty second argument: a becomes "1", b
    // keeps "old", and c keeps "old" too although a 3 was passed.
    w.label("Show", {"a", "b", "c"}).line("Set shown,yes").line("WaitKey 1,0");
    // Called as Swap(y,x), it does not swap. Parameters are bound one after the other: x first
    // takes y's "why", then y takes x, which by now also reads "why".
    w.label("Swap", {"x", "y"}).line("WaitKey 1,0");
    // Declares no parameters, so the 9 passed to it is dropped; the check below makes sure it did
    // not turn into a variable name.
    w.label("Bare").line("WaitKey 1,0");
    start(w);
    // Each block waits; its caller waits under it until the block ends.
    fm().fe_update_script();
    EXPECT_EQ(text("a"), "1");
    EXPECT_EQ(text("b"), "old");
    EXPECT_EQ(text("c"), "old");
    EXPECT_EQ(text("shown"), "yes");
    // The caller is held by this flag and the child knows its caller by parent; both are needed
    // for a return.
    EXPECT_EQ(fm().threads[0].waiting, 1);
    EXPECT_EQ(fm().threads[1].parent, 0);
    // The call line was rewritten in place, and reads the same a second time.
    EXPECT_STREQ(fm().parser.lines[4], "Gosub,Show,1,,3");
    // Let the blocks go ("End" comes with the flow commands).
    auto release = [](int child) {
        // A line of -1 gives the slot back and clearing waiting lets MAIN go on. As slot 1 is free
        // again after each release, each Gosub in turn lands in thread 1.
        fm().threads[child].line = -1;
        fm().threads[0].waiting = 0;
    };
    release(1);
    fm().fe_update_script();
    EXPECT_EQ(text("x"), "why");
    EXPECT_EQ(text("y"), "why");
    release(1);
    fm().fe_update_script();
    EXPECT_EQ(fm().variables.lookup("9"), nullptr);
    release(1);
    fm().fe_update_script();
    // The first separator, "=" or a comma, ends the name. A later "=" belongs to the value, so
    // both spellings store "b=c".
    EXPECT_EQ(text("eq"), "b=c");
    EXPECT_EQ(text("eq2"), "b=c");
    EXPECT_EQ(text("num"), "why");
    // A new variable starts out as text, so the type proves that Sin wrote the result; a value of
    // 0 alone would not.
    EXPECT_EQ(fm().variables.lookup("s")->type, kVarNumber);
    EXPECT_EQ(fm().variables.lookup("s")->value, 0.0f);
    EXPECT_EQ(fm().variables.lookup("co")->value, 1.0f);
    EXPECT_EQ(fm().variables.lookup("r")->value, 4.0f);
    // k held the text "kept" just before, so a command that yields a number also changes the type
    // of an existing variable.
    EXPECT_EQ(fm().variables.lookup("k")->type, kVarNumber);
    // Run again from the call: the rewritten line behaves the same.
    fm().variables["a"] = d_set_data("old");
    // Without "End" the thread ran on into the blocks below it.
    fm().threads[0].line = 4;
    // The thread had come to rest in the WaitKey of Show and still carried its mask. Left in
    // place, the mask would keep the thread waiting and the call would not run again.
    fm().threads[0].keyMask = 0;
    fm().fe_update_script();
    EXPECT_EQ(text("a"), "1");
}

TEST_F(ScriptTest, ANumberGivenToSetArrivesPrinted) {
    fixtures::ScriptWriter w;
    // The parameter of L has the same name as the argument. The call evaluates x to "2.5" and
    // binds that text back to x, so the number variable turns into a text one.
    w.label("MAIN").line("Set n,x").line("Set h,hello").line("Gosub L(x)").line("Set back,yes");
    w.label("L", {"x"}).line("WaitKey 1,0");
    start(w);
    fm().variables["x"] = d_set_value(2.5f);
    fm().fe_update_script();
    EXPECT_EQ(text("n"), "2.5");
    EXPECT_EQ(text("h"), "hello");
    EXPECT_EQ(fm().variables.lookup("x")->type, kVarText);
    EXPECT_EQ(text("x"), "2.5");
}

// ---- keys -----------------------------------------------------------------------------------

struct KeyTest : ScriptTest {
    // The pad points at this member while a test runs, so TearDown has to clear that pointer
    // before the fixture goes away.
    alignas(64) sysController controller{};
    // The base SetUp comes first because it sets gPadManager to null; the other way round, the pad
    // set up here would be lost to the scripts.
    void SetUp() override {
        ScriptTest::SetUp();
        Pad& p = game.padManager.pads[0];
        p.controller = &controller;
        p.padType = kPadTypeAnalog;
        p.lStickEnabled = 1;
        p.stickDeadZone = 0.2f;
        p.dialogWait = 0;
        p.disableKeyMask = 0;
        gPadManager = &game.padManager;
        // Bit 0 of these flags means paused and inLevel is 0, so the tests start outside a level
        // and unpaused.
        game.stateFlags = 0;
        fm().inLevel = 0;
    }
    void TearDown() override {
        game.padManager.pads[0].controller = nullptr;
        gPadManager = nullptr;
        fm().inLevel = 0;
        ScriptTest::TearDown();
    }
    void stick(float left, float right, float up, float down) {
        // GetJoystick gives a const view, but the stick belongs to this fixture's own controller,
        // so writing to it is allowed.
        sysStick& s = const_cast<sysStick&>(*controller.GetJoystick(Pad::kStickLeft));
        s.left = left, s.right = right, s.up = up, s.down = down;
    }
};

TEST_F(KeyTest, TheStickAsDirections) {
    // Each direction sets two bits: left is 0x40000 and 0x8000, up is 0x10000 and 0x1000. Left and
    // up together are 0x48000 | 0x11000 = 0x59000. A push of 0.7 gives no direction although it
    // lies well beyond the dead zone of 0.2, while 0.8 does.
    struct Case {
        float left, right, up, down;
        u32 mask;
    } cases[] = {{0.8f, 0, 0, 0, 0x48000}, {0, 0.8f, 0, 0, 0x82000}, {0, 0, 0.8f, 0, 0x11000},
                 {0, 0, 0, 0.8f, 0x24000}, {0.7f, 0, 0, 0, 0},      {0.8f, 0, 0.8f, 0, 0x59000}};
    controller.buttons = 0;
    for (const Case& c : cases) {
        stick(c.left, c.right, c.up, c.down);
        EXPECT_EQ(getKeyDown(0), c.mask) << c.left << c.right << c.up << c.down;
    }
    stick(0, 0, 0, 0);
    // With the stick centred, the button bits come through unchanged.
    controller.buttons = 0x840;
    EXPECT_EQ(getKeyDown(0), 0x840u);
}

TEST_F(KeyTest, NoControllerGivesStartOnAlternateFramesInPlay) {
    stick(0, 0, 0, 0);
    // This button is held throughout and must not show up in the results, because the pad reports
    // no controller.
    controller.buttons = 0x40;
    game.padManager.pads[0].padType = kPadTypeNone;
    // Frames 1 and 3 give 0x800 and frame 2 gives 0, so a waiting script sees a press followed by
    // a release. Outside a level, or with the pause bit set, frame 1 gives nothing either.
    struct Case {
        int inLevel, paused, frame;
        u32 mask;
    } cases[] = {{1, 0, 1, 0x800}, {1, 0, 2, 0}, {1, 0, 3, 0x800}, {0, 0, 1, 0}, {1, 1, 1, 0}};
    for (const Case& c : cases) {
        fm().inLevel = c.inLevel;
        game.stateFlags = c.paused;
        game.frameCounter = static_cast<u32>(c.frame);
        EXPECT_EQ(getKeyDown(0), c.mask) << c.inLevel << c.paused << c.frame;
    }
}

TEST_F(KeyTest, WaitKeyHeldAlreadyAndAPrintedMask) {
    fixtures::ScriptWriter w;
    // WaitKey asks whether the key is down, not whether it has just gone down. With 64 already
    // held, the first wait is passed in the same update, and the thread moves on to the second
    // one.
    w.label("MAIN").line("WaitKey 64,0").line("Set pressed,yes").line("WaitKey big,0").line("Set one,yes");
    start(w);
    fm().variables["big"] = d_set_value(1048576.0f);
    controller.buttons = 64;
    fm().fe_update_script();
    EXPECT_EQ(text("pressed"), "yes");
    // 1048576 prints as 1.04858e+06: the mask is 1.
    EXPECT_EQ(fm().threads[0].keyMask, 1u);
    EXPECT_EQ(text("one"), "<none>");
    // Button bit 1 releases the wait, not bit 20 as the value 1048576 would suggest.
    controller.buttons = 1;
    fm().fe_update_script();
    EXPECT_EQ(text("one"), "yes");
}

TEST_F(KeyTest, AFreshPress) {
    fixtures::ScriptWriter w;
    // WaitNoKey in front of WaitKey is how a script asks for a new press. The key held at the
    // start blocks on the first line, letting go moves the thread to the second, and pressing
    // again lets it through.
    w.label("MAIN").line("WaitNoKey 64,0").line("WaitKey 64,0").line("Set pressed,yes");
    start(w);
    controller.buttons = 64;
    fm().fe_update_script();
    EXPECT_EQ(text("pressed"), "<none>");
    controller.buttons = 0;
    fm().fe_update_script();
    EXPECT_EQ(text("pressed"), "<none>");
    controller.buttons = 64;
    fm().fe_update_script();
    EXPECT_EQ(text("pressed"), "yes");
}

// ---- published variables ------------------------------------------------------------------------

TEST_F(ScriptTest, PublishedVariables) {
    start(fixtures::ScriptWriter().label("MAIN"));
    gLevelManager = &game.levelManager;
    const u64 flags = Game::sFlags;
    // Gives -1 for a missing variable, so a flag that was published as 0 can be told from one that
    // was not published.
    auto number = [](const char* n) {
        const dvar* v = fm().variables.lookup(n);
        return v ? v->value : -1.0f;
    };
    // Level 7 offers the replay once it is completed, level 13 offers it either way. The return to
    // the inn needs completion and no level cheat, and even then levels 7, 33 and 3 refuse it.
    // Level 13 is the one row set where saving stays enabled.
    struct Case {
        int level;
        bool completed;
        u32 cheat;
        float innReplay, returnToInn, noSave;
    } cases[] = {{7, false, 0, 0, 0, 1},  {7, true, 0, 1, 0, 1},   {13, false, 0, 1, 0, 0}, {13, true, 0, 1, 1, 0},
                 {13, true, 1, 1, 0, 0},  {33, true, 0, 1, 0, 1},  {3, true, 0, 1, 0, 1},   {28, true, 0, 1, 1, 1}};
    for (const Case& c : cases) {
        game.levelManager.level = eLevel(c.level);
        Game::sFlags = c.completed ? 0x20000000000ull : 0;
        Game::fLevelCheatActive = c.cheat;
        // Seeded with a text on each round, so the 1 expected below must have been written by this
        // call and is not left from the round before.
        fm().variables["system_territory"] = d_set_data("mine");
        fm().set_game_variables();
        EXPECT_EQ(number("enable_inn_replay"), c.innReplay) << c.level;
        EXPECT_EQ(number("PauseEnableExtraReturnToInn"), c.returnToInn) << c.level;
        EXPECT_EQ(number("savescroll_disabled"), c.noSave) << c.level;
        EXPECT_EQ(number("system_territory"), 1.0f);
        EXPECT_EQ(number("system_is_demo"), 1.0f);
    }
    EXPECT_EQ(fm().variables.lookup("sage_from_front_end_error"), nullptr);
    EXPECT_EQ(fm().variables.lookup("is_front_end_sage"), nullptr);
    // The sage's level: the movie only once one has been unlocked.
    game.levelManager.level = eLevel(1);
    // With no movie unlocked the variable must be absent, not 0, so a script can ask whether it
    // exists.
    Game::latestUnlockedMovieId = 0;
    fm().set_game_variables();
    EXPECT_EQ(fm().variables.lookup("initial_movie_selection"), nullptr);
    EXPECT_EQ(number("is_front_end_sage"), 0.0f);
    // Movie 49 becomes card 3 when published, through the same kind of conversion as the direct
    // calls at the end.
    Game::latestUnlockedMovieId = 49;
    fe_setEffectsClock(12.5f);
    fm().set_game_variables();
    EXPECT_EQ(number("initial_movie_selection"), 3.0f);
    EXPECT_EQ(number("system_time"), 12.5f);
    // These globals outlive the test and the fixture does not save them, so they are put back
    // here.
    Game::latestUnlockedMovieId = 0;
    Game::sFlags = flags;
    Game::fLevelCheatActive = 0;
    EXPECT_EQ(ConvertMovieIdToCardIndex(25), 1);
    EXPECT_EQ(ConvertMovieIdToCardIndex(51), 18);
    EXPECT_EQ(ConvertMovieIdToCardIndex(2), 0);
}

// ---- the script checker -------------------------------------------------------------------------

TEST(ScriptCheckTest, RefusesWhatWouldGoWrong) {
    // The rows call the checker on script text without running it. A Gosub through a variable is
    // accepted, since its label is known at run time alone. A 32-character name for Set is
    // refused, yet the 100 characters that end a Text line are allowed.
    struct Case {
        std::string script;
        std::string fault;  // empty: sound
    } cases[] = {
        {":MAIN\r\nSet a,1\r\nGosub Block(2)\r\n:Block p\r\n", ""},
        {":MAIN\r\n#include scripts\\inc.txt\r\nGoto Inc\r\n", ""},
        {":MAIN\r\nSet target,Block\r\nGosub target\r\n:Block\r\n", ""},
        {":main\r\nsEt A,1\r\n", ""},
        {":MAIN\r\n\tSet a,1\r\n", "tab-indented line"},
        {":MAIN\r\nFrob x\r\n", "unknown command"},
        {":MAIN\r\nSpawn Nowhere\r\n", "missing label"},
        {":MAIN\r\nSet " + std::string(32, 'v') + ",1\r\n", "field over 31 characters"},
        {":MAIN\r\nText t,1,2," + std::string(100, 'w') + "\r\n", ""},
        {":Other\r\n", "no MAIN label"},
        {":MAIN\r\n#include scripts\\gone.txt\r\n", "missing include"},
    };
    for (const Case& c : cases) {
        // Stands in for the disc with two files, matched by exact name. Returning false is what
        // the checker reports as a missing include.
        const auto read = [&](const std::string& name, std::string* t) {
            if (name == "Scripts\\a.txt") *t = c.script;
            else if (name == "scripts\\inc.txt") *t = ":Inc\r\n";
            else return false;
            return true;
        };
        const std::vector<std::string> faults = fixtures::checkScript("Scripts\\a.txt", read);
        if (c.fault.empty()) {
            EXPECT_TRUE(faults.empty()) << c.script << (faults.empty() ? "" : faults[0]);
        } else {
            ASSERT_FALSE(faults.empty()) << c.script;
            // rfind with position 0 tests for a prefix, so a fault may go on to give the place or
            // the word after the quoted part.
            EXPECT_EQ(faults[0].rfind(c.fault, 0), 0u) << faults[0];
        }
    }
}

// ---- loading ------------------------------------------------------------------------------------

std::vector<u8> bytesOf(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Runs fn inside an engine whose disc holds the given files, and returns the run's result: 0 when
// fn came to its end, something else when the game stopped itself. The default disc is mounted
// again in both cases, so later tests do not see these files.
int onConsole(const std::vector<fixtures::WadFile>& files, const std::function<void()>& fn) {
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        fn();
    });
    engtest::mountDisc();
    return rc;
}

TEST_F(ScriptTest, LoadingAScript) {
    // Three more letters and a parameter follow it in the script, which makes the label there 62
    // characters long.
    const std::string longLabel = "Label" + std::string(54, 'x');  // 59 characters
    const std::string main =
        "#include scripts\\top.txt\r\n"
        ":MAIN\r\n"
        "Set before,#include scripts\\mid.txt\r\n"
        "\tSet tabbed,1\r\n"
        "    Set spaced,1 2  3\r\n"
        "# Set hidden,1\r\n"
        "// Set hidden2,1\r\n"
        "Set mark,# not a comment\r\n"
        "\r\n\r\n"
        "sEt Mixed,case\r\n"
        ":" + longLabel + "yyy p\r\n";
    std::vector<fixtures::WadFile> files = {
        {"Scripts\\load.txt", bytesOf(main)},
        {"scripts\\top.txt", bytesOf("#include scripts\\nested.txt\r\n:TOP\r\n")},
        {"scripts\\nested.txt", bytesOf(":NESTED\r\nSet nested,yes\r\n")},
        {"scripts\\mid.txt", bytesOf("word")}};
    std::string log;
    ASSERT_EQ(onConsole(files,
                        [&] {
                            systest::TerminalCapture terminal;
                            fm().init("Scripts\\load.txt");
                            fm().fe_update_script();
                            // The log is copied out here because the capture ends with the lambda.
                            log = terminal.text();
                        }),
              0);
    EXPECT_EQ(text("before"), "word");
    // Leading spaces are dropped and a run of spaces inside the value shrinks to one, whereas the
    // tab-indented line above it is not understood at all.
    EXPECT_EQ(text("spaced"), "1 2 3");
    EXPECT_EQ(text("tabbed"), "<none>");
    EXPECT_EQ(text("hidden"), "<none>");
    EXPECT_EQ(text("hidden2"), "<none>");
    EXPECT_EQ(text("mark"), "# not a comment");
    EXPECT_EQ(text("Mixed"), "case");
    EXPECT_EQ(text("nested"), "<none>");  // MAIN comes after it
    EXPECT_NE(log.find("Script Error: Unknown command line: 5 command: ,Set tabbed,1\r\n"), std::string::npos) << log;
    EXPECT_GE(fm().fe_find_label("nested"), 0);
    EXPECT_GE(fm().fe_find_label("top"), 0);
    EXPECT_GE(fm().fe_find_label("main"), 0);
    // The script's label ends in "yyy" and this one in "zzz". They match because labels are
    // compared over their first 59 characters.
    EXPECT_GE(fm().fe_find_label((longLabel + "zzz").c_str()), 0);
    EXPECT_EQ(fm().fe_find_label("NoSuch"), -1);
}

// A script file without MAIN (a damaged level or arena script, another
// file in its place) is said naming the file; nothing runs.
TEST_F(ScriptTest, AScriptWithoutMainIsNamed) {
    std::vector<u8> binary(400);
    // 53 is odd, so the first 256 bytes take each byte value once, zeros and line ends among them.
    // The pattern is fixed, which keeps a failure repeatable.
    for (size_t i = 0; i < binary.size(); i++) binary[i] = static_cast<u8>(i * 53 + 7);
    struct Case {
        std::vector<u8> script;
        bool said;
    } cases[] = {
        {bytesOf(":OTHER\r\nSet ran,yes\r\n"), true},
        {binary, true},
        {bytesOf(":MAIN\r\nSet ran,yes\r\n"), false},
    };
    for (const Case& c : cases) {
        std::string log;
        ASSERT_EQ(onConsole({{"Scripts\\arena1.txt", c.script}},
                            [&] {
                                systest::TerminalCapture terminal;
                                fm().init("Scripts\\arena1.txt");
                                fm().fe_update_script();
                                log = terminal.text();
                            }),
                  0);
        EXPECT_EQ(text("ran"), c.said ? "<none>" : "yes");
        const std::string line = "FrontendManager::startScript-Scripts\\arena1.txt has no label MAIN: its script does not run\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.said) << log;
        // The general message for a missing label must stay out of the log, since the line naming
        // the file takes its place.
        EXPECT_EQ(log.find("Label not found - MAIN"), std::string::npos) << log;
    }
}

TEST_F(ScriptTest, MissingAndOversizedFilesStopTheGame) {
    struct Case {
        std::vector<fixtures::WadFile> files;
        const char* message;
    } cases[] = {
        // (the data WAD holds another file: a WAD that lists none is refused)
        {{{"Scripts\\other.txt", bytesOf(":MAIN\r\n")}}, "Error: FrontendManager::fe_loadandinclude-cannot open Scripts\\none.txt\n"},
        {{{"Scripts\\none.txt", bytesOf(":MAIN\r\n#include scripts\\gone.txt\r\n")}}, "Error: couldnt open file"},
        {{{"Scripts\\none.txt", bytesOf(":MAIN\r\n#include scripts\\big.txt\r\n")},
          {"scripts\\big.txt", std::vector<u8>(600000, 'a')}},
         "Error: FrontendManager::fe_loadandinclude-include scripts\\big.txt too large"},
    };
    for (const Case& c : cases) {
        systest::TerminalCapture terminal;
        // Stays false if init() stopped the run. Together with the non-zero result it shows that
        // loading did not carry on after the message.
        bool returned = false;
        EXPECT_NE(onConsole(c.files,
                            [&] {
                                fm().init("Scripts\\none.txt");
                                returned = true;
                            }),
                  0);
        // The stopped run left the include's temp buffer locked.
        if (memIsTempBufferLocked()) memUnlockTempBuffer();
        EXPECT_FALSE(returned);
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << terminal.text();
    }
}

}  // namespace

// The demo disc's ruins script, run by the game's own level start with a pad
// script: its variable "pressed" reads empty until a fresh press of cross,
// then holds the value the thread passed to its block.
namespace ruinsrun {

// Cross goes down at field 79 and up at 89, so the key is held for ten fields.
constexpr u64 kPressField = 79, kReleaseField = 89;

struct Seen {
    u64 field;
    std::string pressed;
};
std::vector<Seen> seen;

// Called once per frame while the level runs. The text is copied, because the variable goes on
// changing, and a missing variable counts as empty. The level ends 20 fields after the release, at
// 109, which leaves frames to show that the value stays.
void onFrame() {
    const dvar* v = game.frontendManager.variables.lookup("pressed");
    seen.push_back({demotest::levelField(), v ? v->text.c_str() : ""});
    if (demotest::levelField() >= kReleaseField + 20) demotest::endLevel();
}

}  // namespace ruinsrun

TEST(ScriptDemoRun, RuinsVariableHoldsThePressAfterIt) {
    using namespace ruinsrun;
    // The list is a global, so a repeated run in the same program would otherwise start with old
    // frames.
    seen.clear();
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(onFrame, {{0, 0, 0, padtest::input(0)},
                                           {kPressField, 0, 0, padtest::input(kPadCross)},
                                           {kReleaseField, 0, 0, padtest::input(0)}}),
              0);
    ASSERT_FALSE(seen.empty());
    // The level's frames must start well before the press for the check to mean anything.
    ASSERT_LT(seen.front().field + 20, kPressField) << "the level started late";
    // Fields 79 to 82 are left unchecked, as the script may need a few frames to react. From 83 on
    // "cross" is required, also after the release at 89.
    for (const Seen& s : seen) {
        if (s.field < kPressField) {
            EXPECT_EQ(s.pressed, "") << "field " << s.field;
        } else if (s.field > kPressField + 3) {
            EXPECT_EQ(s.pressed, "cross") << "field " << s.field;
        }
    }
    // Makes sure that the run got past the press at all; the loop would accept a run that ended
    // before it.
    EXPECT_EQ(seen.back().pressed, "cross");
}

}  // namespace VORUNDEL_TEST_FILE
