// The enemy's life before and at the start of a fight: idle and patrol with
// its group, noticing the player by sight, hearing or creatures, the cautious
// and agitated alerts, gongs, exploring a sound, the ways into combat, coming
// out of a door or the ground, and the small reactions of the fight.
#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/door.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npc_master.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kTurnRoundAbove = 2.75762f;  // 158 degrees
constexpr float kFacingTol = 0.174533f;      // 10 degrees
// Three bits of flags2, 0x10000000, 0x20000000 and 0x100000, that are set and cleared here as a
// group. idlePhysics tests 0x10000000 alone to decide whether the group is already set, so clear
// them together.
constexpr u32 kIdlePhysicsAll = 0x30100000;
constexpr u32 kSignalAttackAlert = 0x20000000;
// Bits of flagBits used by the patrol and horn threads. Of those on this line and the next,
// kFlagTurnBackHome alone is in kNpcFlagsFromPlacement and outlives resetFlagBits.
constexpr u32 kFlagArrived = 0x800000, kFlagOnTheWay = 0x1000000, kFlagBackwards = 0x400000;
constexpr u32 kFlagPatrolStarted = 0x4000000, kFlagTurnBackHome = 0x8000000, kFlagHornBlown = 0x2000000;
constexpr u32 kFlagSeenBody = 0x10000000;
constexpr u32 kCombatGong = 0x100;
constexpr u16 kLobWordTracking = 0x200, kLobWordAgitated = 0x400;
constexpr u8 kLobFlagOut = 0x8, kLobFlagBegun = 0x40;

// Numbers a thread writes to threadId in its first step. They are not unique to one function: the
// three patrol threads share 45 and both horn threads share 44, while helpers such as MoveToWaypos
// write none.
enum : u32 { kNumIdle = 2, kNumYell = 42, kNumBegin = 43, kNumHorn = 44, kNumPatrol = 45, kNumTrack = 46 };
enum : u32 { kNumCautious = 47, kNumAgitated = 48, kNumGetInRange = 49, kNumGround = 51 };

float tune(u32 slot) { return game_tune.getData(slot); }
Actor* player() { return actor_of(gPlayer1Handle); }
// The cast to Player is made after objClass has been checked, and callers must cope with null,
// since the handle, its object or the class may not fit.
Player* playerObj() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
// Falls back to the game's own manager while the global pointer is unset, so callers can use the
// result without a null test.
WayposManager* wmgr() { return gWayposManager ? gWayposManager : &game.wayposManager; }
// An argument the spawner did not pass reads as kThreadArgNone instead of whatever lies beyond
// paramCount.
u32 param(const _Thread* t, u32 i) { return i < t->paramCount ? t->params[i] : kThreadArgNone; }
// A random share of scale, cut to a whole number: with scale 50 a draw of 0.5 gives 25. Enemies
// that enter the same step together therefore drift apart.
u32 randomSleep(float scale) { return static_cast<u32>(mscai_getRandomFloat(0.0f, 1.0f) * scale); }
bool patroller(const Npc* n) { return n->hasValidWaypoints(); }
bool isStatic(Npc* n) { return n->isStatic(); }
// The two gong triggers are armed without kTriggerStayArmed, unlike the attack alert, so Idle,
// Patrol and ContinuePatrol arm the first gong themselves in step 0, and the gong threads arm the
// second.
void armGong(Npc* n) { n->path.addTrigger(kSignalHeardGong, npcTrigger_HeardGong, 0); }
void armAttackAlert(Npc* n) { n->path.addTrigger(kSignalAttackAlert, npcTrigger_Attack, kTriggerStayArmed); }
void armSecondGong(Npc* n) { n->path.addTrigger(kSignalHeardGongAgain, npcTrigger_HeardGongAgain, 0); }
void setAlert(Npc* n, u32 s) { n->setAlertState(static_cast<eAlertState>(s)); }
// Warns the group first and then ends the caller's own thread. The caller must return straight
// afterwards, because t is finished.
void alertAndEnd(Npc* n, _Thread* t) {
    if (gNpcMaster) gNpcMaster->alertTroops(n);
    t->terminate();
}
// The alert state is tested as well as sight, so a thread also gives way when something else has
// already put this enemy into combat.
bool seesOrFights(Npc* n) { return n->canSeeVuduve() || n->alertState == kAlertCombat; }
// Both choices play once instead of looping, because the callers go on to wait for isAnimDone.
void playIdleOr(Npc* n, u32 anim) {
    if (n->isAnimAvail(anim)) npcthr_play(n, anim, false);
    else npcthr_play(n, 0, false);
}
// False when the enemy lacks the animation or it was refused, and then the old animation keeps
// running. That is why callers compare anim with 18 before they wait for its end.
bool playIfHas(Npc* n, u32 anim, bool loop = false) { return n->isAnimAvail(anim) && npcthr_play(n, anim, loop); }
// The creation heading the record gives the enemy when it is placed again.
void storeCreationHeading(Npc* n) {
    // The facing goes into the second float of the record's rotation. Without a record nothing is
    // stored.
    if (n->lobBase) lob_write<float>(n->lobBase, kLobOffRotation + 4, n->getFacing());
}
// Called on each pass of the idle and patrol threads, so the bits come back by themselves after an
// alert or turn has cleared them, provided npcthr_idlePhysics still allows it.
void idlePhysics(Npc* n) {
    if (npcthr_idlePhysics(n) && !(n->flags2 & 0x10000000)) n->flags2 |= kIdlePhysicsAll;
}
// Makes a waypoint the destination and, through the path, the current waypoint and target.
bool headFor(Npc* n, u16 dest) {
    if (dest == kWayposNone) return false;
    n->setDestWaypos(dest);
    // The destination stays the far waypoint while the current one is the first hop. With dest 7
    // and a path through 4, the enemy walks to 4 first; with no path, 7 serves as both and is
    // approached directly.
    u16 next = n->getPathNextWaypos(dest);
    if (next == kWayposNone) next = dest;
    n->setCurrWaypos(next);
    n->setTargetPosToWaypos(next);
    return true;
}
// Subset positions count within the enemy's own set, so getWayposIdx has to turn one into a
// manager index before headFor can use it. Bit 0 selects the ordinary patrol subset. False means
// there is no start, and the waypoints are unchanged.
bool subsetStart(Npc* n, u32 kindBit) {
    const u16 p = n->wayposSet.getSubsetStartPos(n->getSubsetIndex(kindBit));
    return p != kWayposNone && headFor(n, n->wayposSet.getWayposIdx(p));
}
// Unlike headFor, this makes the neighbour both destination and current waypoint, with no path
// search between them. When there is no neighbour it returns false before touching any state.
bool nextInSubset(Npc* n, bool backward) {
    const u16 p = n->wayposSet.getSubsetNextPos(n->currWaypos, backward);
    if (p == kWayposNone) return false;
    const u16 w = n->wayposSet.getWayposIdx(p);
    n->setDestWaypos(w);
    n->setCurrWaypos(w);
    n->setTargetPosToWaypos(w);
    return true;
}
// Call this before nextInSubset: the direction depends on whether the enemy now stands at the
// first or last waypoint, and nextInSubset changes the current one.
void updateBackwards(Npc* n) {
    if (npc_patrolBackwards(n->wrapWaypoints, n->atFirstWaypos(), n->atLastWaypos(), (n->flagBits & kFlagBackwards) != 0))
        n->flagBits |= kFlagBackwards;
    else
        n->flagBits &= ~kFlagBackwards;
}

// The point a turn aims at: 1 the sound, 2 the gong, 3 the big horn, else the player.
Point4d turnPoint(Npc* n, u32 what) {
    switch (what) {
    case 1: return n->soundPos;
    case 2: return n->gongPos;
    case 3: return n->bigHornPos;
    default: {
        Actor* p = player();
        return p ? *p->getPosition() : *n->getPosition();
    }
    }
}
// One turn on the spot to a heading; false when no turn is needed or it is refused.
bool startTurnTo(Npc* n, float heading) {
    // Within 10 degrees nothing is started and a running look-at is kept. Left turns use 38
    // whatever their size; right turns use 39, or 55 above 158 degrees. The last argument follows
    // the angle: 45 degrees left gives 38 with 0.5, 170 degrees right gives 55 with about 0.94.
    if (n->isFacing(heading, kFacingTol)) return false;
    n->stopLookAt();
    const float d = msc_getAngleDiff(n->getFacing(), heading);
    if (msc_towardLeft(n->getFacing(), heading)) return n->setAnimation(38, 0, 0, 0, 0, d / kHalfPi);
    if (d > kTurnRoundAbove) return n->setAnimation(55, 0, 0, 0, 0, d / kPi);
    return n->setAnimation(39, 0, 0, 0, 0, d / kHalfPi);
}
// Shared body of the two turn threads. The heading counts in step 0 alone; the callers work it out
// again on later passes, but a turn already begun does not follow a moving target.
void turnThread(float heading) {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // Ending here matters when no turn was started: step 1 would otherwise wait for the end of
        // some unrelated animation.
        if (npcthr_endIf(t, !startTurnTo(n, heading))) return;
        t->step = 1;
        return;
    }
    npcthr_endWhenDone(n, t);
}

