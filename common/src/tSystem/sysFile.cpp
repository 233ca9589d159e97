/*
 * Loads files from the disc, either by their disc name or as entries of one large WAD file whose
 * directory is held in memory and searched by name hash. FileInterface handles names, the lock and
 * whole-file loads, and relies on the Open, Read and Close that sysCDFile supplies for the disc.
 * wadMode decides where Open looks by default; initWadFile turns it on once the directory has
 * passed its checks. sysCDFile::Init brings up the I/O processor and the drive, and reads
 * SYSTEM.CNF into the configuration, before other files are loaded.
 */
#include "tSystem/sysFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "plt/sif.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

FileInterface* FileInterface::pFileSystem = nullptr;

FileInterface::~FileInterface() {
    // -1 means that no semaphore was ever created.
    if (semaphore != -1) DeleteSema(semaphore);
}

namespace {

enum { kLoadFinished = 5, kNameMax = 256 };

alignas(64) u8 wadDirectoryBuffer[kWadDirectoryBufferSize];
alignas(64) u8 sysFileSectorBuffer[kSysSectorSize];

sysStreamSafeReadFn fStreamSafeRead = nullptr;
sysStreamSafeSyncFn fStreamSafeSync = nullptr;

// Retry count 0, spindle control 1, 2048-byte sectors.
const PltCdRMode kReadMode = {0, 1, 0, 0};

// Copies at most 255 characters and normalises the copy.
void normalisedCopy(char (&out)[kNameMax], const char* name) {
    std::strncpy(out, name, kNameMax - 1);
    out[kNameMax - 1] = 0;
    FileInterface::normalise_filename(out);
}

int createSema() {
    SemaParam p{};
    // One unit, free at the start, makes this a plain mutual-exclusion lock.
    p.initCount = 1;
    p.maxCount = 1;
    int id = CreateSema(&p);
    if (id < 0) sysStatus::Error("FileInterface::LoadFile-cannot create semaphore\n");
    return id;
}

}  // namespace

void sysSetStreamSafeCd(sysStreamSafeReadFn read, sysStreamSafeSyncFn sync) {
    fStreamSafeRead = read;
    fStreamSafeSync = sync;
}

sysConfiguration::sysConfiguration() : bootName{}, versionMajor(0), versionMinor(0), videoMode(2) {
    // These defaults stay in force where SYSTEM.CNF is absent or lacks a key.
    std::strcpy(bootName, "main.elf");
}

// ---- names -----------------------------------------------------------------------

void FileInterface::normalise_filename(char* name) {
    // The length without the dot equals strlen(name) - 1, so moving strlen(name) bytes takes the
    // terminator along. In full, "./data/a.bin;1" becomes "\DATA\A.BIN".
    if (name[0] == '.') std::memmove(name, name + 1, std::strlen(name));
    if (std::strstr(name, ";1")) name[std::strlen(name) - 2] = 0;
    for (char* p = name; *p; p++) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        if (*p == '/') *p = '\\';
    }
}

// The name must be normalised already, since case and slashes change the result. "AB" gives 65 *
// 131 + 66 = 8581; larger values wrap at 32 bits, and bytes from 0x80 up are added as negative
// numbers, which has to agree with the hashes stored in the WAD.
u32 FileInterface::hash_filename(const char* name) {
    u32 h = 0;
    for (const char* p = name; *p; p++) h = h * 131u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(*p)));
    return h;
}

int FileInterface::getWadEntry(const char* name, wad* directory) {
    char n[kNameMax];
    normalisedCopy(n, name);
    const u32 h = hash_filename(n);
    // A null directory means the loaded data WAD; if there is none either, the name counts as not
    // found.
    wad* d = directory ? directory : wadDirectory;
    if (d)
        for (u32 i = 0; i < d->count; i++)
            if (d->entries[i].hash == h) return static_cast<int>(i);
    // Bit 0 of the error behaviour reports a missing file; passes that look up
    // many files that may be absent switch it off.
    if (errorBehavior & 1) Printf("File %s not found in Hash Table\n", n);
    return -1;
}

// The result points into the directory itself and is not a copy, so it lasts only as long as that
// directory stays loaded.
wadEntry* FileInterface::getWadEntryData(const char* name, wad* directory) {
    wad* d = directory ? directory : wadDirectory;
    if (!d || !name) return nullptr;
    int i = getWadEntry(name, d);
    return i < 0 ? nullptr : &d->entries[i];
}

