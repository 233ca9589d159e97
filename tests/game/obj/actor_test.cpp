// The skeleton rung and the actor: cutting body parts off, collision volumes,
// the look controller, bone end points, posture, stealth keys and their
// flash, start frames, weapons and the backpack, arrows, blood and armour.
#include "obj/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "common/sys_fixture.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/combat/knockb_fixture.h"
#include "game/fx/sfx_rig.h"
#include "game/obj/actor_figure_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/ambient.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_hooks.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

using actortest::Figure;
using actortest::Skeleton;

struct ActorTest : ::testing::Test {
    SfxManager& sfx = game.sfxManager;
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        Hier::allowDelete = 1;
        // The level's camera hears the sounds the armour makes.
        gCameraManager = &game.cameraManager;
        game.cameraManager.cameraCount = 1;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        game.frameTime = 1.0f / 60.0f;
        game.levelManager.level = eLevel(13);
        gPlayer1Handle = nullptr;
        game.npcMaster.init();
    }
    // Fills the level-object and extras pools so no part object can be made.
    void fillPartPool() {
        while (game.objManager.pools[kPoolMscobj].usedList.count < 32)
            ASSERT_NE(game.objManager.createObj(kObjMscobj, "FILL", nullptr, 800), nullptr);
        while (game.objManager.pools[kPoolExtras].usedList.count < 16)
            ASSERT_NE(game.objManager.createObj(kObjExtras, "FILL", nullptr, 1), nullptr);
    }
};

}  // namespace

// ---- cutting ------------------------------------------------------------------------

TEST_F(ActorTest, CuttingOffPartsWhenNoPartObjectCanBeMade) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        fillPartPool();
        // Each joint: what stays hidden and recorded when creation fails, and
        // whether it bleeds. The left leg and the upper body stay on.
        struct Case {
            u16 joint;
            u32 kind;
            u32 hidden;  // on hierarchy 0 after the cut
            u32 bits;    // recorded in the cut-off mask
            u32 blood;   // it bleeds: the pool request of the cut joint
            u32 bloodJoint;
        } cases[] = {
            {3, 9, 0, 0, 1, 3},         {7, 9, 0x4, 0x4, 1, 7},     {10, 9, 0, 0, 1, 10},
            {14, 9, 0x40, 0x40, 1, 14}, {19, 9, 0x10, 0x10, 1, 19}, {23, 9, 0x400, 0x400, 1, 23},
            {14, 66, 0x40, 0x40, 0, 0},  // the dummy never bleeds
            {10, 5, 0, 0, 1, 10},        // no torso for this kind
            {2, 9, 0, 0, 0, 0},          // not a cuttable joint
        };
        for (const Case& c : cases) {
            Figure<Npc> f(kObjNpc, c.kind);
            sfx.poolingBloodRequest = 0;
            sfx.poolingBloodJoint = 0;
            EXPECT_EQ(f.a->dislocateBone(c.joint), nullptr) << c.joint;
            EXPECT_EQ(f.h0().hiddenParts, c.hidden) << c.joint;
            EXPECT_EQ(f.a->cutOffParts, c.bits) << c.joint;
            EXPECT_EQ(sfx.poolingBloodRequest, c.blood ? 2u : 0u) << c.joint;
            EXPECT_EQ(sfx.poolingBloodJoint, c.bloodJoint) << c.joint;
            // A second cut of a recorded part does nothing; one that was not recorded bleeds again.
            sfx.poolingBloodRequest = 0;
            f.a->dislocateBone(c.joint);
            EXPECT_EQ(sfx.poolingBloodRequest, c.bits == 0 && c.blood ? 2u : 0u) << c.joint;
        }
    }), 0);
}

TEST_F(ActorTest, ATorsoIsMadeOnlyForKindsWithACharacterFile) {
    EXPECT_EQ(shape_torsoOf(5), nullptr);
    EXPECT_EQ(shape_torsoOf(9)->animSource, nullptr);
    EXPECT_STREQ(shape_torsoOf(52)->file, "characters\\undeadg1\\simple.nim");
    EXPECT_STREQ(shape_torsoOf(52)->animSource, "characters\\undeada1\\simple.nim");
    EXPECT_STREQ(shape_partsFolder(46), "models\\parts_cultt1");
    EXPECT_STREQ(shape_partsFolder(1234), "models\\parts_ruins1");
}

