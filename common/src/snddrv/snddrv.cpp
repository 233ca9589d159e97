// The sound library's protocol: two alternating command batches, single
// waiting calls, the per-frame poll that hands answers to their callbacks,
// and the loader's completion.
#include "snddrv/snddrv.h"

#include <cstring>

#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "plt/sif.h"
#include "tSystem/sysPrintf.h"

alignas(64) u8 gSndCommandBuffer1[kSndBatchBytes];
alignas(64) u8 gSndCommandBuffer2[kSndBatchBytes];
SndReturnDef gSndCommandReturnDef1[kSndBatchCommands];
SndReturnDef gSndCommandReturnDef2[kSndBatchCommands];
alignas(64) u32 gActualReturnValues1[264];
alignas(64) u32 gActualReturnValues2[264];
u8* gSndCommandBuffePtr[2];
SndReturnDef* gSndCommandReturnDefPtr[2];
u32* gReturnValuesPtr[2];
// Bytes still unused in each batch. Together with the count in the batch's first word it decides
// whether another command fits.
int gCommandBuffeBytesAvail[2];
// Index of the batch that takes new commands. The last one sent is 1 minus this.
int gCommandFillBuffer;
alignas(64) u32 gSyncSendBuffer[16];
alignas(64) u32 gSyncBuffer[16];
// Reply block of the call in progress, or null when there is none. Comparing it with gSyncBuffer
// tells a single call from a batch.
volatile u32* gCommBusy;
// Number of answer words expected between the two markers of the block at gCommBusy.
int gAwaitingInts;
int gCaching;
alignas(64) volatile u32 gStats[16];
int gLoadBusy;
alignas(64) volatile u32 gLoadReturnValue;
SndReturnDef gLoadReturnDef;
alignas(64) u32 gLoadParams[8];
alignas(64) u8 gSyncStringBuffer[256];
int gLocalLoadError;
int gStreamingInited;
int gSSRead;
int gSSReadDone;
void (*gCdCallback)(int);

PltSifClientData gSLClientData;
PltSifClientData gSLClientLoaderData;

namespace {

constexpr u32 kMarker = 0xFFFFFFFFu;
// A batch starts with its 4-byte command count, so an empty one has that much less room.
constexpr int kBatchFree = kSndBatchBytes - 4;

u32 count(int batch) {
    u32 n;
    std::memcpy(&n, gSndCommandBuffePtr[batch], 4);
    return n;
}
void setCount(int batch, u32 n) { std::memcpy(gSndCommandBuffePtr[batch], &n, 4); }

void emptyBatch(int batch) {
    setCount(batch, 0);
    gCommandBuffeBytesAvail[batch] = kBatchFree;
}

void bind(PltSifClientData* client, u32 id, int line) {
    for (;;) {
        // A negative result is fatal and spins here for good. Success alone does not mean the
        // server exists yet, so the bind repeats until client->server is filled in.
        if (pltSifBindRpc(client, id, 0) < 0) {
            Printf("error: pltSifBindRpc in %s, at line %d\n", "snddrv", line);
            for (;;) pltSpinWait();
        }
        if (client->server) return;
        // The console counts down a busy-wait here; the bind itself lets time run.
    }
}

// Before every call to the command server.
void waitCommandServerIdle() {
    // The callers have already set gCommBusy, so the flush in this loop cannot slip a batch of its
    // own in front of their call.
    while (pltSifCheckStatRpc(&gSLClientData)) {
        Printf("snddrv: RPC collision!\n");
        snd_FlushSoundCommands();
        FlushCache(0);
    }
}

// The n answers lie in words 1 to n, framed by a marker at each end. With n = 3 the markers are
// words 0 and 4.
bool markersSet(volatile u32* block, int n) { return block[0] == kMarker && block[n + 1] == kMarker; }

}  // namespace

// ---- start and stop -------------------------------------------------------------------

u32 snd_StartSoundSystem() {
    // These pointers come first: emptyBatch writes through them, and snd_FlushSoundCommands takes
    // a null first pointer to mean that the library has not started.
    gSndCommandBuffePtr[0] = gSndCommandBuffer1;
    gSndCommandBuffePtr[1] = gSndCommandBuffer2;
    gSndCommandReturnDefPtr[0] = gSndCommandReturnDef1;
    gSndCommandReturnDefPtr[1] = gSndCommandReturnDef2;
    gReturnValuesPtr[0] = gActualReturnValues1;
    gReturnValuesPtr[1] = gActualReturnValues2;
    pltSifInitRpc(0);
    bind(&gSLClientData, kSndCommandServer, 110);
    gLoadBusy = 0;
    gLoadReturnDef = {nullptr, 0};
    gLoadReturnValue = 0;
    bind(&gSLClientLoaderData, kSndLoaderServer, 131);
    gStats[0] = 0;
    gStats[4] = 0;
    // A driver just started streams nothing and reads nothing.
    gStreamingInited = 0;
    gSSRead = gSSReadDone = 0;
    // The closing snd_SendIOPCommandAndWait looks at gCommBusy, gCaching and the fill batch's
    // count, so all of them must be reset before it.
    emptyBatch(0);
    emptyBatch(1);
    gCommandFillBuffer = 0;
    gCommBusy = nullptr;
    gCaching = 0;
    u32 address = static_cast<u32>(reinterpret_cast<uintptr_t>(gStats));
    return snd_SendIOPCommandAndWait(0, 4, &address);
}

