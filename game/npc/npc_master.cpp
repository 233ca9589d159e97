// The group director: once a frame before the objects, it rebuilds the live
// list, gives the engaged enemies the player as target, picks the main and
// secondary attackers and runs the group status machine of the directional
// attacks. The enemies ask it their questions between frames.
#include "npc/npc_master.h"

#include <cmath>

#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/mscobj.h"
#include "npc/dorizeza.h"
#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "npc/npcai.h"
#include "npc/npc_main.h"
#include "npc/npc_master_live.h"
#include "obj/objmanager.h"
#include "player/player.h"

NpcMaster* gNpcMaster = nullptr;

using namespace npcmaster;

// ---- directional attack lists -----------------------------------------------------------------

void DirectionalAttackGroup::init() {
    for (DirectionalAttack& a : fAttacks) a.init();
    fInitPauseTime = fNextPauseTime = 0.0f;
    fCurrAttack = 0;
    fNumAttacks = 0;
}

// Four attacks fit. A refused attack leaves the list unchanged, and initDirAttacks stops reading
// at the first refusal.
bool DirectionalAttackGroup::addAttack(const DirectionalAttack* a) {
    if (!a || fNumAttacks < 0 || fNumAttacks > 3) return false;
    fAttacks[fNumAttacks++] = *a;
    return true;
}

// Replaces the attack now in turn; an empty list gets it as its only entry.
void DirectionalAttackGroup::resetAttack(const DirectionalAttack* a) {
    if (!a) return;
    if (fNumAttacks == 0) {
        fAttacks[0] = *a;
        fNumAttacks = 1;
    } else {
        *current() = *a;
    }
}

void DirectionalAttackGroup::gotoNextDirAttack() {
    // Runs round the list: three attacks go 0, 1, 2, 0. An empty list or a single attack stays at
    // 0.
    if (fCurrAttack < 4 && static_cast<s32>(fCurrAttack + 1) < fNumAttacks)
        fCurrAttack++;
    else
        fCurrAttack = 0;
}

eFightType DirectionalAttackGroup::getFightType() const {
    // An empty list answers with no fight type, which keeps the status machine waiting in
    // GS_NEW_FIGHT_TYPE.
    if (fNumAttacks <= 0) return kFightTypeNone;
    return static_cast<eFightType>(fAttacks[fCurrAttack < 5 ? fCurrAttack : 0].fFightType);
}

// ---- life ---------------------------------------------------------------------------------------

void NpcMaster::init() {
    fSimList.init(sizeof(SimEntry), kMaxSimEntries, nullptr);
    fFightTypeStopTime = 0.0f;
    fWaitInitPause = 0;
    fStatusTime = 0.0f;
    updates = 0;
    reset();
}

// Brings the director back to an empty group. It frees the entries of fSimList but does not set
// that list up, so init must have run.
void NpcMaster::reset() {
    fExpertTable.init();
    fDirAttackGroup.init();
    fFlags = 0;
    fCounterDefendBonus = fThrowDefendBonus = 0;
    for (ObjHandle*& h : fNpcs) h = nullptr;
    fNumNpcs = fNumAvail = fPrevNumAvail = 0;
    fMainEnemy = fSecondaryEnemy = nullptr;
    fMainEnemyHoldTime = 0.0f;
    fGroupStatus = fPrevGroupStatus = GS_IDLE;
    fFormationCase = 0;
    fGlobalAlarm = 0;
    fFightType = kFightTypeNone;
    fFightTypeTime = fDirAttackTime = 0.0f;
    fFightTypeTimeStopped = 0;
    fDirAttackGroupId = fPrevDirAttackGroupId = 0;
    fCurrDirAttack = nullptr;
    fDirAttackersAssigned = 0;
    fStealGroupId = fUndeadSpawnGroupId = fLastRavenState = 0;
    for (u32 g = 0; g < kLockGroups; g++) {
        fPrevLockCounts[g] = 0;
        fLockTimes[g] = fLockAngles[g] = 0.0f;
    }
    // fFightTypeStopTime, fWaitInitPause and fStatusTime go on into the next level.
    fSubGroup = 4;
    fAiEnabled = fAttacksAllowed = 1;
    resetStealList();
    while (SimEntry* e = firstSimEntry()) fSimList.deallocate(&e->node);
    npcai_setRespawnKillCnt(0);
}

// The order matters: the list comes before all that walks it, the targets before the places
// measured from them, and the clock last, so that it counts for the status chosen in this frame.
int NpcMaster::update() {
    updates++;
    // The enemies raise this count in their dead step, so it starts at zero each frame.
    npcai_setRespawnKillCnt(0);
    updateNpcArray();
    assignTarget();
    assignTargetPos();
    updateAttackers();
    updateStatus();
    updateFightType();
    updateSimData();
    // Held at exactly zero once it runs out, because zero is what this test and assignMainEnemies
    // take as no hold.
    if (fMainEnemyHoldTime != 0.0f) {
        fMainEnemyHoldTime -= game.frameTime;
        if (fMainEnemyHoldTime < 0.0f) fMainEnemyHoldTime = 0.0f;
    }
    return 1;
}

// ---- lists --------------------------------------------------------------------------------------

bool NpcMaster::updateNpcArray() {
    for (ObjHandle*& h : fNpcs) h = nullptr;
    fNumNpcs = 0;
    // Stops when the array is full, so objects later in the chain are left out for this frame.
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h && fNumNpcs < kMaxNpcs; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || (o->objClass != kObjNpc && !(o->objClass == kObjBoss && isCreature(o)))) continue;
        // An object already told to go is left out, so no place or attack is given to it.
        if (o->path.signals & kSignalRemove) continue;
        fNpcs[fNumNpcs++] = h;
    }
    // Must be saved before the new count: setGroupFormation and assignDirAttackEnemies compare the
    // two to notice that an enemy came or went.
    fPrevNumAvail = fNumAvail;
    fNumAvail = getNumAvailNpcs();
    return true;
}

