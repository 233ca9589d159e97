// The player's attack-key tests: which recorded press counts as the first
// attack key, the choice of the second key, the key F test inside and
// outside the attack list, and the distance comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "combat/anmcmd.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Creates a real player from fresh pools and makes it player one, with pad 0 behind the global pad
// manager. The key functions called without arguments then work on this player and on the presses
// a test records. Each test builds one on its stack, and the destructor also runs when an ASSERT
// leaves the test early.
struct KeyWorld {
    Player* p = nullptr;
    Pad* pad = nullptr;
    // Initialised before the constructor body runs, so it still holds the manager that was current
    // before the swap to the game's own.
    PadManager* savedPads = gPadManager;

    KeyWorld() {
        // Comes before createObj, which takes the player from these pools.
        objtest::freshPools();
        gPadManager = &game.padManager;
        pad = game.padManager.getPad(0);
        pad->resetKeyRecords();
        gPlayer1Handle = game.objManager.createObj(kObjPlayer, "VUDUVE", vuduveThread_Main, 6);
        // A failed createObj leaves p null. Each test therefore checks p before it touches the
        // player.
        p = gPlayer1Handle ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
    }
    ~KeyWorld() {
        if (pad) pad->resetKeyRecords();
        anmcmd_exitHeader();
        gPlayer1Handle = nullptr;
        gPadManager = savedPads;
    }
    // Presses oldest first.
    void press(const std::vector<u64>& keys) {
        // Old records go first, so the list given is all the pad holds. Since keys are added in
        // order, the front of the list becomes the oldest press.
        pad->resetKeyRecords();
        for (u64 k : keys) pad->addKeyRecord(k, 10);
    }
};

// Lays a command out by hand: the code's low and high byte in body bytes 0 and 1, then up to five
// 32-bit data words from byte 4. Words not given stay zero from the memset, so {0, 1, 20} puts 1
// at byte 8 and 20 at byte 12.
CommandCase commandCase(u16 code, u8 minFrame, u8 maxFrame, std::vector<u32> data = {}) {
    CommandCase c;
    std::memset(&c, 0, sizeof c);
    c.typeBits = kCaseCommand;
    c.minFrame = minFrame;
    c.maxFrame = maxFrame;
    c.body[0] = static_cast<u8>(code);
    c.body[1] = static_cast<u8>(code >> 8);
    for (size_t i = 0; i < data.size() && i < 5; i++) std::memcpy(c.body + 4 + 4 * i, &data[i], 4);
    return c;
}

// The presses are searched from the oldest for one that is exactly a single attack key. In the
// mixed row 64|128 is 192 and matches none, 16 is no attack key, and so 32 wins. An unarmed player
// gets 128 only while group 1 has members; a sword needs none.
TEST(AnmcmdKeys, TheOldestExactAttackKeyIsTheFirstPressed) {
    struct Case {
        const char* what;
        std::vector<u64> presses;  // oldest first
        u32 weapon;
        u8 group1Members;
        u32 first;
    } cases[] = {
        {"128 older than 64", {128, 64}, kWeaponSword, 0, 128},
        {"one 64", {64}, kWeaponSword, 0, 64},
        {"a mixed press is no attack key", {64 | 128, 16, 32}, kWeaponSword, 0, 32},
        {"unarmed: 128 of an empty group", {128}, kWeaponNone, 0, 0},
        {"unarmed: 128 of a group with members", {128}, kWeaponNone, 1, 128},
        {"no presses", {}, kWeaponSword, 0, 0},
    };
    KeyWorld w;
    ASSERT_NE(w.p, nullptr);
    for (const Case& c : cases) {
        w.press(c.presses);
        w.p->currWeapon = static_cast<eWeapon>(c.weapon);
        w.p->locks[1].count = c.group1Members;
        command_getFirstKeyPressed();
        EXPECT_EQ(anmcmd_getKeySaved(), c.first) << c.what;
    }
    w.p->locks[1].count = 0;
}

// A saved key becomes the second key. Without one the choice follows the first key: 64 gives 32,
// 32 gives 128, and 128 or no key gives 32. In the last row the choice would be 128, but group 1
// has two members, so the result is 0.
TEST(AnmcmdKeys, SecondKeyFollowsTheFirstAndDropsAGroupWithMembers) {
    struct Case {
        u32 keyF, saved;
        u8 membersOfChoice;
        u32 m1;
    } cases[] = {
        {64, 128, 0, 128}, {64, 0, 0, 32},   {32, 64, 0, 64}, {32, 0, 0, 128},
        {128, 64, 0, 64},  {128, 0, 0, 32},  {0, 0, 0, 32},   {64, 128, 2, 0},
    };
    KeyWorld w;
    ASSERT_NE(w.p, nullptr);
    for (const Case& c : cases) {
        w.p->attackKey = c.keyF;
        w.p->key2 = w.p->key3 = 0;
        for (PlayerLock& l : w.p->locks) l.count = 0;
        // Just the last row has a count. It expects 0, so the members go to group 1, whose key is
        // 128.
        if (c.membersOfChoice) w.p->locks[c.m1 == 0 ? 1 : 0].count = c.membersOfChoice;
        anmcmd_setKeySaved(c.saved);
        command_updateKeyM1(w.p);
        EXPECT_EQ(w.p->key2, c.m1) << c.keyF << " " << c.saved;
    }
    // The third key is the one left over.
    for (PlayerLock& l : w.p->locks) l.count = 0;
    // With 64 and 32 already taken, 128 is the one attack key left for key3.
    w.p->attackKey = 64;
    w.p->key2 = 32;
    w.p->key3 = 0;
    command_updateKeyM2(w.p);
    EXPECT_EQ(w.p->key3, 128u);
}