// ---- volumes, joints and bones -------------------------------------------------------

TEST_F(ActorTest, SixteenVolumesAtMostAndTheyGoBackToThePool) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        const u32 free0 = game.objManager.volumePool.freeList.count;
        for (u32 i = 0; i < 16; i++) EXPECT_TRUE(f.a->addCollisionVolume(100 + i % 19, kVolumeSphere, 0.2f, 0.0f)) << i;
        EXPECT_FALSE(f.a->addCollisionVolume(114, kVolumeSphere, 0.2f, 0.0f)) << "the 17th";
        EXPECT_EQ(game.objManager.volumePool.freeList.count, free0 - 16);
        EXPECT_EQ(f.a->findCollisionVolume(103), f.a->volumes[3]);
        EXPECT_EQ(f.a->findCollisionVolume(99), nullptr);
        f.a->removeAllCollisionVolumes();
        EXPECT_EQ(f.a->volumeCount, 0u);
        EXPECT_EQ(game.objManager.volumePool.freeList.count, free0);
    }), 0);
}

TEST_F(ActorTest, JointPositionsAndBoneEndPoints) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        ASSERT_NE(f.a->getJointPosition(22), nullptr);
        EXPECT_FLOAT_EQ(f.a->getJointPosition(22)->x, 22.0f);
        EXPECT_EQ(f.a->getJointPosition(40), nullptr);
        EXPECT_NE(f.a->getJointPosition(0, 1), nullptr);
        EXPECT_EQ(f.a->getJointPosition(1, 1), nullptr) << "an index past the joint count";
        Point4d s(7, 7, 7, 1), e(7, 7, 7, 1);
        EXPECT_TRUE(f.a->getBoneEndPoints(108, &s, &e));
        EXPECT_FLOAT_EQ(s.x, 22.0f);
        EXPECT_FLOAT_EQ(e.x, 10.0f);
        Point4d c;
        EXPECT_TRUE(f.a->getBoneCenter(110, &c));
        EXPECT_FLOAT_EQ(c.x, 14.5f);
        s = Point4d(7, 7, 7, 1);
        EXPECT_FALSE(f.a->getBoneEndPoints(119, &s, &e)) << "no such bone";
        EXPECT_FLOAT_EQ(s.x, 7.0f);
        // The weapon bones run between the held weapon's tagged vertices.
        f.a->currWeapon = kWeaponSword;
        f.skel.tag({{1, Point4d(0, 1, 0, 1)}, {2, Point4d(0, 2, 0, 1)}});
        EXPECT_TRUE(f.a->getBoneEndPoints(116, &s, &e));
        EXPECT_FLOAT_EQ(s.y, 1.0f);
        EXPECT_FLOAT_EQ(e.y, 2.0f);
        Figure<Ambient> animal(kObjAmbient, 1);
        EXPECT_FALSE(animal.a->getBoneEndPoints(108, &s, &e)) << "not a fighting character";
    }), 0);
}

TEST_F(ActorTest, VolumesFollowJointsAndBones) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        f.a->addCollisionVolume(14, kVolumeSphere, 0.2f, 0.0f);
        f.a->addCollisionVolume(113, kVolumeCylinder, 0.2f, 0.0f);
        f.a->addCollisionVolume(200, kVolumeSphere, 0.2f, 0.0f);
        EXPECT_TRUE(f.a->volumes[0]->update());
        EXPECT_FLOAT_EQ(f.a->volumes[0]->p1.x, 14.0f);
        EXPECT_TRUE(f.a->volumes[1]->update());
        EXPECT_FLOAT_EQ(f.a->volumes[1]->p1.x, 19.0f);
        EXPECT_FLOAT_EQ(f.a->volumes[1]->p2.x, 20.0f);
        EXPECT_FALSE(f.a->volumes[2]->update()) << "a bone outside the table is ignored";
    }), 0);
}

// ---- the look controller -------------------------------------------------------------

