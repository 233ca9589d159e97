// The game's file reads and writes by data name ("game\\gametune.dat",
// "game/ruins.lvl"). The names are normalised as the file system does: a
// leading '.' dropped, a trailing ";1" cut, letters upper-cased and '/'
// turned into '\\'.
#pragma once
#include "plt/types.h"

// The file's size in bytes; -1 when it cannot be opened.
int gameFileSize(const char* name);
// Reads up to `max` bytes from the start of the file; -1 when it cannot be
// opened.
int gameFileRead(const char* name, void* buffer, unsigned max);
// Creates or truncates the file and writes the bytes; -1 when it cannot be
// opened for writing.
int gameFileWrite(const char* name, const void* buffer, unsigned size);
// Writes the normalised name (at most size - 1 characters).
void gameFileNormalise(const char* name, char* out, unsigned size);
