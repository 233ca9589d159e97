// The group director, the enemies' action choice and their main thread, on
// enemies the object manager makes on a console with the first ruins enemy's
// disc.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/npc/director_field_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/ladder.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npcai.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using npctest::Field;
using npctest::onField;

// Carries the action number into stepAroundThread, which is spawned with no argument of its own.
// It is shared by the whole file, so a test has to set it before it spawns the thread.
u32 stepped = 0;
void stepAroundThread() {
    // With no current thread the call does nothing. The cast keeps 16 bits, which is enough for
    // the numbers 31 to 34 that the ray test hands over.
    if (g_curr_thread) g_curr_thread->threadId = static_cast<u16>(stepped);
}

}  // namespace

// The one enemy is taken out of the count in two ways, by death and by leaving combat. A single
// update must then drop the fight from attacking to idle and put its time back to 0.
TEST(NpcDirector, StatusGoesToIdleAtOnceWhenNoneIsAvailable) {
    onField({{0, 3}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        game.frameCounter = 1;
        m.update();
        EXPECT_EQ(m.fGroupStatus, GS_NEW_FIGHT_TYPE);
        EXPECT_EQ(m.fNumAvail, 1u);
        m.fStatusTime = 5.0f;
        struct Case {
            const char* what;
            std::function<void(Npc*)> make;
        } cases[] = {
            {"dead", [](Npc* n) { n->life.setHitPoint(0.0f); }},
            {"disengaged", [](Npc* n) { n->combatState &= ~kNpcCombatInCombat; }},
        };
        for (const Case& c : cases) {
            m.setGroupStatus(GS_ATTACKING, true);
            // The time is made non-zero after the status is set, so the 0 expected below has to
            // come from the update itself.
            m.fStatusTime = 5.0f;
            // The rows share one enemy. Its hit points and combat bits are kept here and put back
            // after the checks, or the second row would start with an enemy that is already dead.
            const float hp = f.foe(0)->life.hitPoints;
            const u32 cs = f.foe(0)->combatState;
            c.make(f.foe(0));
            m.update();
            EXPECT_EQ(m.fGroupStatus, GS_IDLE) << c.what;
            EXPECT_EQ(m.fStatusTime, 0.0f) << c.what;
            f.foe(0)->life.setHitPoint(hp);
            f.foe(0)->combatState = cs;
        }
    });
}

// A lone member of the player's lock group 0 becomes the main attacker whatever its distance.
// Formation cases 0 and 2 name no secondary attacker beside it, case 3 does.
TEST(NpcDirector, LockGroupZeroGivesTheMainAttacker) {
    onField({{0, 3}, {0, 4}, {0, 5}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        struct Case {
            s32 formation;
            bool secondary;
        } cases[] = {{0, false}, {2, false}, {3, true}};
        for (const Case& c : cases) {
            // Both places are emptied for each row, so an attacker left from the row before cannot
            // pass for a new choice.
            m.fMainEnemy = m.fSecondaryEnemy = nullptr;
            m.fFormationCase = c.formation;
            PlayerLock& g = f.self()->locks[0];
            // The locked enemy stands at 5, the farthest of the three, so a choice by distance
            // would have named another one.
            g.members[0] = f.foes[2];
            g.count = 1;
            EXPECT_TRUE(m.assignMainEnemies());
            EXPECT_EQ(m.fMainEnemy, f.foes[2]) << c.formation;
            EXPECT_EQ(m.fSecondaryEnemy != nullptr, c.secondary) << c.formation;
            g.count = 0;
        }
        // No new choice while a dead attacker's hold time runs.
        m.fMainEnemy = m.fSecondaryEnemy = nullptr;
        // The hold time blocks the choice even though three living enemies stand ready.
        m.fMainEnemyHoldTime = 2.0f;
        EXPECT_FALSE(m.assignMainEnemies());
        EXPECT_EQ(m.fMainEnemy, nullptr);
        // With frames of 1.5 s the 2.0 s hold falls to 0.5 in the first update and runs out in the
        // second. The choice comes before the countdown within an update, so the second still
        // names nobody and the third does.
        game.frameTime = 1.5f;
        m.update();  // 0.5 s left
        m.update();  // runs out at the end of this frame
        EXPECT_EQ(m.fMainEnemy, nullptr);
        m.update();
        EXPECT_NE(m.fMainEnemy, nullptr);
    });
}

