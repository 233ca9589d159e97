// Weather and the full-screen pictures on the demo disc. The demo level is
// played as the island, whose row of the level table asks for rain, and as
// the fortress, which asks for snow. With the storm at full strength the
// frames fill with rain streaks, the rain backdrop and lens drops, or with
// flakes; over the rain a picture shimmers, then a still screen and a
// subtitle window go up. A second rain run matches the first pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/shimmer.h"
#include "fx/weather.h"
#include "fixtures/at_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"
#include "tSystem/memGrabAndHold.h"
#include "sprite/sprite.h"
#include "support/program_start.h"

namespace {

// Fields from the first frame after the level's opening picture has faded:
// the calm frame (shot before the storm is set), the storm set to full, its
// shot, the pictures put up and their shot.
constexpr u64 kCalm = 3, kStorm = 3, kStormShot = 22, kShimmer = 23, kShimmerShot = 28, kPictures = 29,
              kPictureShot = 36, kEnd = 37;
constexpr int kCols = 32, kRows = 14;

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

// The samples over the shimmer's square (field lines are half the screen's).
std::vector<u32> shimmerShot() {
    std::vector<u32> px;
    for (int y = kShimmerY / 2 - 4; y < (kShimmerY + 64) / 2 + 4; y += 2)
        for (int x = kShimmerX - 8; x < kShimmerX + 72; x += 4) px.push_back(demotest::shownPixel(x, y));
    return px;
}

struct WeatherRun {
    bool rain = true;
    bool pictures = false;
    u64 base = 0;
    std::vector<u32> calm, storm, withPictures;
    s32 liveDrops = 0;
    int lensDrops = 0, flakes = 0;
    float intensity = 0.0f;
    bool stillShown = false, windowOpen = false;
    std::vector<u8> shimmerAt;
    texAlignedImage* shimmerPixels = nullptr;
    texQV2Image2* shimmerImage = nullptr;
    Shimmer2D* shimmer = nullptr;
    std::vector<u32> beforeShimmer, shimmerA, shimmerB;  // its square before it, and on its last two frames
} gRun;

void weatherFrame() {
    WeatherRun& r = gRun;
    // The opening picture holds the temporary buffer (and covers the frame) until it has faded.
    if (!r.base && !game.initialImage[0] && demotest::levelField() >= 2) r.base = demotest::levelField();
    if (!r.base) return;
    const u64 field = demotest::levelField() - r.base;
    // Pictures are drawn for the shots only: the opening picture's fade (most
    // of the run) and the fields between shots go undrawn. The still screen's
    // load spans several fields: drawn from the field after it on.
    const u64 next = field + 1;
    if (next <= kCalm || (next + 5 >= kStormShot && next <= kShimmerShot) || (next > kPictures && next <= kPictureShot))
        demotest::drawNextField();
    WeatherManager* wm = gSfxManager ? gSfxManager->weatherManager : nullptr;
    if (!wm) {
        demotest::endLevel();
        return;
    }
    if (field == kCalm) r.calm = shot();
    if (field == kStorm) {
        // The storm at its height at once, and no change of weather while the run lasts.
        if (r.rain) {
            wm->rainIntensity = 100.0f;
            wm->SetRainIntensity(100.0f);
            wm->nextRainStorm = WeatherManager::kNever;
        } else {
            wm->snowIntensity = 100.0f;
            wm->SetSnowIntensity(100.0f);
            wm->nextSnowStorm = WeatherManager::kNever;
        }
    }
    if (field == kStormShot) {
        r.storm = shot();
        r.intensity = r.rain ? wm->rainIntensity : wm->snowIntensity;
        r.liveDrops = wm->liveDrops;
        for (int i = 0; wm->lensDrops && i < WeatherManager::kLensDrops; i++) r.lensDrops += wm->lensDrops[i].active != 0;
        for (int i = 0; wm->distantSnow && i < WeatherManager::kDistantFlakes; i++) r.flakes += wm->distantSnow[i].sprite != nullptr;
        for (int i = 0; wm->nearSnow && i < WeatherManager::kNearFlakes; i++) r.flakes += wm->nearSnow[i].sprite != nullptr;
    }
    if (r.pictures && field == kShimmer) {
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
    if (r.shimmer && field >= kShimmer && field <= kShimmerShot) {
        // Low intensity: the picture still waves.
        r.shimmer->Update(1.0f + 0.25f * static_cast<float>(field - kShimmer));
        r.shimmer->Draw();
    }
    if (r.shimmer && field == kShimmerShot - 1) r.shimmerA = shimmerShot();
    if (r.shimmer && field == kShimmerShot) r.shimmerB = shimmerShot();
    if (r.pictures && field == kPictures) {
        SfxManager* fx = gSfxManager;
        r.stillShown = fx->loadStaticScreen("screens/still.at", SCREEN_UV_TOP_LEFT) != nullptr;
        char file[] = "training1.txt";
        fx->CreateSubtitleWindow(file, 0, -200, 120, 200, 200, 10);
        r.windowOpen = fx->subtitleWindow != nullptr;
        if (r.windowOpen) fx->DisplaySubtitle(0, 0, -1.0f);
    }
    if (r.pictures && field == kPictureShot) r.withPictures = shot();
    if (field >= kEnd || demotest::levelField() > 1500) {
        // The picture gives its GS memory back while the level still runs.
        delete r.shimmerImage;
        delete r.shimmerPixels;
        r.shimmerImage = nullptr;
        r.shimmerPixels = nullptr;
        r.shimmer = nullptr;  // level memory
        demotest::endLevel();
    }
}

std::vector<fixtures::WadFile> levelDisc(const char* dir, const char* start) {
    std::vector<fixtures::WadFile> files = {{start, fixtures::lvl0Bytes(demotest::ruinsStart())}};
    for (fixtures::WadFile& f : fixtures::demoLevelWadFiles(dir)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles(dir)) files.push_back(std::move(f));
    files.push_back(stillPicture());
    // The character sets these levels preload beyond the ruins' own.
    std::vector<std::string> have;
    for (const fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) have.push_back(f.name);
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
    return files;
}

WeatherRun runWeather(bool rain, bool pictures) {
    gRun = WeatherRun{};
    effectsAtProgramStart();  // each run a fresh start of the game
    demotest::drawNoPictures();  // but those the hook asks for
    gRun.rain = rain;
    gRun.pictures = pictures;
    // On the plain start-up frame, where the picture's probes were laid out.
    const int rc = rain ? demotest::runRuins(weatherFrame, {}, levelDisc("levels/island", "game/island.lvl"), eLevel(22),
                                             {}, false)
                        : demotest::runRuins(weatherFrame, {}, levelDisc("levels/fortress", "game/fortress.lvl"), eLevel(20),
                                             {}, false);
    EXPECT_EQ(rc, 0);
    WeatherRun r = gRun;
    gRun = WeatherRun{};
    return r;
}

}  // namespace

TEST(DemoWeather, FullRainWithPicturesOverItAndTheSameAgain) {
    const WeatherRun a = runWeather(true, true);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_EQ(a.intensity, 100.0f);
    EXPECT_GT(a.liveDrops, 0);
    EXPECT_GT(a.lensDrops, 0);
    // Streaks and the backdrop are faint: they move most samples a little.
    EXPECT_GT(changed(a.calm, a.storm, 1), 30) << "the streaks and the backdrop show";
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
    // The same again: a blended sample may land one step apart, no more.
    const WeatherRun b = runWeather(true, true);
    EXPECT_EQ(b.liveDrops, a.liveDrops);
    EXPECT_EQ(b.lensDrops, a.lensDrops);
    EXPECT_EQ(changed(a.storm, b.storm, 1), 0);
    EXPECT_EQ(changed(a.withPictures, b.withPictures, 1), 0);
    EXPECT_EQ(changed(a.shimmerB, b.shimmerB, 1), 0);
}

TEST(DemoWeather, FullSnow) {
    const WeatherRun a = runWeather(false, false);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_EQ(a.intensity, 100.0f);
    EXPECT_GT(a.flakes, 0);
    EXPECT_GT(changed(a.calm, a.storm), 10) << "the flakes show";
}
