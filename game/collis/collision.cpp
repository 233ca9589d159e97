// The collision-helpers subsystem completes these (the environment's
// collider, visibility searches, the animal-call clocks).
#include "collis/collision.h"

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
