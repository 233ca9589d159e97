// The game's movies: the movie table, the audio track by language, the seen
// records and the movie cards; play's refusals (a bad number stops the game,
// every number but 13 returns at once, a missing file is no failure); exit
// mode 2 (Start ignored until the movie has been seen once); a declined
// request that faded the level out gives it back; and the GS memory saved
// around a movie in chunks of 63 pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/movie_fixture.h"
#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/pss_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "host/gs.h"
#include "host/mpeg.h"
#include "sprite/fader.h"
#include "Movie/movMovie.h"
#include "sound/movie.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(MovieTable, RowsTracksAndRecords) {
    EXPECT_STREQ(aMovieInfo[0].file, "MOVIES2\\RL.PSS");
    EXPECT_STREQ(aMovieInfo[13].file, "MOVIES\\TRI_C.PSS");
    EXPECT_STREQ(aMovieInfo[16].file, "MOVIES\\STUDIO");
    EXPECT_STREQ(aMovieInfo[52].file, "MOVIES2\\INTROE.PSS");
    for (int m = 0; m < kMovieCount; m++) {
        const bool whole = m == 0 || m == 1 || m == 16 || m == 18 || m == 24 || m == 25 || (m >= 27 && m <= 36);
        EXPECT_EQ(aMovieInfo[m].shownHeight, whole ? -1 : 480) << m;
        const int volume = m == 26 ? 786 : (m == 3 || m == 5 || m == 6 || m == 7 || m == 9 || m == 14 ||
                                            m == 17 || m == 20 || m == 22) ? 924 : 1024;
        EXPECT_EQ(aMovieInfo[m].volume, volume) << m;
        EXPECT_EQ(aMovieInfo[m].flags, 0u) << m;
    }
    const int tracks[8] = {0, 1, 3, 2, 4, 0, 0, 0};
    for (int l = 0; l < 8; l++) EXPECT_EQ(MovieManager::audioTrack(l), tracks[l]) << l;

    const u64 seen = MovieManager::movieSeenFlags;
    const u32 cards = Game::fPlayer1SecretCodeFlags1;
    const u8 latest = Game::latestUnlockedMovieId;
    MovieManager mm;
    MovieManager::movieSeenFlags = 0;
    mm.setMovieSeen(13);
    mm.setMovieSeen(53);
    mm.setMovieSeen(-1);
    EXPECT_EQ(MovieManager::movieSeenFlags, u64{1} << 13);
    EXPECT_TRUE(mm.movieSeen(13));
    EXPECT_FALSE(mm.movieSeen(60));
    mm.clearMovieSeen(13);
    EXPECT_FALSE(mm.movieSeen(13));
    struct Card {
        int movie;
        u32 bit;
    } cardCases[] = {{1, 0x4},     {3, 0x10},     {5, 0x40},    {7, 0x200},   {9, 0x400}, {11, 0x8000},
                     {12, 0x10000}, {20, 0x2000}, {23, 0x1000}, {38, 0x80},   {13, 0},    {2, 0}};
    for (const Card& c : cardCases) {
        Game::fPlayer1SecretCodeFlags1 = 0;
        Game::latestUnlockedMovieId = static_cast<u8>(c.movie);
        mm.unlockMovie(c.movie);
        EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, c.bit) << c.movie;
        EXPECT_EQ(Game::latestUnlockedMovieId, 0) << c.movie;
    }
    Game::latestUnlockedMovieId = 49;
    mm.unlockMovie(13);
    EXPECT_EQ(Game::latestUnlockedMovieId, 49);
    MovieManager::movieSeenFlags = seen;
    Game::fPlayer1SecretCodeFlags1 = cards;
    Game::latestUnlockedMovieId = latest;
}

// A disc with the game's tuning in its WAD and, when given, movie 13.
void mountMovieDisc(const std::vector<u8>& movie) {
    std::vector<std::pair<std::string, std::vector<u8>>> loose;
    if (!movie.empty()) loose.push_back({"VORUNDL\\MOVIES\\TRI_C.PSS", movie});
    engtest::mountDisc(filetest::wadOf({{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}}),
                       loose);
}

struct MovieManagerTest : ::testing::Test {
    void SetUp() override {
        padtest::resetHost("movie-manager");
        s_playMode = kPlayModeFinal;
        MovieManager::movieSeenFlags = 0;
    }
    void TearDown() override {
        host::gsSetDrawing(true);  // a test that reads no pixels may have turned drawing off
        s_playMode = kPlayModeDebug;
        MovieManager::movieSeenFlags = 0;
        engtest::mountDisc();
        padtest::resetHost("movie-manager");
    }
    int onConsole(const std::function<void()>& fn) {
        return engtest::run([&] {
            engtest::createFromDemoWad();
            engAntiAliasOn(1);
            fn();
        });
    }
};

TEST_F(MovieManagerTest, RefusalsAndOtherNumbers) {
    mountMovieDisc({});
    for (int bad : {53, -1}) {
        systest::TerminalCapture terminal;
        EXPECT_NE(onConsole([&] { game.movieManager.play(bad, kMmSettingsDefault); }), 0);
        EXPECT_NE(terminal.text().find("MovieManager::play-invalid id " + std::to_string(bad)), std::string::npos);
    }
    ASSERT_EQ(onConsole([&] {
                  const u64 fields = host::fieldCount();
                  for (int m = 0; m < kMovieCount; m++) game.movieManager.play(m, kMmSettingsDefault);
                  // Every number but 13 returns at once; 13 finds no file: no movie, no wait.
                  EXPECT_EQ(host::fieldCount(), fields);
                  EXPECT_FALSE(memIsTempBufferLocked());
                  // The mode without movies plays none.
                  s_playMode = kPlayModeNoMovies;
                  game.movieManager.play(13, kMmSettingsDefault);
                  s_playMode = kPlayModeFinal;
              }),
              0);
    EXPECT_EQ(MovieManager::movieSeenFlags, 0u);
}

// Exit mode 2 with Start pressed over and over: the first play runs to the
// end (the movie was never seen); the second, skippable now, ends early.
TEST_F(MovieManagerTest, ExitModeTwoUnskippableUntilSeen) {
    fixtures::PssMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = 30;
    m.gop = 10;
    fixtures::PssAudioTrack t;
    t.body = fixtures::pssToneSweep(48000, 1.0, 300.0, 600.0, 6000);
    m.tracks.push_back(t);
    std::vector<u8> clip;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(m, &clip, &error)) << error;
    mountMovieDisc(clip);
    std::vector<fixtures::PadScriptStep> steps;
    for (u64 f = 0; f < 4000; f += 8) {
        steps.push_back({f, 0, 0, padtest::input(kPadStart)});
        steps.push_back({f + 4, 0, 0, padtest::input(0)});
    }
    const std::string dir = padtest::resetHost("movie-manager");
    host::options().padScript = dir + "/pad.txt";
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, steps));
    u64 fields[2] = {};
    systest::TerminalCapture terminal;
    // It counts fields, not pixels: the GS leaves the movie's pictures undrawn.
    host::gsSetDrawing(false);
    ASSERT_EQ(onConsole([&] {
                  for (u64& f : fields) {
                      const u64 before = host::fieldCount();
                      game.movieManager.play(13, kMmSettingsDefault);
                      f = host::fieldCount() - before;
                  }
              }),
              0)
        << terminal.text();
    EXPECT_TRUE(game.movieManager.movieSeen(13));
    // Thirty pictures over two fields each, after the pre-roll; then a few fields to the first press.
    EXPECT_GE(fields[0], 60u);
    EXPECT_LT(fields[1], fields[0] / 2);
    EXPECT_NE(terminal.text().find("movie stopped\nfinished movie\n"), std::string::npos);
}

// The demo disc's movie after level 13 with its audio header's channel
// count damaged: the game plays it silent, every picture of it (120, two
// fields each), and it ends by itself.
TEST_F(MovieManagerTest, TheEndOfLevelMovieWithADamagedChannelCountPlaysWholeSilent) {
    std::vector<u8> clip;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(fixtures::demoMovie(), &clip, &error)) << error;
    size_t header = 0;
    while (header + 40 <= clip.size() && std::memcmp(&clip[header], "SShd", 4) != 0) header++;
    ASSERT_LE(header + 40, clip.size());
    for (const s32 channels : {3, 8, 99, 100, 1000}) {
        std::vector<u8> damaged = clip;
        std::memcpy(&damaged[header + 16], &channels, 4);
        mountMovieDisc(damaged);
        u64 fields = 0;
        systest::TerminalCapture terminal;
        host::gsSetDrawing(false);
        // The pictures the display chains upload, each read back by its number.
        movietest::Play shown;
        movietest::Uploads uploads{640, 480, 40 * 30, {}, &shown};
        const int observer = host::addGifObserver(movietest::Uploads::sink, &uploads);
        const int rc = onConsole([&] {
            const u64 before = host::fieldCount();
            game.movieManager.play(13, kMmSettingsDefault);
            fields = host::fieldCount() - before;
        });
        host::removeGifObserver(observer);
        if (rc != 0) movMoviePlayer::pThePlayer = nullptr;  // a stop leaves the program's one player behind
        ASSERT_EQ(rc, 0) << channels << ": " << terminal.text();
        std::vector<int> all;
        for (int i = 0; i < 120; i++) all.push_back(i);
        EXPECT_EQ(shown.numbers, all) << channels;
        EXPECT_LT(fields, 600u) << channels << ": it did not end by itself";
        EXPECT_NE(terminal.text().find("its audio header is damaged (" + std::to_string(channels) + " channels"),
                  std::string::npos)
            << channels << ": " << terminal.text();
        EXPECT_NE(terminal.text().find("finished movie\n"), std::string::npos) << channels;
        EXPECT_TRUE(game.movieManager.movieSeen(13)) << channels;
        MovieManager::movieSeenFlags = 0;
    }
}

