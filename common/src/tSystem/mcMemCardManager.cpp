/*
 * Runs memory card work as commands that finish over many frames, one at a time. IssueCommand
 * starts the first request and leaves a state behind; repeated calls to Update poll for its end
 * and start the next step until the state is idle again, with any error in lastResult. Reads,
 * writes and deletes go through a chain of step callbacks, while the other commands have their own
 * update methods. Input and result records are kept by pointer between steps, so the caller must
 * leave them in place until the command ends. The helpers at the end do similar work but block
 * until it is done.
 */
#include "tSystem/mcMemCardManager.h"

#include <cstdint>

#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

mcMemCardManager* mcMemCardManager::pTheManager = nullptr;

namespace {

enum {
    kIdle = 0,
    kGettingCardInfo = 1,
    kFormatting = 2,
    kGettingDirectory0 = 3,
    kGettingDirectory1 = 4,
    kReadOpen = 5,
    kReadSeekEnd = 6,
    kReadSeekStart = 7,
    kReadRead = 8,
    kReadClose = 9,
    kWriteOpen = 10,
    kWriteWrite = 11,
    kWriteClose = 12,
    kMakingDirectory = 13,
    kDeleting = 14,
};

// Counts repeats after the first request, so one card info command makes at most five requests.
constexpr int kInfoRepeats = 4;

// The command arguments are program addresses (a 32-bit program).
template <typename T>
T* record(int a) {
    // Going through u32 first keeps an address with its top bit set from being sign-extended where
    // uintptr_t is wider: 0x80000000 stays 0x80000000 instead of becoming 0xFFFFFFFF80000000.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<u32>(a)));
}

// Closes a descriptor a failed chain leaves open, waiting for it.
void closeNow(int fd) {
    int command, result;
    // The wait happens only when the close was accepted. Its result goes into locals and is
    // dropped, so the caller's own error or byte count is not disturbed.
    if (fd >= 0 && pltMcClose(fd) == 0) pltMcSync(0, &command, &result);
}

}  // namespace

// Overwrites pTheManager without deleting what it held, so a second call needs an mcDestroy before
// it.
void mcCreate() {
    pltMcInit(0);
    mcMemCardManager::pTheManager = new mcMemCardManager;
}

void mcDestroy() {
    delete mcMemCardManager::pTheManager;
    mcMemCardManager::pTheManager = nullptr;
}

// A lastCommand of -1 means no command has been started yet.
mcMemCardManager::mcMemCardManager()
    : lastCommand(-1), lastResult(0), state(kIdle), infoRetries(0), infoSlot(0), firstInfoResult(0),
      stepCallback(nullptr), dirInput(nullptr), dirResult(nullptr), readInput(nullptr), readResult(nullptr),
      writeInput(nullptr), writeResult(nullptr), cardInfo(nullptr), deleteResult(nullptr) {}

// Without a control system there are no slots, which makes validSlot refuse every slot number.
int mcMemCardManager::GetNumCardSlots() const {
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    return cs ? cs->GetCount() : 0;
}

// A slot number is an index into the control system's controllers, and the controller found there
// supplies the port and slot the card library wants. Both outputs are zeroed first, so they hold
// defined values even on failure.
bool mcMemCardManager::GetPortSlot(int slot, int& port, int& portSlot) const {
    port = portSlot = 0;
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    if (!cs || slot < 0 || slot >= cs->GetCount()) return false;
    sysController* c = cs->controllers[slot];
    if (!c) return false;
    port = c->port;
    portSlot = c->slot;
    return true;
}

// When the slot is out of range the outputs are not written at all, so callers must not use them
// after a false return.
bool mcMemCardManager::validSlot(int slot, int* port, int* portSlot) const {
    if (slot < 0 || slot >= GetNumCardSlots()) return false;
    return GetPortSlot(slot, *port, *portSlot);
}

