// Dismemberment and knocked-off armour on the demo figure and enemies: what
// a killing blow cuts by weapon, damage and armour; the helmet that goes
// with a head cut off by a stealth kill; the player's special attack that
// cuts on its first, sixth and eleventh blow; the ring of eight loose parts;
// the chest arrows that go with the upper body; the level's challenges of
// heads and upper bodies, each marked once; the flag knocked off once; the
// weapon's blood; and the shake and wobble options.
#include "game/combat/knockb_fixture.h"

#include <cmath>

#include "levelobj/mscobj.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::World;
using knockbtest::withFighters;

// The blow being handled: the player strikes from the front at a height.
void blow(Player* p, eWeapon weapon, u32 height, ePosture posture = kPostureStanding, eDir dir = kDirFront) {
    // The weapon goes both onto the player and into the blow's record, so code that reads either
    // place sees the same one. A test that changed just one of them would describe a blow that
    // cannot be told apart from a stale weapon.
    p->currWeapon = weapon;
    const eAttackHeight h = static_cast<eAttackHeight>(height);
    // This overwrites the one shared record that knockb_getParam returns, and
    // knockb_checkDislocate is given nothing but the victim's handle. So the blow has to be set
    // before the check, and it stays in force for later checks until the next call. The band is
    // derived from the height, so heights 1 and 13 both arrive as a high blow.
    knockb_getParam()->set(posture, h, kHitHeavy, dir, knockb_getHeightBand(h), weapon, p->handle);
}

// A fresh enemy (of the demo enemy's set or another) killed by a blow of that much damage.
Npc* killed(float damage, const char* set = "RUINS1") {
    // Null comes back when the enemy could not be made, so a test that passes another character
    // set asserts the result before using it.
    Npc* n = knockbtest::enemy(set);
    if (!n) return nullptr;
    // The fixture hands the enemy over with 50 hit points. Zero makes this a killing blow, and the
    // damage is written by hand because no damage step runs here; the cutting rule reads it from
    // the victim and not from the blow's record.
    n->life.setHitPoint(0.0f);
    n->impactDamage = damage;
    return n;
}

// Each row makes its own body, sets the blow and asks for the cut. The rows pair up around one
// difference: 9.9 against 10 damage for the sword, 5 damage enough for the axe, the armoured set
// against the plain one, and a mid-height sword blow that takes an arm from the right but nothing
// from the front.
TEST(KnockbDislocate, AKillingBlowCutsByWeaponDamageAndArmour) {
    struct Case {
        const char* what;
        eWeapon weapon;
        float damage;
        const char* set;  // its character data: the armoured set carries an armour byte
        u32 height;
        eDir dir;
        bool cut;
        u32 bits;  // what the body lost
    } cases[] = {
        {"the sword under 10 damage", kWeaponSword, 9.9f, "RUINS1", 1, kDirFront, false, 0},
        {"the sword at 10", kWeaponSword, 10.0f, "RUINS1", 1, kDirFront, true, kCutHead},
        {"the axe under 10", kWeaponAxe, 5.0f, "RUINS1", 13, kDirFront, true, kCutHead},
        {"an armour value", kWeaponAxe, 30.0f, knockbtest::kArmouredSet, 1, kDirFront, false, 0},
        {"the taiaha", kWeaponTaiaha, 30.0f, "RUINS1", 1, kDirFront, false, 0},
        {"the sword at mid height from the right: the right arm", kWeaponSword, 30.0f, "RUINS1", 14, kDirRight, true, kCutRightArm},
        {"the sword at mid height from the front", kWeaponSword, 30.0f, "RUINS1", 14, kDirFront, false, 0},
        {"the axe at mid height: the upper body", kWeaponAxe, 30.0f, "RUINS1", 14, kDirFront, true, 0x39D50},
        {"a low blow from the left: the left leg", kWeaponSword, 30.0f, "RUINS1", 3, kDirLeft, true, kCutLeftLeg},
        {"a low blow from behind: the right leg", kWeaponSword, 30.0f, "RUINS1", 11, kDirBack, true, kCutRightLeg},
    };
    // An ASSERT inside the lambda leaves just the lambda, so the fixture's teardown after fn still
    // runs. The outer ASSERT_EQ checks the code the engine run itself returned.
    ASSERT_EQ(withFighters([&](World& w) {
                  for (const Case& c : cases) {
                      Npc* n = killed(c.damage, c.set);
                      ASSERT_TRUE(n) << c.what;
                      blow(w.p, c.weapon, c.height, kPostureStanding, c.dir);
                      EXPECT_EQ(knockb_checkDislocate(n->handle), c.cut) << c.what;
                      // The mask is the upper-body value 0x39D50 with bits 0x1 and 0x4 added. Bits
                      // outside it, such as 0x80000 for the flag, do not affect a row. The
                      // comparison is exact within the mask, so a cut that took one part too many
                      // fails as surely as one that took none.
                      EXPECT_EQ(n->cutOffParts & 0x39D55u, c.bits) << c.what;
                      // Arms and legs expect 0 here, since a head and an upper body are the two
                      // cuts that raise a flag for the frame. The flags must not carry over
                      // between rows: the armour row expects 0 straight after the axe row has
                      // taken a head.
                      const u32 removed = c.bits == kCutHead ? u32{kPartsRemovedHead} : c.bits == 0x39D50 ? u32{kPartsRemovedTorso} : 0u;
                      EXPECT_EQ(g_partsRemovedThisFrame, removed) << c.what;
                      // The body is given up at the end of its row, because the next enemy is
                      // placed on the same spot, 1.5 ahead of the player.
                      n->handle->obj->kill(0.0f);
                  }
                  // A living enemy, and a body whose armour took the whole blow, keep everything.
                  Npc* alive = knockbtest::enemy();
                  // The same 30 damage and high sword blow would take the head of a dead enemy, as
                  // 10 is already enough. What differs is the 50 hit points it still has.
                  alive->impactDamage = 30.0f;
                  blow(w.p, kWeaponSword, 1);
                  EXPECT_FALSE(knockb_checkDislocate(alive->handle));
                  Npc* absorbed = killed(30.0f);
                  // No new blow is set for this body: the record from the check on the living
                  // enemy still holds. Bit 0x4 is therefore the one thing that stops a cut which
                  // would otherwise go through.
                  absorbed->flags2 |= 0x4;
                  EXPECT_FALSE(knockb_checkDislocate(absorbed->handle));
                  // Compared without the mask, so a body that absorbed the blow may not have lost
                  // a part of any kind.
                  EXPECT_EQ(absorbed->cutOffParts, 0u);
              }),
              0);
}

// Two routes lead to a lost head. knockb_checkDislocate weighs the blow and refuses when the head
// is armoured; knockb_dislocateHead performs the cut without that test and takes the helmet along.
// The same enemy goes through both, the refusal first, so the second step also shows that the
// refusal left the head in place.
TEST(KnockbDislocate, HeadArmourBlocksTheCutButGoesWithAStealthKillsHead) {
    ASSERT_EQ(withFighters([&](World& w) {
                  Npc* n = killed(30.0f);
                  n->inventory.addArmor(kArmorHead, 10.0f);
                  blow(w.p, kWeaponSword, 1);
                  EXPECT_FALSE(knockb_checkDislocate(n->handle));
                  EXPECT_EQ(n->cutOffParts & kCutHead, 0u);
                  // The stealth kill cuts the head itself: the helmet flies off with it.
                  n->impactVelocity = Vector3d(0.0f, 1.0f, 0.0f);
                  const u32 before = knockb_ringCount();
                  ObjHandle* head = knockb_dislocateHead(n->handle);
                  ASSERT_TRUE(head && head->obj);
                  EXPECT_EQ(head->obj->objId, 55u);
                  EXPECT_NE(head->obj->status & 0x1000000u, 0u);
                  // The fixture clears the counters before the run, so 1 means that the cut
                  // counted once and the refused blow before it did not count.
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterHeads), 1);
                  // The cut adds two entries, the head and then its helmet, so the helmet is found
                  // at index before + 1. The arithmetic holds while the ring has room; when it is
                  // full a new entry pushes out the oldest and the count no longer grows.
                  ASSERT_EQ(knockb_ringCount(), before + 2);
                  ObjHandle* helmet = knockb_ringEntry(before + 1);
                  ASSERT_TRUE(helmet && helmet->obj);
                  EXPECT_EQ(helmet->obj->objClass, kObjMscobj);
                  EXPECT_EQ(helmet->obj->objId, 75u);
                  const Obj3D* h = static_cast<Obj3D*>(head->obj);
                  // The impact velocity of 1 straight up becomes 0.2 on the head. Its x and z are
                  // left unchecked because the random spread acts on them.
                  EXPECT_NEAR(h->velocity.y, 0.2f, 0.0001f) << "straight up, with no spread upward (base y 0)";
                  // An armoured enemy without head armour loses its head alone.
                  Npc* bare = killed(30.0f);
                  // Arm armour makes this enemy armoured without giving it a helmet, so a rule
                  // that asked merely whether it wears armour would add a second entry to the ring
                  // and fail below.
                  bare->inventory.addArmor(kArmorLeftArm, 10.0f);
                  const u32 ring = knockb_ringCount();
                  ASSERT_TRUE(knockb_dislocateHead(bare->handle));
                  EXPECT_EQ(knockb_ringCount(), ring + 1);
              }),
              0);
}

TEST(KnockbDislocate, TheSpecialAttack371CutsOnItsFirstSixthAndEleventhBlow) {
    ASSERT_EQ(withFighters([&](World& w) {
                  // The count of special blows has to start from zero, or the first blow would not
                  // be a cutting one. The check on threadCount confirms what the reset did before
                  // the loop relies on it.
                  w.p->reset();
                  EXPECT_EQ(w.p->threadCount[0], 0);
                  w.p->anim = 371;
                  std::vector<int> cuts;
                  Npc* n = killed(30.0f);
                  // With 30 damage this sword blow would cut each time in an ordinary attack, so
                  // the refusals come from the count alone. Cuts fall where (b - 1) is a multiple
                  // of 5: blows 1, 6 and 11. Blows 2 to 5 land on one body, which must keep its
                  // head.
                  for (int b = 1; b <= 11; b++) {
                      // The animation is set again ahead of each blow, so that all eleven count as
                      // the special attack whatever the check before did to the player.
                      w.p->anim = 371;
                      blow(w.p, kWeaponSword, 1);
                      if (knockb_checkDislocate(n->handle)) {
                          cuts.push_back(b);
                          // The headless body cannot give another head, so a new one takes its
                          // place for the next five blows.
                          n = killed(30.0f);
                      }
                  }
                  EXPECT_EQ(cuts, (std::vector<int>{1, 6, 11}));
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterHeads), 3);
              }),
              0);
}

TEST(KnockbDislocate, TheNinthLoosePartSendsTheOldestAway) {
    ASSERT_EQ(withFighters([&](World& w) {
                  (void)w;
                  // The ring is emptied first, because the indices below assume that the first
                  // part made here is its oldest entry.
                  knockb_init();
                  std::vector<ObjHandle*> parts;
                  // Two bodies with five cuts each give ten parts, two more than the ring holds.
                  // They are kept in the order they were made: indices 0 to 4 from the first body,
                  // 5 to 9 from the second.
                  for (int i = 0; i < 2; i++) {
                      Npc* n = killed(30.0f);
                      parts.push_back(knockb_dislocateHead(n->handle));
                      parts.push_back(knockb_dislocateArm(n->handle, kDirLeft));
                      parts.push_back(knockb_dislocateArm(n->handle, kDirRight));
                      parts.push_back(knockb_dislocateLeg(n->handle, kDirLeft));
                      parts.push_back(knockb_dislocateLeg(n->handle, kDirRight));
                  }
                  for (ObjHandle* p : parts) ASSERT_TRUE(p && p->obj);
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterLegs), 4);
                  ASSERT_EQ(knockb_ringCount(), 8u);
                  // The ninth and tenth sent the first two away.
                  for (u32 i = 0; i < 8; i++) EXPECT_EQ(knockb_ringEntry(i), parts[i + 2]) << i;
                  // 0.0199 is just short of the run's 0.02 frame. The displaced part is marked for
                  // removal but not destroyed on the spot, which is why its obj can still be read
                  // here. A part still in the ring keeps a delay of 0.
                  EXPECT_FLOAT_EQ(parts[0]->obj->removeDelay, 0.0199f);
                  EXPECT_FLOAT_EQ(parts[1]->obj->removeDelay, 0.0199f);
                  EXPECT_EQ(parts[2]->obj->removeDelay, 0.0f);
                  // No bone to cut: nothing happens.
                  const u32 legs = game.levelManager.challengeCounter(LevelManager::kCounterLegs);
                  // parts[0] is a loose head, a valid object without a leg, so the call returns
                  // null instead of making a part.
                  EXPECT_EQ(knockb_dislocateLeg(static_cast<Obj3D*>(parts[0]->obj)->handle, kDirLeft), nullptr);
                  Npc* n = killed(30.0f);
                  ASSERT_TRUE(knockb_dislocateLeg(n->handle, kDirLeft));
                  // The second cut of the same leg finds nothing left to take. The counter check
                  // after it covers both refusals: of three calls since the count was saved, one
                  // made a part and one was counted.
                  EXPECT_EQ(knockb_dislocateLeg(n->handle, kDirLeft), nullptr);
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterLegs), legs + 1);
                  // The object that dies leaves the ring; a reset empties it.
                  ObjHandle* oldest = knockb_ringEntry(0);
                  knockb_removeReference(oldest);
                  // The ring was full at 8 and the leg just cut replaced its oldest entry, so
                  // dropping one reference leaves 7.
                  EXPECT_EQ(knockb_ringCount(), 7u);
                  knockb_reset();
                  EXPECT_EQ(knockb_ringCount(), 0u);
              }),
              0);
}

TEST(KnockbDislocate, TheUpperBodyTakesTheArrowsInItsChestArmsAndHead) {
    ASSERT_EQ(withFighters([&](World& w) {
                  (void)w;
                  Npc* n = killed(30.0f);
                  Npc* other = killed(30.0f);
                  // An arrow belongs to a body through two fields, the parent handle and the
                  // joint. Setting them by hand replaces the shot, and they are what the cut has
                  // to go by when it decides which arrows move.
                  auto arrow = [](Npc* in, u32 joint) {
                      ObjHandle* h = game.objManager.createObj(kObjMscobj, "ARROW", nullptr, kObjIdArrowShot,
                                                               "models\\arrowvud.mod");
                      Obj3D* a = static_cast<Obj3D*>(h->obj);
                      a->parent = in->handle;
                      a->attachJoint = joint;
                      return a;
                  };
                  // The four arrows separate the two conditions. Two share joint 11 on the victim,
                  // so the search may not stop at the first match; one sits on joint 3 of the same
                  // body; one sits on joint 11 of another body.
                  Obj3D* chest1 = arrow(n, 11);
                  Obj3D* chest2 = arrow(n, 11);
                  Obj3D* leg = arrow(n, 3);
                  Obj3D* elsewhere = arrow(other, 11);
                  ObjHandle* torso = knockb_dislocateTorso(n->handle, false);
                  ASSERT_TRUE(torso && torso->obj);
                  EXPECT_EQ(torso->obj->objId, 56u);
                  EXPECT_EQ(static_cast<Actor*>(torso->obj)->anim, 161u);
                  EXPECT_EQ(chest1->parent, torso);
                  EXPECT_EQ(chest2->parent, torso);
                  // The arrow changes its parent and keeps its joint number, so it stays at the
                  // same place on the piece that flies off.
                  EXPECT_EQ(chest1->attachJoint, 11u);
                  EXPECT_EQ(leg->parent, n->handle);
                  EXPECT_EQ(elsewhere->parent, other->handle);
                  EXPECT_EQ(g_partsRemovedThisFrame, kPartsRemovedTorso);
                  EXPECT_EQ(knockb_getTorsoCnt(), 1);
                  EXPECT_EQ(game.levelManager.challengeCounter(LevelManager::kCounterTorsos), 1);
              }),
              0);
}

TEST(KnockbDislocate, HeadsAndUpperBodiesMarkTheirChallengesOnce) {
    ASSERT_EQ(withFighters([&](World& w) {
                  (void)w;
                  LevelManager& lm = game.levelManager;
                  // The fixture puts the challenge counters back but neither the number of
                  // challenges nor the count of those done, so this test saves and restores both
                  // itself.
                  const u32 savedCount = lm.challengeCount;
                  lm.challengeCount = 3;
                  lm.challenges[0] = {29, 0, 0};
                  lm.challenges[1] = {59, 0, 0};
                  lm.challenges[2] = {30, 0, 0};
                  const u8 doneBefore = Game::fLevelChallengeDoneCnt;
                  // Starting at 27, three heads bring the counter to 30. The cut that completes
                  // the challenge must set its done mark and raise the level's count by one, and
                  // the cuts around it must not raise it again.
                  lm.challengeCounter(LevelManager::kCounterHeads) = 27;
                  for (int i = 0; i < 3; i++) knockb_dislocateHead(killed(30.0f)->handle);
                  EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterHeads), 30);
                  EXPECT_EQ(lm.challenges[0].done, 1u);
                  EXPECT_EQ(Game::fLevelChallengeDoneCnt, doneBefore + 1) << "29 marked once";
                  // Two upper bodies take this counter from 29 to 31. That completes challenge 59
                  // and leaves challenge 30 open; the single cut from 59 to 60 further down
                  // completes that one. With the heads this makes three marks in all.
                  lm.challengeCounter(LevelManager::kCounterTorsos) = 29;
                  knockb_dislocateTorso(killed(30.0f)->handle, false);
                  knockb_dislocateTorso(killed(30.0f)->handle, false);
                  EXPECT_EQ(lm.challenges[1].done, 1u);
                  EXPECT_EQ(lm.challenges[2].done, 0u);
                  lm.challengeCounter(LevelManager::kCounterTorsos) = 59;
                  knockb_dislocateTorso(killed(30.0f)->handle, false);
                  EXPECT_EQ(lm.challenges[2].done, 1u);
                  EXPECT_EQ(Game::fLevelChallengeDoneCnt, doneBefore + 3);
                  // The counter is a single byte, so one more step from 255 would wrap to 0 and
                  // lose the whole tally.
                  lm.challengeCounter(LevelManager::kCounterTorsos) = 255;
                  knockb_dislocateTorso(killed(30.0f)->handle, false);
                  EXPECT_EQ(lm.challengeCounter(LevelManager::kCounterTorsos), 255) << "the counter stops at 255";
                  lm.challengeCount = savedCount;
                  Game::fLevelChallengeDoneCnt = doneBefore;
              }),
              0);
}

TEST(KnockbDislocate, TheSwordsBloodAndTheFlagKnockedOffOnce) {
    ASSERT_EQ(withFighters([&](World& w) {
                  EXPECT_FALSE(w.p->inventory.isWeaponBloodStageOn(kWeaponSword, 2));
                  Npc* n = killed(30.0f);
                  // Height 13 lies in the high band like height 1, so this cut is a head taken by
                  // the sword. It turns on blood stage 2 at once, whereas the axe's head cut below
                  // reaches stage 1 and leaves stage 2 off.
                  blow(w.p, kWeaponSword, 13);
                  ASSERT_TRUE(knockb_checkDislocate(n->handle));
                  EXPECT_TRUE(w.p->inventory.isWeaponBloodStageOn(kWeaponSword, 2));
                  // The axe's first cut that is not an upper body marks stage 1.
                  Npc* m = killed(30.0f);
                  blow(w.p, kWeaponAxe, 1);
                  ASSERT_TRUE(knockb_checkDislocate(m->handle));
                  EXPECT_TRUE(w.p->inventory.isWeaponBloodStageOn(kWeaponAxe, 1));
                  EXPECT_FALSE(w.p->inventory.isWeaponBloodStageOn(kWeaponAxe, 2));

                  // This enemy is alive: knocking off the flag needs no killing blow. It needs the
                  // flag among the armour, and the cut bit 0x80000 records the loss, so a second
                  // knock finds nothing and returns false.
                  Npc* flagged = knockbtest::enemy();
                  EXPECT_FALSE(knockb_checkKnockOffFlag(flagged, nullptr)) << "no armour at all";
                  flagged->inventory.addArmor(kArmorFlag, 10.0f);
                  EXPECT_TRUE(knockb_checkKnockOffFlag(flagged, nullptr));
                  EXPECT_NE(flagged->cutOffParts & 0x80000u, 0u);
                  EXPECT_FALSE(knockb_checkKnockOffFlag(flagged, nullptr));
              }),
              0);
}

// A piece knocked off leaves the body either way; the knock reports a spawn
// only when its flying piece was made (the demo disc has the keep set's
// helmet, not its chest plate).
TEST(KnockbDislocate, AKnockedOffPieceCountsOnlyWhenItFlies) {
    ASSERT_EQ(withFighters([&](World&) {
                  struct Case {
                      eArmor piece;
                      u32 bodyBit;
                      bool flies;
                  } cases[] = {{kArmorHead, 0x20000u, true}, {kArmorTorsoFront, 0x8000u, false}};
                  for (const Case& c : cases) {
                      Npc* n = knockbtest::enemy();
                      ASSERT_TRUE(n);
                      n->inventory.addArmor(c.piece, 10.0f);
                      // Read again for each row, because the helmet of the first row stays in the
                      // ring while the chest plate is tried.
                      const u32 ring = knockb_ringCount();
                      Vector3d v(0.0f, 0.1f, 0.0f);
                      EXPECT_EQ(n->inventory.knockOffArmor(c.piece, &v), c.flies) << c.piece;
                      // The cut bit is checked apart from the return value, since a false return
                      // still means that the body has lost the piece.
                      EXPECT_NE(n->cutOffParts & c.bodyBit, 0u) << c.piece;
                      EXPECT_EQ(knockb_ringCount(), ring + (c.flies ? 1u : 0u)) << c.piece;
                  }
              }),
              0);
}

