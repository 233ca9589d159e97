// The sprite definition store as far as the sprite manager reads it: the
// local texture list (entry 0 "NONE", entries 1 .. count the sprite
// textures), filled from the texture names of sprite data files.
#pragma once
#include "plt/types.h"

class SpriteEd {
public:
    enum { kMaxLocalTextures = 100, kTextureNameSize = 64 };

    u32 localTextureCount;
    char localTextures[kMaxLocalTextures + 1][kTextureNameSize];
    char prefix[kTextureNameSize];  // a sprite set's directory and "/" while its files are parsed
    u8* loadBuffer;
    u32 loadSize;

    SpriteEd() { resetLocalData(); }

    // Forgets the load buffer and the local counts.
    void resetLocalData();
    // Reads a whole data file into a new load buffer (level memory); false
    // without a file system.
    bool load(const char* file);
    // Parses the load buffer into the local lists.
    void ParseLoadedData();
    // Parses a data file's bytes (what ParseLoadedData does on the load buffer).
    void ParseData(const u8* data, u32 size);
    // Index of the local texture of that name (ignoring case), 0 when none.
    int FindTextureByName(const char* name) const;
    const char* TextureName(u32 n) const { return localTextures[n]; }
};
