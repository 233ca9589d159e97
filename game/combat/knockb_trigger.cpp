// The hit and block triggers of fighting characters: what a blow that
// landed (signal 1) or met a block (signal 32) does to the victim, and the
// start of the reaction thread the tables chose.
#include "combat/knockb.h"
#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "levelobj/extras.h"
#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"

namespace {

constexpr u32 kFlags2Struck = 0x100;
constexpr u32 kFlags2Blocked = 0x200;
constexpr u32 kFlags2BodyTurn = 0x4;
constexpr u32 kFlags2EnemyClears = 0x30500000;
constexpr u32 kFlags2DeadMarkClears = 0x20500000;
constexpr u32 kCombatStateClears = 0x200;
constexpr u32 kStatusNoControl = 0x4000000;
constexpr u32 kAlertCombatState = 3;
constexpr u32 kLookJointNone = 255, kLookJointHead = 22;
constexpr u32 kFlinchBlend = 22;

bool isEnemy(const _Obj* o) { return o && (o->objClass == kObjNpc || o->objClass == kObjBoss); }

bool isArrow(const _Obj* o) { return o && (o->objId == kObjIdArrow || o->objId == kObjIdArrowShot); }

// The id of the movement or action thread the main thread waits on; 0 when none.
u32 childThreadId(const Actor* a) {
    for (const _Thread& t : a->path.threads)
        if (t.inUse && &t != a->path.mainThread && t.parent == a->path.mainThread) return t.threadId;
    return 0;
}

void endThreads(Actor* a) {
    path_pushCurrent();
    a->path.killAllThreads();
    path_popCurrent();
}

// The reaction thread of a victim's family for a choice.
KnockbThreadFn reactionThread(const Actor* a, eKnockbReaction r) {
    return a->objClass == kObjPlayer ? knockb_vuduveThreadOf(r) : knockb_npcThreadOf(r);
}

void clearKnockbWords(Actor* a) { a->knockbWords[0] = a->knockbWords[1] = a->knockbWords[2] = 0; }

void startThread(Actor* v, KnockbThreadFn fn) {
    path_pushCurrent();
    v->path.spawnThread(fn);
    path_popCurrent();
}

// A living player that may only flinch: in a move that a blow may not break.
bool playerOnlyFlinches(const Player* p) {
    const u32 id = childThreadId(p);
    if (id >= 61 && id <= 63) return true;
    if (p->currWeapon == kWeaponBow && (p->status & kStatusAiming)) return true;
    if (p->anim == 376 || p->posture == kPostureHeavyFall || p->posture == kPostureGettingUp) return true;
    if (p->moveMode == kMoveLadder) return true;
    if (mscai_actorGroundAttacking(const_cast<Player*>(p), p->target)) return true;
    // "A stealth lock" is one he holds on a victim: only his victims carry the
    // marker, his own stays at none.
    if (p->stealthLockCnt != 0) return true;
    return (p->status & kStatusGrabbing) != 0;
}

// A flinch plays on the model alone: the actor keeps its animation, so the
// main thread's idle (or a running move) does not take it back this frame.
void playFlinch(Actor* a, u32 anim) {
    if (EngObj3D* m = a->getEngObj3D()) m->playAnimID(anim, 0, kFlinchBlend, 0, 0, 1.0f);
}

void flinch(Player* p, eDir dir) {
    if (p->currWeapon == kWeaponBow && (p->status & kStatusAiming) && p->aimTarget) {
        p->setFacing(msc_normalizeAngle(p->getFacing() + static_cast<float>(knockb_flinchAimTurn(dir)) * 3.14159265f / 180.0f));
        p->setAimTarget(nullptr, 0.0f);
    }
    playFlinch(p, knockb_flinchAnim(dir));
    knockb_cameraWobble(p);
}

// The axe and sword challenges count the player's blows that are not ground attacks.
void countPlayerBlow(Player* p) {
    if (mscai_actorGroundAttacking(p, p->target)) return;
    LevelManager& lm = game.levelManager;
    if (p->currWeapon == kWeaponAxe) {
        const u8 blows = lm.raiseChallengeCounter(LevelManager::kCounterAxeBlows);
        if (blows == 3) lm.setLevelChallengeDone(58, true, 0.25f);
        if (blows == 10) lm.setLevelChallengeDone(27, true, 0.25f);
    } else if (p->currWeapon == kWeaponSword) {
        if (lm.raiseChallengeCounter(LevelManager::kCounterSwordBlows) == 2) lm.setLevelChallengeDone(38, true, 0.25f);
    }
}

}  // namespace

