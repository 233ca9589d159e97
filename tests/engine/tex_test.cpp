// The texture memory manager, texture images and the .at file: layouts,
// allocation, tracking, read-back, and images of every format uploaded,
// drawn with a sprite and read back from the GS.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/sys_fixture.h"
#include "eng/basic.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "host/gs.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "texManager/texMaterial.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::rgba;

// The buffer has room for all 16384 blocks of GS memory and is then cut to the count that
// GetBlockOffsets returns.
std::vector<u16> offsets(texImageDepth d, int w, int h) {
    std::vector<u16> out(16384);
    out.resize(static_cast<size_t>(texVramManager2::GetBlockOffsets(d, w, h, out.data(), 16384)));
    return out;
}

TEST(texVramManager2, PagePatternOfA64x32Texture) {
    const auto o = offsets(TEX_PSMCT32, 64, 32);
    ASSERT_EQ(o.size(), 32u);
    const std::vector<u16> row0(o.begin(), o.begin() + 8), row1(o.begin() + 8, o.begin() + 16);
    // Offsets are listed in texture order, row by row, while their values follow the GS block
    // order inside a page. One block to the right adds 1, one block down adds 2, so row1 is row0
    // plus 2 throughout.
    EXPECT_EQ(row0, (std::vector<u16>{0, 1, 4, 5, 16, 17, 20, 21}));
    EXPECT_EQ(row1, (std::vector<u16>{2, 3, 6, 7, 18, 19, 22, 23}));
    // 64 x 32 is 8 x 4 blocks of 8 x 8 pixels. These 32 blocks fill a page without gaps, so the
    // highest offset is 31.
    EXPECT_EQ(texVramManager2::GetMaxBlockOffset(TEX_PSMCT32, 64, 32), 31);
}

TEST(texVramManager2, LayoutsByFormat) {
    // The block counts follow from the block size of the format: 8 x 8 pixels for 32 and 24 bits,
    // 16 x 8 for 16 bits, 16 x 16 for 8 bits and 32 x 16 for 4 bits. For example, 256 x 256 at 4
    // bits is 8 x 16 = 128 blocks.
    struct Case {
        texImageDepth d;
        int w, h;
        int blocks, maxOffset;
        std::vector<u16> first;  // leading offsets
    } cases[] = {
        {TEX_PSMCT32, 64, 64, 64, 63, {0, 1, 4, 5}},
        {TEX_PSMCT32, 16, 16, 4, 3, {0, 1, 2, 3}},
        {TEX_PSMCT24, 8, 8, 1, 0, {0}},
        {TEX_PSMCT16, 64, 64, 32, 31, {0, 2, 8, 10, 1, 3, 9, 11}},
        {TEX_PSMT8, 128, 64, 32, 31, {0, 1, 4, 5, 16, 17, 20, 21}},
        {TEX_PSMT4, 8, 8, 1, 0, {0}},  // a 4-bit 8 x 8 texture still takes a whole 32 x 16 block
        {TEX_PSMT4, 128, 128, 32, 31, {0, 2, 8, 10}},
        {TEX_PSMT4, 256, 256, 128, 127, {0, 2, 8, 10}},
    };
    for (const Case& c : cases) {
        const auto o = offsets(c.d, c.w, c.h);
        SCOPED_TRACE(testing::Message() << "format " << c.d << " " << c.w << "x" << c.h);
        // Has to be fatal, since the next line reads c.first.size() offsets and a shorter list
        // would be read past its end.
        ASSERT_EQ(static_cast<int>(o.size()), c.blocks);
        EXPECT_EQ(std::vector<u16>(o.begin(), o.begin() + static_cast<long>(c.first.size())), c.first);
        EXPECT_EQ(texVramManager2::GetMaxBlockOffset(c.d, c.w, c.h), c.maxOffset);
    }
    // The lower half of a 64 x 64 PSMCT32 texture is the second page.
    const auto o = offsets(TEX_PSMCT32, 64, 64);
    // A block row of this texture has 8 entries, so the lower 32 pixel rows start at entry 4 * 8 =
    // 32.
    for (size_t i = 32; i < 64; i++) {
        EXPECT_GE(o[i], 32);
        EXPECT_LE(o[i], 63);
    }
    // Capacity limits what is written, not the count.
    u16 two[2] = {99, 99};
    // The result is the full 32 although two entries are stored, so a caller must compare it with
    // its capacity before reading the list. A null buffer or a capacity of 0 gives 0 instead.
    EXPECT_EQ(texVramManager2::GetBlockOffsets(TEX_PSMCT32, 64, 32, two, 2), 32);
    EXPECT_EQ(two[1], 1);
    EXPECT_EQ(texVramManager2::GetBlockOffsets(TEX_PSMCT32, 64, 32, nullptr, 16), 0);
    EXPECT_EQ(texVramManager2::GetBlockOffsets(TEX_PSMCT32, 64, 32, two, 0), 0);
}

TEST(texVramManager2, NumBlocksAndDepthTable) {
    EXPECT_EQ(texVramManager2::GetNumBlocks(TEX_PSMCT32, 16, 16), 4);
    EXPECT_EQ(texVramManager2::GetNumBlocks(TEX_PSMCT24, 16, 16), 4);
    // Partial blocks round up: 8 x 8 pixels are a quarter of the width and half the height of a
    // 4-bit block but still cost one.
    EXPECT_EQ(texVramManager2::GetNumBlocks(TEX_PSMT4, 8, 8), 1);
    EXPECT_EQ(texVramManager2::GetNumBlocks(TEX_PSMT8, 64, 64), 16);
    // 24-bit pixels count as 32 because that is the room they take in GS memory. A format the
    // function does not handle gives 0.
    EXPECT_EQ(ImageDepthToBpp(TEX_PSMCT24), 32);
    EXPECT_EQ(ImageDepthToBpp(TEX_PSMT4HL), 4);
    EXPECT_EQ(ImageDepthToBpp(TEX_PSMCT16S), 0);
}

// Runs `fn` on the console with a display and GS memory; returns the exit
// code and the terminal.
struct ConsoleRun {
    int rc;
    std::string terminal;
};
// The capture is set up before the run and read after it, so r.terminal holds what fn printed. A
// fn that stops the run skips the second texDestroy2, which is one more reason for the first. fn
// has to create a manager itself if it needs one.
ConsoleRun onConsole(const std::function<void()>& fn) {
    systest::TerminalCapture capture;
    ConsoleRun r;
    r.rc = engtest::run([&] {
        engtest::display();
        memCreate();
        // As the run ends, so it starts: without a VRAM manager (an earlier
        // run's engine leaves its own in place).
        texDestroy2();
        fn();
        texDestroy2();
    });
    r.terminal = capture.text();
    return r;
}

