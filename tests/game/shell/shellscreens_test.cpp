// The demo launcher's parameters, the splash screen's exit rules, the
// backdrops, the save cards and their pictures.
#include "shell/shellscreens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_shell.h"
#include "flow/game.h"
#include "shell/demodata.h"
#include "shell/splash.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// ---- the launcher ----------------------------------------------------------------------------

TEST(DemoData, LauncherArgumentsAndTheGameLanguage) {
    // Each row is one command line and what Startup must leave behind. The rows run in order
    // against the same Game::language, so the last one, which follows a row that ends on 3, also
    // shows that Startup itself writes the 0.
    struct Case {
        int argc;
        const char* args[6];
        u8 language;
        u16 inactivity, gameplay;
    } cases[] = {
        {1, {"vorundel"}, 0, 60, 960},
        {5, {"vorundel", "4", "1", "1", "30"}, 0, 60, 960},  // below 6: nothing is read
        {6, {"vorundel", "4", "1", "2", "30", "300"}, 2, 30, 300},
        {6, {"vorundel", "2", "0", "0", "45", "100"}, 3, 45, 100},
        {6, {"vorundel", "7", "0", "0", "60", "960"}, 0, 60, 960},
    };
    // Game::language is static and outlives the test, so it is put back at the end, together with
    // a fresh gDemoData, for the tests that follow.
    const u8 saved = Game::language;
    for (const Case& c : cases) {
        // A fresh object for each row, so that timeouts read from one command line cannot pass for
        // the defaults of the next.
        gDemoData = DemoData();
        systest::TerminalCapture capture;
        // Seven null entries for at most six arguments: argv[argc] stays null, as it is for a real
        // main.
        char* argv[7] = {};
        for (int i = 0; i < c.argc; i++) argv[i] = const_cast<char*>(c.args[i]);
        gDemoData.Startup(c.argc, argv);
        EXPECT_EQ(Game::language, c.language) << c.argc << " " << c.args[1];
        EXPECT_EQ(gDemoData.inactivityTimeout, c.inactivity);
        EXPECT_EQ(gDemoData.gameplayTimeout, c.gameplay);
        // The volume scale stays at 10 in all the rows, and 10 x 1024 / 10 gives the full 1024.
        EXPECT_EQ(gDemoData.MasterVolume(), 1024);
        const std::string& said = capture.text();
        EXPECT_NE(said.find("DemoData::Startup\n"), std::string::npos);
        char line[64];
        // The printed timeout must be the value in force after the arguments were read: 60 in the
        // first row, 30 in the third.
        std::snprintf(line, sizeof line, "  inactivityTimeout    = %i\n", c.inactivity);
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_NE(said.find("  masterVolScale       = 10\n"), std::string::npos);
        EXPECT_NE(said.find("  dirSector            = 0\n"), std::string::npos);
    }
    gDemoData = DemoData();
    Game::language = saved;
    // The shell's volumes: trunc(masterVolScale x 1024 / 10).
    const struct {
        // A scale of 3 shows the truncation: 3 x 1024 / 10 = 307.2, which gives 307.
        u16 scale;
        s32 volume;
    } volumes[] = {{0, 0}, {3, 307}, {5, 512}, {10, 1024}};
    for (const auto& v : volumes) {
        DemoData d;
        d.masterVolScale = v.scale;
        EXPECT_EQ(d.MasterVolume(), v.volume) << v.scale;
    }
}