// The main attacker stands at 4. On frame 30 a rival at 2 replaces it, on frame 31 the same rival
// does not. On frame 60 a rival at exactly 4 is refused, and on frame 90 one at 3.999 is near
// enough.
TEST(NpcDirector, AttackersAreChosenAgainOnThirtiethFramesStrictlyNearer) {
    struct Case {
        u32 frame;
        float otherZ;
        bool changes;
    } cases[] = {{30, 2.0f, true}, {31, 2.0f, false}, {60, 4.0f, false}, {90, 3.999f, true}};
    for (const Case& c : cases) {
        onField({{0, 4}, {0, c.otherZ}}, [&](Field& f) {
            NpcMaster& m = game.npcMaster;
            // The director's pointer and the enemy's own mark record the same fact, so both are
            // set up before the change is tried.
            m.fMainEnemy = f.foes[0];
            f.foe(0)->makeMainEnemy();
            game.frameCounter = c.frame;
            EXPECT_EQ(m.updateAttackers(), c.changes) << c.frame;
            EXPECT_EQ(m.fMainEnemy, c.changes ? f.foes[1] : f.foes[0]) << c.frame;
            // A replaced attacker must lose its mark as well, or two enemies would hold themselves
            // to be the main one.
            EXPECT_EQ(f.foe(0)->mainEnemy, c.changes ? 0u : 1u);
        });
    }
}

// Between the enemy's least and greatest distance, both ends included, its own distance is the
// answer. Outside them it is the least distance on either side: with 2 and 3, standing at 1 gives
// 2, and standing at 5 gives 2 as well, not 3.
TEST(NpcDirector, ZoneDistancesAndTheOutsideTest) {
    onField({{0, 2.5f}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        Npc* n = f.foe(0);
        n->minDist = 2.0f;
        n->maxDist = 3.0f;
        struct Case {
            float z, want;
        } cases[] = {{2.5f, 2.5f}, {1.0f, 2.0f}, {3.0f, 3.0f}, {5.0f, 2.0f}};
        for (const Case& c : cases) {
            n->setPosition(0, 0, c.z);
            EXPECT_FLOAT_EQ(m.getAttackZoneDistance(n), c.want) << c.z;
        }
        const float r = n->getCurrRadius();
        // The test measures to the enemy's edge, so its radius is added to the place. Here the
        // edge is at 2.3, just past the 2.2 that is taken for 12. The last check moves it to 2.1,
        // just within.
        n->setPosition(0, 0, 2.2f + r + 0.1f);
        EXPECT_TRUE(m.outsideOfZone(n, 12.0f));  // 12 is outside 2.2 to 11: 2.2 is taken
        // 11 is still an allowed distance and is used as given, so an edge at 2.3 lies well
        // inside.
        EXPECT_FALSE(m.outsideOfZone(n, 11.0f));
        n->setPosition(0, 0, 2.2f + r - 0.1f);
        EXPECT_FALSE(m.outsideOfZone(n, 12.0f));
    });
}

// The gong struck by an arrow from his bow calls the director, which sends
// the enemies within hearing its signal.
TEST(NpcDirector, TheGongIsHeardWithinItsHeightWindow) {
    // Each of the four enemies stands for one outcome: the first hears the gong, the second is too
    // high, the third lacks bit 0x800, and the fourth has bit 0x100 and gets the repeat signal
    // instead.
    onField({{0, 3}, {0, 4}, {0, 5}, {0, 6}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        levobjtest::ArrowModels models;
        ObjHandle* gh = game.objManager.createObj(kObjMscobj, "GONG", gongThread_Main, kMscobjIdGong, "models\\arrownpc.mod");
        ASSERT_TRUE(gh);
        Mscobj* gong = static_cast<Mscobj*>(gh->obj);
        gong->setPosition(8, 0, 4);
        gong->path.execute();  // its trigger armed
        // The old value of this setting is kept so that it can be put back at the end, because the
        // settings are shared with other tests.
        const float damage = game_tune.getData(135);
        game_tune.setData(135, 30.0f);  // the bow's arrow damage
        game_tune.setData(231, 40.0f);
        game_tune.setData(232, 10.0f);
        game_tune.setData(233, 10.0f);
        // Read back from the setting so that the enemy's height follows it: 10 + 1 = 11 puts the
        // second enemy one unit over the limit.
        const float below = game_tune.getData(233);
        for (size_t i = 0; i < 4; i++) {
            // All four start out answering gongs, unaware and without signals, so any signal found
            // later was sent by this stroke. The exceptions are made after this loop, which would
            // otherwise undo them.
            f.foe(i)->flagBits |= 0x800;
            f.foe(i)->setAlertState(kAlertNone);
            f.foe(i)->path.signals = 0;
        }
        f.foe(1)->setPosition(0, below + 1.0f, 4);  // above the window: passed over
        f.foe(3)->combatState |= 0x100;             // still answering the last gong
        f.foe(2)->flagBits &= ~0x800u;              // does not answer gongs
        // The director's array is renewed once the enemies have their final places and flags.
        m.updateNpcArray();
        // The arrow goes through nocking, release and launch in the order the bow uses, so that it
        // reaches the gong as a real shot and not as a bare object.
        ASSERT_NE(vuduve_nockArrow(f.self()), nullptr);
        Obj3D* arrow = vuduve_releaseArrow(f.self());
        ASSERT_NE(arrow, nullptr);
        vuduve_afterLaunch(f.self(), arrow);
        arrow->path.execute();  // its flight begun
        // Put at the gong's own x and z, a little below its origin, so that the contact is found
        // at once and no flight has to be played out.
        arrow->setPosition(8, -0.1f, 4);
        // The collisions come before the gong's thread, which acts on the contact they find. In
        // the other order the gong would run with nothing to answer.
        game.objManager.updateObjCollisions();
        gong->path.execute();
        ASSERT_EQ(gong->data[0], 1.0f) << "the arrow strikes the gong";
        EXPECT_EQ(f.foe(0)->path.signals, u32(kSignalHeardGong));
        EXPECT_EQ(f.foe(1)->path.signals, 0u);
        EXPECT_EQ(f.foe(2)->path.signals, 0u);
        // An enemy still busy with the last gong is not passed over: it gets a signal of its own
        // that tells the two strokes apart.
        EXPECT_EQ(f.foe(3)->path.signals, u32(kSignalHeardGongAgain));
        // The hearer also receives the place of the sound: the gong's z is 4.
        EXPECT_FLOAT_EQ(f.foe(0)->gongPos.z, 4.0f);
        game_tune.setData(135, damage);
    });
}

// Whether a step counts as going round depends on the side looked at. Action 33 does not impede in
// front or on the left but does on the right, and 32 is free on the right yet impedes in front.
// The rows with 999 spawn no thread, so a plain standing enemy impedes.
TEST(NpcDirector, TheImpedingRayIgnoresEnemiesSteppingRound) {
    struct Case {
        eDir dir;
        u32 action;
        bool impedes;
    } cases[] = {
        {kDirFront, 31, false}, {kDirFront, 33, false}, {kDirFront, 32, true},  {kDirFront, 999, true},
        {kDirRight, 32, false}, {kDirRight, 33, true},  {kDirLeft, 33, false},  {kDirLeft, 34, true},
    };
    for (const Case& c : cases) {
        onField({{0, 0}, {0, 0}}, [&](Field& f) {
            Npc* n = f.foe(0);
            // Facing 0 looks along +z, so ahead is a greater z and the right-hand side is negative
            // x. For the right the other enemy therefore stands at (-1.5, 0, 10).
            n->setPosition(0, 0, 10);
            n->setFacing(0.0f);
            // The other stands 1.5 ahead, to the right or to the left of it.
            const float dx = c.dir == kDirRight ? -1.5f : c.dir == kDirLeft ? 1.5f : 0.0f;
            const float dz = c.dir == kDirFront ? 1.5f : 0.0f;
            f.foe(1)->setPosition(dx, 0, 10 + dz);
            if (c.action != 999) {
                // Set before the spawn, because the thread reads it when it runs.
                stepped = c.action;
                f.foe(1)->path.spawnThread(stepAroundThread);
            }
            // Both enemies were created at the origin, so the array is renewed after they have
            // been moved.
            game.npcMaster.updateNpcArray();
            EXPECT_EQ(game.npcMaster.npcImpeding(n, c.dir), c.impedes) << c.dir << "/" << c.action;
        });
    }
}

