// The fog family: banks of cloud grids made by fog objects, their fade-in and
// dimming around the player, the level-start grid and its turn, the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_fixture.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "host/gs.h"
#include "particle/particle.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::liveSystems;
using sfxtest::withEffects;

// An empty cell stays null through the cast, so callers test the result before using it. The cast
// itself is unchecked and expects the clouds to be generic systems. In a grid laid by
// createfogclouds, the cell at row r and column c is r * 4 + c.
GenericSystem* cell(const sfxFogCloud* grid, int i) { return static_cast<GenericSystem*>(grid[i].system); }

// The alphas of every particle sprite of a bank.
std::vector<s32> alphas(const sfxFogSystems& f) {
    std::vector<s32> out;
    // Empty cells, missing particles and particles without a sprite are passed over, so the result
    // can be shorter than the bank's particle count, or empty. The fog's alpha is read from
    // colour[1], not from colour[0] as with the flares.
    for (int i = 0; i < 16; i++)
        if (GenericSystem* g = cell(f.clouds, i))
            for (u32 k = 0; k < g->numParticles; k++)
                if (g->particles[k] && g->particles[k]->sprite) out.push_back(g->particles[k]->sprite->colour[1].a);
    return out;
}

TEST(SfxFogSystems, AFifthBankDisplacesTheFirstAndKeepsTheOrder) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  // Systems that are already alive when the test starts are counted first, so that
                  // only the banks' own clouds are measured.
                  const u32 before = liveSystems(sfx);
                  // The banks are told apart by their centres, x = 0, 10, 20, 30 and 40. The fifth
                  // pushes out the one at 0 and the others move down a place, so place i holds 10
                  // * (i + 1) and the newest is last.
                  for (int i = 0; i < 5; i++) {
                      Point4d c(10.0f * static_cast<float>(i), 0.0f, 0.0f, 1.0f);
                      sfx.fogCloudKind = 0;
                      sfx.createFogSytem(30.0f, &c, 54, 62, 68, 16, 3.0f);
                  }
                  EXPECT_EQ(sfx.fogSystemCount, 4u);
                  for (int i = 0; i < 4; i++) EXPECT_EQ(sfx.fogSystems[i].centre[0], 10.0f * static_cast<float>(i + 1));
                  // Four banks of sixteen clouds remain.
                  EXPECT_EQ(liveSystems(sfx), before + 64);
              }));
}

// A bank following a point: its first eight clouds stand round it, and
// while it fades in its alpha grows with the time alone.
TEST(SfxFogSystems, FollowingAPointDuringTheFadeIn) {
    EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 32, 4.0f);
                  sfxFogSystems& f = sfx.fogSystems[0];
                  // One second into the 4-second fade-in, set by moving the start back instead of
                  // waiting.
                  f.startTime = sfx.now() - 1.0f;
                  Point4d p(10.0f, 1.0f, 20.0f, 1.0f);
                  sfx.follownecroclouds(&f, &p);
                  ASSERT_TRUE(f.clouds[5].system);
                  // The clouds take fixed offsets from the point (10, 1, 20), not from the bank's
                  // centre at the origin: cloud 5 stands at its x and height and 2.5 short in z,
                  // cloud 0 is 5 short in both x and z.
                  EXPECT_EQ(f.clouds[5].system->position.x, 10.0f);
                  EXPECT_EQ(f.clouds[5].system->position.y, 1.0f);
                  EXPECT_EQ(f.clouds[5].system->position.z, 17.5f);
                  ASSERT_TRUE(f.clouds[0].system);
                  EXPECT_EQ(f.clouds[0].system->position.x, 5.0f);
                  EXPECT_EQ(f.clouds[0].system->position.z, 15.0f);
                  std::vector<s32> a = alphas(f);
                  ASSERT_FALSE(a.empty());
                  EXPECT_EQ(a.front(), 8);  // a quarter of 32 a quarter into the fade-in
              }));
}

