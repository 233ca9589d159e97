// The enemies' action choice. Only the director's attackers may offer a
// melee attack; everyone else positions itself, turns, blocks and taunts.
#include "npc/npcai.h"

#include <cmath>

#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npc_threads.h"
#include "obj/objmanager.h"
#include "player/player.h"

// Picks and starts the next combat action of an enemy. npc_runAi asks the defence first and the
// general choice second; both reset the director's expert table, let the evaluators add weighted
// entries and have the table choose one. The evaluators test distances, headings, free directions
// and the state of the enemy and the player, and some also set flags or fields on the enemy. A
// chosen action normally replaces the enemy's running threads, but an attack whose case is at hand
// can jump straight to its animation header, and then no expert is returned. Since the table is
// shared, one enemy's choice must be finished before the next one's begins.
const ExpertTypeInfo kExpertTypes[32] = {
    {kExpertRunInAttack, "run-in attack: the attack offered by the pending AI case", npcThread_RunInAttack, kThreadArgNone, 7, "npcai_evalAttack", "100"},
    {kExpertCounterAttack, "counter attack: chain to the header of the chosen counter case", nullptr, kThreadArgNone, kThreadArgNone, "npcai_evalCounterAttack", "ctrAttackFreq"},
    {kExpertPrepareArrow, "prepare an arrow", npcThread_AttackPrepareArrow, kThreadArgNone, 9, "npcai_evalAttack (archer without a prepared arrow)", "100"},
    {kExpertShootArrow, "shoot the arrow", npcThread_AttackShootArrow, kThreadArgNone, 10, "npcai_evalAttack (archer with flag 0x80)", "100"},
    {kExpertBlock, "block", npcThread_DefendBlock, kThreadArgNone, 13, "npcai_defendExperts", "100"},
    {kExpertBlockHit, "block hit (the block trigger starts it)", npcThread_DefendBlockHit, kThreadArgNone, 14, "-", "-"},
    {kExpertWalk, "walk to the target position", npcThread_MoveWalk, kThreadArgNone, 17, "npcai_evalWalk", "100"},
    {kExpertRun, "run forward", npcThread_MoveCombatRun, kThreadArgNone, 18, "npcai_evalCombatRun", "100"},
    {kExpertRunAroundLeft, "run around to the left", npcThread_MoveCombatRunAround, u32(kDirLeft), 19, "npcai_evalCombatRun", "100"},
    {kExpertRunAroundRight, "run around to the right", npcThread_MoveCombatRunAround, u32(kDirRight), 20, "npcai_evalCombatRun", "100"},
    {kExpertStepForward, "step forward", npcThread_MoveCombatStep, u32(kDirFront), 21, "npcai_evalCombatStep", "100"},
    {kExpertStepBack, "step back", npcThread_MoveCombatStep, u32(kDirBack), 22, "npcai_evalCombatStep, npcai_evalBackup; npcai_evalCounterBackup", "100; ctrBackupFreq"},
    {kExpertStepLeft, "step left", npcThread_MoveCombatStep, u32(kDirLeft), 23, "npcai_evalCombatStep", "100"},
    {kExpertStepRight, "step right", npcThread_MoveCombatStep, u32(kDirRight), 24, "npcai_evalCombatStep", "100"},
    {kExpertTurnLeft, "turn left", npcThread_MoveCombatTurn, u32(kDirLeft), 25, "npcai_evalCombatTurn", "100"},
    {kExpertTurnRight, "turn right", npcThread_MoveCombatTurn, u32(kDirRight), 26, "npcai_evalCombatTurn", "100"},
    {kExpertJumpLeft, "side jump left", npcThread_MoveCombatJump, u32(kDirLeft), 27, "npcai_evalSideStep; npcai_evalCounterSidestep", "100; ctrSidestepFreq"},
    {kExpertJumpRight, "side jump right", npcThread_MoveCombatJump, u32(kDirRight), 28, "npcai_evalSideStep; npcai_evalCounterSidestep", "100; ctrSidestepFreq"},
    {kExpertStepAroundLeft, "step around left", npcThread_MoveCombatStepAround, u32(kDirLeft), 29, "npcai_evalCombatStep", "100"},
    {kExpertStepAroundRight, "step around right", npcThread_MoveCombatStepAround, u32(kDirRight), 30, "npcai_evalCombatStep", "100"},
    {kExpertStepAroundForwardLeft, "step around forward, left", npcThread_MoveCombatStepAroundForward, u32(kDirLeft), 31, "npcai_evalCombatStep", "100"},
    {kExpertStepAroundForwardRight, "step around forward, right", npcThread_MoveCombatStepAroundForward, u32(kDirRight), 32, "npcai_evalCombatStep", "100"},
    {kExpertStepAroundBackLeft, "step around back, left", npcThread_MoveCombatStepAroundBack, u32(kDirLeft), 33, "npcai_evalCombatStep", "100"},
    {kExpertStepAroundBackRight, "step around back, right", npcThread_MoveCombatStepAroundBack, u32(kDirRight), 34, "npcai_evalCombatStep", "100"},
    {kExpertUncornerNonAttacker, "get out of a corner (not an attacker)", npcThread_UncornerNonAttacker, kThreadArgNone, kThreadArgNone, "npcai_evalCorneredMove", "100"},
    {kExpertUncornerCloseAttacker, "get out of a corner, attacker within 5.0 of the player", npcThread_UncornerCloseAttacker, kThreadArgNone, kThreadArgNone, "npcai_evalCorneredMove", "100"},
    {kExpertUncornerFarAttacker, "get out of a corner, attacker farther away", npcThread_UncornerFarAttacker, kThreadArgNone, kThreadArgNone, "npcai_evalCorneredMove", "100"},
    {kExpertTaunt, "taunt", npcThread_Taunt, kThreadArgNone, 40, "npcai_evalTaunt", "100"},
    {kExpertShowoffReact, "react to the player's show-off move", npcThread_ShowoffReact, kThreadArgNone, 41, "npcai_specialExperts", "100"},
    {kExpertGetInRange, "get back in range", npcThread_GetInRange, kThreadArgNone, 49, "npcai_evalOutOfRange", "100"},
    {kExpertReactToDeadPlayer, "react to the dead player", npcThread_ReactToDeadVuduve, kThreadArgNone, kThreadArgNone, "npcai_specialExperts", "100"},
    {kExpertFinishShowoffReact, "finish the show-off reaction", npcThread_FinishShowoffReact, kThreadArgNone, 53, "npcai_specialExperts", "100"},
};

