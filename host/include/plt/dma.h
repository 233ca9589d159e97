// The console's DMA controller as the game sees it: register addresses (read
// and written with pltRead32/pltWrite32), the channel register blocks, the
// DMA library's send calls and the VIF1 packet helpers.
//
// Starting a channel runs the whole transfer at once; the channel's STR bit
// then reads clear and its completion interrupt is delivered at the next
// delivery point (DMA-completion handlers of AddDmacHandler).
#pragma once
#include "plt/kernel.h"

// ---- channels ---------------------------------------------------------------

enum ePltDmaChannel {
    PLT_DMA_VIF0 = 0,
    PLT_DMA_VIF1 = 1,
    PLT_DMA_GIF = 2,
    PLT_DMA_FROM_IPU = 3,
    PLT_DMA_TO_IPU = 4,
    PLT_DMA_FROM_SIF0 = 5,
    PLT_DMA_TO_SIF1 = 6,
    PLT_DMA_SIF2 = 7,
    PLT_DMA_FROM_SPR = 8,
    PLT_DMA_TO_SPR = 9,
};

// ---- register addresses -------------------------------------------------------

constexpr u32 D0_CHCR = 0x10008000u, D0_MADR = 0x10008010u, D0_QWC = 0x10008020u, D0_TADR = 0x10008030u,
              D0_ASR0 = 0x10008040u, D0_ASR1 = 0x10008050u;
constexpr u32 D1_CHCR = 0x10009000u, D1_MADR = 0x10009010u, D1_QWC = 0x10009020u, D1_TADR = 0x10009030u,
              D1_ASR0 = 0x10009040u, D1_ASR1 = 0x10009050u;
constexpr u32 D2_CHCR = 0x1000A000u, D2_MADR = 0x1000A010u, D2_QWC = 0x1000A020u, D2_TADR = 0x1000A030u,
              D2_ASR0 = 0x1000A040u, D2_ASR1 = 0x1000A050u;
constexpr u32 D3_CHCR = 0x1000B000u, D3_MADR = 0x1000B010u, D3_QWC = 0x1000B020u;
constexpr u32 D4_CHCR = 0x1000B400u, D4_MADR = 0x1000B410u, D4_QWC = 0x1000B420u, D4_TADR = 0x1000B430u;
constexpr u32 D5_CHCR = 0x1000C000u, D5_MADR = 0x1000C010u, D5_QWC = 0x1000C020u;
constexpr u32 D6_CHCR = 0x1000C400u, D6_MADR = 0x1000C410u, D6_QWC = 0x1000C420u, D6_TADR = 0x1000C430u;
constexpr u32 D7_CHCR = 0x1000C800u, D7_MADR = 0x1000C810u, D7_QWC = 0x1000C820u;
constexpr u32 D8_CHCR = 0x1000D000u, D8_MADR = 0x1000D010u, D8_QWC = 0x1000D020u, D8_SADR = 0x1000D080u;
constexpr u32 D9_CHCR = 0x1000D400u, D9_MADR = 0x1000D410u, D9_QWC = 0x1000D420u, D9_TADR = 0x1000D430u,
              D9_SADR = 0x1000D480u;

constexpr u32 D_CTRL = 0x1000E000u;
constexpr u32 D_STAT = 0x1000E010u;
constexpr u32 D_PCR = 0x1000E020u;
constexpr u32 D_SQWC = 0x1000E030u;
constexpr u32 D_RBSR = 0x1000E040u;
constexpr u32 D_RBOR = 0x1000E050u;
constexpr u32 D_STADR = 0x1000E060u;
constexpr u32 D_ENABLER = 0x1000F520u;
constexpr u32 D_ENABLEW = 0x1000F590u;

