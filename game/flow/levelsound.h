// The level's ambient sounds: the records the level manager schedules and
// plays (looping beds, the fortress and necro wind, the island surf and the
// necro chant).
#pragma once
#include "plt/types.h"

enum { kLevelSounds = 16 };

// One scheduled sound of the level's bed.
struct LevelSound {
    enum : s32 { kNotPlaying = -3, kNoFrame = -1, kNoSound = 99999 };
    s32 handle;      // the playing sound's handle, or kNotPlaying
    s32 startFrame;  // display frame from which it is to start, or kNoFrame
    s32 stopFrame;   // display frame from which it is to stop, or kNoFrame for never
    s32 soundId;     // kNoSound: none
    s32 fadeIn;      // above 0: starts silent and ramps to full over this many ramp units

    void clear() { *this = {kNotPlaying, kNoFrame, kNoFrame, kNoSound, 0}; }
    bool playing() const { return handle != kNotPlaying; }
    // Schedules the sound two frames from `now`, only when the record is
    // free and nothing is scheduled in it yet.
    void schedule(s32 now, s32 id, s32 fade);
    // Stops what plays (handle back to kNotPlaying).
    void stop();
};

// Stops the three wind records and schedules the wind of `level` (0 to 3).
void playFortressWindSounds(u8 level, LevelSound& a, LevelSound& b, LevelSound& c);

// The surf's next volume (0..1024): a fifth of the way toward full at the
// water and silence 50 units or more from it.
u16 level_surfVolumeStep(u16 volume, float waterDistance);
