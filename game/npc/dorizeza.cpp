// The weapon-stealing creature (kind 71).
#include "npc/dorizeza.h"

#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "npc/boss.h"
#include "npc/npc_main.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

// Runs one enemy that comes for the player's weapons, as small threads stepped on its path. The
// main thread fills the director's expert table with one action, starts that action's thread and
// waits until it ends before choosing again. Action threads set up in step 0, then poll until
// their animation, goal or path ends them. The frame update counts down the attack timer that
// gates the rush, and hits arrive through a trigger that replaces all threads with the death
// thread. The inventory's stolenWeapon and holding, with the bits in flagBits, tie these parts
// together.
constexpr float kPi = 3.14159265f;
constexpr u32 kLobOffCreatureWord = 216, kLobOffCreatureDelays = 220;
constexpr u8 kLobFlagGone = kLobFlagSpent, kLobFlagEngaged = 0x40;  // gone: never made again
constexpr u8 kDefaultDelays[3] = {4, 6, 8};
constexpr u32 kRushFrames = 350;
constexpr float kRemoveDelay = 0.0199f;
constexpr int kCamTarget = kCamLookAtTarget4;  // mode 5

enum : u32 { kAnimStand = 0, kAnimBack = 32, kAnimLeft = 33, kAnimRight = 34, kAnimDash = 35, kAnimTeleport = 62 };
enum : u32 { kAnimTurnLeft = 36, kAnimTurnRight = 37 };
enum : int { kSoundTeleport = 179, kSoundDeath = 447 };

// The game's own director stands in while the global pointer is unset, so callers use the result
// without a null test.
NpcMaster* director() { return gNpcMaster ? gNpcMaster : &game.npcMaster; }

// Class and kind are both checked before the cast, since the other boss kind shares the class. The
// threads rely on the null to do nothing when run on another object.
Boss* creatureOf(_Obj* o) {
    return o && o->objClass == kObjBoss && o->objId == kObjIdDorizeza ? static_cast<Boss*>(static_cast<Obj3D*>(o))
                                                                       : nullptr;
}
Boss* currentCreature() { return g_curr_thread ? creatureOf(g_curr_thread->obj()) : nullptr; }
Player* thePlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}
Obj3D* targetOf(Boss* b) {
    ObjHandle* t = b ? b->target : nullptr;
    return t && t->obj && t->obj->is3D() ? static_cast<Obj3D*>(t->obj) : nullptr;
}
// False also when there is no target or it is no actor, so a missing player stops both the attack
// clock and the attack choice.
bool targetStands(Boss* b) {
    Obj3D* t = targetOf(b);
    return t && t->isActor() && static_cast<Actor*>(t)->posture == kPostureStand;
}
bool goingForWeapon(const Boss* b) { return (b->flagBits & kDorizezaGoingForWeapon) != 0; }
bool carrying(const Boss* b) { return b->inventory.holding != 0; }
// The weight is the same for all actions. Priority comes from the order of the evaluators, which
// stop at the first one that adds an entry.
bool add(s32 type) {
    Expert e;
    e.id = type;
    e.weight = 100;
    return director()->fExpertTable.addExpert(&e);
}
void play(Boss* b, u32 anim, bool loop = false) { b->setAnimation(anim, loop ? 0x10000 : 0, 4, 0, 0, 1.0f); }
float angleTo(Obj3D* from, const Point4d* to) { return msc_getAngle(from->getPosition(), to); }

// The creature's clock to its next attack after attack `attackCount`; the count stops at its number of attacks.
void armNextAttack(Boss* b) {
    // With delays 4, 6 and 8 the first wait, set by dorizezaProcessData, is 4 * 30 = 120 frames.
    // The waits after the first and second attacks are 6 * 30 + 90 = 270 and 8 * 30 + 90 = 330.
    // The third attack brings the count to 3, sets no timer, and lets dorizezaai_evalGoHome send
    // the creature away.
    if (b->attackCount >= b->numAttacks) return;
    b->attackCount++;
    if (b->attackCount < b->numAttacks && b->attackCount < Boss::kMaxAttacks)
        b->attackTimer = static_cast<u32>(b->attackDelays[b->attackCount]) * 30 + 90;
}

Camera* gameCamera() { return gCameraManager ? gCameraManager->getCamera() : game.cameraManager.getCamera(); }

// A follow camera on the player watches the creature instead.
void watchCreature(Boss* b) {
    Camera* c = gameCamera();
    // Only a camera following the player is taken over, so other camera modes stay as they are.
    if (c && c->mode == kCamFollow && c->target == gPlayer1Handle) {
        c->setMode(kCamTarget, false);
        c->setTarget(b->handle);
    }
}

void takeWeapon(Boss* b, eWeapon w) {
    // Ending the approach and marking the weapon as held happen together, so goingForWeapon and
    // carrying are not both true afterwards.
    b->flagBits &= ~kDorizezaGoingForWeapon;
    b->inventory.holding = 1;
    b->inventory.stolenWeapon = w;
    b->inventory.pickupWeapon(w);
}

bool arrived(Boss* b, float r) {
    // On the way to a weapon, r is the radius round the weapon's place, and no place means not
    // arrived. Otherwise r is ignored and the assigned position is tested with fixed limits.
    if (goingForWeapon(b)) {
        const Point4d* p = dorizezaGetStealWeaponPosition(b);
        return p && msc_checkCylinderVolume(p, b->getPosition(), r, 3.0f);
    }
    return b->atTgtPos(100.0f, 100.0f);
}

// The heading the steps turn to: the weapon place when going for one, else the target.
bool faceGoal(Boss* b) {
    if (goingForWeapon(b)) {
        if (Point4d* p = dorizezaGetStealWeaponPosition(b)) return b->lookAtPos(p->x, p->y, p->z, 99999.0f);
        return false;
    }
    return b->lookAtTarget(99999.0f);
}
float goalHeading(Boss* b) {
    if (goingForWeapon(b)) {
        if (Point4d* p = dorizezaGetStealWeaponPosition(b)) return angleTo(b, p);
    }
    // Reached also when the creature goes for a weapon that has no place just now. With no target
    // either, its own facing is returned, so callers test the way straight ahead.
    Obj3D* t = targetOf(b);
    return t ? angleTo(b, t->getPosition()) : b->getFacing();
}

void burst(Boss* b) {
    if (!gSfxManager) return;
    const Point4d* p = b->getPosition();
    Point4d at(p->x, p->y + 0.3f, p->z, 1.0f);
    Vector3d posVar(0.0f, 0.0f, 0.0f), velVar(0.26f, 0.26f, 0.26f), gravity(0.0f, 0.0f, 0.0f);
    gSfxManager->createPickUpEffect(&at, &posVar, &velVar, &gravity, 0.7f, 0.0f, 55, 128, 64, 128, 127, 32);
}

void sound(Boss* b, int id) {
    if (gSoundManager) gSoundManager->playSound(id, b->getPosition(), nullptr);
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------------

bool dorizezaInit(Boss* b) {
    if (!b) return false;
    // The wall margin the frame's motion slides along walls with.
    b->collider.wallMargin = 0.2f;
    b->setWeaponType(kWeaponNone, false);
    if (EngObj3D* m = b->getEngObj3D())
        m->loadAnimSet(0, const_cast<char*>("characters\\dorizeza\\simple.nim"), 1, 1, 0);
    return dorizezaReset(b);
}

bool dorizezaReset(Boss* b) {
    if (!b) return false;
    b->currWaypos = 0;
    b->target = gPlayer1Handle;
    b->setAlertState(kAlertNone);
    // The order matters: reading the record writes only non-zero delays, and the count that
    // follows stops at the first zero. Delays left from an earlier run would otherwise be counted
    // as attacks.
    dorizezaClearData(b);
    dorizezaGetData(b);
    dorizezaProcessData(b);
    return true;
}

bool dorizezaClearData(Boss* b) {
    for (u8& d : b->attackDelays) d = 0;
    b->numAttacks = b->attackCount = 0;
    b->attackTimer = 0;
    return true;
}

bool dorizezaGetData(Boss* b) {
    b->spawnGroupId = 0;
    // A first delay of zero in the record means it gives none, so the defaults are used. The group
    // is still read from such a record; without a record it stays 0.
    if (!b->lobBase || lob_read<u8>(b->lobBase, kLobOffCreatureDelays) == 0) {
        for (u32 i = 0; i < 3; i++) b->attackDelays[i] = kDefaultDelays[i];
        if (!b->lobBase) return true;
    } else {
        // Zero entries are skipped and keep the cleared 0, which ends the list: 5, 0, 7 gives a
        // single attack.
        for (u32 i = 0; i < Boss::kMaxAttacks; i++)
            if (const u8 d = lob_read<u8>(b->lobBase, kLobOffCreatureDelays + i)) b->attackDelays[i] = d;
    }
    b->spawnGroupId = lob_read<u8>(b->lobBase, kLobOffCreatureWord);
    // A non-zero group in the record replaces the creature's own; zero leaves groupId as it was.
    if (b->spawnGroupId) b->groupId = b->spawnGroupId;
    return true;
}

bool dorizezaProcessData(Boss* b) {
    b->numAttacks = 0;
    while (b->numAttacks < Boss::kMaxAttacks && b->attackDelays[b->numAttacks]) b->numAttacks++;
    // The first wait has no extra 90 frames, unlike those set by armNextAttack.
    b->attackTimer = static_cast<u32>(b->attackDelays[0]) * 30;
    return true;
}

int dorizezaSetWeaponList(Boss* b) {
    NpcMaster* m = director();
    if (b->lobBase) {
        const u32 w = lob_word(b->lobBase, kLobOffCreatureWord);
        // Bits 9 to 12 hold the number of weapons, and each weapon takes four bits from bit 13 up.
        // A count of 2 reads the fields at bits 13 and 17; counts above 4 still read four. A count
        // of 0 returns before the director's present list is touched.
        const u32 n = (w >> 9) & 0xF;
        if (n == 0) return 0;
        m->resetStealList();
        for (u32 i = 0; i < 4 && (i == 0 || n >= i + 1); i++)
            m->addStealWeapon(static_cast<eWeapon>((w >> (13 + 4 * i)) & 0xF));
        // The list belongs to this group from here on; the attack clock and dorizezaai_evalAttack
        // use it to ask whether a creature is already attacking.
        m->fStealGroupId = b->groupId;
        return 1;
    }
    if (game.debug.dorizezaTest) {
        m->resetStealList();
        m->addStealWeapon(kWeaponTaiaha);
    }
    return 0;
}

int dorizezaCheckLoadWithStealWeapon(Boss* b) {
    if (!b->lobBase) return 0;
    const u32 word = lob_flagWord(b->lobBase);
    static constexpr struct {
        u32 bit;
        eWeapon w;
    } kCarried[4] = {{0x10, kWeaponSword}, {0x20, kWeaponBow}, {0x40, kWeaponTaiaha}, {0x80, kWeaponAxe}};
    // Only the first set bit counts, in table order. The loop ends there even if the player does
    // not have that weapon.
    for (const auto& c : kCarried) {
        if (!(word & c.bit)) continue;
        Player* p = thePlayer();
        if (p && p->inventory.hasWeapon(c.w)) {
            // The weapon is put out of the player's hand before it leaves his inventory, so he is
            // not left wielding one he no longer has.
            if (p->currWeapon == c.w) p->setWeaponType(kWeaponNone, false);
            p->inventory.dropWeapon(c.w);
            takeWeapon(b, c.w);
        }
        break;
    }
    return 0;
}

// ---- per frame ----------------------------------------------------------------------------

bool dorizezaUpdate(Boss* b) {
    if (!b) return false;
    NpcMaster* m = director();
    // The clock stands still while a creature of the steal group attacks, while the target is not
    // standing, and outside combat. Waiting time is therefore spent only when an attack could make
    // sense.
    if (!m->isDorizezaAttacking(m->fStealGroupId) && targetStands(b) && b->attackTimer > 0 &&
        b->alertState == kAlertCombat) {
        const u32 f = mscai_getVblankCnt();
        // The timer is unsigned, so it is held at 0: with 1 frame left and 2 passed, a plain
        // subtraction would wrap to a huge wait.
        b->attackTimer = b->attackTimer > f ? b->attackTimer - f : 0;
    }
    dorizezaSpawnUndead(b);
    // More than 5 units below its starting height it counts as fallen out of the level and is put
    // back where it was made.
    if (b->getPosition()->y < b->creationPos.y - 5.0f) {
        sysStatus::Warning("Dorizeza fell through geometry!\n");
        b->setPosition(b->creationPos.x, b->creationPos.y, b->creationPos.z);
    }
    return true;
}

bool dorizezaDraw(Boss*) { return true; }

bool dorizezaSpawnUndead(Boss* b) {
    if (!(b->flagBits & kDorizezaUndeadCue)) return false;
    // The cue is used up here, so one setting of the bit hands the group to the director once.
    b->flagBits &= ~kDorizezaUndeadCue;
    director()->fUndeadSpawnGroupId = b->spawnGroupId;
    return true;
}

// ---- the main thread ------------------------------------------------------------------------

void dorizezaThread_Main() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    // While activeHeader is set the creature is held still and its steps do not advance.
    if (b->activeHeader) {
        b->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    if (t->step == 0) {
        t->threadId = 0;
        b->combatState &= ~kNpcCombatInCombat;
        play(b, kAnimStand, true);
        // The trigger stays armed for the whole fight and leaves the running threads alone;
        // dorizezaKnockb_trigger ends them itself once a hit is fatal.
        b->path.addTrigger(kSignalHit, dorizezaKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        dorizezaCheckLoadWithStealWeapon(b);
        t->step = 1;
        // The idle thread is started only for a creature that has not yet fought. One with the
        // engaged bit in its record goes straight to choosing actions.
        if (!b->checkLobBaseFlagBit(kLobFlagEngaged) && b->alertState != kAlertCombat)
            b->path.spawnThread(dorizezaThread_Idle);
        return;
    }
    // One action runs at a time: nothing is chosen while a child thread lives. Step 2, set below
    // when the hit points are gone, also ends here, so a dead creature chooses nothing more.
    if (t->step != 1 || t->waitingForChild) return;
    if (b->life.hitPoints <= 0.0f) {
        t->step = 2;
        return;
    }
    b->combatState |= kNpcCombatInCombat;
    b->setAlertState(kAlertCombat);
    b->setLobBaseFlagBit(kLobFlagEngaged);
    Expert* e = nullptr;
    if (game.debug.aiOn && b->target) {
        // The table belongs to the director, so it is emptied before evaluation; an entry from an
        // earlier choice could otherwise be picked.
        director()->fExpertTable.reset();
        dorizezaai_evalExperts(b);
        e = director()->fExpertTable.choose();
    }
    if (b->activeHeader) return;
    if (e) {
        dorizezaai_executeExpert(e);
    } else if (b->anim != kAnimStand) {
        // Standing is started only from another animation, so the loop is not restarted on each
        // pass without an action.
        b->stopLookAt();
        play(b, kAnimStand, true);
        b->setPosture(kPostureStand, true);
    }
}

void dorizezaThread_Idle() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        t->threadId = 2;
        play(b, kAnimStand, true);
        t->step = 1;
        return;
    }
    // Hearing the player counts only together with vuduveVisible. An alert raised elsewhere wakes
    // the creature too. Ending this thread lets the main thread, which waits for it, begin the
    // fight.
    if (b->canSeeVuduve() || (b->canHearVuduve(0.0f) && b->vuduveVisible) || b->alertState == kAlertCombat) {
        b->setAlertState(kAlertCombat);
        dorizezaSetWeaponList(b);
        t->terminate();
    }
}

// ---- action choice --------------------------------------------------------------------------

bool dorizezaai_evalGoHome(Boss* b) {
    if (b->alertState != kAlertCombat) return false;
    NpcMaster* m = director();
    // Empty means neither holding a weapon nor on the way to one, so the first two reasons to
    // leave cannot interrupt a theft.
    const bool empty = !goingForWeapon(b) && !carrying(b);
    const bool spent = b->attackCount >= b->numAttacks && empty;
    // A list with no weapons does not count as all taken; otherwise a creature without a list
    // would leave at once.
    const bool allTaken = m->fNumStealWeapons > 0 && m->allWeaponsTaken() && empty;
    // The loss of its whole undead group makes it leave even with a weapon in hand; the teleport
    // thread drops that weapon first.
    if (spent || allTaken || m->allUndeadsDead(b->spawnGroupId)) return add(kDorizezaTeleport);
    return false;
}

bool dorizezaai_evalAttack(Boss* b) {
    NpcMaster* m = director();
    // An attack needs attacks left and a timer run down to 0. The tests below add the 8.8 zone
    // check, no other attack in the group, free hands and a standing target.
    if (b->attackCount >= b->numAttacks || b->attackTimer != 0) return false;
    if (!m->outsideOfZone(b, 8.8f) || m->isDorizezaAttacking(m->fStealGroupId)) return false;
    if (goingForWeapon(b) || carrying(b) || !targetStands(b)) return false;
    return add(kDorizezaAttack);
}

bool dorizezaai_evalTurn(Boss*) { return false; }

bool dorizezaai_evalCorneredMove(Boss* b) { return b->isCornered() && add(kDorizezaUncorner); }

bool dorizezaai_evalCombatRun(Boss* b) {
    NpcMaster* m = director();
    const bool attacker = m->isAttacker(b->handle);
    // Once near its place, only a creature the director counts as an attacker may run again.
    if (goingForWeapon(b) || ((b->flagBits & kDorizezaNearPlace) && !attacker)) return false;
    if (!b->canMove(angleTo(b, &b->targetPos))) return false;
    const float d = msc_getXZDistance(b->getPosition(), &b->targetPos);
    // Before the near bit is set, any distance over 2 means a run. Afterwards an attacker runs
    // only beyond maxDist + 2, so small shifts of its place do not set it dashing.
    if ((!(b->flagBits & kDorizezaNearPlace) && d > 2.0f) || (attacker && d > b->maxDist + 2.0f))
        return add(kDorizezaRun);
    // A creature not yet near has already returned above for distances over 2, so the bit is first
    // set at 2 or less.
    if (d < 5.0f) b->flagBits |= kDorizezaNearPlace;
    return false;
}

