// The front-end scripts subsystem builds the interpreter into this class;
// until then it keeps the current script name and the named variables and
// runs no script threads.
#include "script/frontend.h"

#include "flow/game.h"
#include "flow/levelload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

FrontendManager* gFrontendManager = nullptr;

void FrontendManager::init() {
    keyMask = 0;
    count = 0;
}

void FrontendManager::init(const char* file) {
    init();
    std::snprintf(script, sizeof script, "%s", file ? file : "");
}

void FrontendManager::update() {}

void FrontendManager::destroy() { script[0] = 0; }

void FrontendManager::fe_set_data(const char* name, const char* value) {
    int i = 0;
    while (i < count && std::strncmp(names[i], name, kNameSize - 1) != 0) i++;
    if (i == count) {
        if (count == kVars) return;
        std::snprintf(names[count++], kNameSize, "%s", name);
    }
    std::snprintf(values[i], kValueSize, "%s", value);
}

const char* FrontendManager::fe_get_data(const char* name) const {
    for (int i = 0; i < count; i++)
        if (!std::strncmp(names[i], name, kNameSize - 1)) return values[i];
    return nullptr;
}

float FrontendManager::fe_get_number(const char* name) const {
    const char* v = fe_get_data(name);
    return v ? static_cast<float>(std::atof(v)) : 0.0f;
}

// Scripts run with the interpreter; until then a spawn is only recorded.
int FrontendManager::fe_spawn(const char* label, int) {
    std::snprintf(lastSpawned, sizeof lastSpawned, "%s", label ? label : "");
    spawns++;
    return -1;
}

namespace {
s32 sShownMessages[kTextMessageSlots];
s32 sShownCount = 0;
}  // namespace

void IngameTextMessageReset() {
    for (s32& m : sShownMessages) m = kTextMessageNone;
    sShownCount = 0;
}

static bool shownBefore(int id) {
    for (int i = 0; i < sShownCount; i++)
        if (sShownMessages[i] == id) return true;
    return false;
}

void IngameTextMessage(int id) {
    if (!gLevelManager) return;
    if (gLevelManager->deathState != 0 || level_isArena(gLevelManager->level) || shownBefore(id)) return;
    if (sShownCount < kTextMessageSlots) sShownMessages[sShownCount++] = id;
    if (Game::fPlayer1ShowInGameHints && gFrontendManager) {
        char label[24];
        std::snprintf(label, sizeof label, "FrontDisplay%d", id);
        gFrontendManager->fe_spawn(label, -1);
    }
}

bool IngameTextMessageDone(int id) {
    if (gLevelManager && gLevelManager->pendingMessage == id) return true;
    return shownBefore(id);
}
