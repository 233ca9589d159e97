// The hit and block triggers (the player's main thread registers them): a
// player who may only flinch plays the flinch of the blow's side; an enemy
// struck by the player is put in combat with the blow's parameters filled;
// a blocked blow marks both sides and makes the attacker the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "collis/mscai.h"
#include "combat/knockb.h"
#include "combat/knockb_internal.h"
#include "game/combat/knockb_fixture.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Blows are delivered by hand here: HitWorld::raise and hit make the victim's path current, point
// g_curr_trigger at a trigger naming the sender, and call the handler. The handler leaves its
// classification in the one KnockbParam that knockb_getParam returns and may put a reaction on the
// victim's path, so results are read before the next blow. HitWorld sets up fresh pools with a
// player and a foe and takes them away again, while the later tests use the fighters of
// withFighters. Most of those gather results in vectors and compare them outside the lambda.
struct HitWorld {
    Player* p = nullptr;
    Actor* foe = nullptr;
    ObjManager* savedObjs;
    s32 savedLevel;

    // The initialiser list saves the object manager and the level before the body replaces both.
    HitWorld() : savedObjs(gObjManager), savedLevel(game.levelManager.level) {
        objtest::freshPools();
        gObjManager = &game.objManager;
        game.levelManager.level = eLevel(13);
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        ObjHandle* f = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
        // A failed creation leaves a null pointer instead of crashing here; each test asserts both
        // pointers before using them.
        p = gPlayer1Handle ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
        foe = f ? static_cast<Actor*>(f->obj) : nullptr;
        if (p) p->path.execute();  // the main thread's first step adds the triggers
    }
    // Runs a trigger handler as the victim's Path runs it for a signal.
    static void raise(Actor* victim, u32 mask, void (*fn)(), ObjHandle* sender) {
        // The handler takes no arguments: it finds the victim through g_curr_path and the sender
        // through g_curr_trigger. The push and the pop keep the caller's current path.
        path_pushCurrent();
        g_curr_path = &victim->path;
        Trigger t{1, mask, fn, 3, sender};
        g_curr_trigger = &t;
        fn();
        path_popCurrent();
    }
    ~HitWorld() {
        // Cleared, not restored: the handle belongs to the pools of this world, which are no
        // longer current after this.
        gPlayer1Handle = nullptr;
        gObjManager = savedObjs;
        game.levelManager.level = static_cast<eLevel>(savedLevel);
    }
};

TEST(KnockbTrigger, AnEnemyStruckByThePlayerFightsAndTheBlowIsClassified) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        HitWorld w;
        ASSERT_TRUE(w.p && w.foe);
        w.p->setPosition(0, 0, 0);
        w.foe->setPosition(0, 0, 2);
        // A facing of 0 looks along +z, so half a turn makes the foe at z = 2 look back at the
        // player at the origin. That is why the blow counts as one from the front.
        w.foe->setFacing(3.14159265f);  // facing the player
        w.foe->life.hitPoints = 50.0f;
        // Alert state and flags start at 0, so the 3 and the 0x100 expected below can only come
        // from the blow.
        w.foe->alertState = eAlertState(0);
        w.foe->flags2 = 0;
        w.p->currWeapon = kWeaponNone;
        HitWorld::raise(w.foe, kSignalHit, knockb_trigger, w.p->handle);
        EXPECT_EQ(w.foe->alertState, eAlertState(3));
        EXPECT_NE(w.foe->flags2 & 0x100u, 0u);
        const KnockbParam* k = knockb_getParam();
        EXPECT_EQ(k->sender, w.p->handle);
        EXPECT_EQ(k->hitDir, kDirFront);  // an unarmed blow comes from where the attacker stands
        // The height itself is left open; what must hold is that band and height of the same blow
        // agree.
        EXPECT_EQ(k->band, knockb_getHeightBand(k->attackHeight));
        EXPECT_EQ(k->weapon, static_cast<u32>(kWeaponNone));
    }), 0);
}

