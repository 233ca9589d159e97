// The enemies' hit reactions: one table of reactions played by a common
// runner (first animation, the fall of a heavy blow, what follows), the
// special reactions, and the shared lying, kneeling, getting-up, crawling
// and dying states.
#include <cstring>

#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb_internal.h"
#include "flow/game.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "sound/sound.h"

namespace {

// Blend length for a lying body that must take its new pose at once; knockb_play otherwise blends
// over 4.
constexpr u32 kBlendNone = 0;
// Recovery timer of the enemies' rows for a power-0 blow. Rows that carry 0.0 instead, such as Leg
// and Trip, leave the actor's countdown alone.
constexpr float kLightNpc = 0.1f;

// The class is tested before the cast, so a player or a null actor gives null and callers can use
// the result as a condition.
Npc* npcOf(Actor* a) { return a && a->objClass == kObjNpc ? static_cast<Npc*>(a) : nullptr; }

// Null when there is no player handle, when the handle has no object, or when that object is not a
// player. npcGrabbed tests the result before it reads through it.
Player* thePlayer() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

// With kCrawlSide2 a blow of side 2 rolls and one of side 6 does not; kCrawlYes ignores the side.
bool wantsCrawl(KnockbCrawl c, u32 side) { return c == kCrawlYes || (c == kCrawlSide2 && side == 2); }

// The player's rows go through the same runner, so the family is tested here and he never rolls. A
// won roll only sets a flag on the actor; DoProneIdle reads it later, once the body lies dead.
void crawlIf(const KnockbFamily& f, Actor* a, KnockbCrawl c, u32 side) {
    if (!f.player && wantsCrawl(c, side)) knockb_npcCrawlChance(a);
}

// The enemy dies: its death counted while it still lives, its hit points
// gone, its death cry, posture 2.
void npcDie(Actor* a) {
    // Zeroing the hit points makes this test fail on a second call, so a death is counted and
    // cried only once. The posture below is set in either case, which lets callers pass a body
    // that is already dead.
    if (knockb_alive(a)) {
        a->incDeathCnt();
        a->life.setHitPoint(0.0f);
        if (gSoundManager) gSoundManager->playRandomDeathSound(a->handle);
    }
    knockb_setPosture(a, kPostureKilled);
}

// The lying animation after a body fell: face down 4, else 2.
u32 npcLyingAnim(const Actor* a) { return knockb_lyingFaceDown(a) ? 4 : 2; }

// Hands the thread over to the state that follows the animations, or ends it. The roll comes first
// because the reset starts a state that may depend on the flag it sets.
void followUp(_Thread* t, Actor* a, const KnockbFamily& f, const KnockbWay& w, u32 power, u32 side) {
    crawlIf(f, a, w.nextCrawl, side);
    switch (w.next) {
    case kNextEnd: t->terminate(); return;
    case kNextKnee: t->reset(f.kneeIdle, 0); return;
    case kNextTrip:
        // Only the second way of Trip, taken by side 0, asks for this. With power 1 it plays 138
        // and then crawls by kind 1; with power 0, or when crawling is barred, it falls through
        // and lies in 4 for 200 frames. DoCrawlDeath ends in npcDie, so a victim sent there dies
        // whatever hit points it has left.
        if (!f.player && power > 0 && knockb_npcCanCrawl(a)) {
            t->reset(f.crawlDeath, 1);
            return;
        }
        [[fallthrough]];
    case kNextProne: t->reset(f.proneIdle, w.nextAnim, w.nextFrames); return;
    }
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------------

Actor* knockb_threadActor() {
    // Null when no thread runs or its object is not an actor. The states then return without
    // touching the thread, so the check must stay ahead of any use of the actor.
    _Thread* t = g_curr_thread;
    _Obj* o = t ? t->obj() : nullptr;
    return o && o->isActor() ? static_cast<Actor*>(static_cast<Obj3D*>(o)) : nullptr;
}

// The countdown is a float kept bit for bit in scratch word 0. Copying the bytes avoids both a
// numeric conversion and an aliasing violation, so it must be written only through
// knockb_setCountdown. A state that keeps other values uses the words from 1 up.
float knockb_countdown(const _Thread* t) {
    float v;
    std::memcpy(&v, &t->scratch[0], sizeof v);
    return v;
}

void knockb_setCountdown(_Thread* t, float v) { std::memcpy(&t->scratch[0], &v, sizeof v); }

// A parameter that was not passed reads as 0, so a reaction started without any runs as a power-0
// blow from side 0.
u32 knockb_param(const _Thread* t, u32 i) { return i < t->paramCount ? t->params[i] : 0; }

bool knockb_alive(const Actor* a) { return a->life.hitPoints > 0.0f; }

void knockb_setPosture(Actor* a, ePosture p) { a->setPosture(p, true); }

// On failure the thread is already ended, so a caller must return at once, without setting a
// posture or moving the step on.
bool knockb_play(_Thread* t, Actor* a, u32 anim, u32 flags, u32 blend, u32 startFrame) {
    if (a->setAnimation(anim, flags, blend, startFrame, 0, 1.0f)) return true;
    t->terminate();
    return false;
}

// Judged by the animation now playing, and the numbers differ between player and enemies: 4 is
// face down for an enemy, 5 for the player. Call it before starting a new animation, or it answers
// for the new one.
bool knockb_lyingFaceDown(const Actor* a) {
    const u32 k = a->anim;
    if (a->objClass == kObjPlayer) return k == 5 || k == 58 || k == 179;
    return k == 4 || k == 46 || k == 143;
}

// Both ends of the range belong to the reactions.
bool knockb_isKnockbThreadId(u32 id) { return id >= kKnockbThreadFirst && id <= kKnockbThreadLast; }

// One bar is enough: the no-crawl flag, a bow in hand, or a lost part among kCutBlocksCrawl. The
// parts are read at the time of the call, so an answer can change between the roll and the crawl.
bool knockb_npcCanCrawl(Actor* a) {
    return a && !(a->flags3 & kFlags3NoCrawl) && a->currWeapon != kWeaponBow && !(a->cutOffParts & kCutBlocksCrawl);
}

bool knockb_npcCrawlChance(Actor* a) {
    if (!knockb_npcCanCrawl(a)) return false;
    // A character without data, or with a rate of 0, gets 10, and the dice are then asked for 100
    // of 100. A rate of 3 asks for 30 of 100.
    u32 rate = a->characterData ? CharacterInfo::low(a->characterData->info.crawlCounterDefend) : 0;
    if (rate == 0) rate = 10;
    if (!mscai_isDiceRollLessThan(rate * 10, 100)) return false;
    // Nothing starts crawling here. The flag waits for DoProneIdle, which acts on it only for a
    // dead body lying in animation 4.
    a->flags3 |= kFlags3WillCrawl;
    return true;
}

// ---- the runner ------------------------------------------------------------------------

void knockb_runReaction(const KnockbFamily& f, const KnockbRow& row) {
    // The thread calls this again and again, and t->step says where to go on: 0 starts the first
    // animation, 1 waits for it or cuts it short with the fall, 2 ends the fall, 3 ends the arm's
    // stumble, 4 ends the last animation. A new step must return after starting its animation, so
    // that the next call waits on the right one.
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    // A special row leaves everything to its function, its id and posture included. That is why
    // npcFloor and npcGrabbed set the thread id themselves.
    if (row.special) {
        row.special(t, a, f);
        return;
    }
    const u32 power = knockb_param(t, 0), side = knockb_param(t, 1);
    // With altSide 6, as in SideHead, side 6 takes way 1 (109, then 110) and other sides take way
    // 0 (102, then 103). The test for 0 and above keeps -1 from being cast to a huge unsigned
    // side; such rows use way 0.
    const KnockbWay& w = row.way[row.altSide >= 0 && side == static_cast<u32>(row.altSide) ? 1 : 0];
    switch (t->step) {
    case 0:
        if (row.id) t->threadId = row.id;
        a->stopLookAt();
        // Started before the posture changes, so a victim whose animation cannot start keeps the
        // posture it had.
        if (!knockb_play(t, a, w.anim)) return;
        knockb_setPosture(a, row.posture);
        if (power == 0 && row.light > 0.0f) a->countdowns[0] = row.light;
        crawlIf(f, a, w.startCrawl, side);
        t->step = 1;
        return;
    case 1:
        if (w.fallAnim && power > 0) {
            // The fall cuts into the first animation: FrontHead leaves 100 for 101 at frame 3,
            // DcutTorso leaves 116 only at frame 10. The second test lets an animation shorter
            // than fallAt go on to the fall instead of waiting for a frame it never reaches.
            if (a->getCurrFrame() < row.fallAt && !a->isAnimDone()) return;
            if (!knockb_play(t, a, w.fallAnim)) return;
            knockb_setPosture(a, w.fallPosture);
            crawlIf(f, a, w.fallCrawl, side);
            t->step = 2;
            return;
        }
        if (!a->isAnimDone()) return;
        // A light blow only staggers: the victim stands again.
        if (w.fallAnim) {
            t->terminate();
            return;
        }
        // Reached only by ways without a fall, such as Trip and the knee rows. They play their one
        // animation to its end whatever the power.
        followUp(t, a, f, w, power, side);
        return;
    case 2:
        if (!a->isAnimDone()) return;
        // The parts are looked at when the fall has ended, so an arm lost during it counts. In
        // SideTorso a blow of side 2 with the right arm gone plays 123, 124, 125, 126; with the
        // arm still on, 125 is left out.
        if (w.armAnim && side == w.armSide && (a->cutOffParts & w.armMask)) {
            if (!knockb_play(t, a, w.armAnim)) return;
            t->step = 3;
            return;
        }
        [[fallthrough]];
    case 3:
        // Coming from step 2 by fallthrough, the step is still 2 and the fall has already ended,
        // so only the arm's own animation is waited for here.
        if (t->step == 3 && !a->isAnimDone()) return;
        // A way without a last animation, which is what the fall builder gives by default, goes
        // straight on to what follows.
        if (w.thenAnim) {
            if (!knockb_play(t, a, w.thenAnim)) return;
            crawlIf(f, a, w.thenCrawl, side);
            t->step = 4;
            return;
        }
        followUp(t, a, f, w, power, side);
        return;
    default:
        // Step 4: the last animation must end before the lying state replaces it.
        if (!a->isAnimDone()) return;
        followUp(t, a, f, w, power, side);
        return;
    }
}

// ---- steps the families share ---------------------------------------------------------------

u32 knockb_mscobjStagger(const KnockbFamily& f, Actor* a, u32 dir, u32 height) {
    // Heights 1, 9 and 13 pick from entries 0 to 3, heights 2, 10 and 14 from entries 4 to 6, and
    // any other value counts as low. For the enemies a head blow from the right gives 102, and a
    // body blow from the left gives 117.
    switch (height) {
    case 1:
    case 9:
    case 13: return f.stagger[dir == kDirFront ? 0 : dir == kDirRight ? 1 : dir == kDirLeft ? 2 : 3];
    case 2:
    case 10:
    case 14: return f.stagger[dir == kDirFront || dir == kDirRight ? 4 : dir == kDirLeft ? 5 : 6];
    default: {
        // From behind the other foot's stagger.
        const bool left = mscai_actorIsLeftFootForward(a);
        // The comparison flips the foot for a blow from behind. An enemy leading with the left
        // foot gets entry 7 (135) from the front and entry 8 (133) from behind; with the right
        // foot leading it is the other way round.
        return f.stagger[left != (dir == kDirBack) ? 7 : 8];
    }
    }
}

// Struck by a level object while not standing: low on the ground the body
// lies on; otherwise it falls from its knees and lies (the player in
// animation 4 for two frames, as the game always had it).
void knockb_hitByMscobjNonStanding(_Thread* t, Actor* a, const KnockbFamily& f) {
    if (t->step == 0) {
        if (a->collider.currHeight < 1.0f) {
            // The facing has to be read before knockb_play, which replaces the animation it is
            // judged by.
            const u32 lying = knockb_lyingFaceDown(a) ? f.lieDown : f.lieUp;
            if (!knockb_play(t, a, lying, 0, 0)) return;
            knockb_setPosture(a, kPostureFloor);
            // Kept for the next step, which hands the same lying animation on to the prone state,
            // so the body does not turn over.
            t->scratch[1] = lying;
            t->step = 1;
            return;
        }
        knockb_setPosture(a, kPostureReaction);
        if (!knockb_play(t, a, f.kneeFall)) return;
        t->step = 2;
        return;
    }
    if (t->step == 1) {
        // No wait for the animation's end: the pose is already the lying one, and the prone state
        // takes it over on the next call.
        t->reset(f.proneIdle, t->scratch[1], f.proneFrames);
        return;
    }
    // For the enemies this is animation 4 for 4 frames, so they start to rise far sooner than
    // after the 200 frames of the branch above.
    if (a->isAnimDone()) t->reset(f.proneIdle, f.afterFallAnim, f.afterFallFrames);
}

// Kneeling for a number of frames, then falling on over to lie face down.
void knockb_runKneeIdle(const KnockbFamily& f) {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    switch (t->step) {
    case 0:
        // Only the player carries this mark; an enemy's flags stay as they are.
        if (f.player) a->flags2 |= kFlags2PlayerDown;
        knockb_setPosture(a, kPostureKneeling);
        a->stopLookAt();
        knockb_setCountdown(t, static_cast<float>(knockb_param(t, 0)));
        t->step = 1;
        return;
    case 1: {
        // The count goes down by one a call and the fall starts once it is below zero. Given 0, it
        // falls on the first call after step 0; given 5, it waits through 4, 3, 2, 1 and 0 and
        // falls on the sixth.
        const float c = knockb_countdown(t) - 1.0f;
        knockb_setCountdown(t, c);
        if (c >= 0.0f) return;
        if (!knockb_play(t, a, f.kneeFall)) return;
        knockb_setPosture(a, kPostureKneeling);
        // Rolled here because the body will lie in the family's face-down animation, the only one
        // from which DoProneIdle lets a dead enemy crawl.
        if (!f.player) knockb_npcCrawlChance(a);
        t->step = 2;
        return;
    }
    default:
        if (a->isAnimDone()) t->reset(f.proneIdle, f.lieDown, f.proneFrames);
        return;
    }
}

// The crawl reaction: down on the floor, then lying face down.
void knockb_runCrawl(const KnockbFamily& f) {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    if (t->step == 0) {
        // This state is reached without a table row, so it sets its own thread id.
        t->threadId = kKnockbCrawlId;
        if (!knockb_play(t, a, f.crawlAnim)) return;
        knockb_setPosture(a, kPostureFloor);
        t->step = 1;
        return;
    }
    if (a->isAnimDone()) t->reset(f.proneIdle, f.lieDown, f.proneFrames);
}

// ---- the enemies' special reactions ---------------------------------------------------------

namespace {

// Declared ahead because the table takes their addresses before their bodies appear.
void npcFloor(_Thread* t, Actor* a, const KnockbFamily& f);
void npcHitInBalls(_Thread* t, Actor* a, const KnockbFamily& f);
void npcGetDizzy(_Thread* t, Actor* a, const KnockbFamily& f);
void npcGroundAttackReaction(_Thread* t, Actor* a, const KnockbFamily& f);
void npcHeadMissing(_Thread* t, Actor* a, const KnockbFamily& f);
void npcTorsoMissing(_Thread* t, Actor* a, const KnockbFamily& f);
void npcHitByMscobj(_Thread* t, Actor* a, const KnockbFamily& f);
void npcGrabbed(_Thread* t, Actor* a, const KnockbFamily& f);

// The side-torso fall of the enemies: the fall, a stumble while the arm on
// the side of the blow is gone, and the last fall.
constexpr KnockbWay sideTorso(u16 anim, u16 fallAnim, u16 armAnim, u32 armMask, u8 armSide, u16 thenAnim,
                              KnockbCrawl thenCrawl, u16 lying) {
    // The fall posture and the 200 lying frames are the same for both sides. The roll is left to
    // thenCrawl, so it is made with the last fall and not with the first.
    return KnockbWay{anim,      kCrawlNo,   fallAnim, knockbrow::posture(3), kCrawlNo, armAnim, armMask, armSide, thenAnim,
                     thenCrawl, kNextProne, lying,    200,               kCrawlNo};
}

using knockbrow::fall;
using knockbrow::row;
using knockbrow::special;
using knockbrow::still;

// Each value is an index into kNpcReactions, so both lists must keep the same order; a new
// reaction goes into both at the same place.
enum NpcRow {
    kNpcFrontHead,
    kNpcTopHead,
    kNpcBehindHead,
    kNpcSideHead,
    kNpcDcutTorso,
    kNpcUpcutTorso,
    kNpcBehindTorso,
    kNpcSideTorso,
    kNpcLeg,
    kNpcTrip,
    kNpcKneeDcut,
    kNpcKneeUpcut,
    kNpcFloor,
    kNpcHitInBalls,
    kNpcGetDizzy,
    kNpcGroundAttackReaction,
    kNpcHeadMissing,
    kNpcTorsoMissing,
    kNpcFrontWithLegsMissing,
    kNpcBackWithLegsMissing,
    kNpcLeftWithLegsMissing,
    kNpcRightWithLegsMissing,
    kNpcHitByMscobj,
    kNpcHitByMscobjNonStanding,
    kNpcGrabbed,
    kNpcRowCount,
};

// The enemies' reactions, in the order of their table. Parameters (power,
// side); the second way is the one of the side named.
constexpr KnockbRow kNpcReactions[] = {
    row("FrontHead", 500, 0, 3, kLightNpc, -1, fall(100, 101, 3, kCrawlNo, kNextProne, 2, 200),
        fall(100, 101, 3, kCrawlNo, kNextProne, 2, 200)),
    row("TopHead", 501, 0, 3, kLightNpc, -1, fall(113, 112, 3, kCrawlYes, kNextProne, 4, 200),
        fall(113, 112, 3, kCrawlYes, kNextProne, 4, 200)),
    row("BehindHead", 502, 0, 3, kLightNpc, -1, fall(111, 112, 3, kCrawlYes, kNextProne, 4, 200),
        fall(111, 112, 3, kCrawlYes, kNextProne, 4, 200)),
    row("SideHead", 503, 0, 3, kLightNpc, 6, fall(102, 103, 4, kCrawlNo, kNextKnee),
        fall(109, 110, 3, kCrawlYes, kNextProne, 4, 200)),
    row("DcutTorso", 504, 0, 10, kLightNpc, 6, fall(116, 118, 4, kCrawlNo, kNextKnee),
        fall(117, 118, 4, kCrawlNo, kNextKnee)),
    row("UpcutTorso", 505, 0, 3, kLightNpc, 6, fall(119, 120, 3, kCrawlSide2, kNextProne, 4, 200),
        fall(121, 122, 3, kCrawlNo, kNextProne, 2, 200)),
    row("BehindTorso", 506, 0, 3, kLightNpc, -1, fall(131, 118, 4, kCrawlNo, kNextKnee),
        fall(131, 118, 4, kCrawlNo, kNextKnee)),
    row("SideTorso", 507, 0, 3, kLightNpc, 6, sideTorso(123, 124, 125, kCutRightArm, 2, 126, kCrawlNo, 2),
        sideTorso(127, 128, 129, kCutLeftArm, 6, 130, kCrawlYes, 4)),
    row("Leg", 508, 0, 3, 0.0f, 6, fall(133, 134, 3, kCrawlNo, kNextProne, 2, 200),
        fall(135, 136, 3, kCrawlNo, kNextProne, 2, 200)),
    row("Trip", 509, 3, 0, 0.0f, 0, still(137, kNextProne, 2, 200), still(138, kNextTrip, 4, 200)),
    row("KneeDcut", 512, 3, 0, 0.0f, 6, still(105, kNextProne, 4, 200, kCrawlYes),
        still(106, kNextProne, 4, 200, kCrawlYes)),
    row("KneeUpcut", 513, 3, 0, 0.0f, 0, still(107, kNextProne, 2, 200, kCrawlYes),
        still(108, kNextProne, 4, 200, kCrawlYes)),
    special("Floor", 523, npcFloor),
    special("HitInBalls", 0, npcHitInBalls),
    special("GetDizzy", 0, npcGetDizzy),
    special("GroundAttackReaction", 0, npcGroundAttackReaction),
    special("HeadMissing", 0, npcHeadMissing),
    special("TorsoMissing", 0, npcTorsoMissing),
    row("FrontWithLegsMissing", 0, 3, 0, 0.0f, -1, still(101, kNextProne, 2, 200), still(101, kNextProne, 2, 200)),
    row("BackWithLegsMissing", 530, 3, 0, 0.0f, -1, still(112, kNextProne, 4, 200, kCrawlNo, kCrawlYes),
        still(112, kNextProne, 4, 200, kCrawlNo, kCrawlYes)),
    row("LeftWithLegsMissing", 528, 3, 0, 0.0f, -1, still(122, kNextProne, 2, 200), still(122, kNextProne, 2, 200)),
    row("RightWithLegsMissing", 529, 3, 0, 0.0f, -1, still(126, kNextProne, 2, 200), still(126, kNextProne, 2, 200)),
    special("HitByMscobj", 0, npcHitByMscobj),
    special("HitByMscobj_NonStanding", 0, knockb_hitByMscobjNonStanding),
    special("Grabbed", kKnockbGrabbedId, npcGrabbed),
};
// This checks only the number of rows. Two rows swapped still compile and play each other's
// reaction.
static_assert(sizeof kNpcReactions / sizeof kNpcReactions[0] == kNpcRowCount);

// Filled by position, so the order must follow KnockbFamily: lying up 2, lying down 4, 200 prone
// frames, knee fall 104, the nine staggers, animation 4 for 4 frames after a fall from not
// standing, and 143 for the crawl reaction.
constexpr KnockbFamily kNpcFamily{false,
                                  knockb_npcThread_DoProneIdle,
                                  knockb_npcThread_DoKneeIdle,
                                  knockb_npcThread_DoCrawlDeath,
                                  2,
                                  4,
                                  200,
                                  104,
                                  {100, 102, 109, 111, 116, 117, 131, 135, 133},
                                  4,
                                  4,
                                  143};

void runNpc(NpcRow r) { knockb_runReaction(kNpcFamily, kNpcReactions[r]); }

// ---- the special reactions' steps ----

// On the floor: the lying animation of the side the blow came from; then
// back to lying, dead, or a crawl before dying.
void npcFloor(_Thread* t, Actor* a, const KnockbFamily&) {
    const u32 power = knockb_param(t, 0), dir = knockb_param(t, 1);
    // Worked out afresh on each call from the parameter, which does not change, so the later step
    // knows which side the body lies on without storing it.
    const u32 anim = dir == 0 ? 142 : 143;
    if (t->step == 0) {
        t->threadId = 523;
        if (!knockb_play(t, a, anim)) return;
        knockb_setPosture(a, kPostureFloor);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // Power 0 puts the body back to lying on the same side: 142 goes on to 2, 143 to 4. A stronger
    // blow with direction 0 kills at once, and with another direction it leads to the crawl when
    // that is allowed.
    if (power == 0) {
        t->reset(knockb_npcThread_DoProneIdle, anim == 142 ? 2 : 4, 200);
    } else if (dir == 0) {
        npcDie(a);
        t->terminate();
    } else if (knockb_npcCanCrawl(a)) {
        // Kind 2, undescribed, crawls twice as the player's does.
        t->reset(knockb_npcThread_DoCrawlDeath, 2);
    } else {
        // Crawling is barred on this path, so DoProneIdle cannot start a crawl either: a body
        // without hit points is marked killed on its first step, and a living one lies for 50
        // frames.
        t->reset(knockb_npcThread_DoProneIdle, 4, 50);
    }
}

void npcHitInBalls(_Thread* t, Actor* a, const KnockbFamily&) {
    if (t->step == 0) {
        if (!knockb_play(t, a, 154)) return;
        knockb_setPosture(a, kPostureStanding);
        t->step = 1;
        return;
    }
    // The victim counts as standing until frame 34 and as kneeling after it. There is no return at
    // the end, so an animation already over passes on to the lying state in the same call.
    if (t->step == 1 && (a->getCurrFrame() >= 34 || a->isAnimDone())) {
        knockb_setPosture(a, kPostureKneeling);
        knockb_npcCrawlChance(a);
        t->step = 2;
    }
    if (t->step == 2 && a->isAnimDone()) t->reset(knockb_npcThread_DoProneIdle, 4, 200);
}

void npcGetDizzy(_Thread* t, Actor* a, const KnockbFamily&) {
    Npc* n = npcOf(a);
    // An archer plays 100 and then falls with 101; the others play 209 and stand again.
    const bool archer = n && n->isArcher();
    if (t->step == 0) {
        if (!knockb_play(t, a, archer ? 100 : 209)) return;
        knockb_setPosture(a, kPostureStanding);
        a->countdowns[0] = 0.23f;
        t->step = 1;
        return;
    }
    if (t->step == 1) {
        if (!archer) {
            if (a->isAnimDone()) t->terminate();
            return;
        }
        // An archer's first animation is cut at frame 3, as a heavy FrontHead blow does.
        if (a->getCurrFrame() < 3 && !a->isAnimDone()) return;
        if (!knockb_play(t, a, 101)) return;
        knockb_setPosture(a, kPostureReaction);
        t->step = 2;
        return;
    }
    // Only an archer gets to step 2; the others end their thread in step 1.
    if (a->isAnimDone()) t->reset(knockb_npcThread_DoProneIdle, 2, 200);
}

// Struck lying by the player's ground attack: the hit animation of the side
// it lies on, in step with the attacker; it lies on when the attack is over,
// or dies where it lies.
void npcGroundAttackReaction(_Thread* t, Actor* a, const KnockbFamily&) {
    if (t->step == 0) {
        const bool down = knockb_lyingFaceDown(a);
        Actor* attacker = actor_of(knockb_getParam()->getSender());
        // The victim's animation starts at the frame the attacker has reached, so the two stay in
        // step. Without an attacker it starts at 0.
        const u32 frame = attacker ? attacker->getCurrFrame() : 0;
        if (!knockb_play(t, a, down ? 143 : 142, 0, 4, frame)) return;
        knockb_setPosture(a, kPostureFloor);
        t->step = 1;
        return;
    }
    // The animation started in step 0 tells the side: 143 means face down.
    const bool down = a->anim == 143;
    // Tested on each call, ahead of the attack's end, so a death does not wait for the animation.
    // The hit points are already gone, so npcDie only sets the posture here. The result of
    // knockb_play can be ignored because the thread ends either way.
    if (!knockb_alive(a)) {
        knockb_play(t, a, down ? 4 : 2, 0, kBlendNone);
        npcDie(a);
        t->terminate();
        return;
    }
    // There is no timer: the body stays in this reaction as long as the ground attack lasts, then
    // lies for 200 frames before it may rise.
    if (!mscai_actorBeingGroundAttacked(a)) t->reset(knockb_npcThread_DoProneIdle, down ? 4 : 2, 200);
}

// The head gone: a fall or a sink to the knees, by even chance where both
// can be.
void npcHeadMissing(_Thread* t, Actor* a, const KnockbFamily&) {
    if (t->step == 0) {
        const eDir from = knockb_getParam()->hitDir;
        const bool either = mscai_getRandomInt(0, 1) == 0;
        // The default is the sink to the knees. With the upper body cut off as well, chance picks
        // between 145 and 144. Otherwise a blow from the front or behind has an even chance of 145
        // or 144 by its direction, and a blow from the side keeps 103.
        u32 anim = 103;
        ePosture p = kPostureStaggered;
        if (a->cutOffParts & kCutUpperBody) {
            anim = either ? 145 : 144;
            p = kPostureReaction;
        } else if (from == kDirFront || from == kDirBack) {
            if (either) {
                anim = from == kDirFront ? 145 : 144;
                p = kPostureReaction;
            }
        }
        if (!knockb_play(t, a, anim)) return;
        knockb_setPosture(a, p);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // The posture set in step 0 also serves as the memory of the choice: staggered goes on to the
    // knees, anything else ends as killed. Changing a posture above changes this ending too.
    if (a->posture == kPostureStaggered) {
        t->reset(knockb_npcThread_DoKneeIdle, 0);
        return;
    }
    knockb_setPosture(a, kPostureKilled);
    t->terminate();
}

void npcTorsoMissing(_Thread* t, Actor* a, const KnockbFamily&) {
    // One call does it all: the lying animation is entered at frame 255 and the thread ends, so no
    // step is kept. The facing is taken from the animation that was playing before.
    if (!knockb_play(t, a, npcLyingAnim(a), 0, 4, 255)) return;
    knockb_setPosture(a, kPostureKilled);
    t->terminate();
}

void npcHitByMscobj(_Thread* t, Actor* a, const KnockbFamily& f) {
    const u32 power = knockb_param(t, 0);
    switch (t->step) {
    case 0:
        a->stopLookAt();
        // The parameters are power, direction and height, one more than the rows of the table use.
        if (!knockb_play(t, a, knockb_mscobjStagger(f, a, knockb_param(t, 1), knockb_param(t, 2)))) return;
        knockb_setPosture(a, kPostureStanding);
        t->step = 1;
        return;
    case 1:
        if (power > 0) {
            // A blow of power above 0 breaks off the stagger at frame 8 and enters 103 at its
            // frame 21.
            if (a->getCurrFrame() < 8 && !a->isAnimDone()) return;
            if (!knockb_play(t, a, 103, 0, 4, 21)) return;
            knockb_setPosture(a, kPostureStaggered);
            // Step 10 lands in the default branch and leads to the knees, apart from steps 2 and 3
            // of the power-0 blow.
            t->step = 10;
            return;
        }
        if (!a->isAnimDone()) return;
        // A power-0 blow plays the stagger, then 113 up to frame 130, then 420, and the victim
        // stands again.
        if (!knockb_play(t, a, 113)) return;
        t->step = 2;
        return;
    case 2:
        if (a->getCurrFrame() < 130 && !a->isAnimDone()) return;
        // An enforcer stops after 113 and does not play 420.
        if (Npc* n = npcOf(a); n && n->isEnforcer()) {
            t->terminate();
            return;
        }
        if (!knockb_play(t, a, 420)) return;
        t->step = 3;
        return;
    case 3:
        if (a->isAnimDone()) t->terminate();
        return;
    default:
        if (a->isAnimDone()) t->reset(knockb_npcThread_DoKneeIdle, 0);
        return;
    }
}

// The grab's death: counted for the level's challenges and the body's
// deaths, hit points gone, the body reacting, out of the player's locks.
void grabbedDies(Actor* a, Player* p) {
    if (Npc* n = npcOf(a)) vuduve_checkNpcKilledLevelChallenge(n);
    // There is no test for life here; both callers make it first. The zeroed hit points make their
    // next test fail, so the count goes up once for each grab.
    a->incDeathCnt();
    a->life.setHitPoint(0.0f);
    // Not yet killed: the last step of npcGrabbed sets that posture when the animation has ended.
    knockb_setPosture(a, kPostureReaction);
    if (p) p->removeLock(a->handle);
}

enum : u32 {
    kStatusGrabbedBits = 0x1010000,
    kStatusGrabWalls = 0x1000,
    // The union of the two above, 0x1010000 and 0x1000, so one mask clears whatever the grab has
    // set.
    kStatusGrabAll = 0x1011000,
    kFlags2GrabbedWall = 0x40000,
    kPlayerGrabBits = 0x88000,
    kDummyDeadBits = 0x32780000,
};

// Held in the player's grab. The scratch words keep the collider's size
// and whether the weapon has been dropped.
void npcGrabbed(_Thread* t, Actor* a, const KnockbFamily&) {
    Player* p = thePlayer();
    switch (t->step) {
    case 0: {
        t->threadId = kKnockbGrabbedId;
        a->knockbWords[0] = a->knockbWords[1] = a->knockbWords[2] = 0;
        a->status |= kStatusGrabbedBits;
        knockb_setCountdown(t, 0.125f);
        // The size must be saved before setSize below changes it; the release puts back these very
        // values. Like the countdown, they are floats stored bit for bit.
        std::memcpy(&t->scratch[1], &a->collider.radius, sizeof(float));
        std::memcpy(&t->scratch[2], &a->collider.height, sizeof(float));
        t->scratch[3] = 0;
        const bool nail = p && mscai_actorNailToWallGrabbing(p);
        // The collider is narrowed to a radius of 0.3 when the grab nails the victim to a wall,
        // else 0.5; the height stays.
        a->collider.setSize(nail ? 0.3f : 0.5f, a->collider.height);
        if (nail) a->status |= kStatusGrabWalls;
        // These four player animations set the wall bit even when the grab does not nail to a
        // wall.
        if (p && (p->anim == 362 || p->anim == 364 || p->anim == 379 || p->anim == 382)) a->status |= kStatusGrabWalls;
        t->step = 1;
        return;
    }
    case 1: {
        EngObj3D* pm = p ? p->getEngObj3D() : nullptr;
        // While the player is countering, or has no model to ask for the start frame, the weapon
        // is not dropped and the victim does not die yet.
        if (p && !mscai_actorIsCountering(p) && pm) {
            const int start = pm->getGrabStartFrame();
            // The drop and the death come 8 frames after the grab's start frame: with a start of
            // 20, from frame 28 on. The cast keeps the comparison signed.
            if (static_cast<int>(p->getCurrFrame()) >= start + 8) {
                // The flag is set even when there is no weapon, so the search is made once only.
                if (!t->scratch[3]) {
                    t->scratch[3] = 1;
                    if (Hier* w = a->getCurrWeaponHier()) mscai_actorDropSubHier(a, w, nullptr, false);
                }
                // Once, while it lives: the grab's death is not counted again every frame.
                if (p->anim != 376 && knockb_alive(a)) grabbedDies(a, p);
            }
        }
        if (mscai_actorIsGrabOver(p)) {
            float radius, height;
            std::memcpy(&radius, &t->scratch[1], sizeof radius);
            std::memcpy(&height, &t->scratch[2], sizeof height);
            a->collider.setSize(radius, height);
            // A victim that outlived the grab, for instance because the player was in animation
            // 376, dies at the release. The test skips one that has already died above.
            if (knockb_alive(a)) grabbedDies(a, p);
            if (p) mscai_actorConstrainEnemyWeaponToJoint(p, false, 255);
            a->status &= ~kStatusGrabAll;
            a->flags2 &= ~kFlags2GrabbedWall;
            a->knockbWords[0] = a->knockbWords[1] = a->knockbWords[2] = 0;
            if (p) p->status &= ~kPlayerGrabBits;
            if (EngObj3D* m = a->getEngObj3D(); m && m->hierCount) m->setBloodStage(0, 0);
            t->step = 2;
            return;
        }
        const bool nail = p && mscai_actorNailToWallGrabbing(p);
        // The wall bit set for the player's animations is dropped from the victim's frame 33 on,
        // but a nailing grab keeps it until the release.
        if (!nail && a->getCurrFrame() >= 33) a->status &= ~kStatusGrabWalls;
        return;
    }
    default:
        // This function starts no animation of its own; it waits for the one the actor is in
        // before it marks the body killed.
        if (!a->isAnimDone()) return;
        knockb_setPosture(a, kPostureKilled);
        if (a->objId == kObjIdDummy) a->flags2 |= kDummyDeadBits;
        t->terminate();
        return;
    }
}

}  // namespace

// ---- the named reactions -------------------------------------------------------------------

void knockb_npcThread_FrontHead() { runNpc(kNpcFrontHead); }
// The entries take no arguments because a thread holds a plain function pointer; power, side and
// the rest come from the thread's parameters.
void knockb_npcThread_TopHead() { runNpc(kNpcTopHead); }
void knockb_npcThread_BehindHead() { runNpc(kNpcBehindHead); }
void knockb_npcThread_SideHead() { runNpc(kNpcSideHead); }
void knockb_npcThread_DcutTorso() { runNpc(kNpcDcutTorso); }
void knockb_npcThread_UpcutTorso() { runNpc(kNpcUpcutTorso); }
void knockb_npcThread_BehindTorso() { runNpc(kNpcBehindTorso); }
void knockb_npcThread_SideTorso() { runNpc(kNpcSideTorso); }
void knockb_npcThread_Leg() { runNpc(kNpcLeg); }
void knockb_npcThread_Trip() { runNpc(kNpcTrip); }
void knockb_npcThread_KneeDcut() { runNpc(kNpcKneeDcut); }
void knockb_npcThread_KneeUpcut() { runNpc(kNpcKneeUpcut); }
void knockb_npcThread_Floor() { runNpc(kNpcFloor); }
void knockb_npcThread_HitInBalls() { runNpc(kNpcHitInBalls); }
void knockb_npcThread_GetDizzy() { runNpc(kNpcGetDizzy); }
void knockb_npcThread_GroundAttackReaction() { runNpc(kNpcGroundAttackReaction); }
void knockb_npcThread_HeadMissing() { runNpc(kNpcHeadMissing); }
void knockb_npcThread_TorsoMissing() { runNpc(kNpcTorsoMissing); }
void knockb_npcThread_FrontWithLegsMissing() { runNpc(kNpcFrontWithLegsMissing); }
void knockb_npcThread_BackWithLegsMissing() { runNpc(kNpcBackWithLegsMissing); }
void knockb_npcThread_LeftWithLegsMissing() { runNpc(kNpcLeftWithLegsMissing); }
void knockb_npcThread_RightWithLegsMissing() { runNpc(kNpcRightWithLegsMissing); }
void knockb_npcThread_HitByMscobj() { runNpc(kNpcHitByMscobj); }
void knockb_npcThread_HitByMscobj_NonStanding() { runNpc(kNpcHitByMscobjNonStanding); }
void knockb_npcThread_Grabbed() { runNpc(kNpcGrabbed); }

namespace {

// The thread of each reaction in the enemies' family and the player's
// (null where a family has none).
struct KnockbThreadPair {
    eKnockbReaction reaction;
    KnockbThreadFn npc, vuduve;
};
// The pairs are found by their reaction, so their order is free. The crawl entry names
// knockb_npcThread_crawl, which goes down and lies; knockb_npcThread_Crawl, with a capital, kills
// the actor and is another state.
constexpr KnockbThreadPair kReactionThreads[] = {
    {kKbGetDizzy, knockb_npcThread_GetDizzy, knockb_vuduveThread_GetDizzy},
    {kKbHitInBalls, knockb_npcThread_HitInBalls, nullptr},
    {kKbTopHead, knockb_npcThread_TopHead, knockb_vuduveThread_TopHead},
    {kKbFrontHead, knockb_npcThread_FrontHead, knockb_vuduveThread_FrontHead},
    {kKbSideHead, knockb_npcThread_SideHead, knockb_vuduveThread_SideHead},
    {kKbBehindHead, knockb_npcThread_BehindHead, knockb_vuduveThread_BehindHead},
    {kKbDcutTorso, knockb_npcThread_DcutTorso, knockb_vuduveThread_DcutTorso},
    {kKbUpcutTorso, knockb_npcThread_UpcutTorso, knockb_vuduveThread_UpcutTorso},
    {kKbSideTorso, knockb_npcThread_SideTorso, knockb_vuduveThread_SideTorso},
    {kKbBehindTorso, knockb_npcThread_BehindTorso, knockb_vuduveThread_BehindTorso},
    {kKbTrip, knockb_npcThread_Trip, knockb_vuduveThread_Trip},
    {kKbLeg, knockb_npcThread_Leg, knockb_vuduveThread_Leg},
    {kKbKneeDcut, knockb_npcThread_KneeDcut, knockb_vuduveThread_KneeDcut},
    {kKbKneeUpcut, knockb_npcThread_KneeUpcut, knockb_vuduveThread_KneeUpcut},
    {kKbFrontWithLegsMissing, knockb_npcThread_FrontWithLegsMissing, nullptr},
    {kKbBackWithLegsMissing, knockb_npcThread_BackWithLegsMissing, nullptr},
    {kKbLeftWithLegsMissing, knockb_npcThread_LeftWithLegsMissing, nullptr},
    {kKbRightWithLegsMissing, knockb_npcThread_RightWithLegsMissing, nullptr},
    {kKbFloor, knockb_npcThread_Floor, knockb_vuduveThread_Floor},
    {kKbCrawl, knockb_npcThread_crawl, knockb_vuduveThread_crawl},
    {kKbGroundAttackReaction, knockb_npcThread_GroundAttackReaction, knockb_vuduveThread_GroundAttackReaction},
    {kKbHeadMissing, knockb_npcThread_HeadMissing, knockb_vuduveThread_HeadMissing},
    {kKbTorsoMissing, knockb_npcThread_TorsoMissing, nullptr},
    {kKbHitByMscobj, knockb_npcThread_HitByMscobj, knockb_vuduveThread_HitByMscobj},
    {kKbHitByMscobjNonStanding, knockb_npcThread_HitByMscobj_NonStanding, knockb_vuduveThread_HitByMscobj_NonStanding},
};

const KnockbThreadPair* threadsOf(eKnockbReaction r) {
    for (const KnockbThreadPair& p : kReactionThreads)
        if (p.reaction == r) return &p;
    return nullptr;
}

}  // namespace

// Null both for a reaction that is not listed and for one this family has no thread for, so the
// caller must test the result before starting it.
KnockbThreadFn knockb_npcThreadOf(eKnockbReaction r) {
    const KnockbThreadPair* p = threadsOf(r);
    return p ? p->npc : nullptr;
}

KnockbThreadFn knockb_vuduveThreadOf(eKnockbReaction r) {
    const KnockbThreadPair* p = threadsOf(r);
    return p ? p->vuduve : nullptr;
}

// ---- the enemies' shared states ---------------------------------------------------------------

// Lying for a number of frames, then getting up unless a ground attack
// keeps it down. A dead body lying face down that will crawl crawls first.
void knockb_npcThread_DoProneIdle() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    const u32 anim = knockb_param(t, 0);
    if (t->step == 0) {
        t->threadId = kKnockbProneIdleId;
        // Life is tested only in step 0. A body that arrives dead does not lie and wait: it crawls
        // by kind 1 or is marked killed at once.
        if (!knockb_alive(a)) {
            if (anim == 4 && (a->flags3 & kFlags3WillCrawl) && knockb_npcCanCrawl(a)) {
                t->reset(knockb_npcThread_DoCrawlDeath, 1);
                return;
            }
            knockb_setPosture(a, kPostureKilled);
            t->terminate();
            return;
        }
        // Looped, so the pose holds for as long as the count and any ground attack last.
        if (!knockb_play(t, a, anim, kAnimLoop)) return;
        knockb_setPosture(a, kPostureFloor);
        a->stopLookAt();
        knockb_setCountdown(t, static_cast<float>(knockb_param(t, 1)));
        t->step = 1;
        return;
    }
    const float c = knockb_countdown(t) - 1.0f;
    knockb_setCountdown(t, c);
    // The count runs on below zero during a ground attack, so the body rises on the first call
    // after the attack is over. From 4 it gets up with 81, from any other lying animation with 80.
    if (c < 0.0f && !mscai_actorBeingGroundAttacked(a)) t->reset(knockb_npcThread_DoGetup, anim == 4 ? 81 : 80);
}

void knockb_npcThread_DoKneeIdle() { knockb_runKneeIdle(kNpcFamily); }

void knockb_npcThread_DoGetup() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    const u32 anim = knockb_param(t, 0);
    switch (t->step) {
    case 0:
        t->threadId = kKnockbGetupId;
        if (!knockb_play(t, a, anim)) return;
        knockb_setPosture(a, kPostureGettingUp);
        a->flags2 &= ~0x400000u;
        // Roll and pitch are cleared so that the body rises upright, whatever tilt it had while
        // lying.
        a->setRoll(0.0f);
        a->setPitch(0.0f);
        a->stopLookAt();
        t->step = 1;
        return;
    case 1:
        // Tested on each call, so a death during the rise is acted on at once and not at the
        // animation's end.
        if (knockb_alive(a)) {
            if (!a->isAnimDone()) return;
            knockb_setPosture(a, kPostureStanding);
            t->terminate();
            return;
        }
        // Killed while getting up: down again where it was.
        if (a->collider.currHeight < 1.0f) {
            // The parameter tells where the rise began: 81 goes back to face down, 80 to face up.
            // With a collider of height 1 or more the body is already up, and it falls through 104
            // instead.
            if (!knockb_play(t, a, anim == 81 ? 4 : 2, 0, kBlendNone)) return;
            knockb_setPosture(a, kPostureFloor);
            t->terminate();
            return;
        }
        knockb_setPosture(a, kPostureReaction);
        if (!knockb_play(t, a, 104)) return;
        t->step = 2;
        return;
    default:
        if (!a->isAnimDone()) return;
        knockb_setPosture(a, kPostureFloor);
        t->terminate();
        return;
    }
}

void knockb_npcThread_DoCrawlGetup() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    // A dead one is laid in 4 and rolls before the reset; DoProneIdle then finds the flag and
    // sends it into the last crawl. A living one waits until its animation and any ground attack
    // are over, then rises with 81, the face-down way.
    if (!knockb_alive(a)) {
        if (!knockb_play(t, a, 4)) return;
        knockb_npcCrawlChance(a);
        t->reset(knockb_npcThread_DoProneIdle, 4, 200);
        return;
    }
    if (a->isAnimDone() && !mscai_actorBeingGroundAttacked(a)) t->reset(knockb_npcThread_DoGetup, 81);
}

// The last crawl: kind 0 crawls once, kind 1 turns over (46) first, kind 2
// crawls twice; then the body dies.
void knockb_npcThread_DoCrawlDeath() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    const u32 kind = knockb_param(t, 0);
    switch (t->step) {
    case 0:
        t->threadId = kKnockbCrawlDeathId;
        a->stopLookAt();
        knockb_setPosture(a, kPostureCrawling);
        // Done in step 0 only; a repeat on later calls would shrink the radius again each time.
        a->collider.scaleBaseRadius(0.75f);
        if (!knockb_play(t, a, kind == 1 ? 46 : 408)) return;
        // Kind 1 plays 46 and then 408, kind 2 plays 408 twice, and other kinds go straight to
        // step 3 after a single 408.
        t->step = kind == 1 ? 1 : kind == 2 ? 2 : 3;
        return;
    case 1:
    case 2:
        if (!a->isAnimDone()) return;
        if (!knockb_play(t, a, 408)) return;
        t->step = 3;
        return;
    default:
        if (!a->isAnimDone()) return;
        // The death is counted here, after the crawl, if the body still had hit points; otherwise
        // only the posture changes.
        npcDie(a);
        t->terminate();
        return;
    }
}

// Lies down in 4 without a blend and dies on the next call, with no wait for the animation.
void knockb_npcThread_Crawl() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    if (t->step == 0) {
        if (!knockb_play(t, a, 4, 0, kBlendNone)) return;
        t->step = 1;
        return;
    }
    npcDie(a);
    t->terminate();
}

void knockb_npcThread_crawl() { knockb_runCrawl(kNpcFamily); }
