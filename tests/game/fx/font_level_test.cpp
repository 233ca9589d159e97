// Text in a level of the demo disc: the effects load the demo font, and a
// frame hook prints a message that fades in and opens a subtitle window whose
// line is revealed a character at a time; the frames show both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "sprite/font.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct TextRun {
    int frame = 0;
    int fonts = -1;
    u16 rangeFirst = 0, rangeLast = 0;
    bool ringGlyph = false;
    TextMessage* message = nullptr;
    TextWindow* window = nullptr;
    struct Sample {
        int frame;
        float now;
        u32 arrow;      // the arrow's ink pixel
        int lit;        // text pixels in the subtitle window (white text under the translucent backdrop)
        int revealed;
    };
    std::vector<Sample> samples;
} gText;

constexpr int kStart = 3;
constexpr int kArrowY = 2078;  // the message's line (GS pixels)
constexpr int kWindow[4] = {-200, -150, 200, -60};  // the subtitle window (screen units about the centre)
// A window's row in GS pixels, as the font manager places it.
float windowRow(int units) { return static_cast<float>(2045 + static_cast<int>(static_cast<float>(units) * 0.46f)); }

void textFrame() {
    TextRun& r = gText;
    FontManager* fm = game.sfxManager.fontManager;
    r.frame++;
    if (!fm) {
        demotest::endLevel();
        return;
    }
    // Text is laid out on a 640 x 224 screen about the font manager's origin and
    // drawn scaled to the frame; the frame's top left corner is the display's
    // offset less half the frame.
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const auto column = [&](float x) {
        return (x - fm->originX) * fm->scaleX + fm->originX - (d->settings.offsetX / 16 - d->settings.width / 2);
    };
    const auto row = [&](float y) {
        return (y - fm->originY) * fm->scaleY + fm->originY - (d->settings.offsetY / 16 - d->settings.height / 2);
    };
    // The arrow's shaft pixel: row 4 of the arrow is three lines above the message's centre line.
    const int arrowX = static_cast<int>(column(2048)), arrowY = static_cast<int>(row(kArrowY - 3));
    if (r.frame == 1) {
        // The test reads the subtitle window's pixels and the arrow's shaft below it.
        const int x0 = std::min(static_cast<int>(std::floor(column(2045 + kWindow[0]))), arrowX);
        const int y0 = std::min(static_cast<int>(std::floor(row(windowRow(kWindow[1])))), arrowY);
        const int x1 = std::max(static_cast<int>(std::ceil(column(2045 + kWindow[2]))), arrowX);
        const int y1 = std::max(static_cast<int>(std::ceil(row(windowRow(kWindow[3])))), arrowY);
        demotest::drawOnlyRectangle(std::max(x0, 0), std::max(y0, 0), std::min(x1, demotest::frameWidth() - 1),
                                    std::min(y1, demotest::frameHeight() - 1));
    }
    if (r.frame == kStart) {
        r.fonts = fm->fontCount;
        if (fm->fontCount > 0) {
            r.rangeFirst = fm->ranges[0][0];
            r.rangeLast = fm->ranges[0][1];
            r.ringGlyph = fm->GlyphIndex(0, 0x5247) >= 0;  // "GR"
        }
        // The arrow, fading in from nothing over a second, four times its size, centred.
        TextEffects e;
        e.Default();
        const u8 yellow[4] = {128, 128, 0, 128};
        std::memcpy(e.mainColour, yellow, 4);
        std::memcpy(e.startColour, yellow, 4);
        e.startColour[3] = 0;
        e.timeLeft = 1.0f;
        IVector3d p;
        p.x = 2048;
        p.y = kArrowY;
        p.z = 0xFFFF0;
        r.message = fm->PrintString(&p, "~RR~", -1.0f, &e, nullptr);
        if (r.message) {
            r.message->SetScale(4.0f);
            r.message->SetHandle(1);
        }
        // A subtitle window over the top of the screen with the first training line.
        r.window = fm->CreateSubtitleWindow("subtitles\\english\\training1.txt", kWindow[0], kWindow[1], kWindow[2],
                                            kWindow[3], 10, 0xFFFF0);
        if (r.window) {
            r.window->messageCount = 1;
            r.window->setBackgroundRGB(fm, game.sfxManager.spriteManager, 0, 0, 64);
            r.window->setBackgroundAlpha(64);
            TextEffects hidden;
            hidden.Default();
            hidden.currColour[3] = 0;
            if (r.window->SetSubtitle(fm, 0)) r.window->Subtitle(fm, &hidden, -1.0f, 0);
        }
    }
    const int offsets[] = {2, 10, 25, 80};
    for (int o : offsets)
        if (r.frame >= kStart + o - 5 && r.frame < kStart + o) demotest::drawNextField();  // a few before each sample
    for (int o : offsets)
        if (r.frame == kStart + o) {
            engWaitD1();
            TextRun::Sample s{r.frame, fm->now, 0, 0, r.window ? r.window->revealed : -1};
            s.arrow = demotest::drawnPixel(arrowX, arrowY);
            // The window's pixels: those whose columns and rows lie wholly inside it.
            // Pixels of the text's colour in the first sample, before any
            // character shows, are scenery (the lamp's flare crosses the window
            // on the centre column): they are left out of every sample.
            static std::vector<bool> scenery;
            if (o == offsets[0]) scenery.assign(640 * 480, false);
            if (r.window)
                for (int y = static_cast<int>(std::ceil(row(r.window->top / 16.0f))); y < row(r.window->bottom / 16.0f); y++)
                    for (int x = static_cast<int>(std::ceil(column(r.window->left / 16.0f))); x < column(r.window->right / 16.0f); x++) {
                        // White text through the half-transparent backdrop comes out a mid
                        // grey; the brighter, moving scenery behind the window is not text.
                        if (x < 0 || x >= std::min(demotest::frameWidth(), 640) || y < 0 ||
                            y >= std::min(demotest::frameHeight(), 480))
                            continue;
                        const u32 c = demotest::drawnPixel(x, y);
                        const u32 red = c & 0xFF;
                        if (!(red > 100 && red < 140 && ((c >> 8) & 0xFF) > 100 && ((c >> 16) & 0xFF) > 100)) continue;
                        if (o == offsets[0] && s.revealed == 0) scenery[y * 640 + x] = true;
                        if (!scenery[y * 640 + x]) s.lit++;
                    }
            r.samples.push_back(s);
        }
    if (r.frame >= kStart + 80) demotest::endLevel();
}