TEST(KnockbTrigger, ABlockedBlowMarksBothAndTheAttackerBecomesTheTarget) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        HitWorld w;
        ASSERT_TRUE(w.p && w.foe);
        // Both bits of the mask, 0x100 and 0x200, are cleared on both sides, so the checks see
        // only what this block sets.
        w.p->flags2 &= ~0x300u;
        w.foe->flags2 &= ~0x300u;
        w.p->target = nullptr;
        // Goes through the signal and the player's own path instead of raise, so it also proves
        // that the first step of his main thread registered the block trigger.
        w.p->path.setSignal(kSignalBlocked, w.foe->handle);
        w.p->path.execute();
        EXPECT_EQ(w.p->target, w.foe->handle);
        // The two sides get different bits: the blocker has 0x100 and not 0x200, while the
        // attacker is checked for 0x200.
        EXPECT_EQ(w.p->flags2 & 0x300u, 0x100u);
        EXPECT_EQ(w.foe->flags2 & 0x200u, 0x200u);
    }), 0);
}

TEST(KnockbTrigger, TheWakeUpMarkOfTheRecordGivesTheBlockedBit) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        HitWorld w;
        ASSERT_TRUE(w.p && w.foe);
        alignas(4) u8 record[252] = {};
        w.foe->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
        // Given hit points so that the blows meet a living enemy; nothing here takes them away, as
        // the handler is called without any damage.
        w.foe->life.hitPoints = 50.0f;
        for (const u8 mark : {u8(0), u8(1)}) {
            // Byte 198 of the record is the mark. It is tried clear first and then set, with the
            // flags wiped before each blow so that no bit carries over.
            record[198] = mark;
            // The player strikes the enemy...
            w.foe->flags2 = 0;
            HitWorld::raise(w.foe, kSignalHit, knockb_trigger, w.p->handle);
            EXPECT_EQ(w.foe->flags2 & 0x200u, mark ? 0x200u : 0u) << int(mark);
            // ...and the enemy strikes the player.
            w.foe->flags2 = 0;
            HitWorld::raise(w.p, kSignalHit, knockb_trigger, w.foe->handle);
            // The bit is looked for on the enemy again, although he is now the attacker: it
            // follows the one who owns the record, not the one who was struck.
            EXPECT_EQ(w.foe->flags2 & 0x200u, mark ? 0x200u : 0u) << int(mark);
        }
        // The record is a local declared after w and is gone before w is torn down, so the enemy
        // must stop pointing at it here.
        w.foe->lobBase = nullptr;
    }), 0);
}

}  // namespace

// ---- on the demo figure and enemy ------------------------------------------------------

namespace {

using knockbtest::reaction;
using knockbtest::withFighters;

// Runs the hit trigger as the victim's Path runs it for signal 1.
void hit(Actor* victim, ObjHandle* sender) {
    // The same steps as HitWorld::raise, with handler and signal fixed, for the tests that have no
    // HitWorld.
    path_pushCurrent();
    g_curr_path = &victim->path;
    Trigger t{1, kSignalHit, knockb_trigger, 3, sender};
    g_curr_trigger = &t;
    knockb_trigger();
    path_popCurrent();
}

// Run before each case, so that a reaction found after the blow must come from that blow and not
// from the one before.
void endThreads(Actor* a) {
    path_pushCurrent();
    a->path.killAllThreads();
    path_popCurrent();
}

// GetJoystick hands out a pointer to const; the cast lets a test tilt the stick in the controller
// itself, so whatever is written stays until it is reset.
sysStick& leftStick() { return const_cast<sysStick&>(*knockbtest::controller().GetJoystick(Pad::kStickLeft)); }

TEST(KnockbTrigger, AKillingBlowStillChoosesItsReactionTheLyingDeadAndReactingNone) {
    // Rows two to four all have 0 hit points and differ only in posture: it is the posture, not
    // the lack of hit points, that stops a reaction.
    struct Case {
        const char* what;
        float hitPoints;
        ePosture posture;
        u32 thread;  // 0: no reaction
        u32 power;
    } cases[] = {
        {"a light blow from the front", 20.0f, kPostureStanding, 500, 0},
        {"a killing blow from the front", 0.0f, kPostureStanding, 500, 1},
        {"lying dead", 0.0f, kPostureKilled, 0, 0},
        {"in a reaction", 0.0f, kPostureReaction, 0, 0},
    };
    // Plain values, not thread pointers, because the comparison comes after the fighters' world
    // has ended.
    struct Seen {
        u32 thread, power;
    };
    std::vector<Seen> seen;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  w.p->currWeapon = kWeaponNone;  // a punch cuts nothing off
                  for (const Case& c : cases) {
                      endThreads(w.n);
                      w.n->posture = c.posture;
                      w.n->life.hitPoints = c.hitPoints;
                      hit(w.n, w.p->handle);
                      _Thread* t = reaction(w.n);
                      // The first parameter of the reaction is its power. Without a reaction both
                      // values are stored as 0, as the last two rows expect.
                      seen.push_back({t ? t->threadId : 0u, t ? knockb_param(t, 0) : 0u});
                  }
              }),
              0);
    // An ASSERT inside the lambda leaves only the lambda, so the number of results is checked
    // before the loop pairs them with the rows.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].thread, cases[i].thread) << cases[i].what;
        EXPECT_EQ(seen[i].power, cases[i].power) << cases[i].what;
    }
}

