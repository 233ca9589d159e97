// The group director of the enemies: who fights the player, where the
// others stand, the group's directional attacks, alarms, gongs and the
// queries the enemies' own AI asks between frames.
#pragma once
#include <cstddef>

#include "collis/collision.h"
#include "collis/msc.h"
#include "obj/inventory.h"
#include "obj/obj3d.h"
#include "plt/types.h"
#include "tSystem/memList.h"

// Describes the shared state with which enemies fight as a group: a table of object handles, a
// list of staged directional attacks and a pool of off-screen members. An attack list is filled
// through resetAttack and setPauseTimes, and the group status then tells how far the current
// attack has come. Several inline queries compare that status by number, so the order of its
// values is part of the contract. Off-screen members are reached by casting list nodes to
// SimEntry. The inline parts hold small rules on units, fallbacks and flags that callers depend
// on.
class Npc;
struct envLevelObjectBase;
class WayposSet;
class Mscobj;
struct ObjHandle;

// The numeric order matters: positionedForFightType accepts values above 1 and dirAttackInProgress
// accepts values from 3 up. GS_INIT_PAUSE (2) therefore counts as positioned but not yet as an
// attack in progress. A new status has to be placed with both tests in mind.
enum eGroupStatus : s32 {
    GS_IDLE = 0,
    GS_NEW_FIGHT_TYPE = 1,
    GS_INIT_PAUSE = 2,
    GS_POSITION = 3,
    GS_FLASH = 4,
    GS_ATTACK_PAUSE = 5,
    GS_ATTACKING = 6,
    GS_NEXT_PAUSE = 7,
};

// 0 none; 1 to 12 the directional attack kinds.
enum eFightType : s32 { kFightTypeNone = 0 };

// One staged attack of a group.
struct DirectionalAttack {
    // Stored as a plain u32, so reading it back as an eFightType needs a cast, the reverse of the
    // one in set().
    u32 fFightType;  // eFightType; 0 ends the list
    float fPauseTime;
    u32 fNumAttacks;
    u32 fNumAttackers;

    // Zeroing the kind also makes the entry an end mark, so an initialised slot closes the list at
    // that point.
    void init() { set(kFightTypeNone, 0.0f, 0, 0); }
    // The pause is given in half-seconds.
    void set(eFightType t, float pause, u32 numAttacks, u32 numAttackers) {
        fFightType = static_cast<u32>(t);
        // A pause of 3 is stored as 1.5, so code that reads the field works in seconds and must
        // not halve it again.
        fPauseTime = pause * 0.5f;
        fNumAttacks = numAttacks;
        fNumAttackers = numAttackers;
    }
};
// Four fields of four bytes each; adding a field or widening one stops the build here.
static_assert(sizeof(DirectionalAttack) == 16);

// The attack list of one enemy group.
struct DirectionalAttackGroup {
    DirectionalAttack fAttacks[5];
    // Already halved by setPauseTimes, as is fNextPauseTime; a direct write to either must be in
    // seconds.
    float fInitPauseTime;
    float fNextPauseTime;
    u32 fCurrAttack;
    s32 fNumAttacks;

    void init();
    bool addAttack(const DirectionalAttack* a);
    void resetAttack(const DirectionalAttack* a);
    // Both in half-seconds.
    void setPauseTimes(float init, float next) {
        fInitPauseTime = init * 0.5f;
        fNextPauseTime = next * 0.5f;
    }
    void gotoNextDirAttack();
    eFightType getFightType() const;
    // The result is never null: an index outside 0 to 4 falls back to the first slot, so an
    // fCurrAttack of 5 yields fAttacks[0]. The index itself is left unchanged, and the pointer
    // refers into this group, so it follows whatever is later written to that slot.
    DirectionalAttack* current() { return &fAttacks[fCurrAttack < 5 ? fCurrAttack : 0]; }
};

// A group member that is not created, walking its waypoints off screen: a
// node of the director's pool of 100.
struct SimEntry {
    memNode node;
    u32 fEnvId;  // the member's level-object index
    Point4d fPos;
    Point4d fTargetPos;
    float fFacing;
    u16 fCurrWaypos;
    u16 fNextWaypos;
    u32 fFlags;                   // the member's flagBits
    envLevelObjectBase* fEnemy;  // its placement record
    float fAnimTime;
    u32 fAnimFlags;  // bit 0 waiting at the waypoint, bit 1 the wait is over
};
// firstSimEntry and nextSimEntry cast a memNode pointer straight to SimEntry, which only works
// while the node sits at offset 0. Moving a field ahead of it would make those casts point at the
// wrong bytes.
static_assert(offsetof(SimEntry, node) == 0);

class NpcMaster {
public:
    // These limits size the member arrays below, so raising one also changes the object's layout
    // and size.
    enum { kMaxNpcs = 26, kMaxStealWeapons = 4, kLockGroups = 3, kMaxSimEntries = 100 };

