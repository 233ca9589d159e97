// The reaction threads on a scripted animation clock: a light blow staggers
// and leaves the victim standing with its recovery timer; a heavy one falls
// from frame 3 into lying; a killing trip with crawling allowed crawls
// before the body dies; the crawl chance of a rate of 0 always holds; lying
// holds while a ground attack goes on; a reaction whose animation the body
// lacks ends at once; the player lies 100 frames, or rises at once when he
// presses a button; and the level-object fall that lies in animation 4.
#include "game/combat/knockb_fixture.h"

#include <cstring>

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::frame;
using knockbtest::reaction;
using knockbtest::start;
using knockbtest::World;
using knockbtest::withFighters;

// Each test hands a lambda to withFighters, which must return 0, and the lambda gets a World with
// the player p and the enemy n. start puts a reaction function with its parameters on an actor,
// frame takes that actor one step further, and reaction gives the running reaction thread or null.
// Posture, flags, hit points and timers stay on the actor between cases, so the tests that loop
// over cases set what the next one depends on. Loops that wait for a reaction to end are capped,
// so a thread that never ends fails an expectation instead of hanging the run.
TEST(KnockbThreads, ALightBlowStaggersAndLeavesTheVictimStanding) {
    struct Case {
        const char* who;
        bool player;
        void (*fn)();
        u32 anim;
        float recovery;
        int frames;  // the stagger's length
    } cases[] = {
        {"enemy", false, knockb_npcThread_FrontHead, 100, 0.1f, 14},
        {"player", true, knockb_vuduveThread_FrontHead, 130, 0.23f, 12},
    };
    ASSERT_EQ(withFighters([&](World& w) {
                  for (const Case& c : cases) {
                      Actor* a = c.player ? static_cast<Actor*>(w.p) : w.n;
                      _Thread* t = start(a, c.fn, 0, 0);
                      ASSERT_TRUE(t && t->inUse) << c.who;
                      // Both rows expect the same id although the enemy and the player run
                      // different functions: the id names the kind of reaction, not its owner.
                      EXPECT_EQ(t->threadId, 500) << c.who;
                      EXPECT_EQ(a->anim, c.anim) << c.who;
                      EXPECT_EQ(a->posture, kPostureStanding) << c.who;
                      // Read before any frame has run, so this is the value the reaction sets as
                      // it begins.
                      EXPECT_FLOAT_EQ(a->countdowns[0], c.recovery) << c.who;
                      int n = 0;
                      while (reaction(a) && n < 40) {
                          frame(a);
                          n++;
                      }
                      EXPECT_FALSE(reaction(a)) << c.who;
                      // The window allows for how the first and last steps are counted: a length
                      // of 14 passes with 12 to 15 calls of frame, one of 12 with 10 to 13.
                      EXPECT_GE(n, c.frames - 2) << c.who;
                      EXPECT_LE(n, c.frames + 1) << c.who;
                      EXPECT_EQ(a->anim, c.anim) << c.who << ": no fall";
                      EXPECT_EQ(a->posture, kPostureStanding) << c.who;
                  }
              }),
              0);
}

TEST(KnockbThreads, AHeavyBlowFallsFromFrame3IntoLying) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // The first parameter is the power: 1 takes the heavy path through 100, the fall
                  // 101 and lying in 2, where the 0 of the light blow ends after 100.
                  _Thread* t = start(w.n, knockb_npcThread_FrontHead, 1, 0);
                  ASSERT_TRUE(t);
                  EXPECT_EQ(w.n->countdowns[0], 0.0f) << "a heavy blow sets no recovery timer";
                  int frames = 0;
                  // If the fall never came, the cap of 20 would end the loop with 100 still
                  // playing and the next check would fail.
                  while (w.n->anim == 100 && frames < 20) {
                      frame(w.n);
                      frames++;
                  }
                  EXPECT_EQ(w.n->anim, 101u);
                  // The fall begins at its own first frame; the 3 frames already played of the
                  // head snap are not carried over.
                  EXPECT_EQ(w.n->getCurrFrame(), 0u);
                  EXPECT_EQ(frames, 3) << "the fall starts at frame 3 of the head snap";
                  EXPECT_EQ(w.n->posture, kPostureReaction);
                  knockbtest::untilAnimChanges(w.n);
                  // The reaction is fetched anew instead of reading t, because lying goes by
                  // another thread id than the blow that led to it.
                  _Thread* lying = reaction(w.n);
                  ASSERT_TRUE(lying);
                  EXPECT_EQ(lying->threadId, kKnockbProneIdleId);
                  // The parameters of lying are the animation to lie in, here 2 as the anim check
                  // below confirms, and then the number of frames to lie there.
                  EXPECT_EQ(lying->params[0], 2u);
                  EXPECT_EQ(lying->params[1], 200u);
                  EXPECT_EQ(w.n->anim, 2u);
                  EXPECT_EQ(w.n->posture, kPostureFloor);
              }),
              0);
}

TEST(KnockbThreads, AKillingTripCrawlsBeforeTheBodyDies) {
    struct Case {
        const char* what;
        u32 flags3;
        u32 cut;
        bool crawls;
    } cases[] = {
        {"crawling allowed", 0, 0, true},
        {"crawling forbidden", kFlags3NoCrawl, 0, false},
        {"an arm gone", 0, kCutLeftArm, false},
    };
    ASSERT_EQ(withFighters([&](World& w) {
                  for (const Case& c : cases) {
                      // With no hit points left before the start, the trip is a killing one. The
                      // heavy power passed below would by itself only make him fall.
                      w.n->life.setHitPoint(0.0f);
                      // The case before ended with the posture kPostureKilled, so he has to be
                      // stood up again.
                      w.n->posture = kPostureStanding;
                      // Assigned, not or-ed in, so that a crawl mark left by an earlier case is
                      // gone before this one makes its choice.
                      w.n->flags3 = c.flags3;
                      w.n->cutOffParts = c.cut;
                      ASSERT_TRUE(start(w.n, knockb_npcThread_Trip, 1, 0)) << c.what;
                      EXPECT_EQ(w.n->anim, 138u) << c.what;
                      EXPECT_EQ(w.n->posture, kPostureReaction) << c.what;
                      bool crawled = false, turned = false;
                      for (int n = 0; reaction(w.n) && n < 80; n++) {
                          frame(w.n);
                          // Looked up again after each frame, since the crawl runs under its own
                          // thread id and takes over somewhere in the middle of the reaction.
                          if (_Thread* t = reaction(w.n); t && t->threadId == kKnockbCrawlDeathId) {
                              EXPECT_EQ(w.n->posture, kPostureCrawling) << c.what;
                              // The turn (46) and the crawl (408) are never on at the same moment,
                              // so each is latched with |= and one sighting is enough.
                              turned |= w.n->anim == 46;
                              crawled |= w.n->anim == 408;
                          }
                      }
                      EXPECT_FALSE(reaction(w.n)) << c.what;
                      EXPECT_EQ(crawled, c.crawls) << c.what;
                      EXPECT_EQ(turned, c.crawls) << c.what;
                      // All three cases end dead; crawling only changes the way there.
                      EXPECT_EQ(w.n->posture, kPostureKilled) << c.what;
                      w.n->cutOffParts = 0;
                      w.n->flags3 = 0;
                  }
              }),
              0);
}

