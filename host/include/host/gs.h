// The GS model as the other host components and the tests see it: 4 MB of
// local memory with the console's swizzled layouts, the general registers
// (written by GIF packets), the privileged registers and the display picture.
#pragma once
#include <string>
#include <vector>
#include "host/gif.h"
#include "plt/types.h"

namespace host {

// Pixel storage formats (FRAME/ZBUF/TEX0/BITBLTBUF PSM codes).
enum eGsPsm : u32 {
    kPsmCt32 = 0x00,
    kPsmCt24 = 0x01,
    kPsmCt16 = 0x02,
    kPsmCt16S = 0x0A,
    kPsmT8 = 0x13,
    kPsmT4 = 0x14,
    kPsmT8H = 0x1B,
    kPsmT4HL = 0x24,
    kPsmT4HH = 0x2C,
    kPsmZ32 = 0x30,
    kPsmZ24 = 0x31,
    kPsmZ16 = 0x32,
    kPsmZ16S = 0x3A,
};

constexpr u32 kGsMemorySize = 4u << 20;

// General register addresses (the A+D address byte).
enum eGsReg : u32 {
    kGsPrim = 0x00, kGsRgbaq = 0x01, kGsSt = 0x02, kGsUv = 0x03, kGsXyzf2 = 0x04, kGsXyz2 = 0x05,
    kGsTex0_1 = 0x06, kGsTex0_2 = 0x07, kGsClamp_1 = 0x08, kGsClamp_2 = 0x09, kGsFog = 0x0A,
    kGsXyzf3 = 0x0C, kGsXyz3 = 0x0D, kGsTex1_1 = 0x14, kGsTex1_2 = 0x15, kGsTex2_1 = 0x16,
    kGsTex2_2 = 0x17, kGsXyoffset_1 = 0x18, kGsXyoffset_2 = 0x19, kGsPrmodecont = 0x1A,
    kGsPrmode = 0x1B, kGsTexclut = 0x1C, kGsScanmsk = 0x22, kGsMiptbp1_1 = 0x34,
    kGsMiptbp1_2 = 0x35, kGsMiptbp2_1 = 0x36, kGsMiptbp2_2 = 0x37, kGsTexa = 0x3B,
    kGsFogcol = 0x3D, kGsTexflush = 0x3F, kGsScissor_1 = 0x40, kGsScissor_2 = 0x41,
    kGsAlpha_1 = 0x42, kGsAlpha_2 = 0x43, kGsDimx = 0x44, kGsDthe = 0x45, kGsColclamp = 0x46,
    kGsTest_1 = 0x47, kGsTest_2 = 0x48, kGsPabe = 0x49, kGsFba_1 = 0x4A, kGsFba_2 = 0x4B,
    kGsFrame_1 = 0x4C, kGsFrame_2 = 0x4D, kGsZbuf_1 = 0x4E, kGsZbuf_2 = 0x4F,
    kGsBitbltbuf = 0x50, kGsTrxpos = 0x51, kGsTrxreg = 0x52, kGsTrxdir = 0x53, kGsHwreg = 0x54,
    kGsSignal = 0x60, kGsFinish = 0x61, kGsLabel = 0x62,
};

// Privileged register addresses (EE physical).
enum eGsPriv : u32 {
    kGsPmode = 0x12000000, kGsSmode1 = 0x12000010, kGsSmode2 = 0x12000020,
    kGsSrfsh = 0x12000030, kGsSynch1 = 0x12000040, kGsSynch2 = 0x12000050,
    kGsSyncv = 0x12000060, kGsDispfb1 = 0x12000070, kGsDisplay1 = 0x12000080,
    kGsDispfb2 = 0x12000090, kGsDisplay2 = 0x120000A0, kGsExtbuf = 0x120000B0,
    kGsExtdata = 0x120000C0, kGsExtwrite = 0x120000D0, kGsBgcolor = 0x120000E0,
    kGsCsr = 0x12001000, kGsImr = 0x12001010, kGsBusdir = 0x12001040, kGsSiglblid = 0x12001080,
};

// CSR bits.
enum : u64 {
    kCsrSignal = 1u << 0, kCsrFinish = 1u << 1, kCsrHsint = 1u << 2, kCsrVsint = 1u << 3,
    kCsrEdwint = 1u << 4, kCsrFlush = 1u << 8, kCsrReset = 1u << 9, kCsrNfield = 1u << 12,
    kCsrField = 1u << 13,
};

// ---- local memory -----------------------------------------------------------

u8* gsMemory();
// Local memory made a copy of `image` (kGsMemorySize bytes): only pages whose
// bytes change count as written, so what the GS derived from the others
// (decoded textures) stays in use, as it would had it drawn the change itself.
void gsRestoreMemory(const u8* image);
u32 gsBitsPerPixel(u32 psm);
bool gsIsKnownPsm(u32 psm);
// Element addresses, table driven. Coordinates wrap modulo 2048 and the
// result wraps around the 4 MB. One function per format family:
u32 gsWordAddress(u32 psm, u32 bp, u32 bw, u32 x, u32 y);    // 32-bit family and PSMZ32/24: word index
u32 gsHalfAddress(u32 psm, u32 bp, u32 bw, u32 x, u32 y);    // 16-bit family: halfword index
u32 gsByteAddress8(u32 bp, u32 bw, u32 x, u32 y);            // PSMT8: byte index
u32 gsNibbleAddress4(u32 bp, u32 bw, u32 x, u32 y);          // PSMT4: nibble index (byte = n >> 1, odd = high)
// Raw pixel value (24 bits for 24-bit formats, the index for 8H/4HL/4HH).
u32 gsReadPixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y);
void gsWritePixel(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 value);
// gsReadPixel for `count` pixels of row y from x on.
void gsReadRow(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 count, u32* out);
// `count` pixels of row `y` from `x` on, as gsWritePixel writes each (one
// finish of the queued draws for the lot).
void gsWriteRow(u32 psm, u32 bp, u32 bw, u32 x, u32 y, u32 count, const u32* values);

