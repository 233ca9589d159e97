// Fresh object pools from level memory, as every level start makes them,
// with the engine's model and character slots the 3-D objects take theirs
// from (as the engine's start-up makes them).
#pragma once
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "combat/anmcmd.h"
#include "flow/game.h"
#include "mod/modMem.h"
#include "obj/objmanager.h"
#include "tSystem/memGrabAndHold.h"

namespace objtest {

// Gives the characters a reflection map when none is made (obj_pools_fixture.cpp).
void standInReflectionMap();

// The enemies these tests make without a disc find their animation-command
// sets loaded, as a level start preloads the sets of the kinds it expects:
// empty records (no headers) under the names the tests use. A set the disc
// does not carry would stop the game.
inline void standInCharacterSets(std::initializer_list<const char*> names = {
                                     "FOE", "GUARD", "GUARDSMAN", "MATE", "END", "PLAIN", "DOORMAN", "OUT",
                                     "VICTIM", "N", "THING", "AXEMAN", "RUINS1", "BODY", "OBJ", "FIGHTER"}) {
    for (const char* name : names) {
        if (game.objManager.findCharacterData(name)) continue;
        CharacterData* d = reinterpret_cast<CharacterData*>(game.objManager.characterDataPool.allocate());
        if (!d) return;
        d->init();
        std::memcpy(d->name, name, std::min<size_t>(std::strlen(name), 8));
    }
}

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
    standInCharacterSets();
}

}  // namespace objtest
