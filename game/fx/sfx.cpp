// The visual-effects subsystem fills these in (particles, sprites, fonts,
// weather, faders); until then a level has no effects.
#include "fx/sfx.h"

#include <new>

#include "flow/scene.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"

SfxManager* gSfxManager = nullptr;

bool SfxManager::init() {
    paused = pauseApplied = 0;
    spriteSet = nullptr;
    // [not built yet: the ParticleManager, FontManager and WeatherManager of the level]
    spriteEd = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    spriteManager = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    spriteManager->Init(gRenderEnv);
    particleClock.sysClockStart(1);
    pauseTime = 0.0f;
    fogCloudsMade = level20 = 0;
    endOfLevelPoint = Point4d(0, 0, 0, 1);
    return true;
}
bool SfxManager::load(int) { return true; }
bool SfxManager::post_load() { return true; }
bool SfxManager::reset() { return true; }

namespace {
float clockSeconds(const sysClock& c) { return c.running ? static_cast<float>(c.total) / 16777216.0f : 0.0f; }
}  // namespace

bool SfxManager::update() {
    particleClock.sysClockUpdate();  // [not built yet: ParticleManager::Update keeps the particle clock]
    if (paused) {
        if (!pauseApplied) {
            pauseTime = clockSeconds(particleClock);
            if (spriteManager) spriteManager->paused = 1;
            pauseApplied = 1;
        }
    } else if (pauseApplied) {
        const float duration = clockSeconds(particleClock) - pauseTime;
        if (spriteManager) {
            spriteManager->ApplyPausedTime(duration);
            spriteManager->paused = 0;
        }
        pauseApplied = 0;
    }
    // [not built yet: the effect families' updates, FontManager::Update, ParticleManager::Update]
    if (spriteManager) spriteManager->Update(gRenderEnv, &particleClock);
    return true;
}
bool SfxManager::draw() {
    // [not built yet: ParticleManager::Draw, the weather and the bird beams]
    if (spriteManager) spriteManager->Draw();
    return true;
}
void SfxManager::ReleaseSpriteMgrBuffers() {
    if (spriteManager) spriteManager->ReleaseBuffers();
}
bool SfxManager::destroy() {
    // The sprite manager lives in level memory: destroyed in place.
    if (spriteManager) spriteManager->~SpriteManager();
    spriteManager = nullptr;
    spriteEd = nullptr;
    return true;
}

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
