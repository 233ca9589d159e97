// An enemy's statistics from its .cha info: the rates (tens of percent) with
// the one-enemy rates falling back to the several-enemy ones and the running
// attack to 100; the 0x100 cheat raising them to at most 100, the necro
// guards' +20 past it; the 0x1000 cheat halving the hit points of a new
// enemy but not the ones its placement stored; the armour byte becomes the
// value the attack checks and the cut rule read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "combat/anmcmd.h"
#include "flow/game.h"
#include "game/obj/actor_figure_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using actortest::Figure;

struct NpcStats : ::testing::Test {
    u32 savedCheats = Game::fPlayer1SecretCodeActiveFlags0;
    CharacterData data{};
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        game.levelManager.level = kLevelRuins;
        data.info.hitPoints = 50;
    }
    void TearDown() override {
        Game::fPlayer1SecretCodeActiveFlags0 = savedCheats;
        game.levelManager.level = kLevelNone;
    }
};

TEST_F(NpcStats, RatesFallBackAndTheCheatsAndGuardsRaiseThem) {
    struct Case {
        u32 kind;
        u8 multi, single, run, unready;
        u32 cheats;
        u32 attackMulti, attackSingle, running, defendMulti, defendSingle, unreadyDefend;
    } cases[] = {
        {9, 0x34, 0x46, 0x00, 0x05, 0, 40, 60, 100, 30, 40, 50},
        {9, 0x34, 0x00, 0x70, 0x05, 0, 40, 40, 70, 30, 30, 50},       // the one-enemy rates fall back
        {9, 0x98, 0x00, 0x00, 0x05, 0x100, 100, 80, 100, 100, 90, 60},  // raised, at most 100
        {9, 0x99, 0x00, 0x00, 0x0A, 0x100, 100, 90, 100, 100, 90, 100},
        {51, 0x99, 0x00, 0x00, 0x05, 0, 110, 110, 100, 110, 110, 50},   // a necro guard: +20, no cap
    };
    for (const Case& c : cases) {
        Figure<Npc> f(kObjNpc, c.kind);
        data.info.multiRates = c.multi;
        data.info.singleRates = c.single;
        data.info.throwMaxRunAttack = c.run;
        data.info.unreadySidestep = c.unready;
        Game::fPlayer1SecretCodeActiveFlags0 = c.cheats;
        f.a->characterData = &data;
        ASSERT_TRUE(f.a->processNpcData());
        EXPECT_EQ(f.a->attackFreqMulti, c.attackMulti) << c.kind << " " << int(c.multi);
        EXPECT_EQ(f.a->attackFreqSingle, c.attackSingle) << c.kind << " " << int(c.multi);
        EXPECT_EQ(f.a->attackRunningFreq, c.running) << c.kind << " " << int(c.multi);
        EXPECT_EQ(f.a->defendFreqMulti, c.defendMulti) << c.kind << " " << int(c.multi);
        EXPECT_EQ(f.a->defendFreqSingle, c.defendSingle) << c.kind << " " << int(c.multi);
        EXPECT_EQ(f.a->unreadyDefendFreq, c.unreadyDefend) << c.kind << " " << int(c.multi);
    }
}

TEST_F(NpcStats, TheHalvingCheatHalvesTheMaximumNotAStoredValue) {
    std::vector<u8> record(256, 0);
    auto* placed = reinterpret_cast<envLevelObjectBase*>(record.data());
    lob_setFlagWord(placed, kLobWordPlaced);
    record[54] = 20;  // the hit points its placement stored
    struct Case {
        u32 cheats;
        envLevelObjectBase* lob;
        float max, hp;
    } cases[] = {
        {0, nullptr, 50, 50},
        {0x1000, nullptr, 25, 25},
        {0, placed, 50, 20},
        {0x1000, placed, 25, 20},  // not halved to 10
    };
    for (const Case& c : cases) {
        Figure<Npc> f(kObjNpc, 9);
        Game::fPlayer1SecretCodeActiveFlags0 = c.cheats;
        f.a->characterData = &data;
        f.a->lobBase = c.lob;
        ASSERT_TRUE(f.a->processNpcData());
        EXPECT_FLOAT_EQ(f.a->life.maxHitPoints, c.max) << c.cheats;
        EXPECT_FLOAT_EQ(f.a->life.hitPoints, c.hp) << c.cheats;
    }
}

TEST_F(NpcStats, TheArmourByteIsTheValueTheHitRulesRead) {
    for (u8 armour : {u8{0}, u8{20}, u8{100}}) {
        Figure<Npc> f(kObjNpc, 9);
        data.info.armour = armour;
        f.a->characterData = &data;
        ASSERT_TRUE(f.a->processNpcData());
        EXPECT_EQ(f.a->hitParam, armour);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
