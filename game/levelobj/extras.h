// The non-combat characters.
#pragma once
#include "obj/obj.h"

class Extras : public _Obj {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
