// Names resolved inside a folder without ever leaving it: "..", absolute
// names and symbolic links that lead out are refused (EXDEV). The host
// kernel does it where it can (openat2 with RESOLVE_BENEATH); elsewhere a
// walk of the components does the same, never following a link out.
#pragma once
#include <sys/types.h>

#include <string>

namespace host {

// Opens `rel` ('/'-separated) beneath the folder `dirfd` with open(2) flags
// (O_CLOEXEC is added). Returns a descriptor, or -errno: -EXDEV when the
// name leads out of the folder.
int openBeneath(int dirfd, const std::string& rel, int flags, mode_t mode = 0);

// Makes the folder `rel` and those above it beneath `dirfd` (mkdir -p,
// confined the same way). 0 or -errno.
int makeFoldersBeneath(int dirfd, const std::string& rel);

// The folder part and the last name of `rel` ("" and `rel` for a name
// without a folder).
std::string folderOf(const std::string& rel);
std::string leafOf(const std::string& rel);

// Owns a descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd();
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

}  // namespace host
