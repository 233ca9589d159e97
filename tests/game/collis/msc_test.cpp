// The angle helpers the pads use, the ring buffer, the letterbox fade and
// the whole-file helpers.
#include "collis/msc.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "game/flow/demo_level_fixture.h"
#include "host/gs.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

TEST(MscTest, SumAngles) {
    struct Case {
        float a, b, sum;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 2.0f, 3.0f},
        {7 * kPi / 4, kPi / 2, kPi / 4},  // wrapped once
        {-kPi / 2, 0.0f, 3 * kPi / 2},    // each first wrapped into [0, 2pi)
        {5 * kPi, 0.0f, kPi},
        {kPi, kPi, 0.0f},
    };
    for (const Case& k : cases) EXPECT_NEAR(msc_sumAngles(k.a, k.b), k.sum, 1e-5f) << k.a << " + " << k.b;
}

TEST(MscTest, RelDir8) {
    struct Case {
        float look, angle;
        int dir;
    } cases[] = {
        {0, 0, 0},
        {0, kPi / 8, 0},             // the boundary is inside
        {0, kPi / 4, 7},             // toward the left (increasing angles)
        {0, 2 * kPi - kPi / 4, 1},   // toward the right
        {0, kPi / 2, 6},
        {0, 3 * kPi / 2, 2},
        {0, 3 * kPi / 4, 5},
        {0, 5 * kPi / 4, 3},
        {0, kPi, 4},
        {kPi / 2, kPi, 6},
        {6.0f, 0.2f, 7},             // across 2pi
    };
    for (const Case& k : cases) EXPECT_EQ(msc_getRelDir8(k.look, k.angle), k.dir) << k.look << " " << k.angle;
    EXPECT_TRUE(msc_towardLeft(0, kPi / 2));
    EXPECT_FALSE(msc_towardLeft(0, 3 * kPi / 2));
}

}  // namespace

// ---- the ring buffer, the border fade and the file helpers ------------------------

