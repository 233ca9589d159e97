// The one-shot bursts: the undead's, the pick-up sparkle with its trail
// records, and the feathers.
#include <gtest/gtest.h>

#include <algorithm>

#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

Vector3d zero(0, 0, 0), spread(0.26f, 0.26f, 0.26f);

ParticleSystem* trailed(SfxManager& sfx, u32 id, Point4d at = Point4d(0, 0, 5, 1)) {
    return sfx.createPickUpEffec(&at, &zero, &spread, &zero, 0.7f, 0.0f, 55, 128, 30, 30, 127, id);
}

TEST(SfxBursts, UndeadBurstsTheirPositionsAndSizes) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Point4d at(1, 2, 5, 0.5f);
                  sfx.createUndeadIsh(&at);
                  Vector3d posVar(1, 0, 1), velVar(0.32f, 0, 0.32f), gravity(0, 0.008f, 0);
                  EXPECT_EQ(sfx.createUndeadDebris(&at, &posVar, &velVar, &gravity, 1.3f, 0.66f, nullptr), 1);
                  const std::vector<GenericSystem*> made = sfxtest::newSystems(sfx, 0);
                  ASSERT_EQ(made.size(), 2u);
                  EXPECT_EQ(made[0]->numParticles, 12u);
                  EXPECT_EQ(made[0]->position.w, 1.0f);  // the earth burst forces w 1
                  EXPECT_EQ(made[0]->particles[0]->sprite->width, 500.0f);
                  EXPECT_EQ(made[0]->particles[0]->sprite->pass, 1);
                  EXPECT_EQ(made[1]->numParticles, 8u);
                  EXPECT_EQ(made[1]->position.w, 0.5f);  // the debris keeps the caller's
                  EXPECT_FLOAT_EQ(made[1]->wakeTimeVariance, 0.8f * 1.3f);
                  EXPECT_NE(made[1]->systemFlags & PSF_CULL, 0u);
              }),
              0);
}

// With the particle pool nearly dry a burst has the particles that could be
// made, and counts only those: its run can end.
TEST(SfxBursts, ABurstCountsTheParticlesItGot) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  ParticleManager& pm = *sfx.particleManager;
                  while (pm.numParticles + 5 < 1024) {
                      const u32 take = std::min<u32>(64, 1024 - 5 - pm.numParticles);
                      ASSERT_NE(pm.CreateSystem(PART_SYS_GENERIC, static_cast<u16>(take), 0), nullptr);
                  }
                  const u32 before = sfxtest::liveSystems(sfx);
                  Point4d at(1, 2, 5, 1);
                  sfx.createUndeadIsh(&at);
                  const std::vector<GenericSystem*> made = sfxtest::newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  EXPECT_EQ(made[0]->numParticles, 5u);
                  for (u32 i = 0; i < 5; i++) EXPECT_NE(made[0]->particles[i], nullptr) << i;
                  EXPECT_EQ(pm.numParticles, 1024u);
              }),
              0);
}

TEST(SfxBursts, TrailRecordsDropTheOldestAndFollowTheirOwnSystem) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  for (u32 i = 0; i < 7; i++) ASSERT_NE(trailed(sfx, 0x4950 + i), nullptr);
                  EXPECT_EQ(sfx.pickUpEffectCount, 6u);
                  EXPECT_EQ(sfx.pickUpEffects[0].id, 0x4951u);  // the first gave way
                  EXPECT_EQ(sfx.pickUpEffects[5].colour, 128u | 30u << 8 | 30u << 16);
                  // Frames extend each particle's trail by one point, up to six, then slide.
                  for (int f = 0; f < 8; f++) sfx.UpdatePickUpEffect();
                  EXPECT_EQ(sfx.pickUpEffects[5].trails[0].count, 6u);
                  EXPECT_EQ(sfx.pickUpEffects[5].trails[15].count, 6u);
                  // A record whose system ended, its id taken by a newer burst, is no longer extended.
                  AfterPickUpEffect& old = sfx.pickUpEffects[5];
                  sfx.particleManager->KillSystem(old.system);
                  for (Partikle& t : old.trails) t.count = 0;
                  ParticleSystem* newer = trailed(sfx, old.id);
                  ASSERT_NE(newer, nullptr);
                  sfx.pickUpEffectCount = 5;  // the newer burst's own record put aside
                  sfx.UpdatePickUpEffect();
                  EXPECT_EQ(sfx.pickUpEffects[4].trails[0].count, 1u);
                  EXPECT_EQ(old.trails[0].count, 0u);
                  // A burst of fewer particles walks only those.
                  sfx.particleManager->KillAllSystems();
                  sfx.pickUpEffectCount = 0;
                  GenericSystem* s = static_cast<GenericSystem*>(trailed(sfx, 0x4920));
                  ASSERT_NE(s, nullptr);
                  s->numParticles = 4;
                  sfx.UpdatePickUpEffect();
                  EXPECT_EQ(sfx.pickUpEffects[0].trails[3].count, 1u);
                  EXPECT_EQ(sfx.pickUpEffects[0].trails[4].count, 0u);
                  s->numParticles = 16;
                  // No record alive: the count drops to 0.
                  sfx.particleManager->KillAllSystems();
                  sfx.UpdatePickUpEffect();
                  EXPECT_EQ(sfx.pickUpEffectCount, 0u);
                  // The pick-up effects switched off: nothing is made.
                  game.debug.pickupFx = 0;
                  EXPECT_EQ(trailed(sfx, 0x4930), nullptr);
                  Point4d at(0, 0, 5, 1);
                  EXPECT_EQ(sfx.createPickUpEffect(&at, &zero, &spread, &zero, 1.0f, 0.0f, 55, 1, 2, 3, 32, 16),
                            nullptr);
                  game.debug.pickupFx = 1;
              }),
              0);
}

TEST(SfxBursts, FeathersAreLeafSystemsAttachedForAmbientBirds) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Point4d at(0, 1, 5, 1);
                  Vector3d posVar(0.5f, 0.5f, 0.5f), gravity(0, -0.07f, 0);
                  EXPECT_EQ(sfx.BirdFeathersEffect(&at, &posVar, &zero, &gravity, 3.5f, 0.1f), 1);
                  LeafSystem* l = sfx.particleManager->FirstLeafSystem();
                  ASSERT_NE(l, nullptr);
                  EXPECT_EQ(l->numParticles, 4u);
                  EXPECT_EQ(l->life, 3.5f);
                  EXPECT_EQ(l->randomFrequency, 1.0f);
                  ASSERT_NE(l->particles[0]->sprite, nullptr);
                  EXPECT_EQ(l->particles[0]->sprite->colour[2].r, 24);
                  EXPECT_EQ(l->particles[0]->sprite->pass, 0);
                  // Without an object to hang from, the ambient bird's feathers stay where they start.
                  EXPECT_EQ(
                      sfx.AmbientBirdFeathersEffect(&at, &posVar, &zero, &gravity, 4.5f, 0.1f, nullptr, 16, 16, 16), 1);
                  LeafSystem* a = ParticleManager::NextLeafSystem(l);
                  ASSERT_NE(a, nullptr);
                  EXPECT_EQ(a->randomFrequency, 10.0f);
                  EXPECT_EQ(a->attachObject, nullptr);
                  EXPECT_LE(a->particleGravity.y, -0.07f);
                  EXPECT_GT(a->particleGravity.y, -0.07f - 14.0f / 32768.0f);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
