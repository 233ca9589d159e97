#include "Movie/movMovie.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

s32 movMoviePlayer::pltLibInitialized = 0;
movMoviePlayer* movMoviePlayer::pThePlayer = nullptr;
volatile s32 movMoviePlayer::isFrameEnd = 0;
volatile s32 movMoviePlayer::isUp = 0;
volatile s32 movMoviePlayer::isCountVblank = 0;
volatile s32 movMoviePlayer::vblankCount = 0;
volatile s32 movMoviePlayer::handler_error = 0;
volatile s32 movMoviePlayer::frd = 0;
volatile s32 movMoviePlayer::enableDraw = 0;

namespace {

constexpr u32 kGsCsr = 0x12001000u;
constexpr u32 kCsrField = 1u << 13;
constexpr u32 kCtrlCycleSteal = 0x2u;
constexpr u32 kGifChainStart = 0x105;  // from memory, chain mode, start
constexpr int kVideoProgressive = 0x50;
constexpr int kSequenceEnd = 5;  // fewer bytes than this left: the stream is through
constexpr u8 kPackStartCode = 0xBA, kFirstPacketId = 0xBB;

u8* align(u8* p, uintptr_t to) { return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~(to - 1)); }

// The flags the interrupt handlers share with the threads, all but enableDraw.
void clearSharedFlags() {
    movMoviePlayer::isUp = 0;
    movMoviePlayer::isFrameEnd = 0;
    movMoviePlayer::isCountVblank = 0;
    movMoviePlayer::vblankCount = 0;
    movMoviePlayer::handler_error = 0;
    movMoviePlayer::frd = 0;
}

void readerEntry(void* player) { defMain(static_cast<movMoviePlayer*>(player)); }
void videoEntry(void* decoder) { videoDecMain(static_cast<movVideoDec*>(decoder)); }

int createThread(void (*entry)(void*), u8* stack) {
    ThreadParam p{};
    p.entry = entry;
    p.stack = stack;
    p.stackSize = movMoviePlayer::kThreadStackSize;
    p.initPriority = movMoviePlayer::kThreadPriority;
    return CreateThread(&p);
}

// Whether the `n` bytes held from `at` in the read ring, the file's last,
// are cut off: no packet the demultiplexer could ever complete there (a
// stream cut short, or one ending in bytes that are no packet).
bool cutOffTail(const movReadBuffer* ring, const u8* at, int n) {
    const auto byte = [&](int i) {
        return ring->buffer[(static_cast<int>(at - ring->buffer) + i) % ring->size];
    };
    if (n < 6 || byte(0) != 0 || byte(1) != 0 || byte(2) != 1) return true;
    const u8 id = byte(3);
    if (id == kPackStartCode) return n < 14 || n < 14 + (byte(13) & 7);
    if (id < kFirstPacketId) return true;
    return n < 6 + (byte(4) << 8 | byte(5));
}

// A payload that may run past the read ring's end, as two pieces.
void splitPayload(const movReadBuffer* ring, const u8* data, int size, const u8** p1, int* l1, const u8** p2,
                  int* l2) {
    const u8* end = ring->buffer + ring->size;
    *p1 = data;
    *l1 = data >= ring->buffer && data < end ? std::min(size, static_cast<int>(end - data)) : size;
    *p2 = ring->buffer;
    *l2 = size - *l1;
}

}  // namespace

void movMovieBufferSettings::Default() {
    maxWidth = 720;
    maxHeight = 480;
    readElementCount = 5;
    readElementSize = 32768;
    inputElementCount = 32;
    inputElementSize = 2048;
    frameCount = 5;
}

void movMovieSettings::Default() {
    filename = nullptr;
    bufferSettings.Default();
    enableDraw = 1;
    displayX = displayY = -1;
    displayWidth = displayHeight = -1;
    displayTextureBase = -1;
    windowX = windowY = 0;
    windowWidth = windowHeight = -1;
    tex1 = 0;
    frameRate25 = 0;
    enableAudio = 1;
    audioVolume = 1024;
    audioDriverParam1 = 0;
    audioDriverParam2 = 2;
    audioChannel = 0;
    audioType = PLT_MPEG_STR_PCM;
    destroyDisableGifInterrupt = 1;
    destroyDisableVblankInterrupt = 0;
    destroyRestoreAutoClear = 1;
    dropFramesAtEnd = 0;
}

// ---- free functions ------------------------------------------------------------------

void SwitchThread() { RotateThreadReadyQueue(movMoviePlayer::kThreadPriority); }

