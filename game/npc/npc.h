// The group director of the enemies and the waypoint manager.
#pragma once
#include "collis/collision.h"
#include "npc/waypos.h"
#include "npc/npc_master.h"
#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "obj/actor.h"
#include "obj/inventory.h"
#include "plt/types.h"

class Npc;

// The enemy's behaviour value, set from its placement.
enum eBehaviorValue : u32 {
    kBehaviorNormal = 0,
    kBehaviorMobileEnforcer = 1,
    kBehaviorStaticEnforcer = 2,
    kBehaviorStaticArcher = 3,
    kBehaviorMobileArcher = 4,
    kBehaviorHornBlower = 5,
};

// Bits of the enemy's behaviour flag word (setFlagBit).
enum : u32 {
    kNpcFlagDirAttack = 0x4 | 0x8 | 0x10,
    kNpcFlagDefendDecided = 0x400,  // decided against the player's blow; cleared at his next header
    kNpcFlagWallMet = 0x2000,
    kNpcFlagInSweep = 0x4000,
    kNpcFlagHornDropped = 0x10000,
    kNpcFlagAgitated = 0x20000,
    kNpcFlagGongWaypoints = 0x40000,
    kNpcFlagAttackWaypoints = 0x80000,
    kNpcFlagHearingWaypoints = 0x100000,
    kNpcFlagKeepBehavior = 0x200000,
    kNpcFlagGongTwice = 0x10000000,
    kNpcFlagAttackAlert = 0x20000000,
    kNpcFlagsFromPlacement = 0x800 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x8000000,
};
// Bits of the enemy's combat word.
enum : u32 {
    kNpcCombatHearingBuffer = 0x2,
    kNpcCombatInCombat = 0x10,
    kNpcCombatDirAttackSlot = 0x20,
    kNpcCombatZoneHold = 0x40,
};
// Bits of the archer's turn word (archerTurn).
enum : u32 {
    kNpcArcherTurn = 0x8000,     // its turn to shoot
    kNpcArcherPrimed = 0x10000,  // its first turn was given: its timer starts full
};

// What an enemy kind is made of: its weapon, its files and its weapon volumes.
struct NpcKind {
    u32 first, last;
    eWeapon weapon;
    const char* detailed;
    const char* lowDetail;  // null: none
    const char* extraSets;  // the animation sets 0.. taken from this file; null: none
    u32 extraSetCount;
    u32 volumeBone;  // 0: no volume
};
// The kind's entry; null for a kind outside the table.
const NpcKind* npc_findKind(u32 kind);
// 1 small, 2 medium, 3 large, 4, 5 female; 0 for other kinds.
u8 npc_statureOf(u32 kind);
// The horn blower's glint alpha at a distance from the player; 0 within 5.0.
u8 npc_hornGlintAlpha(float dist);

// The enemies.
class Npc : public Actor {
public:
    u32 caseFormation;
    u32 fightType;  // 5: a further droppable piece (hierarchy 2) besides the weapon
    u32 origCaseFormation;
    u32 origFightType;
    u32 dirAttackCount;
    WayposSet wayposSet;
    Inventory inventory;
    u32 leftSidestepCount, rightSidestepCount;
    u32 mainEnemy, secondaryEnemy;
    u32 groupId;
    u32 doorId;  // the enemy door it comes out of
    u32 range;
    u32 patrolNum;
    u32 idleAnims[4];
    u32 beginAttackAnim;
    float faceTargetTime;
    float attackDelay;
    PolarPos assignedPos;
    HeaderCase* pendingAttackCase;  // the attack the animation commands offer now
    Point4d soundPos;
    Point4d bigHornPos;
    Point4d gongPos;
    ObjHandle* trackedAmbient;
    u32 wrapWaypoints;
    u32 behaviorValue;  // eBehaviorValue
    float archerShootTime;
    float archerValue;  // the placement's second archer byte in half units
    u32 archerAccuracy;
    u32 heardArrow;
    u32 archerTimer;
    u32 archerTurn;  // kNpcArcherTurn, kNpcArcherPrimed
    u32 flagBits;
    u32 combatState;  // bit 0x200 cleared by a blow on a living enemy
    CharacterInfo* charInfo;
    u32 attackFreqMulti, attackFreqSingle, attackRunningFreq;  // percent
    u32 defendFreqMulti, defendFreqSingle, unreadyDefendFreq;
    u32 sidestepFreq, backupFreq, counterFreq;
    u32 ctrAttackFreq, ctrBackupFreq, ctrSidestepFreq, tauntFreq;
    float switchAttackerTime;
    float multipleLockTime;
    float waitTime;
    s32 visSearchId;
    u32 vuduveVisible;  // the last finished sight search saw the player
    s32 visSearchFrames;
    u32 fixedHeight;
    float hearingBufferTime;
    float zoneTimer;
    float dirAttackTimer;
    HeaderCase* attackCase;
    float attackRange;
    float minDist, maxDist;
    float walkYDist, walkYInvDist, walkYStart;
    u32 outOfRangeWarned;
    u32 extraSounds;    // also plays the size-class sounds of its triggered sounds
    u32 canBeTargeted;  // the player's aim beam may take it

    // ---- life ----
    bool init(const char* file);
    bool processNpcData();
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);
    bool die();
    // An enemy carries its weapon in hierarchy 1 whatever the weapon.
    u32 getWeaponHierIdx(eWeapon) const { return 1; }
    void resetThread(void (*fn)(), unsigned int param);

    // ---- queries ----
    bool isUndead() const;
    bool isNecroGuard() const { return objId >= 51 && objId <= 53; }
    bool isSmallArcher() const { return objId == 11 || objId == 39 || objId == 69; }
    bool isArcher() const;
    bool isStatic();
    bool isEnforcer() const { return behaviorValue == 1 || behaviorValue == 2; }
    bool isSpotEnforcer();
    u8 getStature() const { return npc_statureOf(objId); }
    u32 getBlockRate();
    u32 getBlockSingleRate();
    bool isIdleAnim(unsigned int a) const;
    bool isCornered() const;
    bool permanentlyAgitated();
    // On the undead levels: in animation 103; or in 101 or with the player
    // jumping up, while the player is not below the enemy.
    bool forceRunAttack();
    bool waitingForVuduveAtTopOfLadder();
    float distToVuduveSqr();
    bool timeToShoot() const { return static_cast<float>(archerTimer) >= archerShootTime * 50.0f; }
    bool isArcherTimerOn() const { return alertState == kAlertCombat && life.hitPoints > 0.0f; }
    bool getOriginalPos(Point4d* out);
    float getOriginalFacing();
    bool setOriginalFacing(float f);
    // The off-screen simulation flag lives in the record (flag 0x20).
    bool checkSimFlag() const;
    bool setSimFlag();
    bool clearSimFlag();
    bool isPresetSim() const;
    bool isSimable();
    u32 setFlagBit(u32 bits) { return flagBits |= bits; }
    bool resetFlagBits() {
        flagBits &= kNpcFlagsFromPlacement;
        return true;
    }
    bool clearDirAttackFlags() {
        flagBits &= ~kNpcFlagDirAttack;
        return true;
    }
    bool checkDirAttackFlags() const { return (flagBits & kNpcFlagDirAttack) != 0; }
    bool makeMainEnemy() { return (mainEnemy = 1) != 0; }
    bool clearMainEnemy() { return (mainEnemy = 0) == 0; }
    bool makeSecondaryEnemy() { return (secondaryEnemy = 1) != 0; }
    bool clearSecondaryEnemy() { return (secondaryEnemy = 0) == 0; }
    bool setWrapWaypoints(bool on) {
        wrapWaypoints = on ? 1 : 0;
        return true;
    }
    bool setBehaviorValue(u32 v) {
        behaviorValue = v;
        return true;
    }
    u32 increaseLeftSidestepCount();
    u32 increaseRightSidestepCount();
    bool resetSidestepCounts() {
        leftSidestepCount = rightSidestepCount = 0;
        return true;
    }
    bool updateJointRotations();

    // ---- waypoints ----
    u32 getSubsetIndex(unsigned int kindBit) const;
    bool hasHearingWaypoints() const { return (flagBits & kNpcFlagHearingWaypoints) != 0; }
    bool hasAttackWaypoints() const { return (flagBits & kNpcFlagAttackWaypoints) != 0; }
    bool hasGongWaypoints() const { return (flagBits & kNpcFlagGongWaypoints) != 0; }
    bool hasValidWaypoints() const;
    bool setNextWaypos(bool dir);
    bool setWayposSubset(unsigned short subset);
    bool setCurrWayposToClosest();
    bool setClosestAttackWaypos();
    bool isCloserAttackPoint();
    bool setReturnHearingWaypos();
    bool setFirstHearingWaypos();
    bool atFirstWaypos() const;
    bool atLastWaypos() const;
    bool syncWaypoint() const;
    bool hasCurWayposAnims() const;
    u16 getAttackDest() const;
    bool checkFarWaypoints(Point4d* centre, float size1, float size2);
    u16 getClosestAttackWaypos(Point4d* p) const;

    // ---- barks ----
    int playTaunt();
    int playCoward();
    int playGetHim();
    int playHuhSound();

    // ---- senses (npc_senses) ----
    bool canHearVuduve(float dist);
    bool canSeeVuduve();
    bool updateVuduveVisibility();
    bool vuduveInLineOfSight() const { return vuduveVisible != 0; }
    bool canSenseVuduve();
    bool canHearAmbient();
    bool canHearTrackingAmbient();
    bool doHearingReaction();
    bool startHearingBuffer() {
        combatState |= kNpcCombatHearingBuffer;
        return true;
    }
    bool updateHearingBuffer();
    bool clearHearingBuffer() {
        hearingBufferTime = 0.0f;
        combatState &= ~kNpcCombatHearingBuffer;
        return true;
    }
    float getHearingBufferTime() const { return hearingBufferTime; }
    bool hearingBufferFreeZone();
    bool preChargeFreeZone();
    u32 getRange();
    bool outOfRange();
    bool vuduveOutOfRange();
    bool nearRangeBorder();
    bool canMove(float heading);
    bool canMove(eDir dir);
    Point4d* adjustAimPos();
    bool initWalkY();
    bool resetWalkY();
    bool recomputeWalkY();
    bool computeWalkY();
    bool resetYVelocity();
    bool closeToBigHorn();

