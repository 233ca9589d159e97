// The level environment's 20-byte state, kept in the level table, read from
// a level's start file and carried in saved games.
#pragma once
#include <cstddef>
#include "env/envFogChanger.h"
#include "plt/types.h"

// The environment loader and the saved game's summary are written for
// exactly this size: a new field needs matching code in both.
enum : unsigned { kEnvYStateSize = 20 };

struct envYState {
    s8 textureSet;     // -1: none
    s8 skyLayerShift;
    u8 pad[2];
    f32 focalLength;   // 0: 400.0
    envYFogInfo fog;
};
static_assert(sizeof(envYState) == kEnvYStateSize && offsetof(envYState, fog) == 8);
