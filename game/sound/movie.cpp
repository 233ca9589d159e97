/*
 * Plays movie files full screen in a frame loop of its own, and can hold a request until the
 * level's picture and sound have faded out. A request is stored first, then polled: the poll
 * starts the fade, returns while it runs, and plays the movie once the screen is black. Playing
 * borrows the temp buffer for the player object and a frame of the default arena for its buffers
 * and, if asked, a copy of the textures in GS memory. These are given back in reverse order when
 * the movie ends or cannot start. Movies that were played are recorded in flags shared by the
 * whole game.
 */
#include "sound/movie.h"

#include <cstdio>
#include <new>

#include "Movie/movMovie.h"
#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "plt/dma.h"
#include "plt/fileio.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "sprite/fader.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

MovieManager* gMovieManager = nullptr;
// One bit for each movie id, so the ids must stay below 64.
u64 MovieManager::movieSeenFlags = 0;

// The position in the table is the movie id that callers, the seen flags and kCardBits use, so
// entries must not be moved. Several ids share a file, such as 27 and 30, but each has its own
// seen bit.
constexpr MovieInfo aMovieInfo[kMovieCount] = {
    {"MOVIES2\\RL.PSS", -1, 1024, 0},        // 0
    {"MOVIES\\MISR.PSS", -1, 1024, 0},       // 1
    {"MOVIES\\TIR_C.PSS", 480, 1024, 0},     // 2
    {"MOVIES2\\MISB.PSS", 480, 924, 0},      // 3
    {"MOVIES\\TIB.PSS", 480, 1024, 0},       // 4
    {"MOVIES2\\MISV.PSS", 480, 924, 0},      // 5
    {"MOVIES\\TIV.PSS", 480, 924, 0},        // 6
    {"MOVIES2\\MISF.PSS", 480, 924, 0},      // 7
    {"MOVIES\\TIF.PSS", 480, 1024, 0},       // 8
    {"MOVIES2\\FRU.PSS", 480, 924, 0},       // 9
    {"MOVIES2\\TII.PSS", 480, 1024, 0},      // 10
    {"MOVIES2\\DEA.PSS", 480, 1024, 0},      // 11
    {"MOVIES2\\ND.PSS", 480, 1024, 0},       // 12
    {"MOVIES\\TRI_C.PSS", 480, 1024, 0},     // 13
    {"MOVIES2\\CREDITS.PSS", 480, 924, 0},   // 14
    {"MOVIES\\TBI.PSS", 480, 1024, 0},       // 15
    {"MOVIES\\STUDIO", -1, 1024, 0},         // 16
    {"MOVIES\\TVI.PSS", 480, 924, 0},        // 17
    {"MOVIES2\\RL.PSS", -1, 1024, 0},        // 18
    {"MOVIES\\NAR14.PSS", 480, 1024, 0},     // 19
    {"MOVIES2\\TIX2.PSS", 480, 924, 0},      // 20
    {"MOVIES\\NAR12.PSS", 480, 1024, 0},     // 21
    {"MOVIES\\TFI.PSS", 480, 924, 0},        // 22
    {"MOVIES2\\TIT5.PSS", 480, 1024, 0},     // 23
    {"MOVIES2\\RL.PSS", -1, 1024, 0},        // 24
    {"MOVIES2\\INTRO.PSS", -1, 1024, 0},     // 25
    {"MOVIES2\\EST.PSS", 480, 786, 0},       // 26
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 27
    {"MOVIES2\\INTRO.PSS", -1, 1024, 0},     // 28
    {"MOVIES2\\VRD02.PSS", -1, 1024, 0},     // 29
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 30
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 31
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 32
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 33
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 34
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 35
    {"MOVIES2\\VRD01.PSS", -1, 1024, 0},     // 36
    {"MOVIES2\\ND2.PSS", 480, 1024, 0},      // 37
    {"MOVIES2\\TOM.PSS", 480, 1024, 0},      // 38
    {"MOVIES2\\BGC.PSS", 480, 1024, 0},      // 39
    {"MOVIES2\\BGL.PSS", 480, 1024, 0},      // 40
    {"MOVIES2\\FC.PSS", 480, 1024, 0},       // 41
    {"MOVIES2\\FL.PSS", 480, 1024, 0},       // 42
    {"MOVIES2\\FORTC.PSS", 480, 1024, 0},    // 43
    {"MOVIES2\\FORTL.PSS", 480, 1024, 0},    // 44
    {"MOVIES2\\IC.PSS", 480, 1024, 0},       // 45
    {"MOVIES2\\IL.PSS", 480, 1024, 0},       // 46
    {"MOVIES2\\NC.PSS", 480, 1024, 0},       // 47
    {"MOVIES2\\NL.PSS", 480, 1024, 0},       // 48
    {"MOVIES2\\RC.PSS", 480, 1024, 0},       // 49
    {"MOVIES2\\RL.PSS", 480, 1024, 0},       // 50
    {"MOVIES2\\MAINC.PSS", 480, 1024, 0},    // 51
    {"MOVIES2\\INTROE.PSS", 480, 1024, 0},   // 52
};

namespace {

enum : u32 { kMovieFlagAdpcm = 0x1, kMovieFlag25Fps = 0x2 };
constexpr u16 kSkipButtons = kPadStart | kPadCross | kPadTriangle;
constexpr u16 kFaceButtons = 0xF0;
constexpr const char* kPauseMenuVariable = "pause_menu_disabled";
// The texture filter of the picture: LCM 1, bilinear both ways, K -60.
constexpr u64 kMovieTex1 = (u64{static_cast<u32>(-60)} << 32) | 0x61;
constexpr int kChunkHeight = 2016;  // 63 pages of 64 x 32 pixels

// A movie and the bit that unlockMovie sets for it in Game::fPlayer1SecretCodeFlags1. The bits do
// not follow the order of the ids.
struct CardBit {
    int movie;
    u32 bit;
};
constexpr CardBit kCardBits[] = {{1, 0x4},     {3, 0x10},      {5, 0x40},      {7, 0x200},    {9, 0x400},
                                 {11, 0x8000}, {12, 0x10000},  {20, 0x2000},   {23, 0x1000},  {38, 0x80}};

// The front end takes its variables as text; a u8 needs at most three digits and the terminator.
// gFrontendManager must exist, which the callers test.
void setPauseMenuByte(u8 value) {
    char text[8];
    std::snprintf(text, sizeof text, "%i", value);
    gFrontendManager->fe_set_data(kPauseMenuVariable, text);
}

bool arenaHasRoom(unsigned bytes, unsigned alignment) {
    const memGrabAndHoldBuffer* a = memGetDefaultGrabAndHoldBuffer();
    // Rounds the arena's position up to the alignment, which must be a power of two: 0x1001 at 16
    // becomes 0x1010.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(a->current) + alignment - 1) & ~uintptr_t(alignment - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(a->end);
    // Testing at < end first keeps the unsigned subtraction from wrapping round. A request that
    // would fill the arena exactly is refused.
    return a->base && at < end && bytes < end - at;
}

// Steps through the saved GS memory in chunks of 63 pages (64 x 2016 PSMCT32
// pixels), then the rest.
template <class F>
void forEachChunk(int block, int pages, u8* buffer, F f) {
    // For 130 pages f gets two chunks of 2016 rows and then the remaining 4 pages as 128 rows.
    constexpr int kChunk = MovieManager::kChunkPages;
    for (int i = 0; i < pages / kChunk; i++) {
        f(block, kChunkHeight, buffer);
        // The address advances by the same number as the height: a page is 32 rows high and also
        // 32 blocks long, so 63 pages are 2016 of either.
        block += kChunkHeight;
        buffer += kChunk * MovieManager::kPageBytes;
    }
    if (const int rest = pages % kChunk) f(block, rest * 32, buffer);
}

void waitGsIdle() {
    pltGsSyncPath(0, 0);
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
}

}  // namespace

MovieManager::MovieManager()
    : savedTextureBuffer(nullptr), savedTextureBlock(0), savedTextureWidth(0), savedTexturePages(0),
      requestedMovie(-1), requestSettings(kMmSettingsDefault), savedPauseMenuDisabled(0) {}

void MovieManager::init() {
    requestedMovie = -1;
    savedPauseMenuDisabled = 0;
}

// Replaces an earlier request that has not been played. The settings are copied, so the caller's
// need not last.
void MovieManager::request(int movie, const mmSettings& settings) {
    requestedMovie = movie;
    requestSettings = settings;
    savedPauseMenuDisabled = 0;
}

// Meant to be called again and again while a request is pending, as the fade-out is spread over
// several calls. Without a fade-out or a fader the first call plays the movie.
void MovieManager::playIfRequested() {
    if (requestedMovie == -1) return;
    Fader* fader = gLevelManager ? gLevelManager->getFader() : nullptr;
    if (requestSettings.fadeOut && fader) {
        // An alpha below 128 means the screen is not black yet. A running fade, whoever started
        // it, is waited for; otherwise the fade-out starts here, and a later call finds 128 and
        // goes on.
        if (fader->currentColour.a < 128) {
            if (fader->IsActive()) return;
            IColorVector clear{0, 0, 0, 0}, black{0, 0, 0, 128};
            fader->Start(clear, black, requestSettings.fadeOutFrames, nullptr, 0);
            if (gFrontendManager) {
                // The level's own setting is kept before the pause menu is disabled for the fade;
                // play() puts it back on its way out.
                savedPauseMenuDisabled = static_cast<u8>(gFrontendManager->fe_get_number(kPauseMenuVariable));
                gFrontendManager->fe_set_data(kPauseMenuVariable, "1");
            }
            if (gSoundManager)
                gSoundManager->startGlobalFade(gSoundManager->getGlobalFade(), 0.0f,
                                               static_cast<float>(requestSettings.fadeOutFrames) / 60.0f);
            return;
        }
        IColorVector clear{0, 0, 0, 0};
        // Takes the black off at once so that it does not lie over the movie, while the sound is
        // held at 0 until play() sets it.
        fader->Start(clear, clear, 0, nullptr, 0);
        if (gSoundManager) gSoundManager->startGlobalFade(0.0f, 0.0f, 0.0f);
    }
    play(requestedMovie, requestSettings);
    requestedMovie = -1;
}

// Undoes a request's fade-out when no movie is shown: the pause menu gets its saved setting and
// the sound returns to full at once.
void MovieManager::restoreAfterMissingMovie(const mmSettings& settings) {
    if (settings.fadeOut && gFrontendManager) setPauseMenuByte(savedPauseMenuDisabled);
    if (gSoundManager) gSoundManager->startGlobalFade(1.0f, 1.0f, 0.0f);
}

// The tracks are not in the order of Game::language: 2, Italian, uses track 3 and 3, German, uses
// track 2. An unknown language gets track 0.
int MovieManager::audioTrack(int language) {
    static constexpr int kTracks[5] = {0, 1, 3, 2, 4};
    return language >= 0 && language < 5 ? kTracks[language] : 0;
}

void MovieManager::moviePath(int movie, char* out, unsigned size) {
    const FileInterface* fs = FileInterface::pFileSystem;
    // The id is used as an index unchecked, so it must be in range; play() tests it before
    // calling.
    const char* file = aMovieInfo[movie].file;
    if (fs && fs->GetType() == 1) std::snprintf(out, size, "cdrom0:\\VORUNDL\\%s", file);
    else if (fs && fs->GetWadMode() == 1) std::snprintf(out, size, "host0:c:/projects/qv2/qarn/data/%s", file);
    else std::snprintf(out, size, "host0:%s", file);
}

void MovieManager::play(int movie, const mmSettings& settings) {
    if (movie < 0 || movie >= kMovieCount) sysStatus::Error("MovieManager::play-invalid id %i\n", movie);
    // Goes on only in movie mode and only for the id kMoviePlayed; any other movie returns here,
    // before anything is opened or allocated.
    if (!main_isMovieMode() || movie != kMoviePlayed) {
        // A request faded the level out for it: the level gets its pause menu and sound back.
        if (settings.fadeOut) restoreAfterMissingMovie(settings);
        return;
    }
    const MovieInfo& info = aMovieInfo[movie];
    // Room for ";1", which the player appends to a disc path.
    char path[160];
    moviePath(movie, path, sizeof path - 2);
    // Opened and closed again just to learn whether the file can be read, before any memory, sound
    // or display state is touched.
    const int fd = pltOpen(path, PLT_O_RDONLY);
    if (fd < 0) {
        restoreAfterMissingMovie(settings);
        return;
    }
    pltClose(fd);

    if (memGetTempBufferSize() < kTempBufferNeeded)
        sysStatus::Error("PlayMovie-temp buffer must be at least %i bytes\n", static_cast<int>(kTempBufferNeeded));
    sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int width = d ? d->settings.width : 640, height = d ? d->settings.height : 448;
    memLockTempBuffer();
    u8* temp = static_cast<u8*>(memGetTempBuffer());
    // The player is built inside the locked temp buffer at the next multiple of 64, so it must be
    // destroyed before that buffer is unlocked.
    movMoviePlayer* player = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(temp) + 63) & ~uintptr_t{63}))
        movMoviePlayer;
    memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
    // What is taken from the arena from here on, the player's buffer and the saved textures, goes
    // back together with PopFrame.
    arena->PushFrame();

    movMovieSettings s;
    s.Default();
    s.filename = path;
    s.bufferSettings = movMovieBufferSettings{640, 576, 4, 49152, 128, 2048, 3};
    s.displayX = s.displayY = -1;
    // Display sizes are given in sixteenths of a pixel: a width of 640 becomes 10240.
    s.displayWidth = width * 16;
    s.displayHeight = height * 16;
    s.displayTextureBase = -1;
    s.windowX = s.windowY = 0;
    s.windowWidth = -1;
    // A shown height of 480 becomes 7680; -1 is passed on as it is.
    s.windowHeight = info.shownHeight > 0 ? info.shownHeight * 16 : -1;
    s.tex1 = kMovieTex1;
    s.frameRate25 = (info.flags & kMovieFlag25Fps) ? 1 : 0;
    s.enableAudio = 1;
    s.audioVolume = info.volume ? info.volume : 1024;
    s.audioDriverParam1 = 0;
    s.audioDriverParam2 = 4;
    s.audioChannel = audioTrack(Game::language);
    s.audioType = (info.flags & kMovieFlagAdpcm) ? PLT_MPEG_STR_ADPCM : PLT_MPEG_STR_PCM;
    s.enableDraw = 1;
    s.destroyDisableGifInterrupt = 1;
    s.destroyDisableVblankInterrupt = 0;
    s.destroyRestoreAutoClear = 1;
    s.dropFramesAtEnd = 0;

    // The 64 spare bytes let the start be moved up to a multiple of 64. If the arena gives an
    // address ending in 0x14, 44 bytes are skipped, and Init is told a size smaller by those 44.
    const unsigned bufferSize = static_cast<unsigned>(movMoviePlayer::GetBufferSize(s.bufferSettings)) + 64;
    // A level that leaves no room for the player's buffer goes on without the movie.
    if (!arenaHasRoom(bufferSize, 4)) {
        player->~movMoviePlayer();
        arena->PopFrame();
        memUnlockTempBuffer();
        restoreAfterMissingMovie(settings);
        return;
    }
    u8* taken = static_cast<u8*>(arena->Get(bufferSize, 4));
    u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(taken) + 63) & ~uintptr_t{63});

    if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) ss->PauseAllSoundsInGroup(0xFFFFFFFFu);
    if (gSoundManager) {
        // A request's fade-out left the global fade at 0; it goes back to full now that the other
        // sounds are paused.
        gSoundManager->startGlobalFade(1.0f, 1.0f, 0.0f);
        gSoundManager->setMovieVolume(static_cast<int>(Game::movieVolume));
    }
    if (!player->Init(buffer, static_cast<int>(bufferSize - (buffer - taken)), s)) {
        // A machine that cannot decode movies goes on without them, as
        // without the movie's file (the player has said why).
        player->~movMoviePlayer();
        arena->PopFrame();
        memUnlockTempBuffer();
        if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) ss->ContinueAllSoundsInGroup(0xFFFFFFFFu);
        restoreAfterMissingMovie(settings);
        return;
    }
    if (settings.preserveTextures) {
        // Comes after Init because the player is asked which GS memory it uses, and before the
        // first movie frame draws over the textures.
        saveTextures(player, width, height);
        // The movie leaves the top byte of every frame-buffer pixel alone.
        if (d) {
            // The upper half of the FRAME register is the write mask, in which a set bit protects
            // that bit of each pixel. All four drawing environments need it, since both buffers
            // and both fields are drawn to.
            for (PltGsDrawEnv* e : {&d->dbuff1.draw0, &d->dbuff1.draw1, &d->dbuff2.draw0, &d->dbuff2.draw1})
                e->frame.data = (e->frame.data & 0xFFFFFFFFull) | (u64{0xFF000000u} << 32);
        }
    }
    engResetDisplayEnv();
    // A movie that is skippable once seen cannot be skipped the first time, because its seen bit
    // is set only after the loop.
    const bool skippable = !(settings.exitMode == kMovieExitUnskippable ||
                             (settings.exitMode == kMovieExitSkippableOnceSeen && !movieSeen(movie)));

    float clock = game.gameTime;
    for (;;) {
        engBeginFrameMovie();
        player->Update();
        if (!player->playing) break;
        if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) {
            cs->Update();
            const sysController* c = cs->GetController(0);
            // The debug way out needs all four face buttons held and also works on movies that
            // cannot be skipped.
            const bool skip = c && ((skippable && (c->newButtons & kSkipButtons)) ||
                                    (game.debug.movieCancel && (c->buttons & kFaceButtons) == kFaceButtons));
            // A press at a moment when the player may not be interrupted is dropped; skipping then
            // takes a new press.
            if (skip && player->OkayToInterrupt()) break;
        }
        const u32 before = static_cast<u32>(clock);
        clock += engGetFrameTime();
        const u32 after = static_cast<u32>(clock);
        // Only whole seconds crossed are added: going from 59.98 to 60.01 adds 1. The clock is a
        // local copy, so game.gameTime itself does not move.
        if (after != before) Game::gameSeconds += after - before;
        main_handleScreenGrab();
        engEndFrame();
    }

    engSetAAAlpha(128);
    Printf("movie stopped\n");
    player->~movMoviePlayer();
    // Runs after the player is gone, so that nothing draws over the restored textures, and before
    // PopFrame, which gives up their copy. The pointer passed is to a destroyed object, and
    // restoreTextures must not use it.
    if (settings.preserveTextures) restoreTextures(player);
    pltGsSyncV(0);
    engResetDisplayEnv();
    arena->PopFrame();
    // The copy's memory went with the arena frame; a null pointer makes a later restoreTextures do
    // nothing.
    savedTextureBuffer = nullptr;
    memUnlockTempBuffer();
    if (d) d->ResetRecentVblanks();

    if (settings.fadeIn) {
        if (Fader* fader = gLevelManager ? gLevelManager->getFader() : nullptr) {
            IColorVector black{0, 0, 0, 128}, clear{0, 0, 0, 0};
            fader->Start(black, clear, settings.fadeInFrames, nullptr, 0);
        }
        // The sound rises over the same time as the picture: 60 frames are 1 second. Without a
        // fade-in it is already at full from before the movie.
        if (gSoundManager) gSoundManager->startGlobalFade(0.0f, 1.0f, static_cast<float>(settings.fadeInFrames) / 60.0f);
    }
    if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) ss->ContinueAllSoundsInGroup(0xFFFFFFFFu);
    Printf("finished movie\n");
    // A skipped movie also counts as seen and unlocked; the early returns above do not get here.
    unlockMovie(movie);
    setMovieSeen(movie);
    if (settings.fadeOut && gFrontendManager) setPauseMenuByte(savedPauseMenuDisabled);
}

