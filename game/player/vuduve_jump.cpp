// The player's jumps, climb-ups, hang and ladders: the edge ahead decides the
// move, and each thread plays its fixed animations, slides onto the landing
// point and switches collision off and back on around it.
#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_internal.h"

namespace {

constexpr float kPiF = 3.14159265f;

float tune(u32 slot) { return game_tune.getData(slot); }

// Copies the raw bits, because the scratch slots hold plain integers too, such as slot 3 in
// vuduveThread_MoveJumpDown2. A plain conversion on the way in would turn 0.25 into 0.
float scratchFloat(const _Thread* t, int i) {
    float f;
    std::memcpy(&f, &t->scratch[i], sizeof f);
    return f;
}

void setScratchFloat(_Thread* t, int i, float f) { std::memcpy(&t->scratch[i], &f, sizeof f); }

void zeroVelocity(Player* p) { p->velocity = Vector3d(0.0f, 0.0f, 0.0f); }

// Only entry 0 of the hierarchy, the root, is put back to no offset. The count is tested first
// because a model may have no entries to write to.
void resetRootOffset(Player* p) {
    EngObj3D* m = p->getEngObj3D();
    if (m && m->hierCount) m->hiers[0].rootOffset = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
}

// The landing point and the direction of the move become the player's target.
void fetchTarget(Player* p, u32 eJump) {
    Point4d t;
    mscai_actorGetJumpTargetPosAndDir(p, eJump, &t);
    p->setTargetPos(t.x, t.y, t.z);
    // The fourth component carries the heading of the move, not a homogeneous w. climbHigh and
    // startClimb later give it straight to setFacing.
    p->targetDir = t.w;
}

void slide(Player* p, float f) { mscai_obj3dSlideToLocation(p, &p->targetPos, f); }
void slideXZ(Player* p) { mscai_obj3dSlideXZToLocation(p, &p->targetPos, 0.25f); }

// Step 0 of climbLow. The target is fetched before lookAtTgtDir so that targetDir already belongs
// to this jump when the turn is asked for. Environment collision stays off afterwards, and
// climbLow has to switch it back on itself.
void airborneSetup(Player* p, u32 eJump) {
    zeroVelocity(p);
    resetRootOffset(p);
    p->status |= kStatusNoGravity;
    p->collider.enableInvisibleCollision(false);
    fetchTarget(p, eJump);
    p->lookAtTgtDir(99999.0f);
    p->collider.enableEnvCollision(false);
    p->flags3 |= 0x4u;
}

bool grounded(Player* p) { return (p->path.signals & kSignalGround) != 0; }

// Rumble needs both the player's option to be on and a pad manager to exist; otherwise the call
// does nothing.
void feedback(u32 slot) {
    if (Game::fPlayer1ForceFeedbackOn && gPadManager) gPadManager->startFeedback(slot, 0);
}

void landingSound(Player* p) {
    if (gSoundManager) gSoundManager->playSound(252, p->getPosition(), nullptr);
}

// The weapon comes back out after the tuned delay unless there was none.
void schedulePullOut(Player* p, bool honourBlock) {
    if (p->prevWeapon == kWeaponNone) return;
    // With honourBlock set, a weapon change in progress cancels the pull-out. MoveHang and
    // GetOffLadder ask for that, while climbHigh passes false and schedules it regardless.
    if (honourBlock && (p->flags3 & kPlayerFlags3WeaponChange)) return;
    p->pullOutPrevWeapon(true, tune(169));
}

// A weapon in hand is put away first by a child thread.
void putAwayFirst(Player* p) {
    // Clearing prevWeapon matters at the end of the move: schedulePullOut tests it, and a value
    // left from earlier would bring out a weapon the player was not holding. Callers set their
    // next step before calling and return straight after.
    if (p->currWeapon == kWeaponNone) p->prevWeapon = kWeaponNone;
    else p->path.spawnThread(vuduveThread_PutAwayWeapon, 0, 0);
}

void dropStealthLocks(Player* p) {
    // The loop variable is a reference to the slot, so the assignment empties the array itself. A
    // handle that no longer leads to an actor is skipped but still cleared.
    for (ObjHandle*& h : p->stealthLocks) {
        if (Actor* a = actor_of(h)) a->setStealthLock(kStealthLockNone);
        h = nullptr;
    }
    p->stealthLockCnt = 0;
    p->killComboStage = kKillComboNone;
}

void end(_Thread* t) { t->terminate(); }

}  // namespace

// ---- tables -------------------------------------------------------------------------------

VuduveJumpChoice vuduve_jumpOfKind(u32 kind) {
    // Kinds 1 to 6 each have their own thread, 8 is the first jump down, and 9 to 13 share the
    // second. Anything else, 0 and 7 included, gives a null thread, which vuduveCheckSpawnJump
    // takes as no jump. The number beside each thread is the one that thread passes to fetchTarget
    // as a constant of its own, so the two must be changed together.
    switch (kind) {
    case 1: return {vuduveThread_MoveJump, 1};
    case 2: return {vuduveThread_MoveJumpUp1, 2};
    case 3: return {vuduveThread_MoveJumpUp2, 3};
    case 4: return {vuduveThread_MoveJumpUp3, 4};
    case 5: return {vuduveThread_MoveJumpUp4, 5};
    case 6: return {vuduveThread_MoveJumpUp5, 6};
    case 8: return {vuduveThread_MoveJumpDown1, 10};
    case 9: case 10: case 11: case 12: case 13: return {vuduveThread_MoveJumpDown2, 10};
    default: return {nullptr, 0};
    }
}

// The gait at the edge sets the horizontal launch speed and a delay. Running gives 0.1 and 0.25,
// the fast stealth walk 0.06 and 0.5, and any other animation 0.04 and 0.5. MoveJumpDown2 uses the
// delay twice: before the launch, and again in the air before it starts to brake.
void vuduve_dropLaunch(u32 anim, float* speed, float* delay) {
    if (anim == kAnimRun || anim == kAnimCombatRun) *speed = 0.1f, *delay = 0.25f;
    else if (anim == kAnimStealthWalkFast) *speed = 0.06f, *delay = 0.5f;
    else *speed = 0.04f, *delay = 0.5f;
}

// ---- the jump check ---------------------------------------------------------------------

bool vuduveCheckSpawnJump() {
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return false;
    const VuduveJumpChoice c = vuduve_jumpOfKind(mscai_actorCheckJump(p));
    if (!c.thread) return false;
    // A jump leaves roof mode first: the camera goes to mode 1, the move mode becomes stealth, and
    // the stealth locks with their kill combo stage are dropped, so none of them lasts into the
    // jump.
    if (p->moveMode == kMoveRoof) {
        p->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        if (Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr) cam->setMode(1, false);
        p->setMoveMode(kMoveStealth);
        dropStealthLocks(p);
    }
    _Thread* t = g_curr_thread;
    if (!t) return false;
    // The main thread must survive the jump, so it gets a child. Any other thread is turned into
    // the jump thread in place, and its earlier function does not carry on.
    if (t == p->path.mainThread) p->path.spawnThread(c.thread);
    else t->reset(c.thread);
    return true;
}

// ---- the leap off an edge ---------------------------------------------------------------

void vuduveThread_MoveJump() {
    // A step machine called again and again: step 0 sets up the take-off, 1 slides and then
    // launches, 2 waits for contact, and 3 plays the landing out. Each call does one step's work
    // and returns, so whatever must outlast a call lives in the thread or the player.
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        t->threadId = 44;
        // If the animation cannot start, the thread ends here, before gravity, collision or the
        // target have been touched.
        if (!vuduve_setAnim(p, 49, 0, 4, 0, 1.0f)) return end(t);
        p->stopLookAt();
        zeroVelocity(p);
        p->status |= kStatusNoGravity;
        p->collider.enableInvisibleCollision(false);
        fetchTarget(p, 1);
        p->lookAtTgtDir(99999.0f);
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    case 1:
        // The slide covers frames 0 to 4 only; the rest of the take-off animation plays without
        // it.
        if (vuduve_currFrame(p) < 5) slide(p, 0.25f);
        if (!vuduve_animDone(p)) return;
        vuduve_setAnim(p, 52, 0, 4, 0, 1.0f);
        p->stopLookAt();
        p->status &= ~kStatusNoGravity;
        // Gravity is back on by now, and the launch replaces the old velocity. Facing 0 gives (0,
        // -0.14, 0.2) and a quarter turn gives (0.2, -0.14, 0), so the horizontal speed is 0.2
        // whatever the heading.
        p->velocity = Vector3d(0.2f * std::sin(p->getFacing()), -0.14f, 0.2f * std::cos(p->getFacing()));
        t->step = 2;
        return;
    case 2: {
        const u32 s = p->path.signals;
        if (!(s & (kSignalGround | kSignalWall))) return;
        vuduve_setAnim(p, 50, 0, 4, 0, 1.0f);
        // Ground contact stops everything. A wall alone takes away only the horizontal part, so
        // the downward speed is kept. When both signals are set, the ground wins.
        if (s & kSignalGround) zeroVelocity(p);
        else p->velocity.x = p->velocity.z = 0.0f;
        t->step = 3;
        return;
    }
    default:
        if (vuduve_animDone(p)) end(t);
        return;
    }
}

// ---- climb-ups ----------------------------------------------------------------------------

namespace {

// Shared by the two low climbs. up2 adds a flag at the start and allows an earlier finish; the
// steps are otherwise the same.
void climbLow(u32 anim, u32 eJump, bool up2) {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        if (!vuduve_setAnim(p, anim, 0x80000, 4, 0, 1.0f)) return end(t);
        airborneSetup(p, eJump);
        if (up2) p->flags2 |= 0x4000u;
        t->step = 1;
        return;
    case 1:
        // Frames 0 to 3 slide toward the landing point, and the first call at frame 4 or later
        // stops the look-at and moves on.
        if (vuduve_currFrame(p) < 4) {
            slideXZ(p);
            return;
        }
        p->stopLookAt();
        t->step = 2;
        return;
    default:
        // Collision stays off through frame 11 while the body passes the edge. From frame 12 it is
        // switched on in each call, which also covers an animation that skips past frame 12
        // exactly.
        if (vuduve_currFrame(p) >= 12) p->collider.enableEnvCollision(true);
        // The second climb may go to idle from frame 47 without waiting for its animation to
        // finish.
        if (vuduve_animDone(p) || (up2 && vuduve_currFrame(p) >= 47)) {
            vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
            end(t);
        }
        return;
    }
}

// The high climbs: the weapon away, the climb animation, and either the end
// (3) or a hang (4 and 5).
void climbHigh(u32 anim, u32 eJump, int which) {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        // The target is taken before the weapon goes away, while the player still stands where the
        // jump check found the edge. The step is advanced before the child is spawned, so the next
        // run goes on with the climb and does not spawn again.
        fetchTarget(p, eJump);
        t->step = 1;
        putAwayFirst(p);
        return;
    case 1:
        if (!vuduve_setAnim(p, anim, 0x80000, 4, 0, 1.0f)) return end(t);
        zeroVelocity(p);
        if (which != 5) p->flags2 |= 0x800u;
        p->status |= kStatusNoGravity;
        p->setFacing(p->targetDir);
        p->lookAtTgtDir(99999.0f);
        p->collider.enableEnvCollision(false);
        p->flags3 |= 0x4u;
        t->step = 2;
        return;
    case 2:
        // Climb 3 slides during frames 0 to 7. Climbs 4 and 5 only wait for frame 4 here and do
        // their sliding in the last step.
        if (which == 3) {
            if (vuduve_currFrame(p) < 8) {
                slideXZ(p);
                return;
            }
        } else if (vuduve_currFrame(p) < 4) {
            return;
        }
        p->stopLookAt();
        t->step = 3;
        return;
    default:
        if (which == 3) {
            if (!vuduve_animDone(p)) return;
            vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
            schedulePullOut(p, false);
            return end(t);
        }
        p->collider.enableEnvCollision(false);
        // The slide starts late, at frame 15 for climb 4 and 14 for climb 5, and goes on until the
        // animation ends.
        if (vuduve_currFrame(p) >= (which == 4 ? 15u : 14u)) slideXZ(p);
        // The same thread becomes the hang, so the idle animation and the weapon are left to
        // MoveHang.
        if (vuduve_animDone(p)) t->reset(vuduveThread_MoveHang);
        return;
    }
}

}  // namespace

