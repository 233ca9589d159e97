// The global game object: construction, the new-game reset of the progress
// statics, the delayed exit, pause, key masks, unlocks and the inn after a
// story level.
#include "flow/game.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flow/flow.h"
#include "fx/sfx.h"
#include "support/level_arena.h"
#include "mmUtils/mmRand.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A new game's random sequence must be repeatable: the same fixed seed has to give the same first
// four values as a separately seeded generator.
TEST(GameTest, ConstructionSeedsTheGeneratorAndBuildsEmptyExperts) {
    // A game of its own: the global one's generator has run in the tests before.
    const auto fresh = std::make_unique<Game>();
    mmRand expected;
    expected.randSeed(1091009922);
    // Drawing from a copy leaves the state of the game's own generator where construction put it.
    mmRand copy = fresh->random;
    for (int i = 0; i < 4; i++) EXPECT_EQ(copy.rand(), expected.rand());
    // The division gives the element count only while experts is a true array member; with a
    // pointer it would compare pointer size instead.
    EXPECT_EQ(sizeof fresh->experts / sizeof fresh->experts[0], 256u);
    for (const Expert& e : fresh->experts) {
        EXPECT_EQ(e.id, 999);
        EXPECT_EQ(e.weight, 0);
    }
}

// newGame both filters and sets bits. Starting from 0 gives bits 60 and 61, so these are set
// whatever was there before. Starting from all ones shows the kept bits: 13 to 28, 41 and 63 are
// among those cleared, while 0, 1, 7 and 42 survive.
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

// The unlock words are not merged with their overrides but replaced by them. The old 0xFF is lost
// and 0x40000 takes its place; the second word loses 0xF0 and becomes 0x8 with the bits 0x3 that
// newGame adds itself, hence 0xB.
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
    // The overrides are used up by one reset, which is why the second newGame below ends with no
    // unlocks in the first word.
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags0, 0u);
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags1, 0u);
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0u);
    EXPECT_EQ(Game::gameSeconds, 0u);
    EXPECT_EQ(Game::musicVolume, 1000);
    EXPECT_EQ(Game::soundEffectVolume, 1024);
    // 6000 seconds is the reset value of a best time, so a finished round needs a lower time to
    // count as a record.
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
    // Worked through: 250 + 10 = 260 gives 5, 200 + 55 = 255 gives 0 and is stored as 1, and 254 +
    // 0 stays 254. The exit is only scheduled here, so exitRequested must still be 0.
    for (const Case& c : cases) {
        game.frameCounter = c.frame;
        game.exitRequested = 0;
        game.exitLevel(c.frames);
        EXPECT_EQ(game.exitFrame, c.exitFrame) << c.frame << "+" << c.frames;
        EXPECT_EQ(game.exitRequested, 0u);
    }
}

