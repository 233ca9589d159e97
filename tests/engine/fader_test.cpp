// The fader: timing of a fade, its callbacks, the 50 Hz frame count and the
// rectangle it sends.
#include "sprite/fader.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "host/gs.h"
#include "tSystem/sysGifContext.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Call {
    FaderEvent event;
    unsigned user;
};
std::vector<Call> gCalls;
void record(FaderEvent e, unsigned user) { gCalls.push_back({e, user}); }

// Runs a fade to the end and returns the colour after every update and the
// update (1-based) that called back.
struct FadeRun {
    std::vector<IColorVector> colours;
    int calledAt = -1;
};
FadeRun runFade(Fader& f, IColorVector from, IColorVector to, int frames) {
    gCalls.clear();
    f.Start(from, to, frames, record, 77);
    FadeRun r;
    for (int i = 1; i <= 200 && f.IsActive(); i++) {
        f.Update();
        r.colours.push_back(f.currentColour);
        if (!gCalls.empty() && r.calledAt < 0) r.calledAt = i;
    }
    return r;
}

TEST(Fader, Timing) {
    struct Case {
        int frames;
        int videoMode;  // 0: no display
        int updates;    // updates until the callback
        std::vector<u8> alphas;  // alpha after each update
    } cases[] = {
        {0, 0, 3, {0, 128, 128}},
        {1, 0, 3, {0, 128, 128}},
        {2, 0, 3, {0, 128, 128}},
        {3, 0, 4, {0, 64, 128, 128}},
        {5, 0, 6, {0, 32, 64, 96, 128, 128}},
        {60, PLT_GS_PAL, 51, {}},
        {60, PLT_GS_NTSC, 61, {}},
        {2, PLT_GS_PAL, 3, {0, 128, 128}},  // 2 * 50 / 60 = 1 -> 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, mode " << c.videoMode);
        FadeRun r;
        ASSERT_EQ(engtest::run([&] {
                      if (c.videoMode) {
                          engtest::display([&](DisplayEnvInfo& info) { info.videoMode = static_cast<s16>(c.videoMode); });
                      }
                      Fader f;
                      r = runFade(f, IColorVector{0, 0, 0, 0}, IColorVector{255, 10, 0, 128}, c.frames);
                      EXPECT_FALSE(f.IsActive());
                      EXPECT_EQ(f.callback, nullptr);
                      // The end colour stays.
                      f.Update();
                      EXPECT_EQ(f.currentColour.a, 128);
                  }),
                  0);
        EXPECT_EQ(r.calledAt, c.updates);
        EXPECT_EQ(static_cast<int>(r.colours.size()), c.updates);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].event, FADER_FINISHED);
        EXPECT_EQ(gCalls[0].user, 77u);
        if (!c.alphas.empty()) {
            std::vector<u8> alphas;
            for (const IColorVector& v : r.colours) alphas.push_back(v.a);
            EXPECT_EQ(alphas, c.alphas);
        }
        // The end colour on the last two updates; red truncates on the way.
        EXPECT_EQ(r.colours[r.colours.size() - 2].r, 255);
        EXPECT_EQ(r.colours.back().g, 10);
    }
}

TEST(Fader, ReplacedFadeCallsTheOldCallbackFirst) {
    ASSERT_EQ(engtest::run([] {
                  gCalls.clear();
                  Fader f;
                  IColorVector black{0, 0, 0, 128}, clear{0, 0, 0, 0};
                  f.Start(clear, black, 10, record, 1);
                  f.Update();
                  f.Start(black, clear, 10, record, 2);
                  ASSERT_EQ(gCalls.size(), 1u);
                  EXPECT_EQ(gCalls[0].event, FADER_REPLACED);
                  EXPECT_EQ(gCalls[0].user, 1u);
                  EXPECT_EQ(f.currentColour.a, 128);  // the new start colour
                  while (f.IsActive()) f.Update();
                  ASSERT_EQ(gCalls.size(), 2u);
                  EXPECT_EQ(gCalls[1].event, FADER_FINISHED);
                  EXPECT_EQ(gCalls[1].user, 2u);
                  // A start without a callback after a finished fade calls nothing.
                  f.Start(clear, black, 4, nullptr, 0);
                  EXPECT_EQ(gCalls.size(), 2u);
              }),
              0);
}

// The point of this call is a misaligned object, so the sanitizer's
// alignment check is off for it.
__attribute__((no_sanitize("alignment"))) void initMisaligned(u8* where) {
    reinterpret_cast<Fader*>(where)->Init();
}

TEST(Fader, InitDefaultsAndAlignment) {
    Fader f;
    EXPECT_EQ(f.alpha1, 0x44u);
    EXPECT_EQ(f.z, 0xFFFF0);
    EXPECT_FALSE(f.IsActive());
    systest::TerminalCapture capture;
    alignas(8) static u8 storage[sizeof(Fader) + 8];
    EXPECT_NE(engtest::run([] { initMisaligned(storage + 4); }), 0);
    EXPECT_NE(capture.text().find("Fader::Init-Fader must be allocated on 8-byte boundary\n"), std::string::npos);
}

TEST(Fader, DrawSendsTheRectangle) {
    std::vector<engtest::GifPacket> packets;
    u32 centre = 0, corner = 0;
    ASSERT_EQ(engtest::run([&] {
                  engtest::display();
                  Fader f;
                  IColorVector none{0, 0, 0, 0}, red{200, 0, 0, 64};
                  engtest::GifLog log;
                  f.Draw();  // alpha 0: nothing
                  EXPECT_TRUE(log.packets.empty());
                  f.alpha1 = 0x48;
                  f.Start(none, red, 2, nullptr, 0);
                  f.Update();
                  f.Update();
                  // Blend over a known frame: white under the rectangle.
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  const int fbp = static_cast<int>(d->dbuff1.draw0.frame.data & 0x1FF);
                  for (u32 y = 0; y < 8; y++)
                      for (u32 x = 0; x < 8; x++) host::gsWritePixel(host::kPsmCt32, fbp * 32, 10, 316 + x, 108 + y, 0x80FFFFFF);
                  // Black in the corner, whatever an earlier test drew there.
                  host::gsWritePixel(host::kPsmCt32, fbp * 32, 10, 0, 0, 0);
                  host::gsWriteRegister(host::kGsFrame_1, d->dbuff1.draw0.frame.data);
                  host::gsWriteRegister(host::kGsTest_1, 0);
                  host::gsWriteRegister(host::kGsXyoffset_1, d->dbuff1.draw0.xyoffset.data);
                  host::gsWriteRegister(host::kGsScissor_1, d->dbuff1.draw0.scissor.data);
                  f.Draw();
                  packets = log.packets;
                  centre = host::gsReadPixel(host::kPsmCt32, fbp * 32, 10, 320, 112);
                  corner = host::gsReadPixel(host::kPsmCt32, fbp * 32, 10, 0, 0);
                  EXPECT_EQ(gGifContext.start, nullptr);
              }),
              0);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].data[1].lo, 0x48u);
    EXPECT_EQ(packets[0].data[1].hi, 0x42u);
    EXPECT_EQ(packets[2].data[1].lo, 0x44u);
    const auto& rect = packets[1].data;
    ASSERT_EQ(rect.size(), 9u);
    EXPECT_EQ(rect[0].lo, 0x2022400000008004ull);
    EXPECT_EQ(rect[0].hi, 0x41u);
    const u32 xs[4] = {(2048 - 320) * 16, (2048 + 320) * 16, (2048 - 320) * 16, (2048 + 320) * 16};
    const u32 ys[4] = {(2048 - 112) * 16, (2048 - 112) * 16, (2048 + 112) * 16, (2048 + 112) * 16};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rect[1 + 2 * i].lo, 200u);
        EXPECT_EQ(rect[1 + 2 * i].hi, 64ull << 32);
        EXPECT_EQ(static_cast<u32>(rect[2 + 2 * i].lo), xs[i]);
        EXPECT_EQ(static_cast<u32>(rect[2 + 2 * i].lo >> 32), ys[i]);
        EXPECT_EQ(rect[2 + 2 * i].hi, 0xFFFF0u);
    }
    // The fader's ALPHA_1 0x48 blends Cs x As + Cd (As = 64) over white, the
    // channels wrapping without colour clamping: red 100 + 255, green and
    // blue 255. The black pixel outside the white square saw the same blend.
    EXPECT_EQ(centre, 0x40FFFF63u) << std::hex << centre;
    EXPECT_EQ(corner & 0xFF, 100u) << std::hex << corner;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
