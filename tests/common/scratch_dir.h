// Scratch folders for tests and benchmarks, under the temp directory and
// named with the process id. Every folder handed out is removed when the
// process ends; a scratchdir::Dir removes its own earlier, when it goes away.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace scratchdir {

// The folders this process made. Only the process that made them removes
// them: a forked child that exits leaves its parent's folders alone.
class Registry {
public:
    ~Registry() {
        if (::getpid() != mOwner) return;
        std::error_code ec;
        for (const std::string& dir : mDirs) std::filesystem::remove_all(dir, ec);
    }
    void add(const std::string& dir) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDirs.insert(dir);
    }
    void remove(const std::string& dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::lock_guard<std::mutex> lock(mMutex);
        mDirs.erase(dir);
    }

private:
    const pid_t mOwner = ::getpid();
    std::mutex mMutex;
    std::set<std::string> mDirs;
};

inline Registry& registry() {
    static Registry r;
    return r;
}

// A fresh empty folder <temp>/vorundel-<pid>-<name>: the same name is the same
// folder (emptied again) within one process.
inline std::string folder(const std::string& name) {
    std::string dir =
        std::filesystem::temp_directory_path().string() + "/vorundel-" + std::to_string(::getpid()) + "-" + name;
    registry().add(dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Owns a fresh scratch folder for its own lifetime: for a test whose folder
// is of no use after it, a child process's output included.
class Dir {
public:
    explicit Dir(const std::string& name) : mPath(folder(name)) {}
    ~Dir() { registry().remove(mPath); }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace scratchdir
