// Bird beams on a fixed camera: the fade-in and the matching of a frame's
// requests with the last frame's beams, the kite's chain and width, the
// sparks' counter, the 16-beam limit and the range tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "collis/render.h"
#include "eng/engUtil.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "game/fx/sfx_rig.h"
#include "particle/particle.h"
#include "tRender/tCamera.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

sfxBirdBeam beamAt(const Point4d& at, bool selected, u8 single = 0) {
    sfxBirdBeam b{};
    b.position = at;
    b.topWidth = 5.0f;
    b.baseWidth = 40.0f;
    b.selected = selected ? 1 : 0;
    b.colour = 0x808080;
    b.single = single;
    return b;
}

// The alpha at the base point of the k-th drawn beam (the third vertex).
u32 baseAlpha(u32 k) { return static_cast<u32>(BirdBeamPacket[44 * k + 8 + 3 * 2 + 1].lo >> 24) & 0xFF; }
u32 vertexX(u32 k, int v) { return static_cast<u32>(BirdBeamPacket[44 * k + 8 + 3 * v + 2].lo & 0xFFFF); }

void drawBeam(SfxManager& sfx, const sfxBirdBeam& b) { sfx.drawBirdBeam(&b); }

// One frame of beam requests: the draw step's drawing and the count reset of the new buffer.
void beamFrame(SfxManager& sfx) {
    sfx.drawBirdBeams(true);
    sfx.birdBeamCount[sfx.birdBeamBuffer & 1] = 0;
}

// The saved render environment the draw step reads, here the rig's.
struct SavedEnv {
    SavedEnv() {
        render_init();
        render_saveRenderEnvironment(gRenderEnv);
    }
    ~SavedEnv() { render_init(); }
};

TEST(SfxBirdBeam, FadeInOverTwoSecondsAndWhatCountsAsTheSameBeam) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SavedEnv env;
                  const Point4d at(0, -1, 6, 1);
                  struct Case {
                      float age;
                      bool selected;
                      u32 alpha;
                  } cases[] = {{0.0f, false, 0}, {1.01f, false, 16}, {2.5f, false, 32},
                               {0.0f, true, 0},  {1.01f, true, 40},  {2.5f, true, 80}};
                  for (const Case& c : cases) {
                      sfx.birdBeamInit();
                      drawBeam(sfx, beamAt(at, c.selected));
                      beamFrame(sfx);
                      // The beam asked for again: it keeps its start time, here set back by the age.
                      sfx.birdBeams[1 - (sfx.birdBeamBuffer & 1)][0].startTime = sfx.now() - c.age;
                      drawBeam(sfx, beamAt(at, c.selected));
                      beamFrame(sfx);
                      EXPECT_EQ(baseAlpha(0), c.alpha) << c.age << " " << c.selected;
                  }
                  // A `single` beam matches the last frame's single one wherever it stands.
                  sfx.birdBeamInit();
                  drawBeam(sfx, beamAt(at, false, 1));
                  beamFrame(sfx);
                  sfx.birdBeams[1 - (sfx.birdBeamBuffer & 1)][0].startTime = sfx.now() - 3.0f;
                  drawBeam(sfx, beamAt(Point4d(1, -1, 7, 1), false, 1));
                  EXPECT_EQ(sfx.birdBeams[sfx.birdBeamBuffer & 1][0].fadeIn, 0u);
                  beamFrame(sfx);
                  // Missing for one frame: the fade starts again.
                  beamFrame(sfx);
                  drawBeam(sfx, beamAt(Point4d(1, -1, 7, 1), false, 1));
                  EXPECT_EQ(sfx.birdBeams[sfx.birdBeamBuffer & 1][0].fadeIn, 1u);
                  EXPECT_EQ(baseAlpha(0), 32u);
              }),
              0);
}

TEST(SfxBirdBeam, ChainWidthByDistanceAndTheSixteenBeamLimit) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SavedEnv env;
                  // At 0 units the base half-width is 80 pixels (1280 in 1/16 pixel).
                  Point4d near(0, -1, 6, 1);
                  sfx.birdBeam(&near, 5.0f, 40.0f, 0, 32, reinterpret_cast<unsigned char*>(BirdBeamPacket), 0x102030,
                               1.0f);
                  const u128* q = BirdBeamPacket;
                  EXPECT_EQ(q[0].lo & 0xFFFFFFFF, 0x10000004u);
                  EXPECT_EQ(q[3].lo, 0x48u);
                  EXPECT_EQ(q[3].hi, u64{texgs::kAlpha_2});
                  EXPECT_EQ(q[5].lo & 0xFFFFFFFF, 0x70000026u);
                  EXPECT_EQ(q[7].lo, 0x25Bu);
                  EXPECT_EQ(vertexX(0, 1) - vertexX(0, 2), 1280u);  // R - B
                  EXPECT_EQ(vertexX(0, 2) - vertexX(0, 4), 1280u);  // B - L
                  EXPECT_EQ(static_cast<u32>(q[8 + 3 * 2 + 1].lo) & 0xFFFFFF, 0x102030u);
                  // Drawn from 30 units or more away: a quarter, 20 pixels.
                  sfx.birdBeamInit();
                  drawBeam(sfx, beamAt(Point4d(0, -1, 40, 1), false));
                  beamFrame(sfx);
                  EXPECT_EQ(vertexX(0, 1) - vertexX(0, 2), 320u);
                  // A 17th request in one frame is dropped.
                  sfx.birdBeamInit();
                  for (int i = 0; i < 17; i++)
                      drawBeam(sfx, beamAt(Point4d(0.1f * i, -1, 6, 1), false));
                  EXPECT_EQ(sfx.birdBeamCount[sfx.birdBeamBuffer & 1], 16u);
              }),
              0);
}

