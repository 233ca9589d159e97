/*
 * Runs the engine's start-up, frame loop, reset and teardown on the test console and checks what
 * they leave in the GS registers, the GIF packets and the managers. Bodies go through engtest::run
 * and copy what they see into locals that are checked once the run is over. A body that returns
 * normally yields 0 and one ended by a fatal error yields another value, so the tests that expect
 * a stop check for nonzero. Tests of the whole engine call engCreate first, and those with
 * anti-aliasing call engAntiAliasOn before their first engBeginFrame. The fixture resets the
 * singletons around each run, so later runs inherit none of them.
 */
#include "eng/engUtil.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/sysGsDraw.h"
#include "tSystem/resManager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using engtest::GifLog;

// What the display registers held after one anti-aliased engBeginFrame.
struct AAFrame {
    // The complement of the FIELD bit, bit 13 of CSR: 1 when that bit reads 0. The expected line
    // offsets below are counted from it.
    u32 odd;
    u64 pmode, dispfb1, dispfb2, display1, display2;
};

// Takes `bits` bits of a register starting at bit `shift`; field(display1, 12, 11) is bits 12 to
// 22, the DY field. `bits` has to stay below 64 for the shift that builds the mask, and the result
// keeps 32 bits at most.
u32 field(u64 reg, int shift, int bits) { return static_cast<u32>((reg >> shift) & ((1ull << bits) - 1)); }

// Both read circuits show the same frame buffer one line apart and are blended, which smooths the
// picture vertically. Four frames are recorded so that both buffers and both field parities turn
// up.
TEST(engUtil, GameDisplayAtPal50WithAntiAliasing) {
    std::vector<AAFrame> frames;
    std::vector<float> frameTimes;
    std::vector<u64> fieldsPerFrame;
    DisplayEnvInfo shown;
    int blocks = 0, priority = 0;
    bool pal = false;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  ThreadParam info{};
                  ReferThreadStatus(GetThreadId(), &info);
                  priority = info.currentPriority;
                  engAntiAliasOn(1);
                  shown = sysDisplayEnv::pTheDisplayEnv->settings;
                  blocks = engFrameBufferBlocks();
                  pal = host::videoMode() == host::kVideoPal;
                  for (int i = 0; i < 4; i++) {
                      // Counted from before engBeginFrame to after engEndFrame, so a field waited
                      // for in either call is included.
                      const u64 before = host::fieldCount();
                      engBeginFrame();
                      AAFrame f;
                      f.odd = 1 - static_cast<u32>((host::gsPrivRead(host::kGsCsr) >> 13) & 1);
                      f.pmode = host::gsPrivRead(host::kGsPmode);
                      f.dispfb1 = host::gsPrivRead(host::kGsDispfb1);
                      f.dispfb2 = host::gsPrivRead(host::kGsDispfb2);
                      f.display1 = host::gsPrivRead(host::kGsDisplay1);
                      f.display2 = host::gsPrivRead(host::kGsDisplay2);
                      frames.push_back(f);
                      engWaitD1();
                      engEndFrame();
                      frameTimes.push_back(engGetFrameTime());
                      fieldsPerFrame.push_back(host::fieldCount() - before);
                  }
              }),
              0);
    EXPECT_TRUE(pal);
    EXPECT_EQ(priority, 2);
    EXPECT_EQ(shown.width, 512);
    EXPECT_EQ(shown.height, 512);
    EXPECT_EQ(shown.pixelFormat, PLT_GS_PSMCT24);
    EXPECT_EQ(shown.zFormat, PLT_GS_PSMZ16S);
    EXPECT_EQ(shown.fieldFrame, 0);
    EXPECT_EQ(shown.viewWidth, 512) << "the view is the whole new frame";
    EXPECT_EQ(shown.viewHeight, 512);
    EXPECT_EQ(currentSettings.antiAlias, 1);
    EXPECT_EQ(currentSettings.antiAliasMode, 1);
    // Two 24-bit buffers of 128 pages and one 16-bit depth buffer of 64 pages make 320 pages; at
    // 32 blocks a page that is 10240.
    EXPECT_EQ(blocks, 10240);
    ASSERT_EQ(frames.size(), 4u);
    bool sawOdd = false, sawEven = false;
    for (size_t i = 0; i < frames.size(); i++) {
        const AAFrame& f = frames[i];
        (f.odd ? sawOdd : sawEven) = true;
        // The mask 0xE3 keeps bits 0, 1, 5, 6 and 7 and leaves out bits 2 to 4, so the test makes
        // no claim about those.
        EXPECT_EQ(f.pmode & 0xE3, 0x63u) << "EN1, EN2, MMOD and AMOD, SLBG clear";
        // ALP is 128 because the fixture sets engAAAlpha to that before the run and this test does
        // not change it.
        EXPECT_EQ(field(f.pmode, 8, 8), 128u);
        EXPECT_EQ(field(f.dispfb1, 43, 11), f.odd);
        EXPECT_EQ(field(f.dispfb2, 43, 11), f.odd + 1);
        // The shown buffer: frame buffer 0 on even buffer indexes, 1 on odd.
        EXPECT_EQ(field(f.dispfb1, 0, 9), i % 2 ? 128u : 0u);
        EXPECT_EQ(field(f.dispfb2, 0, 9), field(f.dispfb1, 0, 9));
        EXPECT_EQ(field(f.display1, 0, 12), 636u);
        // DY moves down by the same `odd` as the first line read, on top of the vertical offset of
        // 50 the fixture restores.
        EXPECT_EQ(field(f.display1, 12, 11), 50u + f.odd);
        EXPECT_EQ(field(f.display2, 12, 11), 50u + f.odd);
        EXPECT_EQ(field(f.display2, 44, 11), 509u);
        EXPECT_EQ(frameTimes[i], 1.0f / 50.0f);
        EXPECT_EQ(fieldsPerFrame[i], 1u);
    }
    // Without this the offset checks could pass having seen one parity only.
    EXPECT_TRUE(sawOdd && sawEven);
}

// The blend alpha reaches PMODE unchanged at both ends of its range, and the horizontal offset is
// halved in the VGA mode: 636 becomes 318. Each case is a run of its own, which starts again from
// alpha 128 and offset 636.
TEST(engUtil, AAAlphaAndProgressiveOffset) {
    struct Case {
        s32 videoMode;
        u8 alpha;
        u32 dx, alp;
    } cases[] = {{PLT_GS_PAL, 255, 636, 255}, {PLT_GS_PAL, 0, 636, 0}, {PLT_GS_VGA60, 128, 318, 128}};
    for (const Case& c : cases) {
        u64 pmode = 0, display1 = 0;
        ASSERT_EQ(engtest::run([&] {
                      engSettings s = engtest::gameSettings();
                      s.sys.display.videoMode = static_cast<s16>(c.videoMode);
                      engCreate(s);
                      engAntiAliasOn(1);
                      engSetAAAlpha(c.alpha);
                      engBeginFrame();
                      pmode = host::gsPrivRead(host::kGsPmode);
                      display1 = host::gsPrivRead(host::kGsDisplay1);
                  }),
                  0);
        EXPECT_EQ(field(pmode, 8, 8), c.alp);
        EXPECT_EQ(field(display1, 0, 12), c.dx);
    }
}