// Searches the table by type, so the order of its rows is free. An id without a row gives null.
const ExpertTypeInfo* npcai_findExpertType(s32 type) {
    for (const ExpertTypeInfo& r : kExpertTypes)
        if (r.type == type) return &r;
    return nullptr;
}

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kQuarter = 0.785398f;

unsigned char npcai_respawn_kill_cnt = 0;

// Falls back to the game's own director while the global pointer is null, so the callers here use
// the result without a test.
NpcMaster* director() { return gNpcMaster ? gNpcMaster : &game.npcMaster; }

Npc* npcOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjNpc ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}
// Accepts a null enemy, which lets callers fetch the target first and test both pointers together.
Obj3D* targetOf(Npc* n) {
    ObjHandle* t = n ? n->target : nullptr;
    return t && t->obj && t->obj->is3D() ? static_cast<Obj3D*>(t->obj) : nullptr;
}
Player* playerObj() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
bool add(s32 type, s32 weight) {
    // A weight of 0 or less never enters the table. The callers take the false as "not offered"
    // and go on to another option.
    if (weight <= 0) return false;
    Expert e;
    e.id = type;
    e.weight = weight;
    return director()->fExpertTable.addExpert(&e);
}
bool isAttacker(Npc* n) {
    NpcMaster* m = director();
    // Being an attacker comes from either side: the director names the enemy as its main or
    // secondary one, or the enemy itself carries one of the two flag bits.
    return n && (n->handle == m->fMainEnemy || n->handle == m->fSecondaryEnemy || (n->flagBits & (0x20 | 0x40)));
}
bool isIdle(Npc* n) {
    // Bit 0x200 marks a show-off reaction that npcai_specialExperts still has to finish. Until
    // then the enemy does not count as idle, whatever animation it plays.
    if (n->combatState & 0x200) return false;
    return n->isIdleAnim(n->anim) || n->anim == 0 || n->anim == 1 || n->anim == 7;
}
float xzDistSqr(Obj3D* a, const Point4d* p) { return msc_getXZDistanceSqr(a->getPosition(), p); }
// Within the cylinder of radius r and half-height hh round the enemy.
bool inCylinder(Npc* n, Obj3D* t, float r, float hh) {
    return t && msc_checkCylinderVolume(n->getPosition(), t->getPosition(), r, hh);
}
bool freeAndClear(Npc* n, eDir d) { return n->canMove(d) && !director()->npcImpeding(n, d); }
bool enforcerMayAttack(Npc* n) { return director()->enforcerCanAttack(n); }
bool playerRunning() {
    Player* p = playerObj();
    return p && (p->anim == 42 || p->anim == 43);
}
bool waypointCamera() {
    Camera* c = game.cameraManager.getCurrCamera();
    return c && c->mode == 15;
}

}  // namespace

// ---- the entry ----------------------------------------------------------------------------------

void npc_runAi(ObjHandle* h) {
    if (!game.debug.aiOn) return;
    if (level_isArenaLevel() && (Game::fPlayer1SecretCodeActiveFlags0 & 0x200)) return;
    if (!director()->fAiEnabled) return;
    Npc* n = npcOf(h);
    if (!n) return;
    // The defence goes first. A counter attack that it starts itself also comes back as null, so
    // npcai_canChooseAction is asked afresh before the general choice and refuses an enemy with an
    // active header.
    Expert* e = npcai_checkDefendExpert(h, true);
    if (!e && npcai_canChooseAction(h)) e = npcai_chooseExpert(h);
    if (!e) return;
    // The old threads must end before the new action starts, or they would go on steering the same
    // enemy beside it. Without an expert this point is not reached and they run on.
    n->path.killAllThreads();
    npc_executeExpert(h, e);
}

