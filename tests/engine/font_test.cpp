// The font manager: glyph range tables, code names, message pools, window
// wrapping, double-byte fonts with a redirect font, glyph advances, message
// effects on the clock, subtitle files and windows, and a string drawn
// through the sprite microprogram into the GS.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/damage.h"
#include "fixtures/demo_font.h"
#include "fixtures/font_writer.h"
#include "fixtures/str_writer.h"
#include "fixtures/wad_writer.h"
#include "host/gs.h"
#include "particle/particle.h"
#include "sprite/font.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"
#include "texManager/texSticker.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// ---- fixtures -----------------------------------------------------------------------------

// A solid block glyph of the given size.
fixtures::FontGlyph block(const std::string& name, int w, int h) {
    return {name, std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#'))};
}

// Codes 32..95 and 97..126 ('`' left out); widths 4 to 7 by code, height 10.
std::vector<fixtures::FontGlyph> asciiGlyphs() {
    // The omitted code 96 splits the font into two runs of codes, which gives the range table a
    // gap to describe. The widths are easy to work out by hand: 'A' is 65, so 4 + 65 % 4 = 5, 'B'
    // comes to 6 and the space to 4. Several tests below rely on these numbers.
    std::vector<fixtures::FontGlyph> g;
    for (int c = 32; c <= 126; c++)
        if (c != 96) g.push_back(block(std::string(1, static_cast<char>(c)), 4 + c % 4, 10));
    return g;
}

// A double-byte font: three wide characters.
std::vector<fixtures::FontGlyph> wideGlyphs() {
    // Each name is a lead byte 0x82 with a different second byte, so one glyph takes two bytes of
    // text. None of the three has a single-byte code, so digits printed with this font have to
    // come from somewhere else.
    return {block("\x82\xA0", 12, 12), block("\x82\xA2", 12, 12), block("\x82\xA4", 12, 12)};
}

// Returns the database first and the image second. The tests that damage one of the two index the
// result as [0] and [1], so the order must stay.
std::vector<fixtures::WadFile> fontFiles(const std::string& name, const std::vector<fixtures::FontGlyph>& glyphs) {
    fixtures::FontFiles f;
    std::string error;
    // EXPECT is used because gtest's ASSERT macros return without a value and so can't stand in a
    // function that returns one. On failure the error text is printed and the caller goes on with
    // whatever the writer left.
    EXPECT_TRUE(fixtures::writeFont(name, glyphs, 4, 128, &f, &error)) << error;
    return {{"fonts\\" + name + ".sdb", f.sdb}, {"fonts\\" + name + ".at", f.at}};
}

std::vector<u8> solid(u32 colour) {
    fixtures::AtImage at;
    std::string error;
    EXPECT_TRUE(fixtures::atFromRgba("t", 64, 64, 32, std::vector<u32>(64 * 64, colour), 0, &at, &error)) << error;
    return fixtures::writeAt(at);
}

// The first three entries each have their own speed setting: code 0, code B and none. The key
// numbers of the filler differ from the entry indexes only in form, since the tests address
// entries by position.
std::vector<fixtures::SubtitleEntry> subtitleEntries() {
    std::vector<fixtures::SubtitleEntry> e = {
        {"TRN_01", "0", "SLOW LINE"},
        {"TRN_02", "B", "FAST LINE"},
        {"TRN_03", "", "PLAIN LINE"},
    };
    // Entries up to 129: 128 and on keep the base speed.
    for (int i = 3; i < 130; i++) e.push_back({"TRN_" + std::to_string(i), i == 128 ? "0" : "", "X"});
    return e;
}

// One disc serves all the FontDisc tests: the two sprite textures that startRig loads, the fonts
// and the subtitle file. A path renamed here must also be renamed in startRig or in the test that
// opens it.
std::vector<u8> discWad() {
    std::vector<fixtures::WadFile> files = {{"sprite/t1.at", solid(fixtures::rgba(10, 10, 10))},
                                            {"sprite/t2.at", solid(fixtures::rgba(20, 20, 20))}};
    for (fixtures::WadFile& f : fontFiles("test", asciiGlyphs())) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fontFiles("wide", wideGlyphs())) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoFontFiles()) files.push_back(std::move(f));
    files.push_back({"subtitles\\english\\test.txt", fixtures::writeSubtitles(subtitleEntries())});
    return filetest::wadOf(files);
}

engSettings wadSettings() {
    engSettings s = engtest::gameSettings();
    s.useWadFile = 1;
    s.wadFileName = "\\VORUNDL\\demo.wad";
    return s;
}

// Being static, the camera outlives each run, and the engine is handed its address as default
// camera and as the render environment's camera. startRig initialises it again each time, so no
// position carries over from an earlier test.
tCamera& rigCamera() {
    static tCamera c;
    return c;
}

// The particle manager serves as the clock.
ParticleManager& rigClock() {
    static ParticleManager c;
    return c;
}

// Sets the clock's fields directly, so a test decides what time the next Update sees. The total
// counts in units of 2^24 a second: half a second is 8388608. The cast to u64 needs seconds to be
// zero or more. Calls may also set the time back.
void setNow(float seconds) {
    rigClock().running = 1;
    rigClock().stamp = 0;
    rigClock().total = static_cast<u64>(static_cast<double>(seconds) * 16777216.0);
}

// Plain pointers without ownership. The objects are built by placement new in startRig and ended
// by stopRig, so copying a Rig copies only the addresses.
struct Rig {
    SpriteManager* sm;
    FontManager* fm;
};

// The rig a run started and did not stop: a fatal error ends the console's
// thread where it stands, so the test stops it after the run.
Rig& liveRig() {
    // A null fm means that no rig is running; stopStrandedRig tests just that field.
    static Rig r{nullptr, nullptr};
    return r;
}

// The engine, a sprite manager with two sprite textures, and a font manager
// with the test font in slot 0 (in main memory over the temporary texture
// area when `ram`, else resident in GS memory).
Rig startRig(bool ram = true) {
    // The order matters: the engine comes first, then the camera that the render environment uses,
    // then the sprite manager, which needs that environment, and last the font manager, which is
    // given the clock and the sprite manager.
    engCreate(wadSettings());
    tCamera& c = rigCamera();
    c.Init();
    engSetDefaultCamera(&c);
    // The camera stands at the origin and looks along positive z.
    c.position = Point4d(0, 0, 0, 1);
    c.target = Point4d(0, 0, 10, 1);
    c.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&c);
    // The memory comes from the engine's allocator at 16-byte alignment and the object is built in
    // place. It must therefore be ended with an explicit destructor call, as stopRig does, and
    // never with delete.
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    SpriteEd* e = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    // The count is raised before it is used as the index, so the names land in entries 1 and 2 and
    // entry 0 is left alone.
    for (const char* n : {"sprite/t1.at", "sprite/t2.at"}) std::strcpy(e->localTextures[++e->localTextureCount], n);
    sm->Load(e);
    FontManager* fm = new (memGetGrabAndHold(sizeof(FontManager), 16)) FontManager;
    // Zeroes the clock before the font manager gets it. The clock is static and would otherwise
    // still show the last time set by the test before.
    setNow(0.0f);
    fm->Init(&rigClock(), sm, ram ? EngObj3D::tempTextureBlock : -1, 512);
    // Recorded before the first font is loaded, so that a fatal error from here on, or an ASSERT
    // that leaves the test's lambda early, still lets the teardown find the rig.
    liveRig() = {sm, fm};
    EXPECT_EQ(fm->SetDefaultFont("fonts\\test", false, false), 1);
    return {sm, fm};
}