// What a and b mean depends on the command: for card info and format a is the slot number itself,
// while for the others a is the address of an input record. Where b is used, it is the address of
// the result.
bool mcMemCardManager::IssueCommand(int command, int a, int b) {
    // Must return directly here: going on to the failure branch below would set the state to idle
    // and drop the callback of the command still running.
    if (state != kIdle) return false;
    bool started = false;
    switch (command) {
    case kMcCmdGetCardInfo: started = IssueGetCardInfo(a, record<MCCardInfo>(b)); break;
    case kMcCmdFormat: started = IssueFormat(a); break;
    case kMcCmdGetDirectory:
        started = IssueGetDirectory(record<mcGetDirectoryInput>(a), record<mcGetDirectoryResult>(b));
        break;
    case kMcCmdReadFile: started = IssueReadFile(record<mcReadFileInput>(a), record<mcReadFileResult>(b)); break;
    case kMcCmdWriteFile: started = IssueWriteFile(record<mcWriteFileInput>(a), record<mcWriteFileResult>(b)); break;
    case kMcCmdMakeDirectory:
        started = IssueMakeDirectory(record<mcMakeDirectoryInput>(a), record<mcMakeDirectoryResult>(b));
        break;
    case kMcCmdDeleteFile: started = IssueDeleteFile(record<mcDeleteFileInput>(a), record<mcDeleteFileResult>(b)); break;
    default: sysStatus::Error("mcMemCardManager::IssueCommand-unknown command %i\n", command);
    }
    if (started) {
        lastCommand = command;
        // The steps write lastResult only on an error, so this zero is what a successful command
        // ends with.
        lastResult = 0;
    } else {
        state = kIdle;
        stepCallback = nullptr;
    }
    return started;
}

// ---- starting the commands ------------------------------------------------------

bool mcMemCardManager::IssueGetCardInfo(int slot, MCCardInfo* info) {
    infoRetries = 0;
    firstInfoResult = 0;
    int port, portSlot;
    // The slot is checked before any request is made, and the state changes only after the request
    // is accepted. A false return therefore leaves nothing for Update to poll.
    if (!info || !validSlot(slot, &port, &portSlot)) return false;
    if (MCgetInfo(port, portSlot, info) != 0) return false;
    infoSlot = slot;
    cardInfo = info;
    state = kGettingCardInfo;
    return true;
}

bool mcMemCardManager::IssueFormat(int slot) {
    int port, portSlot;
    if (!validSlot(slot, &port, &portSlot)) return false;
    if (MCformat(port, portSlot) != 0) return false;
    state = kFormatting;
    return true;
}

bool mcMemCardManager::IssueGetDirectory(const mcGetDirectoryInput* input, mcGetDirectoryResult* result) {
    // The test looks at the low six address bits, which are all zero only for a multiple of 64.
    if (reinterpret_cast<uintptr_t>(result) & 63)
        sysStatus::Error("mcMemCardManager::IssueGetDirectory-pResult is %p, but must be aligned on a 64-byte boundary.\n",
                         static_cast<void*>(result));
    int port, portSlot;
    if (!input || !result || !validSlot(input->slot, &port, &portSlot)) return false;
    result->cardType = 0;
    // This only starts the request. The card type is read in UpdateGettingDirectory0, once the
    // library reports that it has finished.
    if (pltMcGetInfo(port, portSlot, &result->cardType, nullptr, nullptr) != 0) return false;
    dirInput = input;
    dirResult = result;
    state = kGettingDirectory0;
    return true;
}

bool mcMemCardManager::IssueReadFile(const mcReadFileInput* input, mcReadFileResult* result) {
    int port, portSlot;
    if (!input || !result || !validSlot(input->slot, &port, &portSlot)) return false;
    // -1 stands for no open descriptor. The failure path closes only values of 0 or more, so this
    // must be set before the chain can fail.
    result->fd = -1;
    if (pltMcOpen(port, portSlot, input->path, PLT_MC_RDONLY) != 0) return false;
    readInput = input;
    readResult = result;
    next(kReadOpen, &mcMemCardManager::ReadingFile0Callback);
    return true;
}

