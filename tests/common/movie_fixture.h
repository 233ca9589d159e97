// Shared by the movie player's tests: a clip made by the movie writer, put
// in the host folder and played by the player on the console the way the
// game's movie manager plays one (Update and a wait for the next vertical
// blank, over and over),
// recording each decoded picture as the decoder leaves it in its buffer.
#pragma once
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/sys_fixture.h"
#include "Movie/movMovie.h"
#include "fixtures/pss_writer.h"
#include "host/gif.h"
#include "host/mpeg.h"
#include "plt/mpeg.h"
#include "host/options.h"
#include "host/snd.h"
#include "plt/gs.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysDisplayEnv.h"

namespace movietest {

// A small clip: 64 x 48 pictures at 30 a second, one PCM track unless `tracks` says otherwise.
inline fixtures::PssMovie smallMovie(int frames, double audioSeconds = 1.0) {
    fixtures::PssMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = frames;
    m.gop = 8;
    m.packetPayload = 496;
    if (audioSeconds > 0) {
        fixtures::PssAudioTrack t;
        t.body = fixtures::pssToneSweep(48000, audioSeconds, 300.0, 600.0, 8000);
        m.tracks.push_back(t);
    }
    return m;
}

// A picture in macroblock columns turned into RGBA lines.
inline std::vector<u8> rasterOf(const u8* columns, int w, int h) {
    std::vector<u8> out(static_cast<size_t>(w) * h * 4);
    const u8* block = columns;
    for (int cx = 0; cx < w / 16; cx++)
        for (int cy = 0; cy < h / 16; cy++, block += 1024)
            for (int r = 0; r < 16; r++)
                std::memcpy(&out[(static_cast<size_t>(cy * 16 + r) * w + cx * 16) * 4], block + r * 64, 64);
    return out;
}

inline u32 hashOf(const u8* p, size_t n) {
    u32 h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

struct Play {
    int rc = -1;
    bool initialised = false;
    std::vector<u32> hashes;    // each picture uploaded to the GS for display, in order
    std::vector<int> numbers;   // the frame number each shows
    int fields = 0;             // fields until the player stopped
    int startedAtField = -1;
    s32 totalFrames = 0;
    s32 dropped = 0;            // frd when the pre-roll had ended, two fields on
    bool audioOn = false;
    u32 movieStarts = 0;        // the driver's movie-sound starts
    std::vector<s16> sound;     // the run's mixed samples
    std::string terminal;
};

// Collects the pictures the display chains upload: 64-quadword macroblocks
// on the GIF's path 3, a picture when `blocks` have come.
struct Uploads {
    int w, h, blocks;
    std::vector<u8> picture;
    Play* out;
    static void sink(void* context, host::eGifPath path, const u128* data, u32 qwc) {
        Uploads* u = static_cast<Uploads*>(context);
        if (path != host::kGifPath3 || qwc != 64) return;
        u->picture.insert(u->picture.end(), reinterpret_cast<const u8*>(data), reinterpret_cast<const u8*>(data + 64));
        if (static_cast<int>(u->picture.size()) < u->blocks * 1024) return;
        u->out->hashes.push_back(hashOf(u->picture.data(), u->picture.size()));
        const std::vector<u8> raster = rasterOf(u->picture.data(), u->w, u->h);
        u->out->numbers.push_back(fixtures::pssReadFrameNumber(raster.data(), u->w, u->h, u->w * 4, 4));
        u->picture.clear();
    }
};

// Plays `clip` (pictures of w x h) from "host0:clip.pss" with the player's
// default settings changed by `change` (buffers sized for 64 x 48 pictures),
// at most `limit` fields; `each` runs after every frame with the player.
inline Play play(const std::vector<u8>& clip, const std::function<void(movMovieSettings&)>& change = nullptr,
                 int limit = 600, const std::function<void(movMoviePlayer&, Play&)>& each = nullptr, int w = 64,
                 int h = 48) {
    Play out;
    Uploads uploads{w, h, (w / 16) * (h / 16), {}, &out};
    const int observer = host::addGifObserver(Uploads::sink, &uploads);
    const host::Options saved = host::options();
    const std::string dir = scratchdir::folder("movie-host");
    host::options().hostDir = dir;
    std::ofstream(dir + "/clip.pss", std::ios::binary)
        .write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size()));
    systest::TerminalCapture terminal;
    host::sndCapture(true);
    // Held out here: a fatal stop ends the run before its own clean-up, and
    // what it left is freed after the run (the decoder's host side, which
    // the player would have deleted).
    sysDisplayEnv* d = nullptr;
    movMoviePlayer* p = nullptr;
    out.rc = systest::runOnConsole([&] {
        host::sndDriverLoaded(nullptr);
        snd_StartSoundSystem();
        d = new sysDisplayEnv;
        d->Init();
        DisplayEnvInfo info(1);
        info.videoMode = PLT_GS_PAL;
        d->Init(&info);
        movMoviePlayer::PreInitialize();
        static char name[64];
        std::strcpy(name, "host0:clip.pss");
        movMovieSettings s;
        s.Default();
        s.filename = name;
        s.bufferSettings = movMovieBufferSettings{64, 48, 4, 8192, 16, 512, 3};
        if (change) change(s);
        void* playerMemory = pltDmaAlloc(sizeof(movMoviePlayer) + 64);
        p = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(playerMemory) + 63) & ~uintptr_t{63}))
            movMoviePlayer;
        const int size = movMoviePlayer::GetBufferSize(s.bufferSettings);
        void* bufferMemory = pltDmaAlloc(static_cast<u32>(size) + 64);
        u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(bufferMemory) + 63) & ~uintptr_t{63});
        out.initialised = p->Init(buffer, size, s);
        while (p->playing && out.fields < limit) {
            p->Update();
            if (p->started && out.startedAtField < 0) out.startedAtField = out.fields;
            if (out.startedAtField >= 0 && out.fields == out.startedAtField + 4) out.dropped = movMoviePlayer::frd;
            out.totalFrames = p->totalFrames;
            out.audioOn = p->settings.enableAudio != 0;
            if (each) each(*p, out);
            // The game's frame end: a spin until the next vertical blank (the
            // player's threads run only in Update's turns).
            const s32 at = d->vblankCount;
            while (d->vblankCount == at) pltSpinWait();
            out.fields++;
        }
        p->~movMoviePlayer();
        p = nullptr;
        pltDmaFree(bufferMemory);
        pltDmaFree(playerMemory);
        out.movieStarts = host::sndCommandsServed(62);
        delete d;
        d = nullptr;
        sysDisplayEnv::pTheDisplayEnv = nullptr;
    });
    if (p && p->videoDec) pltMpegDelete(&p->videoDec->mpeg);
    delete d;
    if (d) sysDisplayEnv::pTheDisplayEnv = nullptr;
    host::removeGifObserver(observer);
    out.sound = host::sndCaptured();
    host::sndCapture(false);
    out.terminal = terminal.text();
    host::options() = saved;
    return out;
}

}  // namespace movietest
