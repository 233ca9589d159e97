// The raven spirit.
#pragma once
#include "obj/obj.h"

class Spirit : public _Obj {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
