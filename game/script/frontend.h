// The front-end script interpreter's manager: scripts, threads and the named
// script variables.
#pragma once
#include "plt/types.h"

class FrontendManager {
public:
    enum { kVars = 32, kNameSize = 33, kValueSize = 64 };

    char script[64];  // the current script file, empty when none
    s32 inLevel;      // a level is running
    u64 keyMask;
    s32 count;
    char names[kVars][kNameSize];
    char values[kVars][kValueSize];
    char lastSpawned[40];  // the label of the last script spawned
    s32 spawns;

    void init();
    void init(const char* file);
    void update();
    void destroy();
    void fe_set_data(const char* name, const char* value);
    const char* fe_get_data(const char* name) const;  // null when absent
    float fe_get_number(const char* name) const;
    int fe_spawn(const char* label, int parent);
};

// The one-time in-level hints: 33 is no message.
enum { kTextMessageNone = 33, kTextMessageSlots = 32 };
void IngameTextMessageReset();
// Shows the hint once (skipped during the death sequence, on the arenas and
// when shown before); records it and starts "FrontDisplay%d" when hints are on.
void IngameTextMessage(int id);
// True when the hint is pending in the level manager or was shown before.
bool IngameTextMessageDone(int id);

extern FrontendManager* gFrontendManager;
