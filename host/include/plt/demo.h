// The publisher's demo-disc library: the launcher's arguments and the return
// to the demo menu when the demo ends.
#pragma once
#include "plt/types.h"

// Why a demo segment ended (a signed 16-bit value in the game): -1 none,
// 2 controller inactivity, 3 play time used up; the game records others.
typedef int pltDemoEndReason;
enum {
    PLT_DEMO_END_NONE = -1,
    PLT_DEMO_END_INACTIVITY = 2,
    PLT_DEMO_END_GAMEPLAY = 3,
};

// Keeps argc/argv for the end call. With fewer than 6 arguments it changes
// nothing; otherwise argv[1]..argv[5] are decimal numbers for the five
// outputs in order. A timeout of 0 means none: the game gets the longest it
// can count (65535 s). Returns 1.
int olvaDemoStart(int argc, char** argv, u16* language, u16* aspect, u16* playMode,
                  u16* inactivityTimeout, u16* gameplayTimeout);
// Returns to the demo menu. No menu program runs on this host: the program
// says why the demo ended (the reason the game passes along) and after how
// long, and ends cleanly (exit code 0). Never returns.
[[noreturn]] void olvaDemoEnd(pltDemoEndReason reason = PLT_DEMO_END_NONE);