TEST_F(ActorTest, TheLookJointEasesAnEighthAndTurnsAQuarterAtMost) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        Joint* head = f.h0().GetJoint(23);
        head->SetExtraRotation(0.4f, 0.8f, 0.0f, true);
        f.a->setLookJoint(255);
        f.a->updateLookJoint();
        EXPECT_NEAR(head->extra[0], 0.35f, 1e-6f);
        EXPECT_NEAR(head->extra[1], 0.7f, 1e-6f);
        // A target straight behind: the turn is limited to a quarter.
        head->SetExtraRotation(0.0f, 0.0f, 0.0f, true);
        f.a->setLookJoint(23);
        f.a->setLookJointTargetPos(0.0f, 0.0f, -10.0f);
        for (int i = 0; i < 400; i++) f.a->updateLookJoint();
        EXPECT_NEAR(std::fabs(head->extra[1]), kPi / 2.0f * 0.25f, 1e-3f);
        EXPECT_NEAR(head->extra[0], 0.0f, 1e-4f);
        Figure<Ambient> animal(kObjAmbient, 1);
        Joint* ah = animal.h0().GetJoint(23);
        ah->SetExtraRotation(0.4f, 0.8f, 0.0f, true);
        animal.a->updateLookJoint();
        EXPECT_FLOAT_EQ(ah->extra[0], 0.4f) << "only fighters look";
    }), 0);
}

// ---- posture, keys, flash ------------------------------------------------------------

TEST_F(ActorTest, PostureTwoRefusesACheckedChange) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        EXPECT_TRUE(f.a->setPosture(kPosturePinned, true));
        EXPECT_FALSE(f.a->setPosture(ePosture(3), true));
        EXPECT_EQ(f.a->posture, kPosturePinned);
        EXPECT_TRUE(f.a->setPosture(ePosture(3), false));
        EXPECT_EQ(f.a->posture, 3u);
    }), 0);
}

TEST_F(ActorTest, StealthKeysSkipGapsAndMatchTheNewestRecordToTheLastKey) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        f.a->setStealthAttackKeys(64, 99999, 128, 99999);
        ASSERT_EQ(f.a->keyCount, 2);
        EXPECT_EQ(f.a->stealthKeys[0], 64u);
        EXPECT_EQ(f.a->stealthKeys[1], 128u);
        PadManager& pm = game.padManager;
        pm.resetKeyRecords(0);
        EXPECT_FALSE(f.a->checkStealthAttackKeys()) << "no records";
        struct Case {
            u64 older, newer;
            bool ok;
        } cases[] = {{64, 128, true}, {128, 64, false}, {64, 64, false}};
        for (const Case& c : cases) {
            pm.resetKeyRecords(0);
            pm.getPad(0)->addKeyRecord(c.older, 1);
            pm.getPad(0)->addKeyRecord(c.newer, 1);
            EXPECT_EQ(f.a->checkStealthAttackKeys(), c.ok) << c.older << " " << c.newer;
        }
        f.a->keyCount = 0;
        EXPECT_TRUE(f.a->checkStealthAttackKeys());
    }), 0);
}

TEST_F(ActorTest, EachKeyFlashesForAQuarterSecond) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        f.a->setStealthAttackKeys(64, 128, 99999, 99999);
        f.a->startStealthAttackKeyFlash();
        const float dt = 0.0625f;
        std::vector<int> index;
        std::vector<bool> done;
        for (int i = 0; i < 14; i++) {
            f.a->updateKeyFlash(dt);
            index.push_back(f.a->keyFlashIndex);
            done.push_back(f.a->isStealthAttackKeyFlashDone());
        }
        // Key 0 for 0.25 s (four frames), then key 1, then one past the last;
        // done only in the frame key 1's time runs out.
        const std::vector<int> wantIndex = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
        EXPECT_EQ(index, wantIndex);
        for (int i = 0; i < 14; i++) EXPECT_EQ(done[i], i == 7) << i;
        f.a->endStealthAttackKeyFlash();
        EXPECT_TRUE(f.a->isStealthAttackKeyFlashDone());
    }), 0);
}

