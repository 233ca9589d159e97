#include "levelobj/ambient.h"

// [not built yet: Ambient] the class's own init, reset, update, destroy and
// reference clearing; until then it has its _Obj rung's operations.
bool Ambient::init(const char* name) { return _Obj::init(name); }
bool Ambient::reset() { return _Obj::reset(); }
bool Ambient::update() { return _Obj::update(); }
bool Ambient::destroy() { return true; }
bool Ambient::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }
