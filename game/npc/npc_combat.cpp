// The enemy's combat actions once the AI has chosen them: walking, running,
// stepping, turning and jumping round the player, getting out of a corner,
// the run-in attack, the archer's draw and shot, blocking, the reactions the
// player's moves force on it, the guards' jump down, the undead's sinking and
// death, and picking up a weapon.
#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/arrow.h"
#include "npc/necro.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "npc/npc_threads.h"
#include "npc/npcai.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"

namespace {

// These thresholds are in radians, the unit in which the msc angle helpers are used throughout.
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kTurnRoundAbove = 2.75762f;  // 158 degrees
constexpr u32 kStatusDefending = 0x8;
constexpr u32 kStatusTurning = 0x40000;
constexpr u32 kFlagArrowPrepared = 0x80;

Actor* player() { return actor_of(gPlayer1Handle); }
// The class is tested before the cast, so callers get either a real Player or null, and must
// handle null.
Player* playerObj() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
// Thread parameters are optional: an index past paramCount yields kThreadArgNone instead of
// whatever the slot holds.
u32 param(const _Thread* t, u32 i) { return i < t->paramCount ? t->params[i] : kThreadArgNone; }
Obj3D* obj3d(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

// Clear the enemy's busy bit and mark it moving, as every movement does first.
void movingBits(Npc* n) {
    n->flags2 &= ~0x2u;
    n->flags2 |= 0x1u;
}
// Ends a directional attack the enemy is running.
void endDirAttack(Npc* n) {
    // The slot bit guards the call, so a second call for the same attack does nothing and the
    // master is told once. The bit is cleared even when there is no master.
    if (!(n->combatState & kNpcCombatDirAttackSlot)) return;
    n->combatState &= ~kNpcCombatDirAttackSlot;
    if (gNpcMaster) gNpcMaster->endDirAttack(n);
}
// Asks the AI while a movement runs: a block or a blow-hit answer turns the
// thread into a block. True when the thread no longer runs this movement.
bool askForBlock(Npc* n, _Thread* t, void (*self)()) {
    // The thread is tested again after the choice: if it was ended or given another function
    // meanwhile, resetting it here would overwrite what now runs.
    Expert* e = npcai_chooseExpert(n->handle);
    if (!t->inUse || t->function != self) return true;
    return npc_moveGivesWay(t, e);
}

}  // namespace

// Both block proposals lead to npcThread_DefendBlock, the blow-hit one included. A null or
// different proposal leaves the thread untouched and returns false.
bool npc_moveGivesWay(_Thread* t, const Expert* proposed) {
    if (!proposed || (proposed->id != kExpertBlock && proposed->id != kExpertBlockHit)) return false;
    t->reset(npcThread_DefendBlock);
    return true;
}

namespace {

// Enforcers move with animation 30 instead of the run 35 until kNpcFlagWallMet is set, which
// npcThread_MoveJumpDown does for a necro guard on landing.
bool enforcerWalks(const Npc* n) { return n->isEnforcer() && !(n->flagBits & kNpcFlagWallMet); }
float headingToTgtPos(Npc* n) { return msc_getAngle(n->getPosition(), &n->targetPos); }

// ---- the movement sequences ----

enum : u8 { kSeqEnd = 0, kSeqSide = 1, kSeqRun = 2, kSeqJump = 3 };
// Selects what the enemy looks at while the sequence runs. kSeqTurnNone actively stops any look-at
// left from before.
enum eSeqTurn : u8 { kSeqTurnNone, kSeqTurnObj, kSeqTurnTarget };

// One row describes a whole movement, which runSequence then plays entry by entry. Changing a
// movement means changing its row, not the code.
struct MoveSeq {
    u16 numberLeft, numberOther;  // thread number for d 6 and for any other d
    // Values 0 to 3 are the codes above, so an animation with such an id cannot be listed.
    // Unfilled places are zero and so read as kSeqEnd; a row that fills all six places needs no
    // end mark.
    u8 seq[6];                    // animation ids, or the side step, the run, the jump
    eSeqTurn turn;
    bool asks;             // a proposed block replaces the movement
    bool endsDirAttack;    // ends a running directional attack first
    bool setsMovingBits;   // the jump leaves the second status word alone
};
// These values index kMoveSeqs, so their order must match its rows.
enum : u32 { kSeqRunAround, kSeqStepAround, kSeqStepAroundForward, kSeqStepAroundBack, kSeqJumpSide };
// Read the first row like this: with d 6 the thread gets number 19 and plays side step 33 twice,
// then runs towards the target position; with any other d it gets number 20 and uses side step 34.
constexpr MoveSeq kMoveSeqs[] = {
    {19, 20, {kSeqSide, kSeqSide, kSeqRun}, kSeqTurnNone, true, true, true},
    {29, 30, {32, 32, kSeqSide, kSeqSide, kSeqSide, kSeqSide}, kSeqTurnObj, true, false, true},
    {31, 32, {kSeqSide, kSeqSide, 31, 31}, kSeqTurnObj, true, false, true},
    {33, 34, {kSeqSide, kSeqSide, 32, 32}, kSeqTurnTarget, true, true, true},
    {27, 28, {kSeqJump}, kSeqTurnTarget, false, false, false},
};

// Returns false when nothing could be started, which makes runSequence end the thread. A jump has
// animations only for d 6 and d 2, so any other direction ends it too.
bool startSeqAnim(Npc* n, u8 what, u32 d) {
    switch (what) {
    case kSeqSide: return npcthr_play(n, d == 6 ? 33u : 34u, false);
    case kSeqRun:
        // The run heads for the target position, so the look-at is redirected here whatever the
        // row's turn setting chose at the start.
        n->lookAtTgtPos(99999.0f);
        return npcthr_play(n, enforcerWalks(n) ? 30u : 35u, false);
    case kSeqJump: return (d == 6 || d == 2) && npcthr_play(n, d == 6 ? 42u : 43u, false);
    default: return npcthr_play(n, what, false);
    }
}

// Step 0 does the set-up and starts entry 0. From then on the step is one more than the index of
// the entry being played.
void runSequence(u32 which, void (*self)()) {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    const MoveSeq& s = kMoveSeqs[which];
    const u32 d = param(t, 0);
    if (t->step == 0) {
        t->threadId = d == 6 ? s.numberLeft : s.numberOther;
        if (s.endsDirAttack) endDirAttack(n);
        if (s.turn == kSeqTurnObj) n->lookAtObj(n->target, 99999.0f);
        else if (s.turn == kSeqTurnTarget) n->lookAtTarget(99999.0f);
        else n->stopLookAt();
        if (s.setsMovingBits) movingBits(n);
        if (npcthr_endIf(t, !startSeqAnim(n, s.seq[0], d))) return;
        t->step = 1;
        return;
    }
    // For example, step 3 means that seq[2] is running and seq[3] is next.
    const u8 now = s.seq[t->step - 1];
    // A run never moves on to a following entry: it ends the thread by arrival, by an obstacle or
    // by the end of its animation. It therefore has to be the last entry of a row.
    if (now == kSeqRun) {
        const float heading = headingToTgtPos(n);
        if (npcthr_endIf(t, n->isAnimDone() || n->atTgtPos(100.0f, 100.0f) || !n->canMove(heading))) return;
    } else if (n->isAnimDone()) {
        // At step 6 the sixth entry has just finished and there is no seq[6] to read, so the end
        // is supplied here.
        const u8 next = t->step < 6 ? s.seq[t->step] : static_cast<u8>(kSeqEnd);
        if (npcthr_endIf(t, next == kSeqEnd || !startSeqAnim(n, next, d))) return;
        t->step++;
        return;
    }
    // Reached only while the current entry is still running. A finished or newly started entry has
    // returned above, so a block cannot replace a thread that was just ended.
    if (s.asks) askForBlock(n, t, self);
}

// The heading a combat turn aims at.
float combatTurnHeading(Npc* n) {
    // Turns face the target itself for an enemy that has met the wall, is an attacker, an archer
    // or static, or is a mobile enforcer the master does not let attack. Others, and those whose
    // target is not a 3D object, face their target position.
    NpcMaster* m = gNpcMaster;
    const bool toTarget = (n->flagBits & kNpcFlagWallMet) || (m && m->isAttacker(n->handle)) || n->isArcher() ||
                          n->isStatic() || (n->behaviorValue == kBehaviorMobileEnforcer && m && !m->enforcerCanAttack(n));
    Obj3D* tgt = obj3d(n->target);
    if (toTarget && tgt) return msc_getAngle(n->getPosition(), tgt->getPosition());
    return headingToTgtPos(n);
}

// The chosen side is kept in the thread's float slots 0 and 1, because later steps must test and
// replay the same side even if the player has moved since. Such small whole numbers survive the
// conversion to float exactly.
bool chooseSide(Npc* n, _Thread* t) {
    eDir dir;
    u32 anim;
    if (!npc_uncornerSide(n, &dir, &anim)) return false;
    npcthr_setF(t, 0, static_cast<float>(dir));
    npcthr_setF(t, 1, static_cast<float>(anim));
    return true;
}
eDir sideDir(const _Thread* t) { return static_cast<eDir>(static_cast<int>(npcthr_f(t, 0))); }
u32 sideAnim(const _Thread* t) { return static_cast<u32>(npcthr_f(t, 1)); }

// Steps: 0 first move, 1 the first move runs, 2 the first side step, 3 the second.
void uncorner(u16 number, u32 firstAnim) {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = number;
        n->lookAtObj(n->target, 99999.0f);
        movingBits(n);
        if (firstAnim) {
            // A blocked front ends the thread here, before anything has moved. Once the first move
            // is running, a blocked front cuts it short instead and leads on to the side step.
            if (npcthr_endIf(t, !n->canMove(kDirFront) || !npcthr_play(n, firstAnim, false))) return;
            t->step = 1;
            return;
        }
        [[fallthrough]];
    case 1:
        // The step is tested because the fall-through from case 0 arrives with step still 0 and
        // must not wait for an animation it never started.
        if (t->step == 1 && !n->isAnimDone() && n->canMove(kDirFront)) return;
        // With no side free there is nowhere to step: the thread ends.
        if (npcthr_endIf(t, !chooseSide(n, t) || !npcthr_play(n, sideAnim(t), false))) return;
        t->step = 2;
        return;
    case 2:
        if (npcthr_endIf(t, !n->canMove(sideDir(t)))) return;
        if (!n->isAnimDone()) return;
        // The second side step reuses the stored side without choosing again.
        if (npcthr_endIf(t, !npcthr_play(n, sideAnim(t), false))) return;
        t->step = 3;
        return;
    default:
        if (n->isAnimDone() || !n->canMove(sideDir(t))) t->terminate();
        return;
    }
}

}  // namespace

