// Weather on the demo disc's weather levels, driven by the pad: the island
// (level 22) rains and the fortress (level 20) snows, as their rows of the
// level table ask. The player takes a step ahead at the start and stands while the storm
// builds (its intensity climbs by itself to full in about forty seconds):
// streaks, lens drops, ground splashes and the scrolling backdrop fill the
// picture, and the splashes on the ground and on him run at their emission
// rates. Then he walks to the island's exit, whose column has stood there
// since the start with its looping sound: reaching it, the column stops and
// its sparks fade, and two seconds later the effect ends and the sound
// stops. In the fortress, the flakes come. Each runs on the disc the player
// gets; its pictures are held against the same run on that disc made with
// a box over the weather levels that turns the weather off once the camera
// has followed him into it, which shows no weather.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "common/scratch_dir.h"
#include "fixtures/demo_disc.h"
#include "fixtures/demo_level.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "game/flow/demo_level_fixture.h"
#include "particle/particle.h"
#include "player/player.h"
#include "sprite/sprite.h"
#include "support/program_start.h"
#include "support/test_paths.h"
#include "tSystem/sysSound.h"

namespace VORUNDEL_TEST_FILE {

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

// Fields from the level's first: the storm's shot once it is full; the
// walk to the exit.
constexpr u64 kFullBy = 2700, kWalk = kFullBy + 40, kGiveUp = kWalk + 900;
// The snow's shot; the step ahead at the start.
constexpr u64 kSnowShot = 1500, kStep = 2;

// Points of the storm's picture where the weather lies: lens drops, the
// streaks' drops, the ground splashes and the flakes.
struct Spot {
    int x, y;
    int r = 0;  // its radius in pixels, when larger than the check's
};

struct WeatherRun {
    bool rain = true;
    bool baseline = false;  // the run on the disc without the weather: ends at the storm's shot
    u64 lookAt = 0;         // the storm's shot's field: in the baseline, the player's run's
    std::vector<u32> storm;
    std::vector<u32> picture;  // the storm's whole frame, `width` pixels a row
    int width = 0;
    std::vector<Spot> lensSpots, dropSpots, splashSpots, flakeSpots;
    u64 fullAt = 0;  // the first field with the rain at 96 or more
    float intensity = 0.0f;
    s32 liveDrops = 0;
    int lensDrops = 0, splashes = 0, flakes = 0;
    int backdropAlpha = 0;
    // The emission rates of the splashes made on the ground and on the
    // figures (read in the field each is made), and the slots last seen.
    std::vector<float> envRates, charRates;
    ParticleSystem* slotsSeen[2][WeatherManager::kSplashes] = {};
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

std::vector<u32> wholeFrame() {
    std::vector<u32> px;
    for (int y = 0; y < demotest::frameHeight(); y++)
        for (int x = 0; x < demotest::frameWidth(); x++) px.push_back(demotest::shownPixel(x, y));
    return px;
}

void addSpot(std::vector<Spot>& spots, const Point4d& world) {
    int x, y;
    if (demotest::toPixel(world, &x, &y)) spots.push_back({x, y});
}

// The spots (of the storm's picture `a`, `w` wide) around which, within `r`
// pixels, some pixel differs from the baseline's picture `b` by more than
// `tolerance` in a channel.
int spotsShown(const std::vector<Spot>& spots, const std::vector<u32>& a, const std::vector<u32>& b, int w, int r,
               int tolerance = 8) {
    const int h = w > 0 ? static_cast<int>(a.size()) / w : 0;
    int n = 0;
    for (const Spot& s : spots) {
        bool shown = false;
        const int sr = std::max(s.r, r);
        for (int y = std::max(s.y - sr, 0); y <= std::min(s.y + sr, h - 1) && !shown; y++)
            for (int x = std::max(s.x - sr, 0); x <= std::min(s.x + sr, w - 1) && !shown; x++) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (i >= a.size() || i >= b.size()) continue;
                for (int c = 0; c < 3; c++)
                    shown |= std::abs(static_cast<int>((a[i] >> (8 * c)) & 0xFF) - static_cast<int>((b[i] >> (8 * c)) & 0xFF)) >
                             tolerance;
            }
        n += shown;
    }
    return n;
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
    for (int i = 0; i < WeatherManager::kSplashes; i++) {
        ParticleSystem* splashes[2] = {wm->envSplashes[i], wm->charSplashes[i]};
        std::vector<float>* rates[2] = {&r.envRates, &r.charRates};
        for (int k = 0; k < 2; k++) {
            ParticleSystem* s = splashes[k];
            if (s && s != r.slotsSeen[k][i] && s->type == PART_SYS_GENERIC) {
                const float rate = static_cast<GenericSystem*>(s)->emissionRate;
                if (std::find(rates[k]->begin(), rates[k]->end(), rate) == rates[k]->end()) rates[k]->push_back(rate);
            }
            r.slotsSeen[k][i] = s;
        }
    }
    // The storm builds by itself; once it is full its pictures are drawn.
    if (!r.fullAt && wm->rainIntensity >= 96.0f) r.fullAt = field;
    const u64 look = r.baseline ? r.lookAt : r.fullAt ? r.fullAt + 4 : 0;
    if (look && next + 4 >= look && next <= look) demotest::drawNextField();
    if (look && field == look) {
        r.lookAt = look;
        r.storm = shot();
        r.picture = wholeFrame();
        r.width = demotest::frameWidth();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", r.baseline ? "rain_storm_baseline.png" : "rain_storm.png");
        r.intensity = wm->rainIntensity;
        r.liveDrops = wm->liveDrops;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) {
            const wmLensDrop& d = wm->lensDrops[i];
            if (!d.active) continue;
            r.lensDrops++;
            r.lensSpots.push_back({static_cast<int>(d.x * static_cast<float>(demotest::frameWidth())),
                                   static_cast<int>(d.y * static_cast<float>(demotest::frameHeight())),
                                   static_cast<int>(d.size * static_cast<float>(demotest::frameWidth()))});
        }
        for (int i = 0; i < WeatherManager::kNearDrops; i++)
            if (wm->nearDrops[i].active) addSpot(r.dropSpots, wm->nearDrops[i].position);
        for (int i = 0; i < WeatherManager::kSplashes; i++)
            if (ParticleSystem* splash = wm->envSplashes[i]) {
                r.splashes++;
                addSpot(r.splashSpots, splash->position);
            }
        r.backdropAlpha = std::clamp(static_cast<int>((wm->rainIntensity - 80.0f) * static_cast<float>(wm->backdrop[0].density) / 20.0f), 0, 128);
        if (r.baseline) demotest::endLevel();
    }
    // The exit's column while he walks to it: drawn and then shown with the
    // end-of-frame drawing it adds.
    const u64 columnLook = kWalk + 40;
    int cx, cy;
    if (field == columnLook - 6 && demotest::toPixel(sfx.endOfLevelPoint, &cx, &cy))
        // Past the storm's shot the test reads the column's box only (he walks on a little before it).
        demotest::drawOnlyRectangle(std::max(cx - kColumnHalf - 24, 0), std::max(cy - kColumnHalf - 24, 0),
                                    std::min(cx + kColumnHalf + 24, demotest::frameWidth() - 1),
                                    std::min(cy + kColumnHalf + 24, demotest::frameHeight() - 1));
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
    if ((r.endedAt && field >= r.endedAt + 4) || field > kGiveUp) demotest::endLevel();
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
    if (next + 3 >= kSnowShot && next <= kSnowShot) demotest::drawNextField();
    if (field == kSnowShot) {
        r.storm = shot();
        r.picture = wholeFrame();
        r.width = demotest::frameWidth();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", r.baseline ? "snow_baseline.png" : "snow.png");
        r.intensity = wm->snowIntensity;
        for (int i = 0; i < WeatherManager::kDistantFlakes; i++)
            if (Sprite* f = wm->distantSnow[i].sprite) {
                r.flakes++;
                addSpot(r.flakeSpots, f->position);
            }
        for (int i = 0; i < WeatherManager::kNearFlakes; i++)
            if (Sprite* f = wm->nearSnow[i].sprite) {
                r.flakes++;
                addSpot(r.flakeSpots, f->position);
            }
        demotest::endLevel();
    }
}