void snd_StopSoundSystem() {
    snd_SendIOPCommandAndWait(1, 0, nullptr);
    gStreamingInited = 0;
}

// ---- sending --------------------------------------------------------------------------

void snd_PrepareReturnBuffer(volatile u32* block, int n) {
    // Reply blocks are reused, so the old markers are wiped before the call goes out. Otherwise
    // the previous reply would pass for the new one.
    gAwaitingInts = n;
    block[n + 1] = 0;
    block[0] = 0;
    gCommBusy = block;
}

int snd_GotReturns() {
    // The reply is written to memory behind the processor's cache, so the cache is flushed before
    // the markers are read.
    FlushCache(0);
    if (!gCommBusy) return 1;
    if (pltSifCheckStatRpc(&gSLClientData)) return 0;
    if (markersSet(gCommBusy, gAwaitingInts)) {
        gCommBusy = nullptr;
        return 1;
    }
    // The call stays pending here, and the next poll looks at the markers again.
    Printf("snddrv: Sif says RPC isn't busy, but we still don't have returns from the IOP!\n");
    return 0;
}

void snd_SendIOPCommandNoWait(int command, int size, const void* payload, SndCompleteProc callback, u64 userData) {
    // A larger payload never fits an empty batch: the caller would stall for ever.
    if (size < 0 || size > kBatchFree - 4) {
        Printf("snd_SendIOPCommandNoWait: command %d payload of %d bytes refused (max is %i)\n", command, size,
               kBatchFree - 4);
        return;
    }
    // With nothing pending, a command without payload or callback skips the batch. Its reply takes
    // 12 bytes: marker, one answer, marker.
    if (!gCaching && !gCommBusy && size == 0 && !callback) {
        snd_PrepareReturnBuffer(gSyncBuffer, 1);
        waitCommandServerIdle();
        pltSifCallRpc(&gSLClientData, static_cast<u32>(command), PLT_SIF_RPC_M_NOWAIT, nullptr, 0, gSyncBuffer, 12,
                      nullptr, nullptr);
        return;
    }
    // Header plus payload, rounded up to whole words so the next header stays aligned. A payload
    // of 5 bytes needs (5 + 7) & ~3 = 12.
    const int need = (size + 4 + 3) & ~3;
    int attempts = 0;
    bool wasCaching = false;
    bool reported = false;
    while (count(gCommandFillBuffer) >= kSndBatchCommands || gCommandBuffeBytesAvail[gCommandFillBuffer] < need) {
        // Caching has to be suspended while the batch is full: the flush below sends nothing while
        // it is on, and this loop would never end.
        if (gCaching) {
            gCaching = 0;
            wasCaching = true;
        }
        snd_FlushSoundCommands();
        attempts++;
        // Read again because the flush may have sent the full batch and switched to the other one.
        const int b = gCommandFillBuffer;
        if (!reported && (count(b) >= kSndBatchCommands || gCommandBuffeBytesAvail[b] < need)) {
            Printf("snd_SendIOPCommandNoWait: BUFFER %d FULL(%d)! Sound stalled waiting for IOP comands to finish!\n",
                   b, static_cast<int>(count(b)));
            reported = true;
        }
    }
    if (attempts) {
        Printf("snd_SendIOPCommandNoWait: continueing (%d).\n", attempts);
        if (wasCaching) gCaching = 1;
    }
    const int b = gCommandFillBuffer;
    // The write position is the number of bytes used. In an empty batch that is 4, just behind the
    // count.
    u8* at = gSndCommandBuffePtr[b] + (kSndBatchBytes - gCommandBuffeBytesAvail[b]);
    const u16 header[2] = {static_cast<u16>(command), static_cast<u16>(size)};
    std::memcpy(at, header, 4);
    if (size) std::memcpy(at + 4, payload, static_cast<size_t>(size));
    gCommandBuffeBytesAvail[b] -= need;
    // Stored under the count before it rises, so command i finds its answer in word i + 1 of the
    // reply. This must precede snd_PostMessage, which may send the batch at once.
    gSndCommandReturnDefPtr[b][count(b)] = {callback, userData};
    snd_PostMessage();
}

void snd_PostMessage() {
    setCount(gCommandFillBuffer, count(gCommandFillBuffer) + 1);
    snd_FlushSoundCommands();
}

