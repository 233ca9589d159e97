// The console kernel on one host thread: threads are coroutines that switch
// only inside kernel calls, by strict priority and FIFO within a priority.
// Virtual time advances only when every thread waits (it jumps to the next
// event) or when a running thread spins on something only time can change.
#include "host/kernel.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unwind.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <dlfcn.h>
#define VORUNDEL_ASAN 1
#endif

namespace host {
namespace {

// ---- low memory -------------------------------------------------------------
// DMA addresses are the low 28 bits of a program address, so the game's main
// block, the memory DMA reads where it lies and the thread stacks live below
// 0x10000000 (the program is not PIE).
constexpr u32 kMainRamAddress = 0x00400000u;
constexpr u32 kDmaHeapAddress = 0x04400000u;
constexpr u32 kStackRegionAddress = kDmaHeapAddress + kDmaHeapSize;
constexpr u32 kStackRegionSize = 0x07f00000u - kStackRegionAddress;
constexpr u32 kStackUnit = 0x10000u;
constexpr u32 kStackUnits = kStackRegionSize / kStackUnit;
// Host code (the GS, picture output) runs on the console threads' stacks,
// so each gets this much at least, whatever the console size.
#ifdef VORUNDEL_ASAN
constexpr u32 kMinHostStack = 0x100000u;
#else
constexpr u32 kMinHostStack = 0x40000u;
#endif

u8* fMainRam = nullptr;
u8* fDmaHeap = nullptr;
u8* fScratchpad = nullptr;
u8* fStackRegion = nullptr;
bool fStackUsed[kStackUnits];

u8* mapFixed(u32 address, u32 size, const char* what) {
    void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || p != reinterpret_cast<void*>(address)) {
        std::fprintf(stderr, "kernel: cannot map the %s at 0x%08x\n", what, address);
        std::exit(1);
    }
    return static_cast<u8*>(p);
}

void mapMemory() {
    if (fMainRam) return;
    fMainRam = mapFixed(kMainRamAddress, kMainRamSize, "main memory");
    fDmaHeap = mapFixed(kDmaHeapAddress, kDmaHeapSize, "DMA heap");
    fScratchpad = mapFixed(kScratchpadAddress, kScratchpadSize, "scratchpad");
    fStackRegion = mapFixed(kStackRegionAddress, kStackRegionSize, "thread stacks");
}

// The low regions are taken when the program starts: under the i386 emulator
// the system hands out addresses just below the program to any large
// allocation, so one made before the first console start could sit where the
// thread stacks must go.
__attribute__((constructor(101))) void mapMemoryAtStart() { mapMemory(); }

u8* allocStack(u32 size, u32* units) {
    u32 n = (size + kStackUnit - 1) / kStackUnit;
    for (u32 i = 0; i + n <= kStackUnits; i++) {
        u32 j = 0;
        while (j < n && !fStackUsed[i + j]) j++;
        if (j == n) {
            for (j = 0; j < n; j++) fStackUsed[i + j] = true;
            *units = n;
            return fStackRegion + i * kStackUnit;
        }
        i += j;
    }
    return nullptr;
}

void freeStack(u8* stack, u32 units) {
    if (!stack) return;
    u32 first = static_cast<u32>(stack - fStackRegion) / kStackUnit;
    for (u32 j = 0; j < units; j++) fStackUsed[first + j] = false;
}

// ---- threads ------------------------------------------------------------------

enum eWaitKind { kWaitNone, kWaitSleep, kWaitSema, kWaitDelay, kWaitPoll };

struct Thread {
    int status = 0;  // 0: free slot
    ThreadParam param{};
    int priority = 0;
    void* arg = nullptr;
    int wakeupCount = 0;
    eWaitKind wait = kWaitNone;
    int waitId = 0;
    ReadyFn pollFn = nullptr;
    void* pollContext = nullptr;
    const char* pollWhat = nullptr;
    int delayEvent = -1;
    ucontext_t context{};
    u8* stack = nullptr;
    u32 stackUnits = 0;
    u32 stackSize = 0;
    bool deleteOnExit = false;
    bool isMain = false;
    // The interrupt-enable state, kept with the context while another thread runs.
    bool intrEnabled = true;
    Ticks intrOffSince = 0;
    bool entered = false;           // its stack holds frames that have not been unwound
    const void* bottom = nullptr;   // the frame of its entry in the kernel; unwinding ends there
    int unwindFor = 0;              // the thread that waits for this one's stack to unwind
    _Unwind_Exception unwind{};     // the forced unwind of its stack
};

struct Sema {
    bool used = false;
    int count = 0;
    int maxCount = 0;
    int initCount = 0;
    u32 attr = 0;
    u32 option = 0;
    std::deque<int> waiters;
};

constexpr int kSemaMax = 256;
constexpr int kHandlersPerCause = 16;

struct Handler {
    void* fn = nullptr;
    int id = 0;
};

struct Event {
    Ticks at;
    u64 seq;
    EventFn fn;
    void* context;
    int id;
    bool interrupt;  // waits for interrupts to be enabled, like a handler
};

struct Hook {
    void (*fn)(void*);
    void* context;
};

struct Region {
    u32 base;
    u32 size;
    RegisterModel model;
};

struct Timer {
    u32 mode = 0;
    u32 count = 0;  // at baseTime
    Ticks baseTime = 0;
    u32 comp = 0;
    u32 hold = 0;
};

struct State {
    KernelConfig config;
    Thread threads[kThreadMax];
    Sema semas[kSemaMax];
    std::deque<int> ready[kThreadMaxPriority + 1];
    // A bit for each priority whose ready queue holds a thread, and one past
    // the highest thread id ever created: the scheduler runs at every
    // register access, and these keep its scans short.
    u32 readyBits[(kThreadMaxPriority + 32) / 32] = {};
    int threadEnd = 1;
    int current = -1;
    ucontext_t hostContext{};
    int exitCode = 0;
    std::string exitReason;
    bool running = false;
    bool stopping = false;   // the run is ending: every thread's stack unwinds
    bool unwinding = false;  // a stack unwinds: no switch and no delivery meanwhile

