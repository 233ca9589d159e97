// Formations and directional attacks: where the engaged enemies that are not
// fighting stand round the player, which of them attack together from the
// player's flanks and back, and the attack list a level gives a group.
#include <cmath>

#include "collis/mscai.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "npc/npc_master_live.h"
#include "obj/lobrecord.h"

using namespace npcmaster;

namespace {

// Places the engaged enemies on rings round the player. setGroupFormation settles which table is
// in use, getRelAngle turns a row and a slot into an angle from the main attacker's side, and
// assignFormationPos stores these as polar places and sends the enemies there. For a directional
// attack, assignDirAttackEnemies marks enemies with flag bits 4, 8 and 16, and getRelAngle reads
// those bits back to choose the column. The case and the marks must therefore be settled before
// the places are worked out. initDirAttacks fills the attack list, from which the fight type
// comes, out of the level data.
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kSpread = 7.0f * kDegToRad;

// The places of the formation cases: row r holds the offsets (degrees from
// the main attacker's side) of r + 1 enemies; the cells after them are 0.
constexpr float formationAAngles[4][4] = {
    {-10},
    {12.5f, -12.5f},
    {25, -10, -25},
    {25, 10, -10, -25},
};
constexpr float formationBAngles[6][6] = {
    {70},
    {70, -70},
    {70, 35, -70},
    {70, 35, -40, -75},
    {85, 55, 37, -30, -60},
    {80, 55, 27, -27, -57, -85},
};
constexpr float formationCAngles[12][12] = {
    {-135},
    {135, -135},
    {135, 45, -90},
    {135, 40, -50, -120},
    {150, 45, -45, -90, -150},
    {150, 90, 45, -45, -90, -150},
    {170, 138, 76, -60, -95, -135, -170},
    {157, 112, 82, 40, -40, -82, -112, -157},
    {169, 133, 107, 81, 45, -31, -67, -103, -139},
    {169, 133, 97, 61, 35, -41, -77, -103, -139, -175},
    {170, 140, 110, 85, 60, 35, -38, -60, -105, -125, -150},
    {160, 135, 110, 85, 60, 30, -25, -56, -90, -115, -140, -175},
};
constexpr float formationDAngles[2][2] = {
    {-25},
    {-25, 25},
};
constexpr float formationEAngles[5][5] = {
    {-75},
    {60, -60},
    {75, -35, -75},
    {75, 35, -35, -75},
    {90, 60, 35, -40, -80},
};
constexpr float formationFAngles[9][9] = {
    {135},
    {135, -135},
    {135, -60, -135},
    {140, 70, -70, -140},
    {160, 100, 40, -46, -135},
    {150, 90, 40, -40, -90, -150},
    {160, 135, 95, 50, -90, -135, -170},
    {157, 112, 75, 35, -35, -70, -112, -157},
    {159, 123, 97, 51, 28, -27, -57, -93, -129},
};

// The directional attacks, a row per fight type (type - 1). The first
// columns are the attack directions; the others the places of the rest.
constexpr float dirAttackBAngles[12][10] = {
    {90, -90, -45, 45, -22, 22, -67, 67, -11, 11},
    {-90, 90, 45, -45, 22, -22, 67, -67, 11, -11},
    {},
    {90, -90, -45, 45, -67, 67, -22, 22, -56, 56},
    {},
    {},
    {},
    {},
    {},
    {90, -90, -45, 45, -67, 67, -22, 22, -56, 56},
    {-90, 90, -45, 45, -67, 67, -22, 22, -56, 56},
    {},
};
constexpr float dirAttackCAngles[12][12] = {
    {90, -135, -45, 135, 45, -90, 180, -22, 158, 22, -112, -68},
    {-90, 135, 45, -135, -45, 90, 180, 22, -158, -22, 112, 68},
    {180, 90, -90, 45, -135, -45, 135, 112, -67, 67, -112, -158},
    {90, -90, 180, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {90, 180, -90, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {-90, 180, 90, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {90, -90, 180, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {-90, 180, 90, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {180, 90, -90, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {90, -90, 180, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {-90, 90, 180, 45, -135, -45, 135, -67, 112, -112, 67, -157},
    {180, 90, -90, 45, -135, -45, 135, -67, 112, -112, 67, -157},
};

// One formation table as rows of its square.
struct FormationTable {
    // Points at the first cell of a square table, so row r starts at r * size; size is both the
    // stride and the row limit.
    const float* cells;
    u32 size;
};
// Indexed by fFormationCase, so the order must stay A to F for the cases 0 to 5, and each size
// must match the dimensions of its table.
constexpr FormationTable kFormations[6] = {
    {&formationAAngles[0][0], 4}, {&formationBAngles[0][0], 6}, {&formationCAngles[0][0], 12},
    {&formationDAngles[0][0], 2}, {&formationEAngles[0][0], 5}, {&formationFAngles[0][0], 9},
};

// The case a formation takes for the largest case its enemies ask and m =
// available count - 1.
s32 formationCase(u32 found, u32 m) {
    // Small cases give way to larger ones as the group grows: case 0 with 8 available has m = 7
    // and becomes case 2, while case 3 with the same m becomes case 5. Cases 0 to 2 and 3 to 5
    // stay in their own families, and 2 and 5 are returned as they are.
    switch (found) {
    case 0: return m < 5 ? 0 : m < 7 ? 1 : 2;
    case 1: return m < 7 ? 1 : 2;
    case 3: return m < 3 ? 3 : m < 6 ? 4 : 5;
    case 4: return m < 6 ? 4 : 5;
    default: return static_cast<s32>(found);
    }
}

// The number of attack directions of a fight type (1 to 12).
u32 directionCount(u32 type) {
    // The result is also the number of leading columns in a directional row that are attack
    // directions: one for types 1 to 3, two for 4 to 6 and 10 to 12, three for 7 to 9. getRelAngle
    // starts the waiting enemies after these columns.
    if (type <= 3) return 1;
    if (type <= 6 || type >= 10) return 2;
    return 3;
}

// The index `i` kept inside [0, n).
u32 clampIndex(s64 i, u32 n) { return i < 0 ? 0 : i >= n ? n - 1 : static_cast<u32>(i); }

// The tables hold signed degrees, while the headings they are added to are in radians.
float radians(float degrees) { return msc_normalizeAngle(degrees * kDegToRad); }

// The level data of a placed enemy: its first attack word names a fight type.
bool hasDirAttackData(const Npc* n) {
    // The type is in the low four bits of the word. An enemy without a level record answers false,
    // so initDirAttacks can read lobBase after this test.
    return n && n->lobBase && (lob_word(n->lobBase, kLobOffEnemy2) & 0xF) != 0;
}

// The enemy's place round its target: the target's position plus the polar point.
void sendToAssignedPos(Npc* n, Obj3D* target) {
    // The stored place is relative, so the world position has to be built again from the target's
    // present position for the enemy to follow a moving player. The caller checks that both
    // pointers are set.
    Point4d off(0.0f, 0.0f, 0.0f, 1.0f);
    msc_polarToPoint4d(&n->assignedPos, &off);
    const Point4d* tp = target->getPosition();
    n->setTargetPos(tp->x + off.x, tp->y + off.y, tp->z + off.z);
}

}  // namespace

// ---- formations ---------------------------------------------------------------------------------

bool NpcMaster::setGroupFormation() {
    // The case is chosen again only in a frame where the available count differs from the last
    // one, which updateNpcArray has saved. At other times, and with fewer than two enemies, the
    // old case stands.
    if (fNumAvail < 2 || fNumAvail == fPrevNumAvail) return false;
    u32 found = 0;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* n = npcOf(fNpcs[i]); isValidFormationEnemy(n) && n->caseFormation > found) found = n->caseFormation;
    fFormationCase = formationCase(found, fNumAvail - 1);
    return true;
}

// The offset comes from one of two sources: the formation table of the current case, or the row of
// the fight type. In the second, the direction bits choose the column for an attacker, and the
// slot chooses it for an enemy that waits. The caller adds the result to the main attacker's
// heading.
float NpcMaster::getRelAngle(u32 row, u32 slot, ObjHandle* h, u32 numAttackers) {
    const s32 fc = fFormationCase;
    if (fFightType == kFightTypeNone || (fNumAvail < 2 && fc >= 3)) {
        const FormationTable& t = kFormations[fc >= 0 && fc <= 5 ? fc : 0];
        // Counts past the table (more enemies than its case admits) take its
        // last row, and slots past a row its last place.
        const u32 r = clampIndex(row, t.size);
        return radians(t.cells[r * t.size + clampIndex(slot, r + 1)]);
    }
    // Four bits of level data can hold types up to 15, but the tables end at 12; a higher type
    // puts the enemy on the main attacker's own side.
    const u32 type = static_cast<u32>(fFightType);
    if (type > 12) return 0.0f;
    // The B rows are filled in for these five types only. The other rows are all zeros and would
    // put every enemy on one spot, so those types read the C table, as do cases 2 and 5.
    const bool tableB = (type == 1 || type == 2 || type == 4 || type == 10 || type == 11) && fc != 2 && fc != 5;
    const u32 columns = tableB ? 10 : 12;
    const float* cells = tableB ? dirAttackBAngles[type - 1] : dirAttackCAngles[type - 1];
    const u32 g = directionCount(type);
    const Npc* n = npcOf(h);
    const u32 bits = n ? n->flagBits : 0;
    // Stays -1 for an enemy without a usable direction bit, which then gets its column from its
    // slot.
    s64 column = -1;
    if (bits & 4) column = 0;
    else if ((bits & 8) && g >= 2) column = 1;
    else if (bits & 16) {
        if (type >= 7 && type <= 9) column = 2;
        else if (type >= 10) column = 0;
    }
    float spread = 0.0f;
    // With the cases that have two attackers, the secondary takes the first column after the
    // attack directions, even if it carries a direction bit.
    if (h && h == fSecondaryEnemy && fc >= 3 && fc <= 5) {
        column = g;
    } else if (column >= 0) {
        // Attackers sharing a direction are fanned out by 7 degrees. In the B table slot 2 stands
        // at -14 degrees, or at -7 in cases 3 and 4, where slots 0 and 1 both stay on the line. In
        // the C table slots 1 and 2 go to either side and later slots get no spread.
        if (tableB) spread = (fc == 3 || fc == 4) ? (slot == 0 ? 0.0f : -kSpread * static_cast<float>(slot - 1))
                                                  : -kSpread * static_cast<float>(slot);
        else spread = slot == 1 ? kSpread : slot == 2 ? -kSpread : 0.0f;
    } else {
        // Waiting enemies fill the columns after the attack directions. Type 4 has two directions,
        // so with two attackers slot 2 gives 2 - 2 + 2 = column 2, which is -45 degrees in the B
        // table. Slot 0 with three attackers and one direction gives -2, which the clamp below
        // turns into column 0.
        column = static_cast<s64>(slot) - static_cast<s64>(numAttackers) + static_cast<s64>(g);
    }
    // Columns before the first (non-attackers listed before the attackers)
    // or past the last (many enemies) take the nearest column of the row.
    return radians(cells[clampIndex(column, columns)]) + spread;
}

// Works in two passes: the first stores a polar place for each formation enemy, the second turns
// the places into target positions. The main enemy is left out because assignTargetPos has already
// sent it along its own heading. Without a main enemy or a target nothing is changed.
bool NpcMaster::assignFormationPos() {
    Obj3D* main = obj3dOf(fMainEnemy);
    ObjHandle* targetH = main ? main->target : nullptr;
    Obj3D* target = obj3dOf(targetH);
    if (!target) return false;
    const float base = mscai_getDir(targetH, fMainEnemy);
    const u32 n = getNumAvailNpcs();
    const u32 t = fCurrDirAttack ? fCurrDirAttack->fNumAttackers : 0;
    // Must run before the loop, which reads the lock times this call counts down or starts.
    updateLocks();
    u32 k[kLockGroups] = {0, 0, 0};
    u32 slot = 0;
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* e = npcOf(h);
        const u32 g = e ? static_cast<u32>(e->lock) : 4;
        // Counted before the skip below, so the main enemy and enemies without a formation place
        // also take a number in their lock group.
        if (g < kLockGroups) k[g]++;
        if (h == fMainEnemy || !isValidFormationEnemy(e)) continue;
        // The slot grows only for enemies that get a place, so those passed over leave no gap in
        // the row.
        float heading = msc_sumAngles(base, getRelAngle(n - 1, slot, h, t));
        float dist = getZoneDistance(h);
        // While the lock time runs, the group shares the distance of its nearest member. The third
        // member counted stands 2 * 7 = 14 degrees on from the stored angle.
        if (g < kLockGroups && fLockTimes[g] != 0.0f) {
            dist = getLockDist(static_cast<eLock>(g));
            // A lock group keeps together, fanned out from its first member
            // (the heading is left as it adds up).
            if (k[g] == 1) fLockAngles[g] = heading;
            else heading = fLockAngles[g] + static_cast<float>(k[g] - 1) * kSpread;
        }
        e->assignedPos = PolarPos{dist, heading};
        slot++;
    }
    // Has to stand between the two passes, as it can change the distance of one stored place
    // before that place becomes a target position.
    adjustForConstantAttack();
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* e = npcOf(h);
        if (!e || h == fMainEnemy) continue;
        if (isValidFormationEnemy(e)) {
            sendToAssignedPos(e, target);
        } else if (engaged(e) && e->isEnforcer() && !mscai_actorIsEnemyDoorNpc(e)) {
            // An engaged enforcer that may not join the formation goes back to where it was
            // created.
            e->setTargetPos(e->creationPos.x, e->creationPos.y, e->creationPos.z);
        }
    }
    return true;
}

// Sends engaged static enemies back to their creation point. Archers, enemies with attack
// waypoints and door enemies keep the target position they have. The result tells whether at least
// one enemy was sent.
bool NpcMaster::assignStaticPos() {
    bool any = false;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* e = npcOf(fNpcs[i]);
        if (!e || !e->isStatic() || !engaged(e) || e->isArcher() || e->hasAttackWaypoints() ||
            mscai_actorIsEnemyDoorNpc(e))
            continue;
        e->setTargetPos(e->creationPos.x, e->creationPos.y, e->creationPos.z);
        any = true;
    }
    return any;
}

// Used when there is no main enemy to measure from: the lead creature keeps its own heading to the
// player, and the others of its group take their offsets from that heading.
bool NpcMaster::assignDorizezaOnlyFormation() {
    // The lead is the first creature of the group that set the steal list.
    Npc* lead = nullptr;
    // The loop steps once more after finding the lead, so this ends one past it and the second
    // loop does not place the lead twice.
    u32 at = 0;
    for (; at < fNumNpcs && !lead; at++)
        if (Npc* e = npcOf(fNpcs[at]); e && isCreature(e) && e->groupId == fStealGroupId) lead = e;
    Obj3D* target = lead ? obj3dOf(lead->target) : nullptr;
    if (!target) return false;
    const float base = mscai_getDir(lead->target, lead->handle);
    const float ladder = lead->waitingForVuduveAtTopOfLadder() ? 3.0f : 0.0f;
    lead->assignedPos = PolarPos{kCreatureZone + ladder, base};
    sendToAssignedPos(lead, target);
    const u32 n = getNumAvailNpcs();
    const u32 t = fCurrDirAttack ? fCurrDirAttack->fNumAttackers : 0;
    u32 slot = 0;
    for (; at < fNumNpcs; at++) {
        Npc* e = npcOf(fNpcs[at]);
        if (!e || !isCreature(e) || e->groupId != lead->groupId || !isValidFormationEnemy(e)) continue;
        const float up = e->waitingForVuduveAtTopOfLadder() ? 3.0f : 0.0f;
        e->assignedPos = PolarPos{kCreatureZone + up, msc_sumAngles(base, getRelAngle(n - 1, slot, fNpcs[at], t))};
        sendToAssignedPos(e, target);
        slot++;
    }
    return true;
}

// ---- directional attackers ----------------------------------------------------------------------

bool NpcMaster::getDirAttackPosition(ObjHandle* h, u32 bit, Point4d* out) {
    Obj3D* main = obj3dOf(fMainEnemy);
    Obj3D* target = main ? obj3dOf(main->target) : nullptr;
    Npc* e = npcOf(h);
    if (!target || !e || !out) return false;
    const float base = mscai_getDir(main->target, fMainEnemy);
    // The bit is lent for one call so that getRelAngle answers as if the enemy already had this
    // direction. It is cleared again below, so the enemy must not own the bit beforehand. Slot 0
    // keeps the spread at zero.
    e->flagBits |= bit;
    const float heading = msc_sumAngles(base, getRelAngle(fNumAvail - 1, 0, h, 1));
    e->flagBits &= ~bit;
    e->assignedPos = PolarPos{getZoneDistance(h), heading};
    Point4d off(0.0f, 0.0f, 0.0f, 1.0f);
    msc_polarToPoint4d(&e->assignedPos, &off);
    const Point4d* tp = target->getPosition();
    *out = Point4d(tp->x + off.x, tp->y + off.y, tp->z + off.z, 1.0f);
    return true;
}

// Gives the direction to the free enemy with the shortest way to the resulting place, not to the
// one nearest the player. On equal distances the earlier in the list wins. False means that no
// enemy was left to take it.
bool NpcMaster::assignDirAttack(u32 bit) {
    ObjHandle* best = nullptr;
    float bestD = 999999.0f;
    for (u32 i = 0; i < fNumNpcs; i++) {
        ObjHandle* h = fNpcs[i];
        Npc* e = npcOf(h);
        if (!isValidFormationEnemy(e) || isAttacker(h) || e->checkDirAttackFlags() || isCreature(e)) continue;
        // Filled in first because getDirAttackPosition leaves its output untouched when there is
        // no target.
        Point4d place = *e->getPosition();
        getDirAttackPosition(h, bit, &place);
        const float d = msc_getXZDistanceSqr(e->getPosition(), &place);
        if (d < bestD) {
            bestD = d;
            best = h;
        }
    }
    Npc* chosen = npcOf(best);
    if (!chosen) return false;
    chosen->flagBits |= bit;
    // Bit 16 is added beside bit 4 for these types; getRelAngle gives column 0 for either, so the
    // place stays the same.
    if (fFightType >= 10 && bit == 4) chosen->flagBits |= 16;
    return true;
}

bool NpcMaster::assignDirAttackEnemies() {
    if (fFightType == kFightTypeNone || !fMainEnemy || dirAttackInProgress()) return false;
    // A finished choice stands until the available count changes or a new fight type clears the
    // mark.
    if (fDirAttackersAssigned && fNumAvail == fPrevNumAvail) return false;
    if (fNumAvail < 2 && fFormationCase >= 3) return false;
    const u32 n = fCurrDirAttack ? fCurrDirAttack->fNumAttackers : 1;
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* e = npcOf(fNpcs[i])) e->clearDirAttackFlags();
    const u32 type = static_cast<u32>(fFightType);
    const u32 g = type <= 12 ? directionCount(type) : 1;
    static constexpr u32 kNextBit[3] = {4, 8, 16};
    // The directions are dealt in turn, so a short group still covers as many sides as it can.
    // Type 7 with two attackers a direction aims at 3 * 2 = 6 marks, in the order 4, 8, 16, 4, 8,
    // 16.
    u32 bit = 4, count = 0;
    while (assignDirAttack(bit)) {
        count++;
        if (count >= g * n) break;
        bit = kNextBit[count % g];
    }
    // Set even when nobody could be marked, which keeps the search from running again each frame.
    fDirAttackersAssigned = 1;
    return true;
}

// ---- the attack list of a group -----------------------------------------------------------------

u32 NpcMaster::getValidNewDirAttackGroupID() {
    u32 prev = 0;
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* e = npcOf(fNpcs[i]);
        if (!isValidFormationEnemy(e)) continue;
        const u32 g = e->groupId;
        // The current group and the one before it are both refused, so two groups cannot take
        // turns replacing each other. The test against prev saves a second scan for neighbours in
        // the same group.
        const bool fresh = g != 0 && g != prev && g != fDirAttackGroupId && g != fPrevDirAttackGroupId;
        prev = g;
        if (fresh && groupContainsValidDirAttackInfo(g)) return g;
    }
    return 0;
}

bool NpcMaster::newGroupDirAttackMembers() {
    const u32 g = getValidNewDirAttackGroupID();
    if (!g) return false;
    fPrevDirAttackGroupId = fDirAttackGroupId;
    fDirAttackGroupId = g;
    return true;
}

bool NpcMaster::groupContainsValidDirAttackInfo(u32 group) {
    for (u32 i = 0; i < fNumNpcs; i++)
        if (Npc* e = npcOf(fNpcs[i]); e && e->groupId == group && hasDirAttackData(e)) return true;
    return false;
}

// The first enemy of the group with attack data supplies the whole list. The old list is emptied
// first, so a group without such an enemy ends with no attacks.
bool NpcMaster::initDirAttacks() {
    fDirAttackGroup.init();
    for (u32 i = 0; i < fNumNpcs; i++) {
        Npc* e = npcOf(fNpcs[i]);
        if (!e || e->groupId != fDirAttackGroupId || !hasDirAttackData(e)) continue;
        const envLevelObjectBase* r = e->lobBase;
        setPauseTimes(lob_read<u8>(r, kLobOffEnemy1), lob_read<u8>(r, kLobOffEnemy1 + 1));
        for (u32 w = 0; w < 4; w++) {
            // Each word packs one attack: type in bits 0 to 3, pause in 4 to 11, attacks in 12 to
            // 15, attackers in 16 to 19. 0x213C7 gives type 7, pause 60, one attack and two
            // attackers. A zero type ends the list, and a zero count is read as one.
            const u32 word = lob_word(r, kLobOffEnemy2 + 4 * w);
            const u32 type = word & 0xF;
            if (!type) break;
            const u32 attacks = (word >> 12) & 0xF, attackers = (word >> 16) & 0xF;
            DirectionalAttack a;
            a.set(static_cast<eFightType>(type), static_cast<float>((word >> 4) & 0xFF), attacks ? attacks : 1,
                  attackers ? attackers : 1);
            if (!fDirAttackGroup.addAttack(&a)) break;
        }
        return true;
    }
    return true;
}