void vuduveThread_MoveJumpUp1() { climbLow(66, 2, false); }
void vuduveThread_MoveJumpUp2() { climbLow(68, 3, true); }
void vuduveThread_MoveJumpUp3() { climbHigh(64, 4, 3); }
void vuduveThread_MoveJumpUp4() { climbHigh(65, 5, 4); }
void vuduveThread_MoveJumpUp5() { climbHigh(48, 6, 5); }

void vuduveThread_MoveHang() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    // The hang does its own setup of gravity, collision and root offset, so it does not depend on
    // which climb led to it.
    if (t->step == 0) {
        if (!vuduve_setAnim(p, 53, 0, 4, 0, 1.0f)) return end(t);
        p->stopLookAt();
        zeroVelocity(p);
        resetRootOffset(p);
        p->status |= kStatusNoGravity;
        p->collider.enableInvisibleCollision(false);
        p->collider.enableEnvCollision(false);
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    }
    if (!vuduve_animDone(p)) return;
    // In this level, finishing the hang also ends the level. Rewards are handed out only when all
    // challenges are done, but the exit happens either way, and the flags are set before exitLevel
    // is called.
    if (game.levelManager.level == 28) {
        if (game.levelManager.checkAllChallengeDone()) game.levelManager.checkLevelChallengeRewards();
        Game::sFlags |= 0x20010000000ull;
        game.exitFlags |= kExitHang;
        game.exitLevel(2);
    }
    vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
    schedulePullOut(p, true);
    end(t);
}

// ---- jumps down ---------------------------------------------------------------------------

void vuduveThread_MoveJumpDown1() {
    // Four animations in a row: 59 for the take-off, 60 for the fall, 61 for the landing, and then
    // the end. The fall has no time limit; only the ground signal leads out of step 3. Gravity is
    // not changed here.
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        t->threadId = 44;
        if (!vuduve_setAnim(p, 59, 0, 4, 0, 1.0f)) return end(t);
        p->collider.enableInvisibleCollision(false);
        fetchTarget(p, 10);
        p->lookAtTgtDir(99999.0f);
        p->flags2 |= 0x4000u;
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    case 1:
        if (vuduve_currFrame(p) < 4) {
            slide(p, 0.25f);
            return;
        }
        p->stopLookAt();
        t->step = 2;
        return;
    case 2:
        if (!vuduve_animDone(p)) return;
        vuduve_setAnim(p, 60, 0, 4, 0, 1.0f);
        t->step = 3;
        return;
    case 3:
        if (!grounded(p)) return;
        vuduve_setAnim(p, 61, 0, 4, 0, 1.0f);
        feedback(618);
        landingSound(p);
        t->step = 4;
        return;
    default:
        if (vuduve_animDone(p)) end(t);
        return;
    }
}

