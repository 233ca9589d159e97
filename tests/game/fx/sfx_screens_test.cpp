// The effect manager's still screens and subtitle window: the window a
// still screen shows of its picture, the two frames it draws, the subtitle
// window's reveal speeds by language, the automatic close of a finished
// line and the automatic page turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/font_writer.h"
#include "game/fx/sfx_rig.h"
#include "sprite/font.h"
#include "host/gs.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::effectFrame;
using sfxtest::withEffects;

// A picture of one colour.
fixtures::WadFile picture(const std::string& name, int w, int h, int bits, u32 colour) {
    fixtures::AtImage at;
    std::string error;
    EXPECT_TRUE(fixtures::atFromRgba(name, w, h, bits, std::vector<u32>(static_cast<size_t>(w * h), colour), 0, &at, &error))
        << error;
    return {name, fixtures::writeAt(at)};
}

u32 word(const SprQword& q, int i) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&q) + 4 * i, 4);
    return v;
}

TEST(SfxScreens, AStillScreenShowsItsWindowOfThePictureInTwoFramesOfItsOwn) {
    const u32 colour = fixtures::rgba(200, 40, 90);
    std::vector<fixtures::WadFile> disc = {picture("screens/big.at", 1024, 512, 4, colour),
                                           picture("screens/small.at", 256, 128, 32, colour)};
    EXPECT_EQ(0, withEffects(
                     kLevelRuins,
                     [&](SfxManager& fx) {
                         const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                         ASSERT_EQ(d->settings.width, 640);
                         struct Case {
                             const char* file;
                             int position;  // -1: the explicit u, v
                             u32 u, v;
                         };
                         // 640 x 448 on screen (the half-height field frame counts double); a
                         // picture no bigger than that starts at its corner.
                         const Case cases[] = {{"screens/small.at", SCREEN_UV_CENTRE, 0, 0},
                                               {"screens/big.at", SCREEN_UV_BOTTOM_RIGHT, 383, 63},
                                               {"screens/big.at", SCREEN_UV_CENTRE, 192, 32},
                                               {"screens/big.at", SCREEN_UV_TOP_LEFT, 0, 0},
                                               {"screens/big.at", -1, 5, 7}};
                         for (const Case& c : cases) {
                             const int before = d->frame;
                             Sprite* s = c.position < 0
                                             ? fx.loadStaticScreen(c.file, static_cast<u16>(c.u), static_cast<u16>(c.v))
                                             : fx.loadStaticScreen(c.file, static_cast<eScreenUV>(c.position));
                             ASSERT_NE(s, nullptr) << c.file;
                             EXPECT_EQ(d->frame - before, 2) << "two frames drawn";
                             Sprite_TexNoRot* t = static_cast<Sprite_TexNoRot*>(s);
                             ASSERT_TRUE(t->vtx && t->gif);
                             EXPECT_EQ(word(t->vtx->uv1, 0), c.u * 16) << c.file << " " << c.position;
                             EXPECT_EQ(word(t->vtx->uv1, 1), c.v * 16);
                             EXPECT_EQ(word(t->vtx->uv2, 0), (c.u + 640) * 16);
                             EXPECT_EQ(word(t->vtx->uv2, 1), (c.v + 448) * 16);
                             EXPECT_EQ(t->gif->prim.lo, 0x60AB400000008001ull);
                             EXPECT_EQ(t->lifetime, -1);
                             // The picture is gone; the sprite no longer points to it.
                             EXPECT_EQ(t->anim.texture, nullptr);
                             // The frame on show is the picture.
                             const u32 shown = host::gsReadPixel(host::kPsmCt24, static_cast<u32>(d->displayPage) * 32,
                                                                 static_cast<u32>(d->frameBufferWidth), 320, 112);
                             EXPECT_EQ(shown, colour & 0xFFFFFF) << std::hex << shown;
                             fx.spriteManager->KillSprite(s);
                         }
                         // No picture, no still screen.
                         EXPECT_EQ(fx.loadStaticScreen("screens/none.at", SCREEN_UV_CENTRE), nullptr);
                     },
                     disc));
    // A position past the bottom right stops the game.
    EXPECT_NE(0, withEffects(
                     kLevelRuins, [&](SfxManager& fx) { fx.loadStaticScreen("screens/small.at", static_cast<eScreenUV>(9)); },
                     disc));
}

TEST(SfxScreens, TheSubtitleWindowRevealsAtItsLanguagesSpeedAndOpensOnce) {
    EXPECT_EQ(0, withEffects(kLevelRuins, [](SfxManager& fx) {
        char file[] = "training1.txt";
        struct Case {
            unsigned language;
            float speed;
        };
        for (const Case& c : {Case{0, 0.95f}, Case{1, 0.96f}, Case{3, 0.945f}, Case{6, 0.95f}}) {
            fx.CreateSubtitleWindow(file, c.language, -200, 100, 200, 186, 10);
            ASSERT_NE(fx.subtitleWindow, nullptr) << c.language;
            EXPECT_EQ(fx.subtitleWindow->baseSpeed, c.speed);
            EXPECT_EQ(fx.subtitleWindow->messageCount, 1);
            EXPECT_EQ(fx.subtitleOpen, 1u);
            // A second window changes nothing, not even the prompt.
            TextWindow* first = fx.subtitleWindow;
            std::strcpy(fx.fontManager->promptText, "KEEP");
            fx.CreateSubtitleWindow(file, 3, 0, 0, 10, 10, 4);
            EXPECT_EQ(fx.subtitleWindow, first);
            EXPECT_STREQ(fx.fontManager->promptText, "KEEP");
            fx.CloseSubtitleWindow();
        }
        // An unknown language and a name too long for the path open nothing.
        fx.CreateSubtitleWindow(file, 7, -200, 100, 200, 186, 10);
        EXPECT_EQ(fx.subtitleWindow, nullptr);
        char longName[] = "a-subtitle-file-name-far-too-long.txt";
        fx.CreateSubtitleWindow(longName, 0, -200, 100, 200, 186, 10);
        EXPECT_EQ(fx.subtitleWindow, nullptr);
        EXPECT_EQ(fx.subtitleOpen, 0u);
        // Background calls without a window only warn.
        fx.SetSubtitleBackgroundRGB(1, 2, 3);
        fx.SetSubtitleBackgroundAlpha(4);
        fx.TempCloseSubtitleWindow();
    }));
}

// Frames until `done` holds after an update (the first is 1), at most `limit`.
template <class Done>
int framesUntil(SfxManager& fx, int limit, Done done) {
    for (int i = 1; i <= limit; i++) {
        effectFrame(fx);
        if (done()) return i;
    }
    return 0;
}

TEST(SfxScreens, AFinishedLineClosesAfterEightSecondsAndAFullPageTurnsAfterAFewTenths) {
    std::string many;
    for (int i = 0; i < 8; i++) many += "Line after line of words fills the window. ";
    std::vector<fixtures::WadFile> disc = {
        {"subtitles\\english\\long.txt", fixtures::writeSubtitles({{"TRN_01", "B", many}, {"TRN_02", "B", "Short."}})}};
    const u8 savedSubtitles = Game::fSubtitles;
    const float savedFrameTime = game.frameTime;
    Game::fSubtitles = 1;
    EXPECT_EQ(0, withEffects(
                     kLevelRuins,
                     [&](SfxManager& fx) {
                         char file[] = "training1.txt";
                         fx.CreateSubtitleWindow(file, 0, -200, 100, 200, 186, 10);
                         ASSERT_NE(fx.subtitleWindow, nullptr);
                         TextWindow* w = fx.subtitleWindow;
                         TextEffects effects;
                         effects.Default();
                         fx.SetSubtitleEffects(&effects);
                         game.frameTime = 0.5f;
                         // The manager turns the font manager's subtitles on in its update.
                         effectFrame(fx);
                         fx.DisplaySubtitle(0, 0, -1.0f);
                         // The short line is laid out whole at once; from the next update,
                         // 17 frames of half a second (that first one counted) pass 8 s.
                         ASSERT_NE(w->done, 0);
                         EXPECT_EQ(fx.subtitleClosedByTimer, 0u);
                         EXPECT_EQ(framesUntil(fx, 40, [&] { return fx.subtitleClosedByTimer != 0; }), 17);
                         EXPECT_EQ(w->message, nullptr) << "the line ended";
                         EXPECT_EQ(fx.subtitleWindow, w) << "the window stays";
                         // No further close until a new line is shown.
                         EXPECT_EQ(framesUntil(fx, 30, [&] { return subtitleLastPageTimer >= 0.0f; }), 0);
                         fx.CloseSubtitleWindow();

                         // A page of a long line in a small window turns by itself: the first waiting frame
                         // starts the wait, then more than 0.4 s.
                         char longFile[] = "long.txt";
                         fx.CreateSubtitleWindow(longFile, 0, -60, 100, 60, 140, 10);
                         ASSERT_NE(fx.subtitleWindow, nullptr);
                         w = fx.subtitleWindow;
                         game.frameTime = 0.25f;
                         fx.DisplaySubtitle(0, 0, -1.0f);
                         FontManager* fm = fx.fontManager;
                         const int waited = framesUntil(fx, 800, [&] { return fm->pageWaiting != 0; });
                         ASSERT_NE(waited, 0) << "a full page";
                         // The font manager sets the wait after the timers ran: the next
                         // update starts the wait, two quarter seconds pass 0.4 s.
                         EXPECT_EQ(framesUntil(fx, 10, [&] { return fm->pageWaiting == 0; }), 3);
                         EXPECT_EQ(autoAdvanceTimer, -1.0f);
                         // Paused, the next full page waits unless the font manager updates while paused.
                         ASSERT_NE(framesUntil(fx, 800, [&] { return fm->pageWaiting != 0; }), 0) << "a second page";
                         fx.paused = 1;
                         EXPECT_EQ(framesUntil(fx, 10, [&] { return fm->pageWaiting == 0; }), 0);
                         fm->updateWhilePaused = 1;
                         EXPECT_NE(framesUntil(fx, 10, [&] { return fm->pageWaiting == 0; }), 0);
                         fm->updateWhilePaused = 0;
                         fx.paused = 0;
                     },
                     disc));
    Game::fSubtitles = savedSubtitles;
    game.frameTime = savedFrameTime;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
