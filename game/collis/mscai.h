// Small questions the behaviour code asks: what kind of object this is, is
// a button held, is the game running below 60 frames a second.
#pragma once

class Obj3D;
struct ObjHandle;

bool mscai_obj3dIsSwitch(Obj3D* o);
bool mscai_obj3dIsFerry(Obj3D* o);
bool mscai_obj3dIsPickup(Obj3D* o);
bool mscai_obj3dIsDoor(Obj3D* o);
bool mscai_obj3dIsBirdLadder(Obj3D* o);
// Arrows in flight or shot (kinds 2 and 7).
bool mscai_isArrow(ObjHandle* h);
// The necromancer's guards (kinds 51 to 53), and one of them up on a platform.
bool mscai_isNecroGuard(ObjHandle* h);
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