// The senses check of an unaware enemy; true when the thread was ended or handed on.
bool sensesCheck(Npc* n, _Thread* t) {
    NpcMaster* m = gNpcMaster;
    // The tests run by urgency and the first hit wins: sight or combat, a tracked creature, the
    // player's noise, ambient sounds, then bodies.
    if (seesOrFights(n)) {
        alertAndEnd(n, t);
        return true;
    }
    if (n->canHearTrackingAmbient()) {
        // Tracking, exploring and the cautious alert run as children, so the idle or patrol can go
        // on afterwards. A seen body instead replaces the calling thread through reset.
        npcthr_child(n, t, npcThread_TrackAmbient);
        return true;
    }
    const bool near = n->hearingBufferFreeZone();
    const bool heard = n->canHearVuduve(0.0f);
    // Noise from outside the near zone starts the hearing buffer and nothing more. The enemy
    // reacts if it still hears the player once the buffer time has reached tune(260). Inside the
    // near zone the buffer is skipped and the reaction is immediate.
    if (!near && heard && n->hearingBufferTime == 0.0f) {
        n->startHearingBuffer();
    } else if (heard && (near || n->hearingBufferTime >= tune(260))) {
        // The buffer is emptied before the reaction, so the next noise after the alert has to
        // build up from zero again.
        n->clearHearingBuffer();
        if (n->hasHearingWaypoints()) npcthr_child(n, t, npcThread_ExploreSound);
        else npcthr_child(n, t, npcThread_CautiousAlert, 0);
        return true;
    } else if (!(n->flagBits & 0x800) && n->canHearAmbient()) {
        // Reached for enemies without placement bit 0x800; those with it ignore ambient sounds
        // here. Argument 1 tells the cautious alert that a sound caused it, where 0 stands for the
        // player.
        npcthr_child(n, t, npcThread_CautiousAlert, 1);
        return true;
    } else if (m && m->iSeeDeadPeople(n)) {
        t->reset(npcThread_AgitatedAlert);
        return true;
    }
    // The buffer is updated only on passes that found nothing to react to.
    n->updateHearingBuffer();
    return false;
}

// The cautious check; true when the thread ended or became another.
bool cautiousCheck(Npc* n, _Thread* t) {
    // Sensing the player ends the thread without warning the group, unlike sensesCheck. Several
    // callers ignore the result because they return right after the call; one that goes on must
    // test it, as t may have been reset.
    if (vuduve_npcCanSense(n) && n->canSenseVuduve()) {
        t->terminate();
        return true;
    }
    if (gNpcMaster && gNpcMaster->iSeeDeadPeople(n)) {
        t->reset(npcThread_AgitatedAlert);
        return true;
    }
    if (n->canHearTrackingAmbient()) {
        t->reset(npcThread_TrackAmbient);
        return true;
    }
    // Scratch 2 is a grace period: while it is above zero, hearing the player again does not raise
    // the alert. Archers have no such delay.
    if ((npcthr_f(t, 2) <= 0.0f || n->isArcher()) && n->canHearVuduve(0.0f)) {
        t->reset(npcThread_AgitatedAlert, 0);
        return true;
    }
    // Scratch 0 holds the looks still to come, and an arrow counts only while it is exactly 0. For
    // an alert caused by the player that is the third look; for one caused by a sound it is the
    // turn in step 1, before step 2 takes it to -1.
    if (npcthr_f(t, 0) == 0.0f && n->canHearAmbient() && n->heardArrow) {
        t->reset(npcThread_AgitatedAlert, 1);
        return true;
    }
    return false;
}

// The creature is tested before the player here, the reverse of cautiousCheck. True means the
// thread was reset or ended.
bool agitatedCheck(Npc* n, _Thread* t) {
    if (n->canHearTrackingAmbient()) {
        t->reset(npcThread_TrackAmbient);
        return true;
    }
    if (vuduve_npcCanSense(n) && n->canSenseVuduve()) {
        t->terminate();
        return true;
    }
    // The result is dropped on purpose of the return value: the enemy is already agitated, so
    // another body does not restart the alert.
    if (gNpcMaster) gNpcMaster->iSeeDeadPeople(n);
    return false;
}

// Writes the permanent agitation into the enemy's record, not just into the object itself.
void markAgitation(Npc* n) {
    if (n->permanentlyAgitated()) n->setLobBaseFlagBit2(kLobWordAgitated);
}
// While one of these holds, the agitated alert keeps repeating its rounds: the global alarm, the
// enemy's own agitated bit, or a seen body.
bool globallyAgitated(Npc* n) {
    return (gNpcMaster && gNpcMaster->fGlobalAlarm) || (n->flagBits & (kNpcFlagAgitated | kFlagSeenBody));
}

// The walk on of a patrol at each arrival (step 2 of the patrol).
void patrolArrival(Npc* n, _Thread* t) {
    // Scratch 0 and 1 remember that the animations and the group wait were already done at this
    // waypoint. The children return to the top of this function, so without these marks they would
    // start again. A waypoint with both takes three passes: play, wait, walk on.
    if (npcthr_f(t, 0) == 0.0f && n->hasCurWayposAnims()) {
        npcthr_setF(t, 0, 1.0f);
        npcthr_child(n, t, npcThread_PlayWayposAnims);
        return;
    }
    n->flagBits |= kFlagArrived;
    if (n->syncWaypoint() && !(gNpcMaster && gNpcMaster->groupReadyToContinue(n)) && npcthr_f(t, 1) == 0.0f) {
        npcthr_setF(t, 1, 1.0f);
        npcthr_child(n, t, npcThread_WaitForGroupToContinue);
        return;
    }
    // The direction is settled before the next waypoint is chosen. At the last waypoint of a route
    // that does not wrap, the backward bit goes on first and the search then finds the one before
    // it.
    updateBackwards(n);
    // nextInSubset has already moved the current waypoint when this test passes. In combat it is
    // not called, so the patrol position is kept.
    if (npcthr_endIf(t, n->alertState == kAlertCombat || !nextInSubset(n, (n->flagBits & kFlagBackwards) != 0))) return;
    n->flagBits |= kFlagOnTheWay;
    if (gNpcMaster) gNpcMaster->groupClearArrival(n);
    // Clears both marks so that the next waypoint gets its own animations and its own group wait.
    npcthr_setF(t, 0, 0.0f);
    npcthr_setF(t, 1, 0.0f);
    npcthr_child(n, t, npcThread_MoveToWaypos);
}

}  // namespace

// ---- shared helpers ----------------------------------------------------------------------

Npc* npcthr_npc() {
    // Null outside a thread, or when the thread belongs to another class of object. The threads
    // below return at once in that case, without ending the thread.
    _Thread* t = g_curr_thread;
    _Obj* o = t ? t->obj() : nullptr;
    // The creature borrows the enemies' step-round threads.
    return o && (o->objClass == kObjNpc || o->objClass == kObjBoss) ? static_cast<Npc*>(static_cast<Obj3D*>(o))
                                                                     : nullptr;
}
NpcThreadAt npcthr_current() { return {g_curr_thread, npcthr_npc()}; }
// A thread function is called afresh on each pass, so its numbers live in the scratch slots.
// memcpy moves the bits of a float through a slot without converting the value.
float npcthr_f(const _Thread* t, u32 i) {
    float v;
    std::memcpy(&v, &t->scratch[i], sizeof v);
    return v;
}
void npcthr_setF(_Thread* t, u32 i, float v) { std::memcpy(&t->scratch[i], &v, sizeof v); }
bool npcthr_play(Npc* n, u32 anim, bool loop, u32 blend, float speed) {
    return n->setAnimation(anim, loop ? 0x10000 : 0, blend, 0, 0, speed);
}
// Returns the condition it was given, so a caller can end the thread and leave in one statement.
// After true, t must not be worked on further.
bool npcthr_endIf(_Thread* t, bool end) {
    if (end) t->terminate();
    return end;
}
void npcthr_endWhenDone(Npc* n, _Thread* t) {
    if (n->isAnimDone()) t->terminate();
}
// Makes the calling thread the path's current one again after the spawn. The parent carries on
// from its stored step when the child has ended, so that step must suit a finished child.
void npcthr_child(Npc* n, _Thread* t, void (*fn)(), u32 p1, u32 p2) {
    n->path.spawnThread(fn, p1, p2);
    n->path.setCurrThread(t);
}
// Stores the step before spawning, so the parent resumes at next and does not spawn the same child
// again.
void npcthr_childThen(Npc* n, _Thread* t, u8 next, void (*fn)(), u32 p1, u32 p2) {
    t->step = next;
    npcthr_child(n, t, fn, p1, p2);
}
void npcthr_playThen(Npc* n, _Thread* t, u8 next, u32 anim, bool loop) {
    npcthr_play(n, anim, loop);
    t->step = next;
}
// The attack range is used as the radius and 1.0 as the height of the cylinder. Without a player
// the answer is false.
bool npcthr_playerInReach(Npc* n) {
    Actor* p = player();
    return p && msc_checkCylinderVolume(n->getPosition(), p->getPosition(), n->attackRange, 1.0f);
}
bool npcthr_idlePhysics(const Npc* n) {
    return !mscai_isUndead(n->handle) && !mscai_isNecroGuard(n->handle) && !game.debug.npcIdleGravity &&
           !n->fixedHeight;
}