private:
    void layDroppedWeapons();
    void giveUpAttackerSlot();
    bool lockGroupHoldsTwo();
    void updateMesh();
    bool walkYExempt() const;
    bool outside(const Point4d* p, u32 r);
    void endVisSearch();
};

int npc_enableArmors(Npc* n);
int npc_whistle(Npc* n);
bool npcSetBlockAnim(ObjHandle* h);
bool npcSetBlockHitAnim(ObjHandle* h);
bool npcSetCombatStepAnim(ObjHandle* h, eDir dir);
bool npc_checkRespawnKill(Npc* n);
int npc_checkKilledLevelChallenge();
bool npc_checkSameGroupId(envLevelObjectBase* a, envLevelObjectBase* b);
int CreatePoolingBlood(Actor* a);
// Inside the sight area at distance d and angle a (radians) off the facing,
// for a sight distance see (the cone and the height limits tested before).
bool npc_insideSightArea(bool archer, float see, float d, float a);
// The archer's aim spread at XZ distance d for an accuracy in percent.
float npc_aimSpread(u32 accuracy, float d);
// The shared stagger of the enemies' sight searches (0 to 31, steps of 3).
extern u32 gNpcVisStagger;

// Clears bits of the behaviour flag word of every enemy in the object list.
void npc_clearFlagBitsOfAll(u32 bits);
// While the player looks through the raven's eyes (look camera on the raven),
// the icons over an enemy of what it carries: weapon or horn, armour badge.
void npc_drawRavenViewIcons(Npc& n);

extern WayposManager* gWayposManager;

// The two special enemies derive from the enemy.
#include "npc/boss.h"