TEST(texVramManager2, ReserveAndArea) {
    ASSERT_EQ(onConsole([] {
                  {
                      texVramManager2 m(800, 0);
                      // A reserve of 0 lets the manager choose: a fifth of the blocks after the
                      // first one, rounded down to a page. (16384 - 800) / 5 is 3116, and down to
                      // a multiple of 32 that is 3104.
                      EXPECT_EQ(m.systemStart, 16384 - 3104);
                      EXPECT_EQ(m.FreeTextureBlocks(), 13280 - 800);
                      // Blocks 0 .. first - 2 are marked used, first - 1 is not.
                      EXPECT_FALSE(m.IsBlockFree(798));
                      EXPECT_TRUE(m.IsBlockFree(799));
                      EXPECT_FALSE(m.IsBlockFree(-1));
                      EXPECT_FALSE(m.IsBlockFree(16384));
                      // The new areas are painted blue and green.
                      EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 800, 1, 3, 3), rgba(0, 0, 255));
                      EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 16383, 1, 7, 7), rgba(0, 255, 0));
                  }
                  // The destructor must clear the static pointer, as the manager has just gone out
                  // of scope and another is built next.
                  EXPECT_EQ(texVramManager::s_vram_manager, nullptr);
                  texVramManager2 m(64, 100);  // rounded down to 96
                  EXPECT_EQ(m.systemStart, 16384 - 96);
              }).rc,
              0);
}

TEST(texVramManager2, BlockRuns) {
    ASSERT_EQ(onConsole([] {
                  texVramManager2 m(1024, 64);
                  // The reserved area starts at 16384 - 64 = 16320, and runs are handed out
                  // upwards from there.
                  EXPECT_EQ(m.AllocBlocks(4, VRAM_SYSTEM), 16320);
                  EXPECT_EQ(m.AllocBlocks(1, VRAM_SYSTEM), 16324);
                  EXPECT_EQ(m.systemBlocksUsed, 5);
                  // A run never ends on its area's last block.
                  EXPECT_EQ(m.FindFreeBlocks(59, VRAM_SYSTEM), 16325 - 1 < 0 ? -1 : -1);
                  // After the five used blocks, 16325 to 16383 are free, 59 in all. A run of 59
                  // would end on 16383 and is refused; one of 58 ends on 16382 and fits.
                  EXPECT_EQ(m.FindFreeBlocks(58, VRAM_SYSTEM), 16325);
                  const int a = m.AllocBlocks(10, VRAM_TEXTURE);
                  EXPECT_EQ(a, 1024);
                  EXPECT_EQ(m.AllocBlocks(10, VRAM_TEXTURE), 1034);
                  m.FreeBlocks(a, 10, VRAM_TEXTURE);
                  // Of the 20 blocks taken, the ten of the first run were given back.
                  EXPECT_EQ(m.textureBlocksUsed, 10);
                  // Freed texture blocks are painted yellow, reserved ones cyan.
                  EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 1024, 1, 0, 0), rgba(255, 255, 0));
                  m.FreeBlocks(16324, 1, VRAM_SYSTEM);
                  EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 16324, 1, 0, 0), rgba(0, 255, 255));
                  EXPECT_EQ(m.AllocBlocks(3, VRAM_TEXTURE), 1024);  // first fit
                  // FillBlocks marks without counting.
                  m.FillBlocks(2000, 5);
                  EXPECT_FALSE(m.IsBlockFree(2004));
                  // The 10 blocks left plus the 3 just allocated. The five marked by FillBlocks
                  // would otherwise make it 18.
                  EXPECT_EQ(m.textureBlocksUsed, 13);
              }).rc,
              0);
}

TEST(texVramManager2, TexturesSharePages) {
    ASSERT_EQ(onConsole([] {
                  texVramManager2 m(800, 0);
                  // 16 x 16 pixels of 32 bits are 4 blocks. The second texture continues at 804 in
                  // the same page instead of opening a new one.
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 16, 16, false), 800);
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 16, 16, false), 804);
                  EXPECT_EQ(m.textureBlocksUsed, 8);
                  // An 8-bit 16 x 16 texture is one block: it fills the hole at 808.
                  EXPECT_EQ(m.AllocTexture(TEX_PSMT8, 16, 16, false), 808);
                  // With the last argument true, a texture must start on a page boundary, a
                  // multiple of 32 blocks, even though 32 x 32 pixels need just 16 blocks.
                  for (int i = 0; i < 20; i++) {
                      const int b = m.AllocTexture(TEX_PSMCT32, 32, 32, true);
                      EXPECT_EQ(b % 32, 0) << b;
                  }
                  // Freeing clears the bits but not the used count.
                  const int before = m.FreeTextureBlocks();
                  m.FreeTexture(800, TEX_PSMCT32, 16, 16, 0);
                  EXPECT_TRUE(m.IsBlockFree(800));
                  EXPECT_TRUE(m.IsBlockFree(803));
                  EXPECT_EQ(m.FreeTextureBlocks(), before);
                  // Shows that clearing the bits is enough for reuse: the search takes the lowest
                  // gap that fits, which is 800 again.
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 16, 16, false), 800);
              }).rc,
              0);
}

TEST(texVramManager2, TexturesStayBelowTheReservedArea) {
    ASSERT_EQ(onConsole([] {
                  texVramManager2 m(16010, 320);  // texture area 16010 .. 16063
                  ASSERT_EQ(m.systemStart, 16064);
                  // Takes blocks 16010 to 16041. Of the area's 54 blocks, 22 are left, too few for
                  // another page-sized texture but enough for the 4-block one below.
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 64, 32, false), 16010);
                  // A second page-sized texture would start at 16042 and run into
                  // the palettes: refused.
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 64, 32, false), -1);
                  // The refused request must not have marked any block of the reserved area on its
                  // way to failing.
                  for (int b = 16064; b < 16384; b++) ASSERT_TRUE(m.IsBlockFree(b)) << b;
                  EXPECT_EQ(m.AllocTexture(TEX_PSMCT32, 16, 16, false), 16042);
              }).rc,
              0);
}