u32 NpcMaster::getNumAvailNpcs() {
    u32 n = 0;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (isValidFormationEnemy(npcOf(fNpcs[i]))) n++;
    return n;
}

// The common test for who takes a place round the player. It refuses creatures with flag 0x100000,
// the dead, archers, static enemies, and enforcers while enforcerCanAttack holds them back.
bool NpcMaster::isValidFormationEnemy(Npc* n) {
    if (!n) return false;
    if (isCreature(n) && (n->flagBits & 0x100000)) return false;
    if (!engaged(n) || !alive(n) || n->isArcher()) return false;
    if (n->isEnforcer() && !enforcerCanAttack(n)) return false;
    return !n->isStatic();
}

// Dead members still in the live list are counted too.
u32 NpcMaster::getCurGroupNum(u32 group) {
    u32 c = 0;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && n->groupId == group) c++;
    return c;
}

// Prefers the first group shared by two neighbouring formation enemies in the list. Groups 3, 5,
// 5, 7 give 5, while 3, 5, 7 give the last one, 7. No formation enemy gives 0.
u32 NpcMaster::getGroupID() {
    u32 last = 0, prev = 0;
    bool havePrev = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        if (!isValidFormationEnemy(n)) continue;
        if (havePrev && n->groupId != 0 && n->groupId == prev) return n->groupId;
        prev = last = n->groupId;
        havePrev = true;
    }
    return last;
}

bool NpcMaster::updateNpcData(u32 kind) {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && n->objId == kind) n->processNpcData();
    return true;
}

// Makes each enemy's own position its target, so that it has nowhere left to go.
bool NpcMaster::stopAllNavigation() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Obj3D* o = obj3dOf(fNpcs[i])) {
            const Point4d* p = o->getPosition();
            o->setTargetPos(p->x, p->y, p->z);
        }
    return true;
}

// ---- attackers ----------------------------------------------------------------------------------

bool NpcMaster::assignTarget() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); engaged(n)) n->target = gPlayer1Handle;
    return true;
}

// The formation case comes first because it decides whether a secondary attacker is wanted, and
// the main enemy comes next because directions are measured from it. Without a main enemy,
// creatures and static enemies are placed by rules of their own.
bool NpcMaster::assignTargetPos() {
    if (fNumNpcs == 0 || !alive(player())) return false;
    setGroupFormation();
    assignMainEnemies();
    assignDirAttackEnemies();
    if (fMainEnemy) {
        assignDirectTargetPos(fMainEnemy);
        if (fNumNpcs >= 2) assignFormationPos();
    } else {
        if (containMinebabies()) assignDorizezaOnlyFormation();
        if (containStaticNpcs()) assignStaticPos();
    }
    return true;
}

// A mobile enforcer allowed to attack qualifies even where the formation test refuses it.
// Creatures are ruled out from the start.
bool NpcMaster::canBeMainEnemy(Npc* n) {
    if (!engaged(n) || isCreature(n)) return false;
    return isValidFormationEnemy(n) || (n->behaviorValue == kBehaviorMobileEnforcer && enforcerCanAttack(n));
}

bool NpcMaster::assignMainEnemies() {
    if (fNumNpcs == 0) return false;
    // The present choice stands if one attacker is enough (cases 0 to 2), if the secondary is
    // there as well, or if only one enemy is available.
    if (fMainEnemy && (fFormationCase < 3 || fSecondaryEnemy || fNumAvail == 1)) return false;
    // While the hold time runs no new attackers are named, even if the main enemy is gone.
    if (fMainEnemyHoldTime != 0.0f) return false;
    fMainEnemy = fSecondaryEnemy = nullptr;
    // Fills the main place first and the secondary on a second call. A chosen enemy loses its
    // direction marks, so it is not counted on a flank as well.
    auto take = [&](ObjHandle* h) -> bool {  // true: the choice ends
        Npc* n = npcOf(h);
        if (!fMainEnemy) {
            fMainEnemy = h;
            n->makeMainEnemy();
            clearDirAttacker(n);
            return fFormationCase < 3;
        }
        fSecondaryEnemy = h;
        n->makeSecondaryEnemy();
        clearDirAttacker(n);
        return true;
    };
    if (Player* p = playerObj()) {
        // Enemies the player is locked with come before the rest, in the order of the lock groups.
        for (const PlayerLock& g : p->locks)
            for (u32 i = 0; i < g.count && i < PlayerLock::kMaxMembers; i++) {
                ObjHandle* h = g.members[i];
                Npc* n = npcOf(h);
                if (!n || !canBeMainEnemy(n) || h == fMainEnemy) continue;
                if (take(h)) return true;
            }
    }
    // Fills whatever place the locks left open, in list order and without regard to distance.
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!n || h == fMainEnemy || !canBeMainEnemy(n)) continue;
        if (take(h)) return true;
    }
    // Reached with a main enemy when a secondary was wanted but no second enemy qualified.
    return fMainEnemy != nullptr;
}

