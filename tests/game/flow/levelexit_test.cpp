// How a level ends: the story order of the exits, the level replays, the
// returns to an inn and to a section's start, a restart on a continued
// section, the death sequence's states, and the arena's rounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/script_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A script with the labels the level flow starts, each parked; its variables are fresh.
void startFlowScript() {
    fixtures::ScriptWriter w;
    for (const char* label : {"RestartMenu", "ContinueLoadMessage", "ErrorLoadingGame2", "GetArenaMode",
                              "GetArenaContinue", "MAIN"}) {
        w.label(label);
        fixtures::parkThread(w);
    }
    game.frontendManager.destroy();
    game.frontendManager.fe_start_text(w.text().c_str());
}

struct LevelExit : ::testing::Test {
    LevelManager& lm = game.levelManager;
    int savedMode = s_playMode;
    u64 savedFlags = Game::sFlags;
    ScreenEffects* savedEffects = game.levelManager.screenEffects;
    AutoSaver* savedSaver = game.levelManager.autoSaver;
    float savedFrameTime = game.frameTime;
    void SetUp() override {
        // No level runs: no faders and no auto-saver.
        lm.screenEffects = nullptr;
        lm.autoSaver = nullptr;
        gLevelManager = &lm;
        gFrontendManager = &game.frontendManager;
        s_playMode = kPlayModeFinal;
        Game::fLevelCheatActive = Game::fLevelCheatFromInn = 0;
        Game::fRecentInnLevel = kLevelNone;
        game.exitFlags = 0;
        game.returnToShell = 0;
        game.loadFromCard = 0;
        Game::sFlags = 0;
        lm.previousLevel = lm.nextLevel = kLevelNone;
        lm.deathState = 0;
        lm.deathTimer = 0.0f;
        lm.resetFlag = 0;
        lm.recordSave(255, 255);
        startFlowScript();
    }
    void TearDown() override {
        lm.screenEffects = savedEffects;
        lm.autoSaver = savedSaver;
        game.frameTime = savedFrameTime;
        game.exitRequested = 0;
        s_playMode = savedMode;
        Game::sFlags = savedFlags;
        Game::fLevelCheatActive = Game::fLevelCheatFromInn = 0;
        Game::fRecentInnLevel = kLevelNone;
        game.exitFlags = 0;
        game.exitFrame = -1;
        game.returnToShell = 0;
        game.stateFlags = 0;
        game.resetting = 0;
        game.frontendManager.destroy();
        lm.level = lm.previousLevel = lm.nextLevel = kLevelNone;
        lm.deathState = 0;
        lm.resetFlag = 0;
        lm.arenaModeState = lm.arenaPlayAgainState = lm.arenaKeepMode = lm.arenaAutoSavePending = 0;
        Game::fArenaGameStarted = Game::fArenaGameOver = Game::fArenaCanExit = Game::fArenaTimeAttack = 0;
        lm.initLevelChallenges();
    }
    void leave(int level) {
        lm.level = eLevel(level);
        ASSERT_TRUE(lm.exitLevel());
    }
};

u64 bits(int first, int last) {
    u64 m = 0;
    for (int n = first; n <= last; n++) m |= u64{1} << n;
    return m;
}

