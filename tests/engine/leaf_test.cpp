// Leaf systems and leaves: the sprite kinds a leaf accepts, release, dust
// devils (start, length, catching, whirling), the floor respawn, following a
// joint, and the shared dust-devil slots.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "char/chrJoint.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine_fixture.h"
#include "fixtures/spf_writer.h"
#include "obj/engObjBase.h"
#include "particle/particle.h"
#include "plt/dma.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

tCamera& leafCamera() {
    static tCamera c;
    return c;
}

// Sprites of every kind: type 1 id 0, type 2 id 50, type 3 id 100, type 4
// ids 150 (free) and 151 (screen-aligned); one leaf definition, id 24.
std::vector<u8> leafSprites() {
    fixtures::SpfFile f;
    for (u32 type = 1; type <= 4; type++) {
        fixtures::SpfSprite s;
        s.type = type;
        s.width = 0.2f;
        f.sprites.push_back(s);
    }
    fixtures::SpfSprite aligned;
    aligned.type = 4;
    aligned.width = 0.2f;
    aligned.flags = SPRITE_FLAG_SCREENALIGNED;
    f.sprites.push_back(aligned);
    fixtures::SpfSystem d;
    d.type = 4;
    d.id = 24;
    d.flags = PSF_ATTACHED | PSF_CARRY;
    d.particleCount = 8;
    d.leafFrequency = 2.0f;
    d.leafFrequencyVariance = 0.5f;
    d.leafDriftTime = 3.0f;
    d.spriteIds = {150, 150, 150, 150, 150, 150, 150, 150};
    f.systems.push_back(d);
    return fixtures::writeSpf(f);
}

struct Rig {
    SpriteManager* sm;
    ParticleManager* pm;
    SpriteEd* ed;
};

Rig startRig() {
    engCreate(engtest::gameSettings());
    tCamera& c = leafCamera();
    c.Init();
    engSetDefaultCamera(&c);
    c.position = Point4d(0, 0, 0, 1);
    c.target = Point4d(0, 0, 10, 1);
    c.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&c);
    Rig r;
    r.sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    r.sm->Init(tRenderEnv::pTheRenderEnv);
    r.pm = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
    r.pm->Init(r.sm);
    r.ed = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    r.ed->init(nullptr);
    const std::vector<u8> spf = leafSprites();
    r.ed->ParseData(spf.data(), static_cast<u32>(spf.size()), "leaf.spf");
    return r;
}

void endRig(Rig& r) {
    r.pm->~ParticleManager();
    r.sm->~SpriteManager();
}

// The clock at `t` seconds, without the manager's update.
void clockAt(ParticleManager* pm, double t) {
    pm->total = pm->stamp + static_cast<u64>(std::llround(t * 16777216.0));
    pltWrite32(kTimerCount(1), 0);
}
// The clock at `t`, then one manager update.
void at(ParticleManager* pm, double t) {
    clockAt(pm, t);
    pm->Update(tRenderEnv::pTheRenderEnv);
}

// A leaf system of `count` leaves of sprite id `sprite` at `p`, set up and released at `t`.
LeafSystem* leaves(Rig& r, u16 count, double t, const Point4d& p = Point4d(0, 0, 10, 1), u32 sprite = 150) {
    LeafSystem* s = static_cast<LeafSystem*>(r.pm->CreateSystem(PART_SYS_LEAF, count, 0));
    if (!s) return nullptr;
    s->spriteEd = r.ed;
    for (u32 i = 0; i < s->numParticles; i++) s->particles[i]->spriteId = sprite;
    s->SetParticleVelocity(0, 0, 0);
    s->SetPositionVariance(0, 0, 0);
    s->SetVelocityVariance(0, 0, 0);
    s->SetParticleGravity(0, 0, 0);
    s->SetParticleGravityVariance(0, 0, 0);
    s->SetParticleWakeVariance(0);
    s->SetParticleLifeVariance(0);
    s->SetParticleLife(100.0f);
    s->SetRandomFrequency(2.0f);
    s->SetFrequencyVariance(0.5f);
    s->SetDriftTime(1.0f);
    at(r.pm, t);
    r.pm->InitSystem(s, &p);
    at(r.pm, t + 1.0 / 60.0);  // released
    return s;
}

// Lays the first `n` leaves on the ground as the leaves count themselves.
void land(LeafSystem* s, u32 n) {
    for (u32 i = 0; i < n; i++) {
        Leaf* q = s->particles[i];
        if (q->state == LEAF_LANDED) continue;
        s->leafCounts[q->state]--;
        q->state = LEAF_LANDED;
        s->leafCounts[LEAF_LANDED]++;
    }
}