int Copy2Area(u8* dst1, int size1, u8* dst2, int size2, const u8* src1, int len1, const u8* src2, int len2) {
    if (len1 + len2 > size1 + size2) return 0;
    u8* dst[2] = {dst1, dst2};
    const int room[2] = {size1, size2};
    int d = 0, at = 0;
    const u8* src[2] = {src1, src2};
    const int len[2] = {len1, len2};
    for (int s = 0; s < 2; s++) {
        int from = 0;
        while (from < len[s]) {
            if (at == room[d]) {
                d++;
                at = 0;
                continue;
            }
            const int n = std::min(room[d] - at, len[s] - from);
            std::memcpy(dst[d] + at, src[s] + from, static_cast<size_t>(n));
            at += n;
            from += n;
        }
    }
    return len1 + len2;
}

u32 DmaAddr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)) & 0x0FFFFFFFu; }
// The host maps the uncached segment onto the same memory.
void* UncAddr(void* p) { return pltUncached(p); }

void defMain(movMoviePlayer* player) {
    for (;;) {
        player->ReadDecodeCore();
        SwitchThread();
    }
}

// ---- the player --------------------------------------------------------------------------

movMoviePlayer::movMoviePlayer()
    : inputData(nullptr), inputTags(nullptr), frameData(nullptr), frameTags(nullptr), playing(0), savedPriority(1),
      readBuffer(nullptr), mpegWork(nullptr), timeStamps(nullptr), videoDec(nullptr), audioDec(nullptr),
      display(nullptr), readerThread(-1), videoThread(-1), bytesToRead(0), bytesToDemux(0), started(0),
      readStopped(1), totalFrames(-1), noAudioCount(0), inputClosed(0), noVideoSaid(0), gifHandlerId(-1), vblankHandlerId(-1) {
    if (reinterpret_cast<uintptr_t>(this) & 63)
        sysStatus::Error("movMoviePlayer::movMoviePlayer-movMoviePlayer object is not on 64-byte boundary\n");
    if (pThePlayer) sysStatus::Error("movMoviePlayer::movMoviePlayer-player already exists (only one is allowed)\n");
    settings.Default();
    clearSharedFlags();
    enableDraw = 0;
    pThePlayer = this;
}

movMoviePlayer::~movMoviePlayer() {
    Destroy();
    pThePlayer = nullptr;
    strFile.Close();
}

void movMoviePlayer::PreInitialize() {
    if (pltLibInitialized) return;
    pltMpegInit();
    pltLibInitialized = 1;
}

int movMoviePlayer::GetBufferSize(const movMovieBufferSettings& s) {
    const int w = s.maxWidth, h = s.maxHeight, n = s.readElementCount, a = s.readElementSize,
              b = s.inputElementCount, e = s.inputElementSize, m = s.frameCount;
    const int mb = ((w / 16) * h) / 16;
    return 8736 + 48 * b + b * e + 4 * m * w * h + n * a + (9 * w * h) / 2 + 16 * b + m * (64 + 512 * ((6 * mb + 45) / 16));
}

