// Running animation commands on scripted frames: windows jumped over,
// windows open to the end, the way back to header 0, header switches and
// the key records they consume, the trash step, the shared processed bits,
// and the decoding of the effect commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "combat/anmcmd.h"
#include "game/combat/combat_fixture.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/cha_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace runtest {

using combattest::World;
using combattest::withEnemies;

// The index runs over the character's whole case table, not over one header's cases. In the tests
// below 1 is the 10-12 case, 2 the 5-255 case, and 5 a "default" that leads to header 1.
HeaderCase* caseAt(CharacterData* d, u32 i) { return d->cases.getCase(i); }

// The frames of one header run and which hit case each leaves armed.
TEST(AnmcmdRun, WindowsRunOnTheirFramesAndOnceWhenJumped) {
    struct Step {
        u32 frame;
        int armed;  // case index of the current hit case after the frame, -1 none
    };
    // 9 -> 14 jumps over 10-12: the case still runs once at 14 and is armed
    // (a case is armed on its first run only); 5-255 runs on every frame
    // from 5, which keeps the armed case.
    const std::vector<Step> steps = {{4, -1}, {9, 2}, {14, 1}, {15, 1}, {200, 1}};
    // The frames only record here; the comparing is done once the world has finished.
    std::vector<int> armed;
    std::vector<bool> jumpedRan;
    ASSERT_EQ(withEnemies([&](World& w) {
                  Header* one = w.d->getHeader(1);
                  // The processed bits sit in the character data, so a bit left set would make a
                  // case count as already run.
                  anmcmd_resetCases(one);
                  w.a->activeHeader = one;
                  for (const Step& s : steps) {
                      w.a->currFrame = s.frame;
                      // Read before the header runs. A frame counts as the one that ran the case
                      // only if the bit goes from clear to set during it.
                      const bool before = caseAt(w.d, 1)->processed();
                      anmcmd_processHeader(w.h, one, false);
                      jumpedRan.push_back(!before && caseAt(w.d, 1)->processed());
                      int idx = -1;
                      // Turns the armed case's pointer into its index; idx stays -1 when none of
                      // the six is armed.
                      for (u32 i = 0; i < 6; i++)
                          if (w.a->activeHitCase == caseAt(w.d, i)) idx = static_cast<int>(i);
                      armed.push_back(idx);
                  }
              }),
              0);
    // Stops the test if a frame was not recorded, since the loop below indexes both vectors
    // together.
    ASSERT_EQ(armed.size(), steps.size());
    for (size_t i = 0; i < steps.size(); i++) EXPECT_EQ(armed[i], steps[i].armed) << "frame " << steps[i].frame;
    // The 10-12 case runs exactly once, at frame 14.
    EXPECT_EQ(jumpedRan, (std::vector<bool>{false, false, true, false, false}));
}

TEST(AnmcmdRun, DefaultWithNextHeaderZeroEndsTheHeader) {
    // Each flag starts at the opposite of what is expected, so a body that never ran could not
    // pass.
    bool activeBefore = false, activeAfter = true, mainRunsNext = false;
    ASSERT_EQ(withEnemies([&](World& w) {
                  Header* one = w.d->getHeader(1);
                  w.h->setHeader(one);
                  activeBefore = w.a->activeHeader == one;
                  // At frame 18 the run meets the "default" whose next header is zero, which
                  // leaves the enemy without an active header. The second call then returns 1
                  // while activeHeader stays null: header 0 runs without becoming the active one.
                  w.a->currFrame = 18;
                  anmcmd_runHeaders(w.h);
                  activeAfter = w.a->activeHeader != nullptr;
                  // Next frame header 0 runs (all of it at once).
                  mainRunsNext = anmcmd_runHeaders(w.h) == 1 && !w.a->activeHeader;
              }),
              0);
    EXPECT_TRUE(activeBefore);
    EXPECT_FALSE(activeAfter);
    EXPECT_TRUE(mainRunsNext);
}