TEST(KnockbThreads, TheCrawlChanceOfARateOf0AlwaysHolds) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // A reference into the character's data, not a copy: writing to it changes what
                  // knockb_npcCrawlChance reads, so the value has to be put back afterwards.
                  u8& rates = w.n->characterData->info.crawlCounterDefend;
                  ASSERT_EQ(CharacterInfo::low(rates), 0) << "the demo enemy's crawl rate";
                  // One success would prove little about a chance, so it is tried 40 times, with
                  // the flags cleared each time to show that every success sets the mark, and sets
                  // nothing else.
                  for (int i = 0; i < 40; i++) {
                      w.n->flags3 = 0;
                      EXPECT_TRUE(knockb_npcCrawlChance(w.n));
                      EXPECT_EQ(w.n->flags3, kFlags3WillCrawl);
                  }
                  // A rate of 1 in 10 mostly fails.
                  rates = 1;
                  int crawls = 0;
                  for (int i = 0; i < 40; i++) {
                      w.n->flags3 = 0;
                      crawls += knockb_npcCrawlChance(w.n) ? 1 : 0;
                  }
                  // At 1 in 10 about 4 of the 40 tries succeed. The limit of 20 is far above that,
                  // so luck does not fail the test, while a rate still taken as certain would give
                  // 40.
                  EXPECT_LT(crawls, 20);
                  // Back to the rate that always holds, so the refusals below can only come from
                  // the flag, the missing head or the bow, not from an unlucky roll.
                  rates = 0;
                  // Never with the bow, with 0x800 in the third status word or a head gone.
                  w.n->flags3 = kFlags3NoCrawl;
                  EXPECT_FALSE(knockb_npcCrawlChance(w.n));
                  w.n->flags3 = 0;
                  w.n->cutOffParts = kCutHead;
                  EXPECT_FALSE(knockb_npcCrawlChance(w.n));
                  w.n->cutOffParts = 0;
                  w.n->currWeapon = kWeaponBow;
                  EXPECT_FALSE(knockb_npcCrawlChance(w.n));
                  // The flags were last cleared before the head case, so this shows that neither
                  // that refusal nor the bow's left a crawl mark behind.
                  EXPECT_EQ(w.n->flags3 & kFlags3WillCrawl, 0u);
              }),
              0);
}

TEST(KnockbThreads, LyingHoldsThroughAGroundAttackThenGetsUp) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // Lie in animation 4 for only 3 frames, so that the 12 frames run below are well
                  // past the time and nothing but the attack can keep him down.
                  ASSERT_TRUE(start(w.n, knockb_npcThread_DoProneIdle, 4, 3));
                  EXPECT_EQ(w.n->anim, 4u);
                  // The player's sword ground attack on it.
                  w.p->currWeapon = kWeaponSword;
                  w.p->anim = 337;
                  // The attack is recognised from the player's state, so weapon, animation and
                  // target are all in place before the enemy's next frame.
                  w.p->target = w.n->handle;
                  for (int n = 0; n < 12; n++) frame(w.n);
                  EXPECT_EQ(w.n->anim, 4u);
                  EXPECT_EQ(w.n->posture, kPostureFloor);
                  w.p->anim = 0;
                  // One frame is enough: the lying time ran out long ago, and he gets up as soon
                  // as the attack is no longer seen.
                  frame(w.n);
                  _Thread* t = reaction(w.n);
                  ASSERT_TRUE(t);
                  EXPECT_EQ(t->threadId, kKnockbGetupId);
                  EXPECT_EQ(w.n->anim, 81u) << "up from lying face down";
                  EXPECT_EQ(w.n->posture, kPostureGettingUp);
                  for (int n = 0; reaction(w.n) && n < 40; n++) frame(w.n);
                  EXPECT_FALSE(reaction(w.n));
                  EXPECT_EQ(w.n->posture, kPostureStanding);
              }),
              0);
}

