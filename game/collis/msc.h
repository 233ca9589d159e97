// Shared angle, distance and volume helpers of the game (msc_ functions).
#pragma once

// a + b, both first wrapped into [0, 2pi), the sum wrapped once.
float msc_sumAngles(float a, float b);
// True when b is nearer (the short way round) to a + pi/2 than to a + 3pi/2.
bool msc_towardLeft(float a, float b);
// The eight-way direction (eDir 0..7) of `angle` relative to `lookDir`.
int msc_getRelDir8(float lookDir, float angle);

// Reads min(maxSize, file size) bytes of the file to the address and
// returns the count; a file that cannot be opened stops the game.
int msc_loadFileToAddr(const char* fileName, unsigned char* address, unsigned maxSize);
// Writes the buffer to the file and returns the write's result; a file that
// cannot be opened stops the game.
int msc_saveToFile(const unsigned char* buffer, unsigned size, const char* fileName);