// One switch is tried three times with three presses recorded. The refused try consumes nothing,
// and the two accepted ones take the oldest press each, first 64 and then 128. That leaves one
// record, 32.
TEST(AnmcmdRun, SwitchesConsumeTheOldestKeyUnlessLocked) {
    struct Seen {
        int locked, lockedOk, plain;
        s32 countLocked, countAfter;
        u64 oldestAfter;
        bool movedToOne, casesCleared, entryCopied;
    } seen{};
    ASSERT_EQ(withEnemies([&](World& w) {
                  w.pad->addKeyRecord(64, 1);  // oldest
                  w.pad->addKeyRecord(128, 1);
                  w.pad->addKeyRecord(32, 1);  // newest
                  HeaderCase* toOne = caseAt(w.d, 5);
                  // Set by hand so that the clearing done by a successful switch can be seen.
                  caseAt(w.d, 1)->setProcessed(true);
                  caseAt(w.d, 3)->setProcessed(true);
                  // This status bit locks the switch, but not for every animation: with the bit
                  // set, 3 is refused and 376 gets through.
                  w.a->status |= 0x4000000;
                  w.a->anim = 3;
                  seen.locked = anmcmd_gotoNextHeader(w.h, toOne);
                  seen.countLocked = w.pad->recordCount;
                  w.a->anim = 376;
                  seen.lockedOk = anmcmd_gotoNextHeader(w.h, toOne);
                  w.a->status &= ~0x4000000u;
                  seen.plain = anmcmd_gotoNextHeader(w.h, toOne);
                  seen.countAfter = w.pad->recordCount;
                  // Zero stands for an empty record list, so a switch that consumed too much fails
                  // the comparison instead of reading through null.
                  seen.oldestAfter = w.pad->getFirstKeyRecord() ? w.pad->getFirstKeyRecord()->keys : 0;
                  seen.movedToOne = w.a->activeHeader == w.d->getHeader(1);
                  seen.casesCleared = !caseAt(w.d, 1)->processed() && !caseAt(w.d, 3)->processed();
                  // The case that led to the switch is copied into the actor's headerCase. Code 19
                  // is the "default" of case 5.
                  seen.entryCopied = static_cast<CommandCase&>(w.a->headerCase).code() == 19;
              }),
              0);
    EXPECT_EQ(seen.locked, 0);
    EXPECT_EQ(seen.countLocked, 3);  // a refused switch keeps the keys
    EXPECT_EQ(seen.lockedOk, 1);
    EXPECT_EQ(seen.plain, 1);
    EXPECT_EQ(seen.countAfter, 1);
    EXPECT_EQ(seen.oldestAfter, 32u);
    EXPECT_TRUE(seen.movedToOne);
    EXPECT_TRUE(seen.casesCleared);
    EXPECT_TRUE(seen.entryCopied);
}

TEST(AnmcmdRun, TrashStepAtItsFrame) {
    std::vector<u64> second;
    ASSERT_EQ(withEnemies([&](World& w) {
                  w.pad->addKeyRecord(64, 1);
                  w.pad->addKeyRecord(128, 1);
                  Header* one = w.d->getHeader(1);
                  // Frame 4 is one before the step and must leave the newest record at 128; frame
                  // 5 is the step itself and turns it into 16.
                  for (u32 frame : {4u, 5u}) {
                      w.a->currFrame = frame;
                      anmcmd_processHeader(w.h, one, false);
                      second.push_back(w.pad->records[0].keys);
                  }
              }),
              0);
    // Records run newest first: with two, the second-oldest is the newest.
    EXPECT_EQ(second, (std::vector<u64>{128, 16}));
}

