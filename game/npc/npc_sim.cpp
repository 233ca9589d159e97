// Off-screen groups: a patrol member that is not created walks on as a light
// record of the director, so that a group the player leaves behind, or has
// not reached yet, keeps walking its waypoints and waits for its fellows at
// the waypoints where the group meets. The object manager hands a record to
// the enemy it creates again and makes one when it removes an enemy.
#include <cmath>
#include <cstring>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "npc/npc_master_live.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "player/spirit.h"

using namespace npcmaster;

namespace {

// Keeps patrol members without a live object walking as light records in a pool list, and counts
// them together with the live members of their group. updateSimData drives this: a record sits out
// the animation wait at its waypoint, marks its arrival, is held at a sync waypoint until enough
// members have arrived, and then takes the next waypoint of its set. Records and live enemies
// share the same arrived and on-the-way bits, so the group sums add both kinds. Those bits are
// cleared for the whole group at once, when as many members as the patrol size have set off.
constexpr u32 kFlagBackwards = 0x400000, kFlagArrived = 0x800000, kFlagOnTheWay = 0x1000000;
constexpr u32 kFlagContinuePatrol = 0x4000000;
constexpr u32 kAnimWaiting = 1, kAnimWaitOver = 2;
constexpr float kSimStep = 0.03f;         // units a frame
constexpr float kSimArrivedSqr = 2.25f;   // within 1.5 units
constexpr float kSecondsPerAnim = 2.0f;

bool simulationOn() { return game.debug.npcSimulation != 0; }

// The enemy record of a level-object index; null for any other record.
envLevelObjectBase* enemyRecord(u32 envId) {
    // The lookup reports the record's kind through this variable. Starting at -1 means that a
    // lookup which sets no kind is refused like a wrong one.
    int kind = -1;
    envLevelObjectBase* r = obj_getLobRecord(envId, &kind);
    return kind == 2 ? r : nullptr;
}

SimEntry* takeNode(memListBuffer& pool) { return reinterpret_cast<SimEntry*>(pool.allocate()); }

// The first waypoint of a placement's waypoint set; 9999 when it has none.
u16 firstWaypos(u32 envId) {
    WayposSet set;
    set.init(0);
    set.load(envId);
    const u16 w = set.getWayposIdx(0);
    // The index must also be known to the waypoint manager, so a caller that has ruled out 9999
    // may use getWaypos without a null test.
    return game.wayposManager.getWaypos(w) ? w : static_cast<u16>(9999);
}

// The waypoint's animation count, 0 without the waypoint.
u32 animCount(u16 index) {
    const Waypos* w = game.wayposManager.getWaypos(index);
    // Parameter 0 is signed: a negative count becomes 0, which the walk takes as no wait at this
    // waypoint.
    const s32 c = w ? w->getParam(0) : 0;
    return c > 0 ? static_cast<u32>(c) : 0;
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

SimEntry* NpcMaster::addSimEntry(envLevelObjectBase* e, u32 envId) {
    const u16 w = firstWaypos(envId);
    // A member without waypoints has nowhere to walk: it gets no record.
    if (!e || w == 9999) return nullptr;
    SimEntry* s = takeNode(fSimList);
    if (!s) return nullptr;
    float pos[4];
    std::memcpy(pos, game.wayposManager.getWaypos(w)->raw, sizeof pos);
    s->fPos = Point4d(pos[0], pos[1], pos[2], pos[3]);
    s->fTargetPos = s->fPos;
    game.wayposManager.getPosition(w, &s->fTargetPos);
    // Both waypoint fields name the start, and the target is that same waypoint, so the record
    // begins as one that stands at its first waypoint.
    s->fCurrWaypos = s->fNextWaypos = w;
    s->fFlags = kFlagContinuePatrol;
    s->fEnemy = e;
    s->fEnvId = envId;
    s->fFacing = s->fAnimTime = 0.0f;
    s->fAnimFlags = 0;
    return s;
}

// Turns a live enemy into a record. The flag bits are copied too, so its patrol direction and its
// arrival stay in force and in the group counts. The animation wait is not carried over but starts
// afresh at a waypoint with animations. While the live enemy and its record both exist, the member
// counts twice in the group sums.
SimEntry* NpcMaster::addSimEntry(Npc* n) {
    if (!n) return nullptr;
    SimEntry* s = takeNode(fSimList);
    if (!s) return nullptr;
    s->fEnvId = static_cast<u32>(n->envId);
    s->fPos = *n->getPosition();
    s->fTargetPos = n->targetPos;
    s->fFacing = n->getFacing();
    s->fCurrWaypos = n->currWaypos;
    s->fNextWaypos = n->destWaypos;
    s->fFlags = n->flagBits;
    s->fEnemy = n->lobBase;
    s->fAnimTime = 0.0f;
    s->fAnimFlags = 0;
    return s;
}

SimEntry* NpcMaster::addSimEntry(const SimEntry* from) {
    // A record restored from a saved game carries a record pointer of the run
    // that saved it: the placement is found again by its index, and an index
    // that names no enemy record is refused.
    envLevelObjectBase* e = from ? enemyRecord(from->fEnvId) : nullptr;
    if (!e) return nullptr;
    SimEntry* s = takeNode(fSimList);
    if (!s) return nullptr;
    // The pool links its records through the node inside each one. Copying the whole source would
    // overwrite the links of the fresh record, so they are set aside here and put back after the
    // copy.
    const memNode node = s->node;
    *s = *from;
    s->node = node;
    s->fEnemy = e;
    return s;
}

// The record goes back to its pool, so the caller must neither use the pointer afterwards nor step
// on from it with nextSimEntry.
bool NpcMaster::removeSimEntry(SimEntry* s) {
    if (!s) return false;
    fSimList.deallocate(&s->node);
    return true;
}

SimEntry* NpcMaster::getSimEntry(Npc* n) {
    if (!n) return nullptr;
    for (SimEntry* s = firstSimEntry(); s; s = nextSimEntry(s))
        if (s->fEnvId == static_cast<u32>(n->envId)) return s;
    return nullptr;
}

// A saved game writes every record into its enemy entries; its load gives
// them back through addSimEntry(const SimEntry*).

bool NpcMaster::addGroupSims(Npc* n) {
    if (!n) return false;
    const u32 g = n->groupId, size = n->patrolNum;
    // With a patrol size of 4 and 3 members counted, 3 + 1 reaches the size and no record is made.
    if (getCurGroupNum(g) + 1 >= size) return false;
    envObjectManager* m = envBase::GetObjectManager();
    if (!m) return false;
    bool attempted = false;
    const u32 total = static_cast<u32>(m->world.GetTotal() + m->sky.GetTotal());
    for (u32 envId = 0; envId < total; envId++) {
        envLevelObjectBase* e = enemyRecord(envId);
        // A member is to have a live object or one record, not both: the group sums add the two
        // kinds, and a double would let the group move on too early. The enemy n is left out by
        // its own index as well, whether or not the live list holds it.
        if (!e || getGroupID(e) != g || envId == static_cast<u32>(n->envId) || isCreated(envId) || isSimmed(envId))
            continue;
        // Members without waypoints stay where they were placed.
        if (firstWaypos(envId) == 9999) continue;
        addSimEntry(e, envId);
        attempted = true;
    }
    // True says that a record was asked for, not that it was made: addSimEntry returns null when
    // the pool gives no node.
    return attempted;
}

bool NpcMaster::isSimmed(u32 envId) const {
    for (SimEntry* s = firstSimEntry(); s; s = nextSimEntry(s))
        if (s->fEnvId == envId) return true;
    return false;
}

bool NpcMaster::isCreated(u32 envId) const {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (fNpcs[i] && fNpcs[i]->obj && static_cast<u32>(fNpcs[i]->obj->envId) == envId) return true;
    return false;
}

bool NpcMaster::simAllCurNPCs() {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && n->isSimable()) n->setSimFlag();
    return true;
}

// ---- the walk -----------------------------------------------------------------------------------

bool NpcMaster::updateSimData() {
    if (!simulationOn()) return false;
    Player* p = playerObj();
    ObjHandle* rh = p ? p->getSpirit(0) : nullptr;
    const Spirit* raven = rh && rh->obj && rh->obj->objClass == kObjSpirit ? static_cast<Spirit*>(rh->obj) : nullptr;
    const u32 state = raven ? static_cast<u32>(raven->state) : 0u;
    // Only the change into kRavenLooking marks the live enemies. The remembered state keeps this
    // from repeating on every update while the state lasts.
    if (state == kRavenLooking && fLastRavenState != kRavenLooking) simAllCurNPCs();
    fLastRavenState = state;
    for (SimEntry* s = firstSimEntry(); s; s = nextSimEntry(s)) {
        // A record at its target first sits out the animation wait. The update on which the timer
        // runs out sets the wait-over mark; the next one passes this test, clears the mark and
        // goes on to the arrival below.
        if (atSimTgtPos(s) && !(s->fAnimFlags & kAnimWaitOver) && animCount(s->fCurrWaypos)) {
            simWayposAnims(s);
            continue;
        }
        s->fAnimFlags &= ~kAnimWaitOver;
        if (!atSimTgtPos(s)) {
            updateSimPosition(s);
            continue;
        }
        s->fFlags |= kFlagArrived;
        // The level record is moved here on arrival only, so between waypoints fPos alone tells
        // where the member is.
        if (envObjectManager* m = envBase::GetObjectManager()) m->MoveLevelObject(2, s->fEnemy, s->fPos);
        const u32 g = simGetGroupID(s);
        // The record's own arrived bit is already set, so it counts itself. With a patrol size of
        // 4, two live members and one record arrived make 3, and the record stays.
        if (simSyncWaypoint(s) && liveGroupFlagNum(g, kFlagArrived) + simGetGroupArrivalNum(g) < simGetPatrolNum(s))
            continue;
        setSimNextWaypos(s);
        // The arrived bit stays set beside the new on-the-way bit, so fellows still waiting at the
        // sync waypoint go on counting this member and can leave too.
        s->fFlags |= kFlagOnTheWay;
        groupClearArrival(s);
        updateSimPosition(s);
    }
    return true;
}

bool NpcMaster::updateSimPosition(SimEntry* s) {
    const float dx = s->fTargetPos.x - s->fPos.x, dy = s->fTargetPos.y - s->fPos.y, dz = s->fTargetPos.z - s->fPos.z;
    // The step has a fixed length whatever the distance: an offset of (3, 0, 4) is 5 long, so k is
    // 0.006 and the step (0.018, 0, 0.024) is 0.03 long. Length 0 is refused because it would
    // divide by zero.
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len <= 0.0f) return false;
    // No overshoot test: the arrival radius catches the walk.
    const float k = kSimStep / len;
    s->fPos.x += dx * k;
    s->fPos.y += dy * k;
    s->fPos.z += dz * k;
    return true;
}

