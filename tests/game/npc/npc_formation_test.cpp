// Formations and directional attacks: the formation case by the available
// count, the places of the tables with their spreads, the choice of the
// directional attackers, the attack list from level data and the lock fan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "collis/msc.h"
#include "flow/game.h"
#include "game/npc/director_field_fixture.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using npctest::Field;
using npctest::onField;
using npctest::onFields;

constexpr float kDeg = 3.14159265f / 180.0f;

std::vector<std::pair<float, float>> inARow(int n) {
    std::vector<std::pair<float, float>> at;
    for (int i = 0; i < n; i++) at.push_back({static_cast<float>(i) - 4.0f, 5.0f});
    return at;
}

// The angle brought into [0, 2pi) for comparison.
float norm(float a) { return msc_normalizeAngle(a); }

}  // namespace

TEST(NpcFormation, TheCaseFollowsTheAvailableCount) {
    struct Case {
        u32 asked;
        int available;
        s32 used;
    } cases[] = {{0, 5, 0}, {0, 6, 1}, {0, 7, 1}, {0, 8, 2}, {1, 7, 1}, {1, 8, 2}, {2, 2, 2},
                 {3, 3, 3}, {3, 4, 4}, {3, 6, 4}, {3, 7, 5}, {4, 6, 4}, {4, 7, 5}, {5, 2, 5}};
    // One console run for all the cases, a fresh field for each.
    std::vector<std::vector<std::pair<float, float>>> fields;
    for (const Case& c : cases) fields.push_back(inARow(c.available));
    onFields(fields, [&](size_t i, Field& f) {
        const Case& c = cases[i];
        NpcMaster& m = game.npcMaster;
        for (ObjHandle* h : f.foes) static_cast<Npc*>(static_cast<Obj3D*>(h->obj))->caseFormation = c.asked;
        m.fNumAvail = 0;
        m.updateNpcArray();
        EXPECT_TRUE(m.setGroupFormation());
        EXPECT_EQ(m.fFormationCase, c.used) << c.asked << " with " << c.available;
        // The same count next frame changes nothing.
        m.fFormationCase = 99;
        m.updateNpcArray();
        EXPECT_FALSE(m.setGroupFormation());
        EXPECT_EQ(m.fFormationCase, 99);
    });
}

TEST(NpcFormation, PlacesAndSpreadsByTableAndCase) {
    onField({{0, 3}, {0, 4}, {0, 5}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        ObjHandle* h = f.foes[1];
        struct Case {
            s32 fightType, formation;
            u32 bits, row, slot, attackers;
            float degrees;
        } cases[] = {
            // Formation tables (no fight type); rows past a table take its last
            // row, places past a row its last place.
            {0, 0, 0, 1, 1, 0, -12.5f},
            {0, 0, 0, 4, 3, 0, -25.0f},  // five available in case 0: the last row
            {0, 2, 0, 20, 30, 0, -175.0f},
            {0, 3, 0, 1, 0, 0, -25.0f},
            // The ten-column table: -7 degrees a slot, from the second slot in cases 3 and 4.
            {1, 0, 4, 2, 0, 1, 90.0f},
            {1, 0, 4, 2, 1, 1, 83.0f},
            {1, 0, 4, 2, 2, 1, 76.0f},
            {1, 3, 4, 2, 1, 1, 90.0f},
            {1, 3, 4, 2, 2, 1, 83.0f},
            // The twelve-column table: +7 for slot 1, -7 for slot 2.
            {3, 0, 4, 2, 1, 1, 187.0f},
            {3, 0, 4, 2, 2, 1, 173.0f},
            {3, 0, 4, 2, 3, 1, 180.0f},
            {1, 2, 4, 2, 1, 1, 97.0f},
            // Bit 8 is the second direction only with two or more.
            {4, 0, 8, 2, 0, 1, -90.0f},
            {7, 0, 16, 2, 0, 1, 180.0f},
            // The others by slot - attackers + directions; before the first column: the first.
            {4, 0, 0, 2, 2, 1, 45.0f},
            {4, 0, 0, 2, 0, 3, 90.0f},
            // Type 10: bits 4 and 16 give column 0.
            {10, 0, 4 | 16, 2, 0, 1, 90.0f},
            {10, 0, 16, 2, 0, 1, 90.0f},
        };
        for (const Case& c : cases) {
            m.fFightType = static_cast<eFightType>(c.fightType);
            m.fFormationCase = c.formation;
            m.fNumAvail = 3;
            f.foe(1)->flagBits = c.bits;
            EXPECT_NEAR(norm(m.getRelAngle(c.row, c.slot, h, c.attackers)), norm(c.degrees * kDeg), 1e-4f)
                << c.fightType << "/" << c.formation << " bits " << c.bits << " slot " << c.slot;
        }
        // A fight type past the tables gives 0; the secondary attacker in cases 3 to 5 the column after the directions.
        m.fFightType = static_cast<eFightType>(13);
        EXPECT_EQ(m.getRelAngle(2, 1, h, 1), 0.0f);
        m.fFightType = static_cast<eFightType>(4);
        m.fFormationCase = 3;
        m.fSecondaryEnemy = h;
        f.foe(1)->flagBits = 0;
        EXPECT_NEAR(m.getRelAngle(2, 5, h, 1), norm(-45.0f * kDeg), 1e-4f);
        m.fSecondaryEnemy = nullptr;
    });
}