// ---- the data WAD --------------------------------------------------------------

int FileInterface::initWadFile(const char* name) {
    // With WAD mode off, Open finds the WAD as a disc file instead of searching a directory. The
    // mode stays off if anything below fails.
    wadMode = 0;
    sysFILE f = Open(name, 1, -1, 0);
    if (f.size == -1) return 0;
    // The directory's first sector holds the count: a shorter file has none.
    if (f.size < static_cast<s64>(kSysSectorSize))
        sysStatus::Error("FileInterface::initWadFile-the data WAD %s is %lld bytes, shorter than its directory\n", name,
                         static_cast<long long>(f.size));
    wadDirectory = reinterpret_cast<wad*>(wadDirectoryBuffer);
    // The first pass reads one sector just to learn the count, which gives the size of the full
    // directory.
    if (Read(wadDirectoryBuffer, kSysSectorSize, f) != static_cast<int>(kSysSectorSize)) {
        Close(f);
        wadDirectory = nullptr;
        return 0;
    }
    const u32 count = wadDirectory->count;
    Close(f);
    if (count == 0) sysStatus::Error("FileInterface::initWadFile-the data WAD %s lists no files\n", name);
    // The directory is a 4-byte count and 16 bytes per entry. 127 entries take 2036 bytes and fit
    // one sector; 128 take 2052 and need 128 / 128 + 1 = 2.
    const u64 dirSectors = 16ull * count + 4 <= kSysSectorSize ? 1 : count / 128u + 1;
    // The last argument makes this Open record the WAD's start sector, which later lookups add to
    // each entry's position. The second Read begins again at the file's start, so it replaces the
    // first sector with the same data.
    f = Open(name, 1, -1, 1);
    if (f.size == -1) {
        wadDirectory = nullptr;
        return 0;
    }
    // The size is shown in 64 bits: a count near 4 G would wrap it to 0.
    if (dirSectors * kSysSectorSize > kWadDirectoryBufferSize)
        sysStatus::Error("FileInterface::initWadFile-wad dir too big (%llu, max is %i bytes) in %s\n",
                         static_cast<unsigned long long>(dirSectors * kSysSectorSize),
                         static_cast<int>(kWadDirectoryBufferSize), name);
    const int dirBytes = static_cast<int>(dirSectors * kSysSectorSize);
    const u64 wadBytes = static_cast<u64>(f.size);
    // The directory and every file it lists must lie inside the WAD: a short
    // read or a broken directory stops here instead of reading past it later.
    if (wadBytes < 4 + 16ull * count || Read(wadDirectoryBuffer, dirBytes, f) != dirBytes)
        sysStatus::Error("FileInterface::initWadFile-cannot read the wad directory of %s\n", name);
    Close(f);
    // Entries carry only their length, so positions are summed up in order, counted from the WAD's
    // start. With a 2-sector directory, files of 3 and 5 sectors start at 2 and 5, and running
    // ends at 10.
    u64 running = dirSectors;
    for (u32 i = 0; i < count; i++) {
        wadEntry& e = wadDirectory->entries[i];
        // An entry's sectors must hold its size in bytes, and its end may not pass the WAD's
        // length rounded up to whole sectors.
        if (u64(e.sectors) * kSysSectorSize < e.size ||
            (running + e.sectors) * kSysSectorSize > (wadBytes + kSysSectorSize - 1) / kSysSectorSize * kSysSectorSize)
            sysStatus::Error("FileInterface::initWadFile-wad entry %u (size %u, %u sectors) lies outside %s\n", i,
                             e.size, e.sectors, name);
        e.firstSector = static_cast<u32>(running);
        running += e.sectors;
    }
    // The files follow the directory sector by sector to the WAD's end: a
    // count that does not match the directory would shift every file.
    if (running != (wadBytes + kSysSectorSize - 1) / kSysSectorSize)
        sysStatus::Error("FileInterface::initWadFile-the directory of %s lists %u files in %llu sectors, but the WAD "
                         "has %llu\n",
                         name, count, static_cast<unsigned long long>(running),
                         static_cast<unsigned long long>((wadBytes + kSysSectorSize - 1) / kSysSectorSize));
    // Two files of one name hash: only the first could ever be found.
    for (u32 i = 0; i < count; i++)
        for (u32 j = i + 1; j < count; j++)
            if (wadDirectory->entries[i].hash == wadDirectory->entries[j].hash)
                sysStatus::Error("FileInterface::initWadFile-entries %u and %u of %s have the same name hash %08X\n", i,
                                 j, name, wadDirectory->entries[i].hash);
    // Set last, so that default lookups turn to the directory only after every check has passed.
    wadMode = 1;
    std::strncpy(wadFilename, name, sizeof wadFilename - 1);
    return 1;
}

