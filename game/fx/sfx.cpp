// The visual-effects subsystem fills these in (particles, sprites, fonts,
// weather, faders); until then a level has no effects.
#include "fx/sfx.h"

SfxManager* gSfxManager = nullptr;

bool SfxManager::init() {
    paused = 0;
    spriteSet = spriteEd = nullptr;
    fogCloudsMade = level20 = 0;
    endOfLevelPoint = Point4d(0, 0, 0, 1);
    return true;
}
bool SfxManager::load(int) { return true; }
bool SfxManager::post_load() { return true; }
bool SfxManager::reset() { return true; }
bool SfxManager::update() { return true; }
bool SfxManager::draw() { return true; }
void SfxManager::ReleaseSpriteMgrBuffers() {}
bool SfxManager::destroy() { return true; }

void SfxManager::createfogclouds(float, const Point4d*, unsigned, u8, u8, u8, u8, unsigned) {}

// The faders come with the effects; the screen effects run the border's
// fade and draw it, and count their level starts.
void ScreenEffects::Init() {
    border = ScreenBorder();
    starts = loads = 0;
}
// The demo watermark "demo/dog.at" is loaded with the effects' pictures.
void ScreenEffects::Load() { loads++; }
void ScreenEffects::StartLevel() { starts++; }
void ScreenEffects::Update() { border.Update(); }
void ScreenEffects::Draw() { border.Draw(); }
void ScreenEffects::EndOfFrameDraw() {}
