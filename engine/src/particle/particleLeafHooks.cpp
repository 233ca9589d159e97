// The leaves' hooks as the engine alone has them: a leaf never lands, no
// character carries one and dust devils wander without a path. The game's
// own (game/fx/leaves.cpp) take their place when it is linked in.
#include "particle/particle.h"

__attribute__((weak)) bool Leaf::DetectEnvCollision(float) { return false; }
__attribute__((weak)) bool Leaf::DetectObjCollision(LeafSystem*, float) { return false; }
__attribute__((weak)) int InitDustDevilTravel(LeafSystem*) { return -1; }
