// The demo disc's ruins script in a run of the level: on the options page
// circle opens the gallery, which prints the five unlock lists as their
// cards for the unlock words of the moment; circle again brings the page back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "sprite/font.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The fields the pad acts in: start, circle, circle again; the pictures
// looked at: the page, the gallery, the page again.
constexpr u64 kWords = 3, kOpen = 10, kGallery = 30, kBack = 50;
constexpr u64 kBefore = 5, kPage = 22, kShown = 42, kPageAgain = 62;

// What the gallery prints: a card's text and the list variable it shows.
struct Card {
    const char* text;
    const char* variable;
    const char* shows;
};
const Card kCards[] = {
    {"g_arenas_0", "system_arenas_0", "cardQ0"},         {"g_arenas_1", "system_arenas_1", "cardARENA1"},
    {"g_cheat_card2", "system_cheat_card2", "cardUNLM_ARROW"}, {"g_cheat_card3", "system_cheat_card3", "cardQ0"},
    {"g_level_0", "system_level_0", "cardRUINS"},        {"g_level_1", "system_level_1", "cardQ1"},
    {"g_movie_1", "system_movie_1", "cardMIM"},          {"g_movie_K", "system_movie_K", "cardCON9"},
    {"g_movie_J", "system_movie_J", "cardQ1"},           {"g_outfit_card2", "system_outfit_card2", "cardOUTFITC"},
    {"g_outfit_card8", "system_outfit_card8", "card2"},
};

struct Look {
    bool page = false;
    int cards = 0;  // cards printed with the glyphs of what their list variable shows
    int printed = 0;  // gallery texts held in their variables
    int wornGlyphs = -1;
    int ink = -1;
};

struct GalleryRun {
    Look before, page, shown, pageAgain;
    std::vector<std::string> wrong;
} gRun;

TextMessage* message(const char* name) { return game.frontendManager.fe_get_text(name); }

// White glyphs over the frame.
int ink() {
    int n = 0;
    for (int y = 0; y < demotest::frameHeight(); y++)
        for (int x = 0; x < demotest::frameWidth(); x++) {
            const u32 c = demotest::drawnPixel(x, y);
            if ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) > 200) n++;
        }
    return n;
}

Look look(bool gallery) {
    Look l;
    l.page = message("pv0") != nullptr;
    for (const Card& c : kCards) {
        const TextMessage* m = message(c.text);
        l.printed += m != nullptr;
        const dvar* v = game.frontendManager.variables.lookup(c.variable);
        const bool right = m && v && v->type == kVarText && std::strcmp(v->text.c_str(), c.shows) == 0 &&
                           m->spriteCount == std::strlen(c.shows);
        l.cards += right;
        if (gallery && !right) gRun.wrong.push_back(c.text);
    }
    if (const TextMessage* m = message("g_outfit_worn")) l.wornGlyphs = m->spriteCount;
    engWaitD1();
    l.ink = ink();
    demotest::keepPicture("VORUNDEL_GALLERY_SHOTS", "gallery" + std::to_string(demotest::levelField()) + ".png", true);
    return l;
}

void galleryFrame() {
    GalleryRun& r = gRun;
    const u64 field = demotest::levelField();
    // Arena 1, cheat 2 and outfit C unlocked, outfits 1 and 3 worn, the
    // ruins beaten, movie cards 0, 1 and 20.
    if (field == kWords) {
        Game::fPlayer1SecretCodeFlags0 = (1u << 28) | (1u << 13) | (1u << 1);
        Game::fPlayer1SecretCodeActiveFlags0 = (1u << 0) | (1u << 2);
        Game::sFlags = (Game::sFlags | (1ull << 13)) & ~(1ull << 41);
        Game::fPlayer1SecretCodeFlags1 = 0x3 | (1u << 20);
    }
    if (field == kBefore) r.before = look(false);
    if (field == kPage) r.page = look(false);
    if (field == kShown) r.shown = look(true);
    if (field == kPageAgain) {
        r.pageAgain = look(false);
        demotest::endLevel();
    }
}

std::vector<fixtures::PadScriptStep> presses() {
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, padtest::input(0)}};
    for (auto [field, button] :
         std::vector<std::pair<u64, u16>>{{kOpen, kPadStart}, {kGallery, kPadCircle}, {kBack, kPadCircle}}) {
        steps.push_back({field, 0, 0, padtest::input(button)});
        steps.push_back({field + 4, 0, 0, padtest::input(0)});
    }
    return steps;
}

TEST(RuinsGallery, PrintsTheUnlockListsAndGoesBack) {
    gRun = GalleryRun{};
    const u64 story = Game::sFlags;
    const u32 items = Game::fPlayer1SecretCodeFlags0, movies = Game::fPlayer1SecretCodeFlags1;
    const u32 active = Game::fPlayer1SecretCodeActiveFlags0;
    // Each look reads the frame its field draws: that field and the two before it are drawn.
    demotest::drawPicturesAround({kBefore, kPage, kShown, kPageAgain}, 2, 0);
    const int rc = demotest::runRuins(galleryFrame, presses(), fixtures::demoStringTableFiles());
    Game::sFlags = story;
    Game::fPlayer1SecretCodeFlags0 = items;
    Game::fPlayer1SecretCodeFlags1 = movies;
    Game::fPlayer1SecretCodeActiveFlags0 = active;
    ASSERT_EQ(rc, 0);
    const GalleryRun& r = gRun;
    EXPECT_TRUE(r.page.page);
    EXPECT_EQ(r.page.printed, 0);
    // The gallery in place of the page: every card shows what its list gives.
    EXPECT_FALSE(r.shown.page);
    EXPECT_EQ(r.shown.cards, static_cast<int>(std::size(kCards)));
    EXPECT_TRUE(r.wrong.empty()) << r.wrong.front();
    EXPECT_EQ(r.shown.wornGlyphs, 6) << "WORN-3";
    EXPECT_GT(r.shown.ink, r.before.ink + 300) << "the lists are not drawn: " << r.before.ink << " " << r.page.ink;
    // Circle again: the gallery's texts are gone and the page is back.
    EXPECT_TRUE(r.pageAgain.page);
    EXPECT_EQ(r.pageAgain.printed, 0);
    EXPECT_EQ(r.pageAgain.wornGlyphs, -1);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
