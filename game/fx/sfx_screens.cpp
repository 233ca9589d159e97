// Still screens (a picture shown at once, outside the game loop) and the
// subtitle window the training levels and the slide show speak through.
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "eng/engUtil.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "particle/particle.h"
#include "fx/sfx.h"
#include "shell/StringTable.h"
#include "sprite/font.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"

namespace {

constexpr u32 kScreenDepth = 1048560;  // 0xFFFF0
constexpr int kSubtitleWindowDepth = 1048560;
constexpr size_t kSubtitlePath = 48;
constexpr int kPromptString = 1058;
constexpr float kLastPageClose = 8.0f;  // seconds a laid-out line stays

constexpr const char* kSubtitleDirectories[] = {
    "subtitles\\english\\", "subtitles\\french\\",   "subtitles\\italian\\", "subtitles\\german\\",
    "subtitles\\spanish\\", "subtitles\\japanese\\", "subtitles\\korean\\",
};
constexpr unsigned kLanguages = sizeof kSubtitleDirectories / sizeof kSubtitleDirectories[0];

// The screen's width and height in pixels (a half-height field frame counts double).
void screenSize(int* w, int* h) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    *w = d ? d->settings.width : 640;
    *h = d ? d->settings.height : 448;
    if (d && d->settings.fieldFrame == 1) *h *= 2;
}

void putUv(SprQword& q, u32 u, u32 v) {
    const u32 w[2] = {u, v};
    std::memcpy(&q, w, 8);
}

void putDepth(SprQword& q, u32 z) { std::memcpy(reinterpret_cast<u8*>(&q) + 8, &z, 4); }

// One still-screen column or row: the start of a w-wide window within W,
// one texel short of the far edge.
u16 screenStart(int part, int W, int w) {
    if (part == 0 || W <= w) return 0;
    return static_cast<u16>(part == 1 ? (W - w + 1) >> 1 : W - w - 1);
}

}  // namespace

// ---- still screens ----------------------------------------------------------------------------

namespace {

// The still screen's steps; `uvOf` picks the window once the picture is loaded.
template <class UvOf>
Sprite* staticScreen(SfxManager& fx, const char* file, UvOf uvOf) {
    SpriteManager* sm = fx.spriteManager;
    if (Camera* cam = game.cameraManager.getCurrCamera()) cam->engCamera.Build(1);
    int w, h;
    screenSize(&w, &h);
    Sprite tmpl;
    tmpl.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    tmpl.width = static_cast<float>(w) * 0.5f;
    tmpl.height = static_cast<float>(h) * 0.5f;
    const tCamera* rc = gRenderEnv ? gRenderEnv->camera : nullptr;
    const s32 X = rc ? (static_cast<s32>(rc->centreX) - static_cast<s32>(static_cast<float>(w) * 0.5f * rc->scaleX)) * 16 : 0;
    const s32 Y = rc ? (static_cast<s32>(rc->centreY) - static_cast<s32>(static_cast<float>(h) * 0.5f * rc->scaleY)) * 16 : 0;

    // A missing picture leaves nothing to bind: no still screen.
    alignas(16) u8 imageBytes[sizeof(texQV2Image2)];
    texQV2Image2* image = reinterpret_cast<texQV2Image2*>(imageBytes);
    if (!sm || !sm->LoadTempSpriteTexture(file, image)) return nullptr;
    u16 u = 0, v = 0;
    uvOf(*image, w, h, &u, &v);

    Sprite_TexNoRot* s = sm->DrawSprite(0, &tmpl, SPRITE_FLAG_SCREEN);
    if (s) {
        if (s->gif && s->vtx) {
            s->gif->tex0 = SprQword{sprTex0(image), sprgs::kAddrTex0};
            s->gif->prim.lo = sprgs::kPrimTexNoRotTme;
            s->anim.texture = image;
            image->Reference();
        }
        fontPlaceSprite(s, X, Y, static_cast<s32>(kScreenDepth), 1.0f);
        s->scale = 1.0f;
        s->lifetime = -1;
        if (s->vtx) {
            if (!(s->flags & 16)) s->colour[1].r = s->colour[1].g = s->colour[1].b = 128;
            if (!(s->flags & 32)) {
                s->colour[1].a = 128;
                s->pass = 0;
            }
            std::memcpy(&s->vtx->rgba2, &s->colour[1], 16);
            putDepth(s->vtx->xyz1, kScreenDepth);
            putDepth(s->vtx->xyz2, kScreenDepth);
            putUv(s->vtx->uv1, u * 16u, v * 16u);
            putUv(s->vtx->uv2, (u + static_cast<u32>(w)) * 16u, (v + static_cast<u32>(h)) * 16u);
        }
        for (int i = 0; i < 2; i++) {
            engBeginFrame();
            sm->Update(gRenderEnv, fx.particleManager);
            sm->Draw();
            engEndFrame();
        }
        // The picture goes before the call returns; the sprite keeps its place in GS memory.
        if (s->anim.texture == image) {
            s->anim.texture = nullptr;
            image->UnreferenceSafe();
        }
    }
    // The last reference: the image is destroyed in place, its GS memory freed.
    image->UnreferenceSafe();
    return s;
}

}  // namespace