// Every 30th frame an attacker gives up its part if another candidate is nearer to the player.
bool NpcMaster::updateAttackers() {
    if (!frameIs(30) || !fMainEnemy) return false;
    bool changed = false;
    // Returns the first enemy in the list that is nearer, not the nearest one, so the closest may
    // need several rounds to get the part. Leaving out attackers keeps the main and the secondary
    // from swapping places.
    auto nearer = [&](ObjHandle* than) -> ObjHandle* {
        const float d = distToPlayerSqr(obj3dOf(than));
        for (u32 i = 0; i < fNumNpcs; i++) {
            ObjHandle* h = fNpcs[i];
            Npc* n = npcOf(h);
            if (!n || !canBeMainEnemy(n) || isAttacker(h) || isDirAttacker(h)) continue;
            if (distToPlayerSqr(n) < d) return h;
        }
        return nullptr;
    };
    if (ObjHandle* h = nearer(fMainEnemy)) {
        if (Npc* old = npcOf(fMainEnemy)) old->clearMainEnemy();
        fMainEnemy = h;
        npcOf(h)->makeMainEnemy();
        changed = true;
    }
    // Looked at after the main enemy has its new holder, who now counts as an attacker and cannot
    // be taken twice.
    if (fSecondaryEnemy)
        if (ObjHandle* h = nearer(fSecondaryEnemy)) {
            if (Npc* old = npcOf(fSecondaryEnemy)) old->clearSecondaryEnemy();
            fSecondaryEnemy = h;
            npcOf(h)->makeSecondaryEnemy();
            changed = true;
        }
    return changed;
}

bool NpcMaster::isAttacker(ObjHandle* h) const {
    if (!h) return false;
    if (h == fMainEnemy || h == fSecondaryEnemy) return true;
    const Npc* n = npcOf(h);
    // Bit 0x20 is given by adjustForConstantAttack and 0x40 by setToAttack; either makes an enemy
    // an attacker for the zone distances as well.
    return n && (n->flagBits & (0x20 | 0x40)) != 0;
}

// An enforcer has to wait while a living ordinary enemy in combat alert stands close to its
// target. Other enforcers and creatures do not hold it back.
bool NpcMaster::enforcerCanAttack(Npc* n) {
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* o = npcOf(fNpcs[i]);
        if (!o || !inCombatAlert(o) || !alive(o) || o->isEnforcer() || isCreature(o)) continue;
        // Widened by the radius of the enemy and compared as a square, which avoids a root for
        // each pair.
        const float r = kCreatureZone + zoneRadius(o);
        if (o->target && distToTargetSqr(o) < r * r) return false;
    }
    return inCombatAlert(n);
}

bool NpcMaster::adjustForConstantAttack() {
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!engaged(n)) continue;
        n->flagBits &= ~0x20u;
        if ((h == fMainEnemy || h == fSecondaryEnemy) && mscai_actorCanAttack(n)) return true;
    }
    // Otherwise the first candidate able to attack steps in and its stored place is drawn into
    // attack range, while its heading stays as assignFormationPos set it.
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        if (!n || !canBeMainEnemy(n) || !mscai_actorCanAttack(n)) continue;
        const float d = std::sqrt(distToPlayerSqr(n));
        float mn, mx;
        getAttackZoneRange(n, &mn, &mx);
        // With a range of 2 to 4, an enemy 3 away stays at 3, and one at 6 or at 1 is given 2. If
        // the player runs away from it the distance is 0, which sends it to the player's own
        // position.
        Player* p = playerObj();
        if (p && p->isRunningAway(n))
            n->assignedPos.distance = 0.0f;
        else
            n->assignedPos.distance = (mn <= d && d <= mx) ? d : mn;
        n->flagBits |= 0x20;
        return true;
    }
    return true;
}

bool NpcMaster::areMultipleAttackers() {
    u32 c = 0;
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!n || !isAttacker(h) || !alive(n) || isCreature(n)) continue;
        // The ring is widened by the enemy's radius, so one standing on its edge still counts.
        const float r = kFormationZone + zoneRadius(n);
        if (distToTargetSqr(n) <= r * r) c++;
    }
    return c >= 2;
}

// Needs one attacker inside the ring. Unlike areMultipleAttackers it also counts dead ones and
// creatures.
bool NpcMaster::attackerInArea() {
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!n || !isAttacker(h)) continue;
        const float r = kFormationZone + zoneRadius(n);
        if (distToTargetSqr(n) <= r * r) return true;
    }
    return false;
}

// ---- zones --------------------------------------------------------------------------------------

bool NpcMaster::getAttackZoneRange(Npc* n, float* mn, float* mx) {
    // Creatures, and a null enemy, get a single distance in place of a range. Either output may be
    // null.
    const bool c = !n || isCreature(n);
    if (mn) *mn = c ? kCreatureZone : n->minDist;
    if (mx) *mx = c ? kCreatureZone : n->maxDist;
    return true;
}

// Attackers use their own range, while creatures and waiting enemies have a ring where nearest and
// farthest are the same.
bool NpcMaster::getZoneRange(ObjHandle* h, float* mn, float* mx) {
    if (isCreatureH(h)) {
        if (mn) *mn = kCreatureZone;
        if (mx) *mx = kCreatureZone;
    } else if (isAttacker(h) && npcOf(h)) {
        getAttackZoneRange(npcOf(h), mn, mx);
    } else {
        if (mn) *mn = kFormationZone;
        if (mx) *mx = kFormationZone;
    }
    return true;
}

// Keeps an enemy where it is inside its range and sends it to the near edge from either side: with
// 2 to 4, a distance of 3 stays 3, and both 5 and 1 give 2. A player running away gives 0.
float NpcMaster::getAttackZoneDistance(Npc* n) {
    if (!n) return 0.0f;
    const float d = std::sqrt(distToPlayerSqr(n));
    Player* p = playerObj();
    if (p && p->isRunningAway(n)) return 0.0f;
    float mn, mx;
    getAttackZoneRange(n, &mn, &mx);
    if (mx < d) return mn;
    return d > mn ? d : mn;
}

float NpcMaster::getZoneDistance(ObjHandle* h) {
    Npc* n = npcOf(h);
    float d;
    if (isCreatureH(h)) d = kCreatureZone;
    else if (n && isAttacker(h)) d = getAttackZoneDistance(n);
    else d = kFormationZone;
    // An enemy waiting at the top of a ladder stands 3 farther out, whatever kind it is.
    if (n && n->waitingForVuduveAtTopOfLadder()) d += 3.0f;
    return d;
}