TEST(texVramManager2, Tracking) {
    ASSERT_EQ(onConsole([] {
                  // Class 2 is a valid class, yet without a manager its name is still reported as
                  // invalid and the call does not stop the run.
                  EXPECT_STREQ(texVramManager2::GetTrackedTextureName(2), "<invalid>");  // no manager yet
                  texCreate2(0);
                  texVramManager2* m = texVramManager2::Manager();
                  ASSERT_NE(m, nullptr);
                  texVramManager2::StartTrackingTextures(2);
                  m->AllocTexture(TEX_PSMCT32, 16, 16, false);
                  m->AllocBlocks(3, VRAM_TEXTURE);
                  m->AllocBlocks(4, VRAM_SYSTEM);  // the reserved area is not tracked
                  texVramManager2::StopTrackingTextures(2);
                  // Class 2 collects 4 blocks from the 16 x 16 texture and 3 from the plain run.
                  // The 4 reserved blocks are left out.
                  EXPECT_EQ(texVramManager2::GetTrackedTextureBlocks(2), 7);
                  texVramManager2::StartTrackingTextures(9);
                  m->AllocBlocks(2, VRAM_TEXTURE);
                  texVramManager2::StopTrackingTextures(9);
                  // Class 9 does not exist, so its 2 blocks are booked under class 0, while asking
                  // for class 9 itself gives 0.
                  EXPECT_EQ(texVramManager2::GetTrackedTextureBlocks(0), 2);
                  EXPECT_EQ(texVramManager2::GetTrackedTextureBlocks(9), 0);
                  EXPECT_STREQ(texVramManager2::GetTrackedTextureName(4), "font");
                  EXPECT_STREQ(texVramManager2::GetTrackedTextureName(6), "<invalid>");
                  // The test compares the whole terminal text with this table, so any extra line
                  // printed during the run would fail it.
                  texVramManager2::PrintTrackedTextures();
              }).terminal,
              "\nTEXTURE CLASS TOTALS:\n  unknown:\t\t2 blocks\n  char:\t\t0 blocks\n  env:\t\t7 blocks\n"
              "  fx:\t\t0 blocks\n  font:\t\t0 blocks\n  ignored:\t\t0 blocks\n\n");
}

TEST(texVramManager2, Errors) {
    // In the VerifyTexture cases the last argument is a set of bits that turn checks off. With 48
    // x 24, 1 skips the width check, so the height is reported, and 3 skips both, so nothing is.
    struct Case {
        std::function<void()> fn;
        // Null means that the call is expected to pass without stopping the run.
        const char* message;
    } cases[] = {
        {[] {
             u16 o[64];
             texVramManager2::GetBlockOffsets(TEX_PSMCT32, 32, 64, o, 64);
         },
         "texVramManager2::GetBlockOffsets-invalid texture size 32 x 64 (format = 0x0)\n"},
        {[] {
             u16 o[4];
             texVramManager2::GetBlockOffsets(TEX_PSMCT16S, 8, 8, o, 4);
         },
         "texVramManager2::GetBlockOffsets-unsupported format 0xa\n"},
        {[] { texVramManager2::VerifyTexture(TEX_PSMCT32, 48, 16, 0); }, "texVramManager2::VerifyTexture-invalid width 48\n"},
        {[] { texVramManager2::VerifyTexture(TEX_PSMCT32, 48, 24, 1); }, "texVramManager2::VerifyTexture-invalid height 24\n"},
        {[] { texVramManager2::VerifyTexture(TEX_PSMCT32, 48, 24, 3); }, nullptr},
        {[] { texVramManager2::VerifyTexture(TEX_PSMT8H, 16, 16, 0); }, "texVramManager2::VerifyTexture-unsupported format 0x1b\n"},
        {[] { texVramManager2::GetNumBlocks(TEX_PSMZ16, 16, 16); }, "texVramManager2::GetNumBlocks-invalid format\n"},
        {[] {
             texCreate2(0);
             texVramManager2::StartTrackingTextures(1);
             // Tracking was started for class 1, so stopping class 2 does not match and ends the
             // run.
             texVramManager2::StopTrackingTextures(2);
         },
         "texVramManager2::StopTrackingTextures-unbalanced call to StopTrackingTextures\n"},
        {[] {
             texCreate2(0);
             // 9 x 8 pixels at 4 bytes are 288 bytes, just over the limit; 8 x 8 would be exactly
             // 256.
             texVramManager2::Manager()->RequestReadGsBlock(0, 0, 0, 0, 9, 8);
         },
         "texVramManager2::RequestReadGsBlock-requested size too large (max is 256 bytes)\n"},
        {[] {
             texCreate2(0);
             texVramManager2::Manager()->RequestReadGsBlock(0, 0x14, 0, 0, 8, 8);
         },
         "texVramManager2::RequestReadGsBlock-unsupported format 20\n"},
    };
    for (const Case& c : cases) {
        // Every case gets a run of its own because a reported error ends the run it occurs in.
        const ConsoleRun r = onConsole(c.fn);
        if (!c.message) {
            EXPECT_EQ(r.rc, 0);
            continue;
        }
        EXPECT_NE(r.rc, 0) << c.message;
        EXPECT_NE(r.terminal.find(c.message), std::string::npos) << r.terminal;
    }
}

TEST(texVramManager2, ReadBack) {
    ASSERT_EQ(onConsole([] {
                  texCreate2(0);
                  texVramManager2* m = texVramManager2::Manager();
                  // Slots are numbered 0 to 7, so 8 and -1 lie just outside at either end.
                  EXPECT_EQ(m->GetReadGsBlock(8), nullptr);
                  EXPECT_EQ(m->GetReadGsBlock(-1), nullptr);
                  // RequestReadGsBlock takes no buffer width, so the test pixels are written with
                  // the display's frame buffer width for the read to find them in the same places.
                  const int fbw = sysDisplayEnv::pTheDisplayEnv->frameBufferWidth;
                  for (u32 y = 0; y < 8; y++)
                      for (u32 x = 0; x < 8; x++)
                          host::gsWritePixel(host::kPsmCt32, 4000, fbw, 100 + x, 20 + y, rgba(x, y, 7, 0x80));
                  host::gsWritePixel(host::kPsmZ16, 6000, fbw, 3, 1, 0xBEEF);
                  const int a = m->RequestReadGsBlock(4000, 0, 100, 20, 8, 8);
                  const int b = m->RequestReadGsBlock(6000, 0x32, 0, 0, 8, 2);
                  EXPECT_EQ(a, 0);
                  EXPECT_EQ(b, 1);
                  // Slots 0 and 1 are taken, and these six requests fill the rest. 16 x 16 pixels
                  // of one byte are 256 bytes, the largest size allowed. The next request finds no
                  // slot and gets -1.
                  for (int i = 2; i < 8; i++) EXPECT_EQ(m->RequestReadGsBlock(0, 0x13, 0, 0, 16, 16), i);
                  EXPECT_EQ(m->RequestReadGsBlock(0, 0, 0, 0, 1, 1), -1);
                  // The requests are queued until here, so the data must not be read before
                  // EndFrame.
                  m->EndFrame();
                  const u8* data = m->GetReadGsBlock(a);
                  u32 px[64];
                  std::memcpy(px, data, sizeof px);
                  EXPECT_EQ(px[0], rgba(0, 0, 7));
                  EXPECT_EQ(px[63], rgba(7, 7, 7));
                  // The block is packed 8 pixels to a row, whatever the frame width: row 3, column
                  // 5 is entry 29.
                  EXPECT_EQ(px[8 * 3 + 5], rgba(5, 3, 7));
                  u16 z[16];
                  std::memcpy(z, m->GetReadGsBlock(b), sizeof z);
                  // The depth value was written at (3, 1), so it comes back as entry 8 + 3 of the
                  // 8 x 2 block.
                  EXPECT_EQ(z[8 + 3], 0xBEEF);
                  // The freed slot is handed out again.
                  EXPECT_EQ(m->RequestReadGsBlock(0, 0, 0, 0, 8, 8), 0);
              }).rc,
              0);
}

// ---- images ------------------------------------------------------------------------

// The test pattern of a format: direct colours vary with (x, y); indexed
// images use as many colours as their palette holds.
std::vector<u32> pattern(int bits, int w, int h) {
    std::vector<u32> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32& c = px[static_cast<size_t>(y) * w + x];
            // (x + 3 * y) % 16 gives 16 colours, as many as the palette holds. The shift by 3 per
            // row makes neighbouring rows differ, so a misplaced row shows up.
            if (bits == 4) c = rgba(((x + 3 * y) % 16) * 16, 240 - ((x + 3 * y) % 16) * 8, 64, 0x80);
            else if (bits == 8) c = rgba((y * 16 + x) % 256, 255 - (x * 8 % 256), (y * 24) % 256, 0x80);
            else c = rgba(x * 8 % 256, y * 8 % 256, (x + y) * 4 % 256, bits == 32 ? (x % 2 ? 0x80 : 0x40) : 0x80);
        }
    return px;
}

// What the GS shows for a source colour after the format's storage.
u32 stored(int bits, u32 c) {
    // Five bits per colour survive, so the lower three are cleared: a blue of 4 comes back as 0
    // and 12 as 8.
    if (bits == 16) return (c & 0x00F8F8F8u) | 0x80000000u;  // TEXA: bit 15 set -> TA1 0x80
    if (bits == 24) return (c & 0x00FFFFFFu) | 0x80000000u;  // TEXA: TA0 0x80
    return c;
}

// Draws `image` as a w x h sprite into a 64-wide PSMCT32 frame at block 0
// (point sampling, texel colour unchanged) and returns the frame's pixels.
std::vector<u32> drawSprite(const texQV2Image& image, int w, int h) {
    using namespace host;
    gsWriteRegister(kGsFrame_1, 0 | (1ull << 16));
    // Bit 32 switches depth writes off, so drawing the sprite cannot overwrite other GS memory.
    gsWriteRegister(kGsZbuf_1, 400 | (1ull << 32));
    gsWriteRegister(kGsTest_1, 0);
    // With a zero offset, vertex coordinates are pixel positions in the frame. The scissor below
    // limits drawing to 64 x 64, which bounds w and h.
    gsWriteRegister(kGsXyoffset_1, 0);
    gsWriteRegister(kGsScissor_1, 63ull << 16 | 63ull << 48);
    gsWriteRegister(kGsTexa, 0x80 | (0x80ull << 32));
    gsWriteRegister(kGsTex1_1, 0);
    gsWriteRegister(kGsClamp_1, 0);
    gsWriteRegister(kGsTex0_1, image.Tex0(TEX_MODULATE, TEX_CONTEXT_1));
    gsWriteRegister(kGsPrim, 6 | 1 << 4 | 1 << 8);  // sprite, textured, UV
    // Modulate multiplies by the vertex colour and divides by 0x80, so 0x80 in each channel
    // returns the texel as it is. The upper word is Q as the float 1.0.
    gsWriteRegister(kGsRgbaq, 0x80808080ull | (0x3F800000ull << 32));
    // UV has to be written before XYZ2, because writing XYZ2 completes the vertex with the UV
    // current at that moment. The second pair draws the sprite.
    gsWriteRegister(kGsUv, 0);
    gsWriteRegister(kGsXyz2, 0);
    // Coordinates are in sixteenths, hence the shift by 4: a width of 16 becomes 256.
    gsWriteRegister(kGsUv, static_cast<u64>(w << 4) | (static_cast<u64>(h << 4) << 16));
    gsWriteRegister(kGsXyz2, static_cast<u64>(w << 4) | (static_cast<u64>(h << 4) << 16));
    std::vector<u32> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) out[static_cast<size_t>(y) * w + x] = gsReadPixel(kPsmCt32, 0, 1, static_cast<u32>(x), static_cast<u32>(y));
    return out;
}

struct FormatCase {
    int bits;
    int w, h;
    texImageDepth format;
};
const FormatCase kFormats[] = {
    {32, 16, 16, TEX_PSMCT32}, {24, 16, 8, TEX_PSMCT24}, {16, 32, 16, TEX_PSMCT16},
    {8, 16, 16, TEX_PSMT8},    {4, 32, 16, TEX_PSMT4},
};

// texAlignedImage2 works on the file in this buffer, so it must outlive the run's images. The
// alignment matches the 16-byte quadwords that DMA moves.
alignas(16) u8 gFile[64 * 1024];

