// The particle manager and generic systems: clock and frame factor, pools,
// repeats, the pause shift, fades, level of detail, sprites by id, gravity
// against the frame length, and emitters that follow a joint.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <new>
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

tCamera& rigCamera() {
    static tCamera c;
    return c;
}

// A definition file of distinct sprites: type 1 ids 0-7 (width 10 + id),
// type 2 ids 50-61 (width 100 + record), type 3 id 100, type 4 ids 150-151
// (width 300 + record).
std::vector<u8> rigSprites() {
    fixtures::SpfFile f;
    for (int i = 0; i < 8; i++) {
        fixtures::SpfSprite s;
        s.type = 1;
        s.width = static_cast<float>(10 + i);
        f.sprites.push_back(s);
    }
    for (int i = 0; i < 12; i++) {
        fixtures::SpfSprite s;
        s.type = 2;
        s.width = static_cast<float>(100 + i);
        f.sprites.push_back(s);
    }
    fixtures::SpfSprite r;
    r.type = 3;
    r.width = 200;
    f.sprites.push_back(r);
    for (int i = 0; i < 2; i++) {
        fixtures::SpfSprite s;
        s.type = 4;
        s.width = static_cast<float>(300 + i);
        s.angles = {0.5f, 0, 0};
        f.sprites.push_back(s);
    }
    fixtures::SpfSystem d;
    d.id = 27;
    d.particleCount = 4;
    d.particleLife = 0.5f;
    d.spriteIds = {50, 51, 52, 53};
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
    tCamera& c = rigCamera();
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
    const std::vector<u8> spf = rigSprites();
    r.ed->ParseData(spf.data(), static_cast<u32>(spf.size()), "rig.spf");
    return r;
}

void endRig(Rig& r) {
    r.pm->~ParticleManager();
    r.sm->~SpriteManager();
}

// The clock at `t` seconds, then one manager update.
void at(ParticleManager* pm, double t) {
    pm->total = pm->stamp + static_cast<u64>(std::llround(t * 16777216.0));
    pltWrite32(kTimerCount(1), 0);
    pm->Update(tRenderEnv::pTheRenderEnv);
}

// A generic system of `count` particles of sprite id 50, not set up yet.
GenericSystem* generic(Rig& r, u16 count, int repeat = 0) {
    GenericSystem* g = static_cast<GenericSystem*>(r.pm->CreateSystem(PART_SYS_GENERIC, count, repeat));
    if (!g) return nullptr;
    g->spriteEd = r.ed;
    for (u32 i = 0; i < g->numParticles; i++) g->particles[i]->spriteId = 50;
    g->SetParticleVelocity(0, 0, 0);
    g->SetPositionVariance(0, 0, 0);
    g->SetVelocityVariance(0, 0, 0);
    g->SetParticleGravity(0, 0, 0);
    g->SetParticleGravityVariance(0, 0, 0);
    g->SetParticleWakeVariance(0);
    g->SetParticleLife(1.0f);
    g->SetParticleLifeVariance(0);
    return g;
}

bool alive(ParticleManager* pm, const ParticleSystem* s) {
    for (GenericSystem* g = pm->FirstGenericSystem(); g; g = ParticleManager::NextGenericSystem(g))
        if (g == s) return true;
    return false;
}

// The alpha word the fades write on a textured unrotated sprite.
s32 drawnAlpha(const GenericParticle* p) {
    const Sprite_TexNoRot* s = static_cast<const Sprite_TexNoRot*>(p->sprite);
    s32 a;
    std::memcpy(&a, reinterpret_cast<const u8*>(&s->vtx->rgba2) + 12, 4);
    return a;
}

// ---- the manager ----------------------------------------------------------------------------

