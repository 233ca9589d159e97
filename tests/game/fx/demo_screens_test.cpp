// The ruins' screen effects on the game's own 512 x 512 frame: the hound
// emblem added at the bottom right at alpha 48, and brightness 0 halving
// the frame. Both are drawn on the finished frame (the emblem among the
// sprites, the brightness fader at the end of the frame, after the hook),
// so each frame's hook reads the previous frame's page, whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "host/gs.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr int kCols = 24, kRows = 16;

// The emblem's texel (32, 40), on its face: the sprite's corner lies 128
// pixels in from the right and 60 up from the bottom.
int dogX() { return sysDisplayEnv::pTheDisplayEnv->settings.width - 128 + 32; }
int dogY() { return sysDisplayEnv::pTheDisplayEnv->settings.height - 60 + 40; }

// Fields from the first frame after the opening picture: two still shots,
// brightness 0, the dark shot, brightness back and a shot after it, the
// emblem faded out by the script variable.
constexpr u64 kFirstShot = 30, kDarkShot = kFirstShot + 4, kAfterShot = kDarkShot + 2, kGroundShot = 96;

struct ScreensRun {
    u64 base = 0;
    u32 lastPage = 0;  // the page the previous frame drew into
    u32 withDog = 0, ground = 0;
    std::vector<u32> first, second, dark, after;
} gScreens;

// A pixel (0xBBGGRR) of the previous frame with its end-of-frame drawing.
u32 finishedPixel(int x, int y) {
    demotest::expectDrawn("a pixel of the finished frame");
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return host::gsReadPixel(host::kPsmCt24, gScreens.lastPage * 32, static_cast<u32>(d->frameBufferWidth),
                             static_cast<u32>(x), static_cast<u32>(y)) &
           0xFFFFFF;
}

// Samples over the whole frame, its bottom rows and right columns included.
std::vector<u32> finishedShot() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int w = d->settings.width, h = d->settings.height;
    std::vector<u32> px;
    for (int j = 0; j < kRows; j++)
        for (int i = 0; i < kCols; i++)
            px.push_back(finishedPixel(4 + (w - 8) * i / (kCols - 1), 4 + (h - 8) * j / (kRows - 1)));
    return px;
}

void screensFrame() {
    ScreensRun& r = gScreens;
    struct PageNote {
        ~PageNote() { gScreens.lastPage = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF); }
    } note;
    if (!r.base && !game.initialImage[0] && demotest::levelField() >= 2) r.base = demotest::levelField();
    if (!r.base) return;
    // The pictures are drawn over a few fields before the first shot to the
    // shot after the dark one, and a few fields before the last.
    const u64 field = demotest::levelField() - r.base;
    if ((field + 5 >= kFirstShot && field <= kAfterShot) || field + 5 >= kGroundShot) demotest::drawNextField();
    if (field == kFirstShot) r.first = finishedShot();
    if (field == kFirstShot + 1) {
        r.second = finishedShot();
        r.withDog = finishedPixel(dogX(), dogY());
        Game::brightness = 0;
    }
    if (field == kDarkShot) {
        r.dark = finishedShot();
        Game::brightness = 128;
        // What a level script does to take the emblem away: it fades out a step a frame.
        game.frontendManager.variables[StaticString<32>("script_disable_dog_sprite")];
    }
    if (field == kAfterShot) r.after = finishedShot();
    if (field == kGroundShot) {
        r.ground = finishedPixel(dogX(), dogY());
        game.frontendManager.variables.clear();
    }
    if (field >= kGroundShot || demotest::levelField() > 1500) demotest::endLevel();
}

int channel(u32 bgr, int c) { return static_cast<int>((bgr >> (8 * c)) & 0xFF); }

TEST(DemoScreens, TheEmblemIsAddedAtAlpha48AndBrightnessZeroHalvesTheFrame) {
    gScreens = ScreensRun{};
    const s64 savedBrightness = Game::brightness;
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(screensFrame, {}, {}, kLevelRuins, {}, true), 0);
    Game::brightness = savedBrightness;
    const ScreensRun r = gScreens;
    gScreens = ScreensRun{};
    ASSERT_EQ(r.dark.size(), static_cast<size_t>(kCols * kRows));
    ASSERT_EQ(r.after.size(), r.dark.size());
    ASSERT_NE(r.ground, 0u);
    // The emblem's face (200, 170, 90) x 48 / 128 over the ground.
    const int added[3] = {75, 63, 33};
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(channel(r.withDog, c) - channel(r.ground, c), added[c], 3)
            << c << std::hex << " emblem " << r.withDog << " ground " << r.ground;
    // Every still sample (the same on the two frames before the dark one and
    // on the frame after it: nothing moving crosses it) comes out at half,
    // the bottom and right of the frame as well as its top.
    int still = 0, halved = 0, stillLow = 0, halvedLow = 0;
    for (size_t i = 0; i < r.dark.size(); i++) {
        if (r.first[i] != r.second[i] || r.second[i] != r.after[i]) continue;
        const bool low = i / kCols >= kRows / 2;
        still++;
        stillLow += low;
        bool half = true;
        for (int c = 0; c < 3; c++) half = half && std::abs(channel(r.dark[i], c) - channel(r.second[i], c) / 2) <= 2;
        halved += half;
        halvedLow += half && low;
        if (!half)
            ADD_FAILURE() << "sample " << i % kCols << "," << i / kCols << std::hex << ": " << r.second[i] << " -> "
                          << r.dark[i];
    }
    EXPECT_GT(still, kCols * kRows / 2);
    EXPECT_GT(stillLow, kCols * kRows / 4);
    EXPECT_EQ(halved, still);
    EXPECT_EQ(halvedLow, stillLow);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