// The font manager goes first because it was set up with a pointer to the sprite manager. The live
// record is cleared last, since r may be a reference to that very record: clearing it earlier
// would null the pointers still needed here.
void stopRig(Rig& r) {
    r.fm->~FontManager();
    r.sm->~SpriteManager();
    liveRig() = {nullptr, nullptr};
}

// Does nothing when the test already stopped its rig, so the teardown can call it after every
// test.
void stopStrandedRig() {
    if (liveRig().fm) stopRig(liveRig());
}

// The tests read word 0 as the horizontal and word 1 as the vertical position, both in sixteenths
// of a pixel. That is why expected distances below are multiplied by 16.
s32 word(const Sprite* s, int i) { return fontSpriteWord(s, i); }

// The glyph rectangle's corner a sprite was cut from (texels).
u32 uvX(const Sprite_TexNoRot* s) {
    // The coordinate is copied out as a raw 32-bit word. Dividing by 16 drops its four fraction
    // bits and leaves a whole texel that can be compared with a glyph record's x.
    u32 u;
    std::memcpy(&u, &s->vtx->uv1, 4);
    return u / 16;
}
// The vertical coordinate is the second 32-bit word, four bytes after the horizontal one.
u32 uvY(const Sprite_TexNoRot* s) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&s->vtx->uv1) + 4, 4);
    return v / 16;
}

// The cast to u8 keeps a character above 127 from turning into a negative code. The character must
// exist in the font: GlyphIndex gives -1 for a missing one, which would index in front of the
// records.
const texStickerData* record(FontManager* fm, int font, char c) {
    return &fm->fonts[font]->records[fm->GlyphIndex(font, static_cast<u8>(c))];
}

// Every test runs on a disc with the fonts, two sprite textures and a subtitle file.
struct FontDisc : ::testing::Test {
    void SetUp() override { engtest::mountDisc(discWad()); }
    // A stranded rig is stopped while the disc it was started with is still mounted; only then is
    // the disc changed.
    void TearDown() override {
        stopStrandedRig();
        engtest::mountDisc();
    }
};
// The empty structs only give each group its own suite name; setup and teardown are inherited from
// FontDisc.
struct FontLayout : FontDisc {};
struct TextEffectsClock : FontDisc {};
struct TextWindows : FontDisc {};
struct Subtitles : FontDisc {};
struct FontDraw : FontDisc {};

// ---- layout --------------------------------------------------------------------------------

TEST_F(FontLayout, RangeTableLookupAndMissingCharacter) {
    systest::TerminalCapture term;
    // run gives 0 when the body ends normally and another value after a fatal error, so this outer
    // check catches a body that died. An ASSERT inside the lambda only leaves the lambda; the
    // failure is still recorded by gtest.
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  FontManager* fm = r.fm;
                  const u16* t = fm->ranges[0];
                  // The table holds the lowest and highest code, then the two codes on either side
                  // of a gap, then 0xFFFF as its end. Indexes skip the gap: 'a' is 97 - 32 = 65,
                  // less the one missing code, which makes 64, while '_' in front of it stays at
                  // 95 - 32 = 63.
                  EXPECT_EQ(std::vector<u16>(t, t + 5), (std::vector<u16>{32, 126, 95, 97, 0xFFFF}));
                  EXPECT_EQ(fm->GlyphIndex(0, 'a'), 64);
                  EXPECT_EQ(fm->GlyphIndex(0, '_'), 63);
                  EXPECT_EQ(fm->GlyphIndex(0, '`'), -1);
                  // 31 and 127 lie just outside the lowest and highest code, so these two check
                  // the limits where '`' checked the gap.
                  EXPECT_EQ(fm->GlyphIndex(0, 31), -1);
                  EXPECT_EQ(fm->GlyphIndex(0, 127), -1);
                  EXPECT_EQ(fm->doubleByteMask, 0);
                  // '`' prints as a space: an empty slot one space width on.
                  TextMessage* m = fm->PrintString(100, 50, "A`A", -1.0f, nullptr);
                  ASSERT_NE(m, nullptr);
                  ASSERT_EQ(m->spriteCount, 3);
                  EXPECT_EQ(m->sprites[1], nullptr);
                  EXPECT_NE(term.text().find("The character '`' (0x60) does not exist in the font!"), std::string::npos);
                  // With 'A' 5 wide and the space 4, the second 'A' has to start (5 + 4) * 16 =
                  // 144 units after the first. This shows that the empty slot still moves the pen
                  // although it has no sprite.
                  const s32 a = record(fm, 0, 'A')->width * 16, space = record(fm, 0, ' ')->width * 16;
                  EXPECT_EQ(word(m->sprites[2], 0) - word(m->sprites[0], 0), a + space);
                  stopRig(r);
              }),
              0);
}

TEST_F(FontLayout, CodeNamesAndUnterminatedText) {
    // The first text puts names between tildes: COMMA and TILDE stand for their characters, and a
    // name of one letter gives that letter. Three codes in a row also check that a closing tilde
    // isn't taken for the next opening one.
    struct Case {
        const char* text;
        std::string glyphs;  // the characters of the sprites; ' ' an empty slot
    } cases[] = {
        {"~COMMA~~TILDE~~X~", ",~X"},
        {"A~B", "A"},           // a code without its closing tilde ends the text
        {"~LONGNAMEXYZ~Q", " Q"},  // a long name is cut at the buffer; "LO" is no glyph: a space
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that the result outlives the run. Each case starts a
        // fresh engine.
        std::string got;
        ASSERT_EQ(engtest::run([&] {
                      Rig r = startRig();
                      TextMessage* m = r.fm->PrintString(100, 50, c.text, -1.0f, nullptr);
                      ASSERT_NE(m, nullptr);
                      for (u32 i = 0; i < m->spriteCount; i++) {
                          if (!m->sprites[i]) {
                              got += ' ';
                              continue;
                          }
                          // Finds the character by going backwards from the texture: the record
                          // whose corner matches the sprite's corner is the glyph drawn. A sprite
                          // that matches no record adds nothing, and the string comparison after
                          // the run then fails.
                          for (int k = 0; k < r.fm->fonts[0]->count; k++)
                              if (static_cast<u32>(r.fm->fonts[0]->records[k].x) == uvX(m->sprites[i]) &&
                                  static_cast<u32>(r.fm->fonts[0]->records[k].y) == uvY(m->sprites[i]))
                                  got += r.fm->fonts[0]->records[k].name[0];
                      }
                      stopRig(r);
                  }),
                  0);
        EXPECT_EQ(got, c.glyphs) << c.text;
    }
}

