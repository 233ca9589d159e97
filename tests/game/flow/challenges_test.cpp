// The level's goals: the list each level set gets, completing a goal and
// the effect it schedules, the refusals, the reward bits, and what a level
// exit and a restart do to the completions and the counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/challenges.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "game/obj/actor_figure_fixture.h"
#include "player/player.h"
#include "shell/StringTable.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct LevelChallenges : ::testing::Test {
    LevelManager& lm = game.levelManager;
    int savedMode = s_playMode;
    s32 savedTextMessages = game.debug.textMessageOn;
    // The game's progress the cases change: put back for the tests after them.
    u32 savedSecrets[2] = {Game::fPlayer1SecretCodeFlags0, Game::fPlayer1SecretCodeFlags1};
    u8 savedIdols = Game::fIdolCnt, savedDone = Game::fLevelChallengeDoneCnt, savedMovie = Game::latestUnlockedMovieId;
    s32 savedTimeAttack = Game::fArenaTimeAttack;
    void SetUp() override {
        gLevelManager = &lm;
        // The hints' switch as the game starts with it (on); a bare test process never ran that start.
        game.debug.textMessageOn = 1;
        s_playMode = kPlayModeFinal;
        Game::fIdolCnt = 0;
        Game::fLevelChallengeDoneCnt = 0;
        Game::fPlayer1SecretCodeFlags0 = Game::fPlayer1SecretCodeFlags1 = 0;
        Game::fArenaTimeAttack = 0;
        lm.pendingChallengeEffect = 65;
        lm.pendingMessage = 33;
        lm.initLevelChallenges();
    }
    void TearDown() override {
        s_playMode = savedMode;
        game.debug.textMessageOn = savedTextMessages;
        Game::fPlayer1SecretCodeFlags0 = savedSecrets[0];
        Game::fPlayer1SecretCodeFlags1 = savedSecrets[1];
        Game::fIdolCnt = savedIdols;
        Game::fLevelChallengeDoneCnt = savedDone;
        Game::latestUnlockedMovieId = savedMovie;
        Game::fArenaTimeAttack = savedTimeAttack;
        lm.level = kLevelNone;
        lm.initLevelChallenges();
    }
    void enter(int level) {
        lm.level = static_cast<eLevel>(level);
        lm.addLevelChallenges(false);
    }
    std::vector<s32> ids() {
        std::vector<s32> v;
        for (u32 i = 0; i < lm.challengeCount; i++) v.push_back(lm.challenges[i].id);
        return v;
    }
};

TEST_F(LevelChallenges, EachSetsListAndRewardAndTheInnModeRule) {
    struct Case {
        int level;
        bool timeAttack;
        std::vector<s32> list;
        u32 reward0, reward1;
    } cases[] = {
        {13, false, {0, 1, 2, 3, 4}, 0x40, 0},
        {20, false, {12, 7, 13, 14, 15, 16}, 0x40000000, 0},
        {26, false, {23, 24, 25, 26, 27, 28, 29, 30}, 0x80, 0},
        {33, false, {36, 37, 38}, 0x2, 0},
        {37, true, {34, 26, 23, 25}, 0, 0x60000},
    };
    for (const Case& c : cases) {
        lm.initLevelChallenges();
        Game::fArenaTimeAttack = c.timeAttack;
        enter(c.level);
        EXPECT_EQ(ids(), c.list) << c.level;
        EXPECT_EQ(lm.challengeRewards[0], c.reward0) << c.level;
        EXPECT_EQ(lm.challengeRewards[1], c.reward1) << c.level;
    }
    // A later level of a set keeps the set's list, done marks and all, unless
    // the game runs without inns.
    Game::fArenaTimeAttack = 0;
    enter(14);
    lm.challengeCounters[4][0] = 7;
    ASSERT_TRUE(lm.setLevelChallengeDone(33, true, 0.25f));
    enter(15);
    EXPECT_EQ(ids(), (std::vector<s32>{5, 6, 7, 33, 8}));
    EXPECT_EQ(lm.findLevelChallenge(33)->done, 1u);
    EXPECT_EQ(lm.challengeCounters[4][0], 7);
    s_playMode = kPlayModeDebug;
    enter(15);
    EXPECT_EQ(lm.findLevelChallenge(33)->done, 0u);
    EXPECT_EQ(lm.challengeCounters[4][0], 0);
    // Levels without goals in no-inn mode are left with none.
    enter(7);
    EXPECT_EQ(lm.challengeCount, 0u);
}

