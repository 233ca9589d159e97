// The lessons of training level 2 (game level 3): stealth: the single, double and wall stealth kills.
#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "flow/training.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

// kAnimIdleStealth is tested together with the kill count: a lesson counts a kill only when the
// player is back in this animation, not while the grab still plays.
enum : u32 { kAnimStealthGrab = 362, kAnimWallGrab = 93, kAnimWallGrab2 = 345, kAnimIdleStealth = 6 };

// The facing is kept beside the position because the two share one Point4d elsewhere: creation
// positions carry the facing in w, while a target to walk to needs w at 1, which at() supplies.
struct Spot {
    float x, y, z, facing;
    Point4d at() const { return Point4d(x, y, z, 1.0f); }
};
constexpr Spot kSingleStart = {8.35f, 8.04f, 43.14f, 3.2054f};
constexpr Spot kGroupStart = {10.23f, 8.25f, 36.13f, 2.92f};
constexpr Spot kGroupApproach = {10.91f, 7.95f, 33.0f, 2.81f};
// Differs from the facing in kGroupStart. The trigger test stores this value, while a later reset
// through backToSpot puts back 2.92.
constexpr float kGroupTriggerFacing = 2.84f;
constexpr Spot kWallStart = {19.0f, 7.65f, 20.92f, 6.15f};
constexpr Spot kWallCorner = {22.0f, 7.65f, 21.84f, 1.0f};

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// The player's stealth mode: the number of victims his stealth locks hold
// (0 none, 1 single, 2 double).
u32 stealthMode() {
    const Player* p = player();
    return p ? p->stealthLockCnt : 0;
}

// The lessons poll this during the approach and freeze the player as soon as a target is set.
bool hasGrabTarget() {
    const Player* p = player();
    return p && p->grabTarget;
}

// Called as an approach begins, since a target left from an earlier try would make the next poll
// freeze the player before he gets there.
void clearGrabTarget() {
    if (Player* p = player()) p->grabTarget = nullptr;
}

void setMoveMode(eMoveMode m) {
    if (Player* p = player()) p->setMoveMode(m);
}

void setCamera11() {
    if (Camera* c = game.cameraManager.getCamera()) c->setMode(11, true);
}

// The player's creation position and facing become the spot; he is moved there at once and turned.
void backToSpot(const Spot& s) {
    Player* p = player();
    if (!p) return;
    p->setCreationPosAndFacing(s.x, s.y, s.z, s.facing);
    // Read back after the call above, so the slide goes to the position the player really holds.
    // His w is the facing, not a coordinate, and is set to 1 in the copy only; the facing is
    // applied separately below.
    Point4d at = p->creationPos;
    at.w = 1.0f;
    mscai_obj3dSlideToLocation(p, &at, 1.0f);
    p->setFacing(p->creationPos.w);
}

// Walks to the object of the player's first stealth lock, when there is one.
void walkToFirstStealthLock() {
    const Player* p = player();
    ObjHandle* h = p ? p->getStealthLock(kStealthLock0) : nullptr;
    // The lock may have no handle, no object or an object that is not 3D. In each case no walk is
    // started and the caller goes on.
    if (h && h->obj && h->obj->is3D()) training_walkTo(*static_cast<Obj3D*>(h->obj)->getPosition());
}

bool stealthGrabStarted(u32 anim) { return anim == kAnimStealthGrab; }

}  // namespace

// ---- the single stealth kill ----------------------------------------------------------------

