// The loading screen: the progress bar advanced from the vertical-blank
// handler while a large file loads, the tick stepping, the minimal style's
// blinking box and cursor, the slide show and the failures.
#include "eng/engLoadIndicator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tex/texVramManager2.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::rgba;

// Returns the bytes of an .AT file holding one flat colour, built in memory so the disc needs no
// picture files from the host. A flat colour lets a test check one pixel wherever the picture
// lands.
std::vector<u8> solidImage(int w, int h, int bits, u32 colour) {
    fixtures::AtImage at;
    std::string error;
    std::vector<u32> px(static_cast<size_t>(w) * h, colour);
    fixtures::atFromRgba("image", w, h, bits, px, 0, &at, &error);
    return fixtures::writeAt(at);
}

// The loading screen's files on a disc of their own.
void mountLoadingDisc(bool cursor24 = false) {
    // The 3 MiB of BIG.BIN are what make the load slow: it has to last at least five vertical
    // blanks for ProgressBarAnimatesDuringASlowLoad to pass, so shrinking it can break that test.
    // With cursor24 the cursor picture is written at 24 bits, which the minimal style refuses.
    std::vector<std::pair<std::string, std::vector<u8>>> files = {
        {"SPRITE/LOAD.AT", solidImage(256, 128, 16, rgba(200, 40, 80))},
        {"LOAD/MARK.AT", solidImage(16, 16, cursor24 ? 24 : 16, rgba(248, 248, 0))},
        {"LOAD/BIG.BIN", std::vector<u8>(3u << 20, 0x5A)},
    };
    // A picture here is four pieces of 128 by 8. The tests pass a name such as "load/title" and
    // the loader adds the rest, giving load/title_0_0.at to load/title_0_3.at.
    for (int i = 0; i < 4; i++) {
        files.push_back({"LOAD/TITLE_0_" + std::to_string(i) + ".AT", solidImage(128, 8, 16, rgba(40, 160, 40))});
        files.push_back({"LOAD/SLIDE_0_" + std::to_string(i) + ".AT", solidImage(128, 8, 16, rgba(16, 16, 200))});
        files.push_back({"LOAD/SLIDE0_0_" + std::to_string(i) + ".AT", solidImage(128, 8, 16, rgba(16, 200, 16))});
        files.push_back({"LOAD/SLIDE1_0_" + std::to_string(i) + ".AT", solidImage(128, 8, 16, rgba(200, 16, 16))});
    }
    filetest::mountDisc(filetest::scratch("eli"), {}, files);
    // The flag goes with the mount: TearDown clears it right after unmounting, so change the two
    // together.
    engtest::discMounted() = true;
}

// The tests share the one global theIndicator, so a setting made in one test can reach the next
// unless it is put back here or by Init.
class LoadIndicator : public ::testing::Test {
protected:
    void SetUp() override {
        mountLoadingDisc();
        savedStyle = theIndicator.style;
    }
    void TearDown() override {
        host::discUnmount();
        engtest::discMounted() = false;
        // Init keeps the style: the one a test activated or set would draw
        // the next test's frames.
        theIndicator.style = savedStyle;
    }
    u8 savedStyle = 0;
};