bool dorizezaai_evalCombatStep(Boss* b) {
    Obj3D* t = targetOf(b);
    if (goingForWeapon(b) || !t) return false;
    NpcMaster* m = director();
    const float d1 = msc_getXZDistance(b->getPosition(), t->getPosition());
    const float d2 = msc_getXZDistance(t->getPosition(), &b->targetPos);
    const float a = angleTo(b, t->getPosition());
    // The distance to the target already matches that of the assigned place, so what is left is to
    // circle. With arriveDist 1, distances of 6.5 and 6 come here, while 9 and 6 go on to the step
    // forward.
    if (std::fabs(d1 - d2) <= b->arriveDist) {
        if (b->lock != kLockNone && b->lock == t->lock) return false;
        const float bh = msc_getAngle(&b->targetPos, t->getPosition());
        // Within 15 degrees of the place's heading to the target counts as being in place, which
        // keeps the creature from swaying to and fro.
        if (msc_getAngleDiff(bh, a) <= 0.261799f) return false;
        // Headings grow to the left here. To swing its view of the target left, the creature must
        // move right round it, hence a + 270 degrees and the right step when left is true.
        const bool left = msc_towardLeft(b->getFacing(), bh);
        const float side = left ? a + 3.0f * kPi / 2.0f : a + kPi / 2.0f;
        if (!b->canMove(msc_normalizeAngle(side))) return false;
        if (!m->npcImpeding(b, left ? kDirRight : kDirLeft)) {
            b->flagBits &= ~kDorizezaStepBackAround;
            return add(left ? kDorizezaStepRight : kDorizezaStepLeft);
        }
        // Another enemy blocks the side step, so it backs off round him if the way behind is free.
        // The flag tells this case from the plain side step, which clears it.
        if (b->canMove(msc_normalizeAngle(a + kPi)) && !m->npcImpeding(b, kDirBack)) {
            b->flagBits |= kDorizezaStepBackAround;
            return add(left ? 30 : 29);
        }
        return false;
    }
    // Farther out than its place it goes towards the target, nearer in it goes away: distances 9
    // and 6 step forward, 4 and 6 step back.
    const bool far = d2 < d1;
    const float way = far ? a : msc_normalizeAngle(a + kPi);
    if (!b->canMove(way)) return false;
    if (!m->npcImpeding(b, far ? kDirFront : kDirBack))
        return add(far ? kDorizezaStepForward : kDorizezaStepBack);
    // The straight way is open but another enemy stands in it. Right is tried before left, and a
    // side needs both free ground and no enemy.
    if (b->canMove(msc_normalizeAngle(a + 3.0f * kPi / 2.0f)) && !m->npcImpeding(b, kDirRight))
        return add(far ? kDorizezaAroundForwardRight : kDorizezaAroundBackRight);
    if (b->canMove(msc_normalizeAngle(a + kPi / 2.0f)) && !m->npcImpeding(b, kDirLeft))
        return add(far ? kDorizezaAroundForwardLeft : kDorizezaAroundBackLeft);
    return false;
}

bool dorizezaai_miscExperts(Boss* b) { return dorizezaai_evalGoHome(b); }
bool dorizezaai_attackExperts(Boss* b) { return dorizezaai_evalAttack(b); }
bool dorizezaai_moveExperts(Boss* b) {
    return dorizezaai_evalTurn(b) || dorizezaai_evalCorneredMove(b) || dorizezaai_evalCombatRun(b) ||
           dorizezaai_evalCombatStep(b);
}

bool dorizezaai_evalExperts(Boss* b) {
    if (!b) return false;
    // The order is the priority: leaving, then attacking, then moving. The debug switches hold
    // back attacks and moves but not leaving.
    if (dorizezaai_evalGoHome(b)) return true;
    if (game.debug.attackOn && dorizezaai_evalAttack(b)) return true;
    if (!game.debug.moveOn) return false;
    return dorizezaai_moveExperts(b);
}

Expert* dorizezaai_chooseExpert(Boss* b) {
    if (!b || !b->target) return nullptr;
    director()->fExpertTable.reset();
    dorizezaai_evalExperts(b);
    return director()->fExpertTable.choose();
}

