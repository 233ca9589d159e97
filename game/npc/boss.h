// The two special enemies (class 14): the undead-raising boss (kind 19) and
// the weapon-stealing creature (kind 71). Each member runs the enemy's own
// first, then the kind's.
#pragma once
#include "npc/npc.h"
#include "plt/types.h"

enum : u32 { kObjIdNecro = 19, kObjIdDorizeza = 71 };

class Boss : public Npc {
public:
    enum { kMaxAttacks = 8, kMaxUndeadSlots = 16, kZones = 8 };

    // ---- the weapon-stealing creature ----
    u8 attackDelays[kMaxAttacks];  // before each attack, in units of 30 frames
    u8 numAttacks;
    u8 attackCount;
    u32 attackTimer;  // frames until the next attack may start
    u8 spawnGroupId;  // the group whose undead this creature cues

    // ---- the undead-raising boss ----
    u16 stage;  // 0 to 2; 3 once the fight is over
    u8 wave;
    u8 fightId;
    u8 numUndeadSlots;
    ObjHandle* undeads[kMaxUndeadSlots];
    u8 zoneCounts[kZones];  // undead round the player by direction from his facing
    float lastVuduveHitPoints;
    float fightTypeTime;  // seconds the current fight type has run
    u32 resetDirAttackDone;

    bool init(const char* file);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
};

// The boss of a handle, or null.
Boss* boss_of(ObjHandle* h);
