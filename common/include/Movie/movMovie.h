// The streamed movie player: plays one MPEG program stream (".PSS": MPEG-2
// video and up to five audio tracks) from the disc or the development host.
// A reader thread reads the file into a ring and demultiplexes it, a video
// thread decodes pictures on the IPU into a few RGBA32 frame buffers, the
// vertical-blank interrupt shows a decoded frame every two vertical blanks,
// and the audio goes to the sound driver. The caller's thread and the two
// player threads share priority 2 and take turns through SwitchThread.
#pragma once
#include <cstddef>

#include "Movie/movAudioDec.h"
#include "Movie/movDisplay.h"
#include "Movie/movStrFile.h"
#include "Movie/movVideoDec.h"
#include "plt/types.h"

struct movMovieBufferSettings {
    s32 maxWidth;
    s32 maxHeight;
    s32 readElementCount;
    s32 readElementSize;
    s32 inputElementCount;
    s32 inputElementSize;  // a multiple of 16
    s32 frameCount;

    void Default();
};
static_assert(sizeof(movMovieBufferSettings) == 28);

struct movMovieSettings {
    char* filename;  // "cdrom0:..." (rewritten in place when opened), "host0:..." or a host path
    movMovieBufferSettings bufferSettings;
    s32 enableDraw;
    s32 displayX, displayY;          // 1/16 pixel; -1 centres the picture
    s32 displayWidth, displayHeight;  // 1/16 pixel; -1 the display's own
    s32 displayTextureBase;          // -1 the first block after two frame buffers
    s32 windowX, windowY, windowWidth, windowHeight;  // 1/16 texel; -1 the picture's own
    u64 tex1;
    s32 frameRate25;
    s32 enableAudio;
    s32 audioVolume;
    s32 audioDriverParam1, audioDriverParam2;
    s32 audioChannel;
    s32 audioType;  // 2 16-bit PCM, 3 ADPCM
    s32 destroyDisableGifInterrupt;
    s32 destroyDisableVblankInterrupt;
    s32 destroyRestoreAutoClear;
    s32 dropFramesAtEnd;

    void Default();
};
static_assert(offsetof(movMovieSettings, bufferSettings) == 4 && offsetof(movMovieSettings, enableDraw) == 32 &&
              offsetof(movMovieSettings, tex1) == 72 && offsetof(movMovieSettings, dropFramesAtEnd) == 120);

class alignas(64) movMoviePlayer {
public:
    enum : u32 {
        kThreadStackSize = 64 * 1024,
        kAudioRingSize = 49152,
        kThreadPriority = 2,
        kNoAudioPasses = 100,
    };

    u8 readerStack[kThreadStackSize];
    u8 videoStack[kThreadStackSize];
    u8 audioRing[kAudioRingSize];
    u8* inputData;
    u128* inputTags;
    VoData* frameData;
    VoTag* frameTags;
    s32 playing;
    s32 savedPriority;
    movReadBuffer* readBuffer;
    u8* mpegWork;
    movTimeStamp* timeStamps;
    movVideoDec* videoDec;
    movAudioDec* audioDec;
    movDisplay* display;
    s32 readerThread;
    s32 videoThread;
    movStrFile strFile;
    s32 bytesToRead;
    s32 bytesToDemux;
    s32 started;
    s32 readStopped;
    s32 totalFrames;
    s32 noAudioCount;
    s32 inputClosed;  // the video input's last bytes went to the decoder behind a sequence end code
    s32 noVideoSaid;  // the stream was found to hold no video, and it was said
    movMovieSettings settings;
    s32 gifHandlerId;
    s32 vblankHandlerId;

    static s32 pltLibInitialized;
    static movMoviePlayer* pThePlayer;
    static volatile s32 isFrameEnd;
    static volatile s32 isUp;
    static volatile s32 isCountVblank;
    static volatile s32 vblankCount;
    static volatile s32 handler_error;
    static volatile s32 frd;
    static volatile s32 enableDraw;

    movMoviePlayer();
    ~movMoviePlayer();

    static void PreInitialize();
    static int GetBufferSize(const movMovieBufferSettings& settings);
    // False, with nothing left running, when the machine cannot decode a
    // movie (the MPEG decoder cannot be made); the caller goes on without it.
    bool Init(void* pBuffer, int size, const movMovieSettings& settings);
    void Update();
    void Destroy();
    bool OkayToInterrupt() const { return started != 0; }
    bool GetGsRamUsage(int& firstBlock, int& blockCount) const;
    bool IsAudioOk() const;
    bool ProceedAudio();
    void ReadDecodeCore();
    static int VideoCallback(PltMpeg* mp, PltMpegStrData* packet, void* player);
    static int AudioCallback(PltMpeg* mp, PltMpegStrData* packet, void* player);
    static int VblankHandler(int cause);
    static int EndImageHandler(int channel);
    static void LoadImage(const u8* chain);
};

// The reader thread's body.
void defMain(movMoviePlayer* player);
// Lets the next ready thread of the player's priority run.
void SwitchThread();
// A source of two pieces (len1 then len2 bytes) into a destination of two
// pieces (size1 then size2 bytes), in order; len1 + len2, or 0 (and nothing
// copied) when the source is longer than the destination.
int Copy2Area(u8* dst1, int size1, u8* dst2, int size2, const u8* src1, int len1, const u8* src2, int len2);
// The physical address (low 28 bits) and the same memory uncached.
u32 DmaAddr(const void* p);
void* UncAddr(void* p);
