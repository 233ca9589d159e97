// The creature families still waiting for their own files: they idle on
// their record's place.
#include "levelobj/ambient_family.h"

// [not built yet: boarThread_Main, the boar's update, hits and dead setup]
void boar_update(Ambient*) {}
void boar_setupDead(Ambient*) {}
void boarThread_Main() {}
// [not built yet: fishThread_Main and the fish's update]
void fish_update(Ambient*) {}
void fishThread_Main() {}
// [not built yet: baboonThread_Main and the baboon's update]
void baboon_update(Ambient*) {}
void baboonThread_Main() {}
// [not built yet: weaselThread_Main, hummingBirdThread_Main, sageDogThread_Main]
void weaselThread_Main() {}
void hummingBirdThread_Main() {}
void sageDogThread_Main() {}

namespace {
int gSageDogAnim[2], gSageDogRequest[2];
}
// The sage's dogs keep their requests; nothing of theirs reads them.
void dog0SetAnimation_SAGE(int anim) { gSageDogAnim[0] = anim, gSageDogRequest[0] = 1; }
void dog1SetAnimation_SAGE(int anim) { gSageDogAnim[1] = anim, gSageDogRequest[1] = 1; }