void trainer2Thread_PracticeSingleStealth() {
    training_checkCheat();
    Lesson l;
    // The lesson puts the sword away, takes a stealth lock, and then walks up and kills. Counters
    // A, B and C belong to the instructions of steps 2, 4 and 6, and a value above 0 in B or C
    // tells the step before that it is being repeated. Counter D marks that the grab has begun.
    switch (l.step()) {
    case 0:
        training_ChangeBlockingPolys(false);
        if (Player* p = player()) {
            p->setCreationPosAndFacing(kSingleStart.x, kSingleStart.y, kSingleStart.z, kSingleStart.facing);
            p->setAnimation(0, 0x10000, 4, 0, 0, 1.0f);
        }
        // Stays on for the whole lesson and is turned off in the default case, so every way out
        // has to pass through there.
        vuduve_training2EnableSingleStealthPractice(true);
        setCamera11();
        if (Player* p = player()) p->setWeaponType(kWeaponSword, false);
        // Selection is held off until the set-up of step 2, so the sword is still in hand when the
        // player is told to put it away.
        vuduveWeaponSelect(false);
        training_freezeAndStop();
        training_buttonsNone();
        training_rStick(false);
        // Step 6 passes on any count other than 0, so kills from before the lesson must not
        // remain.
        training_resetDummyKillCnt();
        // Step 0 goes on into step 1 in the same frame, whose line moves the
        // step only to 1: step 1 runs again once the line is over, and the
        // opening line is heard twice.
        [[fallthrough]];
    case 1:
        l.setCounter(kTrainA, 0.0f);
        // Starting 14 s below zero delays whatever is measured on this timer by that much. Later
        // steps start from 0.
        l.setTimer(-14.0f);
        l.setCounter(kTrainB, 0.0f);
        l.setCounter(kTrainC, 0.0f);
        l.setCounter(kTrainD, 0.0f);
        l.say(34);
        break;
    case 2:
        switch (l.instruction(
            kTrainA, 28.0f,
            [] {
                vuduveWeaponSelect(true);
                training_buttons(kBtnR2 | kBtnL3);
            },
            [] {
                // Success is read from the weapon itself, not from the button, so it does not
                // matter how the player came to have none.
                const Player* p = player();
                return p && p->currWeapon == kWeaponNone;
            })) {
        case kInstructionPassed:
            training_stopDialogue();
            training_buttonsNone();
            vuduveWeaponSelect(false);
            setMoveMode(kMoveStealth);
            vuduveStealthBreak(false);
            l.sleep(50);
            l.advance();
            break;
        case kInstructionTimedOut: l.sayStay(34); break;
        default: break;
        }
        break;
    case 3:
        l.setTimer(0.0f);
        // On a repeat the right stick is allowed at once, so the player need not hear the line out
        // again. The first time it waits for the set-up of step 4.
        if (l.counter(kTrainB) > 0.0f || s_fast_training) training_rStick(true);
        l.say(36);
        break;
    case 4:
        switch (l.instruction(kTrainB, 28.0f, [] { training_rStick(true); }, [] { return stealthMode() != 0; })) {
        case kInstructionPassed:
            training_stopDialogue();
            // Turned off once a lock is held and back on in step 7, so it covers the approach and
            // the kill.
            vuduveStealthLockBreak(false);
            l.advance();
            break;
        case kInstructionTimedOut: l.setStep(3); break;
        default: break;
        }
        break;
    case 5:
        l.setTimer(0.0f);
        training_rStick(false);
        l.say(37);
        // Counter C is above 0 only when step 6 has been tried before. The walk then starts along
        // with the line instead of after it.
        if (l.counter(kTrainC) > 0.0f || s_fast_training) {
            training_buttons(kBtnCross);
            walkToFirstStealthLock();
            training_freeze(false);
            clearGrabTarget();
        }
        break;
    case 6: {
        // Done before the instruction runs, so the approach stops in the same frame in which a
        // target is found.
        if (hasGrabTarget()) training_freezeAndStop();
        // The frame time is counted by the instruction step.
        const eInstruction r = l.instruction(
            kTrainC, 28.0f,
            [] {
                // In fast training step 5 has already started the walk, so only the freeze and the
                // button are handled here.
                if (s_fast_training) {
                    training_freeze(false);
                    training_buttons(kBtnCross);
                    return;
                }
                walkToFirstStealthLock();
                training_freeze(false);
                training_buttons(kBtnCross);
            },
            [&l] {
                // The grab has begun: the time-out starts again and the lesson no longer resets.
                if (stealthGrabStarted(training_currAnim())) {
                    // Runs on every call while the grab animation plays, so the 28 s are counted
                    // from its last frame and a long grab cannot time out.
                    l.setTimer(0.0f);
                    l.setCounter(kTrainD, 1.0f);
                    training_stopDialogue();
                    training_markDummyDead(kLock0);
                }
                return training_currAnim() == kAnimIdleStealth && training_getDummyKillCnt() != 0;
            });
        // No lock check is made while the line is awaited or on the set-up call itself; a lost
        // lock is handled from the next result on.
        if (r == kInstructionWaiting || r == kInstructionSetUp) break;
        if (r == kInstructionPassed) {
            training_freezeAndStop();
            l.advance();
        } else if (stealthMode() == 0 && l.counter(kTrainD) == 0.0f) {
            // The lock was lost before the grab began: back to the start and the instruction again.
            if (Player* p = player()) {
                Point4d at = p->creationPos;
                at.w = 1.0f;
                mscai_obj3dSlideToLocation(p, &at, 1.0f);
            }
            training_freezeAndStop();
            training_stopDialogue();
            if (Player* p = player()) p->setFacing(p->creationPos.w);
            l.setStep(3);
        } else if (r == kInstructionTimedOut) {
            l.setStep(5);
        }
        break;
    }
    case 7:
        // Takes back the setting made in step 4.
        vuduveStealthLockBreak(true);
        l.setCounter(kTrainA, 0.0f);
        l.setTimer(0.0f);
        l.say(88);
        break;
    case 8:
        if (l.speechWait()) l.setCounter(kTrainA, 1.0f);
        break;
    default:
        vuduve_training2EnableSingleStealthPractice(false);
        l.terminate();
        break;
    }
}