TEST(SfxBirdBeam, LeftCornerOffThePlaneDropsTheBeam) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SavedEnv env;
                  const Matrix& C = gRenderEnv->camera->worldToScreen;
                  // A base whose screen x lies within its half-width of the plane's left edge.
                  // (The screen's x may run either way with the world's.)
                  float x = 0.0f;
                  bool found = false;
                  for (int i = 0; i < 40000 && !found; i++) {
                      x = (i & 1 ? -0.05f : 0.05f) * static_cast<float>(i / 2);
                      const Point4d r = Point4d(x, -1.0f, 6.0f, 1.0f) * C;
                      const float X = 16.0f * r.x / r.w;
                      found = X >= 0.0f && X < 1000.0f;
                  }
                  ASSERT_TRUE(found);
                  Point4d base(x, -1, 6, 1);
                  std::memset(BirdBeamPacket, 0, sizeof BirdBeamPacket);
                  sfx.birdBeam(&base, 5.0f, 40.0f, 0, 32, reinterpret_cast<unsigned char*>(BirdBeamPacket), 0, 1.0f);
                  EXPECT_EQ(BirdBeamPacket[0].lo, 0u);  // nothing written
                  sfx.birdBeam(&base, 5.0f, 40.0f, 0, 32, reinterpret_cast<unsigned char*>(BirdBeamPacket), 0, 0.01f);
                  EXPECT_NE(BirdBeamPacket[0].lo, 0u);  // narrow enough, drawn
              }),
              0);
}

TEST(SfxBirdBeam, SparksOnTwoOfThirtyTwoCallsAndTheExitsSparks) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  while (sfx_birdBeamSparkCounter() & 31) sfx.BirdBeamSS(Vector3d(0, 0, 5), 1.0f);
                  sfx.particleManager->KillAllSystems();
                  u32 made = 0;
                  for (int i = 0; i < 32; i++) {
                      const u32 before = sfxtest::liveSystems(sfx);
                      sfx.BirdBeamSS(Vector3d(0, 0, 5), 1.0f);
                      if (sfxtest::liveSystems(sfx) > before) made++;
                  }
                  EXPECT_EQ(made, 2u);
                  sfx.particleManager->KillAllSystems();
                  sfx.HmmBeamSS(Vector3d(0, 0, 5), Vector3d(0, 0, 0), 0.5f);
                  GenericSystem* s = sfx.particleManager->FirstGenericSystem();
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->numParticles, 4u);
                  EXPECT_EQ(s->maxAlpha, 32.0f);
                  ASSERT_NE(s->particles[0]->sprite, nullptr);
                  EXPECT_EQ(s->particles[0]->sprite->colour[0].a, 8);
                  EXPECT_EQ(s->particles[0]->sprite->height, 200.0f);
              }),
              0);
}

// With the particle pool nearly dry a spark system has the particles that
// could be made, and counts only those, so its run can end.
TEST(SfxBirdBeam, SparksCountTheParticlesTheyGot) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  ParticleManager& pm = *sfx.particleManager;
                  while (pm.numParticles + 3 < 1024) {
                      const u32 take = std::min<u32>(64, 1024 - 3 - pm.numParticles);
                      ASSERT_NE(pm.CreateSystem(PART_SYS_GENERIC, static_cast<u16>(take), 0), nullptr);
                  }
                  const u32 before = sfxtest::liveSystems(sfx);
                  sfx.HmmBeamSS(Vector3d(0, 0, 5), Vector3d(0, 0, 0), 0.5f);  // asks for 4
                  const std::vector<GenericSystem*> made = sfxtest::newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  EXPECT_EQ(made[0]->numParticles, 3u);
                  for (u32 i = 0; i < 3; i++) EXPECT_NE(made[0]->particles[i], nullptr) << i;
                  EXPECT_EQ(pm.numParticles, 1024u);
              }),
              0);
}

TEST(SfxBirdBeam, ABeamOverABlackFrameLightsItsBaseAndLeavesTheSide) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);
                  SavedEnv env;
                  Point4d base(0, -1, 6, 1);
                  const std::vector<u32> px = sfxtest::blackFrameShot([&] {
                      sfx.birdBeam(&base, 5.0f, 40.0f, 0, 80, reinterpret_cast<unsigned char*>(BirdBeamPacket),
                                   0x808080, 1.0f);
                  });
                  const Point4d b = base * gRenderEnv->camera->worldToScreen;
                  const float X = 16.0f * b.x / b.w, Y = 16.0f * b.y / b.w;
                  const u32 lit = sfxtest::pixelAt(px, X, Y - 32.0f);  // two pixels above the base, on the centre line
                  EXPECT_GT(lit & 0xFF, 30u) << std::hex << lit;
                  EXPECT_EQ(sfxtest::pixelAt(px, X + 1600.0f, Y - 32.0f), 0u);  // beyond the 80-pixel half-width
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