// The uncornering side, from where the player stands: right when he sees the
// enemy on his left and that side is free, else left when free. False when
// no side is free.
bool npc_uncornerSide(Npc* n, eDir* dir, u32* anim) {
    // The angle runs from the player to the enemy and is compared with the player's facing, so
    // left is meant from his view, not the enemy's.
    Actor* p = player();
    if (!n || !p) return false;
    const float a = msc_getAngle(p->getPosition(), n->getPosition());
    if (msc_towardLeft(p->getFacing(), a) && n->canMove(kDirRight)) {
        *dir = kDirRight;
        *anim = 34;
    } else if (n->canMove(kDirLeft)) {
        *dir = kDirLeft;
        *anim = 33;
    } else {
        // Neither output has been written at this point, so callers must check the result before
        // using them, as chooseSide does.
        return false;
    }
    return true;
}

// ---- walking, running, stepping ---------------------------------------------------------------

void npcThread_MoveWalk() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 17;
        if (npcthr_endIf(t, !npcthr_play(n, 30, true))) return;
        n->lookAtTgtPos(99999.0f);
        movingBits(n);
        t->step = 1;
        return;
    }
    // The walk has no end of its own: it lasts until arrival or an obstacle, then the look-at goes
    // from the place back to the target.
    if (n->atTgtPos(100.0f, 100.0f) || !n->canMove(n->targetDir)) {
        n->lookAtTarget(99999.0f);
        t->terminate();
    }
}