// The enemy must be alive, in combat, standing and without an active header, and its animation
// must be an idle one or one of those listed, which a new action may cut short.
bool npcai_canChooseAction(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n || n->life.hitPoints <= 0.0f || n->activeHeader || !(n->combatState & kNpcCombatInCombat)) return false;
    if (n->posture != kPostureStand) return false;
    const u32 a = n->anim;
    return n->isIdleAnim(a) || a == 0 || a == 1 || a == 7 || a == 30 || a == 31 || a == 32 || a == 35 || a == 54;
}

// ---- defence ------------------------------------------------------------------------------------

Expert* npcai_checkDefendExpert(ObjHandle* h, bool ready) {
    if (!game.debug.defendOn) return nullptr;
    Npc* n = npcOf(h);
    if (!n) return nullptr;
    if (ready) {
        if (!npcai_canChooseAction(h)) return nullptr;
    } else if (!npcai_canChooseAction(h)) {
        // With ready false an enemy in the middle of something may still defend: when its action
        // number is 500 or more and it is alive and standing, or when it is in a block hit.
        const u32 id = npc_getActionNumber(h);
        const bool reacting = id >= 500 && n->life.hitPoints > 0.0f && n->posture == kPostureStand;
        if (!reacting && id != kExpertBlockHit) return nullptr;
    }
    // This call uses up the enemy's one decision, so it has to come after the tests above; a
    // second call would refuse.
    if (!npcai_canDefend(h, ready)) return nullptr;
    ExpertTable& t = director()->fExpertTable;
    // Without the reset, entries left by an earlier choice, perhaps another enemy's, would take
    // part in this one.
    t.reset();
    npcai_defendExperts(h, ready);
    Expert* e = t.choose();
    if (!e) return nullptr;
    if (e->id != kExpertCounterAttack) return e;
    // A counter attack has no thread in kExpertTypes; it runs by jumping to the header of the kept
    // case. The pending case is cleared before the jump so that no later choice finds it again.
    HeaderCase* c = n->pendingAttackCase;
    n->pendingAttackCase = nullptr;
    if (!c) return e;
    anmcmd_gotoNextHeader(h, c);
    return nullptr;
}

bool npcai_canDefend(ObjHandle* h, bool) {
    Npc* n = npcOf(h);
    if (!n || !(n->combatState & kNpcCombatInCombat) || n->isArcher()) return false;
    Obj3D* t = targetOf(n);
    if (!t || t->objClass != kObjPlayer) return false;
    Actor* p = static_cast<Actor*>(t);
    if (!p->activeHeader) return false;
    if (!msc_checkCylinderVolume(n->getPosition(), p->getPosition(), 8.0f, 1.0f)) return false;
    const float rel = mscai_getRelFacing(h, msc_getAngle(n->getPosition(), p->getPosition()));
    // The limit is 135 degrees to either side of the facing, so only a player in the quarter
    // circle behind the enemy goes unanswered.
    if (std::fabs(rel) > 2.356194f) return false;
    // The enemy decides once: the first call that gets this far sets the flag, and later calls
    // fail for as long as it stays set. The tests above come first so that a player out of reach
    // or behind does not use the decision up.
    const bool decided = (n->flagBits & kNpcFlagDefendDecided) != 0;
    n->flagBits |= kNpcFlagDefendDecided;
    if (decided) return false;
    return p->isAttacking();
}

bool npcai_defendExperts(ObjHandle* h, bool ready) {
    Npc* n = npcOf(h);
    if (!n) return false;
    if (mscai_isDiceRollLessThan(n->counterFreq, 100)) {
        // All three run before the results are tested, so that each possible counter enters the
        // table and their frequencies act as weights against each other. Joining the calls with ||
        // would stop at the first and leave the others out.
        const bool a = npcai_evalCounterAttack(h, ready);
        const bool b = npcai_evalCounterSidestep(h);
        const bool c = npcai_evalCounterBackup(h);
        if (a || b || c) return true;
    }
    // Reached when the counter roll fails or no counter is possible. The block rate depends on
    // whether several attackers are engaged, and the block is then the only entry.
    const u32 rate = director()->areMultipleAttackers() ? n->getBlockRate() : n->getBlockSingleRate();
    if (mscai_isDiceRollLessThan(rate, 100)) return add(kExpertBlock, 100);
    return false;
}

