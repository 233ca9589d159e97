// The player's attack checks on the demo figure and enemies: the new lock
// group the keys choose, in the order of the lock state; the grab's
// defaults of 5.0 and a quarter turn, its signed angle, and the walls of
// surface types 4 to 13 that stop it; the ground attack of an enemy (which
// clears pad 0's key records) and of the player on his lock group; the six
// counter kinds by weapon and side; and the comparisons of the tests.
#include "game/combat/knockb_fixture.h"

#include <cmath>
#include <cstring>

#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "engine/env_level_fixture.h"
#include "flow/levelload.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::World;
using knockbtest::withFighters;

// Headings and facings here are in radians. The tables turn degrees into them with kPi / 180, so
// -80 degrees becomes about -1.396.
constexpr float kPi = 3.14159265f;

// Builds a command case by hand. The code takes the first body byte and the data words follow from
// body + 4, so data 2 lies at body + 12. Only the low byte of the code is kept, and words past the
// fifth are dropped.
CommandCase commandCase(u16 code, std::vector<u32> data = {}) {
    CommandCase c;
    // Words the caller leaves out must read as zero: the grab takes a zero distance or angle as a
    // request for its default.
    std::memset(&c, 0, sizeof c);
    c.typeBits = kCaseCommand;
    c.maxFrame = 255;
    c.body[0] = static_cast<u8>(code);
    for (size_t i = 0; i < data.size() && i < 5; i++) std::memcpy(c.body + 4 + 4 * i, &data[i], 4);
    return c;
}

// The player entered his tests through the attack list: no last-frame rule.
void enteredByAttackList(Player* p) {
    // Command 3 is the attack list's case. Its leading bytes are copied into the player, so the
    // local case may go out of scope. CommandCase has to begin with the layout of HeaderCase and
    // be no smaller.
    const CommandCase list = commandCase(3);
    std::memcpy(&p->headerCase, &list, sizeof(HeaderCase));
}

// Places the enemy at a distance and a heading from the player (0 ahead,
// a quarter turn to his left).
void place(Npc* n, float distance, float heading) {
    // Measured from the world's origin, so this is a distance from the player only while he stands
    // there facing heading 0. Heading 0 gives (0, 0, distance) and a quarter turn gives (distance,
    // 0, 0).
    n->setPosition(distance * std::sin(heading), 0.0f, distance * std::cos(heading));
    // Half a turn added to the heading makes the enemy look back at the player. The sum can pass
    // half a turn (2.5 gives about 5.64), so it is normalized before it becomes a facing.
    n->setFacing(msc_normalizeAngle(heading + kPi));
}

// Replaces a group's members and keeps their order, which the ground attack's search depends on.
// It doesn't select the group: the callers set the player's lock themselves.
void lockInto(Player* p, eLock g, std::initializer_list<Npc*> members) {
    PlayerLock& l = p->locks[g];
    l.count = 0;
    for (Npc* n : members) l.members[l.count++] = n->handle;
    // The centre is the first member's position at the time of the call, not an average, so
    // enemies are placed before they are locked. An empty list leaves the old centre as it was.
    if (members.size()) l.centerPoint = *(*members.begin())->getPosition();
}

// Empties the groups by their counts alone; old member handles and centres stay behind them.
// Clearing tgtLock as well keeps a group chosen in one case from showing up in the next.
void freeLocks(Player* p) {
    for (PlayerLock& l : p->locks) l.count = 0;
    p->lock = p->tgtLock = kLockNone;
}

