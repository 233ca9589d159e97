// The title shell's screens on a disc with the demo's shell pictures: a logo
// screen that a key ends, and the title's tattoo and logo drawn by their
// effects over a splash screen. VORUNDEL_SHELL_SHOTS=DIR keeps the pictures.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/demo_shell.h"
#include "fixtures/script_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "shell/shellscreens.h"
#include "shell/splash.h"
#include "tSystem/sysControl.h"

namespace {

struct TitleRun {
    int frames = 0;
    int logoPixels = 0;
    s32 logoAlpha = -1;
    Sprite_TexNoRot* logo = nullptr;
};
TitleRun gTitle;

void readTitle(SplashScreen* screen, int) {
    gTitle.frames++;
    gTitle.logo = screen->sprites[1];
    if (gTitle.frames == 40) {
        // The logo's gold in the top-left quarter (the fog under it is grey).
        for (int y = 0; y < demotest::frameHeight() / 2; y += 2)
            for (int x = 0; x < demotest::frameWidth() / 2; x += 4) {
                const u32 p = demotest::shownPixel(x, y);
                if ((p & 0xFF) > 120 && (p & 0xFF) > ((p >> 16) & 0xFF) + 40) gTitle.logoPixels++;
            }
        gTitle.logoAlpha = screen->sprites[1] ? screen->sprites[1]->colour[1].a : -1;
        demotest::keepPicture("VORUNDEL_SHELL_SHOTS", "title.png");
        screen->RequestExit(SS_EXIT_USER4);
    }
}

// The shell's script: MAIN, parked.
std::vector<fixtures::WadFile> shellDiscFiles() {
    fixtures::ScriptWriter w;
    w.label("MAIN");
    fixtures::parkThread(w);
    std::vector<fixtures::WadFile> files = fixtures::demoShellFiles();
    files.push_back({"scripts\\shell.txt", w.bytes()});
    return files;
}

int runOnShellDisc(const std::vector<fixtures::PadScriptStep>& pad, const std::function<void()>& body) {
    const std::string dir = padtest::resetHost("shell");
    host::options().padScript = dir + "/pad.txt";
    if (!fixtures::writePadScript(host::options().padScript, pad)) return -1;
    engtest::mountDisc(demotest::ruinsWad(shellDiscFiles()));
    host::padScriptWait(true);
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        engAntiAliasOn(1);
        InitGameBasics();
        game.frontendManager.init("scripts\\shell.txt");
        body();
    });
    host::padScriptWait(false);
    engtest::mountDisc();
    return rc;
}

TEST(DemoShellScreens, APublisherScreenEndsOnCrossAndTheTitleDrawsItsLogo) {
    u64 publisherFields = 0;
    int status = -1;
    gTitle = TitleRun{};
    // Cross from the screen's tenth field (the script counts from its start).
    const std::vector<fixtures::PadScriptStep> taps = {{0, 0, 0, padtest::input(0)},
                                                       {10, 0, 0, padtest::input(kPadCross)},
                                                       {14, 0, 0, padtest::input(0)}};
    const int rc = runOnShellDisc(taps, [&] {
                                      const u64 start = host::fieldCount();
                                      host::padScriptStart();
                                      ShowPublisherScreen();
                                      publisherFields = host::fieldCount() - start;
                                      auto fx = std::make_unique<gsEffects>();
                                      fx->logoTargetAlpha = 128;
                                      fx->logoAlphaRate = 0.025f;
                                      fx->tattooTargetY = fx->logoTargetY = 48;
                                      const int value = static_cast<int>(reinterpret_cast<uintptr_t>(fx.get()));
                                      const ssStaticImageSettings images[2] = {
                                          {"sprite/tattoo.at", 0, 48, 500, TattooEffect, value},
                                          {"sprite/logo0.at", 0, 48, 600, LogoSpriteEffect, value}};
                                      ssSplashScreenSettings s;
                                      s.update = readTitle;
                                      auto screen = std::make_unique<SplashScreen>();
                                      screen->Init(s, images, 2);
                                      status = screen->Run();
                                      EXPECT_EQ(fx->fog.image, nullptr);  // the tattoo's end destroyed the fog
                                      EXPECT_EQ(screen->sprites[0], nullptr);
                                      EXPECT_EQ(screen->textures[1], nullptr);
                                  });
    EXPECT_EQ(rc, 0);
    // The cross press ends the screen well before its 5 s (250 fields).
    EXPECT_GE(publisherFields, 10u);
    EXPECT_LT(publisherFields, 20u);
    EXPECT_EQ(status, SS_EXIT_USER4);
    EXPECT_EQ(gTitle.frames, 40);
    // The logo fades in towards 128 at 0.025 of the distance a frame.
    EXPECT_GT(gTitle.logoAlpha, 40);
    EXPECT_LT(gTitle.logoAlpha, 128);
    EXPECT_GT(gTitle.logoPixels, 100);
}

}  // namespace
