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
    // Reads "game\\gametune.dat" into the table (at most 4096 bytes; a
    // shorter file fills only the leading entries); true when at least one
    // byte was read. A missing file stops the game.
    bool load();
    // Writes the whole table to the file; true only when all 4096 bytes were written.
    bool save();
    // load; true.
    bool init();
    // Entries 0 to 7 only; nothing calls it.
    void loadDefault();
    // The parse step of load: copies min(4096, size) bytes of the file's
    // image into the table; returns the byte count.
    unsigned loadFromBytes(const u8* bytes, unsigned size);
};
static_assert(sizeof(GameTune) == 4096);

extern GameTune game_tune;

// A slot read as a byte (a light maximum): truncated, after clamping to
// 0..255 so that any float the file holds (NaN too, as 0) converts safely.
u8 gameTune_byteOf(float value);

extern const char kGameTuneDir[];
extern const char kGameTuneFile[];
