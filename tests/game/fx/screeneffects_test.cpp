// The screen effects on a console: the watermark of level 13 and the test
// register around the end-of-frame faders.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/spf_writer.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "script/frontend.h"
#include "tSystem/sysDisplayEnv.h"
#include "tex/texQV2Image2.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The sprite's position fields are declared as floats but hold integer bit patterns here. Copying
// the bytes reads them back, where a cast would convert the value.
s32 word(const float& f) {
    s32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Level 13 shows the emblem at the bottom right, additive at alpha 48; a
// script variable fades it out one step a frame and its removal back in.
// Other levels load the picture but never show it.
TEST(ScreenEffectsDemo, WatermarkOnLevel13Only) {
    for (int lv : {13, 22}) {
        SCOPED_TRACE(lv);
        ASSERT_EQ(sfxtest::withEffects(eLevel(13), [&](SfxManager&) {
                      // The rig is brought up for level 13 in both cases. The level number is
                      // swapped before Init, so ScreenEffects sees lv from its first call on.
                      game.levelManager.level = eLevel(lv);
                      ScreenEffects effects;
                      effects.Init();
                      effects.Load();
                      ASSERT_NE(effects.watermarkImage, nullptr);
                      effects.StartLevel();
                      effects.Update();
                      if (lv != 13) {
                          EXPECT_EQ(effects.watermark, nullptr);
                          effects.Destroy();
                          return;
                      }
                      Sprite_TexNoRot* s = effects.watermark;
                      ASSERT_NE(s, nullptr);
                      const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      // With the screen centred on 2048, 1920 is 2048 - 128 and 1988 is 2048 - 60:
                      // the sprite sits 128 pixels left of the right edge and 60 above the bottom.
                      // At a width of 640, x is (320 + 1920) * 16 = 35840.
                      EXPECT_EQ(word(s->position.x), (d->settings.width / 2 + 1920) * 16);
                      EXPECT_EQ(word(s->position.y), (d->settings.height / 2 + 1988) * 16);
                      EXPECT_EQ(word(s->position.z), 0xFFFF0);
                      EXPECT_EQ(s->colour[1].a, 48);
                      EXPECT_EQ(s->colour[1].r, 128);
                      EXPECT_EQ(s->alpha1, 72u);
                      EXPECT_EQ(s->pass, 1);
                      EXPECT_EQ(s->anim.texture, effects.watermarkImage);
                      ASSERT_NE(s->gif, nullptr);
                      EXPECT_EQ(s->gif->prim.lo, 0x60AB400000008001ull);
                      // The mask keeps the low half of the word, the horizontal texture
                      // coordinate, which is the picture's width in sixteenths of a texel.
                      EXPECT_EQ(s->vtx->uv2.lo & 0xFFFFFFFF, effects.watermarkImage->width * 16u);
                      // It lives on past the frames' ends, its record not handed to another sprite.
                      SpriteManager* sm = gSfxManager->spriteManager;
                      for (int i = 0; i < 3; i++) sm->ReleaseBuffers();
                      EXPECT_EQ(s->link.isFree, 0u);
                      sm->Draw();
                      Sprite t;
                      // A new request must get a record other than s. If the watermark's record
                      // had been freed, this sprite could take it over while effects still pointed
                      // at it.
                      EXPECT_NE(sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN), s);
                      sm->ReleaseBuffers();
                      effects.Update();
                      EXPECT_EQ(effects.watermark, s);
                      EXPECT_EQ(s->link.isFree, 0u);
                      game.frontendManager.variables.resize(4);
                      // No value is assigned: the entry's presence is enough to start the fade,
                      // and clear() below ends it.
                      game.frontendManager.variables[StaticString<32>("script_disable_dog_sprite")];
                      for (int i = 0; i < 10; i++) effects.Update();
                      // Ten updates at one step each: 48 - 10 = 38.
                      EXPECT_EQ(s->colour[1].a, 38);
                      game.frontendManager.variables.clear();
                      for (int i = 0; i < 5; i++) effects.Update();
                      // Five updates back up: 38 + 5 = 43.
                      EXPECT_EQ(s->colour[1].a, 43);
                      for (int i = 0; i < 20; i++) effects.Update();
                      // Twenty more steps would reach 63, so this shows the fade-in stopping at
                      // 48.
                      EXPECT_EQ(s->colour[1].a, 48);
                      effects.Destroy();
                      EXPECT_EQ(effects.watermark, nullptr);
                      EXPECT_EQ(effects.watermarkImage, nullptr);
                  }),
                  0);
    }
}

// The end-of-frame pass opens with TEST_1 0x21011 and closes with 0x517DB;
// neutral contrast draws no contrast fader.
TEST(ScreenEffectsDemo, EndOfFrameTestPacketsAndContrastFaders) {
    struct Case {
        s64 contrast;
        // The opening and closing packets make 2. Contrast off 128 adds two faders of three
        // packets each: 2 + 2 * 3 = 8.
        size_t packets;  // each drawn fader sends three
    } cases[] = {{128, 2}, {0, 8}, {255, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contrast);
        ASSERT_EQ(sfxtest::withEffects(eLevel(13), [&](SfxManager&) {
                      ScreenEffects effects;
                      effects.Init();
                      // StartLevel runs with the flag at 0 so that no opening fade adds packets to
                      // the count, and the flag goes back to 1 right after.
                      game.fadeInAtStart = 0;
                      effects.StartLevel();
                      game.fadeInAtStart = 1;
                      Game::brightness = 128;
                      Game::contrast = c.contrast;
                      effects.Update();
                      engtest::GifLog log;
                      effects.EndOfFrameDraw();
                      // Contrast is a static of Game, so it is reset before the checks: a failing
                      // ASSERT leaves the lambda at once and would carry the value into later
                      // tests.
                      Game::contrast = 128;
                      // This has to be an ASSERT, as the indexes below rely on the count.
                      ASSERT_EQ(log.packets.size(), c.packets);
                      EXPECT_EQ(log.packets.front().data[1].lo, 0x21011u);
                      EXPECT_EQ(log.packets.front().data[1].hi, 0x47u);
                      EXPECT_EQ(log.packets.back().data[1].lo, 0x517DBu);
                      EXPECT_EQ(log.packets.back().data[1].hi, 0x47u);
                      if (c.packets > 2) {
                          EXPECT_EQ(log.packets[1].data[1].lo, 137u);  // the scale first
                          // Packets 1 to 3 belong to the first fader and 4 to 6 to the second,
                          // whose blend depends on the side of 128: contrast 0 expects 72,
                          // contrast 255 expects 66.
                          EXPECT_EQ(log.packets[4].data[1].lo, c.contrast < 128 ? 72u : 66u);
                      }
                      effects.Destroy();
                  }),
                  0);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
