// Weather on the demo disc's weather levels, driven by the pad: the island
// (level 22) rains and the fortress (level 20) snows, as their rows of the
// level table ask. The player stands at the island's start while the storm
// builds (its intensity climbs by itself to full in about forty seconds):
// streaks, lens drops, ground splashes and the scrolling backdrop fill the
// picture, and the splashes on the ground and on him run at their emission
// rates. Then he walks to the island's exit, whose column has stood there
// since the start with its looping sound: reaching it, the column stops and
// its sparks fade, and two seconds later the effect ends and the sound
// stops. In the fortress, the flakes come.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_sounds.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/weather.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "support/program_start.h"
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

// Fields from the level's first: the calm shot, then (once the storm is
// full) the storm's shot; the walk to the exit.
constexpr u64 kCalm = 6, kFullBy = 2700, kWalk = kFullBy + 40, kGiveUp = kWalk + 900;
// The snow's shot.
constexpr u64 kSnowShot = 700;

struct WeatherRun {
    bool rain = true;
    std::vector<u32> calm, storm;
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
    if (next + 3 >= kCalm && next <= kCalm) demotest::drawNextField();
    if (field == kCalm) {
        r.calm = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_calm.png");
    }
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
    const u64 look = r.fullAt + 4;
    if (r.fullAt && next <= look) demotest::drawNextField();
    if (r.fullAt && field == look) {
        r.storm = shot();
        demotest::keepPicture("VORUNDEL_WEATHER_SHOTS", "rain_storm.png");
        r.intensity = wm->rainIntensity;
        r.liveDrops = wm->liveDrops;
        for (int i = 0; i < WeatherManager::kLensDrops; i++) r.lensDrops += wm->lensDrops[i].active != 0;
        for (int i = 0; i < WeatherManager::kSplashes; i++) r.splashes += wm->envSplashes[i] != nullptr;
        r.backdropAlpha = std::clamp(static_cast<int>((wm->rainIntensity - 80.0f) * static_cast<float>(wm->backdrop[0].density) / 20.0f), 0, 128);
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
    // Every splash runs at its emission rate: 32 on the ground, 16 on a figure.
    EXPECT_EQ(a.envRates, std::vector<float>{32.0f});
    EXPECT_EQ(a.charRates, std::vector<float>{16.0f}) << "(none: no splash on a figure)";
    EXPECT_GT(a.backdropAlpha, 0) << "the backdrop";
    // The backdrop lies over the whole picture and the streaks across it:
    // most samples change a little against the calm start.
    EXPECT_GT(changed(a.calm, a.storm, 1), kCols * kRows / 4) << "the streaks and the backdrop show";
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

}  // namespace VORUNDEL_TEST_FILE
