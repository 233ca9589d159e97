// A debug-font text console: a character grid with a cursor, scrolling and
// a small palette, the operations the status console needs of the platform's
// debug-font console library (open, locate, print, clear, colours, draw).
//
// Drawing goes through one narrow function (sysSetConsoleDrawFn) that is
// handed everything a console shows in one frame: the alpha-blending packet,
// the backdrop rectangle and the text grid. It is wired to the GS by the
// graphics layer; until then nothing is drawn (tests install their own).
#pragma once
#include "plt/types.h"
#include "vecmath.h"

enum { kDevConsMaxConsoles = 16, kDevConsColours = 16, kDevConsCell = 128 /* 8 pixels in GS units */ };

struct sysDevConsGrid {
    int x, y;              // top-left corner, GS primitive coordinates
    int columns, lines;
    int cursorColumn, cursorRow;
    u8 colourIndex;        // colour of the text printed next
    Rgba palette[kDevConsColours];
    char* cells;           // columns x lines characters, ' ' where empty
    u8* colours;           // the palette index of each cell
};

// Returns a handle, 0 when the console cannot be opened (a size of 0, or
// every console in use).
int sysDevConsOpen(int x, int y, int columns, int lines);
void sysDevConsClose(int handle);
void sysDevConsClear(int handle);
void sysDevConsLocate(int handle, int column, int row);
// Appends text at the cursor: '\n' starts a new line, a full line wraps, and
// a character written below the last line first scrolls the grid up a line.
void sysDevConsPuts(int handle, const char* text);
void sysDevConsSetColor(int handle, int index, u8 r, u8 g, u8 b, u8 a);
void sysDevConsSetColorIndex(int handle, int index);
// The grid of an open console, null otherwise.
const sysDevConsGrid* sysDevConsGet(int handle);
// Row `row` of the grid without its trailing spaces (for tests and tools).
void sysDevConsLine(int handle, int row, char* out, unsigned size);

// What one console shows in one frame.
struct sysConsoleImage {
    const u128* alphaEnv;    // GIF packet setting the blend (source over destination by source alpha)
    unsigned alphaEnvQwords;
    bool backdrop;           // an alpha-blended sprite behind the text
    int backdropX0, backdropY0, backdropX1, backdropY1;  // GS coordinates
    u32 backdropColour;      // RGBA, red in bits 0-7
    const sysDevConsGrid* text;
};
typedef void (*sysConsoleDrawFn)(const sysConsoleImage& image);
void sysSetConsoleDrawFn(sysConsoleDrawFn fn);
void sysConsoleDrawImage(const sysConsoleImage& image);