TEST(texQV2Image2, EveryFormatUploadsAndDraws) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(testing::Message() << f.bits << " bits");
        fixtures::AtImage at;
        std::string error;
        const std::vector<u32> px = pattern(f.bits, f.w, f.h);
        ASSERT_TRUE(fixtures::atFromRgba("test", f.w, f.h, f.bits, px, 0, &at, &error)) << error;
        const std::vector<u8> bytes = fixtures::writeAt(at);
        std::memcpy(gFile, bytes.data(), bytes.size());
        std::vector<u32> drawn;
        int paletteBlocks = -1;
        ASSERT_EQ(onConsole([&] {
                      texCreate2(0);
                      texVramManager2* m = texVramManager2::Manager();
                      // Taken before the image exists, so that the difference below counts the
                      // palette alone.
                      const int systemBefore = m->systemBlocksUsed;
                      texAlignedImage2 aligned("test", gFile, static_cast<u32>(bytes.size()));
                      ASSERT_TRUE(aligned.IsValid());
                      auto* image = new texQV2Image2(&aligned, false);
                      ASSERT_TRUE(image->IsValid());
                      EXPECT_EQ(image->format, f.format);
                      paletteBlocks = m->systemBlocksUsed - systemBefore;
                      // Must happen while the image is alive; the Reference and Unreference pair
                      // after it deletes the image.
                      drawn = drawSprite(*image, f.w, f.h);
                      image->Reference();
                      image->Unreference();
                      EXPECT_EQ(texQV2Image::s_image_count, 0);
                  }).rc,
                  0);
        // 256 entries of 4 bytes are 1024 bytes, or 4 blocks of 256. A 16-entry palette is 64
        // bytes and still takes a whole block, and direct colours have none.
        EXPECT_EQ(paletteBlocks, f.bits == 8 ? 4 : f.bits == 4 ? 1 : 0);
        ASSERT_EQ(drawn.size(), px.size());
        for (size_t i = 0; i < px.size(); i++)
            ASSERT_EQ(drawn[i], stored(f.bits, px[i])) << "pixel " << i % f.w << "," << i / f.w;
    }
}

TEST(texQV2Image2, MipLevelsFollowEachOther) {
    fixtures::AtImage at;
    std::string error;
    ASSERT_TRUE(fixtures::atFromRgba("mip", 16, 16, 32, pattern(32, 16, 16), 2, &at, &error));
    const std::vector<u8> bytes = fixtures::writeAt(at);
    std::memcpy(gFile, bytes.data(), bytes.size());
    ASSERT_EQ(onConsole([&] {
                  texCreate2(0);
                  texAlignedImage2 aligned("mip", gFile, static_cast<u32>(bytes.size()));
                  texQV2Image2 image(&aligned, true);
                  // Level 1 (8 x 8) is sent right after level 0's 4 blocks.
                  const u8* level1 = aligned.pixels + 16 * 16 * 4;
                  u32 first;
                  std::memcpy(&first, level1, 4);
                  EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, image.textureBlock + 4u, 0, 0, 0), first);
                  EXPECT_EQ(image.MipTBP1() & 0x3FFF, image.textureBlock + 4u);
              }).rc,
              0);
}

TEST(texQV2Image2, NameAndTable) {
    ASSERT_EQ(onConsole([] {
                  texCreate2(0);
                  texAlignedImage plain("a twenty char name!!", 16, 16, 32, 0);
                  auto* image = new texQV2Image2(&plain, false);
                  // Names are cut to 15 characters, and lookups must use the shortened form.
                  EXPECT_STREQ(image->name.c_str(), "a twenty char n");
                  EXPECT_EQ(texQV2Image::Find("a twenty char n"), 0);
                  EXPECT_EQ(texQV2Image::Find("missing"), -1);
                  EXPECT_EQ(texQV2Image::QV2Image(0), image);
                  EXPECT_EQ(texQV2Image2::PrintAllocatedTextures(), 1);
                  auto* shared = new texQV2Image2("font", TEX_PSMT4, 256, 128, 9000, 16000, 0, true);
                  // tw and th are base-2 logarithms: 2^8 = 256 and 2^7 = 128.
                  EXPECT_EQ(shared->tw, 8);
                  EXPECT_EQ(shared->th, 7);
                  delete shared;  // not owned: its blocks stay as they are
                  delete image;
                  // With no images left the call prints nothing, not even its heading, so the
                  // heading appears once in the expected text.
                  EXPECT_EQ(texQV2Image2::PrintAllocatedTextures(), 0);
              }).terminal,
              "Allocated textures:\n  image 0 = 'a twenty char n'\n");
}

TEST(texQV2Image2, FailedAllocationIsUnusableAndNotSent) {
    const ConsoleRun r = onConsole([] {
                  // A texture area of one page.
                  texVramManager2* m = new (std::nothrow) texVramManager2(16000, 352);
                  // This manager does not come from texCreate2, so the test sets the flag itself.
                  texVramManager2::isVramManager2 = true;
                  texAlignedImage big("big", 128, 128, 32, 0);
                  std::memset(big.pixels, 0x5A, big.pixelSize);
                  // A failed image has block 0xFFFF, which a 14-bit register field would turn into
                  // 0x3FFF. An upload sent anyway would land there, and the 0x5A fill would show.
                  const u32 before = host::gsReadPixel(host::kPsmCt32, 0x3FFF, 1, 0, 0);
                  {
                      texQV2Image2 image(&big, false);
                      EXPECT_FALSE(image.IsValid());
                      EXPECT_EQ(image.textureBlock, 0xFFFF);
                      EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 0x3FFF, 1, 0, 0), before);
                      EXPECT_EQ(m->textureBlocksUsed, 0);
                  }
                  // Deleted here because the test made it; the destructor clears the static
                  // pointer before onConsole calls texDestroy2.
                  delete m;
              });
    EXPECT_EQ(r.rc, 0) << r.terminal;
}