bool movMoviePlayer::Init(void* pBuffer, int size, const movMovieSettings& s) {
    if (!s.filename) sysStatus::Error("movMoviePlayer::Init-filename not specified\n");
    if (reinterpret_cast<uintptr_t>(this) & 63)
        sysStatus::Error("movMoviePlayer::Init-movMoviePlayer object is not on 64-byte boundary\n");
    if (reinterpret_cast<uintptr_t>(pBuffer) & 63)
        sysStatus::Error("movMoviePlayer::Init-pBuffer is not on a 64-byte boundary (%p)\n", pBuffer);
    if (!pltLibInitialized)
        sysStatus::Error("movMoviePlayer::Init-called before movMoviePlayer::PreInitialize has been called.\n");
    totalFrames = -1;
    noAudioCount = inputClosed = noVideoSaid = 0;
    readBuffer = nullptr;
    mpegWork = nullptr;
    timeStamps = nullptr;
    videoDec = nullptr;
    audioDec = nullptr;
    display = nullptr;
    settings = s;
    const movMovieBufferSettings& b = settings.bufferSettings;
    // A buffer smaller than GetBufferSize asks for would be overrun.
    if (size < GetBufferSize(b)) sysStatus::Error("movMoviePlayer::Init-buffer of %i bytes, %i needed\n", size, GetBufferSize(b));
    u8* base = static_cast<u8*>(pBuffer);
    std::memset(base, 0xFF, static_cast<size_t>(size));
    std::memset(pltScratchpad(), 0xFF, kScratchpadSize);

    u8* p = align(base, 16);
    videoDec = new (p) movVideoDec;
    p = align(p + sizeof(movVideoDec), 16);
    audioDec = new (p) movAudioDec;
    p = align(p + sizeof(movAudioDec), 16);
    display = new (p) movDisplay;
    p = align(p + sizeof(movDisplay), 16);
    timeStamps = reinterpret_cast<movTimeStamp*>(p);
    p += 2 * b.inputElementCount * sizeof(movTimeStamp);
    u8* readRing = align(p, 64);
    p = readRing + b.readElementCount * b.readElementSize;
    readBuffer = new (align(p, 64)) movReadBuffer;
    p = align(align(p, 64) + sizeof(movReadBuffer), 64);
    if (b.inputElementSize % 16)
        sysStatus::Error("movMoviePlayer::Init-settings.bufferSettings.inputElementSize must be a multiple of 16\n");
    inputData = p;
    p = align(p + b.inputElementCount * b.inputElementSize, 64);
    inputTags = reinterpret_cast<u128*>(p);
    p = align(p + (b.inputElementCount + 8) * 16, 64);
    frameData = p;
    p = align(p + static_cast<size_t>(b.frameCount) * b.maxWidth * b.maxHeight * 4, 64);
    frameTags = reinterpret_cast<VoTag*>(p);
    p = align(p + static_cast<size_t>(b.frameCount) * (64 + 2 * movChainSize(b.maxWidth, b.maxHeight)), 64);
    mpegWork = p;
    const int workSize = static_cast<int>(base + size - p);

    pltWrite32(D_CTRL, pltRead32(D_CTRL) | kDmaCtrlDmae | kCtrlCycleSteal);
    pltWrite32(D_STAT, 1u << PLT_DMA_GIF);

    display->Attach(settings.displayX, settings.displayY, settings.displayWidth, settings.displayHeight,
                    settings.displayTextureBase);
    readBuffer->Create(readRing, b.readElementCount, b.readElementSize);
    if (!videoDec->Create(mpegWork, workSize, inputData, inputTags, b.inputElementCount, b.inputElementSize,
                          timeStamps, 2 * b.inputElementCount, static_cast<VoData*>(UncAddr(frameData)), frameTags,
                          b.frameCount, b.maxWidth, b.maxHeight, display)) {
        // No decoder on this machine: everything built so far is taken down.
        readBuffer->Delete();
        pltWrite32(D_CTRL, pltRead32(D_CTRL) & ~kCtrlCycleSteal);
        videoDec->~movVideoDec();
        audioDec->~movAudioDec();
        display->~movDisplay();
        videoDec = nullptr;
        audioDec = nullptr;
        display = nullptr;
        return false;
    }
    videoDec->SetImageWindow(settings.windowX, settings.windowY, settings.windowWidth, settings.windowHeight);
    videoDec->tex1 = settings.tex1;
    // A driver that refuses the movie's sound leaves the movie silent: nothing is sent.
    if (!audioDec->Create(audioRing, kAudioRingSize, settings.audioType, settings.audioVolume,
                          settings.audioDriverParam1, settings.audioDriverParam2))
        settings.enableAudio = 0;

    videoDec->SetStream(PLT_MPEG_STR_M2V, 0, VideoCallback, this);
    if (settings.enableAudio) {
        if (settings.audioType == PLT_MPEG_STR_PCM || settings.audioType == PLT_MPEG_STR_ADPCM)
            videoDec->SetStream(settings.audioType, settings.audioChannel, AudioCallback, this);
        else
            sysStatus::Warning("movMoviePlayer::Init-invalid audioType %i\n", settings.audioType);
    }

    readerThread = createThread(readerEntry, readerStack);
    videoThread = createThread(videoEntry, videoStack);

    if (!strFile.Open(settings.filename)) sysStatus::Error("movMoviePlayer::Init-cannot open file %s\n", settings.filename);
    if (strFile.size <= 0) sysStatus::Error("movMoviePlayer::Init-%s is empty\n", settings.filename);

    clearSharedFlags();
    vblankHandlerId = AddIntcHandler(INTC_VBLANK_START, VblankHandler, -1);
    EnableIntc(INTC_VBLANK_START);
    gifHandlerId = AddDmacHandler(PLT_DMA_GIF, EndImageHandler, 0);
    EnableDmac(PLT_DMA_GIF);

    playing = 1;
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (d) d->SetAutoClearFrame(0);
    bytesToRead = bytesToDemux = strFile.size;
    // The vertical-blank handler swaps the buffers for the movie.
    if (d) d->swapEnabled = 0;
    started = 0;
    enableDraw = settings.enableDraw;

    ThreadParam self{};
    ReferThreadStatus(GetThreadId(), &self);
    savedPriority = self.currentPriority;
    ChangeThreadPriority(GetThreadId(), kThreadPriority);
    StartThread(videoThread, videoDec);
    readStopped = 0;
    StartThread(readerThread, this);
    return true;
}