int dorizezaai_executeExpert(Expert* e) {
    Boss* b = currentCreature();
    if (!e || !b) return 0;
    static constexpr struct {
        s32 type;
        void (*thread)();
        u32 param;
    } kThreads[] = {
        {kDorizezaAttack, dorizezaThread_Attack, kThreadArgNone},
        {kDorizezaRun, dorizezaThread_MoveCombatRun, kThreadArgNone},
        {kDorizezaUncorner, dorizezaThread_Uncorner, kThreadArgNone},
        {kDorizezaStepLeft, dorizezaThread_MoveCombatStep, u32(kDirLeft)},
        {kDorizezaStepRight, dorizezaThread_MoveCombatStep, u32(kDirRight)},
        {kDorizezaStepForward, dorizezaThread_MoveCombatStep, u32(kDirFront)},
        {kDorizezaStepBack, dorizezaThread_MoveCombatStep, u32(kDirBack)},
        {kDorizezaAroundForwardLeft, dorizezaThread_MoveCombatStepAroundForward, u32(kDirLeft)},
        {kDorizezaAroundForwardRight, dorizezaThread_MoveCombatStepAroundForward, u32(kDirRight)},
        {kDorizezaAroundBackLeft, dorizezaThread_MoveCombatStepAroundBack, u32(kDirLeft)},
        {kDorizezaAroundBackRight, dorizezaThread_MoveCombatStepAroundBack, u32(kDirRight)},
        {kDorizezaTurnLeft, dorizezaThread_MoveCombatTurn, u32(kDirLeft)},
        {kDorizezaTurnRight, dorizezaThread_MoveCombatTurn, u32(kDirRight)},
        {kDorizezaTeleport, dorizezaThread_Teleport, kThreadArgNone},
    };
    // The direction from the table reaches the thread as params[0]. Types not listed fall through
    // to the handling shared by the enemies.
    for (const auto& r : kThreads) {
        if (r.type != e->id) continue;
        b->path.spawnThread(r.thread, r.param);
        return 1;
    }
    return npc_executeExpert(b->handle, e);
}

// ---- the threads ----------------------------------------------------------------------------

void dorizezaThread_Attack() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        t->threadId = kDorizezaAttack;
        b->flagBits |= kDorizezaRushing;
        t->scratch[0] = kRushFrames;
        play(b, kAnimDash, true);
        b->lookAtTarget(99999.0f);
        t->step = 1;
        return;
    }
    // Something outside this thread can end the rush by clearing the bit. The attack is then not
    // counted here; only a rush that runs its full time arms the next one below.
    if (!(b->flagBits & kDorizezaRushing)) {
        t->terminate();
        return;
    }
    // This counts runs of the thread, not elapsed frames as the attack timer does.
    if (t->scratch[0] > 0) t->scratch[0]--;
    if (t->scratch[0] == 0) {
        b->flagBits &= ~kDorizezaRushing;
        armNextAttack(b);
        t->terminate();
    }
}

void dorizezaThread_MoveCombatRun() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        t->threadId = kDorizezaRun;
        play(b, kAnimDash);
        // Near its place it faces the target; before that it faces the place it runs to.
        if (b->flagBits & kDorizezaNearPlace) b->lookAtTarget(99999.0f);
        else b->lookAtTgtPos(99999.0f);
        b->flags2 |= 0x1;
        t->step = 1;
        return;
    }
    // The dash is not looped, so a run lasts one animation at most and the main thread then
    // chooses afresh.
    if (b->isAnimDone() || b->atTgtPos(100.0f, 100.0f) || !b->canMove(b->targetDir)) t->terminate();
}

void dorizezaThread_MoveCombatStep() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        const u32 dir = t->params[0];
        // Any direction other than left, front or right is treated as back, here and in the choice
        // of animation.
        t->threadId = dir == kDirLeft    ? kDorizezaStepLeft
                      : dir == kDirFront ? kDorizezaStepForward
                      : dir == kDirRight ? kDorizezaStepRight
                                         : kDorizezaStepBack;
        play(b, dir == kDirLeft ? kAnimLeft : dir == kDirFront ? kAnimDash : dir == kDirRight ? kAnimRight : kAnimBack);
        faceGoal(b);
        b->flags2 |= 0x1;
        t->step = 1;
        return;
    }
    if (b->isAnimDone() || arrived(b, 1.0f) || !b->canMove(goalHeading(b))) t->terminate();
}

namespace {
// Side, side, then the last step; turning to the target.
void stepAround(u32 last, bool byObj) {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    const u32 side = t->params[0] == kDirLeft ? kAnimLeft : kAnimRight;
    if (t->step == 0) {
        t->threadId = static_cast<u16>(last == kAnimDash ? (t->params[0] == kDirLeft ? 18 : 19)
                                                        : (t->params[0] == kDirLeft ? 20 : 21));
        play(b, side);
        if (byObj) b->lookAtObj(b->target, 99999.0f);
        else b->lookAtTarget(99999.0f);
        b->flags2 |= 0x1;
        t->step = 1;
        return;
    }
    if (!b->isAnimDone()) return;
    // Each finished animation starts the next: step 1 plays the side again, step 2 the last move,
    // step 3 ends. Forward to the left is thus left, left, dash, and backward ends with the back
    // step.
    if (t->step == 1) {
        play(b, side);
        t->step = 2;
    } else if (t->step == 2) {
        play(b, last);
        t->step = 3;
    } else {
        t->terminate();
    }
}
}  // namespace

