// The player's main state thread, its strategies, the move selector, the
// stealth-kill variant choosers, the idle choice and the trigger handlers.
#include "npc/npc_threads.h"
#include "player/vuduve.h"

#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/mscobj.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_env.h"
#include "player/vuduve_internal.h"
#include "player/vuduve_env.h"

namespace {

// Written together with the position below by vuduve_moveToTargetPos; switching the flag off
// leaves the last position in place.
bool fVuduveMoveToTargetPos = false;
Point4d fVuduveMoveToTargetPosPos(0, 0, 0, 1);

constexpr float kPiF = 3.14159265f;

bool training() { return level_isTrainingLevel(); }

bool motionFrozen(const Player* p) { return training() && p->training.motionFreeze; }

bool lockGroupEmpty(const Player* p, int g) { return p->locks[g].count == 0; }

// Without a pad manager this reads as no keys down, so the mask tests in the strategies simply
// fail.
u64 newKeys() { return gPadManager ? gPadManager->getNewKeyDown(0, false) : 0; }
u64 heldKeys() { return gPadManager ? gPadManager->getKeyDown(0) : 0; }

Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

void setCameraMode(int mode) {
    if (Camera* c = camera()) c->setMode(mode, false);
}

// The null test on the camera's target keeps an untargeted camera from matching a player whose
// handle is null.
bool cameraOnPlayer(const Player* p) {
    Camera* c = camera();
    return c && c->target && c->target == p->handle;
}

Obj3D* obj3dOf(ObjHandle* h) {
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}

// Returns true whatever happens, so a strategy can write "return spawn(...)" to start a thread and
// report the frame as taken in one go.
bool spawn(Player* p, void (*fn)(), u32 a = kThreadArgNone, u32 b = kThreadArgNone) {
    p->path.spawnThread(fn, a, b);
    return true;
}

}  // namespace

// ---- helpers the movement threads share --------------------------------------------------

Player* vuduve_threadPlayer() {
    // The class is checked before the downcast, so a thread belonging to another kind of object,
    // or no current thread, gives null. The strategies take their player from here and give up on
    // null, so they have to be called from a thread of the player.
    _Thread* t = g_curr_thread;
    _Obj* o = t ? t->obj() : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

Player* vuduve_playerOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjPlayer ? static_cast<Player*>(h->obj) : nullptr;
}

bool vuduve_setAnim(Player* p, u32 anim, u32 flags, u32 blend, u32 startFrame, float speed) {
    return p->setAnimation(anim, flags, blend, startFrame, 0, speed);
}

u32 vuduve_currAnim(Player* p) { return p->anim; }

u32 vuduve_currFrame(Player* p) { return p->getCurrFrame(); }

// A player without a character (the placeholder box) never plays an animation out.
bool vuduve_animDone(Player* p) {
    // Reports done when there is no engine object or its hierarchy is empty, so a thread waiting
    // for an animation to end moves on instead of waiting forever.
    EngObj3D* m = p->getEngObj3D();
    return !m || !m->hierCount || p->isAnimDone();
}

float vuduve_padSpeed() {
    if (!gPadManager) return 0.0f;
    // A D-pad direction counts as full speed and wins over the stick. vuduve_stickSpeed further
    // down leaves the D-pad out, so the two can differ in the same frame.
    if (gPadManager->getPad(0)->getDPadDir() != kPadDirNone) return 1.0f;
    return gPadManager->getLStickSpeed(0);
}

float vuduve_stickAngle() { return gPadManager ? gPadManager->getAngle(0) : kPadNoAngle; }

int vuduve_stickDir() { return gPadManager ? gPadManager->getDir(0) : kPadDirNone; }

float vuduve_stickSpeed() { return gPadManager ? gPadManager->getLStickSpeed(0) : 0.0f; }

bool vuduve_canMove(Player* p, float angle) { return mscai_actorCanMove(p, angle); }

bool vuduve_motionFrozen(Player* p) { return motionFrozen(p); }

// The flag counts in training levels only; elsewhere a target that was set has no effect on
// movement.
bool vuduve_moveToTarget() { return training() && fVuduveMoveToTargetPos; }

const Point4d* vuduve_moveToTargetPos() { return &fVuduveMoveToTargetPosPos; }