// In these rows key 64 asks for group 0, 128 for group 1 and 32 for group 2, and a key counts only
// if its group has members. In the third row the kept 64 finds group 0 empty, so the 32 pressed
// this frame gives group 2.
TEST(AnmcmdTargets, TheNewLockGroupFollowsTheLockStatesOrder) {
    struct Case {
        const char* what;
        eLock state;
        u32 saved;     // the key kept for the combo
        u32 down;      // went down on pad 0 this frame
        u8 filled[3];  // members of groups 0 to 2
        eLock chosen;
    } cases[] = {
        {"state 0: 128 before 32", kLock0, 128 | 32, 0, {1, 1, 1}, kLock1},
        {"state 0: 32 when 128's group is empty", kLock0, 128 | 32, 0, {1, 0, 1}, kLock2},
        {"state 1: 64 empty, 32 pressed now", kLock1, 64, 32, {0, 1, 1}, kLock2},
        {"state 1: 64", kLock1, 64 | 32, 0, {1, 1, 1}, kLock0},
        {"state 2: 128 before 64", kLock2, 64 | 128, 0, {1, 1, 1}, kLock1},
        {"no state: 128, 64, 32", kLockNone, 64 | 32, 0, {1, 1, 1}, kLock0},
        {"no state: 32 last", kLockNone, 32, 0, {1, 1, 1}, kLock2},
        {"no key of a filled group", kLock0, 64, 0, {1, 1, 1}, kLockNone},
    };
    ASSERT_EQ(withFighters([&](World& w) {
                  // One enemy for each group, so that filling or emptying a group never changes
                  // another.
                  Npc* members[3] = {w.n, knockbtest::enemy(), knockbtest::enemy()};
                  for (const Case& c : cases) {
                      // A chosen group is kept until the header is left. Without this call the
                      // second case would still get the first one's kLock1.
                      anmcmd_exitHeader();
                      freeLocks(w.p);
                      for (int g = 0; g < 3; g++)
                          if (c.filled[g]) lockInto(w.p, static_cast<eLock>(g), {members[g]});
                      w.p->lock = c.state;
                      anmcmd_setKeySaved(c.saved);
                      knockbtest::controller().newButtons = static_cast<u16>(c.down);
                      EXPECT_EQ(command_getNewLock(w.p), c.chosen) << c.what;
                      // The press is taken back at once, because the checks after the loop don't
                      // set newButtons themselves.
                      knockbtest::controller().newButtons = 0;
                      if (c.chosen != kLockNone) {
                          // The choice is more than the return value: it is also stored as the
                          // player's target lock and as the new lock of the command code, and the
                          // three must agree.
                          EXPECT_EQ(w.p->tgtLock, c.chosen) << c.what;
                          EXPECT_EQ(anmcmd_getNewLock(), c.chosen) << c.what;
                          EXPECT_NE(anmcmd_getAttackDir(), eDir(10)) << c.what;
                      }
                  }
                  // A group already chosen stays; an enemy has none.
                  anmcmd_setNewLock(kLock2);
                  // The last case's state and kept key are still in place, and they gave no group.
                  // kLock2 can therefore come only from the choice that was set beforehand.
                  EXPECT_EQ(command_getNewLock(w.p), kLock2);
                  // Drops the kept kLock2, so the enemy's result doesn't rest on the player's
                  // choice.
                  anmcmd_exitHeader();
                  EXPECT_EQ(command_getNewLock(w.n), kLockNone);
                  freeLocks(w.p);
              }),
              0);
}

TEST(AnmcmdTargets, TheGrabTakesALockedEnemyWithin5AndAQuarterTurnByDefault) {
    struct Case {
        const char* what;
        u32 maxDistance;  // data 2, tenths (0: 5.0)
        u32 maxAngle;     // data 3, degrees (0: a quarter turn)
        float distance, heading;
        bool grabbed;
    } cases[] = {
        {"4.9 ahead", 0, 0, 4.9f, 0.0f, true},
        {"5.1 ahead", 0, 0, 5.1f, 0.0f, false},
        {"2.0 allowed, at 1.9", 20, 0, 1.9f, 0.0f, true},
        {"2.0 allowed, at 2.1", 20, 0, 2.1f, 0.0f, false},
        {"80 degrees to the right", 0, 0, 3.0f, -80.0f * kPi / 180.0f, true},
        {"100 degrees to the right", 0, 0, 3.0f, -100.0f * kPi / 180.0f, false},
        {"30 allowed, 45 to the right", 0, 30, 3.0f, -45.0f * kPi / 180.0f, false},
        {"30 allowed, 150 to the left: the signed angle lets it by", 0, 30, 3.0f, 150.0f * kPi / 180.0f, true},
    };
    ASSERT_EQ(withFighters([&](World& w) {
                  // On a training level only the lock group is searched for an enemy.
                  game.levelManager.level = eLevel(2);
                  // Inside the lambda a failed ASSERT leaves the lambda, not the test. The rows
                  // below would then be skipped, since they mean nothing unless this level counts
                  // as training.
                  ASSERT_TRUE(level_isTrainingLevel());
                  for (const Case& c : cases) {
                      place(w.n, c.distance, c.heading);
                      freeLocks(w.p);
                      lockInto(w.p, kLock0, {w.n});
                      w.p->lock = kLock0;
                      // The attack key has to match the key record added below; both are 64.
                      w.p->attackKey = 64;
                      // A target left by the row before would make the comparison after a refused
                      // grab fail.
                      w.p->target = nullptr;
                      enteredByAttackList(w.p);
                      Pad& pad = game.padManager.pads[0];
                      // Records from the row before are removed, so each grab sees a single press
                      // of key 64.
                      pad.resetKeyRecords();
                      pad.addKeyRecord(64, 3);
                      CommandCase grab = commandCase(20, {0, 0, c.maxDistance, c.maxAngle});
                      EXPECT_EQ(command_checkGrabAttack(w.p, &grab), c.grabbed) << c.what;
                      // Checked in both directions: a grab that succeeds takes the enemy as
                      // target, and a refused one must leave the target null.
                      EXPECT_EQ(w.p->target == w.n->handle, c.grabbed) << c.what;
                  }
                  // The level number is global state, so it is moved off the training level before
                  // the fighters' run ends.
                  game.levelManager.level = eLevel(13);
                  freeLocks(w.p);
              }),
              0);
}