TEST(AnmcmdRun, EnemiesOfOneKindShareProcessedBits) {
    bool shared = false, otherSkips = false;
    ASSERT_EQ(withEnemies([&](World& w) {
                  shared = w.a->characterData == w.a2->characterData;
                  Header* one = w.d->getHeader(1);
                  anmcmd_resetCases(one);
                  // Frame 11 lies inside both 10-12 and 5-255, so the first enemy runs both cases,
                  // sets both bits, and ends with case 2 armed.
                  w.a->currFrame = 11;
                  anmcmd_processHeader(w.h, one, false);
                  // Past the window, the second enemy finds both cases already
                  // run: nothing is armed for it (with bits of its own the
                  // jumped 10-12 case would run and be armed).
                  w.a2->currFrame = 14;
                  anmcmd_processHeader(w.h2, one, false);
                  // Both halves matter: the second enemy has nothing armed, and the first still
                  // holds its own case, so only the bits are shared and not the armed case.
                  otherSkips = w.a2->activeHitCase == nullptr && w.a->activeHitCase == caseAt(w.d, 2);
              }),
              0);
    EXPECT_TRUE(shared);
    EXPECT_TRUE(otherSkips);
}

TEST(AnmcmdRun, SoundRule) {
    int shout = -1;
    // Looks for the first id that counts as an attack shout instead of fixing one, so the test
    // does not depend on how the sounds are numbered.
    for (int id = 1; id < 1000 && shout < 0; id++)
        if (sound_isAttackVocal(id)) shout = id;
    ASSERT_GE(shout, 0);
    // Tune value 705 decides whether a shout is let through. The test uses its two ends: 0 refuses
    // the shout and 100 allows it.
    const float saved = game_tune.getData(705);
    struct Seen {
        bool shoutNever, shoutAlways, plain360, marked[6];
    } seen{};
    ASSERT_EQ(withEnemies([&](World& w) {
                  game_tune.setData(705, 0.0f);
                  seen.shoutNever = anmcmd_soundAllowed(w.a, shout);
                  game_tune.setData(705, 100.0f);
                  seen.shoutAlways = anmcmd_soundAllowed(w.a, shout);
                  // Asked before the flag is set, so the refusal of 360 further down can only come
                  // from the flag.
                  seen.plain360 = anmcmd_soundAllowed(w.a, 360);
                  // A first-time special move keeps 359 to 363 quiet.
                  w.a->flags3 |= 0x40;
                  // Covers 358 to 363. The first lies just below the quiet range and stays
                  // allowed, which pins the range's lower end.
                  for (int i = 0; i < 6; i++) seen.marked[i] = anmcmd_soundAllowed(w.a, 358 + i);
              }),
              0);
    game_tune.setData(705, saved);
    EXPECT_FALSE(seen.shoutNever);
    EXPECT_TRUE(seen.shoutAlways);
    EXPECT_TRUE(seen.plain360);
    const bool expected[6] = {true, false, false, false, false, false};
    for (int i = 0; i < 6; i++) EXPECT_EQ(seen.marked[i], expected[i]) << 358 + i;
}

// ---- decoding and rules without a world -----------------------------------------------------

CommandCase command(u16 code, std::array<u32, 5> data) {
    // The body comes from the writer that builds character data, so the decoders below read the
    // layout of that data.
    const fixtures::ChaCase src = fixtures::chaCommandCase(code, 0, 0, 0, data);
    CommandCase c{};
    c.typeBits = src.type;
    // 24 bytes are the four with the command code plus five 32-bit data words.
    std::memcpy(c.body, src.body.data(), 24);
    return c;
}

