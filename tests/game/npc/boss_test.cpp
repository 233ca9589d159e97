// The two bosses: the weapon-stealing creature's attack clock, choices and
// hits, and the undead-raising boss's stage tables, clock, creation and
// assignments, on bosses the object manager makes on a console.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "collis/attack.h"
#include "collis/colvolume.h"
#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/boss.h"
#include "npc/dorizeza.h"
#include "npc/necro.h"
#include "npc/npc_main.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Gives a test its player and makes bosses and undead through the game's object manager, so that
// they come into being as they would in play. inArena fills in the player and hands the Arena to
// the test body, which sets a few fields, calls the boss functions directly and reads back the
// boss or the director. The objects belong to the manager, not to this struct. The player is null
// until inArena sets it, so self() needs an Arena that came from there, while make() and undead()
// work on any.
struct Arena {
    ObjHandle* player = nullptr;
    Actor* self() { return static_cast<Actor*>(static_cast<Obj3D*>(player->obj)); }
    // Returns null when the manager makes nothing, so tests assert on the result before using it.
    // The casts are unchecked: they hold because the class asked for is kObjBoss.
    Boss* make(eObjId kind, const char* name) {
        ObjHandle* h = game.objManager.createObj(kObjBoss, name, nullptr, kind);
        return h ? static_cast<Boss*>(static_cast<Obj3D*>(h->obj)) : nullptr;
    }
    // Asks for the class kObjNpc, not kObjBoss, and puts the undead on the height y = 0; x and z
    // are the only coordinates a test chooses.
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
    // The body runs inside the lambda, and a failed ASSERT in it returns from the innermost
    // function only. The value compared with 0 is what onEnemyDisc returns.
    ASSERT_EQ(objtest::onEnemyDisc(
                  [&] {
                      // Each call starts from fresh pools and an initialised director, with the
                      // global pointers set before the player is created. A test may therefore
                      // call inArena more than once, as the alarm test does for its two cases.
                      objtest::freshPools();
                      gObjManager = &game.objManager;
                      gNpcMaster = &game.npcMaster;
                      game.npcMaster.init();
                      game.debug.reset();
                      // One frame is 0.02 seconds. The fight type clock is checked in multiples of
                      // this field, so those checks follow it if it changes.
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
                      // The handle is global and would outlive the arena. This line is reached
                      // even when an ASSERT in the test body fails, because that only returns from
                      // fn.
                      gPlayer1Handle = nullptr;
                  },
                  {"DORIZEZA", "NECRO", "UNDEADS1", "UNDEADA1", "UNDEADT1"}, fixtures::demoBossWadFiles()),
              0);
}

// A 252-byte enemy placement record for a creature.
struct Record {
    // The bytes are read through a record pointer, hence the alignment. They start at zero, so a
    // field that a test doesn't write reads as 0.
    alignas(16) u8 bytes[252] = {};
    envLevelObjectBase* base() { return reinterpret_cast<envLevelObjectBase*>(bytes); }
};

}  // namespace

// ---- placed like every enemy ----------------------------------------------------------------------

// An enemy or a boss made from its placement takes the placement's copies
// first and then its data: a static enforcer's raised rates on an undead level
// count, and a boss has its placement's group and its data's hit points.
TEST(BossPlaced, ThePlacementComesBeforeTheData) {
    // What goes into the placement (kind, behaviour, group) and what must come out on the
    // character. hitPoints is compared with both the current and the maximum value.
    struct Case {
        u32 kind;
        u32 behaviour, group;
        float hitPoints;
        u32 attackFreqMulti;
        u16 hitParam;
    } cases[] = {
        {9, 2, 4, 50.0f, 50, 0},    // the demo enemy's 40, raised by 10 as a static enforcer
        {71, 0, 6, 20.0f, 0, 0},    // the creature's own data
        {19, 0, 7, 50.0f, 40, 100},  // the undead boss keeps its resistance
    };
    std::vector<fixtures::WadFile> files = fixtures::demoBossWadFiles();
    // The enemy and the undead boss get the same data bytes. Their differing results, 50 against
    // 40 for the attack rate and 0 against 100 for the resistance, thus can't come from the data.
    const std::vector<u8> enemy = fixtures::chaBytes(fixtures::demoEnemyCha());
    files.push_back({"game\\RUINS1.cha", enemy});
    files.push_back({"game\\NECRO.cha", enemy});
    files.push_back({"game\\DORIZEZA.cha", fixtures::chaBytes(fixtures::demoDorizezaCha())});
    // The level is global and the lambda sets it to 28, so it is kept here and put back after the
    // run for the tests that follow.
    const eLevel savedLevel = game.levelManager.level;
    ASSERT_EQ(objtest::onEnemyDisc(
                  [&] {
                      objtest::freshPools();
                      gObjManager = &game.objManager;
                      gNpcMaster = &game.npcMaster;
                      game.npcMaster.init();
                      game.levelManager.level = eLevel(28);  // an undead level
                      for (const Case& c : cases) {
                          Record r;
                          lob_write<u32>(r.base(), kLobOffKind, c.kind);
                          // The group sits in the low byte and the behaviour in the next one:
                          // group 4 with behaviour 2 gives 4 | 2 << 8 = 0x204.
                          lob_write<u32>(r.base(), kLobOffEnemy0, c.group | c.behaviour << 8);
                          ObjHandle* h = game.objManager.createEnvCharacter(2, r.base());
                          ASSERT_TRUE(h) << c.kind;
                          Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
                          EXPECT_EQ(n->groupId, c.group) << c.kind;
                          EXPECT_EQ(n->behaviorValue, c.behaviour) << c.kind;
                          EXPECT_FLOAT_EQ(n->life.hitPoints, c.hitPoints) << c.kind;
                          EXPECT_FLOAT_EQ(n->life.maxHitPoints, c.hitPoints) << c.kind;
                          EXPECT_EQ(n->attackFreqMulti, c.attackFreqMulti) << c.kind;
                          EXPECT_EQ(n->hitParam, c.hitParam) << c.kind;
                          // Taken away before the next case, so that each character is made
                          // without the previous one present.
                          game.objManager.removeObj(h);
                      }
                  },
                  {}, files),
              0);
    game.levelManager.level = savedLevel;
}

// ---- the weapon-stealing creature ----------------------------------------------------------------

TEST(BossCreature, WithoutPlacementThreeAttacksFourSixEightTimesThirtyFramesApart) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->collider.wallMargin, 0.2f) << "it slides along walls it comes within 0.2 of";
        EXPECT_EQ(b->numAttacks, 3);
        EXPECT_EQ(b->attackTimer, 4u * 30u);  // the first delay runs from reset
        // Each call counts one attack and loads the next delay with 90 frames on top: 6 * 30 + 90
        // = 270, then 8 * 30 + 90 = 330. The first delay, 4 * 30 = 120, carries no such extra.
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackTimer, 6u * 30u + 90u);
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackTimer, 8u * 30u + 90u);
        // Cleared by hand, since 330 is still on the clock. The third call uses up the last
        // attack, and a timer that is still 0 afterwards shows that no further delay was loaded.
        b->attackTimer = 0;
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackCount, 3);
        EXPECT_EQ(b->attackTimer, 0u) << "no clock after the last attack";
    });
}

// The placement holds one byte per delay, in units of 30 frames. Counting stops at the first zero,
// and a list that begins with zero counts as no list at all, so the defaults apply.
TEST(BossCreature, DelaysOfThePlacementCountTheLeadingNonZeroOnes) {
    struct Case {
        std::vector<u8> delays;
        u8 attacks;
        u32 firstClock;
    };
    // In {2, 5, 0, 7} the zero ends the list after two attacks and the 7 is ignored; the first
    // clock is 2 * 30 = 60. {0, 9} falls back to the default three attacks and 4 * 30 = 120.
    const Case cases[] = {{{1, 2, 3, 4, 5, 6, 7, 8}, 8, 30}, {{2, 5, 0, 7}, 2, 60}, {{0, 9}, 3, 120}};
    inArena([&](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        for (const Case& c : cases) {
            Record r;
            // The delays start at byte 220 of the record. A shorter list is ended by the zeros
            // already there; the list of eight fills bytes 220 to 227.
            for (size_t i = 0; i < c.delays.size(); i++) r.bytes[220 + i] = c.delays[i];
            r.bytes[216] = 4;  // its undead cue group
            b->lobBase = r.base();
            // The boss was created without a placement, so the reset has to run again after
            // lobBase is set for the delays and the group to be read.
            dorizezaReset(b);
            EXPECT_EQ(b->numAttacks, c.attacks) << int(c.delays[0]);
            EXPECT_EQ(b->attackTimer, c.firstClock) << int(c.delays[0]);
            // The single byte at 216 ends up in both fields, the cue group and the boss's own
            // group.
            EXPECT_EQ(b->spawnGroupId, 4);
            EXPECT_EQ(b->groupId, 4u);
            // The record lives on the stack of this loop pass, so the boss must not keep a pointer
            // to it.
            b->lobBase = nullptr;
        }
    });
}