bool knockb_startReaction(Actor* v, const KnockbChoice& c) {
    if (!v || c.thread == kKbNone) return false;
    KnockbThreadFn fn = reactionThread(v, c.thread);
    if (!fn) return false;
    path_pushCurrent();
    _Thread* t = v->path.spawnThread(fn, c.power, c.side);
    path_popCurrent();
    if (!t) return false;
    // An enemy fighting its target keeps looking at it through the reaction.
    if (v->objClass == kObjNpc && t->threadId >= 500 && t->threadId <= 537 && v->lock != kLockNone && v->target &&
        v->life.hitPoints > 0.0f)
        v->lookAtTarget(99999.0f);
    return true;
}

bool knockb_checkGroundAttackReaction(Actor* v) {
    if (!v) return false;
    if (v->objClass == kObjNpc) {
        Actor* p = actor_of(knockb_getParam()->getSender());
        if (!p || p->objClass != kObjPlayer || !mscai_actorGroundAttacking(p, v->handle)) return false;
        endThreads(v);
        startThread(v, knockb_npcThread_GroundAttackReaction);
        return true;
    }
    if (v->objClass != kObjPlayer) return false;
    const u32 posture = v->posture;
    const bool down = posture == kPostureFloor || posture == kPostureCrawling;
    const bool rising = (posture == kPostureReaction || posture == kPostureGettingUp) &&
                        v->collider.currHeight > v->collider.height;
    if (!down && !rising) return false;
    endThreads(v);
    startThread(v, knockb_vuduveThread_GroundAttackReaction);
    return true;
}

bool knockb_checkHitByMscobjReaction(Actor* v) {
    if (!v || !knockb_checkHitByMscobj()) return false;
    const u32 posture = v->posture;
    if (posture == kPostureKilled || posture == kPostureReaction || posture == kPostureHeavyFall ||
        posture == kPostureCrawling)
        return false;
    const bool player = v->objClass == kObjPlayer;
    if (player) knockb_cameraWobble(v);
    endThreads(v);
    const KnockbParam* k = knockb_getParam();
    KnockbThreadFn fn = posture == kPostureStanding
                            ? (player ? knockb_vuduveThread_HitByMscobj : knockb_npcThread_HitByMscobj)
                            : (player ? knockb_vuduveThread_HitByMscobj_NonStanding
                                      : knockb_npcThread_HitByMscobj_NonStanding);
    path_pushCurrent();
    v->path.spawnThread(fn, k->hitPower, static_cast<u32>(k->hitDir), k->attackHeight);
    path_popCurrent();
    return true;
}

bool knockb_checkRunAwayKnockb(Actor* v, Actor* attacker) {
    if (!v || !attacker) return false;
    // The run's speed is the stick's: full tilt is 1.0.
    const float speed = gPadManager ? gPadManager->getLStickSpeed(0) : 0.0f;
    // Where the attacker stands seen from the fleeing victim's facing.
    const eDir from = msc_getRelDir4(v->getFacing(), msc_getAngle(v->getPosition(), attacker->getPosition()));
    if (!knockb_runAwayTrips(v->anim, speed, from)) return false;
    endThreads(v);
    knockb_startReaction(v, KnockbChoice{kKbTrip, knockb_getParam()->hitPower, 0});
    return true;
}

void knockb_trigger() {
    Path* path = g_curr_path;
    _Obj* o = path && path->owner ? path->owner->obj : nullptr;
    if (!o || o->objClass < kObjActor) return;
    Actor* v = static_cast<Actor*>(o);
    if (v->posture == kPostureKilled) return;
    ObjHandle* sender = g_curr_trigger ? g_curr_trigger->sender : nullptr;
    _Obj* so = sender ? sender->obj : nullptr;
    // Past the lying dead, dead means killed by this very blow: its damage is
    // already off the hit points, as the hit power reads them.
    const bool dead = v->life.hitPoints <= 0.0f;
    if (isEnemy(v)) {
        if (v->checkLobBaseFlagBit(kLobFlagDead) && v->posture != kPostureKilled) {
            v->knockbWords[1] = 0;
            v->flags2 &= ~kFlags2DeadMarkClears;
        } else {
            v->flags2 &= ~kFlags2EnemyClears;
        }
        v->flags2 |= kFlags2Struck;
        v->stopAllSounds();
        v->setLookJoint(dead ? kLookJointNone : kLookJointHead);
        if (!isArrow(so)) v->setAlertState(eAlertState(kAlertCombatState));
        if (!dead) {
            if (v->objClass == kObjNpc) static_cast<Npc*>(v)->combatState &= ~kCombatStateClears;
            v->flags2 &= ~kFlags2EnemyClears;
        }
    }
    Player* player = v->objClass == kObjPlayer ? static_cast<Player*>(v) : nullptr;
    if (player && (v->moveMode == kMoveLadder || v->anim == 109 || v->anim == 111 || v->anim == 112 || v->anim == 116)) {
        if (dead) {
            v->setMoveMode(kMoveNormal);
            endThreads(v);
            startThread(v, knockb_vuduveThread_LadderHeavy);
        } else if (!(v->anim == 109 || v->anim == 111 || v->anim == 112 || v->anim == 116)) {
            playFlinch(v, knockb_flinchAnim(kDirFront));
        }
        return;
    }
    if (v->status & kStatusNoEnvCollision) v->status &= ~kStatusNoEnvCollision;
    v->knockbWords[0] = v->knockbWords[2] = 0;
    mscai_actorCheckDropSubHiers(v, sender);
    if (player && gSpiritSettings.ravenCamera) {
        // The camera looking through the raven comes back to the player.
        Spirit* s = spirit_get();
        Camera* c = game.cameraManager.getCurrCamera();
        if (s && c && s->handle && c->target == s->handle) spiritRaven_vudHitDuringCameraOnSpirit(s);
    }
    if (v->moveMode >= kMoveStealth && v->moveMode <= kMoveRoof) v->endStealthMode();
    if (player && (v->status & kStatusNoControl)) player->setControl(true);
    if (player && mscai_actorIsJumpingUp(v)) {
        const u32 f = v->getCurrFrame();
        if (v->anim == 53 || (v->anim == 65 && f >= 16) || (v->anim == 48 && f >= 15) || (v->anim == 64 && f >= 28) ||
            (v->anim == 68 && f >= 22)) {
            endThreads(v);
            if (v->status & kStatusNoEnvCollision) v->collider.enableEnvCollision(true);
            startThread(v, knockb_vuduveThread_LadderHeavy);
            return;
        }
    }
    if (v->moveMode != kMoveNormal) v->setMoveMode(kMoveNormal);
    if (player && so && so->objId == kObjIdThief) {
        endThreads(v);
        knockb_getParam()->sender = sender;
        startThread(v, knockb_vuduveThread_HitByDorizeza);
        return;
    }
    if (v->status & kStatusHeld) {
        endThreads(v);
        v->setLookJoint(kLookJointNone);
        // The practice dummy is held like an enemy and dies of the grab the same way (the
        // grabbed reaction gives a dummy its dead bits at the end).
        if (v->objClass == kObjNpc || v->objId == kObjIdDummy) startThread(v, knockb_npcThread_Grabbed);
        return;
    }
    // An enemy whose record carries the wake-up mark (byte 198) takes the
    // blocked bit when struck (by the player's shot arrow only while alive),
    // and when it strikes the player.
    auto wakeMarked = [](const _Obj* e) {
        return e && isEnemy(e) && e->lobBase && lob_read<u8>(e->lobBase, kLobOffWakeMark) != 0;
    };
    if (wakeMarked(v) && !(so && so->objId == kObjIdArrowShot && dead)) v->flags2 |= kFlags2Blocked;
    if (player && wakeMarked(so)) so->flags2 |= kFlags2Blocked;
    KnockbParam* param = knockb_getParam();
    // The sender first: the height, power and direction rules ask whether
    // this blow comes from a level object.
    param->sender = sender;
    const eAttackHeight height = knockb_getAttackHeight(v);
    param->set(v->posture, height, kHitNormal, kDirFront, knockb_getHeightBand(height),
               so && so->objClass >= kObjActor ? static_cast<u32>(static_cast<Actor*>(so)->currWeapon) : 0u, sender);
    param->hitPower = knockb_getHitPower(v);
    param->hitDir = knockb_getHitDir(v);
    if (knockb_checkHitByMscobj()) {
        const ObjCollision* c = v->collisionCount ? v->getObjCollision(0) : nullptr;
        if (c) param->band = static_cast<eAttackHeight>(c->attackType);
    }
    const Actor* attacker = so && so->objClass >= kObjActor ? static_cast<const Actor*>(so) : nullptr;
    if (attacker && attacker->currWeapon == kWeaponNone && !dead && param->hitDir != kDirFront)
        param->hitPower = kHitNormal;
    if (player && !dead && isEnemy(so) && knockb_checkRunAwayKnockb(v, static_cast<Actor*>(so))) return;
    if (player && !dead && playerOnlyFlinches(player)) {
        flinch(player, param->hitDir);
        return;
    }
    if (so && so->objClass == kObjPlayer) countPlayerBlow(static_cast<Player*>(so));
    knockb_calcNormalImpactVelocity(v, sender);
    knockb_checkDislocate(v->handle);
    if (so && so->objClass == kObjPlayer && (v->objClass == kObjNpc || v->objId == kObjIdThief))
        knockb_cameraShake(v, sender, false);
    if (v->objId == kObjIdDummy) {
        endThreads(v);
        startThread(v, so && so->objId == kObjIdArrowShot ? knockb_pDummyThread_ArrowHit : knockb_pDummyThread_Hit);
        return;
    }
    const u32 posture = v->posture;
    if ((g_partsRemovedThisFrame & kCutUpperBody) && (posture == kPostureFloor || posture == kPostureCrawling)) {
        endThreads(v);
        if (v->objClass == kObjNpc) {
            startThread(v, knockb_npcThread_TorsoMissing);
            return;
        }
    }
    if (g_partsRemovedThisFrame & kCutHead) {
        if (posture == kPostureKilled || posture == kPostureReaction || posture == kPostureStaggered ||
            posture == kPostureFloor || posture == kPostureKneeling)
            return;
        endThreads(v);
        startThread(v, player ? knockb_vuduveThread_HeadMissing : knockb_npcThread_HeadMissing);
        return;
    }
    if (knockb_checkGroundAttackReaction(v)) return;
    if (mscai_actorIsBeingTripped(v)) return;
    if (v->posture == kPostureKilled || v->posture == kPostureReaction) return;
    // Lying or crawling and still alive, only a ground attack by an actor is
    // felt; a killing blow goes on to the floor or crawl thread.
    if (!dead && (v->posture == kPostureFloor || v->posture == kPostureCrawling)) return;
    v->flags2 &= ~kFlags2BodyTurn;
    if (knockb_checkHitByMscobj()) {
        knockb_checkHitByMscobjReaction(v);
        return;
    }
    endThreads(v);
    if (player) knockb_cameraWobble(v);
    clearKnockbWords(v);
    knockb_posture(v);
}

