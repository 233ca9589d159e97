// The player's contact with the level and his aiming: the trigger volumes he
// walks through, bushes and leaves, the bow's aim and snap, the free look,
// the wall and roof-edge tests, the raven view's permission and whether he
// runs away from an enemy.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Mscobj;
class Player;
struct ObjHandle;
struct envTriggerHitInfo;
struct envTrigger;
struct gameCollideResult;
enum eDir : int;

bool player_envTriggerCallback(envTriggerHitInfo* hit, unsigned int user);
bool player_envTriggerResetPositionCallback(envTriggerHitInfo* hit, unsigned int user);
bool player_envTriggerGenericCallback(envTriggerHitInfo* hit, unsigned int user, bool reset);

// The completion bit of `Game::sFlags` an end-of-level trigger sets on a level (0: none).
u64 vuduve_endTriggerLevelFlag(int level);
// The doors of a door trigger matched and acted on; 0 prints the warning.
u32 vuduve_doorTrigger(const envTrigger* record, bool reset);
// One door against a door trigger's id and mode (1 open, else close); true when it matched.
bool vuduve_applyDoorTrigger(Mscobj* door, u32 id, u32 mode, int level);

// A pitch pushed outside the allowed window [0, upper] and [lower, 2 pi)
// (both in degrees) is set to the nearer limit: the upper one below pi, else
// the lower one.
float vuduve_clampPitchWindow(float pitch, float lowerDegrees, float upperDegrees);

bool vuduve_getAimTargetTrackPos(ObjHandle* target, Point4d* out);
bool vuduve_updateBowLookDir(ObjHandle* h);
// Bow snapping: whether an object may be a snap target, the target ahead on the stick's side, the
// first pitch onto it, the pitch steered while snapped, and the snap itself (true while it holds).
bool vuduve_checkAimTargettable(ObjHandle* player, ObjHandle* obj);
ObjHandle* vuduve_checkAimTarget(ObjHandle* player, float stickX);
bool vuduve_setBowInitialSnapPitch(ObjHandle* h);
bool vuduve_updateBowSnapPitch(ObjHandle* h, float dy, bool fromDpad);
bool vuduve_checkBowSnapLookDir(ObjHandle* h, float dx, float dy, bool fromDpad);
bool vuduve_updateLookDir(ObjHandle* h);
bool vuduve_braceWallToDir(Player* p, float heading, float distance);
// Keeps the player 0.55 off the wall behind him while he moves sideways (side 2 or 6).
bool vuduve_braceWall(Player* p, eDir side, bool* turned);
bool vuduve_braceWallTest1(Player* p, eDir side, gameCollideResult& hit, float& distance);
bool vuduve_braceWallTest2(Player* p, eDir side, gameCollideResult& hit, float& distance);
bool vuduve_braceWallTest3(Player* p, eDir side, gameCollideResult& hit, float& distance);
bool vuduveCheckBackAgainstWall(ObjHandle* h, bool* outsideCorner);
// The side to start roof stealth on (2 or 6), or 10 for none.
u32 vuduveCheckStartRoofStealth(ObjHandle* h);
bool vuduve_canChangeToBirdCamera(Player* p);
// The bow's d-pad aim speeds, cleared by a player reset.
void vuduve_resetBowDpadSpeeds();