// Tests both sides of the limit: 48 characters still go to pool 1, counted in shortCount, and 49
// go to pool 2, counted in longCount. Killing a message has to lower the count of the pool it came
// from, so both sums return to 0.
TEST_F(FontLayout, MessagePoolsByLength) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  TextMessage* a = r.fm->PrintString(0, 0, std::string(48, 'A').c_str(), -1.0f, nullptr);
                  TextMessage* b = r.fm->PrintString(0, 0, std::string(49, 'A').c_str(), -1.0f, nullptr);
                  ASSERT_NE(a, nullptr);
                  ASSERT_NE(b, nullptr);
                  EXPECT_EQ(a->pool, 1);
                  EXPECT_EQ(b->pool, 2);
                  EXPECT_EQ(r.fm->shortCount, 1);
                  EXPECT_EQ(r.fm->longCount, 1);
                  r.fm->KillMessage(a);
                  r.fm->KillMessage(b);
                  EXPECT_EQ(r.fm->shortCount + r.fm->longCount, 0);
                  stopRig(r);
              }),
              0);
    // The capture starts after the first run, so the search sees only what the failing run
    // printed.
    systest::TerminalCapture term;
    // 385 characters are refused with a fatal error, so the lambda never reaches a stopRig of its
    // own. The rig stays in liveRig until TearDown stops it.
    EXPECT_NE(engtest::run([&] {
                  Rig r = startRig();
                  r.fm->PrintString(0, 0, std::string(385, 'A').c_str(), -1.0f, nullptr);
              }),
              0);
    EXPECT_NE(term.text().find("Error: Too many chars (385) in string!"), std::string::npos);
}

TEST_F(FontLayout, WindowWrapsWordsAndStopsAtTheBottom) {
    systest::TerminalCapture term;
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  // 'A' 5 wide, ' ' 4; the window is 20 wide and two lines high.
                  TextWindow* w = fm->CreateWindow(0, 0, 20, 40, 12, 100);
                  const s32 spacing = 12 * 16;
                  // The height is scaled by 0.46 and cut to whole pixels before it becomes
                  // sixteenths: 40 * 0.46 = 18.4, kept as 18, which is 288 units. With 12 between
                  // lines, the second starts at 12 and fits, while a third would start at 24.
                  ASSERT_EQ(w->bottom - w->top, (static_cast<s32>(40 * 0.46f)) * 16);
                  // Printed at the window's top left (the position becomes the window's cursor).
                  TextMessage* m = fm->PrintString(w->left / 16, w->top / 16, "AA AA AA", -1.0f, w);
                  ASSERT_NE(m, nullptr);
                  // "AA " fits; the second word crosses the edge and moves whole to
                  // line 2; the third would need a third line: removed, printing stops.
                  ASSERT_EQ(m->spriteCount, 6);
                  // The window's corner must pass through MapX and MapY before it can be compared
                  // with a sprite's position words. One 'AA ' takes 5 + 5 + 4 = 14 of the 20
                  // pixels, so the next word would end at 24 and wraps.
                  const s32 x0 = fm->MapX(w->left), y0 = fm->MapY(w->top);
                  EXPECT_EQ(word(m->sprites[1], 0), x0 + 5 * 16);
                  EXPECT_EQ(word(m->sprites[1], 1), y0);
                  EXPECT_EQ(word(m->sprites[3], 0), x0);
                  EXPECT_EQ(word(m->sprites[3], 1), y0 + spacing);
                  EXPECT_EQ(word(m->sprites[4], 0), x0 + 5 * 16);
                  EXPECT_EQ(word(m->sprites[4], 1), y0 + spacing);
                  // The sixth slot is the space after the second word. It is kept as an empty
                  // slot, while the two letters of the third word are gone from the count.
                  EXPECT_EQ(m->sprites[5], nullptr);
                  EXPECT_NE(term.text().find("The string has overflown the window!"), std::string::npos);
                  EXPECT_EQ(w->messageCount, 1);
                  // ~NEW~ starts a line at the window's left; a line feed after it is skipped.
                  TextWindow* w2 = fm->CreateWindow(0, 0, 100, 40, 12, 100);
                  TextMessage* n = fm->PrintString(w2->left / 16, w2->top / 16, "AA~NEW~\nA", -1.0f, w2);
                  ASSERT_NE(n, nullptr);
                  // Only the three letters take slots; neither ~NEW~ nor the line feed does. If
                  // the line feed counted as well, the last letter would sit two spacings down
                  // instead of one.
                  ASSERT_EQ(n->spriteCount, 3);
                  EXPECT_EQ(word(n->sprites[2], 0), fm->MapX(w2->left));
                  EXPECT_EQ(word(n->sprites[2], 1), fm->MapY(w2->top) + spacing);
                  EXPECT_EQ(w2->lineCount, 1);
                  stopRig(r);
              }),
              0);
}

TEST_F(FontLayout, DoubleByteFontDrawsAsciiFromItsRedirectFont) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  ASSERT_EQ(fm->SetDefaultFont("fonts\\wide", false, false), 1);
                  // The mask has one bit per font slot. The wide font went into slot 1, so bit 1
                  // is set and the value is 2.
                  EXPECT_EQ(fm->doubleByteMask, 2);
                  EXPECT_EQ(fm->current, 1);
                  fm->SetKanjiRedirectFont(0);
                  // The two numbers come back below as palette addresses: 300 is expected after
                  // ~_H~ and 301 before it. The message colour checked at the end, 200 in its
                  // first byte, matches the first of the two colours.
                  KanjiSimulatedFont k = {300, 301, {200, 0, 0, 0}, {0, 0, 200, 0}};
                  fm->SetKanjiSimulatedFont(0, k);
                  // The literal is split after \xA0 because a hex escape takes in every hex digit
                  // that follows, so the digits 1 and 2 would become part of it. The text gives
                  // four slots: a wide glyph, '1', '2' and another wide glyph; ~_H~ takes none.
                  TextMessage* m = fm->PrintString(10, 10, "\x82\xA0" "12~_H~\x82\xA2", -1.0f, nullptr);
                  ASSERT_NE(m, nullptr);
                  ASSERT_EQ(m->spriteCount, 4);
                  // Drawing the digits from slot 0 must not leave that font selected; the current
                  // font is still the wide one afterwards.
                  EXPECT_EQ(fm->current, 1);
                  // The image a sprite points to tells which font it was cut from: the wide
                  // characters use slot 1 and the digits the redirect font in slot 0.
                  EXPECT_EQ(m->sprites[0]->fontImage, fm->fonts[1]->alignedImage);
                  EXPECT_EQ(m->sprites[1]->fontImage, fm->fonts[0]->alignedImage);
                  EXPECT_EQ(m->sprites[2]->fontImage, fm->fonts[0]->alignedImage);
                  EXPECT_EQ(m->sprites[3]->fontImage, fm->fonts[1]->alignedImage);
                  EXPECT_EQ(uvX(m->sprites[1]), static_cast<u32>(record(fm, 0, '1')->x));
                  // Palettes: normal for the first wide character, highlight after ~_H~.
                  EXPECT_EQ((m->sprites[0]->gif->tex0.lo >> 37) & 0x3FFF, 301u);
                  // Bits 37 to 50 of the GS TEX0 register hold the palette's base address, so the
                  // shift by 37 and the 14-bit mask pull out that field.
                  EXPECT_EQ((m->sprites[3]->gif->tex0.lo >> 37) & 0x3FFF, 300u);
                  EXPECT_EQ(m->colour[0], 200);
                  // A lead byte before the end takes no terminator with it.
                  TextMessage* cut = fm->PrintString(10, 10, "\x82\xA0\x82", -1.0f, nullptr);
                  ASSERT_NE(cut, nullptr);
                  EXPECT_EQ(cut->spriteCount, 1);
                  stopRig(r);
              }),
              0);
}

