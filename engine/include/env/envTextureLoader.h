// The streamed texture loader: swaps a texture set into the streamed area of
// GS memory while the level runs, one file read and one 32-row chunk (or one
// 8H piece) per frame. The latest request wins.
#pragma once
#include <cstddef>
#include "plt/types.h"

// The 12-byte set record of the TEX3 table.
struct envYTexture3Data {
    u16 numFiles;     // texture image files of the set
    u16 firstBlock;   // first GS block, relative to the set-0 base block
    u16 blocks;       // GS blocks of the set's own textures
    u16 size8H;       // 8H data in quarter blocks
    u16 block8H;      // GS block of the 8H data when the display keeps it in the frame buffer
    u16 pad;
};
static_assert(sizeof(envYTexture3Data) == 12 && offsetof(envYTexture3Data, size8H) == 6 &&
              offsetof(envYTexture3Data, block8H) == 8);

struct envTextureLoaderSettings {
    u8* pFileBuffer;
    u32 fileBufferSize;
    char fileNameBase[64];
    s32 set0BaseBlock;
    s32 blocking;
    s32 size8H;
    s32 block8H;
    s32 baseBlock8H;
};
static_assert(sizeof(envTextureLoaderSettings) == 92);

class envTextureLoader {
public:
    enum : u8 {
        kIdle = 0,
        kReading = 1,
        kRead = 2,
        kFirstChunk = 3,
        kSending = 4,
        kSent = 5,
        kReading8H = 6,
        kRead8H = 7,
        kSending8H = 8,
        kSent8H = 9,
    };
    enum { kQueueSize = 6, kSectorSize = 2048, kChunkRows = 32, kHeaderSize = 96 };

    struct Request {
        envTextureLoaderSettings settings;
        envYTexture3Data* set;
    };

    envYTexture3Data* set;
    u8 state;
    envTextureLoaderSettings settings;
    alignas(16) u128 packet[8];
    s32 fileIndex;
    s32 destinationBlock;
    s32 rowsSent;
    s32 height;
    s32 piece8H;
    s32 pieces8H;
    s32 streamRead;
    Request queue[kQueueSize];
    s32 queued;
    u32 loadedSize;  // bytes the last read brought into the buffer (the sends stay inside them)

    envTextureLoader();
    ~envTextureLoader() {}

    void Start(envYTexture3Data* set, envTextureLoaderSettings* settings);
    void Update();
    bool IsIdle() const { return state == kIdle && queued == 0; }
    void FileLoaded();
    static void FileLoadedCallback(void* loader);

    void Start();
    void LoadFile();
    void Load8HFile();
    void StartLoadingFile(const char* name, u8 nextState);
    void SendTexture(u8 sendingState, u8 doneState, int format);
    void SendNextTextureChunk(u8 doneState, int format);
    void Send8HTextureAs8();
    void Send8HTexture(u8 sendingState, u8 doneState);
    static void LoadFileThread(void* arguments);

private:
    void fillPacket(int format);
    void sendPacket();
    u32 imageWidth() const;
    u32 imageHeight() const;
};