// The end of a demo segment says why and returns to the launcher, which does
// not come back.
TEST(DemoData, ShutdownSaysTheReasonAndDoesNotReturn) {
    const char* none[] = {"vorundel", nullptr};
    gDemoData = DemoData();
    // One argument is too few to be read, so the play timeout keeps its default of 960, the number
    // that the message on stderr must name below.
    gDemoData.Startup(1, const_cast<char**>(none));
    systest::TerminalCapture capture;
    bool after = false;
    ::testing::internal::CaptureStderr();
    // The flag is captured by reference and set only if Shutdown returns. A result of 0 with the
    // flag still false means the run ended normally from inside Shutdown.
    const int rc = engtest::run([&] {
        gDemoData.Shutdown(3);
        after = true;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(after);
    EXPECT_NE(capture.text().find("DemoData::ShutDown\n  reason               = 3\n"), std::string::npos);
    // Reason 3 is reported twice: as a number on the terminal, and in words, with the timeout's
    // length, on stderr.
    EXPECT_NE(err.find("the play timeout (960 s of play) ended the run"), std::string::npos) << err;
}

// ---- the splash screen's exits ---------------------------------------------------------------

struct SplashExit : ::testing::Test {
    // Pad 0 points at this member while a test runs. It dies with the fixture, so TearDown has to
    // put the old pads back before then.
    sysController controller{};
    PadManager savedPads;
    u16 savedReason = 0;
    void SetUp() override {
        // The pad manager is saved and restored as raw bytes. The copy also holds the old
        // controller pointer, which the lines below replace.
        std::memcpy(static_cast<void*>(&savedPads), &game.padManager, sizeof savedPads);
        savedReason = game.demoEndReason;
        // The end reason is global and EndOfFrame both reads and writes it. A reason left by
        // another test would end the screen at once.
        game.demoEndReason = kDemoEndNone;
        game.padManager.padCount = 1;
        game.padManager.pads[0].controller = &controller;
        game.padManager.pads[0].idleTime = 0.0f;
    }
    void TearDown() override {
        std::memcpy(static_cast<void*>(&game.padManager), &savedPads, sizeof savedPads);
        game.demoEndReason = savedReason;
    }
};

TEST_F(SplashExit, TheLastCauseTestedWins) {
    // The causes are tested in the order key, timeout, request, demo end or inactivity, and a
    // later one overwrites the status. With key, timeout and request 4 all set the result is
    // SS_EXIT_USER4; with inactivity as well as key and request it is SS_EXIT_TIMEOUT.
    struct Case {
        bool key, timeout;
        int request;
        bool demoEnd, idle;
        int status;
        u16 reasonAfter;
    } cases[] = {
        {false, false, 0, false, false, SS_EXIT_NONE, kDemoEndNone},
        {true, false, 0, false, false, SS_EXIT_KEY, kDemoEndNone},
        {true, true, 0, false, false, SS_EXIT_TIMEOUT, kDemoEndNone},
        {true, true, 4, false, false, SS_EXIT_USER4, kDemoEndNone},
        {true, false, 3, false, false, SS_EXIT_USER3, kDemoEndNone},
        {false, false, 3, true, false, SS_EXIT_TIMEOUT, kDemoEndPlayTime},
        {true, false, 4, false, true, SS_EXIT_TIMEOUT, kDemoEndIdle},
    };
    for (const Case& c : cases) {
        auto screen = std::make_unique<SplashScreen>();
        screen->settings.exitKeys = 0x40;
        screen->settings.timeout = 1.0f;
        // Inactivity is ignored by default, so the switch must be cleared for the idle row to have
        // any effect.
        screen->settings.noInactivityTimeout = 0;
        // One frame adds 0.02 s: 0.99 becomes 1.01 and passes the timeout of 1, while 0.5 becomes
        // 0.52 and stays well short.
        screen->timer = c.timeout ? 0.99f : 0.5f;
        if (c.request) screen->RequestExit(c.request);
        game.demoEndReason = c.demoEnd ? kDemoEndPlayTime : kDemoEndNone;
        // The two idle times lie on either side of 60 s, so the rows without the idle flag also
        // show that 59.9 s is not enough.
        game.padManager.pads[0].idleTime = c.idle ? 60.5f : 59.9f;
        // 0x40 is in exitKeys and 0x10 is not, so the rows without the key still press a button,
        // one that must not count.
        EXPECT_EQ(screen->EndOfFrame(c.key ? 0x40 : 0x10, 0.02f), c.status) << c.key << c.timeout << c.request;
        // Inactivity is recorded as kDemoEndIdle by EndOfFrame itself, whereas a play-time end was
        // already set and must be kept.
        EXPECT_EQ(game.demoEndReason, c.reasonAfter);
        EXPECT_EQ(screen->exitRequest, SS_EXIT_NONE);  // a request is taken once
    }
}

TEST_F(SplashExit, KeysWaitForTheDelayAndInactivityForItsSwitch) {
    auto screen = std::make_unique<SplashScreen>();
    // The mask holds several buttons, and 0x800 alone is enough to match it.
    screen->settings.exitKeys = 0x850;
    screen->settings.keyDelay = 5.0f;
    // The first frame tests the keys at 4.99 and then moves the timer to 5.01, so the same button
    // works one frame later.
    screen->timer = 4.99f;
    EXPECT_EQ(screen->EndOfFrame(0x800, 0.02f), SS_EXIT_NONE);  // the timer passes 5 only after the test
    EXPECT_EQ(screen->EndOfFrame(0x800, 0.02f), SS_EXIT_KEY);
    // With the switch on (the default) inactivity is ignored, a demo end is not.
    game.padManager.pads[0].idleTime = 600.0f;
    EXPECT_EQ(screen->EndOfFrame(0, 0.02f), SS_EXIT_NONE);
    // The switch only stops the screen from detecting inactivity. A reason already recorded, even
    // the idle one, still ends it.
    game.demoEndReason = kDemoEndIdle;
    EXPECT_EQ(screen->EndOfFrame(0, 0.02f), SS_EXIT_TIMEOUT);
    // The first request stands; a second one in the same frame does not replace it.
    EXPECT_EQ(screen->RequestExit(3), SS_EXIT_NONE);
    // RequestExit returns the request that stood before the call: none the first time, 3 the
    // second, which tells the caller that its own 4 was dropped.
    EXPECT_EQ(screen->RequestExit(4), 3);
    EXPECT_EQ(screen->exitRequest, 3);
}

TEST(SplashScreenImages, SixtyFiveImagesStopTheGame) {
    systest::TerminalCapture capture;
    // One more than the limit of 64. The array is static so that the lambda below can use it
    // without a capture.
    static ssStaticImageSettings images[65] = {};
    const int rc = engtest::run([] {
        auto screen = std::make_unique<SplashScreen>();
        screen->DisplayImages(images, 65);
    });
    // The run has to end with a failure code, so the extra image is neither dropped nor cut off
    // silently.
    EXPECT_NE(rc, 0);
    EXPECT_NE(capture.text().find("SplashScreen::DisplayImages-too many images (65, max is 64)"), std::string::npos)
        << capture.text();
}

// ---- backdrops -------------------------------------------------------------------------------

TEST(Backdrop, PulseAndFade) {
    // A fadeTime of 0 in a row means that no fade is started and the pulse alone sets the alpha.
    // In the last row 15 frames are half of 0.5 s, so 200 falls to 100.
    struct Case {
        int index;
        u8 low, high;
        float time;
        u8 fadeFrom, fadeTo;
        float fadeTime;
        int frames;
        u8 alpha;
        bool fading;
    } cases[] = {
        // sin(5t + index) * 0.5 + 0.5 over the range: at t 0, index 0 the middle.
        {0, 128, 136, 0.0f, 0, 0, 0.0f, 1, 132, false},
        {0, 32, 40, 0.0f, 0, 0, 0.0f, 1, 36, false},
        {1, 0, 100, 0.0f, 0, 0, 0.0f, 1, 92, false},  // sin 1 = 0.841
        // A fade holds both ends at the fade alpha: 30 of 60 frames from 0 to 100.
        {0, 128, 136, 0.0f, 0, 100, 1.0f, 30, 50, true},
        {0, 128, 136, 0.0f, 0, 100, 1.0f, 61, 100, false},
        {3, 16, 24, 2.0f, 200, 0, 0.5f, 15, 100, true},
    };
    for (const Case& c : cases) {
        gsBackdrop b;
        gsBackdropSettings s{};
        s.alphaLow = c.low;
        s.alphaHigh = c.high;
        b.Init(c.index, s);
        if (c.fadeTime != 0.0f) {
            // StartFade is given only the end and the duration. It starts from the current alpha,
            // which must therefore be set first.
            b.alpha = c.fadeFrom;
            b.StartFade(c.fadeTo, c.fadeTime);
        }
        // Update takes the clock for the pulse, not a step, so repeating the same time holds the
        // pulse still. A fade advances by a sixtieth of a second with each call, whatever the time
        // says.
        for (int i = 0; i < c.frames; i++) b.Update(c.time);
        EXPECT_EQ(b.alpha, c.alpha) << c.index << " " << c.frames;
        // fadeTime doubles as the sign of a running fade and falls back to 0 when it is over, here
        // by frame 61 of a 60-frame fade.
        EXPECT_EQ(b.fadeTime != 0.0f, c.fading);
        // The stretch swings between 0.5 and 1 and goes on during a fade. For index 3 at time 2 it
        // is sin(3.75) x 0.25 + 0.75, about 0.607.
        EXPECT_FLOAT_EQ(b.stretch, std::sin(1.5f * c.time + 0.25f * c.index) * 0.25f + 0.75f);
    }
}

// Framing a card sprite and a menu text, on the 640 x 448 layout (no display).
TEST(Backdrop, FramesASpriteAndAText) {
    auto sprite = std::make_unique<Sprite_TexNoRot>();
    fontPlaceSprite(sprite.get(), 30000, 31000, 0x7FFF0, 1.0f);
    sprite->width = 32.0f;
    sprite->height = 20.0f;
    gsEffects* fx = reinterpret_cast<gsEffects*>(0x100);  // only kept
    gsBackdrop b;
    // The margins are 128 across and 768 down, added on both sides. The left edge is 30000 - 128 =
    // 29872 and the right one 30000 + 1024 + 128 = 31152.
    ResetBackdrop(b, sprite.get(), 128, 768, fx);
    const gsBackdropSettings& g = b.settings;
    EXPECT_EQ(g.x0, 30000 - 128);
    EXPECT_EQ(g.y0, 31000 - 768);
    EXPECT_EQ(g.x1, 30000 + 32 * 32 + 128);
    EXPECT_EQ(g.y1, 31000 + 32 * 20 + 768);
    EXPECT_EQ(g.z, 0x7FFF0u);
    EXPECT_EQ(g.z1, 0x7FFF0u);
    EXPECT_EQ(g.alphaLow, 128);
    EXPECT_EQ(g.alphaHigh, 136);
    EXPECT_EQ(g.visible, 1u);
    EXPECT_EQ(g.effects, fx);
    EXPECT_EQ(g.blend, 73u);

    struct Case {
        bool centred;
        float scale;
        // The scale acts on the width only: at 0.5 the 1600 units become 800 and the centred left
        // edge moves by 400, to 31600, while both Y values stay those of scale 1.
        s32 x0, y0, x1, y1;
    } cases[] = {
        // A text 1600 wide and 24 high at (32000, 32256): Y = (32256 - 32768) x 448 / 224 + 32768.
        {false, 1.0f, 32000 - 512, 31744 - 384, 32000 + 1600 + 512, 31744 + 16 * 24 + 384},
        // Centred: left moves by 800, top by 8 x 24 (then doubled by the 224-line frame).
        {true, 1.0f, 31200 - 512, 31360 - 384, 31200 + 1600 + 512, 31360 + 16 * 24 + 384},
        {true, 0.5f, 31600 - 512, 31360 - 384, 31600 + 800 + 512, 31360 + 16 * 24 + 384},
    };
    for (const Case& c : cases) {
        TextMessage t;
        t.minX = 32000;
        t.maxX = 33600;
        t.minY = 32256;
        // The message's bounds are in sixteenths, so 24 lines are 384 units.
        t.maxY = 32256 + 24 * 16;
        gsBackdrop tb;
        ResetBackdrop(tb, &t, c.scale, 512, 384, c.centred, fx);
        EXPECT_EQ(tb.settings.x0, c.x0) << c.centred << c.scale;
        EXPECT_EQ(tb.settings.y0, c.y0) << c.centred << c.scale;
        EXPECT_EQ(tb.settings.x1, c.x1) << c.centred << c.scale;
        EXPECT_EQ(tb.settings.y1, c.y1) << c.centred << c.scale;
        // Texts pulse between 32 and 40, far fainter than the 128 to 136 of a card sprite.
        EXPECT_EQ(tb.settings.alphaLow, 32);
        EXPECT_EQ(tb.settings.alphaHigh, 40);
    }
    // Nothing to frame: the backdrop is left as it was.
    gsBackdrop none;
    ResetBackdrop(none, static_cast<Sprite_TexNoRot*>(nullptr), 1, 1, fx);
    ResetBackdrop(none, static_cast<TextMessage*>(nullptr), 1.0f, 1, 1, true, fx);
    // Framing sets visible to 1, as the sprite above shows, so a 0 here means that neither call
    // got that far.
    EXPECT_EQ(none.settings.visible, 0u);
}

// The menu texts' glyphs blend additively: 0 | 2 << 2 | 0 << 4 | 1 << 6.
TEST(Backdrop, TextAlphaModeOnEveryGlyph) {
    auto a = std::make_unique<Sprite_TexNoRot>();
    auto b = std::make_unique<Sprite_TexNoRot>();
    // The null in the middle is a glyph slot without a sprite. It must be skipped without ending
    // the loop, or the third glyph would keep its old mode.
    Sprite_TexNoRot* glyphs[3] = {a.get(), nullptr, b.get()};
    TextMessage t;
    t.sprites = glyphs;
    t.spriteCount = 3;
    ChangeTextAlphaMode(&t, 0, 2, 0, 1, 9);
    // 0 + 8 + 0 + 64 = 72. The last argument, 9, leaves no trace in this value.
    EXPECT_EQ(a->alpha1, 72u);
    EXPECT_EQ(b->alpha1, 72u);
    t.sprites = nullptr;  // the message does not own them
    ChangeTextAlphaMode(nullptr, 0, 2, 0, 1, 0);
}

TEST(Backdrop, LanguageDirectories) {
    // The order is the one the level names use too: 1 French, 2 Italian, 3 German, 4 Spanish.
    const char* const expected[8] = {"OLVA_EN/", "OLVA_FR/", "OLVA_IT/", "OLVA_GE/", "OLVA_SP/", "", "", ""};
    for (unsigned i = 0; i < 8; i++) EXPECT_STREQ(gsLanguageDirectory(i), expected[i]) << i;
}

// A GS-resident stand-in for the shared texture: nothing is allocated or sent.
struct BackdropPacket : ::testing::Test {
    texQV2Image2* image = nullptr;
    gsEffects* fx = nullptr;
    void SetUp() override {
        image = new texQV2Image2("back", TEX_PSMCT32, 64, 32, 0x2000, 0, 0, true);
        // The texture pointer is static, shared by all backdrops, so TearDown must clear it before
        // the image is deleted.
        gsBackdrop::pImage = image;
        fx = new gsEffects();
        fx->fog.image = image;  // a fog with its texture
    }
    void TearDown() override {
        // The fixture owns the image. The effects only borrow it and are detached before they go,
        // so that it is deleted once, at the end.
        fx->fog.image = nullptr;
        delete fx;
        gsBackdrop::pImage = nullptr;
        delete image;
    }
};

TEST_F(BackdropPacket, RegistersAndTheStrip) {
    gsBackdrop b;
    gsBackdropSettings s{};
    s.x0 = 30000;
    s.y0 = 31000;
    s.x1 = 30400;
    s.y1 = 31200;
    s.z = 0x7FFF0;
    s.alphaLow = s.alphaHigh = 40;
    s.visible = 1;
    s.effects = fx;
    s.blend = 73;
    b.Init(2, s);
    // Update normally computes the stretch and the alpha. It is not called here, so both are set
    // by hand to values that are easy to follow into the packet.
    b.stretch = 0.5f;
    b.alpha = 40;
    alignas(16) u128 packet[20] = {};
    u128* p = packet;
    b.Draw(p, packet + 20);
    // Draw takes the write pointer by reference and moves it past what it wrote: one tag, four
    // registers, a second tag and 4 x 3 vertex quadwords, the last at index 17.
    ASSERT_EQ(p - packet, gsBackdrop::kPacketQwords);
    using namespace texgs;
    EXPECT_EQ(packet[0].lo, gifTag(4, false, false, 0, kFlgPacked, 1));
    EXPECT_EQ(packet[0].hi, kRegsAd);
    EXPECT_EQ(packet[1].hi, u64{kTex0_1});
    EXPECT_EQ(packet[1].lo, image->Tex0(TEX_MODULATE, TEX_CONTEXT_1));
    // K is a signed 12-bit field with four fraction bits, starting at bit 32: 0xFC4 - 0x1000 =
    // -60, which is -3.75.
    EXPECT_EQ(packet[2].lo, 0xFC4ull << 32);  // nearest, K -60
    EXPECT_EQ(packet[3].hi, u64{kTexflush});
    EXPECT_EQ(packet[4].lo, 73u);
    EXPECT_EQ(packet[4].hi, u64{kAlpha_1});
    // Four loops of three registers, one loop for each corner, so the corner i starts at quadword
    // 6 + 3i.
    EXPECT_EQ(packet[5].lo, gifTag(4, true, true, 0x15C, kFlgPacked, 3));
    EXPECT_EQ(packet[5].hi, 0x431u);  // RGBAQ, UV, XYZF2
    // Widened by trunc(400 x 0.5) / 2 = 100 on each side; the whole texture.
    const s32 xs[4] = {29900, 30500, 29900, 30500}, ys[4] = {31000, 31000, 31200, 31200};
    // Texture coordinates are in sixteenths of a texel: 64 x 16 = 1024 across and 32 x 16 = 512
    // down.
    const s32 us[4] = {0, 1024, 0, 1024}, vs[4] = {0, 0, 512, 512};
    for (int i = 0; i < 4; i++) {
        s32 w[4];
        std::memcpy(w, &packet[6 + 3 * i], 16);
        EXPECT_EQ(w[0], 128);
        // The fourth word of the colour is the backdrop's current alpha, not one of the limits in
        // its settings.
        EXPECT_EQ(w[3], 40);
        std::memcpy(w, &packet[7 + 3 * i], 16);
        EXPECT_EQ(w[0], us[i]);
        EXPECT_EQ(w[1], vs[i]);
        std::memcpy(w, &packet[8 + 3 * i], 16);
        EXPECT_EQ(w[0], xs[i]) << i;
        EXPECT_EQ(w[1], ys[i]) << i;
        EXPECT_EQ(w[2], 0x7FFF0) << i;
        EXPECT_EQ(w[3], 0) << i;
    }
    // Hidden, without effects or without the fog's texture: nothing.
    for (int k = 0; k < 3; k++) {
        // Each round copies the backdrop that has just been drawn and takes away one condition, so
        // that condition alone explains the missing packet.
        gsBackdrop h = b;
        if (k == 0) h.settings.visible = 0;
        if (k == 1) h.settings.effects = nullptr;
        gsEffects noFog;
        if (k == 2) h.settings.effects = &noFog;
        u128* q = packet;
        h.Draw(q, packet + 20);
        // An unmoved pointer is how the caller learns that there is nothing to send.
        EXPECT_EQ(q, packet) << k;
    }
}

TEST_F(BackdropPacket, NoRoomStopsBeforeWriting) {
    systest::TerminalCapture capture;
    alignas(16) static u128 packet[gsBackdrop::kPacketQwords + 1];
    // A recognisable pattern: if Draw wrote its first tag before checking the room, packet[1]
    // would no longer hold it.
    std::memset(packet, 0xAB, sizeof packet);
    // A local copy, so that the lambda captures the pointer itself rather than the fixture.
    gsEffects* effects = fx;
    const int rc = engtest::run([effects] {
        gsBackdrop b;
        gsBackdropSettings s{};
        s.visible = 1;
        s.effects = effects;
        b.Init(0, s);
        u128* p = packet + 1;
        // Writing starts at index 1 and the end is at kPacketQwords, which leaves kPacketQwords -
        // 1, just too few.
        b.Draw(p, packet + gsBackdrop::kPacketQwords);  // one quadword short
    });
    EXPECT_NE(rc, 0);
    EXPECT_NE(capture.text().find("GameShell::UpdateDrawFrontEnd-aBackdropPacket is too small."), std::string::npos);
    EXPECT_EQ(packet[1].lo, 0xABABABABABABABABull);
}

// ---- cards -----------------------------------------------------------------------------------

// On the console: a card's fade flushes the data cache as it writes the sprite.
TEST(Card, FadesUpStartLateAndNoneIsAtOnce) {
    ASSERT_EQ(engtest::run([] {
        // Only fades upwards wait. At 0.025 s a frame two frames use up the 0.05 s, and the third
        // gives 128 x 0.025 / 0.5 = 6.4, cut to 6. Downwards two frames already count: 128 - 96 x
        // 0.1 = 118.4, cut to 118.
        struct Case {
            u8 from, to;
            float seconds;
            int frames;
            float frameTime;
            u8 alpha;
            bool fading;
        } cases[] = {
            {0, 128, 0.0f, 0, 0.02f, 128, false},   // at once
            {0, 128, 0.5f, 2, 0.025f, 0, true},     // 0.05 s: the late start
            {0, 128, 0.5f, 3, 0.025f, 6, true},     // 0.025 of 0.5 s
            {0, 128, 0.5f, 24, 0.025f, 128, false},
            {128, 32, 0.5f, 2, 0.025f, 118, true},  // down at once: 0.05 of 0.5 s
            {128, 32, 0.5f, 21, 0.025f, 32, false},
        };
        for (const Case& c : cases) {
            auto sprite = std::make_unique<Sprite_TexNoRot>();
            // The starting alpha comes from the sprite's second corner colour, so it is set before
            // the card is given the sprite.
            sprite->colour[1].a = c.from;
            gsCard card;
            card.Init(sprite.get());
            card.StartFade(c.to, c.seconds);
            // The target is known as soon as the fade is started, before a single Update has moved
            // the alpha.
            EXPECT_EQ(card.GetTargetAlpha(), c.to);
            for (int i = 0; i < c.frames; i++) card.Update(c.frameTime);
            EXPECT_EQ(sprite->colour[1].a, c.alpha) << int(c.from) << ">" << int(c.to) << " " << c.frames;
            EXPECT_EQ(card.fadeTime != 0.0f, c.fading);
            // The sprite changes pass with its alpha: 128, which is full opacity for the GS,
            // belongs in pass 0 and anything else in pass 1.
            EXPECT_EQ(sprite->pass, c.alpha != 128 ? 1 : 0);
        }
        // A card without a sprite accepts a fade but does not start it, so callers need not check
        // for an empty card first.
        gsCard none;
        none.StartFade(128, 0.5f);
        EXPECT_EQ(none.fadeTime, 0.0f);
        EXPECT_EQ(none.GetTargetAlpha(), 0);
              }),
              0);
}

TEST(Card, PictureOfASlotsLevel) {
    // The level of a save slot may be any number. 0xFFFF, 38 to 40 and 200 all fall back to the
    // question mark, so the name lookup stays inside the table.
    struct Case {
        unsigned level;
        const char* picture;
    } cases[] = {{0xFFFF, "question.at"}, {27, "necro.at"}, {13, "ruins.at"}, {15, "burial.at"}, {20, "keep.at"},
                 {9, "village.at"},       {38, "question.at"}, {39, "question.at"}, {40, "question.at"},
                 {200, "question.at"}};
    for (const Case& c : cases)
        EXPECT_STREQ(gsCardImageNames[GetCardImageIndexOfSummary(c.level)], c.picture) << c.level;
    // The second function takes a real level and is checked by index, since the pictures are
    // stored in that order.
    EXPECT_EQ(GetCardImageIndex(eLevel(12)), 0u);
    EXPECT_EQ(GetCardImageIndex(eLevel(25)), 5u);
    // The names match the demo disc's pictures.
    for (int i = 0; i < 8; i++) EXPECT_STREQ(gsCardImageNames[i], fixtures::kDemoCardPictures[i]);
}

TEST(Card, LevelNamesByLanguage) {
    // The accented letters are single bytes. The hex escape stops at the O because it is not a hex
    // digit; a following letter from A to F would be swallowed. Each name has one x for both
    // spellings, further left for the longer names here.
    struct Case {
        unsigned language;
        int index;
        const char* upper;
        const char* lower;
        s32 x;
    } cases[] = {{0, 1, "RUINS OF VAZI", "ruins of vazi", -90}, {3, 1, "DIE RUINEN VON VAZI", "die ruinen von vazi", -150},
                 {1, 0, "VIDE", "vide", -30},  {4, 0, "VAC\xCDO", "vac\xEDo", -30},
                 {6, 6, "RAHTUTUSAI", "rahtutusai", -80}, {2, 1, "ROVINE DI VAZI", "rovine di vazi", -110}};
    for (const Case& c : cases) {
        const gsLevelName& n = gsLevelNames(c.language)[c.index];
        EXPECT_STREQ(n.upper, c.upper);
        EXPECT_STREQ(n.lower, c.lower);
        EXPECT_EQ(n.x, c.x);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
