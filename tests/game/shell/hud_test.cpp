// The arena display: its texts, and their going and coming with the arena's state.
#include "shell/hud.h"

#include <gtest/gtest.h>

#include <string>

#include "../script/text_console_fixture.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "sprite/font.h"
#include "sprite/sprite.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(ArenaHudText, TimesAndBodyCounts) {
    struct TimeCase {
        float seconds;
        const char* text;
    };
    const TimeCase times[] = {{0.0f, " 0:00"}, {59.9f, " 0:59"}, {3599.9f, " 59:59"}, {3600.0f, " 60:00"},
                              {6000.0f, " 100:00"}};
    for (const TimeCase& c : times) {
        char out[32];
        ArenaHud::TimeText(static_cast<s32>(c.seconds), out);
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
    struct CountCase {
        int language;
        const char* text;
    };
    const CountCase counts[] = {{0, "7 Bodies"}, {1, "7 Bodies"}, {2, "Bodies: 7"}, {3, "7 Bodies"}};
    for (const CountCase& c : counts) {
        char out[64];
        ArenaHud::BodyCountText(7, "Bodies", c.language, out);
        EXPECT_STREQ(out, c.text) << c.language;
    }
}

int liveMessages(const ArenaHud& hud) {
    int n = 0;
    for (TextMessage* m : hud.messages)
        if (m && scripttest::fonts()->IsMessage(m)) n++;
    return n;
}

TEST(ArenaHudText, TextsGoWhenTheArenaEndsAndComeBackAtItsStart) {
    scripttest::withText([] {
        const float savedTimer = Game::fArenaTimeAttackTimer;
        const s32 savedMode = Game::fArenaTimeAttack;
        Game::fArenaTimeAttack = 1;
        Game::fArenaTimeAttackTimer = 75.5f;
        ArenaHud hud;
        ArenaHudInputs in{true, 1, 0, 3, true};
        hud.Update(in);
        // Timer, body count, challenge title and value.
        EXPECT_EQ(liveMessages(hud), 4);
        EXPECT_EQ(hud.lastMinutes, 1);
        EXPECT_EQ(hud.lastSeconds, 15);
        EXPECT_EQ(hud.lastBodyCount, 3);
        EXPECT_EQ(hud.challengeShown, 1);
        EXPECT_EQ(hud.messages[ArenaHud::kTimer]->z, ArenaHud::kDepth);
        // " 1:15": each glyph centred 14 layout units after the one before it.
        FontManager* fm = scripttest::fonts();
        const TextMessage* timer = hud.messages[ArenaHud::kTimer];
        const float kx = fm->PixelScaleX() * timer->Scale() * fm->invScaleX * 16.0f * fm->scaleX;
        const float pitch = static_cast<float>(fm->MapX((14 + 2048) * 16) - fm->MapX(2048 * 16));
        int last = -1;
        float lastCentre = 0.0f;
        for (int i = 0; i < timer->spriteCount; i++) {
            const Sprite_TexNoRot* g = timer->sprites[i];
            if (!g) continue;
            const float centre = static_cast<float>(fontSpriteWord(g, 0)) + g->width * kx;
            if (last >= 0) {
                EXPECT_NEAR(centre - lastCentre, pitch * static_cast<float>(i - last), 2.0f) << i;
            }
            last = i;
            lastCentre = centre;
        }
        EXPECT_GE(last, 3);
        in.arenaState = 4;
        hud.Update(in);
        EXPECT_EQ(liveMessages(hud), 0);
        EXPECT_EQ(hud.visible, 0);
        in.arenaState = 0;
        hud.Update(in);
        EXPECT_EQ(hud.visible, 1);
        EXPECT_EQ(liveMessages(hud), 4);
        EXPECT_EQ(Game::fArenaTimeAttackTimer, 0.0f);  // the timers start again
        // Without a valid mode the challenge goes.
        in.modeValid = false;
        hud.Update(in);
        EXPECT_EQ(liveMessages(hud), 2);
        EXPECT_EQ(hud.challengeShown, 0);
        Game::fArenaTimeAttackTimer = savedTimer;
        Game::fArenaTimeAttack = savedMode;
    });
}

// The round's end and the arena's restart as the level manager runs them: the
// display reads the arena state, and its texts go when the round is over and
// come back once the restart leaves the round not yet running.
TEST(ArenaHudText, TextsFollowTheRoundThroughItsEndAndRestart) {
    scripttest::withText([] {
        LevelManager& lm = game.levelManager;
        const eLevel savedLevel = lm.level;
        const float savedFrameTime = game.frameTime;
        gLevelManager = &lm;
        lm.level = kLevelArena1;
        lm.pendingChallengeEffect = 65;
        lm.pendingMessage = 33;
        lm.arenaModeState = 2;
        game.stateFlags = 0;
        game.frameTime = 1.0f / 60.0f;
        Game::fArenaTimeAttack = 0;
        ArenaHud hud;
        hud.Update();
        EXPECT_EQ(lm.arenaState, LevelManager::kArenaNotRunning);
        ASSERT_TRUE(lm.startArenaGame());
        EXPECT_EQ(lm.arenaState, LevelManager::kArenaRunning);
        lm.challengeCounters[12][0] = 2;
        hud.Update();
        EXPECT_EQ(liveMessages(hud), 4);
        EXPECT_EQ(hud.lastBodyCount, 2);
        EXPECT_EQ(hud.lastMinutes, 2);  // the body-count clock: two minutes in arena 1
        // The countdown runs out short of the best count: the round is over and
        // the texts go (a value that changes after that shows again).
        const u8 savedBest = Game::fArenaBestBodyCnt[0];
        Game::fArenaBestBodyCnt[0] = 5;
        Game::fArenaBodyCntTimer = 0.01f;
        hud.Update();
        EXPECT_EQ(liveMessages(hud), 4);
        lm.updateArena();
        ASSERT_EQ(Game::fArenaGameOver, 1);
        EXPECT_EQ(lm.arenaState, LevelManager::kArenaOver);
        hud.Update();
        EXPECT_EQ(liveMessages(hud), 0);
        EXPECT_EQ(hud.visible, 0);
        hud.Update();
        EXPECT_EQ(liveMessages(hud), 0);
        // The play-again restart: the round is not yet running and the texts return.
        lm.resetLevel();
        EXPECT_EQ(lm.arenaState, LevelManager::kArenaNotRunning);
        lm.arenaModeState = 2;
        hud.Update();
        EXPECT_EQ(hud.visible, 1);
        EXPECT_EQ(liveMessages(hud), 4);
        lm.initLevelChallenges();
        Game::fArenaBestBodyCnt[0] = savedBest;
        lm.level = savedLevel;
        lm.arenaModeState = 0;
        lm.arenaState = LevelManager::kArenaNotRunning;
        game.frameTime = savedFrameTime;
        game.stateFlags = 0;
        Game::fArenaGameStarted = Game::fArenaGameOver = Game::fArenaCanExit = 0;
        Game::fArenaBodyCntTimer = 0.0f;
        gLevelManager = nullptr;
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
