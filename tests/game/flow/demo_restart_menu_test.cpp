// The restart menu on the demo disc, driven by the pad alone: the player
// walks into the start trigger and on toward the enemy it lets in, stands and
// lets it strike until he falls; after the death camera and the fade to
// black the menu shows "CONTINUE" and "QUIT" with the cursor on the first.
// Down moves the cursor to Quit, up back; cross on Continue starts the level
// again (Quit's way back to the title is a whole-program run: GameFlow).
// VORUNDEL_RESTART_SHOTS=DIR keeps the menu's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "sprite/font.h"
#include "support/test_paths.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The pad's fields: after the fly-in, the stick up (forward, into the start
// trigger and on toward the enemy beyond it); let go and stand.
constexpr u64 kWalk = 130, kStand = 230;
// The fields after the menu's first at which the hook presses and looks: the
// menu is looked at, down pressed, looked at again; up and a look; cross.
constexpr u64 kLookMenu = 20, kDown = 30, kLookDown = 50, kUp = 60, kLookUp = 80, kCross = 90, kHold = 5;
constexpr u64 kGiveUp = 2600;
// The fade to black before the menu (180 frames of the game's 60 a second):
// its pictures from here on (fields after it began) are looked at, the last
// one before the menu kept.
constexpr u64 kFadeLooked = 140;

// A box of the frame, in pixels (right and bottom excluded).
struct Box {
    int x0, y0, x1, y1;
};

// Where the frame shows a point given in script units as the text commands
// place it (x, and y after its whole part): the font manager lays text out
// about its origin and draws it scaled to the frame.
int pixelX(int units) {
    const FontManager* fm = game.sfxManager.fontManager;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const float x = static_cast<float>(2045 + units);
    return static_cast<int>((x - static_cast<float>(fm->originX)) * fm->scaleX + static_cast<float>(fm->originX)) -
           (d->settings.offsetX / 16 - d->settings.width / 2);
}
int pixelY(int units) {
    const FontManager* fm = game.sfxManager.fontManager;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const float y = static_cast<float>(2045 + static_cast<int>(static_cast<float>(units) * 0.46f));
    return static_cast<int>((y - static_cast<float>(fm->originY)) * fm->scaleY + static_cast<float>(fm->originY)) -
           (d->settings.offsetY / 16 - d->settings.height / 2);
}

// The menu's line `row`: its words, from the script's x to a glyph beyond
// "CONTINUE"'s end, over a line's height; and the cursor's place before it.
Box wordsBox(int row) {
    const int top = fixtures::kDemoRestartTop + fixtures::kDemoRestartGap * row;
    return {pixelX(fixtures::kDemoRestartX) - 2, pixelY(top) - 2, pixelX(fixtures::kDemoRestartX + 150),
            pixelY(top + fixtures::kDemoRestartGap) - 2};
}
Box cursorBox(int row) {
    const Box w = wordsBox(row);
    return {pixelX(fixtures::kDemoRestartCursorX) - 2, w.y0, w.x0, w.y1};
}

// Light pixels of the picture on show in the box: the menu's white text on black.
int lightIn(const Box& b) {
    int n = 0;
    for (int y = std::max(b.y0, 0); y < std::min(b.y1, demotest::frameHeight()); y++)
        for (int x = std::max(b.x0, 0); x < std::min(b.x1, demotest::frameWidth()); x++) {
            const u32 p = demotest::shownPixel(x, y);
            if ((p & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) > 150) n++;
        }
    return n;
}

// The menu's pixels in a picture: its two lines and the cursor before each.
struct MenuPicture {
    int words[2] = {-1, -1};
    int cursor[2] = {-1, -1};
};
MenuPicture lookAtMenu(const char* shot) {
    MenuPicture m;
    for (int row = 0; row < 2; row++) {
        m.words[row] = lightIn(wordsBox(row));
        m.cursor[row] = lightIn(cursorBox(row));
    }
    demotest::keepPicture("VORUNDEL_RESTART_SHOTS", shot);
    return m;
}

struct MenuRun {
    Point4d start{0, 0, 0, 1};
    bool startKept = false;
    float hpAtStart = 0;
    u64 deathField = 0, fadeField = 0, menuField = 0, answerField = 0, restartField = 0;
    int answerState = -1;  // the death state the menu's answer gave
    bool hitPointsDrained = false;  // none left when the death began
    float lastHp = 0;
    MenuPicture black, menu, down, up;
    float restartedHp = 0;
    Point4d restartedAt{0, 0, 0, 1};
} gRun;

void menuHook() {
    MenuRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    LevelManager& lm = game.levelManager;
    if (p && !r.startKept) {
        r.startKept = true;
        r.start = *p->getPosition();
        r.hpAtStart = r.lastHp = p->life.hitPoints;
    }
    if (p && !r.deathField) {
        r.lastHp = p->life.hitPoints;
        if (lm.deathState != 0) {
            r.deathField = field;
            r.hitPointsDrained = p->life.hitPoints <= 0.0f;
        }
    }
    // The fade to black after the death camera; its last pictures show the
    // black screen the menu comes over.
    if (r.deathField && !r.fadeField && lm.deathState == 8) r.fadeField = field;
    if (r.fadeField && !r.menuField && lm.deathState != 4 && field + 4 >= r.fadeField + kFadeLooked) {
        demotest::drawNextField();
        if (field >= r.fadeField + kFadeLooked) r.black = lookAtMenu("black.png");
    }
    if (!r.menuField && lm.deathState == 4) r.menuField = field;
    if (r.menuField && !r.answerField) {
        const u64 since = field - r.menuField;
        demotest::drawNextField();
        if (since == kLookMenu) r.menu = lookAtMenu("menu.png");
        if (since == kLookDown) r.down = lookAtMenu("down.png");
        if (since == kLookUp) r.up = lookAtMenu("up.png");
        if (since == kDown) demotest::press(kPadDown);
        if (since == kUp) demotest::press(kPadUp);
        if (since == kCross) demotest::press(kPadCross);
        if (since == kDown + kHold || since == kUp + kHold || since == kCross + kHold) demotest::letGo();
        if (lm.deathState != 4) {
            r.answerField = field;
            r.answerState = lm.deathState;
        }
    }
    // Continue: the level again from its start.
    if (r.answerField && !r.restartField && lm.deathState == 0 && p && field > r.answerField + 2) {
        r.restartField = field;
        r.restartedHp = p->life.hitPoints;
        r.restartedAt = *p->getPosition();
    }
    if ((r.restartField && field > r.restartField + 2) || field >= kGiveUp) demotest::endLevel();
}

}  // namespace

// Down, up, cross: Continue; the level starts again with the player at the start.
TEST(DemoRestartMenu, TheMenuShowsItsChoicesAndContinueStartsTheLevelAgain) {
    gRun = MenuRun{};
    const std::vector<fixtures::PadScriptStep> pad = {
        {kWalk, 0, 0, padtest::input(0, 0x80, 0)},  // the stick up: forward
        {kStand, 0, 0, padtest::input(0)},
    };
    demotest::drawNoPictures();  // but those the hook asks for
    demotest::pendingStart().disc = kTestDemoDisc;
    ASSERT_EQ(demotest::runRuins(menuHook, pad), 0);
    const MenuRun r = gRun;
    gRun = MenuRun{};
    ASSERT_GT(r.deathField, 0u) << "he never died (hit points " << r.lastHp << " of " << r.hpAtStart << ")";
    EXPECT_TRUE(r.hitPointsDrained);
    ASSERT_GT(r.menuField, r.deathField + 240) << "the menu comes after 4 s of death camera and a fade";
    // The black screen before the menu: no light pixel where it stands.
    for (int row = 0; row < 2; row++) {
        EXPECT_EQ(r.black.words[row], 0) << "line " << row;
        EXPECT_EQ(r.black.cursor[row], 0) << "line " << row;
    }
    // "CONTINUE" (eight letters) and "QUIT" (four), the cursor at the first.
    EXPECT_GT(r.menu.words[0], 200);
    EXPECT_GT(r.menu.words[1], 80);
    EXPECT_GT(r.menu.words[0], r.menu.words[1]);
    EXPECT_GT(r.menu.cursor[0], 5);
    EXPECT_EQ(r.menu.cursor[1], 0);
    // Down: the cursor at Quit, the lines as they were; up: back at Continue.
    EXPECT_EQ(r.down.words[0], r.menu.words[0]);
    EXPECT_EQ(r.down.words[1], r.menu.words[1]);
    EXPECT_EQ(r.down.cursor[0], 0);
    EXPECT_GT(r.down.cursor[1], 5);
    EXPECT_GT(r.up.cursor[0], 5);
    EXPECT_EQ(r.up.cursor[1], 0);
    // Cross answered (the moves did not), a few fields after it was pressed: Continue.
    EXPECT_GT(r.answerField, r.menuField + kCross);
    EXPECT_LE(r.answerField, r.menuField + kCross + 3);
    EXPECT_EQ(r.answerState, 5) << "cross on Continue answers 2";
    ASSERT_GT(r.restartField, 0u) << "Continue did not restart the level";
    EXPECT_EQ(r.restartedHp, r.hpAtStart);
    EXPECT_NEAR(r.restartedAt.x, r.start.x, 0.01f);
    EXPECT_NEAR(r.restartedAt.z, r.start.z, 0.01f);
}

}  // namespace VORUNDEL_TEST_FILE