namespace ringtest {

std::vector<u32> drainHead(RingBuffer& r) {
    std::vector<u32> out;
    while (r.count) out.push_back(r.removeHead());
    return out;
}

TEST(RingBufferTest, CapacityAndWrap) {
    static RingBuffer r;
    r.init(40);
    EXPECT_EQ(r.capacity, 32u);
    r.init(0);
    EXPECT_FALSE(r.insertEnd(5));
    EXPECT_EQ(r.count, 0u);
    // Empty answers 0 and stays at head 0, tail -1.
    r.init(32);
    EXPECT_EQ(r.removeHead(), 0u);
    EXPECT_EQ(r.removeTail(), 0u);
    EXPECT_EQ(r.head, 0);
    EXPECT_EQ(r.tail, -1);
    // 32 fit, the 33rd is refused and changes nothing.
    for (u32 i = 1; i <= 32; i++) ASSERT_TRUE(r.insertEnd(i));
    EXPECT_FALSE(r.insertEnd(33));
    EXPECT_EQ(r.slots[31], 32u);
    std::vector<u32> all;
    for (u32 i = 1; i <= 32; i++) all.push_back(i);
    EXPECT_EQ(drainHead(r), all);
    EXPECT_EQ(r.head, 0);
    EXPECT_EQ(r.tail, -1);
    // With the head at 30, the items wrap through slot 31 to slot 0.
    for (u32 i = 0; i < 30; i++) r.insertEnd(100 + i);
    for (u32 i = 0; i < 30; i++) r.removeHead();
    r.head = 30;
    r.tail = 29;
    r.count = 0;
    for (u32 i = 1; i <= 4; i++) r.insertEnd(i);
    EXPECT_EQ(r.slots[30], 1u);
    EXPECT_EQ(r.slots[31], 2u);
    EXPECT_EQ(r.slots[0], 3u);
    EXPECT_EQ(drainHead(r), (std::vector<u32>{1, 2, 3, 4}));
}

TEST(RingBufferTest, RemoveByValue) {
    struct Case {
        std::vector<u32> items;
        u32 value;
        bool removed;
        std::vector<u32> left;
    } cases[] = {
        {{1, 2, 3}, 3, true, {1, 2}},     // the newest
        {{7}, 7, true, {}},               // a lone item
        {{1, 2, 3, 4}, 2, true, {1, 3, 4}},  // the middle
        {{1, 2, 2, 3}, 2, true, {1, 2, 3}},  // the oldest of equals
        {{1, 2, 3}, 9, false, {1, 2, 3}},  // absent
        {{}, 1, false, {}},
    };
    for (const Case& c : cases) {
        static RingBuffer r;
        r.init(32);
        for (u32 v : c.items) r.insertEnd(v);
        EXPECT_EQ(r.remove(c.value), c.removed) << c.value;
        if (c.left.empty()) {
            EXPECT_EQ(r.head, 0);
            EXPECT_EQ(r.tail, -1);
        }
        EXPECT_EQ(drainHead(r), c.left) << c.value;
    }
    // Removing in the middle of a wrapped ring.
    static RingBuffer r;
    r.init(32);
    r.head = 31;
    r.tail = 30;
    for (u32 v : {1u, 2u, 3u}) r.insertEnd(v);
    EXPECT_TRUE(r.remove(1));
    EXPECT_EQ(r.tail, 0);
    EXPECT_EQ(drainHead(r), (std::vector<u32>{2, 3}));
}

TEST(ScreenBorderTest, FadeOfTwoSecondsAtFiftyFrames) {
    game.frameTime = 0.02f;
    ScreenBorder b;
    EXPECT_EQ(b.topHeight, 32);
    EXPECT_EQ(b.current.a, 0);
    b.StartFade(IColorVector{0, 0, 0, 128}, IColorVector{0, 0, 0, 0}, 2.0f);
    EXPECT_EQ(b.current.a, 128);
    int frames = 0;
    u8 half = 0;
    while (b.duration > 0.0f && frames < 200) {
        b.Update();
        if (++frames == 50) half = b.current.a;
    }
    // Float steps of 0.02 reach 2.0 on the hundredth frame or the next.
    EXPECT_GE(frames, 100);
    EXPECT_LE(frames, 101);
    EXPECT_NEAR(half, 64, 1);
    EXPECT_EQ(b.current.a, 0);
    EXPECT_EQ(b.elapsed, 0.0f);
    // No time: the target at once, no fade running.
    b.StartFade(IColorVector{0, 0, 0, 128}, IColorVector{10, 20, 30, 40}, 0.0f);
    EXPECT_EQ(b.current.r, 10);
    EXPECT_EQ(b.current.a, 40);
    EXPECT_EQ(b.duration, 0.0f);
    b.Update();
    EXPECT_EQ(b.current.a, 40);
}

// The bars' packets are whole: the GS takes their blend setting and stays
// at a packet boundary, so whatever follows on the same path is understood.
TEST(ScreenBorderTest, DrawLeavesTheGsReadyForTheNextPacket) {
    u64 alpha = 0, fogColour = 0;
    ASSERT_EQ(engtest::run([&] {
                  engtest::display();
                  reCreate();
                  engSendGsRegister(host::kGsAlpha_1, 0);
                  ScreenBorder b;
                  b.topHeight = b.bottomHeight = 58;
                  b.current = IColorVector{0, 0, 0, 128};
                  b.Draw();
                  alpha = host::gsRegister(host::kGsAlpha_1);
                  engSendGsRegister(host::kGsFogcol, 0x123456);
                  fogColour = host::gsRegister(host::kGsFogcol);
              }),
              0);
    EXPECT_EQ(alpha, 0x44u);
    EXPECT_EQ(fogColour, 0x123456u);
}

// Level 13 opens with black bars at the top and bottom of the frame that fade
// out over two seconds.
struct BorderRun {
    int frame = 0;
    int clearFrame = -1;  // the first frame whose bar alpha is 0
    u8 startAlpha = 0;
    u32 early[2] = {}, late[2] = {};
} gBorder;

u32 brightness(u32 bgr) { return (bgr & 0xFF) + ((bgr >> 8) & 0xFF) + ((bgr >> 16) & 0xFF); }

void borderFrame() {
    BorderRun& r = gBorder;
    r.frame++;
    const ScreenBorder& b = *gLevelManager->screenEffects->border;
    if (r.frame == 2) r.startAlpha = b.current.a;
    if (b.current.a == 0 && r.clearFrame < 0) r.clearFrame = r.frame;
    if (r.frame == 3 || r.frame == 110) {
        // The bars are drawn at the frame's end: read the last finished frame.
        u32* out = r.frame == 3 ? r.early : r.late;
        // The bars are 32 of 448 lines tall: probe 10 lines (of 448) in from the top and bottom edges.
        const int w = demotest::frameWidth(), h = demotest::frameHeight(), in = 10 * h / 448;
        out[0] = demotest::shownPixel(w / 2, in);          // inside the top bar
        out[1] = demotest::shownPixel(w / 2, h - 1 - in);  // inside the bottom bar
    }
    // The pictures of the frames up to the two looks (three in a row before each).
    if (r.frame < 3 || (r.frame >= 107 && r.frame < 110)) demotest::drawNextField();
    if (r.frame >= 110) demotest::endLevel();
}

TEST(ScreenBorderTest, LevelStartBarsFadeOutByTwoSeconds) {
    gBorder = BorderRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(borderFrame), 0);
    EXPECT_GT(gBorder.startAlpha, 120);
    EXPECT_GE(gBorder.clearFrame, 95);
    EXPECT_LE(gBorder.clearFrame, 102);
    for (int i = 0; i < 2; i++) EXPECT_LE(brightness(gBorder.early[i]) * 8, brightness(gBorder.late[i])) << i;
    EXPECT_LE(brightness(gBorder.early[0]), 24u);  // black at the top
    EXPECT_LE(brightness(gBorder.early[1]), 24u);  // and at the bottom
}

TEST(MscFileTest, LoadFileToAddrReadsAtMostTheLimit) {
    std::vector<u8> data(100);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i + 1);
    engtest::mountDisc(filetest::wadOf({{"game\\data.bin", data}}));
    struct Case {
        unsigned max;
        int got;
    } cases[] = {{40, 40}, {100, 100}, {500, 100}};
    std::vector<int> got;
    std::vector<u8> buffer(600, 0xEE);
    unsigned loadedSize = 0;
    u8 loadedLast = 0;
    ASSERT_EQ(engtest::run([&] {
                  engtest::createFromDemoWad();
                  for (const Case& c : cases) got.push_back(msc_loadFileToAddr("game\\data.bin", buffer.data(), c.max));
                  const u8* whole = static_cast<const u8*>(msc_loadFile("game\\data.bin", &loadedSize));
                  loadedLast = whole[99];
              }),
              0);
    engtest::mountDisc();
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], cases[i].got) << cases[i].max;
    EXPECT_EQ(buffer[99], 100);
    EXPECT_EQ(buffer[100], 0xEE);
    EXPECT_EQ(loadedSize, 100u);
    EXPECT_EQ(loadedLast, 100);
}

}  // namespace ringtest

}  // namespace VORUNDEL_TEST_FILE
