// Blood that stays with a body part: the jet from a cut limb, the burst where
// a blow struck and the drops thrown off the weapon, each followed by a slot
// of the effect manager, on figures outside the object pools.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flow/game.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "game/obj/actor_figure_fixture.h"
#include "npc/npc.h"
#include "obj/inventory.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::effectFrame;
using sfxtest::liveSystems;
using sfxtest::newSystems;
using sfxtest::withEffects;

using Body = actortest::Figure<Npc>;

// Joint `j` of the body moved to `p`.
void moveJoint(Body& b, u32 j, const Point4d& p) {
    Matrix& w = b.skel.joints0[j - 1].world;
    w.m[3][0] = p.x, w.m[3][1] = p.y, w.m[3][2] = p.z;
}

bool live(SfxManager& sfx, GenericSystem* s) {
    for (GenericSystem* g = sfx.particleManager->FirstGenericSystem(); g; g = ParticleManager::NextGenericSystem(g))
        if (g == s) return true;
    return false;
}

bool jet(SfxManager& sfx, Body& b, u32 joint, float duration, Point4d* out = nullptr) {
    Point4d at;
    Vector3d velocity(0.0f, 0.0f, 0.1f), offset(0.0f, 0.1f, 0.0f);
    return sfx.createJetBlood(out ? out : &at, &velocity, &offset, &b.character, joint, duration, b.a, 75.0f, 100.0f);
}

TEST(SfxJetBlood, FourteenSequentialSlotsThenTheFreeOnesAndNoneUntracked) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Body body(kObjNpc, 9);
                  const u32 before = liveSystems(sfx);
                  for (u32 i = 0; i < 14; i++) EXPECT_TRUE(jet(sfx, body, 5, 3.25f));
                  EXPECT_EQ(sfx.jetBloodCount, 14u);
                  for (u32 i = 0; i < 14; i++) EXPECT_NE(sfx.jetBlood[i].system, nullptr) << i;
                  EXPECT_EQ(sfx.jetBlood[14].system, nullptr);
                  // The 15th finds slot 14 by its search; the count stays.
                  EXPECT_TRUE(jet(sfx, body, 5, 3.25f));
                  EXPECT_EQ(sfx.jetBloodCount, 14u);
                  ASSERT_NE(sfx.jetBlood[14].system, nullptr);
                  EXPECT_EQ(liveSystems(sfx), before + 15);
                  // All 15 busy: a 16th would spurt untracked for ever, so it is not made.
                  EXPECT_TRUE(jet(sfx, body, 5, 3.25f));
                  EXPECT_EQ(liveSystems(sfx), before + 15);
                  // Slot 3's time is up: the update ends it and a new jet takes its place.
                  GenericSystem* third = sfx.jetBlood[3].system;
                  sfx.jetBlood[3].duration = 0.0f;
                  sfx.updateJetBlood();
                  EXPECT_EQ(sfx.jetBlood[3].system, nullptr);
                  EXPECT_FALSE(live(sfx, third));
                  EXPECT_TRUE(jet(sfx, body, 5, 3.25f));
                  EXPECT_NE(sfx.jetBlood[3].system, nullptr);
                  EXPECT_EQ(sfx.jetBloodCount, 14u) << "counts only grow to 14";
                  // The body dies: every jet on it stops at the next update.
                  sfx.removeAllReference(&body.handle);
                  sfx.updateJetBlood();
                  for (const sfxJetBlood& j : sfx.jetBlood) EXPECT_EQ(j.system, nullptr);
                  EXPECT_EQ(liveSystems(sfx), before);
              }),
              0);
}

