// The creature families' updates and threads, one file each.
#pragma once
#include "levelobj/ambient.h"
#include "obj/path.h"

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

// The ground kinds' flight on foot and run-around (baboon and boar), and the
// stuck and calm-down bookkeeping of their updates while they run.
void ambientThread_MoveToWaypos();  // (anim)
void ambientThread_MoveToSubset();  // (anim)
void ambientThread_RunAround();
// The weasel's and the baboon's action thread (anim): the action once, then
// 15 %: the next waypoint, 40 % of those with the kind's call, and the walk
// (animation 2) by `move`.
// An action thread's animation (its first parameter) played once: true in the
// step it has finished; a thread whose animation cannot start ends.
bool ambient_playedOnce(Ambient* a, _Thread* t);
void ambient_walkingAction(int sound, void (*move)());
void ambient_footUpdate(Ambient* a, f32 scare, bool mayRaise);
// The ground kinds' start of a flight: the other subset, the waypoint left
// behind as prevWaypos, the fleeing bit; false when there is no other subset.
bool ambient_startFootFlight(Ambient* a);
// The subset to flee to: 1 from subset 0, otherwise 0.
u16 ambient_otherSubset(Ambient* a);
// The thread to spawn under while triggers with kept threads fire: the
// deepest running thread waits for the new one.
void ambient_spawnOnLeaf(Ambient* a, void (*fn)(), u32 p1 = kThreadArgNone);

void weaselThread_ActionAndMove();  // (anim)
void weaselThread_MoveToWaypos();   // (anim)
void baboonThread_ActionAndMove();  // (anim)
void baboonThread_MoveToWaypos();   // (anim)
void baboonThread_MoveToSubset();   // (anim)
void baboonThread_RunAround();
void baboonTrigger_RunAway();
void baboonKnockb_trigger();
void boarThread_ActionAndMove();  // (anim)
void boarThread_MoveToWaypos();   // (anim)
void boarThread_MoveToSubset();   // (anim)
void boarThread_RunAround();
void boarThread_HitByVuduve();  // (startedFlight)
void boarThread_HitByArrow();   // (startedFlight)
void boarTrigger_RunAway();
void boarKnockb_trigger();
void hummingBirdThread_ActionAndMove();  // (anim)
void hummingBirdThread_MoveToWaypos();
void hummingBirdThread_FlyToSubset();
void hummingBirdTrigger_FlyAway();
void fishThread_ActionAndMove();  // (anim)
void fishThread_MoveToWaypos();   // (anim)
void fishThread_MoveToSubset();
void fishTrigger_SwimAway();

// The sage's dogs' last requested animations and their new-request flags
// (stored only: nothing of theirs plays them).
int sageDog_requestedAnim(int dog, int* isNew);
void dog0SetAnimation_SAGE(int anim);
void dog1SetAnimation_SAGE(int anim);

// Shared helpers of the family files.
inline Ambient* ambient_threadSelf() { return g_curr_thread ? ambient_of(g_curr_thread->owner) : nullptr; }
inline Ambient* ambient_triggerSelf() { return g_curr_path ? ambient_of(g_curr_path->owner) : nullptr; }
inline bool ambient_play(Ambient* a, u32 anim, u32 flags) { return a->setAnimation(anim, flags, 0, 0, 0, 1.0f); }
void ambient_sound(Ambient* a, int id);
// The volume and pan of the creature's held sounds follow the camera.
void ambient_soundsFollowCamera(Ambient* a, float nearDist, float farDist);