// A wrapping route keeps its direction. Otherwise the enemy paces: on A, B, C it turns backward at
// C, stays so through B and turns forward at A. Last is tested before first, so a single waypoint
// counts as the end.
bool npc_patrolBackwards(bool wrap, bool atFirst, bool atLast, bool backwards) {
    if (wrap) return backwards;
    if (atLast) return true;
    if (atFirst) return false;
    return backwards;
}
// Reports an event frame once even if several passes see the same frame. After 12 was reported, a
// second 12 gives 0; 13 gives 0 but raises lastSeen to 13; 38 then returns 38. The caller must
// start lastSeen below the first event.
u32 npc_hornEvent(u32 frame, float* lastSeen) {
    if (static_cast<float>(frame) <= *lastSeen) return 0;
    *lastSeen = static_cast<float>(frame);
    switch (frame) {
    case 12:
    case 38:
    case 54:
    case 131:
    case 155: return frame;
    default: return 0;
    }
}
// The waypoint keeps room for three animations after its count: a larger
// count from the level file plays those three.
u32 npc_wayposAnimCount(s32 count) { return count <= 0 ? 0u : count > 3 ? 3u : static_cast<u32>(count); }

// ---- idle and patrol ----------------------------------------------------------------------

void npcThread_Idle() {
    // A loop over the four idle animations. Step 1 plays entry 0, steps 2 to 4 play entries 1 to 3
    // as the one before ends, and step 5 waits for the last and goes back to 1.
    const auto [t, n] = npcthr_current();
    if (!n) return;
    idlePhysics(n);
    switch (t->step) {
    case 0:
        t->threadId = kNumIdle;
        armGong(n);
        n->resetYVelocity();
        n->clearHearingBuffer();
        npcthr_play(n, 0, true);
        t->sleep = randomSleep(50.0f);
        t->step = 1;
        return;
    case 1:
        npcthr_playThen(n, t, 2, n->idleAnims[0], false);
        return;
    default:
        // The senses are checked from step 2 on, so an enemy does not react during its short
        // random pause after entering idle.
        if (sensesCheck(n, t)) return;
        if (!n->isAnimDone()) return;
        if (t->step == 5) {
            t->step = 1;
            return;
        }
        npcthr_play(n, n->idleAnims[t->step - 1], false);
        t->step++;
        return;
    }
}

void npcThread_Patrol() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    idlePhysics(n);
    switch (t->step) {
    case 0:
        t->threadId = kNumPatrol;
        armGong(n);
        // Puts the enemy back at the start of its ordinary route. ContinuePatrol leaves this out
        // and so carries on with the waypoint it already had.
        if (n->wayposSet.subsetCnt > 0) subsetStart(n, 0);
        n->flagBits &= ~(kFlagArrived | kFlagOnTheWay);
        n->clearHearingBuffer();
        n->resetYVelocity();
        t->step = 1;
        // Step is already 1, so the walk begins there once the group wait is over. Enemies with
        // patrol number 0 do not wait for others.
        if (n->patrolNum != 0 && !(gNpcMaster && gNpcMaster->groupReadyToStart(n)))
            npcthr_child(n, t, npcThread_WaitForGroupToStart);
        return;
    case 1:
        npcthr_play(n, 30, true);
        npcthr_setF(t, 0, 0.0f);
        npcthr_setF(t, 1, 0.0f);
        // The first walk leads to the waypoint after the current one and always forward. The enemy
        // is taken to stand at the current one already.
        if (npcthr_endIf(t, n->alertState == kAlertCombat || !nextInSubset(n, false))) return;
        n->flagBits |= kFlagPatrolStarted;
        npcthr_childThen(n, t, 2, npcThread_MoveToWaypos);
        return;
    default: patrolArrival(n, t); return;
    }
}

void npcThread_ContinuePatrol() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    idlePhysics(n);
    // Step 0 walks to the waypoint that is already current, and later passes treat it as reached.
    // The backward bit is not touched, so the patrol keeps its direction.
    if (t->step != 0) {
        patrolArrival(n, t);
        return;
    }
    t->threadId = kNumPatrol;
    armGong(n);
    n->flagBits &= ~(kFlagArrived | kFlagOnTheWay);
    npcthr_play(n, 30, true);
    npcthr_setF(t, 0, 0.0f);
    npcthr_setF(t, 1, 0.0f);
    t->step = 1;
    npcthr_child(n, t, npcThread_MoveToWaypos);
}

void npcThread_MoveToWaypos() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    n->lookAtTgtPos(99999.0f);
    if (t->step == 0) {
        n->resetWalkY();
        t->step = 1;
        return;
    }
    // Ending on sight finishes this walk alone. The patrol above it tests the alert state itself
    // in patrolArrival and ends there.
    if (sensesCheck(n, t)) return;
    if (n->atTgtPos(1.5f, 100.0f)) {
        n->resetYVelocity();
        n->stopLookAt();
        t->terminate();
        return;
    }
    n->recomputeWalkY();
}

void npcThread_PlayWayposAnims() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    const Waypos* w = wmgr()->getWaypos(n->currWaypos);
    switch (t->step) {
    case 0: {
        // Scratch 0 is the count and scratch 1 the number now playing, from 1. With a count of 2,
        // parameters 1 and 2 are played and the move to 3 ends the thread. Callers ask
        // hasCurWayposAnims first, because even a count of 0 goes once through step 1.
        npcthr_setF(t, 0, static_cast<float>(npc_wayposAnimCount(w ? w->getParam(0) : 0)));
        npcthr_setF(t, 1, 1.0f);
        t->step = 1;
        [[fallthrough]];
    }
    case 1: {
        const u32 i = static_cast<u32>(npcthr_f(t, 1));
        const s32 anim = w && i <= 3 ? w->getParam(i) : 0;
        if (n->isAnimAvail(static_cast<u32>(anim))) npcthr_play(n, static_cast<u32>(anim), false);
        else sysStatus::Warning("Waypoint anim %d does not exist.", static_cast<int>(anim));
        t->step = 2;
        return;
    }
    default:
        if (seesOrFights(n)) {
            alertAndEnd(n, t);
            return;
        }
        if (!n->isAnimDone()) return;
        npcthr_setF(t, 1, npcthr_f(t, 1) + 1.0f);
        if (npcthr_f(t, 1) > npcthr_f(t, 0)) {
            // Goes back to the walk loop before ending, since patrolArrival starts the next walk
            // without setting an animation.
            npcthr_play(n, 30, true);
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
}

void npcThread_WaitForGroupToContinue() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        npcthr_playThen(n, t, 1, 0, true);
        return;
    }
    // The group is asked on every fifteenth frame. With no group director the wait is over at the
    // next such frame.
    if (game.frameCounter % 15 != 0 || (gNpcMaster && !gNpcMaster->groupReadyToContinue(n))) return;
    npcthr_play(n, 30, true);
    t->terminate();
}

void npcThread_AlertPatrol() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = kNumPatrol;
        n->resetWalkY();
        npcthr_play(n, 30, true);
        n->lookAtTgtPos(99999.0f);
        npcthr_setF(t, 0, 0.0f);
        t->step = 1;
        return;
    }
    // Walks one leg between two looks of the cautious alert. On arrival it also picks the next
    // waypoint, so the following leg has somewhere to go.
    if (n->atTgtPos(100.0f, 100.0f)) {
        updateBackwards(n);
        n->resetYVelocity();
        nextInSubset(n, (n->flagBits & kFlagBackwards) != 0);
        n->stopLookAt();
        t->terminate();
        return;
    }
    if (n->isLoopDone()) {
        npcthr_setF(t, 0, npcthr_f(t, 0) + 1.0f);
        // After four walk loops the leg ends even if the waypoint was not reached. The target is
        // left as it is, so the next leg continues towards it.
        if (npcthr_f(t, 0) >= 4.0f) {
            n->stopLookAt();
            n->resetYVelocity();
            t->terminate();
            return;
        }
    }
    n->recomputeWalkY();
}

