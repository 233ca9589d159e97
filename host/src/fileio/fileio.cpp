// The kernel's file I/O: "cdrom0:" reads the disc (with the drive's timing),
// "host0:" reads and writes inside the development folder.
#include "plt/fileio.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "beneath.h"
#include "host/iop.h"
#include "host/options.h"
#include "../sif/iop_run.h"

namespace host {
namespace {

// A descriptor is an index into the table, so valid ones run from 0 to 31.
constexpr int kMaxFiles = 32;

// One open file. `disc` tells which fields count: a host file's position is kept by the host
// kernel, and `pos` stays 0 for it.
struct File {
    bool used = false;
    bool disc = false;
    u32 lsn = 0, size = 0, pos = 0;  // disc files
    int fd = -1;                     // host files
};

struct State {
    File files[kMaxFiles];
};
State fState;
RunState fRun;

// Closes the host descriptors before the table is cleared, as their numbers are stored nowhere
// else.
void resetState() {
    for (File& f : fState.files)
        if (f.used && f.fd >= 0) ::close(f.fd);
    fState = State{};
}

// The way to the table for all but resetState itself: the reset function is set before useRunState
// sees the record.
State& S() {
    fRun.reset = resetState;
    useRunState(fRun);
    return fState;
}

// Null for a number out of range or a free slot, which the callers turn into PLT_EIO_BADF.
File* lookup(int fd) {
    if (fd < 0 || fd >= kMaxFiles || !S().files[fd].used) return nullptr;
    return &S().files[fd];
}

bool timePassed(void* context) { return now() >= *static_cast<Ticks*>(context); }
void nothing(void*) {}

// A disc read takes the drive's time; other threads run meanwhile.
void waitDrive(u32 lsn, u32 count) {
    Ticks until = now() + discReadTime(lsn, count);
    // The event's callback has no work to do; timePassed ends the wait once now() reaches `until`.
    // `until` lives on this stack frame, which lasts as long as the wait.
    scheduleEvent(until, nothing, nullptr);
    waitUntil(timePassed, &until, "a disc file read");
}

// Disc files are read only, so any writing, creating, truncating or appending flag is refused
// before the name is looked up. The lowest free slot becomes the descriptor.
int openDisc(const char* path, int flags) {
    if ((flags & PLT_O_RDWR) != PLT_O_RDONLY || (flags & (PLT_O_CREAT | PLT_O_TRUNC | PLT_O_APPEND)))
        return PLT_EIO_ACCES;
    const DiscFile* f = discFind(path);
    if (!f) return PLT_EIO_NOENT;
    State& s = S();
    for (int i = 0; i < kMaxFiles; i++) {
        if (s.files[i].used) continue;
        s.files[i] = File{true, true, f->lsn, f->size, 0, -1};
        return i;
    }
    return PLT_EIO_MFILE;
}

// The console's error numbers: the classic low ones are the host's too, the
// others differ.
int hostError(int e) {
    // Tested by itself because Linux numbers it 36, above the range passed through below.
    if (e == ENAMETOOLONG) return PLT_EIO_NAMETOOLONG;
    // For example ENOENT (2) becomes -2, while ELOOP (40) falls through to PLT_EIO_IO.
    if (e > 0 && e <= 34) return -e;
    return PLT_EIO_IO;
}

// The host0: path as a name inside the host folder ("a/b/c"); false for
// "..", absolute paths and drive prefixes.
bool hostRelative(const char* path, std::string* out) {
    if (!path) return false;
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // Absolute paths and drive prefixes ("c:") would leave the folder.
    if (p.empty() || p[0] == '/' || p.find(':') != std::string::npos) return false;
    std::string clean;
    size_t i = 0;
    // Empty and "." parts are dropped, so "a\b//./c" becomes "a/b/c". After the last part `i` is
    // one past the size, which ends the loop.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == "..") return false;
        if (!clean.empty()) clean += '/';
        clean += part;
    }
    // A name such as "." means the folder itself, which is no file to open.
    if (clean.empty()) return false;
    *out = clean;
    return true;
}

int refuseOutside(const char* path) {
    message("fileio: host0:%s is outside the host folder; refused", path);
    return PLT_EIO_ACCES;
}

int openHost(const char* path, int flags) {
    std::string rel;
    if (!hostRelative(path, &rel)) return refuseOutside(path);
    int oflags = 0;
    switch (flags & PLT_O_RDWR) {
    case PLT_O_RDONLY: oflags = O_RDONLY; break;
    case PLT_O_WRONLY: oflags = O_WRONLY; break;
    case PLT_O_RDWR: oflags = O_RDWR; break;
    default: return PLT_EIO_INVAL;
    }
    if (flags & PLT_O_CREAT) oflags |= O_CREAT;
    if (flags & PLT_O_TRUNC) oflags |= O_TRUNC;
    if (flags & PLT_O_APPEND) oflags |= O_APPEND;
    // The slot is found before the disk is touched, so a full table creates and truncates nothing.
    State& s = S();
    int slot = -1;
    for (int i = 0; i < kMaxFiles && slot < 0; i++)
        if (!s.files[i].used) slot = i;
    if (slot < 0) return PLT_EIO_MFILE;
    const std::string folder = hostFolder();
    if (flags & PLT_O_CREAT) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    // A folder that is missing, or could not be made above, shows up here as the error returned.
    Fd root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) return hostError(errno);
    // Every name is resolved beneath the folder: a link inside it that
    // points out is refused like "..", and so are the folders made for it.
    if (flags & PLT_O_CREAT) {
        // For "a/b/c.txt" this makes "a" and "a/b"; a name without a folder makes nothing.
        int r = makeFoldersBeneath(root.get(), folderOf(rel));
        if (r == -EXDEV) return refuseOutside(path);
        if (r < 0) return hostError(-r);
    }
    // Not blocking: a pipe or a device would hold the one host thread.
    Fd fd(openBeneath(root.get(), rel, oflags | O_NONBLOCK, 0644));
    // A failed open leaves -errno in the Fd: get() tells the causes apart, and the destructor
    // closes nothing.
    if (fd.get() == -EXDEV) return refuseOutside(path);
    bool special = fd.get() == -ENXIO;  // a pipe with no reader, a device with nothing behind it
    struct stat64 st {};
    // The type is asked of the open descriptor, not of the name, so it is that of the file really
    // opened. The early returns close it through the Fd.
    if (fd.ok() && ::fstat64(fd.get(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return PLT_EIO_ACCES;
        special = !S_ISREG(st.st_mode);
    }
    if (special) {
        message("fileio: host0:%s is not a plain file (a pipe or a device); refused", path);
        return PLT_EIO_ACCES;
    }
    if (!fd.ok()) return hostError(-fd.get());
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // release() hands the descriptor to the table; otherwise the Fd would close it on return.
    s.files[slot] = File{true, false, 0, 0, 0, fd.release()};
    return slot;
}

}  // namespace

// A folder set in the options wins, then "host0" beside the cards: cards at "save/cards" give
// "save/host0". Otherwise it is "host0" in the working directory.
std::string hostFolder() {
    const Options& o = options();
    if (!o.hostDir.empty()) return o.hostDir;
    if (!o.cards.empty()) return (std::filesystem::path(o.cards).parent_path() / "host0").string();
    return "host0";
}

// Works on the text alone and does not look at links. `out` is left as it was when the name is
// refused.
bool hostResolve(const char* path, std::string* out) {
    std::string rel;
    if (!hostRelative(path, &rel)) return false;
    *out = hostFolder() + "/" + rel;
    return true;
}

}  // namespace host

