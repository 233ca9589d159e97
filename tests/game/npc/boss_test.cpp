// The two bosses: the weapon-stealing creature's attack clock, choices and
// hits, and the undead-raising boss's stage tables, clock, creation and
// assignments, on bosses the object manager makes on a console.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "collis/msc.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/boss.h"
#include "npc/dorizeza.h"
#include "npc/necro.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace {

struct Arena {
    ObjHandle* player = nullptr;
    Actor* self() { return static_cast<Actor*>(static_cast<Obj3D*>(player->obj)); }
    Boss* make(eObjId kind, const char* name) {
        ObjHandle* h = game.objManager.createObj(kObjBoss, name, nullptr, kind);
        return h ? static_cast<Boss*>(static_cast<Obj3D*>(h->obj)) : nullptr;
    }
    Npc* undead(eObjId kind, const char* name, float x, float z) {
        ObjHandle* h = game.objManager.createObj(kObjNpc, name, nullptr, kind);
        if (!h) return nullptr;
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        n->setPosition(x, 0.0f, z);
        return n;
    }
};

// A player at the origin facing +z, the director as Game::init makes it.
void inArena(const std::function<void(Arena&)>& fn) {
    ASSERT_EQ(objtest::onEnemyDisc(
                  [&] {
                      objtest::freshPools();
                      gObjManager = &game.objManager;
                      gNpcMaster = &game.npcMaster;
                      game.npcMaster.init();
                      game.debug.reset();
                      game.frameTime = 1.0f / 50.0f;
                      Arena a;
                      a.player = game.objManager.createObj(kObjPlayer, "SELF", nullptr, 6);
                      ASSERT_TRUE(a.player);
                      gPlayer1Handle = a.player;
                      a.self()->setPosition(0, 0, 0);
                      a.self()->setFacing(0.0f);
                      a.self()->life.init(100.0f);
                      a.self()->life.setHitPoint(100.0f);
                      fn(a);
                      gPlayer1Handle = nullptr;
                  },
                  {"DORIZEZA", "NECRO", "UNDEADS1", "UNDEADA1", "UNDEADT1"}, fixtures::demoBossWadFiles()),
              0);
}

// A 252-byte enemy placement record for a creature.
struct Record {
    alignas(16) u8 bytes[252] = {};
    envLevelObjectBase* base() { return reinterpret_cast<envLevelObjectBase*>(bytes); }
};

}  // namespace

// ---- the weapon-stealing creature ----------------------------------------------------------------

TEST(BossCreature, WithoutPlacementThreeAttacksFourSixEightTimesThirtyFramesApart) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->collider.wallMargin, 0.2f) << "it slides along walls it comes within 0.2 of";
        EXPECT_EQ(b->numAttacks, 3);
        EXPECT_EQ(b->attackTimer, 4u * 30u);  // the first delay runs from reset
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackTimer, 6u * 30u + 90u);
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackTimer, 8u * 30u + 90u);
        b->attackTimer = 0;
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackCount, 3);
        EXPECT_EQ(b->attackTimer, 0u) << "no clock after the last attack";
    });
}

TEST(BossCreature, DelaysOfThePlacementCountTheLeadingNonZeroOnes) {
    struct Case {
        std::vector<u8> delays;
        u8 attacks;
        u32 firstClock;
    };
    const Case cases[] = {{{1, 2, 3, 4, 5, 6, 7, 8}, 8, 30}, {{2, 5, 0, 7}, 2, 60}, {{0, 9}, 3, 120}};
    inArena([&](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        for (const Case& c : cases) {
            Record r;
            for (size_t i = 0; i < c.delays.size(); i++) r.bytes[220 + i] = c.delays[i];
            r.bytes[216] = 4;  // its undead cue group
            b->lobBase = r.base();
            dorizezaReset(b);
            EXPECT_EQ(b->numAttacks, c.attacks) << int(c.delays[0]);
            EXPECT_EQ(b->attackTimer, c.firstClock) << int(c.delays[0]);
            EXPECT_EQ(b->spawnGroupId, 4);
            EXPECT_EQ(b->groupId, 4u);
            b->lobBase = nullptr;
        }
    });
}

TEST(BossCreature, ACarrierNeverRushesNorLeavesForWantOfAttacks) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->setAlertState(kAlertCombat);
        b->attackTimer = 0;
        b->setPosition(0, 0, 20);  // outside the zone
        game.npcMaster.updateNpcArray();
        NpcMaster& m = game.npcMaster;
        m.fExpertTable.reset();
        EXPECT_TRUE(dorizezaai_evalAttack(b)) << "with attacks left and the clock run out it rushes";
        b->inventory.holding = 1;
        m.fExpertTable.reset();
        EXPECT_FALSE(dorizezaai_evalAttack(b));
        b->attackCount = b->numAttacks;
        m.fExpertTable.reset();
        EXPECT_FALSE(dorizezaai_evalGoHome(b)) << "a carrier does not teleport for want of attacks";
        b->inventory.holding = 0;
        m.fExpertTable.reset();
        EXPECT_TRUE(dorizezaai_evalGoHome(b));
        ASSERT_EQ(m.fExpertTable.count, 1);
        EXPECT_EQ(m.fExpertTable.entries[0].id, kDorizezaTeleport);
    });
}

TEST(BossCreature, ItsClockRunsOnlyWhileThePlayerStandsAndNoneOfTheGroupRushes) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        Boss* other = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b && other);
        b->setAlertState(kAlertCombat);
        game.npcMaster.updateNpcArray();
        const u32 start = b->attackTimer;
        a.self()->posture = kPostureStand;
        dorizezaUpdate(b);
        EXPECT_LT(b->attackTimer, start);
        const u32 standing = b->attackTimer;
        a.self()->posture = kPosturePinned;
        dorizezaUpdate(b);
        EXPECT_EQ(b->attackTimer, standing) << "he is down";
        a.self()->posture = kPostureStand;
        other->flagBits |= kDorizezaRushing;
        dorizezaUpdate(b);
        EXPECT_EQ(b->attackTimer, standing) << "another of the group rushes";
    });
}

TEST(BossCreature, DeadUndeadOfItsCueSendItAwayWithAttacksLeft) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->setAlertState(kAlertCombat);
        b->spawnGroupId = 5;
        Npc* u = a.undead(47, "UNDEADS1", 4, 4);
        ASSERT_TRUE(u);
        u->groupId = 5;
        u->setAlertState(kAlertCombat);
        u->life.setHitPoint(3.0f);
        game.npcMaster.updateNpcArray();
        NpcMaster& m = game.npcMaster;
        m.fExpertTable.reset();
        EXPECT_FALSE(dorizezaai_evalGoHome(b));
        u->life.setHitPoint(0.0f);
        EXPECT_LT(b->attackCount, b->numAttacks);
        EXPECT_TRUE(dorizezaai_evalGoHome(b));
        EXPECT_EQ(m.fExpertTable.entries[0].id, kDorizezaTeleport);
    });
}

TEST(BossCreature, AHitTakesFiveHitPointsAndOneWithoutSenderNone) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->life.init(12.0f);
        b->life.setHitPoint(12.0f);
        b->path.addTrigger(kSignalHit, dorizezaKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        b->path.setSignal(kSignalHit, a.player);
        b->path.execute();
        EXPECT_FLOAT_EQ(b->life.hitPoints, 7.0f);
        b->path.setSignal(kSignalHit, nullptr);
        b->path.execute();
        EXPECT_FLOAT_EQ(b->life.hitPoints, 7.0f);
    });
}

// ---- the undead-raising boss ----------------------------------------------------------------------