// A level that leaves no room in its memory for the player's buffer goes on
// without the movie: nothing more is taken, the temp buffer is given back and
// the movie is not counted as seen.
TEST_F(MovieManagerTest, NoRoomForThePlayersBufferGoesOnWithoutTheMovie) {
    fixtures::PssMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = 6;
    m.gop = 6;
    std::vector<u8> clip;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(m, &clip, &error)) << error;
    mountMovieDisc(clip);
    u64 fields = 99;
    bool kept = false, unlocked = false;
    ASSERT_EQ(onConsole([&] {
                  memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
                  arena->PushFrame();
                  // The level's memory full but for a kilobyte.
                  const uintptr_t left =
                      reinterpret_cast<uintptr_t>(arena->end) - reinterpret_cast<uintptr_t>(arena->current);
                  ASSERT_GT(left, 1024u);
                  arena->Get(static_cast<unsigned>(left - 1024), 1);
                  const u8* before = arena->current;
                  const u64 start = host::fieldCount();
                  game.movieManager.play(13, kMmSettingsDefault);
                  fields = host::fieldCount() - start;
                  kept = arena->current == before;
                  unlocked = !memIsTempBufferLocked();
                  arena->PopFrame();
              }),
              0);
    EXPECT_LT(fields, 5u);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(unlocked);
    EXPECT_FALSE(game.movieManager.movieSeen(13));
}

// A request that faded the level out for a movie that does not play: the
// pause menu and the sound come back once the screen is black.
TEST_F(MovieManagerTest, DeclinedRequestRestoresThePauseMenuAndSound) {
    mountMovieDisc({});
    std::string pauseDuring, pauseAfter;
    float fadeDuring = -1.0f, fadeAfter = -1.0f;
    int requestAfter = 0;
    ASSERT_EQ(onConsole([&] {
                  game.init();
                  // A level script runs with its pause menu on.
                  game.frontendManager.fe_start_text(":MAIN\r\nWaitKey 1,0\r\n");
                  game.frontendManager.fe_set_data("pause_menu_disabled", "0");
                  game.movieManager.request(5, mmSettings{0, 1, 4, 0, 60, kMovieExitSkippableOnceSeen});
                  Fader* fader = game.levelManager.getFader();
                  ASSERT_NE(fader, nullptr);
                  // The first frame starts the fade-out and turns the pause menu off.
                  game.movieManager.playIfRequested();
                  pauseDuring = game.frontendManager.fe_get_data("pause_menu_disabled");
                  game.frameTime = 1.0f / 60.0f;
                  for (int f = 0; f < 8 && game.movieManager.requestedMovie != -1; f++) {
                      fader->Update();
                      game.soundManager.updateGlobalFade();
                      if (f == 1) fadeDuring = game.soundManager.getGlobalFade();
                      game.movieManager.playIfRequested();
                  }
                  requestAfter = game.movieManager.requestedMovie;
                  pauseAfter = game.frontendManager.fe_get_data("pause_menu_disabled");
                  fadeAfter = game.soundManager.getGlobalFade();
                  Reset();
              }),
              0);
    EXPECT_EQ(pauseDuring, "1");
    EXPECT_LT(fadeDuring, 1.0f);
    EXPECT_EQ(requestAfter, -1);
    EXPECT_EQ(pauseAfter, "0");
    EXPECT_EQ(fadeAfter, 1.0f);
    EXPECT_EQ(MovieManager::movieSeenFlags, 0u);
}