    // resetAttack clears bit 0 and isFightTypeDone reads it; the mask in resetAttack leaves the
    // other bits alone.
    u32 fFlags;  // bit 0: a directional-attack cycle has ended
    u8 fCounterDefendBonus;
    u8 fThrowDefendBonus;
    // The slots hold handles, not objects. A handle can have no object behind it, or one of
    // another class, so npcOf returns null in those cases and its result has to be tested.
    ObjHandle* fNpcs[kMaxNpcs];
    // Must not exceed kMaxNpcs, since fNpcs has 26 slots with indices 0 to 25.
    u32 fNumNpcs;
    u32 fNumAvail;
    u32 fPrevNumAvail;
    ObjHandle* fMainEnemy;
    ObjHandle* fSecondaryEnemy;
    float fMainEnemyHoldTime;
    memListBuffer fSimList;  // 100 SimEntry nodes
    eGroupStatus fGroupStatus;
    eGroupStatus fPrevGroupStatus;
    s32 fFormationCase;
    u32 fGlobalAlarm;
    eFightType fFightType;
    float fFightTypeTime;
    float fDirAttackTime;
    u32 fFightTypeTimeStopped;
    float fFightTypeStopTime;
    u32 fWaitInitPause;
    u32 fDirAttackGroupId;
    u32 fPrevDirAttackGroupId;
    DirectionalAttackGroup fDirAttackGroup;
    DirectionalAttack* fCurrDirAttack;
    u32 fDirAttackersAssigned;
    u32 fSubGroup;
    float fStatusTime;
    u32 fAiEnabled;
    u32 fAttacksAllowed;
    u32 fStealGroupId;
    eWeapon fStealList[kMaxStealWeapons];
    s32 fNumStealWeapons;
    u32 fUndeadSpawnGroupId;
    u32 fLastRavenState;
    // This array and the two after it each have kLockGroups elements, so the three stay the same
    // length when that limit changes.
    u32 fPrevLockCounts[kLockGroups];
    float fLockTimes[kLockGroups];
    float fLockAngles[kLockGroups];
    ExpertTable fExpertTable;
    u32 updates;  // frames the director has run (the debug display shows it)

    // ---- life ----
    void init();
    void reset();
    int update();
    bool destroy() { return true; }

    // ---- lists ----
    bool updateNpcArray();
    u32 getNumAvailNpcs();
    bool isValidFormationEnemy(Npc* n);
    u32 getCurGroupNum(u32 group);
    u32 getGroupID();
    bool updateNpcData(u32 kind);
    bool stopAllNavigation();

    // ---- attackers ----
    bool assignTarget();
    bool assignTargetPos();
    bool assignMainEnemies();
    bool updateAttackers();
    bool canBeMainEnemy(Npc* n);
    // Drops the handle only; fMainEnemyHoldTime keeps its value, so a caller that also wants the
    // hold time restarted must do that itself. The result is true even when no main enemy was set.
    bool clearMainEnemy() {
        fMainEnemy = nullptr;
        return true;
    }
    // Independent of clearMainEnemy: removing the secondary enemy leaves the main one in place,
    // and the other way round.
    bool clearSecondaryEnemy() {
        fSecondaryEnemy = nullptr;
        return true;
    }
    bool isAttacker(ObjHandle* h) const;
    bool adjustForConstantAttack();
    bool areMultipleAttackers();
    bool attackerInArea();
    bool enforcerCanAttack(Npc* n);

    // ---- zones ----
    bool getZoneRange(ObjHandle* h, float* min, float* max);
    bool getAttackZoneRange(Npc* n, float* min, float* max);
    float getZoneDistance(ObjHandle* h);
    float getAttackZoneDistance(Npc* n);
    bool outOfZone(ObjHandle* h);
    bool goToZone(ObjHandle* h);
    bool assignDirectTargetPos(ObjHandle* h);
    bool inZone4(Npc* n);
    bool zoned();
    bool outsideOfZone(Npc* n, float z);
    bool outsideOfZone(ObjHandle* h);

    // ---- locks ----
    bool updateLocks();
    float getLockDist(eLock g);
    float getLockTime(eLock g);

    // ---- alarm and senses ----
    bool alertTroops(Npc* n);
    bool alertGroup(Npc* n);
    bool setGlobalAlarm();
    bool soundGong(Mscobj* gong);
    bool iSeeDeadPeople(Npc* n);
    bool npcImpeding(Npc* n, eDir dir);

    // ---- status and fight type ----
    bool updateStatus();
    bool setGroupStatus(eGroupStatus s, bool b);
    bool updateAttackStatus();
    bool positionedForFightType() const { return fGroupStatus > GS_NEW_FIGHT_TYPE; }
    bool setFightType(eFightType t);
    bool updateFightType();
    // Stays true until resetAttack clears the bit, so it can be asked repeatedly after a cycle has
    // ended.
    bool isFightTypeDone() const { return (fFlags & 1) != 0; }
    bool stopFightTypeTime(Npc* n);
    bool flashAttackers();
    void resetAttack(const DirectionalAttack* a) {
        // Cleared together with the handover of the new list; otherwise isFightTypeDone would
        // still report the end of the previous cycle.
        fFlags &= ~1u;
        fDirAttackGroup.resetAttack(a);
    }
    // Both values go through the halving in the attack group: (4, 2) is stored as 2.0 and 1.0.
    void setPauseTimes(float init, float next) { fDirAttackGroup.setPauseTimes(init, next); }