// ---- whole files -------------------------------------------------------------------

int FileInterface::CreateFileSystemSema() {
    // -1 here says that the semaphore exists already; it does not hand back the existing id.
    if (semaphore != -1) return -1;
    semaphore = createSema();
    return semaphore;
}

void FileInterface::EnterFSCriticalSection() {
    // Created on first use if CreateFileSystemSema was not called. The lock does not nest: a
    // thread that enters twice waits for itself forever.
    if (semaphore == -1) semaphore = createSema();
    WaitSema(semaphore);
}

void FileInterface::ExitFSCriticalSection() { SignalSema(semaphore); }

// Gives -1 for a file that cannot be opened. A mode of 1 looks in the WAD, -1 follows wadMode, and
// other values search the disc.
int FileInterface::GetFileSize(const char* name, int mode) {
    EnterFSCriticalSection();
    sysFILE f = Open(name, 1, mode, 0);
    const s64 size = f.size;
    if (size != -1) Close(f);
    ExitFSCriticalSection();
    return static_cast<int>(size);
}

bool FileInterface::HasFile(const char* name) {
    const unsigned behaviour = errorBehavior;
    // A missing file is an expected answer here, so its message is switched off for the lookup and
    // the caller's setting restored afterwards.
    errorBehavior &= ~1u;
    const int size = GetFileSize(name, -1);
    errorBehavior = behaviour;
    if (size == 0) sysStatus::Error("FileInterface::HasFile - %s is empty\n", name);
    return size > 0;
}

// Works synchronously: the file is read and done has been called by the time it returns. A buffer
// passed in must have room for the whole file; one allocated here belongs to the caller, who
// releases it with FreeLoadFIle.
void* FileInterface::LoadFile(const char* name, int mode, void* buffer, void (*done)(void*), void* doneArgument) {
    EnterFSCriticalSection();
    loadStatus = 0;
    loadMode = mode;
    loadDone = done;
    loadDoneArgument = doneArgument;
    sysFILE f = Open(name, 1, -1, 0);
    if (f.size == -1) {
        ExitFSCriticalSection();
        return nullptr;
    }
    bool allocated = false;
    if (!buffer) {
        // At least one byte is asked for, because malloc(0) may return null and an empty file
        // would then look like a failed load.
        buffer = std::malloc(f.size > 0 ? static_cast<size_t>(f.size) : 1);
        allocated = true;
        sysStatus::WarningHold("FileInterface::LoadFile-inputbuffer==0 not supported (%s)\n", name);
    }
    const int size = static_cast<int>(f.size);
    // A short or failed read is a failure: the caller gets null, never a
    // buffer that only looks loaded.
    const bool ok = buffer && Read(buffer, size, f) == size;
    Close(f);
    if (!ok) {
        Printf("FileInterface::LoadFile-could not read %s\n", name);
        // A buffer supplied by the caller stays the caller's, even after a failure.
        if (allocated) std::free(buffer);
        loadStatus = kLoadFinished;
        ExitFSCriticalSection();
        return nullptr;
    }
    // Runs while the file lock is still held, so the callback must not call LoadFile, GetFileSize
    // or HasFile.
    if (done) done(doneArgument);
    loadStatus = kLoadFinished;
    ExitFSCriticalSection();
    return buffer;
}

void FileInterface::FreeLoadFIle(void* buffer) { std::free(buffer); }

// ---- the disc file system -------------------------------------------------------------

