// The memory-card library over host folders: each card slot is a folder,
// every command ends after polls, and a written file goes to a temporary
// file that replaces the old one only when it is closed, so a crash never
// leaves half a save. Names are resolved beneath the card's folder: a link
// in it that leads out is no card entry.
#include "plt/mc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../fileio/beneath.h"
#include "../sif/iop_run.h"
#include "host/iop.h"
#include "host/options.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// card() finds a card at port * kPadSlots + slot, so the array needs one place for each pair that
// validCard accepts.
constexpr int kCards = kPadPorts * kPadSlots;
// The descriptor given to the program is an index into this table, so the number also bounds what
// handle() accepts.
constexpr int kMaxFiles = 8;  // across both cards
// A longer path component is refused, not cut: cardPath returns false and doRename answers
// PLT_MC_RES_FAILREPLACE.
constexpr size_t kNameMax = 31;
// The attribute words makeEntry reports for a folder and for a file. doSetFileInfo stores no
// attributes, so a listing shows one of these two whatever was set.
constexpr u16 kAttrDir = 0x8427;
constexpr u16 kAttrFile = 0x8497;

// They stand outside State, so resetState leaves them alone. One element serves every slot of its
// port. doGetInfo and doFormat also write here, to clear a flag that has done its work.
McFaults fFaults[kPadPorts];  // test settings; they last across runs

// What is remembered of a card between commands. doGetInfo drops the folder and the listing when
// it takes the card for a new one.
struct Card {
    bool known = false;  // seen by a get-info since start-up
    std::string cwd = "/";
    // Filled by doGetDir when its mode is 0; calls with another mode go on from listingNext
    // without reading the folder again.
    std::vector<PltMcTblGetDir> listing;
    size_t listingNext = 0;
};

// One open file. It is a plain value that is copied into the table and has no destructor that
// closes fd, so whoever overwrites a used element must close the descriptor first.
struct File {
    bool used = false;
    int port = 0, slot = 0;
    std::string path;      // the card file ("DIR/NAME" in the card's folder)
    std::string temp;      // the temporary file written instead (writable opens)
    // For a writable open this is the temporary file, for a read-only one the card file itself.
    int fd = -1;
    // Once failed is set, doWrite refuses more data and doClose skips the commit, so the old card
    // file stays as it was.
    bool write = false, read = false, failed = false;
    // The position is kept here and passed to pread and pwrite. The descriptor's own offset does
    // not count, so copyInto may move it freely.
    u32 pos = 0;
};

// The one command that can be pending. startCommand fills it and pltMcSync runs it, so no card
// work is done at the call that asks for it.
struct Command {
    bool active = false;
    int func = 0;
    int polls = 0;
    // Holds the arguments by value, but the caller's buffers and result pointers only as pointers:
    // they must stay valid until pltMcSync has run the command.
    std::function<int()> run;
};

// Everything that belongs to one run of the program; resetState puts it all back to its start
// values at once.
struct State {
    bool inited = false;
    bool saidReadOnly = false;
    Card cards[kCards];
    File files[kMaxFiles];
    Command command;
};
State fState;
RunState fRun;

// The descriptors must be closed before the assignment below, which forgets their numbers.
// Temporary files stay on the host until the next pltMcInit removes their folder.
void resetState() {
    // Like a crash: open files are dropped without replacing the card files.
    for (File& f : fState.files)
        if (f.used && f.fd >= 0) ::close(f.fd);
    fState = State{};
}

// Sets the reset function and hands fRun to useRunState before giving out the state. fileOpen and
// doFormat read fState directly, which works because startCommand has already come through here.
State& S() {
    fRun.reset = resetState;
    useRunState(fRun);
    return fState;
}

// startCommand makes this test before it accepts a command, so the command bodies can index cards
// and faults without checking again.
bool validCard(int port, int slot) { return port >= 0 && port < kPadPorts && slot >= 0 && slot < kPadSlots; }
Card& card(int port, int slot) { return S().cards[port * kPadSlots + slot]; }
const McFaults& faults(int port) { return fFaults[port]; }

std::string cardsRoot() { return options().cards.empty() ? std::string("cards") : options().cards; }
// The marker lies beside the card's folder ("cards/slot0.unformatted"), so it shows in no listing,
// takes no clusters and is not removed with the card's contents.
std::string unformattedMarker(int port, int slot) { return mcFolder(port, slot) + ".unformatted"; }
// Under the same root as the card folders because commit renames from here into a card, and a
// rename cannot cross file systems.
std::string tempFolder() { return cardsRoot() + "/.tmp"; }

// A slot has a card exactly when its host folder exists and no fault hides it. A host error counts
// as no card, since the error_code form does not throw.
bool present(int port, int slot) {
    std::error_code ec;
    return !faults(port).noCard && fs::is_directory(mcFolder(port, slot), ec);
}

bool formatted(int port, int slot) {
    std::error_code ec;
    return !faults(port).unformatted && !fs::exists(unformattedMarker(port, slot), ec);
}

// The card's state for a command: 0 usable, else the result to give.
int cardReady(int port, int slot) {
    // Absence is tested before the format, so a missing card is not reported as an unformatted
    // one.
    if (!present(port, slot)) return PLT_MC_RES_NOCARD;
    if (!formatted(port, slot)) return PLT_MC_RES_NOFORMAT;
    return 0;
}

// Resolves a card path (relative to the current folder unless it starts
// with '/') to its components; false for a name too long.
bool cardPath(int port, int slot, const char* name, std::vector<std::string>* parts) {
    if (!name) return false;
    std::string p = name;
    // With the current folder "/A", the name "../B/./C" becomes "/A/../B/./C": A is pushed and
    // popped again, "." is skipped, and B and C remain. The double slash that a current folder of
    // "/" gives is an empty part and is skipped too.
    std::string full = (!p.empty() && p[0] == '/') ? p : card(port, slot).cwd + "/" + p;
    parts->clear();
    size_t i = 0;
    // The test is <= so that the last part is taken as well. There j is the full size and i
    // becomes one more, which ends the loop.
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        // ".." stops at the card's root; nothing above it can be named.
        if (part == "..") {
            if (!parts->empty()) parts->pop_back();
            continue;
        }
        if (part.size() > kNameMax) return false;
        parts->push_back(part);
    }
    return true;
}

// A card path as a name in the card's folder ("" for its root).
std::string relPath(const std::vector<std::string>& parts) {
    std::string r;
    for (const std::string& p : parts) r += (r.empty() ? "" : "/") + p;
    return r;
}

// The 64-bit forms of stat and readdir throughout: the 32-bit ones fail on
// the 64-bit folder offsets and sizes of today's host file systems.

// Opens an entry beneath the card's folder (open(2) flags); -errno inside
// on failure.
Fd openEntry(int port, int slot, const std::string& rel, int flags) {
    // O_PATH is enough for a folder that serves just as the starting point of the lookup. On
    // failure the Fd carries -errno, which commit and copyInto turn back into a positive errno.
    Fd root(::open(mcFolder(port, slot).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) return Fd(-errno);
    return Fd(openBeneath(root.get(), rel, flags));
}

// O_PATH looks at the entry without opening its contents, so a pipe does not block here. On a
// failed open `st` is left untouched, so callers that use it regardless zero it first.
bool statEntry(int port, int slot, const std::string& rel, struct stat64* st) {
    Fd e = openEntry(port, slot, rel, O_PATH);
    return e.ok() && ::fstat64(e.get(), st) == 0;
}

// The names in a card folder but "." and "..", sorted; false when it is none.
bool listNames(int port, int slot, const std::string& rel, std::vector<std::string>* names) {
    Fd dir = openEntry(port, slot, rel, O_RDONLY | O_DIRECTORY);
    if (!dir.ok()) return false;
    DIR* d = ::fdopendir(dir.get());
    if (!d) return false;
    // closedir will close the descriptor, so ownership passes on only now that fdopendir has
    // succeeded. Releasing earlier would leak it on failure, not releasing would close it twice.
    dir.release();
    names->clear();
    while (const dirent64* e = ::readdir64(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names->push_back(n);
    }
    ::closedir(d);
    // The host gives names in an order of its own; sorting makes a listing the same on each
    // machine.
    std::sort(names->begin(), names->end());
    return true;
}

std::string child(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// A write the host refused because the folder is read-only: one line says
// so, and the card answers as a full one, which the program handles.
bool readOnlyError(int e) { return e == EACCES || e == EPERM || e == EROFS; }
int readOnlyCard(int e) {
    State& s = S();
    if (!s.saidReadOnly) {
        // Set before the message so that a program which keeps trying to save gets one line per
        // run, not one per write.
        s.saidReadOnly = true;
        message("mc: the cards folder %s cannot be written (%s); the card answers as full", cardsRoot().c_str(),
                std::strerror(e));
    }
    return PLT_MC_RES_FULL;
}

// The result of a host write that failed with errno `e`.
int writeFailed(int e) {
    // A full disc, a file-size limit or a quota also answers as a full card; other errors answer
    // PLT_MC_RES_CHANGED.
    if (readOnlyError(e)) return readOnlyCard(e);
    return e == ENOSPC || e == EFBIG || e == EDQUOT ? PLT_MC_RES_FULL : PLT_MC_RES_CHANGED;
}

// The form kept in Card::cwd: A and B give "/A/B", the root gives "/". The leading slash lets
// cardPath put it before a relative name.
std::string cardText(const std::vector<std::string>& parts) {
    std::string t;
    for (const std::string& p : parts) t += "/" + p;
    return t.empty() ? "/" : t;
}

// Rounds up: 0 bytes take 0 clusters, 1 byte takes 1, and PLT_MC_CLUSTER + 1 bytes take 2.
u32 clusters(u64 bytes) { return static_cast<u32>((bytes + PLT_MC_CLUSTER - 1) / PLT_MC_CLUSTER); }

// Clusters in use under a folder (open at `dirfd`): files by size, a folder
// of n entries ("." and ".." included) by ceil(n / 2). Links are not
// followed, so no folder is counted twice or left.
u32 usedClusters(int dirfd, const std::string& rel, const std::string& skip, u64 skipSize) {
    // closedir closes the descriptor it was given, but `dirfd` belongs to the caller and is still
    // needed for fstatat64 and openat, so the stream gets a duplicate.
    Fd own(::dup(dirfd));
    DIR* d = own.ok() ? ::fdopendir(own.get()) : nullptr;
    // A folder that cannot be read counts as an empty one: its "." and ".." fill one cluster.
    if (!d) return 1;
    own.release();
    // Starts at 2 for "." and "..", which the loop skips. A folder with three files has 5 entries
    // and takes (5 + 1) / 2 = 3 clusters besides those of the files.
    u32 used = 0, entries = 2;
    while (const dirent64* e = ::readdir64(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        entries++;
        struct stat64 st {};
        if (::fstatat64(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.ok()) used += usedClusters(sub.get(), child(rel, n), skip, skipSize);
        } else {
            used += clusters(child(rel, n) == skip ? skipSize : static_cast<u64>(st.st_size));
        }
    }
    ::closedir(d);
    return used + (entries + 1) / 2;
}

// Walks the whole card at each call and caches nothing, so changes made on the host are counted.
// The result stops at 0, as the unsigned subtraction would wrap on a folder that holds more than a
// card can.
u32 freeClusters(int port, int slot, const std::string& skip = "", u64 skipSize = 0) {
    if (faults(port).full) return 0;
    Fd root = openEntry(port, slot, "", O_RDONLY | O_DIRECTORY);
    u32 used = root.ok() ? usedClusters(root.get(), "", skip, skipSize) : 0;
    return used >= PLT_MC_FREE_CLUSTERS ? 0 : PLT_MC_FREE_CLUSTERS - used;
}

// Gives 2 for a folder that cannot be listed, since `names` then stays empty. The number's parity
// matters to callers: an even count means the folder's last cluster is full.
int entryCount(int port, int slot, const std::string& rel) {
    std::vector<std::string> names;
    listNames(port, slot, rel, &names);
    return 2 + static_cast<int>(names.size());
}

// Entry times are the console clock's: Japan time.
PltMcStDateTime cardTime(std::time_t t) {
    // The shift is added first and the result is read as UTC, so the host's own time zone has no
    // effect: 15:00 UTC becomes 0:00 of the next day.
    t += 9 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    PltMcStDateTime d{};
    d.sec = static_cast<u8>(tm.tm_sec);
    d.min = static_cast<u8>(tm.tm_min);
    d.hour = static_cast<u8>(tm.tm_hour);
    d.day = static_cast<u8>(tm.tm_mday);
    d.month = static_cast<u8>(tm.tm_mon + 1);
    d.year = static_cast<u16>(tm.tm_year + 1900);
    return d;
}

// The inverse of cardTime. timegm reads the fields as UTC, without the host's time zone, and the
// nine hours come off afterwards, so a time that is set and listed again is unchanged.
std::time_t hostTime(const PltMcStDateTime& d) {
    std::tm tm{};
    tm.tm_sec = d.sec;
    tm.tm_min = d.min;
    tm.tm_hour = d.hour;
    tm.tm_mday = d.day;
    tm.tm_mon = d.month - 1;
    tm.tm_year = d.year - 1900;
    return timegm(&tm) - 9 * 3600;
}

// Follows `rel` for the data but shows `name`, so "." and ".." can carry the data of the folders
// they stand for. If the entry cannot be looked up, the zeroed `st` makes it a file of size 0.
PltMcTblGetDir makeEntry(int port, int slot, const std::string& rel, const std::string& name) {
    PltMcTblGetDir e{};
    struct stat64 st {};
    statEntry(port, slot, rel, &st);
    e.create = e.modify = cardTime(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
        e.attrFile = kAttrDir;
        // For a folder the size field holds its number of entries, "." and ".." included, not
        // bytes.
        e.fileSizeByte = static_cast<u32>(entryCount(port, slot, rel));
    } else {
        e.attrFile = kAttrFile;
        e.fileSizeByte = static_cast<u32>(st.st_size);
    }
    // At most one byte less than the field is copied; the zeroed entry supplies the ending zero.
    std::memcpy(e.entryName, name.c_str(), std::min(name.size(), sizeof e.entryName - 1));
    return e;
}

// A star is first tried as nothing, then as one more character. "A*C" against "ABC": A matches,
// the star as nothing leaves C against B, which fails, so it takes B and C matches C. Both strings
// must end together, and case counts.
bool match(const char* pattern, const char* name) {
    if (!*pattern) return !*name;
    if (*pattern == '*') return match(pattern + 1, name) || (*name && match(pattern, name + 1));
    if (!*name) return false;
    if (*pattern == '?' || *pattern == *name) return match(pattern + 1, name + 1);
    return false;
}

bool isDir(int port, int slot, const std::string& rel) {
    struct stat64 st {};
    return statEntry(port, slot, rel, &st) && S_ISDIR(st.st_mode);
}
bool exists(int port, int slot, const std::string& rel) {
    struct stat64 st {};
    return statEntry(port, slot, rel, &st);
}

// Paths are compared as text. That works because each comes from cardPath and relPath, which
// remove ".", ".." and doubled slashes.
bool fileOpen(int port, int slot, const std::string& rel) {
    for (const File& f : fState.files)
        if (f.used && f.port == port && f.slot == slot && f.path == rel) return true;
    return false;
}

// Empties a card folder (links are removed, never followed). 0 or errno.
int removeContents(const std::string& folder) {
    // Stops at the first entry that cannot be removed, so a failed format can leave the card
    // partly emptied.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        fs::remove_all(e.path(), ec);
        if (ec) return ec.value();
    }
    return 0;
}

// Replaces the card file with the written temporary file, in one rename;
// then the folder is synced, so the rename itself lasts. 0 or errno.
int commit(File& f) {
    // The data must be on the disc before the rename. In the other order a power cut could leave
    // the card file's name on contents that were not yet written.
    if (::fsync(f.fd) != 0) return errno;
    Fd folder = openEntry(f.port, f.slot, folderOf(f.path), O_RDONLY | O_DIRECTORY);
    if (!folder.ok()) return -folder.get();
    // The temporary path is taken from the working folder, the target from the opened card folder.
    // Afterwards the temporary name is gone, and f.fd refers to what is now the card file.
    if (::renameat(AT_FDCWD, f.temp.c_str(), folder.get(), leafOf(f.path).c_str()) != 0) return errno;
    ::fsync(folder.get());
    return 0;
}

// Copies the card file into the descriptor `to`. 0 or errno.
int copyInto(int port, int slot, const std::string& rel, int to) {
    // O_NONBLOCK keeps the open from waiting if the entry is a pipe.
    Fd from = openEntry(port, slot, rel, O_RDONLY | O_NONBLOCK);
    if (!from.ok()) return -from.get();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        if (n == 0) return 0;
        ssize_t w = ::write(to, buffer.data(), static_cast<size_t>(n));
        if (w < 0) return errno;
        if (w != n) return ENOSPC;  // short: the host's disc or file-size limit
    }
}

// Records the command and does nothing else. -1 means it was not accepted: another is pending, the
// port or slot is out of range, or a test asks for a refusal. The pending command is then left as
// it was.
int startCommand(int port, int slot, int func, std::function<int()> run) {
    State& s = S();
    if (s.command.active || !validCard(port, slot) || faults(port).refuse) return -1;
    s.command = Command{true, func, 0, std::move(run)};
    return 0;
}

File* handle(int fd) {
    if (fd < 0 || fd >= kMaxFiles || !S().files[fd].used) return nullptr;
    return &S().files[fd];
}

// A bad descriptor still starts a command, on port 0 and slot 0, and the failure shows as its
// result. With fd 9, handle() gives null, the command is accepted, and pltMcSync delivers
// PLT_MC_RES_DENIED.
int startFileCommand(int fd, int func, std::function<int(File&)> run) {
    File* f = handle(fd);
    int port = f ? f->port : 0, slot = f ? f->slot : 0;
    return startCommand(port, slot, func, [fd, run]() -> int {
        File* f = handle(fd);
        if (!f) return PLT_MC_RES_DENIED;
        // The card may have gone since the open. The command then ends before `run`, so even a
        // close leaves the file in the table.
        if (int r = cardReady(f->port, f->slot)) return r;
        return run(*f);
    });
}

// ---- the commands --------------------------------------------------------------

int doGetInfo(int port, int slot, int* type, int* freeOut, int* format) {
    Card& c = card(port, slot);
    if (!present(port, slot)) {
        // Forgetting the card here makes its return count as a new card at the next call.
        c.known = false;
        if (type) *type = PLT_MC_TYPE_NONE;
        if (freeOut) *freeOut = 0;
        if (format) *format = 0;
        return PLT_MC_RES_NOCARD;
    }
    bool isFormatted = formatted(port, slot);
    const int kind = fFaults[port].cardType;
    if (type) *type = kind;
    if (freeOut) *freeOut = isFormatted ? static_cast<int>(freeClusters(port, slot)) : 0;
    if (format) *format = isFormatted ? 1 : 0;
    // The first call on a formatted card gives PLT_MC_RES_CHANGED and the next PLT_MC_RES_SUCCEED.
    // An unformatted card gives PLT_MC_RES_NOFORMAT once, then success with `format` 0, so callers
    // must look at `format` as well.
    bool fresh = !c.known || fFaults[port].changed;
    fFaults[port].changed = false;
    c.known = true;
    if (!fresh) return PLT_MC_RES_SUCCEED;
    if (kind != PLT_MC_TYPE_CARD) message("mc: %s holds a %s", mcFolder(port, slot).c_str(), mcCardKindName(kind));
    // A new card: drop its state.
    c.cwd = "/";
    c.listing.clear();
    return isFormatted ? PLT_MC_RES_CHANGED : PLT_MC_RES_NOFORMAT;
}

int doOpen(int port, int slot, const std::string& name, int mode) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    // No parts means the card's root, which is not a file.
    if (!cardPath(port, slot, name.c_str(), &parts) || parts.empty()) return PLT_MC_RES_NOENTRY;
    std::string h = relPath(parts);
    std::string parent = folderOf(h);
    if (!isDir(port, slot, parent)) return PLT_MC_RES_NOENTRY;
    struct stat64 st {};
    bool there = statEntry(port, slot, h, &st);
    if (there && S_ISDIR(st.st_mode)) return PLT_MC_RES_DENIED;
    // A pipe or a device would hold the one host thread.
    if (there && !S_ISREG(st.st_mode)) return PLT_MC_RES_DENIED;
    if (!there && !(mode & PLT_MC_CREAT)) return PLT_MC_RES_NOENTRY;
    State& s = S();
    int slotIndex = -1;
    for (int i = 0; i < kMaxFiles && slotIndex < 0; i++)
        if (!s.files[i].used) slotIndex = i;
    if (slotIndex < 0) return PLT_MC_RES_UPLIMITHANDLE;
    // Creating or truncating makes the open a writable one even without PLT_MC_WRONLY.
    bool write = (mode & PLT_MC_WRONLY) || (mode & (PLT_MC_CREAT | PLT_MC_TRUNC));
    // A writer needs the file to itself, whether the other handle reads or writes. A reader may
    // join a writer, and sees the old contents until those are committed.
    if (write && fileOpen(port, slot, h)) return PLT_MC_RES_DENIED;
    if (!there) {
        // A new entry may need a cluster of its folder. The entry itself
        // appears when the file is closed, so a crash leaves no empty save.
        int n = entryCount(port, slot, parent);
        // "." and ".." with two files make n = 4, which fills two clusters, so a fifth entry needs
        // a new one. With n = 5 the third cluster still has room and a full card is no obstacle.
        if (n % 2 == 0 && freeClusters(port, slot) == 0) return PLT_MC_RES_FULL;
    }
    File f;
    f.used = true;
    f.port = port;
    f.slot = slot;
    f.path = h;
    f.read = mode & PLT_MC_RDONLY;
    f.write = write;
    if (write) {
        std::error_code ec;
        fs::create_directories(tempFolder(), ec);
        if (ec) return writeFailed(ec.value());
        // Port, slot and table index make the name ("0_0_3") unique among open files, since an
        // index belongs to one file at a time.
        f.temp = tempFolder() + "/" + std::to_string(port) + "_" + std::to_string(slot) + "_" + std::to_string(slotIndex);
        // Open for reading too, as a handle with both modes reads back from this same file.
        f.fd = ::open(f.temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f.fd < 0) return writeFailed(errno);
        // Without PLT_MC_TRUNC the old contents must be in the temporary file first, or a write to
        // part of the file would lose the rest at the commit.
        if (there && !(mode & PLT_MC_TRUNC)) {
            if (int e = copyInto(port, slot, h, f.fd)) {
                ::close(f.fd);
                std::remove(f.temp.c_str());
                return writeFailed(e);
            }
        }
    } else {
        f.fd = openEntry(port, slot, h, O_RDONLY | O_NONBLOCK).release();
    }
    // Concerns the read-only path; the writable one has already returned on a failed open.
    if (f.fd < 0) return PLT_MC_RES_CHANGED;
    // The table is filled last, so the error returns above leave the place free.
    s.files[slotIndex] = f;
    return slotIndex;
}

// Serves both close and flush: each commits what was written, then a flush of a writable file
// takes up a new temporary file while a close frees the handle.
int doClose(File& f, bool keepOpen) {
    int r = 0;
    if (f.write && !f.failed) {
        if (int e = commit(f)) {
            f.failed = true;
            r = writeFailed(e);
        }
    }
    if (keepOpen && f.write && !f.failed) {
        // A flush goes on writing to a fresh copy of the committed file.
        ::close(f.fd);
        // The rename has turned the old descriptor into the card file itself. Writing on through
        // it would change the save in place, so a new temporary file is begun. f.pos is kept, and
        // the next write goes on where the last one ended.
        f.fd = ::open(f.temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f.fd < 0) return writeFailed(errno);
        if (int e = copyInto(f.port, f.slot, f.path, f.fd)) {
            // The copy is not whole: later writes must not replace the file.
            f.failed = true;
            r = writeFailed(e);
        }
        return r;
    }
    if (f.fd >= 0) ::close(f.fd);
    // After a commit the name no longer exists and this does nothing; after a failure it drops the
    // unsaved data.
    if (f.write) std::remove(f.temp.c_str());
    f = File{};
    return r;
}

int doRead(File& f, void* buffer, int size) {
    if (!f.read) return PLT_MC_RES_DENIED;
    if (size < 0 || (!buffer && size)) return PLT_MC_RES_DENIED;
    if (faults(f.port).shortRead) size /= 2;
    // Near the end of the file fewer bytes than asked come back, and at the end 0, as a result and
    // not an error.
    ssize_t n = ::pread(f.fd, buffer, static_cast<size_t>(size), f.pos);
    if (n < 0) return PLT_MC_RES_CHANGED;
    f.pos += static_cast<u32>(n);
    return static_cast<int>(n);
}

int doWrite(File& f, const void* buffer, int size) {
    if (!f.write || f.failed) return PLT_MC_RES_DENIED;
    if (size < 0 || (!buffer && size)) return PLT_MC_RES_DENIED;
    const McFaults& fl = faults(f.port);
    if (fl.failWrite || (fl.failWriteFile && leafOf(f.path) == fl.failWriteFile)) {
        // The written data is lost; the card file keeps its old contents.
        f.failed = true;
        return PLT_MC_RES_CHANGED;
    }
    struct stat64 st {};
    ::fstat64(f.fd, &st);
    // The file grows only if the write passes its end: 100 bytes at position 0 of a 500-byte file
    // leave it at 500.
    u64 newSize = std::max<u64>(static_cast<u64>(st.st_size), static_cast<u64>(f.pos) + static_cast<u64>(size));
    struct stat64 old {};
    // The size of the card file, not of the temporary one, because freeClusters has already
    // counted the card file as used. Going from 3 clusters to 5 therefore needs 2 free ones. Being
    // refused for space does not fail the file; a smaller write may still follow.
    u64 oldSize = statEntry(f.port, f.slot, f.path, &old) ? static_cast<u64>(old.st_size) : 0;
    if (clusters(newSize) > clusters(oldSize) &&
        clusters(newSize) - clusters(oldSize) > freeClusters(f.port, f.slot))
        return PLT_MC_RES_FULL;
    // A negative number turns this off, and it acts just on a write longer than the number. With
    // 100 and a write of 512 bytes, 100 reach the temporary file and the card file is untouched.
    if (fl.killAfterWriteBytes >= 0 && fl.killAfterWriteBytes < size &&
        (!fl.killWriteFile || leafOf(f.path) == fl.killWriteFile)) {
        // The program dies in the middle of the write.
        if (::pwrite(f.fd, buffer, static_cast<size_t>(fl.killAfterWriteBytes), f.pos) < 0) {}
        message("mc: the program was stopped in the middle of a card write (test)");
        stop(3);
    }
    ssize_t n = ::pwrite(f.fd, buffer, static_cast<size_t>(size), f.pos);
    if (n != size) {
        // A short or failed host write (its disc full, its file-size limit)
        // loses the data: the file fails and closing it keeps the old one.
        f.failed = true;
        return writeFailed(n < 0 ? errno : ENOSPC);
    }
    f.pos += static_cast<u32>(n);
    return static_cast<int>(n);
}

int doSeek(File& f, int offset, int origin) {
    struct stat64 st {};
    ::fstat64(f.fd, &st);
    // Origin 0 is the start, 1 the current position, 2 the end; others give -1 and are denied.
    // With 100 bytes, offset -20 from the end gives 80. A position past the end is allowed.
    s64 base = origin == 0 ? 0 : origin == 1 ? f.pos : origin == 2 ? st.st_size : -1;
    if (base < 0 || base + offset < 0) return PLT_MC_RES_DENIED;
    f.pos = static_cast<u32>(base + offset);
    return static_cast<int>(f.pos);
}

int doMkdir(int port, int slot, const std::string& name) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    if (!cardPath(port, slot, name.c_str(), &parts) || parts.empty()) return PLT_MC_RES_NOENTRY;
    std::string h = relPath(parts);
    if (exists(port, slot, h)) return PLT_MC_RES_NOENTRY;
    std::string parent = folderOf(h);
    if (!isDir(port, slot, parent)) return PLT_MC_RES_NOENTRY;
    // The new folder's "." and ".." take a cluster, its entry maybe another.
    u32 need = 1 + (entryCount(port, slot, parent) % 2 == 0 ? 1 : 0);
    // In a parent with two files (n = 4) the new entry opens another cluster and `need` is 2; with
    // one file (n = 3) it fits and `need` is 1.
    if (freeClusters(port, slot) < need) return PLT_MC_RES_FULL;
    Fd folder = openEntry(port, slot, parent, O_PATH | O_DIRECTORY);
    if (!folder.ok()) return PLT_MC_RES_NOENTRY;
    if (::mkdirat(folder.get(), leafOf(h).c_str(), 0755) != 0) return writeFailed(errno);
    return PLT_MC_RES_SUCCEED;
}

