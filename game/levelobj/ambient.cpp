#include "levelobj/ambient.h"

// [not built yet: Ambient] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Actor rung's operations.
bool Ambient::init(const char* name) { return Actor::init(name); }
bool Ambient::reset() { return Actor::reset(); }
bool Ambient::update() { return Actor::update(); }
bool Ambient::destroy() { return Actor::destroy(); }
bool Ambient::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }
