// The game's tuning table: 1024 floats addressed by fixed index.
#pragma once
#include "plt/types.h"

class GameTune {
public:
    enum { kEntries = 1024 };

    float data[kEntries];

    GameTune();
    // The entry, or 0.0 for an index of 1024 or more.
    float getData(unsigned int index) const;
    // false (nothing stored) for an index of 1024 or more.
    bool setData(unsigned int index, float value);
    // Reads "game\\gametune.dat" (in the debug play mode the development
    // host's copy first) into the table; true when a table was taken. A
    // damaged file (not 4096 bytes, or a slot outside what its tuning page
    // allows) is refused with one line naming it: a host copy for the disc's
    // table, which is then read; the disc's own, like a missing or empty
    // one, stops the game (nothing can be played without it).
    bool load();
    // Writes the whole table to the file; true only when all 4096 bytes were written.
    bool save();
    // load; true.
    bool init();
    // Entries 0 to 7 only; nothing calls it.
    void loadDefault();
    // The parse step of load: copies a file image that passes check into
    // the table; returns the byte count taken, 0 when refused (the table
    // keeps its values).
    unsigned loadFromBytes(const u8* bytes, unsigned size);
    // Whether a file image is a whole table: exactly 4096 bytes, every slot
    // 0 or within the range of the page that shows it (menu_tuneSlotRange). When
    // it is not, why (one line's text) goes into `why`.
    static bool check(const u8* bytes, unsigned size, char* why, unsigned whySize);
};
static_assert(sizeof(GameTune) == 4096);

extern GameTune game_tune;

// A slot read as a byte (a light maximum): truncated, after clamping to
// 0..255 so that any float the file holds (NaN too, as 0) converts safely.
u8 gameTune_byteOf(float value);

extern const char kGameTuneDir[];
extern const char kGameTuneFile[];