bool NpcMaster::assignDirectTargetPos(ObjHandle* h) {
    Obj3D* o = obj3dOf(h);
    Obj3D* t = o ? obj3dOf(o->target) : nullptr;
    if (!t) return false;
    // Uses the heading the enemy already has from its target, so it moves straight in or out and
    // does not circle.
    PolarPos pp{getZoneDistance(h), mscai_getDir(o->target, h)};
    if (Npc* n = npcOf(h)) n->assignedPos = pp;
    Point4d off(0.0f, 0.0f, 0.0f, 1.0f);
    msc_polarToPoint4d(&pp, &off);
    const Point4d* tp = t->getPosition();
    o->setTargetPos(tp->x + off.x, tp->y + off.y, tp->z + off.z);
    return true;
}

bool NpcMaster::goToZone(ObjHandle* h) { return assignDirectTargetPos(h); }

bool NpcMaster::outOfZone(ObjHandle* h) {
    Npc* n = npcOf(h);
    // Returns early for a blocked enemy, which would otherwise be told again and again to walk to
    // a place it cannot reach.
    if (!n) return false;
    // An enemy walking into a wall is never out of its zone.
    const float dir = mscai_actorGetMoveDir(n);
    if (dir != 99999.0f && !n->canMove(dir)) return false;
    const float D = distToTargetSqr(n), r = zoneRadius(n);
    float mn, mx;
    getZoneRange(h, &mn, &mx);
    return D < (mn - r) * (mn - r) || D > (mx + r) * (mx + r);
}

// Looks at the far edge alone and allows half a unit beyond it, so an enemy that is too near is
// not outside.
bool NpcMaster::outsideOfZone(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    float mn, mx;
    getZoneRange(h, &mn, &mx);
    const float z = mx + zoneRadius(n) + 0.5f;
    return distToTargetSqr(n) > z * z;
}

bool NpcMaster::outsideOfZone(Npc* n, float z) {
    if (!n) return false;
    // A distance beyond the limits is replaced, not clamped: 12 gives 2.2, not 11.
    if (z < 2.2f || z > 11.0f) z = 2.2f;
    const float r = z + zoneRadius(n);
    return distToTargetSqr(n) > r * r;
}

// True within one radius on either side of the formation ring, so a wider enemy has a wider band.
bool NpcMaster::inZone4(Npc* n) {
    if (!n) return false;
    const float D = distToTargetSqr(n), r = zoneRadius(n);
    return (kFormationZone - r) * (kFormationZone - r) <= D && D <= (kFormationZone + r) * (kFormationZone + r);
}

// Attackers are left out, as they have their own range. With no waiting enemy the answer is true.
bool NpcMaster::zoned() {
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        if (isValidFormationEnemy(npcOf(h)) && !isAttacker(h) && outOfZone(h)) return false;
    }
    return true;
}

// ---- locks --------------------------------------------------------------------------------------

bool NpcMaster::updateLocks() {
    bool any = false;
    Player* p = playerObj();
    for (u32 g = 0; g < kLockGroups; g++) {
        // The time stops at exactly zero, which assignFormationPos reads as no lock in force.
        if (fLockTimes[g] != 0.0f) {
            any = true;
            fLockTimes[g] -= game.frameTime;
            if (fLockTimes[g] < 0.0f) fLockTimes[g] = 0.0f;
        }
        const u32 count = p ? p->locks[g].count : 0;
        // Starts on a rise to two or more: going from 1 to 2 starts the time, staying at 2 does
        // not, and 3 starts it again. Without a player the count is 0.
        if (count > fPrevLockCounts[g] && count >= 2) {
            fLockTimes[g] = getLockTime(static_cast<eLock>(g));
            any = true;
        }
        fPrevLockCounts[g] = count;
    }
    return any;
}

// The longest time among the living members rules for the group; no member gives 0, which starts
// no lock.
float NpcMaster::getLockTime(eLock g) {
    float t = 0.0f;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && alive(n) && n->lock == g && n->multipleLockTime > t) t = n->multipleLockTime;
    return t;
}

// Finds the smallest distance among the living members, because the group moves as one. A group
// without any falls back on the formation ring.
float NpcMaster::getLockDist(eLock g) {
    float best = 0.0f;
    bool found = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!n || !alive(n) || n->lock != g) continue;
        float d = isCreature(n) ? kCreatureZone : isAttacker(h) ? getAttackZoneDistance(n) : kFormationZone;
        if (n->waitingForVuduveAtTopOfLadder()) d += 3.0f;
        if (!found || d < best) best = d;
        found = true;
    }
    return found ? best : kFormationZone;
}

// ---- alarm and senses ---------------------------------------------------------------------------

bool NpcMaster::alertTroops(Npc* n) {
    if (!n || !alive(n)) return false;
    if (n->behaviorValue != kBehaviorHornBlower) {
        if (!n->isUndead() && !inCombatAlert(n)) {
            n->setAlertState(kAlertCombat);
            // Set for the length of the shout alone and taken off right after it.
            n->flagBits |= kNpcFlagAttackAlert;
            n->playGetHim();
            n->flagBits &= ~kNpcFlagAttackAlert;
            game.sceneManager.alarmTimer = 6.0f;
        }
    } else if (!(n->flagBits & 0x2000000)) {
        n->setAlertState(kAlertCombat);
    }
    if (n->groupId != 0) alertGroup(n);
    return true;
}

