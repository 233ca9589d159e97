// The game's whole-file reads by data name ("game\\gametune.dat",
// "game/ruins.lvl") through the system layer's file interface (the data WAD,
// else the disc's own directory), and the development host's copies of data
// files, which the debug menus write back.
#pragma once
#include "plt/types.h"

// The file's size in bytes; -1 when it cannot be opened. With `silent` the
// file system's error behaviour is 0 during the open.
int gameFileSize(const char* name, bool silent = false);
// Whether an optional file is on the disc (asked quietly); a file that is
// there but empty stops the game naming it, instead of passing for absent.
bool gameFileFound(const char* name);
// Reads up to `max` bytes from the start of the file; -1 when it cannot be
// opened.
int gameFileRead(const char* name, void* buffer, unsigned max);
// The development host's copies of data files ("host0:" + the data name).
// The size of the host's copy; -1 when there is none. Only the debug play mode
// looks at the host: in the other modes this is always -1.
int gameHostFileSize(const char* name);
// Reads up to `max` bytes of the host's copy; -1 when it cannot be opened.
int gameHostFileRead(const char* name, void* buffer, unsigned max);
// Writes the buffer as the host's copy, created or cut to nothing first (in
// every play mode); the count written, -1 when it cannot be opened.
int gameHostFileWrite(const char* name, const void* buffer, unsigned size);
