// The baboon: plays the action its waypoint names, wanders now and then,
// and runs off angrily along its other subset when the player comes near
// or anything hits it; stuck on its way it runs back and forth.
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/ambient_family.h"
#include "npc/waypos.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr int SND_BABOON_NORMAL = 318;
constexpr int SND_BABOON_ANGRY = 319;
constexpr u32 kLoop = 0x10000;
constexpr s32 kNoAction = 99999;
enum : u32 { kBaboonIdle = 0, kBaboonRun = 1, kBaboonWalk = 2 };

void flee(Ambient* a) {
    if (!ambient_startFootFlight(a)) {
        sysStatus::Warning("Baboon missing secondary waypoints!");
        return;
    }
    ambient_sound(a, SND_BABOON_ANGRY);
    a->path.spawnThread(baboonThread_MoveToSubset, kBaboonRun);
}

}  // namespace

void baboon_update(Ambient* a) {
    const f32 scare = game_tune.getData(370);
    if (a->anim == kBaboonRun) {
        ambient_footUpdate(a, scare, true);
        return;
    }
    if (!(a->ambientFlags & kAmbientFleeing) && ambient_checkThreatDistance(a, scare))
        a->path.setSignal(kSignalActivate, a->threat);
}

void baboonThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->path.addTrigger(kSignalActivate, baboonTrigger_RunAway, kTriggerStayArmed);
        a->path.addTrigger(kSignalHit, baboonKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        ambient_play(a, kBaboonIdle, kLoop);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != kBaboonIdle) ambient_play(a, kBaboonIdle, kLoop);
        return;
    }
    // The waypoint names the action; without one the baboon only wanders.
    const Waypos* w = game.wayposManager.getWaypos(a->currWaypos);
    const s32 action = w ? w->getParam(1) : kNoAction;
    if (action != kNoAction) {
        a->path.spawnThread(baboonThread_ActionAndMove, static_cast<u32>(action));
        return;
    }
    if (mscai_isDiceRollLessThan(5, 100) && ambient_gotoNextWaypos(a->handle))
        a->path.spawnThread(baboonThread_MoveToWaypos, kBaboonWalk);
}

void baboonThread_ActionAndMove() { ambient_walkingAction(SND_BABOON_NORMAL, baboonThread_MoveToWaypos); }

void baboonThread_MoveToWaypos() { ambientThread_MoveToWaypos(); }
void baboonThread_MoveToSubset() { ambientThread_MoveToSubset(); }
void baboonThread_RunAround() { ambientThread_RunAround(); }

void baboonTrigger_RunAway() {
    if (Ambient* a = ambient_triggerSelf()) flee(a);
}

// Any hit: while fleeing it only cries out.
void baboonKnockb_trigger() {
    Ambient* a = ambient_triggerSelf();
    if (!a) return;
    if (a->ambientFlags & kAmbientFleeing) {
        ambient_sound(a, SND_BABOON_ANGRY);
        return;
    }
    a->path.killAllThreads();  // as the run-away trigger would
    flee(a);
}
