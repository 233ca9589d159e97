// Immediate GS drawing of the system layer's debug output: GIF packets sent
// on the GIF channel and waited for, the console draw function that puts the
// status consoles on screen through the debug font, and solid rectangles.
#pragma once
#include "plt/types.h"
#include "tSystem/sysDevCons.h"

// Sends `qwc` quadwords of GIF packets and waits for the transfer.
void sysGsSend(const u128* packet, int qwc);
// A solid sprite from (x0, y0) to (x1, y1), GS coordinates, alpha-blended
// when `blend` is set.
void sysGsRect(int x0, int y0, int x1, int y1, u32 rgba, bool blend);
// Text in the debug font at (x, y), at most `maxChars` characters.
void sysGsText(int x, int y, u32 rgba, const char* text, int maxChars);
// The console draw function (sysSetConsoleDrawFn) that draws on the GS.
void sysConsoleGsDraw(const sysConsoleImage& image);
