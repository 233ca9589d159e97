// The splash screen's pictures and frame loop. While it runs, the game's
// managers tick as in a level frame, so front-end scripts, 3-D objects,
// faders and sound work on it.
#include "shell/splash.h"

#include <cstring>
#include <new>

#include "camera/camera.h"
#include "collis/render.h"
#include "eng/basic.h"
#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "sprite/font.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"
#include "tex/texVramManager2.h"

namespace {

// Bits of a sprite's flags; when one is set, DisplayImages leaves the sprite's colour, or its
// alpha and pass, as DrawSprite made them.
enum : u8 { kLockColour = 16, kLockAlpha = 32 };

// The STR bit stays set while the channel is still transferring, so returning means the DMA no
// longer reads its source memory.
void waitGifIdle() {
    PltDmaChan* gif = pltDmaGetChan(PLT_DMA_GIF);
    while (gif->chcr & kDmaChcrStr) pltSpinWait();
}

// The sprite's second colour into its vertex block.
void putColour(Sprite_TexNoRot* s) {
    if (s->vtx) std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
}

}  // namespace

// A 512-pixel-wide display gives sx = 0.8; a half-height field display, laid out at 224, gives sy
// = 0.5.
void ssScreenScale(float* sx, float* sy) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int w = d ? d->settings.width : 640;
    *sx = static_cast<float>(w) / 640.0f;
    *sy = static_cast<float>(ssLayoutHeight()) / 448.0f;
}

int ssLayoutHeight() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    int h = d ? d->settings.height : 448;
    // A field display draws each field at its own height.
    if (d && d->settings.interlace) {
        // A height of 512 is cut to 224 in the half-height mode and to 448 otherwise; a smaller
        // height is kept.
        const int most = d->settings.fieldFrame == 1 ? 224 : 448;
        if (h > most) h = most;
    }
    return h;
}

s32 ssCentreX() {
    // Positions count sixteenths of a pixel. With no camera the centre is 2048, the middle of the
    // GS's 4096-wide drawing space, which is 32768 here.
    const tCamera* rc = gRenderEnv ? gRenderEnv->camera : nullptr;
    return rc ? static_cast<s32>(rc->centreX * 16.0f) : 2048 * 16;
}

s32 ssCentreY() {
    const tCamera* rc = gRenderEnv ? gRenderEnv->camera : nullptr;
    return rc ? static_cast<s32>(rc->centreY * 16.0f) : 2048 * 16;
}

SplashScreen::SplashScreen()
    : settings(), timer(0.0f), textures{}, sprites{}, images(nullptr), imageCount(0), exitRequest(SS_EXIT_NONE) {}

void SplashScreen::Init(const ssSplashScreenSettings& s, const ssStaticImageSettings* list, int n) {
    settings = s;
    images = list;
    imageCount = n;
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        d->SetClearColor(static_cast<u8>(s.clear[0]), static_cast<u8>(s.clear[1]), static_cast<u8>(s.clear[2]),
                         static_cast<u8>(s.clear[3]));
        d->SetAutoClearFrame(1);
    }
    FlushCache(0);
    for (int i = 0; i < 2; i++) {
        engBeginFrame();
        engEndFrame();
    }
    DisplayImages(list, n);
    // Cleared last, so a request made by an effect's event 0 while the pictures are being built
    // does not end the screen.
    exitRequest = SS_EXIT_NONE;
}

int SplashScreen::RequestExit(int s) {
    const int previous = exitRequest;
    // The first request stands until EndOfFrame takes it. Passing SS_EXIT_NONE changes nothing and
    // simply reads the pending one.
    if (exitRequest == SS_EXIT_NONE) exitRequest = s;
    return previous;
}

