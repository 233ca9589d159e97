// The player's decision tables: moves by stick, turns, idles, walk and run
// animations, stealth-kill variants, outfits and weapons.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/levelstart.h"
#include "game/player/standalone_figure.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Kept in single precision because the inputs are floats; the rows that pass kPi itself mean
// straight back.
constexpr float kPi = 3.14159265f;
// The tables are written in degrees while the tested functions take radians: deg(90) is about
// 1.5708.
float deg(float d) { return d * kPi / 180.0f; }

// Builds a stick input with the facing at 0, so the angle passed in is also the angle relative to
// him. Fields not listed here, such as hasTarget and contactFlags, start at zero, and canMove is
// on. A row that needs another value takes a copy and changes that one field.
VuduveSelectInput sel(u32 mode, bool locked, int padDir, float angle, float speed) {
    VuduveSelectInput in{};
    in.moveMode = mode;
    in.locked = locked;
    in.padDir = padDir;
    in.angle = angle;
    in.speed = speed;
    in.facing = 0.0f;
    in.canMove = true;
    return in;
}

// Selecting a move gives two answers, the move and a direction, where 10 stands for no direction.
// The free run and the ladder moves expect 10 even with the stick pushed, since they carry no side
// of their own.
TEST(VuduveTables, MoveSelectorByModeLockAndStick) {
    struct Case {
        const char* what;
        VuduveSelectInput in;
        u32 move, dir;
    };
    // The stick reads 4, yet the expected direction is 6: an angle of 135 degrees from a facing of
    // 0 falls on the left, and leaving the roof reports that side.
    VuduveSelectInput roofBack = sel(kMoveRoof, false, 4, deg(135.0f), 1.0f);
    VuduveSelectInput roofLeft = sel(kMoveRoof, false, 6, deg(270.0f), 1.0f);
    // A copy of the walk along the edge with one contact flag added, so the change from
    // kMoveRoofWalk to kMoveNone can have no other cause.
    VuduveSelectInput roofBlocked = roofLeft;
    roofBlocked.contactFlags = 0x100;
    // The stick direction says 2 but the expected step is to the left with direction 6. With a
    // target the side comes from the angle, 90 degrees counter-clockwise from the facing, and not
    // from padDir.
    VuduveSelectInput stealthTarget = sel(kMoveStealth, false, 2, deg(90.0f), 1.0f);
    stealthTarget.hasTarget = true;
    // The stick is fully pushed straight ahead, so the expected kMoveNone has to come from the
    // cleared canMove and not from a centred stick.
    VuduveSelectInput cannot = sel(kMoveNormal, false, 0, 0.0f, 1.0f);
    cannot.canMove = false;
    // Under a lock the strength of the push picks the move: 0.5 sideways walks and 0.8 steps. The
    // D-pad row has speed 0 and still steps, because its direction is set. On a wall padDir
    // decides the side: 3 gives 2 although its angle is 135 degrees, and 6 stays 6. Rows at 89 and
    // 90 degrees sit on the two sides of the limit for running freely.
    const Case cases[] = {
        // A quarter turn counter-clockwise from the facing (+90 degrees) lies to the left.
        {"lock, side push 0.5 left", sel(kMoveNormal, true, 6, deg(90.0f), 0.5f), kMoveSideWalkLeft, 6},
        {"lock, side push 0.5 right", sel(kMoveNormal, true, 2, deg(270.0f), 0.5f), kMoveSideWalkRight, 2},
        {"lock, push 0.8 left", sel(kMoveNormal, true, 6, deg(90.0f), 0.8f), kMoveCombatStepLeft, 6},
        {"lock, D-pad right", sel(kMoveNormal, true, 2, deg(270.0f), 0.0f), kMoveCombatStepRight, 2},
        {"lock, front", sel(kMoveNormal, true, 0, 0.0f, 1.0f), kMoveCombatStepFront, 0},
        {"lock, back", sel(kMoveNormal, true, 4, kPi, 1.0f), kMoveCombatStepBack, 4},
        {"lock, neutral", sel(kMoveNormal, true, 10, kPadNoAngle, 0.0f), kMoveNone, 10},
        {"no lock, 89 degrees runs", sel(kMoveNormal, false, 2, deg(89.0f), 1.0f), kMoveRun, 10},
        {"no lock, 90 degrees", sel(kMoveNormal, false, 2, deg(90.0f), 1.0f), kMoveNone, 10},
        {"no lock, cannot move", cannot, kMoveNone, 10},
        {"ladder up", sel(kMoveLadder, false, 0, 0.0f, 1.0f), kMoveClimbUp, 10},
        {"ladder down", sel(kMoveLadder, false, 4, kPi, 1.0f), kMoveClimbDown, 10},
        {"ladder diagonal", sel(kMoveLadder, false, 1, deg(45.0f), 1.0f), kMoveNone, 10},
        {"wall up", sel(kMoveWall, false, 0, 0.0f, 1.0f), kMoveNone, 10},
        {"wall down", sel(kMoveWall, false, 4, kPi, 1.0f), kMoveNone, 10},
        {"wall right diagonal", sel(kMoveWall, false, 3, deg(135.0f), 1.0f), kMoveWallWalk, 2},
        {"wall left", sel(kMoveWall, false, 6, deg(270.0f), 1.0f), kMoveWallWalk, 6},
        {"roof, 135 degrees from the edge", roofBack, kMoveLeaveRoof, 6},
        {"roof along the edge", roofLeft, kMoveRoofWalk, 6},
        {"roof blocked", roofBlocked, kMoveNone, 10},
        {"stealth 89 degrees", sel(kMoveStealth, false, 2, deg(89.0f), 1.0f), kMoveStealthWalk, 10},
        {"stealth with a target", stealthTarget, kMoveStealthStepLeft, 6},
    };
    // The row's name goes into each message because a failing line number alone doesn't tell which
    // row broke. EXPECT lets the remaining rows run.
    for (const Case& c : cases) {
        const VuduveSelectResult r = vuduve_selectMove(c.in);
        EXPECT_EQ(r.move, c.move) << c.what;
        EXPECT_EQ(r.dir, c.dir) << c.what;
    }
    // leaveRoof is a separate output next to the move, so a result can have the right move and
    // still fail here.
    EXPECT_TRUE(vuduve_selectMove(roofBack).leaveRoof);
}

