// The global game object: construction, the new-game reset of the progress
// statics, the delayed exit, pause, key masks, unlocks and the inn after a
// story level.
#include "flow/game.h"

#include <gtest/gtest.h>

#include "flow/flow.h"
#include "mmUtils/mmRand.h"

namespace {

TEST(GameTest, ConstructionSeedsTheGeneratorAndBuildsEmptyExperts) {
    mmRand expected;
    expected.randSeed(1091009922);
    mmRand copy = game.random;
    for (int i = 0; i < 4; i++) EXPECT_EQ(copy.rand(), expected.rand());
    EXPECT_EQ(sizeof game.experts / sizeof game.experts[0], 256u);
    for (const Expert& e : game.experts) {
        EXPECT_EQ(e.id, 999u);
        EXPECT_EQ(e.weight, 0u);
    }
}

TEST(GameTest, NewGameKeepsOnlyThePersistentProgressBits) {
    struct Case {
        u64 before, after;
    } cases[] = {
        {0, 0x3000000000000000ull},
        {~0ull, 0x781FFDC0E0001F83ull},
        {1ull << 41, 0x3000000000000000ull},          // the last story level beaten is progress
        {(1ull << 0) | (1ull << 7) | (1ull << 63), 0x3000000000000081ull},
        {1ull << 42, 0x3000040000000000ull},
    };
    for (const Case& c : cases) {
        Game::sFlags = c.before;
        game.newGame();
        EXPECT_EQ(Game::sFlags, c.after) << std::hex << c.before;
    }
}

TEST(GameTest, NewGameCarriesUnlocksOnlyThroughTheOverrideWords) {
    Game::fPlayer1SecretCodeFlags0 = 0xFF;
    Game::fPlayer1SecretCodeFlags1 = 0xF0;
    Game::overridePlayer1SecretCodeFlags0 = 0x40000;
    Game::overridePlayer1SecretCodeFlags1 = 0x8;
    Game::fPlayer1SecretCodeActiveFlags0 = 5;
    Game::gameSeconds = 1234;
    Game::musicVolume = 1;
    Game::fArenaBestTimes[2] = 12.0f;
    game.newGame();
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, 0x40000u);
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, 0xBu);
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags0, 0u);
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags1, 0u);
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0u);
    EXPECT_EQ(Game::gameSeconds, 0u);
    EXPECT_EQ(Game::musicVolume, 1000);
    EXPECT_EQ(Game::soundEffectVolume, 1024);
    EXPECT_EQ(Game::fArenaBestTimes[2], 6000.0f);
    game.newGame();
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, 0u);
}

// A delayed exit fires on (frame + frames) mod 255, with 0 stored as 1.
TEST(GameTest, DelayedExitFrame) {
    game.sceneManager.init();
    game.levelManager.level = kLevelRuins;  // no fade on exit
    game.returnToShell = 0;
    struct Case {
        u32 frame;
        int frames;
        s16 exitFrame;
    } cases[] = {{255, 0, 1}, {0, 0, 1}, {10, 5, 15}, {250, 10, 5}, {254, 0, 254}, {200, 55, 1}};
    for (const Case& c : cases) {
        game.frameCounter = c.frame;
        game.exitRequested = 0;
        game.exitLevel(c.frames);
        EXPECT_EQ(game.exitFrame, c.exitFrame) << c.frame << "+" << c.frames;
        EXPECT_EQ(game.exitRequested, 0u);
    }
}

// Levels with the fade flag, and a return to the shell, end at once through
// the fade's callback.
TEST(GameTest, FadedExitRequestsTheExit) {
    game.sceneManager.init();
    struct Case {
        eLevel level;
        u32 returnToShell;
        u32 exitRequested;
    } cases[] = {{kLevelSage, 0, 1}, {eLevel(19), 0, 1}, {kLevelRuins, 1, 1}, {kLevelRuins, 0, 0}};
    for (const Case& c : cases) {
        game.levelManager.level = c.level;
        game.returnToShell = c.returnToShell;
        game.exitRequested = 0;
        game.exitFrame = -1;
        game.exitLevel(3);
        EXPECT_EQ(game.exitRequested, c.exitRequested) << c.level;
    }
    game.returnToShell = 0;
}

