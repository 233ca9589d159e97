// The non-combat characters' own object flags under the "freeze char"
// switch: the practice dummy (fixed where it is put: no environment test, no
// velocity), the training trainer and a dummy killed in the player's grab
// carry the freeze bits of their own, and keep them and their place while
// the switch is off; switched on and off again, they end as they began.
#include "game/combat/knockb_fixture.h"

#include "env/envBase.h"
#include "fixtures/lob_writer.h"
#include "flow/training.h"
#include "game/obj/lob_level_fixture.h"
#include "collis/mscai.h"
#include "levelobj/extras.h"
#include "obj/objstream.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::World;

constexpr u32 kFreezeBits = kFlags2NoAnimate | kFlags2Frozen;
constexpr u32 kDummyBits = 0x200000, kTrainerBits = 0x33200000, kKilledDummyBits = 0x32780000;
// The height they are set down at, over ground the level does not have.
constexpr float kAbove = 2.0f;

// A practice dummy as the level's placement makes it: the kind's figure on
// the disc, its main thread, its record's place.
Extras* placedDummy(objtest::Level& level, u32 envId) {
    ObjHandle* h = game.objManager.createEnvCharacter(2, level.record(envId));
    if (!h) return nullptr;
    h->obj->envId = static_cast<s32>(envId);
    h->obj->lobKind = 2;
    obj_initLobBase(h);
    return extras_of(h);
}

// The dummy taken in the player's grab (the sword's kill from behind) and
// held until the grab is over and its own reaction has ended: the grab's end
// kills it. The grab's hit on it starts its reaction by its own trigger.
bool killInTheGrab(World& w, Extras* dummy) {
    knockbtest::frame(dummy);  // its main thread's first step hangs up the hit trigger
    w.p->target = dummy->handle;
    if (!mscai_actorInitGrab(w.p, 364, 451)) return false;
    auto both = [&] {
        w.p->getEngObj3D()->advanceFrame();
        knockbtest::frame(dummy);
    };
    both();
    if (!knockbtest::reaction(dummy)) return false;
    for (int n = 0; n < 20; n++) both();
    if (!w.p->setAnimation(364, 0, 0, 101, 0, 1.0f)) return false;
    for (int n = 0; knockbtest::reaction(dummy) && n < 200; n++) both();
    w.p->target = nullptr;
    return !knockbtest::reaction(dummy) && dummy->posture == kPostureKilled;
}

void updates(int n) {
    for (int i = 0; i < n; i++) game.objManager.updateAllObj();
}

TEST(ExtrasFreeze, TheDummyAndTheTrainerKeepTheirOwnFlagsAndPlaces) {
    fixtures::LobFile world;
    for (float x : {4.0f, -4.0f}) {
        fixtures::LobRecord r;
        r.kind = kExtraDummy;
        r.x = x, r.y = kAbove, r.z = 0.0f;
        world.enemies.push_back(r);
    }
    ASSERT_EQ(knockbtest::withFighters([&](World& w) {
                  memGrabAndHoldBuffer* grab = envBase::GetGrabBuffer();
                  {
                      objtest::Level level(world, fixtures::LobFile{});
                      Extras* dummy = placedDummy(level, 0);
                      Extras* killed = placedDummy(level, 1);
                      // As the training level's start makes it (its lessons aside).
                      ObjHandle* t = game.objManager.createObj(kObjExtras, "TRAINING", nullptr,
                                                               static_cast<eObjId>(kObjIdTrainer),
                                                               "characters\\trainer\\simple.nim");
                      Extras* trainer = extras_of(t);
                      ASSERT_TRUE(dummy && killed && trainer);
                      ASSERT_TRUE(dummy->getEngObj3D() && dummy->getEngObj3D()->hierCount) << "the disc's dummy figure";
                      trainer->setPosition(0.0f, kAbove, -4.0f);
                      ASSERT_TRUE(killInTheGrab(w, killed));
                      struct Case {
                          const char* who;
                          Extras* e;
                          u32 own;
                      };
                      const Case cases[] = {{"practice dummy", dummy, kDummyBits},
                                            {"training trainer", trainer, kTrainerBits},
                                            {"killed dummy", killed, kKilledDummyBits}};
                      u32 began[3];
                      Point4d at[3];
                      for (int i = 0; i < 3; i++) {
                          EXPECT_EQ(cases[i].e->flags2 & cases[i].own, cases[i].own) << cases[i].who << ", as made";
                          began[i] = cases[i].e->flags2 & kFreezeBits;
                          at[i] = *cases[i].e->getPosition();
                      }
                      EXPECT_FLOAT_EQ(at[0].y, kAbove);
                      // The switch off: their own bits and places stay.
                      updates(60);
                      for (int i = 0; i < 3; i++) {
                          const Case& c = cases[i];
                          EXPECT_EQ(c.e->flags2 & c.own, c.own) << c.who << " after 60 updates";
                          const Point4d& now = *c.e->getPosition();
                          EXPECT_FLOAT_EQ(now.x, at[i].x) << c.who;
                          EXPECT_FLOAT_EQ(now.y, at[i].y) << c.who << ", set down above nothing";
                          EXPECT_FLOAT_EQ(now.z, at[i].z) << c.who;
                      }
                      // On: both bits; off again: what they began with.
                      for (const Case& c : cases) c.e->debugFreeze = 1;
                      updates(3);
                      for (const Case& c : cases) EXPECT_EQ(c.e->flags2 & kFreezeBits, kFreezeBits) << c.who << ", frozen";
                      for (const Case& c : cases) c.e->debugFreeze = 0;
                      updates(3);
                      for (int i = 0; i < 3; i++) {
                          const Case& c = cases[i];
                          EXPECT_EQ(c.e->flags2 & kFreezeBits, began[i]) << c.who << ", the switch off again";
                          EXPECT_EQ(c.e->flags2 & c.own, c.own) << c.who << ", the switch off again";
                          EXPECT_FLOAT_EQ(c.e->getPosition()->y, at[i].y) << c.who;
                      }
                      for (Extras* e : {dummy, killed, trainer}) game.objManager.removeObj(e->handle);
                  }
                  envBase::SetGrabBuffer(grab);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