// ---- the double stealth kill ---------------------------------------------------------------

void trainer2Thread_PracticeGroupStealth() {
    training_checkCheat();
    Lesson l;
    // The lesson walks to a spot, takes two stealth locks, and then walks up and kills both
    // victims. Step 5 does the waiting, set-up and time-out by hand instead of through
    // l.instruction. One kill leads to step 7, which resets the dummies and returns to step 2.
    switch (l.step()) {
    case 0:
        l.setCounter(kTrainD, 0.0f);
        l.setCounter(kTrainA, 0.0f);
        l.setCounter(kTrainB, 0.0f);
        l.setCounter(kTrainC, 0.0f);
        l.setTimer(0.0f);
        setMoveMode(kMoveStealth);
        training_resetDummyKillCnt();
        training_buttonsNone();
        l.say(89);
        break;
    case 1:
        switch (l.instruction(
            kTrainA, 28.0f,
            [] {
                // This has to come before the first success test: that test compares the player
                // with the target of the current walk, not with kGroupStart.
                training_walkTo(kGroupStart.at());
                training_freeze(false);
            },
            training2_atGroupStealthTriggerBox)) {
        case kInstructionPassed:
            training_freezeAndStop();
            l.stopLineAndAdvance();
            break;
        case kInstructionTimedOut: l.sayStay(89); break;
        default: break;
        }
        break;
    case 2:
        l.setTimer(0.0f);
        training_freezeAndStop();
        if (s_fast_training || l.counter(kTrainB) > 0.0f) training_rStick(true);
        l.say(39);
        break;
    case 3:
        // Exactly two victims are needed. With one lock held the step goes on waiting until the
        // time-out sends it back to step 2.
        switch (l.instruction(kTrainB, 14.0f, [] { training_rStick(true); }, [] { return stealthMode() == 2; })) {
        case kInstructionPassed:
            training_stopDialogue();
            vuduveStealthLockBreak(false);
            l.sleep(50);
            l.advance();
            break;
        case kInstructionTimedOut: l.setStep(2); break;
        default: break;
        }
        break;
    case 4:
        l.setTimer(0.0f);
        training_rStick(false);
        l.say(40);
        // On a repeat the walk starts with the line. Step 5 then finds counter C above 0 and skips
        // its own set-up.
        if (s_fast_training || l.counter(kTrainC) > 0.0f) {
            training_walkTo(kGroupApproach.at());
            clearGrabTarget();
            training_freeze(false);
            training_buttons(kBtnSquare | kBtnCross | kBtnCircle);
        }
        break;
    case 5: {
        l.countTimer();
        if (hasGrabTarget()) training_freezeAndStop();
        const float c = l.counter(kTrainC);
        // First try only: the set-up waits for the timer and the end of the line, then marks
        // itself done in counter C and ends the call, so the tests below start on the next one.
        if (c <= 0.0f && !s_fast_training) {
            // The approach walk waits 4 s after the line, not 2.
            if (l.timer() <= 4.0f || !training_isDialogueEnded()) break;
            training_freeze(false);
            training_walkTo(kGroupApproach.at(), true);
            clearGrabTarget();
            training_buttons(kBtnSquare | kBtnCross | kBtnCircle);
            l.setCounter(kTrainC, c + 1.0f);
            l.setTimer(0.0f);
            break;
        }
        // The fast set-up has no wait and no break, so the tests below already run in the same
        // call.
        if (s_fast_training && c == 0.0f) {
            training_freeze(false);
            training_walkTo(kGroupApproach.at());
            clearGrabTarget();
            training_buttons(kBtnSquare | kBtnCross | kBtnCircle);
            l.setCounter(kTrainC, 1.0f);
            l.setTimer(0.0f);
        }
        const u32 anim = training_currAnim();
        // Counter D turns off the lost-lock reset further down, because the locks no longer decide
        // the outcome once the grab is under way.
        if (stealthGrabStarted(anim)) {
            l.setTimer(0.0f);
            l.setCounter(kTrainD, 1.0f);
            training_stopDialogue();
        }
        if (anim == kAnimIdleStealth && training_getDummyKillCnt() == 2) {
            training_stopDialogue();
            training_freezeAndStop();
            vuduveStealthLockBreak(true);
            l.sleep(50);
            // No case has this number, so the default case ends the lesson on the next call.
            l.setStep(99);  // the lesson ends
        } else if (anim == kAnimIdleStealth && training_getDummyKillCnt() == 1) {
            training_stopDialogue();
            l.setTimer(0.0f);
            training_freezeAndStop();
            // Just one of the two was killed. Step 7 is named outright because the numbering has
            // no step 6.
            l.sayStep(41, 7);
        } else if (stealthMode() != 2 && l.counter(kTrainD) == 0.0f) {
            backToSpot(kGroupStart);
            training_freezeAndStop();
            // The locks are dropped as well as the position reset, so step 3 starts from no
            // victims and has to see both taken again.
            if (Player* p = player()) p->removeStealthLocks();
            training_stopDialogue();
            l.setStep(2);
        } else if (l.timer() > 28.0f) {
            // Counter C is not cleared here, so step 4 treats this as a repeat and starts the walk
            // at once.
            l.setTimer(0.0f);
            l.setStep(4);
        }
        break;
    }
    case 7:
        if (!l.speechWait()) break;
        backToSpot(kGroupStart);
        setCamera11();
        // The dummies and the kill count are reset together; a kill kept in the count would make
        // the next single kill look like two.
        vuduveResetDummies();
        training_resetDummyKillCnt();
        training_rStick(true);
        l.setStep(2);
        break;
    default:
        training_stopWalk();
        l.terminate();
        break;
    }
}