// The blow just classified: a heavy one from that side.
bool heavyFrom(eDir d) { return knockb_getParam()->hitDir == d && knockb_getParam()->hitPower == kHitHeavy; }

// The blow just dealt decides "dead" past the lying dead: each row is a blow
// that takes the victim's last hit points.
TEST(KnockbTrigger, AKillingBlowIsTheBlowJustDealt) {
    struct Case {
        const char* what;
        enum By { kEnemy, kPlayer, kPlayersArrow } by;  // the enemy strikes the player, else the player the enemy
        void (*setup)(knockbtest::World&);
        bool (*seen)(knockbtest::World&);
    } cases[] = {
        {"the player killed on the ladder falls off it", Case::kEnemy,
         [](knockbtest::World& w) { w.p->moveMode = kMoveLadder; },
         [](knockbtest::World& w) {
             _Thread* t = reaction(w.p);
             // No frame is run between the blow and this check, so the trigger itself must have
             // taken him off the ladder.
             return w.p->moveMode == kMoveNormal && t && t->function == knockb_vuduveThread_LadderHeavy;
         }},
        {"the player killed holding a stealth lock reacts, not flinches", Case::kEnemy,
         [](knockbtest::World& w) { ASSERT_TRUE(w.p->checkSingleStealthLock(w.n->handle)); },
         [](knockbtest::World& w) {
             _Thread* t = reaction(w.p);
             // Which reaction he gets is left open; an id from 500 to 537 is enough to tell a real
             // reaction from a flinch.
             return t && t->threadId >= 500 && t->threadId <= 537;
         }},
        {"the player killed aiming the bow reacts, not flinches", Case::kEnemy,
         [](knockbtest::World& w) {
             w.p->currWeapon = kWeaponBow;
             w.p->status |= kStatusAiming;
         },
         [](knockbtest::World& w) {
             _Thread* t = reaction(w.p);
             return t && t->threadId >= 500 && t->threadId <= 537;
         }},
        {"the player killed getting up falls from the knees", Case::kEnemy,
         [](knockbtest::World& w) { w.p->posture = kPostureGettingUp; },
         [](knockbtest::World& w) {
             _Thread* t = reaction(w.p);
             // Two ids are accepted, because the row is about falling from the knees and not about
             // which of the two falls is chosen.
             return t && (t->threadId == 512 || t->threadId == 513);
         }},
        {"an unarmed killing blow from the left keeps its power", Case::kPlayer,
         [](knockbtest::World& w) { w.n->setFacing(1.5707963f); },
         [](knockbtest::World&) { return heavyFrom(kDirLeft); }},
        {"an unarmed killing blow from the right keeps its power", Case::kPlayer,
         [](knockbtest::World& w) { w.n->setFacing(-1.5707963f); },
         [](knockbtest::World&) { return heavyFrom(kDirRight); }},
        {"an unarmed killing blow from behind keeps its power", Case::kPlayer,
         [](knockbtest::World& w) { w.n->setFacing(0.0f); },
         [](knockbtest::World&) { return heavyFrom(kDirBack); }},
        {"an enemy killed looks nowhere and keeps its combat bit", Case::kPlayer,
         [](knockbtest::World& w) {
             // A joint is set first, so that the 255 expected afterwards is a change made by the
             // blow. The combat bit is set for the opposite reason, to see that it stays.
             w.n->setLookJoint(22);
             w.n->combatState |= 0x200;
         },
         [](knockbtest::World& w) { return w.n->lookJoint == 255 && (w.n->combatState & 0x200) != 0; }},
        {"an enemy killed lying on the floor dies there", Case::kPlayer,
         [](knockbtest::World& w) { w.n->posture = kPostureFloor; },
         [](knockbtest::World& w) {
             _Thread* t = reaction(w.n);
             return t && t->function == knockb_npcThread_Floor;
         }},
        {"the player's arrow killing a marked enemy leaves it unblocked", Case::kPlayersArrow,
         [](knockbtest::World& w) {
             // Static because the record must outlive this setup lambda: the blow reads it later,
             // and only the row's check unhooks it.
             alignas(4) static u8 record[252];
             record[198] = 1;
             w.n->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
         },
         [](knockbtest::World& w) {
             w.n->lobBase = nullptr;
             return (w.n->flags2 & 0x200u) == 0;
         }},
    };
    std::vector<bool> seen;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  for (const Case& c : cases) {
                      endThreads(w.p);
                      endThreads(w.n);
                      // Every row starts from this common state, and its setup runs after it, so a
                      // row names only what differs. The stealth lock, the aiming bit and the
                      // ladder mode of earlier rows are undone here.
                      w.p->posture = w.n->posture = kPostureStanding;
                      w.p->moveMode = w.n->moveMode = kMoveNormal;
                      w.p->releaseStealthLocks();
                      w.p->status &= ~kStatusAiming;
                      w.p->currWeapon = kWeaponNone;
                      w.n->currWeapon = kWeaponSword;
                      // Facing half a turn, the enemy has the player in front of him. The rows
                      // that test sides turn him from there: 0 puts the player behind him, a
                      // quarter turn (1.5707963) on his left, and minus a quarter on his right.
                      w.n->setFacing(3.14159265f);
                      w.n->flags2 = 0;
                      w.p->life.hitPoints = w.n->life.hitPoints = 30.0f;
                      c.setup(w);
                      // Only kEnemy makes the player the victim; the player's own blow and his
                      // arrow both strike the enemy.
                      Actor* victim = c.by == Case::kEnemy ? static_cast<Actor*>(w.p) : w.n;
                      ObjHandle* sender = c.by == Case::kEnemy ? w.n->handle : w.p->handle;
                      // The arrow is an object of its own and becomes the sender, so the handler
                      // must not take the blow for one by the player's hand.
                      if (c.by == Case::kPlayersArrow)
                          sender = game.objManager.createObj(kObjMscobj, "ARROW", nullptr, kObjIdArrowShot,
                                                             "models\\arrowvud.mod");
                      victim->life.hitPoints = 0.0f;  // the blow's damage is off before its signal
                      hit(victim, sender);
                      // Asked at once, since the next blow overwrites the shared parameters and
                      // the next round ends the threads.
                      seen.push_back(c.seen(w));
                  }
              }),
              0);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) EXPECT_TRUE(seen[i]) << cases[i].what;
}

