/*
 * Feeds MPEG video to the IPU and turns it into frames for the display. Writers copy bytes into
 * the input ring between BeginPut and EndPut, and AddDMA hands whole elements to DMA channel 4.
 * The MPEG library calls back when it wants data, when the channels must stop or restart, and for
 * time stamps. DecodeBitstream0 decodes each picture into a free frame of voBuf, which the
 * display's interrupts later release. A semaphore guards the ring's counters, and Create has to
 * come before videoDecMain runs.
 */
#include "Movie/movVideoDec.h"

#include <cstring>

#include "Movie/movMovie.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr u32 kChainFromMemory = 0x5;  // chain mode, from memory, not started
constexpr u32 kTagIdMask = 0xF0000000u;
constexpr u32 kTagIdShift = 28;
constexpr u8 kSequenceEndCode[4] = {0, 0, 1, 0xB7};

u32 addr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

u32 withTagId(u32 chcr, u32 id) { return (chcr & ~kTagIdMask) | (id << kTagIdShift); }

void setChcr(u32 address, u32 value) {
    // The DMA controller is held while CHCR changes, as the channel may be running. Interrupts
    // stay off so that no handler runs between hold and release, and come back only if they were
    // on.
    const int was = DIntr();
    pltWrite32(D_ENABLEW, pltRead32(D_ENABLER) | kDmaEnableHold);
    pltWrite32(address, value);
    pltWrite32(D_ENABLEW, pltRead32(D_ENABLER) & ~kDmaEnableHold);
    if (was) EIntr();
}

// Whether element `e` is among the `count` elements queued from `head`.
bool queued(int e, int head, int count, int n) { return (e - head + n) % n < count; }

}  // namespace

void setD4_CHCR(u32 value) { setChcr(D4_CHCR, value); }
void setD3_CHCR(u32 value) { setChcr(D3_CHCR, value); }

// ---- the input ring ----------------------------------------------------------------

movViBuf::movViBuf()
    : data(nullptr), tags(nullptr), elementCount(0), head(0), dmaCount(0), pending(0), ringSize(0), savedMadr(0),
      savedTadr(0), savedQwc(0), savedChcr(0), savedOutMadr(0), savedOutQwc(0), savedOutChcr(0), savedBp(0),
      savedCtrl(0), sema(-1), active(0), bytesPut(0), elementSize(0), ts(nullptr), tsMax(0), tsCount(0), tsPut(0) {}

void movViBuf::waitSema() {
    if (sema >= 0) WaitSema(sema);
}
void movViBuf::signalSema() {
    if (sema >= 0) SignalSema(sema);
}

bool movViBuf::Create(u8* d, u128* t, int n, int e, movTimeStamp* stamps, int stampMax) {
    if (e % 16) sysStatus::Error("movViBuf::Create-element size must be a multiple of 16 bytes.\n");
    data = d;
    // The DMA controller reads memory, not the data cache, so the tags are written through their
    // uncached address.
    tags = pltUncached(t);
    elementCount = n;
    elementSize = e;
    ringSize = n * e;
    ts = stamps;
    tsMax = stampMax;
    SemaParam p{};
    p.initCount = 1;
    p.maxCount = 1;
    sema = CreateSema(&p);
    Reset();
    bytesPut = 0;
    return true;
}

void movViBuf::setTag(int i, int id) {
    PltDmaTag* t = reinterpret_cast<PltDmaTag*>(&tags[i]);
    t->head = pltDmaTagHead(static_cast<u32>(id), static_cast<u32>(elementSize / 16));
    t->addr = addr(data + static_cast<size_t>(i) * elementSize);
    t->vif0 = t->vif1 = 0;
}