using namespace host;

// The device prefix matches in either case and is cut off: "HOST0:a/b.txt" opens "a/b.txt" in the
// host folder.
int pltOpen(const char* name, int flags) {
    S();
    if (!name) return PLT_EIO_INVAL;
    if (!strncasecmp(name, "cdrom0:", 7)) return openDisc(name + 7, flags);
    if (!strncasecmp(name, "cdrom:", 6)) return openDisc(name + 6, flags);
    if (!strncasecmp(name, "host0:", 6)) return openHost(name + 6, flags);
    if (!strncasecmp(name, "host:", 5)) return openHost(name + 5, flags);
    return PLT_EIO_NOENT;
}

int pltClose(int fd) {
    File* f = lookup(fd);
    if (!f) return PLT_EIO_BADF;
    // Disc files hold -1 here and have nothing to close.
    if (f->fd >= 0) ::close(f->fd);
    *f = File{};
    return 0;
}

int pltRead(int fd, void* buffer, int size) {
    File* f = lookup(fd);
    if (!f) return PLT_EIO_BADF;
    if (size < 0 || (!buffer && size)) return PLT_EIO_INVAL;
    if (!f->disc) {
        ssize_t n = ::read(f->fd, buffer, static_cast<size_t>(size));
        return n < 0 ? hostError(errno) : static_cast<int>(n);
    }
    // A seek may leave the position past the end; the test keeps the subtraction from wrapping and
    // makes such a read return 0.
    u32 n = std::min<u32>(static_cast<u32>(size), f->pos < f->size ? f->size - f->pos : 0);
    if (!n) return 0;
    // Whole sectors are read, from the one holding the first byte to the one holding the last.
    // With sectors of 2048 bytes, lsn 100, pos 2000 and n 100 give sectors 100 to 101, so count is
    // 2.
    u64 first = (static_cast<u64>(f->lsn) * kSectorSize + f->pos) / kSectorSize;
    u64 last = (static_cast<u64>(f->lsn) * kSectorSize + f->pos + n - 1) / kSectorSize;
    u32 count = static_cast<u32>(last - first + 1);
    std::vector<u8> sectors(static_cast<size_t>(count) * kSectorSize);
    waitDrive(static_cast<u32>(first), count);
    // On failure neither the caller's buffer nor the position has changed.
    if (!discReadSectors(static_cast<u32>(first), count, sectors.data())) return PLT_EIO_IO;
    std::memcpy(buffer, sectors.data() + (f->pos % kSectorSize), n);
    f->pos += n;
    return static_cast<int>(n);
}

