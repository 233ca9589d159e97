// The enemy information pages of the animation-command editor: the edited
// enemy's character information block (hit points, armour, frequencies,
// distances, heights, body armour), edited in place; "load char info"
// has every active enemy of that kind take the values up.
#pragma once

#include "plt/types.h"

class _Menu;

bool menu_npcInfoMenu(_Menu* page);
bool menu_npcInfoMenuParser(_Menu* page);
bool menu_bodyArmorNpcInfo(_Menu* page);
bool menu_bodyArmorNpcInfoMenuParser(_Menu* page);
bool menu_npcInfoLoad();

// One field of the block: the 32-bit little-endian word at `offset`, bits
// `shift` .. `shift + bits - 1`.
struct NpcInfoField {
    const char* label;
    u16 offset;
    u8 shift, bits;
    s64 max;
};
u32 menu_npcInfoGet(const u8* block, const NpcInfoField& f);
void menu_npcInfoSet(u8* block, const NpcInfoField& f, s64 value);
