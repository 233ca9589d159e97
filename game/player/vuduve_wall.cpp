// Wall and roof stealth: backing into a wall, shuffling along it and round
// its corners, bracing at a roof edge and shuffling along it; the stealth
// kills from these modes (single kill, nail to the wall, jump down from the
// roof) and the kill combo that chains two or three of them; the counters
// and challenges they raise; the restore after a saved game.
#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/combosfx.h"
#include "player/vuduve.h"
#include "player/vuduve_env.h"
#include "player/vuduve_internal.h"
#include "sound/sound.h"
#include "player/vuduve_env.h"

namespace {

constexpr float kPiF = 3.14159265f;
// Ten and five degrees in radians. The wider one decides when a roof edge has turned a corner and
// when the player is close enough to snap into the braced heading; the narrower one ends the turns
// round corners.
constexpr float k10 = 0.17453f;
constexpr float k5 = 0.087266f;

enum : u32 {
    kAnimBackToWallCorner = 404,
    kAnimBackToWall = 407,
    kAnimOffWall = 77,
    kAnimOffWallLeft = 79,
    kAnimWallShuffleRight = 33,
    kAnimWallShuffleLeft = 34,
    kAnimRoofShuffleRight = 63,
    kAnimRoofShuffleLeft = 73,
    kAnimReachLeft = 93,
    kAnimReachRight = 94,
    kAnimRoofJumpDown = 59,
    kAnimFalling = 60,
    kAnimLanding = 61,
    kSoundStealthKill = 470,
    kThreadBackAgainstWall = 58,
    kThreadOffWall = 59,
    kDirRightSide = 2,
    kDirLeftSide = 6,
    // Larger than any numbered step in the kill threads, so it falls to the default case of their
    // switches, which just plays the sequence out.
    kFinalStep = 9u,
};

Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

// The kill threads ask this before changing the camera mode, so a camera that is following
// something else keeps its mode.
bool cameraFollows(const Player* p) {
    Camera* c = camera();
    return c && c->target && c->target == p->handle;
}

void setCameraMode(int mode, bool cut = false) {
    if (Camera* c = camera()) c->setMode(mode, cut);
}

void play(Player* p, int id) {
    if (gSoundManager && p->model) gSoundManager->playSound(id, p->getPosition(), nullptr);
}

void zeroVelocity(Player* p) { p->velocity = Vector3d(0.0f, 0.0f, 0.0f); }

// Leaves velocity.y alone, so vertical motion goes on while a failed brace stops the sideways
// drift.
void zeroHorizontal(Player* p) { p->velocity.x = p->velocity.z = 0.0f; }

bool training() { return level_isTrainingLevel(); }

void trainingKill(Player* p) {
    if (training()) p->training.kills++;
}

void markMove(u32 entry) { gPlayerMoveCheckList.setDone(entry); }

Actor* targetActor(Player* p) { return actor_of(p->target); }

bool grabSeq(Player* p, u32 anim, u32 partner) { return mscai_actorCheckStartGrabSequence(p, anim, partner); }

// The wall-aligned heading the bracing tests write (the fourth component of
// the target position).
float alignedHeading(const Player* p) { return p->targetPos.w; }

// Adds a quarter turn for side 2 and three quarters for any other value, so an unexpected side is
// treated as left.
float sideHeading(float base, u32 side) { return msc_sumAngles(base, side == kDirRightSide ? kPiF / 2.0f : 3.0f * kPiF / 2.0f); }

// The flag lives in the running thread's scratch. StartKillCombo and StealthCombo2S clear it in
// their first step, so a press made in the thread before must be handed over as a parameter, as
// GrabJumpDown does.
bool comboFlag(const _Thread* t) { return t->scratch[0] != 0; }
void setComboFlag(_Thread* t, bool on) { t->scratch[0] = on ? 1u : 0u; }

// The thread's combo window: a combo key for the given victim sets the flag.
void comboCheck(Player* p, _Thread* t, u32 kind) {
    // The flag latches: after the first hit there is no more key checking and no second sound. A
    // wrong key is ignored here; only the first step of the kill combo punishes it.
    if (comboFlag(t)) return;
    bool wrong = false;
    if (mscai_actorCheckStealthCombo(p, kind, &wrong)) {
        play(p, kSoundStealthKill);
        setComboFlag(t, true);
    }
}

void resetKeyRecords() {
    if (gPadManager) gPadManager->resetKeyRecords(0);
}

bool braceToDir(Player* p, float heading, float distance) { return vuduve_braceWallToDir(p, heading, distance); }

// Braced against the wall behind while shuffling: held at 0.55; a turn of the wall reports a corner.
bool braceWall(Player* p, u32 side, bool* corner) { return vuduve_braceWall(p, static_cast<eDir>(side), corner); }

void drawSword(Player* p) {
    p->setWeaponType(kWeaponSword, false);
    p->pullOutWeapon(kWeaponSword);
}

void putAway(Player* p) {
    p->putBackWeapon();
    p->setWeaponType(kWeaponNone, false);
}

// Replaces whatever the NPC was doing with one reaction thread. The name must match one of the
// three strings exactly, because the old threads are killed before the names are compared. Both
// early returns come before the push, so push and pop stay paired.
void enemyReaction(ObjHandle* h, const char* what) {
    Actor* a = actor_of(h);
    if (!a || a->objClass != kObjNpc) return;
    path_pushCurrent();
    a->path.killAllThreads();
    if (!std::strcmp(what, "GrabJumpDownReaction")) a->path.spawnThread(npcThread_GrabJumpDownReaction);
    else if (!std::strcmp(what, "KillComboReaction")) a->path.spawnThread(npcThread_KillComboReaction);
    else if (!std::strcmp(what, "ReactToStealthComboFailure")) a->path.spawnThread(npcThread_ReactToStealthComboFailure);
    path_popCurrent();
}

}  // namespace

// ---- counters and challenges --------------------------------------------------------------

u32 vuduve_stealthChallengeAt(eStealthCounter c, u32 n) {
    // The count is compared for equality, so a challenge is reported at the moment its count is
    // reached and not on later raises. The third single kill gives 11, the fourth gives 0, the
    // ninth gives 5. Zero means there is no challenge to complete.
    switch (c) {
    case kStealthCountSingle: return n == 3 ? 11 : n == 9 ? 5 : 0;
    case kStealthCountTwoCombo: return n == 2 ? 6 : 0;
    case kStealthCountWall: return n == 1 ? 7 : 0;
    case kStealthCountRoof: return n == 6 ? 12 : 0;
    case kStealthCountThreeCombo: return n == 2 ? 17 : 0;
    default: return 0;
    }
}

u32 vuduve_raiseStealthCounter(eStealthCounter c) {
    LevelManager& lm = game.levelManager;
    // Indexed directly by the counter enum, so the order here must follow eStealthCounter, and the
    // range check below must come before the lookup.
    static constexpr u32 kPairs[] = {LevelManager::kCounterSingleStealth, LevelManager::kCounterTwoKillCombos,
                                     LevelManager::kCounterWallKills, LevelManager::kCounterRoofKills,
                                     LevelManager::kCounterThreeKillCombos};
    if (c > kStealthCountThreeCombo) return 0;
    const u8 n = lm.raiseChallengeCounter(kPairs[c]);
    const u32 id = vuduve_stealthChallengeAt(c, n);
    if (id) game.levelManager.setLevelChallengeDone(static_cast<s32>(id), true, 0.25f);
    return id;
}

namespace {

// GrabJumpDown sets this bit after landing, so kills that follow a jump from the roof also count
// as roof kills. Each kill in a combo calls this for itself: a full three-kill combo after a jump
// raises the counter by three.
void roofKillCount(Player* p) {
    if (p->flags3 & 0x8u) vuduve_raiseStealthCounter(kStealthCountRoof);
}

}  // namespace

// ---- the wall -----------------------------------------------------------------------------

void vuduveThread_BackAgainstWall() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = kThreadBackAgainstWall;
        // During the backing-in animation the player faces into the wall. The facing is flipped by
        // half a turn only when the idle animation takes over, so the two changes must stay
        // together.
        p->setFacing(p->cliffDir);
        const bool outside = t->params[0] == 1;
        vuduve_setAnim(p, outside ? kAnimBackToWallCorner : kAnimBackToWall, 0x200000, 0, 0, 2.0f);
        p->collider.setSize(0.55f, 2.5f);
        p->collider.wallDetectRange = 2.0f;
        if (Camera* c = camera()) c->flags |= 1u;
        zeroVelocity(p);
        t->step = 1;
    }
    // Runs on every frame of the animation, the first included, to hold the player 0.55 from the
    // wall, the same figure as the collider size set above. With no wall to hold to, the
    // horizontal speed is cleared.
    if (!braceToDir(p, p->cliffDir, 0.55f)) zeroHorizontal(p);
    if (!vuduve_animDone(p)) return;
    vuduve_setAnim(p, kAnimWallIdle, 0x10000, 4, 0, 1.0f);
    p->setFacing(msc_sumAngles(p->cliffDir, kPiF));
    p->setMoveMode(kMoveWall);
    if (cameraFollows(p)) setCameraMode(9);
    zeroVelocity(p);
    p->stopLookAt();
    // Drops corner and missing-wall marks left from an earlier brace, so the first shuffle starts
    // from a straight wall. MoveWallWalk reads the second flag to choose how to leave the wall.
    p->flags3 &= ~kPlayerFlags3WallCorner;
    p->flags2 &= ~kPlayerFlags2NoWallBehind;
    t->terminate();
}

void vuduveThread_OffWall() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    if (t->step == 0) {
        t->threadId = kThreadOffWall;
        // No side means no step-off animation: the thread turns straight into the stealth walk. A
        // real side plays its animation first and lets the thread end when that is done.
        if (side == 0 || side == kThreadArgNone) {
            p->setMoveMode(kMoveStealth);
            setCameraMode(11);
            t->reset(vuduveThread_MoveStealthWalk);
            return;
        }
        vuduve_setAnim(p, side == kDirLeftSide ? kAnimOffWallLeft : kAnimOffWall, 0, 4, 0, 1.0f);
        p->setMoveMode(kMoveStealth);
        setCameraMode(11);
        t->step = 1;
        return;
    }
    if (vuduve_animDone(p)) {
        p->status &= ~0x1000u;
        t->terminate();
    }
}

void vuduveThread_MoveWallWalk() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    const u32 anim = side == kDirRightSide ? kAnimWallShuffleRight : kAnimWallShuffleLeft;
    // If the shuffle animation can't be started, the thread ends before it braces or moves the
    // player. On later frames the step is 1 and the animation is left alone.
    if (t->step == 0 && vuduve_currAnim(p) != anim && !vuduve_setAnim(p, anim, 0x10000, 4, 0, 1.0f)) {
        t->terminate();
        return;
    }
    bool corner = false;
    if (!braceWall(p, side, &corner)) {
        zeroVelocity(p);
        if (training() && vuduve_moveToTarget()) {
            t->terminate();
            return;
        }
        // The wall has been lost, so this thread becomes the one that leaves it. The side is
        // passed on only when the missing-wall flag is set, which gives the step-off animation;
        // otherwise 0 goes straight to the stealth walk.
        t->reset(vuduveThread_OffWall, (p->flags2 & kPlayerFlags2NoWallBehind) ? side : 0u);
        return;
    }
    if (!corner) {
        p->setFacing(alignedHeading(p));
        p->flags3 &= ~kPlayerFlags3WallCorner;
        // The first braced frame only releases the scripted flag. The stick is not read until the
        // next frame, so a shuffle lasts at least that long.
        if (t->step == 0) {
            p->flags2 &= ~kPlayerFlags2Scripted;
            t->step = 1;
            return;
        }
        const float a = vuduve_stickAngle();
        // The player has his back to the wall, so the direction of travel is a quarter turn from
        // his facing. The stick may stray 75 degrees from it: facing 0 and shuffling right, travel
        // is 90, a stick at 20 is 70 off and goes on, one at 10 is 80 off and stops. The no-angle
        // value must be tested first, as it is not a direction.
        const float dir = sideHeading(p->getFacing(), side);
        if (a == kPadNoAngle || msc_getAngleDiff(a, dir) > 1.3090f) {
            zeroVelocity(p);
            t->terminate();
        }
        return;
    }
    // Stays set until the turn is finished or a straight stretch of wall is braced again. In
    // training the shuffle stops at the corner and no turn is started.
    p->flags3 |= kPlayerFlags3WallCorner;
    if (training()) {
        t->terminate();
        return;
    }
    // Stores the headings before and after the corner in slots that depend on the side: going
    // right the new heading is in slot 1, going left it is in slot 0. MoveWallRotate picks the
    // slot by the same rule, so the two must change together.
    if (side == kDirRightSide) {
        p->threadFacing[0] = p->getFacing();
        p->threadFacing[1] = alignedHeading(p);
    } else {
        p->threadFacing[0] = alignedHeading(p);
        p->threadFacing[1] = p->getFacing();
    }
    t->reset(vuduveThread_MoveWallRotate, side);
}

void vuduveThread_MoveWallRotate() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    if (t->step == 0) {
        const u32 anim = side == kDirRightSide ? kAnimWallShuffleRight : kAnimWallShuffleLeft;
        if (vuduve_currAnim(p) != anim) vuduve_setAnim(p, anim, 0x10000, 4, 0, 1.0f);
        p->targetDir = side == kDirRightSide ? p->threadFacing[1] : p->threadFacing[0];
        p->lookAtTgtDir(99999.0f);
        // Half a degree in radians.
        p->turnSpeed = 0.0087266f;
        t->step = 1;
        return;
    }
    // Within five degrees counts as arrived. The facing is not snapped here; the next shuffle sets
    // it from the brace.
    if (msc_getAngleDiff(p->getFacing(), p->targetDir) <= k5) {
        p->flags3 &= ~kPlayerFlags3WallCorner;
        t->terminate();
        return;
    }
    // Letting go of the stick ends the turn partway with the corner flag still set. MoveWallWalk
    // clears it on the next braced frame without a corner.
    if (vuduve_stickAngle() == kPadNoAngle) {
        vuduve_setAnim(p, kAnimWallIdle, 0x210000, 4, 0, 1.0f);
        t->terminate();
    }
}

// ---- the roof -----------------------------------------------------------------------------