TEST(AnmcmdKeys, KeyFHoldsAtTheLastFrameOrAtOnceInTheAttackList) {
    KeyWorld w;
    ASSERT_NE(w.p, nullptr);
    w.p->currWeapon = kWeaponSword;
    w.p->lock = kLockNone;
    w.p->resetKeys();
    // The window ends at 9, which is the "last frame" of the rows below.
    CommandCase key = commandCase(0, 0, 9);
    struct Case {
        const char* what;
        bool inList;
        u32 frame;
        u64 press;
        bool holds;
    } cases[] = {
        {"in the list, any frame", true, 3, 64, true},
        {"outside the list, before the last frame", false, 3, 64, false},
        {"outside the list, at the last frame", false, 9, 64, true},
        {"another group's key", true, 3, 128, false},
        {"no press", true, 3, 0, false},
    };
    for (const Case& c : cases) {
        // The case the player entered through tells the test where he is: code 3 stands for the
        // attack list, code 0 for any other way in.
        const CommandCase entry = commandCase(c.inList ? 3 : 0, 0, 255);
        std::memcpy(&w.p->headerCase, &entry, sizeof entry);
        w.p->currFrame = c.frame;
        w.press(c.press ? std::vector<u64>{c.press} : std::vector<u64>{});
        EXPECT_EQ(command_checkKeyF(w.p, &key), c.holds) << c.what;
    }
    // M1: a first key of a group with members changes group instead.
    const CommandCase entry = commandCase(3, 0, 255);
    std::memcpy(&w.p->headerCase, &entry, sizeof entry);
    // The same press of 128 is tried twice, and only group 1's count differs: with one member it
    // is refused, with none it is accepted.
    w.press({128});
    w.p->locks[1].count = 1;
    EXPECT_FALSE(command_checkKeyM1(w.p, &key));
    w.p->locks[1].count = 0;
    // Cleared so that the 128 checked below can only come from this call.
    w.p->key2 = 0;
    EXPECT_TRUE(command_checkKeyM1(w.p, &key));
    EXPECT_EQ(w.p->key2, 128u);
}

// A squared distance of 4 is 2.0 units, or 20 tenths. Comparisons 1 (farther) and 3 (nearer) are
// strict and fail at 20, while 2 and 4 accept equality. An unknown comparison such as 9 does not
// hold.
TEST(AnmcmdKeys, DistanceComparisons) {
    KeyWorld w;
    ASSERT_NE(w.p, nullptr);
    w.p->targetDistSqr = 4.0f;
    struct Case {
        u32 how, tenths;
        bool holds;
    } cases[] = {
        {0, 20, true}, {0, 21, false}, {1, 19, true}, {1, 20, false}, {2, 20, true},
        {3, 21, true}, {3, 20, false}, {4, 20, true}, {5, 20, false}, {9, 20, false},
    };
    for (const Case& c : cases) {
        CommandCase d = commandCase(21, 0, 255, {0, c.how, c.tenths});
        EXPECT_EQ(command_checkDistance(w.p, &d), c.holds) << c.how << " " << c.tenths;
    }
}

// Each row asks about 10 tenths, one unit, while both the lock centre and the target are 10 units
// away. A "nearer" comparison can therefore hold only through the counted training hit, not
// through measuring.
TEST(AnmcmdKeys, OnATrainingLevelACountedTrainingPassesTheNearerLockTests) {
    KeyWorld w;
    ASSERT_NE(w.p, nullptr);
    // The level belongs to the global game, which outlives this player, so it is put back at the
    // end.
    const s32 savedLevel = game.levelManager.level;
    w.p->setPosition(0, 0, 0);
    w.p->lock = w.p->tgtLock = kLock0;
    w.p->locks[0].centerPoint = Point4d(0, 0, 10, 1);  // far beyond one unit
    w.p->targetDistSqr = 100.0f;
    struct Case {
        s32 level;
        u32 hits, what, how;
        bool holds;
    } cases[] = {
        {2, 0, 2, 3, false},  // nothing counted yet
        {2, 1, 2, 3, true},  {2, 1, 3, 4, true},
        {2, 1, 2, 0, false},  // "equal" is measured as ever
        {2, 1, 0, 3, false},  // so is the distance to the target position
        {13, 1, 2, 3, false}, // not a training level
    };
    for (const Case& c : cases) {
        game.levelManager.level = eLevel(c.level);
        w.p->training.enemyHits = c.hits;
        CommandCase d = commandCase(21, 0, 255, {c.what, c.how, 10});
        EXPECT_EQ(command_checkDistance(w.p, &d), c.holds) << c.level << " " << c.hits << " " << c.what << c.how;
    }
    w.p->training.enemyHits = 0;
    game.levelManager.level = eLevel(savedLevel);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
