#include "player/spirit.h"

// [not built yet: Spirit] the raven's own init, reset, update, destroy and
// reference clearing; until then it has its _Obj rung's operations.
bool Spirit::init(const char* name) { return _Obj::init(name); }
bool Spirit::reset() { return _Obj::reset(); }
bool Spirit::update() { return _Obj::update(); }
bool Spirit::destroy() { return true; }
bool Spirit::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }
