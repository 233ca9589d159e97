// The memory-card command layer: the starters, the state machine that
// mcgGetStatus advances, the creation and deletion of the save set, and the
// space and card-id questions. All records are static; the files are put
// together in the shared temp buffer.
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "flow/game.h"
#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

const char productId[] = "BEQTMS-40872";
const char gameTitle[] = "Vorundel";
const char* const aIconFilenames[kMcgIconFiles] = {"listIcon.ico", "copyIcon.ico", "delIcon.ico"};
const char* const aGameDataFilenames[kMcgSaveSetFiles] = {
    "icon.sys", "listIcon.ico", "copyIcon.ico", "delIcon.ico", "BEQTMS-40872", "SAVE0",
    "SAVE1",    "SAVE2",        "UNL0",         "UNL1",        "UNL2"};

u8 saveGameSaveFakeGame = 0;

namespace {

enum : int {
    kIdle = 0,
    kCardInfo = 1,
    kFormat = 2,
    kGameDataExists = 3,
    kDeleteGame = 4,  // 4..7
    kDeleteGameSlot = 5,
    kDeleteGameUnlocked = 6,
    kDeleteGameDone = 7,
    kCreateGameData = 8,  // 8..11
    kCreateMainFile = 9,
    kCreateSaveFiles = 10,
    kCreateUnlockedFiles = 11,
    kLoadSummary = 12,  // 12, 13
    kLoadSummaryRead = 13,
    kSaveGame = 14,  // 14..18
    kSaveGameBuild = 15,
    kSaveGameSlot = 16,
    kSaveGameUnlocked = 17,
    kSaveGameDone = 18,
    kLoadGame = 19,  // 19..22
    kLoadGameSlot = 20,
    kLoadGameUnlocked = 21,
    kLoadGameActivate = 22,
    kDeleteGameData = 23,  // 23..26
    kDeleteGameDataFound = 24,
    kDeleteGameDataFiles = 25,
    kDeleteGameDataDone = 26,
    kCreateCheckMain = 27,  // the save set is there: is its main file whole?
    kCreateMainRemade = 28,  // a damaged main file written afresh
    kLoadSummaryFindSet = 29,  // no main file: is the save set there without it?
    kCreateRelistUnlocked = 30,  // 30, 31: a fresh main file lists the slots whose games are whole
    kCreateRelistSlot = 31,
    kCreateDropMain = 32,  // a main file too long goes before its fresh one is written
};

// What a read of the main file found.
enum MainFile : int {
    kMainWhole,
    kMainShort,    // read, but fewer bytes than the file holds
    kMainTooLong,  // refused by the manager: more bytes than the file holds
    kMainMissing,  // not on the card
    kMainUnread,   // the card failed the read (pulled out, say): nothing known of the file
};

enum : int {
    kIconSysTransparencyOffset = 12,
    kIconSysColoursOffset = 16,
    kIconTitleLineBreak = 32,
    kGameCard = 2,
    // Refused reads the summary load and the save reissue before they give up
    // (a second of frames): a card that refuses every command must not hang
    // a caller that polls in a loop.
    kReadRetries = 60,
};
constexpr s32 kIconBackground[4][4] = {{96, 96, 48, 0}, {80, 80, 48, 0}, {96, 96, 48, 0}, {80, 80, 48, 0}};

s32 state = kIdle;
u32 currentCommand = kMcgCommandNone;
s32 deleteGameCardSlot = -1, deleteGameBufferIndex = -1;
s32 createGameDataCardSlot = -1, createGameDataFileNumber = 0;
s32 saveGameCardSlot = -1, saveGameBuffer = -1;
bool saveGameIsEndOfLevel = false, saveGameIsEndOfGame = false, saveGameSaveFullGame = false;
s32 loadGameCardSlot = -1, loadGameBuffer = -1;
bool loadGameLoadingAfterDeath = false;
s32 loadSummaryCardSlot = -1;
s32 deleteGameDataCardSlot = -1, deleteGameDataFileNumber = 0;
s32 readRetries = 0;
bool holdingTempBuffer = false;
// The last summary load found the save set on the card but its main file
// damaged (kMainShort, kMainTooLong or kMainMissing); kMainWhole otherwise.
MainFile mainFileDamage = kMainWhole;
// A load: the slot's summary from the main file the starter read.
GameSaveBufferSummary loadSummary;

mcgCommandResult commandResult;
mcReadFileInput readFileInput;
mcReadFileResult readFileResult;
mcWriteFileInput writeFileInput;
mcWriteFileResult writeFileResult;
mcGetDirectoryInput getDirectoryInput;
mcGetDirectoryResult getDirectoryResult;
mcMakeDirectoryInput makeDirectoryInput;
mcMakeDirectoryResult makeDirectoryResult;
mcDeleteFileInput deleteFileInput;
mcDeleteFileResult deleteFileResult;
u8 iconSys[kIconSysSize];

mcMemCardManager* manager() { return mcMemCardManager::pTheManager; }
int addr(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); }
bool cardSlotValid(int cardSlot) { return cardSlot >= 0 && cardSlot < mcgGetNumCardSlots(); }
bool saveSlotValid(int slot) { return slot >= 0 && slot < static_cast<int>(kMcgSlots); }

u8* tempBuffer() { return static_cast<u8*>(memGetTempBuffer()); }
u8* slotImage() { return tempBuffer() + kMcgMainFileSize; }
u8* unlockedImage() { return slotImage() + kMcgSaveBufferSize; }
GameSaveMainFile& mainFile(u8* p) { return *reinterpret_cast<GameSaveMainFile*>(p); }
GameSaveBufferFile& saveFile(u8* p) { return *reinterpret_cast<GameSaveBufferFile*>(p); }
UnlockedItemsFile& unlockedFile(u8* p) { return *reinterpret_cast<UnlockedItemsFile*>(p); }
u8* summaryOf(u8* main, int slot) { return main + kMcgSummaryOffset + kMcgSummarySize * slot; }

u16 get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void lockTempBuffer() {
    memLockTempBuffer();
    holdingTempBuffer = true;
}
void releaseTempBuffer() {
    if (holdingTempBuffer) memUnlockTempBuffer();
    holdingTempBuffer = false;
}
// Another owner holds the temp buffer (the level's opening picture while it
// fades, a slide show): a command that needs it fails, as a refused card
// operation does, rather than stopping the game on the double claim (the
// pause page's save waits for its result without letting the frame go on).
bool tempBufferBusy() { return memIsTempBufferLocked() && !holdingTempBuffer; }

bool issueCardInfo(int cardSlot) {
    return manager()->IssueCommand(kMcCmdGetCardInfo, cardSlot, addr(&commandResult.cardInfo));
}

bool issueDirectoryQuery(int cardSlot) {
    getDirectoryResult.count = 0;
    getDirectoryInput.slot = cardSlot;
    getDirectoryInput.pattern = productId;
    return manager()->IssueCommand(kMcCmdGetDirectory, addr(&getDirectoryInput), addr(&getDirectoryResult));
}

bool issueRead(int cardSlot, const char* path, void* buffer, int capacity) {
    readFileInput.slot = cardSlot;
    std::snprintf(readFileInput.path, sizeof readFileInput.path, "%s", path);
    readFileInput.buffer = buffer;
    readFileInput.capacity = capacity;
    readFileResult.bytesRead = 0;
    readFileResult.fileSize = 0;
    return manager()->IssueCommand(kMcCmdReadFile, addr(&readFileInput), addr(&readFileResult));
}

bool issueWrite(int cardSlot, const char* path, const void* data, int size) {
    writeFileInput.slot = cardSlot;
    std::snprintf(writeFileInput.path, sizeof writeFileInput.path, "%s", path);
    writeFileInput.data = data;
    writeFileInput.size = size;
    writeFileResult.bytesWritten = 0;
    return manager()->IssueCommand(kMcCmdWriteFile, addr(&writeFileInput), addr(&writeFileResult));
}

bool issueDelete(int cardSlot, const char* path) {
    deleteFileInput.slot = cardSlot;
    std::snprintf(deleteFileInput.path, sizeof deleteFileInput.path, "%s", path);
    deleteFileResult.deleted = 0;
    return manager()->IssueCommand(kMcCmdDeleteFile, addr(&deleteFileInput), addr(&deleteFileResult));
}

void mainFilePath(char* path, size_t n) { std::snprintf(path, n, "%s/%s", productId, productId); }

bool issueMainFileRead(int cardSlot) {
    char path[64];
    mainFilePath(path, sizeof path);
    return issueRead(cardSlot, path, tempBuffer(), kMcgMainFileSize);
}

bool lastReadWas(int bytes) { return manager()->GetLastResult() >= 0 && readFileResult.bytesRead == bytes; }
bool lastWriteDone() {
    return manager()->GetLastResult() >= 0 && writeFileResult.bytesWritten == writeFileInput.size;
}

