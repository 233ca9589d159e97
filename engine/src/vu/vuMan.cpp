/*
 * Sends DMA chains to VIF1 one after another and loads VU microcode modules. dmaManager starts a
 * chain at once when its state is idle and queues it otherwise; a completion interrupt reaches
 * vif1Callback(), through which Vif1Callback() runs the end callback and starts the next chain. A
 * second queue gathers chains for the end of the frame, and SendEndOfFrameChains() makes the
 * interrupt serve that queue instead. vuManager keeps microcode chains by id and remembers what
 * each unit holds, so LoadModule() can skip a repeated upload.
 */
#include "vu/vuMan.h"

#include <cstring>

#include "plt/dma.h"
#include "plt/kernel.h"
#include "tSystem/sysStatus.h"

// The registry first, then the queue: the order of their construction.
vuManager vuManager::manager;
dmaManager dmaManager::manager;
volatile s32 lockQueue = 0;

namespace {

enum : u32 {
    kChcrStartChain = 0x145,      // DIR 1, chain, ASP 0, TTE 1, TIE 0, STR 1
    kChcrStartChainTie = 0x1C5,   // the same with TIE 1
    kStatCis1 = 0x2,
};

void waitChannelIdle(u32 chcr) {
    while (pltRead32(chcr) & kDmaChcrStr) pltSpinWait();
}

}  // namespace

// ---- dmaManager ----------------------------------------------------------------

dmaManager::dmaManager() {
    // Kept out of Init(), which also runs from dmaManagerCreate(): the handler is still installed
    // then and must not be added twice.
    handlerInstalled = 0;
    Init();
}

void dmaManager::Init() {
    state = DMA_STATE_IDLE;
    mainQueue = dmaQueue{mainEntries, 0, 0, nullptr, kMainQueueSize};
    endOfFrameQueue = dmaQueue{endOfFrameEntries, 0, 0, nullptr, kEndOfFrameQueueSize};
    endOfFrameStarted = 0;
}

void dmaManager::ErrorAddHandlerFailed() { sysStatus::Error("dmaManager::dmaManager - AddDmacHandler failed\n"); }
void dmaManager::ErrorQueueFull() { sysStatus::Error("dmaManager::AddChainToQueue-queue full\n"); }
void dmaManager::ErrorStateNotHandled(dmaState s) {
    sysStatus::Error("dmaManager::AddChainToQueue-state %i not handled.\n", static_cast<int>(s));
}
void dmaManager::ErrorOnlyVif1Supported() {
    sysStatus::Error("dmaManager::AddChainToQueue-only PLT_DMA_VIF1 is supported.\n");
}

void dmaManager::kick(u32 chain, void (*startCallback)(), void (*endCallback)(), bool installHandler) {
    waitChannelIdle(D1_CHCR);
    if (installHandler && !handlerInstalled) {
        if (AddDmacHandler(PLT_DMA_VIF1, vif1Callback, -1) == -1) ErrorAddHandlerFailed();
        handlerInstalled = 1;
    }
    if (startCallback) startCallback();
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, chain);
    state = DMA_STATE_SENDING;
    // Clears an old completion flag, such as one left by a LoadModule() transfer; otherwise
    // EnableDmac() could let in an interrupt for a chain that has not started.
    pltWrite32(D_STAT, kStatCis1);
    // State and end callback are in place before the channel starts, as the interrupt may come
    // right after.
    mainQueue.pendingEndCallback = endCallback;
    EnableDmac(PLT_DMA_VIF1);
    pltWrite32(D1_CHCR, kChcrStartChain);
}

void dmaManager::AddChainToQueue(int channel, u32 chain, void (*startCallback)(), void (*endCallback)()) {
    if (channel != PLT_DMA_VIF1) ErrorOnlyVif1Supported();
    switch (state) {
    case DMA_STATE_IDLE:
        kick(chain, startCallback, endCallback, true);
        break;
    case DMA_STATE_SENDING:
        DIntr();
        // The interrupt can turn the state idle between the switch and DIntr(), so it is read
        // again with interrupts off. A chain queued in that case would wait with no completion to
        // start it.
        if (state == DMA_STATE_IDLE) {
            // The last chain completed in the meantime: start this one now.
            kick(chain, startCallback, endCallback, false);
        } else {
            lockQueue = 1;
            mainQueue.entries[mainQueue.head] = dmaQueueEntry{chain, startCallback, endCallback};
            mainQueue.head = (mainQueue.head + 1) % mainQueue.size;
            // Equal head and tail mean empty, so one entry has to stay unused: a queue of size 8
            // holds 7.
            if (mainQueue.head == mainQueue.tail) ErrorQueueFull();
            lockQueue = 0;
        }
        EIntr();
        break;
    default:
        ErrorStateNotHandled(state);
    }
}

