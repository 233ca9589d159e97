// The MPEG library: demultiplexes program streams (".PSS") and decodes their
// MPEG-2 video through the IPU, and the IPU's registers.
//
// The decoder takes its bitstream from the IPU's input FIFO, which DMA
// channel 4 (to the IPU) fills from the caller's chain; pictures go out in
// RGBA32 through DMA channel 3 (from the IPU), 16 x 16 macroblocks of 1024
// bytes, a column of macroblocks from top to bottom after another. Whenever
// the decoder needs more input than the FIFO holds and the channel has
// stopped it calls the "no data" callback; around its own use of the IPU
// (before each picture, which resets the IPU and loses the FIFO) it calls the
// "stop DMA" and "restart DMA" callbacks; for each picture it asks the "time
// stamp" callback for the picture's PTS and DTS.
#pragma once
#include "plt/types.h"

// ---- IPU registers -------------------------------------------------------------

constexpr u32 IPU_CMD = 0x10002000u, IPU_CTRL = 0x10002010u, IPU_BP = 0x10002020u, IPU_TOP = 0x10002030u;

enum : u32 {
    kIpuCtrlIfcMask = 0xFu,       // quadwords in the input FIFO
    kIpuCtrlOfcMask = 0xF0u,      // quadwords in the output FIFO
    kIpuCtrlRst = 0x40000000u,    // write: resets the IPU (its FIFOs are emptied)
    kIpuCtrlBusy = 0x80000000u,   // a command runs
    kIpuBpBpMask = 0x7Fu,         // bit pointer in the first bit-buffer quadword
    kIpuBpIfcShift = 8,
    kIpuBpIfcMask = 0xF00u,
    kIpuBpFpShift = 16,
    kIpuBpFpMask = 0x30000u,      // quadwords in the bit buffer (0 to 2)
    kIpuCmdCodeShift = 28,
    kIpuCmdBclr = 0x0u,           // empties the input FIFO and sets the bit pointer (bits 0-6)
};

// ---- the library ---------------------------------------------------------------

// The decoder record. The library keeps its own state behind `sys`.
struct PltMpeg {
    s32 width;       // of the last picture decoded
    s32 height;
    s32 frameCount;  // number of the picture last returned (0 for the first)
    s64 pts;         // of the last picture returned, -1 when none
    s64 dts;
    void* sys;
};

enum ePltMpegCb {
    PLT_MPEG_CB_ERROR = 0,
    PLT_MPEG_CB_NODATA = 1,
    PLT_MPEG_CB_STOPDMA = 2,
    PLT_MPEG_CB_RESTARTDMA = 3,
    PLT_MPEG_CB_TIMESTAMP = 4,
    kPltMpegCbTypes = 5,
};

struct PltMpegCbData {
    s32 type;
    const char* errMessage;  // PLT_MPEG_CB_ERROR
    s64 pts;                 // PLT_MPEG_CB_TIMESTAMP: filled by the callback, -1 for none
    s64 dts;
};

// Elementary streams of a program stream. Video is stream 0xE0 + channel;
// audio is private stream 1 (0xBD) whose payload begins with a four-byte
// sub-stream header: 0xA0 + channel, the type (PCM or ADPCM), two zero bytes.
enum ePltMpegStrType {
    PLT_MPEG_STR_M2V = 0,
    PLT_MPEG_STR_PCM = 2,
    PLT_MPEG_STR_ADPCM = 3,
    PLT_MPEG_STR_SPDIF = 4,
};
typedef s32 pltMpegStrType;

// One packet for a stream callback: its payload lies in the caller's ring and
// may run past the ring's end (it continues at the ring's start).
struct PltMpegStrData {
    const u8* header;    // the packet's start code
    s32 headerSize;      // start code to payload
    const u8* data;      // payload
    s32 dataSize;
    s64 pts;             // -1 when the packet has none
    s64 dts;
};

typedef int (*PltMpegCallback)(PltMpeg* mp, PltMpegCbData* data, void* user);
// Returns non-zero when it took the packet; 0 leaves it (and what follows) in the ring.
typedef int (*PltMpegStrCallback)(PltMpeg* mp, PltMpegStrData* packet, void* user);

// Initialises the library (once per program).
int pltMpegInit();
// A decoder in `work` (at least kPltMpegWorkMin bytes); 0 on success.
enum { kPltMpegWorkMin = 1024 };
int pltMpegCreate(PltMpeg* mp, u8* work, int workSize);
int pltMpegDelete(PltMpeg* mp);
int pltMpegAddCallback(PltMpeg* mp, int type, PltMpegCallback callback, void* user);
int pltMpegAddStrCallback(PltMpeg* mp, pltMpegStrType type, int channel, PltMpegStrCallback callback, void* user);
// Demultiplexes the `size` bytes at `data` of the ring [ringStart, ringStart +
// ringSize) (they may wrap); returns the bytes consumed: whole packets up to
// the first that is incomplete or that its callback refused.
int pltMpegDemuxPssRing(PltMpeg* mp, const u8* data, int size, const u8* ringStart, int ringSize);
// Decodes the next picture in display order into `rgb32`, which holds
// `mbCount` macroblocks. 0 on success, negative on an error.
int pltMpegGetPicture(PltMpeg* mp, void* rgb32, int mbCount);
// The sequence end has been decoded and every picture returned.
int pltMpegIsEnd(PltMpeg* mp);
// Forgets the stream decoded so far (pictures held, the end).
int pltMpegReset(PltMpeg* mp);
// No reference picture is held back for display.
int pltMpegIsRefBuffEmpty(PltMpeg* mp);
int pltMpegSetDecodeMode(PltMpeg* mp, int ni, int np, int mode);
