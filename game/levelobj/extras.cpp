#include "levelobj/extras.h"

// [not built yet: Extras] the class's own init, reset, update, destroy and
// reference clearing; until then it has its _Obj rung's operations.
bool Extras::init(const char* name) { return _Obj::init(name); }
bool Extras::reset() { return _Obj::reset(); }
bool Extras::update() { return _Obj::update(); }
bool Extras::destroy() { return true; }
bool Extras::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }
