// The demo disc's ruins script in a run of the level: start pauses the game
// under the options page, whose lines come from the Get commands; left twice
// on the music line lowers the music by two steps, its bar shortens and the
// game's music follows it; start again closes the page and the game goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/demo_text.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "sprite/font.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The fields the pad acts in: start, left twice, start again.
constexpr u64 kOpen = 10, kLeft[2] = {30, 40}, kClose = 60;
// The pictures looked at: before the pause, the page before and after the
// music was lowered, and the game going on.
constexpr u64 kBefore = 5, kPage = 22, kLowered = 52, kAfter = 72;

struct Look {
    bool paused = false;
    u32 scriptPause = 0;
    std::string bar;
    s64 music = -1;
    int musicGroup = -1;
    int ink = -1;
    bool page = false;  // the page's texts are held in their variables
    int ringMarkers = 0;   // the button ring's messages on screen
    int arrowMarkers = 0;  // the blinking arrow's
    s32 ringFlashing = 0;
    int arrowIndex = -1;
};

struct PauseRun {
    Look before, open, lowered, after;
} gRun;

std::string textOf(const char* name) {
    const dvar* v = game.frontendManager.variables.lookup(name);
    return v && v->type == kVarText ? v->text.c_str() : "";
}

// White glyphs over the page's lines: left of the labels to the end of the bars.
int pagePixels() {
    const int cx = demotest::frameWidth() / 2, cy = demotest::frameHeight() / 2;
    int n = 0;
    for (int y = cy - 80; y < cy + 40; y++)
        for (int x = cx - 240; x < cx + 200; x++) {
            const u32 c = demotest::drawnPixel(x, y);
            if ((c & 0xFF) > 170 && ((c >> 8) & 0xFF) > 170 && ((c >> 16) & 0xFF) > 170) n++;
        }
    return n;
}

Look look() {
    Look l;
    l.paused = game.stateFlags & 1;
    l.scriptPause = Game::fScriptPause;
    l.bar = textOf("system_music_volume_t");
    l.music = Game::musicVolume;
    l.musicGroup = static_cast<int>(snd_GetMasterVolume(1));
    l.page = game.frontendManager.fe_get_text("pv0") != nullptr;
    l.ringFlashing = ring_is_flashing;
    l.arrowIndex = arrow_index;
    if (FontManager* fm = game.sfxManager.fontManager)
        for (memNode* n = fm->shortPool.usedList.head; n; n = n->next) {
            const TextMessage* m = reinterpret_cast<const TextMessage*>(n);
            l.ringMarkers += m->z == 1048555;
            l.arrowMarkers += m->z == 1048560 && m->cursorX == 1757 * 16;
        }
    engWaitD1();
    l.ink = pagePixels();
    return l;
}

void pauseFrame() {
    PauseRun& r = gRun;
    const u64 field = demotest::levelField();
    if (field == kBefore) r.before = look();
    if (field == kPage) r.open = look();
    if (field == kLowered) r.lowered = look();
    if (field == kAfter) {
        r.after = look();
        demotest::endLevel();
    }
}

std::vector<fixtures::PadScriptStep> presses() {
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, padtest::input(0)}};
    for (auto [field, button] : std::vector<std::pair<u64, u16>>{
             {kOpen, kPadStart}, {kLeft[0], kPadLeft}, {kLeft[1], kPadLeft}, {kClose, kPadStart}}) {
        steps.push_back({field, 0, 0, padtest::input(button)});
        steps.push_back({field + 4, 0, 0, padtest::input(0)});
    }
    return steps;
}

TEST(RuinsPauseMenu, OptionsPageLowersTheMusic) {
    gRun = PauseRun{};
    const s64 music = Game::musicVolume;
    // Each look reads the frame its field draws: that field and the two before it are drawn.
    demotest::drawPicturesAround({kBefore, kPage, kLowered, kAfter}, 2, 0);
    ASSERT_EQ(demotest::runRuins(pauseFrame, presses(), fixtures::demoStringTableFiles()), 0);
    Game::musicVolume = music;
    const PauseRun& r = gRun;
    EXPECT_FALSE(r.before.paused);
    EXPECT_FALSE(r.before.page);
    // Start paused the game under the page, with the music's full bar (1000 / 71 is 14).
    EXPECT_TRUE(r.open.paused);
    EXPECT_EQ(r.open.scriptPause, 1u);
    EXPECT_TRUE(r.open.page);
    EXPECT_EQ(r.open.bar, "[]][]]][[[][]]");
    EXPECT_EQ(r.open.music, 1000);
    EXPECT_GT(r.open.ink, r.before.ink + 300) << "the page's lines are not drawn";
    // The arrow shows at once; the ring half a second later, beside one row's
    // label at a time (the page has no second column and no F texts).
    EXPECT_EQ(r.open.ringFlashing, 1);
    EXPECT_EQ(r.open.arrowMarkers, 1);
    EXPECT_EQ(r.lowered.ringMarkers, 1);
    // Two steps of 100 down: 800 / 71 is 11 of the pattern; the game's music
    // follows (turned down further while the game is paused).
    EXPECT_EQ(r.lowered.bar, "[]][]]][[[]|||");
    EXPECT_EQ(r.lowered.music, 800);
    EXPECT_EQ(r.lowered.musicGroup, 800 * SoundManager::kPauseVolumePercent / 100);
    EXPECT_GT(r.lowered.ink, r.before.ink + 300);
    // Start again: the page is gone and the game runs at the new volume.
    EXPECT_FALSE(r.after.paused);
    EXPECT_EQ(r.after.scriptPause, 0u);
    EXPECT_FALSE(r.after.page);
    EXPECT_EQ(r.after.ringFlashing, 0);
    EXPECT_EQ(r.after.arrowIndex, 4);
    EXPECT_EQ(r.after.music, 800);
    EXPECT_EQ(r.after.musicGroup, 800);
    EXPECT_LT(r.after.ink, r.open.ink - 300) << r.before.ink << " " << r.open.ink << " " << r.lowered.ink;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