TEST(NpcDirector, StealListAndTheNextPause) {
    NpcMaster m;
    // A reset leaves the status time and the initial-pause wait as it finds them, as the second
    // half shows, so a director made here is given known values first.
    m.fFightTypeStopTime = 0.0f;
    m.fWaitInitPause = 0;
    m.fStatusTime = 0.0f;
    m.reset();
    struct Case {
        eWeapon w;
        bool taken;
    } cases[] = {{kWeaponBow, true},  {eWeapon(4), false}, {kWeaponNone, false}, {kWeaponBow, false},
                 {kWeaponSword, true}, {kWeaponAxe, true},  {kWeaponTaiaha, true}, {kWeaponSword, false}};
    // The rows fill one list, so their order matters: a weapon is taken the first time and refused
    // when it comes again. Weapon 4 and no weapon are refused outright, which leaves four of the
    // eight.
    for (const Case& c : cases) EXPECT_EQ(m.addStealWeapon(c.w), c.taken) << c.w;
    EXPECT_EQ(m.fNumStealWeapons, 4);
    EXPECT_TRUE(m.stealListContains(kWeaponBow));
    // A reset keeps the time of the fight and the initial-pause wait.
    m.fStatusTime = 7.0f;
    // Both kept values are non-zero before the second reset, so a reset that cleared them would
    // show.
    m.fWaitInitPause = 1;
    m.reset();
    EXPECT_EQ(m.fStatusTime, 7.0f);
    EXPECT_EQ(m.fWaitInitPause, 1u);
    EXPECT_EQ(m.fSubGroup, 4u);
    EXPECT_EQ(m.fNumStealWeapons, 0);
}


TEST(NpcDirector, StatusSevenAndNoCurrentAttack) {
    onField({{0, 3}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        // The status steps below need an available enemy: with none, an update sends the group to
        // idle, as the first test shows.
        ASSERT_EQ(m.fNumAvail, 1u);
        game.frameCounter = 1;
        // Status 7 goes back to 1 at once when the next attack has no fight type.
        m.setGroupStatus(GS_NEXT_PAUSE, true);
        EXPECT_EQ(m.fPrevGroupStatus, GS_ATTACKING);
        m.updateStatus();
        EXPECT_EQ(m.fGroupStatus, GS_NEW_FIGHT_TYPE);
        EXPECT_TRUE(m.isFightTypeDone());
        // Without a current attack no attacks are asked for (an enemy that made
        // none has made them all) and status 5 has no pause.
        EXPECT_EQ(m.fCurrDirAttack, nullptr);
        Npc* n = f.foe(0);
        n->dirAttackCount = 0;
        EXPECT_TRUE(m.didDirAttacks(n));
        m.setGroupStatus(GS_ATTACK_PAUSE, true);
        m.updateStatus();
        EXPECT_EQ(m.fGroupStatus, GS_ATTACKING);
    });
}

// A group holds at most four attacks and walks through them in a ring.
TEST(NpcDirector, DirectionalAttackLists) {
    DirectionalAttackGroup g;
    g.init();
    DirectionalAttack a;
    a.set(eFightType(3), 4.0f, 2, 1);
    // The pause is given in half-seconds, so 4 becomes 2.0 seconds.
    EXPECT_FLOAT_EQ(a.fPauseTime, 2.0f);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(g.addAttack(&a));
    EXPECT_FALSE(g.addAttack(&a));
    // Starting the group afresh empties it. Without this the full list would refuse the next two
    // attacks.
    g.init();
    g.addAttack(&a);
    g.addAttack(&a);
    // The index starts at 0 and each call moves it one on, back to 0 after the last: with two
    // attacks it reads 1, 0, 1.
    const u32 order[] = {1, 0, 1};
    for (u32 want : order) {
        g.gotoNextDirAttack();
        EXPECT_EQ(g.fCurrAttack, want);
    }
}

// ---- the action choice ----

