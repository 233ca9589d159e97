#include "texManager/texFile.h"

#include <cstdio>

#include "plt/fileio.h"

namespace {

// The disc device's name for a game path ('/' becomes '\').
void discName(const char* name, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "cdrom0:\\%s", name[0] == '\\' ? name + 1 : name);
    for (char* p = out; *p; p++)
        if (*p == '/') *p = '\\';
}

}  // namespace

int texFileGetSize(const char* name) {
    char path[300];
    discName(name, path, sizeof path);
    const int fd = pltOpen(path, PLT_O_RDONLY);
    if (fd < 0) return -1;
    const int size = pltLseek(fd, 0, PLT_SEEK_END);
    pltClose(fd);
    return size;
}

int texFileLoad(const char* name, void* buffer, u32 capacity) {
    char path[300];
    discName(name, path, sizeof path);
    const int fd = pltOpen(path, PLT_O_RDONLY);
    if (fd < 0) return -1;
    int size = pltLseek(fd, 0, PLT_SEEK_END);
    pltLseek(fd, 0, PLT_SEEK_SET);
    if (size > static_cast<int>(capacity)) size = static_cast<int>(capacity);
    const int got = size > 0 ? pltRead(fd, buffer, size) : 0;
    pltClose(fd);
    return got;
}