namespace {
bool fVuduveMoveToTargetMarker = false;
}

bool vuduve_moveToTargetPos(bool on, float x, float y, float z, bool marker) {
    // The coordinates are stored only when switching on; a call with on == false ignores x, y and
    // z.
    if (on) fVuduveMoveToTargetPosPos = Point4d(x, y, z, 1.0f);
    fVuduveMoveToTargetPos = on;
    // The marker cannot stay on by itself: switching the target off clears it even if marker is
    // passed as true.
    fVuduveMoveToTargetMarker = on && marker;
    return true;
}

Point4d vuduve_getMoveToTargetPosPos() { return fVuduveMoveToTargetPosPos; }

bool vuduve_moveToTargetMarker() { return fVuduveMoveToTargetMarker; }

// ---- the main thread --------------------------------------------------------------------

namespace {

void alive(Player* p) {
    // A pinned player keeps his posture; otherwise he is put back to standing before the
    // strategies run.
    if (p->posture != kPosturePinned) p->setPosture(kPostureStand, false);
    // Cleared before the strategies and set again below when none of them acts, so a frame taken
    // by a strategy ends with the bit clear.
    p->status &= ~kStatusNoLookAt;
    // Losing control skips just the strategies; the look joint and the idle animation are still
    // kept up to date.
    if (!(p->status & kPlayerStatusNoControl)) {
        // The order is the priority: attack, defend, move, action. The first one to return true
        // ends the frame, so the ones after it are not asked and the idle choice below cannot
        // replace the animation it started.
        if (vuduveAttack_MainStrat() || vuduveDefend_MainStrat() || vuduveMove_MainStrat() ||
            vuduveAction_MainStrat())
            return;
    }
    // The look joint: none without a lock, else 10 with the bow and 22 otherwise.
    const u32 lookJoint = p->lock == kLockNone ? 255u : p->currWeapon == kWeaponBow ? 10u : 22u;
    if (p->lookJoint != lookJoint) p->setLookJoint(lookJoint);
    // After a change of lock the head follows the new one only when lockChangeTimer has run down
    // to zero or below; until then the look is stopped.
    if (p->lock != kLockNone && p->lockChangeTimer <= 0.0f) p->lookAtLock(99999.0f);
    else p->stopLookAt();
    p->status |= kStatusNoLookAt;
    vuduveSetIdleAnim(p->handle, false);
}

// Runs once, on the step from alive to dead, and undoes the ties between the player and other
// actors before the dead flag goes up.
void die(Player* p) {
    p->removeLocks();
    // Goes over the four slots rather than stealthLockCnt, so entries beyond the count are cleared
    // too. The actor's own mark is reset before the pointer is dropped, since afterwards it could
    // not be reached from here.
    for (u32 i = 0; i < 4; i++) {
        if (Actor* a = actor_of(p->stealthLocks[i])) a->setStealthLock(kStealthLockNone);
        p->stealthLocks[i] = nullptr;
    }
    p->stealthLockCnt = 0;
    p->killComboStage = kKillComboNone;
    // On the ferry the dead flag is left off, though the main thread still moves on to its dead
    // step.
    if (!(p->flags2 & kFlags2OnFerry)) p->flags2 |= kPlayerFlags2Dead;
}

void dead(Player* p, _Thread* t) {
    p->setLookJoint(255);
    // The body stays as it is unless the debug switch is set and key bit 64 is newly pressed; the
    // rest of the function is the restart.
    if (!game.debug.disableDeathRestart || !(newKeys() & 64)) return;
    p->flags2 &= ~kPlayerFlags2Dead;
    const Point4d at = *p->getPosition();
    const float facing = p->getFacing();
    p->setPosition(at.x, at.y, at.z);
    p->setFacing(facing);
    vuduve_setAnim(p, vuduve_currAnim(p), 0, 4, 0, 1.0f);
    // Sends the main thread back to its setup step. Step 1 then tests the hit points again, so
    // they must be above zero by that time or die() runs a second time.
    t->step = 0;
    p->path.spawnThread(vuduveThread_Resurrect);
}

}  // namespace