// The turn is chosen from the angle between facing and target, with limits that depend on what he
// was doing. The facing stays 0, so the target column is the size of the turn.
TEST(VuduveTables, TurnsByThresholdAndPermission) {
    // sinceRun and duringRun tell how long ago he ran and for how long; anim and animTime tell
    // what is playing and since when. The running row needs a small sinceRun, the idle rows a long
    // enough animTime.
    struct Case {
        const char* what;
        u32 mode;
        bool locked;
        float sinceRun, duringRun, speed, target;
        u32 anim;
        float animTime;
        bool turnAnimOn;
        u32 turn;
    };
    // Neighbouring rows bracket each limit. Walking, 135 degrees turns and 130 doesn't; idle, 22.5
    // turns and 20 doesn't. After a run 115 degrees is already enough for kTurn180. A lock turns
    // at 45 degrees with turn animations off, while without one even 170 degrees gives nothing
    // when they are off. An idle of 0.2 blocks the 100-degree turn that an idle of 1.0 allows.
    const Case cases[] = {
        {"just stopped running, 115 degrees", kMoveNormal, false, 0.1f, 0.5f, 1.0f, deg(115.0f), 42, 0.0f, true, kTurn180},
        {"walking, 135 degrees", kMoveNormal, false, 5.0f, 0.0f, 1.0f, deg(135.0f), 30, 1.0f, true, kTurnNormal},
        {"walking, 130 degrees", kMoveNormal, false, 5.0f, 0.0f, 1.0f, deg(130.0f), 30, 1.0f, true, kTurnNone},
        {"locked, 45 degrees", kMoveNormal, true, 5.0f, 0.0f, 0.2f, deg(45.0f), 0, 1.0f, false, kTurnNormal},
        {"idle, slow stick, 100 degrees", kMoveNormal, false, 5.0f, 0.0f, 0.3f, deg(100.0f), 0, 1.0f, true, kTurnSmall},
        {"idle, 22.5 degrees", kMoveNormal, false, 5.0f, 0.0f, 0.3f, deg(22.5f), 0, 1.0f, true, kTurnSmall},
        {"idle, 20 degrees", kMoveNormal, false, 5.0f, 0.0f, 0.3f, deg(20.0f), 0, 1.0f, true, kTurnNone},
        {"idle too short", kMoveNormal, false, 5.0f, 0.0f, 0.3f, deg(100.0f), 0, 0.2f, true, kTurnNone},
        {"turn animations off", kMoveNormal, false, 5.0f, 0.0f, 1.0f, deg(170.0f), 0, 1.0f, false, kTurnNone},
        {"ladder", kMoveLadder, false, 5.0f, 0.0f, 1.0f, deg(170.0f), 0, 1.0f, true, kTurnNone},
        {"roof, slow stick", kMoveRoof, false, 5.0f, 0.0f, 0.1f, deg(120.0f), 6, 1.0f, true, kTurn180},
    };
    for (const Case& c : cases) {
        // A fresh, zeroed input for each row, so no field carries over from the row before.
        VuduveTurnInput in{};
        in.moveMode = c.mode;
        in.locked = c.locked;
        in.timeSinceRun = c.sinceRun;
        in.timeDuringRun = c.duringRun;
        in.speed = c.speed;
        in.anim = c.anim;
        in.animTime = c.animTime;
        in.turnAnimOn = c.turnAnimOn;
        in.facing = 0.0f;
        in.target = c.target;
        EXPECT_EQ(vuduve_chooseTurn(in), c.turn) << c.what;
    }
    // Whole degrees are cut off, not rounded: 90.7 gives 90, and 3.0 radians is about 171.9
    // degrees and gives 171.
    EXPECT_EQ(vuduve_turnDegrees(deg(90.7f)), 90);
    EXPECT_EQ(vuduve_turnDegrees(3.0f), 171);
}