void vuduveThread_MoveJumpDown2() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    // scratch: 0 timer, 1 launch speed, 2 delay, 3 invisible walls switched off
    switch (t->step) {
    case 0: {
        t->threadId = 44;
        const u32 cur = vuduve_currAnim(p);
        // A player already running or in the fast stealth walk keeps that gait over the edge.
        // Others are given one: the fast stealth walk in stealth or roof mode, the normal walk
        // otherwise.
        if (cur != kAnimStealthWalkFast && cur != kAnimRun && cur != kAnimCombatRun) {
            const u32 want =
                (p->moveMode == kMoveStealth || p->moveMode == kMoveRoof) ? kAnimStealthWalkFast : kAnimWalk;
            // When the wanted gait is already playing, only its rate is set to 30, so the cycle
            // does not start over.
            if (cur == want) {
                p->animRate = 30.0f;
                if (EngObj3D* m = p->getEngObj3D()) m->setAnimSpeed(30);
            } else {
                vuduve_setAnim(p, want, kAnimLoop, 4, 0, 1.0f);
            }
        }
        fetchTarget(p, 10);
        p->lookAtTgtDir(99999.0f);
        p->flags2 |= 0x4000u;
        t->scratch[3] = 0;
        // Two ways to let the player through at the edge: on surface 22 walls are ignored through
        // a status bit, elsewhere invisible collision is switched off. Slot 3 records the second
        // case so that step 2 switches back only what was switched off.
        if (p->collider.groundSurface == 22) {
            p->collider.resetEnvCollision();
            p->status |= kStatusWallsIgnored;
        } else {
            p->collider.enableInvisibleCollision(false);
            t->scratch[3] = 1;
        }
        float speed, delay;
        // This reads the animation after the choice above, so a player who was standing launches
        // with the values of the gait just given.
        vuduve_dropLaunch(vuduve_currAnim(p), &speed, &delay);
        setScratchFloat(t, 0, 0.0f);
        setScratchFloat(t, 1, speed);
        setScratchFloat(t, 2, delay);
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    }
    case 1: {
        const float timer = scratchFloat(t, 0) + game.frameTime;
        setScratchFloat(t, 0, timer);
        // Both conditions must hold: the delay is over and the collider has left the ground. With
        // a frame time of 1/30 and a delay of 0.25, the eighth call is the first that can launch,
        // and a player still on the ground then goes on waiting.
        if (timer < scratchFloat(t, 2) || (p->collider.flags & kCollGround)) return;
        p->status &= ~kStatusNoGravity;
        const float speed = scratchFloat(t, 1), f = p->getFacing();
        p->velocity = Vector3d(speed * std::sin(f), -0.1f, speed * std::cos(f));
        vuduve_setAnim(p, 88, 0, 4, 0, 1.0f);
        // The timer restarts, so the times in step 2 count from the launch.
        setScratchFloat(t, 0, 0.0f);
        t->step = 2;
        return;
    }
    case 2: {
        const float timer = scratchFloat(t, 0) + game.frameTime;
        setScratchFloat(t, 0, timer);
        // The walls come back 0.25 after the launch, once the edge is behind. Clearing slot 3
        // makes the switch happen once, although this test stays true on later calls.
        if (timer >= 0.25f) {
            if (t->scratch[3]) {
                p->collider.enableInvisibleCollision(true);
                t->scratch[3] = 0;
            }
            p->status &= ~kStatusWallsIgnored;
        }
        if (timer >= scratchFloat(t, 2)) {
            const float h = std::sqrt(p->velocity.x * p->velocity.x + p->velocity.z * p->velocity.z);
            if (h > 0.0f) {
                // Slows the horizontal speed by the frame time per call and keeps its direction.
                // With x 0.03, z 0.04 and a frame time of 0.02, h is 0.05 and k is 0.6, giving
                // 0.018 and 0.024. The clamp stops the speed from turning negative, and the test
                // on h avoids a division by zero.
                const float k = (h - game.frameTime > 0.0f ? h - game.frameTime : 0.0f) / h;
                p->velocity.x *= k;
                p->velocity.z *= k;
            }
        }
        if (!grounded(p)) return;
        p->velocity.x = p->velocity.z = 0.0f;
        vuduve_setAnim(p, 89, 0, 4, 0, 1.0f);
        feedback(603);
        landingSound(p);
        t->step = 3;
        return;
    }
    default:
        if (vuduve_animDone(p)) end(t);
        return;
    }
}

// ---- ladders ------------------------------------------------------------------------------

bool vuduveCheckSpawnClimbLadder(Actor* a) {
    Player* p = a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr;
    if (!p) return false;
    const u32 kind = mscai_actorCheckStartClimbLadder(p);
    if (kind != 8 && kind != 9) return false;
    // The player's running threads are killed before the ladder thread is spawned, so no earlier
    // move goes on steering him. This comes after the kind test, so a false return leaves them
    // running.
    p->path.killAllThreads();
    Point4d t;
    mscai_actorGetLadderTargetPosAndDir(p, &t, kind == 8 ? 8 : 9);
    p->setTargetPos(t.x, t.y, t.z);
    p->targetDir = t.w;
    // The detection point is where the player stands now, with the target heading turned by half a
    // circle as its fourth component. startClimb and climb hand it to mscai_actorAlignToLadder, so
    // it must be set before either thread runs.
    const Point4d* at = p->getPosition();
    *vuduve_ladderDetectPos() = Point4d(at->x, at->y, at->z, msc_sumAngles(p->targetDir, kPiF));
    p->path.spawnThread(kind == 8 ? vuduveThread_StartClimbUpLadder : vuduveThread_StartClimbDownLadder);
    return true;
}


namespace {

void startClimb(bool up) {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        // The step moves on before the child is spawned, so the weapon is put away once.
        t->step = 1;
        putAwayFirst(p);
        return;
    case 1:
        if (!vuduve_setAnim(p, 348, 0, 4, 0, 1.0f)) return end(t);
        p->lookAtTgtDir(99999.0f);
        zeroVelocity(p);
        // Going up, the player is in ladder mode from the start. Going down, he first has to get
        // over the edge: environment collision is off, and ladder mode waits until the last step,
        // when the mounting animation is over.
        if (up) {
            p->status |= 0x2000100u;
            p->setMoveMode(kMoveLadder);
            p->flags2 |= 0x40u | 0x800u;
        } else {
            p->flags2 |= 0x800u;
            p->status |= kStatusNoGravity;
            p->flags2 |= 0x40u;
            p->collider.enableEnvCollision(false);
            resetRootOffset(p);
            p->status |= 0x2000000u;
        }
        slide(p, 0.25f);
        t->step = 2;
        return;
    case 2:
        if (vuduve_currFrame(p) < 4) {
            slide(p, 0.25f);
            return;
        }
        // After the quarter slides of frames 0 to 3, a last slide with 1.0 and a direct setFacing
        // settle position and heading before the mounting animation begins.
        slide(p, 1.0f);
        p->setFacing(p->targetDir);
        p->stopLookAt();
        t->step = 3;
        return;
    case 3:
        // Climbing up aligns to the ladder at once. Climbing down does so only at the very end,
        // after collision is back on and the idle animation is set.
        if (up) {
            vuduve_setAnim(p, 109, 0, 4, 0, 1.0f);
            p->flags3 &= ~0x2u;
            slide(p, 1.0f);
            mscai_actorAlignToLadder(p, vuduve_ladderDetectPos());
            if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) c->hint(1);
        } else {
            vuduve_setAnim(p, 112, 0x80000, 4, 0, 1.0f);
            p->flags3 |= 0x2u;
            slide(p, 1.0f);
        }
        t->step = 4;
        return;
    default:
        if (!up)
            if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) c->hint(0);
        if (!vuduve_animDone(p)) return;
        if (!up) {
            p->setMoveMode(kMoveLadder);
            p->collider.enableEnvCollision(true);
            p->flags2 |= 0x40u;
        }
        vuduve_setAnim(p, kAnimLadderIdle, 0x90000, 4, 0, 1.0f);
        if (!up) mscai_actorAlignToLadder(p, vuduve_ladderDetectPos());
        end(t);
        return;
    }
}

