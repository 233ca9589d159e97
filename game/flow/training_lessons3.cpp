// The lessons of training level 3 (game level 4): the bow.
#include "flow/training.h"

#include "obj/path.h"

void trainer3Thread_PracticeBow() { Lesson().terminate(); }

bool training3_UnlimitedArrows() { return false; }

bool training3_LimitArrows() { return false; }

bool training3_DummyFlashingIcon() { return false; }

bool training3_dummyHeadShot() { return false; }