// Lays the tags out as a loop: one REF per element, then an empty NEXT leading back to the first,
// so tags needs elementCount + 1 entries. With QWC 0 and TADR at the first tag, the channel begins
// by reading that tag once it is started.
bool movViBuf::Reset() {
    active = 1;
    head = dmaCount = pending = tsCount = tsPut = 0;
    for (int i = 0; i < tsMax; i++) ts[i] = movTimeStamp{-1, -1, 0, 0};
    for (int i = 0; i < elementCount; i++) setTag(i, PLT_DMA_REF);
    PltDmaTag* closing = reinterpret_cast<PltDmaTag*>(&tags[elementCount]);
    closing->head = pltDmaTagHead(PLT_DMA_NEXT, 0);
    closing->addr = addr(tags);
    closing->vif0 = closing->vif1 = 0;
    pltWrite32(D4_QWC, 0);
    pltWrite32(D4_MADR, addr(data));
    pltWrite32(D4_TADR, addr(tags));
    setD4_CHCR(kChainFromMemory);
    return true;
}

bool movViBuf::Delete() {
    if (sema < 0) return true;
    setD4_CHCR(kChainFromMemory);
    pltWrite32(D4_QWC, 0);
    pltWrite32(D4_MADR, 0);
    pltWrite32(D4_TADR, 0);
    DeleteSema(sema);
    sema = -1;
    return true;
}

int movViBuf::GetFIFOIndex(u32 address) const {
    // After the empty closing tag MADR points just behind that tag, not into the ring, and the
    // first element comes next. An address at the ring's end yields elementCount, which callers
    // must allow for.
    if (address == addr(tags + elementCount + 1)) return 0;
    return static_cast<int>((static_cast<s64>(address) - addr(data)) / elementSize);
}

int movViBuf::BeginPut(u8** first, int* firstSize, u8** second, int* secondSize) {
    waitSema();
    const int at = ((head + dmaCount) * elementSize + pending) % ringSize;
    // Two elements stay out of reach, so the data just behind head survives for RestartDMA to step
    // back into. With 8 elements of 2048 bytes, 3 queued and 100 bytes pending, 3 * 2048 - 100 =
    // 6044 bytes are free.
    int free = (elementCount - dmaCount - 2) * elementSize - pending;
    if (free < 0) free = 0;
    *first = data + at;
    if (at + free > ringSize) {
        *firstSize = ringSize - at;
        *second = data;
        *secondSize = free - *firstSize;
    } else {
        *firstSize = free;
        *second = nullptr;
        *secondSize = 0;
    }
    signalSema();
    return free;
}

bool movViBuf::EndPut(int n) {
    waitSema();
    pending += n;
    bytesPut += n;
    signalSema();
    return true;
}

// Progress of the channel enters dmaCount only when AddDMA looks, so the result can lag behind
// what the IPU has taken.
int movViBuf::Count() {
    waitSema();
    const int n = dmaCount * elementSize + pending;
    signalSema();
    return n;
}

bool movViBuf::Flush() {
    waitSema();
    // Rounding up to a whole element lets AddDMA send the tail too: with elements of 2048, 5000
    // pending bytes become 6144.
    pending = (pending + elementSize - 1) / elementSize * elementSize;
    signalSema();
    return true;
}

bool movViBuf::AddDMA() {
    waitSema();
    if (!active) {
        signalSema();
        sysStatus::Error("movViBuf::AddDMA-DMA ADD not active\n");
    }
    // The channel is paused first, so MADR stands still and no tag is fetched while it changes.
    // The distance from head to MADR's element is what was consumed since the last call.
    setD4_CHCR(kChainFromMemory);
    u32 chcr = pltRead32(D4_CHCR);
    const u32 madr = pltRead32(D4_MADR);
    const int done = (GetFIFOIndex(madr) - head + elementCount) % elementCount;
    head = (head + done) % elementCount;
    dmaCount -= done;
    const int n = pending / elementSize;
    pending %= elementSize;
    if (n > 0) {
        // The old last tag turns from REFE into REF so that the chain runs on into the new
        // elements. With head 2, dmaCount 3 and n 2, tags 4 and 5 become REF and tag 6 REFE, where
        // the channel stops.
        setTag((head + dmaCount - 1 + elementCount) % elementCount, PLT_DMA_REF);
        for (int i = 0; i < n; i++)
            setTag((head + dmaCount + i) % elementCount, i == n - 1 ? PLT_DMA_REFE : PLT_DMA_REF);
        // A channel that stopped at the old REFE tag follows the chain on.
        chcr = withTagId(chcr, PLT_DMA_REF);
    }
    dmaCount += n;
    if (dmaCount > 0) setD4_CHCR(chcr | kDmaChcrStr);
    signalSema();
    return true;
}