// Its strike ("check mineb attk") while it rushes at the player standing 2.0
// ahead: a preference, the distance window (tenths of a metre) and the facing
// window (degrees), both ends in; then it stops looking around.
TEST(BossCreature, ItStrikesOnlyInsideItsCasesWindows) {
    // Builds a command case by hand: the command number in body[0], then up to five 32-bit values
    // from body + 4 on. These are the preference, the least and largest distance, and the least
    // and largest angle.
    const auto aiCase = [](std::vector<u32> data) {
        AiCase c;
        std::memset(&c, 0, sizeof c);
        c.typeBits = kCaseAi;
        c.maxFrame = 255;
        c.body[0] = 6;  // check mineb attk
        for (size_t i = 0; i < data.size() && i < 5; i++) std::memcpy(c.body + 4 + 4 * i, &data[i], 4);
        return c;
    };
    // The player is 2.0 away, which is 20 tenths, and straight ahead, at 0 degrees. A window of 10
    // to 20 therefore holds at its upper end, while 10 to 19 and 21 to 30 both miss. Likewise
    // angles 0 to 30 hold at the lower end and 10 to 30 miss.
    struct Case {
        const char* what;
        std::vector<u32> data;
        u32 flags;
        bool strikes;
    } cases[] = {
        {"inside every window", {5, 10, 20, 0, 30}, kDorizezaRushing, true},
        {"preference 0", {0, 10, 20, 0, 30}, kDorizezaRushing, false},
        {"beyond the largest distance", {5, 10, 19, 0, 30}, kDorizezaRushing, false},
        {"nearer than the least", {5, 21, 30, 0, 30}, kDorizezaRushing, false},
        {"outside the facing window", {5, 10, 20, 10, 30}, kDorizezaRushing, false},
        {"not rushing", {5, 10, 20, 0, 30}, 0, false},
        {"going for a weapon", {5, 10, 20, 0, 30}, kDorizezaRushing | kDorizezaGoingForWeapon, false},
    };
    inArena([&](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->setPosition(0, 0, 2.0f);
        // A half turn from +z makes the boss look back at the player at the origin, so the facing
        // angle is about 0.
        b->setFacing(3.14159265f);
        b->target = a.player;
        for (const Case& c : cases) {
            b->flagBits = c.flags;
            // Looking is started again for each case because a strike clears bit 0x4. Without this
            // the cases after the first, which expect the bit to be still set, would fail.
            b->lookAtObj(a.player, 99999.0f);
            AiCase k = aiCase(c.data);
            EXPECT_EQ(aiCommand_checkDorizezaAttack(b, &k), c.strikes) << c.what;
            EXPECT_EQ((b->status & 0x4) != 0, c.strikes) << c.what << ": it stops looking round as it strikes";
        }
    });
}

// Its strike ("check mineb hit", run every frame of the strike): the first
// run counts the rush and ends it, landed or not, and later runs count
// nothing; its reach of 1.0 counts to his body, which stands at least the
// two radii (0.75 each) off; the count stops at its number of attacks.
TEST(BossCreature, ItsStrikeCountsTheRushOnceEndsItAndReachesHisBody) {
    constexpr u32 kCounted = 0x1000000;  // set as its strike begins
    // The reach of 1.0 is measured to the edge of the player's body, 0.75 from his centre, so the
    // limit lies at 1.75 between centres. At 1.7 the gap is 0.95 and the blow lands; at 1.8 it is
    // 1.05 and misses. 1.5 is as close as the two bodies can stand.
    struct Case {
        float distance;
        bool lands;
    } cases[] = {{1.5f, true}, {1.7f, true}, {1.8f, false}, {3.0f, false}};
    inArena([&](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->target = a.player;
        for (const Case& c : cases) {
            b->setPosition(0, 0, c.distance);
            // The strike changes the count, the rushing flag, the status bit and the player's
            // signals, so each of them is set anew or the previous case would show through.
            b->attackCount = 0;
            b->flagBits = kDorizezaRushing;
            b->status |= kCounted;
            a.self()->path.signals = 0;
            EXPECT_EQ(aiCommand_checkDorizezaHitVuduve(b, nullptr), c.lands) << c.distance;
            EXPECT_EQ((a.self()->path.signals & kSignalHit) != 0, c.lands) << c.distance;
            EXPECT_EQ(b->attackCount, 1) << c.distance;
            EXPECT_EQ(b->flagBits & kDorizezaRushing, 0u) << c.distance << ": the strike ended its rush";
            EXPECT_EQ(b->status & kCounted, 0u);
            // Stands for the strike's next frame. The first call has cleared the status bit, and
            // with it clear the count stays at 1.
            aiCommand_checkDorizezaHitVuduve(b, nullptr);
            EXPECT_EQ(b->attackCount, 1) << c.distance << ": counted again on the strike's next frame";
        }
        a.self()->path.signals = 0;
        // Starts with all attacks already used: one more call must neither raise the count nor
        // load a clock.
        b->attackCount = b->numAttacks;
        b->attackTimer = 0;
        dorizezaUpdateAttackCounter(b);
        EXPECT_EQ(b->attackCount, b->numAttacks) << "counted past its number of attacks";
        EXPECT_EQ(b->attackTimer, 0u);
    });
}

