// The arena display: its texts, and their going and coming with the arena's state.
#include "shell/hud.h"

#include <gtest/gtest.h>

#include <string>

#include "../script/text_console_fixture.h"
#include "flow/game.h"
#include "sprite/font.h"
#include "sprite/sprite.h"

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

}  // namespace
