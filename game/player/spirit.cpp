#include "player/spirit.h"

// [not built yet: Spirit] the raven's own init, reset, update, destroy and
// reference clearing; until then it has its Obj3D rung's operations.
bool Spirit::init(const char* name) { return Obj3D::init(name); }
bool Spirit::reset() { return Obj3D::reset(); }
bool Spirit::update() { return Obj3D::update(); }
bool Spirit::destroy() { return Obj3D::destroy(); }
bool Spirit::removeReference(ObjHandle* dying) { return Obj3D::removeReference(dying); }