TEST(SfxJetBlood, TheSpurtRidesTheJointAndTurnsWithTheBody) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Body body(kObjNpc, 9);
                  Point4d at;
                  const u32 before = liveSystems(sfx);
                  EXPECT_TRUE(jet(sfx, body, 5, 3.55f, &at));
                  EXPECT_EQ(at.x, 5.0f) << "the caller learns where the joint is";
                  EXPECT_NEAR(at.y, 0.5f, 1e-6f);
                  const std::vector<GenericSystem*> made = newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  GenericSystem* s = made[0];
                  EXPECT_EQ(s->id, 0x4322u);
                  EXPECT_TRUE(s->systemFlags & PSF_CONTINUOUS);
                  EXPECT_EQ(s->numParticles, 32);
                  EXPECT_EQ(s->maxAlpha, 48.0f);
                  EXPECT_EQ(s->particleLife, 0.3f);
                  EXPECT_NEAR(s->particleVelocity.z, 0.03f, 1e-7f) << "the velocity x 0.3";
                  ASSERT_NE(s->particles[31]->sprite, nullptr);
                  EXPECT_EQ(s->particles[31]->sprite->width, 75.0f);
                  EXPECT_EQ(s->particles[31]->sprite->height, 100.0f);
                  // The joint moves and joint 1 turns a quarter about y: the emitter follows and the spurt turns.
                  moveJoint(body, 5, Point4d(1.0f, 2.0f, 3.0f, 1.0f));
                  Matrix& j1 = body.skel.joints0[0].world;
                  j1.m[0][0] = 0.0f, j1.m[0][2] = -1.0f, j1.m[2][0] = 1.0f, j1.m[2][2] = 0.0f;
                  sfx.updateJetBlood();
                  const Point4d p = s->GetPosition();
                  EXPECT_NEAR(p.x, 1.0f, 1e-6f);
                  EXPECT_NEAR(p.y, 2.1f, 1e-6f);
                  EXPECT_NEAR(p.z, 3.0f, 1e-6f);
                  EXPECT_NEAR(s->particleVelocity.x, 0.03f, 1e-7f);
                  EXPECT_NEAR(s->particleVelocity.z, 0.0f, 1e-7f);
                  // Past its duration it is killed.
                  sfx.jetBlood[0].startTime -= 4.0f;
                  sfx.updateJetBlood();
                  EXPECT_FALSE(live(sfx, s));
                  // The switch off: nothing.
                  game.debug.jettingBlood = 0;
                  EXPECT_TRUE(jet(sfx, body, 5, 3.55f));
                  game.debug.jettingBlood = 1;
                  EXPECT_EQ(liveSystems(sfx), before);
              }),
              0);
}

// Frames until the system has drops that live but have not left.
bool waiting(SfxManager& sfx, GenericSystem* s) {
    for (int f = 0; f < 10; f++) {
        for (u32 i = 0; i < s->numParticles; i++)
            if (s->particles[i] && (s->particles[i]->particleFlags & (PF_ALIVE | PF_AWAKE)) == PF_ALIVE) return true;
        effectFrame(sfx);
    }
    return false;
}

TEST(SfxImpactBlood, DropsSwellAndRideTheJointAndADeadBodyFreesTheSlot) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Body body(kObjNpc, 9);
                  Point4d hit(0.0f, 1.0f, 5.0f, 1.0f);
                  EXPECT_TRUE(sfx.createImpactBlood(&hit, nullptr, nullptr, &body.character, 5));
                  ASSERT_EQ(sfx.impactBloodCount, 1u);
                  GenericSystem* s = sfx.impactBlood[0].system;
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->id, 0x4500u);
                  EXPECT_EQ(sfx.impactBlood[0].jointPosition.x, 5.0f);
                  EXPECT_EQ(sfx.planarBloodSource, s) << "offered as the splats' source";
                  EXPECT_EQ(sfx.planarBloodSourceTag, 0x4500u);
                  // A second impact while that source is pending leaves it.
                  EXPECT_TRUE(sfx.createImpactBlood(&hit, nullptr, nullptr, &body.character, 5));
                  EXPECT_EQ(sfx.planarBloodSource, s);
                  ASSERT_TRUE(waiting(sfx, s));
                  // One update: every live drop 6 wider and 4 taller, all carried with the joint.
                  std::vector<float> w, h, x;
                  for (u32 i = 0; i < s->numParticles; i++) {
                      const GenericParticle* q = s->particles[i];
                      w.push_back(q->sprite->width);
                      h.push_back(q->sprite->height);
                      x.push_back(q->sprite->position.x);
                  }
                  const Point4d from = s->GetPosition();
                  moveJoint(body, 5, Point4d(from.x + 0.5f, from.y, from.z, 1.0f));
                  sfx.updateImpactBlood();
                  u32 swelled = 0;
                  for (u32 i = 0; i < s->numParticles; i++) {
                      const GenericParticle* q = s->particles[i];
                      if (!(q->particleFlags & PF_ALIVE)) continue;
                      swelled++;
                      EXPECT_EQ(q->sprite->width, w[i] + 6.0f) << i;
                      EXPECT_EQ(q->sprite->height, h[i] + 4.0f) << i;
                      EXPECT_NEAR(q->sprite->position.x, x[i] + 0.5f, 1e-5f) << i;
                  }
                  EXPECT_GT(swelled, 0u);
                  EXPECT_NEAR(s->GetPosition().x, from.x + 0.5f, 1e-5f);
                  // The body dies: the slot is freed rather than held for the level.
                  sfx.removeAllReference(&body.handle);
                  sfx.updateImpactBlood();
                  EXPECT_EQ(sfx.impactBlood[0].system, nullptr);
                  EXPECT_EQ(sfx.impactBlood[1].system, nullptr);
                  // The switch for splats off: no source offered.
                  sfx.destroyPlanarBlood();
                  game.debug.planarBlood = 0;
                  Body other(kObjNpc, 9);
                  sfx.createImpactBlood(&hit, nullptr, nullptr, &other.character, 5);
                  game.debug.planarBlood = 1;
                  EXPECT_EQ(sfx.planarBloodSource, nullptr);
                  sfx.removeAllReference(&other.handle);
                  sfx.updateImpactBlood();
              }),
              0);
}