void npcThread_MoveCombatRun() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 18;
        endDirAttack(n);
        if (npcthr_endIf(t, !npcthr_play(n, enforcerWalks(n) ? 30u : 35u, true))) return;
        n->lookAtTgtPos(99999.0f);
        movingBits(n);
        t->step = 1;
        return;
    }
    // The heading is worked out anew in each call, so the obstacle test follows the line to the
    // target position as the enemy moves. Meeting the range border ends the run as well.
    if (n->atTgtPos(100.0f, 100.0f) || n->nearRangeBorder() || !n->canMove(headingToTgtPos(n))) t->terminate();
}

void npcThread_MoveCombatStep() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    const u32 d = param(t, 0);
    if (t->step == 0) {
        // Directions 0, 6 and 2 have numbers of their own, and everything else counts as 22. Only
        // that last group gives up a running directional attack.
        t->threadId = d == 0 ? 21 : d == 6 ? 23 : d == 2 ? 24 : 22;
        if (t->threadId == 22) endDirAttack(n);
        if (npcthr_endIf(t, !npcSetCombatStepAnim(n->handle, static_cast<eDir>(d)))) return;
        n->lookAtObj(n->target, 99999.0f);
        movingBits(n);
        t->step = 1;
        return;
    }
    // The end conditions come first, so that a step which is over is not turned into a block.
    if (npcthr_endIf(t, n->isAnimDone() || !n->canMove(static_cast<eDir>(d)))) return;
    askForBlock(n, t, npcThread_MoveCombatStep);
}

void npcThread_MoveCombatRunAround() { runSequence(kSeqRunAround, npcThread_MoveCombatRunAround); }
void npcThread_MoveCombatStepAround() { runSequence(kSeqStepAround, npcThread_MoveCombatStepAround); }
void npcThread_MoveCombatStepAroundForward() {
    runSequence(kSeqStepAroundForward, npcThread_MoveCombatStepAroundForward);
}
void npcThread_MoveCombatStepAroundBack() { runSequence(kSeqStepAroundBack, npcThread_MoveCombatStepAroundBack); }
void npcThread_MoveCombatJump() { runSequence(kSeqJumpSide, npcThread_MoveCombatJump); }

// ---- turns -------------------------------------------------------------------------------------

bool npc_checkStopCombatTurn() {
    _Thread* t = g_curr_thread;
    Npc* n = npcthr_npc();
    if (!t || !n) return false;
    const float f = n->getFacing(), h = combatTurnHeading(n);
    return param(t, 0) == 6 ? !msc_towardLeft(f, h) : msc_towardLeft(f, h);
}

void npcThread_MoveCombatTurn() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    const u32 d = param(t, 0);
    if (t->step == 0) {
        t->threadId = d == 6 ? 25 : 26;
        // The angle divided by a quarter turn is the play rate passed on below: 45 degrees gives
        // 0.5 and 135 degrees gives 1.5. The turn thus covers the angle in about the same time.
        const float angle = msc_getAngleDiff(n->getFacing(), combatTurnHeading(n));
        bool ok;
        // Only a right turn turns round; a left one plays its quarter turn faster.
        if (d == 2 && angle > kTurnRoundAbove) ok = npcthr_play(n, 55, false);
        else ok = npcthr_play(n, d == 6 ? 38u : 39u, false, 0, angle / kHalfPi);
        if (npcthr_endIf(t, !ok)) return;
        n->lookAtTarget(99999.0f);
        movingBits(n);
        t->step = 1;
        return;
    }
    // The heading check can stop the turn before its animation has played out.
    if (n->isAnimDone() || npc_checkStopCombatTurn()) t->terminate();
}

void npcThread_MoveTurn() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // The parameter is a heading in whole degrees, converted and wrapped into one full circle: 450
    // becomes 7.854 radians and then 1.571, a quarter turn. It is derived again in each call, so
    // no thread slot is needed.
    float h = static_cast<float>(param(t, 0)) * kPi / 180.0f;
    h = std::fmod(h, 2.0f * kPi);
    if (h < 0.0f) h += 2.0f * kPi;
    if (t->step == 0) {
        npcthr_play(n, msc_towardLeft(n->getFacing(), h) ? 38u : 39u, true);
        n->stopLookAt();
        n->status |= kStatusTurning;
        t->step = 1;
        return;
    }
    // The tolerance is 15 degrees. The turn stops inside it rather than at the exact heading,
    // which a turn advancing in steps could pass over.
    if (msc_getAngleDiff(n->getFacing(), h) < 0.261799f) {
        npcthr_play(n, 1, true);
        t->terminate();
    }
}

// ---- out of a corner ---------------------------------------------------------------------------

void npcThread_UncornerNonAttacker() { uncorner(35, 31); }
void npcThread_UncornerFarAttacker() { uncorner(37, 35); }
// With no first animation, the close attacker side-steps at once.
void npcThread_UncornerCloseAttacker() { uncorner(36, 0); }

// ---- attacks -----------------------------------------------------------------------------------

void npcThread_RunInAttack() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 7;
        if (npcthr_endIf(t, !npcthr_play(n, 35, true))) return;
        n->lookAtTarget(99999.0f);
        // A countdown in calls, not in time: one is taken off per call, so the run-in gives up on
        // the 75th call after this one.
        npcthr_setF(t, 0, 75.0f);
        t->step = 1;
        return;
    }
    npcthr_setF(t, 0, npcthr_f(t, 0) - 1.0f);
    if (npcthr_endIf(t, npcthr_f(t, 0) <= 0.0f || !n->canMove(n->getFacing()))) return;
    Obj3D* tgt = obj3d(n->target);
    // Once the target is within attackRange, control goes to the attack's own animation commands
    // through attackCase. The thread does not terminate itself here.
    if (tgt && msc_checkCylinderVolume(n->getPosition(), tgt->getPosition(), n->attackRange, 1.0f)) {
        n->dirAttackCount++;
        anmcmd_gotoNextHeader(n->handle, n->attackCase);
    }
}