TEST(KnockbTrigger, ARunningPlayerStruckFromBehindTrips) {
    struct Case {
        const char* what;
        // The player stands at the origin facing +z, so z = -1.5 is behind him. There an enemy
        // facing 0 looks at his back and one facing 3.14 looks away. Both trip him, so the enemy's
        // place decides and not its facing.
        float z, facing;  // the enemy's place ahead (+) or behind (-) and its facing
        float stick;
        bool trips;
    } cases[] = {
        {"from behind, the enemy facing his back", -1.5f, 0.0f, 1.0f, true},
        {"from behind, the enemy looking away", -1.5f, 3.14159265f, 1.0f, true},
        {"from ahead, the enemy looking away", 1.5f, 0.0f, 1.0f, false},
        {"from behind, not at full tilt", -1.5f, 0.0f, 0.5f, false},
    };
    std::vector<bool> tripped;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  for (const Case& c : cases) {
                      endThreads(w.p);
                      w.p->posture = kPostureStanding;
                      w.p->life.hitPoints = 50.0f;
                      w.p->setPosition(0, 0, 0);
                      w.p->setFacing(0.0f);
                      // The run has to be on before the blow, since a trip needs both the running
                      // animation and the stick.
                      w.p->setAnimation(42, 0x10000, 0, 0, 0, 1.0f);
                      w.n->setPosition(0, 0, c.z);
                      w.n->setFacing(c.facing);
                      w.n->currWeapon = kWeaponSword;
                      // Emptied before the tilt is set, so that no other direction is left over. A
                      // tilt of 1.0 is full and trips him; 0.5 from the same place does not.
                      leftStick() = sysStick{};
                      leftStick().up = c.stick;
                      hit(w.p, w.n->handle);
                      _Thread* t = reaction(w.p);
                      tripped.push_back(t && t->threadId == 509);
                  }
                  // The controller does not belong to the fighters, so the stick is let go for
                  // whatever test runs next.
                  leftStick() = sysStick{};
              }),
              0);
    ASSERT_EQ(tripped.size(), std::size(cases));
    for (size_t i = 0; i < tripped.size(); i++) EXPECT_EQ(tripped[i], cases[i].trips) << cases[i].what;
}