TEST_F(LevelExit, StoryOrderOfTheLevels) {
    struct Case {
        int level;
        u64 flags;
        int chosen;  // the next level the scripts chose (40: none)
        int previous;
        int next;
        bool innOpened;
    } cases[] = {
        {1, 0, 40, 9, 9, false},                  // the sage's: back where the player came from
        {1, 0, 13, 40, 13, false},                // ... or on, when he came from nowhere
        {3, 0, 40, 7, 7, false},                  // training: back, and marked done
        {7, 0, 40, 40, 7, false},                 // an inn without a choice stays
        {9, 0, 16, 40, 16, false},                // an inn keeps the scripts' choice
        {11, 0, 40, 40, 22, false},
        {12, 0, 40, 40, 7, false},
        {13, 0, 40, 40, 7, false},
        {13, bits(13, 13), 40, 40, 8, true},
        {14, bits(13, 14), 40, 40, 15, true},
        {14, bits(14, 14), 40, 40, 8, false},
        {19, 0xFE000, 40, 40, 10, true},
        {22, 0x77E000, 40, 40, 23, false},
        {25, 0x3F7E000 & ~bits(24, 24), 40, 40, 25, false},  // level 25 repeats until all but 19 are beaten
        {25, 0x3F7E000, 40, 40, 26, false},
        {25, u64{1} << 41, 40, 40, 26, false},               // the last level beaten: every way is open
        {28, 0x1FF7E000, 40, 40, 7, false},
        {30, 0, 40, 40, 7, false},
    };
    for (const Case& c : cases) {
        Game::sFlags = c.flags;
        lm.nextLevel = eLevel(c.chosen);
        lm.previousLevel = eLevel(c.previous);
        leave(c.level);
        EXPECT_EQ(lm.nextLevel, c.next) << c.level;
        EXPECT_EQ(lm.previousLevel, c.level) << c.level;
        EXPECT_EQ((Game::sFlags >> 60) & 1, c.innOpened ? 1u : 0u) << c.level;
        if (c.level == 3) {
            EXPECT_TRUE(Game::sFlags & bits(3, 3));
        }
    }
}

TEST_F(LevelExit, ReplaysFromTheSageAndFromAnInn) {
    struct Case {
        int level;
        bool fromInn;
        u16 exitFlags;
        int recentInn;
        int next, previous;
        bool ends;       // the replay is over: exit flag 0x1, cheats cleared
        int recentAfter;
    } cases[] = {
        {1, false, 0, 40, 40, 9, false, 9},    // on the sage's level the inn he came from is noted
        {8, true, 0, 40, 13, 8, false, 8},     // an inn's replay level
        {7, true, 0, 40, 26, 7, false, 7},
        {16, false, 0, 40, 9, 16, false, 40},  // a section that continues goes on in story order
        {16, false, kExitScript, 9, 1, 9, true, 40},
        {13, true, 0, 8, 8, 8, true, 40},      // back to the inn the replay started from
        {13, false, 0, 8, 1, 8, true, 40},     // or to the sage
    };
    for (const Case& c : cases) {
        Game::fLevelCheatActive = 1;
        Game::fLevelCheatFromInn = c.fromInn;
        Game::fRecentInnLevel = static_cast<u32>(c.recentInn);
        game.exitFlags = c.exitFlags;
        lm.previousLevel = eLevel(9);
        lm.nextLevel = kLevelNone;
        leave(c.level);
        EXPECT_EQ(lm.nextLevel, c.next) << c.level;
        EXPECT_EQ(lm.previousLevel, c.previous) << c.level;
        EXPECT_EQ((game.exitFlags & kExitLevel) != 0, c.ends) << c.level;
        EXPECT_EQ(Game::fLevelCheatActive == 0, c.ends) << c.level;
        EXPECT_EQ(Game::fRecentInnLevel, static_cast<u32>(c.recentAfter)) << c.level;
    }
    // Leaving the last level toward the first inn forgets its section.
    Game::sFlags = bits(13, 28);
    Game::fLevelCheatActive = Game::fLevelCheatFromInn = 1;
    Game::fRecentInnLevel = kLevelInn1;
    game.exitFlags = 0;
    leave(kLevelNecroExam);
    EXPECT_EQ(lm.nextLevel, kLevelInn1);
    EXPECT_EQ(Game::sFlags, bits(13, 25));
}

TEST_F(LevelExit, ReturnsToTheInnAndToTheSectionStartClearTheirBits) {
    struct Case {
        int level;
        u16 flag;
        bool replay;
        int next;
        u64 left;  // of bits 13 to 28
    } cases[] = {
        {13, kExitToInn, false, 7, 0},
        {17, kExitToInn, false, 9, bits(13, 15)},
        {21, kExitToInn, true, 10, bits(13, 19)},
        {24, kExitToInn, false, 11, bits(13, 21)},
        {15, kExitRestart, false, 14, bits(13, 13) | bits(16, 28)},
        {24, kExitRestart, false, 22, bits(13, 21) | bits(26, 28)},
        {24, kExitRestart, true, 22, bits(13, 28)},  // a replay keeps them
        {27, kExitRestart, false, 26, bits(13, 25)},
    };
    for (const Case& c : cases) {
        Game::sFlags = bits(13, 28);
        Game::fLevelCheatActive = c.replay;
        game.exitFlags = c.flag;
        leave(c.level);
        EXPECT_EQ(lm.nextLevel, c.next) << c.level;
        EXPECT_EQ(lm.previousLevel, c.level) << c.level;
        EXPECT_EQ(Game::sFlags, c.left) << c.level;
        if (c.flag == kExitToInn) {
            EXPECT_EQ(Game::fLevelCheatActive, 0u) << c.level;
        }
    }
    // Neither applies elsewhere: the story order decides.
    for (int level : {kLevelInn1 + 1, 14}) {
        lm.level = eLevel(level);
        EXPECT_EQ(level_returnToPreviousInn(), level == 14) << level;
        EXPECT_FALSE(level_returnToBeginningOfLevel()) << level;
    }
}