// The values sit on both sides of each end of the range: 3 and 14 just outside, 4 and 13 just
// inside, with 9 in the middle. The wall stands at 1.5, halfway to the enemy at 3.0.
TEST(AnmcmdTargets, AWallOfSurface4To13BetweenThemStopsTheGrab) {
    struct Case {
        u8 surface;
        bool grabbed;
    } cases[] = {{3, true}, {4, false}, {9, false}, {13, false}, {14, true}};
    ASSERT_EQ(withFighters([&](World& w) {
                  for (const Case& c : cases) {
                      fixtures::EnyStrip floor = fixtures::enyFloor(-40, -40, 40, 40, 0);
                      fixtures::EnyStrip wall = fixtures::enyWallAcrossZ(1.5f, -40, 40, -1, 5, true);
                      // The row's surface type reaches the wall through this index, so the
                      // material pushed below has to land at position 1.
                      wall.material = 1;
                      fixtures::EnyFile f = leveltest::oneCell({floor, wall});
                      fixtures::EnyMaterial m;
                      m.surface = c.surface;
                      f.materials.push_back(m);
                      leveltest::Level l;
                      leveltest::load(l, fixtures::writeEnyWithCollision(f, leveltest::listing({0, 1})));
                      // The manager is emptied and then attached to the level just loaded.
                      // Attached before the load, it would not have this row's wall.
                      game.envCollisionManager.init();
                      game.envCollisionManager.AttachToEnvironment();
                      place(w.n, 3.0f, 0.0f);
                      // No lock is set, unlike in the test above; the rows for surfaces 3 and 14
                      // show that the grab finds its enemy without one.
                      freeLocks(w.p);
                      w.p->attackKey = 64;
                      w.p->target = nullptr;
                      enteredByAttackList(w.p);
                      Pad& pad = game.padManager.pads[0];
                      pad.resetKeyRecords();
                      pad.addKeyRecord(64, 3);
                      // With no data the defaults apply. The enemy straight ahead at 3.0 is within
                      // both, which leaves the wall to decide the result.
                      CommandCase grab = commandCase(20);
                      EXPECT_EQ(command_checkGrabAttack(w.p, &grab), c.grabbed) << int(c.surface);
                      // The level is local to this pass of the loop, so the manager is emptied
                      // before it goes.
                      game.envCollisionManager.init();
                  }
              }),
              0);
}

