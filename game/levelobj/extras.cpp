#include "levelobj/extras.h"

// [not built yet: Extras] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Actor rung's operations.
bool Extras::init(const char* name) { return Actor::init(name); }
bool Extras::reset() { return Actor::reset(); }
bool Extras::update() { return Actor::update(); }
bool Extras::destroy() { return Actor::destroy(); }
bool Extras::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }
