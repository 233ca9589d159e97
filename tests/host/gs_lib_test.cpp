// The graphics library the game calls, run on the host kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include "common/scratch_dir.h"
#include "host/display.h"
#include "host/gs.h"
#include "host/gs_capture.h"
#include "host/kernel.h"
#include "host/options.h"
#include "plt/gs.h"
#include "plt/kernel.h"

namespace VORUNDEL_TEST_FILE {

using namespace host;

namespace {

struct Result {
    int fields[4] = {};
    u64 csr = 0;
    int callbacks = 0;
    bool roundTrip = false;
    eVideoMode mode = kVideoNtsc;
    u64 fieldAfter = 0;
    u32 csr32 = 0;
} fResult;

int countCallback(int) {
    fResult.callbacks++;
    return 0;
}

alignas(16) u32 fImage[16 * 4];
alignas(16) u32 fBack[16 * 4];
PltGsDBuff fDb;

int libMain(int, char**) {
    pltGsResetGraph(0, PLT_GS_INTERLACE, PLT_GS_PAL, PLT_GS_FRAME);
    fResult.mode = videoMode();
    pltGsSyncVCallback(countCallback);
    pltGsSetDefDBuff(&fDb, PLT_GS_PSMCT32, 64, 32, PLT_GS_ZGEQUAL, PLT_GS_PSMZ24, 1);
    fDb.clear0.setColor(0x11, 0x22, 0x33, 0x44);
    fDb.clear1.setColor(0x55, 0x66, 0x77, 0x88);
    pltGsSetHalfOffset(&fDb.draw0, 2048, 2048, 0);
    pltGsSwapDBuff(&fDb, 0);  // shows buffer 0, clears buffer 1
    for (int& f : fResult.fields) f = pltGsSyncV(0);
    for (u32 i = 0; i < 64; i++) fImage[i] = 0x01020304u * i;
    PltGsImage load, store;
    pltGsSetDefLoadImage(&load, 0x200, 1, PLT_GS_PSMCT32, 3, 5, 16, 4);
    pltGsExecLoadImage(&load, fImage);
    pltGsSyncPath(0, 0);
    pltGsSetDefStoreImage(&store, 0x200, 1, PLT_GS_PSMCT32, 3, 5, 16, 4);
    pltGsExecStoreImage(&store, fBack);
    fResult.roundTrip = std::memcmp(fImage, fBack, sizeof fImage) == 0;
    fResult.csr = pltRead64(kGsCsr);
    pltWrite64(kGsBgcolor, 0x123456);
    pltWrite32(kGsBgcolor + 4, 0x9);  // the upper half alone
    fResult.fieldAfter = pltRead64(kGsBgcolor);
    fResult.csr32 = pltRead32(kGsCsr);
    return 0;
}

TEST(GsLib, DoubleBuffersSyncAndImagesOnTheKernel) {
    Options saved = options();
    options().headless = true;
    options().shots.clear();
    const scratchdir::Dir work("gs-lib");
    options().gsCapture = work.path() + "/capture.bin";
    std::string shots = work.path() + "/shots";
    options().shots = shots;
    options().shotEvery = 2;
    gsReset();
    gsClearMemory();
    fResult = Result{};
    KernelConfig config;
    EXPECT_EQ(run(libMain, 0, nullptr, config), 0);
    options() = saved;

    EXPECT_EQ(fResult.mode, kVideoPal);
    // Field parity alternates from one vertical blank to the next.
    EXPECT_NE(fResult.fields[0], fResult.fields[1]);
    EXPECT_EQ(fResult.fields[0], fResult.fields[2]);
    EXPECT_EQ(fResult.fields[1], fResult.fields[3]);
    EXPECT_GE(fResult.callbacks, 4);
    EXPECT_TRUE(fResult.roundTrip);
    EXPECT_EQ((fResult.csr >> 24) & 0xFF, 0x55u);
    EXPECT_EQ(fResult.fieldAfter, 0x123456u | (u64{9} << 32));
    EXPECT_EQ(fResult.csr32 >> 24, 0x55u);
    // One 64x32 PSMCT32 buffer is one page: buffer 1 at page 1.
    EXPECT_EQ(gsReadPixel(kPsmCt32, 32, 1, 5, 5), 0x44332211u);
    EXPECT_EQ(gsReadPixel(kPsmCt32, 32, 1, 63, 31), 0x44332211u);
    EXPECT_EQ(gsReadPixel(kPsmCt32, 0, 1, 5, 5), 0u);  // the shown buffer is left alone
    // Buffer 0 is shown through circuit 1, frame mode: doubled lines.
    EXPECT_EQ(gsPrivRead(kGsDispfb1) & 0x1FF, 0u);
    GsPicture p;
    gsComposePicture(&p);
    EXPECT_EQ(p.width, 64u);
    EXPECT_EQ(p.height, 64u);

    // Pictures every second field, named so they sort.
    EXPECT_TRUE(std::ifstream(shots + "/frame_000002.png").good());
    EXPECT_FALSE(std::ifstream(shots + "/frame_000001.png").good());

    // The capture of the last whole field replays.
    GsCapture cap;
    std::string error;
    ASSERT_TRUE(gsCaptureLoad(work.path() + "/capture.bin", &cap, &error)) << error;
    EXPECT_EQ(cap.memory.size(), kGsMemorySize);
}

}  // namespace

namespace {

u64 fRunStartField[2];
int fRunIndex = 0;

// Reads the field shown just after the graphics reset, then lets an odd
// number of fields pass so that the run ends on the other parity.
int fieldMain(int, char**) {
    pltGsResetGraph(0, PLT_GS_INTERLACE, PLT_GS_PAL, PLT_GS_FRAME);
    fRunStartField[fRunIndex] = pltRead64(kGsCsr) & (kCsrField | kCsrNfield);
    for (int i = 0; i < 3; i++) pltGsSyncV(0);
    return 0;
}

}  // namespace

// Every run starts as a fresh console: the field a run starts on does not
// depend on how many fields an earlier run in the process showed.
TEST(GsLib, EachRunStartsOnTheSameField) {
    Options saved = options();
    options().headless = true;
    options().shots.clear();
    options().gsCapture.clear();
    for (fRunIndex = 0; fRunIndex < 2; fRunIndex++) {
        KernelConfig config;
        EXPECT_EQ(run(fieldMain, 0, nullptr, config), 0);
    }
    options() = saved;
    EXPECT_EQ(fRunStartField[0], fRunStartField[1]);
}

namespace {

GsThreadStats fThreads;

int threadsMain(int, char**) {
    pltGsResetGraph(0, PLT_GS_INTERLACE, PLT_GS_PAL, PLT_GS_FRAME);
    fThreads = gsThreadStats();
    return 0;
}

}  // namespace

// A thread count the command line gives (--gs-threads 4) is the most the GS
// may use on the console it attaches to (no more than the cores the process
// may run on): it measures them, sharing its drawing only while that is
// faster, as with the count it starts with by default.
TEST(GsLib, GivenThreadCountIsTheMostAndMeasured) {
    Options saved = options();
    options().headless = true;
    options().shots.clear();
    options().gsCapture.clear();
    options().gsThreads = 4;
    KernelConfig config;
    fThreads = GsThreadStats{};
    EXPECT_EQ(run(threadsMain, 0, nullptr, config), 0);
    options() = saved;
    EXPECT_EQ(fThreads.threads, std::min(4u, gsUsableCores()));
    EXPECT_TRUE(fThreads.measured) << "every batch shared on four threads, however slow that is";
    EXPECT_EQ(gsThreadStats().threads, 1u) << "threads left after the run";
}

}  // namespace VORUNDEL_TEST_FILE
