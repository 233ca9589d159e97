// The disc: a folder or an ISO 9660 image, both seen as numbered 2048-byte
// sectors with every file at a first sector.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/iop.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A folder disc starts its files here, after the system area and the
// volume descriptors an image would have.
constexpr u32 kFolderFirstSector = 24;

// The one mounted disc. An image is read through imageFd. A folder disc has no descriptor and
// instead keeps hostPaths in step with files, so entry i of one belongs to entry i of the other.
struct Disc {
    bool mounted = false;
    bool image = false;
    std::string path;
    std::vector<DiscFile> files;         // in sector order
    std::vector<std::string> hostPaths;  // folder discs: the host file of each entry
    u32 sectors = 0;
    int imageFd = -1;  // read with 64-bit offsets: a DVD image passes 2 GB
};
Disc fDisc;

// The same name as the disc's directory search sees it.
std::string normalise(const char* name) {
    // For example "/data//a.bin;1" becomes "\DATA\A.BIN". Paths are stored in this form at mount
    // time and discFind puts its argument through the same steps, so a plain string comparison is
    // enough.
    std::string out;
    if (!name) return out;
    for (const char* p = name; *p; p++) {
        char c = *p;
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // ";1" (or any version) is optional and repeated ones are tolerated.
    size_t semi = out.find(';');
    if (semi != std::string::npos) out.resize(semi);
    if (out.empty() || out[0] != '\\') out.insert(out.begin(), '\\');
    return out;
}

void setDate(u8* date, const std::tm& tm) {
    date[0] = 0;
    date[1] = static_cast<u8>(tm.tm_sec);
    date[2] = static_cast<u8>(tm.tm_min);
    date[3] = static_cast<u8>(tm.tm_hour);
    date[4] = static_cast<u8>(tm.tm_mday);
    date[5] = static_cast<u8>(tm.tm_mon + 1);
    u16 year = static_cast<u16>(tm.tm_year + 1900);
    // The year is stored low byte first: 2004 is 0x07D4, giving 0xD4 and then 0x07.
    date[6] = static_cast<u8>(year & 0xff);
    date[7] = static_cast<u8>(year >> 8);
}

// Walks depth first and appends straight to fDisc.files, so a failure can leave a partial list,
// which discMount clears. `dir` must end in "/", because names are joined to it directly.
bool walkImage(iso9660_t* iso, const std::string& dir, int depth, std::string* error) {
    // The root is depth 0. The limit also ends the recursion on an image whose directories lead
    // back to themselves.
    if (depth > 16) {
        *error = "its directories nest too deep";
        return false;
    }
    CdioISO9660FileList_t* list = iso9660_ifs_readdir(iso, dir.c_str());
    if (!list) {
        *error = "cannot read its directory " + dir;
        return false;
    }
    bool ok = true;
    CdioListNode_t* node;
    _CDIO_LIST_FOREACH(node, list) {
        iso9660_stat_t* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
        std::string name = st->filename;
        // Following "." or ".." would walk the same directories again.
        if (name == "." || name == ".." || name.empty()) continue;
        if (st->type == iso9660_stat_s::_STAT_DIR) {
            if (!walkImage(iso, dir + name + "/", depth + 1, error)) {
                // Leaves the loop instead of returning, so that the list is still freed below.
                ok = false;
                break;
            }
            continue;
        }
        DiscFile f;
        f.path = normalise((dir + name).c_str());
        f.lsn = st->lsn;
        f.size = st->size;
        setDate(f.date, st->tm);
        fDisc.files.push_back(f);
    }
    iso9660_filelist_free(list);
    return ok;
}

// The library's own warnings would add lines to ours; the reason a mount
// fails is reported once, by the caller.
void quietLog(cdio_log_level_t, const char*) {}

// The library handle serves only to list the files; sector reads later use a descriptor of our
// own.
bool mountImage(const std::string& path, std::string* error) {
    cdio_log_set_handler(quietLog);
    iso9660_t* iso = iso9660_open(path.c_str());
    iso9660_pvd_t pvd;
    if (!iso || !iso9660_ifs_read_pvd(iso, &pvd)) {
        if (iso) iso9660_close(iso);
        *error = "not an ISO 9660 disc image";
        return false;
    }
    u32 volumeSectors = iso9660_get_pvd_space_size(&pvd);
    bool ok = walkImage(iso, "/", 0, error);
    iso9660_close(iso);
    if (!ok) return false;
    fDisc.imageFd = ::open(path.c_str(), O_RDONLY | O_LARGEFILE);
    std::error_code ec;
    uintmax_t bytes = fs::file_size(path, ec);
    // A descriptor opened above stays in fDisc on failure, and discMount closes it through
    // discUnmount.
    if (fDisc.imageFd < 0 || ec) {
        *error = "cannot be read";
        return false;
    }
    u32 fileSectors = static_cast<u32>(std::min<uintmax_t>(bytes / kSectorSize, 0xffffffffu));
    // The volume may claim more sectors than the image file holds. Those stay readable, as zeros,
    // but the check below uses fileSectors, so a listed file must lie wholly inside the image.
    fDisc.sectors = std::max(volumeSectors, fileSectors);
    // In 64 bits: a recorded size near 4 GB must not wrap to a short file.
    for (const DiscFile& f : fDisc.files)
        if (u64{f.lsn} + (u64{f.size} + kSectorSize - 1) / kSectorSize > fileSectors) {
            *error = "is cut short (" + f.path + " lies past its end)";
            return false;
        }
    fDisc.image = true;
    return true;
}

bool mountFolder(const std::string& path, std::string* error) {
    std::vector<std::pair<std::string, std::string>> found;  // disc path, host path
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::none, ec), end; it != end;
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::string rel = fs::relative(it->path(), path, ec).generic_string();
        found.push_back({normalise(rel.c_str()), it->path().string()});
    }
    // Both a failed open of the folder and a failed step end the loop with ec still set.
    if (ec) {
        *error = "cannot be listed: " + ec.message();
        return false;
    }
    // A stable layout: sorted disc paths, each file from a sector boundary.
    std::sort(found.begin(), found.end());
    u32 lsn = kFolderFirstSector;
    for (auto& [disc, hostPath] : found) {
        struct stat st {};
        // The limit keeps the size within 32 bits and the offsets used by discReadSectors within a
        // 32-bit long.
        if (::stat(hostPath.c_str(), &st) != 0 || st.st_size > 0x7fffffff) {
            *error = "holds a file too large for a disc: " + hostPath;
            return false;
        }
        DiscFile f;
        f.path = disc;
        f.lsn = lsn;
        f.size = static_cast<u32>(st.st_size);
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        setDate(f.date, tm);
        // Rounds up to whole sectors: 3000 bytes at sector 24 take two, so the next file starts at
        // 26. An empty file takes none and shares its sector number with the next one.
        lsn += (f.size + kSectorSize - 1) / kSectorSize;
        fDisc.files.push_back(f);
        fDisc.hostPaths.push_back(hostPath);
    }
    fDisc.sectors = lsn;
    return true;
}

}  // namespace

