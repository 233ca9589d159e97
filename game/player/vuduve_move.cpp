// The player's movement threads: walk, run, stop, combat run, steps and side
// walks around a lock, turns, sneaking and the training walk to a point. The
// speed comes from the animations' root motion; these choose the animation,
// its rate and the turn speed, and keep the target direction on the stick.
#include <cmath>
#include <cstring>

#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/engObjBase.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_env.h"
#include "player/vuduve_internal.h"
#include "player/vuduve_env.h"

namespace {

// Runs the player's movement as threads that are entered again and again, with step telling them
// how far they are. In step 0 a thread picks its animation and sets up the player; later passes
// read the stick and either go on, terminate or hand the thread to another function through reset.
// The threads share the player's target direction, turn speed and animation rate.
// vuduveSetMoveAnim sets the animation and its rate, so the turn speeds, which depend on the
// current animation, are set after it.
constexpr float kPiF = 3.14159265f;
// Stick and facing this far apart count as a reversal, which the run and the stealth walk don't
// steer through but end on.
constexpr float k135 = 135.0f * kPiF / 180.0f;
constexpr float k90 = 90.0f * kPiF / 180.0f;
constexpr float kRunGravity = -0.015696f;

// The step threads compare the current animation with these numbers to learn which way they are
// going. The two side walks serve combat and stealth alike.
enum : u32 {
    kAnimCombatStepFront = 35,
    kAnimCombatStepBack = 36,
    kAnimSideWalkLeft = 37,
    kAnimSideWalkRight = 38,
    kAnimCombatStepLeft = 40,
    kAnimCombatStepRight = 41,
    kAnimTurnLeft = 44,
    kAnimTurnRight = 45,
    kAnimCombatTurnLeft = 46,
    kAnimCombatTurnRight = 47,
    kAnimStealthTurnLeft = 56,
    kAnimStealthTurnRight = 57,
    kAnimRoofTurnLeft = 74,
    kAnimRoofTurnRight = 75,
    kAnimStealthStepBack = 78,
    kAnimSmallTurnLeft = 121,
    kAnimSmallTurnRight = 122,
    kAnimStealthSmallTurnLeft = 123,
    kAnimStealthSmallTurnRight = 124,
    kAnimCombatSmallTurnLeft = 408,
    kAnimCombatSmallTurnRight = 409,
};

float tune(u32 slot) { return game_tune.getData(slot); }

// An exact comparison, because the value is a marker and not an angle. It has to be tested before
// the angle goes into any angle arithmetic.
bool neutral(float angle) { return angle == kPadNoAngle; }

// The target direction follows the stick, or stays on the facing.
void followStick(Player* p) {
    const float a = vuduve_stickAngle();
    p->targetDir = neutral(a) ? p->getFacing() : a;
}

void endThread(_Thread* t) { t->terminate(); }

// A roof edge ahead or a wall behind turns the running thread into the roof
// start or the back-to-the-wall move; true when it did.
bool roofEdge(Player* p, _Thread* t) {
    // A result of 10 means no edge; other values are handed on as the new thread's parameter.
    // After true the caller must return at once, since the thread now belongs to another function.
    const u32 side = vuduveCheckStartRoofStealth(p->handle);
    if (side == 10) return false;
    t->reset(vuduveThread_StartRoofStealth, side);
    return true;
}

bool wallBehind(Player* p, _Thread* t) {
    bool outside = false;
    if (!vuduveCheckBackAgainstWall(p->handle, &outside)) return false;
    t->reset(vuduveThread_BackAgainstWall, outside ? 1u : 0u);
    return true;
}

// Scratch slots are not floats, so the bits are copied in and out unchanged. A slot written by
// setScratchFloat must be read back here with the same index.
float scratchFloat(const _Thread* t, int i) {
    float f;
    std::memcpy(&f, &t->scratch[i], sizeof f);
    return f;
}

void setScratchFloat(_Thread* t, int i, float f) { std::memcpy(&t->scratch[i], &f, sizeof f); }

void setWalkTurnSpeed(Player* p) {
    // Reads the animation now playing, so it has to run after the choice for this pass or the turn
    // speed lags one pass behind.
    p->turnSpeed = vuduve_currAnim(p) == kAnimWalk ? tune(155) : p->baseTurnSpeed;
}

void setSneakTurnSpeed(Player* p) {
    p->turnSpeed = vuduve_currAnim(p) == kAnimStealthWalk ? tune(153) : tune(154);
}

void cameraFreeze() {
    Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr;
    // Only sets the bit; the turns that call this do not clear it again when they end.
    if (c) c->flags |= 1u;
}

// The tint of the running player's dust.
constexpr float kDustTint[3] = {0.55f, 0.5f, 0.45f};

void playFootstep(Player* p, u32 id) {
    // The id as the actor's own; -3 plays nothing.
    const int own = mscai_actorTranslateSound(p, static_cast<int>(id));
    if (own != -3 && gSoundManager && p->model) gSoundManager->playSound(own, p->getPosition(), nullptr);
}

void footsteps(Player* p) {
    const u32 id = vuduve_footstepSound(vuduve_currAnim(p), vuduve_currFrame(p), game.frameCounter,
                                        game.debug.enableEnvParticles != 0);
    if (id == kNoFootstep) return;
    // Only the running step goes on to raise dust; the two walking steps just sound.
    if (id != 194) {
        playFootstep(p, id);
        return;
    }
    // [not built yet: SfxManager::createFootPrint (Footprints and blood)] a footprint, not on surfaces
    // 15, 16 and 22.
    playFootstep(p, id);
    // Six puffs of the ground's dust: two at the feet and one 0.4 to each side along x and along z.
    if (!gSfxManager || !p->model) return;
    const Point4d at = *p->getPosition();
    const float offsets[6][2] = {{0, 0}, {0, 0}, {0.4f, 0}, {-0.4f, 0}, {0, 0.4f}, {0, -0.4f}};
    for (const auto& o : offsets) {
        sfxDustPoint d{Point4d(at.x + o[0], at.y, at.z + o[1], 1.0f), kDustTint[0], kDustTint[1], kDustTint[2]};
        gSfxManager->createDust(&d.position, static_cast<u8>(p->collider.groundSurface));
    }
}

}  // namespace

// Names the sound for the frames on which a foot lands. Odd game frames are skipped, so an
// animation frame that stays up for two game frames sounds once: frame 8 shown on game frames 100
// and 101 sounds on 100 only. A running step needs envParticles, and without it there is no sound
// either.
u32 vuduve_footstepSound(u32 anim, u32 frame, u32 frameCounter, bool envParticles) {
    if (frameCounter & 1) return kNoFootstep;
    if (anim == kAnimStealthWalk && (frame == 0 || frame == 31)) return 190;
    if (anim == kAnimWalk && (frame == 2 || frame == 12)) return 193;
    if ((anim == kAnimRun || anim == kAnimCombatRun) && (frame == 8 || frame == 19) && envParticles) return 194;
    return kNoFootstep;
}

// ---- the move animation -------------------------------------------------------------------

float vuduveCalcMoveAnimSpeed(ObjHandle*, float* speed) {
    *speed = vuduve_padSpeed();
    // The stick's push goes back through speed and the wanted rate is the result. Both tuned
    // values are read again by vuduveSetMoveAnim, so the two functions work from the same limits.
    return vuduve_askedMoveRate(*speed, tune(157), tune(158));
}

// Fails only without a player or without a model that has bones. It is called on each moving pass,
// so the rate eases step by step toward what the stick asks for.
bool vuduveSetMoveAnim(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    EngObj3D* m = p ? p->getEngObj3D() : nullptr;
    if (!m || !m->hierCount) return false;
    float speed = 0.0f;
    const float asked = vuduveCalcMoveAnimSpeed(h, &speed);
    const float slowest = tune(158);
    // Eased before the choice, so that a change of animation can still replace the eased value
    // with the slowest rate or with 30. If a choice asks for both, 30 wins.
    p->animRate = vuduve_easeMoveRate(p->animRate, asked, slowest);
    VuduveMoveAnimInput in{};
    in.onStairs = (p->flags2 & kPlayerFlags2OnStairs) != 0;
    in.weapon = p->currWeapon;
    in.moveMode = p->moveMode;
    in.padSpeed = speed;
    in.walkLimit = tune(157);
    in.alertState = p->alertState;
    in.currAnim = vuduve_currAnim(p);
    in.currFrame = vuduve_currFrame(p);
    in.timeInAnim = p->timeInCurrAnim;
    const VuduveMoveAnimChoice c = vuduve_chooseMoveAnim(in);
    if (c.change) {
        vuduve_setAnim(p, c.anim, kAnimLoop, c.blend, c.startFrame, 1.0f);
        if (c.setSlowRate) p->animRate = slowest;
        if (c.setFullRate) p->animRate = 30.0f;
    }
    // The model gets whole numbers only, so 22.9 plays as 22. The fraction stays in animRate, so
    // slow easing is not lost between passes.
    m->setAnimSpeed(static_cast<u32>(p->animRate));
    return true;
}

