// The still-screen commands with the game's effect manager: a screen loaded
// over a held one replaces it on screen, ScreenOff takes it away with its
// variable, and the demo's card is on show when LoadScreen returns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/script_writer.h"
#include "game/fx/sfx_rig.h"
#include "host/gs.h"
#include "script/frontend.h"
#include "sprite/sprite.h"
#include "sprite/spriteMan.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Runs short frontend scripts on a disc built in memory and judges the screen commands by what
// they leave behind. One script text holds three labels: MAIN runs first, and Again and Off are
// spawned later on the state it left. Sprite counts and a texture coordinate show what became of
// the held screen, and a second script is judged by pixels in the displayed frame. Each check
// follows an fe_update_script call, which is what runs the commands.
FrontendManager& fm() { return game.frontendManager; }

// Sums the used lists of all pools, so a sprite counts whichever pool it came from. Only
// differences between two calls matter.
u32 spritesInUse(const SpriteManager& sm) {
    u32 n = 0;
    for (const memListBuffer& pool : sm.pools) n += pool.usedList.count;
    return n;
}

u32 firstWord(const SprQword& q) {
    u32 v;
    std::memcpy(&v, &q, 4);
    return v;
}

TEST(ScriptScreens, LoadScreenOverAHeldScreenReplacesItAndScreenOffEndsIt) {
    fixtures::AtImage at;
    std::string error;
    ASSERT_TRUE(fixtures::atFromRgba("card", 256, 128, 32,
                                     std::vector<u32>(256 * 128, fixtures::rgba(200, 40, 90)), 0, &at, &error))
        << error;
    // The name here must be the path the LoadScreen lines give.
    std::vector<fixtures::WadFile> disc = {{"screens/card.at", fixtures::writeAt(at)}};
    for (fixtures::WadFile& f : fixtures::demoShowcaseFiles()) disc.push_back(std::move(f));
    EXPECT_EQ(0, sfxtest::withEffects(
                     kLevelRuins,
                     [&](SfxManager& fx) {
                         FrontendManager* saved = gFrontendManager;
                         gFrontendManager = &game.frontendManager;
                         fixtures::ScriptWriter w;
                         w.label("MAIN").line("LoadScreen card,0,0,screens/card.at");
                         fixtures::parkThread(w);
                         w.label("Again").line("LoadScreen card,5,7,screens/card.at").line("End");
                         w.label("Off").line("ScreenOff card").line("End");
                         fm().destroy();
                         fm().fe_start_text(w.text().c_str());
                         fm().fe_update_script();
                         ASSERT_NE(fm().fe_get_screen("card"), nullptr);
                         // Taken while the first card is held, so it includes that card: a
                         // replacement must give the same number again.
                         const u32 shown = spritesInUse(*fx.spriteManager);
                         fm().fe_spawn("Again", -1);
                         fm().fe_update_script();
                         auto* again = static_cast<Sprite_TexNoRot*>(fm().fe_get_screen("card"));
                         ASSERT_NE(again, nullptr);
                         ASSERT_NE(again->vtx, nullptr);
                         // Texture coordinates are in sixteenths of a texel, so the second
                         // command's 5 reads 80. The first command's 0 would read 0.
                         EXPECT_EQ(firstWord(again->vtx->uv1), 5u * 16);
                         EXPECT_EQ(spritesInUse(*fx.spriteManager), shown);  // the first one went
                         fm().fe_spawn("Off", -1);
                         fm().fe_update_script();
                         EXPECT_EQ(spritesInUse(*fx.spriteManager), shown - 1);
                         EXPECT_EQ(fm().variables.lookup("card"), nullptr);
                         // The demo's card: on show when the command returns, its wall low and
                         // its dusk above.
                         fm().fe_start_text(":MAIN\r\nLoadScreen card,192,32,demo/ruinscard.at\r\n");
                         fm().fe_update_script();
                         const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                         // displayPage counts GS pages and the pixel reader takes blocks, 32 to a
                         // page: page 70 starts at block 2240.
                         auto onShow = [d](int y) {
                             return host::gsReadPixel(host::kPsmCt24, static_cast<u32>(d->displayPage) * 32,
                                                      static_cast<u32>(d->frameBufferWidth), 320, static_cast<u32>(y));
                         };
                         // Red is the low byte: 25, 20, 20. With the next check, a frame of one
                         // colour throughout fails.
                         EXPECT_EQ(onShow(440), 0x141419u);
                         EXPECT_NE(onShow(10), 0x141419u);
                         fm().destroy();
                         gFrontendManager = saved;
                     },
                     disc));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
