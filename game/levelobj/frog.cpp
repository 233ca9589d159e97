// The frog: croaks and sits on its lily pad, rarely hopping on before it
// has croaked twice; when scared it jumps off along its other subset.
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/ambient_family.h"
#include "obj/path.h"

namespace {

constexpr u32 kLoop = 0x10000;
enum : u32 { kFrogJump = 0, kFrogClimb = 1, kFrogCroak = 2, kFrogIdle = 3, kFrogHop = 4 };
// fish.cpp has its own constant for this animation; the two must keep the same value.
constexpr u32 kFishSwim = 2;

Ambient* self() { return g_curr_thread ? ambient_of(g_curr_thread->owner) : nullptr; }

bool play(Ambient* a, u32 anim, u32 flags) { return a->setAnimation(anim, flags, 0, 0, 0, 1.0f); }

}  // namespace

// Until two croaks are counted the chance is 2 %. After that a 20 % roll comes first and the 2 %
// roll still follows, about 21.6 % together.
bool frog_rollMoveOn(const Ambient* a) {
    if (a->data[0] >= 2.0f && mscai_isDiceRollLessThan(20, 100)) return true;
    return mscai_isDiceRollLessThan(2, 100);
}

void frog_update(Ambient* a) {
    // Tested only while the frog croaks or sits, so a frog already jumping, hopping or climbing is
    // not scared afresh.
    if ((a->anim == kFrogCroak || a->anim == kFrogIdle) && ambient_checkThreatDistance(a, game_tune.getData(395)))
        a->path.setSignal(kSignalActivate, a->threat);
}

void frogThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        play(a, kFrogIdle, kLoop);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != kFrogIdle) play(a, kFrogIdle, kLoop);
        return;
    }
    u32 anim = kFrogIdle;
    // data[0] counts the croaks since the last climb onto a pad. At two the frog just sits until
    // it moves on.
    if (mscai_isDiceRollLessThan(15, 100) && a->data[0] < 2.0f) {
        anim = kFrogCroak;
        a->data[0] += 1.0f;
    }
    a->path.spawnThread(frogThread_ActionAndMove, anim);
}

void frogThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        a->path.addTrigger(kSignalActivate, frogTrigger_RunAway, 0);
        // An animation that cannot start ends the thread at once, so it does not wait for a finish
        // that belongs to another animation.
        if (!play(a, t->params[0], 0)) {
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // The frog leaves only if the roll succeeds and a next waypoint exists. Otherwise the thread
    // ends, and frogThread_Main can choose a new action.
    if (frog_rollMoveOn(a) && ambient_gotoNextWaypos(a->handle)) t->reset(frogThread_MoveToWaypos, kFrogHop);
    else t->terminate();
}

void frogThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        play(a, t->params[0], kLoop);
        ambient_beginLeg(a);
        a->lookAtTgtPos(99999.0f);
        t->step = 1;
        return;
    }
    ambient_computeWalkY(a);
    // Compared as squares to avoid a root: an arriveDist of 1 gives r = 1.5, so the hop ends at a
    // squared distance of 2.25 or less.
    const float r = a->arriveDist + 0.5f;
    if (a->targetDistSqr <= r * r) {
        a->velocity.y = 0.0f;
        a->stopLookAt();
        t->reset(frogThread_ClimbLilyPad);
    }
}

void frogThread_ClimbLilyPad() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        play(a, kFrogClimb, 0);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // Reaching a pad starts the croak count again, which brings back the low chance of moving on.
    a->data[0] = 0.0f;
    t->terminate();
}

void frogTrigger_RunAway() {
    Ambient* a = g_curr_path ? ambient_of(g_curr_path->owner) : nullptr;
    if (!a) return;
    // The other subset is tried first and the plain next waypoint second. With neither, the animal
    // stays where it is.
    if (!ambient_gotoWayposSubset(a->handle, ambient_otherSubset(a)) && !ambient_gotoNextWaypos(a->handle)) return;
    a->path.spawnThread(a->objId == kAmbientFish ? fishThread_MoveToSubset : frogThread_MoveToSubset, 0);
}

// A jump off the pad (the fish: a dart), then the hops toward the
// destination are taken at once and the frog hops (the fish swims) to where
// the path ends.
void frogThread_MoveToSubset() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        // Animation 0 is the frog's jump and also the fish's dart, so both animals can share this
        // thread.
        play(a, kFrogJump, 0);
        t->step = 1;
        return;
    }
    if (t->step == 1) {
        if (!a->isAnimDone()) return;
        t->step = 2;
    }
    // Each run advances currWaypos by one hop while the body gets no new target. On a path 3, 5, 7
    // the runs set 5, then 7, and the next sends the animal straight to 7. If the path breaks off
    // earlier, the last waypoint reached becomes the target.
    const u16 next = a->currWaypos == a->destWaypos ? static_cast<u16>(kAmbientNoPos) : a->getPathNextWaypos(a->destWaypos);
    if (next == kAmbientNoPos) {
        a->setTargetPosToWaypos(a->currWaypos);
        if (a->objId == kAmbientFish) t->reset(fishThread_MoveToWaypos, kFishSwim);
        else t->reset(frogThread_MoveToWaypos, kFrogHop);
        return;
    }
    a->setCurrWaypos(next);
}