// The main file as the last read of it found it.
MainFile mainFileRead() {
    const int result = manager()->GetLastResult();
    if (result >= 0) return readFileResult.bytesRead == kMcgMainFileSize ? kMainWhole : kMainShort;
    if (result == kMcErrFileTooLarge) return kMainTooLong;
    return result == PLT_MC_RES_NOENTRY ? kMainMissing : kMainUnread;
}

int fail(mcgCommandResult& r) {
    releaseTempBuffer();
    r.success = 0;
    state = kIdle;
    return 1;
}

int succeed(mcgCommandResult& r) {
    releaseTempBuffer();
    r.success = 1;
    state = kIdle;
    return 1;
}

int loadFailure(mcgCommandResult& r) {
    loadGameBuffer = loadGameCardSlot = -1;
    return fail(r);
}

// A load whose file is missing or not its size: refused as damaged.
int unreadableFile(mcgCommandResult& r, int file) {
    mcgReportDamagedSave(loadGameBuffer, mcgSaveFault{file, "it cannot be read whole"});
    return loadFailure(r);
}

// The save's commit point: the main file with the slot's new summary.
int writeSummary(mcgCommandResult& r) {
    if (!mcgWriteMainFileNB(saveGameCardSlot, mainFile(tempBuffer()))) return fail(r);
    state = kSaveGameDone;
    return 0;
}

// A refused read is tried again on the next poll, a limited number of times.
int retryRead(mcgCommandResult& r) {
    releaseTempBuffer();
    if (++readRetries >= kReadRetries) return fail(r);
    return 0;
}

// The relisting of the slots into a fresh main file: the next slot's game
// file is read after the main image; after the last slot the main file is
// written. A slot whose read the card refuses stays empty.
int relistNextSlot(mcgCommandResult& r) {
    for (; createGameDataFileNumber < static_cast<int>(kMcgSlots); createGameDataFileNumber++) {
        char path[64];
        std::snprintf(path, sizeof path, "%s/SAVE%i", productId, createGameDataFileNumber);
        if (issueRead(createGameDataCardSlot, path, slotImage(), kMcgSaveBufferSize)) {
            state = kCreateRelistUnlocked;
            return 0;
        }
    }
    if (!mcgWriteMainFileNB(createGameDataCardSlot, mainFile(tempBuffer()))) return fail(r);
    state = kCreateMainRemade;
    return 0;
}

// Loads the three icon files into the temp buffer from its start and
// describes them, after the browser record, in the make-directory request.
void loadIcons() {
    FileInterface* fs = FileInterface::pFileSystem;
    u8* position = tempBuffer();
    unsigned room = memGetTempBufferSize();
    MCIconData& icons = makeDirectoryInput.files;
    std::memset(&icons, 0, sizeof icons);
    icons.files[0].data = iconSys;
    for (int i = 0; i < kMcgIconFiles; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "icons/%s", aIconFilenames[i]);
        if (!fs) sysStatus::Error("mcgGetStatus-cannot open %s\n", name);
        sysFILE f = fs->Open(name, 1, fs->GetWadMode(), 0);
        if (f.size < 0) sysStatus::Error("mcgGetStatus-cannot open %s\n", name);
        if (static_cast<u64>(f.size) > room) {
            fs->Close(f);
            sysStatus::Error("mcgGetStatus-not enough room in temp buffer\n");
        }
        const int size = static_cast<int>(f.size);
        const int got = size > 0 ? fs->Read(position, size, f) : 0;
        fs->Close(f);
        if (got != size) sysStatus::Error("mcgGetStatus-cannot open %s\n", name);
        icons.files[i + 1] = MCIconFile{aIconFilenames[i], size, position};
        const unsigned used = (static_cast<unsigned>(size) + 15u) & ~15u;
        position += used;
        room = used < room ? room - used : 0;
    }
}

void buildIconRecord() {
    buildIconData(iconSys, kIconTitleLineBreak);
    auto put32 = [](u8* p, s32 v) { std::memcpy(p, &v, 4); };
    put32(iconSys + kIconSysTransparencyOffset, 64);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) put32(iconSys + kIconSysColoursOffset + 16 * i + 4 * j, kIconBackground[i][j]);
}