TEST(KnockbThreads, AReactionTheBodyCannotPlayEndsAtOnce) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // The figure has the head snap but not the fall (131); the
                  // enemy lacks the torso cut (116) altogether.
                  ASSERT_TRUE(start(w.p, knockb_vuduveThread_FrontHead, 1, 0));
                  // The head snap itself plays, so the reaction lives for a few frames and ends
                  // where the fall would have begun.
                  for (int n = 0; reaction(w.p) && n < 10; n++) frame(w.p);
                  EXPECT_FALSE(reaction(w.p));
                  EXPECT_EQ(w.p->posture, kPostureStanding) << "the fall's posture is never set";
                  // The result of start is not asserted, since the reaction may already be over
                  // when it returns. No frame is run before the check either.
                  start(w.n, knockb_npcThread_DcutTorso, 0, 2);
                  EXPECT_FALSE(reaction(w.n));
                  EXPECT_EQ(w.n->posture, kPostureStanding);
              }),
              0);
}

TEST(KnockbThreads, ThePlayerLiesAHundredFramesOrRisesWhenHePressesAButton) {
    ASSERT_EQ(withFighters([&](World& w) {
                  ASSERT_TRUE(start(w.p, knockb_vuduveThread_DoProneIdle, 5, 100));
                  EXPECT_EQ(w.p->anim, 5u);
                  EXPECT_NE(w.p->flags2 & 0x800u, 0u);
                  // This pins the boundary: after exactly 100 frames he still lies, and the 101st
                  // raises him.
                  for (int n = 0; n < 100; n++) frame(w.p);
                  EXPECT_EQ(w.p->anim, 5u) << "still lying after 100 frames";
                  EXPECT_EQ(w.p->posture, kPostureFloor);
                  frame(w.p);
                  EXPECT_EQ(w.p->anim, 81u);
                  EXPECT_EQ(w.p->posture, kPostureGettingUp);
                  for (int n = 0; reaction(w.p) && n < 40; n++) frame(w.p);
                  EXPECT_EQ(w.p->posture, kPostureStanding);

                  // Face up, a button the frame after he lies down: up at once, with 80.
                  ASSERT_TRUE(start(w.p, knockb_vuduveThread_DoProneIdle, 3, 100));
                  knockbtest::controller().newButtons = 0x40;
                  frame(w.p);
                  // Cleared right after the frame, so the press lasts one frame and does not leak
                  // into the next case.
                  knockbtest::controller().newButtons = 0;
                  EXPECT_EQ(w.p->anim, 80u);
                  // Buttons outside the mask (0x100, 0x800) do not raise him.
                  for (_Thread& t : w.p->path.threads) t.inUse = 0;
                  ASSERT_TRUE(start(w.p, knockb_vuduveThread_DoProneIdle, 5, 100));
                  // 0x900 is 0x100 and 0x800 together, so one frame tries both. Had either
                  // counted, he would be rising with 81, as he did from 5 above.
                  knockbtest::controller().newButtons = 0x900;
                  frame(w.p);
                  knockbtest::controller().newButtons = 0;
                  EXPECT_EQ(w.p->anim, 5u);
              }),
              0);
}

TEST(KnockbThreads, ThePlayerFallingFromALevelObjectsBlowLiesInAnimation4) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // Not standing and not low: he falls from the knees (134),
                  // then lies in 4 for two frames, as the game always had it.
                  w.p->posture = kPostureGettingUp;
                  // Posture and height must be set before the start, because the fall is chosen as
                  // the reaction begins: 134 is expected before any frame has run.
                  w.p->collider.currHeight = 2.5f;
                  ASSERT_TRUE(start(w.p, knockb_vuduveThread_HitByMscobj_NonStanding, 0, 0, 1));
                  EXPECT_EQ(w.p->anim, 134u);
                  EXPECT_EQ(w.p->posture, kPostureReaction);
                  knockbtest::untilAnimChanges(w.p);
                  _Thread* t = reaction(w.p);
                  ASSERT_TRUE(t);
                  EXPECT_EQ(t->threadId, kKnockbProneIdleId);
                  EXPECT_EQ(t->params[0], 4u);
                  EXPECT_EQ(t->params[1], 2u);
              }),
              0);
}

