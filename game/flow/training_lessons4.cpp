// The lessons of training level 4 (game level 5): the ladder and roof stealth kill, drawing the sword, two sword combos.
#include "flow/training.h"

#include "obj/path.h"

void trainer4Thread_PracticeRoofStealth() { Lesson().terminate(); }

void trainer4Thread_PracticeSword2() { Lesson().terminate(); }

bool training4_atSwordTriggerBox1() { return false; }

bool training4_atSwordTriggerBox2() { return false; }

bool training4_atRoofStealthTriggerBox() { return false; }

bool training4_getRoofStealthTargetPos(Point4d*) { return false; }

bool training4_getLadderTargetPos(Point4d*) { return false; }

bool training4_gotOnRoof() { return false; }