TEST(AnmcmdDecode, ComboCameraFlareAndShake) {
    // The first word is packed: degrees in the low 16 bits, the target from bit 16, the look-at
    // freeze in bit 20 and the height tracking in bit 21. The other words are hundredths, so 250
    // is a distance of 2.5 and 75 a time of 0.75.
    const CommandCase cam = command(35, {90u | (2u << 16) | (1u << 20) | (1u << 21), 250, 120, 1500, 75});
    const ComboCameraSlot s = anmcmd_decodeComboCamera(&cam);
    EXPECT_FLOAT_EQ(s.direction, 3.14159265f / 2.0f);
    EXPECT_EQ(s.target, 2u);
    EXPECT_EQ(s.freezeLookAt, 1u);
    EXPECT_EQ(s.trackTargetHeight, 1u);
    EXPECT_FLOAT_EQ(s.distance, 2.5f);
    EXPECT_FLOAT_EQ(s.height, 1.2f);
    EXPECT_FLOAT_EQ(s.damping, 1.5f);
    EXPECT_FLOAT_EQ(s.time, 0.75f);
    const CommandCase west = command(34, {450, 0, 0, 0, 0});  // 450 degrees: a quarter turn past a whole one
    EXPECT_NEAR(anmcmd_decodeComboCamera(&west).direction, 3.14159265f / 2.0f, 1e-5f);

    // The colour word reads, from the top byte down, alpha 0x80, blue 0xC0, green 0xFF, red 0x20.
    // In the next word the bytes are inner alpha and tail width as parts of 255, then the end and
    // start distance. Those two are signed around 128 in steps of 1/32: 192 gives 2.0 and 96 gives
    // -1.0. The last word holds the length 12 above the sprite 7.
    const CommandCase flare = command(15, {1, 0x80C0FF20u, (64u << 24) | (255u << 16) | (192u << 8) | 96u, (12u << 16) | 7u, 0});
    const AnmcmdFlare f = anmcmd_decodeFlare(&flare);
    EXPECT_TRUE(f.custom);
    EXPECT_EQ(f.r, 0x20);
    EXPECT_EQ(f.g, 0xFF);
    EXPECT_EQ(f.b, 0xC0);
    EXPECT_EQ(f.maxAlpha, 0x80);
    EXPECT_FLOAT_EQ(f.startDist, -1.0f);
    EXPECT_FLOAT_EQ(f.endDist, 2.0f);
    EXPECT_FLOAT_EQ(f.tailWidth, 1.0f);
    EXPECT_FLOAT_EQ(f.innerAlpha, 64.0f / 255.0f);
    EXPECT_EQ(f.sprite, 7u);
    EXPECT_EQ(f.length, 12u);
    // A zero colour word means no custom flare, even though the word after it is not zero.
    const CommandCase plain = command(15, {1, 0, 5, 0, 0});
    EXPECT_FALSE(anmcmd_decodeFlare(&plain).custom);

    // Intensity and duration are hundredths, 20 and 25 giving 0.2 and 0.25; the fourth word asks
    // for the look position.
    const CommandCase shake = command(14, {0, 20, 25, 1, 0});
    const AnmcmdShake k = anmcmd_decodeShake(&shake);
    EXPECT_EQ(k.type, 0u);
    EXPECT_FLOAT_EQ(k.intensity, 0.2f);
    EXPECT_FLOAT_EQ(k.duration, 0.25f);
    EXPECT_TRUE(k.lookPosition);
}