void npcThread_AttackPrepareArrow() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 9;
        if (npcthr_endIf(t, !npcthr_play(n, 8, false))) return;
        t->step = 1;
        return;
    }
    if (!n->isAnimDone()) return;
    // The flag is set only after the draw has played to its end, so a draw cut short does not
    // count as prepared.
    n->flagBits |= kFlagArrowPrepared;
    npcthr_play(n, 7, true);
    t->terminate();
}

namespace {
// The hierarchy part whose drawn field the shot switches on at frame 8 and off at frame 48.
// Callers test it for null.
Hier* stringPart(Npc* n) { return n->getHier(1); }
// Where an archer stands to shoot; false ends the shot.
bool chooseFiringPoint(Npc* n, bool* stay) {
    *stay = false;
    // Such an enemy shoots from waypoint 0 of its set; if that has no world position, the shot is
    // called off.
    if (mscai_actorIsEnemyDoorNpc(n)) {
        Point4d at;
        if (!n->wayposSet.getWorldPos(0, &at)) return false;
        n->setTargetPos(at.x, at.y, at.z);
        return true;
    }
    if (n->hasAttackWaypoints()) {
        const u16 p = n->wayposSet.getSubsetStartPos(n->getSubsetIndex(kNpcFlagAttackWaypoints));
        if (p == kWayposNone) return false;
        const u16 dest = n->wayposSet.getWayposIdx(p);
        n->setDestWaypos(dest);
        // The enemy goes by way of the next waypoint on the path to the destination. With no
        // further one, the destination itself becomes the current waypoint.
        u16 cur = n->getPathNextWaypos(dest);
        if (cur == kWayposNone) cur = dest;
        n->setCurrWaypos(cur);
        n->setTargetPosToWaypos(cur);
        n->setTargetPosToWaypos(n->getAttackDest());
        return true;
    }
    // Static enemies and those of normal behavior go back to their original place first. Anyone
    // not covered by these cases shoots from where they stand.
    if (n->isStatic() || n->behaviorValue == kBehaviorNormal) {
        // Through the setter, so that the distance the arrival test reads is this place's.
        Point4d home;
        n->getOriginalPos(&home);
        n->setTargetPos(home.x, home.y, home.z);
        return true;
    }
    *stay = true;
    return true;
}
}  // namespace

// Reports frames 8 and 48 once each, however many calls see the same frame. The first call at
// frame 8 returns 8 and stores it; the next finds 8 not above 8 and returns 0. The caller must
// keep lastSeen between calls and set it to 0 for each new shot.
u32 npc_bowEvent(u32 frame, float* lastSeen) {
    if ((frame & 1) != 0 || static_cast<float>(frame) <= *lastSeen) return 0;
    *lastSeen = static_cast<float>(frame);
    return frame == 8 || frame == 48 ? frame : 0;
}
// The tuning value is scaled by a fiftieth, so 50 gives a speed of 1.
float npc_arrowSpeed() { return game_tune.getData(244) * 0.02f; }
// The block starts four frames ahead of the player's first hitting frame: with a first hit at 12
// it rises from frame 8 on. Hits before frame 5 are answered immediately. Adding to the player's
// frame, rather than subtracting from the hit frame, keeps the unsigned values from wrapping.
bool npc_blockRises(u32 playerFrame, u32 firstHitFrame) {
    const u32 m = firstHitFrame < 5 ? 0 : firstHitFrame;
    return playerFrame + 4 >= m;
}

