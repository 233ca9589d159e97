#include "levelobj/extras.h"

// [not built yet: Extras] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Obj3D rung's operations.
bool Extras::init(const char* name) { return Obj3D::init(name); }
bool Extras::reset() { return Obj3D::reset(); }
bool Extras::update() { return Obj3D::update(); }
bool Extras::destroy() { return Obj3D::destroy(); }
bool Extras::removeReference(ObjHandle* dying) { return Obj3D::removeReference(dying); }
