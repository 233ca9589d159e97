// The level's distance fog and the changer that moves it from one setting to
// another over a number of frames.
#pragma once
#include <cstddef>
#include "plt/types.h"

// A fog setting: near and far distances, colour, and the fog-enabled byte
// (non-zero: fog on). Level start files and saved games hold it too.
struct envYFogInfo {
    f32 nearDist;
    f32 farDist;
    u8 r, g, b;
    u8 flags;
};
static_assert(sizeof(envYFogInfo) == 12 && offsetof(envYFogInfo, r) == 8 && offsetof(envYFogInfo, flags) == 11);

class envFogChanger {
public:
    s32 active;
    envYFogInfo start;
    envYFogInfo target;
    envYFogInfo current;
    f32 elapsed;
    f32 duration;

    envFogChanger() : active(0), start(), target(), current(), elapsed(0), duration(0) {}
    ~envFogChanger() { Destroy(); }

    void Init(const envYFogInfo& fog);
    void Start(const envYFogInfo& fog, int frames);
    void Update();
    void Destroy() {}
    const envYFogInfo& GetCurrent() const { return current; }
    bool IsActive() const { return active != 0; }
};