// The variant can come from a packed word, from held keys or from a random number. The three kinds
// of kill differ in how many variants they accept, so one field value can mean different variants.
TEST(VuduveTables, StealthVariants) {
    // One field value with the variant expected from it for a single, a double and a wall kill.
    struct Case {
        u32 field;
        u32 single, dbl, wall;
    };
    // A value a kill has no variant for falls back to 0: field 3 is variant 3 for a single kill
    // but 0 for the wall. Field 7 must give 0 as well; reading just two bits of it would give 3,
    // so the third bit has to be looked at.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 0, 2}, {3, 3, 0, 0}, {4, 0, 0, 0}, {7, 0, 0, 0}};
    for (const Case& c : cases) {
        // The single field starts at bit 16. The sixteen bits below it are set to ones to show
        // that they don't leak in: field 1 makes 0x1FFFF and must still read as 1.
        EXPECT_EQ(vuduve_singleVariantOfWord(c.field << 16 | 0xFFFF), c.single) << c.field;
        // The double field starts at bit 19, directly above the three bits of the single one.
        EXPECT_EQ(vuduve_doubleVariantOfWord(c.field << 19), c.dbl) << c.field;
        // The wall field starts at bit 22, and 0x3F0000 fills both fields below it with ones.
        // Field 1 makes 0x7F0000 and must read as 1.
        EXPECT_EQ(vuduve_wallVariantOfWord(c.field << 22 | 0x3F0000u), c.wall) << c.field;
    }
    // Keys build on one another: 32 gives variant 1, adding 128 gives 2 and adding 16 gives 3.
    // Without 32, 128 alone gives 0, and 16 alone leaves the choice to the random number.
    EXPECT_EQ(vuduve_singleVariantByKeys(32 | 128 | 16), 3u);
    EXPECT_EQ(vuduve_singleVariantByKeys(32 | 128), 2u);
    EXPECT_EQ(vuduve_singleVariantByKeys(32), 1u);
    EXPECT_EQ(vuduve_singleVariantByKeys(128), 0u);
    EXPECT_EQ(vuduve_singleVariantByKeys(16), static_cast<u32>(kVariantByRandom));
    // The wall kill goes up to variant 2 with 32 and 128 held; no keys at all hand the choice to
    // the random number.
    EXPECT_EQ(vuduve_wallVariantByKeys(32 | 128), 2u);
    EXPECT_EQ(vuduve_wallVariantByKeys(0), static_cast<u32>(kVariantByRandom));
    // Both ends of each band of the random number are listed: 0 to 29, 30 to 59, 60 to 89 and 90
    // to 100. The wall kill has no fourth variant, so 90 and above stay at 2.
    const int rs[] = {0, 29, 30, 59, 60, 89, 90, 100};
    const u32 single[] = {0, 0, 1, 1, 2, 2, 3, 3};
    const u32 wall[] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vuduve_singleVariantByRandom(rs[i]), single[i]) << rs[i];
        EXPECT_EQ(vuduve_wallVariantByRandom(rs[i]), wall[i]) << rs[i];
    }
}

