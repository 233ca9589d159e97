// Fresh object pools from level memory, as every level start makes them,
// with the engine's model and character slots the 3-D objects take theirs
// from (as the engine's start-up makes them).
#pragma once
#include "flow/game.h"
#include "mod/modMem.h"
#include "obj/objmanager.h"
#include "tSystem/memGrabAndHold.h"

namespace objtest {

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
    arena->PushFrame();
    modCreate(nullptr);
    game.objManager.init();
}

}  // namespace objtest
