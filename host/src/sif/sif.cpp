// SIF on the host: RPC calls to C++ server models, SIF DMA into the
// I/O-processor memory array, the I/O-processor heap and module loading.
#include "plt/sif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <strings.h>
#include <sys/mman.h>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/iop.h"
#include "iop_run.h"
#include "../snd/snd_output.h"

namespace host {
namespace {

struct Module {
    std::string name;
    void (*onLoad)(void*);
    void* context;
};

// Registrations last across runs.
std::map<u32, IopServer>& servers() {
    static std::map<u32, IopServer> s;
    return s;
}
std::vector<Module>& moduleModels() {
    // The sound driver is the host's own model of the module.
    static std::vector<Module> m = {{"SNDDRV.IRX", sndDriverLoaded, nullptr}};
    return m;
}

// The I/O processor's memory, mapped on first use: kept out of the program's
// static data, which must end below the 256 MB a DMA tag reaches.
u8* iopMem() {
    static u8* const mem = [] {
        void* at = ::mmap(nullptr, kIopMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            std::fprintf(stderr, "SIF: no memory for the I/O processor (%u bytes)\n",
                         static_cast<unsigned>(kIopMemorySize));
            std::abort();
        }
        return static_cast<u8*>(at);
    }();
    return mem;
}

// The heap lies above the IOP kernel and the resident modules.
constexpr u32 kHeapStart = 0x00080000u;
constexpr u32 kHeapAlign = 16;

struct Call {
    PltSifClientData* client;
    u32 id;
    u32 fno;
    std::vector<u8> send;
    void* receive;
    u32 rsize;
    PltSifEndFunc end;
    void* endParam;
};

struct Dma {
    u32 id;
    bool done;
};

struct Ended {
    PltSifEndFunc end;
    void* param;
};

struct State {
    std::deque<Call> calls;
    bool callEventPending = false;
    std::deque<Ended> ended;  // end functions still to run
    std::map<u32, u32> heap;  // address -> size of the blocks in use
    std::vector<Dma> dmas;
    u32 nextDmaId = 1;
    int nextModuleId = 1;
    std::map<u32, int> unboundBinds;
};
State fState;
RunState fRun;

void resetState() { fState = State{}; }

State& S() {
    fRun.reset = resetState;
    useRunState(fRun);
    return fState;
}

// The program's end functions are interrupts: they wait while interrupts
// are disabled.
void runEndFunctions(void*) {
    State& s = fState;
    while (!s.ended.empty()) {
        Ended e = s.ended.front();
        s.ended.pop_front();
        e.end(e.param);
    }
}

// Answers the queued calls in the order they were made.
void answerCalls(void*) {
    State& s = fState;
    s.callEventPending = false;
    while (!s.calls.empty()) {
        Call c = std::move(s.calls.front());
        s.calls.pop_front();
        auto it = servers().find(c.id);
        if (it != servers().end())
            it->second.call(it->second.context, c.fno, c.send.data(), static_cast<u32>(c.send.size()),
                            c.receive, c.rsize);
        else
            message("sif: call %u to server 0x%08x, which is gone", c.fno, c.id);
        if (c.client->pending && --c.client->pending == 0) c.client->busy = 0;
        if (c.end) {
            if (s.ended.empty()) scheduleInterrupt(now(), runEndFunctions, nullptr);
            s.ended.push_back({c.end, c.endParam});
        }
    }
}

bool callAnswered(void* context) { return static_cast<PltSifClientData*>(context)->busy == 0; }

std::string moduleName(const char* path) {
    std::string p = path;
    size_t cut = p.find_last_of("\\/:");
    if (cut != std::string::npos) p = p.substr(cut + 1);
    size_t semi = p.find(';');
    if (semi != std::string::npos) p.resize(semi);
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p;
}

// A disc path "cdrom0:\\X\\Y.IRX;1" (or without the device) on the disc.
const DiscFile* discPath(const char* path) {
    if (!path) return nullptr;
    const char* p = path;
    if (!strncasecmp(p, "cdrom0:", 7)) p += 7;
    return discFind(p);
}

void dmaDone(void* context) {
    u32 id = static_cast<u32>(reinterpret_cast<uintptr_t>(context));
    for (Dma& d : fState.dmas)
        if (d.id == id) d.done = true;
}

}  // namespace

void iopRegisterServer(u32 id, const IopServer& server) { servers()[id] = server; }
void iopUnregisterServer(u32 id) { servers().erase(id); }

void iopAddModuleModel(const char* name, void (*onLoad)(void*), void* context) {
    moduleModels().push_back({moduleName(name), onLoad, context});
}

u8* iopMemory(u32 address, u32 size) {
    if (address > kIopMemorySize || size > kIopMemorySize - address) return nullptr;
    return iopMem() + address;
}

}  // namespace host

using namespace host;

void pltSifInitRpc(int) { S(); }

