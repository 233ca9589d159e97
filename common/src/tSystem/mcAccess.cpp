/*
 * Runs memory card operations and builds the descriptor that goes with a save. Getting card info,
 * formatting, writing and creating a save start a command and return; MCupdate must then be called
 * until MCgetStatus no longer gives a positive state. The remaining card calls wait for their
 * result. All of them share one set of state words, so a call made while an operation runs is
 * refused as busy. The last part converts text between ASCII and the two-byte Shift-JIS codes used
 * for the save's title.
 */
#include "tSystem/mcAccess.h"

#include <cstdio>
#include <cstring>

#include "tSystem/sysPrintf.h"

// ---- module state -------------------------------------------------------------

namespace {

// Positive while an operation runs, zero when idle, negative for an error that MCgetStatus has not
// collected yet.
s32 MemCardStatus = 0;
s32 MemCardcommand = 0;
// State to resume when the running sub-step ends, or zero if the step stands alone.
s32 MemCardStatusParent = 0;
s32 mCport = 0;
s32 mCslot = 0;
s32 return_status = 0;
s32 ExtenedErrorCode = 0;
// Belongs to the caller of MCgetInfo and must stay alive until MCupdate has seen the command end.
MCCardInfo* Cardinfo = nullptr;
s32 Count = 0;
char fName[64];
MCIconData IconInfo;
// File of the save being written; -1 when none is open.
MCFileRecord Fd = {-1};
alignas(64) u8 icon[kIconSysSize];

enum {
    kStateFormat = 10,
    kStateCardInfo = 40,
    kStateWriteNext = 60,
    kStateFileWritten = 61,
    kStateWrite = 70,
};

bool busy() { return MemCardStatus > 0; }

// Waits for the running platform command; its number and result go to the
// module's words.
void syncWait() { pltMcSync(0, &MemCardcommand, &return_status); }

// Error codes of an open (and of the other steps of writing a save).
int mapOpenError(int r) {
    switch (r) {
    case -7: return kMcErrTooManyFiles;
    case -4: return kMcErrNoEntry;
    case -3: return kMcErrFull;
    case -2: return kMcErrUnformatted;
    default: return kMcErrNoCard;
    }
}

// The end of the running sub-step: back to the parent state, else idle.
void finishStep() {
    // A write inside a save has kStateFileWritten as its parent, so its end leads to the close. A
    // write started on its own goes idle.
    if (MemCardStatusParent) {
        MemCardStatus = MemCardStatusParent;
        MemCardStatusParent = 0;
    } else {
        MemCardStatus = 0;
    }
}

// A failed step of writing a save ends the whole operation with an error;
// the file being written is closed without its data.
void failWrite(int platformResult) {
    if (Fd.fd >= 0) {
        // A result of 0 means the close was started, and just then is there a command to wait for.
        if (pltMcClose(Fd.fd) == 0) syncWait();
        Fd.fd = -1;
    }
    // Without this, a later step could resume the save that has been given up.
    MemCardStatusParent = 0;
    MemCardStatus = mapOpenError(platformResult);
}

// A synchronous command of the five plain wrappers.
int syncResult(int started) {
    // A refused command never ran, so there is nothing to wait for. Callers get -1 either way, and
    // the platform's code is left for MCgetExtenedError.
    if (started < 0) {
        ExtenedErrorCode = started;
        return -1;
    }
    syncWait();
    if (return_status < 0) {
        ExtenedErrorCode = return_status;
        return -1;
    }
    return return_status;
}

}  // namespace

int MCgetReturnStatus() { return return_status; }
int MCgetExtenedError() { return ExtenedErrorCode; }

int MCgetStatus() {
    int s = MemCardStatus;
    // An error is reported once; reading it makes the module idle again.
    if (s < 0) MemCardStatus = 0;
    return s;
}

