// The visual-effects subsystem fills these in (particles, sprites, fonts,
// weather, faders); until then a level has no effects.
#include "fx/sfx.h"

#include <cstdio>
#include <new>

#include "char/engObj3D.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/scene.h"
#include "particle/particle.h"
#include "sprite/font.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"

SfxManager* gSfxManager = nullptr;

bool SfxManager::init() {
    paused = pauseApplied = 0;
    jetBloodStarts = jetBloodMode = jetBloodJoint = 0;
    // [not built yet: the WeatherManager of the level]
    particleManager = new (memGetGrabAndHold(sizeof(ParticleManager), 16)) ParticleManager;
    spriteEd = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    spriteManager = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    fontManager = new (memGetGrabAndHold(sizeof(FontManager), 16)) FontManager;
    spriteManager->Init(gRenderEnv);
    particleManager->Init(spriteManager);
    spriteSet = spriteEd;
    // The character temporary texture area is lent to the fonts.
    fontManager->Init(particleManager, spriteManager, EngObj3D::tempTextureBlock, EngObj3D::getTempTextureBlockSize());
    fontManager->SetEnableButtonPrompt(false);
    fogCloudsMade = level20 = 0;
    endOfLevelPoint = Point4d(0, 0, 0, 1);
    return true;
}
bool SfxManager::load(int context) {
    if (spriteEd) spriteEd->init("sprite/global.spt");
    static const char* const kFonts[5] = {"fonts\\Font8BitEurope", "fonts\\Inven", "fonts\\ComFontS",
                                          "fonts\\shellS", "fonts\\InvenSUPPL"};
    static const int kContextFonts[2][5] = {{0, 1, 2, 3, 4}, {0, 3, -1, -1, -1}};
    if (fontManager && (context == 0 || context == 1)) {
        texVramManager2::StartTrackingTextures(4);
        memLockTempBuffer();
        texAlignedImage::fileLoadTempBuffer = memGetTempBuffer();
        texAlignedImage::fileLoadTempBufferSize = memGetTempBufferSize();
        for (int f : kContextFonts[context]) {
            if (f < 0) break;
            // A disc without the font's files runs without text rather than stopping.
            char sdb[64];
            std::snprintf(sdb, sizeof sdb, "%s.sdb", kFonts[f]);
            if (gameFileSize(sdb, true) > 0) fontManager->SetDefaultFont(kFonts[f], false, false);
        }
        texAlignedImage::fileLoadTempBuffer = nullptr;
        texAlignedImage::fileLoadTempBufferSize = 0;
        memUnlockTempBuffer();
        texVramManager2::StopTrackingTextures(4);
    }
    if (fontManager && fontManager->fontCount > 0) fontManager->SetDefaultFont(static_cast<unsigned char>(0));
    return true;
}
bool SfxManager::post_load() { return true; }
bool SfxManager::reset() { return true; }

