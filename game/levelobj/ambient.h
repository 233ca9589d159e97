// The ambient animals.
#pragma once
#include "obj/actor.h"

class Ambient : public Actor {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
