// The group director of the enemies: who fights the player, where the
// others stand, the group's directional attacks, alarms, gongs and the
// queries the enemies' own AI asks between frames.
#pragma once
#include "collis/collision.h"
#include "collis/msc.h"
#include "obj/inventory.h"
#include "obj/obj3d.h"
#include "plt/types.h"

class Npc;
class Mscobj;
struct ObjHandle;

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
    u32 fFightType;  // eFightType; 0 ends the list
    float fPauseTime;
    u32 fNumAttacks;
    u32 fNumAttackers;

    void init() { set(kFightTypeNone, 0.0f, 0, 0); }
    // The pause is given in half-seconds.
    void set(eFightType t, float pause, u32 numAttacks, u32 numAttackers) {
        fFightType = static_cast<u32>(t);
        fPauseTime = pause * 0.5f;
        fNumAttacks = numAttacks;
        fNumAttackers = numAttackers;
    }
};
static_assert(sizeof(DirectionalAttack) == 16);

// The attack list of one enemy group.
struct DirectionalAttackGroup {
    DirectionalAttack fAttacks[5];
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
    DirectionalAttack* current() { return &fAttacks[fCurrAttack < 5 ? fCurrAttack : 0]; }
};

class NpcMaster {
public:
    enum { kMaxNpcs = 26, kMaxStealWeapons = 4, kLockGroups = 3 };

    u32 fFlags;  // bit 0: a directional-attack cycle has ended
    u8 fCounterDefendBonus;
    u8 fThrowDefendBonus;
    ObjHandle* fNpcs[kMaxNpcs];
    u32 fNumNpcs;
    u32 fNumAvail;
    u32 fPrevNumAvail;
    ObjHandle* fMainEnemy;
    ObjHandle* fSecondaryEnemy;
    float fMainEnemyHoldTime;
    // [not built yet: fSimList (Formations, off-screen simulation, bosses)] the 100 off-screen entries.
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
    bool clearMainEnemy() {
        fMainEnemy = nullptr;
        return true;
    }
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
    bool isFightTypeDone() const { return (fFlags & 1) != 0; }
    bool stopFightTypeTime(Npc* n);
    bool flashAttackers();
    void resetAttack(const DirectionalAttack* a) {
        fFlags &= ~1u;
        fDirAttackGroup.resetAttack(a);
    }
    void setPauseTimes(float init, float next) { fDirAttackGroup.setPauseTimes(init, next); }

    // ---- directional attacks ----
    bool isValidDirAttackEnemy(ObjHandle* h);
    bool containSubGroup(u32 bit);
    bool setToAttack(u32 bit);
    bool noDirAttackers();
    bool isDirAttackFight();
    bool dirAttackInProgress() const { return fGroupStatus >= GS_POSITION; }
    bool isDirAttacker(ObjHandle* h) const;
    bool didDirAttacks(const Npc* n) const;
    bool endDirAttack(Npc* n);
    bool clearDirAttacker(Npc* n);
    u32 getValidNewDirAttackGroupID();
    bool initDirAttacks();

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
    bool liveListHas(bool (*pred)(Npc*));
};

extern NpcMaster* gNpcMaster;