bool training2_atGroupStealthTriggerBox() {
    Player* p = player();
    if (!p) return false;
    const Point4d target = vuduve_getMoveToTargetPosPos();
    // Written on every call, not only on arrival, so the place a later reset uses follows the
    // current walk target. The w component carries the facing.
    p->creationPos = Point4d(target.x, target.y, target.z, kGroupTriggerFacing);
    if (!msc_checkCylinderVolume(&target, p->getPosition(), 1.0f, 1.0f)) return false;
    training_freezeAndStop();
    return true;
}

// ---- the stealth kill from a wall ----------------------------------------------------------

void trainer2Thread_PracticeWallStealth() {
    training_checkCheat();
    Lesson l;
    // The lesson walks to a wall, moves along it to the corner, and grabs a dummy from there.
    // Losing the wall on the way goes back to step 2; a plain time-out goes back to step 4.
    switch (l.step()) {
    case 0:
        training_resetDummyKillCnt();
        vuduveStealthBreak(false);
        if (s_fast_training) {
            training_freeze(false);
        } else {
            training_freezeAndStop();
        }
        training_buttonsNone();
        training_rStick(false);
        l.say(42);
        l.setCounter(kTrainA, 0.0f);
        l.setCounter(kTrainB, 0.0f);
        l.setTimer(0.0f);
        if (Player* p = player()) p->lookAtPos(kWallStart.x, kWallStart.y, kWallStart.z, 99999.0f);
        break;
    case 1:
        l.countTimer();
        if (!s_fast_training && !l.spoken()) break;
        training_freeze(false);
        training_walkTo(kWallStart.at());
        l.setTimer(0.0f);
        l.advance();
        break;
    case 2:
        l.countTimer();
        // The test looks at the move mode, not at a distance: the step passes once the player is
        // in wall movement, wherever that happens.
        if (training2_atWallStealthTriggerBox()) {
            training_freezeAndStop();
            l.setTimer(0.0f);
            l.advance();
        } else if (l.timer() > 14.0f) {
            l.setTimer(0.0f);
            l.sayStay(43);
        }
        break;
    case 3:
        training_freezeAndStop();
        // Step 5 uses counter A for its instruction, and a return from there leaves it at 1, so it
        // is cleared here for the new try.
        l.setCounter(kTrainA, 0.0f);
        training_stopDialogue();
        l.sleep(25);
        l.advance();
        break;
    case 4:
        l.setTimer(0.0f);
        l.say(44);
        break;
    case 5: {
        const eInstruction r = l.instruction(
            kTrainA, 14.0f,
            [] {
                training_walkTo(kWallCorner.at(), true);
                training_freeze(false);
            },
            training2_atWallCorner);
        if (r == kInstructionPassed) {
            if (!training2_closeToWallDummy()) break;  // at the corner without a dummy near: wait
            training_stopDialogue();
            training_freezeAndStop();
            if (Player* p = player()) {
                // The player's path threads are killed between a push and a pop of the current
                // path, so that whatever path was current before is current again afterwards. The
                // pop must stay paired with the push.
                path_pushCurrent();
                p->path.killAllThreads();
                path_popCurrent();
            }
            training_stopWalk();
            l.setCounter(kTrainA, 0.0f);
            l.sleep(50);
            l.advance();
            break;
        }
        // A walk that has not begun yet is not judged; the wall test below applies only after the
        // set-up call.
        if (r == kInstructionWaiting || r == kInstructionSetUp) break;
        const Player* p = player();
        if (p && p->moveMode != kMoveWall) {
            // Off the wall before the corner: a new walk to the wall.
            training_stopDialogue();
            l.setTimer(0.0f);
            l.setCounter(kTrainA, 1.0f);
            training_freeze(false);
            l.sayStep(43, 2);
        } else if (r == kInstructionTimedOut) {
            l.setStep(4);
        }
        break;
    }
    case 6:
        l.setTimer(0.0f);
        l.say(45);
        break;
    case 7: {
        const eInstruction r = l.instruction(
            kTrainA, 28.0f,
            [] {
                training_rStick(true);
                training_buttons(kBtnCross);
            },
            [&l] {
                const u32 anim = training_currAnim();
                if (anim == kAnimWallGrab || anim == kAnimWallGrab2) {
                    // Restarting the timer on each call of the grab keeps the 28 s limit from
                    // running out during the animation.
                    l.setTimer(0.0f);
                    training_stopDialogue();
                }
                return anim == kAnimIdleStealth && training_getDummyKillCnt() != 0;
            });
        if (r == kInstructionPassed) {
            l.sleep(50);
            l.advance();
        } else if (r == kInstructionTimedOut) {
            l.setStep(6);
        }
        break;
    }
    default:
        // The lesson would clear the player's off-wall hold here; the player keeps no
        // such field (no wall move reads one), so there is nothing to clear.
        training_allButtons();
        training_freeze(false);
        vuduveStealthBreak(true);
        l.terminate();
        break;
    }
}