bool movMoviePlayer::IsAudioOk() const { return !settings.enableAudio || !audioDec || audioDec->IsPreset(); }

bool movMoviePlayer::ProceedAudio() {
    if (audioDec) audioDec->Send();
    return true;
}

void movMoviePlayer::ReadDecodeCore() {
    if (readStopped) return;
    const int element = settings.bufferSettings.readElementSize;
    u8* at;
    if (bytesToRead > 0 && readBuffer->BeginPut(&at) >= element) {
        const bool first = bytesToRead == strFile.size;
        const int got = strFile.Read(at, element);
        // Whole sectors come past the file's end: only the file's own bytes go on.
        const int mine = std::min(got, bytesToRead);
        // A program stream starts with a pack: another file in the movie's
        // place is named, not demultiplexed as garbage.
        if (first && (mine < 4 || at[0] != 0 || at[1] != 0 || at[2] != 1 || at[3] != kPackStartCode))
            sysStatus::Error("movMoviePlayer::ReadDecodeCore-%s is not a movie stream (it does not start with a pack)\n",
                             settings.filename);
        readBuffer->EndPut(mine);
        bytesToRead -= mine;
    }
    u8* held;
    const int n = readBuffer->BeginGet(&held);
    bool stalled = false;  // data held that the streams' callbacks had no room for
    if (n > 0) {
        const int used = pltMpegDemuxPssRing(&videoDec->mpeg, held, n, readBuffer->buffer, readBuffer->size);
        readBuffer->EndGet(used);
        bytesToDemux -= used;
        stalled = used == 0;
        // The whole file read and its rest no packet: the data has ended there.
        if (stalled && bytesToRead <= 0 && cutOffTail(readBuffer, held, n)) {
            Printf("movMoviePlayer::ReadDecodeCore-%s ends in %i bytes that are no whole packet (it is cut short)\n",
                   settings.filename, n);
            readBuffer->EndGet(n);
            bytesToDemux = 0;
            stalled = false;
        }
    }
    // The whole stream demultiplexed and not one video byte in it (before
    // the end code below): the movie shows nothing and ends with its data;
    // said once.
    if (bytesToDemux < kSequenceEnd && videoDec->viBuf.bytesPut == 0 && !noVideoSaid) {
        noVideoSaid = 1;
        Printf("movMoviePlayer::ReadDecodeCore-%s holds no video stream: it shows no picture and ends with its "
               "data.\n",
               settings.filename);
    }
    // The stream's last video bytes rarely fill a whole input element: once
    // everything is demultiplexed they go to the decoder, once, behind a
    // sequence end code (else its last pictures would wait for the end of the
    // movie, which may wait for them). Whatever the ring held after them is
    // never read as picture data, whether the stream has its own end code or not.
    if (bytesToDemux < kSequenceEnd && !inputClosed) inputClosed = videoDec->Flush() ? 1 : 0;
    // A track whose header no player could play from goes silent at once.
    if (settings.enableAudio && audioDec && audioDec->state != kMovAudioHeader && !audioDec->HeaderUsable()) {
        settings.enableAudio = 0;
        Printf("movMoviePlayer::ReadDecodeCore-%s: its audio header is damaged (%i channels, %i Hz); the movie "
               "plays silent.\n",
               settings.filename, static_cast<int>(audioDec->header.channels), static_cast<int>(audioDec->header.rate));
    }
    ProceedAudio();
    if (!IsAudioOk() && ++noAudioCount > static_cast<s32>(kNoAudioPasses)) {
        settings.enableAudio = 0;
        Printf("movMoviePlayer::ReadDecodeCore-no audio stream detected.\n");
    }
    // A clip with fewer pictures than frame buffers starts at its end; one
    // whose sound alone fills the rings while the decoder waits for video (a
    // stream without video, or one of no pictures the decoder can make)
    // starts once the sound is ready, as playing it is the only way on.
    const movViBuf& in = videoDec->viBuf;
    const bool videoStarved = in.dmaCount == 0 && in.pending < in.elementSize;  // no whole element left to decode
    const bool onlySound = stalled && videoStarved && videoDec->voBuf.IsEmpty();
    if (!started && (videoDec->voBuf.IsFull() || videoDec->endOfSequence || onlySound) && IsAudioOk()) {
        while (!pltGsSyncV(0)) {
        }
        if (settings.enableAudio) audioDec->Start();
        isCountVblank = 1;
        started = 1;
    }
}

