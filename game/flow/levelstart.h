// A level's start settings: the environment start state, camera start and
// end points, the 16 environment colours, four shadow settings, brightness
// and contrast. Read from the level's start file "game/%s.lvl" (format LVL0)
// before the level loads.
#pragma once
#include <cstddef>
#include "env/envYState.h"  // the fog setting and the environment state
#include "plt/types.h"
#include "vecmath.h"


// The plain constructor sets nothing; Default gives the values a level starts from.
struct LevelShadowSettings {
    u8 alpha;
    u8 keep[3];
    float dx, dy, dz;

    void Default() {
        alpha = 48;
        keep[0] = keep[1] = keep[2] = 0;
        dx = -0.25f;
        dy = 0.5f;
        dz = 0.25f;
    }
};
static_assert(sizeof(LevelShadowSettings) == 16);

struct LevelStartInfo {
    u32 valid;
    envYState envState;
    Point4d cameraStart;
    Point4d cameraStartLookAt;
    Point4d cameraEnd;
    Point4d cameraEndLookAt;
    Rgba colours[16];
    LevelShadowSettings shadows[4];
    u8 brightness;
    u8 contrast;
    u8 soundContext;

    LevelStartInfo();
};

// The LVL0 file: 528 bytes; fixed fields end at byte 226.
enum : int { kLevelFileSize = 528, kLevelFileFixedSize = 226 };

enum eLevel : s32;
// Reads the level's start file into `info`; fields the file does not carry
// keep their values. A missing file changes nothing.
void LoadLevelSettings(eLevel level, LevelStartInfo& info);
