// The sound library's loader calls (banks and MMD files through the
// driver's loader server), the disc reads that go through the driver while
// it streams, and the start and end of VAG streaming.
#include <cstring>

#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "plt/sif.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysPrintf.h"

extern PltSifClientData gSLClientLoaderData;

namespace {

// Stands in the return word while no answer has arrived, so a real answer has to differ from it.
constexpr u32 kMarker = 0xFFFFFFFFu;

enum eLoad { kByName, kByLoc, kFromMemory };

// Describes one loader call, so that a single waiting routine and a single callback routine can
// serve all of them. function is the number passed to the RPC, shape selects the payload layout
// and the disc check, and bank turns on the handling of a failed call in the waiting form. A null
// text means that the refusal is silent.
struct LoadKind {
    u32 function;
    eLoad shape;
    bool bank;
    const char* inProgress;  // waiting form; null: none
    const char* inProgressCB;
    const char* cdBusy;
    const char* cdBusyCB;
    const char* callFailed;
};

const LoadKind kBankLoad = {2, kByName, true, "snd_BankLoad: Load already in progress!\n",
                            "snd_BankLoad_CB: Load already in progress!\n", nullptr, nullptr,
                            "snddrv: RPC call has failed inside snd_BankLoad\n"};
const LoadKind kBankLoadByLoc = {3, kByLoc, true, "snd_BankLoadByLoc: Load already in progress!\n", nullptr,
                                 "snd_BankLoadByLoc: CD BUSY!\n", nullptr,
                                 "snddrv: RPC call has failed inside snd_BankLoadByLoc\n"};
const LoadKind kMMDLoad = {4, kByName, false, nullptr, nullptr, nullptr, nullptr, nullptr};
const LoadKind kMMDLoadByLoc = {5, kByLoc, false, nullptr, nullptr, nullptr, nullptr, nullptr};
const LoadKind kBankLoadFromEE = {87, kFromMemory, true, "snd_BankLoadFromEE: Load already in progress!\n",
                                  "snd_BankLoadFromEE_CB: Load already in progress!\n", "snd_BankLoadFromEE: CD BUSY!\n",
                                  "snd_BankLoadFromEE_CB: CD BUSY!\n",
                                  "snddrv: RPC call has failed inside snd_BankLoadFromEE\n"};
const LoadKind kBankLoadFromIOP = {89, kFromMemory, true, "snd_BankLoadFromIOP: Load already in progress!\n",
                                   "snd_BankLoadFromIOP_CB: Load already in progress!\n",
                                   "snd_BankLoadFromIOP: CD BUSY!\n", "snd_BankLoadFromIOP_CB: CD BUSY!\n",
                                   "snddrv: RPC call has failed inside snd_BankLoadFromIOP\n"};

// All loads share one client structure, so the previous call has to be finished before the
// structure is used again. Each round also flushes the sound commands, which keeps them moving
// during the wait.
void waitLoaderIdle() {
    while (pltSifCheckStatRpc(&gSLClientLoaderData)) {
        Printf("snddrv: RPC collision!\n");
        snd_FlushSoundCommands();
        FlushCache(0);
    }
}

// Fills the payload; the byte count, or -1 for a name that does not fit.
int fill(const LoadKind& k, const char* name, u32 a, u32 b) {
    if (k.shape == kByName) {
        const size_t len = name ? std::strlen(name) : 0;
        // A longer name would run past the 256-byte block.
        if (len > kSndLoadNameMax) {
            Printf("snd_BankLoad: name %s is too long (max is %i)\n", name, static_cast<int>(kSndLoadNameMax));
            return -1;
        }
        std::memcpy(gSyncStringBuffer, &a, 4);
        std::memcpy(gSyncStringBuffer + 4, name ? name : "", len + 1);
        // Four bytes for the word, the characters and the terminator: the name "test" gives 4 + 4
        // + 1 = 9. A null name is sent as an empty one, 5 bytes.
        return static_cast<int>(len) + 5;
    }
    gLoadParams[0] = a;
    gLoadParams[1] = b;
    // Both words are stored in either case, but a load from memory sends only the first, the
    // address.
    return k.shape == kByLoc ? 8 : 4;
}

// Has to pick the same buffer that fill wrote for this shape.
const void* payload(const LoadKind& k) {
    return k.shape == kByName ? static_cast<const void*>(gSyncStringBuffer) : static_cast<const void*>(gLoadParams);
}

// Returns the loader's answer, or 0 when the load is refused or a bank call fails. The local error
// is cleared at the start, so an older failure is not reported for this load.
u32 loadAndWait(const LoadKind& k, const char* name, u32 a, u32 b) {
    gLocalLoadError = 0;
    // loadWithCallback raises this flag; the waiting form checks it but does not raise it itself.
    if (gLoadBusy) {
        if (k.inProgress) Printf("%s", k.inProgress);
        return 0;
    }
    // Mode 1 only polls, so a disc read in progress refuses the load instead of delaying it. Loads
    // by name skip this check.
    if (k.shape != kByName && snd_StreamSafeCdSync(1) == 1) {
        if (k.cdBusy) Printf("%s", k.cdBusy);
        return 0;
    }
    const int size = fill(k, name, a, b);
    if (size < 0) return 0;
    // The marker must be in place before the call goes out; stored afterwards, it could wipe out
    // an answer that had already arrived.
    gLoadReturnValue = kMarker;
    waitLoaderIdle();
    const int r = pltSifCallRpc(&gSLClientLoaderData, k.function, PLT_SIF_RPC_M_NOWAIT, payload(k), size,
                                const_cast<u32*>(&gLoadReturnValue), 4, nullptr, nullptr);
    if (k.bank && r < 0) {
        Printf("%s", k.callFailed);
        gLocalLoadError = kSndLocalLoadError;
        // Nothing answers a refused call: the word must not stay armed.
        gLoadReturnValue = 0;
        return 0;
    }
    for (;;) {
        // The answer is written to memory from outside the CPU, so the cache is flushed on each
        // pass to keep the loop from reading an old copy.
        FlushCache(0);
        if (gLoadReturnValue != kMarker) return gLoadReturnValue;
    }
}

// 1 when sent, 0 when refused.
int loadWithCallback(const LoadKind& k, const char* name, u32 a, u32 b, SndCompleteProc cb, u64 user) {
    gLocalLoadError = 0;
    if (gLoadBusy) {
        if (k.inProgressCB) Printf("%s", k.inProgressCB);
        return 0;
    }
    if (k.shape != kByName && snd_StreamSafeCdSync(1) == 1) {
        if (k.cdBusyCB) Printf("%s", k.cdBusyCB);
        return 0;
    }
    const int size = fill(k, name, a, b);
    if (size < 0) return 0;
    // The callback is recorded before the call is made, so it is already in place when the answer
    // comes.
    gLoadReturnDef = {cb, user};
    gLoadReturnValue = kMarker;
    waitLoaderIdle();
    gLoadBusy = 1;
    pltSifCallRpc(&gSLClientLoaderData, k.function, PLT_SIF_RPC_M_NOWAIT, payload(k), size,
                  const_cast<u32*>(&gLoadReturnValue), 4, nullptr, nullptr);
    return 1;
}

}  // namespace

