// SIF: remote procedure calls to the I/O processor's servers, SIF DMA into
// I/O-processor memory, the I/O-processor heap, module loading and reboot.
//
// The I/O processor is modelled on the host: its servers are C++ models
// (host/include/host/iop.h) and its memory is a 2 MB byte array. A call made
// without waiting is answered at the next delivery point (a kernel call, a
// cache write-back, a register read), in the order the calls were made.
#pragma once
#include "plt/types.h"

enum {
    PLT_SIF_RPC_M_NOWAIT = 0x01,  // return at once; poll pltSifCheckStatRpc
    PLT_SIF_RPC_M_NOWBDC = 0x02,  // no data-cache write-back (nothing to do here)
};

typedef void (*PltSifEndFunc)(void* param);

// A client record. `server` is null until the bound server exists.
struct PltSifClientData {
    u32 command;          // the bound server id
    void* server;         // non-null once bound
    void* buffer;         // receive buffer of the last call
    void* sendBuffer;     // send buffer of the last call
    PltSifEndFunc endFunction;
    void* endParam;
    int busy;             // 1 while a call is unanswered
    u32 pending;          // calls made and not yet answered
};

// Initialises the RPC layer (mode 0). Safe to call again after a reboot.
void pltSifInitRpc(int mode);
// Binds a client to server `id`. Returns 0; client->server stays null while
// no server of that id exists. A negative result is an invalid argument.
int pltSifBindRpc(PltSifClientData* client, u32 id, int mode);
// Calls function `fno` of the bound server with `ssize` bytes from `send`;
// the answer (up to `rsize` bytes) lands in `receive`. Mode 0 waits for the
// answer; PLT_SIF_RPC_M_NOWAIT returns at once. Returns 0, or a negative
// value when the client is not bound.
int pltSifCallRpc(PltSifClientData* client, u32 fno, u32 mode, const void* send, int ssize,
                  void* receive, int rsize, PltSifEndFunc end, void* endParam);
// 1 while the client's last call is unanswered, 0 when it has been answered.
int pltSifCheckStatRpc(PltSifClientData* client);

// Reboots the I/O processor with the replacement image named by `image`
// (a disc path); 1 when accepted. pltSifSyncIop() returns 1 once it is done.
int pltSifRebootIop(const char* image);
int pltSifSyncIop();

int pltSifInitIopHeap();
// Returns an I/O-processor address (as a pointer value), or null.
void* pltSifAllocIopHeap(int size);
// 0 when freed, a negative value for an address the heap did not give.
int pltSifFreeIopHeap(void* address);

int pltSifLoadFileReset();
enum { PLT_SIF_LOAD_NOFILE = -203 };  // the module file is not on the disc
// Loads a module file from the disc; its id (>= 0), or a negative error.
int pltSifLoadModule(const char* path, int argLength, const char* args);

// SIF DMA from main memory into I/O-processor memory.
struct PltSifDmaTransfer {
    const void* source;  // main memory
    u32 dest;            // I/O-processor address
    int size;            // bytes
    int attr;
};
static_assert(sizeof(PltSifDmaTransfer) == 16);
// Queues `count` transfers; returns a nonzero id, or 0 when refused.
u32 pltSifSetDma(const PltSifDmaTransfer* transfers, int count);
// >= 0 while the transfer is queued or running, negative once finished.
int pltSifDmaStat(u32 id);
