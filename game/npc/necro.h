// The undead-raising boss (kind 19): three stages of waves of undead raised
// round the player, sent at him by the director in directional attacks.
#pragma once
#include "collis/collision.h"
#include "plt/types.h"

// Declares the data layout of the waves and the free functions that run the fight. A stage holds
// its waves by value, and a wave names the undead it raises, their armour and the fight types it
// runs through. The functions are handed the boss or an object handle instead of being members, so
// the fight's state is reached through that argument, while the thread entry points take none. The
// forward declarations are enough because those types appear here only behind pointers.
class Boss;
struct ObjHandle;
struct Point4d;
struct xyzAngle;

// The arrays set the limits: numUndeads may not pass 16 and numFightTypes may not pass 12, or a
// loop over them would run into the next field.
struct UndeadWave {
    u32 numUndeads;
    u32 numFightTypes;
    u32 formationCase;
    // Not in the same unit as the limit below: 3.0 here is a pause of 1.5 seconds, while 3.0 there
    // is three full seconds.
    float pauseTime;           // half-seconds
    float dirAttackTimeLimit;  // seconds each fight type runs
    u32 undeadKinds[16];
    u32 armored[16];
    u32 fightTypes[12];
    u8 subsetNums[12];  // attackers per direction
};
// Has room for eight waves, so numWaves must stay at 8 or less. There are no pointers inside, so
// plain assignment copies a whole stage with its waves.
struct NecroStage {
    u32 numWaves;
    UndeadWave waves[8];
};
// What the boss reads: the three stage tables copied at start-up.
extern NecroStage fNecroAttackData[3];

bool necroInit(Boss* b);
bool necroReset(Boss* b);
bool necroUpdate(Boss* b);
bool necroDraw(Boss* b);
bool necroRemoveReference(Boss* b, ObjHandle* h);

void necroThread_Main();
void necroThread_RaiseUndeads();
void necroThread_Laugh();
void necroThread_Turn();

Expert* necroai_chooseExpert(ObjHandle* h);
int necro_checkActions(ObjHandle* h);
int necroai_executeExpert(ObjHandle* h, Expert* e);
int necroai_mscExperts(ObjHandle* h);
int necroai_evalLaugh(ObjHandle* h);
int necroai_moveExperts(ObjHandle* h);

int necro_startNewStage(Boss* b);
bool necro_checkNextStage(Boss* b);
int necro_setNewWave(Boss* b, u8 w);
int necro_raiseUndeads(Boss* b);
int necro_checkChangeWave(Boss* b);
int necro_checkChangeFightType(Boss* b);
int necro_setFightType(Boss* b, u8 i);
int necro_resetDirAttacks(Boss* b);
bool necro_allUndeadSpawned(Boss* b);
bool necro_checkFinalWave(Boss* b);
bool necro_checkFinalFightType(Boss* b);

u32 necro_checkCreateUndeads(Boss* b);
ObjHandle* necro_createUndead(Boss* b, u32 kind, Point4d* pos, xyzAngle* angles);
// The last three parameters default to zero, so a call may stop after the slot.
int necro_createCallBack(ObjHandle* boss, ObjHandle* undead, u32 slot, u32 = 0, u32 = 0, u32 = 0);
int necro_getUndeadCreationPosAndFacing(Boss* b, u32 slot, Point4d* pos, float* facing);
int necro_setUndeadCreationPosAndFacing(Boss* b, ObjHandle* h, u32 slot);
float necro_getUndeadCreationDir(Boss* b, u32 slot);
u32 necro_findLeastCrowdedDir(Boss* b);
float necro_getUndeadCreationDistance(Boss* b, u32 slot);
int necro_clipUndeadCreationPos(Boss* b, Point4d* pos);
int necro_updateZoneCnt(Boss* b);
int necro_updateAssignments(Boss* b);
int necro_reassignUndeads(Boss* b);
u32 necro_findSlotForUndead(Boss* b, ObjHandle* h);
int necro_assignUndead(Boss* b, u32 slot, ObjHandle* h, bool keep);
int necro_replaceUndead(Boss* b, u32 slot);
int necro_resetAssignments(Boss* b);
bool necro_isAllAssigned(Boss* b);
bool necro_isUndeadAssigned(Boss* b, ObjHandle* h);
int necro_setUndeadData(Boss* b);
int necro_destroyUndead(Boss* b, ObjHandle* h);
int necro_removeAllUndeads(Boss* b);
int necro_removeAllLeftOverUndeads(Boss* b);
int necro_freeUndeadGuards(Boss* b);
u32 necro_getUndeadGuardCnt(Boss* b);
u32 necro_getActiveUndeadCnt(Boss* b);

int necro_normalCamera(ObjHandle* h);
int necro_closeUpCamera(ObjHandle* h);
int necro_end(Boss* b);
bool necro_isVuduveOnPlateau(Boss* b);

UndeadWave* necro_getCurrWave(Boss* b);
u32 necro_getStageWaveCnt(Boss* b);
u32 necro_getWaveUndeadCnt(Boss* b);
u32 necro_getCurrFormationCase(Boss* b);
float necro_getCurrPauseTime(Boss* b);
u32 necro_getCurrFightType(Boss* b);
u32 necro_getCurrSubsetNum(Boss* b);
ObjHandle* necro_getAssignment(Boss* b, u32 i);
u32 necro_checkArmored(Boss* b, u32 i);
float necro_getFightTypeTime(Boss* b);
float necro_getDirAttackTimeLimit(Boss* b, UndeadWave* w);
// The angle of a creation direction round the player: 0 for 0, (8 - d) x 45 degrees otherwise.
float necro_dirAngle(u32 dir);
// Seconds before the next undead may be made.
extern float fNecroCreateTimer;