bool npcai_evalCounterAttack(ObjHandle* h, bool ready) {
    Npc* n = npcOf(h);
    Obj3D* t = targetOf(n);
    if (!n || !t || t->objClass < kObjActor) return false;
    Actor* ta = static_cast<Actor*>(t);
    if (!mscai_actorIsBeingAttacked(n, n->target, ready)) return false;
    Header* main = n->characterData ? n->characterData->getMainHeader() : nullptr;
    if (!main || !ta->activeHeader) return false;
    const u32 frame = ta->getCurrFrame();
    HeaderCase* blow = ta->activeHeader->findHitCase(frame);
    if (!blow) return false;
    // r is the number of frames until the player's blow can land: a blow from frame 20 seen at
    // frame 12 gives 8.
    const s32 r = static_cast<s32>(blow->minFrame) - static_cast<s32>(frame);
    const float d = std::sqrt(xzDistSqr(n, t->getPosition()));
    HeaderCase* kept = nullptr;
    s32 best = 0;
    u32 guard = 0;
    // The walk ends after the case marked last; the guard stops it after 4096 cases should that
    // mark never come.
    for (HeaderCase* c = main->getFirstCase(); c && guard < 4096; c = c->lastCase ? nullptr : c->next(), guard++) {
        if (c->type() != kCaseAi) continue;
        AiCase* ai = static_cast<AiCase*>(c);
        // Ranges are stored in hundredths, so 250 reaches 2.5 units. A case that falls short of
        // the ground distance d is passed over.
        if (ai->command() != 0 || static_cast<float>(ai->range()) * 0.01f < d) continue;
        Header* next = c->getNextHeader();
        HeaderCase* hit = next ? next->findHitCase(0) : nullptr;
        if (!hit) continue;
        const s32 f = hit->minFrame;
        // The counter has to land at least one frame before the blow: with r = 8 a hit frame of 7
        // passes and 8 does not.
        if (f > r - 1) continue;
        // A ready enemy takes the case that lands closest before the blow, the other the earliest
        // one. With r = 8 and hit frames 5 and 7, the ready scores are 3 and 1 and pick 7;
        // otherwise 5 wins. On a tie the first case found stays.
        const s32 score = ready ? std::abs(r - f) : f;
        if (!kept || score < best) {
            kept = c;
            best = score;
        }
    }
    if (!kept || n->ctrAttackFreq == 0) return false;
    if (!add(kExpertCounterAttack, static_cast<s32>(n->ctrAttackFreq))) return false;
    // The case is stored only once the table has taken the entry, because whoever gets this expert
    // back looks for its case here.
    n->pendingAttackCase = kept;
    return true;
}

namespace {
// The direction to the target when it lies within 45 degrees of the facing.
bool targetAhead(Npc* n, float* dir) {
    if (!n || !n->target) return false;
    const float d = mscai_getDir(n->handle, n->target);
    // The angle is measured without regard to side, so the target may stand 45 degrees to the left
    // or to the right.
    if (msc_getAngleDiff(n->getFacing(), d) > kQuarter) return false;
    if (dir) *dir = d;
    return true;
}
}  // namespace

bool npcai_evalCounterSidestep(ObjHandle* h) {
    Npc* n = npcOf(h);
    float d;
    // d is set only when targetAhead succeeds, so this test must stay ahead of its use.
    if (!targetAhead(n, &d) || n->ctrSidestepFreq == 0) return false;
    const float f = n->getFacing();
    if (msc_towardLeft(f, d)) {
        if (n->canMove(msc_sumAngles(f, kPi / 2.0f))) return add(kExpertJumpRight, static_cast<s32>(n->ctrSidestepFreq));
    } else if (n->canMove(msc_sumAngles(f, 3.0f * kPi / 2.0f))) {
        return add(kExpertJumpLeft, static_cast<s32>(n->ctrSidestepFreq));
    }
    return false;
}

bool npcai_evalCounterBackup(ObjHandle* h) {
    Npc* n = npcOf(h);
    // The direction itself is not needed here, hence the null pointer. A frequency of 0 switches
    // the move off.
    if (!targetAhead(n, nullptr) || n->ctrBackupFreq == 0) return false;
    return add(kExpertStepBack, static_cast<s32>(n->ctrBackupFreq));
}

// ---- choosing the next action -------------------------------------------------------------------