// The order matters: input stops first, then the wait lets channel 3 carry off what the IPU's
// output FIFO holds, and only then is channel 3 stopped and its state saved with the IPU's. Until
// RestartDMA runs, active is 0 and AddDMA reports an error.
bool movViBuf::StopDMA() {
    waitSema();
    active = 0;
    setD4_CHCR(kChainFromMemory);
    savedMadr = pltRead32(D4_MADR);
    savedTadr = pltRead32(D4_TADR);
    savedQwc = pltRead32(D4_QWC);
    savedChcr = pltRead32(D4_CHCR);
    while (pltRead32(IPU_CTRL) & kIpuCtrlOfcMask) pltSpinWait();
    setD3_CHCR(0);
    savedOutMadr = pltRead32(D3_MADR);
    savedOutQwc = pltRead32(D3_QWC);
    savedOutChcr = pltRead32(D3_CHCR);
    savedBp = pltRead32(IPU_BP);
    savedCtrl = pltRead32(IPU_CTRL);
    signalSema();
    return true;
}

// Rebuilds both channels from what StopDMA saved. The input steps back fp + ifc quadwords; if that
// stays within the saved element, the saved TADR and tag id still hold and only MADR and QWC
// change.
bool movViBuf::RestartDMA() {
    waitSema();
    const u32 bp = savedBp & kIpuBpBpMask;
    const u32 ifc = (savedBp & kIpuBpIfcMask) >> kIpuBpIfcShift;
    const u32 fp = (savedBp & kIpuBpFpMask) >> kIpuBpFpShift;
    const u32 start = addr(data), end = start + static_cast<u32>(ringSize);
    // What the IPU's FIFO held was lost with its reset: the input resumes that far back.
    u32 madr = savedMadr - (fp + ifc) * 16;
    u32 qwc = savedQwc + fp + ifc;
    u32 tadr = savedTadr;
    u32 chcr = savedChcr | kDmaChcrStr;
    const int savedElement = GetFIFOIndex(savedMadr);
    if (static_cast<s32>(madr - start) < 0) {
        // Back across the ring's start: the end of the last element, then on from the first tag.
        madr += static_cast<u32>(ringSize);
        // With savedMadr 0x20 past the start and 10 quadwords in the FIFO, madr falls 0x80 before
        // the start, so the ring's last 8 quadwords are sent again.
        qwc = (end - madr) / 16;
        tadr = addr(tags);
        chcr = withTagId(chcr, savedMadr == start || savedMadr == end ? PLT_DMA_REFE : PLT_DMA_REF);
        // The element being sent again has to count as queued, or AddDMA would measure progress
        // from the wrong head.
        if (!queued(elementCount - 1, head, dmaCount, elementCount)) {
            head = elementCount - 1;
            dmaCount++;
        }
    } else {
        const int element = static_cast<int>((madr - start) / static_cast<u32>(elementSize));
        if (element < savedElement) {
            // Back into an earlier element: its rest, then the saved element's tag again.
            const u32 savedElementStart = start + static_cast<u32>(savedElement * elementSize);
            tadr = addr(tags + savedElement);
            // With elements of 2048 bytes, savedMadr at offset 4112 and 5 quadwords to go back,
            // madr is 4032 in element 1: 4 quadwords finish it, then tag 2 sends element 2 from
            // its start.
            qwc = (savedElementStart - madr) / 16;
            // The end of the queued data, the ring's end counting as its start.
            const u32 queuedEnd = static_cast<u32>((head + dmaCount) % elementCount * elementSize);
            chcr = withTagId(chcr, (savedMadr - start) % static_cast<u32>(ringSize) == queuedEnd ? PLT_DMA_REFE
                                                                                                 : PLT_DMA_REF);
            if (!queued(element, head, dmaCount, elementCount)) {
                head = element;
                dmaCount++;
            }
        }
    }
    if (savedOutMadr && savedOutQwc) {
        pltWrite32(D3_MADR, savedOutMadr);
        pltWrite32(D3_QWC, savedOutQwc);
        setD3_CHCR(savedOutChcr | kDmaChcrStr);
    }
    if (dmaCount > 0) {
        while (pltRead32(IPU_CTRL) & kIpuCtrlBusy) pltSpinWait();
        // BCLR empties the input FIFO and sets the bit position inside the first quadword, so it
        // must complete before channel 4 delivers data.
        pltWrite32(IPU_CMD, (kIpuCmdBclr << kIpuCmdCodeShift) | bp);
        while (pltRead32(IPU_CTRL) & kIpuCtrlBusy) pltSpinWait();
    }
    pltWrite32(D4_MADR, madr);
    pltWrite32(D4_TADR, tadr);
    pltWrite32(D4_QWC, qwc);
    if (dmaCount > 0) setD4_CHCR(chcr);
    pltWrite32(IPU_CTRL, savedCtrl);
    active = 1;
    signalSema();
    return true;
}

