// The group director of the enemies and the waypoint manager.
#pragma once
#include "collis/collision.h"
#include "npc/waypos.h"
#include "obj/actor.h"
#include "plt/types.h"

class Npc;

class NpcMaster {
public:
    float timer;
    s32 updates;
    ExpertTable expertTable;  // the weighted choices the director and the armour draw from
    void init();
    // The director's attacker and steal-list questions, answered as the
    // director without its groups does: no attackers, no weapon to steal.
    bool areMultipleAttackers() const;
    bool isDirAttacker(ObjHandle* h) const;
    bool didDirAttacks(const Npc* n) const;
    eWeapon getStealWeapon() const;
    bool dorizezaSpawnUndeadCue(u32 group) const;
    void reset();
    int update();
    bool destroy() { return true; }
};

// The enemies.
class Npc : public Actor {
public:
    Inventory inventory;
    u32 extraSounds;  // also plays the size-class sounds of its triggered sounds
    u32 canBeTargeted;  // the player's aim beam may take it
    // An enemy carries its weapon in hierarchy 1 whatever the weapon.
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
    // Set up from the placement record when the enemy is placed.
    u32 setting0, setting1;  // the record's enemy setting word, twice
    u32 groupId, doorId, range, behaviorType;
    u32 fightType;  // 5: a further droppable piece (hierarchy 2) besides the weapon
    u32 flagWord;      // the behaviour flag word (setFlagBit)
    u32 aiState;       // bit 0x10: AI enabled; 0x4 and 0x8 from the record
    u32 fightValue0, fightValue1;
    float fightReach;
    u8 armourSwitch;
    u8 wrapWaypoints;
    u16 halfSettings[4];
    float halfUnitSettings[2];
    float shootRange;
    s32 shootRangeFrames;
    float archerValue;
    s32 archerSetting;
    u32 combatState;                // bit 0x200 cleared by a blow on a living enemy
    HeaderCase* pendingAttackCase;  // the attack the animation commands offer now
    u32 attackFreqMulti, attackFreqSingle, attackRunningFreq;  // percent
    u32 vuduveVisible;              // the last sight search saw the player

    bool init(const char* name);
    bool setFlagBit(u32 bits) {
        flagWord |= bits;
        return true;
    }
    bool isArcher() const { return behaviorType == 3 || behaviorType == 4; }
    bool isEnforcer() const { return behaviorType == 1 || behaviorType == 2; }
    // On the undead levels: in animation 103; or in 101 or with the player
    // jumping up, while the player is not below the enemy.
    bool forceRunAttack();
    bool hasGongWaypoints() const { return (flagWord & 0x40000) != 0; }
    bool setWrapWaypoints(bool on) {
        wrapWaypoints = on ? 1 : 0;
        return true;
    }
    // The off-screen simulation flag lives in the record (flag 0x20).
    bool checkSimFlag() const;
    bool setSimFlag();
    bool clearSimFlag();
    bool isPresetSim() const;
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

// The undead-raising boss and the weapon-stealing creature.
class Boss : public Actor {
public:
    Inventory inventory;
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

// Clears bits of the behaviour flag word of every enemy in the object list.
void npc_clearFlagBitsOfAll(u32 bits);

extern NpcMaster* gNpcMaster;
extern WayposManager* gWayposManager;
