#include "player/spirit.h"

// [not built yet: Spirit] the raven's own init, reset, update, destroy and
// reference clearing; until then it has its Actor rung's operations.
bool Spirit::init(const char* name) { return Actor::init(name); }
bool Spirit::reset() { return Actor::reset(); }
bool Spirit::update() { return Actor::update(); }
bool Spirit::destroy() { return Actor::destroy(); }
bool Spirit::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }
