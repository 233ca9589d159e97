// Small questions the behaviour code asks: what kind of object this is, is
// a button held, is the game running below 60 frames a second.
#pragma once
#include "plt/types.h"
#include "obj/obj.h"
#include "vecmath.h"

class Obj3D;
class Actor;
class Npc;
struct ObjHandle;
enum eAlertState : u32;

// The state filter of the searches; values outside 0 to 5 accept every object.
enum eSearch : s32 {
    kSearchAny = 0,
    kSearchStanding = 1,  // an actor in posture 0, attackers preferred
    kSearchLiving = 2,
    kSearchGroundAttackable = 3,
    kSearchGrabbable = 4,
    kSearchAttacking = 5,
};

bool mscai_searchCheck(ObjHandle* h, eSearch filter);
// The nearest object of the class (5 and up) in XZ; the height, distance and
// direction tests are skipped when maxHeight, maxDistance or heading is
// 99999.0. An equal distance keeps the earlier object.
ObjHandle* mscai_findNearestObj(eObj type, Point4d* pos, float maxDistance, float maxHeight, float heading,
                                float maxAngle, eSearch filter);
// The same by kind; reach and height always apply, and attackers of the
// fighting classes are preferred whatever the filter.
ObjHandle* mscai_findNearestObjWithId(eObjId kind, Point4d* pos, float maxDistance, float maxHeight, float heading,
                                      float maxAngle, eSearch filter);
ObjHandle* mscai_findNearestNecroGuardToAttackVud();
bool mscai_checkNonArcherNmeInCombatStateNearPos(Point4d* pos, float radius, float halfHeight, eAlertState state,
                                                 bool needSight);
bool mscai_checkClearLineOfSight(Point4d* from, Point4d* to);
// True when at least one enemy has the group and all of them are dead.
bool mscai_checkAllNpcsWithGroupIdDead(unsigned group);
bool mscai_npcDeadAndNotMoving(Npc* n);
bool mscai_npcAllDeadAndNotMoving();
bool mscai_isRavenTarget(ObjHandle* h);
bool mscai_npcSetDoorEnemyStartingPos(Npc* n);
bool mscai_checkOtherDoorsOpen(unsigned doorId);
// Outside arenas false; 9 living enemies or more: too many; fewer than 7: few.
bool mscai_letArenaDoorEnemyOut(bool* tooMany, bool* few);
bool mscai_isUndead(ObjHandle* h);
bool mscai_isLeftAttack(unsigned height);
unsigned mscai_actorGetAttackDir(Actor* a, Point4d* point);
bool mscai_isButtonPressed(unsigned char pad, unsigned long mask, bool flag);
// Controller 0 whatever the argument: only its previous keys are kept.
bool mscai_isButtonTapped(unsigned char pad, unsigned long mask);
unsigned mscai_getVblankCnt();

// Actor state queries.
class Player;
bool mscai_actorCanAttack(Actor* a);
bool mscai_actorCheckDeadLockFlashPosture(Actor* a);
bool mscai_actorIsGroundAttackable(Actor* a);
bool mscai_actorIsBeingTripped(Actor* a);
bool mscai_actorIsGrabbable(Actor* a);
bool mscai_actorGroundAttacking(Actor* player, ObjHandle* target);
bool mscai_actorBeingGroundAttacked(Actor* a);
// The player attacks self: by lock group (the turn-to group when set and
// different), or without one within 10 across and 1 up.
bool mscai_actorIsBeingAttacked(Actor* self, ObjHandle* other, bool mustAttack);
bool mscai_actorIsCountering(Actor* a);
bool mscai_actorIsJumpingUp(Actor* a);
bool mscai_actorIsJumpingDown(Actor* a);
bool mscai_doingShowoffMove(Actor* a);
bool mscai_actorHasDroppedOutOfWorld(Actor* a);
bool mscai_actorIsCombatNpc(Actor* a);
bool mscai_actorIsEnemyDoorNpc(Actor* a);
bool mscai_actorEnemyDoorNpcComingOut(Actor* a);
bool mscai_npcIsEndOfLevelEnemy(Npc* n);
unsigned mscai_actorGetRespawnCnt(Actor* a);
// The ferry the object rides, or null.
Obj3D* mscai_actorCheckOnMobileObject(Obj3D* o);
bool mscai_actorIsUndeadWaitingForNecroFightType(Actor* a);
bool mscai_actorCheckGroupStealthKillable(Actor* a);
bool mscai_actorCheckCloseSingleStealth(Actor* a);
// The dummy sees the player strictly within a quarter turn of its facing.
bool mscai_actorDummyCanSeeVud(Actor* dummy, Player* player);