bool issueMakeDirectory(int cardSlot) {
    lockTempBuffer();
    loadIcons();
    buildIconRecord();
    makeDirectoryInput.slot = cardSlot;
    std::snprintf(makeDirectoryInput.dirName, sizeof makeDirectoryInput.dirName, "%s", productId);
    std::snprintf(makeDirectoryInput.title, sizeof makeDirectoryInput.title, "%s", gameTitle);
    makeDirectoryInput.lineBreak = kIconTitleLineBreak;
    return manager()->IssueCommand(kMcCmdMakeDirectory, addr(&makeDirectoryInput), addr(&makeDirectoryResult));
}

// One step of the running command.
int step(mcgCommandResult& r) {
    switch (state) {
    case kIdle:
        currentCommand = kMcgCommandNone;
        r.command = kMcgCommandNone;
        return 1;

    case kCardInfo:
        r.success = 1;
        r.cardInfo = commandResult.cardInfo;
        if (commandResult.cardInfo.cardType != kGameCard) {
            mcgClearSummaries();
            mainFileDamage = kMainWhole;
        }
        state = kIdle;
        return 1;

    case kFormat:
        // The format's result decides: a card that could not be formatted
        // must not be reported ready.
        r.success = manager()->GetLastResult() >= 0 ? 1 : 0;
        state = kIdle;
        return 1;

    case kGameDataExists:
        r.success = getDirectoryResult.count == 1 ? 1 : 0;
        if (!r.success) {
            mcgClearSummaries();
            mainFileDamage = kMainWhole;
        }
        state = kIdle;
        return 1;

    // ---- delete a saved game: empty its summary, its slot and its unlocked items
    case kDeleteGame: {
        // The main file is rewritten from what was read: a failed read must
        // not put a damaged main file on the card.
        if (!lastReadWas(kMcgMainFileSize)) return fail(r);
        mcgInitSaveBuffer(saveFile(slotImage()));
        mcgInitUnlockedItemsFile(unlockedFile(unlockedImage()));
        put16(summaryOf(tempBuffer(), deleteGameBufferIndex) + kMcgSummaryLevelOffset, kMcgEmptyLevel);
        put16(slotImage() + kMcgSaveLevelOffset, kMcgEmptyLevel);
        if (!mcgWriteMainFileNB(deleteGameCardSlot, mainFile(tempBuffer()))) return fail(r);
        state = kDeleteGameSlot;
        return 0;
    }
    case kDeleteGameSlot:
        if (!lastWriteDone()) return fail(r);
        if (!mcgWriteSaveBufferNB(deleteGameCardSlot, deleteGameBufferIndex, saveFile(slotImage()))) return fail(r);
        state = kDeleteGameUnlocked;
        return 0;
    case kDeleteGameUnlocked:
        if (!lastWriteDone()) return fail(r);
        if (!mcgWriteUnlockedItemsFileNB(deleteGameCardSlot, deleteGameBufferIndex, unlockedFile(unlockedImage())))
            return fail(r);
        state = kDeleteGameDone;
        return 0;
    case kDeleteGameDone:
        if (!lastWriteDone()) return fail(r);
        deleteGameCardSlot = deleteGameBufferIndex = -1;
        return succeed(r);

    // ---- create the save set
    case kCreateGameData:
        if (getDirectoryResult.count > 0) {
            // Already there: its main file is read, and only one cut short
            // is made afresh (a set with a damaged main file could hold no
            // save); otherwise the next poll reports command 0, success 0.
            if (tempBufferBusy()) {
                state = kIdle;
                return 0;
            }
            lockTempBuffer();
            if (!issueMainFileRead(createGameDataCardSlot)) {
                releaseTempBuffer();
                state = kIdle;
                return 0;
            }
            state = kCreateCheckMain;
            return 0;
        }
        if (tempBufferBusy()) return fail(r);
        if (!issueMakeDirectory(createGameDataCardSlot)) return fail(r);
        state = kCreateMainFile;
        return 0;
    case kCreateCheckMain: {
        // A whole main file, or a card that failed the read, is left as it is.
        const MainFile found = mainFileRead();
        if (found == kMainWhole || found == kMainUnread) {
            releaseTempBuffer();
            state = kIdle;
            return 0;
        }
        // Only the main file is made afresh: the slot and unlocked-items
        // files keep what they hold, and it lists again every slot whose
        // files hold a whole game (the others read as empty until saved into).
        mainFileDamage = found;
        mcgReportDamagedMainFile();
        mcgInitMainFile(mainFile(tempBuffer()));
        createGameDataFileNumber = 0;
        if (found != kMainTooLong) return relistNextSlot(r);
        // A write keeps the bytes past its end: the long file goes first.
        char path[64];
        mainFilePath(path, sizeof path);
        if (!issueDelete(createGameDataCardSlot, path)) return fail(r);
        state = kCreateDropMain;
        return 0;
    }
    case kCreateDropMain:
        if (!deleteFileResult.deleted) return fail(r);
        return relistNextSlot(r);
    case kCreateRelistUnlocked: {
        char path[64];
        std::snprintf(path, sizeof path, "%s/UNL%i", productId, createGameDataFileNumber);
        if (lastReadWas(kMcgSaveBufferSize) &&
            issueRead(createGameDataCardSlot, path, unlockedImage(), kMcgUnlockedItemsSize)) {
            state = kCreateRelistSlot;
            return 0;
        }
        createGameDataFileNumber++;
        return relistNextSlot(r);
    }
    case kCreateRelistSlot:
        if (lastReadWas(kMcgUnlockedItemsSize))
            mcgRebuildSummary(mainFile(tempBuffer()).slots[createGameDataFileNumber], saveFile(slotImage()),
                              unlockedFile(unlockedImage()));
        createGameDataFileNumber++;
        return relistNextSlot(r);
    case kCreateMainRemade:
        if (!lastWriteDone()) return fail(r);
        mainFileDamage = kMainWhole;
        return succeed(r);
    case kCreateMainFile:
        if (manager()->GetLastResult() < 0) return fail(r);
        mcgInitMainFile(mainFile(tempBuffer()));
        if (!mcgWriteMainFileNB(createGameDataCardSlot, mainFile(tempBuffer()))) return fail(r);
        createGameDataFileNumber = 0;
        state = kCreateSaveFiles;
        return 0;
    case kCreateSaveFiles:
        if (!lastWriteDone()) return fail(r);
        if (createGameDataFileNumber == kMcgSlots) {
            createGameDataFileNumber = 0;
            state = kCreateUnlockedFiles;
            return 0;
        }
        mcgInitSaveBuffer(saveFile(slotImage()));
        if (!mcgWriteSaveBufferNB(createGameDataCardSlot, createGameDataFileNumber, saveFile(slotImage())))
            return fail(r);
        createGameDataFileNumber++;
        return 0;
    case kCreateUnlockedFiles:
        if (!lastWriteDone()) return fail(r);
        if (createGameDataFileNumber == kMcgSlots) return succeed(r);
        mcgInitUnlockedItemsFile(unlockedFile(unlockedImage()));
        if (!mcgWriteUnlockedItemsFileNB(createGameDataCardSlot, createGameDataFileNumber,
                                         unlockedFile(unlockedImage())))
            return fail(r);
        createGameDataFileNumber++;
        return 0;

    // ---- load the three summaries from the main file (the card information is not looked at)
    case kLoadSummary:
        if (tempBufferBusy()) return fail(r);
        lockTempBuffer();
        if (!issueMainFileRead(loadSummaryCardSlot)) return retryRead(r);
        loadSummaryCardSlot = -1;
        state = kLoadSummaryRead;
        return 0;
    case kLoadSummaryRead: {
        const MainFile found = mainFileRead();
        if (found == kMainMissing) {
            // No main file: damaged when the save set is there without it
            // (a first save stopped while the set was made), else no set.
            releaseTempBuffer();
            if (!issueDirectoryQuery(readFileInput.slot)) return fail(r);
            state = kLoadSummaryFindSet;
            return 0;
        }
        if (found == kMainShort || found == kMainTooLong) mainFileDamage = found;
        if (found != kMainWhole) return fail(r);
        mcgReadSummaries(mainFile(tempBuffer()));
        return succeed(r);
    }
    case kLoadSummaryFindSet:
        if (getDirectoryResult.count == 1) mainFileDamage = kMainMissing;
        return fail(r);

    // ---- save a game
    case kSaveGame:
        if (manager()->GetLastResult() < 0) return fail(r);
        if (tempBufferBusy()) return fail(r);
        lockTempBuffer();
        if (!issueMainFileRead(saveGameCardSlot)) return retryRead(r);
        state = kSaveGameBuild;
        return 0;
    case kSaveGameBuild: {
        if (!lastReadWas(kMcgMainFileSize)) {
            sysStatus::Warning(
                "mcgGetStatus-cannot load main game file. mcgCreateGameData must be called before saving any "
                "games.\n");
            return fail(r);
        }
        u8* summary = summaryOf(tempBuffer(), saveGameBuffer);
        if (!saveGameSaveFullGame && get16(summary + kMcgSummaryLevelOffset) == kMcgEmptyLevel)
            saveGameSaveFakeGame = 1;
        mcgInitSaveBuffer(saveFile(slotImage()));
        mcgInitUnlockedItemsFile(unlockedFile(unlockedImage()));
        if (!mcgBuildSaveFiles(saveFile(slotImage()), unlockedFile(unlockedImage()),
                               *reinterpret_cast<GameSaveBufferSummary*>(summary), saveGameIsEndOfLevel,
                               saveGameIsEndOfGame, saveGameSaveFullGame))
            return fail(r);
        tempBuffer()[kMcgMainLastSlotOffset] = static_cast<u8>(saveGameBuffer);
        // The unlocked items go first: they only ever add, so the old game
        // with the new unlocks is still a whole game. Then the slot file,
        // and last the main file with the new summary, the save's commit
        // point: until it is on the card the slot's summary names the game
        // it held before, and a load refuses a slot file its summary does
        // not name. A write that fails stops the save there.
        if (!mcgWriteUnlockedItemsFileNB(saveGameCardSlot, saveGameBuffer, unlockedFile(unlockedImage())))
            return fail(r);
        state = kSaveGameUnlocked;
        return 0;
    }
    case kSaveGameUnlocked:
        if (!lastWriteDone()) return fail(r);
        // An unlocked-items save into a used slot leaves the slot file as it is.
        if (!saveGameSaveFullGame && !saveGameSaveFakeGame) return writeSummary(r);
        if (!mcgWriteSaveBufferNB(saveGameCardSlot, saveGameBuffer, saveFile(slotImage()))) return fail(r);
        state = kSaveGameSlot;
        return 0;
    case kSaveGameSlot:
        if (!lastWriteDone()) return fail(r);
        return writeSummary(r);
    case kSaveGameDone:
        if (!lastWriteDone()) return fail(r);
        saveGameCardSlot = saveGameBuffer = -1;
        return succeed(r);

    // ---- load a game: the slot file and its unlocked items, checked
    // against the slot's summary in the main file the starter read
    case kLoadGame:
        if (!lastReadWas(kMcgMainFileSize)) return unreadableFile(r, kMcgSaveFileMain);
        std::memcpy(&loadSummary, summaryOf(tempBuffer(), loadGameBuffer), sizeof loadSummary);
        state = kLoadGameSlot;
        return 0;
    case kLoadGameSlot: {
        char path[64];
        std::snprintf(path, sizeof path, "%s/SAVE%i", productId, loadGameBuffer);
        if (!issueRead(loadGameCardSlot, path, tempBuffer(), kMcgSaveBufferSize)) return loadFailure(r);
        state = kLoadGameUnlocked;
        return 0;
    }
    case kLoadGameUnlocked: {
        if (!lastReadWas(kMcgSaveBufferSize)) return unreadableFile(r, kMcgSaveFileSlot);
        char path[64];
        std::snprintf(path, sizeof path, "%s/UNL%i", productId, loadGameBuffer);
        if (!issueRead(loadGameCardSlot, path, tempBuffer() + kMcgSaveBufferSize, kMcgUnlockedItemsSize))
            return loadFailure(r);
        state = kLoadGameActivate;
        return 0;
    }
    case kLoadGameActivate: {
        if (!lastReadWas(kMcgUnlockedItemsSize)) return unreadableFile(r, kMcgSaveFileUnlocked);
        const GameSaveBufferFile& save = saveFile(tempBuffer());
        const UnlockedItemsFile& unl = unlockedFile(tempBuffer() + kMcgSaveBufferSize);
        mcgSaveFault f = mcgCheckSavedGame(loadSummary, save, unl);
        if (!f.what) f = mcgCheckSavedGameInLevel(save);
        if (f.what) {
            mcgReportDamagedSave(loadGameBuffer, f);
            return loadFailure(r);
        }
        mcgActivateSavedGame(save, unl, loadGameLoadingAfterDeath);
        return succeed(r);
    }

    // ---- delete the save set: the eleven files, then the directory
    case kDeleteGameData:
        if (commandResult.cardInfo.cardType != kGameCard) return fail(r);
        if (!issueDirectoryQuery(deleteGameDataCardSlot)) {
            r.success = 0;
            state = kIdle;
            return 0;
        }
        state = kDeleteGameDataFound;
        return 0;
    case kDeleteGameDataFound:
        r.success = getDirectoryResult.count == 1 ? 1 : 0;
        if (!r.success) {
            state = kIdle;
            return 1;
        }
        deleteGameDataFileNumber = 0;
        state = kDeleteGameDataFiles;
        return 0;
    case kDeleteGameDataFiles: {
        if (deleteGameDataFileNumber != 0 && !deleteFileResult.deleted) return fail(r);
        char path[64];
        if (deleteGameDataFileNumber < kMcgSaveSetFiles) {
            std::snprintf(path, sizeof path, "%s/%s", productId, aGameDataFilenames[deleteGameDataFileNumber]);
            if (!issueDelete(deleteGameDataCardSlot, path)) return fail(r);
            deleteGameDataFileNumber++;
            return 0;
        }
        if (!issueDelete(deleteGameDataCardSlot, productId)) return fail(r);
        state = kDeleteGameDataDone;
        return 0;
    }
    case kDeleteGameDataDone:
        r.success = deleteFileResult.deleted ? 1 : 0;
        state = kIdle;
        return 1;

    default: return fail(r);
    }
}