TEST(SfxFogSystems, FadeInThenDimmingByTheLevelBDistance) {
    // During the fade-in only the age counts: 2 s of 4 gives 16 even at 69 units. After it the
    // alpha is 32 x (1 - d² / 4900), truncated: at 35 units 32 x 0.75 = 24, at 20 units 29.4
    // becomes 29, and from 70 on it stays at zero instead of going negative.
    struct Case {
        float age, distance;
        s32 alpha;
    };
    // Target 32 over a 4-second fade-in; after it, zero from 70 units on.
    const Case cases[] = {{0.0f, 0.0f + 20.0f, 0}, {2.0f, 69.0f, 16}, {10.0f, 35.0f, 24},
                          {10.0f, 70.0f, 0},       {10.0f, 90.0f, 0}, {10.0f, 20.0f, 29}};
    EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.fogCloudKind = 0;
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 32, 4.0f);
                  for (const Case& k : cases) {
                      // Rewriting the start time gives each case its own age on the same bank, so
                      // the cases don't depend on their order.
                      sfx.fogSystems[0].startTime = sfx.now() - k.age;
                      Point4d p(k.distance, 0.0f, 0.0f, 1.0f);
                      sfx.updateFogSytems(&p);
                      // The bank's clouds lie 15 units or more from the player: none is inside.
                      std::vector<s32> a = alphas(sfx.fogSystems[0]);
                      // The brightest sprite stands for the bank. Starting from 0 makes a bank
                      // whose sprites are all clear give 0.
                      s32 most = 0;
                      for (s32 v : a) most = v > most ? v : most;
                      EXPECT_EQ(most, k.alpha) << k.age << " " << k.distance;
                  }
              }));
}

TEST(SfxFogSystems, LevelBBHidesAndFreezesBeyondFiftyAndComesBack) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.fogCloudKind = 1;
                  sfx.createFogSytem(30.0f, &c, 44, 83, 38, 32, 3.0f);
                  // Ten seconds is well past the 3-second fade-in, so what follows depends on the
                  // distance alone.
                  sfx.fogSystems[0].startTime = sfx.now() - 10.0f;
                  // True when the masked flags of every cloud present equal the wanted value
                  // exactly; empty cells are passed over. A want of 0 therefore asks that all the
                  // masked flags are clear.
                  auto flagsAll = [&](u32 mask, u32 want) {
                      for (int i = 0; i < 16; i++)
                          if (GenericSystem* g = cell(sfx.fogSystems[0].clouds, i))
                              if ((g->systemFlags & mask) != want) return false;
                      return true;
                  };
                  // Just past 50 units, where 1 - d² / 2500 would fall below zero. The whole bank
                  // is switched off there: both flags are set on its systems, and its sprites are
                  // hidden and marked with user = 1.
                  Point4d far(51.0f, 0.0f, 0.0f, 1.0f);
                  sfx.updateFogSytems(&far);
                  EXPECT_TRUE(flagsAll(PSF_MASKED | PSF_LEVEL, PSF_MASKED | PSF_LEVEL));
                  for (int i = 0; i < 16; i++)
                      if (GenericSystem* g = cell(sfx.fogSystems[0].clouds, i))
                          for (u32 k = 0; k < g->numParticles; k++)
                              if (g->particles[k]->sprite) {
                                  EXPECT_EQ(g->particles[k]->sprite->user, 1u);
                                  EXPECT_TRUE(g->particles[k]->sprite->flags & SPRITE_FLAG_HIDDEN);
                              }
                  // Back in range, PSF_LEVEL is cleared and the mark is taken off the sprites of
                  // the living particles; dead ones are not looked at.
                  Point4d near(25.0f, 0.0f, 0.0f, 1.0f);
                  sfx.updateFogSytems(&near);
                  EXPECT_TRUE(flagsAll(PSF_LEVEL, 0));
                  for (int i = 0; i < 16; i++)
                      if (GenericSystem* g = cell(sfx.fogSystems[0].clouds, i))
                          for (u32 k = 0; k < g->numParticles; k++)
                              if (g->particles[k]->sprite && (g->particles[k]->particleFlags & PF_ALIVE)) {
                                  EXPECT_EQ(g->particles[k]->sprite->user, 0u);
                              }
                  // 32 x (1 - 625 / 2500) = 24 on the clouds away from the player.
                  std::vector<s32> a = alphas(sfx.fogSystems[0]);
                  // The highest alpha is compared because particles close to the player are dimmed
                  // further and would fall below the bank's 24.
                  s32 most = 0;
                  for (s32 v : a) most = v > most ? v : most;
                  EXPECT_EQ(most, 24);
              }));
}

TEST(SfxFogSystems, AParticleIsClearNearThePlayerAndFullAwayFromHim) {
    struct Case {
        float distance;
        s32 alpha;
    };
    // The bank's alpha is 64. A particle is clear up to 4 units from the player, partly there at 6
    // and back to the full 64 by 10, beyond which more distance adds nothing.
    const Case cases[] = {{3.0f, 0}, {4.0f, 0}, {6.0f, 20}, {10.0f, 64}, {40.0f, 64}};
    EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 64, 3.0f);
                  GenericSystem* g = cell(sfx.fogSystems[0].clouds, 0);
                  ASSERT_TRUE(g && g->particles[0] && g->particles[0]->sprite);
                  Sprite* s = g->particles[0]->sprite;
                  for (const Case& k : cases) {
                      // The player is put beside this very sprite, at the same z and shifted in x
                      // alone, so the distance on the ground is the case's own wherever the
                      // particle was born.
                      Point4d p(s->position.x + k.distance, 0.0f, s->position.z, 1.0f);
                      sfx.updatefogLevBBB(&p, &sfx.fogSystems[0], 64);
                      EXPECT_EQ(s->colour[1].a, k.alpha) << k.distance;
                      EXPECT_EQ(s->pass, 1);
                  }
                  // A sprite that keeps its alpha is not written.
                  s->flags |= SPRITE_FLAG_KEEP_ALPHA;
                  Point4d p(s->position.x + 3.0f, 0.0f, s->position.z, 1.0f);
                  // At 3 units this sprite would go to 0, as in the first case. It still has the
                  // 64 of the last case, which shows that the flag stopped the write.
                  sfx.updatefogLevBBB(&p, &sfx.fogSystems[0], 64);
                  EXPECT_EQ(s->colour[1].a, 64);
              }));
}

TEST(SfxFogTables, ZeeBeeFallsFrom32768AndTheBankTakesItsDepthWord) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  EXPECT_EQ(ZeeBeeTab[0], 32768u);
                  // Neighbours may be equal, but the table must never rise.
                  for (int i = 1; i < 320; i++) EXPECT_LE(ZeeBeeTab[i], ZeeBeeTab[i - 1]) << i;
                  EXPECT_NEAR(static_cast<float>(ZeeBeeTab[100]), 26000.0f, 600.0f);
                  EXPECT_NEAR(static_cast<float>(ZeeBeeTab[255]), 8000.0f, 300.0f);
                  EXPECT_LT(ZeeBeeTab[319], 10u);
                  EXPECT_EQ(sfx.fogSystemCount, 0u);
                  // Level-B banks carry the word of the player's distance: 17 units and more, the last.
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.fogCloudKind = 0;
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 16, 3.0f);
                  // At 20 units the player is past the 17 where the table ends, so the lookup must
                  // stop at entry 319 and not run beyond it.
                  Point4d p(20.0f, 5.0f, 0.0f, 1.0f);
                  sfx.updateFogSytems(&p);
                  GenericSystem* g = cell(sfx.fogSystems[0].clouds, 5);
                  ASSERT_TRUE(g && g->particles[0]->sprite);
                  u32 w;
                  // The w of these sprites carries an integer depth word in the bits of a float.
                  // Copying the bytes gets the word back; converting the float's value would not.
                  std::memcpy(&w, &g->particles[0]->sprite->position.w, 4);
                  EXPECT_EQ(w, ZeeBeeTab[319]);
              }));
}

TEST(SfxFogTables, FadeRampAndTwistRows) {
    // The table is built for a peak of 32. It climbs by half a step an entry, truncated, so entry
    // 62 is 31; it holds 32 from 64 to 191 and then falls the same way, 31.5 becoming 31 at entry
    // 193. Truncation makes the two slopes differ: entry 1 is 0 but entry 254 is 1.
    NewFogInit(32.0f);
    const u8 head[] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(FogFadeTbl[i], head[i]);
    EXPECT_EQ(FogFadeTbl[62], 31);
    EXPECT_EQ(FogFadeTbl[63], 31);
    for (int i = 64; i < 192; i++) EXPECT_EQ(FogFadeTbl[i], 32);
    const u8 tail[] = {32, 31, 31, 30, 30};
    for (int i = 0; i < 5; i++) EXPECT_EQ(FogFadeTbl[192 + i], tail[i]);
    EXPECT_EQ(FogFadeTbl[254], 1);
    EXPECT_EQ(FogFadeTbl[255], 0);

    calcTwistCloudTbl();
    const u8 rows[16] = {2, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_EQ(TwistCloudTbl[i], rows[i]) << i;
}

TEST(SfxFogGrid, TheLevelStartGridIsLaidFromItsCornerAndTurnsAboutFourFive) {
    // The sign of the size sets the direction in which the grid is laid from its corner. The step
    // is a quarter of it, 10 or -10, so column 2 of row 3 lands at (9, 20) for 40 and at (-31,
    // -40) for -40.
    for (float size : {40.0f, -40.0f})
        EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                      sfxFogCloud grid[16] = {};
                      Point4d corner(-11.0f, 1.63f, -10.0f, 1.0f);
                      sfx.fogCloudWord = 0;
                      // Laying the whole grid of sixteen clouds moves fogCloudWord from 0 to 1,
                      // not by one for each cloud.
                      sfx.createfogclouds(size, &corner, 59, 44, 80, 38, 24, 4, grid);
                      EXPECT_EQ(sfx.fogCloudWord, 1u);
                      const float step = size / 4.0f;
                      for (int r = 0; r < 4; r++)
                          for (int c = 0; c < 4; c++) {
                              GenericSystem* g = cell(grid, r * 4 + c);
                              ASSERT_TRUE(g);
                              EXPECT_FLOAT_EQ(g->position.x, -11.0f + step * static_cast<float>(c)) << size;
                              EXPECT_FLOAT_EQ(g->position.z, -10.0f + step * static_cast<float>(r)) << size;
                              EXPECT_FLOAT_EQ(g->position.y, 1.63f);
                              EXPECT_EQ(g->numParticles, 4);
                              EXPECT_FLOAT_EQ(g->particleLife, 150.0f);
                          }
                      // A quarter turn about (4, 5): (5, 5) goes to (4, 6).
                      Sprite* s = cell(grid, 0)->particles[0]->sprite;
                      ASSERT_TRUE(s);
                      // The w of 3 is there to be replaced: the turn writes 1 into it and leaves
                      // the height as it was.
                      s->position = Point4d(5.0f, 2.0f, 5.0f, 3.0f);
                      // The sine comes first and the cosine second. With 1 and 0 the offset (1, 0)
                      // from the centre turns to (0, 1); the other way round the sprite would not
                      // move.
                      sfx.rotatefogclouds(grid, 1.0f, 0.0f);
                      EXPECT_FLOAT_EQ(s->position.x, 4.0f);
                      EXPECT_FLOAT_EQ(s->position.z, 6.0f);
                      EXPECT_FLOAT_EQ(s->position.y, 2.0f);
                      EXPECT_FLOAT_EQ(s->position.w, 1.0f);
                  }));
}

TEST(SfxFogGrid, ASecondTeardownKillsNothingAndNoCountTouchesNothing) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  const u32 before = liveSystems(sfx);
                  Point4d c(0.0f, 0.0f, 0.0f, 1.0f);
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 16, 3.0f);
                  sfx.createFogSytem(30.0f, &c, 54, 62, 68, 16, 3.0f);
                  EXPECT_EQ(liveSystems(sfx), before + 32);
                  // The teardown kills the systems and also nulls the cells. The nulls are what
                  // make a second call harmless, since there is nothing left in the cells to kill.
                  sfx.destroyFogSystems();
                  EXPECT_EQ(liveSystems(sfx), before);
                  for (const sfxFogCloud& k : sfx.fogSystems[1].clouds) EXPECT_EQ(k.system, nullptr);
                  sfx.destroyFogSystems();
                  EXPECT_EQ(liveSystems(sfx), before);
                  // With no bank counted, stale cells are left alone.
                  sfx.fogSystemCount = 0;
                  // A made-up address that must never be followed: it stays in place only if the
                  // teardown goes by the count and doesn't look at the cells.
                  sfx.fogSystems[0].clouds[0].system = reinterpret_cast<ParticleSystem*>(16);
                  sfx.destroyFogSystems();
                  EXPECT_EQ(sfx.fogSystems[0].clouds[0].system, reinterpret_cast<ParticleSystem*>(16));
                  // Taken out again so that nothing that runs later in the fixture meets the
                  // made-up pointer.
                  sfx.fogSystems[0].clouds[0].system = nullptr;
              }));
}

// ---- the fog layer ----------------------------------------------------------------------

// A layer 3 units below the default camera, 8 wide, from `nearZ` to 30 units ahead: its
// packet and the green pixels of the frame.
struct LayerDraw {
    std::vector<engtest::GifPacket> packets;
    u32 green = 0;
};

// Draws one layer in a fresh engine run and reports both what was sent and what reached the frame
// buffer. The layer number chooses between drawFogLayer, drawFogLayer1 and drawFogLayer2. The
// colour is pure green, which makes its pixels easy to tell from the rest of the frame.
LayerDraw drawLayer(float nearZ, u8 flags, int layer = 0) {
    LayerDraw out;
    EXPECT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // Static because its address is handed to the engine, which must not be left
                  // with a pointer into a finished lambda.
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  engBeginFrame();
                  {
                      engtest::GifLog log;
                      const Vector3d a(-4.0f, -3.0f, nearZ), b(4.0f, -3.0f, 30.0f);
                      if (layer == 0) drawFogLayer(a, b, 0, 200, 0, 128, flags);
                      if (layer == 1) drawFogLayer1(a, b, 0, 200, 0, 128, flags, 0.25f, 0.125f, 0.75f, 0.5f);
                      if (layer == 2) drawFogLayer2(a, b, 0, 200, 0, 128, flags, 0.25f, 0.125f, 0.75f, 0.5f);
                      out.packets = log.packets;
                  }
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The buffer being drawn alternates with the frame's parity. This is read before
                  // engEndFrame, while d->frame still belongs to the frame just drawn. A GS page
                  // is 32 blocks, hence the factor in the read below.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  // Every second pixel of every second line is sampled, so a count of 1000 stands
                  // for about 4000 pixels of the frame.
                  for (int y = 0; y < 224; y += 2)
                      for (int x = 0; x < d->settings.width; x += 2) {
                          const u32 p = host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                          static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                                                          static_cast<u32>(y));
                          if (((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 10 && (p >> 16) < 10) out.green++;
                      }
                  engWaitD1();
                  engEndFrame();
              }),
              0);
    return out;
}

TEST(SfxFogLayer, AStripOfFourCornersInOneColourBlendedByBitZero) {
    struct Case {
        u8 flags;
        // In the GS PRIM word 0xC is a triangle strip (4) with Gouraud shading (8), and 0x40 turns
        // blending on. The flags 0xFE set everything but bit zero and must still give the
        // unblended strip.
        u32 prim;
    } cases[] = {{0, 0xC}, {1, 0x4C}, {0xFE, 0xC}};
    for (const Case& c : cases) {
        const LayerDraw l = drawLayer(4.0f, c.flags);
        ASSERT_EQ(l.packets.size(), 1u) << int(c.flags);
        const auto& p = l.packets[0];
        EXPECT_EQ(p.path, host::kGifPath3);
        // One GIF tag, then a colour and a position for each of the four corners: 1 + 4 x 2.
        ASSERT_EQ(p.data.size(), 9u);
        EXPECT_EQ(p.data[0].lo & 0x7FFF, 4u) << "one loop a corner";
        EXPECT_EQ((p.data[0].lo >> 47) & 0x7FF, c.prim) << int(c.flags);
        // The register list is read from the low digit up: 1 is RGBAQ, 4 is XYZF2.
        EXPECT_EQ(p.data[0].hi, 0x41u);
        for (int k = 0; k < 4; k++) {
            // A packed RGBAQ keeps one component in each 32-bit word, so green is in the upper
            // half of lo and alpha in the upper half of hi.
            EXPECT_EQ(p.data[1 + 2 * k].lo, u64{200} << 32) << k;
            EXPECT_EQ(p.data[1 + 2 * k].hi, u64{128} << 32) << k;
        }
        EXPECT_GT(l.green, 1000u) << int(c.flags);
    }
}

