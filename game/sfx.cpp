// The visual-effects subsystem fills these in (particles, sprites, fonts,
// weather, faders); until then a level has no effects.
#include "sfx.h"

SfxManager* gSfxManager = nullptr;

bool SfxManager::init() {
    paused = 0;
    spriteSet = spriteEd = nullptr;
    return true;
}
bool SfxManager::load(int) { return true; }
bool SfxManager::post_load() { return true; }
bool SfxManager::reset() { return true; }
bool SfxManager::update() { return true; }
bool SfxManager::draw() { return true; }
void SfxManager::ReleaseSpriteMgrBuffers() {}
bool SfxManager::destroy() { return true; }

void ScreenEffects::Init() {}
void ScreenEffects::StartLevel() {}
void ScreenEffects::Update() {}
void ScreenEffects::Draw() {}
void ScreenEffects::EndOfFrameDraw() {}