bool mcMemCardManager::IssueWriteFile(const mcWriteFileInput* input, mcWriteFileResult* result) {
    int port, portSlot;
    if (!input || !result || !validSlot(input->slot, &port, &portSlot)) return false;
    result->fd = -1;
    // Unlike the read chain, this creates the file when it is missing, so writing to a new path is
    // not an error.
    if (pltMcOpen(port, portSlot, input->path, PLT_MC_RDWR | PLT_MC_CREAT) != 0) return false;
    writeInput = input;
    writeResult = result;
    next(kWriteOpen, &mcMemCardManager::WritingFile0Callback);
    return true;
}

bool mcMemCardManager::IssueMakeDirectory(const mcMakeDirectoryInput* input, mcMakeDirectoryResult* result) {
    int port, portSlot;
    if (!input || !result || !validSlot(input->slot, &port, &portSlot)) return false;
    if (MCmakeDirectory(port, portSlot, input->dirName, &input->files, input->title, input->lineBreak) != 0) return false;
    state = kMakingDirectory;
    return true;
}

bool mcMemCardManager::IssueDeleteFile(const mcDeleteFileInput* input, mcDeleteFileResult* result) {
    int port, portSlot;
    if (!input || !result || !validSlot(input->slot, &port, &portSlot)) return false;
    if (pltMcDelete(port, portSlot, input->path) != 0) return false;
    deleteResult = result;
    // Deleting takes one request, so this chain has a single callback, which also ends the
    // command.
    next(kDeleting, &mcMemCardManager::DeletingFile0Callback);
    return true;
}

// ---- running them ---------------------------------------------------------------

void mcMemCardManager::Update() {
    // Each call either finds the current step still running or handles its end, so a command needs
    // repeated calls to make progress. Idle falls to the default case and does nothing.
    switch (state) {
    case kGettingCardInfo: UpdateGettingCardInfo(); break;
    case kFormatting: UpdateFormatting(); break;
    case kGettingDirectory0: UpdateGettingDirectory0(); break;
    case kGettingDirectory1: UpdateGettingDirectory1(); break;
    case kMakingDirectory: UpdateMakingDirectory(); break;
    case kReadOpen:
    case kReadSeekEnd:
    case kReadSeekStart:
    case kReadRead:
    case kReadClose:
    case kWriteOpen:
    case kWriteWrite:
    case kWriteClose:
    case kDeleting: StandardUpdate(); break;
    default: break;
    }
}

// Polls the card info request and repeats it while the answer looks unsettled. The repeats
// overwrite cardInfo, so the first request's result is saved before any repeat and put back at the
// end.
void mcMemCardManager::UpdateGettingCardInfo() {
    int status = MCgetStatus();
    if (status > 0) {
        MCupdate();
        return;
    }
    if (infoRetries == 0) firstInfoResult = cardInfo->result;
    int r = cardInfo->result;
    // An unformatted reading, a result of -2 and results below -9 are worth another try. With a
    // nonzero formatState, -9 is accepted at once while -10 is asked again.
    bool again = cardInfo->formatState == 0 || r == -2 || r < -9;
    if (again && infoRetries < kInfoRepeats) {
        int port, portSlot;
        GetPortSlot(infoSlot, port, portSlot);
        // If the repeat cannot be started, control falls through and the command ends with the
        // data already in cardInfo.
        if (MCgetInfo(port, portSlot, cardInfo) == 0) {
            infoRetries++;
            // The state is left as it is, so the next Update polls the new request.
            return;
        }
    }
    // A card change seen by the first request is reported even when the
    // repeats saw the same card.
    cardInfo->result = firstInfoResult;
    state = kIdle;
}

