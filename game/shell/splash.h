// A splash screen: up to 64 still pictures over the running game managers,
// with its own frame loop until a key, a time-out, the demo's end or
// inactivity, or an exit requested by its per-frame callback ends it. The
// logo screens and the title front end are splash screens, and so is the
// end-of-game screen.
#pragma once
#include "plt/types.h"
#include "tex/texQV2Image2.h"

class SplashScreen;
class Sprite_TexNoRot;

// Why a splash screen ended: 3 and 4 are free for the update callback.
enum ssExitStatus : s32 {
    SS_EXIT_NONE = 0,
    SS_EXIT_KEY = 1,
    SS_EXIT_TIMEOUT = 2,
    SS_EXIT_USER3 = 3,
    SS_EXIT_USER4 = 4
};

typedef void (*ssUpdateCallback)(SplashScreen* screen, int value);
// Effect events: 0 after the sprite was made, 1 every frame, 2 before it is killed.
typedef void (*ssEffectCallback)(u8 event, int value, Sprite_TexNoRot* sprite);

struct ssSplashScreenSettings {
    float timeout;         // seconds after which the screen ends with status 2
    float keyDelay;        // a key ends the screen only once more than this has passed
    u32 exitKeys;          // controller buttons that end the screen (0: none)
    u32 clear[4];          // clear colour red, green, blue, alpha (low bytes used)
    ssUpdateCallback update;
    s32 updateValue;
    u32 noInactivityTimeout;  // 0: the demo's inactivity limit ends the screen

    ssSplashScreenSettings()
        : timeout(3.4028235e38f), keyDelay(0.0f), exitKeys(0), clear{0, 0, 0, 0}, update(nullptr), updateValue(0),
          noInactivityTimeout(1) {}
};

struct ssStaticImageSettings {
    const char* file;  // an ".at" picture
    s32 x, y;          // in a 640 x 448 frame from the display's top-left corner
    u32 z;             // the sprite's depth
    ssEffectCallback effect;
    s32 effectValue;
};

// The layout frame: 640 x 448 scaled to the display (a field display's
// height at most 448, or 224 in its half-height mode), and the display
// centre in GS 12.4 units.
int ssLayoutHeight();
void ssScreenScale(float* sx, float* sy);
s32 ssCentreX();
s32 ssCentreY();

class SplashScreen {
public:
    enum { kMaxImages = 64 };

    ssSplashScreenSettings settings;
    float timer;  // seconds since the timer was last restarted
    alignas(16) u8 textureObjects[kMaxImages][sizeof(texQV2Image2)];  // built in place
    texQV2Image2* textures[kMaxImages];
    Sprite_TexNoRot* sprites[kMaxImages];
    const ssStaticImageSettings* images;  // the caller's, outliving the screen
    s32 imageCount;
    s32 exitRequest;  // SS_EXIT_NONE while none is requested

    SplashScreen();
    ~SplashScreen() {}
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    void Init(const ssSplashScreenSettings& s, const ssStaticImageSettings* images, int n);
    // The frame loop; the exit status.
    int Run();
    // Stores `s` only when no exit is requested yet; the previous request.
    int RequestExit(int s);
    void ChangeTimeout(float t) {
        settings.timeout = t;
        timer = 0.0f;
    }
    void ResetTimeoutTimer() { timer = 0.0f; }

    void DisplayImages(const ssStaticImageSettings* images, int n);
    void UpdateSprites();
    void KillSprites();

    // The end of one frame: the causes tested in order (key, time-out, exit
    // request, demo end, inactivity), the last one met giving the status;
    // SS_EXIT_NONE when the screen goes on. `pressed` is controller 0's
    // newly-pressed buttons, `frameTime` is added to the timer.
    int EndOfFrame(u32 pressed, float frameTime);
};