TEST(ParticleManager, FrameFactorFromTheClock) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  struct Case {
                      double frame;  // in sixtieths
                      float factor;
                  } cases[] = {{1.5, 1.0f}, {1.0, 1.0f}, {2.0, 2.0f}, {3.4, 3.4f}, {0.0, 1.0f}};
                  // Times below a second, where the clock's count is exact in a float.
                  double base = 0.0;
                  for (const Case& c : cases) {
                      base += 0.125;
                      at(r.pm, base);
                      const double t = base + c.frame / 60.0;
                      at(r.pm, t);
                      EXPECT_NEAR(r.pm->frameFactor, c.factor, 1e-4) << c.frame;
                      if (c.factor == 1.0f) {
                          EXPECT_EQ(r.pm->frameFactor, 1.0f) << c.frame;
                      }
                      EXPECT_NEAR(r.pm->currentTime, t, 1e-5);
                      EXPECT_EQ(r.pm->previousTime, r.pm->currentTime);
                  }
                  // The clock stopped reads 0.
                  r.pm->running = 0;
                  EXPECT_EQ(r.pm->ClockTime(), 0.0f);
                  r.pm->running = 1;
                  endRig(r);
              }),
              0);
}

TEST(ParticleManager, PoolsAndCounts) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  // Too many systems asked for: nothing happens, nothing can be made.
                  ParticleManager* none = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
                  none->Init(200, 8, r.sm);
                  EXPECT_EQ(none->CreateSystem(PART_SYS_GENERIC, 4, 0), nullptr);
                  EXPECT_EQ(none->CreateParticle(PARTICLE_GENERIC), nullptr);
                  EXPECT_EQ(none->running, 0u);
                  none->~ParticleManager();
                  // Only the generic kinds are made here.
                  EXPECT_EQ(r.pm->CreateSystem(eParticleSystem(2), 4, 0), nullptr);
                  EXPECT_EQ(r.pm->CreateParticle(eParticle(3)), nullptr);
                  // 1020 particles alive leave 4 for a system of 10.
                  std::vector<Particle*> loose;
                  for (int i = 0; i < 1020; i++) loose.push_back(r.pm->CreateParticle(PARTICLE_GENERIC));
                  EXPECT_EQ(r.pm->numParticles, 1020u);
                  ParticleSystem* s = r.pm->CreateSystem(PART_SYS_GENERIC, 10, 0);
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->numParticles, 4);
                  EXPECT_EQ(r.pm->numParticles, 1024u);
                  EXPECT_EQ(r.pm->numSystems, 1u);
                  // Serial numbers only grow; a kill frees the particle's place.
                  EXPECT_EQ(static_cast<GenericParticle*>(loose[5])->serial, 5u);
                  r.pm->KillParticle(loose[5]);
                  Particle* again = r.pm->CreateParticle(PARTICLE_GENERIC);
                  ASSERT_NE(again, nullptr);
                  EXPECT_EQ(static_cast<GenericParticle*>(again)->serial, 1024u);
                  // StartSystem hands back an existing system; ResetSystem does nothing.
                  EXPECT_EQ(r.pm->StartSystem(PART_SYS_GENERIC, 3, s), s);
                  EXPECT_EQ(r.pm->numSystems, 1u);
                  EXPECT_FALSE(r.pm->ResetSystem(s, nullptr));
                  // A count above the table is cut to 64.
                  r.pm->KillAllSystems();
                  r.pm->KillAllParticles();
                  EXPECT_EQ(r.pm->numParticles, 0u);
                  ParticleSystem* big = r.pm->CreateSystem(PART_SYS_GENERIC, 100, 0);
                  EXPECT_EQ(big->numParticles, 64);
                  r.pm->KillSystem(big);
                  EXPECT_EQ(r.pm->numSystems, 0u);
                  EXPECT_EQ(r.pm->numParticles, 0u);
                  // Attaching needs both an object and a joint.
                  GenericSystem* g = generic(r, 1);
                  EXPECT_FALSE(g->Attach(nullptr, nullptr));
                  EXPECT_EQ(g->systemFlags & PSF_ATTACHED, 0u);
                  endRig(r);
              }),
              0);
}