bool SfxManager::update() {
    ParticleManager* pm = particleManager;
    if (paused) {
        if (!pauseApplied && pm) {
            pm->paused = 1;
            pm->pauseTime = pm->ClockTime();
            if (spriteManager) spriteManager->paused = 1;
            if (fontManager) fontManager->paused = 1;
            pauseApplied = 1;
        }
    } else if (pauseApplied) {
        if (pm) {
            pm->paused = 0;
            const float duration = pm->ApplyPausedTime();
            if (spriteManager) {
                spriteManager->ApplyPausedTime(duration);
                spriteManager->paused = 0;
            }
            if (fontManager) {
                fontManager->ApplyPausedTime(duration);
                fontManager->paused = 0;
            }
        }
        pauseApplied = 0;
    }
    // [not built yet: the effect families' updates]
    if (FontManager* fm = fontManager) {
        if (Game::fSubtitles && !fm->subtitlesOn) fm->TurnOnSubtitles();
        else if (!Game::fSubtitles && fm->subtitlesOn) fm->TurnOffSubtitles();
        fm->Update();
    }
    // Particles move their sprites before the sprite manager draws them.
    if (pm) pm->Update(gRenderEnv);
    if (spriteManager) spriteManager->Update(gRenderEnv, pm);
    return true;
}
bool SfxManager::draw() {
    if (particleManager) particleManager->Draw();
    // [not built yet: the weather and the bird beams]
    if (spriteManager) spriteManager->Draw();
    return true;
}
void SfxManager::ReleaseSpriteMgrBuffers() {
    if (spriteManager) spriteManager->ReleaseBuffers();
}
bool SfxManager::destroy() {
    // The managers live in level memory: destroyed in place, the particles
    // first (they release their sprites).
    if (fontManager) fontManager->~FontManager();
    fontManager = nullptr;
    if (particleManager) particleManager->~ParticleManager();
    particleManager = nullptr;
    if (spriteManager) spriteManager->~SpriteManager();
    spriteManager = nullptr;
    spriteEd = spriteSet = nullptr;
    return true;
}

void SfxManager::createfogclouds(float, const Point4d*, unsigned, u8, u8, u8, u8, unsigned) {}

void ScreenEffects::Init() {
    fade.Init();
    brightness.Init();
    contrast[0].Init();
    contrast[1].Init();
    border = ScreenBorder();
    border.SetHeights(kBorderHeight, kBorderHeight);
    starts = loads = 0;
}
// The demo watermark "demo/dog.at" is loaded with the effects' pictures.
void ScreenEffects::Load() { loads++; }
void ScreenEffects::StartLevel() {
    starts++;
    fade.Init();
    brightness.Init();
    contrast[0].Init();
    contrast[1].Init();
    if (game.fadeInAtStart) {
        IColorVector black{0, 0, 0, 128}, clear{0, 0, 0, 0};
        fade.Start(black, clear, kFadeInFrames, nullptr, 0);
    }
}

namespace {
u8 clampByte(s64 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void ScreenEffects::Update() {
    // Brightness: white added above neutral, black blended in below it.
    const s64 b = Game::brightness - 128;
    brightness.alpha1 = b > 0 ? u64{kBlendAdd} : u64{Fader::kAlphaBlend};
    const u8 w = b > 0 ? 255 : 0;
    brightness.currentColour = IColorVector{w, w, w, clampByte(b > 0 ? b : -b)};
    // Contrast about mid-grey 128: above neutral the frame is scaled by 1 + k
    // and k * 128 taken off; below it the frame is blended toward the grey.
    const s64 c = Game::contrast - 128;
    if (c > 0) {
        contrast[0].alpha1 = kBlendScale | (u64{clampByte(c)} << 32);
        contrast[0].currentColour = IColorVector{0, 0, 0, 128};
        contrast[1].alpha1 = kBlendSubtract;
        contrast[1].currentColour = IColorVector{128, 128, 128, clampByte(c)};
    } else {
        contrast[0].alpha1 = Fader::kAlphaBlend;
        contrast[0].currentColour = IColorVector{128, 128, 128, clampByte(-c)};
        contrast[1].alpha1 = Fader::kAlphaBlend;
        contrast[1].currentColour = IColorVector{0, 0, 0, 0};
    }
    fade.Update();
    brightness.Update();
    contrast[0].Update();
    contrast[1].Update();
    border.Update();
}
void ScreenEffects::Draw() { border.Draw(); }
void ScreenEffects::EndOfFrameDraw() {
    // [not built yet: SfxManager::UpdateMoBlurSprites]
    contrast[0].Draw();
    contrast[1].Draw();
    brightness.Draw();
    fade.Draw();
}

bool SfxManager::createJetBlood(Point4d* out, const Vector3d&, const Vector3d&, void*, u32, float, void*, u32, u32) {
    if (out) *out = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    jetBloodStarts++;
    return true;
}
