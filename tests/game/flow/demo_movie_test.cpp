// The demo level with the demo disc's movie 13 beside it: the player walks
// by the stick up the level, beside the start box, into the end-of-level box
// along the far wall;
// the level ends and movie 13 follows, its numbered pictures uploaded in
// order up to its last, shown full screen (the picture on show halfway
// through is one of its frames), and its rising tone in the sound output.
// Start, pressed and let go all through this first viewing, does not cut it
// short. VORUNDEL_MOVIE_SHOTS=DIR keeps that picture for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "common/movie_fixture.h"
#include "common/sys_fixture.h"
#include "fixtures/pss_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "host/gif.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "sound/movie.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// His way: a step east of the start box (x -3 to 3), so that the level's
// enemy stays out, then up the level to short of the end box (z 36
// to 40 along the far wall), and on into it.
constexpr float kAside[2] = {4.5f, -30.0f}, kShort[2] = {4.5f, 34.0f};
constexpr float kEndBox = 36.0f;
// The level frame after which the run gives up on the walk.
constexpr int kGiveUp = 1500;
constexpr int kMovieW = 640, kMovieH = 480, kLastFrame = 119;

struct MovieRun {
    int frame = 0;
    int leg = 0;  // 0 the step aside, 1 up the level, 2 into the box
    int endFrame = -1;
    u16 exitFlags = 0;
    float endZ = 0.0f;
    bool gaveUp = false, hooked = false;
    // During the movie (seen at the fields' vertical blanks).
    int movieFields = 0, startPresses = 0, startsWhilePlaying = 0;
    bool wasPlaying = false;
    // Each picture the movie uploads: its frame number and where the sound
    // output stood (samples captured) when it came.
    std::vector<int> numbers;
    std::vector<size_t> soundAt;
    std::vector<u8> picture;
    // The full-screen picture on show halfway through: the frame number it
    // reads, and the last one uploaded before it.
    int shownNumber = -2, lastUploaded = -2;
    int shotWidth = 0, shotHeight = 0;
};

// Halfway through the movie the picture on show is read whole.
constexpr int kShotField = 120;

MovieRun gRun;

// The left stick pushed fully toward a world heading, through the camera's
// look direction as the pad turns it.
void push(float heading) {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const float rel = heading - (c ? c->getLookDir() : 0.0f);
    host::padSetInput(0, 0, padtest::input(0, static_cast<u8>(128.0f - 127.0f * std::sin(rel)),
                                          static_cast<u8>(128.0f - 127.0f * std::cos(rel))));
}
void letGo() { host::padSetInput(0, 0, padtest::input(0)); }

// The frame on show (the buffer read circuit 1 scans out) as the player sees
// it: the movie's picture scaled over the whole screen; its frame number.
void readShownPicture(MovieRun& r) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!d) return;
    const int w = d->settings.width, h = d->settings.height;
    const u64 dispfb = host::gsPrivRead(host::kGsDispfb1);
    std::vector<u32> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[static_cast<size_t>(y) * w + x] =
                host::gsReadPixel(host::kPsmCt24, static_cast<u32>(dispfb & 0x1FF) * 32,
                                  static_cast<u32>((dispfb >> 9) & 0x3F), static_cast<u32>(x), static_cast<u32>(y));
    r.shotWidth = w;
    r.shotHeight = h;
    r.lastUploaded = r.numbers.empty() ? -1 : r.numbers.back();
    r.shownNumber =
        fixtures::pssReadFrameNumber(reinterpret_cast<const u8*>(pixels.data()), w, h, w * 4, 4);
    if (const char* dir = std::getenv("VORUNDEL_MOVIE_SHOTS")) {
        host::GsPicture pic;
        pic.width = static_cast<u32>(w);
        pic.height = static_cast<u32>(h);
        for (u32 p : pixels) pic.pixels.push_back(p | 0xFF000000u);
        std::string error;
        host::writePng(std::string(dir) + "/movie_shown.png", pic, &error);
    }
}

// Every field: while the movie plays, Start is pressed for two fields and let
// go for two; the run goes back to the shell once the movie is over.
void onField(void*) {
    MovieRun& r = gRun;
    const bool playing = movMoviePlayer::pThePlayer != nullptr;
    if (playing) {
        // The movie's fields up to the one looked at are drawn (the level's were not): a few before it, so
        // that the picture on show then was drawn whole; with its shot asked for, every one.
        host::gsSetDrawing(std::getenv("VORUNDEL_MOVIE_SHOTS") ||
                           (r.movieFields + 8 >= kShotField && r.movieFields <= kShotField));
        if (r.movieFields == kShotField) readShownPicture(r);
        game.returnToShell = 1;  // the test disc holds no next level
        const bool press = (r.movieFields / 2) % 2 == 0;
        if (press && r.movieFields % 2 == 0) r.startPresses++;
        host::padSetInput(0, 0, padtest::input(press ? kPadStart : 0));
        r.movieFields++;
    } else if (r.wasPlaying) {
        letGo();
    }
    r.wasPlaying = playing;
}