bool vuduveSetCombatStepAnim(ObjHandle* h, u32 dir) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    // Front and back loop for as long as the stick holds. Left and right play once, because
    // vuduveThread_MoveCombatStep waits for them to finish and then goes over to a side walk.
    switch (dir) {
    case kDirFront: return vuduve_setAnim(p, kAnimCombatStepFront, kAnimLoop, 4, 0, 1.0f);
    case kDirBack: return vuduve_setAnim(p, kAnimCombatStepBack, kAnimLoop, 4, 0, 1.0f);
    case kDirLeft: return vuduve_setAnim(p, kAnimCombatStepLeft, 0, 4, 0, 1.0f);
    case kDirRight: return vuduve_setAnim(p, kAnimCombatStepRight, 0, 4, 0, 1.0f);
    default: return false;
    }
}

bool vuduveSetStealthStepAnim(ObjHandle* h, u32 dir) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    u32 anim;
    switch (dir) {
    case kDirFront:
        // The push decides between the slow and the fast walk. If the right one is already playing
        // it is left alone, since the step thread calls this on each pass and would otherwise
        // restart it at frame 0. The other directions have no such check and are set once.
        anim = vuduve_stickSpeed() < tune(157) ? kAnimStealthWalk : kAnimStealthWalkFast;
        if (vuduve_currAnim(p) == anim) return true;
        break;
    case kDirBack: anim = kAnimStealthStepBack; break;
    case kDirLeft: anim = kAnimSideWalkLeft; break;
    case kDirRight: anim = kAnimSideWalkRight; break;
    default: return false;
    }
    return vuduve_setAnim(p, anim, kAnimLoop, 4, 0, 1.0f);
}

// ---- walk, run, stop --------------------------------------------------------------------

void vuduveThread_MoveRun() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        p->lookAtPad1(99999.0f);
        followStick(p);
        p->status &= ~0x10000000u;
        t->threadId = kMoveRun;
        p->flags2 |= 0x1u;
        if (!vuduveSetMoveAnim(p->handle)) {
            endThread(t);
            return;
        }
        setWalkTurnSpeed(p);
        p->flags2 &= ~kFlags2FullPush;
        p->gravity = kRunGravity;
        t->step = 1;
        return;
    }
    followStick(p);
    // When one of these checks takes effect, the pass stops here, before the stick tests and
    // before the move animation is set again.
    if (vuduveCheckSpawnPickupWeapon(p)) return;
    if (vuduveCheckSpawnJump() || vuduveCheckSpawnClimbLadder(p)) return;
    const float a = vuduve_stickAngle();
    // The neutral test comes first, so the marker value never reaches the angle difference or
    // vuduve_canMove below.
    if (neutral(a) || p->lock != kLockNone || msc_getAngleDiff(a, p->getFacing()) >= k135) {
        endThread(t);
        return;
    }
    // A blocked way goes over to the stop animation, whereas letting go of the stick just ends the
    // thread.
    if (!vuduve_canMove(p, a)) {
        t->reset(vuduveThread_MoveStop);
        return;
    }
    vuduveSetMoveAnim(p->handle);
    setWalkTurnSpeed(p);
    // Comes last, so that the step is judged by the animation chosen in this pass.
    footsteps(p);
}

// Plays the walk once instead of looping it. A push at or above the walk limit hands over to the
// run; otherwise the thread ends with the animation or when the stick is let go.
void vuduveThread_MoveWalk() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = kMoveWalk;
        if (!vuduve_setAnim(p, kAnimWalk, 0, 4, 0, 1.0f)) {
            endThread(t);
            return;
        }
        p->lookAtPad1(99999.0f);
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    followStick(p);
    if (vuduve_stickSpeed() >= tune(157)) {
        t->reset(vuduveThread_MoveRun);
        return;
    }
    if (vuduve_animDone(p) || neutral(vuduve_stickAngle())) endThread(t);
}

