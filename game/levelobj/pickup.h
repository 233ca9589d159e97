// Pickups 400-406: health, the rune, arrows, the save scroll and the idol.
// They turn in place, glow, let the player touch them only while he can use
// them, and hand themselves to Actor::getPickup.
#pragma once
#include "levelobj/mscobj.h"

// What must hold for the player to touch a pickup.
enum ePickupCondition : u8 {
    kPickupHurt,        // hit points below the maximum
    kPickupPower,       // vuduve_canPickupPower
    kPickupArrows,      // arrows below the maximum
    kPickupSaveScroll,  // fewer than four save scrolls
    kPickupAlways,
};

struct PickupKind {
    u32 kind;
    float scale;       // 0: the model as it is
    const char* ring;  // the floating ring icon, null for none
    u32 glow[3];       // three packed colour words, red in the lowest byte
    ePickupCondition condition;
};
// The kinds in id order, 400 to 406.
extern const PickupKind kPickupKinds[7];
// The row of a kind, null outside 400-406.
const PickupKind* pickup_getKind(u32 kind);

// The player holds at most this many save scrolls.
inline constexpr u32 kPickupMaxSaveScrolls = 4;

bool pickup_init(Mscobj* p);
bool pickup_reset(Mscobj* p);
bool pickup_update(Mscobj* p);
bool pickup_draw(Mscobj* p);
bool pickup_destroy(Mscobj* p);
void pickupThread_Main();
void pickupObjHit_trigger();
// Whether player 1 may take a pickup of this kind now (its table condition).
bool pickup_conditionHolds(u32 kind);