// A state machine on t->step: 0 sets up, 1 is alive, 2 is dead. Setup falls through into the alive
// step and death into the dead step, so neither change costs a frame.
void vuduveThread_Main() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    // While flying or with an active header the step is kept and nothing below runs, so a drop to
    // zero hit points is noticed only after that ends.
    if (vuduve_isFlying() || p->activeHeader) return;
    p->flags2 &= ~kFlags2FullPush;
    switch (t->step) {
    case 0:
        p->stopLookAt();
        vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
        vuduveAddTriggers(p->handle);
        t->step = 1;
        [[fallthrough]];
    case 1:
        // Exactly zero hit points counts as dead.
        if (p->life.hitPoints > 0.0f) {
            alive(p);
            return;
        }
        die(p);
        t->step = 2;
        [[fallthrough]];
    default: dead(p, t); return;
    }
}

// ---- strategies -------------------------------------------------------------------------

bool vuduveAttack_MainStrat() {
    Player* p = vuduve_threadPlayer();
    if (!p || p->moveMode == kMoveLadder) return false;
    const u64 keys = newKeys();
    // With the bow and an arrow in stock this branch always returns, so no stealth kill can start.
    // With no arrows left the bow falls through to the stealth kills below.
    if (p->currWeapon == kWeaponBow && p->inventory.getArrowCnt() >= 1) {
        // One lock group per key, tested in the order 64, 128, 32. With 64 and 128 pressed
        // together group 0 is chosen, and if that group is empty no arrow is fired even when group
        // 1 has a lock.
        int group = keys & 64 ? 0 : keys & 128 ? 1 : keys & 32 ? 2 : -1;
        if (group < 0 || lockGroupEmpty(p, group)) return false;
        p->setLock(static_cast<eLock>(group));
        p->path.spawnThread(vuduveThread_FireArrow);
        return true;
    }
    // A range test, so it depends on the enum order: the modes that allow a stealth kill must lie
    // between kMoveStealth and kMoveRoof.
    if (p->moveMode < kMoveStealth || p->moveMode > kMoveRoof) return false;
    if (!(keys & 64) || !p->grabTarget) return false;
    p->target = p->grabTarget;
    switch (p->moveMode) {
    case kMoveWall: {
        p->moveMode = kMoveStealth;
        setCameraMode(11);
        Obj3D* tgt = obj3dOf(p->target);
        // A target that is not a 3D object gives no bearing, so the player's own facing stands in
        // for it when the side is chosen.
        const float at = tgt ? msc_getAngle(p->getPosition(), tgt->getPosition()) : p->getFacing();
        const u32 dir = msc_towardLeft(p->getFacing(), at) ? kDirLeft : kDirRight;
        const u32 variant = vuduveGetWallStealthMode(p);
        spawn(p, vuduveThread_GrabNailToWall, dir, variant);
        return true;
    }
    case kMoveRoof: {
        p->moveMode = kMoveStealth;
        setCameraMode(11);
        // The choosers want exactly one or exactly two locks, so none, or three and more, ends up
        // as variant 0.
        const u32 variant = p->stealthLockCnt < 2 ? vuduveGetSingleStealthMode(p) : vuduveGetDoubleStealthMode(p);
        spawn(p, vuduveThread_GrabJumpDown, variant);
        return true;
    }
    default: break;
    }
    Obj3D* tgt = obj3dOf(p->target);
    if (p->stealthLockCnt < 2) {
        p->flags3 &= ~0x8u;
        spawn(p, vuduveThread_SingleStealth, vuduveGetSingleStealthMode(p));
    } else {
        // The combo stage is set before the victims' reactions and the player's own combo thread
        // are started.
        p->killComboStage = kKillComboStage0;
        if (!training()) {
            for (u32 i = 0; i < p->stealthLockCnt && i < 4; i++) {
                Actor* v = actor_of(p->stealthLocks[i]);
                // Only actors marked with one of the locks 1 to 3 react. The skip comes before
                // path_pushCurrent, so the push and pop stay paired.
                if (!v || v->stealthLock < kStealthLock1 || v->stealthLock > kStealthLock3) continue;
                path_pushCurrent();
                // Killing comes first; the other way round the new reaction thread would be killed
                // with the old ones.
                v->path.killAllThreads();
                v->path.spawnThread(npcThread_KillComboReaction);
                path_popCurrent();
            }
        }
        p->flags3 &= ~0x8u;
        spawn(p, vuduveThread_StartKillCombo, vuduveGetDoubleStealthMode(p), 0);
    }
    // Reached from the plain stealth mode only, because the wall and roof cases have already
    // returned.
    if (tgt && (tgt->flags3 & 0x100000u)) game.levelManager.setLevelChallengeDone(10, true, 0.0f);
    return true;
}