TEST(AnmcmdTargets, GroundAttacksFindTheLyingAndAnEnemysClearsTheKeyRecords) {
    ASSERT_EQ(withFighters([&](World& w) {
                  Pad& pad = game.padManager.pads[0];
                  // The enemy 1.5 ahead faces the player lying on the floor.
                  w.p->posture = kPostureFloor;
                  pad.resetKeyRecords();
                  // The record is there so that its clearing can be seen: the count checked below
                  // would be 0 anyway if none had been added.
                  pad.addKeyRecord(64, 3);
                  CommandCase ground = commandCase(29);
                  EXPECT_TRUE(command_checkGroundAttack(w.n->handle, &ground));
                  EXPECT_EQ(w.n->target, gPlayer1Handle);
                  EXPECT_EQ(pad.recordCount, 0) << "the enemy's check clears pad 0's key records";
                  // Standing he is no target; behind the enemy neither.
                  w.p->posture = kPostureStanding;
                  w.n->target = nullptr;
                  EXPECT_FALSE(command_checkGroundAttack(w.n->handle, &ground));
                  w.p->posture = kPostureFloor;
                  // The enemy stands ahead of the player, so facing 0 turns his back to him. The
                  // player is lying again, which leaves the facing as the only reason for the
                  // refusal.
                  w.n->setFacing(0.0f);
                  EXPECT_FALSE(command_checkGroundAttack(w.n->handle, &ground));
                  w.p->posture = kPostureStanding;

                  // The player on his lock group: a lying member is taken; a
                  // standing member before it ends the search.
                  Npc* standing = knockbtest::enemy();
                  place(standing, 1.0f, 0.0f);
                  place(w.n, 2.0f, 0.0f);
                  w.n->posture = kPostureFloor;
                  freeLocks(w.p);
                  // The nearer, standing enemy is left out of the group at first. He is put in
                  // front of the lying one further down, where the order of the members decides.
                  lockInto(w.p, kLock0, {w.n});
                  w.p->lock = kLock0;
                  pad.resetKeyRecords();
                  pad.addKeyRecord(64, 3);
                  EXPECT_TRUE(command_checkGroundAttack(w.p->handle, &ground));
                  EXPECT_EQ(w.p->target, w.n->handle);
                  lockInto(w.p, kLock0, {standing, w.n});
                  w.p->target = nullptr;
                  // Each of the player's checks is given a new press of key 64, so none depends on
                  // what the check before did with the records.
                  pad.addKeyRecord(64, 3);
                  EXPECT_FALSE(command_checkGroundAttack(w.p->handle, &ground));
                  // Without a lock, key 64 and group 0 empty: the nearest lying enemy.
                  freeLocks(w.p);
                  pad.addKeyRecord(64, 3);
                  EXPECT_TRUE(command_checkGroundAttack(w.p->handle, &ground));
                  // The standing enemy at 1.0 is nearer than the lying one at 2.0 but is passed
                  // over here, whereas in the lock group he ended the search.
                  EXPECT_EQ(w.p->target, w.n->handle);
                  w.n->posture = kPostureStanding;
              }),
              0);
}

// Kinds go in pairs by weapon, the even one for a blow from the left and the odd one for the
// right: 0 and 1 sword, 2 and 3 axe, 4 and 5 taiaha. A positive heading is to the player's left.
TEST(AnmcmdTargets, CounterKindsFitTheEnemysWeaponAndSide) {
    struct Case {
        const char* what;
        eWeapon weapon;
        float heading;  // of the enemy from the player
        u32 kind;
        bool counters;
    } cases[] = {
        {"sword from the left, kind 0", kWeaponSword, 0.5f, 0, true},
        {"sword from the left, kind 1", kWeaponSword, 0.5f, 1, false},
        {"sword from the right, kind 1", kWeaponSword, -0.5f, 1, true},
        {"axe from the left, kind 2", kWeaponAxe, 0.5f, 2, true},
        {"axe from the right, kind 3", kWeaponAxe, -0.5f, 3, true},
        {"axe, a sword kind", kWeaponAxe, 0.5f, 0, false},
        {"taiaha from the left, kind 4", kWeaponTaiaha, 0.5f, 4, true},
        {"taiaha from the right, kind 5", kWeaponTaiaha, -0.5f, 5, true},
        {"kind 6", kWeaponTaiaha, -0.5f, 6, false},
    };
    ASSERT_EQ(withFighters([&](World& w) {
                  Header* sweep = w.n->characterData->getHeader(2);
                  ASSERT_TRUE(sweep);
                  // Puts the enemy into his sweep at a given frame. Both the header, which holds
                  // the blow's cases, and the animation's frame are set, so the counter can be
                  // tried at a chosen moment of the blow.
                  auto attacking = [&](u32 frame) {
                      w.n->handle->setHeader(sweep);
                      w.n->setAnimation(fixtures::kDemoEnemySweepAnim, 0, 0, frame, 0, 1.0f);
                  };
                  for (const Case& c : cases) {
                      place(w.n, 1.5f, c.heading);
                      w.n->currWeapon = c.weapon;
                      attacking(8);
                      w.p->target = nullptr;
                      // The kind travels as data 0 of the command.
                      CommandCase counter = commandCase(31, {c.kind});
                      EXPECT_EQ(command_checkCounterAttack(w.p->handle, &counter), c.counters) << c.what;
                      EXPECT_EQ(w.p->target == w.n->handle, c.counters) << c.what;
                  }
                  // Two frames before the blow's window it may begin; three before, not.
                  place(w.n, 1.5f, 0.5f);
                  w.n->currWeapon = kWeaponSword;
                  CommandCase counter = commandCase(31, {0});
                  // The window opens at frame 6: from frame 4 it is two frames away and the
                  // counter may begin, from frame 3 it is three away and may not.
                  attacking(4);
                  EXPECT_TRUE(command_checkCounterAttack(w.p->handle, &counter));
                  attacking(3);
                  EXPECT_FALSE(command_checkCounterAttack(w.p->handle, &counter));
                  // A placed enemy's counter flags choose the sword kind whatever the side.
                  alignas(16) u8 record[252] = {};
                  const u32 flags = 0x2000;
                  std::memcpy(record + 236, &flags, 4);
                  w.n->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
                  attacking(8);
                  EXPECT_FALSE(command_checkCounterAttack(w.p->handle, &counter)) << "kind 0 from the left";
                  CommandCase counter1 = commandCase(31, {1});
                  // The enemy is still at heading 0.5 with a sword, where kind 0 fitted in the
                  // table's first row. With the flag set the fit moves to kind 1.
                  EXPECT_TRUE(command_checkCounterAttack(w.p->handle, &counter1)) << "kind 1 from the left";
                  // The record lives on this lambda's stack, so the enemy must let go of it before
                  // the lambda returns.
                  w.n->lobBase = nullptr;
                  w.n->handle->setHeader(nullptr);
              }),
              0);
}