TEST(NpcActionChoice, TheBonusByLevel) {
    // The slot is the setting that holds a level's value when the function is asked with true;
    // with false it is the one five further on. Level 13 thus reads 250 or 255. Levels with no
    // slot get no bonus.
    struct Case {
        int level;
        int slot;  // -1: none
    } cases[] = {{0, 250}, {13, 250}, {33, 250}, {16, 251}, {34, 251}, {20, 252}, {35, 252}, {22, 253},
                 {36, 253}, {26, 254}, {37, 254}, {1, -1},   {12, -1},  {19, -1},  {29, -1},  {31, -1}};
    // Over 100 is capped, below 0 gives nothing, a fraction is dropped.
    const float values[10] = {150.0f, -5.0f, 7.9f, 20.0f, 300.0f, 5.0f, 0.0f, 10.0f, 100.0f, -1.0f};
    // Fills settings 250 to 259: the first five serve the calls with true, the last five those
    // with false.
    for (int i = 0; i < 10; i++) game_tune.setData(static_cast<unsigned>(250 + i), values[i]);
    // The comma sets the level before the call within the same argument. Here 150 is capped to
    // 100.
    EXPECT_EQ((game.levelManager.level = eLevel(13), npcai_getCounterThrowDefendFreqIncrease(true)), 100u);
    EXPECT_EQ((game.levelManager.level = eLevel(16), npcai_getCounterThrowDefendFreqIncrease(true)), 0u);
    EXPECT_EQ((game.levelManager.level = eLevel(20), npcai_getCounterThrowDefendFreqIncrease(true)), 7u);
    // The low byte is taken before the cap: 300 - 256 = 44. Capping first would give 100.
    EXPECT_EQ((game.levelManager.level = eLevel(26), npcai_getCounterThrowDefendFreqIncrease(true)), 44u);  // 300: low byte
    for (const Case& c : cases) {
        game.levelManager.level = eLevel(c.level);
        for (bool counter : {true, false}) {
            u32 want = 0;
            if (c.slot >= 0) {
                const float v = game_tune.getData(static_cast<unsigned>(c.slot + (counter ? 0 : 5)));
                // The sign is tested before the cast because turning a negative float into an
                // unsigned number is undefined in C++.
                want = v > 0.0f ? (static_cast<u32>(v) & 0xFF) : 0;
                if (want > 100) want = 100;
            }
            EXPECT_EQ(npcai_getCounterThrowDefendFreqIncrease(counter), want) << c.level << counter;
            EXPECT_LE(npcai_getCounterThrowDefendFreqIncrease(counter), 100u);
        }
    }
}

// Two switches must both be on before an enemy chooses an action: the debug one and the director's
// own. With either off, the pending attack case stays where it is.
TEST(NpcActionChoice, RunAiIsGated) {
    onField({{0, 3}}, [](Field& f) {
        Npc* n = f.foe(0);
        // An empty case is enough, since the test looks at whether the pointer to it is still
        // there.
        HeaderCase offered{};
        struct Case {
            const char* what;
            s32 aiOn;
            u32 enabled;
            bool chooses;
        } cases[] = {{"on", 1, 1, true}, {"ai off", 0, 1, false}, {"director holds", 1, 0, false}};
        for (const Case& c : cases) {
            game.debug.aiOn = c.aiOn;
            game.npcMaster.fAiEnabled = c.enabled;
            // Animation, posture and pending case are set again in each row, because the row that
            // chooses has used up the case.
            n->anim = 1;
            n->posture = kPostureStand;
            n->pendingAttackCase = &offered;
            npc_runAi(n->handle);
            // A choice always takes the pending attack case.
            EXPECT_EQ(n->pendingAttackCase == nullptr, c.chooses) << c.what;
        }
        // Both switches live in the global game object, so they are left on after the row that
        // turned one off.
        game.debug.aiOn = 1;
        game.npcMaster.fAiEnabled = 1;
    });
}

TEST(NpcActionChoice, ANonAttackerNeverOffersTheRunInAttack) {
    onField({{0, 3}, {0, 2}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        HeaderCase offered{};
        Npc* n = f.foe(0);
        // The other enemy is the main attacker, so this one must refuse even with an attack case
        // waiting.
        m.fMainEnemy = f.foes[1];
        n->pendingAttackCase = &offered;
        EXPECT_FALSE(npcai_evalAttack(n->handle));
        m.fMainEnemy = f.foes[0];
        // The fight is 10 s old against a delay of 1 s, so the delay cannot be what decides. The
        // one change that matters is who the main attacker is.
        m.fStatusTime = 10.0f;
        n->attackDelay = 1.0f;
        EXPECT_TRUE(npcai_evalAttack(n->handle));
        // The attack just offered is cleared out of the table, or the choice below could return it
        // in place of a turn.
        m.fExpertTable.reset();
        // A non-attacker facing away still turns toward its target position.
        m.fMainEnemy = f.foes[1];
        // From (0, 0, 3) facing +z, the target at the origin lies 180 degrees behind, far over the
        // threshold.
        n->setFacing(0.0f);
        n->targetPos = Point4d(0, 0, 0, 1);
        n->flagBits |= kNpcFlagWallMet;  // no run: the 45-degree threshold
        EXPECT_TRUE(npcai_evalCombatTurn(n->handle));
        Expert* e = m.fExpertTable.choose();
        ASSERT_TRUE(e);
        // At 180 degrees left and right are equally long, so either turn is right.
        EXPECT_TRUE(e->id == kExpertTurnLeft || e->id == kExpertTurnRight);
    });
}