// The previous disc is dropped first, so a failed mount leaves nothing mounted. `error` may be
// null.
bool discMount(const std::string& path, std::string* error) {
    discUnmount();
    std::string why;
    std::error_code ec;
    bool ok = false;
    if (path.empty())
        why = "no disc given";
    else if (!fs::exists(path, ec))
        why = "no such file or folder";
    else if (fs::is_directory(path, ec))
        ok = mountFolder(path, &why);
    else if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // Opened only to tell an unreadable file from one that is not a disc image.
        std::fclose(f);
        ok = mountImage(path, &why);
    } else
        why = "cannot be read";
    if (!ok) {
        discUnmount();
        if (error) *error = "the disc " + path + ": " + why;
        return false;
    }
    // Image files arrive in directory order and discReadSectors searches by sector. The sort must
    // be stable: a folder's empty files share a sector with their neighbour, and swapping them
    // would break the match with hostPaths.
    std::stable_sort(fDisc.files.begin(), fDisc.files.end(),
                     [](const DiscFile& a, const DiscFile& b) { return a.lsn < b.lsn; });
    fDisc.mounted = true;
    fDisc.path = path;
    return true;
}

void discUnmount() {
    // Must come before the reset, which forgets the descriptor.
    if (fDisc.imageFd >= 0) ::close(fDisc.imageFd);
    fDisc = Disc{};
}

