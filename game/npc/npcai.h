// The enemies' action choice: each frame an engaged enemy either defends
// against the player's blow or, standing idle, proposes its next action; the
// candidates go into the director's expert table and one is drawn.
#pragma once
#include "collis/collision.h"
#include "plt/types.h"

struct ObjHandle;

// The expert types (the numbers the behaviour threads also write as their
// action numbers).
enum eExpertType : s32 {
    kExpertRunInAttack = 6,
    kExpertRunInAttackThread = 7,
    kExpertCounterAttack = 8,
    kExpertPrepareArrow = 9,
    kExpertShootArrow = 10,
    kExpertBlock = 13,
    kExpertBlockHit = 14,
    kExpertWalk = 17,
    kExpertRun = 18,
    kExpertRunAroundLeft = 19,
    kExpertRunAroundRight = 20,
    kExpertStepForward = 21,
    kExpertStepBack = 22,
    kExpertStepLeft = 23,
    kExpertStepRight = 24,
    kExpertTurnLeft = 25,
    kExpertTurnRight = 26,
    kExpertJumpLeft = 27,
    kExpertJumpRight = 28,
    kExpertStepAroundLeft = 29,
    kExpertStepAroundRight = 30,
    kExpertStepAroundForwardLeft = 31,
    kExpertStepAroundForwardRight = 32,
    kExpertStepAroundBackLeft = 33,
    kExpertStepAroundBackRight = 34,
    kExpertUncornerNonAttacker = 35,
    kExpertUncornerCloseAttacker = 36,
    kExpertUncornerFarAttacker = 37,
    kExpertTaunt = 40,
    kExpertShowoffReact = 41,
    kExpertGetInRange = 49,
    kExpertReactToDeadPlayer = 50,
    kExpertFinishShowoffReact = 53,
};

// One expert type: its action, the behaviour thread npc_executeExpert starts
// for it with its parameter (an eDir; none for the counter attack, which chains
// its case at once), the number that thread writes as its action number
// (kThreadArgNone: none), and, for a reader of the rules, who adds it and at
// what weight.
struct ExpertTypeInfo {
    eExpertType type;
    const char* action;
    void (*thread)();
    u32 param;
    u32 threadNumber;
    const char* addedBy;
    const char* weight;
};
// Every type the evaluators can add, in number order: the table the enemies' experts are started from.
extern const ExpertTypeInfo kExpertTypes[32];
// The row of a type, or null.
const ExpertTypeInfo* npcai_findExpertType(s32 type);

void npc_runAi(ObjHandle* h);
bool npcai_canChooseAction(ObjHandle* h);
Expert* npcai_checkDefendExpert(ObjHandle* h, bool ready);
bool npcai_canDefend(ObjHandle* h, bool ready);
bool npcai_defendExperts(ObjHandle* h, bool ready);
Expert* npcai_chooseExpert(ObjHandle* h);
bool npcai_evalExperts(ObjHandle* h);
bool npcai_specialExperts(ObjHandle* h);
bool npcai_moveExperts(ObjHandle* h);
bool npcai_evalAttack(ObjHandle* h);
bool npcai_evalCounterAttack(ObjHandle* h, bool ready);
bool npcai_evalCounterSidestep(ObjHandle* h);
bool npcai_evalCounterBackup(ObjHandle* h);
bool npcai_evalCorneredMove(ObjHandle* h);
bool npcai_evalWalk(ObjHandle* h);
bool npcai_evalCombatRun(ObjHandle* h, bool add);
bool npcai_evalCombatStep(ObjHandle* h);
bool npcai_evalCombatTurn(ObjHandle* h);
bool npcai_evalSideStep(ObjHandle* h);
bool npcai_evalBackup(ObjHandle* h);
bool npcai_evalTaunt(ObjHandle* h);
bool npcai_evalOutOfRange(ObjHandle* h);
// 0 to 100 by level: the counter (true) or throw increase.
u32 npcai_getCounterThrowDefendFreqIncrease(bool counter);
int npcai_increaseCounterDefendFreq();
int npcai_increaseThrowDefendFreq();
void npcai_setRespawnKillCnt(unsigned char n);
unsigned char npcai_getRespawnKillCnt();
