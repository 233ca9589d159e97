// The program's diagnostic print: the debug terminal and, when one is named,
// a log file on the development host ("host0:").
#pragma once
#include "plt/types.h"

// Formats into 512 bytes (longer text is cut), writes it to the terminal and
// appends it to the log. Returns 0; nothing for a null format.
int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Typed prints with a tag: "(real) %f", "(uint32) %d" ...
int Printf(float v);
int Printf(unsigned int v);
int Printf(int v);
int Printf(unsigned short v);
int Printf(short v);
int Printf(unsigned char v);
int Printf(signed char v);
int Printf(void* v);

// Names the log "host0:" + name (null clears it). The file is opened for
// each write, appended to and closed again.
void logOpen(const char* name);
void logClose();
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log's path, "" when closed.
const char* logGetPath();

// A string of n spaces (at most 63) for indenting printed trees.
const char* TAB(unsigned n);

// ---- where the text goes ------------------------------------------------------
// The terminal is the C library's stdout. The log goes to the host0: device
// (pltOpen). Tests redirect both; null restores the default.
typedef void (*sysTerminalFn)(const char* text);
typedef void (*sysLogWriteFn)(const char* path, const char* text, unsigned length);
void sysSetTerminalFn(sysTerminalFn fn);
void sysSetLogWriteFn(sysLogWriteFn fn);

// Ends the program for good with a non-zero code (a fatal error).
[[noreturn]] void sysStop(int exitCode);
// Stops the run with a failure the program reports as its one line.
[[noreturn]] void sysStopFailing(int exitCode, const char* line);
