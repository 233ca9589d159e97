// The lessons of training level 2 (game level 3): stealth: the single, double and wall stealth kills.
#include "flow/training.h"

#include "obj/path.h"

void trainer2Thread_PracticeSingleStealth() { Lesson().terminate(); }

void trainer2Thread_PracticeGroupStealth() { Lesson().terminate(); }

void trainer2Thread_PracticeWallStealth() { Lesson().terminate(); }

bool training2_atGroupStealthTriggerBox() { return false; }

bool training2_atWallStealthTriggerBox() { return false; }

bool training2_atWallCorner() { return false; }

bool training2_closeToWallDummy() { return false; }

bool training2_getSingleStealthInitialTargetPos(Point4d*) { return false; }

bool training2_getGroupStealthInitialTargetPos(Point4d*) { return false; }

bool training2_getGroupStealthFinalTargetPos(Point4d*) { return false; }

bool training2_getWallStealthInitialTargetPos(Point4d*) { return false; }

bool training2_getWallStealthFinalTargetPos(Point4d*) { return false; }
