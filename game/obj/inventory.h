// What a fighting character carries (Inventory): its four weapons and where
// each one is, the blood on them, the arrows, and the armour pieces.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class Actor;
class Hier;
struct ObjHandle;

enum eWeapon : u32 { kWeaponSword = 0, kWeaponTaiaha = 1, kWeaponAxe = 2, kWeaponBow = 3, kWeaponNone = 5 };

enum eWeaponStatus : u32 {
    kWeaponOnBack = 0,
    kWeaponInHand = 1,
    kWeaponDropped = 2,  // knocked out of the hand
    kWeaponStolen = 3,   // dropped again by the creature that took it
    kWeaponNotOwned = 5,
};

enum eArmor : u32 {
    kArmorHead = 0,
    kArmorLeftArm = 1,
    kArmorRightArm = 2,
    kArmorTorsoFront = 3,
    kArmorTorsoBack = 4,
    kArmorLeftLeg = 5,
    kArmorRightLeg = 6,
    kArmorFlag = 7,
    kArmorCount = 8,
    kArmorNone = 9,
};

// The model part each armour piece shows, by eArmor.
inline constexpr u32 kArmorPartBits[kArmorCount] = {0x20000, 0x1000, 0x800, 0x8000, 0x10000, 0x4000, 0x2000, 0x80000};
// The record state bit of a weapon the creature holds, by eWeapon 0 to 3.
inline constexpr u32 kStolenWeaponBits[4] = {0x10, 0x40, 0x80, 0x20};

struct Armor {
    enum : u32 { kIntact = 0, kKnockedOff = 3 };
    float hitPoints;
    float maxHitPoints;
    eArmor kind;
    u32 worn;
    u32 stage;

    bool addHitPoint(float d);
    bool reset() {
        stage = kIntact;
        hitPoints = maxHitPoints;
        return true;
    }
    bool isOn() const { return worn && stage != kKnockedOff; }
};
static_assert(sizeof(Armor) == 20);

class Inventory {
public:
    static constexpr u32 kWeapons = 4, kMaxArrows = 99, kUnlimitedArrows = 0x2000;

    Hier* weaponHiers[kWeapons];
    eWeaponStatus weaponStatus[kWeapons];
    u8 blood[kWeapons];
    u32 arrows;
    u32 maxArrows;
    Armor armor[kArmorCount];
    u32 armorCount;
    Actor* owner;
    eWeapon stolenWeapon;
    u32 holding;

    bool init(Actor* owner);
    bool destroy() { return true; }
    bool reset();
    bool update();

    // ---- weapons ----
    bool hasWeapon(eWeapon w) const { return w < kWeapons && weaponHiers[w] != nullptr; }
    Hier* getWeaponHier(eWeapon w) const { return w < kWeapons ? weaponHiers[w] : nullptr; }
    bool setWeaponHier(eWeapon w, Hier* h);
    eWeaponStatus getWeaponStatus(eWeapon w) const { return w < kWeapons ? weaponStatus[w] : kWeaponNotOwned; }
    bool setWeaponStatus(eWeapon w, eWeaponStatus s);
    eWeapon getDroppedWeapon() const;
    bool putBackWeapon(eWeapon w);
    bool dropWeapon(eWeapon w);
    bool pickupWeapon(eWeapon w);
    bool dropStealWeapon();

    // ---- blood ----
    bool setWeaponBloodStage(eWeapon w, u8 bits);
    bool isWeaponBloodStageOn(eWeapon w, u8 bits) const;

    // ---- arrows ----
    u32 addArrow(u32 n);
    bool setArrowCnt(u32 n);
    bool removeArrow();
    u32 getArrowCnt() const { return arrows; }

    // ---- armour ----
    bool initArmors();
    bool addArmor(eArmor kind, float hitPoints);
    bool resetArmors();
    Armor* getArmor(u16 joint, bool front);
    Armor* getArmorHit(u16 joint, bool front);
    bool knockOffArmor(eArmor kind, Vector3d* velocity);
};

// The piece covering a joint of the skeleton (front or back of the torso);
// kArmorNone for joints no piece covers.
eArmor inventory_armorOfJoint(u16 joint, bool front);
// The hierarchy index a weapon is enabled on in the player's model.
u32 inventory_playerWeaponHierIdx(eWeapon w);

// Free the bow object from its holder; false when it has no parent.
bool obj_sendBowFlying(ObjHandle* bow);
bool obj_releaseBow(ObjHandle* bow);