TEST_F(FontLayout, AdjacentGlyphsAbutAtEveryScale) {
    for (float scale : {1.0f, 0.75f}) {
        // Four letters give three distances between neighbours. Both lists are filled in the run
        // and compared after it, so a failure shows them whole together with the scale.
        std::vector<s32> gaps, spans;
        ASSERT_EQ(engtest::run([&] {
                      Rig r = startRig();
                      const float gx = rigCamera().scaleX;
                      TextMessage* m = r.fm->PrintString(100, 50, "ABCD", -1.0f, nullptr);
                      ASSERT_NE(m, nullptr);
                      // The scale is set after printing, so the glyphs already placed have to be
                      // moved too. The comparison is exact: the expected span is cut to whole
                      // sixteenths, and a difference of one unit, a hairline gap or overlap, fails
                      // the test.
                      m->SetScale(scale);
                      for (int i = 0; i + 1 < 4; i++) {
                          gaps.push_back(word(m->sprites[i + 1], 0) - word(m->sprites[i], 0));
                          // The screen entry spans 2 w gx f pixels.
                          spans.push_back(static_cast<s32>(2.0f * m->sprites[i]->width * gx * scale * 16.0f));
                      }
                      stopRig(r);
                  }),
                  0);
        EXPECT_EQ(gaps, spans) << scale;
    }
}

// ---- effects on the clock ------------------------------------------------------------------

TEST_F(TextEffectsClock, FadeOutStartsAndTheMessageDies) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  TextEffects e;
                  e.Default();
                  // With a duration of 2 seconds and a fade of 0.5, the fade has to begin at 2 -
                  // 0.5 = 1.5 seconds. Time moves in frames of 1/60, so the test allows one frame
                  // of delay.
                  e.fadeOut = 0.5f;
                  std::memset(e.fadeOutColour, 0, 4);
                  IVector3d p;
                  p.x = 100;
                  p.y = 50;
                  p.z = 10;
                  TextMessage* m = fm->PrintString(&p, "AB", 2.0f, &e, nullptr);
                  ASSERT_NE(m, nullptr);
                  float fadeStart = -1.0f, died = -1.0f, lengthened = 0.0f, interval = 0.0f;
                  // Runs for at most 200 frames, about 3.3 seconds, so a message that never dies
                  // fails the checks below instead of hanging the test.
                  for (int f = 1; f <= 200 && died < 0.0f; f++) {
                      const float t = static_cast<float>(f) / 60.0f;
                      setNow(t);
                      fm->Update();
                      // The pool count is tested before the message is read, because once the
                      // message has died its memory no longer describes it. The first hit is kept,
                      // since fadeStart is negative only until then.
                      if (fadeStart < 0.0f && fm->shortCount && m->fx.state == kTextFadingOut) {
                          fadeStart = t;
                          lengthened = m->duration;
                          interval = m->fx.interval;
                      }
                      if (!fm->shortCount) died = t;
                  }
                  EXPECT_NEAR(fadeStart, 1.5f, 1.0f / 60.0f + 1e-4f);
                  // Starting the fade lengthens the duration by one step interval (0.5 s / 128).
                  EXPECT_FLOAT_EQ(interval, 0.5f / 128.0f);
                  EXPECT_FLOAT_EQ(lengthened, 2.0f + interval);
                  // The lengthened duration ends at about 2.004 seconds, so the first frame that
                  // can see it over is frame 121, at 2.017. Three frames of margin cover the
                  // update in which the message is removed.
                  EXPECT_GT(died, 2.0f);
                  EXPECT_LT(died, 2.0f + 3.0f / 60.0f);
                  stopRig(r);
              }),
              0);
}

TEST_F(TextEffectsClock, FadeInTakes128StepsScaledPerFrame) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  TextEffects e;
                  e.Default();
                  e.timeLeft = 1.0f;
                  e.startColour[3] = 0;
                  IVector3d p;
                  p.x = 100;
                  p.y = 50;
                  p.z = 10;
                  TextMessage* m = fm->PrintString(&p, "A", -1.0f, &e, nullptr);
                  ASSERT_NE(m, nullptr);
                  // The fade runs in 128 steps, so one second gives steps of 1/128 second. Alpha
                  // goes from 0 to 128 in that time, which is a change of exactly 1 a step.
                  EXPECT_FLOAT_EQ(m->fx.interval, 1.0f / 128.0f);
                  EXPECT_FLOAT_EQ(m->fx.change[3], 1.0f);
                  EXPECT_EQ(m->sprites[0]->colour[1].a, 0);
                  setNow(1.0f / 60.0f);
                  fm->Update();
                  // 128 / 60 = 2.13 a frame, kept as whole steps of alpha.
                  EXPECT_EQ(m->fx.currColour[3], 2);
                  EXPECT_NEAR(m->fx.timeLeft, 1.0f - 1.0f / 60.0f, 1e-5f);
                  int frames = 1;
                  // The frame limit ends the loop if the fade never finishes; the check for 60
                  // frames then fails.
                  while (m->fx.state == kTextFadingIn && frames < 100) {
                      setNow(static_cast<float>(++frames) / 60.0f);
                      fm->Update();
                  }
                  EXPECT_EQ(frames, 60);
                  // Steps of 2 over 60 frames add up to only 120, so reaching 128 shows that the
                  // end of the fade puts the full colour in place and doesn't leave the sum of the
                  // steps.
                  EXPECT_EQ(m->sprites[0]->colour[1].a, 128);
                  EXPECT_EQ(m->sprites[0]->pass, 0);
                  stopRig(r);
              }),
              0);
}

TEST_F(TextEffectsClock, StrobeStepsWrapAsBytes) {
    // The message is used by itself, without engine or font manager. It has no sprites, so only
    // the colour arithmetic is tested.
    TextMessage m;
    m.fx.Default();
    m.fx.strobe = 1.0f;
    const u8 main[4] = {250, 0, 0, 128}, strobe[4] = {10, 0, 0, 128};
    std::memcpy(m.fx.mainColour, main, 4);
    std::memcpy(m.fx.strobeColour, strobe, 4);
    m.StartStrobe();
    EXPECT_EQ(m.fx.state, kTextStrobeToStrobe);
    EXPECT_FLOAT_EQ(m.fx.change[0], -1.0f);
    // Toward the strobe colour the change is added: red falls by one a step;
    // the state turns after the half period.
    m.fx.currColour[0] = 0;
    m.Update(1.0f / 240.0f + 1e-6f);
    // Red was set to 0 by hand to stand at the edge of the byte. Arithmetic that stopped at the
    // limits would leave it at 0; wrapping gives 255.
    EXPECT_EQ(m.fx.currColour[0], 255);  // 0 - 1 wraps
}

