// Hit classification and the choice of a reaction: height bands and trips,
// power and direction rules, the standing and getting-up tables, flinches,
// the blocked-attacker list, the dummy's counters and the sender rule.
#include "combat/knockb.h"

#include <gtest/gtest.h>

#include "flow/gametune.h"
#include "game/combat/combat_fixture.h"
#include "obj/obj.h"

namespace VORUNDEL_TEST_FILE {

namespace kbtest {

// Headings in the direction cases are multiples of this. The victim looks along 0, so pi is behind
// him.
constexpr float kPi = 3.14159265f;

TEST(KnockbClassify, HeightBands) {
    // Indexed by the value of the attack height. The seventeen heights fold into three centres: 0,
    // 1, 9 and 13 are high; 3, 4, 11, 12, 15 and 16 are low; the remaining seven are mid. A new
    // height needs an entry here and a larger loop bound.
    const eAttackHeight band[17] = {kAttackHighCenter, kAttackHighCenter, kAttackMidCenter, kAttackLowCenter,
                                    kAttackLowCenter,  kAttackMidCenter,  kAttackMidCenter, kAttackMidCenter,
                                    kAttackMidCenter,  kAttackHighCenter, kAttackMidCenter, kAttackLowCenter,
                                    kAttackLowCenter,  kAttackHighCenter, kAttackMidCenter, kAttackLowCenter,
                                    kAttackLowCenter};
    for (u32 h = 0; h < 17; h++) EXPECT_EQ(knockb_getHeightBand(eAttackHeight(h)), band[h]) << h;
    // The three trip heights all lie in the low band, so the band by itself cannot tell a trip
    // from a plain low blow.
    for (u32 h = 0; h < 17; h++) EXPECT_EQ(knockb_isTripHeight(eAttackHeight(h)), h == 4 || h == 12 || h == 16) << h;
}

TEST(KnockbClassify, LowBlowsTripInsideTheTuningRadius) {
    const float saved = game_tune.getData(133);
    // The radius comes from entry 133 of the global tuning table. It is pinned to 1.5 so that the
    // distances below mean the same whatever table is loaded, and it is put back at the end for
    // the tests that follow.
    game_tune.setData(133, 1.5f);
    const Point4d attacker(0, 0, 0, 1);
    // The rule works in both directions: a low left or right blow becomes a trip inside the
    // radius, and a trip outside it falls back to a low blow. Mid blows stay as they are even at
    // 0.1, and a centre trip remains a trip at 9.
    struct Case {
        eAttackHeight h;
        Point4d victim;
        eAttackHeight out;
    } cases[] = {
        {kAttackLowLeft, Point4d(1.0f, 0, 0, 1), kAttackTripLeft},    {kAttackTripLeft, Point4d(1.0f, 0, 0, 1), kAttackTripLeft},
        {kAttackLowLeft, Point4d(1.6f, 0, 0, 1), kAttackLowLeft},     {kAttackTripLeft, Point4d(0, 0, 1.6f, 1), kAttackLowLeft},
        {kAttackLowRight, Point4d(0, 2.9f, 1.0f, 1), kAttackTripRight}, {kAttackTripRight, Point4d(0, 3.5f, 0, 1), kAttackLowRight},
        {kAttackMidLeft, Point4d(0.1f, 0, 0, 1), kAttackMidLeft},      {kAttackTripCenter, Point4d(9, 0, 0, 1), kAttackTripCenter},
    };
    // Height weighs less than distance along the ground. A victim 2.9 up and 1.0 to the side is
    // about 3.07 away in a straight line, yet counts as inside a radius of 1.5; one 3.5 straight
    // up does not.
    for (const Case& c : cases)
        EXPECT_EQ(knockb_tripOrLow(c.h, knockb_insideTripRadius(&attacker, &c.victim)), c.out)
            << c.h << " at " << c.victim.x << "," << c.victim.y << "," << c.victim.z;
    game_tune.setData(133, saved);
}

TEST(KnockbClassify, PowerRule) {
    // Defaults: an enemy victim alive, hit by an armed enemy.
    KnockbPowerIn base{false, false, 10, false, true, true, false, 0, 0};
    // Each row copies the base and changes what its name says. The stunning punch needs four
    // things together: the player as sender, weapon 5, animation 352 and a victim who is not the
    // player. Three of the rows after it each break one of these and fall back to normal power.
    struct Case {
        const char* what;
        KnockbPowerIn in;
        eHitPower out;
    } cases[] = {
        {"plain blow", base, kHitNormal},
        {"killing blow", [&] { auto i = base; i.victimHitPoints = 0; return i; }(), kHitHeavy},
        {"killing blow, no-power bit", [&] { auto i = base; i.victimHitPoints = -5; i.noPowerBit = true; return i; }(), kHitNormal},
        {"level object, alive", [&] { auto i = base; i.levelObjectSender = true; return i; }(), kHitNormal},
        {"level object, kills", [&] { auto i = base; i.levelObjectSender = true; i.victimHitPoints = 0; return i; }(), kHitHeavy},
        {"stunning punch", [&] { auto i = base; i.senderIsPlayer = true; i.senderWeapon = 5; i.senderAnim = 352; return i; }(), kHitHeavy},
        {"punch in another animation", [&] { auto i = base; i.senderIsPlayer = true; i.senderWeapon = 5; i.senderAnim = 351; return i; }(), kHitNormal},
        {"armed player in 352", [&] { auto i = base; i.senderIsPlayer = true; i.senderWeapon = 0; i.senderAnim = 352; return i; }(), kHitNormal},
        {"the player as victim", [&] { auto i = base; i.victimIsPlayer = true; i.senderIsPlayer = true; i.senderWeapon = 5; i.senderAnim = 352; return i; }(), kHitNormal},
        {"no sender", [&] { auto i = base; i.hasSender = false; return i; }(), kHitNormal},
    };
    // A killing blow is one that leaves zero hit points or fewer, so 0 is already heavy. The
    // no-power bit wins over that: at -5 with the bit set the result is still normal.
    for (const Case& c : cases) EXPECT_EQ(knockb_hitPowerRule(c.in), c.out) << c.what;
}

TEST(KnockbClassify, DirectionRule) {
    // The victim faces +z (heading 0); the attacker stands in front facing it (heading pi).
    KnockbDirIn base{false, true, true, false, kPostureStanding, false, 0, 0.0f, kPi, 0.0f, kAttackMidCenter};
    // A centre blow, an unarmed one and one from a level object go by where the attacker stands: 0
    // is front, pi/2 left, pi back and 3pi/2 right. An armed left or right blow goes by its line
    // of travel instead. That is why a high left blow from the right gives right when unarmed,
    // while the armed one face to face gives left.
    struct Case {
        const char* what;
        KnockbDirIn in;
        eDir out;
    } cases[] = {
        {"mid centre from the front", base, kDirFront},
        {"mid centre from behind", [&] { auto i = base; i.senderAngle = kPi; return i; }(), kDirBack},
        {"no sender", [&] { auto i = base; i.hasSender = false; i.senderAngle = kPi; return i; }(), kDirFront},
        {"unarmed from the right", [&] { auto i = base; i.senderUnarmed = true; i.height = kAttackHighLeft; i.senderAngle = 3 * kPi / 2; return i; }(), kDirRight},
        {"level object on the left", [&] { auto i = base; i.levelObjectSender = true; i.senderAngle = kPi / 2; return i; }(), kDirLeft},
        {"lying face down (player 58)", [&] { auto i = base; i.victimPosture = kPostureFloor; i.victimIsPlayer = true; i.victimAnim = 58; return i; }(), kDirBack},
        {"lying face down (enemy 143)", [&] { auto i = base; i.victimPosture = kPostureKilled; i.victimAnim = 143; i.senderAngle = kPi; return i; }(), kDirBack},
        {"lying face up", [&] { auto i = base; i.victimPosture = kPostureFloor; i.victimAnim = 58; i.senderAngle = kPi; return i; }(), kDirFront},
        // A left blow from a face-to-face attacker travels along pi + pi/2 = 3pi/2: across the victim.
        {"left blow face to face", [&] { auto i = base; i.height = kAttackHighLeft; return i; }(), kDirLeft},
        {"right blow face to face", [&] { auto i = base; i.height = kAttackHighRight; return i; }(), kDirRight},
        // An attacker facing across the victim: a left blow's line (pi) meets
        // the victim's face, a right blow's (0) runs with its back.
        {"left blow against the victim", [&] { auto i = base; i.height = kAttackMidLeft; i.senderFacing = kPi / 2; return i; }(), kDirFront},
        {"right blow along the victim", [&] { auto i = base; i.height = kAttackLowRight; i.senderFacing = kPi / 2; return i; }(), kDirBack},
    };
    // A lying victim overrides the attacker's place: face down gives back even with the attacker
    // in front, and face up gives front even with him behind. The animation number is read
    // together with who the victim is, as 58 means face down for the player but not for an enemy.
    for (const Case& c : cases) EXPECT_EQ(knockb_hitDirRule(c.in), c.out) << c.what;
}

// Builds a private record, so cases can be listed in a table without touching the shared one. It
// has no sender; what the choice needs to know of the attacker is carried by KnockbVictim.
KnockbParam blow(eAttackHeight h, eDir dir, eHitPower power = kHitNormal, ePosture posture = kPostureStanding, u32 weapon = 0) {
    KnockbParam p;
    p.set(posture, h, power, dir, knockb_getHeightBand(h), weapon, nullptr);
    return p;
}

KnockbVictim enemy() {
    // The braces clear all the fields first, so a victim starts with both feet level in the rules'
    // eyes, no parts cut and no animation. Tests switch on the one trait they are about.
    KnockbVictim v{};
    v.isEnemy = true;
    v.alive = true;
    v.playerWeapon = 0;
    return v;
}

TEST(KnockbChoose, StandingTable) {
    KnockbVictim e = enemy();
    // The two variants differ from the plain enemy in one field each, so where a row pair gives
    // different results the cause is the forward foot or the missing arm.
    KnockbVictim leftFoot = e;
    leftFoot.leftFootForward = true;
    KnockbVictim oneArm = e;
    oneArm.cutMask = kCutLeftArm;
    // A choice is the reaction, its power and a number for the side. The power follows the blow, 1
    // for heavy and 0 for normal. In the torso and side-head rows the side is 6 for a left blow
    // and 2 for a right one, and 0 is used where the reaction has no side.
    struct Case {
        KnockbParam p;
        KnockbVictim v;
        KnockbChoice out;
    } cases[] = {
        // A killing blow from the front at height 7.
        {blow(kAttackSlashLeft, kDirFront, kHitHeavy), e, {kKbDcutTorso, 1, 6}},
        {blow(kAttackSlashRight, kDirFront), e, {kKbDcutTorso, 0, 2}},
        {blow(kAttackUpcutLeft, kDirFront), e, {kKbUpcutTorso, 0, 6}},
        {blow(kAttackUpcutRight, kDirFront), e, {kKbUpcutTorso, 0, 2}},
        {blow(kAttackMidCenter, kDirFront), e, {kKbDcutTorso, 0, 2}},
        {blow(kAttackMidLeft, kDirLeft), e, {kKbSideTorso, 0, 6}},
        {blow(kAttackMidRight, kDirRight), e, {kKbSideTorso, 0, 2}},
        {blow(kAttackMidCenter, kDirBack), e, {kKbBehindTorso, 0, 2}},
        {blow(kAttackMidCenter, kDirBackLeft), e, {kKbBehindTorso, 0, 2}},
        {blow(kAttackOverhead, kDirBack), e, {kKbTopHead, 0, 0}},
        {blow(kAttackHighLeft, kDirFront), e, {kKbFrontHead, 0, 0}},
        {blow(kAttackHighLeft, kDirLeft), e, {kKbSideHead, 0, 6}},
        {blow(kAttackHighRight, kDirRight), e, {kKbSideHead, 0, 2}},
        {blow(kAttackHighCenter, kDirBack), e, {kKbBehindHead, 0, 0}},
        // Low: trips and legs.
        {blow(kAttackTripLeft, kDirFront), e, {kKbTrip, 0, 0}},
        {blow(kAttackTripLeft, kDirFront), oneArm, {kKbLeg, 0, 2}},
        {blow(kAttackLowLeft, kDirFront), leftFoot, {kKbLeg, 0, 6}},
        {blow(kAttackTripRight, kDirLeft), leftFoot, {kKbTrip, 0, 4}},
        {blow(kAttackTripRight, kDirLeft), e, {kKbTrip, 0, 0}},
        {blow(kAttackLowRight, kDirLeft), e, {kKbLeg, 0, 6}},
        {blow(kAttackTripCenter, kDirRight), leftFoot, {kKbTrip, 0, 4}},
        {blow(kAttackLowCenter, kDirRight), leftFoot, {kKbLeg, 0, 2}},
        {blow(kAttackTripCenter, kDirBack), e, {kKbTrip, 0, 4}},
        {blow(kAttackLowCenter, kDirBack), leftFoot, {kKbLeg, 0, 2}},
        {blow(kAttackLowCenter, kDirBack), e, {kKbLeg, 0, 6}},
    };
    // In the leg rows the forward foot decides the side when the blow comes from the front or the
    // back, and the two are mirrored: a low blow from the front gives 6 with the left foot
    // forward, one from the back gives 2. A victim without an arm does not trip, so the same trip
    // blow becomes a leg hit.
    for (const Case& c : cases)
        EXPECT_EQ(knockb_chooseStanding(c.p, c.v), c.out) << "height " << c.p.attackHeight << " dir " << c.p.hitDir;
}

TEST(KnockbChoose, StandingSpecialReactions) {
    KnockbVictim legless = enemy();
    legless.cutMask = kCutRightLeg;
    // The same missing leg with playerWeapon 1. This victim drops back to the ordinary standing
    // table, so the weapon is tested ahead of the missing leg.
    KnockbVictim leglessTaiaha = legless;
    leglessTaiaha.playerWeapon = 1;
    KnockbVictim legReaction = enemy();
    legReaction.playerWeapon = 1;
    // This victim has both legs. Animation 135 together with playerWeapon 1 is enough to get the
    // reaction for missing legs.
    legReaction.anim = 135;
    KnockbVictim balls = enemy();
    // All three fields are needed for the special hit: the attacker is the player, his weapon is 1
    // and his animation is 304. The direction counts too, as the row from behind gets the ordinary
    // reaction.
    balls.attackerIsPlayer = true;
    balls.playerWeapon = 1;
    balls.playerAnim = 304;
    KnockbVictim player{};
    player.isPlayer = true;
    player.alive = true;
    // The special cases are looked at before the standing table, and each has a row beside it
    // where one condition is missing and the table answers after all. The dizzy reaction, for one,
    // needs weapon 5 and heavy power; with normal power the same blow gives the plain torso
    // reaction.
    struct Case {
        const char* what;
        KnockbParam p;
        KnockbVictim v;
        KnockbChoice out;
    } cases[] = {
        {"legless, low", blow(kAttackLowLeft, kDirLeft), legless, {kKbTrip, 0, 0}},
        {"legless, back", blow(kAttackMidCenter, kDirBack), legless, {kKbBackWithLegsMissing, 0, 0}},
        {"legless, right", blow(kAttackMidCenter, kDirRight), legless, {kKbRightWithLegsMissing, 0, 0}},
        {"legless, left", blow(kAttackMidCenter, kDirLeft), legless, {kKbLeftWithLegsMissing, 0, 0}},
        {"legless, front", blow(kAttackHighLeft, kDirFront), legless, {kKbFrontWithLegsMissing, 0, 0}},
        {"legless with the taiaha out", blow(kAttackMidCenter, kDirBack), leglessTaiaha, {kKbBehindTorso, 0, 2}},
        {"leg reaction under the taiaha", blow(kAttackMidCenter, kDirFront), legReaction, {kKbFrontWithLegsMissing, 0, 0}},
        {"unarmed heavy: dizzy", blow(kAttackMidCenter, kDirFront, kHitHeavy, kPostureStanding, 5), player, {kKbGetDizzy, 1, 0}},
        {"unarmed normal: no dizzy", blow(kAttackMidCenter, kDirFront, kHitNormal, kPostureStanding, 5), player, {kKbDcutTorso, 0, 2}},
        {"taiaha 304 from the right", blow(kAttackMidRight, kDirRight), balls, {kKbHitInBalls, 0, 0}},
        {"taiaha 304 from behind", blow(kAttackMidCenter, kDirBack), balls, {kKbBehindTorso, 0, 2}},
    };
    // A legless enemy has a separate reaction for each of the four sides, but a low blow trips
    // him. For an enemy with both legs the same low left blow would be a leg hit.
    for (const Case& c : cases) EXPECT_EQ(knockb_chooseStanding(c.p, c.v), c.out) << c.what;
}

TEST(KnockbChoose, GettingUpTable) {
    KnockbVictim e = enemy();
    // nearAttacker matters for a low blow from the front: close by it lifts the victim with
    // kKbKneeUpcut, and from further off it gives kKbKneeDcut.
    KnockbVictim near = e;
    near.nearAttacker = true;
    KnockbVictim player{};
    player.isPlayer = true;
    player.alive = true;
    // The side numbers run opposite to the standing table here: a left slash from the front gives
    // 2 where a standing victim gets 6, and a right slash gives 6. An enemy and the player also
    // part ways on the mid centre blow, which is an upcut reaction for the enemy and a downward
    // one for the player.
    struct Case {
        KnockbParam p;
        KnockbVictim v;
        KnockbChoice out;
    } cases[] = {
        {blow(kAttackSlashLeft, kDirFront, kHitNormal, kPostureStaggered), e, {kKbKneeDcut, 0, 2}},
        {blow(kAttackSlashRight, kDirFront, kHitNormal, kPostureKneeling), e, {kKbKneeDcut, 0, 6}},
        {blow(kAttackMidCenter, kDirFront, kHitNormal, kPostureGettingUp), e, {kKbKneeUpcut, 0, 4}},
        {blow(kAttackMidCenter, kDirFront, kHitNormal, kPostureGettingUp), player, {kKbKneeDcut, 0, 4}},
        {blow(kAttackUpcutLeft, kDirFront, kHitNormal, kPostureGettingUp), player, {kKbKneeUpcut, 0, 4}},
        {blow(kAttackSlashRight, kDirFront, kHitNormal, kPostureGettingUp), player, {kKbKneeDcut, 0, 6}},
        {blow(kAttackLowLeft, kDirFront, kHitNormal, kPostureStaggered), near, {kKbKneeUpcut, 0, 4}},
        {blow(kAttackLowLeft, kDirFront, kHitNormal, kPostureStaggered), e, {kKbKneeDcut, 0, 2}},
        {blow(kAttackOverhead, kDirFront, kHitNormal, kPostureStaggered), e, {kKbKneeUpcut, 0, 0}},
        {blow(kAttackHighLeft, kDirFront, kHitNormal, kPostureStaggered), e, {kKbKneeUpcut, 0, 4}},
        {blow(kAttackMidLeft, kDirLeft, kHitNormal, kPostureStaggered), e, {kKbKneeDcut, 0, 2}},
        {blow(kAttackOverhead, kDirLeft, kHitNormal, kPostureStaggered), e, {kKbKneeUpcut, 0, 0}},
        {blow(kAttackHighLeft, kDirLeft, kHitNormal, kPostureStaggered), e, {kKbKneeDcut, 0, 2}},
        {blow(kAttackLowRight, kDirRight, kHitHeavy, kPostureStaggered), player, {kKbKneeDcut, 1, 6}},
        {blow(kAttackLowCenter, kDirBack, kHitNormal, kPostureStaggered), e, {kKbKneeUpcut, 0, 4}},
        {blow(kAttackMidCenter, kDirBack, kHitNormal, kPostureStaggered), e, {kKbKneeUpcut, 0, 0}},
    };
    // These rows go in through knockb_choosePosture, so they also prove that the staggered,
    // kneeling and getting-up postures lead to this table and not to the standing one.
    for (const Case& c : cases)
        EXPECT_EQ(knockb_choosePosture(c.p, c.v), c.out) << "height " << c.p.attackHeight << " dir " << c.p.hitDir;
}

TEST(KnockbChoose, PostureDispatch) {
    const KnockbVictim e = enemy();
    // In these three postures a further blow starts no new reaction, so the one in progress is not
    // cut short by a second.
    for (ePosture p : {kPostureKilled, kPostureReaction, kPostureHeavyFall})
        EXPECT_EQ(knockb_choosePosture(blow(kAttackMidCenter, kDirFront, kHitNormal, p), e).thread, kKbNone) << p;
    // On the floor the power and the side still come through: a heavy blow from the left gives 1
    // and 6.
    EXPECT_EQ(knockb_choosePosture(blow(kAttackMidCenter, kDirLeft, kHitHeavy, kPostureFloor), e),
              (KnockbChoice{kKbFloor, 1, 6}));
    EXPECT_EQ(knockb_choosePosture(blow(kAttackMidCenter, kDirBack, kHitNormal, kPostureCrawling), e).thread, kKbCrawl);
    // This posture uses the same table as plain standing, so the result matches the mid centre
    // blow from behind in the standing test.
    EXPECT_EQ(knockb_choosePosture(blow(kAttackMidCenter, kDirBack, kHitNormal, kPostureStandingMscobj), e).thread,
              kKbBehindTorso);
}

TEST(KnockbChoose, FlinchesAndTheRunAwayTrip) {
    struct Case {
        // Front, right and left have an animation of their own. The front-right row stands for the
        // diagonals and gets the same answer as the back, so a direction without its own entry
        // still yields a valid flinch. The turns 345 and 15 mirror each other around a full circle
        // of 360.
        eDir dir;
        u32 anim, turn;
    } cases[] = {{kDirFront, 130, 345}, {kDirRight, 132, 15}, {kDirLeft, 139, 345}, {kDirBack, 141, 15}, {kDirFrontRight, 141, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(knockb_flinchAnim(c.dir), c.anim) << c.dir;
        EXPECT_EQ(knockb_flinchAimTurn(c.dir), c.turn) << c.dir;
    }
    // All three conditions must hold: animation 42 or 43, a second argument of at least 1.0, and a
    // blow from the back. The limit itself counts, as 1.0 trips and 0.99 does not.
    EXPECT_TRUE(knockb_runAwayTrips(42, 1.0f, kDirBack));
    EXPECT_TRUE(knockb_runAwayTrips(43, 4.0f, kDirBack));
    EXPECT_FALSE(knockb_runAwayTrips(43, 0.99f, kDirBack));
    EXPECT_FALSE(knockb_runAwayTrips(42, 2.0f, kDirLeft));
    EXPECT_FALSE(knockb_runAwayTrips(41, 2.0f, kDirBack));
}

TEST(KnockbCounters, BlockListCountsEachEnemyOnceUpToEight) {
    // The list is global, so it has to be emptied before its count can be relied on.
    knockb_init();
    KnockbBlockList* l = knockb_getBlockList();
    // add reports true at one moment, when the sixth different enemy goes in. Enemy 7 and then 1
    // to 4 make five entries, the repeat of 7 adds none, and 5 is the sixth. Later enemies are
    // still stored but return false, so the caller is told once.
    EXPECT_FALSE(l->add(7));
    EXPECT_FALSE(l->add(7));  // blocked twice, counted once
    for (u32 id = 1; id <= 4; id++) EXPECT_FALSE(l->add(id)) << id;
    EXPECT_TRUE(l->add(5));  // the sixth: done
    EXPECT_FALSE(l->add(6));
    EXPECT_FALSE(l->add(8));
    EXPECT_EQ(l->count, 8u);
    // With eight entries the list has no room, and a ninth enemy is dropped without changing the
    // count.
    EXPECT_FALSE(l->add(9));  // full
    EXPECT_EQ(l->count, 8u);
    knockb_init();
    EXPECT_EQ(knockb_getBlockList()->count, 0u);
}

TEST(KnockbCounters, DummyArrowCountersStopAt255) {
    u8 c[2] = {253, 0};
    // Left and right hits alternate, two of each: the first counter goes from 253 to 255 and the
    // second from 0 to 2. The mid centre and overhead hits that follow leave the second one at 2.
    for (int i = 0; i < 4; i++) knockb_countDummyArrowHit(c, i % 2 ? kAttackHighRight : kAttackHighLeft);
    knockb_countDummyArrowHit(c, kAttackMidCenter);
    knockb_countDummyArrowHit(c, kAttackOverhead);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 2);
}

TEST(KnockbParamTest, DefaultsAndTheSenderRule) {
    KnockbParam p;
    EXPECT_EQ(p.weapon, 0u);
    EXPECT_EQ(p.posture, kPostureStanding);
    EXPECT_EQ(p.attackHeight, kAttackHighLeft);
    EXPECT_EQ(p.band, kAttackHighLeft);
    EXPECT_EQ(p.getSender(), nullptr);
    ObjHandle h{};
    // The pointer is there to be compared with null and is not a real object, so nothing in this
    // test may look inside it.
    _Obj* someone = reinterpret_cast<_Obj*>(&h);  // any non-null object
    h.obj = someone;
    p.set(kPostureFloor, kAttackMidLeft, kHitSevering, kDirLeft, kAttackMidCenter, 2, &h);
    EXPECT_EQ(p.getSender(), &h);
    h.obj = nullptr;  // the attacker died
    // Asking for the sender after its object has gone also clears the stored handle. So when the
    // handle gets an object again below, the record does not name that newcomer as the attacker.
    EXPECT_EQ(p.getSender(), nullptr);
    h.obj = someone;
    EXPECT_EQ(p.getSender(), nullptr);  // cleared for good
    EXPECT_EQ(p.hitPower, kHitSevering);
    // p is a local record, so setting its sender must leave the shared one without any.
    EXPECT_EQ(knockb_getParam()->sender, nullptr);
}

// ---- on enemies ----------------------------------------------------------------------------

TEST(KnockbActor, ExecuteChoosesForTheGivenBlow) {
    // The blows run one after another on the same enemy, and each row gives its posture in the
    // record, so the result does not depend on what the row before did to him.
    struct Case {
        const char* what;
        KnockbParam p;
        KnockbChoice out;
    } cases[] = {
        // A killing blow from the front at mid height 7 on a standing enemy.
        {"killing slash", blow(kAttackSlashLeft, kDirFront, kHitHeavy), {kKbDcutTorso, 1, 6}},
        // A level-object blow on a standing victim raises the power to 2.
        {"standing after a level object", blow(kAttackMidCenter, kDirLeft, kHitNormal, kPostureStandingMscobj), {kKbSideTorso, 2, 6}},
        {"a second hit during a reaction", blow(kAttackMidCenter, kDirFront, kHitHeavy, kPostureReaction), {kKbNone, 0, 0}},
        {"lying", blow(kAttackLowCenter, kDirBack, kHitNormal, kPostureFloor), {kKbFloor, 0, 4}},
    };
    // Results are copied out and compared after the run, since the enemies exist only while the
    // fixture's lambda runs.
    std::vector<KnockbChoice> got;
    u32 alert = 0;
    Vector3d impact;
    eAttackHeight band = kAttackOverhead;
    ASSERT_EQ(combattest::withEnemies([&](combattest::World& w) {
                  for (Case& c : cases) {
                      // A wrong band is planted on purpose. The band read back from the shared
                      // record is the low centre of the last row's height, which shows that
                      // knockb_execute derives it anew and passes the blow on to that record.
                      c.p.band = kAttackOverhead;  // recomputed from the height
                      got.push_back(knockb_execute(w.a, &c.p));
                  }
                  band = knockb_getParam()->band;
                  alert = w.a->alertState;
                  impact = w.a->impactVelocity;
              }),
              0);
    // A hit during a reaction returns the empty choice, with power 0 although the blow was heavy.
    // The row for the level object goes the other way: a normal blow comes out with power 2.
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], cases[i].out) << cases[i].what;
    EXPECT_EQ(band, kAttackLowCenter);
    EXPECT_EQ(alert, 3u);
    // blow() names no attacker, so there is no velocity to take a direction from, and the impact
    // gets a fixed 0.02 along x and z.
    EXPECT_FLOAT_EQ(impact.x, 0.02f);
    EXPECT_FLOAT_EQ(impact.z, 0.02f);
}