// ---- weapons, backpack, inventory ----------------------------------------------------

// Leaving stealth, wall or roof mode: unless he is drawing a weapon (thread
// 61), attacking or grabbing, the state he was in ends and he steps off the
// wall or changes to the normal idle, in a thread of its own; in every case
// the move mode becomes 0 and the game camera following him takes mode 11.
TEST(ActorStealth, EndingStealthRestartsThePlayerUnlessHeAttacksGrabsOrDraws) {
    enum Busy { kFree, kAttacking, kGrabbing, kDrawing };
    struct Case {
        const char* what;
        eMoveMode mode;
        Busy busy;
        void (*next)();  // the thread he is left in; null: the one he was in
    } cases[] = {
        {"stealth", kMoveStealth, kFree, vuduveThread_CombatIdleToNormalIdle},
        {"roof", kMoveRoof, kFree, vuduveThread_CombatIdleToNormalIdle},
        {"wall", kMoveWall, kFree, vuduveThread_OffWall},
        {"attacking", kMoveStealth, kAttacking, nullptr},
        {"grabbing", kMoveWall, kGrabbing, nullptr},
        {"drawing", kMoveWall, kDrawing, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(knockbtest::withFighters([&](knockbtest::World& w) {
                      Player* p = w.p;
                      p->setMoveMode(c.mode);
                      // What he is doing when stealth ends: looking about, or drawing a weapon.
                      void (*doing)() = c.busy == kDrawing ? vuduveThread_PullOutWeapon : vuduveThread_Look;
                      _Thread* was = knockbtest::start(p, doing, kWeaponSword);
                      ASSERT_TRUE(was && was->inUse) << c.what;
                      if (c.busy == kAttacking) {
                          Header* attacks = p->characterData ? p->characterData->getHeader(3) : nullptr;
                          ASSERT_TRUE(attacks);
                          anmcmd_gotoNextHeader(p->handle, attacks->getFirstCase());
                          ASSERT_TRUE(p->isAttacking());
                      }
                      if (c.busy == kGrabbing) p->status |= kStatusGrabbing;
                      p->killComboStage = kKillComboStage0;
                      if (c.busy == kDrawing) p->path.setCurrThread(was);
                      else p->path.setCurrThread(p->path.mainThread);
                      const auto threads = [p] {
                          std::vector<void (*)()> out;
                          for (const _Thread& t : p->path.threads)
                              if (t.inUse && &t != p->path.mainThread) out.push_back(t.function);
                          return out;
                      };
                      const std::vector<void (*)()> before = threads();
                      p->endStealthMode();
                      EXPECT_EQ(p->moveMode, kMoveNormal) << c.what;
                      EXPECT_EQ(p->killComboStage, kKillComboNone) << c.what;
                      EXPECT_EQ(game.cameraManager.getCamera()->mode, 11) << c.what;
                      // A new state runs on its own, not under the one it ended.
                      for (const _Thread& t : p->path.threads)
                          if (t.inUse && &t != p->path.mainThread) {
                              EXPECT_EQ(t.parent, p->path.mainThread) << c.what;
                          }
                      EXPECT_EQ(threads(), c.next ? std::vector<void (*)()>{c.next} : before) << c.what;
                      p->status &= ~kStatusGrabbing;
                      anmcmd_exitHeader();
                      p->path.killAllThreads();
                  }),
                  0)
            << c.what;
    }
}

// The red of each lock icon the effect manager holds for this frame.
std::vector<u8> iconShades(SpriteManager* sm) {
    std::vector<u8> out;
    for (memNode* n = sm->pools[SPR_POOL_TEXNOROT].getFirstUsed(); n; n = n->next)
        out.push_back(reinterpret_cast<Sprite_TexNoRot*>(n)->colour[0].r);
    return out;
}

// A stealth target's icon, over an enemy behind the camera (its marker is
// the arrow at the screen's edge, not drawn here). Outside a kill combo it
// shows in the second half of every eight frames, or of every four while he
// sneaks within striking reach; in a combo always.
TEST(ActorStealth, TheStealthIconBlinksOutsideAKillCombo) {
    struct Case {
        const char* what;
        eStealthLock lock;
        eMoveMode mode;
        eKillComboStage stage;
        std::vector<int> frames;  // of eight, those it shows in
    } cases[] = {
        {"keys, walking", kStealthLock1, kMoveNormal, kKillComboNone, {4, 5, 6, 7}},
        {"keys, sneaking within reach", kStealthLock1, kMoveStealth, kKillComboNone, {2, 3, 6, 7}},
        {"keys, in a combo", kStealthLock1, kMoveStealth, kKillComboStage0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"marked, walking", kStealthLock0, kMoveNormal, kKillComboNone, {4, 5, 6, 7}},
    };
    ASSERT_EQ(sfxtest::withEffects(eLevel(13), [&](SfxManager& sfx) {
                  const u32 savedFrame = game.frameCounter;
                  const float savedReach[2] = {game_tune.getData(183), game_tune.getData(196)};
                  game_tune.setData(183, 100.0f);
                  game_tune.setData(196, 100.0f);
                  Figure<Player> hero(kObjPlayer, 6);
                  Figure<Npc> enemy(kObjNpc, 9);
                  gPlayer1Handle = &hero.handle;
                  enemy.a->setPosition(0.0f, 0.0f, -20.0f);
                  enemy.a->setStealthAttackKeys(64, 99999, 99999, 99999);
                  enemy.a->keyFlashIndex = 0;
                  for (const Case& c : cases) {
                      hero.a->moveMode = c.mode;
                      hero.a->killComboStage = c.stage;
                      enemy.a->setStealthLock(c.lock);
                      std::vector<int> shown;
                      for (int f = 0; f < 8; f++) {
                          sfx.spriteManager->KillAllSprites();
                          game.frameCounter = 16 + f;
                          enemy.a->drawStealthIcon();
                          if (!iconShades(sfx.spriteManager).empty()) shown.push_back(f);
                      }
                      EXPECT_EQ(shown, c.frames) << c.what;
                  }
                  sfx.spriteManager->KillAllSprites();
                  gPlayer1Handle = nullptr;
                  game.frameCounter = savedFrame;
                  game_tune.setData(183, savedReach[0]);
                  game_tune.setData(196, savedReach[1]);
              }),
              0);
}

// The key prompt: none over the target the bow is aimed at; a key is white
// while it flashes, unless a kill combo runs and a key has been pressed.
TEST(ActorStealth, TheKeyPromptSkipsTheAimTargetAndLightsOnlyWhileAllowed) {
    struct Case {
        const char* what;
        bool aimed;
        eKillComboStage stage;
        bool pressed;
        u8 flash;
        std::vector<u8> shades;  // the icons' red: 255 white, 128 grey
    } cases[] = {
        {"flashing", false, kKillComboNone, false, 0, {255}},
        {"not its turn", false, kKillComboNone, false, 1, {128}},
        {"aimed at", true, kKillComboNone, false, 0, {}},
        {"a key pressed outside a combo", false, kKillComboNone, true, 0, {255}},
        {"in a combo", false, kKillComboStage0, false, 0, {255}},
        {"a key pressed in a combo", false, kKillComboStage0, true, 0, {128}},
    };
    ASSERT_EQ(sfxtest::withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Figure<Player> hero(kObjPlayer, 6);
                  Figure<Npc> enemy(kObjNpc, 9);
                  gPlayer1Handle = &hero.handle;
                  enemy.a->setPosition(0.0f, 0.0f, 5.0f);
                  enemy.a->setStealthAttackKeys(64, 99999, 99999, 99999);
                  Point4d at(0.0f, 1.0f, 5.0f, 1.0f);
                  Pad* pad = game.padManager.getPad(0);
                  for (const Case& c : cases) {
                      sfx.spriteManager->KillAllSprites();
                      hero.a->aimTarget = c.aimed ? &enemy.handle : nullptr;
                      hero.a->killComboStage = c.stage;
                      game.padManager.resetKeyRecords(0);
                      if (c.pressed) pad->addKeyRecord(64, 1);
                      enemy.a->keyFlashIndex = c.flash;
                      mscai_actorDrawStealthKeys(enemy.a, true, &at, 0);
                      EXPECT_EQ(iconShades(sfx.spriteManager), c.shades) << c.what;
                  }
                  hero.a->aimTarget = nullptr;
                  game.padManager.resetKeyRecords(0);
                  sfx.spriteManager->KillAllSprites();
                  gPlayer1Handle = nullptr;
              }),
              0);
}