int doChdir(int port, int slot, const std::string& name, char* previous) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    // Unlike the other name commands this accepts the root, where `parts` is empty.
    if (!cardPath(port, slot, name.c_str(), &parts) || !isDir(port, slot, relPath(parts))) return PLT_MC_RES_NOENTRY;
    Card& c = card(port, slot);
    // Must come before the assignment below, which replaces the old folder's text.
    if (previous) std::memcpy(previous, c.cwd.c_str(), c.cwd.size() + 1);
    c.cwd = cardText(parts);
    return PLT_MC_RES_SUCCEED;
}

int doGetDir(int port, int slot, const std::string& name, unsigned mode, int maxEntries, PltMcTblGetDir* table) {
    if (int r = cardReady(port, slot)) return r;
    Card& c = card(port, slot);
    // Mode 0 begins a new listing. In other modes the name is ignored and the stored listing goes
    // on, so entries made in between do not appear.
    if (mode == 0) {
        c.listing.clear();
        c.listingNext = 0;
        std::string dirPart, pattern = name;
        size_t cut = name.find_last_of('/');
        // "/DIR/B*" splits into the folder "/DIR/" and the pattern "B*". Without a slash the whole
        // name is a pattern in the current folder, and "DIR/" leaves an empty pattern that lists
        // everything.
        if (cut != std::string::npos) {
            dirPart = name.substr(0, cut + 1);
            pattern = name.substr(cut + 1);
        }
        std::vector<std::string> parts;
        if (!cardPath(port, slot, dirPart.empty() ? "." : dirPart.c_str(), &parts)) return PLT_MC_RES_NOENTRY;
        std::string dir = relPath(parts);
        std::vector<std::string> found;
        if (!listNames(port, slot, dir, &found)) return PLT_MC_RES_NOENTRY;
        if (pattern.empty()) pattern = "*";
        // These two come before the sorted names and must match the pattern like the rest, so "B*"
        // leaves them out.
        std::vector<std::string> names = {".", ".."};
        names.insert(names.end(), found.begin(), found.end());
        for (const std::string& n : names) {
            if (!match(pattern.c_str(), n.c_str())) continue;
            std::string h = n == "." ? dir : n == ".." ? folderOf(dir) : child(dir, n);
            c.listing.push_back(makeEntry(port, slot, h, n));
        }
    }
    // Tested after the listing is built, so mode 0 with maxEntries 0 prepares a listing that later
    // calls read. Five entries read two at a time give 2, 2, 1 and then 0 for the end.
    if (maxEntries < 0 || (!table && maxEntries)) return PLT_MC_RES_DENIED;
    int n = 0;
    while (n < maxEntries && c.listingNext < c.listing.size()) table[n++] = c.listing[c.listingNext++];
    return n;
}