// Repeat counts with a sleep of 0 (and one spanning several updates, which
// the count is spent on too).
TEST(ParticleSystem, RepeatCounts) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  struct Case {
                      int repeat;
                      float sleep;
                      int runs;  // -1: still running after 40 runs' time
                  } cases[] = {{3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, {1, 0, 1}, {3, 0.1f, 1}, {2, 0.1f, 1}};
                  double t = 10.0;
                  for (const Case& c : cases) {
                      at(r.pm, t);
                      GenericSystem* g = generic(r, 2, c.repeat);
                      g->SetParticleLife(0.05f);
                      g->SetSleepTime(c.sleep);
                      const Point4d origin(0, 0, 0, 1);
                  r.pm->InitSystem(g, &origin);
                      int runs = 1;
                      float start = g->startTime;
                      for (int i = 0; i < 400 && alive(r.pm, g); i++) {
                          t += 0.02;
                          at(r.pm, t);
                          if (alive(r.pm, g) && g->startTime != start) {
                              runs++;
                              start = g->startTime;
                          }
                      }
                      if (c.runs < 0) {
                          EXPECT_TRUE(alive(r.pm, g));
                          EXPECT_GT(runs, 20);
                          r.pm->KillSystem(g);
                      } else {
                          EXPECT_FALSE(alive(r.pm, g)) << c.repeat;
                          EXPECT_EQ(runs, c.runs) << c.repeat << " " << c.sleep;
                      }
                      EXPECT_EQ(r.pm->numParticles, 0u);
                  }
                  endRig(r);
              }),
              0);
}

// A generic system's emission rate is the particle count it was made with;
// below it, the particles above the rate are held back: a continuous system
// respawns only those under it (more when it rises), and a one-shot run
// counts the held ones as done and ends.
TEST(GenericSystem, EmissionRateHoldsBackTheParticlesAboveIt) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  const auto aliveCount = [](const GenericSystem* g) {
                      int n = 0;
                      for (u32 i = 0; i < g->numParticles; i++) n += (g->particles[i]->particleFlags & PF_ALIVE) != 0;
                      return n;
                  };
                  double t = 10.0;
                  at(r.pm, t);
                  GenericSystem* flow = generic(r, 4);
                  EXPECT_EQ(flow->emissionRate, 4.0f);
                  flow->SetSystemFlags(PSF_CONTINUOUS);
                  flow->SetParticleLife(0.1f);
                  flow->SetEmissionRate(2.0f);
                  const Point4d origin(0, 0, 0, 1);
                  r.pm->InitSystem(flow, &origin);
                  std::vector<int> seen;
                  for (int i = 0; i < 30; i++) {
                      if (i == 15) flow->SetEmissionRate(4.0f);
                      t += 0.02;
                      at(r.pm, t);
                      seen.push_back(aliveCount(flow));
                  }
                  for (int i = 0; i < 15; i++) EXPECT_LE(seen[i], 2) << i;
                  EXPECT_EQ(*std::max_element(seen.begin(), seen.begin() + 15), 2);
                  EXPECT_EQ(*std::max_element(seen.begin() + 15, seen.end()), 4);
                  r.pm->KillSystem(flow);

                  GenericSystem* once = generic(r, 4);
                  once->SetParticleLife(0.1f);
                  once->SetEmissionRate(1.0f);
                  r.pm->InitSystem(once, &origin);
                  for (int i = 0; i < 40 && alive(r.pm, once); i++) {
                      t += 0.02;
                      at(r.pm, t);
                      if (alive(r.pm, once)) {
                          EXPECT_LE(aliveCount(once), 1) << i;
                      }
                  }
                  EXPECT_FALSE(alive(r.pm, once)) << "the run ended";
                  EXPECT_EQ(r.pm->numParticles, 0u);
                  endRig(r);
              }),
              0);
}

