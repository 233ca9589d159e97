// Where the sound driver's mixed samples go: a WAV file whose header is
// complete after every write (so every exit leaves a valid file), SDL audio
// in a window, and a test's in-memory capture.
#pragma once
#include "plt/types.h"

namespace host {

void outputOpen();
void outputWrite(const s16* stereo, int frames);
void outputClose();
void mixInto(s16* out, int frames);
void sndDriverLoaded(void* context);

}  // namespace host