bool vuduveDefend_MainStrat() {
    Player* p = vuduve_threadPlayer();
    if (!p || p->moveMode == kMoveLadder) return false;
    if (p->currWeapon == kWeaponNone || p->currWeapon == kWeaponBow || !cameraOnPlayer(p)) return false;
    // Tests held keys, not new ones, so a block key kept down starts the block as soon as the
    // other conditions allow it.
    if (!(heldKeys() & Game::fPlayer1BlockKey)) return false;
    p->path.spawnThread(vuduveThread_DefendBlockIdle);
    return true;
}

bool vuduveAction_MainStrat() {
    Player* p = vuduve_threadPlayer();
    if (!p || p->moveMode == kMoveLadder || !(newKeys() & Game::fPlayer1LookKey)) return false;
    if (p->currWeapon == kWeaponBow) {
        // With a lock the press is used up without starting a thread. Returning true also makes
        // alive() skip its look and idle work for this frame.
        if (p->lock != kLockNone) return true;
        if (p->inventory.getArrowCnt() > 0) {
            p->path.spawnThread(vuduveThread_FireArrow2);
            return true;
        }
    }
    p->path.spawnThread(vuduveThread_Look);
    return true;
}

namespace {

bool spawnTurn(Player* p, u32 turn, float target) {
    const u32 deg = static_cast<u32>(vuduve_turnDegrees(target));
    switch (turn) {
    case kTurn180: return spawn(p, vuduveThread_MoveTurn180, deg);
    case kTurnNormal: return spawn(p, vuduveThread_MoveTurn, deg);
    case kTurnSmall: return spawn(p, vuduveThread_MoveTurn90less, deg);
    // No turn needed: false lets vuduveMove_MainStrat go on to its other checks.
    default: return false;
    }
}

}  // namespace

bool vuduveMove_MainStrat() {
    // Tries things in a fixed order: a turn, stepping off the wall, backing against one, the
    // ladder, a jump, and last the ordinary moves. The first that starts a thread ends the
    // function.
    Player* p = vuduve_threadPlayer();
    if (!p) return false;
    Camera* cam = camera();
    if (cam && cam->mode == 8) return false;
    if (motionFrozen(p)) return false;
    const float speed = vuduve_padSpeed();
    const bool locked = p->lock != kLockNone;
    const u32 mode = p->moveMode;
    // On a roof the stick steers whatever the locks are; in normal and stealth mode only without a
    // lock or stealth lock. In other cases targetDir keeps its earlier value. A centred stick
    // falls back to the facing, which asks for no turn.
    if (mode == kMoveRoof || ((mode == kMoveNormal || mode == kMoveStealth) && !locked && p->stealthLockCnt == 0)) {
        const float a = vuduve_stickAngle();
        p->targetDir = a == kPadNoAngle ? p->getFacing() : a;
    }
    VuduveTurnInput ti{};
    ti.moveMode = mode;
    ti.locked = locked;
    ti.timeSinceRun = p->timeSinceRun;
    ti.timeDuringRun = p->timeDuringRun;
    ti.anim = vuduve_currAnim(p);
    ti.animTime = p->timeInCurrAnim;
    ti.speed = speed;
    ti.turnAnimOn = game.debug.turnAnimOn != 0;
    ti.trainingMoveTo = vuduve_moveToTarget();
    ti.facing = p->getFacing();
    ti.target = p->targetDir;
    if (spawnTurn(p, vuduve_chooseTurn(ti), p->targetDir)) return true;
    if (mode == kMoveWall && !vuduve_moveToTarget()) {
        const float a = vuduve_stickAngle();
        // Away from the wall is the facing in a corner, otherwise the opposite of cliffDir. The
        // stick must be within 45 degrees of it: with cliffDir at 0 the reference is 180 degrees,
        // so 150 steps off the wall and 120 does not.
        const float ref = (p->flags3 & kPlayerFlags3WallCorner) ? p->getFacing() : msc_sumAngles(p->cliffDir, kPiF);
        if (a != kPadNoAngle && msc_getAngleDiff(a, ref) <= kPiF / 4.0f) {
            return spawn(p, vuduveThread_OffWall, 0);
        }
    }
    bool outsideCorner = false;
    if (vuduveCheckBackAgainstWall(p->handle, &outsideCorner))
        return spawn(p, vuduveThread_BackAgainstWall, outsideCorner ? 1u : 0u);
    if (vuduveCheckSpawnClimbLadder(p) || vuduveCheckSpawnJump()) return true;
    u32 dir = kPadDirNone;
    // This call can change moveMode, the target and the camera, so the mode read at the top may be
    // out of date from here on.
    const u32 move = vuduveMove_SelectThread(&dir);
    switch (move) {
    case kMoveWalk: spawn(p, vuduveThread_MoveWalk); break;
    case kMoveRun:
        if (vuduve_moveToTarget()) spawn(p, vuduveThread_MoveToTargetPos);
        else spawn(p, vuduveThread_MoveRun);
        break;
    case kMoveCombatRun: spawn(p, vuduveThread_MoveCombatRun); break;
    case kMoveCombatStepFront: spawn(p, vuduveThread_MoveCombatStep, kDirFront); break;
    case kMoveCombatStepBack: spawn(p, vuduveThread_MoveCombatStep, kDirBack); break;
    case kMoveCombatStepLeft: spawn(p, vuduveThread_MoveCombatStep, kDirLeft); break;
    case kMoveCombatStepRight: spawn(p, vuduveThread_MoveCombatStep, kDirRight); break;
    case kMoveSideWalkLeft: spawn(p, vuduveThread_MoveCombatSideWalk, kDirLeft); break;
    case kMoveSideWalkRight: spawn(p, vuduveThread_MoveCombatSideWalk, kDirRight); break;
    case kMoveStealthWalk: spawn(p, vuduveThread_MoveStealthWalk); break;
    case kMoveStealthStepFront: spawn(p, vuduveThread_MoveStealthStep, kDirFront); break;
    case kMoveStealthStepBack: spawn(p, vuduveThread_MoveStealthStep, kDirBack); break;
    case kMoveStealthStepLeft: spawn(p, vuduveThread_MoveStealthStep, kDirLeft); break;
    case kMoveStealthStepRight: spawn(p, vuduveThread_MoveStealthStep, kDirRight); break;
    case kMoveRoofWalk: spawn(p, vuduveThread_MoveStealthRoofWalk, dir); break;
    case kMoveWallWalk:
        // Standing in a wall's corner he turns round it instead.
        if (p->flags3 & kPlayerFlags3WallCorner) spawn(p, vuduveThread_MoveWallRotate, dir);
        else spawn(p, vuduveThread_MoveWallWalk, dir);
        break;
    case kMoveClimbUp: spawn(p, vuduveThread_ClimbUpLadder); break;
    case kMoveClimbDown: spawn(p, vuduveThread_ClimbDownLadder); break;
    case kMoveLeaveRoof: spawn(p, vuduveThread_EndRoofStealth, dir); break;
    default: break;
    }
    // True for every choice but kMoveNone, which keeps alive() from going on to set an idle
    // animation over the move.
    return move != kMoveNone;
}