bool NpcMaster::setSimNextWaypos(SimEntry* s) {
    WayposSet set;
    set.init(0);
    set.load(s->fEnvId);
    // The direction must be settled before the next position is looked up with it. Between the
    // ends of the subset the flag keeps its value, and a patrol that does not oscillate leaves it
    // untouched.
    if (simOscillatingWaypoints(s)) {
        if (simAtLastWaypos(s, &set)) s->fFlags |= kFlagBackwards;
        else if (simAtFirstWaypos(s, &set)) s->fFlags &= ~kFlagBackwards;
    }
    const u16 next = set.getSubsetNextPos(s->fCurrWaypos, (s->fFlags & kFlagBackwards) != 0);
    const u16 w = set.getWayposIdx(next);
    // Without a successor the record keeps its waypoint and its target.
    if (next == 9999 || w == 9999) return false;
    s->fCurrWaypos = s->fNextWaypos = w;
    setSimTargetPosToWaypos(s, w);
    return true;
}

bool NpcMaster::setSimTargetPosToWaypos(SimEntry* s, u16 i) {
    return game.wayposManager.getPosition(i, &s->fTargetPos);
}

bool NpcMaster::atSimTgtPos(const SimEntry* s) const {
    // Height does not count for the arrival, although the walk moves in it. Offsets of 1.2 and 0.9
    // give 1.44 + 0.81 = 2.25, which just counts as arrived.
    return msc_getXZDistanceSqr(&s->fPos, &s->fTargetPos) <= kSimArrivedSqr;
}