bool discMounted() { return fDisc.mounted; }
const std::vector<DiscFile>& discFiles() { return fDisc.files; }
u32 discSectorCount() { return fDisc.sectors; }

// The pointer goes into fDisc.files and is valid only until the next mount or unmount.
const DiscFile* discFind(const char* name) {
    if (!fDisc.mounted || !name) return nullptr;
    std::string want = normalise(name);
    for (const DiscFile& f : fDisc.files)
        if (f.path == want) return &f;
    return nullptr;
}

// Comparing count with the sectors left avoids a wrap in lsn + count. With 100 sectors, a read of
// 3 at 98 fails because only 2 are left.
bool discReadSectors(u32 lsn, u32 count, void* out) {
    if (!fDisc.mounted || lsn > fDisc.sectors || count > fDisc.sectors - lsn) return false;
    if (count == 0) return true;  // nothing to read, whatever the buffer
    if (!out) return false;
    u8* dst = static_cast<u8*>(out);
    if (fDisc.image) {
        size_t want = static_cast<size_t>(count) * kSectorSize, got = 0;
        while (got < want) {
            // One call may return fewer bytes than asked, so the loop carries on from what it has.
            ssize_t n = ::pread64(fDisc.imageFd, dst + got, want - got, static_cast<off64_t>(lsn) * kSectorSize + got);
            if (n < 0) return false;
            // End of the image file: the rest of the request is zeroed below.
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        std::memset(dst + got, 0, want - got);
        return true;
    }
    // Cleared first because the loop copies only file bytes. The sectors before the first file and
    // the tail of each file's last sector therefore read as zeros.
    std::memset(dst, 0, static_cast<size_t>(count) * kSectorSize);
    u64 begin = static_cast<u64>(lsn) * kSectorSize, end = begin + static_cast<u64>(count) * kSectorSize;
    // The first file that ends after `begin`.
    auto it = std::upper_bound(fDisc.files.begin(), fDisc.files.end(), lsn,
                               [](u32 v, const DiscFile& f) { return v < f.lsn; });
    // The search gives the first file starting after lsn, so the one before it may hold the
    // sector. With files at 24 and 26, sector 25 finds 26 and steps back to 24.
    if (it != fDisc.files.begin()) --it;
    for (; it != fDisc.files.end(); ++it) {
        u64 fb = static_cast<u64>(it->lsn) * kSectorSize, fe = fb + it->size;
        // Files are in sector order, so no later one can overlap either.
        if (fb >= end) break;
        if (fe <= begin) continue;
        // The overlap of file and request. For a 3000-byte file at sector 24 and a read of sector
        // 25, it runs from 51200 to 52152: 952 bytes from file offset 2048, with 1096 zeros left
        // after them.
        u64 from = std::max(fb, begin), to = std::min(fe, end);
        const std::string& hostPath = fDisc.hostPaths[static_cast<size_t>(it - fDisc.files.begin())];
        std::FILE* f = std::fopen(hostPath.c_str(), "rb");
        if (!f) return false;
        // A host file that has become shorter since the mount gives a short read, which fails the
        // whole request.
        bool ok = std::fseek(f, static_cast<long>(from - fb), SEEK_SET) == 0 &&
                  std::fread(dst + (from - begin), 1, to - from, f) == to - from;
        std::fclose(f);
        if (!ok) return false;
    }
    return true;
}

}  // namespace host