// The frame (from 0) at which a dust devil starts, or -1 within `frames`.
int dustDevilFrame(u32 landed, int frames) {
    int found = -2;
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  LeafSystem* s = leaves(r, 32, 1.0);
                  ASSERT_TRUE(s);
                  at(r.pm, 1.05);  // awake
                  land(s, landed);
                  found = -1;
                  for (int f = 0; f < frames && found < 0; f++) {
                      at(r.pm, 1.1 + f / 60.0);
                      if (s->dustDevilStrength > 0.0f) found = f;
                  }
                  if (found >= 0) {
                      // 10 to 30 s, strength 0.1 to 0.5, radius 1 to 4; no path without the game.
                      EXPECT_GE(s->dustDevilDuration, 10.0f);
                      EXPECT_LE(s->dustDevilDuration, 30.0f);
                      EXPECT_GE(s->dustDevilStrength, 0.1f);
                      EXPECT_LE(s->dustDevilStrength, 0.5f);
                      EXPECT_GE(s->dustDevilRadius, 1.0f);
                      EXPECT_LE(s->dustDevilRadius, 4.0f);
                      EXPECT_FLOAT_EQ(s->dustDevilRadiusSq, s->dustDevilRadius * s->dustDevilRadius);
                      EXPECT_EQ(s->dustDevilPath, 0);
                      // It ends once its time is up.
                      const double start = s->startTime;
                      at(r.pm, start + s->dustDevilDuration - 0.05);
                      EXPECT_GT(s->dustDevilStrength, 0.0f);
                      at(r.pm, start + s->dustDevilDuration + 0.05);
                      EXPECT_EQ(s->dustDevilStrength, 0.0f);
                  }
                  endRig(r);
              }),
              0);
    return found;
}

TEST(LeafSystem, SixteenLyingLeavesStartADustDevilFifteenNever) {
    EXPECT_EQ(dustDevilFrame(15, 6000), -1);
    const int first = dustDevilFrame(16, 6000);
    EXPECT_GE(first, 0);
    // Seeded from the set-up time: the same frame again.
    EXPECT_EQ(dustDevilFrame(16, 6000), first);
}

TEST(Leaf, OnlyTexturedRotatedSprites) {
    struct Case {
        u32 sprite;
        const char* message;
    } cases[] = {{0, "Leaf Particles cannot be untextured unrotated sprites!\n"},
                 {50, "Leaf Particles cannot be textured unrotated sprites!\n"},
                 {100, "Leaf Particles cannot be untextured rotated sprites!\n"}};
    for (const Case& c : cases) {
        systest::TerminalCapture cap;
        EXPECT_NE(engtest::run([&] {
                      Rig r = startRig();
                      leaves(r, 2, 1.0, Point4d(0, 0, 10, 1), c.sprite);
                      endRig(r);
                  }),
                  0)
            << c.sprite;
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.sprite;
    }
    // A textured rotated record makes a hidden sprite that keeps its screen-aligned bit.
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  for (u32 id : {150u, 151u}) {
                      LeafSystem* s = static_cast<LeafSystem*>(r.pm->CreateSystem(PART_SYS_LEAF, 1, 0));
                      ASSERT_TRUE(s);
                      s->spriteEd = r.ed;
                      s->particles[0]->spriteId = id;
                      const Point4d p(0, 0, 10, 1);
                      r.pm->InitSystem(s, &p);
                      Sprite* sp = s->particles[0]->sprite;
                      ASSERT_TRUE(sp);
                      EXPECT_EQ(sp->kind, SPRITE_TEXROT);
                      EXPECT_EQ(sp->flags, id == 151 ? SPRITE_FLAG_SCREENALIGNED | SPRITE_FLAG_HIDDEN : SPRITE_FLAG_HIDDEN);
                      EXPECT_EQ(s->particles[0]->system, s);
                  }
                  endRig(r);
              }),
              0);
}