// Levels with the fade flag, and a return to the shell, fade the screen to
// black over 10 frames through the level's fader; the exit is asked for on the
// update after the fade reaches black. Other levels wait for their exit frame.
TEST(GameTest, FadedExitRunsTheFaderOverItsFrames) {
    game.sceneManager.init();
    testsupport::LevelArena arena;
    ScreenEffects effects;
    effects.Init();
    // The level manager now points at a local object, so the pointer has to be cleared before the
    // test returns.
    game.levelManager.screenEffects = &effects;
    game.fadeInAtStart = 0;
    struct Case {
        eLevel level;
        u32 returnToShell;
        bool faded;
    } cases[] = {{kLevelSage, 0, true}, {eLevel(19), 0, true}, {kLevelRuins, 1, true}, {kLevelRuins, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", to shell " << c.returnToShell);
        effects.StartLevel();
        game.levelManager.level = c.level;
        game.returnToShell = c.returnToShell;
        game.exitRequested = 0;
        // -1 means no exit frame is set. A faded exit must leave it so, otherwise the frame
        // counter could end the level before the fade does.
        game.exitFrame = -1;
        // The 3 frames matter only to the unfaded case; the fade keeps its own length of 10.
        game.exitLevel(3);
        EXPECT_EQ(game.exitRequested, 0u);
        EXPECT_EQ(effects.fader->IsActive(), c.faded);
        EXPECT_EQ(game.exitFrame, c.faded ? -1 : static_cast<s16>((game.frameCounter + 3) % 255 ? (game.frameCounter + 3) % 255 : 1));
        if (!c.faded) continue;
        std::vector<u8> alphas;
        int requestedAt = -1;
        // The limit of 20 turns an exit that is never asked for into a failed check instead of an
        // endless loop.
        for (int frame = 1; frame <= 20 && requestedAt < 0; frame++) {
            effects.Update();
            alphas.push_back(effects.fader->currentColour.a);
            if (game.exitRequested) requestedAt = frame;
        }
        // The first update still shows alpha 0, the tenth reaches 128, and the eleventh runs the
        // callback that asks for the exit.
        EXPECT_EQ(requestedAt, 11);
        // This has to stop the test on failure, because the checks below index entries 9 and 10.
        ASSERT_EQ(alphas.size(), 11u);
        EXPECT_EQ(alphas.front(), 0);
        for (size_t i = 1; i < alphas.size(); i++) EXPECT_GE(alphas[i], alphas[i - 1]) << i;
        EXPECT_EQ(alphas[9], 128);
        EXPECT_EQ(alphas[10], 128);
        EXPECT_EQ(effects.fader->currentColour.r, 0);
        // The callback is dropped once it has run, so later updates of the same fader cannot ask
        // for the exit again.
        EXPECT_EQ(effects.fader->callback, nullptr);
    }
    // Before a level has its screen effects there is nothing to fade: the exit is asked for at once.
    game.levelManager.screenEffects = nullptr;
    // This level would fade by its own flag, so the immediate exit below comes from the null
    // screen effects alone.
    game.levelManager.level = kLevelSage;
    game.exitRequested = 0;
    game.exitLevel(3);
    EXPECT_EQ(game.exitRequested, 1u);
    game.returnToShell = 0;
    game.exitRequested = 0;
}

// A second exit during the fade replaces the first one's callback, which
// ignores the replacement: only the new fade's end asks for the exit.
TEST(GameTest, ExitDuringTheFadeStartsItOver) {
    game.sceneManager.init();
    testsupport::LevelArena arena;
    ScreenEffects effects;
    effects.Init();
    effects.StartLevel();
    game.levelManager.screenEffects = &effects;
    game.levelManager.level = kLevelSage;
    game.exitRequested = 0;
    game.exitLevel(0);
    for (int i = 0; i < 5; i++) effects.Update();
    game.exitLevel(0);
    // Replacing the running fade must not count as its end; a callback that ignored the reason it
    // was called for would already have set this.
    EXPECT_EQ(game.exitRequested, 0u);
    int updates = 0;
    while (!game.exitRequested && updates < 20) {
        effects.Update();
        updates++;
    }
    // The count starts at the second exit: a full 10 frames plus the callback's update, with
    // nothing saved from the five updates already run.
    EXPECT_EQ(updates, 11);
    game.levelManager.screenEffects = nullptr;
    game.exitRequested = 0;
}

