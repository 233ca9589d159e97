// Animation-command data: a character's header list, loaded once per name
// from "game\\NAME.cha".
#pragma once
#include "plt/types.h"
#include "tSystem/memList.h"

struct CharacterData {
    memNode node;
    char name[9];
    u32 loaded;

    bool init();
    // Loads the name's animation-command file; false when it cannot.
    bool load(const char* name);
};
