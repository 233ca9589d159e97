// The SDL2 window: the picture scaled with its aspect kept, each field paced
// to its deadline on the wall clock (50 Hz or 59.94 Hz).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "host/display.h"
#include "host/kernel.h"
#include "host/sdl_lib.h"
#include "output.h"

namespace host::display {
namespace {

class SdlOutput : public Output {
public:
    SdlOutput(const SdlLib* sdl, u32 scale) : mSdl(sdl), mScale(scale) {}
    ~SdlOutput() override {
        if (mTexture) mSdl->SDL_DestroyTexture(mTexture);
        if (mRenderer) mSdl->SDL_DestroyRenderer(mRenderer);
        if (mWindow) mSdl->SDL_DestroyWindow(mWindow);
        mSdl->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool open() {
        if (mSdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "display: no window (%s); use --headless\n", mSdl->SDL_GetError());
            return false;
        }
        return true;
    }
    void present(const GsPicture& picture, u64) override {
        SDL_Event e;
        while (mSdl->SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE))
                host::stop(0);
        if (!mWindow) {
            // The console picture is 4:3 whatever its pixel size; the scale
            // shrinks until the window fits the screen.
            u32 scale = mScale;
            SDL_Rect screen;
            if (mSdl->SDL_GetDisplayUsableBounds(0, &screen) == 0)
                while (scale > 1 && (640ull * scale > static_cast<u64>(screen.w) ||
                                     480ull * scale > static_cast<u64>(screen.h)))
                    scale--;
            scale = std::min(scale, 16u);
            int w = static_cast<int>(640 * scale), h = static_cast<int>(480 * scale);
            mWindow = mSdl->SDL_CreateWindow("Vorundel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                       SDL_WINDOW_RESIZABLE);
            if (!mWindow) {
                std::fprintf(stderr, "vorundel: no display: use --headless (%s)\n", mSdl->SDL_GetError());
                host::stop(1);
            }
            mRenderer = mSdl->SDL_CreateRenderer(mWindow, -1, SDL_RENDERER_ACCELERATED);
            if (!mRenderer) mRenderer = mSdl->SDL_CreateRenderer(mWindow, -1, 0);
            if (!mRenderer) return;
        }
        if (!mRenderer) return;
        if (!mTexture || mTexW != picture.width || mTexH != picture.height) {
            if (mTexture) mSdl->SDL_DestroyTexture(mTexture);
            mTexW = picture.width;
            mTexH = picture.height;
            mTexture = mSdl->SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                         static_cast<int>(mTexW), static_cast<int>(mTexH));
            mSdl->SDL_RenderSetLogicalSize(mRenderer, 640, 480);
        }
        if (!mTexture) return;
        mSdl->SDL_UpdateTexture(mTexture, nullptr, picture.pixels.data(), static_cast<int>(picture.width * 4));
        mSdl->SDL_RenderClear(mRenderer);
        mSdl->SDL_RenderCopy(mRenderer, mTexture, nullptr, nullptr);
        mSdl->SDL_RenderPresent(mRenderer);
        pace();
    }

private:
    // Each field has an absolute deadline one period after the last one, so
    // SDL_Delay's overshoot never adds up; after a slow field the next ones
    // run at once to catch up, up to a few fields, then the clock restarts.
    void pace() {
        const double period = videoMode() == kVideoPal ? 1.0 / 50.0 : 1001.0 / 60000.0;
        const u64 freq = mSdl->SDL_GetPerformanceFrequency();
        const u64 step = static_cast<u64>(period * static_cast<double>(freq));
        u64 now = mSdl->SDL_GetPerformanceCounter();
        if (!mDeadline || now > mDeadline + 4 * step) mDeadline = now;
        mDeadline += step;
        while ((now = mSdl->SDL_GetPerformanceCounter()) < mDeadline) {
            u64 ms = (mDeadline - now) * 1000 / freq;
            // Sleep to a millisecond before the deadline, then wait the rest.
            if (ms >= 2) mSdl->SDL_Delay(static_cast<u32>(ms - 1));
        }
        // The measured speed in the title, once a second.
        mFieldsShown++;
        if (!mTitleSince) mTitleSince = now;
        if (now - mTitleSince >= freq) {
            double fps = static_cast<double>(mFieldsShown) * static_cast<double>(freq) / static_cast<double>(now - mTitleSince);
            char title[64];
            std::snprintf(title, sizeof title, "Vorundel - %.1f fields/s", fps);
            mSdl->SDL_SetWindowTitle(mWindow, title);
            mTitleSince = now;
            mFieldsShown = 0;
        }
    }

private:
    const SdlLib* mSdl;
    u32 mScale;
    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    SDL_Texture* mTexture = nullptr;
    u32 mTexW = 0, mTexH = 0;
    u64 mDeadline = 0;    // performance-counter time the next field is due
    u64 mTitleSince = 0;  // start of the fields counted for the title
    u32 mFieldsShown = 0;
};

}  // namespace

}  // namespace host::display

namespace host {

bool displayAvailable(std::string* why) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        if (why) why->clear();
        return false;
    }
    if (!why) return true;
    const SdlLib* sdl = sdlLib("a window", why);
    if (!sdl) return false;
    if (sdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = sdl->SDL_GetError();
        return false;
    }
    sdl->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace host

namespace host::display {

std::unique_ptr<Output> makeSdlOutput(u32 scale) {
    std::string why;
    const SdlLib* sdl = sdlLib("a window", &why);
    if (!sdl) {
        std::fprintf(stderr, "display: no window: %s\n", why.c_str());
        return nullptr;
    }
    auto o = std::make_unique<SdlOutput>(sdl, scale);
    if (!o->open()) return nullptr;
    return o;
}

}  // namespace host::display
