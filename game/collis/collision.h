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

// One candidate of a weighted choice.
struct Expert {
    enum : s32 { kNone = 999 };
    s32 id;
    s32 weight;  // inside a table: the running total up to this entry

    Expert() { reset(); }
    void reset() {
        id = kNone;
        weight = 0;
    }
};
static_assert(sizeof(Expert) == 8);

// Candidates added with positive weights and drawn in proportion to them.
// Plain member of its user: call init before use.
class ExpertTable {
public:
    enum { kEntries = 256 };
    Expert entries[kEntries];
    s32 count;
    s32 total;

    bool init() { return reset(); }
    bool reset();
    // Refuses a full table or a weight of 0.
    bool addExpert(const Expert* e);
    // Draws on the game's generator even when empty (then null).
    Expert* choose();
};

void render_init();
void render_saveRenderEnvironment(tRenderEnv* env);
bool render_savedValid();
void mscai_resetSpecialSounds();