// Passes over the caller, creatures, the dead, the undead, those already in combat alert and those
// still coming out of a door.
bool NpcMaster::alertGroup(Npc* n) {
    if (!n) return false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* o = npcOf(fNpcs[i]);
        if (!o || o == n || o->groupId != n->groupId || isCreature(o) || !alive(o) || inCombatAlert(o)) continue;
        if (mscai_actorEnemyDoorNpcComingOut(o) || o->isUndead()) continue;
        // A member that does not see the player and has no attack waypoints turns agitated; the
        // others, and horn blowers, go straight into combat alert.
        if (o->behaviorValue != kBehaviorHornBlower && !o->hasAttackWaypoints() && !o->vuduveInLineOfSight()) {
            o->flagBits |= kNpcFlagGongTwice;
            // This can be reached from npcTrigger_Attack, in the middle of another path, so the
            // current path is put aside while the thread is reset.
            path_pushCurrent();
            o->resetThread(npcThread_AgitatedAlert, kThreadArgNone);
            path_popCurrent();
        } else {
            o->setAlertState(kAlertCombat);
        }
    }
    return true;
}

// Works across all groups, and starts the agitated thread with the argument 3 where alertGroup
// passes none.
bool NpcMaster::setGlobalAlarm() {
    fGlobalAlarm = 1;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* o = npcOf(fNpcs[i]);
        if (!o || isCreature(o) || !alive(o) || inCombatAlert(o) || mscai_actorEnemyDoorNpcComingOut(o) ||
            o->isUndead())
            continue;
        path_pushCurrent();
        o->resetThread(npcThread_AgitatedAlert, 3);
        path_popCurrent();
    }
    return true;
}

bool NpcMaster::soundGong(Mscobj* gong) {
    if (!gong) return false;
    const Point4d* g = gong->getPosition();
    // The first two limits are seen from the listener: below applies when the gong is lower than
    // the enemy, above when it is higher.
    const float below = game_tune.getData(233), above = game_tune.getData(232), hear = game_tune.getData(231);
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        if (!n || inCombatAlert(n) || !(n->flagBits & 0x800) || !alive(n)) continue;
        const Point4d* p = n->getPosition();
        const float dy = p->y - g->y;
        if ((dy >= 0.0f && dy > below) || (dy < 0.0f && -dy > above)) continue;
        if (msc_getXZDistanceSqr(p, g) >= hear * hear) continue;
        n->gongPos = Point4d(g->x, g->y, g->z, 1.0f);
        // Bit 0x100 tells a first gong from a later one and so selects which trigger of the enemy
        // fires.
        n->path.setSignal((n->combatState & 0x100) ? kSignalHeardGongAgain : kSignalHeardGong, nullptr);
    }
    return true;
}

// Asks every 15th frame whether a dead enemy lies within the view of this one, by angle, distance
// and height in turn. A body found marks the enemy with kNpcFlagGongTwice.
bool NpcMaster::iSeeDeadPeople(Npc* n) {
    if (!n || !frameIs(15) || mscai_actorEnemyDoorNpcComingOut(n)) return false;
    const float see = game_tune.getData(247), above = game_tune.getData(248), below = game_tune.getData(249);
    const float half = game_tune.getData(234) * kPi / 180.0f;
    const Point4d* p = n->getPosition();
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* d = npcOf(fNpcs[i]);
        if (!d || d == n || alive(d)) continue;
        const Point4d* q = d->getPosition();
        const float a = msc_getAngleDiff(n->getFacing(), msc_getAngle(p, q));
        if (a > half) continue;
        const float dist = msc_getDistance(p, q);
        if (dist > see) continue;
        const float dy = p->y - q->y;
        if (!((dy >= 0.0f && dy <= below) || (dy < 0.0f && -dy <= above))) continue;
        // Sight shortens toward the side: up to 22 degrees only the general limit counts, at 52
        // degrees the reach is 91 - 30 * 1.5172, about 45.5, and near 82 it is used up. A body
        // within 3 passes this test at any angle.
        const float deg = a * 180.0f / kPi;
        if (!(dist <= 3.0f || deg <= 22.0f || dist <= 91.0f - (deg - 22.0f) * 1.5172f)) continue;
        n->flagBits |= kNpcFlagGongTwice;
        return true;
    }
    return false;
}

// Sends a short ray from the enemy in the wanted direction and tests it against a circle round
// each other enemy.
bool NpcMaster::npcImpeding(Npc* n, eDir dir) {
    if (!n) return false;
    float turn = kPi;
    // Of the action numbers 31 to 34, each direction leaves out one: front 32, right 33, left 34
    // and back 31. An enemy in the path does not block if its action is among the three kept.
    u32 passing[3] = {32, 33, 34};
    if (dir == kDirFront) turn = 0.0f, passing[0] = 31, passing[1] = 33, passing[2] = 34;
    else if (dir == kDirRight) turn = 3.0f * kPi / 2.0f, passing[0] = 31, passing[1] = 32, passing[2] = 34;
    else if (dir == kDirLeft) turn = kPi / 2.0f, passing[0] = 31, passing[1] = 32, passing[2] = 33;
    const Ray ray(*n->getPosition(), msc_sumAngles(n->getFacing(), turn), 2.0f, 1.0f);
    for (u32 i = 0; i < fNumNpcs; i++) {
        Obj3D* o = obj3dOf(fNpcs[i]);
        if (!o || o == n) continue;
        const Circle c(*o->getPosition(), 0.5f);
        if (!msc_checkRay2CircleCollision(&ray, &c)) continue;
        const u32 action = npc_getActionNumber(fNpcs[i]);
        if (action == passing[0] || action == passing[1] || action == passing[2]) continue;
        return true;
    }
    return false;
}

// ---- the group status machine -------------------------------------------------------------------

bool NpcMaster::updateStatus() {
    const float dt = game.frameTime;
    // With nobody available the round is broken off, whatever status it was in.
    if (fGroupStatus != GS_IDLE && fNumAvail == 0) {
        fPrevGroupStatus = fGroupStatus;
        fGroupStatus = GS_IDLE;
        fStatusTime = 0.0f;
    }
    // Looks for a new group every 60th frame. Setting the previous status to idle forces the entry
    // work of GS_NEW_FIGHT_TYPE, even if that was already the status.
    if (fNumAvail > 0 && frameIs(60)) {
        if (const u32 g = getValidNewDirAttackGroupID()) {
            fPrevDirAttackGroupId = fDirAttackGroupId;
            fDirAttackGroupId = g;
            // On level 28 and in the debug test the present attack list is kept, though the group
            // number still changes.
            if (!game.debug.dirAttackTest && game.levelManager.level != 28) initDirAttacks();
            fPrevGroupStatus = GS_IDLE;
            fGroupStatus = GS_NEW_FIGHT_TYPE;
            fWaitInitPause = 1;
            fFightTypeTimeStopped = 0;
        }
    }
    if (fStatusTime < 200.0f && (fGroupStatus > GS_IDLE || containStaticNpcs())) fStatusTime += dt;
    // A clock stopped by an attacker starts again after the limit, even if the attacker does not
    // report its end.
    if (fFightTypeTimeStopped && fFightTypeStopTime > 0.0f) {
        fFightTypeStopTime -= dt;
        if (fFightTypeStopTime <= 0.0f) fFightTypeTimeStopped = 0;
    }
    // Read once before the switch, so a status chosen in this frame does its entry work in the
    // next.
    const bool entry = fPrevGroupStatus != fGroupStatus;
    auto go = [&](eGroupStatus s) {
        fPrevGroupStatus = fGroupStatus;
        fGroupStatus = s;
    };
    // A current attack not yet chosen reads as fight type 0, no attacks and no pause.
    const float pause = fCurrDirAttack ? fCurrDirAttack->fPauseTime : 0.0f;
    switch (fGroupStatus) {
    case GS_IDLE:
        for (u32 i = 0; i < fNumNpcs; i++)
            if (isValidFormationEnemy(npcOf(fNpcs[i]))) {
                go(GS_NEW_FIGHT_TYPE);
                break;
            }
        break;
    case GS_NEW_FIGHT_TYPE:
        if (entry) {
            // Lets assignDirAttackEnemies mark attackers afresh for the new fight type.
            fDirAttackersAssigned = 0;
            setFightType(fDirAttackGroup.getFightType());
            fCurrDirAttack = fDirAttackGroup.current();
            fPrevGroupStatus = GS_NEW_FIGHT_TYPE;
        }
        if (fFightType != kFightTypeNone) {
            fFightTypeTime = 0.0f;
            go(GS_INIT_PAUSE);
        }
        break;
    case GS_INIT_PAUSE:
        // The first pause is kept for a newly found group; GS_ATTACKING clears the mark, so later
        // rounds pass straight through.
        if (!fWaitInitPause || fFightTypeTime >= fDirAttackGroup.fInitPauseTime) go(GS_POSITION);
        break;
    case GS_POSITION:
        if (entry) {
            fPrevGroupStatus = GS_POSITION;
            fSubGroup = 4;
        }
        go(GS_FLASH);
        break;
    case GS_FLASH:
        if (entry) {
            fPrevGroupStatus = GS_FLASH;
            if (game.debug.flashAttackers) {
                fFightTypeTime = 0.0f;
                flashAttackers();
            } else {
                fSubGroup = 4;
            }
        }
        if (!game.debug.flashAttackers) {
            go(GS_ATTACK_PAUSE);
        } else if (fFightTypeTime >= 1.0f) {
            // While flashing is on, each direction present gets one second. Setting the previous
            // status back to GS_POSITION repeats the entry work, which restarts the clock and
            // colours the next subgroup.
            if (fSubGroup == 4 && containSubGroup(8)) {
                fSubGroup = 8;
                fPrevGroupStatus = GS_POSITION;
            } else if (fSubGroup == 8 && containSubGroup(16)) {
                fSubGroup = 16;
                fPrevGroupStatus = GS_POSITION;
            } else {
                fSubGroup = 4;
                go(GS_ATTACK_PAUSE);
            }
        }
        break;
    case GS_ATTACK_PAUSE:
        if (entry) {
            fPrevGroupStatus = GS_ATTACK_PAUSE;
            fFightTypeTime = 0.0f;
        }
        // The directions are released one after another, each after a pause of its own.
        // setToAttack stops the clock when it releases an enemy, so the next pause does not run
        // until the clock is started again, after six seconds at the latest.
        if (fFightTypeTime >= pause) {
            setToAttack(fSubGroup);
            if (fSubGroup == 4 && containSubGroup(8)) {
                fSubGroup = 8;
                fFightTypeTime = 0.0f;
            } else if (fSubGroup == 8 && containSubGroup(16)) {
                fSubGroup = 16;
                fFightTypeTime = 0.0f;
            } else {
                go(GS_ATTACKING);
            }
        }
        updateAttackStatus();
        break;
    case GS_ATTACKING:
        updateAttackStatus();
        if (noDirAttackers()) {
            fFightTypeTime = 0.0f;
            fFightTypeTimeStopped = 0;
            fWaitInitPause = 0;
            // The list moves on here, before the pause, so getFightType in GS_NEXT_PAUSE already
            // answers for the coming attack.
            fDirAttackGroup.gotoNextDirAttack();
            go(GS_NEXT_PAUSE);
        }
        break;
    case GS_NEXT_PAUSE:
        if (fFightTypeTime >= fDirAttackGroup.fNextPauseTime || fDirAttackGroup.getFightType() == kFightTypeNone) {
            fFlags |= 1;
            go(GS_NEW_FIGHT_TYPE);
        }
        break;
    default: break;
    }
    return true;
}

