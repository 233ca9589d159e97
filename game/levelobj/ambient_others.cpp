// The weasel, which wanders and squeaks but never flees, and the sage's two
// dogs, which only loop their idle.
#include "flow/game.h"
#include "levelobj/ambient_family.h"

namespace {

constexpr int SND_FERRET_SQUEAK = 287;
constexpr u32 kLoop = 0x10000;
enum : u32 { kWeaselIdle = 0, kWeaselLook = 6 };

int gSageDogAnim[2], gSageDogRequest[2];

}  // namespace

// No run-away trigger: nothing scares a weasel.
void weaselThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        ambient_play(a, kWeaselIdle, kLoop);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != kWeaselIdle) ambient_play(a, kWeaselIdle, kLoop);
        return;
    }
    a->path.spawnThread(weaselThread_ActionAndMove, mscai_isDiceRollLessThan(50, 100) ? kWeaselLook : kWeaselIdle);
}

void weaselThread_ActionAndMove() { ambient_walkingAction(SND_FERRET_SQUEAK, weaselThread_MoveToWaypos); }
void weaselThread_MoveToWaypos() { ambientThread_MoveToWaypos(); }

void sageDogThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a || t->step) return;
    ambient_play(a, 0, kLoop);
    t->step = 1;
}

// The sage's dogs keep their requests; nothing of theirs reads them.
void dog0SetAnimation_SAGE(int anim) { gSageDogAnim[0] = anim, gSageDogRequest[0] = 1; }
void dog1SetAnimation_SAGE(int anim) { gSageDogAnim[1] = anim, gSageDogRequest[1] = 1; }

int sageDog_requestedAnim(int dog, int* isNew) {
    const int i = dog ? 1 : 0;
    if (isNew) *isNew = gSageDogRequest[i];
    return gSageDogAnim[i];
}