TEST_F(LevelChallenges, ADoneGoalSchedulesItsEffectOnceAndCountsEveryCall) {
    enter(13);
    u32 index = 99;
    ASSERT_NE(lm.findLevelChallenge(2, &index), nullptr);
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(lm.setLevelChallengeDone(2, true, 0.5f));
    EXPECT_EQ(lm.pendingChallengeEffect, 2);
    EXPECT_EQ(lm.pendingChallengeDelay, 0.5f);
    EXPECT_EQ(lm.challenges[2].done, 1u);
    EXPECT_EQ(lm.challenges[2].newlyDone, 1u);
    // Again: no new effect, but the count still rises.
    lm.pendingChallengeEffect = 65;
    EXPECT_TRUE(lm.setLevelChallengeDone(2, true, 0.25f));
    EXPECT_EQ(lm.pendingChallengeEffect, 65);
    EXPECT_EQ(Game::fLevelChallengeDoneCnt, 2);
    EXPECT_EQ(lm.pendingMessage, 33);
    // The third completion queues the hint about goals a quarter second after the effect.
    EXPECT_TRUE(lm.setLevelChallengeDone(4, true, 0.25f));
    EXPECT_EQ(lm.pendingMessage, 18);
    EXPECT_FLOAT_EQ(lm.pendingMessageDelay, 0.5f);
    // Not on the list: refused, nothing counted.
    EXPECT_FALSE(lm.setLevelChallengeDone(9, true, 0.25f));
    EXPECT_EQ(Game::fLevelChallengeDoneCnt, 3);
    EXPECT_FALSE(lm.checkAllChallengeDone());
    for (s32 id : {0, 1, 3}) lm.setLevelChallengeDone(id, true, 0.0f);
    EXPECT_TRUE(lm.checkAllChallengeDone());
    // The count stops at 255.
    Game::fLevelChallengeDoneCnt = 255;
    lm.setLevelChallengeDone(0, false, 0.0f);
    EXPECT_EQ(Game::fLevelChallengeDoneCnt, 255);
    EXPECT_EQ(lm.challenges[0].done, 0u);
}

