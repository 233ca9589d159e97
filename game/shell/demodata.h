// The demo-disc launcher's parameters: the language, the screen aspect, the
// play mode and the two time-outs it passes on the command line, kept for the
// whole run in `gDemoData`. A demo segment ends on controller inactivity or
// when the play time is used up; the boot sequence then returns to the
// launcher through `Shutdown`.
#pragma once
#include "plt/types.h"

struct DemoData {
    u16 Language;           // launcher code: 0 English, 1 French, 2 German, 3 Spanish, 4 Italian
    u16 Aspect;             // stored and printed only
    u16 playMode;           // stored and printed only
    u16 inactivityTimeout;  // seconds without controller input that end a demo segment
    u16 gameplayTimeout;    // seconds of game time that end a segment on levels 2, 7 and 13
    u16 mediaType;          // not filled by the launcher
    u16 masterVolScale;     // 0..10: the volumes are trunc(masterVolScale * 1024 / 10)
    u16 dirSector;          // not filled by the launcher

    DemoData();
    // Reads the launcher's arguments, sets `Game::language` from the launcher's
    // language and prints every field.
    void Startup(int argc, char** argv);
    // Destroys the sound system and returns to the launcher; never returns.
    [[noreturn]] void Shutdown(int reason);

    // The game's language code for a launcher language (0 for unknown codes).
    static u8 GameLanguage(unsigned launcherLanguage);
    // The music, effect, dialogue and movie volume that `masterVolScale` gives.
    s32 MasterVolume() const { return static_cast<s32>(masterVolScale) * 1024 / 10; }
};
static_assert(sizeof(DemoData) == 16);

extern DemoData gDemoData;
