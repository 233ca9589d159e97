#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel.h"

namespace {

// Runs `body` as the console's main thread and returns the exit code.
std::function<int()> fBody;
int runMain(const std::function<int()>& body, host::KernelConfig config = {}) {
    fBody = body;
    return host::run([](int, char**) { return fBody(); }, 0, nullptr, config);
}

std::string fLog;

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
        ChangeThreadPriority(0, 20);  // let it run
        EXPECT_EQ(fLog, "s");
        ChangeThreadPriority(0, 1);
        WakeupThread(fSleeper);
        WakeupThread(fSleeper);
        ReferThreadStatus(fSleeper, &info);
        EXPECT_EQ(info.wakeupCount, 1);  // the first woke it, the second is banked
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
        AddDmacHandler(1, countDmac, -1);
        host::raiseDmac(1);
        FlushCache(0);
        EXPECT_EQ(fHandled, 0) << "a masked channel stays pending";
        EnableDmac(1);
        EXPECT_EQ(fHandled, 1) << "unmasking delivers it";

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
            for (int i = 0; i < c.waits; i++) WaitSema(fVblankSema);
            EXPECT_EQ(host::fieldCount(), static_cast<u64>(c.waits));
            EXPECT_EQ(host::now() - start, c.field * c.waits);
            return 0;
        });
    }
    EXPECT_EQ(host::kPalField * 50, host::kTicksPerSecond);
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
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST(Kernel, SameRunSameTrace) {
    std::string a = tracedRun();
    std::string b = tracedRun();
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
}

TEST(Kernel, ExitDeleteFreesTheSlot) {
    runMain([]() -> int {
        for (int round = 0; round < 300; round++) {
            ThreadParam p{};
            p.entry = [](void*) { ExitDeleteThread(); };
            p.stackSize = 0x1000;
            p.initPriority = 10;
            int id = CreateThread(&p);
            EXPECT_GT(id, 0) << round;
            if (id <= 0) return 1;
            StartThread(id, nullptr);
            DelayThread(1);
        }
        return 0;
    });
}

TEST(Kernel, MemoryMapsLow) {
    EXPECT_EQ(reinterpret_cast<u32>(pltScratchpad()), static_cast<u32>(kScratchpadAddress));
    EXPECT_LT(reinterpret_cast<u32>(pltMainRam()) + kMainRamSize, 0x10000000u);
    EXPECT_EQ(pltUncached(pltMainRam()), pltMainRam());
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
    EXPECT_NE(a[0], a[1]);
}

}  // namespace
