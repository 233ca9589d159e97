// The movie file's way into main memory: the stream file (a disc stream
// through the drive's streaming mode with its ring in I/O-processor memory,
// or a file on the development host) and the byte ring the player's reader
// thread reads it into.
#pragma once
#include <cstddef>

#include "plt/cdvd.h"
#include "plt/types.h"

class movStrFile {
public:
    s32 isCd;
    s32 size;
    PltCdlFILE cdFile;
    u32 iopBuffer;
    s32 fd;
    s32 opened;
    s32 position;

    enum : u32 {
        kSectorSize = 2048,
        kRingSectors = 80,
        kIopRingBytes = kRingSectors * kSectorSize + 16,  // used from its first 16-byte boundary
        kStreamBanks = 5,
    };

    movStrFile();
    ~movStrFile();
    // `name` is "device:path" or a bare path (the host). A disc path is
    // rewritten in the caller's text: '\' separators, upper case, ";1".
    bool Open(char* name);
    int Read(void* buffer, int size);
    bool Close();
};
static_assert(offsetof(movStrFile, cdFile) == 8 && offsetof(movStrFile, iopBuffer) == 40 &&
              sizeof(movStrFile) == 56);

class movReadBuffer {
public:
    u8* buffer;
    s32 writeOffset;
    s32 count;
    s32 size;

    movReadBuffer();
    ~movReadBuffer() { Delete(); }
    bool Create(u8* buffer, int count, int elementSize);
    int BeginPut(u8** p);
    void EndPut(int n);
    int BeginGet(u8** p);
    void EndGet(int n);
    void Delete() {}
};
static_assert(sizeof(movReadBuffer) == 16);
