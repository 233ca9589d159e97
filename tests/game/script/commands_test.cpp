// The script commands that move threads, compute, branch, remove variables,
// size the store and measure texts, run by the interpreter from script text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// These tests check script commands by running small scripts through the interpreter behind the
// global front-end manager. A test builds the script text, loads it with start or startLines,
// seeds variables, sets the effects clock where time matters, runs one or more passes of
// fe_update_script, then reads back variables, thread slots or terminal output. Loading a script
// throws away the previous one with its variables, so seeding has to come after the load and
// before the first pass. The manager and the clock are shared by the tests, and the fixture resets
// both between them.
FrontendManager& fm() { return game.frontendManager; }

struct Commands : ::testing::Test {
    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        gPadManager = nullptr;
        gLevelManager = nullptr;
        // The sound manager is set aside and cleared for the test; TearDown puts this pointer back
        // once the script is destroyed.
        savedSfx = gSfxManager;
        gSfxManager = nullptr;
        fe_setEffectsClock(0.0f);
    }
    void TearDown() override {
        fm().destroy();
        fe_setEffectsClock(0.0f);
        gSfxManager = savedSfx;
    }
    void start(const fixtures::ScriptWriter& w) {
        // Destroying first lets a test load one script per table row: "done" or "jumped" left by
        // the last row would otherwise decide the next one.
        fm().destroy();
        fm().fe_start_text(w.text().c_str());
    }
    // A script of MAIN and `lines`, parked at its end.
    void startLines(const std::vector<std::string>& lines) {
        fixtures::ScriptWriter w;
        w.label("MAIN");
        for (const std::string& l : lines) w.line(l);
        // The closing wait holds MAIN in its slot, so the state it reached can still be read after
        // the pass.
        w.line("WaitKey 1,0");
        start(w);
    }
    SfxManager* savedSfx = nullptr;
};

std::string text(const char* name) {
    const dvar* v = fm().variables.lookup(name);
    return v ? v->text.c_str() : "<none>";
}

// Gives null for an unknown name, so a test that reads through the result directly relies on the
// script or the seeding having created the variable.
const dvar* var(const char* name) { return fm().variables.lookup(name); }

// ---- flow ------------------------------------------------------------------------------------

TEST_F(Commands, GotoInAnyCaseAndToAMissingLabel) {
    // The first run makes n 1, so ifgt falls through to the bad Goto. The restart makes n 2, and
    // ifgt then jumps to Park; without that exit the thread would restart over and over.
    startLines({"Add n,1", "gOtO tArGeT", "Set skipped,yes", ":Target", "Set reached,yes", "ifgt n,1,Park",
                "Goto Nowhere", ":Park"});
    systest::TerminalCapture terminal;
    fm().fe_update_script();
    EXPECT_EQ(text("skipped"), "<none>");
    EXPECT_EQ(text("reached"), "yes");
    // The missing label started the thread over at its first line: n was added to again.
    EXPECT_EQ(var("n")->value, 2.0f);
    EXPECT_NE(terminal.text().find("Scrip Error: Label not found - Nowhere\r\n"), std::string::npos);
}

TEST_F(Commands, EndResumesTheWaitingParentInTheSamePass) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("Gosub Child").line("Set after,yes").line("WaitKey 1,0");
    w.label("Child").line("Set inchild,yes").line("End");
    w.label("Lone").line("End");
    w.label("Next").line("Set next,yes").line("WaitKey 1,0");
    start(w);
    // MAIN has slot 0, so these take slots 1 and 2 before any line runs. The child that Gosub
    // starts therefore needs another slot, and slot 1 can be checked for the lone thread alone.
    EXPECT_EQ(fm().fe_spawn("Lone", -1), 1);
    EXPECT_EQ(fm().fe_spawn("Next", -1), 2);
    fm().fe_update_script();
    EXPECT_EQ(text("inchild"), "yes");
    EXPECT_EQ(text("after"), "yes");
    EXPECT_EQ(fm().threads[0].waiting, 0);
    // The lone thread's slot is free and the pass went on to the next slot.
    EXPECT_EQ(fm().threads[1].line, -1);
    EXPECT_EQ(text("next"), "yes");
}