// A non-zero inventory.holding bars both the rush and the teleport that follows when the attacks
// are used up. Each choice is evaluated with and without it while the rest of the setup stays the
// same, so the difference is due to the carried weapon.
TEST(BossCreature, ACarrierNeverRushesNorLeavesForWantOfAttacks) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b);
        b->setAlertState(kAlertCombat);
        b->attackTimer = 0;
        b->setPosition(0, 0, 20);  // outside the zone
        game.npcMaster.updateNpcArray();
        NpcMaster& m = game.npcMaster;
        // The table is emptied before each evaluation, so the count of 1 and the entry checked at
        // the end can only come from the last call.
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

// The clock has to fall on the first update and then stand still for two separate reasons. The
// value after the first update serves as the mark for both.
TEST(BossCreature, ItsClockRunsOnlyWhileThePlayerStandsAndNoneOfTheGroupRushes) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
        // Both creatures are made without a placement and neither group is changed afterwards, so
        // they count as members of one group.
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
        // The player stands again before the other creature starts to rush, so that the rush alone
        // can be what stops the clock.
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
        // The boss finds its undead by matching its spawnGroupId with their groupId, so both are
        // set to 5 here.
        b->spawnGroupId = 5;
        Npc* u = a.undead(47, "UNDEADS1", 4, 4);
        ASSERT_TRUE(u);
        u->groupId = 5;
        u->setAlertState(kAlertCombat);
        u->life.setHitPoint(3.0f);
        game.npcMaster.updateNpcArray();
        NpcMaster& m = game.npcMaster;
        // Emptied once for both evaluations: the first refuses, and the entry found at index 0
        // afterwards is the one the second added.
        m.fExpertTable.reset();
        EXPECT_FALSE(dorizezaai_evalGoHome(b));
        u->life.setHitPoint(0.0f);
        // Rules out the other reason for leaving. With attacks still left, only the death of the
        // undead can explain the teleport.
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
        // The trigger must stay armed because the signal is sent twice. If it were gone after the
        // first, the second check would pass without the function having run.
        b->path.addTrigger(kSignalHit, dorizezaKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        b->path.setSignal(kSignalHit, a.player);
        b->path.execute();
        EXPECT_FLOAT_EQ(b->life.hitPoints, 7.0f);
        // The same signal without a sender: the first took 12 to 7, and this one must leave the 7
        // alone.
        b->path.setSignal(kSignalHit, nullptr);
        b->path.execute();
        EXPECT_FLOAT_EQ(b->life.hitPoints, 7.0f);
    });
}

// The director's alarms pass the creature by: neither its group's alarm
// (an enemy of its group alerted) nor the big horn's puts it on the
// ordinary enemy's alert.
TEST(BossCreature, TheAlarmsOfItsGroupAndOfTheHornPassItBy) {
    struct Case {
        const char* what;
        bool horn;
    } cases[] = {{"its group alerted", false}, {"the big horn", true}};
    for (const Case& c : cases) {
        // Each alarm gets an arena of its own, so an alert raised by one can't affect the other.
        inArena([&](Arena& a) {
            Boss* b = a.make(kObjIdDorizeza, "DORIZEZA");
            ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
            ASSERT_TRUE(b && h);
            Npc* mate = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            for (Actor* x : {static_cast<Actor*>(b), static_cast<Actor*>(mate)}) {
                x->life.init(10.0f);
                x->life.setHitPoint(10.0f);
            }
            // The boss must share the group of the alerted enemy, or being passed by would prove
            // nothing about the group's alarm.
            b->groupId = mate->groupId = 4;
            const eAlertState before = b->alertState;
            game.npcMaster.updateNpcArray();
            if (c.horn)
                game.npcMaster.setGlobalAlarm();
            else
                game.npcMaster.alertTroops(mate);
            EXPECT_EQ(b->alertState, before) << c.what;
            bool agitated = false;
            // An unchanged alert state isn't enough, as the ordinary alert could be running as a
            // thread. Only slots in use are counted.
            for (const _Thread& t : b->path.threads) agitated |= t.inUse && t.function == npcThread_AgitatedAlert;
            EXPECT_FALSE(agitated) << c.what;
            if (c.horn) {
                // Shows that the horn's alarm was really raised; otherwise the boss's calm would
                // mean nothing.
                EXPECT_EQ(game.npcMaster.fGlobalAlarm, 1u);
            }
        });
    }
}