void vuduveThread_StartRoofStealth() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        vuduve_setAnim(p, kAnimStealthIdle, 0x10000, 4, 0, 1.0f);
        p->targetDir = alignedHeading(p);
        p->lookAtTgtDir(99999.0f);
        t->step = 1;
    }
    // Holds the player 0.75 from the surface in the cliff direction while he turns, the same
    // distance braceCliff keeps during the shuffle.
    if (!braceToDir(p, p->cliffDir, 0.75f)) zeroHorizontal(p);
    // The last ten degrees are snapped: with a target of 90, a facing of 81 is set to 90 at once.
    // Roof mode and its camera begin only then, so until the turn arrives the thread keeps running
    // in the old mode.
    if (msc_getAngleDiff(p->getFacing(), p->targetDir) <= k10) {
        p->setFacing(p->targetDir);
        setCameraMode(10, true);
        p->setMoveMode(kMoveRoof);
        zeroVelocity(p);
        t->terminate();
    }
}

void vuduveThread_EndRoofStealth() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    p->threadSpare = 0;
    p->setMoveMode(kMoveStealth);
    setCameraMode(1);
    t->terminate();
}

// Looks for the surface at the spot the player is about to shuffle to, not where he stands.
// Headings use sine for x and cosine for z, so 0 points along +z. At the origin with cliffDir 0
// and the right side, the ray runs from (1, 1, 0) to (1, 1, 2.5). On failure the two outputs are
// left untouched.
bool vuduve_braceCliffTest1(Player* p, u32 side, float* distance, float* normalHeading) {
    const Point4d* pos = p->getPosition();
    const float s = sideHeading(p->cliffDir, side);
    Point4d from(pos->x + std::sin(s), pos->y + 1.0f, pos->z + std::cos(s), 1.0f);
    Point4d to(from.x + 2.5f * std::sin(p->cliffDir), from.y, from.z + 2.5f * std::cos(p->cliffDir), 1.0f);
    gameCollideResult r{};
    if (!evcollis_check(kEnvCollisAny, &from, &to, 99999.0f, &r, 0)) return false;
    // With this debug switch on, a hit counts only if its strip carries the 0x40 bit; with it off,
    // any hit will do.
    if (game.debug.useRoofTag && !(r.strip && (r.strip->kind & 0x40))) return false;
    *distance = std::sqrt((r.point.x - from.x) * (r.point.x - from.x) + (r.point.z - from.z) * (r.point.z - from.z));
    *normalHeading = msc_normalizeAngle(std::atan2(r.normal[0], r.normal[2]));
    return true;
}

// Kept as the edge tests they stand beside; they never report a hit.
bool vuduve_braceCliffTest2(Player*, u32, float*, float*) { return false; }
bool vuduve_braceCliffTest3(Player*, u32, float*, float*) { return false; }

// Finds the edge beside the player and steers him to 0.75 from it. It also rewrites cliffDir and
// the aligned heading, which the roof threads read afterwards, so it must run before them in a
// frame. When it fails, both headings keep their old values.
bool vuduve_braceCliff(Player* p, u32 side, bool* corner) {
    *corner = false;
    if (p->collider.flags & 0x1100u) return false;
    float d = 0.0f, n = 0.0f;
    if (!vuduve_braceCliffTest1(p, side, &d, &n)) return false;
    zeroHorizontal(p);
    // The normal points out of the surface, so half a turn from it is the heading into the
    // surface, which is what cliffDir holds.
    const float e = msc_sumAngles(n, kPiF);
    // A change of more than ten degrees from the last cliffDir is a corner. The measured distance
    // is then replaced by the ideal one, so neither correction below applies and the player stands
    // still while he turns.
    if (msc_getAngleDiff(e, p->cliffDir) > k10) {
        *corner = true;
        d = 0.75f;
    }
    p->targetPos.w = sideHeading(e, side);
    // Stored after the corner test, since that test needs the old heading. The next call measures
    // from this one, so a gentle curve is followed in small changes without being taken for a
    // corner.
    p->cliffDir = e;
    // A quarter of the error becomes speed, away from the surface when too close and towards it
    // when too far. At 0.55 the error is 0.2 and the push is 0.05 along the normal; at 0.95 it is
    // 0.05 the other way. At exactly 0.75 the horizontal speed stays zero.
    if (d < 0.75f) {
        p->velocity.x = (0.75f - d) * 0.25f * std::sin(n);
        p->velocity.z = (0.75f - d) * 0.25f * std::cos(n);
    } else if (d > 0.75f) {
        p->velocity.x = (d - 0.75f) * 0.25f * std::sin(e);
        p->velocity.z = (d - 0.75f) * 0.25f * std::cos(e);
    }
    return true;
}

