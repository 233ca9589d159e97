// SIF: RPC calls answered by a host server model at the next delivery point,
// in order; SIF DMA; the I/O-processor heap; module loading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "iop_run.h"
#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "plt/sif.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using iop_test::runOnConsole;

// Registered by SetUp for each SifTest. A client bound to another id, such as 0x999 below, finds
// no server.
constexpr u32 kServerId = 0x123456;

// One entry per call that reached testServer, with the virtual time at which it was answered.
struct Answered {
    u32 fno;
    u32 value;
    host::Ticks at;
};
std::vector<Answered> gAnswered;

// Answers with the sent word plus 1000 times the function number.
void testServer(void*, u32 fno, const void* send, u32 ssize, void* receive, u32 rsize) {
    // A request shorter than 4 bytes counts as the word 0, and a reply buffer shorter than 4 bytes
    // is left alone. Function 77 with the word 1 answers 77001.
    u32 v = 0;
    if (ssize >= 4) std::memcpy(&v, send, 4);
    gAnswered.push_back({fno, v, host::now()});
    u32 answer = v + 1000 * fno;
    if (rsize >= 4) std::memcpy(receive, &answer, 4);
}

// The server table and the mounted disc outlive a test, so TearDown removes both, also for tests
// that mount nothing.
class SifTest : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        gAnswered.clear();
        host::iopRegisterServer(kServerId, {testServer, nullptr});
    }
    void TearDown() override {
        host::iopUnregisterServer(kServerId);
        host::discUnmount();
    }
};

TEST_F(SifTest, NonBlockingCallsAreAnsweredInOrderAtTheNextDeliveryPoint) {
    runOnConsole([] {
        pltSifInitRpc(0);
        // Client and buffers are static so that they stay valid as long as a call may be pending:
        // a no-wait call returns before its answer is written.
        static PltSifClientData client;
        ASSERT_EQ(pltSifBindRpc(&client, kServerId, 0), 0);
        ASSERT_NE(client.server, nullptr);
        static u32 send[3] = {1, 2, 3};
        static u32 receive[3] = {0, 0, 0};
        host::Ticks start = host::now();
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(pltSifCallRpc(&client, 77 + i, PLT_SIF_RPC_M_NOWAIT, &send[i], 4, &receive[i], 4, nullptr, nullptr), 0);
        // Nothing is answered before a delivery point.
        EXPECT_TRUE(gAnswered.empty());
        EXPECT_EQ(receive[0], 0u);
        FlushCache(0);  // a delivery point
        ASSERT_EQ(gAnswered.size(), 3u);
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(gAnswered[i].fno, 77 + i);
            EXPECT_EQ(gAnswered[i].value, i + 1);
            EXPECT_EQ(gAnswered[i].at, start);  // no virtual time passed
            // For i = 2 the word is 3 and the function 79, so the answer is 79003. Each call keeps
            // its own receive word, so a mixed-up order would show here.
            EXPECT_EQ(receive[i], i + 1 + 1000 * (77 + i));
        }
        EXPECT_EQ(pltSifCheckStatRpc(&client), 0);
    });
}

TEST_F(SifTest, CheckStatPollsUntilAnswered) {
    runOnConsole([] {
        static PltSifClientData client;
        pltSifInitRpc(0);
        pltSifBindRpc(&client, kServerId, 0);
        static u32 word = 5, answer = 0;
        pltSifCallRpc(&client, 1, PLT_SIF_RPC_M_NOWAIT, &word, 4, &answer, 4, nullptr, nullptr);
        // The client is marked busy as soon as the call is queued, and stays so until a delivery
        // point.
        EXPECT_EQ(client.busy, 1);
        int polls = 0;
        while (pltSifCheckStatRpc(&client)) polls++;
        EXPECT_EQ(polls, 0);  // the poll itself delivered the answer
        EXPECT_EQ(answer, 1005u);
    });
}

// Written by onEnd from the int its parameter points to, so the value proves both that the
// function ran and that it got the right pointer.
int gEnded;
void onEnd(void* p) { gEnded = *static_cast<int*>(p); }

