// The story slide show.
#include "shell/info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "char/engObj3D.h"
#include "env/envServices.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "plt/cdvd.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "snddrv/snddrv.h"
#include "sprite/font.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"
#include "texManager/texGsWords.h"
#include "vu/vuMan.h"

namespace {

// Plays timed picture sequences that cross-fade under a state machine which Update advances once a
// frame. Start picks a sequence and locks the temporary buffer, whose two halves take the pictures
// in turn, with next naming the half to fill. Each segment goes from new picture through loading
// and loaded to cross-fading and displaying. A finished load is reported through FileLoaded, by
// Update's poll of the disc read or by a loader thread. Stop or the last segment leads to a
// fade-out, after which endShow returns the buffer and the volumes.
issSegment burial[] = {{0.1f, -1}, {23.0f, 0}, {9.5f, 1}, {3.0f, -1}};
// An entry is a duration in seconds and the number of a picture file; -1 shows no picture, so the
// one before it fades away.
issSegment village[] = {{8.0f, -1}, {6.0f, 0}, {12.0f, 1}, {2.5f, -1}};
issSegment island[] = {{0.2f, -1}, {11.0f, 0}, {19.0f, 1}, {1.6f, 2}, {1.6f, 3},
                       {1.6f, 4},  {1.6f, 5},  {1.6f, 6},  {2.0f, 7}, {2.5f, -1}};
issSegment fortress[] = {{0.2f, -1}, {14.0f, 0}, {9.0f, 1},  {37.0f, 2}, {29.0f, 3},
                         {10.0f, 4}, {15.0f, 5}, {17.0f, 6}, {2.5f, -1}};
issSegment fortress2[] = {{0.2f, -1}, {13.5f, 10}, {6.5f, 11}, {2.5f, -1}};
issSegment island2[] = {{0.2f, -1}, {8.5f, 10}, {6.5f, 11}, {2.5f, -1}};
issSegment fortress3[] = {{7.5f, -1}, {13.5f, 20}, {2.5f, -1}};
issSegment burial2[] = {{1.0f, -1}, {1.5f, 10}, {1.5f, 99}, {1.5f, 11}, {1.5f, 99}, {1.5f, 12}, {1.5f, 99},
                        {1.5f, 13}, {1.5f, 99}, {1.5f, 14}, {1.5f, 99}, {1.5f, 15}, {1.5f, 99}, {0.75f, -1}};
issSegment necro[] = {{0.2f, -1}, {2.5f, 0}, {2.0f, 1}, {2.0f, 2}, {2.5f, 3},
                      {2.0f, 4},  {3.0f, 5}, {6.0f, 6}, {2.5f, -1}};
issSegment ruins[] = {{4.0f, -1}, {7.0f, 0}, {12.0f, 1}, {15.0f, 2}, {3.0f, -1}};

// The length comes from the array's type, so the counts in the table below follow when segments
// are added or removed.
template <int N>
constexpr s32 count(issSegment (&)[N]) {
    return N;
}

// The loader thread's argument block; the thread copies it before anything else.
struct LoadArguments {
    char name[64];
    InfoSlideShow* show;
    u8* buffer;
    u32 bufferSize;
};

enum : u32 { kSectorSize = 2048 };
enum : u64 { kAlphaBlend = 0x44, kTestGequal = 0x5108B };

// Copying the bytes avoids an aligned 32-bit access through a byte pointer.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The DIRECT code sits in the last word of the DMA tag's quadword, behind an empty word, and sends
// the following qwc quadwords on to the GIF.
u64 vifDirect(u32 qwc) { return static_cast<u64>(pltVifCode(0x50, 0, qwc)) << 32; }

}  // namespace

// The index is the sequence number given to Start. Entry 4 has no segments, so Start ignores it.
// Entries with the same base path share one set of files and differ in picture numbers and timing.
// The table and its segments stay writable because SetInfoTimes changes them.
issSequence aSequences[kInfoSequences] = {
    {"info/burial", count(burial), burial, 2.0f},
    {"info/village", count(village), village, 2.0f},
    {"info/island", count(island), island, 1.0f},
    {"info/fortress", count(fortress), fortress, 2.0f},
    {nullptr, 0, nullptr, 2.0f},
    {"info/fortress", count(fortress2), fortress2, 2.0f},
    {"info/island", count(island2), island2, 2.0f},
    {"info/fortress", count(fortress3), fortress3, 2.0f},
    {"info/burial", count(burial2), burial2, 0.1f},
    {"info/necro", count(necro), necro, 0.5f},
    {"info/ruins", count(ruins), ruins, 2.0f},
};

InfoSlideShow::InfoSlideShow() : chain{} {
    bufferHeld = 0;
    Init();
}

InfoSlideShow::~InfoSlideShow() { Destroy(); }

// Only forgets: a held lock must be given back before this call, as bufferHeld is cleared here
// without unlocking, and the saved volumes are lost too.
void InfoSlideShow::Init() {
    state = kIdle;
    next = 0;
    stopRequested = 0;
    picture = loadedSize = 0;
    basePath[0] = 0;
    clearImages();
    sequence = nullptr;
    segment = 0;
    segmentTime = 0.0f;
    newSegment = 0;
    readPending = 0;
    readSize = 0;
    savedEffectVolume = savedMusicVolume = 0;
    bufferHeld = 0;
}

void InfoSlideShow::clearImages() {
    for (issImage& i : images) i = issImage{};
}

// Rounding down to 16 bytes keeps the second half on a quadword boundary relative to the first, as
// DMA needs: a buffer of 100,008 bytes gives halves of 50,000.
u32 InfoSlideShow::GetBufferSize() { return (memGetTempBufferSize() / 2) & ~15u; }

u8* InfoSlideShow::GetBuffer(int i) {
    if (i < 0 || i > 1) sysStatus::Error("InfoSlideShow::GetBuffer-index %i out of range 0..1\n", i);
    return static_cast<u8*>(memGetTempBuffer()) + static_cast<u32>(i) * GetBufferSize();
}

// The frame time is held between 1/60 and 1/15 second, so a frame that took 0.2 seconds moves the
// segment clock and the fades by only about 0.067.
float InfoSlideShow::GetEffectiveTimeSlice() {
    const float t = game.rawFrameTime;
    return t < 1.0f / 60.0f ? 1.0f / 60.0f : t > 1.0f / 15.0f ? 1.0f / 15.0f : t;
}

// Gives the exponent that TEX0 takes for a texture side. The logarithm is cut to a whole number,
// so 256 and 300 both give 8; sides are meant to be powers of two.
int InfoSlideShow::GetLog(int n) { return static_cast<int>(logf(static_cast<float>(n)) / logf(2.0f)); }

// The results are the GS pixel storage modes; a depth that is not listed is taken as 32-bit.
int InfoSlideShow::GetFormat(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 4: return 20;
    case 8: return 19;
    case 16: return 2;
    case 24: return 1;
    default: return 0;
    }
}

// A sequence number out of range or without segments is ignored, and a running show then goes on.
void InfoSlideShow::Start(int seq) {
    if (seq < 0 || seq >= kInfoSequences || aSequences[seq].segmentCount <= 0) return;
    clearImages();
    std::snprintf(basePath, sizeof basePath, "%s", aSequences[seq].basePath ? aSequences[seq].basePath : "");
    sequence = &aSequences[seq];
    segment = 0;
    segmentTime = 0.0f;
    // The state is left as it is; the next Update turns this flag into a new picture, or holds it
    // back while a load is still running.
    newSegment = 1;
    picture = loadedSize = 0;
    next = 0;
    readPending = 0;
    readSize = 0;
    // A show started over a running one keeps the lock and the volumes it saved.
    if (!bufferHeld) {
        memLockTempBuffer();
        bufferHeld = 1;
        savedEffectVolume = static_cast<u16>(Game::soundEffectVolume);
        savedMusicVolume = static_cast<u16>(Game::musicVolume);
    }
    // The volumes are only capped, so a quieter setting stays. This has to come after the saving
    // above, or endShow would bring back the capped values.
    if (Game::soundEffectVolume > kMaxVolume) Game::soundEffectVolume = kMaxVolume;
    if (Game::musicVolume > kMaxVolume) Game::musicVolume = kMaxVolume;
}

// A fade time of zero means that no fade is running. Without a sequence, or with a fade time of
// zero, the image takes its final alpha at once.
void InfoSlideShow::fade(issImage& image, u8 from, u8 to) {
    image.fadeFrom = from;
    image.fadeTo = to;
    image.alpha = from;
    image.fadeClock = 0.0f;
    image.fadeTime = sequence ? sequence->fadeTime : 0.0f;
    if (image.fadeTime <= 0.0f) image.alpha = to;
}

// Each fade starts from the image's present alpha, so a picture caught at 60 on its way to 128
// goes from 60 down to 0 without a jump.
void InfoSlideShow::fadeOutVisible() {
    for (issImage& i : images)
        if (i.alpha != 0) fade(i, i.alpha, 0);
}

// A load is not broken off, because the buffer half is still being written. The request is kept
// instead, and Update starts the fade-out once the picture has arrived and the cross-fade is under
// way.
void InfoSlideShow::Stop() {
    if (state == kIdle || state == kFadingOut) return;
    if (state == kCrossFading || state == kDisplaying) {
        fadeOutVisible();
        state = kFadingOut;
    } else {
        stopRequested = 1;
    }
}

// Stop only starts a fade or records a request, so the lock is given back here without waiting for
// either. Clearing bufferHeld keeps it from being unlocked twice.
void InfoSlideShow::Destroy() {
    Stop();
    if (bufferHeld) {
        memUnlockTempBuffer();
        bufferHeld = 0;
    }
}

// The show ends at once: the buffer goes back, the volumes come back, idle.
void InfoSlideShow::endShow() {
    if (bufferHeld) memUnlockTempBuffer();
    bufferHeld = 0;
    // The volumes have to be restored before Init, which zeroes the saved ones.
    Game::soundEffectVolume = savedEffectVolume;
    Game::musicVolume = savedMusicVolume;
    Init();
}

// A size of zero or less reports a failed load. The size is stored before the state that announces
// it, since this may run on the loader thread.
void InfoSlideShow::FileLoaded(int size) {
    if (state != kLoading)
        sysStatus::Error("InfoSlideShow::FileLoaded-state machine error (file was not being loaded)\n");
    loadedSize = size;
    state = kLoaded;
}

// Copies the block first because it lives on the stack of updateNewImage. Failures are reported as
// size 0 rather than dropped, since the show would otherwise stay in the loading state.
void InfoSlideShow::LoadFileThread(void* block) {
    const LoadArguments a = *static_cast<LoadArguments*>(block);
    int size = envFiles().getFileSize(a.name);
    // A picture larger than its half would run over the other one: it
    // counts as missing and the show ends.
    if (size > static_cast<int>(a.bufferSize)) {
        Printf("envTextureLoader::LoadFileThread - file %s is larger than buffer (file is %i, buffer is %i bytes)\n",
               a.name, size, static_cast<int>(a.bufferSize));
        size = 0;
    }
    if (size > 0 && !envFiles().loadFile(a.name, a.buffer, static_cast<int>(a.bufferSize))) size = 0;
    a.show->FileLoaded(size);
    ExitDeleteThread();
}

// Starts loading the current picture into the half named by next. With a file system of type 1 the
// sectors are read from the WAD in the background; otherwise a thread loads the file. In both
// cases the result is picked up in a later state.
void InfoSlideShow::updateNewImage() {
    // An image without a header is not drawn, but its alpha still rises from 0 to 128 and serves
    // as the clock by which Update takes the other picture down.
    if (picture == -1) {
        images[next] = issImage{};
        images[next].loaded = 1;
        fade(images[next], 0, 128);
        state = kCrossFading;
        next ^= 1;
        return;
    }
    char name[96];
    // The base path and the number join directly: "info/burial" and 12 give "info/burial12.at".
    std::snprintf(name, sizeof name, "%s%i.at", basePath, static_cast<int>(picture));
    u8* buffer = GetBuffer(next);
    const u32 half = GetBufferSize();
    FileInterface* fs = FileInterface::pFileSystem;
    if (fs && fs->GetType() == 1) {
        if (fs->GetWadMode() != 1) sysStatus::Error("InfoSlideShow::UpdateNewImage-expected wad mode\n");
        const wadEntry* entry = fs->getWadEntryData(name, nullptr);
        if (!entry) sysStatus::Error("InfoSlideShow::UpdateNewImage-cannot find wad entry for %s\n", name);
        // The disc delivers whole sectors, so the size is rounded up before it is held against the
        // half: 5,000 bytes take 3 sectors, or 6,144 bytes.
        const u64 bytes = (static_cast<u64>(entry->size) + kSectorSize - 1) / kSectorSize * kSectorSize;
        if (bytes > half)
            sysStatus::Error(
                "InfoSlideShow::UpdateNewImage-file is too large for buffer (file is %i bytes, buffer is %i)\n",
                static_cast<int>(entry->size), static_cast<int>(half));
        // Writes back pending cache lines before the read, so that they cannot land later on top
        // of the data arriving in the buffer.
        FlushCache(0);
        while (snd_StreamSafeCdSync(1) != 0) pltSpinWait();
        static const PltCdRMode kReadMode = {0, 1, 0, 0};
        const u32 lsn = static_cast<sysCDFile*>(fs)->GetWadFileLsn() + entry->firstSector;
        const int result = snd_StreamSafeCdRead(static_cast<int>(lsn), static_cast<int>(bytes / kSectorSize), buffer,
                                                &kReadMode);
        if (!result) sysStatus::Error("InfoSlideShow::UpdateNewImage-failed to load %s result = %d\n", name, result);
        // The read goes on after this call returns; Update polls for its end. The true file size
        // is kept, not the rounded one, for the bounds check on the picture.
        readPending = 1;
        readSize = static_cast<s32>(entry->size);
        state = kLoading;
        return;
    }
    ThreadParam self;
    std::memset(&self, 0, sizeof self);
    ReferThreadStatus(GetThreadId(), &self);
    ThreadParam param;
    std::memset(&param, 0, sizeof param);
    param.entry = LoadFileThread;
    param.stackSize = 1024;
    param.gpReg = nullptr;
    // A lower number is a higher priority on this kernel, so one less than the caller's puts the
    // loader ahead of it.
    param.initPriority = self.currentPriority > 0 ? self.currentPriority - 1 : 0;
    const int thread = CreateThread(&param);
    if (thread < 0) sysStatus::Error("InfoSlideShow::UpdateNewImage-cannot create the loader thread\n");
    // This must be set before StartThread, as the thread may finish and call FileLoaded before
    // control returns here, and FileLoaded expects the loading state.
    state = kLoading;
    // The thread runs first (its priority is higher) and copies the block
    // before StartThread returns here.
    LoadArguments arguments{};
    const size_t length = std::strlen(name);
    // A longer name is cut to 63 characters; the zeroed block supplies the terminator.
    std::memcpy(arguments.name, name, length < sizeof arguments.name ? length : sizeof arguments.name - 1);
    arguments.show = this;
    arguments.buffer = buffer;
    arguments.bufferSize = half;
    StartThread(thread, &arguments);
}

// Checks the picture in the half named by next and starts its cross-fade. A failed load or a
// damaged picture ends the whole show rather than skipping one segment.
void InfoSlideShow::updateFinishedLoadingData() {
    const u8* header = GetBuffer(next);
    if (loadedSize <= 0) {
        endShow();
        return;
    }
    // The sizes are widened to 64 bits so that a damaged header, such as 65,536 by 65,536, does
    // not wrap to a small product and pass the check below.
    const u64 w = rd32(header + 64), h = rd32(header + 68), bpp = rd32(header + 72);
    const u64 bytes = w * h * bpp / 8;
    // The header and the pixels it announces must lie inside what was read.
    if (static_cast<u64>(loadedSize) < kHeaderSize || kHeaderSize + bytes > static_cast<u64>(loadedSize)) {
        Printf("InfoSlideShow::UpdateFinishedLoadingData-picture %s%i is damaged (%u bytes read)\n", basePath,
               static_cast<int>(picture), static_cast<unsigned>(loadedSize));
        endShow();
        return;
    }
    if (bytes > kTextureBytes)
        sysStatus::Error("InfoSlideShow::UpdateFinishedLoadingData-texture size is too large to fit in chr temp "
                         "texture block (size is %ix%ix%i,%i blocks, max is %i blocks)\n",
                         static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp),
                         static_cast<int>(bytes / 256), static_cast<int>(kTextureBytes / 256));
    images[next].loaded = 1;
    // The pixels are not copied: the image points into the buffer half, which has to stay
    // untouched for as long as the image is drawn.
    images[next].header = header;
    fade(images[next], 0, 128);
    state = kCrossFading;
    // From here on images[next ^ 1] is the incoming picture and next names the outgoing one, whose
    // half takes the following load.
    next ^= 1;
}

void InfoSlideShow::updateFades(float dt) {
    for (issImage& i : images) {
        if (i.fadeTime <= 0.0f) continue;
        i.fadeClock += dt;
        float f = i.fadeClock / i.fadeTime;
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        // The zero marks the fade as finished, which the cross-fading state tests for. The alpha
        // is still computed below and lands on its end value; halfway through a fade from 0 to 128
        // it is 64.
        if (f >= 1.0f) i.fadeTime = 0.0f;
        const int a = static_cast<int>(i.fadeFrom + f * (i.fadeTo - i.fadeFrom));
        i.alpha = static_cast<u8>(a < 0 ? 0 : a > 255 ? 255 : a);
    }
    // The image that is fading in goes in front. The flags keep their values once no image is
    // rising, so the order holds while a picture is displayed.
    for (int k = 0; k < 2; k++)
        if (images[k].fadeTime > 0.0f && images[k].fadeFrom < images[k].fadeTo) {
            images[k].front = 1;
            images[k ^ 1].front = 0;
            break;
        }
}

void InfoSlideShow::Update() {
    const float dt = GetEffectiveTimeSlice();
    // Carries out a stop that was asked for during a load.
    if (stopRequested && (state == kCrossFading || state == kDisplaying)) {
        stopRequested = 0;
        fadeOutVisible();
        state = kFadingOut;
    }
    if (sequence && state != kFadingOut) {
        segmentTime += dt;
        if (segmentTime >= sequence->segments[segment].duration) {
            // The time past the end is dropped, and the clock runs while a picture loads, so
            // loading time counts towards the segment's duration.
            segmentTime = 0.0f;
            if (segment + 1 < sequence->segmentCount) {
                segment++;
                newSegment = 1;
            } else {
                Stop();
            }
        }
        // A segment that ends while its picture is still loading waits for
        // it: a second load would go into the same buffer half, and the
        // first one's arrival would pass for the second's.
        if (newSegment && state != kFadingOut && state != kLoading) {
            newSegment = 0;
            picture = sequence->segments[segment].picture;
            state = kNewPicture;
        }
    }
    switch (state) {
    case kNewPicture: updateNewImage(); break;
    case kLoading:
        // Asks without waiting, so the frame goes on while the disc is still busy.
        if (readPending && snd_StreamSafeCdSync(1) == 0) {
            const s32 size = readSize;
            readPending = 0;
            readSize = 0;
            FileLoaded(size);
        }
        break;
    case kLoaded: updateFinishedLoadingData(); break;
    case kCrossFading: {
        issImage& in = images[next ^ 1];
        issImage& other = images[next];
        if (in.fadeTime <= 0.0f && in.fadeTo == 128) {
            // The outgoing picture is no longer drawn from here on, which leaves its half free for
            // the next load.
            other.loaded = 0;
            other.fadeTime = 0.0f;
            state = kDisplaying;
        } else if (in.loaded && !in.header) {
            // The incoming entry has no picture, so the old one's alpha follows it in reverse: at
            // 32 the old picture has 96. Its own fade is switched off, or updateFades would
            // overwrite that value.
            other.fadeTime = 0.0f;
            other.alpha = static_cast<u8>(128 - in.alpha);
        }
        break;
    }
    case kFadingOut:
        // Both images have to reach zero before the buffer they are drawn from is given back.
        if (images[0].alpha == 0 && images[1].alpha == 0) {
            endShow();
            if (Game::fSubtitles && gSfxManager) gSfxManager->TempCloseSubtitleWindow();
        }
        break;
    default: break;
    }
    // After endShow the images are cleared, and nothing may be drawn from the buffer any more.
    if (state == kIdle) return;
    // The fades move after the switch, so the end of a fade is acted on in the next frame.
    updateFades(dt);
    draw();
}

// Builds one DMA chain that uploads and draws the images, the back one in the first pass and the
// front one blended over it in the second. Both use the same texture area, which works because
// each picture is drawn before the next upload in the chain.
void InfoSlideShow::draw() {
    using namespace texgs;
    u128* q = chain;
    u32 at = 0;
    const float displayWidth = sfx_frameWidth() > 0.0f ? sfx_frameWidth() : 640.0f;
    // Half the display width serves both directions: at 640 the square runs from 1728 to 2368
    // around the GS centre of 2048.
    const u32 half = static_cast<u32>(displayWidth / 2.0f);
    const u32 tbp = static_cast<u32>(EngObj3D::tempTextureBlock);
    for (int pass = 0; pass < 2; pass++)
        for (const issImage& img : images) {
            if ((img.front != 0) != (pass == 1) || !img.loaded || !img.header) continue;
            const u32 w = rd32(img.header + 64), h = rd32(img.header + 68), bpp = rd32(img.header + 72);
            const u32 psm = static_cast<u32>(GetFormat(static_cast<int>(bpp)));
            // DMA counts in quadwords of 16 bytes: 512 by 512 at 8 bits is 262,144 bytes, or
            // 16,384 quadwords.
            const u32 qwc = w * h * bpp / 8 / 16;
            // The pixels into the character temporary texture area.
            q[at++] = u128{dmaTag(kTagCnt, 6, 0), vifDirect(6)};
            q[at++] = u128{gifTag(4, false, false, 0, kFlgPacked, 1), kRegsAd};
            q[at++] = u128{bitbltbuf(tbp, w / 64, psm), kBitbltbuf};
            q[at++] = u128{0, kTrxpos};
            q[at++] = u128{trxreg(w, h), kTrxreg};
            q[at++] = u128{0, kTrxdir};
            q[at++] = u128{gifTag(qwc, false, false, 0, kFlgImage, 0), 0};
            // The tag refers to the pixels where they lie in the temporary buffer, so that half
            // must not change until the transfer is over.
            q[at++] = u128{dmaTag(kTagRef, qwc, dmaAddress(img.header + kHeaderSize)), vifDirect(qwc)};
            // The texture state and one square strip over the screen's middle.
            const u32 z = img.fadeTime > 0.0f && img.fadeFrom < img.fadeTo ? 0xF0010 : 0xF0000;
            // The 20 quadwords are a GIF tag with six registers and a second tag with four
            // vertices of three quadwords each; adding a register means raising both this count
            // and the GIF tag's.
            q[at++] = u128{dmaTag(kTagCnt, 20, 0), vifDirect(20)};
            q[at++] = u128{gifTag(6, false, false, 0, kFlgPacked, 1), kRegsAd};
            // The GS may still hold texels of the previous picture, so its texture buffer is
            // flushed before the area is sampled again.
            q[at++] = u128{0, kTexflush};
            q[at++] = u128{tex0(tbp, w / 64, psm, static_cast<u32>(GetLog(static_cast<int>(w))),
                                static_cast<u32>(GetLog(static_cast<int>(h))), 1, 0, 0, 0, 0, 0, 1),
                           kTex0_1};
            q[at++] = u128{0x60, kTex1_1};  // bilinear both ways
            q[at++] = u128{0, kClamp_1};
            q[at++] = u128{kAlphaBlend, kAlpha_1};
            q[at++] = u128{kTestGequal, kTest_1};
            // PRIM: triangle strip, Gouraud, textured, blended.
            const u32 prim = 4 | (1 << 3) | (1 << 4) | (1 << 6);
            q[at++] = u128{gifTag(4, true, true, prim, kFlgPacked, 3), 0x512};  // ST, RGBAQ, XYZ2
            for (int v = 0; v < 4; v++) {
                const u32 right = v & 1, bottom = v >> 1;
                const u64 s = floatBits(right ? 1.0f : 0.0f), t = floatBits(bottom ? 1.0f : 0.0f);
                q[at++] = u128{s | (t << 32), floatBits(1.0f)};  // ST, Q 1
                q[at++] = u128{rgbaqLo(128, 128), rgbaqLo(128, img.alpha)};
                const u32 x = (right ? 2048 + half : 2048 - half) * 16, y = (bottom ? 2048 + half : 2048 - half) * 16;
                q[at++] = u128{rgbaqLo(x, y), z};
            }
        }
    // With no picture to show, for instance during a -1 segment after its fade, nothing is queued.
    if (at == 0) return;
    q[at++] = u128{dmaTag(kTagEnd, 0, 0), 0};
    // The chain was written through the data cache, and DMA reads main memory, so it has to be
    // written back after the end tag and before queueing.
    FlushCache(0);
    dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, dmaAddress(chain), nullptr, nullptr);
}