Expert* npcai_chooseExpert(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return nullptr;
    NpcMaster* m = director();
    m->fExpertTable.reset();
    npcai_evalExperts(h);
    Expert* e = m->fExpertTable.choose();
    // The pending case is taken and cleared whatever was chosen, even nothing, so it serves one
    // choice only.
    HeaderCase* c = n->pendingAttackCase;
    n->pendingAttackCase = nullptr;
    if (!e) return nullptr;
    // A forbidden attack is dropped and not replaced: the enemy does nothing new this time, and
    // its running threads go on.
    if ((e->id == kExpertRunInAttack || e->id == kExpertCounterAttack) && (!m->fAttacksAllowed || waypointCamera()))
        return nullptr;
    if (e->id == kExpertCounterAttack) {
        if (!c) return e;
        anmcmd_gotoNextHeader(h, c);
        return nullptr;
    }
    if (e->id == kExpertRunInAttack && c) {
        // A boss jumps to its attack at once, without a test of the distance.
        if (n->objClass == kObjBoss) {
            anmcmd_gotoNextHeader(h, c);
            return nullptr;
        }
        float range = static_cast<float>(static_cast<AiCase*>(c)->range()) * 0.01f;
        // A case without a range counts as reaching 20 units; otherwise the value is in
        // hundredths, so 350 gives 3.5.
        if (range == 0.0f) range = 20.0f;
        // The half-height of 100 makes the ground distance decide. A target already in reach is
        // struck directly by the header jump, with no run-in thread.
        if (inCylinder(n, targetOf(n), range, 100.0f)) {
            anmcmd_gotoNextHeader(h, c);
            n->dirAttackCount++;
            return nullptr;
        }
        if (n->canMove(n->getFacing())) {
            // The target is out of reach and the way ahead is free: case and range are stored on
            // the enemy before the run-in expert is returned.
            n->attackCase = c;
            n->attackRange = range;
        }
    }
    return e;
}

bool npcai_evalExperts(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    // The groups are tried in order of precedence, and the first that offers something ends the
    // search: special reactions, then attacks, then movement, and a taunt only when all of these
    // had nothing.
    if (npcai_specialExperts(h)) return true;
    if (game.debug.attackOn) {
        Actor* p = actor_of(gPlayer1Handle);
        if (!(p && (p->flags3 & 0x800000)) && (n->combatState & kNpcCombatInCombat) && !(n->combatState & 0x200))
            if (npcai_evalAttack(h)) return true;
    }
    if (game.debug.moveOn && npcai_moveExperts(h)) return true;
    if (isIdle(n) && !n->isArcher()) {
        // Behaviour values 1 to 4 never taunt, so they end here without an action.
        if (n->behaviorValue >= 1 && n->behaviorValue <= 4) return false;
        return npcai_evalTaunt(h);
    }
    return false;
}

bool npcai_specialExperts(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    Actor* p = actor_of(gPlayer1Handle);
    if (isIdle(n) && p && p->life.hitPoints <= 0.0f) return add(kExpertReactToDeadPlayer, 100);
    // These three kinds still react to the dead player above, but neither return to their range
    // nor answer a show-off move.
    if (n->isSpotEnforcer() || n->isArcher() || n->isNecroGuard()) return false;
    if (isIdle(n) && npcai_evalOutOfRange(h)) return true;
    if (!(n->combatState & 0x200)) {
        Obj3D* t = targetOf(n);
        // 225 is 15 squared: the enemy must be less than 15 units on the ground from its own
        // target position, not from the player.
        if (t && t->isActor() && mscai_doingShowoffMove(static_cast<Actor*>(t)) && xzDistSqr(n, &n->targetPos) < 225.0f)
            return add(kExpertShowoffReact, 100);
        return false;
    }
    // While bit 0x200 is set, nothing is offered here until the player's move is over, seen by his
    // having no active header. The bit is then cleared, which lets the enemy count as idle again.
    if (p && !p->activeHeader) {
        n->combatState &= ~0x200u;
        if (n->posture == kPostureStand) return add(kExpertFinishShowoffReact, 100);
    }
    return false;
}

bool npcai_evalAttack(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    NpcMaster* m = director();
    const bool attacker = isAttacker(n);
    if (!attacker && !(n->isStatic() || n->isArcher() || (n->isEnforcer() && !enforcerMayAttack(n)))) return false;
    Actor* p = actor_of(gPlayer1Handle);
    if (!attacker && n->isEnforcer() && m->fGroupStatus > GS_IDLE && m->fFightType != kFightTypeNone &&
        m->attackerInArea()) {
        // An enforcer that is not itself an attacker keeps back while an attacker is in the area,
        // unless the player is within 4 units (16 is the square), here with height included.
        if (!p || msc_getDistanceSqr(n->getPosition(), p->getPosition()) > 16.0f) return false;
    }
    if (n->waitingForVuduveAtTopOfLadder() && !n->isArcher()) return false;
    // Archers are settled here and need no pending case. Bit 0x80 tells whether to shoot or first
    // to prepare an arrow, and a player who is dead, showing off or holding a grab target is
    // spared.
    if (n->isArcher()) {
        Player* pl = playerObj();
        if (!n->timeToShoot() || !p || p->life.hitPoints <= 0.0f || mscai_doingShowoffMove(p)) return false;
        if (pl && pl->grabTarget) return false;
        return add((n->flagBits & 0x80) ? kExpertShootArrow : kExpertPrepareArrow, 100);
    }
    HeaderCase* c = n->pendingAttackCase;
    if (!c || !p) return false;
    if (mscai_actorIsJumpingUp(p) && !n->forceRunAttack()) return false;
    // An enemy that is static, or for which the player is out of range, is offered the attack only
    // with him already inside the case's reach and within 1.0 of its height.
    if (n->isStatic() || n->vuduveOutOfRange()) {
        n->attackRange = static_cast<float>(static_cast<AiCase*>(c)->range()) * 0.01f;
        if (!inCylinder(n, p, n->attackRange, 1.0f)) return false;
    }
    const Point4d* np = n->getPosition();
    const Point4d* pp = p->getPosition();
    // The two bodies must overlap in height. With the enemy at 0 and 1.8 tall, a player whose
    // position is at 2.0 is refused; the next line tests the reverse.
    if (pp->y > np->y + n->getCurrHeight()) return false;
    if (np->y > pp->y + p->getCurrHeight()) return false;
    // The attack waits until the director's status time has reached this enemy's own delay.
    if (m->fStatusTime < n->attackDelay) return false;
    return add(kExpertRunInAttack, 100);
}

bool npcai_moveExperts(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n || n->isArcher() || !isIdle(n)) return false;
    // The turn comes first, because the steps below are taken relative to the facing. After it the
    // order is run, leave a corner, step, and finally walk, side jump or back up.
    if (npcai_evalCombatTurn(h)) return true;
    if (n->isNecroGuard() && n->behaviorValue == 2 && !(n->combatState & 0x400)) return false;
    const u32 b = n->behaviorValue;
    if (b == 0 || b == 5 || (b == 1 && (n->flagBits & kNpcFlagWallMet)) || n->isSpotEnforcer() || n->isNecroGuard())
        if (npcai_evalCombatRun(h, true)) return true;
    if (!n->isSpotEnforcer() && npcai_evalCorneredMove(h)) return true;
    if (npcai_evalCombatStep(h)) return true;
    if (b == 2) return false;
    if (b == 1 && enforcerMayAttack(n) && !n->isNecroGuard() && npcai_evalWalk(h)) return true;
    if (npcai_evalSideStep(h)) return true;
    return npcai_evalBackup(h);
}

bool npcai_evalCombatTurn(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n || !n->target) return false;
    // These enemies face their opponent; the rest face the position they are heading for.
    const bool toTarget = (n->flagBits & kNpcFlagWallMet) || isAttacker(n) || n->isArcher() || n->isStatic() ||
                          (n->behaviorValue == 1 && !enforcerMayAttack(n));
    const float want = toTarget ? mscai_getDir(h, n->target) : msc_getAngle(n->getPosition(), &n->targetPos);
    float threshold = kQuarter;
    // With false this only asks whether a run is possible and adds no entry, though it can still
    // set kNpcFlagWallMet. When a run is possible the enemy turns only from 100 degrees on instead
    // of 45: at 60 degrees off it runs rather than turns.
    if (!n->isStatic() && npcai_evalCombatRun(h, false)) threshold = 1.745329f;
    const float f = n->getFacing();
    if (msc_getAngleDiff(f, want) < threshold) return false;
    return add(msc_towardLeft(f, want) ? kExpertTurnLeft : kExpertTurnRight, 100);
}

bool npcai_evalCombatRun(ObjHandle* h, bool addIt) {
    Npc* n = npcOf(h);
    if (!n) return false;
    const float H = msc_getAngle(n->getPosition(), &n->targetPos);
    const float D2 = xzDistSqr(n, &n->targetPos);
    if (n->nearRangeBorder() || !n->canMove(H)) return false;
    const bool spot = n->isSpotEnforcer();
    const bool attacker = isAttacker(n);
    Actor* t = n->target && n->target->obj && n->target->obj->isActor() ? actor_of(n->target) : nullptr;
    const bool targetRunning = t && t->objClass == kObjPlayer && (t->anim == 42 || t->anim == 43);
    bool want = false;
    if (!spot) {
        // The distances are squared. A first approach runs when more than 2 units away; an
        // attacker also runs beyond maxDist + 2, so with a maxDist of 3 from 5 units on (25), or
        // whenever the player runs. Others follow a running player only after his animation has
        // lasted over 1.0.
        want = (!(n->flagBits & kNpcFlagWallMet) && D2 > 4.0f) ||
               (attacker && D2 > (n->maxDist + 2.0f) * (n->maxDist + 2.0f)) || (attacker && targetRunning) ||
               (targetRunning && t->animTime > 1.0f);
    } else {
        // A spot enforcer runs only when its target position is more than 6 units away.
        want = D2 > 36.0f;
    }
    if (n->isNecroGuard() && D2 > 9.0f) want = true;
    s32 type = 0;
    if (want) {
        NpcMaster* m = director();
        if (!n->canMove(H)) return false;
        // The straight run is preferred. When another enemy is in the way it runs around, trying
        // right before left, and each side must be both open and clear of fellows. With neither
        // free, no run is offered.
        if (!m->npcImpeding(n, kDirFront)) type = kExpertRun;
        else if (n->canMove(msc_sumAngles(H, 3.0f * kPi / 2.0f)) && !m->npcImpeding(n, kDirRight))
            type = kExpertRunAroundRight;
        else if (n->canMove(msc_sumAngles(H, kPi / 2.0f)) && !m->npcImpeding(n, kDirLeft))
            type = kExpertRunAroundLeft;
    } else if (D2 < 16.0f) {
        // The enemy is within 4 units and sees no need to run. The flag then switches off the
        // first-approach test above, so a small change of distance does not start a new run. An
        // enforcer that is neither main nor secondary enemy is left unmarked.
        if (!(n->isEnforcer() && !n->mainEnemy && !n->secondaryEnemy)) n->flagBits |= kNpcFlagWallMet;
    }
    if (!type) return false;
    return addIt ? add(type, 100) : true;
}