// Copies the GS memory from the end of the display's buffers to the end of the player's area into
// the arena. Needs an initialised player, and an open arena frame to release the copy.
void MovieManager::saveTextures(movMoviePlayer* player, int width, int height) {
    if (!player) return;
    int first = 0, count = 0;
    player->GetGsRamUsage(first, count);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int psm = d ? d->settings.pixelFormat : int{PLT_GS_PSMCT32};
    const int zpsm = d ? d->settings.zFormat : int{PLT_GS_PSMZ16};
    int bits = 0;
    switch (psm) {
    case PLT_GS_PSMCT32:
    // A 24-bit pixel still takes up a 32-bit word, so both formats count as 32 bits.
    case PLT_GS_PSMCT24: bits = 32; break;
    case PLT_GS_PSMCT16:
    case PLT_GS_PSMCT16S: bits = 16; break;
    default: sysStatus::Error("MovieManager::saveTextures-invalid frame buffer format %i\n", psm);
    }
    if (zpsm != PLT_GS_PSMZ16 && zpsm != PLT_GS_PSMZ16S)
        sysStatus::Error("MovieManager::saveTextures-invalid z buffer format %i\n", zpsm);
    // The first 256-byte block after two frame buffers and a 16-bit z buffer. 640 x 448 at 32 bits
    // gives (2293760 + 573440) / 256 = 11200.
    savedTextureBlock = (2 * width * height * bits / 8 + width * height * 2) / 256;
    const int blocks = first + count - savedTextureBlock;
    // Rounded up to whole pages of 32 blocks: 5184 blocks are 162 pages, and one block more makes
    // 163.
    savedTexturePages = (blocks + 31) / 32;
    savedTextureWidth = 1;
    const unsigned bytes = static_cast<unsigned>(savedTexturePages) * kPageBytes;
    if (!arenaHasRoom(bytes, 16))
        sysStatus::Error("MovieManager::saveTextures-cannot allocate buffer to save textures\n");
    savedTextureBuffer = memGetDefaultGrabAndHoldBuffer()->Get(bytes, 16);
    engWaitD1();
    forEachChunk(savedTextureBlock, savedTexturePages, static_cast<u8*>(savedTextureBuffer),
                 [](int block, int h, u8* buffer) {
                     // Writes the data cache back first, so that no old cached line lands on top
                     // of the picture the DMA puts in the buffer.
                     FlushCache(0);
                     waitGsIdle();
                     PltGsImage image;
                     pltGsSetDefStoreImage(&image, block, 1, PLT_GS_PSMCT32, 0, 0, 64, h);
                     if (pltGsExecStoreImage(&image, buffer) < 0)
                         sysStatus::Error("MovieManager::saveTextures-failed to save textures\n");
                 });
}

