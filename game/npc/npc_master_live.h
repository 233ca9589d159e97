// The group director's small questions about the objects of its live list,
// shared by the director, its formations and its off-screen groups.
#pragma once
#include "collis/msc.h"
#include "flow/game.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace npcmaster {

constexpr float kPi = 3.14159265f;
constexpr float kTimeCap = 36000.0f;
constexpr float kCreatureZone = 11.0f;
constexpr float kFormationZone = 8.8f;

// The enemies and the bosses built on them.
inline Npc* npcOf(ObjHandle* h) {
    return h && h->obj && (h->obj->objClass == kObjNpc || h->obj->objClass == kObjBoss)
               ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj))
               : nullptr;
}
inline bool isCreature(const _Obj* o) { return o && o->objId == 71; }
inline bool isCreatureH(ObjHandle* h) { return h && isCreature(h->obj); }
inline bool alive(Actor* a) { return a && a->life.hitPoints > 0.0f; }
inline bool engaged(const Npc* n) { return n && (n->combatState & kNpcCombatInCombat) != 0; }
inline bool inCombatAlert(const Actor* a) { return a && a->alertState == kAlertCombat; }
inline bool isUndeadKind(u32 k) { return k >= 47 && k <= 53; }
inline Actor* player() { return actor_of(gPlayer1Handle); }
inline Player* playerObj() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
inline Obj3D* obj3dOf(ObjHandle* h) {
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}
// XZ distance squared from the object to its target; 0 without one.
inline float distToTargetSqr(Obj3D* o) {
    Obj3D* t = o ? obj3dOf(o->target) : nullptr;
    return t ? msc_getXZDistanceSqr(o->getPosition(), t->getPosition()) : 0.0f;
}
inline float distToPlayerSqr(Obj3D* o) {
    Actor* p = player();
    return o && p ? msc_getXZDistanceSqr(o->getPosition(), p->getPosition()) : 0.0f;
}
inline float zoneRadius(Obj3D* o) { return o ? o->getCurrRadius() : 0.0f; }
inline bool frameIs(u32 n) { return game.frameCounter % n == 0; }

}  // namespace npcmaster