u32 snd_SendIOPCommandAndWait(int command, int size, const void* payload) {
    // The send block holds 64 bytes.
    if (size < 0 || size > static_cast<int>(kSndSyncBytes)) {
        Printf("snd_SendIOPCommandAndWait: command %d payload of %d bytes refused (max is %i)\n", command, size,
               static_cast<int>(kSndSyncBytes));
        return 0;
    }
    if (size) std::memcpy(gSyncSendBuffer, payload, static_cast<size_t>(size));
    // Each flush may deliver one batch and send the next, so unless caching holds them, commands
    // queued earlier reach the driver before this one.
    while (gCommBusy) {
        snd_FlushSoundCommands();
        FlushCache(0);
    }
    snd_PrepareReturnBuffer(gSyncBuffer, 1);
    waitCommandServerIdle();
    pltSifCallRpc(&gSLClientData, static_cast<u32>(command), PLT_SIF_RPC_M_NOWAIT, size ? gSyncSendBuffer : nullptr,
                  size, gSyncBuffer, 12, nullptr, nullptr);
    for (;;) {
        FlushCache(0);
        if (!gCommBusy) break;
        if (!pltSifCheckStatRpc(&gSLClientData)) {
            if (markersSet(gSyncBuffer, 1)) {
                gCommBusy = nullptr;
                break;
            }
            Printf("snddrv: Sif says RPC isn't busy, but we still don't have returns from the IOP!\n");
        }
    }
    const u32 answer = gSyncBuffer[1];
    // Commands that are still queued leave now instead of at the next poll, unless caching holds
    // them back.
    if (count(gCommandFillBuffer) && !gCaching) snd_SendCurrentBatch();
    return answer;
}

void snd_SendCurrentBatch() {
    const int b = gCommandFillBuffer;
    const int n = static_cast<int>(count(b));
    // The callers make sure gCommBusy is null, since this call overwrites it. The reply is n
    // answers and two markers: 3 commands give 3 * 4 + 8 = 20 bytes.
    snd_PrepareReturnBuffer(gReturnValuesPtr[b], n);
    // The batch goes out whole: the sender only writes back the cache here.
    while (pltSifCheckStatRpc(&gSLClientData)) {
        Printf("snddrv: RPC collision!\n");
        FlushCache(0);
    }
    pltSifCallRpc(&gSLClientData, kSndBatchFunction, PLT_SIF_RPC_M_NOWAIT, gSndCommandBuffePtr[b],
                  kSndBatchBytes - gCommandBuffeBytesAvail[b], gReturnValuesPtr[b], n * 4 + 8, nullptr, nullptr);
    gCommandFillBuffer = 1 - b;
    emptyBatch(gCommandFillBuffer);
}

int snd_FlushSoundCommands() {
    // Before the start there is nothing to poll.
    if (!gSndCommandBuffePtr[0]) return 0;
    if (gCommBusy) {
        // Kept because snd_GotReturns clears gCommBusy, while the callbacks below still need the
        // answers.
        volatile u32* block = gCommBusy;
        if (snd_GotReturns() && block != gSyncBuffer) {
            const int sent = 1 - gCommandFillBuffer;
            const u32 n = count(sent);
            // Each batch's callbacks run once: the count goes before they run,
            // since a callback may queue commands and poll again.
            setCount(sent, 0);
            for (u32 i = 0; i < n; i++) {
                const SndReturnDef d = gSndCommandReturnDefPtr[sent][i];
                if (d.callback) d.callback(block[i + 1], d.userData);
            }
        }
    }
    if (gLoadBusy) {
        FlushCache(0);
        // The answer word holds the marker while the load runs; any other value is the result.
        if (gLoadReturnValue != kMarker) {
            const SndReturnDef d = gLoadReturnDef;
            gLoadReturnDef = {nullptr, 0};
            if (d.callback) d.callback(gLoadReturnValue, d.userData);
            gLoadReturnValue = 0;
            gLoadBusy = 0;
        }
    }
    if (!gCommBusy && count(gCommandFillBuffer) && !gCaching) snd_SendCurrentBatch();
    if (gSSRead && snd_StreamSafeCdSync(1) == 0) {
        // Both flags are cleared first, so the callback may start another read.
        gSSRead = 0;
        gSSReadDone = 0;
        if (gCdCallback) gCdCallback(1);
    }
    // Commands held back by caching do not count as busy.
    return (gCommBusy || gLoadBusy) ? 1 : 0;
}

// Commands now gather in the fill batch until snd_SendCache, though a full batch is still sent to
// make room.
void snd_StartCaching() { gCaching = 1; }
void snd_SendCache() {
    gCaching = 0;
    // If a call is still pending, the batch stays queued and a later poll sends it.
    snd_FlushSoundCommands();
}