// Steps 0 to 2 bring the archer to its place, step 3 draws and creates the arrow, and step 4
// follows the bow animation to release it. Slot 1 records that a path thread was started; slot 0
// holds the last bow frame seen.
void npcThread_AttackShootArrow() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0: {
        npcthr_setF(t, 1, 0.0f);
        // The step is advanced before the child thread is started, so this thread carries on at
        // step 1 rather than choosing a waypoint again.
        t->step = 1;
        if (n->isArcher() && (n->combatState & 0x4) && (n->hasValidWaypoints() || n->hasAttackWaypoints())) {
            Actor* p = player();
            Point4d at = p ? *p->getPosition() : *n->getPosition();
            // The waypoint is chosen by closeness to the player, or to the archer itself when
            // there is no player. If it is already the current one, no path is run.
            const u16 w = n->getClosestAttackWaypos(&at);
            if (w != kWayposNone && w != n->currWaypos) {
                npcthr_setF(t, 1, 1.0f);
                npcthr_child(n, t, n->hasValidWaypoints() ? npcThread_RunArcherAttackPath : npcThread_RunArcherAttackPoints);
            }
        }
        return;
    }
    case 1: {
        // The path thread has already done the moving, so the place is not chosen again.
        if (npcthr_f(t, 1) != 0.0f) {
            t->step = 3;
            return;
        }
        // An archer on its attack path or points keeps the place that path gave it,
        // and walks there like any other before it draws.
        bool stay = false;
        if (npcthr_endIf(t, !(n->combatState & 0x4) && !chooseFiringPoint(n, &stay))) return;
        if (stay) {
            t->step = 3;
            return;
        }
        // The arrival radius of 1.5 is far tighter than the 100 the combat movements use, because
        // the shot is to come from this very place.
        if (n->atTgtPos(1.5f, 100.0f)) {
            t->step = 3;
            return;
        }
        if (npcthr_endIf(t, !npcthr_play(n, 35, true))) return;
        n->lookAtTgtPos(99999.0f);
        t->step = 2;
        return;
    }
    case 2:
        if (n->atTgtPos(1.5f, 100.0f)) t->step = 3;
        return;
    case 3: {
        t->threadId = 10;
        // Out of sight it goes back to its bow idle without drawing.
        if (!n->vuduveInLineOfSight() || !npcthr_play(n, 9, false)) {
            // The idle is not started again if it is already playing, which would set it back to
            // its beginning.
            if (n->anim != 7) npcthr_play(n, 7, true);
            t->terminate();
            return;
        }
        n->lookAtTarget(99999.0f);
        ObjHandle* h = game.objManager.createThreadObj(kObjMscobj, "ARROW", arrowThread_Main, kObjIdArrow,
                                                       "models\\arrownpc.mod", nullptr, 0);
        Obj3D* a = obj3d(h);
        if (npcthr_endIf(t, !a)) return;
        a->status |= 0x110;
        npcthr_setF(t, 0, 0.0f);
        // Old children are removed first, so that child 0 at the release is certain to be this
        // arrow.
        n->removeAllChild();
        n->addChild(h);
        a->parent = n->handle;
        a->attachToParent(0, 16, 255);
        a->flags2 |= 0x800000;
        t->step = 4;
        return;
    }
    default: {
        float last = npcthr_f(t, 0);
        const u32 f = npc_bowEvent(n->getCurrFrame(), &last);
        npcthr_setF(t, 0, last);
        if (f != 0) {
            if (f == 8) {
                if (Hier* s = stringPart(n)) s->drawn = 1;
            } else if (f == 48) {
                if (Hier* s = stringPart(n)) s->drawn = 0;
                // The arrow is looked up again as child 0, since it is an object with its own
                // thread and may have gone since the draw. Without it the shot ends here with
                // nothing fired.
                Obj3D* a = obj3d(n->getChild(0));
                if (!a) {
                    n->removeAllChild();
                    t->terminate();
                    return;
                }
                // The arrow leaves the hand before it gets its flight: it is detached, its
                // environment collision is switched on and the aim is adjusted, then it is fired.
                // The pitch is set last because it is taken from the velocity that firing gives.
                a->detachFromParent();
                a->status &= ~0x10u;
                a->collider.enableEnvCollision(true);
                a->status &= ~0x1000000u;
                n->adjustAimPos();
                mscai_actorFireProjectile4(n, a->handle, npc_arrowSpeed());
                mscai_obj3dSetPitchToVelocity(a);
                if (gSoundManager) {
                    sndAdvancedSettings s;
                    s.Default();
                    gSoundManager->playSound(21, n->getPosition(), &s);
                }
                n->removeAllChild();
            }
        }
        if (!n->isAnimDone()) return;
        npcthr_play(n, 7, true);
        // The timer restarts only when the bow animation has run out, not when the shot was given
        // up earlier.
        n->archerTimer = 0;
        t->terminate();
        return;
    }
    }
}

// ---- blocking -----------------------------------------------------------------------------------