TEST_F(SifTest, BlockingCallWaitsAndRunsTheEndFunction) {
    gEnded = 0;
    runOnConsole([] {
        static PltSifClientData client;
        pltSifInitRpc(0);
        pltSifBindRpc(&client, kServerId, 0);
        static u32 word = 9, answer = 0;
        static int param = 42;
        // Mode 0 blocks: when the call returns, the answer 9 + 2000 = 2009 is in place and the end
        // function has already run.
        ASSERT_EQ(pltSifCallRpc(&client, 2, 0, &word, 4, &answer, 4, onEnd, &param), 0);
        EXPECT_EQ(answer, 2009u);
        EXPECT_EQ(gEnded, 42);
    });
}

TEST_F(SifTest, UnboundClientsAreRefused) {
    runOnConsole([] {
        static PltSifClientData client;
        pltSifInitRpc(0);
        // Binding to an unknown id still returns 0. The null server pointer is the only sign, so
        // callers have to test it before they call.
        EXPECT_EQ(pltSifBindRpc(&client, 0x999, 0), 0);
        EXPECT_EQ(client.server, nullptr);
        static u32 word;
        EXPECT_LT(pltSifCallRpc(&client, 1, PLT_SIF_RPC_M_NOWAIT, &word, 4, &word, 4, nullptr, nullptr), 0);
    });
}

TEST_F(SifTest, HeapAndDma) {
    runOnConsole([] {
        pltSifInitIopHeap();
        void* a = pltSifAllocIopHeap(163856);
        void* b = pltSifAllocIopHeap(100);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Heap pointers stand for I/O-processor addresses, which fit in 32 bits; the DMA
        // destination and host::iopMemory below take them in this form.
        u32 ia = static_cast<u32>(reinterpret_cast<uintptr_t>(a)), ib = static_cast<u32>(reinterpret_cast<uintptr_t>(b));
        EXPECT_EQ(ia % 16, 0u);
        EXPECT_GE(ib, ia + 163856);
        EXPECT_LT(ib + 100, host::kIopMemorySize);
        EXPECT_EQ(pltSifAllocIopHeap(4 * 1024 * 1024), nullptr);  // more than the IOP has
        EXPECT_EQ(pltSifFreeIopHeap(a), 0);
        // A second free of the same block is refused with a negative result instead of disturbing
        // the heap.
        EXPECT_LT(pltSifFreeIopHeap(a), 0);
        // Block b is still allocated, so the hole left by a lies before it and is the first that
        // can hold 64 bytes.
        EXPECT_EQ(pltSifAllocIopHeap(64), a);  // first fit reuses the hole

        static u8 data[256];
        for (int i = 0; i < 256; i++) data[i] = static_cast<u8>(i ^ 0x5a);
        PltSifDmaTransfer t{data, ib, 100, 0};
        u32 id = pltSifSetDma(&t, 1);
        ASSERT_NE(id, 0u);
        EXPECT_GE(pltSifDmaStat(id), -1);
        // A result of 0 or more means the transfer is still queued or running; a negative one
        // means it is done, and only then is the target compared.
        while (pltSifDmaStat(id) >= 0) {}
        EXPECT_EQ(std::memcmp(host::iopMemory(ib, 100), data, 100), 0);
        // Starts 10 bytes before the end of I/O-processor memory and would run 90 bytes past it.
        // The id 0 reports the refusal.
        PltSifDmaTransfer bad{data, host::kIopMemorySize - 10, 100, 0};
        EXPECT_EQ(pltSifSetDma(&bad, 1), 0u);
    });
}

// Counts runs of the model attached to padman.irx. The name is registered in lower case and still
// matches PADMAN.IRX on the disc.
int gModelLoads;
void onModule(void*) { gModelLoads++; }

