// The enemies subsystem builds the director's pool and its per-frame work
// into NpcMaster; until then it only counts its timer down. The waypoint
// manager does nothing in this game.
#include "npc/npc.h"

#include <cstring>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "obj/lobrecord.h"
#include "collis/mscai.h"
#include "flow/levelload.h"
#include "obj/objmanager.h"

NpcMaster* gNpcMaster = nullptr;
WayposManager* gWayposManager = nullptr;

void NpcMaster::init() { reset(); }
void NpcMaster::reset() {
    expertTable.init();
    timer = 0.0f;
    updates = 0;
}
// [not built yet: NpcMaster attackers, directional attacks and steal list]
// the group director's own answers; without its groups it has none.
bool NpcMaster::areMultipleAttackers() const { return false; }
bool NpcMaster::isDirAttacker(ObjHandle*) const { return false; }
bool NpcMaster::didDirAttacks(const Npc*) const { return false; }
eWeapon NpcMaster::getStealWeapon() const { return kWeaponNone; }
bool NpcMaster::dorizezaSpawnUndeadCue(u32) const { return false; }

int NpcMaster::update() {
    updates++;
    timer -= game.frameTime;
    if (timer < 0.0f) timer = 0.0f;
    return 1;
}

void npc_clearFlagBitsOfAll(u32 bits) {
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj && h->obj->objClass == kObjNpc) static_cast<Npc*>(static_cast<Obj3D*>(h->obj))->flagWord &= ~bits;
}

// [not built yet: Npc, Boss] the enemies' own init, reset, update, destroy
// and reference clearing; until then they have their Actor rung's
// operations.
bool Npc::init(const char* name) {
    setting0 = setting1 = 0;
    groupId = doorId = behaviorType = 0;
    fightType = 0;
    range = 45;
    flagWord = aiState = 0;
    fightValue0 = fightValue1 = 0;
    fightReach = 0.0f;
    armourSwitch = wrapWaypoints = 0;
    for (u16& h : halfSettings) h = 0;
    halfUnitSettings[0] = halfUnitSettings[1] = 0.0f;
    shootRange = archerValue = 0.0f;
    shootRangeFrames = archerSetting = 0;
    combatState = 0;
    pendingAttackCase = nullptr;
    attackFreqMulti = attackFreqSingle = 0;
    attackRunningFreq = 100;
    vuduveVisible = 0;
    inventory.init(this);
    extraSounds = 0;
    // Nothing takes an enemy with the aim beam until its own code allows it.
    canBeTargeted = 0;
    return Actor::init(name);
}

bool Npc::checkSimFlag() const { return lobBase && (lob_flags(lobBase) & kLobFlagSim); }
bool Npc::setSimFlag() {
    if (!lobBase) return false;
    lob_setFlags(lobBase, static_cast<u8>(lob_flags(lobBase) | kLobFlagSim));
    return true;
}
bool Npc::clearSimFlag() {
    if (!lobBase) return false;
    lob_setFlags(lobBase, static_cast<u8>(lob_flags(lobBase) & ~kLobFlagSim));
    return true;
}
bool Npc::isPresetSim() const { return lobBase && lob_simMove(lobBase); }
bool Npc::reset() {
    combatState = 0;
    pendingAttackCase = nullptr;
    return Actor::reset();
}

bool Npc::forceRunAttack() {
    if (!level_isUndeadLevel()) return false;
    Actor* p = actor_of(gPlayer1Handle);
    if (!p) return false;
    if (anim == 103) return true;
    return (anim == 101 || mscai_actorIsJumpingUp(p)) && p->getPosition()->y >= getPosition()->y;
}
bool Npc::update() { return Actor::update(); }
bool Npc::destroy() { return Actor::destroy(); }
bool Npc::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }
bool Boss::init(const char* name) {
    inventory.init(this);
    return Actor::init(name);
}
bool Boss::reset() { return Actor::reset(); }
bool Boss::update() { return Actor::update(); }
bool Boss::destroy() { return Actor::destroy(); }
bool Boss::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }

