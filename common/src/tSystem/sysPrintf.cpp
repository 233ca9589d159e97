/*
 * Formats text into a fixed buffer and passes it to two replaceable sinks, a terminal function and
 * a log writer. The variadic Printf feeds both, and the typed overloads go through it with a type
 * tag in front of the value. logPrintf feeds the log alone, and does nothing while the path in fn
 * is empty, which is how logOpen and logClose switch logging on and off.
 */
#include "tSystem/sysPrintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plt/fileio.h"

namespace {

constexpr unsigned kBufferSize = 512;
constexpr unsigned kPathSize = 256;

char fn[kPathSize] = "";
constexpr char tabtable[64] = "                                                               ";
static_assert(sizeof(tabtable) == 64 && tabtable[62] == ' ' && tabtable[63] == 0);

void stdoutTerminal(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Open for writing, creating the file (flags 0x202), seek to the end, write,
// close. A failed open is not reported.
void hostLogWrite(const char* path, const char* text, unsigned length) {
    const int fd = pltOpen(path, PLT_O_WRONLY | PLT_O_CREAT);
    if (fd < 0) return;
    pltLseek(fd, 0, PLT_SEEK_END);
    pltWrite(fd, text, static_cast<int>(length));
    pltClose(fd);
}

sysTerminalFn fTerminal = stdoutTerminal;
sysLogWriteFn fLogWrite = hostLogWrite;

}  // namespace

// Null puts the default sink back, so the pointer can be called without a check.
void sysSetTerminalFn(sysTerminalFn f) { fTerminal = f ? f : stdoutTerminal; }
void sysSetLogWriteFn(sysLogWriteFn f) { fLogWrite = f ? f : hostLogWrite; }

int Printf(const char* format, ...) {
    if (!format) return 0;
    char buffer[kBufferSize];
    va_list ap;
    va_start(ap, format);
    // Text past 511 characters is cut here.
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    fTerminal(buffer);
    // Goes through "%s" because the text is already formatted: a percent sign left in it must not
    // be read as a conversion again.
    logPrintf("%s", buffer);
    return 0;
}

int Printf(float v) { return Printf("(real) %f", static_cast<double>(v)); }
int Printf(unsigned int v) { return Printf("(uint32) %d", static_cast<int>(v)); }
int Printf(int v) { return Printf("(int32) %d", v); }
int Printf(unsigned short v) { return Printf("(uint16) %d", v); }
int Printf(short v) { return Printf("(int16) %d", v); }
int Printf(unsigned char v) { return Printf("(uint8) %d", v); }
int Printf(signed char v) { return Printf("(int8) %d", v); }
int Printf(void* v) { return Printf("(void *) 0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(v))); }

void logOpen(const char* name) {
    // Cleared first, so a null name leaves the log closed.
    fn[0] = 0;
    if (name) std::snprintf(fn, sizeof fn, "host0:%s", name);
}

void logClose() { fn[0] = 0; }

const char* logGetPath() { return fn; }

void logPrintf(const char* format, ...) {
    if (!fn[0] || !format) return;
    char buffer[kBufferSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    fLogWrite(fn, buffer, static_cast<unsigned>(std::strlen(buffer)));
}

const char* TAB(unsigned n) {
    // A count past the table would read before it: give the longest indent.
    if (n > 63) n = 63;
    // Points n characters before the terminator at index 63: TAB(4) is tabtable + 59, which reads
    // as four spaces.
    return tabtable + 63 - n;
}