// One thread plays one climbing animation and then falls back to the ladder idle; climbing on
// takes a new thread. Step 0 does not return, so the checks below already run in the first call.
void climb(bool up) {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = up ? kMoveClimbUp : kMoveClimbDown;
        if (!vuduve_setAnim(p, up ? 109 : 113, 0x80000, 4, 0, 1.0f)) return end(t);
        if (up) p->status |= 0x2000000u;
        t->step = 1;
    }
    // When this succeeds it has killed the player's threads, this one among them, and spawned the
    // dismount. Returning at once keeps the old climb from setting an animation over it.
    if (vuduveCheckSpawnGetOffLadder(p)) return;
    // Aligning at frame 0 corrects drift at the start of the animation and leaves the rest of the
    // movement alone.
    if (vuduve_currFrame(p) == 0) mscai_actorAlignToLadder(p, vuduve_ladderDetectPos());
    if (!vuduve_animDone(p)) return;
    vuduve_setAnim(p, kAnimLadderIdle, 0x90000, 4, 0, 1.0f);
    end(t);
}

}  // namespace

void vuduveThread_StartClimbUpLadder() { startClimb(true); }
void vuduveThread_StartClimbDownLadder() { startClimb(false); }
void vuduveThread_ClimbUpLadder() { climb(true); }
void vuduveThread_ClimbDownLadder() { climb(false); }

bool vuduveCheckSpawnGetOffLadder(Actor* a) {
    Player* p = a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr;
    if (!p) return false;
    const u32 kind = mscai_actorCheckGetOffLadder(p);
    if (kind != 8 && kind != 9) return false;
    p->path.killAllThreads();
    // Kind 8 is the top: the target lies 0.6 along negative z in the frame of the wall normal's
    // heading, and 0.1 higher. Kind 9 is the bottom, where the player's own position serves as the
    // target.
    if (kind == 8) {
        const Vector3d back(0.0f, 0.0f, -0.6f);
        Point4d t;
        msc_getPositionRelative(p->getPosition(), mscai_obj3dGetWallNormalYRotation(p), &back, &t);
        p->setTargetPos(t.x, t.y + 0.1f, t.z);
    } else {
        const Point4d* at = p->getPosition();
        p->setTargetPos(at->x, at->y, at->z);
    }
    // The kind travels as the thread's first parameter, because GetOffLadder has to tell top from
    // bottom on each call.
    p->path.spawnThread(vuduveThread_GetOffLadder, kind);
    return true;
}

void vuduveThread_GetOffLadder() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    // A thread started without a parameter is treated as a dismount at the bottom.
    const bool top = t->paramCount > 0 && t->params[0] == 8;
    Point4d lowered = p->targetPos;
    // The slide aims one collider height below the target: a target y of 10 and a height of 2 give
    // 8. It is worked out anew on each call, so the collider's size is not set until the animation
    // is over.
    lowered.y -= p->collider.height;
    if (t->step == 0) {
        if (!vuduve_setAnim(p, top ? 111 : 116, 0, 4, 0, 1.0f)) return end(t);
        if (top) mscai_obj3dSlideToLocation(p, &lowered, 0.25f);
        // The weapon held before the ladder picks the mode: none gives stealth, any other gives
        // normal.
        p->setMoveMode(p->prevWeapon == kWeaponNone ? kMoveStealth : kMoveNormal);
        if (top) {
            p->status |= kStatusNoGravity;
            // Over the top edge the wall would push him back out: collision
            // is off until the thread's end turns it back on.
            p->collider.enableEnvCollision(false);
        } else {
            p->status &= ~kStatusNoGravity;
            p->collider.enableEnvCollision(true);
            p->collider.enableInvisibleCollision(false);
        }
        zeroVelocity(p);
        resetRootOffset(p);
        p->setPitch(0.0f);
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    }
    // At the top the slide goes on through frame 4; at the bottom there is none.
    if (top && vuduve_currFrame(p) < 5) mscai_obj3dSlideToLocation(p, &lowered, 0.25f);
    if (!vuduve_animDone(p)) return;
    if (top) {
        if (level_isTrainingLevel()) p->training.gotOnRoof = 1;
        feedback(618);
    }
    // The size is set after the last use of the collider's height above, and before the idle
    // animation and the weapon's return.
    p->collider.setSize(0.75f, 2.5f);
    vuduve_setAnim(p, kAnimIdle, kAnimLoop, 4, 0, 1.0f);
    schedulePullOut(p, true);
    end(t);
}
