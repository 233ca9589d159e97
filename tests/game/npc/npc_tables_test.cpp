// The enemy's tables: kinds, statures, the horn glint and the sight and aim
// shapes of its senses.
#include <gtest/gtest.h>

#include <cstring>

#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "npc/npcai.h"
#include "obj/path.h"

namespace VORUNDEL_TEST_FILE {

// Each test runs a small table of cases through one lookup or formula and compares the results,
// without creating an enemy or loading a level. The lookups for kinds and expert types answer null
// when there is no entry, while the stature lookup answers 0. The last test also walks the expert
// table itself to check its order. No test leaves state for another, so they can run in any order.
TEST(NpcTables, KindsGiveWeaponFilesAndVolumes) {
    struct Case {
        u32 kind;
        eWeapon weapon;
        // Null expects the kind's own pointer to be null, as for 52, not an empty string.
        const char* lowDetail;
        u32 bone;
    } cases[] = {
        {9, kWeaponSword, "characters\\ruins1lo\\simple.geo", 116},
        {11, kWeaponBow, "characters\\ruinb1lo\\simple.geo", 0},
        {46, kWeaponTaiaha, "characters\\cultt1lo\\simple.geo", 116},
        {67, kWeaponAxe, "characters\\keepa1lo\\simple.geo", 115},
        {52, kWeaponAxe, nullptr, 115},
    };
    for (const Case& c : cases) {
        const NpcKind* k = npc_findKind(c.kind);
        // Stops the test here, since the checks below read through the pointer.
        ASSERT_NE(k, nullptr) << c.kind;
        EXPECT_EQ(k->weapon, c.weapon) << c.kind;
        EXPECT_EQ(k->volumeBone, c.bone) << c.kind;
        if (c.lowDetail) EXPECT_STREQ(k->lowDetail, c.lowDetail);
        else EXPECT_EQ(k->lowDetail, nullptr);
    }
    EXPECT_EQ(npc_findKind(71), nullptr);
    EXPECT_STREQ(npc_findKind(10)->extraSets, "characters\\ruins1\\simple.nim");
    EXPECT_EQ(npc_findKind(10)->extraSetCount, 3u);
}

// Kinds 71 and 0 expect stature 0, so an unknown kind yields a value and not an error.
TEST(NpcTables, Statures) {
    struct Case {
        u32 kind;
        u8 stature;
    } cases[] = {{9, 1}, {70, 1}, {13, 2}, {68, 2}, {12, 3}, {96, 3}, {15, 4}, {42, 5}, {71, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(npc_statureOf(c.kind), c.stature) << c.kind;
}

TEST(NpcTables, HornGlintFadesInFromFive) {
    struct Case {
        float dist;
        u8 alpha;
    } cases[] = {{1.0f, 0}, {5.0f, 0}, {7.0f, 39}, {9.0f, 79}, {40.0f, 79}};
    for (const Case& c : cases) EXPECT_EQ(npc_hornGlintAlpha(c.dist), c.alpha) << c.dist;
}

TEST(NpcTables, SightAreaNarrowsPastFortyFiveDegrees) {
    constexpr float kRad = 3.14159265f / 180.0f;
    // With this reach 4/9 is 20, which the rows at 19.99 and 20.01 bracket.
    const float see = 45.0f;
    struct Case {
        // An archer's limit is not held to the reach: at 30 degrees it lies near 78.86, with a row
        // 0.05 to each side.
        bool archer;
        float d, deg;
        bool inside;
    } cases[] = {
        {false, 45.0f, 45.0f, true},          // full reach inside 45 degrees
        {false, 19.99f, 80.0f, true},         // 4/9 of the reach at 80 (0.444444 of it)
        {false, 20.01f, 80.0f, false},
        {false, 19.9f, 89.0f, true},          // within the near reach at any angle
        {true, 91.0f - 8 * 1.5172f - 0.05f, 30.0f, true},
        {true, 91.0f - 8 * 1.5172f + 0.05f, 30.0f, false},
        {true, 2.9f, 80.0f, true},
        {true, 200.0f, 20.0f, true},          // the cone alone; the reach caps it before
    };
    for (const Case& c : cases)
        EXPECT_EQ(npc_insideSightArea(c.archer, see, c.d, c.deg * kRad), c.inside) << c.d << " at " << c.deg;
}

// Accuracy 75 at 30 gives 0.75 + 0.8 = 1.55, while 100 leaves only the 0.8. At 9.9 even that is
// gone, so the spread jumps in between.
TEST(NpcTables, ArcherAimSpread) {
    struct Case {
        u32 accuracy;
        float d, spread;
    } cases[] = {{75, 9.9f, 0.0f}, {75, 12.0f, 13 * 0.03f + 0.8f}, {75, 30.0f, 25 * 0.03f + 0.8f}, {100, 30.0f, 0.8f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(npc_aimSpread(c.accuracy, c.d), c.spread) << c.d;
}

// The expert types: one table, in number order, from which the enemies'
// experts are started: each step-around type its own thread and side, the
// show-off finish present, the run-in thread writing 7.
TEST(NpcTables, TheExpertTypesAreTheTableTheThreadsAreStartedFrom) {
    struct Case {
        s32 type;
        // Null for type 8: the entry exists but names no thread, unlike a type with no entry.
        void (*thread)();
        // The number can differ from the type (6 writes 7) or be absent though a thread runs (50).
        u32 param, number;
    } cases[] = {
        {6, npcThread_RunInAttack, kThreadArgNone, 7},
        {8, nullptr, kThreadArgNone, kThreadArgNone},
        {29, npcThread_MoveCombatStepAround, kDirLeft, 29},
        {30, npcThread_MoveCombatStepAround, kDirRight, 30},
        {31, npcThread_MoveCombatStepAroundForward, kDirLeft, 31},
        {32, npcThread_MoveCombatStepAroundForward, kDirRight, 32},
        {33, npcThread_MoveCombatStepAroundBack, kDirLeft, 33},
        {34, npcThread_MoveCombatStepAroundBack, kDirRight, 34},
        {50, npcThread_ReactToDeadVuduve, kThreadArgNone, kThreadArgNone},
        {53, npcThread_FinishShowoffReact, kThreadArgNone, 53},
    };
    for (const Case& c : cases) {
        const ExpertTypeInfo* r = npcai_findExpertType(c.type);
        ASSERT_TRUE(r) << c.type;
        EXPECT_EQ(r->thread, c.thread) << c.type;
        EXPECT_EQ(r->param, c.param) << c.type;
        EXPECT_EQ(r->threadNumber, c.number) << c.type;
    }
    // 7 is a thread number but not a type, so the two cannot be interchanged.
    for (s32 type : {0, 7, 11, 38, 54}) EXPECT_EQ(npcai_findExpertType(type), nullptr) << type;
    // Strictly less also rules out duplicate types; a new entry must go in at its number's place.
    for (size_t i = 1; i < sizeof kExpertTypes / sizeof kExpertTypes[0]; i++)
        EXPECT_LT(kExpertTypes[i - 1].type, kExpertTypes[i].type);
}

}  // namespace VORUNDEL_TEST_FILE