void npcThread_ShortIdle() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        npcthr_play(n, 0, true);
        n->resetYVelocity();
        t->sleep = 75;
        t->step = 1;
        return;
    }
    t->terminate();
}

// ---- alerts ------------------------------------------------------------------------------

void npcThread_TrackAmbient() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumTrack;
        armAttackAlert(n);
        setAlert(n, 1);
        if (!patroller(n)) {
            // An enemy without a route notes in its record that it is tracking, and unless it has
            // gong waypoints it first saves its present facing as the original one.
            n->setLobBaseFlagBit2(kLobWordTracking);
            if (!n->hasGongWaypoints()) n->setOriginalFacing(n->getFacing());
        }
        if (Actor* c = actor_of(n->trackedAmbient)) n->flags3 |= c->objId == 3 ? 0x80000u : 0x100000u;
        // These bits are cleared before the turn that follows; idle and patrol set them again once
        // they run.
        n->flags2 &= ~kIdlePhysicsAll;
        t->step = 1;
        return;
    case 1:
        t->sleep = randomSleep(50.0f);
        t->step = 2;
        return;
    case 2:
        npcthr_childThen(n, t, 3, npcThread_TurnToTarget, 1);
        return;
    case 3:
        n->setLookJoint(10);
        n->target = n->trackedAmbient;
        t->step = 4;
        return;
    case 4: {
        // Tracking stops in two ways. If the player is heard the enemy goes straight on to step 5;
        // if the creature falls silent it first turns to the sound position once more.
        if (n->canHearVuduve(4.0f)) {
            t->step = 5;
            return;
        }
        if (n->canHearTrackingAmbient()) return;
        npcthr_childThen(n, t, 5, npcThread_TurnToTarget, 1);
        return;
    }
    case 5:
        if (!patroller(n)) {
            // The facing it ended with becomes the creation heading, so a later return to that
            // heading does not undo the turn. The tracking mark set in step 0 is removed with it.
            storeCreationHeading(n);
            n->clearLobBaseFlagBit2(kLobWordTracking);
        }
        playIfHas(n, 18);
        t->step = 6;
        return;
    case 6:
        if (n->isAnimAvail(18) && n->anim == 18 && !n->isAnimDone()) return;
        npcthr_play(n, 0, true);
        t->sleep = randomSleep(50.0f);
        t->step = 7;
        return;
    default:
        setAlert(n, 0);
        n->setLookJoint(255);
        // A patroller must be given its walk loop again, because the patrol that resumes does not
        // start one itself.
        if (patroller(n)) npcthr_play(n, 30, true);
        else npcthr_play(n, n->idleAnims[0], false);
        t->terminate();
        return;
    }
}

void npcThread_CautiousAlert() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // Scratch 0 counts the looks left, scratch 1 the pause now running, and scratch 2 the grace
    // period that cautiousCheck reads before hearing can raise the alert.
    const bool sound = param(t, 0) == 1;
    auto s2down = [&] {
        if (npcthr_f(t, 2) > 0.0f) npcthr_setF(t, 2, npcthr_f(t, 2) - 1.0f);
    };
    // Steps 1 and 2 change the grace period themselves, so the shared countdown covers steps 3 to
    // 8 and does not count a pass twice.
    if (t->step >= 3 && t->step <= 8) s2down();
    switch (t->step) {
    case 0:
        t->threadId = kNumCautious;
        n->resetYVelocity();
        armAttackAlert(n);
        setAlert(n, 1);
        // A sound gives one look round; the player three.
        npcthr_setF(t, 0, sound ? 0.0f : 3.0f);
        // A time is turned into passes at 50 to the unit and cut to a whole number: 1.5 would
        // become 75.
        npcthr_setF(t, 2, static_cast<float>(static_cast<s32>(tune(262) * 50.0f)));
        t->step = 1;
        return;
    case 1:
        npcthr_setF(t, 2, npcthr_f(t, 2) - 1.0f);
        if (sound) {
            n->flags2 &= ~kIdlePhysicsAll;
            t->step = 2;
            npcthr_child(n, t, npcThread_TurnToTarget, 1);
            cautiousCheck(n, t);
            return;
        }
        t->step = 2;
        return;
    case 2:
        // After a sound the grace period is fixed at 25 passes here. After the player it goes on
        // running down from its first value, also through the second and third look.
        if (!sound) npcthr_setF(t, 2, npcthr_f(t, 2) - 1.0f);
        else npcthr_setF(t, 2, 25.0f);
        // For the player this counts 3, 2, 1, 0, and step 8 returns here while it is above zero,
        // which makes three looks. For a sound it goes from 0 to -1, which makes one.
        npcthr_setF(t, 0, npcthr_f(t, 0) - 1.0f);
        if (sound) playIfHas(n, 18);
        t->step = 3;
        return;
    case 3:
        if (sound && n->anim == 18 && !n->isAnimDone()) {
            cautiousCheck(n, t);
            return;
        }
        playIdleOr(n, 400);
        t->step = 4;
        return;
    case 4:
        if (!n->isAnimDone()) {
            cautiousCheck(n, t);
            return;
        }
        // Enemies without a route skip the second look. A patroller looks, stands for 50 passes
        // and looks again.
        if (!patroller(n)) {
            t->step = 7;
            return;
        }
        npcthr_setF(t, 1, 50.0f);
        npcthr_playThen(n, t, 5, 0, true);
        return;
    case 5:
        npcthr_setF(t, 1, npcthr_f(t, 1) - 1.0f);
        if (npcthr_f(t, 1) <= 0.0f) {
            t->step = 6;
            return;
        }
        cautiousCheck(n, t);
        return;
    case 6:
        playIdleOr(n, 400);
        t->step = 7;
        return;
    case 7:
        if (!n->isAnimDone()) {
            cautiousCheck(n, t);
            return;
        }
        t->step = 8;
        // Between two looks a patroller walks a leg of its route and the others stand for a
        // moment. After the last look neither happens.
        if (npcthr_f(t, 0) > 0.0f) {
            npcthr_child(n, t, patroller(n) ? npcThread_AlertPatrol : npcThread_ShortIdle);
            cautiousCheck(n, t);
        }
        return;
    case 8:
        if (npcthr_f(t, 0) > 0.0f) {
            t->step = 2;
            return;
        }
        t->step = 9;
        npcthr_play(n, 0, true);
        npcthr_setF(t, 1, static_cast<float>(static_cast<s32>(n->waitTime * 50.0f)));
        return;
    case 9:
        if (patroller(n)) {
            npcthr_play(n, 30, true);
            setAlert(n, 0);
            t->terminate();
            return;
        }
        // Enemies with this placement bit wait out waitTime, still listening, and then turn back
        // to their creation heading. The others keep the way they now face and store it as the new
        // heading.
        if (n->flagBits & kFlagTurnBackHome) {
            npcthr_setF(t, 1, npcthr_f(t, 1) - 1.0f);
            if (npcthr_f(t, 1) <= 0.0f) {
                n->flags2 &= ~kIdlePhysicsAll;
                npcthr_childThen(n, t, 10, npcThread_TurnToCreationFacing);
                return;
            }
            cautiousCheck(n, t);
            return;
        }
        storeCreationHeading(n);
        t->step = 10;
        return;
    default:
        npcthr_play(n, n->idleAnims[0], false);
        setAlert(n, 0);
        t->terminate();
        return;
    }
}