void dorizezaThread_MoveCombatStepAroundForward() { stepAround(kAnimDash, true); }
void dorizezaThread_MoveCombatStepAroundBack() { stepAround(kAnimBack, false); }

void dorizezaThread_MoveCombatTurn() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        t->threadId = t->params[0] == kDirLeft ? kDorizezaTurnLeft : kDorizezaTurnRight;
        mscai_actorSetTurnAnimation(b, static_cast<int>(t->params[0]), kAnimTurnLeft, kAnimTurnRight);
        b->lookAtTarget(99999.0f);
        t->step = 1;
        return;
    }
    // Reaching the heading ends the turn early; the end of the animation ends it in any case.
    if (b->isAnimDone() || mscai_obj3dCheckStopTurn(b, static_cast<int>(t->params[0]), goalHeading(b), 99999.0f))
        t->terminate();
}

void dorizezaThread_Uncorner() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    switch (t->step) {
    case 0:
        t->threadId = kDorizezaUncorner;
        b->lookAtObj(b->target, 99999.0f);
        b->flags2 = (b->flags2 & ~0x2u) | 0x1u;
        // At most six runs of the dash; its end, arrival or a blocked way can stop it sooner.
        t->scratch[0] = 6;
        play(b, kAnimDash);
        t->step = 1;
        return;
    case 1: {
        if (t->scratch[0] > 0) t->scratch[0]--;
        const bool over = t->scratch[0] == 0 || b->isAnimDone() || arrived(b, 1.0f) || !b->canMove(b->getFacing());
        if (!over) return;
        // The enemies' side steps out of a corner, the side chosen from where the player stands, up to two.
        eDir dir;
        u32 anim;
        if (!npc_uncornerSide(b, &dir, &anim)) {
            t->terminate();
            return;
        }
        // scratch[1] keeps the chosen side and scratch[2] the side steps begun. Falling through
        // with step 2 starts the first of them in this same run, without waiting for the dash to
        // finish.
        t->scratch[1] = dir;
        t->scratch[2] = 0;
        t->step = 2;
        [[fallthrough]];
    }
    default: {
        if (t->step == 3 && !b->isAnimDone()) return;
        const eDir dir = static_cast<eDir>(t->scratch[1]);
        if (t->scratch[2] >= 2 || !b->canMove(dir)) {
            t->terminate();
            return;
        }
        // The creature plays its own side animations; from npc_uncornerSide only the direction is
        // used.
        play(b, dir == kDirLeft ? kAnimLeft : kAnimRight);
        t->scratch[2]++;
        t->step = 3;
        return;
    }
    }
}

void dorizezaThread_Teleport() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    switch (t->step) {
    case 0:
        t->threadId = kDorizezaTeleport;
        watchCreature(b);
        play(b, kAnimStand, true);
        // The pause leaves the camera time on the standing creature before it vanishes.
        t->sleep = 50;
        t->step = 1;
        return;
    case 1:
        watchCreature(b);
        // The weapon is let go while the creature still exists, so it is not removed along with
        // its thief.
        b->inventory.dropStealWeapon();
        sound(b, kSoundTeleport);
        if (gSfxManager) {
            Point4d at = *b->getPosition();
            Vector3d posVar(1.0f, 0.0f, 1.0f), velVar(0.32f, 0.0f, 0.32f), gravity(0.0f, 0.008f, 0.0f);
            gSfxManager->createUndeadIsh(&at);
            gSfxManager->createUndeadDebris(&at, &posVar, &velVar, &gravity, 1.3f, 0.66f, b);
        }
        play(b, kAnimTeleport);
        t->step = 2;
        return;
    default: {
        if (!b->isAnimDone()) return;
        // The record is marked before the creature is removed, which keeps it from being made
        // again.
        b->setLobBaseFlagBit(kLobFlagGone);
        b->kill(kRemoveDelay);
        Camera* c = gameCamera();
        // The camera goes back to the player only if it still watches this creature, so a cut made
        // meanwhile is kept.
        if (c && c->mode == kCamTarget && c->target == b->handle) {
            c->setMode(kCamFollow, false);
            c->setTarget(gPlayer1Handle);
        }
        t->terminate();
        return;
    }
    }
}