TEST(BossNecroTables, StagesHoldTheirWavesAndTheLastUsesTwoAttackersPerDirection) {
    struct Row {
        u32 stage, wave, undeads;
        float pause;
        u32 armoured;  // armoured slots
        u8 subset;
    };
    const Row rows[] = {{0, 0, 12, 4.0f, 2, 1}, {0, 1, 9, 4.0f, 3, 1}, {0, 2, 8, 4.0f, 2, 1}, {1, 0, 9, 3.0f, 3, 1},
                        {1, 1, 12, 3.0f, 3, 1}, {1, 2, 12, 3.0f, 6, 1}, {2, 0, 9, 3.0f, 9, 2}};
    EXPECT_EQ(fNecroAttackData[0].numWaves, 3u);
    EXPECT_EQ(fNecroAttackData[1].numWaves, 3u);
    EXPECT_EQ(fNecroAttackData[2].numWaves, 1u);
    for (const Row& r : rows) {
        const UndeadWave& w = fNecroAttackData[r.stage].waves[r.wave];
        EXPECT_EQ(w.numUndeads, r.undeads) << r.stage << "/" << r.wave;
        EXPECT_EQ(w.formationCase, 2u);
        EXPECT_FLOAT_EQ(w.pauseTime, r.pause);
        u32 armoured = 0, kinds = 0;
        for (u32 i = 0; i < 16; i++) {
            armoured += w.armored[i] != 0;
            kinds += w.undeadKinds[i] != 0;
        }
        EXPECT_EQ(armoured, r.armoured) << r.stage << "/" << r.wave;
        EXPECT_EQ(kinds, r.undeads);
        EXPECT_EQ(w.subsetNums[0], r.subset);
        EXPECT_EQ(w.fightTypes[3], 7u);
    }
    EXPECT_EQ(fNecroAttackData[0].waves[3].numUndeads, 0u) << "waves not listed are all zero";
}

TEST(BossNecro, TheBlockKeyHoldsTheFightTypeClock) {
    inArena([](Arena&) {
        alignas(64) static sysController c;
        c = sysController{};
        Pad& pad = game.padManager.pads[0];
        PadManager* saved = gPadManager;
        gPadManager = &game.padManager;
        pad.controller = &c;
        pad.reset();
        game.padManager.padCount = 1;
        Boss* b = Arena{}.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        b->resetDirAttackDone = 1;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, game.frameTime);
        c.buttons = Game::fPlayer1BlockKey;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, game.frameTime) << "held while he blocks";
        c.buttons = 0;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, 2.0f * game.frameTime);
        pad.controller = nullptr;
        gPadManager = saved;
    });
}

TEST(BossNecro, WavePauseHalvesIntoTheDirectionalAttack) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        b->stage = 1;  // pause 3.0
        necro_setNewWave(b, 0);
        ASSERT_EQ(necro_resetDirAttacks(b), 1);
        NpcMaster& m = game.npcMaster;
        EXPECT_FLOAT_EQ(m.fDirAttackGroup.fInitPauseTime, 1.5f);
        EXPECT_FLOAT_EQ(m.fDirAttackGroup.fNextPauseTime, 1.5f);
        EXPECT_FLOAT_EQ(m.fDirAttackGroup.current()->fPauseTime, 1.5f);
        EXPECT_EQ(m.fDirAttackGroup.current()->fFightType, 7u);
        EXPECT_EQ(m.fDirAttackGroup.current()->fNumAttackers, 1u);
        EXPECT_EQ(m.fGroupStatus, GS_NEW_FIGHT_TYPE);
        EXPECT_EQ(b->resetDirAttackDone, 1u);
        b->stage = 3;
        EXPECT_EQ(necro_getCurrFormationCase(b), 7u) << "no wave";
        EXPECT_FLOAT_EQ(necro_getCurrPauseTime(b), 4.0f);
    });
}