int doSetFileInfo(int port, int slot, const std::string& name, const PltMcTblGetDir& info, unsigned flags) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    if (!cardPath(port, slot, name.c_str(), &parts) || parts.empty()) return PLT_MC_RES_NOENTRY;
    std::string h = relPath(parts);
    if (!exists(port, slot, h)) return PLT_MC_RES_NOENTRY;
    // Only the modification time is kept; a host folder has no place for
    // the creation time and the attributes.
    if (flags & PLT_MC_FILEINFO_MODIFY) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = hostTime(info.modify);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // The parent is opened and the entry named within it, so that together with
        // AT_SYMLINK_NOFOLLOW a link gets the time itself and not what it points to.
        Fd folder = openEntry(port, slot, folderOf(h), O_PATH | O_DIRECTORY);
        if (!folder.ok()) return PLT_MC_RES_NOENTRY;
        if (::utimensat(folder.get(), leafOf(h).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return writeFailed(errno);
    }
    return PLT_MC_RES_SUCCEED;
}

int doDelete(int port, int slot, const std::string& name) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    if (!cardPath(port, slot, name.c_str(), &parts) || parts.empty()) return PLT_MC_RES_NOENTRY;
    std::string h = relPath(parts);
    if (!exists(port, slot, h)) return PLT_MC_RES_NOENTRY;
    bool folder = isDir(port, slot, h);
    // The count includes "." and "..", so more than 2 means the folder holds something.
    if (folder && entryCount(port, slot, h) > 2) return PLT_MC_RES_NOTEMPTY;
    if (fileOpen(port, slot, h)) return PLT_MC_RES_DENIED;
    Fd up = openEntry(port, slot, folderOf(h), O_PATH | O_DIRECTORY);
    if (!up.ok()) return PLT_MC_RES_NOENTRY;
    // unlinkat removes a folder only with AT_REMOVEDIR and a file only without it.
    if (::unlinkat(up.get(), leafOf(h).c_str(), folder ? AT_REMOVEDIR : 0) != 0) return writeFailed(errno);
    return PLT_MC_RES_SUCCEED;
}

