// Memory-card access: plain MC functions over the console's memory-card
// library with one global status word (0 idle, a positive state while an
// operation runs, a negative error code after a failure), the save-icon
// description "icon.sys" and the ASCII to Shift-JIS title conversion.
#pragma once
#include <cstddef>
#include "plt/mc.h"
#include "plt/types.h"

// Error codes returned or left in the status.
enum : s32 {
    kMcErrBusy = -2,
    kMcErrNoCard = -10,
    kMcErrUnformatted = -11,
    kMcErrNotGameCard = -12,
    kMcErrFull = -13,
    kMcErrExists = -14,
    kMcErrNoEntry = -17,
    kMcErrTooManyFiles = -18,
};

struct MCCardInfo {
    s32 result;       // 0 same card, -1 new formatted card, -2 new unformatted card, <= -10 no card
    s32 formatState;  // 0 unformatted
    s32 cardType;     // 2: a memory card of this console
    s32 slot;
    s32 port;
    s32 freeSpace;    // clusters
};
static_assert(sizeof(MCCardInfo) == 24);

// The files of a new save directory: the icon description first, then the
// list, copy and delete icon models; a null name ends the list.
struct MCIconFile {
    const char* name;
    s32 size;
    void* data;
};
struct MCIconData {
    MCIconFile files[4];
};
static_assert(sizeof(MCIconData) == 48);

// The descriptor of the file being written.
struct MCFileRecord {
    s32 fd;
};

// "icon.sys", the console's save-icon description.
enum {
    kIconSysSize = 964,
    kIconTitleOffset = 192,
    kIconTitleBytes = 68,
    kIconTitleMaxChars = 33,  // 2 bytes each and a 2-byte terminator fit 68 bytes
    kIconListNameOffset = 260,
    kIconCopyNameOffset = 324,
    kIconDeleteNameOffset = 388,
    kIconNameBytes = 64,
};

void MCupdate();
int MCgetStatus();
int MCgetReturnStatus();
int MCgetExtenedError();
int MCgetInfo(int port, int slot, MCCardInfo* info);
int MCformat(int port, int slot);
int MCunformat(int port, int slot);
int MCmakeDirectory(int port, int slot, const char* dirName, const MCIconData* files, const char* title,
                    int titleLineBreak);
int MCWrite(MCFileRecord* fileRecord, const void* data, int size);
int MCgetDirectory(int port, int slot, const char* pattern, PltMcTblGetDir* table, int maxEntries);
int MCchangeDirectory(int port, int slot, const char* path, char* previous);
int MCdelete(int port, int slot, const char* name);
int MCrename(int port, int slot, const char* oldName, const char* newName);
int MCgetEntrySpace(int port, int slot, const char* path);
int MCSetFileInfo(int port, int slot, const char* name, const PltMcTblGetDir* info, unsigned flags);
int getcardinfo(int port, int slot);

void buildIconData(void* buffer, int titleLineBreak);
u16 Ascii2Sjis(char c);
// Converts a whole string; each code high byte first, then a zero terminator.
void AsciiString2Sjis(const char* ascii, void* sjis);
char Sjis2Ascii(u16 code);  // 0 when the code is not in the table
void Sjis2AsciiString(const void* sjis, char* ascii);
int IsSjis(u8 c);
int IsAscii(u8 c);
u16 SwapShort(u16 v);