// The idle choice says whether to change, to which animation and with which flags. Its rows also
// walk through the raven's sequence: 13 while the arm goes up, then 9 once that is done.
TEST(VuduveTables, IdleByModeAlertAndRaven) {
    struct Case {
        const char* what;
        // The rows fill this structure by position, so a field added or moved in VuduveIdleInput
        // shifts the meaning of each value after it without a compile error in most cases.
        VuduveIdleInput in;
        bool change;
        u32 anim, flags;
    };
    // The last two values are the current animation and whether it has finished. With the raven
    // landing, 13 unfinished asks for no change and 13 finished goes on to 9. Once at 9 he stays
    // there even though the landing value is off, while the same inputs from animation 0 give the
    // plain idle.
    const Case cases[] = {
        {"ladder", {kMoveLadder, false, 0, false, false, false, false, 0, false}, true, 110, 0x90000},
        {"stealth", {kMoveStealth, false, 3, false, false, false, false, 0, false}, true, 6, 0x10000},
        {"wall corner", {kMoveWall, true, 0, false, false, false, false, 0, false}, true, 7, 0x210000},
        {"alert", {kMoveNormal, false, 1, false, true, true, false, 0, false}, true, 1, 0x10000},
        {"alert on the ferry", {kMoveNormal, false, 1, true, false, false, false, 1, false}, true, 0, 0x10000},
        {"raven away", {kMoveNormal, false, 0, false, true, false, true, 0, false}, true, 0, 0x10000},
        {"raven landing", {kMoveNormal, false, 0, false, true, true, true, 0, false}, true, 13, 0},
        {"raven near, not landing", {kMoveNormal, false, 0, false, true, true, false, 0, false}, true, 0, 0x10000},
        {"arm raised, done", {kMoveNormal, false, 0, false, true, true, true, 13, true}, true, 9, 0x10000},
        {"arm raising", {kMoveNormal, false, 0, false, true, true, true, 13, false}, false, 13, 0},
        {"raven on the arm", {kMoveNormal, false, 0, false, true, true, false, 9, false}, true, 9, 0x10000},
    };
    for (const Case& c : cases) {
        const VuduveIdleChoice r = vuduve_chooseIdle(c.in);
        EXPECT_EQ(r.change, c.change) << c.what;
        // Without a change the animation and flags of the answer carry no meaning, so the row's
        // values for them are not compared.
        if (!c.change) continue;
        EXPECT_EQ(r.anim, c.anim) << c.what;
        EXPECT_EQ(r.flags, c.flags) << c.what;
    }
    // The roof idle also asks for his velocity to be zeroed, an answer the table has no column
    // for.
    EXPECT_TRUE(vuduve_chooseIdle({kMoveRoof, false, 0, false, false, false, false, 0, false}).zeroVelocity);
}

