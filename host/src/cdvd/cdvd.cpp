// The CD/DVD library over the mounted disc, with modelled drive timing.
#include "plt/cdvd.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "host/iop.h"
#include "host/options.h"
#include "plt/kernel.h"
#include "../sif/iop_run.h"

namespace host {
namespace {

// A DVD drive of the period: about 5.5 MB/s, and a seek when the head is
// not already at the sector.
constexpr u32 kSectorMicroseconds = 370;
constexpr u32 kSeekMicroseconds = 20000;
// Busy polls at one virtual time after which a poll lets time run.
constexpr int kBusyPolls = 8;

struct State {
    bool inited = false;
    bool busy = false;
    int command = 0;          // PLT_CD_FUNC_* of the running command
    int error = PLT_CD_ERNO;
    int eventId = 0;
    u32 lsn = 0, count = 0;
    void* buffer = nullptr;
    u32 head = 0;             // sector after the last one read
    Ticks lastPoll = -1;      // virtual time of the last busy poll
    int samePolls = 0;        // busy polls since then at that same time
    PltCdCallback callback = nullptr;
    int callbackThread = -1;
    std::deque<int> callbackReasons;
    std::deque<int> endedReasons;  // commands whose callback is still to run
    // streaming
    bool streamInit = false, streaming = false;
    u32 streamBufMax = 0;
    u32 streamNext = 0;       // next sector to hand out
    u32 streamTaken = 0;      // sectors handed out since the start
    Ticks streamStart = 0;
};
State fState;
RunState fRun;
bool fClockSet = false;
ClockValue fClock{};

void resetState() { fState = State{}; }

State& S() {
    fRun.reset = resetState;
    useRunState(fRun);
    return fState;
}

void ensureDisc() {
    if (discMounted() || options().disc.empty()) return;
    std::string error;
    if (!discMount(options().disc, &error)) {
        fail("%s", error.c_str());
    }
}

void callbackThreadMain(void*) {
    for (;;) {
        SleepThread();
        while (!fState.callbackReasons.empty()) {
            int reason = fState.callbackReasons.front();
            fState.callbackReasons.pop_front();
            if (fState.callback) fState.callback(reason);
        }
    }
}

// The program's callback is an interrupt: it waits while interrupts are disabled.
void runCallbacks(void*) {
    State& s = fState;
    while (!s.endedReasons.empty()) {
        int reason = s.endedReasons.front();
        s.endedReasons.pop_front();
        if (!s.callback) continue;
        if (s.callbackThread >= 0) {
            s.callbackReasons.push_back(reason);
            iWakeupThread(s.callbackThread);
        } else {
            s.callback(reason);
        }
    }
}

void commandEnded(int reason) {
    State& s = fState;
    s.busy = false;
    s.eventId = 0;
    if (!s.callback) return;
    s.endedReasons.push_back(reason);
    scheduleInterrupt(now(), runCallbacks, nullptr);
}

void readDone(void*) {
    State& s = fState;
    if (!discReadSectors(s.lsn, s.count, s.buffer))
        s.error = PLT_CD_ERILI;
    else
        s.head = s.lsn + s.count;
    commandEnded(PLT_CD_FUNC_READ);
}

void seekDone(void*) {
    fState.head = fState.lsn;
    commandEnded(PLT_CD_FUNC_SEEK);
}

bool notBusy(void*) { return !fState.busy; }

u8 bcd(int v) { return static_cast<u8>((v / 10) % 10 * 16 + v % 10); }

// Sectors the drive has put in the stream ring so far.
u32 streamReady() {
    State& s = fState;
    if (now() < s.streamStart) return 0;  // still seeking
    Ticks perSector = microseconds(kSectorMicroseconds);
    u64 read = static_cast<u64>((now() - s.streamStart) / perSector);
    u64 held = read > s.streamTaken ? read - s.streamTaken : 0;
    return static_cast<u32>(std::min<u64>(held, s.streamBufMax));
}

struct StreamWait {
    u32 want;
};
bool streamHas(void* context) { return streamReady() >= static_cast<StreamWait*>(context)->want; }

void wakeStream(void*) {}

}  // namespace

Ticks discReadTime(u32 lsn, u32 count) {
    Ticks t = microseconds(kSectorMicroseconds) * count;
    if (lsn != fState.head) t += microseconds(kSeekMicroseconds);
    return t;
}

void setClock(const ClockValue* value) {
    fClockSet = value != nullptr;
    if (value) fClock = *value;
}

}  // namespace host

using namespace host;

int pltCdInit(int) {
    State& s = S();
    ensureDisc();
    s.inited = true;
    return 1;
}

int pltCdGetDiskType() {
    S();
    ensureDisc();
    return discMounted() ? PLT_CD_PS2DVD : PLT_CD_NODISC;
}

int pltCdMmode(int) {
    S();
    return 1;
}

int pltCdDiskReady(int mode) {
    S();
    if (!discMounted()) return PLT_CD_NOT_READY;
    if (mode == 0) waitUntil(notBusy, nullptr, "the disc drive");
    return fState.busy ? PLT_CD_NOT_READY : PLT_CD_READY;
}

void pltFsReset() { S(); }

int pltCdInitEeCB(int priority, void* stack, int stackSize) {
    State& s = S();
    if (s.callbackThread >= 0) return s.callbackThread;
    ThreadParam p{};
    p.entry = callbackThreadMain;
    p.stack = stack;
    p.stackSize = stackSize > 0 ? stackSize : 8192;
    p.initPriority = priority;
    int id = CreateThread(&p);
    if (id < 0) return id;
    StartThread(id, nullptr);
    s.callbackThread = id;
    return id;
}

int pltCdSearchFile(PltCdlFILE* file, const char* name) {
    S();
    ensureDisc();
    const DiscFile* f = discFind(name);
    if (!f || !file) return 0;
    std::memset(file, 0, sizeof *file);
    file->lsn = f->lsn;
    file->size = f->size;
    size_t cut = f->path.find_last_of('\\');
    std::string leaf = f->path.substr(cut + 1) + ";1";
    std::memcpy(file->name, leaf.c_str(), std::min(leaf.size(), sizeof file->name - 1));
    std::memcpy(file->date, f->date, sizeof file->date);
    return 1;
}

int pltCdRead(u32 lsn, u32 sectors, void* buffer, const PltCdRMode*) {
    State& s = S();
    if (s.busy) return 0;
    s.busy = true;
    s.command = PLT_CD_FUNC_READ;
    s.error = discMounted() ? PLT_CD_ERNO : PLT_CD_ERNODISC;
    s.lsn = lsn;
    s.count = sectors;
    s.buffer = buffer;
    s.eventId = scheduleEvent(now() + discReadTime(lsn, sectors), readDone, nullptr);
    return 1;
}

int pltCdSync(int mode) {
    State& s = S();
    if (!s.busy) return 0;
    if (mode == 0) {
        waitUntil(notBusy, nullptr, "a disc read");
        return 0;
    }
    // A poll is a delivery point. Polled again and again with no time gone
    // by, it is a busy loop: time runs on to the next event so the loop can
    // never hang the one CPU (the few polls of a frame do not move time).
    s.samePolls = s.lastPoll == now() ? s.samePolls + 1 : 0;
    if (s.samePolls >= kBusyPolls)
        pltSpinWait();
    else
        deliver();
    s.lastPoll = now();
    return s.busy ? 1 : 0;
}

int pltCdSeek(u32 lsn) {
    State& s = S();
    if (s.busy) return 0;
    s.busy = true;
    s.command = PLT_CD_FUNC_SEEK;
    s.error = PLT_CD_ERNO;
    s.lsn = lsn;
    s.eventId = scheduleEvent(now() + (lsn == s.head ? 0 : microseconds(kSeekMicroseconds)), seekDone, nullptr);
    return 1;
}

int pltCdBreak() {
    State& s = S();
    if (!s.busy) return 1;
    cancelEvent(s.eventId);
    s.error = PLT_CD_ERABRT;
    DIntr();
    commandEnded(PLT_CD_FUNC_BREAK);
    EIntr();
    return 1;
}

int pltCdGetError() { return S().error; }

PltCdCallback pltCdCallback(PltCdCallback callback) {
    State& s = S();
    PltCdCallback old = s.callback;
    s.callback = callback;
    return old;
}

int pltCdReadClock(PltCdCLOCK* clock) {
    S();
    if (!clock) return 0;
    ClockValue v = fClock;
    if (!fClockSet) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        v = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    clock->stat = 0;
    clock->second = bcd(v.second);
    clock->minute = bcd(v.minute);
    clock->hour = bcd(v.hour);
    clock->pad = 0;
    clock->day = bcd(v.day);
    clock->month = bcd(v.month);
    clock->year = bcd(v.year % 100);
    return 1;
}

int pltCdStInit(u32 bufmax, u32 bankmax, void*) {
    State& s = S();
    if (bufmax == 0 || bankmax == 0) return 0;
    s.streamInit = true;
    s.streamBufMax = bufmax;
    s.streaming = false;
    return 1;
}

int pltCdStStart(u32 lsn, const PltCdRMode*) {
    State& s = S();
    if (!s.streamInit) return 0;
    s.streaming = true;
    s.streamNext = lsn;
    s.streamTaken = 0;
    s.streamStart = now() + (lsn == s.head ? 0 : microseconds(kSeekMicroseconds));
    return 1;
}

int pltCdStRead(u32 sectors, void* buffer, u32 mode, u32* error) {
    State& s = S();
    if (error) *error = PLT_CD_ERNO;
    if (!s.streaming || !buffer) {
        if (error) *error = PLT_CD_ERCMD;
        return 0;
    }
    if (sectors == 0) return 0;
    StreamWait w{mode == 0 ? 1u : std::min(sectors, s.streamBufMax)};
    if (!streamHas(&w)) {
        // The drive fills the ring as time runs; wait for the sectors asked
        // for (one in the non-blocking mode, so a loop on it always advances).
        Ticks perSector = microseconds(kSectorMicroseconds);
        Ticks at = s.streamStart + perSector * static_cast<Ticks>(s.streamTaken + w.want);
        scheduleEvent(at, wakeStream, nullptr);
        waitUntil(streamHas, &w, "a disc stream");
    }
    u32 n = std::min(sectors, streamReady());
    u8* dst = static_cast<u8*>(buffer);
    // Sectors past the end of the disc read as zeros; the stream is not cut
    // at the end of a file.
    u32 total = discSectorCount();
    u32 inside = s.streamNext >= total ? 0 : std::min(n, total - s.streamNext);
    if (inside && !discReadSectors(s.streamNext, inside, dst)) {
        if (error) *error = PLT_CD_ERILI;
        return 0;
    }
    std::memset(dst + static_cast<size_t>(inside) * kSectorSize, 0, static_cast<size_t>(n - inside) * kSectorSize);
    s.streamNext += n;
    s.streamTaken += n;
    s.head = s.streamNext;
    return static_cast<int>(n);
}

int pltCdStStop() {
    State& s = S();
    s.streaming = false;
    return 1;
}