TEST(NpcFormation, DirectionalAttackersByFightType) {
    struct Case {
        s32 fightType;
        u32 attackers;
        std::vector<u32> bits;  // the bits handed out, in any order
    } cases[] = {{4, 1, {4, 8}}, {1, 2, {4, 4}}, {7, 1, {4, 8, 16}}, {10, 1, {4 | 16, 8}}};
    for (const Case& c : cases) {
        onField({{0, 3}, {-4, 0}, {4, 0}, {0, -4}}, [&](Field& f) {
            NpcMaster& m = game.npcMaster;
            m.fMainEnemy = f.foes[0];
            DirectionalAttack a;
            a.set(static_cast<eFightType>(c.fightType), 0, 1, c.attackers);
            m.fDirAttackGroup.init();
            m.fDirAttackGroup.addAttack(&a);
            m.fCurrDirAttack = m.fDirAttackGroup.current();
            m.fFightType = static_cast<eFightType>(c.fightType);
            m.fGroupStatus = GS_INIT_PAUSE;
            m.updateNpcArray();  // the same count as last frame
            EXPECT_TRUE(m.assignDirAttackEnemies());
            std::vector<u32> got;
            for (size_t i = 1; i < f.foes.size(); i++)
                if (u32 b = f.foe(i)->flagBits & kNpcFlagDirAttack) got.push_back(b);
            std::sort(got.begin(), got.end());
            std::vector<u32> want = c.bits;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.fightType;
            EXPECT_EQ(f.foe(0)->flagBits & kNpcFlagDirAttack, 0u);
            // Chosen once per stage: a second call with the same count does nothing.
            EXPECT_FALSE(m.assignDirAttackEnemies());
        });
    }
}

TEST(NpcFormation, TheAttackListOfAGroup) {
    DirectionalAttackGroup g;
    g.init();
    DirectionalAttack a;
    for (u32 i = 0; i < 4; i++) {
        a.set(static_cast<eFightType>(i + 1), 2, 1, 1);
        EXPECT_TRUE(g.addAttack(&a)) << i;
    }
    EXPECT_FALSE(g.addAttack(&a)) << "a fifth";
    g.init();
    a.set(static_cast<eFightType>(1), 2, 1, 1);
    g.addAttack(&a);
    g.addAttack(&a);
    std::vector<u32> order;
    for (int i = 0; i < 3; i++) {
        order.push_back(g.fCurrAttack);
        g.gotoNextDirAttack();
    }
    EXPECT_EQ(order, (std::vector<u32>{0, 1, 0}));
}

// The list comes from the placement of the first member of the group that
// has one: pause bytes and attack words in half-seconds.
TEST(NpcFormation, TheAttackListFromLevelData) {
    onField({{0, 3}, {0, 4}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        alignas(16) u8 bytes[252] = {};
        auto* r = reinterpret_cast<envLevelObjectBase*>(bytes);
        lob_write<u8>(r, kLobOffEnemy1, 7);
        lob_write<u8>(r, kLobOffEnemy1 + 1, 3);
        lob_write<u32>(r, kLobOffEnemy2, 4 | 7 << 4 | 2 << 12);   // type 4, 3.5 s, two attacks, attackers 0 -> 1
        lob_write<u32>(r, kLobOffEnemy3, 10 | 1 << 4 | 3 << 16);  // type 10, 0.5 s, attacks 0 -> 1, three attackers
        for (size_t i = 0; i < 2; i++) f.foe(i)->groupId = 5;
        f.foe(1)->lobBase = r;
        m.updateNpcArray();
        EXPECT_EQ(m.getValidNewDirAttackGroupID(), 5u);
        m.fDirAttackGroupId = 5;
        EXPECT_EQ(m.getValidNewDirAttackGroupID(), 0u) << "the running group is not new";
        EXPECT_TRUE(m.initDirAttacks());
        f.foe(1)->lobBase = nullptr;
        const DirectionalAttackGroup& g = m.fDirAttackGroup;
        EXPECT_EQ(g.fNumAttacks, 2);
        EXPECT_FLOAT_EQ(g.fInitPauseTime, 3.5f);
        EXPECT_FLOAT_EQ(g.fNextPauseTime, 1.5f);
        EXPECT_EQ(g.fAttacks[0].fFightType, 4u);
        EXPECT_FLOAT_EQ(g.fAttacks[0].fPauseTime, 3.5f);
        EXPECT_EQ(g.fAttacks[0].fNumAttacks, 2u);
        EXPECT_EQ(g.fAttacks[0].fNumAttackers, 1u);
        EXPECT_EQ(g.fAttacks[1].fFightType, 10u);
        EXPECT_EQ(g.fAttacks[1].fNumAttacks, 1u);
        EXPECT_EQ(g.fAttacks[1].fNumAttackers, 3u);
    });
}

// Members of a lock group keep together: the first takes its place, the
// second and third stand 7 and 14 degrees round from it.
TEST(NpcFormation, ALockGroupFansOut) {
    onField({{0, 3}, {-5, 5}, {5, 5}, {0, 8}}, [](Field& f) {
        NpcMaster& m = game.npcMaster;
        m.fMainEnemy = f.foes[0];
        m.fFightType = kFightTypeNone;
        m.fFormationCase = 0;
        for (size_t i = 1; i < 4; i++) f.foe(i)->lock = static_cast<eLock>(1);
        m.fLockTimes[1] = 5.0f;
        m.updateNpcArray();
        EXPECT_TRUE(m.assignFormationPos());
        const float first = f.foe(1)->assignedPos.angle;
        EXPECT_FLOAT_EQ(m.fLockAngles[1], first);
        EXPECT_NEAR(f.foe(2)->assignedPos.angle, first + 7.0f * kDeg, 1e-5f);
        EXPECT_NEAR(f.foe(3)->assignedPos.angle, first + 14.0f * kDeg, 1e-5f);
        for (size_t i = 1; i < 4; i++) EXPECT_FLOAT_EQ(f.foe(i)->assignedPos.distance, 8.8f) << i;
    });
}

}  // namespace VORUNDEL_TEST_FILE