// There is no tolerance in comparison 0: 4.000001f is two float steps above 4 and already fails. 1
// and 3 are strict, since equal values fail both, and 5 fails on the equal pair that 0, 2 and 4
// accept.
TEST(AnmcmdTargets, ComparisonsHoldOnlyAsTheirCodeSays) {
    struct Case {
        float value, limit;
        u32 how;
        bool holds;
    } cases[] = {{4.0f, 4.0f, 0, true},      {4.0f, 4.000001f, 0, false}, {5.0f, 4.0f, 1, true}, {4.0f, 4.0f, 1, false},
                 {4.0f, 4.0f, 2, true},      {3.0f, 4.0f, 3, true},       {4.0f, 4.0f, 3, false}, {4.0f, 4.0f, 4, true},
                 {4.0f, 4.0f, 5, false}};
    for (const Case& c : cases) EXPECT_EQ(command_compare(c.value, c.limit, c.how), c.holds) << c.value << " " << c.how;
}

}  // namespace

namespace {

using knockbtest::World;
using knockbtest::withFighters;

// The grab (20) and counter (31) commands let the enemy roll its throw and
// counter defence on the chances its character record gives.
TEST(AnmcmdTargets, TheGrabAndCounterCommandsRollTheEnemysDefence) {
    // The chances are 10 or 0, that is, certain or impossible, so the rolls have a fixed outcome.
    // Each row gives the two defences opposite chances, which shows that the grab rolls the throw
    // defence and the counter the counter defence.
    struct Case {
        const char* what;
        u16 code;
        u8 counterBase, throwBase;  // tens of percent
        u32 bit;                    // the enemy's flags3 bit afterwards, 0 none
    } cases[] = {
        {"grab, throw-defend 10", 20, 0, 10, kFlags3ThrowDefend},
        {"grab, throw-defend 0", 20, 10, 0, 0},
        {"counter, counter-defend 10", 31, 10, 0, kFlags3CounterDefend},
        {"counter, counter-defend 0", 31, 0, 10, 0},
    };
    std::vector<u32> bits;
    ASSERT_EQ(withFighters([&](World& w) {
                  Header* sweep = w.n->characterData->getHeader(2);
                  ASSERT_TRUE(sweep);
                  CharacterInfo& info = w.n->characterData->info;
                  for (const Case& c : cases) {
                      // The counter chance sits in the upper four bits: 10 becomes 0xA0 and the
                      // lower half is zero. The throw chance below goes into the lower four bits
                      // of its own byte.
                      info.crawlCounterDefend = static_cast<u8>(c.counterBase << 4);
                      info.throwDefendCounterMax = c.throwBase;
                      info.throwMaxRunAttack = 0;
                      // The flags outlast a row, so a defence rolled earlier must be cleared or it
                      // would be counted again.
                      w.n->flags3 &= ~(kFlags3ThrowDefend | kFlags3CounterDefend);
                      w.p->target = nullptr;
                      w.p->handle->setHeader(nullptr);
                      CommandCase cmd;
                      if (c.code == 20) {
                          place(w.n, 1.5f, 0.0f);
                          freeLocks(w.p);
                          lockInto(w.p, kLock0, {w.n});
                          w.p->lock = kLock0;
                          w.p->attackKey = 64;
                          enteredByAttackList(w.p);
                          Pad& pad = game.padManager.pads[0];
                          pad.resetKeyRecords();
                          pad.addKeyRecord(64, 3);
                          cmd = commandCase(20, {0, 0, 0, 0});
                      } else {
                          // The same setup as the first row of the counter kinds: a sword from the
                          // left at frame 8 fits kind 0, so the command's own test holds.
                          place(w.n, 1.5f, 0.5f);
                          w.n->currWeapon = kWeaponSword;
                          w.n->handle->setHeader(sweep);
                          w.n->setAnimation(fixtures::kDemoEnemySweepAnim, 0, 0, 8, 0, 1.0f);
                          cmd = commandCase(31, {0});
                      }
                      // Run through the general command entry instead of the check functions,
                      // because the defence is rolled as part of carrying out the command.
                      anmcmd_processCommandCase(w.p->handle, &cmd);
                      // Without this, the rows that expect no bit would also pass if the command
                      // had failed before reaching the roll.
                      EXPECT_EQ(w.p->target, w.n->handle) << c.what << ": the command's test held";
                      // Both bits are kept, so a roll of the wrong defence shows up as well as a
                      // missing one.
                      bits.push_back(w.n->flags3 & (kFlags3ThrowDefend | kFlags3CounterDefend));
                      w.n->handle->setHeader(nullptr);
                  }
                  freeLocks(w.p);
              }),
              0);
    // If the assertion on the sweep left the lambda early, the vector would be short. The size is
    // checked first so that the loop compares every row.
    ASSERT_EQ(bits.size(), std::size(cases));
    for (size_t i = 0; i < bits.size(); i++) EXPECT_EQ(bits[i], cases[i].bit) << cases[i].what;
}

// The combo end looks for the enemy it frames within its weapon's angle, or
// all round while the player nails an enemy to a wall.
TEST(AnmcmdTargets, TheComboEndSearchesAllRoundInANailToWallGrab) {
    struct Case {
        const char* what;
        u32 anim;
        bool found;
    } cases[] = {
        {"a swing", fixtures::kDemoSwingAnim, false},
        {"nailing to the wall on the left", 345, true},
    };
    std::vector<bool> found;
    ASSERT_EQ(withFighters([&](World& w) {
                  w.p->currWeapon = kWeaponSword;
                  for (const Case& c : cases) {
                      // 2.5 radians is about 143 degrees from straight ahead, outside the angle
                      // searched for a swing, while the distance of 2.0 stays the same in both
                      // rows. The animation alone makes the difference.
                      place(w.n, 2.0f, 2.5f);  // well behind his left shoulder
                      w.p->setAnimation(c.anim, 0, 0, 0, 0, 1.0f);
                      // Cleared so that an enemy found here was put there by this row's command.
                      w.p->comboSfx.camera.enemy = nullptr;
                      CommandCase end = commandCase(33, {50, 0, 0, 0, 0});
                      anmcmd_processCommandCase(w.p->handle, &end);
                      found.push_back(w.p->comboSfx.camera.enemy == w.n->handle);
                      // The effects keep the enemy they frame, so they are switched off and reset
                      // once the result is noted, before the next row starts.
                      w.p->enableComboSfx(false, false);
                      w.p->resetComboSfx();
                  }
              }),
              0);
    ASSERT_EQ(found.size(), std::size(cases));
    for (size_t i = 0; i < found.size(); i++) EXPECT_EQ(found[i], cases[i].found) << cases[i].what;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
