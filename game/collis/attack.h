// Attack bones against bodies: the hits of a blow, their damage through the
// armour, and the sounds of the meeting.
#pragma once
#include "plt/types.h"

struct ObjHandle;
struct ObjCollision;
struct Point4d;
struct Vector3d;
enum eArmor : u32;
enum eWeapon : u32;

bool collider_checkAttackCollisionVsAllObj(ObjHandle* attacker);
bool collider_checkAttackCollision(ObjHandle* attacker, ObjHandle* b);
bool collider_checkActorVsActorAttackCollision(ObjHandle* attacker, ObjHandle* victim, ObjCollision* rec);
bool collider_checkActorVsNonActorAttackCollision(ObjHandle* attacker, ObjHandle* victim, ObjCollision* rec);
bool collider_checkAttackBoneVsShapeCollision(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                              ObjCollision* rec);
unsigned short collider_getCollisionBoneIdx(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                            ObjCollision* rec);
bool collider_checkAttackBoneCollisionDamage(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                             ObjCollision* rec);
bool collider_checkArmorCollision(ObjHandle* attacker, ObjHandle* victim, unsigned short bone, float* damage,
                                  ObjCollision* rec, bool fromJoint);
bool collider_computeArmorFlyVel(ObjHandle* attacker, ObjHandle* victim, Vector3d* out, eArmor kind, bool fromJoint);
bool collider_checkAttackBoneCollisionEffect(ObjHandle* attacker, ObjHandle* victim, unsigned short bone,
                                             ObjCollision* rec);
bool collis_playBlockSound(eWeapon attacker, eWeapon defender, const Point4d* position);

// The weapon pair's block sound; -1 none.
int collis_blockSoundId(eWeapon attacker, eWeapon defender);
// The joint of an armoured victim by attack type and the attacker's side
// (0 front, 2 right, 4 back, 6 left).
u16 collis_armouredJoint(u32 attackType, u32 rel);
// The level challenge a multi-hit blow completes; 0 none.
int collis_multiHitChallenge(u32 weapon, u32 anim, int hits);
