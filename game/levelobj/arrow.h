// Arrows: level objects that fly under gravity, stick in bodies at the
// nearest joint, stick in the ground and walls or glance off stone, sound
// their hits and break into up to three pieces; and the practice target.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Mscobj;
class Actor;
struct ObjHandle;

// The arrow models' three parts (bits of the model's part word) and the
// pieces made of them.
enum : u32 { kArrowPart0 = 0x1, kArrowPart1 = 0x2, kArrowPart2 = 0x4, kArrowParts = 0x7 };
// No joint.
enum : u32 { kArrowNoJoint = 255 };

void arrowThread_Main();
// The per-frame step of kinds 2 and 7.
bool arrowUpdate(Mscobj* arrow);
// Signal 8: the arrow touched an object (the trigger's sender).
void arrowObjHit_trigger();
// Signals 4 and 2: the arrow touched a wall or the ground.
void arrowEnvHit_trigger();
// The joint of the target the arrow sticks in; 255 when the target has no
// joint list.
u32 arrowGetStickJointOnActor(Mscobj* arrow, Actor* target);
// Attaches the arrow to the target; false when the target takes no arrows.
bool arrowCheckStickToBody(Mscobj* arrow, ObjHandle* target);
// Makes piece 0, 1 or 2 of the arrow; false when no object could be made.
bool arrowCreatePiece(Mscobj* arrow, u32 piece);
void arrowPieceThread_Main();
void dummyThread_Main();

// The launch velocity of the piece being made.
extern Vector3d fmscobj_arrow_piece_vel;
