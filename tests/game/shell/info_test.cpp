// The story slide show: its tables, its timing rules and a run of pictures
// read from the data WAD while the show goes on.
#include "shell/info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "flow/game.h"
#include "host/gs.h"
#include "plt/gs.h"
#include "snddrv/snddrv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// A picture file: the 96-byte header with width, height and bits per pixel,
// then the pixels (`size` cuts the file short when not 0).
std::vector<u8> picture(u32 w, u32 h, u32 bpp, u8 seed, size_t size = 0) {
    std::vector<u8> v(96 + static_cast<size_t>(w) * h * bpp / 8);
    std::memcpy(&v[64], &w, 4);
    std::memcpy(&v[68], &h, 4);
    std::memcpy(&v[72], &bpp, 4);
    for (size_t i = 96; i < v.size(); i++) v[i] = static_cast<u8>(seed + i * 13);
    if (size) v.resize(size);
    return v;
}

u32 filePixel(const std::vector<u8>& f, u32 w, u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, &f[96 + 4 * (y * w + x)], 4);
    return v;
}

TEST(InfoSlideShowRules, EmptyAndUnknownSequencesDoNothing) {
    InfoSlideShow show;
    for (int seq : {4, 11, -1}) {
        show.Start(seq);
        EXPECT_EQ(show.sequence, nullptr) << seq;
        EXPECT_EQ(show.bufferHeld, 0) << seq;
        EXPECT_EQ(show.state, InfoSlideShow::kIdle) << seq;
    }
}

TEST(InfoSlideShowRules, TimeSliceFormatsAndLogs) {
    const float saved = game.rawFrameTime;
    const float frames[][2] = {{0.001f, 1.0f / 60.0f}, {0.02f, 0.02f}, {0.5f, 1.0f / 15.0f}};
    for (const auto& f : frames) {
        game.rawFrameTime = f[0];
        EXPECT_FLOAT_EQ(InfoSlideShow::GetEffectiveTimeSlice(), f[1]) << f[0];
    }
    game.rawFrameTime = saved;
    const int formats[][2] = {{4, 20}, {8, 19}, {16, 2}, {24, 1}, {32, 0}, {7, 0}};
    for (const auto& f : formats) EXPECT_EQ(InfoSlideShow::GetFormat(f[0]), f[1]) << f[0];
    const int logs[][2] = {{1, 0}, {64, 6}, {256, 8}, {300, 8}, {512, 9}};
    for (const auto& l : logs) EXPECT_EQ(InfoSlideShow::GetLog(l[0]), l[1]) << l[0];
}

TEST(InfoSlideShowRules, TimesInTenthsOfASecond) {
    s64 times[8] = {}, pictures[8] = {};
    InfoSlideShow::GetInfoTimes(10, 8, times, pictures);
    const s64 tenths[5] = {40, 70, 120, 150, 30}, numbers[5] = {-1, 0, 1, 2, -1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(times[i], tenths[i]) << i;
        EXPECT_EQ(pictures[i], numbers[i]) << i;
    }
    EXPECT_EQ(times[5], 0);  // past the sequence's five segments nothing is written
    const s64 newTimes[2] = {25, 9}, newPictures[2] = {-1, 99};
    InfoSlideShow::SetInfoTimes(10, 2, newTimes, newPictures);
    EXPECT_FLOAT_EQ(aSequences[10].segments[0].duration, 2.5f);
    EXPECT_FLOAT_EQ(aSequences[10].segments[1].duration, 0.9f);
    EXPECT_EQ(aSequences[10].segments[1].picture, 99);
    InfoSlideShow::SetInfoTimes(10, 5, tenths, numbers);
    EXPECT_FLOAT_EQ(aSequences[10].segments[1].duration, 7.0f);
    EXPECT_EQ(aSequences[10].segments[1].picture, 0);
}

// One frame of the show: its update, then the sound driver's turn, which
// moves a streaming disc read on.
void frame(InfoSlideShow& show) {
    show.Update();
    while (snd_FlushSoundCommands()) {
    }
    pltSpinWait();
}