namespace {

// A header chain built in memory: `cases` linked in order, the last one
// closing the chain.
void link(std::vector<CaseNode>& cases) {
    // The links point into the vector's own elements, so the list must be complete before this
    // call and must not grow or be copied afterwards. A single case gets no neighbours and is its
    // own last case.
    for (size_t i = 0; i < cases.size(); i++) {
        cases[i].node.prev = i ? &cases[i - 1].node : nullptr;
        cases[i].node.next = i + 1 < cases.size() ? &cases[i + 1].node : nullptr;
        cases[i].rec.lastCase = i + 1 == cases.size();
    }
}
// A hit that can land from the given frame up to 255. The braces zero the other fields, so nothing
// in them is left undefined.
CaseNode hitCase(u8 first) {
    CaseNode c{};
    c.rec.typeBits = kCaseHit;
    c.rec.minFrame = first;
    c.rec.maxFrame = 255;
    return c;
}

}  // namespace

TEST(NpcActionChoice, OneDefenceDecisionPerBlowWithin135Degrees) {
    onField({{0, 3}}, [](Field& f) {
        Npc* n = f.foe(0);
        Player* p = f.self();
        // The hit opens 10 frames after the player's current one, so the blow is still on its way
        // when the enemy decides.
        std::vector<CaseNode> blowCases = {hitCase(static_cast<u8>(p->getCurrFrame() + 10))};
        link(blowCases);
        HeaderNode blow{};
        // The same number as the player's animation set below, so that the header and what he
        // plays agree.
        blow.rec.animIdx = 300;
        blow.rec.firstCase = &blowCases[0];
        // The player stands at the origin, the enemy at (0, 0, 3); 0 faces +z,
        // so facing pi looks straight at him.
        struct Case {
            float away;  // degrees between its facing and the way to him
            bool decides;
        } cases[] = {{0.0f, true}, {90.0f, true}, {134.0f, true}, {136.0f, false}, {180.0f, false}};
        for (const Case& c : cases) {
            // Each row a new blow: the header's start clears last blow's decision.
            p->handle->setHeader(&blow.rec);
            p->anim = 300;
            EXPECT_FALSE(n->flagBits & kNpcFlagDefendDecided) << c.away;
            // The offset is added to pi, the facing that looks straight at him: 90 degrees off
            // gives three quarters of a full turn. The limit lies between the rows of 134 and 136.
            n->setFacing(msc_sumAngles(3.14159265f, c.away * 3.14159265f / 180.0f));
            EXPECT_EQ(npcai_canDefend(n->handle, true), c.decides) << c.away;
            // The same blow gets no second decision.
            EXPECT_FALSE(npcai_canDefend(n->handle, true)) << c.away;
        }
        // The header and its cases live on this function's stack, so the player must let go of
        // them before it returns.
        p->activeHeader = nullptr;
        p->anim = 0;
    });
}

TEST(NpcActionChoice, CorneredAttackersMeasureThePlayerOnTheGround) {
    onField({{0, 4}}, [](Field& f) {
        Npc* n = f.foe(0);
        game.npcMaster.fMainEnemy = f.foes[0];
        // The bits are set by hand in place of real walls, and the check that follows proves that
        // they make the enemy cornered.
        n->collider.flags |= 0x200 | 0x400 | 0x800 | 0x100;
        ASSERT_TRUE(n->isCornered());
        struct Case {
            float y, z;
            s32 type;
        } cases[] = {{0.0f, 4.0f, kExpertUncornerCloseAttacker},
                     {10.0f, 4.0f, kExpertUncornerCloseAttacker},  // high above: still close on the ground
                     {0.0f, 5.5f, kExpertUncornerFarAttacker}};
        for (const Case& c : cases) {
            n->setPosition(0, c.y, c.z);
            // Emptied for each row, so that entry 0 is the move this row produced.
            game.npcMaster.fExpertTable.reset();
            ASSERT_TRUE(npcai_evalCorneredMove(n->handle)) << c.y << c.z;
            // In the second row the straight distance would be about 10.8, the root of 10 squared
            // plus 4 squared, and that is farther than the 5.5 that counts as far. It still counts
            // as close because height is left out.
            EXPECT_EQ(game.npcMaster.fExpertTable.entries[0].id, c.type) << c.y << c.z;
        }
    });
}

