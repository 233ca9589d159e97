// The host's sound driver (the I/O-processor module the game loads as its
// sound driver): what main(), the tools and the tests use of it.
#pragma once
#include <string>
#include <vector>
#include "plt/types.h"

namespace host {

constexpr int kSndRate = 48000;        // output samples a second, stereo 16-bit
constexpr int kSndVoices = 48;         // two cores of 24
constexpr u32 kSndMemorySize = 2 * 1024 * 1024;
constexpr u32 kSndMemoryReserved = 0x5010;  // the cores' own area at the bottom

// The file the mixed sound goes to (a WAV, completed at every exit) from the
// next run on; empty for none. In a window the samples also go to SDL audio.
void sndSetAudioOut(const std::string& path);
// Starts the driver afresh as when the game loads its module (the run's
// mixing and output included).
void sndDriverLoaded(void* context);

// Decodes ADPCM frames (16 bytes: shift and filter, flags, 28 samples) into
// 16-bit samples, carrying the two history samples.
void sndDecodeAdpcm(const u8* frames, size_t count, s16* out, s32* history1, s32* history2);

// Mixes `frames` stereo sample pairs of the driver's voices into `out`
// (tests and the benchmark; a run mixes at each field by itself).
void sndMix(s16* out, int frames);
// Voices sounding now (tests).
int sndActiveVoices();
// How often the driver has served command `id` since it was loaded (tests).
u32 sndCommandsServed(u32 id);
// The samples of the current run mixed so far, as written to the output.
u64 sndSamplesMixed();
// Captures the mixed samples of the run in memory (tests); false stops it.
void sndCapture(bool on);
const std::vector<s16>& sndCaptured();

}  // namespace host