TEST_F(LevelExit, RestartOnAContinuedSectionIsAnExitToItsStart) {
    Game::sFlags = bits(13, 28);
    lm.level = eLevel(18);
    level_restartLevel(false);
    EXPECT_TRUE(game.exitFlags & kExitRestart);
    EXPECT_EQ(lm.nextLevel, 16);
    EXPECT_EQ(Game::sFlags, bits(13, 15) | bits(20, 28));
    EXPECT_EQ(game.restartRequested, 0);
}

TEST_F(LevelExit, LatestMovieFromTheFirstRewardBit) {
    struct Case {
        u32 mask;
        u32 id;
    } cases[] = {{0x8, 49}, {0x20 | 0x40000, 39}, {0x20000, 47}, {0x40000, 51}, {0x1, 51}};
    for (const Case& c : cases) {
        Game::latestUnlockedMovieId = 0;
        EXPECT_EQ(level_setLatestMovieId(c.mask), c.id) << c.mask;
        EXPECT_EQ(Game::latestUnlockedMovieId, c.mask == 0x1 ? 0 : c.id) << c.mask;
    }
}

// ---- the death sequence ----------------------------------------------------------------

void runFrames(LevelManager& lm, int frames) {
    for (int i = 0; i < frames; i++) lm.updateDeathSequence();
}

TEST_F(LevelExit, ASecondDeathAndADeathDuringARestartAreIgnored) {
    lm.level = kLevelRuins;
    lm.startDeathSequence();
    EXPECT_EQ(lm.deathState, 1);
    lm.deathState = 4;
    lm.startDeathSequence();
    EXPECT_EQ(lm.deathState, 4);
    lm.deathState = 0;
    lm.resetFlag = 1;
    lm.startDeathSequence();
    EXPECT_EQ(lm.deathState, 0);
    // On an arena whose round may be left, dying starts nothing.
    lm.resetFlag = 0;
    lm.level = kLevelArena1;
    Game::fArenaCanExit = 1;
    lm.startDeathSequence();
    EXPECT_EQ(lm.deathState, 0);
}

TEST_F(LevelExit, ArenaDeathEndsTheRoundAfterFourSeconds) {
    game.frameTime = 1.0f / 60.0f;
    lm.level = kLevelArena1;
    lm.startDeathSequence();
    runFrames(lm, 2);
    EXPECT_EQ(lm.deathState, 2);
    EXPECT_STREQ(game.frontendManager.fe_get_data("pause_menu_disabled"), "1");
    runFrames(lm, 4 * 60 - 5);
    EXPECT_EQ(lm.deathState, 2);
    EXPECT_EQ(Game::fArenaCanExit, 0);
    runFrames(lm, 10);
    EXPECT_EQ(lm.deathState, 0);
    EXPECT_EQ(Game::fArenaCanExit, 1);
}