void SplashScreen::DisplayImages(const ssStaticImageSettings* list, int n) {
    // textureObjects, textures and sprites are all indexed by the list position, so n must not
    // exceed kMaxImages.
    if (n > kMaxImages)
        sysStatus::Error("SplashScreen::DisplayImages-too many images (%i, max is %i)\n", n,
                         static_cast<int>(kMaxImages));
    if (Camera* cam = game.cameraManager.getCurrCamera()) cam->engCamera.Build(1);
    float sx, sy;
    ssScreenScale(&sx, &sy);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int width = d ? d->settings.width : 640;
    const int height = ssLayoutHeight();
    SpriteManager* sm = game.sfxManager.spriteManager;
    for (int i = 0; i < n && list; i++) {
        const ssStaticImageSettings& im = list[i];
        // Display centre, minus half the display, plus the scaled offset. On a 640-wide display
        // centred at 2048, x = 100 gives 32768 - 5120 + 1600 = 29248, which is pixel 1828.
        const s32 x = ssCentreX() - (width / 2) * 16 + static_cast<s32>(16.0f * static_cast<float>(im.x) * sx);
        const s32 y = ssCentreY() - (height / 2) * 16 + static_cast<s32>(16.0f * static_cast<float>(im.y) * sy);
        FileInterface* fs = FileInterface::pFileSystem;
        if (fs && !fs->HasFile(im.file))
            sysStatus::Error("SpriteManager::LoadTempSpriteTexture-cannot find texture %s\n", im.file);
        texAlignedImage2::StartUsingSystemTempBuffer();
        {
            // The inner block destroys the aligned image before the temp buffer is given back. The
            // waits inside it let the transfers finish while the image still exists.
            texAlignedImage2 aligned(im.file);
            if (aligned.IsValid()) {
                texVramManager2::MakeTransparent(IColorVector{0, 0, 0, 128}, 5, aligned);
                waitGifIdle();
                texQV2Image2* t = new (textureObjects[i]) texQV2Image2(&aligned, false);
                waitGifIdle();
                pltGsSyncPath(0, 0);
                textures[i] = t;
            }
        }
        texAlignedImage2::StopUsingSystemTempBuffer();
        texQV2Image2* t = textures[i];
        // A picture that did not load leaves its slot without a sprite; UpdateSprites and
        // KillSprites skip such slots.
        if (!t || !sm) continue;
        Sprite tmpl;
        tmpl.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
        // Half the picture's size, with the width converted to the 640 frame: 256 texels on a
        // 512-wide display give 128 * 640 / 512 = 160.
        tmpl.width = static_cast<float>(t->width) * 0.5f * 640.0f / static_cast<float>(width);
        tmpl.height = static_cast<float>(t->height) * 0.5f;
        Sprite_TexNoRot* s = sm->DrawSprite(0, &tmpl, SPRITE_FLAG_SCREEN);
        if (!s) continue;
        s->lifetime = -1;
        fontPlaceSprite(s, x, y, static_cast<s32>(im.z), 1.0f);
        s->scale = 1.0f;
        if (!(s->flags & kLockColour)) s->colour[1].r = s->colour[1].g = s->colour[1].b = 128;
        if (!(s->flags & kLockAlpha)) {
            s->colour[1].a = 128;
            s->pass = 0;
        }
        putColour(s);
        // The texture DrawSprite gave the sprite is released first, so that bind starts from none.
        if (s->anim.texture) s->anim.texture->UnreferenceSafe();
        s->anim.texture = nullptr;
        // Binding adds the texture's reference; the whole picture is the UV range.
        if (s->gif && s->vtx) s->bind(t, true);
        sprites[i] = s;
        if (im.effect) im.effect(0, im.effectValue, s);
    }
}

void SplashScreen::UpdateSprites() {
    for (int i = 0; i < imageCount && images; i++)
        if (sprites[i] && images[i].effect) images[i].effect(1, images[i].effectValue, sprites[i]);
}