bool NpcMaster::simAtFirstWaypos(const SimEntry* s, const WayposSet* set) const {
    const u16 p = set->getWayposSetIdx(s->fCurrWaypos);
    const u16 sub = set->getCurrSubset(p);
    return sub != 9999 && p == set->getSubsetStartPos(sub);
}

bool NpcMaster::simAtLastWaypos(const SimEntry* s, const WayposSet* set) const {
    const u16 p = set->getWayposSetIdx(s->fCurrWaypos);
    const u16 sub = set->getCurrSubset(p);
    return sub != 9999 && p == set->getSubsetLastPos(sub);
}

bool NpcMaster::simSyncWaypoint(const SimEntry* s) const {
    const Waypos* w = game.wayposManager.getWaypos(s->fCurrWaypos);
    return simGetPatrolNum(s) > 0 && w && w->getSync() != 0;
}

// The first call only starts the clock, 6 seconds for 3 animations; later calls take the frame
// time off it. At zero the waiting mark gives way to the wait-over mark, which leads the next
// update past the animations.
bool NpcMaster::simWayposAnims(SimEntry* s) {
    if (!(s->fAnimFlags & kAnimWaiting)) {
        s->fAnimFlags |= kAnimWaiting;
        s->fAnimTime = kSecondsPerAnim * static_cast<float>(animCount(s->fCurrWaypos));
        return true;
    }
    s->fAnimTime -= game.frameTime;
    if (s->fAnimTime <= 0.0f) {
        s->fAnimTime = 0.0f;
        s->fAnimFlags = (s->fAnimFlags | kAnimWaitOver) & ~kAnimWaiting;
        s->fFlags |= kFlagArrived;
    }
    return true;
}