void npcThread_DefendBlock() {
    // Leaving the switch by break means the block is over, and the code below it lowers the guard;
    // a return keeps the block running. A new step must follow this, or the defending status would
    // be dropped early or left on.
    const auto [t, n] = npcthr_current();
    if (!n) return;
    Actor* p = player();
    enum : u8 { kLast = 9 };
    switch (t->step) {
    case 0:
        t->threadId = 13;
        if (npcthr_endIf(t, !npcthr_play(n, 200, true))) return;
        n->status |= kStatusDefending;
        t->step = 1;
        return;
    case 1: {
        if (!p || !p->isAttacking()) {
            t->step = kLast;
            break;
        }
        // Until the player's attack is close enough to hitting, the enemy stays in the guard
        // animation started in step 0.
        if (!npc_blockRises(p->getCurrFrame(), mscai_actorGetHitMinFrame(p))) return;
        if (!npcSetBlockAnim(n->handle)) {
            t->step = kLast;
            break;
        }
        t->step = 2;
        return;
    }
    case 2:
        if (!p || !p->isAttacking()) {
            t->step = kLast;
            break;
        }
        if (n->isAnimDone()) t->step = 3;
        return;
    case 3:
        // The block animation has finished but the attack has not, so the guard is held until the
        // attack ends.
        if (p && p->isAttacking()) return;
        t->step = kLast;
        break;
    default: break;
    }
    n->status &= ~kStatusDefending;
    t->terminate();
}

void npcThread_DefendBlockHit() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 14;
        if (npcthr_endIf(t, !npcSetBlockHitAnim(n->handle))) return;
        // Every block-hit animation except 209 releases the busy bit at once and starts a short
        // countdown.
        if (n->anim != 209) {
            n->flags2 &= ~0x2u;
            n->countdowns[1] = 0.1f;
        }
        t->step = 1;
        return;
    }
    npcthr_endWhenDone(n, t);
}

void npcThread_CounterThrowDefend() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        if (npcthr_endIf(t, !npcthr_play(n, 216, false))) return;
        n->status |= kStatusDefending;
        // Only the horizontal velocity is cleared; vertical motion is left as it was.
        n->velocity.x = n->velocity.z = 0.0f;
        t->step = 1;
        return;
    }
    npcthr_endWhenDone(n, t);
}

// ---- reactions the player forces -----------------------------------------------------------------

void npcThread_KillComboReaction() {
    _Thread* t = g_curr_thread;
    Npc* n = npcthr_npc();
    Player* p = playerObj();
    // This reaction follows the player's stages, so without a player it cannot advance and ends.
    if (!t || !n || !p) {
        if (t) t->terminate();
        return;
    }
    switch (t->step) {
    case 0:
        // Each lock waits for its own stage of the player's combo: kStealthLock1 for
        // kKillComboStage0, kStealthLock2 for kKillComboStage1. Meanwhile the busy bit is set in
        // each waiting call. With any other lock value there is nothing to react to.
        if (n->stealthLock == kStealthLock1) {
            if (n->anim == 30 || n->anim == 59 || n->anim == 61) {
                n->velocity.y = 0.0f;
                npcthr_play(n, 60, true);
            }
            if (p->killComboStage == kKillComboStage0) t->step = 1;
            else n->flags2 |= 0x2;
            return;
        }
        if (n->stealthLock == kStealthLock2) {
            if (p->killComboStage == kKillComboStage1) t->step = 1;
            else n->flags2 |= 0x2;
            return;
        }
        t->terminate();
        return;
    case 1:
        // The enemy's reaction is timed by the player's animation, not its own: it begins at his
        // frame 55.
        if (p->getCurrFrame() < 55) return;
        if (npcthr_endIf(t, !npcthr_play(n, 60, true))) return;
        n->setAlertState(static_cast<eAlertState>(1));
        n->stopAllSounds();
        t->step = 3;
        return;
    case 3:
        if (p->killComboStage != static_cast<eKillComboStage>(5)) return;
        n->stopAllSounds();
        t->step = 4;
        return;
    default:
        if (n->behaviorValue != kBehaviorHornBlower) n->playHuhSound();
        n->setAlertState(kAlertCombat);
        t->terminate();
        return;
    }
}

void npcThread_GrabJumpDownReaction() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        if (npcthr_endIf(t, !npcthr_play(n, 400, true))) return;
        npcthr_setF(t, 0, 0.0f);
        t->step = 1;
        return;
    }
    // This counts elapsed frame time, unlike the run-in's count of calls. With a frameTime of 0.02
    // it takes about 400 calls to reach 8.
    npcthr_setF(t, 0, npcthr_f(t, 0) + game.frameTime);
    if (npcthr_f(t, 0) >= 8.0f) t->terminate();
}

