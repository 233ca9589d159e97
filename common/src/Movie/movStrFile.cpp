/*
 * Reads a movie as a stream of bytes, from the CD through the streaming library or from another
 * device through plain file calls, and holds the ring in which bytes wait for their consumer. Open
 * picks the source once, by the device prefix, and Read and Close follow that choice. CD and file
 * calls run between enterFs and exitFs, so an early return has to leave the section first. The
 * ring works in pairs: Begin hands out a pointer and a byte count, End commits what was used.
 */
#include "Movie/movStrFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "plt/fileio.h"
#include "plt/sif.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

namespace {

// The one semaphore of all file access, when the file system exists.
void enterFs() {
    if (FileInterface* fs = FileInterface::pFileSystem) fs->EnterFSCriticalSection();
}
void exitFs() {
    if (FileInterface* fs = FileInterface::pFileSystem) fs->ExitFSCriticalSection();
}

}  // namespace

movStrFile::movStrFile() : isCd(0), size(0), cdFile{}, iopBuffer(0), fd(-1), opened(0), position(0) {}

movStrFile::~movStrFile() { Close(); }

// A name without a colon goes to host0. The CD branch rewrites name in place, so it must be
// writable with two spare bytes: cdrom0:movie/a.pss becomes cdrom0:MOVIE\A.PSS;1.
bool movStrFile::Open(char* name) {
    char device[32] = "host0";
    char* path = name;
    if (char* colon = std::strchr(name, ':')) {
        const size_t n = static_cast<size_t>(colon - name);
        std::snprintf(device, sizeof device, "%.*s", static_cast<int>(n < sizeof device ? n : sizeof device - 1), name);
        path = colon + 1;
    }
    isCd = std::strcmp(device, "cdrom0") == 0;
    if (isCd) {
        for (char* c = path; *c; c++) *c = *c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<u8>(*c)));
        if (!std::strchr(path, ';')) std::strcat(path, ";1");
        FileInterface* fs = FileInterface::pFileSystem;
        if (!fs || fs->GetType() != 1)
            sysStatus::Error("strFileOpen-cd file can only be played if current file system is cd (otherwise cd won't "
                             "be initialized)\n");
        void* taken = pltSifAllocIopHeap(kIopRingBytes);
        iopBuffer = static_cast<u32>(reinterpret_cast<uintptr_t>(taken));
        // Rounds up to a 16-byte boundary, 0x1008 to 0x1010. iopBuffer keeps the address as
        // allocated, since that is the one to free.
        void* ring = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(taken) + 15) & ~uintptr_t{15});
        enterFs();
        pltCdStInit(kRingSectors, kStreamBanks, ring);
        if (!pltCdSearchFile(&cdFile, path)) {
            exitFs();
            sysStatus::WarningHold("movStrFile::Open-cannot open %s\n", path);
            if (iopBuffer) pltSifFreeIopHeap(taken);
            iopBuffer = 0;
            return false;
        }
        size = static_cast<s32>(cdFile.size);
        const PltCdRMode mode{0, 0, 0, 0};
        pltCdStStart(cdFile.lsn, &mode);
        exitFs();
        // A stop while the movie plays names it.
        sysFileScope::NoteOpened(name);
    } else {
        char full[300];
        std::snprintf(full, sizeof full, "%s:%s", device, path);
        enterFs();
        fd = pltOpen(full, PLT_O_RDONLY);
        if (fd < 0) {
            exitFs();
            fd = -1;
            sysStatus::WarningHold("movStrFile::Open-cannot open %s\n", full);
            return false;
        }
        const int end = pltLseek(fd, 0, PLT_SEEK_END);
        if (end < 0) {
            pltClose(fd);
            fd = -1;
            exitFs();
            sysStatus::WarningHold("movStrFile::Open-pltLseek fails (%s): %d\n", full, end);
            return false;
        }
        if (pltLseek(fd, 0, PLT_SEEK_SET) < 0) {
            pltClose(fd);
            fd = -1;
            exitFs();
            sysStatus::WarningHold("movStrFile::Open-pltLseek fails (%s)\n", full);
            return false;
        }
        size = end;
        exitFs();
        sysFileScope::NoteOpened(full);
    }
    position = 0;
    opened = 1;
    return true;
}

// Returns the bytes delivered, which can be fewer than asked. The CD branch reads whole sectors
// only: were kSectorSize 2048, a request for 5000 would give 4096.
int movStrFile::Read(void* buffer, int bytes) {
    int got = 0;
    enterFs();
    if (isCd) {
        const int sectors = bytes / static_cast<int>(kSectorSize);
        u8* at = static_cast<u8*>(buffer);
        int done = 0;
        while (done < sectors) {
            u32 error = PLT_CD_ERNO;
            // Without an error, a result of zero only means nothing is ready yet, so the loop asks
            // again for the rest.
            const int n = pltCdStRead(static_cast<u32>(sectors - done), at + done * kSectorSize, 0, &error);
            // A stream that fails delivers no more: what came is all there is.
            if (n <= 0 && error != PLT_CD_ERNO) break;
            done += n > 0 ? n : 0;
        }
        got = done * static_cast<int>(kSectorSize);
    } else {
        // At size 100 and position 90, a request for 32 bytes is cut to 10; at the end the read
        // returns 0.
        const int n = bytes < size - position ? bytes : size - position;
        if (n > 0) got = pltRead(fd, buffer, n);
        if (got < 0) got = 0;
    }
    exitFs();
    position += got;
    return got;
}

bool movStrFile::Close() {
    position = 0;
    // A second Close, or the destructor after one, makes no device call.
    if (opened) {
        enterFs();
        if (isCd) {
            pltCdStStop();
            if (iopBuffer) pltSifFreeIopHeap(reinterpret_cast<void*>(static_cast<uintptr_t>(iopBuffer)));
        } else if (fd >= 0) {
            pltClose(fd);
        }
        exitFs();
    }
    fd = -1;
    iopBuffer = 0;
    opened = 0;
    return true;
}

// ---- the read ring ----------------------------------------------------------------

movReadBuffer::movReadBuffer() : buffer(nullptr), writeOffset(0), count(0), size(0) {}

bool movReadBuffer::Create(u8* b, int elements, int elementSize) {
    buffer = b;
    size = elements * elementSize;
    writeOffset = 0;
    count = 0;
    return true;
}

// Counts all free bytes, including those that wrap to the start, so the result can exceed the run
// from *p to the ring's end. A full ring leaves *p untouched.
int movReadBuffer::BeginPut(u8** p) {
    const int free = size - count;
    if (free) *p = buffer + writeOffset;
    return free;
}

void movReadBuffer::EndPut(int n) {
    // Before Create size is 0, so n is cut to 0 and the return comes before the modulo could
    // divide by zero.
    if (n > size - count) n = size - count;
    if (n <= 0) return;
    writeOffset = (writeOffset + n) % size;
    count += n;
}

int movReadBuffer::BeginGet(u8** p) {
    // The read offset is not stored; it lies count bytes behind writeOffset. Size 100, writeOffset
    // 10 and count 30 give 80.
    if (count) *p = buffer + (writeOffset - count + size) % size;
    return count;
}

void movReadBuffer::EndGet(int n) {
    if (n > count) n = count;
    if (n > 0) count -= n;
}
