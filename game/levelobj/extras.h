// The non-combat characters.
#pragma once
#include "obj/actor.h"

class Extras : public Actor {
public:
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};