TEST_F(ActorTest, WeaponSwitchesOfAnEnemy) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        f.a->inventory.init(f.a);
        EXPECT_TRUE(f.a->setWeaponType(kWeaponSword, true));
        f.a->addCollisionVolume(116, kVolumeCylinder, 0.2f, 0.0f);
        f.a->addCollisionVolume(114, kVolumeSphere, 0.2f, 0.0f);
        EXPECT_FALSE(f.a->setWeaponType(kWeaponSword, false)) << "the current weapon";
        EXPECT_EQ(f.a->volumeCount, 2u);
        EXPECT_TRUE(f.a->setWeaponType(kWeaponAxe, false));
        EXPECT_EQ(f.a->volumeCount, 0u);
        EXPECT_EQ(f.a->currWeapon, kWeaponAxe);
        EXPECT_EQ(f.a->prevWeapon, kWeaponSword);
        EXPECT_EQ(f.a->getCurrWeaponHier(), &f.skel.hiers[1]);
        Figure<Extras> extra(kObjExtras, 1);
        EXPECT_FALSE(extra.a->setWeaponType(kWeaponAxe, false));
        EXPECT_EQ(extra.a->getCurrWeaponHier(), nullptr);
    }), 0);
}

TEST_F(ActorTest, ThePlayersBackpackShowsTheWeaponsNotInHand) {
    Figure<Player> f(kObjPlayer, 6);
    Player* p = f.a;
    p->inventory.init(p);
    p->bow = nullptr;
    Hier dummy(false);
    for (eWeapon w : {kWeaponSword, kWeaponAxe, kWeaponBow}) p->inventory.setWeaponHier(w, &dummy);
    p->currWeapon = kWeaponAxe;
    p->backpack.Init("models/pack.mod");
    p->backpackLoaded = 1;
    p->backpack.objectMask = 0x1;
    // Stolen: not shown by pulling out, shown by loading.
    p->inventory.setWeaponStatus(kWeaponSword, kWeaponStolen);
    p->inventory.setWeaponStatus(kWeaponBow, kWeaponOnBack);
    p->pullOutWeapon(kWeaponAxe);
    EXPECT_EQ(p->backpack.objectMask, 0x1u | 0x10u);
    p->inventory.setWeaponStatus(kWeaponSword, kWeaponOnBack);
    p->pullOutWeapon(kWeaponAxe);
    EXPECT_EQ(p->backpack.objectMask, 0x1u | 0x2u | 0x10u) << "pack, sword and bow";
}

