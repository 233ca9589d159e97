/*
 * Checks thread scheduling, semaphores, sleep, interrupts, virtual time, the ways a run can end,
 * and DMA memory. Most tests hand a body to runMain, which stores it in fBody and runs it as the
 * main thread of a fresh kernel. Threads started there append letters to the shared fLog, and
 * comparing that string with an expected one checks the order of events, so it has to be cleared
 * before each such run. The main thread outranks the threads it starts, so they get the CPU when
 * it waits or lowers its priority. Time is virtual, which lets tick counts be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Runs `body` as the console's main thread and returns the exit code.
std::function<int()> fBody;
int runMain(const std::function<int()>& body, host::KernelConfig config = {}) {
    fBody = body;
    return host::run([](int, char**) { return fBody(); }, 0, nullptr, config);
}

std::string fLog;

// Lower numbers are more urgent. A new thread that does not outrank its caller stays ready until
// the caller gives up the CPU.
int startThread(int priority, void (*entry)(void*), void* arg = nullptr) {
    ThreadParam p{};
    p.entry = entry;
    p.stackSize = 0x1000;
    p.initPriority = priority;
    int id = CreateThread(&p);
    EXPECT_GT(id, 0);
    EXPECT_EQ(StartThread(id, arg), id);
    return id;
}

int makeSema(int init, int max) {
    SemaParam sp{};
    sp.initCount = init;
    sp.maxCount = max;
    return CreateSema(&sp);
}

void logName(void* arg) { fLog += static_cast<const char*>(arg); }

TEST(Kernel, PriorityThenFifoOrder) {
    struct Case {
        std::vector<int> priorities;
        const char* order;
    };
    // In the first case B and D share priority 3 and go first, in the order they were started,
    // then A and C with 5, giving BDAC.
    const Case cases[] = {
        {{5, 3, 5, 3}, "BDAC"},
        {{10, 10, 10, 10}, "ABCD"},
        {{40, 30, 20, 10}, "DCBA"},
        {{3, 4, 3, 2}, "DACB"},
    };
    static const char* names[] = {"A", "B", "C", "D"};
    for (const Case& c : cases) {
        fLog.clear();
        runMain([&] {
            // The main thread outranks them all, so none runs until it waits.
            for (size_t i = 0; i < c.priorities.size(); i++)
                startThread(c.priorities[i], logName, const_cast<char*>(names[i]));
            EXPECT_EQ(fLog, "");
            DelayThread(100);
            return 0;
        });
        EXPECT_EQ(fLog, c.order);
    }
}

void rotator(void* arg) {
    for (int i = 0; i < 3; i++) {
        fLog += static_cast<const char*>(arg);
        // Moves the head of the priority 20 queue to its back. The threads must themselves run at
        // 20 for this to hand the CPU to the next one.
        RotateThreadReadyQueue(20);
    }
}

TEST(Kernel, RotateReadyQueueInterleaves) {
    fLog.clear();
    runMain([] {
        startThread(20, rotator, const_cast<char*>("a"));
        startThread(20, rotator, const_cast<char*>("b"));
        startThread(20, rotator, const_cast<char*>("c"));
        DelayThread(100);
        return 0;
    });
    EXPECT_EQ(fLog, "abcabcabc");
}

int fSema = -1;
void semaWaiter(void* arg) {
    WaitSema(fSema);
    fLog += static_cast<const char*>(arg);
}

TEST(Kernel, SemaphoreWakesInOrderAndCounts) {
    fLog.clear();
    runMain([] {
        fSema = makeSema(0, 2);
        startThread(10, semaWaiter, const_cast<char*>("1"));
        startThread(5, semaWaiter, const_cast<char*>("2"));  // more urgent, but waits later
        startThread(10, semaWaiter, const_cast<char*>("3"));
        DelayThread(10);  // all three now wait, in the order they reached WaitSema: 2, 1, 3
        SemaParam info{};
        ReferSemaStatus(fSema, &info);
        EXPECT_EQ(info.numWaitThreads, 3);
        // All three signals are sent before any waiter runs. Each must free one waiter and leave
        // the count at 0, since the maximum is 2 and the counting checks below start from an empty
        // semaphore.
        for (int i = 0; i < 3; i++) SignalSema(fSema);
        DelayThread(10);
        EXPECT_EQ(fLog, "213");

        // counts: up to the maximum, then refused; polling takes one at a time
        EXPECT_EQ(SignalSema(fSema), fSema);
        EXPECT_EQ(SignalSema(fSema), fSema);
        EXPECT_EQ(SignalSema(fSema), -1);
        EXPECT_EQ(PollSema(fSema), fSema);
        EXPECT_EQ(PollSema(fSema), fSema);
        EXPECT_EQ(PollSema(fSema), -1);
        EXPECT_EQ(WaitSema(999), -1);
        EXPECT_EQ(DeleteSema(fSema), fSema);
        EXPECT_EQ(PollSema(fSema), -1);
        return 0;
    });
}

int fSleeper = -1;
void sleeper(void*) {
    for (int i = 0; i < 3; i++) {
        SleepThread();
        fLog += "s";
    }
}

TEST(Kernel, SleepAndWakeupCounts) {
    fLog.clear();
    runMain([] {
        fSleeper = startThread(10, sleeper);
        DelayThread(10);
        EXPECT_EQ(fLog, "");
        ThreadParam info{};
        EXPECT_EQ(ReferThreadStatus(fSleeper, &info), THS_WAIT);
        EXPECT_EQ(info.waitType, TSW_SLEEP);
        // one wake for the sleeping thread, two banked as the wake-up count
        WakeupThread(fSleeper);
        // Id 0 means the calling thread. At 20 it falls below the sleeper's 10, which logs once
        // and sleeps again; going back to 1 keeps the sleeper from running between the next two
        // wake-ups.
        ChangeThreadPriority(0, 20);  // let it run
        EXPECT_EQ(fLog, "s");
        ChangeThreadPriority(0, 1);
        WakeupThread(fSleeper);
        WakeupThread(fSleeper);
        ReferThreadStatus(fSleeper, &info);
        EXPECT_EQ(info.wakeupCount, 1);  // the first woke it, the second is banked
        // The sleeper now wakes, logs, takes the banked wake-up without sleeping, logs again and
        // ends.
        DelayThread(10);
        EXPECT_EQ(fLog, "sss");
        EXPECT_EQ(ReferThreadStatus(fSleeper, nullptr), THS_DORMANT);
        EXPECT_EQ(WakeupThread(GetThreadId()), -1);
        return 0;
    });
}

TEST(Kernel, DelayAdvancesVirtualTime) {
    struct Case {
        u32 us;
        host::Ticks ticks;
    };
    const Case cases[] = {{1000, host::kTicksPerSecond / 1000}, {1, 442}, {20000, host::kPalField}};
    for (const Case& c : cases) {
        runMain([&] {
            host::Ticks t0 = host::now();
            DelayThread(c.us);
            EXPECT_EQ(host::now() - t0, c.ticks) << c.us;
            return 0;
        });
    }
}

int fHandled = 0;
int countDmac(int) {
    fHandled++;
    return 1;
}

TEST(Kernel, InterruptsDeferredUnderDIntr) {
    runMain([] {
        fHandled = 0;
        // The handler is installed but the channel is not yet enabled, so the raise has to stay
        // pending. FlushCache gives the kernel one more call in which it could deliver too early.
        AddDmacHandler(1, countDmac, -1);
        host::raiseDmac(1);
        FlushCache(0);
        EXPECT_EQ(fHandled, 0) << "a masked channel stays pending";
        EnableDmac(1);
        EXPECT_EQ(fHandled, 1) << "unmasking delivers it";

        // DIntr returns 1 if it turned interrupts off and 0 if they were off already.
        EXPECT_EQ(DIntr(), 1);
        host::raiseDmac(1);
        FlushCache(0);
        EXPECT_EQ(fHandled, 1) << "nothing is delivered while disabled";
        EXPECT_EQ(DIntr(), 0);
        EIntr();
        EXPECT_EQ(fHandled, 2) << "EIntr delivers what came meanwhile";
        return 0;
    });
}

int fVblankSema = -1;
int vblankSignal(int) {
    // Handlers use the i-form of the call, the one for interrupt context.
    iSignalSema(fVblankSema);
    return 1;
}

TEST(Kernel, FieldsOfVirtualTime) {
    struct Case {
        host::eVideoMode mode;
        host::Ticks field;
        int waits;
    };
    const Case cases[] = {{host::kVideoPal, host::kPalField, 50}, {host::kVideoNtsc, host::kNtscField, 60}};
    for (const Case& c : cases) {
        runMain([&] {
            host::setVideoMode(c.mode);
            host::Ticks start = host::now();
            fVblankSema = makeSema(0, 1);
            AddIntcHandler(INTC_VBLANK_START, vblankSignal, -1);
            // Each wait ends at one vertical blank, so 50 waits must span exactly 50 fields, with
            // no tick lost between the handler and the thread.
            for (int i = 0; i < c.waits; i++) WaitSema(fVblankSema);
            EXPECT_EQ(host::fieldCount(), static_cast<u64>(c.waits));
            EXPECT_EQ(host::now() - start, c.field * c.waits);
            return 0;
        });
    }
    EXPECT_EQ(host::kPalField * 50, host::kTicksPerSecond);
    // NTSC runs at 60000/1001 fields a second; cross-multiplying keeps the check in whole numbers.
    EXPECT_EQ(host::kNtscField * 60000, host::kTicksPerSecond * 1001);
}

TEST(Kernel, FieldLimitStopsTheRunCleanly) {
    host::KernelConfig config;
    config.fieldLimit = 7;
    int rc = runMain(
        [] {
            fVblankSema = makeSema(0, 1);
            AddIntcHandler(INTC_VBLANK_START, vblankSignal, -1);
            for (;;) WaitSema(fVblankSema);
            return 1;
        },
        config);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(host::fieldCount(), 7u);
}

TEST(Kernel, TimerCounts) {
    constexpr u32 T0_COUNT = 0x10000000, T0_MODE = 0x10000010, T1_COUNT = 0x10000800, T1_MODE = 0x10000810;
    runMain([] {
        pltWrite32(T0_MODE, 0x80 | 2);  // count, bus clock / 256
        pltWrite32(T0_COUNT, 0);
        pltWrite32(T1_MODE, 0x80 | 3);  // count, horizontal blanks
        pltWrite32(T1_COUNT, 0);
        DelayThread(1000);
        EXPECT_EQ(pltRead32(T0_COUNT), 576u);  // 576,015.625 Hz
        EXPECT_EQ(pltRead32(T1_COUNT), 15u);   // PAL lines at 15,625 Hz
        DelayThread(200000);                   // 115,779 counts wrap at 16 bits
        // After 201 ms in all the timer has counted 115,779 times; less 65,536, that reads 50,243.
        EXPECT_EQ(pltRead32(T0_COUNT), (576u + 115203u) & 0xffff);
        pltWrite32(T0_MODE, 2);                // stopped: the count holds
        u32 held = pltRead32(T0_COUNT);
        DelayThread(1000);
        EXPECT_EQ(pltRead32(T0_COUNT), held);
        return 0;
    });
}

TEST(Kernel, DeadlockNamesTheBlockedThreads) {
    testing::internal::CaptureStderr();
    int rc = runMain([] {
        int sema = makeSema(0, 1);
        fSema = sema;
        // The waiter uses fSema, the main thread its local copy of the same id. Ids start at 1 in
        // a fresh run, so the message lists threads 1 and 2, both on semaphore 1.
        startThread(10, semaWaiter, const_cast<char*>("x"));
        WaitSema(sema);
        return 0;
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 3);
    EXPECT_NE(err.find("kernel: deadlock"), std::string::npos) << err;
    EXPECT_NE(err.find(" 1 (semaphore 1)"), std::string::npos) << err;
    EXPECT_NE(err.find(" 2 (semaphore 1)"), std::string::npos) << err;
}

void worker(void* arg) {
    int n = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (int i = 0; i < 3; i++) {
        // The argument is a number, not an address. With delays of 7, 14 and 21 ms, threads wake
        // at about the same time, for example near 14 and 21 ms, so the trace also depends on how
        // the kernel orders them.
        DelayThread(1000u * n);
        WaitSema(fSema);
        SignalSema(fSema);
    }
}

std::string tracedRun() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    host::KernelConfig config;
    config.trace = f;
    runMain(
        [] {
            fSema = makeSema(1, 1);
            fVblankSema = makeSema(0, 1);
            AddIntcHandler(INTC_VBLANK_START, vblankSignal, -1);
            for (int i = 1; i <= 3; i++) startThread(10 + i, worker, reinterpret_cast<void*>(static_cast<intptr_t>(i * 7)));
            for (int i = 0; i < 5; i++) WaitSema(fVblankSema);
            return 0;
        },
        config);
    // The stream is closed first, because only then are buf and len sure to be up to date. The
    // memory is the caller's to free after the copy.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST(Kernel, SameRunSameTrace) {
    std::string a = tracedRun();
    std::string b = tracedRun();
    // Two empty traces would be equal too.
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
}

TEST(Kernel, ExitDeleteFreesTheSlot) {
    runMain([]() -> int {
        // A kernel with a limited set of threads would run out of ids here unless each ended
        // thread gave its slot back.
        for (int round = 0; round < 300; round++) {
            ThreadParam p{};
            p.entry = [](void*) { ExitDeleteThread(); };
            p.stackSize = 0x1000;
            p.initPriority = 10;
            int id = CreateThread(&p);
            EXPECT_GT(id, 0) << round;
            if (id <= 0) return 1;
            StartThread(id, nullptr);
            // The short wait lets the new thread run and delete itself before the next round.
            DelayThread(1);
        }
        return 0;
    });
}

// Says when it goes: a thread's locals are destroyed only if its stack unwinds.
struct Witness {
    const char* name;
    ~Witness() { fLog += name; }
};
// A destructor that would wait, as a lock guard might.
struct WaitsWhenDestroyed {
    int sema;
    // During unwinding WaitSema has to come back with an error; "!" would mean that it waited and
    // was signalled.
    ~WaitsWhenDestroyed() { fLog += WaitSema(sema) < 0 ? "w" : "!"; }
};
// A destructor that stops the run while its own stack unwinds.
struct StopsWhenDestroyed {
    ~StopsWhenDestroyed() {
        fLog += "s";
        host::stop(7);
    }
};

int fMainId = -1;
void sleepsWithWitness(void* arg) {
    Witness w{static_cast<const char*>(arg)};
    // No case wakes this thread, so it leaves by unwinding alone. A "!" in the log marks something
    // that must not happen, here that the thread ran on.
    SleepThread();
    SleepThread();
    fLog += "!";
}
void wakesMainAndIsPreempted(void* arg) {
    Witness w{static_cast<const char*>(arg)};
    // The main thread takes the CPU inside this call, so this thread is left ready, not waiting,
    // when the run stops.
    WakeupThread(fMainId);
    fLog += "!";
}
void exitsFromDeep(void*) {
    Witness outer{"e"};
    [] {
        Witness inner{"d"};
        // Both frames must unwind, the inner one first: "d", then "e".
        ExitThread();
    }();
    fLog += "!";
}
void waitsInItsDestructor(void*) {
    // The count is 0, so a real wait in the destructor would never end.
    WaitsWhenDestroyed w{makeSema(0, 1)};
    SleepThread();
}
void stopsInItsDestructor(void*) {
    // Locals are destroyed in reverse order, so s stops the run before outer's turn comes, and the
    // "!" must stay out of the log.
    Witness outer{"!"};
    StopsWhenDestroyed s;
    SleepThread();
}

// Every way a thread or the run ends unwinds the stacks it leaves behind, so
// the destructors of their locals run (heap they own is freed).
TEST(Kernel, StacksUnwindWhenThreadsEndAndWhenTheRunStops) {
    struct Case {
        const char* what;
        std::function<int()> body;
        u64 fieldLimit;
        int rc;
        const char* log;
    };
    const Case cases[] = {
        {"a stop with threads waiting and ready: the stopping thread first, then by id",
         []() -> int {
             fMainId = GetThreadId();
             startThread(5, sleepsWithWitness, const_cast<char*>("a"));
             DelayThread(10);
             startThread(5, wakesMainAndIsPreempted, const_cast<char*>("b"));
             SleepThread();
             Witness m{"m"};
             // stop() does not return, which is why the lambda needs its return type spelled out.
             host::stop(5);
         },
         0, 5, "mab"},
        {"the field limit while the main thread waits",
         [] {
             Witness m{"m"};
             for (;;) DelayThread(1000);
             return 1;
         },
         3, 0, "m"},
        {"a thread that exits from nested calls, twice",
         [] {
             int id = startThread(5, exitsFromDeep);
             DelayThread(10);
             EXPECT_EQ(ReferThreadStatus(id, nullptr), THS_DORMANT);
             EXPECT_EQ(StartThread(id, nullptr), id);
             DelayThread(10);
             return 0;
         },
         0, 0, "dede"},
        {"a terminated thread at once; started again, at the run's end",
         [] {
             int id = startThread(5, sleepsWithWitness, const_cast<char*>("t"));
             DelayThread(10);
             // The bars show when: "t" between them means that TerminateThread unwound the stack
             // before it returned, while "u" waits for the end of the run.
             fLog += "|";
             EXPECT_EQ(TerminateThread(id), id);
             fLog += "|";
             EXPECT_EQ(StartThread(id, const_cast<char*>("u")), id);
             DelayThread(10);
             return 0;
         },
         0, 0, "|t|u"},
        {"a destructor that would wait does not, while its stack unwinds",
         [] {
             startThread(5, waitsInItsDestructor);
             DelayThread(10);
             return 3;
         },
         0, 3, "w"},
        {"a destructor that stops again: the first code holds, the rest of its stack is left",
         []() -> int {
             startThread(5, stopsInItsDestructor);
             DelayThread(10);
             Witness m{"m"};
             // The main thread logs "m", then the sleeper's destructor logs "s" and asks for code
             // 7, but the run still ends with 2.
             host::stop(2);
         },
         0, 2, "ms"},
    };
    for (const Case& c : cases) {
        fLog.clear();
        host::KernelConfig config;
        config.fieldLimit = c.fieldLimit;
        EXPECT_EQ(runMain(c.body, config), c.rc) << c.what;
        EXPECT_EQ(fLog, c.log) << c.what;
    }
}

TEST(Kernel, MemoryMapsLow) {
    EXPECT_EQ(reinterpret_cast<u32>(pltScratchpad()), static_cast<u32>(kScratchpadAddress));
    // Main RAM has to end before 0x10000000, where the timer registers used above begin.
    EXPECT_LT(reinterpret_cast<u32>(pltMainRam()) + kMainRamSize, 0x10000000u);
    EXPECT_EQ(pltUncached(pltMainRam()), pltMainRam());
}

// Memory that DMA reads where it lies comes from the fixed low mapping,
// whatever the C heap does, and freed blocks merge again.
TEST(Kernel, DmaMemoryIsLowAlignedAndMerges) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(host::dmaHeapMemory());
    EXPECT_LE(base + kDmaHeapSize, 0x10000000u);
    std::vector<std::pair<uintptr_t, u32>> blocks;
    for (u32 size : {1u, 16u, 17u, 4096u, 1u << 20, 3u}) {
        void* p = pltDmaAlloc(size);
        ASSERT_NE(p, nullptr) << size;
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        EXPECT_EQ(a & 15, 0u) << size;
        EXPECT_GE(a, base) << size;
        EXPECT_LE(a + size, base + kDmaHeapSize) << size;
        for (const auto& [b, n] : blocks) EXPECT_TRUE(a + size <= b || b + n <= a) << size << " overlaps " << n;
        std::memset(p, 0xa5, size);
        blocks.push_back({a, size});
    }
    EXPECT_EQ(pltDmaAlloc(0), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pltDmaAlloc(kDmaHeapSize + 1), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("out of DMA memory"), std::string::npos);
    // Freed in an order that leaves holes on both sides before they merge.
    for (size_t i : {1u, 3u, 5u, 0u, 4u, 2u}) pltDmaFree(reinterpret_cast<void*>(blocks[i].first));
    // The full size fits only if the six blocks have merged into one free range, with nothing of
    // the heap's own kept inside it; the address must then be the base.
    void* all = pltDmaAlloc(kDmaHeapSize);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all), base);
    pltDmaFree(all);
}

TEST(Kernel, RandIsSeeded) {
    std::vector<int> a, b;
    runMain([&] {
        pltSrand(42);
        for (int i = 0; i < 4; i++) a.push_back(pltRand());
        pltSrand(42);
        for (int i = 0; i < 4; i++) b.push_back(pltRand());
        return 0;
    });
    EXPECT_EQ(a, b);
    // Equal sequences alone would also come from a generator stuck on one value.
    EXPECT_NE(a[0], a[1]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
