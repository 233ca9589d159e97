// The animated character (Actor): animation and its triggers, posture,
// alert state and move mode, the stealth marker and its key prompt, the
// weapons in hand and on the back, and the per-frame step every character
// class runs from its own update.
#pragma once
#include <cstddef>
#include <initializer_list>

#include "char/chrFile.h"
#include "combat/anmcmd.h"
#include "fx/attach.h"
#include "obj/inventory.h"
#include "obj/shape.h"
#include "plt/types.h"
#include "vecmath.h"

struct CharacterData;
struct Header;
class EngObj3D;
class Joint;
class SpriteEd;

enum eMoveMode : u32 { kMoveNormal = 0, kMoveStealth = 1, kMoveWall = 2, kMoveRoof = 3, kMoveLadder = 4 };
// Posture 2 pins the body: the update skips its triggers, look and frame
// bookkeeping; 2, 3, 6, 7 and 9 are lying; 9 counts as dead.
enum ePosture : u32 { kPostureStand = 0, kPosturePinned = 2, kPostureDead = 9 };
enum eAlertState : u32 { kAlertNone = 0, kAlertCombat = 3 };
enum eStealthLock : u32 {
    kStealthLock0 = 0,
    kStealthLock1 = 1,
    kStealthLock2 = 2,
    kStealthLock3 = 3,
    kStealthLock4 = 4,
    kStealthLockNone = 5,
};

// Status and flags bits the actor reads and writes.
enum : u32 {
    kStatusActorResetClears = 0x10000000,
    kStatusNoLookUpdate = 0x4000000,
    kStatusFreeLook = 0x200000,
    kFlags2SlidingToSlope = 0x20000,
    kFlags2SlopeDone = 0x400000,
    kFlags2NpcNotAlerted = 0x180000,
    kFlags3MoveModeClears = 0x100,
};

enum : u32 { kNoKey = 99999, kActorNoSoundId = 99999 };
enum : s32 { kActorNoSoundHandle = -3 };

// Kinds the actor treats apart.
enum : u32 {
    kObjIdThief = 71,  // the weapon-stealing creature
    kObjIdSlidingExtra = 26,
};

class Mscobj;

class Actor : public Shape {
public:
    enum { kMaxKeys = 4 };

    Header* activeHeader;
    HeaderCase headerCase;
    HeaderCase* pendingGroundAttackCase;  // the first "chk ground attack" case met
    u32 anim;
    u32 prevAnim;
    u32 currFrame;
    u32 animStatus;
    ePosture posture;
    float postureTime;
    float animTime;
    eAlertState alertState;
    float alertTime;
    u32 word0;
    HitCase* activeHitCase;
    HitCase* lastHitCase;
    float float0;
    CharacterData* characterData;
    u32 commandWords[2];
    float animRate;
    float lookYaw, lookPitch;
    eMoveMode moveMode;
    eWeapon currWeapon;
    eWeapon prevWeapon;
    eWeapon requestedWeapon;
    Vector3d weaponTipVelocity;
    Point4d prevWeaponTip;
    u32 word1;
    AttachedObject backpack;
    u32 backpackLoaded;
    eStealthLock stealthLock;
    u32 stealthKeys[kMaxKeys];
    u8 keyCount;
    u8 keyFlashIndex;
    float keyFlashTimer;
    Point4d resetPoint;
    float countdowns[2];  // [0] the recovery timer, [1] the busy release
    u32 knockbWords[3];   // cleared before a reaction starts
    Header* animHeader;
    s32 chokeSound;
    u32 chokeSoundId;
    u32 onBridge;
    Flare weaponTrail;
    Point4d lastGroundedPos;
    ePosture prevPosture;  // the posture the blood pool of a death last saw

    // ---- life ----
    bool init(const char* file);
    bool reset();
    bool destroy();
    // Writes a placed character's fate into its placement record, so the
    // level shows it where it fell when the record streams in again; true
    // when the record took the death.
    bool storeFate();
    bool removeReference(ObjHandle* dying);
    bool update();

    // ---- animation ----
    bool setAnimation(u32 anim, u32 flags, u32 blend, u32 startFrame, u32 layer, float speed);
    bool setAnimHeader(Header* h);
    Header* findAnimHeader(u32 anim);
    u32 getCurrFrame();
    bool isAnimDone();
    bool isLoopDone();
    bool isAnimAvail(u32 anim);
    bool setAnimHit(HitCase* c);
    u32 getDefendHeight(ObjHandle* attacker);
    bool isAttacking();
    bool processAnimTriggers();
    // One fired trigger of hierarchy h.
    bool handleTrigger(u32 h, const AnimTriggerData& trigger);
    bool playTriggeredSound(const AnimTriggerData* trigger);
    bool startParticleSystem(EngObj3D* model, SpriteEd* set, Joint* joint, int id);
    bool stopChokeSound();

    // ---- posture, alert and movement ----
    bool setPosture(ePosture p, bool check);
    bool setPostureTime(float t) {
        postureTime = t;
        return true;
    }
    bool setAlertState(eAlertState s);
    bool setMoveMode(eMoveMode m);
    bool startStealthMode();
    bool endStealthMode();
    bool isGrabbing(ObjHandle* h) const;

    // ---- stealth marker and keys ----
    bool setStealthLock(eStealthLock s);
    bool setStealthAttackKeys(u32 k0, u32 k1, u32 k2, u32 k3);
    bool checkStealthAttackKeys();
    bool startStealthAttackKeyFlash() {
        keyFlashIndex = 0;
        keyFlashTimer = 0.25f;
        return true;
    }
    bool endStealthAttackKeyFlash() {
        keyFlashTimer = 0.0f;
        keyFlashIndex = 255;
        return true;
    }
    bool isStealthAttackKeyFlashDone() const;
    bool drawStealthIcon();

    // ---- weapons and backpack ----
    bool setWeaponType(eWeapon w, bool initial);
    bool pullOutWeapon(eWeapon w);
    bool putBackWeapon();
    bool constrainWeapon(bool attach, u32 joint);
    bool setWeaponVisible(bool on);
    Hier* getCurrWeaponHier() { return getWeaponHier(currWeapon); }
    Hier* getWeaponHier(eWeapon w);
    u32 getWeaponHierIdx(eWeapon w) const;
    bool initBackpack() {
        backpackLoaded = 0;
        return true;
    }
    bool loadBackpack();
    bool updateBackpack();
    // The inventory of a fighting character (the player's or an enemy's);
    // null for the other classes.
    Inventory* getInventory();
    // The player takes a pickup (kinds 400 to 406) and it is removed; false
    // for any other actor.
    bool getPickup(Mscobj* pickup);

    // Steps of the update, apart for the tests.
    bool updateWeaponTip();
    bool updateKeyFlash(float dt);
};

// The player's bow animations on the player and the bow object.
bool actor_setBowAnimation(Actor* a, u32 anim, u32 flags, u32 blend, u32 startFrame);
// The key prompt of a stealth attack over an actor.
bool mscai_actorDrawStealthKeys(Actor* a, bool blink, Point4d* at, int marker);
// The defend height, 0 to 3, of an attack code's low four bits.
u32 actor_defendHeightOfCode(u32 code);
// The actor of a handle (classes 9 and up), else null.
Actor* actor_of(ObjHandle* h);