bool training2_atWallStealthTriggerBox() {
    Player* p = player();
    if (!p) return false;
    // Sets the creation position on each call, so the start point is already stored when the wall
    // is reached.
    p->setCreationPosAndFacing(kWallStart.x, kWallStart.y, kWallStart.z, kWallStart.facing);
    return p->moveMode == kMoveWall;
}

// ---- the level's stand-alone predicates ------------------------------------------------------

bool training2_atWallCorner() {
    Player* p = player();
    if (!p) return false;
    const Point4d corner = kWallCorner.at();
    // Either being near the corner point or having the wall-corner flag set is enough, so a player
    // stopped by the corner a little way off still passes.
    return msc_checkCylinderVolume(&corner, p->getPosition(), 0.75f, 1.0f) || (p->flags3 & kPlayerFlags3WallCorner);
}

// A living practice dummy (life above 0, life state alive) nearer than the
// square root of 20 on the ground plane.
bool training2_closeToWallDummy() {
    Player* p = player();
    if (!p) return false;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || !h->obj->is3D()) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        if (o->objId != kObjIdDummy || o->life.hitPoints <= 0.0f) continue;
        // Posture is read only for classes from kObjActor up, since the cast to Actor would be
        // wrong for others; those are judged by their life alone.
        if (o->objClass >= kObjActor && static_cast<Actor*>(o)->posture == kPostureKilled) continue;
        // Comparing squares avoids a root. A dummy 4 away in x and 1 in z gives 17 and counts, one
        // at 4 and 3 gives 25 and does not. Height plays no part.
        if (msc_getXZDistanceSqr(o->getPosition(), p->getPosition()) < 20.0f) return true;
    }
    return false;
}

namespace {
// A null target is skipped, yet the result is still true, so true does not prove that anything was
// written. Without the facing, w is 1 as for a plain position.
bool writeSpot(Point4d* out, const Spot& s, bool withFacing) {
    if (out) *out = Point4d(s.x, s.y, s.z, withFacing ? s.facing : 1.0f);
    return true;
}
}  // namespace

// The w component of the single and group positions is a facing, so it must be replaced by 1
// before the result is used as a point.
bool training2_getSingleStealthInitialTargetPos(Point4d* p) { return writeSpot(p, kSingleStart, true); }

bool training2_getGroupStealthInitialTargetPos(Point4d* p) { return writeSpot(p, kGroupStart, true); }

bool training2_getGroupStealthFinalTargetPos(Point4d* p) { return writeSpot(p, kGroupApproach, true); }

// The two wall positions come with w at 1, and their facing is not passed on.
bool training2_getWallStealthInitialTargetPos(Point4d* p) { return writeSpot(p, kWallStart, false); }

bool training2_getWallStealthFinalTargetPos(Point4d* p) { return writeSpot(p, kWallCorner, false); }