TEST(KnockbThreads, AGrabbedEnemyDiesOnceAndIsLetGoWhenTheGrabIsOver) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // Static, so the enemy's pointer to it stays valid even if an ASSERT leaves the
                  // lambda before lobBase is cleared. For the same reason it is zeroed by hand on
                  // each run.
                  alignas(16) static u8 record[252];
                  std::memset(record, 0, sizeof record);
                  w.n->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
                  // The lock is built by hand on both sides: the player's first group lists the
                  // enemy, and the enemy names that group. The death has to undo it.
                  w.p->locks[0].members[0] = w.n->handle;
                  w.p->locks[0].count = 1;
                  w.n->lock = kLock0;
                  // The counter belongs to the global game and may not start at 0, so the test
                  // compares with the value from before.
                  const u8 lockedKills = game.levelManager.challengeCounter(LevelManager::kCounterLockedKills);
                  const float radius = w.n->collider.radius, height = w.n->collider.height;
                  // The sword's kill from behind: the grab starts at frame 10 of 364.
                  ASSERT_TRUE(w.p->setAnimation(364, 0, 0, 0, 0, 1.0f));
                  w.p->status |= 0x88000u;
                  ASSERT_TRUE(w.n->setAnimation(419, 0, 0, 0, 0, 1.0f));
                  _Thread* t = start(w.n, knockb_npcThread_Grabbed);
                  ASSERT_TRUE(t);
                  EXPECT_EQ(t->threadId, kKnockbGrabbedId);
                  EXPECT_EQ(w.n->status & 0x1010000u, 0x1010000u);
                  EXPECT_FLOAT_EQ(w.n->collider.radius, 0.5f);
                  // The player's animation advances first, then the enemy's thread runs, so the
                  // thread sees the player's frame of the same step.
                  auto both = [&] {
                      w.p->getEngObj3D()->advanceFrame();
                      frame(w.n);
                  };
                  // The grab starts at frame 10 and kills 8 frames later, at 18: after 17 steps
                  // the enemy still lives, and the 18th takes his hit points.
                  for (int n = 0; n < 17; n++) both();
                  EXPECT_GT(w.n->life.hitPoints, 0.0f) << "not before the grab's start + 8";
                  both();
                  EXPECT_LE(w.n->life.hitPoints, 0.0f);
                  // Dead by hit points but still held: kPostureKilled comes only when the whole
                  // reaction has ended.
                  EXPECT_EQ(w.n->posture, kPostureReaction);
                  EXPECT_EQ(w.n->getDeathCnt(), 1u);
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterLockedKills), lockedKills + 1);
                  EXPECT_EQ(w.p->locks[0].count, 0) << "out of the player's lock groups";
                  // The death is applied once, not again every frame of the grab.
                  for (int n = 0; n < 20; n++) both();
                  EXPECT_EQ(w.n->getDeathCnt(), 1u);
                  // Death narrows the held collider once, from 0.5 to 0.375. Applied again on each
                  // frame it would have shrunk much further by now.
                  EXPECT_FLOAT_EQ(w.n->collider.radius, 0.5f * 0.75f);
                  // The grab is over: the collider back, the grab's bits off.
                  ASSERT_TRUE(w.p->setAnimation(364, 0, 0, 101, 0, 1.0f));
                  both();
                  EXPECT_FLOAT_EQ(w.n->collider.radius, radius);
                  EXPECT_FLOAT_EQ(w.n->collider.height, height);
                  // The mask covers the two bits seen at the start of the grab and 0x1000 as well;
                  // none of the three may outlast it.
                  EXPECT_EQ(w.n->status & 0x1011000u, 0u);
                  EXPECT_EQ(w.p->status & 0x88000u, 0u);
                  EXPECT_EQ(w.n->getDeathCnt(), 1u);
                  for (int n = 0; reaction(w.n) && n < 200; n++) both();
                  EXPECT_FALSE(reaction(w.n));
                  EXPECT_EQ(w.n->posture, kPostureKilled);
                  w.n->lobBase = nullptr;
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