Sprite* SfxManager::loadStaticScreen(const char* file, unsigned short u, unsigned short v) {
    return staticScreen(*this, file, [u, v](const texQV2Image2&, int, int, u16* pu, u16* pv) {
        *pu = u;
        *pv = v;
    });
}

Sprite* SfxManager::loadStaticScreen(const char* file, eScreenUV position) {
    if (static_cast<u32>(position) > SCREEN_UV_BOTTOM_RIGHT) {
        sysStatus::Error("Unknown UV position for image!");
        return nullptr;
    }
    return staticScreen(*this, file, [position](const texQV2Image2& image, int w, int h, u16* pu, u16* pv) {
        *pu = screenStart(position % 3, image.width, w);
        *pv = screenStart(position / 3, image.height, h);
    });
}

// ---- the subtitle window ----------------------------------------------------------------------

void SfxManager::CreateSubtitleWindow(char* file, unsigned int language, int x0, int y0, int x1, int y1,
                                      short lineSpacing) {
    if (subtitleWindow) return;
    if (language >= kLanguages) {
        sysStatus::Warning("Unsupported language %d for subtitle!", language);
        return;
    }
    char path[kSubtitlePath];
    // A name too long for the path opens nothing.
    if (std::snprintf(path, sizeof path, "%s%s", kSubtitleDirectories[language], file ? file : "") >=
        static_cast<int>(sizeof path)) {
        sysStatus::Warning("SfxManager::CreateSubtitleWindow-subtitle file name too long: %s", file);
        return;
    }
    if (!fontManager) return;
    if (gStringTableManager)
        if (const char* prompt = gStringTableManager->GetString(kPromptString)) {
            std::strncpy(fontManager->promptText, prompt, kFontPromptChars - 1);
            fontManager->promptText[kFontPromptChars - 1] = 0;
        }
    subtitleWindow = fontManager->CreateSubtitleWindow(path, x0, y0, x1, y1, lineSpacing, kSubtitleWindowDepth);
    if (!subtitleWindow) return;
    // A window counted as empty is killed by the font manager's update.
    subtitleWindow->messageCount = 1;
    subtitleOpen = 1;
    subtitleWindow->baseSpeed = language == 1 ? 0.96f : language == 3 ? 0.945f : 0.95f;
}

void SfxManager::TempCloseSubtitleWindow() {
    if (!subtitleWindow) return;
    if (subtitleWindow->message && fontManager) fontManager->KillMessage(subtitleWindow->message);
    else subtitleWindow->HideBackground();
}

bool SfxManager::subtitleBoxIdle() const { return !subtitleWindow || !subtitleWindow->message; }

void SfxManager::SetSubtitleBackgroundRGB(unsigned int r, unsigned int g, unsigned int b) {
    if (!subtitleWindow) {
        sysStatus::Warning("Subtitle Window does not exist");
        return;
    }
    subtitleWindow->setBackgroundRGB(fontManager, spriteManager, r, g, b);
}

void SfxManager::SetSubtitleBackgroundAlpha(unsigned int a) {
    if (!subtitleWindow) {
        sysStatus::Warning("Subtitle Window does not exist");
        return;
    }
    subtitleWindow->setBackgroundAlpha(a);
}

void SfxManager::updateSubtitleTimers() {
    FontManager* fm = fontManager;
    if (!fm) return;
    // A laid-out line closes 8 s after it was finished, unless a page waits.
    if (subtitleLastPageTimer < 0.0f && Game::fSubtitles && fm->subtitlesOn && subtitleWindow &&
        subtitleWindow->done && !fm->pageWaiting && !subtitleClosedByTimer)
        subtitleLastPageTimer = 0.0f;
    if (subtitleLastPageTimer >= 0.0f) {
        subtitleLastPageTimer += game.frameTime;
        if (subtitleLastPageTimer > kLastPageClose) {
            subtitleLastPageTimer = -1.0f;
            TempCloseSubtitleWindow();
            subtitleClosedByTimer = 1;
        }
    }
    // A full page turns by itself 0.4 s after it was revealed.
    if (fm->pageWaiting && ((!paused && !pauseApplied) || fm->updateWhilePaused)) {
        if (autoAdvanceTimer < 0.0f) {
            autoAdvanceTimer = 0.0f;
        } else {
            autoAdvanceTimer += game.frameTime;
            if (autoAdvanceTimer > autoAdvanceTime) {
                if (subtitleWindow) {
                    subtitleWindow->ButtonPromptOff(fm);
                    subtitleWindow->linesToScroll = 1;
                }
                autoAdvanceTimer = -1.0f;
                fm->pageWaiting = 0;
            }
        }
    }
}