// The movie's pictures as the display chains upload them: 64-quadword
// macroblocks on the GIF's path 3, a picture when a frame's worth has come.
void onGif(void*, host::eGifPath path, const u128* data, u32 qwc) {
    MovieRun& r = gRun;
    if (!movMoviePlayer::pThePlayer) {
        r.picture.clear();
        return;
    }
    if (path != host::kGifPath3 || qwc != 64) return;
    r.picture.insert(r.picture.end(), reinterpret_cast<const u8*>(data), reinterpret_cast<const u8*>(data + 64));
    if (r.picture.size() < static_cast<size_t>(kMovieW / 16) * (kMovieH / 16) * 1024) return;
    const std::vector<u8> raster = movietest::rasterOf(r.picture.data(), kMovieW, kMovieH);
    r.numbers.push_back(fixtures::pssReadFrameNumber(raster.data(), kMovieW, kMovieH, kMovieW * 4, 4));
    r.soundAt.push_back(host::sndCaptured().size());
    r.picture.clear();
}

void hook() {
    MovieRun& r = gRun;
    if (!r.hooked) {
        host::addVblankHook(onField, nullptr);
        r.hooked = true;
    }
    Player* p = demotest::player();
    if (!p || r.endFrame >= 0 || r.gaveUp) return;
    r.frame++;
    const Point4d* at = p->getPosition();
    if (r.leg == 0 && demotest::runTo(at, kAside[0], kAside[1])) r.leg = 1;
    if (r.leg == 1 && demotest::runTo(at, kShort[0], kShort[1])) r.leg = 2;
    if (r.leg == 2) push(0.0f);
    if (game.exitFlags & 4) {
        r.endFrame = r.frame;
        r.exitFlags = game.exitFlags;
        r.endZ = at->z;
        game.levelManager.nextLevel = kLevelNone;
        letGo();
    } else if (r.frame >= kGiveUp) {
        r.gaveUp = true;
        demotest::endLevel();
    }
}

// Zero crossings of the left channel over stereo frames [from, to).
int crossings(const std::vector<s16>& s, size_t from, size_t to) {
    int n = 0;
    s16 last = 0;
    for (size_t f = from; f < to && 2 * f + 1 < s.size(); f++) {
        if ((s[2 * f] >= 0) != (last >= 0)) n++;
        last = s[2 * f];
    }
    return n;
}

double rms(const std::vector<s16>& s, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to && 2 * f + 1 < s.size(); f++, n++) sum += static_cast<double>(s[2 * f]) * s[2 * f];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(DemoMovie, FinishingTheLevelPlaysMovieThirteen) {
    std::vector<u8> movie;
    std::string error;
    ASSERT_TRUE(fixtures::writePss(fixtures::demoMovie(), &movie, &error)) << error;
    gRun = MovieRun{};
    MovieManager::movieSeenFlags = 0;
    const int observer = host::addGifObserver(onGif, nullptr);
    host::sndCapture(true);
    systest::TerminalCapture terminal;
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    const int rc = demotest::runRuins(hook, {}, {}, kLevelRuins, {{"VORUNDL\\MOVIES\\TRI_C.PSS", movie}},
                                       true);
    host::removeGifObserver(observer);
    const std::vector<s16> sound = host::sndCaptured();
    host::sndCapture(false);
    const std::string said = terminal.text();
    ASSERT_EQ(rc, 0) << said;
    const MovieRun& r = gRun;

    // The walk: into the end box, which ended the level by its own exit.
    ASSERT_FALSE(r.gaveUp) << "never reached the end box";
    ASSERT_GT(r.endFrame, 0);
    EXPECT_TRUE(r.exitFlags & 4);
    EXPECT_GE(r.endZ + 0.5f, kEndBox);

    // The movie: its pictures in order up to its last, though Start was
    // pressed again and again while it played.
    ASSERT_EQ(r.numbers.size(), static_cast<size_t>(kLastFrame + 1)) << said;
    EXPECT_EQ(r.numbers.front(), 0);
    for (size_t i = 1; i < r.numbers.size(); i++) EXPECT_GT(r.numbers[i], r.numbers[i - 1]) << i;
    EXPECT_EQ(r.numbers.back(), kLastFrame);
    EXPECT_GE(r.startPresses, 40);
    // The screen itself shows the movie: the picture on show halfway through
    // is one of the movie's frames, the last uploaded or one just before.
    EXPECT_GE(r.shotWidth, 512);
    EXPECT_GE(r.shownNumber, 0) << "the picture on show is no frame of the movie";
    EXPECT_LE(r.shownNumber, r.lastUploaded);
    EXPECT_GE(r.shownNumber, r.lastUploaded - 2);
    EXPECT_TRUE(MovieManager::movieSeenFlags & (u64{1} << 13));
    EXPECT_NE(said.find("finished movie"), std::string::npos) << said;

    // The sound: the tone through the movie, rising from 220 to 880 Hz.
    const size_t begin = r.soundAt.front() / 2, end = r.soundAt.back() / 2;
    ASSERT_GT(end, begin + 48000);
    EXPECT_GT(rms(sound, begin, end), 1000.0);
    const size_t tenth = 4800;  // stereo frames in a tenth of a second
    const int early = crossings(sound, begin + tenth, begin + 4 * tenth);
    const int late = crossings(sound, end - 6 * tenth, end - 3 * tenth);
    EXPECT_GT(early, 0);
    EXPECT_GT(late, 2 * early) << early;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
