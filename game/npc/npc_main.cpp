// The enemy's main thread: its first behaviour on creation, its way into
// combat, its combat stance between actions and its death; and the start of
// the behaviour thread of the action the AI chose.
#include "npc/npc_main.h"

#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "npc/npcai.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "script/frontend.h"

namespace {

// Runs an enemy's life as a step machine on its main thread. npcThread_Main calls step0 to pick a
// first behaviour, step1 to enter combat, step2 to hold the stance between actions and step3 once
// the enemy is dead. Each step stores the next step number before it spawns a behaviour thread, so
// the main thread goes on from there. Flags written to the level record let an enemy created again
// skip what it has already done. Apart from this, the execute functions look up a chosen action by
// its id and start its thread.
constexpr float kPi = 3.14159265f;
// Includes both kIdlePhysics bits, so a body laid down dead has them set whatever it had before.
constexpr u32 kDeadSet = 0x30780000;
constexpr u32 kIdlePhysics = 0x30000000;
constexpr u32 kIdlePhysicsAll = 0x30100000;  // with 0x100000, as the first behaviours set and clear it
constexpr u8 kLobFlagOutOfDoor = 0x8;
constexpr u8 kLobFlagBegunAttack = kLobFlagKeepAlert;  // 0x40
constexpr u16 kLobWordAlerted = 0x100;
constexpr u16 kLobWordAgitated = 0x400;

// Thread numbers of the first behaviours.
constexpr u32 kNumberIdle = 2, kNumberPatrol = 45, kNumberAgitated = 48;

// Both dead values reach step3 through the default case; 255 marks an enemy laid down from step0
// or step1, before it reached the combat stance.
enum : u8 { kStepCreated = 0, kStepFirstBehaviour = 1, kStepCombatIdle = 2, kStepDead = 3, kStepLaidDead = 255 };

// The enemies, and the bosses whose actions fall back on the enemies' table.
Npc* npcOf(ObjHandle* h) {
    // The cast goes through Obj3D, and other object classes give null, so callers have to test the
    // result.
    return h && h->obj && (h->obj->objClass == kObjNpc || h->obj->objClass == kObjBoss)
               ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj))
               : nullptr;
}
Npc* currentNpc() { return g_curr_thread ? npcOf(g_curr_thread->owner) : nullptr; }

void setLooping(Npc* n, u32 anim) { n->setAnimation(anim, 0x10000, 4, 0, 0, 1.0f); }

void makeVisible(Npc* n) { n->status &= ~0x10u; }

// Both triggers stay armed after they fire. npcTrigger_Attack calls this again because it kills
// all triggers first.
void armHitTriggers(Npc* n) {
    n->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    n->path.addTrigger(kSignalBlocked, knockb_block_trigger, kTriggerStayArmed);
}

// Bit 0x2000000 records that the collider has been updated, so the repeated calls from step3 do
// the work once.
void settleCollider(Npc* n) {
    if ((n->flags2 & 0x8000000) && !(n->flags2 & 0x2000000)) {
        n->flags2 |= 0x2000000;
        n->collider.update();
    }
}

// Used both for an enemy just killed and for one whose level record says it is dead. The dead flag
// and the present animation go into the record, and step0 reads the flag when the enemy is created
// again. An enemy without a record is only laid down.
void lieDead(Npc* n) {
    n->setPosture(kPosturePinned, false);
    n->flags2 |= kDeadSet;
    if (n->flags2 & 0x8000000) {
        n->flags2 |= 0x2000000;
        n->collider.update();
    }
    if (n->lookJoint != 255) n->setLookJoint(255);
    if (n->lobBase) {
        n->setLobBaseFlagBit(kLobFlagDead);
        lob_write<u32>(n->lobBase, kLobDeathState, n->anim);
    }
}

// Idle physics and the clearing of the vertical velocity pass over the undead, necro guards, enemies of a fixed
// height and every enemy while the debug switch "npc idle gravity" is on.
bool idlePhysicsApplies(const Npc* n) {
    return !mscai_isUndead(n->handle) && !mscai_isNecroGuard(n->handle) && !game.debug.npcIdleGravity && !n->fixedHeight;
}

// The order of the tests sets their priority: a dead record first, then the undead, an alerted
// record, a door enemy, and last the peaceful behaviours. Each way out stores the next step.
void step0(Npc* n, _Thread* t) {
    t->threadId = 0;
    n->combatState &= ~kNpcCombatInCombat;
    // Comes before the triggers are armed, so a body laid down here gets no hit reactions.
    if (n->checkLobBaseFlagBit(kLobFlagDead)) {
        lieDead(n);
        t->step = kStepLaidDead;
        return;
    }
    armHitTriggers(n);
    if (idlePhysicsApplies(n)) n->flags2 |= kIdlePhysics;
    if (n->getDeathCnt() != 0) n->setAlertState(kAlertCombat);
    const bool door = mscai_actorIsEnemyDoorNpc(n);
    if (door) makeVisible(n);
    if (mscai_isUndead(n->handle) && !door) {
        // Nothing makes creation requests: every undead made from a level placement transforms.
        if (n->flags2 & 0x400) {
            t->step = kStepFirstBehaviour;
            n->path.spawnThread(npcThread_Transform);
            return;
        }
        // On level 28 all these undead except the necro guards rise. Elsewhere one rises if it has
        // died before, or if it has neither begun its attack nor carries flag 0x100000. The rest
        // are simply made visible where they are.
        const bool rises = game.levelManager.level == 28
                               ? !mscai_isNecroGuard(n->handle)
                               : n->getDeathCnt() != 0 || (!n->checkLobBaseFlagBit(kLobFlagBegunAttack) &&
                                                           !(n->flagBits & 0x100000));
        if (rises) {
            t->step = kStepFirstBehaviour;
            n->path.spawnThread(npcThread_ComeOutOfGround);
            return;
        }
        makeVisible(n);
    }
    // An enemy alerted in an earlier life goes straight to step1 with no first behaviour.
    if (n->checkLobBaseFlagBit(kLobFlagBegunAttack) || n->checkLobBaseFlagBit2(kLobWordAlerted)) {
        n->setAlertState(kAlertCombat);
        t->step = kStepFirstBehaviour;
        return;
    }
    setLooping(n, 0);
    if (n->alertState == kAlertCombat) {
        t->step = kStepFirstBehaviour;
        return;
    }
    if (door) {
        // A door enemy that is not yet out gives up idle physics and comes out in combat alert;
        // one already out starts agitated.
        if (!n->checkLobBaseFlagBit(kLobFlagOutOfDoor)) {
            n->setAlertState(kAlertCombat);
            n->flags2 &= ~kIdlePhysics;
            t->step = kStepFirstBehaviour;
            n->path.spawnThread(npcThread_ComeOutOfDoor);
        } else {
            t->step = kStepFirstBehaviour;
            n->path.spawnThread(npcThread_AgitatedAlert);
        }
        return;
    }
    t->step = kStepFirstBehaviour;
    // Permanent agitation comes before waypoints, so such an enemy does not patrol even if it has
    // a path.
    if (n->permanentlyAgitated()) n->path.spawnThread(npcThread_AgitatedAlert);
    else if (n->hasValidWaypoints())
        n->path.spawnThread((n->flagBits & 0x4000000) ? npcThread_ContinuePatrol : npcThread_Patrol);
    else n->path.spawnThread(npcThread_Idle);
}

void step1(Npc* n, _Thread* t) {
    if (n->life.hitPoints <= 0.0f) {
        // While the player is still attacking the body on the ground, the step is left unchanged
        // and the test repeats on the next run, so the enemy is not laid down in the middle of
        // that attack.
        Actor* p = actor_of(gPlayer1Handle);
        if (p && mscai_actorGroundAttacking(p, n->handle)) return;
        lieDead(n);
        npc_checkKilledLevelChallenge();
        t->step = kStepLaidDead;
        return;
    }
    n->flags2 &= ~kIdlePhysics;
    n->setAlertState(kAlertCombat);
    makeVisible(n);
    // Kept in the level record; step0 tests it to bring the enemy back in combat.
    n->setLobBaseFlagBit2(kLobWordAlerted);
    if (n->isArcher()) {
        n->flags2 |= 0x200;
        n->shakeScale = 99999.0f;  // the push weight: nothing moves it
    }
    // Entering combat ends the player's stealth unless a header is active or flag 0x800 is set.
    // The range test relies on the stealth modes lying together from kMoveStealth to kMoveRoof.
    if (gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer) {
        Player* p = static_cast<Player*>(gPlayer1Handle->obj);
        if (p->moveMode >= kMoveStealth && p->moveMode <= kMoveRoof && !p->activeHeader && !(p->flags2 & 0x800))
            p->endStealthMode();
    }
    // The hint about armed enemies. No challenge counter is kept for it, so it
    // counts as never shown: the message's own done mark stops a repeat.
    if (!IngameTextMessageDone(23) && game.levelManager.level == 14 && n->currWeapon != kWeaponNone)
        game.levelManager.postTextMessage(23, 0.25f);
    // Stored before the openings below, so whichever one runs, or none, the main thread continues
    // in the combat stance.
    t->step = kStepCombatIdle;
    // An enemy that has begun its attack before does not repeat its opening.
    if (n->checkLobBaseFlagBit(kLobFlagBegunAttack)) return;
    NpcMaster* m = gNpcMaster;
    Player* pl = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                     ? static_cast<Player*>(gPlayer1Handle->obj)
                     : nullptr;
    // The yell needs a player who is not running and at least one available enemy for the director
    // to count.
    if (n->isEnforcer() && !(pl && pl->isRunning()) && m && m->getNumAvailNpcs() != 0) {
        n->setLobBaseFlagBit(kLobFlagBegunAttack);
        n->path.spawnThread(npcThread_YellGetHim);
        return;
    }
    // The horn blower leaves here even when it has nothing to blow. The begun flag is not written
    // on this path; step2 sets it.
    if (n->behaviorValue == kBehaviorHornBlower) {
        if (!(n->flagBits & 0x2000000)) n->path.spawnThread(npcThread_BlowHorn);
        return;
    }
    if (n->isArcher() && (n->combatState & 0x4) && (n->hasValidWaypoints() || (n->flagBits & kNpcFlagAttackWaypoints))) {
        n->setLobBaseFlagBit(kLobFlagBegunAttack);
        n->path.spawnThread(n->hasValidWaypoints() ? npcThread_RunArcherAttackPath : npcThread_RunArcherAttackPoints);
        return;
    }
    if (n->flagBits & kNpcFlagAttackWaypoints) {
        n->path.spawnThread(npcThread_RunAttackPoints);
        return;
    }
    n->setLobBaseFlagBit(kLobFlagBegunAttack);
    n->path.spawnThread(npcThread_BeginAttack);
}

// Runs again and again between actions, so what it sets must bear repeating: the look joint is
// chosen only while it is 255, and the stance animation starts only if none is playing.
void step2(Npc* n, _Thread* t) {
    if (n->life.hitPoints <= 0.0f) {
        Actor* p = actor_of(gPlayer1Handle);
        if (p && mscai_actorGroundAttacking(p, n->handle)) return;
        lieDead(n);
        npc_checkKilledLevelChallenge();
        t->step = kStepDead;
        return;
    }
    n->combatState |= kNpcCombatInCombat;
    n->setLobBaseFlagBit(kLobFlagBegunAttack);
    Obj3D* target = n->target && n->target->obj && n->target->obj->is3D() ? static_cast<Obj3D*>(n->target->obj) : nullptr;
    if (n->lookJoint == 255 && target) {
        const Point4d* p = target->getPosition();
        n->setLookJointTargetPos(p->x, p->y, p->z);
        // Weapon value 4 is no weapon an enemy holds: every one, the archer too, looks with its head.
        if (n->currWeapon != eWeapon(4)) n->setLookJoint(22);
    }
    // These three animations already count as the stance, as in npcIsCombatIdle; starting the loop
    // again on each run would hold it at its first frames.
    if (n->anim == 1 || n->anim == 7 || n->anim == 2) return;
    if (n->isArcher()) {
        setLooping(n, 7);
        n->lookAtTarget(99999.0f);
    } else {
        setLooping(n, 1);
        n->stopLookAt();
    }
    n->setPosture(kPostureStand, false);
}

void step3(Npc* n) {
    settleCollider(n);
    n->combatState &= ~kNpcCombatInCombat;
    // Until the respawn check agrees, the body stays in this step and is asked again on later
    // runs.
    if (!npc_checkRespawnKill(n)) return;
    // NpcMaster::update sets this count back to zero each frame, so it holds the respawns granted
    // since then.
    npcai_setRespawnKillCnt(static_cast<unsigned char>(npcai_getRespawnKillCnt() + 1));
    // Drops the collider mark and one of the dead bits, and the next call takes the dead flag off
    // the record; otherwise step0 would lay the enemy down again.
    n->flags2 &= ~0x2200000u;
    n->clearLobBaseFlagBit(kLobFlagDead);
    n->path.spawnThread(npcUndeadThread_EnterGround);
}

// ---- the action table ----

int execute(ObjHandle* h, Expert* e, s32 lo, s32 hi) {
    Npc* n = npcOf(h);
    if (!n || !e) return 0;
    // The table kind is in the low 16 bits of the id; bits above them do not affect the range
    // test.
    const s32 low16 = e->id & 0xFFFF;
    if (low16 < lo || low16 > hi) return 0;
    // A type that starts no thread (the counter attack, chained when it is drawn) is not executed here.
    const ExpertTypeInfo* r = npcai_findExpertType(e->id);
    if (!r || !r->thread) return 0;
    // A run-in attack without an attack case counts as handled although it starts nothing.
    if (r->type == kExpertRunInAttack && !n->attackCase) return 1;
    if (r->thread) n->path.spawnThread(r->thread, r->param);
    return 1;
}

}  // namespace

// Takes the first running thread that is neither the main thread nor waiting for a child, so in a
// chain of threads the innermost one answers. NpcMaster::npcImpeding compares this number.
u32 npc_getActionNumber(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return kThreadArgNone;
    const Path& p = o->path;
    for (const _Thread& t : p.threads)
        if (t.inUse && &t != p.mainThread && !t.waitingForChild) return t.threadId;
    return p.mainThread && p.mainThread->inUse ? static_cast<u32>(p.mainThread->threadId) : static_cast<u32>(kThreadArgNone);
}

// Does nothing while a header is active on the enemy, and the step is kept for when it ends.
void npcThread_Main() {
    _Thread* t = g_curr_thread;
    Npc* n = currentNpc();
    if (!t || !n || n->activeHeader) return;
    switch (t->step) {
    case kStepCreated: step0(n, t); break;
    case kStepFirstBehaviour: step1(n, t); break;
    case kStepCombatIdle: step2(n, t); break;
    default: step3(n); break;
    }
}

// Ids in the gaps between the ranges, such as 11, 16 or 38, start nothing and give 0.
int npc_executeExpert(ObjHandle* h, Expert* e) {
    if (!e) return 0;
    const s32 low16 = e->id & 0xFFFF;
    if (low16 >= 13 && low16 <= 14) return npc_executeDefendExpert(h, e);
    if (low16 >= 6 && low16 <= 10) return npc_executeAttackExpert(h, e);
    if (low16 >= 17 && low16 <= 37) return npc_executeMoveExpert(h, e);
    if (low16 >= 40 && low16 <= 53) return npc_executeMiscExpert(h, e);
    return 0;
}
int npc_executeMoveExpert(ObjHandle* h, Expert* e) { return execute(h, e, 17, 37); }
int npc_executeMiscExpert(ObjHandle* h, Expert* e) { return execute(h, e, 40, 53); }
int npc_executeDefendExpert(ObjHandle* h, Expert* e) { return execute(h, e, 13, 14); }
int npc_executeAttackExpert(ObjHandle* h, Expert* e) { return execute(h, e, 6, 10); }

void npcTrigger_Attack() {
    Npc* n = g_curr_path ? npcOf(g_curr_path->owner) : nullptr;
    if (!n) return;
    // This also removes the hit triggers, so they have to be armed again before the alarm goes
    // out.
    n->path.killAllTriggers();
    armHitTriggers(n);
    if (gNpcMaster) gNpcMaster->alertTroops(n);
}

void npcTrigger_HeardGong() {
    Npc* n = g_curr_path ? npcOf(g_curr_path->owner) : nullptr;
    if (!n) return;
    // The trigger runs inside a current path, which is put aside for the spawn and brought back
    // afterwards.
    path_pushCurrent();
    n->path.spawnThread(npcThread_RespondToGong);
    path_popCurrent();
}

void npcTrigger_HeardGongAgain() {
    Npc* n = g_curr_path ? npcOf(g_curr_path->owner) : nullptr;
    if (!n) return;
    // Set before the spawn so that the mark is already there when the agitated thread starts.
    n->flagBits |= kNpcFlagGongTwice;
    path_pushCurrent();
    n->path.spawnThread(npcThread_AgitatedAlert);
    path_popCurrent();
}

void npcThread_WaitForGroupToStart() {
    _Thread* t = g_curr_thread;
    Npc* n = currentNpc();
    if (!t || !n) return;
    if (t->step == 0) {
        setLooping(n, 0);
        t->step = 1;
        return;
    }
    // Asks the director on every 15th frame only. Without a director the wait ends at the first
    // such frame.
    if (game.frameCounter % 15 != 0 || (gNpcMaster && !gNpcMaster->groupReadyToStart(n))) return;
    t->terminate();
}

bool npcCheckSpawnTurn(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    // Turns of less than 45 degrees (0.785398 radians) are not worth a turning thread.
    if (msc_getAngleDiff(n->getFacing(), n->targetDir) < 0.785398f) return false;
    // The fraction is cut off, so 1.6 radians, or 91.67 degrees, is passed as 91. The step through
    // s32 is needed because a negative float cannot be converted directly to an unsigned type.
    const u32 deg = static_cast<u32>(static_cast<s32>(n->targetDir * 180.0f / kPi));
    n->path.spawnThread(npcThread_MoveTurn, deg);
    return true;
}

bool npcIsCombatIdle(ObjHandle* h) {
    Npc* n = npcOf(h);
    return n && (n->anim == 1 || n->anim == 7 || n->anim == 2);
}