void npcThread_AgitatedAlert() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumAgitated;
        n->flags2 &= ~kIdlePhysicsAll;
        markAgitation(n);
        n->resetYVelocity();
        npcthr_play(n, 0, true);
        armAttackAlert(n);
        setAlert(n, 2);
        // The number of rounds through steps 5 to 8: one, unless something keeps the enemy
        // agitated for good.
        npcthr_setF(t, 0, 1.0f);
        t->step = 1;
        return;
    case 1:
        // An enemy that has seen a body does not turn to a sound or the player first. A horn
        // blower skips the search altogether and goes straight to alert state 3.
        if (!(n->flagBits & kFlagSeenBody)) {
            t->step = 2;
            npcthr_child(n, t, npcThread_TurnToTarget, param(t, 0));
            agitatedCheck(n, t);
            return;
        }
        if (n->behaviorValue == kBehaviorHornBlower) {
            setAlert(n, 3);
            t->terminate();
            return;
        }
        t->step = 2;
        return;
    case 2:
        npcthr_play(n, 0, true);
        t->sleep = randomSleep(50.0f);
        t->step = 3;
        return;
    case 3:
        playIfHas(n, 18);
        t->step = 4;
        return;
    case 4:
    case 7:
        // Steps 4 and 7 share this look round, and the increment leads to 5 or 8. If animation 18
        // was missing or refused, anim differs and there is nothing to wait for.
        if (n->anim == 18 && !n->isAnimDone()) {
            agitatedCheck(n, t);
            return;
        }
        playIdleOr(n, 400);
        t->step++;
        return;
    case 5:
        if (!n->isAnimDone()) {
            agitatedCheck(n, t);
            return;
        }
        // Starts a round: turn about with 55, then 18 and 400 again. With one round the counter is
        // 0 when step 8 tests it.
        npcthr_setF(t, 0, npcthr_f(t, 0) - 1.0f);
        npcthr_playThen(n, t, 6, 55, false);
        return;
    case 6:
        if (!n->isAnimDone()) return;
        playIfHas(n, 18);
        t->step = 7;
        return;
    case 8:
        if (!n->isAnimDone()) {
            agitatedCheck(n, t);
            return;
        }
        t->threadId = kNumAgitated;
        markAgitation(n);
        // A permanently agitated enemy repeats its rounds.
        t->step = npcthr_f(t, 0) <= 0.0f && !globallyAgitated(n) ? 9 : 5;
        return;
    default:
        // The enemy calms down by stages: it falls back to the cautious alert caused by the
        // player, with its three looks, before it can return to its routine.
        setAlert(n, 1);
        t->reset(npcThread_CautiousAlert, 0);
        return;
    }
}

// ---- turning and returning -----------------------------------------------------------------

void npcThread_TurnToTarget() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // Argument 1 equal to 2 keeps flags2 bit 0x2, as the threads of a fight ask for; otherwise the
    // bit is cleared when the turn begins.
    if (t->step == 0 && param(t, 1) != 2) n->flags2 &= ~0x2u;
    const Point4d p = turnPoint(n, param(t, 0));
    turnThread(msc_getAngle(n->getPosition(), &p));
}

void npcThread_TurnToCreationFacing() {
    Npc* n = npcthr_npc();
    // The fourth component of creationPos holds a heading, not a coordinate.
    if (n) turnThread(n->creationPos.w);
}

void npcThread_TurnAround() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // The goal is fixed once, at the opposite of the present facing. The turn animation loops
        // and is stopped by angle: from 0 the goal is 180 degrees, and it ends when less than 15
        // degrees are left.
        npcthr_setF(t, 0, msc_sumAngles(n->getFacing(), kPi));
        npcthr_playThen(n, t, 1, 38, true);
        return;
    }
    if (msc_getAngleDiff(n->getFacing(), npcthr_f(t, 0)) < 0.261799f) t->terminate();
}

void npcThread_WalkToCreationPoint() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0: {
        // A static enemy does not walk. It passes through step 1 without a target test and just
        // turns to its creation heading.
        if (isStatic(n)) {
            t->step = 1;
            return;
        }
        npcthr_play(n, 30, true);
        Point4d home;
        n->getOriginalPos(&home);
        n->targetPos = home;
        n->lookAtTgtPos(99999.0f);
        t->step = 1;
        return;
    }
    case 1:
        if (!isStatic(n) && !n->atTgtPos(100.0f, 100.0f)) return;
        n->stopLookAt();
        npcthr_childThen(n, t, 2, npcThread_TurnToCreationFacing);
        return;
    default:
        npcthr_play(n, n->idleAnims[0], false);
        t->reset(npcThread_Idle);
        return;
    }
}

// ---- gong ----------------------------------------------------------------------------------

void npcThread_RespondToGong() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        n->combatState |= kCombatGong;
        // Step 1 is reached when the chosen response has run its course. It clears the gong bit
        // and sends the enemy back to its route or its creation point.
        t->step = 1;
        npcthr_child(n, t, n->hasGongWaypoints() ? npcThread_GongPatrol : npcThread_GongReact);
        if (n->alertState == kAlertCombat) t->terminate();
        return;
    }
    n->combatState &= ~kCombatGong;
    t->reset(patroller(n) ? npcThread_Patrol : npcThread_WalkToCreationPoint);
}

void npcThread_GongReact() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        armAttackAlert(n);
        armSecondGong(n);
        t->step = 1;
        npcthr_child(n, t, npcThread_TurnToTarget, 2);
        if (n->alertState == kAlertCombat) t->terminate();
        return;
    case 1:
        npcthr_playThen(n, t, 2, 30, false);
        return;
    // reset keeps this as one response: the look round takes over this thread, so RespondToGong
    // goes on only after that has finished too.
    default: t->reset(npcThread_GongLookAround); return;
    }
}

void npcThread_GongLookAround() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // Steps 1 and 4, and 2 and 5, share code for the two halves: look, stand for 100 passes, look
    // again, stand for 200. Combat ends the thread in each of these steps.
    if (npcthr_endIf(t, t->step >= 1 && t->step <= 5 && n->alertState == kAlertCombat)) return;
    switch (t->step) {
    case 0:
        npcthr_play(n, 400, false);
        armAttackAlert(n);
        t->step = 1;
        return;
    case 1:
    case 4:
        if (!n->isAnimDone()) return;
        npcthr_play(n, 0, true);
        npcthr_setF(t, 0, t->step == 1 ? 100.0f : 200.0f);
        t->step++;
        return;
    case 2:
    case 5:
        npcthr_setF(t, 0, npcthr_f(t, 0) - 1.0f);
        if (npcthr_f(t, 0) > 0.0f) return;
        if (t->step == 2) {
            t->step = 3;
            return;
        }
        // At the far end of a gong route the waypoint's own animations follow the second look.
        // Enemies that reacted on the spot have no gong waypoints and end here.
        if (n->hasGongWaypoints() && n->hasCurWayposAnims()) {
            npcthr_childThen(n, t, 6, npcThread_PlayWayposAnims);
            return;
        }
        t->terminate();
        return;
    case 3:
        npcthr_playThen(n, t, 4, 400, false);
        return;
    default: t->terminate(); return;
    }
}

void npcThread_GongPatrol() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (npcthr_endIf(t, n->alertState == kAlertCombat)) return;
    switch (t->step) {
    case 0:
        armAttackAlert(n);
        armSecondGong(n);
        npcthr_playThen(n, t, 1, 30, true);
        return;
    case 1:
        // Switches to the gong subset. The thread walks it forward to the last waypoint, looks
        // round, and then walks the same waypoints back.
        if (!n->hasGongWaypoints() || !subsetStart(n, kNpcFlagGongWaypoints)) {
            sysStatus::Warning("Gong waypoints setup incorrectly.");
            t->terminate();
            return;
        }
        npcthr_childThen(n, t, 2, npcThread_MoveToWaypos);
        return;
    case 2:
        if (n->atLastWaypos()) {
            t->step = 3;
            return;
        }
        if (npcthr_endIf(t, !nextInSubset(n, false))) return;
        npcthr_child(n, t, npcThread_MoveToWaypos);
        return;
    case 3:
        npcthr_childThen(n, t, 4, npcThread_GongLookAround);
        return;
    case 4:
        npcthr_playThen(n, t, 5, 30, true);
        return;
    default:
        if (n->atFirstWaypos()) {
            // Points the enemy at its ordinary route again before ending; otherwise the gong
            // waypoint would remain its destination.
            subsetStart(n, 0);
            t->terminate();
            return;
        }
        if (npcthr_endIf(t, !nextInSubset(n, true))) return;
        npcthr_child(n, t, npcThread_MoveToWaypos);
        return;
    }
}

// ---- exploring a sound ----------------------------------------------------------------------

