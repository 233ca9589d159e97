// The enemies' attack checks: "chk attack" cases offer their attacks to the
// director's expert table at ten times their preference, inside their
// distance (both ends counted) and facing windows; an enemy that does not
// see the player draws nothing from its list, one that does draws one of
// its cases; the running attack wants a player without a lock group; a
// tracked creature as target is never running away.
#include "game/combat/knockb_fixture.h"

#include <cmath>
#include <cstring>

#include "combat/anmcmd.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::World;
using knockbtest::withFighters;

AiCase aiCase(u16 command, std::vector<u32> data) {
    AiCase c;
    std::memset(&c, 0, sizeof c);
    c.typeBits = kCaseAi;
    c.maxFrame = 255;
    c.body[0] = static_cast<u8>(command);
    for (size_t i = 0; i < data.size() && i < 5; i++) std::memcpy(c.body + 4 + 4 * i, &data[i], 4);
    return c;
}

ExpertTable& table() { return game.npcMaster.fExpertTable; }

TEST(AnmcmdAi, AttackCasesEnterAtTenTimesTheirPreferenceInsideTheirWindows) {
    ASSERT_EQ(withFighters([&](World& w) {
                  w.n->target = gPlayer1Handle;
                  // The player 1.5 ahead of the enemy, straight in front.
                  AiCase strong = aiCase(0, {3, 10, 25, 0, 30});
                  AiCase weak = aiCase(0, {1, 10, 25, 0, 30});
                  table().reset();
                  EXPECT_TRUE(aiCommand_checkAttack(w.n, &strong));
                  EXPECT_TRUE(aiCommand_checkAttack(w.n, &weak));
                  // The table keeps running totals: 30, then 30 + 10.
                  ASSERT_EQ(table().count, 2);
                  EXPECT_EQ(table().entries[0].weight, 30);
                  EXPECT_EQ(table().entries[1].weight, 40);
                  EXPECT_EQ(table().total, 40);
                  EXPECT_EQ(table().entries[0].id, static_cast<s32>(reinterpret_cast<uintptr_t>(&strong)));

                  struct Case {
                      const char* what;
                      std::vector<u32> data;
                      bool offered;
                  } cases[] = {
                      {"preference 0", {0, 10, 25, 0, 30}, false},
                      {"exactly at the largest distance", {2, 10, 15, 0, 30}, true},
                      {"exactly at the least distance", {2, 15, 25, 0, 30}, true},
                      {"beyond the largest", {2, 10, 14, 0, 30}, false},
                      {"nearer than the least", {2, 16, 25, 0, 30}, false},
                      {"outside the facing window", {2, 10, 25, 10, 30}, false},
                  };
                  for (const Case& c : cases) {
                      table().reset();
                      AiCase a = aiCase(0, c.data);
                      EXPECT_EQ(aiCommand_checkAttack(w.n, &a), c.offered) << c.what;
                      EXPECT_EQ(table().count, c.offered ? 1 : 0) << c.what;
                  }
                  // A dead target takes no attack, unless the case throws a rock.
                  table().reset();
                  w.p->posture = kPostureKilled;
                  EXPECT_FALSE(aiCommand_checkAttack(w.n, &strong));
                  AiCase rock = aiCase(3, {3, 10, 25, 0, 30});
                  EXPECT_TRUE(aiCommand_checkAttack(w.n, &rock));
                  w.p->posture = kPostureStanding;
                  // No target, none.
                  w.n->target = nullptr;
                  EXPECT_FALSE(aiCommand_checkAttack(w.n, &strong));
              }),
              0);
}

