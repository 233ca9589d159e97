// Weather on the demo disc's weather levels, driven by the pad: the island
// (level 22) rains and the fortress (level 20) snows, as their rows of the
// level table ask. The player stands at the island's start while the storm
// builds (its intensity climbs by itself to full in about forty seconds):
// streaks, lens drops, ground splashes and the scrolling backdrop fill the
// picture; over the full storm a picture shimmers, then a still screen and a
// subtitle window go up (nothing on the disc calls those three: the hook
// does). Then he walks to the island's exit, whose column has stood there
// since the start with its looping sound: reaching it, the column stops and
// its sparks fade, and two seconds later the effect ends and the sound
// stops. In the fortress, the flakes come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_sounds.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/shimmer.h"
#include "fx/weather.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "sprite/sprite.h"
#include "support/program_start.h"
#include "tSystem/sysSound.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"

namespace {

constexpr int kCols = 32, kRows = 14;

// Samples of the frame on show.
std::vector<u32> shot() {
    std::vector<u32> px;
    for (int j = 0; j < kRows; j++)
        for (int i = 0; i < kCols; i++) px.push_back(demotest::shownPixel(10 + 20 * i, 8 + 16 * j));
    return px;
}

// Samples whose colour moved by more than `tolerance` in some channel.
int changed(const std::vector<u32>& a, const std::vector<u32>& b, int tolerance = 8) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        for (int c = 0; c < 3; c++) {
            const int d = static_cast<int>((a[i] >> (8 * c)) & 0xFF) - static_cast<int>((b[i] >> (8 * c)) & 0xFF);
            if (d > tolerance || d < -tolerance) {
                n++;
                break;
            }
        }
    return n;
}

// The still screen's picture: a bright chequer.
constexpr u32 kStillColour = 0x80F0F0F0u;

fixtures::WadFile stillPicture() {
    std::vector<u32> px(256 * 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) px[static_cast<size_t>(y) * 256 + x] = ((x / 16 + y / 16) & 1) ? kStillColour : 0x80202020u;
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("still", 256, 128, 32, px, 0, &at, &error);
    return {"screens/still.at", fixtures::writeAt(at)};
}

// The shimmering picture: a hot orange block with a dark cross, 64 x 64 at
// (400, 40) of the 640 x 448 screen.
constexpr int kShimmerX = 400, kShimmerY = 40;

