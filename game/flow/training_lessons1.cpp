// The lessons of training level 1 (game level 2): blocking, locking on, sword
// attacks and combos, breaking a lock, the raven.
#include "flow/training.h"

#include "obj/path.h"

void trainer1Thread_PracticeDefense() { Lesson().terminate(); }

void trainer1Thread_PracticeSword() { Lesson().terminate(); }

void trainer1Thread_PracticeRaven() { Lesson().terminate(); }

bool training1_clearLevelChallenge() { return false; }

bool training1_isLevelChallengeMenuActive() { return false; }

bool training1_defending() { return false; }

bool training1_allMotionsRegistered() { return false; }

bool training1_fAttackSuccess() { return false; }

bool training1_fComboSuccess() { return false; }

bool training1_f1m1ComboSuccess() { return false; }

bool training1_f1m1m2ComboSuccess() { return false; }

bool training1_isRavenFlyingToPerch() { return false; }

bool training1_ravenSentToAnotherPerch() { return false; }