// A raven flying in to land counts as near by its flat distance alone: one
// coming down from high overhead makes him raise his arm (animation 13).
TEST(VuduveTables, ALandingRavenIsNearByItsFlatDistance) {
    // The flat distance of (3, 0, 4) is exactly 5 and doesn't count as near, so the limit itself
    // is outside. At (3, 8, 0) the full distance is about 8.5, but the flat one is 3 and he raises
    // his arm.
    struct Case {
        const char* what;
        Point4d raven;
        u32 anim;
    } cases[] = {
        {"3 away, 8 above", Point4d(3, 8, 0, 1), 13},
        {"4.9 away, level", Point4d(0, 0, 4.9f, 1), 13},
        {"3 away, 40 below", Point4d(0, -40, 3, 1), 13},
        {"5 away", Point4d(3, 0, 4, 1), 0},
        {"6 away, level", Point4d(6, 0, 0, 1), 0},
    };
    // Both figures are made anew for each row, because a changed animation from one row would
    // alter the idle chosen in the next.
    for (const Case& c : cases) {
        auto hero = playertest::Figure::make<Player>(kObjPlayer, 6, Point4d(0, 0, 0, 1));
        auto bird = playertest::Figure::make<Spirit>(kObjSpirit, 30, c.raven);
        Player* p = static_cast<Player*>(hero->o);
        Spirit* s = static_cast<Spirit*>(bird->o);
        p->moveMode = kMoveNormal;
        p->anim = kAnimIdle;
        // The player gets a pointer to the bird's handle, so the bird has to live until the call
        // below is over.
        p->spirits[0] = &bird->h;
        p->spiritCount = 1;
        // Flying to him, in its landing flight.
        s->state = kRavenFlyToPlayer;
        // The landing thread is written into its slot by hand: in use, number 10 and current.
        // Nothing executes the path here, so it just has to be found.
        s->path.threads[1].inUse = 1;
        s->path.threads[1].threadId = 10;
        s->path.currThread = &s->path.threads[1];
        // Starts from real positions and the bird's own state, and so covers how the near and
        // landing inputs are worked out, which the idle table above fills in directly.
        vuduveSetIdleAnim(&hero->h, true);
        EXPECT_EQ(p->anim, c.anim) << c.what;
    }
}

// Changing between walk and run should keep the legs in step, hold a run briefly when the stick
// eases, and slow down differently by weapon.
TEST(VuduveTables, MoveAnimationPhaseHoldAndWeapon) {
    struct Case {
        const char* what;
        u32 weapon, mode, alert, cur, frame;
        float speed, timeInAnim;
        bool change;
        u32 anim, start, blend;
    };
    const float walk = 0.6f;  // the stick speed at which walking becomes running
    // Between moving animations the new one starts a frame further on: 5 gives 6, 10 gives 11, and
    // 21 wraps to 0. From the idle it starts at 0 whatever the frame was. The run is held up to
    // and including 0.5 s and let go at 0.51. The sword and bow slow through 87, while the taiaha
    // goes straight to 30 with the longer blend of 8.
    const Case cases[] = {
        {"walk to run keeps the phase", kWeaponSword, 0, 0, 30, 21, 0.9f, 0.1f, true, 42, 0, 4},
        {"alert run", kWeaponAxe, 0, 3, 30, 5, 0.9f, 0.1f, true, 43, 6, 4},
        {"run held for 0.5 s", kWeaponSword, 0, 0, 42, 5, 0.3f, 0.5f, false, 42, 0, 4},
        {"sword slows to 87", kWeaponSword, 0, 0, 42, 10, 0.3f, 0.51f, true, 87, 11, 4},
        {"bow slows to 87", kWeaponBow, 0, 0, 43, 10, 0.3f, 0.6f, true, 87, 11, 4},
        {"taiaha slows to 30", kWeaponTaiaha, 0, 0, 42, 10, 0.3f, 0.6f, true, 30, 11, 8},
        {"idle to walk", kWeaponNone, 0, 0, 0, 10, 0.3f, 0.1f, true, 30, 0, 4},
        {"idle to run", kWeaponNone, 0, 0, 0, 10, 0.9f, 0.1f, true, 42, 0, 4},
        {"stealth fast", kWeaponNone, 1, 0, 32, 7, 0.9f, 0.1f, true, 72, 8, 4},
    };
    for (const Case& c : cases) {
        VuduveMoveAnimInput in{};
        in.weapon = c.weapon;
        in.moveMode = c.mode;
        in.alertState = c.alert;
        in.currAnim = c.cur;
        in.currFrame = c.frame;
        in.padSpeed = c.speed;
        in.walkLimit = walk;
        in.timeInAnim = c.timeInAnim;
        const VuduveMoveAnimChoice r = vuduve_chooseMoveAnim(in);
        EXPECT_EQ(r.change, c.change) << c.what;
        // A held animation has no start frame or blend to compare; the row's values there are
        // fillers.
        if (!c.change) continue;
        EXPECT_EQ(r.anim, c.anim) << c.what;
        EXPECT_EQ(r.startFrame, c.start) << c.what;
        EXPECT_EQ(r.blend, c.blend) << c.what;
    }
}

