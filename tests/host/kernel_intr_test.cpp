// Interrupt state and waits that cannot hang the one CPU: register polls
// without the spin-wait, spins with interrupts disabled while devices go on
// working, the interrupt-enable state of each thread, and the vertical
// blank's timing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/dma.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "host/options.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// host::run is given a lambda that captures nothing, so the body, which may capture the test's
// locals, waits here for it to call.
std::function<int()> fBody;
int runMain(const std::function<int()>& body, host::KernelConfig config = {}) {
    fBody = body;
    return host::run([](int, char**) { return fBody(); }, 0, nullptr, config);
}

// ---- a loop that polls a register without the spin-wait ----------------------

constexpr u32 kT0Count = 0x10000000u, kT0Mode = 0x10000010u;

struct PollCase {
    const char* name;
    void (*setup)();
    u32 address;
    bool (*done)(u64 first, u64 now);
};

// The held input channel of the device below: released by a device event.
bool fDeviceOpen = false;
// Taking 0 quadwords leaves the channel running; once open, the device takes all it is offered.
u32 heldDevice(void*, const u128*, u32 n) { return fDeviceOpen ? n : 0; }
void openDevice(void*) {
    // The flag goes first, so the device accepts when the resumed channel offers its data again.
    fDeviceOpen = true;
    host::dmaResume(PLT_DMA_TO_IPU);
}

alignas(16) u128 fSource[4];

// Device and release event are in place before the send, so the channel stalls from the start and
// its end is already scheduled. heldDevice never looks at the data, so the content of fSource does
// not matter.
void startHeldChannel(host::Ticks after) {
    fDeviceOpen = false;
    host::DmaDevice d;
    d.toDevice = heldDevice;
    host::setDmaDevice(PLT_DMA_TO_IPU, d);
    host::scheduleEvent(host::now() + after, openDevice, nullptr);
    pltDmaSendN(pltDmaGetChan(PLT_DMA_TO_IPU), fSource, 4);
}

// The timer's 2000 counts at 576,015.625 Hz take about 3.5 ms. Its difference is cut to 16 bits
// because the counter wraps: from 65000 to 1464 is 2000.
const PollCase kPolls[] = {
    {"the GS field bit (CSR)", [] { pltGsResetGraph(0, PLT_GS_INTERLACE, PLT_GS_PAL, PLT_GS_FRAME); }, host::kGsCsr,
     [](u64 first, u64 v) { return ((first ^ v) & host::kCsrField) != 0; }},
    {"a timer counting bus clocks / 256",
     [] {
         pltWrite32(kT0Mode, 0x80 | 2);
         pltWrite32(kT0Count, 0);
     },
     kT0Count, [](u64 first, u64 v) { return ((v - first) & 0xffff) >= 2000; }},
    {"a channel a device holds for 30 ms", [] { startHeldChannel(host::microseconds(30000)); }, D4_CHCR,
     [](u64, u64 v) { return (v & kDmaChcrStr) == 0; }},
};

