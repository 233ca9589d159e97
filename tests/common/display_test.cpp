// The display environment (frame time in vertical blanks, graphics-memory
// layout, auto-clear and scrolling rules), the hardware-timer clock and the
// profiler's timers.
#include "tSystem/sysDisplayEnv.h"

#include <gtest/gtest.h>

#include <string>

#include "sys_fixture.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::runOnConsole;
using systest::TerminalCapture;

TEST(DisplayEnv, DefaultsAndViewArea) {
    DisplayEnvInfo info(1);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 224);
    EXPECT_EQ(info.viewHeight, 224);
    EXPECT_EQ(info.viewWidth, 640);
    EXPECT_EQ(info.offsetX, 32768);
    EXPECT_EQ(info.zFormat, 49);
    // With fieldFrame at 0 the requested 448 lines become the height as they are.
    info.fieldFrame = 0;
    info.SetViewArea(512, 448);
    EXPECT_EQ(info.height, 448);
    EXPECT_EQ(info.width, 512);
}

TEST(DisplayEnv, MemoryLayout) {
    // Sizes follow the GS page: 8 KB or 32 blocks, holding 64x32 pixels at 32 bits and 64x64 at
    // 16. By default a 640x224 buffer is 10 x 7 = 70 pages, so two buffers and the depth buffer
    // end at page 210, block 6720. With 16-bit depth the last part is 10 x 4 = 40 pages, which
    // gives 180 x 32 = 5760.
    struct Case {
        s16 interlace, videoMode, zFormat, pixelFormat;
        s32 frameBufferPages, depthBufferPage, firstFreeBlock, frameBufferWidth;
    } cases[] = {
        {1, 2, 49, 0, 70, 140, 6720, 10},     // the defaults
        {1, 3, 0x3A, 0, 70, 140, 5760, 10},   // 16-bit depth: height rounded up to 256
        {0, 2, 49, 0, 0, 70, 4480, 10},       // progressive NTSC: one buffer
        {0, 0x50, 49, 0, 70, 140, 6720, 10},  // mode 0x50 stays double-buffered
        {1, 2, 49, 2, 35, 70, 4480, 5},       // 16-bit colour
    };
    for (const Case& c : cases) {
        runOnConsole([&] {
            sysDisplayEnv env;
            env.Init();
            DisplayEnvInfo info(1);
            info.interlace = c.interlace;
            info.videoMode = c.videoMode;
            info.zFormat = c.zFormat;
            info.pixelFormat = c.pixelFormat;
            env.Init(&info);
            EXPECT_EQ(env.displayPage, 0);
            // This is also the distance to a second buffer: the single-buffered case expects 0,
            // though its depth buffer still starts at page 70.
            EXPECT_EQ(env.frameBufferPages, c.frameBufferPages) << c.videoMode;
            EXPECT_EQ(env.depthBufferPage, c.depthBufferPage) << c.videoMode;
            EXPECT_EQ(env.firstFreeBlock, c.firstFreeBlock) << c.videoMode;
            EXPECT_EQ(env.frameBufferWidth, c.frameBufferWidth) << c.videoMode;
            EXPECT_EQ(env.swapEnabled, 1);
            EXPECT_EQ(env.frame, 0);
            EXPECT_EQ(env.dbuff1.disp[0].dx(), c.videoMode == 0x50 ? 318u : 636u);
            EXPECT_EQ(env.dbuff2.disp[1].dy(), 50u);
            // env is local to this lambda, so the static pointer is cleared before the object it
            // could point to is gone.
            sysDisplayEnv::pTheDisplayEnv = nullptr;
        });
    }
}

// A frame that spans n vertical blanks lasts n fields of the video mode.
TEST(DisplayEnv, FrameTimeCountsVerticalBlanks) {
    struct Case {
        s16 videoMode;
        int extraFields;
        float frameTime;
    } cases[] = {{3, 2, 3.0f / 50.0f}, {2, 2, 3.0f / 60.0f}, {0x50, 0, 1.0f / 60.0f}, {3, 0, 1.0f / 50.0f}};
    for (const Case& c : cases) {
        runOnConsole([&] {
            sysDisplayEnv env;
            env.Init();
            DisplayEnvInfo info(1);
            info.videoMode = c.videoMode;
            env.Init(&info);
            // Init() reads its own settings, still the defaults (NTSC).
            EXPECT_FLOAT_EQ(env.frameTime, 1.0f / 60.0f);
            env.BeginFrame();
            // EndFrame brings one blank of its own, so the total is extraFields + 1. In mode 3 two
            // extra blanks make 3 fields of 1/50 s, a frame time of 0.06 s.
            for (int i = 0; i < c.extraFields; i++) pltGsSyncV(0);
            env.EndFrame();
            EXPECT_EQ(env.recentVblanks, c.extraFields + 1);
            EXPECT_FLOAT_EQ(env.frameTime, c.frameTime);
            EXPECT_EQ(env.frame, 1);
            env.BeginFrame();
            // EndFrame2 has to count blanks and advance the frame number just as EndFrame does.
            env.EndFrame2();
            EXPECT_EQ(env.recentVblanks, 1);
            EXPECT_EQ(env.frame, 2);
            env.ResetRecentVblanks();
            // The count restarts at 1, not 0.
            EXPECT_EQ(env.vblankCount, 1);
            sysDisplayEnv::pTheDisplayEnv = nullptr;
        });
    }
}

TEST(DisplayEnv, AutoClearAndScroll) {
    runOnConsole([&] {
        sysDisplayEnv env;
        env.Init();
        DisplayEnvInfo info(1);
        env.Init(&info);
        env.SetClearColor(1, 2, 3, 4);
        // Taken from the built packet, so the check after the rebuild compares register values and
        // does not depend on how the colour is packed.
        const u64 colour = env.dbuff1.clear0.rgbaq.data;
        // The same value rebuilds nothing: a marked register stays.
        env.dbuff1.draw0.dthe.data = 0x55;
        env.SetAutoClearFrame(1);
        EXPECT_EQ(env.dbuff1.draw0.dthe.data, 0x55u);
        env.BeginFrame();
        env.EndFrame();
        // Read after EndFrame, which waits for a blank itself, so that just the rebuild is
        // measured.
        const u64 fields = host::fieldCount();
        env.SetAutoClearFrame(0);
        EXPECT_EQ(host::fieldCount(), fields) << "a rebuild waits for nothing";
        EXPECT_EQ(env.frame, 1);
        EXPECT_EQ(env.dbuff1.clearOn, 0u);
        EXPECT_EQ(env.dbuff1.draw0.dthe.data, 0u);
        EXPECT_EQ(env.dbuff2.clear1.rgbaq.data, colour) << "the clear colour is kept";
        EXPECT_EQ(env.settings.autoClear, 0);

        env.ScrollVRAM(-1);
        EXPECT_EQ(env.displayPage, 0);
        env.ScrollVRAM(2);
        // One step is 10 pages, a full row of the 640-pixel buffer, so 2 steps give 20.
        EXPECT_EQ(env.displayPage, 20);
        EXPECT_EQ(env.dbuff1.disp[1].dispfb & 0x1FF, 20u);
        // This would lead to 20 - 30 = -10. The whole move is refused, not cut short at page 0;
        // the -2 that follows lands there exactly.
        env.ScrollVRAM(-3);
        EXPECT_EQ(env.displayPage, 20) << "below page 0 is refused";
        env.ScrollVRAM(-2);
        EXPECT_EQ(env.displayPage, 0);
        EXPECT_EQ(env.dbuff2.disp[0].dispfb & 0x1FF, 0u);
        EXPECT_TRUE(sysDisplayEnv::Is60Hz(0x50));
        EXPECT_FALSE(sysDisplayEnv::Is60Hz(3));
        sysDisplayEnv::pTheDisplayEnv = nullptr;
    });
}

TEST(Clock, TicksToSeconds) {
    runOnConsole([&] {
        sysClock clock;
        // A clock that was never started reports no time and adds nothing to its total.
        EXPECT_EQ(clock.sysClockUpdate(), 0.0f);
        EXPECT_EQ(clock.total, 0u);
        EXPECT_EQ(clock.sysClockGetDeltaMicroSeconds(), 0.0f);
        clock.sysClockStart(2);
        EXPECT_EQ(pltRead32(kTimerMode(2)), 0x82u);
        // Sets the count by hand so that the result is exact: 1,152 counts in 0.002 s means
        // 576,000 counts a second.
        pltWrite32(kTimerCount(2), 1152);
        const float d = clock.sysClockUpdate();
        EXPECT_NEAR(d, 0.002f, 1e-6f);
        // The total is kept in units of 1/16777216 s, so 0.002 s adds about 33,554.
        EXPECT_EQ(clock.total, static_cast<u64>(d * 16777216.0f));
        EXPECT_EQ(pltRead32(kTimerCount(2)) & 0xFFFF, 0u) << "the count is zeroed";
        // Virtual time: 2 ms of delay is about 1,152 counts.
        DelayThread(2000);
        // The tolerance is wider than above, as the delay need not end exactly on a count: 2e-5 s
        // is about 11 counts.
        EXPECT_NEAR(clock.sysClockUpdate(), 0.002f, 2e-5f);
    });
}

TEST(Profiler, TimerRules) {
    TerminalCapture terminal;
    runOnConsole([&] {
        static sysStatus* status = nullptr;
        status = new sysStatus;
        status->Init(0, 0, 76);
        // The text checks at the end of the test depend on these warnings being printed.
        status->SetEnableWarnings(true);
        sysProfiler profiler;
        profiler.Init();
        profiler.BeginFrame();

        // Stopping an idle timer must leave its total and interval count alone. It has had no name
        // yet, which is why the warning says <unnamed>.
        sysProfiler::Stop(3);
        EXPECT_EQ(profiler.timers[3].total, 0u);
        EXPECT_EQ(profiler.timers[3].intervals, 0);
        sysProfiler::Start(3, "work");
        DelayThread(640);  // ten scan lines of PAL
        sysProfiler::Stop(3);
        const u32 first = profiler.timers[3].total;
        // Asks for 9 of the ten lines, because the interval may begin and end partway through a
        // line.
        EXPECT_GE(first, 9u);
        sysProfiler::Start(3, "work");
        DelayThread(640);
        sysProfiler::Stop(3);
        EXPECT_GE(profiler.timers[3].total, first + 9) << "two intervals add up";
        EXPECT_EQ(profiler.timers[3].intervals, 2) << "counted, not read off the totals";
        EXPECT_EQ(profiler.timers[3].used, 1u);

        // Index 16 is ignored without a warning; the last two checks look for any trace of it in
        // the output.
        sysProfiler::Start(16, "none");  // nothing
        sysProfiler::Start(5, "left");
        // Starting a running timer under a second name gives two warnings, both with the old name.
        // The new name then replaces it, so the warning about the missing stop says "other".
        sysProfiler::Start(5, "other");
        profiler.EndFrame();
        EXPECT_GT(profiler.frameTimer.total, 0u);
        // A new frame stops the timer left running and clears the totals, interval counts and used
        // flags of the one before.
        profiler.BeginFrame();
        EXPECT_FALSE(profiler.timers[5].Running());
        EXPECT_EQ(profiler.timers[3].total, 0u);
        EXPECT_EQ(profiler.timers[3].intervals, 0);
        EXPECT_EQ(profiler.timers[3].used, 0u);
        EXPECT_STREQ(profiler.frameTimer.name, "Frame Time");
        sysProfiler::pTheProfiler = nullptr;
        delete status;  // gives its debug consoles back
    });
    // Read once runOnConsole has returned, so the output of the whole run is in it.
    const std::string& t = terminal.text();
    EXPECT_NE(t.find("Warning: Timer 3 (<unnamed>) was stopped but not started\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Warning: More than 1 name given to timer 5 (left)\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Warning: Timer 5 (left) started twice without stopping\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Warning: Timer 5 (other) wasn't stopped last frame\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("Timer 16"), std::string::npos);
    EXPECT_EQ(t.find("none"), std::string::npos);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