TEST(KnockbDislocate, TheCameraShakesAtThePlayersBlowAndWobblesAtAnEnemys) {
    ASSERT_EQ(withFighters([&](World& w) {
                  const u8 enableShake = Game::fPlayer1EnableCameraShake, enableWobble = Game::fPlayer1EnableCameraWobble,
                           feedback = Game::fPlayer1ForceFeedbackOn;
                  const u32 shake = Game::fPlayer1CameraShake;
                  // The options and the feedback switch are not among the globals the fixture
                  // restores, so they are saved above and put back at the end. Strength option 0
                  // is chosen because its factor of 0.75 differs from 1, which shows that the
                  // scaling is applied.
                  Game::fPlayer1EnableCameraShake = Game::fPlayer1EnableCameraWobble = 1;
                  Game::fPlayer1ForceFeedbackOn = 1;
                  Game::fPlayer1CameraShake = 0;
                  Camera* cam = game.cameraManager.getCamera();
                  ASSERT_TRUE(cam);
                  Npc* n = knockbtest::enemy();
                  struct Case {
                      const char* what;
                      Actor* attacker;
                      eWeapon weapon;
                      bool blocked;
                      // Index into the tuning table of the strength this blow should use; who
                      // strikes, the weapon and whether it was blocked choose between the entries.
                      u32 slot;
                  } cases[] = {
                      {"the player's sword lands", w.p, kWeaponSword, false, 290},
                      {"the player's axe lands", w.p, kWeaponAxe, false, 291},
                      {"the player's taiaha is blocked", w.p, kWeaponTaiaha, true, 295},
                      {"an enemy's axe", n, kWeaponAxe, false, 284},
                  };
                  for (const Case& c : cases) {
                      c.attacker->currWeapon = c.weapon;
                      // Cleared for each row, so that the amplitude left by the row before cannot
                      // pass for this one's.
                      cam->shakeAmplitude = Vector3d(0, 0, 0);
                      EXPECT_TRUE(knockb_cameraShake(n, c.attacker->handle, c.blocked)) << c.what;
                      EXPECT_FLOAT_EQ(cam->shakeAmplitude.y, 0.75f * game_tune.getData(c.slot)) << c.what;
                  }
                  // The enemy's axe on the player: the wobble, and the axe's feedback.
                  Pad& pad = game.padManager.pads[0];
                  pad.smallDuration = 0.0f;
                  // Unlike the shake, the wobble takes no attacker as an argument. It is given the
                  // victim, so the enemy and his axe have to be in the shared record before the
                  // call.
                  knockb_getParam()->set(kPostureStanding, kAttackMidCenter, kHitNormal, kDirFront, kAttackMidCenter,
                                         kWeaponAxe, n->handle);
                  EXPECT_TRUE(knockb_cameraWobble(w.p));
                  EXPECT_FLOAT_EQ(pad.smallDuration, game_tune.getData(639));
                  // Not while the camera looks elsewhere.
                  cam->target = n->handle;
                  EXPECT_FALSE(knockb_cameraShake(n, w.p->handle, false));
                  EXPECT_FALSE(knockb_cameraWobble(w.p));
                  cam->target = gPlayer1Handle;
                  Game::fPlayer1EnableCameraShake = enableShake;
                  Game::fPlayer1EnableCameraWobble = enableWobble;
                  Game::fPlayer1ForceFeedbackOn = feedback;
                  Game::fPlayer1CameraShake = shake;
              }),
              0);
}

TEST(KnockbDislocate, TheShakeAndWobbleOptionsScaleTheStrength) {
    struct Case {
        float in;
        u32 option;
        float out;
    } cases[] = {{1.0f, 0, 0.75f}, {1.0f, 1, 1.0f}, {1.0f, 2, 1.25f}, {1.0f, 3, 1.5f}, {1.0f, 7, 1.5f}, {90.0f, 3, 100.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(knockb_scaleByOption(c.in, c.option), c.out) << c.in << " " << c.option;
}

TEST(KnockbDislocate, TheSpreadNeverPushesAPartDownward) {
    // The spread is random, so the bounds are tried on fifty draws. Each starts from a zero
    // vector, or the pushes would add up and leave the range of a single one.
    for (int i = 0; i < 50; i++) {
        Vector3d v(0.0f, 0.0f, 0.0f);
        // The components give the size of the spread on each axis, and the sign of x does not
        // matter to the bound. x may go either way up to 0.05, while y stays between 0 and 0.05.
        // The small margin allows for float rounding.
        knockb_addNoiseToVelocity(&v, Vector3d(-0.05f, 0.05f, 0.05f));
        EXPECT_GE(v.y, 0.0f);
        EXPECT_LE(std::fabs(v.x), 0.05f + 1e-6f);
        EXPECT_LE(v.y, 0.05f + 1e-6f);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
