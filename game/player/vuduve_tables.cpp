// The player's decision tables: which move the stick asks for, which turn,
// which idle, which walk or run animation, which stealth-kill variant.
#include <cmath>
#include <initializer_list>

#include "char/chrJoint.h"
#include "collis/msc.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace {

// Turns a snapshot of the player's input and state into a choice and keeps nothing between calls.
// The larger functions take an input struct, start from a default result and let the branches
// overwrite it, so the order of the tests decides which rule wins. The smaller ones read a bit
// field, held keys, a random number or a rate. The caller has to feed the current animation, its
// timers and the last rate back in.
constexpr float kPiF = 3.14159265f;

// The limits are whole degrees; taken exactly so that a stick at the limit
// itself still counts as inside it.
constexpr float deg(float d) { return d * kPiF / 180.0f; }
constexpr float k89 = deg(89.0f);
constexpr float k45 = deg(45.0f);
constexpr float k65 = deg(65.0f);
constexpr float k90 = deg(90.0f);
constexpr float k115 = deg(115.0f);
constexpr float k135 = deg(135.0f);
constexpr float k22_5 = deg(22.5f);

// kPadNoAngle is a marker, not a direction, so it must be ruled out before the angle is compared
// with a heading.
bool neutral(float angle) { return angle == kPadNoAngle; }

