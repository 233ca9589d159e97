/*
 * Captures the GIF packets that text printing sends and checks them against the font table.
 * printed() runs a print callback inside an engine run with text made visible, and glyphs() turns
 * the path 2 packets into one Glyph per character. The tests then compare the number of points
 * with lit(), which counts lit pixels in ramfont, and the packed positions and depths with values
 * worked out by hand. Callbacks that capture nothing reach their data through static locals.
 */
#include "rfnt/rfntFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using engtest::GifLog;

// One character's DIRECT packet: the colour and the lit pixels' XYZ2 values.
struct Glyph {
    u64 prim;
    u64 rgbaq;
    std::vector<u64> xyz;
};

// Reads a packet as 64-bit words: 0 and 1 are the first tag, 2 and 3 the primitive and colour, and
// the low 15 bits of word 4 the number of points. Points start at word 6 and take two words each,
// so point 1 sits in words 8 and 9.
std::vector<Glyph> glyphs(const GifLog& log) {
    std::vector<Glyph> out;
    for (const auto& p : log.packets) {
        if (p.path != host::kGifPath2) continue;
        const u64* w = reinterpret_cast<const u64*>(p.data.data());
        Glyph g{w[2], w[3], {}};
        const u32 nloop = static_cast<u32>(w[4] & 0x7FFF);
        for (u32 i = 0; i < nloop; i++) {
            g.xyz.push_back(w[6 + 2 * i]);
            EXPECT_EQ(w[7 + 2 * i], 0u) << "NOP after every point";
        }
        out.push_back(g);
    }
    return out;
}

// The table starts at '!' (0x21), so c must not be a space. 'A' (0x41) is entry 32.
u32 lit(char c) {
    u32 n = 0;
    for (int i = 0; i < kRfntGlyphBytes; i++) n += ramfont[(c - 0x21) * kRfntGlyphBytes + i] != 0;
    return n;
}

// The log is made after the setup calls, so it holds just what print sends, and it is decoded
// before the run ends.
std::vector<Glyph> printed(const std::function<void()>& print) {
    std::vector<Glyph> out;
    EXPECT_EQ(engtest::run([&] {
                  engtest::display();
                  reCreate();
                  rfntFont::SetVisible(true);
                  rfntFont::SetDefaultCull();
                  GifLog log;
                  print();
                  out = glyphs(log);
              }),
              0);
    return out;
}

TEST(rfnt, GlyphTableRows) {
    // Packs a row with column 0 in bit 4, so 0x0E reads as .###. from left to right.
    auto row = [](char c, int r) {
        u32 mask = 0;
        for (int col = 0; col < 5; col++) mask = mask << 1 | (ramfont[(c - 0x21) * 35 + r * 5 + col] == 0xFF);
        return mask;
    };
    const u32 a[7] = {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11};
    const u32 zero[7] = {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E};
    for (int r = 0; r < 7; r++) {
        EXPECT_EQ(row('A', r), a[r]);
        EXPECT_EQ(row('0', r), zero[r]);
    }
}

TEST(rfnt, CharactersAreNormalised) {
    struct Case {
        const char* text;
        const char* after;  // the caller's buffer after drawing
        std::vector<char> drawnAs;
    } cases[] = {
        {"ab cd", "AB CD", {'A', 'B', 'C', 'D'}},
        {"[~\tZ", "...Z", {'.', '.', '.', 'Z'}},
        {"", "", {}},
        {"%", "%", {'%'}},
    };
    for (const Case& c : cases) {
        static char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        const auto g = printed([] { add_rfont(0, 0, 5, 10, 20, 30, buffer); });
        EXPECT_STREQ(buffer, c.after);
        ASSERT_EQ(g.size(), c.drawnAs.size()) << c.text;
        for (size_t i = 0; i < g.size(); i++) {
            EXPECT_EQ(g[i].xyz.size(), lit(c.drawnAs[i])) << c.text << " #" << i;
            EXPECT_EQ(g[i].prim, 0x40u);
            EXPECT_EQ(g[i].rgbaq, 10u | 20u << 8 | 30u << 16 | 128u << 24);
        }
    }
}

TEST(rfnt, PixelPositions) {
    // "E" at (3, 4): its top row is lit from column 0; cells are 8 pixels
    // apart; a space only moves on.
    const auto g = printed([] { rfntFont::Print(3, 4, 77, "E E"); });
    ASSERT_EQ(g.size(), 2u);
    // Positions are 12.4 fixed point with the screen centre (320, 112) placed at 2048. Here x0 is
    // 48 + 32768 - 5120 = 27696 and y0 is 64 + 32768 - 1792 = 31040.
    const u32 x0 = (3 * 16 + 32768 - 640 * 8), y0 = (4 * 16 + 32768 - 224 * 8);
    EXPECT_EQ(g[0].xyz[0], x0 | u64{y0} << 16 | u64{77} << 32);
    EXPECT_EQ(g[0].xyz[1] & 0xFFFF, x0 + 16);
    // The space takes cell 1, so the second "E" starts two cells of 8 pixels, or 16 pixels, to the
    // right.
    EXPECT_EQ(g[1].xyz[0] & 0xFFFF, x0 + 16 * 16);
    EXPECT_EQ(g[0].xyz.back() >> 16 & 0xFFFF, y0 + 6 * 16);
    const auto far = printed([] { rfntFont::Print(0, 0, "E"); });
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].xyz[0] >> 32, 0xFFFFFFu) << "the nearest depth of a 24-bit buffer";
}

TEST(rfnt, WorldLabels) {
    static tCamera camera;
    struct Case {
        const char* what;
        Point4d p;
        // "EEE" is three cells of 8 pixels wide, so centring shifts its start left by 12 and up by
        // 4.
        bool centre;
        bool drawn;
        int x, y;  // the first "E"'s top-left pixel
    } cases[] = {
        // The identity world-to-screen: (2048, 2048, 1000) is the screen centre.
        {"centred label", {2048, 2048, 1000, 1}, true, true, 320 - 12, 112 - 4},
        {"plain label", {2048, 2048, 1000, 1}, false, true, 320, 112},
        {"on the near cull bound", {2048, 2048, 250, 1}, false, true, 320, 112},
        {"just nearer than the cull box", {2048, 2048, 249.9375f, 1}, false, false, 0, 0},
        {"x exactly 0", {0, 2048, 1000, 1}, false, true, -1728, 112},
        {"left of the screen", {-0.0625f, 2048, 1000, 1}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        static Case k;
        k = c;
        const auto g = printed([] {
            camera.Init();
            camera.worldToScreen = Matrix::Identity();
            tRenderEnv::pTheRenderEnv->SetCamera(&camera);
            if (k.centre)
                rfntFont::PrintCenter(k.p, "%s", "EEE");
            else
                rfntFont::Print(k.p, "%s", "EEE");
        });
        ASSERT_EQ(g.size(), c.drawn ? 3u : 0u) << c.what;
        if (!c.drawn) continue;
        // For x = -1728 this gives -27648 + 32768 - 5120 = 0, the lowest coordinate the 16-bit
        // field can hold.
        const u32 x = static_cast<u32>(c.x * 16 + 32768 - 640 * 8) & 0xFFFF;
        const u32 y = static_cast<u32>(c.y * 16 + 32768 - 224 * 8) & 0xFFFF;
        EXPECT_EQ(g[0].xyz[0] & 0xFFFFFFFF, x | u64{y} << 16) << c.what;
    }
}

TEST(rfnt, NothingDrawnWithoutCameraOrWhenHidden) {
    static tCamera camera;
    const Point4d p(2048, 2048, 1000, 1);
    auto g = printed([p] {
        rfntFont::Print(p, "X");          // no camera yet
        rfntFont::PrintCenter(p, "X");
        rfntFont::PrintCenter(p, Matrix::Identity(), "X");
    });
    EXPECT_TRUE(g.empty());
    s32 colourAfter[4] = {};
    g = printed([&] {
        // The colour is set before the hidden print to show that printing while hidden leaves it
        // alone.
        set_rfont_color(1, 2, 3);
        rfntFont::SetVisible(false);
        rfntFont::Print(10, 10, "HIDDEN");
        std::copy(rfont_color, rfont_color + 4, colourAfter);
        rfntFont::SetVisible(true);
    });
    EXPECT_TRUE(g.empty());
    EXPECT_EQ(colourAfter[0], 1);
    EXPECT_EQ(colourAfter[2], 3);
    // Print(p, M, ...) needs no render environment camera.
    g = printed([p] { rfntFont::Print(p, Matrix::Identity(), "X"); });
    EXPECT_EQ(g.size(), 1u);
}

TEST(rfnt, WorldLabelIsFormattedOnce) {
    static tCamera camera;
    const auto g = printed([] {
        camera.Init();
        camera.worldToScreen = Matrix::Identity();
        tRenderEnv::pTheRenderEnv->SetCamera(&camera);
        // The text becomes "100%". Formatting that result a second time would take its last
        // character for the start of a conversion.
        rfntFont::Print(Point4d(2048, 2048, 1000, 1), "%d%%", 100);
    });
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[3].xyz.size(), lit('%'));
}

TEST(rfnt, LongTextIsCutAt255Characters) {
    static std::string text(300, 'W');
    const auto g = printed([] { rfntFont::Print(0, 0, "%s", text.c_str()); });
    EXPECT_EQ(g.size(), 255u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