// The level start fades in from opaque black over 15 frames when asked to;
// brightness and contrast become held faders: 128 is neutral for both.
TEST(GameTest, ScreenEffectsFadeInAndTheBrightnessAndContrastFaders) {
    testsupport::LevelArena arena;
    ScreenEffects effects;
    effects.Init();
    ASSERT_NE(effects.border, nullptr);
    EXPECT_EQ(effects.border->topHeight, 58);
    EXPECT_EQ(effects.border->bottomHeight, 58);
    game.fadeInAtStart = 1;
    effects.StartLevel();
    game.fadeInAtStart = 0;
    ASSERT_TRUE(effects.fader->IsActive());
    // The fade starts at full alpha before any update, so no frame of the level shows uncovered.
    EXPECT_EQ(effects.fader->currentColour.a, 128);
    int updates = 0;
    while (effects.fader->IsActive() && updates < 30) {
        effects.Update();
        updates++;
    }
    // 15 fade frames plus the update on which the fader goes inactive.
    EXPECT_EQ(updates, 16);
    EXPECT_EQ(effects.fader->currentColour.a, 0);
    // Without the flag the level starts without the fade (the fader is left as it was).
    effects.StartLevel();
    EXPECT_FALSE(effects.fader->IsActive());
    struct Case {
        s64 brightness, contrast;
        // The blend setting depends on the side of neutral: 73 from 128 upward, 70 below it. The
        // alpha is half the distance from 128, so 100 gives 28 / 2 = 14 and 255 gives 127 / 2 =
        // 63.
        u64 brightnessAlpha1;
        u8 brightnessAlpha;
        // 128 plus half the signed distance of the contrast from 128: 0 gives 64, 160 gives 144,
        // and 127 stays at 128 because -1 / 2 truncates to 0.
        u8 scaleAlpha;
        u64 offsetAlpha1;
        // The grey grows by one for each 16 steps of contrast away from 128: 160 gives 32 / 16 =
        // 2, 255 gives 7 and 0 gives 8.
        u8 offsetAlpha;
    } cases[] = {
        {128, 128, 73, 0, 128, 66, 0},  // neutral
        {0, 0, 70, 64, 64, 72, 8},      // halves the frame; contrast scaled by 0.5, a grey added
        {255, 255, 73, 63, 191, 66, 7},
        {129, 127, 73, 0, 128, 66, 0},  // the halves truncate toward zero
        {100, 160, 70, 14, 144, 66, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "brightness " << c.brightness << ", contrast " << c.contrast);
        Game::brightness = c.brightness;
        Game::contrast = c.contrast;
        effects.Update();
        EXPECT_EQ(effects.brightness->alpha1, c.brightnessAlpha1);
        EXPECT_EQ(effects.brightness->currentColour.a, c.brightnessAlpha);
        EXPECT_EQ(effects.brightness->currentColour.r, 255);
        EXPECT_EQ(effects.contrastScale->alpha1, 137u);
        EXPECT_EQ(effects.contrastScale->currentColour.a, c.scaleAlpha);
        EXPECT_EQ(effects.contrastOffset->alpha1, c.offsetAlpha1);
        EXPECT_EQ(effects.contrastOffset->currentColour.a, c.offsetAlpha);
        EXPECT_EQ(effects.contrastOffset->currentColour.g, 255);
    }
    // Both settings are statics, so they go back to neutral for whatever runs next.
    Game::brightness = Game::contrast = 128;
    effects.Destroy();
    EXPECT_EQ(effects.fader, nullptr);
    EXPECT_EQ(effects.border, nullptr);
}

// The front-end mark is consumed by the exit: it is turned into an exit flag and cleared, so a
// later exit is not marked by it again.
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
    // The 7 seconds passed here must be ignored: unpausing puts back 99999, the value for a pause
    // without a time limit, so no old limit carries over into the next pause.
    game.pause(false, 7.0f);
    EXPECT_EQ(game.stateFlags & 1, 0u);
    EXPECT_EQ(game.pauseTimer, 99999.0f);
    EXPECT_TRUE(game_unpausedThisFrame());
    game.pause(true, 99999.0f);
    game.pause(false, 0.0f);
    EXPECT_EQ(game.pauseTimer, 99999.0f);
    fgame_unpaused_timer = 0;
}

// Each layout gives the four actions a different one of the bits 1, 2, 4 and 8, so no two share a
// key. An unknown layout is reported as false but still applies layout 3, leaving the masks
// usable.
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
    // The masks are statics, so layout 0 is put back for later tests.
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
        // The preset bit shows that unlocks are added to the word, not written over it. Setting it
        // anew in each case also stops one case's unlocks from reaching the next.
        Game::fPlayer1SecretCodeFlags0 = 0x1;
        game.setAvailableLevels();
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, c.unlocked | 0x1) << std::hex << c.flags;
    }
}

// Level 13 leads to inn 7 until its own bit is set, then to inn 8; levels 14 to 21 give the same
// kind of answer from their number alone in these cases. 40 stands for no level, as for 22 and
// beyond or for the inns themselves.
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
    // Longer than the name buffer takes: the copy has to stop at 63 characters and still be
    // terminated, or the comparison would read past the name.
    std::string longName(100, 'x');
    game.setInitialImage(longName.c_str(), false);
    EXPECT_EQ(std::string(game.initialImage), std::string(63, 'x'));
    EXPECT_EQ(game.initialImageFramed, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
