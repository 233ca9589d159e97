// The player character, and what the game flow calls of it: the training
// move check list.
#pragma once
#include "obj/actor.h"

class EngObj3D;
enum eLevel : s32;

struct PlayerMoveCheckList {
    static int active;
    // The player subsystem resets the check list's entries here as well.
    static void init() { active = 1; }
};

class Player : public Actor {
public:
    Inventory inventory;
    ObjHandle* bow;  // the bow object (kind 8), made once for the level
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
    u32 getWeapon() const { return currWeapon; }
    // The hierarchy of a weapon in the player's model: sword 1, axe 2,
    // taiaha 3, bow 4; 255 for none.
    u32 getWeaponHierIdx(eWeapon w) const;
    // [not built yet: Player::createBow] makes the bow object; null until then.
    ObjHandle* createBow() { return nullptr; }
    // The character: the outfit's body and the four weapons.
    EngObj3D* getModel() const { return getEngObj3D(); }
};

// The body file of the player's outfit for a level.
const char* player_bodyFilename(eLevel level);
