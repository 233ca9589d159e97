// The collision-helpers subsystem completes these (the environment's
// collider, visibility searches, the animal-call clocks).
#include "collis/collision.h"

#include "collis/msc.h"
#include "tRender/tRenderEnv.h"

void EnvironmentCollisionManager::init() {
    collider = sectioned = nullptr;
    for (void*& m : models) m = nullptr;
    modelCount = 0;
}

// No level environment exists yet, so there is no collider to point at.
void EnvironmentCollisionManager::AttachToEnvironment() { collider = sectioned = nullptr; }

namespace {
bool sSavedValid = false;
tRenderEnv* sSaved = nullptr;
}  // namespace

void render_init() { sSavedValid = false; }
void render_saveRenderEnvironment(tRenderEnv* env) {
    if (!env) return;
    sSaved = env;
    sSavedValid = true;
}
bool render_savedValid() { return sSavedValid && sSaved; }
void mscai_resetSpecialSounds() {}

bool ExpertTable::reset() {
    count = total = 0;
    for (Expert& e : entries) e.reset();
    return true;
}

bool ExpertTable::addExpert(const Expert* e) {
    if (count >= kEntries || e->weight == 0) return false;
    total += e->weight;
    entries[count].id = e->id;
    entries[count].weight = total;
    count++;
    return true;
}

Expert* ExpertTable::choose() {
    const u32 r = static_cast<u32>(mscai_getRandomInt(0, total));
    if (count == 0) return nullptr;
    for (s32 i = 0; i < count; i++)
        if (static_cast<u32>(entries[i].weight) >= r) return &entries[i];
    return nullptr;
}
