// The movie's audio: the track as the demultiplexer delivers it (the
// 40-byte "SShd" header, then the body) collected in a ring in main memory
// and handed on to the sound driver: 16-bit PCM into a ring in I/O-processor
// memory that the driver plays from, or ADPCM one channel at a time into 4 KB
// looping rings in sound memory.
#pragma once
#include <cstddef>

#include "plt/mpeg.h"
#include "plt/types.h"

struct movAudioHeader {
    char magic[4];      // "SShd"
    s32 headerLength;   // 24
    s32 format;         // 1: 16-bit PCM
    s32 rate;
    s32 channels;
    s32 interleave;
    s32 unused[2];
    char bodyMagic[4];  // "SSbd"
    s32 bodyLength;
};
static_assert(sizeof(movAudioHeader) == 40 && offsetof(movAudioHeader, bodyMagic) == 32);

enum eMovAudioState : s32 {
    kMovAudioNone = -1,
    kMovAudioHeader = 0,
    kMovAudioPrefill = 1,
    kMovAudioPlaying = 2,
    kMovAudioPaused = 3,
};

class movAudioDec {
public:
    s32 state;
    movAudioHeader header;
    s32 headerBytes;
    u8* buffer;
    s32 writeOffset;
    s32 count;
    s32 bufferSize;
    s32 totalPut;
    u32 iopBuffer;
    s32 iopBufferSize;
    s32 sent;
    s32 iopWriteOffset;
    s32 resumeAddress;
    s32 spuOffset;
    s32 type;

    enum : s32 {
        kPcmIopSize = 24576,
        kAdpcmIopSize = 1024,
        kOtherIopSize = 49152,
        kSpuRing = 4096,
        kBlock = 1024,
    };
    static u8 adpcmBuff[kBlock];

    movAudioDec() : state(kMovAudioNone) {}
    ~movAudioDec() { state = kMovAudioNone; }
    bool Create(u8* buffer, int size, pltMpegStrType type, int volume, int param1, int param2);
    void BeginPut(u8** first, int* firstSize, u8** second, int* secondSize);
    void EndPut(int n);
    bool Send();
    bool IsPreset() const;
    bool Start();
    bool Pause();
    bool Resume();
    bool Reset();
    bool Delete();
    bool SendPCM();
    bool SendADPCM();
    int SendToIOP(u32 iopAddress, const u8* source, int size);
    void SendToSPU(const u8* block, int size, int spuOffset);
    // The free I/O-processor ring as two pieces (no caller in the game).
    int IopGetArea(u32* first, int* firstSize, u32* second, int* secondSize);
    // Two pieces of main memory into two pieces of I/O-processor memory.
    int SendToIOP2Area(u32 dst1, int size1, u32 dst2, int size2, const u8* src1, int len1, const u8* src2, int len2);
    // Whether the complete header is one a track can be played from; the
    // player turns a track without one off at once (nothing is sent of it).
    bool HeaderUsable() const { return HeaderUsable(header, type); }
    static bool HeaderUsable(const movAudioHeader& header, s32 type);
};
static_assert(offsetof(movAudioDec, headerBytes) == 44 && offsetof(movAudioDec, type) == 92);