// Starts a command: the layer is idle and takes it.
bool begin(int newState, u32 command) {
    state = newState;
    currentCommand = command;
    readRetries = 0;
    return true;
}

bool idleManager() { return manager() && state == kIdle; }

}  // namespace

// ---- starters ----------------------------------------------------------------------------

// Every starter refuses while a command runs: a second command would take
// over the one set of request records under the first.

bool mcgGetCardInfoNB(int cardSlot) {
    if (!idleManager() || !issueCardInfo(cardSlot)) return false;
    return begin(kCardInfo, kMcgCommandCardInfo);
}

bool mcgFormatNB(int cardSlot) {
    if (!idleManager() || !manager()->IssueCommand(kMcCmdFormat, cardSlot, 0)) return false;
    return begin(kFormat, kMcgCommandFormat);
}

bool mcgGameDataExistsNB(int cardSlot) {
    if (!idleManager() || !issueDirectoryQuery(cardSlot)) return false;
    return begin(kGameDataExists, kMcgCommandGameDataExists);
}

bool mcgMainFileDamaged() { return mainFileDamage != kMainWhole; }

void mcgReportDamagedMainFile() {
    if (mainFileDamage == kMainMissing)
        Printf("mcgGetStatus-%s/%s is damaged: it is missing\n", productId, productId);
    else if (mainFileDamage == kMainTooLong)
        Printf("mcgGetStatus-%s/%s is damaged: it is longer than %u bytes\n", productId, productId,
               static_cast<unsigned>(kMcgMainFileSize));
    else
        Printf("mcgGetStatus-%s/%s is damaged: it cannot be read whole\n", productId, productId);
}

