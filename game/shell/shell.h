// The shell side the game flow calls: the demo launcher's parameters, the
// boot shell, the autosaver and splash screens; the string tables are in
// shell/StringTable.h.
#pragma once
#include "flow/levelstart.h"
#include "plt/types.h"
#include "shell/StringTable.h"
#include "shell/mcgame_save.h"
#include "shell/mcgame_card.h"
#include "shell/autosaver.h"
#include "shell/gameshell.h"

struct DemoData {
    static u16 language;
    static u16 aspect;
    static u16 playMode;
    static u16 inactivityTimeout;  // seconds of pad idle time (60)
    static u16 gameplayTimeout;    // seconds of play (960)
    static s32 masterVolScale;     // 0..10 (10)

    static void Startup(int argc, char** argv);
    [[noreturn]] static void Shutdown(int reason);
};

typedef void (*ssUpdateCallback)(class SplashScreen*, int);
struct ssSplashScreenSettings {
    u8 clear[4];
    float timeout;
    ssUpdateCallback update;
    s32 updateValue;
    float keyDelay;
    u32 exitKeys;
    u32 noInactivityTimeout;
};
struct ssStaticImageSettings;

class SplashScreen {
public:
    ssSplashScreenSettings settings;
    s32 exitStatus;  // -1 until an exit is requested
    void Init(const ssSplashScreenSettings& s, const ssStaticImageSettings* images, int count);
    // Frames run the scripts and the update callback until an exit is
    // requested or the time-out passes.
    int Run();
    void ChangeTimeout(float t) { settings.timeout = t; }
    void ResetTimeoutTimer() {}
    void RequestExit(int status) {
        if (exitStatus < 0) exitStatus = status;
    }
};