// The x of a strip's second vertex (the fill's right edge), GS 12.4.
struct Quad {
    u32 prim;
    std::vector<u32> x, y;
    // The first colour word of a vertex, which in the packed RGBAQ layout is its red component.
    std::vector<u32> r;
};
// Picks the four-vertex coloured quads out of the logged packets, in the order they were sent.
// Callers rely on that order to tell the bar's background from its fill.
std::vector<Quad> quads(const engtest::GifLog& log) {
    std::vector<Quad> out;
    for (const auto& p : log.packets)
        for (size_t i = 0; i + 8 < p.data.size(); i++) {
            const u64 tag = p.data[i].lo;
            // A GIF tag has its loop count in bits 0-14, the PRIM enable in bit 46, the PRIM value
            // from bit 47 and the register count from bit 60. The high half lists the registers:
            // 0x51 is RGBAQ, then XYZ2. Four loops of two registers make eight quadwords after the
            // tag, hence the bound of i + 8.
            if (((tag >> 46) & 1) && (tag & 0x7FFF) == 4 && ((tag >> 60) & 0xF) == 2 && p.data[i].hi == 0x51) {
                Quad q{static_cast<u32>((tag >> 47) & 0x7FF), {}, {}, {}};
                // Vertex v has its colour at i + 1 + 2v and its position at i + 2 + 2v, so the
                // last vertex ends at i + 8. In the position, x is in bits 0-15 and y in bits
                // 32-47.
                for (int v = 0; v < 4; v++) {
                    q.r.push_back(static_cast<u32>(p.data[i + 1 + 2 * v].lo));
                    q.x.push_back(static_cast<u32>(p.data[i + 2 + 2 * v].lo & 0xFFFF));
                    q.y.push_back(static_cast<u32>((p.data[i + 2 + 2 * v].lo >> 32) & 0xFFFF));
                }
                out.push_back(q);
                // Skips the eight data quadwords just read; the loop's own step then moves on to
                // what follows them.
                i += 8;
            }
        }
    return out;
}

// Converts a screen x with the engine's own translation, so the expected edges follow the display
// settings in force. It is called inside the run, after engCreate, and gives the same 12.4 units
// as Quad::x.
int gsX(int screenX) {
    IVector3d in{screenX, 0, 0, 0}, out;
    engTranslateScreenCoords(&in, &out, 1);
    return out.x;
}

TEST_F(LoadIndicator, ProgressBarAnimatesDuringASlowLoad) {
    std::vector<Quad> drawn;
    int vblanksDuringLoad = 0, vblanksAfter = -1, swapAfter = -1, swapWhileActive = -1;
    u32 imagePixel = 0;
    int expectEmpty = 0, expectFull = 0;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engLoadIndicator& li = theIndicator;
                  li.Init({25600});
                  li.SetTicks(0);
                  li.Activate(engLoadIndicator::kStyleFullScreen, false);
                  ASSERT_TRUE(li.active);
                  swapWhileActive = sysDisplayEnv::pTheDisplayEnv->swapEnabled;
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The title image went into both frame buffers.
                  imagePixel = host::gsReadPixel(host::kPsmCt24, 0, static_cast<u32>(d->frameBufferWidth), 320,
                                                 static_cast<u32>(d->settings.height * 80 / 448));
                  // At 400 ticks a vertical blank, 25600 ticks take 64 vertical blanks, which
                  // leaves room for the bar to be still moving while the file loads.
                  li.MoveTo(25600, 400);
                  engtest::GifLog log;
                  const int before = li.vblankCount;
                  // The test makes no UpdateDraw call of its own here, so a rise in vblankCount
                  // across this call comes from the vertical-blank handler.
                  void* loaded = FileInterface::pFileSystem->LoadFile("load/big.bin", -1, pltMainRam(), nullptr, nullptr);
                  EXPECT_NE(loaded, nullptr);
                  vblanksDuringLoad = li.vblankCount - before;
                  // The load may end before the 64 steps do. Waiting lets the bar reach its
                  // target, so that the last logged fill is the full one.
                  li.WaitUntilFinished();
                  EXPECT_EQ(li.ticks, 25600);
                  drawn = quads(log);
                  li.Deactivate();
                  // The count is taken after Deactivate and compared two vertical blanks later: a
                  // handler left installed would raise it.
                  const int stopped = li.vblankCount;
                  pltGsSyncV(0);
                  pltGsSyncV(0);
                  vblanksAfter = li.vblankCount - stopped;
                  swapAfter = sysDisplayEnv::pTheDisplayEnv->swapEnabled;
                  expectEmpty = gsX(194);
                  expectFull = gsX(446);
              }),
              0);
    EXPECT_GE(vblanksDuringLoad, 5);
    EXPECT_EQ(vblanksAfter, 0);
    EXPECT_EQ(swapWhileActive, 0);
    EXPECT_EQ(swapAfter, 1);
    EXPECT_EQ(imagePixel & 0xFFFFFF, rgba(200, 40, 80) & 0xFFFFFF);
    // Two quads per vertical blank: the background, then the fill whose right
    // edge moves from the left end to 446.
    ASSERT_GE(drawn.size(), 10u);
    std::vector<u32> rights;
    for (size_t i = 0; i + 1 < drawn.size(); i += 2) {
        EXPECT_EQ(drawn[i].r[0], 10u);
        EXPECT_EQ(drawn[i].prim, 0x4Cu);
        // The odd entries are the fills. The even ones are known by red 10 and PRIM 0x4C, a
        // Gouraud triangle strip with blending and no texture.
        rights.push_back(drawn[i + 1].x[1]);
    }
    for (size_t i = 1; i < rights.size(); i++) EXPECT_GE(rights[i], rights[i - 1]);
    // Even one step shows: 400 of 25600 ticks on a bar 252 pixels wide (194 to 446) is nearly 4
    // pixels, so the first fill is already past the empty position.
    EXPECT_GT(rights.front(), static_cast<u32>(expectEmpty));
    EXPECT_EQ(rights.back(), static_cast<u32>(expectFull));
}

