// Start-up of the console-side system layer: the disc file system, the I/O
// processor's modules, DMA and GS paths, the display environment, the debug
// consoles, the controllers, the sound system and the profiler.
#pragma once
#include "plt/types.h"
#include "tSystem/sysDisplayEnv.h"

struct sysSettings {
    u32 reserved = 0x1000000;  // not read by the system layer
    DisplayEnvInfo display{1};
    s32 consoleX = 256;  // status console corner from the view's corner, GS units
    s32 consoleY = 256;
    s32 consoleColumns = 76;
};

extern sysSettings defaultSettings;

// The I/O-processor modules loaded at start-up, in load order.
struct sysModule {
    const char* path;
    s32 argLength;
    const char* args;
};
extern const sysModule aModules[7];

void sysCreate(const sysSettings* settings);
[[noreturn]] void sysDestroy();