void vuduveThread_MoveStealthRoofWalk() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    bool corner = false;
    // Losing the edge only stops the shuffle. Unlike on the wall, the move mode is not changed
    // here.
    if (!vuduve_braceCliff(p, side, &corner)) {
        zeroVelocity(p);
        t->terminate();
        return;
    }
    if (corner) {
        // A corner takes priority over everything below: on such a frame no animation is set up,
        // no time is counted and the stick is not read.
        p->path.spawnThread(vuduveThread_MoveRoofRotate, side);
        return;
    }
    if (t->step == 0) {
        p->setFacing(alignedHeading(p));
        const u32 anim = side == kDirRightSide ? kAnimRoofShuffleRight : kAnimRoofShuffleLeft;
        if (vuduve_currAnim(p) != anim) vuduve_setAnim(p, anim, 0x10000, 4, 0, 1.0f);
        p->threadTimer = 0.0f;
        p->flags2 &= ~kPlayerFlags2Scripted;
        t->step = 1;
        return;
    }
    p->threadTimer += game.frameTime;
    const float a = vuduve_stickAngle();
    // For the first half second the stick is ignored, so a tap still gives a short shuffle. After
    // that it must stay within 60 degrees of the facing, which on the roof already points along
    // the edge: facing 90, a stick at 40 goes on and one at 20 stops.
    if (p->threadTimer > 0.5f && (a == kPadNoAngle || msc_getAngleDiff(a, p->getFacing()) >= 1.0472f)) {
        t->terminate();
        return;
    }
    if (vuduve_motionFrozen(p)) t->terminate();
}

void vuduveThread_MoveRoofRotate() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    if (t->step == 0) {
        vuduve_setAnim(p, side == kDirRightSide ? kAnimRoofShuffleRight : kAnimRoofShuffleLeft, 0x10000, 4, 0, 1.0f);
        // This is the heading braceCliff wrote when it reported the corner, pointing along the new
        // edge.
        p->targetDir = alignedHeading(p);
        p->lookAtTgtDir(99999.0f);
        p->flags2 &= ~kPlayerFlags2Scripted;
        p->turnSpeed = 0.029671f;
        p->status |= 0x20000000u;
        t->step = 1;
        return;
    }
    // The stick is not looked at, so unlike the turn at a wall corner this one runs to its end
    // unless motion is frozen.
    if (msc_getAngleDiff(p->getFacing(), p->targetDir) <= k5 || vuduve_motionFrozen(p)) t->terminate();
}

// ---- single kill --------------------------------------------------------------------------

namespace {

// The animation numbers for killer and victim of one grab, passed together to the sequence call so
// that both stay in step.
struct GrabPair {
    u32 player, victim;
};
constexpr GrabPair kSinglePairs[4] = {{362, 417}, {364, 419}, {379, 163}, {382, 418}};
constexpr GrabPair kNailRight[3] = {{373, 423}, {381, 431}, {384, 434}};
constexpr GrabPair kNailLeft[3] = {{345, 409}, {380, 430}, {383, 433}};
// Parallel to kSinglePairs, as the next table is to both nail tables: the variant picks the same
// row in each, so they must be kept in the same order.
constexpr u32 kSingleMoveEntry[4] = {8, 9, 13, 14};
constexpr u32 kNailMoveEntry[3] = {7, 12, 15};

void killStart(Player* p) {
    p->flags2 |= kPlayerFlags2Hidden;
    trainingKill(p);
}

// The sword moments of the second single kill (and the sword's second combo kill).
void swordMoments364(Player* p, u32 frame) {
    if (frame == 19) p->pullOutWeapon(kWeaponSword);
    if (frame == 61) {
        if (Actor* v = targetActor(p)) {
            // The head is cut off, knocked straight up.
            v->impactVelocity = Vector3d(0.0f, 1.0f, 0.0f);
            // The call gets only the victim's handle, so the velocity must already be stored on
            // the actor.
            knockb_dislocateHead(v->handle);
        }
    }
    if (frame >= 109 && p->currWeapon != kWeaponNone) putAway(p);
}

}  // namespace