// Serves format and unformat, which both empty the card and differ in the marker. It tests
// present() and not cardReady(), as an unformatted card must be accepted here.
int doFormat(int port, int slot, bool format) {
    if (!present(port, slot)) return PLT_MC_RES_NOCARD;
    for (const File& f : fState.files)
        if (f.used && f.port == port && f.slot == slot) return PLT_MC_RES_DENIED;
    if (int e = removeContents(mcFolder(port, slot))) return writeFailed(e);
    std::error_code ec;
    if (format) {
        // A marker that does not exist is no error, so formatting a formatted card succeeds.
        fs::remove(unformattedMarker(port, slot), ec);
        if (ec) return writeFailed(ec.value());
        // Otherwise formatted() would go on answering no because of the test setting, marker or
        // not.
        fFaults[port].unformatted = false;
    } else if (std::FILE* m = std::fopen(unformattedMarker(port, slot).c_str(), "w")) {
        std::fclose(m);
    } else {
        return writeFailed(errno);
    }
    // The folder the program stood in has just been removed.
    card(port, slot).cwd = "/";
    return PLT_MC_RES_SUCCEED;
}

int doEntSpace(int port, int slot, const std::string& name) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    if (!cardPath(port, slot, name.c_str(), &parts) || !isDir(port, slot, relPath(parts))) return PLT_MC_RES_NOENTRY;
    // With n = 3 the result is 4 - 3 = 1 entry; with n = 4 it is 4 - 4 = 0.
    int n = entryCount(port, slot, relPath(parts));
    // The entries left in the folder's last cluster (two entries a cluster).
    return (n + 1) / 2 * 2 - n;
}

