// The lessons of training level 5 (game level 6): the taiaha.
#include "flow/training.h"

#include "obj/path.h"

void trainer5Thread_PracticeTaiaha() { Lesson().terminate(); }

bool training5_allTriLocksHit() { return false; }
