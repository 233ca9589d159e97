// Glow flares over pickups, glints, the bow icons' ripple pulse and the icon
// flash of the lock-on and aim icons.
#include <gtest/gtest.h>

#include <vector>

#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "sprite/spriteMan.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

// Walks the pool's used list from its first node and casts each node straight to T, so T has to be
// the sprite type that the pool holds; nothing checks it. The pointers belong to the manager and
// go stale at the next KillAllSprites. The tests that index the result rely on the order of this
// list.
template <class T>
std::vector<T*> spritesIn(SpriteManager* sm, eSprPool pool) {
    std::vector<T*> out;
    for (memNode* n = sm->pools[pool].getFirstUsed(); n; n = n->next) out.push_back(reinterpret_cast<T*>(n));
    return out;
}

// Phase 0.2 of a 0.4 period is the middle of the pulse. One flare then gives four sprites: three
// of texture 50, one for each colour, and one of texture 11 that takes the third colour again.
TEST(SfxGlowFlares, PulseAlphasAtPhaseTwoTenthsOfFourTenths) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  sm->KillAllSprites();
                  Point4d at(0, 0, 5, 1);
                  unsigned int colours[3] = {0x102030, 0x405060, 0x708090};
                  sfx.drawGlowFlare(&at, nullptr, nullptr, 0.2f, 0.4f, colours);
                  const auto made = spritesIn<Sprite_TexRot>(sm, SPR_POOL_TEXROT);
                  ASSERT_EQ(made.size(), 4u);
                  struct Want {
                      eSpriteTextures texture;
                      // Red is the low byte of a colour word, so 0x102030 gives 0x30 and 0x708090
                      // gives 0x90.
                      s32 alpha, r;
                  } want[4] = {{50, 45, 0x30}, {50, 16, 0x60}, {50, 24, 0x90}, {11, 52, 0x90}};
                  for (int i = 0; i < 4; i++) {
                      EXPECT_EQ(made[i]->anim.texture, sm->Texture(want[i].texture)) << i;
                      EXPECT_EQ(made[i]->colour[0].a, want[i].alpha) << i;
                      EXPECT_EQ(made[i]->colour[0].r, want[i].r) << i;
                      EXPECT_EQ(made[i]->flags & (SPRITE_FLAG_SCREENALIGNED | SPRITE_FLAG_HIDDEN),
                                SPRITE_FLAG_SCREENALIGNED)
                          << i;
                      // As a GS ALPHA value 0x48 is additive: the source times its own alpha, plus
                      // what is already in the frame. The flares brighten and never darken.
                      EXPECT_EQ(made[i]->gif->alpha1.lo, 0x48u) << i;
                  }
                  // A top byte in the third colour: the fixed three-sprite halo at alpha 121.
                  sm->KillAllSprites();
                  unsigned int fixed[3] = {0, 0, 0xFF050544};
                  sfx.drawGlowFlare(&at, nullptr, nullptr, 0.2f, 0.4f, fixed);
                  const auto halo = spritesIn<Sprite_TexRot>(sm, SPR_POOL_TEXROT);
                  ASSERT_EQ(halo.size(), 3u);
                  for (Sprite_TexRot* s : halo) {
                      EXPECT_EQ(s->anim.texture, sm->Texture(21));
                      EXPECT_EQ(s->colour[0].a, 121);
                  }
              }),
              0);
}

TEST(SfxGlowFlares, InsertedFlaresDrawOnceAndTheSwitchHoldsThem) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  Point4d at(0, 0, 5, 1);
                  unsigned int colours[3] = {0x808080, 0x808080, 0x808080};
                  // The first pass has the switch on, the second off. Seventeen inserts go into
                  // sixteen places in both, and the update empties the list and reports 16 in
                  // pNumGlowFlares either way; the switch decides only whether sprites are made.
                  // Sixteen flares of four sprites give the 64.
                  for (int pass = 0; pass < 2; pass++) {
                      sm->KillAllSprites();
                      game.debug.pickupFx = pass == 0;
                      for (int i = 0; i < 17; i++) sfx.InsertGlowFlares(&at, 0.0f, 0.0f, colours, 0.4f);
                      EXPECT_EQ(sfx.glowCount, 16u);  // the oldest gave way
                      sfx.UpdateGlowFlares();
                      EXPECT_EQ(sfx.glowCount, 0u);
                      EXPECT_EQ(sfx.pNumGlowFlares, 16u);
                      EXPECT_EQ(spritesIn<Sprite_TexRot>(sm, SPR_POOL_TEXROT).size(), pass == 0 ? 64u : 0u);
                  }
                  // The second pass leaves the switch off, and game is a global that outlives this
                  // test, so it is turned on again.
                  game.debug.pickupFx = 1;
              }),
              0);
}