int dmaManager::AddChainToEndOfFrameQueue(int channel, u32 chain, void (*startCallback)(), void (*endCallback)()) {
    if (channel != PLT_DMA_VIF1)
        sysStatus::Error("dmaManager::AddChainToEndOfFrameQueue-only PLT_DMA_VIF1 is supported.\n");
    if (endOfFrameStarted)
        sysStatus::Error("dmaManager::AddChainToEndOfFrameQueue-end of frame queue has already started.\n");
    dmaQueue& q = endOfFrameQueue;
    q.entries[q.head] = dmaQueueEntry{chain, startCallback, endCallback};
    q.head = (q.head + 1) % kEndOfFrameQueueSize;
    if (q.head == q.tail) sysStatus::Error("dmaManager::AddChainToEndOfFrameQueue-queue full\n");
    return 1;
}

void dmaManager::SendEndOfFrameChains() {
    dmaQueue& q = endOfFrameQueue;
    if (q.Empty()) return;
    endOfFrameStarted = 1;
    FlushCache(0);
    waitChannelIdle(D1_CHCR);
    if (!handlerInstalled) {
        if (AddDmacHandler(PLT_DMA_VIF1, vif1Callback, -1) == -1)
            sysStatus::Error("dmaManager::SendEndOfFrameChains - AddDmacHandler failed\n");
        handlerInstalled = 1;
    }
    const dmaQueueEntry e = q.entries[q.tail];
    if (e.startCallback) e.startCallback();
    // Only the first chain is started here; the rest follow from Vif1Callback().
    q.pendingEndCallback = e.endCallback;
    q.tail = (q.tail + 1) % kEndOfFrameQueueSize;
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, e.chain);
    state = DMA_STATE_SENDING;
    pltWrite32(D_STAT, kStatCis1);
    EnableDmac(PLT_DMA_VIF1);
    pltWrite32(D1_CHCR, kChcrStartChain);
}

// Runs inside the interrupt, and so do the callbacks it calls. They must not wait for the state to
// become idle, since that happens only after they return.
void dmaManager::Vif1Callback() {
    if (lockQueue) sysStatus::Error("dmaManager::Vif1Callback-queue is locked\n");
    dmaQueue& q = endOfFrameStarted ? endOfFrameQueue : mainQueue;
    if (q.pendingEndCallback) {
        q.pendingEndCallback();
        q.pendingEndCallback = nullptr;
    }
    if (q.tail == q.head) {
        state = DMA_STATE_IDLE;
        iFlushCache(0);
        iDisableDmac(PLT_DMA_VIF1);
        return;
    }
    const dmaQueueEntry e = q.entries[q.tail];
    pltWrite32(D1_QWC, 0);
    pltWrite32(D1_TADR, e.chain);
    state = DMA_STATE_SENDING;
    if (e.startCallback) e.startCallback();
    q.pendingEndCallback = e.endCallback;
    q.tail = (q.tail + 1) % q.size;
    pltWrite32(D1_CHCR, kChcrStartChainTie);
}

int vif1Callback(int channel) {
    if (channel != PLT_DMA_VIF1) return 1;
    const u32 stat = pltRead32(D_STAT);
    const u32 chcr = pltRead32(D1_CHCR);
    // The top half of CHCR holds the upper bits of the last tag: the id in bits 28 to 30, the
    // interrupt request in bit 31. A top hex digit of 7 gives id 7; F gives the same id with the
    // request set, which does not count as complete.
    const u32 tagId = (chcr >> 28) & 7;
    // An interrupt may also come from a bus error or a tag in mid-chain, and the next chain must
    // not start then. A ret tag ends the chain only when the address stack is empty.
    const bool complete = !(stat & kDmaStatBeis) && ((chcr >> 2) & 3) == 1 && !(chcr >> 31) &&
                          (tagId == PLT_DMA_REFE || tagId == PLT_DMA_END ||
                           (tagId == PLT_DMA_RET && (chcr & kDmaChcrAspMask) == 0));
    if (complete) dmaManager::manager.Vif1Callback();
    __sync_synchronize();
    return 1;
}

