// The lock-on prompt variables and the menu ring and arrow commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "obj/objmanager.h"
#include "script/fe_prompts.h"
#include "script/frontend.h"
#include "shell/StringTable.h"

namespace VORUNDEL_TEST_FILE {

namespace {

FrontendManager& fm() { return game.frontendManager; }

// Texts 601..607 in a table of our own; `with602` false leaves 602 out.
struct Texts {
    // The table keeps a bare pointer into entries, the manager one to the table and the global one
    // to the manager, so a Texts has to stay alive and in place while prompts are published.
    explicit Texts(bool with602) {
        entries = {{601, "No enemies locked"}, {603, "enemy locked by"}, {604, "enemies locked by"}, {605, "and"},
                   {606, "Press to lock"},     {607, "Facing"}};
        // 602 goes to the end, so entries[4] is 606 with or without it. It has to be added before
        // data() is taken, since push_back may move the array.
        if (with602) entries.push_back({602, "You have"});
        table.index = entries.data();
        table.count = static_cast<s32>(entries.size());
        manager.current = &table;
        saved = gStringTableManager;
        gStringTableManager = &manager;
    }
    ~Texts() {
        // Both borrowed pointers are cleared before the members are destroyed; the vector alone
        // owns the entries.
        manager.current = nullptr;
        table.index = nullptr;
        gStringTableManager = saved;
    }
    std::vector<StringTable::Entry> entries;
    StringTable table;
    StringTableManager manager;
    StringTableManager* saved;
};

struct Prompts : ::testing::Test {
    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        savedSfx = gSfxManager;
        gSfxManager = nullptr;
        gLevelManager = nullptr;
        fe_setEffectsClock(0.0f);
        // The tests that call fe_publishMovesInfo directly need a started script to hold the
        // variables, even one with no commands of its own.
        start({});
    }
    void TearDown() override {
        fm().destroy();
        fe_setEffectsClock(0.0f);
        gSfxManager = savedSfx;
        // The ring and arrow state is global and would otherwise carry over into the next test.
        ring_is_flashing = 0;
        arrow_index = 4;
    }
    // Replaces the running script but does not run it: a test calls fe_update_script or update
    // itself, so it can look at the state or set the clock first.
    void start(const std::vector<std::string>& lines) {
        fm().destroy();
        fixtures::ScriptWriter w;
        w.label("MAIN");
        for (const std::string& l : lines) w.line(l);
        w.line("WaitKey 1,0");
        fm().fe_start_text(w.text().c_str());
    }
    std::string text(const char* name) {
        const dvar* v = fm().variables.lookup(name);
        return v ? v->text.c_str() : "<none>";
    }
    SfxManager* savedSfx = nullptr;
};

TEST_F(Prompts, ButtonsCountsAndSentences) {
    Texts texts(true);
    struct Case {
        s32 current;
        u32 counts[3];
        // The unpress pair names the buttons other than the current one whose count is 0, and a
        // lone one fills both: lock 1 with counts {1,0,0} leaves only ~CI~. With a lock of 4 or 7
        // the three texts are ~EX~, ~CI~ and ~SQ~ whatever the counts.
        const char *butpress, *unpress0, *unpress1;
        // The number of buttons with a count above 0, not of enemies: {0,2,3} gives 2 here while
        // the sentence says 5.
        float lockcount;
        const char *facing, *target;
    };
    // Counts are in the order ~EX~, ~SQ~, ~CI~, but sentences list the buttons as ~EX~, ~CI~,
    // ~SQ~. Two or more buttons put a second space after "by", and a total of 1 takes the singular
    // text 603.
    const Case cases[] = {
        {0, {1, 0, 1}, "~EX~", "~SQ~", "~SQ~", 2, "Facing ~EX~", "You have 2 enemies locked by  ~EX~ and ~CI~"},
        {1, {0, 2, 0}, "~SQ~", "~EX~", "~CI~", 1, "Facing ~SQ~", "You have 2 enemies locked by ~SQ~"},
        {1, {1, 0, 0}, "~SQ~", "~CI~", "~CI~", 1, "Facing ~SQ~", "You have 1 enemy locked by ~EX~"},
        {2, {3, 0, 0}, "~CI~", "~SQ~", "~SQ~", 1, "Facing ~CI~", "You have 3 enemies locked by ~EX~"},
        {2, {0, 0, 1}, "~CI~", "~EX~", "~SQ~", 1, "Facing ~CI~", "You have 1 enemy locked by ~CI~"},
        {4, {0, 0, 0}, "~EX~", "~CI~", "~SQ~", 0, "Press to lock", "No enemies locked"},
        {7, {0, 2, 3}, "~EX~", "~CI~", "~SQ~", 2, "Press to lock", "You have 5 enemies locked by  ~CI~ and ~SQ~"},
        {4, {1, 1, 0}, "~EX~", "~CI~", "~SQ~", 2, "Press to lock", "You have 2 enemies locked by  ~EX~ and ~SQ~"},
        {4, {1, 1, 1}, "~EX~", "~CI~", "~SQ~", 3, "Press to lock",
         "You have 3 enemies locked by  ~EX~, ~CI~, and ~SQ~"},
    };
    for (const Case& c : cases) {
        fe_publishMovesInfo(feLockState{c.current, {c.counts[0], c.counts[1], c.counts[2]}}, fm().variables);
        const std::string both = text("system_target_text1") + text("system_target_text2");
        SCOPED_TRACE(c.target);
        EXPECT_EQ(text("system_butpress0"), c.butpress);
        EXPECT_EQ(text("system_unpress0"), c.unpress0);
        EXPECT_EQ(text("system_unpress1"), c.unpress1);
        EXPECT_EQ(fm().variables.lookup("system_lockcount")->value, c.lockcount);
        EXPECT_EQ(text("system_who3"), "");
        EXPECT_EQ(text("system_facing_text1") + text("system_facing_text2"), c.facing);
        // Two variables of 31 characters hold at most 62; the longest sentence here has 50, so
        // each is compared whole.
        EXPECT_EQ(both, std::string(c.target).substr(0, 62));
    }
}

TEST_F(Prompts, WithoutText602TheCountStandsAlone) {
    Texts texts(false);
    // The count then opens the sentence with no space before it, and it still chooses between 603
    // and 604.
    fe_publishMovesInfo(feLockState{4, {0, 1, 0}}, fm().variables);
    EXPECT_EQ(text("system_target_text1") + text("system_target_text2"), "1 enemy locked by ~SQ~");
    fe_publishMovesInfo(feLockState{4, {0, 1, 1}}, fm().variables);
    EXPECT_EQ(text("system_target_text1") + text("system_target_text2"), "2 enemies locked by  ~CI~ and ~SQ~");
}

TEST_F(Prompts, SentencesSplitAt31Characters) {
    const std::string s31(31, 'a'), s32 = s31 + "b", s70 = s32 + std::string(38, 'c');
    struct Case {
        std::string sentence, first, second;
    };
    // The 70 characters fill both halves: 31 a's, then b and 30 c's, and the last 8 c's are
    // dropped.
    const Case cases[] = {{s31, s31, ""}, {s32, s31, "b"}, {s70, s31, "b" + std::string(30, 'c')}};
    for (const Case& c : cases) {
        Texts texts(true);
        texts.entries[4].text = c.sentence.c_str();  // 606, the facing sentence with no lock
        fe_publishMovesInfo(feLockState{4, {0, 0, 0}}, fm().variables);
        EXPECT_EQ(text("system_facing_text1"), c.first);
        EXPECT_EQ(text("system_facing_text2"), c.second);
    }
}

TEST_F(Prompts, NoPlayerSetsNothingAndFacingTextChangesNothing) {
    ObjHandle* saved = gPlayer1Handle;
    gPlayer1Handle = nullptr;
    start({"GetMovesInfo", "FacingText 3,2.5"});
    // Counted before the first thread pass, so a variable added by either command would show.
    const u32 before = fm().variables.count;
    fm().fe_update_script();
    EXPECT_EQ(fm().variables.lookup("system_butpress0"), nullptr);
    EXPECT_EQ(fm().variables.count, before);
    gPlayer1Handle = saved;
}

TEST_F(Prompts, RingStepsEveryHalfSecondAndWraps) {
    start({"StartButtonFlash 1,1"});
    fm().fe_update_script();
    EXPECT_EQ(ring_is_flashing, 1);
    EXPECT_EQ(ring_type, 1);
    EXPECT_EQ(ring_datax, &fm().threads[0]);
    // The interpreter's update steps the ring once half a second has passed.
    const float times[] = {0.4f, 0.5f, 0.9f, 1.0f, 1.5f, 2.0f};
    // Four steps make a round: 0.4 is too early, 0.5 gives 1, 0.9 is only 0.4 s after that step,
    // and the step at 2.0 wraps from 3 to 0.
    const int steps[] = {0, 1, 1, 2, 3, 0};
    for (int i = 0; i < 6; i++) {
        fe_setEffectsClock(times[i]);
        fm().update();
        EXPECT_EQ(ring_index, steps[i]) << times[i];
    }
    start({"StartButtonFlash 0,0"});
    fm().fe_update_script();
    EXPECT_EQ(ring_is_flashing, 0);
    EXPECT_EQ(ring_index, 0);
}

TEST_F(Prompts, ArrowBlinksCatchUpAfterALongFrame) {
    start({"ArrowText 3"});
    fm().fe_update_script();
    EXPECT_EQ(arrow_index, 3);
    // The same update's blink step drew it: the next blink is due at 0.4.
    EXPECT_FLOAT_EQ(arrow_time, 0.4f);
    EXPECT_EQ(arrow_state, 0);
    fe_setEffectsClock(1.0f);
    // One blink per update, 0.4 s after the last one, not after now.
    const float next[] = {0.8f, 1.2f, 1.2f};
    // With the clock held at 1.0, the blinks due at 0.4 and 0.8 are each made up by one update,
    // flipping the state to 1 and back to 0. The third update finds the next one due at 1.2 and
    // changes nothing.
    const int state[] = {1, 0, 0};
    for (int i = 0; i < 3; i++) {
        fm().fe_update_script();
        EXPECT_FLOAT_EQ(arrow_time, next[i]) << i;
        EXPECT_EQ(arrow_state, state[i]) << i;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