void MovieManager::restoreTextures(movMoviePlayer*) {
    // Null when nothing was saved, or when the copy has already been given up.
    if (!savedTextureBuffer) return;
    forEachChunk(savedTextureBlock, savedTexturePages, static_cast<u8*>(savedTextureBuffer),
                 [](int block, int h, u8* buffer) {
                     // The DMA reads main memory and not the cache, so the cache is written back
                     // before the upload.
                     FlushCache(0);
                     waitGsIdle();
                     PltGsImage image;
                     pltGsSetDefLoadImage(&image, block, 1, PLT_GS_PSMCT32, 0, 0, 64, h);
                     pltGsExecLoadImage(&image, buffer);
                     // Waits for the upload to end, because the caller gives the buffer's memory
                     // back soon after the last chunk.
                     waitGsIdle();
                 });
}

void MovieManager::setMovieSeen(int movie) {
    // The cast turns a negative id into a huge number, so one test rejects both ends. The 1 must
    // be 64 bits wide, since ids go beyond 31.
    if (static_cast<u32>(movie) < kMovieCount) movieSeenFlags |= u64{1} << movie;
}

void MovieManager::clearMovieSeen(int movie) {
    if (static_cast<u32>(movie) < kMovieCount) movieSeenFlags &= ~(u64{1} << movie);
}

bool MovieManager::movieSeen(int movie) const {
    return static_cast<u32>(movie) < kMovieCount && (movieSeenFlags >> movie) & 1;
}

// Movies without an entry in kCardBits set no bit. If the movie is the latest one unlocked, that
// marker goes back to 0 as well.
void MovieManager::unlockMovie(int movie) {
    for (const CardBit& c : kCardBits)
        if (c.movie == movie) Game::fPlayer1SecretCodeFlags1 |= c.bit;
    if (Game::latestUnlockedMovieId == static_cast<u8>(movie)) Game::latestUnlockedMovieId = 0;
}