TEST(SfxWeaponBlood, WaitingDropsLeaveAlongTheSwing) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Body body(kObjNpc, 9), attacker(kObjNpc, 9);
                  Point4d hit(0.0f, 1.0f, 5.0f, 1.0f);
                  // Without a weapon there is nothing to follow.
                  const u32 before = liveSystems(sfx);
                  attacker.character.hierCount = 1;  // no weapon hierarchy to hold
                  EXPECT_TRUE(sfx.createWeaponBlood00(&hit, nullptr, nullptr, &body.character, 5, attacker.a));
                  EXPECT_TRUE(sfx.createWeaponBlood00(&hit, nullptr, nullptr, &body.character, 5, nullptr));
                  EXPECT_EQ(liveSystems(sfx), before);
                  attacker.character.hierCount = 2;
                  attacker.a->currWeapon = kWeaponSword;
                  attacker.skel.tag({{1, Point4d(0, 1, 0, 1)}, {2, Point4d(0, 2, 0, 1)}});
                  EXPECT_TRUE(sfx.createWeaponBlood00(&hit, nullptr, nullptr, &body.character, 5, attacker.a));
                  ASSERT_EQ(sfx.weaponBloodCount, 1u);
                  const sfxWeaponBlood& slot = sfx.weaponBlood[0];
                  GenericSystem* s = slot.system;
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->id, 0x4600u);
                  EXPECT_EQ(slot.weaponTip.y, 2.0f);
                  for (u32 i = 0; i < s->numParticles; i++) EXPECT_EQ(s->particles[i]->velocity.LengthSqr(), 0.0f);
                  ASSERT_TRUE(waiting(sfx, s));
                  // A fast swing along +x: the waiting drops leave along it at 0.055 a frame.
                  std::vector<float> w;
                  std::vector<u32> flags;
                  for (u32 i = 0; i < s->numParticles; i++) {
                      w.push_back(s->particles[i]->sprite->width);
                      flags.push_back(s->particles[i]->particleFlags);
                  }
                  attacker.skel.tag({{1, Point4d(3, 1, 0, 1)}, {2, Point4d(3, 2, 0, 1)}});
                  sfx.updateWeaponBlood00();
                  u32 thrown = 0;
                  for (u32 i = 0; i < s->numParticles; i++) {
                      const GenericParticle* q = s->particles[i];
                      if (!(flags[i] & PF_ALIVE)) continue;
                      EXPECT_EQ(q->sprite->width, w[i] + 10.0f) << i;
                      if (flags[i] & PF_AWAKE) continue;
                      thrown++;
                      EXPECT_NEAR(q->velocity.x, 0.055f, 1e-6f) << i;
                      EXPECT_NEAR(q->velocity.y, 0.0f, 1e-6f) << i;
                  }
                  EXPECT_GT(thrown, 0u);
                  EXPECT_EQ(sfx.weaponBlood[0].weaponTip.x, 3.0f);
                  // The attacker puts his weapon away: the slot is freed.
                  attacker.character.hierCount = 1;
                  sfx.updateWeaponBlood00();
                  EXPECT_EQ(sfx.weaponBlood[0].system, nullptr);
                  // The struck body dies: the slot is freed too.
                  attacker.character.hierCount = 2;
                  sfx.createWeaponBlood00(&hit, nullptr, nullptr, &body.character, 5, attacker.a);
                  ASSERT_NE(sfx.weaponBlood[1].system, nullptr);
                  sfx.removeAllReference(&body.handle);
                  sfx.updateWeaponBlood00();
                  EXPECT_EQ(sfx.weaponBlood[1].system, nullptr);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
