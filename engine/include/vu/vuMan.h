// The DMA chain queue of the VIF1 channel and the registry of the program's
// vector-unit microprograms.
//
// Every drawer hands its VU1 chain to dmaManager::AddChainToQueue: a chain
// starts at once when the channel is idle, otherwise it waits in a ring and
// the DMAC channel-1 completion handler starts it. Chains that read the
// finished frame wait in the end-of-frame ring until engEndFrame.
#pragma once
#include <cstddef>
#include "plt/types.h"

enum dmaState : s32 {
    DMA_STATE_IDLE = 0,
    DMA_STATE_SENDING = 1,
};

struct dmaQueueEntry {
    u32 chain;                 // address of the chain's first DMA tag (D1_TADR)
    void (*startCallback)();
    void (*endCallback)();
};
static_assert(sizeof(dmaQueueEntry) == 12);

struct dmaQueue {
    dmaQueueEntry* entries;
    s32 head;                  // where the next entry is written
    s32 tail;                  // the next entry to start
    void (*pendingEndCallback)();
    s32 size;

    int Count() const { return head - tail + (head < tail ? size : 0); }
    bool Empty() const { return head == tail; }
};
static_assert(sizeof(dmaQueue) == 20);

class dmaManager {
public:
    enum { kMainQueueSize = 128, kEndOfFrameQueueSize = 16 };

    volatile dmaState state;
    s32 handlerInstalled;
    dmaQueueEntry mainEntries[kMainQueueSize];
    dmaQueue mainQueue;
    dmaQueueEntry endOfFrameEntries[kEndOfFrameQueueSize];
    dmaQueue endOfFrameQueue;
    volatile s32 endOfFrameStarted;

    static dmaManager manager;

    dmaManager();
    ~dmaManager() {}

    void Init();
    void AddChainToQueue(int channel, u32 chain, void (*startCallback)(), void (*endCallback)());
    int AddChainToEndOfFrameQueue(int channel, u32 chain, void (*startCallback)(), void (*endCallback)());
    void SendEndOfFrameChains();
    void ClearEndOfFrameChains() { endOfFrameStarted = 0; }
    void Vif1Callback();

    [[noreturn]] static void ErrorAddHandlerFailed();
    [[noreturn]] static void ErrorQueueFull();
    [[noreturn]] static void ErrorStateNotHandled(dmaState state);
    [[noreturn]] static void ErrorOnlyVif1Supported();

private:
    void kick(u32 chain, void (*startCallback)(), void (*endCallback)(), bool installHandler);
};
static_assert(offsetof(dmaManager, mainQueue) == 8 + 128 * 12);
static_assert(offsetof(dmaManager, endOfFrameQueue) == 8 + 128 * 12 + 20 + 16 * 12);

// Set while a queuing call writes into the main ring.
extern volatile s32 lockQueue;

// The DMAC channel-1 completion handler.
int vif1Callback(int channel);

void dmaManagerCreate();
void dmaManagerDestroy();

// ---- the VU microprogram registry -------------------------------------------

enum VectorUnit : s32 { VU0 = 0, VU1 = 1 };

class vuManager {
public:
    enum { kMaxModules = 32, kNameLength = 16 };

    struct Module {
        u32 id;                 // 0xFFFFFFFF marks a free record
        char name[kNameLength]; // not necessarily terminated
        void* chain;            // the module's upload chain
    };

    Module modules[kMaxModules];
    s32 resident[2];            // id last uploaded to VU0 and VU1, -1 when unknown

    static vuManager manager;

    vuManager() { Init(); }
    ~vuManager() { InvalidateModules(); }

    void Init() { InvalidateModules(); }
    int RegisterModule(u32 id, const char* name, void* chain);
    int LoadModule(VectorUnit unit, u32 id);
    void InvalidateCurrentModules() { resident[0] = resident[1] = -1; }
    void InvalidateModules();
};
static_assert(sizeof(vuManager::Module) == 24);
static_assert(sizeof(vuManager) == 32 * 24 + 8);

void vuManagerCreate();
void vuManagerDestroy();