// Checks which single-register packets engBeginFrame sends and in what order. The TEXA and TEST
// writes (0x3B, 0x47, 0x48) come in each case; the XYOFFSET pair (0x18, 0x19) needs a render
// environment, and the dither registers DTHE and DIMX (0x45, 0x44) come with the 16-bit frame.
TEST(engUtil, BeginFrameRegisterPackets) {
    struct Case {
        const char* what;
        bool renderEnv;
        int aaMode;  // -1: no anti-aliasing
        std::vector<u32> registers;
    } cases[] = {
        {"no render environment", false, -1, {0x3B, 0x47, 0x48}},
        {"24-bit anti-aliased frame", true, 1, {0x18, 0x19, 0x3B, 0x47, 0x48}},
        {"16-bit anti-aliased frame: dither", true, 0, {0x18, 0x19, 0x45, 0x44, 0x3B, 0x47, 0x48}},
    };
    for (const Case& c : cases) {
        std::vector<u32> regs;
        std::vector<u64> values;
        ASSERT_EQ(engtest::run([&] {
                      engCreate(engtest::gameSettings());
                      if (c.aaMode >= 0) engAntiAliasOn(static_cast<u8>(c.aaMode));
                      // The environment can go only after engCreate has made it. The pointer is
                      // cleared as well because the fixture deletes pTheRenderEnv when the run
                      // ends, and a stale one would be freed twice.
                      if (!c.renderEnv) {
                          delete tRenderEnv::pTheRenderEnv;
                          tRenderEnv::pTheRenderEnv = nullptr;
                      }
                      // Made just before engBeginFrame, so packets from the start-up and from
                      // engAntiAliasOn are not in the log.
                      GifLog log;
                      engBeginFrame();
                      for (const auto& p : log.packets)
                          if (p.data.size() == 2 && p.data[0].lo == 0x1000000000008001ull) {
                              // The tag matched above announces one loop of one register, so the
                              // second quadword is the A+D pair: the register address in the high
                              // half and its value in the low half.
                              regs.push_back(static_cast<u32>(p.data[1].hi));
                              values.push_back(p.data[1].lo);
                          }
                  }),
                  0);
        EXPECT_EQ(regs, c.registers) << c.what;
        const size_t n = values.size();
        // The checks below index back from the end; with fewer than three values n - 3 would wrap
        // round, since size_t is unsigned.
        ASSERT_GE(n, 3u);
        EXPECT_EQ(values[n - 3], 0x8080u);
        EXPECT_EQ(values[n - 2], 0x517DBu);
        EXPECT_EQ(values[n - 1], 0x517DBu);
        if (c.aaMode == 0) {
            // Values run parallel to the registers, so index 3 is the write to 0x44, the dither
            // matrix.
            EXPECT_EQ(values[3], 0x6071243571603524ull);
        }
    }
}

// In each double buffer the two halves show one frame buffer while drawing into the other: shown 0
// and drawn 128, then shown 128 and drawn 0. Both halves use the depth buffer at page 256.
TEST(engUtil, AADoubleBuffersShareOneDepthBuffer) {
    std::vector<u32> pages;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engAntiAliasOn(1);
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  for (const PltGsDBuff* db : {&d->dbuff1, &d->dbuff2}) {
                      // The low nine bits of DISPFB, FRAME and ZBUF are each a base address
                      // counted in pages, so one mask serves all six values. They are pushed in
                      // the order of `set` below.
                      pages.push_back(static_cast<u32>(db->disp[0].dispfb & 0x1FF));
                      pages.push_back(static_cast<u32>(db->disp[1].dispfb & 0x1FF));
                      pages.push_back(static_cast<u32>(db->draw0.frame.data & 0x1FF));
                      pages.push_back(static_cast<u32>(db->draw0.zbuf.data & 0x1FF));
                      pages.push_back(static_cast<u32>(db->draw1.frame.data & 0x1FF));
                      pages.push_back(static_cast<u32>(db->draw1.zbuf.data & 0x1FF));
                  }
              }),
              0);
    // 512 x 512 at 24 bits: 128 pages a frame buffer; the depth buffer follows both.
    const std::vector<u32> set = {0, 128, 128, 256, 0, 256};
    ASSERT_EQ(pages.size(), 12u);
    for (size_t i = 0; i < pages.size(); i++) EXPECT_EQ(pages[i], set[i % 6]) << i;
}