TEST_F(LevelChallenges, TrainingRefusesCompletionsButTakesUndoing) {
    enter(2);
    ASSERT_EQ(ids(), (std::vector<s32>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(lm.setLevelChallengeDone(1, true, 0.25f));
    EXPECT_EQ(lm.challenges[1].done, 0u);
    EXPECT_TRUE(lm.setLevelChallengeDone(1, false, 0.25f));
    EXPECT_EQ(Game::fLevelChallengeDoneCnt, 1);
}

TEST_F(LevelChallenges, IdolsAndAnEarlierCompletionMarkGoalsDoneAtTheStart) {
    Game::fIdolCnt = 3;
    enter(16);
    EXPECT_EQ(lm.findLevelChallenge(31)->done, 1u);
    EXPECT_EQ(lm.findLevelChallenge(9)->done, 0u);
    EXPECT_EQ(lm.findLevelChallenge(31)->newlyDone, 0u);
    // The set's reward bit already unlocked: every goal done, counted once.
    Game::fPlayer1SecretCodeFlags0 = 0x40;
    enter(13);
    for (u32 i = 0; i < lm.challengeCount; i++) EXPECT_EQ(lm.challenges[i].done, 1u) << i;
    EXPECT_EQ(Game::fLevelChallengeDoneCnt, 1);
    // Rewards go into the unlock bits; mask 1 names the movie.
    lm.setLevelChallengeRewards(0x100, 1);
    lm.setLevelChallengeRewards(0x5, 2);  // no such mask
    lm.checkLevelChallengeRewards();
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, 0x100u);
    EXPECT_EQ(Game::latestUnlockedMovieId, 41);
}

TEST_F(LevelChallenges, ARestartUndoesThisAttemptAndAnExitKeepsTheCounts) {
    enter(13);
    lm.setLevelChallengeDone(0, true, 0.0f);
    lm.challengeCounters[0][0] = 3;
    lm.challengeCounters[2][0] = 5;
    lm.exitLevelChallenges();
    EXPECT_EQ(lm.challengeCounters[0][1], 3);
    EXPECT_EQ(lm.challengeCounters[2][1], 0) << "the third pair is never saved";
    lm.challengeCounters[0][0] = 8;
    lm.setLevelChallengeDone(1, true, 0.0f);
    lm.challenges[0].newlyDone = 0;  // as a new level of the set leaves it
    lm.resetLevelChallenges();
    EXPECT_EQ(lm.challenges[0].done, 1u);
    EXPECT_EQ(lm.challenges[1].done, 0u);
    EXPECT_EQ(lm.challengeCounters[0][0], 3);
    EXPECT_EQ(lm.challengeCounters[2][0], 5);
    lm.resetLevelChallengeVars();
    EXPECT_EQ(lm.challengeValues[7], 99999u);
    EXPECT_EQ(lm.challengeCounters[0][0], 0);
}

// The cases in one table: each row enters a level (after an earlier
// level of the set when one is named), reports completions and maybe
// restarts, and reads the list's done marks and the completion count.
TEST_F(LevelChallenges, CompletionsByCase) {
    struct Call {
        s32 id;
        bool done;
        bool accepted;
    };
    struct Case {
        const char* what;
        int before;                // a level entered first, -1 none
        std::vector<Call> callsBefore;
        int level;
        u8 idols;
        std::vector<Call> calls;
        bool restart;
        std::vector<s32> doneIds;
        u8 count;
        s32 pending;
    } cases[] = {
        {"challenge 3 twice", -1, {}, 13, 0, {{3, true, true}, {3, true, true}}, false, {3}, 2, 3},
        {"clearing counts too", -1, {}, 13, 0, {{0, true, true}, {0, false, true}}, false, {}, 2, 0},
        {"training refuses", -1, {}, 2, 0, {{1, true, false}, {4, true, false}}, false, {}, 0, 65},
        {"not on the list", -1, {}, 13, 0, {{9, true, false}}, false, {}, 0, 65},
        {"level 15 keeps 14's list", 14, {{33, true, true}}, 15, 0, {{8, true, true}}, false, {33, 8}, 2, 8},
        {"three idols complete 31", -1, {}, 16, 3, {}, false, {31}, 0, 65},
        {"a restart undoes 10 only", 16, {{9, true, true}}, 17, 0, {{10, true, true}}, true, {9}, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Game::fIdolCnt = c.idols;
        if (c.before >= 0) enter(c.before);
        for (const Call& k : c.callsBefore) EXPECT_EQ(lm.setLevelChallengeDone(k.id, k.done, 0.25f), k.accepted);
        enter(c.level);
        for (const Call& k : c.calls) EXPECT_EQ(lm.setLevelChallengeDone(k.id, k.done, 0.25f), k.accepted) << k.id;
        if (c.restart) lm.resetLevelChallenges();
        std::vector<s32> done;
        for (u32 i = 0; i < lm.challengeCount; i++)
            if (lm.challenges[i].done) done.push_back(lm.challenges[i].id);
        EXPECT_EQ(done, c.doneIds);
        EXPECT_EQ(Game::fLevelChallengeDoneCnt, c.count);
        EXPECT_EQ(lm.pendingChallengeEffect, c.pending);
    }
}

// The arenas' reward movies, first matching bit of mask 1 winning.
TEST_F(LevelChallenges, ArenaRewardsNameTheirMovie) {
    struct Case {
        int level;
        bool timeAttack;
        u32 flags0, flags1;
        u8 movie;  // 0: unchanged
    } cases[] = {
        {37, true, 0, 0x60000, 47},  // both of arena 6's bits; 0x20000 is tested first
        {32, true, 0, 0x8, 49},
        {34, true, 0, 0x100, 41},
        {33, false, 0x2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetUp();
        Game::latestUnlockedMovieId = 0;
        Game::fArenaTimeAttack = c.timeAttack;
        enter(c.level);
        lm.checkLevelChallengeRewards();
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, c.flags0);
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, c.flags1);
        EXPECT_EQ(Game::latestUnlockedMovieId, c.movie);
    }
    EXPECT_EQ(level_rewardMovieId(0x40000), 51);
    EXPECT_EQ(level_rewardMovieId(0x1), 0);
    Game::latestUnlockedMovieId = 0;
}

// The announcement's lines: 25 characters at most, cut after the last space
// while more follows; a run of 25 without a space is cut at 25.
TEST(ChallengeLines, BreakAfterTheLastSpace) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcd efgh ijkl mnop qrstuv wxyz", {"abcd efgh ijkl mnop ", "qrstuv wxyz"}},  // 31: 20 + 11
        {"short one", {"short one"}},
        {"exactly twenty four char", {"exactly twenty four char"}},
        {"twenty five characters ab", {"twenty five characters ", "ab"}},  // 25 left: still cut
        {std::string(30, 'x'), {std::string(25, 'x'), std::string(5, 'x')}},
        {"", {}},
        // Seven cut lines, then the rest in one last line of 25.
        {"aaaa " + std::string(182, 'b'),
         {"aaaa ", std::string(25, 'b'), std::string(25, 'b'), std::string(25, 'b'), std::string(25, 'b'),
          std::string(25, 'b'), std::string(25, 'b'), std::string(25, 'b')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char lines[kChallengeMaxLines + 1][kChallengeLineChars + 1];
        const u32 n = level_breakChallengeLines(c.text.c_str(), lines);
        std::vector<std::string> got(lines, lines + n);
        EXPECT_EQ(got, c.lines);
    }
}

namespace {

// The strings the announcements read, as the game's string table holds them.
struct ChallengeStrings {
    StringTable::Entry entries[8] = {{801, "Find the idol hidden among the fallen stones of the old hall"},
                                     {800, "Defeat the guard"},
                                     {908, "ALL DONE"},
                                     {915, "well fought"},
                                     {911, "reward"},
                                     {916, "see extras"},
                                     {918, "Challenge"},
                                     {802, "x"}};
    StringTable table;
    StringTableManager manager;
    StringTableManager* saved = gStringTableManager;
    ChallengeStrings() {
        table.index = entries;
        table.count = 8;
        manager.current = &table;
        gStringTableManager = &manager;
    }
    ~ChallengeStrings() {
        gStringTableManager = saved;
        manager.current = nullptr;
    }
};

std::vector<std::string> shownWords(const ComboSfxSoundText& w) {
    std::vector<std::string> v;
    for (u32 i = 0; i < w.count; i++) v.push_back(w.texts[i]);
    return v;
}

}  // namespace

// A reported goal waits out its delay and the player's busy moments, then
// shows its title and text and pauses the game; the whole list done shows the
// closing words, pays the reward and queues the hint about rewards.
TEST_F(LevelChallenges, PendingEffectWaitsForThePlayerThenAnnounces) {
    ChallengeStrings strings;
    actortest::Figure<Player> player{kObjPlayer, 0};
    Player& p = *player.a;
    p.killComboStage = kKillComboNone;
    p.comboSfx.words.init();
    ObjHandle* savedPlayer = gPlayer1Handle;
    gPlayer1Handle = &player.handle;
    const float savedFrameTime = game.frameTime;
    game.frameTime = 0.1f;
    game.stateFlags = 0;
    enter(13);
    lm.setLevelChallengeDone(1, true, 0.25f);
    EXPECT_FALSE(lm.checkPendingChallengeEffect());  // 0.15 s left
    EXPECT_FALSE(lm.checkPendingChallengeEffect());  // 0.05 s left
    p.comboSfx.active = 1;
    EXPECT_FALSE(lm.checkPendingChallengeEffect());
    EXPECT_FALSE(lm.checkPendingChallengeEffect()) << "busy: the effect waits";
    EXPECT_EQ(lm.pendingChallengeEffect, 1);
    p.comboSfx.active = 0;
    EXPECT_TRUE(lm.checkPendingChallengeEffect());
    EXPECT_EQ(lm.pendingChallengeEffect, 65);
    EXPECT_EQ(shownWords(p.comboSfx.words),
              (std::vector<std::string>{"Challenge 2", "Find the idol hidden ", "among the fallen stones ",
                                        "of the old hall"}));
    EXPECT_EQ(p.comboSfx.words.sounds[0], 182);
    EXPECT_EQ(p.comboSfx.words.sounds[1], 182);
    EXPECT_EQ(p.comboSfx.words.sounds[2], 12);
    EXPECT_FLOAT_EQ(p.comboSfx.words.times[3], 3.0f);
    EXPECT_TRUE(p.comboSfx.words.isRunning());
    EXPECT_EQ(game.stateFlags & 1, 1u);
    game.pause(false, 0.0f);

    // The rest of the list: the closing sequence and the reward.
    p.comboSfx.words.clear();
    for (s32 id : {0, 2, 3, 4}) lm.setLevelChallengeDone(id, true, 0.0f);
    lm.pendingMessage = 33;
    EXPECT_TRUE(lm.checkPendingChallengeEffect());
    EXPECT_EQ(shownWords(p.comboSfx.words),
              (std::vector<std::string>{"ALL DONE", "well fought", "reward", "see extras"}));
    EXPECT_EQ(p.comboSfx.words.sounds[1], kComboNoSound);
    EXPECT_EQ(p.comboSfx.words.sounds[3], 472);
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, 0x40u);
    EXPECT_EQ(lm.pendingMessage, 16);
    EXPECT_EQ(game.stateFlags & 1, 1u);
    game.pause(false, 0.0f);
    p.comboSfx.words.clear();
    fgame_unpaused_timer = 0;
    game.frameTime = savedFrameTime;
    gPlayer1Handle = savedPlayer;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
