// What the rest of the game asks of the player and tells him: the trainers'
// switches, the front end's weapon questions, the enemies' senses, the saved
// game's restores, the defend and pickup checks of his own update; and his
// dealings with the world: doors, levers, the level's exit, getting up, the
// free look, whether the game may be saved, and the training checks.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Actor;
class Mscobj;
class Npc;
class Player;
struct ObjHandle;
enum eWeapon : u32;
enum eWeaponStatus : u32;

// ---- trainers ----
bool vuduveMotionFreeze(bool on);
bool vuduveMaxLock(int n);
bool vuduveOnlyCombo(int n);
bool vuduveLockBreak(bool allowed);
bool vuduveStealthBreak(bool allowed);
bool vuduveEnableFarAttacks(bool allowed);
bool vuduveStealthLockBreak(bool allowed);
bool vuduveWeaponSelect(bool on);
bool vuduve_moveToTargetPos(bool on, float x, float y, float z, bool marker);
Point4d vuduve_getMoveToTargetPosPos();
bool vuduve_moveToTargetMarker();
bool vuduve_training4EnableSwordPractice(bool on);
bool vuduve_training4EnableDirToFCombo(bool on);
bool vuduve_training2EnableSingleStealthPractice(bool on);
bool vuduve_training4DirToFComboEnabled();
bool vuduve_training2SingleStealthPractice();
bool vuduve_training4SwordPractice();
bool vuduveNearLockedDummy(unsigned int g);
u32 vuduveLockedDummyHit(unsigned int g);
u32 vuduveHighestDummyBodyHitCnt();
bool vuduveDummyHeadHit();
bool vuduveResetDummyHit();
bool vuduveResetDummies();
bool vuduveIsIdle();
bool vuduveAddRaven();
// The file-scope switches a player reset clears.
void vuduve_resetTrainingSwitches();

// ---- front end ----
bool vuduveCanSelectWeapon(eWeapon w);
bool vuduveCanChangeWeapon();

// ---- enemies ----
bool vuduve_npcCanSee(Npc* n);
bool vuduve_npcCanSense(Npc* n);
bool vuduve_npcCanHear(Npc* n);
bool vuduve_checkNpcKilledLevelChallenge(Npc* n);

// ---- saved games ----
bool vuduve_loadWeaponStatus(Player* p, eWeapon w, eWeaponStatus s, Point4d position, float facing);
bool vuduve_restoreLadderMode(Player* p);
bool vuduve_setLadderDetectPos(float x, float y, float z, float w);
Point4d vuduve_getLadderDetectPos();

// ---- the player's own update ----
u32 vuduveDefend_SelectThread();
bool vuduveCheckSpawnPickupWeapon(Actor* a);
bool vuduve_checkPickupWeapon(Player* p, eWeapon w);
bool vuduve_exitHeader(Player* p);

// ---- doors, levers, the exit ----
bool vuduve_openDoor(Player* p, ObjHandle* door);
// The other double door a door's opening also opens: closed and within the square root of 300.
bool vuduve_isDoubleDoorPartner(const Mscobj* door, const Mscobj* other);
bool vuduve_turnSwitchOn(Player* p, ObjHandle* lever);
void vuduveThread_OpenDoor();
void vuduveThread_PullLever();
void vuduveThread_EndOfLevel();
void vuduveThread_Resurrect();
void vuduveThread_Look();
bool vuduveCheckSpawnEndOfLevel(Actor* a);
// The end-of-level check's rule: every end enemy dead, and on the levels that
// need one, at least one.
bool vuduve_endEnemiesAllow(int level, u32 endEnemies, u32 endEnemiesDead);
bool vuduve_canSave(Player* p);
bool vuduve_setupAutoSave();
bool vuduve_training4CanHitSquare();
bool vuduveSpecialCaseTraining1();
// The first trainer's saved training position.
void vuduve_setTraining1SavedPos(const Point4d& at);
// The progress bit a level's exit sets (0: none).
u64 vuduve_levelExitFlag(int level);
// The progress flags once the player reaches the level's exit.
u64 vuduve_levelExitFlags(u64 flags, int level);
