// The mixed sound as a file (--audio-out FILE): a 16-bit stereo WAV at
// 48 kHz that grows by one field's worth of samples at every vertical blank,
// so its length is the run's virtual time. Until a sound driver mixes
// voices, the samples are silence.
#pragma once
#include <string>
#include "plt/types.h"

namespace host {

constexpr u32 kAudioRate = 48000;
constexpr u32 kAudioChannels = 2;

// From the next run on, every run writes options().audioOut (when set).
void audioOutInstall();

}  // namespace host