TEST(GameTest, SageQuitToShellAddsItsExitFlag) {
    game.sceneManager.init();
    game.levelManager.level = kLevelSage;
    Game::loaded_sage_from_front_end = 1;
    game.exitFlags = kExitQuitToShell;
    game.exitLevel(0);
    EXPECT_TRUE(game.exitFlags & kExitSageFromFrontEnd);
    EXPECT_EQ(Game::loaded_sage_from_front_end, 0);
}

TEST(GameTest, PauseOffAlwaysRestoresTheUntimedValue) {
    game.pause(true, 2.5f);
    EXPECT_EQ(game.stateFlags & 1, 1u);
    EXPECT_EQ(game.pauseTimer, 2.5f);
    EXPECT_EQ(game.sfxManager.paused, 1u);
    game.pause(false, 7.0f);
    EXPECT_EQ(game.stateFlags & 1, 0u);
    EXPECT_EQ(game.pauseTimer, 99999.0f);
    EXPECT_TRUE(game_unpausedThisFrame());
    game.pause(true, 99999.0f);
    game.pause(false, 0.0f);
    EXPECT_EQ(game.pauseTimer, 99999.0f);
    fgame_unpaused_timer = 0;
}

TEST(GameTest, KeyMasks) {
    struct Case {
        u8 config;
        bool ok;
        u32 look, block, inventory, bird;
    } cases[] = {{0, true, 4, 8, 2, 1}, {1, true, 8, 4, 1, 2}, {2, true, 1, 2, 8, 4}, {3, true, 2, 1, 4, 8},
                 {4, false, 2, 1, 4, 8}, {255, false, 2, 1, 4, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(game.setKeyMasks(c.config), c.ok);
        EXPECT_EQ(Game::fPlayer1LookKey, c.look) << int(c.config);
        EXPECT_EQ(Game::fPlayer1BlockKey, c.block);
        EXPECT_EQ(Game::fPlayer1InventoryKey, c.inventory);
        EXPECT_EQ(Game::fPlayer1BirdKey, c.bird);
    }
    game.setKeyMasks(0);
}

TEST(GameTest, AvailableLevelsFromProgress) {
    struct Case {
        u64 flags;
        u32 unlocked;
    } cases[] = {
        {0, 0},
        {1ull << 13, 0x40000},
        {1ull << 15, 0x80000},
        {(1ull << 13) | (1ull << 15), 0xC0000},
        {1ull << 19, 0x300000},
        {1ull << 21, 0xC00000},
        {1ull << 25, 0x3000000},
        {1ull << 28, 0x4000000},
    };
    for (const Case& c : cases) {
        Game::sFlags = c.flags;
        Game::fPlayer1SecretCodeFlags0 = 0x1;
        game.setAvailableLevels();
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, c.unlocked | 0x1) << std::hex << c.flags;
    }
}

TEST(GameTest, NextInnLevel) {
    struct Case {
        int level;
        u64 flags;
        int inn;
    } cases[] = {
        {13, 0, 7}, {13, 1ull << 13, 8}, {14, 0, 8}, {15, 1, 9}, {16, 0, 9}, {19, 1, 10}, {20, 0, 10}, {21, 1, 11},
        {22, 1, 40}, {7, 0, 40}, {11, 1, 40}, {32, 0, 40}, {37, 1, 40}, {1, 0, 40},
    };
    for (const Case& c : cases) {
        Game::sFlags = c.flags;
        EXPECT_EQ(game.getNextInnLevel(eLevel(c.level)), c.inn) << c.level;
    }
}

TEST(GameTest, InitialImageName) {
    game.setInitialImage("load/ruins0", true);
    EXPECT_STREQ(game.initialImage, "load/ruins0");
    EXPECT_EQ(game.initialImageFramed, 1);
    std::string longName(100, 'x');
    game.setInitialImage(longName.c_str(), false);
    EXPECT_EQ(std::string(game.initialImage), std::string(63, 'x'));
    EXPECT_EQ(game.initialImageFramed, 0);
}

}  // namespace