// Gathers the player and pad state into one input, lets vuduve_selectMove decide, then applies the
// result. It is not a pure query: it may set the target, leave roof mode and switch the camera.
u32 vuduveMove_SelectThread(u32* dir) {
    *dir = kPadDirNone;
    Player* p = vuduve_threadPlayer();
    if (!p || motionFrozen(p)) return kMoveNone;
    VuduveSelectInput in{};
    in.moveMode = p->moveMode;
    in.locked = p->lock != kLockNone;
    in.padDir = vuduve_stickDir();
    in.angle = vuduve_stickAngle();
    in.speed = vuduve_stickSpeed();
    in.facing = p->getFacing();
    in.cliffDir = p->cliffDir;
    in.contactFlags = p->collider.flags;
    in.moveToTarget = vuduve_moveToTarget();
    if (in.moveToTarget) in.headingToTarget = msc_getAngle(p->getPosition(), &fVuduveMoveToTargetPosPos);
    // Asked only when the stick gives a real angle; kPadNoAngle is a marker and not a direction to
    // test.
    if (in.angle != kPadNoAngle) in.canMove = vuduve_canMove(p, in.angle);
    if (in.moveMode == kMoveStealth && in.angle != kPadNoAngle && in.canMove) {
        // Taken from the first stealth lock, so an empty slot sets the target to null and
        // hasTarget to false.
        p->target = p->stealthLocks[0];
        in.hasTarget = p->target != nullptr;
    }
    const VuduveSelectResult r = vuduve_selectMove(in);
    // The mode changes before the caller starts the thread for the returned move, so that thread
    // already begins in stealth mode.
    if (r.leaveRoof) {
        p->moveMode = kMoveStealth;
        setCameraMode(1);
    }
    *dir = r.dir;
    return r.move;
}

// ---- stealth-kill variants ----------------------------------------------------------------

namespace {

// The designer's variant word of the grab target's placed record.
bool grabTargetWord(Player* p, u32* word) {
    // Returns false and leaves *word alone if the grab target is missing, is not an NPC or has no
    // placed record. The callers then use variant 0. The word is read at byte 236 of the record,
    // so this offset has to follow the record's layout.
    _Obj* o = p->grabTarget ? p->grabTarget->obj : nullptr;
    if (!o || o->objClass != kObjNpc || !o->lobBase) return false;
    *word = *reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(o->lobBase) + 236);
    return true;
}

}  // namespace

u32 vuduveGetSingleStealthMode(Player* p) {
    if (!p || p->stealthLockCnt != 1 || training()) return 0;
    if (game.debug.randomStealth) {
        // In debug mode the held keys can pick the variant; the random roll is used only when they
        // leave it open.
        const u32 v = vuduve_singleVariantByKeys(heldKeys());
        return v != kVariantByRandom ? v : vuduve_singleVariantByRandom(mscai_getRandomInt(0, 100));
    }
    u32 word = 0;
    return grabTargetWord(p, &word) ? vuduve_singleVariantOfWord(word) : 0;
}

u32 vuduveGetDoubleStealthMode(Player* p) {
    // Anything but two stealth locks, or a missing sword or taiaha, gives variant 0. The weapons
    // are tested before the training check, so training without both of them also yields 0 and not
    // 1.
    if (!p || p->stealthLockCnt != 2) return 0;
    if (!p->inventory.hasWeapon(kWeaponSword) || !p->inventory.hasWeapon(kWeaponTaiaha)) return 0;
    if (training()) return 1;
    if (game.debug.randomStealth) {
        // Holding key 128 forces variant 1; otherwise the two variants are equally likely.
        if (heldKeys() & 128) return 1;
        return mscai_isDiceRollLessThan(50, 100) ? 0 : 1;
    }
    u32 word = 0;
    return grabTargetWord(p, &word) ? vuduve_doubleVariantOfWord(word) : 0;
}

u32 vuduveGetWallStealthMode(Player* p) {
    // Unlike the single and double choosers this one does not look at the number of stealth locks.
    if (!p || training()) return 0;
    if (game.debug.randomStealth) {
        const u32 v = vuduve_wallVariantByKeys(heldKeys());
        return v != kVariantByRandom ? v : vuduve_wallVariantByRandom(mscai_getRandomInt(0, 100));
    }
    u32 word = 0;
    return grabTargetWord(p, &word) ? vuduve_wallVariantOfWord(word) : 0;
}

// ---- idle -------------------------------------------------------------------------------

