// The creature families still waiting for their own files: they idle on
// their record's place.
#include "levelobj/ambient_family.h"

// [not built yet: the boar's behaviour: its main thread's body, update, hits and dead set-up]
void boar_update(Ambient*) {}
void boar_setupDead(Ambient*) {}
void boarThread_Main() {}
// [not built yet: the fish's behaviour: its main thread's body and update]
void fish_update(Ambient*) {}
void fishThread_Main() {}
// [not built yet: the baboon's behaviour: its main thread's body and update]
void baboon_update(Ambient*) {}
void baboonThread_Main() {}
// [not built yet: the weasel's, humming bird's and sage dogs' behaviour: their main threads' bodies]
void weaselThread_Main() {}
void hummingBirdThread_Main() {}
void sageDogThread_Main() {}

namespace {
int gSageDogAnim[2], gSageDogRequest[2];
}
// The sage's dogs keep their requests; nothing of theirs reads them.
void dog0SetAnimation_SAGE(int anim) { gSageDogAnim[0] = anim, gSageDogRequest[0] = 1; }
void dog1SetAnimation_SAGE(int anim) { gSageDogAnim[1] = anim, gSageDogRequest[1] = 1; }
