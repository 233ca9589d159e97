// The enemy's behaviour threads: life before and at the start of a fight
// (npc_alert) and the combat actions the AI starts (npc_combat). Each is a
// state function run on the enemy's Path as the child of the thread that
// started it.
#pragma once
#include "collis/msc.h"
#include "plt/types.h"

class Npc;
class _Thread;
struct ObjHandle;
struct Expert;

// ---- patrol, alerts, gong, sounds, combat entry (npc_alert) ----
void npcThread_Idle();
void npcThread_Patrol();
void npcThread_ContinuePatrol();
void npcThread_MoveToWaypos();
void npcThread_PlayWayposAnims();
void npcThread_WaitForGroupToContinue();
void npcThread_AlertPatrol();
void npcThread_ShortIdle();
void npcThread_TrackAmbient();
void npcThread_CautiousAlert();
void npcThread_AgitatedAlert();
void npcThread_TurnToTarget();
void npcThread_TurnToCreationFacing();
void npcThread_TurnAround();
void npcThread_WalkToCreationPoint();
void npcThread_RespondToGong();
void npcThread_GongReact();
void npcThread_GongPatrol();
void npcThread_GongLookAround();
void npcThread_ExploreSound();
void npcThread_MoveToHearingWaypos();
void npcThread_YellGetHim();
void npcThread_BlowHorn();
void npcThread_BlowBigHorn();
void npcThread_BeginAttack();
void npcThread_FaceTargetUntil();
void npcThread_RunAttackPoints();
void npcThread_RunArcherAttackPoints();
void npcThread_RunArcherAttackPath();
void npcThread_MoveToAttackWaypos();
void npcThread_ComeOutOfDoor();
void npcThread_ComeOutOfGround();
void npcThread_Transform();
void npcThread_RespawnKill();
void npcThread_Resurrect();
void npcThread_Taunt();
void npcThread_ShowoffReact();
void npcThread_FinishShowoffReact();
void npcThread_AltShowoffReact();
void npcThread_ReactToStealthComboFailure();
void npcThread_HornBlowerReactToStealthComboFailure();
void npcThread_GetInRange();
void npcThread_ReactToDeadVuduve();
// Starts a step towards the enemy's original position; false when no
// direction is free.
bool npcSetGetInRangeAnim(Npc* n);
// The animations a waypoint's count word lets its patrol play (at most 3).
u32 npc_wayposAnimCount(s32 count);
// Whether a patrol walks its loop backwards after arriving: with the wrap flag
// it runs on round the loop; without it turns back at the last waypoint and
// forward again at the first.
bool npc_patrolBackwards(bool wrap, bool atFirst, bool atLast, bool backwards);
// The horn blower's event on a frame of its horn animation (12 the horn to the
// hand, 38 the blast, 54 the alarm, 131 the silence, 155 the horn back), once
// each though the frame stays: 0 when none is due. *lastSeen is the last frame
// that raised one.
u32 npc_hornEvent(u32 frame, float* lastSeen);

// ---- combat movement and attacks (npc_combat) ----
void npcThread_MoveWalk();
void npcThread_MoveCombatRun();
void npcThread_MoveCombatRunAround();
void npcThread_MoveCombatStep();
void npcThread_MoveCombatStepAround();
void npcThread_MoveCombatStepAroundForward();
void npcThread_MoveCombatStepAroundBack();
void npcThread_MoveCombatTurn();
void npcThread_MoveCombatJump();
void npcThread_MoveTurn();
void npcThread_UncornerNonAttacker();
void npcThread_UncornerCloseAttacker();
void npcThread_UncornerFarAttacker();
// The side an enemy (or the creature) steps to out of a corner: its eDir and step animation; false when none is free.
bool npc_uncornerSide(Npc* n, eDir* dir, u32* anim);
void npcThread_RunInAttack();
void npcThread_AttackPrepareArrow();
void npcThread_AttackShootArrow();
void npcThread_DefendBlock();
void npcThread_DefendBlockHit();
void npcThread_CounterThrowDefend();
void npcThread_KillComboReaction();
void npcThread_GrabJumpDownReaction();
void npcThread_MoveJumpDown();
void npcUndeadThread_EnterGround();
void npcUndeadThread_Die();
void npcThread_PickupWeapon();
bool npc_checkStopCombatTurn();

// The archer's draw on an even frame seen for the first time: 8 the string
// drawn, 48 the arrow leaving, else 0. *lastSeen is the last even frame seen.
u32 npc_bowEvent(u32 frame, float* lastSeen);
// The arrow leaves the bow at tuning slot 244 x 0.02.
float npc_arrowSpeed();
// A movement the AI answers with a block (or a blow-hit) while it runs gives
// way to it: the thread becomes the block in place. True when it did.
bool npc_moveGivesWay(_Thread* t, const Expert* proposed);
// A block rises four frames before the frame his blow can first land (a first
// hit frame below 5 counts as 0).
bool npc_blockRises(u32 playerFrame, u32 firstHitFrame);

// ---- shared by the threads ----
Npc* npcthr_npc();  // the current thread's enemy
// The running thread and its enemy; the enemy is null when the thread runs on none.
struct NpcThreadAt {
    _Thread* t;
    Npc* n;
};
NpcThreadAt npcthr_current();
float npcthr_f(const _Thread* t, u32 i);
void npcthr_setF(_Thread* t, u32 i, float v);
// Plays an animation (looping with the 0x10000 flag); false when refused.
bool npcthr_play(Npc* n, u32 anim, bool loop, u32 blend = 4, float speed = 1.0f);
// Ends the thread when `end` holds; returns `end` (the caller then returns).
bool npcthr_endIf(_Thread* t, bool end);
// Ends the thread once the enemy's animation is done.
void npcthr_endWhenDone(Npc* n, _Thread* t);
// Starts a child of t on the enemy's path; t stays the current thread.
void npcthr_child(Npc* n, _Thread* t, void (*fn)(), u32 p1 = 999, u32 p2 = 999);
// Moves t on to step `next` and starts a child that t waits for.
void npcthr_childThen(Npc* n, _Thread* t, u8 next, void (*fn)(), u32 p1 = 999, u32 p2 = 999);
// Plays an animation (a refused one is not tested) and moves t on to step `next`.
void npcthr_playThen(Npc* n, _Thread* t, u8 next, u32 anim, bool loop);
// The player stands in the cylinder of the enemy's attack range (half-height 1.0).
bool npcthr_playerInReach(Npc* n);
// Idle physics applies (not undead, not a necro guard, no idle-gravity switch, no fixed height).
bool npcthr_idlePhysics(const Npc* n);