    Ticks now = 0;
    u64 fields = 0;
    eVideoMode video = kVideoPal;
    Ticks nextVblank = 0;
    bool vblankEndPending = false;
    Ticks vblankEnd = 0;
    std::vector<Event> events;  // kept sorted by (at, seq)
    u64 eventSeq = 0;
    int nextEventId = 1;

    // The running context's interrupt-enable state and since when it is off.
    bool intrEnabled = true;
    Ticks intrOffSince = 0;
    bool inHandler = false;
    // Register reads at one virtual time without a thread switch, and since
    // when such reads have been making time run (-1: not since the last switch).
    u32 pollReads = 0;
    Ticks pollReadsAt = -1;
    Ticks pollingSince = -1;
    u32 intcMask = (1u << INTC_VBLANK_START) | (1u << INTC_VBLANK_END);
    u32 dmacMask = 0;
    u32 intcPending = 0;
    u32 dmacPending = 0;
    Handler intc[kIntcCauses][kHandlersPerCause];
    Handler dmac[kDmacChannels][kHandlersPerCause];
    int nextHandlerId = 1;

    std::vector<Hook> vblankHooks;
    std::vector<Hook> exitHooks;
    std::vector<Region> regions;
    Timer timers[4];
    u64 randState = 1;
    std::vector<int> zombies;  // deleted threads whose stacks free at the next switch
#ifdef VORUNDEL_ASAN
    const void* hostStackBottom = nullptr;
    size_t hostStackSize = 0;
#endif
};

State* fState = nullptr;

State& S() { return *fState; }

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (!fState || !S().config.trace) return;
    std::fprintf(S().config.trace, "%lld ", static_cast<long long>(S().now));
    va_list ap;
    va_start(ap, format);
    std::vfprintf(S().config.trace, format, ap);
    va_end(ap);
    std::fputc('\n', S().config.trace);
}

Ticks fieldPeriod() { return S().video == kVideoPal ? kPalField : kNtscField; }

bool validThread(int id) { return id > 0 && id < kThreadMax && S().threads[id].status != 0; }
bool validSema(int id) { return id > 0 && id < kSemaMax && S().semas[id].used; }

void noteReady(int priority) {
    State& s = S();
    const u32 bit = 1u << (priority & 31);
    if (s.ready[priority].empty())
        s.readyBits[priority >> 5] &= ~bit;
    else
        s.readyBits[priority >> 5] |= bit;
}

void removeReady(int id) {
    const int priority = S().threads[id].priority;
    auto& q = S().ready[priority];
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (*it == id) {
            q.erase(it);
            noteReady(priority);
            return;
        }
    }
}

void makeReady(int id, bool front = false) {
    Thread& t = S().threads[id];
    t.status = THS_READY;
    t.wait = kWaitNone;
    if (front)
        S().ready[t.priority].push_front(id);
    else
        S().ready[t.priority].push_back(id);
    noteReady(t.priority);
}

int highestReady() {
    const State& s = S();
    for (int w = 0; w < static_cast<int>(std::size(s.readyBits)); w++)
        if (s.readyBits[w]) return w * 32 + std::countr_zero(s.readyBits[w]);
    return -1;
}

void freeZombies() {
    for (int id : S().zombies) {
        Thread& t = S().threads[id];
        if (id == S().current) continue;
        freeStack(t.stack, t.stackUnits);
        t = Thread{};
    }
    std::erase_if(S().zombies, [](int id) { return S().threads[id].status == 0; });
}

#ifdef VORUNDEL_ASAN
// The sanitizer's own swapcontext wraps the C library's with a warning on
// stderr and a clearing of the whole target stack's poison; the switches are
// announced to it as fiber switches instead, so the C library's is called.
int plainSwapcontext(ucontext_t* from, const ucontext_t* to) {
    using Swap = int (*)(ucontext_t*, const ucontext_t*);
    static Swap swap = [] {
        Swap found = nullptr;
        if (void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD))
            found = reinterpret_cast<Swap>(dlsym(libc, "swapcontext"));
        return found ? found : &swapcontext;
    }();
    return swap(from, to);
}
#endif

void switchContext(ucontext_t* from, ucontext_t* to, const void* toBottom, size_t toSize, bool leaving) {
#ifdef VORUNDEL_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(leaving ? nullptr : &fake, toBottom, toSize);
    plainSwapcontext(from, to);
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
    (void)toBottom;
    (void)toSize;
    (void)leaving;
    swapcontext(from, to);
#endif
}

[[noreturn]] void leaveToHost() {
    // Every thread's stack has unwound; the stacks are freed by reset().
    static ucontext_t scrap;
#ifdef VORUNDEL_ASAN
    switchContext(&scrap, &S().hostContext, S().hostStackBottom, S().hostStackSize, true);
#else
    switchContext(&scrap, &S().hostContext, nullptr, 0, true);
#endif
    std::abort();
}

void checkPolls();
void idle();
[[noreturn]] void threadUnwound(int id);

// A console thread's stack is unwound (the destructors of its locals run)
// when it exits, is terminated or the run ends, by a forced unwind as thread
// cancellation does: no C++ exception, so game code's handlers never see it.
// It ends at the thread's entry frame in the kernel.
_Unwind_Reason_Code unwindStop(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                               _Unwind_Context* context, void*) {
    State& s = S();
    if ((actions & _UA_END_OF_STACK) ||
        _Unwind_GetCFA(context) > reinterpret_cast<uintptr_t>(s.threads[s.current].bottom))
        threadUnwound(s.current);
    return _URC_NO_REASON;
}

// One unwind at a time: a destructor that exits or stops while its stack
// unwinds leaves the rest of that stack as it is.
[[noreturn]] void unwindCurrent() {
    State& s = S();
    if (s.unwinding) threadUnwound(s.current);
    s.unwinding = true;
    _Unwind_Exception& e = s.threads[s.current].unwind;
    e = _Unwind_Exception{};
    e.exception_class = 0x56524e44554e5744ull;  // "VRNDUNWD"
    _Unwind_ForcedUnwind(&e, unwindStop, nullptr);
    message("cannot unwind thread %d", s.current);
    std::abort();
}

// A thread switched back to: when the run is ending, or another thread
// terminated it, its stack unwinds now.
void resumed() {
    State& s = S();
    if (s.stopping || s.threads[s.current].unwindFor) unwindCurrent();
}

// Gives the CPU to the most urgent ready thread. The current thread, when it
// is still running, keeps the CPU unless a thread of a higher priority is
// ready; when it is waiting, time runs until some thread is ready.
void reschedule() {
    State& s = S();
    if (s.unwinding) return;
    checkPolls();
    Thread& cur = s.threads[s.current];
    if (cur.status == THS_RUN) {
        int p = highestReady();
        if (p < 0 || p >= cur.priority) return;
        makeReady(s.current, true);
    }
    while (highestReady() < 0) idle();
    int p = highestReady();
    int next = s.ready[p].front();
    s.ready[p].pop_front();
    noteReady(p);
    Thread& n = s.threads[next];
    n.status = THS_RUN;
    if (next == s.current) return;
    int prev = s.current;
    s.current = next;
    trace("switch %d -> %d", prev, next);
    // A thread that switches inside a DIntr section takes its disabled state
    // with it; the next thread runs with its own.
    s.threads[prev].intrEnabled = s.intrEnabled;
    s.threads[prev].intrOffSince = s.intrOffSince;
    s.intrEnabled = n.intrEnabled;
    s.intrOffSince = n.intrOffSince;
    s.pollReads = 0;
    s.pollingSince = -1;
    bool leaving = s.threads[prev].status == 0 || s.threads[prev].deleteOnExit;
    switchContext(&s.threads[prev].context, &n.context, n.stack, n.stackSize, leaving);
    freeZombies();
    resumed();
}

void block(eWaitKind kind, int waitId) {
    if (S().unwinding) return;  // a stack that unwinds never waits
    Thread& t = S().threads[S().current];
    t.status = THS_WAIT;
    t.wait = kind;
    t.waitId = waitId;
    reschedule();
}

// ---- events and interrupts ----------------------------------------------------

void insertEvent(const Event& e) {
    auto& v = S().events;
    auto it = v.begin();
    while (it != v.end() && (it->at < e.at || (it->at == e.at && it->seq < e.seq))) ++it;
    v.insert(it, e);
}

// The time of the next event; with `devicesOnly`, of the next one that runs
// while interrupts are disabled.
Ticks nextEventTime(bool devicesOnly = false) {
    State& s = S();
    Ticks t = s.nextVblank;
    if (s.vblankEndPending && s.vblankEnd < t) t = s.vblankEnd;
    for (const Event& e : s.events) {
        if (devicesOnly && e.interrupt) continue;
        if (e.at < t) t = e.at;
        break;
    }
    return t;
}

// The first event due now that may run in the current state.
int dueEvent(bool devicesOnly) {
    State& s = S();
    for (size_t i = 0; i < s.events.size() && s.events[i].at <= s.now; i++)
        if (!devicesOnly || !s.events[i].interrupt) return static_cast<int>(i);
    return -1;
}

void runHandlers(Handler* list, int arg) {
    for (int i = 0; i < kHandlersPerCause; i++) {
        if (!list[i].fn) continue;
        int (*fn)(int) = reinterpret_cast<int (*)(int)>(list[i].fn);
        if (fn(arg) == 0) break;
    }
}

void vblankStart() {
    State& s = S();
    s.fields++;
    trace("vblank %llu", static_cast<unsigned long long>(s.fields));
    // The end follows the start as scheduled, however late the start is seen.
    s.vblankEnd = s.nextVblank + kVblankLength;
    s.nextVblank += fieldPeriod();
    s.vblankEndPending = true;
    for (const Hook& h : s.vblankHooks) h.fn(h.context);
    if (s.intcMask & (1u << INTC_VBLANK_START)) s.intcPending |= 1u << INTC_VBLANK_START;
}

// Runs the device events that are due (the vertical blank's timing, DMA,
// disc), whatever the interrupt state, and then, when interrupts are
// enabled, the pending interrupts and interrupt events. Both run with
// interrupts disabled.
bool deliverDue() {
    State& s = S();
    if (s.inHandler || s.unwinding) return false;
    bool handlers = s.intrEnabled;
    bool any = false;
    s.inHandler = true;
    s.intrEnabled = false;
    for (;;) {
        if (s.nextVblank <= s.now) {
            vblankStart();
            any = true;
            continue;
        }
        if (s.vblankEndPending && s.vblankEnd <= s.now) {
            s.vblankEndPending = false;
            if (s.intcMask & (1u << INTC_VBLANK_END)) s.intcPending |= 1u << INTC_VBLANK_END;
            any = true;
            continue;
        }
        int due = dueEvent(!handlers);
        if (due >= 0) {
            Event e = s.events[static_cast<size_t>(due)];
            s.events.erase(s.events.begin() + due);
            e.fn(e.context);
            any = true;
            continue;
        }
        if (!handlers) break;
        u32 intc = s.intcPending & s.intcMask;
        if (intc) {
            int cause = __builtin_ctz(intc);
            s.intcPending &= ~(1u << cause);
            trace("intc %d", cause);
            runHandlers(s.intc[cause], cause);
            any = true;
            continue;
        }
        u32 dmac = s.dmacPending & s.dmacMask;
        if (dmac) {
            int ch = __builtin_ctz(dmac);
            s.dmacPending &= ~(1u << ch);
            trace("dmac %d", ch);
            runHandlers(s.dmac[ch], ch);
            any = true;
            continue;
        }
        break;
    }
    s.intrEnabled = handlers;
    s.inHandler = false;
    if (s.config.fieldLimit && s.fields >= s.config.fieldLimit) stop(0);
    return any;
}