void vuduveThread_SingleStealth() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    // An out-of-range variant falls back to 0, which keeps the table lookups here and at the end
    // in bounds.
    const u32 variant = t->params[0] < 4 ? t->params[0] : 0;
    const GrabPair& pair = kSinglePairs[variant];
    switch (t->step) {
    case 0:
        if (variant == 1 || variant == 3) {
            p->setWeaponType(kWeaponSword, false);
            if (variant == 1) p->putBackWeapon();
        }
        // Everything that counts the kill comes after this check, so a grab that can't be prepared
        // raises no counter and releases no locks.
        if (!mscai_actorPrepareForGrabSequence(p, pair.player)) {
            t->terminate();
            return;
        }
        killStart(p);
        vuduve_raiseStealthCounter(kStealthCountSingle);
        roofKillCount(p);
        p->lookAtTarget(0.25f);
        play(p, kSoundStealthKill);
        p->releaseStealthLocks();
        // Variants go to steps by their weapon handling: 2 to step 1, 1 to step 2, 3 to step 3,
        // and 0, which uses no weapon, to the final step. The step doesn't change again; the same
        // case runs each frame until the animation is done.
        t->step = variant == 2 ? 1 : variant == 1 ? 2 : variant == 3 ? 3 : static_cast<u32>(kFinalStep);
        return;
    case 1: {
        grabSeq(p, pair.player, pair.victim);
        const u32 f = vuduve_currFrame(p);
        if (f == 59) drawSword(p);
        if (f >= 104 && p->currWeapon != kWeaponNone) putAway(p);
        break;
    }
    case 2: grabSeq(p, pair.player, pair.victim); swordMoments364(p, vuduve_currFrame(p)); break;
    case 3:
        grabSeq(p, pair.player, pair.victim);
        if (vuduve_currFrame(p) >= 197 && p->currWeapon != kWeaponNone) putAway(p);
        break;
    default: grabSeq(p, pair.player, pair.victim); break;
    }
    if (!vuduve_animDone(p)) return;
    if (cameraFollows(p)) setCameraMode(1);
    mscai_actorEndGrab(p);
    // The counters were raised when the kill began, but the move is ticked off only here, so a
    // kill cut short counts without completing the checklist entry.
    markMove(kSingleMoveEntry[variant]);
    t->terminate();
}

// ---- nail to the wall ---------------------------------------------------------------------

void vuduveThread_GrabNailToWall() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 side = t->params[0];
    const u32 variant = t->params[1] < 3 ? t->params[1] : 0;
    const GrabPair& pair = side == kDirLeftSide ? kNailLeft[variant] : kNailRight[variant];
    // The frames at which the sword is drawn and put away. They hold for both sides, since the
    // choice depends on the variant alone. Variant 1 goes to the final step and uses neither.
    const u32 drawAt = variant == 2 ? 70 : 50, putAt = variant == 2 ? 206 : 165;
    switch (t->step) {
    case 0:
        vuduve_setAnim(p, side == kDirLeftSide ? kAnimReachLeft : kAnimReachRight, 0, 4, 0, 1.0f);
        zeroVelocity(p);
        p->status |= 0x80000u;
        p->flags2 |= 0x4020u;
        play(p, kSoundStealthKill);
        p->releaseStealthLocks();
        t->step = 1;
        return;
    case 1:
        if (!vuduve_animDone(p)) return;
        // The grab is prepared only after the reaching animation, so the counters wait for it too.
        // The stealth locks were already released in the step before.
        if (!mscai_actorPrepareForGrabSequence(p, pair.player)) {
            t->terminate();
            return;
        }
        trainingKill(p);
        vuduve_raiseStealthCounter(kStealthCountWall);
        t->step = variant == 0 ? 2 : variant == 1 ? static_cast<u32>(kFinalStep) : 4;
        return;
    case 2:
    case 4:
        grabSeq(p, pair.player, pair.victim);
        if (vuduve_currFrame(p) >= drawAt) {
            drawSword(p);
            // Moving on from 2 to 3 or from 4 to 5 makes the draw happen once, although the frame
            // test would stay true from then on.
            t->step++;
        }
        break;
    case 3:
    case 5:
        grabSeq(p, pair.player, pair.victim);
        if (vuduve_currFrame(p) >= putAt && p->currWeapon != kWeaponNone) putAway(p);
        break;
    default: grabSeq(p, pair.player, pair.victim); break;
    }
    if (t->step == 1 || !vuduve_animDone(p)) return;
    if (cameraFollows(p)) setCameraMode(11);
    mscai_actorEndGrab(p);
    markMove(kNailMoveEntry[variant]);
    t->terminate();
}

// ---- the roof jump down -------------------------------------------------------------------

