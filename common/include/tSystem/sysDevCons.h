// Showing the platform's debug-font consoles (plt/devcons.h).
//
// Drawing goes through one narrow function (sysSetConsoleDrawFn) that is
// handed everything a console shows in one frame: the alpha-blending packet,
// the backdrop rectangle and the text grid. It is wired to the GS by the
// graphics layer; until then nothing is drawn (tests install their own).
#pragma once
#include "plt/devcons.h"
#include "plt/types.h"

enum { kDevConsColours = kPltDevConsColours, kDevConsCell = kPltDevConsCell };

// What one console shows in one frame.
struct sysConsoleImage {
    const u128* alphaEnv;    // GIF packet setting the blend (source over destination by source alpha)
    unsigned alphaEnvQwords;
    bool backdrop;           // an alpha-blended sprite behind the text
    int backdropX0, backdropY0, backdropX1, backdropY1;  // GS coordinates
    u32 backdropColour;      // RGBA, red in bits 0-7
    const pltDevConsGrid* text;
};
typedef void (*sysConsoleDrawFn)(const sysConsoleImage& image);
void sysSetConsoleDrawFn(sysConsoleDrawFn fn);
void sysConsoleDrawImage(const sysConsoleImage& image);