void checkPolls() {
    State& s = S();
    for (int id = 1; id < s.threadEnd; id++) {
        Thread& t = s.threads[id];
        if (t.status == THS_WAIT && t.wait == kWaitPoll && t.pollFn(t.pollContext)) makeReady(id);
    }
}

[[noreturn]] void deadlock(const char* why) {
    State& s = S();
    std::fprintf(stderr, "kernel: deadlock: %s; blocked threads:", why);
    for (int id = 1; id < kThreadMax; id++) {
        const Thread& t = s.threads[id];
        if (t.status != THS_WAIT) continue;
        const char* what = t.wait == kWaitSleep ? "sleep"
                           : t.wait == kWaitSema ? "semaphore"
                           : t.wait == kWaitDelay ? "delay"
                           : t.pollWhat ? t.pollWhat : "poll";
        std::fprintf(stderr, " %d (%s%s", id, what, t.wait == kWaitSema ? " " : "");
        if (t.wait == kWaitSema) std::fprintf(stderr, "%d", t.waitId);
        std::fputc(')', stderr);
    }
    std::fputc('\n', stderr);
    stop(3);
}

bool anyIntcHandler() {
    for (int c = 0; c < kIntcCauses; c++)
        for (const Handler& h : S().intc[c])
            if (h.fn) return true;
    return false;
}

bool anyPollWaiter() {
    for (const Thread& t : S().threads)
        if (t.status == THS_WAIT && t.wait == kWaitPoll) return true;
    return false;
}

// A wait that only the vertical blanks could end, but none does for this
// long, is as good as stuck.
constexpr Ticks kStalled = 600 * kTicksPerSecond;

// No thread can run: time jumps to the next event and it is delivered. The
// CPU idles with interrupts enabled, whatever the waiting thread's state.
void idle() {
    State& s = S();
    if (s.events.empty() && !anyIntcHandler() && !anyPollWaiter())
        deadlock("every thread waits and nothing can wake one");
    const Ticks stalled = s.now + kStalled;
    const bool intrEnabled = s.intrEnabled;
    s.intrEnabled = true;
    do {
        Ticks t = nextEventTime();
        if (t > stalled) deadlock("nothing woke a thread in ten minutes of virtual time");
        if (t > s.now) s.now = t;
        deliverDue();
        checkPolls();
    } while (highestReady() < 0);
    s.intrEnabled = intrEnabled;
    s.pollReads = 0;
}

// A delivery point in a thread: interrupts run, and a thread they woke that
// outranks the current one takes over.
void point() {
    State& s = S();
    if (!s.running || s.inHandler || s.unwinding) return;
    deliverDue();
    reschedule();
}

// The spin-wait: what is due runs; when nothing is, the spinning thread
// keeps the CPU while time runs on to the next event. With interrupts
// disabled only the devices' events run and the thread is not preempted.
// A register poll spins too: there time alone may change what is read (a
// timer, the GS field), so only a long stall ends it.
void spin(bool polling = false) {
    State& s = S();
    if (!s.running || s.inHandler || s.unwinding) return;
    s.pollReads = 0;
    if (deliverDue()) {
        if (s.intrEnabled) reschedule();
        return;
    }
    Ticks t;
    if (polling) {
        if (s.pollingSince < 0) s.pollingSince = s.now;
        t = nextEventTime(!s.intrEnabled);
        if (t - s.pollingSince > kStalled)
            deadlock("a thread polled a register for ten minutes of virtual time with no thread switch");
    } else if (s.intrEnabled) {
        if (s.events.empty() && !anyIntcHandler() && !anyPollWaiter() && highestReady() < 0)
            deadlock("a thread spins and nothing can change what it waits for");
        t = nextEventTime();
    } else {
        t = nextEventTime(true);
        if (t - s.intrOffSince > kStalled)
            deadlock("a thread spins with interrupts disabled and nothing ended the wait in ten minutes of virtual time");
    }
    if (t > s.now) s.now = t;
    deliverDue();
    if (s.intrEnabled) reschedule();
}

void threadEntry(int id) {
#ifdef VORUNDEL_ASAN
    const void* from = nullptr;
    size_t fromSize = 0;
    __sanitizer_finish_switch_fiber(nullptr, &from, &fromSize);
    if (!S().hostStackBottom) {
        S().hostStackBottom = from;
        S().hostStackSize = fromSize;
    }
#endif
    freeZombies();
    Thread& t = S().threads[id];
    t.entered = true;
    t.bottom = __builtin_frame_address(0);
    t.param.entry(t.arg);
    ExitThread();
}

// Every thread whose stack holds frames unwinds in turn; the last one
// returns to the host.
[[noreturn]] void endRun() {
    State& s = S();
    for (int id = 1; id < kThreadMax; id++) {
        Thread& t = s.threads[id];
        if (!t.entered) continue;
        int prev = s.current;
        s.current = id;
        switchContext(&s.threads[prev].context, &t.context, t.stack, t.stackSize, true);
        std::abort();  // the unwound thread carries the run's end on
    }
    leaveToHost();
}