int doRename(int port, int slot, const std::string& from, const std::string& to) {
    if (int r = cardReady(port, slot)) return r;
    std::vector<std::string> parts;
    if (!cardPath(port, slot, from.c_str(), &parts) || parts.empty()) return PLT_MC_RES_NOENTRY;
    std::string h = relPath(parts);
    if (!exists(port, slot, h)) return PLT_MC_RES_NOENTRY;
    // The new name stays in the same folder.
    std::string leaf = to.substr(to.find_last_of('/') == std::string::npos ? 0 : to.find_last_of('/') + 1);
    // A folder part in the new name has been cut off, so "X/NEW" renames to "NEW" beside the old
    // entry. The dots are refused because the leaf does not pass through cardPath.
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.size() > kNameMax) return PLT_MC_RES_FAILREPLACE;
    if (exists(port, slot, child(folderOf(h), leaf))) return PLT_MC_RES_NOENTRY;
    // An open file keeps its old path, and its commit would bring the old name back.
    if (fileOpen(port, slot, h)) return PLT_MC_RES_DENIED;
    Fd folder = openEntry(port, slot, folderOf(h), O_PATH | O_DIRECTORY);
    if (!folder.ok()) return PLT_MC_RES_NOENTRY;
    if (::renameat(folder.get(), leafOf(h).c_str(), folder.get(), leaf.c_str()) != 0)
        return readOnlyError(errno) ? readOnlyCard(errno) : PLT_MC_RES_FAILREPLACE;
    return PLT_MC_RES_SUCCEED;
}

}  // namespace

// Replaces all settings of the port at once; a port out of range is ignored.
void mcSetFaults(int port, const McFaults& f) {
    if (port >= 0 && port < kPadPorts) fFaults[port] = f;
}

const char* mcCardKindName(int cardType) {
    switch (cardType) {
    case PLT_MC_TYPE_CARD: return "game card";
    case PLT_MC_TYPE_FOREIGN_A: return "foreign card A";
    case PLT_MC_TYPE_FOREIGN_B: return "foreign card B";
    default: return "no card";
    }
}

void mcClearFaults() {
    for (McFaults& f : fFaults) f = McFaults{};
}

// Slot 0 has no suffix: port 0 gives "cards/slot0" for slot 0 and "cards/slot0_1" for slot 1.
std::string mcFolder(int port, int slot) {
    std::string f = cardsRoot() + "/slot" + std::to_string(port);
    if (slot) f += "_" + std::to_string(slot);
    return f;
}

}  // namespace host

using namespace host;