TEST(texQV2Image, RegisterWords) {
    texAlignedImage plain("w", 256, 64, 8, 3);
    ASSERT_EQ(onConsole([&] {
                  texCreate2(0);
                  texQV2Image2 image(&plain, true);
                  const u64 tex0 = image.Tex0(TEX_DECAL, TEX_CONTEXT_2);
                  EXPECT_EQ(tex0 & 0x3FFF, image.textureBlock);
                  // Buffer width counts units of 64 pixels: 256 / 64 = 4. The size fields are
                  // logarithms, so 256 x 64 becomes 8 and 6.
                  EXPECT_EQ((tex0 >> 14) & 0x3F, 4u);       // TBW
                  EXPECT_EQ((tex0 >> 20) & 0x3F, 0x13u);    // PSM
                  EXPECT_EQ((tex0 >> 26) & 0xF, 8u);        // TW
                  EXPECT_EQ((tex0 >> 30) & 0xF, 6u);        // TH
                  EXPECT_EQ((tex0 >> 34) & 1, 1u);          // TCC
                  EXPECT_EQ((tex0 >> 35) & 3, 1u);          // TFX
                  EXPECT_EQ((tex0 >> 37) & 0x3FFF, image.paletteBlock);
                  // Asks the GS to load the palette along with the texture. An image without a
                  // palette has 0 here, as the flat one below shows.
                  EXPECT_EQ(tex0 >> 61, 1u);                // CLD
                  // MIPTBP1: 256 x 64 x 8 / 2048 = 64 blocks, then 16, then 4.
                  const u64 mip = image.MipTBP1();
                  EXPECT_EQ(mip & 0x3FFF, image.textureBlock + 64u);
                  // Level 1 is 128 pixels wide, so 2 units of 64, and level 2 is 64 wide, so 1.
                  EXPECT_EQ((mip >> 14) & 0x3F, 2u);
                  EXPECT_EQ((mip >> 20) & 0x3FFF, image.textureBlock + 80u);
                  EXPECT_EQ((mip >> 34) & 0x3F, 1u);
                  EXPECT_EQ((mip >> 40) & 0x3FFF, image.textureBlock + 84u);
                  // TEX1: MXL = min(last level - 1, max level), lowered unless flag 0.
                  struct {
                      int maxLevel, flags;
                      u64 want;
                  } cases[] = {
                      {4, 1, (2u << 2) | (1u << 5) | (5u << 6)},
                      {4, 0, (1u << 2) | (1u << 5) | (5u << 6)},
                      {1, 0, (1u << 5) | (1u << 6)},  // MXL 0: linear
                      {0, 1, (1u << 5) | (1u << 6)},
                  };
                  // The image has 3 levels. A maximum of 4 gives min(3 - 1, 4) = 2 with flag 1,
                  // and 1 with flag 0. A maximum of 1 with flag 0 falls to 0, and the minifying
                  // filter 5 is then replaced by 1, which needs no mip levels.
                  for (const auto& c : cases)
                      EXPECT_EQ(image.Tex1(c.maxLevel, 1, 5, static_cast<u8>(c.flags)), c.want | (0xFCFull << 32));
              }).rc,
              0);
    texAlignedImage flat("f", 32, 32, 32, 0);
    ASSERT_EQ(onConsole([&] {
                  texCreate2(0);
                  texQV2Image2 image(&flat, false);
                  // With no mip levels, the filters passed in, 0 and 3, are both replaced by 1.
                  EXPECT_EQ(image.Tex1(4, 0, 3, 1), (1u << 5) | (1u << 6) | (0xFCFull << 32));
                  EXPECT_EQ(image.Tex0(TEX_MODULATE, TEX_CONTEXT_1) >> 61, 0u);
              }).rc,
              0);
}

TEST(texQV2Image, FirstGenerationLargeImageUploads) {
    // A 1 MB image of the first generation is copied into its own arrays,
    // which DMA sends where they lie.
    u32 shown = 0;
    ASSERT_EQ(onConsole([&] {
                  texCreate2(0);
                  texAlignedImage big("big", 512, 512, 32, 0);
                  // Each pixel carries its own index, so one read shows whether the right pixel
                  // arrived. The largest index needs 18 bits and does not touch the alpha bit at
                  // 31.
                  for (u32 i = 0; i < 512 * 512; i++) reinterpret_cast<u32*>(big.pixels)[i] = 0x80000000u | i;
                  texQV2Image image(&big, -1, -1);
                  ASSERT_TRUE(image.IsValid());
                  // The buffer width is 512 / 64 = 8. Pixel (300, 400) has index 400 * 512 + 300 =
                  // 205100.
                  shown = host::gsReadPixel(host::kPsmCt32, image.textureBlock, 8, 300, 400);
              }).rc,
              0);
    EXPECT_EQ(shown, 0x80000000u | (400u * 512 + 300));
}

TEST(texQV2Image, StripsOfALargeUpload) {
    // 512 x 512 PSMCT32 is 65536 quadwords: four strips of 128 rows; 256 x
    // 256 is one strip.
    alignas(16) static u8 big[96 + 512 * 512 * 4];
    // The loop count of a GIF tag has 15 bits, at most 32767 quadwords. A 256 x 256 image is 16384
    // and fits; 65536 does not, and a strip of 128 rows is again 16384.
    struct Case {
        int size;
        std::vector<u32> rows;
    } cases[] = {{256, {256}}, {512, {128, 128, 128, 128}}};
    for (const Case& c : cases) {
        fixtures::AtImage at;
        at.name = "big";
        at.width = at.height = c.size;
        at.bitsPerPixel = 32;
        // The fill also keeps the pixel data from looking like a write to register 0x52, which the
        // loop below searches for.
        at.pixels.assign(static_cast<size_t>(c.size) * c.size * 4, 0x11);
        const std::vector<u8> bytes = fixtures::writeAt(at);
        std::memcpy(big, bytes.data(), bytes.size());
        std::vector<u32> rows;
        ASSERT_EQ(onConsole([&] {
                      texCreate2(0);
                      // Started after texCreate2, so uploads made while the manager is set up are
                      // not counted.
                      engtest::GifLog log;
                      texAlignedImage2 aligned("big", big, static_cast<u32>(bytes.size()));
                      texQV2Image2 image(&aligned, true);
                      // The loop skips the first quadword of each packet. Register 0x52 holds the
                      // transfer size with the height in its upper word, so each match is one
                      // strip.
                      for (const auto& p : log.packets)
                          for (size_t i = 1; i < p.data.size(); i++)
                              if ((p.data[i].hi & 0xFF) == 0x52) rows.push_back(static_cast<u32>(p.data[i].lo >> 32));
                  }).rc,
                  0);
        EXPECT_EQ(rows, c.rows);
    }
}

// ---- the .at file ----------------------------------------------------------------