// The bottom of a console thread once its stack has unwound: the run ends,
// the terminating thread carries on, or the thread exits.
void threadUnwound(int id) {
    State& s = S();
    Thread& t = s.threads[id];
    t.entered = false;
#ifdef VORUNDEL_ASAN
    __asan_handle_no_return();  // the frames left behind keep no poisoned stack
#endif
    s.unwinding = false;
    if (s.stopping) endRun();
    if (int back = t.unwindFor) {
        t.unwindFor = 0;
        s.current = back;
        Thread& b = s.threads[back];
        switchContext(&t.context, &b.context, b.stack, b.stackSize, true);
        std::abort();
    }
    t.status = THS_DORMANT;
    if (t.deleteOnExit) s.zombies.push_back(id);
    reschedule();
    std::abort();  // a dormant thread is never switched back to
}

// Unwinds another thread's stack now (it was terminated), then comes back.
void unwindOther(int id) {
    State& s = S();
    int self = s.current;
    Thread& t = s.threads[id];
    t.unwindFor = self;
    s.current = id;
    // The unwinding thread's destructors may touch the interrupt state: this
    // thread keeps its own.
    const bool intrEnabled = s.intrEnabled;
    const Ticks intrOffSince = s.intrOffSince;
    switchContext(&s.threads[self].context, &t.context, t.stack, t.stackSize, false);
    s.current = self;
    s.intrEnabled = intrEnabled;
    s.intrOffSince = intrOffSince;
    resumed();
}

struct MainArgs {
    int (*entry)(int, char**);
    int argc;
    char** argv;
};
MainArgs fMainArgs;

void mainEntry(void*) {
    int rc = fMainArgs.entry(fMainArgs.argc, fMainArgs.argv);
    stop(rc);
}

void prepareContext(int id) {
    Thread& t = S().threads[id];
#ifdef VORUNDEL_ASAN
    // The stack may hold the poison of frames a thread left behind in it.
    __asan_unpoison_memory_region(t.stack, t.stackSize);
#endif
    getcontext(&t.context);
    t.context.uc_stack.ss_sp = t.stack;
    t.context.uc_stack.ss_size = t.stackSize;
    t.context.uc_link = nullptr;
    makecontext(&t.context, reinterpret_cast<void (*)()>(threadEntry), 1, id);
}

// ---- timers -----------------------------------------------------------------

constexpr u32 kTimerBase = 0x10000000u;

Ticks timerTicksPerCount(const Timer& t) {
    switch (t.mode & 3) {
    case 0: return kTicksPerBusCycle;
    case 1: return kTicksPerBusCycle * 16;
    case 2: return kTicksPerBusCycle * 256;
    default: return S().video == kVideoPal ? kPalHblank : kNtscHblank;
    }
}

u32 timerCount(const Timer& t) {
    if (!(t.mode & 0x80)) return t.count & 0xffff;
    return static_cast<u32>(t.count + (S().now - t.baseTime) / timerTicksPerCount(t)) & 0xffff;
}

u64 timerRead(void*, u32 address, int) {
    Timer& t = S().timers[(address >> 11) & 3];
    switch (address & 0x7f0) {
    case 0x00: return timerCount(t);
    case 0x10: return t.mode;
    case 0x20: return t.comp;
    case 0x30: return t.hold;
    }
    return 0;
}

void timerWrite(void*, u32 address, u64 value, int) {
    Timer& t = S().timers[(address >> 11) & 3];
    u32 v = static_cast<u32>(value);
    switch (address & 0x7f0) {
    case 0x00:
        t.count = v & 0xffff;
        t.baseTime = S().now;
        break;
    case 0x10:
        t.count = timerCount(t);
        t.baseTime = S().now;
        t.mode = v & 0x3ff;
        break;
    case 0x20: t.comp = v & 0xffff; break;
    case 0x30: t.hold = v & 0xffff; break;
    }
}

const Region* findRegion(u32 address) {
    const auto& r = S().regions;
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if (address >= it->base && address - it->base < it->size) return &*it;
    return nullptr;
}

// Reads at one virtual time, without a thread switch, after which a read
// takes the spin-wait path. Far more than a frame's own register reads.
constexpr u32 kPollReads = 10000;

u64 regRead(u32 address, int bits) {
    // A loop that polls a register without the spin-wait would never see
    // time pass: after many reads at one time with no switch, a read spins.
    State& s = S();
    if (s.pollReadsAt != s.now) {
        s.pollReadsAt = s.now;
        s.pollReads = 0;
    }
    if (++s.pollReads >= kPollReads)
        spin(true);
    else
        point();
    const Region* r = findRegion(address);
    if (!r) {
        message("read of unknown register 0x%08x", address);
        return 0;
    }
    return r->model.read(r->model.context, address, bits);
}

void regWrite(u32 address, u64 value, int bits) {
    const Region* r = findRegion(address);
    if (!r)
        message("write of unknown register 0x%08x", address);
    else
        r->model.write(r->model.context, address, value, bits);
    point();
}

int addHandler(Handler* list, void* fn, int next) {
    int slot = -1;
    for (int i = 0; i < kHandlersPerCause; i++)
        if (!list[i].fn) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    int id = S().nextHandlerId++;
    if (next == 0) {
        // first in the chain
        for (int i = slot; i > 0; i--) list[i] = list[i - 1];
        slot = 0;
    } else {
        // appended: compact so the order is the order of adding
        int n = 0;
        for (int i = 0; i < kHandlersPerCause; i++)
            if (list[i].fn) list[n++] = list[i];
        for (int i = n; i < kHandlersPerCause; i++) list[i] = Handler{};
        slot = n;
    }
    list[slot] = Handler{fn, id};
    return id;
}

