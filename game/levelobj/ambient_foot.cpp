// What the animals that walk share: the move to the next waypoint, and for
// the baboon and the boar the flight on foot to the other subset, the
// run-around of a creature stuck on its way, and the stuck and calm-down
// bookkeeping of their updates while they run.
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "levelobj/ambient_family.h"
#include "obj/lobrecord.h"
#include "sound/sound.h"

namespace {

constexpr u32 kLoop = 0x10000;
constexpr u32 kWalk = 2;
constexpr f32 kAnyTurn = 99999.0f;
constexpr u32 kCycleStep = 4;  // runCycles: the count of whole cycles sits above the two half marks
constexpr u32 kHalfMarks = 3;
constexpr u32 kSwitchCycles = 6;

bool arrived(Ambient* a) { return a->targetDistSqr <= a->arriveDist * a->arriveDist; }

// A ground kind that cannot start its animation gives up the leg.
void giveUp(Ambient* a, _Thread* t) {
    a->ambientFlags &= ~kAmbientFleeing;
    t->terminate();
}

// The baboon and the boar keep their place to themselves until they arrive.
void arrive(Ambient* a) {
    a->velocity.y = 0.0f;
    a->stopLookAt();
    if (!a->savesSetPos()) {
        ambient_writeSetPos(a);
        a->ambientFlags &= ~kAmbientFleeing;
    }
}

// A leg's first step: its animation (the thread's first parameter) looping,
// the leg begun, turning to the waypoint; a creature whose animation cannot
// start gives up.
void startLeg(Ambient* a, _Thread* t) {
    if (!ambient_play(a, t->params[0], kLoop)) return giveUp(a, t);
    ambient_beginLeg(a);
    a->lookAtTgtPos(kAnyTurn);
    t->step = 1;
}

// A leg's later steps: the walk height, and the thread ends on arrival.
void walkLeg(Ambient* a, _Thread* t) {
    ambient_computeWalkY(a);
    if (!arrived(a)) return;
    arrive(a);
    t->terminate();
}

}  // namespace

void ambient_sound(Ambient* a, int id) {
    if (gSoundManager) gSoundManager->playSound(id, a->getPosition(), &SoundManager::defaultAdvancedSettings);
}

u16 ambient_otherSubset(Ambient* a) {
    if (a->setPos == kAmbientNoPos) a->setPos = a->wayposSet.getWayposSetIdx(a->currWaypos);
    return a->wayposSet.getCurrSubset(a->setPos) == 0 ? 1 : 0;
}

bool ambient_startFootFlight(Ambient* a) {
    const u16 left = a->currWaypos;
    if (!ambient_gotoWayposSubset(a->handle, ambient_otherSubset(a))) return false;
    a->prevWaypos = left;
    a->ambientFlags |= kAmbientFleeing;
    a->prevTgtDistSqr = 0.0f;
    return true;
}

void ambient_spawnOnLeaf(Ambient* a, void (*fn)(), u32 p1) {
    _Thread* leaf = a->path.mainThread;
    for (_Thread& t : a->path.threads)
        if (t.inUse && !t.waitingForChild && &t != a->path.mainThread) {
            leaf = &t;
            break;
        }
    a->path.setCurrThread(leaf);
    a->path.spawnThread(fn, p1);
}

bool ambient_playedOnce(Ambient* a, _Thread* t) {
    if (t->step == 0) {
        if (!ambient_play(a, t->params[0], 0)) t->terminate();
        else t->step = 1;
        return false;
    }
    return a->isAnimDone();
}

void ambient_walkingAction(int sound, void (*move)()) {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (!ambient_playedOnce(a, t)) return;
    if (!mscai_isDiceRollLessThan(15, 100) || !ambient_gotoNextWaypos(a->handle)) {
        t->terminate();
        return;
    }
    if (mscai_isDiceRollLessThan(40, 100)) ambient_sound(a, sound);
    t->reset(move, kWalk);
}

// To the current waypoint with the thread's animation looping.
void ambientThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) return startLeg(a, t);
    walkLeg(a, t);
}

// The flight on foot to the first hop toward the other subset; a creature
// that stops getting nearer runs around until it is free.
void ambientThread_MoveToSubset() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) return startLeg(a, t);
    if (a->ambientFlags & kAmbientBlocked) {
        a->path.spawnThread(a->objId == kAmbientBoar ? boarThread_RunAround : baboonThread_RunAround);
        return;
    }
    walkLeg(a, t);
}

// Back and forth between the current waypoint and the one it came from,
// switching ends after six cycles of the running animation.
void ambientThread_RunAround() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        if (a->prevWaypos == kAmbientNoPos) {
            t->terminate();
            return;
        }
        a->setTargetPosToWaypos(a->prevWaypos);
        a->lookAtTgtPos(kAnyTurn);
        a->ambientFlags |= kAmbientRunningAround | kAmbientHeadingBack;
        EngObj3D* m = a->getEngObj3D();
        const int frames = m && m->hierCount ? m->getNumFramesByID(a->anim) : 0;
        a->runHalfFrames = static_cast<u16>(frames > 0 ? frames / 2 : 0);
        a->runCycles = 0;
        t->step = 1;
        return;
    }
    const bool there = arrived(a);
    if (!there && (a->ambientFlags & kAmbientBlocked)) {
        const u32 f = a->getCurrFrame();
        if (f < a->runHalfFrames) a->runCycles |= 1;
        else if (f > a->runHalfFrames) a->runCycles |= 2;
        if ((a->runCycles & kHalfMarks) == kHalfMarks)
            a->runCycles = static_cast<u8>((a->runCycles & ~kHalfMarks) + kCycleStep);
        if (a->runCycles / kCycleStep >= kSwitchCycles) {
            a->runCycles = 0;
            a->setTargetPosToWaypos((a->ambientFlags & kAmbientHeadingBack) ? a->currWaypos : a->prevWaypos);
            a->lookAtTgtPos(kAnyTurn);
            a->ambientFlags ^= kAmbientHeadingBack;
        }
        return;
    }
    if (there) {
        a->stopLookAt();
        if (a->ambientFlags & kAmbientHeadingBack) a->setCurrWaypos(a->prevWaypos);
    }
    a->ambientFlags &= ~(kAmbientFleeing | kAmbientRunningAround);
    ambient_computeWalkY(a);
    a->runCycles = 16;
    t->terminate();
}

void ambient_footUpdate(Ambient* a, f32 scare, bool mayRaise) {
    if (!a->threat) {
        a->threatDistSqr = -1.0f;
        ambient_checkThreatDistance(a, scare);
    }
    const f32 d = ambient_getThreatDistanceSqr(a);
    const f32 scare2 = scare * scare;
    const bool moved = a->targetDistSqr != a->prevTgtDistSqr;
    if (a->ambientFlags & kAmbientRunningAround) {
        const bool mayFree = a->runCycles / kCycleStep >= kSwitchCycles || (a->ambientFlags & kAmbientHeadingBack);
        if (moved && mayFree) a->ambientFlags &= ~kAmbientBlocked;
    } else {
        if (moved) a->ambientFlags &= ~kAmbientBlocked;
        else a->ambientFlags |= kAmbientBlocked;
        if (mayRaise && !(a->ambientFlags & kAmbientFleeing) && d < scare2)
            a->path.setSignal(kSignalActivate, a->threat);
        a->threatDistSqr = d;
    }
    if (d > scare2 && a->targetDistSqr < a->walkDist * a->walkDist * 0.5625f)
        a->ambientFlags &= ~(kAmbientFleeing | kAmbientFled);
    a->prevTgtDistSqr = a->targetDistSqr;
}