// Works once per run. A second call must not get as far as removing the temporary folder, which by
// then may hold the data of open files.
int pltMcInit(int) {
    State& s = S();
    if (s.inited) return 0;
    s.inited = true;
    std::error_code ec;
    // Each port has a card; a crash may have left temporary files behind.
    for (int port = 0; port < kPadPorts; port++) {
        // Makes the folder for slot 0 alone; another slot has a card when its folder already
        // exists on the host. A failure is reported but not returned, and the slot then reads as
        // empty.
        fs::create_directories(mcFolder(port, 0), ec);
        if (ec) message("mc: cannot make the card folder %s (%s); the slot has no card", mcFolder(port, 0).c_str(),
                        ec.message().c_str());
    }
    fs::remove_all(tempFolder(), ec);
    return 0;
}

int pltMcGetInfo(int port, int slot, int* type, int* free, int* format) {
    return startCommand(port, slot, PLT_MC_FUNC_GETINFO,
                        [=]() { return doGetInfo(port, slot, type, free, format); });
}

int pltMcOpen(int port, int slot, const char* name, int mode) {
    if (!name) return -1;
    // The command runs later, when the caller's string may have changed, so the name is copied
    // now. The other calls that take a name do the same.
    std::string n = name;
    return startCommand(port, slot, PLT_MC_FUNC_OPEN, [=]() { return doOpen(port, slot, n, mode); });
}

int pltMcClose(int fd) {
    return startFileCommand(fd, PLT_MC_FUNC_CLOSE, [](File& f) { return doClose(f, false); });
}

int pltMcFlush(int fd) {
    return startFileCommand(fd, PLT_MC_FUNC_FLUSH, [](File& f) { return doClose(f, true); });
}

int pltMcSeek(int fd, int offset, int origin) {
    return startFileCommand(fd, PLT_MC_FUNC_SEEK, [=](File& f) { return doSeek(f, offset, origin); });
}

int pltMcRead(int fd, void* buffer, int size) {
    return startFileCommand(fd, PLT_MC_FUNC_READ, [=](File& f) { return doRead(f, buffer, size); });
}

// The data is read from `buffer` when pltMcSync runs the command, not here, so the caller must
// leave it unchanged until then.
int pltMcWrite(int fd, const void* buffer, int size) {
    return startFileCommand(fd, PLT_MC_FUNC_WRITE, [=](File& f) { return doWrite(f, buffer, size); });
}

int pltMcMkdir(int port, int slot, const char* name) {
    if (!name) return -1;
    std::string n = name;
    return startCommand(port, slot, PLT_MC_FUNC_MKDIR, [=]() { return doMkdir(port, slot, n); });
}

int pltMcChdir(int port, int slot, const char* newDir, char* currentDir) {
    if (!newDir) return -1;
    std::string n = newDir;
    return startCommand(port, slot, PLT_MC_FUNC_CHDIR, [=]() { return doChdir(port, slot, n, currentDir); });
}

int pltMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries, PltMcTblGetDir* table) {
    // A null name is accepted here, unlike in the other calls: a continued listing needs none, and
    // a new one then shows the whole current folder.
    std::string n = name ? name : "";
    return startCommand(port, slot, PLT_MC_FUNC_GETDIR,
                        [=]() { return doGetDir(port, slot, n, mode, maxEntries, table); });
}

int pltMcSetFileInfo(int port, int slot, const char* name, const PltMcTblGetDir* info, unsigned flags) {
    if (!name || !info) return -1;
    std::string n = name;
    // Copied whole for the same reason as the name: the caller's structure may be gone when the
    // command runs.
    PltMcTblGetDir copy = *info;
    return startCommand(port, slot, PLT_MC_FUNC_SETFILEINFO,
                        [=]() { return doSetFileInfo(port, slot, n, copy, flags); });
}

int pltMcDelete(int port, int slot, const char* name) {
    if (!name) return -1;
    std::string n = name;
    return startCommand(port, slot, PLT_MC_FUNC_DELETE, [=]() { return doDelete(port, slot, n); });
}

int pltMcFormat(int port, int slot) {
    return startCommand(port, slot, PLT_MC_FUNC_FORMAT, [=]() { return doFormat(port, slot, true); });
}

int pltMcUnformat(int port, int slot) {
    return startCommand(port, slot, PLT_MC_FUNC_UNFORMAT, [=]() { return doFormat(port, slot, false); });
}

int pltMcGetEntSpace(int port, int slot, const char* path) {
    if (!path) return -1;
    std::string n = path;
    return startCommand(port, slot, PLT_MC_FUNC_GETENTSPACE, [=]() { return doEntSpace(port, slot, n); });
}

int pltMcRename(int port, int slot, const char* oldName, const char* newName) {
    if (!oldName || !newName) return -1;
    std::string a = oldName, b = newName;
    return startCommand(port, slot, PLT_MC_FUNC_RENAME, [=]() { return doRename(port, slot, a, b); });
}

// Mode 0 finishes the command at once; other modes count polls. If kMcPollsToFinish were 3, two
// polls would give PLT_MC_EXEC_RUN and the third would run the command. `command` and `result` are
// written only on PLT_MC_EXEC_FINISH.
int pltMcSync(int mode, int* command, int* result) {
    State& s = S();
    if (!s.command.active) return PLT_MC_EXEC_IDLE;
    if (mode != 0 && ++s.command.polls < kMcPollsToFinish) {
        deliver();
        return PLT_MC_EXEC_RUN;
    }
    // The command is moved out and its place cleared before it runs, so the next one can be
    // started as soon as this call returns, whatever the result.
    Command c = std::move(s.command);
    s.command = Command{};
    int r = c.run();
    if (command) *command = c.func;
    if (result) *result = r;
    return PLT_MC_EXEC_FINISH;
}