bool mcgCreateGameDataNB(int cardSlot) {
    if (!idleManager() || !issueDirectoryQuery(cardSlot)) return false;
    createGameDataCardSlot = cardSlot;
    return begin(kCreateGameData, kMcgCommandCreateGameData);
}

bool mcgDeleteGameDataNB(int cardSlot) {
    if (!idleManager() || !cardSlotValid(cardSlot) || !issueCardInfo(cardSlot)) return false;
    deleteGameDataCardSlot = cardSlot;
    return begin(kDeleteGameData, kMcgCommandDeleteGameData);
}

bool mcgLoadSummaryDataNB(int cardSlot) {
    if (!idleManager() || !cardSlotValid(cardSlot)) return false;
    // The damage found on the card read before goes with its summaries.
    mcgResetSummaries();
    mainFileDamage = kMainWhole;
    if (!issueCardInfo(cardSlot)) return false;
    loadSummaryCardSlot = cardSlot;
    return begin(kLoadSummary, kMcgCommandCardInfo);
}

bool mcgSaveGameNB(int cardSlot, int slot, bool endOfLevel, bool endOfGame, bool fullGame) {
    if (!idleManager() || !cardSlotValid(cardSlot) || !saveSlotValid(slot) || !issueCardInfo(cardSlot)) return false;
    saveGameCardSlot = cardSlot;
    saveGameBuffer = slot;
    saveGameIsEndOfLevel = endOfLevel;
    saveGameIsEndOfGame = endOfGame;
    saveGameSaveFullGame = fullGame;
    saveGameSaveFakeGame = 0;
    return begin(kSaveGame, kMcgCommandSaveGame);
}