// Input is in a 640 x 448 space and output in sixteenths of a pixel around the centre 32768, with
// z passed through. For the 256-line NTSC frame, treated as 224 lines, y 10 scales by 16 * 224 /
// 448 = 8 to 80, giving 32768 - 1792 + 80 = 31056.
TEST(engUtil, TranslateScreenCoords) {
    struct Case {
        s32 videoMode;
        s32 height;
        IVector3d in;
        IVector3d out;
    } cases[] = {
        // 640 x 512 PAL: y 448 is the bottom of the 512-line frame.
        {PLT_GS_PAL, 512, {0, 448, 7, 0}, {32768 - 640 * 8, 32768 + 512 * 8, 7, 0}},
        {PLT_GS_PAL, 512, {320, 224, 0, 0}, {32768, 32768, 0, 0}},
        // NTSC: a 512-line frame is treated as 448 lines.
        {PLT_GS_NTSC, 512, {0, 448, 0, 0}, {32768 - 640 * 8, 32768 + 448 * 8, 0, 0}},
        {PLT_GS_NTSC, 256, {10, 10, 0, 0}, {32768 - 640 * 8 + 160, 32768 - 224 * 8 + 80, 0, 0}},
    };
    for (const Case& c : cases) {
        IVector3d out{-1, -1, -1, -1};
        IVector3d untouched{-1, -1, -1, -1};
        ASSERT_EQ(engtest::run([&] {
                      engtest::display([&](DisplayEnvInfo& s) {
                          s.videoMode = static_cast<s16>(c.videoMode);
                          s.height = c.height;
                      });
                      engTranslateScreenCoords(&c.in, &out, 1);
                      // The last argument is the number of points: a count of 0 writes nothing,
                      // and neither does a null input.
                      engTranslateScreenCoords(&c.in, &untouched, 0);
                      engTranslateScreenCoords(nullptr, &untouched, 1);
                  }),
                  0);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
        EXPECT_EQ(untouched.x, -1);
    }
}

// A WAD that is absent from the disc does not stop engCreate: the run still ends with 0, in mode 0
// and with an empty file name, just as when no WAD was asked for.
TEST(engUtil, CreateOpensTheDataWad) {
    engtest::mountDisc(filetest::wadOf({{"game/tune.dat", std::vector<u8>(100, 7)}}));
    struct Case {
        int useWadFile;
        const char* name;
        int wadMode;
        const char* opened;  // the WAD path the file system holds
    } cases[] = {
        // On the disc a leading backslash is added; the path is upper-cased.
        {1, "vorundl\\demo.wad", 1, "\\VORUNDL\\DEMO.WAD"},
        {1, "\\Vorundl\\Demo.wad", 1, "\\VORUNDL\\DEMO.WAD"},
        {1, "vorundl\\none.wad", 0, ""},
        {0, "vorundl\\demo.wad", 0, ""},
    };
    for (const Case& c : cases) {
        int mode = -1;
        std::string opened = "?";
        ASSERT_EQ(engtest::run([&] {
                      engSettings s = engtest::gameSettings();
                      s.useWadFile = c.useWadFile;
                      s.wadFileName = c.name;
                      engCreate(s);
                      mode = FileInterface::pFileSystem->GetWadMode();
                      opened = FileInterface::pFileSystem->getWadFilename();
                  }),
                  0)
            << c.name;
        EXPECT_EQ(mode, c.wadMode) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
    }
    // The fixture mounts its plain disc only when none has been mounted yet, so the tests that
    // follow would otherwise keep this one with the WAD.
    engtest::mountDisc();
}

TEST(engUtil, ResetEmptiesTheQueueAndTheRegistry) {
    alignas(16) static u128 image[4];
    int records = -1, state = -1;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // Shifting by 32 within the high half puts the value in the last of the
                  // quadword's four words.
                  image[0].hi = u64{0x4A000000} << 32;
                  vuManager::manager.RegisterModule(0x2001, "spr", image);
                  engReset();
                  records = 0;
                  // A free record has the id 0xFFFFFFFF. Counting all the others also catches
                  // modules registered by engCreate, not just the one added here.
                  for (const auto& m : vuManager::manager.modules) records += m.id != 0xFFFFFFFFu;
                  state = dmaManager::manager.state;
              }),
              0);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(state, DMA_STATE_IDLE);
}