TEST(KnockbActor, ImpactDirectionFromTheAttackersVelocity) {
    struct Seen {
        bool none, standing, running;
        Vector3d still, moving;
    } seen{};
    ASSERT_EQ(combattest::withEnemies([&](combattest::World& w) {
                  // Without an attacker the function returns false, which tells its caller that no
                  // direction was worked out.
                  seen.none = knockb_calcNormalImpactVelocity(w.a, nullptr);
                  w.a2->velocity = Vector3d(0.0f, 0.0f, 0.0f);
                  seen.standing = knockb_calcNormalImpactVelocity(w.a, w.h2);
                  // Copied before the next call, because both calls write their result into the
                  // same impactVelocity.
                  seen.still = w.a->impactVelocity;
                  // The length of (3, 0, 4) is 5, so the direction should come out as 0.6 and 0.8:
                  // the attacker's speed is divided out and just the heading is left.
                  w.a2->velocity = Vector3d(3.0f, 0.0f, 4.0f);
                  seen.running = knockb_calcNormalImpactVelocity(w.a, w.h2);
                  seen.moving = w.a->impactVelocity;
              }),
              0);
    EXPECT_FALSE(seen.none);
    EXPECT_TRUE(seen.standing);
    // A standing attacker gives no direction, and never a NaN.
    EXPECT_EQ(seen.still.x, 0.0f);
    // Dividing a zero velocity by its length would give NaN, which would then spread into the
    // victim's movement. A standing attacker has to be caught before that division, and the call
    // still returns true.
    EXPECT_EQ(seen.still.y, 0.0f);
    EXPECT_EQ(seen.still.z, 0.0f);
    EXPECT_TRUE(seen.running);
    EXPECT_FLOAT_EQ(seen.moving.x, 0.6f);
    EXPECT_FLOAT_EQ(seen.moving.z, 0.8f);
}

}  // namespace kbtest

}  // namespace VORUNDEL_TEST_FILE
