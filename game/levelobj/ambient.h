// The ambient animals.
#pragma once
#include "obj/obj3d.h"

class Ambient : public Obj3D {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
