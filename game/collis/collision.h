// The game's environment collision and visibility managers, the weighted
// choice record and the saved render environment.
#pragma once
#include "plt/types.h"

class tRenderEnv;

class EnvironmentCollisionManager {
public:
    void* collider;
    void* sectioned;
    void* models[64];
    s32 modelCount;

    EnvironmentCollisionManager() { init(); }
    ~EnvironmentCollisionManager() { destroy(); }
    void init();
    void destroy() {}
    void AttachToEnvironment();
};

class VisibilityManager {
public:
    s32 active;
    VisibilityManager() { init(); }
    ~VisibilityManager() { destroy(); }
    void init() { active = 0; }
    void destroy() { active = 0; }
};

struct Expert {
    u32 id = 999;  // none
    u32 weight = 0;
};

void render_init();
void render_saveRenderEnvironment(tRenderEnv* env);
bool render_savedValid();
void mscai_resetSpecialSounds();
