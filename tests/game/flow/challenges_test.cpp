// The level's goals: the list each level set gets, completing a goal and
// the effect it schedules, the refusals, the reward bits, and what a level
// exit and a restart do to the completions and the counters.
#include <gtest/gtest.h>

#include <vector>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"

namespace {

struct LevelChallenges : ::testing::Test {
    LevelManager& lm = game.levelManager;
    int savedMode = s_playMode;
    void SetUp() override {
        gLevelManager = &lm;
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

}  // namespace