// Systems by definition id: found while alive, not after a kill, and a
// system that kills itself does not stop the walk of the others.
TEST(ParticleSystem, FindByIdAndSelfKill) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  at(r.pm, 5.0);
                  const Point4d origin(0, 0, 0, 1);
                  ParticleSystem* s = r.ed->CreateParticleSystemByID(r.pm, 27, origin);
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->id, 27u);
                  EXPECT_EQ(s->systemFlags & (PSF_CULL | PSF_LOD | PSF_ACTIVE), u32{PSF_CULL | PSF_LOD | PSF_ACTIVE});
                  EXPECT_EQ(r.ed->FindSystemByID(27)->system, s);
                  EXPECT_EQ(r.ed->CreateParticleSystemByID(r.pm, 28, origin), nullptr);
                  EXPECT_TRUE(r.pm->FindEnvID(27));
                  r.pm->KillSystem(s);
                  EXPECT_FALSE(r.pm->FindEnvID(27));
                  // First (older) a system whose life runs out, then one that lives on.
                  GenericSystem* dying = generic(r, 2);
                  dying->SetLife(0.1f);
                  dying->id = 900;
                  r.pm->InitSystem(dying, &origin);
                  GenericSystem* other = generic(r, 2);
                  r.pm->InitSystem(other, &origin);
                  at(r.pm, 5.05);  // both wake
                  at(r.pm, 5.2);
                  EXPECT_FALSE(alive(r.pm, dying));
                  EXPECT_FALSE(r.pm->FindEnvID(900));
                  EXPECT_TRUE(alive(r.pm, other));
                  EXPECT_FLOAT_EQ(other->lastTime, r.pm->currentTime);
                  // The definition store's own destroy.
                  ParticleSystem* d = r.ed->CreateParticleSystem(r.pm, 0, origin);
                  ASSERT_NE(d, nullptr);
                  EXPECT_EQ(r.ed->CreateParticleSystem(r.pm, 1, origin), nullptr);
                  const u32 before = r.pm->numParticles;
                  r.ed->DestroyParticleSystem(d, r.pm);
                  EXPECT_EQ(r.pm->numParticles, before - 4);
                  EXPECT_FALSE(r.pm->FindEnvID(27));
                  endRig(r);
              }),
              0);
}

// A 10 s pause in the middle of a particle's 2 s life leaves it the second it had.
TEST(ParticleSystem, PauseKeepsTheRemainingLife) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  at(r.pm, 1.0);
                  const Point4d origin(0, 0, 0, 1);
                  GenericSystem* g = generic(r, 1);
                  g->SetParticleLife(2.0f);
                  r.pm->InitSystem(g, &origin);
                  at(r.pm, 1.01);  // released
                  at(r.pm, 1.02);  // awake: life counts from here
                  GenericParticle* p = g->particles[0];
                  ASSERT_TRUE(p->particleFlags & PF_AWAKE);
                  at(r.pm, 2.02);
                  r.pm->paused = 1;
                  r.pm->pauseTime = r.pm->ClockTime();
                  for (double t = 2.5; t < 12.1; t += 0.5) at(r.pm, t);
                  at(r.pm, 12.02);
                  r.pm->paused = 0;
                  EXPECT_NEAR(r.pm->ApplyPausedTime(), 10.0f, 1e-4);
                  at(r.pm, 12.92);
                  EXPECT_TRUE(p->particleFlags & PF_ALIVE);
                  at(r.pm, 13.12);
                  EXPECT_FALSE(p->particleFlags & PF_ALIVE);
                  endRig(r);
              }),
              0);
}