// Calls UpdateDraw directly instead of activating the indicator, so the number of steps is exact
// and does not depend on timing.
TEST_F(LoadIndicator, TicksMoveOneStepPerVerticalBlank) {
    ASSERT_EQ(engtest::run([] {
                  engCreate(engtest::gameSettings());
                  engLoadIndicator& li = theIndicator;
                  li.Init({25600});
                  li.MoveTo(1000, 10);
                  for (int i = 0; i < 99; i++) li.UpdateDraw();
                  // 99 steps of 10 give 990, one step short, and the target stays set. The
                  // hundredth step reaches 1000 and sets targetTicks to -1, meaning no target,
                  // after which further updates leave ticks alone.
                  EXPECT_EQ(li.ticks, 990);
                  EXPECT_EQ(li.targetTicks, 1000);
                  li.UpdateDraw();
                  EXPECT_EQ(li.ticks, 1000);
                  EXPECT_EQ(li.targetTicks, -1);
                  li.UpdateDraw();
                  EXPECT_EQ(li.ticks, 1000);
                  li.MoveTo(200, 10);
                  li.UpdateDraw();
                  // A target below the current ticks is taken in one update, from 1000 straight to
                  // 200, whatever the step size.
                  EXPECT_EQ(li.ticks, 200);
                  // 99 + 1 + 1 + 1 calls: UpdateDraw itself does the counting, also when there is
                  // no target to move to.
                  EXPECT_EQ(li.vblankCount, 102);
                  // The fill: zero width at or below 0, to x 446 at or past the total.
                  struct {
                      int ticks, right;
                  } cases[] = {{-50, 194}, {0, 194}, {12800, 320}, {25600, 446}, {90000, 446}};
                  for (const auto& c : cases) {
                      // A fresh log for each case, so the two quads found are the background and
                      // fill of this one update. Half of the total, 12800, must end halfway along
                      // the bar: 194 + 252 / 2 = 320.
                      engtest::GifLog log;
                      li.SetTicks(c.ticks);
                      li.UpdateDraw();
                      const auto q = quads(log);
                      ASSERT_EQ(q.size(), 2u);
                      EXPECT_EQ(q[1].x[1], static_cast<u32>(gsX(c.right))) << c.ticks;
                      EXPECT_EQ(q[1].x[0], static_cast<u32>(gsX(194)));
                  }
              }),
              0);
}

