// The raven spirit.
#pragma once
#include "obj/actor.h"

class Spirit : public Actor {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