// Trims the oldest stamps whose bytes the new range overwrites, up to the first one clear of it.
// In a ring of 4096, a stamp at 100 of length 200 and new data at 50 of length 100 overlap by 50,
// which leaves 150 bytes at 150. The caller holds the semaphore.
void movViBuf::ModifyPts(const movTimeStamp& next) {
    if (next.len <= 0) return;
    while (tsCount > 0) {
        movTimeStamp& e = ts[(tsPut - tsCount + tsMax) % tsMax];
        if (e.len <= 0) return;
        const int offset = (e.pos - next.pos + ringSize) % ringSize;
        if (offset >= next.len) return;
        int overlap = next.len - offset;
        if (overlap > e.len) overlap = e.len;
        e.pos = (e.pos + overlap) % ringSize;
        e.len -= overlap;
        if (e.len > 0) return;
        tsCount--;
        if (e.pts >= 0) e = movTimeStamp{-1, -1, 0, 0};
    }
}

bool movViBuf::PutTs(const movTimeStamp& t) {
    waitSema();
    if (tsCount >= tsMax) {
        signalSema();
        return false;
    }
    // Data without a stamp overwrites old bytes too, so the trimming comes before the check of pts
    // and dts.
    ModifyPts(t);
    if (t.pts >= 0 || t.dts >= 0) {
        ts[tsPut] = t;
        tsCount++;
        tsPut = (tsPut + 1) % tsMax;
    }
    signalSema();
    return true;
}

bool movViBuf::GetTs(movTimeStamp* out) {
    waitSema();
    const u32 bpNow = pltRead32(IPU_BP);
    const s64 fifo = ((bpNow & kIpuBpFpMask) >> kIpuBpFpShift) + ((bpNow & kIpuBpIfcMask) >> kIpuBpIfcShift);
    const s64 at = static_cast<s64>(pltRead32(D4_MADR)) - fifo * 16 + (savedBp & kIpuBpBpMask) / 8 - addr(data);
    // Bytes still in the FIFO can put the position before the ring's start; in a ring of 4096 this
    // turns -32 into 4064.
    const int pos = static_cast<int>(((at % ringSize) + ringSize) % ringSize);
    out->pts = out->dts = -1;
    for (int k = 0; k < tsCount; k++) {
        movTimeStamp& e = ts[(tsPut - tsCount + k + tsMax) % tsMax];
        // The stamp whose byte range holds the decoder's position is handed out once, then blanked
        // so that it is not given to a second picture.
        if ((pos - e.pos + ringSize) % ringSize < e.len) {
            out->pts = e.pts;
            out->dts = e.dts;
            e.pts = e.dts = -1;
            tsCount--;
            break;
        }
    }
    signalSema();
    return true;
}

// ---- the decoder -------------------------------------------------------------------