void MCupdate() {
    switch (MemCardStatus) {
    case kStateWriteNext: {
        char path[160];
        std::snprintf(path, sizeof path, "%s/%s", fName, IconInfo.files[Count].name);
        int r = pltMcOpen(mCport, mCslot, path, PLT_MC_RDWR | PLT_MC_CREAT);
        if (r == 0) {
            syncWait();
            r = return_status;
        }
        if (r >= 0) {
            Fd.fd = r;
            // MCWrite refuses to start while the status is positive, so it is zeroed here. The
            // parent must be set beforehand, since MCWrite polls at once and may already finish
            // the step.
            MemCardStatus = 0;
            MemCardStatusParent = kStateFileWritten;
            MCWrite(&Fd, IconInfo.files[Count].data, IconInfo.files[Count].size);
        } else {
            MemCardStatus = mapOpenError(r);
        }
        break;
    }
    case kStateFileWritten: {
        int r = pltMcClose(Fd.fd);
        if (r == 0) {
            syncWait();
            r = return_status;
        }
        Fd.fd = -1;
        // A close that fails loses the file: report it instead of going on.
        if (r < 0) {
            failWrite(r);
            break;
        }
        Count++;
        // Ends after four files or at the first one without a name. Testing the count first keeps
        // the lookup inside the array.
        if (Count >= 4 || !IconInfo.files[Count].name)
            MemCardStatus = 0;
        else
            MemCardStatus = kStateWriteNext;
        break;
    }
    case kStateCardInfo:
        if (pltMcSync(1, &MemCardcommand, &return_status) == PLT_MC_EXEC_FINISH) {
            // Negative results are handed over here as well, unlike in the default case, where
            // they become an error status.
            if (Cardinfo) Cardinfo->result = return_status;
            finishStep();
        }
        break;
    default:
        // Idle and uncollected errors are left alone; writing and formatting share the poll below.
        if (MemCardStatus <= 0) break;
        if (pltMcSync(1, &MemCardcommand, &return_status) == PLT_MC_EXEC_FINISH) {
            // A failed write or format is an error, not a success.
            if (return_status < 0)
                failWrite(return_status);
            else
                finishStep();
        }
        break;
    }
}

int MCgetInfo(int port, int slot, MCCardInfo* info) {
    if (busy()) return kMcErrBusy;
    // The library fills the fields of this struct while the command runs, so they are valid once
    // the status is back to zero.
    info->port = port;
    info->slot = slot;
    Cardinfo = info;
    // A command the library refuses at once never ends: report no card.
    if (pltMcGetInfo(port, slot, &info->cardType, &info->freeSpace, &info->formatState) < 0) return kMcErrNoCard;
    MemCardStatus = kStateCardInfo;
    return 0;
}

int getcardinfo(int port, int slot) {
    int type = 0, freeSpace = 0, format = 0;
    if (pltMcGetInfo(port, slot, &type, &freeSpace, &format) < 0) return kMcErrNoCard;
    syncWait();
    // Results from -1 to -9 still go on to the type and format checks. Lower ones are taken as no
    // card.
    if (return_status < -9) return kMcErrNoCard;
    if (type != PLT_MC_TYPE_CARD) return kMcErrNotGameCard;
    return format ? 0 : kMcErrUnformatted;
}

int MCformat(int port, int slot) {
    if (busy()) return kMcErrBusy;
    int r = getcardinfo(port, slot);
    // An unformatted card passes on purpose, since that is what formatting is for.
    if (r == kMcErrNoCard || r == kMcErrNotGameCard) return r;
    if (pltMcFormat(port, slot) < 0) return kMcErrNoCard;
    MemCardStatus = kStateFormat;
    return 0;
}

int MCunformat(int port, int slot) {
    if (busy()) return kMcErrBusy;
    int r = getcardinfo(port, slot);
    if (r != 0) return r;
    if (pltMcUnformat(port, slot) < 0) return kMcErrNoCard;
    // This one waits, so MCupdate has nothing to follow up.
    syncWait();
    return 0;
}

int MCmakeDirectory(int port, int slot, const char* dirName, const MCIconData* files, const char* title,
                    int titleLineBreak) {
    if (busy()) return kMcErrBusy;
    mCport = port;
    mCslot = slot;
    MemCardStatus = kStateWriteNext;
    // Copies the struct but not the file contents: the data pointers still lead to the caller's
    // memory, which must last until the final write.
    IconInfo = *files;
    std::memset(fName, 0, sizeof fName);
    // Names are cut to 63 characters; the cleared last byte ends the string.
    std::strncpy(fName, dirName, sizeof fName - 1);

    int r = pltMcMkdir(port, slot, fName);
    if (r == 0) {
        syncWait();
        r = return_status;
    }
    if (r != 0) {
        MemCardStatus = 0;
        // Here -4 means that the directory exists, while mapOpenError reads the same code as a
        // missing entry.
        switch (r) {
        case -3: return kMcErrFull;
        case -4: return kMcErrExists;
        case -2: return kMcErrUnformatted;
        default: return r;
        }
    }

    // Without a descriptor from the caller, a default one is built in the module's own buffer.
    if (!IconInfo.files[0].data) {
        buildIconData(icon, titleLineBreak);
        IconInfo.files[0].data = icon;
    }
    IconInfo.files[0].name = "icon.sys";
    IconInfo.files[0].size = kIconSysSize;
    // The title and icon names are written into the caller's block if one was given, so it must be
    // writable and kIconSysSize bytes long.
    u8* desc = static_cast<u8*>(IconInfo.files[0].data);
    // A title longer than the field holds is cut to 33 characters.
    char cut[kIconTitleMaxChars + 1] = {};
    if (title) std::strncpy(cut, title, kIconTitleMaxChars);
    // Each character takes two bytes and the end two more, so 33 characters fill 68 bytes.
    AsciiString2Sjis(cut, desc + kIconTitleOffset);
    const int nameOffsets[3] = {kIconListNameOffset, kIconCopyNameOffset, kIconDeleteNameOffset};
    // Files 1 to 3 name the list, copy and delete icons. A missing name leaves its field zeroed.
    for (int i = 0; i < 3; i++) {
        std::memset(desc + nameOffsets[i], 0, kIconNameBytes);
        if (IconInfo.files[i + 1].name)
            std::strncpy(reinterpret_cast<char*>(desc + nameOffsets[i]), IconInfo.files[i + 1].name, kIconNameBytes - 1);
    }
    Count = 0;
    // Opens the first file and starts its write at once. If that fails, this function still
    // returns 0 and the error shows up in MCgetStatus.
    MCupdate();
    return 0;
}

