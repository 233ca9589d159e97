// The story slide show between levels: timed full-screen still pictures that
// cross-fade into each other, with subtitles from "info.txt". The camera owns
// one; its story mode starts a sequence and runs it every frame. A picture
// loads into one half of the shared temporary buffer while the other half is
// on screen.
#pragma once
#include "plt/types.h"

struct issSegment {
    float duration;  // seconds
    s32 picture;     // -1: black
};

struct issSequence {
    const char* basePath;  // picture files are "%s%i.at"
    s32 segmentCount;
    issSegment* segments;
    float fadeTime;  // seconds
};

enum { kInfoSequences = 11 };
// The story sequences; writable, so that the timing page can retune them.
extern issSequence aSequences[kInfoSequences];

struct issImage {
    u32 loaded;        // 1 while the slot holds a picture or a black frame
    const u8* header;  // the picture in its buffer half; null for black
    u8 alpha, fadeFrom, fadeTo;
    u8 front;  // drawn in the second pass
    float fadeTime;  // 0: no fade running
    float fadeClock;
};

class InfoSlideShow {
public:
    enum : u8 { kIdle, kNewPicture, kLoading, kLoaded, kCrossFading, kDisplaying, kFadingOut };
    enum : u32 { kHeaderSize = 96, kChainBytes = 2048, kTextureBytes = 512 * 256, kMaxVolume = 512 };

    u8 state;
    u8 next;        // the buffer half and image slot the next picture goes into
    u8 bufferHeld;  // the slide show holds the temporary-buffer lock
    u8 stopRequested;
    s32 picture;
    s32 loadedSize;
    char basePath[64];
    issSequence* sequence;
    s32 segment;
    float segmentTime;
    s32 newSegment;
    u32 readPending;
    s32 readSize;
    issImage images[2];
    u16 savedEffectVolume, savedMusicVolume;
    alignas(16) u128 chain[kChainBytes / 16];

    InfoSlideShow();
    ~InfoSlideShow();
    InfoSlideShow(const InfoSlideShow&) = delete;
    InfoSlideShow& operator=(const InfoSlideShow&) = delete;

    void Init();
    void Start(int seq);
    void Update();
    void Stop();
    void Destroy();
    void FileLoaded(int size);
    static void InitSubtitles();
    static void GetInfoTimes(int seq, int n, s64* times, s64* pictures);
    static void SetInfoTimes(int seq, int n, const s64* times, const s64* pictures);
    static float GetEffectiveTimeSlice();
    static int GetLog(int n);
    static int GetFormat(int bitsPerPixel);
    // The size of one buffer half, and the start of half i (0 or 1).
    static u32 GetBufferSize();
    static u8* GetBuffer(int i);

private:
    void clearImages();
    void fade(issImage& image, u8 from, u8 to);
    void fadeOutVisible();
    void endShow();
    void updateNewImage();
    void updateFinishedLoadingData();
    void updateFades(float dt);
    void draw();
    static void LoadFileThread(void* arguments);
};