TEST_F(LevelExit, ContinueWithAndWithoutARecordedSave) {
    lm.level = kLevelRuins;
    game.frameTime = 1.0f / 60.0f;
    FrontendManager& fe = game.frontendManager;
    struct Case {
        bool saved;
        const char* card;    // "clmMemCard" (null: unset)
        const char* status;  // "clmStatus"
        int state;           // after the answers
        bool saveKept;
    } cases[] = {
        {false, nullptr, nullptr, 8, false},  // no save: straight to the fade
        {true, "0", "2", 9, false},            // the load goes ahead: the save is forgotten
        {true, "2", "1", 4, true},             // the load declined: the menu again
        {true, "1", nullptr, 8, true},         // no answer within 3.5 s: the level restarts from its start
    };
    for (const Case& c : cases) {
        startFlowScript();
        lm.recordSave(c.saved ? 0 : 255, c.saved ? 1 : 255);
        lm.deathState = 4;
        fe.fe_set_data("__rsreturnvalue", "2");
        runFrames(lm, 1);
        EXPECT_EQ(lm.deathState, 5);
        fe.fe_set_data("__rsreturnvalue", "0");
        runFrames(lm, 1);
        EXPECT_EQ(lm.deathState, c.saved ? 6 : 7) << c.saved;
        if (c.card) fe.fe_set_data("clmMemCard", c.card);
        if (c.status) fe.fe_set_data("clmStatus", c.status);
        runFrames(lm, c.status ? 2 : 4 * 60);
        EXPECT_EQ(lm.deathState, c.state) << (c.card ? c.card : "none");
        EXPECT_EQ(lm.lastSaveSlot != 255, c.saveKept) << (c.card ? c.card : "none");
    }
    // The fade's end starts the restart.
    lm.deathState = 8;
    level_DeathFaderDone(FADER_REPLACED, 0);
    EXPECT_EQ(lm.deathState, 8);
    level_DeathFaderDone(FADER_FINISHED, 0);
    EXPECT_EQ(lm.deathState, 9);
}

TEST_F(LevelExit, QuittingDuringAReplayStaysInTheGame) {
    game.frameTime = 1.0f / 60.0f;
    for (bool replay : {false, true}) {
        lm.level = kLevelRuins;
        Game::fLevelCheatActive = replay;
        Game::fRecentInnLevel = kLevelNone;
        game.exitFlags = 0;
        game.returnToShell = 0;
        lm.deathState = 4;
        game.frontendManager.fe_set_data("__rsreturnvalue", "1");
        runFrames(lm, 1);
        EXPECT_EQ(lm.deathState, 10);
        game.frontendManager.fe_set_data("__rsreturnvalue", "0");
        runFrames(lm, 8 * 60 + 5);
        EXPECT_EQ(lm.deathState, 8) << replay;
        EXPECT_TRUE(game.exitFlags & 0x10);
        EXPECT_EQ(game.returnToShell, replay ? 0u : 1u);
        EXPECT_EQ(lm.nextLevel, replay ? kLevelSage : kLevelNone);
    }
}

// ---- arena rounds ----------------------------------------------------------------------

struct ArenaRound : LevelExit {
    void SetUp() override {
        LevelExit::SetUp();
        game.frameTime = 1.0f / 60.0f;
        game.stateFlags = 0;
        lm.pendingChallengeEffect = 65;
        lm.pendingMessage = 33;
        for (int i = 0; i < 6; i++) {
            Game::fArenaBestTimes[i] = 6000.0f;
            Game::fArenaBestBodyCnt[i] = 0;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 6; i++) {
            Game::fArenaBestTimes[i] = 6000.0f;
            Game::fArenaBestBodyCnt[i] = 0;
        }
        LevelExit::TearDown();
    }
    void start(int arena, bool timeAttack) {
        lm.level = eLevel(kLevelArena1 + arena);
        Game::fArenaTimeAttack = timeAttack;
        lm.arenaModeState = 2;
        ASSERT_TRUE(lm.startArenaGame());
    }
};

TEST_F(ArenaRound, BodyCountEndsWithItsBestAnnouncedOnlyWhenBeaten) {
    struct Case {
        u8 best, kills;
        u8 bestAfter;
        bool held;  // the game paused for the announcement
    } cases[] = {{10, 14, 14, true}, {14, 14, 14, false}, {20, 14, 20, false}};
    for (const Case& c : cases) {
        game.stateFlags = 0;
        start(0, false);
        EXPECT_EQ(Game::fArenaBodyCntTimer, 120.0f);
        Game::fArenaBestBodyCnt[0] = c.best;
        lm.challengeCounters[12][0] = c.kills;
        Game::fArenaBodyCntTimer = 0.01f;
        lm.updateArena();
        EXPECT_EQ(Game::fArenaGameOver, 1);
        EXPECT_EQ(Game::fArenaBestBodyCnt[0], c.bestAfter);
        EXPECT_EQ((game.stateFlags & 1) != 0, c.held);
        ASSERT_NE(lm.findLevelChallenge(35), nullptr);
        EXPECT_EQ(lm.findLevelChallenge(35)->done, 0u);  // 15 kills are needed
    }
}