int MCWrite(MCFileRecord* fileRecord, const void* data, int size) {
    if (busy()) return kMcErrBusy;
    int r = pltMcWrite(fileRecord->fd, data, size);
    if (r < 0) {
        failWrite(r);
        // The same error also stays in the status until MCgetStatus collects it.
        return MemCardStatus;
    }
    MemCardStatus = kStateWrite;
    MCupdate();
    return 0;
}

int MCgetDirectory(int port, int slot, const char* pattern, PltMcTblGetDir* table, int maxEntries) {
    if (busy()) return kMcErrBusy;
    int r = pltMcGetDir(port, slot, pattern, 0, maxEntries, table);
    if (r < 0) return r;
    syncWait();
    // The platform's result is passed on as it is, negative codes included, and not folded into
    // -1.
    return return_status;
}

int MCchangeDirectory(int port, int slot, const char* path, char* previous) {
    if (busy()) return kMcErrBusy;
    return syncResult(pltMcChdir(port, slot, path, previous));
}

int MCdelete(int port, int slot, const char* name) {
    if (busy()) return kMcErrBusy;
    int r = getcardinfo(port, slot);
    // These codes come from the card check; a failure of the delete itself gives -1.
    if (r != 0) return r;
    return syncResult(pltMcDelete(port, slot, name));
}

int MCrename(int port, int slot, const char* oldName, const char* newName) {
    if (busy()) return kMcErrBusy;
    return syncResult(pltMcRename(port, slot, oldName, newName));
}

int MCgetEntrySpace(int port, int slot, const char* path) {
    if (busy()) return kMcErrBusy;
    return syncResult(pltMcGetEntSpace(port, slot, path));
}

int MCSetFileInfo(int port, int slot, const char* name, const PltMcTblGetDir* info, unsigned flags) {
    if (busy()) return kMcErrBusy;
    return syncResult(pltMcSetFileInfo(port, slot, name, info, flags));
}

// ---- icon.sys -----------------------------------------------------------------

namespace {

void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
void putF(u8* p, float v) { std::memcpy(p, &v, 4); }

constexpr u32 kBgColour[4][4] = {{128, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 128, 0}, {128, 128, 128, 0}};
constexpr float kLightDir[3][4] = {{0.5f, 0.5f, 0.5f, 0.0f}, {0.0f, -0.4f, -0.1f, 0.0f}, {-0.5f, -0.5f, 0.5f, 0.0f}};
constexpr float kLightColour[3][4] = {
    {0.48f, 0.48f, 0.03f, 0.0f}, {0.5f, 0.33f, 0.2f, 0.0f}, {0.14f, 0.14f, 0.38f, 0.0f}};
constexpr float kAmbient[4] = {0.5f, 0.5f, 0.5f, 0.0f};

}  // namespace

void buildIconData(void* buffer, int titleLineBreak) {
    u8* b = static_cast<u8*>(buffer);
    // Clearing first leaves the title, the names and every field not set below at zero.
    std::memset(b, 0, kIconSysSize);
    std::memcpy(b, "QV2D", 4);
    u16 lb = static_cast<u16>(titleLineBreak);
    std::memcpy(b + 6, &lb, 2);
    put32(b + 12, 96);
    // The blocks follow one another without gaps: colours from 16 to 79, light directions from 80,
    // light colours from 128 and ambient light from 176.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) put32(b + 16 + i * 16 + j * 4, kBgColour[i][j]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            putF(b + 80 + i * 16 + j * 4, kLightDir[i][j]);
            putF(b + 128 + i * 16 + j * 4, kLightColour[i][j]);
        }
    for (int j = 0; j < 4; j++) putF(b + 176 + j * 4, kAmbient[j]);
}

// ---- Shift-JIS ----------------------------------------------------------------

