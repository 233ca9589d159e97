// The file system: whole files read from the disc, normally out of the data
// WAD (a directory of name hashes followed by the files, each on a 2048-byte
// sector), else by name from the disc's own directory. One process-wide
// instance, FileInterface::pFileSystem, a sysCDFile created by sysCreate.
#pragma once
#include <cstddef>

#include "plt/cdvd.h"
#include "plt/types.h"

enum : u32 {
    kSysSectorSize = 2048,
    kWadDirectoryBufferSize = 51200,  // 25 sectors: at most 3,199 files
};

// The disc's system configuration (SYSTEM.CNF) as read at start-up.
struct sysConfiguration {
    char bootName[256];
    s32 versionMajor;
    s32 versionMinor;
    s32 videoMode;  // 2 NTSC, 3 PAL
    sysConfiguration();
};
static_assert(sizeof(sysConfiguration) == 268);

// The small value handle of an open file.
struct sysFILE {
    s64 size = -1;  // -1 when the open failed and after Close
    s32 isOpen = 0;
    s32 startSector = 0;  // absolute disc sector of the first byte
};
static_assert(sizeof(sysFILE) == 16);

struct wadEntry {
    u32 hash;
    u32 size;
    u32 firstSector;  // relative to the WAD's first sector; computed at load
    u32 sectors;
};
static_assert(sizeof(wadEntry) == 16);

// A WAD directory as on disc: the count, then the entries.
struct wad {
    u32 count;
    wadEntry entries[1];  // `count` of them
};
static_assert(offsetof(wad, entries) == 4);

class FileInterface {
public:
    s32 type = -1;
    char wadFilename[256] = {};
    s32 wadMode = 0;
    wad* wadDirectory = nullptr;
    s32 loadStatus = 0;  // 5 once the last whole-file load finished
    s32 loadMode = 0;
    void (*loadDone)(void*) = nullptr;
    void* loadDoneArgument = nullptr;
    sysConfiguration configuration;
    u32 errorBehavior = 1;
    s32 semaphore = -1;

    static FileInterface* pFileSystem;
    static FileInterface* GetFileInterface() { return pFileSystem; }
    static void SetFileInterface(FileInterface* fs) { pFileSystem = fs; }

    virtual ~FileInterface();
    virtual int Init() = 0;
    virtual sysFILE Open(const char* name, int access, int wadMode, int recordStartSector) = 0;
    virtual int Read(void* buffer, int size, sysFILE& file) = 0;
    virtual int Write(sysFILE& file, const void* buffer, int size) = 0;
    virtual void Close(sysFILE& file) = 0;

    int GetType() const { return type; }
    const char* getWadFilename() const { return wadFilename; }
    int GetWadMode() const { return wadMode; }
    void SetWadMode(int mode) { wadMode = mode; }
    sysConfiguration& GetConfiguration() { return configuration; }
    void SetErrorBehavior(unsigned b) { errorBehavior = b; }
    unsigned GetErrorBehavior() const { return errorBehavior; }

    int initWadFile(const char* name);
    int getWadEntry(const char* name, wad* directory);
    wadEntry* getWadEntryData(const char* name, wad* directory);
    static u32 hash_filename(const char* normalisedName);
    // Normalises in place: leading '.' dropped, ";1" cut, upper case, '/' to '\'.
    static void normalise_filename(char* name);
    int GetFileSize(const char* name, int wadMode);
    // Whether an optional file is on the disc, asked quietly: false when it
    // is not; a file that is there but empty is damage, and stops the game
    // naming it (as a missing required file would).
    bool HasFile(const char* name);
    void* LoadFile(const char* name, int mode, void* buffer, void (*done)(void*), void* doneArgument);
    void FreeLoadFIle(void* buffer);
    void EnterFSCriticalSection();
    void ExitFSCriticalSection();
    int CreateFileSystemSema();
};

// Reads through the sound driver's stream-safe disc reads when it exists.
typedef int (*sysStreamSafeReadFn)(u32 lsn, u32 sectors, void* buffer);
typedef int (*sysStreamSafeSyncFn)();
void sysSetStreamSafeCd(sysStreamSafeReadFn read, sysStreamSafeSyncFn sync);

class sysCDFile : public FileInterface {
public:
    s32 status = 0;
    u32 wadFirstSector = 0;  // absolute disc sector of the WAD's first byte
    PltCdlFILE fileRecord{};  // filled by the last directory search
    PltCdRMode readMode{};    // set at each Open
    s32 mainThread = -1;
    s32 diskType = 0;
    u32 useStreamSafe = 1;

    sysCDFile() { type = 1; }
    int Init() override;
    sysFILE Open(const char* name, int access, int wadMode, int recordStartSector) override;
    int Read(void* buffer, int size, sysFILE& file) override;
    int Write(sysFILE& file, const void* buffer, int size) override;
    void Close(sysFILE& file) override;
    void LoadSystemConfiguration(sysConfiguration& config);
    int GetDiskType() const { return diskType; }
    int GetStatus() const { return status; }
    void SetStatus(int s) { status = s; }
    u32 GetWadFileLsn() const { return wadFirstSector; }
    bool GetUseStreamSafe() const { return useStreamSafe != 0; }
    void SetUseStreamSafe(bool on) { useStreamSafe = on ? 1 : 0; }
};

// Parses SYSTEM.CNF text into `config` (the part of LoadSystemConfiguration
// after the read).
void sysParseSystemConfiguration(const char* text, sysConfiguration& config);