// Opens the subtitle window once; with a window already open, or no effects manager, nothing
// changes.
void InfoSlideShow::InitSubtitles() {
    SfxManager* sfx = gSfxManager;
    if (!sfx || sfx->subtitleWindow) return;
    TextEffects fx;
    fx.Default();
    fx.timeLeft = 0.017f;
    fx.scale = 1.0f;
    for (u8* c : {fx.startColour, fx.fadeOutColour}) {
        c[0] = c[1] = c[2] = 128;
        c[3] = 0;
    }
    sfx->SetSubtitleEffects(&fx);
    char file[] = "info.txt";
    sfx->CreateSubtitleWindow(file, Game::language, -200, 100, 200, 186, 10);
    if (!sfx->subtitleWindow) return;
    // The background is a sprite, which the sprite manager makes only between
    // its update and draw; at a level's start the window opens without one.
    if (sfx->spriteManager && sfx->spriteManager->drawingAllowed) sfx->SetSubtitleBackgroundRGB(0, 0, 0);
    sfx->SetSubtitleBackgroundAlpha(64);
}

// Durations are given in tenths of a second and cut to whole ones, so 0.75 seconds comes out as 7.
// Entries past the sequence's last segment are left untouched.
void InfoSlideShow::GetInfoTimes(int seq, int n, s64* times, s64* pictures) {
    if (seq < 0 || seq >= kInfoSequences) return;
    const issSequence& s = aSequences[seq];
    for (int i = 0; i < n && i < s.segmentCount; i++) {
        times[i] = static_cast<s64>(10.0f * s.segments[i].duration);
        pictures[i] = s.segments[i].picture;
    }
}

void InfoSlideShow::SetInfoTimes(int seq, int n, const s64* times, const s64* pictures) {
    if (seq < 0 || seq >= kInfoSequences) return;
    issSequence& s = aSequences[seq];
    for (int i = 0; i < n && i < s.segmentCount; i++) {
        s.segments[i].duration = static_cast<float>(times[i]) * 0.1f;
        s.segments[i].picture = static_cast<s32>(pictures[i]);
    }
}