// The sfx command's flare kind gives the weapon trail its settings, lights
// it and empties its ring on the case's first run; blood and sparks do nothing.
TEST(AnmcmdRun, SfxFlareLightsTheWeaponTrail) {
    ASSERT_EQ(withEnemies([&](World& w) {
                  Flare& t = w.a->weaponTrail;
                  t.Init(nullptr);
                  // A filled ring, so that the 0 checked after lighting shows it was emptied.
                  t.samples = 5;
                  CommandCase plain = command(15, {1, 0, 0, 0, 0});
                  // The last argument picks the kind of effect: 0 is blood and must leave the
                  // trail dark, 1 is the flare.
                  EXPECT_EQ(anmcmd_processSfxCommand(w.a, &plain, 0), 0);
                  EXPECT_FALSE(t.IsActive()) << "blood: nothing";
                  EXPECT_EQ(anmcmd_processSfxCommand(w.a, &plain, 1), 0);
                  EXPECT_TRUE(t.IsActive());
                  EXPECT_EQ(t.drawEnabled, 1);
                  EXPECT_EQ(t.samples, 0);
                  EXPECT_EQ(t.settings.r, 32) << "no colour: the defaults";
                  EXPECT_FLOAT_EQ(t.settings.edgeOffset1, 1.75f);
                  CommandCase custom = command(15, {1, 0x80C0FF20u, (64u << 24) | (255u << 16) | (192u << 8) | 96u,
                                                    (12u << 16) | 7u, 0});
                  // The decoded values arrive in the trail's settings under other names: start and
                  // end distance as the edge offsets, tail width as startPinch, sprite as texture.
                  anmcmd_processSfxCommand(w.a, &custom, 1);
                  const FlareSettings& s = t.settings;
                  EXPECT_EQ(s.r, 0x20);
                  EXPECT_EQ(s.a, 0x80);
                  EXPECT_FLOAT_EQ(s.edgeOffset0, -1.0f);
                  EXPECT_FLOAT_EQ(s.edgeOffset1, 2.0f);
                  EXPECT_FLOAT_EQ(s.startPinch, 1.0f);
                  EXPECT_FLOAT_EQ(s.innerAlpha, 64.0f / 255.0f);
                  EXPECT_EQ(s.texture, 7);
                  EXPECT_EQ(s.length, 12);
                  EXPECT_EQ(s.divisions, 8);
                  EXPECT_FLOAT_EQ(s.activeTimeLimit, 0.7f) << "the rest from the defaults";
              }),
              0);
}

// Code 24 lies inside the table but has an empty name, while 41 is past its end and gives null. A
// caller that prints the name must tell the two apart.
TEST(AnmcmdDecode, CommandTableNamesTheCodes) {
    EXPECT_STREQ(anmcmd_commandName(0), "chk key f");
    EXPECT_STREQ(anmcmd_commandName(19), "default");
    EXPECT_STREQ(anmcmd_commandName(24), "");
    EXPECT_STREQ(anmcmd_commandName(40), "constrain npc weap");
    EXPECT_EQ(anmcmd_commandName(41), nullptr);
}

// Challenge 8 is marked on each counter and 32 from the third on, so a count of 2 before the call
// is the first to mark it. The message comes at exactly the third, and only if it was not shown
// yet. At 255 the count wraps to 0 and nothing is marked.
TEST(AnmcmdRules, CounterChallengesAndMessage) {
    struct Case {
        u8 before;
        bool shown;
        AnmcmdCounterMarks out;
    } cases[] = {
        {0, false, {true, false, false}}, {1, false, {true, false, false}}, {2, false, {true, true, true}},
        {2, true, {true, true, false}},   {3, false, {true, true, false}},  {255, false, {false, false, false}},
    };
    for (const Case& c : cases) {
        u8 n = c.before;
        const AnmcmdCounterMarks m = anmcmd_countCounter(&n, c.shown);
        // The cast makes the expected value wrap as the counter does, 255 + 1 becoming 0.
        EXPECT_EQ(n, static_cast<u8>(c.before + 1));
        EXPECT_EQ(m.challenge8, c.out.challenge8) << int(c.before);
        EXPECT_EQ(m.challenge32, c.out.challenge32) << int(c.before);
        EXPECT_EQ(m.message24, c.out.message24) << int(c.before);
    }
}

TEST(AnmcmdRules, ComboEndSearchByWeapon) {
    // Each tune value is set to its own index, so a result tells which entry was read.
    for (u32 i = 184; i <= 195; i++) game_tune.setData(i, static_cast<float>(i));
    struct Case {
        u32 weapon, first;
    } cases[] = {{0, 184}, {1, 187}, {2, 190}, {3, 193}, {5, 193}};
    for (const Case& c : cases) {
        const AnmcmdComboSearch s = anmcmd_comboEndSearch(c.weapon);
        EXPECT_EQ(s.distance, static_cast<float>(c.first)) << c.weapon;
        EXPECT_EQ(s.height, static_cast<float>(c.first + 1)) << c.weapon;
        EXPECT_EQ(s.angle, static_cast<float>(c.first + 2)) << c.weapon;
    }
}

}  // namespace runtest

}  // namespace VORUNDEL_TEST_FILE
