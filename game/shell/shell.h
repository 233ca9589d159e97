// The shell side the game flow calls: the demo launcher's parameters, the
// boot shell, the autosaver and splash screens; the string tables are in
// shell/StringTable.h.
#pragma once
#include "flow/levelstart.h"
#include "plt/types.h"
#include "shell/StringTable.h"
#include "shell/mcgame_save.h"
#include "shell/mcgame_card.h"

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

struct gsInput {
    s32 returning;
    s32 unused;
};
struct gsOutput {
    s32 result;
};

class GameShell {
public:
    gsInput input;
    GameShell();
    ~GameShell();
    void Init(const gsInput& in);
    void Run(gsOutput& out);
};

class AutoSaver {
public:
    s32 requested;
    void Init() { requested = 0; }
    void Update() {}
    void RequestAutoSave(unsigned, float, int) {}
    void CancelAutoSaveRequest() { requested = 0; }
};

typedef void (*ssUpdateCallback)(class SplashScreen*, int);
struct ssSplashScreenSettings {
    u8 clear[4];
    float timeout;
    ssUpdateCallback update;
};

class SplashScreen {
public:
    ssSplashScreenSettings settings;
    s32 exitStatus;  // -1 until an exit is requested
    void Init(const ssSplashScreenSettings& s, const void* images, int count);
    int Run();
    void RequestExit(int status) {
        if (exitStatus < 0) exitStatus = status;
    }
};