// The resource and memory-card managers are made by the engine start-up
// for the whole run; the teardown gives up the resources before the system
// layer, which cannot be torn down, stops the game.
TEST(engUtil, CreateMakesTheResourceAndCardManagers) {
    systest::TerminalCapture terminal;
    unsigned records = 0;
    bool card = false, resourcesAfterReset = false;
    // Neither null nor a real object, so the null check at the end fails if the callback below
    // never ran.
    const resManager* afterDestroy = reinterpret_cast<const resManager*>(1);
    // engDestroy ends in a fatal error, hence the nonzero result. The second function looks at the
    // pointer before the fixture clears the managers, which would make it null in any case.
    EXPECT_NE(engtest::run(
                  [&] {
                      engSettings s = engtest::gameSettings();
                      // Different from the 1000 that a reset uses, so the two counts can be told
                      // apart.
                      s.numResources = 300;
                      engCreate(s);
                      records = resManager::pTheManager ? resManager::pTheManager->count : 0;
                      card = mcMemCardManager::pTheManager != nullptr;
                      engReset();
                      // Has to be taken before engDestroy, which does not come back.
                      resourcesAfterReset = resManager::pTheManager && resManager::pTheManager->count == 1000;
                      engDestroy();
                  },
                  [&] { afterDestroy = resManager::pTheManager; }),
              0);
    EXPECT_EQ(records, 300u);
    EXPECT_TRUE(card);
    EXPECT_TRUE(resourcesAfterReset) << "a reset always makes 1000 records";
    EXPECT_EQ(afterDestroy, nullptr);
    EXPECT_NE(terminal.text().find("Error: sysDestroy not implemented yet"), std::string::npos);
}

// A console with a backdrop stays visible over the level's geometry: its
// backdrop switches the depth test to always-pass and back to
// greater-or-equal, writing depth 0 under the text.
TEST(engUtil, ConsoleBackdropPassesTheDepthTest) {
    std::vector<u32> registers;
    std::vector<u64> tests;
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  engtest::GifLog log;
                  sysConsoleImage image{};
                  image.alphaEnv = sysConsole::alphaEnv;
                  image.alphaEnvQwords = 2;
                  image.backdrop = true;
                  image.backdropX0 = image.backdropY0 = 0x8000;
                  image.backdropX1 = image.backdropY1 = 0x8400;
                  image.backdropColour = 0x80280000;
                  sysConsoleGsDraw(image);
                  registers = log.adRegisters(host::kGifPath3);
                  // Element 0 of a packet is its GIF tag, so the search for TEST writes (0x47)
                  // starts at 1.
                  for (const engtest::GifPacket& p : log.packets)
                      for (size_t i = 1; i < p.data.size(); i++)
                          if ((p.data[i].hi & 0xFF) == 0x47) tests.push_back(p.data[i].lo);
              }),
              0);
    // The blend function, the first depth test, then one primitive with its colour and two corner
    // vertices, and last the second depth test.
    EXPECT_EQ(registers, (std::vector<u32>{0x42, 0x47, 0x00, 0x01, 0x05, 0x05, 0x47}));
    ASSERT_EQ(tests.size(), 2u);
    // Bits 17 and 18 of TEST hold the depth comparison.
    EXPECT_EQ((tests[0] >> 17) & 3, 1u) << "always";
    EXPECT_EQ((tests[1] >> 17) & 3, 2u) << "greater or equal";
    // The whole register has to match, not just the depth bits, so that whatever is drawn next
    // finds the engine's usual test.
    EXPECT_EQ(tests[1], engGetDefaultTest());
}

// The capture is made before the run so that the message printed on the way to the stop is in it.
TEST(engUtil, UnknownCameraContextStops) {
    systest::TerminalCapture terminal;
    static tCamera camera;
    EXPECT_NE(engtest::run([] {
                  engSetupCamera(nullptr, static_cast<eCameraContext>(3));  // nothing without a camera
                  engSetupCamera(&camera, static_cast<eCameraContext>(3));
              }),
              0);
    EXPECT_NE(terminal.text().find("Error: engSetupCamera-unknown context 3\n"), std::string::npos);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
