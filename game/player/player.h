// The player character, and what the game flow calls of it: the training
// move check list.
#pragma once
#include "obj/obj3d.h"

class EngObj3D;
enum eLevel : s32;

struct PlayerMoveCheckList {
    static int active;
    // The player subsystem resets the check list's entries here as well.
    static void init() { active = 1; }
};

enum eWeapon : u32 { kWeaponSword = 0, kWeaponTaiaha = 1, kWeaponAxe = 2, kWeaponBow = 3, kWeaponNone = 5 };

class Player : public Obj3D {
public:
    // [not built yet: Inventory] the weapon in hand.
    u32 weapon;
    ObjHandle* spirits[4];  // the ravens, the first is the player's own
    u32 spiritCount;
    u32 killComboStage;  // 5: no kill combo running

    bool init(const char* name);
    bool reset();
    bool update();
    bool destroy();
    bool removeReference(ObjHandle* dying);
    bool addSpirit(ObjHandle* h);
    bool removeSpirit(ObjHandle* h);
    ObjHandle* getSpirit(u32 i) const { return i < spiritCount ? spirits[i] : nullptr; }
    u32 getWeapon() const { return weapon; }
    // The character: the outfit's body and the four weapons.
    EngObj3D* getModel() const { return getEngObj3D(); }
};

// The body file of the player's outfit for a level.
const char* player_bodyFilename(eLevel level);
