// The level-placed objects: the records of the level-object files become
// objects when they come into range ahead of the camera (and, for records of
// a visibility group, when the group is visible), and leave again out of
// range. Enemies are admitted under budgets.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

struct envLevelObjectBase;
struct ObjHandle;
class EnvParticleSystem;

// The three streaming sets: characters, models (with sounds and fog) and
// particle systems.
enum eStreamSet { kStreamCharacters, kStreamModels, kStreamParticles };

// The centres of the three sets ahead of the camera; a null pointer skips
// its set.
void obj_getCreateRemoveCenter(Point4d* characters, Point4d* models, Point4d* particles);
// The create radius and half-height of a set.
float obj_getCreateRadius(eStreamSet set);
float obj_getCreateHeight(eStreamSet set);

// The placement record of a flat environment id (world records first, then
// the sky's); its record kind through `kind`. Null without one.
envLevelObjectBase* obj_getLobRecord(u32 envId, int* kind);
// Writes the model file of a kind 0 or kind 1 record; false for a name that
// is empty or tries to leave the objects folder.
bool obj_getLobModelPath(int recordKind, const envLevelObjectBase* record, char* out, u32 size);

// Whether the kind table makes an object of the kind in this level now (the
// sage's household in the inn, the arrow pickup, the chapter's idol).
bool obj_kindAllowedHere(u32 kind);
bool obj_initLobBase(ObjHandle* h);
bool obj_checkAddNme(Point4d* position, envLevelObjectBase* record);
bool obj_checkRespawnWaiting(envLevelObjectBase* record);
bool obj_checkEnemyDoorNpcWaiting(envLevelObjectBase* record, bool* openNow);
float mscai_getNmeRemoveScore(Point4d* from, float heading, Point4d* position, bool lying);
ObjHandle* mscai_findNmeWithHighestRemoveScore(Point4d* from, float heading, float* score);
bool checkParticleSystemExtents(EnvParticleSystem* system, Point4d* centre, float halfXZ, float halfY);
unsigned obj_getLevelMaxMediumBuffer(int level);
ObjHandle* obj_findNearestPlacedObjToVuduve();

// The environment id of the enemy waiting for room (99999: none).
u32 obj_getWaitingNmeEnvId();
// Forgets the streaming's waiting enemy and current record.
void obj_resetStreaming();
