// sysCreate on the host console: the disc check, the modules, the video-mode
// reconciliation with SYSTEM.CNF, the singletons, and the status console and
// profiler drawing on the GS through the debug font.
#include "tSystem/sysSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "file_fixture.h"
#include "host/gs.h"
#include "sys_fixture.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::runOnConsole;
using systest::TerminalCapture;

// sysCreate makes process-wide singletons once per program; each test run
// starts without them (the status console gives its debug consoles back).
void forgetSingletons() {
    // Deleting a null pointer does nothing, so this works before the first sysCreate and after a
    // run that ended partway. Each pointer is nulled after its delete, so that no later test meets
    // a dangling one.
    delete FileInterface::pFileSystem;
    FileInterface::SetFileInterface(nullptr);
    delete sysDisplayEnv::pTheDisplayEnv;
    sysDisplayEnv::pTheDisplayEnv = nullptr;
    delete sysStatus::pTheStatus;
    sysStatus::pTheStatus = nullptr;
    delete sysProfiler::pTheProfiler;
    sysProfiler::pTheProfiler = nullptr;
    delete sysControlSystem::s_ControlSystem;
    sysControlSystem::s_ControlSystem = nullptr;
    delete sysSoundSystem::s_SoundSystem;  // clears the pointer itself
    sysSetConsoleDrawFn(nullptr);
    sysSetConsoleDisplay(nullptr);
}

// Mounts the disc twice: mountDisc lays out the tree, then SYSTEM.CNF is written into it, and the
// unmount and second mount present the disc with that text in place.
void mountWith(const std::string& name, const fixtures::SystemCnf& cnf) {
    const std::string root = filetest::scratch(name);
    filetest::mountDisc(root, {});
    fixtures::writeDiscFile(root, "SYSTEM.CNF", fixtures::systemCnfText(cnf));
    std::string error;
    host::discUnmount();
    host::discMount(root, &error);
}

// In these cases PAL stands for mode 3 and NTSC for mode 2. A differing request wins over the
// config: PAL with 2 ends at 2, NTSC with 3 at 3. A request for 5 is reported twice and ends at 2,
// and a matching request prints nothing.
TEST(SysCreate, VideoModeReconciliation) {
    struct Case {
        const char* vmode;
        s16 requested;
        int configured;
        const char* messages;
    } cases[] = {
        {"PAL", 2, 2, "sysCreate-requested video mode 2 but config file has mode 3 - changing config data\n"},
        {"PAL", 5,
         2, "sysCreate-requested video mode 5 but config file has mode 3 - changing config data\n"
            "sysCreate-requested unknown video format 5\n"},
        {"PAL", 3, 3, ""},
        {"NTSC", 3, 3, "sysCreate-requested video mode 3 but config file has mode 2 - changing config data\n"},
    };
    for (const Case& c : cases) {
        mountWith("vmode", {"cdrom0:\\X.ELF;1", "1.00", c.vmode, true, ""});
        TerminalCapture terminal;
        // Stays -1 if sysCreate ends the run early, which matches no expected mode.
        int configured = -1;
        forgetSingletons();
        int rc = runOnConsole([&] {
            static sysSettings s;
            // A static is initialised once, so without this assignment a case would start from the
            // settings the previous one left.
            s = sysSettings{};
            s.display.videoMode = c.requested;
            sysCreate(&s);
            configured = FileInterface::pFileSystem->GetConfiguration().videoMode;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(configured, c.configured) << c.requested;
        // The whole text is compared, so an extra line fails a case as surely as a missing one.
        EXPECT_EQ(terminal.text(), c.messages) << c.requested;
    }
    forgetSingletons();
}

TEST(SysCreate, SingletonsAndConsolePosition) {
    mountWith("singletons", {});
    forgetSingletons();
    runOnConsole([&] {
        sysCreate(nullptr);
        // An ASSERT that fails here leaves just the lambda, so the forgetSingletons below still
        // runs.
        ASSERT_NE(FileInterface::pFileSystem, nullptr);
        EXPECT_EQ(FileInterface::pFileSystem->GetType(), 1);
        EXPECT_EQ(FileInterface::pFileSystem->GetWadMode(), 0);
        EXPECT_EQ(static_cast<sysCDFile*>(FileInterface::pFileSystem)->GetDiskType(), 0x14);
        EXPECT_STREQ(FileInterface::pFileSystem->GetConfiguration().bootName, "cdrom0:\\VORUNDEL.ELF;1");
        ASSERT_NE(sysDisplayEnv::pTheDisplayEnv, nullptr);
        EXPECT_EQ(sysDisplayEnv::pTheDisplayEnv->firstFreeBlock, 6720);
        ASSERT_NE(sysStatus::pTheStatus, nullptr);
        // GS coordinates count sixteenths of a pixel around a centre of 2048 * 16 = 32768. Half of
        // a 640 by 224 picture is taken off, then 256 / 16 = 16 pixels of margin added, giving x
        // 27904 and y 31232.
        EXPECT_EQ(sysStatus::pTheStatus->printConsole.x, 32768 - 320 * 16 + 256);
        EXPECT_EQ(sysStatus::pTheStatus->printConsole.y, 32768 - 112 * 16 + 256);
        EXPECT_EQ(sysStatus::pTheStatus->printConsole.columns, 76);
        ASSERT_NE(sysControlSystem::s_ControlSystem, nullptr);
        ASSERT_NE(sysProfiler::pTheProfiler, nullptr);
        EXPECT_EQ(sysProfiler::pTheProfiler->x, 256);
        EXPECT_EQ(GetThreadId() >= 0, true);
    });
    forgetSingletons();
}

// A failing sysCreate ends the console program instead of returning, so the test wants the flag
// unset, a nonzero exit code and exactly the one line.
TEST(SysCreate, FailuresEndTheRunWithOneLine) {
    struct Case {
        const char* remove;  // a disc file taken away; null: no disc at all
        const char* line;
    } cases[] = {
        {"VORUNDL/MODULES/MCSERV.IRX", "Can't load module cdrom0:\\VORUNDL\\MODULES\\MCSERV.IRX;1\n"},
        {nullptr, "Fatal error - invalid disc type (0).\n"},
    };
    for (const Case& c : cases) {
        const std::string root = filetest::scratch("fail");
        filetest::mountDisc(root, {});
        if (c.remove) {
            std::filesystem::remove(root + "/" + c.remove);
            std::string error;
            host::discUnmount();
            host::discMount(root, &error);
        } else {
            // The disc mounted above is taken out again, and the empty drive reads as disc type 0.
            host::discUnmount();
        }
        TerminalCapture terminal;
        forgetSingletons();
        bool returned = false;
        int rc = runOnConsole([&] {
            sysCreate(nullptr);
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(terminal.text(), c.line);
    }
    forgetSingletons();
}

// Pixels of the buffer being drawn that differ from the clear colour.
int litPixels(const sysDisplayEnv& env, int x0, int y0, int x1, int y1) {
    // The parity of env.frame picks the draw environment, so the count follows the frame that is
    // current at the call.
    const PltGsDrawEnv& draw = (env.frame & 1) ? env.dbuff1.draw1 : env.dbuff1.draw0;
    // FRAME holds the buffer base in bits 0 to 8, in units of 2048 words, and the width in bits 16
    // to 21, in units of 64 pixels. Block addresses count 64 words, hence the factor 32 below: a
    // base of 70 is block 2240.
    const u32 fbp = static_cast<u32>(draw.frame.data & 0x1FF), fbw = static_cast<u32>((draw.frame.data >> 16) & 0x3F);
    // Red is the low byte, so this is a blue of 16, 0x100000. The mask in the loop drops alpha
    // from the comparison.
    const u32 clear = 0 | (0 << 8) | (16 << 16);
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if ((host::gsReadPixel(0, fbp * 32, fbw, x, y) & 0xFFFFFF) != clear) n++;
    return n;
}

TEST(SysCreate, ConsoleAndProfilerDrawOnTheGs) {
    mountWith("draw", {});
    forgetSingletons();
    runOnConsole([&] {
        sysCreate(nullptr);
        sysDisplayEnv& env = *sysDisplayEnv::pTheDisplayEnv;
        sysStatus& status = *sysStatus::pTheStatus;
        env.BeginFrame();
        status.Draw(true);
        // The print console's first cell is at (16, 16) pixels.
        EXPECT_EQ(litPixels(env, 0, 0, 640, 224), 0) << "an empty console draws nothing";
        // No new frame is begun before the second Draw. The empty console lit nothing, so the
        // pixels counted next come from this text.
        sysStatus::Print("HI");
        status.Draw(true);
        const int text = litPixels(env, 16, 16, 32, 24);
        // H lights 7 + 1 + 1 + 1 + 7 pixels, I 2 + 7 + 2.
        EXPECT_EQ(text, 17 + 11) << "the glyph pixels of H and I";
        // Two cells 8 pixels wide end at x = 32, and nothing may spill to their right.
        EXPECT_EQ(litPixels(env, 32, 0, 640, 224), 0);

        sysProfiler& p = *sysProfiler::pTheProfiler;
        p.BeginFrame();
        sysProfiler::Start(0, "work");
        // The delay is in microseconds, so the "work" section has about 3 ms to show.
        DelayThread(3000);
        sysProfiler::Stop(0);
        p.EndFrame();
        env.BeginFrame();
        // The new frame starts cleared, with the text gone, so whatever is lit after the next call
        // was drawn by the profiler.
        EXPECT_EQ(litPixels(env, 0, 0, 640, 224), 0);
        p.Draw(640, 448);
        EXPECT_GT(litPixels(env, 0, 0, 640, 224), 0);
    });
    forgetSingletons();
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
