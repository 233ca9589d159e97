#include "levelobj/ambient.h"

// [not built yet: Ambient] the class's own init, reset, update, destroy and
// reference clearing; until then it has its Obj3D rung's operations.
bool Ambient::init(const char* name) { return Obj3D::init(name); }
bool Ambient::reset() { return Obj3D::reset(); }
bool Ambient::update() { return Obj3D::update(); }
bool Ambient::destroy() { return Obj3D::destroy(); }
bool Ambient::removeReference(ObjHandle* dying) { return Obj3D::removeReference(dying); }
