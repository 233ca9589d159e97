// What the hit reactions, the enemies and the player threads ask about an
// actor's state: ground attacks, grabs, trips, attacks and the placement
// record's enemy settings.
#include <cmath>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {


bool animIn(const Actor* a, u32 lo, u32 hi) { return a->anim >= lo && a->anim <= hi; }

// Player and NPC animation numbers overlap, so the class has to pick the range: 137 is a trip on
// an NPC, but on the player it falls in the knocked-down range 134 to 138.
bool tripAnim(const Actor* a) {
    if (a->objClass == kObjPlayer) return animIn(a, 166, 167);
    return a->objClass == kObjNpc && animIn(a, 137, 138);
}

bool knockedDownAnim(const Actor* a) {
    if (a->objClass == kObjPlayer) return animIn(a, 134, 138);
    return a->objClass == kObjNpc && animIn(a, 104, 108);
}

Actor* playerActor() {
    // The handle and its object are both tested before the class is read, and the cast relies on
    // that class test. Callers get null when there is no player.
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Actor*>(gPlayer1Handle->obj)
               : nullptr;
}

// The ground attack of the weapon in hand: 337 with the sword, 105 with the
// taiaha or the axe.
bool playsGroundAttack(const Actor* p) {
    if (p->currWeapon == kWeaponSword) return p->anim == 337;
    if (p->currWeapon == kWeaponTaiaha || p->currWeapon == kWeaponAxe) return p->anim == 105;
    return false;
}

}  // namespace

bool mscai_actorCanAttack(Actor* a) { return a && a->posture == kPostureStand; }

bool mscai_actorCheckDeadLockFlashPosture(Actor* a) {
    return a && (a->posture == 0 || a->posture == 1 || a->posture == 4 || a->posture == 7);
}

// A pinned actor is refused before anything else, so a trip or knock-down animation still playing
// on it cannot make it a target.
bool mscai_actorIsGroundAttackable(Actor* a) {
    if (!a || a->posture == kPosturePinned) return false;
    return a->posture == kPostureDead || a->posture == 6 || tripAnim(a) || knockedDownAnim(a);
}

bool mscai_actorIsBeingTripped(Actor* a) { return a && a->posture != kPosturePinned && tripAnim(a); }

// Decides by posture first and by height only for what is left. Postures 9, 6 and 2 are refused
// outright and 0 and 1 accepted outright; any other posture needs a collider at least as high as
// the limit, 0.5 by default.
bool mscai_actorIsGrabbable(Actor* a) {
    if (!a || (a->objClass != kObjNpc && a->objId != kObjIdDummy)) return false;
    const u32 p = a->posture;
    if (p == 9 || p == 6 || p == 2) return false;
    if (p == 0 || p == 1) return true;
    // An enemy's character record may give its own least height, in centimetres.
    float least = 0.5f;
    if (a->objClass == kObjNpc) {
        const CharacterInfo* info = static_cast<const Npc*>(a)->charInfo;
        // A stored 0 means no limit of its own, so 0.5 stays. A record with 120 gives 1.2.
        if (info && info->minGrabHeight) least = static_cast<float>(info->minGrabHeight) * 0.01f;
    }
    return a->collider.currHeight >= least;
}

bool mscai_actorGroundAttacking(Actor* player, ObjHandle* target) {
    return player && target && player->target == target && playsGroundAttack(player);
}

// The same question as mscai_actorGroundAttacking seen from the victim: the player must have this
// NPC as target and be playing the ground attack of the weapon in hand.
bool mscai_actorBeingGroundAttacked(Actor* a) {
    Actor* p = playerActor();
    return a && p && a->objClass == kObjNpc && p->target == a->handle && playsGroundAttack(p);
}

bool mscai_actorIsBeingAttacked(Actor* self, ObjHandle* other, bool mustAttack) {
    // The null test on the handle comes before the comparison, so a missing player handle cannot
    // match a missing argument.
    if (!self || !other || other != gPlayer1Handle || !other->obj) return false;
    Actor* p = static_cast<Actor*>(other->obj);
    if (mustAttack && !p->isAttacking()) return false;
    if (p->lock != kLockNone) {
        // While the player is changing locks, the lock being moved to counts, not the one being
        // left. With lock A and target lock B, an enemy in B is being attacked and one in A is
        // not.
        const eLock group = p->tgtLock != kLockNone && p->tgtLock != p->lock ? p->tgtLock : p->lock;
        return self->lock == group;
    }
    // Without a lock there is no group to compare, so nearness decides.
    return msc_checkCylinderVolume(p->getPosition(), self->getPosition(), 10.0f, 1.0f);
}

bool mscai_actorIsCountering(Actor* a) {
    if (!a || a->objClass != kObjPlayer) return false;
    const u32 k = a->anim;
    return k == 346 || k == 347 || k == 374 || k == 376 || k == 377;
}

bool mscai_actorIsJumpingUp(Actor* a) {
    if (!a || a->objClass != kObjPlayer) return false;
    const u32 k = a->anim;
    return k == 48 || k == 53 || k == 64 || k == 65 || k == 66 || k == 68;
}

// The player is recognised by the path thread that is running, an NPC by its animation, so the two
// branches cannot share one test.
bool mscai_actorIsJumpingDown(Actor* a) {
    if (!a) return false;
    if (a->objClass == kObjPlayer) return a->path.currThread && a->path.currThread->threadId == 44;
    return a->objClass == kObjNpc && a->anim == 58;
}

bool mscai_doingShowoffMove(Actor* a) {
    if (!a || a->objId != kObjIdPlayer) return false;
    static constexpr u32 kMoves[] = {307, 310, 344, 345, 353, 370, 373, 380, 381,
                                     367, 337, 105, 346, 347, 375, 376, 377, 374};
    for (u32 k : kMoves)
        if (a->anim == k) return true;
    return false;
}

bool mscai_actorHasDroppedOutOfWorld(Actor* a) {
    // Measured from the last ground stood on, not from a fixed height: after standing at y 10, the
    // result turns true below -40.
    return a && a->getPosition()->y < a->lastGroundedPos.y - 50.0f;
}

bool mscai_actorIsCombatNpc(Actor* a) { return a && a->objClass == kObjNpc && a->alertState == kAlertCombat; }

bool mscai_actorIsEnemyDoorNpc(Actor* a) { return a && a->objClass == kObjNpc && a->lobBase && lob_doorId(a->lobBase); }

// True for a door NPC as long as bit 8 of its placement record's flags is clear.
bool mscai_actorEnemyDoorNpcComingOut(Actor* a) { return mscai_actorIsEnemyDoorNpc(a) && !a->checkLobBaseFlagBit(8); }

bool mscai_npcIsEndOfLevelEnemy(Npc* n) { return n && n->lobBase && lob_endOfLevel(n->lobBase); }

unsigned mscai_actorGetRespawnCnt(Actor* a) {
    return a && a->objClass == kObjNpc && a->lobBase ? lob_respawnCount(a->lobBase) : 0;
}

Obj3D* mscai_actorCheckOnMobileObject(Obj3D* o) {
    // The ferry flag alone is not enough: the target must still have an object, and the next test
    // makes sure that object really is a ferry before it is cast.
    if (!o || !(o->flags2 & kFlags2OnFerry) || !o->target || !o->target->obj) return nullptr;
    _Obj* t = o->target->obj;
    return t->objClass == kObjMscobj && mscobj_isFerryId(t->objId) ? static_cast<Obj3D*>(t) : nullptr;
}

bool mscai_actorIsUndeadWaitingForNecroFightType(Actor* a) {
    (void)a;
    return false;
}

bool mscai_actorCheckGroupStealthKillable(Actor* a) {
    if (!a || (a->objClass != kObjNpc && a->objId != kObjIdDummy)) return false;
    // In level 0 the placement record is not consulted, so an actor without one qualifies as well.
    // Elsewhere bit 30 of the record's word decides, and no record means no.
    if (game.levelManager.level == 0) return true;
    return a->lobBase && ((lob_word(a->lobBase, kLobOffEnemy1) >> 30) & 1);
}

bool mscai_actorCheckCloseSingleStealth(Actor* a) {
    return a && a->objClass == kObjNpc && a->lobBase && lob_stealthSingle(a->lobBase) == 3;
}

bool mscai_actorDummyCanSeeVud(Actor* dummy, Player* player) {
    if (!dummy || !player) return false;
    const Point4d* d = dummy->getPosition();
    const Point4d* p = player->getPosition();
    // Headings are measured from +z toward +x, hence x before z in atan2. The dummy sees whatever
    // lies less than 90 degrees to either side of its facing; neither distance nor walls are
    // considered.
    const float h = msc_normalizeAngle(std::atan2(p->x - d->x, p->z - d->z));
    return msc_getAngleDiff(dummy->getFacing(), h) < 1.5707964f;
}
