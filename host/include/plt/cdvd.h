// The CD/DVD library: disc type, directory search, sector reads (asynchronous,
// with a completion callback), streaming reads and the console clock.
//
// Reads take virtual time (a seek plus a per-sector transfer time), so a
// poll made before the data is in memory sees the drive busy.
#pragma once
#include "plt/types.h"

// Disc types (pltCdGetDiskType).
enum {
    PLT_CD_NODISC = 0x00,
    PLT_CD_DETCT = 0x01,
    PLT_CD_UNKNOWN = 0x05,
    PLT_CD_PS2CD = 0x12,
    PLT_CD_PS2CDDA = 0x13,
    PLT_CD_PS2DVD = 0x14,
    PLT_CD_ILLEGAL = 0xff,
};

// Media modes (pltCdMmode).
enum { PLT_CD_MMODE_CD = 1, PLT_CD_MMODE_DVD = 2 };

// Drive states (pltCdDiskReady).
enum { PLT_CD_READY = 2, PLT_CD_NOT_READY = 6 };

// Error codes (pltCdGetError).
enum {
    PLT_CD_ERNO = 0x00,
    PLT_CD_ERABRT = 0x01,
    PLT_CD_ERCMD = 0x10,
    PLT_CD_ERNODISC = 0x12,
    PLT_CD_ERNORDY = 0x13,
    PLT_CD_ERILI = 0x20,   // illegal sector number
    PLT_CD_ERIPI = 0x21,   // illegal length
    PLT_CD_ERPAR = 0x22,
    PLT_CD_EREOM = 0x32,
};

// Callback reasons (the function that ended).
enum { PLT_CD_FUNC_READ = 1, PLT_CD_FUNC_SEEK = 4, PLT_CD_FUNC_BREAK = 8 };

// The file record of pltCdSearchFile (32 bytes).
struct PltCdlFILE {
    u32 lsn;        // first sector
    u32 size;       // bytes
    char name[16];
    u8 date[8];     // [0] flags, [1] second, [2] minute, [3] hour, [4] day, [5] month, [6-7] year
};
static_assert(sizeof(PltCdlFILE) == 32);

// Read mode (4 bytes): retry count, spindle control, data pattern (0 = 2048-byte sectors).
struct PltCdRMode {
    u8 trycount;
    u8 spindlctrl;
    u8 datapattern;
    u8 pad;
};
static_assert(sizeof(PltCdRMode) == 4);

// The console clock, BCD: stat is 0 when the clock could be read.
struct PltCdCLOCK {
    u8 stat;
    u8 second;
    u8 minute;
    u8 hour;
    u8 pad;
    u8 day;
    u8 month;
    u8 year;  // last two digits
};
static_assert(sizeof(PltCdCLOCK) == 8);

typedef void (*PltCdCallback)(int reason);

int pltCdInit(int mode);
int pltCdGetDiskType();
int pltCdMmode(int media);
// Mode 0 waits until the drive is ready; mode 1 only reports.
int pltCdDiskReady(int mode);
void pltFsReset();
// Starts the thread that runs the completion callback (priority, its stack);
// returns its id.
int pltCdInitEeCB(int priority, void* stack, int stackSize);
// Finds `name` (like "\\DIR\\FILE.EXT;1"; case and separators are not
// significant, ";1" is optional). 1 found (record filled), 0 not found.
int pltCdSearchFile(PltCdlFILE* file, const char* name);
// Starts reading `sectors` sectors from `lsn` into `buffer`; 1 accepted, 0 busy.
int pltCdRead(u32 lsn, u32 sectors, void* buffer, const PltCdRMode* mode);
// Mode 0 waits for the last command; mode 1 polls. 0 done, 1 still running.
int pltCdSync(int mode);
int pltCdSeek(u32 lsn);
// Aborts the running command (its error becomes PLT_CD_ERABRT); 1.
int pltCdBreak();
int pltCdGetError();
// Sets the callback run on the callback thread when a command ends; returns the previous one.
PltCdCallback pltCdCallback(PltCdCallback callback);
// 1 when read; the record holds the local date and time in BCD.
int pltCdReadClock(PltCdCLOCK* clock);

// Streaming: the drive reads ahead into a ring of `bufmax` sectors in
// I/O-processor memory; pltCdStRead takes sectors from it in order.
int pltCdStInit(u32 bufmax, u32 bankmax, void* iopBuffer);
int pltCdStStart(u32 lsn, const PltCdRMode* mode);
// Mode 0 returns what the ring holds (at least one sector; it waits for the
// first), mode 1 waits for all. Returns the sectors copied; *error the error code.
int pltCdStRead(u32 sectors, void* buffer, u32 mode, u32* error);
int pltCdStStop();