// Release: every leaf alive, falling and counted; corners cleared; the
// drift speed and intervals in their ranges.
TEST(LeafSystem, SetupAndRelease) {
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  LeafSystem* fresh = static_cast<LeafSystem*>(r.pm->CreateSystem(PART_SYS_LEAF, 1, 0));
                  EXPECT_EQ(fresh->areaCornerA.y, kLeafAreaUnset);
                  EXPECT_EQ(fresh->type, PART_SYS_LEAF);
                  r.pm->KillSystem(fresh);
                  LeafSystem* s = leaves(r, 20, 1.0);
                  ASSERT_TRUE(s);
                  EXPECT_TRUE(s->systemFlags & PSF_AWAKE);
                  EXPECT_EQ(s->areaCornerA.x, 0.0f);
                  EXPECT_EQ(s->areaCornerB.z, 0.0f);
                  EXPECT_EQ(s->leafCounts[LEAF_FALLING], 20);
                  EXPECT_GE(s->driftSpeed, 32.0f / 32768.0f);
                  EXPECT_LE(s->driftSpeed, 1638.0f / 32768.0f);
                  for (u32 i = 0; i < 20; i++) {
                      const Leaf* q = s->particles[i];
                      EXPECT_TRUE(q->particleFlags & PF_ALIVE);
                      EXPECT_EQ(q->state, LEAF_FALLING);
                      EXPECT_GE(q->behaviourInterval, 1.5f);
                      EXPECT_LE(q->behaviourInterval, 2.5f);
                      EXPECT_EQ(q->newBehaviour, 1);
                  }
                  // The next frame wakes them (no wake delay) and shows their sprites.
                  at(r.pm, 1.05);
                  EXPECT_TRUE(s->particles[0]->particleFlags & PF_AWAKE);
                  EXPECT_FALSE(s->particles[0]->sprite->flags & SPRITE_FLAG_HIDDEN);
                  EXPECT_EQ(s->leafCounts[LEAF_FALLING], 20);
                  // A negative variance from a definition draws the low end.
                  s->SetFrequencyVariance(-0.25f);
                  EXPECT_FLOAT_EQ(s->DrawBehaviourInterval(), 2.25f);
                  endRig(r);
              }),
              0);
}

// A leaf 2 units from a dust devil of radius 3 and strength 0.4 whirls at up
// to 0.16 a step with a rise of 0.04; an unripe dust devil leaves it.
TEST(Leaf, CaughtByItsSystemsDustDevil) {
    struct Case {
        float sinceStart;
        bool caught;
    } cases[] = {{5.0f, true}, {0.5f, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(engtest::run([&] {
                      Rig r = startRig();
                      LeafSystem* s = leaves(r, 1, 1.0);
                      ASSERT_TRUE(s);
                      at(r.pm, 1.05);
                      Leaf* q = s->particles[0];
                      q->behaviourInterval = 1.0f;
                      q->lastBehaviourTime = 10.0f;
                      q->sprite->position = Point4d(s->position.x, 0.0f, s->position.z + 2.0f, 1.0f);
                      s->dustDevilStrength = 0.4f;
                      s->dustDevilRadius = 3.0f;
                      s->dustDevilRadiusSq = 9.0f;
                      clockAt(r.pm, 10.0);
                      r.pm->currentTime = r.pm->ClockTime();
                      s->startTime = r.pm->currentTime - c.sinceStart;
                      q->Update(tRenderEnv::pTheRenderEnv, r.pm);
                      EXPECT_EQ(q->state == LEAF_WHIRLING, c.caught) << c.sinceStart;
                      if (c.caught) {
                          EXPECT_NEAR(q->whirlTargetSpeed, 0.16f, 1e-6);
                          EXPECT_NEAR(q->whirlMaxRise, 0.04f, 1e-6);
                          EXPECT_NEAR(q->whirlRadius, 2.0f, 1e-6);
                          EXPECT_NEAR(q->whirlAngle, 1.5707964f, 1e-6);
                          EXPECT_FLOAT_EQ(q->whirlSpeed, 0.001f);
                          EXPECT_EQ(q->whirlEnterTime, r.pm->currentTime);
                          EXPECT_EQ(s->leafCounts[LEAF_WHIRLING], 1);
                          // A frame of factor 3 takes three whirl steps.
                          q->whirlTargetSpeed = 1.0f;
                          q->DustDevil(r.pm, 3.0f);
                          EXPECT_NEAR(q->whirlSpeed, 0.004f, 1e-6);
                          EXPECT_NEAR(q->whirlAngle, 1.5707964f + 0.009f, 1e-5);
                      }
                      endRig(r);
                  }),
                  0);
    }
}

// Below a set floor a leaf starts over at the origin, hidden and asleep; with
// the corners as every set-up leaves them (0) it never does.
TEST(Leaf, RespawnBelowTheFloorOnlyWithAFloor) {
    for (float floor : {0.0f, -1.0f}) {
        EXPECT_EQ(engtest::run([&] {
                      Rig r = startRig();
                      LeafSystem* s = leaves(r, 1, 1.0, Point4d(1.0f, 2.0f, 10.0f, 1.0f));
                      ASSERT_TRUE(s);
                      at(r.pm, 1.05);
                      s->areaCornerA.y = floor;
                      Leaf* q = s->particles[0];
                      q->sprite->position = Point4d(3.0f, -5.0f, 12.0f, 1.0f);
                      Leaf::LeafTestYPosition(q, s, r.pm);
                      if (floor == 0.0f) {
                          EXPECT_EQ(q->sprite->position.y, -5.0f);
                          EXPECT_TRUE(q->particleFlags & PF_AWAKE);
                      } else {
                          EXPECT_EQ(q->sprite->position.x, 1.0f);
                          EXPECT_EQ(q->sprite->position.y, 2.0f);
                          EXPECT_EQ(q->sprite->position.z, 10.0f);
                          EXPECT_TRUE(q->sprite->flags & SPRITE_FLAG_HIDDEN);
                          EXPECT_FALSE(q->particleFlags & PF_AWAKE);
                          EXPECT_EQ(q->restHeight, kLeafUnsetHeight);
                      }
                      endRig(r);
                  }),
                  0);
    }
}

// An attached system moves its sleeping leaves and itself with the joint
// until every leaf is awake.
TEST(LeafSystem, AttachedFollowsItsJointUntilAllWake) {
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  Joint* joint = new (memGetGrabAndHold(sizeof(Joint), 16)) Joint;
                  joint->world = Matrix::Identity();
                  EngObjBase* owner = new (memGetGrabAndHold(sizeof(EngObjBase), 16)) EngObjBase;
                  LeafSystem* s = leaves(r, 2, 1.0, Point4d(0, 0, 0, 1));
                  ASSERT_TRUE(s);
                  ASSERT_TRUE(s->Attach(owner, joint));
                  s->particles[1]->wakeTime = 5.0f;
                  at(r.pm, 1.05);
                  ASSERT_TRUE(s->particles[0]->particleFlags & PF_AWAKE);
                  ASSERT_FALSE(s->particles[1]->particleFlags & PF_AWAKE);
                  joint->world.m[3][0] = 2.0f;
                  at(r.pm, 1.1);
                  EXPECT_EQ(s->position.x, 2.0f);
                  EXPECT_EQ(s->origin.x, 2.0f);
                  EXPECT_EQ(s->particles[1]->sprite->position.x, 2.0f);
                  EXPECT_EQ(s->particles[0]->sprite->position.x, 0.0f);
                  // All awake: the system stays where it is.
                  at(r.pm, 7.0);
                  ASSERT_TRUE(s->particles[1]->particleFlags & PF_AWAKE);
                  joint->world.m[3][0] = 5.0f;
                  at(r.pm, 7.1);
                  EXPECT_EQ(s->position.x, 2.0f);
                  endRig(r);
              }),
              0);
}

