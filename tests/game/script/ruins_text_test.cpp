// The demo disc's ruins script in a run of the level, with the demo's string
// tables: the title from the table fades in at its place, holds and goes, the
// hint follows in a window, and three fresh presses of cross show in the
// counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/demo_text.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "texManager/texSticker.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The box a message's glyphs were placed in, in pixels of the display.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct RuinsText {
    bool french = false;
    float titleBorn = -1.0f;
    s32 titleX = 0, titleY = 0;
    u16 titleGlyphs = 0;
    bool titleCentred = false;
    Box titleBox;  // where the title's glyphs are drawn
    int goldEarly = -1, goldHeld = -1, goldAfter = -1;
    int goldHeldFirst = -1;  // the first of the two frames the held title is counted on
    bool titleVariableGone = false;
    bool hintShown = false;
    int hintLines = -1;
    bool counted = false;  // the counter looked at after the presses
    float presses = -1.0f;
    u16 counterGlyphs = 0;
    s32 counterX = 0, counterY = 0;
    bool counterEndsInThree = false;
    int counterInk = -1;
} gRun;

constexpr u64 kPresses[3] = {58, 88, 118};

Box boxOf(const TextMessage* m) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int left = 2048 - d->settings.width / 2, top = 2048 - d->settings.height / 2;
    Box b{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (u32 i = 0; i < m->spriteCount; i++)
        if (const Sprite_TexNoRot* s = m->sprites[i]) {
            const int x = fontSpriteWord(s, 0) / 16 - left, y = fontSpriteWord(s, 1) / 16 - top;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x + static_cast<int>(s->width * 2 * m->fx.scale));
            b.y1 = std::max(b.y1, y + static_cast<int>(s->height * 2 * m->fx.scale));
        }
    return b;
}

// Pixels of the drawn frame in the box, widened by `margin`, that pass `test`.
template <class F>
int countPixels(const Box& b, int margin, F test) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    int n = 0;
    for (int y = b.y0 - margin; y < b.y1 + margin; y++)
        for (int x = b.x0 - margin; x < b.x1 + margin; x++)
            if (x >= 0 && y >= 0 && x < d->settings.width && y < d->settings.height && test(demotest::drawnPixel(x, y)))
                n++;
    return n;
}

// The pixels countPixels(b, margin, ...) reads, as a box of the frame (corners included).
Box countedBox(const Box& b, int margin) {
    return {b.x0 - margin, b.y0 - margin, b.x1 + margin - 1, b.y1 + margin - 1};
}

// Frames drawn only in the box (clamped to the frame) from the next picture on.
void drawOnly(const Box& b) {
    demotest::drawOnlyRectangle(std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, demotest::frameWidth() - 1),
                                std::min(b.y1, demotest::frameHeight() - 1));
}

// The title's steady colour, a deep yellow, at full strength.
bool gold(u32 c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return r > 180 && g > 120 && g < r && b < 80;
}
// The counter's white over the sky's blue.
bool ink(u32 c) { return (c & 0xFF) > 170 && ((c >> 8) & 0xFF) > 170 && ((c >> 16) & 0xFF) > 170; }

// Script units as the text commands place them (y after its whole part).
s32 drawingY(int units) { return 2045 + static_cast<s32>(static_cast<float>(units) * 0.46f); }
const s32 kTitleX = 2045 + fixtures::kDemoTitleX, kTitleY = drawingY(fixtures::kDemoTitleY);
const s32 kCounterX = 2045 + fixtures::kDemoCounterX, kCounterY = drawingY(fixtures::kDemoCounterY);