void vuduveThread_GrabJumpDown() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 variant = t->params[0] < 4 ? t->params[0] : 0;
    switch (t->step) {
    case 0:
        if (!mscai_actorInitGrabJumpDown(p) || !vuduve_setAnim(p, kAnimRoofJumpDown, 0, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        p->flags3 |= 0x4u;
        p->status |= 0x80100u;
        p->lookAtTarget(99999.0f);
        // Kept off while the player leaves the edge, so that the roof can't hold him back, and
        // turned on again for the fall, because step 2 waits for the ground flag.
        p->collider.enableEnvCollision(false);
        p->turnSpeed = 0.1f;
        p->flags2 |= kPlayerFlags2Hidden;
        resetKeyRecords();
        setComboFlag(t, false);
        p->aimTarget = nullptr;
        p->aimSnapTimer = 0.0f;
        p->aimIconState = kAimIconNone;
        p->killComboStage = kKillComboStage0;
        play(p, kSoundStealthKill);
        t->step = 1;
        return;
    case 1:
        // The combo window spans the whole jump: the leap, the fall and the landing all check for
        // the key, so an early press is kept until the kill starts.
        comboCheck(p, t, 0);
        if (!vuduve_animDone(p)) return;
        vuduve_setAnim(p, kAnimFalling, 0, 4, 0, 1.0f);
        p->status &= ~0x40100u;
        p->collider.enableEnvCollision(true);
        p->velocity.y = -0.1f;
        mscai_actorComputeGrabJumpDownVelocity(p);
        t->step = 2;
        return;
    case 2:
        comboCheck(p, t, 0);
        if (!(p->collider.flags & kCollGround)) return;
        for (ObjHandle* h : p->stealthLocks) enemyReaction(h, "GrabJumpDownReaction");
        vuduve_setAnim(p, kAnimLanding, 0, 4, 0, 1.0f);
        zeroVelocity(p);
        t->step = 3;
        return;
    default:
        comboCheck(p, t, 0);
        if (!vuduve_animDone(p)) return;
        // Must be set before either branch, as the kill threads read it to count a roof kill, and
        // StartKillCombo also uses it to skip a second kill sound.
        p->flags3 |= 0x8u;
        // With fewer than two locked victims there is nothing to chain, so the jump ends in a
        // single kill of the same variant.
        if (p->stealthLockCnt < 2) {
            t->reset(vuduveThread_SingleStealth, variant);
            return;
        }
        p->killComboStage = kKillComboStage0;
        if (!training()) {
            for (ObjHandle* h : p->stealthLocks) {
                Actor* a = actor_of(h);
                // Lock 0 belongs to the first victim, who is about to be grabbed, so only those
                // waiting their turn react.
                if (a && a->stealthLock >= kStealthLock1 && a->stealthLock <= kStealthLock3)
                    enemyReaction(h, "KillComboReaction");
            }
        }
        t->reset(vuduveThread_StartKillCombo, variant, comboFlag(t) ? 1u : 0u);
        return;
    }
}

// ---- the kill combo -----------------------------------------------------------------------

void vuduveThread_StartKillCombo() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 variant = t->params[0];
    const bool alreadyPressed = t->params[1] == 1;
    switch (t->step) {
    case 0:
        if (!mscai_actorPrepareForGrabSequence(p, 362)) {
            t->terminate();
            return;
        }
        roofKillCount(p);
        p->flags2 |= kPlayerFlags2Hidden;
        trainingKill(p);
        p->lookAtTarget(0.5f);
        resetKeyRecords();
        // After a roof jump the sound was already played at take-off.
        if (!(p->flags3 & 0x8u)) play(p, kSoundStealthKill);
        vuduve_removeStealthLock(p, kStealthLock0);
        setComboFlag(t, false);
        t->step = 1;
        return;
    case 1: {
        grabSeq(p, 362, 417);
        if (!comboFlag(t)) {
            bool wrong = false;
            // A press made during the jump counts at once and the pad isn't asked. Otherwise this
            // kill's animation is the window for the key.
            const bool pressed = alreadyPressed || mscai_actorCheckStealthCombo(p, 0, &wrong);
            if (pressed) {
                setComboFlag(t, true);
                p->killComboStage = kKillComboStage1;
                if (!alreadyPressed) play(p, kSoundStealthKill);
            } else if (wrong) {
                // The second victim is read from the locks before they are released, because he
                // still has to react to the failed combo. The kill under way plays to its end in
                // the final step.
                ObjHandle* second = p->stealthLocks[1];
                p->releaseStealthLocks();
                enemyReaction(second, "ReactToStealthComboFailure");
                t->step = kFinalStep;
                return;
            }
        }
        // A correct key doesn't cut the first kill short; the chain is taken up when the animation
        // ends. With no key by then, the remaining locks are let go and the combo ends after one
        // kill.
        if (!vuduve_animDone(p)) return;
        if (comboFlag(t)) {
            t->step = 2;
            return;
        }
        p->releaseStealthLocks();
        t->step = kFinalStep;
        return;
    }
    case 2: {
        grabSeq(p, 362, 417);
        if (!vuduve_animDone(p)) return;
        mscai_actorEndGrab(p);
        p->target = p->aimTarget;
        const bool sword = p->inventory.hasWeapon(kWeaponSword), taiaha = p->inventory.hasWeapon(kWeaponTaiaha);
        void (*next)() = vuduveThread_StealthCombo2S;
        // With two victims left the second kill is done with the sword, since the taiaha is used
        // for the third. With one left, owning both weapons gives the sword for variant 1 and the
        // taiaha otherwise; owning only the taiaha gives the taiaha. Anything else stays with the
        // sword.
        if (p->stealthLockCnt == 1) {
            if (sword && taiaha) next = variant == 1 ? vuduveThread_StealthCombo2S : vuduveThread_StealthCombo2T;
            else if (taiaha) next = vuduveThread_StealthCombo2T;
        }
        t->reset(next);
        return;
    }
    default:
        grabSeq(p, 362, 417);
        if (!vuduve_animDone(p)) return;
        mscai_actorEndGrab(p);
        t->terminate();
        return;
    }
}

