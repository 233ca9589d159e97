// The title shell's screens on a disc with the demo's shell pictures: a logo
// screen that a key ends, and the title's tattoo and logo drawn by their
// effects over a splash screen. VORUNDEL_SHELL_SHOTS=DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "fixtures/demo_shell.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "shell/mcgame_save.h"
#include "shell/shellscreens.h"
#include "shell/splash.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct TitleRun {
    gsCard* cards = nullptr;
    gsBackdrop* backdrops = nullptr;
    u128* packet = nullptr;
    float clock = 0.0f;
    int frames = 0;
    const char* shot = "title.png";
    int logoPixels = 0;
    s32 logoAlpha = -1;
    Sprite_TexNoRot* logo = nullptr;
};
TitleRun gTitle;

void readTitle(SplashScreen* screen, int) {
    gTitle.frames++;
    if (gTitle.backdrops) UpdateDrawFrontEnd(gTitle.backdrops, gTitle.clock, gTitle.packet);
    if (gTitle.cards) UpdateCardSprites(gTitle.cards);
    gTitle.logo = screen->sprites[1];
    // The logo is counted in the top-left quarter only (a kept shot wants the whole frame).
    if (gTitle.frames == 1 && !std::getenv("VORUNDEL_SHELL_SHOTS"))
        demotest::drawOnlyRectangle(0, 0, demotest::frameWidth() / 2 - 1, demotest::frameHeight() / 2 - 1);
    if (gTitle.frames == 40) {
        // The logo's gold in the top-left quarter (the fog under it is grey).
        for (int y = 0; y < demotest::frameHeight() / 2; y += 2)
            for (int x = 0; x < demotest::frameWidth() / 2; x += 4) {
                const u32 p = demotest::shownPixel(x, y);
                if ((p & 0xFF) > 120 && (p & 0xFF) > ((p >> 16) & 0xFF) + 40) gTitle.logoPixels++;
            }
        gTitle.logoAlpha = screen->sprites[1] ? screen->sprites[1]->colour[1].a : -1;
        demotest::keepPicture("VORUNDEL_SHELL_SHOTS", gTitle.shot);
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
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) files.push_back(std::move(f));
    // The necropolis, for the save card that shows it (a slot naming a level
    // not on the disc shows as damaged).
    files.push_back({"levels/necro2/envview.env", std::vector<u8>(16, 1)});
    return files;
}

int runOnShellDisc(const std::vector<fixtures::PadScriptStep>& pad, const std::function<void()>& body) {
    const std::string dir = padtest::resetHost("shell");
    host::options().padScript = dir + "/pad.txt";
    if (!fixtures::writePadScript(host::options().padScript, pad)) return -1;
    engtest::mountDisc(demotest::ruinsWad(shellDiscFiles()));
    // No level runs here: every field is drawn, whatever an earlier level run chose.
    demotest::levelRun() = demotest::LevelRun{};
    demotest::pendingDrawing() = demotest::LevelRun{};
    host::gsSetDrawing(true);
    host::padScriptWait(true);
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        engAntiAliasOn(1);
        InitGameBasics();
        game.frontendManager.init("scripts\\shell.txt");
        body();
    });
    host::gsDrawWhole();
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
                                      gsEffects fx{};
                                      fx.logoTargetAlpha = 128;
                                      fx.logoAlphaRate = 0.025f;
                                      fx.tattooTargetY = fx.logoTargetY = 48;
                                      const int value = static_cast<int>(reinterpret_cast<uintptr_t>(&fx));
                                      const ssStaticImageSettings images[2] = {
                                          {"sprite/tattoo.at", 0, 48, 500, TattooEffect, value},
                                          {"sprite/logo0.at", 0, 48, 600, LogoSpriteEffect, value}};
                                      ssSplashScreenSettings s;
                                      s.update = readTitle;
                                      SplashScreen screen;
                                      screen.Init(s, images, 2);
                                      status = screen.Run();
                                      EXPECT_EQ(fx.fog.image, nullptr);  // the tattoo's end destroyed the fog
                                      EXPECT_EQ(screen.sprites[0], nullptr);
                                      EXPECT_EQ(screen.textures[1], nullptr);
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