// The main attacker may swing once the fight's time has reached its delay, the exact moment
// included: 0.99 is held back and 1.0 passes.
TEST(NpcActionChoice, TheAttackDelayHoldsTheFirstSwing) {
    onField({{0, 3}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        HeaderCase offered{};
        Npc* n = f.foe(0);
        m.fMainEnemy = f.foes[0];
        n->attackDelay = 1.0f;
        struct Case {
            float statusTime;
            bool offers;
        } cases[] = {{0.0f, false}, {0.99f, false}, {1.0f, true}};
        for (const Case& c : cases) {
            m.fStatusTime = c.statusTime;
            // Case and table are renewed for each row, so no row depends on what the one before
            // left behind.
            n->pendingAttackCase = &offered;
            m.fExpertTable.reset();
            EXPECT_EQ(npcai_evalAttack(n->handle), c.offers) << c.statusTime;
        }
    });
}

// ---- the main thread ----

TEST(NpcMainThread, TheRespawnCountWrapsAndExpertsBelongToTheTable) {
    npcai_setRespawnKillCnt(255);
    // The count is one byte: 255 + 1 is 256, which the cast brings to 0.
    npcai_setRespawnKillCnt(static_cast<unsigned char>(npcai_getRespawnKillCnt() + 1));
    EXPECT_EQ(npcai_getRespawnKillCnt(), 0);
    onField({{0, 3}}, [](Field& f) {
        Npc* n = f.foe(0);
        struct Case {
            s32 type;
            int result;
        } cases[] = {{6, 1}, {7, 0}, {8, 0}, {13, 1}, {22, 1}, {37, 1}, {38, 0}, {53, 1}, {54, 0}, {0x10006, 0}};
        // The last row's low 16 bits are 6, a number that gives 1, yet it gives 0: the whole
        // number is compared, not its lower half.
        for (const Case& c : cases) {
            Expert e;
            e.id = c.type;
            e.weight = 100;
            // Cleared so that an attack case set by one row does not reach the next.
            n->attackCase = nullptr;
            EXPECT_EQ(npc_executeExpert(n->handle, &e), c.result) << c.type;
        }
    });
}

// Takes one enemy through the steps of its main thread: 1 while unaware, 2 in combat and 3 once
// its hit points are gone.
TEST(NpcMainThread, CreatedEnemiesGoToTheirCombatStance) {
    onField({}, [](Field& f) {
        ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", npcThread_Main, 9);
        ASSERT_TRUE(h);
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        // Life is given before the first run, since the thread treats an enemy with no hit points
        // as dead.
        n->life.init(10.0f);
        n->life.setHitPoint(10.0f);
        (void)f;
        ASSERT_TRUE(n->path.mainThread);
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 1);
        EXPECT_EQ(n->path.mainThread->threadId, 0);
        EXPECT_EQ(n->path.triggersInUse(), 3u);  // hit, block and the gong
        // Unaware, it stands idle in its first behaviour until its senses
        // or its group alert it.
        EXPECT_EQ(npc_getActionNumber(h), 2u);
        // Two more runs show that it does not leave step 1 of its own accord.
        n->path.execute();
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 1);
        EXPECT_NE(n->alertState, kAlertCombat);
        n->setAlertState(kAlertCombat);  // what its group does on seeing him
        // The idle thread notices it once its first idle animation plays
        // (after a random sleep of at most 50 frames).
        for (int i = 0; i < 60 && n->path.mainThread->step == 1; i++) n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 2);
        EXPECT_EQ(n->alertState, kAlertCombat);
        // Its begin attack (no begin-attack animation) ends at once.
        for (int i = 0; i < 3; i++) n->path.execute();
        EXPECT_TRUE(n->combatState & kNpcCombatInCombat);
        EXPECT_EQ(n->anim, 1u);
        // Death is noticed on the very next run, with no wait for the combat behaviour to end. The
        // in-combat bit is looked at one run later.
        n->life.setHitPoint(0.0f);
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 3);
        EXPECT_EQ(n->posture, kPosturePinned);
        n->path.execute();
        EXPECT_FALSE(n->combatState & kNpcCombatInCombat);
    });
}

