// Reads go to the disc through the kernel's file I/O ("cdrom0:"), writes to
// the development folder ("host0:"). The data WAD's file interface takes
// these over once it is part of the system layer.
#include "gamefile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "plt/fileio.h"

// A null or empty name gives an empty string. Just one leading '.' goes, so "./a" becomes "\A".
void gameFileNormalise(const char* name, char* out, unsigned size) {
    if (!out || size == 0) return;
    unsigned n = 0;
    if (name && *name == '.') name++;
    // Stops one short of size to leave room for the terminator; a longer name is cut without
    // notice.
    for (; name && *name && n + 1 < size; name++) {
        char c = *name == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
        out[n++] = c;
    }
    out[n] = 0;
    if (n >= 2 && !std::strcmp(out + n - 2, ";1")) out[n - 2] = 0;
}

namespace {

int openDisc(const char* name) {
    char norm[160], path[180];
    gameFileNormalise(name, norm, sizeof norm);
    // Puts back the version suffix the disc's file names carry: "game/ruins.lvl" opens as
    // "cdrom0:\GAME\RUINS.LVL;1".
    std::snprintf(path, sizeof path, "cdrom0:%s%s;1", norm[0] == '\\' ? "" : "\\", norm);
    return pltOpen(path, PLT_O_RDONLY);
}

}  // namespace

int gameFileSize(const char* name) {
    int fd = openDisc(name);
    if (fd < 0) return -1;
    int size = pltLseek(fd, 0, PLT_SEEK_END);
    pltClose(fd);
    return size < 0 ? -1 : size;
}

int gameFileRead(const char* name, void* buffer, unsigned max) {
    int fd = openDisc(name);
    if (fd < 0) return -1;
    int got = 0;
    u8* p = static_cast<u8*>(buffer);
    // One read may bring less than asked for, so it goes on until max, the end or an error. An
    // error after opening also returns the bytes so far, so callers must compare the count.
    while (static_cast<unsigned>(got) < max) {
        int r = pltRead(fd, p + got, static_cast<int>(max - got));
        if (r <= 0) break;
        got += r;
    }
    pltClose(fd);
    return got;
}

int gameFileWrite(const char* name, const void* buffer, unsigned size) {
    char norm[160], path[180];
    gameFileNormalise(name, norm, sizeof norm);
    for (char* c = norm; *c; c++)
        if (*c == '\\') *c = '/';
    // The letters stay upper-cased and the path is relative: "/game/a.dat" becomes
    // "host0:GAME/A.DAT".
    std::snprintf(path, sizeof path, "host0:%s", norm[0] == '/' ? norm + 1 : norm);
    int fd = pltOpen(path, PLT_O_WRONLY | PLT_O_CREAT | PLT_O_TRUNC);
    if (fd < 0) return -1;
    int r = pltWrite(fd, buffer, static_cast<int>(size));
    pltClose(fd);
    return r;
}