bool vuduveSetIdleAnim(ObjHandle* h, bool force) {
    // Collects what the choice depends on, then plays the result. True means an animation or the
    // transition thread was started, false that the current animation goes on.
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    VuduveIdleInput in{};
    in.moveMode = p->moveMode;
    in.wallCorner = (p->flags3 & kPlayerFlags3WallCorner) != 0;
    in.alertState = p->alertState;
    in.onFerry = (p->flags2 & kFlags2OnFerry) != 0;
    in.currAnim = vuduve_currAnim(p);
    in.currDone = vuduve_animDone(p);
    if (ObjHandle* raven = p->getSpirit(0)) {
        in.raven = raven->obj != nullptr;
        Spirit* s = raven->obj && raven->obj->objClass == kObjSpirit
                         ? static_cast<Spirit*>(static_cast<Obj3D*>(raven->obj))
                         : nullptr;
        // Near is measured flat: a raven coming down from high above still counts.
        const bool near = s && msc_getXZDistanceSqr(p->getPosition(), s->getPosition()) < 25.0f;
        // The limit is 25 squared, so 5 units. A raven 3 units off in x and 4 in z is at exactly
        // 25 and not yet near. One that already sits on him counts without the distance test.
        in.ravenHere = s && (spiritRaven_isOnVuduve(s) || (spiritRaven_isTryingToLand(s) && near));
        const _Thread* rt = s ? s->path.currThread : nullptr;
        in.ravenLanding = rt && rt->threadId == 10;
    }
    const VuduveIdleChoice c = vuduve_chooseIdle(in);
    // Done before the early return below, so he stops even when the animation stays the same. The
    // vertical velocity is left alone.
    if (c.zeroVelocity) p->velocity.x = p->velocity.z = 0.0f;
    // force restarts an animation that is already playing, but it does not override a choice that
    // asks for no change.
    if (!c.change || (c.anim == in.currAnim && !force)) return false;
    // Leaving the combat idle, or animation 85, goes through a thread that plays the transition
    // first and then loops the normal idle.
    if ((in.currAnim == kAnimCombatIdle || in.currAnim == 85) && c.anim == kAnimIdle) {
        p->path.spawnThread(vuduveThread_CombatIdleToNormalIdle);
        return true;
    }
    return vuduve_setAnim(p, c.anim, c.flags, 6, 0, 1.0f);
}

void vuduveThread_CombatIdleToNormalIdle() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        // If the transition cannot start, the thread ends here; waiting in step 1 would then watch
        // some other animation.
        if (!vuduve_setAnim(p, kAnimCombatToIdle, 0, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    // Step 1 comes back here frame after frame until the transition has played out.
    if (!vuduve_animDone(p)) return;
    vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
    t->terminate();
}

bool vuduveCheckSpawnTurn() { return false; }

// ---- triggers ---------------------------------------------------------------------------

void vuduveObjCollide_trigger() {
    Trigger* tr = g_curr_trigger;
    Player* p = vuduve_playerOf(gPlayer1Handle);
    // A contact whose sender has gone does nothing.
    Obj3D* door = tr ? obj3dOf(tr->sender) : nullptr;
    // Only objects 834 and 837 are handled; the rest leave the player's target untouched.
    if (!p || !door || (door->objId != 834 && door->objId != 837)) return;
    // Set before the distance test, so the door becomes the target even if he is too far away for
    // a signal.
    p->target = tr->sender;
    Mscobj* m = door->objClass == kObjMscobj ? static_cast<Mscobj*>(door) : nullptr;
    if (!m || !msc_checkCylinderVolume(door->getPosition(), p->getPosition(), 1.0f, 2.0f)) return;
    const u32 sw = levobjGetSwitchId(door);
    // A door in state 2 is signalled to deactivate only if it has a switch id. One in state 3 is
    // signalled to activate only if it is object 834 and has none, so 837 gets no activate signal
    // from here.
    if (m->state == 2 && sw) door->path.setSignal(kSignalDeactivate, p->handle);
    else if (m->state == 3 && door->objId == 834 && !sw) door->path.setSignal(kSignalActivate, p->handle);
}

void vuduveTriggerChangeWeapon_trigger() {
    // Triggers take the player from the global handle rather than from the current thread, as the
    // strategies do.
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return;
    p->path.spawnThread(vuduveThread_ChangeWeapon, p->requestedWeapon, 1);
}

void vuduveWeaponHitEnv_trigger() {
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return;
    // The trail starts to fade before the hit thread is spawned, and that thread is told which
    // wall surface the collider recorded.
    p->weaponTrail.StartDeactivating(1);
    p->path.spawnThread(vuduveThread_WeaponHitEnv, p->collider.weaponWallSurface);
}