    // ---- directional attacks ----
    bool isValidDirAttackEnemy(ObjHandle* h);
    bool containSubGroup(u32 bit);
    bool setToAttack(u32 bit);
    bool noDirAttackers();
    bool isDirAttackFight();
    // Covers GS_POSITION to GS_NEXT_PAUSE, so the pauses before and after an attack count as in
    // progress, while the initial pause does not.
    bool dirAttackInProgress() const { return fGroupStatus >= GS_POSITION; }
    bool isDirAttacker(ObjHandle* h) const;
    bool didDirAttacks(const Npc* n) const;
    bool endDirAttack(Npc* n);
    bool clearDirAttacker(Npc* n);
    u32 getValidNewDirAttackGroupID();
    bool initDirAttacks();

    // ---- formations (npc_formation) ----
    bool setGroupFormation();
    bool assignFormationPos();
    bool assignStaticPos();
    bool assignDorizezaOnlyFormation();
    float getRelAngle(u32 row, u32 slot, ObjHandle* h, u32 numAttackers);
    bool getDirAttackPosition(ObjHandle* h, u32 bit, Point4d* out);
    bool assignDirAttack(u32 bit);
    bool assignDirAttackEnemies();
    bool newGroupDirAttackMembers();
    bool groupContainsValidDirAttackInfo(u32 group);

    // ---- off-screen groups (npc_sim) ----
    SimEntry* addSimEntry(envLevelObjectBase* e, u32 envId);
    SimEntry* addSimEntry(Npc* n);
    SimEntry* addSimEntry(const SimEntry* s);
    bool removeSimEntry(SimEntry* s);
    SimEntry* getSimEntry(Npc* n);
    SimEntry* firstSimEntry() const { return reinterpret_cast<SimEntry*>(fSimList.getFirstUsed()); }
    // The link is read from the entry itself, so a loop that removes entries should fetch the next
    // one before it removes the current one.
    static SimEntry* nextSimEntry(const SimEntry* s) { return reinterpret_cast<SimEntry*>(s->node.next); }
    bool addGroupSims(Npc* n);
    bool isSimmed(u32 envId) const;
    bool isCreated(u32 envId) const;
    bool simAllCurNPCs();
    bool updateSimData();
    bool updateSimPosition(SimEntry* s);
    bool setSimNextWaypos(SimEntry* s);
    bool setSimTargetPosToWaypos(SimEntry* s, u16 i);
    bool atSimTgtPos(const SimEntry* s) const;
    bool simAtFirstWaypos(const SimEntry* s, const WayposSet* set) const;
    bool simAtLastWaypos(const SimEntry* s, const WayposSet* set) const;
    bool simSyncWaypoint(const SimEntry* s) const;
    bool simWayposAnims(SimEntry* s);
    bool simHasCurWayposAnims(const SimEntry* s) const;
    static u32 getGroupID(const envLevelObjectBase* e);
    u32 simGetGroupID(const SimEntry* s) const;
    u32 simGetPatrolNum(const SimEntry* s) const;
    bool simOscillatingWaypoints(const SimEntry* s) const;
    u32 simGetNumInGroup(u32 group) const;
    u32 simGetGroupArrivalNum(u32 group) const;
    u32 simGetGroupContinueNum(u32 group) const;
    bool simClearGroupSyncFlags(u32 group);
    bool groupClearArrival(Npc* n);
    bool groupClearArrival(SimEntry* s);
    bool groupReadyToContinue(Npc* n);
    bool groupReadyToContinue(SimEntry* s);
    bool groupReadyToStart(Npc* n);

    // ---- archers ----
    bool isFirstArcher(Npc* n);
    Npc* getFirstArcher();
    bool triggerNextArcher(Npc* n);
    bool updateArchers();

    // ---- steal list and the bosses' group questions ----
    bool allWeaponsTaken() const;
    eWeapon getStealWeapon() const;
    bool addStealWeapon(eWeapon w);
    bool stealListContains(eWeapon w) const;
    bool resetStealList();
    bool allBabiesDead(u32 group) const;
    bool dorizezaSpawnUndeadCue(u32 group) const;
    bool isDorizezaAttacking(u32 group) const;
    bool allBabiesHaveWeapons(u32 group) const;
    bool containMinebabies() const;
    bool containStaticNpcs();
    bool allUndeadsDead(u32 group) const;
    bool containUndeads(u32 group) const;

private:
    // Takes a plain function pointer, so a lambda passed here cannot capture anything; a test that
    // needs extra data has to get it some other way.
    bool liveListHas(bool (*pred)(Npc*));
    // Live members of a group with any of `bits` in their flagBits.
    u32 liveGroupFlagNum(u32 group, u32 bits) const;
    bool groupClearArrival(u32 group, u32 size);
    bool groupReadyToContinue(u32 group, u32 size) const;
};

// Can be null: Npc::getRange tests it before asking about directional attacks, and other users
// should do the same.
extern NpcMaster* gNpcMaster;
