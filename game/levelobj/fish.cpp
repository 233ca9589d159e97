// The fish: idles in its pond, swims on to the next waypoint now and then,
// and darts off along its other subset when scared (its flight is the
// frog's, ending in a swim).
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/ambient_family.h"

namespace {

constexpr u32 kLoop = 0x10000;
constexpr f32 kAnyTurn = 99999.0f;
enum : u32 { kFishDart = 0, kFishIdle = 1, kFishSwim = 2 };

}  // namespace

void fish_update(Ambient* a) {
    if (a->anim != kFishDart && ambient_checkThreatDistance(a, game_tune.getData(390)))
        a->path.setSignal(kSignalActivate, a->threat);
}

void fishThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        ambient_play(a, kFishIdle, kLoop);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != kFishIdle) ambient_play(a, kFishIdle, kLoop);
        return;
    }
    a->path.spawnThread(fishThread_ActionAndMove, kFishIdle);
}

// The action once; afterwards each frame the fish swims on with 15 % chance.
void fishThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) a->path.addTrigger(kSignalActivate, fishTrigger_SwimAway, 0);
    if (!ambient_playedOnce(a, t)) return;
    if (mscai_isDiceRollLessThan(15, 100) && ambient_gotoNextWaypos(a->handle))
        t->reset(fishThread_MoveToWaypos, kFishSwim);
}

void fishThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->path.addTrigger(kSignalActivate, fishTrigger_SwimAway, 0);
        ambient_play(a, t->params[0], kLoop);
        ambient_beginLeg(a);
        a->lookAtTgtPos(kAnyTurn);
        t->step = 1;
        return;
    }
    ambient_computeWalkY(a);
    const f32 r = a->arriveDist + 0.5f;
    if (a->targetDistSqr > r * r) return;
    a->velocity.y = 0.0f;
    a->stopLookAt();
    t->terminate();
}

void fishThread_MoveToSubset() { frogThread_MoveToSubset(); }
void fishTrigger_SwimAway() { frogTrigger_RunAway(); }
