// The debug font: 5 x 7 pixel glyphs of the printable ASCII characters in
// 8 x 8 pixel cells, drawn as untextured sprites (one per run of lit pixels
// in a glyph column), so it needs no graphics memory of its own.
#pragma once
#include "plt/types.h"

enum { kPltDevFontCell = 128 /* one cell, 8 pixels, in GS units */, kPltDevFontPixel = 16 };

// Initialises the debug-text console library (the font needs no set-up; kept
// for the start-up sequence that calls it).
void pltDevConsInit();

// The 5 column bytes of a glyph (bit 0 the top row); null for characters
// outside 0x21..0x7E (drawn as blanks).
const u8* pltDevFontGlyph(char c);

// Quadwords pltDevFontPacket needs for `text` (at most `maxChars` characters).
int pltDevFontSize(const char* text, int maxChars);

// Writes one GIF packet (PACKED, A+D, end of packet) drawing `text` with the
// top-left corner of its first cell at (x, y) in GS primitive coordinates, in
// colour `rgba` (red in bits 0-7), alpha-blended when `blend` is set. At most
// `maxChars` characters; '\n' and other control characters draw nothing.
// Returns the quadwords written, 0 when nothing is lit, or -1 (nothing
// written) when `capacity` quadwords are not enough.
int pltDevFontPacket(u128* buffer, int capacity, int x, int y, u32 rgba, bool blend, const char* text, int maxChars);
