// The host side of the kernel: what the other host components (GS, DMA,
// disc, pads, display, sound) and the tests use. Game code never includes it.
#pragma once
#include <string>
#include <cstdio>
#include "plt/kernel.h"

namespace host {

// ---- virtual time ---------------------------------------------------------

// Virtual time counts ticks of 1/442,380,000 s: a whole number of ticks for a
// bus cycle (3), a PAL field (8,847,600) and an NTSC field (7,380,373).
typedef s64 Ticks;
constexpr Ticks kTicksPerSecond = 442380000;
constexpr Ticks kTicksPerBusCycle = 3;          // bus clock 147.46 MHz
constexpr Ticks kPalField = kTicksPerSecond / 50;
constexpr Ticks kNtscField = kTicksPerSecond / 60000 * 1001;
constexpr Ticks kPalHblank = kTicksPerSecond / 15625;
constexpr Ticks kNtscHblank = kNtscField * 2 / 525;
// The vertical blank lasts this long before its end interrupt.
constexpr Ticks kVblankLength = kTicksPerSecond / 1000 * 22 / 10;

enum eVideoMode { kVideoPal, kVideoNtsc };

Ticks now();
Ticks microseconds(u32 us);
// The field count since the kernel started (vertical-blank starts delivered).
u64 fieldCount();
void setVideoMode(eVideoMode mode);
eVideoMode videoMode();

// A one-shot device event at an absolute virtual time; runs at a delivery
// point with interrupts disabled, like a handler, and also while the running
// thread has interrupts disabled (devices go on working then: a spin-wait
// under DIntr lets time run to it). Returns an id for cancelEvent.
typedef void (*EventFn)(void* context);
int scheduleEvent(Ticks at, EventFn fn, void* context);
// The same for what is an interrupt on the console (an alarm, a device's
// callback into the program): once due it waits until interrupts are enabled.
int scheduleInterrupt(Ticks at, EventFn fn, void* context);
void cancelEvent(int id);

// Host hooks run at every vertical-blank start before the game's handlers
// (the display's field toggle and picture output use them).
typedef void (*VblankHook)(void* context);
void addVblankHook(VblankHook hook, void* context);

// Raises an interrupt: it is delivered at the next delivery point.
void raiseIntc(int cause);
void raiseDmac(int channel);

// Runs what is pending now (a delivery point). Any model may call it.
void deliver();

// Blocks the current thread until `ready(context)` holds, letting virtual
// time and other threads run meanwhile (used by VSync, DMA and disc waits).
typedef bool (*ReadyFn)(void* context);
void waitUntil(ReadyFn ready, void* context, const char* what);

// ---- hardware registers ---------------------------------------------------

struct RegisterModel {
    u64 (*read)(void* context, u32 address, int bits);
    void (*write)(void* context, u32 address, u64 value, int bits);
    void* context;
};
// Attaches a model to [base, base + size). Later attachments win.
void mapRegisters(u32 base, u32 size, const RegisterModel& model);

// ---- running ----------------------------------------------------------------

struct KernelConfig {
    u32 mainStackSize = 64 * 1024;  // the console size; the host adds room of its own
    int mainPriority = 1;
    u64 fieldLimit = 0;             // stop cleanly after this many fields (0: none)
    FILE* trace = nullptr;          // a line per switch and interrupt, for tests
    u32 randSeed = 1;
};

// Boots the kernel and runs `entry` as the main thread until it returns or
// exits, every thread has ended, the field limit is reached or the program
// stops (a deadlock, a fatal error). Returns the exit code. The kernel is
// reset first, so a test can run it again and again.
int run(int (*entry)(int, char**), int argc, char** argv, const KernelConfig& config);

// Stops the run from any thread (an error, the demo launcher's end call).
// Every console thread's stack unwinds before run() returns, so the
// destructors of their locals run; the first stop's code is the run's.
[[noreturn]] void stop(int exitCode);
// The line a failing run ends with (set by the game's fatal error before it
// stops); empty when none was given.
void setExitReason(const char* line);
const std::string& exitReason();

// Callbacks run when a run ends, in reverse order (picture output, logs).
typedef void (*ExitHook)(void* context);
void addExitHook(ExitHook hook, void* context);

// Writes a kernel message ("kernel: ...") to stderr.
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with exit code 1 and this line as its reason (the program
// prints it once, as its one failure line).
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Resets the kernel state between runs (called by run()).
void reset();

// Callbacks run at the end of every reset(), once the new kernel state exists:
// host components (the DMA controller, VIF, VU) attach their registers there.
// The list itself survives resets; adding the same hook twice adds it once.
typedef void (*ResetHook)(void* context);
void addResetHook(ResetHook hook, void* context);

// True while run() is running the console (between boot and stop).
bool running();

// The fixed low mapping pltDmaAlloc hands out (kDmaHeapSize bytes).
u8* dmaHeapMemory();

}  // namespace host
