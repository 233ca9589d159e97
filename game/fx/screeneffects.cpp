// The level's screen effects: the fade from black, the brightness and
// contrast overlays, the letterbox border, the demo watermark of level 13 and
// the alpha/depth test around the end-of-frame effects.
#include <cstring>
#include <new>

#include "flow/game.h"
#include "fx/sfx.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "script/frontend.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGifContext.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"

namespace {

// Level memory for one part (the effects do not own it: destroyed, not freed).
template <class T>
T* levelPart(size_t align) {
    // Returns null when level memory runs out, which is why the methods below test each part
    // before using it.
    void* at = memGetGrabAndHold(sizeof(T), align);
    return at ? new (at) T() : nullptr;
}

// Both sendTest calls of a frame reuse this memory; the wait after the send keeps the second from
// overwriting a packet still being read.
alignas(16) u128 fTestPacket[2];

// TEST_1 on the direct GIF path, waited for before and after.
void sendTest(u64 value) {
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    chan->chcr &= ~kDmaChcrTte;
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;
    fTestPacket[0] = {texgs::gifTag(1, true, false, 0, texgs::kFlgPacked, 1), texgs::kRegsAd};
    fTestPacket[1] = {value, texgs::kTest_1};
    FlushCache(0);
    pltDmaSendN(chan, fTestPacket, 2);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
}

// Equal start and end colours with a length of 0 make a constant overlay instead of a fade. The
// Update call follows at once because ScreenEffects::Update restarts these faders every frame.
void startHeld(Fader* f, u8 alpha) {
    IColorVector c{255, 255, 255, alpha};
    f->Start(c, c, 0, nullptr, 0);
    f->Update();
}

// Screen sprites keep integer bits in the float position fields, so the values are copied as
// bytes; a plain assignment would convert them to floats.
void putScreenPosition(Sprite* s, s32 x, s32 y, s32 z) {
    std::memcpy(&s->position.x, &x, 4);
    std::memcpy(&s->position.y, &y, 4);
    std::memcpy(&s->position.z, &z, 4);
}

// The sprite's second colour's alpha into its vertex block, with its blending flag.
void putAlpha(Sprite_TexNoRot* s, s32 alpha) {
    // The whole 16-byte colour is copied, not just the alpha, so the red, green and blue in
    // colour[1] must already be right.
    s->colour[1].a = alpha;
    if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
}

}  // namespace

ScreenEffects::ScreenEffects()
    : fader(nullptr), brightness(nullptr), contrastScale(nullptr), contrastOffset(nullptr), border(nullptr),
      watermarkImage(nullptr), watermark(nullptr) {}

ScreenEffects::~ScreenEffects() { Destroy(); }

void ScreenEffects::Init() {
    fader = levelPart<Fader>(8);
    brightness = levelPart<Fader>(8);
    contrastScale = levelPart<Fader>(8);
    contrastOffset = levelPart<Fader>(8);
    border = levelPart<ScreenBorder>(16);
    if (border) border->SetHeights(kBorderHeight, kBorderHeight);
}

void ScreenEffects::Load() {
    // Every level loads it; only level 13 shows it.
    watermarkImage = TexFindOrLoad("demo/dog.at");
    // The sprite is made later, by UpdateWatermark, once the sprite manager can supply one.
    watermark = nullptr;
}

void ScreenEffects::StartLevel() {
    if (fader && game.fadeInAtStart) {
        fader->Init();
        // The fade goes from black at alpha 128 to alpha 0 over kFadeInFrames; without
        // fadeInAtStart the fader is left alone.
        IColorVector black{0, 0, 0, 128}, clear{0, 0, 0, 0};
        fader->Start(black, clear, kFadeInFrames, nullptr, 0);
    }
    if (brightness) {
        brightness->Init();
        brightness->alpha1 = kBrightnessUp;
    }
    if (contrastScale && contrastOffset) {
        contrastScale->Init();
        contrastOffset->Init();
        contrastScale->alpha1 = kContrastScale;
        contrastOffset->alpha1 = kContrastRaise;
    }
}

void ScreenEffects::Update() {
    if (fader) fader->Update();
    if (brightness) {
        // 128 is neutral. A setting of 200 gives alpha 36 with the brightening blend; 100 gives
        // -14, drawn as alpha 14 with the darkening one.
        s64 d = (Game::brightness - 128) / 2;
        if (d < 0) {
            brightness->alpha1 = kBrightnessDown;
            d = -d;
        } else {
            brightness->alpha1 = kBrightnessUp;
        }
        startHeld(brightness, static_cast<u8>(d));
    }
    if (contrastScale && contrastOffset) {
        // A contrast of 160 gives c = 16: scale alpha 144 and offset alpha 2, raising. A contrast
        // of 96 gives 112 and 2, lowering. The clamp at -127 keeps the scale alpha at 1 or more.
        s64 c = (Game::contrast - 128) / 2;
        s64 scale = c;
        if (scale < 0 && scale < -127) scale = -127;
        contrastScale->alpha1 = kContrastScale;
        startHeld(contrastScale, static_cast<u8>(128 + scale));
        contrastOffset->alpha1 = c < 0 ? kContrastLower : kContrastRaise;
        startHeld(contrastOffset, static_cast<u8>((c < 0 ? -c : c) / 8));
    }
    if (border) border->Update();
    UpdateWatermark();
}