int pltSifBindRpc(PltSifClientData* client, u32 id, int) {
    if (!client) return -1;
    State& s = S();
    std::memset(client, 0, sizeof(*client));
    client->command = id;
    if (servers().count(id)) {
        // Any non-null value marks the record bound; the id is what calls use.
        client->server = &servers()[id];
        return 0;
    }
    // The game binds again and again until the server is there. A server
    // that never comes would hang the one CPU, so the run stops instead.
    if (++s.unboundBinds[id] > 100000) {
        fail("no server 0x%08x on the I/O processor (its module was never loaded)", id);
    }
    deliver();
    return 0;
}

int pltSifCallRpc(PltSifClientData* client, u32 fno, u32 mode, const void* send, int ssize,
                  void* receive, int rsize, PltSifEndFunc end, void* endParam) {
    if (!client || !client->server || ssize < 0 || rsize < 0) return -1;
    State& s = S();
    Call c;
    c.client = client;
    c.id = client->command;
    c.fno = fno;
    if (send && ssize) c.send.assign(static_cast<const u8*>(send), static_cast<const u8*>(send) + ssize);
    c.receive = receive;
    c.rsize = receive ? static_cast<u32>(rsize) : 0;
    c.end = end;
    c.endParam = endParam;
    client->buffer = receive;
    client->sendBuffer = const_cast<void*>(send);
    client->endFunction = end;
    client->endParam = endParam;
    client->busy = 1;
    client->pending++;
    s.calls.push_back(std::move(c));
    if (!s.callEventPending) {
        s.callEventPending = true;
        scheduleEvent(now(), answerCalls, nullptr);
    }
    if (!(mode & PLT_SIF_RPC_M_NOWAIT)) waitUntil(callAnswered, client, "an RPC answer");
    return 0;
}

int pltSifCheckStatRpc(PltSifClientData* client) {
    if (!client) return 0;
    // A poll is a delivery point, so a loop on it can never hang.
    if (client->busy) deliver();
    return client->busy ? 1 : 0;
}

int pltSifRebootIop(const char* image) {
    State& s = S();
    // On the console a missing image keeps the start-up retrying for ever;
    // here the run stops with a clear line instead.
    if (!discPath(image)) {
        std::string name = image ? image : "";
        if (name.rfind("cdrom0:", 0) == 0) name.erase(0, 7);
        name.resize(std::min(name.find(';'), name.size()));
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        fail("the disc has no %s, the I/O-processor modules image the game starts with", name.c_str());
    }
    s.heap.clear();
    std::memset(iopMem(), 0, kIopMemorySize);
    return 1;
}

int pltSifSyncIop() {
    S();
    return 1;
}

int pltSifInitIopHeap() {
    S();
    return 0;
}

void* pltSifAllocIopHeap(int size) {
    State& s = S();
    if (size <= 0) return nullptr;
    u32 need = (static_cast<u32>(size) + kHeapAlign - 1) & ~(kHeapAlign - 1);
    u32 at = kHeapStart;
    for (const auto& [addr, len] : s.heap) {
        if (addr - at >= need) break;
        at = (addr + len + kHeapAlign - 1) & ~(kHeapAlign - 1);
    }
    if (at > kIopMemorySize || kIopMemorySize - at < need) return nullptr;
    s.heap[at] = need;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
}

int pltSifFreeIopHeap(void* address) {
    State& s = S();
    auto it = s.heap.find(static_cast<u32>(reinterpret_cast<uintptr_t>(address)));
    if (it == s.heap.end()) return -1;
    s.heap.erase(it);
    return 0;
}

int pltSifLoadFileReset() {
    S();
    return 0;
}

int pltSifLoadModule(const char* path, int, const char*) {
    State& s = S();
    if (!discPath(path)) return PLT_SIF_LOAD_NOFILE;
    std::string name = moduleName(path);
    for (const Module& m : moduleModels())
        if (m.name == name) m.onLoad(m.context);
    return s.nextModuleId++;
}

u32 pltSifSetDma(const PltSifDmaTransfer* transfers, int count) {
    State& s = S();
    if (!transfers || count <= 0) return 0;
    for (int i = 0; i < count; i++) {
        const PltSifDmaTransfer& t = transfers[i];
        u8* dest = iopMemory(t.dest, static_cast<u32>(std::max(t.size, 0)));
        if (!dest || t.size < 0) {
            message("sif: DMA of %d bytes to 0x%08x is outside the I/O-processor memory", t.size, t.dest);
            return 0;
        }
    }
    // The data moves now; the transfer reads as finished at the next delivery point.
    for (int i = 0; i < count; i++)
        if (transfers[i].size) std::memcpy(iopMemory(transfers[i].dest, transfers[i].size), transfers[i].source,
                                           static_cast<size_t>(transfers[i].size));
    u32 id = s.nextDmaId++;
    if (!s.nextDmaId) s.nextDmaId = 1;
    s.dmas.push_back({id, false});
    if (s.dmas.size() > 64) s.dmas.erase(s.dmas.begin());
    scheduleEvent(now(), dmaDone, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return id;
}

int pltSifDmaStat(u32 id) {
    State& s = S();
    for (const Dma& d : s.dmas)
        if (d.id == id && !d.done) {
            deliver();
            return d.done ? -1 : 0;
        }
    return -1;
}
