// An enemy's death counts toward the level's kill goals: within two minutes
// of the body-count clock 15 kills, within five 18, 28, 30, 31 and 55; one
// death may complete several at once, and a late one none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "npc/npc.h"
#include "player/player.h"
#include "game/flow/demo_arena_run.h"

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

// The kill count is the arena's counter pair: a round played again after the
// arena's restart counts its own kills only. In the first arena, the player
// fells its one enemy; at the round's end cross answers "play again", the
// arena restarts with the enemy back, and he fells it again.
// The pad script's last field: the first round's walk, lock beam and swings.
constexpr u64 kScriptEnd = 720;

struct PlayAgainRun {
    u32 killsAtFirstEnd = 99, killsAtRestart = 99, killsInSecondRound = 0;
    bool firstOver = false, restarted = false, secondKill = false;
    u64 lastField = 0, overField = 0, restartField = 0;
} gPlayAgain;

void playAgainHook() {
    PlayAgainRun& r = gPlayAgain;
    LevelManager& lm = game.levelManager;
    const u64 field = demotest::levelField();
    r.lastField = field;
    const u32 kills = lm.challengeCounter(LevelManager::kCounterKills);
    if (!r.firstOver && Game::fArenaGameOver) {
        r.firstOver = true;
        r.overField = field;
        r.killsAtFirstEnd = kills;
    }
    if (r.firstOver && !r.restarted && !Game::fArenaGameOver && !Game::fArenaGameStarted) {
        r.restarted = true;
        r.restartField = field;
        r.killsAtRestart = kills;
    }
    if (r.restarted) {
        r.killsInSecondRound = std::max(r.killsInSecondRound, kills);
        if (kills > 0) r.secondKill = true;
    }
    // Once the pad script is done (the first round): cross every 16 fields
    // answers "play again"; in the round played again he goes to the enemy
    // and swings at it.
    if (field > kScriptEnd) {
        const u64 beat = field % 16;
        Player* p = demotest::player();
        Npc* e = demotest::demoEnemy();
        if (r.restarted && p && e && e->life.hitPoints > 0.0f) {
            const Point4d *at = p->getPosition(), *to = e->getPosition();
            const float dx = to->x - at->x, dz = to->z - at->z;
            if (dx * dx + dz * dz > 2.5f * 2.5f) demotest::push(std::atan2(dx, dz));
            else if (beat == 0) demotest::press(kPadCross);
            else if (beat == 3) demotest::letGo();
        } else if (!r.restarted) {
            if (beat == 0) demotest::press(kPadCross);
            else if (beat == 3) demotest::letGo();
        }
    }
    if ((r.secondKill && field % 50 == 0) || field >= 3000) demotest::endLevel();
}

// What the arena's rounds leave in the game for good (records, rewards):
// the run starts from a game that has won nothing, and these come back after.
struct KeptRecords {
    float best[6];
    u8 bodies[6];
    u32 codes0 = Game::fPlayer1SecretCodeFlags0, codes1 = Game::fPlayer1SecretCodeFlags1;
    u8 movie = Game::latestUnlockedMovieId;
    u8 done = Game::fLevelChallengeDoneCnt;
    KeptRecords() {
        std::copy(std::begin(Game::fArenaBestTimes), std::end(Game::fArenaBestTimes), best);
        std::copy(std::begin(Game::fArenaBestBodyCnt), std::end(Game::fArenaBestBodyCnt), bodies);
        Game::fPlayer1SecretCodeFlags0 = Game::fPlayer1SecretCodeFlags1 = 0;
        Game::fArenaBestTimes[0] = 6000.0f;
    }
    ~KeptRecords() {
        std::copy(std::begin(best), std::end(best), Game::fArenaBestTimes);
        std::copy(std::begin(bodies), std::end(bodies), Game::fArenaBestBodyCnt);
        Game::fPlayer1SecretCodeFlags0 = codes0, Game::fPlayer1SecretCodeFlags1 = codes1;
        Game::latestUnlockedMovieId = movie;
        Game::fLevelChallengeDoneCnt = done;
    }
};

TEST(NpcKillChallenges, PlayAgainCountsTheNewRoundOnly) {
    gPlayAgain = PlayAgainRun{};
    const KeptRecords kept;
    using padtest::input;
    // Toward the enemy (who comes for him), the lock beam, then cross every
    // 16 fields: his swings in the first round.
    std::vector<fixtures::PadScriptStep> pad = {{60, 0, 0, input(0, 0x80, 0x00)},
                                                {100, 0, 0, input(0)},
                                                {110, 0, 0, input(0, 0x80, 0x80, 0x80, 0x00)},
                                                {120, 0, 0, input(0)}};
    for (u64 f = 130; f < kScriptEnd - 16; f += 16) {
        pad.push_back({f, 0, 0, input(kPadCross)});
        pad.push_back({f + 3, 0, 0, input(0)});
    }
    const int rc = demotest::runArena1(playAgainHook, false, pad);
    const PlayAgainRun r = gPlayAgain;
    gPlayAgain = PlayAgainRun{};
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.firstOver) << "the first round did not end";
    EXPECT_EQ(r.killsAtFirstEnd, 1u);
    ASSERT_TRUE(r.restarted) << "the arena did not restart (" << r.lastField << " fields)";
    EXPECT_EQ(r.killsAtRestart, 0u) << "the restart kept the first round's kills";
    ASSERT_TRUE(r.secondKill) << "the enemy did not fall again (round over at field " << r.overField
                              << ", restarted at " << r.restartField << ", run ended at " << r.lastField << ")";
    EXPECT_EQ(r.killsInSecondRound, 1u) << "the second round counted the first round's kill";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