void ScreenEffects::UpdateWatermark() {
    if (!gLevelManager || static_cast<int>(gLevelManager->level) != kWatermarkLevel) return;
    SpriteManager* sm = gSfxManager ? gSfxManager->spriteManager : nullptr;
    if (!watermark) {
        if (!sm || !watermarkImage) return;
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        const s32 w = d ? d->settings.width : 640, h = d ? d->settings.height : 448;
        Sprite t;
        t.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        t.width = static_cast<float>(watermarkImage->width) * 0.5f;
        t.height = static_cast<float>(watermarkImage->height) * 0.5f;
        Sprite_TexNoRot* s = sm->DrawSprite(2, &t, SPRITE_FLAG_SCREEN);
        if (!s) return;  // tried again next frame
        // Kept until Destroy kills it: a one-frame sprite would go back to
        // the pool at the frame's end, and the next screen sprite (a line of
        // text) would take the record this pointer still names.
        s->lifetime = -1;
        // Drops the reference to the texture the sprite came with before watermarkImage is bound
        // in its place.
        if (s->anim.texture) s->anim.texture->UnreferenceSafe();
        s->anim.texture = nullptr;
        // Positions are in sixteenths of a pixel: a 640 x 448 frame gives 2240 and 2212, stored as
        // 35840 and 35392.
        putScreenPosition(s, (w / 2 + 1920) * 16, (h / 2 + 1988) * 16, kWatermarkZ);
        if (s->gif && s->vtx) s->bind(watermarkImage, true);
        s->scale = 1.0f;
        if (!(s->flags & kLockColour)) {
            s->colour[1].r = s->colour[1].g = s->colour[1].b = 128;
            if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
        }
        if (!(s->flags & kLockAlpha)) {
            putAlpha(s, kWatermarkAlpha);
            s->pass = 1;
        }
        if (s->vtx) {
            // The depth sits in the low 32 bits; the mask keeps the upper half of the word as it
            // was.
            s->vtx->xyz1.hi = (s->vtx->xyz1.hi & ~u64{0xFFFFFFFF}) | kWatermarkZ;
            s->vtx->xyz2.hi = (s->vtx->xyz2.hi & ~u64{0xFFFFFFFF}) | kWatermarkZ;
        }
        sprSetAlphaRegister(s, kWatermarkBlend);
        watermark = s;
    }
    if (watermark->flags & kLockAlpha) return;
    s32 a = watermark->colour[1].a;
    // The variable's presence hides the sprite, whatever its value. The alpha moves one step a
    // frame towards 0 or kWatermarkAlpha, so hiding from 3 takes three frames.
    const bool hidden = game.frontendManager.variables.find(StaticString<32>("script_disable_dog_sprite")) >= 0;
    const s32 next = hidden ? (a > 0 ? a - 1 : 0) : (a < kWatermarkAlpha ? a + 1 : kWatermarkAlpha);
    if (next == a) return;
    putAlpha(watermark, next);
    watermark->pass = next == 128 ? 0 : 1;
}

void ScreenEffects::Draw() {
    if (border) border->Draw();
}

// The changed test holds for all the overlays and the motion blur, and the last line puts the
// default back. An early return between the two would leave the wrong test set for later drawing.
void ScreenEffects::EndOfFrameDraw() {
    sendTest(kTestNeverFbOnly);
    if (fader) fader->Draw();
    if (brightness) brightness->Draw();
    // At the neutral setting of 128 both contrast passes are skipped; otherwise the scale is drawn
    // before the offset.
    if (contrastScale && contrastOffset && Game::contrast != 128) {
        contrastScale->Draw();
        contrastOffset->Draw();
    }
    if (game.debug.motionBlur && gSfxManager) gSfxManager->UpdateMoBlurSprites();
    sendTest(kTestDefault);
}

// Parts are destroyed in place because their memory belongs to the level. Run this before
// SfxManager::destroy, which nulls the sprite manager needed to kill the watermark. The sprite
// goes before the image bound to it.
void ScreenEffects::Destroy() {
    Fader** faders[4] = {&fader, &brightness, &contrastScale, &contrastOffset};
    for (Fader** f : faders) {
        if (*f) (*f)->~Fader();
        *f = nullptr;
    }
    if (border) border->~ScreenBorder();
    border = nullptr;
    if (watermark && gSfxManager && gSfxManager->spriteManager) {
        gSfxManager->spriteManager->KillSprite(watermark);
        watermark = nullptr;
    }
    if (watermarkImage) destroyTexImage(watermarkImage);
    watermarkImage = nullptr;
}
