// The non-combat characters.
#pragma once
#include "obj/obj3d.h"

class Extras : public Obj3D {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
