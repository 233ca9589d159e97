// The exit's column on a fixed camera: the cylinder, the band's rows and
// cycle, the chain, the sparks' fade after the exit is reached and the end
// of its looping sound.
#include <gtest/gtest.h>

#include "eng/engUtil.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "fx/sfx_trails.h"
#include "game/fx/sfx_rig.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

TEST(SfxEndOfLevel, BandRowsAndItsCycle) {
    struct Case {
        float cycle;
        u32 rows;
    } cases[] = {{11.0f, 5}, {15.0f, 1}, {0.0f, 6}, {16.0f, 6}};
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);  // the game's 512-wide frame
                  Point4d end(0, -2, 12, 1);
                  sfx.endOfLevelPhase = 0;
                  for (const Case& c : cases) {
                      Cycle = c.cycle;
                      sfx.UpdateEndofLevelEffectQ(&end);
                      u32 rows = 0;
                      for (u32 r = 0; r < kCylRows; r++) rows += CylGrid[r * kCylColumns + 3].alpha == 80;
                      EXPECT_EQ(rows, c.rows) << c.cycle;
                  }
                  // 0.1 a frame: the band climbs a row every ten frames, the cycle 160 frames.
                  Cycle = 0.0f;
                  for (int i = 0; i < 160; i++) Cycle += 0.1f;
                  EXPECT_EQ(static_cast<u32>(Cycle + 0.001f) & 15, 0u);
                  // The ring: radius 0.7071 x 4 about the end point; rows 0 and 1 at its height,
                  // the top at 14/16 of 3.5.
                  Cycle = 0.0f;
                  sfx.UpdateEndofLevelEffectQ(&end);
                  const MoVert& v = CylGrid[0];
                  const float dx = v.position.x - end.x, dz = v.position.z - end.z;
                  EXPECT_NEAR(dx * dx + dz * dz, 8.0f, 0.15f);  // the table's sine and cosine
                  EXPECT_FLOAT_EQ(CylGrid[kCylColumns].position.y, end.y);
                  EXPECT_FLOAT_EQ(CylGrid[15 * kCylColumns].position.y, end.y + 14.0f * 3.5f / 16.0f);
                  // The chain: the frame header, then 15 x 15 cells at most, then END.
                  EXPECT_EQ(EOLFXPacket[0].lo & 0xFFFF, 5u);
                  u32 cells = 0;
                  for (const u128* q = EOLFXPacket + 6; (q[0].lo & 0xFFFF) == 14; q += 15) cells++;
                  EXPECT_GT(cells, 0u);
                  EXPECT_LE(cells, 225u);
              }),
              0);
}

TEST(SfxEndOfLevel, ReachedTheSparksFadeAndTheSoundStopsAtTwoSeconds) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);  // the game's 512-wide frame
                  Point4d end(0, -2, 12, 1);
                  initEndofLevelEffect(&sfx);
                  EXPECT_EQ(TrailSlideF, 0.0f);
                  EXPECT_EQ(TrailSlide1F, 32.0f);
                  EXPECT_EQ(TrailSlideTab[0], 0);
                  EXPECT_EQ(TrailSlideTab[32], 12);  // the half sine's top
                  sfx.endOfLevelActive = 1;
                  sfx.endOfLevelPhase = 1;
                  sfx.endOfLevelSound = SfxManager::kNoEndOfLevelSound;
                  const float now = sfx.particleManager->currentTime;
                  struct Case {
                      float elapsed;
                      float alpha;  // the sparks' sprite alpha: trunc(16 x intensity)
                      bool active;
                  } cases[] = {{1.0f, 8, true}, {0.0f, 16, true}, {2.0f, 0, false}};
                  for (const Case& c : cases) {
                      sfx.endOfLevelActive = 1;
                      sfx.endOfLevelSound = 5;  // the looping sound's handle
                      sfx.particleManager->KillAllSystems();
                      sfx.endOfLevelPhaseStart = now - c.elapsed;
                      const float slide = TrailSlideF;
                      sfx.UpdateEndofLevelEffectQ(&end);
                      EXPECT_EQ(sfx.endOfLevelActive != 0, c.active) << c.elapsed;
                      EXPECT_EQ(sfx.endOfLevelSound, c.active ? 5 : SfxManager::kNoEndOfLevelSound) << c.elapsed;
                      EXPECT_FLOAT_EQ(TrailSlideF, slide + 0.55f);
                      GenericSystem* s = sfx.particleManager->FirstGenericSystem();
                      if (!c.active) {
                          EXPECT_EQ(s, nullptr);
                          continue;
                      }
                      ASSERT_NE(s, nullptr);
                      EXPECT_EQ(sfxtest::liveSystems(sfx), 8u);
                      EXPECT_FLOAT_EQ(s->maxAlpha, 64.0f * (1.0f - c.elapsed * 0.5f)) << c.elapsed;
                      ASSERT_NE(s->particles[0]->sprite, nullptr);
                      EXPECT_EQ(s->particles[0]->sprite->colour[0].a, c.alpha) << c.elapsed;
                  }
              }),
              0);
}

TEST(SfxEndOfLevel, TheTrailsGainAPointPastATwentiethOfASecondAndFollowTheRing) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);  // the game's 512-wide frame
                  Point4d end(0, -2, 12, 1);
                  initEndofLevelEffect(&sfx);
                  // The wave table: a half bump from row 0 up to 12 and back.
                  EXPECT_EQ(TrailSlideTab[63], 0);
                  for (int i = 1; i < 32; i++) EXPECT_LE(TrailSlideTab[i - 1], TrailSlideTab[i]) << i;
                  EXPECT_EQ(TrailCnt + TrailCnt_1, 0);
                  TrailSlide = 0;
                  TrailSlide1 = 32;
                  for (int i = 0; i < 12; i++) {
                      PrevTrailTime = PrevTrailTime1 = sfx.now() - 0.06f;
                      sfx.UpdateEndofLevelEffectQ(&end);
                      if (i == 0) {
                          // Trail A at row 0 of the ring, trail B at row 12, 0.7 of its radius out.
                          const float dx = TrailPnts[0].x - end.x, dz = TrailPnts[0].z - end.z;
                          EXPECT_NEAR(dx * dx + dz * dz, 0.49f * 8.0f, 0.1f);
                          EXPECT_FLOAT_EQ(TrailPnts[0].y, end.y + 1.0f);
                          EXPECT_FLOAT_EQ(TrailPnts_1[0].y, end.y + 1.0f + 0.5f * 11.0f * 3.5f / 16.0f);
                      }
                      EXPECT_EQ(TrailCnt, i < 10 ? i + 1 : 10) << i;
                      EXPECT_EQ(TrailCnt_1, TrailCnt);
                  }
                  // Within 0.05 s of the last point none is added; the newest stays in front.
                  const Point4d front = TrailPnts[0];
                  PrevTrailTime = PrevTrailTime1 = sfx.now();
                  sfx.UpdateEndofLevelEffectQ(&end);
                  EXPECT_EQ(TrailCnt, 10);
                  EXPECT_EQ(TrailPnts[0].x, front.x);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