namespace {

// The decoder's complaint, a warning that does not stop the movie: named
// after the movie it is about.
int errorCallback(PltMpeg*, PltMpegCbData* d, void*) {
    const movMoviePlayer* p = movMoviePlayer::pThePlayer;
    Printf("movVideoDec-%s: %s\n", p && p->settings.filename ? p->settings.filename : "the movie",
           d->errMessage ? d->errMessage : "");
    return 1;
}
int noDataCallback(PltMpeg*, PltMpegCbData*, void* user) {
    SwitchThread();
    static_cast<movVideoDec*>(user)->viBuf.AddDMA();
    return 1;
}
int stopCallback(PltMpeg*, PltMpegCbData*, void* user) { return static_cast<movVideoDec*>(user)->viBuf.StopDMA(); }
int restartCallback(PltMpeg*, PltMpegCbData*, void* user) {
    return static_cast<movVideoDec*>(user)->viBuf.RestartDMA();
}
int timeStampCallback(PltMpeg*, PltMpegCbData* d, void* user) {
    movTimeStamp t{};
    static_cast<movVideoDec*>(user)->viBuf.GetTs(&t);
    d->pts = t.pts;
    d->dts = t.dts;
    return 1;
}

}  // namespace

movVideoDec::movVideoDec()
    : mpeg{}, state(kMovVideoNotCreated), display(nullptr), windowX(0), windowY(0), windowWidth(-1), windowHeight(-1),
      tex1(0), endOfSequence(0) {}

movVideoDec::~movVideoDec() {
    state = kMovVideoNotCreated;
    display = nullptr;
}

bool movVideoDec::Create(u8* work, int workSize, u8* inputData, u128* inputTags, int elementCount, int elementSize,
                         movTimeStamp* stamps, int stampMax, VoData* frames, VoTag* frameTags, int frameCount,
                         int maxWidth, int maxHeight, movDisplay* d) {
    std::memset(work, 0, static_cast<size_t>(workSize));
    // Without a decoder on the machine nothing more is made.
    if (pltMpegCreate(&mpeg, work, workSize) < 0) {
        pltMpegDelete(&mpeg);
        return false;
    }
    // Four of the callbacks get this as their argument, so the object must stay at its address
    // while the decoder lives.
    pltMpegAddCallback(&mpeg, PLT_MPEG_CB_ERROR, errorCallback, nullptr);
    pltMpegAddCallback(&mpeg, PLT_MPEG_CB_NODATA, noDataCallback, this);
    pltMpegAddCallback(&mpeg, PLT_MPEG_CB_STOPDMA, stopCallback, this);
    pltMpegAddCallback(&mpeg, PLT_MPEG_CB_RESTARTDMA, restartCallback, this);
    pltMpegAddCallback(&mpeg, PLT_MPEG_CB_TIMESTAMP, timeStampCallback, this);
    state = kMovVideoDecoding;
    endOfSequence = 0;
    viBuf.Create(inputData, inputTags, elementCount, elementSize, stamps, stampMax);
    voBuf.Create(frames, frameTags, frameCount, maxWidth, maxHeight);
    display = d;
    tex1 = 0;
    SetImageWindow(0, 0, -1, -1);
    return true;
}

bool movVideoDec::SetStream(pltMpegStrType type, int channel, PltMpegStrCallback callback, void* user) {
    pltMpegAddStrCallback(&mpeg, type, channel, callback, user);
    return true;
}

void movVideoDec::SetImageWindow(int x, int y, int w, int h) {
    windowX = x;
    windowY = y;
    windowWidth = w;
    windowHeight = h;
}

void movVideoDec::GetImageWindow(int* x, int* y, int* w, int* h) const {
    *x = windowX;
    *y = windowY;
    *w = windowWidth;
    *h = windowHeight;
}

bool movVideoDec::PutTs(s64 pts, s64 dts, const u8* p, int len) {
    // p must point into the input ring, since a stamp keeps its place as an offset from data.
    return viBuf.PutTs(movTimeStamp{pts, dts, static_cast<s32>(p - viBuf.data), len});
}