TEST(VuduveTables, MoveRateAndSmallTurnRate) {
    // Below the walk limit a light push asks for 20, while a centred stick and a push above the
    // limit both ask for 30.
    EXPECT_FLOAT_EQ(vuduve_askedMoveRate(0.3f, 0.6f, 20.0f), 20.0f);
    EXPECT_FLOAT_EQ(vuduve_askedMoveRate(0.0f, 0.6f, 20.0f), 30.0f);
    EXPECT_FLOAT_EQ(vuduve_askedMoveRate(0.7f, 0.6f, 20.0f), 30.0f);
    // The rate moves by 0.1 a call and doesn't overshoot: 29.95 ends at 30 and not at 30.05. The
    // third argument is a floor, so 10 asked from 10 gives 20.
    EXPECT_FLOAT_EQ(vuduve_easeMoveRate(20.0f, 30.0f, 20.0f), 20.1f);
    EXPECT_FLOAT_EQ(vuduve_easeMoveRate(29.95f, 30.0f, 20.0f), 30.0f);
    EXPECT_FLOAT_EQ(vuduve_easeMoveRate(10.0f, 10.0f, 20.0f), 20.0f);
    // Each result is fed back in, so the small step of one call adds up: thirty calls at full push
    // reach 0.349066. At 0.9 the starting rate comes back unchanged.
    float rate = 0.043633f;
    for (int i = 0; i < 30; i++) rate = vuduve_smallTurnRate(rate, 1.0f);
    EXPECT_FLOAT_EQ(rate, 0.349066f);
    EXPECT_FLOAT_EQ(vuduve_smallTurnRate(0.043633f, 0.9f), 0.043633f);
}

