#include "combat/anmcmd.h"

#include <cstdio>
#include <cstring>

#include "flow/levelload.h"

bool CharacterData::init() {
    std::memset(name, 0, sizeof name);
    loaded = 0;
    return true;
}

// [not built yet: CharacterData] the header list is read from the file
// with the animation commands; until then the file is held resident.
bool CharacterData::load(const char* n) {
    if (!n) return false;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, n, strnlen(n, 8));
    char file[40];
    std::snprintf(file, sizeof file, "game\\%s.cha", name);
    loaded = level_preloadFile(kPreloadAnimationSet, file) ? 1 : 0;
    return loaded != 0;
}
