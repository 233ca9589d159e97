// What the player's state functions share: the player of the running
// thread, its animation and the pad's stick.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Player;
struct ObjHandle;

Player* vuduve_threadPlayer();
Player* vuduve_playerOf(ObjHandle* h);
bool vuduve_setAnim(Player* p, u32 anim, u32 flags, u32 blend, u32 startFrame, float speed);
u32 vuduve_currAnim(Player* p);
u32 vuduve_currFrame(Player* p);
bool vuduve_animDone(Player* p);
// Pad 0: 1.0 for the D-pad, else the left stick's speed.
float vuduve_padSpeed();
float vuduve_stickAngle();
int vuduve_stickDir();
float vuduve_stickSpeed();
bool vuduve_canMove(Player* p, float angle);
bool vuduve_motionFrozen(Player* p);
bool vuduve_moveToTarget();
const Point4d* vuduve_moveToTargetPos();