std::vector<u8> shimmerPicture() {
    std::vector<u32> px(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            px[static_cast<size_t>(y) * 64 + x] = (std::abs(x - 32) < 4 || std::abs(y - 32) < 4) ? 0x80101010u : 0x802080F0u;
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("tattoo", 64, 64, 32, px, 0, &at, &error);
    return fixtures::writeAt(at);
}

// The samples over the shimmer's square: its place is given in 640 x 448
// screen units about the screen's middle, the frame's pixels are the display's.
std::vector<u32> shimmerShot() {
    std::vector<u32> px;
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    const int x0 = (kShimmerX - w / 2) * w / 640 + w / 2, y0 = kShimmerY * h / 448;
    const int side = 64 * w / 640, high = 64 * h / 448;
    for (int y = y0 - 4; y < y0 + high + 4; y += 2)
        for (int x = x0 - 8; x < x0 + side + 8; x += 3) px.push_back(demotest::shownPixel(x, y));
    return px;
}

// Fields from the level's first: the calm shot, then (once the storm is
// full) the storm's shot, the shimmer, the pictures; the walk to the exit.
constexpr u64 kCalm = 6, kFullBy = 2700, kShimmerFields = 5, kWalk = kFullBy + 40, kGiveUp = kWalk + 900;
// The snow's shot.
constexpr u64 kSnowShot = 700;

struct WeatherRun {
    bool rain = true;
    std::vector<u32> calm, storm, withPictures;
    u64 fullAt = 0;  // the first field with the rain at 96 or more
    float intensity = 0.0f;
    s32 liveDrops = 0;
    int lensDrops = 0, splashes = 0, flakes = 0;
    int backdropAlpha = 0;
    // The pictures over the storm.
    bool stillShown = false, windowOpen = false;
    std::vector<u8> shimmerAt;
    texAlignedImage* shimmerPixels = nullptr;
    texQV2Image2* shimmerImage = nullptr;
    Shimmer2D* shimmer = nullptr;
    std::vector<u32> beforeShimmer, shimmerA, shimmerB;
    // The exit's column.
    bool columnAtStart = false, soundAtStart = false;
    s32 sound = SfxManager::kNoEndOfLevelSound;  // the column's looping sound
    s32 driver = 0;                              // its driver handle
    bool soundForgotten = false;
    u64 reachedAt = 0, endedAt = 0;
    bool soundWhileFading = false, soundAfter = true;
    int columnPixels = -1;  // of the column's box, changed by the end-of-frame drawing
    std::vector<u32> columnDrawn;
    int columnX = -1, columnY = -1;
} gRun;

constexpr int kColumnHalf = 16;

// The sound driver's handle of a sound record (0: not playing).
s32 driverOf(s32 handle) {
    const sysSoundHandle* h = handle >= 0 && sysSoundSystem::s_SoundSystem ? sysSoundSystem::s_SoundSystem->GetSoundHandle(handle) : nullptr;
    return h ? h->driverHandle : 0;
}

std::vector<u32> columnBox(int x, int y, bool drawn) {
    std::vector<u32> out;
    for (int dy = -kColumnHalf; dy <= kColumnHalf; dy++)
        for (int dx = -kColumnHalf; dx <= kColumnHalf; dx++) {
            const int px = std::clamp(x + dx, 0, demotest::frameWidth() - 1), py = std::clamp(y + dy, 0, demotest::frameHeight() - 1);
            out.push_back(drawn ? demotest::drawnPixel(px, py) : demotest::shownPixel(px, py));
        }
    return out;
}

void freePictures(WeatherRun& r) {
    // The picture gives its GS memory back while the level still runs.
    delete r.shimmerImage;
    delete r.shimmerPixels;
    r.shimmerImage = nullptr;
    r.shimmerPixels = nullptr;
    r.shimmer = nullptr;  // level memory
}

void rainFrame() {
    WeatherRun& r = gRun;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    WeatherManager* wm = sfx.weatherManager;
    if (!wm || !demotest::player()) {
        if (field > kGiveUp) demotest::endLevel();
        return;
    }
    if (field == 8) {
        r.columnAtStart = sfx.endOfLevelActive != 0;
        r.sound = sfx.endOfLevelSound;
        r.driver = driverOf(r.sound);
        r.soundAtStart = r.driver != 0;
    }
    const u64 next = field + 1;
    if (next + 3 >= kCalm && next <= kCalm) demotest::drawNextField();
    if (field == kCalm) {
        r.calm = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_calm.png");
    }
    // The storm builds by itself; once it is full its pictures are drawn.
    if (!r.fullAt && wm->rainIntensity >= 96.0f) r.fullAt = field;
    const u64 look = r.fullAt + 4, shimmer = look + 1, shimmerShotAt = shimmer + kShimmerFields, pictures = shimmerShotAt + 1,
              picturesShot = pictures + 7;
    if (r.fullAt && next <= picturesShot) demotest::drawNextField();
    if (r.fullAt && field == look) {
        r.storm = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_storm.png");
        r.intensity = wm->rainIntensity;
        r.liveDrops = wm->liveDrops;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) r.lensDrops += wm->lensDrops[i].active != 0;
        for (int i = 0; i < WeatherManager::kSplashes; i++) r.splashes += wm->envSplashes[i] != nullptr;
        r.backdropAlpha = std::clamp(static_cast<int>((wm->rainIntensity - 80.0f) * static_cast<float>(wm->backdrop[0].density) / 20.0f), 0, 128);
    }
    if (r.fullAt && field == shimmer) {
        r.beforeShimmer = shimmerShot();
        r.shimmerAt = shimmerPicture();
        r.shimmerPixels = new texAlignedImage(r.shimmerAt.data(), static_cast<u32>(r.shimmerAt.size()));
        r.shimmerImage = new texQV2Image2(r.shimmerPixels, false);
        // Its packet goes to the GS by DMA: it lives in console memory, as the game's would.
        r.shimmer = new (memGetGrabAndHold(sizeof(Shimmer2D), 16)) Shimmer2D;
        Shimmer2DSettings s = Shimmer2DSettings::Default;
        s.x = kShimmerX;
        s.y = kShimmerY;
        r.shimmer->Init(r.shimmerImage, s);
    }
    if (r.shimmer && field >= shimmer && field <= shimmerShotAt) {
        // Low intensity: the picture still waves.
        r.shimmer->Update(1.0f + 0.25f * static_cast<float>(field - shimmer));
        r.shimmer->Draw();
    }
    if (r.shimmer && field == shimmerShotAt - 1) r.shimmerA = shimmerShot();
    if (r.shimmer && field == shimmerShotAt) {
        r.shimmerB = shimmerShot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_shimmer.png");
    }
    if (r.fullAt && field == pictures) {
        r.stillShown = sfx.loadStaticScreen("screens/still.at", SCREEN_UV_TOP_LEFT) != nullptr;
        char file[] = "training1.txt";
        sfx.CreateSubtitleWindow(file, 0, -200, 120, 200, 200, 10);
        r.windowOpen = sfx.subtitleWindow != nullptr;
        if (r.windowOpen) sfx.DisplaySubtitle(0, 0, -1.0f);
    }
    if (r.fullAt && field == picturesShot) {
        r.withPictures = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_pictures.png");
        freePictures(r);
        sfx.CloseSubtitleWindow();
    }
    // The exit's column while he walks to it: drawn and then shown with the
    // end-of-frame drawing it adds.
    const u64 columnLook = kWalk + 40;
    if (next + 3 >= columnLook && next <= columnLook + 1) demotest::drawNextField();
    if (field == columnLook && sfx.endOfLevelActive && sfx.endOfLevelPhase == 0 &&
        demotest::toPixel(sfx.endOfLevelPoint, &r.columnX, &r.columnY)) {
        r.columnDrawn = columnBox(r.columnX, r.columnY, true);
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_column_drawn.png", true);
    }
    if (field == columnLook + 1 && !r.columnDrawn.empty()) {
        const std::vector<u32> shown = columnBox(r.columnX, r.columnY, false);
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_column_shown.png");
        r.columnPixels = 0;
        for (size_t i = 0; i < shown.size(); i++) r.columnPixels += shown[i] != r.columnDrawn[i];
    }
    if (!r.reachedAt && sfx.endOfLevelPhase == 1) r.reachedAt = field;
    if (r.reachedAt && !r.endedAt && field == r.reachedAt + 50) r.soundWhileFading = r.driver && driverOf(r.sound) == r.driver;
    if (r.reachedAt && !r.endedAt && !sfx.endOfLevelActive) {
        r.endedAt = field;
        r.soundForgotten = sfx.endOfLevelSound == SfxManager::kNoEndOfLevelSound;
    }
    // The driver has let the sound go a few fields after the stop (its record may be another sound's by then).
    if (r.endedAt && field == r.endedAt + 4) r.soundAfter = r.driver && driverOf(r.sound) == r.driver;
    if ((r.endedAt && field >= r.endedAt + 4) || field > kGiveUp) {
        freePictures(r);
        demotest::endLevel();
    }
}