bool NpcMaster::setGroupStatus(eGroupStatus s, bool b) {
    // With b set, the status before s is recorded as the last one, so the next update does the
    // entry work of s. Without b the recorded status stays as it was.
    if (b) fPrevGroupStatus = s < GS_INIT_PAUSE ? GS_IDLE : static_cast<eGroupStatus>(s - 1);
    fGroupStatus = s;
    return s != GS_IDLE;
}

bool NpcMaster::updateAttackStatus() {
    const u32 need = fCurrDirAttack ? fCurrDirAttack->fNumAttacks : 0;
    bool any = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* n = npcOf(h);
        if (!n || !isValidDirAttackEnemy(h) || !(n->flagBits & 0x40) || n->dirAttackCount < need) continue;
        n->flagBits &= ~0x40u;
        n->combatState |= kNpcCombatDirAttackSlot;
        n->dirAttackTimer = 4.0f;
        n->dirAttackCount = 0;
        any = true;
    }
    return any;
}

bool NpcMaster::setFightType(eFightType t) {
    fFightType = t;
    // Each fight type starts its clock from zero, even when the same type is set again.
    fFightTypeTime = 0.0f;
    return true;
}

bool NpcMaster::updateFightType() {
    const float dt = game.frameTime;
    if (fFightType != kFightTypeNone) {
        // The clock stands still while an attacker has it stopped; fDirAttackTime below goes on
        // all the same.
        if (!fFightTypeTimeStopped) fFightTypeTime += dt;
    } else {
        fFightTypeTime = 0.0f;
    }
    // Depends on the status values being in order from the first pause to the last.
    if (fGroupStatus >= GS_INIT_PAUSE && fGroupStatus <= GS_NEXT_PAUSE)
        fDirAttackTime += dt;
    else
        fDirAttackTime = 0.0f;
    if (fFightTypeTime > kTimeCap) fFightTypeTime = kTimeCap;
    if (fDirAttackTime > kTimeCap) fDirAttackTime = kTimeCap;
    return true;
}

// The enemy is marked with 0x80 as the one that stopped the clock, so clearDirAttacker can start
// it again if that enemy loses its part.
bool NpcMaster::stopFightTypeTime(Npc* n) {
    fFightTypeTimeStopped = 1;
    fFightTypeStopTime = 6.0f;
    if (n) n->combatState |= 0x80;
    return true;
}

bool NpcMaster::flashAttackers() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && (n->flagBits & fSubGroup)) n->setColor(Rgba(255, 0, 0, 64), 50);
    return true;
}

// ---- directional attacks ------------------------------------------------------------------------

bool NpcMaster::isValidDirAttackEnemy(ObjHandle* h) {
    Npc* n = npcOf(h);
    return n && isValidFormationEnemy(n) && !isAttacker(h) && !isCreature(n) && !n->vuduveOutOfRange();
}

bool NpcMaster::containSubGroup(u32 bit) {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (isValidDirAttackEnemy(fNpcs[i]) && (npcOf(fNpcs[i])->flagBits & bit)) return true;
    return false;
}

// Releases the enemies of one direction. Each one's attack count starts again at zero, and the
// fight clock stops with the first of them.
bool NpcMaster::setToAttack(u32 bit) {
    bool any = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        if (!isValidDirAttackEnemy(fNpcs[i])) continue;
        Npc* n = npcOf(fNpcs[i]);
        if (!(n->flagBits & bit)) continue;
        stopFightTypeTime(n);
        n->flagBits |= 0x40;
        n->dirAttackCount = 0;
        any = true;
    }
    return any;
}

bool NpcMaster::noDirAttackers() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (isValidDirAttackEnemy(fNpcs[i]) && (npcOf(fNpcs[i])->flagBits & 0x40)) return false;
    return true;
}

// Needs a chosen fight type and an attacker near its target, so a group still approaching is not
// yet in such a fight.
bool NpcMaster::isDirAttackFight() {
    return fGroupStatus >= GS_NEW_FIGHT_TYPE && fFightType != kFightTypeNone && attackerInArea();
}

bool NpcMaster::isDirAttacker(ObjHandle* h) const {
    const Npc* n = npcOf(h);
    if (!n) return false;
    // A released enemy counts at once unless it is the main or the secondary. One that is only
    // marked counts while a fight type is running.
    if ((n->flagBits & 0x40) && h != fMainEnemy && h != fSecondaryEnemy) return true;
    return n->checkDirAttackFlags() && fGroupStatus >= GS_NEW_FIGHT_TYPE && fFightType != kFightTypeNone;
}

bool NpcMaster::didDirAttacks(const Npc* n) const {
    // No attack chosen yet: no attacks asked for.
    const u32 need = fCurrDirAttack ? fCurrDirAttack->fNumAttacks : 0;
    return n && n->dirAttackCount >= need;
}

bool NpcMaster::endDirAttack(Npc* n) {
    // The clock goes on even for a null enemy, so the next direction is not held up.
    fFightTypeTimeStopped = 0;
    if (!n) return false;
    n->combatState |= kNpcCombatZoneHold;
    n->zoneTimer = 4.0f;
    return true;
}

bool NpcMaster::clearDirAttacker(Npc* n) {
    if (!n) return false;
    n->clearDirAttackFlags();
    // An enemy that had stopped the clock gives it back here; otherwise the group would wait out
    // the full time limit for an attack that was taken away.
    if (n->combatState & 0x80) fFightTypeTimeStopped = 0;
    return true;
}

// ---- archers ------------------------------------------------------------------------------------

namespace {
bool engagedArcher(Npc* n) { return n && engaged(n) && alive(n) && n->isArcher(); }
}  // namespace

// The order of the live list decides, so the first archer changes when the one before it dies or
// leaves.
Npc* NpcMaster::getFirstArcher() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); engagedArcher(n)) return n;
    return nullptr;
}