TEST(SfxFogLayer, ACornerBehindTheCameraSendsNothing) {
    for (int layer = 0; layer < 3; layer++) {
        // The near edge is 5 units behind the camera and the far edge 30 ahead. The layer is
        // dropped whole, not clipped, and for layer 1 the texture environment isn't sent either.
        const LayerDraw l = drawLayer(-5.0f, 0, layer);
        EXPECT_TRUE(l.packets.empty()) << layer;
        EXPECT_EQ(l.green, 0u) << layer;
    }
}

// The textured layers: the picture on show as the texture of the first
// context (its environment first), or the second context as it stands; a
// strip of ST, RGBAQ and XYZF2 with the texture's corners.
TEST(SfxFogLayer, TexturedLayersTakeTheShownPictureOrTheSecondContext) {
    struct Case {
        int layer;
        u8 flags;
        size_t packets;
        // On top of the plain strip's 0xC, 0x10 turns texturing on, 0x40 blending, and 0x200
        // selects the second context. Layer 2 sets no texture of its own, hence its single packet.
        u32 prim;
    } cases[] = {{1, 0, 2, 0x1C}, {1, 1, 2, 0x5C}, {2, 0, 1, 0x21C}, {2, 1, 1, 0x25C}};
    // The bits of a float, widened so that two of them can be joined into one 64-bit half of a
    // packet.
    auto word = [](float f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        return u64{w};
    };
    for (const Case& c : cases) {
        const LayerDraw l = drawLayer(4.0f, c.flags, c.layer);
        ASSERT_EQ(l.packets.size(), c.packets) << c.layer;
        if (c.layer == 1) {
            const auto& e = l.packets[0];
            ASSERT_EQ(e.data.size(), 4u);
            EXPECT_EQ(e.data[1].hi, 0x06u) << "TEX0_1";
            const u64 tex0 = e.data[1].lo;
            // TEX0 stores the texture's sides as powers of two: 2^10 = 1024 and 2^9 = 512.
            EXPECT_EQ((tex0 >> 26) & 0xF, 10u) << "1024 wide";
            EXPECT_EQ((tex0 >> 30) & 0xF, 9u) << "512 high";
            EXPECT_EQ((tex0 >> 20) & 0x3F, 0u) << "32-bit";
            // 0x14 is TEX1_1, the filtering of the first context, and 0x3F is TEXFLUSH, which
            // makes the GS drop cached texels before it samples a picture that was itself drawn.
            EXPECT_EQ(e.data[2].hi, 0x14u);
            EXPECT_EQ(e.data[3].hi, 0x3Fu);
        }
        const auto& p = l.packets.back();
        // The tag and three registers a corner, ST, RGBAQ and XYZF2: 1 + 4 x 3. Corner k starts at
        // 1 + 3k, so the last one's texture coordinates are at 10.
        ASSERT_EQ(p.data.size(), 13u) << c.layer;
        EXPECT_EQ((p.data[0].lo >> 47) & 0x7FF, c.prim) << c.layer << " " << int(c.flags);
        EXPECT_EQ(p.data[0].hi, 0x412u);
        EXPECT_EQ(p.data[1].lo, word(0.25f) | (word(0.125f) << 32)) << "(s0, t0) at the first corner";
        // Q is 1, so S and T are used as they are, with no perspective division.
        EXPECT_EQ(p.data[1].hi, word(1.0f));
        EXPECT_EQ(p.data[10].lo, word(0.75f) | (word(0.5f) << 32)) << "(s1, t1) at the last";
        EXPECT_EQ(p.data[2].lo, u64{200} << 32);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
