// The movie's video: the MPEG library's decoder record, the IPU input ring
// (the demultiplexed video stream, fed to the IPU by DMA channel 4 through a
// ring of DMA tags, with the packets' time stamps) and the decoded frames.
#pragma once
#include <cstddef>

#include "Movie/movDisplay.h"
#include "plt/mpeg.h"
#include "plt/types.h"

struct movTimeStamp {
    s64 pts;  // negative pts and dts: no time stamp
    s64 dts;
    s32 pos;  // offset of the packet in the input ring
    s32 len;
};
static_assert(sizeof(movTimeStamp) == 24);

// The IPU input ring: elementCount elements of elementSize bytes, queued to
// the input channel through tag i (a REF tag to element i; the last tag of
// the queued run is a REFE) and a closing NEXT tag back to the first.
class movViBuf {
public:
    u8* data;
    u128* tags;
    s32 elementCount;
    s32 head;
    s32 dmaCount;
    s32 pending;
    s32 ringSize;
    // The stopped input channel and IPU, while the library uses the IPU.
    u32 savedMadr, savedTadr, savedQwc, savedChcr;
    u32 savedOutMadr, savedOutQwc, savedOutChcr;
    u32 savedBp, savedCtrl;
    s32 sema;
    s32 active;
    s64 bytesPut;
    s32 elementSize;
    movTimeStamp* ts;
    s32 tsMax;
    s32 tsCount;
    s32 tsPut;

    movViBuf();
    ~movViBuf() { Delete(); }
    bool Create(u8* data, u128* tags, int elementCount, int elementSize, movTimeStamp* ts, int tsMax);
    bool Reset();
    bool Delete();
    int BeginPut(u8** first, int* firstSize, u8** second, int* secondSize);
    bool EndPut(int n);
    bool AddDMA();
    bool StopDMA();
    bool RestartDMA();
    bool PutTs(const movTimeStamp& ts);
    bool GetTs(movTimeStamp* out);
    void ModifyPts(const movTimeStamp& ts);
    int Count();
    bool Flush();
    bool IsActive() const { return active != 0; }
    int GetFIFOIndex(u32 address) const;

private:
    void setTag(int i, int id);
    void waitSema();
    void signalSema();
};
static_assert(offsetof(movViBuf, sema) == 64 && offsetof(movViBuf, bytesPut) == 72 && offsetof(movViBuf, tsPut) == 96);

// The IPU channels' control words, written with interrupts disabled and all
// DMA held meanwhile.
void setD4_CHCR(u32 value);
void setD3_CHCR(u32 value);

enum eMovVideoState : s32 {
    kMovVideoNotCreated = -1,
    kMovVideoDecoding = 0,
    kMovVideoAborted = 1,
    kMovVideoFlushing = 2,
    kMovVideoFinished = 3,
};

class movVideoDec {
public:
    PltMpeg mpeg;
    movViBuf viBuf;
    movVoBuf voBuf;
    s32 state;
    movDisplay* display;
    s32 windowX, windowY, windowWidth, windowHeight;
    u64 tex1;
    // The decoder reached the sequence end (so a clip with fewer pictures
    // than frame buffers can still end the player's pre-roll).
    s32 endOfSequence;

    movVideoDec();
    ~movVideoDec();
    bool Create(u8* work, int workSize, u8* inputData, u128* inputTags, int elementCount, int elementSize,
                movTimeStamp* ts, int tsMax, VoData* frames, VoTag* frameTags, int frameCount, int maxWidth,
                int maxHeight, movDisplay* display);
    bool SetStream(pltMpegStrType type, int channel, PltMpegStrCallback callback, void* user);
    void SetImageWindow(int x, int y, int w, int h);
    void GetImageWindow(int* x, int* y, int* w, int* h) const;
    int BeginPut(u8** first, int* firstSize, u8** second, int* secondSize) {
        return viBuf.BeginPut(first, firstSize, second, secondSize);
    }
    bool EndPut(int n) { return viBuf.EndPut(n); }
    bool ResetVideoInputBuffer() { return viBuf.Reset(); }
    bool PutTs(s64 pts, s64 dts, const u8* p, int len);
    bool Flush();
    void SetState(int s) { state = s; }
    int GetState() const { return state; }
    void Abort() { state = kMovVideoAborted; }
    void Reset() { state = kMovVideoDecoding; }
    bool Delete();
    bool IsFlushed();
    int InputSpaceCount();
    int InputCount() { return viBuf.Count(); }
    void SetDecodeMode(int a, int b, int c) { pltMpegSetDecodeMode(&mpeg, a, b, c); }
};

// The video thread's body: decodes until the sequence end, waits until every
// frame has been shown, then reports the movie finished (state 3).
void videoDecMain(movVideoDec* decoder);
// Decodes pictures into free frame buffers until the sequence end (1) or an
// abort (-1).
int DecodeBitstream0(movVideoDec* decoder);