bool npcai_evalCorneredMove(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n || !n->isCornered()) return false;
    if (!isAttacker(n)) return add(kExpertUncornerNonAttacker, 100);
    // Close means within 5.0 of the player on the ground; his height does not count.
    Actor* p = actor_of(gPlayer1Handle);
    const bool close = p && xzDistSqr(n, p->getPosition()) < 25.0f;
    return add(close ? kExpertUncornerCloseAttacker : kExpertUncornerFarAttacker, 100);
}

bool npcai_evalWalk(ObjHandle* h) {
    Npc* n = npcOf(h);
    // Walking is for enforcers that have not yet closed in, which kNpcFlagWallMet shows, and only
    // while the player is in range.
    if (!n || n->vuduveOutOfRange() || !n->isEnforcer() || (n->flagBits & kNpcFlagWallMet)) return false;
    if (!n->canMove(msc_getAngle(n->getPosition(), &n->targetPos))) return false;
    if (n->atTgtPos(100.0f, 100.0f)) return false;
    return add(kExpertWalk, 100);
}

bool npcai_evalCombatStep(ObjHandle* h) {
    Npc* n = npcOf(h);
    Obj3D* t = targetOf(n);
    if (!n || !t) return false;
    const Point4d* tp = t->getPosition();
    // dT is how far from its opponent the enemy should stand, dE how far it stands now. With dT =
    // 4 and a tolerance of 0.5, a dE of 6 steps forward, 3 steps back, and 4.2 counts as the right
    // distance and looks at the side only.
    const float dT = msc_getXZDistance(tp, &n->targetPos);
    const float dE = msc_getXZDistance(n->getPosition(), tp);
    const float tol = n->arriveDist;
    const bool exempt = n->behaviorValue == 1 && !(n->flagBits & kNpcFlagWallMet) && enforcerMayAttack(n);
    if (std::fabs(dE - dT) <= tol) {
        if (exempt) return false;
        const float a = msc_getAngle(&n->targetPos, tp);
        // At the right distance the bearings to the opponent are compared, and up to 15 degrees of
        // difference is left alone.
        if (msc_getAngleDiff(a, msc_getAngle(n->getPosition(), tp)) <= 0.261799f) return false;
        // For an enemy facing its opponent, a step to the right swings the bearing to the left. A
        // wanted bearing on the left therefore asks for a step right.
        const bool right = msc_towardLeft(n->getFacing(), a);
        const eDir side = right ? kDirRight : kDirLeft;
        if (!n->canMove(side)) return false;
        if (!director()->npcImpeding(n, side)) return add(right ? kExpertStepRight : kExpertStepLeft, 100);
        // The side is open but a fellow stands there, so the enemy steps around him, which needs
        // free room behind.
        if (freeAndClear(n, kDirBack)) return add(right ? kExpertStepAroundRight : kExpertStepAroundLeft, 100);
        return false;
    }
    if (dT < dE) {
        if (exempt || n->vuduveOutOfRange() || !n->canMove(kDirFront)) return false;
        if (!director()->npcImpeding(n, kDirFront)) return add(kExpertStepForward, 100);
        // With a fellow in front the enemy goes around him, right before left; the way back below
        // follows the same order.
        if (freeAndClear(n, kDirRight)) return add(kExpertStepAroundForwardRight, 100);
        if (freeAndClear(n, kDirLeft)) return add(kExpertStepAroundForwardLeft, 100);
        return false;
    }
    if (!n->canMove(kDirBack)) return false;
    if (!director()->npcImpeding(n, kDirBack)) return add(kExpertStepBack, 100);
    if (freeAndClear(n, kDirRight)) return add(kExpertStepAroundBackRight, 100);
    if (freeAndClear(n, kDirLeft)) return add(kExpertStepAroundBackLeft, 100);
    return false;
}