int removeHandler(Handler* list, int id) {
    for (int i = 0; i < kHandlersPerCause; i++) {
        if (list[i].fn && list[i].id == id) {
            for (int j = i; j + 1 < kHandlersPerCause; j++) list[j] = list[j + 1];
            list[kHandlersPerCause - 1] = Handler{};
            return 0;
        }
    }
    return -1;
}

bool inRange(int v, int n) { return v >= 0 && v < n; }

}  // namespace

// ---- host interface -------------------------------------------------------------

Ticks now() { return fState ? S().now : 0; }
Ticks microseconds(u32 us) { return static_cast<Ticks>(us) * (kTicksPerSecond / 1000000) + us * 380 / 1000; }
u64 fieldCount() { return fState ? S().fields : 0; }
eVideoMode videoMode() { return S().video; }

void setVideoMode(eVideoMode mode) {
    State& s = S();
    if (s.video == mode) return;
    s.video = mode;
    s.nextVblank = s.now + fieldPeriod();
}

int scheduleEvent(Ticks at, EventFn fn, void* context) {
    State& s = S();
    Event e{at, s.eventSeq++, fn, context, s.nextEventId++, false};
    insertEvent(e);
    return e.id;
}

int scheduleInterrupt(Ticks at, EventFn fn, void* context) {
    State& s = S();
    Event e{at, s.eventSeq++, fn, context, s.nextEventId++, true};
    insertEvent(e);
    return e.id;
}

void cancelEvent(int id) {
    std::erase_if(S().events, [id](const Event& e) { return e.id == id; });
}

void addVblankHook(VblankHook hook, void* context) { S().vblankHooks.push_back({hook, context}); }
void addExitHook(ExitHook hook, void* context) { S().exitHooks.push_back({hook, context}); }

void raiseIntc(int cause) {
    if (inRange(cause, kIntcCauses) && (S().intcMask & (1u << cause))) S().intcPending |= 1u << cause;
}

void raiseDmac(int channel) {
    if (inRange(channel, kDmacChannels)) S().dmacPending |= 1u << channel;
}

void deliver() { point(); }

void waitUntil(ReadyFn ready, void* context, const char* what) {
    State& s = S();
    point();
    while (!ready(context)) {
        if (s.unwinding) return;
        Thread& t = s.threads[s.current];
        t.pollFn = ready;
        t.pollContext = context;
        t.pollWhat = what;
        block(kWaitPoll, 0);
    }
}

void mapRegisters(u32 base, u32 size, const RegisterModel& model) { S().regions.push_back({base, size, model}); }