// Does not read the stick, so once begun the stop plays through to its end.
void vuduveThread_MoveStop() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        p->status |= kStatusNoRootMotion2;
        // 70 with the left foot forward.
        const bool leftForward = mscai_actorIsLeftFootForward(p);
        if (!vuduve_setAnim(p, leftForward ? kAnimStopLeft : kAnimStopRight, 0, 4, 0, 1.0f)) {
            endThread(t);
            return;
        }
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    if (vuduve_animDone(p)) endThread(t);
}

// Loops until the stick is released or a lock is taken. Unlike vuduveThread_MoveRun it does not
// end when the stick swings back; the target direction just follows.
void vuduveThread_MoveCombatRun() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = kMoveCombatRun;
        if (!vuduve_setAnim(p, kAnimCombatRun, kAnimLoop, 4, 0, 1.0f)) {
            endThread(t);
            return;
        }
        p->lookAtPad1(99999.0f);
        t->step = 1;
        return;
    }
    followStick(p);
    if (neutral(vuduve_stickAngle()) || p->lock != kLockNone) endThread(t);
}

// ---- steps and side walks around a lock ----------------------------------------------------

void vuduveThread_MoveCombatSideWalk() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    if (t->step == 0) {
        t->threadId = side == kDirLeft ? kMoveSideWalkLeft : kMoveSideWalkRight;
        if (!vuduve_setAnim(p, side == kDirLeft ? kAnimSideWalkLeft : kAnimSideWalkRight, kAnimLoop, 4, 0, 1.0f)) {
            endThread(t);
            return;
        }
        p->lookAtLock(99999.0f);
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    if (neutral(vuduve_stickAngle()) || vuduve_motionFrozen(p)) {
        endThread(t);
        return;
    }
    if (vuduve_stickSpeed() >= 0.8f) t->reset(vuduveThread_MoveCombatStep, side);
}

// Front and back stay in step 1 and loop. Left and right play their step there and, if the stick
// still points that way, go on in step 2 with the side walk.
void vuduveThread_MoveCombatStep() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 dir = t->params[0];
    if (t->step == 0) {
        t->threadId = dir == kDirFront  ? kMoveCombatStepFront
                      : dir == kDirBack ? kMoveCombatStepBack
                      : dir == kDirLeft ? kMoveCombatStepLeft
                                        : kMoveCombatStepRight;
        if (!vuduveSetCombatStepAnim(p->handle, dir)) {
            endThread(t);
            return;
        }
        p->lookAtLock(99999.0f);
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    const float a = vuduve_stickAngle();
    const u32 anim = vuduve_currAnim(p);
    // Tested before the relative direction in the conditions below, so a released stick never gets
    // its marker value compared as a direction.
    const bool stop = neutral(a) || vuduve_motionFrozen(p);
    // The direction is taken from the animation now playing. The step ends as soon as the stick
    // leaves that quarter or the lock is gone.
    if (t->step == 1 && (anim == kAnimCombatStepFront || anim == kAnimCombatStepBack)) {
        const u32 want = anim == kAnimCombatStepFront ? kDirFront : kDirBack;
        if (stop || p->lock == kLockNone || static_cast<u32>(msc_getRelDir4(p->getFacing(), a)) != want)
            endThread(t);
        return;
    }
    if (t->step == 1) {
        // From frame 18 the step may already pass into the side walk, so the player doesn't have
        // to wait for its very end.
        if (!vuduve_animDone(p) && vuduve_currFrame(p) < 18) return;
        // Cleared ahead of the two tests that can end the thread, so the bit is off whichever way
        // the step goes on.
        p->status &= ~0x400000u;
        if (stop) {
            endThread(t);
            return;
        }
        const bool left = anim == kAnimCombatStepLeft;
        const u32 side = left ? kDirLeft : kDirRight;
        if (static_cast<u32>(msc_getRelDir4(p->getFacing(), a)) != side) {
            endThread(t);
            return;
        }
        vuduve_setAnim(p, left ? kAnimSideWalkLeft : kAnimSideWalkRight, kAnimLoop, 4, 0, 1.0f);
        t->step = 2;
        return;
    }
    // In step 2 one of the two side walks is playing, so not left means right.
    const u32 side = anim == kAnimSideWalkLeft ? kDirLeft : kDirRight;
    if (stop || p->lock == kLockNone || static_cast<u32>(msc_getRelDir4(p->getFacing(), a)) != side) endThread(t);
}

