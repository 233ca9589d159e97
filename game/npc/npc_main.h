// The enemy's main thread (creation, combat entry, combat idle, death), the
// start of the behaviour thread of a chosen action, and the alert triggers.
#pragma once
#include "collis/collision.h"
#include "plt/types.h"

struct ObjHandle;

void npcThread_Main();
// 1 when the action belongs to the table (it may still start nothing).
int npc_executeExpert(ObjHandle* h, Expert* e);
int npc_executeMoveExpert(ObjHandle* h, Expert* e);
int npc_executeMiscExpert(ObjHandle* h, Expert* e);
int npc_executeDefendExpert(ObjHandle* h, Expert* e);
int npc_executeAttackExpert(ObjHandle* h, Expert* e);
void npcTrigger_Attack();
void npcTrigger_HeardGong();
void npcTrigger_HeardGongAgain();
void npcThread_WaitForGroupToStart();
bool npcCheckSpawnTurn(ObjHandle* h);
bool npcIsCombatIdle(ObjHandle* h);
// The action number of the enemy's running behaviour thread (its main
// thread's when none runs); 999 without a path.
u32 npc_getActionNumber(ObjHandle* h);