bool NpcMaster::isFirstArcher(Npc* n) { return getFirstArcher() == n; }

// Hands the turn to the next engaged archer after this one. It does not run round the list: after
// the last archer it answers false, and updateArchers gives the turn to the first again.
bool NpcMaster::triggerNextArcher(Npc* n) {
    bool after = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* o = npcOf(fNpcs[i]);
        if (o && o == n) {
            after = true;
            continue;
        }
        if (after && engagedArcher(o)) {
            o->archerTurn |= kNpcArcherTurn;
            return true;
        }
    }
    return false;
}

bool NpcMaster::updateArchers() {
    if (!frameIs(20)) return false;
    Npc* a = getFirstArcher();
    if (!a) return false;
    // The timer is set on an archer's first pass only, so repeated calls do not put off its shot.
    // A shoot time of 1.5 gives 75.
    if (!(a->archerTurn & kNpcArcherPrimed)) {
        a->archerTurn |= kNpcArcherPrimed;
        a->archerTimer = static_cast<u32>(a->archerShootTime * 50.0f);
    }
    a->archerTurn |= kNpcArcherTurn;
    return true;
}

// ---- steal list and the bosses' group questions ---------------------------------------------------

bool NpcMaster::resetStealList() {
    for (eWeapon& w : fStealList) w = kWeaponNone;
    fNumStealWeapons = 0;
    return true;
}

bool NpcMaster::addStealWeapon(eWeapon w) {
    // The unsigned cast also refuses negative values, so only the weapons 0 to 3 enter. Duplicates
    // are refused below, so each takes one place.
    if (fNumStealWeapons >= kMaxStealWeapons || fNumStealWeapons < 0 || static_cast<u32>(w) >= 4) return false;
    if (stealListContains(w)) return false;
    fStealList[fNumStealWeapons++] = w;
    return true;
}

bool NpcMaster::stealListContains(eWeapon w) const {
    for (s32 i = 0; i < fNumStealWeapons && i < kMaxStealWeapons; i++)
        if (fStealList[i] == w) return true;
    return false;
}

// The order of the list is the order of preference: the first weapon that the player has and has
// not dropped is returned.
eWeapon NpcMaster::getStealWeapon() const {
    const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                          ? static_cast<const Player*>(gPlayer1Handle->obj)
                          : nullptr;
    if (!p) return kWeaponNone;
    for (s32 i = 0; i < fNumStealWeapons && i < kMaxStealWeapons; i++) {
        const eWeapon w = fStealList[i];
        if (p->inventory.hasWeapon(w) && p->inventory.getWeaponStatus(w) != kWeaponDropped) return w;
    }
    return kWeaponNone;
}

// An empty list counts as all taken, while without a player the answer is no.
bool NpcMaster::allWeaponsTaken() const {
    if (fNumStealWeapons <= 0) return true;
    const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                          ? static_cast<const Player*>(gPlayer1Handle->obj)
                          : nullptr;
    if (!p) return false;
    for (s32 i = 0; i < fNumStealWeapons && i < kMaxStealWeapons; i++)
        if (p->inventory.getWeaponStatus(fStealList[i]) != kWeaponDropped) return false;
    return true;
}

namespace {
// The creatures of a group in the live list.
template <class F>
bool eachCreature(const NpcMaster& m, u32 group, F f) {
    // Stops at the first creature for which f answers false. A group with no creature in the list
    // gives true, so questions about all of them hold for an empty group.
    for (u32 i = 0; i < m.fNumNpcs; i++) {
        ObjHandle* h = m.fNpcs[i];
        if (!h || !h->obj || !isCreature(h->obj) || h->obj->objClass != kObjBoss) continue;
        Boss* b = static_cast<Boss*>(static_cast<Obj3D*>(h->obj));
        if (b->groupId == group && !f(b)) return false;
    }
    return true;
}
}  // namespace

bool NpcMaster::allBabiesDead(u32 group) const {
    return eachCreature(*this, group, [](Boss* b) { return !alive(b); });
}
bool NpcMaster::allBabiesHaveWeapons(u32 group) const {
    // The dead are passed over, so the living ones alone need to hold something.
    return eachCreature(*this, group, [](Boss* b) { return !alive(b) || b->inventory.holding != 0; });
}
bool NpcMaster::dorizezaSpawnUndeadCue(u32 group) const {
    // Any one of the three is enough, and an empty steal list or a group without creatures gives
    // the cue at once.
    return allBabiesDead(group) || allWeaponsTaken() || allBabiesHaveWeapons(group);
}
bool NpcMaster::isDorizezaAttacking(u32 group) const {
    // The visit breaks off at a creature that is rushing, so the negated result means that at
    // least one is.
    return !eachCreature(*this, group, [](Boss* b) { return !(b->flagBits & kDorizezaRushing); });
}
bool NpcMaster::containMinebabies() const {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (fNpcs[i] && isCreature(fNpcs[i]->obj) && alive(actor_of(fNpcs[i]))) return true;
    return false;
}
bool NpcMaster::containStaticNpcs() {
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        if (n && n->isStatic() && engaged(n) && alive(n) && !mscai_actorIsEnemyDoorNpc(n)) return true;
    }
    return false;
}
bool NpcMaster::containUndeads(u32 group) const {
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        // Asks for combat alert but not for life, so a dead member still in that alert counts;
        // allUndeadsDead depends on this.
        if (n && isUndeadKind(n->objId) && n->groupId == group && inCombatAlert(n)) return true;
    }
    return false;
}
bool NpcMaster::allUndeadsDead(u32 group) const {
    // Without this test a group with no undead in combat alert would count as defeated.
    if (!containUndeads(group)) return false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* n = npcOf(fNpcs[i]);
        if (n && isUndeadKind(n->objId) && n->groupId == group && alive(n)) return false;
    }
    return true;
}