// Three slots: the necropolis with the story finished, an empty one and a
// damaged one whose level is past every table.
TEST(DemoShellScreens, SaveCardsShowTheirPicturesOverBackdropsWithTheirTexts) {
    gTitle = TitleRun{};
    gTitle.shot = "cards.png";
    std::string times[3], done[3];
    bool shows[3][kGsCardImages] = {};
    u8 cardAlpha[3] = {}, backdropAlpha = 0;
    int status = -1;
    const int rc = runOnShellDisc({{0, 0, 0, padtest::input(0)}}, [&] {
        game.loadStringTable();
        texQV2Image2* images[kGsCardImages];
        InitCardImages(images);
        LoadCardImages(images);
        gsBackdrop::Startup();
        struct Slot {
            u32 used;
            u16 level, flags;
            u32 seconds;
        } const slots[3] = {{1, 27, 0x2, 3660}, {0, kMcgEmptyLevel, 0, 0}, {1, 45, 0, 59}};
        mcgResetSummaries();
        FrontendManager& fe = game.frontendManager;
        for (int i = 0; i < 3; i++) {
            mcgGameBufferSummary* m = mcgGetSummaryData(i);
            m->used = slots[i].used;
            m->level = slots[i].level;
            m->flags = slots[i].flags;
            m->gameSeconds = slots[i].seconds;
            // Where the front-end script lays the cards out (640 x 224).
            char name[20], value[8];
            std::snprintf(name, sizeof name, "FrontEndCard%iX", i);
            std::snprintf(value, sizeof value, "%i", -200 + 200 * i);
            fe.fe_set_data(name, value);
            std::snprintf(name, sizeof name, "FrontEndCard%iY", i);
            fe.fe_set_data(name, "-20");
        }
        gsCard cards[3]{};
        CreateCardSprites(cards, images);
        for (int i = 0; i < 3; i++)
            for (u32 k = 0; k < kGsCardImages; k++)
                shows[i][k] = cards[i].sprite && images[k] && cards[i].sprite->anim.texture == images[k];
        StartCardSpriteFade(cards, 128, 0.25f);
        GetCardGameTimes();
        GetCardCompletedText();
        for (int i = 0; i < 3; i++) {
            const char* letter = i == 0 ? "A" : i == 1 ? "B" : "C";
            times[i] = fe.fe_get_data((std::string("feGame") + letter + "Time").c_str());
            done[i] = fe.fe_get_data((std::string("feGame") + letter + "Completed").c_str());
        }
        // The backdrops draw only while the effects block's fog has its texture:
        // the title's tattoo makes it.
        gsEffects fx{};
        fx.logoTargetAlpha = 128;
        fx.logoAlphaRate = 0.025f;
        fx.tattooTargetY = fx.logoTargetY = 48;
        const int value = static_cast<int>(reinterpret_cast<uintptr_t>(&fx));
        const ssStaticImageSettings title[2] = {{"sprite/tattoo.at", 0, 48, 500, TattooEffect, value},
                                                 {"sprite/logo0.at", 0, 48, 600, LogoSpriteEffect, value}};
        gsBackdrop backdrops[kGsBackdrops]{};
        for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
        for (int i = 0; i < 3; i++) ResetBackdrop(backdrops[i], cards[i].sprite, 128, 768, &fx);
        ResetBackdrop(backdrops[3], cards[0].sprite, 128, 768, nullptr);  // no effects block: not drawn
        alignas(16) static u128 packet[kGsBackdropPacketBytes / sizeof(u128)];
        gTitle.cards = cards;
        gTitle.backdrops = backdrops;
        gTitle.packet = packet;
        ssSplashScreenSettings s;
        s.update = readTitle;
        SplashScreen screen;
        screen.Init(s, title, 2);
        status = screen.Run();
        for (int i = 0; i < 3; i++) cardAlpha[i] = cards[i].sprite ? static_cast<u8>(cards[i].sprite->colour[1].a) : 0;
        backdropAlpha = backdrops[0].alpha;
        gTitle = TitleRun{};
        DestroyCardSprites(cards);
        DestroyCardImages(images);
        gsBackdrop::Shutdown();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(status, SS_EXIT_USER4);
    // 27 shows the necropolis; the empty slot and the damaged level the empty-slot picture.
    EXPECT_TRUE(shows[0][6]);
    EXPECT_TRUE(shows[1][0]);
    EXPECT_TRUE(shows[2][0]);
    EXPECT_EQ(times[0], "  1:01");
    EXPECT_EQ(times[1], " ");
    EXPECT_EQ(times[2], "  0:00");
    EXPECT_EQ(done[0], "COMPLETED");
    EXPECT_EQ(done[1], " ");
    EXPECT_EQ(done[2], " ");
    for (u8 a : cardAlpha) EXPECT_EQ(a, 128);
    EXPECT_GE(backdropAlpha, 128);
    EXPECT_LE(backdropAlpha, 136);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
