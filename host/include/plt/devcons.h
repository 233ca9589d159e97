// The debug-font console library: character grids with a cursor, scrolling
// and a small palette (open, locate, print, clear, colours). What a grid
// shows is drawn by its user with the debug font (plt/devfont.h).
#pragma once
#include "plt/types.h"

enum { kPltDevConsMaxConsoles = 16, kPltDevConsColours = 16, kPltDevConsCell = 128 /* 8 pixels in GS units */ };

struct pltDevConsColour {
    u8 r, g, b, a;
};

struct pltDevConsGrid {
    int x, y;              // top-left corner, GS primitive coordinates
    int columns, lines;
    int cursorColumn, cursorRow;
    u8 colourIndex;        // colour of the text printed next
    pltDevConsColour palette[kPltDevConsColours];
    char* cells;           // columns x lines characters, ' ' where empty
    u8* colours;           // the palette index of each cell
};

// Returns a handle, 0 when the console cannot be opened (a size of 0, or
// every console in use).
int pltDevConsOpen(int x, int y, int columns, int lines);
void pltDevConsClose(int handle);
void pltDevConsClear(int handle);
void pltDevConsLocate(int handle, int column, int row);
// Appends text at the cursor: '\n' starts a new line, a full line wraps, and
// a character written below the last line first scrolls the grid up a line.
void pltDevConsPuts(int handle, const char* text);
void pltDevConsSetColor(int handle, int index, u8 r, u8 g, u8 b, u8 a);
void pltDevConsSetColorIndex(int handle, int index);
// The grid of an open console, null otherwise.
const pltDevConsGrid* pltDevConsGet(int handle);
// Row `row` of the grid without its trailing spaces (for tests and tools).
void pltDevConsLine(int handle, int row, char* out, unsigned size);
