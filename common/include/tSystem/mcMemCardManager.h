// The memory-card command manager: one command at a time, carried out over
// many frames by Update (the caller polls it until IsIdle), so the game
// keeps running while a card works. Card slot n is the card socket of
// controller n's port and slot.
#pragma once
#include "plt/mc.h"
#include "plt/types.h"
#include "tSystem/mcAccess.h"

enum : s32 {
    kMcCmdGetCardInfo = 0,
    kMcCmdFormat = 1,
    kMcCmdGetDirectory = 2,
    kMcCmdReadFile = 3,
    kMcCmdWriteFile = 4,
    kMcCmdMakeDirectory = 5,
    kMcCmdDeleteFile = 6,
};

// lastResult of a read whose file is larger than the caller's buffer.
enum : s32 { kMcErrFileTooLarge = -19 };

struct mcGetDirectoryInput {
    s32 slot;
    const char* pattern;
};

enum { kMcDirEntries = 32 };

struct alignas(64) mcGetDirectoryResult {
    PltMcTblGetDir entries[kMcDirEntries];
    s32 count;
    s32 cardType;
};
static_assert(offsetof(mcGetDirectoryResult, count) == 2048);

struct mcReadFileInput {
    s32 slot;
    char path[64];
    void* buffer;
    // Bytes the buffer holds: a larger file is refused, never read past it.
    s32 capacity;
};
struct mcReadFileResult {
    s32 bytesRead;
    s32 fileSize;
    s32 fd;  // -1 when closed
};

struct mcWriteFileInput {
    s32 slot;
    char path[64];
    const void* data;
    s32 size;
};
struct mcWriteFileResult {
    s32 bytesWritten;
    s32 fd;  // -1 when closed
};

struct mcMakeDirectoryInput {
    s32 slot;
    char dirName[64];
    MCIconData files;
    char title[64];
    s32 lineBreak;
};
struct mcMakeDirectoryResult {
    s32 unused;
};

struct mcDeleteFileInput {
    s32 slot;
    char path[64];
};
struct mcDeleteFileResult {
    s32 deleted;  // 1 when deleted
};

class mcMemCardManager {
public:
    typedef void (mcMemCardManager::*StepCallback)(int command, int result);

    s32 lastCommand;
    s32 lastResult;
    s32 state;
    s32 infoRetries;
    s32 infoSlot;
    s32 firstInfoResult;
    StepCallback stepCallback;
    const mcGetDirectoryInput* dirInput;
    mcGetDirectoryResult* dirResult;
    const mcReadFileInput* readInput;
    mcReadFileResult* readResult;
    const mcWriteFileInput* writeInput;
    mcWriteFileResult* writeResult;
    MCCardInfo* cardInfo;
    mcDeleteFileResult* deleteResult;

    static mcMemCardManager* pTheManager;

    mcMemCardManager();

    bool IssueCommand(int command, int a, int b);
    void Update();
    bool IsIdle() const { return state == 0; }
    int GetLastResult() const { return lastResult; }
    int GetLastCommand() const { return lastCommand; }
    int GetNumCardSlots() const;
    bool GetPortSlot(int slot, int& port, int& portSlot) const;
    bool Unformat(int slot);

    // Synchronous helpers (the game does not use them).
    bool MakeDirectory(int slot, const char* dirName, const MCIconData* files, const char* title, int lineBreak);
    int WriteFile(int slot, const char* path, const void* data, int size);
    // A file larger than `capacity` is refused (-1).
    int ReadFile(int slot, const char* path, void* buffer, int capacity);
    int ReadPartialFile(int slot, const char* path, int offset, void* buffer, int size);
    int Sync(int* command, int* result);

private:
    bool IssueGetCardInfo(int slot, MCCardInfo* info);
    bool IssueFormat(int slot);
    bool IssueGetDirectory(const mcGetDirectoryInput* input, mcGetDirectoryResult* result);
    bool IssueReadFile(const mcReadFileInput* input, mcReadFileResult* result);
    bool IssueWriteFile(const mcWriteFileInput* input, mcWriteFileResult* result);
    bool IssueMakeDirectory(const mcMakeDirectoryInput* input, mcMakeDirectoryResult* result);
    bool IssueDeleteFile(const mcDeleteFileInput* input, mcDeleteFileResult* result);

    void UpdateGettingCardInfo();
    void UpdateFormatting();
    void UpdateGettingDirectory0();
    void UpdateGettingDirectory1();
    void UpdateMakingDirectory();
    void StandardUpdate();

    void ReadingFile0Callback(int command, int result);
    void ReadingFile1Callback(int command, int result);
    void ReadingFile2Callback(int command, int result);
    void ReadingFile3Callback(int command, int result);
    void ReadingFile4Callback(int command, int result);
    void WritingFile0Callback(int command, int result);
    void WritingFile1Callback(int command, int result);
    void WritingFile2Callback(int command, int result);
    void DeletingFile0Callback(int command, int result);

    bool validSlot(int slot, int* port, int* portSlot) const;
    void next(int newState, StepCallback callback);
    void fail(int result, s32* fd);
    void endModuleCommand();
};

void mcCreate();
void mcDestroy();