// A machine without FFmpeg's library: a movie is skipped as a missing one
// is (the request's fade-out is undone, the temp buffer given back, nothing
// counted as seen), and one line of the run names the library.
TEST_F(MovieManagerTest, WithoutTheDecodersLibraryTheMovieIsSkipped) {
    fixtures::PssMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = 6;
    m.gop = 6;
    std::vector<u8> clip;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(m, &clip, &error)) << error;
    mountMovieDisc(clip);
    std::string pauseAfter;
    float fadeAfter = -1.0f;
    u64 fields = 99;
    bool unlocked = false;
    host::avLibPretendMissing(true);
    testing::internal::CaptureStderr();
    const int rc = onConsole([&] {
        game.init();
        game.frontendManager.fe_start_text(":MAIN\r\nWaitKey 1,0\r\n");
        game.frontendManager.fe_set_data("pause_menu_disabled", "0");
        const u64 start = host::fieldCount();
        for (int twice = 0; twice < 2; twice++) {
            game.movieManager.request(13, mmSettings{0, 1, 4, 0, 60, kMovieExitSkippableOnceSeen});
            Fader* fader = game.levelManager.getFader();
            ASSERT_NE(fader, nullptr);
            game.frameTime = 1.0f / 60.0f;
            for (int f = 0; f < 10 && game.movieManager.requestedMovie != -1; f++) {
                fader->Update();
                game.soundManager.updateGlobalFade();
                game.movieManager.playIfRequested();
            }
        }
        fields = host::fieldCount() - start;
        unlocked = !memIsTempBufferLocked();
        pauseAfter = game.frontendManager.fe_get_data("pause_menu_disabled");
        fadeAfter = game.soundManager.getGlobalFade();
        Reset();
    });
    const std::string said = testing::internal::GetCapturedStderr();
    host::avLibPretendMissing(false);
    ASSERT_EQ(rc, 0) << said;
    EXPECT_LT(fields, 5u);
    EXPECT_TRUE(unlocked);
    EXPECT_EQ(pauseAfter, "0");
    EXPECT_EQ(fadeAfter, 1.0f);
    EXPECT_FALSE(game.movieManager.movieSeen(13));
    const std::string line = "vorundel: a movie needs FFmpeg's libavcodec: libavcodec.so.";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "one line for the run: " << said;
}

// 640 x 448 with 32-bit frames and a 16-bit depth buffer leaves blocks from
// 11,200 on; the player's texture area (from 8960, 640 x 576) ends at block
// 14,720: 3,520 blocks, 110 pages, read as 63 pages and then 47.
TEST_F(MovieManagerTest, SaveTexturesInChunks) {
    mountMovieDisc({});
    ASSERT_EQ(onConsole([&] {
                  void* memory = pltDmaAlloc(sizeof(movMoviePlayer) + 64);
                  auto* p = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory) + 63) & ~uintptr_t{63}))
                      movMoviePlayer;
                  movDisplay display;
                  display.Attach(-1, -1, -1, -1, 8960);
                  p->display = &display;
                  p->settings.bufferSettings.maxWidth = 640;
                  p->settings.bufferSettings.maxHeight = 576;
                  // A mark at the first pixel of each chunk and at the last of the second.
                  const u32 blocks[3][3] = {{11200, 0, 0}, {11200 + 2016, 0, 0}, {11200 + 2016, 63, 47 * 32 - 1}};
                  for (int i = 0; i < 3; i++)
                      host::gsWritePixel(host::kPsmCt32, blocks[i][0], 1, blocks[i][1], blocks[i][2], 0x11223300u + i);
                  memGetDefaultGrabAndHoldBuffer()->PushFrame();
                  MovieManager& mm = game.movieManager;
                  mm.saveTextures(p, 640, 448);
                  EXPECT_EQ(mm.savedTextureBlock, 11200);
                  EXPECT_EQ(mm.savedTexturePages, 110);
                  EXPECT_EQ(mm.savedTextureWidth, 1);
                  const u32* saved = static_cast<const u32*>(mm.savedTextureBuffer);
                  ASSERT_NE(saved, nullptr);
                  EXPECT_EQ(saved[0], 0x11223300u);
                  EXPECT_EQ(saved[516096 / 4], 0x11223301u);
                  EXPECT_EQ(saved[516096 / 4 + (47 * 32 - 1) * 64 + 63], 0x11223302u);
                  // Written over by a movie, then put back.
                  host::gsWritePixel(host::kPsmCt32, 11200, 1, 0, 0, 0);
                  mm.restoreTextures(p);
                  EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 11200, 1, 0, 0), 0x11223300u);
                  mm.savedTextureBuffer = nullptr;
                  memGetDefaultGrabAndHoldBuffer()->PopFrame();
                  p->display = nullptr;
                  p->~movMoviePlayer();
                  pltDmaFree(memory);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
