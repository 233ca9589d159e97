// The game's tuning table: 1024 floats addressed by fixed index.
#pragma once
#include "plt/types.h"

class GameTune {
public:
    enum { kEntries = 1024 };

    float data[kEntries];

    GameTune();
    // The entry, or 0.0 for an index of 1024 or more.
    float getData(unsigned int index) const;
    // false (nothing stored) for an index of 1024 or more.
    bool setData(unsigned int index, float value);
};
static_assert(sizeof(GameTune) == 4096);

// Loading "game\gametune.dat" into it comes with the game-flow work.
extern GameTune game_tune;