bool isIn(u32 v, std::initializer_list<u32> set) {
    for (u32 s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

VuduveSelectResult vuduve_selectMove(const VuduveSelectInput& in) {
    VuduveSelectResult r{kMoveNone, kPadDirNone, false};
    const float angle = in.angle;
    switch (in.moveMode) {
    case kMoveLadder:
        if (in.padDir == kDirFront) r.move = kMoveClimbUp;
        else if (in.padDir == kDirBack) r.move = kMoveClimbDown;
        return r;
    case kMoveWall:
        // While walking to a target, a stick more than 65 degrees off its heading gives no move. A
        // neutral stick skips this test and is left to padDir.
        if (in.moveToTarget && !neutral(angle) && msc_getAngleDiff(angle, in.headingToTarget) > k65) return r;
        // Directions 1 to 3 go right and 5 to 7 go left; 0 and 4 give no move along the wall.
        if (in.padDir >= 1 && in.padDir <= 3) r = {kMoveWallWalk, kDirRight, false};
        else if (in.padDir >= 5 && in.padDir <= 7) r = {kMoveWallWalk, kDirLeft, false};
        return r;
    case kMoveRoof: {
        if (neutral(angle)) return r;
        // With cliffDir 0, left is 270 degrees and right is 90.
        const float left = msc_sumAngles(in.cliffDir, 3.0f * kPiF / 2.0f);
        const float right = msc_sumAngles(in.cliffDir, kPiF / 2.0f);
        // Comes before the contact flags, so leaving the roof works even when they block walking.
        // At exactly 135 degrees the stick also lies within 45 of a side, and leaving wins.
        if (msc_getAngleDiff(angle, in.cliffDir) >= k135) {
            r.move = kMoveLeaveRoof;
            r.leaveRoof = true;
            r.dir = msc_isAngleCloser(left, right, in.facing) ? kDirRight : kDirLeft;
            return r;
        }
        if (in.contactFlags & 0x1100u) return r;
        // The two 90-degree sectors leave a gap around cliffDir itself, where the stick gives no
        // move.
        if (msc_getAngleDiff(angle, left) <= k45) r = {kMoveRoofWalk, kDirLeft, false};
        else if (msc_getAngleDiff(angle, right) <= k45) r = {kMoveRoofWalk, kDirRight, false};
        return r;
    }
    case kMoveStealth:
        if (neutral(angle) || !in.canMove) return r;
        // The heading to the target replaces the facing test here: up to 90 degrees off it gives
        // kMoveRun, and anything further gives no move.
        if (in.moveToTarget) {
            if (msc_getAngleDiff(angle, in.headingToTarget) <= k90) r.move = kMoveRun;
            return r;
        }
        if (!in.hasTarget) {
            if (msc_getAngleDiff(in.facing, angle) <= k89) r.move = kMoveStealthWalk;
            return r;
        }
        switch (msc_getRelDir4(in.facing, angle)) {
        case kDirFront: return {kMoveStealthStepFront, kDirFront, false};
        case kDirBack: return {kMoveStealthStepBack, kDirBack, false};
        case kDirLeft: return {kMoveStealthStepLeft, kDirLeft, false};
        default: return {kMoveStealthStepRight, kDirRight, false};
        }
    case kMoveNormal:
        if (!in.locked) {
            if (neutral(angle) || msc_getAngleDiff(in.facing, angle) > k89 || !in.canMove) return r;
            r.move = kMoveRun;
            return r;
        }
        if (neutral(angle)) return r;
        {
            // Matters for side moves only. A speed of 0 or 0.8 and up gives a combat step, while
            // 0.5 gives a side walk.
            const bool quick = in.speed == 0.0f || in.speed >= 0.8f;
            switch (msc_getRelDir4(in.facing, angle)) {
            case kDirFront: return {kMoveCombatStepFront, kDirFront, false};
            case kDirBack: return {kMoveCombatStepBack, kDirBack, false};
            case kDirLeft: return {quick ? kMoveCombatStepLeft : kMoveSideWalkLeft, kDirLeft, false};
            default: return {quick ? kMoveCombatStepRight : kMoveSideWalkRight, kDirRight, false};
            }
        }
    default: return r;
    }
}

// Three flags say which turns are allowed, two vetoes take them back, and the angle then picks the
// strongest one left. Unlocked in normal mode at 120 degrees, a recent run gives kTurn180; without
// it 120 is below 135, so only a settled idle gives kTurnSmall.
u32 vuduve_chooseTurn(const VuduveTurnInput& in) {
    const u32 m = in.moveMode;
    bool turn180 = m == kMoveRoof ||
                   (m == kMoveNormal && !in.locked && in.timeSinceRun < 0.25f && in.timeDuringRun >= 0.5f);
    bool turn = m == kMoveNormal || m == kMoveStealth;
    bool small = (m == kMoveNormal || m == kMoveStealth) && !in.locked &&
                 isIn(in.anim, {kAnimIdle, kAnimCombatIdle, kAnimStealthIdle, kAnimRavenIdle, kAnimCombatToIdle,
                                kAnimRavenArm}) &&
                 in.animTime >= 0.25f;
    // A slow stick off the roof leaves only the small turn.
    if (m != kMoveRoof && !in.locked && in.speed < 0.5f) turn180 = turn = false;
    // A lock overrides turnAnimOn, but trainingMoveTo stops turns even with a lock.
    if ((!in.turnAnimOn && !in.locked) || in.trainingMoveTo) turn180 = turn = small = false;
    // A locked player turns from 45 degrees on. The small turn requires no lock, so its upper
    // limit is 135 in practice.
    const float threshold = in.locked ? k45 : k135;
    const float d = msc_getAngleDiff(in.facing, in.target);
    if (turn180 && d >= k115) return kTurn180;
    if (turn && d >= threshold) return kTurnNormal;
    if (small && d >= k22_5 && d < threshold) return kTurnSmall;
    return kTurnNone;
}

// The cast cuts toward zero: 1.0 radian is 57.3 degrees and gives 57, and -1.0 gives -57.
int vuduve_turnDegrees(float heading) { return static_cast<int>(heading * 180.0f / kPiF); }

// Bits 16 to 18 hold the variant, and values without one fall back to 0: 0x30000 gives 3, 0x50000
// reads as 5 and gives 0.
u32 vuduve_singleVariantOfWord(u32 word) {
    const u32 v = (word >> 16) & 7;
    return v >= 4 ? 0 : v;
}

u32 vuduve_doubleVariantOfWord(u32 word) {
    const u32 v = (word >> 19) & 7;
    return v >= 2 ? 0 : v;
}

u32 vuduve_wallVariantOfWord(u32 word) {
    const u32 v = (word >> 22) & 7;
    return v >= 3 ? 0 : v;
}

// The fullest key sets are tested first, or 32 alone would hide them: 176 gives 3, 160 gives 2 and
// 48 gives 1. Key 16 alone does not choose and leaves it to the random pick.
u32 vuduve_singleVariantByKeys(u64 keys) {
    const bool k32 = keys & 32, k128 = keys & 128, k16 = keys & 16;
    if (k32 && k128 && k16) return 3;
    if (k32 && k128) return 2;
    if (k32) return 1;
    if (k128) return 0;
    return kVariantByRandom;
}

// For r spread evenly over 0 to 99 the shares are 30, 30, 30 and 10 percent.
u32 vuduve_singleVariantByRandom(int r) { return r < 30 ? 0 : r < 60 ? 1 : r < 90 ? 2 : 3; }

u32 vuduve_wallVariantByKeys(u64 keys) {
    const bool k32 = keys & 32, k128 = keys & 128;
    if (k32 && k128) return 2;
    if (k32) return 1;
    if (k128) return 0;
    return kVariantByRandom;
}

u32 vuduve_wallVariantByRandom(int r) { return r < 30 ? 0 : r < 60 ? 1 : 2; }

VuduveIdleChoice vuduve_chooseIdle(const VuduveIdleInput& in) {
    VuduveIdleChoice c{true, kAnimIdle, kAnimLoop, false};
    switch (in.moveMode) {
    case kMoveLadder: return {true, kAnimLadderIdle, 0x90000u, false};
    case kMoveStealth: return {true, kAnimStealthIdle, kAnimLoop, false};
    case kMoveRoof: return {true, kAnimStealthIdle, kAnimLoop, true};
    case kMoveWall: return {true, kAnimWallIdle, in.wallCorner ? 0x210000u : kAnimLoop, true};
    default: break;
    }
    // Combat idle wins over the raven, except on the ferry, where the alert state is ignored.
    if (in.alertState != 0 && !in.onFerry) {
        c.anim = kAnimCombatIdle;
        return c;
    }
    if (!in.raven || !in.ravenHere) return c;
    // The arm animation starts without the loop flag so it can end, and then gives way to the
    // raven idle. The finished case must precede the plain arm test below, which only keeps the
    // animation running.
    if (in.currAnim == kAnimRavenArm && in.currDone) c.anim = kAnimRavenIdle;
    else if (in.currAnim == kAnimRavenIdle) c.anim = kAnimRavenIdle;
    else if (in.currAnim == kAnimRavenArm) c.change = false;
    else if (in.ravenLanding) c = {true, kAnimRavenArm, 0, false};
    return c;
}

// Picks one of two rates: with a walk limit of 0.6 and a slowest of 20, a stick at 0.3 asks for
// 20. A stick at 0 asks for 30, the same as a run.
float vuduve_askedMoveRate(float padSpeed, float walkLimit, float slowest) {
    float r = padSpeed > 0.0f && padSpeed < walkLimit ? slowest : 30.0f;
    if (r < slowest) r = slowest;
    if (r > 30.0f) r = 30.0f;
    return r;
}

float vuduve_easeMoveRate(float rate, float asked, float slowest) {
    // Snapping within 0.1 keeps the rate from swinging around the goal. Otherwise a call moves it
    // by 0.1, so 20 to 30 takes about a hundred calls.
    if (std::fabs(asked - rate) <= 0.1f) rate = asked;
    else rate += asked > rate ? 0.1f : -0.1f;
    if (rate < slowest) rate = slowest;
    if (rate > 30.0f) rate = 30.0f;
    return rate;
}

float vuduve_smallTurnRate(float rate, float stickSpeed) {
    if (stickSpeed >= 0.95f) {
        rate += 0.017453f;
        if (rate > 0.349066f) rate = 0.349066f;
    }
    return rate;
}

VuduveMoveAnimChoice vuduve_chooseMoveAnim(const VuduveMoveAnimInput& in) {
    VuduveMoveAnimChoice c{false, in.currAnim, 0, 4, false, false};
    const bool walking = in.padSpeed < in.walkLimit;
    const bool stealth = in.moveMode == kMoveStealth;
    const u32 cur = in.currAnim;
    const bool fromRun = cur == kAnimRun || cur == kAnimCombatRun;
    u32 anim;
    // On stairs the choice skips both kAnimWalkFromRun and the combat run; the bow is exempt and
    // takes the normal branches.
    if (in.onStairs && in.weapon != kWeaponBow) {
        anim = stealth ? (walking ? kAnimStealthWalk : kAnimStealthWalkFast) : (walking ? kAnimWalk : kAnimRun);
    } else if (walking) {
        if (stealth) anim = kAnimStealthWalk;
        else if (in.weapon == kWeaponSword || in.weapon == kWeaponBow || in.weapon == kWeaponNone)
            anim = fromRun ? kAnimWalkFromRun : kAnimWalk;
        else anim = kAnimWalk;
    } else {
        if (stealth) anim = kAnimStealthWalkFast;
        else if (in.weapon == kWeaponSword || in.weapon == kWeaponTaiaha || in.weapon == kWeaponAxe)
            anim = in.alertState != 0 ? kAnimCombatRun : kAnimRun;
        else anim = kAnimRun;
    }
    // Coming from a run or kAnimWalkFromRun, an animation must have played for more than 0.5
    // before it changes. With a fitting weapon, slowing down thus goes from run to
    // kAnimWalkFromRun and, after that time, to kAnimWalk.
    const float minTime = fromRun || cur == kAnimWalkFromRun ? 0.5f : 0.0f;
    if (anim == cur || !(in.timeInAnim > minTime)) return c;
    c.change = true;
    c.anim = anim;
    // The next frame within a cycle of 22, so the new gait picks up the step where the old one
    // left it: frame 30 gives 9, and 21 wraps to 0.
    const u32 phase = (in.currFrame + 1) % 22;
    const bool fromRunOrSlow = fromRun || cur == kAnimWalkFromRun;
    if (anim == kAnimWalk) {
        if (fromRunOrSlow) {
            c.startFrame = phase;
            c.blend = 8;
        } else {
            c.setSlowRate = true;
        }
        return c;
    }
    // Changes between related gaits keep the step and leave the rate alone; the others start at
    // frame 0 and ask for the full rate.
    const bool keep = (anim == kAnimStealthWalk && cur == kAnimStealthWalkFast) ||
                      (anim == kAnimStealthWalkFast && cur == kAnimStealthWalk) ||
                      ((anim == kAnimRun || anim == kAnimCombatRun) && (cur == kAnimWalk || fromRunOrSlow)) ||
                      anim == kAnimWalkFromRun;
    if (keep) c.startFrame = phase;
    else c.setFullRate = true;
    return c;
}