TEST_F(SifTest, ModulesLoadWhenTheirFileIsOnTheDisc) {
    std::string folder = iop_test::scratch("sif-disc");
    ASSERT_TRUE(fixtures::writeDiscFile(folder, "VORUNDL\\MODULES\\PADMAN.IRX", "module"));
    ASSERT_TRUE(fixtures::writeDiscFile(folder, "VORUNDL\\MODULES\\IOPRP254.IMG", "image"));
    std::string error;
    ASSERT_TRUE(host::discMount(folder, &error)) << error;
    gModelLoads = 0;
    host::iopAddModuleModel("padman.irx", onModule, nullptr);
    runOnConsole([] {
        // Both calls return 0 until they are done, hence the loops. RPC is initialised only after
        // the reboot has finished.
        while (!pltSifRebootIop("cdrom0:\\VORUNDL\\MODULES\\IOPRP254.IMG;1")) {}
        while (!pltSifSyncIop()) {}
        pltSifInitRpc(0);
        EXPECT_EQ(pltSifLoadFileReset(), 0);
        EXPECT_GE(pltSifLoadModule("cdrom0:\\VORUNDL\\MODULES\\PADMAN.IRX;1", 0, nullptr), 0);
        EXPECT_EQ(pltSifLoadModule("cdrom0:\\VORUNDL\\MODULES\\MCMAN.IRX;1", 0, nullptr), PLT_SIF_LOAD_NOFILE);
    });
    EXPECT_EQ(gModelLoads, 1);
    // Without the image the start-up would retry for ever: the run stops.
    int rc = runOnConsole([] {
        // The image is not on the disc, so this call must end the run with code 1. The failure on
        // the next line is recorded only if it returns.
        pltSifRebootIop("cdrom0:\\VORUNDL\\MODULES\\OTHER.IMG;1");
        ADD_FAILURE() << "the reboot returned";
    });
    EXPECT_EQ(rc, 1);
}

// The console start-up's calls, in order, on a disc with the platform files.
TEST_F(SifTest, StartUpSequenceOnADisc) {
    std::string folder = iop_test::scratch("startup-disc");
    ASSERT_TRUE(fixtures::writeDiscFile(folder, "SYSTEM.CNF", fixtures::systemCnfText({})));
    ASSERT_TRUE(fixtures::writeIopModules(folder));
    std::string error;
    ASSERT_TRUE(host::discMount(folder, &error)) << error;
    int rc = runOnConsole([] {
        static u8 cbStack[8192];
        ASSERT_EQ(pltCdInit(0), 1);
        ASSERT_EQ(pltCdGetDiskType(), 20);
        while (!pltSifRebootIop("cdrom0:\\VORUNDL\\MODULES\\IOPRP254.IMG;1")) {}
        while (!pltSifSyncIop()) {}
        pltSifInitRpc(0);
        pltSifInitIopHeap();
        pltSifLoadFileReset();
        // The drive library is initialised a second time because the I/O processor has been
        // rebooted since the first call.
        pltCdInit(0);
        EXPECT_EQ(pltCdMmode(PLT_CD_MMODE_DVD), 1);
        pltFsReset();
        EXPECT_GE(pltCdInitEeCB(0, cbStack, sizeof cbStack), 0);
        EXPECT_EQ(pltCdDiskReady(0), PLT_CD_READY);
        PltCdlFILE f{};
        ASSERT_EQ(pltCdSearchFile(&f, "\\SYSTEM.CNF;1;1"), 1);  // the file system appends ";1" again
        static u8 sector[2048];
        PltCdRMode mode{0, 1, 0, 0};
        ASSERT_EQ(pltCdRead(f.lsn, 1, sector, &mode), 1);
        // pltCdRead only starts the read. The sector may be used once pltCdSync(0) has waited for
        // it and returned 0.
        ASSERT_EQ(pltCdSync(0), 0);
        // The read fills a whole 2048-byte sector, so f.size cuts the text to the file's real
        // length.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), f.size), fixtures::systemCnfText({}));
        pltSifInitRpc(0);
        for (const char* name : {"SIO2MAN.IRX", "MTAPMAN.IRX", "PADMAN.IRX", "MCMAN.IRX", "MCSERV.IRX", "LIBSD.IRX", "SNDDRV.IRX"}) {
            std::string path = std::string("cdrom0:\\VORUNDL\\MODULES\\") + name + ";1";
            EXPECT_GE(pltSifLoadModule(path.c_str(), 0, nullptr), 0) << path;
        }
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