// Standing unaware it floats, gravity off and the ground untested: the fall
// speed it came with stops as its first behaviour starts, unless it keeps a
// fixed height (then gravity stays on and the ground holds it).
TEST(NpcMainThread, TheUnawareEnemyStopsItsFallAndFloats) {
    struct Case {
        bool fixedHeight;
        float vyAfter;
        u32 idleBits;
    } cases[] = {{false, 0.0f, 0x30000000u}, {true, -0.25f, 0u}};
    for (const Case& c : cases) {
        onField({}, [&](Field&) {
            ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", npcThread_Main, 9);
            ASSERT_TRUE(h);
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            n->life.init(10.0f);
            n->life.setHitPoint(10.0f);
            // The choice and the fall speed must be in place before the first run, for that run
            // already starts the first behaviour.
            n->fixedHeight = c.fixedHeight;
            n->velocity.y = -0.25f;  // a frame of falling before its threads first ran
            n->path.execute();
            EXPECT_EQ(npc_getActionNumber(h), 2u) << c.fixedHeight;
            // An exact comparison is sound here because 0 and -0.25 have exact float values.
            EXPECT_EQ(n->velocity.y, c.vyAfter) << c.fixedHeight;
            EXPECT_EQ(n->flags2 & 0x30000000u, c.idleBits) << c.fixedHeight;
        });
    }
}

TEST(NpcMainThread, TheIdleEnemyEntersCombatWhenItsGroupAlertsIt) {
    struct Case {
        const char* what;
        bool archer;
    } cases[] = {{"enforcer", false}, {"archer", true}};
    for (const Case& c : cases) {
        onField({}, [&](Field&) {
            ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", npcThread_Main, 9);
            ASSERT_TRUE(h);
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            n->life.init(10.0f);
            n->life.setHitPoint(10.0f);
            // Behaviour 3 makes the archer. It is set before the first run so that the thread
            // starts with it.
            if (c.archer) n->behaviorValue = 3;
            n->path.execute();
            for (int i = 0; i < 3; i++) n->path.execute();
            EXPECT_EQ(n->path.mainThread->step, 1) << c.what;
            EXPECT_EQ(npc_getActionNumber(h), 2u) << c.what;
            // Unaware, the archer has the same 50 as the other, so the later difference comes from
            // entering combat.
            EXPECT_EQ(n->shakeScale, 50.0f) << c.what;
            n->setAlertState(kAlertCombat);
            // The idle sleep is random but at most 50 frames, so 60 runs outlast it. The loop
            // stops as soon as the step changes.
            for (int i = 0; i < 60 && n->path.mainThread->step == 1; i++) n->path.execute();
            for (int i = 0; i < 3; i++) n->path.execute();
            EXPECT_EQ(n->path.mainThread->step, 2) << c.what;
            EXPECT_EQ(n->path.threadsInUse(), 1u) << c.what;  // the main thread alone
            // An archer entering combat weighs 99999.0: nothing pushes it.
            EXPECT_EQ(n->shakeScale, c.archer ? 99999.0f : 50.0f) << c.what;
        });
    }
}

// In combat idle every enemy looks at its target with its head, the archer
// with his bow as much as the swordsman.
TEST(NpcMainThread, InCombatIdleEveryEnemyLooksAtItsTargetWithItsHead) {
    struct Case {
        const char* what;
        bool archer;
    } cases[] = {{"swordsman", false}, {"archer", true}};
    for (const Case& c : cases) {
        onField({}, [&](Field& f) {
            ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", npcThread_Main, 9);
            ASSERT_TRUE(h);
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            n->life.init(10.0f);
            n->life.setHitPoint(10.0f);
            n->setPosition(0, 0, 6.0f);
            if (c.archer) {
                n->behaviorValue = 3;
                n->currWeapon = kWeaponBow;
            } else {
                n->currWeapon = kWeaponSword;
            }
            // Lets the enemy settle in its unaware idle before it is given a target.
            for (int i = 0; i < 4; i++) n->path.execute();
            // The target is set before the alert, so that it is there when combat begins.
            n->target = f.player;
            n->setAlertState(kAlertCombat);
            for (int i = 0; i < 60 && n->path.mainThread->step != 2; i++) n->path.execute();
            ASSERT_EQ(n->path.mainThread->step, 2) << c.what;
            // A value other than the expected 22 is planted first, so the joint read below must
            // have been set by the one run in between.
            n->setLookJoint(255);
            n->path.execute();
            EXPECT_EQ(n->lookJoint, 22u) << c.what;
        });
    }
}

}  // namespace VORUNDEL_TEST_FILE