bool npcai_evalSideStep(ObjHandle* h) {
    Npc* n = npcOf(h);
    Obj3D* t = targetOf(n);
    if (!n || !inCylinder(n, t, n->attackRange, 1.0f) || !isAttacker(n)) return false;
    Point4d off(0.0f, 0.0f, 0.0f, 1.0f);
    msc_polarToPoint4d(&n->assignedPos, &off);
    // The assigned place is an offset in polar form from the target position; the height is taken
    // from the target position.
    const Point4d P(n->targetPos.x + off.x, n->targetPos.y, n->targetPos.z + off.z, 1.0f);
    const float a = msc_getAngle(n->getPosition(), &P);
    if (!mscai_checkFreq(n->sidestepFreq, 30)) return false;
    const float f = n->getFacing();
    // The jump goes to the side on which the assigned place lies. Left is the facing plus 90
    // degrees and right plus 270, and that heading must be open.
    if (msc_towardLeft(f, a)) {
        if (n->canMove(msc_sumAngles(f, kPi / 2.0f))) return add(kExpertJumpLeft, 100);
    } else if (n->canMove(msc_sumAngles(f, 3.0f * kPi / 2.0f))) {
        return add(kExpertJumpRight, 100);
    }
    return false;
}

bool npcai_evalBackup(ObjHandle* h) {
    Npc* n = npcOf(h);
    // Only an attacker with its target inside its attack range, within 1.0 in height, backs up
    // this way; the roll on its own frequency comes last.
    if (!n || !inCylinder(n, targetOf(n), n->attackRange, 1.0f) || !isAttacker(n)) return false;
    if (!mscai_checkFreq(n->backupFreq, 30)) return false;
    return add(kExpertStepBack, 100);
}

bool npcai_evalTaunt(ObjHandle* h) {
    Npc* n = npcOf(h);
    Obj3D* t = targetOf(n);
    if (!n || !t) return false;
    if (level_isUndeadLevel() && playerRunning()) return false;
    if (n->isArcher() || (n->flagBits & (0x20 | 0x40))) return false;
    const float D = xzDistSqr(n, t->getPosition()), tol = n->arriveDist;
    // Taunting needs a place in a ring round the target. With a tolerance of 0.5 it runs from 8.3
    // to 9.3 units, compared as squares (68.89 to 86.49) to save the root.
    if (D < (8.8f - tol) * (8.8f - tol) || D > (8.8f + tol) * (8.8f + tol)) return false;
    if (!mscai_checkFreq(n->tauntFreq, 30)) return false;
    return add(kExpertTaunt, 100);
}

bool npcai_evalOutOfRange(ObjHandle* h) {
    Npc* n = npcOf(h);
    if (!n) return false;
    const u32 r = n->getRange();
    // A range of 1 is an exception and means no limit: however far such an enemy is from its
    // original position, it is not called back.
    if (r == 1) return false;
    Point4d home;
    n->getOriginalPos(&home);
    if (msc_getDistance(&home, n->getPosition()) <= static_cast<float>(r)) return false;
    return add(kExpertGetInRange, 100);
}

// ---- the defence bonus by level -----------------------------------------------------------------

u32 npcai_getCounterThrowDefendFreqIncrease(bool counter) {
    const int level = game.levelManager.level;
    int slot = -1;
    // Levels are grouped, and each group reads its bonus from one tuning slot. A level that is not
    // listed gets no bonus.
    switch (level) {
    case 0: case 13: case 14: case 15: case 32: case 33: slot = 250; break;
    case 16: case 17: case 18: case 34: slot = 251; break;
    case 20: case 21: case 35: slot = 252; break;
    case 22: case 23: case 24: case 25: case 36: slot = 253; break;
    case 26: case 27: case 28: case 37: slot = 254; break;
    default: return 0;
    }
    // The throw bonuses lie five slots above the counter ones: level 16 reads 251 for a counter
    // and 256 for a throw.
    if (!counter) slot += 5;
    const float v = game_tune.getData(static_cast<unsigned>(slot));
    // A negative slot gives no bonus (the unsigned conversion would be undefined).
    if (!(v > 0.0f)) return 0;
    // The value is capped below the top of the unsigned range before it is converted, then cut to
    // its low byte and limited to 100: 40 stays 40, 120 becomes 100, and 300 leaves 44.
    const u32 b = static_cast<u32>(v >= 4294967040.0f ? 4294967040.0f : v) & 0xFF;
    return b > 100 ? 100 : b;
}

namespace {
int raise(u8& bonus, u32 by) {
    // The sum is formed in 32 bits and limited before it goes back into the byte, so it cannot
    // wrap: 80 + 30 gives 100.
    const u32 v = bonus + by;
    bonus = static_cast<u8>(v > 100 ? 100 : v);
    return 1;
}
}  // namespace

// Both bonuses belong to the director and not to one enemy, and they only grow here, up to 100.
int npcai_increaseCounterDefendFreq() {
    return raise(director()->fCounterDefendBonus, npcai_getCounterThrowDefendFreqIncrease(true));
}
int npcai_increaseThrowDefendFreq() {
    return raise(director()->fThrowDefendBonus, npcai_getCounterThrowDefendFreqIncrease(false));
}

// The count is a byte, from 0 to 255; the callers do the counting and the testing.
void npcai_setRespawnKillCnt(unsigned char n) { npcai_respawn_kill_cnt = n; }
unsigned char npcai_getRespawnKillCnt() { return npcai_respawn_kill_cnt; }