TEST_F(LoadIndicator, MinimalStyleBlinksTheCursorBox) {
    // The two block numbers start at -2 because -1 is a real result, the value for a box without a
    // texture; a body that stopped early would not pass by accident.
    int cursorBlock = -2, depthBlock = -1, textured = 0, boxes = 0, untexturedBlock = -2, handlersPerField = 0;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engLoadIndicator& li = theIndicator;
                  li.Init({25600});
                  // Without an image name only the box blinks, untextured.
                  li.Activate(engLoadIndicator::kStyleMinimal, false);
                  untexturedBlock = li.cursorBlock;
                  li.SetMinimalImageFilename("load/title");
                  li.InitMinimal(false);  // no borders: they cost the most to draw here
                  // Activating again deactivates first: one handler.
                  li.Activate(engLoadIndicator::kStyleMinimal, false);
                  cursorBlock = li.cursorBlock;
                  // One GS page is 32 blocks, so this is the depth buffer's first block. The
                  // cursor texture is placed there, over the depth buffer.
                  depthBlock = sysDisplayEnv::pTheDisplayEnv->depthBufferPage * 32;
                  engtest::GifLog log;
                  const int before = li.vblankCount;
                  // 64 vertical blanks cover one whole blink period of 60 and the first four
                  // fields of the next. A second handler left behind by the repeated Activate
                  // would count 128 instead of 64.
                  for (int i = 0; i < 64; i++) pltGsSyncV(0);
                  handlersPerField = li.vblankCount - before;
                  for (const auto& p : log.packets)
                      for (const u128& q : p.data) {
                          // Registers 0x512 are ST, RGBAQ and XYZ2, and PRIM 0x5C is the blended
                          // Gouraud strip with texturing on: one textured box.
                          if ((q.hi & 0xFFF) == 0x512 && ((q.lo >> 47) & 0x7FF) == 0x5C) textured++;
                          // A high half of 0x06 is an address-and-data write to TEX0_1, whose low
                          // 14 bits are the texture's base block. Counting the writes that name
                          // cursorBlock shows below that the boxes drew from the cursor texture.
                          if (q.hi == 0x06) boxes += (q.lo & 0x3FFF) == static_cast<u64>(li.cursorBlock);
                      }
                  li.Deactivate();
              }),
              0);
    EXPECT_EQ(untexturedBlock, -1);
    EXPECT_EQ(cursorBlock, depthBlock);
    EXPECT_EQ(handlersPerField, 64);
    // Red at t 0 and 1, black at 30 and 31 of every 60 fields.
    EXPECT_GE(textured, 4);
    EXPECT_EQ(boxes, textured);
}

TEST_F(LoadIndicator, SlideShow) {
    struct Case {
        int slides;
        bool numbered;
        int finalIndex;
    } cases[] = {{1, true, 0}, {2, false, 1}};
    // The last index is one less than the number of slides. The single numbered slide stays at 0;
    // two plain ones end at 1.
    for (const Case& c : cases) {
        int index = -1, pending = -1;
        systest::TerminalCapture capture;
        const int rc = engtest::run([&] {
            engCreate(engtest::gameSettings());
            engAntiAliasOn(1);  // a 512-wide frame: the frame copy needs it
            engLoadIndicator& li = theIndicator;
            li.Init({25600});
            // Numbered: the first slide is "load/slide0"; the plain name is
            // "load/slide", whose second slide is "load/slide1".
            li.InitSlideShow("load/slide", c.slides, 20, true, c.numbered);
            li.Activate(engLoadIndicator::kStyleSlideShow, false);
            li.WaitUntilFinished();
            // Read before Deactivate, while the show's final state is still there. No MoveTo is
            // made in this test, so the wait has to cover the slides, which the slideTime check
            // confirms.
            index = li.slideIndex;
            pending = li.slidePending;
            EXPECT_GE(li.slideTime, li.slideEnd);
            li.Deactivate();
        });
        EXPECT_EQ(rc, 0) << capture.text();
        EXPECT_EQ(index, c.finalIndex);
        EXPECT_EQ(pending, 0);
    }
}