TEST_F(Commands, Waits) {
    struct Case {
        const char* wait;
        float first, second;  // the clock of the two passes
        bool doneFirst, doneSecond;
    } cases[] = {
        {"Wait 0", 5.0f, 5.01f, false, true},      // yields to a later frame
        {"Wait -1", 5.0f, 5.0f, true, true},       // a time already past: no wait
        {"Wait delay", 5.0f, 6.9f, false, false},  // the variable's 2 seconds
        {"Wait delay", 5.0f, 7.1f, false, true},
    };
    for (const Case& c : cases) {
        startLines({c.wait, "Set done,yes"});
        // Seeded after the load, which clears the store. The wait counts from the first pass:
        // started at 5.0 with a delay of 2, it is still pending at 6.9 and over at 7.1.
        fm().variables["delay"] = d_set_value(2.0f);
        fe_setEffectsClock(c.first);
        fm().fe_update_script();
        EXPECT_EQ(text("done") == "yes", c.doneFirst) << c.wait;
        fe_setEffectsClock(c.second);
        fm().fe_update_script();
        EXPECT_EQ(text("done") == "yes", c.doneSecond) << c.wait << " " << c.second;
    }
}

TEST_F(Commands, PrintWritesTextAsItStands) {
    startLines({"Print 100%s%d%n", "Print shown", "DumpVariables"});
    fm().variables["shown"] = d_set_value(2.5f);
    systest::TerminalCapture terminal;
    fm().fe_update_script();
    // The percent signs come out untouched, so the text is not used as a format string. "shown" is
    // printed as its value, and the dump has one line because it is the only variable.
    EXPECT_EQ(terminal.text(), "100%s%d%n\r\n2.5\r\nshown = 2.5\r\n");
}

TEST_F(Commands, TextSetFontReachesItsThreadAndLaterChildren) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("Spawn Early").line("TextSetFont font").line("Spawn Late").line("WaitKey 1,0");
    w.label("Early").line("WaitKey 1,0");
    w.label("Late").line("WaitKey 1,0");
    w.label("Odd").line("TextSetFont -2").line("WaitKey 1,0");
    start(w);
    fm().variables["font"] = d_set_value(3.0f);
    // The first pass runs into the spawned thread; MAIN goes on in the next.
    fm().fe_update_script();
    fm().fe_update_script();
    EXPECT_EQ(fm().threads[0].font, 3u);
    EXPECT_EQ(fm().threads[1].font, 0u);
    EXPECT_EQ(fm().threads[2].font, 3u);
    // A negative number saturates to font 0.
    fm().threads[3].font = 7;
    // Pointing slot 3 at the label makes it run in the next pass without a spawn. The 7 stored
    // beforehand shows that the 0 comes from the command and not from an unused slot.
    fm().threads[3].line = fm().fe_find_label("Odd");
    fm().fe_update_script();
    EXPECT_EQ(fm().threads[3].font, 0u);
}

TEST_F(Commands, ASecondArrowTextTakesTheArrowOver) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("ArrowText 1").line("WaitKey 1,0");
    w.label("Other").line("ArrowText 2.7").line("WaitKey 1,0");
    start(w);
    fm().fe_spawn("Other", -1);
    fe_setEffectsClock(3.0f);
    fm().fe_update_script();
    // The fraction is dropped, 2.7 giving arrow 2, and datax now points at the second thread
    // instead of MAIN.
    EXPECT_EQ(arrow_index, 2);
    EXPECT_EQ(datax, &fm().threads[1]);
    // Started now: the arrow step after the pass already took its first step.
    EXPECT_FLOAT_EQ(arrow_time, 3.4f);
    // Index 4 stands for no arrow, and numbers outside the range, below or above, end up there
    // too. Each script first turns arrow 0 on so that there is something to switch off.
    for (const char* off : {"ArrowText 4", "ArrowText -1", "ArrowText 99"}) {
        startLines({"ArrowText 0", off});
        fm().fe_update_script();
        EXPECT_EQ(arrow_index, 4) << off;
    }
    // TearDown does not assign this global, so it is zeroed here for the tests that follow.
    arrow_state = 0;
}

// ---- arithmetic and conditionals --------------------------------------------------------------

