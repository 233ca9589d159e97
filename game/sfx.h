// The effects hub and the level's screen effects (faders, border).
#pragma once
#include "plt/types.h"

class SfxManager {
public:
    u32 paused;
    void* spriteSet;  // the global sprite set, null until the effects load it
    void* spriteEd;   // the sprite editor's data, null until then

    bool init();
    bool load(int context);
    bool post_load();
    bool reset();
    bool update();
    bool draw();
    void ReleaseSpriteMgrBuffers();
    bool destroy();
};

// Faders and the letterbox border of a level (owned by the LevelManager).
class ScreenEffects {
public:
    void Init();
    void StartLevel();
    void Update();
    void Draw();
    void EndOfFrameDraw();
};

extern SfxManager* gSfxManager;