TEST(FontLevel, MessageFadesInAndSubtitleIsRevealed) {
    gText = TextRun{};
    demotest::drawNoPictures();  // but those of the samples
    ASSERT_EQ(demotest::runRuins(textFrame), 0);
    // The five fonts of context 0, the face's codes from the space to the symbols.
    EXPECT_EQ(gText.fonts, 5);
    EXPECT_EQ(gText.rangeFirst, 32);
    EXPECT_EQ(gText.rangeLast, 0x5252);
    EXPECT_TRUE(gText.ringGlyph);
    ASSERT_NE(gText.message, nullptr);
    ASSERT_NE(gText.window, nullptr);
    ASSERT_EQ(gText.samples.size(), 4u);
    const auto red = [](u32 c) { return static_cast<int>(c & 0xFF); };
    const auto blue = [](u32 c) { return static_cast<int>((c >> 16) & 0xFF); };
    // The fade: the arrow's yellow grows from dim to full, the clock a second on.
    EXPECT_LT(red(gText.samples[0].arrow), red(gText.samples[1].arrow));
    EXPECT_LT(red(gText.samples[1].arrow), red(gText.samples[2].arrow));
    EXPECT_LT(red(gText.samples[2].arrow), 255);
    EXPECT_EQ(gText.samples[3].arrow & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(blue(gText.samples[3].arrow), 0);
    EXPECT_GT(gText.samples[3].now - gText.samples[0].now, 1.0f);
    // The reveal: more characters and more lit pixels as the frames go on.
    for (size_t i = 0; i + 1 < gText.samples.size(); i++) {
        EXPECT_LT(gText.samples[i].revealed, gText.samples[i + 1].revealed) << i;
        EXPECT_LT(gText.samples[i].lit, gText.samples[i + 1].lit) << i;
    }
    // Text pixels show exactly when characters have been revealed (none yet
    // in the first sample, whose lit pixels are the scenery's).
    EXPECT_EQ(gText.samples[0].revealed, 0);
    for (const TextRun::Sample& sample : gText.samples)
        EXPECT_EQ(sample.lit > 0, sample.revealed > 0) << sample.frame;
    EXPECT_GT(gText.samples.back().lit, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The script markers: the blinking arrow and the button ring are messages of
// the font manager printed by the interpreter's own update.
extern u8 arrow_index;
extern s32 arrow_state;
extern float arrow_time;
extern ScriptThread* datax;
extern s32 ring_is_flashing;
extern s8 ring_type;
extern u8 ring_index;
extern float ring_time;
extern ScriptThread* ring_datax;

namespace VORUNDEL_TEST_FILE {

namespace {

struct MarkerRun {
    int frame = 0;
    bool arrowFound = false;
    float arrowScale = 0.0f;
    int ringCount = 0;
    s32 ringX = 0, ringY = 0;
    float ringScale = 0.0f;
} gMarker;

void markerFrame() {
    MarkerRun& r = gMarker;
    FontManager* fm = game.sfxManager.fontManager;
    FrontendManager* fe = gFrontendManager;
    r.frame++;
    if (!fm || !fe) {
        demotest::endLevel();
        return;
    }
    if (r.frame == 3) {
        // What "ArrowText 3" and "StartButtonFlash 1 0" leave for the update.
        ScriptThread& th = fe->threads[0];
        th.effects.Default();
        th.textTime = -1.0f;
        arrow_index = 3;
        arrow_state = 1;
        arrow_time = fe_now();
        datax = &th;
        // The first button text of letter A.
        TextMessage* button = fm->PrintString(2100, 2000, "START", -1.0f, nullptr);
        dvar& v = fe->variables[StaticString<32>("TextButtonA1")];
        v = dvar();
        v.type = kVarTextMessage;
        v.handle = fm->MessageHandle(button);
        ring_is_flashing = 1;
        ring_type = 0;
        ring_index = 0;
        ring_time = fe_now() - 0.5f;
        ring_datax = &th;
    }
    if (r.frame == 5) {
        for (memNode* n = fm->shortPool.usedList.head; n; n = n->next) {
            const TextMessage* m = reinterpret_cast<const TextMessage*>(n);
            if (m->cursorX == 1757 * 16 && m->cursorY == 2041 * 16 && m->z == 1048560) {
                r.arrowFound = true;
                r.arrowScale = m->fx.scale;
            }
            if (m->z == 1048555) {
                r.ringCount++;
                r.ringX = m->cursorX / 16;
                r.ringY = m->cursorY / 16;
                r.ringScale = m->fx.scale;
            }
        }
        arrow_index = 4;
        ring_is_flashing = 0;
        demotest::endLevel();
    }
}

TEST(FontLevel, ScriptArrowAndRingAreMessages) {
    gMarker = MarkerRun{};
    demotest::drawNoPictures();  // the markers are looked at as messages
    ASSERT_EQ(demotest::runRuins(markerFrame), 0);
    EXPECT_TRUE(gMarker.arrowFound);
    EXPECT_FLOAT_EQ(gMarker.arrowScale, 1.6f);
    // Beside TextButtonA1 only (no A5, no F0): x = ((2100 x 16 - 6) >> 4) - 1, y = (2000 x 16 - 4) >> 4.
    EXPECT_EQ(gMarker.ringCount, 1);
    EXPECT_EQ(gMarker.ringX, 2098);
    EXPECT_EQ(gMarker.ringY, 1999);
    EXPECT_FLOAT_EQ(gMarker.ringScale, 0.85f);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
