// The player's hit reactions: his own animations on the enemies' runner,
// lying 100 frames (or until he presses a button), his special reactions
// and the shared states of his family.
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "combat/knockb_internal.h"
#include "flow/game.h"
#include "npc/dorizeza.h"
#include "npc/npc.h"
#include "pad/pad.h"
#include "player/player.h"

namespace {

// Runs the player's reactions to blows as small step machines on the current thread. A named
// reaction picks its row of kVudReactions and hands it, with kVudFamily, to knockb_runReaction; a
// row either lists animations and the state that follows or names a function written here. Those
// functions advance t->step only after knockb_play succeeds, so a refused animation leaves the
// step as it was. They finish by terminating the thread or by t->reset to a shared state such as
// lying, kneeling or crawling to death. Values given to reset are read back in the new state with
// knockb_param, so their order is a contract between the two.
constexpr u32 kBlendNone = 0;
constexpr float kLightPlayer = 0.23f;
// Both stick angle calls are compared with this exact value, so any other angle, 0 included,
// counts as a moved stick.
constexpr float kStickAtRest = 99999.0f;

// Sets one bit and leaves the rest of flags2 alone. Lying and getting up both set it, so it holds
// however the player came to either state.
void markDown(Actor* a) { a->flags2 |= kFlags2PlayerDown; }

// The body may crawl before it dies: nothing in the third status word
// forbids it and no arm, upper body or head is gone.
bool mayCrawl(const Actor* a) { return !(a->flags3 & kFlags3NoCrawl) && !(a->cutOffParts & kCutBlocksCrawl); }

using knockbrow::row;
using knockbrow::special;
using knockbrow::still;

// The player's falls: no crawl chance, and the animation between.
constexpr KnockbWay fall(u16 anim, u16 fallAnim, u32 posture, KnockbNext next, u16 nextAnim = 0, u16 frames = 0,
                         u16 thenAnim = 0) {
    // The crawl setting is fixed here so that no row can pass another one. Falls that end on the
    // knee give only four values, and nextAnim, frames and thenAnim then stay 0.
    return knockbrow::fall(anim, fallAnim, posture, kCrawlNo, next, nextAnim, frames, thenAnim);
}

// Declared ahead because the table below takes the addresses of these functions before their
// bodies appear.
void vudFloor(_Thread* t, Actor* a, const KnockbFamily& f);
void vudGroundAttackReaction(_Thread* t, Actor* a, const KnockbFamily& f);
void vudHeadMissing(_Thread* t, Actor* a, const KnockbFamily& f);
void vudHitByMscobj(_Thread* t, Actor* a, const KnockbFamily& f);
void vudLadderHeavy(_Thread* t, Actor* a, const KnockbFamily& f);
void vudHitByDorizeza(_Thread* t, Actor* a, const KnockbFamily& f);

// Each name is the index of its row in kVudReactions, so both lists must change together and in
// the same order. For example kVudLeg is 8, and the ninth row is "Leg".
enum VudRow {
    kVudFrontHead,
    kVudTopHead,
    kVudBehindHead,
    kVudSideHead,
    kVudDcutTorso,
    kVudUpcutTorso,
    kVudBehindTorso,
    kVudSideTorso,
    kVudLeg,
    kVudTrip,
    kVudKneeDcut,
    kVudKneeUpcut,
    kVudFloor,
    kVudGetDizzy,
    kVudGroundAttackReaction,
    kVudHeadMissing,
    kVudHitByMscobj,
    kVudHitByMscobjNonStanding,
    kVudLadderHeavy,
    kVudHitByDorizeza,
    kVudRowCount,
};

// The player's reactions, in the order of their table.
constexpr KnockbRow kVudReactions[] = {
    row("FrontHead", 500, 0, 3, kLightPlayer, -1, fall(130, 131, 3, kNextProne, 3, 100),
        fall(130, 131, 3, kNextProne, 3, 100)),
    row("TopHead", 501, 0, 3, kLightPlayer, -1, fall(143, 144, 3, kNextProne, 5, 100),
        fall(143, 144, 3, kNextProne, 5, 100)),
    row("BehindHead", 502, 0, 3, kLightPlayer, -1, fall(141, 142, 3, kNextProne, 5, 100),
        fall(141, 142, 3, kNextProne, 5, 100)),
    row("SideHead", 503, 0, 3, kLightPlayer, 6, fall(132, 133, 4, kNextKnee), fall(139, 133, 4, kNextKnee)),
    row("DcutTorso", 504, 0, 3, kLightPlayer, 6, fall(145, 147, 4, kNextKnee), fall(146, 147, 4, kNextKnee)),
    row("UpcutTorso", 505, 0, 3, kLightPlayer, 6, fall(148, 149, 3, kNextProne, 3, 100),
        fall(150, 151, 3, kNextProne, 5, 100)),
    row("BehindTorso", 506, 0, 3, kLightPlayer, -1, fall(160, 147, 4, kNextKnee), fall(160, 147, 4, kNextKnee)),
    row("SideTorso", 507, 0, 3, kLightPlayer, 6, fall(152, 154, 3, kNextProne, 3, 100, 155),
        fall(156, 158, 3, kNextProne, 3, 100, 159)),
    row("Leg", 508, 0, 3, 0.0f, 6, fall(162, 163, 3, kNextProne, 3, 100), fall(164, 165, 3, kNextProne, 3, 100)),
    row("Trip", 509, 3, 0, 0.0f, 0, still(166, kNextProne, 3, 100), still(167, kNextProne, 5, 100)),
    row("KneeDcut", 512, 3, 0, 0.0f, 6, still(135, kNextProne, 5, 100), still(136, kNextProne, 5, 100)),
    row("KneeUpcut", 513, 3, 0, 0.0f, 0, still(137, kNextProne, 3, 100), still(137, kNextProne, 5, 100)),
    special("Floor", 523, vudFloor),
    row("GetDizzy", 0, 0, 0, 0.0f, -1, still(241, kNextEnd), still(241, kNextEnd)),
    special("GroundAttackReaction", 0, vudGroundAttackReaction),
    special("HeadMissing", 0, vudHeadMissing),
    special("HitByMscobj", 0, vudHitByMscobj),
    special("HitByMscobj_NonStanding", 0, knockb_hitByMscobjNonStanding),
    special("LadderHeavy", 0, vudLadderHeavy),
    special("HitByDorizeza", 501, vudHitByDorizeza),
};
// This catches a row added or dropped on one side only. It compares counts, not names, so two
// swapped rows still compile and would play the wrong reaction.
static_assert(sizeof kVudReactions / sizeof kVudReactions[0] == kVudRowCount);

// The values are matched to the fields of KnockbFamily by position, so they must keep the order of
// that struct. The three functions are the player's own lying, kneeling and crawl-death states,
// which lets the shared runner continue in this family instead of another.
constexpr KnockbFamily kVudFamily{true,
                                  knockb_vuduveThread_DoProneIdle,
                                  knockb_vuduveThread_DoKneeIdle,
                                  knockb_vuduveThread_DoCrawlDeath,
                                  3,
                                  5,
                                  100,
                                  134,
                                  {130, 132, 139, 141, 145, 146, 160, 164, 162},
                                  4,
                                  2,
                                  179};

// The index is not checked, so r must be a real row; kVudRowCount is one past the end.
void runVud(VudRow r) { knockb_runReaction(kVudFamily, kVudReactions[r]); }

// The posture is written before the thread ends, so the body is already marked as killed when no
// reaction runs on it any more.
void vudDie(_Thread* t, Actor* a) {
    knockb_setPosture(a, kPostureKilled);
    t->terminate();
}

// Parameter 0 is the power and parameter 1 the direction. Direction 0 uses animation 3 and any
// other direction 5, and the state that follows gets the same animation so that the body does not
// turn over.
void vudFloor(_Thread* t, Actor* a, const KnockbFamily&) {
    const u32 power = knockb_param(t, 0), dir = knockb_param(t, 1);
    if (t->step == 0) {
        t->threadId = 523;
        if (!knockb_play(t, a, dir == 0 ? 3 : 5)) return;
        knockb_setPosture(a, kPostureFloor);
        a->stopLookAt();
        t->step = 1;
        return;
    }
    // The next run decides at once, without waiting for the animation. Power 0 means lying for 100
    // frames. With power 1 and direction 0 he dies on the spot; with power 1 and direction 1 he
    // crawls to his death if the body still can.
    if (power == 0) {
        t->reset(knockb_vuduveThread_DoProneIdle, dir == 0 ? 3 : 5, 100);
    } else if (dir == 0) {
        vudDie(t, a);
    } else if (mayCrawl(a)) {
        t->reset(knockb_vuduveThread_DoCrawlDeath, 2);
    } else {
        // The lying state tests for life in its first step, so a dead player who cannot crawl
        // still ends as killed there.
        t->reset(knockb_vuduveThread_DoProneIdle, 5, 100);
    }
}

void vudGroundAttackReaction(_Thread* t, Actor* a, const KnockbFamily&) {
    if (t->step == 0) {
        const bool down = knockb_lyingFaceDown(a);
        // Which way he lies is read before the new animation starts and kept in the thread,
        // because the last step needs it to choose between lying in 5 (face down) and 3.
        t->scratch[1] = down ? 1 : 0;
        if (!knockb_play(t, a, down ? 179 : 178)) return;
        knockb_setPosture(a, kPostureFloor);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // Death is tested only once the animation has finished, so a killing blow still shows its full
    // reaction.
    if (!knockb_alive(a)) {
        vudDie(t, a);
        return;
    }
    t->reset(knockb_vuduveThread_DoProneIdle, t->scratch[1] ? 5 : 3, 100);
}

void vudHeadMissing(_Thread* t, Actor* a, const KnockbFamily&) {
    if (t->step == 0) {
        const eDir from = knockb_getParam()->hitDir;
        u32 anim = 133;
        ePosture p = kPostureStaggered;
        // Only a blow from the front or back draws a random number. A draw of 0 gives animation
        // 174 and death; otherwise he staggers in 133 and goes down on his knee. If knockb_play
        // refuses, the next run draws again.
        if ((from == kDirFront || from == kDirBack) && mscai_getRandomInt(0, 1) == 0) {
            anim = 174;
            p = kPostureReaction;
        }
        if (!knockb_play(t, a, anim)) return;
        knockb_setPosture(a, p);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // The posture set in step 0 serves as the memory of the draw, so changing the postures there
    // also changes who survives to the knee state.
    if (a->posture == kPostureStaggered) t->reset(knockb_vuduveThread_DoKneeIdle, 0);
    else vudDie(t, a);
}

void vudHitByMscobj(_Thread* t, Actor* a, const KnockbFamily& f) {
    const u32 power = knockb_param(t, 0);
    switch (t->step) {
    case 0:
        a->stopLookAt();
        // Parameters 1 and 2 only help to choose the stagger animation; parameter 0, the power,
        // decides in the next step how far the reaction goes.
        if (!knockb_play(t, a, knockb_mscobjStagger(f, a, knockb_param(t, 1), knockb_param(t, 2)))) return;
        knockb_setPosture(a, kPostureStanding);
        t->step = 1;
        return;
    case 1:
        // With power 0 the stagger is the whole reaction, and the thread ends when it has played
        // out.
        if (power == 0) {
            if (a->isAnimDone()) t->terminate();
            return;
        }
        // A stronger hit cuts the stagger at frame 8. The test for a finished animation keeps a
        // shorter stagger from holding the step for ever; step 2 does the same with frame 29.
        if (a->getCurrFrame() < 8 && !a->isAnimDone()) return;
        if (!knockb_play(t, a, 241)) return;
        knockb_setPosture(a, kPostureStandingMscobj);
        t->step = 2;
        return;
    case 2:
        if (a->getCurrFrame() < 29 && !a->isAnimDone()) return;
        if (!knockb_play(t, a, 133, 0, 4, 10)) return;
        knockb_setPosture(a, kPostureStaggered);
        t->step = 3;
        return;
    case 3:
        if (!a->isAnimDone()) return;
        if (!knockb_play(t, a, 134)) return;
        t->step = 4;
        return;
    default:
        if (!a->isAnimDone()) return;
        // This is the opposite of mayCrawl: a body that can still crawl goes to the crawl death
        // with kind 0, which crawls once, and any other lies in 5 for 100 frames.
        if ((a->flags3 & kFlags3NoCrawl) || (a->cutOffParts & kCutBlocksCrawl))
            t->reset(knockb_vuduveThread_DoProneIdle, 5, 100);
        else
            t->reset(knockb_vuduveThread_DoCrawlDeath, 0);
        return;
    }
}

// Plays 115 and then 120, each to its end, in the heavy-fall posture set once in step 0, and
// leaves him lying in animation 3.
void vudLadderHeavy(_Thread* t, Actor* a, const KnockbFamily&) {
    switch (t->step) {
    case 0:
        if (!knockb_play(t, a, 115)) return;
        knockb_setPosture(a, kPostureHeavyFall);
        t->step = 1;
        return;
    case 1:
        if (!a->isAnimDone()) return;
        if (!knockb_play(t, a, 120)) return;
        t->step = 2;
        return;
    default:
        if (a->isAnimDone()) t->reset(knockb_vuduveThread_DoProneIdle, 3, 100);
        return;
    }
}

// Struck by the weapon-stealing creature: thrown down while the creature
// takes the weapon the director names.
void vudHitByDorizeza(_Thread* t, Actor* a, const KnockbFamily&) {
    switch (t->step) {
    case 0: {
        // The thread id and the animations 143 and 144 are those of the TopHead row, but the
        // sequence is run by hand so that the weapon can be taken at its start.
        t->threadId = 501;
        if (!knockb_play(t, a, 143)) return;
        knockb_setPosture(a, kPostureReaction);
        // The theft comes after knockb_play has succeeded and just before the step moves on, so a
        // refused animation cannot make him lose the weapon twice.
        _Obj* c = knockb_getParam()->getSender() ? knockb_getParam()->getSender()->obj : nullptr;
        // The class is tested before the cast, so a blow from another sender, or from none, still
        // throws him down but takes no weapon.
        if (c && c->objClass == kObjBoss) {
            Boss* creature = static_cast<Boss*>(static_cast<Actor*>(c));
            dorizezaAttackSFX(creature);
            knockb_vuduveCheckDropWeapon(a, creature);
        }
        t->step = 1;
        return;
    }
    case 1:
        if (a->getCurrFrame() < 3 && !a->isAnimDone()) return;
        if (!knockb_play(t, a, 144)) return;
        knockb_setPosture(a, kPostureReaction);
        t->step = 2;
        return;
    default:
        // Parameter 1 is 150 here instead of 100, so he lies longer than after other falls unless
        // he presses something.
        if (a->isAnimDone()) t->reset(knockb_vuduveThread_DoProneIdle, 5, 150);
        return;
    }
}

// True for a newly pressed get-up key or a moved stick on pad 0. Without a pad manager it is
// false, and only the countdown ends the lying.
bool getupPressed() {
    if (!gPadManager) return false;
    if (gPadManager->getNewKeyDown(0, false) & kKnockbGetupKeys) return true;
    return gPadManager->getLStickAngle(0) != kStickAtRest || gPadManager->getRStickAngle(0) != kStickAtRest;
}

}  // namespace

// Moves the weapon chosen by the NPC master from the player to the creature and returns true. With
// a null argument or no weapon named it changes nothing and returns false.
bool knockb_vuduveCheckDropWeapon(Actor* player, Boss* creature) {
    NpcMaster* m = gNpcMaster ? gNpcMaster : &game.npcMaster;
    const eWeapon w = m->getStealWeapon();
    if (!player || !creature || w == kWeaponNone) return false;
    // A player without an inventory skips only the drop; the creature still records and picks up
    // the weapon.
    if (Inventory* inv = player->getInventory()) inv->dropWeapon(w);
    // The weapon is recorded on the creature before the pick-up call, which is given nothing but
    // the creature.
    creature->inventory.stolenWeapon = w;
    dorizezaPickUpWeapon(creature);
    creature->flagBits |= kDorizezaNearPlace;
    if (m->dorizezaSpawnUndeadCue(creature->groupId)) creature->flagBits |= kDorizezaUndeadCue;
    return true;
}

// ---- the named reactions -------------------------------------------------------------------

void knockb_vuduveThread_FrontHead() { runVud(kVudFrontHead); }
void knockb_vuduveThread_TopHead() { runVud(kVudTopHead); }
void knockb_vuduveThread_BehindHead() { runVud(kVudBehindHead); }
void knockb_vuduveThread_SideHead() { runVud(kVudSideHead); }
void knockb_vuduveThread_DcutTorso() { runVud(kVudDcutTorso); }
void knockb_vuduveThread_UpcutTorso() { runVud(kVudUpcutTorso); }
void knockb_vuduveThread_BehindTorso() { runVud(kVudBehindTorso); }
void knockb_vuduveThread_SideTorso() { runVud(kVudSideTorso); }
void knockb_vuduveThread_Leg() { runVud(kVudLeg); }
void knockb_vuduveThread_Trip() { runVud(kVudTrip); }
void knockb_vuduveThread_KneeDcut() { runVud(kVudKneeDcut); }
void knockb_vuduveThread_KneeUpcut() { runVud(kVudKneeUpcut); }
void knockb_vuduveThread_Floor() { runVud(kVudFloor); }
void knockb_vuduveThread_GetDizzy() { runVud(kVudGetDizzy); }
void knockb_vuduveThread_GroundAttackReaction() { runVud(kVudGroundAttackReaction); }
void knockb_vuduveThread_HeadMissing() { runVud(kVudHeadMissing); }
void knockb_vuduveThread_HitByMscobj() { runVud(kVudHitByMscobj); }
void knockb_vuduveThread_HitByMscobj_NonStanding() { runVud(kVudHitByMscobjNonStanding); }
void knockb_vuduveThread_LadderHeavy() { runVud(kVudLadderHeavy); }
void knockb_vuduveThread_HitByDorizeza() { runVud(kVudHitByDorizeza); }

// ---- the player's shared states ---------------------------------------------------------------

// Lying 100 frames (150 after the creature's blow), or until he presses a
// button or moves a stick.
void knockb_vuduveThread_DoProneIdle() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    // Parameter 0 is the animation to lie in, 3 or 5 from the callers here, and parameter 1 the
    // number of frames.
    const u32 anim = knockb_param(t, 0);
    if (t->step == 0) {
        t->threadId = kKnockbProneIdleId;
        markDown(a);
        // Life is tested before the loop starts, so callers may send a dead player here and need
        // not test it themselves.
        if (!knockb_alive(a)) {
            vudDie(t, a);
            return;
        }
        if (!knockb_play(t, a, anim, kAnimLoop)) return;
        knockb_setPosture(a, kPostureFloor);
        a->stopLookAt();
        knockb_setCountdown(t, static_cast<float>(knockb_param(t, 1)));
        t->step = 1;
        return;
    }
    // Each run takes off one, and he gets up when the count falls below zero. From 100 the runs
    // give 99 down to 0, and the 101st gives -1 and ends the lying.
    const float c = knockb_countdown(t) - 1.0f;
    knockb_setCountdown(t, c);
    // The way up must match the way he lies: 81 follows animation 5, and 80 anything else.
    if (c < 0.0f || getupPressed()) t->reset(knockb_vuduveThread_DoGetup, anim == 5 ? 81 : 80);
}

void knockb_vuduveThread_DoKneeIdle() { knockb_runKneeIdle(kVudFamily); }

void knockb_vuduveThread_DoGetup() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    if (t->step == 0) {
        t->threadId = kKnockbGetupId;
        // The animation comes from the caller as parameter 0, because only the caller knows which
        // way he was lying.
        if (!knockb_play(t, a, knockb_param(t, 0))) return;
        markDown(a);
        knockb_setPosture(a, kPostureGettingUp);
        a->stopLookAt();
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // He counts as standing only when the animation has ended; until then his posture is
    // kPostureGettingUp.
    knockb_setPosture(a, kPostureStanding);
    t->terminate();
}

void knockb_vuduveThread_DoCrawlGetup() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    if (t->step == 0) {
        // A player already on the floor or crawling crawls on with 58, and any other posture first
        // goes down in 5. Both then get up with 81, the same way up the lying state uses after 5.
        const bool down = a->posture == kPostureFloor || a->posture == kPostureCrawling;
        if (!knockb_play(t, a, down ? 58 : 5)) return;
        knockb_setPosture(a, kPostureCrawling);
        t->step = 1;
        return;
    }
    if (a->isAnimDone()) t->reset(knockb_vuduveThread_DoGetup, 81);
}

// The player's last crawl: 58 (twice for kind 2), then down in 5, dead.
void knockb_vuduveThread_DoCrawlDeath() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    const u32 kind = knockb_param(t, 0);
    switch (t->step) {
    case 0:
        t->threadId = kKnockbCrawlDeathId;
        knockb_setPosture(a, kPostureCrawling);
        if (!knockb_play(t, a, 58)) return;
        // Kind 2, sent by vudFloor, goes through step 1 and so plays 58 a second time. Kind 0,
        // sent by vudHitByMscobj, skips straight to the last step.
        t->step = kind == 2 ? 1 : 2;
        return;
    case 1:
        if (!a->isAnimDone()) return;
        if (!knockb_play(t, a, 58)) return;
        t->step = 2;
        return;
    default:
        if (!a->isAnimDone()) return;
        // Animation 5 is only started here: death follows in the same run without waiting for it
        // to finish.
        if (!knockb_play(t, a, 5)) return;
        vudDie(t, a);
        return;
    }
}

// Plays 179 once and dies when it ends. The name differs only in its capital letter from the
// function below, which hands over to the shared crawl, so take care which of the two is started.
void knockb_vuduveThread_Crawl() {
    _Thread* t = g_curr_thread;
    Actor* a = knockb_threadActor();
    if (!t || !a) return;
    if (t->step == 0) {
        if (!knockb_play(t, a, 179)) return;
        t->step = 1;
        return;
    }
    if (a->isAnimDone()) vudDie(t, a);
}

void knockb_vuduveThread_crawl() { knockb_runCrawl(kVudFamily); }