// ---- turns ------------------------------------------------------------------------------

void vuduveThread_MoveTurn() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        // The parameter is whole degrees kept as unsigned. The signed cast brings back negative
        // values: -90 is read as -90 and not as some four billion.
        const float target = msc_normalizeAngle(static_cast<float>(static_cast<s32>(t->params[0])) * kPiF / 180.0f);
        const float facing = p->getFacing();
        const float d = msc_getAngleDiff(facing, target);
        const bool left = msc_towardLeft(facing, target);
        u32 anim;
        float speed;
        if (p->moveMode == kMoveStealth) {
            anim = left ? kAnimStealthTurnLeft : kAnimStealthTurnRight;
            // The turn is passed on as a share of 135 degrees, or of 90 degrees in the alert case.
            // A turn of 90 degrees gives about 0.67 in the first and 1.0 in the second.
            speed = d / 2.3562f;
        } else if (p->alertState != 0) {
            anim = left ? kAnimCombatTurnLeft : kAnimCombatTurnRight;
            speed = d / 1.5708f;
        } else {
            anim = left ? kAnimTurnLeft : kAnimTurnRight;
            speed = d / 2.3562f;
        }
        if (!vuduve_setAnim(p, anim, 0, 0, 0, speed)) {
            endThread(t);
            return;
        }
        cameraFreeze();
        p->stopLookAt();
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    if (vuduve_animDone(p)) endThread(t);
}

// Turns the model itself, a little each pass, while the animation only accompanies it. Letting go
// of the stick ends the turn wherever it has got to.
void vuduveThread_MoveTurn90less() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const float target = msc_normalizeAngle(static_cast<float>(static_cast<s32>(t->params[0])) * kPiF / 180.0f);
    if (t->step == 0) {
        p->flags2 &= ~kFlags2FullPush;
        // The starting rate is 2.5 degrees per pass. It is kept in the thread's scratch memory
        // because local variables don't last from one pass to the next.
        setScratchFloat(t, 0, 0.043633f);
        const bool left = msc_towardLeft(p->getFacing(), target);
        u32 anim = left ? kAnimSmallTurnLeft : kAnimSmallTurnRight;
        if (p->moveMode == kMoveStealth) anim = left ? kAnimStealthSmallTurnLeft : kAnimStealthSmallTurnRight;
        else if (p->alertState != 0) anim = left ? kAnimCombatSmallTurnLeft : kAnimCombatSmallTurnRight;
        vuduve_setAnim(p, anim, 0, 0, 0, 0.0f);
        t->step = 1;
        return;
    }
    if (neutral(vuduve_stickAngle())) {
        endThread(t);
        return;
    }
    // Each pass derives the new rate from the last one and the stick's push. At a steady 2.5
    // degrees, 40 degrees would take 16 passes.
    const float rate = vuduve_smallTurnRate(scratchFloat(t, 0), vuduve_stickSpeed());
    setScratchFloat(t, 0, rate);
    // When the rest is no more than one step, the facing is set exactly, so the turn can't
    // overshoot and swing back.
    if (msc_getAngleDiff(p->getFacing(), target) <= rate) {
        p->setFacing(target);
        endThread(t);
        return;
    }
    if (p->model) p->model->rotateYTo(target, rate);
}