TEST_F(ActorTest, AKnockedOutSwordFallsFromWhereItHung) {
    Figure<Player> f(kObjPlayer, 6);
    Player* p = f.a;
    p->inventory.init(p);
    p->bow = nullptr;
    Hier& sword = f.skel.hiers[1];
    p->inventory.setWeaponHier(kWeaponSword, &sword);
    p->inventory.setWeaponStatus(kWeaponSword, kWeaponInHand);
    p->currWeapon = kWeaponAxe;  // the weapon change that follows a drop of the current one is not looked at here
    p->backpack.Init("models/pack.mod");
    p->backpackLoaded = 1;
    f.character.matrix.m[3][0] = 2.0f, f.character.matrix.m[3][2] = -5.0f;
    // Its update keeps it 1.1 up at his hand, a little to his side and ahead.
    sword.weaponRootOffset = Vector4d(0.2f, 1.1f, 0.3f, 0.0f);
    ASSERT_TRUE(p->inventory.dropWeapon(kWeaponSword));
    EXPECT_EQ(sword.attached, 0u);
    EXPECT_EQ(sword.positionConstraint, nullptr);
    EXPECT_NEAR(sword.freePosition.x, 2.2f, 1e-6f);
    EXPECT_NEAR(sword.freePosition.y, 1.1f, 1e-6f);
    EXPECT_NEAR(sword.freePosition.z, -4.7f, 1e-6f);
    EXPECT_EQ(sword.freePosition.w, 1.0f);
    // Facing 0, it flies off ahead with a small pop.
    EXPECT_NEAR(sword.freeVelocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(sword.freeVelocity.y, 0.02f, 1e-6f);
    EXPECT_NEAR(sword.freeVelocity.z, 0.1f, 1e-6f);
    EXPECT_EQ(p->inventory.getWeaponStatus(kWeaponSword), kWeaponDropped);
}

TEST_F(ActorTest, ArrowsBloodAndArmour) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        Inventory& inv = f.a->inventory;
        inv.init(f.a);
        inv.setArrowCnt(95);
        EXPECT_EQ(inv.addArrow(10), 6u);
        EXPECT_EQ(inv.getArrowCnt(), 99u);
        inv.setArrowCnt(150);
        EXPECT_EQ(inv.getArrowCnt(), 99u);
        // Blood bits 3 are both recorded, and show stage 0.
        inv.setWeaponHier(kWeaponSword, &f.skel.hiers[1]);
        f.a->currWeapon = kWeaponSword;
        EXPECT_FALSE(inv.setWeaponBloodStage(kWeaponSword, 3));
        EXPECT_TRUE(inv.isWeaponBloodStageOn(kWeaponSword, 1));
        EXPECT_TRUE(inv.isWeaponBloodStageOn(kWeaponSword, 2));
        EXPECT_EQ(f.skel.hiers[1].bloodStage, 0u);
        inv.setWeaponBloodStage(kWeaponSword, 4);
        EXPECT_EQ(f.skel.hiers[1].bloodStage, 3u);
        // A forearm blow falls on the torso piece; without it, on nothing.
        inv.addArmor(kArmorTorsoFront, 10.0f);
        EXPECT_EQ(inv.getArmorHit(14, true), &inv.armor[kArmorTorsoFront]);
        EXPECT_EQ(inv.getArmorHit(14, false), nullptr);
        inv.addArmor(kArmorLeftArm, 5.0f);
        EXPECT_EQ(inv.getArmorHit(14, true), &inv.armor[kArmorLeftArm]);
        // The torso front knocks both pieces off the body. Without the pieces'
        // models on a disc no flying piece is made, and none is reported.
        inv.addArmor(kArmorTorsoBack, 10.0f);
        Vector3d v(0, 0, 0);
        EXPECT_FALSE(inv.knockOffArmor(kArmorTorsoFront, &v));
        EXPECT_EQ(inv.armor[kArmorTorsoFront].stage, Armor::kKnockedOff);
        EXPECT_EQ(inv.armor[kArmorTorsoBack].stage, Armor::kKnockedOff);
        EXPECT_EQ(f.a->cutOffParts & 0x18000u, 0x18000u);
        EXPECT_EQ(f.h0().hiddenParts & 0x18000u, 0x18000u);
        EXPECT_FALSE(inv.knockOffArmor(kArmorTorsoBack, &v)) << "already off";
    }), 0);
}