void npcThread_ExploreSound() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // Steps 2 and 6 repeat this until the path to the destination has no further hop. The step
    // changes only then, to onNone, so each finished walk comes back here.
    auto walkNext = [&](u8 onNone) {
        const u16 next = wmgr()->getPathNextWaypos(n->currWaypos, n->destWaypos);
        if (next == kWayposNone || next == 65535) {
            t->step = onNone;
            return;
        }
        n->setCurrWaypos(next);
        n->setTargetPosToWaypos(next);
        npcthr_child(n, t, npcThread_MoveToHearingWaypos);
    };
    switch (t->step) {
    case 0:
        npcthr_play(n, 35, true);
        t->step = 1;
        break;
    case 1:
        if (npcthr_endIf(t, !n->setFirstHearingWaypos())) return;
        t->step = 2;
        npcthr_child(n, t, npcThread_MoveToHearingWaypos);
        break;
    case 2: walkNext(3); break;
    case 3:
        npcthr_play(n, 400, false);
        t->step = 4;
        break;
    case 4:
        if (seesOrFights(n)) {
            // An enemy that finds the player while exploring becomes a mobile enforcer, unless its
            // placement says to keep its behaviour.
            if (!(n->flagBits & kNpcFlagKeepBehavior)) n->behaviorValue = kBehaviorMobileEnforcer;
            alertAndEnd(n, t);
            return;
        }
        if (!n->isAnimDone()) break;
        npcthr_play(n, 30, true);
        t->step = 5;
        break;
    case 5: {
        const Waypos* w = wmgr()->getWaypos(n->currWaypos);
        // The way back comes from the first path destination of the waypoint where the enemy now
        // stands. If there is none, or no path to it, the thread goes straight to the last step.
        const u16 back = w ? w->getPathDest(0) : static_cast<u16>(kWayposNone);
        const u16 next = back != kWayposNone ? wmgr()->getPathNextWaypos(n->currWaypos, back) : static_cast<u16>(kWayposNone);
        if (next == kWayposNone || next == 65535) {
            t->step = 7;
            break;
        }
        n->setCurrWaypos(next);
        n->setTargetPosToWaypos(next);
        // The destination has to be changed too, as step 6 keeps asking for the next hop towards
        // destWaypos.
        n->setDestWaypos(back);
        t->step = 6;
        npcthr_child(n, t, npcThread_MoveToHearingWaypos);
        break;
    }
    case 6: walkNext(7); break;
    default: t->reset(patroller(n) ? npcThread_Patrol : npcThread_WalkToCreationPoint); return;
    }
    // The cases above may have ended this thread or turned it into another, so both are checked
    // first. A player within attack reach ends the search even if he was not seen.
    if (t->inUse && t->function == npcThread_ExploreSound && npcthr_playerInReach(n)) alertAndEnd(n, t);
}

void npcThread_MoveToHearingWaypos() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        n->lookAtTgtPos(99999.0f);
        n->resetWalkY();
        t->step = 1;
        return;
    }
    if (seesOrFights(n)) {
        if (gNpcMaster) gNpcMaster->alertTroops(n);
        // Kills the exploring parent along with this walk, where MoveToWaypos ends itself alone.
        // Return at once, as t is gone as well.
        n->path.killAllThreads();
        return;
    }
    if (n->atTgtPos(1.5f, 100.0f)) {
        n->resetYVelocity();
        n->stopLookAt();
        t->terminate();
        return;
    }
    n->recomputeWalkY();
}

// ---- entering combat --------------------------------------------------------------------------

void npcThread_YellGetHim() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumYell;
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0);
        return;
    case 1:
        npcthr_play(n, 410, false);
        n->playGetHim();
        t->step = 2;
        return;
    default: {
        Player* p = playerObj();
        // On undead levels a running player cuts the yell short, and the enemy changes to loop 1
        // so as not to end in mid-shout.
        if (level_isUndeadLevel() && p && p->isRunning()) {
            npcthr_play(n, 1, true);
            t->terminate();
            return;
        }
        npcthr_endWhenDone(n, t);
        return;
    }
    }
}

void npcThread_BlowHorn() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumHorn;
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0);
        return;
    case 1:
        if (n->isAnimAvail(57)) {
            npcthr_play(n, 57, false);
            // Scratch 0 records that the real horn animation is playing. With the substitute 410
            // it stays 0 and the frame events below are skipped, since their frame numbers belong
            // to 57.
            npcthr_setF(t, 0, 1.0f);
        } else {
            sysStatus::Warning("Missing Blow Horn Animation!");
            npcthr_play(n, 410, false);
            npcthr_setF(t, 0, 0.0f);
        }
        npcthr_setF(t, 1, 0.0f);
        t->step = 2;
        return;
    default: {
        if (npcthr_f(t, 0) != 0.0f) {
            // The last frame seen is copied out of scratch and back, because npc_hornEvent needs a
            // real float to update.
            float last = npcthr_f(t, 1);
            const u32 f = npc_hornEvent(n->getCurrFrame(), &last);
            npcthr_setF(t, 1, last);
            if (f != 0) {
                Hier* horn = n->getHier(2);
                switch (f) {
                case 12:
                    if (horn) horn->ConstrainToJointPos(nullptr, nullptr);
                    else sysStatus::Warning("This NPC doesn't have a horn!");
                    break;
                case 38:
                    if (gSoundManager) {
                        sndAdvancedSettings s;
                        s.Default();
                        s.nearDistance = 70.0f;
                        s.farDistance = 100.0f;
                        const int h = gSoundManager->playSound(324, n->getPosition(), &s);
                        // The handle is kept with the enemy so that stopAllSounds at frame 131 can
                        // end the call. A negative handle means there is nothing to keep.
                        if (h >= 0) n->addSoundHandle(h, 324);
                    }
                    break;
                case 54:
                    // The alarm takes effect at this frame, not when the thread starts. A blower
                    // stopped before frame 54 has warned neither the group nor the door through
                    // this thread.
                    if (gNpcMaster) gNpcMaster->alertTroops(n);
                    if (n->lobBase) {
                        const u8 door = static_cast<u8>(lob_alertDoorId(n->lobBase));
                        if (door) mscobj_alertEnemyDoor(door);
                    }
                    n->flagBits |= kFlagHornBlown;
                    n->setLobBaseFlagBit(kLobFlagBegun);
                    break;
                case 131: n->stopAllSounds(); break;
                case 155:
                    if (horn) {
                        // Ties the horn to joint 2 of the first hierarchy again, with a small
                        // offset, after frame 12 cleared its constraint.
                        Vector4d off(0.1f, 0.0f, 0.0f, 0.0f);
                        EngObj3D* m = n->getEngObj3D();
                        Joint* j = m ? m->hiers[0].GetJoint(2) : nullptr;
                        if (j) horn->ConstrainToJointPos(j, &off);
                    }
                    break;
                default: break;
                }
            }
        }
        if (!n->isAnimDone()) return;
        // A blower with attack waypoints turns this thread into its run along them.
        if (n->hasAttackWaypoints()) t->reset(npcThread_RunAttackPoints);
        else t->terminate();
        return;
    }
    }
}

void npcThread_BlowBigHorn() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumHorn;
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 3);
        return;
    case 1:
        npcthr_play(n, 35, true);
        n->targetPos = n->bigHornPos;
        n->lookAtTgtPos(99999.0f);
        t->step = 2;
        return;
    case 2: {
        const bool near = msc_getXZDistance(n->getPosition(), &n->bigHornPos) <= 3.0f;
        // Keeps running while the horn is more than 3.0 away and the way ahead is free. If it is
        // blocked, the enemy blows from where it stands.
        if (!near && !n->isAnimDone() && n->canMove(n->getFacing())) return;
        n->stopLookAt();
        // Tries 56, then 57, and falls back on 410, so there is an animation for the last step to
        // wait on.
        if (!playIfHas(n, 56) && !playIfHas(n, 57)) npcthr_play(n, 410, false);
        if (gSoundManager) gSoundManager->playSound(126, n->getPosition(), nullptr);
        t->step = 3;
        return;
    }
    default:
        if (!n->isAnimDone()) return;
        setAlert(n, 3);
        if (gNpcMaster) {
            // The group and the global alarm are raised after the animation has ended, unlike the
            // small horn, which warns in the middle.
            gNpcMaster->alertTroops(n);
            gNpcMaster->setGlobalAlarm();
        }
        t->terminate();
        return;
    }
}

void npcThread_BeginAttack() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumBegin;
        // The enemy faces the player for a time first, unless no time is set or the player is
        // already inside the pre-charge zone.
        if (n->faceTargetTime != 0.0f && !n->preChargeFreeZone()) {
            npcthr_childThen(n, t, 1, npcThread_FaceTargetUntil, 0);
            return;
        }
        if (n->beginAttackAnim == 0) {
            npcthr_playThen(n, t, 2, 1, true);
            return;
        }
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0, 2);
        return;
    case 1:
        if (n->beginAttackAnim != 0) npcthr_play(n, n->beginAttackAnim, false);
        t->step = 2;
        return;
    default:
        // Without a begin animation there is nothing to wait for; loop 1 may be running and would
        // hold the thread here.
        if (n->beginAttackAnim == 0 || n->isAnimDone()) t->terminate();
        return;
    }
}