int pltWrite(int fd, const void* buffer, int size) {
    File* f = lookup(fd);
    if (!f) return PLT_EIO_BADF;
    if (f->disc) return PLT_EIO_ACCES;
    if (size < 0 || (!buffer && size)) return PLT_EIO_INVAL;
    // The host may take fewer bytes than asked; the count it took is returned.
    ssize_t n = ::write(f->fd, buffer, static_cast<size_t>(size));
    return n < 0 ? hostError(errno) : static_cast<int>(n);
}

int pltLseek(int fd, int offset, int whence) {
    File* f = lookup(fd);
    if (!f) return PLT_EIO_BADF;
    if (!f->disc) {
        int w = whence == PLT_SEEK_SET ? SEEK_SET : whence == PLT_SEEK_CUR ? SEEK_CUR : whence == PLT_SEEK_END ? SEEK_END : -1;
        if (w < 0) return PLT_EIO_INVAL;
        off_t r = ::lseek(f->fd, offset, w);
        return r < 0 ? hostError(errno) : static_cast<int>(r);
    }
    // 64 bits hold any position plus any offset without overflow, and -1 marks an unknown
    // `whence`.
    s64 base = whence == PLT_SEEK_SET ? 0 : whence == PLT_SEEK_CUR ? f->pos : whence == PLT_SEEK_END ? f->size : -1;
    if (base < 0) return PLT_EIO_INVAL;
    s64 to = base + offset;
    if (to < 0) return PLT_EIO_INVAL;
    // Going past the end is allowed; the cap keeps the position within the int returned.
    f->pos = static_cast<u32>(std::min<s64>(to, 0x7fffffff));
    return static_cast<int>(f->pos);
}