TEST_F(Commands, ArithmeticAndEasing) {
    // With p 1 the easing matches a half cosine: at 0.25 it is 10 * (1 - cos(pi/4)) / 2 =
    // 1.4644661. Positions outside 0 to 1 stop at the ends, so -1 gives 0 and 2 gives 10.
    struct Case {
        const char* line;
        const char* var;
        float value;
        const char* rewritten;  // the line as it reads afterwards; null: unchanged
    } cases[] = {
        {"SetSmooth v,0,10,0.25,1", "v", 1.4644661f, nullptr},
        {"SetSmooth v,0,10,0.5,3", "v", 5.0f, nullptr},
        {"SetSmooth v,0,10,0.3,0", "v", 5.0f, nullptr},  // p 0: the midpoint
        {"SetSmooth v,0,10,-1,3", "v", 0.0f, nullptr},
        {"SetSmooth v,0,10,2,3", "v", 10.0f, nullptr},
        {"SetSmooth v=0,10,0.25,1", "v", 1.4644661f, "SetSmooth,v,0,10,0.25,1"},
        {"Rand x=4,4", "x", 4.0f, "Rand,x,4,4"},
        {"Rand x,4,4=1", "x", 4.0f, "Rand,x,4,4=1"},  // an "=" after the second comma stays
        {"Sub five,1", "five", 4.0f, nullptr},
        {"Div two,4", "two", 0.5f, nullptr},
        {"Mul two,three", "two", 6.0f, nullptr},
        {"Add fresh,1", "fresh", 1.0f, nullptr},
        {"Add ref,1", "ref", 6.0f, nullptr},  // reads the named variable, becomes a number
        {"Div two,0", "two", 2.0f, nullptr},  // left as it was
    };
    for (const Case& c : cases) {
        startLines({c.line});
        CurrentVariables& v = fm().variables;
        v["five"] = d_set_value(5.0f);
        v["two"] = d_set_value(2.0f);
        v["three"] = d_set_data("3");
        // A text can name another variable: "Add ref,1" follows "five" to 5 and stores 6 in ref,
        // leaving five alone. A text of digits such as "3" also works as an operand, and a missing
        // variable counts as 0.
        v["ref"] = d_set_data("five");
        systest::TerminalCapture terminal;
        fm().fe_update_script();
        const dvar* d = var(c.var);
        ASSERT_NE(d, nullptr) << c.line;
        EXPECT_EQ(d->type, kVarNumber) << c.line;
        // A result replaces the old text as well as the type, so ref must not keep "five" beside
        // its new number.
        EXPECT_STREQ(d->text.c_str(), "") << c.line;
        EXPECT_FLOAT_EQ(d->value, c.value) << c.line;
        if (c.rewritten) {
            EXPECT_STREQ(fm().parser.lines[1], c.rewritten) << c.line;
        }
        EXPECT_EQ(terminal.text().find("Div by 0") != std::string::npos, std::string(c.line) == "Div two,0");
    }
}