// On a roof the player ends up facing along the wall; anywhere else the general half-turn
// animation does the work.
void vuduveThread_MoveTurn180() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        bool started;
        if (p->moveMode == kMoveRoof) {
            // The side is judged from the old facing, so this has to come before setFacing. The
            // new facing is the wall's normal plus 90 degrees for left or 270 for right, and it is
            // set only if the animation has started.
            const float w = mscai_obj3dGetWallNormalYRotation(p);
            const bool left = msc_towardLeft(p->getFacing(), w);
            started = vuduve_setAnim(p, left ? kAnimRoofTurnLeft : kAnimRoofTurnRight, 0, 4, 0, 1.0f);
            if (started) p->setFacing(msc_sumAngles(w, left ? kPiF / 2.0f : 3.0f * kPiF / 2.0f));
        } else {
            started = vuduve_setAnim(p, kAnimTurn180, 0, 4, 0, 1.0f);
        }
        if (!started) {
            endThread(t);
            return;
        }
        cameraFreeze();
        p->stopLookAt();
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    if (p->moveMode == kMoveRoof) {
        // Repeated on each pass, so the player stays lined up with the cliff direction while the
        // turn plays.
        vuduve_braceWallToDir(p, p->cliffDir, 0.75f);
    }
    // The half turn may be cut short from frame 14 on if the stick is pushed past 0.5. With a push
    // of 0.4 it plays to the end.
    if (vuduve_animDone(p) ||
        (vuduve_currAnim(p) == kAnimTurn180 && vuduve_currFrame(p) >= 14 && vuduve_padSpeed() > 0.5f))
        endThread(t);
}

// ---- sneaking and the training walk -------------------------------------------------------

void vuduveThread_MoveStealthWalk() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        p->lookAtPad1(99999.0f);
        followStick(p);
        if (!vuduveSetMoveAnim(p->handle)) {
            endThread(t);
            return;
        }
        setSneakTurnSpeed(p);
        p->flags2 &= ~kFlags2FullPush;
        t->step = 1;
        return;
    }
    followStick(p);
    if (vuduve_motionFrozen(p)) {
        endThread(t);
        return;
    }
    // The edge is checked before the animation and the stick, and a hit returns at once because
    // the thread has been given a new function.
    if (roofEdge(p, t)) return;
    if (vuduveCheckSpawnJump() || vuduveCheckSpawnClimbLadder(p)) return;
    vuduveSetMoveAnim(p->handle);
    setSneakTurnSpeed(p);
    if (wallBehind(p, t)) return;
    const float a = vuduve_stickAngle();
    if (vuduve_animDone(p) || neutral(a) || !vuduve_canMove(p, a) || msc_getAngleDiff(a, p->getFacing()) >= k135)
        endThread(t);
}

// Keeps stepping in the direction it was given while the stick stays in that quarter and at least
// one stealth lock remains.
void vuduveThread_MoveStealthStep() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 dir = t->params[0];
    if (t->step == 0) {
        if (!vuduveSetStealthStepAnim(p->handle, dir)) {
            endThread(t);
            return;
        }
        p->lookAtTarget(99999.0f);
        t->step = 1;
        return;
    }
    const float a = vuduve_stickAngle();
    if (neutral(a) || static_cast<u32>(msc_getRelDir4(p->getFacing(), a)) != dir) {
        endThread(t);
        return;
    }
    // Only the front step has two speeds, so only it is looked at again on each pass as the push
    // changes.
    if (dir == kDirFront) vuduveSetStealthStepAnim(p->handle, dir);
    if (wallBehind(p, t) || roofEdge(p, t)) return;
    if (p->stealthLockCnt == 0 || !vuduve_canMove(p, a) || vuduve_motionFrozen(p)) endThread(t);
}

// Walks with the player's look fixed on a given point. The stick must keep pointing roughly there:
// with the point at 0 degrees, a stick at 80 goes on and one at 100 ends the walk.
void vuduveThread_MoveToTargetPos() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const Point4d* to = vuduve_moveToTargetPos();
    if (t->step == 0) {
        p->lookAtPos(to->x, to->y, to->z, 99999.0f);
        vuduveSetMoveAnim(p->handle);
        t->step = 1;
        return;
    }
    vuduveSetMoveAnim(p->handle);
    if (wallBehind(p, t) || roofEdge(p, t)) return;
    if (vuduveCheckSpawnClimbLadder(p)) return;
    const float a = vuduve_stickAngle();
    // Released is tested ahead of the angle, for the same reason as in the run, and the direction
    // to the point is worked out anew as the player moves.
    if (vuduve_motionFrozen(p) || neutral(a) || msc_getAngleDiff(a, msc_getAngle(p->getPosition(), to)) > k90)
        endThread(t);
}