void message(const char* format, ...) {
    std::fputs("kernel: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

void fail(const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    setExitReason(line);
    stop(1);
}

std::vector<Hook>& resetHooks() {
    static std::vector<Hook> hooks;
    return hooks;
}

void addResetHook(ResetHook hook, void* context) {
    for (const Hook& h : resetHooks())
        if (h.fn == hook && h.context == context) return;
    resetHooks().push_back({hook, context});
}

bool running() { return fState && S().running; }

void reset() {
    mapMemory();
    if (fState) {
        for (Thread& t : fState->threads) freeStack(t.stack, t.stackUnits);
        delete fState;
    }
    fState = new State;
    State& s = S();
    s.nextVblank = fieldPeriod();
    mapRegisters(kTimerBase, 0x2000, RegisterModel{timerRead, timerWrite, nullptr});
    for (const Hook& h : resetHooks()) h.fn(h.context);
}

void setExitReason(const char* line) {
    State& s = S();
    if (!s.stopping && s.exitReason.empty() && line) s.exitReason = line;
}

const std::string& exitReason() {
    static const std::string none;
    return fState ? S().exitReason : none;
}

void stop(int exitCode) {
    State& s = S();
    if (!s.stopping) s.exitCode = exitCode;
    s.stopping = true;
    unwindCurrent();
}

int run(int (*entry)(int, char**), int argc, char** argv, const KernelConfig& config) {
    reset();
    State& s = S();
    s.config = config;
    s.randState = config.randSeed;
    fMainArgs = {entry, argc, argv};

    ThreadParam p{};
    p.entry = mainEntry;
    p.stackSize = static_cast<int>(config.mainStackSize);
    p.initPriority = config.mainPriority;
    int id = CreateThread(&p);
    s.threads[id].isMain = true;
    Thread& t = s.threads[id];
    t.status = THS_RUN;
    prepareContext(id);
    s.current = id;
    s.running = true;
    trace("start %d", id);
#ifdef VORUNDEL_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, t.stack, t.stackSize);
    plainSwapcontext(&s.hostContext, &t.context);
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
    swapcontext(&s.hostContext, &t.context);
#endif
    s.running = false;
    trace("end %d", s.exitCode);
    std::vector<Hook> hooks = s.exitHooks;
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->fn(it->context);
    return s.exitCode;
}

}  // namespace host

using namespace host;

// ---- kernel calls ------------------------------------------------------------------

int CreateThread(ThreadParam* param) {
    State& s = S();
    if (!param || !param->entry || param->initPriority < 0 || param->initPriority > kThreadMaxPriority) return -1;
    for (int id = 1; id < kThreadMax; id++) {
        Thread& t = s.threads[id];
        if (t.status != 0) continue;
        t = Thread{};
        t.param = *param;
        t.priority = param->initPriority;
        t.stackSize = static_cast<u32>(param->stackSize > 0 ? param->stackSize : 0) * 4;
        if (t.stackSize < kMinHostStack) t.stackSize = kMinHostStack;
        t.stack = allocStack(t.stackSize, &t.stackUnits);
        if (!t.stack) {
            t = Thread{};
            return -1;
        }
        t.stackSize = t.stackUnits * kStackUnit;
        t.status = THS_DORMANT;
        s.threadEnd = std::max(s.threadEnd, id + 1);
        trace("create %d", id);
        return id;
    }
    return -1;
}

int DeleteThread(int thid) {
    if (!validThread(thid) || S().threads[thid].status != THS_DORMANT || thid == S().current) return -1;
    Thread& t = S().threads[thid];
    freeStack(t.stack, t.stackUnits);
    t = Thread{};
    return thid;
}

int StartThread(int thid, void* arg) {
    if (!validThread(thid) || S().threads[thid].status != THS_DORMANT) return -1;
    Thread& t = S().threads[thid];
    t.arg = arg;
    t.priority = t.param.initPriority;
    t.wakeupCount = 0;
    t.intrEnabled = true;
    prepareContext(thid);
    makeReady(thid);
    trace("start %d", thid);
    point();
    return thid;
}

// The thread's stack unwinds first (its destructors run), then it exits.
void ExitThread() {
    State& s = S();
    trace("exit %d", s.current);
    if (s.threads[s.current].isMain) stop(0);
    unwindCurrent();
}

void ExitDeleteThread() {
    State& s = S();
    trace("exit %d", s.current);
    if (s.threads[s.current].isMain) stop(0);
    s.threads[s.current].deleteOnExit = true;
    unwindCurrent();
}

int TerminateThread(int thid) {
    State& s = S();
    if (!validThread(thid) || thid == s.current) return -1;
    Thread& t = s.threads[thid];
    if (t.status == THS_READY) removeReady(thid);
    if (t.status == THS_WAIT && t.wait == kWaitSema) {
        auto& w = s.semas[t.waitId].waiters;
        std::erase(w, thid);
    }
    if (t.delayEvent >= 0) cancelEvent(t.delayEvent);
    t.delayEvent = -1;
    t.status = THS_DORMANT;
    t.wait = kWaitNone;
    trace("terminate %d", thid);
    if (t.entered) unwindOther(thid);
    return thid;
}

int GetThreadId() { return S().current; }

int iChangeThreadPriority(int thid, int priority) {
    State& s = S();
    if (thid == 0) thid = s.current;
    if (!validThread(thid) || priority < 0 || priority > kThreadMaxPriority) return -1;
    Thread& t = s.threads[thid];
    int old = t.priority;
    if (t.status == THS_READY) {
        removeReady(thid);
        t.priority = priority;
        s.ready[priority].push_back(thid);
        noteReady(priority);
    } else {
        t.priority = priority;
    }
    return old;
}

int ChangeThreadPriority(int thid, int priority) {
    int old = iChangeThreadPriority(thid, priority);
    if (old >= 0) point();
    return old;
}

int iRotateThreadReadyQueue(int priority) {
    if (priority < 0 || priority > kThreadMaxPriority) return -1;
    auto& q = S().ready[priority];
    if (!q.empty()) {
        q.push_back(q.front());
        q.pop_front();
    }
    return priority;
}

int RotateThreadReadyQueue(int priority) {
    State& s = S();
    if (priority < 0 || priority > kThreadMaxPriority) return -1;
    Thread& cur = s.threads[s.current];
    if (cur.priority == priority) {
        // the running thread goes behind the others of its priority
        if (!s.ready[priority].empty()) {
            makeReady(s.current);
            reschedule();
        }
    } else {
        iRotateThreadReadyQueue(priority);
    }
    point();
    return priority;
}

int iReferThreadStatus(int thid, ThreadParam* info) {
    State& s = S();
    if (thid == 0) thid = s.current;
    if (!validThread(thid)) return -1;
    const Thread& t = s.threads[thid];
    if (info) {
        *info = t.param;
        info->status = t.status;
        info->currentPriority = t.priority;
        info->waitType = t.status == THS_WAIT ? (t.wait == kWaitSema ? TSW_SEMA : t.wait == kWaitDelay ? TSW_DELAY : TSW_SLEEP) : TSW_NONE;
        info->waitId = t.waitId;
        info->wakeupCount = t.wakeupCount;
    }
    return t.status;
}

int ReferThreadStatus(int thid, ThreadParam* info) { return iReferThreadStatus(thid, info); }

int SleepThread() {
    State& s = S();
    Thread& t = s.threads[s.current];
    if (t.wakeupCount > 0) {
        t.wakeupCount--;
        point();
        return s.current;
    }
    block(kWaitSleep, 0);
    return s.current;
}

int iWakeupThread(int thid) {
    State& s = S();
    if (!validThread(thid)) return -1;
    Thread& t = s.threads[thid];
    if (t.status == THS_DORMANT) return -1;
    if (t.status == THS_WAIT && t.wait == kWaitSleep)
        makeReady(thid);
    else
        t.wakeupCount++;
    return thid;
}

int WakeupThread(int thid) {
    if (thid == S().current) return -1;
    int r = iWakeupThread(thid);
    if (r >= 0) point();
    return r;
}

int iCancelWakeupThread(int thid) {
    if (thid == 0) thid = S().current;
    if (!validThread(thid)) return -1;
    int n = S().threads[thid].wakeupCount;
    S().threads[thid].wakeupCount = 0;
    return n;
}

int CancelWakeupThread(int thid) { return iCancelWakeupThread(thid); }

namespace {
void delayDone(void* context) {
    int id = static_cast<int>(reinterpret_cast<intptr_t>(context));
    Thread& t = S().threads[id];
    t.delayEvent = -1;
    if (t.status == THS_WAIT && t.wait == kWaitDelay) makeReady(id);
}
}  // namespace

int DelayThread(u32 microsecondsToWait) {
    State& s = S();
    Thread& t = s.threads[s.current];
    t.delayEvent = scheduleInterrupt(s.now + microseconds(microsecondsToWait), delayDone,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(s.current)));
    block(kWaitDelay, 0);
    return 0;
}

