// The console kernel: threads, semaphores, interrupt and DMA-completion
// handlers, cache maintenance, hardware registers and the scratchpad.
//
// Console threads run as coroutines on one host thread and switch only inside
// kernel calls. Time is virtual; interrupts are delivered at kernel calls,
// waits, register reads and platform calls (see host/include/host/kernel.h).
#pragma once
#include "plt/types.h"

// ---- threads --------------------------------------------------------------

enum eThreadStatus {
    THS_RUN = 0x01,
    THS_READY = 0x02,
    THS_WAIT = 0x04,
    THS_SUSPEND = 0x08,
    THS_WAITSUSPEND = 0x0c,
    THS_DORMANT = 0x10,
};

enum eThreadWait {
    TSW_NONE = 0,
    TSW_SLEEP = 1,
    TSW_SEMA = 2,
    TSW_DELAY = 3,
};

struct ThreadParam {
    int status;
    void (*entry)(void*);
    void* stack;
    int stackSize;
    void* gpReg;
    int initPriority;
    int currentPriority;
    u32 attr;
    u32 option;
    int waitType;
    int waitId;
    int wakeupCount;
};

enum { kThreadMaxPriority = 127, kThreadMax = 256 };

int CreateThread(ThreadParam* param);
int DeleteThread(int thid);
int StartThread(int thid, void* arg);
// A thread that exits or is terminated has its stack unwound first, so the
// destructors of its locals run (without switching threads meanwhile).
void ExitThread();
void ExitDeleteThread();
int TerminateThread(int thid);
int GetThreadId();
int ChangeThreadPriority(int thid, int priority);
int iChangeThreadPriority(int thid, int priority);
int RotateThreadReadyQueue(int priority);
int iRotateThreadReadyQueue(int priority);
int ReferThreadStatus(int thid, ThreadParam* info);
int iReferThreadStatus(int thid, ThreadParam* info);
int SleepThread();
int WakeupThread(int thid);
int iWakeupThread(int thid);
int CancelWakeupThread(int thid);
int iCancelWakeupThread(int thid);
// Blocks the calling thread for the given number of microseconds of virtual time.
int DelayThread(u32 microseconds);

// ---- semaphores -----------------------------------------------------------

struct SemaParam {
    int count;
    int maxCount;
    int initCount;
    int numWaitThreads;
    u32 attr;
    u32 option;
};

int CreateSema(SemaParam* param);
int DeleteSema(int semid);
int SignalSema(int semid);
int iSignalSema(int semid);
int WaitSema(int semid);
int PollSema(int semid);
int iPollSema(int semid);
int ReferSemaStatus(int semid, SemaParam* info);

// ---- interrupts -----------------------------------------------------------

// Interrupt controller causes used by the game.
enum eIntcCause {
    INTC_GS = 0,
    INTC_VBLANK_START = 2,
    INTC_VBLANK_END = 3,
    INTC_TIM0 = 9,
    INTC_TIM1 = 10,
    INTC_TIM2 = 11,
    INTC_TIM3 = 12,
    kIntcCauses = 16,
};

enum { kDmacChannels = 10 };

// A handler returns non-zero to let the next handler of its cause run, 0 to
// stop the chain. `next` of AddIntcHandler/AddDmacHandler: -1 appends, 0
// puts the handler first.
typedef int (*IntcHandler)(int cause);
typedef int (*DmacHandler)(int channel);

int AddIntcHandler(int cause, IntcHandler handler, int next);
int RemoveIntcHandler(int cause, int handlerId);
int AddDmacHandler(int channel, DmacHandler handler, int next);
int RemoveDmacHandler(int channel, int handlerId);
int EnableIntc(int cause);
int DisableIntc(int cause);
int EnableDmac(int channel);
int DisableDmac(int channel);
int iEnableIntc(int cause);
int iDisableIntc(int cause);
int iEnableDmac(int channel);
int iDisableDmac(int channel);

// Disables interrupts; returns 1 when they were enabled before.
int DIntr();
// Enables interrupts and delivers the ones that came meanwhile.
int EIntr();

// Data-cache write-back. The host has no cache; a delivery point all the same.
void FlushCache(int mode);
void iFlushCache(int mode);

// ---- hardware registers ---------------------------------------------------

// Reads and writes of the console's hardware registers (DMA channels, VIF,
// GS privileged registers, timers). Reads are delivery points, so a loop
// that polls a register can never hang the single CPU.
u32 pltRead32(u32 address);
void pltWrite32(u32 address, u32 value);
u64 pltRead64(u32 address);
void pltWrite64(u32 address, u64 value);

// For a loop that polls memory an interrupt or a transfer changes: delivers
// what is pending and, when nothing is, lets virtual time run to the next event.
void pltSpinWait();

// ---- memory ---------------------------------------------------------------

enum : u32 {
    kScratchpadAddress = 0x70000000u,  // where the 16 KB scratchpad is mapped
    kScratchpadSize = 0x4000u,
    kMainRamSize = 0x04000000u,        // the block the game's arenas come from
    kDmaHeapSize = 0x02000000u,        // the memory pltDmaAlloc hands out
};

// The scratchpad's base pointer (its address is kScratchpadAddress).
u8* pltScratchpad();
// The game's main memory block, mapped low so that DMA addresses fit 28 bits.
u8* pltMainRam();

// Memory that DMA reads where it lies (an image sent as it is): 16-byte
// aligned blocks from a fixed low mapping, so their addresses fit a DMA tag
// whatever the C heap does. Null when it is used up (or for size 0).
void* pltDmaAlloc(u32 size);
void pltDmaFree(void* block);

// Cached, uncached and uncached-accelerated views of an address are one
// pointer here.
template <class T>
inline T* pltUncached(T* p) { return p; }

// Ends the program (the console's return to its boot menu). On the host the
// run ends cleanly with this exit code.
[[noreturn]] void pltExit(int code);
// Ends the program with a failure the host reports as its one line (the
// console would show it on screen and stop).
[[noreturn]] void pltExitFailing(int code, const char* line);

// ---- the C library generator (seedable so runs repeat) --------------------

enum { kPltRandMax = 0x7fffffff };
int pltRand();
void pltSrand(u32 seed);