sysFILE sysCDFile::Open(const char* name, int access, int mode, int recordStartSector) {
    sysFILE f;
    // Returning the untouched sysFILE is how failure is reported; callers recognise it by a size
    // of -1.
    if (!name) return f;
    if (access & 2) return f;  // the disc cannot be written
    readMode = kReadMode;
    if (mode == -1) mode = wadMode;
    if (mode == 1) {
        wadEntry* e = getWadEntryData(name, nullptr);
        if (!e) return f;
        f.size = e->size;
        // Directory positions count from the WAD's start, so the WAD's own disc sector is added:
        // entry sector 2 in a WAD at 1000 is disc sector 1002.
        f.startSector = static_cast<s32>(e->firstSector + wadFirstSector);
        f.isOpen = 1;
        sysFileScope::NoteOpened(name);
        return f;
    }
    pltCdDiskReady(0);
    char path[kNameMax + 2];
    // A name that already ends in ";1" (SYSTEM.CNF) is searched as it stands.
    const size_t len = std::strlen(name);
    const bool versioned = len >= 2 && std::strcmp(name + len - 2, ";1") == 0;
    // Files on the disc carry a version suffix, which the search needs and callers usually leave
    // out.
    std::snprintf(path, sizeof path, versioned ? "%s" : "%s;1", name);
    if (!pltCdSearchFile(&fileRecord, path)) {
        if (errorBehavior & 1) Printf("pltCdSearchFile cmd fail :%d\n", 0);
        return f;
    }
    f.size = fileRecord.size;
    f.startSector = static_cast<s32>(fileRecord.lsn);
    f.isOpen = 1;
    if (recordStartSector) wadFirstSector = fileRecord.lsn;
    sysFileScope::NoteOpened(name);
    return f;
}

namespace {

// One disc command and its wait; false when it was refused or failed.
bool readSectors(bool streamSafe, const PltCdRMode& mode, u32 lsn, u32 sectors, void* buffer) {
    // The stream-safe hooks are used only when the caller wants them and a read hook is installed.
    // The sync hook reports success with 0; without one, an accepted read counts as done.
    if (streamSafe && fStreamSafeRead) {
        if (!fStreamSafeRead(lsn, sectors, buffer)) return false;
        return fStreamSafeSync ? fStreamSafeSync() == 0 : true;
    }
    if (!pltCdRead(lsn, sectors, buffer, &mode)) return false;
    // Waits for the transfer to end, since the drive's error is only meaningful after that.
    pltCdSync(0);
    // An error reported by the drive is a failed read, not a short success.
    return pltCdGetError() == PLT_CD_ERNO;
}

}  // namespace

// Starts at the file's first sector on every call, as no position is kept: a second Read returns
// the same bytes again. It gives the full size or -1, with nothing in between, and the size is not
// compared with the file's length.
int sysCDFile::Read(void* buffer, int size, sysFILE& file) {
    if (size <= 0) return size == 0 ? 0 : -1;
    u8* out = static_cast<u8*>(buffer);
    u32 lsn = static_cast<u32>(file.startSector);
    const bool streamSafe = useStreamSafe != 0;
    u32 whole = 0;
    if (size >= static_cast<int>(kSysSectorSize) + 1) {
        // Whole sectors go straight into the caller's buffer. For 5000 bytes that is 2 sectors,
        // 4096 bytes, leaving 904 for the step below; exactly 2048 bytes go entirely through that
        // step.
        whole = static_cast<u32>(size) / kSysSectorSize;
        if (!readSectors(streamSafe, readMode, lsn, whole, out)) {
            Printf("Read cmd fail :%d\n", 0);
            return -1;
        }
        out += whole * kSysSectorSize;
        lsn += whole;
    }
    const u32 rest = static_cast<u32>(size) - whole * kSysSectorSize;
    if (rest) {
        // The drive delivers full sectors, so the tail passes through a buffer of its own instead
        // of overrunning the caller's. That buffer is shared, so two Reads must not run at the
        // same time.
        const bool ok = readSectors(streamSafe, readMode, lsn, 1, sysFileSectorBuffer);
        std::memcpy(out, sysFileSectorBuffer, rest);
        if (!ok) {
            Printf("Read cmd fail :%d\n", 0);
            return -1;
        }
    }
    return size;
}

int sysCDFile::Write(sysFILE&, const void*, int) { sysStatus::Error("Cannot write to file in CD modes\n"); }

// Opening holds no drive resource, so closing just marks the handle as invalid.
void sysCDFile::Close(sysFILE& file) { file.size = -1; }

// ---- start-up ---------------------------------------------------------------------------

namespace {
alignas(16) u8 cb_stack[8192];
}