u32 snd_BankLoad(const char* name, u32 word) { return loadAndWait(kBankLoad, name, word, 0); }
int snd_BankLoad_CB(const char* name, u32 word, SndCompleteProc cb, u64 user) {
    return loadWithCallback(kBankLoad, name, word, 0, cb, user);
}
u32 snd_BankLoadByLoc(int sector, int offset) {
    return loadAndWait(kBankLoadByLoc, nullptr, static_cast<u32>(sector), static_cast<u32>(offset));
}
void snd_BankLoadByLoc_CB(int sector, int offset, SndCompleteProc cb, u64 user) {
    // The 0 for a refused load is dropped here, so the caller does not learn of it from this
    // function.
    loadWithCallback(kBankLoadByLoc, nullptr, static_cast<u32>(sector), static_cast<u32>(offset), cb, user);
}
u32 snd_MMDLoad(const char* name, u32 word) { return loadAndWait(kMMDLoad, name, word, 0); }
int snd_MMDLoad_CB(const char* name, u32 word, SndCompleteProc cb, u64 user) {
    return loadWithCallback(kMMDLoad, name, word, 0, cb, user);
}
u32 snd_MMDLoadByLoc(int sector, int offset) {
    return loadAndWait(kMMDLoadByLoc, nullptr, static_cast<u32>(sector), static_cast<u32>(offset));
}
void snd_MMDLoadByLoc_CB(int sector, int offset, SndCompleteProc cb, u64 user) {
    loadWithCallback(kMMDLoadByLoc, nullptr, static_cast<u32>(sector), static_cast<u32>(offset), cb, user);
}
u32 snd_BankLoadFromEE(u32 address) { return loadAndWait(kBankLoadFromEE, nullptr, address, 0); }
void snd_BankLoadFromEE_CB(u32 address, SndCompleteProc cb, u64 user) {
    loadWithCallback(kBankLoadFromEE, nullptr, address, 0, cb, user);
}
u32 snd_BankLoadFromIOP(u32 address) { return loadAndWait(kBankLoadFromIOP, nullptr, address, 0); }
void snd_BankLoadFromIOP_CB(u32 address, SndCompleteProc cb, u64 user) {
    loadWithCallback(kBankLoadFromIOP, nullptr, address, 0, cb, user);
}