// The demo disc made with the weather levels' ground turning the weather
// off just ahead of their start camera: the same runs, with no rain and no
// snow after the step at the start.
// Written once a process.
const std::string& weatherlessDisc() {
    static const std::string dir = [] {
        const std::string d = scratchdir::folder("weatherless-disc");
        std::vector<fixtures::WadFile> calm;
        for (const char* level : {fixtures::kDemoRainDirectory, fixtures::kDemoSnowDirectory})
            calm.push_back({std::string(level) + "/envview.env", fixtures::demoLevelWorldWithoutWeather()});
        std::string error;
        EXPECT_TRUE(fixtures::writeDemoDisc(d, calm, &error)) << error;
        return d;
    }();
    return dir;
}

// At least a third of the spots, and one at the least, shown on the picture.
::testing::AssertionResult aThirdShown(const std::vector<Spot>& spots, const std::vector<u32>& a,
                                       const std::vector<u32>& b, int w, int r) {
    const int shown = spotsShown(spots, a, b, w, r);
    if (shown > 0 && 3 * shown >= static_cast<int>(spots.size())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown << " of " << spots.size() << " shown";
}

// A run on the player's disc, or (`baseline`, the storm's shot at field
// `lookAt`) on the disc without the weather.
WeatherRun runWeather(bool rain, bool baseline = false, u64 lookAt = 0) {
    gRun = WeatherRun{};
    effectsAtProgramStart();  // each run a fresh start of the game
    demotest::drawNoPictures();  // but those the hook asks for
    demotest::pendingStart().disc = baseline ? weatherlessDisc() : std::string(kTestDemoDisc);
    gRun.rain = rain;
    gRun.baseline = baseline;
    gRun.lookAt = lookAt;
    // He takes a step ahead at the start (the camera follows him; on the
    // disc without the weather it so enters the box that turns the weather
    // off), and in the rain walks straight ahead to the exit once the storm
    // has been looked at.
    std::vector<fixtures::PadScriptStep> pad = {{kStep, 0, 0, padtest::input(0, 0x80, 0x00)},
                                                {kStep + 10, 0, 0, padtest::input(0)}};
    if (rain) pad.push_back({kWalk, 0, 0, padtest::input(0, 0x80, 0x00)});
    const int rc = demotest::runRuins(rain ? rainFrame : snowFrame, pad, {},
                                      eLevel(rain ? fixtures::kDemoRainLevel : fixtures::kDemoSnowLevel));
    EXPECT_EQ(rc, 0);
    WeatherRun r = gRun;
    gRun = WeatherRun{};
    return r;
}

}  // namespace