TEST(texAlignedImage, RefusesHeadersThatDoNotFit) {
    fixtures::AtImage at;
    std::string error;
    ASSERT_TRUE(fixtures::atFromRgba("ok", 8, 8, 8, pattern(8, 8, 8), 0, &at, &error));
    const std::vector<u8> good = fixtures::writeAt(at);
    EXPECT_EQ(texCheckAtImage(good.data(), static_cast<u32>(good.size())), nullptr);
    // Returns a copy of the good file with one 32-bit header word replaced. Judging by the reasons
    // expected below, offsets 64 and 68 are the dimensions, 72 the bits per pixel, 76 the mip
    // count, 80 the pixel size and 84 the palette size.
    auto patched = [&](int offset, s32 value) {
        std::vector<u8> b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    // The last case claims two mip levels without adding data: 64 + 16 + 4 = 84 bytes would be
    // needed, but the file declares 64. The negative and huge sizes check that the bounds test
    // does not wrap around.
    struct Case {
        std::vector<u8> bytes;
        const char* why;
    } cases[] = {
        {std::vector<u8>(good.begin(), good.begin() + 40), "shorter than its header"},
        {std::vector<u8>(good.begin(), good.end() - 1), "pixel or palette size past the end of the file"},
        {patched(64, 4096), "bad width or height"},
        {patched(68, 0), "bad width or height"},
        {patched(72, 12), "unsupported bits per pixel"},
        {patched(76, -1), "bad mip level count"},
        {patched(80, 0x7FFFFFF0), "pixel or palette size past the end of the file"},
        {patched(84, -16), "pixel or palette size past the end of the file"},
        {patched(80, 16), "pixel size smaller than the image"},
        {patched(84, 16), "8-bit image without its 256-entry palette"},
        {patched(76, 2), "pixel size smaller than the image"},
    };
    for (const Case& c : cases) {
        const char* why = texCheckAtImage(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        // Null means that the header was accepted, so it has to be ruled out before the text is
        // compared.
        ASSERT_NE(why, nullptr) << c.why;
        EXPECT_STREQ(why, c.why);
    }
    // A refused file leaves both generations empty and unusable, with a message.
    const std::vector<u8> bad = patched(72, 12);
    std::memcpy(gFile, bad.data(), bad.size());
    const ConsoleRun r = onConsole([&] {
        texCreate2(0);
        texAlignedImage copy(bad.data(), static_cast<u32>(bad.size()));
        EXPECT_FALSE(copy.IsValid());
        texAlignedImage2 aligned("bad", gFile, static_cast<u32>(bad.size()));
        EXPECT_FALSE(aligned.IsValid());
        // An image built from a refused file is invalid too, and the run still ends with 0.
        texQV2Image2 image(&aligned, false);
        EXPECT_FALSE(image.IsValid());
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.terminal.find("texAlignedImage2::texAlignedImage2 - bad refused: unsupported bits per pixel\n"),
              std::string::npos)
        << r.terminal;
}

TEST(texAlignedImage, PixelAndPaletteAccess) {
    texAlignedImage i4("four", 4, 2, 4, 0);
    std::memset(i4.pixels, 0, i4.pixelSize);
    // 16 entries of 4 bytes each.
    EXPECT_EQ(i4.paletteSize, 64u);
    i4.SetPixel(0, 0, 0xA);
    i4.SetPixel(1, 0, 0x5);
    EXPECT_EQ(i4.pixels[0], 0xA5);  // even column in the high nibble
    // Replacing one nibble must keep its neighbour: 0xA5 becomes 0x35.
    i4.SetPixel(0, 0, 0x3);
    EXPECT_EQ(i4.pixels[0], 0x35);
    u8 index = 0;
    i4.GetPixel(1, 0, index);
    EXPECT_EQ(index, 5);
    i4.SetClutEntry(5, 1, 2, 3, 4);
    u8 r, g, b, a;
    // This overload goes through the palette. The pixel at (1, 0) holds index 5, so it returns the
    // entry set just above.
    i4.GetPixel(1, 0, r, g, b, a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 4}));

    texAlignedImage i16("sixteen", 2, 2, 16, 0);
    EXPECT_EQ(i16.palette, nullptr);
    i16.SetPixel(1, 1, 255, 128, 8, 1);
    u16 v;
    // Pixel (1, 1) is number 1 * 2 + 1 = 3, at 2 bytes each, so offset 6. Each channel loses its
    // lower three bits: 255 becomes 31, 128 becomes 16 and 8 becomes 1. Any alpha above 0 here
    // sets bit 15.
    std::memcpy(&v, i16.pixels + 6, 2);
    EXPECT_EQ(v, 0x8000 | 31 | (16 << 5) | (1 << 10));
    i16.GetPixel(1, 1, r, g, b, a);
    // Expanding shifts the five bits back up and leaves the lower ones 0, so 255 returns as 248.
    // The alpha bit returns as 255.
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{248, 128, 8, 255}));

    texAlignedImage i8("eight", 4, 4, 8, 2);
    // The 4 x 4 image is followed by its 2 x 2 and 1 x 1 mip levels.
    EXPECT_EQ(i8.pixelSize, 16u + 4u + 1u);
    EXPECT_EQ(i8.paletteSize, 1024u);
    // Gives every entry a known colour far from the one searched for, so the result depends on
    // entries 7 and 9 alone.
    for (int e = 0; e < 256; e++) i8.SetClutEntry(e, 0, 0, 0, 0);
    i8.SetClutEntry(7, 100, 100, 100, 128);
    i8.SetClutEntry(9, 100, 100, 100, 128);
    EXPECT_EQ(i8.FindClosestPaletteEntry(98, 101, 100, 120), 7);  // first on ties
    texAlignedImage i32("thirtytwo", 2, 2, 32, 0);
    // An image without a palette answers 0 rather than failing.
    EXPECT_EQ(i32.FindClosestPaletteEntry(1, 1, 1, 1), 0);
}

TEST(texVramManager2, MakeTransparent) {
    texAlignedImage i32("t", 2, 1, 32, 0);
    const u8 px[8] = {0, 0, 0, 128, 10, 2, 0, 128};
    std::memcpy(i32.pixels, px, 8);
    texVramManager2::MakeBlackTransparent(i32);
    EXPECT_EQ(i32.pixels[3], 0);
    EXPECT_EQ(i32.pixels[7], 128);
    // The second pixel differs from the target by 2, 2 and 0. It counts as within 3, although the
    // sum of the differences is 4.
    texVramManager2::MakeTransparent(IColorVector{12, 0, 0, 0}, 3, i32);
    EXPECT_EQ(i32.pixels[7], 0);
    texAlignedImage i8("p", 2, 2, 8, 0);
    for (int e = 0; e < 256; e++) i8.SetClutEntry(e, 50, 50, 50, 128);
    i8.SetClutEntry(3, 0, 0, 0, 128);
    // In an indexed image the alpha of the matching palette entry is cleared, which affects the
    // pixels that use it, and the other entries keep theirs.
    texVramManager2::MakeBlackTransparent(i8);
    EXPECT_EQ(i8.palette[3 * 4 + 3], 0);
    EXPECT_EQ(i8.palette[4 * 4 + 3], 128);
}

}  // namespace

namespace {

TEST(texVramManager2, EngineCreatesAndResetsTheManager) {
    systest::TerminalCapture capture;
    int createStart = 0, resetStart = 0, first = 0, firstBlock = -1, initialFree = 0, managerFree = 0;
    int characterBlocks = 0, characterArea = -1;
    bool frameBuffersUsed = false;
    ASSERT_EQ(engtest::run([&] {
                  engSettings s = engtest::gameSettings();
                  s.vramReserve = 0;
                  engCreate(s);
                  texVramManager2* m = texVramManager2::Manager();
                  ASSERT_NE(m, nullptr);
                  createStart = m->systemStart;  // 0 at creation means 32
                  first = m->first;
                  firstBlock = firstTextureBlock;
                  initialFree = engInitialFreeTextureBlocks;
                  managerFree = m->FreeTextureBlocks();
                  characterBlocks = texVramManager2::GetTrackedTextureBlocks(1);
                  characterArea = EngObj3D::tempTextureBlock;
                  // An image still registered at the reset is reported.
                  texAlignedImage plain("leftover", 16, 16, 32, 0);
                  // Left alive across the reset on purpose, so that the list of allocated textures
                  // has something to report.
                  texQV2Image2* leftover = new texQV2Image2(&plain, false);
                  engReset();
                  // engReset sets up the manager again, so the pointer is fetched anew instead of
                  // using the old one.
                  m = texVramManager2::Manager();
                  resetStart = m->systemStart;  // 0 at a reset lets the manager choose
                  // Probes the first and the last frame buffer block, which textures must not be
                  // given.
                  frameBuffersUsed = !m->IsBlockFree(0) && !m->IsBlockFree(engFrameBufferBlocks() - 1);
                  delete leftover;
              }),
              0);
    EXPECT_EQ(createStart, 16384 - 32);
    EXPECT_EQ(resetStart, 16384 - (((16384 - first) / 5) & ~31));
    EXPECT_EQ(firstBlock, first);
    // Measured before the characters' temporary area is taken, as character textures.
    EXPECT_EQ(initialFree, managerFree + EngObj3D::getTempTextureBlockSize());
    EXPECT_EQ(characterBlocks, 512);
    EXPECT_GE(characterArea, first);
    EXPECT_TRUE(frameBuffersUsed);
    EXPECT_NE(capture.text().find("Allocated textures:\n  image 0 = 'leftover'\n"), std::string::npos) << capture.text();
}

}  // namespace

namespace {

TEST(texVramManager2, UploadPacket) {
    alignas(16) static u8 pixels[64 * 4 * 4];
    struct Case {
        int format, width, height;
        // Counts are in 16-byte quadwords: 64 x 4 pixels of 4 bytes are 1024 bytes, so 64, and 32
        // x 16 pixels of half a byte are 256 bytes, so 16.
        u32 qwc;  // 0: nothing written
        u32 dbw;
    } cases[] = {
        {0x00, 64, 4, 64, 1}, {0x01, 16, 4, 12, 1},  // 24 bits: three bytes a pixel
        {0x02, 128, 2, 32, 2}, {0x13, 16, 16, 16, 1}, {0x14, 32, 16, 16, 1},
        {0x00, 2048, 1, 512, 16}, {0x33, 16, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        alignas(16) u128 packet[8] = {};
        const u128* end = texVramManager2::MakeSendTexturePacket(packet, c.qwc % 2 == 0, c.width, c.height, c.format,
                                                                  1234, pixels);
        if (!c.qwc) {
            // A format that is not handled returns the start pointer, which means an empty packet
            // to a caller that appends.
            EXPECT_EQ(end, packet);
            continue;
        }
        ASSERT_EQ(end, packet + 8);
        // A DMA tag announcing the 6 quadwords that follow it. They are a GIF tag, four register
        // writes and a second GIF tag for the image data.
        EXPECT_EQ(packet[0].lo, 0x10000006u);
        EXPECT_EQ(packet[1].lo, 0x1000000000000004ull);
        EXPECT_EQ(packet[1].hi, 0xEu);
        EXPECT_EQ(packet[2].hi, 0x50u);
        // The destination: block number from bit 32, buffer width in units of 64 pixels from bit
        // 48, format from bit 56. Widths below 64 still count as 1.
        EXPECT_EQ(packet[2].lo, (1234ull << 32) | (u64{c.dbw} << 48) | (u64(c.format) << 56));
        EXPECT_EQ(packet[4].lo, static_cast<u64>(c.width) | (static_cast<u64>(c.height) << 32));
        // This tag switches to image mode, with the quadword count in the low bits. Bit 15 marks
        // the end of the GIF packet, which the first tag left unset because this one follows.
        EXPECT_EQ(packet[6].lo, c.qwc | (1u << 15) | (2ull << 58));
        EXPECT_EQ(packet[7].lo & 0xFFFF, c.qwc);
        EXPECT_EQ((packet[7].lo >> 28) & 7, c.qwc % 2 == 0 ? 0u : 3u);  // refe when last, else ref
        // The packet carries the address of the pixels and not a copy, so they must stay in place
        // until the transfer is done.
        EXPECT_EQ(static_cast<u32>(packet[7].lo >> 32), static_cast<u32>(reinterpret_cast<uintptr_t>(pixels)));
    }
    // A packet of scratchpad pixels carries the scratchpad flag.
    alignas(16) u128 packet[8];
    texVramManager2::MakeSendTexturePacket(packet, true, 8, 8, 0, 0, pltScratchpad() + 0x100);
    // The upper bit selects the scratchpad, and the rest is the offset inside it, 0x100, not a
    // main memory address.
    EXPECT_EQ(static_cast<u32>(packet[7].lo >> 32), 0x80000100u);
    // SendTexture puts the pixels into GS memory at once.
    ASSERT_EQ(engtest::run([] {
                  engtest::display();
                  for (int i = 0; i < 64; i++) reinterpret_cast<u32*>(pixels)[i] = 0x80000000u | static_cast<u32>(i);
                  texVramManager2::SendTexture(8, 8, 0, 5000, pixels);
                  // Pixel (3, 2) of an 8-wide image is number 2 * 8 + 3 = 19.
                  EXPECT_EQ(host::gsReadPixel(host::kPsmCt32, 5000, 1, 3, 2), 0x80000000u | 19u);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
