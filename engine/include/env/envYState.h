// The level environment's 20-byte state, kept in the level table, read from
// a level's start file and carried in saved games.
#pragma once
#include <cstddef>
#include "env/envFogChanger.h"
#include "plt/types.h"

struct envYState {
    s8 textureSet;     // -1: none
    s8 skyLayerShift;
    u8 pad[2];
    f32 focalLength;   // 0: 400.0
    envYFogInfo fog;
};
static_assert(sizeof(envYState) == 20 && offsetof(envYState, fog) == 8);