TEST(AnmcmdAi, AnEnemyDrawsFromItsListOnlyWhileItSeesThePlayer) {
    ASSERT_EQ(withFighters([&](World& w) {
                  Header* list = w.n->characterData->getHeader(3);  // the list its main header enters
                  ASSERT_TRUE(list);
                  w.n->target = gPlayer1Handle;
                  w.n->attackFreqSingle = 100;
                  w.n->pendingAttackCase = list->getFirstCase();
                  const auto savedCounter = game.frameCounter;
                  game.frameCounter = 0;
                  w.n->vuduveVisible = 0;
                  EXPECT_EQ(command_checkAiAttacks(w.n->handle, list), 0);
                  EXPECT_EQ(w.n->pendingAttackCase, list->getFirstCase()) << "unseen: nothing drawn, nothing cleared";
                  w.n->vuduveVisible = 1;
                  game.frameCounter = 58;  // the rate is rolled on every 59th frame
                  command_checkAiAttacks(w.n->handle, list);
                  EXPECT_EQ(w.n->pendingAttackCase, list->getFirstCase()) << "not a frame the rate is rolled on";
                  game.frameCounter = 0;
                  // The player 1.5 ahead: the swing (1.2 to 1.6) and the sweep (0.5 to 2.0) both fit.
                  w.n->setPosition(0, 0, 1.5f);
                  EXPECT_EQ(command_checkAiAttacks(w.n->handle, list), 0);
                  HeaderCase* swing = list->getFirstCase();
                  HeaderCase* sweep = swing->next();
                  ASSERT_TRUE(w.n->pendingAttackCase);
                  EXPECT_TRUE(w.n->pendingAttackCase == swing || w.n->pendingAttackCase == sweep);
                  EXPECT_EQ(table().count, 2);
                  // Out of every window: nothing.
                  w.n->setPosition(0, 0, 6.0f);
                  command_checkAiAttacks(w.n->handle, list);
                  EXPECT_EQ(w.n->pendingAttackCase, nullptr);
                  game.frameCounter = savedCounter;
              }),
              0);
}

TEST(AnmcmdAi, RunningAttacksWantAPlayerWithoutALockGroup) {
    ASSERT_EQ(withFighters([&](World& w) {
                  w.n->target = gPlayer1Handle;
                  AiCase run = aiCase(8, {2, 10, 25, 0, 30});
                  table().reset();
                  w.p->lock = kLock0;
                  EXPECT_FALSE(aiCommand_checkRunAttack(w.n, &run));
                  w.p->lock = kLockNone;
                  EXPECT_TRUE(aiCommand_checkRunAttack(w.n, &run));
                  EXPECT_EQ(table().entries[0].weight, 20);
                  // Facing away: the facing window holds it back.
                  w.n->setFacing(0.0f);
                  EXPECT_FALSE(aiCommand_checkRunAttack(w.n, &run));
                  // The combo goes on inside its facing window.
                  AiCase combo = aiCase(1, {0, 30});
                  EXPECT_FALSE(aiCommand_checkCombo(w.n, &combo));
                  w.n->setFacing(3.14159265f);
                  EXPECT_TRUE(aiCommand_checkCombo(w.n, &combo));
              }),
              0);
}

TEST(AnmcmdAi, ATrackedCreatureNeverRunsAway) {
    ASSERT_EQ(withFighters([&](World& w) {
                  AiCase strong = aiCase(0, {3, 10, 25, 0, 30});
                  // The player runs off, away from the enemy: no attack on him.
                  w.p->anim = 42;
                  w.p->setFacing(3.14159265f);
                  w.n->setPosition(0, 0, 1.5f);
                  w.n->target = gPlayer1Handle;
                  ASSERT_TRUE(w.p->isRunningAway(w.n));
                  table().reset();
                  EXPECT_FALSE(aiCommand_checkAttack(w.n, &strong));
                  // Another enemy standing in for a tracked creature, where the player was.
                  Npc* creature = knockbtest::enemy();
                  creature->setPosition(0, 0, 0);
                  creature->anim = 42;
                  w.n->target = creature->handle;
                  EXPECT_TRUE(aiCommand_checkAttack(w.n, &strong));
                  w.p->anim = 0;
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
