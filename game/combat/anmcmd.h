// Animation-command data: a character's header list, loaded once per name
// from "game\\NAME.cha".
#pragma once
#include "plt/types.h"
#include "tSystem/memList.h"

struct CharacterData {
    memNode node;
    char name[9];
    u32 loaded;

    bool init();
    // Loads the name's animation-command file; false when it cannot.
    bool load(const char* name);
};

struct Header;

// A 32-byte case record of a header's chain; HitCase is its hit view. The
// next-header index is replaced by a pointer to the header once loaded.
struct HeaderCase {
    u8 type;  // bits 0 to 6 the kind (0 hit), bit 7 processed
    u8 minFrame;
    u8 maxFrame;
    u8 last;
    Header* nextHeader;
    u8 data[24];

    // Type hit, both frames and the last-case flag 0, no next header; the
    // processed bit stays.
    bool init() {
        type &= 0x80;
        minFrame = maxFrame = last = 0;
        nextHeader = nullptr;
        return true;
    }
};
static_assert(sizeof(HeaderCase) == 32);

struct HitCase : HeaderCase {
    // The low four bits are the attack height.
    u32 attackCode() const { return static_cast<u32>(data[4]) | static_cast<u32>(data[5]) << 8; }
};