TEST_F(ArenaRound, TimeAttackResultsAndTheirShownTime) {
    struct Case {
        float best, time;
        float bestAfter;
        bool over;
    } cases[] = {
        {6000.0f, 61.5f, 61.5f, true},
        {61.5f, 61.5f, 61.5f, true},         // an equal time announces nothing
        {6000.0f, 1800.0f, 6000.0f, true},   // given up: no result
    };
    game.frameTime = 0.25f;  // sums that are exact
    for (const Case& c : cases) {
        game.stateFlags = 0;
        start(2, true);
        Game::fArenaBestTimes[2] = c.best;
        Game::fArenaTimeAttackTimer = c.time - game.frameTime;
        lm.updateArena();
        EXPECT_EQ(Game::fArenaGameOver, c.over ? 1 : 0);
        EXPECT_FLOAT_EQ(Game::fArenaBestTimes[2], c.bestAfter);
        EXPECT_EQ((game.stateFlags & 1) != 0, c.bestAfter != c.best);
    }
    struct Shown {
        float seconds;
        const char* text;
    } shown[] = {{61.5f, "1:01"}, {75.0f, "1:15"}, {9.9f, "0:09"}, {600.0f, "10:00"}};
    for (const Shown& s : shown) {
        char text[16];
        arena_formatTime(s.seconds, text, sizeof text);
        EXPECT_STREQ(text, s.text) << s.seconds;
    }
}

TEST_F(ArenaRound, ClocksStandWhilePaused) {
    start(1, false);
    game.stateFlags = 1;
    lm.updateArena();
    EXPECT_EQ(Game::fArenaBodyCntTimer, 300.0f);
    game.stateFlags = 0;
    lm.updateArena();
    EXPECT_FLOAT_EQ(Game::fArenaBodyCntTimer, 300.0f - game.frameTime);
}

TEST_F(ArenaRound, ModeQuestionAndPlayAgainKeepingTheMode) {
    lm.level = eLevel(kLevelArena1 + 3);
    EXPECT_FALSE(lm.isArenaModeValid());
    FrontendManager& fe = game.frontendManager;
    // The mode question: "gamSelected" 0 is time attack.
    lm.arenaModeState = 1;
    fe.fe_set_data("amState", "3");
    fe.fe_set_data("gamSelected", "0");
    lm.updateArenaState();
    EXPECT_EQ(lm.arenaModeState, 2);
    EXPECT_TRUE(lm.isArenaModeValid());
    EXPECT_EQ(Game::fArenaTimeAttack, 1);
    EXPECT_EQ(Game::fArenaGameStarted, 1);
    // Play again: "gacSelected" 0 keeps the mode for the next round.
    for (const char* answer : {"0", "1"}) {
        lm.arenaPlayAgainState = 1;
        lm.resetFlag = 0;
        Game::fArenaCanExit = 1;
        fe.fe_set_data("gacSelected", answer);
        lm.updateArenaState();
        EXPECT_EQ(lm.arenaPlayAgainState, 2);
        EXPECT_EQ(lm.arenaKeepMode, std::strcmp(answer, "0") == 0 ? 1 : 0);
        EXPECT_EQ(lm.resetFlag, 1u);
        EXPECT_EQ(Game::fArenaCanExit, 0);
        EXPECT_EQ(game.resetting, 1);
    }
    // A kept mode starts the next round without asking.
    lm.arenaKeepMode = 1;
    lm.arenaModeState = 0;
    Game::fArenaGameStarted = 0;
    lm.updateArenaState();
    EXPECT_EQ(lm.arenaModeState, 2);
    EXPECT_EQ(Game::fArenaGameStarted, 1);
    // Elsewhere the mode is always valid; a restart for any reason but 4 forgets a kept mode.
    lm.level = kLevelRuins;
    EXPECT_TRUE(lm.isArenaModeValid());
    lm.startResetLevel(1);
    EXPECT_EQ(lm.arenaKeepMode, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