void SplashScreen::KillSprites() {
    SpriteManager* sm = game.sfxManager.spriteManager;
    // All slots are swept, not just imageCount. DisplayImages can be given a longer list than
    // Init's, and the sprites beyond imageCount have no entry in images to take an effect from.
    for (int i = 0; i < kMaxImages; i++) {
        Sprite_TexNoRot* s = sprites[i];
        if (!s) continue;
        if (images && i < imageCount && images[i].effect) images[i].effect(2, images[i].effectValue, s);
        // The sprite's binding and the load's own reference go together.
        if (texQV2Image2* t = s->anim.texture) {
            // Cleared before KillSprite, which then finds no texture on the sprite to release a
            // second time. The count stops at 0: 3 becomes 1, while 2 and 1 become 0.
            s->anim.texture = nullptr;
            t->refCount = t->refCount > 2 ? static_cast<u16>(t->refCount - 2) : 0;
        }
        if (sm) sm->KillSprite(s);
        sprites[i] = nullptr;
    }
    // Textures go in a second pass, once no sprite is left that could draw them. They were built
    // in place in textureObjects, so the destructor is called directly and nothing is freed.
    for (int i = 0; i < kMaxImages; i++) {
        if (!textures[i]) continue;
        textures[i]->~texQV2Image2();
        textures[i] = nullptr;
    }
}

int SplashScreen::EndOfFrame(u32 pressed, float frameTime) {
    int status = SS_EXIT_NONE;
    // The timer does not yet include this frame and must exceed the delay, so even with a keyDelay
    // of 0 a key pressed while the timer is still 0 is ignored.
    if ((pressed & settings.exitKeys) && timer > settings.keyDelay) status = SS_EXIT_KEY;
    timer += frameTime;
    if (timer >= settings.timeout) status = SS_EXIT_TIMEOUT;
    // The request is used up here even when the demo's end or inactivity then replaces its status.
    if (exitRequest != SS_EXIT_NONE) {
        status = exitRequest;
        exitRequest = SS_EXIT_NONE;
    }
    // The reason is not reset here, so while it stays set a splash screen ends after a single
    // frame.
    if (game.demoEndReason != kDemoEndNone) status = SS_EXIT_TIMEOUT;
    if (!settings.noInactivityTimeout) {
        const PadManager& pm = game.padManager;
        for (int i = 0; i < pm.padCount; i++) {
            const Pad& pad = pm.pads[i];
            // Whole seconds are compared: with a limit of 30, an idle time of 29.9 counts as 29
            // and does not end the screen. Pads without a controller are passed over.
            if (pad.controller && static_cast<u32>(pad.idleTime) >= gDemoData.inactivityTimeout) {
                game.demoEndReason = kDemoEndIdle;
                status = SS_EXIT_TIMEOUT;
                break;
            }
        }
    }
    return status;
}

// Ending the loop kills the sprites and textures, so the pictures must be built again before
// another run that is to show them.
int SplashScreen::Run() {
    timer = 0.0f;
    for (;;) {
        engBeginFrame();
        StartDraw();
        // The controllers are read first, because the pad manager's update and the newButtons test
        // at the end of the frame both come after it.
        if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) cs->Update();
        game.padManager.update();
        game.objManager.update();
        game.sceneManager.update();
        game.frontendManager.update();
        game.cameraManager.update();
        game.soundManager.update();
        game.levelManager.updateFaders();
        // Effects and the update callback run after the managers and before the drawing, so their
        // changes show in the same frame. An exit requested by the callback is taken by this
        // frame's EndOfFrame.
        UpdateSprites();
        if (settings.update) settings.update(this, settings.updateValue);
        game.objManager.drawAllObj();
        game.sceneManager.draw();
        game.sfxManager.update();
        game.sfxManager.draw();
        if (gLevelManager) {
            engWaitD1();
            pltGsSyncPath(0, 0);
            gLevelManager->endOfFrameDraw();
        }
        sysControlSystem* cs = sysControlSystem::s_ControlSystem;
        sysController* pad0 = cs ? cs->GetController(0) : nullptr;
        const int status = EndOfFrame(pad0 ? pad0->newButtons : 0, engGetFrameTime());
        pltGsSyncPath(0, 0);
        if (sysStatus::pTheStatus) sysStatus::pTheStatus->Draw(true);
        pltGsSyncPath(0, 0);
        main_handleScreenGrab();
        engEndFrame();
        game.sfxManager.ReleaseSpriteMgrBuffers();
        // Tested only after engEndFrame, so the last frame is closed before its sprites and
        // textures are destroyed.
        if (status != SS_EXIT_NONE) {
            KillSprites();
            return status;
        }
    }
}