// ---- the grab sequence and the stealth kills ----
// The grab begins once the frame is past the grab start frame less 4 (at
// least 0; at once when the start is undefined or in animation 377).
bool mscai_grabStartsNow(int grabStartFrame, u32 currFrame, u32 anim);
// Over without a grab animation, at the grab end frame when defined, else
// when the animation is done.
bool mscai_grabOverAt(bool grabAnim, int grabEndFrame, u32 currFrame, bool animDone);
// The flight time of a jump from height y with vertical velocity vy (per
// frame) down to h; false when there is none (target above the arc, or no time).
bool mscai_jumpDownFlight(float y, float vy, float h, float* t);
// The landing height: the mean of two targets, else the first's.
float mscai_jumpDownLandHeight(const Point4d* t1, const Point4d* t2);
// Where the jump-down kill lands, as the last flight computed it.
const Point4d* mscai_grabJumpDownLandPos();
bool mscai_actorInitGrab(Actor* actor, unsigned anim, unsigned partnerAnim);
bool mscai_actorCheckStartGrabSequence(Actor* a, unsigned anim, unsigned partnerAnim);
bool mscai_actorCheckGrab(Actor* player, unsigned anim);
bool mscai_actorPrepareForGrabSequence(Actor* a, unsigned anim);
bool mscai_actorIsGrabOver(Actor* a);
bool mscai_actorEndGrab(Actor* a);
bool mscai_actorInitGrabJumpDown(Actor* a);
bool mscai_actorNailToWallGrabbing(Actor* a);
bool mscai_actorConstrainEnemyWeaponToJoint(Actor* grabber, bool attach, unsigned joint);
bool mscai_actorGetGrabbedTargetPosAndFacing(Actor* grabbed, Actor* grabber);
bool mscai_actorGetGrabberTargetPosAndFacing(Actor* grabbed, Actor* grabber);
bool mscai_actorPrepositionGrabber(Actor* grabber, Actor* grabbed);
bool mscai_actorPrepositionGrabbed(Actor* grabber, Actor* grabbed);
bool mscai_actorAdjustGrabVelocity(Actor* grabber);
bool mscai_actorAdjustGrabbedVelocity(Actor* grabbed);
bool mscai_actorComputeGrabJumpDownVelocity(Actor* player);
bool mscai_actorCheckGrabNailToWall(Actor* player, Actor* enemy);
bool mscai_actorCheckBreakNeck(Actor* player, Actor* enemy);
bool mscai_actorCheckGrabJumpDown(Actor* player, Actor* enemy);
bool mscai_actorCheckStealthCombo(Actor* player, unsigned kind, bool* wrongKey);
// The player is spared a blow: the invulnerable hero, or a blow that would
// end him while his grab still runs.
bool mscai_actorCheckNoDamage(Actor* a, float damage);
// Face down: the body's joint 11 (player and enemy) or joint 1 reports -1.
bool mscai_actorIsProneDown(Actor* a);
bool mscai_actorHasArmorLeft(Actor* a);

bool mscai_obj3dIsSwitch(Obj3D* o);
bool mscai_obj3dIsFerry(Obj3D* o);
bool mscai_obj3dIsPickup(Obj3D* o);
bool mscai_obj3dIsDoor(Obj3D* o);
bool mscai_obj3dIsBirdLadder(Obj3D* o);
// Arrows in flight or shot (kinds 2 and 7).
bool mscai_isArrow(ObjHandle* h);
// The necromancer's guards (kinds 51 to 53), and one of them up on a platform.
bool mscai_isNecroGuard(ObjHandle* h);
bool mscai_isNecroGuardOnGround(ObjHandle* h);
bool mscai_isNecroGuardOnPlatform(ObjHandle* h);
// Both 3-D objects hang on the same parent.
bool mscai_checkSiblings(ObjHandle* a, ObjHandle* b);
// A lying or sitting character another can stand on.
bool mscai_actorCanBeWalkedOn(Obj3D* o);
// Skeleton indices: below 100 a joint, 100 and up a bone.
inline bool mscai_shapeCheckJointIdx(unsigned i) { return i < 100; }
inline bool mscai_shapeCheckBoneIdx(unsigned i) { return i >= 100; }
// Any button of the mask down on that controller.
bool mscai_isButtonHeld(unsigned char pad, unsigned long mask);
// Any button of the mask newly pressed this frame on that controller.
bool mscai_isButtonPressed(unsigned char pad, unsigned long mask);
// The last frame took two vertical blanks or more.
bool mscai_under60fps();

