// The creature families' updates and threads, one file each.
#pragma once
#include "levelobj/ambient.h"

extern const Rgba sbird_rgb_table[4];

// Per-frame kind updates.
void bird_update(Ambient* a);
void boar_update(Ambient* a);
void frog_update(Ambient* a);
void fish_update(Ambient* a);
void baboon_update(Ambient* a);
void pelican_update(Ambient* a);
// A boar whose record carries the dead mark is set up lying dead.
void boar_setupDead(Ambient* a);

// The main thread the object manager starts for an animal kind (null: none).
void (*ambientMainThread(u32 kind))();

// Main threads (started by the object manager).
void birdThread_Main();
void weaselThread_Main();
void boarThread_Main();
void hummingBirdThread_Main();
void frogThread_Main();
void fishThread_Main();
void baboonThread_Main();
void pelicanThread_Main();
void sageDogThread_Main();

// The threads of the shared pattern, by family.
void birdThread_ActionAndMove();
void birdThread_MoveToWaypos();
void birdThread_FlyToSubset();
void birdThread_TakeOff();
void birdThread_FlyToNextWaypos();  // (p0, p1, p2, p3)
void birdThread_Land();  // (landAnim, endAnim)
void birdTrigger_RunAway();
void pelicanThread_ActionAndMove();  // (anim)
void pelicanThread_FlyToSubset();
void pelicanThread_TakeOff();
void pelicanTrigger_RunAway();
void pelicanKnockb_trigger();

void frogThread_ActionAndMove();  // (anim)
void frogThread_MoveToWaypos();   // (anim)
void frogThread_ClimbLilyPad();
void frogThread_MoveToSubset();
void frogTrigger_RunAway();
// Whether a frog moves on after its action: 2 %, or 20 % and then 2 % once it
// has croaked twice.
bool frog_rollMoveOn(const Ambient* a);

void dog0SetAnimation_SAGE(int anim);
void dog1SetAnimation_SAGE(int anim);