// A failure noted on this side takes priority and is handed out once, then cleared. With none
// pending, the driver is asked with command 82.
u32 snd_GetLastLoadError() {
    if (gLocalLoadError) {
        const u32 e = static_cast<u32>(gLocalLoadError);
        gLocalLoadError = 0;
        return e;
    }
    return snd_SendIOPCommandAndWait(82, 0, nullptr);
}

// ---- stream-safe reads ------------------------------------------------------------------

int snd_StreamSafeCdRead(int sector, int count, void* buffer, const PltCdRMode* mode) {
    if (!gStreamingInited) return pltCdRead(static_cast<u32>(sector), static_cast<u32>(count), buffer, mode);
    if (snd_StreamSafeCdSync(1) == 1) return 0;
    // Marked as running before the command is sent, because snd_StreamSafeCdSync takes a 0 here as
    // the end of the read. Word 4 is what snd_StreamSafeCdGetError returns, so the last error is
    // cleared too.
    gStats[0] = 1;
    gStats[4] = 0;
    const u32 w[3] = {static_cast<u32>(sector), static_cast<u32>(count),
                      static_cast<u32>(reinterpret_cast<uintptr_t>(buffer))};
    snd_SendIOPCommandNoWait(56, 12, w, nullptr, 0);
    gSSRead = 1;
    gSSReadDone = 0;
    return 1;
}

// While streaming, mode 1 returns at once with 1 for a running read and 0 for a finished one.
// Other modes loop until the read is over and return 0.
int snd_StreamSafeCdSync(int mode) {
    if (!gStreamingInited) return pltCdSync(mode);
    for (;;) {
        FlushCache(0);
        gSSReadDone = gStats[0] == 0;
        if (gSSReadDone) return 0;
        if (mode == 1) return 1;
        snd_FlushSoundCommands();
        FlushCache(0);
        // The read ends at a delivery point of the driver's refills.
        pltSpinWait();
    }
}

int snd_StreamSafeCdBreak() {
    if (!gStreamingInited) return pltCdBreak();
    // The 1 returned below says that the break was queued, not that the read has stopped.
    snd_SendIOPCommandNoWait(55, 0, nullptr, nullptr, 0);
    return 1;
}

int snd_StreamSafeCdGetError() {
    if (!gStreamingInited) return pltCdGetError();
    FlushCache(0);
    return static_cast<int>(gStats[4]);
}

void (*snd_StreamSafeCdCallback(void (*callback)(int)))(int) {
    if (!gStreamingInited) return pltCdCallback(callback);
    // The old callback is returned so that the caller can restore it. This slot is separate from
    // the platform's, and a callback set before streaming began is not carried over.
    void (*previous)(int) = gCdCallback;
    gCdCallback = callback;
    return previous;
}

// ---- VAG streaming ------------------------------------------------------------------------

u32 snd_InitVAGStreamingEx(int a, int b, int c, int d) {
    if (gStreamingInited == 1) return 0;
    if (gLoadBusy)
        while (snd_FlushSoundCommands()) {
        }
    // Streaming is not marked as on yet, so this waits on the platform's own disc call.
    snd_StreamSafeCdSync(0);
    const u32 w[4] = {static_cast<u32>(a), static_cast<u32>(b), static_cast<u32>(c), static_cast<u32>(d)};
    const u32 answer = snd_SendIOPCommandAndWait(42, 16, w);
    // The driver's answer doubles as the flag that switches the disc functions above: an answer of
    // 0 leaves them on the platform path.
    gStreamingInited = static_cast<int>(answer);
    return answer;
}

void snd_CloseVAGStreaming() {
    if (!gStreamingInited) return;
    while (gLoadBusy) snd_FlushSoundCommands();
    snd_StreamSafeCdSync(0);
    snd_SendIOPCommandAndWait(53, 0, nullptr);
    // Cleared last, because the sync above must still wait for the driver's read and not for the
    // platform's.
    gStreamingInited = 0;
}