// ---- defence rolls, blocking windows, vocals and sound translation ----
class Obj3D;
struct sndAdvancedSettings;
struct Point4d;

// The actor rolls through these answers carry; statures of the enemies.
enum : u32 { kFlags3CounterDefend = 0x2000, kFlags3ThrowDefend = 0x4000 };
enum : u8 { kStatureSmall = 1, kStatureMedium = 2, kStatureLarge = 3, kStatureFemale = 5 };
enum : u32 { kCutOffHead = 0x400 };

// Percent chance of a defence: base and cap in tens of percent (a cap of 0
// is 100), the group's bonus in percent.
int mscai_defendChance(u32 baseTens, u32 capTens, u32 bonus);
bool mscai_actorCheckCounterDefend(Actor* a);
bool mscai_actorCheckThrowDefend(Actor* a);
bool mscai_actorCheckCounterDefendReact(Obj3D* a);
bool mscai_actorCheckThrowDefendReact(Obj3D* a);
// The frames of a throw reaction in which the counter-throw may start.
bool mscai_throwReactWindow(u32 anim, u32 frame);

// The first active frame of the actor's current hit case; 255 none.
unsigned char mscai_actorGetHitMinFrame(Obj3D* a);
bool mscai_checkStopBlock(ObjHandle* self);
// The nearest attacker two frames before its blow, within 5.0; null none.
ObjHandle* mscai_checkAutoBlock(ObjHandle* self);

bool mscai_actorCanVocal(Obj3D* a);
bool mscai_actorPlayVocalSound(Obj3D* a, int id, Point4d* pos, sndAdvancedSettings* settings);
bool mscai_actorPlayDefendVocal(Obj3D* a, unsigned char chance);
bool mscai_actorPlayGetHitSound(Obj3D* a);

// What translation knows of the asking actor.
struct mscaiSoundAsker {
    u32 objClass;
    u32 objId;
    u8 stature;
    bool headless;
    u8 surface;  // last ground surface, 255 none
};
// The id the asker really plays on that level (40: none), or -3.
int mscai_translateSoundFor(const mscaiSoundAsker& who, int level, int id);
int mscai_actorTranslateSound(Obj3D* a, int id);
// The rate-limit clocks of the three animal calls.
extern float mscai_allowBoarSniffTime, mscai_allowBaboonNormalTime, mscai_allowPelicanIdleTime;

// Movement against walls, jumps and ladders.
float mscai_obj3dGetWallNormalYRotation(Obj3D* o);
bool mscai_obj3dAtCorner(Obj3D* o);
// 99999.0 (no direction) or no wall ahead: true.
bool mscai_actorCanMove(Actor* a, float direction);
// The jump kind the wall tag ahead allows now (0: none).
unsigned mscai_actorCheckJumpUpDownAcrossHang(Actor* a);
unsigned mscai_actorCheckJump(Actor* a);
// The landing point, the tuned distance short of the wall; w the heading.
bool mscai_actorGetJumpTargetPosAndDir(Actor* a, unsigned kind, Point4d* out);
// 8 off at the top, 9 off at the bottom, 10 stay.
unsigned mscai_actorCheckGetOffLadder(Actor* a);
bool mscai_obj3dMoveToLocation(Obj3D* o, Point4d* target, Vector3d maxStep);
bool mscai_obj3dSlideToLocation(Obj3D* o, Point4d* target, float fraction);
bool mscai_obj3dSlideXZToLocation(Obj3D* o, Point4d* target, float fraction);
float mscai_lookPitchStep(float pitch, float y, float frameTime);
// Ladders: 8 climb on or off at the upper side, 9 the other side, 10 none.
unsigned mscai_actorCheckStartClimbLadder(Actor* a);
// Where the actor stands to mount: 0.4 out from the wall, 0.1 to the side
// (left for side 8); w the heading into the wall. No wall ahead stops the game.
bool mscai_actorGetLadderTargetPosAndDir(Actor* a, Point4d* out, int side);
bool mscai_actorAlignToLadder(Actor* a, Point4d* ladderPoint);
bool mscai_obj3dSetPitchToPos(Obj3D* o, Point4d* target);
bool mscai_obj3dSetPitchToVelocity(Obj3D* o);
bool mscai_obj3dSetRollToPos(Obj3D* o, Point4d* target);
bool mscai_actorIsLeftFootForward(Actor* a);
bool mscai_actorIsTurning(Actor* a);
unsigned mscai_actorCheckMove(Actor* a);
// The heading of this frame's displacement; 99999.0 while it does not move across the ground.
float mscai_actorGetMoveDir(Actor* a);
bool mscai_actorSetTurnAnimation(Actor* a, int dir, unsigned leftAnim, unsigned rightAnim);
// With tolerance 99999.0: true once the target is no longer on the side turned to.
bool mscai_obj3dCheckStopTurn(Obj3D* o, int dir, float target, float tolerance);
bool mscai_actorUpdateLookDir(Actor* a);
bool mscai_actorEndLook(Actor* a);