void npcThread_MoveJumpDown() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        if (npcthr_endIf(t, !npcthr_play(n, 35, true))) return;
        // creationPos carries a heading in w, and the guard runs that way until it reaches the
        // edge surface.
        n->targetDir = n->creationPos.w;
        n->lookAtTgtDir(99999.0f);
        t->step = 1;
        return;
    case 1:
        // The surface type is in the low five bits, so 0x2B also matches 11. The collider flag
        // must be set as well, otherwise the run goes on.
        if (!(n->collider.flags & 0x80) || (n->collider.groundSurface & 0x1F) != 11) return;
        if (npcthr_endIf(t, !npcthr_play(n, 58, false))) return;
        // Invisible collision is off only for the jump, and the last step must switch it on again.
        n->collider.enableInvisibleCollision(false);
        t->step = 2;
        return;
    default:
        if (!n->isAnimDone()) return;
        n->collider.enableInvisibleCollision(true);
        Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
        if (cam && cam->mode == 4 &&
            mscai_findNearestObjWithId(kObjIdNecro, n->getPosition(), 1000.0f, 1000.0f, 99999.0f, 99999.0f, kSearchAny))
            necro_normalCamera(n->handle);
        if (n->isNecroGuard()) {
            const Point4d* at = n->getPosition();
            // The landing place becomes the guard's new home, with the old heading kept in w. The
            // level record gets the same x and z, so that both agree.
            n->creationPos = Point4d(at->x, at->y, at->z, n->creationPos.w);
            if (n->lobBase) {
                lob_write<float>(n->lobBase, kLobOffHome + 4, at->x);
                lob_write<float>(n->lobBase, kLobOffHome + 8, at->z);
            }
            n->shakeScale = 99999.0f;  // the push weight
            n->combatState |= 0x400;
            // From here on enforcerWalks is false for this guard and its combat turns aim at the
            // target.
            n->flagBits |= kNpcFlagWallMet;
        }
        t->terminate();
        return;
    }
}

// ---- the undead leaving -------------------------------------------------------------------------

void npcUndeadThread_EnterGround() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // This step has no case of its own, so like step 2 it falls to the default, which does the
    // sinking.
    enum : u8 { kSinking = 9 };
    switch (t->step) {
    case 0: {
        t->threadId = 52;
        n->flags2 |= 0x30000000;
        n->flags2 &= ~0x2000000u;
        n->path.killTrigger(kSignalHit);
        // Postures 0, 1, 4, 7 and 8 play an animation before sinking; 2, 6 and 9 skip it. Any
        // other posture just waits for the animation already running.
        const u32 posture = n->posture;
        if (posture == 0 || posture == 1 || posture == 4 || posture == 7 || posture == 8) {
            u32 anim = posture == 7 || posture == 8 ? 104u : (n->objId == 47 || n->objId == 50 ? 432u : 145u);
            if (npcthr_endIf(t, !npcthr_play(n, anim, false))) return;
            t->step = 1;
            return;
        }
        if (posture == 2 || posture == 6 || posture == 9) {
            // Lying, it sinks at once and for longer.
            npcthr_setF(t, 0, 4.0f);
            t->step = kSinking;
            return;
        }
        t->step = 1;
        return;
    }
    case 1:
        if (!n->isAnimDone()) return;
        npcthr_setF(t, 0, 1.0f);
        t->step = 2;
        return;
    default: {
        npcthr_setF(t, 0, npcthr_f(t, 0) - game.frameTime);
        const Point4d* at = n->getPosition();
        // The descent is a fixed amount per call, 320 calls for one unit, while the timer runs on
        // frame time. How deep the body gets therefore depends on the frame rate.
        n->setPosition(at->x, at->y - 0.003125f, at->z);
        if (npcthr_f(t, 0) < 0.0f) n->kill(0.0199f);
        return;
    }
    }
}

void npcUndeadThread_Die() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        if (npcthr_endIf(t, !npcthr_play(n, 145, false))) return;
        // Status, hit points and posture are set as the animation starts, so the enemy already has
        // no life left while it is still falling. Only the removal waits for the animation's end.
        n->status |= 0x1000000;
        n->life.setHitPoint(0.0f);
        n->setPosture(kPosturePinned, true);
        t->step = 1;
        return;
    }
    if (!n->isAnimDone()) return;
    n->kill(0.0199f);
    t->terminate();
}

void npcThread_PickupWeapon() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // Animation 36 is preferred, 38 is the substitute, and 0 is passed when the enemy has
        // neither.
        const u32 anim = n->isAnimAvail(36) ? 36u : n->isAnimAvail(38) ? 38u : 0u;
        if (npcthr_endIf(t, !npcthr_play(n, anim, false))) return;
        // The weapon is in the inventory as soon as the animation has started, not when it ends.
        // If the animation cannot start, nothing is picked up.
        n->inventory.pickupWeapon(static_cast<eWeapon>(param(t, 0)));
        t->step = 1;
        return;
    }
    npcthr_endWhenDone(n, t);
}