int movMoviePlayer::VideoCallback(PltMpeg*, PltMpegStrData* packet, void* user) {
    movMoviePlayer* p = static_cast<movMoviePlayer*>(user);
    if (packet->dataSize <= 0) return 1;
    const u8 *s1, *s2;
    int l1, l2;
    splitPayload(p->readBuffer, packet->data, packet->dataSize, &s1, &l1, &s2, &l2);
    u8 *d1, *d2;
    int n1, n2;
    p->videoDec->BeginPut(&d1, &n1, &d2, &n2);
    const int copied =
        Copy2Area(static_cast<u8*>(UncAddr(d1)), n1, static_cast<u8*>(UncAddr(d2)), n2, s1, l1, s2, l2);
    if (!copied) return 0;
    if (!p->videoDec->PutTs(packet->pts, packet->dts, d1, copied))
        sysStatus::Error("movMoviePlayer::VideoCallback-pts buffer overflow\n");
    p->videoDec->EndPut(copied);
    return 1;
}

int movMoviePlayer::AudioCallback(PltMpeg*, PltMpegStrData* packet, void* user) {
    movMoviePlayer* p = static_cast<movMoviePlayer*>(user);
    if (!p || !p->audioDec) return 0;
    // A track turned off is passed over, not held (held, it would stop the reading).
    if (packet->dataSize <= 4 || !p->settings.enableAudio) return 1;
    // The sub-stream header's four bytes are passed over.
    const movReadBuffer* ring = p->readBuffer;
    const u8* data = packet->data + 4;
    if (data >= ring->buffer + ring->size) data -= ring->size;
    const u8 *s1, *s2;
    int l1, l2;
    splitPayload(ring, data, packet->dataSize - 4, &s1, &l1, &s2, &l2);
    if (p->totalFrames == -1 && l1 + l2 >= static_cast<int>(sizeof(movAudioHeader))) {
        movAudioHeader h;
        const int first = std::min(l1, static_cast<int>(sizeof h));
        std::memcpy(&h, s1, static_cast<size_t>(first));
        std::memcpy(reinterpret_cast<u8*>(&h) + first, s2, sizeof h - static_cast<size_t>(first));
        // Only a track that is played gives the length: a header the track
        // is turned off for (no channels, 99 of them, no rate) leaves the
        // movie to end with its pictures.
        if (!std::memcmp(h.magic, "SShd", 4) && h.headerLength == 24 && !std::memcmp(h.bodyMagic, "SSbd", 4) &&
            h.format == 1 && movAudioDec::HeaderUsable(h, p->audioDec->type))
            p->totalFrames = static_cast<s32>(static_cast<float>(h.bodyLength / h.channels / 2) /
                                              static_cast<float>(h.rate) *
                                              static_cast<float>(p->settings.frameRate25 ? 25 : 30));
    }
    u8 *d1, *d2;
    int n1, n2;
    p->audioDec->BeginPut(&d1, &n1, &d2, &n2);
    const int copied = Copy2Area(d1, n1, d2, n2, s1, l1, s2, l2);
    if (!copied) return 0;
    p->audioDec->EndPut(copied);
    return 1;
}

void movMoviePlayer::Update() {
    if (!playing || !videoDec) return;
    for (int pass = 0; pass < 3; pass++) {
        const bool pcm = settings.audioType == PLT_MPEG_STR_PCM;
        const bool dataEnded = bytesToDemux < kSequenceEnd;
        // A track cut short never sends its whole body: it is through once
        // the data has ended and less than a block (what is sent) is held.
        const bool audioThrough = !settings.enableAudio || !pcm || audioDec->sent >= audioDec->header.bodyLength ||
                                  (dataEnded && audioDec->count < movAudioDec::kBlock);
        // No end is looked for before the pre-roll is through (an end
        // before it would stop the game in Destroy).
        const bool ended =
            started && (videoDec->state == kMovVideoFinished || (dataEnded && videoDec->voBuf.IsEmpty() && audioThrough) ||
                        (totalFrames > 0 && videoDec->mpeg.frameCount >= totalFrames - settings.dropFramesAtEnd));
        if (ended) {
            Destroy();
            return;
        }
        SwitchThread();
        if (!playing) return;
    }
}