int sysCDFile::Init() {
    pltSifInitRpc(0);
    pltCdInit(0);
    // The type is read before the reboot, because it is checked first and later selects the media
    // mode.
    diskType = pltCdGetDiskType();
    if (diskType != PLT_CD_PS2CD && diskType != PLT_CD_PS2DVD) {
        Printf("Fatal error - invalid disc type (%i).\n", diskType);
        char line[64];
        std::snprintf(line, sizeof line, "the disc is not a game disc (disc type %i)", diskType);
        sysStopFailing(1, line);
    }
    const char* image = "cdrom0:\\VORUNDL\\MODULES\\IOPRP254.IMG;1";
    // Repeated until the reboot request is accepted; the loop after it waits until the I/O
    // processor is running again.
    while (!pltSifRebootIop(image)) {
    }
    while (!pltSifSyncIop()) {
    }
    // The reboot discards everything set up on the I/O processor, so RPC, its heap, the file
    // loader and the disc library are all started anew.
    pltSifInitRpc(0);
    pltSifInitIopHeap();
    pltSifLoadFileReset();
    pltCdInit(0);
    pltCdMmode(diskType == PLT_CD_PS2DVD || diskType == 254 ? PLT_CD_MMODE_DVD : PLT_CD_MMODE_CD);
    pltFsReset();
    // The stack is static because the disc library's callback thread goes on using it after Init
    // returns.
    pltCdInitEeCB(0, cb_stack, sizeof cb_stack);
    mainThread = GetThreadId();
    // Lower numbers run first on this kernel, so the main thread gets nearly the highest priority.
    ChangeThreadPriority(mainThread, 1);
    pltCdDiskReady(0);
    LoadSystemConfiguration(configuration);
    SetStatus(0);
    return 1;
}

void sysCDFile::LoadSystemConfiguration(sysConfiguration& config) {
    // Mode 0 forces a disc search whatever wadMode says. If the file is missing, empty or only
    // partly read, the configuration keeps its defaults.
    sysFILE f = Open("\\SYSTEM.CNF;1", 1, 0, 0);
    if (f.size <= 0) return;
    const int size = static_cast<int>(f.size);
    // The extra byte holds the terminator that the parser depends on.
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!text) return;
    const int got = Read(text, size, f);
    text[size] = 0;
    if (got == size) sysParseSystemConfiguration(text, config);
    std::free(text);
}

// Expects key, "=" and value as separate tokens, so "VER = 1.05" is understood while "VER=1.05" is
// one unknown token and is skipped. Keys match in any case, and a text that ends early leaves the
// remaining fields as they were.
void sysParseSystemConfiguration(const char* text, sysConfiguration& config) {
    static const char kSeparators[] = " \t\r\n";
    // Tokens at spaces, tabs and line ends.
    const char* p = text;
    auto next = [&](char* out, size_t size) -> bool {
        p += std::strspn(p, kSeparators);
        if (!*p) return false;
        size_t n = std::strcspn(p, kSeparators);
        // An overlong token is cut to fit, but p still moves past all of it, so its tail is not
        // taken for another token.
        size_t k = n < size - 1 ? n : size - 1;
        std::memcpy(out, p, k);
        out[k] = 0;
        p += n;
        return true;
    };
    char key[256], tok[256];
    while (next(key, sizeof key)) {
        const bool boot = !strcasecmp(key, "boot2"), ver = !strcasecmp(key, "ver"), vmode = !strcasecmp(key, "vmode");
        if (!boot && !ver && !vmode) continue;
        if (!next(tok, sizeof tok)) break;
        if (std::strcmp(tok, "=") != 0) continue;
        if (!next(tok, sizeof tok)) break;
        if (boot) {
            // The value is copied with a bound (the token buffer is the name's size).
            std::strncpy(config.bootName, tok, sizeof config.bootName - 1);
            config.bootName[sizeof config.bootName - 1] = 0;
        } else if (ver) {
            // A value without '.' is a major version alone (minor 0); the next
            // key is left to be read as a key.
            config.versionMajor = std::atoi(tok);
            // "1.05" gives major 1, as atoi stops at the dot, and minor 5.
            const char* dot = std::strchr(tok, '.');
            config.versionMinor = dot ? std::atoi(dot + 1) : 0;
        } else {
            // Any other value leaves the video mode unchanged.
            if (!strcasecmp(tok, "ntsc")) config.videoMode = 2;
            else if (!strcasecmp(tok, "pal")) config.videoMode = 3;
        }
    }
}