namespace {

struct SjisPair {
    u16 sjis;
    u8 ascii;
};

// {Shift-JIS base, ASCII base} of the digits, upper- and lower-case letters.
constexpr SjisPair ascii_table[3] = {{0x824F, 0x30}, {0x8260, 0x41}, {0x8281, 0x61}};
// Number of consecutive codes in each row of ascii_table. In both encodings a run ascends in step,
// so one offset converts either way.
constexpr u8 kRunLength[3] = {10, 26, 26};

// {Shift-JIS code, ASCII byte} of the other printable characters.
constexpr SjisPair ascii_special[33] = {
    {0x8140, 0x20}, {0x8149, 0x21}, {0x8168, 0x22}, {0x8194, 0x23}, {0x8190, 0x24}, {0x8193, 0x25},
    {0x8195, 0x26}, {0x8166, 0x27}, {0x8169, 0x28}, {0x816A, 0x29}, {0x8196, 0x2A}, {0x817B, 0x2B},
    {0x8143, 0x2C}, {0x817C, 0x2D}, {0x8144, 0x2E}, {0x815E, 0x2F}, {0x8146, 0x3A}, {0x8147, 0x3B},
    {0x8171, 0x3C}, {0x8181, 0x3D}, {0x8172, 0x3E}, {0x8148, 0x3F}, {0x8197, 0x40}, {0x816D, 0x5B},
    {0x818F, 0x5C}, {0x816E, 0x5D}, {0x814F, 0x5E}, {0x8151, 0x5F}, {0x8165, 0x60}, {0x816F, 0x7B},
    {0x8162, 0x7C}, {0x8170, 0x7D}, {0x8150, 0x7E},
};

}  // namespace

u16 Ascii2Sjis(char ch) {
    // Made unsigned so that bytes from 0x80 up do not compare as negative numbers. The letter C,
    // 0x43, is 2 past the start of its run and gives 0x8260 + 2 = 0x8262.
    u8 c = static_cast<u8>(ch);
    for (int i = 0; i < 3; i++)
        if (c >= ascii_table[i].ascii && c < ascii_table[i].ascii + kRunLength[i])
            return static_cast<u16>(ascii_table[i].sjis + (c - ascii_table[i].ascii));
    for (const SjisPair& p : ascii_special)
        if (p.ascii == c) return p.sjis;
    Printf("bad ASCII code 0x%x\n", c);
    return 0;
}

void AsciiString2Sjis(const char* ascii, void* sjis) {
    // The high byte goes first, so A becomes 0x82, 0x60. The output needs two bytes per character
    // and two for the end.
    u8* out = static_cast<u8*>(sjis);
    for (; *ascii; ascii++) {
        u16 code = Ascii2Sjis(*ascii);
        *out++ = static_cast<u8>(code >> 8);
        *out++ = static_cast<u8>(code);
    }
    out[0] = out[1] = 0;
}

char Sjis2Ascii(u16 code) {
    // The reverse lookup: 0x8262 is 2 past 0x8260 and gives 0x41 + 2, the letter C. A code in
    // neither table gives 0.
    for (int i = 0; i < 3; i++)
        if (code >= ascii_table[i].sjis && code < ascii_table[i].sjis + kRunLength[i])
            return static_cast<char>(ascii_table[i].ascii + (code - ascii_table[i].sjis));
    for (const SjisPair& p : ascii_special)
        if (p.sjis == code) return static_cast<char>(p.ascii);
    return 0;
}

void Sjis2AsciiString(const void* sjis, char* ascii) {
    const u8* in = static_cast<const u8*>(sjis);
    char* out = ascii;
    for (;; in += 2) {
        u16 code = static_cast<u16>((in[0] << 8) | in[1]);
        if (code == 0) break;
        char c = Sjis2Ascii(code);
        if (!c) {
            // One code without an ASCII form replaces the whole text, including what was already
            // converted. The output must therefore hold at least 8 bytes, even for a single
            // character.
            std::strcpy(ascii, ".Kanji.");
            return;
        }
        *out++ = c;
    }
    *out = 0;
}

int IsSjis(u8 c) {
    // Gives 1 for the first byte of a two-byte character, 0 below 0x81 and -1 for other high bytes
    // such as 0xA5. As -1 also counts as true, callers have to compare with 1.
    if (c < 0x81) return 0;
    if (c <= 0x9F || (c >= 0xE0 && c <= 0xEF)) return 1;
    return -1;
}

int IsAscii(u8 c) { return (c & 0x80) ? 0 : 1; }

// The shift is done in int and the cast drops the surplus byte: 0x8260 becomes 0x6082.
u16 SwapShort(u16 v) { return static_cast<u16>((v << 8) | (v >> 8)); }