void ruinsFrame() {
    RuinsText& r = gRun;
    FontManager* fm = game.sfxManager.fontManager;
    FrontendManager& fe = game.frontendManager;
    if (!fm) return;
    const float now = fe_now();
    const u64 field = demotest::levelField();
    // The pictures the title and the counter are counted on, from a few
    // fields (a tenth of a second) before: the title's first frame, its held
    // frames from 1.8 s on, and its frame from 4.8 s on; the counter's field.
    const float age = r.titleBorn < 0.0f ? -1.0f : now - r.titleBorn;
    if (r.titleBorn < 0.0f || (r.goldHeld < 0 && age >= 1.7f) || (!r.french && r.goldAfter < 0 && age >= 4.7f) ||
        (!r.french && !r.counted && field + 6 > kPresses[2] + 40))
        demotest::drawNextField();
    if (TextMessage* title = fe.fe_get_text("title")) {
        r.titleBox = boxOf(title);
        auto goldCount = [&r] { return countPixels(r.titleBox, 2, gold); };
        if (r.titleBorn < 0.0f) {
            r.titleBorn = title->start;
            r.titleX = title->cursorX;
            r.titleY = title->cursorY;
            r.titleGlyphs = title->spriteCount;
            r.titleCentred = title->fx.flags & kTextCentred;
            engWaitD1();
            r.goldEarly = goldCount();
            // The title's box is all the test reads until the counter.
            drawOnly(countedBox(r.titleBox, 2));
        } else if (r.goldHeld < 0 && now - r.titleBorn >= 1.8f) {
            engWaitD1();
            // Successive frames draw alternate fields, which cover the glyphs
            // unequally: the held title is counted on two frames in a row and
            // the larger count kept, whichever field comes first.
            const int n = goldCount();
            if (r.goldHeldFirst < 0) r.goldHeldFirst = n;
            else r.goldHeld = std::max(r.goldHeldFirst, n);
        }
    }
    if (r.french) {
        if (r.goldHeld >= 0) demotest::endLevel();
        return;
    }
    if (r.titleBorn >= 0.0f && r.goldAfter < 0 && now - r.titleBorn >= 4.8f) {
        r.titleVariableGone = fe.variables.lookup("title") == nullptr;
        engWaitD1();
        r.goldAfter = countPixels(r.titleBox, 2, gold);
    }
    if (TextMessage* hint = fe.fe_get_text("hint")) {
        r.hintShown = true;
        if (hint->window) r.hintLines = hint->window->lineCount;
    }
    // The counter is read with the title's box from here on (a few fields before its picture).
    if (field == kPresses[2] + 31 && r.titleBorn >= 0.0f)
        if (TextMessage* counter = fe.fe_get_text("counter")) {
            const Box t = countedBox(r.titleBox, 2), c = countedBox(boxOf(counter), 1);
            drawOnly({std::min(t.x0, c.x0), std::min(t.y0, c.y0), std::max(t.x1, c.x1), std::max(t.y1, c.y1)});
        }
    if (field > kPresses[2] + 40 && !r.counted) {
        r.counted = true;
        const dvar* p = fe.variables.lookup("presses");
        if (p && p->type == kVarNumber) r.presses = p->value;
        if (TextMessage* counter = fe.fe_get_text("counter")) {
            r.counterGlyphs = counter->spriteCount;
            r.counterX = counter->cursorX;
            r.counterY = counter->cursorY;
            const Sprite_TexNoRot* last = counter->spriteCount ? counter->sprites[counter->spriteCount - 1] : nullptr;
            const int three = fm->GlyphIndex(0, '3');
            if (last && last->vtx && three >= 0) {
                u32 u;
                std::memcpy(&u, &last->vtx->uv1, 4);
                r.counterEndsInThree = static_cast<int>(u / 16) == static_cast<int>(fm->fonts[0]->records[three].x);
            }
            engWaitD1();
            r.counterInk = countPixels(boxOf(counter), 1, ink);
        }
    }
    if ((r.goldAfter >= 0 && r.hintShown && r.counted) || field > 758)
        demotest::endLevel();
}

std::vector<fixtures::PadScriptStep> threePresses() {
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, padtest::input(0)}};
    for (u64 f : kPresses) {
        steps.push_back({f, 0, 0, padtest::input(kPadCross)});
        steps.push_back({f + 12, 0, 0, padtest::input(0)});
    }
    return steps;
}

TEST(RuinsScriptText, TitleHintAndCounter) {
    gRun = RuinsText{};
    demotest::drawNoPictures();  // but those the hook counts pixels on
    ASSERT_EQ(demotest::runRuins(ruinsFrame, threePresses(), fixtures::demoStringTableFiles()), 0);
    const RuinsText& r = gRun;
    // The title from Us.str, centred at its place, twice the size.
    ASSERT_GE(r.titleBorn, 0.0f) << "no title";
    EXPECT_EQ(r.titleGlyphs, std::string("THE RUINS").size());
    EXPECT_EQ(r.titleX, kTitleX * 16);
    EXPECT_EQ(r.titleY, kTitleY * 16);
    EXPECT_TRUE(r.titleCentred);
    // It fades in, shows, and is gone with its variable after its four seconds.
    EXPECT_GT(r.goldHeld, 80);
    EXPECT_LT(r.goldEarly, r.goldHeld / 4);
    EXPECT_LT(r.goldAfter, 10);
    EXPECT_TRUE(r.titleVariableGone);
    // Then the hint, over two lines of its window.
    EXPECT_TRUE(r.hintShown);
    EXPECT_GE(r.hintLines, 1);
    // Three presses counted and drawn: "Presses: 3".
    EXPECT_EQ(r.presses, 3.0f);
    EXPECT_EQ(r.counterGlyphs, std::string("Presses: 3").size());
    EXPECT_EQ(r.counterX, kCounterX * 16);
    EXPECT_EQ(r.counterY, kCounterY * 16);
    EXPECT_TRUE(r.counterEndsInThree);
    EXPECT_GT(r.counterInk, 20);
}

// Language 1 (a launcher language of 1) prints the French title.
TEST(RuinsScriptText, FrenchTitle) {
    gRun = RuinsText{};
    gRun.french = true;
    const u8 saved = Game::language;
    Game::language = 1;
    demotest::drawNoPictures();  // but those the hook counts pixels on
    const int rc = demotest::runRuins(ruinsFrame, {}, fixtures::demoStringTableFiles());
    Game::language = saved;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(gRun.titleGlyphs, std::string("LES RUINES").size());
    // Ten glyphs to the English title's eleven, over whatever the level shows behind them.
    EXPECT_GT(gRun.goldHeld, 60);
    EXPECT_LT(gRun.goldEarly, gRun.goldHeld / 4);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