void knockb_block_trigger() {
    Path* path = g_curr_path;
    _Obj* o = path && path->owner ? path->owner->obj : nullptr;
    if (!o || o->objClass < kObjActor) return;
    Actor* v = static_cast<Actor*>(o);
    ObjHandle* sender = g_curr_trigger ? g_curr_trigger->sender : nullptr;
    _Obj* so = sender ? sender->obj : nullptr;
    v->flags2 |= kFlags2Struck;
    if (isEnemy(v)) v->flags2 |= kFlags2Blocked;
    if (v->objClass == kObjPlayer && isEnemy(so)) static_cast<Actor*>(so)->flags2 |= kFlags2Blocked;
    v->target = sender;
    knockb_cameraShake(v, sender, true);
    if (v->objClass == kObjNpc) {
        path_pushCurrent();
        v->path.spawnThread(npcThread_DefendBlockHit);
        path_popCurrent();
        return;
    }
    if (v->objClass != kObjPlayer) return;
    path_pushCurrent();
    v->path.spawnThread(vuduveThread_DefendBlockHit);
    path_popCurrent();
    LevelManager& lm = game.levelManager;
    if (isEnemy(so) && lm.findLevelChallenge(1) && knockb_getBlockList()->add(static_cast<u32>(reinterpret_cast<uintptr_t>(sender))))
        lm.setLevelChallengeDone(1, true, 0.25f);
}