void snowFrame() {
    WeatherRun& r = gRun;
    const u64 field = demotest::levelField();
    WeatherManager* wm = game.sfxManager.weatherManager;
    if (!wm) {
        demotest::endLevel();
        return;
    }
    const u64 next = field + 1;
    if ((next + 3 >= kCalm && next <= kCalm) || (next + 3 >= kSnowShot && next <= kSnowShot)) demotest::drawNextField();
    if (field == kCalm) r.calm = shot();
    if (field == kSnowShot) {
        r.storm = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "snow.png");
        r.intensity = wm->snowIntensity;
        for (int i = 0; i < WeatherManager::kDistantFlakes; i++) r.flakes += wm->distantSnow[i].sprite != nullptr;
        for (int i = 0; i < WeatherManager::kNearFlakes; i++) r.flakes += wm->nearSnow[i].sprite != nullptr;
        demotest::endLevel();
    }
}

// The weather levels as the demo disc has them, and what they load beyond the ruins.
std::vector<fixtures::WadFile> weatherDisc() {
    std::vector<fixtures::WadFile> files = fixtures::demoWeatherLevelWadFiles();
    files.push_back(stillPicture());
    // The level sounds' banks, for the exit's looping sound.
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) files.push_back(std::move(f));
    std::vector<std::string> have;
    for (const fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) have.push_back(f.name);
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
    return files;
}

