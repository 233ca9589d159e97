// Fresh object pools from level memory, as every level start makes them,
// with the engine's model and character slots the 3-D objects take theirs
// from (as the engine's start-up makes them).
#pragma once
#include "flow/game.h"
#include "mod/modMem.h"
#include "obj/objmanager.h"
#include "tSystem/memGrabAndHold.h"

namespace objtest {

// Gives the characters a reflection map when none is made (obj_pools_fixture.cpp).
void standInReflectionMap();

inline void freshPools() {
    static bool made = false;
    memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
    if (made) {
        // The last test's objects give back their lighter slots and models.
        game.objManager.destroy();
        modDestroy();
        arena->PopFrame();
    } else {
        memCreate();
    }
    made = true;
    // The level start makes the characters' reflection map before any object:
    // here a map said to lie in GS memory already stands in for it.
    standInReflectionMap();
    arena->PushFrame();
    modCreate(nullptr);
    game.objManager.init();
}

}  // namespace objtest
