// The player character (class 15): lock groups, aim beam, stealth locks,
// bow, ravens, inventory, save scrolls, the run timers and the snapshot a
// continue restores; and what the game flow calls of it: the training move
// check list.
#pragma once
#include "obj/actor.h"
#include "player/playerparts.h"

class EngObj3D;
class Npc;
enum eLevel : s32;
enum eDir : int;

// Status bits of the player's three flag words.
enum : u32 {
    kPlayerStatusAttackCollisionDone = 0x2000,
    kPlayerStatusGrab = 0x8000,
    kPlayerStatusStringHeld = 0x20000,
    kPlayerStatusAiming = 0x200000,
    kPlayerStatusDropAllBlocked = 0x400000,
    kPlayerStatusNoControl = 0x4000000,

    kPlayerFlags2Hidden = 0x20,
    kPlayerFlags2Scripted = 0x800,
    kPlayerFlags2OnStairs = 0x1000,
    kPlayerFlags2NoWallBehind = 0x2000,
    kPlayerFlags2BowSnap = 0x10000,
    kPlayerFlags2Dead = 0x30780000,

    kPlayerFlags3EnvTriggersTested = 0x80,
    kPlayerFlags3WallCorner = 0x100,
    kPlayerFlags3WeaponChange = 0x400000,
    kPlayerFlags3NoEndOfLevel = 0x800000,
};

// The player's animation ids the main thread and movement threads use.
enum : u32 {
    kAnimIdle = 0,
    kAnimCombatIdle = 1,
    kAnimStealthIdle = 6,
    kAnimWallIdle = 7,
    kAnimRavenIdle = 9,
    kAnimCombatToIdle = 12,
    kAnimRavenArm = 13,
    kAnimWalk = 30,
    kAnimStealthWalk = 32,
    kAnimRun = 42,
    kAnimCombatRun = 43,
    kAnimStealthWalkFast = 72,
    kAnimStopLeft = 70,
    kAnimStopRight = 71,
    kAnimTurn180 = 76,
    kAnimWalkFromRun = 87,
    kAnimLadderIdle = 110,
    kAnimNoneSeen = 99999,
};

class Player : public Actor {
public:
    PlayerLock locks[3];
    PlayerLockBeam lockBeam;
    u32 attackKey;
    u32 key2, key3;
    float timeInLock;
    ObjHandle* bow;  // the bow object (kind 8), made once for the level
    BowString bowString;
    u8 spiritCount;
    u8 stealthLockCnt;
    u8 stealthFlashSlot;  // 255: none
    float stealthFlashTime;
    ObjHandle* spirits[4];  // the ravens, the first is the player's own
    ObjHandle* stealthLocks[4];
    ObjHandle* grabTarget;
    ObjHandle* aimTarget;
    eKillComboStage killComboStage;
    Inventory inventory;
    u32 saveScrollCnt;
    PlayerTraining training;
    float cliffDir;
    float lockChangeTimer;
    float timeSinceRun;
    float timeDuringRun;
    u32 pullOutPrevWeaponReq;
    float pullOutDelay;
    float aimSnapTimer;
    float aimIconTime;
    eAimIconState aimIconState;
    ComboSfx comboSfx;
    float grabTime;
    float leavesTimer;
    // Words the state threads and the camera keep here.
    float threadFacing[2];
    float threadTimer;
    u8 threadCount[2];
    u32 threadSpare;
    u8 bowView;  // 1 while the bow camera looks over his shoulder
    float levelStartMaxHitPoint;
    float levelStartHitPoint;
    u32 levelStartArrowCnt;
    u32 levelStartSaveScrollCnt;
    u32 levelStartIdolCnt;
    u32 lastAnim;  // 99999: none
    float timeInCurrAnim;
    float roofJumpTimer;  // how long a roof jump has been asked for

    enum { kMaxSaveScrolls = 8, kMaxSpirits = 4 };

