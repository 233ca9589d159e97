// What the sound manager tells tests as it works.
#pragma once

// Called for every volume and pan a sound is given (tests record them).
extern void (*gSoundVolumePanRecorder)(int handle, int volume, int pan);