void vuduveThread_StealthCombo2S() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        p->setWeaponType(kWeaponSword, false);
        p->putBackWeapon();
        if (!mscai_actorPrepareForGrabSequence(p, 364)) {
            t->terminate();
            return;
        }
        p->lookAtTarget(0.5f);
        p->killComboStage = kKillComboStage1;
        setComboFlag(t, false);
        killStart(p);
        // Slots keep their places when a lock is removed, so slot 2 tells whether a third victim
        // was locked. If so, the two-kill counter is not raised here, and the third kill raises
        // its own.
        if (!p->stealthLocks[2]) vuduve_raiseStealthCounter(kStealthCountTwoCombo);
        roofKillCount(p);
        vuduve_removeStealthLock(p, kStealthLock1);
        t->step = 1;
        return;
    case 1:
        grabSeq(p, 364, 419);
        swordMoments364(p, vuduve_currFrame(p));
        // The key for the third victim counts on any frame of the second kill.
        if (p->stealthLocks[2]) comboCheck(p, t, 1);
        if (!vuduve_animDone(p)) return;
        t->step = 2;
        return;
    default:
        if (!vuduve_animDone(p)) return;
        // The next victim is taken from the aim target after the current grab has ended. The
        // checklist entry below is reached only when the combo stops at two kills.
        if (comboFlag(t)) {
            mscai_actorEndGrab(p);
            p->target = p->aimTarget;
            t->reset(vuduveThread_StealthCombo3T);
            return;
        }
        p->releaseStealthLocks();
        if (cameraFollows(p)) setCameraMode(1);
        mscai_actorEndGrab(p);
        markMove(10);
        t->terminate();
        return;
    }
}

namespace {

// Serves as the second or the third kill of a combo. The flag changes only the turn towards the
// victim, the stage, the counter and the lock that is removed; the animations are the same.
void taiahaKill(bool third) {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        p->setWeaponType(kWeaponTaiaha, false);
        if (!mscai_actorPrepareForGrabSequence(p, 363)) {
            t->terminate();
            return;
        }
        p->lookAtTarget(third ? 0.5f : 0.25f);
        p->killComboStage = third ? kKillComboStage2 : kKillComboStage1;
        killStart(p);
        if (third) vuduve_raiseStealthCounter(kStealthCountThreeCombo);
        else if (!p->stealthLocks[2]) vuduve_raiseStealthCounter(kStealthCountTwoCombo);
        roofKillCount(p);
        vuduve_removeStealthLock(p, third ? kStealthLock2 : kStealthLock1);
        t->step = 1;
        return;
    case 1:
        grabSeq(p, 363, 418);
        // The weapon goes back at frame 197 or at the end of the animation, whichever comes first.
        // The weapon type stays set until the animation is done.
        if (vuduve_currFrame(p) < 197 && !vuduve_animDone(p)) return;
        p->putBackWeapon();
        t->step = 2;
        return;
    default:
        if (!vuduve_animDone(p)) return;
        p->setWeaponType(kWeaponNone, false);
        p->releaseStealthLocks();
        if (cameraFollows(p)) setCameraMode(1);
        mscai_actorEndGrab(p);
        t->terminate();
        return;
    }
}

}  // namespace

void vuduveThread_StealthCombo2T() { taiahaKill(false); }
void vuduveThread_StealthCombo3T() { taiahaKill(true); }

// ---- restore after a load -----------------------------------------------------------------

bool vuduve_restoreWallMode(Player* p) {
    if (!p) return false;
    p->setMoveMode(kMoveWall);
    vuduve_setAnim(p, kAnimWallIdle, 0x210000, 4, 0, 1.0f);
    zeroVelocity(p);
    p->collider.setSize(0.55f, 2.5f);
    p->collider.wallDetectRange = 2.0f;
    // No brace has run yet after a load, so the aligned heading is rebuilt from cliffDir: the back
    // is to the wall, which makes it the opposite direction.
    p->targetPos.w = msc_sumAngles(p->cliffDir, kPiF);
    setCameraMode(9, true);
    return true;
}

bool vuduve_restoreRoofMode(Player* p) {
    if (!p) return false;
    p->setMoveMode(kMoveRoof);
    vuduve_setAnim(p, kAnimStealthIdle, 0, 4, 0, 1.0f);
    zeroVelocity(p);
    p->threadSpare = 0;
    // Both directions along the edge are possible, and the one closer to the restored facing is
    // kept. With cliffDir 0 they are 90 and 270, so a facing of 100 gives 90.
    const float a = msc_sumAngles(p->cliffDir, kPiF / 2.0f), b = msc_sumAngles(p->cliffDir, 3.0f * kPiF / 2.0f);
    p->targetPos.w = msc_isAngleCloser(a, b, p->getFacing()) ? a : b;
    setCameraMode(10, true);
    return true;
}
