/*
 * Measures and reads whole data files by name through the shared file interface, and measures,
 * reads and writes their host copies through the plt calls. No state is kept between calls: each
 * read or write opens the file, does its work and closes it again. A failed open gives -1 in both
 * groups.
 */
#include "flow/gamefile.h"

#include <cstdio>

#include "flow/flow.h"
#include "plt/fileio.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

namespace {

// Whether the data WAD lists the name, asked without the file system's
// "not found" line (a probe for an optional file is no error).
bool inWad(const FileInterface* fs, const char* name) {
    // Normalising edits the name in place, so it works on a copy, and it has to come before the
    // hash. The match is by hash alone.
    char n[256];
    std::snprintf(n, sizeof n, "%s", name);
    FileInterface::normalise_filename(n);
    const u32 h = FileInterface::hash_filename(n);
    for (u32 i = 0; i < fs->wadDirectory->count; i++)
        if (fs->wadDirectory->entries[i].hash == h) return true;
    return false;
}

}  // namespace

int gameFileSize(const char* name, bool silent) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    // In this mode the directory can answer for a missing file, so the file system is not asked at
    // all.
    if (silent && fs->GetWadMode() == 1 && fs->wadDirectory && !inWad(fs, name)) return -1;
    const unsigned behaviour = fs->GetErrorBehavior();
    if (silent) fs->SetErrorBehavior(0);
    const int size = fs->GetFileSize(name, -1);
    // The setting belongs to the shared file system, so the caller's value is put back.
    fs->SetErrorBehavior(behaviour);
    return size;
}

bool gameFileFound(const char* name) {
    const int size = gameFileSize(name, true);
    if (size == 0) sysStatus::Error("gameFileFound - %s is empty\n", name);
    return size > 0;
}

int gameFileRead(const char* name, void* buffer, unsigned max) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name) return -1;
    // The lock covers open, read and close, so each way out after this has to release it.
    fs->EnterFSCriticalSection();
    sysFILE f = fs->Open(name, 1, -1, 0);
    if (f.size == -1) {
        fs->ExitFSCriticalSection();
        return -1;
    }
    // Comparing in 64 bits keeps a large max from turning negative: 0xFFFFFFFF with a 1000-byte
    // file reads 1000.
    const int size = static_cast<s64>(max) < f.size ? static_cast<int>(max) : static_cast<int>(f.size);
    const int got = size > 0 ? fs->Read(buffer, size, f) : 0;
    fs->Close(f);
    fs->ExitFSCriticalSection();
    return got < 0 ? 0 : got;
}

namespace {

// "host0:" + the data name; false when it does not fit.
bool hostPath(const char* name, char (&out)[256]) {
    if (!name) return false;
    const int n = std::snprintf(out, sizeof out, "host0:%s", name);
    // snprintf returns the length it needed, so 256 or more means the path was cut. The prefix
    // takes 6, leaving 249 characters for the name.
    return n > 0 && n < static_cast<int>(sizeof out);
}

int openHost(const char* name, int flags) {
    char path[256];
    return hostPath(name, path) ? pltOpen(path, flags) : -1;
}

}  // namespace

int gameHostFileSize(const char* name) {
    if (s_playMode != kPlayModeDebug) return -1;
    const int fd = openHost(name, PLT_O_RDONLY);
    if (fd < 0) return -1;
    const int size = pltLseek(fd, 0, PLT_SEEK_END);
    pltClose(fd);
    return size < 0 ? -1 : size;
}

int gameHostFileRead(const char* name, void* buffer, unsigned max) {
    if (s_playMode != kPlayModeDebug) return -1;
    const int fd = openHost(name, PLT_O_RDONLY);
    if (fd < 0) return -1;
    // pltRead is given an int count, so larger requests are capped at its maximum.
    const int want = max > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(max);
    const int got = want > 0 ? pltRead(fd, buffer, want) : 0;
    pltClose(fd);
    return got < 0 ? -1 : got;
}

int gameHostFileWrite(const char* name, const void* buffer, unsigned size) {
    const int fd = openHost(name, PLT_O_WRONLY | PLT_O_CREAT | PLT_O_TRUNC);
    if (fd < 0) return -1;
    const int wrote = pltWrite(fd, buffer, static_cast<int>(size));
    pltClose(fd);
    // The write result is passed on as it is, so a caller has to compare it with size to notice a
    // short write.
    return wrote;
}