TEST_F(ActorTest, TheFirstDroppedOrStolenWeaponInSlotOrder) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Figure<Npc> f(kObjNpc, 9);
        Inventory& inv = f.a->inventory;
        inv.init(f.a);
        EXPECT_EQ(inv.getDroppedWeapon(), kWeaponNone);
        inv.setWeaponStatus(kWeaponAxe, kWeaponDropped);
        inv.setWeaponStatus(kWeaponTaiaha, kWeaponStolen);
        EXPECT_EQ(inv.getDroppedWeapon(), kWeaponTaiaha);
        EXPECT_EQ(inv.getWeaponStatus(eWeapon(4)), kWeaponNotOwned);
    }), 0);
}

TEST_F(ActorTest, ADeadEnemysRecordMovesWhereItDiedUnlessItRespawns) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            u32 respawn, deaths;
            bool moves;
        } cases[] = {{0, 0, true}, {2, 1, false}, {2, 2, false}, {1, 3, true}};
        for (const Case& c : cases) {
            Figure<Npc> f(kObjNpc, 9);
            alignas(16) u8 rec[256] = {};
            auto* r = reinterpret_cast<envLevelObjectBase*>(rec);
            r->position[0] = 1.0f;
            *reinterpret_cast<u32*>(rec + 236) = c.respawn;
            *reinterpret_cast<u32*>(rec + 52) = c.deaths;
            f.a->lobBase = r;
            f.a->setPosition(30.0f, 2.0f, 40.0f);
            f.a->life.hitPoints = -12.0f;
            EXPECT_TRUE(f.a->storeFate());
            EXPECT_EQ(rec[44] & 0x2, 0x2) << "the dead mark";
            EXPECT_EQ(rec[54], 0) << "negative hit points are kept as 0";
            EXPECT_EQ(r->position[0], c.moves ? 30.0f : 1.0f) << c.respawn << " " << c.deaths;
            f.a->lobBase = nullptr;
        }
        // A living enemy out of combat leaves its record alone but for its hit
        // points, a byte beside the flag word that the blood stage shares.
        struct Hp {
            float hitPoints;
            u8 stored;
        } hps[] = {{37.9f, 37}, {300.0f, 255}, {0.0f, 0}};
        for (const Hp& h : hps) {
            Figure<Npc> f(kObjNpc, 9);
            alignas(16) u8 rec[256] = {};
            rec[53] = 0x5A;
            rec[55] = 0xFC;
            f.a->lobBase = reinterpret_cast<envLevelObjectBase*>(rec);
            f.a->life.hitPoints = h.hitPoints;
            const bool moved = f.a->storeFate();
            EXPECT_EQ(moved, h.hitPoints <= 0.0f);
            if (h.hitPoints > 0.0f) {
                EXPECT_EQ(rec[44], 0);
            }
            EXPECT_EQ(rec[54], h.stored) << h.hitPoints;
            EXPECT_EQ(rec[53], 0x5A) << "the flag word's high byte is left";
            EXPECT_EQ(rec[55] & 0xFC, 0xFC) << "only the blood-stage bits of the next byte are written";
            f.a->lobBase = nullptr;
        }
    }), 0);
}

