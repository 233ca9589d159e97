// Whole-file reads of the texture library, the loading screen and the
// sticker databases (the file system's GetFileSize and LoadFile).
#pragma once
#include "plt/types.h"

// The file's size in bytes, -1 when it does not exist.
int texFileGetSize(const char* name);
// Reads the whole file into `buffer` (at most `capacity` bytes); returns the
// bytes read, -1 when the file cannot be opened.
int texFileLoad(const char* name, void* buffer, u32 capacity);