// Fade rules: in and out (64, 128, 64 at an eighth, half, seven eighths of
// the life); the default fade from 80 to 0; the keep-alpha bit.
TEST(GenericSystem, Fades) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  const Point4d origin(0, 0, 10, 1);
                  struct Case {
                      bool inOut;
                      double age;
                      s32 alpha;
                      u8 pass;
                  } cases[] = {{true, 0.1255, 64, 1}, {true, 0.5, 128, 0},  {true, 0.8745, 64, 1},
                               {false, 0.0, 80, 1},   {false, 0.4995, 40, 1}, {false, 0.995, 0, 1}};
                  double t = 3.0;
                  for (const Case& c : cases) {
                      at(r.pm, t);
                      GenericSystem* g = generic(r, 1);
                      g->SetParticleLife(1.0f);
                      if (c.inOut) {
                          g->fadeInOut = 1;
                          g->fadeOverLife = 0;
                          g->fadeInEnd = 0.25f;
                          g->fadeOutStart = 0.75f;
                          g->maxAlpha = 128.0f;
                      }
                      r.pm->InitSystem(g, &origin);
                      t += 0.01;
                      at(r.pm, t);  // released
                      t += 0.01;
                      at(r.pm, t);  // awake
                      GenericParticle* p = g->particles[0];
                      const double born = p->birthTime;
                      at(r.pm, born + c.age);
                      EXPECT_EQ(drawnAlpha(p), c.alpha) << c.inOut << " " << c.age;
                      EXPECT_EQ(p->sprite->pass, c.pass) << c.inOut << " " << c.age;
                      // The alpha table switched on without a table changes nothing.
                      g->alphaTableOn = 1;
                      at(r.pm, born + c.age);
                      EXPECT_EQ(drawnAlpha(p), c.alpha);
                      // A sprite keeping its alpha is left alone as the particle ages.
                      p->sprite->flags |= SPRITE_FLAG_KEEP_ALPHA;
                      at(r.pm, born + c.age + 0.003);
                      EXPECT_EQ(drawnAlpha(p), c.alpha);
                      r.pm->KillSystem(g);
                      t = born + 2.0;
                  }
                  endRig(r);
              }),
              0);
}

// Level of detail by the camera's horizontal distance.
TEST(GenericSystem, LevelOfDetail) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  tCamera* cam = tRenderEnv::pTheRenderEnv->camera;
                  const Point4d origin(0, 0, 0, 1);
                  struct Case {
                      u16 particles;
                      float d2;
                      u16 shown;
                  } cases[] = {{16, 100, 16}, {16, 140, 16}, {16, 160, 14}, {16, 310, 8},
                               {16, 1000, 2}, {1, 1000, 1},  {0, 1000, 0},  {3, 1000, 2}};
                  for (const Case& c : cases) {
                      GenericSystem* g = generic(r, c.particles);
                      g->position = origin;
                      cam->cameraToWorld.m[3][0] = std::sqrt(c.d2);
                      cam->cameraToWorld.m[3][1] = 50.0f;  // height does not count
                      cam->cameraToWorld.m[3][2] = 0.0f;
                      g->SetLevelOfDetail();
                      EXPECT_EQ(g->lodCount, c.shown) << c.particles << " " << c.d2;
                      r.pm->KillSystem(g);
                  }
                  // Particles beyond the count are hidden and marked; coming closer shows them.
                  GenericSystem* g = generic(r, 16);
                  r.pm->InitSystem(g, &origin);
                  cam->cameraToWorld.m[3][0] = std::sqrt(310.0f);
                  g->SetLevelOfDetail();
                  EXPECT_EQ(g->particles[7]->sprite->user, 0u);
                  EXPECT_EQ(g->particles[8]->sprite->user, 1u);
                  EXPECT_TRUE(g->particles[15]->sprite->flags & SPRITE_FLAG_HIDDEN);
                  cam->cameraToWorld.m[3][0] = 0.0f;
                  g->SetLevelOfDetail();
                  EXPECT_EQ(g->lodCount, 16);
                  EXPECT_EQ(g->particles[15]->sprite->user, 0u);
                  endRig(r);
              }),
              0);
}