TEST_F(ActorTest, AnUnknownTriggerTypeStopsTheGame) {
    Figure<Npc> f(kObjNpc, 9);
    bool after = false;
    systest::TerminalCapture terminal;
    const int rc = systest::runOnConsole([&] {
        f.a->handleTrigger(0, AnimTriggerData{0, 1, 0, 0, 0, 9, 0, {}});
        after = true;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(after);
    EXPECT_NE(terminal.text().find("Unknown anim trigger type!"), std::string::npos) << terminal.text();
    // Types 3 and 4 do nothing.
    EXPECT_TRUE(f.a->handleTrigger(0, AnimTriggerData{0, 1, 0, 0, 0, 3, 0, {}}));
}

TEST_F(ActorTest, AFallOfOverFiftyComesBackToTheLastGroundedPlace) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        struct Case {
            float drop;
            bool back;
        } cases[] = {{49.0f, false}, {51.0f, true}};
        for (const Case& c : cases) {
            Figure<Npc> f(kObjNpc, 9);
            f.a->visSearchId = -1;  // no sight search running, as Npc::init leaves it
            f.a->lastGroundedPos = Point4d(4.0f, 2.0f, -3.0f, 1.0f);
            f.a->setPosition(6.0f, 2.0f - c.drop, -1.0f);
            f.a->velocity = Vector3d(0.5f, -9.0f, 0.0f);
            f.a->update();
            const Point4d* p = f.a->getPosition();
            if (c.back) {
                EXPECT_FLOAT_EQ(p->x, 4.0f);
                EXPECT_FLOAT_EQ(p->y, 2.0f);
                EXPECT_FLOAT_EQ(p->z, -3.0f);
                EXPECT_EQ(f.a->velocity.y, 0.0f);
            } else {
                EXPECT_LT(p->y, 2.0f - 48.0f) << "a drop of " << c.drop << " is left alone";
            }
        }
    }), 0);
}

}  // namespace VORUNDEL_TEST_FILE