void npcThread_FaceTargetUntil() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        npcthr_play(n, 1, true);
        npcthr_setF(t, 0, n->faceTargetTime);
        t->step = 1;
        [[fallthrough]];
    case 1:
        if (n->anim != 1) npcthr_play(n, 1, true);
        npcthr_setF(t, 1, game.gameTime);
        npcthr_childThen(n, t, 2, npcThread_TurnToTarget, param(t, 0), 2);
        return;
    default:
        // Takes off the game time that passed since the turn began. With 2.0 left, a start at 10.0
        // and now 10.5, 1.5 remains. Step 1 then turns to the player anew, so the facing is
        // refreshed until the time is used up.
        npcthr_setF(t, 0, npcthr_f(t, 0) + npcthr_f(t, 1) - game.gameTime);
        if (npcthr_endIf(t, npcthr_f(t, 0) <= 0.0f || n->preChargeFreeZone())) return;
        t->step = 1;
        return;
    }
}

void npcThread_MoveToAttackWaypos() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        n->lookAtTgtPos(99999.0f);
        t->step = 1;
        return;
    }
    // A player in reach stops the run before the waypoint. The parent makes the same test through
    // endInReach.
    if (n->atTgtPos(1.5f, 100.0f) || npcthr_playerInReach(n)) {
        n->stopLookAt();
        t->terminate();
    }
}

namespace {
// Walks on towards the destination; false when there is no next waypoint.
bool attackWalkOn(Npc* n, _Thread* t) {
    const u16 next = wmgr()->getPathNextWaypos(n->currWaypos, n->destWaypos);
    if (next == kWayposNone || next == 65535) return false;
    n->setCurrWaypos(next);
    n->setTargetPosToWaypos(next);
    npcthr_child(n, t, npcThread_MoveToAttackWaypos);
    return true;
}
void endInReach(Npc* n, _Thread* t) {
    if (t->inUse && npcthr_playerInReach(n)) t->terminate();
}
bool archerClosestPoint(Npc* n, _Thread* t, u8 nextStep) {
    Actor* p = player();
    // The waypoint nearest the player is wanted; without a player the enemy's own position stands
    // in.
    Point4d at = p ? *p->getPosition() : *n->getPosition();
    const u16 w = n->getClosestAttackWaypos(&at);
    if (w == kWayposNone) {
        t->terminate();
        return false;
    }
    // The chosen waypoint stays the destination. An enemy with a valid route goes by way of the
    // path's next hop, and the others run straight at it.
    n->setDestWaypos(w);
    u16 cur = w;
    if (patroller(n)) {
        const u16 next = n->getPathNextWaypos(w);
        if (next != kWayposNone) cur = next;
    }
    n->setCurrWaypos(cur);
    n->setTargetPosToWaypos(cur);
    t->step = nextStep;
    npcthr_child(n, t, npcThread_MoveToAttackWaypos);
    return true;
}
}  // namespace

void npcThread_RunAttackPoints() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        npcthr_childThen(n, t, 1, npcThread_BeginAttack);
        return;
    case 1:
        npcthr_playThen(n, t, 2, 35, true);
        return;
    case 2:
        if (npcthr_endIf(t, !subsetStart(n, kNpcFlagAttackWaypoints))) return;
        // subsetStart leaves the first attack waypoint as the current target. Changing only the
        // destination afterwards makes the enemy run there first and then on along the path.
        n->setDestWaypos(n->getAttackDest());
        t->step = 3;
        npcthr_child(n, t, npcThread_MoveToAttackWaypos);
        endInReach(n, t);
        return;
    default:
        if (npcthr_endIf(t, !attackWalkOn(n, t))) return;
        endInReach(n, t);
        return;
    }
}

void npcThread_RunArcherAttackPoints() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->step = 1;
        // An archer already fighting skips its begin attack.
        if (!(n->combatState & kNpcCombatInCombat)) npcthr_child(n, t, npcThread_BeginAttack);
        return;
    case 1:
        npcthr_playThen(n, t, 2, 35, true);
        return;
    case 2:
        // This variant makes a single run to one point and then ends. RunArcherAttackPath goes on
        // hop by hop.
        if (archerClosestPoint(n, t, 3)) endInReach(n, t);
        return;
    default: t->terminate(); return;
    }
}

void npcThread_RunArcherAttackPath() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        npcthr_setF(t, 0, 0.0f);
        if (n->currWaypos == kWayposNone) {
            // Marks that the enemy had no waypoint and was merely given the nearest one, or the
            // first of its set. Step 2 then skips walking there and step 3 chooses the point near
            // the player.
            npcthr_setF(t, 0, 1.0f);
            Point4d me = *n->getPosition();
            u16 w = n->getClosestAttackWaypos(&me);
            if (w == kWayposNone) w = n->wayposSet.getWayposIdx(0);
            n->setCurrWaypos(w);
            n->setDestWaypos(w);
            n->setTargetPosToWaypos(w);
        }
        t->step = 1;
        if (!(n->combatState & kNpcCombatInCombat)) npcthr_child(n, t, npcThread_BeginAttack);
        return;
    case 1:
        npcthr_playThen(n, t, 2, 35, true);
        return;
    case 2:
        t->step = 3;
        if (npcthr_f(t, 0) == 0.0f && !n->atTgtPos(1.5f, 100.0f)) {
            npcthr_child(n, t, npcThread_MoveToAttackWaypos);
            endInReach(n, t);
        }
        return;
    case 3:
        if (archerClosestPoint(n, t, 4)) endInReach(n, t);
        return;
    default:
        if (npcthr_endIf(t, !attackWalkOn(n, t))) return;
        endInReach(n, t);
        return;
    }
}

// ---- coming out ---------------------------------------------------------------------------------

void npcThread_ComeOutOfDoor() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        if (n->wayposSet.getWayposIdx(0) == kWayposNone) sysStatus::Warning("no waypos for door enemy!\n");
        const bool placed = mscai_npcSetDoorEnemyStartingPos(n);
        npcthr_play(n, 35, true);
        Point4d at;
        const bool has = n->wayposSet.getWorldPos(0, &at);
        // Gives up only when there is neither a door position nor a waypoint. With a waypoint the
        // enemy turns to it and takes it as its target.
        if (npcthr_endIf(t, !placed && !has)) return;
        if (has) {
            n->setFacing(msc_getAngle(n->getPosition(), &at));
            n->targetPos = at;
        }
        n->status |= 0x1000;
        n->lookAtTgtPos(99999.0f);
        n->flags3 |= 0x4;
        t->step = 1;
        return;
    }
    if (msc_getXZDistance(n->getPosition(), &n->targetPos) > 1.0f) return;
    // The record is marked once the enemy has come within 1.0 of its target, just before it enters
    // alert state 3. Status bit 0x1000 is set for the walk out and cleared here.
    n->setLobBaseFlagBit(kLobFlagOut);
    setAlert(n, 3);
    n->lookAtTarget(99999.0f);
    n->status &= ~0x1000u;
    t->terminate();
}

namespace {
void riseDone(Npc* n, _Thread* t) {
    npcthr_play(n, 1, true);
    // This thread arms the hit and block triggers now, when the rise is over, and not while the
    // enemy is still coming up.
    n->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    n->path.addTrigger(kSignalBlocked, knockb_block_trigger, kTriggerStayArmed);
    if (game.levelManager.level == 28) {
        n->behaviorValue = kBehaviorNormal;
        n->flagBits &= ~0x20u;
    }
    setAlert(n, 3);
    t->threadId = 0;
    t->terminate();
}
}  // namespace

void npcThread_ComeOutOfGround() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = kNumGround;
        n->status |= 0x10;
        // An undead that should rise stays hidden until the player is in its line of sight.
        if (n->vuduveInLineOfSight()) t->step = 1;
        return;
    case 1: t->step = 2; return;
    case 2:
        // Shows the enemy before its rising animation starts. If that animation is refused, the
        // enemy counts as risen at once and still gets its triggers and alert state.
        n->status &= ~0x10u;
        if (!n->setAnimation(421, 0, 0, 0, 0, 1.0f)) {
            riseDone(n, t);
            return;
        }
        n->setPosture(static_cast<ePosture>(8), true);
        if (gSfxManager && !gSfxManager->paused) {
            Point4d at = *n->getPosition();
            Vector3d posVar(1.0f, 0.0f, 1.0f), velVar(0.32f, 0.0f, 0.32f), gravity(0.0f, 0.008f, 0.0f);
            gSfxManager->createUndeadDebris(&at, &posVar, &velVar, &gravity, 1.3f, 0.66f, n);
            gSfxManager->createUndeadIsh(&at);
        }
        t->step = 3;
        return;
    case 3:
        if (!n->isAnimDone()) return;
        n->stopAllSounds();
        n->setPosture(kPostureStand, true);
        t->step = 4;
        return;
    default: riseDone(n, t); return;
    }
}