// A particle's sprite comes from the record its id names, of the kind its range names.
TEST(GenericParticle, SpritesById) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  struct Case {
                      u32 id;
                      s32 kind;
                      float width;
                  } cases[] = {{60, SPRITE_TEXNOROT, 110}, {151, SPRITE_TEXROT, 301}, {7, SPRITE_NOROT, 17},
                               {100, SPRITE_ROT, 200}};
                  for (const Case& c : cases) {
                      GenericParticle* p = static_cast<GenericParticle*>(r.pm->CreateParticle(PARTICLE_GENERIC));
                      p->spriteId = c.id;
                      p->Init(r.pm, r.ed);
                      ASSERT_NE(p->sprite, nullptr) << c.id;
                      EXPECT_EQ(p->sprite->kind, c.kind) << c.id;
                      EXPECT_EQ(p->sprite->width, c.width) << c.id;
                      EXPECT_EQ(p->sprite->lifetime, -1);
                      EXPECT_TRUE(p->sprite->flags & SPRITE_FLAG_HIDDEN);
                      EXPECT_EQ(p->sprite->alpha1, 0x44u) << c.id;  // the record's blend
                      if (c.kind == SPRITE_TEXNOROT) {
                          EXPECT_EQ(static_cast<Sprite_TexNoRot*>(p->sprite)->gif->alpha1.lo, 0x44u);
                      }
                      if (c.kind == SPRITE_TEXROT) {
                          EXPECT_EQ(static_cast<Sprite_TexRot*>(p->sprite)->angles.x, 0.5f);
                      }
                      Sprite* s = p->sprite;
                      r.pm->KillParticle(p);
                      EXPECT_EQ(s->lifetime, 0);  // freed at the sprite manager's next release
                      r.sm->ReleaseBuffers();
                      for (const memListBuffer& pool : r.sm->pools) EXPECT_EQ(pool.usedList.count, 0u);
                  }
                  // Blend and colour for every particle of a system.
                  GenericSystem* g = generic(r, 2);
                  const Point4d origin(0, 0, 10, 1);
                  r.pm->InitSystem(g, &origin);
                  g->SetParticleAlphaMode(0, 2, 0, 1);
                  const tRGBAVector colour{10, 20, 30, 64};
                  g->SetParticleRGBA(&colour);
                  for (u32 i = 0; i < 2; i++) {
                      const Sprite_TexNoRot* s = static_cast<const Sprite_TexNoRot*>(g->particles[i]->sprite);
                      EXPECT_EQ(s->gif->alpha1.lo, 0x48u);
                      EXPECT_EQ(s->colour[1].g, 20);
                      EXPECT_EQ(drawnAlpha(g->particles[i]), 64);
                      EXPECT_EQ(s->pass, 1);
                  }
                  endRig(r);
              }),
              0);
}

// A lifetime of 0 gives the largest inverse; the particle's age fraction is
// then 1 at once (the default fade gives 0) and it dies at its first update.
TEST(GenericParticle, LifetimeZero) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  const Point4d origin(0, 0, 10, 1);
                  at(r.pm, 2.0);
                  GenericSystem* g = generic(r, 1);
                  g->SetParticleLife(0.0f);
                  r.pm->InitSystem(g, &origin);
                  GenericParticle* p = g->particles[0];
                  EXPECT_EQ(p->invLife, kMathFloatMax);
                  at(r.pm, 2.01);  // released
                  at(r.pm, 2.02);  // awake
                  ASSERT_TRUE(p->particleFlags & PF_AWAKE);
                  at(r.pm, 2.03);  // the fade sees it at full age, then it dies
                  EXPECT_EQ(drawnAlpha(p), 0);
                  EXPECT_FALSE(p->particleFlags & PF_ALIVE);
                  // A fade-in that ends at 0 saturates instead of dividing by 0.
                  at(r.pm, 2.04);
                  EXPECT_FALSE(alive(r.pm, g));
                  GenericSystem* h = generic(r, 1);
                  h->fadeInOut = 1;
                  h->fadeOverLife = 0;
                  h->fadeInEnd = 0.0f;
                  h->fadeOutStart = 1.0f;
                  h->maxAlpha = 100.0f;
                  r.pm->InitSystem(h, &origin);
                  at(r.pm, 2.05);
                  at(r.pm, 2.06);  // awake: its age is 0
                  at(r.pm, 2.06);  // a frame of no time: 0 x 100 / 0
                  EXPECT_EQ(drawnAlpha(h->particles[0]), 0x7FFFFFFF);
                  at(r.pm, 2.5);
                  EXPECT_EQ(drawnAlpha(h->particles[0]), 100);
                  endRig(r);
              }),
              0);
}