WeatherRun runWeather(bool rain) {
    gRun = WeatherRun{};
    effectsAtProgramStart();  // each run a fresh start of the game
    demotest::drawNoPictures();  // but those the hook asks for
    gRun.rain = rain;
    std::vector<fixtures::PadScriptStep> pad;
    // He walks straight ahead to the exit once the storm has been looked at.
    if (rain) pad = {{kWalk, 0, 0, padtest::input(0, 0x80, 0x00)}};
    const int rc = demotest::runRuins(rain ? rainFrame : snowFrame, pad, weatherDisc(),
                                      eLevel(rain ? fixtures::kDemoRainLevel : fixtures::kDemoSnowLevel));
    EXPECT_EQ(rc, 0);
    WeatherRun r = gRun;
    gRun = WeatherRun{};
    return r;
}

}  // namespace

TEST(DemoWeather, TheIslandRainsItsExitsColumnEndsAtTheExit) {
    const WeatherRun a = runWeather(true);
    // The storm came by itself, and every layer of the rain with it.
    ASSERT_GT(a.fullAt, 0u) << "the rain never reached full strength";
    EXPECT_LT(a.fullAt, kFullBy);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_GE(a.intensity, 96.0f);
    EXPECT_GT(a.liveDrops, 0) << "streaks";
    EXPECT_GT(a.lensDrops, 0) << "lens drops";
    EXPECT_GT(a.splashes, 0) << "ground splashes";
    EXPECT_GT(a.backdropAlpha, 0) << "the backdrop";
    // The backdrop lies over the whole picture and the streaks across it:
    // most samples change a little against the calm start.
    EXPECT_GT(changed(a.calm, a.storm, 1), kCols * kRows / 4) << "the streaks and the backdrop show";
    // The shimmering picture shows over the rain and waves from frame to frame.
    int orange = 0;
    for (u32 c : a.shimmerB) orange += (c & 0xFF) > ((c >> 8) & 0xFF) + 20 && ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 20;
    ASSERT_FALSE(a.shimmerB.empty());
    EXPECT_GT(orange, static_cast<int>(a.shimmerB.size()) / 2) << "the picture's warm orange";
    EXPECT_GT(changed(a.beforeShimmer, a.shimmerB), static_cast<int>(a.shimmerB.size()) / 2);
    EXPECT_GT(changed(a.shimmerA, a.shimmerB), static_cast<int>(a.shimmerB.size()) / 4) << "its edges wave";
    // The still screen covers the frame; the subtitle window is open over it.
    EXPECT_TRUE(a.stillShown);
    EXPECT_TRUE(a.windowOpen);
    EXPECT_GT(changed(a.storm, a.withPictures), kCols * kRows * 9 / 10);
    // The exit's column stood from the start (the exit lies within 50 of
    // it) with its looping sound, and its end-of-frame drawing changes the
    // picture where it stands.
    EXPECT_TRUE(a.columnAtStart);
    EXPECT_TRUE(a.soundAtStart);
    EXPECT_GT(a.columnPixels, 40) << "the column on the picture";
    // Reached, its sparks fade for two seconds; then it ends and its sound stops.
    ASSERT_GT(a.reachedAt, kWalk) << "he never reached the exit";
    EXPECT_TRUE(a.soundWhileFading);
    ASSERT_GT(a.endedAt, a.reachedAt);
    EXPECT_NEAR(static_cast<double>(a.endedAt - a.reachedAt), 100.0, 3.0) << "two seconds at 50 fields a second";
    EXPECT_TRUE(a.soundForgotten);
    EXPECT_FALSE(a.soundAfter) << "the column's sound plays on";
}

TEST(DemoWeather, TheFortressSnows) {
    const WeatherRun a = runWeather(false);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_GT(a.intensity, 60.0f) << "the snow storm came by itself";
    EXPECT_GT(a.flakes, 0);
    EXPECT_GT(changed(a.calm, a.storm), 10) << "the flakes show";
}