TEST(KnockbTrigger, TheBlowsOwnSenderDecidesWhetherALowBlowTrips) {
    // Starts as a height that no check here expects, so a lambda that stops early cannot pass by
    // chance.
    eAttackHeight afterLevelObject = kAttackOverhead;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  ObjHandle* crate = game.objManager.createObj(kObjMscobj, "CRATE", nullptr, eObjId(1));
                  ASSERT_NE(crate, nullptr);
                  // The crate stands off to the side, in another place than the player, so a
                  // distance taken from the wrong sender would come out different.
                  static_cast<Obj3D*>(crate->obj)->setPosition(3.0f, 0, 1.5f);
                  // A level object strikes first...
                  hit(w.n, crate);
                  // Makes sure that the shared parameters really name the crate as sender; without
                  // that left over from the first blow, the second would prove nothing.
                  ASSERT_EQ(knockb_getParam()->getSender(), crate);
                  endThreads(w.n);
                  w.n->posture = kPostureStanding;
                  // ...then the player's low sweep, from within the trip radius.
                  ObjManager& om = game.objManager;
                  // A collision entered by hand: taken from the manager's list, initialised,
                  // filled with both handles and the low attack, then listed with both actors so
                  // that it can be found from either side.
                  const u32 i = om.collisionCount++;
                  om.collisions[i].init();
                  om.collisions[i].obj1 = w.p->handle;
                  om.collisions[i].obj2 = w.n->handle;
                  om.collisions[i].attackType = kAttackLowLeft;
                  w.p->addCollision(i);
                  w.n->addCollision(i);
                  hit(w.n, w.p->handle);
                  afterLevelObject = knockb_getParam()->attackHeight;
                  // The actors hold indices into the manager's list, so their counts are emptied
                  // together with the list's own.
                  om.collisionCount = 0;
                  w.p->collisionCount = w.n->collisionCount = 0;
              }),
              0);
    // The low left sweep has been turned into a trip to the same side, which shows that the
    // distance was taken from the player.
    EXPECT_EQ(afterLevelObject, kAttackTripLeft);
}