TEST(BossNecro, OnlyKinds47_49_50AreMade) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        for (u32 kind : {9u, 48u, 51u, 52u, 53u, 70u, 0u}) {
            Point4d at(3, 0, 3, 1);
            EXPECT_EQ(necro_createUndead(b, kind, &at, nullptr), nullptr) << kind;
        }
        for (u32 kind : {47u, 49u, 50u}) {
            Point4d at(3, 0, 3, 1);
            xyzAngle angles(0.0f, 1.0f, 0.0f);
            ObjHandle* h = necro_createUndead(b, kind, &at, &angles);
            ASSERT_TRUE(h) << kind;
            EXPECT_EQ(h->obj->objId, kind);
            EXPECT_EQ(h->obj->objClass, kObjNpc);
        }
    });
}

TEST(BossNecro, CreationTriesDirections0_7_1_6_2_5_3_4) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        const u32 order[8] = {0, 7, 1, 6, 2, 5, 3, 4};
        for (u8& z : b->zoneCounts) z = 0;
        for (u32 i = 0; i < 8; i++) {
            EXPECT_EQ(necro_findLeastCrowdedDir(b), order[i]);
            b->zoneCounts[order[i]] = 1;
        }
        EXPECT_EQ(necro_findLeastCrowdedDir(b), 0u) << "all equal again";
        b->zoneCounts[4] = 0;
        EXPECT_EQ(necro_findLeastCrowdedDir(b), 4u) << "the smallest count wins";
        EXPECT_FLOAT_EQ(necro_dirAngle(0), 0.0f);
        EXPECT_FLOAT_EQ(necro_dirAngle(1), 7.0f * 3.14159265f / 4.0f);
        EXPECT_FLOAT_EQ(necro_dirAngle(7), 3.14159265f / 4.0f);
    });
}

TEST(BossNecro, NoGroundAndNoWallPutsTheUndeadAtThePlayer) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        a.self()->setPosition(2.0f, 1.0f, -3.0f);
        Point4d at(10.0f, 1.0f, 10.0f, 1.0f);
        EXPECT_EQ(necro_clipUndeadCreationPos(b, &at), 1);
        EXPECT_FLOAT_EQ(at.x, 2.0f);
        EXPECT_FLOAT_EQ(at.y, 1.0f);
        EXPECT_FLOAT_EQ(at.z, -3.0f);
    });
}

TEST(BossNecro, AnUndeadFillsTheSlotOfItsKindAndArmour) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        b->stage = 0;
        necro_setNewWave(b, 2);  // 47 x 4 then 50 x 4; slots 0 and 4 armoured
        Npc* plain = a.undead(50, "UNDEADT1", 5, 0);
        ASSERT_TRUE(plain);
        EXPECT_EQ(necro_findSlotForUndead(b, plain->handle), 5u);
        EXPECT_EQ(necro_assignUndead(b, 5, plain->handle, true), 1);
        EXPECT_EQ(plain->groupId, 1u);
        EXPECT_EQ(plain->caseFormation, 2u);
        EXPECT_EQ(plain->fightType, 7u);
        EXPECT_EQ(plain->alertState, kAlertCombat);
        EXPECT_EQ(necro_findSlotForUndead(b, plain->handle), 6u) << "slot 5 is taken";
        EXPECT_TRUE(necro_isUndeadAssigned(b, plain->handle));
        // A slot of kind 0 (past the wave's eight) is refused, but a slot within a kind-0 row is written.
        EXPECT_EQ(necro_assignUndead(b, 8, plain->handle, true), 0);
        UndeadWave saved = fNecroAttackData[0].waves[2];
        fNecroAttackData[0].waves[2].undeadKinds[7] = 0;
        EXPECT_EQ(necro_assignUndead(b, 7, plain->handle, true), 0);
        EXPECT_EQ(b->undeads[7], plain->handle) << "the kind-0 slot is written all the same";
        fNecroAttackData[0].waves[2] = saved;
    });
}