// ---- windows and subtitles ------------------------------------------------------------------

TEST_F(TextWindows, KillWindowKillsItsMessagesAndEmptyWindowsDie) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  TextWindow* w = fm->CreateWindow(-100, -100, 100, 100, 12, 100);
                  // Three of the four messages belong to the window and one to none. After
                  // KillWindow the short pool must hold just the free one, which shows that
                  // messages are picked by window and not by pool.
                  for (int i = 0; i < 3; i++) fm->PrintString(0, 0, "AB", -1.0f, w);
                  fm->PrintString(0, 0, "free", -1.0f, nullptr);
                  EXPECT_EQ(w->messageCount, 3);
                  EXPECT_EQ(fm->shortCount, 4);
                  fm->KillWindow(w);
                  EXPECT_EQ(fm->shortCount, 1);
                  EXPECT_EQ(fm->windowCount, 0);
                  // Lifetime 0: killed at the first update in which it holds nothing.
                  TextWindow* empty = fm->CreateWindow(-100, -100, 100, 100, 12, 100);
                  // The message lasts 0.1 seconds. The first update still finds it alive, so the
                  // window stays; the second, at 0.2, removes the message; the third finds the
                  // window empty and removes it.
                  TextMessage* m = fm->PrintString(0, 0, "AB", 0.1f, empty);
                  fm->Update();
                  EXPECT_EQ(fm->windowCount, 1);
                  setNow(0.2f);
                  fm->Update();  // the message dies
                  // The window is read between the update that kills its message and the one that
                  // kills the window itself. After the next Update this pointer must not be used.
                  EXPECT_EQ(empty->messageCount, 0);
                  (void)m;
                  fm->Update();
                  EXPECT_EQ(fm->windowCount, 0);
                  stopRig(r);
              }),
              0);
}

TEST_F(Subtitles, KeysSpeedsAndRevealTimes) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  TextWindow* w = fm->CreateSubtitleWindow("subtitles\\english\\test.txt", -200, 100, 200, 186, 10,
                                                           0xFFFF0);
                  ASSERT_NE(w, nullptr);
                  ASSERT_EQ(fm->subtitleCount, 130);
                  EXPECT_STREQ(fm->SubtitleText(0), "SLOW LINE");
                  EXPECT_STREQ(fm->SubtitleText(2), "PLAIN LINE");
                  EXPECT_STREQ(w->text, "SLOW LINE");
                  // The speed codes become table indexes: '0' gives 0, 'B' gives 11, and an entry
                  // without a code gets the default of 5.
                  EXPECT_EQ(fm->subtitleSpeeds[0], 0);
                  EXPECT_EQ(fm->subtitleSpeeds[1], 11);
                  EXPECT_EQ(fm->subtitleSpeeds[2], 5);
                  w->messageCount = 1;  // as the effect manager keeps it
                  EXPECT_EQ(w->NextSubtitle(fm), 1);  // does nothing
                  EXPECT_STREQ(w->text, "SLOW LINE");
                  // SetSubtitle reports 0 while subtitles are off; the same call gives 1 once
                  // TurnOnSubtitles has run.
                  EXPECT_EQ(w->SetSubtitle(fm, 0), 0);  // subtitles off
                  fm->TurnOnSubtitles();
                  // step is the time between two characters, 1 - revealSpeed. The base speed 0.95
                  // gives 0.05. Code 0 halves it, so 1 - 0.475 = 0.525, and code B multiplies it
                  // by 1.02, so 1 - 0.969 = 0.031. Entry 128 carries code 0 in the file but still
                  // has to come out at the base 0.05.
                  struct Case {
                      unsigned index;
                      float step;
                  } cases[] = {{0, 0.525f}, {1, 1.0f - 0.95f * 1.02f}, {2, 0.05f}, {128, 0.05f}};
                  for (const Case& c : cases) {
                      ASSERT_EQ(w->SetSubtitle(fm, c.index), 1);
                      EXPECT_NEAR(1.0f - w->revealSpeed, c.step, 1e-5f) << c.index;
                      TextEffects e;
                      e.Default();
                      // The text is laid out at once with alpha 0, so it is there but invisible.
                      // Revealing a character then means raising its alpha to 128.
                      e.currColour[3] = 0;
                      // The clock goes back to 10 for each case, because each reveal is timed from
                      // its own Subtitle call.
                      setNow(10.0f);
                      w->Subtitle(fm, &e, -1.0f, 0);
                      ASSERT_NE(w->message, nullptr);
                      EXPECT_EQ(w->done, 1);
                      EXPECT_EQ(w->message->sprites[0]->colour[1].a, 0);
                      // Checks either side of one step: at 95 percent of it nothing is shown, at
                      // 105 percent exactly one character is. For code 0 that means 0.499 and
                      // 0.551 seconds.
                      setNow(10.0f + c.step * 0.95f);
                      fm->Update();
                      EXPECT_EQ(w->revealed, 0) << c.index;
                      setNow(10.0f + c.step * 1.05f);
                      fm->Update();
                      EXPECT_EQ(w->revealed, 1) << c.index;
                      EXPECT_EQ(w->message->sprites[0]->colour[1].a, 128);
                  }
                  stopRig(r);
              }),
              0);
}

TEST_F(Subtitles, FilesWithoutKeyOrCarriageReturn) {
    // firstSpeed is checked for failing texts too: with nothing parsed, it stays at the default of
    // 5. In the second case the 3 behind INC_1 has no effect, since the parser has already gone on
    // to TRN_2.
    struct Case {
        std::string text;
        int result, count, firstSpeed;
    } cases[] = {
        {"TRN_1|3\r\nHELLO\r\n\r\nINF_2\r\nBYE\r\n\r\n", 1, 2, 3},
        // Keys are searched for in order: a later "TRN_" is found before an earlier "INC_".
        {"INC_1|3\r\nONE\r\n\r\nTRN_2\r\nTWO\r\n\r\n", 1, 1, 5},
        {"TRN_1|1|7\r\nLAST CODE COUNTS\r\n\r\n", 1, 1, 7},
        {"NOKEY HERE\r\nTEXT\r\n\r\n", 0, 0, 5},
        {"TRN_1\r\nNO END", 0, 0, 5},
        {"TRN_1 NO CR AT ALL", 0, 0, 5},
    };
    for (const Case& c : cases) {
        int result = -1, count = -1, speed = -1;
        ASSERT_EQ(engtest::run([&] {
                      engCreate(engtest::gameSettings());
                      FontManager* fm = new (memGetGrabAndHold(sizeof(FontManager), 16)) FontManager;
                      // Started without clock or sprite manager, since only the parser is used
                      // here and nothing is drawn.
                      fm->Init();
                      // The text goes straight into the manager's buffer, so the parser is tested
                      // without a file. It has to fit there, and its length is passed on because
                      // the copy adds no terminator.
                      std::memcpy(fm->subtitleBuffer, c.text.data(), c.text.size());
                      result = fm->ParseSubtitles(static_cast<u32>(c.text.size()));
                      count = fm->subtitleCount;
                      speed = fm->subtitleSpeeds[0];
                      fm->~FontManager();
                  }),
                  0);
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(speed, c.firstSpeed) << c.text;
    }
    EXPECT_EQ(fontSpeedIndex('0'), 0);
    EXPECT_EQ(fontSpeedIndex('9'), 9);
    EXPECT_EQ(fontSpeedIndex('A'), 10);
    EXPECT_EQ(fontSpeedIndex('B'), 11);
    // Letters past B are held at 11, the highest index, and a character that is neither digit nor
    // letter gives 10.
    EXPECT_EQ(fontSpeedIndex('Z'), 11);
    EXPECT_EQ(fontSpeedIndex('!'), 10);
}

