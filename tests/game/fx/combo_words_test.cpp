// The finishing combo's on-screen words with the demo font loaded: a word
// starting with 'c' shows its first glyph in green, kept through the fades.
#include <gtest/gtest.h>

#include <string>

#include "game/fx/sfx_rig.h"
#include "player/combosfx.h"
#include "sprite/font.h"
#include "sprite/sprite.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(ComboWordsOnScreen, AWordStartingWithSmallCShowsItsFirstGlyphGreen) {
    EXPECT_EQ(0, sfxtest::withEffects(kLevelRuins, [](SfxManager& fx) {
        ASSERT_NE(fx.fontManager, nullptr);
        ASSERT_GT(fx.fontManager->fontCount, 3);
        struct Case {
            const char* word;
            bool green;
        };
        for (const Case& c : {Case{"crack", true}, Case{"CRACK", false}, Case{"fua", false}}) {
            ComboSfxSoundText w{};
            w.init();
            w.addSoundText(kComboNoSound, c.word, 0.0f);
            w.start();
            w.update();
            TextMessage* m = fx.fontManager->MessageFromHandle(w.messages[0]);
            ASSERT_NE(m, nullptr) << c.word;
            ASSERT_GT(m->spriteCount, 1) << c.word;
            const Sprite_TexNoRot* first = m->sprites[0];
            const Sprite_TexNoRot* second = m->sprites[1];
            // The fades change the message's colour; the green glyph keeps its own.
            m->SetCurrRGBA();
            EXPECT_EQ(first->colour[1].r == 0 && first->colour[1].g == 105 && first->colour[1].b == 63, c.green)
                << c.word;
            EXPECT_EQ((first->flags & 16) != 0, c.green) << c.word;
            EXPECT_EQ(second->colour[1].g, 128) << c.word;
            w.clear();
        }
    }));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