// Runs `body` on a console whose data WAD holds `files`; the terminal of a
// run that a fatal error ended, else "".
std::string onDisc(const std::vector<fixtures::WadFile>& files, const std::function<void(InfoSlideShow&)>& body) {
    engtest::mountDisc(filetest::wadOf(files));
    systest::TerminalCapture capture;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        const float savedFrame = game.rawFrameTime;
        game.rawFrameTime = 0.1f;  // clamped to a fifteenth of a second
        // Where the camera keeps it: in static storage, which the DMA tags of
        // its upload chain reach (a heap block may lie above them).
        alignas(InfoSlideShow) static u8 storage[sizeof(InfoSlideShow)];
        InfoSlideShow* show = new (storage) InfoSlideShow;
        body(*show);
        show->~InfoSlideShow();
        game.rawFrameTime = savedFrame;
    });
    engtest::mountDisc();
    return rc == 0 ? std::string() : capture.text();
}

TEST(InfoSlideShowRun, PicturesCrossFadeAndAStopWhileLoadingWaitsForTheFade) {
    const std::vector<u8> p0 = picture(128, 128, 32, 1), p1 = picture(128, 128, 32, 2), p2 = picture(64, 64, 32, 3);
    const std::string failure =
        onDisc({{"info/ruins0.at", p0}, {"info/ruins1.at", p1}, {"info/ruins2.at", p2}}, [&](InfoSlideShow& show) {
            const s64 music = Game::musicVolume, effects = Game::soundEffectVolume;
            Game::musicVolume = 900;
            Game::soundEffectVolume = 300;
            show.Start(10);
            EXPECT_EQ(Game::musicVolume, 512);
            EXPECT_EQ(Game::soundEffectVolume, 300);
            EXPECT_TRUE(memIsTempBufferLocked());
            // The first segment is black: a black frame fades in over nothing.
            frame(show);
            EXPECT_EQ(show.state, InfoSlideShow::kCrossFading);
            EXPECT_EQ(show.images[0].loaded, 1u);
            EXPECT_EQ(show.images[0].header, nullptr);
            int frames = 0;
            bool crossFade = false, pixelsUp = false;
            while (frames++ < 1000 && !(show.state == InfoSlideShow::kLoading && show.picture == 2)) {
                frame(show);
                if (show.state == InfoSlideShow::kCrossFading && show.images[0].header && show.images[1].header) {
                    crossFade = true;
                    EXPECT_EQ(show.images[0].alpha + show.images[1].alpha > 0, true);
                }
                if (show.state == InfoSlideShow::kDisplaying && show.picture == 1 && !pixelsUp) {
                    // The shown picture went up into the characters' temporary texture area.
                    pixelsUp = true;
                    for (u32 xy : {0u, 77u, 127u})
                        EXPECT_EQ(host::gsReadPixel(0, static_cast<u32>(EngObj3D::tempTextureBlock), 2, xy, xy),
                                  filePixel(p1, 128, xy, xy));
                }
            }
            EXPECT_TRUE(crossFade);
            EXPECT_TRUE(pixelsUp);
            // A stop while loading waits for the cross-fade to start, then fades out.
            show.Stop();
            EXPECT_EQ(show.stopRequested, 1);
            EXPECT_EQ(show.state, InfoSlideShow::kLoading);
            while (frames++ < 2000 && show.state != InfoSlideShow::kCrossFading) frame(show);
            frame(show);
            EXPECT_EQ(show.state, InfoSlideShow::kFadingOut);
            while (frames++ < 2000 && show.state != InfoSlideShow::kIdle) {
                EXPECT_EQ(Game::musicVolume, 512);
                frame(show);
            }
            EXPECT_EQ(show.state, InfoSlideShow::kIdle);
            EXPECT_EQ(Game::musicVolume, 900);
            EXPECT_EQ(Game::soundEffectVolume, 300);
            EXPECT_FALSE(memIsTempBufferLocked());
            Game::musicVolume = music;
            Game::soundEffectVolume = effects;
        });
    EXPECT_EQ(failure, "");
}

// A frame of the show as the game paces it, one a vertical blank: a picture
// read from the disc (a seek and a sector every 370 microseconds) takes
// more than one.
void pacedFrame(InfoSlideShow& show) {
    frame(show);
    pltGsSyncV(0);
}

// Through the loader thread (a file system other than the disc image's), a
// segment that ends while its picture is still loading: the next segment
// waits for the load in flight instead of starting a second one into the
// same buffer half, and its own picture follows.
TEST(InfoSlideShowRun, ASegmentShorterThanALoadWaitsForItsPicture) {
    const std::vector<u8> p0 = picture(128, 256, 32, 1), p1 = picture(128, 256, 32, 2);
    s64 times[5] = {}, pictures[5] = {};
    InfoSlideShow::GetInfoTimes(10, 5, times, pictures);
    const s64 quick[5] = {1, 0, 70, 150, 30};  // picture 0 is up for no time at all
    InfoSlideShow::SetInfoTimes(10, 5, quick, pictures);
    bool overlapped = false;
    const std::string failure = onDisc({{"info/ruins0.at", p0}, {"info/ruins1.at", p1}}, [&](InfoSlideShow& show) {
        // Not the disc image's file system, and one whose reads wait for the
        // drive (the sound driver's stream-safe reads hold the CPU).
        sysCDFile* fs = static_cast<sysCDFile*>(FileInterface::pFileSystem);
        const s32 type = fs->type;
        const bool streamSafe = fs->GetUseStreamSafe();
        fs->type = 0;
        fs->SetUseStreamSafe(false);
        show.Start(10);
        int frames = 0;
        while (frames++ < 400 && !(show.state == InfoSlideShow::kDisplaying && show.picture == 1)) {
            pacedFrame(show);
            // Picture 0's segment is over while its load still runs.
            if (show.state == InfoSlideShow::kLoading && show.segment == 2) overlapped = true;
        }
        EXPECT_EQ(show.state, InfoSlideShow::kDisplaying);
        EXPECT_EQ(show.picture, 1);
        const issImage& shown = show.images[show.next ^ 1];
        ASSERT_NE(shown.header, nullptr);
        EXPECT_EQ(std::memcmp(shown.header, p1.data(), p1.size()), 0) << "picture 1 is the one shown";
        show.Stop();
        while (frames++ < 800 && show.state != InfoSlideShow::kIdle) pacedFrame(show);
        EXPECT_EQ(show.state, InfoSlideShow::kIdle);
        fs->type = type;
        fs->SetUseStreamSafe(streamSafe);
    });
    InfoSlideShow::SetInfoTimes(10, 5, times, pictures);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(overlapped) << "the load ended within the short segment: the case does not show the overlap";
}

TEST(InfoSlideShowRun, ADamagedPictureEndsTheShowAndAnOversizedOneStopsTheGame) {
    // Sequence 5 shows fortress picture 10 after a fifth of a second of black.
    const std::vector<fixtures::WadFile> cut = {{"info/fortress10.at", picture(128, 128, 32, 1, 4000)}};
    const std::string damaged = onDisc(cut, [](InfoSlideShow& show) {
        show.Start(5);
        int frames = 0;
        do frame(show);
        while (frames++ < 200 && show.state != InfoSlideShow::kIdle);
        EXPECT_EQ(show.state, InfoSlideShow::kIdle);
        EXPECT_FALSE(memIsTempBufferLocked());
    });
    EXPECT_EQ(damaged, "");
    // 512 x 260 at 8 bits is 520 blocks: more than the 512 of the texture area.
    const s64 music = Game::musicVolume, effects = Game::soundEffectVolume;
    const std::string large = onDisc({{"info/fortress10.at", picture(512, 260, 8, 1)}}, [](InfoSlideShow& show) {
        show.Start(5);
        for (int frames = 0; frames < 200; frames++) frame(show);
    });
    // The stopped game held the temp buffer and the show's lowered volumes.
    memUnlockTempBuffer();
    Game::musicVolume = music;
    Game::soundEffectVolume = effects;
    EXPECT_NE(large.find("texture size is too large to fit in chr temp texture block (size is 512x260x8,520 blocks, "
                         "max is 512 blocks)"),
              std::string::npos)
        << large;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