// The load and the slot deletion start by reading the main file into the
// temp buffer, which they hold until they end.
static bool startWithMainFile(int cardSlot, int slot) {
    if (!idleManager() || !cardSlotValid(cardSlot) || !saveSlotValid(slot) || tempBufferBusy()) return false;
    lockTempBuffer();
    if (!issueMainFileRead(cardSlot)) {
        releaseTempBuffer();
        return false;
    }
    return true;
}

bool mcgLoadGameNB(int cardSlot, int slot, bool afterDeath) {
    if (!startWithMainFile(cardSlot, slot)) return false;
    loadGameCardSlot = cardSlot;
    loadGameBuffer = slot;
    loadGameLoadingAfterDeath = afterDeath;
    return begin(kLoadGame, kMcgCommandLoadGame);
}

bool mcgDeleteGameNB(int cardSlot, int slot) {
    if (!startWithMainFile(cardSlot, slot)) return false;
    deleteGameCardSlot = cardSlot;
    deleteGameBufferIndex = slot;
    return begin(kDeleteGame, kMcgCommandDeleteGame);
}

// ---- polling -----------------------------------------------------------------------------

int mcgGetStatus(mcgCommandResult& r) {
    mcMemCardManager* m = manager();
    if (!m) return 0;
    r.command = currentCommand;
    r.success = 0;
    if (state != kIdle && !m->IsIdle()) {
        m->Update();
        return 0;
    }
    return step(r);
}