// A subtitle file that is empty, another kind of file or too large is said
// once, naming it; the window shows no subtitles.
TEST(SubtitleFiles, DamagedFilesAreNamed) {
    std::vector<u8> binary(300);
    // 37 is odd, so its multiples run through all 256 byte values before repeating. The 300 bytes
    // are thus plainly not text, yet the same in each run.
    for (size_t i = 0; i < binary.size(); i++) binary[i] = static_cast<u8>(i * 37);
    std::vector<u8> good = fixtures::writeSubtitles({{"TRN_1", "", "ONE"}, {"TRN_2", "", "TWO"}});
    std::vector<u8> cut = good;
    // Each entry ends in two line ends, four bytes. Cutting five removes those and the last letter
    // of TWO, so the second entry has no end while the first stays whole; hence one subtitle and
    // the message that counts it.
    cut.resize(cut.size() - 5);
    // The last case fills the buffer to its full size, which is one byte more than is allowed:
    // 10240 against a maximum of 10239.
    struct Case {
        const char* file;
        std::vector<u8> bytes;
        int count;
        const char* says;  // null: nothing said
    } cases[] = {
        {"subtitles\\english\\good.txt", good, 2, nullptr},
        {"subtitles\\english\\empty.txt", {}, 0, "FontManager::OpenSubtitleFile-subtitles\\english\\empty.txt is empty: no subtitles"},
        {"subtitles\\english\\binary.txt", binary, 0,
         "FontManager::OpenSubtitleFile-subtitles\\english\\binary.txt holds no subtitles (not a subtitle file)"},
        {"subtitles\\english\\cut.txt", cut, 1,
         "FontManager::OpenSubtitleFile-subtitles\\english\\cut.txt is damaged after its first 1 subtitles"},
        {"subtitles\\english\\big.txt", std::vector<u8>(kFontSubtitleBufferSize, 'x'), 0,
         "FontManager::OpenSubtitleFile-subtitles\\english\\big.txt is 10240 bytes (max is 10239): no subtitles"},
    };
    std::vector<fixtures::WadFile> files;
    for (const Case& c : cases) files.push_back({c.file, c.bytes});
    engtest::mountDisc(filetest::wadOf(files));
    for (const Case& c : cases) {
        // A new capture for each file keeps the message about one file from being found while the
        // next is checked.
        systest::TerminalCapture term;
        int count = -1;
        ASSERT_EQ(engtest::run([&] {
                      engCreate(wadSettings());
                      FontManager* fm = new (memGetGrabAndHold(sizeof(FontManager), 16)) FontManager;
                      fm->Init();
                      // These faults must not be fatal: run has to return 0, with the count left
                      // at what could be read.
                      fm->OpenSubtitleFile(c.file);
                      count = fm->subtitleCount;
                      fm->~FontManager();
                  }),
                  0)
            << c.file;
        EXPECT_EQ(count, c.count) << c.file;
        if (c.says)
            EXPECT_NE(term.text().find(c.says), std::string::npos) << term.text();
        else
            EXPECT_EQ(term.text().find("OpenSubtitleFile"), std::string::npos) << term.text();
    }
    engtest::mountDisc();
}

TEST_F(Subtitles, FullPageWaitsThenTheNextPageFollows) {
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  // Two lines a page: three lines of text need two pages.
                  fm->subtitleSize = 0;
                  // One word is 4 * 5 = 20 pixels and a space 4, so five words take 116 of the
                  // window's 120. Twelve words therefore need three lines. The height 40 becomes
                  // 18 as above, and with a spacing of 10 only the lines at 0 and 10 fit.
                  const char* text = "TRN_1|B\r\nAAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA\r\n\r\n";
                  std::memcpy(fm->subtitleBuffer, text, std::strlen(text));
                  ASSERT_EQ(fm->ParseSubtitles(static_cast<u32>(std::strlen(text))), 1);
                  TextWindow* w = fm->CreateWindow(-60, 0, 60, 40, 10, 100);
                  // Counts one message by hand, because Update kills a window made like this as
                  // soon as it holds none.
                  w->messageCount = 1;
                  fm->TurnOnSubtitles();
                  fm->SetEnableButtonPrompt(true);
                  std::strcpy(fm->promptText, "PRESS X");
                  ASSERT_EQ(w->SetSubtitle(fm, 0), 1);
                  TextEffects e;
                  e.Default();
                  e.currColour[3] = 0;
                  w->Subtitle(fm, &e, -1.0f, 0);
                  ASSERT_NE(w->message, nullptr);
                  EXPECT_EQ(w->done, 0);
                  EXPECT_EQ(w->pageCount, 1);
                  const u16 next = w->pageStart[1];
                  // The second page has to start at the first letter of a word, with the space
                  // before it left on the first page, so that no word is split between pages.
                  EXPECT_EQ(w->text[next], 'A');
                  EXPECT_EQ(w->text[next - 1], ' ');
                  float t = 0.0f;
                  // Goes on frame by frame until the page is fully shown. The limit of 10 seconds
                  // turns a page that never fills into a failed check.
                  while (!fm->pageWaiting && t < 10.0f) {
                      t += 1.0f / 60.0f;
                      setNow(t);
                      fm->Update();
                  }
                  EXPECT_TRUE(fm->pageWaiting);
                  EXPECT_EQ(w->revealed, w->message->spriteCount);
                  // The prompt below the page: seven slots at 0.75, in light grey, already revealed.
                  EXPECT_EQ(w->promptChars, 7);
                  const Sprite_TexNoRot* x = w->message->sprites[w->message->spriteCount - 1];
                  ASSERT_NE(x, nullptr);
                  EXPECT_EQ(x->colour[1].r, 240);
                  EXPECT_EQ(x->colour[1].a, 128);
                  EXPECT_FLOAT_EQ(x->position.w, 0.75f);
                  EXPECT_GT(word(x, 1), fm->MapY(w->bottom));
                  const u16 withPrompt = w->message->spriteCount;
                  // The effect manager turns the page: the prompt goes, the rest is laid
                  // out from the word kept.
                  w->ButtonPromptOff(fm);
                  // Taking the prompt away has to remove just its seven slots. If more or fewer
                  // went, the page's own text would lose letters or keep part of the prompt.
                  EXPECT_EQ(w->message->spriteCount, withPrompt - 7);
                  EXPECT_EQ(w->promptChars, 0);
                  fm->pageWaiting = 0;
                  // The test does by hand what turns a page: it clears the waiting flag and asks
                  // for a scroll. The next Update must then lay out page two at the window's left
                  // edge and start its reveal from 0 again.
                  w->linesToScroll = 1;
                  setNow(t + 1.0f);
                  fm->Update();
                  EXPECT_EQ(w->waiting, 0);
                  EXPECT_EQ(w->revealed, 0);
                  ASSERT_GT(w->message->spriteCount, 0);
                  EXPECT_EQ(word(w->message->sprites[0], 0), fm->MapX(w->left));
                  stopRig(r);
              }),
              0);
}