// A positive status means the module is still working and needs MCupdate to move on, zero means
// success and a negative one is an error.
void mcMemCardManager::endModuleCommand() {
    int status = MCgetStatus();
    if (status > 0) {
        MCupdate();
        return;
    }
    // The module's error of a failed step is the command's result.
    if (status < 0) lastResult = status;
    state = kIdle;
}

void mcMemCardManager::UpdateFormatting() { endModuleCommand(); }
void mcMemCardManager::UpdateMakingDirectory() { endModuleCommand(); }

void mcMemCardManager::UpdateGettingDirectory0() {
    int command, result;
    // The argument 1 polls and returns at once, whereas the blocking helpers pass 0 to wait.
    if (pltMcSync(1, &command, &result) != PLT_MC_EXEC_FINISH) return;
    // Anything other than the expected card type ends the command with no entries and leaves
    // lastResult at 0, so callers must look at cardType to tell this from an empty listing.
    if (dirResult->cardType != PLT_MC_TYPE_CARD) {
        dirResult->count = 0;
        state = kIdle;
        return;
    }
    int port, portSlot;
    GetPortSlot(dirInput->slot, port, portSlot);
    // kMcDirEntries caps the listing, so entries must have room for that many.
    int r = pltMcGetDir(port, portSlot, dirInput->pattern, 0, kMcDirEntries, dirResult->entries);
    if (r != 0) {
        dirResult->count = 0;
        lastResult = r;
        state = kIdle;
        return;
    }
    state = kGettingDirectory1;
}

void mcMemCardManager::UpdateGettingDirectory1() {
    int command, result;
    if (pltMcSync(1, &command, &result) != PLT_MC_EXEC_FINISH) return;
    // A failed listing is an error with no entries, not a negative count.
    if (result < 0) {
        lastResult = result;
        result = 0;
    }
    dirResult->count = result;
    state = kIdle;
}

// Shared poll for the read, write and delete chains. A finished step's result goes to the callback
// that next stored, and that callback starts the following step, ends the command or fails it.
void mcMemCardManager::StandardUpdate() {
    int command, result;
    if (pltMcSync(1, &command, &result) != PLT_MC_EXEC_FINISH) return;
    if (stepCallback) (this->*stepCallback)(command, result);
}

// State and callback change together, so a finished step is handed to the code meant for it. Call
// this only after the step's request was accepted, otherwise Update would wait for something that
// never started.
void mcMemCardManager::next(int newState, StepCallback callback) {
    state = newState;
    stepCallback = callback;
}

// Ends the command with a failed step's result. A descriptor the chain holds
// is closed first, so failures do not use up the card's file handles.
void mcMemCardManager::fail(int result, s32* fd) {
    // fd is null when the chain holds no descriptor. The close waits here because the command
    // becomes idle below and no later Update would finish it.
    if (fd && *fd >= 0) {
        closeNow(*fd);
        *fd = -1;
    }
    lastResult = result;
    state = kIdle;
    stepCallback = nullptr;
}

// Read: open, seek to the end (size), seek to the start, read, close.

void mcMemCardManager::ReadingFile0Callback(int, int result) {
    if (result < 0) return fail(result, nullptr);
    // The result of a finished open is the descriptor. It is stored before the next request so
    // that every later failure can close it.
    readResult->fd = result;
    // Seeking 0 bytes from the end makes the resulting position, handed to the next callback,
    // equal to the file size.
    int r = pltMcSeek(readResult->fd, 0, 2);
    if (r != 0) return fail(r, &readResult->fd);
    next(kReadSeekEnd, &mcMemCardManager::ReadingFile1Callback);
}

void mcMemCardManager::ReadingFile1Callback(int, int result) {
    if (result < 0) return fail(result, &readResult->fd);
    // Stored before the size check, so a refused caller can still see how much room is needed.
    // With a capacity of 1024, a 2000-byte file fails with fileSize 2000, while one of exactly
    // 1024 bytes is read.
    readResult->fileSize = result;
    // A file larger than the caller's buffer is refused: a crafted save must
    // not write past it.
    if (result > readInput->capacity) return fail(kMcErrFileTooLarge, &readResult->fd);
    // The size probe left the position at the end, where a read would find no data.
    int r = pltMcSeek(readResult->fd, 0, 0);
    if (r != 0) return fail(r, &readResult->fd);
    next(kReadSeekStart, &mcMemCardManager::ReadingFile2Callback);
}

void mcMemCardManager::ReadingFile2Callback(int, int result) {
    if (result < 0) return fail(result, &readResult->fd);
    int r = pltMcRead(readResult->fd, readInput->buffer, readResult->fileSize);
    if (r != 0) return fail(r, &readResult->fd);
    next(kReadRead, &mcMemCardManager::ReadingFile3Callback);
}

void mcMemCardManager::ReadingFile3Callback(int, int result) {
    if (result < 0) return fail(result, &readResult->fd);
    // A read shorter than fileSize is not treated as an error, so callers who need the whole file
    // must compare the two counts.
    readResult->bytesRead = result;
    int r = pltMcClose(readResult->fd);
    // The close was not accepted, so the descriptor still counts as open and fail tries to close
    // it once more.
    if (r != 0) return fail(r, &readResult->fd);
    next(kReadClose, &mcMemCardManager::ReadingFile4Callback);
}

void mcMemCardManager::ReadingFile4Callback(int, int result) {
    // Cleared before the result is tested: the close has run, and a failed one must not be tried
    // again on the same descriptor.
    readResult->fd = -1;
    if (result < 0) return fail(result, nullptr);
    readInput = nullptr;
    readResult = nullptr;
    // Going idle without touching lastResult leaves the zero set by IssueCommand, which marks
    // success.
    next(kIdle, nullptr);
}

// Write: open (created when missing), write, close.

void mcMemCardManager::WritingFile0Callback(int, int result) {
    if (result < 0) return fail(result, nullptr);
    writeResult->fd = result;
    // The write runs on after this returns, so the caller's data must stay unchanged until the
    // command ends.
    int r = pltMcWrite(writeResult->fd, writeInput->data, writeInput->size);
    if (r != 0) return fail(r, &writeResult->fd);
    next(kWriteWrite, &mcMemCardManager::WritingFile1Callback);
}

void mcMemCardManager::WritingFile1Callback(int, int result) {
    if (result < 0) return fail(result, &writeResult->fd);
    // A short write still goes on to the close without an error; comparing bytesWritten with the
    // requested size is left to the caller.
    writeResult->bytesWritten = result;
    int r = pltMcClose(writeResult->fd);
    if (r != 0) return fail(r, &writeResult->fd);
    next(kWriteClose, &mcMemCardManager::WritingFile2Callback);
}

void mcMemCardManager::WritingFile2Callback(int, int result) {
    writeResult->fd = -1;
    if (result < 0) return fail(result, nullptr);
    writeInput = nullptr;
    next(kIdle, nullptr);
}

// Delete.

void mcMemCardManager::DeletingFile0Callback(int, int result) {
    if (result < 0) {
        // Both outcomes write the flag, so it is valid once the command is over, whether or not
        // the delete worked.
        deleteResult->deleted = 0;
        return fail(result, nullptr);
    }
    deleteResult->deleted = 1;
    next(kIdle, nullptr);
}

// ---- synchronous helpers --------------------------------------------------------

int mcMemCardManager::Sync(int* command, int* result) { return pltMcSync(0, command, result); }

// Like the helpers below, this blocks and does not look at state. Use them only while no command
// is running, because they wait on the same card library that the command's steps use.
bool mcMemCardManager::Unformat(int slot) {
    int port, portSlot;
    if (!validSlot(slot, &port, &portSlot)) return false;
    if (MCunformat(port, portSlot) != 0) return false;
    while (MCgetStatus() > 0) MCupdate();
    return true;
}

bool mcMemCardManager::MakeDirectory(int slot, const char* dirName, const MCIconData* files, const char* title,
                                     int lineBreak) {
    int port, portSlot;
    if (!validSlot(slot, &port, &portSlot)) return false;
    // The request fills this local while it runs, so the loop below must end before the function
    // may return.
    MCCardInfo info{};
    if (MCgetInfo(port, portSlot, &info) != 0) return false;
    while (MCgetStatus() > 0) MCupdate();
    if (MCmakeDirectory(port, portSlot, dirName, files, title, lineBreak) != 0) return false;
    int status;
    while ((status = MCgetStatus()) > 0) MCupdate();
    return status == 0;
}

// Returns the number of bytes written or a negative value. Library errors from the open, write and
// close are passed on, while a bad slot or a request that was not accepted gives -1.
int mcMemCardManager::WriteFile(int slot, const char* path, const void* data, int size) {
    int port, portSlot, command, result;
    if (!validSlot(slot, &port, &portSlot)) return -1;
    if (pltMcOpen(port, portSlot, path, PLT_MC_RDWR | PLT_MC_CREAT) != 0) return -1;
    Sync(&command, &result);
    if (result < 0) return result;
    int fd = result;
    int written = -1;
    if (pltMcWrite(fd, data, size) == 0) {
        Sync(&command, &result);
        written = result;
    }
    if (pltMcClose(fd) == 0) Sync(&command, &result);
    // A close error takes precedence over the write's outcome. If the write gives -5 and the close
    // 0, the caller gets -5; if the write is refused, written is still -1 and a good close does
    // not hide that.
    return result < 0 ? result : written;
}

// Returns the bytes read, or a negative value on failure. A file larger than capacity gives -1 and
// leaves the buffer untouched.
int mcMemCardManager::ReadFile(int slot, const char* path, void* buffer, int capacity) {
    int port, portSlot, command, result;
    if (!validSlot(slot, &port, &portSlot)) return -1;
    if (getcardinfo(port, portSlot) != 0) return -1;
    if (pltMcOpen(port, portSlot, path, PLT_MC_RDONLY) != 0) return -1;
    Sync(&command, &result);
    if (result < 0) return -1;
    int fd = result;
    int read = -1;
    // The comma operator waits for the seek inside the condition, so result is fresh when it is
    // tested. A failed seek leaves read at -1.
    if (pltMcSeek(fd, 0, 2) == 0 && (Sync(&command, &result), result >= 0)) {
        int size = result;
        // Never more than the buffer holds.
        if (size <= capacity && pltMcSeek(fd, 0, 0) == 0 && (Sync(&command, &result), result >= 0) &&
            pltMcRead(fd, buffer, size) == 0) {
            Sync(&command, &result);
            read = result;
        }
    }
    // Reached from every step after the open, so no failure leaves the descriptor open.
    closeNow(fd);
    return read;
}

// Reads from offset, counted from the start of the file. There is no capacity to check against, so
// buffer must hold size bytes: offset 128 with size 64 asks for bytes 128 to 191.
int mcMemCardManager::ReadPartialFile(int slot, const char* path, int offset, void* buffer, int size) {
    int port, portSlot, command, result;
    if (!validSlot(slot, &port, &portSlot)) return -1;
    if (pltMcOpen(port, portSlot, path, PLT_MC_RDONLY) != 0) return -1;
    Sync(&command, &result);
    if (result < 0) return -1;
    int fd = result;
    int read = -1;
    if (pltMcSeek(fd, offset, 0) == 0 && (Sync(&command, &result), result >= 0) && pltMcRead(fd, buffer, size) == 0) {
        Sync(&command, &result);
        read = result;
    }
    closeNow(fd);
    return read;
}