TEST(SfxBowIcons, IconFlashSizesAndThePulseRipples) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  Point4d at(0, 0, 5, 1);
                  // The size follows elapsed over duration: halfway, at 0.1 of 0.2, it is 225, and
                  // at the start 25. The last two cases hold the lookup at its end, even at ten
                  // times the duration.
                  struct Case {
                      float elapsed, duration, size;
                  } cases[] = {{0.1f, 0.2f, 225.0f}, {0.0f, 0.33333f, 25.0f},
                               // At or past the duration the table's last entry, not beyond it.
                               {0.2f, 0.2f, 412.5f}, {2.0f, 0.2f, 412.5f}};
                  for (const Case& c : cases) {
                      sm->KillAllSprites();
                      sfx.DrawBowIconEffect(&at, c.elapsed, c.duration);
                      const auto made = spritesIn<Sprite_TexNoRot>(sm, SPR_POOL_TEXNOROT);
                      ASSERT_EQ(made.size(), 1u);
                      EXPECT_EQ(made[0]->width, c.size) << c.elapsed;
                      EXPECT_EQ(made[0]->colour[0].g, 80);
                      EXPECT_EQ(made[0]->colour[0].a, 117);
                  }
                  // A pick-up's pulse: one ripple sprite a frame at the player's point, growing from 1.5.
                  for (sfxBowIcon& b : sfx.bowIcons) b.active = 0;
                  // There are six places. Unlike the glow flares, where the oldest gives way, a
                  // full set of icons drops the newcomer. The sum below is a count because active
                  // is 0 or 1.
                  for (int i = 0; i < 7; i++) sfx.InsertBowIcons(&at, 1.2f);
                  u32 active = 0;
                  for (const sfxBowIcon& b : sfx.bowIcons) active += b.active;
                  EXPECT_EQ(active, 6u);  // the seventh was ignored
                  for (sfxBowIcon& b : sfx.bowIcons) b.active = 0;
                  // One place is filled by hand, so that its age is known: zero at first, which
                  // gives the starting width of 1.5, and then 1.3 s, past its 1.2 s, which draws
                  // no ripple and frees the place. Clearing rippleCount before each update makes
                  // entry 0 and the count belong to this pulse alone.
                  sfx.bowIcons[0].active = 1;
                  sfx.bowIcons[0].duration = 1.2f;
                  sfx.bowIcons[0].startTime = sfx.now();
                  sfx.rippleCount = 0;
                  sfx.UpdateBowIcons();
                  ASSERT_EQ(sfx.rippleCount, 1u);
                  EXPECT_EQ(sfx.rippleSprites[0].width, 1.5f);
                  sfx.bowIcons[0].startTime = sfx.now() - 1.3f;
                  sfx.rippleCount = 0;
                  sfx.UpdateBowIcons();
                  EXPECT_EQ(sfx.rippleCount, 0u);
                  EXPECT_EQ(sfx.bowIcons[0].active, 0);
              }),
              0);
}

TEST(SfxGlintFlares, TwoSpritesEachAtTheColoursAlphaEvenWithPickupsOff) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  sm->KillAllSprites();
                  game.debug.pickupFx = 0;
                  Point4d at(0, 0, 5, 1);
                  sfx.InsertGlintFlares(&at, 0x5A000000u);
                  // Read before the update, which moves the index on by one after using it for the
                  // width. The insert chooses the starting value, so the checks are relative to
                  // it. The mask keeps the lookup within 64 entries, and the cast lets 255 wrap to
                  // 0 as the stored byte does.
                  const u8 index = sfx.glintFlares[0].index;
                  sfx.UpdateGlintFlares();
                  const auto made = spritesIn<Sprite_TexRot>(sm, SPR_POOL_TEXROT);
                  ASSERT_EQ(made.size(), 2u);
                  for (Sprite_TexRot* s : made) {
                      EXPECT_EQ(s->anim.texture, sm->Texture(10));
                      // The alpha is the top byte of the colour given to InsertGlintFlares, here
                      // 0x5A.
                      EXPECT_EQ(s->colour[0].a, 0x5A);
                  }
                  EXPECT_EQ(made[0]->width, ScaleTab3[index & 63]);
                  EXPECT_EQ(sfx.glintFlares[0].index, static_cast<u8>(index + 1));
                  // The list is emptied by the count alone; the entry's index can still be read
                  // after it.
                  EXPECT_EQ(sfx.glintCount, 0u);
                  game.debug.pickupFx = 1;
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