// A step sounds on fixed frames of each animation, and 99999 means no sound.
TEST(VuduveTables, FootstepsByFrameAndTheRunsOnlyWithEnvironmentParticles) {
    struct Case {
        u32 anim, frame, counter;
        bool particles;
        u32 sound;
    };
    // The walks sound without particles, the runs 42 and 43 just with them: frame 8 of 42 gives
    // 194 or nothing by that switch alone. Frame 9 is silent with particles on, and so is 87 on
    // frame 8. An even counter lets frame 12 of animation 30 sound; the odd 7 doesn't.
    const Case cases[] = {
        {32, 0, 2, false, 190},  {32, 31, 4, false, 190}, {30, 2, 0, false, 193},   {30, 12, 6, false, 193},
        {30, 12, 7, true, 99999}, {42, 8, 0, true, 194},  {43, 19, 0, true, 194},   {42, 8, 0, false, 99999},
        {42, 9, 0, true, 99999}, {87, 8, 0, true, 99999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vuduve_footstepSound(c.anim, c.frame, c.counter, c.particles), c.sound)
            << c.anim << " " << c.frame << " " << c.counter;
}

// The body model follows an order of precedence: a chosen outfit first, then the bits, then the
// level.
TEST(PlayerTables, OutfitPrecedence) {
    struct Case {
        u32 outfit, bits;
        s32 level;
        const char* file;
    };
    // Level 20 alone gives the winter model, but bits 0x3 there give the war paint, which also
    // wins over the model of bit 0x2. Outfit 5 beats both bit 0x1 and the winter level.
    const Case cases[] = {
        {0, 0, 20, "characters\\vuduve\\winter\\vuduve.amd"},
        {0, 0, 21, "characters\\vuduve\\nohood\\hooddown.amd"},
        {0, 0, 13, "characters\\vuduve\\vuduve.amd"},
        {0, 0x3, 20, "characters\\vuduve\\warpaint\\warpaint.amd"},
        {0, 0x2, 13, "characters\\vuduve\\kabuki\\kabuki.amd"},
        {0, 0x20, 13, "characters\\vuduve\\halvoskin\\halvoskin.amd"},
        {5, 0x1, 20, "characters\\vuduve\\undead\\undead.amd"},
        {7, 0x4, 13, "characters\\vuduve\\furskin\\furskin.amd"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(player_bodyFilename(c.outfit, c.bits, static_cast<eLevel>(c.level)), c.file)
            << c.outfit << " " << c.bits << " " << c.level;
}

// The result is a mask: 1 is the sword, 2 the bow, 4 the taiaha and 8 the axe, so 15 is the full
// set.
TEST(PlayerTables, WeaponFlagsByLevelIdolsAndLostWeapons) {
    struct Case {
        const char* what;
        // Filled by position: idols, the all-weapons switch, the stealth test, the level, the
        // stored flags and then the four lost-weapon marks in the order of the mask bits.
        PlayerWeaponInputs in;
        u32 flags;
    };
    // Six idols or the all-weapons switch give 15 on a level number as low as 2. Level 16 grants 3
    // and keeps the stored 8, which makes 11. A lost weapon is taken out of the level's set: 22
    // without the bow leaves 5, and 28 without the axe leaves 7.
    const Case cases[] = {
        {"six idols", {6, false, 3, 2, 0, false, false, false, false}, 15},
        {"all weapons", {0, true, 3, 2, 0, false, false, false, false}, 15},
        {"sword stealth test", {0, false, 0, 20, 0, false, false, false, false}, 1},
        {"taiaha stealth test", {0, false, 2, 20, 0, false, false, false, false}, 5},
        {"training 3", {0, false, 3, 3, 0, false, false, false, false}, 1},
        {"inn 9", {0, false, 3, 9, 0, false, false, false, false}, 3},
        {"training 6", {0, false, 3, 6, 0, false, false, false, false}, 7},
        {"grid", {0, false, 3, 0, 0, false, false, false, false}, 15},
        {"level 12", {0, false, 3, 12, 0, false, false, false, false}, 15},
        {"arena", {0, false, 3, 33, 0, false, false, false, false}, 15},
        {"13", {0, false, 3, 13, 0, false, false, false, false}, 1},
        {"13 sword lost", {0, false, 3, 13, 0, true, false, false, false}, 0},
        {"16 keeps stored", {0, false, 3, 16, 8, false, false, false, false}, 11},
        {"22 bow lost", {0, false, 3, 22, 0, false, true, false, false}, 5},
        {"26", {0, false, 3, 26, 0, false, false, false, false}, 15},
        {"28 axe lost", {0, false, 3, 28, 0, false, false, false, true}, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(player_weaponFlags(c.in), c.flags) << c.what;
}

TEST(PlayerTables, HierarchiesHitPointsAndScrolls) {
    // Weapon numbers and hierarchy numbers don't run in the same order: 1 maps to 3 and 2 to 2.
    // Number 5 gives 255, and an unknown 9 falls back to 1.
    const u32 in[] = {0, 1, 2, 3, 4, 5, 9};
    const u32 out[] = {1, 3, 2, 4, 1, 255, 1};
    for (int i = 0; i < 7; i++) EXPECT_EQ(Player::getWeaponHierIdx(in[i]), out[i]) << in[i];
    // The maximum is capped at 100: 90 and 30 give 100, not 120, while 50 and 30 give the plain
    // sum.
    EXPECT_FLOAT_EQ(player_addMaxHitPoint(90.0f, 30.0f), 100.0f);
    EXPECT_FLOAT_EQ(player_addMaxHitPoint(50.0f, 30.0f), 80.0f);
    // A bare player without a figure is enough, as the scroll counter is a plain member. Both ways
    // of changing it stop at 8: setting 20 stores 8, and adding one at 8 changes nothing.
    Player p{};
    p.setSaveScrollCnt(20);
    EXPECT_EQ(p.saveScrollCnt, 8u);
    p.addSaveScroll();
    EXPECT_EQ(p.saveScrollCnt, 8u);
    p.setSaveScrollCnt(3);
    p.addSaveScroll();
    EXPECT_EQ(p.saveScrollCnt, 4u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