// VIF registers (VIF0 at 0x10003800, VIF1 at 0x10003C00).
constexpr u32 VIF0_STAT = 0x10003800u, VIF0_FBRST = 0x10003810u, VIF0_ERR = 0x10003820u,
              VIF0_MARK = 0x10003830u, VIF0_CYCLE = 0x10003840u, VIF0_MODE = 0x10003850u,
              VIF0_NUM = 0x10003860u, VIF0_MASK = 0x10003870u, VIF0_CODE = 0x10003880u,
              VIF0_ITOPS = 0x10003890u, VIF0_ITOP = 0x100038D0u, VIF0_R0 = 0x10003900u, VIF0_C0 = 0x10003940u;
constexpr u32 VIF1_STAT = 0x10003C00u, VIF1_FBRST = 0x10003C10u, VIF1_ERR = 0x10003C20u,
              VIF1_MARK = 0x10003C30u, VIF1_CYCLE = 0x10003C40u, VIF1_MODE = 0x10003C50u,
              VIF1_NUM = 0x10003C60u, VIF1_MASK = 0x10003C70u, VIF1_CODE = 0x10003C80u,
              VIF1_ITOPS = 0x10003C90u, VIF1_BASE = 0x10003CA0u, VIF1_OFST = 0x10003CB0u,
              VIF1_TOPS = 0x10003CC0u, VIF1_ITOP = 0x10003CD0u, VIF1_TOP = 0x10003CE0u, VIF1_R0 = 0x10003D00u,
              VIF1_C0 = 0x10003D40u;
// The VIF input FIFOs (normally fed by DMA).
constexpr u32 VIF0_FIFO = 0x10004000u, VIF1_FIFO = 0x10005000u;

// ---- register bits --------------------------------------------------------------

enum : u32 {
    kDmaChcrDir = 0x1u,          // 1: from memory
    kDmaChcrModMask = 0xcu,      // 0 normal, 1 source chain, 2 interleave
    kDmaChcrModChain = 0x4u,
    kDmaChcrModInterleave = 0x8u,
    kDmaChcrAspMask = 0x30u,     // call-stack depth
    kDmaChcrTte = 0x40u,         // tag transfer (VIF channels)
    kDmaChcrTie = 0x80u,         // tag interrupt enable
    kDmaChcrStr = 0x100u,        // start; reads 1 while busy
    kDmaChcrTagMask = 0xffff0000u,

    kDmaStatCisMask = 0x3ffu,    // channel completion flags, cleared by writing 1
    kDmaStatSis = 0x2000u,
    kDmaStatMeis = 0x4000u,
    kDmaStatBeis = 0x8000u,      // bus error (the host sets it when a transfer is malformed)
    kDmaStatCimMask = 0x3ff0000u, // channel interrupt masks, toggled by writing 1

    kDmaCtrlDmae = 0x1u,
    kDmaEnableHold = 0x10000u,   // D_ENABLEW bit 16: all DMA held

    kVifStatVps = 0x3u,
    kVifStatVew = 0x4u,          // a microprogram runs
    kVifStatVgw = 0x8u,
    kVifStatMrk = 0x40u,         // MARK was executed since the EE last wrote MARK
    kVifStatDbf = 0x80u,         // VIF1 double-buffer flag
    kVifStatInt = 0x800u,        // a code with the interrupt bit was executed
    kVifStatEr0 = 0x1000u,
    kVifStatEr1 = 0x2000u,       // invalid VIF code
};

// ---- DMA tags ---------------------------------------------------------------------

enum ePltDmaTagId {
    PLT_DMA_REFE = 0,
    PLT_DMA_CNT = 1,
    PLT_DMA_NEXT = 2,
    PLT_DMA_REF = 3,
    PLT_DMA_REFS = 4,
    PLT_DMA_CALL = 5,
    PLT_DMA_RET = 6,
    PLT_DMA_END = 7,
};

// One source-chain tag quadword: the DMAC part and, for the VIF channels
// with tag transfer, two VIF codes.
struct PltDmaTag {
    u32 head;  // QWC 0-15, PCE 26-27, ID 28-30, IRQ 31
    u32 addr;  // ADDR 0-30, SPR 31
    u32 vif0;
    u32 vif1;