// ---- the undead-raising boss ----------------------------------------------------------------------

TEST(BossNecroTables, StagesHoldTheirWavesAndTheLastUsesTwoAttackersPerDirection) {
    // One expected wave. armoured is a number of slots, not a position, and subset is the first of
    // the wave's attacker numbers, which becomes 2 in the last stage.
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
        // All 16 slots are scanned, and the number with a kind must equal numUndeads. A wave that
        // claims 9 undead but lists 8 kinds would fail here. In the last stage all 9 are armoured.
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

TEST(BossNecro, BlowsDoNotCountOnItAsTheyDoOnTheCreature) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        Boss* c = a.make(kObjIdDorizeza, "DORIZEZA");
        ASSERT_TRUE(b && c);
        EXPECT_EQ(b->hitParam, 100) << "its hit resistance outlasts its data's armour byte";
        const float hp = b->life.hitPoints;
        ObjCollision rec{};
        EXPECT_FALSE(collider_checkAttackBoneCollisionDamage(a.player, b->handle, 116, &rec));
        EXPECT_FLOAT_EQ(b->life.hitPoints, hp);
        // The same attacker, number and record as for the undead boss. That this call succeeds
        // shows that the refusal above lies with the target and not with the blow.
        EXPECT_TRUE(collider_checkAttackBoneCollisionDamage(a.player, c->handle, 116, &rec));
    });
}

TEST(BossNecro, TheBlockKeyHoldsTheFightTypeClock) {
    inArena([](Arena&) {
        // The pad keeps a pointer to this controller, so it is static and outlasts the lambda.
        // Being static it also keeps its old state, which is why it is assigned afresh below.
        alignas(64) static sysController c;
        c = sysController{};
        Pad& pad = game.padManager.pads[0];
        PadManager* saved = gPadManager;
        gPadManager = &game.padManager;
        pad.controller = &c;
        pad.reset();
        game.padManager.padCount = 1;
        // The player isn't needed here, and make() doesn't use it, so an empty Arena will do.
        Boss* b = Arena{}.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        // Set directly to the value that necro_resetDirAttacks leaves behind, without starting a
        // wave.
        b->resetDirAttackDone = 1;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, game.frameTime);
        // Three updates give 0.02, 0.02 and 0.04: the frame with the block key down adds nothing,
        // and the clock goes on from where it stood instead of starting over.
        c.buttons = Game::fPlayer1BlockKey;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, game.frameTime) << "held while he blocks";
        c.buttons = 0;
        necroUpdate(b);
        EXPECT_FLOAT_EQ(b->fightTypeTime, 2.0f * game.frameTime);
        pad.controller = nullptr;
        // The global manager is put back and the pad lets go of the controller, so later tests
        // don't read this one's input.
        gPadManager = saved;
    });
}

TEST(BossNecro, WavePauseHalvesIntoTheDirectionalAttack) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        b->stage = 1;  // pause 3.0
        // The wave comes first, because the directional attack takes its pause, fight type and
        // number of attackers from it. The pause of 3.0 becomes 1.5 in all three places.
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
        // The stage table is filled for stages 0 to 2. For stage 3 the getters answer with fixed
        // values, formation 7 and the full pause of 4.0, in place of a wave's.
        b->stage = 3;
        EXPECT_EQ(necro_getCurrFormationCase(b), 7u) << "no wave";
        EXPECT_FLOAT_EQ(necro_getCurrPauseTime(b), 4.0f);
    });
}

TEST(BossNecro, OnlyKinds47_49_50AreMade) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        // The refused kinds include close neighbours such as 48 and 51, so a plain range check
        // from 47 to 50 would not pass.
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