// ---- projectiles, flying parts and loose model pieces ----
class Hier;
class Mscobj;

// Bits a launch and a tumble set: flags2 0x40000000 launched, 0x400000 a
// tumbling part has come to rest.
enum : u32 { kFlags2Launched = 0x40000000, kFlags2Settled = 0x400000 };
// The actor's record of its tracked loose pieces: dropped and landed.
enum : u32 {
    kFlags3WeaponPieceDropped = 0x8000,
    kFlags3ExtraPieceDropped = 0x10000,
    kFlags3WeaponPieceLanded = 0x20000,
    kFlags3ExtraPieceLanded = 0x40000,
};
// The gravity a loose piece falls with, per update.
constexpr float kPieceGravity = -0.007848f;

// Launches along heading and pitch at the speed.
bool mscai_actorFireProjectile2(Actor* shooter, ObjHandle* projectile, float heading, float pitch, float speed);
// Launches at the shooter's aim point with that horizontal speed, the
// vertical speed chosen so the fall meets the aim height there.
bool mscai_actorFireProjectile3(Actor* shooter, ObjHandle* projectile, float speed);
// Launches at the shooter's aim point on the flatter ballistic arc.
bool mscai_actorFireProjectile4(Actor* shooter, ObjHandle* projectile, float speed);
// The flatter of the two pitches that reach the target at that speed under
// the object's gravity; 0 with a warning when it is out of reach.
float mscai_obj3dComputeProjectileLaunchPitch(Obj3D* obj, Point4d* target, float speed);
// The height of the projectile's arc at a horizontal distance.
float mscai_obj3dComputeProjectileHeightAtDistance(Obj3D* obj, float distance, float speed, float pitch);
// The reflection of `in` on the unit normal, horizontal and vertical parts scaled.
bool mscai_GetDeflectionVector(Vector3d* normal, Vector3d* in, float horizontalScale, float verticalScale,
                               Vector3d* out);
// Turns a flying object along its velocity; a slow part on the ground lies
// down and settles. False once settled.
bool mscai_obj3dSpinToVelocity(Obj3D* obj);
// Cut-off body parts (kinds 55 to 60) and knocked-off armour (75 to 91).
bool mscai_isBodyPart(ObjHandle* h);
bool mscai_isArmorPart(ObjHandle* h);
// The clatter size of an armour part: 0 small, 1 medium, 2 large.
int mscai_mscobjGetArmorPartSize(Mscobj* part);

// Frees a piece of the actor's model from its joint, still.
bool mscai_actorDetachSubHier(Actor* a, Hier* piece);
// Frees a piece and lets it fall: a small pop, or flung by the attacker's blade.
bool mscai_actorDropSubHier(Actor* a, Hier* piece, ObjHandle* attacker, bool fling);
// The pieces a struck enemy lets go of; true when one fell.
bool mscai_actorCheckDropSubHiers(Actor* npc, ObjHandle* attacker);
// Turns a falling piece about its fall; false when nearly still.
bool mscai_actorSpinSubHierToVelocity(Actor* a, Hier* piece);
// The per-update fall and collision of the model's loose pieces.
bool mscai_actorCalculateDetachedSubHierVelocities(Actor* a);
bool mscai_actorCheckDetachedSubHierCollisions(Actor* a);