    bool init(const char* name);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);
    bool updateAlertState();
    bool updateKeys();
    bool resetKeys();
    bool setControl(bool on);
    bool resetAttackCollision();
    ObjHandle* createBow();
    bool addSpirit(ObjHandle* h);
    bool removeSpirit(ObjHandle* h);
    bool drawBackpack();
    bool updateTimeInCurrentAnim();
    bool isRunning() const;
    bool pullOutPrevWeapon(bool on, float delay);
    bool setCliffDir(float dir) {
        cliffDir = dir;
        return true;
    }
    bool addSaveScroll();

    // ---- level triggers, bushes, look joint and aim ----
    bool updateEnvTriggers(const Point4d& previousPosition);
    bool triggerEnvObjects();
    bool checkForNearbyLeaves(const Point4d& from, const Vector4d& direction);
    bool updateJointRotations();
    bool updateAimTargetIcon();
    bool setAimTarget(ObjHandle* h, float snapTime);
    bool setAimIconState(eAimIconState s);
    bool isRunningAway(Npc* n);

    // ---- combo effects ----
    bool resetComboSfx();
    bool enableComboSfx(bool on, bool userTriggered);
    bool updateComboSfx();

    // ---- lock groups ----
    bool initLocks();
    bool updateLocks();
    bool addLock(ObjHandle* h, eLock g);
    bool removeLock(ObjHandle* h);
    bool removeLock(eLock g);
    bool removeLocks();
    bool changeLock(eLock g);
    eLock resolveLock(ObjHandle* h);
    eLock resolveMultipleLock(ObjHandle* h);
    bool findSameLock(ObjHandle* h, eLock g);
    bool canAddLock();
    Point4d* getLockCenter();
    float getLockLookTargetDir();
    float getTgtLockLookTargetDir();
    bool setSaveScrollCnt(unsigned int n);

    // ---- stealth locks ----
    bool initStealthLocks();
    ObjHandle* getStealthLock(eStealthLock s) const { return s < 4 ? stealthLocks[s] : nullptr; }
    bool removeStealthLock(ObjHandle* h);
    bool removeStealthLocks();
    // Every victim freed at once (state 5, slots empty, count 0, stage 5).
    bool releaseStealthLocks();
    bool setKillComboStage(eKillComboStage s) {
        killComboStage = s;
        return true;
    }
    bool endKillCombo() { return setKillComboStage(kKillComboNone); }
    bool checkSingleStealthLock(ObjHandle* h);
    bool checkGroupStealthLock(ObjHandle* h);
    bool updateStealthLocks();
    bool updateGrabTarget();
    bool updateStealthLockFlash();
    bool checkStealthGrab(ObjHandle* h);

    ObjHandle* getSpirit(u32 i) const { return i < spiritCount ? spirits[i] : nullptr; }
    u32 getWeapon() const { return currWeapon; }
    // The character: the outfit's body and the four weapons.
    EngObj3D* getModel() const { return getEngObj3D(); }

    // The model hierarchy of a weapon: 0 to 1, 1 to 3, 2 to 2, 3 to 4, 5 to
    // 255 (none), any other to 1.
    static u32 getWeaponHierIdx(u32 weapon);
    u32 getWeaponHierIdx(eWeapon w) const { return getWeaponHierIdx(static_cast<u32>(w)); }
};

// The body file of the player's outfit: the debug menu's outfit id first,
// then the unlocked outfit bits, lowest first, then the level's own.
const char* player_bodyFilename(u32 outfitId, u32 secretBits, eLevel level);
const char* player_bodyFilename(eLevel level);

// The weapons the hero has at a level start (bits 1 sword, 2 bow, 4 taiaha,
// 8 axe), from the idols, the debug switches, the level and the weapons
// kept or lost from the previous section.
struct PlayerWeaponInputs {
    u32 idols;
    bool allWeapons;
    s32 testStealthCombo;  // 3: none
    s32 level;
    u32 storedFlags;
    bool lostSword, lostBow, lostTaiaha, lostAxe;
};
u32 player_weaponFlags(const PlayerWeaponInputs& in);
// The weapon is among the hero's (bits as above).
bool player_hasWeapon(u32 hasFlags, u32 weapon);

// The raised maximum of hit points, never above 100.
float player_addMaxHitPoint(float max, float amount);

// Feeds the bow string from the bow's tips (joints 2 and 4) and, while the
// string is drawn, the hand (joint 21), and queues its two segments.
bool player_drawBowString(Player* p);

bool vuduve_addMaxHitPoint(Player* p, float amount);
float vuduve_getSuperHitPoint(Player* p);
bool vuduve_continueGame(Player* p);
bool vuduve_canPickupPower();
bool vuduveAddTriggers(ObjHandle* h);
bool vuduve_startFlyingMode();
// The debug flying mode's game-wide flag.
bool vuduve_isFlying();

// Lock groups: the weapon's attack range, whether a locked object must go,
// and the directional attacks' questions.
float vuduve_getMaxAttackDistance(Player* p);
bool vuduve_checkRemoveLock(Player* p, ObjHandle* h);
bool vuduve_checkAttackOnCurrLock(Player* p, eDir dir);
bool vuduve_checkChangeLockTurn(Player* p);

// Stealth locks: a victim in a slot leaves; the leftmost of a list is taken
// out (the roof's cliff direction or the camera's look as reference).
bool vuduve_removeStealthLock(Player* p, eStealthLock s);
ObjHandle* vuduve_groupStealthRemoveLeftMost(ObjHandle** list, unsigned char* count);
// The enemy lies beyond the roof edge, and a stealth lock on it must go.
bool vuduve_canRoofLock(Player* p, ObjHandle* enemy);
bool vuduve_checkRemoveStealthLock(Player* p, ObjHandle* enemy);
// The keys of a group's second victim: (128, 64) under the test-combo rule,
// else (32, 128).
bool vuduve_secondVictimSwapsKeys(bool hasTaiaha, s32 testStealthCombo, bool training, bool placedEnemy,
                                  u32 word236);