// Each pass raises the direction just found to 1, which leaves the next one in the order as the
// first with the smallest count. The order only settles ties: direction 4 comes last in it, yet
// wins below with 0 against 1.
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
        // These angles fit (8 - n) * pi / 4, a full turn being 0: direction 1 gives 7 * pi / 4 and
        // direction 7 gives pi / 4. The two lie one step to either side of direction 0, which is
        // why they follow it in the order.
        EXPECT_FLOAT_EQ(necro_dirAngle(1), 7.0f * 3.14159265f / 4.0f);
        EXPECT_FLOAT_EQ(necro_dirAngle(7), 3.14159265f / 4.0f);
    });
}

TEST(BossNecro, NoGroundAndNoWallPutsTheUndeadAtThePlayer) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        // The player stands away from the origin, so a position that was merely zeroed can't pass
        // for his. The call still returns 1, and writes its result into the point it was given.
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
        // Slots 0 to 3 are of another kind and slot 4 wants armour, so an unarmoured undead of
        // kind 50 gets slot 5. Once that is taken the search moves on to 6.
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
        // The wave table is global and writable. The wave is copied before its slot 7 is changed
        // and put back below, so that other tests see the real table.
        UndeadWave saved = fNecroAttackData[0].waves[2];
        fNecroAttackData[0].waves[2].undeadKinds[7] = 0;
        // A return of 0 doesn't mean that nothing changed: the handle is in the slot afterwards.
        EXPECT_EQ(necro_assignUndead(b, 7, plain->handle, true), 0);
        EXPECT_EQ(b->undeads[7], plain->handle) << "the kind-0 slot is written all the same";
        fNecroAttackData[0].waves[2] = saved;
    });
}

TEST(BossNecro, EveryUndeadWithoutASlotSinksFallenOnesToo) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        b->stage = 0;
        necro_setNewWave(b, 2);
        Npc* kept = a.undead(50, "UNDEADT1", 5, 0);
        Npc* standing = a.undead(49, "UNDEADA1", -5, 0);
        Npc* fallen = a.undead(47, "UNDEADS1", 0, 5);
        ASSERT_TRUE(kept && standing && fallen);
        // Only this one gets a slot. The other two differ in posture and hit points, which must
        // make no difference to their removal.
        ASSERT_EQ(necro_assignUndead(b, 5, kept->handle, true), 1);
        fallen->life.setHitPoint(0.0f);
        fallen->posture = ePosture(2);  // lying dead
        necro_removeAllLeftOverUndeads(b);
        EXPECT_EQ(npc_getActionNumber(standing->handle), 52u) << "a standing one without a slot sinks";
        EXPECT_EQ(npc_getActionNumber(fallen->handle), 52u) << "so does a fallen one";
        EXPECT_NE(npc_getActionNumber(kept->handle), 52u) << "the one in a slot stays";
    });
}

TEST(BossNecro, ItsLaughAndTurnTakeNoArguments) {
    inArena([](Arena& a) {
        Boss* b = a.make(kObjIdNecro, "NECRO");
        ASSERT_TRUE(b);
        for (s32 id : {0, 1}) {
            // The slot the action takes held a thread with arguments before.
            path_pushCurrent();
            b->path.setCurrThread(nullptr);
            _Thread* before = b->path.spawnThread(necroThread_Turn, 7, 8, 9);
            path_popCurrent();
            ASSERT_TRUE(before);
            // Ending the thread frees its slot with 7, 8 and 9 still in it. An action that left
            // its arguments unset would then show these old values in the check below.
            before->terminate();
            Expert e;
            e.id = id;
            e.weight = 100;
            path_pushCurrent();
            b->path.setCurrThread(nullptr);
            EXPECT_EQ(necroai_executeExpert(b->handle, &e), 1) << id;
            path_popCurrent();
            _Thread* t = nullptr;
            // The earlier thread has ended, so the one in use besides the main thread is the one
            // the action started.
            for (_Thread& s : b->path.threads)
                if (s.inUse && &s != b->path.mainThread) t = &s;
            ASSERT_TRUE(t) << id;
            EXPECT_EQ(t->function, id == 0 ? necroThread_Laugh : necroThread_Turn) << id;
            for (u32 p : t->params) EXPECT_EQ(p, u32{kThreadArgNone}) << id;
            // Ended so that the next pass doesn't mistake the laugh for the turn.
            t->terminate();
        }
    });
}

}  // namespace VORUNDEL_TEST_FILE