bool movVideoDec::Flush() {
    u8 *first, *second;
    int firstSize, secondSize;
    if (BeginPut(&first, &firstSize, &second, &secondSize) < 4) return false;
    // The end code may straddle the ring's end, hence two areas, and goes in uncached so that the
    // DMA finds it in memory.
    Copy2Area(pltUncached(first), firstSize, pltUncached(second), secondSize, kSequenceEndCode, 4, nullptr, 0);
    EndPut(4);
    viBuf.Flush();
    if (state == kMovVideoDecoding) state = kMovVideoFlushing;
    return true;
}

bool movVideoDec::Delete() {
    voBuf.Delete();
    viBuf.Delete();
    pltMpegDelete(&mpeg);
    return true;
}

bool movVideoDec::IsFlushed() { return viBuf.Count() == 0 && pltMpegIsRefBuffEmpty(&mpeg); }

int movVideoDec::InputSpaceCount() {
    u8 *first, *second;
    int firstSize, secondSize;
    BeginPut(&first, &firstSize, &second, &secondSize);
    return firstSize + secondSize;
}

// Returns 1 when the library reports the end and -1 after an abort; endOfSequence is set only in
// the first case.
int DecodeBitstream0(movVideoDec* d) {
    int result = 1;
    while (!pltMpegIsEnd(&d->mpeg)) {
        if (d->state == kMovVideoAborted) {
            result = -1;
            break;
        }
        VoData* frame;
        while (!(frame = d->voBuf.GetAvailableBuffer())) SwitchThread();
        if (pltMpegGetPicture(&d->mpeg, frame, d->voBuf.GetVoDataSizeInMacroBlocks()) < 0) {
            // The sequence ended without a further picture (a stream of none,
            // or none the decoder could make): the end, not a fault.
            if (pltMpegIsEnd(&d->mpeg)) break;
            const movMoviePlayer* p = movMoviePlayer::pThePlayer;
            sysStatus::Error("DecodeBitstream0-pltMpegGetPicture() decode error in %s\n",
                             p && p->settings.filename ? p->settings.filename : "the movie");
        }
        // The picture size is known only now, so the chains of all frames are built here, two for
        // each. Sizes count macroblocks of 16 pixels: 40 by 30 gives a window of 640 by 480.
        if (d->mpeg.frameCount == 0) {
            const int w = d->mpeg.width, h = d->mpeg.height;
            d->voBuf.ValidateImageSize(w, h);
            const int ww = d->windowWidth == -1 ? w * 16 : d->windowWidth;
            const int wh = d->windowHeight == -1 ? h * 16 : d->windowHeight;
            for (int i = 0; i < d->voBuf.bufferCount; i++) {
                VoTag* tag = d->voBuf.Tag(i);
                d->display->SetTags(tag->firstChain(), d->voBuf.Frame(i), 0, w, h, d->windowX, d->windowY, ww, wh,
                                    d->tex1);
                d->display->SetTags(tag->secondChain(), d->voBuf.Frame(i), 1, w, h, d->windowX, d->windowY, ww, wh,
                                    d->tex1);
            }
        }
        // The frame is counted in only after its chains are set, so that the display does not meet
        // it without them.
        d->voBuf.IncCount();
        SwitchThread();
    }
    if (result == 1) d->endOfSequence = 1;
    pltMpegReset(&d->mpeg);
    return result;
}

void videoDecMain(movVideoDec* d) {
    d->viBuf.Reset();
    d->voBuf.Reset();
    DecodeBitstream0(d);
    // A clip shorter than the frame buffers ends the pre-roll here: the reader
    // thread must have its turn first.
    while (!movMoviePlayer::isCountVblank && d->state != kMovVideoAborted) SwitchThread();
    // The display's interrupts release the frames still to be shown.
    while (*static_cast<volatile s32*>(&d->voBuf.count) > 0) pltSpinWait();
    // Set only once the count of frames still to be shown has dropped to zero, after an abort as
    // well.
    d->state = kMovVideoFinished;
}