// ---- drawing paths ----------------------------------------------------------

// The fast rasteriser (on by default) draws what it takes with memory results
// identical to the reference rasteriser, which draws everything else. Off:
// the reference draws everything (tests compare the two).
void gsSetFastPath(bool on);
bool gsFastPath();
// The fast path runs kernels compiled for AVX2 where the CPU has it, else
// ones for SSE2; both give the same memory. Off: the SSE2 ones (tests check
// both).
bool gsFastAvx2Available();
void gsSetFastAvx2(bool on);
// Off, the GS leaves the pixels of what it is sent undrawn (frame, Z and render targets), and VU1's
// microprograms, whose only output is what the GS draws, do not run (nor the continuation of one that
// did not): registers and transfers from the program, CLUT loads and the signals go on as always, so
// the program runs the same and only its pictures are missing (but for what reads the GS's memory
// back: a lens flare, which reads the depth buffer to see whether it is covered, finds nothing in front
// of it). For runs whose pictures nobody looks at (a headless test of a level's state over hundreds of
// fields, where drawing is most of the time). On by default.
void gsSetDrawing(bool on);
bool gsDrawing();
// For tests that read a small part of the picture: what is drawn into a frame whose base page lies in
// [firstPage, endPage) keeps to the rectangle (x0, y0)-(x1, y1), both corners included, as if the
// scissor of every primitive were narrowed to it. Inside it every pixel is what a whole picture has
// (a pixel's colour and depth depend on no other pixel of its frame), unless something reads that
// frame back as a texture. gsDrawWhole ends it.
void gsLimitDrawing(u32 firstPage, u32 endPage, s32 x0, s32 y0, s32 x1, s32 y1);
void gsDrawWhole();
// Whether drawing is limited, and to which rectangle (x0, y0, x1, y1).
bool gsDrawingLimit(s32 rect[4]);
// The fast path draws 16-row tiles of the frame on `threads` threads (1: all
// on the calling one), with memory results identical to one thread; every
// batch worth sharing is shared (for tests of the threads' pictures, and to
// measure sharing itself).
void gsSetThreads(u32 threads);
// The same on up to `most` threads as the program draws (its --gs-threads N
// and its default): the GS measures its primitives drawn alone and shared,
// in runs side by side, and shares only while that is clearly faster,
// measuring again now and then (a machine that gets busy goes back to one
// thread).
// It never uses more threads than the cores the process may run on.
void gsSetThreadsAuto(u32 most = 4);
// The drawing threads now (their count, whether they are measured) and what
// they did since the process started: runs of primitives the measurement
// drew alone and shared, batches shared among the threads, their tiles and
// those the drawing thread drew itself, and the batch ends where it waited
// for tiles other threads were drawing (how often, how often it slept, the
// seconds in all).
struct GsThreadStats {
    u32 threads = 1;
    bool measured = false;
    u64 aloneRuns = 0, sharedRuns = 0, sharedBatches = 0;
    u64 tiles = 0, tilesDrawnHere = 0;
    u64 waits = 0, sleeps = 0;
    double waitSeconds = 0;
};
GsThreadStats gsThreadStats();
// The clock the measurement reads, in seconds (nullptr: the steady clock);
// for tests that set what sharing costs.
void gsSetThreadClock(double (*clock)());
// The drawing thread's CPU time the measurement reads, in seconds (nullptr:
// the thread's own, or the clock above where a test set one).
void gsSetThreadCpuClock(double (*clock)());
// The idle seconds of the cores the measurement reads (nullptr: the
// system's, as gsUsableIdleSeconds; unknown where a test set a clock above).
void gsSetThreadIdleClock(double (*clock)());
// The cores this process may run on: its affinity mask, capped by a control
// group's CPU quota where one is set (at least 1). The control groups are
// read under `root` (its proc/self/cgroup and sys/fs/cgroup; "" for the
// system's own), so that tests can lay out their own.
u32 gsUsableCores(const std::string& root = "");
// The seconds the cores this process may run on have been idle since the
// machine started, all together (-1 where the system does not say).
double gsUsableIdleSeconds();
// The pieces of it, for given figures: the cores a cgroup v2 "cpu.max" text
// allows, those a v1 quota and period (cpu.cfs_quota_us, cpu.cfs_period_us)
// allow (0 for no quota, each rounded up), and the cores of a mask of
// `maskCores` under a quota of `quotaCores` (0 where unknown or none).
u32 gsCpuMaxCores(const std::string& cpuMax);
u32 gsCfsQuotaCores(const std::string& quotaUs, const std::string& periodUs);
u32 gsCoresOf(u32 maskCores, u32 quotaCores);

// ---- register input -----------------------------------------------------------

// Resets registers, CLUT, vertex queue, transfers and the GIF path parsers.
// Local memory is kept (gsClearMemory zeroes it).
void gsReset();
void gsClearMemory();
void gsWriteRegister(u32 address, u64 value);
u64 gsRegister(u32 address);
// The GIF consumer: whole quadwords from one path (direct entry for tests;
// host::gifTransfer reaches it once the GS is attached).
void gsGifInput(eGifPath path, const u128* data, u32 qwc);
void gsResetPaths();
// The internal CLUT buffer (512 halfwords) and CBP0/CBP1, for captures.
u16* gsClutBuffer();
u32& gsCbp(int which);

// ---- local -> host ------------------------------------------------------------

// Bytes of the local->host transfer not yet read.
u32 gsReadbackPending();
// Copies up to `bytes` of the pending local->host stream into `dst`.
u32 gsReadback(void* dst, u32 bytes);

// ---- privileged registers and attachment ----------------------------------------

u64 gsPrivRead(u32 address);
void gsPrivWrite(u32 address, u64 value);
// Attaches the GS to the running kernel (register map, vertical-blank hook,
// GIF consumer, capture). Idempotent within one kernel run.
void gsAttach();
bool gsAttached();
// Makes host::gifTransfer reach this GS (no kernel needed; tests use it).
void gsConnectGif();

// ---- display --------------------------------------------------------------------

// An output picture, RGBA bytes (R in the lowest byte of each u32, A = 0xFF).
struct GsPicture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;
};
// Merges the two read circuits as the display registers say, into a
// progressive picture (field mode: the whole frame; frame mode: the field
// image line-doubled).
void gsComposePicture(GsPicture* out);
// The vertical-blank work: CSR field bits, the output picture, captures.
void gsVblank();

}  // namespace host