// Relies on the interrupt to turn the state idle, so interrupts must be on if a chain is still
// running.
void dmaManagerCreate() {
    while (dmaManager::manager.state != DMA_STATE_IDLE) pltSpinWait();
    dmaManager::manager.Init();
}

void dmaManagerDestroy() { dmaManagerCreate(); }

// ---- vuManager -------------------------------------------------------------------

void vuManager::InvalidateModules() {
    for (Module& m : modules) {
        // This id marks a free record and must not be used for a module; as s32 it equals the -1
        // in resident.
        m.id = 0xFFFFFFFFu;
        std::memset(m.name, 0, sizeof m.name);
        m.chain = nullptr;
    }
    resident[0] = resident[1] = -1;
}

int vuManager::RegisterModule(u32 id, const char* name, void* chain) {
    const u32* words = static_cast<const u32*>(chain);
    // Looks at the first four words only, with bit 31 masked off because it is the interrupt flag
    // of a VIF code. If no mpg is found, the module is still registered after the warning.
    bool mpg = false;
    for (int i = 0; i < 4; i++)
        if (((words[i] >> 24) & 0x7F) == PLT_VIF_MPG) mpg = true;
    if (!mpg)
        sysStatus::Warning("vuManager::RegisterModule - cannot find an mpg code near address 0x%x for %s\n",
                           static_cast<u32>(reinterpret_cast<uintptr_t>(chain)), name);
    Module* freeRecord = nullptr;
    for (Module& m : modules) {
        if (m.id == id) {
            if (std::strncmp(m.name, name, kNameLength) == 0 && m.chain == chain) return 1;
            char registered[kNameLength + 1] = {};
            std::memcpy(registered, m.name, kNameLength);
            sysStatus::Error("vuManager::RegisterModule - id %i already registered as %s", static_cast<int>(id),
                             registered);
        }
        // The scan goes on past a free record, since the same id may stand further on.
        if (m.id == 0xFFFFFFFFu && !freeRecord) freeRecord = &m;
    }
    if (!freeRecord) return 0;
    freeRecord->id = id;
    freeRecord->chain = chain;
    // At most 16 characters, not necessarily terminated.
    const size_t length = strnlen(name, kNameLength);
    std::memset(freeRecord->name, 0, kNameLength);
    std::memcpy(freeRecord->name, name, length);
    return 1;
}

int vuManager::LoadModule(VectorUnit unit, u32 id) {
    if (resident[unit] == static_cast<s32>(id)) return 1;
    const Module* record = nullptr;
    for (const Module& m : modules)
        if (m.id == id) record = &m;
    if (!record) return 0;
    if (unit == VU0) {
        while (pltRead32(VIF0_STAT) & kVifStatVew) pltSpinWait();
        waitChannelIdle(D0_CHCR);
    } else {
        // An idle channel is not enough: the interrupt may be about to start the next queued
        // chain, so the state must leave SENDING too.
        waitChannelIdle(D1_CHCR);
        while (dmaManager::manager.state == DMA_STATE_SENDING) pltSpinWait();
    }
    PltDmaChan* chan = pltDmaGetChan(unit == VU0 ? PLT_DMA_VIF0 : PLT_DMA_VIF1);
    chan->qwc = 0;
    // The DMA needs a physical address, so the top bits go: 0x20100000 becomes 0x00100000.
    chan->tadr = static_cast<u32>(reinterpret_cast<uintptr_t>(record->chain)) & 0x0FFFFFFFu;
    // The mask 0xBC clears the mode, address stack and tag interrupt bits left from earlier use
    // before the start value is added.
    chan->chcr = (static_cast<u32>(chan->chcr) & ~0xBCu) | kChcrStartChain;
    // Noted when the upload has started, not when it has ended; later users of the channel have to
    // wait until it is idle, as kick() does.
    resident[unit] = static_cast<s32>(id);
    return 1;
}

void vuManagerCreate() { vuManager::manager.Init(); }
void vuManagerDestroy() { vuManager::manager.Init(); }