    u32 qwc() const { return head & 0xffff; }
    u32 id() const { return (head >> 28) & 7; }
    bool irq() const { return (head >> 31) != 0; }
    bool spr() const { return (addr >> 31) != 0; }
};
static_assert(sizeof(PltDmaTag) == 16);

constexpr u32 pltDmaTagHead(u32 id, u32 qwc, bool irq = false) {
    return (qwc & 0xffff) | ((id & 7) << 28) | (irq ? 0x80000000u : 0u);
}

// ---- channel register blocks ------------------------------------------------------

// One register of a channel block. Reading and assigning go through the
// register model (pltRead32/pltWrite32), so `chan->chcr = v` with STR set
// starts the channel exactly as a store to the hardware register would.
struct PltDmaReg {
    u32 address;
    u32 pad[3];

    operator u32() const { return pltRead32(address); }
    PltDmaReg& operator=(u32 v) {
        pltWrite32(address, v);
        return *this;
    }
    PltDmaReg& operator|=(u32 v) { return *this = static_cast<u32>(*this) | v; }
    PltDmaReg& operator&=(u32 v) { return *this = static_cast<u32>(*this) & v; }
    PltDmaReg() = default;
    PltDmaReg(const PltDmaReg&) = delete;
    PltDmaReg& operator=(const PltDmaReg& o) { return *this = static_cast<u32>(o); }
};
static_assert(sizeof(PltDmaReg) == 16);

// A channel's register block in the hardware layout (one register per 16 bytes).
struct PltDmaChan {
    PltDmaReg chcr;
    PltDmaReg madr;
    PltDmaReg qwc;
    PltDmaReg tadr;
    PltDmaReg asr0;
    PltDmaReg asr1;
    PltDmaReg pad[2];
    PltDmaReg sadr;
};
static_assert(sizeof(PltDmaChan) == 0x90);

// ---- the DMA library ------------------------------------------------------------

// Stops every channel and clears the controller; `enable` non-zero sets
// D_CTRL.DMAE. Returns 0.
int pltDmaReset(int enable);
// The register block of a channel (0-9), or null.
PltDmaChan* pltDmaGetChan(int channel);
// Starts a source chain at `tag` (QWC 0, TADR, CHCR: from memory, chain mode,
// ASP 0, STR; TTE and TIE kept as the channel has them).
void pltDmaSend(PltDmaChan* chan, const void* tag);
// Sends `qwc` quadwords from `address` in normal mode (TTE and TIE kept).
void pltDmaSendN(PltDmaChan* chan, const void* address, int qwc);
// STR of the channel (non-zero while a transfer is held or running).
int pltDmaIsBusy(PltDmaChan* chan);

// ---- VIF codes ------------------------------------------------------------------

enum ePltVifCmd {
    PLT_VIF_NOP = 0x00,
    PLT_VIF_STCYCL = 0x01,
    PLT_VIF_OFFSET = 0x02,
    PLT_VIF_BASE = 0x03,
    PLT_VIF_ITOP = 0x04,
    PLT_VIF_STMOD = 0x05,
    PLT_VIF_MSKPATH3 = 0x06,
    PLT_VIF_MARK = 0x07,
    PLT_VIF_FLUSHE = 0x10,
    PLT_VIF_FLUSH = 0x11,
    PLT_VIF_FLUSHA = 0x13,
    PLT_VIF_MSCAL = 0x14,
    PLT_VIF_MSCALF = 0x15,
    PLT_VIF_MSCNT = 0x17,
    PLT_VIF_STMASK = 0x20,
    PLT_VIF_STROW = 0x30,
    PLT_VIF_STCOL = 0x31,
    PLT_VIF_MPG = 0x4a,
    PLT_VIF_DIRECT = 0x50,
    PLT_VIF_DIRECTHL = 0x51,
    PLT_VIF_UNPACK = 0x60,  // | m << 4 | vn << 2 | vl
};

// UNPACK formats (vn << 2 | vl).
enum ePltVifUnpack {
    PLT_UNPACK_S32 = 0x0, PLT_UNPACK_S16 = 0x1, PLT_UNPACK_S8 = 0x2,
    PLT_UNPACK_V2_32 = 0x4, PLT_UNPACK_V2_16 = 0x5, PLT_UNPACK_V2_8 = 0x6,
    PLT_UNPACK_V3_32 = 0x8, PLT_UNPACK_V3_16 = 0x9, PLT_UNPACK_V3_8 = 0xa,
    PLT_UNPACK_V4_32 = 0xc, PLT_UNPACK_V4_16 = 0xd, PLT_UNPACK_V4_8 = 0xe, PLT_UNPACK_V4_5 = 0xf,
};

constexpr u32 pltVifCode(u32 cmd, u32 num = 0, u32 imm = 0, bool irq = false) {
    return (imm & 0xffff) | ((num & 0xff) << 16) | ((cmd & 0x7f) << 24) | (irq ? 0x80000000u : 0u);
}
// UNPACK: `format` from ePltVifUnpack, `num` vectors written, `addr` in qwords.
constexpr u32 pltVifUnpack(u32 format, u32 num, u32 addr, bool usn = false, bool flg = false, bool mask = false) {
    return pltVifCode(0x60 | (mask ? 0x10 : 0) | (format & 0xf), num,
                      (addr & 0x3ff) | (usn ? 0x4000 : 0) | (flg ? 0x8000 : 0));
}

// ---- VIF1 packet helpers ----------------------------------------------------------

// Builds a VIF1 source chain word by word: DMA tags (CNT, END) whose upper
// halves carry VIF codes, DIRECT blocks and GIF tags. The buffer must be
// 16-byte aligned; the caller keeps it large enough.
struct PltVif1Packet {
    u32* current;    // next word to write
    u128* base;      // start of the packet
    u32* dmaTag;     // the open DMA tag (its QWC is filled in when it closes), or null
    u32* vifCode;    // the open DIRECT code (its size is filled in when it closes), or null
    u64* gifTag;     // the open GIF tag (its NLOOP is filled in when it closes), or null
    u32 gifRegs;     // register count of the open GIF tag
    int gifMode;     // FLG of the open GIF tag
};

void pltVif1PkInit(PltVif1Packet* pk, u128* buffer);
// Empties the packet: the write position goes back to the start.
void pltVif1PkReset(PltVif1Packet* pk);
// Closes the open DMA tag and opens a CNT tag; `opt` is ORed into the tag's
// first word (0x80000000 sets IRQ). Its VIF code slots follow at once.
void pltVif1PkCnt(PltVif1Packet* pk, u32 opt);
// Closes the open DMA tag and writes an END tag (data may follow, as with CNT).
void pltVif1PkEnd(PltVif1Packet* pk, u32 opt);
// Adds one 32-bit word (a VIF code or data).
void pltVif1PkAddCode(PltVif1Packet* pk, u32 code);
void pltVif1PkAddData(PltVif1Packet* pk, u32 word);
// Adds a 64-bit value (GIF register data); the position must be 64-bit aligned.
void pltVif1PkAddGsData(PltVif1Packet* pk, u64 value);
// Pads with VIF NOPs so that the next code is the last word of a quadword,
// and opens a DIRECT code there (`opt` non-zero sets its interrupt bit).
void pltVif1PkOpenDirectCode(PltVif1Packet* pk, int opt);
// Pads the DIRECT data to a whole quadword and fills in the DIRECT size.
void pltVif1PkCloseDirectCode(PltVif1Packet* pk);
// Opens a GIF tag: `tag` with NLOOP 0; NLOOP is filled in when it closes
// from the data written meanwhile (PACKED: qwords / NREG; REGLIST: 64-bit
// values / NREG; IMAGE: qwords).
void pltVif1PkOpenGifTag(PltVif1Packet* pk, u128 tag);
void pltVif1PkCloseGifTag(PltVif1Packet* pk);
// Closes the open DMA tag and pads to a quadword. Returns the packet's size
// in quadwords.
u32 pltVif1PkTerminate(PltVif1Packet* pk);
