// Small questions the behaviour code asks: what kind of object this is, is
// a button held, is the game running below 60 frames a second.
#pragma once

class Obj3D;

bool mscai_obj3dIsSwitch(Obj3D* o);
bool mscai_obj3dIsFerry(Obj3D* o);
// Any button of the mask down on that controller.
bool mscai_isButtonHeld(unsigned char pad, unsigned long mask);
// The last frame took two vertical blanks or more.
bool mscai_under60fps();
