// Resolution beneath a folder: openat2 where the host kernel has it, a walk
// of the components elsewhere (older kernels, user-mode emulators).
#include "beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "host/iop.h"

namespace host {
namespace {

bool fByWalk = false;
bool fNoOpenat2 = false;  // the host kernel said it has no openat2

std::deque<std::string> split(const std::string& path) {
    std::deque<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Longest chain of links followed, as the host kernel allows.
constexpr int kMaxLinks = 40;

int walkOpen(int dirfd, const std::string& rel, int flags, mode_t mode) {
    if (!rel.empty() && rel[0] == '/') return -EXDEV;
    std::deque<std::string> queue = split(rel);
    // The folders entered below `dirfd`, innermost last; ".." leaves one.
    std::vector<Fd> entered;
    auto top = [&] { return entered.empty() ? dirfd : entered.back().get(); };
    int links = 0;
    while (!queue.empty()) {
        std::string part = queue.front();
        queue.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (entered.empty()) return -EXDEV;
            entered.pop_back();
            continue;
        }
        struct stat64 st {};
        if (::fstatat64(top(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // A link: its target is resolved from the folder that holds it.
            if (++links > kMaxLinks) return -ELOOP;
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            ssize_t n = ::readlinkat(top(), part.c_str(), target.data(), target.size());
            if (n < 0) return -errno;
            if (n == 0) return -ENOENT;
            std::string t(target.data(), static_cast<size_t>(n));
            if (t[0] == '/') return -EXDEV;
            std::deque<std::string> more = split(t);
            queue.insert(queue.begin(), more.begin(), more.end());
            continue;
        }
        if (queue.empty()) {
            // O_NOFOLLOW: a link put there since the look above is refused.
            int fd = ::openat(top(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
            return fd < 0 ? -errno : fd;
        }
        int fd = ::openat(top(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -errno;
        entered.emplace_back(fd);
    }
    // The name is the folder itself, or one entered on the way.
    int fd = ::openat(top(), ".", flags | O_CLOEXEC, mode);
    return fd < 0 ? -errno : fd;
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

void setBeneathByWalk(bool on) { fByWalk = on; }

int openBeneath(int dirfd, const std::string& rel, int flags, mode_t mode) {
    // The walk opens one name at a time; the host's limit on a whole path
    // holds for it too.
    if (rel.size() >= PATH_MAX) return -ENAMETOOLONG;
    if (!fByWalk && !fNoOpenat2) {
        open_how how{};
        how.flags = static_cast<u_int64_t>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, dirfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // Missing from the host kernel, or filtered out: walk from now on.
        if (errno != ENOSYS && errno != EPERM) return -errno;
        fNoOpenat2 = true;
    }
    return walkOpen(dirfd, rel, flags, mode);
}

int makeFoldersBeneath(int dirfd, const std::string& rel) {
    if (rel.size() >= PATH_MAX) return -ENAMETOOLONG;
    std::deque<std::string> parts = split(rel);
    std::string prefix;
    for (const std::string& part : parts) {
        std::string parent = prefix;
        prefix += (prefix.empty() ? "" : "/") + part;
        Fd there(openBeneath(dirfd, prefix, O_PATH | O_DIRECTORY));
        if (there.ok()) continue;
        if (there.get() != -ENOENT) return there.get();
        Fd up(openBeneath(dirfd, parent, O_PATH | O_DIRECTORY));
        if (!up.ok()) return up.get();
        // mkdirat never follows a link in the last name.
        if (::mkdirat(up.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return -errno;
        Fd made(openBeneath(dirfd, prefix, O_PATH | O_DIRECTORY));
        if (!made.ok()) return made.get();
    }
    return 0;
}

std::string folderOf(const std::string& rel) {
    size_t cut = rel.find_last_of('/');
    return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}

std::string leafOf(const std::string& rel) {
    size_t cut = rel.find_last_of('/');
    return cut == std::string::npos ? rel : rel.substr(cut + 1);
}

}  // namespace host