// ---- pixels ---------------------------------------------------------------------------------

TEST_F(FontDraw, CentredScaledStringReachesTheFrame) {
    // x and y are frame buffer pixels and rgb is the colour expected there, with red in the lowest
    // byte.
    struct Probe {
        int x, y;
        u32 rgb;
    };
    // In main memory over the temporary area (uploaded with the sprites) and resident in GS memory.
    for (bool ram : {true, false}) {
    std::vector<u32> got;
    std::vector<Probe> probes;
    bool sourceRight = false;
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig(ram);
                  FontManager* fm = r.fm;
                  engBeginFrame();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  TextEffects e;
                  e.Default();
                  const u8 colour[4] = {128, 64, 0, 128};
                  std::memcpy(e.mainColour, colour, 4);
                  std::memcpy(e.startColour, colour, 4);
                  std::memcpy(e.currColour, colour, 4);
                  IVector3d p;
                  p.x = 2048;
                  p.y = 2048;
                  p.z = 0xFFFF0;
                  // "AB": 5 + 6 = 11 pixels wide, 10 high, drawn at scale 2 and centred.
                  TextMessage* m = fm->PrintString(&p, "AB", -1.0f, &e, nullptr);
                  ASSERT_NE(m, nullptr);
                  m->SetScale(2.0f);
                  m->SetHandle(1);
                  const texStickerDatabase* db = fm->fonts[0];
                  const u32 tbp = static_cast<u32>(m->sprites[0]->gif->tex0.lo & 0x3FFF);
                  // The two modes differ in where the texels come from. In main memory mode the
                  // sprite carries the font's image and its texture address is the shared
                  // temporary area. In resident mode it carries no image and points to the font's
                  // own block. This is worked out here because the pointers end with the rig.
                  sourceRight = ram ? m->sprites[0]->fontImage == db->alignedImage && tbp == static_cast<u32>(EngObj3D::tempTextureBlock)
                                    : !m->sprites[0]->fontImage && db->image && tbp == db->image->textureBlock;
                  // The font manager updates first so that its sprites are ready when the sprite
                  // manager draws. engWaitD1 must come before the pixels are read, or the transfer
                  // to the GS might not have finished.
                  fm->Update();
                  r.sm->Update(tRenderEnv::pTheRenderEnv, &rigClock());
                  engWaitD1();
                  const int cx = d->settings.width / 2, cy = d->settings.height / 2;
                  // 22 pixels wide from cx - 11; 10 x 2 x 0.5 = 10 lines high from cy - 5.
                  const u32 ink = 0x007FFFu;  // white texels modulated by (128, 64, 0)
                  // Modulation treats 128 as one: red 255 * 128 / 128 stays 255 and green 255 * 64
                  // / 128 is cut to 127, which makes 0x007FFF. The first four probes lie inside
                  // the two letters, near their corners and on either side of where they meet. The
                  // last four lie just beyond each edge and must stay black.
                  probes = {{cx - 10, cy - 4, ink}, {cx - 3, cy, ink}, {cx + 2, cy, ink},        {cx + 10, cy + 4, ink},
                            {cx - 12, cy, 0},       {cx + 12, cy, 0},  {cx, cy - 6, 0},       {cx, cy + 6, 0}};
                  // Which of the two buffers is drawn to depends on whether the frame number is
                  // odd. The read has to happen before engEndFrame. A page is 32 blocks, so the
                  // page number times 32 gives the block address.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  for (const Probe& q : probes)
                      got.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                      static_cast<u32>(d->frameBufferWidth), static_cast<u32>(q.x),
                                                      static_cast<u32>(q.y)));
                  engEndFrame();
                  stopRig(r);
              }),
              0);
    EXPECT_TRUE(sourceRight) << ram;
    ASSERT_EQ(got.size(), probes.size());
    for (size_t i = 0; i < probes.size(); i++)
        EXPECT_EQ(got[i], probes[i].rgb) << "probe " << i << " at (" << probes[i].x << ", " << probes[i].y << ") ram " << ram;
    }
}

}  // namespace

TEST_F(FontDraw, DemoFaceLoadsAndDrawsItsInk) {
    std::vector<u32> stem;
    int records = 0;
    std::vector<int> indexes;
    ASSERT_EQ(engtest::run([&] {
                  Rig r = startRig();
                  FontManager* fm = r.fm;
                  ASSERT_EQ(fm->SetDefaultFont("fonts\\Font8BitEurope", false, false), 1);
                  // This font goes into slot 1, because startRig has already put the test font in
                  // slot 0.
                  records = fm->fonts[1]->count;
                  for (u16 code : {u16{' '}, u16{'~'}, u16{0xC0}, u16{0xFF}, u16{0x4C52}, u16{0x5247}, u16{0x5252}, u16{0x7F}})
                      indexes.push_back(fm->GlyphIndex(1, code));
                  engBeginFrame();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  ASSERT_NE(fm->PrintString(2048, 2048, "I", -1.0f, nullptr), nullptr);
                  fm->Update();
                  r.sm->Update(tRenderEnv::pTheRenderEnv, &rigClock());
                  engWaitD1();
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  // The 'I': a bar of 3, a stem of 1, a bar of 3 (12 rows on 6 lines).
                  for (int y = 108; y < 122; y++)
                      stem.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                       static_cast<u32>(d->frameBufferWidth), 321u, static_cast<u32>(y)));
                  engEndFrame();
                  stopRig(r);
              }),
              0);
    // The sum is the space, the 94 codes from '!' to '~', the 64 from 0xC0 to 0xFF and three names
    // of two letters. The indexes follow the codes in rising order, so 0xC0 comes right after '~'
    // at 95 and the two-letter names come last, at 159 to 161. 0x7F falls in a gap and gives -1.
    EXPECT_EQ(records, 1 + 94 + 64 + 3);
    EXPECT_EQ(indexes, (std::vector<int>{0, 94, 95, 158, 159, 160, 161, -1}));
    // Grey levels only: white ink on clear white fades to black at the edges, never to a colour.
    for (u32 c : stem) EXPECT_TRUE((c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == (c >> 16)) << std::hex << c;
    // Seven rows of ink over about four lines, clear above and below.
    int lit = 0;
    // Half brightness counts as lit. Seven rows at half height cover 3.5 lines, and depending on
    // where they fall, 3 to 5 lines pass that mark.
    for (u32 c : stem) lit += (c & 0xFF) >= 0x7F;
    EXPECT_GE(lit, 3);
    EXPECT_LE(lit, 5);
    // Clear pixels at both ends show that the stem lies wholly within the lines read, so the count
    // above isn't cut short.
    EXPECT_EQ(stem.front(), 0u);
    EXPECT_EQ(stem.back(), 0u);
}