void dorizezaThread_DorizezaGetWeapon() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    Point4d* p = dorizezaGetStealWeaponPosition(b);
    if (t->step == 0) {
        t->threadId = kDorizezaGetWeapon;
        play(b, kAnimDash, true);
        if (p) b->lookAtPos(p->x, p->y, p->z, 99999.0f);
        b->turnSpeed = 0.785398f;
        t->step = 1;
        return;
    }
    // The place is asked for on each run and the heading renewed, because the weapon can move. If
    // it has no place just now, the last heading stays.
    if (p) b->lookAtPos(p->x, p->y, p->z, 99999.0f);
    if (!arrived(b, 2.0f)) return;
    takeWeapon(b, b->inventory.stolenWeapon);
    t->terminate();
}

void dorizezaThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (t->step == 0) {
        b->lookAtTgtPos(99999.0f);
        t->step = 1;
        return;
    }
    if (!b->atTgtPos(100.0f, 100.0f)) return;
    b->stopLookAt();
    t->terminate();
}

// ---- hits and death -------------------------------------------------------------------------

void dorizezaKnockb_trigger() {
    // The creature is found through the path's owner here, not through the running thread as in
    // the thread functions.
    Boss* b = g_curr_path ? creatureOf(g_curr_path->owner ? g_curr_path->owner->obj : nullptr) : nullptr;
    if (!b || !g_curr_trigger || !g_curr_trigger->sender) return;
    // Each hit with a sender costs a fixed 5 points, whatever the weapon: 12 points become 7, then
    // 2, and the third hit kills.
    b->life.addHitPoint(-5.0f);
    if (b->life.hitPoints > 0.0f) return;
    // The old threads go first, so neither the main thread nor a running action works against the
    // death thread.
    b->path.killAllThreads();
    b->path.spawnThread(dorizezaKnockb_Die);
}

void dorizezaKnockb_Die() {
    _Thread* t = g_curr_thread;
    Boss* b = currentCreature();
    if (!t || !b) return;
    if (carrying(b)) b->inventory.dropStealWeapon();
    if (director()->dorizezaSpawnUndeadCue(b->groupId)) {
        // The group is handed over directly and the cue bit cleared, so dorizezaSpawnUndead does
        // not hand it over again.
        b->flagBits &= ~kDorizezaUndeadCue;
        director()->fUndeadSpawnGroupId = b->spawnGroupId;
    }
    sound(b, kSoundDeath);
    burst(b);
    b->setLobBaseFlagBit(kLobFlagGone);
    b->kill(kRemoveDelay);
    t->terminate();
}

// ---- called from the player's reaction and the animation commands -----------------------------------

bool dorizezaPickUpWeapon(Boss* b) {
    if (!b) return false;
    // stolenWeapon must already name the weapon; this only turns it into a held one.
    takeWeapon(b, b->inventory.stolenWeapon);
    return true;
}

bool dorizezaAttackSFX(Boss* b) {
    if (!b) return false;
    burst(b);
    return true;
}
bool dorizezaExplodeSFX(Boss* b) { return dorizezaAttackSFX(b); }
bool dorizezaTeleportSFX(Boss* b) { return dorizezaAttackSFX(b); }

bool dorizezaUpdateAttackCounter(Boss* b) {
    if (!b) return false;
    // Counts an attack from outside the attack thread, with the same limit on the number of
    // attacks.
    armNextAttack(b);
    return true;
}

// Judged by the animation alone, so it is also true during the pause that opens the teleport.
bool dorizezaIsIdle(Boss* b) { return b && b->anim == kAnimStand; }
bool dorizezaDropWeapon(Boss* b) { return b && b->inventory.dropStealWeapon(); }
bool dorizezaAtTgtPos(Boss* b, float r) { return b && arrived(b, r); }

Point4d* dorizezaGetStealWeaponPosition(Boss* b) {
    // The result points to one shared point that the next call overwrites, so callers use it at
    // once or copy it.
    static Point4d at;
    Player* p = thePlayer();
    const eWeapon w = b ? b->inventory.stolenWeapon : kWeaponNone;
    if (!p || w == kWeaponNone) return nullptr;
    // The bow is an object of its own and gives its position directly. The other weapons are taken
    // from the player's inventory models.
    if (w == kWeaponBow) {
        Obj3D* bow = p->bow && p->bow->obj && p->bow->obj->is3D() ? static_cast<Obj3D*>(p->bow->obj) : nullptr;
        if (!bow) return nullptr;
        at = *bow->getPosition();
        return &at;
    }
    Hier* h = p->inventory.getWeaponHier(w);
    if (!h) return nullptr;
    Matrix m;
    h->GetJointMatrix(0, &m);
    // Row 3 of the first joint's matrix is its translation, which serves as the weapon's place.
    at = Point4d(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
    return &at;
}
