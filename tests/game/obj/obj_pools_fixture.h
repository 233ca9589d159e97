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
    // A mark in the arena just after the pools' frame tells whether the pools
    // made last time are still there: a console run in between (a test of a
    // level or of the engine's start-up) remakes the arena, and the pools and
    // their objects are gone with it.
    constexpr u32 kMark = 0x4C4F4F50;
    static u32* mark = nullptr;
    memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
    if (mark && *mark == kMark && arena->depth == 1) {
        // The last test's objects give back their lighter slots and models.
        game.objManager.destroy();
        modDestroy();
        arena->PopFrame();
    } else {
        memCreate();
        arena->depth = 0;
    }
    // The level start makes the characters' reflection map before any object:
    // here a map said to lie in GS memory already stands in for it.
    standInReflectionMap();
    arena->PushFrame();
    mark = static_cast<u32*>(arena->Get(sizeof *mark, 16));
    *mark = kMark;
    modCreate(nullptr);
    game.objManager.init();
}

}  // namespace objtest