void npcThread_Transform() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    // Reaches the end state of riseDone without a rising animation. The change to normal behaviour
    // is made here on every level, not just on 28.
    n->status &= ~0x10u;
    npcthr_play(n, 1, true);
    n->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    n->path.addTrigger(kSignalBlocked, knockb_block_trigger, kTriggerStayArmed);
    n->behaviorValue = kBehaviorNormal;
    n->flagBits &= ~0x20u;
    setAlert(n, 3);
    t->terminate();
}

void npcThread_RespawnKill() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // The flags are cleared on one pass and the kill follows on a later one.
        n->flags2 &= ~0x2200000u;
        n->clearLobBaseFlagBit(0x2);
        t->step = 1;
        return;
    }
    n->kill(0.0199f);
    t->terminate();
}

void npcThread_Resurrect() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // The posture is changed only if the animation was accepted, so a refusal leaves the enemy
        // as it was.
        if (npcthr_endIf(t, !npcthr_play(n, 81, false))) return;
        n->setPosture(static_cast<ePosture>(8), true);
        t->step = 1;
        return;
    }
    if (!n->isAnimDone()) return;
    n->setPosture(kPostureStand, true);
    t->terminate();
}

// ---- reactions during combat -----------------------------------------------------------------

namespace {
bool endOnRun(Npc* n, _Thread* t) {
    Player* p = playerObj();
    if (level_isUndeadLevel() && p && p->isRunning()) {
        npcthr_play(n, 1, true);
        t->terminate();
        return true;
    }
    return false;
}
void playCower(Npc* n) {
    if (!playIfHas(n, 420)) npcthr_play(n, 410, false);
    n->playCoward();
}
bool scaredStiff(Npc* n) {
    Actor* p = player();
    // True for a player who holds the axe and faces the enemy within 40 degrees.
    if (!p || p->currWeapon != kWeaponAxe) return false;
    return p->isFacing(msc_getAngle(p->getPosition(), n->getPosition()), 0.698132f);
}
}  // namespace

void npcThread_Taunt() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = 40;
        n->flags2 &= ~0x2u;
        npcthr_play(n, 410, false);
        n->playTaunt();
        t->step = 1;
        return;
    }
    if (endOnRun(n, t)) return;
    npcthr_endWhenDone(n, t);
}

void npcThread_ShowoffReact() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = 41;
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0, 2);
        return;
    case 1:
        if (scaredStiff(n)) {
            // A frightened enemy ends its reaction here with bit 0x200 set in its combat word,
            // without the cowering animations.
            n->combatState |= 0x200;
            t->terminate();
            return;
        }
        npcthr_play(n, 32, false);
        n->lookAtTarget(99999.0f);
        t->step = 2;
        return;
    case 2:
        if (!n->isAnimDone()) return;
        playCower(n);
        t->step = 3;
        return;
    case 3: {
        Actor* p = player();
        // Waits while the player's move is still active, then pauses for a random time so that
        // several onlookers do not move as one.
        if (p && p->activeHeader) return;
        npcthr_play(n, 1, true);
        t->sleep = randomSleep(30.0f);
        t->step = 4;
        return;
    }
    case 4:
        if (!playIfHas(n, 420)) npcthr_play(n, 410, false);
        t->step = 5;
        return;
    default:
        npcthr_endWhenDone(n, t);
        return;
    }
}

void npcThread_FinishShowoffReact() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = 53;
        npcthr_playThen(n, t, 1, 32, false);
        return;
    case 1:
        if (!n->isAnimDone()) return;
        playCower(n);
        t->step = 2;
        return;
    default:
        npcthr_endWhenDone(n, t);
        return;
    }
}

void npcThread_AltShowoffReact() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        t->threadId = 41;
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0, 2);
        return;
    case 1:
        // Stands in loop 0 for enforcers or 1 for the others, and stays so until the player's move
        // is over or there is no player.
        npcthr_playThen(n, t, 2, n->isEnforcer() ? 0u : 1u, true);
        return;
    default: {
        Actor* p = player();
        if (!p || !p->activeHeader) t->terminate();
        return;
    }
    }
}

void npcThread_ReactToStealthComboFailure() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        if (n->behaviorValue == kBehaviorHornBlower) {
            // A horn blower is handed over before the sound is played, because the other thread
            // plays it itself.
            t->reset(npcThread_HornBlowerReactToStealthComboFailure);
            return;
        }
        n->playHuhSound();
        npcthr_playThen(n, t, 1, 60, false);
        return;
    case 1:
        if (!n->isAnimDone()) return;
        npcthr_childThen(n, t, 2, npcThread_TurnToTarget, 0, 2);
        return;
    case 2:
        playCower(n);
        t->step = 3;
        return;
    default:
        if (!n->isAnimDone()) return;
        // The enemy enters alert state 3 after the cowering has finished, not when the reaction
        // starts.
        setAlert(n, 3);
        t->terminate();
        return;
    }
}

void npcThread_HornBlowerReactToStealthComboFailure() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    switch (t->step) {
    case 0:
        n->playHuhSound();
        npcthr_childThen(n, t, 1, npcThread_TurnToTarget, 0, 2);
        return;
    case 1:
        npcthr_childThen(n, t, 2, npcThread_BlowHorn);
        return;
    case 2:
        playCower(n);
        t->step = 3;
        return;
    default:
        if (!n->isAnimDone()) return;
        setAlert(n, 3);
        t->terminate();
        return;
    }
}

bool npcSetGetInRangeAnim(Npc* n) {
    _Thread* t = g_curr_thread;
    if (!n || !t) return false;
    Point4d home;
    n->getOriginalPos(&home);
    const float f = n->getFacing();
    struct Way {
        eDir dir;
        float heading;
        u32 anim;
    };
    // Four one-unit steps are tried around the facing, and the free one that ends nearest the
    // original position wins. With home 5 straight behind, back leaves 4, the sides about 5.1 and
    // front 6, so back is taken unless it is blocked.
    const Way ways[4] = {{kDirBack, f + kPi, 32u},
                         {kDirFront, f, 31u},
                         {kDirLeft, f + kHalfPi, 33u},
                         {kDirRight, f + 3.0f * kHalfPi, 34u}};
    const Point4d* me = n->getPosition();
    float best = 9999.0f;
    const Way* pick = nullptr;
    for (const Way& w : ways) {
        // Heading 0 points along z, so the sine goes to x and the cosine to z.
        Point4d p(me->x + std::sin(w.heading), me->y, me->z + std::cos(w.heading), 1.0f);
        const float d = msc_getXZDistance(&p, &home);
        if (d < best && n->canMove(w.dir)) {
            best = d;
            pick = &w;
        }
    }
    if (!pick) return false;
    // The direction is kept in scratch 0 of the running thread, so this must be called from within
    // one. GetInRange reads it there to see whether the way is still free.
    npcthr_setF(t, 0, static_cast<float>(pick->dir));
    return npcthr_play(n, pick->anim, false);
}

void npcThread_GetInRange() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        t->threadId = kNumGetInRange;
        n->flags2 &= ~0x2u;
        if (npcthr_endIf(t, !npcSetGetInRangeAnim(n))) return;
        t->step = 1;
        return;
    }
    // The step is broken off as soon as its direction is blocked, even if the animation has not
    // finished.
    if (n->isAnimDone() || !n->canMove(static_cast<eDir>(static_cast<int>(npcthr_f(t, 0))))) t->terminate();
}

void npcThread_ReactToDeadVuduve() {
    const auto [t, n] = npcthr_current();
    if (!n) return;
    if (t->step == 0) {
        // Three bands of 15 in 100 each choose a taunt, standing still or animation 10. Any other
        // draw sends the enemy home at once, as does a draw of 61 to 75 when 10 is missing or the
        // id is 68.
        const int r = mscai_getRandomInt(1, 100);
        if (r >= 6 && r <= 20) npcthr_play(n, 410, false);
        else if (r >= 31 && r <= 45) npcthr_play(n, 0, true);
        else if (r >= 61 && r <= 75 && n->isAnimAvail(10) && n->objId != 68) npcthr_play(n, 10, false);
        else {
            t->reset(npcThread_WalkToCreationPoint);
            return;
        }
        npcthr_setF(t, 0, 150.0f);
        t->step = 1;
        return;
    }
    // Loop 0 has no end to wait for, so it is limited to 150 passes by the counter. The other two
    // animations are left when they are done.
    if (n->anim == 0) {
        npcthr_setF(t, 0, npcthr_f(t, 0) - 1.0f);
        if (npcthr_f(t, 0) <= 0.0f) t->reset(npcThread_WalkToCreationPoint);
        return;
    }
    if (n->isAnimDone()) t->reset(npcThread_WalkToCreationPoint);
}