TEST_F(Commands, RandDrawsFromTheRangeInEitherOrder) {
    for (const char* line : {"Rand x,1,6", "Rand x,6,1"}) {
        // Both start outside the range on the far side, so the first draw replaces them.
        float lo = 100.0f, hi = -100.0f;
        for (int i = 0; i < 300; i++) {
            startLines({line});
            fm().fe_update_script();
            const float x = var("x")->value;
            ASSERT_GE(x, 1.0f) << line;
            ASSERT_LE(x, 6.0f) << line;
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        // Real numbers spread over the range, not whole ones.
        EXPECT_LT(lo, 1.5f) << line;
        // If the draws are uniform, a tenth of them fall above 5.5 and a tenth below 1.5. Missing
        // one end in all 300 has odds of about 0.9^300, near 2e-14, so a chance failure is not a
        // concern.
        EXPECT_GT(hi, 5.5f) << line;
    }
}

TEST_F(Commands, Conditionals) {
    // ifeq and ifneq compare texts, case included: x holding 3 reads "3", which equals "3" but not
    // "3.0". ifgt and iflt compare numbers strictly, so n against itself fails both. ifdef asks
    // only whether the variable exists, whatever its text names or its type is.
    struct Case {
        const char* line;
        bool jumps;
    } cases[] = {
        {"ifeq x,3,L", true},       {"ifeq x,3.0,L", false},  {"ifeq Abc,abc,L", false},
        {"ifneq Abc,abc,L", true},  {"ifneq x,3,L", false},   {"ifeq label,L,L", false},
        {"ifgt n,n,L", false},      {"iflt n,n,L", false},    {"ifgt 3,n,L", true},
        {"iflt n,3,L", true},       {"ifgt n,3,L", false},    {"ifeq x,3,where", true},
        {"ifdef ref,L", true},      {"ifdef other,L", false}, {"ifndef other,L", true},
        {"ifndef ref,L", false},    {"ifdef msg,L", true},
    };
    for (const Case& c : cases) {
        fixtures::ScriptWriter w;
        // The wait parks MAIN ahead of label L, so "jumped" can only be set by a jump, and exactly
        // one of the two marks is expected.
        w.label("MAIN").line(c.line).line("Set fell,yes").line("WaitKey 1,0");
        w.label("L").line("Set jumped,yes").line("WaitKey 1,0");
        start(w);
        CurrentVariables& v = fm().variables;
        v["x"] = d_set_value(3.0f);
        v["n"] = d_set_value(2.0f);
        v["ref"] = d_set_data("named");  // a text naming a variable that is not there
        v["where"] = d_set_data("L");    // a label given through a variable
        v["label"] = d_set_data("M");
        dvar& m = v["msg"];
        m.type = kVarTextMessage;
        fm().fe_update_script();
        EXPECT_EQ(text("jumped") == "yes", c.jumps) << c.line;
        EXPECT_EQ(text("fell") == "yes", !c.jumps) << c.line;
    }
}

// A conditional jump to a missing label ends its thread as "End" does: the
// parent waiting under "Gosub" goes on in the same pass.
TEST_F(Commands, AJumpToAMissingLabelEndsTheThread) {
    fixtures::ScriptWriter w;
    w.label("MAIN").line("Gosub Child").line("Set after,yes").line("WaitKey 1,0");
    // The condition always holds, so the missing label is always looked up. Goto restarts its
    // thread in that case; a conditional jump must not, or the parent would never get its turn.
    w.label("Child").line("ifeq 1,1,Missing").line("Set fell,yes").line("WaitKey 1,0");
    start(w);
    systest::TerminalCapture terminal;
    fm().fe_update_script();
    EXPECT_EQ(text("after"), "yes");
    EXPECT_EQ(text("fell"), "<none>");
    EXPECT_EQ(fm().threads[1].line, -1);
    EXPECT_EQ(fm().threads[0].waiting, 0);
    EXPECT_NE(terminal.text().find("Scrip Error: Label not found - Missing\r\n"), std::string::npos);
}

TEST_F(Commands, DeleteRemovesTheVariable) {
    startLines({"Delete unknown", "Delete b", "ifdef b,Gone", "Set kept,yes", ":Gone"});
    CurrentVariables& v = fm().variables;
    v["a"] = d_set_value(1.0f);
    v["b"] = d_set_value(2.0f);
    v["c"] = d_set_value(3.0f);
    const u32 before = v.count;
    // Deleting an unknown name changes nothing. The count goes from 3 to 2 with "b" and back to 3
    // with "kept", while "c", which sorts after the removed entry, must keep its value.
    fm().fe_update_script();
    EXPECT_EQ(v.count, before);  // "kept" came in as "b" went
    EXPECT_EQ(var("b"), nullptr);
    EXPECT_EQ(text("kept"), "yes");
    EXPECT_EQ(var("c")->value, 3.0f);
}

// ---- store size and text length --------------------------------------------------------------

TEST_F(Commands, SetVariableSize) {
    // Sizes are cut to whole numbers, 39.9 giving 39, and a smaller store drops what no longer
    // fits. A negative size is refused and reported, one too large is reported and held to 4096,
    // and "nan" acts as 0 without a report.
    struct Case {
        const char* size;
        u32 capacity, count;
        bool reported;
    } cases[] = {{"40", 40, 40, false},   {"39.9", 39, 39, false}, {"64", 64, 42, false},
                 {"0", 0, 0, false},      {"-3", 64, 42, true},    {"1e9", 4096, 42, true},
                 {"nan", 0, 0, false}};
    for (const Case& c : cases) {
        startLines({std::string("SetVariableSize ") + c.size});
        CurrentVariables& v = fm().variables;
        v.resize(64);
        for (int i = 0; i < 42; i++) {
            char name[8];
            // The zero padding makes name order match number order; without it "v10" would sort
            // before "v2" and the last name kept would differ.
            std::snprintf(name, sizeof name, "v%02d", i);
            v[name] = d_set_value(static_cast<float>(i));
        }
        systest::TerminalCapture terminal;
        fm().fe_update_script();
        EXPECT_EQ(v.capacity, c.capacity) << c.size;
        EXPECT_EQ(v.count, c.count) << c.size;
        // The names that sort first are the ones kept.
        if (c.count) {
            // With 42 entries kept the last is v41, with 40 it is v39 and with 39 it is v38. An
            // empty store is skipped because count - 1 would wrap around.
            EXPECT_STREQ(v.entries[c.count - 1].key.c_str(), c.count == 42 ? "v41" : (c.count == 40 ? "v39" : "v38"));
        }
        EXPECT_EQ(terminal.text().find("SetVariableSize") != std::string::npos, c.reported) << c.size;
    }
}

TEST_F(Commands, StrlenCountsTheResolvedText) {
    struct Case {
        const char* line;
        float length;
    } cases[] = {{"Strlen n,hello", 5}, {"Strlen n,x", 4}, {"Strlen n", 0}, {"Strlen n,n", 0}};
    for (const Case& c : cases) {
        startLines({c.line});
        fm().variables["x"] = d_set_value(12.5f);
        fm().fe_update_script();
        ASSERT_NE(var("n"), nullptr) << c.line;
        EXPECT_EQ(var("n")->type, kVarNumber) << c.line;
        EXPECT_EQ(var("n")->value, c.length) << c.line;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