int CreateSema(SemaParam* param) {
    if (!param || param->initCount < 0 || param->maxCount < 0) return -1;
    for (int id = 1; id < kSemaMax; id++) {
        Sema& m = S().semas[id];
        if (m.used) continue;
        m = Sema{};
        m.used = true;
        m.count = param->initCount;
        m.initCount = param->initCount;
        m.maxCount = param->maxCount;
        m.attr = param->attr;
        m.option = param->option;
        return id;
    }
    return -1;
}

int DeleteSema(int semid) {
    State& s = S();
    if (!validSema(semid)) return -1;
    // Waiters are released, as the console's kernel does.
    for (int id : s.semas[semid].waiters) makeReady(id);
    s.semas[semid] = Sema{};
    point();
    return semid;
}

int iSignalSema(int semid) {
    State& s = S();
    if (!validSema(semid)) return -1;
    Sema& m = s.semas[semid];
    if (!m.waiters.empty()) {
        int id = m.waiters.front();
        m.waiters.pop_front();
        makeReady(id);
    } else if (m.maxCount == 0 || m.count < m.maxCount) {
        m.count++;
    } else {
        return -1;
    }
    return semid;
}

int SignalSema(int semid) {
    int r = iSignalSema(semid);
    if (r >= 0) point();
    return r;
}

int WaitSema(int semid) {
    State& s = S();
    if (!validSema(semid)) return -1;
    point();
    Sema& m = s.semas[semid];
    if (!m.used) return -1;
    if (m.count > 0) {
        m.count--;
        return semid;
    }
    if (s.unwinding) return -1;
    m.waiters.push_back(s.current);
    block(kWaitSema, semid);
    // deleted while waiting
    return validSema(semid) ? semid : -1;
}

int iPollSema(int semid) {
    if (!validSema(semid)) return -1;
    Sema& m = S().semas[semid];
    if (m.count <= 0) return -1;
    m.count--;
    return semid;
}

int PollSema(int semid) {
    int r = iPollSema(semid);
    point();
    return r;
}

int ReferSemaStatus(int semid, SemaParam* info) {
    if (!validSema(semid)) return -1;
    const Sema& m = S().semas[semid];
    if (info) {
        info->count = m.count;
        info->maxCount = m.maxCount;
        info->initCount = m.initCount;
        info->numWaitThreads = static_cast<int>(m.waiters.size());
        info->attr = m.attr;
        info->option = m.option;
    }
    return semid;
}

int AddIntcHandler(int cause, IntcHandler handler, int next) {
    if (!inRange(cause, kIntcCauses) || !handler) return -1;
    return addHandler(S().intc[cause], reinterpret_cast<void*>(handler), next);
}

int RemoveIntcHandler(int cause, int handlerId) {
    if (!inRange(cause, kIntcCauses)) return -1;
    return removeHandler(S().intc[cause], handlerId);
}

int AddDmacHandler(int channel, DmacHandler handler, int next) {
    if (!inRange(channel, kDmacChannels) || !handler) return -1;
    return addHandler(S().dmac[channel], reinterpret_cast<void*>(handler), next);
}

int RemoveDmacHandler(int channel, int handlerId) {
    if (!inRange(channel, kDmacChannels)) return -1;
    return removeHandler(S().dmac[channel], handlerId);
}

int iEnableIntc(int cause) {
    if (!inRange(cause, kIntcCauses)) return -1;
    S().intcMask |= 1u << cause;
    return 1;
}
int iDisableIntc(int cause) {
    if (!inRange(cause, kIntcCauses)) return -1;
    S().intcMask &= ~(1u << cause);
    return 1;
}
int iEnableDmac(int channel) {
    if (!inRange(channel, kDmacChannels)) return -1;
    S().dmacMask |= 1u << channel;
    return 1;
}
int iDisableDmac(int channel) {
    if (!inRange(channel, kDmacChannels)) return -1;
    S().dmacMask &= ~(1u << channel);
    return 1;
}
int EnableIntc(int cause) {
    int r = iEnableIntc(cause);
    point();
    return r;
}
int DisableIntc(int cause) { return iDisableIntc(cause); }
int EnableDmac(int channel) {
    int r = iEnableDmac(channel);
    point();
    return r;
}
int DisableDmac(int channel) { return iDisableDmac(channel); }

int DIntr() {
    State& s = S();
    if (s.inHandler) return 0;
    int was = s.intrEnabled ? 1 : 0;
    if (was) s.intrOffSince = s.now;
    s.intrEnabled = false;
    return was;
}

int EIntr() {
    State& s = S();
    if (s.inHandler) return 0;
    int was = s.intrEnabled ? 1 : 0;
    s.intrEnabled = true;
    point();
    return was;
}

void FlushCache(int) { point(); }
void iFlushCache(int) {}

u32 pltRead32(u32 address) { return static_cast<u32>(regRead(address, 32)); }
void pltWrite32(u32 address, u32 value) { regWrite(address, value, 32); }
u64 pltRead64(u32 address) { return regRead(address, 64); }
void pltWrite64(u32 address, u64 value) { regWrite(address, value, 64); }

void pltSpinWait() { spin(); }

void pltExit(int code) { host::stop(code); }

void pltExitFailing(int code, const char* line) {
    host::setExitReason(line);
    host::stop(code);
}

u8* pltScratchpad() {
    mapMemory();
    return fScratchpad;
}

u8* pltMainRam() {
    mapMemory();
    return fMainRam;
}

u8* host::dmaHeapMemory() {
    mapMemory();
    return fDmaHeap;
}

int pltRand() {
    // The console C library's generator: 64-bit LCG, top bits.
    static u64 fallback = 1;
    u64& x = fState ? S().randState : fallback;
    x = x * 6364136223846793005ull + 1;
    return static_cast<int>((x >> 32) & kPltRandMax);
}

void pltSrand(u32 seed) {
    if (fState) S().randState = seed;
}