void movMoviePlayer::Destroy() {
    if (!playing || !videoDec) return;
    if (!started) sysStatus::Error("movMoviePlayer::Destroy-called when OkayToInterrupt returns false\n");
    while (videoDec->Flush()) {
        SwitchThread();
        ProceedAudio();
    }
    videoDec->Abort();
    readStopped = 1;
    strFile.Close();
    isCountVblank = 0;
    frd = 0;
    readBuffer->Delete();
    for (s32* id : {&videoThread, &readerThread}) {
        if (*id < 0) continue;
        TerminateThread(*id);
        DeleteThread(*id);
        *id = -1;
    }
    if (settings.destroyDisableGifInterrupt && gifHandlerId >= 0) {
        DisableDmac(PLT_DMA_GIF);
        RemoveDmacHandler(PLT_DMA_GIF, gifHandlerId);
        gifHandlerId = -1;
    }
    if (settings.destroyDisableVblankInterrupt && vblankHandlerId >= 0) {
        DisableIntc(INTC_VBLANK_START);
        RemoveIntcHandler(INTC_VBLANK_START, vblankHandlerId);
        vblankHandlerId = -1;
    }
    videoDec->Delete();
    if (settings.enableAudio) audioDec->Reset();
    audioDec->Delete();
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) {
        if (settings.destroyRestoreAutoClear) d->SetAutoClearFrame(1);
        d->swapEnabled = 1;
    }
    ChangeThreadPriority(GetThreadId(), savedPriority);
    videoDec->~movVideoDec();
    audioDec->~movAudioDec();
    display->~movDisplay();
    videoDec = nullptr;
    audioDec = nullptr;
    display = nullptr;
    playing = 0;
    pltWrite32(D_CTRL, pltRead32(D_CTRL) & ~kCtrlCycleSteal);
}

bool movMoviePlayer::GetGsRamUsage(int& firstBlock, int& blockCount) const {
    if (!display) return false;
    const movMovieBufferSettings& b = settings.bufferSettings;
    firstBlock = display->textureBase;
    blockCount = ((b.maxWidth + 63) & ~63) * b.maxHeight / 64;
    return true;
}

// ---- picture output: the interrupt handlers -------------------------------------------

int movMoviePlayer::VblankHandler(int) {
    movMoviePlayer* p = pThePlayer;
    if (!p) return 1;
    isUp = (pltRead32(kGsCsr) & kCsrField) ? 1 : 0;
    // Frames are shown from the end of the pre-roll on.
    if (!isCountVblank || !p->videoDec) return 1;
    vblankCount = vblankCount + 1;
    handler_error = pltGsSyncPath(1, 0);
    if (handler_error) return 1;
    VoTag* tag = p->videoDec->voBuf.GetFirstFullTag();
    if (!tag) {
        frd = frd + 1;
        return 1;
    }
    if (enableDraw) {
        sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        const bool progressive = d && d->settings.videoMode == kVideoProgressive;
        if (tag->status == kVoTagWaiting && (!isUp || progressive)) {
            if (vblankCount != 1) {
                if (d) d->iSwapBuffers(0, false);
                pltGsSyncPath(0, 0);
                LoadImage(tag->secondChain());
                tag->status = kVoTagFirstFieldShown;
            }
        } else if (tag->status == kVoTagFirstFieldShown && (isUp || progressive)) {
            if (d) d->iSwapBuffers(1, false);
            pltGsSyncPath(0, 0);
            LoadImage(tag->firstChain());
            tag->status = kVoTagFree;
            isFrameEnd = 1;
        }
    }
    iFlushCache(0);
    return 1;
}

int movMoviePlayer::EndImageHandler(int) {
    if (isFrameEnd && pThePlayer && pThePlayer->videoDec) pThePlayer->videoDec->voBuf.DecCount();
    isFrameEnd = 0;
    return 1;
}

void movMoviePlayer::LoadImage(const u8* chain) {
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    pltWrite32(D2_TADR, DmaAddr(chain));
    pltWrite32(D2_QWC, 0);
    pltWrite32(D2_CHCR, kGifChainStart);
}