// A long frame adds its factor of gravity but moves the particle by one velocity step.
TEST(GenericParticle, GravityScalesWithTheFrameButNotTheStep) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  const Point4d origin(0, 10, 0, 1);
                  at(r.pm, 2.0);
                  GenericSystem* g = generic(r, 1);
                  g->SetParticleGravity(0, -0.01f, 0);
                  g->SetParticleLife(10.0f);
                  r.pm->InitSystem(g, &origin);
                  at(r.pm, 2.01);
                  at(r.pm, 2.02);
                  GenericParticle* p = g->particles[0];
                  ASSERT_TRUE(p->particleFlags & PF_AWAKE);
                  const float y0 = p->sprite->position.y;
                  at(r.pm, 2.02 + 3.0 / 60.0);
                  EXPECT_NEAR(r.pm->frameFactor, 3.0f, 1e-3);
                  EXPECT_NEAR(p->velocity.y, -0.03f, 1e-5);
                  EXPECT_NEAR(p->sprite->position.y, y0 - 0.03f, 1e-5);
                  at(r.pm, 2.02 + 4.0 / 60.0);
                  EXPECT_NEAR(p->velocity.y, -0.04f, 1e-5);
                  EXPECT_NEAR(p->sprite->position.y, y0 - 0.07f, 1e-5);
                  endRig(r);
              }),
              0);
}

// An attached emitter carries its released but sleeping particles with it;
// awake ones keep their course.
TEST(GenericSystem, AttachedSleepingParticlesFollow) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  at(r.pm, 1.0);
                  Joint* joint = new (memGetGrabAndHold(sizeof(Joint), 16)) Joint;
                  joint->world = Matrix::Identity();
                  EngObjBase* owner = new (memGetGrabAndHold(sizeof(EngObjBase), 16)) EngObjBase;
                  GenericSystem* g = generic(r, 2);
                  g->SetParticleLife(10.0f);
                  const Point4d origin(0, 0, 0, 1);
                  r.pm->InitSystem(g, &origin);
                  ASSERT_TRUE(g->Attach(owner, joint));
                  at(r.pm, 1.01);  // released
                  // One particle wakes at once, the other has a long delay.
                  g->particles[1]->wakeTime = 5.0f;
                  at(r.pm, 1.02);
                  ASSERT_TRUE(g->particles[0]->particleFlags & PF_AWAKE);
                  ASSERT_FALSE(g->particles[1]->particleFlags & PF_AWAKE);
                  joint->world.m[3][0] = 2.0f;
                  joint->world.m[3][2] = -1.0f;
                  at(r.pm, 1.03);
                  EXPECT_EQ(g->position.x, 2.0f);
                  EXPECT_EQ(g->position.z, -1.0f);
                  EXPECT_EQ(g->particles[1]->sprite->position.x, 2.0f);
                  EXPECT_EQ(g->particles[1]->sprite->position.z, -1.0f);
                  EXPECT_EQ(g->particles[0]->sprite->position.x, 0.0f);
                  endRig(r);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