TEST(KnockbTrigger, AFlinchIsNotTakenBackByTheIdleOfTheSameFrame) {
    struct Case {
        float x, z;  // the attacker's place; the player stands at the origin facing +z
        u32 anim;
    } cases[] = {{0, 2, 130}, {-2, 0, 132}, {2, 0, 139}, {0, -2, 141}};
    std::vector<u32> shown, kept;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  w.p->reset();  // his main thread, as the level start gives it
                  // One push and pop around the whole loop, because each execute below makes the
                  // player's path the current one.
                  path_pushCurrent();
                  w.p->path.execute();  // its first step adds the triggers
                  for (const Case& c : cases) {
                      w.p->setPosition(0, 0, 0);
                      w.p->setFacing(0.0f);
                      // A victim held in his stealth lock: he only flinches.
                      ASSERT_TRUE(w.p->stealthLockCnt != 0 || w.p->checkSingleStealthLock(w.n->handle));
                      w.n->setPosition(c.x, 0, c.z);
                      w.n->currWeapon = kWeaponNone;
                      // Sent as a signal instead of calling hit, because the main thread must run
                      // its idle in the same execute as the trigger; that is where a flinch could
                      // be lost.
                      w.p->path.setSignal(kSignalHit, w.n->handle);
                      w.p->path.execute();
                      // Two different readings: the animation the figure shows, for example 130
                      // for an attacker at z = 2, and the actor's own anim, which must still be 0.
                      shown.push_back(static_cast<u32>(w.p->getEngObj3D()->getCurrentAnimID(0)));
                      kept.push_back(w.p->anim);
                  }
                  path_popCurrent();
                  w.p->releaseStealthLocks();
              }),
              0);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); i++) {
        EXPECT_EQ(shown[i], cases[i].anim) << cases[i].x << "," << cases[i].z;
        EXPECT_EQ(kept[i], 0u) << "the player's own animation stays the idle";
    }
}

TEST(KnockbTrigger, LegAndTripSidesFollowTheFootForward) {
    std::vector<int> feet;  // 1 left forward, 0 right
    std::vector<u32> legSide, tripSide;
    ASSERT_EQ(withFighters([&](knockbtest::World& w) {
                  w.n->setAnimation(30, 0x10000, 0, 0, 0, 1.0f);  // a walk: the feet take turns
                  KnockbParam low;
                  // Both blows are built once and never change, so a difference in the chosen side
                  // can only come from the victim's feet.
                  low.set(kPostureStanding, kAttackLowLeft, kHitNormal, kDirFront, kAttackLowCenter, 0, w.p->handle);
                  KnockbParam trip;
                  trip.set(kPostureStanding, kAttackTripLeft, kHitNormal, kDirLeft, kAttackLowCenter, 0, w.p->handle);
                  for (int f = 0; f < 24; f++) {
                      knockbtest::frame(w.n);
                      // The figure is brought up to date after the frame and before the feet are
                      // read; otherwise they would still be those of an earlier pose.
                      w.n->getEngObj3D()->update(true);
                      feet.push_back(mscai_actorIsLeftFootForward(w.n) ? 1 : 0);
                      // Taken anew each frame, as the feet change while he walks. The choice is
                      // then asked for directly, without a trigger, so no reaction breaks off the
                      // walk.
                      const KnockbVictim v = knockb_victimOf(w.n);
                      legSide.push_back(knockb_chooseStanding(low, v).side);
                      tripSide.push_back(knockb_chooseStanding(trip, v).side);
                  }
              }),
              0);
    ASSERT_EQ(feet.size(), 24u);
    // Both feet must have come forward at some point in the 24 frames, or one half of the checks
    // below would never be put to use.
    EXPECT_NE(std::count(feet.begin(), feet.end(), 1), 0) << "the walk puts the left foot forward";
    EXPECT_NE(std::count(feet.begin(), feet.end(), 0), 0) << "and the right";
    for (size_t i = 0; i < feet.size(); i++) {
        // The left foot forward adds 4 to the side in both cases: 2 becomes 6 for the leg and 0
        // becomes 4 for the trip.
        EXPECT_EQ(legSide[i], feet[i] ? 6u : 2u) << "frame " << i;
        EXPECT_EQ(tripSide[i], feet[i] ? 4u : 0u) << "frame " << i;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