namespace {

// A sticker file has no header: a string table put where a font's database
// belongs is refused by its records, naming the file, instead of printing
// nothing.
TEST(FontKind, AStringTableIsNotAFont) {
    std::vector<fixtures::WadFile> files = {{"sprite/t1.at", solid(fixtures::rgba(10, 10, 10))},
                                            {"sprite/t2.at", solid(fixtures::rgba(20, 20, 20))}};
    for (fixtures::WadFile& f : fontFiles("test", asciiGlyphs())) files.push_back(std::move(f));
    files.push_back({"fonts\\table.sdb",
                     fixtures::strBytes({{1, "THE RUINS OF THE OLD TOWN"}, {2, "A SECOND LINE OF TEXT"},
                                         {3, "AND A THIRD ONE TO FILL IT"}})});
    // files[3] is the image of the good test font, after the two textures and that font's
    // database. With a sound image beside it, the refusal can only come from the string table's
    // records.
    files.push_back({"fonts\\table.at", files[3].bytes});
    engtest::mountDisc(filetest::wadOf(files));
    systest::TerminalCapture term;
    const int rc = engtest::run([] {
        Rig r = startRig();
        r.fm->SetDefaultFont("fonts\\table", false, false);
    });
    // This is a plain TEST without the FontDisc teardown, so it must stop the rig and change the
    // disc itself, in that order.
    stopStrandedRig();
    engtest::mountDisc();
    EXPECT_NE(rc, 0);
    EXPECT_NE(term.text().find("FontManager::SetDefaultFont - fonts\\table.sdb is not a font: glyph record 0"),
              std::string::npos)
        << term.text();
}

// A damaged font image is named with its fault (it was blamed on the
// database), and a database without records is named as such.
TEST(FontKind, ADamagedImageOrAnEmptyDatabaseIsNamed) {
    const std::vector<fixtures::WadFile> font = fontFiles("bad", asciiGlyphs());
    std::vector<u8> form(200, 0);
    // An IFF file starts with FORM, a four-byte size and then its type, which is why MOD0 goes to
    // offset 8. The size is left at 0, so the file has to be recognised by its tags.
    std::memcpy(form.data(), "FORM", 4);
    std::memcpy(form.data() + 8, "MOD0", 4);
    // In each case one of the two files is good and the other is bad, so the message must blame
    // the right one. For the database used as an image only the start of the message is checked,
    // which leaves the reason open.
    struct Case {
        const char* what;
        std::vector<u8> sdb, at;
        const char* says;
    } cases[] = {
        {"an empty image", font[0].bytes, {}, "the image fonts\\bad.at of fonts\\bad.sdb is refused: empty"},
        {"a short image", font[0].bytes, fixtures::cut(font[1].bytes, 40),
         "the image fonts\\bad.at of fonts\\bad.sdb is refused: shorter than its header"},
        {"the database as the image", font[0].bytes, font[0].bytes,
         "the image fonts\\bad.at of fonts\\bad.sdb is refused: "},
        {"a model as the image", font[0].bytes, form,
         "the image fonts\\bad.at of fonts\\bad.sdb is refused: an IFF file (a model or level file), not an image"},
        {"an empty database", {}, font[1].bytes, "fonts\\bad.sdb holds no glyph records"},
    };
    for (const Case& c : cases) {
        std::vector<fixtures::WadFile> files = {{"sprite/t1.at", solid(fixtures::rgba(10, 10, 10))},
                                                {"sprite/t2.at", solid(fixtures::rgba(20, 20, 20))}};
        for (fixtures::WadFile& f : fontFiles("test", asciiGlyphs())) files.push_back(std::move(f));
        files.push_back({"fonts\\bad.sdb", c.sdb});
        files.push_back({"fonts\\bad.at", c.at});
        // All cases use the same two paths, so each one needs its own disc.
        engtest::mountDisc(filetest::wadOf(files));
        systest::TerminalCapture term;
        const int rc = engtest::run([] {
            Rig r = startRig();
            r.fm->SetDefaultFont("fonts\\bad", false, false);
        });
        stopStrandedRig();
        engtest::mountDisc();
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_NE(term.text().find(std::string("Error: FontManager::SetDefaultFont - ") + c.says), std::string::npos)
            << c.what << ": " << term.text();
    }
}

TEST(FontWriter, RecordsSortedByCodeAndBadGlyphsRefused) {
    fixtures::FontFiles f;
    std::string error;
    // Given out of order: records come out by code, the two-byte name last.
    ASSERT_TRUE(fixtures::writeFont("w", {block("GR", 3, 2), block("b", 2, 2), block("a", 1, 2)}, 4, 64, &f, &error))
        << error;
    // A record is 32 bytes and starts with the glyph's name, ended by a zero byte. The names can
    // therefore be read at offsets 0, 32 and 64.
    ASSERT_EQ(f.sdb.size(), 3u * 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.sdb[0])), "a");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.sdb[32])), "b");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.sdb[64])), "GR");
    // The first letter is the low byte: 'G' is 0x47 and 'R' is 0x52, which gives 0x5247. That is
    // larger than any one-byte code, so two-letter names sort to the end.
    EXPECT_EQ(fixtures::fontCode("GR"), 0x5247);
    struct Case {
        std::vector<fixtures::FontGlyph> glyphs;
        const char* error;
    } cases[] = {
        {{}, "a font needs a glyph"},
        {{block("a", 1, 1), block("a", 2, 2)}, "two glyphs share the code of 'a'"},
        {{{"r", {"##", "#"}}}, "the rows of glyph 'r' differ in width"},
        {{block("w", 70, 2)}, "glyph 'w' has a bad size"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(fixtures::writeFont("w", c.glyphs, 4, 64, &f, &why));
        EXPECT_EQ(why, c.error);
    }
    // Each character of the speed field is written behind its own bar, so "0B" becomes |0|B, and
    // an empty field writes no bar. This is the form the parser tests above feed in, where the
    // last code counts.
    const std::vector<u8> sub = fixtures::writeSubtitles({{"TRN_1", "0B", "HI"}, {"INF_2", "", "YO"}});
    EXPECT_EQ(std::string(sub.begin(), sub.end()), "TRN_1|0|B\r\nHI\r\n\r\nINF_2\r\nYO\r\n\r\n");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
