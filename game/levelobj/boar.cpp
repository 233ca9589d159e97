// The boar: roots about its waypoints whatever the debug switch says, runs
// off along its other subset when the player comes near or hits it, and
// dies on its third arrow. A dead boar is kept in its level record, so that
// it lies where it fell when the player comes back.
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "flow/training.h"
#include "levelobj/ambient_family.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr u32 kLoop = 0x10000;
constexpr u32 kLobOffDeadAnim = 48;  // u32: the animation a dead boar lies in
enum : u32 { kBoarDie = 0, kBoarHitBehind = 1, kBoarIdle = 4, kBoarFlee = 5, kBoarHit = 7, kBoarWalk = 8 };
enum : u16 { kThreadHitByArrow = 2, kThreadHitByVuduve = 4 };

bool dead(const Ambient* a) { return a->life.hitPoints <= 0.0f; }

bool runningAnim(u32 anim) {
    return anim == 1 || anim == 2 || anim == 3 || anim == kBoarFlee || anim == kBoarHit;
}

// The flag bits of a body; the one that holds its animation still (as on a
// fallen enemy) waits until the boar lies, or its death animation would
// stop on its first frame and the boar never lie down.
constexpr u32 kBodyBits = 0x32380000;
constexpr u32 kHoldAnim = 0x2000000;

// A boar whose hit points are gone stops; the first time it also takes the
// flag bits of a body (data[1] marks that done).
void stopDead(Ambient* a) {
    a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    if (a->data[1] != 0.0f) return;
    a->flags2 |= kBodyBits & ~kHoldAnim;
    a->data[1] = 1.0f;
}

bool flee(Ambient* a) {
    if (ambient_startFootFlight(a)) return true;
    sysStatus::Warning("Boar secondary waypoints missing!");
    return false;
}

Player* player() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

// Both hit threads: the hit animation once, then a dead boar lies down for
// good and a living one runs.
void hitThread(u16 id) {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    const bool isDead = dead(a);
    if (t->step == 0) {
        t->threadId = id;
        u32 anim = kBoarDie;
        if (isDead) {
            a->path.killAllTriggers();
            stopDead(a);
            a->flags2 &= ~0x30000000u;
        } else {
            Obj3D* by = a->target && a->target->obj && a->target->obj->is3D() ? static_cast<Obj3D*>(a->target->obj)
                                                                             : nullptr;
            const bool behind =
                by && msc_getRelDir4(a->getFacing(), msc_getAngle(a->getPosition(), by->getPosition())) == kDirBack;
            anim = behind ? kBoarHitBehind : kBoarHit;
        }
        t->step = 1;
        t->scratch[0] = ambient_play(a, anim, 0);
        // A death is kept even when its animation cannot play.
        if (!t->scratch[0] && !isDead) {
            a->ambientFlags &= ~kAmbientFleeing;
            t->terminate();
        }
        return;
    }
    if (t->scratch[0] && !a->isAnimDone()) return;
    if (isDead) {
        a->setPosture(kPosturePinned, false);
        a->flags2 |= kHoldAnim;
        if (a->lobBase) {
            lob_setFlags(a->lobBase, lob_flags(a->lobBase) | kLobFlagDead);
            lob_write<u32>(a->lobBase, kLobOffDeadAnim, a->anim);
        }
        t->terminate();
        return;
    }
    if (t->params[0] == 1) {
        t->reset(boarThread_MoveToSubset, kBoarFlee);
        return;
    }
    ambient_play(a, kBoarFlee, kLoop);
    t->terminate();
}

}  // namespace

void boar_setupDead(Ambient* a) {
    if (!a->lobBase || !(lob_flags(a->lobBase) & kLobFlagDead)) return;
    a->life.hitPoints = 0.0f;
    a->setPosture(kPosturePinned, false);
    a->setAnimation(kBoarDie, 0, 0, 255, 0, 1.0f);  // its last frame
    a->flags2 = (a->flags2 & ~0x8000000u) | 0x2780000u;
    a->status &= ~kStatusNotDrawn;
    a->setPitch(lob_read<f32>(a->lobBase, kLobOffRotation));
    a->setRoll(lob_read<f32>(a->lobBase, kLobOffRotation + 8));
    a->data[1] = 1.0f;  // lies as it was kept
}

void boar_update(Ambient* a) {
    if (dead(a)) {
        stopDead(a);
        return;
    }
    const f32 scare = game_tune.getData(360);
    if (runningAnim(a->anim)) {
        ambient_footUpdate(a, scare, a->anim == kBoarFlee);
        return;
    }
    if (a->anim != 0 && !(a->ambientFlags & kAmbientFleeing) && ambient_checkThreatDistance(a, scare))
        a->path.setSignal(kSignalActivate, a->threat);
}

// A boar without hit points (dead at creation, or killed) stays idle.
void boarThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a || dead(a)) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->path.addTrigger(kSignalActivate, boarTrigger_RunAway, kTriggerStayArmed);
        a->path.addTrigger(kSignalHit, boarKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        ambient_play(a, kBoarIdle, kLoop);
        t->step = 1;
        return;
    }
    if (mscai_isDiceRollLessThan(75, 100)) a->path.spawnThread(boarThread_ActionAndMove, kBoarIdle);
    else if (ambient_gotoNextWaypos(a->handle)) a->path.spawnThread(boarThread_MoveToWaypos, kBoarWalk);
}

void boarThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (!ambient_playedOnce(a, t)) return;
    if (ambient_gotoNextWaypos(a->handle)) t->reset(boarThread_MoveToWaypos, kBoarWalk);
    else t->terminate();
}

void boarThread_MoveToWaypos() { ambientThread_MoveToWaypos(); }
void boarThread_MoveToSubset() { ambientThread_MoveToSubset(); }
void boarThread_RunAround() { ambientThread_RunAround(); }
void boarThread_HitByVuduve() { hitThread(kThreadHitByVuduve); }
void boarThread_HitByArrow() { hitThread(kThreadHitByArrow); }

void boarTrigger_RunAway() {
    Ambient* a = ambient_triggerSelf();
    if (a && flee(a)) a->path.spawnThread(boarThread_MoveToSubset, kBoarFlee);
}

void boarKnockb_trigger() {
    Ambient* a = ambient_triggerSelf();
    if (!a) return;
    ObjHandle* sender = g_curr_trigger ? g_curr_trigger->sender : nullptr;
    u32 started = 0;
    if (!(a->ambientFlags & kAmbientFleeing)) {
        a->path.killAllThreads();  // as the run-away trigger would
        if (!flee(a)) return;
        started = 1;
    }
    a->target = sender;
    const u32 kind = sender && sender->obj ? sender->obj->objId : 0;
    void (*hit)() = nullptr;
    if (kind == kObjIdPlayer) {
        hit = boarThread_HitByVuduve;
    } else if (kind == kObjIdArrow || kind == kObjIdArrowShot) {
        if (level_isTrainingLevel()) {
            if (Player* p = player()) p->training.boarHits++;
            // The trainer hears of the hit.
            if (ObjHandle* trainer = training_getTrainer(); trainer && trainer->obj)
                trainer->obj->path.setSignal(kSignalDeactivate, a->handle);
        }
        hit = boarThread_HitByArrow;
    } else {
        if (started) a->ambientFlags &= ~kAmbientFleeing;
        return;
    }
    if (dead(a)) a->path.killAllThreads();
    ambient_spawnOnLeaf(a, hit, started);
}