TEST(KernelPoll, RegisterPollsWithoutTheSpinWaitLetTimeRun) {
    host::Options saved = host::options();
    host::options().headless = true;
    host::options().shots.clear();
    for (const PollCase& c : kPolls) {
        SCOPED_TRACE(c.name);
        u32 reads = 0;
        bool done = false;
        host::Ticks took = 0;
        int rc = runMain([&] {
            // Set-up belongs inside the run, since it uses the run's registers and clock.
            c.setup();
            host::Ticks start = host::now();
            u64 first = pltRead64(c.address);
            // The loop of the hang that was seen: two million reads, no field passed.
            while (reads < 2000000 && !(done = c.done(first, pltRead64(c.address)))) reads++;
            took = host::now() - start;
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(done) << "after " << reads << " reads";
        // Only the reads can have moved the clock, as the loop never calls pltSpinWait.
        EXPECT_GT(took, 0);
    }
    // Later tests must not find the held device on the channel.
    host::setDmaDevice(PLT_DMA_TO_IPU, {});
    host::options() = saved;
}

// ---- spinning with interrupts disabled -----------------------------------------

int fDmaHandled = 0, fVblankHandled = 0;
int onDma(int) {
    fDmaHandled++;
    return 0;
}
int onVblank(int) {
    fVblankHandled++;
    return 0;
}

TEST(KernelPoll, SpinUnderDIntrRunsDeviceEventsAndDefersHandlers) {
    struct Case {
        const char* name;
        u32 holdMicroseconds;
        u64 fields;  // vertical blanks that pass during the spin
    };
    // A PAL field lasts 20 ms, so 65 ms passes three blanks and 5 ms none.
    const Case cases[] = {
        {"released within the field", 5000, 0},
        {"released three fields later", 65000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct {
            bool finished = false;
            host::Ticks took = 0;
            u64 fields = 0;
            // Starting at -1 makes a snapshot that was never taken fail against 0.
            int dmaBeforeEIntr = -1, vblankBeforeEIntr = -1;
        } seen;
        fDmaHandled = fVblankHandled = 0;
        int rc = runMain([&] {
            AddDmacHandler(PLT_DMA_TO_IPU, onDma, 0);
            EnableDmac(PLT_DMA_TO_IPU);
            AddIntcHandler(INTC_VBLANK_START, onVblank, 0);
            EnableIntc(INTC_VBLANK_START);
            host::Ticks start = host::now();
            u64 fields = host::fieldCount();
            // Interrupts go off before the channel starts, so its end cannot be handled before the
            // snapshots below.
            DIntr();
            startHeldChannel(host::microseconds(c.holdMicroseconds));
            while (pltRead32(D4_CHCR) & kDmaChcrStr) pltSpinWait();
            seen.finished = true;
            seen.took = host::now() - start;
            seen.fields = host::fieldCount() - fields;
            // Taken before EIntr, which delivers what is pending and would raise both counts.
            seen.dmaBeforeEIntr = fDmaHandled;
            seen.vblankBeforeEIntr = fVblankHandled;
            EIntr();
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(seen.finished);
        // Virtual time makes this exact: the spin has to end at the very tick of the release
        // event.
        EXPECT_EQ(seen.took, host::microseconds(c.holdMicroseconds));
        EXPECT_EQ(seen.fields, c.fields);
        EXPECT_EQ(seen.dmaBeforeEIntr, 0) << "handlers wait for EIntr";
        EXPECT_EQ(seen.vblankBeforeEIntr, 0);
        EXPECT_EQ(fDmaHandled, 1) << "EIntr delivers the channel's interrupt";
        EXPECT_EQ(fVblankHandled, c.fields ? 1 : 0) << "and one vertical blank (the cause is one bit)";
    }
    host::setDmaDevice(PLT_DMA_TO_IPU, {});
}

TEST(KernelPoll, SpinUnderDIntrThatNothingEndsStopsWithAMessage) {
    testing::internal::CaptureStderr();
    int rc = runMain([] {
        DIntr();
        for (;;) pltSpinWait();
        // Never reached, but without it the lambda would return void and not fit runMain.
        return 0;
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 3);
    EXPECT_NE(err.find("spins with interrupts disabled"), std::string::npos) << err;
}

// ---- the interrupt-enable state belongs to each thread -----------------------------

int fSema = -1;
std::string fLog;

// The other thread notes whether it runs with interrupts enabled.
void probe(void*) {
    // DIntr tells whether interrupts were on before the call, so it serves as the probe; they are
    // put back only if this thread had them on.
    int was = DIntr();
    fLog += was ? "B:on " : "B:off ";
    if (was) EIntr();
    SignalSema(fSema);
}

void sleeperProbe(void*) {
    // The thread stops here first, so that WakeupThread, not StartThread, causes the switch under
    // test.
    SleepThread();
    probe(nullptr);
}

int makeSema(int init) {
    SemaParam sp{};
    sp.initCount = init;
    sp.maxCount = 1;
    return CreateSema(&sp);
}

// Lower numbers are more urgent: 0 takes the CPU from the main thread inside StartThread, while 5
// waits until the main thread blocks.
int startThread(int priority, void (*entry)(void*)) {
    ThreadParam p{};
    p.entry = entry;
    p.stackSize = 0x1000;
    p.initPriority = priority;
    int id = CreateThread(&p);
    StartThread(id, nullptr);
    return id;
}

TEST(KernelPoll, ASwitchInsideDIntrKeepsEachThreadsState) {
    struct Case {
        const char* name;
        void (*inside)();  // called by the main thread with interrupts disabled
    };
    const Case cases[] = {
        {"starting a more urgent thread", [] { startThread(0, probe); }},
        {"waking a more urgent thread",
         [] {
             int id = startThread(0, sleeperProbe);
             WakeupThread(id);
         }},
        {"blocking on a semaphore",
         [] {
             startThread(5, probe);
             WaitSema(fSema);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.clear();
        runMain([&] {
            fSema = makeSema(0);
            DIntr();
            c.inside();
            // The second DIntr reads the main thread's own state after the switch. It must still
            // be off, though the other thread ran with interrupts on in between.
            int was = DIntr();
            fLog += was ? "A:on" : "A:off";
            EIntr();
            return 0;
        });
        EXPECT_EQ(fLog, "B:on A:off");
    }
}

// ---- the vertical blank's end follows its scheduled start -----------------------

host::Ticks fStartSeen = -1, fEndSeen = -1;
int onStart(int) {
    // Just the first blank counts, and -1 means none has been seen.
    if (fStartSeen < 0) fStartSeen = host::now();
    return 0;
}
int onEnd(int) {
    if (fEndSeen < 0) fEndSeen = host::now();
    return 0;
}
bool fReached = false;
void reached(void*) { fReached = true; }

TEST(KernelPoll, VblankEndIsTimedFromTheScheduledStart) {
    struct Case {
        const char* name;
        u32 lateMicroseconds;  // how long after the start interrupts come back on
    };
    const Case cases[] = {{"delivered on time", 0}, {"delivered 1 ms late", 1000}, {"delivered 2 ms late", 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fStartSeen = fEndSeen = -1;
        runMain([&] {
            AddIntcHandler(INTC_VBLANK_START, onStart, 0);
            AddIntcHandler(INTC_VBLANK_END, onEnd, 0);
            EnableIntc(INTC_VBLANK_START);
            EnableIntc(INTC_VBLANK_END);
            fReached = false;
            DIntr();
            // The event time is absolute, and the first blank starts one PAL field into the run.
            // Interrupts are off until then, so the start handler runs at EIntr, late by the
            // chosen amount.
            host::scheduleEvent(host::kPalField + host::microseconds(c.lateMicroseconds), reached, nullptr);
            while (!fReached) pltSpinWait();
            EIntr();
            // Gives the blank time to end before the run does.
            DelayThread(10000);
            return 0;
        });
        EXPECT_EQ(fStartSeen, host::kPalField + host::microseconds(c.lateMicroseconds));
        // The end must not shift with the delivery. This needs a lateness shorter than
        // kVblankLength, or the end too would be pending at EIntr and be seen late.
        EXPECT_EQ(fEndSeen, host::kPalField + host::kVblankLength);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
