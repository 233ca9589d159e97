// The weapon-stealing creature (kind 71): it waits unseen, circles the player
// at the place the director gives it, rushes him one creature at a time, takes
// a weapon of the steal list, and teleports away or dies dropping it.
#pragma once
#include "collis/collision.h"
#include "plt/types.h"

class Boss;
struct Point4d;

// Its action types (its own numbering).
enum : s32 {
    kDorizezaAttack = 5,
    kDorizezaRun = 11,
    kDorizezaUncorner = 12,
    kDorizezaGetWeapon = 13,
    kDorizezaStepLeft = 14,
    kDorizezaStepRight = 15,
    kDorizezaStepForward = 16,
    kDorizezaStepBack = 17,
    kDorizezaAroundForwardLeft = 18,
    kDorizezaAroundForwardRight = 19,
    kDorizezaAroundBackLeft = 20,
    kDorizezaAroundBackRight = 21,
    kDorizezaTurnLeft = 22,
    kDorizezaTurnRight = 23,
    kDorizezaTeleport = 26,
};
// Its flag word bits.
enum : u32 {
    kDorizezaRushing = 0x40,
    kDorizezaStepBackAround = 0x1000,
    kDorizezaNearPlace = 0x2000,
    kDorizezaGoingForWeapon = 0x100000,
    kDorizezaUndeadCue = 0x400000,
};

bool dorizezaInit(Boss* b);
bool dorizezaReset(Boss* b);
bool dorizezaUpdate(Boss* b);
bool dorizezaDraw(Boss* b);
// Placement data: the delays (entries 0 to 2 are 4, 6, 8 without a record or
// when byte 220 is 0), the count of attacks and the first attack's clock.
bool dorizezaClearData(Boss* b);
bool dorizezaGetData(Boss* b);
bool dorizezaProcessData(Boss* b);
int dorizezaSetWeaponList(Boss* b);
int dorizezaCheckLoadWithStealWeapon(Boss* b);

void dorizezaThread_Main();
void dorizezaThread_Idle();
void dorizezaThread_Attack();
void dorizezaThread_MoveCombatRun();
void dorizezaThread_MoveCombatStep();
void dorizezaThread_MoveCombatStepAroundForward();
void dorizezaThread_MoveCombatStepAroundBack();
void dorizezaThread_MoveCombatTurn();
void dorizezaThread_Uncorner();
void dorizezaThread_Teleport();
void dorizezaThread_DorizezaGetWeapon();
void dorizezaThread_MoveToWaypos();
void dorizezaKnockb_trigger();
void dorizezaKnockb_Die();

bool dorizezaPickUpWeapon(Boss* b);
bool dorizezaAttackSFX(Boss* b);
bool dorizezaExplodeSFX(Boss* b);
bool dorizezaTeleportSFX(Boss* b);
// A rush connected: one attack more, and the clock of the next.
bool dorizezaUpdateAttackCounter(Boss* b);
bool dorizezaIsIdle(Boss* b);
bool dorizezaSpawnUndead(Boss* b);
bool dorizezaDropWeapon(Boss* b);
bool dorizezaAtTgtPos(Boss* b, float r);
// The world place of the weapon it goes for; null for none.
Point4d* dorizezaGetStealWeaponPosition(Boss* b);

int dorizezaai_executeExpert(Expert* e);
Expert* dorizezaai_chooseExpert(Boss* b);
bool dorizezaai_evalExperts(Boss* b);
bool dorizezaai_miscExperts(Boss* b);
bool dorizezaai_moveExperts(Boss* b);
bool dorizezaai_attackExperts(Boss* b);
bool dorizezaai_evalGoHome(Boss* b);
bool dorizezaai_evalAttack(Boss* b);
bool dorizezaai_evalTurn(Boss* b);
bool dorizezaai_evalCorneredMove(Boss* b);
bool dorizezaai_evalCombatRun(Boss* b);
bool dorizezaai_evalCombatStep(Boss* b);