TEST_F(LoadIndicator, InitialImageAndFrameCopy) {
    int total = 0;
    u32 drawn = 0, copied = 0, kept = 0;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engAntiAliasOn(1);
                  u8* buffer = pltMainRam();
                  total = engLoadIndicator::LoadInitialImageFiles("load/title", buffer, 1 << 20);
                  engBeginFrame();
                  theIndicator.DrawInitialImage(buffer, 128, 128, 128, 128, false);
                  // The pieces are drawn in context 2 from the top of the screen.
                  const u64 fr = host::gsRegister(host::kGsFrame_2);
                  const u32 fbw = static_cast<u32>((fr >> 16) & 0x3F);
                  drawn = host::gsReadPixel(static_cast<u32>((fr >> 24) & 0x3F), static_cast<u32>(fr & 0x1FF) * 32, fbw, 200, 10);
                  engEndFrame();
                  // The frame copy: buffer 1 into buffer 0, its alpha kept.
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  const u32 psm = static_cast<u32>(d->settings.pixelFormat), w = static_cast<u32>(d->frameBufferWidth);
                  const u32 fb1 = static_cast<u32>(d->frameBufferPages) * 32;
                  // The source pixel has alpha 0 and the target alpha 0x55, so a copy that also
                  // wrote alpha would clear the 0x55 checked below. The pixel is read back as 32
                  // bits to see that byte.
                  host::gsWritePixel(host::kPsmCt32, fb1, w, 300, 400, 0x00123456);
                  host::gsWritePixel(host::kPsmCt32, 0, w, 300, 400, 0x55000000);
                  eliDuplicateFrameBuffers(0);
                  copied = host::gsReadPixel(psm, 0, w, 300, 400);
                  kept = host::gsReadPixel(host::kPsmCt32, 0, w, 300, 400) >> 24;
              }),
              0);
    // A 128 by 8 piece at 16 bits is 2048 bytes of pixels plus 96 more in the file, 2144 in all.
    // Four of them give 8576.
    EXPECT_EQ(total, 4 * (96 + 128 * 8 * 2));
    EXPECT_EQ(drawn & 0xFFFFFF, rgba(40, 160, 40) & 0xFFFFFF);
    EXPECT_EQ(copied & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(kept, 0x55u);
}

TEST_F(LoadIndicator, Failures) {
    struct Case {
        bool cursor24;
        std::function<void()> fn;
        const char* message;
    } cases[] = {
        {false, [] { theIndicator.Activate(7, false); }, "engLoadIndicator::Activate-unknown style 7\n"},
        {false,
         [] {
             theIndicator.SetMinimalImageFilename("load/none");
             theIndicator.Activate(engLoadIndicator::kStyleMinimal, false);
         },
         "eliLoadFiles-can't open load/none_0_0.at\n"},
        {false,
         [] {
             u8* pieces[4];
             // The size is checked piece by piece: the first 2144 bytes fit into 3000, the second
             // piece needs 4288 and stops the load. In the same way 5000 bytes hold two pieces of
             // the initial image and fail at the third, 6432.
             eliLoadFiles(pltMainRam(), "load/title", 4, pieces, 3000, "too small (need %i)\n");
         },
         "too small (need 4288)\n"},
        {true,
         [] {
             theIndicator.SetMinimalImageFilename("load/title");
             theIndicator.Activate(engLoadIndicator::kStyleMinimal, false);
         },
         "engLoadIndicator::ActivateMinimal-bit depth of cursor texture is assumed to be 16\n"},
        {false,
         [] { engLoadIndicator::LoadInitialImageFiles("load/title", pltMainRam(), 5000); },
         "engLoadIndicator::LoadInitialImageFiles-buffer is too small (need 6432 bytes)\n"},
        {false,
         [] {
             // Set directly, because Activate would refuse an unknown style before UpdateDraw
             // could meet it.
             theIndicator.style = 9;
             theIndicator.UpdateDraw();
         },
         "engLoadIndicator::UpdateDraw-unknown style 9\n"},
        {false,
         [] {
             theIndicator.InitSlideShow("load/slide", 2, 20, true, false);
             theIndicator.Activate(engLoadIndicator::kStyleSlideShow, false);  // a 640-wide frame
         },
         "eliDuplicateFrameBuffers - texture must be as large as frame buffer\n"},
    };
    for (const Case& c : cases) {
        // Mounted again for each case, since cursor24 changes what is on the disc.
        mountLoadingDisc(c.cursor24);
        systest::TerminalCapture capture;
        memUnlockTempBuffer();  // a failed case stops with the buffer locked
        const int rc = engtest::run([&] {
            engCreate(engtest::gameSettings());
            theIndicator.Init({25600});
            c.fn();
        });
        EXPECT_NE(rc, 0) << c.message;
        // The message is searched for within the output, so other lines may stand around it.
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