// A system killed while it holds a dust-devil slot gives it back; its leaves
// go at their next update; a level's manager starts with empty slots.
TEST(LeafSystem, KilledSystemsFreeTheirSlotAndLeaves) {
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  LeafSystem* s = leaves(r, 3, 1.0);
                  ASSERT_TRUE(s);
                  g_pDustDevils[2] = s;
                  s->dustDevilPath = 3;
                  EXPECT_EQ(r.pm->numParticles, 3u);
                  r.pm->KillSystem(s);
                  EXPECT_EQ(g_pDustDevils[2], nullptr);
                  at(r.pm, 1.2);
                  EXPECT_EQ(r.pm->numParticles, 0u);
                  EXPECT_EQ(r.pm->FirstLeafSystem(), nullptr);
                  g_pDustDevils[1] = reinterpret_cast<LeafSystem*>(r.pm);
                  r.pm->Init(r.sm);
                  EXPECT_EQ(g_pDustDevils[1], nullptr);
                  endRig(r);
              }),
              0);
}

// A definition makes a leaf system with its three leaf parameters and flags.
TEST(LeafSystem, FromTheDefinition) {
    EXPECT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  at(r.pm, 1.0);
                  ParticleSystem* p = r.ed->CreateParticleSystemByID(r.pm, 24, Point4d(0, 0, 10, 1));
                  ASSERT_TRUE(p);
                  ASSERT_EQ(p->type, PART_SYS_LEAF);
                  LeafSystem* s = static_cast<LeafSystem*>(p);
                  EXPECT_EQ(s->numParticles, 8);
                  EXPECT_EQ(s->particles[0]->spriteId, 150u);
                  EXPECT_FLOAT_EQ(s->randomFrequency, 2.0f);
                  EXPECT_FLOAT_EQ(s->frequencyVariance, 0.5f);
                  EXPECT_FLOAT_EQ(s->driftTime, 3.0f);
                  EXPECT_EQ(s->systemFlags & (PSF_ATTACHED | PSF_CARRY | PSF_CULL | PSF_LOD),
                            u32{PSF_ATTACHED} | u32{PSF_CULL} | u32{PSF_LOD});
                  EXPECT_TRUE(r.pm->FindEnvID(24));
                  r.ed->DestroyParticleSystem(s, r.pm);
                  EXPECT_FALSE(r.pm->FindEnvID(24));
                  endRig(r);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