TEST(DemoWeather, TheIslandRainsItsExitsColumnEndsAtTheExit) {
    const WeatherRun a = runWeather(true);
    ASSERT_GT(a.lookAt, 0u) << "the rain never reached full strength";
    const WeatherRun base = runWeather(true, true, a.lookAt);
    // The storm came by itself, and every layer of the rain with it.
    ASSERT_GT(a.fullAt, 0u) << "the rain never reached full strength";
    EXPECT_LT(a.fullAt, kFullBy);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_GE(a.intensity, 96.0f);
    EXPECT_GT(a.liveDrops, 0) << "streaks";
    EXPECT_GT(a.lensDrops, 0) << "lens drops";
    EXPECT_GT(a.splashes, 0) << "ground splashes";
    // Every splash runs at its emission rate: 32 on the ground, 16 on a figure.
    EXPECT_EQ(a.envRates, std::vector<float>{32.0f});
    EXPECT_EQ(a.charRates, std::vector<float>{16.0f}) << "(none: no splash on a figure)";
    EXPECT_GT(a.backdropAlpha, 0) << "the backdrop";
    // Against the same field of the same run on the disc without the
    // weather: the backdrop and the streaks change samples all over the
    // picture, and the lens drops, the streaks' drops and the splashes each
    // change it where they lie (at least a third of each: some lie over
    // flat colour, behind the player or off the picture).
    EXPECT_EQ(base.intensity, 0.0f) << "the baseline rains";
    ASSERT_EQ(base.picture.size(), a.picture.size());
    const int w = a.width;
    EXPECT_GT(changed(base.storm, a.storm, 1), kCols * kRows / 10) << "the streaks and the backdrop show";
    EXPECT_TRUE(aThirdShown(a.lensSpots, a.picture, base.picture, w, 6)) << "lens drops on the picture";
    EXPECT_TRUE(aThirdShown(a.dropSpots, a.picture, base.picture, w, 3)) << "streaks on the picture";
    EXPECT_TRUE(aThirdShown(a.splashSpots, a.picture, base.picture, w, 6)) << "splashes on the picture";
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
    const WeatherRun base = runWeather(false, true);
    ASSERT_EQ(a.storm.size(), static_cast<size_t>(kCols * kRows));
    EXPECT_GT(a.intensity, 60.0f) << "the snow storm came by itself";
    EXPECT_GT(a.flakes, 0);
    // Against the same field of the same run on the disc without the
    // weather: the haze and the flakes change the picture where they lie.
    EXPECT_EQ(base.intensity, 0.0f) << "the baseline snows";
    ASSERT_EQ(base.picture.size(), a.picture.size());
    EXPECT_GT(changed(base.storm, a.storm), 10) << "the snow shows";
    EXPECT_TRUE(aThirdShown(a.flakeSpots, a.picture, base.picture, a.width, 6)) << "flakes on the picture";
}

}  // namespace VORUNDEL_TEST_FILE
