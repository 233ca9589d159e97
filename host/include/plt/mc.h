// The memory-card library. Every call but pltMcInit starts a command and
// returns at once (0 accepted, negative refused); pltMcSync waits for or
// polls its end and gives the command number and its result.
#pragma once
#include "plt/types.h"

// Command numbers reported by pltMcSync.
enum {
    PLT_MC_FUNC_GETINFO = 1,
    PLT_MC_FUNC_OPEN = 2,
    PLT_MC_FUNC_CLOSE = 3,
    PLT_MC_FUNC_SEEK = 4,
    PLT_MC_FUNC_READ = 5,
    PLT_MC_FUNC_WRITE = 6,
    PLT_MC_FUNC_FLUSH = 10,
    PLT_MC_FUNC_MKDIR = 11,
    PLT_MC_FUNC_CHDIR = 12,
    PLT_MC_FUNC_GETDIR = 13,
    // The game's card code expects set-file-info to report the command
    // number of get-info.
    PLT_MC_FUNC_SETFILEINFO = 1,
    PLT_MC_FUNC_DELETE = 15,
    PLT_MC_FUNC_FORMAT = 16,
    PLT_MC_FUNC_UNFORMAT = 17,
    PLT_MC_FUNC_GETENTSPACE = 18,
    PLT_MC_FUNC_RENAME = 19,
};

// pltMcSync results.
enum { PLT_MC_EXEC_IDLE = -1, PLT_MC_EXEC_RUN = 0, PLT_MC_EXEC_FINISH = 1 };

// Command results.
enum {
    PLT_MC_RES_SUCCEED = 0,
    PLT_MC_RES_CHANGED = -1,      // a different formatted card / generic failure
    PLT_MC_RES_NOFORMAT = -2,
    PLT_MC_RES_FULL = -3,
    PLT_MC_RES_NOENTRY = -4,      // missing (or, for make dir, already there)
    PLT_MC_RES_DENIED = -5,
    PLT_MC_RES_NOTEMPTY = -6,
    PLT_MC_RES_UPLIMITHANDLE = -7,
    PLT_MC_RES_FAILREPLACE = -8,
    PLT_MC_RES_NOCARD = -10,
};

// Card types of get-info.
enum { PLT_MC_TYPE_NONE = 0, PLT_MC_TYPE_FOREIGN_A = 1, PLT_MC_TYPE_CARD = 2, PLT_MC_TYPE_FOREIGN_B = 3 };

// Open flags.
enum {
    PLT_MC_RDONLY = 0x0001,
    PLT_MC_WRONLY = 0x0002,
    PLT_MC_RDWR = 0x0003,
    PLT_MC_CREAT = 0x0200,
    PLT_MC_TRUNC = 0x0400,
};

// Directory entry attributes.
enum {
    PLT_MC_ATTR_READABLE = 0x0001,
    PLT_MC_ATTR_WRITEABLE = 0x0002,
    PLT_MC_ATTR_EXECUTABLE = 0x0004,
    PLT_MC_ATTR_DUPPROHIBIT = 0x0008,
    PLT_MC_ATTR_FILE = 0x0010,
    PLT_MC_ATTR_SUBDIR = 0x0020,
    PLT_MC_ATTR_CLOSED = 0x0080,
    PLT_MC_ATTR_CREATED = 0x0400,
    PLT_MC_ATTR_HIDDEN = 0x2000,
    PLT_MC_ATTR_EXISTS = 0x8000,
};

// set-file-info flags.
enum { PLT_MC_FILEINFO_CREATE = 0x01, PLT_MC_FILEINFO_MODIFY = 0x02, PLT_MC_FILEINFO_ATTR = 0x04 };

// Time of an entry: [0] reserved, [1] second, [2] minute, [3] hour, [4] day,
// [5] month, [6-7] year (little-endian). The card keeps the console's clock,
// which runs on Japan time (UTC+9).
struct PltMcStDateTime {
    u8 resv2;
    u8 sec;
    u8 min;
    u8 hour;
    u8 day;
    u8 month;
    u16 year;
};
static_assert(sizeof(PltMcStDateTime) == 8);

// One 64-byte entry of a directory listing.
struct PltMcTblGetDir {
    PltMcStDateTime create;
    PltMcStDateTime modify;
    u32 fileSizeByte;   // bytes of a file; entries of a directory
    u16 attrFile;
    u16 reserve1;
    u32 reserve2;
    u32 pdaAplNo;
    char entryName[32];
};
static_assert(sizeof(PltMcTblGetDir) == 64);
static_assert(__builtin_offsetof(PltMcTblGetDir, fileSizeByte) == 16);
static_assert(__builtin_offsetof(PltMcTblGetDir, attrFile) == 20);
static_assert(__builtin_offsetof(PltMcTblGetDir, entryName) == 32);

enum { PLT_MC_FREE_CLUSTERS = 8135, PLT_MC_CLUSTER = 1024 };

int pltMcInit(int type);
// Card type, free clusters and formatted flag into the given words (each may be null).
int pltMcGetInfo(int port, int slot, int* type, int* free, int* format);
int pltMcOpen(int port, int slot, const char* name, int mode);
int pltMcClose(int fd);
int pltMcSeek(int fd, int offset, int origin);
int pltMcRead(int fd, void* buffer, int size);
int pltMcWrite(int fd, const void* buffer, int size);
int pltMcFlush(int fd);
int pltMcMkdir(int port, int slot, const char* name);
// `currentDir` (may be null) receives the previous current directory.
int pltMcChdir(int port, int slot, const char* newDir, char* currentDir);
// `mode` 0 starts a listing, 1 continues it; at most `maxEntries` entries.
int pltMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries,
                PltMcTblGetDir* table);
int pltMcSetFileInfo(int port, int slot, const char* name, const PltMcTblGetDir* info, unsigned flags);
int pltMcDelete(int port, int slot, const char* name);
int pltMcFormat(int port, int slot);
int pltMcUnformat(int port, int slot);
int pltMcGetEntSpace(int port, int slot, const char* path);
int pltMcRename(int port, int slot, const char* oldName, const char* newName);
// mode 0 waits, 1 polls. Returns PLT_MC_EXEC_FINISH with *command and
// *result set, PLT_MC_EXEC_RUN while running, PLT_MC_EXEC_IDLE with nothing started.
int pltMcSync(int mode, int* command, int* result);
