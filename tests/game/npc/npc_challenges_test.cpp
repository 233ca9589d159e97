// An enemy's death counts toward the level's kill goals: within two minutes
// of the body-count clock 15 kills, within five 18, 28, 30, 31 and 55; one
// death may complete several at once, and a late one none.
#include <gtest/gtest.h>

#include <set>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "npc/npc.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(NpcKillChallenges, EachDeathCountsAndCompletesTheGoalsItReaches) {
    LevelManager& lm = game.levelManager;
    gLevelManager = &lm;
    const int savedMode = s_playMode;
    const float savedTimer = Game::fArenaBodyCntTimer;
    const s32 savedTimeAttack = Game::fArenaTimeAttack;
    s_playMode = kPlayModeFinal;
    Game::fArenaTimeAttack = 0;
    struct Case {
        float clock;
        u8 killsBefore;
        std::set<s32> done;
    } cases[] = {
        {100.0f, 13, {}},
        {100.0f, 14, {35}},
        {121.0f, 14, {}},
        {100.0f, 29, {35, 36, 42, 47}},  // several at one death
        {200.0f, 30, {36, 42, 47, 52}},
        {300.0f, 54, {36, 42, 47, 52, 56}},
        {301.0f, 54, {}},
    };
    const s32 kGoals[] = {35, 36, 42, 47, 52, 56};
    for (const Case& c : cases) {
        lm.initLevelChallenges();
        lm.level = kLevelRuins;
        for (s32 id : kGoals) lm.addLevelChallenge(id);
        lm.challengeCounters[12][0] = c.killsBefore;
        Game::fArenaBodyCntTimer = c.clock;
        EXPECT_EQ(npc_checkKilledLevelChallenge(), 1);
        EXPECT_EQ(lm.challengeCounters[12][0], c.killsBefore + 1);  // the arena's kill count
        for (s32 id : kGoals)
            EXPECT_EQ(lm.findLevelChallenge(id)->done != 0, c.done.count(id) != 0)
                << "goal " << id << " at " << c.clock << " s, kill " << c.killsBefore + 1;
    }
    lm.challengeCounters[12][0] = 255;
    EXPECT_EQ(npc_checkKilledLevelChallenge(), 1);
    EXPECT_EQ(lm.challengeCounters[12][0], 255);  // it stops at 255
    lm.resetLevelChallengeVars();
    lm.level = kLevelNone;
    lm.initLevelChallenges();
    Game::fArenaBodyCntTimer = savedTimer;
    Game::fArenaTimeAttack = savedTimeAttack;
    s_playMode = savedMode;
}

// The kill count is the arena's counter pair: a round played again after a
// restart counts its own kills only, so 15 kills must fall in that round.
TEST(NpcKillChallenges, PlayAgainCountsTheNewRoundOnly) {
    LevelManager& lm = game.levelManager;
    gLevelManager = &lm;
    const float savedTimer = Game::fArenaBodyCntTimer;
    const s32 savedTimeAttack = Game::fArenaTimeAttack;
    Game::fArenaTimeAttack = 0;
    Game::fArenaBodyCntTimer = 100.0f;
    lm.level = eLevel(32);
    lm.initLevelChallenges();
    lm.addLevelChallenge(35);
    for (int i = 0; i < 10; i++) npc_checkKilledLevelChallenge();
    lm.resetLevelChallenges();  // the restart of "play again"
    EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterKills), 0);
    for (int i = 0; i < 14; i++) npc_checkKilledLevelChallenge();
    EXPECT_FALSE(lm.findLevelChallenge(35)->done) << "14 kills in the round";
    npc_checkKilledLevelChallenge();
    EXPECT_TRUE(lm.findLevelChallenge(35)->done);
    lm.pendingChallengeEffect = LevelChallenge::kNone;
    lm.level = kLevelNone;
    lm.initLevelChallenges();
    Game::fArenaBodyCntTimer = savedTimer;
    Game::fArenaTimeAttack = savedTimeAttack;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
