// GS captures: the GS state at the start of one frame and the GIF stream of
// that frame, for replaying graphics bugs headless (tools/gsreplay).
//
// File layout, little-endian, version 1:
//   GsCaptureHeader                       64 bytes
//   local memory                          memorySize bytes (4 MB)
//   general registers                     128 x u64 (A+D address order)
//   privileged registers                  16 x u64 (0x12000000 + 16 i)
//   CLUT buffer                           512 x u16
//   records, recordCount times:           u32 path (1..3), u32 qwc, qwc x 16 bytes
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "host/gs.h"

namespace host {

struct GsCaptureHeader {
    char magic[8];      // "VGSCAPT\0"
    u32 version;        // kGsCaptureVersion
    u32 headerSize;     // sizeof(GsCaptureHeader)
    u32 memorySize;     // kGsMemorySize
    u32 cbp0;
    u32 cbp1;
    u32 recordCount;
    u32 streamBytes;    // bytes of all records together
    u8 reserved[28];
};
static_assert(sizeof(GsCaptureHeader) == 64);
static_assert(offsetof(GsCaptureHeader, version) == 8);
static_assert(offsetof(GsCaptureHeader, recordCount) == 28);

constexpr char kGsCaptureMagic[8] = {'V', 'G', 'S', 'C', 'A', 'P', 'T', 0};
constexpr u32 kGsCaptureVersion = 1;

struct GsCaptureRecord {
    eGifPath path;
    std::vector<u128> data;
};

struct GsCapture {
    std::vector<u8> memory;  // kGsMemorySize bytes
    u64 regs[128] = {};
    u64 priv[16] = {};
    u16 clut[512] = {};
    u32 cbp[2] = {};
    std::vector<GsCaptureRecord> records;
};

// Reads a capture file. A missing, truncated or foreign file gives false and
// one line in *error.
bool gsCaptureLoad(const std::string& path, GsCapture* out, std::string* error);
// Puts the GS into the captured state and runs the captured stream.
void gsCaptureReplay(const GsCapture& capture);

// gsreplay: loads `capturePath`, replays it headless and writes the output
// picture to `pngPath`. On failure returns false with one line in *error.
bool gsReplayToPng(const std::string& capturePath, const std::string& pngPath, std::string* error);

// What the program says the fields it captures show: while a capture is
// recorded, the game notes one line of "name value" pairs from its own state
// each frame; the line last noted when a field is completed is written
// beside the capture (FILE.state) with the field it goes with.
bool gsCaptureRecording();
void gsCaptureNote(const char* line);

// The --gs-capture recorder (driven by the GS's attachment and vblank).
void captureStart();
void captureField();
void captureFinish();

}  // namespace host