bool NpcMaster::simHasCurWayposAnims(const SimEntry* s) const {
    return !(s->fAnimFlags & kAnimWaitOver) && animCount(s->fCurrWaypos) != 0;
}

// ---- group counts -------------------------------------------------------------------------------

u32 NpcMaster::getGroupID(const envLevelObjectBase* e) { return e ? lob_groupId(e) : 0; }
u32 NpcMaster::simGetGroupID(const SimEntry* s) const { return getGroupID(s->fEnemy); }
u32 NpcMaster::simGetPatrolNum(const SimEntry* s) const {
    // The size is the low four bits of the word, so it lies between 0 and 15; 0 keeps
    // simSyncWaypoint from holding the member for a group.
    return s->fEnemy ? lob_word(s->fEnemy, kLobOffEnemy5) & 0xF : 0;
}
bool NpcMaster::simOscillatingWaypoints(const SimEntry* s) const {
    // A set bit 29 turns oscillating off. A record without a level record oscillates.
    return !s->fEnemy || !((lob_word(s->fEnemy, kLobOffEnemy1) >> 29) & 1);
}

namespace {
// The group is read from the level record for each entry, so entries without one are counted under
// group 0.
template <class F>
u32 countRecords(const NpcMaster& m, u32 group, F f) {
    u32 c = 0;
    for (SimEntry* s = m.firstSimEntry(); s; s = NpcMaster::nextSimEntry(s))
        if (m.simGetGroupID(s) == group && f(s)) c++;
    return c;
}
}  // namespace

u32 NpcMaster::simGetNumInGroup(u32 group) const {
    return countRecords(*this, group, [](SimEntry*) { return true; });
}
u32 NpcMaster::simGetGroupArrivalNum(u32 group) const {
    return countRecords(*this, group, [](SimEntry* s) { return (s->fFlags & kFlagArrived) != 0; });
}
u32 NpcMaster::simGetGroupContinueNum(u32 group) const {
    return countRecords(*this, group, [](SimEntry* s) { return (s->fFlags & kFlagOnTheWay) != 0; });
}

bool NpcMaster::simClearGroupSyncFlags(u32 group) {
    for (SimEntry* s = firstSimEntry(); s; s = nextSimEntry(s))
        if (simGetGroupID(s) == group) s->fFlags &= ~(kFlagArrived | kFlagOnTheWay);
    return true;
}

u32 NpcMaster::liveGroupFlagNum(u32 group, u32 bits) const {
    u32 c = 0;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && n->groupId == group && (n->flagBits & bits)) c++;
    return c;
}

// ---- the group meets ----------------------------------------------------------------------------

bool NpcMaster::groupClearArrival(u32 group, u32 size) {
    // Clearing the arrived bits before everybody has set off would leave the members still waiting
    // short of their count. With a size of 4, two live members and one record on the way make 3,
    // and nothing is cleared.
    if (liveGroupFlagNum(group, kFlagOnTheWay) + simGetGroupContinueNum(group) < size) return false;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); n && n->groupId == group) n->flagBits &= ~(kFlagArrived | kFlagOnTheWay);
    simClearGroupSyncFlags(group);
    return true;
}
bool NpcMaster::groupClearArrival(Npc* n) { return n && groupClearArrival(n->groupId, n->patrolNum); }
bool NpcMaster::groupClearArrival(SimEntry* s) { return s && groupClearArrival(simGetGroupID(s), simGetPatrolNum(s)); }

bool NpcMaster::groupReadyToContinue(u32 group, u32 size) const {
    // This is the same sum that updateSimData tests, so live and simulated members judge the
    // meeting alike.
    return liveGroupFlagNum(group, kFlagArrived) + simGetGroupArrivalNum(group) >= size;
}
bool NpcMaster::groupReadyToContinue(Npc* n) { return n && groupReadyToContinue(n->groupId, n->patrolNum); }
bool NpcMaster::groupReadyToContinue(SimEntry* s) {
    return s && groupReadyToContinue(simGetGroupID(s), simGetPatrolNum(s));
}

bool NpcMaster::groupReadyToStart(Npc* n) {
    // Members count here in either form, arrived or not.
    return n && getCurGroupNum(n->groupId) + simGetNumInGroup(n->groupId) >= n->patrolNum;
}