// ---- other operations --------------------------------------------------------------------

bool mcgUnformat(int cardSlot) { return manager() && manager()->Unformat(cardSlot); }

int mcgGetNumCardSlots() { return manager() ? manager()->GetNumCardSlots() : 0; }

bool mcgWriteMainFileNB(int cardSlot, const GameSaveMainFile& file) {
    if (!manager() || !cardSlotValid(cardSlot)) return false;
    char path[64];
    mainFilePath(path, sizeof path);
    return issueWrite(cardSlot, path, &file, kMcgMainFileSize);
}

bool mcgWriteSaveBufferNB(int cardSlot, int slot, const GameSaveBufferFile& file) {
    if (!manager() || !cardSlotValid(cardSlot) || !saveSlotValid(slot)) return false;
    char path[64];
    std::snprintf(path, sizeof path, "%s/SAVE%i", productId, slot);
    return issueWrite(cardSlot, path, &file, kMcgSaveBufferSize);
}

bool mcgWriteUnlockedItemsFileNB(int cardSlot, int slot, const UnlockedItemsFile& file) {
    if (!manager() || !cardSlotValid(cardSlot) || !saveSlotValid(slot)) return false;
    char path[64];
    std::snprintf(path, sizeof path, "%s/UNL%i", productId, slot);
    return issueWrite(cardSlot, path, &file, kMcgUnlockedItemsSize);
}

int mcgGetSpaceNeeded() {
    int sizes[kMcgSaveSetFiles] = {kIconSysSize,          0,
                                   0,                     0,
                                   kMcgMainFileSize,      kMcgSaveBufferSize,
                                   kMcgSaveBufferSize,    kMcgSaveBufferSize,
                                   kMcgUnlockedItemsSize, kMcgUnlockedItemsSize,
                                   kMcgUnlockedItemsSize};
    FileInterface* fs = FileInterface::pFileSystem;
    for (int i = 0; i < kMcgIconFiles; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "icons/%s", aIconFilenames[i]);
        if (!fs) sysStatus::Error("mcgGetSpaceNeeded-cannot open %s\n", name);
        sysFILE f = fs->Open(name, 1, fs->GetWadMode(), 0);
        if (f.size < 0) sysStatus::Error("mcgGetSpaceNeeded-cannot open %s\n", name);
        sizes[1 + i] = static_cast<int>(f.size);
        fs->Close(f);
    }
    int kilobytes = 0;
    for (int size : sizes) kilobytes += (size + 1023) / 1024;
    kilobytes += (kMcgSaveSetFiles + 1) / 2 + 2;
    return kilobytes * 1024;
}

int mcgGetMemoryCardId() {
    auto bcd = [](u8 v) { return (v >> 4) * 10 + (v & 15); };
    PltCdCLOCK clock{};
    clock.stat = 1;
    pltCdReadClock(&clock);
    int id;
    if (clock.stat == 0)
        id = ((((bcd(clock.year) * 12 + bcd(clock.month)) * 32 + bcd(clock.day)) * 24 + bcd(clock.hour)) * 60 +
              bcd(clock.minute)) * 60 + bcd(clock.second);
    else
        id = pltRand();
    return id + static_cast<int>(Game::gameSeconds);
}
